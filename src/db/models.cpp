/*
 * Maps record structs to table rows and back. Each type's ordered field list is paired by position
 * with the columns of its schema table, and a per-type object, built on first use, checks that
 * pairing and turns it into SQL text. Writes bind fields by position into prepared statements, and
 * reads take the same columns back in the same order, so field order is the contract that
 * everything here rests on. Deletes of some types first clear or detach dependent rows under a
 * savepoint. Settings and frame headers have no such mapping in the code that handles them and use
 * fixed SQL, sharing only the value conversions.
 */
#include "db/models.h"

#include "base/errors.h"
#include "base/timeutil.h"
#include "db/schema.h"
#include "db/verdict_context.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace keldary::db {

namespace {

// ---- values to and from statements ----

void bind_value(Statement& st, int i, int64_t v) { st.bind(i, v); }
void bind_value(Statement& st, int i, double v) { st.bind(i, v); }
void bind_value(Statement& st, int i, bool v) { st.bind(i, v); }
void bind_value(Statement& st, int i, const std::string& v) { st.bind(i, v); }
void bind_value(Statement& st, int i, const Json& v)
{
    // Absence is SQL NULL, never the JSON text null.
    if (v.is_null())
        st.bind(i, nullptr);
    else
        st.bind(i, json_dumps(v));
}
template <class V>
void bind_value(Statement& st, int i, const std::optional<V>& v)
{
    if (v)
        bind_value(st, i, *v);
    else
        st.bind(i, nullptr);
}

// Binds texts of rows as views of the rows' own buffers, without SQLite's
// copy of them: a multi-kilobyte header copied for every row cost a bulk
// insert more than writing it. Only for rows that stay put and unchanged
// while the statement runs: the bindings are cleared when the scope ends,
// after the run or on a failure, so no later step of the (cached) statement
// can read a row that is gone.
class ViewBinding {
public:
    explicit ViewBinding(Statement& st) : st_(st) {}
    ~ViewBinding() { st_.reset(); }
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;

