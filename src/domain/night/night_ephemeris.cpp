#include "domain/night/night_ephemeris.h"

#include <erfa.h>
#include <erfam.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace keldary::night::ephem {

namespace {

constexpr double kSiderealRate = 1.00273781191135448;  // sidereal per solar day

void utc_jd(double epoch_ms, double& d1, double& d2)
{
    d1 = ERFA_DJ00;
    d2 = (epoch_ms - J2000_MS) / DAY_MS;
}

// Sæmundsson's formula for a true altitude, arcminutes, zero at the zenith.
double saemundsson_arcmin(double h) { return 1.02 / std::tan((h + 10.3 / (h + 5.11)) * DEG) + 0.0019279; }

constexpr double kFadeTop = -1.0;     // below this the refraction fades out...
constexpr double kFadeBottom = -5.0;  // ...and is gone from here down

double wrap_pi(double x)
{
    x = std::fmod(x, 2.0 * ERFA_DPI);
    if (x > ERFA_DPI) x -= 2.0 * ERFA_DPI;
    if (x <= -ERFA_DPI) x += 2.0 * ERFA_DPI;
    return x;
}

}  // namespace

double tt_minus_utc_days(double epoch_ms)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(epoch_ms)), Qt::UTC).date();
    double dat = 37.0;
    // Outside ERFA's table (far past or dubious future) the last known value serves.
    if (eraDat(date.year(), date.month(), date.day(), 0.5, &dat) < 0) {
        dat = 37.0;
    }
    return (dat + 32.184) / 86400.0;
}

double refraction_deg(double h)
{
    if (h >= 90.0) return 0.0;
    if (h >= kFadeTop) return saemundsson_arcmin(h) / 60.0;
    if (h <= kFadeBottom) return 0.0;
    return saemundsson_arcmin(kFadeTop) / 60.0 * (h - kFadeBottom) / (kFadeTop - kFadeBottom);
}

double apparent_altitude(double h) { return h + refraction_deg(h); }

NightFrame make_frame(double at_ms, double latitude, double longitude)
{
    NightFrame f;
    f.tt_minus_utc_days = tt_minus_utc_days(at_ms);
    double d1, d2;
    utc_jd(at_ms, d1, d2);
    double rnpb[3][3];
    eraPnm06a(d1, d2 + f.tt_minus_utc_days, rnpb);
    double x, y;
    eraBpn2xy(rnpb, &x, &y);
    const double s = eraS06(d1, d2 + f.tt_minus_utc_days, x, y);
    f.equation_of_origins = eraEors(rnpb, s);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.rnpb[i][j] = rnpb[i][j];
    double xyz[3];
    eraGd2gc(ERFA_WGS84, longitude * DEG, latitude * DEG, 0.0, xyz);
    for (int i = 0; i < 3; ++i) f.observer_itrs_au[i] = xyz[i] / ERFA_DAU;
    return f;
}

namespace {

// The Sun seen from the Earth: the reversed heliocentric Earth, then the
// annual aberration of the Earth's barycentric motion.
Vec3 apparent_sun(const double pvh[2][3], const double v[3])
{
    double p[3] = {-pvh[0][0], -pvh[0][1], -pvh[0][2]};
    double r, u[3];
    eraPn(p, &r, u);
    double vv[3] = {v[0], v[1], v[2]};
    const double bm1 = std::sqrt(1.0 - eraPdp(vv, vv));
    double ua[3];
    eraAb(u, vv, r, bm1, ua);
    return {ua[0] * r, ua[1] * r, ua[2] * r};
}

}  // namespace

Vec3 set_velocity_epoch(NightFrame& frame, double at_ms)
{
    double d1, d2;
    utc_jd(at_ms, d1, d2);
    double pvh[2][3], pvb[2][3];
    eraEpv00(d1, d2 + frame.tt_minus_utc_days, pvh, pvb);
    for (int i = 0; i < 3; ++i) frame.earth_velocity_c[i] = pvb[1][i] * ERFA_AULT / ERFA_DAYSEC;
    frame.sun_distance_au = eraPm(pvh[0]);
    return apparent_sun(pvh, frame.earth_velocity_c.data());
}

double gast(const NightFrame& frame, double epoch_ms)
{
    double d1, d2;
    utc_jd(epoch_ms, d1, d2);
    return eraAnp(eraEra00(d1, d2) - frame.equation_of_origins);
}

Vec3 sun_gcrs(double epoch_ms, double tt_minus_utc)
{
    double d1, d2;
    utc_jd(epoch_ms, d1, d2);
    double pvh[2][3], pvb[2][3];
    eraEpv00(d1, d2 + tt_minus_utc, pvh, pvb);
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = pvb[1][i] * ERFA_AULT / ERFA_DAYSEC;
    return apparent_sun(pvh, v);
}

