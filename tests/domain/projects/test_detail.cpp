/*
 * Checks the project dossier that projects::detail builds and the light list that
 * projects::light_rows returns. Each test writes projects, blocks and frames through the fixture,
 * then reads them back and compares totals, filters, nights, exclusion causes and calibration
 * groups with figures worked out from those rows. Panels, site zones and malformed verdict details
 * get tests of their own. One test counts SQL statements instead of values, to keep the cost of a
 * dossier independent of its number of nights.
 */
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace keldary;
using projects::ProjectDetail;

namespace {

class Dossier : public test::ProjectsCatalogue {
protected:
    // A missing project is reported as a failure, but an empty detail is returned so that the test
    // goes on without reading an empty optional. Panel ids are passed through and default to none.
    ProjectDetail read(int64_t id, const std::vector<int64_t>& panels = {})
    {
        auto d = db::session_scope([&](db::Session& s) { return projects::detail(s, id, panels); });
        EXPECT_TRUE(d);
        return d.value_or(ProjectDetail{});
    }
};

std::string excluded_with(const std::string& entries, const std::string& extra = "")
{
    return "{\"lines\": " + entries + extra + "}";
}

// Kept outside the fixture because the SQLite callback below is a plain function and is registered
// without a context pointer. It has to be reset before each measurement.
int statement_count = 0;
// The parameters are those sqlite3_trace_v2 expects. Registered for SQLITE_TRACE_STMT only, so
// each call means one statement has started to run.
int count_statements(unsigned, void*, void*, void*)
{
    ++statement_count;
    return 0;
}

}  // namespace

TEST_F(Dossier, UnknownIdAndEmptyProject)
{
    // No project has been written yet, so the id cannot exist. That gives no detail at all, while
    // a project without frames gives a detail full of zeros.
    EXPECT_FALSE(db::session_scope([](db::Session& s) { return projects::detail(s, 42); }));
    const int64_t p = project("Empty");
    const ProjectDetail d = read(p);
    EXPECT_EQ(d.name, "Empty");
    EXPECT_EQ(d.status, "active");
    EXPECT_TRUE(d.filters.empty());
    EXPECT_TRUE(d.acquisitions.empty());
    EXPECT_TRUE(d.exclusion_causes.empty());
    EXPECT_TRUE(d.project_nights.empty());
    EXPECT_FALSE(d.analysis_focus());
    EXPECT_EQ(d.period(), "-");
    EXPECT_EQ(d.nights, 0);
    // With no lights the fraction is defined as zero instead of the NaN that 0.0 / 0.0 would give.
    EXPECT_EQ(d.usable_fraction(), 0.0);
    EXPECT_FALSE(d.capture_gap());
    EXPECT_FALSE(d.capture_plan_complete());
}

