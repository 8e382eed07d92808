#pragma once
// Offload of working copies: a finished batch-preprocessing run keeps, beside
// its master, a working copy of every subframe for each step it ran. Running
// the batch again from the raw frames recreates them all, so once the master
// exists they may be parked in a folder the user chose, ideally on another
// disk. Nothing is deleted; masters, raw frames and any other output never
// move; every run is recorded and can be put back.
//
// The catalogue is trusted for what is finished, but not for the master being
// there: a run none of whose masters is on disk now keeps its working copies.
// The ids a run records are pipeline artifacts, never frames: relocation,
// undo and recovery of an offload run touch `pipeline_artifact`.
#include "base/errors.h"
#include "domain/fileops/parking.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops::offload {

// Why an offload cannot be planned or carried out.
KELDARY_DEFINE_ERROR(OffloadError, ValueError)

// "<run>|<signature>".
std::string group_key(const std::string& run, const std::string& signature);

// One finished run and configuration.
struct OffloadGroup {
    std::string key;
    std::string run;  // volume-relative; empty when the step folder lies at the volume root
    std::string configuration;
    std::optional<std::string> project_name;
    std::vector<std::string> master_files;
    int64_t files = 0;  // working copies
    int64_t bytes = 0;
    std::vector<std::string> stages;  // present among the working copies, in pipeline order
    bool operator==(const OffloadGroup&) const = default;
};

// One working copy; its `id` is the pipeline artifact.
using OffloadItem = ParkingItem;

struct OffloadPlan : ParkingPlan {
    std::vector<OffloadGroup> groups;  // the chosen ones, in the order of groups()
};

// The runs offered, largest reclaimable size first. Reads only.
std::vector<OffloadGroup> groups(db::Session& db);

// Where a working copy is parked below the destination: the last two
// segments of its run folder (one when it has one), then everything below
// the run folder; the file name alone for the empty run.
std::filesystem::path parked_path(const std::string& run, const std::string& relative_path);

// The plan for the chosen runs. Moves nothing. OffloadError "no stacking run selected".
OffloadPlan build_plan(db::Session& db, const std::set<std::string>& keys, const std::filesystem::path& root);
// The same over the runs `groups` gave in the caller's unit of work, which
// are not worked out a second time.
OffloadPlan build_plan(db::Session& db, const std::vector<OffloadGroup>& offered, const std::set<std::string>& keys,
                       const std::filesystem::path& root);

// Parks every ready working copy and returns the run's manifest. OffloadError
// "the offload plan is not safe to execute" before anything is touched.
Manifest execute(db::Session& db, const OffloadPlan& plan, const ParkingProgress& on_progress = {});

// Puts an offload run back (the shared undo over pipeline artifacts);
// (restored, failed). ValueError for a manifest of another kind.
std::pair<int64_t, int64_t> undo(db::Session& db, const Manifest& manifest);

}  // namespace keldary::file_ops::offload
