/*
 * Checks how calibration frames are summed up as series, when a series falls under suspicion and
 * how a confirmed exclusion is kept. Spread, texts and suspicion are tested on values that
 * `measured` builds in memory. Reading and confirming go through the catalogue fixture, where what
 * one `session_scope` or `add` leaves behind is read back in a later scope. The last test hands
 * series, suspects and confirmed rows to `check_entries` as plain values and looks at the order
 * and content of what comes back.
 */
#include "domain/calibration/calibration.h"
#include "support/calibration_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using namespace keldary::calibration;
using keldary::test::CalFrame;

namespace {

using SeriesChecks = keldary::test::CalibrationCatalogue;

// Offset and binning stay unset and the sensor state is fixed, so two series differ only in the
// arguments unless a test changes a field afterwards. The default of 40 frames takes part in the
// scatter comparison; 4 frames do not.
Series measured(const char* type, double exposure, double level, double spread, int64_t frames = 40)
{
    return Series{.frame_type = type,
                  .instrument = "Cam A",
                  .gain = 100.0,
                  .set_temp_c = -10.0,
                  .exposure_seconds = exposure,
                  .frames = frames,
                  .level = level,
                  .spread = spread};
}

std::string quality(double background) { return "{\"background\": " + std::to_string(background) + "}"; }

std::vector<Series> read_series()
{
    return db::session_scope([](db::Session& s) { return series(s); });
}

}  // namespace

