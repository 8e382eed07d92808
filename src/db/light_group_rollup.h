#pragma once
// Light-group rollup: the raw science lights of a catalogue counted by their
// calibration key, one row per capture block, project and key, so that the
// calibration page reads a few thousand rows instead of every light.
//
// A capture block does not hold one key: its lights may differ in gain,
// offset, set temperature, exposure, binning and read mode, and a merge or a
// separation may leave lights of another project in it. So the key is
// counted as the frames hold it, under the block and the project.
//
// Triggers on frame keep the rollup in the transaction of every write, in the
// way the capture rollup is kept: an insert, a removal, and an update of any
// column of the key, of the raw-science-light test or of whether a light is
// usable (verdict and quarantine). A copy of a light (the capture rollup's
// rule and mark, `is_copy`: on another storage location, or in a verified
// backup's folder) is the same capture and is not counted.
//
// Columns:
//   session_key, project_key   the light's block and project id, 0 for none
//   instrument ... read_mode   the light's values as stored (binning is
//                              binning_x); absent stays absent
//   lights                     raw science lights that are captures
//   usable_lights              of them, those included and not quarantined
//
// Key values are kept as the frames store them, so two rows may stand for
// one group as the calibration readers compare keys (-0.0 and 0.0, a number
// stored as text): readers fold rows by their own key, as they folded lights.
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/id_chunks.h"
#include "db/selections.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db::light_group_rollup {

inline constexpr const char* kTable = "light_group_rollup";
inline constexpr const char* kPartsView = "light_group_part";
// The two triggers a bulk writer may hold while it inserts new frames.
inline constexpr const char* kBeforeInsertTrigger = "light_group_rollup_before_insert";
inline constexpr const char* kInsertTrigger = "light_group_rollup_insert";
// The trigger a writer that changes verdicts or quarantines in place may hold (see fold_frames).
inline constexpr const char* kUsableTrigger = "light_group_rollup_usable";
// The trigger a writer that moves lights to another project in place may hold
// (see RollupMoveFold).
inline constexpr const char* kUpdateTrigger = "light_group_rollup_update";

// The key columns in declaration order (the block and project first).
inline const std::vector<std::string>& key_columns();
// The table, its indexes, the view and the triggers, as revision 0019 leaves them.
inline const std::vector<std::string>& objects_sql();
// Adds the frames with ids in [first_id, last_id]: for a writer holding the
// insert triggers, under the same terms as the capture rollup's. The rollup
// is a rowid table, so its rows are made in the order the row triggers would
// have made them: each new group when its first light comes.
inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id);
// Empties the rollup and counts every light again (the upgrade's fill, and a repair).
inline void rebuild(Session& db);
// For a writer holding kUsableTrigger while it changes only whether lights are
// usable (verdict, quarantine), or kUpdateTrigger while it moves lights to
// another project (RollupMoveFold, which also drops the groups left empty):
// takes away the lights with these ids before the change, or adds them again
// after it (`add`), which leaves the rollup as the trigger would have.
inline void fold_frames(Session& db, const std::vector<int64_t>& ids, bool add);

// ------------------------------------------------------------ definitions

