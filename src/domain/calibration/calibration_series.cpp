// Series checks: every dark, bias and dark-flat series measured from the
// backgrounds already stored per frame, the series whose level or scatter
// contradicts its siblings on the same sensor, and the confirmed exclusions a
// person records (and withdraws) for them.
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/schema.h"
#include "domain/calibration/calibration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace keldary::calibration {

namespace {

// Takes its argument by value, so the sort leaves the caller's list in its own order. An even
// count averages the two middle values: 1, 3, 5, 9 gives 4.
double median_of(std::vector<double> values)
{
    // The 0.0 for an empty list matters to suspects(), where a typical scatter of 0 switches the
    // scatter test off.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Linear interpolation between the closest ranks of sorted values.
double percentile_sorted(const std::vector<double>& sorted, double fraction)
{
    // The list must not be empty, since size() - 1 would wrap around. With four values and
    // fraction 0.75 the rank is 2.25, so the result lies a quarter of the way from the third value
    // to the fourth.
    const double rank = fraction * double(sorted.size() - 1);
    const size_t lo = size_t(std::floor(rank));
    // At fraction 1.0 lo is already the last index; the clamp keeps hi inside the list.
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - double(lo));
}

std::string level_pair(double level, double spread) { return format_fixed(level, 2) + " ± " + format_fixed(spread, 2); }

// Names an exclusion that has no measured series to describe it. Offset, binning and read mode are
// not in the text, so it is for reading and does not identify a key.
std::string key_label(const ExclusionKey& key)
{
    // The names bind by position and must follow the element order of ExclusionKey, the order
    // series_key() writes.
    const auto& [type, instrument, gain, offset, temp, binning, read_mode, exposure] = key;
    std::string out = type + " · " + instrument.value_or("?") + " · " + number_text(exposure) + " s";
    if (gain) out += " · gain " + number_text(*gain);
    if (temp) out += " · " + number_text(*temp) + " °C";
    return out;
}

// What is gathered for one series while rows are read. The set keeps each night once and already
// sorted, so it can be copied straight into Series::nights.
struct Accumulator {
    std::vector<double> backgrounds;
    std::set<std::string> nights;
    std::optional<int64_t> first, last;  // UTC instants in microseconds
};

}  // namespace

// Gives an empty string when either end is absent or too short to hold a date and a time to the
// minute; measurement() then leaves the clause out.
std::string Series::taken() const
{
    if (!first_captured || !last_captured || first_captured->size() < 16 || last_captured->size() < 16) return {};
    const std::string& a = *first_captured;
    const std::string& b = *last_captured;
    // The first ten characters are the date. When both ends share it, only the five characters of
    // hour and minute are repeated for the end.
    if (a.compare(0, 10, b, 0, 10) == 0) return a.substr(0, 16) + " to " + b.substr(11, 5) + " UTC";
    return a.substr(0, 16) + " to " + b.substr(0, 16) + " UTC";
}

// Frame type and exposure are left out on purpose: darks, bias and dark flats taken at the same
// camera settings share this key, which lets suspects() compare them with each other.
std::tuple<std::optional<std::string>, std::optional<double>, std::optional<double>, std::optional<double>,
           std::optional<int64_t>, std::optional<std::string>>
Series::sensor_key() const
{
    return {instrument, gain, offset, set_temp_c, binning, read_mode};
}

std::string Series::label() const
{
    std::string out = frame_type + " · " + instrument.value_or("?") + " · " + number_text(exposure_seconds) + " s";
    if (gain) out += " · gain " + number_text(*gain);
    if (set_temp_c) out += " · " + number_text(*set_temp_c) + " °C";
    return out;
}

std::string Series::measurement() const
{
    std::string out = level_pair(level, spread) + " ADU from " + std::to_string(frames) + " frames";
    const std::string when = taken();
    if (!when.empty()) out += ", taken " + when;
    return out;
}

std::string series_label(const Series& s) { return s.label() + " — " + s.measurement(); }

// The element order must agree with the key built in series(). confirm_exclusion,
// withdraw_exclusion and check_entries all look series up by this exact key.
ExclusionKey series_key(const Series& s)
{
    return {s.frame_type, s.instrument, s.gain, s.offset, s.set_temp_c, s.binning, s.read_mode, s.exposure_seconds};
}

