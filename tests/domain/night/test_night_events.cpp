// Known events: the model against almanac values worked out independently of
// ERFA (Meeus, see test_night_reference.h), and against published worked
// examples and eclipse dates.
#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>

#include "domain/night/night.h"
#include "domain/night/night_ephemeris.h"
#include "test_night_reference.h"

using namespace keldary::night;
namespace meeus = keldary::test::meeus;

namespace {

constexpr double kTwoMinutes = 2 * MINUTE_MS;
// Bennett's refraction at apparent altitude 0 (Meeus 16.4): 1/tan(7.31/4.4 °) arcmin.
const double kHorizonRefraction = 1.0 / std::tan(7.31 / 4.4 * meeus::kDeg) / 60.0;

// Returned as a double because the model's times are compared as milliseconds in doubles.
double utc_ms(int y, int mo, int d, int h, int mi, int s = 0)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch());
}

std::string iso(double ms)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC).toString(Qt::ISODate).toStdString();
}

// An observing place and night. The tz string goes to compute_night as it stands, including the
// empty one.
struct Site {
    const char* name;
    double lat, lon;
    QDate date;
    std::string tz;
};

// The model keeps one optional time per event, while the almanac lists every crossing it finds, so
// the first is compared. An empty list requires an empty optional. A failed ASSERT leaves this
// helper alone, and the caller goes on to the next event.
void expect_first(const std::optional<double>& model, const std::vector<double>& almanac, const char* what,
                  const Site& s)
{
    if (almanac.empty()) {
        EXPECT_FALSE(model.has_value()) << s.name << " " << what;
        return;
    }
    ASSERT_TRUE(model.has_value()) << s.name << " " << what;
    EXPECT_NEAR(*model, almanac.front(), kTwoMinutes)
        << s.name << " " << what << ": model " << iso(*model) << ", almanac " << iso(almanac.front());
}

}  // namespace

TEST(NightEvents, SunAndMoonCrossingsAndIlluminationMatchAnIndependentAlmanac)
{
    const Site sites[] = {
        {"central Europe", 50.0, 10.0, QDate(2026, 8, 10), ""},
        {"Sydney in winter", -33.87, 151.21, QDate(2026, 6, 21), "Australia/Sydney"},
        {"Mauna Kea", 19.82, -155.47, QDate(2026, 1, 15), "Pacific/Honolulu"},
        {"Reykjavik before the March eclipse", 64.14, -21.94, QDate(2026, 3, 2), "Atlantic/Reykjavik"},
        {"Atacama at first quarter", -24.63, -70.40, QDate(2026, 4, 24), "America/Santiago"},
    };
    for (const Site& s : sites) {
        const NightResult n = compute_night(s.lat, s.lon, s.date, s.tz);
        auto sun = [&](double t) { return meeus::sun_altitude(t, s.lat, s.lon); };
        auto moon = [&](double t) { return meeus::moon_altitude(t, s.lat, s.lon); };
        // The almanac searches the model's own window, so both sides look at the same span of
        // time.
        const double a = n.window_start_ms, b = n.window_end_ms;

        // The last flag gives the direction, false for falling and true for rising. The dusk and
        // dawn fields are held to −12°, the night begin and end fields to −18°.
        expect_first(n.astronomical_dusk_ms, meeus::crossings(sun, a, b, -12.0, false), "dusk", s);
        expect_first(n.night_begin_ms, meeus::crossings(sun, a, b, -18.0, false), "night begin", s);
        expect_first(n.night_end_ms, meeus::crossings(sun, a, b, -18.0, true), "night end", s);
        expect_first(n.astronomical_dawn_ms, meeus::crossings(sun, a, b, -12.0, true), "dawn", s);

        // Every moonrise and moonset inside the window, in order.
        std::vector<double> rises = meeus::crossings(moon, a, b, -kHorizonRefraction, true);
        // The almanac altitude carries no refraction, so the horizon is lowered instead:
        // 1/tan(1.661°) is about 34.5 arcminutes, which puts the crossing near −0.575°.
        std::vector<double> sets = meeus::crossings(moon, a, b, -kHorizonRefraction, false);
        std::vector<double> model_rises, model_sets;
        for (const Interval& up : n.moon_up) {
            // An interval that starts exactly at the window's start means the Moon was already up,
            // which is no moonrise. The same holds for an end at the window's end.
            if (up.start != a) model_rises.push_back(up.start);
            if (up.end != b) model_sets.push_back(up.end);
        }
        // Equal sizes are needed before the loops below index the model's lists by the almanac's
        // positions.
        ASSERT_EQ(model_rises.size(), rises.size()) << s.name;
        ASSERT_EQ(model_sets.size(), sets.size()) << s.name;
        for (std::size_t i = 0; i < rises.size(); ++i) {
            EXPECT_NEAR(model_rises[i], rises[i], kTwoMinutes) << s.name << " moonrise " << iso(rises[i]);
        }
        for (std::size_t i = 0; i < sets.size(); ++i) {
            EXPECT_NEAR(model_sets[i], sets[i], kTwoMinutes) << s.name << " moonset " << iso(sets[i]);
        }
        // Without a crossing both loops would pass without comparing anything.
        EXPECT_GE(rises.size() + sets.size(), 1u) << s.name << ": the test should see the Moon cross";

        // The model gives a percentage and the almanac a fraction, hence the factor 100; the
        // tolerance is half a percentage point.
        EXPECT_NEAR(n.moon_illumination, 100.0 * meeus::illuminated_fraction(n.astro_midnight_ms), 0.5) << s.name;
    }
}

