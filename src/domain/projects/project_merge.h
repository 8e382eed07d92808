#pragma once
// Joining two projects. A night filed under a misspelt OBJECT leaves one target
// in two projects; a merge moves the whole source, or chosen capture blocks of
// it, into the target. Only catalogue rows change: no file moves. Every merge
// writes a `project_merge` row whose record lists what moved, so the separation
// (project_split.h) can give it back exactly.
//
// The second answer to "what are these two to each other", panels of one
// picture, moves nothing and is routed to the mosaic grouping.
//
// `plan` reads and writes nothing; `merge` computes the plan again in the
// caller's unit of work, raises MergeRefused with its blocker keys before any
// write, then writes and flushes. The caller commits, and opens its unit of
// work with the writer lock taken first (Session::lock_for_writing), so a scan
// committing between the plan's reads and the first write makes the merge wait
// instead of failing on a stale snapshot.
#include "base/errors.h"
#include "base/json.h"
#include "db/engine.h"
#include "domain/projects/mosaic_grouping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::project_merge {

inline constexpr const char* MODE_MERGE = "merge";
inline constexpr const char* MODE_MOSAIC = "mosaic";
inline const std::vector<std::string> AVAILABLE_MODES{MODE_MERGE, MODE_MOSAIC};

inline constexpr double SEPARATE_FIELD_ARCMIN = 30.0;
// The shared calibration pool: these frame types never take a project when
// capture blocks move.
inline const std::vector<std::string> POOL_FRAME_TYPES{"dark", "bias"};

inline constexpr const char* BLOCK_UNKNOWN_SOURCE = "unknown_source";
inline constexpr const char* BLOCK_UNKNOWN_TARGET = "unknown_target";
inline constexpr const char* BLOCK_SAME_PROJECT = "same_project";
inline constexpr const char* BLOCK_MODE_UNAVAILABLE = "mode_unavailable";
inline constexpr const char* BLOCK_NOTHING_SELECTED = "nothing_selected";
inline constexpr const char* BLOCK_MOSAIC_NEEDS_WHOLE_PROJECT = "mosaic_needs_whole_project";
// A merge into a project that holds panels would give the mosaic nights of its
// own, which its figures never count.
inline constexpr const char* BLOCK_MOSAIC_HAS_NIGHTS = "mosaic_has_nights";

inline constexpr const char* NOTE_SOURCE_REMOVED = "source_removed";
inline constexpr const char* NOTE_SOURCE_KEPT = "source_kept";
inline constexpr const char* NOTE_SEPARATE_FIELDS = "separate_fields";
inline constexpr const char* NOTE_ALIASES_SPLIT = "aliases_split";
inline constexpr const char* NOTE_GOALS_KEPT = "goals_kept";
inline constexpr const char* NOTE_PLANS_RENAMED = "plans_renamed";
inline constexpr const char* NOTE_CALIBRATION_KEPT = "calibration_kept";

// One capture block as a merge or separation candidate.
struct SessionMove {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<std::string> filter_name;
    std::optional<std::string> instrument;
    int64_t lights = 0;                       // raw science lights
    double seconds = 0.0;                     // their summed exposure
    std::optional<double> separation_arcmin;  // from the other project's centre
    bool separate_field = false;              // known and above SEPARATE_FIELD_ARCMIN

    bool operator==(const SessionMove&) const = default;
};

struct MergePlan {
    std::string mode;
    int64_t source_id = 0;  // 0 and empty name when the project does not exist
    std::string source_name;
    int64_t target_id = 0;
    std::string target_name;
    bool whole_project = false;
    std::vector<SessionMove> sessions;  // the moving blocks, in night order
    int64_t frames = 0;                 // frames that change project
    int64_t pool_frames = 0;            // darks and bias in the moving blocks
    int64_t artifacts = 0;              // processing output records (whole project)
    std::vector<std::string> aliases_moved;
    std::vector<std::string> aliases_kept;
    int64_t plans_moved = 0;
    int64_t plans_renamed = 0;
    int64_t goals_moved = 0;
    std::vector<std::string> goals_kept;  // labels of source goals the target already states
    bool source_removed = false;
    int64_t remaining_sessions = 0;
    std::vector<std::string> blockers;
    std::vector<std::string> notes;
    std::optional<mosaic::GroupPlan> mosaic;  // mosaic answer only

    bool possible() const { return blockers.empty(); }
    double seconds() const;
    int64_t lights() const;
    // Distinct observing dates of the moving blocks, as the dossier counts
    // nights: a night shot through two filters is one night in two blocks.
    int64_t nights() const;
};

struct MergeResult {
    std::string mode;
    int64_t target_id = 0;
    std::string target_name;  // as read after the merge
    std::string source_name;
    int64_t sessions = 0;
    int64_t frames = 0;
    int64_t artifacts = 0;
    bool source_removed = false;
};

// Message: the keys joined by ", ", or "refused" without keys.
class MergeRefused : public RefusalError {
public:
    explicit MergeRefused(std::vector<std::string> blockers);
};

