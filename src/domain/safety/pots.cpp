/*
 * Sorts a light into a pot by how many of its verdict's lines are usable, working from a parsed
 * detail, from the detail's text or from a narrow stored form. Text is first tried with a strict
 * plain reader, and what that declines goes to nlohmann's parser; for a detail both drive the same
 * event handler, so the entries come out alike. The reader object owns the entries and returns a
 * pointer to them, which its next read overwrites. A null pointer means there is nothing to judge
 * by, while an empty list is a verdict that names no entries; both end as not assessed.
 */
#include "domain/safety/pots.h"

#include "base/plain_json.h"
#include "db/verdict_context.h"
#include "db/verdict_lines.h"
#include "domain/night/assessment.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace keldary::safety {

// An unknown key gives an empty view rather than an error.
std::string_view pot_label(std::string_view pot)
{
    if (pot == POT_KEEP) return "every line usable";
    if (pot == POT_PARTIAL) return "some lines usable";
    if (pot == POT_REJECT) return "no line usable";
    if (pot == POT_UNASSESSED) return "not assessed";
    return {};
}

// Judges a detail that is already parsed. Another source, an absent detail or one without a
// "lines" array stays unassessed. Elements that are not objects are skipped: [{"usable": true},
// {"usable": false}, 5] counts one usable and one unusable entry, so the pot is partial.
PotVerdict pot_of(const std::optional<std::string>& source, const std::optional<Json>& detail)
{
    PotVerdict out{POT_UNASSESSED, {}, {}};
    if (!source || *source != assessment::SOURCE || !detail || !detail->is_object()) return out;
    const auto lines = detail->find("lines");
    if (lines == detail->end() || !lines->is_array()) return out;
    int usable_entries = 0;
    int unusable_entries = 0;
    for (const Json& entry : *lines) {
        if (!entry.is_object()) continue;
        const auto usable = entry.find("usable");
        // A missing flag, or one that is not a boolean (1 or "true"), counts as unusable.
        const bool is_usable = usable != entry.end() && usable->is_boolean() && usable->get<bool>();
        (is_usable ? usable_entries : unusable_entries) += 1;
        // An entry without a line name still decides the pot but names no line.
        const auto name = entry.find("line");
        if (name != entry.end() && name->is_string())
            (is_usable ? out.usable_lines : out.unusable_lines).push_back(name->get<std::string>());
    }
    // Without this check an empty array would pass the next test, having no unusable entry, and be
    // kept.
    if (usable_entries + unusable_entries == 0) return out;
    out.pot = unusable_entries == 0 ? POT_KEEP : usable_entries == 0 ? POT_REJECT : POT_PARTIAL;
    return out;
}