TEST_F(Dossier, TotalsFiltersAndNightsCountConfirmedKeptOnly)
{
    describe("Ha", "narrowband", test::HA_7);
    const int64_t p = project("M 42");
    const int64_t n1 = block(p, "2026-01-10", std::string("Cam"));
    const int64_t n2 = block(p, "2026-01-12");
    const int64_t flats = block(p, "2026-01-13");
    frame({.project_id = p, .session_id = n1, .exposure = 100.0, .size = 10, .filter = std::string("Ha")});  // auto
    judged(p, n1, "Ha", 300.0, "included", R"([{"line": "Ha", "usable": true}])", "orbel_window", std::nullopt,
           std::string("2026-01-10T22:00:00"));
    judged(p, n2, "Ha", 300.0, "excluded", R"([{"line": "Ha", "usable": false, "coverage": 0.5}])");
    judged(p, n2, "", 60.0, "included", "[]", "manual");
    frame({.project_id = p, .session_id = flats, .frame_type = "flat", .size = 500});
    frame({.project_id = p, .session_id = n1, .size = 7, .purpose = std::string("auxiliary")});  // never counted
    frame({.project_id = p, .session_id = n1, .size = 9, .origin = std::string("stack")});       // not raw

    const ProjectDetail d = read(p);
    // The auto light and the three judged ones. The flat, the auxiliary frame and the stack are
    // left out.
    EXPECT_EQ(d.lights, 4);
    // 100 + 300 + 300 + 60 seconds.
    EXPECT_DOUBLE_EQ(d.seconds_total, 760.0);
    // Only kept lights with a verdict count: 300 for Ha and 60 for the nameless one. The auto
    // light's 100 seconds are in the total but not here.
    EXPECT_DOUBLE_EQ(d.seconds_usable, 360.0);
    // Bytes follow a wider rule than lights. The flat's 500 and the auxiliary frame's 7 count, and
    // each of the three judged lights has the fixture's 1000; only the stack's 9 are left out,
    // which makes 3517.
    EXPECT_EQ(d.total_bytes, 10 + 1000 * 3 + 500 + 7);
    ASSERT_EQ(d.filters.size(), 2u);
    EXPECT_EQ(d.filters[0].filter_name, "-");  // the nameless row first
    EXPECT_EQ(d.filters[1].filter_name, "Ha");
    EXPECT_EQ(d.filters[1].frames, 3);
    // A verdict of either outcome makes a light assessed, so the auto light is the one of three
    // still open.
    EXPECT_EQ(d.filters[1].assessed_frames, 2);
    EXPECT_EQ(d.filters[1].usable_frames, 1);
    EXPECT_EQ(d.filters[1].excluded_frames, 1);
    EXPECT_EQ(d.filters[1].unassessed_frames(), 1);
    EXPECT_EQ(d.filters[1].nights, 2);
    // Two Ha lights and the nameless one, whose manual verdict counts like a model's.
    EXPECT_EQ(d.assessed_lights(), 3);
    EXPECT_EQ(d.unassessed_lights(), 1);
    EXPECT_EQ(d.analysis_focus()->filter_name, "Ha");

    // The flats-only block is no night, though its bytes count.
    ASSERT_EQ(d.project_nights.size(), 2u);
    EXPECT_EQ(d.nights, 2);
    EXPECT_EQ(d.period(), "2026-01-10 \u2013 2026-01-12");
    EXPECT_EQ(d.project_nights[0].filters, "Ha");
    EXPECT_EQ(d.project_nights[0].analysis_lines, (std::vector<std::string>{"Ha"}));
    EXPECT_EQ(d.project_nights[0].instrument, "Cam");
    EXPECT_EQ(d.project_nights[0].first_captured_at, "2026-01-10T22:00:00");
    // The start of the only timed light plus its 300 seconds of exposure. The auto light of the
    // same block has no capture time and cannot move the end.
    EXPECT_EQ(d.project_nights[0].ended_at, "2026-01-10T22:05:00");
    EXPECT_EQ(d.project_nights[1].filters, "Ha");  // the nameless light adds no name
    EXPECT_FALSE(d.project_nights[0].panel_name);
    // Night 2: one of two assessed kept, so it is the weakest.
    EXPECT_EQ(d.weakest_night()->session_id, n2);
}

TEST_F(Dossier, PanelsWidenNightsSitesAndEquipmentOnly)
{
    set("INSERT INTO observing_site (name, latitude, longitude, timezone, color) VALUES"
        " ('Zeta', 50.0, 8.0, 'Europe/Berlin', '#111111'), ('Alpha', 50.0, 8.0, 'UTC', '#222222')");
    const int64_t m = project("Veil");
    const int64_t a = project("Veil A", false, true, m);
    const int64_t b = project("Veil B", false, true, m);
    const int64_t na = block(a, "2026-08-10");
    const int64_t nb = block(b, "2026-08-12");
    set("UPDATE session SET site_lat = 50.0, site_lon = 8.0 WHERE id = " + std::to_string(na));
    frame({.project_id = a, .session_id = na, .instrument = std::string("Cam"), .telescope = std::string("Scope")});
    frame({.project_id = b, .session_id = nb, .instrument = std::string("Cam"), .telescope = std::string("Scope")});
    set("UPDATE frame SET focal_length_mm = 530.0");

    // The frames belong to the panels, not to the project asked for, so totals and filters stay
    // empty while nights, sites and equipment are filled from the panels.
    const ProjectDetail d = read(m, {a, b});
    EXPECT_EQ(d.lights, 0);
    EXPECT_EQ(d.seconds_total, 0.0);
    EXPECT_TRUE(d.filters.empty());
    EXPECT_EQ(d.nights, 2);
    ASSERT_EQ(d.project_nights.size(), 2u);
    EXPECT_EQ(d.project_nights[0].panel_name, "Veil A");
    EXPECT_EQ(d.project_nights[1].panel_name, "Veil B");
    // Two sites equally near: of the sites ordered by name, the later one wins.
    EXPECT_EQ(d.project_nights[0].site_name, "Zeta");
    EXPECT_EQ(d.project_nights[0].timezone, "Europe/Berlin");
    // Only the first block was given coordinates, so the second has no site to be matched with.
    EXPECT_FALSE(d.project_nights[1].site_name);
    EXPECT_EQ(d.sites, (std::vector<std::string>{"Zeta"}));
    // Both panels used the same set, which is listed once, with the focal length of 530.0 shown
    // without decimals.
    EXPECT_EQ(d.equipment, (std::vector<std::string>{"Cam · Scope · 530 mm"}));
    // Without the panel ids the nights of the panels are not picked up.
    EXPECT_TRUE(read(m).project_nights.empty());
}

