#pragma once
// The record layer: one plain value type per catalogue table, fields named as
// the columns (std::optional where the column accepts NULL), and typed helpers
// that read and write them inside a unit of work. The column lists behind every
// statement come from the schema declaration (db/schema.h).
//
// Defaults: a field initialised below is the value a row gets when it is
// inserted without one; a record timestamp (created_at, updated_at, the
// first/last seen and scanned columns, merged_at, confirmed_at) left empty is
// filled with now_iso() by insert(). Rows are values: nothing refers back to the
// unit of work, so copy out what you need and let the rows go.
#include "base/json.h"
#include "db/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {

// A drive or share that holds frames, identified by its volume identity.
struct StorageLocation {
    int64_t id = 0;
    std::string label;
    std::string volume_id;
    std::optional<std::string> last_known_mount;
    std::optional<int64_t> total_bytes;
    std::optional<int64_t> free_bytes;
    std::optional<std::string> last_seen_at;
};

// An imaging target, possibly a panel of a mosaic.
struct Project {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> catalog_id;
    std::optional<std::string> common_name;
    std::optional<std::string> object_type;
    std::optional<double> ra;
    std::optional<double> dec;
    std::string status = "active";
    std::optional<int64_t> rating;
    std::optional<std::string> notes;
    std::optional<double> framing_focal_length_mm;
    std::optional<double> framing_rotation_deg;
    std::optional<int64_t> mosaic_id;
    bool hidden = false;
    bool in_statistics = true;
    std::string created_at;
};

// One capture block (table `session`).
struct ObservingSession {
    int64_t id = 0;
    std::optional<int64_t> project_id;
    std::optional<std::string> session_date;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    std::optional<std::string> filter_name;
    std::optional<double> site_lat;
    std::optional<double> site_lon;
    std::optional<double> site_elev_m;
    std::optional<int64_t> site_id;
    std::optional<int64_t> setup_id;
    std::optional<Json> analysis_config;
    std::optional<std::string> notes;
};

// One file on disk, described by its FITS header. The header itself is kept
// apart from the row (put_frame_header, frame_header_text).
struct Frame {
    int64_t id = 0;
    std::optional<int64_t> session_id;
    std::optional<int64_t> project_id;
    int64_t storage_location_id = 0;
    std::optional<int64_t> scan_root_id;
    std::string relative_path;
    std::optional<std::string> file_name;
    std::optional<int64_t> file_size_bytes;
    std::optional<std::string> file_hash;
    std::optional<std::string> file_mtime;
    std::optional<std::string> captured_at;
    std::optional<std::string> frame_type;
    std::optional<double> exposure_seconds;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> ccd_temp_c;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning_x;
    std::optional<int64_t> binning_y;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    std::optional<double> pixel_size_um;
    std::optional<int64_t> image_width;
    std::optional<int64_t> image_height;
    std::optional<std::string> object;
    std::optional<std::string> frame_ra;
    std::optional<std::string> frame_dec;
    std::optional<double> frame_ra_deg;
    std::optional<double> frame_dec_deg;
    std::optional<double> airmass;
    std::optional<double> object_alt;
    std::optional<std::string> read_mode;
    std::optional<std::string> bayer_pattern;
    std::optional<std::string> software;
    std::optional<double> site_lat;
    std::optional<double> site_lon;
    std::optional<double> site_elev_m;
    std::optional<std::string> processing_origin;
    std::optional<Json> processing_evidence;
    std::optional<std::string> capture_purpose;
    std::optional<std::string> capture_purpose_source;
    std::string analysis_status = "included";
    std::string analysis_status_source = "auto";
    std::optional<std::string> analysis_status_reason;
    std::optional<Json> analysis_detail;
    std::optional<std::string> quarantined_at;
    std::optional<Json> quality;
    std::optional<std::string> quality_measured_at;
    std::optional<Json> sky_measured;
    std::optional<std::string> sky_measured_at;
    std::optional<std::string> scanned_at;
    std::string created_at;
};

