#include "domain/ingest/scanner.h"

#include "base/logs.h"
#include "base/processors.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/timeutil.h"
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"
#include "db/name_search.h"
#include "db/page_cache_hold.h"
#include "db/rollup_batch.h"
#include "db/selections.h"
#include "db/verdict_lines.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/observing.h"
#include "domain/ingest/packed_frame.h"
#include "domain/ingest/purpose.h"
#include "domain/ingest/volumes.h"
#include "domain/sky/targets.h"

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace keldary::scanner {

namespace {

constexpr int64_t LOG_EVERY = 250;
constexpr size_t ID_BATCH = 500;
constexpr char LIKE_ESCAPE = '/';

// Frame indexes with long keys, whose one-by-one growth costs a first scan
// most; rebuilt in one sort when a scan adds many frames. (Rebuilding every
// plain frame index instead cost more: each rebuild reads every wide row.)
const std::vector<std::string> BULK_BUILT_FRAME_INDEXES{"ix_frame_raw_light_verdicts"};
// The name index's insert trigger, idle while a writer indexes names itself.
const std::string NAME_SEARCH_INSERT_TRIGGER = "frame_name_search_insert";
constexpr int64_t TRIGGER_HOLD_MINIMUM = 500;
constexpr size_t INSERT_BATCH = 256;

const log::Logger& logger()
{
    static const log::Logger& instance = log::get("keldary.domain.scanner");
    return instance;
}

std::string error_text(const std::exception& e) { return e.what(); }

// Stored paths written with Windows separators still name the same file.
std::string catalogued_key(const std::string& stored)
{
    if (volumes::is_canonical_relative_path(stored)) return casefold(stored);
    std::string path = stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    auto canonical = volumes::try_canonical_relative_path(path);
    return casefold(canonical ? *canonical : path);
}

// A folder's relative path and the name of an entry the walk listed in it: the
// name is the file system's own, so only a native separator splits it.
std::string join_relative(const std::string& parent, const std::string& name)
{
    std::string joined = parent.empty() ? name : parent + "/" + name;
    auto canonical = volumes::try_canonical_relative_path(joined, volumes::NATIVE);
    return canonical ? *canonical : joined;
}

bool contains(const std::vector<std::string>& values, const std::optional<std::string>& value)
{
    return value && std::find(values.begin(), values.end(), *value) != values.end();
}

bool in_any_tree(const std::string& relative, const std::vector<std::string>& trees)
{
    for (const auto& tree : trees)
        if (volumes::path_in_tree(relative, tree)) return true;
    return false;
}

// A hash of the path's case-folded form; plain ASCII is folded into the
// buffer given, without a text of its own.
size_t folded_hash(const std::string& path, std::string& buffer)
{
    if (!std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::hash<std::string>()(casefold(path));
    buffer.assign(path);
    for (char& c : buffer)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return std::hash<std::string>()(buffer);
}

struct FileStat {
    int64_t size = 0;
    int64_t mtime_ns = 0;  // since the epoch; stored as its decimal text
};

// Follows a link to a file, like opening it would. The files of one folder
// come one after the other, so they are looked up relative to their folder,
// which is opened once: one path lookup per folder instead of one per file.
class FileStats {
public:
    FileStats() = default;
    FileStats(const FileStats&) = delete;
    FileStats& operator=(const FileStats&) = delete;
    ~FileStats() { close_folder(); }

    FileStat stat(const std::string& full)
    {
        const size_t slash = full.rfind('/');
        struct stat info {};
        int rc = 0;
        // A path too long to look up whole fails as it always did.
        if (slash == std::string::npos || slash + 1 == full.size() || full.size() >= PATH_MAX) {
            rc = ::stat(full.c_str(), &info);
        } else {
            enter_folder(std::string_view(full.data(), slash == 0 ? 1 : slash));
            // A folder that cannot be opened says why through the whole path.
            rc = fd_ >= 0 ? ::fstatat(fd_, full.c_str() + slash + 1, &info, 0) : ::stat(full.c_str(), &info);
        }
        if (rc != 0) throw OSError(std::string(std::strerror(errno)) + ": '" + full + "'");
        return checked(full, info);
    }

    // Opens a regular file for reading and takes its size and time from the
    // open file: one look-up of its path instead of a stat and an open. -1
    // when it cannot be opened or is no regular file (stat() then says why).
    int open(const std::string& full, FileStat& st)
    {
        const size_t slash = full.rfind('/');
        int fd = -1;
        if (slash == std::string::npos || slash + 1 == full.size() || full.size() >= PATH_MAX) {
            fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else {
            enter_folder(std::string_view(full.data(), slash == 0 ? 1 : slash));
            fd = fd_ >= 0 ? ::openat(fd_, full.c_str() + slash + 1, O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                          : ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        st = checked(full, info);
        return fd;
    }

private:
    static FileStat checked(const std::string& path, const struct stat& info);
    void enter_folder(std::string_view folder)
    {
        if (folder == folder_) return;
        close_folder();
        folder_.assign(folder);
        fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    void close_folder()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        folder_.clear();
    }

    std::string folder_;
    int fd_ = -1;
};

FileStat FileStats::checked(const std::string& path, const struct stat& info)
{
    if (!S_ISREG(info.st_mode)) throw OSError("not a regular file: '" + path + "'");
    return {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec)};
}

// A catalogued frame as the read loop compares it, without a text of its
// own: its path lies in the catalogue's shared path text, its stored
// modification time is kept as the number it spells.
struct KnownFrame {
    int64_t id = 0;
    int64_t file_size_bytes = 0;
    int64_t file_mtime = 0;
    int64_t scan_root_id = 0;
    uint32_t path_at = 0;
    uint32_t path_length = 0;
    uint16_t frame_type = 0;  // index into the frame types met; 0: none
    bool has_size = false;
    // False also when the stored text is not the decimal the scan writes: such
    // a row never equals a file and is read again, as a text comparison did.
    bool has_mtime = false;
    bool has_scan_root = false;
    bool has_purpose_source = false;
    bool claimed = false;  // a walked file of this scan is this row's
};

// What the read loop noted for a catalogued frame it did not have to load.
struct Refresh {
    std::optional<std::string> relative_path;
    std::optional<int64_t> scan_root_id;
    std::optional<std::pair<std::string, std::string>> purpose;
};

struct Unreadable {
    fs::path path;
    std::string relative_path;
    std::string error;
};

// What is catalogued below the root, found by exact stored path first and by
// the folded form otherwise, so that a file is never matched to (and renamed
// onto) another row while a row of its own exact path exists. Held compactly:
// an unchanged rescan of a million frames compares against it without a heap
// text per row, and the folded look-up is only built once a path is missed.
class KnownFrames {
public:
    void add(int64_t id, std::string_view path, std::optional<int64_t> size, std::optional<std::string_view> mtime,
             std::optional<int64_t> scan_root_id, std::optional<std::string_view> frame_type, bool has_purpose_source)
    {
        KnownFrame row;
        row.id = id;
        row.path_at = uint32_t(paths_.size());
        row.path_length = uint32_t(path.size());
        paths_.append(path);
        if (paths_.size() > UINT32_MAX) throw RuntimeError("too many catalogued paths below one scan root");
        row.has_size = size.has_value();
        row.file_size_bytes = size.value_or(0);
        if (mtime) row.has_mtime = parse_mtime(*mtime, row.file_mtime);
        row.has_scan_root = scan_root_id.has_value();
        row.scan_root_id = scan_root_id.value_or(0);
        if (frame_type) row.frame_type = type_index(*frame_type);
        row.has_purpose_source = has_purpose_source;
        rows_.push_back(row);
    }
    // In path order (as the path index gives them), rows read last winning a tie.
    void sort_by_path()
    {
        auto by_path = [&](const KnownFrame& a, const KnownFrame& b) { return path(a) < path(b); };
        if (!std::is_sorted(rows_.begin(), rows_.end(), by_path)) std::stable_sort(rows_.begin(), rows_.end(), by_path);
    }
    // The exact look-up, built once the rows no longer move.
    void index()
    {
        size_t size = 16;
        while (size < rows_.size() * 2) size *= 2;
        slots_.assign(size, 0);
        for (size_t i = 0; i < rows_.size(); ++i) {
            size_t at = std::hash<std::string_view>()(path(rows_[i])) & (size - 1);
            for (;; at = (at + 1) & (size - 1)) {
                uint32_t& slot = slots_[at];
                if (slot == 0 || path(rows_[slot - 1]) == path(rows_[i])) {
                    slot = uint32_t(i + 1);  // of two rows of one path, the one read last
                    break;
                }
            }
        }
    }

    KnownFrame* exact(const std::string& relative_path) { return find_exact(relative_path); }
    // A row that no walked file names exactly and whose path folds like this
    // one's: on a volume that folds letter case any such row; on one that
    // keeps case apart only a row whose own file is gone (the file was renamed
    // in letter case), since a row whose file is there is that other file's.
    // A row written with Windows separators was written where case folds.
    KnownFrame* folded(const std::string& relative_path, bool volume_folds_case,
                       const std::function<bool(std::string_view)>& gone)
    {
        if (rows_.empty()) return nullptr;
        if (!folded_built_) build_folded();
        const std::string key = casefold(relative_path);
        // The row read last first, as an exact look-up takes it.
        if (auto it = by_folded_.find(key); it != by_folded_.end())
            for (auto at = it->second.rbegin(); at != it->second.rend(); ++at) {
                KnownFrame& row = rows_[*at];
                if (!row.claimed && (volume_folds_case || gone(path(row)))) return &row;
            }
        if (auto it = by_separators_.find(key); it != by_separators_.end())
            for (auto at = it->second.rbegin(); at != it->second.rend(); ++at)
                if (!rows_[*at].claimed) return &rows_[*at];
        return nullptr;
    }

    std::string_view path(const KnownFrame& row) const { return {paths_.data() + row.path_at, row.path_length}; }
    const std::optional<std::string>& frame_type(const KnownFrame& row) const { return frame_types_[row.frame_type]; }

private:
    KnownFrame* find_exact(std::string_view relative_path)
    {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>()(relative_path) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            if (path(rows_[slot - 1]) == relative_path) return &rows_[slot - 1];
        }
    }
    void build_folded()
    {
        folded_built_ = true;
        by_folded_.reserve(rows_.size());
        // A stored backslash may be part of a name (as the walk lists it) or
        // a Windows separator (a row to repair): the name is tried first.
        for (size_t i = 0; i < rows_.size(); ++i) {
            const std::string stored(path(rows_[i]));
            const auto native = volumes::try_canonical_relative_path(stored, volumes::NATIVE);
            const std::string own = casefold(native ? *native : stored);
            by_folded_[own].push_back(uint32_t(i));
            std::string windows = catalogued_key(stored);
            if (windows != own) by_separators_[std::move(windows)].push_back(uint32_t(i));
        }
    }
    uint16_t type_index(std::string_view type)
    {
        for (size_t i = 1; i < frame_types_.size(); ++i)
            if (*frame_types_[i] == type) return uint16_t(i);
        if (frame_types_.size() >= UINT16_MAX) throw RuntimeError("too many frame types");
        frame_types_.emplace_back(std::string(type));
        return uint16_t(frame_types_.size() - 1);
    }
    // The decimal text the scan writes (optional "-", digits, no leading zero).
    static bool parse_mtime(std::string_view text, int64_t& out)
    {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (error != std::errc() || end != text.data() + text.size()) return false;
        const size_t first_digit = text[0] == '-' ? 1 : 0;
        return text[first_digit] != '0' || text == "0";
    }

    std::vector<KnownFrame> rows_;
    std::string paths_;
    std::vector<uint32_t> slots_;                                        // 1 + row index, 0: empty
    std::vector<std::optional<std::string>> frame_types_{std::nullopt};  // [0]: none
    bool folded_built_ = false;
    std::unordered_map<std::string, std::vector<uint32_t>> by_folded_;  // in the order read
    std::unordered_map<std::string, std::vector<uint32_t>> by_separators_;
};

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

db::ScanRoot get_or_create_scan_root(db::Session& db, int64_t location_id, const std::string& root_relative)
{
    const std::string key = casefold(root_relative);
    auto rows = db::select<db::ScanRoot>(db, "WHERE storage_location_id = ? ORDER BY id", location_id);
    // The root's own spelling first (its names may hold backslashes), then a
    // row written with Windows separators.
    auto found =
        std::find_if(rows.begin(), rows.end(), [&](const db::ScanRoot& r) { return casefold(r.relative_path) == key; });
    if (found == rows.end())
        found = std::find_if(rows.begin(), rows.end(),
                             [&](const db::ScanRoot& r) { return catalogued_key(r.relative_path) == key; });
    if (found != rows.end()) {
        db::ScanRoot row = *found;
        if (row.relative_path != root_relative) {
            row.relative_path = root_relative;
            db.execute("UPDATE scan_root SET relative_path = ? WHERE id = ?", root_relative, row.id);
        }
        return row;
    }
    db::ScanRoot row;
    row.storage_location_id = location_id;
    row.relative_path = root_relative;
    row.first_scanned_at = now_iso();
    row.last_scanned_at = row.first_scanned_at;
    row.scan_count = 0;
    db::insert(db, row);
    db.flush();
    return row;
}

void finish_scan_root(db::Session& db, int64_t scan_root_id, const ScanResult& result)
{
    db.execute(
        "UPDATE scan_root SET last_scanned_at = ?, scan_count = scan_count + 1, files_seen = ?, frames_added = ?, "
        "frames_updated = ?, frames_unchanged = ?, unreadable_files = ?, artifact_files = ? WHERE id = ?",
        now_iso(), result.files_seen, result.frames_added, result.frames_updated, result.frames_unchanged,
        int64_t(result.unreadable.size()), result.artifacts.files(), scan_root_id);
}

void record_unreadable(db::Session& db, int64_t location_id, int64_t scan_root_id, const std::string& scanned_at,
                       const std::vector<Unreadable>& unreadable)
{
    std::set<std::string> paths;
    for (const auto& u : unreadable) {
        paths.insert(u.relative_path);
        std::optional<int64_t> size;
        struct stat info {};
        if (::stat(u.path.c_str(), &info) == 0) size = int64_t(info.st_size);
        auto existing = db.scalar_int("SELECT id FROM scan_error WHERE storage_location_id = ? AND relative_path = ?",
                                      location_id, u.relative_path);
        if (existing) {
            db.execute("UPDATE scan_error SET scan_root_id = ?, size_bytes = ?, error = ?, last_seen_at = ? "
                       "WHERE id = ?",
                       scan_root_id, size, u.error, scanned_at, *existing);
        } else {
            db::ScanError row;
            row.storage_location_id = location_id;
            row.scan_root_id = scan_root_id;
            row.relative_path = u.relative_path;
            row.size_bytes = size;
            row.error = u.error;
            row.first_seen_at = scanned_at;
            row.last_seen_at = scanned_at;
            db::insert(db, row);
        }
    }
    std::vector<std::pair<int64_t, std::string>> stale;
    {
        auto& st = db.prepare("SELECT id, relative_path FROM scan_error WHERE scan_root_id = ? ORDER BY id");
        st.bind_all(scan_root_id);
        while (st.step())
            if (!paths.count(st.get_text(1))) stale.emplace_back(st.get_int(0), st.get_text(1));
        st.reset();
    }
    for (const auto& [id, path] : stale) {
        db.execute("DELETE FROM scan_error WHERE id = ?", id);
        logger().info("scan error cleared, the file reads again: " + path);
    }
    db.flush();
}

// Writes what was noted for unchanged frames without loading them: one
// prepared statement per set of columns, run for each frame of that set
// (a statement over a list of values would be parsed anew for every batch).
void refresh_known_frames(db::Session& db, const std::string& scanned_at,
                          const std::vector<std::pair<int64_t, Refresh>>& refreshes)
{
    std::map<int, std::vector<const std::pair<int64_t, Refresh>*>> groups;
    for (const auto& r : refreshes) {
        int mask = (r.second.relative_path ? 1 : 0) | (r.second.scan_root_id ? 2 : 0) | (r.second.purpose ? 4 : 0);
        groups[mask].push_back(&r);
    }
    for (const auto& [mask, rows] : groups) {
        std::string sql = "UPDATE frame SET scanned_at = ?";
        if (mask & 1) sql += ", relative_path = ?";
        if (mask & 2) sql += ", scan_root_id = ?";
        if (mask & 4) sql += ", capture_purpose = ?, capture_purpose_source = ?";
        sql += " WHERE id = ?";
        db::Statement& st = db.prepare(sql);
        for (const auto* row : rows) {
            const auto& [id, r] = *row;
            int idx = 1;
            st.bind(idx++, scanned_at);
            if (mask & 1) st.bind(idx++, *r.relative_path);
            if (mask & 2) st.bind(idx++, *r.scan_root_id);
            if (mask & 4) {
                st.bind(idx++, r.purpose->first);
                st.bind(idx++, r.purpose->second);
            }
            st.bind(idx++, id);
            st.run();
            st.reset();
        }
    }
    db.flush();
}

// Takes the metadata over: the header read is written once and not copied.
void apply_metadata(db::Frame& f, fits_reader::FrameMetadata&& m)
{
    f.file_name = std::move(m.file_name);
    f.captured_at = std::move(m.captured_at);
    f.frame_type = std::move(m.frame_type);
    f.exposure_seconds = std::move(m.exposure_seconds);
    f.filter = std::move(m.filter);
    f.gain = std::move(m.gain);
    f.offset = std::move(m.offset);
    f.ccd_temp_c = std::move(m.ccd_temp_c);
    f.set_temp_c = std::move(m.set_temp_c);
    f.binning_x = std::move(m.binning_x);
    f.binning_y = std::move(m.binning_y);
    f.instrument = std::move(m.instrument);
    f.telescope = std::move(m.telescope);
    f.focal_length_mm = std::move(m.focal_length_mm);
    f.pixel_size_um = std::move(m.pixel_size_um);
    f.image_width = std::move(m.image_width);
    f.image_height = std::move(m.image_height);
    f.object = std::move(m.object);
    f.frame_ra = std::move(m.frame_ra);
    f.frame_dec = std::move(m.frame_dec);
    f.frame_ra_deg = std::move(m.frame_ra_deg);
    f.frame_dec_deg = std::move(m.frame_dec_deg);
    f.airmass = std::move(m.airmass);
    f.object_alt = std::move(m.object_alt);
    f.software = std::move(m.software);
    f.read_mode = std::move(m.read_mode);
    f.bayer_pattern = std::move(m.bayer_pattern);
    f.site_lat = std::move(m.site_lat);
    f.site_lon = std::move(m.site_lon);
    f.site_elev_m = std::move(m.site_elev_m);
    f.processing_origin = std::move(m.processing_origin);
    if (m.processing_evidence.empty())
        f.processing_evidence.reset();
    else
        f.processing_evidence = Json(m.processing_evidence);
    f.raw_header = std::move(m.raw_header);
}

using NightKey = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                            std::optional<double>, std::optional<std::string>>;

NightKey night_key(const observing::Group& g)
{
    return {g.night, g.instrument, g.telescope, g.focal_length_mm, g.filter_name};
}

class Persister {
public:
    Persister(db::Session& db, ScanResult& result) : db_(db), result_(result) {}

    int64_t project_for(const std::string& raw_object)
    {
        auto cached = projects_.find(raw_object);
        if (cached != projects_.end()) return cached->second;
        // A raw text seen before keeps its project even when its normalised
        // form would now be another name.
        if (auto alias = db_.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = ? ORDER BY id LIMIT 1",
                                        raw_object)) {
            projects_[raw_object] = *alias;
            return *alias;
        }
        const std::string name = targets::normalise_target_name(raw_object);
        std::optional<int64_t> id = db_.scalar_int("SELECT id FROM project WHERE name = ? ORDER BY id LIMIT 1", name);
        if (!id) {
            db::Project p;
            p.name = name;
            db::insert(db_, p);
            id = p.id;
            ++result_.projects_created;
        }
        db::ObjectAlias alias;
        alias.raw_object = raw_object;
        alias.project_id = *id;
        db::insert(db_, alias);
        db_.flush();
        projects_[raw_object] = *id;
        return *id;
    }

    int64_t session_for(const observing::Group& g, std::optional<int64_t> project_id)
    {
        auto& st = db_.prepare(
            "SELECT id, setup_id FROM session WHERE session_date IS ? AND instrument IS ? AND telescope IS ? "
            "AND focal_length_mm IS ? AND filter_name IS ? AND project_id IS ? ORDER BY id LIMIT 1");
        st.bind_all(g.night, g.instrument, g.telescope, g.focal_length_mm, g.filter_name, project_id);
        std::optional<int64_t> id, setup_id;
        if (st.step()) {
            id = st.get_int(0);
            setup_id = st.get_opt_int(1);
        }
        st.reset();
        if (!id) {
            db::ObservingSession s;
            s.project_id = project_id;
            s.session_date = g.night;
            s.instrument = g.instrument;
            s.telescope = g.telescope;
            s.focal_length_mm = g.focal_length_mm;
            s.filter_name = g.filter_name;
            s.site_lat = g.site_lat;
            s.site_lon = g.site_lon;
            s.site_elev_m = g.site_elev_m;
            db::insert(db_, s);
            db_.flush();
            id = s.id;
            ++result_.sessions_created;
        }
        if (!setup_id) {
            if (auto match = matching_setup(g.instrument, g.telescope))
                db_.execute("UPDATE session SET setup_id = ? WHERE id = ?", *match, *id);
        }
        return *id;
    }

private:
    // The one named setup of the rig, through the confirmed equipment aliases;
    // setups and aliases are read once per scan, at the first block that needs them.
    std::optional<int64_t> matching_setup(const std::optional<std::string>& camera,
                                          const std::optional<std::string>& telescope)
    {
        if (!camera || camera->empty() || !telescope || telescope->empty()) return std::nullopt;
        if (!setups_) setups_.emplace(db_);
        return setups_->match(camera, telescope);
    }

    db::Session& db_;
    ScanResult& result_;
    std::map<std::string, int64_t> projects_;
    std::optional<equipment::SetupMatcher> setups_;
};

std::map<int64_t, db::Frame> frames_by_id(db::Session& db, std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::map<int64_t, db::Frame> rows;
    for (size_t start = 0; start < ids.size(); start += ID_BATCH) {
        const size_t end = std::min(ids.size(), start + ID_BATCH);
        std::string clause = "WHERE id IN (";
        for (size_t i = start; i < end; ++i) clause += (i > start ? ", ?" : "?");
        clause += ")";
        auto& st = db::select_statement<db::Frame>(db, clause);
        int idx = 1;
        for (size_t i = start; i < end; ++i) st.bind(idx++, ids[i]);
        while (st.step()) {
            auto row = db::read_row<db::Frame>(st);
            rows.emplace(row.id, std::move(row));
        }
        st.reset();
    }
    return rows;
}

// How a frame's type decides its project.
enum class ProjectRule : uint8_t { Own, Pool, SessionBound };

ProjectRule project_rule(const std::optional<std::string>& frame_type)
{
    if (contains(POOL_FRAME_TYPES, frame_type)) return ProjectRule::Pool;
    if (contains(SESSION_BOUND_FRAME_TYPES, frame_type)) return ProjectRule::SessionBound;
    return ProjectRule::Own;
}

std::atomic<IndexRebuild> g_index_rebuild{IndexRebuild::Auto};

bool rebuild_indexes(db::Session& db, int64_t new_frames)
{
    switch (g_index_rebuild.load(std::memory_order_relaxed)) {
    case IndexRebuild::Always: return true;
    case IndexRebuild::Never: return false;
    case IndexRebuild::Auto: break;
    }
    if (new_frames == 0) return false;
    // The highest id bounds the rows from above without counting them.
    const int64_t held = db.scalar_int("SELECT max(id) FROM frame").value_or(0);
    return db::BulkWriteHold::worth_holding(held, new_frames);
}

bool hold_insert_trigger(int64_t new_frames)
{
    switch (g_index_rebuild.load(std::memory_order_relaxed)) {
    case IndexRebuild::Always: return true;
    case IndexRebuild::Never: return false;
    case IndexRebuild::Auto: break;
    }
    // Setting it aside and back changes the schema, which every statement of
    // the connection then prepares anew: not worth it for a few frames.
    return new_frames >= TRIGGER_HOLD_MINIMUM;
}

// Unpacks the frames waiting for the commit on a thread of its own, a few
// stretches ahead of the writer: once headers are read on many threads, the
// writer's thread is what a first scan waits for, and it is left the
// catalogue's work alone. Frames are taken in order, each once; a frame that
// cannot be unpacked throws where it is taken, as unpacking it there would.
class UnpackAhead {
public:
    explicit UnpackAhead(const std::vector<PackedFrame>& records)
        : records_(records), chunks_((records.size() + CHUNK - 1) / CHUNK)
    {
        if (records.size() < WORTH_A_THREAD) return;
        for (auto& slot : slots_) slot.frames.resize(CHUNK);
        thread_ = spawn_thread("scan-unpack", [this] { run(); });
    }
    ~UnpackAhead() { finish(); }
    UnpackAhead(const UnpackAhead&) = delete;
    UnpackAhead& operator=(const UnpackAhead&) = delete;

    // Frame `index`, the one after the frame taken last.
    ScannedFrame take(size_t index)
    {
        if (!thread_.joinable()) return records_[index].unpack();
        const size_t chunk = index / CHUNK;
        Slot& slot = slots_[chunk % SLOTS];
        if (chunk != taking_) {
            // The stretch before is done with: its place is free for one ahead.
            {
                std::lock_guard lock(mutex_);
                taking_ = chunk;
            }
            freed_.notify_one();
        }
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return slot.chunk == chunk && (slot.made > index % CHUNK || slot.failure); });
        }
        const size_t at = index % CHUNK;
        if (at >= slot.made) std::rethrow_exception(slot.failure);
        return std::move(slot.frames[at]);
    }

    // Stops the thread; no frame is taken after.
    void finish()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_one();
        thread_.join();
    }

