/*
 * Fills small catalogues and checks the counts that summarise returns for them. Both tests open
 * the engine on a temporary data home, write in one unit of work and summarise in a later one, so
 * the counts come from committed rows. The first test separates rows that count from similar ones
 * that do not; the second covers values, notes and ratings entered by hand.
 */
#include "db/database_reset_summary.h"
#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;

TEST(ResetSummary, CountsRebuildableRowsAndDecisions)
{
    test::TempDataHome home;
    db::init();
    // A newly created catalogue must equal a default summary, so a counted row put in by the setup
    // itself would show here.
    EXPECT_EQ(db::session_scope([](db::Session& s) { return db::summarise(s); }), db::ResetSummary{});

    db::session_scope([](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "disk";
        loc.volume_id = "vol-1";
        // insert writes the new id back into loc, which the frames below need for their storage
        // location.
        db::insert(s, loc);
        db::Project p;
        p.name = "M 31";
        db::insert(s, p);
        auto frame = [&](const char* path, std::optional<std::string> type, std::optional<std::string> origin,
                         const char* source) {
            db::Frame f;
            f.storage_location_id = loc.id;
            f.relative_path = path;
            f.frame_type = type;
            f.processing_origin = origin;
            f.analysis_status_source = source;
            db::insert(s, f);
        };
        frame("a.fits", "light", std::nullopt, "manual");
        frame("b.fits", "light", std::nullopt, "orbel_window");
        frame("c.fits", "light", std::nullopt, "auto");
        frame("d.xisf", "light", std::string("integrated"), "manual");  // processing output
        frame("e.fits", "dark", std::nullopt, "manual");
        db::FilterDefinition described, unassigned;
        described.raw_name = "Ha";
        described.kind = "narrowband";
        // No kind is set, so this filter does not count as described: two are stored and one is
        // expected.
        unassigned.raw_name = "L";
        db::insert(s, described);
        db::insert(s, unassigned);
        db::ObservingSite site;
        site.name = "Garden";
        db::insert(s, site);
        db::ObjectAlias oa;
        oa.raw_object = "Andromeda";
        oa.project_id = p.id;
        db::insert(s, oa);
        db::EquipmentAlias ea;
        ea.kind = "instrument";
        ea.raw_name = "ZWO ASI2600MM";
        ea.canonical_name = "ASI2600MM";
        db::insert(s, ea);
        db::put_setting(s, "features", Json::object({{"orbel", true}}));
        db::CalibrationExclusion ce;
        ce.frame_type = "dark";
        db::insert(s, ce);
    });

    const auto summary = db::session_scope([](db::Session& s) { return db::summarise(s); });
    EXPECT_EQ(summary.frames, 5);
    EXPECT_EQ(summary.projects, 1);
    EXPECT_EQ(summary.described_filters, 1);
    EXPECT_EQ(summary.sites, 1);
    // One object alias and one equipment alias, added together.
    EXPECT_EQ(summary.aliases, 2);
    EXPECT_EQ(summary.settings, 1);
    EXPECT_EQ(summary.calibration_exclusions, 1);
    // a.fits and b.fits. c.fits has an automatic status, d.xisf is processing output and e.fits is
    // a dark.
    EXPECT_EQ(summary.assessed_lights, 2);
    // a.fits, d.xisf and e.fits, those with source "manual"; the orbel_window one is not a hand
    // verdict.
    EXPECT_EQ(summary.hand_verdicts, 3);  // a hand verdict on any frame is lost
}

// What the user entered that no scan rebuilds is counted for the warning.
TEST(ResetSummary, CountsWhatWasEnteredByHand)
{
    test::TempDataHome home;
    db::init();
    db::session_scope([](db::Session& s) {
        db::Project a, b, c;
        a.name = "M 31";
        a.framing_focal_length_mm = 530.0;
        a.framing_rotation_deg = 90.0;
        a.rating = 5;
        a.notes = "needs more OIII";
        b.name = "M 42";
        b.framing_rotation_deg = 0.0;  // a stated zero is a stated value
        b.notes = " ";                 // blank is no note
        c.name = "M 45";
        // Goes through pointers so that the ids land in a, b and c themselves; the session and the
        // goal below use a.id.
        for (auto* p : {&a, &b, &c}) db::insert(s, *p);
        db::ObservingSession night;
        night.project_id = a.id;
        night.notes = "clouds after 2";
        db::insert(s, night);
        s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds, created_at,"
                  " updated_at) VALUES (?, 'filter', 'Ha', 'ha', 36000, '2026-01-01T00:00:00+00:00',"
                  " '2026-01-01T00:00:00+00:00')",
                  a.id);
    });
    const auto summary = db::session_scope([](db::Session& s) { return db::summarise(s); });
    EXPECT_EQ(summary.goals, 1);
    // Focal length and rotation count separately: two from a, and the zero rotation from b.
    EXPECT_EQ(summary.stated_values, 3);
    // One on project a and one on the observing session; the blank note on b is left out.
    EXPECT_EQ(summary.notes, 2);
    EXPECT_EQ(summary.ratings, 1);
    EXPECT_EQ(summary.hand_verdicts, 0);
}
