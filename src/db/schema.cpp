/*
 * Declares the catalogue's SQLite schema as data and turns it into DDL. declare() builds the list
 * of Table values once, tables() shares it for the life of the program, and the lookups and SQL
 * builders read from that one list. create_all() applies the DDL to a connection, adding only what
 * is absent, while schema_script() writes the same statements out as text. Tables come first and
 * the groups of triggers and side tables after them, because SQLite refuses a trigger on a table
 * that does not exist. The generated text matters as well as its meaning, since new and upgraded
 * catalogues must store identical schema text.
 */
#include "db/schema.h"

#include "base/errors.h"
#include "db/capture_rollup.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"
#include "db/sqlite.h"
#include "db/verdict_context.h"
#include "db/verdict_lines.h"

#include <sqlite3.h>

namespace keldary::db::schema {

namespace {

// Small builder so the declaration below reads like the table documentation.
struct Col {
    Column c;
    Col(std::string name, Type type)
    {
        c.name = std::move(name);
        c.type = type;
    }
    // NOT NULL has to be asked for. Each setter changes the Col in place and returns it, so calls
    // chain on a temporary; the reference is good only until the end of the full expression, by
    // which time the Column has been copied into its table.
    Col& req()
    {
        c.nullable = false;
        return *this;
    }
    // Only the table name is kept. create_table_sql() points the constraint at that table's id
    // column, so a table keyed otherwise, such as app_setting, cannot be a target.
    Col& fk(std::string table)
    {
        c.references = std::move(table);
        return *this;
    }
    // For a single column only; uniqueness over several columns goes into the table's list of
    // named constraints. SQLite counts NULLs as distinct, so a nullable unique column may hold
    // many of them.
    Col& uniq()
    {
        c.unique = true;
        return *this;
    }
    // A mark on the declaration alone: create_table_sql() writes no DEFAULT for it. An INSERT in
    // plain SQL has to supply the time itself, or the NOT NULL of a Stamp() column rejects the
    // row.
    Col& now()
    {
        c.default_now = true;
        return *this;
    }
    // For a column that upgraded catalogues gained through ALTER TABLE, which puts it last. Such
    // columns belong at the end of the column list, and create_table_sql() writes them on the
    // preceding column's line.
    Col& appended()
    {
        c.appended = true;
        return *this;
    }
    // The text goes into the DDL exactly as given, so it must be a valid SQL literal; a string
    // default would have to bring its own quotes. SQLite needs a non-null default to add a NOT
    // NULL column to an existing table, as with is_copy.
    Col& server(std::string text)
    {
        c.server_default = std::move(text);
        return *this;
    }
    // Lets the braced column lists in declare() mix fresh Cols and chained references: each one
    // converts to a Column copy there.
    operator Column() const { return c; }
};

Col I(std::string n) { return Col(std::move(n), Type::Integer); }
Col V(std::string n) { return Col(std::move(n), Type::Varchar); }
Col F(std::string n) { return Col(std::move(n), Type::Float); }
Col B(std::string n) { return Col(std::move(n), Type::Boolean); }
Col J(std::string n) { return Col(std::move(n), Type::Json); }
// INTEGER together with PRIMARY KEY makes the column SQLite's rowid, so an insert without an id is
// given one. The search triggers rely on this when they use new.id as a rowid. Assigned ids start
// at 1, which leaves 0 free for the rollup keys to mean no session or no project.
Col Id()
{
    Col c("id", Type::Integer);
    c.c.nullable = false;
    c.c.primary_key = true;
    return c;
}
Col Stamp(std::string n) { return V(std::move(n)).req().now(); }

// The order here is the order of creation, but a table may reference one declared further down:
// session names observing_site and equipment_setup, and SQLite looks up a foreign key's target
// when rows are written, not at CREATE TABLE. Each entry lists the name, columns, named unique
// constraints and indexes. Reordering columns or slipping one into the middle changes the stored
// text, so a new catalogue would no longer match an upgraded one.
std::vector<Table> declare()
{
    std::vector<Table> t;

    // The unique volume_id gives each volume one location, so matching backup_file rows by
    // volume_id leads to at most one storage_location row.
    t.push_back({"storage_location",
                 {Id(), V("label").req(), V("volume_id").req().uniq(), V("last_known_mount"), I("total_bytes"),
                  I("free_bytes"), V("last_seen_at")},
                 {},
                 {}});

    // mosaic_id points back into this same table and is null for a project without a parent. The
    // two flags have server defaults, so an insert that omits them gets a project that is not
    // hidden and counts in statistics.
    t.push_back({"project",
                 {Id(), V("name").req(), V("catalog_id"), V("common_name"), V("object_type"), F("ra"), F("dec"),
                  V("status").req(), I("rating"), V("notes"), F("framing_focal_length_mm"), F("framing_rotation_deg"),
                  I("mosaic_id").fk("project"), B("hidden").req().server("0"), B("in_statistics").req().server("1"),
                  Stamp("created_at")},
                 {},
                 {{"ix_project_mosaic_id", {"mosaic_id"}, ""}}});

    // Apart from the id, each column may be null, so a session can exist before its project, site
    // or setup is known.
    t.push_back(
        {"session",
         {Id(), I("project_id").fk("project"), V("session_date"), V("instrument"), V("telescope"), F("focal_length_mm"),
          V("filter_name"), F("site_lat"), F("site_lon"), F("site_elev_m"), I("site_id").fk("observing_site"),
          I("setup_id").fk("equipment_setup"), J("analysis_config"), V("notes")},
         {},
         {{"ix_session_date", {"session_date"}, ""}, {"ix_session_setup_id", {"setup_id"}, ""}}});

    // is_copy: 1 for a copy of a subframe catalogued first (capture_rollup.h's rule and mark).
    t.push_back(
        {"frame",
         {Id(),
          I("session_id").fk("session"),
          I("project_id").fk("project"),
          I("storage_location_id").req().fk("storage_location"),
          I("scan_root_id").fk("scan_root"),
          V("relative_path").req(),
          V("file_name"),
          I("file_size_bytes"),
          V("file_hash"),
          V("file_mtime"),
          V("captured_at"),
          V("frame_type"),
          F("exposure_seconds"),
          V("filter"),
          F("gain"),
          F("offset"),
          F("ccd_temp_c"),
          F("set_temp_c"),
          I("binning_x"),
          I("binning_y"),
          V("instrument"),
          V("telescope"),
          F("focal_length_mm"),
          F("pixel_size_um"),
          I("image_width"),
          I("image_height"),
          V("object"),
          V("frame_ra"),
          V("frame_dec"),
          F("frame_ra_deg"),
          F("frame_dec_deg"),
          F("airmass"),
          F("object_alt"),
          V("read_mode"),
          V("bayer_pattern"),
          V("software"),
          F("site_lat"),
          F("site_lon"),
          F("site_elev_m"),
          V("processing_origin"),
          J("processing_evidence"),
          V("capture_purpose"),
          V("capture_purpose_source"),
          V("analysis_status").req(),
          V("analysis_status_source").req(),
          V("analysis_status_reason"),
          J("analysis_detail"),
          V("quarantined_at"),
          J("quality"),
          V("quality_measured_at"),
          J("sky_measured"),
          V("sky_measured_at"),
          V("scanned_at"),
          Stamp("created_at"),
          V(verdict_lines::kColumn).appended(),
          I("is_copy").req().server("0").appended(),
          I(verdict_context::kColumn).appended()},
         {{"uq_frame_location_path", {"storage_location_id", "relative_path"}}},
         // A folder's frames, and whether it holds an original (one seek).
         {{"ix_frame_scan_root_id", {"scan_root_id", "is_copy"}, ""},
          {"ix_frame_captured_at", {"captured_at"}, ""},
          {"ix_frame_type", {"frame_type"}, ""},
          // Equal checksums side by side, with what the safety figures read
          // of each frame: one pass over it needs no other index.
          {"ix_frame_hash",
           {"file_hash", "id", "storage_location_id", "project_id", "processing_origin", "frame_type",
            "capture_purpose", "file_size_bytes"},
           ""},
          {"ix_frame_project_rollup",
           {"project_id", "frame_type", "capture_purpose", "processing_origin", "session_id", "exposure_seconds",
            "file_size_bytes", "analysis_status", "instrument", "storage_location_id"},
           ""},
          {"ix_frame_project_optics", {"project_id", "frame_type", "processing_origin", "filter", "bayer_pattern"}, ""},
          {"ix_frame_unreviewed", {"frame_type", "processing_origin"}, "analysis_detail IS NULL"},
          {"ix_frame_session_rollup",
           {"session_id", "frame_type", "capture_purpose", "processing_origin", "filter", "exposure_seconds",
            "analysis_status", "captured_at"},
           ""},
          // Equipment usage reads these columns of every frame of a block.
          {"ix_frame_equipment",
           {"session_id", "telescope", "instrument", "frame_type", "capture_purpose", "processing_origin"},
           ""},
          // The search's camera and telescope sources step through distinct values;
          // the camera's header settings follow its name for the Equipment page.
          {"ix_frame_instrument",
           {"instrument", "image_width", "image_height", "pixel_size_um", "binning_x", "binning_y", "bayer_pattern",
            "read_mode"},
           ""},
          {"ix_frame_telescope", {"telescope"}, ""},
          // The calibration pool, in the order it is grouped and listed; calibration frames only.
          {"ix_frame_calibration_pool",
           {"frame_type", "instrument", "gain", "offset", "set_temp_c", "exposure_seconds", "binning_x", "read_mode",
            "filter", "session_id"},
           kCalibrationPoolFrames},
          // The calibration series, measured from the backgrounds of these frames alone.
          {"ix_frame_calibration_series",
           {"frame_type", "instrument", "gain", "offset", "set_temp_c", "binning_x", "read_mode", "exposure_seconds",
            "captured_at", "session_id", "quality"},
           std::string(kCalibrationSeriesFrames) + " AND quality IS NOT NULL"},
          // The pots and working sets read every raw light's verdict without the wide rows.
          {"ix_frame_raw_light_verdicts",
           {"frame_type", "project_id", "analysis_status_source", "quarantined_at", "filter", "exposure_seconds",
            "captured_at", "storage_location_id", "processing_origin", "capture_purpose", "relative_path",
            verdict_lines::kColumn, "is_copy"},
           "frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = "
           "'science')"},
          // A block's raw lights in capture order: whether it holds one, its first and last capture.
          {"ix_frame_block_light_times",
           {"session_id", "frame_type", "processing_origin", "captured_at"},
           "frame_type = 'light' AND processing_origin IS NULL"},
          // A block's raw lights in the order their exposures end, with what the end is worked out from.
          {"ix_frame_block_light_ends",
           {"session_id", "frame_type", "processing_origin", std::string(kBlockLightEnd), "captured_at",
            "exposure_seconds"},
           "frame_type = 'light' AND processing_origin IS NULL AND captured_at IS NOT NULL"},
          // A block's science lights by filter name: its filters, one seek each.
          {"ix_frame_block_filters",
           {"session_id", "filter", "frame_type", "processing_origin", "capture_purpose"},
           "frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = "
           "'science')"},
          // The file browser's listing and a rescan's comparison, by location and path, without the wide rows.
          {"ix_frame_browse",
           {"storage_location_id", "relative_path", "scan_root_id", "file_size_bytes", "file_mtime", "frame_type",
            "capture_purpose_source", "project_id", "session_id", "file_name", "filter", "exposure_seconds",
            "processing_origin"},
           ""},
          // The scan stamps frame rows were written with, apart from the wide
          // index (those of unchanged frames lie in their own table).
          {"ix_frame_scanned_at", {"scanned_at"}, ""},
          // The rows that share a verdict's stored head, for its release.
          {verdict_context::kIndex, {verdict_context::kColumn}, "analysis_context_id IS NOT NULL"}}});

    // One row per folder of a location, so scanning the folder again has to update its row. The
    // counters have no default, and an insert must name each of them.
    t.push_back({"scan_root",
                 {Id(), I("storage_location_id").req().fk("storage_location"), V("relative_path").req(),
                  Stamp("first_scanned_at"), Stamp("last_scanned_at"), I("scan_count").req(), I("files_seen").req(),
                  I("frames_added").req(), I("frames_updated").req(), I("frames_unchanged").req(),
                  I("unreadable_files").req(), I("artifact_files").req()},
                 {{"uq_scan_root_location_path", {"storage_location_id", "relative_path"}}},
                 {}});

    // A file has at most one error row: when it fails again, the existing row must be updated,
    // because a second insert breaks the unique constraint.
    t.push_back(
        {"scan_error",
         {Id(), I("storage_location_id").req().fk("storage_location"), I("scan_root_id").fk("scan_root"),
          V("relative_path").req(), I("size_bytes"), V("error").req(), Stamp("first_seen_at"), Stamp("last_seen_at")},
         {{"uq_scan_error_location_path", {"storage_location_id", "relative_path"}}},
         {}});

    t.push_back(
        {"ignored_path",
         {Id(), I("storage_location_id").req().fk("storage_location"), V("relative_path").req(), Stamp("created_at")},
         {{"uq_ignored_path_location_path", {"storage_location_id", "relative_path"}}},
         {}});

    // A path within a location carries a single purpose, so changing it means replacing or
    // updating the row.
    t.push_back({"capture_purpose_rule",
                 {Id(), I("storage_location_id").req().fk("storage_location"), V("relative_path").req(),
                  V("purpose").req(), Stamp("created_at")},
                 {{"uq_capture_purpose_rule_location_path", {"storage_location_id", "relative_path"}}},
                 {}});

    // The files verified backup runs wrote: catalogued, each is a copy of its subframe.
    t.push_back({"backup_file",
                 {Id(), V("volume_id").req(), V("relative_path").req(), V("file_hash").req()},
                 {{"uq_backup_file_volume_path", {"volume_id", "relative_path"}}},
                 {}});

    // raw_object is unique over the whole catalogue, so one spelling leads to one project. The
    // comparison is SQLite's default, which tells upper and lower case apart.
    t.push_back({"object_alias", {Id(), V("raw_object").req().uniq(), I("project_id").req().fk("project")}, {}, {}});

    t.push_back(
        {"pipeline_artifact",
         {Id(), I("storage_location_id").req().fk("storage_location"), I("scan_root_id").fk("scan_root"),
          I("project_id").fk("project"), V("relative_path").req(), V("file_name"), I("file_size_bytes"),
          V("file_mtime"), V("kind").req(), V("pipeline_stage"), V("config_signature"), V("source_frame_type"),
          I("master_frame_count"), V("object"), V("described_at"), J("evidence"), V("scanned_at"), Stamp("created_at")},
         {{"uq_artifact_location_path", {"storage_location_id", "relative_path"}}},
         {{"ix_pipeline_artifact_scan_root_id", {"scan_root_id"}, ""},
          {"ix_pipeline_artifact_project_id", {"project_id"}, ""},
          {"ix_pipeline_artifact_pipeline_stage", {"pipeline_stage"}, ""},
          {"ix_pipeline_artifact_config_signature", {"config_signature"}, ""}}});

    // Uniqueness covers kind and raw_name together: the same raw name may stand once under each
    // kind, with a different canonical name.
    t.push_back({"equipment_alias",
                 {Id(), V("kind").req(), V("raw_name").req(), V("canonical_name").req(), V("notes")},
                 {{"uq_equipment_alias_kind_raw", {"kind", "raw_name"}}},
                 {}});

    // camera_name and telescope_name are plain text, not foreign keys, so the database does not
    // follow a renaming elsewhere.
    t.push_back({"equipment_setup",
                 {Id(), V("name").req().uniq(), V("camera_name").req(), V("telescope_name").req(), V("color").req(),
                  V("notes"), I("sensor_width_px"), I("sensor_height_px"), F("pixel_size_um"), F("focal_reducer")},
                 {},
                 {}});

    t.push_back({"filter_definition",
                 {Id(), V("raw_name").req().uniq(), V("display_name"), V("kind").req(), J("lines"),
                  F("effective_width_nm"), V("brand"), V("notes")},
                 {},
                 {}});

    t.push_back({"observing_site",
                 {Id(), V("name").req().uniq(), F("latitude").req(), F("longitude").req(), F("elevation_m"), F("sqm"),
                  F("bortle"), F("threshold_broadband"), F("threshold_narrowband"), V("timezone"), V("color").req(),
                  V("notes")},
                 {},
                 {}});

    {
        // Built by hand because no setter marks a primary key. The NOT NULL is not redundant:
        // SQLite accepts NULL in a primary key that is not an INTEGER rowid.
        Col key = V("key").req();
        key.c.primary_key = true;
        t.push_back({"app_setting", {key, J("value")}, {}, {}});
    }

    // The unique constraint is on normalized_name, not on name, so two names that normalise alike
    // collide even when they are spelled differently. The writer must fill in both columns.
    t.push_back({"analysis_profile",
                 {Id(), V("name").req(), V("normalized_name").req().uniq(), J("config"), Stamp("created_at"),
                  Stamp("updated_at")},
                 {},
                 {}});

    // The settings other than frame_type and exposure_seconds may be null, and nothing here
    // prevents duplicates. A lookup has to compare the nullable columns with IS, as "=" never
    // matches NULL.
    t.push_back({"calibration_exclusion",
                 {Id(), V("frame_type").req(), V("instrument"), F("gain"), F("offset"), F("set_temp_c"), I("binning"),
                  V("read_mode"), F("exposure_seconds").req(), V("reason"), V("notes"), Stamp("confirmed_at")},
                 {},
                 {}});

    // The source is kept by name rather than by reference, so the row can outlive a source project
    // that was removed. The target is a real reference.
    t.push_back({"project_merge",
                 {Id(), I("target_id").req().fk("project"), V("source_name").req(), B("whole_project").req(),
                  B("source_removed").req(), J("record").req(), Stamp("merged_at")},
                 {},
                 {{"ix_project_merge_target_id", {"target_id"}, ""}}});

    // Within a project, a kind and normalized label can have one goal; the same label may be used
    // again under another kind.
    t.push_back(
        {"capture_goal",
         {Id(), I("project_id").req().fk("project"), V("kind").req(), V("label").req(), V("normalized_label").req(),
          F("target_seconds").req(), I("target_frames"), Stamp("created_at"), Stamp("updated_at")},
         {{"uq_capture_goal_project_kind_label", {"project_id", "kind", "normalized_label"}}},
         {{"ix_capture_goal_project_id", {"project_id"}, ""}}});

    t.push_back({"stacking_plan",
                 {Id(), I("project_id").req().fk("project"), V("name").req(), V("normalized_name").req(),
                  J("selection").req(), Stamp("created_at"), Stamp("updated_at")},
                 {{"uq_stacking_plan_project_normalized_name", {"project_id", "normalized_name"}}},
                 {{"ix_stacking_plan_project_id", {"project_id"}, ""}}});

    return t;
}

// Entries pass through quote_identifier(), which leaves anything but a keyword unchanged. That is
// how ix_frame_block_light_ends can carry the text of kBlockLightEnd among plain column names.
std::string join_columns(const std::vector<std::string>& cols)
{
    std::string out;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) out += ", ";
        out += quote_identifier(cols[i]);
    }
    return out;
}

}  // namespace

