// The catalogued-frame index: the rows below a scan's root, read range by
// range from the path index in every spelling their stored paths have.
#include "domain/ingest/catalogued_frames.h"

#include "domain/ingest/scanner.h"

#include <algorithm>

namespace keldary::scanner {

namespace {

constexpr char LIKE_ESCAPE = '/';

// The literal part of the subtree pattern: the root's leading names up to the
// first one outside ASCII, each followed by "/"; absent when the whole
// location must be read.
std::optional<std::string> subtree_prefix(const std::string& root_relative)
{
    const std::string canonical = volumes::canonical_relative_path(root_relative);
    if (canonical.empty()) return std::nullopt;
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= canonical.size()) {
        size_t end = canonical.find('/', start);
        if (end == std::string::npos) end = canonical.size();
        std::string name = canonical.substr(start, end - start);
        bool ascii = std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
        if (!ascii) break;
        kept.push_back(std::move(name));
        start = end + 1;
    }
    if (kept.empty()) return std::nullopt;
    std::string prefix;
    for (const auto& name : kept) prefix += name + "/";
    return prefix;
}

// The stored characters a character of the prefix stands for: LIKE ignores
// the letter case of ASCII letters, and a stored backslash counts as "/".
std::string stored_variants(char c)
{
    if (c >= 'a' && c <= 'z') return {c, char(c - 'a' + 'A')};
    if (c >= 'A' && c <= 'Z') return {c, char(c - 'A' + 'a')};
    if (c == '/') return {'/', '\\'};
    return {c};
}

// The first text after every text that starts with the prefix (whose last
// character is ASCII).
std::string past_prefix(std::string prefix)
{
    prefix.back() = char(prefix.back() + 1);
    return prefix;
}

// The spellings of the prefix the location's stored paths start with: every
// stored path matching "<prefix>%" (separators replaced, ASCII letter case
// ignored) starts with one of them. Found through the path index, one
// character at a time, trying only spellings that stored paths have: a few
// index look-ups instead of testing every path of the location.
std::vector<std::string> stored_spellings(db::Session& db, int64_t location_id, const std::string& prefix)
{
    db::Statement& probe = db.prepare(
        "SELECT 1 FROM frame WHERE storage_location_id = ? AND relative_path >= ? AND relative_path < ? LIMIT 1");
    std::vector<std::string> found;
    std::vector<std::string> open{std::string()};
    while (!open.empty()) {
        std::string spelled = std::move(open.back());
        open.pop_back();
        if (spelled.size() == prefix.size()) {
            found.push_back(std::move(spelled));
            continue;
        }
        for (char c : stored_variants(prefix[spelled.size()])) {
            std::string longer = spelled + c;
            probe.bind_all(location_id, longer, past_prefix(longer));
            const bool any = probe.step();
            probe.reset();
            if (any) open.push_back(std::move(longer));
        }
    }
    return found;
}

}  // namespace

namespace detail {

std::string catalogued_key(const std::string& stored)
{
    if (volumes::is_canonical_relative_path(stored)) return casefold(stored);
    std::string path = stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    auto canonical = volumes::try_canonical_relative_path(path);
    return casefold(canonical ? *canonical : path);
}

KnownFrames known_frames(db::Session& db, int64_t location_id, const std::string& root_relative)
{
    KnownFrames known;
    const std::string columns = "SELECT id, relative_path, file_size_bytes, file_mtime, scan_root_id, frame_type, "
                                "capture_purpose_source IS NOT NULL FROM frame WHERE storage_location_id = ?";
    // Stepping the statement streams the rows; only seven columns are read,
    // their texts straight from the statement. Every one of them lies in
    // ix_frame_browse, by location and path, so the rows come from that
    // index alone and no wide frame row is read.
    auto read_rows = [&](db::Statement& st) {
        while (st.step()) {
            known.add(st.get_int(0), st.get_text_view(1), st.get_opt_int(2),
                      st.is_null(3) ? std::nullopt : std::optional<std::string_view>(st.get_text_view(3)),
                      st.get_opt_int(4),
                      st.is_null(5) ? std::nullopt : std::optional<std::string_view>(st.get_text_view(5)),
                      st.get_int(6) != 0);
        }
        st.reset();
    };
    if (auto prefix = subtree_prefix(root_relative)) {
        // The rows below the root, as "<prefix>%" over the separator-repaired
        // path finds them, read range by range from the path index.
        db::Statement& st = db.prepare(columns + " AND relative_path >= ? AND relative_path < ?");
        for (const auto& spelled : stored_spellings(db, location_id, *prefix)) {
            st.bind_all(location_id, spelled, past_prefix(spelled));
            read_rows(st);
        }
        // In path order, as the index gives them when read in one go (which
        // one spelling's range already is).
        known.sort_by_path();
    } else {
        db::Statement& st = db.prepare(columns);
        st.bind_all(location_id);
        read_rows(st);
    }
    known.index();
    return known;
}

}  // namespace detail

std::string escape_like(const std::string& text) { return keldary::escape_like(text, LIKE_ESCAPE); }

std::optional<std::string> subtree_pattern(const std::string& root_relative)
{
    auto prefix = subtree_prefix(root_relative);
    if (!prefix) return std::nullopt;
    return escape_like(*prefix) + "%";
}

}  // namespace keldary::scanner
