// Time grid, window start, Sun and Moon pass, target track and the interval
// arithmetic of the night model.
#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include <erfa.h>
#include <erfam.h>

#include "base/errors.h"
#include "base/timeutil.h"
#include "domain/night/night.h"
#include "domain/night/night_ephemeris.h"

namespace keldary::night {

using ephem::Equatorial;
using ephem::Vec3;

// ---------------------------------------------------------------------------
// Intervals

Intervals subtract(const Intervals& base, const Intervals& cuts)
{
    Intervals pieces = base;
    for (const Interval& cut : cuts) {
        Intervals next;
        next.reserve(pieces.size() + 1);
        for (const Interval& piece : pieces) {
            if (cut.end <= piece.start || cut.start >= piece.end) {
                next.push_back(piece);
                continue;
            }
            if (cut.start > piece.start) next.push_back({piece.start, cut.start});
            if (cut.end < piece.end) next.push_back({cut.end, piece.end});
        }
        pieces = std::move(next);
    }
    Intervals out;
    for (const Interval& p : pieces) {
        if (p.end > p.start) out.push_back(p);
    }
    return out;
}

double duration_minutes(const Intervals& intervals)
{
    double total = 0.0;
    for (const Interval& i : intervals) total += i.end - i.start;
    return total / MINUTE_MS;
}

double overlap_ms(const Interval& interval, const Intervals& segments)
{
    double total = 0.0;
    for (const Interval& s : segments) {
        total += std::max(0.0, std::min(interval.end, s.end) - std::max(interval.start, s.start));
    }
    return total;
}

Intervals merge_segments(const Intervals& segments, double gap_ms)
{
    if (segments.size() < 2) return segments;
    Intervals out;
    out.push_back(segments.front());
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const Interval& s = segments[i];
        Interval& last = out.back();
        if (s.start - last.end <= gap_ms) {
            last.end = std::max(last.end, s.end);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Dates and the window start

std::optional<QDate> parse_iso_date(const std::string& text)
{
    static const std::regex calendar_ext(R"((\d{4})-(\d{2})-(\d{2}))");
    static const std::regex calendar_basic(R"((\d{4})(\d{2})(\d{2}))");
    static const std::regex week_ext(R"((\d{4})-W(\d{2})(?:-(\d))?)");
    static const std::regex week_basic(R"((\d{4})W(\d{2})(\d)?)");
    std::smatch m;
    if (std::regex_match(text, m, calendar_ext) || std::regex_match(text, m, calendar_basic)) {
        const QDate d(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
        if (!d.isValid() || std::stoi(m[1]) < 1) return std::nullopt;
        return d;
    }
    if (std::regex_match(text, m, week_ext) || std::regex_match(text, m, week_basic)) {
        const int year = std::stoi(m[1]);
        const int week = std::stoi(m[2]);
        const int day = m[3].matched ? std::stoi(m[3]) : 1;
        if (year < 1 || week < 1 || day < 1 || day > 7) return std::nullopt;
        // Week 1 holds the year's first Thursday; 4 January is always in it.
        const QDate jan4(year, 1, 4);
        const QDate week1_monday = jan4.addDays(1 - jan4.dayOfWeek());
        const QDate d = week1_monday.addDays((week - 1) * 7 + (day - 1));
        int iso_year = 0;
        if (d.weekNumber(&iso_year) != week || iso_year != year) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

namespace {

QTimeZone zone_or_throw(const std::string& name)
{
    QTimeZone tz(QByteArray::fromStdString(name));
    if (!is_known_time_zone(name) || !tz.isValid()) {
        throw LookupError("No time zone found with key " + name);
    }
    return tz;
}

double offset_ms_at(const QTimeZone& tz, double utc_ms)
{
    return 1000.0 * tz.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(utc_ms), Qt::UTC));
}

double wall_to_epoch(const QDate& date, int hour, int minute, const QTimeZone& tz)
{
    const double wall = static_cast<double>(QDateTime(date, QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch());
    // Qt 6.4 cannot be told how to resolve a skipped or doubled wall time, so it
    // is done here: the offsets a day before and a day after are the candidates
    // around any clock change; a candidate is right when the instant it gives
    // has that very offset. Both right (doubled time) or neither (skipped time):
    // the offset in force before the change.
    const double before = offset_ms_at(tz, wall - DAY_MS);
    const double after = offset_ms_at(tz, wall + DAY_MS);
    auto fits = [&](double off) { return offset_ms_at(tz, wall - off) == off; };
    double off = before;
    if (fits(before)) {
        off = before;
    } else if (fits(after)) {
        off = after;
    } else {
        // Two changes within a day: the offset at the instant the earlier offset
        // names, when that one fits; otherwise the offset before the change.
        const double mid = offset_ms_at(tz, wall - before);
        off = fits(mid) ? mid : before;
    }
    return wall - off;
}

}  // namespace

double wall_time_to_epoch_ms(const QDate& date, int hour, int minute, const std::string& timezone)
{
    return wall_to_epoch(date, hour, minute, zone_or_throw(timezone));
}

double window_start_ms(const QDate& night_date, double longitude, const std::string& timezone)
{
    if (!timezone.empty()) {
        return wall_time_to_epoch_ms(night_date, 12, 0, timezone);
    }
    const double noon = static_cast<double>(QDateTime(night_date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    // Local mean solar noon, the shift held to whole microseconds.
    const double shift_us = std::nearbyint(longitude / 15.0 * 3600.0 * 1e6);
    return noon - shift_us / 1000.0;
}

std::optional<SysMicros> to_datetime(std::optional<double> epoch_ms)
{
    if (!epoch_ms) return std::nullopt;
    const auto us = static_cast<long long>(std::nearbyint(*epoch_ms * 1000.0));
    return SysMicros(std::chrono::microseconds(us));
}

double to_epoch_ms(SysMicros moment) { return static_cast<double>(moment.time_since_epoch().count()) / 1000.0; }

// ---------------------------------------------------------------------------
// Sun and Moon

namespace {

// A body's place of date over the night from ERFA positions at evenly spaced
// nodes and four-point Lagrange interpolation between them. Sun and Moon move
// smoothly enough that the error stays far below an arcsecond, and the costly
// series run a dozen times per night instead of per sample. Outside the nodes
// the position is computed directly.
class Track {
public:
    using Direct = std::function<Vec3(double)>;
    Track(double from_ms, double to_ms, double step_ms, Direct direct)
        : t0_(from_ms - step_ms), step_(step_ms), direct_(std::move(direct))
    {
        const int n = static_cast<int>(std::ceil((to_ms - from_ms) / step_ms)) + 3;
        nodes_.reserve(n);
        for (int i = 0; i < n; ++i) nodes_.push_back(direct_(t0_ + i * step_));
    }

    Vec3 at(double t) const
    {
        const double u = (t - t0_) / step_;
        int k = static_cast<int>(std::floor(u));
        const int n = static_cast<int>(nodes_.size());
        if (k == n - 2 && u == n - 2) k = n - 3;  // the last node itself
        if (k < 1 || k > n - 3) return direct_(t);
        const double x = u - k;
        const double w[4] = {-x * (x - 1) * (x - 2) / 6.0, (x + 1) * (x - 1) * (x - 2) / 2.0,
                             -(x + 1) * x * (x - 2) / 2.0, (x + 1) * x * (x - 1) / 6.0};
        Vec3 out{0, 0, 0};
        for (int j = 0; j < 4; ++j) {
            const Vec3& p = nodes_[k - 1 + j];
            for (int c = 0; c < 3; ++c) out[c] += w[j] * p[c];
        }
        return out;
    }

private:
    double t0_;
    double step_;
    Direct direct_;
    std::vector<Vec3> nodes_;
};

constexpr double kHour = 3'600'000.0;

}  // namespace

Intervals regions(const std::vector<double>& t, const std::vector<double>& v, bool above, double threshold)
{
    const auto holds = [&](double x) { return above ? x > threshold : x < threshold; };
    Intervals out;
    bool open = false;
    double start = 0.0;
    auto cross = [&](std::size_t i) {
        return t[i - 1] + (threshold - v[i - 1]) / (v[i] - v[i - 1]) * (t[i] - t[i - 1]);
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool h = holds(v[i]);
        if (h && !open) {
            start = i == 0 ? t[0] : cross(i);
            open = true;
        } else if (!h && open) {
            out.push_back({start, cross(i)});
            open = false;
        }
    }
    if (open) out.push_back({start, t.back()});
    return out;
}

std::optional<double> first_cross(const std::vector<double>& t, const std::vector<double>& v, double threshold,
                                  bool downward)
{
    for (std::size_t i = 1; i < v.size(); ++i) {
        const bool hit =
            downward ? (v[i - 1] >= threshold && threshold > v[i]) : (v[i - 1] < threshold && threshold <= v[i]);
        if (hit) {
            return t[i - 1] + (threshold - v[i - 1]) / (v[i] - v[i - 1]) * (t[i] - t[i - 1]);
        }
    }
    return std::nullopt;
}

NightResult compute_night(double latitude, double longitude, const std::string& night_date, const std::string& timezone)
{
    const auto date = parse_iso_date(night_date);
    if (!date) {
        throw ValueError("Invalid isoformat string: '" + night_date + "'");
    }
    return compute_night(latitude, longitude, *date, timezone);
}

NightResult compute_night(double latitude, double longitude, const QDate& night_date, const std::string& timezone)
{
    if (!night_date.isValid()) {
        throw ValueError("the night date is not a valid date");
    }
    NightResult r;
    r.latitude = latitude;
    r.longitude = longitude;
    r.window_start_ms = window_start_ms(night_date, longitude, timezone);
    r.window_end_ms = r.window_start_ms + DAY_MS;
    r.times.resize(SAMPLE_COUNT);
    for (int m = 0; m < SAMPLE_COUNT; ++m) {
        r.times[m] = r.window_start_ms + m * SAMPLE_STEP_MINUTES * MINUTE_MS;
    }

    // Precession-nutation and the observer change too slowly over one day to
    // matter; they are taken once, at the middle of the window.
    r.frame = ephem::make_frame(r.window_start_ms + DAY_MS / 2, latitude, longitude);
    const NightFrame& frame = r.frame;
    const double dt = frame.tt_minus_utc_days;
    const Track sun(r.window_start_ms, r.window_end_ms, 24 * kHour,
                    [&](double t) { return ephem::to_date(frame, ephem::sun_gcrs(t, dt)); });
    const Track moon(r.window_start_ms, r.window_end_ms, 2 * kHour,
                     [&](double t) { return ephem::to_date(frame, ephem::moon_gcrs(t, dt)); });

    r.sun_altitude.resize(SAMPLE_COUNT);
    r.moon_altitude.resize(SAMPLE_COUNT);
    r.moon_direction.resize(SAMPLE_COUNT);
    // Altitude straight from the topocentric vector: its component along the
    // site's geodetic zenith, which turns with the sidereal time.
    const double sin_phi = std::sin(latitude * DEG), cos_phi = std::cos(latitude * DEG);
    const double sin_lam = std::sin(longitude * DEG), cos_lam = std::cos(longitude * DEG);
    const auto& o = frame.observer_itrs_au;
    for (int i = 0; i < SAMPLE_COUNT; ++i) {
        const double t = r.times[i];
        const double g = ephem::gast(frame, t);
        const double cg = std::cos(g), sg = std::sin(g);
        const Vec3 obs{o[0] * cg - o[1] * sg, o[0] * sg + o[1] * cg, o[2]};
        const double cl = cg * cos_lam - sg * sin_lam, sl = sg * cos_lam + cg * sin_lam;
        const Vec3 zenith{cos_phi * cl, cos_phi * sl, sin_phi};
        auto altitude = [&](const Vec3& body, Vec3* unit) {
            const Vec3 v{body[0] - obs[0], body[1] - obs[1], body[2] - obs[2]};
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (unit) *unit = {v[0] / len, v[1] / len, v[2] / len};
            const double s = std::clamp((v[0] * zenith[0] + v[1] * zenith[1] + v[2] * zenith[2]) / len, -1.0, 1.0);
            return ephem::apparent_altitude(std::asin(s) / DEG);
        };
        r.sun_altitude[i] = altitude(sun.at(t), nullptr);
        Vec3 unit;
        r.moon_altitude[i] = altitude(moon.at(t), &unit);
        r.moon_direction[i] = unit;
    }

    r.astronomical_night = regions(r.times, r.sun_altitude, false, -18.0);
    r.moon_up = regions(r.times, r.moon_altitude, true, 0.0);
    r.moon_free = subtract(r.astronomical_night, r.moon_up);
    r.astronomical_dusk_ms = first_cross(r.times, r.sun_altitude, -12.0, true);
    r.night_begin_ms = first_cross(r.times, r.sun_altitude, -18.0, true);
    r.night_end_ms = first_cross(r.times, r.sun_altitude, -18.0, false);
    r.astronomical_dawn_ms = first_cross(r.times, r.sun_altitude, -12.0, false);

    const auto sun_place = [&](double t) { return ephem::topocentric(frame, sun.at(t), ephem::gast(frame, t)); };
    if (auto hit = ephem::hour_angle_search(frame, latitude, longitude, sun_place, 12.0, r.window_start_ms)) {
        r.astro_midnight_ms = hit->epoch_ms;
    } else {
        const auto lowest = std::min_element(r.sun_altitude.begin(), r.sun_altitude.end());
        r.astro_midnight_ms = r.times[lowest - r.sun_altitude.begin()];
    }

    // The star's aberration and the illumination are taken at midnight.
    const Vec3 sun_at_midnight = ephem::set_velocity_epoch(r.frame, r.astro_midnight_ms);
    const auto light = ephem::moon_illumination(sun_at_midnight, ephem::moon_gcrs(r.astro_midnight_ms, dt));
    r.moon_illumination = light.fraction * 100.0;
    r.moon_phase_angle = light.phase_angle_deg;

    for (const Interval& up : r.moon_up) {
        if (up.start > r.window_start_ms + MINUTE_MS) {
            r.moonrise_ms = up.start;
            break;
        }
    }
    for (auto it = r.moon_up.rbegin(); it != r.moon_up.rend(); ++it) {
        if (it->end < r.window_end_ms - MINUTE_MS) {
            r.moonset_ms = it->end;
            break;
        }
    }
    r.night_minutes = duration_minutes(r.astronomical_night);
    r.moon_free_minutes = duration_minutes(r.moon_free);
    return r;
}

// ---------------------------------------------------------------------------
// Target

namespace {

std::string number_text(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

TargetResult compute_target(const NightResult& night, double ra_deg, double dec_deg)
{
    if (!(ra_deg >= 0.0 && ra_deg < 360.0)) {
        throw ValueError("right ascension has to be in [0, 360) degrees, got " + number_text(ra_deg));
    }
    if (!(dec_deg >= -90.0 && dec_deg <= 90.0)) {
        throw ValueError("declination has to be in [-90, 90] degrees, got " + number_text(dec_deg));
    }
    const NightFrame& frame = night.frame;
    // Apparent place of date, once per night at astronomical midnight: the
    // catalogue direction (a star 1000 light-years away has no parallax worth
    // the name) with annual aberration, then precession-nutation.
    double p[3];
    eraS2c(ra_deg * DEG, dec_deg * DEG, p);
    const double* v = frame.earth_velocity_c.data();
    double vv[3] = {v[0], v[1], v[2]};
    const double bm1 = std::sqrt(1.0 - eraPdp(vv, vv));
    double pa[3];
    eraAb(p, vv, frame.sun_distance_au, bm1, pa);
    const Equatorial place = ephem::geocentric(ephem::to_date(frame, {pa[0], pa[1], pa[2]}));

    TargetResult r;
    r.ra_of_date_rad = place.ra_rad;
    r.dec_of_date_rad = place.dec_rad;
    const std::size_t n = night.times.size();
    r.altitude.resize(n);
    const double sp = std::sin(night.latitude * DEG), cp = std::cos(night.latitude * DEG);
    const double sd = std::sin(place.dec_rad), cd = std::cos(place.dec_rad);
    const double lon = night.longitude * DEG;
    for (std::size_t i = 0; i < n; ++i) {
        const double h = ephem::gast(frame, night.times[i]) + lon - place.ra_rad;
        const double s = std::clamp(sp * sd + cp * cd * std::cos(h), -1.0, 1.0);
        r.altitude[i] = ephem::apparent_altitude(std::asin(s) / DEG);
    }
    if (n == 0) return r;
    const auto highest = std::max_element(r.altitude.begin(), r.altitude.end());
    r.transit_ms = night.times[highest - r.altitude.begin()];
    r.transit_altitude = *highest;
    r.max_altitude = *highest;
    r.min_altitude = *std::min_element(r.altitude.begin(), r.altitude.end());
    const auto fixed = [&](double) { return place; };
    if (auto hit =
            ephem::hour_angle_search(frame, night.latitude, night.longitude, fixed, 0.0, night.window_start_ms)) {
        if (hit->epoch_ms <= night.window_end_ms) {
            r.transit_ms = hit->epoch_ms;
            r.transit_altitude = hit->altitude_deg;
        }
    }
    return r;
}

}  // namespace keldary::night
