#pragma once
// Bulk writing into a table with indexes and triggers. Every row a writer
// inserts is also a random insert into each index of its table; for long keys
// that costs far more than building the index afresh, which sorts its entries
// once and writes full pages. And a table with an insert trigger makes every
// insert keep a statement journal (a copy of each page it changes), even when
// the trigger's condition leaves it idle. A writer adding many rows in one
// transaction may hold such indexes and triggers: they are dropped for the
// rest of the transaction and created again from their own stored SQL when
// the hold ends, so the schema after it is the one before it, text for text.
// The drop and the re-creation belong to the writer's transaction: a rollback
// brings them back as they were. While a trigger is held, what it would have
// done is the writer's to do.
#include "db/engine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {

class BulkWriteHold {
public:
    // Drops those of the named indexes and triggers the catalogue has (a
    // catalogue taken down to an earlier revision may lack some).
    BulkWriteHold(Session& session, const std::vector<std::string>& names);
    // Creates them again when finish() did not: a transaction that commits
    // after an error still has every index and trigger in place.
    ~BulkWriteHold();
    BulkWriteHold(const BulkWriteHold&) = delete;
    BulkWriteHold& operator=(const BulkWriteHold&) = delete;

    // Creates the held objects again, each index from the rows the table holds now.
    void finish();
    // For a holder whose transaction is being rolled back (an error on its
    // way out): the rollback brings every held object back as it stood, so
    // building them again first would only cost the user the wait.
    void leave_to_rollback() { dropped_.clear(); }
    // For a holder whose transaction outgrows the page cache, called between
    // its batches of writes. A transaction that outgrows the cache writes its
    // least recently used changed pages to the log before it commits: the
    // schema's pages that the drops changed, untouched until finish() changes
    // them again, go first. A page written to the log a second time in one
    // transaction is written over its first frame, and SQLite then reads back
    // every frame after that one to sum it again before it commits: the whole
    // log of a long run, read once more while the writer lock is held.
    // Reading the schema's pages keeps them among the recently used, so they
    // stay in the cache until the commit writes them once.
    void keep_schema_pages();
    // The objects held, in the order they were named.
    std::vector<std::string> held() const;

    // Whether writing `rows_to_add` rows into a table of about `rows_held`
    // rows costs less with its indexes rebuilt than kept: rebuilding reads
    // every row, so only a table that at least triples (a first scan, an
    // import beside a small catalogue) has them rebuilt.
    static bool worth_holding(int64_t rows_held, int64_t rows_to_add);

private:
    struct Held {
        std::string name;
        std::string type;  // "index" or "trigger"
        std::string sql;   // the statement that made it
    };
    Session& session_;
    std::vector<Held> dropped_;
};

}  // namespace keldary::db
