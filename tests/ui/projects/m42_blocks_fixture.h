// A catalogue the real night assessment can model: one site, an Ha and a
// dual-band filter described by their lines, and blocks of M 42 lights.
#pragma once

#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace keldary::test {

class M42Blocks : public ::testing::Test {
protected:
    TempDataHome home;
    int64_t location = 0;
    int64_t project = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-m42')");
            location = s.last_insert_id();
            s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) "
                   "VALUES ('Home', 50.0, 10.0, 21.5, 'Europe/Berlin', '#4f8fda')");
            s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('Ha', 'narrowband', )"
                   R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}]'))");
            s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('Duo', 'narrowband', )"
                   R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, )"
                   R"({"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]'))");
            db::Project p;
            p.name = "M 42";
            db::insert(s, p);
            project = p.id;
        });
    }

    // A block of two lights pointing at M 42 in the evening; without a site
    // it cannot be modelled.
    int64_t block(const std::string& date, const std::string& filter = "Ha", bool with_site = true)
    {
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.session_date = date;
            b.project_id = project;
            if (with_site) b.site_id = 1;
            db::insert(s, b);
            for (int i = 0; i < 2; ++i) {
                db::Frame f;
                f.session_id = b.id;
                f.project_id = project;
                f.storage_location_id = location;
                f.relative_path = "f" + std::to_string(b.id) + "_" + std::to_string(i) + ".fits";
                f.file_name = "f" + std::to_string(i) + ".fits";
                f.frame_type = "light";
                f.filter = filter;
                f.captured_at = date + "T21:0" + std::to_string(i * 5) + ":00+00:00";
                f.exposure_seconds = 300.0;
                f.frame_ra_deg = 83.82;
                f.frame_dec_deg = -5.39;
                db::insert(s, f);
            }
            return b.id;
        });
    }

    // Runs the event loop until the condition holds or a minute has passed.
    static bool wait_for(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
};

}  // namespace keldary::test
