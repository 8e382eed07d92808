// Sky brightness, bands and worthwhile windows.
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "base/errors.h"
#include "base/text.h"
#include "domain/night/night.h"

using namespace keldary;
using namespace keldary::night;

namespace {

double r3(double v) { return round_half_even(v, 3); }

// A sky of `pattern` samples two minutes apart: '+' passes a broadband band
// at the default threshold, '-' fails it.
SkyResult pattern_sky(const std::string& pattern)
{
    SkyResult sky;
    sky.sqm_zenith = 21.3;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        SkySample s;
        s.t = static_cast<double>(i) * 2 * MINUTE_MS;
        s.altitude = 45.0;
        s.light_pollution_nl = mag2nl(pattern[i] == '+' ? 21.0 : 19.0);
        s.magnitude = nl2mag(s.light_pollution_nl);
        sky.samples.push_back(s);
    }
    return sky;
}

}  // namespace

TEST(NightSky, ConversionsAndAirmass)
{
    for (double v : {16.0, 19.5, 21.3, 22.0, 24.5}) {
        EXPECT_NEAR(nl2mag(mag2nl(v)), v, 1e-12);
    }
    EXPECT_THROW(nl2mag(0.0), ValueError);
    EXPECT_THROW(nl2mag(-1.0), ValueError);
    EXPECT_EQ(r3(mag2nl(22.0)), 0.0 + r3(34.08 * std::exp(20.7233 - 0.92104 * 22.0)));
    EXPECT_EQ(round_half_even(airmass(90.0), 5), 0.99971);
    EXPECT_EQ(round_half_even(airmass(20.0), 4), 2.9031);
    EXPECT_TRUE(std::isinf(airmass(0.0)));
    EXPECT_TRUE(std::isinf(airmass(-10.0)));
}

TEST(NightSky, WorkedExampleDarkSkyAtTheZenith)
{
    // Zenith brightness 21.3, target at 90°, Sun −30°, Moon below −4°.
    const SkySample s = sky_sample(0.0, 21.3, 90.0, -30.0, -10.0, 120.0, 60.0);
    EXPECT_EQ(r3(s.magnitude), 21.299);
    EXPECT_EQ(s.moon_nl, 0.0);
    const EvalFilter ha = line_filter("Ha", 7.0);
    EXPECT_EQ(r3(in_band_magnitude(s, ha)), 24.060);
    EXPECT_TRUE(is_worthwhile(s, ha));
    EXPECT_DOUBLE_EQ(in_band_magnitude(s, broadband_filter()), s.magnitude);
}

TEST(NightSky, WorkedExampleMoonlitSky)
{
    // Target at 45°, Sun at −30°, Moon at 40°, 60° from the target, phase angle 60°.
    const SkySample s = sky_sample(0.0, 21.3, 45.0, -30.0, 40.0, 60.0, 60.0);
    EXPECT_EQ(round_half_even(s.light_pollution_nl, 2), 131.06);
    EXPECT_EQ(r3(s.twilight_nl), 0.113);
    EXPECT_EQ(round_half_even(s.moon_nl, 2), 387.92);
    EXPECT_EQ(r3(s.magnitude), 19.543);
    EXPECT_DOUBLE_EQ(s.scattered_nl, s.twilight_nl + s.moon_nl);
    EXPECT_EQ(r3(in_band_magnitude(s, line_filter("Ha", 7.0))), 22.821);
    EXPECT_FALSE(is_worthwhile(s, line_filter("Ha", 7.0)));
    EXPECT_EQ(r3(in_band_magnitude(s, line_filter("OIII", 7.0))), 21.985);
    EXPECT_EQ(s.moon_separation_deg, 60.0);
}

