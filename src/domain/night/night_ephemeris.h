#pragma once
// The ephemeris operations the night model is built on, over ERFA (IAU
// 2006/2000A frame, eraEpv00 for the Sun, eraMoon98 for the Moon). ERFA keeps
// no shared state, so everything here may run on any number of threads; the
// fixed target is passed as plain values instead of a library-held star.
//
// Time: UT1 is taken as UTC (the difference, under a second, moves nothing the
// model reports by more than a second of time); TT = UTC + leap seconds + 32.184 s.
#include <array>
#include <optional>

#include "domain/night/night.h"

namespace keldary::night::ephem {

using Vec3 = std::array<double, 3>;

struct Equatorial {
    double ra_rad = 0.0;  // 0 .. 2π
    double dec_rad = 0.0;
};

// TT − UTC in days at an instant (leap seconds from ERFA's table).
double tt_minus_utc_days(double epoch_ms);

// The per-night state: frame matrix and equation of the origins at `at_ms` and
// the observer at height 0 m; the Earth's velocity is set by set_velocity_epoch.
NightFrame make_frame(double at_ms, double latitude, double longitude);
// Sets the Earth's velocity and the Sun's distance for another instant and
// returns the Sun's apparent GCRS position there (one ephemeris evaluation).
std::array<double, 3> set_velocity_epoch(NightFrame& frame, double at_ms);

// Greenwich apparent sidereal time, radians.
double gast(const NightFrame& frame, double epoch_ms);

// Geocentric apparent position of the Sun (aberration applied) and geometric
// position of the Moon, GCRS, au.
Vec3 sun_gcrs(double epoch_ms, double tt_minus_utc);
Vec3 moon_gcrs(double epoch_ms, double tt_minus_utc);

// A GCRS vector to the true equator and equinox of date.
Vec3 to_date(const NightFrame& frame, const Vec3& gcrs);
// Place of date seen from the site (parallax from the observer's geocentric
// position at the given sidereal time), or from the geocentre.
Equatorial topocentric(const NightFrame& frame, const Vec3& of_date_au, double gast_rad);
Equatorial geocentric(const Vec3& of_date);

// Refraction for a true (airless) altitude, degrees, in the standard
// atmosphere (1010 hPa, 10 °C): Sæmundsson's formula (Meeus, Astronomical
// Algorithms, 16.4) R = 1.02′ / tan(h + 10.3/(h + 5.11)), zeroed at the zenith.
// The formula has a pole at −5.11°, and refraction below the horizon has no
// meaning for an observer at height 0 m, so from −1° down it fades linearly to
// nothing at −5°: finite and continuous everywhere, and twilight at −12° and
// −18° is the Sun's geometric altitude.
double refraction_deg(double true_altitude_deg);
double apparent_altitude(double true_altitude_deg);

// Apparent altitude (refraction included), degrees, of a place of date.
double altitude_deg(double latitude, double longitude, double gast_rad, const Equatorial& place);

struct Illumination {
    double fraction = 0.0;         // 0..1
    double phase_angle_deg = 0.0;  // Sun–Moon–Earth angle, 0 at full moon
};
// The Moon seen from the geocentre at an instant.
Illumination moon_illumination(double epoch_ms);
Illumination moon_illumination(const Vec3& sun_gcrs_au, const Vec3& moon_gcrs_au);

// A body's place of date as a function of time, for the hour-angle search.
using PlaceAt = std::function<Equatorial(double epoch_ms)>;
struct HourAngleHit {
    double epoch_ms = 0.0;
    double altitude_deg = 0.0;  // refracted
};
// First instant at or after `start_ms` at which the body stands at the given
// hour angle (hours, 0 = upper culmination, 12 = lower); absent when the search
// does not converge.
std::optional<HourAngleHit> hour_angle_search(const NightFrame& frame, double latitude, double longitude,
                                              const PlaceAt& place, double hour_angle_hours, double start_ms);

}  // namespace keldary::night::ephem
