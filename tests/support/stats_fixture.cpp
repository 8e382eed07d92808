/*
 * Inserts single catalogue rows for statistics tests and hands back their ids. Each helper opens
 * its own session scope, so a row's work is finished before the next call starts. Ids flow from
 * one helper to the next: project() feeds block(), and both feed frame() through its FrameRow, so
 * parents are made first.
 */
#include "support/stats_fixture.h"

namespace keldary::test {

void StatsCatalogue::SetUp()
{
    // The engine has to be ready before location() can open a session on it.
    db::init();
    location("vol-1");
}

void StatsCatalogue::set(const std::string& sql)
{
    db::session_scope([&](db::Session& s) { s.exec(sql); });
}

int64_t StatsCatalogue::location(const std::string& volume)
{
    return db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES (?, ?, '/mnt')", volume,
                  volume);
        return s.last_insert_id();
    });
}

int64_t StatsCatalogue::project(const std::string& name, bool hidden, bool in_statistics, std::optional<int64_t> mosaic)
{
    return db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO project (name, status, hidden, in_statistics, mosaic_id, created_at)"
                  " VALUES (?, 'active', ?, ?, ?, '2026-01-01T00:00:00+00:00')",
                  name, hidden, in_statistics, mosaic);
        return s.last_insert_id();
    });
}

int64_t StatsCatalogue::block(std::optional<int64_t> project_id, const std::string& date,
                              std::optional<std::string> instrument, std::optional<int64_t> setup)
{
    return db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO session (project_id, session_date, instrument, setup_id) VALUES (?, ?, ?, ?)",
                  project_id, date, instrument, setup);
        return s.last_insert_id();
    });
}

// Columns a test does not choose are fixed here, such as the status source "auto" and the creation
// time.
int64_t StatsCatalogue::frame(const FrameRow& r)
{
    // The counter makes paths unique: the first frame is "f/1.fits", named "frame_1.fits" unless
    // the row brings its own file_name. The path keeps the number even then, so tests can give
    // several frames the same file name.
    const int64_t n = ++frame_counter_;
    return db::session_scope([&](db::Session& s) {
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
