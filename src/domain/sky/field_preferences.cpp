/*
 * Keeps one JSON object in a settings row, mapping each project id, written as text, to an array
 * of hidden names. Reading treats a value of another shape as nothing hidden. Saving reads the
 * whole object, replaces or removes the one project's entry and writes the rest back, so other
 * projects keep theirs.
 */
#include "domain/sky/field_preferences.h"

#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"

namespace keldary::field_preferences {

std::set<std::string> hidden_objects(db::Session& db, int64_t project_id)
{
    std::set<std::string> out;
    auto stored = db::get_setting(db, SETTINGS_KEY);
    if (!stored || !stored->is_object()) return out;
    auto it = stored->find(std::to_string(project_id));
    if (it == stored->end() || !it->is_array()) return out;
    for (const auto& name : *it)
        if (name.is_string() && !name.get<std::string>().empty()) out.insert(name.get<std::string>());
    return out;
}

std::set<std::string> save_hidden_objects(db::Session& db, int64_t project_id, const std::set<std::string>& names)
{
    std::set<std::string> hidden;
    for (const auto& n : names)
        if (!n.empty()) hidden.insert(n);
    auto stored = db::get_setting(db, SETTINGS_KEY);
    // Tells whether there is a row to delete: with no entry left and no row stored, neither a
    // write nor a delete is issued.
    bool had_row = db.scalar_int("SELECT 1 FROM app_setting WHERE \"key\" = ?", std::string(SETTINGS_KEY)).has_value();
    Json state = stored && stored->is_object() ? *stored : Json::object();
    std::string key = std::to_string(project_id);
    if (hidden.empty()) {
        state.erase(key);
    } else {
        // std::set orders UTF-8 bytes, which is code-point order.
        Json list = Json::array();
        for (const auto& n : hidden) list.push_back(n);
        state[key] = std::move(list);
    }
    if (!state.empty())
        db::put_setting(db, SETTINGS_KEY, state);
    else if (had_row)
        db::delete_setting(db, SETTINGS_KEY);
    db.flush();
    return hidden;
}

}  // namespace keldary::field_preferences
