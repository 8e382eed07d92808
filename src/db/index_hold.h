#pragma once
// Bulk filling of a table's indexes. Every row a writer inserts is also a
// random insert into each index of its table; for long keys that costs far
// more than building the index afresh, which sorts its entries once and
// writes full pages. A writer adding many rows in one transaction may hold
// indexes: they are dropped for the rest of the transaction and re-created
// from their own stored SQL when the hold ends, so the schema after it is the
// one before it, text for text. The drop and the re-creation belong to the
// writer's transaction: a rollback brings the index back as it was.
#include "db/engine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {

class IndexRebuildHold {
public:
    // Drops those of the named indexes the catalogue has (a catalogue taken
    // down to an earlier revision may lack some).
    IndexRebuildHold(Session& session, const std::vector<std::string>& index_names);
    // Re-creates the indexes when finish() did not: a transaction that commits
    // after an error still leaves every index in place.
    ~IndexRebuildHold();
    IndexRebuildHold(const IndexRebuildHold&) = delete;
    IndexRebuildHold& operator=(const IndexRebuildHold&) = delete;

    // Re-creates the indexes, each from the rows the table holds now.
    void finish();
    // The indexes held, in the order they were named.
    std::vector<std::string> held() const;

    // Whether writing `rows_to_add` rows into a table of about `rows_held`
    // rows costs less with its indexes rebuilt than kept: rebuilding reads
    // every row, so a few rows added to a large table keep the indexes.
    static bool worth_holding(int64_t rows_held, int64_t rows_to_add);

private:
    Session& session_;
    std::vector<std::pair<std::string, std::string>> dropped_;  // name, CREATE statement
};

}  // namespace keldary::db
