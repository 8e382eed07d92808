#pragma once
// Filter names of the archive and what they pass: the vocabulary of filter
// kinds, the suggestion a description starts from, the display order of
// filter names, the bands the night model judges a filter on, the usage of
// every filter name and the folding of spellings into logical filters.
#include "base/json.h"
#include "db/catalogue_version.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct FilterDefinition;
}  // namespace keldary::db

namespace keldary::night {
struct EvalFilter;
}

namespace keldary::filters {

// The raw name standing for frames whose header has no FILTER.
inline const std::string NO_FILTER_NAME{};
inline const std::string NO_FILTER_LABEL{"(no filter name in the header)"};
inline const std::string FROM_SPECIFICATION{"specification"};
inline const std::string FROM_NAME{"name"};
inline const std::string UNASSIGNED{"unassigned"};
inline constexpr double DEFAULT_BROADBAND_WIDTH_NM = 89.0;

// The kinds a person can choose, in the order they are offered.
const std::vector<std::string>& kinds();
// "L", "R", "G", "B", "Ha", "OIII", "SII": the display order of filter names.
const std::vector<std::string>& filter_order();

struct KnownFilter {
    std::string key;                                    // compacted product name
    std::vector<std::pair<std::string, double>> lines;  // line key, bandwidth nm
};
// Dual-band products whose published passbands are known, in matching order.
const std::vector<KnownFilter>& known_filters();

// The centre of an emission line in nm (absent for keys outside the four lines).
std::optional<double> line_centre(const std::string& line);

// Lower-cased name without white space, "_", "/" and "-".
std::string compact_name(const std::string& raw_name);

// The bandwidth written into a name ("Ha 3,5 nm" gives 3.5), or absent.
std::optional<double> bandwidth_from_name(const std::string& raw_name);

// One stored line entry: {"line", "center_nm", "bandwidth_nm"} (width null when unknown).
Json line_entry(const std::string& line, std::optional<double> bandwidth_nm);

struct FilterProposal {
    std::string kind;
    std::optional<Json> lines;  // list of line entries, absent for broadband and undescribed names
    std::optional<double> effective_width_nm;
    std::string source;  // FROM_SPECIFICATION, FROM_NAME, or empty when nothing was recognised
};
FilterProposal suggest(const std::string& raw_name);

// (slot, case-folded raw name): L, R, G, B, Ha, OIII, SII first in that order,
// every other name after them alphabetically.
std::pair<int, std::string> filter_order_key(const std::string& raw_name);

}  // namespace keldary::filters

namespace keldary::filters {

// One filter name, or one logical filter, as it occurs in the archive.
struct FilterUsage {
    std::string raw_name;
    std::optional<int64_t> definition_id;
    std::string kind = UNASSIGNED;
    std::optional<std::string> display_name;
    std::optional<Json> lines;
    std::optional<double> effective_width_nm;
    int64_t frames = 0;
    int64_t lights = 0;
    int64_t nights = 0;
    std::vector<std::string> raw_names;

    bool assigned() const { return kind != UNASSIGNED; }
    std::string label() const { return raw_name.empty() ? NO_FILTER_LABEL : raw_name; }
    bool merged() const { return raw_names.size() > 1; }
};

// The bands a filter is judged on: one per emission line (ordered SII, Ha,
// OIII, Hb), one broadband band for broadband and blocking filters, none when
// the filter cannot be judged (undescribed, a width unknown, an unknown line).
std::vector<night::EvalFilter> eval_bands(const std::string& kind, const std::optional<Json>& lines,
                                          std::optional<double> effective_width_nm);
std::vector<night::EvalFilter> bands_for_definition(const std::optional<db::FilterDefinition>& row);

// One record per filter name the frames carry (the empty name only when a raw
// light lacks a filter name): undescribed first, then more lights, then name.
std::vector<FilterUsage> filter_usage(db::Session& db);
// The same folded into logical filters by display name.
std::vector<FilterUsage> filter_inventory(db::Session& db);
// Both of the above from one walk of the frames, as a page showing both needs.
struct FilterSpellingsAndInventory {
    std::vector<FilterUsage> spellings;  // filter_usage
    std::vector<FilterUsage> inventory;  // filter_inventory
};
FilterSpellingsAndInventory filter_usage_and_inventory(db::Session& db);
// The assigned entries of `filter_inventory`, in its order and with the same
// figures, counted from the frames of described spellings and their groups
// alone: what bands, goals and signal lines need, without tallying every name.
std::vector<FilterUsage> assigned_filter_inventory(db::Session& db);

// The archive's assigned inventory for every thread of the process, kept
// while nothing was committed to the catalogue file since it was read. The
// readers that come back to it (each dossier read on a thread of its own)
// share it, whichever connection they read on. A reader takes a ticket
// before its unit of work opens and hands it in inside: only when nothing was
// committed between the ticket and the unit of work's first read is its
// snapshot known to be the one the key names, and only then is the kept
// inventory served or a new one kept.
class SharedInventoryCache {
public:
    class Ticket {
        friend class SharedInventoryCache;
        std::optional<db::CatalogueMark> mark_;
    };
    // Taken outside any unit of work of the calling thread; one taken inside
    // reads fresh and keeps nothing, since its snapshot may be older.
    Ticket ticket() const;
    std::shared_ptr<const std::vector<FilterUsage>> inventory(db::Session& db, const Ticket& ticket);
    // Walks of the archive this cache made (tests tell hits from misses by it).
    int64_t reads() const { return reads_.load(); }

private:
    mutable std::mutex mutex_;
    std::optional<db::CatalogueMark> key_;
    std::shared_ptr<const std::vector<FilterUsage>> inventory_;
    std::atomic<int64_t> reads_{0};
};

// The one shared inventory of the process: every reader that comes back to
// the assigned inventory (the dossier, the planner's hand-over) keeps it here.
SharedInventoryCache& shared_inventory_cache();

struct FilterDescription {
    std::string kind = UNASSIGNED;
    std::optional<Json> lines;
    std::optional<double> effective_width_nm;
    std::optional<std::string> display_name;
    std::optional<std::string> brand;
    std::optional<std::string> notes;
};

// Writes the description to the name's row (created when missing) and, when
// that row belongs to a logical filter, to every spelling of it.
db::FilterDefinition save_definition(db::Session& db, const std::string& raw_name,
                                     const FilterDescription& description);
// Files every spelling of the source's logical filter under the target's name
// and description; ValueError when either is missing or both are the same.
void merge_filters(db::Session& db, const std::string& source_raw_name, const std::string& target_raw_name);

}  // namespace keldary::filters