TEST_F(Dossier, ExclusionCausesTakeTheFirstRuleThatHolds)
{
    const int64_t p = project("IC 1396");
    const int64_t n = block(p, "2026-09-01");
    // Text in front of the outlier reason shows that it is found inside a longer reason and need
    // not be the whole of it.
    const std::string outlier = std::string("something; ") + assessment::REASON_OUTLIER;
    struct Case {
        const char* expected;
        std::string detail_lines;
        std::string extra;
        std::string source;
        std::optional<std::string> reason;
    };
    // The rules run from the manual verdict through outlier reason and measured sky to coverage,
    // and other_model is what remains. Coverage 0.85 passes the default of 0.8, fails against 0.9
    // from the settings, and passes again when the analysis options give 0.5, although the
    // settings still say 0.9.
    const std::vector<Case> cases{
        {"manual", "[]", "", "manual", outlier},  // a hand verdict wins over the outlier reason
        {"background_outlier", "[]", "", "orbel_window", outlier},
        {"measured_sky",
         R"([{"line": "Ha", "usable": false, "sky_source": "measured", "measured_mag": 19.5, "threshold_mag": 20.0}])",
         "", "orbel_window", std::nullopt},
        // No options, no settings: below 0.8 is outside the window.
        {"outside_window", R"([{"line": "Ha", "usable": false, "coverage": 0.7}])", "", "orbel_window", std::nullopt},
        {"other_model", R"([{"line": "Ha", "usable": false, "coverage": 0.85}])", "", "orbel_window", std::nullopt},
        // The analysis options' minimum first, then the settings'; a null one is passed over.
        {"outside_window", R"([{"line": "Ha", "usable": false, "coverage": 0.85}])",
         R"(, "analysis_config": {"min_coverage": null}, "settings": {"min_coverage": 0.9})", "orbel_window",
         std::nullopt},
        {"other_model", R"([{"line": "Ha", "usable": false, "coverage": 0.85}])",
         R"(, "analysis_config": {"min_coverage": 0.5}, "settings": {"min_coverage": 0.9})", "orbel_window",
         std::nullopt},
        // A missing coverage reads as 0; a usable line never makes a cause.
        {"outside_window", R"([{"line": "Ha", "usable": false}])", "", "orbel_window", std::nullopt},
        {"other_model", R"([{"line": "Ha", "usable": true, "coverage": 0.1}, 7, "x"])", "", "orbel_window",
         std::nullopt},
        // Details that are no objects or lists that are none: read as empty.
        {"other_model", R"({"line": "Ha"})", R"(, "analysis_config": [1])", "orbel_window", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " " + c.detail_lines + c.extra);
        set("DELETE FROM frame");
        judged(p, n, "Ha", 60.0, "excluded", c.detail_lines + c.extra, c.source, c.reason);
        const ProjectDetail d = read(p);
        ASSERT_EQ(d.exclusion_causes.size(), 1u);
        EXPECT_EQ(d.exclusion_causes[0].key, c.expected);
        EXPECT_EQ(d.exclusion_causes[0].nights, 1);
    }
    set("DELETE FROM frame");
    judged(p, n, "Ha", 60.0, "excluded", "[]", "manual");
    judged(p, n, "Ha", 60.0, "excluded", "[]", "orbel_window", outlier);
    // It is excluded but has no verdict source from a person or a model, so neither its status nor
    // its unreadable detail may create a cause.
    frame({.project_id = p, .session_id = n, .status = "excluded", .detail = std::string("not json")});  // auto: never
    set("UPDATE frame SET analysis_detail = 'not json' WHERE analysis_status_source = 'manual'");
    const ProjectDetail d = read(p);
    ASSERT_EQ(d.exclusion_causes.size(), 2u);
    EXPECT_EQ(d.exclusion_causes[0].key, "background_outlier");  // equal figures: by key
    // Its detail was just overwritten with text that is not JSON. The cause still holds, because a
    // manual verdict is recognized by its source alone.
    EXPECT_EQ(d.exclusion_causes[1].key, "manual");
    EXPECT_EQ(d.quality_focus()->key, "background_outlier");
    // One of two assessed lights. The auto light is not in the divisor; with it the share would be
    // a third.
    EXPECT_DOUBLE_EQ(d.exclusion_causes[0].share_of_assessed(d.assessed_lights()), 0.5);
}

