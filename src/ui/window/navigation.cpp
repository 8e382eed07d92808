/*
 * Answers lookups about the window's sections and tour entries from one constant table and a few
 * fixed lists. A Section value is used directly as the row number into that table, so rows and
 * enum members must stay in the same order. Labels and groups are stored untranslated and pass
 * through the translator at each call, while keys are returned as they stand. The ordered lists
 * are built on first use and handed out by const reference, so callers share one copy.
 */
#include "ui/window/navigation.h"

#include <QCoreApplication>

namespace keldary::ui {

namespace {

struct SectionInfo {
    Section section;
    const char* key;
    const char* label;
    const char* group;
};

// QT_TRANSLATE_NOOP only marks the literal for the translation tools and yields it unchanged. The
// table rows and rail_groups() share these pointers, and the text is translated later by tr().
const char* const MY_PROJECTS = QT_TRANSLATE_NOOP("MainWindow", "My projects");
const char* const DATA_MANAGEMENT = QT_TRANSLATE_NOOP("MainWindow", "Data management");
const char* const CALIBRATION_FRAMES = QT_TRANSLATE_NOOP("MainWindow", "Calibration frames");
const char* const CAPTURE_PLANNING = QT_TRANSLATE_NOOP("MainWindow", "Capture planning");
const char* const APPLICATION = QT_TRANSLATE_NOOP("MainWindow", "Application");

// Each section's key (what pages send to ask for it, and what settings and
// tours store), the title the user sees, its rail group, and in the comment
// the page class `make_page` builds for it with the folder that class lives
// in. Keys and classes kept their first names where the title moved on:
// "nights" is shown as "Sessions", "folders" as "File browser", "filters" as
// "Equipment", "organise" as "Assistant". Stored keys must not change.
// clang-format off
const SectionInfo kSections[] = {
    {Section::OVERVIEW,    "overview",    QT_TRANSLATE_NOOP("MainWindow", "Overview"),      MY_PROJECTS},         // DashboardPage    ui/figures
    {Section::PROJECTS,    "projects",    QT_TRANSLATE_NOOP("MainWindow", "Projects"),      MY_PROJECTS},         // ProjectsSection  ui/projects
    {Section::NIGHTS,      "nights",      QT_TRANSLATE_NOOP("MainWindow", "Sessions"),      MY_PROJECTS},         // NightsPage       ui/figures
    {Section::FOLDERS,     "folders",     QT_TRANSLATE_NOOP("MainWindow", "File browser"),  DATA_MANAGEMENT},     // ScanRootsPage    ui/ingest
    {Section::SAFETY,      "safety",      QT_TRANSLATE_NOOP("MainWindow", "Data safety"),   DATA_MANAGEMENT},     // SafetyPage       ui/safety
    {Section::FILTERS,     "filters",     QT_TRANSLATE_NOOP("MainWindow", "Equipment"),     CAPTURE_PLANNING},    // EquipmentPage    ui/context
    {Section::SITES,       "sites",       QT_TRANSLATE_NOOP("MainWindow", "Sites"),         CAPTURE_PLANNING},    // SitesPage        ui/context
    {Section::CALIBRATION, "calibration", QT_TRANSLATE_NOOP("MainWindow", "Calibration"),   CALIBRATION_FRAMES},  // CalibrationPage  ui/calibration
    {Section::ORGANISE,    "organise",    QT_TRANSLATE_NOOP("MainWindow", "Assistant"),     DATA_MANAGEMENT},     // OrganisePage     ui/fileops
    {Section::QUARANTINE,  "quarantine",  QT_TRANSLATE_NOOP("MainWindow", "Quarantine"),    DATA_MANAGEMENT},     // QuarantinePage   ui/safety
    {Section::HYGIENE,     "hygiene",     QT_TRANSLATE_NOOP("MainWindow", "Data hygiene"),  DATA_MANAGEMENT},     // HygienePage      ui/ingest
    {Section::PLANNER,     "planner",     QT_TRANSLATE_NOOP("MainWindow", "ORBEL Planner"), CAPTURE_PLANNING},    // PlannerPage      ui/planner
    {Section::SETTINGS,    "settings",    QT_TRANSLATE_NOOP("MainWindow", "Settings"),      APPLICATION},         // SettingsPage     ui/settings
};
// clang-format on

const SectionInfo& info(Section s) { return kSections[static_cast<int>(s)]; }

// Looks the text up at the time of the call, so a label asked for after a language change comes
// back in the new language. The context has to equal the one in the QT_TRANSLATE_NOOP marks, or
// the lookup returns the source text.
QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

}  // namespace

const std::vector<Section>& all_sections()
{
    // Derived from the table rather than listed again, so a new row shows up here by itself.
    static const std::vector<Section> sections = [] {
        std::vector<Section> out;
        for (const auto& i : kSections) out.push_back(i.section);
        return out;
    }();
    return sections;
}

bool is_orbel_section(Section s) { return s == Section::PLANNER || s == Section::QUARANTINE; }
bool is_orbel_extra(Extra e) { return e == Extra::ORBEL_GUIDE; }

// Filters without reordering: with the switch off, PLANNER and QUARANTINE drop out of the thirteen
// and eleven remain.
std::vector<Section> sections_on_offer(bool orbel)
{
    std::vector<Section> out;
    for (Section s : all_sections())
        if (orbel || !is_orbel_section(s)) out.push_back(s);
    return out;
}

QString section_key(Section s) { return QString::fromLatin1(info(s).key); }

// Exact, case-sensitive match on the key, not the label: "nights" gives NIGHTS, while "Sessions"
// gives nullopt.
std::optional<Section> section_from_key(const QString& key)
{
    for (const auto& i : kSections)
        if (key == QLatin1String(i.key)) return i.section;
    return std::nullopt;
}

// These two literals must stay equal to those in extra_from_key(), since no table ties the two
// directions together.
QString extra_key(Extra e) { return e == Extra::GUIDE ? QStringLiteral("guide") : QStringLiteral("orbel-guide"); }

std::optional<Extra> extra_from_key(const QString& key)
{
    if (key == QLatin1String("guide")) return Extra::GUIDE;
    if (key == QLatin1String("orbel-guide")) return Extra::ORBEL_GUIDE;
    return std::nullopt;
}

QString section_label(Section s) { return tr(info(s).label); }
QString section_group(Section s) { return tr(info(s).group); }
QString translated_group(const char* label) { return tr(label); }

QString extra_label(Extra e)
{
    return e == Extra::GUIDE ? tr(QT_TRANSLATE_NOOP("MainWindow", "Getting started"))
                             : tr(QT_TRANSLATE_NOOP("MainWindow", "ORBEL explained"));
}

QString extra_tooltip(Extra e)
{
    return e == Extra::GUIDE ? tr(QT_TRANSLATE_NOOP("MainWindow",
                                                    "A short walk through the first steps: read in a folder, describe "
                                                    "setup and site, assign the sessions."))
                             : tr(QT_TRANSLATE_NOOP("MainWindow",
                                                    "What the ORBEL assessment measures, where its verdicts show up, "
                                                    "and what switching it off does."));
}

// FILTERS is the one section whose icon name differs from its key: "equipment" against "filters".
QString section_icon_key(Section s) { return s == Section::FILTERS ? QStringLiteral("equipment") : section_key(s); }

std::optional<int> section_shortcut_number(Section s)
{
    // Counts from the full member order, whatever the ORBEL switch says: OVERVIEW (0) gives 1,
    // ORGANISE (8) gives 9, and QUARANTINE (9) would be 10 and so gets none. Inserting an enum
    // member earlier shifts the numbers after it.
    int position = static_cast<int>(s) + 1;
    if (position <= 9) return position;
    return std::nullopt;
}

const std::vector<RailGroup>& rail_groups()
{
    // Membership is stated here and again in the table's group column, so moving a section to
    // another group means changing both. The order is the rail's own: PLANNER stands before
    // FILTERS although its enum value is higher. ORBEL entries are listed regardless of the
    // switch.
    static const std::vector<RailGroup> groups = {
        {MY_PROJECTS, {Section::OVERVIEW, Section::PROJECTS, Section::NIGHTS}},
        {DATA_MANAGEMENT,
         {Section::FOLDERS, Section::SAFETY, Section::ORGANISE, Section::QUARANTINE, Section::HYGIENE}},
        {CALIBRATION_FRAMES, {Section::CALIBRATION}},
        {CAPTURE_PLANNING, {Section::PLANNER, Section::FILTERS, Section::SITES}},
        {APPLICATION, {Extra::GUIDE, Extra::ORBEL_GUIDE, Section::SETTINGS}},
    };
    return groups;
}

const std::vector<Section>& search_order()
{
    // Differs from member order only in putting SAFETY ahead of FOLDERS. It is written out by
    // hand, so a new section has to be added here too.
    static const std::vector<Section> order = {
        Section::OVERVIEW, Section::PROJECTS, Section::NIGHTS,      Section::SAFETY,   Section::FOLDERS,
        Section::FILTERS,  Section::SITES,    Section::CALIBRATION, Section::ORGANISE, Section::QUARANTINE,
        Section::HYGIENE,  Section::PLANNER,  Section::SETTINGS,
    };
    return order;
}

}  // namespace keldary::ui
