// Time grid, window start, Sun and Moon regions, target track and intervals.
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "base/errors.h"
#include "domain/night/night.h"

using namespace keldary;
using namespace keldary::night;

namespace {

// Expected instants come from Qt's own UTC calendar, not from the functions under test. Whole
// milliseconds of this size are exact in a double, so the tests can compare them with EXPECT_EQ.
double utc_ms(int y, int mo, int d, int h, int mi, int s = 0)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch());
}

}  // namespace

// A day holds 720 steps of two minutes, and both window ends are sampled, hence 721.
TEST(NightGrid, HasSevenHundredTwentyOneSamplesTwoMinutesApart)
{
    const NightResult n = compute_night(50.0, 10.0, QDate(2026, 8, 10));
    ASSERT_EQ(n.times.size(), 721u);
    ASSERT_EQ(n.sun_altitude.size(), 721u);
    ASSERT_EQ(n.moon_altitude.size(), 721u);
    EXPECT_EQ(n.times.front(), n.window_start_ms);
    EXPECT_EQ(n.times.back(), n.window_end_ms);
    EXPECT_EQ(n.window_end_ms - n.window_start_ms, DAY_MS);
    // Starts at 1 because each sample is compared with the one before it. Exact equality works
    // here since this window starts on a whole millisecond (11:20 UTC) and every step is a whole
    // 120000 ms.
    for (std::size_t i = 1; i < n.times.size(); ++i) {
        ASSERT_EQ(n.times[i] - n.times[i - 1], 120000.0) << i;
    }
}

