/*
 * Checks how light frames are grouped and paired with darks, bias, flats and dark flats, and how
 * many frames make a pairing sufficient. The rule tests build requirements and pool entries in
 * memory and call the matchers directly. The fixture tests write frames into a catalogue and read
 * the pool and the groups back through database sessions. Where the production path folds, narrows
 * or shares work, its result is compared with a plainer computation of the same answer: a single
 * SQL statement, a scan over the groups, or the whole archive's result cut down to one project.
 * Data for those comparisons comes from a small deterministic generator, and lower bounds on the
 * result sizes keep them from passing on next to nothing.
 */
#include "domain/calibration/calibration.h"
#include "support/calibration_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace keldary;
using namespace keldary::calibration;
using keldary::test::CalFrame;

namespace {

using Matching = keldary::test::CalibrationCatalogue;

// Runs in a session scope of its own and hands back plain values, so a test can add more frames
// between two calls and compare the results after both sessions have ended.
std::vector<Requirement> groups(bool cleaned_only = false, std::optional<std::string> project = std::nullopt)
{
    return db::session_scope([&](db::Session& s) { return requirements(s, cleaned_only, project); });
}

std::vector<PoolEntry> read_pool()
{
    return db::session_scope([](db::Session& s) { return pool(s); });
}

// Shares camera, gain 100, offset 50 and binning 1 with entry() below, so by default the two agree
// on the sensor and a test varies just the value it is about. The filter and night matter to
// flats; a test on flats has to give its entries the same two.
Requirement lights_at(std::optional<double> exposure, std::optional<double> temp = -10.0)
{
    Requirement r;
    r.instrument = "Cam A";
    r.gain = 100.0;
    r.offset = 50.0;
    r.set_temp_c = temp;
    r.exposure_seconds = exposure;
    r.binning = 1;
    r.filter = "Ha";
    r.night = "2024-01-05";
    return r;
}

// Leaves filter, night and read mode absent. That is enough for darks and bias, which match
// without them, while a flat needs its filter and night filled in by the test.
PoolEntry entry(const std::string& kind, std::optional<double> exposure, int64_t frames,
                std::optional<double> temp = -10.0)
{
    PoolEntry e;
    e.frame_type = kind;
    e.instrument = "Cam A";
    e.gain = 100.0;
    e.offset = 50.0;
    e.set_temp_c = temp;
    e.exposure_seconds = exposure;
    e.binning = 1;
    e.frames = frames;
    return e;
}

}  // namespace

TEST(CalibrationRules, CloseEnoughTable)
{
    // Two absent values count as equal even at tolerance 0, whereas one absent value fails against
    // a present one however wide the tolerance is, here 5.
    struct Case {
        const char* name;
        std::optional<double> a, b;
        double tol;
        bool expected;
    };
    // The limit itself is inside: -10 against -9 differs by exactly 1.0 and passes at tolerance
    // 1.0, while -11.5 differs by 1.5 and fails.
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, 0.0, true}, {"one absent", 1.0, std::nullopt, 5.0, false},
        {"other absent", std::nullopt, 1.0, 5.0, false},        {"at the tolerance", -10.0, -9.0, 1.0, true},
        {"past the tolerance", -10.0, -11.5, 1.0, false},       {"exposure inside", 300.0, 300.04, 0.05, true},
        {"exposure outside", 300.0, 300.06, 0.05, false},       {"exact zero tolerance", 100.0, 100.0, 0.0, true},
        {"zero tolerance differs", 100.0, 101.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(close_enough(c.a, c.b, c.tol), c.expected);
    }
}

TEST(CalibrationRules, ReportAndLabel)
{
    // The label joins frame count, exposure, temperature, gain and night in this order, and whole
    // numbers print without decimals. The absent filter leaves no gap.
    auto e = entry(DARK, 300.0, 24);
    e.night = "2024-01-05";
    EXPECT_EQ(e.label(), "24× · 300 s · -10 °C · gain 100 · 2024-01-05");
    // An empty string is treated like an absent value: filter and night vanish together with their
    // separators, as does the reset gain, while 0.5 keeps its fraction.
    e.filter = "";
    e.night = "";
    e.gain.reset();
    e.exposure_seconds = 0.5;
    EXPECT_EQ(e.label(), "24× · 0.5 s · -10 °C");

    // The count decides the status: 19 darks fall short of 20 and get the "19 of 20" prefix, and
    // 20 are enough and keep the detail bare. Bias at 29 is still short, and flats suffice at 15.
    // Zero frames are missing rather than short, so the detail stays without a prefix.
    EXPECT_EQ(report(DARK, 19, "x"), (Match{DARK, 19, STATUS_SHORT, "19 of 20 · x"}));
    EXPECT_EQ(report(DARK, 20, "x"), (Match{DARK, 20, STATUS_OK, "x"}));
    EXPECT_EQ(report(BIAS, 29, "x").status, STATUS_SHORT);
    EXPECT_EQ(report(FLAT, 15, "x").status, STATUS_OK);
    EXPECT_EQ(report(DARK_FLAT, 0, "x"), (Match{DARK_FLAT, 0, STATUS_MISSING, "x"}));
}

