#pragma once
// Capture rollups: what the frames of one capture block, one project and one
// storage location add up to, one row per such group, so that the archive's
// figures read a few thousand rows instead of every frame.
//
// Triggers on frame keep the rollup in the transaction of every write: an
// insert, a removal, and an update of any column a figure depends on (block,
// project, location, size, checksum, type, exposure, purpose, processing
// origin, verdict). Project and capture-block attributes (statistics flag,
// mosaic, date, assignments) are not rolled up: readers join those small
// tables, so changing them needs no rollup write.
//
// One physical subframe is one capture. Of the frames sharing a checksum, the
// first catalogued (smallest id) is the capture and names its storage
// location; another frame of the group is a copy, and adds nothing to the
// capture figures, when it lies elsewhere: on another location, or in a file a
// verified backup run wrote (backup_file), whatever disk that is on; such a
// file is a copy from the moment it is catalogued, before or without its
// checksum, as long as the subframe it copied is in the catalogue. A second
// file on the same location that no backup wrote stays what it was: a
// duplicate the hygiene page deals with. Copies still add to `stored_frames`
// and `stored_lights`, the evidence of how many locations hold a project's
// lights. Other frames without a checksum are captures.
//
// Whether a frame is a copy is kept on the frame (`is_copy`, 1 or 0), so the
// readers that list frames test a column their indexes hold instead of
// looking up the first frame of every checksum. The rollups' triggers set it
// for the frames a write may have changed (the frame's checksum group) before
// they add those frames again; the mark is the same statement in each of them,
// so whichever trigger runs first sets it and the others find nothing to
// change. A backup file recorded after its frame was catalogued counts from the
// next change of that frame's group (rebuild() settles every frame at once).
//
// Columns (every figure a sum over the group's frames):
//   session_key, project_key  the frame's block and project id, 0 for none
//   location_id               the storage location
//   stored_frames             every frame row, copies included
//   stored_lights             raw science lights, copies included
//   frames, bytes             captures of every type and their file sizes
//   lights                    raw science lights (light, no processing origin,
//                             purpose empty or "science")
//   light_us, usable_us       their exposure, and that of the included ones,
//                             in whole microseconds (integer sums stay exact
//                             however often a frame is added and taken away)
//   usable_lights             raw science lights with status "included"
//   raw_lights                raw lights of any purpose
//   auxiliary_lights          raw lights of purpose "auxiliary"
//   unjudged_lights           raw science lights without an assessment detail
//   decided_lights            raw science lights decided by the model or by hand
//   excluded_lights           raw science lights ruled out
#include "db/engine.h"
#include "db/id_chunks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db::rollup {

inline constexpr const char* kTable = "capture_rollup";
// The per-frame contributions the triggers and the fill sum up.
inline constexpr const char* kPartsView = "frame_rollup_part";
// The two triggers a bulk writer may hold while it inserts new frames.
inline constexpr const char* kBeforeInsertTrigger = "capture_rollup_before_insert";
inline constexpr const char* kInsertTrigger = "capture_rollup_insert";
// The trigger a writer that changes many frames in place may hold (see fold_frames).
inline constexpr const char* kUpdateTrigger = "capture_rollup_update";

// The same rule as an SQL condition over the table `frame`, for the reads
// that list or sum frames themselves: true for a capture, false for a copy.
inline constexpr const char* kIsCapture = "frame.is_copy = 0";

// The files verified backup runs wrote, by volume identity and volume-relative
// path, with the checksum they were written with.
inline constexpr const char* kBackupFileTable = "backup_file";

// Whether any storage location holds a copy of a frame catalogued elsewhere:
// without one, every frame is a capture and readers can leave kIsCapture out
// (a look at the rollup's few thousand rows instead of a test per frame).
inline bool has_copies(Session& db);

// The summed columns in declaration order.
inline const std::vector<std::string>& sum_columns();
// The table, the view and the triggers, as revision 0019 leaves them.
inline const std::vector<std::string>& objects_sql();
// Marks the frames with ids in [first_id, last_id] as copies or captures (the
// rule above), for a writer holding the insert triggers of the rollups; each
// rollup's add_new_frames() does it first. Every frame at once: for a repair.
inline void mark_new_frames(Session& db, int64_t first_id, int64_t last_id);
inline void mark_every_frame(Session& db);
// Adds the frames with ids in [first_id, last_id] to the rollup. For a writer
// holding the insert triggers: the frames must be new ones, numbered above
// every frame that was there before them, which is what a plain insert does.
inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id);
// Empties the rollup and sums every frame again (the upgrade's fill, and a
// repair).
inline void rebuild(Session& db);
// For a writer holding kUpdateTrigger while it changes frames in place, their
// checksums and locations left as they are: takes away the contributions of
// the frames with these ids before the change, or adds them again after it
// (`add`). Taken away and added around the same change, they leave the rollup
// as the trigger would have, row by row.
inline void fold_frames(Session& db, const std::vector<int64_t>& ids, bool add);

