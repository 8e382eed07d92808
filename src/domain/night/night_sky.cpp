// Sky brightness towards the target, evaluation bands and worthwhile windows.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "base/errors.h"
#include "base/text.h"
#include "domain/night/night.h"

namespace keldary::night {

double WindowSettings::threshold_for(const EvalFilter& band) const
{
    return band.broadband ? threshold_broadband : threshold_narrowband;
}

double mag2nl(double v) { return 34.08 * std::exp(20.7233 - 0.92104 * v); }

double nl2mag(double b)
{
    if (!(b > 0.0)) {
        throw ValueError("math domain error");
    }
    return (20.7233 - std::log(b / 34.08)) / 0.92104;
}

double airmass(double h)
{
    if (h <= 0.0) return std::numeric_limits<double>::infinity();
    // Kasten and Young (1989).
    return 1.0 / (std::sin(h * DEG) + 0.50572 * std::pow(h + 6.07995, -1.6364));
}

namespace {

// Moonlight intensity for a phase angle (Krisciunas and Schaefer 1991).
double moon_intensity(double alpha_deg)
{
    const double a = std::fabs(alpha_deg);
    return std::pow(10.0, -0.4 * (3.84 + 0.026 * a + 4e-9 * std::pow(alpha_deg, 4)));
}

SkySample sample_from(double t, double base_nl, double intensity, double ht, double hs, double hm, double rho_deg)
{
    const double x = airmass(ht);
    const double xe = std::isfinite(x) ? std::min(x, 5.0) : 5.0;
    const double boost = std::pow(xe, 0.7);
    const double lp = base_nl * boost;
    const double tw = mag2nl(22.0 - 0.58 * (hs + 18.0)) * boost;
    double ml = 0.0;
    if (hm > -4.0) {
        const double hm_ext = std::max(hm, 0.3);
        const double zm = (90.0 - hm_ext) * DEG;
        const double zt = (90.0 - std::max(ht, 0.1)) * DEG;
        const double cos_rho = std::cos(rho_deg * DEG);
        const double scatter = 229086.765 * (1.06 + cos_rho * cos_rho) + std::pow(10.0, 6.15 - rho_deg / 40.0);
        const double szm = std::sin(zm), szt = std::sin(zt);
        const double xm = std::pow(1.0 - 0.96 * szm * szm, -0.5);
        const double xt = std::pow(1.0 - 0.96 * szt * szt, -0.5);
        const double fade = 0.5 * (1.0 + std::tanh(hm / 1.5));
        ml = scatter * intensity * std::pow(10.0, -0.4 * K_EXT * xm) * (1.0 - std::pow(10.0, -0.4 * K_EXT * xt)) * fade;
        if (!std::isfinite(ml) || ml < 0.0) ml = 0.0;
    }
    SkySample s;
    s.t = t;
    s.altitude = ht;
    s.magnitude = nl2mag(lp + tw + ml);
    s.light_pollution_nl = lp;
    s.scattered_nl = tw + ml;
    s.twilight_nl = tw;
    s.moon_nl = ml;
    s.moon_separation_deg = rho_deg;
    return s;
}

}  // namespace

SkySample sky_sample(double t, double sqm_zenith, double target_altitude, double sun_altitude, double moon_altitude,
                     double moon_separation_deg, double moon_phase_angle_deg)
{
    return sample_from(t, mag2nl(sqm_zenith), moon_intensity(moon_phase_angle_deg), target_altitude, sun_altitude,
                       moon_altitude, moon_separation_deg);
}

SkyResult compute_sky(const NightResult& night, const TargetResult& target, double sqm_zenith)
{
    SkyResult sky;
    sky.sqm_zenith = sqm_zenith;
    const double base = mag2nl(sqm_zenith);
    const double intensity = moon_intensity(night.moon_phase_angle);
    // The target's direction of date; cos ρ is its dot product with the Moon's.
    const double cd = std::cos(target.dec_of_date_rad);
    const double tx = cd * std::cos(target.ra_of_date_rad), ty = cd * std::sin(target.ra_of_date_rad),
                 tz = std::sin(target.dec_of_date_rad);
    const std::size_t n = night.times.size();
    sky.samples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& m = night.moon_direction[i];
        double c = tx * m[0] + ty * m[1] + tz * m[2];
        c = std::clamp(c, -1.0, 1.0);
        const double rho = std::acos(c) / DEG;
        sky.samples.push_back(sample_from(night.times[i], base, intensity, target.altitude[i], night.sun_altitude[i],
                                          night.moon_altitude[i], rho));
    }
    return sky;
}

namespace {

double band_share(const EvalFilter& band) { return band.broadband ? 1.0 : band.bandwidth_nm / V_WIDTH_NM; }

}  // namespace

double in_band_magnitude(const SkySample& s, const EvalFilter& band)
{
    return nl2mag((s.light_pollution_nl + s.scattered_nl * band.wave_f) * band_share(band));
}

double relative_band_quality(const SkySample& s, const EvalFilter& band, double sqm_zenith)
{
    const double share = band_share(band);
    const double optimum = mag2nl(sqm_zenith) * share;
    const double current = (s.light_pollution_nl + s.scattered_nl * band.wave_f) * share;
    if (current <= 0.0) return 1.0;
    return std::clamp(optimum / current, 0.0, 1.0);
}

double minimum_sky_brightness(const EvalFilter& band, const WindowSettings& settings)
{
    const double t = settings.threshold_for(band);
    if (band.broadband) return t;
    return t + 2.5 * std::log10(band.bandwidth_nm / V_WIDTH_NM);
}

bool is_worthwhile(const SkySample& s, const EvalFilter& band, const WindowSettings& settings)
{
    if (s.altitude < settings.min_altitude_deg) return false;
    return in_band_magnitude(s, band) >= settings.threshold_for(band);
}

namespace {

template <class Test>
Intervals runs(const SkyResult& sky, const WindowSettings& settings, Test passes)
{
    Intervals out;
    if (sky.samples.empty()) return out;
    bool open = false;
    double start = 0.0;
    for (const SkySample& s : sky.samples) {
        const bool ok = passes(s);
        if (ok && !open) {
            start = s.t;
            open = true;
        } else if (!ok && open) {
            out.push_back({start, s.t});
            open = false;
        }
    }
    if (open) out.push_back({start, sky.samples.back().t});
    return merge_segments(out, settings.gap_minutes * MINUTE_MS);
}

}  // namespace

Intervals above_altitude(const SkyResult& sky, const WindowSettings& settings)
{
    return runs(sky, settings, [&](const SkySample& s) { return s.altitude >= settings.min_altitude_deg; });
}

Intervals worthwhile_segments(const SkyResult& sky, const EvalFilter& band, const WindowSettings& settings)
{
    return runs(sky, settings, [&](const SkySample& s) { return is_worthwhile(s, band, settings); });
}

}  // namespace keldary::night
