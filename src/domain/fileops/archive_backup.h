#pragma once
// The archive backup: a second, verified copy of whole projects, with the
// shared calibration their lights need, in a folder the user picks. Nothing in
// the archive moves and the catalogue learns nothing of the copy; the run's
// manifest is its only record.
//
// A file the user already keeps twice (a project on two disks, a dark copied
// into two folders) is one file to the backup: one checksum, one item, taken
// from the first copy that can be read now. So a second copy neither claims
// the same target twice nor, while its disk is offline, blocks the backup.
//
// Writing trusts no file it cannot check: each copy is announced by a begin
// line that is on the device and read back cold before the copy starts (so
// recovery can remove a killed copy's partial file), and a source whose digest
// differs from its catalogued checksum is reported rather than written as a
// verified copy of rot.
#include "base/errors.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/volume_cache.h"

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops {

inline constexpr const char* LAYOUT_ARCHIVE = "archive";
inline constexpr const char* LAYOUT_PROJECT = "project";
inline constexpr const char* BACKUP_PROJECT_TEMPLATE = "{target}/{frame_type}/{filter}/{night}";
// Layout to project rule ("archive" mirrors the archive's own tree).
std::string project_template_for_layout(const std::string& layout);
bool is_backup_layout(const std::string& layout);

// The frame has no place in the copy; it stays where it is and does not block.
inline constexpr const char* UNPLACEABLE = "unplaceable";

inline constexpr const char* REASON_NOT_REACHABLE = "the file is not currently reachable";
inline constexpr const char* REASON_SAME_TARGET = "two selected files resolve to the same target";
inline constexpr const char* REASON_IDENTICAL_COPY = "an identical verified copy is already there";

// Why a backup cannot be planned or written.
KELDARY_DEFINE_ERROR(BackupError, ValueError)

// One project offered for selection (the safety snapshot's view of it).
struct BackupCandidate {
    int64_t project_id = 0;
    std::string name;
    std::string status;
    int64_t files = 0;  // raw-file identities: a file held twice counts once
    int64_t bytes = 0;
    std::string safety;  // "protected", "attention" or "critical"
    std::vector<std::string> volumes;
    bool operator==(const BackupCandidate&) const = default;
};

struct BackupItem {
    int64_t frame_id = 0;
    std::optional<int64_t> project_id;  // absent for calibration reached through a set
    std::optional<std::string> project_name;
    std::string kind;
    std::filesystem::path source;
    std::filesystem::path target;  // the source itself when unplaceable
    std::filesystem::path relative_target;
    int64_t size_bytes = 0;
    std::string status = READY;
    std::optional<std::string> reason;
    // The catalogued SHA-256 the copy's source digest must equal, when known.
    std::optional<std::string> file_hash;

    bool shared_calibration() const { return !project_id; }
    bool operator==(const BackupItem&) const = default;
};

struct CalibrationNeed {
    std::string kind;
    std::string status;  // the worst matcher status folded in: "missing", "short" or "ok"
    std::string detail;
    std::optional<std::string> instrument;
    std::optional<std::string> filter;
    std::optional<std::string> night;
    std::optional<double> exposure_seconds;
    int64_t frames = 0;  // files this backup plans through this need
    int64_t bytes = 0;
    std::vector<std::string> projects;  // sorted case-insensitively

    bool missing() const;
    bool short_() const;
    bool operator==(const CalibrationNeed&) const = default;
};

struct BackupPlan {
    std::filesystem::path root;
    std::string layout = LAYOUT_ARCHIVE;
    bool include_calibration = true;
    std::vector<BackupCandidate> projects;
    std::vector<BackupItem> items;
    std::vector<CalibrationNeed> needs;
    std::optional<int64_t> free_bytes;
    std::optional<std::string> root_issue;
    // The destination folder cannot be made or written: nothing can be copied.
    std::optional<FolderWriteIssue> write_issue;
    // The drive the backup goes to, as the plan found it.
    std::optional<DestinationVolume> destination;

    std::vector<BackupItem> ready_items() const;
    // Their number, without copying them.
    int64_t ready_count() const;
    std::vector<BackupItem> blocked_items() const;
    std::vector<BackupItem> unplaceable_items() const;
    int64_t already_present() const;
    int64_t project_items() const;
    int64_t calibration_items() const;
    int64_t required_bytes() const;
    std::vector<CalibrationNeed> missing_sets() const;
    std::vector<CalibrationNeed> short_sets() const;
    std::optional<bool> enough_space() const;
    bool can_execute() const;
    // Items except the unplaceable ones, by the folder of their relative
    // target (code-point order); plan order within a folder.
    std::vector<std::pair<std::filesystem::path, std::vector<BackupItem>>> by_target_directory() const;
};

// The backup plan. `offered` are the candidates read in the caller's unit of
// work (most urgent first, then by name; the safety snapshot's projects, read
// by candidates() in backup_candidates.h); `project_ids` absent chooses every
// one of them. Reads only. BackupError "unknown backup layout: {layout}" or
// "no project selected".
BackupPlan build_plan(db::Session& db, const std::vector<BackupCandidate>& offered,
                      const std::optional<std::set<int64_t>>& project_ids, const std::filesystem::path& root,
                      const std::string& layout = LAYOUT_ARCHIVE, bool include_calibration = true);

// (current, total, item), before each copy, on the caller's thread.
using BackupProgress = std::function<void(int64_t, int64_t, const BackupItem&)>;

// True once the run is asked to stop; read between two files.
using BackupStop = std::function<bool()>;

// Writes the plan's ready items and returns the run's manifest. Opens no unit
// of work. BackupError "the backup plan is not safe to execute" before
// anything is written; the manifest's own OSError when it cannot be created.
// One file's failure is a failed line and the run goes on; a manifest line
// that cannot be written or read back ends the run without its end line.
// Asked to stop, the run ends between two files with its end line, counting
// what it wrote: a settled run, and a new plan for the same folder finds those
// copies already there and goes on with the rest. Before each copy the target
// folder must still lie on the plan's drive: when the drive went away (or
// answers a copy's failure by being gone) the run stops there, the manifest's
// stop() names the drive and the files left, and a copy cut off stays open in
// the manifest for recovery, which removes its partial file once the drive is
// back.
Manifest execute(const BackupPlan& plan, const BackupProgress& on_progress = {}, const BackupStop& should_stop = {});

}  // namespace keldary::file_ops

Q_DECLARE_METATYPE(keldary::file_ops::BackupPlan)
