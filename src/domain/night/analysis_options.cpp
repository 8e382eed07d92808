/*
 * Reads a night's options from stored JSON, writes them back to session rows, and works out the
 * time segments in which a filter line counts. from_record repairs whatever it is given and builds
 * LineOption and NightAnalysisOptions objects, whose constructors throw on bad values.
 * configured_segments then takes one line's option, has clock_intervals turn its local clock texts
 * into instants, and combines these with the modelled segments. Clock arithmetic is done in
 * wall-clock milliseconds of the zone and converted to instants only at the end, so a change of
 * the zone's offset doesn't shift the chosen times.
 */
#include "domain/night/analysis_options.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/sqlite.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <set>

namespace keldary::analysis_options {

namespace {

// A refused value as the messages quote it: single quotes, or double quotes
// when the text holds a single quote and no double one.
std::string quote_text(const std::string& text)
{
    // The word it's is quoted as "it's"; a text holding both kinds of quote gets single quotes,
    // with the inner single ones escaped by a backslash.
    const char q = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    for (char c : text) {
        if (c == '\\' || c == q) out += '\\';
        out += c;
    }
    out += q;
    return out;
}

// A stored value "as text": strings as they are, whole numbers in decimals,
// anything else in its JSON form (which never parses as a clock or a mode).
std::string as_text(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    // These words matter beyond clocks: a stored name of true turns into the text True.
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_null()) return "None";
    return json_dumps(v);
}

// The truth value of a stored value: false, null, zero, "" and empty containers are false.
bool truthy(const Json& v)
{
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return false;
    if (v.is_number_integer()) return v.get<int64_t>() != 0;
    if (v.is_number_unsigned()) return v.get<uint64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    // Only the length counts, so the strings "false" and "0" are true.
    if (v.is_string()) return !v.get<std::string>().empty();
    return !v.empty();
}

// A stored coverage as a number: numbers, booleans and numeric text; absent
// for anything else, and for values that are not finite.
std::optional<double> as_number(const Json& v)
{
    std::optional<double> out;
    if (v.is_boolean())
        out = v.get<bool>() ? 1.0 : 0.0;
    else if (v.is_number())
        out = v.get<double>();
    else if (v.is_string())
        out = parse_double(v.get<std::string>());
    // A NaN would pass through the clamp in from_record and make the constructor throw, so it is
    // dropped here.
    if (out && !std::isfinite(*out)) out.reset();
    return out;
}

bool known_mode(const std::string& mode)
{
    return std::find(WINDOW_MODES.begin(), WINDOW_MODES.end(), mode) != WINDOW_MODES.end();
}

bool known_aggregate(const std::string& aggregate)
{
    return std::find(AGGREGATES.begin(), AGGREGATES.end(), aggregate) != AGGREGATES.end();
}

// The zone a clock is read in: the site's when the time-zone database knows
// it, else UTC.
std::string zone_name_or_utc(const std::optional<std::string>& timezone)
{
    if (timezone && is_known_time_zone(*timezone) && QTimeZone(QByteArray::fromStdString(*timezone)).isValid())
        return *timezone;
    return "UTC";
}

// Wall-clock milliseconds (the local date-time read as if it were UTC) of an instant.
double wall_ms(const QTimeZone& tz, double epoch_ms)
{
    // Qt takes whole milliseconds, so the instant is floored for the offset lookup only; the sum
    // keeps the fraction. The offset is in seconds: at one hour east, instant 0 becomes 3,600,000.
    const auto at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(epoch_ms)), QTimeZone::utc());
    return epoch_ms + 1000.0 * tz.offsetFromUtc(at);
}

// A wall-clock moment to an instant with the night model's rule for skipped
// and doubled wall times (the offset in force before the change).
double wall_to_instant(const std::string& zone, double wall)
{
    // Splits the value into day, hour and minute for the lookup and adds the remaining seconds and
    // fraction afterwards. A wall value of 90,061,500 is day 1, 01:01, with 1,500 ms left over.
    // The floor keeps the remainder from going negative before 1970.
    const double day = std::floor(wall / night::DAY_MS);
    double rest = wall - day * night::DAY_MS;
    const int hour = static_cast<int>(rest / 3'600'000.0);
    rest -= hour * 3'600'000.0;
    const int minute = static_cast<int>(rest / night::MINUTE_MS);
    rest -= minute * night::MINUTE_MS;
    const QDate date = QDate(1970, 1, 1).addDays(static_cast<qint64>(day));
    return night::wall_time_to_epoch_ms(date, hour, minute, zone) + rest;
}

// Local midnight on the wall-clock scale, where every day is equally long. Adding clock_ms to it
// therefore gives that clock reading on that day, even when the offset changes in between.
double day_start_wall_ms(double wall)
{
    const double day = std::floor(wall / night::DAY_MS);
    return day * night::DAY_MS;
}