    Statement& statement() { return st_; }
    // SQLITE_STATIC makes SQLite keep the pointer, so the bytes must outlive the run. The length
    // is passed explicitly, so the view needs no terminating zero. An empty std::string still has
    // a non-null data pointer and is bound as empty text, not as NULL.
    void text(int i, std::string_view v)
    {
        const int rc = sqlite3_bind_text(st_.handle(), i, v.data(), int(v.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK)
            throw_sqlite(sqlite3_db_handle(st_.handle()), rc, "binding parameter " + std::to_string(i));
    }

private:
    Statement& st_;
};

// The stored text of a JSON value that already is one (a header read for
// storing), else absent.
std::optional<std::string_view> preserialised_bytes(const Json& v)
{
    // The marker is read from a sample made by the same function that marks real headers, so both
    // sides agree without repeating the number here. Binary values with another subtype, or none,
    // are treated as ordinary JSON.
    static const auto marked = json_preserialised(std::string()).get_binary().subtype();
    if (!v.is_binary()) return std::nullopt;
    const auto& bytes = v.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != marked) return std::nullopt;
    // The view points into v's own buffer and holds only while v exists unchanged.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Fallback for numbers and booleans, which have no buffer worth sharing. The overloads below win
// for text, JSON and optionals.
template <class V>
void bind_value_view(ViewBinding& b, int i, const V& v)
{
    bind_value(b.statement(), i, v);
}
void bind_value_view(ViewBinding& b, int i, const std::string& v) { b.text(i, v); }
void bind_value_view(ViewBinding& b, int i, const Json& v)
{
    // Only text already held by the row can be bound as a view. The output of json_dumps is a
    // temporary that would be gone before the statement runs, so that case takes the ordinary
    // bind.
    if (auto text = preserialised_bytes(v))
        b.text(i, *text);
    else
        bind_value(b.statement(), i, v);
}
template <class V>
void bind_value_view(ViewBinding& b, int i, const std::optional<V>& v)
{
    if (v)
        bind_value_view(b, i, *v);
    else
        b.statement().bind(i, nullptr);
}

// These plain overloads make no NULL test. A column in which NULL must stay distinguishable needs
// an optional or a Json field.
void read_value(const Statement& st, int c, int64_t& v) { v = st.get_int(c); }
void read_value(const Statement& st, int c, double& v) { v = st.get_double(c); }
void read_value(const Statement& st, int c, bool& v) { v = st.get_int(c) != 0; }
void read_value(const Statement& st, int c, std::string& v) { v = st.get_text(c); }
void read_value(const Statement& st, int c, Json& v)
{
    // Mirrors bind_value: absence is written as SQL NULL and comes back as a null Json, without
    // parsing.
    if (st.is_null(c))
        v = Json();
    else
        v = json_loads(st.get_text(c));
}
template <class V>
void read_value(const Statement& st, int c, std::optional<V>& v)
{
    if (st.is_null(c)) {
        v.reset();
        return;
    }
    V inner{};
    read_value(st, c, inner);
    v = std::move(inner);
}

// ---- one accessor per column ----

template <class T>
struct FieldOps {
    // Must equal the column's name at the same position; Meta compares the two.
    const char* name;
    void (*bind)(Statement&, int, const T&);
    void (*bind_view)(ViewBinding&, int, const T&);
    void (*read)(const Statement&, int, T&);
    std::string* (*text)(T&);  // the field when it is a required text, for timestamp defaults
};

// The member pointer is a template argument, so the lambdas capture nothing and convert to plain
// function pointers.
template <class T, class M, M T::*P>
FieldOps<T> field(const char* name)
{
    return FieldOps<T>{
        name,
        [](Statement& st, int i, const T& r) { bind_value(st, i, r.*P); },
        [](ViewBinding& b, int i, const T& r) { bind_value_view(b, i, r.*P); },
        [](const Statement& st, int c, T& r) { read_value(st, c, r.*P); },
        [](T& r) -> std::string* {
            // The branch must be resolved at compile time, since the address of another member
            // type would not convert to std::string*. An optional text also yields nullptr and so
            // gets no timestamp default.
            if constexpr (std::is_same_v<M, std::string>)
                return &(r.*P);
            else
                return nullptr;
        },
    };
}

// The member's name becomes the expected column name, so renaming a struct member without its
// column makes the check in Meta throw. T is the alias declared inside each Mapping.
#define KF(f) field<T, decltype(T::f), &T::f>(#f)

// Left undefined, so using a type without a mapping fails to compile.
template <class T>
struct Mapping;

#define KELDARY_MAPPING(Type, table, ...)                                                                              \
    template <>                                                                                                        \
    struct Mapping<Type> {                                                                                             \
        using T = Type;                                                                                                \
        static constexpr const char* name = table;                                                                     \
        static std::vector<FieldOps<T>> fields() { return {__VA_ARGS__}; }                                             \
    };

// Each list follows the declared column order, primary key first. A new column goes into the
// struct, this list and the schema declaration at the same position; a mismatch throws
// std::logic_error when the type is first used, not at compile time.
KELDARY_MAPPING(StorageLocation, "storage_location", KF(id), KF(label), KF(volume_id), KF(last_known_mount),
                KF(total_bytes), KF(free_bytes), KF(last_seen_at))
KELDARY_MAPPING(Project, "project", KF(id), KF(name), KF(catalog_id), KF(common_name), KF(object_type), KF(ra), KF(dec),
                KF(status), KF(rating), KF(notes), KF(framing_focal_length_mm), KF(framing_rotation_deg), KF(mosaic_id),
                KF(hidden), KF(in_statistics), KF(created_at))
KELDARY_MAPPING(ObservingSession, "session", KF(id), KF(project_id), KF(session_date), KF(instrument), KF(telescope),
                KF(focal_length_mm), KF(filter_name), KF(site_lat), KF(site_lon), KF(site_elev_m), KF(site_id),
                KF(setup_id), KF(analysis_config), KF(notes))
KELDARY_MAPPING(Frame, "frame", KF(id), KF(session_id), KF(project_id), KF(storage_location_id), KF(scan_root_id),
                KF(relative_path), KF(file_name), KF(file_size_bytes), KF(file_hash), KF(file_mtime), KF(captured_at),
                KF(frame_type), KF(exposure_seconds), KF(filter), KF(gain), KF(offset), KF(ccd_temp_c), KF(set_temp_c),
                KF(binning_x), KF(binning_y), KF(instrument), KF(telescope), KF(focal_length_mm), KF(pixel_size_um),
                KF(image_width), KF(image_height), KF(object), KF(frame_ra), KF(frame_dec), KF(frame_ra_deg),
                KF(frame_dec_deg), KF(airmass), KF(object_alt), KF(read_mode), KF(bayer_pattern), KF(software),
                KF(site_lat), KF(site_lon), KF(site_elev_m), KF(processing_origin), KF(processing_evidence),
                KF(capture_purpose), KF(capture_purpose_source), KF(analysis_status), KF(analysis_status_source),
                KF(analysis_status_reason), KF(analysis_detail), KF(quarantined_at), KF(quality),
                KF(quality_measured_at), KF(sky_measured), KF(sky_measured_at), KF(scanned_at), KF(created_at))
KELDARY_MAPPING(ScanRoot, "scan_root", KF(id), KF(storage_location_id), KF(relative_path), KF(first_scanned_at),
                KF(last_scanned_at), KF(scan_count), KF(files_seen), KF(frames_added), KF(frames_updated),
                KF(frames_unchanged), KF(unreadable_files), KF(artifact_files))
KELDARY_MAPPING(ScanError, "scan_error", KF(id), KF(storage_location_id), KF(scan_root_id), KF(relative_path),
                KF(size_bytes), KF(error), KF(first_seen_at), KF(last_seen_at))
KELDARY_MAPPING(IgnoredPath, "ignored_path", KF(id), KF(storage_location_id), KF(relative_path), KF(created_at))
KELDARY_MAPPING(CapturePurposeRule, "capture_purpose_rule", KF(id), KF(storage_location_id), KF(relative_path),
                KF(purpose), KF(created_at))
KELDARY_MAPPING(ObjectAlias, "object_alias", KF(id), KF(raw_object), KF(project_id))
KELDARY_MAPPING(PipelineArtifact, "pipeline_artifact", KF(id), KF(storage_location_id), KF(scan_root_id),
                KF(project_id), KF(relative_path), KF(file_name), KF(file_size_bytes), KF(file_mtime), KF(kind),
                KF(pipeline_stage), KF(config_signature), KF(source_frame_type), KF(master_frame_count), KF(object),
                KF(described_at), KF(evidence), KF(scanned_at), KF(created_at))
KELDARY_MAPPING(EquipmentAlias, "equipment_alias", KF(id), KF(kind), KF(raw_name), KF(canonical_name), KF(notes))
KELDARY_MAPPING(EquipmentSetup, "equipment_setup", KF(id), KF(name), KF(camera_name), KF(telescope_name), KF(color),
                KF(notes), KF(sensor_width_px), KF(sensor_height_px), KF(pixel_size_um), KF(focal_reducer))
KELDARY_MAPPING(FilterDefinition, "filter_definition", KF(id), KF(raw_name), KF(display_name), KF(kind), KF(lines),
                KF(effective_width_nm), KF(brand), KF(notes))
KELDARY_MAPPING(ObservingSite, "observing_site", KF(id), KF(name), KF(latitude), KF(longitude), KF(elevation_m),
                KF(sqm), KF(bortle), KF(threshold_broadband), KF(threshold_narrowband), KF(timezone), KF(color),
                KF(notes))
KELDARY_MAPPING(AppSetting, "app_setting", KF(key), KF(value))
KELDARY_MAPPING(AnalysisProfile, "analysis_profile", KF(id), KF(name), KF(normalized_name), KF(config), KF(created_at),
                KF(updated_at))
KELDARY_MAPPING(CalibrationExclusion, "calibration_exclusion", KF(id), KF(frame_type), KF(instrument), KF(gain),
                KF(offset), KF(set_temp_c), KF(binning), KF(read_mode), KF(exposure_seconds), KF(reason), KF(notes),
                KF(confirmed_at))
KELDARY_MAPPING(ProjectMerge, "project_merge", KF(id), KF(target_id), KF(source_name), KF(whole_project),
                KF(source_removed), KF(record), KF(merged_at))
KELDARY_MAPPING(CaptureGoal, "capture_goal", KF(id), KF(project_id), KF(kind), KF(label), KF(normalized_label),
                KF(target_seconds), KF(target_frames), KF(created_at), KF(updated_at))
KELDARY_MAPPING(StackingPlan, "stacking_plan", KF(id), KF(project_id), KF(name), KF(normalized_name), KF(selection),
                KF(created_at), KF(updated_at))

#undef KF
#undef KELDARY_MAPPING

template <class T>
constexpr bool kHasId = requires(T t)
{
    // Only tests that the member exists. AppSetting, keyed by text, is the one mapped type without
    // it.
    t.id;
};

// Statements and accessors of one record type, built once from the schema
// declaration and checked against it.
template <class T>
struct Meta {
    // Points into the schema declaration instead of copying it, so that declaration must stay in
    // place as long as this object.
    const schema::Table* table = nullptr;
    std::vector<FieldOps<T>> fields;
    // Positions in fields of the columns declared with a current-time default.
    std::vector<size_t> now_fields;
    std::string insert_all;    // every column
    std::string insert_no_id;  // every column but the row id
    std::string update_sql;    // SET every other column WHERE primary key
    std::string delete_sql;
    // For frame, some entries are expressions instead of column names, so this list serves SELECT
    // only; the inserts use separate bare names.
    std::string columns;  // qualified column list
    std::string select_prefix;
    std::string get_clause;