// For a writer holding kUpdateTrigger while it changes only frames' verdicts
// (status, its source, the detail), as an assessment does: which row a frame
// is counted under, and whether it is a capture light, stay as they were, and
// only the five verdict sums move. take_out() reads the frames through the
// view once (its checksum look-ups are most of a fold's cost), keeps their
// keys and weights, and takes their verdict sums away; add_back(), after the
// change, adds them again from the frames' own verdict columns, read by id.
// The pair leaves the rollup as fold_frames before and after would.
class VerdictFold {
public:
    explicit VerdictFold(Session& db) : db_(db) {}
    void take_out(const std::vector<int64_t>& ids);
    void add_back();

private:
    void apply(const std::string& sign);
    Session& db_;
    bool held_ = false;
};

// ------------------------------------------------------------ definitions
// Kept in this header: the module is small, and a source file of its own
// would regroup the library's batched compilation.


namespace detail {

inline constexpr const char* kKeys = "session_key, project_key, location_id";

// Columns a figure depends on: an update touching none of them leaves the
// rollup alone (a file run's path, a header, a quality measurement).
inline const std::vector<std::string>& watched_columns()
{
    static const std::vector<std::string> columns = {
        "session_id",      "project_id",      "storage_location_id",    "file_size_bytes",
        "file_hash",       "frame_type",      "exposure_seconds",       "processing_origin",
        "capture_purpose", "analysis_status", "analysis_status_source", "analysis_detail"};
    return columns;
}

inline std::string joined(const std::vector<std::string>& names, const std::string& prefix = "")
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + prefix + name;
    return out;
}

