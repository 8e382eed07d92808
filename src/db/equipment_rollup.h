#pragma once
// Equipment rollup: every frame counted by its capture block and the camera,
// telescope and filter names its header gave, so that the Equipment page, its
// rail and the filter inventories read a few rows per block instead of
// walking an index entry per frame.
//
// The page shows capture figures: a copy of a subframe (the capture rollup's
// rule and mark, `is_copy`) counts once, as the subframe it copies. The rows
// still count every frame row as stored (`frames`, `lights`), which decides
// when a row goes; the captured counts beside them are what readers show.
// Projects, hidden or not, play no part. Absent and empty names are one name
// here (the readers never told them apart).
//
// Triggers on frame keep the rollup in the transaction of every write, in the
// way the capture rollup is kept: an insert, a removal, and an update of the
// block, a name or the raw-science-light test (a merge or separation moves
// frames between blocks; a header read again may rename them). A frame is
// counted as it is inserted, unmarked; when its mark changes (right after the
// insert, or when its checksum group changes) the copy-mark trigger moves it
// between the captured counts and the copies. Each step only adds or takes
// away, so the order in which SQLite runs these triggers does not matter.
//
// Columns:
//   session_key                  the frame's block id, 0 for none
//   telescope, instrument,
//   "filter"                     the names as stored, '' for none
//   frames                       frame rows of every type, copies included
//   lights                       of them, raw science lights (light, no
//                                processing origin, purpose empty or "science")
//   captured_frames,
//   captured_lights              the same without copies
#include "db/engine.h"
#include "db/selections.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db::equipment_rollup {

inline constexpr const char* kTable = "equipment_rollup";
// The trigger a bulk writer may hold while it inserts new frames.
inline constexpr const char* kInsertTrigger = "equipment_rollup_insert";
// The trigger that follows a frame's copy mark; never held.
inline constexpr const char* kCopyMarkTrigger = "equipment_rollup_copy_mark";

// The table and the triggers, as revision 0019 creates them.
inline const std::vector<std::string>& objects_sql();
// Adds the frames with ids in [first_id, last_id]: for a writer holding the
// insert trigger, which must add these frames and no others. They count as
// inserted, unmarked: the copy-mark trigger takes a copy's share away when
// its mark is set, before this fold or after it. The columns read lie before
// the stored header, so the fold reads no overflow page.
inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id);
// Empties the rollup and counts every frame again (the upgrade's fill, and a repair).
inline void rebuild(Session& db);

// ------------------------------------------------------------ definitions

