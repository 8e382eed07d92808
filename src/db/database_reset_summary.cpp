#include "db/database_reset_summary.h"

#include "db/engine.h"

namespace keldary::db {

ResetSummary summarise(Session& db)
{
    auto count = [&](const char* sql) { return db.scalar_int(sql).value_or(0); };
    ResetSummary s;
    s.frames = count("SELECT COUNT(*) FROM frame");
    s.projects = count("SELECT COUNT(*) FROM project");
    s.described_filters = count("SELECT COUNT(*) FROM filter_definition WHERE kind != 'unassigned'");
    s.sites = count("SELECT COUNT(*) FROM observing_site");
    s.aliases = count("SELECT (SELECT COUNT(*) FROM object_alias) + (SELECT COUNT(*) FROM equipment_alias)");
    s.settings = count("SELECT COUNT(*) FROM app_setting");
    s.calibration_exclusions = count("SELECT COUNT(*) FROM calibration_exclusion");
    s.assessed_lights = count("SELECT COUNT(*) FROM frame WHERE frame_type = 'light' "
                              "AND processing_origin IS NULL AND analysis_status_source != 'auto'");
    return s;
}

}  // namespace keldary::db
