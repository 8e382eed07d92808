#include "db/bulk_write_hold.h"

#include "base/logs.h"
#include "db/schema.h"

namespace keldary::db {

BulkWriteHold::BulkWriteHold(Session& session, const std::vector<std::string>& names) : session_(session)
{
    for (const auto& name : names) {
        // Only what a statement made can be made again from it; a constraint's
        // own index has no statement and is never dropped.
        auto& st = session_.prepare(
            "SELECT type, sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND name = ? AND sql IS NOT NULL");
        st.bind_all(name);
        if (!st.step()) {
            st.reset();
            continue;
        }
        Held held{name, st.get_text(0), st.get_text(1)};
        st.reset();
        session_.exec(std::string(held.type == "index" ? "DROP INDEX " : "DROP TRIGGER ") +
                      schema::quote_identifier(name));
        dropped_.push_back(std::move(held));
    }
}

BulkWriteHold::~BulkWriteHold()
{
    if (dropped_.empty()) return;
    // A write cut short (a close, a full disk): the rollback has put back, or
    // puts back, every object as it stood before the hold. Creating them
    // again outside the transaction would only fail on the ones standing.
    if (session_.cut_short()) return;
    try {
        finish();
    } catch (const std::exception& e) {
        // The transaction is failing anyway: it rolls back, drops included.
        log::get("keldary.db.bulk_write_hold")
            .warning(std::string("could not create a held object again: ") + e.what());
    }
}

void BulkWriteHold::finish()
{
    // Front to back, each one off the list once it stands again: a failure
    // part-way leaves the rest for the destructor to try.
    while (!dropped_.empty()) {
        session_.exec(dropped_.front().sql);
        dropped_.erase(dropped_.begin());
    }
}

void BulkWriteHold::keep_schema_pages()
{
    if (dropped_.empty()) return;
    // A count over the schema table visits each of its pages.
    session_.scalar_int("SELECT count(*) FROM sqlite_master");
}

std::vector<std::string> BulkWriteHold::held() const
{
    std::vector<std::string> names;
    for (const auto& held : dropped_) names.push_back(held.name);
    return names;
}

bool BulkWriteHold::worth_holding(int64_t rows_held, int64_t rows_to_add)
{
    if (rows_to_add <= 0) return false;
    // Measured on frame rows: building the widest index afresh costs about
    // two thirds of inserting into it per row, over every row the table holds.
    return rows_to_add / 2 >= rows_held;
}

}  // namespace keldary::db
