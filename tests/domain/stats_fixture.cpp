/*
 * Fills a catalogue database with rows for tests, through small insert helpers that each return
 * the id of the new row. SetUp opens the database, makes sure the tables exist and adds one
 * storage location. A test then usually works downwards from project to block to frame, because
 * the later rows refer to the ids of the earlier ones. Each helper opens its own session scope, so
 * nothing but ids and the frame counter is carried from one call to the next.
 */
#include "stats_fixture.h"

namespace keldary::test {

namespace {

// Only used when the catalogue does not yet hold these tables; the real
// schema, once created by the engine, makes every statement a no-op.
const char* const kTables = R"SQL(
CREATE TABLE IF NOT EXISTS storage_location (id INTEGER NOT NULL, label VARCHAR NOT NULL, volume_id VARCHAR NOT NULL,
  last_known_mount VARCHAR, total_bytes INTEGER, free_bytes INTEGER, last_seen_at VARCHAR, PRIMARY KEY (id), UNIQUE (volume_id));
CREATE TABLE IF NOT EXISTS project (id INTEGER NOT NULL, name VARCHAR NOT NULL, catalog_id VARCHAR, common_name VARCHAR,
  object_type VARCHAR, ra FLOAT, dec FLOAT, status VARCHAR NOT NULL, rating INTEGER, notes VARCHAR,
  framing_focal_length_mm FLOAT, framing_rotation_deg FLOAT, mosaic_id INTEGER, hidden BOOLEAN DEFAULT 0 NOT NULL,
  in_statistics BOOLEAN DEFAULT 1 NOT NULL, created_at VARCHAR NOT NULL, PRIMARY KEY (id),
  FOREIGN KEY (mosaic_id) REFERENCES project (id));
CREATE TABLE IF NOT EXISTS equipment_setup (id INTEGER NOT NULL, name VARCHAR NOT NULL, color VARCHAR NOT NULL,
  camera_name VARCHAR NOT NULL, telescope_name VARCHAR NOT NULL, sensor_width_px INTEGER, sensor_height_px INTEGER,
  pixel_size_um FLOAT, focal_reducer FLOAT, notes VARCHAR, created_at VARCHAR, PRIMARY KEY (id), UNIQUE (name));
CREATE TABLE IF NOT EXISTS session (id INTEGER NOT NULL, project_id INTEGER, session_date VARCHAR, instrument VARCHAR,
  telescope VARCHAR, focal_length_mm FLOAT, filter_name VARCHAR, site_lat FLOAT, site_lon FLOAT, site_elev_m FLOAT,
  site_id INTEGER, setup_id INTEGER, analysis_config JSON, notes VARCHAR, PRIMARY KEY (id),
  FOREIGN KEY (project_id) REFERENCES project (id), FOREIGN KEY (setup_id) REFERENCES equipment_setup (id));
CREATE TABLE IF NOT EXISTS frame (id INTEGER NOT NULL, session_id INTEGER, project_id INTEGER,
  storage_location_id INTEGER NOT NULL, scan_root_id INTEGER, relative_path VARCHAR NOT NULL, file_name VARCHAR,
  file_size_bytes INTEGER, file_hash VARCHAR, file_mtime VARCHAR, captured_at VARCHAR, frame_type VARCHAR,
  exposure_seconds FLOAT, filter VARCHAR, gain FLOAT, "offset" FLOAT, ccd_temp_c FLOAT, set_temp_c FLOAT,
  binning_x INTEGER, binning_y INTEGER, instrument VARCHAR, telescope VARCHAR, focal_length_mm FLOAT,
  pixel_size_um FLOAT, image_width INTEGER, image_height INTEGER, object VARCHAR, frame_ra VARCHAR, frame_dec VARCHAR,
  frame_ra_deg FLOAT, frame_dec_deg FLOAT, airmass FLOAT, object_alt FLOAT, read_mode VARCHAR, bayer_pattern VARCHAR,
  software VARCHAR, site_lat FLOAT, site_lon FLOAT, site_elev_m FLOAT, processing_origin VARCHAR,
  processing_evidence JSON, capture_purpose VARCHAR, capture_purpose_source VARCHAR, analysis_status VARCHAR NOT NULL,
  analysis_status_source VARCHAR NOT NULL, analysis_status_reason VARCHAR, analysis_detail JSON, quarantined_at VARCHAR,
  quality JSON, quality_measured_at VARCHAR, sky_measured JSON, sky_measured_at VARCHAR, raw_header JSON,
  scanned_at VARCHAR, created_at VARCHAR NOT NULL, PRIMARY KEY (id),
  FOREIGN KEY (session_id) REFERENCES session (id), FOREIGN KEY (project_id) REFERENCES project (id),
  FOREIGN KEY (storage_location_id) REFERENCES storage_location (id));
CREATE TABLE IF NOT EXISTS equipment_alias (id INTEGER NOT NULL, kind VARCHAR NOT NULL, raw_name VARCHAR NOT NULL,
  canonical_name VARCHAR NOT NULL, notes VARCHAR, PRIMARY KEY (id));
CREATE TABLE IF NOT EXISTS filter_definition (id INTEGER NOT NULL, raw_name VARCHAR NOT NULL, kind VARCHAR NOT NULL,
  lines JSON, notes VARCHAR, PRIMARY KEY (id), UNIQUE (raw_name));
)SQL";

}  // namespace

