#pragma once
// Thin RAII layer over the SQLite C API: prepared statements with typed binds
// and reads. Every value from outside reaches SQL through a bind.
#include "base/errors.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keldary::db {

// SQLite's host-parameter limit is 32766 on current builds; id lists are bound
// in chunks well below it.
constexpr size_t kMaxBoundIds = 900;

// SQLite file URI of a path (made absolute) with everything but unreserved
// characters and "/" percent-encoded, so "?" or "#" in a folder name stay part
// of the path; `query` is appended as is (e.g. "?mode=ro").
std::string file_uri(const std::filesystem::path& file, const char* query = "");

// A failure of SQLite itself: reported as a DatabaseError, and carrying
// SQLite's (extended) result code and the system's errno behind it, so that a
// caller can tell a damaged file from a locked one or one it may not write.
class SqliteError : public DatabaseError {
public:
    SqliteError(const std::string& message, int code, int system_errno, std::string file = {})
        : DatabaseError("DatabaseError", message), code_(code), system_errno_(system_errno), file_(std::move(file))
    {}
    int code() const noexcept { return code_; }
    int system_errno() const noexcept { return system_errno_; }
    // The database file of the failing connection (where a full disk lies);
    // empty when unknown.
    const std::string& file() const noexcept { return file_; }

private:
    int code_;
    int system_errno_;
    std::string file_;
};

// Throws SqliteError / IntegrityError carrying SQLite's message.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc, const std::string& context);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds are 1-based like SQLite's.
    Statement& bind(int idx, std::nullptr_t);
    Statement& bind(int idx, int v) { return bind(idx, int64_t(v)); }
    Statement& bind(int idx, long long v) { return bind(idx, int64_t(v)); }
    Statement& bind(int idx, unsigned long v) { return bind(idx, int64_t(v)); }
    Statement& bind(int idx, unsigned v) { return bind(idx, int64_t(v)); }
    Statement& bind(int idx, long v);
    Statement& bind(int idx, bool v) { return bind(idx, int64_t(v ? 1 : 0)); }
    Statement& bind(int idx, double v);
    Statement& bind(int idx, const std::string& v);
    Statement& bind(int idx, std::string_view v);
    Statement& bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
    template <class T>
    Statement& bind(int idx, const std::optional<T>& v)
    {
        if (v) return bind(idx, *v);
        return bind(idx, nullptr);
    }
    template <class... A>
    Statement& bind_all(const A&... args)
    {
        int i = 1;
        (bind(i++, args), ...);
        return *this;
    }

    // Advances; true while a row is available. Throws on error.
    bool step();
    // Runs to completion (for writes).
    void run();
    void reset();  // resets and clears bindings

    int column_count() const;
    std::string column_name(int col) const;
    bool is_null(int col) const;
    int64_t get_int(int col) const;
    double get_double(int col) const;
    std::string get_text(int col) const;
    // The text without a copy; valid until the next step or reset.
    std::string_view get_text_view(int col) const;
    bool get_bool(int col) const { return get_int(col) != 0; }
    std::optional<int64_t> get_opt_int(int col) const;
    std::optional<double> get_opt_double(int col) const;
    std::optional<std::string> get_opt_text(int col) const;
    std::optional<bool> get_opt_bool(int col) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    void check_bind(int rc, int idx) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One SQLite connection, owned by one thread at a time.
class Connection {
public:
    explicit Connection(const std::string& path,
                        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const std::string& sql);  // one or more statements, no binds
    // A prepared statement kept for the connection's life, reset before reuse.
    Statement& cached(const std::string& sql);
    std::unique_ptr<Statement> prepare(std::string_view sql);
    int64_t last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;
    // Opens a transaction that holds the writer lock from its start (BEGIN
    // IMMEDIATE), waiting as the busy handler says: the one way a write that
    // follows its own read takes the lock, so the read cannot meet a stale
    // snapshot. The unit of work and the migration runner both take it here.
    void begin_writing();
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    // Keeps what a hook installed on the connection points to, until the
    // connection is closed.
    void keep(std::shared_ptr<void> hook_state) { hook_states_.push_back(std::move(hook_state)); }

private:
    // Declared first: released only after the connection is closed.
    std::vector<std::shared_ptr<void>> hook_states_;
    sqlite3* db_ = nullptr;
    std::string path_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace keldary::db
