#pragma once
// One night for one target, one site and one described filter, in the pieces
// the planner's selected night draws: the night, the target's track, the sky
// towards it, the broadband reference window and one window per band.
#include <optional>
#include <string>
#include <vector>

#include "domain/night/night.h"

namespace keldary::night {

struct NightDetailRequest {
    // Refuses an empty band list with a ValueError.
    NightDetailRequest(double latitude, double longitude, double sqm, double ra_deg, double dec_deg, QDate night_date,
                       std::vector<EvalFilter> bands, std::string timezone = {},
                       WindowSettings settings = DEFAULT_SETTINGS);

    double latitude;
    double longitude;
    double sqm;
    double ra_deg;
    double dec_deg;
    QDate night_date;
    std::vector<EvalFilter> bands;
    std::string timezone;
    WindowSettings settings;
};

struct BandWindow {
    EvalFilter band;
    Intervals segments;
    double minutes = 0.0;
    double average_quality = 0.0;  // 0..1
    bool is_reference = false;

    bool operator==(const BandWindow&) const = default;
};

struct NightDetail {
    NightResult night;
    TargetResult target;
    SkyResult sky;
    BandWindow reference;
    std::vector<BandWindow> rows;      // the reference first, then every other band
    std::vector<BandWindow> selected;  // one per requested band, in request order

    // The chosen filter's longest window (the first on a tie); absent when it has no minutes.
    std::optional<BandWindow> best() const;
};

// The window of one band under a computed sky.
BandWindow band_window(const SkyResult& sky, const EvalFilter& band, double sqm, const WindowSettings& settings,
                       bool is_reference = false);

NightDetail evaluate(const NightDetailRequest& request);

}  // namespace keldary::night