// The match is exact and case-sensitive, unlike SQLite's own. A missing name gives -1, which
// callers must check before using the result as an index; column() turns it into a LookupError.
int Table::column_index(std::string_view name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return int(i);
    return -1;
}

const Column& Table::column(std::string_view name) const
{
    int i = column_index(name);
    if (i < 0) throw LookupError("no column " + std::string(name) + " in table " + this->name);
    return columns[size_t(i)];
}

// Returns the first marked column, and create_table_sql() writes only that one into the PRIMARY
// KEY clause, so a key over several columns cannot be declared this way.
const Column& Table::primary_key() const
{
    for (const auto& c : columns)
        if (c.primary_key) return c;
    throw LookupError("table " + name + " has no primary key");
}

const std::vector<Table>& tables()
{
    // Initialised on the first call, which C++ makes thread-safe, and never changed afterwards.
    // References handed out by table() and tables() therefore stay valid until the program ends.
    static const std::vector<Table> all = declare();
    return all;
}

const Table& table(std::string_view name)
{
    for (const auto& t : tables())
        if (t.name == name) return t;
    throw LookupError("no table " + std::string(name) + " in the catalogue schema");
}

// Quotes only SQLite keywords: offset becomes "offset" while gain stays bare. A name containing a
// space or punctuation comes back unquoted, so table and column names have to be plain
// identifiers.
std::string quote_identifier(std::string_view name)
{
    // The length is passed along because a string_view need not end in a NUL.
    if (sqlite3_keyword_check(name.data(), int(name.size()))) {
        std::string out = "\"";
        for (char ch : name) {
            if (ch == '"') out += '"';
            out += ch;
        }
        return out + "\"";
    }
    return std::string(name);
}