TEST(CalibrationRules, DarkTemperatureAndExposureEdges)
{
    // Pairs one light temperature with one dark temperature and exposure; the lights stay at 300
    // s, so a dark exposure of 300.04 is 0.04 s off and 300.06 is 0.06 s off, on either side of
    // the 0.05 s tolerance.
    struct Case {
        const char* name;
        std::optional<double> light_temp, dark_temp, dark_exposure;
        const char* status;
    };
    const Case cases[] = {
        {"one degree warmer", -10.0, -9.0, 300.0, STATUS_OK},
        {"one degree colder", -10.0, -11.0, 300.0, STATUS_OK},
        {"one and a half colder", -10.0, -11.5, 300.0, STATUS_MISSING},
        {"no set point on both", std::nullopt, std::nullopt, 300.0, STATUS_OK},
        {"light without set point", std::nullopt, -10.0, 300.0, STATUS_MISSING},
        {"exposure 0.04 longer", -10.0, -10.0, 300.04, STATUS_OK},
        {"exposure 0.06 longer", -10.0, -10.0, 300.06, STATUS_MISSING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twenty frames are exactly enough for darks, so the status can come out just as OK or
        // MISSING and shows whether the entry matched, with no SHORT in between.
        const auto m = match_darks({entry(DARK, c.dark_exposure, 20, c.dark_temp)}, lights_at(300.0, c.light_temp));
        EXPECT_EQ(m.status, c.status);
    }
}

TEST(CalibrationRules, DarkDetailTexts)
{
    const auto group = lights_at(300.0);
    // The available exposures are listed in ascending order, not in pool order: 600 s goes in
    // first and 60 s is named first.
    EXPECT_EQ(match_darks({entry(DARK, 600.0, 20), entry(DARK, 60.0, 20)}, group).detail,
              "none at this exposure; available: 60 s, 600 s");
    // A dark at the right exposure but gain 200 is no candidate for lights at gain 100, so the
    // text says that nothing exists for the camera and gain instead of listing its exposure.
    auto other_gain = entry(DARK, 300.0, 20);
    other_gain.gain = 200.0;
    EXPECT_EQ(match_darks({other_gain}, group).detail, "no darks for this camera and gain at all");
    // This dark agrees on camera and gain but has no exposure. It therefore counts as existing,
    // which selects the "available" text, yet adds nothing to the list, which ends empty.
    EXPECT_EQ(match_darks({entry(DARK, std::nullopt, 5)}, group).detail, "none at this exposure; available: ");
    // Darks of every night count together; the detail is the first entry's label.
    auto a = entry(DARK, 300.0, 12);
    a.night = "2024-01-01";
    auto b = entry(DARK, 300.02, 9);
    b.night = "2024-02-01";
    // 12 and 9 frames give 21, which passes the 20 that neither entry reaches alone; 300.02 s lies
    // within 0.05 s of the lights' 300 s.
    EXPECT_EQ(match_darks({a, b}, group), (Match{DARK, 21, STATUS_OK, a.label()}));
    EXPECT_EQ(match_bias({}, group).detail, "none for this camera and gain");
}

// Flats have to come from the lights' own night, and dark flats are judged against the flats that
// matched, not against the lights. Without a matching flat there is nothing for a dark flat to
// correct.
TEST(CalibrationRules, FlatsFollowNightAndDarkFlatsFollowFlats)
{
    auto group = lights_at(300.0);
    auto flat_on = [](const char* night, int64_t frames, std::optional<double> exposure = 2.0) {
        auto f = entry(FLAT, exposure, frames);
        f.filter = "Ha";
        f.night = night;
        f.gain = 0.0;  // flats never compare gain
        return f;
    };
    // The later night is listed first on purpose of the check below: the detail has to name the
    // nights in date order whatever order the pool has.
    const std::vector<PoolEntry> other_nights = {flat_on("2024-02-01", 20), flat_on("2023-12-01", 20)};
    const auto flats = match_flats(other_nights, group);
    EXPECT_EQ(flats.status, STATUS_MISSING);
    EXPECT_EQ(flats.detail, "none from this night; flats exist from 2023-12-01, 2024-02-01");
    // Flats exist but none match this night, so dark flats are reported as not needed. That status
    // counts as satisfied although no frames were found, which keeps a lack of flats from being
    // reported twice.
    const auto dark_flats = match_dark_flats(other_nights, group);
    EXPECT_EQ(dark_flats, (Match{DARK_FLAT, 0, STATUS_NOT_NEEDED, "no flats to calibrate"}));
    EXPECT_TRUE(dark_flats.satisfied());
    EXPECT_EQ(match_flats({}, group).detail, "none for this filter");

    // The flats are 2 s long and the dark flat 5 s, so the dark flat does not match. Matching bias
    // in the pool adds the hint to the detail text; the status itself is not upgraded by it.
    std::vector<PoolEntry> with_bias = {flat_on("2024-01-05", 15), entry(BIAS, 0.0, 30), entry(DARK_FLAT, 5.0, 20)};
    EXPECT_EQ(match_flats(with_bias, group).status, STATUS_OK);
    EXPECT_EQ(match_dark_flats(with_bias, group).detail, "none at the flats' exposure (bias could stand in)");
    // 2.03 s is within 0.05 s of the flats' 2 s, and 15 frames are enough for dark flats.
    with_bias.push_back(entry(DARK_FLAT, 2.03, 15));
    EXPECT_EQ(match_dark_flats(with_bias, group).status, STATUS_OK);
    // The order of entries matters here: index 1 is the bias and the last element is the 2.03 s
    // dark flat just added. What remains is the flat and the 5 s dark flat, so the same failure is
    // now reported without the bias hint.
    with_bias.erase(with_bias.begin() + 1);
    with_bias.pop_back();
    EXPECT_EQ(match_dark_flats(with_bias, group).detail, "none at the flats' exposure");
}

// Separates three ways a light can count. An included one is counted and usable, an excluded or
// quarantined one is counted but not usable, and one with an auxiliary purpose or a processing
// origin does not enter the group at all.
TEST_F(Matching, GroupsCountUsableLightsAndMatchThePool)
{
    const auto p = project("M 31");
    const auto n = night("2024-01-05", p);
    for (int i = 0; i < 3; ++i) add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p});
    add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p, .status = "excluded"});
    add({.type = "light",
         .exposure = 300.0,
         .filter = "Ha",
         .session = n,
         .project = p,
         .quarantined = "2026-01-01T00:00:00+00:00"});
    add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p, .purpose = "auxiliary"});
    add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p, .origin = "pixinsight"});
    // One dark fewer than the 20 required, while the other three kinds reach their minimum
    // exactly, so darks alone keep the group from being complete.
    add_many(19, {.type = "dark", .exposure = 300.0});
    add_many(30, {.type = "bias", .exposure = 0.0});
    add_many(15, {.type = "flat", .exposure = 2.0, .filter = "Ha", .session = n});
    add_many(15, {.type = "dark_flat", .exposure = 2.0});

    const auto all = groups();
    ASSERT_EQ(all.size(), 1u);
    const auto& g = all[0];
    EXPECT_EQ(g.project, "M 31");
    // Three usable lights plus the excluded and the quarantined one make 5. The seconds follow
    // this count and not the usable one: 5 × 300 s = 1500 s.
    EXPECT_EQ(g.lights, 5);
    EXPECT_EQ(g.usable_lights, 3);
    EXPECT_DOUBLE_EQ(g.seconds, 1500.0);
    ASSERT_TRUE(g.evaluated());
    EXPECT_EQ(g.match(DARK)->status, STATUS_SHORT);
    // The short-count prefix from report() stands before the entry's label. The label names no
    // night because these darks were added without a session.
    EXPECT_EQ(g.match(DARK)->detail, "19 of 20 · 19× · 300 s · -10 °C · gain 100");
    EXPECT_EQ(g.match(BIAS)->status, STATUS_OK);
    EXPECT_EQ(g.match(FLAT)->status, STATUS_OK);
    EXPECT_EQ(g.match(DARK_FLAT)->status, STATUS_OK);
    // A short kind blocks completeness but is not listed as missing, so a group can be incomplete
    // while its missing list is empty.
    EXPECT_FALSE(g.complete());
    EXPECT_TRUE(g.missing().empty());
}