// Checks the test's own almanac, on which the comparison above rests. An error there would
// otherwise look like an error in the model.
TEST(NightEvents, ReferenceAlmanacReproducesMeeusWorkedExamples)
{
    // Example 47.a: 1992 April 12, 0h TD: λ 133.167265° (apparent), β −3.229126°.
    const auto m = meeus::moon(2448724.5);
    EXPECT_NEAR(m.lambda, 133.167265, 0.001);
    EXPECT_NEAR(m.beta, -3.229126, 0.01);
    // Example 25.a: 1992 October 13, 0h TD: α 198.38083°, δ −7.78507°.
    const auto s = meeus::to_equatorial(meeus::sun(2448908.5), 2448908.5);
    EXPECT_NEAR(s.ra, 198.38083, 0.0005);
    EXPECT_NEAR(s.dec, -7.78507, 0.0005);
}

TEST(NightEvents, EphemerisMatchesPublishedPlaces)
{
    // 0h TD is 59 s before 0h UTC in 1992 (ΔT 59 s).
    const double oct13 = utc_ms(1992, 10, 12, 23, 59, 1);
    const double apr12 = utc_ms(1992, 4, 11, 23, 59, 1);
    using namespace keldary::night::ephem;
    // Meeus example 25.b (VSOP87): apparent Sun α 13h13m30.749s, δ −7°47′01.74″.
    NightFrame f = make_frame(oct13, 0.0, 0.0);
    // The frame supplies the TT offset for the Sun's position and then turns that position into
    // the equator and equinox of date, which is what an apparent place refers to.
    const Equatorial sun = geocentric(to_date(f, sun_gcrs(oct13, f.tt_minus_utc_days)));
    // Hours become degrees by the factor 15: 13h13m30.749s is 13.225208 h, or 198.37812°.
    EXPECT_NEAR(sun.ra_rad / DEG, (13 + 13 / 60.0 + 30.749 / 3600.0) * 15.0, 0.001);
    // The minus stands outside the sum so that it covers the minutes and seconds as well, giving
    // about −7.78382°.
    EXPECT_NEAR(sun.dec_rad / DEG, -(7 + 47 / 60.0 + 1.74 / 3600.0), 0.001);
    // Meeus example 47.a: apparent Moon α 134.688470°, δ +13.768368°.
    f = make_frame(apr12, 0.0, 0.0);
    // The frame was rebuilt for this instant first, since it belongs to one time.
    const Equatorial moon = geocentric(to_date(f, moon_gcrs(apr12, f.tt_minus_utc_days)));
    EXPECT_NEAR(moon.ra_rad / DEG, 134.688470, 0.003);
    EXPECT_NEAR(moon.dec_rad / DEG, 13.768368, 0.003);
    // Meeus example 48.a: illuminated fraction 0.6786 at the same instant.
    EXPECT_NEAR(moon_illumination(apr12).fraction, 0.6786, 0.005);
}

TEST(NightEvents, EclipsesMarkFullAndNewMoon)
{
    using keldary::night::ephem::moon_illumination;
    // Total lunar eclipse of 2026 March 3 (greatest eclipse about 11:33 UTC): full.
    EXPECT_GT(moon_illumination(utc_ms(2026, 3, 3, 11, 33)).fraction, 0.999);
    // Total solar eclipse of 2026 August 12 (greatest eclipse about 17:46 UTC): new.
    const auto solar = moon_illumination(utc_ms(2026, 8, 12, 17, 46));
    EXPECT_LT(solar.fraction, 0.001);
    // The lit fraction is (1 + cos i) / 2 for phase angle i. At 179° that is about 0.00008, so
    // this bound is tighter than the one on the fraction.
    EXPECT_GT(solar.phase_angle_deg, 179.0);
}

TEST(NightEvents, RefractionIsFiniteAndContinuousBelowTheHorizon)
{
    using keldary::night::ephem::refraction_deg;
    // Starts at the loop's first altitude, so the first comparison is with itself and cannot fail
    // on a made-up value.
    double previous = refraction_deg(-90.0);
    for (double h = -90.0; h <= 90.0; h += 0.01) {
        const double r = refraction_deg(h);
        ASSERT_TRUE(std::isfinite(r)) << h;
        // A change below 0.01° per 0.01° step also means that altitude plus refraction keeps
        // rising, so a rising body cannot appear to sink.
        ASSERT_LT(std::fabs(r - previous), 0.01) << h;
        previous = r;
    }
    // About 34′ at the apparent horizon, faded out well above twilight's −12°.
    EXPECT_NEAR(keldary::night::ephem::apparent_altitude(-0.569), 0.0, 0.01);
    // Refraction is still present at −3° and exactly zero from −5° on in these samples, so the
    // Sun's −12° and −18° crossings are not shifted by it.
    EXPECT_GT(refraction_deg(-3.0), 0.0);
    EXPECT_EQ(refraction_deg(-5.0), 0.0);
    EXPECT_EQ(refraction_deg(-18.0), 0.0);
    EXPECT_NEAR(refraction_deg(45.0), 0.016, 0.002);
    EXPECT_NEAR(refraction_deg(90.0), 0.0, 1e-9);
}