// SQLite derives a column's affinity from these words: VARCHAR gives text and FLOAT real, while
// BOOLEAN and JSON fall to numeric, so a JSON value that is just a number in text form is stored
// as a number. INTEGER must be spelled exactly so for an id to become the rowid.
std::string type_name(Type type)
{
    switch (type) {
    case Type::Integer: return "INTEGER";
    case Type::Varchar: return "VARCHAR";
    case Type::Float: return "FLOAT";
    case Type::Boolean: return "BOOLEAN";
    case Type::Json: return "JSON";
    }
    // Reached only by a value outside the enumeration; it also gives each path a return.
    return "VARCHAR";
}

// Collects the column lines first and the table constraints after them, the order SQLite's grammar
// demands, then joins them. Spacing, line breaks and clause order end up in sqlite_master, so
// changing any of them makes new catalogues differ from existing ones.
std::string create_table_sql(const Table& t, bool if_not_exists)
{
    std::string sql = "CREATE TABLE ";
    if (if_not_exists) sql += "IF NOT EXISTS ";
    sql += quote_identifier(t.name) + " (\n";
    std::vector<std::string> parts;
    for (const auto& c : t.columns) {
        std::string line = "\t" + quote_identifier(c.name) + " " + type_name(c.type);
        if (!c.nullable) line += " NOT NULL";
        if (!c.server_default.empty()) line += " DEFAULT " + c.server_default;
        // Imitates the text ALTER TABLE ADD COLUMN leaves behind: the new column follows the last
        // one after a comma and space, without a new line. In frame, the created_at line thus goes
        // on with ", is_copy INTEGER NOT NULL DEFAULT 0" among its appended columns. substr(1)
        // drops the leading tab, and a first column has no line to join, so it starts its own.
        if (c.appended && !parts.empty())
            parts.back() += ", " + line.substr(1);
        else
            parts.push_back(line);
    }
    parts.push_back("\tPRIMARY KEY (" + quote_identifier(t.primary_key().name) + ")");
    for (const auto& c : t.columns)
        if (c.unique) parts.push_back("\tUNIQUE (" + quote_identifier(c.name) + ")");
    for (const auto& u : t.uniques)
        parts.push_back("\tCONSTRAINT " + quote_identifier(u.name) + " UNIQUE (" + join_columns(u.columns) + ")");
    for (const auto& c : t.columns)
        if (!c.references.empty())
            parts.push_back("\tFOREIGN KEY (" + quote_identifier(c.name) + ") REFERENCES " +
                            quote_identifier(c.references) + " (id)");
    for (size_t i = 0; i < parts.size(); ++i) {
        sql += parts[i];
        sql += i + 1 < parts.size() ? ",\n" : "\n";
    }
    sql += ")";
    return sql;
}

