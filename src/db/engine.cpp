#include "db/engine.h"

#include "db/catalogue_version.h"
#include "db/commit_marks.h"

#include "db/change_notice.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"
#include "db/migrations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <thread>

namespace keldary::db {

namespace {
std::atomic<uint64_t> g_serial{1};
// Write transactions committed on every connection this process configured.
std::atomic<uint64_t> g_commits{0};

// How many readers ask for marks around commits (CommitMarks).
std::atomic<int> g_commit_marks_wanted{0};
// The process-wide engine again, for the marks a commit takes: a commit made
// while init() holds g_engine_mutex (a migration's) must not wait for it.
// reset() clears it before the engine goes, under the same lock a mark holds.
std::mutex g_marked_engine_mutex;
Engine* g_marked_engine = nullptr;
thread_local std::optional<CatalogueMark> t_mark_before_commit;
thread_local MarksAround t_commit_marks;
// The calling thread's commit in the count of g_commits.
thread_local uint64_t t_commit_number = 0;

// Called from SQLite's hooks, so nothing may leave it; a mark not to be had
// is absent, which readers take as a change they cannot place.
std::optional<CatalogueMark> mark_for_commit() noexcept
{
    try {
        std::lock_guard lock(g_marked_engine_mutex);
        if (!g_marked_engine) return std::nullopt;
        const auto observed = g_marked_engine->observed_data_version();
        if (!observed) return std::nullopt;
        return CatalogueMark{g_marked_engine->serial(), observed->first, observed->second};
    } catch (...) {
        return std::nullopt;
    }
}

bool statement_stop_requested();
// A statement of this thread was ended by its stop flag (StopStatementsWhen),
// or a clean-up was left undone for it (Session::cut_short).
thread_local bool t_statement_stopped = false;

int count_commit(void*)
{
    // A unit of work whose statement was stopped keeps nothing more, not even
    // a write made after SQLite rolled its transaction back for the stop (a
    // hold's clean-up on the way out), which would be committed on its own.
    if (t_statement_stopped && statement_stop_requested()) return 1;
    t_commit_number = g_commits.fetch_add(1) + 1;
    // The commit still holds the writer lock here: every other commit to the
    // file is either in this mark or comes after this commit.
    t_mark_before_commit.reset();
    if (g_commit_marks_wanted.load(std::memory_order_relaxed) > 0) t_mark_before_commit = mark_for_commit();
    return 0;  // never turns a commit into a rollback
}
std::mutex g_engine_mutex;
std::shared_ptr<Engine> g_engine;

// Every engine alive, so a thread that ends can close the connections it
// opened on each of them (job threads come and go; their connections must not
// stay open until the engine closes).
std::mutex& live_engines_mutex()
{
    static std::mutex m;
    return m;
}
std::vector<Engine*>& live_engines()
{
    static std::vector<Engine*> engines;
    return engines;
}

// Lives as long as the thread that used a connection; its end closes them.
struct ThreadConnectionsCloser {
    ~ThreadConnectionsCloser()
    {
        std::lock_guard lock(live_engines_mutex());
        for (Engine* engine : live_engines()) engine->close_thread_connections();
    }
};

void close_connections_when_thread_ends()
{
    thread_local ThreadConnectionsCloser closer;
    (void)closer;
}

// The stop flag of the thread's running job, set by StopStatementsWhen.
thread_local const std::atomic<bool>* t_statement_stop = nullptr;
thread_local const StopStatementsWhen* t_statement_stop_owner = nullptr;

bool statement_stop_requested() { return t_statement_stop && t_statement_stop->load(std::memory_order_relaxed); }

// SQLite calls this every few thousand steps of a statement; non-zero ends
// the statement with SQLITE_INTERRUPT.
int stop_statement(void*)
{
    if (!statement_stop_requested()) return 0;
    t_statement_stopped = true;
    return 1;
}
constexpr int kStepsBetweenStopChecks = 2000;

// The wait for the writer lock: as long as the busy timeout it replaced, but
// in short naps, so a stopped job gives up at once instead of after it.
constexpr auto kBusyWait = std::chrono::milliseconds(30000);
thread_local std::optional<std::chrono::milliseconds> t_lock_wait_limit;
int wait_while_busy(void*, int attempt)
{
    if (statement_stop_requested()) return 0;
    const int64_t limit = t_lock_wait_limit ? t_lock_wait_limit->count() : kBusyWait.count();
    static constexpr int naps_ms[] = {1, 2, 5, 10, 15, 20, 25};
    constexpr int steps = int(std::size(naps_ms));
    int64_t waited = 0;
    for (int i = 0; i < std::min(attempt, steps); ++i) waited += naps_ms[i];
    if (attempt > steps) waited += int64_t(attempt - steps) * naps_ms[steps - 1];
    if (waited >= limit) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(naps_ms[std::min(attempt, steps - 1)]));
    return statement_stop_requested() ? 0 : 1;
}
}  // namespace

