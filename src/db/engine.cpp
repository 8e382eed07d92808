#include "db/engine.h"

#include "app/errors.h"
#include "app/paths.h"
#include "db/migrations.h"

#include <atomic>

namespace keldary::db {

namespace {
std::atomic<uint64_t> g_serial{1};
std::mutex g_engine_mutex;
std::shared_ptr<Engine> g_engine;
}  // namespace

void configure_connection(Connection& conn)
{
    conn.exec("PRAGMA journal_mode=WAL");
    conn.exec("PRAGMA foreign_keys=ON");
    conn.exec("PRAGMA synchronous=NORMAL");
    sqlite3_busy_timeout(conn.handle(), 30000);
}

Engine::Engine(std::filesystem::path database_path) : path_(std::move(database_path)), serial_(g_serial++) {}

Engine::~Engine() { dispose(); }

Connection& Engine::connection()
{
    std::lock_guard lock(mutex_);
    auto id = std::this_thread::get_id();
    auto it = connections_.find(id);
    if (it != connections_.end()) return *it->second;
    auto conn = std::make_unique<Connection>(path_.string());
    configure_connection(*conn);
    auto& ref = *conn;
    connections_.emplace(id, std::move(conn));
    return ref;
}

void Engine::dispose()
{
    std::lock_guard lock(mutex_);
    connections_.clear();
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
    if (!g_engine) g_engine = create_db_engine(database_path);
    return g_engine;
}

void reset()
{
    std::shared_ptr<Engine> old;
    {
        std::lock_guard lock(g_engine_mutex);
        old.swap(g_engine);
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
        } catch (...) {
        }
    }
}

void Session::commit()
{
    if (!open_) return;
    try {
        conn_->cached("COMMIT").run();
    } catch (...) {
        rollback();
        throw;
    }
    open_ = false;
}

void Session::rollback()
{
    if (!open_) return;
    open_ = false;
    if (conn_->in_transaction()) conn_->exec("ROLLBACK");
}

void Session::commit_and_continue()
{
    commit();
    conn_->cached("BEGIN").run();
    open_ = true;
}

}  // namespace keldary::db