// Gives one statement per index, in declared order, and an empty list for a table without any.
// Single-column and named unique constraints are not among them, as SQLite makes their indexes
// itself.
std::vector<std::string> create_index_sql(const Table& t, bool if_not_exists)
{
    std::vector<std::string> out;
    for (const auto& ix : t.indexes) {
        std::string sql = "CREATE INDEX ";
        if (if_not_exists) sql += "IF NOT EXISTS ";
        sql += quote_identifier(ix.name) + " ON " + quote_identifier(t.name) + " (" + join_columns(ix.columns) + ")";
        // The condition is pasted in as SQL. SQLite uses such a partial index only for queries
        // whose own WHERE implies it, so rewording a condition can silently cost a query its
        // index.
        if (!ix.where.empty()) sql += " WHERE " + ix.where;
        out.push_back(std::move(sql));
    }
    return out;
}

// The index stores no file names of its own (content=''), so removing an entry means handing FTS5
// the exact text that was indexed. Hence the triggers all append char(1), and the update removes
// the old name before adding the new. While frame_name_search_hold has a row, inserts are not
// indexed: whoever holds it must add those names itself, or a later delete would remove text that
// was never there and upset the index.
const std::vector<std::string>& search_objects_sql()
{
    // Written exactly as in the newest revision that touched them (0003): a new
    // catalogue and an upgraded one must hold the same schema, text included.
    static const std::vector<std::string> sql = {
        "CREATE VIRTUAL TABLE frame_name_search USING fts5(file_name, content='', detail=none, columnsize=0, "
        "tokenize='trigram')",
        "CREATE VIRTUAL TABLE frame_name_search_terms USING fts5vocab(frame_name_search, 'row')",
        "CREATE TABLE frame_name_search_hold (writer TEXT NOT NULL)",
        "CREATE TRIGGER frame_name_search_insert AFTER INSERT ON frame "
        "WHEN NOT EXISTS (SELECT 1 FROM frame_name_search_hold) BEGIN "
        "INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name || char(1)); END",
        "CREATE TRIGGER frame_name_search_delete AFTER DELETE ON frame BEGIN "
        "INSERT INTO frame_name_search (frame_name_search, rowid, file_name) "
        "VALUES ('delete', old.id, old.file_name || char(1)); END",
        "CREATE TRIGGER frame_name_search_update AFTER UPDATE OF file_name ON frame BEGIN "
        "INSERT INTO frame_name_search (frame_name_search, rowid, file_name) "
        "VALUES ('delete', old.id, old.file_name || char(1)); "
        "INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name || char(1)); END",
    };
    return sql;
}