namespace {
// What a StopStatementsWhen found when it began, put back when it ends.
thread_local std::vector<bool> t_stopped_before;
}  // namespace

StopStatementsWhen::StopStatementsWhen(std::shared_ptr<const std::atomic<bool>> flag)
    : flag_(std::move(flag)), previous_(t_statement_stop), previous_owner_(t_statement_stop_owner)
{
    t_statement_stop = flag_.get();
    t_statement_stop_owner = this;
    t_stopped_before.push_back(t_statement_stopped);
    t_statement_stopped = false;
}

StopStatementsWhen::~StopStatementsWhen()
{
    t_statement_stop = previous_;
    t_statement_stop_owner = previous_owner_;
    t_statement_stopped = !t_stopped_before.empty() && t_stopped_before.back();
    if (!t_stopped_before.empty()) t_stopped_before.pop_back();
}

LimitLockWait::LimitLockWait(std::chrono::milliseconds limit) : previous_(t_lock_wait_limit)
{
    t_lock_wait_limit = limit;
}

LimitLockWait::~LimitLockWait() { t_lock_wait_limit = previous_; }

std::shared_ptr<const std::atomic<bool>> StopStatementsWhen::of_this_thread()
{
    return t_statement_stop_owner ? t_statement_stop_owner->flag_ : nullptr;
}

void configure_connection(Connection& conn, std::weak_ptr<Checkpointer> checkpointer)
{
    // The wait comes first: the last connection of an ending thread checkpoints
    // as it closes, and a connection opened meanwhile must wait for that rather
    // than fail on its first statement.
    sqlite3_busy_handler(conn.handle(), wait_while_busy, nullptr);
    sqlite3_progress_handler(conn.handle(), kStepsBetweenStopChecks, stop_statement, nullptr);
    // Called only for transactions that wrote something.
    sqlite3_commit_hook(conn.handle(), count_commit, nullptr);
    conn.exec("PRAGMA journal_mode=WAL");
    conn.exec("PRAGMA foreign_keys=ON");
    conn.exec("PRAGMA synchronous=NORMAL");
    // An insert that fires a trigger keeps a statement journal: a copy of
    // every page it changes. Beyond 64 KiB SQLite moves that journal to a
    // temporary file, which costs a write per page; a scan writing a hundred
    // thousand frames in one transaction wrote millions of them.
    conn.exec("PRAGMA temp_store=MEMORY");
    std::function<void()> log_grown;
    if (!checkpointer.expired())
        log_grown = [checkpointer = std::move(checkpointer)] {
            if (auto alive = checkpointer.lock()) alive->wake();
        };
    watch_commits(conn, std::move(log_grown));
}

Checkpointer::Checkpointer(std::filesystem::path database_path) : path_(std::move(database_path)) {}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::wake()
{
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    pending_ = true;
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    else
        wakeup_.notify_one();
}

void Checkpointer::stop()
{
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_ = false;
        // A checkpoint checks for an interrupt between the pages it copies.
        if (handle_) sqlite3_interrupt(handle_);
        ending = std::move(thread_);
    }
    wakeup_.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    idle_.notify_all();
}

