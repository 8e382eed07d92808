#pragma once
// The import history: which folder (a scan_root row) first brought each frame
// and processing-output row into the catalogue, wherever the file lies now.
// From it: the list of imports, removal of an import or of a storage subtree
// from the catalogue (never from the disk), the check whether recorded files
// are still where the catalogue says, and relinking a volume that came back
// under another mount point.
//
// Every function takes an open unit of work; the writing ones only flush and
// the caller commits. Nothing here changes a file.
#include "base/errors.h"
#include "db/models.h"
#include "domain/ingest/browse_snapshot.h"
#include "domain/ingest/volumes.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::import_history {

// One import as the file browser lists it.
struct ScanRootSummary {
    int64_t root_id = 0;
    int64_t location_id = 0;
    std::string relative_path;  // canonical form
    std::string path;           // display path: mount joined with the stored path, else "label: path"
    std::string volume;         // the storage location's label
    std::string first_scanned_at;
    std::string last_scanned_at;
    int64_t scan_count = 0;
    int64_t frames = 0;     // frames this import brought, wherever they are now
    int64_t artifacts = 0;  // processing-output rows this import brought
    int64_t files_seen = 0;
    int64_t unreadable_files = 0;
};

// How many capture folders were read (folders holding a captured frame: a
// folder of copies alone is a backup, an empty one none) and when the last of
// them was read.
struct ScanCoverage {
    int64_t roots = 0;
    std::optional<std::string> last_scanned_at;
};

// The complete cascade of one removal, computed before anything is removed.
struct RemovalPreview {
    std::optional<int64_t> root_id;  // absent for a subtree removal
    std::string path;                // display path of what is removed
    int64_t frames = 0;
    int64_t artifacts = 0;
    int64_t assessed_frames = 0;            // verdict source other than "auto"
    int64_t shared_calibration_frames = 0;  // darks and bias
    int64_t empty_sessions = 0;
    int64_t empty_projects = 0;
    int64_t project_aliases = 0;  // object aliases of the emptied projects
    // What the user entered that a new scan of the folder cannot bring back:
    int64_t goals = 0;          // capture goals of the emptied projects
    int64_t stated_values = 0;  // focal lengths and position angles stated by hand on them
    int64_t notes = 0;          // notes of the emptied projects and capture blocks
    int64_t ratings = 0;        // ratings of the emptied projects
    int64_t hand_verdicts = 0;  // removed frames kept or excluded by hand
    // Unreadable-file records of the import that go with it (0 for a subtree).
    int64_t scan_errors = 0;
    std::vector<int64_t> session_ids;  // ascending
    std::vector<int64_t> project_ids;
    std::vector<int64_t> frame_ids;
    std::vector<int64_t> artifact_ids;
};

// One catalogue row tested against its recorded path.
struct AvailabilityEntry {
    std::string kind;  // "frame" or "artifact"
    int64_t record_id = 0;
    std::string name;                 // the file name
    std::optional<std::string> path;  // absent when the volume's mount point is unknown
    bool available = false;           // an existing regular file at that path
    // Why the path could not be tested (a share that stopped answering, no
    // permission); absent when the answer was plain.
    std::optional<std::string> error;
};

struct AvailabilityResult {
    std::string checked_at;  // UTC, whole seconds, "+00:00"
    std::vector<AvailabilityEntry> entries;

    std::vector<AvailabilityEntry> available() const;
    std::vector<AvailabilityEntry> missing() const;
    std::set<std::pair<std::string, int64_t>> missing_keys() const;
};

// What an availability check covers: a storage location with a relative path
// (empty: the whole location), or an import. Exactly one of the two ids.
struct AvailabilityScope {
    std::optional<int64_t> location_id;
    std::string relative_path;
    std::optional<int64_t> root_id;
};

// (current, total, file name), called before each file is tested.
using ProgressCallback = std::function<void(int64_t, int64_t, const std::string&)>;
using StopTest = std::function<bool()>;

