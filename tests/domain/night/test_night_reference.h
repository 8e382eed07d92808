#pragma once
// An independent almanac for the known-event tests: Jean Meeus, "Astronomical
// Algorithms" (2nd ed., 1998), worked in plain double arithmetic without ERFA:
// the Sun of chapter 25 (low accuracy, ~0.01°), the Moon of chapter 47 (the
// main periodic terms of tables 47.A and 47.B, ~0.005°), mean sidereal time of
// chapter 12, the Moon's topocentric place from the geocentric observer vector
// of chapter 11, and the illuminated fraction of chapter 48 (formula 48.4).
// Events are found by bisection on a one-minute scan. The almanac conventions:
// twilight is the Sun's geometric centre at −12° / −18°; the Moon is "up" when
// its topocentric centre stands at apparent altitude 0°, i.e. at geometric
// −34.5′ (Bennett's refraction at the horizon, chapter 16).
#include <cmath>
#include <optional>
#include <vector>

namespace keldary::test::meeus {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

inline double norm360(double x)
{
    x = std::fmod(x, 360.0);
    return x < 0 ? x + 360.0 : x;
}

// Julian day (UT) of epoch milliseconds; ΔT taken as 69 s for the 2020s.
inline double jd_ut(double ms) { return 2440587.5 + ms / 86400000.0; }
inline double jde(double ms, double delta_t = 69.0) { return jd_ut(ms) + delta_t / 86400.0; }

struct Ecliptic {
    double lambda, beta, dist;  // degrees, degrees, km (Moon) or au (Sun)
};

inline double obliquity(double T)
{
    const double eps0 = 23.0 + 26.0 / 60.0 + 21.448 / 3600.0 - (46.8150 * T) / 3600.0;
    const double omega = 125.04452 - 1934.136261 * T;
    return eps0 + 0.00256 * std::cos(omega * kDeg);  // apparent, chapter 25
}

inline double nutation_longitude_deg(double T)
{
    const double omega = (125.04452 - 1934.136261 * T) * kDeg;
    const double L = (280.4665 + 36000.7698 * T) * kDeg;
    const double Lp = (218.3165 + 481267.8813 * T) * kDeg;
    return (-17.20 * std::sin(omega) - 1.32 * std::sin(2 * L) - 0.23 * std::sin(2 * Lp) + 0.21 * std::sin(2 * omega)) /
        3600.0;
}

// Apparent geocentric Sun (chapter 25, low accuracy).
inline Ecliptic sun(double jde_)
{
    const double T = (jde_ - 2451545.0) / 36525.0;
    const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double M = 357.52911 + 35999.05029 * T - 0.0001537 * T * T;
    const double e = 0.016708634 - 0.000042037 * T;
    const double Mr = M * kDeg;
    const double C = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(Mr) +
        (0.019993 - 0.000101 * T) * std::sin(2 * Mr) + 0.000289 * std::sin(3 * Mr);
    const double theta = L0 + C;
    const double nu = M + C;
    const double R = 1.000001018 * (1 - e * e) / (1 + e * std::cos(nu * kDeg));
    const double omega = 125.04 - 1934.136 * T;
    const double lambda = theta - 0.00569 - 0.00478 * std::sin(omega * kDeg);
    return {norm360(lambda), 0.0, R};
}

// Geocentric Moon (chapter 47, main terms), apparent longitude (nutation added).
inline Ecliptic moon(double jde_)
{
    const double T = (jde_ - 2451545.0) / 36525.0;
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double Lp = 218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 - T4 / 65194000.0;
    const double D = 297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 - T4 / 113065000.0;
    const double M = 357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0;
    const double Mp = 134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0;
    const double F = 93.2720950 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 + T4 / 863310000.0;
    const double A1 = 119.75 + 131.849 * T, A2 = 53.09 + 479264.290 * T, A3 = 313.45 + 481266.484 * T;
    const double E = 1 - 0.002516 * T - 0.0000074 * T2;
    struct LR {
        int d, m, mp, f;
        double l, r;
    };
    static const LR lr[] = {
        {0, 0, 1, 0, 6288774, -20905355}, {2, 0, -1, 0, 1274027, -3699111}, {2, 0, 0, 0, 658314, -2955968},
        {0, 0, 2, 0, 213618, -569925},    {0, 1, 0, 0, -185116, 48888},     {0, 0, 0, 2, -114332, -3149},
        {2, 0, -2, 0, 58793, 246158},     {2, -1, -1, 0, 57066, -152138},   {2, 0, 1, 0, 53322, -170733},
        {2, -1, 0, 0, 45758, -204586},    {0, 1, -1, 0, -40923, -129620},   {1, 0, 0, 0, -34720, 108743},
        {0, 1, 1, 0, -30383, 104755},     {2, 0, 0, -2, 15327, 10321},      {0, 0, 1, 2, -12528, 0},
        {0, 0, 1, -2, 10980, 79661},      {4, 0, -1, 0, 10675, -34782},     {0, 0, 3, 0, 10034, -23210},
        {4, 0, -2, 0, 8548, -21636},      {2, 1, -1, 0, -7888, 24208},      {2, 1, 0, 0, -6766, 30824},
        {1, 0, -1, 0, -5163, -8379},      {1, 1, 0, 0, 4987, -16675},       {2, -1, 1, 0, 4036, -12831},
        {2, 0, 2, 0, 3994, -10445},       {4, 0, 0, 0, 3861, -11650},       {2, 0, -3, 0, 3665, 14403},
        {0, 1, -2, 0, -2689, -7003},      {2, 0, -1, 2, -2602, 0},          {2, -1, -2, 0, 2390, 10056},
        {1, 0, 1, 0, -2348, 6322},        {2, -2, 0, 0, 2236, -9884},
    };
    struct B {
        int d, m, mp, f;
        double b;
    };
    static const B bt[] = {
        {0, 0, 0, 1, 5128122}, {0, 0, 1, 1, 280602},  {0, 0, 1, -1, 277693}, {2, 0, 0, -1, 173237},
        {2, 0, -1, 1, 55413},  {2, 0, -1, -1, 46271}, {2, 0, 0, 1, 32573},   {0, 0, 2, 1, 17198},
        {2, 0, 1, -1, 9266},   {0, 0, 2, -1, 8822},   {2, -1, 0, -1, 8216},  {2, 0, -2, -1, 4324},
        {2, 0, 1, 1, 4200},    {2, 1, 0, -1, -3359},  {2, -1, -1, 1, 2463},  {2, -1, 0, 1, 2211},
        {2, -1, -1, -1, 2065},
    };
    double sl = 0, sr = 0, sb = 0;
    for (const LR& t : lr) {
        const double arg = (t.d * D + t.m * M + t.mp * Mp + t.f * F) * kDeg;
        const double e = std::abs(t.m) == 1 ? E : (std::abs(t.m) == 2 ? E * E : 1.0);
        sl += t.l * e * std::sin(arg);
        sr += t.r * e * std::cos(arg);
    }
    for (const B& t : bt) {
        const double arg = (t.d * D + t.m * M + t.mp * Mp + t.f * F) * kDeg;
        const double e = std::abs(t.m) == 1 ? E : (std::abs(t.m) == 2 ? E * E : 1.0);
        sb += t.b * e * std::sin(arg);
    }
    sl += 3958 * std::sin(A1 * kDeg) + 1962 * std::sin((Lp - F) * kDeg) + 318 * std::sin(A2 * kDeg);
    sb += -2235 * std::sin(Lp * kDeg) + 382 * std::sin(A3 * kDeg) + 175 * std::sin((A1 - F) * kDeg) +
        175 * std::sin((A1 + F) * kDeg) + 127 * std::sin((Lp - Mp) * kDeg) - 115 * std::sin((Lp + Mp) * kDeg);
    return {norm360(Lp + sl / 1e6 + nutation_longitude_deg(T)), sb / 1e6, 385000.56 + sr / 1000.0};
}

struct RaDec {
    double ra, dec;  // degrees
};

inline RaDec to_equatorial(const Ecliptic& e, double jde_)
{
    const double T = (jde_ - 2451545.0) / 36525.0;
    const double eps = obliquity(T) * kDeg;
    const double l = e.lambda * kDeg, b = e.beta * kDeg;
    const double ra = std::atan2(std::sin(l) * std::cos(eps) - std::tan(b) * std::sin(eps), std::cos(l));
    const double dec = std::asin(std::sin(b) * std::cos(eps) + std::cos(b) * std::sin(eps) * std::sin(l));
    return {norm360(ra / kDeg), dec / kDeg};
}

// Mean sidereal time at Greenwich, degrees (chapter 12), plus the equation of
// the equinoxes.
inline double sidereal_deg(double ms)
{
    const double jd = jd_ut(ms);
    const double T = (jd - 2451545.0) / 36525.0;
    const double theta =
        280.46061837 + 360.98564736629 * (jd - 2451545.0) + 0.000387933 * T * T - T * T * T / 38710000.0;
    return norm360(theta + nutation_longitude_deg(T) * std::cos(obliquity(T) * kDeg));
}

// Geometric altitude of a place for an observer; `dist_km` > 0 applies the
// Moon's parallax from the observer's geocentric vector (chapter 11).
inline double altitude(double ms, double lat, double lon, RaDec p, double dist_km = 0)
{
    const double H = (sidereal_deg(ms) + lon - p.ra) * kDeg;
    double ra = p.ra * kDeg, dec = p.dec * kDeg, h = H;
    if (dist_km > 0) {
        const double u = std::atan(0.99664719 * std::tan(lat * kDeg));
        const double rho_sin = 0.99664719 * std::sin(u), rho_cos = std::cos(u);  // Earth radii, height 0
        const double er = 6378.14;
        // Geocentric vector of the Moon in the local-hour-angle frame, less the observer.
        const double x = dist_km * std::cos(dec) * std::cos(H) - er * rho_cos;
        const double y = dist_km * std::cos(dec) * std::sin(H);
        const double z = dist_km * std::sin(dec) - er * rho_sin;
        h = std::atan2(y, x);
        dec = std::atan2(z, std::hypot(x, y));
        (void)ra;
    }
    const double phi = lat * kDeg;
    return std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h)) / kDeg;
}

