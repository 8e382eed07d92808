// Verdicts made by a person, handing them back, and the per-line summary read
// from the stored verdicts alone.
#include "domain/night/assessment.h"
#include "domain/night/line_tally.h"

#include "base/errors.h"
#include "base/plain_json.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "db/verdict_context.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace keldary::assessment {

namespace {

// Sorted ids without repeats, so {7, 3, 7} becomes {3, 7}. The batched queries below depend on
// this: an id repeated in two batches would have its frame read twice.
std::vector<int64_t> distinct_ids(const std::vector<int64_t>& ids)
{
    std::vector<int64_t> out(ids);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The placeholders of an IN list: 3 gives "?,?,?" and 0 gives an empty text.
std::string hand_marks(size_t n)
{
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ",?" : "?";
    return marks;
}

// The replaced reason is carried along as text, so deciding the same frame by hand twice nests
// them: "decided by hand: included; replaced: decided by hand: excluded; replaced: ...". An empty
// note adds nothing.
std::string hand_reason(const std::string& status, const std::optional<std::string>& note,
                        const std::optional<std::string>& replaced)
{
    std::string reason = "decided by hand: " + status;
    if (note && !note->empty()) reason += "; " + *note;
    if (replaced) reason += "; replaced: " + *replaced;
    return reason;
}

}  // namespace

// The parser callback turns down every top-level key but "lines", so the other members are checked
// for syntax yet never kept. Depth 0 is the document itself and depth 1 its members; keys deeper
// inside the lines are let through untouched.
std::optional<Json> stored_verdict_lines(std::string_view detail_text)
{
    bool object = false;
    const Json::parser_callback_t keep_lines = [&object](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 0 && event == Json::parse_event_t::object_start) object = true;
        if (depth == 1 && event == Json::parse_event_t::key) return parsed == "lines";
        return true;
    };
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next line maps to absent.
    Json doc = Json::parse(detail_text.begin(), detail_text.end(), keep_lines, false);
    if (!object || doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find("lines");
    // An object without a usable list is still a verdict, so it answers with an empty array and
    // not with absent.
    if (it == doc.end() || !it->is_array()) return Json::array();
    return std::move(*it);
}

// Works in two passes: all current verdicts are read first, then each found frame is rewritten
// with its old verdict folded into the new detail. Ids without a frame are passed over, and a
// repeated id counts once in the result.
int set_by_hand(db::Session& db, const std::vector<int64_t>& frame_ids, const std::string& status,
                const std::optional<std::string>& note)
{
    // Checked ahead of the empty list, so a wrong status is refused even when there is nothing to
    // decide.
    if (status != STATUS_INCLUDED && status != STATUS_EXCLUDED)
        throw ValueError(std::string("a verdict is ") + STATUS_INCLUDED + " or " + STATUS_EXCLUDED + ", not '" +
                         status + "'");
    const auto ids = distinct_ids(frame_ids);
    if (ids.empty()) return 0;
    // Taken once per call, so all frames decided together carry the same time.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string decided_at = format_iso_utc(SysMicros(now), false);

    struct Current {
        int64_t id;
        std::string status;
        std::string source;
        std::optional<std::string> reason;
        std::optional<std::string> detail;
    };
    // Status, source, reason and detail have to be in memory before the update runs, because it
    // overwrites all four.
    std::vector<Current> found;
    // Each statement binds at most kMaxBoundIds ids, and the last batch may be shorter, so the
    // statement text is built anew for each batch.
    for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
        const size_t to = std::min(ids.size(), from + db::kMaxBoundIds);
        auto st = db.conn().prepare("SELECT id, analysis_status, analysis_status_source, analysis_status_reason, " +
                                    db::verdict_context::detail_sql("frame") + " FROM frame WHERE id IN (" +
                                    hand_marks(to - from) + ")");
        // Bound parameters count from 1, while the result columns read below count from 0.
        for (size_t i = from; i < to; ++i) st->bind(int(i - from + 1), ids[i]);
        while (st->step())
            found.push_back(
                {st->get_int(0), st->get_text(1), st->get_text(2), st->get_opt_text(3), st->get_opt_text(4)});
    }
    auto& write =
        db.prepare("UPDATE frame SET analysis_status = ?, analysis_status_source = 'manual', "
                   "analysis_status_reason = ?, analysis_detail = ?, analysis_context_id = NULL WHERE id = ?");
    for (const auto& f : found) {
        // The old detail is extended, not replaced: its "lines" stay, and the line summary can go
        // on counting the frame. Text that is missing, malformed or not an object starts from an
        // empty object, and such a frame then has no lines to count.
        Json detail = Json::object();
        if (f.detail)
            if (auto parsed = json_try_loads(*f.detail); parsed && parsed->is_object()) detail = std::move(*parsed);
        // Only the verdict directly before this one is kept here. On a second hand decision the
        // new "was" names source "manual", and the older "manual" member, with its own "was", is
        // replaced.
        Json was = Json::object();
        was["status"] = f.status;
        was["source"] = f.source;
        was["reason"] = f.reason ? Json(*f.reason) : Json(nullptr);
        Json manual = Json::object();
        manual["status"] = status;
        manual["note"] = note.value_or("");
        manual["decided_at"] = decided_at;
        manual["was"] = std::move(was);
        detail["manual"] = std::move(manual);
        write.bind_all(status, hand_reason(status, note, f.reason), json_dumps(detail), f.id);
        write.run();
        // The one prepared statement serves every frame, so it has to be reset before the next
        // values are bound.
        write.reset();
    }
    db.flush();
    return static_cast<int>(found.size());
}