private:
    static constexpr size_t CHUNK = 256;
    static constexpr size_t SLOTS = 4;
    static constexpr size_t WORTH_A_THREAD = 2 * CHUNK;

    struct Slot {
        std::vector<ScannedFrame> frames;
        size_t chunk = ~size_t(0);  // the stretch it holds, none at first
        size_t made = 0;            // frames of it unpacked, in order
        std::exception_ptr failure;
    };

    void run()
    {
        for (size_t chunk = 0; chunk < chunks_; ++chunk) {
            Slot& slot = slots_[chunk % SLOTS];
            {
                std::unique_lock lock(mutex_);
                freed_.wait(lock, [&] { return stopping_ || chunk < taking_ + SLOTS; });
                if (stopping_) return;
                slot.chunk = chunk;
                slot.made = 0;
            }
            const size_t first = chunk * CHUNK;
            const size_t end = std::min(records_.size(), first + CHUNK);
            for (size_t i = first; i < end; ++i) {
                ScannedFrame frame;
                std::exception_ptr failure;
                try {
                    frame = records_[i].unpack();
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard lock(mutex_);
                    if (failure) {
                        slot.failure = failure;
                    } else {
                        slot.frames[i - first] = std::move(frame);
                        ++slot.made;
                    }
                }
                filled_.notify_one();
                if (failure) return;
            }
        }
    }

    const std::vector<PackedFrame>& records_;
    const size_t chunks_;
    Slot slots_[SLOTS];
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable filled_, freed_;
    size_t taking_ = 0;  // the stretch the writer takes from
    bool stopping_ = false;
};

