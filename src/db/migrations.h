#pragma once
// In-process schema migration: create, adopt or upgrade the catalogue schema.
#include <string>

namespace keldary::db {

class Engine;

enum class SchemaAction { Created, Adopted, Upgraded, Current };

// Brings the engine's database to the newest revision.
SchemaAction ensure_current(Engine& engine);

}  // namespace keldary::db