TEST_F(Dossier, LightRowsReadOneNightOrTheProject)
{
    const int64_t p = project("M 8");
    const int64_t n1 = block(p, "2026-07-01");
    const int64_t n2 = block(p, "2026-07-02");
    // Kept with one line out of two usable, which makes it a partial light below.
    judged(p, n1, "Duo", 60.0, "included", R"([{"line": "Ha", "usable": true}, {"line": "OIII", "usable": false}])",
           "orbel_window", std::nullopt, std::string("2024-03-01T21:14:05.120"));
    judged(p, n1, "Duo", 60.0, "excluded", R"([{"line": "Ha", "usable": false}, {"line": "OIII", "usable": false}])",
           "orbel_window", std::string("below the window"), std::string("2024-03-01T21:10"));
    judged(p, n2, "Duo", 60.0, "included", R"([{"line": "Ha", "usable": true}, {"line": "OIII", "usable": true}])");
    judged(p, n2, "Duo", 60.0, "included", R"([{"line": "Ha", "usable": false}])", "manual");
    frame({.project_id = p, .session_id = n2, .exposure = std::nullopt, .file_name = std::string("")});

    // An empty list of blocks selects nothing, whereas leaving the argument out selects the whole
    // project.
    EXPECT_TRUE(
        db::session_scope([&](db::Session& s) { return projects::light_rows(s, p, std::vector<int64_t>{}); }).empty());
    auto night = db::session_scope([&](db::Session& s) { return projects::light_rows(s, p, std::vector{n1}); });
    ASSERT_EQ(night.size(), 2u);
    // The light written second comes first, because rows are ordered by capture time: 21:10 is
    // before 21:14.
    EXPECT_EQ(night[0].lines, "none of Ha, OIII");
    EXPECT_EQ(night[0].time_of_night(), "21:10");  // shorter than a full time: what is there
    EXPECT_EQ(night[0].reason, "below the window");
    EXPECT_EQ(night[0].pot, "reject");
    EXPECT_EQ(night[1].lines, "Ha (OIII out)");
    // The fraction .120 is cut off, so the clock shows whole seconds.
    EXPECT_EQ(night[1].time_of_night(), "21:14:05");
    EXPECT_EQ(night[1].pot, "partial");
    // The night is the date of the block; the capture time lies in 2024 and does not change it.
    EXPECT_EQ(night[1].night, "2026-07-01");

    auto all = db::session_scope([&](db::Session& s) { return projects::light_rows(s, p); });
    ASSERT_EQ(all.size(), 5u);
    // Lights without a capture time first.
    EXPECT_EQ(all[0].lines, "Ha, OIII");
    EXPECT_EQ(all[1].lines, "");  // a hand verdict has no line verdict to show
    // The frame was given an empty file name, yet the row shows a usable one. It is the fifth
    // frame of this test.
    EXPECT_EQ(all[2].file_name, "5.fits");
    // A missing exposure is read as zero.
    EXPECT_EQ(all[2].exposure_seconds, 0.0);
    EXPECT_EQ(all[2].time_of_night(), "");
    EXPECT_EQ(all[2].pot, "unassessed");
}

TEST_F(Dossier, CalibrationGroupsAreTheArchivesGroupsOfThisProject)
{
    const int64_t p = project("M 42");
    const int64_t q = project("M 43");
    const int64_t n = block(p, "2026-01-10", std::string("Cam"));
    const int64_t o = block(q, "2026-01-10", std::string("Cam"));
    judged(p, n, "Ha", 300.0, "included", "[]", "manual");
    judged(p, n, "OIII", 300.0, "included", "[]", "manual");
    judged(q, o, "Ha", 300.0, "included", "[]", "manual");
    // A dark that belongs to no project, with the exposure and camera of the lights, so that there
    // is calibration data to match.
    frame({.frame_type = "dark", .exposure = 300.0, .instrument = std::string("Cam")});
    // Both lists are read in one session, so they describe the same state of the catalogue.
    auto [whole, d] = db::session_scope(
        [&](db::Session& s) { return std::make_pair(calibration::requirements(s), *projects::detail(s, p)); });
    std::vector<calibration::Requirement> picked;
    for (const auto& r : whole)
        if (r.project == "M 42") picked.push_back(r);
    // One group for each of the two filters. Without this check the comparison below would also
    // pass on two empty lists.
    EXPECT_EQ(d.calibration_groups.size(), 2u);
    // The project's groups must equal the archive's entries for it in content and order; the other
    // project's Ha light must not leak in.
    EXPECT_EQ(d.calibration_groups, picked);
}

