/*
 * Reads SQLite's running change total, which ReadMemo compares to notice writes.
 */
#include "domain/context/read_memo.h"

#include "db/engine.h"

#include <sqlite3.h>

namespace keldary::context {

int64_t rows_changed(db::Session& db) { return sqlite3_total_changes64(db.conn().handle()); }

}  // namespace keldary::context
