// The one-night read-out of the planner.
#include "domain/night/night_detail.h"

#include "base/errors.h"

namespace keldary::night {

NightDetailRequest::NightDetailRequest(double latitude_, double longitude_, double sqm_, double ra_deg_,
                                       double dec_deg_, QDate night_date_, std::vector<EvalFilter> bands_,
                                       std::string timezone_, WindowSettings settings_)
    : latitude(latitude_), longitude(longitude_), sqm(sqm_), ra_deg(ra_deg_), dec_deg(dec_deg_),
      night_date(night_date_), bands(std::move(bands_)), timezone(std::move(timezone_)), settings(settings_)
{
    // Tests the member, because bands_ has already been moved from when the body runs.
    if (bands.empty()) {
        throw ValueError("a night read-out needs at least one described band");
    }
}

// The average is a plain mean over samples, not weighted by segment length: qualities 0.4, 0.6 and
// 0.8 give 0.6. Pass the same sqm the sky was computed with, as evaluate does.
BandWindow band_window(const SkyResult& sky, const EvalFilter& band, double sqm, const WindowSettings& settings,
                       bool is_reference)
{
    BandWindow w;
    w.band = band;
    w.is_reference = is_reference;
    w.segments = worthwhile_segments(sky, band, settings);
    w.minutes = duration_minutes(w.segments);
    // Samples inside a segment, both ends included: the failing sample that
    // closes each run and the samples of bridged gaps count too.
    double sum = 0.0;
    int count = 0;
    for (const SkySample& s : sky.samples) {
        for (const Interval& seg : w.segments) {
            if (s.t >= seg.start && s.t <= seg.end) {
                sum += relative_band_quality(s, band, sqm);
                ++count;
                // A sample on the shared edge of two segments must count once.
                break;
            }
        }
    }
    // Without segments the count stays 0, and the guard avoids 0/0.
    w.average_quality = count > 0 ? sum / count : 0.0;
    return w;
}

namespace {

// The width is compared exactly, so a broadband RGB band of 90 nm gets a row of its own.
bool is_reference_band(const EvalFilter& band)
{
    return band.broadband && band.key == "RGB" && band.bandwidth_nm == 89.0;
}

}  // namespace

// Each stage feeds the next: the target needs the night's samples, the sky needs both, and every
// window needs the sky.
NightDetail evaluate(const NightDetailRequest& request)
{
    NightDetail d;
    d.night = compute_night(request.latitude, request.longitude, request.night_date, request.timezone);
    d.target = compute_target(d.night, request.ra_deg, request.dec_deg);
    d.sky = compute_sky(d.night, d.target, request.sqm);
    d.reference = band_window(d.sky, broadband_filter(), request.sqm, request.settings, true);
    d.rows.push_back(d.reference);
    for (const EvalFilter& band : request.bands) {
        // Reuses the reference already in rows, so it is not listed twice, yet still fills this
        // band's place in selected.
        if (is_reference_band(band)) {
            d.selected.push_back(d.reference);
            continue;
        }
        BandWindow w = band_window(d.sky, band, request.sqm, request.settings);
        // Copy first, move second; the other order would put a moved-from window in rows.
        d.rows.push_back(w);
        d.selected.push_back(std::move(w));
    }
    return d;
}

std::optional<BandWindow> NightDetail::best() const
{
    const BandWindow* top = nullptr;
    for (const BandWindow& w : selected) {
        // Strictly greater keeps the earlier of equals: 90, 120, 120 picks the second entry.
        if (!top || w.minutes > top->minutes) top = &w;
    }
    if (!top || top->minutes <= 0.0) return std::nullopt;
    return *top;
}

}  // namespace keldary::night
