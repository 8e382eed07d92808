#pragma once
// Counts the statements SQLite starts on the window's thread's own catalogue
// connection while alive: a page or dialog that reads off that thread leaves
// the count at nothing.
#include "db/engine.h"

#include <sqlite3.h>

#include <string>
#include <vector>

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
    int count() const { return int(statements_.size()); }
    // The statements, one a line, for a failure message.
    std::string statements() const
    {
        std::string out;
        for (const auto& each : statements_) out += each + "\n";
        return out;
    }

private:
    static int on_statement(unsigned, void* ctx, void*, void* sql)
    {
        // Trigger sub-statements report as comments; only real statements count.
        const char* text = static_cast<const char*>(sql);
        if (!(text && text[0] == '-' && text[1] == '-'))
            static_cast<GuiStatements*>(ctx)->statements_.emplace_back(text ? text : "");
        return 0;
    }
    sqlite3* handle_;
    std::vector<std::string> statements_;
};

}  // namespace keldary::test
