/*
 * Ranks the nights of a date range for one target by the exposure minutes each offers. A
 * RankRequest checks its input while it is built, so rank_nights walks the dates without checking
 * again. For each date it computes night, target and sky in that order, because each step takes
 * the result before it, then measures every band's worthwhile window. usable_minutes folds the
 * band figures into one number per night, and sort_key turns a night into a tuple whose ascending
 * order is the ranking. Rank numbers are given only after the sort. The date helpers also serve
 * the roadmap.
 */
#include "domain/planner/planner_rank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/text.h"

namespace keldary::planner {

using namespace keldary::night;

std::string to_string(BandCombination combination)
{
    return combination == BandCombination::SIMULTANEOUS ? "simultaneous" : "sequential";
}

BandCombination band_combination(const std::string& value)
{
    if (value == "simultaneous") return BandCombination::SIMULTANEOUS;
    if (value == "sequential") return BandCombination::SEQUENTIAL;
    throw ValueError("'" + value + "' is not a valid BandCombination");
}

std::vector<QDate> dates_between(const QDate& start, const QDate& end)
{
    std::vector<QDate> out;
    // An end before the start gives an empty list; equal dates give one entry.
    for (QDate d = start; d <= end; d = d.addDays(1)) out.push_back(d);
    return out;
}

namespace detail {

QDate to_date(const DateInput& value, const char* field, bool roadmap)
{
    const std::string name(field);
    // Builds the error and leaves the throw to the caller; the roadmap wording drops the kind.
    auto wrong_kind = [&](const char* kind) {
        return TypeError(roadmap ? name + " must be a date or ISO date string"
                                 : name + " must be a date or an ISO date string, got " + kind);
    };
    if (const auto* d = std::get_if<QDate>(&value)) {
        if (!d->isValid()) throw wrong_kind("an invalid date");
        return *d;
    }
    if (const auto* dt = std::get_if<QDateTime>(&value)) {
        if (!dt->isValid()) throw wrong_kind("an invalid date-time");
        return dt->date();
    }
    const std::string& text = std::get<std::string>(value);
    if (const auto d = parse_iso_date(text)) return *d;
    throw ValueError(name + " is not an ISO date: '" + text + "'");
}

// Stays empty when no sample falls inside astronomical night. Altitudes are read by the index of
// night.times, so the target must have been computed from this same night.
std::optional<double> night_peak(const NightResult& night, const TargetResult& target)
{
    std::optional<double> peak;
    for (std::size_t i = 0; i < night.times.size(); ++i) {
        const double t = night.times[i];
        for (const Interval& dark : night.astronomical_night) {
            if (t >= dark.start && t <= dark.end) {
                if (!peak || target.altitude[i] > *peak) peak = target.altitude[i];
                // Both ends of a dark interval count as inside, and one match settles the sample.
                break;
            }
        }
    }
    return peak;
}

}  // namespace detail

// The checks run in a fixed order and the first failure is the one reported. The combination is
// converted last, so a bad combination text shows only when the dates, bands, focus line and night
// count have passed.
RankRequest::RankRequest(double latitude_, double longitude_, double sqm_, double ra_deg_, double dec_deg_,
                         const DateInput& start, const DateInput& end, std::vector<EvalFilter> bands_,
                         std::string timezone_, WindowSettings settings_, std::optional<std::string> focus_line_,
                         std::variant<BandCombination, std::string> combination_)
    : latitude(latitude_), longitude(longitude_), sqm(sqm_), ra_deg(ra_deg_), dec_deg(dec_deg_),
      bands(std::move(bands_)), timezone(std::move(timezone_)), settings(settings_), focus_line(std::move(focus_line_))
{
    start_date = detail::to_date(start, "start_date", false);
    end_date = detail::to_date(end, "end_date", false);
    if (bands.empty()) {
        throw ValueError("at least one band is required to rank nights");
    }
    // Keys must be distinct because minutes_for looks a band up by key and stops at the first
    // match. The set names a key once however often it repeats: a, b, a, a reports just "a".
    const std::vector<std::string> keys = line_keys();
    std::set<std::string> seen, repeated;
    for (const std::string& k : keys) {
        if (!seen.insert(k).second) repeated.insert(k);
    }
    if (!repeated.empty()) {
        // std::set orders UTF-8 bytes, which is code-point order.
        std::string text;
        for (const std::string& k : repeated) text += (text.empty() ? "" : ", ") + k;
        throw ValueError("duplicate band keys: " + text);
    }
    if (focus_line && std::find(keys.begin(), keys.end(), *focus_line) == keys.end()) {
        std::string text;
        for (const std::string& k : keys) text += (text.empty() ? "" : ", ") + k;
        throw ValueError("focus line '" + *focus_line + "' is not among the bands: " + text);
    }
    if (end_date < start_date) {
        throw ValueError("end_date " + end_date.toString(Qt::ISODate).toStdString() + " precedes start_date " +
                         start_date.toString(Qt::ISODate).toStdString());
    }
    // Runs after the date order check, so the count is at least 1 here. From 1 January to 2 April
    // of a common year is 31 + 28 + 31 + 2 = 92 nights and passes; one day more is refused.
    if (night_count() > MAX_NIGHTS) {
        throw ValueError(std::to_string(night_count()) + " nights requested, at most " + std::to_string(MAX_NIGHTS) +
                         " can be ranked");
    }
    combination = std::holds_alternative<BandCombination>(combination_)
        ? std::get<BandCombination>(combination_)
        : band_combination(std::get<std::string>(combination_));
}

// Both ends count: 1 to 3 March is two days apart but three nights.
int RankRequest::night_count() const { return static_cast<int>(start_date.daysTo(end_date)) + 1; }

std::vector<std::string> RankRequest::line_keys() const
{
    std::vector<std::string> keys;
    for (const EvalFilter& b : bands) keys.push_back(b.key);
    return keys;
}

std::vector<QDate> RankRequest::night_dates() const { return dates_between(start_date, end_date); }

std::tuple<int, double, double, std::int64_t> NightRank::sort_key() const
{
    // Larger values must come first in an ascending sort, hence the negated minutes and altitude.
    // With 120 minutes each, a peak of 50 degrees gives -50 and precedes one of 40 degrees at -40.
    // A missing peak becomes plus infinity and falls behind any known one.
    return {is_usable() ? 0 : 1, -usable_minutes,
            night_max_altitude_deg ? -*night_max_altitude_deg : std::numeric_limits<double>::infinity(),
            night_date.toJulianDay()};
}

// An unknown key gives no value, which keeps it apart from a band with zero minutes.
std::optional<double> NightRank::minutes_for(const std::string& key) const
{
    for (const auto& [k, m] : line_minutes) {
        if (k == key) return m;
    }
    return std::nullopt;
}

SysMicros NightRank::transit_utc() const { return *to_datetime(transit_ms); }

std::vector<NightRank> RankingResult::by_date() const
{
    // Sorts a copy, since best depends on nights staying in rank order. The copies keep their rank
    // numbers.
    std::vector<NightRank> out = nights;
    std::stable_sort(out.begin(), out.end(),
                     [](const NightRank& a, const NightRank& b) { return a.night_date < b.night_date; });
    return out;
}

std::vector<NightRank> RankingResult::usable_nights() const
{
    std::vector<NightRank> out;
    for (const NightRank& n : nights) {
        if (n.is_usable()) out.push_back(n);
    }
    return out;
}

std::optional<NightRank> RankingResult::best() const
{
    // Usable nights sort first, so an unusable front means that no night is usable.
    if (nights.empty() || !nights.front().is_usable()) return std::nullopt;
    return nights.front();
}

// A focused figure overrides the combination. Otherwise, two windows of 22:00 to 00:00 and 23:00
// to 01:00, 120 minutes each, give 120 when simultaneous and 180 when sequential, because the
// shared hour counts once. Simultaneous compares the band totals and does not intersect the
// windows.
double usable_minutes(const std::vector<Intervals>& windows, const std::vector<double>& minutes,
                      std::optional<double> focused, BandCombination combination)
{
    if (focused) return *focused;
    if (minutes.empty()) return 0.0;
    if (minutes.size() == 1) return minutes.front();
    if (combination == BandCombination::SIMULTANEOUS) {
        return *std::min_element(minutes.begin(), minutes.end());
    }
    Intervals all;
    for (const Intervals& w : windows) all.insert(all.end(), w.begin(), w.end());
    // The merge below looks only at the last merged interval, so it needs the intervals in order
    // of start.
    std::stable_sort(all.begin(), all.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
    Intervals merged;
    for (const Interval& i : all) {
        if (!merged.empty() && i.start <= merged.back().end) {
            // A later interval can lie wholly inside the merged one: 0 to 10 followed by 2 to 5
            // must still end at 10. Intervals that merely touch are joined too.
            merged.back().end = std::max(merged.back().end, i.end);
        } else {
            merged.push_back(i);
        }
    }
    return duration_minutes(merged);
}

namespace {

NightRank rank_one(const RankRequest& r, const QDate& date)
{
    const NightResult night = compute_night(r.latitude, r.longitude, date, r.timezone);
    const TargetResult target = compute_target(night, r.ra_deg, r.dec_deg);
    const SkyResult sky = compute_sky(night, target, r.sqm);
    std::vector<Intervals> windows;
    std::vector<double> minutes;
    NightRank n;
    n.night_date = date;
    for (const EvalFilter& band : r.bands) {
        windows.push_back(worthwhile_segments(sky, band, r.settings));
        minutes.push_back(duration_minutes(windows.back()));
        n.line_minutes.emplace_back(band.key, minutes.back());
    }
    // Has to follow the loop, which fills the line_minutes that minutes_for searches.
    if (r.focus_line) n.focused_minutes = n.minutes_for(*r.focus_line);
    n.usable_minutes = usable_minutes(windows, minutes, n.focused_minutes, r.combination);
    n.night_max_altitude_deg = detail::night_peak(night, target);
    n.transit_ms = target.transit_ms;
    n.transit_altitude_deg = target.transit_altitude;
    n.astronomical_night_minutes = night.night_minutes;
    n.moon_illumination = night.moon_illumination;
    return n;
}

}  // namespace

RankingResult rank_nights(const RankRequest& request, const RankProgressFn& progress)
{
    const std::vector<QDate> dates = request.night_dates();
    const int total = static_cast<int>(dates.size());
    std::vector<NightRank> nights;
    nights.reserve(dates.size());
    for (int i = 0; i < total; ++i) {
        if (progress) progress(RankProgress{i, total, dates[i]});
        nights.push_back(rank_one(request, dates[i]));
    }
    // The key ends in the date and each date occurs once, so two nights cannot tie completely.
    std::stable_sort(nights.begin(), nights.end(),
                     [](const NightRank& a, const NightRank& b) { return a.sort_key() < b.sort_key(); });
    for (std::size_t i = 0; i < nights.size(); ++i) nights[i].rank = static_cast<int>(i) + 1;
    RankingResult result;
    result.nights = std::move(nights);
    result.line_keys = request.line_keys();
    result.focus_line = request.focus_line;
    result.combination = request.combination;
    return result;
}

}  // namespace keldary::planner