TEST_F(Dossier, StatementCountDoesNotGrowWithNights)
{
    describe("Ha", "narrowband", test::HA_7);
    set("INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Home', 50.0, 8.0, '#111111')");
    auto make = [&](const std::string& name, int nights) {
        const int64_t p = project(name);
        for (int i = 0; i < nights; ++i) {
            // The modulus keeps the day between 10 and 27: i = 17 gives 2026-02-27, and i = 18
            // starts again with 2026-02-10x.
            const int64_t n = block(p, "2026-02-" + std::to_string(10 + i % 18) + (i >= 18 ? "x" : ""));
            set("UPDATE session SET site_lat = 50.0, site_lon = 8.0, analysis_config = '{\"name\": \"p\"}'"
                " WHERE id = " +
                std::to_string(n));
            // Every block gets one excluded and one kept light, a site position and an analysis
            // configuration, so work repeated per night in any of these areas would raise the
            // count.
            judged(p, n, "Ha", 60.0, "excluded", R"([{"line": "Ha", "usable": false}])", "orbel_window", std::nullopt,
                   std::string("2026-02-10T22:00:00"));
            judged(p, n, "Ha", 60.0, "included", R"([{"line": "Ha", "usable": true}])");
        }
        goal(p, "signal", "Ha", 3600.0);
        return p;
    };
    const int64_t small = make("small", 2);
    // Both projects exist before either is measured, so the two counts are taken over the same
    // catalogue and differ only in the project read.
    const int64_t large = make("large", 50);
    auto count = [&](int64_t id) {
        return db::session_scope([&](db::Session& s) {
            // Reset and tracing start inside the open session, so statements that opened it are
            // not counted.
            statement_count = 0;
            sqlite3_trace_v2(s.conn().handle(), SQLITE_TRACE_STMT, count_statements, nullptr);
            auto d = projects::detail(s, id);
            // A zero mask switches the trace off before the scope ends, which keeps its closing
            // statements out and leaves no callback on the connection.
            sqlite3_trace_v2(s.conn().handle(), 0, nullptr, nullptr);
            EXPECT_TRUE(d);
            return statement_count;
        });
    };
    const int a = count(small);
    const int b = count(large);
    // If the trace never fired, both counts would be zero and the equality below would prove
    // nothing.
    EXPECT_GT(a, 0);
    EXPECT_EQ(a, b);
}

TEST_F(Dossier, LightRowsTellTheTimeInTheSitesZone)
{
    set("INSERT INTO observing_site (id, name, latitude, longitude, timezone, color) VALUES"
        " (1, 'Garden', 50.0, 8.0, 'Europe/Berlin', '#111111'), (2, 'Field', -30.0, 20.0, NULL, '#222222')");
    const int64_t p = project("M 27");
    const int64_t zoned = block(p, "2026-07-01");
    const int64_t unzoned = block(p, "2026-07-02");
    const int64_t nearby = block(p, "2026-07-03");  // no site, but taken near the garden
    const int64_t nowhere = block(p, "2026-07-04");
    set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(zoned));
    set("UPDATE session SET site_id = 2 WHERE id = " + std::to_string(unzoned));
    set("UPDATE session SET site_lat = 50.0, site_lon = 8.0 WHERE id = " + std::to_string(nearby));
    // Each light is taken a day after the one before, so rows ordered by capture time line up with
    // the blocks and with the cases below.
    int day = 1;
    for (const int64_t b : {zoned, unzoned, nearby, nowhere})
        judged(p, b, "Ha", 60.0, "included", "[]", "manual", std::nullopt,
               "2026-07-0" + std::to_string(day++) + "T22:30:15.000000+00:00");
    const auto rows = db::session_scope([&](db::Session& s) { return projects::light_rows(s, p); });
    // Fatal on purpose: the loop uses the row index on the array of four cases, and a longer list
    // would read past its end.
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        const char* name;
        std::optional<std::string> zone;
        const char* clock;
    };
    // All lights were taken at 22:30:15 UTC. Berlin is two hours ahead in July, so the clock there
    // shows 00:30:15, already on the next day.
    const Case cases[] = {
        {"site with a zone: summer time there", std::string("Europe/Berlin"), "00:30:15"},
        {"site without a zone: UTC", std::nullopt, "22:30:15"},
        {"no site, nearest site's zone", std::string("Europe/Berlin"), "00:30:15"},
        {"no site anywhere near: UTC", std::nullopt, "22:30:15"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].timezone, cases[i].zone);
        // The row counts as local time exactly when a zone was found, so a UTC fallback can be
        // told apart from a site's own time.
        EXPECT_EQ(rows[i].local_time(), cases[i].zone.has_value());
        EXPECT_EQ(rows[i].time_of_night(), cases[i].clock);
    }
}
