#include "domain/fileops/organizer.h"

#include "base/file_safety.h"
#include "base/json.h"
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/selections.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/volume_cache.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/scanner.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace keldary::file_ops {

namespace fs = std::filesystem;

const std::vector<std::string> PLACEHOLDERS{"target",    "night", "setup",  "frame_type", "filter",   "camera",
                                            "telescope", "gain",  "offset", "set_temp",   "exposure", "binning"};

namespace {

bool is_unsafe_char(char32_t c)
{
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
        c == '*';
}

// ---- Rule parsing: segments of parts of tokens.

struct Token {
    bool placeholder = false;
    std::string text;  // literal text or placeholder name
};
using Part = std::vector<Token>;
using Segment = std::vector<Part>;

std::vector<Segment> parse_rule(const std::string& rule, const TemplateValues& values)
{
    std::vector<Segment> segments(1);
    segments.back().emplace_back();
    std::string literal;
    auto flush_literal = [&] {
        if (!literal.empty()) segments.back().back().push_back({false, literal});
        literal.clear();
    };
    for (size_t i = 0; i < rule.size(); ++i) {
        const char c = rule[i];
        if (c == '{') {
            if (i + 1 < rule.size() && rule[i + 1] == '{') {
                literal += '{';
                ++i;
                continue;
            }
            const size_t close = rule.find('}', i + 1);
            if (close == std::string::npos) throw PlanError("unpaired brace in template: '" + rule + "'");
            const std::string name = rule.substr(i + 1, close - i - 1);
            if (name.empty()) throw PlanError("empty placeholder in template: '" + rule + "'");
            if (name.find('{') != std::string::npos || name.find('/') != std::string::npos)
                throw PlanError("unpaired brace in template: '" + rule + "'");
            if (!values.count(name)) throw PlanError("unknown placeholder in template: '" + name + "'");
            flush_literal();
            segments.back().back().push_back({true, name});
            i = close;
        } else if (c == '}') {
            if (i + 1 < rule.size() && rule[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            throw PlanError("unpaired brace in template: '" + rule + "'");
        } else if (c == '/') {
            flush_literal();
            segments.emplace_back();
            segments.back().emplace_back();
        } else if (c == '_') {
            flush_literal();
            segments.back().emplace_back();
        } else {
            literal += c;
        }
    }
    flush_literal();
    // Literal text is the user's own and is never cleaned: one that could not
    // name a folder, or could reach outside the root, makes the rule unreadable.
    const QString text = QString::fromStdString(rule);
    for (const Segment& seg : segments)
        for (const Part& part : seg)
            for (const Token& t : part) {
                if (t.placeholder) continue;
                for (char32_t cp : QString::fromStdString(t.text).toUcs4())
                    if (is_unsafe_char(cp))
                        throw PlanError("the template holds a character no folder name may hold: '" + rule + "'");
            }
    (void)text;
    return segments;
}

std::string upper_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string temperature_text(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.0fC", value);
    std::string out = buffer;
    for (char& c : out) {
        if (c == '+')
            c = 'p';
        else if (c == '-')
            c = 'm';
    }
    return out;
}

std::string exposure_text(double seconds)
{
    if (seconds >= 1.0) return format_g(seconds) + "s";
    return format_g(seconds * 1000.0) + "ms";
}

bool is_pool_type(const std::optional<std::string>& type)
{
    if (!type) return false;
    const auto& pool = scanner::POOL_FRAME_TYPES;
    return std::find(pool.begin(), pool.end(), *type) != pool.end();
}

// The length of a reserved device name ("CON", "nul", "COM1", "LPT\u00b9"...)
// at the start of a name, when the name is nothing else before its first dot
// (blanks before that dot ignored, as Windows ignores them): 0 otherwise.
// Windows opens the device instead of such a file whatever the suffix, on
// every volume it reads, so no archive name may be one.
size_t reserved_prefix(std::string_view name)
{
    size_t base = name.find('.');
    if (base == std::string_view::npos) base = name.size();
    size_t word = base;
    while (word > 0 && name[word - 1] == ' ') --word;
    const std::string_view stem = name.substr(0, word);
    auto upper = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    };
    const std::string u = upper(stem);
    static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* p : plain)
        if (u == p) return word;
    if (u.size() == 4 && (u.compare(0, 3, "COM") == 0 || u.compare(0, 3, "LPT") == 0) && u[3] >= '0' && u[3] <= '9')
        return word;
    // COM and LPT with a superscript one, two or three (UTF-8 of U+00B9, U+00B2, U+00B3).
    if (u.size() == 5 && (u.compare(0, 3, "COM") == 0 || u.compare(0, 3, "LPT") == 0) && u[3] == '\xc2' &&
        (u[4] == '\xb9' || u[4] == '\xb2' || u[4] == '\xb3'))
        return word;
    return 0;
}

// A reserved device name keeps its letters and gains a "_" (CON.fits becomes CON_.fits).
std::string unreserved(std::string name)
{
    if (const size_t at = reserved_prefix(name)) name.insert(at, "_");
    return name;
}

// Removes blanks and dots at the end of a name, which Windows drops when it
// creates a file, so that the file cannot be opened by its name afterwards.
void strip_trailing_dots_and_blanks(std::u32string& cps)
{
    while (!cps.empty() && (is_space(cps.back()) || cps.back() == U'.')) cps.pop_back();
}

bool lexically_below(const fs::path& path, const fs::path& root)
{
    const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty()) return false;
    const std::string first = rel.begin()->string();
    return first != ".." && first != "." && !rel.is_absolute();
}

}  // namespace

