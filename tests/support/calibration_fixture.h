/*
 * Gives each test its own database and turns short frame descriptions into catalogue rows. Set-up
 * opens the database and stores one storage location, which the frames added later point to. Tests
 * call project() and night() first when a frame needs a parent, put the returned ids into a
 * CalFrame, and pass it to add(), which returns the new frame's id.
 */
#pragma once
// A small catalogue for the calibration tests: frames are written with plain
// SQL so each case shows exactly the header values it depends on.
#include "db/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keldary::test {

// The defaults describe a complete, usable dark, so a test sets only the fields it is about. An
// empty optional stands for a value the header did not give, which differs from zero.
struct CalFrame {
    std::string type = "dark";
    std::optional<std::string> camera = std::string("Cam A");
    std::optional<double> exposure = 300.0;
    std::optional<double> gain = 100.0;
    std::optional<double> offset = 50.0;
    std::optional<double> temp = -10.0;
    std::optional<int64_t> binning = 1;
    std::optional<std::string> read_mode;
    std::optional<std::string> filter;
    std::optional<int64_t> session;
    std::optional<int64_t> project;
    std::optional<std::string> telescope;
    std::string status = "included";
    std::optional<std::string> quarantined;
    std::optional<std::string> quality;
    std::optional<std::string> captured;
    std::optional<std::string> purpose;
    std::optional<std::string> origin;
};

class CalibrationCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::init();
        // This must be the first location inserted, because add() writes the literal
        // storage_location_id 1.
        db::session_scope([](db::Session& s) {
            s.execute(
                "INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('v', 'vol-1', '/mnt')");
        });
    }
    // Runs before home_ is destroyed, so the database is let go while its folder object still
    // exists.
    void TearDown() override { db::reset(); }

    int64_t project(const std::string& name)
    {
        return db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                      " VALUES (?, 'active', 0, 1, '2026-01-01T00:00:00+00:00')",
                      name);
            return s.last_insert_id();
        });
    }
    int64_t night(const std::string& date, std::optional<int64_t> project_id = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", project_id, date);
            return s.last_insert_id();
        });
    }
    int64_t add(const CalFrame& f)
    {
        // The number keeps paths distinct: the first frame gets f/1.fits and the second f/2.fits,
        // even when their header values are equal.
        const int64_t n = ++serial_;
        return db::session_scope([&](db::Session& s) {
            // Values bind by position, so a new column needs its placeholder and its argument at
            // the same place.
            s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " frame_type, instrument, exposure_seconds, gain, \"offset\", set_temp_c, binning_x, read_mode,"
                      " \"filter\", telescope, analysis_status, analysis_status_source, quarantined_at, quality,"
                      " captured_at, capture_purpose, processing_origin, created_at)"
                      " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'auto', ?, ?, ?, ?, ?,"
                      " '2026-01-01T00:00:00+00:00')",
                      f.project, f.session, "f/" + std::to_string(n) + ".fits", "f" + std::to_string(n) + ".fits",
                      f.type, f.camera, f.exposure, f.gain, f.offset, f.temp, f.binning, f.read_mode, f.filter,
                      f.telescope, f.status, f.quarantined, f.quality, f.captured, f.purpose, f.origin);
            return s.last_insert_id();
        });
    }
    void add_many(int count, CalFrame f)
    {
        // The copies differ only in id and file name; a count of zero adds nothing.
        for (int i = 0; i < count; ++i) add(f);
    }

    TempDataHome home_;
    int64_t serial_ = 0;
};

}  // namespace keldary::test