TEST(CalibrationSeries, RobustSpreadTable)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        double expected;
    };
    // The rows walk down the fallbacks. For 498 to 502 the median is 500 and the deviations 0, 1,
    // 1, 2, 2 have the median 1, scaled by 1.4826. With 544 three times out of five that median is
    // 0, so the quartiles 544 and 560 give 16 / 1.349. With seven tens and a 50 the quartiles
    // agree too, which leaves the population deviation: mean 15, variance (7 × 25 + 1225) / 8 =
    // 175.
    const Case cases[] = {
        {"one value", {500.0}, 0.0},
        {"median absolute deviation", {500, 502, 498, 501, 499}, 1.0 * 1.4826},
        {"unresolved twelve-bit steps take the quartiles", {544, 544, 544, 560, 560}, 16.0 / 1.349},
        {"five equal values", {500, 500, 500, 500, 500}, 0.0},
        {"quartiles flat, population deviation", {10, 10, 10, 10, 10, 10, 10, 50}, std::sqrt(175.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(robust_spread(c.values), c.expected, 1e-9);
    }
}

TEST(CalibrationSeries, TakenAndTexts)
{
    auto s = measured(DARK, 300.0, 580.0, 3.1);
    s.first_captured = "2024-01-05T17:47:00+00:00";
    s.last_captured = "2024-01-06T09:53:12.5+00:00";
    EXPECT_EQ(s.taken(), "2024-01-05T17:47 to 2024-01-06T09:53 UTC");
    // A last capture on the same UTC day as the first drops its date from the text and leaves only
    // the time.
    s.last_captured = "2024-01-05T23:10:00+00:00";
    EXPECT_EQ(s.taken(), "2024-01-05T17:47 to 23:10 UTC");
    EXPECT_EQ(s.label(), "dark · Cam A · 300 s · gain 100 · -10 °C");
    EXPECT_EQ(series_label(s),
              "dark · Cam A · 300 s · gain 100 · -10 °C — 580.00 ± 3.10 ADU from 40 frames, taken 2024-01-05T17:47 "
              "to 23:10 UTC");
    s.last_captured.reset();
    EXPECT_EQ(s.taken(), "");
    EXPECT_EQ(s.measurement(), "580.00 ± 3.10 ADU from 40 frames");
}

TEST(CalibrationSeries, LevelAndScatterBoundaries)
{
    struct Case {
        const char* name;
        std::vector<Series> chain;
        std::vector<size_t> suspects;  // indexes into chain
    };
    // The scatter rows all sit at level 1000, so brightness finds nothing in them and only the
    // spread decides: 120 / 1000 is 12% against 4.5 / 1000 = 0.45%. A spread of 10 is a hundred
    // times that of its neighbours and still no finding, because 1% of the level has to be
    // exceeded first.
    const Case cases[] = {
        {"15 s brighter than 30 s", {measured(DARK, 15, 580.0, 3.1), measured(DARK, 30, 509.0, 2.8)}, {0}},
        // Margin 600 × 0.02 = 12: a step of exactly the margin is no finding.
        {"step equal to margin", {measured(DARK, 15, 600.0, 0.0), measured(DARK, 30, 588.0, 0.0)}, {}},
        {"step just above margin", {measured(DARK, 15, 600.0, 0.0), measured(DARK, 30, 587.99, 0.0)}, {0}},
        {"bias brighter than a dark", {measured(BIAS, 0, 700.0, 1.0), measured(DARK, 300, 600.0, 1.0)}, {0}},
        {"one series only", {measured(DARK, 15, 580.0, 3.1)}, {}},
        {"scatter 12% against 0.45%",
         {measured(DARK, 10, 1000, 4.5), measured(DARK, 20, 1000, 4.5), measured(DARK, 30, 1000, 120.0)},
         {2}},
        {"scatter of exactly 1% is never suspicious",
         {measured(DARK, 10, 1000, 0.1), measured(DARK, 20, 1000, 0.1), measured(DARK, 30, 1000, 10.0)},
         {}},
        {"scatter 0.9%",
         {measured(DARK, 10, 1000, 0.1), measured(DARK, 20, 1000, 0.1), measured(DARK, 30, 1000, 9.0)},
         {}},
        {"four frames take no part",
         {measured(DARK, 10, 1000, 4.5), measured(DARK, 20, 1000, 4.5), measured(DARK, 30, 1000, 120.0, 4)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = suspects(c.chain);
        // Asserted, not expected: the loop below indexes `c.suspects` by position in `found`, so
        // differing sizes must stop here.
        ASSERT_EQ(found.size(), c.suspects.size());
        for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].series, c.chain[c.suspects[i]]);
    }
    const auto first = suspects({measured(DARK, 15, 580.0, 3.1), measured(DARK, 30, 509.0, 2.8)});
    EXPECT_EQ(first[0].reasons,
              (std::vector<std::string>{"brighter than its own 30 s series (580.00 ± 3.10 against "
                                        "509.00 ± 2.80 ADU), and dark current cannot be negative"}));
    const auto scatter =
        suspects({measured(DARK, 10, 1000, 4.5), measured(DARK, 20, 1000, 4.5), measured(DARK, 30, 1000, 120.0)});
    EXPECT_EQ(scatter[0].reasons[0],
              "scatters 12.0% of its own level, against 0.45% across the rest of this sensor's calibration - a dark "
              "is the most repeatable frame a camera takes, so something reached the sensor");
    // Series on different sensor states are never compared.
    auto other = measured(DARK, 30, 509.0, 2.8);
    // The same pair gave a finding above; the gain alone now separates them.
    other.gain = 200.0;
    EXPECT_TRUE(suspects({measured(DARK, 15, 580.0, 3.1), other}).empty());
}

TEST_F(SeriesChecks, SeriesReadOnlyNumericBackgroundsAndKeyBiasAtZero)
{
    const auto n = night("2024-01-05");
    add({.type = "dark", .session = n, .quality = quality(500), .captured = "2024-01-05T23:30:00-02:00"});
    add({.type = "dark", .session = n, .quality = quality(502), .captured = "2024-01-06T00:10:00+00:00"});
    // A time without an offset is read as UTC, as the first capture below shows.
    add({.type = "dark", .quality = quality(504), .captured = "2024-01-05T18:00:00"});
    // From here to the dark without quality there is no usable number: a quoted one, a missing
    // key, an array, text that is not JSON, a boolean, an absent value. None may raise the dark
    // count of 3 or stop the read.
    add({.type = "dark", .quality = std::string("{\"background\": \"510\"}")});
    add({.type = "dark", .quality = std::string("{\"other\": 1}")});
    add({.type = "dark", .quality = std::string("[1, 2]")});
    add({.type = "dark", .quality = std::string("not json")});
    add({.type = "dark", .quality = std::string("{\"background\": true}")});
    add({.type = "dark"});
    add({.type = "flat", .quality = quality(20000)});
    // A bias header may carry an exposure or none. Both land under 0.0 s, so 0.002 and an absent
    // value make one series of 2 frames.
    add({.type = "bias", .exposure = 0.002, .quality = quality(300)});
    add({.type = "bias", .exposure = std::nullopt, .quality = quality(302)});
    add({.type = "dark", .camera = std::nullopt, .quality = quality(100)});

    const auto all = read_series();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].instrument);  // a missing camera sorts first
    EXPECT_EQ(all[1].frame_type, BIAS);
    EXPECT_EQ(all[1].exposure_seconds, 0.0);
    EXPECT_EQ(all[1].frames, 2);
    const auto& dark = all[2];
    EXPECT_EQ(dark.frames, 3);
    EXPECT_DOUBLE_EQ(dark.level, 502.0);
    // Two of the three frames share this session and name its night once; the third has no session
    // and adds no night, though it counts towards the level.
    EXPECT_EQ(dark.nights, (std::vector<std::string>{"2024-01-05"}));
    // Instants, not texts: 23:30 at -02:00 is the latest.
    EXPECT_EQ(dark.first_captured, "2024-01-05T18:00:00+00:00");
    EXPECT_EQ(dark.last_captured, "2024-01-06T01:30:00+00:00");
    EXPECT_EQ(dark.taken(), "2024-01-05T18:00 to 2024-01-06T01:30 UTC");
}

