#include "db/index_hold.h"

#include "base/logs.h"
#include "db/schema.h"

namespace keldary::db {

IndexRebuildHold::IndexRebuildHold(Session& session, const std::vector<std::string>& index_names) : session_(session)
{
    for (const auto& name : index_names) {
        // Only an index made by a CREATE INDEX statement can be made again from
        // it; a constraint's own index has no statement and is never dropped.
        auto sql = session_.scalar_text("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?", name);
        if (!sql) continue;
        session_.exec("DROP INDEX " + schema::quote_identifier(name));
        dropped_.emplace_back(name, std::move(*sql));
    }
}

IndexRebuildHold::~IndexRebuildHold()
{
    if (dropped_.empty()) return;
    try {
        finish();
    } catch (const std::exception& e) {
        // The transaction is failing anyway: it rolls back, drops included.
        log::get("keldary.db.index_hold").warning(std::string("could not re-create an index: ") + e.what());
    }
}

void IndexRebuildHold::finish()
{
    // Front to back, each one off the list once it stands again: a failure
    // part-way leaves the rest for the destructor to try.
    while (!dropped_.empty()) {
        session_.exec(dropped_.front().second);
        dropped_.erase(dropped_.begin());
    }
}

std::vector<std::string> IndexRebuildHold::held() const
{
    std::vector<std::string> names;
    for (const auto& [name, sql] : dropped_) names.push_back(name);
    return names;
}

bool IndexRebuildHold::worth_holding(int64_t rows_held, int64_t rows_to_add)
{
    if (rows_to_add <= 0) return false;
    return rows_to_add >= rows_held / 4;
}

}  // namespace keldary::db