// Takes back only frames whose source is "manual"; others among the ids are neither changed nor
// reported. The detail is cleared, along with the verdict it had replaced, so nothing is restored:
// the frame stays undecided until the caller reassesses the returned blocks.
std::vector<int64_t> clear_by_hand(db::Session& db, const std::vector<int64_t>& frame_ids)
{
    std::vector<int64_t> blocks;
    if (frame_ids.empty()) return blocks;
    // The caller's order decides which block is met first.
    std::vector<int64_t> order;
    // Drops repeats but keeps the first position, so {9, 4, 9} becomes {9, 4}. distinct_ids would
    // sort, and the order of the returned blocks would change.
    for (int64_t id : frame_ids)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    const auto ids = distinct_ids(frame_ids);
    // Frame id to its block. A frame without a block is still handed back, but adds nothing to the
    // result.
    std::unordered_map<int64_t, std::optional<int64_t>> manual;
    for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
        const size_t to = std::min(ids.size(), from + db::kMaxBoundIds);
        auto st =
            db.conn().prepare("SELECT id, session_id FROM frame WHERE analysis_status_source = 'manual' AND id IN (" +
                              hand_marks(to - from) + ")");
        for (size_t i = from; i < to; ++i) st->bind(int(i - from + 1), ids[i]);
        while (st->step()) manual[st->get_int(0)] = st->get_opt_int(1);
    }
    // These values are what UNJUDGED and KEPT look for: the frame counts as included with no
    // verdict behind it, and "auto" is among the sources a run may write over.
    auto& write = db.prepare("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', "
                             "analysis_status_reason = NULL, analysis_detail = NULL, analysis_context_id = NULL "
                             "WHERE id = ?");
    // Walks the caller's order and not the map, whose order is unspecified.
    for (int64_t id : order) {
        auto it = manual.find(id);
        if (it == manual.end()) continue;
        write.bind_all(id);
        write.run();
        write.reset();
        if (it->second && std::find(blocks.begin(), blocks.end(), *it->second) == blocks.end())
            blocks.push_back(*it->second);
    }
    db.flush();
    return blocks;
}

// Five columns in the order LineTally::add expects from its first column: line, type of the width,
// width, type of usable, type of decisive. The flags are read by type because json_extract turns
// true into 1, which a stored number 1 would match; a missing member gives NULL.
std::string line_entry_columns(const std::string& entry)
{
    return "json_extract(" + entry + ".value, '$.line'), json_type(" + entry +
        ".value, '$.bandwidth_nm'), json_extract(" + entry + ".value, '$.bandwidth_nm'), json_type(" + entry +
        ".value, '$.usable'), json_type(" + entry + ".value, '$.decisive')";
}