// Estimates scatter in the units of a standard deviation, trying the measure least moved by
// outliers first and falling back when it collapses to zero. For 10, 10, 10, 14 the median
// deviation is 0, the quartiles are 10 and 11, and the result is 1 / 1.349, about 0.74. Fewer than
// two values give 0.
double robust_spread(std::vector<double> values)
{
    if (values.size() < 2) return 0.0;
    const double median = median_of(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - median));
    // The factor scales a median absolute deviation to match the standard deviation of normally
    // distributed values. The result is 0 when more than half of the values are identical.
    const double mad = median_of(deviations) * 1.4826;
    if (mad > 0.0) return mad;
    // median_of sorted only its own copy, so the values still have to be ordered before
    // percentiles are read.
    std::sort(values.begin(), values.end());
    const double iqr = (percentile_sorted(values, 0.75) - percentile_sorted(values, 0.25)) / 1.349;
    if (iqr > 0.0) return iqr;
    // Reached when the quartiles coincide as well, as with seven values of 10 and one of 14: the
    // plain deviation is then about 1.32. Identical values end at 0.
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= double(values.size());
    double sum = 0.0;
    for (double v : values) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(values.size()));
}

std::vector<Series> series(db::Session& db)
{
    // Only the background number is read out of each quality document; a
    // document that is no object, and a background that is no number, add nothing.
    auto& st = db.prepare(
        "SELECT frame.frame_type, frame.instrument, frame.gain, frame.\"offset\", frame.set_temp_c, frame.binning_x,"
        " frame.read_mode, frame.exposure_seconds,"
        " CASE WHEN json_valid(frame.quality) THEN"
        "  CASE WHEN json_type(frame.quality) = 'object'"
        "   AND json_type(frame.quality, '$.background') IN ('integer', 'real')"
        "  THEN json_extract(frame.quality, '$.background') END END,"
        " frame.captured_at, session.session_date"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE " +
        std::string(db::schema::kCalibrationSeriesFrames) + " AND frame.quality IS NOT NULL");
    // An absent setting is a key value of its own, so frames without a gain form their own series
    // and do not join those with one.
    std::map<ExclusionKey, Accumulator> groups;
    while (st.step()) {
        if (st.is_null(8)) continue;
        const double background = st.get_double(8);
        // A NaN would break the ordering that the median's sort depends on, and an infinity would
        // spoil the level and spread.
        if (!std::isfinite(background)) continue;
        const std::string type = st.get_text(0);
        const auto exposure = st.get_opt_double(7);
        // Bias frames are grouped under one fixed exposure whatever their row says; other types
        // without an exposure count as 0 s.
        const double series_exposure = type == BIAS ? BIAS_EXPOSURE_S : exposure.value_or(0.0);
        // The last element turns a negative zero into plain zero. The two compare equal and share
        // a group, so otherwise the first frame read would decide which of them the key keeps.
        ExclusionKey key{type,
                         st.get_opt_text(1),
                         st.get_opt_double(2),
                         st.get_opt_double(3),
                         st.get_opt_double(4),
                         st.get_opt_int(5),
                         st.get_opt_text(6),
                         series_exposure == 0.0 ? 0.0 : series_exposure};
        Accumulator& acc = groups[key];
        acc.backgrounds.push_back(background);
        if (auto night = st.get_opt_text(10); night && !night->empty()) acc.nights.insert(*night);
        // Capture times keep the offset their header wrote; they are compared as instants.
        if (auto captured = st.get_opt_text(9); captured && !captured->empty()) {
            // A time that cannot be parsed only drops out of the range; the frame's background is
            // already counted.
            if (auto micros = parse_iso_micros(*captured)) {
                if (!acc.first || *micros < *acc.first) acc.first = micros;
                if (!acc.last || *micros > *acc.last) acc.last = micros;
            }
        }
    }
    st.reset();

    std::vector<Series> out;
    out.reserve(groups.size());
    for (auto& [key, acc] : groups) {
        Series s;
        std::tie(s.frame_type, s.instrument, s.gain, s.offset, s.set_temp_c, s.binning, s.read_mode,
                 s.exposure_seconds) = key;
        // Counts the frames that gave a usable background, which can be fewer than the frames
        // catalogued with these settings.
        s.frames = int64_t(acc.backgrounds.size());
        s.level = median_of(acc.backgrounds);
        s.spread = robust_spread(acc.backgrounds);
        s.nights.assign(acc.nights.begin(), acc.nights.end());
        if (acc.first) s.first_captured = format_iso_utc(SysMicros(std::chrono::microseconds(*acc.first)));
        if (acc.last) s.last_captured = format_iso_utc(SysMicros(std::chrono::microseconds(*acc.last)));
        out.push_back(std::move(s));
    }
    // Camera (absent first), exposure, then frame type, gain, offset, set
    // temperature, binning and read mode, absent values first.
    std::stable_sort(out.begin(), out.end(), [](const Series& a, const Series& b) {
        return std::tie(a.instrument, a.exposure_seconds, a.frame_type, a.gain, a.offset, a.set_temp_c, a.binning,
                        a.read_mode) < std::tie(b.instrument, b.exposure_seconds, b.frame_type, b.gain, b.offset,
                                                b.set_temp_c, b.binning, b.read_mode);
    });
    return out;
}

