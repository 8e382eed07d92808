/*
 * Brings a SQLite database to the newest schema revision described by a folder of SQL scripts, and
 * can take it back again. The script headers are linked into one oldest-to-newest chain, and a
 * one-row table in the database tells how far along that chain it stands. ensure_current inspects
 * the database, then creates, adopts or upgrades it under the writer lock. The upgrade, downgrade
 * and stamp functions open no transaction of their own: the caller must hold one, so that schema
 * changes and the recorded revision commit or vanish together. A mutex guards the process-wide
 * copy hook and script folder override.
 */
#include "db/migrations.h"

#include "base/logs.h"
#include "base/paths.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/schema.h"
#include "db/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

namespace keldary::db {

namespace fs = std::filesystem;

namespace {

const log::Logger& logger() { return log::get("keldary.db.migrations"); }

// Guards both g_hook and g_location. Holders only copy or assign under it and never call out,
// because std::mutex cannot be locked twice by one thread.
std::mutex g_hook_mutex;
PreUpgradeCopyHook g_hook;
// Empty means the default folder from migrations_dir().
std::optional<fs::path> g_location;

std::string read_text(const fs::path& file)
{
    // Binary mode leaves line ends as stored, so scripts may carry "\r\n"; the line tests below
    // trim before they compare.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw MigrationError("cannot read " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string trim_ascii(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// "-- key: value" comment lines.
bool directive(const std::string& line, const std::string& key, std::string& value)
{
    // With key "batch", "-- batch: frame" gives value "frame". The colon must follow the key
    // directly, so "-- batches: x" and "-- batch : x" are both refused. An empty value still
    // counts as a match.
    std::string t = trim_ascii(line);
    if (t.rfind("--", 0) != 0) return false;
    t = trim_ascii(t.substr(2));
    if (t.rfind(key, 0) != 0) return false;
    std::string rest = t.substr(key.size());
    if (rest.empty() || rest[0] != ':') return false;
    value = trim_ascii(rest.substr(1));
    return true;
}

bool table_exists(Connection& conn, const std::string& name)
{
    auto& st = conn.cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, name);
    bool found = st.step();
    // The statement is cached and used again, so it must not stay on its row: an unfinished read
    // on this connection makes SQLite refuse a later DROP TABLE.
    st.reset();
    return found;
}

// Splits SQL text into complete statements (comments kept with the statement
// that follows them); a trailing fragment without a semicolon counts as one.
std::vector<std::string> split_statements(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each semicolon is only a possible end. In "INSERT INTO t VALUES ('a;b');" the first one
        // lies inside a string, so sqlite3_complete says no, start stays put and the candidate
        // grows to the second one. Trigger bodies stay whole in the same way, up to their "END;".
        if (text[i] != ';') continue;
        std::string candidate = text.substr(start, i - start + 1);
        if (sqlite3_complete(candidate.c_str())) {
            out.push_back(trim_ascii(candidate));
            start = i + 1;
        }
    }
    std::string rest = trim_ascii(text.substr(start));
    if (!rest.empty()) {
        // Only comments left: nothing to run.
        std::istringstream lines(rest);
        std::string line;
        bool code = false;
        while (std::getline(lines, line)) {
            std::string t = trim_ascii(line);
            if (!t.empty() && t.rfind("--", 0) != 0) code = true;
        }
        if (code) out.push_back(rest);
    }
    return out;
}

// Drops blank and "--" lines only until the first line of code, so that the statement's keyword
// comes first for the prefix tests and the regex. Comments further down stay in the text.
std::string strip_leading_comments(const std::string& stmt)
{
    std::istringstream lines(stmt);
    std::string line, out;
    bool body = false;
    while (std::getline(lines, line)) {
        if (!body) {
            std::string t = trim_ascii(line);
            if (t.empty() || t.rfind("--", 0) == 0) continue;
            body = true;
        }
        out += line + "\n";
    }
    return trim_ascii(out);
}

std::string upper_prefix(const std::string& s, size_t n)
{
    // substr stops at the end of a shorter string, so n may exceed the length.
    std::string out = s.substr(0, n);
    for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// One "-- batch: table" block, describing how run_batch is to rebuild that table.
struct Batch {
    std::string table;
    std::string create_sql;
    // When empty, the table's existing indexes are recreated; when not, these replace all of them
    // that have SQL of their own.
    std::vector<std::string> index_sql;
    // A column listed here is filled from its SQL expression, evaluated over the old row, instead
    // of from the old column of the same name.
    std::vector<std::pair<std::string, std::string>> sets;  // column, expression
};

// One unit of an up script, run in file order. is_batch decides which of sql and batch is filled.
struct Step {
    bool is_batch = false;
    std::string sql;
    Batch batch;
};

bool is_downgrade_marker(const std::string& line) { return trim_ascii(line) == "-- downgrade"; }

// The script's text before ("up") or after ("down") its "-- downgrade" line.
std::string script_part(const Revision& rev, bool down)
{
    std::istringstream in(read_text(rev.file));
    std::string line, up_text, down_text;
    bool in_down = false;
    while (std::getline(in, line)) {
        // Only the first marker switches sides. Any later one is kept as an ordinary comment line
        // of the down text.
        if (!in_down && is_downgrade_marker(line)) {
            in_down = true;
            continue;
        }
        (in_down ? down_text : up_text) += line + "\n";
    }
    return down ? down_text : up_text;
}

bool has_statements(const std::string& text) { return !split_statements(text).empty(); }

// Cuts the up part into alternating plain and batch steps. An ALTER, then a batch block, then an
// UPDATE gives three steps in that order. Errors in the block structure throw here, before upgrade
// runs any step of the revision.
std::vector<Step> parse_script(const Revision& rev)
{
    std::istringstream in(script_part(rev, false));
    std::vector<Step> steps;
    std::string plain, batch_text, line, value;
    std::optional<Batch> batch;
    auto flush_plain = [&] {
        if (!trim_ascii(plain).empty()) {
            Step s;
            s.sql = plain;
            steps.push_back(std::move(s));
        }
        plain.clear();
    };
    while (std::getline(in, line)) {
        if (directive(line, "batch", value)) {
            if (batch) throw MigrationError("revision " + rev.id + ": batch block inside a batch block");
            // The SQL gathered so far must become a step before the block does, or it would run
            // after the rebuild it was written ahead of.
            flush_plain();
            batch = Batch{};
            batch->table = value;
            batch_text.clear();
            continue;
        }
        // Outside a block a set line has no meaning and falls through to the plain text as a
        // comment.
        if (batch && directive(line, "set", value)) {
            // The first '=' divides column from expression, so "flag = a = b" sets flag to the
            // expression "a = b".
            auto eq = value.find('=');
            if (eq == std::string::npos)
                throw MigrationError("revision " + rev.id + ": set line without '=': " + value);
            batch->sets.emplace_back(trim_ascii(value.substr(0, eq)), trim_ascii(value.substr(eq + 1)));
            continue;
        }
        if (trim_ascii(line) == "-- end batch") {
            if (!batch) throw MigrationError("revision " + rev.id + ": end of a batch block that was not opened");
            for (const auto& raw : split_statements(batch_text)) {
                std::string stmt = strip_leading_comments(raw);
                if (stmt.empty()) continue;
                // Twenty characters cover the longest prefix tested, "CREATE UNIQUE INDEX", which
                // has 19. The prefixes hold single spaces, so the keywords in the script must be
                // spaced that way too.
                std::string head = upper_prefix(stmt, 20);
                if (head.rfind("CREATE TABLE", 0) == 0) {
                    if (!batch->create_sql.empty())
                        throw MigrationError("revision " + rev.id + ": two tables in the batch block of " +
                                             batch->table);
                    batch->create_sql = stmt;
                } else if (head.rfind("CREATE INDEX", 0) == 0 || head.rfind("CREATE UNIQUE INDEX", 0) == 0) {
                    batch->index_sql.push_back(stmt);
                } else {
                    throw MigrationError("revision " + rev.id + ": a batch block holds only its table and indexes");
                }
            }
            if (batch->create_sql.empty())
                throw MigrationError("revision " + rev.id + ": the batch block of " + batch->table +
                                     " does not create the table");
            Step s;
            s.is_batch = true;
            s.batch = std::move(*batch);
            steps.push_back(std::move(s));
            // Moving the Batch out leaves the optional engaged. Without the reset, later plain
            // lines would go on into batch_text and the script would be reported as not closed.
            batch.reset();
            continue;
        }
        (batch ? batch_text : plain) += line + "\n";
    }
    if (batch) throw MigrationError("revision " + rev.id + ": batch block of " + batch->table + " is not closed");
    flush_plain();
    return steps;
}

// Gives the columns in table order, or nothing for an unknown table. table_info leaves out
// generated columns, which suits copy_rows, since SQLite does not accept inserted values for them.
std::vector<std::string> column_names(Connection& conn, const std::string& table)
{
    auto st = conn.prepare("SELECT name FROM pragma_table_info(?)");
    st->bind(1, table);
    std::vector<std::string> out;
    while (st->step()) out.push_back(st->get_text(0));
    return out;
}

bool is_referenced(Connection& conn, const std::string& table)
{
    // Joins every table with its own foreign-key list, so a table that refers to itself counts as
    // well. NOCASE matches SQLite's case-insensitive table names, as a REFERENCES clause may spell
    // the name differently.
    auto st = conn.prepare("SELECT count(*) FROM sqlite_master AS m JOIN pragma_foreign_key_list(m.name) AS f "
                           "WHERE m.type = 'table' AND f.\"table\" = ? COLLATE NOCASE");
    st->bind(1, table);
    st->step();
    return st->get_int(0) > 0;
}

// Rebuilds one table to its new definition. SQLite cannot alter a column, so
// the new table is created, the rows copied and the old table dropped, all in
// the caller's transaction with foreign-key checks deferred to its end.
//
// A table that no foreign key names follows SQLite's documented order: create
// the new table under a scratch name, copy, drop the old, rename the new. For a
// table that foreign keys name (its own included) that order cannot commit with
// foreign keys on: dropping the old table counts every referencing row as a
// violation and the renamed copy never takes the count back. Such a table keeps
// its name throughout instead: its rows are parked in a scratch table, the table
// is dropped and created anew under its own name, and the rows are inserted back,
// which SQLite counts as resolving those references again.
void run_batch(Connection& conn, const Batch& b, const std::string& revision)
{
    const std::string& t = b.table;
    if (!table_exists(conn, t)) throw MigrationError("revision " + revision + ": no table " + t + " to change");
    const std::string tq = schema::quote_identifier(t);
    // Read before anything is dropped: copy_rows needs to know which columns the old rows had.
    const std::vector<std::string> old_cols = column_names(conn, t);

    // Triggers and views go with the old table or would break the rename;
    // indexes return unless the block gives the table's new ones.
    std::vector<std::string> restore, views;
    {
        // Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have no SQL text. They
        // are skipped because the new CREATE TABLE makes its own.
        auto st =
            conn.prepare("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                         "AND sql IS NOT NULL");
        st->bind(1, t);
        while (st->step()) {
            if (st->get_text(0) == "index" && !b.index_sql.empty()) continue;
            restore.push_back(st->get_text(1));
        }
        // Every view goes, not only those on this table, since finding out which ones depend on it
        // would mean parsing their SQL. All come back at the end.
        auto vs = conn.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'view'");
        while (vs->step()) {
            conn.exec("DROP VIEW " + schema::quote_identifier(vs->get_text(0)));
            views.push_back(vs->get_text(1));
        }
    }

    // Pairs each destination column with an expression over the source. If the old table has a and
    // b, the new one a and c, and the block sets c = b * 2, the statement inserts (a, c) from
    // SELECT a, b * 2, and b is left behind.
    auto copy_rows = [&](const std::string& dest, const std::string& source) {
        std::map<std::string, std::string> sets(b.sets.begin(), b.sets.end());
        std::string cols, exprs;
        // A column that is neither set nor present in the old table is left out of the INSERT and
        // takes its default. If it is NOT NULL without a default, copying any row fails. Old names
        // are matched with case.
        for (const auto& c : column_names(conn, dest)) {
            std::string expr;
            if (auto it = sets.find(c); it != sets.end())
                expr = it->second;
            else if (std::find(old_cols.begin(), old_cols.end(), c) != old_cols.end())
                expr = schema::quote_identifier(c);
            else
                continue;
            if (!cols.empty()) {
                cols += ", ";
                exprs += ", ";
            }
            cols += schema::quote_identifier(c);
            exprs += expr;
        }
        if (!cols.empty())
            conn.exec("INSERT INTO " + schema::quote_identifier(dest) + " (" + cols + ") SELECT " + exprs + " FROM " +
                      schema::quote_identifier(source));
    };

    if (!is_referenced(conn, t)) {
        const std::string scratch = "_keldary_new_" + t;
        // Matches up to and including the opening parenthesis, with the table name, quoted or
        // bare, as group 1. The lazy \S+? lets "CREATE TABLE frame(" end the name at the
        // parenthesis.
        static const std::regex head(R"(^\s*CREATE\s+TABLE\s+("[^"]+"|\S+?)\s*\()", std::regex::icase);
        std::smatch m;
        if (!std::regex_search(b.create_sql, m, head))
            throw MigrationError("revision " + revision + ": cannot read the new definition of " + t);
        std::string named = m[1].str();
        if (named.size() > 1 && named.front() == '"') named = named.substr(1, named.size() - 2);
        if (named != t)
            throw MigrationError("revision " + revision + ": the batch block of " + t + " creates " + named);
        // Puts the scratch name in front of the unchanged rest of the definition. From "CREATE
        // TABLE frame (id INTEGER)" the match covers everything through "(", and "id INTEGER)" is
        // appended after the new head.
        conn.exec("CREATE TABLE " + schema::quote_identifier(scratch) + " (" +
                  b.create_sql.substr(size_t(m.length(0))));
        copy_rows(scratch, t);
        conn.exec("DROP TABLE " + tq);
        conn.exec("ALTER TABLE " + schema::quote_identifier(scratch) + " RENAME TO " + tq);
    } else {
        const std::string park = "_keldary_park_" + t;
        std::string cols;
        // The same list names the park table's columns and selects from the old table, so the
        // INSERT without a column list below lines up by position.
        for (const auto& c : old_cols) cols += (cols.empty() ? "" : ", ") + schema::quote_identifier(c);
        // Columns without a type keep every value exactly as stored.
        conn.exec("CREATE TABLE " + schema::quote_identifier(park) + " (" + cols + ")");
        conn.exec("INSERT INTO " + schema::quote_identifier(park) + " SELECT " + cols + " FROM " + tq);
        conn.exec("DROP TABLE " + tq);
        // The name is free again only after the DROP, so the block's own statement can run as
        // written and the references of other tables still find it.
        conn.exec(b.create_sql);
        copy_rows(t, park);
        conn.exec("DROP TABLE " + schema::quote_identifier(park));
    }
    // Indexes and triggers come after the copy and under the final table name their SQL refers to.
    // The table's own insert triggers therefore do not fire for the copied rows.
    for (const auto& sql : b.index_sql) conn.exec(sql);
    for (const auto& sql : restore) conn.exec(sql);
    for (const auto& sql : views) conn.exec(sql);
}

void check_foreign_keys(Connection& conn, const std::string& revision)
{
    auto st = conn.prepare("PRAGMA foreign_key_check");
    if (st->step())
        throw MigrationError("revision " + revision + " leaves rows of " + st->get_text(0) +
                             " whose foreign key names no row of " + st->get_text(2));
}

void ensure_revision_table(Connection& conn)
{
    // IF NOT EXISTS lets every recording call this first. SQLite does not enforce the length in
    // VARCHAR(32).
    conn.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kRevisionTable +
              " (\n\tversion_num VARCHAR(32) NOT NULL,\n\tCONSTRAINT " + kRevisionTable +
              "_pkc PRIMARY KEY (version_num)\n)");
}

void record_revision(Connection& conn, const std::string& revision)
{
    ensure_revision_table(conn);
    // Clearing before inserting keeps the table at one row, which is what stored_revision relies
    // on when it reads a single row without an order.
    conn.exec(std::string("DELETE FROM ") + kRevisionTable);
    auto& st = conn.cached(std::string("INSERT INTO ") + kRevisionTable + " (version_num) VALUES (?)");
    st.bind(1, revision);
    st.run();
}

// The environment: prepares the handed-in connection inside its transaction.
void run_environment(Connection& conn, const fs::path& script_location)
{
    // One transaction can run this script twice: ensure_current may stamp and then upgrade, and
    // both call it. Its SQL must therefore bear being repeated.
    fs::path env = script_location / kEnvironmentFile;
    std::error_code ec;
    if (!fs::is_regular_file(env, ec))
        throw MigrationError("the migration folder " + script_location.string() + " has no " + kEnvironmentFile);
    conn.exec(read_text(env));
}

}  // namespace

std::string to_string(SchemaAction action)
{
    switch (action) {
    case SchemaAction::Created: return "created";
    case SchemaAction::Adopted: return "adopted";
    case SchemaAction::Upgraded: return "upgraded";
    }
    // Reached only by a value outside the enumerators.
    return "upgraded";
}

fs::path migrations_dir() { return share_dir() / "migrations"; }

fs::path script_location()
{
    std::lock_guard lock(g_hook_mutex);
    return g_location ? *g_location : migrations_dir();
}

// Passing nullopt returns to the default folder. Only later calls that ask for script_location()
// see the change.
void set_script_location(std::optional<fs::path> location)
{
    std::lock_guard lock(g_hook_mutex);
    g_location = std::move(location);
}

std::vector<Revision> read_revisions(const fs::path& script_location)
{
    fs::path versions = script_location / kVersionsFolder;
    std::error_code ec;
    if (!fs::is_directory(versions, ec))
        throw MigrationError("the migration folder " + script_location.string() + " has no " + kVersionsFolder +
                             " folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(versions, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the results, and which error is reported
    // first, the same on every run. The order of revisions comes from revision_chain, not from
    // file names.
    std::sort(files.begin(), files.end());
    std::vector<Revision> out;
    std::set<std::string> seen;
    for (const auto& file : files) {
        std::ifstream in(file);
        if (!in) throw MigrationError("cannot read " + file.string());
        Revision rev;
        rev.file = file;
        bool has_down = false;
        std::string line, value;
        while (std::getline(in, line)) {
            std::string t = trim_ascii(line);
            if (t.empty()) continue;
            if (t.rfind("--", 0) != 0) break;  // the header ends at the first statement
            if (directive(t, "revision", value))
                rev.id = value;
            else if (directive(t, "down_revision", value)) {
                // Noted apart from the value, because the first revision must still have the line,
                // empty or "none", to show that its missing predecessor is intended.
                has_down = true;
                if (!value.empty() && value != "none") rev.down_revision = value;
            } else if (directive(t, "message", value))
                rev.message = value;
        }
        if (rev.id.empty() || !has_down)
            throw MigrationError("revision script " + file.filename().string() +
                                 " does not name its revision and predecessor");
        if (!seen.insert(rev.id).second) throw MigrationError("revision " + rev.id + " is defined twice");
        out.push_back(std::move(rev));
    }
    return out;
}

// Orders the scripts from oldest to newest by walking back from the single head. If b names a and
// c names b, only c is unnamed, the walk gives c, b, a, and the reversal a, b, c. An empty folder
// gives an empty chain.
std::vector<Revision> revision_chain(const fs::path& script_location)
{
    auto revisions = read_revisions(script_location);
    if (revisions.empty()) return {};
    std::map<std::string, const Revision*> by_id;
    std::set<std::string> named_as_down;
    for (const auto& r : revisions) {
        // These pointers, like those in heads and cur, point into revisions, which must not change
        // until the walk is done. The chain itself holds copies.
        by_id[r.id] = &r;
        if (r.down_revision) named_as_down.insert(*r.down_revision);
    }
    std::vector<const Revision*> heads;
    for (const auto& r : revisions)
        if (!named_as_down.count(r.id)) heads.push_back(&r);
    // Two scripts naming the same predecessor give two heads and no single order. With no head at
    // all, every script is some other's predecessor, which is only possible in a loop.
    if (heads.size() != 1) {
        std::string names;
        for (auto* h : heads) names += (names.empty() ? "" : ", ") + h->id;
        throw MigrationError(heads.empty() ? "the revision scripts form a loop"
                                           : "the revision scripts have several heads: " + names);
    }
    std::vector<Revision> chain;
    std::set<std::string> visited;
    const Revision* cur = heads.front();
    while (cur) {
        // A head can still lead into a loop, as when c names b, b names a and a names b. Without
        // this test the walk would never end.
        if (!visited.insert(cur->id).second) throw MigrationError("the revision scripts form a loop at " + cur->id);
        chain.push_back(*cur);
        if (!cur->down_revision) break;
        auto it = by_id.find(*cur->down_revision);
        if (it == by_id.end())
            throw MigrationError("revision " + cur->id + " names the unknown predecessor " + *cur->down_revision);
        cur = it->second;
    }
    // Catches scripts cut off from the head: two that name each other beside a sound chain of two
    // give a chain of 2 against 4 scripts.
    if (chain.size() != revisions.size())
        throw MigrationError("the revision chain does not reach every revision script");
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::optional<std::string> head_revision(const fs::path& script_location)
{
    auto chain = revision_chain(script_location);
    if (chain.empty()) return std::nullopt;
    return chain.back().id;
}

// Returns nullopt both when the revision table is missing and when it is empty; ensure_current
// tells the two apart by looking for the table itself.
std::optional<std::string> stored_revision(Connection& conn)
{
    if (!table_exists(conn, kRevisionTable)) return std::nullopt;
    auto st = conn.prepare(std::string("SELECT version_num FROM ") + kRevisionTable + " LIMIT 1");
    if (!st->step()) return std::nullopt;
    return st->get_opt_text(0);
}

std::optional<std::string> stored_revision(Engine& engine) { return stored_revision(engine.connection()); }

// Records a revision without running its script, so the caller vouches that the schema already
// matches it. Only a revision in the chain is accepted.
void stamp(Connection& conn, const fs::path& script_location, const std::string& revision)
{
    auto chain = revision_chain(script_location);
    if (std::none_of(chain.begin(), chain.end(), [&](const Revision& r) { return r.id == revision; }))
        throw MigrationError("cannot stamp the unknown revision " + revision);
    run_environment(conn, script_location);
    record_revision(conn, revision);
}

std::vector<std::string> upgrade(Connection& conn, const fs::path& script_location)
{
    auto chain = revision_chain(script_location);
    auto stored = stored_revision(conn);
    size_t start = 0;
    if (stored) {
        auto it = std::find_if(chain.begin(), chain.end(), [&](const Revision& r) { return r.id == *stored; });
        if (it == chain.end())
            throw NewerRevisionError("the database is at revision " + *stored + ", which no revision script names");
        // The stored revision has already run, so work starts after it: stored at index 1 of a
        // chain of 3 gives start 2 and one pending revision. With nothing stored, start stays 0
        // and the whole chain runs.
        start = size_t(it - chain.begin()) + 1;
    }
    std::vector<std::string> ran;
    // Skipped when nothing is pending, so an up-to-date database is only read.
    if (start < chain.size()) run_environment(conn, script_location);
    for (size_t i = start; i < chain.size(); ++i) {
        const Revision& rev = chain[i];
        // The runner's step messages are held at WARNING in the log.
        log::get(log::RUNNER_LOGGER)
            .info("running revision " + rev.id + (rev.message.empty() ? "" : " (" + rev.message + ")"));
        bool rebuilt = false;
        for (const auto& step : parse_script(rev)) {
            if (step.is_batch) {
                run_batch(conn, step.batch, rev.id);
                rebuilt = true;
            } else {
                conn.exec(step.sql);
            }
        }
        // The check goes through the foreign keys of all tables, so it runs only after a rebuild,
        // where it can name the revision at fault.
        if (rebuilt) check_foreign_keys(conn, rev.id);
        // Recorded after each revision rather than once at the end, so the stored number always
        // matches the steps run so far in the transaction.
        record_revision(conn, rev.id);
        ran.push_back(rev.id);
    }
    return ran;
}

// Undoes revisions newest first, leaving the target itself in place. With chain a, b, c stored at
// c and target a, it undoes c and records b, then undoes b and records a, and returns c, b. A
// target equal to the stored revision does nothing.
std::vector<std::string> downgrade(Connection& conn, const fs::path& script_location, const std::string& target)
{
    auto chain = revision_chain(script_location);
    auto stored = stored_revision(conn);
    auto position = [&](const std::string& id) -> std::optional<size_t> {
        for (size_t i = 0; i < chain.size(); ++i)
            if (chain[i].id == id) return i;
        return std::nullopt;
    };
    auto to = position(target);
    if (!to) throw MigrationError("cannot downgrade to the unknown revision " + target);
    if (!stored) throw MigrationError("the database records no revision to downgrade from");
    auto from = position(*stored);
    if (!from) throw MigrationError("the database is at revision " + *stored + ", which no revision script names");
    if (*to > *from) throw MigrationError("revision " + target + " comes after the stored revision " + *stored);
    std::vector<std::string> undone;
    if (*to < *from) run_environment(conn, script_location);
    for (size_t i = *from; i > *to; --i) {
        const Revision& rev = chain[i];
        const std::string down = script_part(rev, true);
        // A down part that is missing or holds only comments stops here; otherwise the older
        // revision would be recorded over an unchanged schema.
        if (!has_statements(down)) throw MigrationError("revision " + rev.id + " has no down step");
        log::get(log::RUNNER_LOGGER).info("undoing revision " + rev.id);
        // The down part runs as plain SQL and does not pass through parse_script, so batch lines
        // in it are mere comments.
        conn.exec(down);
        record_revision(conn, chain[i - 1].id);
        undone.push_back(rev.id);
    }
    return undone;
}

void set_pre_upgrade_copy_hook(PreUpgradeCopyHook hook)
{
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

namespace {

// Takes the "migration" copy when an upgrade is pending; never throws.
void snapshot_before_upgrade(Engine& engine, const fs::path& script_location)
{
    try {
        auto stored = stored_revision(engine);
        auto head = head_revision(script_location);
        // Read afresh, because another instance may have finished the upgrade since the caller
        // looked; then no copy is needed.
        if (stored && head && *stored == *head) return;
        PreUpgradeCopyHook hook;
        {
            std::lock_guard lock(g_hook_mutex);
            // Copied so that the hook runs without the mutex; a hook that set a new hook or folder
            // while it was held would lock it twice.
            hook = g_hook;
        }
        if (!hook) {
            // Logs the copy it took, or why it could not take one.
            take_migration_copy(engine);
            return;
        }
        fs::path copy = hook(engine);
        logger().info("database copied to " + copy.string() + " before migrating");
    } catch (const std::exception& e) {
        // A failed copy is logged and the upgrade goes ahead without one.
        logger().exception("could not copy the database before migrating", e);
    }
}

}  // namespace

SchemaAction ensure_current(Engine& engine) { return ensure_current(engine, script_location()); }

SchemaAction ensure_current(Engine& engine, const fs::path& script_location)
{
    Connection& conn = engine.connection();
    struct Found {
        bool schema = false;
        bool revisions = false;
        std::optional<std::string> stored;
    };
    auto inspect = [&] {
        Found found;
        // The frame table stands for the whole schema: without it the database is treated as new,
        // even if a revision table exists.
        found.schema = table_exists(conn, "frame");
        found.revisions = table_exists(conn, kRevisionTable);
        if (found.revisions) found.stored = stored_revision(conn);
        return found;
    };
    auto rollback = [&] {
        try {
            // SQLite ends the transaction by itself after some errors, and a second ROLLBACK would
            // then fail. Anything thrown here is swallowed so that the caller rethrows the
            // original error.
            if (conn.in_transaction()) conn.exec("ROLLBACK");
        } catch (...) {}
    };

    // Deciding needs only a read: the writer lock, which another program may
    // hold for as long as it writes, is asked for only when there is work.
    Found before;
    // One transaction around the reads lets them all see the same state of the database, even if
    // another program commits in between.
    conn.exec("BEGIN");
    try {
        before = inspect();
        conn.exec("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    if (before.schema && before.revisions && before.stored) {
        const auto chain = revision_chain(script_location);
        // A broken installation, not a newer catalogue.
        if (chain.empty())
            throw MigrationError("the migration folder " + script_location.string() + " holds no revision");
        const bool known =
            std::any_of(chain.begin(), chain.end(), [&](const Revision& r) { return r.id == *before.stored; });
        if (!known)
            throw NewerRevisionError("the database is at revision " + *before.stored +
                                     ", which no revision script names");
        // The usual start ends here, without having asked for the writer lock.
        if (chain.back().id == *before.stored) return SchemaAction::Upgraded;
    }
    // New files and databases without a revision table get no copy. An empty revision table does
    // lead to one, as its state is unknown.
    if (before.schema && before.revisions) {
        // The copy reads the whole catalogue: not worth taking while another
        // program holds the lock the upgrade needs (a start that waits for it
        // tries again and again).
        conn.begin_writing();
        // Nothing was written, so this only gives the lock back. Another instance may take it
        // before it is asked for again below, which is why the state is read once more.
        conn.exec("ROLLBACK");
        snapshot_before_upgrade(engine, script_location);
    }

    SchemaAction action;
    conn.begin_writing();
    try {
        // Read again under the lock: another instance may have done the work
        // while this one waited for it.
        const Found now = inspect();
        if (!now.schema) {
            // A new file is built from the declaration: faster than replaying
            // every revision, and the same schema.
            auto head = head_revision(script_location);
            if (!head) throw MigrationError("the migration folder " + script_location.string() + " holds no revision");
            schema::create_all(conn);
            // The declaration already contains what all the revisions do, so the head is recorded
            // and the next start finds nothing pending.
            stamp(conn, script_location, *head);
            action = SchemaAction::Created;
        } else if (!now.revisions) {
            // Existing tables without a revision table are taken to be at the first revision, so
            // the upgrade starts with the second.
            stamp(conn, script_location, kInitialRevision);
            upgrade(conn, script_location);
            action = SchemaAction::Adopted;
        } else {
            // An empty revision table beside existing tables must not replay the
            // first revision over them: it holds the first revision's tables.
            if (!now.stored) stamp(conn, script_location, kInitialRevision);
            upgrade(conn, script_location);
            action = SchemaAction::Upgraded;
        }
        // Inside the try block because a commit can fail too, for instance on deferred foreign-key
        // violations, and SQLite then leaves the transaction open to be rolled back.
        conn.exec("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    return action;
}

}  // namespace keldary::db
