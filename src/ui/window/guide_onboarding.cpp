#include "ui/window/guide_onboarding.h"

#include "db/engine.h"
#include "domain/context/assignments.h"

namespace keldary::ui::onboarding {

std::set<QString> Progress::completed() const
{
    std::set<QString> keys;
    if (frames > 0) keys.insert(ARCHIVE);
    if (setups > 0) keys.insert(SETUP);
    if (sites > 0) keys.insert(SITE);
    // One answered block out of two hundred is no finished step, and an empty
    // archive has nothing assigned yet either.
    if (frames > 0 && outstanding_blocks == 0) keys.insert(ASSIGN);
    if (projects > 0) keys.insert(PROJECTS);
    return keys;
}

Progress read(db::Session& s)
{
    Progress p;
    p.frames = s.scalar_int("SELECT COUNT(*) FROM frame").value_or(0);
    p.setups = s.scalar_int("SELECT COUNT(*) FROM equipment_setup").value_or(0);
    p.sites = s.scalar_int("SELECT COUNT(*) FROM observing_site").value_or(0);
    p.outstanding_blocks = assignments::outstanding_blocks(s);
    p.projects = s.scalar_int("SELECT COUNT(*) FROM project").value_or(0);
    return p;
}

}  // namespace keldary::ui::onboarding
