// The manifest's line texts and their reading, apart from the files: what a
// run writes, what recovery and undo read back, and the history's byte scan.
#include "base/errors.h"
#include "base/text.h"
#include "domain/fileops/manifest.h"

#include <cstring>
#include <iterator>
#include <set>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

// An absent value is written as an explicit null instead of leaving the member out; int_member and
// opt_line_text read both null and a missing member back as absent.
Json opt_int(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Absent, null and non-numeric members all give nullopt, so a wrongly typed frame_id or size does
// not stop the line from being read. A number stored as 12.0 is taken as 12; a fraction is
// dropped.
std::optional<int64_t> int_member(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number()) return static_cast<int64_t>(it->get<double>());
    return std::nullopt;
}


// Unlike line_text, this keeps "no value" apart from an empty text, which file_hash needs to
// survive a write and a read unchanged.
std::optional<std::string> opt_line_text(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Percent escape of bytes: printable ASCII other than '%' as it is, every
// other byte as %XX (upper-case hexadecimal).
std::string escape_bytes(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes must be unsigned here: a plain char may be negative for 0x80 and above, which
    // would make c >> 4 a negative index into digits.
    for (const unsigned char c : bytes) {
        // '%' is escaped too (as %25), so every '%' in the result starts an escape and
        // unescape_bytes restores the exact bytes. The Latin-1 name "caf" followed by byte 0xE9
        // becomes "caf%E9".
        if (c >= 0x20 && c < 0x7F && c != '%') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

// The reverse of escape_bytes, and a little wider: lower-case digits are accepted and an unescaped
// byte is taken as it stands. One malformed escape rejects the whole text, since a partly decoded
// path would name some other file.
std::optional<std::string> unescape_bytes(const std::string& text)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and is
        // refused, while "%41" passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = nibble(text[i + 1]), lo = nibble(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "%E9", hi is 14 and lo is 9, giving 14 * 16 + 9 = 233, the byte 0xE9. The loop's own
        // ++i then steps past the last of the three characters.
        out.push_back(char((hi << 4) | lo));
        i += 2;
    }
    return out;
}

// A line kind whose line names paths: without them it is damage, never a
// file operation recovery may act on.
bool needs_paths(const std::string& kind) { return kind == "begin" || kind == "move" || kind == "failed"; }

}  // namespace

