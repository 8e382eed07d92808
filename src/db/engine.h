#pragma once
// The process-wide catalogue engine and its units of work. A unit of work
// borrows a connection of the calling thread (a second one when a unit of work
// is opened inside another) and is one transaction on it that commits when its
// body returns and rolls back (re-throwing) when the body throws.
#include "db/sqlite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::db {

class Engine;

// Folds a catalogue's write-ahead log into its file on a thread of its own,
// with a connection of its own, so a large commit returns at once instead of
// copying its pages into the file first (a second or more after a first scan).
// The commit watch wakes it once the log holds 1,000 pages or more after a
// commit; it checkpoints PASSIVE, so no writer or reader ever waits on it, and
// once it has caught up the next write transaction starts the log from its
// beginning again, which keeps the log's size bounded under steady writing.
// The thread starts on the first wake and ends with stop().
class Checkpointer {
public:
    explicit Checkpointer(std::filesystem::path database_path);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a checkpoint; returns at once (called from a commit hook).
    void wake();
    // Ends a checkpoint in progress (what it copied stays copied) and joins
    // the thread. A later wake starts it again.
    void stop();
    // Waits until every checkpoint asked for so far has run (tests, benchmarks).
    void wait_until_idle();
    // While the returned handle lives, asked-for checkpoints wait (tests).
    std::shared_ptr<void> hold();
    // Checkpoints run since it was made.
    uint64_t runs();

private:
    void run();
    void checkpoint_once();

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::condition_variable idle_;
    std::thread thread_;
    bool pending_ = false;
    bool running_ = false;
    bool stopping_ = false;
    int holds_ = 0;
    uint64_t runs_ = 0;
    sqlite3* handle_ = nullptr;  // the connection of the checkpoint in progress
};

// A connection borrowed from an engine for one unit of work; returned when destroyed.
class ConnectionLease {
public:
    ConnectionLease(Engine& engine, Connection& conn) : engine_(&engine), conn_(&conn) {}
    ~ConnectionLease();
    ConnectionLease(const ConnectionLease&) = delete;
    ConnectionLease& operator=(const ConnectionLease&) = delete;
    Connection& conn() const { return *conn_; }

private:
    Engine* engine_;
    Connection* conn_;
};

class Engine {
public:
    explicit Engine(std::filesystem::path database_path);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The calling thread's connection, opened and configured on first use.
    Connection& connection();
    // A connection of the calling thread that no unit of work holds: the
    // thread's own when it is free, else another one opened for the purpose.
    ConnectionLease acquire();
    // Closes every pooled connection (no unit of work may be open).
    void dispose();
    // Hands the calling thread's connections back, to be kept idle for the
    // next thread that needs one (closed once enough are idle, or when one
    // cannot be trusted); runs by itself when a thread that used the engine
    // ends. Harmless when the thread has none.
    void close_thread_connections();
    // Connections held by threads (for tests and diagnostics); idle ones are
    // not counted.
    size_t open_connection_count();
    // Connections kept idle for the next thread, at most kIdleConnections.
    size_t idle_connection_count();
    // Job threads come and go many times a minute; a connection of its own
    // for each would start with an empty page cache and unprepared
    // statements every time. A few kept idle are enough for the jobs that
    // run at once.
    static constexpr size_t kIdleConnections = 4;
    uint64_t serial() const { return serial_; }
    // `PRAGMA data_version` on a connection of the engine's own that never
    // writes, and the number of that connection: it changes with every commit
    // of any other connection to the file. Absent for a catalogue in memory.
    std::optional<std::pair<uint64_t, int64_t>> observed_data_version();
    // The calling thread holds one of the engine's connections in a unit of work.
    bool thread_in_unit_of_work();
    // The connection is one of the engine's, held by a unit of work.
    bool in_unit_of_work(const Connection& conn);
    // Folds the log into the file for this engine's connections.
    Checkpointer& checkpointer() { return *checkpointer_; }

private:
    friend class ConnectionLease;
    void release(Connection* conn);
    std::unique_ptr<Connection> open_connection();
    // An idle connection when one is kept, else a new one; mutex_ held.
    std::unique_ptr<Connection> take_connection();

    std::filesystem::path path_;
    uint64_t serial_;
    // Shared with the commit watches, which may wake it while the engine goes.
    std::shared_ptr<Checkpointer> checkpointer_;
    std::mutex mutex_;
    // Per thread: its own connection first, then any opened for nested units of work.
    std::unordered_map<std::thread::id, std::vector<std::unique_ptr<Connection>>> connections_;
    std::vector<Connection*> busy_;
    // Handed back by threads that ended: no transaction, no statement under
    // way, owned by no thread until one takes it.
    std::vector<std::unique_ptr<Connection>> idle_;
    // Counts dispose() calls: a connection taken from a thread before one
    // is closed instead of kept.
    uint64_t generation_ = 0;
    // Opened on first use and closed by dispose(); counted by observers_, so a
    // value of a closed one is never compared with one of its successor.
    std::mutex observer_mutex_;
    std::unique_ptr<Connection> observer_;
    uint64_t observers_ = 0;
    bool observer_impossible_ = false;
};

// Runs the connection settings every new connection gets: WAL, foreign keys,
// synchronous=NORMAL, a busy wait so workers and the window can both write,
// the commit watch of change_notice.h and the statement stop below. With a
// checkpointer, a commit that leaves a large log wakes it; without one (a
// connection opened outside an engine) the committing thread checkpoints.
void configure_connection(Connection& conn, std::weak_ptr<Checkpointer> checkpointer = {});

