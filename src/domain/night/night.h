#pragma once
// The night model: for one observing site and one night, where the Sun, the
// Moon and a fixed target stand every two minutes over the 24 hours from local
// noon, the sky brightness towards the target, and the windows in which a band
// of a filter is worth exposing.
//
// Every moment is a double count of epoch milliseconds (UTC); angles are
// degrees, longitude positive east; sky brightness is mag/arcsec² (higher is
// darker) or nanolamberts (linear, additive). Everything here is a pure
// function over plain values and safe to call from several threads at once.
#include <QDate>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/timeutil.h"
#include "domain/context/emission_lines.h"

namespace keldary::night {

// ---------------------------------------------------------------------------
// Time grid and intervals

inline constexpr int SAMPLE_STEP_MINUTES = 2;
inline constexpr int SAMPLE_COUNT = 721;  // 24 h every 2 min, both ends included
inline constexpr double MINUTE_MS = 60'000.0;
inline constexpr double DAY_MS = 86'400'000.0;
inline constexpr double J2000_MS = 946'728'000'000.0;  // 2000-01-01 12:00:00 UTC
inline constexpr double DEG = 3.14159265358979323846 / 180.0;

struct Interval {
    double start = 0.0;
    double end = 0.0;
    bool operator==(const Interval&) const = default;
};
using Intervals = std::vector<Interval>;

// `base` with every cut taken out, pieces in order; empty pieces dropped.
Intervals subtract(const Intervals& base, const Intervals& cuts);
// Summed length in minutes; overlapping intervals each count in full.
double duration_minutes(const Intervals& intervals);
// Milliseconds of `interval` covered by the segments (summed per segment).
double overlap_ms(const Interval& interval, const Intervals& segments);
// Segments sorted by start, joined where the gap between them is at most gap_ms.
Intervals merge_segments(const Intervals& segments, double gap_ms);

// Regions of a sampled curve where it stays above (or below) a threshold,
// strictly; edges are interpolated linearly between the two samples around
// them, except a region holding at the first sample, which opens there.
Intervals regions(const std::vector<double>& times, const std::vector<double>& values, bool above, double threshold);
// First crossing of the threshold, downward (from at-or-above to below) or
// upward (from below to at-or-above), interpolated; absent when none.
std::optional<double> first_cross(const std::vector<double>& times, const std::vector<double>& values, double threshold,
                                  bool downward);

// The night date of an ISO 8601 date text: calendar (2026-08-10, 20260810) or
// week form (2026-W32-1, 2026W321, 2026-W32); absent for anything else.
std::optional<QDate> parse_iso_date(const std::string& text);

// Start of the night's 24-hour window: 12:00 wall time in the IANA zone (the
// offset in force before a clock change where 12:00 is skipped or doubled), or
// local mean solar noon from the longitude when the zone is empty. An unknown
// zone is refused with a LookupError.
double window_start_ms(const QDate& night_date, double longitude, const std::string& timezone = {});
// Wall-clock time on a date in a zone to epoch milliseconds; skipped and doubled
// wall times take the offset in force before the change. The zone must be valid.
double wall_time_to_epoch_ms(const QDate& date, int hour, int minute, const std::string& timezone);

// An epoch-millisecond moment as a UTC time point with microsecond precision.
std::optional<SysMicros> to_datetime(std::optional<double> epoch_ms);
double to_epoch_ms(SysMicros moment);

// ---------------------------------------------------------------------------
// Sun, Moon and target

// Per-night ephemeris state computed once and reused by the target track and
// the sky pass: the frame bias-precession-nutation matrix, the equation of the
// origins, the observer's geocentric position and the Earth's velocity.
struct NightFrame {
    double tt_minus_utc_days = 0.0;               // TT − UTC for this night
    std::array<std::array<double, 3>, 3> rnpb{};  // GCRS -> true equator and equinox of date
    double equation_of_origins = 0.0;             // radians, GAST = ERA − EO
    std::array<double, 3> observer_itrs_au{};     // site at height 0 m
    std::array<double, 3> earth_velocity_c{};     // barycentric, in units of c, at midnight
    double sun_distance_au = 1.0;                 // at midnight
};

struct NightResult {
    double window_start_ms = 0.0;
    double window_end_ms = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::vector<double> times;                   // SAMPLE_COUNT moments
    std::vector<double> sun_altitude;            // apparent, refraction included
    std::vector<double> moon_altitude;           // apparent topocentric, refraction included
    std::optional<double> astronomical_dusk_ms;  // Sun downward through −12°
    std::optional<double> night_begin_ms;        // Sun downward through −18°
    std::optional<double> night_end_ms;          // Sun upward through −18°
    std::optional<double> astronomical_dawn_ms;  // Sun upward through −12°
    Intervals astronomical_night;
    Intervals moon_up;
    Intervals moon_free;
    double night_minutes = 0.0;
    double moon_free_minutes = 0.0;
    double astro_midnight_ms = 0.0;
    double moon_illumination = 0.0;  // percent at astronomical midnight
    std::optional<double> moonrise_ms;
    std::optional<double> moonset_ms;
    // Kept for the sky pass so the Moon is not computed twice per sample:
    // the direction of the Moon's topocentric apparent place of date at every
    // sample (unit vector, true equator and equinox of date) and its phase
    // angle at astronomical midnight (degrees).
    std::vector<std::array<double, 3>> moon_direction;
    double moon_phase_angle = 0.0;
    NightFrame frame;

