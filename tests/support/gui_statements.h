#pragma once
// Counts the statements SQLite starts on the window's thread's own catalogue
// connection while alive: a page or dialog that reads off that thread leaves
// the count at nothing.
#include "db/engine.h"

#include <sqlite3.h>

namespace keldary::test {

class GuiStatements {
public:
    GuiStatements() : handle_(db::init()->connection().handle())
    {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &GuiStatements::on_statement, this);
    }
    ~GuiStatements() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    GuiStatements(const GuiStatements&) = delete;
    GuiStatements& operator=(const GuiStatements&) = delete;
    int count() const { return count_; }

private:
    static int on_statement(unsigned, void* ctx, void*, void* sql)
    {
        // Trigger sub-statements report as comments; only real statements count.
        const char* text = static_cast<const char*>(sql);
        if (!(text && text[0] == '-' && text[1] == '-')) ++static_cast<GuiStatements*>(ctx)->count_;
        return 0;
    }
    sqlite3* handle_;
    int count_ = 0;
};

}  // namespace keldary::test
