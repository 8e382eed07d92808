#pragma once
// The deep-sky catalogue's object types ("Galaxy", "Open cluster", …) in the
// language in use; a type the catalogue does not use is shown as stored.
#include <QString>

#include <string>

namespace keldary::ui {

QString object_type_text(const std::string& type);

}  // namespace keldary::ui