// Keeps scan stamps outside the wide frame rows. When a frame's own scanned_at changes, the
// separate stamp is dropped so that it cannot hide the newer value; IS NOT makes that comparison
// work for nulls too. The delete trigger matters because SQLite may give a deleted frame's id to a
// new one, which would otherwise inherit the stamp.
const std::vector<std::string>& scan_stamp_objects_sql()
{
    // Written exactly as revision 0016 writes them.
    static const std::vector<std::string> sql = {
        "CREATE TABLE frame_scan_stamp (frame_id INTEGER NOT NULL PRIMARY KEY, scanned_at VARCHAR NOT NULL)",
        "CREATE TRIGGER frame_scan_stamp_restamp AFTER UPDATE OF scanned_at ON frame WHEN new.scanned_at IS NOT "
        "old.scanned_at BEGIN DELETE FROM frame_scan_stamp WHERE frame_id = new.id; END",
        "CREATE TRIGGER frame_scan_stamp_delete AFTER DELETE ON frame BEGIN DELETE FROM frame_scan_stamp WHERE "
        "frame_id = old.id; END",
    };
    return sql;
}

// The raw headers lie in their own table, one per frame at most. No foreign key ties them to
// frame, so the trigger alone removes a header with its frame; a leftover would attach itself to a
// later frame that reuses the id.
const std::vector<std::string>& header_objects_sql()
{
    // Written exactly as revision 0018 writes them.
    static const std::vector<std::string> sql = {
        "CREATE TABLE frame_header (frame_id INTEGER NOT NULL PRIMARY KEY, raw_header JSON NOT NULL)",
        "CREATE TRIGGER frame_header_delete AFTER DELETE ON frame BEGIN DELETE FROM frame_header WHERE frame_id = "
        "old.id; END",
    };
    return sql;
}

