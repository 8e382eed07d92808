#include "db/migrations.h"

#include "db/engine.h"
#include "db/schema.h"

namespace keldary::db {

// First cut: a new file gets the schema from the declaration and the first
// revision recorded; the revision runner replaces this.
SchemaAction ensure_current(Engine& engine)
{
    auto& conn = engine.connection();
    conn.exec("BEGIN");
    try {
        schema::create_all(conn);
        conn.exec("CREATE TABLE IF NOT EXISTS keldary_revision (version_num VARCHAR(32) NOT NULL, "
                  "CONSTRAINT keldary_revision_pkc PRIMARY KEY (version_num))");
        conn.exec("INSERT INTO keldary_revision (version_num) SELECT '0001' WHERE NOT EXISTS (SELECT 1 FROM keldary_revision)");
        conn.exec("COMMIT");
    } catch (...) {
        conn.exec("ROLLBACK");
        throw;
    }
    return SchemaAction::Created;
}

}  // namespace keldary::db
