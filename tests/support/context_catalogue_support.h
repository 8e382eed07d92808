#pragma once
// Small catalogue builders and a statement counter for the capture-context tests.
#include "db/engine.h"
#include "db/models.h"

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>

namespace keldary::test {

// Counts the statements SQLite starts on the unit of work's connection while alive.
class StatementCounter {
public:
    explicit StatementCounter(db::Session& s) : StatementCounter(s.conn()) {}
    // A thread's own connection (db::init()->connection() on the window's
    // thread): what a page would read there.
    explicit StatementCounter(db::Connection& c) : handle_(c.handle())
    {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementCounter::on_statement, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;
    int count() const { return count_; }

private:
    static int on_statement(unsigned, void* ctx, void*, void* sql)
    {
        // Trigger sub-statements report as comments; only real statements count.
        const char* text = static_cast<const char*>(sql);
        if (!(text && text[0] == '-' && text[1] == '-')) ++static_cast<StatementCounter*>(ctx)->count_;
        return 0;
    }
    sqlite3* handle_;
    int count_ = 0;
};

// The text of every statement SQLite starts on the unit of work's connection
// while alive (as prepared, parameters unbound).
class StatementTexts {
public:
    explicit StatementTexts(db::Session& s) : handle_(s.conn().handle())
    {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementTexts::on_statement, this);
    }
    ~StatementTexts() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementTexts(const StatementTexts&) = delete;
    StatementTexts& operator=(const StatementTexts&) = delete;
    const std::set<std::string>& texts() const { return texts_; }

private:
    static int on_statement(unsigned, void* ctx, void* stmt, void* sql)
    {
        // Trigger sub-statements report as comments; only real statements count.
        const char* text = static_cast<const char*>(sql);
        if (!(text && text[0] == '-' && text[1] == '-'))
            static_cast<StatementTexts*>(ctx)->texts_.insert(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    sqlite3* handle_;
    std::set<std::string> texts_;
};

// The steps SQLite plans for `sql`, one a line.
inline std::string query_plan(db::Session& s, const std::string& sql)
{
    auto& plan = s.prepare("EXPLAIN QUERY PLAN " + sql);
    std::string steps;
    while (plan.step()) steps += plan.get_text(3) + "\n";
    plan.reset();
    return steps;
}

struct CatalogueBuilder {
    db::Session& s;
    int64_t location_id = 0;
    int frame_serial = 0;

    explicit CatalogueBuilder(db::Session& session) : s(session)
    {
        db::StorageLocation loc;
        loc.label = "Archive";
        loc.volume_id = "vol-test";
        db::insert(s, loc);
        location_id = loc.id;
    }

    int64_t block(std::optional<std::string> instrument = std::nullopt,
                  std::optional<std::string> telescope = std::nullopt,
                  std::optional<double> focal_length_mm = std::nullopt, std::optional<std::string> date = std::nullopt)
    {
        db::ObservingSession b;
        b.instrument = std::move(instrument);
        b.telescope = std::move(telescope);
        b.focal_length_mm = focal_length_mm;
        b.session_date = std::move(date);
        db::insert(s, b);
        return b.id;
    }

    db::Frame frame(std::optional<int64_t> session_id, const std::string& frame_type = "light")
    {
        db::Frame f;
        f.session_id = session_id;
        f.storage_location_id = location_id;
        f.relative_path = "f" + std::to_string(++frame_serial) + ".fits";
        f.frame_type = frame_type;
        return f;
    }

    int64_t add(db::Frame f)
    {
        db::insert(s, f);
        return f.id;
    }
};

}  // namespace keldary::test