void persist(db::Session& db, int64_t location_id, const std::string& scanned_at, bool compute_hashes,
             std::vector<PackedFrame>& records, PackedBytes& packed_bytes, int64_t new_frames, ScanResult& result)
{
    // Capture blocks and projects are decided over this scan's frames first,
    // so every frame row is written once, with its block and project.
    std::vector<ProjectRule> rules;
    rules.reserve(records.size());
    std::vector<int64_t> known_ids;
    std::vector<observing::Group> groups;
    {
        observing::SessionGrouper grouper;
        for (const auto& r : records) {
            const auto meta = r.observing_fields();
            rules.push_back(project_rule(meta.frame_type));
            grouper.add(meta);
        }
        groups = grouper.take();
    }
    auto only_session_bound = [&](const observing::Group& g) {
        return std::all_of(g.frames.begin(), g.frames.end(),
                           [&](size_t i) { return rules[i] == ProjectRule::SessionBound; });
    };
    Persister persister(db, result);
    std::vector<std::optional<int64_t>> group_project(groups.size());
    std::vector<int64_t> group_session(groups.size());
    std::map<NightKey, std::set<int64_t>> night_projects;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        if (targets::is_target(g.object) && !only_session_bound(g)) {
            group_project[gi] = persister.project_for(*g.object);
            night_projects[night_key(g)].insert(*group_project[gi]);
        }
        group_session[gi] = persister.session_for(g, group_project[gi]);
    }
    std::vector<std::optional<int64_t>> frame_session(records.size()), frame_project(records.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        std::optional<int64_t> fallback;
        auto it = night_projects.find(night_key(g));
        if (it != night_projects.end() && it->second.size() == 1) fallback = *it->second.begin();
        for (size_t i : g.frames) {
            frame_session[i] = group_session[gi];
            switch (rules[i]) {
            case ProjectRule::Pool: frame_project[i] = std::nullopt; break;
            case ProjectRule::SessionBound: frame_project[i] = group_project[gi] ? group_project[gi] : fallback; break;
            case ProjectRule::Own: frame_project[i] = group_project[gi]; break;
            }
        }
    }
    std::vector<ProjectRule>().swap(rules);
    std::vector<observing::Group>().swap(groups);

    // The new frames' names are indexed in bulk, not one by one by the trigger.
    db::NameSearchHold name_search(db);
    // A scan that adds many frames against what the catalogue holds (a first
    // scan, a large import) has the widest frame indexes built afresh after
    // its writes instead of growing them one random insert at a time. A scan
    // adding more than a few frames sets the idle insert trigger of the name
    // index aside: its mere presence makes every insert keep a statement journal.
    std::optional<db::BulkWriteHold> bulk_write;
    {
        std::vector<std::string> held;
        if (rebuild_indexes(db, new_frames)) held = BULK_BUILT_FRAME_INDEXES;
        if (hold_insert_trigger(new_frames)) {
            if (name_search.holding()) held.push_back(NAME_SEARCH_INSERT_TRIGGER);
            held.push_back(db::rollup::kBeforeInsertTrigger);
            held.push_back(db::rollup::kInsertTrigger);
            held.push_back(db::light_group_rollup::kBeforeInsertTrigger);
            held.push_back(db::light_group_rollup::kInsertTrigger);
            held.push_back(db::equipment_rollup::kInsertTrigger);
            // A new frame comes without a verdict, so the verdict lines'
            // insert trigger would be idle for every one of them; present,
            // it is compiled into each insert and costs it a sixth.
            held.push_back(db::verdict_lines::kInsertTrigger);
        }
        if (!held.empty()) bulk_write.emplace(db, held);
    }
    // While their insert triggers are held, the rollups take each batch
    // of new frames as it is inserted, from the rows in hand (a batch they
    // cannot sum from those is read back), before anything else is written:
    // an update of a known frame may sum its checksum's frames again. Known
    // frames read among a batch's new ones are thus written before the batch,
    // with the triggers held or not.
    auto is_held = [&](const char* trigger) {
        if (!bulk_write) return false;
        const auto names = bulk_write->held();
        return std::find(names.begin(), names.end(), trigger) != names.end();
    };
    const bool rollup_held = is_held(db::rollup::kInsertTrigger);
    const bool light_groups_held = is_held(db::light_group_rollup::kInsertTrigger);
    const bool equipment_held = is_held(db::equipment_rollup::kInsertTrigger);
    const bool verdict_lines_held = is_held(db::verdict_lines::kInsertTrigger);
    // New frames go in by the batch, in the order read, so they are numbered as before.
    std::vector<db::Frame> added;
    added.reserve(INSERT_BATCH);
    auto write_added = [&] {
        // A frame with a verdict would need what the held trigger writes.
        if (verdict_lines_held && std::any_of(added.begin(), added.end(), [](const db::Frame& row) {
                return row.analysis_detail.has_value();
            }))
            throw std::logic_error("a scan inserts frames with a verdict while the verdict lines' trigger is held");
        db::insert_rows(db, added);
        for (const auto& row : added) name_search.add(row.id, row.file_name);
        db::rollup_batch::add_new_rows(db, added, {rollup_held, light_groups_held, equipment_held});
        result.frames_added += int64_t(added.size());
        added.clear();
    };
    UnpackAhead unpacked(records);
    for (size_t i = 0; i < records.size(); ++i) {
        // The packed frames are let go together once all are written: freed
        // one by one among the row writes, their buffers left holes that the
        // writes only partly filled, and the scan's peak memory was higher.
        ScannedFrame r = unpacked.take(i);
        db::Frame row;
        if (r.known_id) {
            auto known = frames_by_id(db, {*r.known_id});
            if (!known.empty()) row = std::move(known.begin()->second);
        }
        apply_metadata(row, std::move(r.meta));
        row.relative_path = std::move(r.relative_path);
        row.file_size_bytes = r.size;
        row.file_mtime = std::move(r.mtime);
        row.storage_location_id = location_id;
        row.scanned_at = scanned_at;
        row.scan_root_id = r.scan_root_id;
        if (r.purpose) {
            row.capture_purpose = r.purpose->first;
            row.capture_purpose_source = r.purpose->second;
        }
        // A checksum of the file's earlier content would be a false proof that
        // a copy of the new content is identical.
        row.file_hash = compute_hashes ? std::move(r.file_hash) : std::nullopt;
        row.session_id = frame_session[i];
        row.project_id = frame_project[i];
        if (row.id) {
            db::update(db, row);
            ++result.frames_updated;
        } else {
            added.push_back(std::move(row));
            if (added.size() == INSERT_BATCH) write_added();
        }
    }
    write_added();
    unpacked.finish();
    std::vector<PackedFrame>().swap(records);
    packed_bytes = PackedBytes();
    name_search.finish();
    if (bulk_write) bulk_write->finish();
    db.flush();
}