TEST(NightGrid, WindowStartsWithAndWithoutTimeZone)
{
    // Without a zone the start is 12:00 UTC minus lon / 15 hours: 10° E gives 40 minutes, so
    // 11:20. With a zone it is 12:00 on the local clock and the longitude has no say: mean noon at
    // 155.47° W would be near 22:22 UTC, yet Honolulu expects 22:00.
    struct Case {
        QDate date;
        double lon;
        std::string tz;
        double expected;
    };
    const Case cases[] = {
        {QDate(2026, 8, 10), 10.0, "", utc_ms(2026, 8, 10, 11, 20)},  // local mean noon at 10° E
        {QDate(2026, 8, 10), -15.0, "", utc_ms(2026, 8, 10, 13, 0)},  // 15° W
        {QDate(2026, 8, 10), 10.0, "Europe/Berlin", utc_ms(2026, 8, 10, 10, 0)},
        {QDate(2026, 3, 28), 10.0, "Europe/Berlin", utc_ms(2026, 3, 28, 11, 0)},  // clocks change that night
        {QDate(2026, 1, 15), -155.47, "Pacific/Honolulu", utc_ms(2026, 1, 15, 22, 0)},
        {QDate(2026, 6, 21), 151.21, "Australia/Sydney", utc_ms(2026, 6, 21, 2, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_start_ms(c.date, c.lon, c.tz), c.expected) << c.tz << " " << c.lon;
    }
    // The shift from longitude is kept to whole microseconds.
    EXPECT_DOUBLE_EQ(window_start_ms(QDate(2026, 8, 10), 10.123456789, ""),
                     utc_ms(2026, 8, 10, 12, 0) - std::nearbyint(10.123456789 / 15.0 * 3600e6) / 1000.0);

    const NightResult spring = compute_night(50.0, 10.0, QDate(2026, 3, 28), "Europe/Berlin");
    EXPECT_EQ(spring.window_start_ms, utc_ms(2026, 3, 28, 11, 0));
    // 13:00 local time after the change: the window stays 24 hours long.
    EXPECT_EQ(spring.window_end_ms, utc_ms(2026, 3, 29, 11, 0));
    // Autumn: 12:00 CEST, and the window ends at 11:00 CET the next day.
    const NightResult autumn = compute_night(50.0, 10.0, QDate(2026, 10, 24), "Europe/Berlin");
    EXPECT_EQ(autumn.window_start_ms, utc_ms(2026, 10, 24, 10, 0));
    EXPECT_EQ(autumn.window_end_ms, utc_ms(2026, 10, 25, 10, 0));
    // The overload taking the date as text must agree with the QDate one; an empty zone again
    // means local mean noon.
    const NightResult plain = compute_night(50.0, 10.0, "2026-08-10", "");
    EXPECT_EQ(plain.window_start_ms, utc_ms(2026, 8, 10, 11, 20));
}

// In spring 02:30 minus one hour gives 01:30 UTC, which Berlin clocks show as 03:30. In autumn
// 02:30 minus two hours gives 00:30 UTC, the first of the two occurrences.
TEST(NightGrid, SkippedAndDoubledWallTimesTakeTheOffsetBeforeTheChange)
{
    // 02:30 does not exist on 2026-03-29 in Berlin; before the change it was UTC+1.
    EXPECT_EQ(wall_time_to_epoch_ms(QDate(2026, 3, 29), 2, 30, "Europe/Berlin"), utc_ms(2026, 3, 29, 1, 30));
    // 02:30 happens twice on 2026-10-25; before the change it was UTC+2.
    EXPECT_EQ(wall_time_to_epoch_ms(QDate(2026, 10, 25), 2, 30, "Europe/Berlin"), utc_ms(2026, 10, 25, 0, 30));
    // Ordinary times either side.
    EXPECT_EQ(wall_time_to_epoch_ms(QDate(2026, 3, 29), 4, 0, "Europe/Berlin"), utc_ms(2026, 3, 29, 2, 0));
    EXPECT_EQ(wall_time_to_epoch_ms(QDate(2026, 10, 25), 4, 0, "Europe/Berlin"), utc_ms(2026, 10, 25, 3, 0));
}

TEST(NightGrid, RefusesUnknownZonesAndBadDates)
{
    // A plain try block instead of EXPECT_THROW, because the message must also name the zone that
    // was refused.
    try {
        compute_night(50.0, 10.0, QDate(2026, 8, 10), "Mars/Olympus_Mons");
        FAIL() << "no error";
    } catch (const LookupError& e) {
        EXPECT_NE(std::string(e.what()).find("Mars/Olympus_Mons"), std::string::npos);
    }
    // Offset strings and file paths must fail as LookupError just like an invented zone name, even
    // where the time zone library or the file system could resolve them.
    for (const char* offset_id : {"UTC+05:00", "UTC+5", "UTC+15:00", "../zoneinfo/UTC", "/usr/share/zoneinfo/UTC"}) {
        SCOPED_TRACE(offset_id);
        EXPECT_THROW(compute_night(50.0, 10.0, QDate(2026, 8, 10), offset_id), LookupError);
    }
    // This is a real tz database name, so it is accepted although it stands for a fixed offset.
    // Its sign is reversed by convention: Etc/GMT-5 is five hours ahead of UTC.
    EXPECT_NO_THROW(compute_night(50.0, 10.0, QDate(2026, 8, 10), "Etc/GMT-5"));
    // Bad dates raise ValueError, which keeps them apart from bad zones. A well-formed but
    // impossible day, free text, and a valid date followed by a time are all refused.
    EXPECT_THROW(compute_night(50.0, 10.0, "2026-02-30"), ValueError);
    EXPECT_THROW(compute_night(50.0, 10.0, "yesterday"), ValueError);
    EXPECT_THROW(compute_night(50.0, 10.0, "2026-08-10T12:00"), ValueError);
}

TEST(NightGrid, ParsesIsoDateForms)
{
    EXPECT_EQ(parse_iso_date("2026-03-01"), QDate(2026, 3, 1));
    EXPECT_EQ(parse_iso_date("20260301"), QDate(2026, 3, 1));
    // 2026 begins on a Thursday, so ISO week 1 starts on Monday 2025-12-29. Week 10 starts 63 days
    // later, on 2 March, and its day 7 is Sunday 8 March.
    EXPECT_EQ(parse_iso_date("2026-W10-7"), QDate(2026, 3, 8));
    EXPECT_EQ(parse_iso_date("2026W107"), QDate(2026, 3, 8));
    // A week without a day means its Monday, which may lie in the previous calendar year.
    EXPECT_EQ(parse_iso_date("2026-W01"), QDate(2025, 12, 29));
    EXPECT_EQ(parse_iso_date("2026-02-30"), std::nullopt);
    EXPECT_EQ(parse_iso_date("2026-060"), std::nullopt);  // ordinal dates are not taken
    EXPECT_EQ(parse_iso_date("2026-W54-1"), std::nullopt);
    EXPECT_EQ(parse_iso_date(" 2026-03-01"), std::nullopt);
}

TEST(NightRegions, StrictTestAndInterpolatedEdges)
{
    const std::vector<double> t{0, 100, 200, 300, 400};
    // Exactly −18 at a sample is not night; the region opens between 100 and 200.
    const std::vector<double> sun{-10, -18, -20, -18, -10};
    // The flag picks the side: false collects the time below the level, true (used for the Moon
    // further down) the time above it.
    const Intervals night = regions(t, sun, false, -18.0);
    ASSERT_EQ(night.size(), 1u);
    EXPECT_DOUBLE_EQ(night[0].start, 100.0);  // t(1) + (−18 − −18)/… = the sample itself
    EXPECT_DOUBLE_EQ(night[0].end, 300.0);
    // A downward crossing whose earlier sample is exactly −18 is dated at that sample.
    EXPECT_EQ(first_cross(t, sun, -18.0, true), 100.0);
    EXPECT_EQ(first_cross(t, sun, -18.0, false), 300.0);
    // Linear interpolation between −10 at 0 and −18 at 100: −12 is 2/8 of the way, so 25.
    EXPECT_EQ(first_cross(t, sun, -12.0, true), 25.0);
    EXPECT_EQ(first_cross(t, sun, -30.0, true), std::nullopt);

    // Holding at the first sample opens at the window start; still open at the end
    // closes at the last sample.
    const std::vector<double> moon{5, 1, -1, -2, 3};
    // The falling edge lies halfway from 1 to −1, at 150. The rising edge lies 2/5 of the way from
    // −2 to 3, at 340.
    const Intervals up = regions(t, moon, true, 0.0);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].start, 0.0);
    EXPECT_DOUBLE_EQ(up[0].end, 150.0);
    EXPECT_DOUBLE_EQ(up[1].start, 340.0);
    EXPECT_EQ(up[1].end, 400.0);
}