namespace {

// The statements of this connection that pick calibration frames by their
// type and read them otherwise than from a calibration index: a read whose
// condition no longer holds its index's own, word for word, goes through
// the rows of every frame of those types.
std::vector<std::string> calibration_reads_off_their_indexes(db::Session& s)
{
    std::vector<std::string> off;
    sqlite3* handle = s.conn().handle();
    // Walks the statements still prepared on this connection, so it has to run on the same session
    // as the reads and after them. The explain statement made inside the loop lives on that
    // connection too and is finalized before the walk moves on.
    for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st)) {
        const std::string sql = sqlite3_sql(st);
        // Statements are recognised by their literal SQL text. A query that spells the type
        // condition differently, or binds the type as a parameter, is passed over here.
        if (sql.find("frame_type = 'dark'") == std::string::npos &&
            sql.find("frame_type IN ('dark'") == std::string::npos)
            continue;
        std::string plan;
        sqlite3_stmt* explain = nullptr;
        // Column 3 of a query plan row holds the readable detail. If preparing fails, the plan
        // stays empty and the statement is reported as off its index; finalizing the null handle
        // is then a harmless no-op.
        if (sqlite3_prepare_v2(handle, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &explain, nullptr) == SQLITE_OK)
            while (sqlite3_step(explain) == SQLITE_ROW)
                plan += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)) + std::string("\n");
        sqlite3_finalize(explain);
        // A single plan line that names a covering calibration index lets the statement pass.
        // Covering means that SQLite answers from the index alone without visiting the table rows;
        // the plan is kept with the SQL so that a failure shows both.
        if (plan.find("COVERING INDEX ix_frame_calibration_") == std::string::npos) off.push_back(sql + "\n" + plan);
    }
    return off;
}

}  // namespace

TEST_F(Matching, CalibrationReadsSeekTheirIndexes)
{
    const auto p = project("M 31");
    const auto n = night("2024-01-05", p);
    std::vector<int64_t> lights;
    for (int i = 0; i < 3; ++i)
        lights.push_back(add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p}));
    add_many(4, {.type = "dark", .exposure = 300.0, .quality = R"({"background": 500})"});
    add_many(4, {.type = "bias", .exposure = 0.0, .quality = R"({"background": 300})"});
    add_many(4, {.type = "flat", .exposure = 2.0, .filter = "Ha", .session = n});
    add_many(4, {.type = "dark_flat", .exposure = 2.0});
    // The four reads share one session because the inspection sees just the statements of the
    // connection it is given.
    db::session_scope([&](db::Session& s) {
        struct Read {
            const char* name;
            std::function<size_t()> run;
        };
        for (const Read& read :
             {Read{"the pool", [&] { return pool(s).size(); }},
              Read{"the project's groups matched", [&] { return requirements(s, false, "M 31").size(); }},
              Read{"the series", [&] { return series(s).size(); }},
              Read{"the lights' sets", [&] { return selected_sets(s, lights).size(); }}}) {
            SCOPED_TRACE(read.name);
            // The read has to run before the inspection, since running it is what prepares its
            // statements. Requiring a non-empty result shows that it found the frames added above.
            // A statement that stays prepared is inspected again under the later names.
            EXPECT_GT(read.run(), 0u);
            EXPECT_EQ(calibration_reads_off_their_indexes(s), std::vector<std::string>{});
        }
    });
}

// Neither light is usable, one being excluded and the other quarantined. With the cleaned-only
// switch such groups are returned but left unmatched, so they are neither complete nor missing
// anything.
TEST_F(Matching, CleanedOnlyLeavesRejectedGroupsUnevaluated)
{
    add({.type = "light", .status = "excluded"});
    add({.type = "light", .exposure = 120.0, .quarantined = "2026-01-01T00:00:00+00:00"});
    for (const auto& g : groups(true)) {
        EXPECT_FALSE(g.evaluated());
        EXPECT_FALSE(g.complete());
        EXPECT_TRUE(g.missing().empty());
    }
    // Without the switch the same groups are matched against an empty pool. Dark flats are not in
    // the list because, with no flats, they are not needed rather than missing.
    for (const auto& g : groups(false)) EXPECT_EQ(g.missing(), (std::vector<std::string>{DARK, BIAS, FLAT}));
}

// Grouping compares the stored exposure exactly, but matching allows 0.05 s. The lights at
// 299.9998 s and 300 s therefore stay apart, and both groups are credited with the full 20 darks,
// which are not divided between them.
TEST_F(Matching, ExactExposureValuesFormTwoGroupsThatShareDarks)
{
    add({.type = "light", .exposure = 299.9998});
    add({.type = "light", .exposure = 300.0});
    add_many(20, {.type = "dark", .exposure = 300.0});
    const auto all = groups();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& g : all) EXPECT_EQ(g.match(DARK)->frames, 20);
}

// Entries sort by type as text, so bias comes before dark and dark before flat, and then by the
// remaining keys with absent values first. Text compares by byte, which puts "Cam" before "cam".
TEST_F(Matching, PoolOrderPutsAbsentValuesFirstAndComparesTextByCase)
{
    add({.type = "dark", .camera = std::string("cam")});
    add({.type = "dark", .camera = std::string("Cam")});
    add({.type = "dark", .camera = std::nullopt});
    add({.type = "flat", .filter = std::string("Ha")});
    add({.type = "flat", .filter = std::nullopt});
    add({.type = "bias", .temp = -10.0});
    add({.type = "bias", .temp = std::nullopt});
    const auto entries = read_pool();
    ASSERT_EQ(entries.size(), 7u);
    // Positions 0 and 1 are the bias entries, 2 to 4 the darks and 5 to 6 the flats, one frame in
    // each.
    EXPECT_EQ(entries[0].frame_type, "bias");
    EXPECT_FALSE(entries[0].set_temp_c);
    EXPECT_FALSE(entries[2].instrument);
    EXPECT_EQ(entries[3].instrument, "Cam");
    EXPECT_EQ(entries[4].instrument, "cam");
    EXPECT_FALSE(entries[5].filter);
    EXPECT_EQ(entries[6].filter, "Ha");
}