void Checkpointer::wait_until_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return (!pending_ || holds_ > 0 || !thread_.joinable()) && !running_; });
}

std::shared_ptr<void> Checkpointer::hold()
{
    {
        std::lock_guard lock(mutex_);
        ++holds_;
    }
    return std::shared_ptr<void>(nullptr, [this](void*) {
        {
            std::lock_guard lock(mutex_);
            --holds_;
        }
        wakeup_.notify_all();
    });
}

uint64_t Checkpointer::runs()
{
    std::lock_guard lock(mutex_);
    return runs_;
}

void Checkpointer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wakeup_.wait(lock, [&] { return stopping_ || (pending_ && holds_ == 0); });
        if (stopping_) break;
        pending_ = false;
        running_ = true;
        lock.unlock();
        checkpoint_once();
        lock.lock();
        running_ = false;
        ++runs_;
        if (!pending_) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

void Checkpointer::checkpoint_once()
{
    // Opened for each checkpoint and closed after it: an idle catalogue keeps
    // no connection of the checkpointer's, so whichever connection closes last
    // still folds the log in and removes it, as before there was one.
    std::optional<Connection> conn;
    try {
        conn.emplace(path_.string(), SQLITE_OPEN_READWRITE);
    } catch (const std::exception& e) {
        log::get("keldary.db.engine").warning(std::string("checkpoint: ") + e.what());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        handle_ = conn->handle();
    }
    // A connection learns that the file keeps a log only once it has read
    // it; before that, a checkpoint on it has no log to copy.
    sqlite3_busy_timeout(conn->handle(), 1000);
    if (sqlite3_exec(conn->handle(), "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::lock_guard lock(mutex_);
        handle_ = nullptr;
        return;
    }
    int log_pages = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied);
    // Busy (a reader or writer in the way of part of the log) and interrupted
    // are expected; the next large commit asks again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED && (rc & 0xff) != SQLITE_INTERRUPT)
        log::get("keldary.db.engine").warning(std::string("checkpoint: ") + sqlite3_errstr(rc));
    std::lock_guard lock(mutex_);
    handle_ = nullptr;
}

Engine::Engine(std::filesystem::path database_path)
    : path_(std::move(database_path)), serial_(g_serial++), checkpointer_(std::make_shared<Checkpointer>(path_))
{
    std::lock_guard lock(live_engines_mutex());
    live_engines().push_back(this);
}

Engine::~Engine()
{
    {
        std::lock_guard lock(live_engines_mutex());
        auto& engines = live_engines();
        engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
    }
    dispose();
}

namespace {

// Leaves the connection as a new one would be: no statement under way and no
// transaction, so the next thread's first read starts a snapshot of its own
// and sees every commit made meanwhile. False when that cannot be had.
bool make_reusable(Connection& conn)
{
    sqlite3* db = conn.handle();
    // A statement stepped but never reset (a read stopped halfway) keeps
    // its read transaction open even outside BEGIN.
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st)) sqlite3_reset(st);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!sqlite3_get_autocommit(db)) return false;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) return false;
    return sqlite3_txn_state(db, nullptr) == SQLITE_TXN_NONE;
}

}  // namespace

void Engine::close_thread_connections()
{
    std::unique_lock lock(mutex_);
    auto it = connections_.find(std::this_thread::get_id());
    if (it == connections_.end()) return;
    // A connection still lent out (a unit of work the thread leaked) stays open.
    for (const auto& conn : it->second)
        if (std::find(busy_.begin(), busy_.end(), conn.get()) != busy_.end()) return;
    auto leaving = std::move(it->second);
    connections_.erase(it);
    const uint64_t generation = generation_;
    lock.unlock();
    // Still this thread's alone: nobody else can take them before they are
    // back in the idle list.
    std::vector<std::unique_ptr<Connection>> closing;
    std::vector<std::unique_ptr<Connection>> reusable;
    for (auto& conn : leaving) {
        bool ok = false;
        try {
            ok = make_reusable(*conn);
        } catch (...) {}
        (ok ? reusable : closing).push_back(std::move(conn));
    }
    lock.lock();
    for (auto& conn : reusable) {
        if (generation_ == generation && idle_.size() < kIdleConnections)
            idle_.push_back(std::move(conn));
        else
            closing.push_back(std::move(conn));
    }
    lock.unlock();
    // Closed outside the lock: the last one may fold the log into the file.
    closing.clear();
}

