#pragma once
// Equipment names: confirmed aliases from raw header strings to canonical
// names, the use of every equipment string in the archive (per spelling and
// folded per component), suggestions for unconfirmed strings, and named
// setups with the sensor facts the headers of each camera recorded.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct EquipmentAlias;
struct EquipmentSetup;
}  // namespace keldary::db

namespace keldary::equipment {

inline const std::string TELESCOPE{"telescope"};
inline const std::string INSTRUMENT{"instrument"};
inline const std::string MOUNT{"mount"};
inline const std::string ACCESSORY{"accessory"};
// telescope, instrument, mount, accessory.
const std::vector<std::string>& kinds();
// The two kinds that occur in frames: telescope, instrument.
const std::vector<std::string>& scanned_kinds();

inline const std::string FROM_CONFIRMED{"similar to a name already confirmed"};
inline const std::string FROM_MOUNT{"this looks like a mount, not a telescope"};
inline constexpr double SIMILARITY = 0.85;
const std::vector<std::string>& mount_markers();

// Lower-cased, runs of white space, "_" and "-" as one blank, trimmed.
std::string compact_name(const std::string& raw_name);
bool looks_like_a_mount(const std::optional<std::string>& raw_name);

struct EquipmentUsage {
    std::string kind;
    std::string raw_name;
    std::optional<std::string> canonical_name;
    int64_t frames = 0;
    int64_t lights = 0;
    int64_t nights = 0;
    std::vector<std::string> raw_names;

    bool resolved() const { return canonical_name.has_value(); }
    std::string display_name() const;
    bool is_mount() const;
    bool merged() const { return raw_names.size() > 1; }
    bool operator==(const EquipmentUsage&) const = default;
};

// Every raw string of the requested kind (all four when absent) with its counts.
std::vector<EquipmentUsage> usage(db::Session& db, const std::optional<std::string>& kind = std::nullopt);
// The same strings folded into one record per kind and display name.
std::vector<EquipmentUsage> inventory_usage(db::Session& db);

// (kind, raw name) -> canonical name, every alias row.
using AliasMap = std::map<std::pair<std::string, std::string>, std::string>;
AliasMap canonical_names(db::Session& db);
// Absent for an absent or empty raw name; the confirmed name, else the raw name unchanged.
std::optional<std::string> canonical(const AliasMap& aliases, const std::string& kind,
                                     const std::optional<std::string>& raw_name);

struct Suggestion {
    std::optional<std::string> canonical_name;
    std::optional<std::string> source;  // FROM_CONFIRMED, FROM_MOUNT or none
    bool operator==(const Suggestion&) const = default;
};
Suggestion suggest(db::Session& db, const std::string& kind, const std::string& raw_name);
// The same from the confirmed names of the kind (any order), without the database.
Suggestion suggest_from(const std::vector<std::string>& confirmed_names, const std::string& kind,
                        const std::string& raw_name);

db::EquipmentAlias save_alias(db::Session& db, const std::string& kind, const std::string& raw_name,
                              const std::string& canonical_name,
                              const std::optional<std::string>& notes = std::nullopt);
bool delete_alias(db::Session& db, const std::string& kind, const std::string& raw_name);
void merge_components(db::Session& db, const std::string& kind, const std::string& source_name,
                      const std::string& target_name);

// ---- setups -------------------------------------------------------------

inline const std::string DEFAULT_SETUP_COLOR{"#8b6fcf"};

struct SetupUsage {
    int64_t setup_id = 0;
    std::string name;
    std::string camera_name;
    std::string telescope_name;
    std::string color;
    std::optional<int64_t> sensor_width_px;
    std::optional<int64_t> sensor_height_px;
    std::optional<double> pixel_size_um;
    std::optional<double> focal_reducer;
    int64_t sessions = 0;
    int64_t projects = 0;

    bool sensor_specified() const;
};

struct CameraHeaderValues {
    std::vector<std::pair<int64_t, int64_t>> resolutions;
    std::vector<double> pixel_sizes_um;
    std::vector<std::pair<int64_t, int64_t>> binnings;
    std::vector<std::string> bayer_patterns;
    std::vector<std::string> read_modes;

    bool known() const;
    bool operator==(const CameraHeaderValues&) const = default;
};

std::vector<SetupUsage> setups(db::Session& db);

// Matches header rigs against the setups with the aliases and setups read once;
// for callers that match many rigs in one unit of work.
class SetupMatcher {
public:
    explicit SetupMatcher(db::Session& db);
    std::optional<int64_t> match(const std::optional<std::string>& camera_name,
                                 const std::optional<std::string>& telescope_name) const;

private:
    AliasMap aliases_;
    std::multimap<std::pair<std::string, std::string>, int64_t> rigs_;
};

// The one setup whose camera and telescope equal the header rig's names after
// confirmed aliases; absent when either name is missing or no single setup matches.
std::optional<int64_t> matching_setup_id(db::Session& db, const std::optional<std::string>& camera_name,
                                         const std::optional<std::string>& telescope_name);

struct SetupOptics {
    std::optional<double> sensor_width_px;
    std::optional<double> sensor_height_px;
    std::optional<double> pixel_size_um;
    std::optional<double> focal_reducer;
};

db::EquipmentSetup save_setup(db::Session& db, const std::string& name, const std::string& camera_name,
                              const std::string& telescope_name, const std::string& color,
                              const SetupOptics& optics = {}, std::optional<int64_t> setup_id = std::nullopt);
void assign_setup(db::Session& db, int64_t session_id, std::optional<int64_t> setup_id);
bool delete_setup(db::Session& db, int64_t setup_id);

// Display name of each folded camera -> the distinct sensor facts its frames recorded.
std::map<std::string, CameraHeaderValues> camera_header_inventory(db::Session& db,
                                                                  const std::vector<EquipmentUsage>& components);

}  // namespace keldary::equipment