TEST(NightSky, HorizonAndMoonEdges)
{
    // At or below the horizon the airmass is capped at 5 and the moonlight uses 0.1°.
    const SkySample at = sky_sample(0.0, 21.3, 0.0, -30.0, 30.0, 50.0, 40.0);
    const SkySample below = sky_sample(0.0, 21.3, -20.0, -30.0, 30.0, 50.0, 40.0);
    EXPECT_DOUBLE_EQ(at.light_pollution_nl, mag2nl(21.3) * std::pow(5.0, 0.7));
    EXPECT_DOUBLE_EQ(below.light_pollution_nl, at.light_pollution_nl);
    EXPECT_DOUBLE_EQ(below.moon_nl, at.moon_nl);
    EXPECT_GT(at.moon_nl, 0.0);

    // Between −4° and 0° the Moon still lights the sky, faded; at −4° it is gone.
    const double up = sky_sample(0.0, 21.3, 45.0, -30.0, 0.3, 50.0, 40.0).moon_nl;
    const double dipping = sky_sample(0.0, 21.3, 45.0, -30.0, -1.0, 50.0, 40.0).moon_nl;
    EXPECT_GT(dipping, 0.0);
    EXPECT_LT(dipping, up);
    // Same extinction altitude (0.3°), so only the fade differs.
    EXPECT_NEAR(dipping / up, (1 + std::tanh(-1.0 / 1.5)) / (1 + std::tanh(0.3 / 1.5)), 1e-12);
    EXPECT_EQ(sky_sample(0.0, 21.3, 45.0, -30.0, -4.0, 50.0, 40.0).moon_nl, 0.0);

    // Twilight has no cut-off: 22 mag at −18°, 18.52 at −12°, before the boost.
    const SkySample zen18 = sky_sample(0.0, 21.3, 90.0, -18.0, -10.0, 90.0, 0.0);
    EXPECT_NEAR(zen18.twilight_nl, mag2nl(22.0) * std::pow(airmass(90.0), 0.7), 1e-12);
    const SkySample zen12 = sky_sample(0.0, 21.3, 90.0, -12.0, -10.0, 90.0, 0.0);
    EXPECT_NEAR(zen12.twilight_nl, mag2nl(18.52) * std::pow(airmass(90.0), 0.7), 1e-9);
}

TEST(NightSky, BandsLabelsWeightsAndMinimumSky)
{
    EXPECT_EQ(round_half_even(line_filter("Ha", 7).wave_f, 4), 0.4932);
    EXPECT_EQ(round_half_even(line_filter("OIII", 7).wave_f, 4), 1.4559);
    EXPECT_EQ(round_half_even(line_filter("SII", 7).wave_f, 4), 0.4498);
    EXPECT_EQ(round_half_even(line_filter("Hb", 7).wave_f, 4), 1.6389);
    EXPECT_EQ(line_filter("Ha", 7.0).label, "Ha 7 nm");
    EXPECT_EQ(line_filter("OIII", 3.5).label, "OIII 3.5 nm");
    EXPECT_EQ(line_filter("SII", 6.0, "Sulphur").label, "Sulphur");
    EXPECT_THROW(line_filter("NII", 6.0), LookupError);
    const EvalFilter rgb = broadband_filter();
    EXPECT_EQ(rgb.key, "RGB");
    EXPECT_EQ(rgb.label, "RGB");
    EXPECT_TRUE(rgb.broadband);
    EXPECT_EQ(rgb.bandwidth_nm, 89.0);
    EXPECT_EQ(rgb.wave_f, 1.0);

    EXPECT_EQ(round_half_even(minimum_sky_brightness(line_filter("Ha", 3)), 2), 19.42);
    EXPECT_EQ(round_half_even(minimum_sky_brightness(line_filter("Ha", 6)), 2), 20.17);
    EXPECT_EQ(round_half_even(minimum_sky_brightness(line_filter("Ha", 7)), 2), 20.34);
    EXPECT_EQ(round_half_even(minimum_sky_brightness(line_filter("Ha", 12)), 2), 20.92);
    EXPECT_EQ(minimum_sky_brightness(broadband_filter(300.0)), 20.6);
    EXPECT_EQ(minimum_sky_brightness(rgb, WindowSettings{19.0, 22.0, 20.0, 12.0}), 19.0);

    // Equal bands are equal and hash alike; RGB bands of different widths differ.
    EXPECT_EQ(line_filter("Ha", 7), line_filter("Ha", 7));
    EXPECT_EQ(EvalFilterHash{}(line_filter("Ha", 7)), EvalFilterHash{}(line_filter("Ha", 7)));
    EXPECT_NE(broadband_filter(89.0), broadband_filter(300.0));
    std::unordered_set<EvalFilter, EvalFilterHash> set{line_filter("Ha", 7), line_filter("Ha", 7), rgb};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(line_order("SII"), 0);
    EXPECT_EQ(line_order("Hb"), 3);
    EXPECT_EQ(line_order("RGB"), 99);
}

