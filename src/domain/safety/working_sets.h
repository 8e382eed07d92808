#pragma once
// Working sets: per project, filter and emission line, the raw lights whose
// model verdict finds that line usable, so a dual-band frame feeds the set of
// each line it is good for. The export gives each set a folder of hard links
// and a "files.txt" of full paths, and one "index.tsv" describes all sets. It
// reads the catalogue only and never moves, copies, renames or deletes an
// archive file; where a link cannot be made the list alone stands for it.
#include "domain/safety/quarantine.h"

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::safety {

inline constexpr const char* UNASSIGNED_PROJECT = "Unassigned";

struct WorkingSet {
    std::string project;      // the project's name, or "Unassigned"
    std::string filter_name;  // empty when the frame names none
    std::string line;
    std::optional<double> bandwidth_nm;  // from the first member's line entry
    std::vector<std::string> sources;    // full paths, by capture time
    double seconds = 0.0;

    std::string filter_label() const;
    // "<filter or NoFilter> - <line>[ <bandwidth>nm]", made safe as a name.
    std::string directory_name() const;
    bool operator==(const WorkingSet&) const = default;
};

struct ExportResult {
    std::filesystem::path directory;
    std::vector<WorkingSet> sets;
    int64_t linked = 0;
    int64_t listed_only = 0;
    std::vector<std::string> missing;
    int64_t frames() const;
};

// Sorted by project, filter and line, each in code-point order.
std::vector<WorkingSet> working_sets(db::Session& db, bool include_partial = true);

struct PotsAndSets {
    std::vector<PotSummary> pots;  // as `summary` gives them
    std::vector<WorkingSet> sets;  // as `working_sets` gives them
};
// The pot totals of the archive and its working sets from one read of the
// raw lights, each verdict parsed once (the quarantine page's reload).
PotsAndSets pots_and_working_sets(db::Session& db, bool include_partial = true);

// One working set's figures without its members' paths: what a table of the
// sets shows.
struct WorkingSetTotals {
    std::string project;
    std::string filter_name;
    std::string line;
    std::optional<double> bandwidth_nm;
    int64_t subframes = 0;
    double seconds = 0.0;

    std::string filter_label() const;
    bool operator==(const WorkingSetTotals&) const = default;
};

struct PotsAndSetTotals {
    std::vector<PotSummary> pots;        // as `summary` gives them
    std::vector<WorkingSetTotals> sets;  // as `working_sets` gives them, less the paths
};
// pots_and_working_sets without building a path per member: a page that
// shows the figures reads this, and asks for one frame's sets when it needs
// them (working_sets_of_frame).
PotsAndSetTotals pots_and_set_totals(db::Session& db, bool include_partial = true);

// The working sets one frame belongs to, each listing that frame alone; none
// for a frame that is no raw light or has no usable line.
std::vector<WorkingSet> working_sets_of_frame(db::Session& db, int64_t frame_id, bool include_partial = true);

// Writes the sets below the folder (made with its parents). Errors making a
// folder or writing a list propagate; what was written stays.
ExportResult export_working_sets(db::Session& db, const std::filesystem::path& directory, bool include_partial = true);

}  // namespace keldary::safety

Q_DECLARE_METATYPE(keldary::safety::ExportResult)