namespace detail {

inline constexpr const char* kKeys = "session_key, telescope, instrument, \"filter\"";

inline std::string light_flag(const std::string& row)
{
    return "CASE WHEN " + selections::raw_lights(row) + " THEN 1 ELSE 0 END";
}

inline std::string key_of(const std::string& row)
{
    const std::string r = row.empty() ? "" : row + ".";
    return "ifnull(" + r + "session_id, 0), ifnull(" + r + "telescope, ''), ifnull(" + r + "instrument, ''), ifnull(" +
        r + "\"filter\", '')";
}

inline constexpr const char* kCounts = "frames, lights, captured_frames, captured_lights";

inline std::string upsert_tail()
{
    return std::string(" ON CONFLICT (") + kKeys +
        ") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights, captured_frames ="
        " captured_frames + excluded.captured_frames, captured_lights = captured_lights + excluded.captured_lights";
}

// Adds the frames matching `where`, grouped by their key; `captured` is what
// a frame adds to the captured counts (1 as inserted, 1 - is_copy as it stands).
inline std::string fold_sql(const std::string& where, const std::string& captured)
{
    return std::string("INSERT INTO equipment_rollup (") + kKeys + ", " + kCounts + ") SELECT " + key_of("") +
        ", count(*), sum(" + light_flag("") + "), sum(" + captured + "), sum((" + captured + ") * (" + light_flag("") +
        ")) FROM frame WHERE " + where + " GROUP BY 1, 2, 3, 4" + upsert_tail();
}

// One frame as a row to add (sign "") or take away ("-"), from the trigger's
// `old` or `new` row.
inline std::string row_fold_sql(const std::string& sign, const std::string& row)
{
    const std::string light = "(" + light_flag(row) + ")";
    const std::string captured = "(1 - " + row + ".is_copy)";
    return std::string("INSERT INTO equipment_rollup (") + kKeys + ", " + kCounts + ") VALUES (" + key_of(row) + ", " +
        sign + "1, " + sign + light + ", " + sign + captured + ", " + sign + captured + " * " + light + ")" +
        upsert_tail();
}

// A frame whose mark changed moves between the captured counts and the
// copies of its row; the row itself stays.
inline std::string copy_mark_sql()
{
    const std::string change = "(old.is_copy - new.is_copy)";
    return std::string("INSERT INTO equipment_rollup (") + kKeys + ", " + kCounts + ") VALUES (" + key_of("new") +
        ", 0, 0, " + change + ", " + change + " * (" + light_flag("new") + "))" + upsert_tail();
}

// The old row's key, once its last frame left.
inline std::string drop_empty_sql()
{
    return "DELETE FROM equipment_rollup WHERE session_key = ifnull(old.session_id, 0) AND telescope ="
           " ifnull(old.telescope, '') AND instrument = ifnull(old.instrument, '') AND \"filter\" ="
           " ifnull(old.\"filter\", '') AND frames = 0";
}

// Columns whose change may move a frame to another row or change its light.
inline const std::vector<std::string>& watched_columns()
{
    static const std::vector<std::string> columns = {"session_id", "telescope",       "instrument",       "\"filter\"",
                                                     "frame_type", "capture_purpose", "processing_origin"};
    return columns;
}

}  // namespace detail

inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = [] {
        std::vector<std::string> out;
        out.push_back("CREATE TABLE equipment_rollup (session_key INTEGER NOT NULL, telescope TEXT NOT NULL,"
                      " instrument TEXT NOT NULL, \"filter\" TEXT NOT NULL, frames INTEGER NOT NULL,"
                      " lights INTEGER NOT NULL, captured_frames INTEGER NOT NULL, captured_lights INTEGER NOT NULL,"
                      " PRIMARY KEY (session_key, telescope, instrument, \"filter\")) WITHOUT ROWID");
        out.push_back(std::string("CREATE TRIGGER ") + kInsertTrigger + " AFTER INSERT ON frame BEGIN " +
                      detail::row_fold_sql("", "new") + "; END");
        out.push_back("CREATE TRIGGER equipment_rollup_delete AFTER DELETE ON frame BEGIN " +
                      detail::row_fold_sql("-", "old") + "; " + detail::drop_empty_sql() + "; END");
        std::string columns, changed;
        for (const auto& c : detail::watched_columns()) {
            columns += (columns.empty() ? "" : ", ") + c;
            changed += (changed.empty() ? "" : " OR ") + ("old." + c + " IS NOT new." + c);
        }
        out.push_back("CREATE TRIGGER equipment_rollup_update AFTER UPDATE OF " + columns + " ON frame WHEN " +
                      changed + " BEGIN " + detail::row_fold_sql("-", "old") + "; " + detail::row_fold_sql("", "new") +
                      "; " + detail::drop_empty_sql() + "; END");
        out.push_back(std::string("CREATE TRIGGER ") + kCopyMarkTrigger +
                      " AFTER UPDATE OF is_copy ON frame WHEN old.is_copy IS NOT new.is_copy BEGIN " +
                      detail::copy_mark_sql() + "; END");
        return out;
    }();
    return sql;
}

inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id)
{
    if (last_id < first_id) return;
    db.execute(detail::fold_sql("id BETWEEN ?1 AND ?2", "1"), first_id, last_id);
}

inline void rebuild(Session& db)
{
    db.execute("DELETE FROM equipment_rollup");
    db.execute(detail::fold_sql("1", "1 - is_copy"));
}

}  // namespace keldary::db::equipment_rollup
