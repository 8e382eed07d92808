// Assessment tunables: rules, resolution per site, the stored row and the verdict record.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/assessment_settings.h"
#include "support/test_support.h"

using namespace keldary;
using namespace keldary::settings;

namespace {

// Gives back the text of the ValueError the constructor throws, or an empty string when the fields
// are accepted, so one comparison covers both acceptance and exact wording. Any other exception
// type escapes and fails the test.
std::string refusal(const AssessmentFields& f)
{
    try {
        AssessmentSettings s(f);
        return "";
    } catch (const ValueError& e) {
        return e.what();
    }
}

// The same for a stored row. Both json_loads and from_json run inside the try, so a ValueError
// from either one is returned as text.
std::string load_refusal(const std::string& stored)
{
    try {
        from_json(json_loads(stored));
        return "";
    } catch (const ValueError& e) {
        return e.what();
    }
}

}  // namespace

TEST(AssessmentSettings, RulesInOrder)
{
    AssessmentFields f;
    EXPECT_EQ(refusal(f), "");
    // Aggregate and coverage are both broken here, and the message names the aggregate, which pins
    // the order of the checks. Mending the aggregate then uncovers the coverage refusal.
    f.aggregate = "most";
    f.min_coverage = 0.0;
    EXPECT_EQ(refusal(f), "unknown aggregate 'most'");
    f.aggregate = AGGREGATE_ALL;
    EXPECT_EQ(refusal(f), "min_coverage has to be in (0, 1]");
    f.min_coverage = 1.5;
    EXPECT_EQ(refusal(f), "min_coverage has to be in (0, 1]");
    // The upper end of the range is included, so 1.0 passes and only the background limit is left
    // to refuse.
    f.min_coverage = 1.0;
    f.max_background_z = 0.0;
    EXPECT_EQ(refusal(f), "max_background_z has to be positive, or unset");
    f.max_background_z = 2.5;
    EXPECT_EQ(refusal(f), "");
    // The lower end is open: 0.0 was refused above, while a small positive share is accepted.
    f.min_coverage = 0.01;
    EXPECT_EQ(refusal(f), "");
}

TEST(AssessmentSettings, ResolvedPerSite)
{
    struct Case {
        double sqm;
        std::optional<double> bb, nb;
        bool relative;
        double want_bb, want_nb;
    };
    // With relative thresholds on, the offsets are added to the site's brightness: 19.0 - 0.7 =
    // 18.3 and 19.0 + 1.8 = 20.8. A threshold given for the site replaces only its own half of the
    // pair. 20.1234567 yields 19.423 and 21.923, so results are rounded to three decimals. With
    // the mode off, brightness has no effect, yet a given 19.5 still wins.
    const Case cases[] = {
        {21.3, {}, {}, true, 20.6, 23.1},           {19.0, {}, {}, true, 18.3, 20.8},
        {19.0, 19.5, {}, true, 19.5, 20.8},         {19.0, {}, 21.0, true, 18.3, 21.0},
        {20.1234567, {}, {}, true, 19.423, 21.923}, {19.0, {}, {}, false, 20.6, 23.1},
        {19.0, 19.5, {}, false, 19.5, 23.1},
    };
    for (const Case& c : cases) {
        AssessmentFields f;
        f.relative_thresholds = c.relative;
        const AssessmentSettings base(f);
        const AssessmentSettings site = base.for_site(c.sqm, c.bb, c.nb);
        EXPECT_EQ(site.threshold_broadband(), c.want_bb) << c.sqm;
        EXPECT_EQ(site.threshold_narrowband(), c.want_nb) << c.sqm;
        // The mode and offsets travel unchanged.
        EXPECT_EQ(site.relative_thresholds(), c.relative);
        EXPECT_EQ(site.relative_broadband(), -0.7);
        EXPECT_EQ(site.relative_narrowband(), 1.8);
    }
    // At the reference brightness the pair equals the absolute one: unchanged, no rounding.
    AssessmentFields odd;
    // Rounding to three decimals would turn this into 20.6, so equality below shows that absolute
    // thresholds pass through untouched.
    odd.threshold_broadband = 20.60000001;
    odd.relative_thresholds = false;
    const AssessmentSettings unrounded(odd);
    EXPECT_EQ(unrounded.for_site(19.0), unrounded);
    EXPECT_EQ(DEFAULTS.for_site(RELATIVE_REFERENCE_SQM), DEFAULTS);
    // The window settings carry the resolved pair, not the absolute defaults, followed by the
    // minimum altitude and the gap.
    const night::WindowSettings w = DEFAULTS.for_site(19.0).window();
    EXPECT_EQ(w, (night::WindowSettings{18.3, 20.8, 20.0, 12.0}));
}