// Both questions are answered from indexes holding the filter column: the
// frame rows themselves, wide with their headers, are never read.
std::vector<std::string> register_filters(db::Session& db)
{
    std::set<std::string> existing;
    {
        auto& st = db.prepare("SELECT raw_name FROM filter_definition");
        while (st.step()) existing.insert(st.get_text(0));
        st.reset();
    }
    std::set<std::string> names;
    {
        auto& st = db.prepare("SELECT DISTINCT filter FROM frame WHERE filter IS NOT NULL");
        while (st.step()) {
            std::string name = st.get_text(0);
            if (!is_blank(name)) names.insert(name);
        }
        st.reset();
    }
    // Whether a raw light lacks a filter matters only while the name for it is
    // not defined. The "+" keeps the frame-type index out of the plan: through
    // it every light row would be read, when the search finds none.
    if (!existing.count(filters::NO_FILTER_NAME)) {
        std::string lights = selections::raw_lights();
        const auto type_term = lights.find("frame_type = ");
        if (type_term != std::string::npos) lights.insert(type_term, "+");
        if (db.scalar_int("SELECT 1 FROM frame WHERE " + lights + " AND (filter IS NULL OR filter = '') LIMIT 1"))
            names.insert(filters::NO_FILTER_NAME);
    }
    std::vector<std::string> added;
    for (const auto& name : names) {  // std::set orders UTF-8 bytes: code-point order
        if (existing.count(name)) continue;
        db::FilterDefinition row;
        row.raw_name = name;
        db::insert(db, row);
        added.push_back(name);
    }
    db.flush();
    return added;
}

enum class EntryKind { Skip, Gone, File, Folder };

std::atomic<bool> g_trust_entry_types{true};

// What the walk makes of one directory entry: a folder is entered, a file or a
// link to a file is listed, a link to a folder is not entered, and sockets,
// pipes, devices (reading a pipe would block the scan) are passed over, each
// with why; an entry that vanished meanwhile is simply gone. The type the
// directory listing reports spares a stat per entry; only links, and file
// systems that report no type, are asked.
EntryKind entry_kind(int dir_fd, const char* name, unsigned char type, SkipKind& why)
{
    auto kind_of_mode = [](mode_t mode) {
        if (S_ISFIFO(mode)) return SkipKind::NamedPipe;
        if (S_ISSOCK(mode)) return SkipKind::Socket;
        if (S_ISCHR(mode) || S_ISBLK(mode)) return SkipKind::DeviceNode;
        return SkipKind::OtherType;
    };
    if (!g_trust_entry_types.load(std::memory_order_relaxed)) type = DT_UNKNOWN;
    if (type == DT_UNKNOWN) {
        struct stat own {};
        if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Gone;
        if (S_ISDIR(own.st_mode)) return EntryKind::Folder;
        if (S_ISREG(own.st_mode)) return EntryKind::File;
        if (!S_ISLNK(own.st_mode)) {
            why = kind_of_mode(own.st_mode);
            return EntryKind::Skip;
        }
        type = DT_LNK;
    }
    switch (type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_LNK: {
        struct stat target {};
        if (::fstatat(dir_fd, name, &target, 0) != 0) {
            struct stat own {};
            if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Gone;
            why = SkipKind::BrokenLink;
            return EntryKind::Skip;
        }
        if (S_ISREG(target.st_mode)) return EntryKind::File;
        why = S_ISDIR(target.st_mode) ? SkipKind::FolderLink : kind_of_mode(target.st_mode);
        return EntryKind::Skip;
    }
    case DT_FIFO: why = SkipKind::NamedPipe; return EntryKind::Skip;
    case DT_SOCK: why = SkipKind::Socket; return EntryKind::Skip;
    case DT_CHR:
    case DT_BLK: why = SkipKind::DeviceNode; return EntryKind::Skip;
    default: why = SkipKind::OtherType; return EntryKind::Skip;
    }
}