Vec3 moon_gcrs(double epoch_ms, double tt_minus_utc)
{
    double d1, d2;
    utc_jd(epoch_ms, d1, d2);
    double pv[2][3];
    // Geometric position; the Moon's light-time (1.3 s, under an arcsecond) is
    // left out, and annual aberration does not apply to a body moving with the Earth.
    eraMoon98(d1, d2 + tt_minus_utc, pv);
    return {pv[0][0], pv[0][1], pv[0][2]};
}

Vec3 to_date(const NightFrame& frame, const Vec3& g)
{
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = frame.rnpb[i][0] * g[0] + frame.rnpb[i][1] * g[1] + frame.rnpb[i][2] * g[2];
    }
    return out;
}

Equatorial geocentric(const Vec3& v)
{
    Equatorial e;
    e.ra_rad = std::atan2(v[1], v[0]);
    if (e.ra_rad < 0) e.ra_rad += 2.0 * ERFA_DPI;
    e.dec_rad = std::atan2(v[2], std::hypot(v[0], v[1]));
    return e;
}

Equatorial topocentric(const NightFrame& frame, const Vec3& v, double gast_rad)
{
    const double c = std::cos(gast_rad), s = std::sin(gast_rad);
    const auto& o = frame.observer_itrs_au;
    const Vec3 obs{o[0] * c - o[1] * s, o[0] * s + o[1] * c, o[2]};
    return geocentric({v[0] - obs[0], v[1] - obs[1], v[2] - obs[2]});
}

double altitude_deg(double latitude, double longitude, double gast_rad, const Equatorial& place)
{
    const double phi = latitude * DEG;
    const double h = gast_rad + longitude * DEG - place.ra_rad;
    double sin_alt = std::sin(phi) * std::sin(place.dec_rad) + std::cos(phi) * std::cos(place.dec_rad) * std::cos(h);
    sin_alt = std::clamp(sin_alt, -1.0, 1.0);
    return apparent_altitude(std::asin(sin_alt) / DEG);
}

Illumination moon_illumination(const Vec3& sun, const Vec3& moon)
{
    // Phase angle: at the Moon, between the directions to the Sun and to the Earth.
    double to_sun[3] = {sun[0] - moon[0], sun[1] - moon[1], sun[2] - moon[2]};
    double to_earth[3] = {-moon[0], -moon[1], -moon[2]};
    const double i = eraSepp(to_sun, to_earth);
    Illumination out;
    out.phase_angle_deg = i / DEG;
    out.fraction = (1.0 + std::cos(i)) / 2.0;
    return out;
}

Illumination moon_illumination(double epoch_ms)
{
    const double dt = tt_minus_utc_days(epoch_ms);
    return moon_illumination(sun_gcrs(epoch_ms, dt), moon_gcrs(epoch_ms, dt));
}

std::optional<HourAngleHit> hour_angle_search(const NightFrame& frame, double latitude, double longitude,
                                              const PlaceAt& place, double hour_angle_hours, double start_ms)
{
    const double target = hour_angle_hours * 15.0 * DEG;
    auto hour_angle = [&](double t, Equatorial* where) {
        const Equatorial p = place(t);
        if (where) *where = p;
        return gast(frame, t) + longitude * DEG - p.ra_rad;
    };
    // The body's hour angle grows at the sidereal rate less its own motion in
    // right ascension, which is estimated over one minute.
    auto rate_at = [&](double t) {
        const double ra0 = place(t).ra_rad, ra1 = place(t + MINUTE_MS).ra_rad;
        const double dra = wrap_pi(ra1 - ra0) / MINUTE_MS;
        return 2.0 * ERFA_DPI * kSiderealRate / DAY_MS - dra;
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        double t = start_ms;
        double rate = rate_at(t);
        if (!(rate > 0.0)) return std::nullopt;
        // Forward to the first time the hour angle comes round, then Newton steps.
        double ahead = std::fmod(target - hour_angle(t, nullptr), 2.0 * ERFA_DPI);
        if (ahead < 0) ahead += 2.0 * ERFA_DPI;
        if (cycle == 1) ahead += 2.0 * ERFA_DPI;
        t += ahead / rate;
        bool converged = false;
        for (int i = 0; i < 12; ++i) {
            const double step = wrap_pi(target - hour_angle(t, nullptr)) / rate;
            t += step;
            if (std::fabs(step) < 1.0) {
                converged = true;
                break;
            }
            rate = rate_at(t);
            if (!(rate > 0.0)) return std::nullopt;
        }
        if (!converged || !std::isfinite(t)) return std::nullopt;
        if (t >= start_ms - 1.0) {
            t = std::max(t, start_ms);
            Equatorial p;
            hour_angle(t, &p);
            return HourAngleHit{t, altitude_deg(latitude, longitude, gast(frame, t), p)};
        }
        // Newton settled just before the start: the next passage is a turn later.
    }
    return std::nullopt;
}

}  // namespace keldary::night::ephem