// Named (not file-local) because a CompanionFinder holds the listings.
namespace folder_listing {

// One entry of a listed folder, with what the companion rule asks of it.
struct FolderEntry {
    std::string name;
    size_t stem_size = 0;  // the name's stem is its first stem_size bytes
    bool regular = false;
    bool fits = false;
    std::string_view stem() const { return std::string_view(name).substr(0, stem_size); }
};

// The stem and suffix of a folder entry's name as std::filesystem splits
// them: at the last dot, unless that dot starts the name.
size_t stem_size_of(std::string_view name)
{
    if (name == "." || name == "..") return name.size();
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

bool fits_suffix(std::string_view suffix)
{
    if (suffix.size() > 5) return false;
    char lower[5];
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, suffix.size());
    const auto& fits = scanner::FITS_SUFFIXES;
    return std::find(fits.begin(), fits.end(), folded) != fits.end();
}

// Folder listings of one plan: each folder listed once however many frames
// it holds, its entries sorted by name so the entries a stem may claim lie
// together.
class FolderListings {
public:
    struct Folder {
        std::vector<FolderEntry> entries;  // by name, in byte order
        bool has_side_files = false;       // a regular file that is no FITS frame
    };
    const Folder& files_in(const std::string& folder)
    {
        auto it = cache_.find(folder);
        if (it != cache_.end()) return it->second;
        return cache_.emplace(folder, list(folder)).first->second;
    }

private:
    // The type comes from the listing where the file system gives it; a
    // link (followed, as a regular-file test follows it) or an unknown type
    // needs a look at the entry itself.
    static Folder list(const std::string& folder)
    {
        Folder listed;
        // A bare file name has no folder to list (not the working folder).
        if (folder.empty()) return listed;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return listed;
        const int dir_fd = ::dirfd(dir);
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            FolderEntry e;
            e.name.assign(name);
            e.stem_size = stem_size_of(name);
            if (d->d_type == DT_REG) {
                e.regular = true;
            } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
                struct stat info {};
                e.regular = ::fstatat(dir_fd, d->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
            e.fits = fits_suffix(name.substr(e.stem_size));
            if (e.regular && !e.fits) listed.has_side_files = true;
            listed.entries.push_back(std::move(e));
        }
        ::closedir(dir);
        std::sort(listed.entries.begin(), listed.entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        return listed;
    }

    std::unordered_map<std::string, Folder> cache_;
};

}  // namespace folder_listing

namespace {

using folder_listing::FolderEntry;
using folder_listing::FolderListings;

bool stem_claims(std::string_view stem, std::string_view other)
{
    return other == stem ||
        (other.size() > stem.size() && other.compare(0, stem.size(), stem) == 0 &&
         (other[stem.size()] == '_' || other[stem.size()] == '.' || other[stem.size()] == '-'));
}

// A side file belongs to one frame only: of the FITS files of its folder
// whose stem claims it, the one with the longest stem (a_1.jpg goes with
// a_1.fits, not with a.fits).
std::vector<fs::path> companions_in(FolderListings& listings, const fs::path& source)
{
    std::vector<fs::path> out;
    const fs::path folder = source.parent_path();
    const auto& listed = listings.files_in(folder.native());
    if (!listed.has_side_files) return out;
    const std::string own = source.filename().native();
    const std::string_view stem(own.data(), folder_listing::stem_size_of(own));
    // Every name a stem claims, and every longer stem that claims the same
    // names, begins with that stem: they are one run of the sorted entries.
    const auto& entries = listed.entries;
    const auto first = std::lower_bound(entries.begin(), entries.end(), stem,
                                        [](const FolderEntry& e, std::string_view s) { return e.name < s; });
    auto last = first;
    while (last != entries.end() && std::string_view(last->name).substr(0, stem.size()) == stem) ++last;
    for (auto side = first; side != last; ++side) {
        if (!side->regular || side->fits || side->name == own) continue;
        if (!stem_claims(stem, side->stem())) continue;
        bool longer_owner = false;
        for (auto frame = first; frame != last; ++frame) {
            if (!frame->regular || !frame->fits || frame->name == own) continue;
            if (frame->stem_size > stem.size() && stem_claims(frame->stem(), side->stem())) {
                longer_owner = true;
                break;
            }
        }
        // In name order, which is path order within one folder.
        if (!longer_owner) out.push_back(folder / side->name);
    }
    return out;
}

std::optional<std::string> text_of_number(const std::optional<double>& v)
{
    if (!v) return std::nullopt;
    return format_g(*v);
}

}  // namespace

// ---- Values

std::optional<std::string> sanitise(const std::optional<std::string>& value, const std::optional<std::string>& fallback)
{
    if (!value || value->empty()) return fallback;
    const bool ascii = std::all_of(value->begin(), value->end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
        // The common case, without a trip through UTF-32.
        auto space = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f); };
        std::string cleaned;
        cleaned.reserve(value->size());
        for (char c : *value) cleaned.push_back(is_unsafe_char(char32_t((unsigned char)c)) ? '_' : c);
        size_t start = 0, end = cleaned.size();
        while (start < end && space(cleaned[start])) ++start;
        while (end > start && (space(cleaned[end - 1]) || cleaned[end - 1] == '.')) --end;
        std::string out;
        bool in_space = false;
        for (size_t i = start; i < end; ++i) {
            if (space(cleaned[i])) {
                if (!in_space) out.push_back(' ');
                in_space = true;
            } else {
                out.push_back(cleaned[i]);
                in_space = false;
            }
        }
        if (out.empty()) return fallback;
        return unreserved(std::move(out));
    }
    std::u32string cps;
    for (char32_t c : QString::fromStdString(*value).toUcs4()) cps.push_back(is_unsafe_char(c) ? U'_' : c);
    size_t start = 0, end = cps.size();
    while (start < end && is_space(cps[start])) ++start;
    while (end > start && (is_space(cps[end - 1]) || cps[end - 1] == U'.')) --end;
    std::u32string collapsed;
    bool in_space = false;
    for (size_t i = start; i < end; ++i) {
        if (is_space(cps[i])) {
            if (!in_space) collapsed.push_back(U' ');
            in_space = true;
        } else {
            collapsed.push_back(cps[i]);
            in_space = false;
        }
    }
    if (collapsed.empty()) return fallback;
    return unreserved(QString::fromUcs4(collapsed.data(), qsizetype(collapsed.size())).toStdString());
}

