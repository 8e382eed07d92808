#include "db/migrations.h"

#include "db/engine.h"

namespace keldary::db {

// Placeholder until the revision runner lands: nothing to create yet.
SchemaAction ensure_current(Engine&) { return SchemaAction::Current; }

}  // namespace keldary::db
