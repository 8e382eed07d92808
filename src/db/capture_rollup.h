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
// Columns: the keys session_key, project_key (the frame's block and project
// id, 0 for none) and location_id (its storage location), then one sum per
// row of columns() below, which says what each one counts.
//
// Each summed column is declared once, in columns(): its name, whether a copy
// adds to it, and the per-frame terms (terms()) whose product it sums. The
// table, the view frame_rollup_part, the triggers' folds of one row, the fill,
// the verdict fold and the bulk writer's sums from rows in hand
// (rollup_batch.h) are all made from it. A new figure is one row there (and a
// term, if it needs one, from the rules of db/selections.h) plus a catalogue
// revision that brings the stored table, view and triggers to the new text;
// a term that reads a frame column no figure read before also adds that column
// to watched_columns().
#include "db/engine.h"
#include "db/id_chunks.h"
#include "db/models.h"
#include "db/selections.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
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

// How a term is spelled: in the view, over `frame`, each rule unbracketed;
// in a trigger's fold of one row, each rule bracketed. The stored texts were
// written so, and a catalogue revision is what changes them.
enum class Spelling { View, Row };

// A number each frame contributes, the factors of the summed columns.
struct Term {
    const char* name;  // its name in the view
    // SQL over the frame row `row`.
    std::string (*sql)(const std::string& row, Spelling spelling);
    // The same for a frame in hand (rollup_batch.h), absent where only SQL can
    // say it: a batch whose columns need it is then read back. Called only for
    // frames in_hand_plain() accepts.
    int64_t (*in_hand)(const Frame& frame);
    // Read from the verdict (status, its source, the detail), which an
    // assessment changes in place (VerdictFold).
    bool verdict;
};

// A summed column: per frame, the product of its terms, times 0 for a copy
// where `captures_only`.
struct Column {
    const char* name;
    const char* meaning;
    bool captures_only;
    std::vector<const char*> terms;
};

// The terms in the order the view computes them.
inline const std::vector<Term>& terms();
// The summed columns in declaration order.
inline const std::vector<Column>& columns();
// Their names.
inline const std::vector<std::string>& sum_columns();
// Whether a frame in hand has numbers the in-hand terms reproduce exactly as
// SQL computes them (finite, within what a double holds exactly).
inline bool in_hand_plain(const Frame& frame);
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
// only the columns with a verdict term move. take_out() reads the frames once,
// keeps their keys and, for each such column, the product of its other terms
// (the frame's weight), and takes their sums away; add_back(), after the
// change, adds them again, the weights times the verdict terms read from the
// frames by id. The pair leaves the rollup as fold_frames before and after
// would.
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

// Beyond this a double's product with a million may not round as SQLite rounds it.
inline constexpr double kExact = 4503599627370496.0;  // 2^52

// A number the catalogue stores and compares as this double.
inline bool plain(const std::optional<double>& v)
{
    return !v || (std::isfinite(*v) && !(*v == 0 && std::signbit(*v)) && std::fabs(*v) < kExact);
}

// CAST(round(ifnull(exposure_seconds, 0) * 1000000) AS INTEGER), for a plain exposure.
inline std::optional<int64_t> exposure_us(const std::optional<double>& seconds)
{
    const double r = seconds.value_or(0.0) * 1000000.0;
    if (!std::isfinite(r) || std::fabs(r) >= kExact) return std::nullopt;
    return int64_t(r + (r < 0 ? -0.5 : 0.5));
}

inline std::string flag(const std::string& condition, Spelling spelling)
{
    const std::string text = "CASE WHEN " + condition + " THEN 1 ELSE 0 END";
    return spelling == Spelling::View ? text : "(" + text + ")";
}

// A rule of db/selections.h within a term's condition.
inline std::string rule(const std::string& terms, Spelling spelling)
{
    return spelling == Spelling::View ? terms : "(" + terms + ")";
}

}  // namespace detail