// Milliseconds since midnight: 21:30 gives 77,400,000.
double clock_ms(const ClockTime& c)
{
    return ((c.hour * 60.0 + c.minute) * 60.0 + c.second) * 1000.0 + c.micro / 1000.0;
}

void sort_intervals(night::Intervals& v)
{
    std::sort(v.begin(), v.end(), [](const night::Interval& a, const night::Interval& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
}

}  // namespace

std::optional<ClockTime> parse_clock(const std::string& text)
{
    // ISO 8601 time of day: two-digit hour, then optionally minutes, seconds and
    // a fraction, all with colons or none; a leading T; a zone designator that
    // is accepted and ignored.
    static const QRegularExpression re(QStringLiteral("^T?(\\d{2})(?:(:?)(\\d{2})(?:\\2(\\d{2})(?:[.,](\\d+))?)?)?"
                                                      "(?:Z|[+-]\\d{2}(?::?\\d{2}(?::?\\d{2}(?:[.,]\\d+)?)?)?)?$"));
    // The pattern checks only the shape. Its back reference to the first separator lets 2130 and
    // 21:30:15 through but not 21:3015.
    const auto m = re.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    ClockTime c;
    c.hour = m.captured(1).toInt();
    // Groups that took no part in the match come back empty, so 21 alone means 21:00:00.
    c.minute = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    c.second = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    // The fraction is cut or padded to six digits, never rounded: .5 becomes 500000 microseconds
    // and .1234567 becomes 123456.
    if (!m.captured(5).isEmpty()) c.micro = m.captured(5).left(6).leftJustified(6, '0').toInt();
    // Midnight has to be written 00:00, since 24:00 is refused, and so is a leap second of 60.
    if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
    return c;
}

// Seconds, fraction and zone designator are dropped rather than rounded: T213045Z becomes 21:30.
std::string normal_clock(const std::string& text)
{
    const auto c = parse_clock(text);
    if (!c) throw ValueError("invalid local time " + quote_text(text));
    // Five characters and the terminator fit because parse_clock limits both numbers to two
    // digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", c->hour, c->minute);
    return buf;
}

LineOption::LineOption(bool enabled, std::string window_mode, std::vector<ClockPair> intervals)
    : enabled_(enabled), window_mode_(std::move(window_mode)), intervals_(std::move(intervals))
{
    // The checks read the members because the parameters have already been moved from.
    if (!known_mode(window_mode_)) throw ValueError("unknown window mode " + quote_text(window_mode_));
    for (const auto& [start, end] : intervals_) {
        if (!parse_clock(start)) throw ValueError("invalid local time " + quote_text(start));
        if (!parse_clock(end)) throw ValueError("invalid local time " + quote_text(end));
    }
}

Json LineOption::as_record() const
{
    Json r = Json::object();
    r["enabled"] = enabled_;
    r["window_mode"] = window_mode_;
    // Starting from an array makes a line without intervals store [] instead of null.
    Json pairs = Json::array();
    for (const auto& [start, end] : intervals_) pairs.push_back(Json::array({start, end}));
    r["intervals"] = std::move(pairs);
    return r;
}

NightAnalysisOptions::NightAnalysisOptions(std::string name, std::string aggregate, double min_coverage,
                                           LineOptions lines)
    : name_(std::move(name)), aggregate_(std::move(aggregate)), min_coverage_(min_coverage), lines_(std::move(lines))
{
    if (!known_aggregate(aggregate_)) throw ValueError("unknown aggregate " + quote_text(aggregate_));
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(min_coverage_ > 0.0 && min_coverage_ <= 1.0)) throw ValueError("min_coverage has to be in (0, 1]");
    if (!lines_.empty() &&
        std::none_of(lines_.begin(), lines_.end(), [](const auto& entry) { return entry.second.enabled(); }))
        throw ValueError("at least one filter line has to be active");
}

// The first entry with the key wins. The option is returned by value, so changing it leaves this
// object as it was.
LineOption NightAnalysisOptions::line(const std::string& key) const
{
    for (const auto& [k, option] : lines_)
        if (k == key) return option;
    return LineOption();
}

Json NightAnalysisOptions::as_record() const
{
    Json r = Json::object();
    // from_record doesn't look at this number when it reads a record back.
    r["version"] = 1;
    r["name"] = name_;
    r["aggregate"] = aggregate_;
    r["min_coverage"] = min_coverage_;
    Json lines = Json::object();
    for (const auto& [key, option] : lines_) lines[key] = option.as_record();
    r["lines"] = std::move(lines);
    return r;
}

