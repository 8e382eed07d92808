#include "db/features.h"

#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"

namespace keldary::features {

namespace {

// Truth as the stored documents have always meant it: false, null, 0, 0.0,
// "", [] and {} are false; everything else (any non-empty text) is true.
bool truthy(const Json& v)
{
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

}  // namespace

Features load(db::Session& session)
{
    Features f = DEFAULTS;
    auto doc = db::get_setting(session, SETTINGS_KEY);
    if (!doc || !doc->is_object()) return f;
    if (auto it = doc->find("orbel"); it != doc->end()) f.orbel = truthy(*it);
    return f;
}

Features save(db::Session& session, const Features& features)
{
    Json doc = Json::object();
    doc["orbel"] = features.orbel;
    db::put_setting(session, SETTINGS_KEY, doc);
    session.flush();
    return features;
}

bool orbel_enabled(db::Session& session) { return load(session).orbel; }

}  // namespace keldary::features