// parent + "/" + name in canonical form, where parent is the canonical path of
// the folder (or, when a ".." left it uncanonical, the plain join): a listed
// name is one component and joins as it is, unless the system separates at
// backslashes too.
std::string join_relative_fast(const std::string& parent, const std::string& name)
{
    if (volumes::NATIVE == volumes::Flavour::Windows && name.find('\\') != std::string::npos)
        return join_relative(parent, name);
    return parent.empty() ? name : parent + "/" + name;
}

// dir + "/" + name, without doubling the separator of the file-system root.
std::string join_path(const std::string& dir, const std::string& name)
{
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined += dir;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// Lists one folder: the files to keep and the folders to enter, each in
// case-folded name order, and what it leaves out with why.
void list_folder(const std::string& dir, const std::string& relative, const std::vector<std::string>& ignored,
                 std::vector<WalkedFile>& files_out, std::vector<std::pair<std::string, std::string>>& folders_out,
                 std::vector<SkippedEntry>& skipped_out)
{
    std::vector<std::pair<std::string, std::string>> files, folders;      // (fold key, name)
    std::vector<std::tuple<std::string, std::string, SkipKind>> skipped;  // (fold key, name, why)
    {
        // A path the system cannot open whole is named rather than passed over in silence.
        if (dir.size() >= PATH_MAX) {
            skipped_out.push_back({dir, SkipKind::PathTooLong, {}});
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
        if (!stream) {
            const int error = errno;
            // A folder removed since it was listed is simply gone.
            if (error == ENOENT) return;
            skipped_out.push_back({dir, error == ENAMETOOLONG ? SkipKind::PathTooLong : SkipKind::UnreadableFolder,
                                   error == ENAMETOOLONG ? std::string() : std::string(std::strerror(error))});
            return;
        }
        const int fd = ::dirfd(stream.get());
        for (;;) {
            const dirent* entry = ::readdir(stream.get());
            if (!entry) break;  // the end, or a listing that fails part-way: what was listed is kept
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            SkipKind why = SkipKind::OtherType;
            switch (entry_kind(fd, name, entry->d_type, why)) {
            case EntryKind::Folder: {
                std::string n(name);
                folders.emplace_back(casefold(n), std::move(n));
                break;
            }
            case EntryKind::File: {
                std::string n(name);
                files.emplace_back(casefold(n), std::move(n));
                break;
            }
            case EntryKind::Skip: {
                std::string n(name);
                skipped.emplace_back(casefold(n), std::move(n), why);
                break;
            }
            case EntryKind::Gone: break;
            }
        }
    }
    auto by_key = [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); };
    std::stable_sort(files.begin(), files.end(), by_key);
    std::stable_sort(folders.begin(), folders.end(), by_key);
    std::stable_sort(skipped.begin(), skipped.end(), by_key);
    for (const auto& [key, name, why] : skipped) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        std::string path = join_path(dir, name);
        skipped_out.push_back({std::move(path), why, {}});
    }
    files_out.reserve(files.size());
    for (const auto& [key, name] : files) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        std::string path = join_path(dir, name);
        if (path.size() >= PATH_MAX) {
            skipped_out.push_back({std::move(path), SkipKind::PathTooLong, {}});
            continue;
        }
        const bool fits = is_fits_name(name);
        files_out.push_back({std::move(path), std::move(rel), fits});
    }
    for (const auto& [key, name] : folders) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        folders_out.emplace_back(join_path(dir, name), std::move(rel));
    }
}

// Most threads listing folders side by side: a walk waits on the file system
// for each folder in turn, and an archive has thousands of them.
constexpr int MOST_WALKERS = 4;

// The walk: folders are listed on several threads, in any order, and their
// files put together afterwards in the order of a walk down the tree (a
// folder's files, then each of its folders in turn).
ListingHook& listing_hook()
{
    static ListingHook hook;
    return hook;
}

class Walk {
public:
    Walk(const std::vector<std::string>& ignored, const StopTest& should_stop)
        : ignored_(ignored), should_stop_(should_stop)
    {}

    std::vector<WalkedFile> run(const std::string& dir, const std::string& relative, std::vector<SkippedEntry>* skipped)
    {
        folders_.push_back({dir, relative, {}, {}, {}});
        waiting_.push_back(&folders_.back());
        const int walkers = std::clamp(usable_processors(), 1, MOST_WALKERS);
        std::vector<std::thread> helpers;
        for (int i = 1; i < walkers; ++i)
            helpers.push_back(spawn_thread("scan-walk-" + std::to_string(i), [this] { work(); }));
        work();
        for (auto& t : helpers) t.join();
        if (failure_) std::rethrow_exception(failure_);
        if (stopped_) {
            logger().info("stopping the walk after listing " + std::to_string(listed_) + " folders");
            throw ScanStopped(0, 0);
        }
        size_t total = 0;
        for (const auto& f : folders_) total += f.files.size();
        std::vector<WalkedFile> out;
        out.reserve(total);
        std::vector<Folder*> pending{&folders_.front()};
        while (!pending.empty()) {
            Folder* f = pending.back();
            pending.pop_back();
            std::move(f->files.begin(), f->files.end(), std::back_inserter(out));
            std::vector<WalkedFile>().swap(f->files);
            if (skipped) std::move(f->skipped.begin(), f->skipped.end(), std::back_inserter(*skipped));
            pending.insert(pending.end(), f->children.rbegin(), f->children.rend());
        }
        return out;
    }

private:
    struct Folder {
        std::string dir;
        std::string relative;
        std::vector<WalkedFile> files;
        std::vector<Folder*> children;  // in the order they are walked
        std::vector<SkippedEntry> skipped;
    };

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || listing_ == 0 || failure_ || stopped_; });
            if (failure_ || stopped_ || waiting_.empty()) break;  // failed, stopped, or every folder listed
            // A tree on a slow share takes minutes to list: a stop ends it
            // between two folders.
            if (should_stop_ && should_stop_()) {
                stopped_ = true;
                break;
            }
            Folder* folder = waiting_.back();
            waiting_.pop_back();
            ++listing_;
            lock.unlock();
            std::vector<std::pair<std::string, std::string>> found;
            std::exception_ptr failed;
            try {
                if (const ListingHook& hook = listing_hook()) hook(folder->dir, should_stop_);
                list_folder(folder->dir, folder->relative, ignored_, folder->files, found, folder->skipped);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            --listing_;
            ++listed_;
            if (failed && !failure_) failure_ = failed;
            for (auto& [dir, relative] : found) {
                folders_.push_back({std::move(dir), std::move(relative), {}, {}, {}});
                folder->children.push_back(&folders_.back());
            }
            // The first folder listed first: the walk goes deep before it goes wide.
            waiting_.insert(waiting_.end(), folder->children.rbegin(), folder->children.rend());
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    const std::vector<std::string>& ignored_;
    const StopTest& should_stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Folder> folders_;  // stays put as it grows
    std::vector<Folder*> waiting_;
    int listing_ = 0;
    int64_t listed_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void set_walk_trusts_entry_types(bool trust) { g_trust_entry_types.store(trust); }

void set_listing_hook(ListingHook hook) { listing_hook() = std::move(hook); }

void set_index_rebuild(IndexRebuild choice) { g_index_rebuild.store(choice); }

bool is_fits_name(const std::string& file_name)
{
    auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string suffix = file_name.substr(dot);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::find(FITS_SUFFIXES.begin(), FITS_SUFFIXES.end(), suffix) != FITS_SUFFIXES.end();
}

std::string escape_like(const std::string& text) { return keldary::escape_like(text, LIKE_ESCAPE); }

std::optional<std::string> subtree_pattern(const std::string& root_relative)
{
    auto prefix = subtree_prefix(root_relative);
    if (!prefix) return std::nullopt;
    return escape_like(*prefix) + "%";
}

std::vector<WalkedFile> iter_files(const fs::path& root, const std::string& root_relative,
                                   const std::vector<std::string>& ignored_paths, std::vector<SkippedEntry>* skipped,
                                   const StopTest& should_stop)
{
    // Every path below joins onto the root's canonical form (or its plain
    // form when a ".." keeps it from having one).
    const auto canonical_root = volumes::try_canonical_relative_path(root_relative, volumes::NATIVE);
    return Walk(ignored_paths, should_stop)
        .run(root.native(), canonical_root ? *canonical_root : root_relative, skipped);
}

std::string skip_reason_text(const SkippedEntry& entry)
{
    switch (entry.kind) {
    case SkipKind::NamedPipe: return "a named pipe (FIFO), not a file";
    case SkipKind::Socket: return "a socket, not a file";
    case SkipKind::DeviceNode: return "a device node, not a file";
    case SkipKind::UnreadableFolder: return "a folder that cannot be read: " + entry.detail;
    case SkipKind::PathTooLong:
        return "its path is longer than the system's limit of " + std::to_string(PATH_MAX) + " bytes";
    case SkipKind::FolderLink: return "a link to a folder, which the scan does not follow";
    case SkipKind::BrokenLink: return "a link that leads nowhere";
    case SkipKind::OtherType: break;
    }
    return "not a file or a folder";
}

bool volume_folds_case(const std::vector<WalkedFile>& walked)
{
    // The first walked name with a letter whose case can change decides: the
    // other spelling opens something, and the folder lists no such name.
    for (const WalkedFile& file : walked) {
        const size_t slash = file.path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = file.path.substr(slash + 1);
        std::string other = name;
        bool changed = false;
        for (char& c : other) {
            if (c >= 'a' && c <= 'z') {
                c = char(c - 'a' + 'A');
                changed = true;
            } else if (c >= 'A' && c <= 'Z') {
                c = char(c - 'A' + 'a');
                changed = true;
            }
        }
        if (!changed) continue;
        const std::string folder = slash == 0 ? "/" : file.path.substr(0, slash);
        struct stat info {};
        if (::lstat(join_path(folder, other).c_str(), &info) != 0) return false;
        std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(folder.c_str()), &::closedir);
        if (!stream) return false;
        while (const dirent* entry = ::readdir(stream.get()))
            if (other == entry->d_name) return false;  // two entries: the volume keeps case apart
        return true;
    }
    return false;
}

