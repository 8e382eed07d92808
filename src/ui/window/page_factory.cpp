// Which page class stands behind each section. A page class is constructed
// only here, the first time the window needs its section.
#include "ui/calibration/calibration_page.h"
#include "ui/context/equipment_page.h"
#include "ui/context/sites_page.h"
#include "ui/figures/dashboard_page.h"
#include "ui/figures/nights_page.h"
#include "ui/fileops/organise_page.h"
#include "ui/ingest/file_browser_page.h"
#include "ui/ingest/hygiene_page.h"
#include "ui/planner/planner_page.h"
#include "ui/projects/project_page.h"
#include "ui/safety/quarantine_page.h"
#include "ui/safety/safety_page.h"
#include "ui/settings/settings_page.h"
#include "ui/window/main_window.h"
#include "ui/window/pages_minimal.h"

namespace keldary::ui {

// Every call constructs a new page and nothing is remembered here, so a caller that wants one page
// per section has to keep the pointer it gets.
Page* make_page(Section section, QWidget* parent)
{
    // There is no default case, which lets compilers that check enum switches warn when a new
    // Section member has no page.
    switch (section) {
    case Section::OVERVIEW: return new DashboardPage(parent);
    case Section::PROJECTS: return new ProjectsSection(parent);
    case Section::NIGHTS: return new NightsPage(parent);
    // Some class names differ from the section names: FOLDERS gets ScanRootsPage, and FILTERS
    // below gets EquipmentPage.
    case Section::FOLDERS: return new ScanRootsPage(parent);
    case Section::SAFETY: return new SafetyPage(parent);
    case Section::FILTERS: return new EquipmentPage(parent);
    case Section::SITES: return new SitesPage(parent);
    case Section::CALIBRATION: return new CalibrationPage(parent);
    case Section::ORGANISE: return new OrganisePage(parent);
    case Section::QUARANTINE: return new QuarantinePage(parent);
    case Section::HYGIENE: return new HygienePage(parent);
    case Section::PLANNER: return new PlannerPage(parent);
    case Section::SETTINGS: return new SettingsPage(parent);
    }
    // Reached only by a value outside the enum, such as a cast from 13; the listed members all
    // return above.
    return nullptr;
}

}  // namespace keldary::ui