// Yields the effective stamp as an SQL expression: the separate one if there is one, else the
// frame's own. With A in the frame row and B in frame_scan_stamp it gives B; once the frame is
// updated to C, the trigger deletes B and it gives C. frame_row is the table name or alias in the
// surrounding query and is pasted in unquoted.
std::string frame_scanned_at_sql(const std::string& frame_row)
{
    return "coalesce((SELECT frame_scan_stamp.scanned_at FROM frame_scan_stamp WHERE frame_scan_stamp.frame_id = " +
        frame_row + ".id), " + frame_row + ".scanned_at)";
}

// Can be run again on a complete catalogue without changing it. Whatever is already there is left
// alone, even a table lacking a column or index declared above, so this does not upgrade a
// catalogue. It opens no transaction of its own.
void create_all(Connection& conn)
{
    auto& exists = conn.cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const auto& t : tables()) {
        exists.bind(1, t.name);
        bool present = exists.step();
        // The statement is reused for each name, and SQLite refuses new bindings on one that has
        // been stepped but not reset. The answer is therefore saved first and the reset done
        // before anything else.
        exists.reset();
        if (present) continue;
        // A table's indexes are made only along with the table, directly after it.
        conn.exec(create_table_sql(t));
        for (const auto& sql : create_index_sql(t)) conn.exec(sql);
    }
    // From here on, one object stands for its whole group: if it exists, the rest is taken to
    // exist as well. The virtual table can be looked up like the others, since sqlite_master lists
    // it with type 'table'.
    exists.bind(1, kFrameNameSearch);
    const bool has_search = exists.step();
    exists.reset();
    if (!has_search)
        for (const auto& sql : search_objects_sql()) conn.exec(sql);
    exists.bind(1, rollup::kTable);
    const bool has_rollup = exists.step();
    exists.reset();
    if (!has_rollup)
        for (const auto& sql : rollup::objects_sql()) conn.exec(sql);
    // This group is recognised by a trigger, because its column is already part of the frame table
    // created above and says nothing about the triggers. The first statement looks only for
    // tables, so a second one is needed.
    auto& trigger = conn.cached("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    trigger.bind(1, verdict_lines::kInsertTrigger);
    const bool has_verdict_lines = trigger.step();
    trigger.reset();
    if (!has_verdict_lines)
        for (const auto& sql : verdict_lines::objects_sql()) conn.exec(sql);
    exists.bind(1, light_group_rollup::kTable);
    const bool has_light_groups = exists.step();
    exists.reset();
    if (!has_light_groups)
        for (const auto& sql : light_group_rollup::objects_sql()) conn.exec(sql);
    exists.bind(1, equipment_rollup::kTable);
    const bool has_equipment_rollup = exists.step();
    exists.reset();
    if (!has_equipment_rollup)
        for (const auto& sql : equipment_rollup::objects_sql()) conn.exec(sql);
    exists.bind(1, kFrameScanStamp);
    const bool has_scan_stamps = exists.step();
    exists.reset();
    if (!has_scan_stamps)
        for (const auto& sql : scan_stamp_objects_sql()) conn.exec(sql);
    exists.bind(1, kFrameHeader);
    const bool has_headers = exists.step();
    exists.reset();
    if (!has_headers)
        for (const auto& sql : header_objects_sql()) conn.exec(sql);
    exists.bind(1, verdict_context::kTable);
    const bool has_verdict_contexts = exists.step();
    exists.reset();
    if (!has_verdict_contexts)
        for (const auto& sql : verdict_context::objects_sql()) conn.exec(sql);
}

// Follows create_all() group by group but checks for nothing, and lists all tables before the
// first index. A new group of objects has to be added in both places. Trigger bodies contain
// semicolons themselves, so the result cannot be cut into statements at each one.
std::string schema_script()
{
    std::string out;
    for (const auto& t : tables()) out += create_table_sql(t) + ";\n\n";
    for (const auto& t : tables())
        for (const auto& sql : create_index_sql(t)) out += sql + ";\n";
    for (const auto& sql : search_objects_sql()) out += sql + ";\n";
    for (const auto& sql : rollup::objects_sql()) out += sql + ";\n";
    for (const auto& sql : verdict_lines::objects_sql()) out += sql + ";\n";
    for (const auto& sql : light_group_rollup::objects_sql()) out += sql + ";\n";
    for (const auto& sql : equipment_rollup::objects_sql()) out += sql + ";\n";
    for (const auto& sql : scan_stamp_objects_sql()) out += sql + ";\n";
    for (const auto& sql : header_objects_sql()) out += sql + ";\n";
    for (const auto& sql : verdict_context::objects_sql()) out += sql + ";\n";
    return out;
}

}  // namespace keldary::db::schema