    Meta()
    {
        table = &schema::table(Mapping<T>::name);
        fields = Mapping<T>::fields();
        // A column a later revision appended is the catalogue's own, kept from
        // the other columns by its triggers: record types hold no field for
        // it, so their writes leave it to the triggers.
        size_t declared = table->columns.size();
        while (declared > fields.size() && table->columns[declared - 1].appended) --declared;
        // Take 12 declared columns, the last two appended, and 10 fields: the loop steps from 12
        // to 10 and the counts match. With 9 fields it still stops at 10, because the tenth column
        // is not appended, and this throws.
        if (fields.size() != declared)
            throw std::logic_error("record type for " + table->name + " does not match its declared columns");
        const std::string tq = schema::quote_identifier(table->name);
        std::string cols, marks, cols_no_id, marks_no_id, sets;
        std::string pk;
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto& c = table->columns[i];
            if (c.name != fields[i].name)
                throw std::logic_error("record field " + std::string(fields[i].name) + " does not match column " +
                                       table->name + "." + c.name);
            if (c.default_now) now_fields.push_back(i);
            const std::string q = schema::quote_identifier(c.name);
            if (i) {
                cols += ", ";
                marks += ", ";
                columns += ", ";
            }
            cols += q;
            marks += "?";
            // A frame's scan stamp is read where every reader finds it: a
            // rescan's stamp of an unchanged frame lies apart from the row.
            if (table->name == "frame" && c.name == "scanned_at") columns += schema::frame_scanned_at_sql(tq);
            // A model verdict's detail is read whole, its shared head included.
            else if (table->name == "frame" && c.name == "analysis_detail")
                columns += verdict_context::detail_sql(tq);
            else
                columns += tq + "." + q;
            // Other functions reach the key as fields[0], and insert skips it by starting at field
            // 1, so a key anywhere else is refused.
            if (c.primary_key) {
                pk = q;
                if (i != 0) throw std::logic_error("primary key of " + table->name + " must come first");
            } else {
                // The index cannot decide the comma here: the key at position 0 is left out of
                // these lists, so the first entry arrives at position 1.
                if (!cols_no_id.empty()) {
                    cols_no_id += ", ";
                    marks_no_id += ", ";
                    sets += ", ";
                }
                cols_no_id += q;
                marks_no_id += "?";
                sets += q + " = ?";
            }
        }
        insert_all = "INSERT INTO " + tq + " (" + cols + ") VALUES (" + marks + ")";
        insert_no_id = "INSERT INTO " + tq + " (" + cols_no_id + ") VALUES (" + marks_no_id + ")";
        // A record holds its frame's whole detail: the row lets go of a shared head.
        if (table->name == "frame") sets += std::string(", ") + verdict_context::kColumn + " = NULL";
        // For ObjectAlias, identifier quoting aside, this gives UPDATE object_alias SET raw_object
        // = ?, project_id = ? WHERE id = ?, with the key as the last parameter.
        update_sql = "UPDATE " + tq + " SET " + sets + " WHERE " + pk + " = ?";
        delete_sql = "DELETE FROM " + tq + " WHERE " + pk + " = ?";
        // The trailing space lets a caller's clause be appended directly.
        select_prefix = "SELECT " + columns + " FROM " + tq + " ";
        get_clause = "WHERE " + tq + "." + pk + " = ?";
    }
};

template <class T>
const Meta<T>& meta()
{
    // Built once per type on first use, with initialisation guarded by the language against
    // concurrent callers. If the constructor throws, nothing is kept and the next call tries
    // again.
    static const Meta<T> m;
    return m;
}

template <class T>
void bind_primary_key(Statement& st, int idx, const T& row)
{
    meta<T>().fields[0].bind(st, idx, row);
}

// The record timestamps the row leaves empty, set to now (read once into
// `now` when empty, so rows written together share it).
template <class T>
void fill_record_timestamps(const Meta<T>& m, T& row, std::string& now)
{
    // A timestamp the caller already set is kept. The accessor returns a pointer into the row, so
    // the caller's record shows the filled value after the write.
    for (size_t i : m.now_fields) {
        std::string* text = m.fields[i].text(row);
        if (text && text->empty()) {
            if (now.empty()) now = now_iso();
            *text = now;
        }
    }
}

template <class T>
void fill_record_timestamps(const Meta<T>& m, T& row)
{
    std::string now;
    fill_record_timestamps(m, row, now);
}

// Runs the statements of one compound delete so that all or none take effect,
// also when the caller catches the error and carries on in the unit of work.
template <class F>
void atomically(Session& s, F&& body)
{
    // The savepoint nests inside an open transaction, so undoing the delete leaves earlier work of
    // the unit intact.
    s.exec("SAVEPOINT record_delete");
    try {
        body();
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after
        // it. If SQLite has already rolled back the whole transaction, both can fail; that error
        // is dropped so that the original one reaches the caller.
        try {
            s.exec("ROLLBACK TO record_delete");
            s.exec("RELEASE record_delete");
        } catch (...) {}
        throw;
    }
    s.exec("RELEASE record_delete");
}

}  // namespace

