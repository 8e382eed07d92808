/*
 * Holds the site arithmetic that needs no database: Bortle classes become a sky brightness through
 * a table and linear interpolation, two positions become a distance, and a resolved site becomes
 * its JSON record. A measured brightness bypasses the Bortle path entirely.
 */
#include "domain/context/sites.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keldary::sites {

namespace {
constexpr std::array<double, 9> kBortleSqm{21.99, 21.93, 21.79, 21.09, 20.0, 19.22, 18.66, 18.1, 17.8};
constexpr double kPi = 3.14159265358979323846;
// One multiplication by the rounded factor, so that a position exactly on the
// match radius lands on the same side of it as in the common math libraries.
double radians(double degrees) { return degrees * (kPi / 180.0); }
}  // namespace

double bortle_sqm(int bortle_class) { return kBortleSqm.at(size_t(std::clamp(bortle_class, 1, 9) - 1)); }

// Class 4.5 lies halfway between 21.09 and 20.0, which gives 20.545; an input of 0 is clamped to 1
// and gives 21.99.
double sqm_from_bortle(double bortle)
{
    const double b = std::clamp(bortle, 1.0, 9.0);
    const int below = int(std::floor(b));
    const int above = std::min(below + 1, 9);
    if (b == 9.0) return bortle_sqm(9);
    return bortle_sqm(below) + (bortle_sqm(above) - bortle_sqm(below)) * (b - below);
}

std::optional<double> sky_brightness(std::optional<double> sqm, std::optional<double> bortle)
{
    if (sqm) return *sqm;
    if (bortle) return sqm_from_bortle(*bortle);
    return std::nullopt;
}

double distance_km(double lat_a, double lon_a, double lat_b, double lon_b)
{
    const double phi_a = radians(lat_a);
    const double phi_b = radians(lat_b);
    const double d_phi = phi_b - phi_a;
    const double d_lambda = radians(lon_b - lon_a);
    const double h =
        std::pow(std::sin(d_phi / 2), 2) + std::cos(phi_a) * std::cos(phi_b) * std::pow(std::sin(d_lambda / 2), 2);
    // Rounding can lift the root just above 1 for opposite points of the globe, where asin would
    // return NaN.
    return 2 * EARTH_RADIUS_KM * std::asin(std::min(1.0, std::sqrt(h)));
}

Json ResolvedSite::as_record() const
{
    Json record = Json::object();
    record["id"] = site_id ? Json(*site_id) : Json(nullptr);
    record["name"] = name;
    // Only the record is rounded; the struct keeps the full position for further computing.
    record["lat"] = round_half_even(latitude, 5);
    record["lon"] = round_half_even(longitude, 5);
    record["sqm"] = sqm;
    record["timezone"] = timezone ? Json(*timezone) : Json(nullptr);
    record["source"] = source;
    return record;
}

}  // namespace keldary::sites