size_t Engine::idle_connection_count()
{
    std::lock_guard lock(mutex_);
    return idle_.size();
}

size_t Engine::open_connection_count()
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& [id, conns] : connections_) n += conns.size();
    return n;
}

std::unique_ptr<Connection> Engine::open_connection()
{
    auto conn = std::make_unique<Connection>(path_.string());
    configure_connection(*conn, checkpointer_);
    return conn;
}

std::unique_ptr<Connection> Engine::take_connection()
{
    if (idle_.empty()) return open_connection();
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return conn;
}

Connection& Engine::connection()
{
    close_connections_when_thread_ends();
    std::lock_guard lock(mutex_);
    auto& mine = connections_[std::this_thread::get_id()];
    if (mine.empty()) mine.push_back(take_connection());
    return *mine.front();
}

ConnectionLease Engine::acquire()
{
    close_connections_when_thread_ends();
    std::lock_guard lock(mutex_);
    auto& mine = connections_[std::this_thread::get_id()];
    for (auto& conn : mine) {
        if (std::find(busy_.begin(), busy_.end(), conn.get()) == busy_.end()) {
            busy_.push_back(conn.get());
            return ConnectionLease(*this, *conn);
        }
    }
    mine.push_back(take_connection());
    busy_.push_back(mine.back().get());
    return ConnectionLease(*this, *mine.back());
}

void Engine::release(Connection* conn)
{
    std::lock_guard lock(mutex_);
    auto it = std::find(busy_.begin(), busy_.end(), conn);
    if (it != busy_.end()) busy_.erase(it);
}

ConnectionLease::~ConnectionLease() { engine_->release(conn_); }

void Engine::dispose()
{
    // First, so that the last connection closing below finds the log free to
    // fold in and remove.
    checkpointer_->stop();
    {
        std::unique_lock lock(mutex_);
        ++generation_;
        auto closing = std::move(connections_);
        auto idle = std::move(idle_);
        connections_.clear();
        idle_.clear();
        busy_.clear();
        lock.unlock();
    }
    std::lock_guard lock(observer_mutex_);
    observer_.reset();
}

std::optional<std::pair<uint64_t, int64_t>> Engine::observed_data_version()
{
    std::lock_guard lock(observer_mutex_);
    if (!observer_) {
        if (observer_impossible_) return std::nullopt;
        auto conn = open_connection();
        // A catalogue in memory is another one on every connection: the
        // observer would never see a commit.
        const char* file = sqlite3_db_filename(conn->handle(), "main");
        if (!file || !*file) {
            observer_impossible_ = true;
            return std::nullopt;
        }
        observer_ = std::move(conn);
        ++observers_;
    }
    // Outside a transaction the pragma begins a read of its own, which is
    // where the connection notices commits of others.
    Statement& st = observer_->cached("PRAGMA data_version");
    int64_t version = 0;
    if (st.step()) version = st.get_opt_int(0).value_or(0);
    st.reset();
    return std::make_pair(observers_, version);
}

bool Engine::in_unit_of_work(const Connection& conn)
{
    std::lock_guard lock(mutex_);
    return std::find(busy_.begin(), busy_.end(), &conn) != busy_.end();
}

bool Engine::thread_in_unit_of_work()
{
    std::lock_guard lock(mutex_);
    auto it = connections_.find(std::this_thread::get_id());
    if (it == connections_.end()) return false;
    for (const auto& conn : it->second)
        if (std::find(busy_.begin(), busy_.end(), conn.get()) != busy_.end()) return true;
    return false;
}