namespace detail {

// The frame columns each key column is taken from.
inline const std::vector<std::pair<std::string, std::string>>& key_sources()
{
    static const std::vector<std::pair<std::string, std::string>> sources = {{"instrument", "instrument"},
                                                                             {"telescope", "telescope"},
                                                                             {"\"filter\"", "\"filter\""},
                                                                             {"gain", "gain"},
                                                                             {"\"offset\"", "\"offset\""},
                                                                             {"set_temp_c", "set_temp_c"},
                                                                             {"exposure_seconds", "exposure_seconds"},
                                                                             {"binning", "binning_x"},
                                                                             {"read_mode", "read_mode"}};
    return sources;
}

// The unique key: absent values are one value, which a plain unique index
// would keep apart. A blob equals no stored text or number.
inline std::string unique_key()
{
    std::string out = "session_key, project_key";
    for (const auto& [column, source] : key_sources()) out += ", ifnull(" + column + ", x'')";
    return out;
}

inline std::string plain_keys()
{
    std::string out = "session_key, project_key";
    for (const auto& [column, source] : key_sources()) out += ", " + column;
    return out;
}

// With `unindexed` (the view) the test leads the planner to no index on
// frame type or purpose: a trigger's fold looks up a frame and its checksum
// by their own indexes, where the type's index would have it read every light.
inline std::string raw_science_light(const std::string& row, bool unindexed = false)
{
    return "(" + selections::raw_science_light_terms((unindexed ? "+" : "") + row) + ")";
}

inline std::string upsert_tail()
{
    return " ON CONFLICT (" + unique_key() +
        ") DO UPDATE SET lights = lights + excluded.lights, usable_lights = usable_lights + excluded.usable_lights";
}

// Adds (sign "") or takes away (sign "-") the lights matching `where`, as they
// are at that moment; `order` orders the groups written (rows made anew take
// their rowids in that order).
inline std::string fold_sql(const std::string& sign, const std::string& where, const std::string& order = "")
{
    return std::string("INSERT INTO light_group_rollup (") + plain_keys() + ", lights, usable_lights) SELECT " +
        plain_keys() + ", " + sign + "count(*), " + sign + "sum(usable) FROM light_group_part WHERE " + where +
        " GROUP BY " + plain_keys() + (order.empty() ? "" : " ORDER BY " + order) + upsert_tail();
}

inline std::string group_of(const std::string& row, bool with_id = true)
{
    std::string where = with_id ? "id = " + row + ".id OR " : "";
    return where + "(" + row + ".file_hash <> '' AND file_hash = " + row + ".file_hash)";
}

// Included and not quarantined, unbracketed.
inline std::string usable_terms(const std::string& row)
{
    return selections::included_terms(row) + " AND " + row + ".quarantined_at IS NULL";
}

inline std::string usable_of(const std::string& row)
{
    return "(CASE WHEN " + usable_terms(row) + " THEN 1 ELSE 0 END)";
}

// Rows whose last light left; the partial index finds them without a pass.
inline std::string drop_empty_sql() { return "DELETE FROM light_group_rollup WHERE lights = 0"; }

// 1 when the row is a copy (its mark, kept by the capture rollup's rule),
// else 0 (never absent).
inline std::string copy_of(const std::string& row) { return row + ".is_copy"; }

// One frame's light as a row to add (sign "") or take away ("-"), read from
// the trigger's `old` or `new` row: nothing unless it is a raw science light
// and no copy.
inline std::string row_fold_sql(const std::string& sign, const std::string& row)
{
    const std::string r = row + ".";
    std::string keys = "ifnull(" + r + "session_id, 0), ifnull(" + r + "project_id, 0)";
    for (const auto& [column, source] : key_sources()) keys += ", " + r + source;
    return std::string("INSERT INTO light_group_rollup (") + plain_keys() + ", lights, usable_lights) SELECT " + keys +
        ", " + sign + "1, " + sign + usable_of(row) + " WHERE " + raw_science_light(row) + " AND NOT " + copy_of(row) +
        upsert_tail();
}

// Columns whose change may move a light between rows or in or out of the
// rollup, checksum and location apart (they regroup).
inline const std::vector<std::string>& key_watched_columns()
{
    static const std::vector<std::string> columns = {"session_id",        "project_id",     "instrument", "telescope",
                                                     "\"filter\"",        "gain",           "\"offset\"", "set_temp_c",
                                                     "exposure_seconds",  "binning_x",      "read_mode",  "frame_type",
                                                     "processing_origin", "capture_purpose"};
    return columns;
}

inline std::string changed_condition(const std::vector<std::string>& columns)
{
    std::string out;
    for (const auto& c : columns) out += (out.empty() ? "" : " OR ") + ("old." + c + " IS NOT new." + c);
    return out;
}

// A verdict or a quarantine that leaves the light in its row changes that
// row's usable count alone: one update through the key's index, where
// taking the light away and adding it again would write the row twice.
inline std::string usable_step_sql()
{
    std::string where = "session_key = ifnull(old.session_id, 0) AND project_key = ifnull(old.project_id, 0)";
    for (const auto& [column, source] : key_sources())
        where += " AND ifnull(" + column + ", x'') = ifnull(old." + source + ", x'')";
    return "UPDATE light_group_rollup SET usable_lights = usable_lights + " + usable_of("new") + " - " +
        usable_of("old") + " WHERE " + where + " AND NOT " + copy_of("old");
}

inline std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace detail

inline const std::vector<std::string>& key_columns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> out = {"session_key", "project_key"};
        for (const auto& [column, source] : detail::key_sources()) out.push_back(column);
        return out;
    }();
    return columns;
}

inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = [] {
        std::vector<std::string> out;
        out.push_back("CREATE TABLE light_group_rollup (session_key INTEGER NOT NULL, project_key INTEGER NOT NULL,"
                      " instrument TEXT, telescope TEXT, \"filter\" TEXT, gain FLOAT, \"offset\" FLOAT,"
                      " set_temp_c FLOAT, exposure_seconds FLOAT, binning INTEGER, read_mode TEXT,"
                      " lights INTEGER NOT NULL, usable_lights INTEGER NOT NULL)");
        out.push_back("CREATE UNIQUE INDEX ux_light_group_rollup_key ON light_group_rollup (" + detail::unique_key() +
                      ")");
        out.push_back("CREATE INDEX ix_light_group_rollup_empty ON light_group_rollup (lights) WHERE lights = 0");
        std::string view = "CREATE VIEW light_group_part AS SELECT frame.id AS id, frame.file_hash AS file_hash,"
                           " ifnull(frame.session_id, 0) AS session_key, ifnull(frame.project_id, 0) AS project_key";
        for (const auto& [column, source] : detail::key_sources()) view += ", frame." + source + " AS " + column;
        view += ", CASE WHEN " + detail::usable_terms("frame") + " THEN 1 ELSE 0 END AS usable FROM frame WHERE " +
            detail::raw_science_light("frame", true) + " AND frame.is_copy = 0";
        out.push_back(view);
        // Before a change the lights of the frame's checksum are taken away
        // as they stand, after it they are added as they have become: which
        // of them is a copy may have changed, and is marked first (the
        // capture rollup's triggers mark the same frames the same way).
        out.push_back(std::string("CREATE TRIGGER ") + kBeforeInsertTrigger +
                      " BEFORE INSERT ON frame WHEN new.file_hash <> '' BEGIN " +
                      detail::fold_sql("-", detail::group_of("new", false)) + "; END");
        out.push_back(std::string("CREATE TRIGGER ") + kInsertTrigger + " AFTER INSERT ON frame WHEN " +
                      detail::raw_science_light("new") + " OR new.file_hash <> '' BEGIN " +
                      rollup::detail::mark_copies_sql(detail::group_of("new")) + "; " +
                      detail::fold_sql("", detail::group_of("new")) + "; END");
        out.push_back("CREATE TRIGGER light_group_rollup_before_delete BEFORE DELETE ON frame WHEN " +
                      detail::raw_science_light("old") + " OR old.file_hash <> '' BEGIN " +
                      detail::fold_sql("-", detail::group_of("old")) + "; END");
        out.push_back("CREATE TRIGGER light_group_rollup_delete AFTER DELETE ON frame WHEN " +
                      detail::raw_science_light("old") + " OR old.file_hash <> '' BEGIN " +
                      rollup::detail::mark_copies_sql(detail::group_of("old", false)) + "; " +
                      detail::fold_sql("", detail::group_of("old", false)) + "; " + detail::drop_empty_sql() + "; END");
        // An update that leaves the checksum and the location alone changes
        // the frame's own light only.
        const std::string same_place =
            " ON frame WHEN old.file_hash IS new.file_hash AND old.storage_location_id IS new.storage_location_id";
        out.push_back(std::string("CREATE TRIGGER ") + kUpdateTrigger + " AFTER UPDATE OF " +
                      detail::joined(detail::key_watched_columns()) + same_place + " AND (" +
                      detail::raw_science_light("old") + " OR " + detail::raw_science_light("new") + ") AND (" +
                      detail::changed_condition(detail::key_watched_columns()) + ") BEGIN " +
                      detail::row_fold_sql("-", "old") + "; " + detail::row_fold_sql("", "new") + "; " +
                      detail::drop_empty_sql() + "; END");
        out.push_back("CREATE TRIGGER light_group_rollup_usable AFTER UPDATE OF analysis_status, quarantined_at" +
                      same_place + " AND " + detail::raw_science_light("old") + " AND NOT (" +
                      detail::changed_condition(detail::key_watched_columns()) + ") AND " + detail::usable_of("old") +
                      " <> " + detail::usable_of("new") + " BEGIN " + detail::usable_step_sql() + "; END");
        const std::string regroup = " UPDATE OF file_hash, storage_location_id ON frame WHEN old.file_hash IS NOT"
                                    " new.file_hash OR old.storage_location_id IS NOT new.storage_location_id BEGIN ";
        out.push_back("CREATE TRIGGER light_group_rollup_before_regroup BEFORE" + regroup +
                      detail::fold_sql("-", detail::group_of("old") + " OR " + detail::group_of("new", false)) +
                      "; END");
        out.push_back(
            "CREATE TRIGGER light_group_rollup_regroup AFTER" + regroup +
            rollup::detail::mark_copies_sql(detail::group_of("new") + " OR " + detail::group_of("old", false)) + "; " +
            detail::fold_sql("", detail::group_of("new") + " OR " + detail::group_of("old", false)) + "; " +
            detail::drop_empty_sql() + "; END");
        return out;
    }();
    return sql;
}

inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id)
{
    if (last_id < first_id) return;
    rollup::mark_new_frames(db, first_id, last_id);
    db.execute(detail::fold_sql("", "id BETWEEN ?1 AND ?2", "min(id)"), first_id, last_id);
}

inline void rebuild(Session& db)
{
    rollup::mark_every_frame(db);
    db.execute("DELETE FROM light_group_rollup");
    db.execute(detail::fold_sql("", "1"));
}

inline void fold_frames(Session& db, const std::vector<int64_t>& ids, bool add)
{
    run_by_id_chunks(db, ids, [add](const std::string& where) { return detail::fold_sql(add ? "" : "-", where); });
}

}  // namespace keldary::db::light_group_rollup