namespace {

std::atomic<int> g_header_readers{0};

constexpr int MOST_HEADER_READERS = 8;
// Fewer files than this are read on the scan's own thread: starting readers
// would cost more than they save.
constexpr int64_t FILES_WORTH_READERS = 64;
// How far the readers may run ahead of the file the read loop has reached.
constexpr size_t READ_WINDOW = 1024;

int header_readers_for(int64_t files)
{
    const int chosen = g_header_readers.load(std::memory_order_relaxed);
    if (chosen > 0) return std::min(chosen, MOST_HEADER_READERS);
    if (files < FILES_WORTH_READERS) return 1;
    // One processor is left to the loop that hands the files on, except on
    // two: the loop mostly waits for the outcomes, and one reader beside it
    // would read every header on one processor after the other.
    const int processors = usable_processors();
    return std::clamp(processors <= 2 ? processors : processors - 1, 1, MOST_HEADER_READERS);
}

// One FITS file the read loop hands on to be read, and what came of it.
struct FrameRead {
    size_t index = 0;  // in the walk's FITS files
    WalkedFile* file = nullptr;
    std::optional<FileStat> stat;  // taken already: a catalogued file was compared by it
    std::optional<int64_t> known_id;
    int64_t scan_root_id = 0;
    bool has_purpose_source = false;
    // The outcome: the frame read (packed by its reader, made where it is
    // taken), or why the file is unreadable, or a failure that ends the scan.
    bool packed = false;
    const HeaderPool* packed_pool = nullptr;
    std::optional<PackedFrame> frame;
    std::optional<std::string> error;
    std::exception_ptr failure;

    bool decided() const { return packed || error || failure; }
};

// What reading a frame needs beside the file.
struct FrameReading {
    bool compute_hashes = false;
    const std::vector<std::string>& purpose_rules;
    HeaderPool& header_pool;
};

// Reads one file's header (and checksum) into its packed frame. Thread-safe:
// each reader brings its own stat cache. Never throws: a file that cannot be
// read is unreadable, anything else is a failure the read loop raises.
void read_frame(FrameRead& job, FileStats& stats, std::string& packed, const FrameReading& reading)
{
    try {
        WalkedFile& file = *job.file;
        ScannedFrame record;
        FileStat st;
        try {
            processing_output::note_open(file.path);
            if (job.stat) {
                st = *job.stat;
                record.meta = fits_reader::read_frame_metadata_for_storing(file.path);
            } else if (const int fd = stats.open(file.path, st); fd >= 0) {
                // A new file's size and time come from the file its header is read from.
                const std::unique_ptr<const int, void (*)(const int*)> closing(&fd, [](const int* f) { ::close(*f); });
                record.meta = fits_reader::read_frame_metadata_for_storing(fd, file.path);
            } else {
                try {
                    st = stats.stat(file.path);
                } catch (const std::exception& e) {
                    // Vanished after the walk: one missing file must not cost the whole scan.
                    job.error = error_text(e);
                    return;
                }
                record.meta = fits_reader::read_frame_metadata_for_storing(file.path);
            }
        } catch (const std::exception& e) {
            job.error = error_text(e);
            return;
        }
        record.size = st.size;
        record.mtime = std::to_string(st.mtime_ns);
        record.scan_root_id = job.scan_root_id;
        record.known_id = job.known_id;
        if (!job.has_purpose_source) {
            if (auto p = capture_purpose::automatic_classification(file.relative_path, record.meta.frame_type,
                                                                   reading.purpose_rules))
                record.purpose = p;
        }
        if (reading.compute_hashes) {
            try {
                processing_output::note_open(file.path);
                record.file_hash = checksums::file_hash(file.path);
            } catch (const std::exception& e) {
                // Shorter than its size said, or gone since the header was read.
                job.error = error_text(e);
                return;
            }
        }
        // The walk's copy is not read again.
        record.relative_path = std::move(file.relative_path);
        job.packed_pool = PackedFrame::pack(std::move(record), &reading.header_pool, packed);
        job.packed = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
}

// Reads frames on several threads while the read loop goes on through the
// walk: headers are read (opened, parsed, packed) side by side, and each
// outcome comes back in the order its file was handed on, so the scan
// catalogues, numbers and reports them exactly as one thread would. With one
// reader every file is read on the caller's thread as it is handed on.
class FrameReaders {
public:
    using Read = std::function<void(FrameRead&, FileStats&, std::string&)>;

    // The frames taken are made with their bytes in the store.
    FrameReaders(int readers, Read read, PackedBytes& store)
        : read_(std::move(read)), store_(store), slots_(readers > 1 ? READ_WINDOW : 1)
    {
        for (int i = 1; readers > 1 && i <= readers; ++i)
            threads_.push_back(spawn_thread("scan-reader-" + std::to_string(i), [this] { run(); }));
    }
    ~FrameReaders()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    FrameReaders(const FrameReaders&) = delete;
    FrameReaders& operator=(const FrameReaders&) = delete;

    // Whether a file can be handed on before the oldest outcome is taken.
    bool full() const { return handed_ - taken_ == slots_.size(); }
    bool waiting() const { return handed_ != taken_; }

    // Hands a file on; one already decided (unreadable before it was read)
    // keeps its place in the order.
    void hand_on(FrameRead&& job)
    {
        if (threads_.empty()) {
            if (!job.decided()) read_(job, own_stats_, slots_[0].packed);
            slots_[0].job = std::move(job);
            ++handed_;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[handed_ % slots_.size()];
            slot.job = std::move(job);
            slot.done = slot.job.decided();
            slot.order = handed_++;
        }
        work_.notify_one();
    }

    // The oldest outcome, once it is there.
    FrameRead take()
    {
        Slot& slot = slots_[taken_ % slots_.size()];
        if (!threads_.empty()) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return slot.done; });
        }
        // No reader touches a place that is done until it is handed on again.
        FrameRead job = std::move(slot.job);
        // The frame is made here, from a copy of the bytes its reader packed
        // into the place's own buffer: the frames that wait for the commit lie
        // together in the scan's store, and each reader keeps reusing its
        // buffers. (A frame a reader made and this thread let go would land
        // in this thread's free lists, be handed out again for the next
        // frame, and leave the reader's memory strewn with frames, a third
        // more memory at a million files.)
        if (job.packed) job.frame.emplace(std::string_view(slot.packed), job.packed_pool, store_);
        if (threads_.empty()) {
            ++taken_;
            return job;
        }
        std::lock_guard lock(mutex_);
        slot.done = false;
        ++taken_;
        return job;
    }

private:
    struct Slot {
        FrameRead job;
        std::string packed;  // the frame's bytes, as its reader packed them
        uint64_t order = 0;  // the job's place in the order handed on
        bool done = false;
    };

    void run()
    {
        FileStats stats;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || claimed_ < handed_; });
            if (stopping_) return;
            const uint64_t at = claimed_++;
            Slot& slot = slots_[at % slots_.size()];
            // Decided when handed on (and perhaps taken and the place reused
            // since): nothing to read.
            if (slot.done || slot.order != at) continue;
            lock.unlock();
            read_(slot.job, stats, slot.packed);
            lock.lock();
            slot.done = true;
            // Only the oldest outcome is waited for.
            if (at == taken_) ready_.notify_one();
        }
    }

    Read read_;
    PackedBytes& store_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    FileStats own_stats_;
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    uint64_t handed_ = 0, claimed_ = 0, taken_ = 0;
    bool stopping_ = false;
};

// Fewer catalogued files than this are compared by stats taken on the scan's
// own thread: starting threads would cost more than they save.
constexpr size_t FILES_WORTH_STATS_AHEAD = 512;
// Files one thread asks at a time: neighbours in the walk share a folder,
// which each thread looks up once for them.
constexpr size_t STATS_AHEAD_CHUNK = 256;