template <class T>
const char* table_name()
{
    return Mapping<T>::name;
}

template <class T>
void insert(Session& s, T& row)
{
    const auto& m = meta<T>();
    fill_record_timestamps(m, row);
    const size_t n = m.fields.size();
    if constexpr (kHasId<T>) {
        // An id of 0 means not yet stored, and SQLite then assigns one. Any other id is written as
        // given.
        const bool with_id = row.id != 0;
        Statement& st = s.prepare(with_id ? m.insert_all : m.insert_no_id);
        {
            ViewBinding views(st);
            int b = 1;
            // Field and parameter numbers are counted apart. For an ObjectAlias without an id,
            // raw_object is field 1 and parameter 1; with an id, the id takes parameter 1 and
            // raw_object moves to 2.
            for (size_t i = with_id ? 0 : 1; i < n; ++i) m.fields[i].bind_view(views, b++, row);
            st.run();
        }
        // Set only after the run succeeded, so a failed insert leaves the id at 0. It must be read
        // before any other insert on the connection replaces it.
        if (!with_id) row.id = s.last_insert_id();
    } else {
        Statement& st = s.prepare(m.insert_all);
        for (size_t i = 0; i < n; ++i) m.fields[i].bind(st, int(i) + 1, row);
        st.run();
    }
}