// A folder the user chose for an import.
struct ScanRoot {
    int64_t id = 0;
    int64_t storage_location_id = 0;
    std::string relative_path;
    std::string first_scanned_at;
    std::string last_scanned_at;
    int64_t scan_count = 1;
    int64_t files_seen = 0;
    int64_t frames_added = 0;
    int64_t frames_updated = 0;
    int64_t frames_unchanged = 0;
    int64_t unreadable_files = 0;
    int64_t artifact_files = 0;
};

// A FITS file a scan failed to read.
struct ScanError {
    int64_t id = 0;
    int64_t storage_location_id = 0;
    std::optional<int64_t> scan_root_id;
    std::string relative_path;
    std::optional<int64_t> size_bytes;
    std::string error;
    std::string first_seen_at;
    std::string last_seen_at;
};

// A volume-relative path the scan leaves alone.
struct IgnoredPath {
    int64_t id = 0;
    int64_t storage_location_id = 0;
    std::string relative_path;
    std::string created_at;
};

// A subtree whose raw lights carry a capture purpose other than science.
struct CapturePurposeRule {
    int64_t id = 0;
    int64_t storage_location_id = 0;
    std::string relative_path;
    std::string purpose;
    std::string created_at;
};

// Which raw OBJECT text belongs to which project.
struct ObjectAlias {
    int64_t id = 0;
    std::string raw_object;
    int64_t project_id = 0;
};

// A file made from the frames rather than by the camera.
struct PipelineArtifact {
    int64_t id = 0;
    int64_t storage_location_id = 0;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> project_id;
    std::string relative_path;
    std::optional<std::string> file_name;
    std::optional<int64_t> file_size_bytes;
    std::optional<std::string> file_mtime;
    std::string kind = "intermediate";
    std::optional<std::string> pipeline_stage;
    std::optional<std::string> config_signature;
    std::optional<std::string> source_frame_type;
    std::optional<int64_t> master_frame_count;
    std::optional<std::string> object;
    std::optional<std::string> described_at;
    std::optional<Json> evidence;
    std::optional<std::string> scanned_at;
    std::string created_at;
};

// A confirmed mapping of a raw TELESCOP/INSTRUME text to its canonical name.
struct EquipmentAlias {
    int64_t id = 0;
    std::string kind;
    std::string raw_name;
    std::string canonical_name;
    std::optional<std::string> notes;
};

// A named imaging rig of one camera and one telescope.
struct EquipmentSetup {
    int64_t id = 0;
    std::string name;
    std::string camera_name;
    std::string telescope_name;
    std::string color = "#8b6fcf";
    std::optional<std::string> notes;
    std::optional<int64_t> sensor_width_px;
    std::optional<int64_t> sensor_height_px;
    std::optional<double> pixel_size_um;
    std::optional<double> focal_reducer;
};

// What a filter name found in the headers actually passes.
struct FilterDefinition {
    int64_t id = 0;
    std::string raw_name;
    std::optional<std::string> display_name;
    std::string kind = "unassigned";
    std::optional<Json> lines;
    std::optional<double> effective_width_nm;
    std::optional<std::string> brand;
    std::optional<std::string> notes;

    bool assigned() const { return kind != "unassigned"; }
};

// A place frames were taken from, and how bright its sky is.
struct ObservingSite {
    int64_t id = 0;
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<double> elevation_m;
    std::optional<double> sqm;
    std::optional<double> bortle;
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;
    std::optional<std::string> timezone;
    std::string color = "#4f8fda";
    std::optional<std::string> notes;
};

// One stored setting under a text key (no id).
struct AppSetting {
    std::string key;
    std::optional<Json> value;
};

// A night configuration kept for reuse.
struct AnalysisProfile {
    int64_t id = 0;
    std::string name;
    std::string normalized_name;
    std::optional<Json> config;
    std::string created_at;
    std::string updated_at;
};

// A calibration series a person confirmed is not what it claims to be.
struct CalibrationExclusion {
    int64_t id = 0;
    std::string frame_type;
    std::optional<std::string> instrument;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    double exposure_seconds = 0.0;
    std::optional<std::string> reason;
    std::optional<std::string> notes;
    std::string confirmed_at;
};