// The guard sits inside the argument of json_each, since malformed text raises an error there and
// a WHERE condition is not certain to be tested first. Within the CASE, json_valid comes before
// json_type for the same reason. The '{}' fallback has no '$.lines' and so yields no rows.
std::string line_entry_source(const std::string& frame)
{
    const std::string detail = "(" + db::verdict_context::detail_sql(frame) + ")";
    return "CASE WHEN " + frame + ".analysis_status_source IN ('orbel_window', 'manual') AND " + detail +
        " IS NOT NULL AND json_valid(" + detail + ") AND json_type(" + detail + ", '$.lines') = 'array' THEN " +
        detail + " ELSE '{}' END";
}

namespace {

// One pass over a verdict's text for the common case: plain JSON without
// escapes, numbers of the short forms SQLite and the standard library turn
// into the same double. Anything else makes the pass give up, so it never
// answers differently from SQLite's own reading. SQLite nests up to 200 deep
// and takes strings beyond ASCII as they are; of repeated members its paths
// find the first.
class PlainEntryReader {
public:
    explicit PlainEntryReader(std::string_view text) : in_(text) {}

    // False means the pass gave up; out may then already hold some entries and has to be thrown
    // away. The reader moves through the text once, so an instance serves a single call.
    bool read(std::vector<LineEntry>& out)
    {
        bool ok;
        if (in_.peek() == '{') {
            ok = in_.object([&](std::string_view key) {
                // The first "lines" decides even when it is not an array: a later one is skipped,
                // as SQLite's path would do.
                if (key != "lines" || seen_lines_) return in_.skip();
                seen_lines_ = true;
                if (in_.peek() != '[') return in_.skip();
                return in_.array([&] {
                    if (in_.peek() != '{') return in_.skip();
                    Entry e;
                    if (!in_.object([&](std::string_view member) { return entry_member(e, member); })) return false;
                    // An entry counts only when its "line" is text, the same condition as in the
                    // WHERE clause of the SQL reading. One without it is dropped and the pass goes
                    // on.
                    if (e.line_is_text) {
                        LineEntry& line = out.emplace_back();
                        line.line = std::string(e.line);
                        line.bandwidth_nm = e.bandwidth;
                        line.usable = e.usable;
                        line.decisive = e.decisive;
                    }
                    return true;
                });
            });
        } else {
            ok = in_.skip();
        }
        return ok && in_.finish();
    }

private:
    using Reader = PlainJsonReader<PlainJsonRules{.max_depth = 200, .non_ascii = true}>;
    using Kind = Reader::Kind;

    // The seen flags make the first of repeated members win: {"usable": true, "usable": false}
    // stays usable.
    struct Entry {
        bool seen_line = false, seen_width = false, seen_usable = false, seen_decisive = false;
        bool line_is_text = false;
        std::string_view line;
        std::optional<double> bandwidth;
        bool usable = false;
        LineEntry::Decisive decisive = LineEntry::Decisive::Absent;
    };

    // The value is read before the key is looked at, so members of no interest are consumed too
    // and the reader stands at the next one.
    bool entry_member(Entry& e, std::string_view key)
    {
        Kind kind;
        std::string_view text;
        if (!in_.read(kind, text)) return false;
        if (key == "line" && !e.seen_line) {
            e.seen_line = true;
            e.line_is_text = kind == Kind::String;
            e.line = text;
        } else if (key == "bandwidth_nm" && !e.seen_width) {
            e.seen_width = true;
            // A width that is null or text leaves the bandwidth empty, as in the SQL reading. A
            // number outside the short forms ends the whole pass.
            if (kind == Kind::Number) {
                e.bandwidth = short_number(text);
                if (!e.bandwidth) return false;
            }
        } else if (key == "usable" && !e.seen_usable) {
            e.seen_usable = true;
            e.usable = kind == Kind::True;
        } else if (key == "decisive" && !e.seen_decisive) {
            e.seen_decisive = true;
            // Other covers every value but false, null included; Absent is left only when the
            // member is missing.
            e.decisive = kind == Kind::False ? LineEntry::Decisive::False : LineEntry::Decisive::Other;
        }
        return true;
    }

