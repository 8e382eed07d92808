/*
 * Fills each figure with its own counting query on the caller's session, so within an open
 * transaction they share one snapshot, including the session's uncommitted writes.
 */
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
    // Overlaps with hand_verdicts: an unprocessed light marked 'manual' counts in both, so the
    // fields must not be summed. A NULL source fails the comparison and is left out.
    s.assessed_lights = count("SELECT COUNT(*) FROM frame WHERE frame_type = 'light' "
                              "AND processing_origin IS NULL AND analysis_status_source != 'auto'");
    s.goals = count("SELECT COUNT(*) FROM capture_goal");
    // COUNT of a column skips NULLs, so a project with both values adds 2 and one with neither
    // adds 0.
    s.stated_values = count("SELECT COUNT(framing_focal_length_mm) + COUNT(framing_rotation_deg) FROM project");
    // NULL, empty or spaces-only notes do not count.
    s.notes = count("SELECT (SELECT COUNT(*) FROM project WHERE COALESCE(TRIM(notes), '') != '')"
                    " + (SELECT COUNT(*) FROM session WHERE COALESCE(TRIM(notes), '') != '')");
    s.ratings = count("SELECT COUNT(rating) FROM project");
    s.hand_verdicts = count("SELECT COUNT(*) FROM frame WHERE analysis_status_source = 'manual'");
    return s;
}

}  // namespace keldary::db