std::string volume_safe_name(const std::string& name)
{
    // Plain ASCII that needs nothing, nearly every name, is not converted.
    const bool plain = !name.empty() && name.back() != '.' && name.back() != ' ' &&
        std::none_of(name.begin(), name.end(),
                     [](char c) { return (unsigned char)c >= 0x80 || is_unsafe_char(char32_t((unsigned char)c)); });
    if (plain) return unreserved(name);
    std::u32string cps;
    for (char32_t c : QString::fromStdString(name).toUcs4()) cps.push_back(is_unsafe_char(c) ? U'_' : c);
    strip_trailing_dots_and_blanks(cps);
    // A name of nothing but dots and blanks still names its file.
    if (cps.empty()) return "_";
    std::string out = QString::fromUcs4(cps.data(), qsizetype(cps.size())).toStdString();
    return unreserved(std::move(out));
}

std::filesystem::path companion_target(const PlannedMove& move, const std::filesystem::path& companion)
{
    return move.target.parent_path() / volume_safe_name(companion.filename().string());
}

TemplateValues example_values(bool pool)
{
    TemplateValues v{{"target", "NGC 7000"},        {"night", "2026-08-07"}, {"setup", "Askar 107PHQ"},
                     {"frame_type", "LIGHT"},       {"filter", "Ha"},        {"camera", "ToupTek 2600C"},
                     {"telescope", "Askar 107PHQ"}, {"gain", "100"},         {"offset", "30"},
                     {"set_temp", "m10C"},          {"exposure", "300s"},    {"binning", "1x1"}};
    if (pool) {
        v["frame_type"] = "DARK";
        v["filter"] = std::nullopt;
    }
    return v;
}

namespace {

std::string safe_segment(const std::string& segment)
{
    // Plain ASCII without anything to strip, the common case, stays as it is.
    if (!segment.empty() && segment.back() != '.' && segment.back() != ' ' && !reserved_prefix(segment) &&
        std::all_of(segment.begin(), segment.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return segment;
    std::u32string cps;
    for (char32_t c : QString::fromStdString(segment).toUcs4()) cps.push_back(c);
    strip_trailing_dots_and_blanks(cps);
    if (cps.empty()) return {};
    return unreserved(QString::fromUcs4(cps.data(), qsizetype(cps.size())).toStdString());
}

}  // namespace

std::string render_template(const std::string& rule, const TemplateValues& values)
{
    // A plan renders one or two rules for every frame: each is read once.
    thread_local std::map<std::string, std::vector<Segment>> parsed;
    auto found = parsed.find(rule);
    bool known_names = found != parsed.end();
    if (known_names)
        for (const Segment& seg : found->second)
            for (const Part& part : seg)
                for (const Token& t : part)
                    if (t.placeholder && !values.count(t.text)) known_names = false;
    if (!known_names) {
        if (parsed.size() > 16) parsed.clear();
        found = parsed.insert_or_assign(rule, parse_rule(rule, values)).first;
    }
    const std::vector<Segment>& segments = found->second;
    auto value_of = [&](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end() || !it->second || it->second->empty()) return std::nullopt;
        return it->second;
    };
    std::vector<std::string> rendered_segments;
    for (const Segment& seg : segments) {
        bool any_placeholder = false, all_absent = true;
        for (const Part& part : seg)
            for (const Token& t : part)
                if (t.placeholder) {
                    any_placeholder = true;
                    if (value_of(t.text)) all_absent = false;
                }
        if (any_placeholder && all_absent) continue;
        std::vector<std::string> parts;
        for (const Part& part : seg) {
            bool part_placeholder = false, part_absent = true;
            for (const Token& t : part)
                if (t.placeholder) {
                    part_placeholder = true;
                    if (value_of(t.text)) part_absent = false;
                }
            if (part_placeholder && part_absent) continue;
            std::string text;
            for (const Token& t : part) text += t.placeholder ? value_of(t.text).value_or("") : t.text;
            if (!text.empty()) parts.push_back(std::move(text));
        }
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "_" : "") + parts[i];
        // Values are safe each, but literal text around them can still end a
        // folder in a dot or blank, or spell a device name.
        if (joined != "." && joined != "..") joined = safe_segment(joined);
        if (joined.empty()) continue;
        if (joined == "." || joined == "..")
            throw PlanError("the template names a folder \"" + joined + "\", which would leave its place: '" + rule +
                            "'");
        rendered_segments.push_back(std::move(joined));
    }
    std::string out;
    for (size_t i = 0; i < rendered_segments.size(); ++i) out += (i ? "/" : "") + rendered_segments[i];
    return out;
}