// The sizes and times of the catalogued files, asked on several threads
// while the read loop compares them in walk order and writes the stamps: an
// unchanged rescan waits on the file system for a fraction of its files, and
// on the catalogue for the rest, instead of on each for all of them in turn.
class StatsAhead {
public:
    struct Catalogued {
        const WalkedFile* file = nullptr;
        // Its stored type when the frame has no purpose source yet: its
        // automatic purpose is asked beside its size and time.
        const std::optional<std::string>* unsourced_type = nullptr;
    };
    struct Found {
        FileStat stat;
        std::optional<std::pair<std::string, std::string>> purpose;
    };

    StatsAhead(std::vector<Catalogued> files, const std::vector<std::string>& purpose_rules, int threads)
        : files_(std::move(files)), purpose_rules_(purpose_rules), stats_(files_.size()),
          purposes_(files_.size(), NO_PURPOSE), done_((files_.size() + STATS_AHEAD_CHUNK - 1) / STATS_AHEAD_CHUNK)
    {
        if (files_.size() < FILES_WORTH_STATS_AHEAD) threads = 0;
        for (int i = 1; i <= threads; ++i)
            threads_.push_back(spawn_thread("scan-stat-" + std::to_string(i), [this] { run(); }));
    }
    ~StatsAhead() { finish(); }
    StatsAhead(const StatsAhead&) = delete;
    StatsAhead& operator=(const StatsAhead&) = delete;

    // Stops the threads; the files given are not looked at again.
    void finish()
    {
        stopping_.store(true);
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    // The next file's size and time (and automatic purpose), in the order
    // the files were given; throws the system's error when the file cannot
    // be asked.
    Found next()
    {
        const size_t at = taken_++;
        if (threads_.empty()) {
            Found found{own_.stat(files_[at].file->path), std::nullopt};
            found.purpose = purpose_of(files_[at]);
            return found;
        }
        const size_t chunk = at / STATS_AHEAD_CHUNK;
        if (!done_[chunk].load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return done_[chunk].load(std::memory_order_acquire); });
        }
        if (stats_[at].mtime_ns == FAILED) {
            std::lock_guard lock(mutex_);
            throw OSError(errors_.at(at));
        }
        Found found{stats_[at], std::nullopt};
        if (purposes_[at] != NO_PURPOSE) {
            std::lock_guard lock(mutex_);
            found.purpose = purpose_values_[purposes_[at]];
        }
        return found;
    }

private:
    // No file has this time: it marks a file whose stat failed.
    static constexpr int64_t FAILED = INT64_MIN;
    static constexpr uint32_t NO_PURPOSE = UINT32_MAX;

    std::optional<std::pair<std::string, std::string>> purpose_of(const Catalogued& c) const
    {
        if (!c.unsourced_type) return std::nullopt;
        return capture_purpose::automatic_classification(c.file->relative_path, *c.unsourced_type, purpose_rules_);
    }

    void run()
    {
        FileStats stats;
        for (;;) {
            const size_t chunk = claimed_.fetch_add(1);
            if (chunk >= done_.size() || stopping_.load(std::memory_order_relaxed)) return;
            const size_t end = std::min(files_.size(), (chunk + 1) * STATS_AHEAD_CHUNK);
            for (size_t i = chunk * STATS_AHEAD_CHUNK; i < end; ++i) {
                try {
                    stats_[i] = stats.stat(files_[i].file->path);
                } catch (const std::exception& e) {
                    stats_[i].mtime_ns = FAILED;
                    std::lock_guard lock(mutex_);
                    errors_.emplace(i, e.what());
                    continue;
                }
                // The few purposes met are held once; each file keeps its place among them.
                if (auto purpose = purpose_of(files_[i])) {
                    std::lock_guard lock(mutex_);
                    auto held = std::find(purpose_values_.begin(), purpose_values_.end(), *purpose);
                    if (held == purpose_values_.end()) held = purpose_values_.insert(held, std::move(*purpose));
                    purposes_[i] = uint32_t(held - purpose_values_.begin());
                }
            }
            {
                std::lock_guard lock(mutex_);
                done_[chunk].store(true, std::memory_order_release);
            }
            ready_.notify_all();
        }
    }

    std::vector<Catalogued> files_;
    const std::vector<std::string>& purpose_rules_;
    std::vector<FileStat> stats_;
    std::vector<uint32_t> purposes_;                                   // into purpose_values_
    std::vector<std::pair<std::string, std::string>> purpose_values_;  // guarded by mutex_
    std::vector<std::atomic<bool>> done_;
    std::map<size_t, std::string> errors_;
    std::vector<std::thread> threads_;
    FileStats own_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<size_t> claimed_{0};
    std::atomic<bool> stopping_{false};
    size_t taken_ = 0;
};

// The page cache a stamp run asks for: room for each frame's stamp (about
// forty bytes of a page, with the cache's own keeping). A run whose pages
// would not all fit in the most it may take keeps the usual cache: spilling
// part of them saved nothing.
constexpr int64_t STAMP_CACHE_BYTES_PER_FRAME = 64;
constexpr int64_t STAMP_CACHE_MOST_KIB = 512 * 1024;

// Stamps catalogued frames that need nothing but the scan's stamp, as the
// read loop finds them: frames numbered one after the other (as a scan
// numbers the files of a folder) by one statement per run of numbers, so
// that the catalogue writes the stamps in order instead of looking each up.
class StampRuns {
public:
    StampRuns(db::Session& db, const std::string& scanned_at) : db_(db), scanned_at_(scanned_at) {}

    void add(int64_t id)
    {
        ++count_;
        if (open_ && id == last_ + 1 && id - first_ < LONGEST_RUN) {
            last_ = id;
            return;
        }
        flush();
        open_ = true;
        first_ = last_ = id;
    }
    void flush()
    {
        if (!open_) return;
        open_ = false;
        // Into the stamps' own narrow table, not the frame rows: each row
        // holds its stored header, and a stamp written there rewrote its
        // pages. Every number of a run is a catalogued frame's.
        db::Statement& st =
            db_.prepare("WITH RECURSIVE run(id) AS (VALUES (?2) UNION ALL SELECT id + 1 FROM run WHERE id < ?3) "
                        "INSERT INTO frame_scan_stamp (frame_id, scanned_at) SELECT id, ?1 FROM run WHERE true "
                        "ON CONFLICT (frame_id) DO UPDATE SET scanned_at = excluded.scanned_at");
        st.bind_all(scanned_at_, first_, last_);
        st.run();
        st.reset();
    }
    int64_t count() const { return count_; }

private:
    // A run is written once this long, so that the catalogue is written
    // while the file system is still being asked, not all at the end.
    static constexpr int64_t LONGEST_RUN = 2048;

    db::Session& db_;
    const std::string& scanned_at_;
    bool open_ = false;
    int64_t first_ = 0, last_ = 0, count_ = 0;
};

}  // namespace

void set_header_readers(int readers) { g_header_readers.store(readers); }