    // Digits with at most four decimals and fifteen digits in all: for these
    // a correctly rounded reading and SQLite's reading agree. Others (and a
    // negative zero) are left to SQLite.
    static std::optional<double> short_number(std::string_view text)
    {
        size_t digits = 0, decimals = 0;
        bool point = false;
        for (size_t i = text.front() == '-' ? 1 : 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '.') {
                point = true;
                continue;
            }
            // An exponent ends up here, so 1e3 is left to SQLite.
            if (c < '0' || c > '9') return std::nullopt;
            ++digits;
            if (point) ++decimals;
        }
        // 656.28 has five digits and two decimals and passes; 0.12345 has five decimals and does
        // not.
        if (digits > 15 || decimals > 4) return std::nullopt;
        double v = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        if (v == 0.0 && text.front() == '-') return std::nullopt;
        return v;
    }

    Reader in_;
    bool seen_lines_ = false;
};

}  // namespace

// Absent means the text needs SQLite's reading; an empty list is a full answer, namely that there
// are no line entries.
std::optional<std::vector<LineEntry>> plain_line_entries(std::string_view detail)
{
    std::vector<LineEntry> out;
    if (!PlainEntryReader(detail).read(out)) return std::nullopt;
    return out;
}

// Tries the plain pass first and asks SQLite only when that gives up. Both ways have to agree on
// every text, so a change to what counts as an entry belongs in PlainEntryReader, in this query
// and in line_entry_columns alike.
std::vector<LineEntry> line_entries(db::Session& db, std::string_view detail)
{
    if (auto plain = plain_line_entries(detail)) return std::move(*plain);
    // ?1 is one parameter used several times, so the text is bound once.
    auto& st = db.prepare("SELECT " + line_entry_columns("entry") + " FROM json_each(CASE WHEN json_valid(?1) AND" +
                          " json_type(?1, '$.lines') = 'array' THEN ?1 ELSE '{}' END, '$.lines') AS entry" +
                          " WHERE entry.type = 'object' AND json_type(entry.value, '$.line') = 'text'");
    st.bind(1, detail);
    std::vector<LineEntry> out;
    while (st.step()) {
        LineEntry& e = out.emplace_back();
        e.line = st.get_text(0);
        const auto width_type = st.get_text_view(1);
        if (width_type == "integer" || width_type == "real") e.bandwidth_nm = st.get_double(2);
        e.usable = st.get_text_view(3) == "true";
        if (!st.is_null(4))
            e.decisive = st.get_text_view(4) == "false" ? LineEntry::Decisive::False : LineEntry::Decisive::Other;
    }
    st.reset();
    return out;
}

// Unpacks one row, with the five columns of line_entry_columns starting at first, into a LineEntry
// and passes it on to the other overload, which does the counting.
void LineTally::add(const db::Statement& st, int filter_col, int exposure_col, int status_col, int source_col,
                    int first)
{
    LineEntry e;
    e.line = st.get_text(first);
    // The type is asked before the text: reading a value as text may convert it.
    const auto width_type = st.get_text_view(first + 1);
    if (width_type == "integer" || width_type == "real") e.bandwidth_nm = st.get_double(first + 2);
    e.usable = st.get_text_view(first + 3) == "true";
    if (!st.is_null(first + 4))
        e.decisive = st.get_text_view(first + 4) == "false" ? LineEntry::Decisive::False : LineEntry::Decisive::Other;
    std::optional<std::string_view> filter;
    if (!st.is_null(filter_col)) filter = st.get_text_view(filter_col);
    add(filter, st.get_opt_double(exposure_col), st.get_text_view(status_col), st.get_text_view(source_col), e);
}

