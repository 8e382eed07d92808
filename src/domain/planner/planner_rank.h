#pragma once
// Night ranking: the nights of a date range for one target, one site and one
// described filter, ordered by the usable exposure time each offers under the
// night model. Plain values in and out; no database, no interface.
#include <QDate>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/errors.h"
#include "domain/night/night.h"

namespace keldary::planner {

// A value of the wrong kind where a date is expected.
KELDARY_DEFINE_ERROR(TypeError, KeldaryError)

// A date as callers hand it in: a date, a date-time (its own calendar date, no
// zone conversion) or ISO 8601 date text (calendar or week form).
using DateInput = std::variant<QDate, QDateTime, std::string>;

// Exposed together (the night's usable time is the shortest band window) or one
// after another (the time at least one band is open).
enum class BandCombination { SIMULTANEOUS, SEQUENTIAL };
std::string to_string(BandCombination combination);
// "simultaneous" or "sequential"; anything else is a ValueError.
BandCombination band_combination(const std::string& value);

// Every date from start to end, both included.
std::vector<QDate> dates_between(const QDate& start, const QDate& end);

struct RankProgress {
    int done = 0;  // nights computed so far = index of the night about to be computed
    int total = 0;
    QDate night_date;
};

struct RankRequest {
    static constexpr int MAX_NIGHTS = 92;

    // Validated when made; the first failing rule raises a ValueError (a
    // TypeError for a date that is no date at all).
    RankRequest(double latitude, double longitude, double sqm, double ra_deg, double dec_deg,
                const DateInput& start_date, const DateInput& end_date, std::vector<night::EvalFilter> bands,
                std::string timezone = {}, night::WindowSettings settings = night::DEFAULT_SETTINGS,
                std::optional<std::string> focus_line = std::nullopt,
                std::variant<BandCombination, std::string> combination = BandCombination::SIMULTANEOUS);

    double latitude;
    double longitude;
    double sqm;
    double ra_deg;
    double dec_deg;
    QDate start_date;
    QDate end_date;
    std::vector<night::EvalFilter> bands;
    std::string timezone;
    night::WindowSettings settings;
    std::optional<std::string> focus_line;
    BandCombination combination;

    int night_count() const;
    std::vector<std::string> line_keys() const;
    std::vector<QDate> night_dates() const;
};

struct NightRank {
    QDate night_date;
    std::optional<double> night_max_altitude_deg;  // highest target altitude inside astronomical night
    double transit_ms = 0.0;
    double transit_altitude_deg = 0.0;
    double astronomical_night_minutes = 0.0;
    double moon_illumination = 0.0;
    std::vector<std::pair<std::string, double>> line_minutes;  // band key -> minutes, in band order
    std::optional<double> focused_minutes;
    double usable_minutes = 0.0;
    int rank = 0;

    bool is_usable() const { return usable_minutes > 0.0; }
    // Usable first, then more minutes, a higher peak (none last), the earlier date.
    std::tuple<int, double, double, std::int64_t> sort_key() const;
    std::optional<double> minutes_for(const std::string& key) const;
    SysMicros transit_utc() const;
};

struct RankingResult {
    std::vector<NightRank> nights;  // in rank order
    std::vector<std::string> line_keys;
    std::optional<std::string> focus_line;
    BandCombination combination = BandCombination::SIMULTANEOUS;

    std::vector<NightRank> by_date() const;
    std::vector<NightRank> usable_nights() const;
    std::optional<NightRank> best() const;
};

using RankProgressFn = std::function<void(const RankProgress&)>;

// An error raised by `progress` ends the run before the night it was called for.
RankingResult rank_nights(const RankRequest& request, const RankProgressFn& progress = {});

// The usable minutes of one night from its band minutes and windows (exposed
// for the roadmap and for tests).
double usable_minutes(const std::vector<night::Intervals>& windows, const std::vector<double>& minutes,
                      std::optional<double> focused, BandCombination combination);

namespace detail {
// The date of a DateInput; `roadmap` selects the roadmap's shorter type-error wording.
QDate to_date(const DateInput& value, const char* field, bool roadmap);
// Highest target altitude over the samples inside astronomical night.
std::optional<double> night_peak(const night::NightResult& night, const night::TargetResult& target);
}  // namespace detail

}  // namespace keldary::planner