PlacementFacts placement_facts(const db::Frame& frame, const db::ObservingSession* session, const db::Project* project)
{
    PlacementFacts f;
    f.frame_type = frame.frame_type;
    f.processing_origin = frame.processing_origin;
    if (frame.processing_evidence) f.processing_evidence = json_dumps(*frame.processing_evidence);
    f.exposure_seconds = frame.exposure_seconds;
    f.filter = frame.filter;
    f.gain = frame.gain;
    f.offset = frame.offset;
    f.set_temp_c = frame.set_temp_c;
    f.binning_x = frame.binning_x;
    f.binning_y = frame.binning_y;
    f.instrument = frame.instrument;
    f.telescope = frame.telescope;
    f.has_session = session != nullptr;
    if (session) f.session_date = session->session_date;
    if (project) f.project_name = project->name;
    return f;
}

TemplateValues frame_values(const PlacementFacts& f, const equipment::AliasMap& aliases)
{
    const auto camera = equipment::canonical(aliases, equipment::INSTRUMENT, f.instrument);
    const auto telescope = equipment::canonical(aliases, equipment::TELESCOPE, f.telescope);
    const int64_t bx = f.binning_x && *f.binning_x ? *f.binning_x : 1;
    const int64_t by = f.binning_y && *f.binning_y ? *f.binning_y : 1;
    TemplateValues v;
    v["target"] = sanitise(f.project_name);
    v["night"] = sanitise(f.session_date);
    v["setup"] = sanitise(telescope ? telescope : camera);
    v["frame_type"] = sanitise(f.frame_type ? std::optional(upper_ascii(*f.frame_type)) : std::nullopt, "UNKNOWN");
    v["filter"] = sanitise(f.filter, "NoFilter");
    v["camera"] = sanitise(camera);
    v["telescope"] = sanitise(telescope);
    v["gain"] = sanitise(text_of_number(f.gain));
    v["offset"] = sanitise(text_of_number(f.offset));
    v["set_temp"] = sanitise(f.set_temp_c ? std::optional(temperature_text(*f.set_temp_c)) : std::nullopt);
    v["exposure"] = sanitise(f.exposure_seconds ? std::optional(exposure_text(*f.exposure_seconds)) : std::nullopt);
    v["binning"] = sanitise(std::to_string(bx) + "x" + std::to_string(by));
    return v;
}

std::optional<std::string> relative_target(const PlacementFacts& f, const std::string& project_template,
                                           const std::string& pool_template, const equipment::AliasMap& aliases)
{
    if (!f.frame_type || f.frame_type->empty() || *f.frame_type == "master" ||
        selections::is_artifact(f.processing_origin))
        return std::nullopt;
    const bool pool = is_pool_type(f.frame_type);
    if (!pool && (!f.project_name || !f.has_session || !f.session_date)) return std::nullopt;
    return render_template(pool ? pool_template : project_template, frame_values(f, aliases));
}

std::optional<std::string> relative_target(const db::Frame& frame, const db::ObservingSession* session,
                                           const db::Project* project, const std::string& project_template,
                                           const std::string& pool_template, const equipment::AliasMap& aliases)
{
    return relative_target(placement_facts(frame, session, project), project_template, pool_template, aliases);
}

namespace {

// The stored evidence texts, joined by ", ".
std::string evidence_list(const std::optional<std::string>& evidence)
{
    std::string entries;
    if (evidence) {
        if (auto parsed = json_try_loads(*evidence); parsed && parsed->is_array())
            for (const auto& e : *parsed) {
                if (!entries.empty()) entries += ", ";
                entries += e.is_string() ? e.get<std::string>() : json_dumps(e, JsonAscii::Keep);
            }
    }
    return entries;
}

}  // namespace

std::string skip_reason(const PlacementFacts& f)
{
    if (selections::is_incomplete(f.processing_origin))
        return "incomplete: " + evidence_list(f.processing_evidence) + "; a rescan takes it in once it is whole";
    if (!f.frame_type || f.frame_type->empty()) return "frame type unknown";
    if (*f.frame_type == "master" || selections::is_artifact(f.processing_origin)) {
        std::string entries = evidence_list(f.processing_evidence);
        if (entries.empty()) entries = *f.frame_type;
        return "a processed result, not a raw frame (" + entries + ")";
    }
    if (!f.project_name) return "no target assigned";
    if (!f.has_session || !f.session_date) return "no observing night";
    return "cannot be placed without guessing";
}