// While one lives on a thread, the statements that thread runs on the
// engine's connections end within milliseconds of the flag being set, and so
// does a wait for the writer lock: the statement raises DatabaseError and the
// unit of work rolls back, its commit refused. A commit already writing its
// pages finishes. A read that nobody wants any more does not hold up
// whoever waits for its thread (closing the window, a newer request).
class StopStatementsWhen {
public:
    explicit StopStatementsWhen(std::shared_ptr<const std::atomic<bool>> flag);
    ~StopStatementsWhen();
    StopStatementsWhen(const StopStatementsWhen&) = delete;
    StopStatementsWhen& operator=(const StopStatementsWhen&) = delete;

    // The flag that stops the calling thread's statements now (null: none),
    // for threads that read on its behalf.
    static std::shared_ptr<const std::atomic<bool>> of_this_thread();

private:
    std::shared_ptr<const std::atomic<bool>> flag_;
    const std::atomic<bool>* previous_;
    const StopStatementsWhen* previous_owner_;
};

// While one lives on a thread, that thread waits at most `limit` for another
// connection's lock before its statement fails as busy, instead of the usual
// half minute: the start-up asks briefly and says that the catalogue is busy
// rather than freezing behind another program's write.
class LimitLockWait {
public:
    explicit LimitLockWait(std::chrono::milliseconds limit);
    ~LimitLockWait();
    LimitLockWait(const LimitLockWait&) = delete;
    LimitLockWait& operator=(const LimitLockWait&) = delete;

private:
    std::optional<std::chrono::milliseconds> previous_;
};

// A new engine for the file (the user's catalogue when absent); the schema is
// created, adopted or upgraded before it is returned.
std::shared_ptr<Engine> create_db_engine(const std::optional<std::filesystem::path>& database_path = std::nullopt);
// The process-wide engine, created on first call; later paths are ignored.
std::shared_ptr<Engine> init(const std::optional<std::filesystem::path>& database_path = std::nullopt);
// Closes and forgets the process-wide engine; harmless when there is none.
void reset();
// The process-wide engine if one is open.
std::shared_ptr<Engine> current_engine();

class Session {
public:
    explicit Session(Connection& conn);
    ~Session();  // rolls back if neither committed nor rolled back
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Connection& conn() { return *conn_; }
    // Statement cached on the connection, reset and ready to bind.
    Statement& prepare(const std::string& sql) { return conn_->cached(sql); }
    void exec(const std::string& sql) { conn_->exec(sql); }
    template <class... A>
    int execute(const std::string& sql, const A&... args)
    {
        auto& st = prepare(sql);
        st.bind_all(args...);
        st.run();
        return conn_->changes();
    }
    // First column of the first row, absent when there is no row or it is NULL.
    template <class... A>
    std::optional<int64_t> scalar_int(const std::string& sql, const A&... args)
    {
        auto& st = prepare(sql);
        st.bind_all(args...);
        if (!st.step()) return std::nullopt;
        auto v = st.get_opt_int(0);
        st.reset();
        return v;
    }
    template <class... A>
    std::optional<double> scalar_double(const std::string& sql, const A&... args)
    {
        auto& st = prepare(sql);
        st.bind_all(args...);
        if (!st.step()) return std::nullopt;
        auto v = st.get_opt_double(0);
        st.reset();
        return v;
    }
    template <class... A>
    std::optional<std::string> scalar_text(const std::string& sql, const A&... args)
    {
        auto& st = prepare(sql);
        st.bind_all(args...);
        if (!st.step()) return std::nullopt;
        auto v = st.get_opt_text(0);
        st.reset();
        return v;
    }
    int64_t last_insert_id() const { return conn_->last_insert_rowid(); }
    // Writes reach SQLite at once inside the transaction, so flushing is only
    // a point where constraint errors have already surfaced.
    void flush() {}
    void commit();
    void rollback();
    // The unit of work can keep nothing more: SQLite has rolled its
    // transaction back on its own (a statement its thread's stop ended, a
    // full disk), or the thread's statements are being stopped, and from
    // this answer on its commit is refused. What a holder dropped is back
    // already, or comes back with the rollback: its clean-up has nothing to do.
    bool cut_short();
    // Commits what is done so far and opens a new transaction (batching writers).
    void commit_and_continue();
    // Makes sure the unit of work holds the writer lock before it writes what
    // it computed from a long read: a transaction that has only read so far is
    // ended (dropping its snapshot) and begun again with BEGIN IMMEDIATE; one
    // that has written already holds the lock and simply goes on.
    void lock_for_writing();
    // Commits what the unit of work holds, runs body in a write transaction of
    // its own that holds the writer lock from its start, commits that, and
    // goes on in a new transaction for the unit of work to end. A failure in
    // body rolls back body's writes alone and is thrown on.
    void write_apart(const std::function<void()>& body);

private:
    void begin();

    Connection* conn_;
    bool open_ = false;
};

// One unit of work on the process-wide engine: commit on success, roll back and
// re-throw on an error, always release.
template <class F>
auto session_scope(F&& body) -> std::invoke_result_t<F, Session&>
{
    auto engine = init();
    ConnectionLease lease = engine->acquire();
    Session session(lease.conn());
    if constexpr (std::is_void_v<std::invoke_result_t<F, Session&>>) {
        body(session);
        session.commit();
    } else {
        auto result = body(session);
        session.commit();
        return result;
    }
}

// Replaces the catalogue (the user's when no path is given) by an empty one at
// the newest revision. Takes no copy: the caller has taken a verified one. The
// process-wide engine is closed first and open again afterwards, on the new
// file after success and on the old one after a failure, whose error is then
// raised. The old file changes only in the last step, a rename.
void reset_database(const std::optional<std::filesystem::path>& database_path = std::nullopt);

}  // namespace keldary::db