// An absent night equals an absent night, so flats without a session serve lights without one.
// They do not serve lights of a dated night.
TEST_F(Matching, NightlessCalibrationEntersThePool)
{
    add({.type = "light", .filter = "L"});
    add_many(15, {.type = "flat", .exposure = 1.0, .filter = "L"});
    add_many(20, {.type = "dark"});
    const auto all = groups();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].match(FLAT)->status, STATUS_OK);
    EXPECT_EQ(all[0].match(DARK)->status, STATUS_OK);
    const auto n = night("2024-01-05");
    add({.type = "light", .filter = "L", .session = n});
    // Index 1 is the dated group, as the group with an absent night sorts first. The nightless
    // flats stay with that first group and leave this one without any.
    EXPECT_EQ(groups()[1].match(FLAT)->status, STATUS_MISSING);
}

TEST_F(Matching, ConfirmedExclusionsLeaveThePool)
{
    add({.type = "light"});
    add_many(20, {.type = "dark", .exposure = 300.0});
    add_many(30, {.type = "bias", .exposure = 0.1});  // a bias header that wrote a tiny exposure
    db::session_scope([](db::Session& s) {
        // The series is confirmed at 299.9998 s while the darks are stored at 300 s, so the
        // exclusion has to reach them through the exposure tolerance.
        Series dark{.frame_type = DARK,
                    .instrument = "Cam A",
                    .gain = 100.0,
                    .offset = 50.0,
                    .set_temp_c = -10.0,
                    .binning = 1,
                    .exposure_seconds = 299.9998};
        confirm_exclusion(s, dark, std::string("too bright"));
        // The copy differs in type and exposure alone. The bias frames carry 0.1 s, which is more
        // than 0.05 s away from 0, so they leave the pool only because bias is compared at 0 s and
        // not at the header's value.
        Series bias = dark;
        bias.frame_type = BIAS;
        bias.exposure_seconds = 0.0;
        confirm_exclusion(s, bias, std::string("scatters"));
    });
    EXPECT_TRUE(read_pool().empty());
    const auto g = groups()[0];
    EXPECT_EQ(g.match(DARK)->status, STATUS_MISSING);
    EXPECT_EQ(g.match(BIAS)->status, STATUS_MISSING);

    // One stored key is tried against three frames: a bias 0.4 degrees away and with a 2.5 s
    // header is covered, a dark with the same values is not because the type differs, and binning
    // 2 is not covered by a key for binning 1.
    const ExclusionKeys keys = {ExclusionKey{BIAS, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, 0.0}};
    // A bias frame is tested at 0 s whatever its header wrote.
    EXPECT_TRUE(matches_exclusion(keys, BIAS, "Cam A", 100.0, 50.0, -10.4, 1, std::nullopt, 2.5));
    EXPECT_FALSE(matches_exclusion(keys, DARK, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, 0.0));
    EXPECT_FALSE(matches_exclusion(keys, BIAS, "Cam A", 100.0, 50.0, -10.0, 2, std::nullopt, 0.0));
}

// Asking for one project has to give the same groups, in the same order and with the same matches,
// as filtering the whole archive's result by that name.
TEST_F(Matching, ProjectRestrictionEqualsTheProjectsGroups)
{
    const auto a = project("NGC 7000");
    const auto b = project("M 31");
    const auto b2 = project("M 31");  // a second project of the same name shares the groups
    const auto na = night("2024-01-05", a);
    const auto nb = night("2024-01-06", b);
    for (int i = 0; i < 3; ++i) {
        add({.type = "light", .filter = "Ha", .session = na, .project = a});
        add({.type = "light", .exposure = 120.0, .filter = "OIII", .session = nb, .project = b});
        add({.type = "light", .exposure = 60.0, .filter = "L", .session = nb, .project = b2});
    }
    // A light without a project belongs to no name, so it shows up in the whole archive and must
    // stay out of the restricted result.
    add({.type = "light", .filter = "Ha"});
    add_many(20, {.type = "dark"});
    add_many(15, {.type = "flat", .exposure = 3.0, .filter = "OIII", .session = nb});

    for (bool cleaned : {false, true}) {
        std::vector<Requirement> expected;
        for (const auto& g : groups(cleaned))
            if (g.project == "M 31") expected.push_back(g);
        // One group comes from each of the two projects called "M 31": OIII at 120 s and L at 60
        // s.
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_EQ(groups(cleaned, "M 31"), expected);
    }
    // A name that fits no project gives an empty result and does not fall back to the whole
    // archive.
    EXPECT_TRUE(groups(false, "nothing like it").empty());
}