// Adds (sign "") or takes away (sign "-") the contributions of the frames
// matching `where`, as they are at that moment.
inline std::string fold_sql(const std::string& sign, const std::string& where)
{
    std::string sums, updates;
    for (const auto& c : sum_columns()) {
        sums += ", " + sign + "sum(" + c + ")";
        updates += std::string(updates.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
    }
    return std::string("INSERT INTO capture_rollup (") + kKeys + ", " + joined(sum_columns()) + ") SELECT " + kKeys +
        sums + " FROM frame_rollup_part WHERE " + where + " GROUP BY " + kKeys + " ON CONFLICT (" + kKeys +
        ") DO UPDATE SET " + updates;
}

// 1 when the frame `row` stands for is a copy by the rule above, else 0:
// the first frame of its checksum lies on another location, or it is not that
// first frame and a verified backup run wrote it; without a checksum, a
// verified backup run wrote it and the subframe it copied is catalogued.
inline std::string copy_rule(const std::string& row)
{
    const std::string r = row + ".";
    const std::string written = "EXISTS (SELECT 1 FROM backup_file JOIN storage_location ON storage_location.volume_id"
                                " = backup_file.volume_id WHERE storage_location.id = " +
        r + "storage_location_id AND backup_file.relative_path = " + r + "relative_path AND ";
    return "(CASE WHEN " + r + "file_hash <> '' AND ((SELECT first.storage_location_id FROM frame AS first" +
        " WHERE first.file_hash = " + r + "file_hash ORDER BY first.id LIMIT 1) <> " + r +
        "storage_location_id OR ((SELECT min(first.id) FROM frame AS first WHERE first.file_hash = " + r +
        "file_hash) <> " + r + "id AND " + written + "backup_file.file_hash = " + r +
        "file_hash))) THEN 1 WHEN ifnull(" + r + "file_hash, '') = '' AND " + written +
        "EXISTS (SELECT 1 FROM frame AS first WHERE first.file_hash = backup_file.file_hash)) THEN 1 ELSE 0 END)";
}

// Sets `is_copy` on the frames matching `where` (a condition over the table
// frame) to what the rule says of them now, writing only those it changes.
inline std::string mark_copies_sql(const std::string& where)
{
    const std::string rule = copy_rule("frame");
    return "UPDATE frame SET is_copy = " + rule + " WHERE (" + where + ") AND is_copy IS NOT " + rule;
}

// The frame and every frame sharing its checksum: whether one of them is a
// copy depends on the others.
inline std::string group_of(const std::string& row, bool with_id = true)
{
    std::string where = with_id ? "id = " + row + ".id OR " : "";
    return where + "(" + row + ".file_hash <> '' AND file_hash = " + row + ".file_hash)";
}

// A group whose last frame left (a removal, a move to another block) goes.
inline std::string drop_empty_sql()
{
    return "DELETE FROM capture_rollup WHERE session_key = ifnull(old.session_id, 0)"
           " AND project_key = ifnull(old.project_id, 0) AND location_id = old.storage_location_id"
           " AND stored_frames = 0";
}

// One frame's contribution as a row to add (sign "") or take away ("-"),
// read from the trigger's `old` or `new` row; `capture` is 1 or 0.
inline std::string row_fold_sql(const std::string& sign, const std::string& row)
{
    const std::string r = row + ".";
    const std::string light = "(" + r + "frame_type = 'light' AND " + r + "processing_origin IS NULL AND (" + r +
        "capture_purpose IS NULL OR " + r + "capture_purpose = 'science'))";
    const std::string raw = "(" + r + "frame_type = 'light' AND " + r + "processing_origin IS NULL)";
    const std::string us = "CAST(round(ifnull(" + r + "exposure_seconds, 0) * 1000000) AS INTEGER)";
    auto flag = [](const std::string& condition) { return "(CASE WHEN " + condition + " THEN 1 ELSE 0 END)"; };
    const std::string l = "capture * " + flag(light);
    const std::vector<std::string> values = {
        "1",
        flag(light),
        "capture",
        "capture * ifnull(" + r + "file_size_bytes, 0)",
        l,
        l + " * " + us,
        l + " * " + flag(r + "analysis_status = 'included'"),
        l + " * " + flag(r + "analysis_status = 'included'") + " * " + us,
        "capture * " + flag(raw),
        "capture * " + flag(raw + " AND " + r + "capture_purpose = 'auxiliary'"),
        l + " * " + flag(r + "analysis_detail IS NULL"),
        l + " * " + flag(r + "analysis_status_source IN ('orbel_window', 'manual')"),
        l + " * " + flag(r + "analysis_status = 'excluded'"),
    };
    std::string selected, updates;
    for (size_t i = 0; i < values.size(); ++i) {
        selected += ", " + sign + values[i];
        const std::string& c = sum_columns()[i];
        updates += std::string(updates.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
    }
    // The frame's mark says whether it is a copy; an update that leaves its
    // checksum and location alone leaves the mark as it was.
    return std::string("INSERT INTO capture_rollup (") + kKeys + ", " + joined(sum_columns()) + ") SELECT ifnull(" + r +
        "session_id, 0), ifnull(" + r + "project_id, 0), " + r + "storage_location_id" + selected +
        " FROM (SELECT 1 - " + r + "is_copy AS capture) WHERE 1 ON CONFLICT (" + kKeys + ") DO UPDATE SET " + updates;
}

inline std::string changed_condition()
{
    std::string out;
    for (const auto& c : watched_columns()) out += (out.empty() ? "" : " OR ") + ("old." + c + " IS NOT new." + c);
    return out;
}

}  // namespace detail

inline const std::vector<std::string>& sum_columns()
{
    static const std::vector<std::string> columns = {
        "stored_frames",   "stored_lights",  "frames",         "bytes",      "lights",
        "light_us",        "usable_lights",  "usable_us",      "raw_lights", "auxiliary_lights",
        "unjudged_lights", "decided_lights", "excluded_lights"};
    return columns;
}

inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = [] {
        std::vector<std::string> out;
        std::string table = "CREATE TABLE capture_rollup (session_key INTEGER NOT NULL, project_key INTEGER NOT NULL,"
                            " location_id INTEGER NOT NULL";
        for (const auto& c : sum_columns()) table += ", " + c + " INTEGER NOT NULL";
        table += ", PRIMARY KEY (session_key, project_key, location_id)) WITHOUT ROWID";
        out.push_back(table);
        out.push_back(
            "CREATE VIEW frame_rollup_part AS SELECT id, file_hash, session_key, project_key, location_id,"
            " 1 AS stored_frames, light AS stored_lights, capture AS frames, capture * bytes AS bytes,"
            " capture * light AS lights, capture * light * exposure_us AS light_us,"
            " capture * light * included AS usable_lights, capture * light * included * exposure_us AS usable_us,"
            " capture * raw_light AS raw_lights, capture * auxiliary AS auxiliary_lights, capture * light * unjudged "
            "AS unjudged_lights,"
            " capture * light * decided AS decided_lights, capture * light * excluded AS excluded_lights"
            " FROM (SELECT frame.id AS id, frame.file_hash AS file_hash, ifnull(frame.session_id, 0) AS session_key,"
            " ifnull(frame.project_id, 0) AS project_key, frame.storage_location_id AS location_id,"
            " 1 - frame.is_copy AS capture,"
            " ifnull(frame.file_size_bytes, 0) AS bytes,"
            " CASE WHEN frame.frame_type = 'light' AND frame.processing_origin IS NULL"
            " AND (frame.capture_purpose IS NULL OR frame.capture_purpose = 'science') THEN 1 ELSE 0 END AS light,"
            " CASE WHEN frame.frame_type = 'light' AND frame.processing_origin IS NULL THEN 1 ELSE 0 END AS raw_light,"
            " CASE WHEN frame.frame_type = 'light' AND frame.processing_origin IS NULL"
            " AND frame.capture_purpose = 'auxiliary' THEN 1 ELSE 0 END AS auxiliary,"
            " CAST(round(ifnull(frame.exposure_seconds, 0) * 1000000) AS INTEGER) AS exposure_us,"
            " CASE WHEN frame.analysis_status = 'included' THEN 1 ELSE 0 END AS included,"
            " CASE WHEN frame.analysis_detail IS NULL THEN 1 ELSE 0 END AS unjudged,"
            " CASE WHEN frame.analysis_status_source IN ('orbel_window', 'manual') THEN 1 ELSE 0 END AS decided,"
            " CASE WHEN frame.analysis_status = 'excluded' THEN 1 ELSE 0 END AS excluded"
            " FROM frame)");
        // Before a change the group's contributions are taken away as they
        // stand, after it they are added as they have become.
        out.push_back(std::string("CREATE TRIGGER ") + kBeforeInsertTrigger +
                      " BEFORE INSERT ON frame WHEN new.file_hash <> '' BEGIN " +
                      detail::fold_sql("-", detail::group_of("new", false)) + "; END");
        out.push_back(std::string("CREATE TRIGGER ") + kInsertTrigger + " AFTER INSERT ON frame BEGIN " +
                      detail::mark_copies_sql(detail::group_of("new")) + "; " +
                      detail::fold_sql("", detail::group_of("new")) + "; END");
        out.push_back("CREATE TRIGGER capture_rollup_before_delete BEFORE DELETE ON frame BEGIN " +
                      detail::fold_sql("-", detail::group_of("old")) + "; END");
        out.push_back("CREATE TRIGGER capture_rollup_delete AFTER DELETE ON frame BEGIN " +
                      detail::mark_copies_sql(detail::group_of("old", false)) + "; " +
                      detail::fold_sql("", detail::group_of("old", false)) + "; " + detail::drop_empty_sql() + "; END");
        // An update that leaves the checksum and the location alone changes
        // the frame's own contribution only: whether it or another frame of its
        // checksum is a copy stays as it was. Its old values are taken away and
        // its new ones added, straight from the row.
        out.push_back("CREATE TRIGGER capture_rollup_update AFTER UPDATE OF " +
                      detail::joined(detail::watched_columns()) +
                      " ON frame WHEN old.file_hash IS new.file_hash AND old.storage_location_id IS"
                      " new.storage_location_id AND (" +
                      detail::changed_condition() + ") BEGIN " + detail::row_fold_sql("-", "old") + "; " +
                      detail::row_fold_sql("", "new") + "; " + detail::drop_empty_sql() + "; END");
        // A new checksum or another location may change which frame of a
        // checksum is the capture: the frame's old and new groups are summed again.
        const std::string regroup = " UPDATE OF file_hash, storage_location_id ON frame WHEN old.file_hash IS NOT"
                                    " new.file_hash OR old.storage_location_id IS NOT new.storage_location_id BEGIN ";
        out.push_back("CREATE TRIGGER capture_rollup_before_regroup BEFORE" + regroup +
                      detail::fold_sql("-", detail::group_of("old") + " OR " + detail::group_of("new", false)) +
                      "; END");
        out.push_back("CREATE TRIGGER capture_rollup_regroup AFTER" + regroup +
                      detail::mark_copies_sql(detail::group_of("new") + " OR " + detail::group_of("old", false)) +
                      "; " + detail::fold_sql("", detail::group_of("new") + " OR " + detail::group_of("old", false)) +
                      "; " + detail::drop_empty_sql() + "; END");
        return out;
    }();
    return sql;
}