// Adds one line of one frame to its filter and line. A hand verdict overrides what the entry says:
// every line of a frame kept by hand is usable, and none of a frame excluded by hand. An included
// 300 s frame and an excluded one, both by hand, give 300 of 600 s.
void LineTally::add(std::optional<std::string_view> filter, std::optional<double> exposure, std::string_view status,
                    std::string_view source, const LineEntry& entry)
{
    const bool named = filter && !filter->empty();
    // A missing or negative exposure adds no seconds, but the frame is still counted.
    const double seconds = exposure && *exposure > 0.0 ? *exposure : 0.0;
    const bool manual = source == SOURCE_MANUAL;
    const bool hand_kept = manual && status == STATUS_INCLUDED;
    std::string key = named ? std::string(*filter) : std::string("-");
    const size_t filter_size = key.size();
    // The separator keeps filter "ab" with line "c" apart from filter "a" with line "bc".
    // filter_size remembers where to cut the filter name out again.
    key += '\x1f';
    key += entry.line;
    // The stored value is the position the new summary is about to take in entries_; for a known
    // key the existing position stays.
    auto [it, added] = index_.emplace(std::move(key), entries_.size());
    if (added) {
        LineSummary e;
        e.filter_name = it->first.substr(0, filter_size);
        e.line = entry.line;
        // The width comes from the first entry met for this filter and line; later entries do not
        // change it.
        e.bandwidth_nm = entry.bandwidth_nm;
        entries_.push_back(std::move(e));
    }
    LineSummary& e = entries_[it->second];
    ++e.frames;
    e.seconds_total += seconds;
    const bool usable = manual ? hand_kept : entry.usable;
    if (usable) {
        ++e.usable_frames;
        e.seconds_usable += seconds;
    }
    // A hand verdict does not rest on the measurement, so it counts neither as measured nor as
    // undecided. Absent means the entry carries no decisive member.
    if (!manual && entry.decisive != LineEntry::Decisive::Absent) {
        ++e.measured_frames;
        if (entry.decisive == LineEntry::Decisive::False) ++e.undecided_frames;
    }
}

// Hands the summaries over and leaves the tally empty for another use. Filters come in code point
// order, each with its longest total exposure first; the stable sort keeps equal totals in the
// order they were first met.
std::vector<LineSummary> LineTally::finish()
{
    std::vector<LineSummary> entries = std::move(entries_);
    entries_.clear();
    index_.clear();
    std::stable_sort(entries.begin(), entries.end(), [](const LineSummary& a, const LineSummary& b) {
        const int c = compare_code_points(a.filter_name, b.filter_name);
        if (c != 0) return c < 0;
        return a.seconds_total > b.seconds_total;
    });
    return entries;
}

std::vector<LineSummary> line_summary(db::Session& db, std::optional<int64_t> project_id)
{
    // SQLite's JSON functions take the line entries out of each stored
    // verdict (a document that is an object with a "lines" array, as
    // stored_verdict_lines reads it), so no verdict is parsed into a document
    // here. Rows come in frame order and each verdict's entries in their
    // order: the order in which lines are first met is kept.
    std::string sql =
        "SELECT frame.filter, frame.exposure_seconds, frame.analysis_status, frame.analysis_status_source, " +
        line_entry_columns("entry") + " FROM frame, json_each(" + line_entry_source("frame") +
        ", '$.lines') AS entry"
        " WHERE frame.analysis_status_source IN ('orbel_window', 'manual') AND frame.analysis_detail IS NOT NULL"
        " AND entry.type = 'object' AND json_type(entry.value, '$.line') = 'text'";
    // The only parameter of the statement, hence bound at 1; without a project the query has none.
    if (project_id) sql += " AND frame.project_id = ?";
    auto& st = db.prepare(sql);
    if (project_id) st.bind(1, *project_id);
    // The tally's columns follow the SELECT list: filter 0, exposure 1, status 2, source 3, and
    // the line entry from 4 on.
    LineTally tally;
    while (st.step()) tally.add(st, 0, 1, 2, 3, 4);
    st.reset();
    return tally.finish();
}

}  // namespace keldary::assessment