namespace {

// The pool as one SQL statement grouping on the night itself.
std::vector<PoolEntry> pool_grouped_on_the_night(db::Session& s)
{
    // The left join keeps frames without a session, whose night is then absent. Nothing here folds
    // copies by checksum or applies confirmed exclusions, so the statement can serve as a
    // reference just for catalogues that have neither. SQLite groups nulls together and sorts them
    // first, the order the pool is expected to have.
    auto& st = s.prepare(
        "SELECT frame.frame_type, frame.instrument, frame.gain, frame.\"offset\", frame.set_temp_c,"
        " frame.exposure_seconds, frame.binning_x, frame.read_mode, frame.\"filter\", session.session_date, COUNT(*)"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE frame.frame_type IN ('dark', 'bias', 'flat', 'dark_flat')"
        " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
    std::vector<PoolEntry> out;
    // The entry is filled by position, so the selected columns have to stay in the order of the
    // PoolEntry fields.
    while (st.step())
        out.push_back({st.get_text(0), st.get_opt_text(1), st.get_opt_double(2), st.get_opt_double(3),
                       st.get_opt_double(4), st.get_opt_double(5), st.get_opt_int(6), st.get_opt_text(7),
                       st.get_opt_text(8), st.get_opt_text(9), st.get_int(10)});
    st.reset();
    return out;
}

// The light groups as one SQL statement grouping on the joined name and night.
std::vector<Requirement> groups_grouped_in_sql(db::Session& s, const std::optional<std::string>& project)
{
    // Groups by project name and not by id, so projects of the same name fall together. TOTAL
    // gives 0.0 where a group has no exposure at all, while SUM would give null. The CASE counts
    // included lights that are not quarantined, and COUNT takes the others in as well.
    std::string sql =
        "SELECT project.name, session.session_date, frame.instrument, frame.telescope, frame.\"filter\","
        " frame.gain, frame.\"offset\", frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode,"
        " COUNT(*), TOTAL(frame.exposure_seconds),"
        " SUM(CASE WHEN frame.analysis_status = 'included' AND frame.quarantined_at IS NULL THEN 1 ELSE 0 END)"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " LEFT JOIN project ON project.id = frame.project_id"
        " WHERE frame.frame_type = 'light' AND frame.processing_origin IS NULL"
        " AND (frame.capture_purpose IS NULL OR frame.capture_purpose = 'science')";
    // The restriction has to be appended before GROUP BY, and its placeholder is the only one,
    // hence index 1 in the bind below.
    if (project) sql += " AND project.name = ?";
    // Night is column 2 and leads the sort, followed by the project name; the comparison of whole
    // vectors depends on this order.
    sql += " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 ORDER BY 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11";
    auto& st = s.prepare(sql);
    if (project) st.bind(1, *project);
    std::vector<Requirement> out;
    while (st.step()) {
        // The matches stay empty, so these rows are comparable with light groups that have been
        // counted but not yet matched.
        Requirement g;
        g.project = st.get_opt_text(0);
        g.night = st.get_opt_text(1);
        g.instrument = st.get_opt_text(2);
        g.telescope = st.get_opt_text(3);
        g.filter = st.get_opt_text(4);
        g.gain = st.get_opt_double(5);
        g.offset = st.get_opt_double(6);
        g.set_temp_c = st.get_opt_double(7);
        g.exposure_seconds = st.get_opt_double(8);
        g.binning = st.get_opt_int(9);
        g.read_mode = st.get_opt_text(10);
        g.lights = st.get_int(11);
        g.seconds = st.get_double(12);
        g.usable_lights = st.get_int(13);
        out.push_back(std::move(g));
    }
    st.reset();
    return out;
}

}  // namespace

// Frames drawn from small value sets: several capture blocks share a night,
// some blocks have no date and some frames no block, and projects share
// cameras, gains and filters in part. The pool is read per capture block and
// folded by night; a project's groups are matched against only the
// calibration they can meet. Both must equal the plain readings.
TEST_F(Matching, DrawnCatalogueReadsThePoolAndNarrowsLikeTheWholeArchive)
{
    unsigned state = 2024;
    // A linear congruential generator on unsigned arithmetic, where overflow wraps by definition.
    // The draw uses bits from 16 upwards because the low bits of such a generator repeat after
    // short periods.
    auto pick = [&](size_t n) {
        state = state * 1103515245u + 12345u;
        return size_t((state >> 16) % n);
    };
    const std::vector<int64_t> projects{project("M 31"), project("NGC 7000"), project("IC 1396"), project("M 31")};
    // Holds eight choices: no block, two blocks for each of three dates, and one block without a
    // date. Two blocks of one night have to fold into one pool entry, and a frame in the undated
    // block has to fold with a frame that has no block.
    std::vector<std::optional<int64_t>> blocks{std::nullopt};
    for (const char* date : {"2024-01-05", "2024-01-06", "2024-02-01"})
        for (int copy = 0; copy < 2; ++copy) blocks.push_back(night(date));
    blocks.push_back(db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO session (session_date) VALUES (NULL)");
        return s.last_insert_id();
    }));
    const std::vector<std::optional<std::string>> cameras{std::nullopt, "Cam A", "Cam B", "cam a"};
    // 0.0 and -0.0 compare equal although their bits differ, so a key built from the bits would
    // split groups that SQL keeps together.
    const std::vector<std::optional<double>> gains{std::nullopt, 0.0, -0.0, 100.0, 139.0};
    const std::vector<std::optional<double>> temps{std::nullopt, -10.0, -9.2, -20.0};
    // 2.0 and 2.04 lie within the 0.05 s tolerance of each other: they form separate pool entries
    // and still match the same frames.
    const std::vector<std::optional<double>> exposures{std::nullopt, 2.0, 2.04, 120.0, 300.0};
    const std::vector<std::optional<std::string>> filters{std::nullopt, "Ha", "OIII", "ha"};
    // "light" is listed twice, which makes it two draws in six.
    const char* const types[] = {"light", "light", "dark", "bias", "flat", "dark_flat"};
    db::session_scope([&](db::Session& s) {
        for (int i = 0; i < 900; ++i) {
            const std::string type = types[pick(6)];
            const bool light = type == "light";
            // C++ leaves the evaluation order of function arguments open, so the drawn rows can
            // differ between compilers. The checks below fit that: they compare two readings of
            // the same rows and set lower bounds instead of exact counts.
            s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " frame_type, instrument, exposure_seconds, gain, \"offset\", set_temp_c, binning_x, read_mode,"
                      " \"filter\", analysis_status, analysis_status_source, created_at)"
                      " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'auto', '2026-01-01T00:00:00+00:00')",
                      light ? std::optional(projects[pick(projects.size())]) : std::nullopt,
                      blocks[pick(blocks.size())], "d/" + std::to_string(i) + ".fits", std::to_string(i) + ".fits",
                      type, cameras[pick(cameras.size())], exposures[pick(exposures.size())], gains[pick(gains.size())],
                      pick(4) ? std::optional(50.0) : std::nullopt, temps[pick(temps.size())],
                      pick(4) ? std::optional<int64_t>(1) : std::optional<int64_t>(2),
                      pick(5) ? std::nullopt : std::optional<std::string>("HDR"),
                      type == "flat" || light ? filters[pick(filters.size())] : std::nullopt,
                      std::string(pick(3) ? "included" : "excluded"));
        }
    });

    db::session_scope([](db::Session& s) {
        // The divisors share no factor, so the marks also overlap: frame 77 is both quarantined
        // and auxiliary. Calibration frames are marked along with the lights.
        s.execute("UPDATE frame SET quarantined_at = '2026-01-02T00:00:00+00:00' WHERE id % 7 = 0");
        s.execute("UPDATE frame SET capture_purpose = 'auxiliary' WHERE id % 11 = 0");
        s.execute("UPDATE frame SET telescope = 'Scope ' || (id % 3) WHERE id % 5 <> 0");
    });
    db::session_scope([](db::Session& s) {
        // Compares the counting step by itself, before any matching, first for the whole archive
        // and then for the name that two projects share.
        const auto counted = light_groups(s);
        EXPECT_GT(counted.size(), 100u);
        EXPECT_EQ(counted, groups_grouped_in_sql(s, std::nullopt));
        EXPECT_EQ(light_groups(s, std::string("M 31")), groups_grouped_in_sql(s, std::string("M 31")));
    });

    const auto pool_now = read_pool();
    const auto plain = db::session_scope([](db::Session& s) { return pool_grouped_on_the_night(s); });
    // A lower bound on the reference guards the comparison against a catalogue that folds into a
    // handful of entries.
    EXPECT_GT(plain.size(), 150u);
    EXPECT_EQ(pool_now, plain);

    for (bool cleaned : {false, true}) {
        const auto all = groups(cleaned);
        // The narrowed read for a project is checked against the part of the whole result that has
        // its name; for "M 31" this covers both projects so called.
        for (const char* name : {"M 31", "NGC 7000", "IC 1396"}) {
            SCOPED_TRACE(std::string(name) + (cleaned ? ", cleaned only" : ""));
            std::vector<Requirement> expected;
            for (const auto& g : all)
                if (g.project == name) expected.push_back(g);
            EXPECT_GT(expected.size(), 10u);
            EXPECT_EQ(groups(cleaned, std::string(name)), expected);
        }
    }
}

