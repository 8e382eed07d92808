// Status, rating, notes and the name: the four things about a project that
// are a person's decision rather than read off its frames.
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/projects.h"
#include "domain/sky/targets.h"

#include <algorithm>

namespace keldary::projects {

namespace {

std::string joined_blockers(const std::vector<std::string>& blockers)
{
    if (blockers.empty()) return "refused";
    std::string text;
    for (const auto& key : blockers) text += (text.empty() ? "" : ", ") + key;
    return text;
}

}  // namespace

RenameRefused::RenameRefused(std::vector<std::string> blockers)
    : RefusalError("RenameRefused", joined_blockers(blockers), blockers)
{}

db::Project update_project(db::Session& db, int64_t project_id, const std::optional<std::string>& status,
                           const Edit<int64_t>& rating, const Edit<std::string>& notes)
{
    auto row = db::get<db::Project>(db, project_id);
    if (!row) throw ValueError("unknown project " + std::to_string(project_id));
    // Every value is checked before any is written, so a refused edit leaves
    // the row as it was even for a caller that goes on to commit.
    if (status && std::find(PROJECT_STATUSES.begin(), PROJECT_STATUSES.end(), *status) == PROJECT_STATUSES.end())
        throw ValueError("unknown project status '" + *status + "'");
    if (rating.passed() && rating.value() && (*rating.value() < 1 || *rating.value() > 5))
        throw ValueError("project rating must be between 1 and 5");
    if (status) row->status = *status;
    if (rating.passed()) row->rating = rating.value();
    if (notes.passed()) {
        row->notes.reset();
        if (notes.value()) {
            std::string text = trim(*notes.value());
            if (!text.empty()) row->notes = std::move(text);
        }
    }
    db.execute("UPDATE project SET status = ?, rating = ?, notes = ? WHERE id = ?", row->status, row->rating,
               row->notes, project_id);
    db.flush();
    return *row;
}

RenamePlan plan_rename(db::Session& db, int64_t project_id, const std::string& name)
{
    RenamePlan plan;
    plan.project_id = project_id;
    plan.typed = name;
    plan.name = targets::normalise_target_name(name);
    const auto current = db.scalar_text("SELECT name FROM project WHERE id = ?", project_id);
    if (!current) plan.blockers.push_back(RENAME_UNKNOWN_PROJECT);
    if (plan.name.empty()) plan.blockers.push_back(RENAME_EMPTY);
    if (!plan.name.empty() &&
        db.scalar_int("SELECT 1 FROM project WHERE name = ? AND id <> ? LIMIT 1", plan.name, project_id))
        plan.blockers.push_back(RENAME_NAME_TAKEN);
    if (current) {
        plan.current_name = *current;
        plan.aliases = db.scalar_int("SELECT COUNT(*) FROM object_alias WHERE project_id = ?", project_id).value_or(0);
        plan.frames = db.scalar_int("SELECT COUNT(*) FROM frame WHERE project_id = ?", project_id).value_or(0);
    }
    if (!plan.name.empty() && plan.name != trim(name)) plan.notes.push_back(RENAME_NOTE_NORMALISED);
    if (current && plan.name == *current) plan.notes.push_back(RENAME_NOTE_UNCHANGED);
    if (plan.frames > 0) plan.notes.push_back(RENAME_NOTE_FOLDERS_KEEP_OLD_NAME);
    if (plan.aliases > 0) plan.notes.push_back(RENAME_NOTE_ALIASES_FOLLOW);
    return plan;
}

RenamePlan rename_project(db::Session& db, int64_t project_id, const std::string& name)
{
    // Worked out again here: a preview that went stale while the dialog was
    // open (a scan made a project of that name) is never applied as it stood.
    RenamePlan plan = plan_rename(db, project_id, name);
    if (!plan.possible()) throw RenameRefused(plan.blockers);
    db.execute("UPDATE project SET name = ? WHERE id = ?", plan.name, project_id);
    db.flush();
    return plan;
}

}  // namespace keldary::projects