std::string skip_reason(const db::Frame& frame, const db::ObservingSession* session, const db::Project* project)
{
    return skip_reason(placement_facts(frame, session, project));
}

// ---- Plan

std::vector<std::pair<fs::path, std::vector<size_t>>> OrganisePlan::by_target_directory() const
{
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < moves.size(); ++i) groups[moves[i].target.parent_path().string()].push_back(i);
    std::vector<std::pair<fs::path, std::vector<size_t>>> out;
    out.reserve(groups.size());
    for (auto& [folder, indexes] : groups) out.emplace_back(fs::path(folder), std::move(indexes));
    return out;
}

int64_t OrganisePlan::companion_count() const
{
    int64_t n = 0;
    for (const auto& m : moves) n += int64_t(m.companions.size());
    return n;
}

std::vector<fs::path> find_companions(const fs::path& source)
{
    FolderListings listings;
    return companions_in(listings, source);
}

struct CompanionFinder::Listings {
    folder_listing::FolderListings folders;
};

CompanionFinder::CompanionFinder() : listings_(std::make_unique<Listings>()) {}
CompanionFinder::~CompanionFinder() = default;

std::vector<fs::path> CompanionFinder::find(const fs::path& source)
{
    return companions_in(listings_->folders, source);
}

namespace {

struct PlanRow {
    int64_t id = 0;
    std::string relative_path;
    std::optional<std::string> file_name;
    std::optional<int64_t> file_size_bytes;
    std::optional<std::string> file_hash;
    std::optional<std::string> file_mtime;
    std::optional<std::string> captured_at;
    std::optional<std::string> quarantined_at;
    std::optional<std::string> mount;
    int64_t location_id = 0;
    uint32_t facts = 0;  // index into the plan's shared facts
};

// Frames of one capture block share their placement facts: a plan of a
// hundred thousand frames holds each distinct set once, not once per frame.
struct FactsPool {
    std::vector<PlacementFacts> all;
    PlacementFacts reading;
    uint32_t intern()
    {
        if (all.empty() || !(all.back() == reading)) all.push_back(reading);
        return uint32_t(all.size() - 1);
    }
};

}  // namespace

void read_placement_facts(db::Statement& st, int first, PlacementFacts& f)
{
    f.frame_type = st.get_opt_text(first);
    f.processing_origin = st.get_opt_text(first + 1);
    f.processing_evidence = st.get_opt_text(first + 2);
    f.exposure_seconds = st.get_opt_double(first + 3);
    f.filter = st.get_opt_text(first + 4);
    f.gain = st.get_opt_double(first + 5);
    f.offset = st.get_opt_double(first + 6);
    f.set_temp_c = st.get_opt_double(first + 7);
    f.binning_x = st.get_opt_int(first + 8);
    f.binning_y = st.get_opt_int(first + 9);
    f.instrument = st.get_opt_text(first + 10);
    f.telescope = st.get_opt_text(first + 11);
    f.has_session = st.get_opt_int(first + 12).has_value();
    f.session_date = st.get_opt_text(first + 13);
    f.project_name = st.get_opt_text(first + 14);
}

PreviewSamples preview_samples(db::Session& db)
{
    PreviewSamples out;
    out.aliases = equipment::canonical_names(db);
    // Newest first by row: the walk back stops at the first frame that places,
    // so a large catalogue is not sorted for one sample. A few rows are
    // looked at, as masters and processing output place nowhere.
    auto first_placed = [&](const std::string& condition) -> std::optional<PlacementFacts> {
        auto& st = db.prepare(
            "SELECT frame.frame_type, frame.processing_origin, frame.processing_evidence, frame.exposure_seconds,"
            " frame.filter, frame.gain, frame.offset, frame.set_temp_c, frame.binning_x, frame.binning_y,"
            " frame.instrument, frame.telescope, session.id, session.session_date, project.name"
            " FROM frame LEFT JOIN session ON session.id = frame.session_id"
            " LEFT JOIN project ON project.id = frame.project_id WHERE frame.quarantined_at IS NULL AND " +
            condition + " ORDER BY frame.id DESC LIMIT 64");
        std::optional<PlacementFacts> found;
        while (!found && st.step()) {
            PlacementFacts f;
            read_placement_facts(st, 0, f);
            if (relative_target(f, DEFAULT_PROJECT_TEMPLATE, DEFAULT_POOL_TEMPLATE, out.aliases)) found = f;
        }
        st.reset();
        return found;
    };
    out.light = first_placed("frame.frame_type = 'light' AND frame.project_id IS NOT NULL");
    std::string pool_types;
    for (const auto& type : scanner::POOL_FRAME_TYPES)
        pool_types += std::string(pool_types.empty() ? "'" : ", '") + std::string(type) + "'";
    out.pool = first_placed("frame.frame_type IN (" + pool_types + ")");
    return out;
}