inline bool has_copies(Session& db)
{
    return db.scalar_int("SELECT EXISTS (SELECT 1 FROM capture_rollup WHERE frames < stored_frames)").value_or(0) != 0;
}

inline void mark_new_frames(Session& db, int64_t first_id, int64_t last_id)
{
    if (last_id < first_id) return;
    // New frames come after every frame of their checksum: only their own marks
    // can change. A frame without a checksum is a copy only where a verified
    // backup wrote it.
    db.execute(detail::mark_copies_sql("id BETWEEN ?1 AND ?2"), first_id, last_id);
}

inline void mark_every_frame(Session& db) { db.exec(detail::mark_copies_sql("1")); }

inline void add_new_frames(Session& db, int64_t first_id, int64_t last_id)
{
    if (last_id < first_id) return;
    mark_new_frames(db, first_id, last_id);
    db.execute(detail::fold_sql("", "id BETWEEN ?1 AND ?2"), first_id, last_id);
}

inline void rebuild(Session& db)
{
    mark_every_frame(db);
    db.execute("DELETE FROM capture_rollup");
    db.execute(detail::fold_sql("", "1"));
}

inline void fold_frames(Session& db, const std::vector<int64_t>& ids, bool add)
{
    run_by_id_chunks(db, ids, [add](const std::string& where) { return detail::fold_sql(add ? "" : "-", where); });
}