void StatsCatalogue::SetUp()
{
    // Comes first because the session scopes below need an opened database.
    db::init();
    db::session_scope([](db::Session& s) { s.exec(kTables); });
    // A frame row must name a storage location, so one has to exist before the first frame. In an
    // empty table SQLite gives it id 1.
    location("vol-1");
}

// For changes the insert helpers do not cover. The text runs as it stands with no bound values, so
// the caller writes literals and their quotes into it.
void StatsCatalogue::set(const std::string& sql)
{
    db::session_scope([&](db::Session& s) { s.exec(sql); });
}

// The volume name serves as label and as volume_id. The latter is unique, so a repeated name makes
// the insert fail, and "vol-1" is already taken by SetUp.
int64_t StatsCatalogue::location(const std::string& volume)
{
    return db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES (?, ?, '/mnt')", volume,
                  volume);
        // Has to be read in the same session straight after the insert, as a further insert would
        // replace the value.
        return s.last_insert_id();
    });
}

// mosaic is the id of another project row, which must be inserted first; an empty optional stores
// NULL. Names are not unique in the table, so two calls with one name give two projects.
int64_t StatsCatalogue::project(const std::string& name, bool hidden, bool in_statistics,
                                std::optional<int64_t> mosaic)
{
    return db::session_scope([&](db::Session& s) {
        // The fixed creation time keeps the rows the same on every run, whatever the clock says.
        s.execute("INSERT INTO project (name, status, hidden, in_statistics, mosaic_id, created_at)"
                  " VALUES (?, 'active', ?, ?, ?, '2026-01-01T00:00:00+00:00')",
                  name, hidden, in_statistics, mosaic);
        return s.last_insert_id();
    });
}

// Adds a session row. Project, instrument and setup may each be empty and are then stored as NULL,
// which allows a block that belongs to no project.
int64_t StatsCatalogue::block(std::optional<int64_t> project_id, const std::string& date,
                              std::optional<std::string> instrument, std::optional<int64_t> setup)
{
    return db::session_scope([&](db::Session& s) {
        // Columns not named here, such as the site, the filter and the analysis config, stay NULL;
        // a test that needs them can fill them through set().
        s.execute("INSERT INTO session (project_id, session_date, instrument, setup_id) VALUES (?, ?, ?, ?)",
                  project_id, date, instrument, setup);
        return s.last_insert_id();
    });
}

int64_t StatsCatalogue::frame(const FrameRow& r)
{
    // Taken before the insert so that each frame gets its own path: if the counter stood at 4,
    // this frame becomes "f/5.fits" with the file name "frame_5.fits". A name given in r replaces
    // only the file name, not the path. The number is not the row id, so callers should use the
    // returned value.
    const int64_t n = ++frame_counter_;
    return db::session_scope([&](db::Session& s) {
        // Values are bound by position: twelve placeholders up to the status, the literal 'auto'
        // as its source, then five more from the detail to the Bayer pattern. A new column has to
        // go into the same place in the column list, the values and the arguments. The project id
        // comes from r and is not derived from the session, so a caller who wants them to agree
        // sets both.
        s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                  " file_size_bytes, captured_at, frame_type, exposure_seconds, processing_origin, capture_purpose,"
                  " analysis_status, analysis_status_source, analysis_detail, instrument, telescope, filter,"
                  " bayer_pattern, created_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'auto', ?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00')",
                  r.project_id, r.session_id, r.location, "f/" + std::to_string(n) + ".fits",
                  r.file_name.value_or("frame_" + std::to_string(n) + ".fits"), r.size, r.captured_at, r.frame_type,
                  r.exposure, r.origin, r.purpose, r.status, r.detail, r.instrument, r.telescope, r.filter, r.bayer);
        return s.last_insert_id();
    });
}

}  // namespace keldary::test