namespace {

const char* PLAN_COLUMNS =
    "SELECT frame.id, frame.relative_path, frame.file_name, frame.file_size_bytes, frame.file_hash, "
    "frame.file_mtime, frame.captured_at, frame.quarantined_at, storage_location.last_known_mount, "
    "frame.frame_type, frame.processing_origin, frame.processing_evidence, frame.exposure_seconds, frame.filter, "
    "frame.gain, frame.offset, frame.set_temp_c, frame.binning_x, frame.binning_y, frame.instrument, "
    "frame.telescope, session.id, session.session_date, project.name, frame.storage_location_id "
    "FROM frame JOIN storage_location ON storage_location.id = frame.storage_location_id "
    "LEFT JOIN session ON session.id = frame.session_id LEFT JOIN project ON project.id = frame.project_id ";

PlanRow read_plan_row(db::Statement& st, FactsPool& pool)
{
    PlanRow r;
    r.id = st.get_int(0);
    r.relative_path = st.get_text(1);
    r.file_name = st.get_opt_text(2);
    r.file_size_bytes = st.get_opt_int(3);
    r.file_hash = st.get_opt_text(4);
    r.file_mtime = st.get_opt_text(5);
    r.captured_at = st.get_opt_text(6);
    r.quarantined_at = st.get_opt_text(7);
    r.mount = st.get_opt_text(8);
    read_placement_facts(st, 9, pool.reading);
    r.location_id = st.get_int(24);
    r.facts = pool.intern();
    return r;
}

std::optional<std::string> mtime_text(const fs::path& path, int64_t* size)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (size) *size = int64_t(info.st_size);
    const int64_t ns = int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec);
    return std::to_string(ns);
}

struct Claim {
    int64_t frame_id;
    fs::path source;
    size_t row;
    fs::path target;
};

std::string swap_ascii_case(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

bool folder_holds_exactly(const fs::path& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (name == e->d_name) {
            found = true;
            break;
        }
    ::closedir(d);
    return found;
}

// Asked of one entry `name` of `dir`: absent when it cannot tell.
std::optional<bool> folds_by_entry(const fs::path& dir, const std::string& name)
{
    const std::string other = swap_ascii_case(name);
    if (other == name) return std::nullopt;
    struct stat a {
    }, b{};
    if (::lstat((dir / name).c_str(), &a) != 0) return std::nullopt;
    if (::lstat((dir / other).c_str(), &b) != 0) return errno == ENOENT ? std::optional(false) : std::nullopt;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    // A FUSE driver may number one file differently under each name: the
    // other spelling is a file of its own only when the folder lists it.
    return !folder_holds_exactly(dir, other);
}

// Whether the file system holding the existing folder `dir` takes two names
// that differ only in case for one (exFAT, FAT, and NTFS as Windows formats
// it). Asked by looking up an entry of the folder under its other case,
// else the folder's own name; in an empty folder of a fresh drive a probe
// file is made and removed again. When nothing can be asked, a file system
// known to fold (or a FUSE one, which may) counts as folding: a plan that
// leaves a name twin in place is honest, one that promises it is not.
bool file_system_folds_case(const fs::path& dir)
{
    if (DIR* d = ::opendir(dir.c_str())) {
        std::optional<bool> answer;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || swap_ascii_case(name) == name) continue;
            answer = folds_by_entry(dir, name);
            if (answer) break;
        }
        ::closedir(d);
        if (answer) return *answer;
    }
    struct stat self {
    }, parent{};
    if (dir.has_parent_path() && dir.parent_path() != dir && ::stat(dir.c_str(), &self) == 0 &&
        ::stat(dir.parent_path().c_str(), &parent) == 0 && self.st_dev == parent.st_dev)
        if (const auto answer = folds_by_entry(dir.parent_path(), dir.filename().string())) return *answer;
    const std::string probe = ".keldary-case-probe-" + std::to_string(::getpid());
    const int fd = ::open((dir / probe).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        struct stat info {};
        const bool folds = ::lstat((dir / swap_ascii_case(probe)).c_str(), &info) == 0;
        ::unlink((dir / probe).c_str());
        return folds;
    }
    struct statfs fs_info {};
    if (::statfs(dir.c_str(), &fs_info) != 0) return true;
    constexpr long MSDOS_MAGIC = 0x4d44, EXFAT_MAGIC = 0x2011BAB0, FUSE_MAGIC = 0x65735546;
    const long type = long(fs_info.f_type);
    return type == MSDOS_MAGIC || type == EXFAT_MAGIC || type == FUSE_MAGIC;
}

}  // namespace

int64_t mtime_ns(const struct ::stat& info)
{
    return int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec);
}