NightAnalysisOptions from_record(const std::optional<Json>& stored, const std::vector<std::string>& line_keys,
                                 const std::string& default_aggregate, double default_coverage)
{
    static const Json empty = Json::object();
    // Anything but an object is read as an empty one, so each lookup below finds nothing and its
    // default applies.
    const Json& record = stored && stored->is_object() ? *stored : empty;

    // The caller's default is checked too, because the constructor would throw on an unknown
    // aggregate.
    std::string aggregate = known_aggregate(default_aggregate) ? default_aggregate : std::string(AGGREGATE_ANY);
    if (auto it = record.find("aggregate"); it != record.end() && it->is_string() && known_aggregate(*it))
        aggregate = it->get<std::string>();

    double coverage = std::isfinite(default_coverage) ? default_coverage : 1.0;
    if (auto it = record.find("min_coverage"); it != record.end())
        if (auto v = as_number(*it)) coverage = *v;
    // The lower bound stays above zero because the constructor refuses 0. A stored 0 becomes 0.01,
    // and 85 becomes 1.0.
    coverage = std::clamp(coverage, 0.01, 1.0);

    const Json* stored_lines = nullptr;
    if (auto it = record.find("lines"); it != record.end() && it->is_object()) stored_lines = &*it;

    std::vector<std::string> keys(line_keys);
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return compare_code_points(a, b) < 0; });
    // unique removes only equal neighbours, so it relies on the sort above: B, A, B becomes A, B.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    LineOptions lines;
    // The given keys drive the loop: stored lines outside them are ignored, and keys without a
    // stored object get the default option.
    for (const auto& key : keys) {
        const Json* entry = nullptr;
        if (stored_lines)
            if (auto it = stored_lines->find(key); it != stored_lines->end() && it->is_object()) entry = &*it;
        if (!entry) {
            lines.emplace_back(key, LineOption());
            continue;
        }
        // An unknown mode falls back to the model, but the line's intervals are still kept in the
        // option.
        std::string mode = WINDOW_MODEL;
        if (auto it = entry->find("window_mode"); it != entry->end() && it->is_string() && known_mode(*it))
            mode = it->get<std::string>();
        std::vector<ClockPair> intervals;
        if (auto it = entry->find("intervals"); it != entry->end() && it->is_array()) {
            for (const auto& pair : *it) {
                if (!pair.is_array() || pair.size() != 2) continue;
                // Going through text lets a stored number serve as a clock: 2130 reads as 21:30,
                // while 930 has too few digits and drops its pair. The other pairs are unaffected.
                const auto start = parse_clock(as_text(pair[0]));
                const auto end = parse_clock(as_text(pair[1]));
                if (!start || !end) continue;
                // normal_clock can't throw here, since both texts have just been parsed. It also
                // strips seconds, so the option holds HH:MM only.
                intervals.emplace_back(normal_clock(as_text(pair[0])), normal_clock(as_text(pair[1])));
            }
        }
        bool enabled = true;
        // An absent flag means enabled, but an explicit null, 0 or empty string switches the line
        // off.
        if (auto it = entry->find("enabled"); it != entry->end()) enabled = truthy(*it);
        lines.emplace_back(key, LineOption(enabled, mode, std::move(intervals)));
    }
    // A record can never produce a night with nothing to judge.
    if (!lines.empty() &&
        std::none_of(lines.begin(), lines.end(), [](const auto& entry) { return entry.second.enabled(); }))
        for (auto& entry : lines) entry.second = LineOption();

    // Null and empty names keep the default, while a number is taken as its text.
    std::string name = DEFAULT_NAME;
    if (auto it = record.find("name"); it != record.end() && !it->is_null()) {
        std::string text = as_text(*it);
        if (!text.empty()) name = std::move(text);
    }
    // The constructor's checks hold by now: the aggregate is known, the coverage lies between 0.01
    // and 1, and if there are lines at least one is enabled.
    return NightAnalysisOptions(std::move(name), std::move(aggregate), coverage, std::move(lines));
}

void save_record(db::Session& db, const std::vector<int64_t>& session_ids, const Json& record)
{
    // The set drops repeated ids, which the size comparison below depends on, and puts them in
    // ascending order.
    std::set<int64_t> wanted(session_ids.begin(), session_ids.end());
    if (wanted.empty()) return;
    const std::vector<int64_t> ids(wanted.begin(), wanted.end());
    std::set<int64_t> found;
    // SQLite limits the bound parameters of one statement, so the ids are looked up in batches.
    // With a limit of 2, five ids would take three rounds of 2, 2 and 1.
    for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
        const size_t to = std::min(ids.size(), from + db::kMaxBoundIds);
        std::string marks;
        for (size_t i = from; i < to; ++i) marks += i == from ? "?" : ",?";
        auto st = db.conn().prepare("SELECT id FROM session WHERE id IN (" + marks + ")");
        // SQL parameters count from 1 and start again in each batch, hence the offset from the
        // batch's first index.
        for (size_t i = from; i < to; ++i) st->bind(int(i - from + 1), ids[i]);
        while (st->step()) found.insert(st->get_int(0));
    }
    // found can hold only ids that were asked for, so equal sizes mean that all exist. This has to
    // come before the first UPDATE, or a bad id would leave some rows already changed.
    if (found.size() != ids.size()) {
        std::string missing;
        for (int64_t id : ids)
            if (!found.count(id)) missing += (missing.empty() ? "" : ", ") + std::to_string(id);
        throw ValueError("unknown observing sessions [" + missing + "]");
    }
    // Every block gets its own copy: the text is written anew per row.
    const std::string text = json_dumps(record);
    // One statement serves all rows; the reset after each run makes it ready to be bound again.
    auto& st = db.prepare("UPDATE session SET analysis_config = ? WHERE id = ?");
    for (int64_t id : ids) {
        st.bind_all(text, id);
        st.run();
        st.reset();
    }
    db.flush();
}

