#include "domain/projects/visibility.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/capture_rollup.h"
#include "db/engine.h"

#include <algorithm>

namespace keldary::projects {

namespace {

std::string overview_sql(bool one_project)
{
    // From the capture rollup (a few rows per project and block), not from
    // the frames: the same figures the project list shows. A project's nights
    // are the dated blocks holding one of its captures, its integration the
    // exposure of its raw science lights; a copy on another storage location
    // adds to neither. The rollup's blocks are few, so they are joined to
    // their dates per row.
    const std::string of_project = one_project ? " AND project_key = ?" : "";
    return "WITH blocks AS (SELECT DISTINCT project_key, session_key FROM " + std::string(db::rollup::kTable) +
        " WHERE frames > 0 AND project_key <> 0" + of_project +
        "),"
        " dated AS (SELECT blocks.project_key AS project_id,"
        " COUNT(DISTINCT NULLIF(session.session_date, '')) AS nights,"
        " MAX(NULLIF(session.session_date, '')) AS last_night"
        " FROM blocks LEFT JOIN session ON session.id = blocks.session_key GROUP BY blocks.project_key),"
        " exposed AS (SELECT project_key AS project_id, SUM(light_us) AS light_us FROM " +
        std::string(db::rollup::kTable) + " WHERE project_key <> 0" + of_project +
        " GROUP BY project_key)"
        " SELECT project.id, project.name, project.hidden, project.in_statistics, COALESCE(dated.nights, 0),"
        " COALESCE(exposed.light_us, 0), dated.last_night, mosaic.name"
        " FROM project"
        " LEFT JOIN dated ON dated.project_id = project.id"
        " LEFT JOIN exposed ON exposed.project_id = project.id"
        " LEFT JOIN project AS mosaic ON mosaic.id = project.mosaic_id" +
        std::string(one_project ? " WHERE project.id = ?" : "") + " ORDER BY project.id";
}

template <class... A>
std::vector<ProjectVisibility> read_rows(db::Session& db, const std::string& sql, const A&... args)
{
    std::vector<ProjectVisibility> rows;
    auto& st = db.prepare(sql);
    st.bind_all(args...);
    while (st.step()) {
        ProjectVisibility row;
        row.project_id = st.get_int(0);
        row.name = st.get_text(1);
        row.hidden = st.get_bool(2);
        row.in_statistics = st.get_bool(3);
        row.nights = int(st.get_int(4));
        // Whole microseconds, as the rollup sums them.
        row.integration_seconds = double(st.get_int(5)) / 1e6;
        row.last_night = st.get_opt_text(6);
        row.mosaic_name = st.get_opt_text(7);
        rows.push_back(std::move(row));
    }
    st.reset();
    return rows;
}

std::optional<ProjectVisibility> fresh_row(db::Session& db, int64_t project_id)
{
    auto rows = read_rows(db, overview_sql(true), project_id, project_id, project_id);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

bool project_exists(db::Session& db, int64_t project_id, bool* hidden)
{
    auto& st = db.prepare("SELECT hidden FROM project WHERE id = ?");
    st.bind_all(project_id);
    const bool found = st.step();
    if (found && hidden) *hidden = st.get_bool(0);
    st.reset();
    return found;
}

}  // namespace

std::vector<ProjectVisibility> overview(db::Session& db)
{
    // SQLite's lower() folds ASCII only; names are ordered by full case folding, then id.
    auto rows = read_rows(db, overview_sql(false));
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(casefold(rows[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ProjectVisibility> sorted;
    sorted.reserve(rows.size());
    for (const auto& [key, i] : keys) sorted.push_back(std::move(rows[i]));
    return sorted;
}

std::optional<ProjectVisibility> set_hidden(db::Session& db, int64_t project_id, bool hidden)
{
    if (!project_exists(db, project_id, nullptr)) return std::nullopt;
    if (hidden)
        db.execute("UPDATE project SET hidden = 1 WHERE id = ?", project_id);
    else
        db.execute("UPDATE project SET hidden = 0, in_statistics = 1 WHERE id = ?", project_id);
    db.flush();
    return fresh_row(db, project_id);
}

std::optional<ProjectVisibility> set_in_statistics(db::Session& db, int64_t project_id, bool in_statistics)
{
    bool hidden = false;
    if (!project_exists(db, project_id, &hidden)) return std::nullopt;
    if (!hidden && !in_statistics) throw ValueError("a visible project is always counted");
    db.execute("UPDATE project SET in_statistics = ? WHERE id = ?", in_statistics, project_id);
    db.flush();
    return fresh_row(db, project_id);
}

}  // namespace keldary::projects
