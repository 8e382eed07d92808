#pragma once
// Observing sites: the zenith sky brightness of a site, the matching of a
// header position to the described sites, the resolution of a capture block
// into the place its night is computed for, and saving, deleting and
// assigning sites.
#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
struct ObservingSite;
struct ObservingSession;
}  // namespace keldary::db

namespace keldary::sites {

inline constexpr double MATCH_RADIUS_KM = 5.0;
inline constexpr double EARTH_RADIUS_KM = 6371.0;
inline const std::string DEFAULT_COLOR{"#4f8fda"};

// Zenith brightness (mag/arcsec²) of Bortle class 1..9.
double bortle_sqm(int bortle_class);
// Interpolated between whole classes, the class clamped to 1..9.
double sqm_from_bortle(double bortle);
// The measured value when there is one (0 included), else the Bortle value.
std::optional<double> sky_brightness(std::optional<double> sqm, std::optional<double> bortle);
std::optional<double> sky_brightness(const db::ObservingSite& site);

// Great-circle (haversine) distance in km.
double distance_km(double lat_a, double lon_a, double lat_b, double lon_b);

// The nearest site within the radius; of equally near sites the later one in
// the list wins, and a site exactly at the radius matches.
std::optional<db::ObservingSite> match_site(const std::vector<db::ObservingSite>& sites, std::optional<double> latitude,
                                            std::optional<double> longitude, double radius_km = MATCH_RADIUS_KM);

struct ResolvedSite {
    std::optional<int64_t> site_id;
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    double sqm = 0.0;
    std::optional<std::string> timezone;
    std::string source;  // "assigned" or "matched"
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;

    // The site record stored with every verdict.
    Json as_record() const;
    // The tunables as they apply at this site (its own thresholds win). Any
    // tunables that answer for_site(sqm, broadband, narrowband) serve, so a
    // site needs nothing of the assessment that asks.
    template <class Settings>
    Settings thresholds_for(const Settings& settings) const
    {
        return settings.for_site(sqm, threshold_broadband, threshold_narrowband);
    }
    bool operator==(const ResolvedSite&) const = default;
};

// The block's assigned site (looked up among `sites`), else the site its header
// position matches; absent when neither exists or the site has no sky brightness.
std::optional<ResolvedSite> resolve_site(const db::ObservingSession& session,
                                         const std::vector<db::ObservingSite>& sites);

struct SiteUsage {
    int64_t site_id = 0;
    std::string name;
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<double> elevation_m;
    std::optional<double> sqm;
    std::optional<double> bortle;
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;
    std::optional<std::string> timezone;
    std::string color;
    std::optional<std::string> notes;
    int64_t sessions = 0;
};

// Every site with its number of capture blocks, by name in code-point order.
std::vector<SiteUsage> inventory(db::Session& db);

struct SiteValues {
    std::optional<int64_t> site_id;
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<double> elevation_m;
    std::optional<double> sqm;
    std::optional<double> bortle;
    std::optional<std::string> timezone;
    std::string color = DEFAULT_COLOR;
    std::optional<std::string> notes;
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;
};

// Whether the system's time-zone database knows the zone name. The one test
// for a zone a person typed: the site dialog asks it before saving, and
// save_site refuses what it rejects.
bool known_timezone(const std::string& zone);

// Creates or updates a site (found by id, else by its exact name) and writes
// every column from the values. A time-zone name the system's time-zone
// database does not know is refused (ValueError); a blank one is stored as none.
db::ObservingSite save_site(db::Session& db, const std::string& name, const SiteValues& values);
// Clears the site of every capture block assigned to it, then deletes it.
bool delete_site(db::Session& db, int64_t site_id);
// Sets or clears one capture block's site; ValueError for an unknown block.
void assign_site(db::Session& db, int64_t session_id, std::optional<int64_t> site_id);

}  // namespace keldary::sites
