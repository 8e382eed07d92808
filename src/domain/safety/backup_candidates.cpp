/*
 * Lists the raw-data safety snapshot's projects as backup candidates, one for one and in the
 * snapshot's order, and hands them to the plan builder that takes its candidates as given.
 */
#include "domain/safety/backup_candidates.h"

#include "domain/safety/safety.h"

namespace keldary::file_ops {

std::vector<BackupCandidate> candidates(db::Session& db)
{
    std::vector<BackupCandidate> out;
    // Filled by position: the order must match BackupCandidate's members.
    for (const safety::ProjectSafety& p : safety::overview(db).projects)
        out.push_back({p.project_id, p.name, p.status, p.files, p.bytes, p.safety, p.volumes});
    return out;
}

BackupPlan build_plan(db::Session& db, const std::optional<std::set<int64_t>>& project_ids,
                      const std::filesystem::path& root, const std::string& layout, bool include_calibration)
{
    project_template_for_layout(layout);  // an unknown layout is refused before anything is read
    return build_plan(db, candidates(db), project_ids, root, layout, include_calibration);
}

}  // namespace keldary::file_ops