inline double sun_altitude(double ms, double lat, double lon)
{
    const double j = jde(ms);
    return altitude(ms, lat, lon, to_equatorial(sun(j), j));
}

inline double moon_altitude(double ms, double lat, double lon)
{
    const double j = jde(ms);
    const Ecliptic m = moon(j);
    return altitude(ms, lat, lon, to_equatorial(m, j), m.dist);
}

// Illuminated fraction, formula 48.4 for the phase angle (with 48.1 via elongation
// would need distances; 48.4 is Meeus' own shortcut, good to ~0.1%).
inline double illuminated_fraction(double ms)
{
    const double T = (jde(ms) - 2451545.0) / 36525.0;
    const double D = norm360(297.8501921 + 445267.1114034 * T - 0.0018819 * T * T);
    const double M = norm360(357.5291092 + 35999.0502909 * T - 0.0001536 * T * T);
    const double Mp = norm360(134.9633964 + 477198.8675055 * T + 0.0087414 * T * T);
    const double i = 180 - D - 6.289 * std::sin(Mp * kDeg) + 2.100 * std::sin(M * kDeg) -
        1.274 * std::sin((2 * D - Mp) * kDeg) - 0.658 * std::sin(2 * D * kDeg) - 0.214 * std::sin(2 * Mp * kDeg) -
        0.110 * std::sin(D * kDeg);
    return (1 + std::cos(i * kDeg)) / 2;
}

// Every moment in [from, to] where f crosses `level`, by a one-minute scan and
// bisection to a tenth of a second; `rising` true for upward crossings.
template <class F>
std::vector<double> crossings(F f, double from, double to, double level, bool rising)
{
    std::vector<double> out;
    const double step = 60000.0;
    double t0 = from, v0 = f(t0) - level;
    for (double t1 = from + step; t1 <= to + 1e-6; t1 += step) {
        const double v1 = f(t1) - level;
        const bool hit = rising ? (v0 < 0 && v1 >= 0) : (v0 >= 0 && v1 < 0);
        if (hit) {
            double a = t0, b = t1, va = v0;
            while (b - a > 100.0) {
                const double m = 0.5 * (a + b), vm = f(m) - level;
                if ((vm < 0) == (va < 0)) {
                    a = m;
                    va = vm;
                } else {
                    b = m;
                }
            }
            out.push_back(0.5 * (a + b));
        }
        t0 = t1;
        v0 = v1;
    }
    return out;
}

}  // namespace keldary::test::meeus