template <class T>
void insert_rows(Session& s, std::vector<T>& rows)
{
    static_assert(kHasId<T>, "rows are numbered from the table's highest id");
    if (rows.empty()) return;
    // The ids are handed out as one consecutive run above the table's highest, and an id chosen by
    // the caller could collide with that run.
    if (std::any_of(rows.begin(), rows.end(), [](const T& row) { return row.id != 0; }))
        throw std::logic_error("insert_rows takes rows without an id");
    const auto& m = meta<T>();
    const size_t n = m.fields.size();
    // One statement carries many rows: each execution of an insert opens a
    // cursor on every index of the table and sets up what its partial indexes'
    // conditions need, which for a table with many indexes costs more than
    // writing the row.
    const size_t per_statement = std::max<size_t>(1, std::min<size_t>(64, 32000 / n));
    const std::string tq = schema::quote_identifier(m.table->name);
    // An empty table gives no maximum, so numbering starts at 1. The ids are computed here and not
    // by SQLite, so no other insert into this table may come between this read and the last write
    // below.
    int64_t next = s.scalar_int("SELECT max(rowid) FROM " + tq).value_or(0);
    // The ids SQLite would give them one by one; beyond the last id it picks at random.
    if (next > std::numeric_limits<int64_t>::max() - int64_t(rows.size())) {
        for (auto& row : rows) insert(s, row);
        return;
    }
    // The rows go in within one statement's time: they are created together.
    std::string now;
    for (auto& row : rows) {
        // Ids and timestamps are set before anything is written. They remain set if a later
        // statement fails, and this function refuses rows that already carry an id.
        row.id = ++next;
        fill_record_timestamps(m, row, now);
    }
    // Integer division rounds down to full batches: 150 rows at 64 each give 128 here, and the
    // last 22 go in singly below.
    const size_t whole = rows.size() / per_statement * per_statement;
    if (whole > 0) {
        // Can be static because the batch size depends only on the field count, which is fixed per
        // type.
        static const std::string sql = [&] {
            std::string text = m.insert_all;
            // The last " (" in the text opens the VALUES group, as the marks themselves contain no
            // parenthesis. Each further row appends a comma and a copy of that group.
            const std::string marks = text.substr(text.rfind(" ("));
            for (size_t k = 1; k < per_statement; ++k) text += "," + marks;
            return text;
        }();
        Statement& st = s.prepare(sql);
        for (size_t start = 0; start < whole; start += per_statement) {
            // One scope per batch, so the views of one batch are released before the next is
            // bound. The parameter number runs on across rows: with 54 fields, the second row
            // starts at parameter 55.
            ViewBinding views(st);
            int b = 1;
            for (size_t r = start; r < start + per_statement; ++r)
                for (size_t i = 0; i < n; ++i) m.fields[i].bind_view(views, b++, rows[r]);
            st.run();
        }
    }
    // These rows already have their ids and timestamps, so insert writes them with the full column
    // list and changes neither.
    for (size_t r = whole; r < rows.size(); ++r) insert(s, rows[r]);
}

