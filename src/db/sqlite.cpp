/*
 * Runs SQL through SQLite handles and turns failing result codes into exceptions. A Connection
 * opens its handle on the wal_vfs layer and prepares Statements on it; these are bound, stepped
 * and read, and a failed prepare, bind or step ends in throw_sqlite. A Statement borrows the
 * connection's handle without owning it. Cached statements are shared by SQL text, so asking for
 * the same text again resets the one an earlier caller may still be reading.
 */
#include "db/sqlite.h"

#include "base/errors.h"
#include "db/wal_vfs.h"

#include <cctype>

namespace keldary::db {

std::string file_uri(const std::filesystem::path& file, const char* query)
{
    const std::string path = std::filesystem::absolute(file).lexically_normal().string();
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file:";
    // Unsigned, so that a UTF-8 byte such as 0xC3 stays positive: its halves then index the hex
    // table as 12 and 3, giving "%C3".
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + query;
}

namespace {

std::string main_file_of(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    // In-memory and temporary databases have no file name and give an empty string.
    return file ? file : "";
}

}  // namespace

void throw_sqlite(sqlite3* db, int rc, const std::string& context)
{
    // The message belongs to the connection's latest call, so it is copied before anything else is
    // asked of the handle.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!context.empty()) msg = msg + " (" + context + ")";
    // The low byte of an extended code is its primary code: 2067 (a UNIQUE violation) & 0xff is
    // 19, SQLITE_CONSTRAINT.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(msg);
    throw SqliteError(msg, rc, db ? sqlite3_system_errno(db) : 0, main_file_of(db));
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db)
{
    int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    // A failed prepare leaves stmt_ null, so nothing leaks although the destructor does not run
    // after this throw.
    if (rc != SQLITE_OK) throw_sqlite(db, rc, std::string(sql.substr(0, 200)));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// A value that did not bind would leave the previous one in place: the
// statement would then run with stale values and report success.
void Statement::check_bind(int rc, int idx) const
{
    if (rc == SQLITE_OK) return;
    const char* sql = sqlite3_sql(stmt_);
    throw_sqlite(db_, rc,
                 "binding parameter " + std::to_string(idx) + " of " + std::string(sql ? sql : "").substr(0, 200));
}

Statement& Statement::bind(int idx, std::nullptr_t)
{
    check_bind(sqlite3_bind_null(stmt_, idx), idx);
    return *this;
}
Statement& Statement::bind(int idx, long v)
{
    check_bind(sqlite3_bind_int64(stmt_, idx, v), idx);
    return *this;
}
Statement& Statement::bind(int idx, double v)
{
    check_bind(sqlite3_bind_double(stmt_, idx, v), idx);
    return *this;
}
Statement& Statement::bind(int idx, const std::string& v)
{
    check_bind(sqlite3_bind_text(stmt_, idx, v.data(), int(v.size()), SQLITE_TRANSIENT), idx);
    return *this;
}
Statement& Statement::bind(int idx, std::string_view v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may go before the step. A
    // view whose data pointer is null binds NULL, not an empty text.
    check_bind(sqlite3_bind_text(stmt_, idx, v.data(), int(v.size()), SQLITE_TRANSIENT), idx);
    return *this;
}

bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Code and SQL are taken before the reset, which ends the failed run so that the statement can
    // be used again.
    int ext = sqlite3_extended_errcode(db_);
    std::string sql = sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "";
    sqlite3_reset(stmt_);
    throw_sqlite(db_, ext ? ext : rc, sql.substr(0, 200));
}

void Statement::run()
{
    // Rows the statement returns are discarded; it is left finished, with its bindings still in
    // place.
    while (step()) {}
}

void Statement::reset()
{
    // The return code only repeats a failure step() has already thrown. A reset alone keeps the
    // bindings; once cleared, a parameter not bound again reads as NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int col) const { return sqlite3_column_name(stmt_, col); }
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Statement::get_int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::get_double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string_view Statement::get_text_view(int col) const
{
    // The text is fetched before its length, since fetching may convert the value and the byte
    // count must be that of the converted text.
    const auto* p = sqlite3_column_text(stmt_, col);
    // NULL and an empty text both come out empty here; get_opt_text tells them apart.
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, col))};
}
std::string Statement::get_text(int col) const { return std::string(get_text_view(col)); }
std::optional<int64_t> Statement::get_opt_int(int col) const
{
    // Asked first, because get_int reads NULL as 0.
    if (is_null(col)) return std::nullopt;
    return get_int(col);
}
std::optional<double> Statement::get_opt_double(int col) const
{
    if (is_null(col)) return std::nullopt;
    return get_double(col);
}
std::optional<std::string> Statement::get_opt_text(int col) const
{
    if (is_null(col)) return std::nullopt;
    return get_text(col);
}
std::optional<bool> Statement::get_opt_bool(int col) const
{
    if (is_null(col)) return std::nullopt;
    return get_int(col) != 0;
}

namespace {

// Nothing here reads SQLite's memory statistics, and keeping them takes a
// process-wide lock around every allocation: a few percent of a large write.
// The setting only takes before the library's first use, hence the first open.
void configure_library_once()
{
    static const bool configured = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    (void)configured;
}

}  // namespace

Connection::Connection(const std::string& path, int flags) : path_(path)
{
    configure_library_once();
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, wal_vfs::name());
    if (rc != SQLITE_OK) {
        // A failed open usually still hands out a handle, which holds the details; they are read
        // before it is closed.
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        const int system_errno = db_ ? sqlite3_system_errno(db_) : 0;
        std::string file = main_file_of(db_);
        // A plain path stands in when SQLite names no file; a URI is not a file path, so it is
        // left out.
        if (file.empty() && path.rfind("file:", 0) != 0) file = path;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError("unable to open database file " + path + ": " + msg, code, system_errno, file);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection()
{
    // Statements are finalized first: with one left, sqlite3_close_v2 would put off the real close
    // until after the hook states were released.
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        // SQLite allocated the message, so it is freed here, once copied and before either throw.
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(msg);
        throw SqliteError(msg + " (" + sql.substr(0, 200) + ")", rc, sqlite3_system_errno(db_), main_file_of(db_));
    }
}

Statement& Connection::cached(const std::string& sql)
{
    auto it = cache_.find(sql);
    // The statement is prepared before the map is touched, so SQL that fails to compile leaves no
    // entry. The pointer keeps returned references valid when the map grows.
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

std::unique_ptr<Statement> Connection::prepare(std::string_view sql) { return std::make_unique<Statement>(db_, sql); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::in_transaction() const { return !sqlite3_get_autocommit(db_); }

// Throws when a transaction is already open, as SQLite does not nest BEGIN.
void Connection::begin_writing() { cached("BEGIN IMMEDIATE").run(); }

}  // namespace keldary::db