TEST(NightModel, SummerNightWithoutAstronomicalDarkness)
{
    // At 60° N near the June solstice the Sun sinks only to about −6.6°, far from the −18° that
    // astronomical night needs.
    const NightResult n = compute_night(60.0, 10.0, QDate(2026, 6, 21), "Europe/Oslo");
    EXPECT_TRUE(n.astronomical_night.empty());
    EXPECT_TRUE(n.moon_free.empty());
    EXPECT_EQ(n.night_minutes, 0.0);
    EXPECT_EQ(n.moon_free_minutes, 0.0);
    EXPECT_FALSE(n.has_night());
    EXPECT_FALSE(n.night_begin_ms.has_value());
    EXPECT_FALSE(n.night_end_ms.has_value());
    // Midnight is still the Sun's lower culmination: within a sample of the lowest Sun.
    const auto lowest = std::min_element(n.sun_altitude.begin(), n.sun_altitude.end()) - n.sun_altitude.begin();
    EXPECT_NEAR(n.astro_midnight_ms, n.times[lowest], 3 * MINUTE_MS);
    EXPECT_GT(n.astro_midnight_ms, n.window_start_ms);
    EXPECT_LT(n.astro_midnight_ms, n.window_end_ms);
}

TEST(NightModel, PolarNightStartsAtTheWindowStart)
{
    // At 88° N on this date even the noon Sun stands near −21.4°, so the whole window is night.
    const NightResult n = compute_night(88.0, 15.0, QDate(2026, 12, 21));
    ASSERT_EQ(n.astronomical_night.size(), 1u);
    EXPECT_EQ(n.astronomical_night[0].start, n.window_start_ms);
    EXPECT_EQ(n.astronomical_night[0].end, n.window_end_ms);
    EXPECT_DOUBLE_EQ(n.night_minutes, 1440.0);
    // The Sun never crosses −18° inside the window, so there is no begin time to report. An empty
    // begin therefore does not mean there is no night; has_night() answers that.
    EXPECT_FALSE(n.night_begin_ms.has_value());
    EXPECT_TRUE(n.has_night());
}

TEST(NightModel, MoonUpAtTheStartIsNoMoonrise)
{
    // 50° N 10° E, night of 2026-08-10: a waning crescent, up at noon, sets in the
    // evening and rises again before dawn.
    const NightResult n = compute_night(50.0, 10.0, QDate(2026, 8, 10));
    ASSERT_EQ(n.moon_up.size(), 2u);
    EXPECT_EQ(n.moon_up[0].start, n.window_start_ms);
    EXPECT_EQ(n.moon_up[1].end, n.window_end_ms);
    ASSERT_TRUE(n.moonrise_ms && n.moonset_ms);
    // The rise is the start of the second interval. The first merely starts where the window does,
    // with the Moon already up.
    EXPECT_EQ(*n.moonrise_ms, n.moon_up[1].start);
    EXPECT_EQ(*n.moonset_ms, n.moon_up[0].end);
    EXPECT_EQ(n.moon_free, subtract(n.astronomical_night, n.moon_up));
    EXPECT_DOUBLE_EQ(n.moon_free_minutes, duration_minutes(n.moon_free));
    EXPECT_DOUBLE_EQ(n.night_minutes, duration_minutes(n.astronomical_night));
}