template <class T>
void update(Session& s, const T& row)
{
    const auto& m = meta<T>();
    Statement& st = s.prepare(m.update_sql);
    const size_t n = m.fields.size();
    int b = 1;
    // Every column but the key is overwritten, so the row should come from a full read; a field
    // left at its default replaces the stored value. Timestamps are not filled in here.
    for (size_t i = 1; i < n; ++i) m.fields[i].bind(st, b++, row);
    m.fields[0].bind(st, b, row);
    st.run();
    // SQLite counts matched rows even when the new values equal the old ones, so zero means that
    // no row has this key.
    if (s.conn().changes() == 0) throw LookupError("no " + m.table->name + " row to update");
}

template <class T>
std::optional<T> get(Session& s, int64_t id)
{
    const auto& m = meta<T>();
    Statement& st = s.prepare(m.select_prefix + m.get_clause);
    st.bind(1, id);
    std::optional<T> row;
    // The row is copied out before the reset, which ends access to the current result row.
    if (st.step()) row = read_row<T>(st);
    st.reset();
    return row;
}

template <class T>
void remove(Session& s, const T& row)
{
    const auto& m = meta<T>();
    auto plain = [&] {
        Statement& st = s.prepare(m.delete_sql);
        bind_primary_key(st, 1, row);
        st.run();
    };
    if constexpr (std::is_same_v<T, Project>) {
        atomically(s, [&] {
            // Frames are detached first because the subquery finds them through the session rows
            // that the next statement deletes.
            s.execute("UPDATE frame SET session_id = NULL WHERE session_id IN "
                      "(SELECT id FROM session WHERE project_id = ?)",
                      row.id);
            s.execute("DELETE FROM session WHERE project_id = ?", row.id);
            s.execute("DELETE FROM stacking_plan WHERE project_id = ?", row.id);
            s.execute("DELETE FROM capture_goal WHERE project_id = ?", row.id);
            s.execute("DELETE FROM project_merge WHERE target_id = ?", row.id);
            // The key also refers to other rows of the same table: projects naming this one as
            // their mosaic stay and lose only the link.
            s.execute("UPDATE project SET mosaic_id = NULL WHERE mosaic_id = ?", row.id);
            plain();
        });
    } else if constexpr (std::is_same_v<T, ObservingSession>) {
        atomically(s, [&] {
            s.execute("UPDATE frame SET session_id = NULL WHERE session_id = ?", row.id);
            plain();
        });
    } else if constexpr (std::is_same_v<T, StorageLocation>) {
        atomically(s, [&] {
            s.execute("DELETE FROM ignored_path WHERE storage_location_id = ?", row.id);
            s.execute("DELETE FROM capture_purpose_rule WHERE storage_location_id = ?", row.id);
            plain();
        });
    } else if constexpr (std::is_same_v<T, EquipmentSetup>) {
        atomically(s, [&] {
            // Sessions that used the setup are kept and only lose the reference.
            s.execute("UPDATE session SET setup_id = NULL WHERE setup_id = ?", row.id);
            plain();
        });
    } else {
        // A single statement is already all or nothing in SQLite, so no savepoint is needed.
        plain();
    }
}