std::shared_ptr<Engine> create_db_engine(const std::optional<std::filesystem::path>& database_path)
{
    auto engine = std::make_shared<Engine>(database_path ? *database_path : database_path_default());
    ensure_current(*engine);
    return engine;
}

std::shared_ptr<Engine> init(const std::optional<std::filesystem::path>& database_path)
{
    std::lock_guard lock(g_engine_mutex);
    if (!g_engine) {
        g_engine = create_db_engine(database_path);
        std::lock_guard marked(g_marked_engine_mutex);
        g_marked_engine = g_engine.get();
    }
    return g_engine;
}

void reset()
{
    std::shared_ptr<Engine> old;
    {
        std::lock_guard lock(g_engine_mutex);
        old.swap(g_engine);
        std::lock_guard marked(g_marked_engine_mutex);
        g_marked_engine = nullptr;
    }
    if (old) old->dispose();
}

std::shared_ptr<Engine> current_engine()
{
    std::lock_guard lock(g_engine_mutex);
    return g_engine;
}

Session::Session(Connection& conn) : conn_(&conn)
{
    conn_->cached("BEGIN").run();
    open_ = true;
}

Session::~Session()
{
    if (open_) {
        try {
            rollback();
        } catch (...) {}
    }
}

void Session::commit()
{
    if (!open_) return;
    try {
        // On a slow disk a large commit takes long, and once its pages are
        // being written it cannot be stopped: a close leaves it to finish,
        // and the process's end waits for it.
        std::optional<EndWaitsFor> finishing;
        if (sqlite3_txn_state(conn_->handle(), "main") == SQLITE_TXN_WRITE)
            finishing.emplace("writes its commit to the catalogue");
        conn_->cached("COMMIT").run();
    } catch (...) {
        rollback();
        throw;
    }
    open_ = false;
}

bool Session::cut_short()
{
    if (open_ && !conn_->in_transaction()) return true;
    if (!statement_stop_requested()) return false;
    // Whatever the caller now leaves undone must never be committed: the
    // unit of work ends as one whose statement was stopped.
    t_statement_stopped = true;
    return true;
}

void Session::rollback()
{
    if (!open_) return;
    open_ = false;
    if (conn_->in_transaction()) conn_->exec("ROLLBACK");
}

void Session::lock_for_writing()
{
    if (open_ && sqlite3_txn_state(conn_->handle(), "main") == SQLITE_TXN_WRITE) return;
    if (open_) conn_->cached("COMMIT").run();
    open_ = false;
    conn_->begin_writing();
    open_ = true;
}

void Session::write_apart(const std::function<void()>& body)
{
    commit();
    try {
        conn_->begin_writing();
    } catch (...) {
        begin();
        throw;
    }
    open_ = true;
    try {
        body();
        commit();
    } catch (...) {
        try {
            rollback();
        } catch (...) {}
        begin();
        throw;
    }
    begin();
}

void Session::begin()
{
    conn_->cached("BEGIN").run();
    open_ = true;
}

void Session::commit_and_continue()
{
    commit();
    begin();
}

namespace {

std::string random_hex32()
{
    std::random_device rd;
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) out += digits[rd() % 16];
    return out;
}

void remove_companions(const std::filesystem::path& file)
{
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path companion = file.string() + suffix;
        std::error_code ec;
        if (std::filesystem::exists(companion, ec) && !std::filesystem::remove(companion, ec) && ec)
            throw OSError("could not delete " + companion.string() + ": " + ec.message());
    }
}