// Every capture block of the project, ordered by night (undated first), then
// id; with `other`, each block's distance from that project's centre. All
// pointings are read in one statement.
std::vector<SessionMove> sessions_of(db::Session& db, int64_t project_id, std::optional<int64_t> other = std::nullopt);

// (moving OBJECT strings, staying ones), each sorted. With single blocks an
// alias moves only when a moving frame carries it and no staying frame does.
std::pair<std::vector<std::string>, std::vector<std::string>>
alias_split(db::Session& db, int64_t source_id, const std::vector<int64_t>& session_ids, bool whole_project);

// `session_ids` absent: the whole source. Ids that are not the source's are
// ignored; a list covering every block (at least one) is the whole project.
// `mosaic_name` absent or blank: take the proposal.
MergePlan plan(db::Session& db, std::optional<int64_t> source_id, std::optional<int64_t> target_id,
               const std::optional<std::vector<int64_t>>& session_ids = std::nullopt,
               const std::string& mode = MODE_MERGE, const std::optional<std::string>& mosaic_name = std::nullopt);

MergeResult merge(db::Session& db, std::optional<int64_t> source_id, std::optional<int64_t> target_id,
                  const std::optional<std::vector<int64_t>>& session_ids = std::nullopt,
                  const std::string& mode = MODE_MERGE, const std::optional<std::string>& mosaic_name = std::nullopt);

// ---- The record document, shared with the separation.

// A `project_merge.record` as read back. Damaged parts read as absent: a
// document that is not a JSON object is empty, ids that are not integers and
// aliases that are not text are skipped.
struct MergeRecordDocument {
    std::optional<int64_t> source_id;
    Json source = Json::object();
    std::vector<int64_t> session_ids;
    std::vector<int64_t> frame_ids;
    std::vector<int64_t> artifact_ids;
    std::vector<std::string> aliases;
    std::vector<int64_t> plan_ids;
    std::vector<int64_t> goal_ids;
    std::vector<Json> dropped_goals;  // objects only
    // Added later; records written before them read as empty, and their
    // take-back works as it always did.
    std::vector<int64_t> unfiled_frame_ids;    // lights in the moved blocks that named no project
    std::vector<int64_t> target_frame_ids;     // frames in the moved blocks the target held already
    std::vector<Json> renamed_plans;           // {"id", "name", "normalized_name"} before the merge renamed them
    std::optional<Json> hidden_objects;        // the source's hidden field overlays, as stored
    std::optional<int64_t> hidden_objects_at;  // their place among the stored overlays
    std::vector<int64_t> mosaic_of_records;    // records whose source state named the removed source as mosaic

    // The ids the dropped goals had, where recorded.
    std::vector<int64_t> dropped_goal_ids() const;
};
MergeRecordDocument read_record_document(const std::optional<std::string>& stored_text);

// After material went from `giver` to `receiver` (a partial merge, a take-back,
// a split), every merge record targeting the giver whose recorded material
// still present lies in the receiver and none of it in the giver follows it,
// so it can still be taken back where its material is. `except_record` is left
// alone (the record being taken back).
void hand_over_records(db::Session& db, int64_t giver, int64_t receiver, int64_t except_record = 0);

// ---- Statements over id lists, chunked below SQLite's parameter limit.
namespace detail {

// Runs `sql` once per chunk of `ids`, "{ids}" standing for the chunk's marks;
// `binds` come first. `row` sees every result row.
template <class Row, class... A>
void each_id_chunk(db::Session& db, const std::string& sql, const std::vector<int64_t>& ids, Row&& row,
                   const A&... binds)
{
    const auto at = sql.find("{ids}");
    for (size_t start = 0; start < ids.size(); start += db::kMaxBoundIds) {
        const size_t end = std::min(ids.size(), start + db::kMaxBoundIds);
        std::string marks;
        for (size_t i = start; i < end; ++i) marks += i == start ? "?" : ",?";
        auto& st = db.prepare(sql.substr(0, at) + marks + sql.substr(at + 5));
        int idx = 1;
        ((st.bind(idx++, binds)), ...);
        for (size_t i = start; i < end; ++i) st.bind(idx++, ids[i]);
        while (st.step()) row(st);
        st.reset();
    }
}

template <class... A>
int64_t count_in_chunks(db::Session& db, const std::string& sql, const std::vector<int64_t>& ids, const A&... binds)
{
    int64_t n = 0;
    each_id_chunk(
        db, sql, ids, [&](db::Statement& st) { n += st.get_int(0); }, binds...);
    return n;
}

template <class... A>
void write_in_chunks(db::Session& db, const std::string& sql, const std::vector<int64_t>& ids, const A&... binds)
{
    each_id_chunk(
        db, sql, ids, [](db::Statement&) {}, binds...);
}

template <class... A>
std::vector<int64_t> id_list(db::Session& db, const std::string& sql, const A&... binds)
{
    std::vector<int64_t> out;
    auto& st = db.prepare(sql);
    st.bind_all(binds...);
    while (st.step()) out.push_back(st.get_int(0));
    st.reset();
    return out;
}

}  // namespace detail

}  // namespace keldary::project_merge