template <class T>
Statement& select_statement(Session& s, const std::string& where_order_clause)
{
    // The clause becomes part of the SQL text, so values belong in ? placeholders that the caller
    // binds before stepping. It may begin with a join, but must not give the table an alias,
    // because the selected columns are qualified with the table's own name.
    return s.prepare(meta<T>().select_prefix + where_order_clause);
}

template <class T>
T read_row(const Statement& st, int first_column)
{
    const auto& m = meta<T>();
    T row;
    const size_t n = m.fields.size();
    // The columns must stand in column_list order without gaps. With first_column 2, an
    // ObjectAlias is read from result columns 2, 3 and 4, leaving 0 and 1 to the caller's own
    // query.
    for (size_t i = 0; i < n; ++i) m.fields[i].read(st, first_column + int(i), row);
    return row;
}

template <class T>
const std::string& column_list()
{
    // For queries written by hand: select this list, then pass its starting position to read_row.
    return meta<T>().columns;
}

std::optional<Json> get_setting(Session& s, const std::string& key)
{
    // The column name is quoted because KEY is an SQL keyword.
    auto text = s.scalar_text("SELECT value FROM app_setting WHERE \"key\" = ?", key);
    if (!text) return std::nullopt;
    return json_try_loads(*text);
}

void put_setting(Session& s, const std::string& key, const Json& value)
{
    // One statement covers both new and existing keys, so no prior lookup is needed. A null value
    // is stored as SQL NULL through bind_value.
    auto& st = s.prepare("INSERT INTO app_setting (\"key\", value) VALUES (?, ?) "
                         "ON CONFLICT (\"key\") DO UPDATE SET value = excluded.value");
    st.bind(1, key);
    bind_value(st, 2, value);
    st.run();
}