ScanResult scan_folder(db::Session& db, const fs::path& root_in, bool compute_hashes, bool skip_xisf,
                       const ProgressCallback& on_progress, const StopTest& should_stop,
                       const StopTest& walk_should_stop)
{
    ScanResult result;
    // 1. The root and its volume.
    const volumes::VolumeInfo info = volumes::volume_info(root_in.string());
    std::error_code ec;
    fs::path root = fs::canonical(fs::absolute(root_in, ec), ec);
    if (ec) throw OSError(ec.message() + ": '" + root_in.string() + "'");
    const db::StorageLocation location = volumes::get_or_create_storage_location(db, info);

    // 2. A root under an ignore rule is refused before anything is walked.
    const std::string root_relative = volumes::relative_path(root.string(), info.last_known_mount);
    const auto ignore_rules = ignored_paths::rules_for_location(db, location.id);
    if (auto rule = ignored_paths::closest(ignore_rules, root_relative))
        throw IgnoredScanPathError(root_relative, *rule);

    // 3., 4.
    const db::ScanRoot scan_root = get_or_create_scan_root(db, location.id, root_relative);
    result.scan_root_id = scan_root.id;
    const std::string scanned_at = now_iso();

    // 5. Rules and what is already catalogued.
    std::vector<std::string> ignored;
    for (const auto& r : ignore_rules) ignored.push_back(r.relative_path);
    std::vector<std::string> purpose_rules;
    for (const auto& r : capture_purpose::rules_for_location(db, location.id)) purpose_rules.push_back(r.relative_path);
    // 6. The walk, whole, before anything is read. It lists the tree while
    // this thread reads what is catalogued: one waits on the file system, the
    // other on the catalogue.
    logger().info("walking " + root.string());
    std::vector<WalkedFile> walked;
    std::vector<SkippedEntry> skipped;
    std::exception_ptr walk_failure;
    std::thread walker = spawn_thread("scan-walk", [&] {
        try {
            walked = iter_files(root, root_relative, ignored, &skipped, walk_should_stop);
        } catch (...) {
            walk_failure = std::current_exception();
        }
    });
    KnownFrames known;
    try {
        known = known_frames(db, location.id, root_relative);
    } catch (...) {
        walker.join();
        throw;
    }
    walker.join();
    if (walk_failure) std::rethrow_exception(walk_failure);
    for (const SkippedEntry& entry : skipped) logger().info("skipped " + entry.path + ": " + skip_reason_text(entry));
    result.skipped = std::move(skipped);
    const bool folds_case = volume_folds_case(walked);

    // 7. Frames to read and processing output to hand on.
    std::vector<WalkedFile*> fits;
    std::vector<ProcessingEntry> processing;
    for (auto& f : walked) {
        if (f.is_fits) {
            fits.push_back(&f);
        } else if (auto c = processing_output::classify_file(f.path)) {
            processing.push_back({f.path, f.relative_path, std::move(*c)});
        }
    }
    const int64_t fits_count = int64_t(fits.size());
    logger().info("scan of " + root.string() + ": " + std::to_string(fits_count) + " files to read, " +
                  std::to_string(processing.size()) + " processing files");
    const int64_t read_total = fits_count + int64_t(processing.size());

    // Every walked file is a file of its own, also two whose names differ
    // only in letter case (a volume that keeps case apart holds both): each
    // takes the row of its exact path first, and only a file without one
    // takes a row that folds alike and that no other file names.
    std::vector<KnownFrame*> found(fits.size(), nullptr);
    for (size_t i = 0; i < fits.size(); ++i)
        if ((found[i] = known.exact(fits[i]->relative_path))) found[i]->claimed = true;
    const std::optional<std::string> mount(info.last_known_mount);
    auto gone = [&](std::string_view stored) {
        struct stat own_info {};
        const fs::path own = file_ops::absolute_source(std::string(stored), mount);
        return ::lstat(own.c_str(), &own_info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    };
    for (size_t i = 0; i < fits.size(); ++i)
        if (!found[i] && (found[i] = known.folded(fits[i]->relative_path, folds_case, gone))) found[i]->claimed = true;
    // Their sizes and times are asked ahead of the read loop.
    std::vector<StatsAhead::Catalogued> catalogued;
    for (size_t i = 0; i < fits.size(); ++i)
        if (found[i])
            catalogued.push_back({fits[i], found[i]->has_purpose_source ? nullptr : &known.frame_type(*found[i])});
    // Every catalogued frame's stamp changes a page of the stamps' table. A
    // cache too small to hold them until the commit writes them to the log
    // one at a time as it fills, and once a page written so is changed again
    // the commit reads the whole log back to sum it anew: a larger cache for
    // the run writes each page once, at the commit.
    std::optional<db::PageCacheHold> stamp_cache;
    const int64_t stamp_cache_kib = int64_t(catalogued.size()) * STAMP_CACHE_BYTES_PER_FRAME / 1024;
    if (stamp_cache_kib > db::PageCacheHold::size_kib(db) && stamp_cache_kib <= STAMP_CACHE_MOST_KIB)
        stamp_cache.emplace(db, stamp_cache_kib);
    StatsAhead stats_ahead(std::move(catalogued), purpose_rules, header_readers_for(fits_count));
    StampRuns stamps(db, scanned_at);

    // 8. The read loop.
    // Every frame read waits here, packed, until the commit; their headers'
    // repeated members are held once.
    HeaderPool header_pool;
    PackedBytes packed_bytes;
    std::vector<PackedFrame> records;
    records.reserve(size_t(fits_count));
    // Only frames that need more than the stamp: a rescan of a million
    // unchanged files keeps none.
    std::vector<std::pair<int64_t, Refresh>> refreshes;
    std::vector<Unreadable> unreadable;
    int64_t new_frames = 0;
    std::string last_path;
    {
        const FrameReading reading{compute_hashes, purpose_rules, header_pool};
        FrameReaders readers(
            header_readers_for(fits_count),
            [&](FrameRead& job, FileStats& stats, std::string& packed) { read_frame(job, stats, packed, reading); },
            packed_bytes);
        // Outcomes are taken in walk order: unreadable files and frames are
        // listed as one thread would list them.
        auto take_outcome = [&] {
            FrameRead done = readers.take();
            WalkedFile& file = *done.file;
            if (done.failure) std::rethrow_exception(done.failure);
            if (done.error) {
                unreadable.push_back({file.path, file.relative_path, std::move(*done.error)});
                return;
            }
            if (!done.known_id) ++new_frames;
            std::string().swap(file.path);
            records.push_back(std::move(*done.frame));
        };
        auto unreadable_now = [&](size_t index, std::string error) {
            FrameRead job;
            job.index = index;
            job.file = fits[index];
            job.error = std::move(error);
            readers.hand_on(std::move(job));
        };
        for (int64_t n = 1; n <= fits_count; ++n) {
            if (readers.full()) take_outcome();
            WalkedFile& file = *fits[size_t(n - 1)];
            if (should_stop && should_stop()) {
                logger().info("stopping the read at file " + std::to_string(n) + " of " + std::to_string(fits_count));
                throw ScanStopped(n - 1, fits_count);
            }
            ++result.files_seen;
            last_path.assign(file.path);
            if (on_progress) on_progress(n, read_total, last_path);
            if (logger().enabled(log::Level::Debug))
                logger().debug("reading " + last_path + " (" + std::to_string(n) + " of " + std::to_string(fits_count) +
                               ")");
            if (n % LOG_EVERY == 0 || n == fits_count)
                logger().info("at file " + std::to_string(n) + " of " + std::to_string(fits_count) + ": " + last_path);

            KnownFrame* k = found[size_t(n - 1)];
            // A catalogued file is compared by its size and time here; a new
            // one is asked for them where it is read.
            std::optional<FileStat> st;
            std::optional<std::pair<std::string, std::string>> purpose;
            if (k) {
                try {
                    auto asked = stats_ahead.next();
                    st = asked.stat;
                    purpose = std::move(asked.purpose);
                } catch (const std::exception& e) {
                    // Vanished after the walk: one missing file must not cost the whole scan.
                    unreadable_now(size_t(n - 1), error_text(e));
                    continue;
                }
            }
            bool has_purpose_source = false;
            Refresh* refresh = nullptr;
            if (k) {
                has_purpose_source = k->has_purpose_source;
                refreshes.emplace_back(k->id, Refresh{});
                refresh = &refreshes.back().second;
                if (purpose) {
                    refresh->purpose = std::move(purpose);
                    has_purpose_source = true;
                }
                const bool unchanged =
                    k->has_size && k->file_size_bytes == st->size && k->has_mtime && k->file_mtime == st->mtime_ns;
                if (unchanged) {
                    if (known.path(*k) != file.relative_path) refresh->relative_path = file.relative_path;
                    if (!k->has_scan_root) refresh->scan_root_id = scan_root.id;
                    ++result.frames_unchanged;
                }
                // A frame that needs nothing but the stamp (most of a rescan)
                // gets it now, while the files after it are still being asked.
                if (!refresh->relative_path && !refresh->scan_root_id && !refresh->purpose) {
                    refreshes.pop_back();
                    stamps.add(k->id);
                }
                if (unchanged) continue;
            }

            FrameRead job;
            job.index = size_t(n - 1);
            job.file = &file;
            job.stat = st;
            job.scan_root_id = (k && k->has_scan_root) ? k->scan_root_id : scan_root.id;
            if (k) job.known_id = k->id;
            job.has_purpose_source = has_purpose_source;
            readers.hand_on(std::move(job));
        }
        while (readers.waiting()) take_outcome();
    }
    // Only the frames read wait for the commit.
    stats_ahead.finish();
    std::vector<KnownFrame*>().swap(found);
    std::vector<WalkedFile*>().swap(fits);
    std::vector<WalkedFile>().swap(walked);
    stamps.flush();
    known = KnownFrames();

    // 9.
    result.unreadable.reserve(unreadable.size());
    for (const auto& u : unreadable) result.unreadable.emplace_back(u.path.string(), u.error);
    record_unreadable(db, location.id, scan_root.id, scanned_at, unreadable);
    logger().info("refreshing " + std::to_string(stamps.count() + int64_t(refreshes.size())) + " catalogued frames");
    refresh_known_frames(db, scanned_at, refreshes);

    // 10.
    logger().info("all files read; grouping " + std::to_string(records.size()) + " new or changed frames");
    {
        observing::DarkFlatFinder dark_flats;
        for (const auto& r : records) dark_flats.note(r.observing_fields());
        for (auto& r : records) {
            if (!dark_flats.is_dark_flat(r.observing_fields())) continue;
            r.set_frame_type(fits_reader::FRAME_DARK_FLAT);
            ++result.dark_flats_reclassified;
        }
    }
    // 11., 12.
    logger().info("writing " + std::to_string(records.size()) + " frames");

    persist(db, location.id, scanned_at, compute_hashes, records, packed_bytes, new_frames, result);
    logger().info("registering filters");
    result.filters_discovered = register_filters(db);

    // 13. From here on every frame of this scan is durable.
    db.commit_and_continue();
    stamp_cache.reset();

    // 14. Processing output, stoppable without losing frames.
    logger().info("frames committed; recording " + std::to_string(processing.size()) + " processing files");
    {
        processing_output::FileCallback on_file = [&](int64_t i, int64_t n, const std::string& path) {
            last_path = path;
            if (on_progress) on_progress(fits_count + i, fits_count + n, path);
        };
        result.artifacts = processing_output::record(db, location, processing, scan_root.id, scanned_at, on_file,
                                                     should_stop, skip_xisf, folds_case);
        result.stopped = result.artifacts.stopped;
    }

    // 15.
    if (on_progress && !result.stopped) {
        const int64_t level = fits_count + result.artifacts.described;
        on_progress(level, level, last_path.empty() ? root.string() : last_path);
    }

    // 16., 17.
    finish_scan_root(db, scan_root.id, result);
    logger().info("scan of " + root.string() + " " + (result.stopped ? "stopped early" : "done") + ": " +
                  std::to_string(result.frames_added) + " added, " + std::to_string(result.frames_updated) +
                  " updated, " + std::to_string(result.frames_unchanged) + " unchanged, " +
                  std::to_string(result.unreadable.size()) + " unreadable; committing");
    return result;
}

}  // namespace keldary::scanner
