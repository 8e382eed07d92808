/*
 * Checks how a night's analysis options are read, built, applied and stored. from_record turns
 * JSON of any shape into valid options by falling back to defaults, whereas the constructors
 * refuse bad values with a message. clock_intervals then places local clock pairs on the dates of
 * a night's window, and configured_segments combines them with the modelled window according to
 * each line's mode. The last test stores a record on several blocks through the database and
 * expects all of them to be written or none.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/analysis_options.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

using namespace keldary;
using keldary::analysis_options::clock_intervals;
using keldary::analysis_options::ClockPair;
using keldary::analysis_options::configured_segments;
using keldary::analysis_options::from_record;
using keldary::analysis_options::intersections;
using keldary::analysis_options::LineOption;
using keldary::analysis_options::NightAnalysisOptions;
using keldary::analysis_options::save_record;

namespace {

// Milliseconds since the epoch as a double, which holds them exactly. Months count from 1.
double utc_at(int y, int mo, int d, int h, int mi)
{
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toMSecsSinceEpoch());
}

// Only the window is read by the clock arithmetic.
night::NightResult window_night(double start_ms)
{
    night::NightResult n;
    n.window_start_ms = start_ms;
    n.window_end_ms = start_ms + night::DAY_MS;
    return n;
}

// Gives an empty text when nothing is thrown, so a missing refusal fails the comparison. Other
// exception types pass through and fail the test themselves.
std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KeldaryError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(AnalysisOptions, NullRecordGivesDefaultsForTheNightsLinesInCodePointOrder)
{
    // The lines are passed in reverse on purpose: "Ha" has to come first because H sorts before O.
    const auto o = from_record(std::nullopt, {"OIII", "Ha"}, "all_lines", 0.8);
    EXPECT_EQ(o.name(), "Night profile");
    EXPECT_EQ(o.aggregate(), "all_lines");
    EXPECT_DOUBLE_EQ(o.min_coverage(), 0.8);
    ASSERT_EQ(o.lines().size(), 2u);
    EXPECT_EQ(o.lines()[0].first, "Ha");
    EXPECT_EQ(o.lines()[1].first, "OIII");
    for (const auto& [key, line] : o.lines()) EXPECT_EQ(line, LineOption()) << key;
    // The whole text is compared, so key order and spacing are part of what is checked.
    EXPECT_EQ(json_dumps(o.as_record()),
              R"({"version": 1, "name": "Night profile", "aggregate": "all_lines", "min_coverage": 0.8, "lines": )"
              R"({"Ha": {"enabled": true, "window_mode": "model", "intervals": []}, )"
              R"("OIII": {"enabled": true, "window_mode": "model", "intervals": []}}})");
}

TEST(AnalysisOptions, CoverageIsClampedAndMalformedValuesFallBack)
{
    struct Case {
        const char* name;
        Json value;
        double expected;
    };
    // Finite numbers are clamped, so 0 becomes 0.01 and 1.7 becomes 1. What cannot be read as a
    // finite number takes the default of 0.6 passed below, and "inf" does so too instead of being
    // clamped to 1. Numeric text counts as its number.
    const Case cases[] = {{"zero", 0, 0.01},        {"above one", 1.7, 1.0},
                          {"text", "abc", 0.6},     {"numeric text", "0.5", 0.5},
                          {"nan text", "nan", 0.6}, {"infinite text", "inf", 0.6},
                          {"null", nullptr, 0.6},   {"object", Json::object(), 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json record = {{"min_coverage", c.value}};
        EXPECT_DOUBLE_EQ(from_record(record, {"Ha"}, "any_line", 0.6).min_coverage(), c.expected);
    }
    // A default that is not finite never makes reading fail.
    EXPECT_DOUBLE_EQ(from_record(std::nullopt, {"Ha"}, "any_line", std::nan("")).min_coverage(), 1.0);
}

TEST(AnalysisOptions, MalformedRecordsNeverThrow)
{
    // The wrong type sits one level deeper from case to case: the record itself, the lines, a
    // single line, then the fields inside it.
    const Json records[] = {Json("text"),
                            Json::array({1, 2}),
                            Json{{"lines", "Ha"}},
                            Json{{"lines", {{"Ha", 5}}}},
                            Json{{"aggregate", 3}, {"name", nullptr}, {"lines", {{"Ha", {{"intervals", "22:00"}}}}}},
                            Json{{"lines", {{"Ha", {{"window_mode", 7}, {"enabled", "yes"}}}}}}};
    for (const auto& r : records) {
        SCOPED_TRACE(json_dumps(r));
        const auto o = from_record(r, {"Ha"}, "any_line", 1.0);
        EXPECT_EQ(o.aggregate(), "any_line");
        EXPECT_EQ(o.name(), "Night profile");
        ASSERT_EQ(o.lines().size(), 1u);
        EXPECT_TRUE(o.lines()[0].second.intervals().empty());
    }
}

TEST(AnalysisOptions, EveryLineDisabledReadsAsEveryLineEnabled)
{
    // The number 0 disables a line just as false does. With no line left active the choice is
    // dropped as a whole, so Ha loses its manual mode as well. The constructor would refuse such a
    // set of lines.
    Json record = {{"lines",
                    {{"Ha", {{"enabled", false}, {"window_mode", "manual"}, {"intervals", {{"22:00", "23:00"}}}}},
                     {"OIII", {{"enabled", 0}}}}}};
    const auto o = from_record(record, {"Ha", "OIII"}, "any_line", 1.0);
    for (const auto& [key, line] : o.lines()) EXPECT_EQ(line, LineOption()) << key;
}

TEST(AnalysisOptions, OnlyTheNightsLinesAreRead)
{
    // SII is stored but not among the night's lines, so its entry is ignored and asking for it
    // gives the default, which is enabled.
    Json record = {{"lines", {{"SII", {{"enabled", false}}}}}};
    const auto o = from_record(record, {"Ha", "OIII"}, "any_line", 1.0);
    ASSERT_EQ(o.lines().size(), 2u);
    EXPECT_EQ(o.lines()[0].first, "Ha");
    EXPECT_EQ(o.lines()[1].first, "OIII");
    EXPECT_EQ(o.line("SII"), LineOption());
}

TEST(AnalysisOptions, BadIntervalsAreDroppedAndGoodOnesNormalised)
{
    // Two of six entries survive. Dropped are the hour with one digit, the pair with one end, the
    // plain text and the hour 24. In the others seconds are cut off, not rounded: 22:30:59 becomes
    // 22:30. The forms T0115 and 2230 are accepted, and the offset +02:00 is discarded without
    // shifting the time.
    Json record = {{"lines",
                    {{"Ha",
                      {{"window_mode", "restrict"},
                       {"intervals",
                        Json::array({Json::array({"1:00", "02:00"}), Json::array({"22:00"}), Json("22:00-23:00"),
                                     Json::array({"22:30:59", "T0115"}), Json::array({"2230", "23:59:59.5+02:00"}),
                                     Json::array({"24:00", "01:00"})})}}}}}};
    const auto o = from_record(record, {"Ha"}, "any_line", 1.0);
    const auto& line = o.lines()[0].second;
    EXPECT_EQ(line.window_mode(), "restrict");
    const std::vector<ClockPair> expected{{"22:30", "01:15"}, {"22:30", "23:59"}};
    EXPECT_EQ(line.intervals(), expected);
}

TEST(AnalysisOptions, ConstructionRefusals)
{
    // The constructors are strict where from_record is lenient: the coverage of 0 refused here
    // would be raised to 0.01 when read from a record.
    EXPECT_EQ(message_of([] { LineOption(true, "most"); }), "unknown window mode 'most'");
    EXPECT_EQ(message_of([] { LineOption(true, "manual", {{"25:00", "01:00"}}); }), "invalid local time '25:00'");
    EXPECT_EQ(message_of([] { NightAnalysisOptions("x", "most", 1.0); }), "unknown aggregate 'most'");
    EXPECT_EQ(message_of([] { NightAnalysisOptions("x", "any_line", 0.0); }), "min_coverage has to be in (0, 1]");
    EXPECT_EQ(message_of([] {
                  NightAnalysisOptions("x", "any_line", 1.0, {{"Ha", LineOption(false, "model")}});
              }),
              "at least one filter line has to be active");
    // Options without any lines are allowed; an active line is required only once lines are given.
    EXPECT_NO_THROW(NightAnalysisOptions("x", "all_lines", 1.0));
}

TEST(ClockIntervals, PairsFallOnTheWindowsDates)
{
    // Europe/Berlin in summer: the window runs 10:00 UTC to 10:00 UTC next day.
    const auto n = window_night(utc_at(2026, 8, 10, 10, 0));
    // Berlin is two hours ahead, so the window starts at 12:00 local. 22:30 becomes 20:30 UTC, and
    // its end 00:15 falls on the next date, 22:15 UTC. 01:10 lies before the window's start and
    // moves to the next date, 23:10 UTC. Equal ends mean a full day, 18:00 to 18:00 UTC, cut at
    // the window's end.
    const auto got =
        clock_intervals({{"22:30", "00:15"}, {"01:10", "03:00"}, {"20:00", "20:00"}}, n, std::string("Europe/Berlin"));
    ASSERT_EQ(got.size(), 3u);
    // Passed last but listed first, because the result is ordered by start.
    EXPECT_EQ(got[0], (night::Interval{utc_at(2026, 8, 10, 18, 0), utc_at(2026, 8, 11, 10, 0)}));  // 24 h, cut
    EXPECT_EQ(got[1], (night::Interval{utc_at(2026, 8, 10, 20, 30), utc_at(2026, 8, 10, 22, 15)}));
    EXPECT_EQ(got[2], (night::Interval{utc_at(2026, 8, 10, 23, 10), utc_at(2026, 8, 11, 1, 0)}));
}

TEST(ClockIntervals, UnknownZoneIsUtcAndDaylightSavingUsesTheOffsetBeforeTheChange)
{
    const auto n = window_night(utc_at(2026, 8, 10, 12, 0));
    // Without a zone the clock times are read as UTC, and an unknown name gives the same result
    // instead of an error.
    EXPECT_EQ(clock_intervals({{"22:00", "23:00"}}, n, std::string("Nowhere/Land")),
              clock_intervals({{"22:00", "23:00"}}, n, std::nullopt));
    // Qt's own offset ids are no zones of the time-zone database either.
    for (const char* offset : {"UTC+05:00", "UTC+5", "UTC+15:00"}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(clock_intervals({{"22:00", "23:00"}}, n, std::string(offset)),
                  clock_intervals({{"22:00", "23:00"}}, n, std::nullopt));
    }
    // 2026-03-29 02:30 does not exist in Berlin: read with +01:00, i.e. 01:30 UTC.
    const auto spring = window_night(utc_at(2026, 3, 28, 11, 0));
    const auto got = clock_intervals({{"02:30", "04:00"}}, spring, std::string("Europe/Berlin"));
    ASSERT_EQ(got.size(), 1u);
    // The end, 04:00, lies after the change and is read with +02:00, giving 02:00 UTC. The pair
    // therefore covers 30 minutes, not the 90 the clock suggests.
    EXPECT_EQ(got[0], (night::Interval{utc_at(2026, 3, 29, 1, 30), utc_at(2026, 3, 29, 2, 0)}));
}

TEST(ConfiguredSegments, ModesFallbackAndHardLimit)
{
    const auto n = window_night(utc_at(2026, 8, 10, 12, 0));  // UTC site
    const night::Intervals base{{utc_at(2026, 8, 10, 21, 0), utc_at(2026, 8, 11, 2, 0)}};
    const night::Intervals limit{{utc_at(2026, 8, 10, 20, 30), utc_at(2026, 8, 11, 1, 0)}};
    // Manual mode replaces the modelled window: 20:00-21:00 ends where base begins and still
    // counts. Only the limit applies, moving the start to 20:30.
    const LineOption manual(true, "manual", {{"20:00", "21:00"}});
    EXPECT_EQ(configured_segments(base, manual, n, std::nullopt, limit),
              (night::Intervals{{utc_at(2026, 8, 10, 20, 30), utc_at(2026, 8, 10, 21, 0)}}));
    // 11:00 lies before the window's start at 12:00, so the pair moves to the next date as a whole
    // and is cut at the window's end. The hour from 12:00 on the first day is not used.
    const LineOption noon(true, "manual", {{"11:00", "13:00"}});
    EXPECT_EQ(configured_segments(base, noon, n, std::nullopt),
              (night::Intervals{{utc_at(2026, 8, 11, 11, 0), utc_at(2026, 8, 11, 12, 0)}}));
    // Restrict mode keeps the part shared with base. An end of 00:00 means midnight at the end of
    // the evening.
    const LineOption restrict_(true, "restrict", {{"23:00", "00:00"}});
    EXPECT_EQ(configured_segments(base, restrict_, n, std::nullopt),
              (night::Intervals{{utc_at(2026, 8, 10, 23, 0), utc_at(2026, 8, 11, 0, 0)}}));
    // Nothing of the clock choice inside the window: the modelled window, cut to the limit.
    const night::NightResult early = window_night(utc_at(2026, 8, 10, 12, 0));
    const LineOption outside(true, "restrict", {});
    // Base 21:00-02:00 and limit 20:30-01:00 leave 21:00-01:00.
    EXPECT_EQ(configured_segments(base, outside, early, std::nullopt, limit), intersections(base, limit));
    // Overlapping clock intervals of one line are joined, not counted twice.
    const LineOption overlapping(true, "manual", {{"22:00", "23:30"}, {"23:00", "00:30"}});
    // 22:00-23:30 and 23:00-00:30 join to 22:00-00:30, which is 150 minutes; added separately they
    // would be 180.
    const auto joined = configured_segments(base, overlapping, n, std::nullopt);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_DOUBLE_EQ(night::duration_minutes(joined), 150.0);
}

TEST(ConfiguredSegments, IntersectionsAreSortedAndPositive)
{
    // The first list is out of order, yet the result is sorted. 10-20 and 20-30 meet only at 20,
    // and a piece without length is left out.
    const night::Intervals a{{10, 20}, {0, 5}};
    const night::Intervals b{{4, 12}, {20, 30}};
    EXPECT_EQ(intersections(a, b), (night::Intervals{{4, 5}, {10, 12}}));
}

// GoogleTest makes a new fixture for each test, so each one starts with its own data home.
class SaveRecord : public ::testing::Test {
protected:
    test::TempDataHome home;
};

TEST_F(SaveRecord, WritesEveryBlockOrNone)
{
    // Declared outside the scopes because the ids are needed after the session that made the
    // blocks has ended.
    int64_t a = 0, b = 0;
    db::session_scope([&](db::Session& s) {
        test::CatalogueBuilder build(s);
        a = build.block();
        b = build.block();
    });
    const Json record = from_record(std::nullopt, {"Ha"}, "any_line", 1.0).as_record();
    // Two ids exist and two do not. The message lists just the unknown ones in ascending order,
    // although 999 is passed first.
    EXPECT_EQ(message_of([&] { db::session_scope([&](db::Session& s) {
                                   save_record(s, {a, 999, b, 998}, record);
                               }); }),
              "unknown observing sessions [998, 999]");
    db::session_scope([&](db::Session& s) {
        // Block a came first in the refused call, so an empty column shows that nothing was
        // written before the refusal.
        EXPECT_FALSE(s.scalar_text("SELECT analysis_config FROM session WHERE id = ?", a));
        save_record(s, {a, b}, record);
    });
    // Read in a new session scope, after the one that saved has ended.
    db::session_scope([&](db::Session& s) {
        for (int64_t id : {a, b})
            EXPECT_EQ(s.scalar_text("SELECT analysis_config FROM session WHERE id = ?", id), json_dumps(record));
    });
}
