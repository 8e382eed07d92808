#include "db/backup.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/json.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/sqlite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace keldary::db {

namespace fs = std::filesystem;

namespace {

const log::Logger& logger() { return log::get("keldary.db.backup"); }

// The migration runner's revision table: left out when deciding whether a
// copy holds any data.
bool is_revision_table(const std::string& name) { return name == "keldary_revision"; }

// The file-name search index and its own tables hold nothing of their own:
// they are derived from the frame rows (their row counts follow the index's
// internal layout, not the catalogue's content), so copies are not compared by them.
bool is_search_index_table(const std::string& name)
{
    const std::string base = schema::kFrameNameSearch;
    return name == base || name.rfind(base + "_", 0) == 0;
}

std::string quote_identifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

fs::path companion(const fs::path& db, const char* suffix) { return fs::path(db.string() + suffix); }

// A database opened read-only. A copy in write-ahead-log format (placed by
// hand) makes SQLite create its "-wal" and "-shm" files beside it even so,
// and a read-only connection leaves them when it closes: in the copies
// folder, which nothing else writes, those it created go again once it is
// closed (a log only while still empty). Beside the catalogue itself they
// belong to whoever has it open.
using CopyConnection = std::unique_ptr<Connection, std::function<void(Connection*)>>;

CopyConnection open_read_only(const fs::path& file)
{
    if (!fs::exists(file)) throw OSError("No such file: '" + file.string() + "'");
    std::vector<fs::path> created;
    std::error_code same_ec;
    if (fs::equivalent(file.parent_path(), backup_dir(), same_ec))
        for (const char* suffix : {"-wal", "-shm"}) {
            std::error_code ec;
            if (!fs::exists(companion(file, suffix), ec) && !ec) created.push_back(companion(file, suffix));
        }
    auto remove_created = [created] {
        std::error_code ec;
        for (const auto& path : created)
            if (ends_with(path.string(), "-wal") && fs::exists(path, ec) && fs::file_size(path, ec) > 0) return;
        for (const auto& path : created) fs::remove(path, ec);
    };
    Connection* conn = nullptr;
    try {
        conn = new Connection(file_uri(file, "?mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    } catch (...) {
        remove_created();
        throw;
    }
    return CopyConnection(conn, [remove_created](Connection* c) {
        delete c;
        remove_created();
    });
}

// Ends what runs on the given connections within moments of the calling
// thread's stop flag (StopStatementsWhen) being set. A row count or an
// integrity check is one long step of SQLite's that the progress handler
// never reaches, so the flag is watched beside it and the statement
// interrupted; SQLite forgets an interrupt once no statement runs, so it is
// repeated while the flag stays set.
class InterruptWhenStopped {
public:
    explicit InterruptWhenStopped(std::vector<sqlite3*> handles)
        : flag_(StopStatementsWhen::of_this_thread()), handles_(std::move(handles))
    {
        if (flag_) watcher_ = spawn_thread("keldary-copy-stop", [this] { watch(); });
    }
    ~InterruptWhenStopped()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }
    InterruptWhenStopped(const InterruptWhenStopped&) = delete;
    InterruptWhenStopped& operator=(const InterruptWhenStopped&) = delete;

    bool stopped() const { return flag_ && flag_->load(); }
    // An interrupted check may have skipped pages and still answered "ok":
    // its answer counts only when no stop came.
    void throw_if_stopped() const
    {
        if (stopped()) throw CopyCheckStopped("the check of the database copy was stopped");
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (flag_->load())
                for (sqlite3* h : handles_) sqlite3_interrupt(h);
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    std::shared_ptr<const std::atomic<bool>> flag_;
    std::vector<sqlite3*> handles_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

// What a stopped statement raises becomes the stop itself, so callers never
// take an interrupted check for a finding about the copy.
template <class F>
auto stoppable(std::vector<sqlite3*> handles, F&& work)
{
    std::vector<bool> outside_transaction;
    for (sqlite3* h : handles) outside_transaction.push_back(sqlite3_get_autocommit(h) != 0);
    auto watch = std::make_unique<InterruptWhenStopped>(handles);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            watch->throw_if_stopped();
        } else {
            auto result = work();
            watch->throw_if_stopped();
            return result;
        }
    } catch (...) {
        const bool stopped = watch->stopped();
        watch.reset();  // no interrupt from here on
        // The interrupt may also have ended the rollback of a read the work
        // began: a connection handed back must not keep it open.
        for (size_t i = 0; i < handles.size(); ++i)
            if (outside_transaction[i] && !sqlite3_get_autocommit(handles[i]))
                sqlite3_exec(handles[i], "ROLLBACK", nullptr, nullptr, nullptr);
        if (stopped) throw CopyCheckStopped("the check of the database copy was stopped");
        throw;
    }
}

std::string stamp_now()
{
    return utc_file_stamp(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// How many seconds past now a name may move to find a free one.
constexpr int kMaxStampShift = 600;

// Claims `prefix` + stamp + `suffix` in the copies folder with an exclusive
// create: the stamp of now, or of the next second whose name is still free,
// so two copies within one second keep the name's form and their time order.
fs::path claim_stamped_name(const std::string& prefix, const std::string& suffix)
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const fs::path dir = backup_dir();
    fs::path target;
    for (int shift = 0; shift <= kMaxStampShift; ++shift) {
        target = dir / (prefix + utc_file_stamp(now + std::chrono::seconds(shift)) + suffix);
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return target;
        }
        if (errno != EEXIST) throw OSError(std::string(std::strerror(errno)) + ": '" + target.string() + "'");
    }
    throw OSError("File exists: '" + target.string() + "'");
}

std::optional<std::chrono::sys_seconds> parse_stamp(const std::string& s)
{
    if (s.size() != 15 || s[8] != 'T') return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 8 && !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(s.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(s.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(s.substr(6, 2));
    tm.tm_hour = std::stoi(s.substr(9, 2));
    tm.tm_min = std::stoi(s.substr(11, 2));
    tm.tm_sec = std::stoi(s.substr(13, 2));
    std::tm check = tm;
    std::time_t t = timegm(&check);
    // timegm normalises out-of-range fields; a stamp must already be normal.
    if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday ||
        check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec)
        return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(t));
}

std::string random_hex32()
{
    std::random_device rd;
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) out += hex[rd() & 15];
    return out;
}

// A copy is written under a name of its own in the copies folder, one the
// listing never shows, and takes a copy's name only once it is whole and
// checked: a copy cut short (a power loss, a killed process) leaves no file
// that looks like a copy, only this one, which the next start clears.
constexpr const char* kPartPrefix = ".keldary-copy-";
constexpr const char* kPartSuffix = ".partial";

bool is_part_name(const std::string& name) { return name.rfind(kPartPrefix, 0) == 0 && ends_with(name, kPartSuffix); }

// The file a copy is written into, locked while it lives: the clearing at a
// start (of this process or another) never takes a copy still being written.
class CopyInProgress {
public:
    CopyInProgress() : path_(backup_dir() / (kPartPrefix + random_hex32() + kPartSuffix))
    {
        // VACUUM INTO accepts an empty file.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) throw OSError(std::string(std::strerror(errno)) + ": '" + path_.string() + "'");
        ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~CopyInProgress()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    CopyInProgress(const CopyInProgress&) = delete;
    CopyInProgress& operator=(const CopyInProgress&) = delete;

    const fs::path& path() const { return path_; }
    // What a copy that failed wrote: the file and whatever SQLite left beside it.
    void remove() const
    {
        std::error_code ec;
        fs::remove(path_, ec);
        if (ec)
            logger().write(log::Level::Error, "could not remove failed database copy " + path_.string(),
                           "OSError: " + ec.message());
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            std::error_code gone;
            fs::remove(companion(path_, suffix), gone);
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// Gives a whole, checked copy its name: the stamp of when it was taken, or of
// the next second whose name is still free. Never replaces a file: two copies
// within one second keep the name's form and their time order.
fs::path name_copy(const fs::path& part, const std::string& kind, std::chrono::system_clock::time_point taken)
{
    const auto at = std::chrono::time_point_cast<std::chrono::microseconds>(taken);
    const fs::path dir = backup_dir();
    fs::path target;
    for (int shift = 0; shift <= kMaxStampShift; ++shift) {
        target = dir / ("keldary-" + utc_file_stamp(at + std::chrono::seconds(shift)) + "-" + kind + ".sqlite3");
        if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
            throw OSError(std::string(std::strerror(errno)) + ": '" + target.string() + "'");
        // A file system that cannot rename without replacing: a second name
        // claims it as surely. A name left on the written file is cleared at
        // the next start like any cut-short copy.
        if (::link(part.c_str(), target.c_str()) == 0) {
            ::unlink(part.c_str());
            return target;
        }
        if (errno == EEXIST) continue;
        // Nor links (a FAT drive): the name is looked at, then taken.
        std::error_code ec;
        if (fs::exists(target, ec) || ec) continue;
        fs::rename(part, target);
        return target;
    }
    throw OSError("File exists: '" + target.string() + "'");
}

// A copy's name with a journal beside it, or with nothing in it: a copy cut
// short while it was written under its own name (by an earlier version).
bool copy_name_cut_short(const fs::path& file)
{
    std::error_code ec;
    if (fs::exists(companion(file, "-journal"), ec)) return true;
    const auto size = fs::file_size(file, ec);
    return !ec && size == 0;
}

Snapshot read_back(const fs::path& file)
{
    auto snap = parse_snapshot_name(file);
    if (!snap) throw RuntimeError("not a database copy name: " + file.string());
    std::error_code ec;
    snap->size_bytes = fs::file_size(file, ec);
    if (ec) snap->size_bytes = 0;
    snap->sound_recorded = recorded_sound(file);
    return *snap;
}

// Takes and verifies one copy of the database open on conn.
Snapshot take_on(Connection& conn, const std::string& kind)
{
    if (std::find(KINDS.begin(), KINDS.end(), kind) == KINDS.end())
        throw ValueError("unknown snapshot kind '" + kind + "'");
    const auto taken = std::chrono::system_clock::now();
    const CopyInProgress part;
    const fs::path& file = part.path();

    try {
        // A cached read left unfinished by earlier work on this thread's
        // connection would make VACUUM refuse ("SQL statements in progress").
        if (!conn.in_transaction())
            for (sqlite3_stmt* p = sqlite3_next_stmt(conn.handle(), nullptr); p;
                 p = sqlite3_next_stmt(conn.handle(), p))
                if (sqlite3_stmt_busy(p)) sqlite3_reset(p);
        auto st = conn.prepare("VACUUM INTO ?");
        st->bind(1, file.string());
        stoppable({conn.handle()}, [&] { st->run(); });
    } catch (...) {
        part.remove();
        throw;
    }

    fs::path target;
    try {
        {
            auto copy_conn = open_read_only(file);
            const auto [source, copy] = stoppable({conn.handle(), (*copy_conn).handle()}, [&] {
                return std::pair<RowCounts, RowCounts>(count_rows(conn), count_rows(*copy_conn));
            });
            if (source != copy) {
                std::set<std::string> names;
                for (auto& [n, c] : source) names.insert(n);
                for (auto& [n, c] : copy) names.insert(n);
                std::string entries;
                for (const auto& n : names) {
                    int64_t s = source.count(n) ? source.at(n) : 0;
                    int64_t c = copy.count(n) ? copy.at(n) : 0;
                    if (source.count(n) && copy.count(n) && s == c) continue;
                    if (!entries.empty()) entries += "; ";
                    entries += n + ": source=" + std::to_string(s) + ", copy=" + std::to_string(c);
                }
                throw RuntimeError("database copy lost or gained rows (" + entries + ")");
            }
            if (auto problem = stoppable({(*copy_conn).handle()}, [&] { return integrity_problem(*copy_conn); }))
                throw RuntimeError("database copy failed its integrity check (" + *problem + ")");
        }
        // On the disk before it has a copy's name, and the name on the disk
        // before the copy counts: after a power loss a copy's name never
        // stands for less than a whole copy.
        file_safety::try_fsync_file(file);
        target = name_copy(file, kind, taken);
    } catch (...) {
        // A partial copy would count against the copies kept and could be
        // mistaken for a sound one.
        part.remove();
        throw;
    }
    file_safety::try_fsync_dir(target.parent_path());
    // Checked right after it was written: later starts know it is sound
    // without reading it again.
    record_sound(target);
    return read_back(target);
}

std::optional<fs::path> migration_copy_on(Connection& conn)
{
    try {
        Snapshot snap = take_on(conn, MIGRATION);
        prune();
        logger().info("database copied to " + snap.path.string() + " before migrating");
        return snap.path;
    } catch (...) {
        logger().write(log::Level::Error, "could not copy the database before migrating",
                       log::trace_of(std::current_exception()));
        return std::nullopt;
    }
}

// Refuses a copy that would put an unreadable catalogue in place.
void verify_restorable(const fs::path& copy)
{
    std::string problem;
    try {
        auto conn = open_read_only(copy);
        stoppable({(*conn).handle()}, [&] {
            if (auto found = integrity_problem(*conn)) {
                problem = *found;
            } else if (count_rows(*conn).empty()) {
                // An empty file opens as an empty database; no copy ever looks like that.
                problem = "it holds no tables";
            }
        });
    } catch (const CopyCheckStopped&) {
        throw;
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty())
        throw RuntimeError("cannot restore " + copy.string() + ": it is not a sound database (" + problem + ")");
}

}  // namespace

namespace {

// A copy's file as it stood when checked: a copy changed since (damaged,
// replaced by hand) has lost its check.
std::optional<std::pair<std::uintmax_t, int64_t>> file_state(const fs::path& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto modified = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::pair<std::uintmax_t, int64_t>(
        size, std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
}

}  // namespace

fs::path check_record_path(const fs::path& copy) { return fs::path(copy.string() + kCheckRecordSuffix); }

void record_sound(const fs::path& copy)
{
    const auto state = file_state(copy);
    if (!state) return;
    Json record = Json::object();
    record["checked_at"] = now_iso();
    record["size_bytes"] = state->first;
    record["modified_ns"] = state->second;
    const fs::path target = check_record_path(copy);
    const fs::path tmp = fs::path(target.string() + ".tmp");
    try {
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << json_dumps(record) << "\n";
            if (!out.flush()) throw OSError("could not write " + tmp.string());
        }
        fs::rename(tmp, target);
    } catch (const std::exception& e) {
        // Without its record the copy only counts as unchecked: the next
        // start takes a new one, nothing is lost.
        std::error_code ec;
        fs::remove(tmp, ec);
        logger().warning("could not record the check of " + copy.string() + ": " + e.what());
    }
}

void forget_check(const fs::path& copy)
{
    std::error_code ec;
    fs::remove(check_record_path(copy), ec);
}

bool recorded_sound(const fs::path& copy)
{
    std::ifstream in(check_record_path(copy), std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    const auto record = json_try_loads(text.str());
    if (!record || !record->is_object()) return false;
    const auto state = file_state(copy);
    if (!state) return false;
    const auto size = record->find("size_bytes");
    const auto modified = record->find("modified_ns");
    if (size == record->end() || modified == record->end() || !size->is_number_integer() ||
        !modified->is_number_integer())
        return false;
    return size->get<std::uintmax_t>() == state->first && modified->get<int64_t>() == state->second;
}

double Snapshot::age_days() const
{
    auto now = std::chrono::system_clock::now();
    double secs = std::chrono::duration<double>(now - taken_at).count();
    return secs / 86400.0;
}

fs::path backup_dir() { return keldary::backup_dir(); }

std::optional<Snapshot> parse_snapshot_name(const fs::path& path)
{
    std::string name = path.filename().string();
    if (!ends_with(name, ".sqlite3")) return std::nullopt;
    std::string stem = name.substr(0, name.size() - 8);
    Snapshot snap;
    snap.path = path;
    if (stem.rfind("keldary-", 0) == 0) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            size_t dash = stem.find('-', start);
            parts.push_back(stem.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
        if (parts.size() != 3) return std::nullopt;
        if (std::find(KINDS.begin(), KINDS.end(), parts[2]) == KINDS.end()) return std::nullopt;
        auto t = parse_stamp(parts[1]);
        if (!t) return std::nullopt;
        snap.kind = parts[2];
        snap.taken_at = *t;
        return snap;
    }
    if (stem.rfind("replaced-", 0) == 0) {
        auto t = parse_stamp(stem.substr(9));
        if (!t) return std::nullopt;
        snap.kind = REPLACED;
        snap.taken_at = *t;
        return snap;
    }
    return std::nullopt;
}

std::vector<Snapshot> snapshots(const std::optional<std::string>& kind)
{
    std::vector<Snapshot> out;
    fs::path dir = backup_dir();
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        auto snap = parse_snapshot_name(entry.path());
        if (!snap) continue;
        if (snap->replaced()) {
            if (kind) continue;
        } else if (kind && snap->kind != *kind) {
            continue;
        }
        snap->size_bytes = entry.file_size(ec);
        if (ec) snap->size_bytes = 0;
        snap->sound_recorded = !snap->replaced() && recorded_sound(snap->path);
        out.push_back(*snap);
    }
    // Directory order is arbitrary: the name breaks ties so listings are stable.
    std::sort(out.begin(), out.end(), [](const Snapshot& a, const Snapshot& b) {
        if (a.taken_at != b.taken_at) return a.taken_at > b.taken_at;
        return a.path.filename() < b.path.filename();
    });
    return out;
}

RowCounts count_rows(Connection& conn)
{
    RowCounts counts;
    // One read transaction, so every table is counted at the same moment.
    bool own = !conn.in_transaction();
    if (own) conn.exec("BEGIN");
    try {
        std::vector<std::string> names;
        {
            auto st = conn.prepare(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                "ORDER BY name");
            while (st->step())
                if (!is_search_index_table(st->get_text(0))) names.push_back(st->get_text(0));
        }
        for (const auto& n : names) {
            auto st = conn.prepare("SELECT COUNT(*) FROM " + quote_identifier(n));
            st->step();
            counts[n] = st->get_int(0);
        }
    } catch (...) {
        if (own && conn.in_transaction()) conn.exec("ROLLBACK");
        throw;
    }
    if (own && conn.in_transaction()) conn.exec("COMMIT");
    return counts;
}

RowCounts count_rows_of_file(const fs::path& file)
{
    auto conn = open_read_only(file);
    return stoppable({(*conn).handle()}, [&] { return count_rows(*conn); });
}

SnapshotCheck compare_counts(const RowCounts& source, const RowCounts& copy)
{
    SnapshotCheck check;
    int64_t source_data = 0, copy_data = 0;
    for (const auto& [name, count] : source) {
        auto it = copy.find(name);
        if (it == copy.end()) {
            check.missing_tables.push_back(name);
            check.missing_rows += count;
            continue;
        }
        if (count > it->second) check.missing_rows += count - it->second;
        if (it->second > count) check.extra_rows += it->second - count;
    }
    for (const auto& [name, count] : source)
        if (!is_revision_table(name)) source_data += count;
    for (const auto& [name, count] : copy)
        if (!is_revision_table(name)) copy_data += count;
    check.empty = copy_data == 0 && source_data > 0;
    std::sort(check.missing_tables.begin(), check.missing_tables.end());
    return check;
}

std::optional<std::string> integrity_problem(Connection& conn, bool thorough)
{
    std::vector<std::string> lines;
    try {
        auto st = conn.prepare(thorough ? "PRAGMA integrity_check(5)" : "PRAGMA quick_check(5)");
        while (st->step()) lines.push_back(st->get_opt_text(0).value_or(""));
    } catch (const SqliteError& e) {
        // Some damage stops the check itself before it can list anything.
        if ((e.code() & 0xff) != SQLITE_CORRUPT) throw;
        return std::string(e.what());
    }
    if (lines.size() == 1 && lines[0] == "ok") return std::nullopt;
    std::string problem;
    for (const auto& l : lines) problem += (problem.empty() ? "" : "; ") + l;
    if (problem.empty()) problem = std::string(thorough ? "integrity_check" : "quick_check") + " returned nothing";
    return problem;
}

namespace {

SnapshotCheck check_copy(const fs::path& file, const RowCounts* source)
{
    SnapshotCheck check;
    try {
        auto conn = open_read_only(file);
        stoppable({(*conn).handle()}, [&] {
            if (auto problem = integrity_problem(*conn)) {
                check.damage = *problem;
                return;
            }
            if (!source) {
                check.compared = false;
                return;
            }
            check = compare_counts(*source, count_rows(*conn));
        });
    } catch (const CopyCheckStopped&) {
        // Nothing was found out: what was recorded before stays.
        throw;
    } catch (const std::exception& e) {
        check = SnapshotCheck{};
        check.error = e.what();
    }
    if (check.damage || check.error)
        forget_check(file);
    else
        record_sound(file);
    return check;
}

}  // namespace

SnapshotCheck check_snapshot(const fs::path& file, const RowCounts& source) { return check_copy(file, &source); }

SnapshotCheck check_snapshot(const fs::path& file) { return check_copy(file, nullptr); }

std::vector<Snapshot> inspect_snapshots(Engine& engine, const std::optional<std::string>& kind)
{
    auto list = snapshots(kind);
    Connection& conn = engine.connection();
    RowCounts source = stoppable({conn.handle()}, [&] { return count_rows(conn); });
    for (auto& snap : list) snap.check = check_snapshot(snap.path, source);
    return list;
}

bool due(Engine&, const std::string& kind, int interval_days)
{
    // Decided at every start, so it reads nothing that grows with the
    // catalogue: the copies' names and the soundness recorded when each was
    // checked. A copy never checked, found damaged, or changed since its
    // check does not count.
    for (const auto& snap : snapshots(kind)) {
        if (!snap.sound_recorded) continue;
        return snap.age_days() >= interval_days;  // newest sound copy
    }
    return true;
}

Snapshot take(Engine& engine, const std::string& kind) { return take_on(engine.connection(), kind); }

std::vector<fs::path> prune(int keep)
{
    std::vector<fs::path> removed;
    for (const auto& kind : KINDS) {
        auto list = snapshots(kind);
        for (size_t i = size_t(std::max(keep, 0)); i < list.size(); ++i) {
            fs::remove(list[i].path);  // a failure raises at once
            removed.push_back(list[i].path);
            forget_check(list[i].path);
        }
    }
    // A record whose copy is gone (removed by hand) would otherwise stay.
    for (const auto& entry : fs::directory_iterator(backup_dir())) {
        const std::string name = entry.path().filename().string();
        if (!ends_with(name, kCheckRecordSuffix)) continue;
        const fs::path base =
            entry.path().parent_path() / name.substr(0, name.size() - std::strlen(kCheckRecordSuffix));
        if (!parse_snapshot_name(base)) continue;
        std::error_code ec;
        if (fs::exists(base, ec) || ec) continue;
        fs::remove(entry.path(), ec);
    }
    // A journal whose copy is gone was left by a copy that failed (by an
    // older program, or one ended mid-copy). A copy being written has its
    // file, claimed before the copy starts, so its journal is never taken.
    const std::string journal = "-journal";
    for (const auto& entry : fs::directory_iterator(backup_dir())) {
        const std::string name = entry.path().filename().string();
        if (!ends_with(name, journal)) continue;
        const fs::path base = entry.path().parent_path() / name.substr(0, name.size() - journal.size());
        if (!parse_snapshot_name(base)) continue;
        std::error_code ec;
        if (fs::exists(base, ec) || ec) continue;
        fs::remove(entry.path());
        removed.push_back(entry.path());
    }
    return removed;
}

std::vector<fs::path> clear_cut_short_copies()
{
    std::vector<fs::path> removed;
    const fs::path dir = backup_dir();
    auto remove = [&](const fs::path& path) {
        std::error_code ec;
        if (fs::remove(path, ec))
            removed.push_back(path);
        else if (ec)
            logger().warning("could not remove " + path.string() + ": " + ec.message());
    };
    std::vector<fs::path> parts, cut_copies, companions;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (is_part_name(name))
            parts.push_back(entry.path());
        else if (name.rfind(kPartPrefix, 0) == 0)
            companions.push_back(entry.path());
        else if (auto snap = parse_snapshot_name(entry.path());
                 snap && !snap->replaced() && copy_name_cut_short(entry.path()))
            cut_copies.push_back(entry.path());
    }
    for (const fs::path& part : parts) {
        // Locked: a copy still being written, by this process or another.
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool in_flight = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!in_flight) remove(part);
        ::close(fd);
    }
    // What SQLite left beside a copy's file that is gone now.
    for (const fs::path& path : companions) {
        const std::string name = path.filename().string();
        const auto end = name.rfind(kPartSuffix);
        if (end == std::string::npos) continue;
        std::error_code ec;
        if (fs::exists(dir / name.substr(0, end + std::strlen(kPartSuffix)), ec) || ec) continue;
        remove(path);
    }
    for (const fs::path& copy : cut_copies) {
        remove(copy);
        remove(companion(copy, "-journal"));
        forget_check(copy);
    }
    for (const fs::path& path : removed) logger().info("removed what a database copy cut short left: " + path.string());
    return removed;
}

std::optional<Snapshot> take_if_due(Engine& engine, const std::string& kind, int interval_days)
{
    return take_if_due(engine, nullptr, kind, interval_days);
}

std::optional<Snapshot> take_if_due(Engine& engine, std::exception_ptr* failure, const std::string& kind,
                                    int interval_days)
{
    try {
        // At every start, before anything reads the folder's copies.
        clear_cut_short_copies();
    } catch (const std::exception& e) {
        logger().warning(std::string("could not clear what database copies cut short left: ") + e.what());
    }
    try {
        if (!due(engine, kind, interval_days)) return std::nullopt;
        Snapshot snap = take(engine, kind);
        prune();
        return snap;
    } catch (...) {
        // Stopped because the process ends: the copy, removed, stays due.
        if (const auto stop = StopStatementsWhen::of_this_thread(); stop && stop->load()) {
            logger().info("the due database copy was stopped before it was complete; a later start takes it");
            return std::nullopt;
        }
        logger().write(log::Level::Error, "could not take the due database copy",
                       log::trace_of(std::current_exception()));
        if (failure) *failure = std::current_exception();
        return std::nullopt;
    }
}

std::optional<fs::path> take_migration_copy(Engine& engine)
{
    try {
        return migration_copy_on(engine.connection());
    } catch (...) {
        logger().write(log::Level::Error, "could not copy the database before migrating",
                       log::trace_of(std::current_exception()));
        return std::nullopt;
    }
}

std::optional<fs::path> take_migration_copy(const fs::path& database)
{
    try {
        Connection conn(database.string(), SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(conn.handle(), 30000);
        return migration_copy_on(conn);
    } catch (...) {
        logger().write(log::Level::Error, "could not copy the database before migrating",
                       log::trace_of(std::current_exception()));
        return std::nullopt;
    }
}

fs::path take_and_prune_migration_copy(Engine& engine)
{
    Snapshot snap = take(engine, MIGRATION);
    prune();
    return snap.path;
}

void install_migration_copy_hook() { set_pre_upgrade_copy_hook(take_and_prune_migration_copy); }

fs::path restore(const Snapshot& snapshot, const std::optional<fs::path>& database)
{
    fs::path target = database ? *database : database_path();
    verify_restorable(snapshot.path);

    const std::string still_open = target.string() + " is still open - close KELDARY before restoring (";
    bool had_target = fs::exists(target);
    if (had_target) {
        // Fold the write-ahead log into the file before it is put aside, so
        // the kept database holds every committed change on its own.
        bool folded = false;
        try {
            Connection conn(target.string(), SQLITE_OPEN_READWRITE);
            auto st = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
            if (st->step() && st->get_int(0) != 0) throw RuntimeError(still_open + "its write-ahead log is in use)");
            folded = true;
        } catch (const RuntimeError&) {
            throw;
        } catch (const std::exception& e) {
            // A damaged catalogue is what restores are for: go on, and keep
            // its log beside it below.
            logger().warning("could not fold the write-ahead log of " + target.string() + ": " + e.what());
        }
        // Closing the last connection removes the log; a log that stays means
        // another connection still holds the database.
        std::error_code ec;
        if (folded && fs::exists(companion(target, "-wal"), ec))
            throw RuntimeError(still_open + "another connection holds it)");
    }

    // Write the copy beside the target first, so the target never holds a
    // partly written file.
    fs::path tmp =
        target.parent_path() / ("." + target.filename().string() + ".restore-" + random_hex32() + ".sqlite3");
    try {
        fs::copy_file(snapshot.path, tmp, fs::copy_options::overwrite_existing);
        file_safety::try_fsync_file(tmp);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }

    // The put-aside catalogue's name is claimed like a copy's, so a second
    // restore within the same second never meets (or replaces) the first one's.
    fs::path kept;
    if (had_target) {
        try {
            kept = claim_stamped_name("replaced-", ".sqlite3");
        } catch (...) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw;
        }
        std::error_code ec;
        fs::rename(target, kept, ec);
        if (ec == std::errc::cross_device_link) {
            // The copies folder is on another device than this catalogue.
            ec.clear();
            fs::copy_file(target, kept, fs::copy_options::overwrite_existing, ec);
            if (!ec) file_safety::try_fsync_file(kept);
        }
        if (ec) {
            std::error_code rm;
            fs::remove(tmp, rm);
            fs::remove(kept, rm);  // only the claimed empty name: the catalogue did not move
            throw RuntimeError(still_open + ec.message() + ")");
        }
        // A restored file must never meet the log of another database; a log
        // left by a damaged catalogue goes along with it.
        fs::path wal = companion(target, "-wal");
        if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0) {
            fs::rename(wal, companion(kept, "-wal"), ec);
            if (ec) fs::remove(wal, ec);
        } else {
            fs::remove(wal, ec);
        }
        fs::remove(companion(target, "-shm"), ec);
        fs::remove(companion(target, "-journal"), ec);
    }

    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code back;
        if (had_target && !fs::exists(target, back)) fs::rename(kept, target, back);
        fs::remove(tmp, back);
        throw OSError("could not put the copy in place of " + target.string() + ": " + ec.message());
    }
    file_safety::try_fsync_dir(target.parent_path());
    return kept;
}

}  // namespace keldary::db