TEST(AssessmentSettings, VerdictRecordAndStoredRow)
{
    AssessmentFields f;
    f.max_background_z = 3.0;
    const AssessmentSettings s = AssessmentSettings(f).for_site(19.0);
    // The verdict record holds the resolved thresholds under short keys and leaves out the two
    // offsets. Comparing dumped text pins key order and number format too.
    EXPECT_EQ(json_dumps(s.as_record()),
              "{\"t_bb\": 18.3, \"t_nb\": 20.8, \"min_alt\": 20.0, \"gap_min\": 12.0, \"min_coverage\": 1.0, "
              "\"aggregate\": \"any_line\", \"max_background_z\": 3.0, \"use_measured_sky\": true, "
              "\"relative_thresholds\": true}");
    // The stored row uses the full names, includes the offsets, and writes an unset background
    // limit as null, which from_json reads back as unset.
    EXPECT_EQ(json_dumps(DEFAULTS.as_json()),
              "{\"threshold_broadband\": 20.6, \"threshold_narrowband\": 23.1, \"min_altitude_deg\": 20.0, "
              "\"gap_minutes\": 12.0, \"min_coverage\": 1.0, \"aggregate\": \"any_line\", \"max_background_z\": null, "
              "\"use_measured_sky\": true, \"relative_thresholds\": true, \"relative_broadband\": -0.7, "
              "\"relative_narrowband\": 1.8}");
}

TEST(AssessmentSettings, StoredObjectsLaidOverDefaults)
{
    // Valid JSON that is not an object counts as no settings at all and is not refused.
    EXPECT_EQ(from_json(json_loads("[1, 2]")), DEFAULTS);
    EXPECT_EQ(from_json(json_loads("\"text\"")), DEFAULTS);
    const AssessmentSettings only = from_json(json_loads("{\"relative_thresholds\": false}"));
    EXPECT_FALSE(only.relative_thresholds());
    EXPECT_EQ(only.for_site(19.0).threshold_broadband(), 20.6);
    AssessmentFields expected;
    expected.relative_thresholds = false;
    EXPECT_EQ(only.fields(), expected);
    // Unknown keys are ignored, and an integer is accepted where a double is kept.
    EXPECT_EQ(from_json(json_loads("{\"future_tunable\": 7, \"gap_minutes\": 10}")).gap_minutes(), 10.0);

    // Stored values meet the same rules as the constructor's, with the same messages. A value of
    // the wrong type is refused as well, not replaced by its default.
    EXPECT_EQ(load_refusal("{\"aggregate\": \"most\"}"), "unknown aggregate 'most'");
    EXPECT_EQ(load_refusal("{\"aggregate\": 5}"), "unknown aggregate 5");
    EXPECT_EQ(load_refusal("{\"min_coverage\": 0}"), "min_coverage has to be in (0, 1]");
    EXPECT_EQ(load_refusal("{\"max_background_z\": 0}"), "max_background_z has to be positive, or unset");
    EXPECT_EQ(load_refusal("{\"gap_minutes\": \"twelve\"}"), "gap_minutes has to be a number");
    EXPECT_EQ(from_json(json_loads("{\"max_background_z\": null}")).max_background_z(), std::nullopt);
}

TEST(AssessmentSettings, LoadAndSaveThroughTheCatalogue)
{
    test::TempDataHome home;
    db::session_scope([](db::Session& s) { EXPECT_EQ(load(s), DEFAULTS); });
    AssessmentFields f;
    f.threshold_broadband = 19.8;
    f.aggregate = AGGREGATE_ALL;
    f.max_background_z = 2.5;
    f.use_measured_sky = false;
    const AssessmentSettings changed(f);
    // Comparing addresses shows that save hands back a reference to its own argument, not a copy.
    db::session_scope([&](db::Session& s) { EXPECT_EQ(&save(s, changed), &changed); });
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(load(s), changed);
        EXPECT_EQ(json_dumps(*db::get_setting(s, SETTINGS_KEY)), json_dumps(changed.as_json()));
    });
    // A broken row makes load fail, and the unit of work rolls back.
    db::session_scope(
        [](db::Session& s) { db::put_setting(s, SETTINGS_KEY, json_loads("{\"aggregate\": \"most\"}")); });
    EXPECT_THROW(db::session_scope([](db::Session& s) { load(s); }), ValueError);
}