void delete_setting(Session& s, const std::string& key) { s.execute("DELETE FROM app_setting WHERE \"key\" = ?", key); }

void put_frame_header(Session& s, int64_t frame_id, const Json& header)
{
    // A null header is represented by having no row at all; deleting one that does not exist
    // changes nothing.
    if (header.is_null()) {
        s.execute("DELETE FROM frame_header WHERE frame_id = ?", frame_id);
        return;
    }
    auto& st = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?) "
                         "ON CONFLICT (frame_id) DO UPDATE SET raw_header = excluded.raw_header");
    st.bind(1, frame_id);
    // A header that is already serialised is stored as its exact text, without another pass
    // through json_dumps.
    if (auto text = preserialised_bytes(header))
        st.bind(2, *text);
    else
        bind_value(st, 2, header);
    st.run();
}

std::optional<std::string> frame_header_text(Session& s, int64_t frame_id)
{
    // Returns the stored text unparsed, leaving the cost of parsing to callers that need the
    // fields.
    return s.scalar_text("SELECT raw_header FROM frame_header WHERE frame_id = ?", frame_id);
}

// The template bodies exist only in this source file, so other code can link against them only for
// the types instantiated below.
#define KELDARY_INSTANTIATE_COMMON(T)                                                                                  \
    template const char* table_name<T>();                                                                              \
    template void insert<T>(Session&, T&);                                                                             \
    template void update<T>(Session&, const T&);                                                                       \
    template void remove<T>(Session&, const T&);                                                                       \
    template Statement& select_statement<T>(Session&, const std::string&);                                             \
    template T read_row<T>(const Statement&, int);                                                                     \
    template const std::string& column_list<T>();
// get is kept apart because it looks up an integer key, which does not fit AppSetting's text key.
#define KELDARY_INSTANTIATE(T)                                                                                         \
    KELDARY_INSTANTIATE_COMMON(T)                                                                                      \
    template std::optional<T> get<T>(Session&, int64_t);

// A new record type needs its mapping above and a line here; without the line, callers elsewhere
// fail at link time. Batch insertion is instantiated for Frame alone.
KELDARY_INSTANTIATE(StorageLocation)
KELDARY_INSTANTIATE(Project)
KELDARY_INSTANTIATE(ObservingSession)
KELDARY_INSTANTIATE(Frame)
template void insert_rows<Frame>(Session&, std::vector<Frame>&);
KELDARY_INSTANTIATE(ScanRoot)
KELDARY_INSTANTIATE(ScanError)
KELDARY_INSTANTIATE(IgnoredPath)
KELDARY_INSTANTIATE(CapturePurposeRule)
KELDARY_INSTANTIATE(ObjectAlias)
KELDARY_INSTANTIATE(PipelineArtifact)
KELDARY_INSTANTIATE(EquipmentAlias)
KELDARY_INSTANTIATE(EquipmentSetup)
KELDARY_INSTANTIATE(FilterDefinition)
KELDARY_INSTANTIATE(ObservingSite)
KELDARY_INSTANTIATE_COMMON(AppSetting)
KELDARY_INSTANTIATE(AnalysisProfile)
KELDARY_INSTANTIATE(CalibrationExclusion)
KELDARY_INSTANTIATE(ProjectMerge)
KELDARY_INSTANTIATE(CaptureGoal)
KELDARY_INSTANTIATE(StackingPlan)

}  // namespace keldary::db