OrganisePlan build_plan(db::Session& db, const fs::path& root_in, const std::string& project_template,
                        const std::string& pool_template, const std::optional<std::set<int64_t>>& frame_ids)
{
    if (root_in.empty()) throw PlanError("no archive root was given");
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(root_in), ec);
    if (ec) root = fs::absolute(root_in).lexically_normal();
    // A path from the file-system root is reachable by definition here; what
    // can be refused is a root that is a file.
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        throw PlanError("the archive root is not a folder: " + root.string());
    // A catalogued disk that is unplugged leaves its empty mount folder
    // behind; the plan must not file the archive onto the system disk there.
    if (const auto mount = known_mount_containing(db, root); mount && !is_mounted_at(*mount))
        throw ArchiveUnavailableError(mount->string());

    std::vector<PlanRow> rows;
    FactsPool facts_pool;
    if (!frame_ids) {
        rows.reserve(size_t(db.scalar_int("SELECT count(*) FROM frame").value_or(0)));
        // Sorted here rather than by SQLite: its sorter copies every wide row.
        auto& st = db.prepare(std::string(PLAN_COLUMNS));
        while (st.step()) rows.push_back(read_plan_row(st, facts_pool));
        st.reset();
    } else {
        std::vector<int64_t> ids(frame_ids->begin(), frame_ids->end());
        const size_t chunk = 500;
        for (size_t i = 0; i < ids.size(); i += chunk) {
            const size_t n = std::min(chunk, ids.size() - i);
            std::string sql = std::string(PLAN_COLUMNS) + "WHERE frame.id IN (";
            for (size_t k = 0; k < n; ++k) sql += k ? ",?" : "?";
            sql += ")";
            auto& st = db.prepare(sql);
            for (size_t k = 0; k < n; ++k) st.bind(int(k + 1), ids[i + k]);
            while (st.step()) rows.push_back(read_plan_row(st, facts_pool));
            st.reset();
        }
    }
    // Byte order of the relative path; equal paths (other volumes) in no particular order.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return rows[a].relative_path < rows[b].relative_path; });
    const equipment::AliasMap aliases = equipment::canonical_names(db);

    OrganisePlan plan;
    plan.root = root;
    FolderListings listings;
    VolumeCache volumes_seen;
    std::unordered_map<std::string, Claim> claimed;
    const auto root_device = device_of(root);
    std::optional<db::StorageLocation> root_location;
    bool root_location_read = false;

    // Written after the walk, so hashing collisions never holds the
    // catalogue's write lock.
    std::vector<std::pair<int64_t, std::string>> hashes_to_store;
    auto hash_of = [&](PlanRow& row, const fs::path& source) -> std::optional<std::string> {
        if (row.file_hash) return row.file_hash;
        int64_t size = 0;
        const auto mtime = mtime_text(source, &size);
        if (!mtime) return std::nullopt;
        std::string digest;
        try {
            // A buffer no larger than the file: the digest is the same, and
            // a small file costs no zeroed megabyte.
            const int64_t chunk = std::clamp<int64_t>(size, 4096, checksums::DEFAULT_CHUNK_SIZE);
            digest = checksums::file_hash(source, chunk);
        } catch (const OSError&) {
            return std::nullopt;
        }
        // Stored only while the file is still what the row describes.
        if (row.file_size_bytes && *row.file_size_bytes == size && row.file_mtime && *row.file_mtime == *mtime)
            hashes_to_store.emplace_back(row.id, digest);
        row.file_hash = digest;
        return digest;
    };

    // What rows name on the root's volume, read once when every frame is
    // planned (a scoped plan asks per target instead).
    std::optional<std::unordered_set<std::string>> named_on_root;
    auto named_by_a_row = [&](const fs::path& target) {
        if (!root_location_read) {
            root_location_read = true;
            try {
                root_location = find_location_for(db, root, volumes_seen);
            } catch (const OSError&) {
                // A volume that cannot be described now fails at run time instead.
            }
            if (root_location && !frame_ids) {
                named_on_root.emplace();
                for (const PlanRow& r : rows)
                    if (r.location_id == root_location->id) named_on_root->insert(r.relative_path);
            }
        }
        if (!root_location) return false;
        const std::string rel = relative_to_volume(target, *root_location);
        if (named_on_root) return named_on_root->count(rel) != 0;
        return db
            .scalar_int("SELECT id FROM frame WHERE storage_location_id = ? AND relative_path = ?", root_location->id,
                        rel)
            .has_value();
    };
    // Rendered folders, each made absolute and checked against the root once.
    struct TargetFolder {
        fs::path dir;
        bool below_root = false;
        std::optional<bool> exists;
        std::optional<uint64_t> device;
        // Its file system takes names that differ only in case for one.
        bool folds_case = false;
    };
    std::map<std::optional<uint64_t>, bool> folding_devices;
    std::unordered_map<std::string, TargetFolder> folders;
    const PlacementFacts* last_facts = nullptr;
    std::optional<std::string> last_folder;

    for (const size_t index : order) {
        PlanRow& row = rows[index];
        const fs::path source = absolute_source(row.relative_path, row.mount);
        if (row.quarantined_at) {
            plan.skipped.push_back({row.id, source, REASON_IN_QUARANTINE});
            continue;
        }
        // Frames of one folder mostly share their facts: render once for them.
        std::optional<std::string> folder;
        const PlacementFacts& facts = facts_pool.all[row.facts];
        if (last_facts == &facts) {
            folder = last_folder;
        } else {
            folder = relative_target(facts, project_template, pool_template, aliases);
            last_facts = &facts;
            last_folder = folder;
        }
        if (!folder) {
            plan.skipped.push_back({row.id, source, skip_reason(facts)});
            continue;
        }
        auto [slot, fresh] = folders.try_emplace(*folder);
        TargetFolder& target_folder = slot->second;
        if (fresh) {
            target_folder.dir = (folder->empty() ? root : root / fs::path(*folder)).lexically_normal();
            if (!target_folder.dir.has_filename()) target_folder.dir = target_folder.dir.parent_path();
            target_folder.below_root = target_folder.dir == root || lexically_below(target_folder.dir / "x", root);
            // A folder of the archive that is a link (onto another file
            // system, say): the move, its manifest and the catalogue all name
            // the file where it really lies, and its volume is that place's.
            if (target_folder.below_root) {
                target_folder.dir = resolved_root(target_folder.dir);
                target_folder.device = device_of(target_folder.dir);
                const auto device = target_folder.device ? target_folder.device : root_device;
                auto [known, unasked] = folding_devices.try_emplace(device, false);
                if (unasked) known->second = file_system_folds_case(file_safety::nearest_existing(target_folder.dir));
                target_folder.folds_case = known->second;
            }
        }
        const std::string stored_name =
            row.file_name && !row.file_name->empty() ? *row.file_name : source.filename().string();
        if (!target_folder.below_root || stored_name.find('/') != std::string::npos || stored_name == "." ||
            stored_name == "..") {
            plan.skipped.push_back({row.id, source, REASON_OUTSIDE_ROOT});
            continue;
        }
        // The archive may be a disk formatted for Windows: the name the file
        // gets there is one every such volume can hold and open again.
        const std::string name = volume_safe_name(stored_name);
        if (name.find('/') != std::string::npos) {
            plan.skipped.push_back({row.id, source, REASON_OUTSIDE_ROOT});
            continue;
        }
        const fs::path target = target_folder.dir / name;
        if (target.native() == source.native() ||
            (source.native().size() >= name.size() &&
             source.native().compare(source.native().size() - name.size(), name.size(), name) == 0 &&
             target == source.lexically_normal())) {
            ++plan.already_in_place;
            continue;
        }
        // The file system's own view of a name: on one that folds case, two
        // names differing only in case are one target.
        const std::string key = target_folder.folds_case ? casefold(target.native()) : target.native();
        // A link is never moved (the run refuses it); it claims no name.
        struct stat source_info {};
        const bool source_seen = ::lstat(source.c_str(), &source_info) == 0;
        if (source_seen && S_ISLNK(source_info.st_mode)) {
            plan.skipped.push_back({row.id, source, SOURCE_IS_LINK});
            continue;
        }
        if (auto it = claimed.find(key); it != claimed.end()) {
            const Claim& first = it->second;
            std::string reason;
            PlanRow& earlier = rows[first.row];
            const bool earlier_exists = db.scalar_int("SELECT 1 FROM frame WHERE id = ?", first.frame_id).has_value();
            if (!earlier_exists) {
                reason = "name taken by frame " + std::to_string(first.frame_id);
            } else {
                bool duplicate = false;
                if (row.file_size_bytes && earlier.file_size_bytes &&
                    *row.file_size_bytes == *earlier.file_size_bytes && row.captured_at == earlier.captured_at) {
                    const auto a = hash_of(earlier, first.source);
                    const auto b = hash_of(row, source);
                    duplicate = a && b && *a == *b;
                }
                if (duplicate)
                    reason = "duplicate of " + first.source.filename().string() + " in " +
                        first.source.parent_path().filename().string();
                else if (first.target.native() != target.native())
                    reason = "same name as frame " + std::to_string(first.frame_id) + " but for upper and lower " +
                        "case, which the destination drive does not tell apart";
                else
                    reason = "different file with the same name as frame " + std::to_string(first.frame_id);
            }
            plan.skipped.push_back({row.id, source, reason});
            continue;
        }
        // Nothing can stand in a folder that is not there (the common case of
        // a first organise): only targets in existing folders are tested.
        if (!target_folder.exists) {
            struct stat folder_info {};
            target_folder.exists = ::stat(target_folder.dir.c_str(), &folder_info) == 0;
        }
        struct stat info {};
        if (*target_folder.exists && ::lstat(target.c_str(), &info) == 0) {
            plan.skipped.push_back({row.id, source, REASON_OCCUPIED});
            continue;
        }
        // A row that already names the target (its file gone) would be
        // shadowed by the moved one; the move would break the catalogue. The
        // targets lie on the root's volume (a volume mounted inside the root
        // is checked again when the file is moved).
        if (named_by_a_row(target)) {
            plan.skipped.push_back({row.id, source, REASON_NAMED_BY_ANOTHER_RECORD});
            continue;
        }
        claimed.emplace(key, Claim{row.id, source, index, target});
        PlannedMove move;
        move.frame_id = row.id;
        move.source = source;
        move.target = target;
        move.companions = companions_in(listings, source);
        std::optional<uint64_t> source_device;
        if (source_seen) {
            source_device = uint64_t(source_info.st_dev);
            if (S_ISREG(source_info.st_mode)) plan.total_bytes += int64_t(source_info.st_size);
            move.planned_size = int64_t(source_info.st_size);
            move.planned_mtime_ns = mtime_ns(source_info);
        } else {
            source_device = device_of(source);
        }
        const auto& target_device = target_folder.device ? target_folder.device : root_device;
        move.crosses_volume = !(source_device && target_device && *source_device == *target_device);
        plan.moves.push_back(std::move(move));
    }
    for (const auto& [id, digest] : hashes_to_store)
        db.execute("UPDATE frame SET file_hash = ? WHERE id = ? AND file_hash IS NULL", digest, id);
    plan.destination = destination_volume_of(root);
    return plan;
}

}  // namespace keldary::file_ops