// Folds the old catalogue's write-ahead log into its file, so that deleting the
// log cannot lose a committed change, whatever happens to the replacement.
void fold_write_ahead_log(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    std::unique_ptr<Connection> conn;
    try {
        conn = std::make_unique<Connection>(file.string(), SQLITE_OPEN_READWRITE);
    } catch (const std::exception& e) {
        // A file SQLite cannot open holds nothing a log could add to.
        log::get("keldary.db.engine").warning("reset: could not open " + file.string() + ": " + e.what());
        return;
    }
    int busy = 0;
    try {
        auto st = conn->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        if (st->step()) busy = int(st->get_int(0));
    } catch (const DatabaseError& e) {
        std::string what = e.what();
        if (what.find("locked") != std::string::npos || what.find("busy") != std::string::npos)
            busy = 1;
        else {
            log::get("keldary.db.engine").warning("reset: could not fold the log of " + file.string() + ": " + what);
            return;
        }
    }
    if (busy) throw OSError(file.string() + " is still in use by another connection; close it before resetting");
}

}  // namespace

void reset_database(const std::optional<std::filesystem::path>& database_path)
{
    namespace fs = std::filesystem;
    const fs::path target = database_path ? *database_path : database_path_default();
    const fs::path temp =
        target.parent_path() / ("." + target.filename().string() + ".reset-" + random_hex32() + ".sqlite3");
    reset();
    std::exception_ptr failure;
    try {
        {
            auto fresh = create_db_engine(temp);
            try {
                // Autocommit: the new file becomes self-contained, without a
                // log. The checkpointer is stopped first, so this checkpoint
                // never has to wait for one of its own.
                fresh->checkpointer().stop();
                fresh->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (...) {
                fresh->dispose();
                throw;
            }
            fresh->dispose();
        }
        fold_write_ahead_log(target);
        remove_companions(target);
        remove_companions(temp);
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) throw OSError("could not replace " + target.string() + ": " + ec.message());
    } catch (...) {
        failure = std::current_exception();
    }
    std::error_code ec;
    fs::remove(temp, ec);
    try {
        remove_companions(temp);
    } catch (...) {}
    try {
        init(target);
    } catch (const std::exception& e) {
        if (!failure) throw;
        log::get("keldary.db.engine").exception("reset: could not open the catalogue again", e);
    }
    if (failure) std::rethrow_exception(failure);
}

CatalogueVersion catalogue_version(Session& session)
{
    CatalogueVersion v;
    // Read first: a commit counted after the pragma then shows as a change.
    v.commits = g_commits.load(std::memory_order_relaxed);
    if (const auto engine = current_engine()) v.engine = engine->serial();
    v.connection = session.conn().handle();
    v.data_version = session.scalar_int("PRAGMA data_version").value_or(0);
    return v;
}

std::optional<CatalogueMark> catalogue_mark()
{
    const auto engine = current_engine();
    if (!engine) return std::nullopt;
    const auto observed = engine->observed_data_version();
    if (!observed) return std::nullopt;
    return CatalogueMark{engine->serial(), observed->first, observed->second};
}

bool in_unit_of_work()
{
    const auto engine = current_engine();
    return engine && engine->thread_in_unit_of_work();
}

bool has_written(Session& session) { return sqlite3_txn_state(session.conn().handle(), "main") == SQLITE_TXN_WRITE; }

CommitMarks::CommitMarks() { g_commit_marks_wanted.fetch_add(1); }
CommitMarks::~CommitMarks() { g_commit_marks_wanted.fetch_sub(1); }

std::optional<CatalogueMark> take_mark_before_commit()
{
    auto mark = t_mark_before_commit;
    t_mark_before_commit.reset();
    return mark;
}

std::optional<CatalogueMark> mark_after_commit()
{
    if (g_commit_marks_wanted.load(std::memory_order_relaxed) <= 0) return std::nullopt;
    auto mark = mark_for_commit();
    // The writer lock is free again: when another commit of this process
    // began meanwhile, the mark may hold it too, and it belongs to no
    // single commit.
    if (g_commits.load() != t_commit_number) return std::nullopt;
    return mark;
}

MarksAround commit_marks() { return t_commit_marks; }

void set_commit_marks(MarksAround marks) { t_commit_marks = std::move(marks); }

}  // namespace keldary::db