inline void VerdictFold::take_out(const std::vector<int64_t>& ids)
{
    db_.exec("CREATE TEMP TABLE IF NOT EXISTS capture_verdict_fold (id INTEGER PRIMARY KEY, session_key INTEGER,"
             " project_key INTEGER, location_id INTEGER, lights INTEGER, light_us INTEGER)");
    db_.exec("DELETE FROM temp.capture_verdict_fold");
    // A frame that is no capture light counts nothing towards the verdict sums.
    run_by_id_chunks(db_, ids, [](const std::string& where) {
        return std::string("INSERT INTO temp.capture_verdict_fold SELECT id, ") + detail::kKeys +
            ", lights, light_us FROM frame_rollup_part WHERE " + where + " AND lights <> 0";
    });
    held_ = true;
    apply("-");
}

inline void VerdictFold::add_back()
{
    if (!held_) return;
    apply("");
    db_.exec("DELETE FROM temp.capture_verdict_fold");
    held_ = false;
}

inline void VerdictFold::apply(const std::string& sign)
{
    // The view's verdict terms (revision 0006), over the frame's own columns.
    static const std::vector<std::pair<std::string, std::string>> sums = {
        {"usable_lights", "t.lights * (f.analysis_status = 'included')"},
        {"usable_us", "t.light_us * (f.analysis_status = 'included')"},
        {"unjudged_lights", "t.lights * (f.analysis_detail IS NULL)"},
        {"decided_lights", "t.lights * (f.analysis_status_source IN ('orbel_window', 'manual'))"},
        {"excluded_lights", "t.lights * (f.analysis_status = 'excluded')"},
    };
    std::string columns = detail::kKeys, selected, updates;
    for (const auto& c : sum_columns()) {
        columns += ", " + c;
        const auto term = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == c; });
        selected += ", " + (term == sums.end() ? std::string("0") : sign + "ifnull(sum(" + term->second + "), 0)");
        if (term != sums.end())
            updates += std::string(updates.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
    }
    db_.exec("INSERT INTO capture_rollup (" + columns + ") SELECT t.session_key, t.project_key, t.location_id" +
             selected +
             " FROM temp.capture_verdict_fold AS t JOIN frame AS f ON f.id = t.id"
             " GROUP BY t.session_key, t.project_key, t.location_id ON CONFLICT (" +
             detail::kKeys + ") DO UPDATE SET " + updates);
}

}  // namespace keldary::db::rollup