inline const std::vector<Term>& terms()
{
    using detail::flag;
    using detail::rule;
    using S = Spelling;
    using F = const Frame&;
    static const std::vector<Term> list = {
        {"bytes", [](const std::string& r, S) { return "ifnull(" + r + ".file_size_bytes, 0)"; },
         [](F f) { return f.file_size_bytes.value_or(0); }, false},
        {"light", [](const std::string& r, S s) { return flag(rule(selections::raw_science_light_terms(r), s), s); },
         [](F f) -> int64_t { return selections::is_project_light(f); }, false},
        {"raw_light", [](const std::string& r, S s) { return flag(rule(selections::raw_light_terms(r), s), s); },
         [](F f) -> int64_t { return selections::is_raw_light(f); }, false},
        {"auxiliary",
         [](const std::string& r, S s) {
             return flag(rule(selections::raw_light_terms(r), s) + " AND " + selections::auxiliary_purpose(r), s);
         },
         [](F f) -> int64_t { return selections::is_auxiliary_light(f); }, false},
        {"exposure_us",
         [](const std::string& r, S) {
             return "CAST(round(ifnull(" + r + ".exposure_seconds, 0) * 1000000) AS INTEGER)";
         },
         [](F f) { return *detail::exposure_us(f.exposure_seconds); }, false},
        {"included", [](const std::string& r, S s) { return flag(selections::included_terms(r), s); },
         [](F f) -> int64_t { return selections::is_included(f.analysis_status); }, true},
        {"unjudged", [](const std::string& r, S s) { return flag(r + ".analysis_detail IS NULL", s); },
         [](F f) -> int64_t { return !f.analysis_detail; }, true},
        {"decided",
         [](const std::string& r, S s) { return flag(r + ".analysis_status_source IN ('orbel_window', 'manual')", s); },
         [](F f) -> int64_t {
             return f.analysis_status_source == "orbel_window" || f.analysis_status_source == "manual";
         },
         true},
        {"excluded", [](const std::string& r, S s) { return flag(r + ".analysis_status = 'excluded'", s); },
         [](F f) -> int64_t { return f.analysis_status == "excluded"; }, true},
    };
    return list;
}

inline const std::vector<Column>& columns()
{
    static const std::vector<Column> list = {
        {"stored_frames", "every frame row, copies included", false, {}},
        {"stored_lights", "raw science lights, copies included", false, {"light"}},
        {"frames", "captures of every type", true, {}},
        {"bytes", "their file sizes", true, {"bytes"}},
        {"lights", "raw science lights (light, no processing origin, purpose empty or \"science\")", true, {"light"}},
        // Exposure in whole microseconds: integer sums stay exact however
        // often a frame is added and taken away.
        {"light_us", "their exposure", true, {"light", "exposure_us"}},
        {"usable_lights", "raw science lights with status \"included\"", true, {"light", "included"}},
        {"usable_us", "their exposure", true, {"light", "included", "exposure_us"}},
        {"raw_lights", "raw lights of any purpose", true, {"raw_light"}},
        {"auxiliary_lights", "raw lights of purpose \"auxiliary\"", true, {"auxiliary"}},
        {"unjudged_lights", "raw science lights without an assessment detail", true, {"light", "unjudged"}},
        {"decided_lights", "raw science lights decided by the model or by hand", true, {"light", "decided"}},
        {"excluded_lights", "raw science lights ruled out", true, {"light", "excluded"}},
    };
    return list;
}

inline const std::vector<std::string>& sum_columns()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& c : columns()) out.push_back(c.name);
        return out;
    }();
    return names;
}

inline bool in_hand_plain(const Frame& f)
{
    return detail::plain(f.exposure_seconds) && detail::exposure_us(f.exposure_seconds) &&
        (!f.file_size_bytes ||
         (*f.file_size_bytes <= int64_t(detail::kExact) && *f.file_size_bytes >= -int64_t(detail::kExact)));
}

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

// A column's per-frame value: the product of "capture" (where a copy adds
// nothing) and its terms, each spelled by `term` ("1" for none).
template <class Spell>
std::string product(const Column& column, const std::string& capture, Spell term)
{
    std::string out = column.captures_only ? capture : "";
    for (const char* name : column.terms) out += (out.empty() ? "" : " * ") + term(name);
    return out.empty() ? "1" : out;
}

inline const Term& term_named(const std::string& name)
{
    for (const auto& t : terms())
        if (name == t.name) return t;
    throw std::logic_error("capture rollup: no term " + name);
}

// Whether a verdict changes the column: one of its terms reads the verdict.
inline bool moved_by_verdicts(const Column& column)
{
    for (const char* name : column.terms)
        if (term_named(name).verdict) return true;
    return false;
}

