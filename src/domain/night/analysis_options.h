#pragma once
// One night's analysis choice: which emission lines count, whether one usable
// line keeps a frame or every line must be usable, how much of an exposure has
// to lie inside a line's window, and per line a local clock choice that
// restricts or replaces the modelled window. Its one durable form is the
// options record (a JSON object), stored per capture block in
// `session.analysis_config` and per profile in `analysis_profile.config`, and
// copied into every verdict the assessment writes.
//
// Clock texts are local times of day at the site; the stored normal form is
// "HH:MM" on the 24-hour clock. An end at or before its start means the next day.
#include "base/json.h"
#include "domain/night/night.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::analysis_options {

inline constexpr const char* WINDOW_MODEL = "model";
inline constexpr const char* WINDOW_RESTRICT = "restrict";
inline constexpr const char* WINDOW_MANUAL = "manual";
inline const std::vector<std::string> WINDOW_MODES{"model", "restrict", "manual"};
inline constexpr const char* AGGREGATE_ANY = "any_line";
inline constexpr const char* AGGREGATE_ALL = "all_lines";
inline const std::vector<std::string> AGGREGATES{"any_line", "all_lines"};
inline constexpr const char* DEFAULT_NAME = "Night profile";

using ClockPair = std::pair<std::string, std::string>;

// One line's choice. Constructing one refuses an unknown mode and a clock text
// that does not parse (ValueError); texts are kept as given.
class LineOption {
public:
    LineOption() = default;  // enabled, "model", no intervals
    LineOption(bool enabled, std::string window_mode, std::vector<ClockPair> intervals = {});

    bool enabled() const { return enabled_; }
    const std::string& window_mode() const { return window_mode_; }
    const std::vector<ClockPair>& intervals() const { return intervals_; }
    // {"enabled", "window_mode", "intervals": [[start, end], ...]}
    Json as_record() const;
    bool operator==(const LineOption&) const = default;

private:
    bool enabled_ = true;
    std::string window_mode_ = WINDOW_MODEL;
    std::vector<ClockPair> intervals_;
};

using LineOptions = std::vector<std::pair<std::string, LineOption>>;  // insertion order

// One night's whole choice. Constructing one refuses an unknown aggregate, a
// coverage outside (0, 1] and a non-empty line map without an enabled line.
class NightAnalysisOptions {
public:
    NightAnalysisOptions(std::string name, std::string aggregate, double min_coverage, LineOptions lines = {});

    const std::string& name() const { return name_; }
    const std::string& aggregate() const { return aggregate_; }
    double min_coverage() const { return min_coverage_; }
    const LineOptions& lines() const { return lines_; }
    // The stored option of the key, or a default one when the key is absent.
    LineOption line(const std::string& key) const;
    // The options record: "version", "name", "aggregate", "min_coverage", "lines".
    Json as_record() const;
    bool operator==(const NightAnalysisOptions&) const = default;

private:
    std::string name_;
    std::string aggregate_;
    double min_coverage_ = 1.0;
    LineOptions lines_;
};

// The options for exactly the given line keys (in code-point order) from a
// stored record; never fails: every malformed part falls back to its default.
NightAnalysisOptions from_record(const std::optional<Json>& record, const std::vector<std::string>& line_keys,
                                 const std::string& default_aggregate, double default_coverage);
// The same for a capture block's stored `analysis_config`.
template <class Block>
NightAnalysisOptions for_session(const Block& session, const std::vector<std::string>& line_keys,
                                 const std::string& default_aggregate, double default_coverage)
{
    return from_record(session.analysis_config, line_keys, default_aggregate, default_coverage);
}

// Writes an independent copy of the record into every listed capture block;
// refuses, before writing anything, ids that name no capture block. Flushes;
// the caller commits.
void save_record(db::Session& db, const std::vector<int64_t>& session_ids, const Json& record);

// A clock text as (hour, minute, second, microsecond); absent when it does not parse.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int micro = 0;
};
std::optional<ClockTime> parse_clock(const std::string& text);
// "HH:MM" of a clock text; ValueError "invalid local time '<text>'" when it does not parse.
std::string normal_clock(const std::string& text);

// Every positive-length overlap of a segment of `first` with one of `second`,
// sorted by start, then end.
night::Intervals intersections(const night::Intervals& first, const night::Intervals& second);
// A line's clock intervals as epoch-millisecond intervals inside the night's
// 24-hour window, sorted; an absent or unknown zone means UTC.
night::Intervals clock_intervals(const std::vector<ClockPair>& intervals, const night::NightResult& night,
                                 const std::optional<std::string>& timezone);
// The segments one line is judged against: the modelled `base`, restricted to
// or replaced by the line's (joined) clock intervals, cut to `hard_limit` when given.
night::Intervals configured_segments(const night::Intervals& base, const LineOption& option,
                                     const night::NightResult& night, const std::optional<std::string>& timezone,
                                     const std::optional<night::Intervals>& hard_limit = std::nullopt);

}  // namespace keldary::analysis_options
