#pragma once
// Feature switches: optional areas of the application, stored in the catalogue
// as the app_setting row "features" (one boolean member per area). Today the
// only switch is the ORBEL window assessment, off until the user turns it on.
namespace keldary::db {
class Session;
}

namespace keldary::features {

struct Features {
    bool orbel = false;  // whether the ORBEL assessment area is offered

    bool operator==(const Features&) const = default;
};

inline constexpr Features DEFAULTS{};
inline constexpr const char* SETTINGS_KEY = "features";

// The stored switches, member by member over the defaults; a missing row or a
// value that is not a JSON object reads as DEFAULTS.
Features load(db::Session& session);
// Writes the whole object; flushes only (the caller's unit of work commits).
Features save(db::Session& session, const Features& features);
// Shorthand for load(session).orbel.
bool orbel_enabled(db::Session& session);

}  // namespace keldary::features