TEST(NightModel, SelfCheckProbe)
{
    const NightResult n = compute_night(50.0, 10.0, "2026-08-10");
    EXPECT_TRUE(n.has_night());
    // Dark from about 21:08 to 01:43 UTC, the Moon rising after dawn twilight began.
    EXPECT_NEAR(n.night_minutes, 276.0, 2.0);
    // The Moon is down for all the dark hours, so subtracting its time from the night removes
    // nothing.
    EXPECT_DOUBLE_EQ(n.moon_free_minutes, n.night_minutes);
    EXPECT_NEAR(n.moon_illumination, 4.4, 0.5);
}

TEST(NightTarget, RangeChecks)
{
    const NightResult n = compute_night(50.0, 10.0, QDate(2026, 8, 10));
    // Right ascension is half-open, 0 up to but not including 360, while declination includes both
    // poles.
    EXPECT_THROW(compute_target(n, 360.0, 0.0), ValueError);
    EXPECT_THROW(compute_target(n, -0.1, 0.0), ValueError);
    EXPECT_THROW(compute_target(n, 10.0, 90.5), ValueError);
    // NaN compares false with everything, so a check written only as "below 0 or at least 360"
    // would let it through.
    EXPECT_THROW(compute_target(n, std::nan(""), 0.0), ValueError);
    EXPECT_NO_THROW(compute_target(n, 359.99, 0.0));
    EXPECT_NO_THROW(compute_target(n, 0.0, -90.0));
}

TEST(NightTarget, TrackTransitAndPlaceOfDate)
{
    const NightResult n = compute_night(50.0, 10.0, QDate(2026, 8, 10));
    // Vega (J2000 279.2347°, +38.7837°) culminates at 90° − 50° + 38.78°.
    const TargetResult t = compute_target(n, 279.2347, 38.7837);
    ASSERT_EQ(t.altitude.size(), 721u);
    EXPECT_NEAR(t.transit_altitude, 90.0 - 50.0 + 38.7837, 0.1);
    // Transit can fall between samples. One minute off is 0.25° of hour angle, which costs only
    // about 0.0014° of altitude here, well inside the tolerance.
    EXPECT_NEAR(t.max_altitude, t.transit_altitude, 0.01);
    EXPECT_GE(t.transit_ms, n.window_start_ms);
    EXPECT_LE(t.transit_ms, n.window_end_ms);
    EXPECT_EQ(t.min_altitude, *std::min_element(t.altitude.begin(), t.altitude.end()));
    // Worked by hand: Greenwich mean sidereal time at 0h UT on 2026-08-10 is
    // 100.46° + 0.985647° × 9717.5 days since J2000 = 318.49°; Vega (of date about
    // 279.5°) needs 279.5° − 10° = 269.5° at Greenwich, 311.0° later in sidereal
    // angle, i.e. 311.0 / 360.9856 × 24 h = 20.68 h: about 20:41 UTC.
    EXPECT_NEAR(t.transit_ms, utc_ms(2026, 8, 10, 20, 41), 3 * MINUTE_MS);
    // Precession from J2000 moves the place of date by a fraction of a degree.
    EXPECT_NEAR(t.ra_of_date_rad / DEG, 279.2347, 0.5);
    EXPECT_NEAR(t.dec_of_date_rad / DEG, 38.7837, 0.1);
    // The tolerances above would also accept the J2000 place passed through unchanged; this line
    // makes sure precession was applied.
    EXPECT_NE(t.ra_of_date_rad / DEG, 279.2347);
}

