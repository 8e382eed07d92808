#pragma once
// Symbols drawn in code with Qt's painter, in the active design's colours.
// Each call paints a new icon; after a design switch callers ask again.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace keldary::ui {

// An 18 px line icon for the navigation rail, the import action and the
// settings categories. Kinds: "overview", "projects", "folders", "nights",
// "safety", "equipment", "sites", "calibration", "organise", "quarantine",
// "hygiene", "planner", "guide", "orbel-guide", "settings". Absent colour
// means TEXT_MUTED. An unknown kind throws ValueError naming it.
QIcon navigation_icon(const QString& kind, std::optional<QColor> colour = std::nullopt);

// A 28 px symbol for the design and language choices: "dark", "light",
// "system", "de", "en". Absent colour means TEXT. An unknown kind throws.
QIcon preference_icon(const QString& kind, std::optional<QColor> colour = std::nullopt);

// The kinds each function knows, in table order.
QStringList navigation_kinds();
QStringList preference_kinds();

}  // namespace keldary::ui