namespace {

// Follows the parser's events and keeps only the entries of the top object's
// "lines" array. Depth counts the open containers around the next event.
class VerdictReader {
public:
    // Clearing here lets a second reader start over on a vector that an abandoned attempt has
    // partly filled.
    explicit VerdictReader(std::vector<VerdictLine>& entries) : entries_(entries) { entries_.clear(); }

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Null shares its kind with false, so a "usable" member needs a literal true to count.
    bool null() { return value(Kind::Other); }
    bool boolean(bool v) { return value(v ? Kind::True : Kind::Other); }
    bool number_integer(number_integer_t v) { return number(double(v)); }
    bool number_unsigned(number_unsigned_t v) { return number(double(v)); }
    bool number_float(number_float_t v, const string_t&) { return number(v); }
    bool string(string_t& v) { return string_view(v); }
    bool string_view(std::string_view v)
    {
        text_ = v;
        return value(Kind::String);
    }
    bool binary(binary_t&) { return value(Kind::Other); }
    bool start_object(std::size_t)
    {
        // The container is reported before the depth rises, so it is judged at its parent's level:
        // the "lines" array arrives at depth 1, an entry object at depth 2, and the entry's
        // members at depth 3.
        value(Kind::Object);
        ++depth_;
        return true;
    }
    bool start_array(std::size_t)
    {
        value(Kind::Array);
        ++depth_;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) { return key_view(k); }
    bool key_view(std::string_view k)
    {
        // Keys matter at two levels: those of the top object and those directly inside an entry. A
        // "usable" key nested deeper, at depth 4 or more, is ignored.
        if (depth_ == 1) {
            top_key_is_lines_ = k == "lines";
            collecting_ = false;
        } else if (depth_ == 3 && in_entry_) {
            entry_key_ = k == "usable" ? EntryKey::Usable
                : k == "line"          ? EntryKey::Line
                : k == "bandwidth_nm"  ? EntryKey::Bandwidth
                                       : EntryKey::Other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Entries collected before the error stay in the vector; this flag is what makes
        // has_lines() deny them.
        failed_ = true;
        return false;
    }

    // Whether the text parsed and gave lines to judge by (then in the entries).
    bool has_lines() const { return !failed_ && top_object_ && lines_array_; }

private:
    enum class Kind { Object, Array, String, Number, True, Other };
    enum class EntryKey { Usable, Line, Bandwidth, Other };

    bool number(double v)
    {
        // Must be stored before value() runs, which reads it for a bandwidth.
        number_ = v;
        return value(Kind::Number);
    }

    // Takes each value by the depth it stands at and the key last seen there. It returns true even
    // for unwanted values, since false would stop nlohmann's parser.
    bool value(Kind kind)
    {
        if (depth_ == 0) {
            top_object_ = kind == Kind::Object;
        } else if (depth_ == 1 && top_key_is_lines_) {
            // A repeated "lines" member replaces the earlier one.
            entries_.clear();
            // The last member decides, even when it is no array: a good "lines" array followed by
            // "lines": null leaves nothing to judge by.
            lines_array_ = kind == Kind::Array;
            collecting_ = lines_array_;
        } else if (depth_ == 2 && collecting_) {
            // An element that is not an object adds no entry, and its contents are passed over, as
            // in pot_of().
            in_entry_ = kind == Kind::Object;
            if (in_entry_) entries_.emplace_back();
        } else if (depth_ == 3 && in_entry_) {
            VerdictLine& e = entries_.back();
            // A member repeated within an entry overwrites the earlier value, so a wrong type has
            // to reset the field instead of leaving it alone.
            switch (entry_key_) {
            case EntryKey::Usable: e.usable = kind == Kind::True; break;
            case EntryKey::Line:
                if (kind != Kind::String)
                    e.line.reset();
                else if (e.line)
                    e.line->assign(text_);
                else
                    e.line.emplace(text_);
                break;
            case EntryKey::Bandwidth:
                e.bandwidth_nm = kind == Kind::Number ? std::optional<double>(number_) : std::nullopt;
                break;
            case EntryKey::Other: break;
            }
        }
        return true;
    }

    bool close()
    {
        // The depth is lowered first, so 2 means an element of a top-level member has just ended
        // and 1 means the member itself has.
        --depth_;
        if (depth_ == 2) in_entry_ = false;
        if (depth_ == 1) collecting_ = false;
        return true;
    }

    int depth_ = 0;
    bool failed_ = false;
    bool top_object_ = false;
    bool top_key_is_lines_ = false;
    bool lines_array_ = false;
    // Holds only while inside the array, whereas lines_array_ outlasts its end to answer
    // has_lines().
    bool collecting_ = false;
    bool in_entry_ = false;
    EntryKey entry_key_ = EntryKey::Other;
    std::string_view text_;  // of the last string, valid during its event
    double number_ = 0.0;
    std::vector<VerdictLine>& entries_;
};

// Reads the plain JSON the assessment writes (ASCII strings without escapes,
// short integers, floats in range, little nesting) and gives the reader the
// events nlohmann's parser would. On anything else, valid or not, it stops
// and says so, and the text goes to nlohmann's parser instead: what parses
// and what fails stays that parser's decision.
class PlainJson {
public:
    PlainJson(std::string_view text, VerdictReader& events) : in_(text), events_(events) {}

    // False where the text needs the full parser.
    bool read() { return value() && in_.finish(); }

private:
    // Deeper documents, and strings beyond ASCII, are left to the full parser.
    using Reader = PlainJsonReader<PlainJsonRules{.max_depth = 32, .non_ascii = false}>;
    using Kind = Reader::Kind;

    // Recurses through the containers and sends events as it goes. A false can therefore come
    // after some events were already sent, and the caller must drop what they built.
    bool value()
    {
        switch (in_.peek()) {
        case '{':
            // The size is given as unknown, nlohmann's convention for text formats; the reader
            // ignores it.
            events_.start_object(std::size_t(-1));
            return in_.object([this](std::string_view key) {
                events_.key_view(key);
                return value();
            }) &&
                events_.end_object();
        case '[':
            events_.start_array(std::size_t(-1));
            return in_.array([this] { return value(); }) && events_.end_array();
        default: break;
        }
        Kind kind;
        std::string_view text;
        if (!in_.read(kind, text)) return false;
        switch (kind) {
        case Kind::String: return events_.string_view(text);
        case Kind::Number: return number(text);
        case Kind::True: return events_.boolean(true);
        case Kind::False: return events_.boolean(false);
        default: return events_.null();
        }
    }