namespace {

// A pool and light groups drawn from small value sets, so that many groups
// share keys, some values are absent, temperatures and exposures sit on both
// sides of their tolerances and a gain is stored as -0.0.
struct DrawnArchive {
    std::vector<PoolEntry> entries;
    std::vector<Requirement> groups;
};

// Builds the archive in memory without a database. Each draw sits in a statement of its own, so
// one seed gives the same archive on each run; a draw added or removed in the middle changes the
// values that follow it.
DrawnArchive drawn_archive(unsigned seed)
{
    unsigned state = seed;
    auto pick = [&](size_t n) {
        state = state * 1103515245u + 12345u;
        return size_t((state >> 16) % n);
    };
    const std::vector<std::optional<std::string>> cameras{std::nullopt, "Cam A", "Cam B", "cam a"};
    const std::vector<std::optional<double>> gains{std::nullopt, 0.0, -0.0, 100.0};
    // Seen from -10, the values -9 and -11 are exactly one degree away and match, -10.5 lies
    // inside, and -8.9 is 1.1 away and fails.
    const std::vector<std::optional<double>> temps{std::nullopt, -10.0, -9.0, -11.0, -10.5, -8.9, -20.0};
    // 2.05 is exactly the tolerance away from 2.0 and 2.06 is beyond it, yet 2.05 and 2.06 match
    // each other. Closeness is therefore not transitive, and exposures cannot be sorted into fixed
    // classes.
    const std::vector<std::optional<double>> exposures{std::nullopt, 0.0, 2.0, 2.05, 2.06, 120.0, 300.0, 300.04};
    const std::vector<std::optional<std::string>> filters{std::nullopt, "Ha", "OIII", "L"};
    const std::vector<std::optional<std::string>> nights{std::nullopt, "2024-01-05", "2024-01-06", "2024-02-01"};
    // An empty name differs from an absent one here, and the dark library has to leave out both.
    const std::vector<std::optional<std::string>> projects{std::nullopt, "M 31", "NGC 7000", ""};
    const std::vector<std::optional<int64_t>> binnings{std::nullopt, 1, 2};
    DrawnArchive out;
    for (int i = 0; i < 600; ++i) {
        PoolEntry e;
        e.frame_type = KINDS[pick(4)];
        e.instrument = cameras[pick(cameras.size())];
        e.gain = gains[pick(gains.size())];
        e.offset = pick(5) ? std::optional(50.0) : std::nullopt;
        e.set_temp_c = temps[pick(temps.size())];
        e.exposure_seconds = exposures[pick(exposures.size())];
        e.binning = binnings[pick(binnings.size())];
        e.read_mode = pick(6) ? std::nullopt : std::optional<std::string>("HDR");
        // Filters are drawn for flats alone; the other types keep an absent filter and use up no
        // draw.
        e.filter = e.frame_type == FLAT ? filters[pick(filters.size())] : std::nullopt;
        e.night = nights[pick(nights.size())];
        e.frames = int64_t(1 + pick(40));
        out.entries.push_back(std::move(e));
    }
    for (int i = 0; i < 400; ++i) {
        Requirement g;
        g.project = projects[pick(projects.size())];
        g.night = nights[pick(nights.size())];
        g.instrument = cameras[pick(cameras.size())];
        g.filter = filters[pick(filters.size())];
        g.gain = gains[pick(gains.size())];
        g.offset = pick(5) ? std::optional(50.0) : std::nullopt;
        g.set_temp_c = temps[pick(temps.size())];
        g.exposure_seconds = exposures[pick(exposures.size())];
        g.binning = binnings[pick(binnings.size())];
        g.read_mode = pick(6) ? std::nullopt : std::optional<std::string>("HDR");
        g.lights = int64_t(1 + pick(30));
        // Draws 0, 1 or 2, so a share of the groups has no usable light and exercises the
        // cleaned-only path.
        g.usable_lights = int64_t(pick(3));
        out.groups.push_back(std::move(g));
    }
    return out;
}

}  // namespace

// Matching many groups at once shares answers between groups with one key;
// every group must still get exactly what the four matchers give it alone.
TEST(CalibrationIndexing, BatchMatchingEqualsEveryGroupMatchedAlone)
{
    for (unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const DrawnArchive archive = drawn_archive(seed);
        for (bool cleaned_only : {false, true}) {
            // match_groups writes its results into the groups it is given, so each pass starts
            // from a fresh copy of the unmatched ones.
            auto groups = archive.groups;
            match_groups(groups, archive.entries, cleaned_only);
            size_t evaluated = 0;
            for (size_t i = 0; i < groups.size(); ++i) {
                const Requirement& g = groups[i];
                // With the cleaned-only switch a group without usable lights has to stay
                // unevaluated, so there is nothing to compare it with.
                if (cleaned_only && g.usable_lights == 0) {
                    EXPECT_FALSE(g.evaluated());
                    continue;
                }
                ++evaluated;
                // The order is part of the comparison: a group holds its matches as darks, bias,
                // flats and dark flats.
                const std::vector<Match> alone{match_darks(archive.entries, g), match_bias(archive.entries, g),
                                               match_flats(archive.entries, g), match_dark_flats(archive.entries, g)};
                EXPECT_EQ(g.matches, alone) << "group " << i;
            }
            // Shows that enough groups went through the comparison and were not skipped by the
            // branch above.
            EXPECT_GT(evaluated, 100u);
        }
    }
}

// The dark library shares the projects of one sensor, temperature and
// exposure between its nights; each set must list exactly the projects whose
// groups it serves.
TEST(CalibrationIndexing, DarkLibraryUsersEqualAScanOfEveryGroup)
{
    const DrawnArchive archive = drawn_archive(3);
    const auto sets = dark_library(archive.entries, archive.groups, std::string("2025-01-01"));
    size_t darks = 0, used = 0;
    for (const PoolEntry& e : archive.entries) darks += e.frame_type == DARK ? 1 : 0;
    // The library gives one set per dark entry of the pool, without merging nights and without
    // dropping sets that serve nobody.
    ASSERT_EQ(sets.size(), darks);
    for (const DarkLibrarySet& set : sets) {
        // sensor_matches takes a pool entry, so the set's sensor values are copied back into one.
        // The exposure is compared separately below.
        PoolEntry e;
        e.instrument = set.instrument;
        e.gain = set.gain;
        e.offset = set.offset;
        e.set_temp_c = set.set_temp_c;
        e.exposure_seconds = set.exposure_seconds;
        e.binning = set.binning;
        e.read_mode = set.read_mode;
        // The ordered set removes repeats and sorts, so the library has to list each project once
        // and in ascending order.
        std::set<std::string> users;
        for (const Requirement& g : archive.groups)
            if (g.project && !g.project->empty() && sensor_matches(e, g) &&
                close_enough(g.exposure_seconds, e.exposure_seconds, EXPOSURE_TOLERANCE_S))
                users.insert(*g.project);
        EXPECT_EQ(set.projects, std::vector<std::string>(users.begin(), users.end()));
        used += set.projects.empty() ? 0 : 1;
    }
    // Requires more than ten sets with users, since a library that listed no projects could
    // otherwise agree with a scan that found none.
    EXPECT_GT(used, 10u);
}

