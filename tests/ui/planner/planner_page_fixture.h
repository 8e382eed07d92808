/*
 * Fills a test database for the planner page and helps tests wait for the page's background work.
 * The rows go in by dependency: the storage location, sites and filters first, then the projects,
 * then one observing session with its light frames, which refer to the ids made before. A test can
 * then use job_named to pick one of the page's jobs and wait_until to keep the event loop turning
 * until a condition holds.
 */
#pragma once
// A small catalogue for the planner page: two sites with a sky brightness (one
// with a zone) and one without, broadband, narrowband, dual-band and
// four-line filters, and projects positioned by coordinates, by their lights,
// and not at all.
#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <functional>
#include <string>

namespace keldary::test {

inline void insert_planner_fixture(db::Session& s)
{
    s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-planner')");
    // Read straight after the insert, since the next insert would replace the value. The frames
    // refer to it further down.
    const int64_t location = s.last_insert_id();
    s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) "
           "VALUES ('Dark field', 50.0, 10.0, 21.35, 'Europe/Berlin', '#4f8fda')");
    // Has a Bortle class in place of an SQM value and no time zone. The third site has neither
    // value, so its sky brightness is unknown.
    s.exec("INSERT INTO observing_site (name, latitude, longitude, bortle, color) "
           "VALUES ('Garden', 48.0, 11.0, 5, '#4f8fda')");
    s.exec("INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Unknown sky', 45.0, 7.0, "
           "'#4f8fda')");
    s.exec("INSERT INTO filter_definition (raw_name, kind) VALUES ('L', 'broadband')");
    s.exec("INSERT INTO filter_definition (raw_name, kind, effective_width_nm) VALUES ('Lum 100', 'broadband', "
           "100.0)");
    // The neighbouring raw string pieces join into one SQL statement. The JSON keeps its double
    // quotes because it sits inside single quotes in the SQL.
    s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('Ha 7nm', 'narrowband', )"
           R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}]'))");
    s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('HaOIII', 'dual', )"
           R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, )"
           R"({"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]'))");
    s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('Quad', 'multi', )"
           R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, )"
           R"({"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}, )"
           R"({"line": "SII", "center_nm": 671.6, "bandwidth_nm": 7.0}, )"
           R"({"line": "Hb", "center_nm": 486.1, "bandwidth_nm": 7.0}]'))");
    s.exec("INSERT INTO filter_definition (raw_name, kind) VALUES ('Undescribed', 'unassigned')");
    // Returns the id read from the record after the insert, so it relies on insert writing the new
    // id back into it.
    auto project = [&](const std::string& name, std::optional<double> ra, std::optional<double> dec) {
        db::Project p;
        p.name = name;
        p.ra = ra;
        p.dec = dec;
        db::insert(s, p);
        return p.id;
    };
    const int64_t m42 = project("M 42", 83.82, -5.39);
    // Has no coordinates of its own but gets three lights with positions below. "Nowhere" gets
    // neither, so nothing can place it.
    const int64_t unpositioned = project("Unpositioned", std::nullopt, std::nullopt);
    project("Nowhere", std::nullopt, std::nullopt);

    db::ObservingSession block;
    block.project_id = m42;
    block.session_date = "2026-01-20";
    // Assumes the first site inserted above received id 1, so run this on a database that has no
    // sites yet.
    block.site_id = 1;
    db::insert(s, block);
    // Counts up across all lights, so each frame gets its own path, from p1.fits to p9.fits.
    int serial = 0;
    // All frames share the one session and capture time, even those of the other project, because
    // only project, filter and position vary.
    auto light = [&](std::optional<int64_t> project, const std::string& filter, std::optional<double> ra,
                     std::optional<double> dec) {
        db::Frame f;
        f.session_id = block.id;
        f.project_id = project;
        f.storage_location_id = location;
        f.relative_path = "p" + std::to_string(++serial) + ".fits";
        f.frame_type = "light";
        f.filter = filter;
        f.exposure_seconds = 300.0;
        f.captured_at = "2026-01-20T21:00:00+00:00";
        f.frame_ra_deg = ra;
        f.frame_dec_deg = dec;
        db::insert(s, f);
    };
    for (const char* filter : {"L", "Lum 100", "Ha 7nm", "HaOIII", "Quad", "Undescribed"})
        light(m42, filter, 83.8, -5.4);
    // The three positions have the same mean and median, 10.2 and 41.2.
    light(unpositioned, "L", 10.0, 41.0);
    light(unpositioned, "L", 10.4, 41.4);
    light(unpositioned, "L", 10.2, 41.2);
}

// Runs the event loop until the condition holds or the time is up.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before each round and again at the end, so it may be called many
    // times and should have no side effects. The short sleep keeps the loop from using a full core
    // when no events are waiting.
    while (!done() && waited.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Events are handled once more and the condition is asked afresh, so the result is the state
    // at return, even after the time ran out.
    QCoreApplication::processEvents();
    return done();
}

// The page's job that runs on the thread of that name.
inline const ui::BackgroundJob* job_named(const QObject& page, const char* thread_name)
{
    // Searches children at any depth and returns the first match, still owned by the page. Without
    // a match the result is null, so callers must check it.
    for (const auto* job : page.findChildren<ui::BackgroundJob*>())
        if (job->thread_name() == QLatin1String(thread_name)) return job;
    return nullptr;
}

}  // namespace keldary::test