// A stopped availability check; it has no result.
KELDARY_DEFINE_ERROR(AvailabilityCheckStopped, KeldaryError)

ScanCoverage coverage(db::Session& db);
// Newest last_scanned_at first.
std::vector<ScanRootSummary> summaries(db::Session& db);

// The frames and processing-output rows of each import by scan root id.
struct ImportFileCounts {
    int64_t frames = 0;
    int64_t artifacts = 0;
};
// The same, the files of each import taken from `counted` (what a whole read
// of the catalogue's files in the same unit of work counted) instead of
// counted again: at a million frames each count walks an index of its own.
// An import absent from `counted` brought no file still catalogued.
std::vector<ScanRootSummary> summaries(db::Session& db, const std::unordered_map<int64_t, ImportFileCounts>& counted);
// The files of each import in a snapshot of the whole catalogue.
std::unordered_map<int64_t, ImportFileCounts> file_counts(const scan_roots::CatalogSnapshot& snap);

// LookupError "scan root {id} does not exist".
RemovalPreview removal_preview(db::Session& db, int64_t root_id);
// The path in any form (backslashes, leading "/", other letter case); LookupError
// "storage location {id} does not exist".
RemovalPreview subtree_removal_preview(db::Session& db, int64_t location_id, const std::string& relative_path);

// Recompute the preview and remove exactly that: processing output, frames,
// emptied capture blocks, the emptied projects with their aliases, merge records,
// goals and plans (panels of an emptied mosaic and processing output outside the
// removal are detached from it), and for an import its unreadable-file records
// and the import row. Ids of removed rows are taken out of the JSON documents of
// what stays (stacking-plan selections, merge records, hidden overlays) so they
// can never match a later row that reuses the id. Returns the preview acted on.
RemovalPreview remove_from_catalog(db::Session& db, int64_t root_id);
// The same for the current subtree; every import row stays.
RemovalPreview remove_subtree_from_catalog(db::Session& db, int64_t location_id, const std::string& relative_path);
// The same scrub for project rows deleted elsewhere (a whole merge, a mosaic
// that lost its last panel): their ids leave the merge records' source state
// ("source"."mosaic_id") and the hidden-object overlays, so a project that later
// reuses an id inherits neither. Merge records that cannot be read are left
// alone. Flushes; the caller deletes the rows and commits.
void scrub_removed_projects(db::Session& db, const std::vector<int64_t>& project_ids);

// Tests every recorded file in scope at its recorded path (frames, then
// processing output). A file that cannot be tested (an unreachable share, no
// permission) counts as missing and the check goes on. should_stop is read
// before each file; a stop raises AvailabilityCheckStopped.
// ValueError "choose exactly one catalogue availability scope".
AvailabilityResult check_availability(db::Session& db, const AvailabilityScope& scope,
                                      const ProgressCallback& on_progress = {}, const StopTest& should_stop = {});

// Points a storage location at the mount point of the picked folder's volume
// when that volume has the location's identity; returns the updated row.
// ValueError "this storage location has no stable Windows volume identity" for
// a location identified only by its mount root (no "vol-" identity), ValueError "the selected path
// belongs to a different volume"; OSError when the folder cannot be described.
db::StorageLocation relink_storage_location(db::Session& db, int64_t location_id, const std::string& folder);
// The same with the picked folder's volume already described.
db::StorageLocation relink_storage_location_to(db::Session& db, int64_t location_id, const volumes::VolumeInfo& info);

// The absolute path of a volume-relative path on a location with that mount
// point; absent when the mount point is unknown or empty.
std::optional<std::string> path_on_mount(const std::optional<std::string>& mount, const std::string& relative_path);

// The thread a check runs on when the interface starts one.
inline constexpr const char* AVAILABILITY_THREAD = "path-availability";

}  // namespace keldary::import_history

Q_DECLARE_METATYPE(keldary::import_history::AvailabilityResult)
