/*
 * Turns a stored catalogue object type into the wording of the interface language by looking it up
 * in a fixed list of known types.
 */
#include "ui/sky/object_types.h"

#include <QCoreApplication>

#include <array>

namespace keldary::ui {

QString object_type_text(const std::string& type)
{
    // The macro leaves each string unchanged and marks it for Qt's translation tools, which cannot
    // read the words from the translate() call below, where the text is a variable.
    static constexpr std::array<const char*, 10> TYPES{
        QT_TRANSLATE_NOOP("ObjectType", "Galaxy"),
        QT_TRANSLATE_NOOP("ObjectType", "Open cluster"),
        QT_TRANSLATE_NOOP("ObjectType", "Star"),
        QT_TRANSLATE_NOOP("ObjectType", "Nebula"),
        QT_TRANSLATE_NOOP("ObjectType", "Multiple star"),
        QT_TRANSLATE_NOOP("ObjectType", "Globular cluster"),
        QT_TRANSLATE_NOOP("ObjectType", "Planetary nebula"),
        QT_TRANSLATE_NOOP("ObjectType", "Asterism"),
        QT_TRANSLATE_NOOP("ObjectType", "Galaxy cluster"),
        QT_TRANSLATE_NOOP("ObjectType", "Supernova remnant"),
    };
    for (const char* known : TYPES)
        if (type == known) return QCoreApplication::translate("ObjectType", known);
    return QString::fromStdString(type);
}

}  // namespace keldary::ui