// The product of the column's verdict terms (`verdict`) or of the others and
// `capture` (where a copy adds nothing), over `row`, each term as a trigger
// spells it; "1" for none.
inline std::string factors(const Column& column, const std::string& capture, const std::string& row, bool verdict)
{
    std::string out = column.captures_only && !verdict ? capture : "";
    for (const char* name : column.terms) {
        const Term& t = term_named(name);
        if (t.verdict == verdict) out += (out.empty() ? "" : " * ") + t.sql(row, Spelling::Row);
    }
    return out.empty() ? "1" : out;
}

// The view: the frame's keys and terms, then each column's product of them.
inline std::string view_sql()
{
    std::string sums, parts;
    for (const auto& c : columns())
        sums += ", " + product(c, "capture", [](const char* name) { return std::string(name); }) + " AS " + c.name;
    for (const auto& t : terms()) parts += ", " + t.sql("frame", Spelling::View) + " AS " + t.name;
    return std::string("CREATE VIEW frame_rollup_part AS SELECT id, file_hash, ") + kKeys + sums +
        " FROM (SELECT frame.id AS id, frame.file_hash AS file_hash, ifnull(frame.session_id, 0) AS session_key,"
        " ifnull(frame.project_id, 0) AS project_key, frame.storage_location_id AS location_id,"
        " 1 - frame.is_copy AS capture" +
        parts + " FROM frame)";
}

// One frame's contribution as a row to add (sign "") or take away ("-"),
// read from the trigger's `old` or `new` row.
inline std::string row_fold_sql(const std::string& sign, const std::string& row)
{
    const std::string r = row + ".";
    std::string selected, updates;
    for (const auto& c : columns()) {
        selected += ", " + sign +
            product(c, "capture", [&](const char* name) { return term_named(name).sql(row, Spelling::Row); });
        updates += std::string(updates.empty() ? "" : ", ") + c.name + " = " + c.name + " + excluded." + c.name;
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

inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = [] {
        std::vector<std::string> out;
        std::string table = "CREATE TABLE capture_rollup (session_key INTEGER NOT NULL, project_key INTEGER NOT NULL,"
                            " location_id INTEGER NOT NULL";
        for (const auto& c : sum_columns()) table += ", " + c + " INTEGER NOT NULL";
        table += ", PRIMARY KEY (session_key, project_key, location_id)) WITHOUT ROWID";
        out.push_back(table);
        out.push_back(detail::view_sql());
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
    std::string table = "CREATE TEMP TABLE IF NOT EXISTS capture_verdict_fold (id INTEGER PRIMARY KEY,"
                        " session_key INTEGER, project_key INTEGER, location_id INTEGER";
    std::string weights, any;
    for (const auto& c : columns()) {
        if (!detail::moved_by_verdicts(c)) continue;
        table += std::string(", ") + c.name + " INTEGER";
        weights += ", " + detail::factors(c, "(1 - frame.is_copy)", "frame", false) + " AS " + c.name;
        any += std::string(any.empty() ? "" : " OR ") + c.name + " <> 0";
    }
    db_.exec(table + ")");
    db_.exec("DELETE FROM temp.capture_verdict_fold");
    // A frame whose weights are all 0 (a copy, no science light) moves no sum.
    run_by_id_chunks(db_, ids, [&](const std::string& where) {
        return "INSERT INTO temp.capture_verdict_fold SELECT * FROM (SELECT frame.id AS id, ifnull(frame.session_id,"
               " 0) AS session_key, ifnull(frame.project_id, 0) AS project_key, frame.storage_location_id AS"
               " location_id" +
            weights + " FROM frame WHERE " + where + ") WHERE " + any;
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
    // Each moved column: the weight kept, times its verdict terms as the
    // frame's own columns stand now.
    std::string columns_sql = detail::kKeys, selected, updates;
    for (const auto& c : columns()) {
        columns_sql += std::string(", ") + c.name;
        if (!detail::moved_by_verdicts(c)) {
            selected += ", 0";
            continue;
        }
        selected += ", " + sign + "ifnull(sum(t." + c.name + " * " + detail::factors(c, "", "f", true) + "), 0)";
        updates += std::string(updates.empty() ? "" : ", ") + c.name + " = " + c.name + " + excluded." + c.name;
    }
    db_.exec("INSERT INTO capture_rollup (" + columns_sql + ") SELECT t.session_key, t.project_key, t.location_id" +
             selected +
             " FROM temp.capture_verdict_fold AS t JOIN frame AS f ON f.id = t.id"
             " GROUP BY t.session_key, t.project_key, t.location_id ON CONFLICT (" +
             detail::kKeys + ") DO UPDATE SET " + updates);
}

}  // namespace keldary::db::rollup
