#pragma once
// Taking a project apart again, two ways. "undo" takes back one recorded merge
// whole: what that merge moved and is still here returns to the project it
// came from, written again from the record when its row is gone. "split" moves
// chosen nights into a new project and needs no record; goals, stacking plans
// and processing output stay, since nothing ties them to nights. Neither
// touches a file.
//
// `plan` reads and writes nothing; `undo`, `split` and `separate` compute their
// plan again in the caller's unit of work, raise SplitRefused with the blocker
// keys before any write, then write and flush. The caller commits, with the
// writer lock taken first.
#include "base/errors.h"
#include "domain/projects/project_merge.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::project_split {

inline constexpr const char* MODE_UNDO = "undo";
inline constexpr const char* MODE_SPLIT = "split";

inline constexpr const char* BLOCK_UNKNOWN_PROJECT = "unknown_project";
inline constexpr const char* BLOCK_UNKNOWN_RECORD = "unknown_record";
inline constexpr const char* BLOCK_NOTHING_RECORDED = "nothing_recorded";
inline constexpr const char* BLOCK_NOTHING_SELECTED = "nothing_selected";
inline constexpr const char* BLOCK_NOTHING_LEFT = "nothing_left";
inline constexpr const char* BLOCK_EMPTY_NAME = "empty_name";
inline constexpr const char* BLOCK_NAME_TAKEN = "name_taken";
inline constexpr const char* BLOCK_MODE_UNAVAILABLE = "mode_unavailable";
// A merge recorded later moved some of the same material (or came from the
// same project): it has to be taken back first.
inline constexpr const char* BLOCK_LATER_MERGE = "later_merge";

inline constexpr const char* NOTE_PROJECT_RESTORED = "project_restored";
inline constexpr const char* NOTE_PROJECT_REUSED = "project_reused";
inline constexpr const char* NOTE_PARTLY_GONE = "partly_gone";
inline constexpr const char* NOTE_ALIASES_FOLLOW = "aliases_follow";
inline constexpr const char* NOTE_ALIASES_KEPT = "aliases_kept";
inline constexpr const char* NOTE_CALIBRATION_KEPT = "calibration_kept";
inline constexpr const char* NOTE_BELONGINGS_STAY = "belongings_stay";
inline constexpr const char* NOTE_NAME_NORMALISED = "name_normalised";

using project_merge::SessionMove;

// One recorded merge into a project.
struct MergeRecord {
    int64_t record_id = 0;
    std::string source_name;
    std::string merged_at;
    bool whole_project = true;
    bool source_removed = true;
    int64_t sessions = 0;           // recorded blocks this project still holds
    int64_t recorded_sessions = 0;  // blocks the merge moved
    // The same as observing nights (stats::count_nights): the nights of the
    // recorded blocks still here, and of those the catalogue still holds.
    int64_t nights = 0;
    int64_t recorded_nights = 0;

    bool complete() const { return sessions == recorded_sessions; }
    bool operator==(const MergeRecord&) const = default;
};

struct SplitPlan {
    std::string mode;
    int64_t project_id = 0;
    std::string project_name;  // empty when the project does not exist
    std::optional<int64_t> record_id;
    std::string name;  // where the material goes: the recorded source name, or the normalised new name
    bool creates_project = false;
    std::vector<SessionMove> sessions;  // leaving blocks, without separations
    int64_t frames = 0;
    int64_t pool_frames = 0;  // split only
    int64_t artifacts = 0;    // undo only
    std::vector<std::string> aliases_moved;
    std::vector<std::string> aliases_kept;  // split only
    int64_t plans = 0;                      // undo only
    int64_t goals = 0;                      // undo only, dropped goals included
    int64_t remaining_sessions = 0;
    // Observing nights of the blocks that stay (a night whose other filters
    // leave counts here too).
    int64_t remaining_nights = 0;
    std::vector<std::string> blockers;
    std::vector<std::string> notes;

    bool possible() const { return blockers.empty(); }
    double seconds() const;
    int64_t lights() const;
    // Observing nights of the leaving blocks: a night shot through two
    // filters is one night in two blocks.
    int64_t nights() const;
};

struct SplitResult {
    std::string mode;
    int64_t project_id = 0;
    std::string project_name;
    int64_t separated_id = 0;
    std::string separated_name;
    int64_t sessions = 0;
    int64_t frames = 0;
    int64_t artifacts = 0;
    bool created = false;
};

// Message: the keys joined by ", ", or "refused" without keys.
class SplitRefused : public RefusalError {
public:
    explicit SplitRefused(std::vector<std::string> blockers);
};

// The merges recorded into the project, newest first. A record that cannot be
// read lists as one that recorded nothing; this never fails a reload.
std::vector<MergeRecord> recorded(db::Session& db, int64_t project_id);

SplitPlan plan_undo(db::Session& db, int64_t project_id, std::optional<int64_t> record_id);
SplitPlan plan_split(db::Session& db, int64_t project_id, const std::vector<int64_t>& session_ids,
                     const std::string& typed_name);
SplitPlan plan(db::Session& db, int64_t project_id, const std::string& mode = MODE_UNDO,
               std::optional<int64_t> record_id = std::nullopt, const std::vector<int64_t>& session_ids = {},
               const std::string& name = {});

SplitResult undo(db::Session& db, int64_t project_id, int64_t record_id);
SplitResult split(db::Session& db, int64_t project_id, const std::vector<int64_t>& session_ids,
                  const std::string& typed_name);
SplitResult separate(db::Session& db, int64_t project_id, const std::string& mode = MODE_UNDO,
                     std::optional<int64_t> record_id = std::nullopt, const std::vector<int64_t>& session_ids = {},
                     const std::string& name = {});

}  // namespace keldary::project_split