// Looks at each sensor's series as a chain of rising exposure. A level should not fall as exposure
// grows, so each series is tested against those after it, and its relative scatter against the
// chain's median. Results follow the order in which sensors first appear, then exposure.
std::vector<Suspect> suspects(const std::vector<Series>& all_series)
{
    using SensorKey = decltype(std::declval<Series>().sensor_key());
    // The map iterates by key; this list remembers the order of the input instead.
    std::vector<SensorKey> order;
    std::map<SensorKey, std::vector<const Series*>> chains;
    for (const Series& s : all_series) {
        auto& chain = chains[s.sensor_key()];
        if (chain.empty()) order.push_back(s.sensor_key());
        chain.push_back(&s);
    }
    std::vector<Suspect> out;
    for (const auto& key : order) {
        auto chain = chains[key];
        // A lone series has no sibling to contradict it.
        if (chain.size() < 2) continue;
        std::stable_sort(chain.begin(), chain.end(),
                         [](const Series* a, const Series* b) { return a->exposure_seconds < b->exposure_seconds; });
        std::vector<double> relative;
        for (const Series* s : chain)
            if (s->frames >= MIN_FRAMES_FOR_SPREAD) relative.push_back(s->relative_spread());
        // A median keeps one wild series from setting the standard: 0.010, 0.012 and 0.200 give
        // 0.012. If no series has enough frames it is 0, and the test below does not fire.
        const double typical = median_of(relative);

        for (size_t i = 0; i < chain.size(); ++i) {
            const Series& s = *chain[i];
            std::vector<std::string> reasons;
            for (size_t j = i + 1; j < chain.size(); ++j) {
                const Series& t = *chain[j];
                // The drop must exceed both the combined scatter and a minimum share of the level.
                // At 520 ± 3 against 500 ± 4 the scatter part is 7, so the drop of 20 passes that
                // part; the share keeps very quiet series from being flagged over a tiny step.
                const double margin = std::max(s.spread + t.spread, s.level * MIN_SUSPICIOUS_LEVEL_STEP);
                if (s.level - t.level > margin)
                    reasons.push_back("brighter than its own " + number_text(t.exposure_seconds) + " s series (" +
                                      level_pair(s.level, s.spread) + " against " + level_pair(t.level, t.spread) +
                                      " ADU), and dark current cannot be negative");
            }
            const double rel = s.relative_spread();
            // Both an absolute floor and a multiple of the typical value must be passed, so a
            // sensor whose series are all very steady does not have one flagged for a negligible
            // difference.
            if (s.frames >= MIN_FRAMES_FOR_SPREAD && typical > 0.0 && rel > MIN_SUSPICIOUS_SPREAD &&
                rel > typical * SPREAD_FACTOR)
                reasons.push_back("scatters " + format_fixed(rel * 100.0, 1) + "% of its own level, against " +
                                  format_fixed(typical * 100.0, 2) +
                                  "% across the rest of this sensor's calibration - a dark is the most repeatable "
                                  "frame a camera takes, so something reached the sensor");
            // One series yields at most one suspect, carrying every reason found for it.
            if (!reasons.empty()) out.push_back(Suspect{s, std::move(reasons)});
        }
    }
    return out;
}

std::vector<Suspect> suspects(db::Session& db) { return suspects(series(db)); }