    bool number(std::string_view text)
    {
        // Needs a non-empty text. "-12" is all digits after its sign and goes out as an integer,
        // while "1.5" stops the digit loop at the point and is read as a double below.
        const bool negative = text.front() == '-';
        const char* const digits = text.data() + (negative ? 1 : 0);
        const char* const end = text.data() + text.size();
        uint64_t n = 0;
        const char* d = digits;
        // The sum may wrap on a long run of digits, but it is used for at most 18 of them, and the
        // largest such number, 999999999999999999, fits an int64_t.
        for (; d != end && *d >= '0' && *d <= '9'; ++d) n = n * 10 + uint64_t(*d - '0');
        if (d == end) {
            // Longer integers may not fit; the full parser decides their form.
            if (end - digits > 18) return false;
            if (negative) return events_.number_integer(-int64_t(n));
            return events_.number_unsigned(n);
        }
        double v = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // Out of range (overflow or underflow) is the full parser's to judge.
        if (ec != std::errc() || ptr != text.data() + text.size()) return false;
        // The reader takes the value only, not the number's text.
        return events_.number_float(v, Json::string_t());
    }

    Reader in_;
    VerdictReader& events_;
};

}  // namespace

// Returns null when the text does not parse, is no object or has no "lines" array. A plain read
// that succeeds without lines is final and is not parsed again.
const std::vector<VerdictLine>* VerdictLineReader::read(std::string_view detail_text)
{
    {
        VerdictReader events(entries_);
        if (PlainJson(detail_text, events).read()) return events.has_lines() ? &entries_ : nullptr;
    }
    // A fresh reader, because the plain attempt may have left entries, depth and flags halfway
    // through.
    VerdictReader events(entries_);
    // The result can be ignored: a failure reaches the reader through parse_error().
    Json::sax_parse(detail_text.data(), detail_text.data() + detail_text.size(), &events);
    return events.has_lines() ? &entries_ : nullptr;
}

namespace {

// The narrow form written by SQLite's JSON functions or by
// narrow_verdict_lines: an array of [usable, line, bandwidth] triples.
bool read_narrow_plain(std::string_view text, std::vector<VerdictLine>& entries)
{
    using Reader = PlainJsonReader<PlainJsonRules{.max_depth = 2, .non_ascii = false}>;
    using Kind = Reader::Kind;
    Reader in(text);
    entries.clear();
    const bool read = in.array([&] {
        // Added before its fields are checked, so a failed read leaves a partial entry behind,
        // which read_narrow() clears.
        VerdictLine& e = entries.emplace_back();
        // Counts the values of one triple: a fourth is refused by the default case, a missing one
        // by the test after the array. [1,"Ha",3.5] gives a usable "Ha" of 3.5, and [0,null,null]
        // an unusable entry without name or bandwidth.
        int field = 0;
        return in.array([&] {
            Kind kind;
            std::string_view value;
            if (!in.read(kind, value)) return false;
            switch (field++) {
            case 0:
                // A refusal is not final: the text then goes to the full parser, which takes a
                // flag that is no number as unusable.
                if (kind != Kind::Number) return false;
                e.usable = value == "1";
                return true;
            case 1:
                if (kind == Kind::String)
                    e.line.emplace(value);
                else if (kind != Kind::Null)
                    return false;
                return true;
            case 2:
                if (kind == Kind::Number) {
                    // The bandwidth's text as the detail holds it, read as the
                    // detail's reader reads it: integers as integers (a
                    // negative zero then has no sign), long ones left to the
                    // full parser, everything else as a double in range.
                    const bool negative = value.front() == '-';
                    const char* const digits = value.data() + (negative ? 1 : 0);
                    const char* const end = value.data() + value.size();
                    const char* d = digits;
                    uint64_t n = 0;
                    for (; d != end && *d >= '0' && *d <= '9'; ++d) n = n * 10 + uint64_t(*d - '0');
                    if (d == end) {
                        // The same limit as in PlainJson::number(), so the value fits an int64_t
                        // before it is negated.
                        if (end - digits > 18) return false;
                        e.bandwidth_nm = negative ? double(-int64_t(n)) : double(n);
                        return true;
                    }
                    double v = 0.0;
                    const auto [ptr, ec] = std::from_chars(value.data(), end, v);
                    if (ec != std::errc() || ptr != end) return false;
                    e.bandwidth_nm = v;
                } else if (kind != Kind::Null) {
                    return false;
                }
                return true;
            default: return false;
            }
        }) &&
            field == 3;
    });
    return read && in.finish();
}

}  // namespace

// An empty array gives an empty list, not null.
const std::vector<VerdictLine>* VerdictLineReader::read_narrow(std::string_view stored)
{
    if (read_narrow_plain(stored, entries_)) return &entries_;
    // Escaped names, numbers the plain reader leaves alone: the full parser.
    entries_.clear();
    const std::optional<Json> doc = json_try_loads(std::string(stored));
    if (!doc || !doc->is_array()) return nullptr;
    for (const Json& triple : *doc) {
        // One malformed triple refuses the whole text, since dropping it could change the pot.
        if (!triple.is_array() || triple.size() != 3) return nullptr;
        VerdictLine& e = entries_.emplace_back();
        e.usable = triple[0].is_number() && triple[0].get<double>() == 1.0;
        if (triple[1].is_string()) e.line = triple[1].get<std::string>();
        if (triple[2].is_number()) e.bandwidth_nm = triple[2].get<double>();
    }
    return &entries_;
}

// Entries without a name or bandwidth are written too, because they still count towards the pot.
std::string narrow_verdict_lines(const std::vector<VerdictLine>& lines)
{
    db::verdict_lines::NarrowLines out;
    for (const VerdictLine& e : lines) out.add(e.usable, e.line, e.bandwidth_nm);
    return out.text();
}

// The statement must stand on a row. A NULL column means no lines; the marker value means the
// narrow form cannot answer, and the frame's full detail is then fetched by its id, one more query
// for such a row.
const std::vector<VerdictLine>* StoredVerdictLines::read(db::Statement& st, int id_col, int narrow_col)
{
    if (st.is_null(narrow_col)) return nullptr;
    const std::string_view stored = st.get_text_view(narrow_col);
    if (stored != db::verdict_lines::kDetailNeeded) return reader_.read_narrow(stored);
    auto& detail = db_.prepare("SELECT " + db::verdict_context::detail_sql("frame") + " FROM frame WHERE id = ?");
    detail.bind(1, st.get_int(id_col));
    // Stays null when the frame is gone or its detail is NULL.
    const std::vector<VerdictLine>* lines = nullptr;
    if (detail.step() && !detail.is_null(0)) lines = reader_.read(detail.get_text_view(0));
    // The lines outlive the reset: they are held by the reader, with names copied out of the
    // column's text.
    detail.reset();
    return lines;
}

std::optional<std::vector<VerdictLine>> verdict_lines(std::string_view detail_text)
{
    VerdictLineReader reader;
    const std::vector<VerdictLine>* lines = reader.read(detail_text);
    if (!lines) return std::nullopt;
    // Copied, because the reader and its entries end with this call.
    return *lines;
}

std::string_view pot_key_of_lines(const std::vector<VerdictLine>& lines)
{
    // No entries would otherwise count as none usable and be rejected.
    if (lines.empty()) return POT_UNASSESSED;
    const auto usable = std::count_if(lines.begin(), lines.end(), [](const VerdictLine& e) { return e.usable; });
    // With three lines, none usable is a reject, three a keep, and one or two partial.
    return usable == 0 ? POT_REJECT : size_t(usable) == lines.size() ? POT_KEEP : POT_PARTIAL;
}

// Nameless entries count but are not listed: a usable "Ha" beside an unusable entry without a name
// is partial, with "Ha" as the one name given.
PotVerdict pot_of_lines(const std::vector<VerdictLine>& lines)
{
    PotVerdict out{std::string(pot_key_of_lines(lines)), {}, {}};
    for (const VerdictLine& entry : lines)
        if (entry.line) (entry.usable ? out.usable_lines : out.unusable_lines).push_back(*entry.line);
    return out;
}

// Follows the rules of pot_of() straight from the text, without building a Json document when the
// plain reader or the event parser can supply the lines.
PotVerdict pot_of_text(const std::optional<std::string_view>& source, const std::optional<std::string_view>& detail)
{
    if (!source || *source != assessment::SOURCE || !detail) return PotVerdict{POT_UNASSESSED, {}, {}};
    const auto lines = verdict_lines(*detail);
    return lines ? pot_of_lines(*lines) : PotVerdict{POT_UNASSESSED, {}, {}};
}

}  // namespace keldary::safety
