#pragma once
// The window's sections and rail entries: keys, labels, groups, the rail's own
// order and the Ctrl+number order.
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace keldary::ui {

// Member order is the navigation order that numbers the Ctrl+1..9 keys.
enum class Section {
    OVERVIEW,
    PROJECTS,
    NIGHTS,
    FOLDERS,
    SAFETY,
    FILTERS,
    SITES,
    CALIBRATION,
    ORGANISE,
    QUARANTINE,
    HYGIENE,
    PLANNER,
    SETTINGS,
};

// Rail entries that open a guided tour instead of a page.
enum class Extra { GUIDE, ORBEL_GUIDE };

using RailEntry = std::variant<Section, Extra>;

// All thirteen sections in member order.
const std::vector<Section>& all_sections();
// Sections offered only while the ORBEL area is switched on.
bool is_orbel_section(Section s);
bool is_orbel_extra(Extra e);
// The sections on offer for a state of the ORBEL switch, in member order.
std::vector<Section> sections_on_offer(bool orbel);

// "overview", "projects", ...: the keys pages send to ask for navigation.
QString section_key(Section s);
std::optional<Section> section_from_key(const QString& key);
QString extra_key(Extra e);
std::optional<Extra> extra_from_key(const QString& key);

// Translated texts (context "MainWindow").
QString section_label(Section s);
QString section_group(Section s);
QString extra_label(Extra e);
QString extra_tooltip(Extra e);
// Icon key for navigation_icon: the section key, "equipment" for the Equipment section.
QString section_icon_key(Section s);

// 1-based Ctrl+number position of a section in member order, for the first nine.
std::optional<int> section_shortcut_number(Section s);

struct RailGroup {
    const char* label;  // untranslated group label
    std::vector<RailEntry> entries;
};
// The five rail groups in rail order, with their entries in rail order.
const std::vector<RailGroup>& rail_groups();
QString translated_group(const char* label);

// The order in which the search lists section hits.
const std::vector<Section>& search_order();

}  // namespace keldary::ui