TEST_F(SeriesChecks, ConfirmTwiceKeepsOneRowAndWithdrawReportsWhetherThereWasOne)
{
    const auto s = measured(BIAS, 0.0, 300, 1);
    const auto first = db::session_scope([&](db::Session& db) { return confirm_exclusion(db, s, std::string("a")); });
    const auto second = db::session_scope(
        [&](db::Session& db) { return confirm_exclusion(db, s, std::string("b"), std::string("note")); });
    // A second confirmation replaces reason and notes in place; the id and the time of
    // confirmation stay those of the first.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.confirmed_at, first.confirmed_at);
    const auto rows = db::session_scope([](db::Session& db) { return exclusions(db); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second.reason, "b");
    EXPECT_EQ(rows.begin()->second.notes, "note");
    EXPECT_EQ(rows.begin()->first, series_key(s));

    EXPECT_TRUE(db::session_scope([&](db::Session& db) { return withdraw_exclusion(db, s); }));
    EXPECT_FALSE(db::session_scope([&](db::Session& db) { return withdraw_exclusion(db, s); }));
    EXPECT_TRUE(db::session_scope([](db::Session& db) { return exclusions(db); }).empty());
}

TEST(CalibrationSeries, ChecksKeepEveryExclusionWithdrawable)
{
    // A confirmed -10 °C row covers the -9 °C series too; that series is no suspect.
    auto covered = measured(DARK, 300, 580.0, 3.0);
    covered.set_temp_c = -9.0;
    auto suspect_series = measured(DARK, 15, 900.0, 3.0);
    auto plain = measured(DARK, 30, 500.0, 3.0);
    // Level and spread are 0 here and 580 ± 3 in `covered`, yet the row covers it: the key rests
    // on what identifies a series, not on its measurement.
    auto row_key = series_key(measured(DARK, 300, 0, 0));
    db::CalibrationExclusion row{.frame_type = DARK,
                                 .instrument = "Cam A",
                                 .gain = 100.0,
                                 .set_temp_c = -10.0,
                                 .exposure_seconds = 300.0,
                                 .reason = "brighter than its own 600 s series"};
    db::CalibrationExclusion orphan{
        .frame_type = DARK_FLAT, .instrument = "Cam Z", .exposure_seconds = 2.0, .reason = "scatters"};
    std::map<ExclusionKey, db::CalibrationExclusion> rows = {{row_key, row}, {exclusion_key(orphan), orphan}};
    // Suspects come first, then series covered by a row, then rows that no series answers to.
    // `plain` is none of these and gets no entry.
    const auto entries = check_entries({suspect_series, plain, covered}, {Suspect{suspect_series, {"brighter"}}}, rows);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].suspect);
    EXPECT_FALSE(entries[0].excluded);
    EXPECT_EQ(entries[1].series, covered);
    EXPECT_TRUE(entries[1].excluded);
    EXPECT_EQ(entries[1].covering, (ExclusionKeys{row_key}));
    // An excluded entry takes its findings from the reason stored in the row, since the series
    // itself is not among the suspects passed in.
    EXPECT_EQ(entries[1].findings, (std::vector<std::string>{"brighter than its own 600 s series"}));
    // With no series left, the label is built from the row's own fields, leaving out the unset
    // gain and temperature.
    EXPECT_FALSE(entries[2].series);
    EXPECT_EQ(entries[2].label, "dark_flat · Cam Z · 2 s");
    EXPECT_EQ(entries[2].findings, (std::vector<std::string>{"scatters"}));
}