// A header value exactly the tolerance away matches whichever way binary
// rounding of the decimal values falls, in the matcher and in the exclusions.
TEST(CalibrationRules, ExposureToleranceEdgeIsInclusive)
{
    struct Case {
        const char* name;
        double light, dark;
        bool matches;
    };
    // As doubles, 300.05 - 300.0 comes out slightly above 0.05 and 120.05 - 120.0 slightly below,
    // though both are 0.05 on paper and have to match. The allowance for rounding must stay small:
    // 119.9499 is 0.0501 s away from 120 and has to fail.
    const Case cases[] = {
        {"300 s lights, dark 0.05 longer", 300.0, 300.05, true},
        {"300 s lights, dark 0.05 shorter", 300.0, 299.95, true},
        {"300 s lights, dark 0.051 longer", 300.0, 300.051, false},
        {"120 s lights, dark 0.05 longer", 120.0, 120.05, true},
        {"120 s lights, dark 0.05 shorter", 120.0, 119.95, true},
        {"120 s lights, dark 0.0501 shorter", 120.0, 119.9499, false},
        {"0.5 s lights, dark 0.05 longer", 0.5, 0.55, true},
        {"0.5 s lights, dark 0.05 shorter", 0.5, 0.45, true},
        {"0.5 s lights, dark 0.06 longer", 0.5, 0.56, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(close_enough(c.light, c.dark, EXPOSURE_TOLERANCE_S), c.matches);
        // The same pair goes through the dark matcher with 20 frames, so the exposure alone
        // decides between OK and MISSING.
        const auto m = match_darks({entry(DARK, c.dark, 20)}, lights_at(c.light));
        EXPECT_EQ(m.status, c.matches ? STATUS_OK : STATUS_MISSING);
        // An exclusion stored at the dark's exposure covers a dark at the lights' exposure, and the other way round.
        const ExclusionKeys stored_at_dark = {ExclusionKey{DARK, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, c.dark}};
        EXPECT_EQ(matches_exclusion(stored_at_dark, DARK, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, c.light),
                  c.matches);
        const ExclusionKeys stored_at_light = {
            ExclusionKey{DARK, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, c.light}};
        EXPECT_EQ(matches_exclusion(stored_at_light, DARK, "Cam A", 100.0, 50.0, -10.0, 1, std::nullopt, c.dark),
                  c.matches);
    }
}

namespace {

// A calibration set scanned in twice: once where it was captured, once from a
// backup drive imported as a second storage location.
struct BackedUpCase {
    const char* name;
    CalFrame frame;
    int count;
    bool checksummed;  // without a checksum nothing shows the second file is a copy
    std::string kind;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// BackedUpCase. Failures then show the case name in place of a dump of the struct's bytes.
void PrintTo(const BackedUpCase& c, std::ostream* out) { *out << c.name; }

// Combines the catalogue fixture with a parameter, so each backed-up set runs against a catalogue
// of its own test.
class BackedUpCalibration : public keldary::test::CalibrationCatalogue,
                            public ::testing::WithParamInterface<BackedUpCase> {
protected:
    // Adds the frame on the first location and a copy of it on the backup.
    void add_backed_up(const CalFrame& f, const std::optional<std::string>& checksum)
    {
        // The checksum has to be written before the copy is made, because the insert reads the
        // stored row and carries its hash along. Just the location and the path differ between the
        // two rows. Without a checksum both rows hold null. Location 2 has to exist by then, and
        // the test inserts it first.
        const int64_t id = add(f);
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE frame SET file_hash = ? WHERE id = ?", checksum, id);
            s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " file_hash, frame_type, instrument, exposure_seconds, gain, \"offset\", set_temp_c, binning_x,"
                      " read_mode, \"filter\", telescope, analysis_status, analysis_status_source, quarantined_at,"
                      " quality, captured_at, capture_purpose, processing_origin, created_at)"
                      " SELECT project_id, session_id, 2, 'backup/' || relative_path, file_name, file_hash,"
                      " frame_type, instrument, exposure_seconds, gain, \"offset\", set_temp_c, binning_x, read_mode,"
                      " \"filter\", telescope, analysis_status, analysis_status_source, quarantined_at, quality,"
                      " captured_at, capture_purpose, processing_origin, created_at FROM frame WHERE id = ?",
                      id);
        });
    }
};

