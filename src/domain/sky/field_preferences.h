#pragma once
// The catalogue rings a person switched off in a project's field drawing, kept
// per project in one app_setting row. Only these exceptions are stored, so an
// object newly inside a field is shown by default.
#include <cstdint>
#include <set>
#include <string>

namespace keldary::db {
class Session;
}

namespace keldary::field_preferences {

inline constexpr const char* SETTINGS_KEY = "project_field_hidden_objects";

// The project's hidden object names; empty when nothing is stored or the
// stored value is not of the expected shape. Reads only.
std::set<std::string> hidden_objects(db::Session& db, int64_t project_id);

// Stores the project's hidden names (empty names dropped) and returns the set
// stored. An empty set removes the project's entry, and the row goes when no
// entry is left. Flushes; the caller commits.
std::set<std::string> save_hidden_objects(db::Session& db, int64_t project_id, const std::set<std::string>& names);

}  // namespace keldary::field_preferences