// Compares every segment with every other and does not join the results, so overlaps within one
// input can appear in the output. Segments 0–10 and 20–30 against 5–25 give 5–10 and 20–25.
night::Intervals intersections(const night::Intervals& first, const night::Intervals& second)
{
    night::Intervals out;
    for (const auto& a : first)
        for (const auto& b : second) {
            const double start = std::max(a.start, b.start);
            const double end = std::min(a.end, b.end);
            // The strict comparison drops segments that merely touch, such as 0–5 and 5–9.
            if (end > start) out.push_back({start, end});
        }
    sort_intervals(out);
    return out;
}

night::Intervals clock_intervals(const std::vector<ClockPair>& intervals, const night::NightResult& night,
                                 const std::optional<std::string>& timezone)
{
    night::Intervals out;
    if (intervals.empty()) return out;
    const std::string zone = zone_name_or_utc(timezone);
    const QTimeZone tz(QByteArray::fromStdString(zone));
    // Comparisons and the added day are wall-clock values of the zone.
    const double window_start = wall_ms(tz, night.window_start_ms);
    const double window_end = wall_ms(tz, night.window_end_ms);
    // Midnight of the local day on which the window opens; the start clocks below are tried around
    // it.
    const double first_day = day_start_wall_ms(window_start);
    for (const auto& [start_text, end_text] : intervals) {
        const auto start_clock = parse_clock(start_text);
        const auto end_clock = parse_clock(end_text);
        if (!start_clock || !end_clock) continue;
        // Finds the day on which the start clock falls inside the window; the earliest fit wins.
        // In a window from noon to noon, 02:00 on the opening day is too early, so the following
        // day is taken.
        std::optional<double> start;
        for (int shift : {-1, 0, 1}) {
            const double candidate = first_day + shift * night::DAY_MS + clock_ms(*start_clock);
            // The window's end is excluded, so a clock equal to both edges of a noon-to-noon
            // window starts at the opening noon.
            if (candidate >= window_start && candidate < window_end) {
                start = candidate;
                break;
            }
        }
        if (!start) continue;
        // The end is first placed on the start's own day and moved on by one day if it isn't
        // later. So 22:00 to 02:00 crosses midnight, and equal clocks span a full day.
        double end = day_start_wall_ms(*start) + clock_ms(*end_clock);
        if (!(end > *start)) end += night::DAY_MS;
        // Back to instants, cut to the window: in a noon-to-noon window, 10:00 to 14:00 starts on
        // the second day and ends at its noon.
        const double from = std::max(night.window_start_ms, wall_to_instant(zone, *start));
        const double to = std::min(night.window_end_ms, wall_to_instant(zone, end));
        if (to > from) out.push_back({from, to});
    }
    sort_intervals(out);
    return out;
}

night::Intervals configured_segments(const night::Intervals& base, const LineOption& option,
                                     const night::NightResult& night, const std::optional<std::string>& timezone,
                                     const std::optional<night::Intervals>& hard_limit)
{
    // Overlapping clock intervals of one line are joined first, so an exposure
    // inside two of them is not counted twice.
    const night::Intervals custom = night::merge_segments(clock_intervals(option.intervals(), night, timezone), 0.0);
    night::Intervals selection;
    // With no usable clock interval the modelled segments stand in every mode, so a restrict or
    // manual line whose clocks all drop out is not left without a window. Otherwise restrict keeps
    // the overlap with the model, and the remaining mode ignores the model altogether.
    if (option.window_mode() == WINDOW_MODEL || custom.empty())
        selection = base;
    else if (option.window_mode() == WINDOW_RESTRICT)
        selection = intersections(base, custom);
    else
        selection = custom;
    // Applied last and in every mode, so that manual clocks can't reach past the limit either.
    if (hard_limit) selection = intersections(selection, *hard_limit);
    return selection;
}

}  // namespace keldary::analysis_options