TEST_P(BackedUpCalibration, CountsEachCapturedFrameOnce)
{
    const BackedUpCase& c = GetParam();
    db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount)"
                  " VALUES ('backup', 'vol-2', '/mnt/backup')");
    });
    const auto p = project("M 31");
    const auto n = night("2024-01-05", p);
    add({.type = "light", .exposure = 300.0, .filter = "Ha", .session = n, .project = p});
    CalFrame f = c.frame;
    // Flats match by night, so they need the lights' session; the other kinds are found without
    // one.
    if (f.type == "flat") f.session = n;
    // The checksum contains the index, so it is shared by a frame and its copy and by no other
    // frame of the set.
    for (int i = 0; i < c.count; ++i)
        add_backed_up(f, c.checksummed ? std::optional<std::string>("sum-" + std::to_string(i)) : std::nullopt);
    // Twelve darks with checksums are stored as 24 rows and count as 12. Six without are stored as
    // 12 rows and count as 12 too, since nothing ties the copies to their originals.
    const int64_t expected = c.checksummed ? c.count : 2 * c.count;

    const auto entries = read_pool();
    // Original and copy agree on the sensor values and the night, so they fall into one entry and
    // a copy can show up in its count alone.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].frames, expected);
    // The whole archive's groups read the pool whole; a project's read only
    // the stretches its groups can meet.
    for (const std::optional<std::string>& narrowed :
         {std::optional<std::string>(), std::optional<std::string>("M 31")}) {
        SCOPED_TRACE(narrowed ? "the project's groups" : "the archive's groups");
        const auto all = groups(false, narrowed);
        ASSERT_EQ(all.size(), 1u);
        ASSERT_TRUE(all[0].match(c.kind));
        EXPECT_EQ(all[0].match(c.kind)->frames, expected);
    }
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Calibration, BackedUpCalibration,
    ::testing::Values(BackedUpCase{"DarksOnABackup", {.type = "dark", .exposure = 300.0}, 12, true, DARK},
                      BackedUpCase{"FlatsOnABackup", {.type = "flat", .exposure = 2.0, .filter = "Ha"}, 10, true, FLAT},
                      BackedUpCase{"BiasOnABackup", {.type = "bias", .exposure = 0.0}, 20, true, BIAS},
                      BackedUpCase{"DarksWithoutChecksum", {.type = "dark", .exposure = 300.0}, 6, false, DARK}),
    [](const ::testing::TestParamInfo<BackedUpCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A project's lights at some set temperatures beside another project's, and
// darks, bias and dark flats at others: the project's coverage, read from
// only the calibration its temperatures can meet, must equal its part of the
// whole archive's.
struct TemperatureCase {
    const char* name;
    std::vector<std::optional<double>> lights;       // the project's set temperatures
    std::vector<std::optional<double>> calibration;  // of the darks, bias and dark flats
    std::vector<std::string> texts = {};             // set temperatures stored as text
};

void PrintTo(const TemperatureCase& c, std::ostream* out) { *out << c.name; }

class ProjectCoverageAtTemperatures : public keldary::test::CalibrationCatalogue,
                                      public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(ProjectCoverageAtTemperatures, EqualsTheProjectsPartOfTheArchive)
{
    const TemperatureCase& c = GetParam();
    const auto p = project("NGC 7000");
    const auto other = project("M 31");
    const auto n = night("2024-01-05", p);
    for (const auto& t : c.lights) add({.type = "light", .temp = t, .filter = "Ha", .session = n, .project = p});
    // The other project's lights sit at -30, so the archive can hold calibration that serves them
    // and must not leak into the narrowed result.
    add({.type = "light", .temp = -30.0, .filter = "Ha", .session = n, .project = other});
    // Several exposures per temperature, so which entry comes first shows in
    // the detail of every match.
    int i = 0;
    for (const auto& t : c.calibration)
        for (const char* type : {"dark", "bias", "dark_flat"}) {
            // The counter advances for darks and dark flats but not for bias. The first
            // temperature gets a dark at 300 s and a dark flat at 240 s, the second a dark at 180
            // s and a dark flat at 300 s.
            const double exposure = std::string(type) == "bias" ? 0.0 : 300.0 - 60.0 * (i++ % 3);
            // Uses the counter after its increment, so the counts vary between 2 and 4: the first
            // dark gets 3 frames, the first bias also 3 and the first dark flat 4. A wrongly
            // chosen entry then shows in the count as well as in the label.
            add_many(2 + i % 3, {.type = type, .exposure = exposure, .temp = t});
        }
    // Fifteen flats from the lights' night are enough, so dark flats are needed and get matched at
    // 300 s.
    add_many(15, {.type = "flat", .exposure = 300.0, .filter = "Ha", .session = n});
    for (const auto& text : c.texts) {
        // The frame is added with a numeric temperature and then overwritten with text. SQLite
        // keeps text that is no number as text and orders it after all numbers, so a range with a
        // numeric upper bound passes over such rows.
        const int64_t id = add({.type = "dark", .exposure = 300.0, .temp = 0.0});
        db::session_scope([&](db::Session& s) { s.execute("UPDATE frame SET set_temp_c = ? WHERE id = ?", text, id); });
    }

    for (bool cleaned : {false, true}) {
        SCOPED_TRACE(cleaned ? "cleaned only" : "every group");
        std::vector<Requirement> expected;
        for (const auto& g : groups(cleaned))
            if (g.project == "NGC 7000") expected.push_back(g);
        // Two empty results would be equal as well, so the project has to have groups before the
        // comparison means anything.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(groups(cleaned, std::string("NGC 7000")), expected);
    }
}

// Subtracting an infinity from itself gives NaN, which fails ordinary comparisons, so infinite
// temperatures test whether both readings treat that case alike.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// In the overlapping case the lights at -10 and -9.5 reach from -11 to -9 and from -10.5 to -8.5:
// -10.6 meets the first alone, -8.7 the second alone, -11.2 neither, and the absent value goes
// with the absent light. At 1e300 adding or subtracting one degree changes nothing in a double, so
// the reach shrinks to a single value. -0.0 has to meet 0.0, -0.5 and 1.0 but not 1.5.
INSTANTIATE_TEST_SUITE_P(
    Calibration, ProjectCoverageAtTemperatures,
    ::testing::Values(TemperatureCase{"SameTemperature", {-10.0}, {-10.0, -30.0}},
                      TemperatureCase{"ExactlyOneDegreeEitherSide", {-10.0}, {-11.0, -9.0, -30.0}},
                      TemperatureCase{"JustBeyondTheTolerance", {-10.0}, {-11.0001, -8.9999}},
                      TemperatureCase{"DecimalEdgeOffByBinaryRounding", {-9.2}, {-10.2, -8.2, -10.3}},
                      TemperatureCase{"AbsentOnBothSides", {std::nullopt}, {std::nullopt, -10.0}},
                      TemperatureCase{"AbsentLightsPresentDarks", {std::nullopt}, {-10.0}},
                      TemperatureCase{"PresentLightsAbsentDarks", {-10.0}, {std::nullopt}},
                      TemperatureCase{
                          "ReachesThatOverlap", {-10.0, -9.5, std::nullopt}, {-10.6, -8.7, -11.2, std::nullopt}},
                      TemperatureCase{"TemperaturesFarApart", {-10.0, -20.0}, {-25.0, -20.0, -15.0, -10.5, -10.0, 0.0}},
                      TemperatureCase{"ZeroAndNegativeZero", {-0.0}, {0.0, -0.5, 1.0, 1.5}},
                      TemperatureCase{"LargeTemperatures", {1e300}, {1e300, -1e300, 1.0000001e300}},
                      TemperatureCase{"InfiniteCalibrationTemperatures", {-10.0}, {kInfinity, -kInfinity, -10.0}},
                      TemperatureCase{"InfiniteLightTemperature", {kInfinity}, {-10.0, kInfinity, std::nullopt}},
                      TemperatureCase{"TemperatureStoredAsText", {0.5}, {-10.0}, {"cold", "12 C"}}),
    [](const ::testing::TestParamInfo<TemperatureCase>& info) { return std::string(info.param.name); });

}  // namespace
