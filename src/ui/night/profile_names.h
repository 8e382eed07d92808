#pragma once
// The names of the built-in analysis profiles in the language in use. A
// built-in profile is stored under its English name, so a night keeps one
// name whatever language applied it; every place that shows a stored profile
// name reads it through profile_display_name.
#include <QString>

#include <string>

namespace keldary::ui {

// The text of a built-in profile key ("balanced", "ha_focus", …); the key
// itself for a key outside the built-in ones.
QString fixed_profile_label(const QString& key);
// The stored name of a built-in profile: its English label.
std::string fixed_profile_stored_name(const QString& key);
// A stored profile name as shown: a built-in one translated, a user's as stored.
QString profile_display_name(const std::string& stored);

}  // namespace keldary::ui