    bool has_night() const { return !astronomical_night.empty(); }
};

struct TargetResult {
    std::vector<double> altitude;
    double transit_ms = 0.0;
    double transit_altitude = 0.0;
    double max_altitude = 0.0;
    double min_altitude = 0.0;
    double ra_of_date_rad = 0.0;
    double dec_of_date_rad = 0.0;
};

// `timezone` is an IANA name or empty. The text overload refuses anything that
// is not an ISO date with a ValueError.
NightResult compute_night(double latitude, double longitude, const QDate& night_date, const std::string& timezone = {});
NightResult compute_night(double latitude, double longitude, const std::string& night_date,
                          const std::string& timezone = {});
// Fixed target at J2000 ra (0 ≤ ra < 360) and dec (−90..90), degrees; anything
// else is refused with a ValueError.
TargetResult compute_target(const NightResult& night, double ra_deg, double dec_deg);

// ---------------------------------------------------------------------------
// Sky brightness, bands and windows (the bands themselves, EvalFilter and the
// line keys, come with the filters that pass them: emission_lines.h)

inline constexpr double K_EXT = 0.2;

struct SkySample {
    double t = 0.0;
    double altitude = 0.0;
    double magnitude = 0.0;  // total sky towards the target, V
    double light_pollution_nl = 0.0;
    double scattered_nl = 0.0;  // twilight + moonlight
    double twilight_nl = 0.0;
    double moon_nl = 0.0;
    std::optional<double> moon_separation_deg;
};

struct SkyResult {
    std::vector<SkySample> samples;
    double sqm_zenith = 0.0;
};

struct WindowSettings {
    double threshold_broadband = 20.6;
    double threshold_narrowband = 23.1;
    double min_altitude_deg = 20.0;
    double gap_minutes = 12.0;

    bool operator==(const WindowSettings&) const = default;
    double threshold_for(const EvalFilter& band) const;
};

inline constexpr WindowSettings DEFAULT_SETTINGS{};

double mag2nl(double v);
double nl2mag(double b);              // b > 0, else a ValueError
double airmass(double altitude_deg);  // infinite at or below the horizon

// The sky at one sample from its plain inputs (the model's per-sample step).
SkySample sky_sample(double t, double sqm_zenith, double target_altitude, double sun_altitude, double moon_altitude,
                     double moon_separation_deg, double moon_phase_angle_deg);
SkyResult compute_sky(const NightResult& night, const TargetResult& target, double sqm_zenith);

double in_band_magnitude(const SkySample& sample, const EvalFilter& band);
double relative_band_quality(const SkySample& sample, const EvalFilter& band, double sqm_zenith);
double minimum_sky_brightness(const EvalFilter& band, const WindowSettings& settings = DEFAULT_SETTINGS);
bool is_worthwhile(const SkySample& sample, const EvalFilter& band, const WindowSettings& settings = DEFAULT_SETTINGS);
Intervals above_altitude(const SkyResult& sky, const WindowSettings& settings = DEFAULT_SETTINGS);
Intervals worthwhile_segments(const SkyResult& sky, const EvalFilter& band,
                              const WindowSettings& settings = DEFAULT_SETTINGS);

}  // namespace keldary::night