TEST(NightIntervals, Arithmetic)
{
    // The allowed gap is in the same unit as the bounds and is inclusive: 22 − 10 = 12 is bridged,
    // 13 is not.
    EXPECT_EQ(merge_segments({{0, 10}, {22, 30}}, 12), (Intervals{{0, 30}}));
    EXPECT_EQ(merge_segments({{0, 10}, {23, 30}}, 12), (Intervals{{0, 10}, {23, 30}}));
    // An interval inside another must not pull the merged end back from 100 to 30.
    EXPECT_EQ(merge_segments({{0, 100}, {20, 30}}, 0), (Intervals{{0, 100}}));
    EXPECT_EQ(merge_segments({{0, 10}, {10, 20}}, 0), (Intervals{{0, 20}}));
    EXPECT_EQ(merge_segments({{5, 6}}, 12), (Intervals{{5, 6}}));
    EXPECT_EQ(merge_segments({}, 12), Intervals{});

    EXPECT_EQ(subtract({{0, 100}}, {{100, 200}}), (Intervals{{0, 100}}));
    // Removing everything leaves an empty list, not a zero-length piece.
    EXPECT_EQ(subtract({{0, 100}}, {{0, 100}}), Intervals{});
    EXPECT_EQ(subtract({{0, 100}}, {{20, 30}}), (Intervals{{0, 20}, {30, 100}}));
    // The first cut spans the gap and trims both intervals; the second then splits what is left,
    // 250 to 300.
    EXPECT_EQ(subtract({{0, 100}, {200, 300}}, {{50, 250}, {270, 280}}), (Intervals{{0, 50}, {250, 270}, {280, 300}}));

    // Overlaps are not merged, so the same minute given twice counts twice.
    EXPECT_DOUBLE_EQ(duration_minutes({{0, 60000}, {0, 60000}}), 2.0);
    EXPECT_DOUBLE_EQ(duration_minutes({}), 0.0);
    EXPECT_DOUBLE_EQ(overlap_ms({10, 50}, {{0, 20}, {30, 40}, {45, 100}}), 10 + 10 + 5);
    EXPECT_DOUBLE_EQ(overlap_ms({10, 50}, {{60, 70}}), 0.0);
}

TEST(NightGrid, DateTimeEdges)
{
    EXPECT_EQ(to_datetime(std::nullopt), std::nullopt);
    // The fraction is rounded to whole microseconds, not cut off: .4567 becomes .457. A double of
    // this size resolves about 0.24 µs, so the microsecond survives the round trip.
    const auto dt = to_datetime(1786363200123.4567);
    ASSERT_TRUE(dt);
    EXPECT_EQ(format_iso_utc(*dt), "2026-08-10T12:00:00.123457+00:00");
    EXPECT_DOUBLE_EQ(to_epoch_ms(*dt), 1786363200123.457);
}

TEST(NightModel, SameNightOnFourThreadsGivesIdenticalResults)
{
    auto run = [] {
        const NightResult n = compute_night(-33.87, 151.21, QDate(2026, 6, 21), "Australia/Sydney");
        const TargetResult t = compute_target(n, 201.365, -43.019);
        const SkyResult s = compute_sky(n, t, 21.0);
        return std::make_tuple(n, t, s);
    };
    // Computed before any thread starts, so it is the undisturbed single-threaded result.
    const auto reference = run();
    using Triple = std::tuple<NightResult, TargetResult, SkyResult>;
    std::vector<std::future<Triple>> futures;
    // The async policy forces real threads; the default could defer the work to get(). Capturing
    // run by reference holds because these futures wait in their destructors and are destroyed
    // before run, even if an ASSERT returns early.
    for (int i = 0; i < 4; ++i)
        futures.push_back(std::async(std::launch::async, [&] {
            Triple last;
            // Repeating the work makes the threads more likely to overlap; only the last round is
            // compared.
            for (int k = 0; k < 5; ++k) last = run();
            return last;
        }));
    for (auto& f : futures) {
        const auto [n, t, s] = f.get();
        const auto& [rn, rt, rs] = reference;
        // Exact equality is intended: the same inputs must give the same bits, and a tolerance
        // could hide interference between threads.
        EXPECT_EQ(n.sun_altitude, rn.sun_altitude);
        EXPECT_EQ(n.moon_altitude, rn.moon_altitude);
        EXPECT_EQ(n.astronomical_night, rn.astronomical_night);
        EXPECT_EQ(n.moon_up, rn.moon_up);
        EXPECT_EQ(n.astro_midnight_ms, rn.astro_midnight_ms);
        EXPECT_EQ(n.moon_illumination, rn.moon_illumination);
        EXPECT_EQ(t.altitude, rt.altitude);
        EXPECT_EQ(t.transit_ms, rt.transit_ms);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(s.samples.size(), rs.samples.size());
        for (std::size_t i = 0; i < s.samples.size(); ++i) {
            ASSERT_EQ(s.samples[i].magnitude, rs.samples[i].magnitude) << i;
        }
    }
}