std::string line_text(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::optional<std::string> path_member(const Json& line, const char* key)
{
    auto bytes = line.find(std::string(key) + "_bytes");
    // Once an escape is present its result is final, even when malformed: the text beside it is
    // only a readable rendering of the name, and falling back to it could point undo or recovery
    // at a wrong path.
    if (bytes != line.end() && bytes->is_string()) return unescape_bytes(bytes->get<std::string>());
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void set_path_member(Json& line, const char* key, const std::string& bytes)
{
    std::string readable = valid_utf8(bytes);
    // Bytes that come back from valid_utf8 unchanged are stored as text alone; any difference
    // means the text no longer holds the exact name, so the escape has to go with it.
    const bool valid = readable == bytes;
    line[key] = std::move(readable);
    if (!valid) line[std::string(key) + "_bytes"] = escape_bytes(bytes);
}

std::optional<int64_t> run_sequence(const Json& run_line)
{
    auto it = run_line.find("sequence");
    if (it == run_line.end() || !it->is_number_integer()) return std::nullopt;
    const int64_t n = it->get<int64_t>();
    // Run numbers start at 1. Zero, a negative number or a non-integer counts as no number, which
    // places the run among the unnumbered ones.
    if (n < 1) return std::nullopt;
    return n;
}

void check_known_format(const ManifestLines& lines, const std::string& name)
{
    // No lines at all is what parse_manifest_text returns for an empty text or one whose only line
    // is torn, and front() needs at least one.
    if (lines.lines.empty()) return;
    const Json& run = lines.lines.front();
    // A missing member passes as format 1. A member that is present must be an integer from 1 to
    // MANIFEST_FORMAT_VERSION, so null, "2" and 2.0 are refused along with 3.
    if (auto it = run.find("format_version"); it != run.end()) {
        const bool known =
            it->is_number_integer() && it->get<int64_t>() >= 1 && it->get<int64_t>() <= MANIFEST_FORMAT_VERSION;
        if (!known)
            throw ValueError("the run " + name + " was recorded in manifest format " + it->dump() +
                             ", which this version does not know; nothing of it was put back or settled");
    }
    // A new kind of line has to be added here together with its writer, or undo and recovery will
    // refuse every manifest that holds one.
    static const std::set<std::string> known_kinds{"run", "begin", "move", "failed", "end", "recovered", "folder"};
    for (size_t i = 1; i < lines.lines.size(); ++i) {
        // A line whose kind is missing or not text yields an empty string, which is not in the
        // set, so it is refused as well.
        const std::string kind = line_text(lines.lines[i], "kind");
        if (!known_kinds.count(kind))
            throw ValueError("line " + std::to_string(i + 1) + " of " + name + " is of the kind \"" + kind +
                             "\", which this version does not know; nothing of the run was put back or settled");
    }
}

// ---- Line texts

std::string begin_line(const BeginRecord& b)
{
    // "kind" has to stay the first member in this and the other line texts:
    // summarise_manifest_text recognises a line by its opening characters without parsing it.
    Json j = Json::object();
    j["kind"] = "begin";
    j["frame_id"] = opt_int(b.frame_id);
    set_path_member(j, "source", b.source);
    set_path_member(j, "target", b.target);
    j["operation"] = b.operation;
    j["at"] = b.at;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string move_line(const MoveRecord& m)
{
    Json j = Json::object();
    j["kind"] = "move";
    j["frame_id"] = opt_int(m.frame_id);
    set_path_member(j, "source", m.source);
    set_path_member(j, "target", m.target);
    j["operation"] = m.operation;
    j["file_hash"] = opt_text(m.file_hash);
    j["size_bytes"] = opt_int(m.size_bytes);
    j["at"] = m.at;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string failed_line(const FailureRecord& f)
{
    Json j = Json::object();
    j["kind"] = "failed";
    j["frame_id"] = opt_int(f.frame_id);
    set_path_member(j, "source", f.source);
    set_path_member(j, "target", f.target);
    j["error"] = f.error;
    j["at"] = f.at;
    // Written only when true, since readers take its absence as false. The history scan looks for
    // this member as literal text, so its name and spelling must match there.
    if (f.reverts_move) j["reverts_move"] = true;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string end_line(const std::string& finished_at, int64_t moved, int64_t failed)
{
    Json j = Json::object();
    j["kind"] = "end";
    j["finished_at"] = finished_at;
    j["moved"] = moved;
    j["failed"] = failed;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

MoveRecord move_record_from(const Json& line)
{
    // The braces fill MoveRecord by position, so the order here must follow the struct's fields.
    // An empty target is legitimate, as removals record one.
    return {int_member(line, "frame_id"),
            path_member(line, "source").value_or(std::string()),
            path_member(line, "target").value_or(std::string()),
            line_text(line, "operation"),
            opt_line_text(line, "file_hash"),
            int_member(line, "size_bytes"),
            line_text(line, "at")};
}

FailureRecord failure_record_from(const Json& line)
{
    // Only a JSON true counts as taking a move back; the type is checked first because get<bool>()
    // on another type would throw.
    auto reverts = line.find("reverts_move");
    return {int_member(line, "frame_id"),
            path_member(line, "source").value_or(std::string()),
            path_member(line, "target").value_or(std::string()),
            line_text(line, "error"),
            line_text(line, "at"),
            reverts != line.end() && reverts->is_boolean() && reverts->get<bool>()};
}

BeginRecord begin_record_from(const Json& line)
{
    return {int_member(line, "frame_id"), path_member(line, "source").value_or(std::string()),
            path_member(line, "target").value_or(std::string()), line_text(line, "operation"), line_text(line, "at")};
}

// Replays the lines in order, adding each move and dropping one when a later failed line takes it
// back. Moves A to B and A to C followed by a reverting failure for A to C leave only A to B.
std::vector<MoveRecord> standing_moves(const std::vector<Json>& lines)
{
    std::vector<MoveRecord> out;
    for (const auto& line : lines) {
        const std::string kind = line_text(line, "kind");
        if (kind == "move") {
            out.push_back(move_record_from(line));
        } else if (kind == "failed") {
            const FailureRecord f = failure_record_from(line);
            // An ordinary failure has no move line to cancel, so it leaves the list alone.
            if (!f.reverts_move) continue;
            // Searching from the back cancels the newest match when the same source and target
            // were moved more than once. Without a match nothing is removed.
            for (auto it = out.rbegin(); it != out.rend(); ++it)
                if (it->source == f.source && it->target == f.target) {
                    // erase needs a forward iterator, and base() of a reverse iterator points one
                    // element past the one it refers to; stepping on once first lands on the
                    // matched move itself.
                    out.erase(std::next(it).base());
                    break;
                }
        }
    }
    return out;
}

// ---- Reading

ManifestLines parse_manifest_text(std::string_view text, const std::string& name)
{
    ManifestLines out;
    size_t pos = 0;
    int64_t number = 0;
    // Builds the error without throwing it, and captures number by reference so that it names the
    // line being read at that moment.
    auto damaged = [&](const std::string& what) {
        return ValueError("line " + std::to_string(number) + " of " + name + ": " + what);
    };
    while (pos < text.size()) {
        ++number;
        size_t end = text.find('\n', pos);
        // A line is last when nothing follows its line feed. In "A\nB\n" (4 bytes) B's feed is at
        // 3, and 3 + 1 reaches the size, so B is last although it is terminated.
        const bool last = end == std::string_view::npos || end + 1 >= text.size();
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line(text.data() + pos, stop - pos);
        if (!line.empty()) {
            auto parsed = json_try_loads(std::string(line));
            const bool ok = parsed && parsed->is_object();
            if (!ok) {
                if (last) {
                    // complete_bytes still holds the end of the line before. With a 100-byte first
                    // line, feed included, and 30 bytes of a cut second one, it stays 100.
                    out.torn_tail = true;
                    break;
                }
                throw damaged("not a JSON object");
            }
            const std::string kind = line_text(*parsed, "kind");
            // This and the path check below apply to the last line too: a write cut short cannot
            // leave a complete object, so a whole object with the wrong content is damage and not
            // a torn tail.
            if (out.lines.empty() && kind != "run") throw damaged("the manifest does not begin with its run line");
            // A removal records an empty target, so only the source must be
            // named; a target member that is missing altogether is damage.
            if ((needs_paths(kind) &&
                 (!path_member(*parsed, "source") || !path_member(*parsed, "target") ||
                  path_member(*parsed, "source")->empty())) ||
                (kind == "folder" && (!path_member(*parsed, "path") || path_member(*parsed, "path")->empty())))
                throw damaged("a \"" + kind + "\" line without its paths");
            if (end == std::string_view::npos) {
                // Complete JSON without its line feed: the write was cut right
                // before it. The line counts; recovery adds the line feed.
                out.torn_tail = true;
            }
            out.lines.push_back(std::move(*parsed));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
        // Advanced only past a line feed, so a final line without one is never included, even when
        // its JSON is whole and it was added to the lines.
        out.complete_bytes = pos;
    }
    if (!out.torn_tail) out.complete_bytes = text.size();
    return out;
}

ManifestSummary summarise_manifest_text(std::string_view text, const std::string& name)
{
    // Only the run line is always parsed; later lines are judged by their first and last
    // characters, and counted here, so the figures do not depend on an end line having been
    // written.
    ManifestSummary out;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const char* base = text.data();
        const char* nl = static_cast<const char*>(std::memchr(base + pos, '\n', text.size() - pos));
        const size_t stop = nl ? size_t(nl - base) : text.size();
        std::string_view line(base + pos, stop - pos);
        const bool last = !nl || stop + 1 >= text.size();
        if (!line.empty()) {
            if (first) {
                auto run = json_try_loads(std::string(line));
                // Without a readable run line there is no kind or root to list, so this throws
                // even when the line is also the last, where parse_manifest_text would report a
                // torn tail.
                if (!run || !run->is_object()) throw ValueError("the first line of " + name + " is not a JSON object");
                out.run_kind = line_text(*run, "run_kind");
                out.root = line_text(*run, "root");
                out.sequence = run_sequence(*run);
                first = false;
            } else {
                // Every line this program writes is one object beginning with
                // its kind; a line that is not is damage (or, last, a cut write).
                const bool shaped = starts_with(line, "{\"kind\": \"") && line.back() == '}';
                // A line without its feed may be cut at a '}' that belongs to a file name, as in a
                // source ending "{x}", and still look shaped. Only a parse tells that from a
                // finished line.
                if (!shaped || (last && !nl)) {
                    auto parsed = shaped ? json_try_loads(std::string(line)) : std::nullopt;
                    if (!parsed || !parsed->is_object()) {
                        // A bad last line is a cut write and ends the scan without marking damage.
                        // Beyond this point a line feed exists, so stop + 1 is the start of the
                        // next line.
                        if (last) break;
                        out.damaged = true;
                        pos = stop + 1;
                        continue;
                    }
                }
                if (starts_with(line, "{\"kind\": \"move\""))
                    ++out.moves;
                else if (starts_with(line, "{\"kind\": \"failed\"")) {
                    // The failure is counted even when it takes a move back: two moves and one
                    // such failure give one move and one failure, the same number of moves
                    // standing_moves would keep.
                    ++out.failures;
                    // A move taken back: its move line no longer stands.
                    if (line.find("\"reverts_move\": true") != std::string_view::npos && out.moves > 0) --out.moves;
                } else if (starts_with(line, "{\"kind\": \"end\""))
                    out.ended = true;
            }
        }
        if (!nl) break;
        pos = stop + 1;
    }
    // Still set when the text has no bytes or nothing but line feeds, so no run line was found.
    if (first) throw ValueError(name + " is empty");
    return out;
}

}  // namespace keldary::file_ops