TEST(NightSky, JudgingASampleAtItsEdges)
{
    const WindowSettings settings;
    SkySample s;
    s.altitude = 20.0;  // exactly the minimum altitude
    s.light_pollution_nl = mag2nl(20.6);
    const EvalFilter rgb = broadband_filter();
    // In-band value exactly at the threshold passes (the conversion round trip is exact here).
    const double in_band = in_band_magnitude(s, rgb);
    EXPECT_EQ(is_worthwhile(s, rgb, settings), in_band >= 20.6);
    WindowSettings exact = settings;
    exact.threshold_broadband = in_band;
    EXPECT_TRUE(is_worthwhile(s, rgb, exact));
    s.altitude = 19.999;
    EXPECT_FALSE(is_worthwhile(s, rgb, exact));

    // A 300 nm broadband band is judged like the 89 nm one.
    s.altitude = 45.0;
    s.scattered_nl = 40.0;
    EXPECT_EQ(in_band_magnitude(s, broadband_filter(300.0)), in_band_magnitude(s, rgb));

    // Relative quality: 1 at the site's darkest, ½ at twice the background.
    SkySample dark;
    dark.light_pollution_nl = mag2nl(21.3);
    EXPECT_DOUBLE_EQ(relative_band_quality(dark, line_filter("Ha", 7), 21.3), 1.0);
    dark.scattered_nl = mag2nl(21.3) / line_filter("Ha", 7).wave_f;
    EXPECT_DOUBLE_EQ(relative_band_quality(dark, line_filter("Ha", 7), 21.3), 0.5);
    SkySample none;
    EXPECT_EQ(relative_band_quality(none, rgb, 21.3), 1.0);
}

TEST(NightSky, WindowsFromSampleRuns)
{
    const EvalFilter rgb = broadband_filter();
    struct Case {
        std::string pattern;
        Intervals expected;  // in samples
    };
    const Case cases[] = {
        {"---+---", {{3, 4}}},  // one passing sample: two minutes
        {"------+", {{6, 6}}},  // only the last: zero length at the end
        {"+++++++", {{0, 6}}},  // every sample: start to end
        {"-------", {}},
        {"++------++", {{0, 9}}},         // runs (0, 2) and (8, 9): 12 minutes apart, joined
        {"+------+", {{0, 7}}},           // six failing samples are bridged (12 ≤ 12)
        {"+-------+", {{0, 1}, {8, 8}}},  // seven are not
    };
    for (const Case& c : cases) {
        Intervals expected;
        for (const Interval& i : c.expected) expected.push_back({i.start * 2 * MINUTE_MS, i.end * 2 * MINUTE_MS});
        EXPECT_EQ(worthwhile_segments(pattern_sky(c.pattern), rgb), expected) << c.pattern;
    }
    EXPECT_DOUBLE_EQ(duration_minutes(worthwhile_segments(pattern_sky("---+---"), rgb)), 2.0);
    EXPECT_EQ(worthwhile_segments(SkyResult{}, rgb), Intervals{});

    // The altitude walk ignores the sky.
    SkyResult sky = pattern_sky("-----");
    sky.samples[0].altitude = 10.0;
    sky.samples[4].altitude = 19.0;
    EXPECT_EQ(above_altitude(sky), (Intervals{{2 * MINUTE_MS, 8 * MINUTE_MS}}));
}

TEST(NightSky, RealNightHasAWholeDayOfSamplesAndBandOrder)
{
    const NightResult n = compute_night(50.0, 10.0, QDate(2026, 8, 10));
    const TargetResult t = compute_target(n, 313.0, 44.3);  // North America Nebula
    const SkyResult sky = compute_sky(n, t, 21.3);
    ASSERT_EQ(sky.samples.size(), 721u);
    EXPECT_EQ(sky.sqm_zenith, 21.3);
    for (std::size_t i = 0; i < sky.samples.size(); ++i) {
        ASSERT_EQ(sky.samples[i].t, n.times[i]);
        ASSERT_EQ(sky.samples[i].altitude, t.altitude[i]);
        ASSERT_TRUE(sky.samples[i].moon_separation_deg.has_value());
    }
    // A thin crescent below the horizon: Hα opens for most of the dark hours.
    const Intervals ha = worthwhile_segments(sky, line_filter("Ha", 7.0));
    ASSERT_FALSE(ha.empty());
    EXPECT_GT(duration_minutes(ha), 200.0);
    // O III takes three times the scattered twilight of Hα, so it opens later and closes earlier.
    const Intervals oiii = worthwhile_segments(sky, line_filter("OIII", 7.0));
    ASSERT_FALSE(oiii.empty());
    EXPECT_GT(oiii.front().start, ha.front().start);
    EXPECT_LT(oiii.back().end, ha.back().end);
}