// Records the decision once per key: a first confirmation inserts a row, a later one updates the
// stored row.
db::CalibrationExclusion confirm_exclusion(db::Session& db, const Series& s, const std::optional<std::string>& reason,
                                           const std::optional<std::string>& notes)
{
    const ExclusionKey key = series_key(s);
    const auto rows = exclusions(db);
    auto it = rows.find(key);
    db::CalibrationExclusion row;
    if (it == rows.end()) {
        row.frame_type = s.frame_type;
        row.instrument = s.instrument;
        row.gain = s.gain;
        row.offset = s.offset;
        row.set_temp_c = s.set_temp_c;
        row.binning = s.binning;
        row.read_mode = s.read_mode;
        // Uses the same fixed bias exposure as series(), so the stored row is found again under
        // the key of the measured series.
        row.exposure_seconds = s.frame_type == BIAS ? BIAS_EXPOSURE_S : s.exposure_seconds;
        row.reason = reason;
        row.notes = notes;
        db::insert(db, row);
    } else {
        row = it->second;
        // Both texts are replaced even when absent, so confirming again without notes clears the
        // earlier ones.
        row.reason = reason;
        row.notes = notes;
        db::update(db, row);
    }
    db.flush();
    return row;
}

// The key is looked up exactly. To remove an exclusion that covers a series under a different key,
// pass the key covering_keys() returned; false means nothing was stored under this one.
bool withdraw_exclusion(db::Session& db, const ExclusionKey& key)
{
    const auto rows = exclusions(db);
    auto it = rows.find(key);
    if (it == rows.end()) return false;
    db::remove(db, it->second);
    db.flush();
    return true;
}

bool withdraw_exclusion(db::Session& db, const Series& s) { return withdraw_exclusion(db, series_key(s)); }

// Tests the keys one at a time, each as a list of its own, because the matcher only answers yes or
// no for a whole list and the caller needs to know which keys apply.
ExclusionKeys covering_keys(const ExclusionKeys& keys, const Series& s)
{
    ExclusionKeys out;
    for (const auto& key : keys)
        if (matches_exclusion({key}, s.frame_type, s.instrument, s.gain, s.offset, s.set_temp_c, s.binning, s.read_mode,
                              s.exposure_seconds))
            out.push_back(key);
    return out;
}

// Builds the list in three passes: suspects, whether excluded or not; then other series that an
// exclusion covers; then exclusions that cover none of those series. The last pass relies on what
// the first two collected.
std::vector<CheckEntry> check_entries(const std::vector<Series>& all_series, const std::vector<Suspect>& found,
                                      const std::map<ExclusionKey, db::CalibrationExclusion>& rows)
{
    const ExclusionKeys keys = keys_of(rows);
    std::set<ExclusionKey> covering_any;
    std::vector<CheckEntry> out;
    std::set<ExclusionKey> listed;
    // Besides building the entry, this notes every covering key in covering_any, so it has to run
    // for all series before the final loop.
    auto entry_of = [&](const Series& s) {
        CheckEntry e;
        e.series = s;
        e.label = series_label(s);
        e.frames = s.frames;
        e.taken = s.taken();
        e.covering = covering_keys(keys, s);
        e.excluded = !e.covering.empty();
        for (const auto& k : e.covering) covering_any.insert(k);
        return e;
    };
    for (const Suspect& sus : found) {
        CheckEntry e = entry_of(sus.series);
        e.findings = sus.reasons;
        e.suspect = true;
        listed.insert(series_key(sus.series));
        out.push_back(std::move(e));
    }
    for (const Series& s : all_series) {
        // Already shown as a suspect, with findings taken from the current measurements.
        if (listed.count(series_key(s))) continue;
        CheckEntry e = entry_of(s);
        if (!e.excluded) continue;
        // What led to the decision is kept with the row, shown while the frames say otherwise.
        for (const auto& k : e.covering) {
            // Several rows may cover one series; the same reason text is listed only once.
            const auto& reason = rows.at(k).reason;
            if (reason && !reason->empty() &&
                std::find(e.findings.begin(), e.findings.end(), *reason) == e.findings.end())
                e.findings.push_back(*reason);
        }
        out.push_back(std::move(e));
    }
    // These rows have no series in the list, so the entry is labelled from its key alone. Listing
    // them keeps the decision visible and its key at hand for withdrawal.
    for (const auto& [key, row] : rows) {
        if (covering_any.count(key)) continue;
        CheckEntry e;
        e.label = key_label(key);
        e.excluded = true;
        e.covering = {key};
        if (row.reason && !row.reason->empty()) e.findings.push_back(*row.reason);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace keldary::calibration