// What one merge moved, so that it can be taken apart again.
struct ProjectMerge {
    int64_t id = 0;
    int64_t target_id = 0;
    std::string source_name;
    bool whole_project = true;
    bool source_removed = true;
    Json record = Json::object();
    std::string merged_at;
};

// An integration goal for one signal or filter of a project.
struct CaptureGoal {
    int64_t id = 0;
    int64_t project_id = 0;
    std::string kind;
    std::string label;
    std::string normalized_label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
    std::string created_at;
    std::string updated_at;
};

// A named, reproducible selection of stacking-ready frames of one project.
struct StackingPlan {
    int64_t id = 0;
    int64_t project_id = 0;
    std::string name;
    std::string normalized_name;
    Json selection = Json::object();
    std::string created_at;
    std::string updated_at;
};

// ---- typed helpers (instantiated in models.cpp for the twenty types) ----

// The table a record type maps to.
template <class T>
const char* table_name();

// Inserts the row, applying defaults; sets row.id (and any filled-in timestamps).
// A row whose id is already set is inserted under that id.
template <class T>
void insert(Session& s, T& row);

// Inserts rows as insert() would, many to a statement. Rows without ids are
// given the next ones after the table's highest, in the rows' order; rows
// that all have ids are inserted under them. Made for frames.
template <class T>
void insert_rows(Session& s, std::vector<T>& rows);

// Writes every column of the row by its primary key; LookupError when no row has it.
template <class T>
void update(Session& s, const T& row);

// The row with this id, absent when there is none.
template <class T>
std::optional<T> get(Session& s, int64_t id);

// Deletes the row, with the owned collections its table's navigations name:
// a project's capture blocks, stacking plans, capture goals and merge records
// (and its panels' mosaic_id cleared); a capture block's frames keep their
// rows with session_id cleared; a storage location's ignore and purpose rules;
// a setup's capture blocks keep their rows with setup_id cleared. All of it
// happens or none (a foreign-key refusal undoes the owned deletes as well).
template <class T>
void remove(Session& s, const T& row);

// "SELECT <table>.<every column> FROM <table> " + the clause, prepared and cached.
// The clause may join other tables; the selected columns are qualified.
template <class T>
Statement& select_statement(Session& s, const std::string& where_order_clause);
// Reads one row from a statement whose columns start at `first_column` in the
// table's column order (as select_statement and column_list produce them).
template <class T>
T read_row(const Statement& st, int first_column = 0);
// The qualified column list "<table>.id, <table>.col, ..." for hand-written joins.
template <class T>
const std::string& column_list();

// The rows matching the clause, e.g.
//   db::select<Frame>(s, "WHERE project_id = ? ORDER BY captured_at", project_id)
template <class T, class... A>
std::vector<T> select(Session& s, const std::string& where_order_clause, const A&... binds)
{
    Statement& st = select_statement<T>(s, where_order_clause);
    st.bind_all(binds...);
    std::vector<T> rows;
    while (st.step()) rows.push_back(read_row<T>(st));
    st.reset();
    return rows;
}

// The first row matching the clause, absent when none does.
template <class T, class... A>
std::optional<T> select_one(Session& s, const std::string& where_order_clause, const A&... binds)
{
    Statement& st = select_statement<T>(s, where_order_clause);
    st.bind_all(binds...);
    std::optional<T> row;
    if (st.step()) row = read_row<T>(st);
    st.reset();
    return row;
}

// The stored value of an app_setting row; absent when the row is missing, its
// value is NULL, or its text does not parse.
std::optional<Json> get_setting(Session& s, const std::string& key);
// Inserts or replaces the row's value whole; a JSON null is stored as SQL NULL.
void put_setting(Session& s, const std::string& key, const Json& value);
// Deletes the row if it exists.
void delete_setting(Session& s, const std::string& key);

// A frame's stored header (schema::kFrameHeader): sets it (a JSON null
// removes it), and its stored text, absent when the frame has none.
void put_frame_header(Session& s, int64_t frame_id, const Json& header);
std::optional<std::string> frame_header_text(Session& s, int64_t frame_id);

}  // namespace keldary::db
