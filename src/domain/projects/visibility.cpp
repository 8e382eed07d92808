#include "domain/projects/visibility.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/selections.h"

#include <algorithm>

namespace keldary::projects {

namespace {

std::string overview_sql(bool one_project)
{
    // Per (project, capture block) first, grouped in the order of the covering
    // project index (type, purpose and origin lie between project and block in
    // it), so the frames stream through without a sort; then per project over
    // those few rows, joined to the blocks for their nights. Type, purpose and
    // origin are one value per group, so which groups hold raw science lights
    // is decided once per group rather than once per frame.
    return "WITH per_block AS (SELECT frame.project_id AS project_id, frame.session_id AS session_id,"
           " frame.frame_type AS frame_type, frame.capture_purpose AS capture_purpose,"
           " frame.processing_origin AS processing_origin, SUM(frame.exposure_seconds) AS seconds"
           " FROM frame WHERE frame.project_id IS NOT NULL" +
        std::string(one_project ? " AND frame.project_id = ?" : "") +
        " GROUP BY frame.project_id, frame.frame_type, frame.capture_purpose, frame.processing_origin,"
        " frame.session_id),"
        " per_project AS (SELECT per_block.project_id AS project_id,"
        " COUNT(DISTINCT NULLIF(session.session_date, '')) AS nights, SUM(CASE WHEN " +
        selections::raw_lights("per_block") +
        " THEN per_block.seconds END) AS seconds,"
        " MAX(NULLIF(session.session_date, '')) AS last_night"
        " FROM per_block LEFT JOIN session ON session.id = per_block.session_id GROUP BY per_block.project_id)"
        " SELECT project.id, project.name, project.hidden, project.in_statistics, COALESCE(per_project.nights, 0),"
        " COALESCE(per_project.seconds, 0.0), per_project.last_night, mosaic.name"
        " FROM project"
        " LEFT JOIN per_project ON per_project.project_id = project.id"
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
        row.integration_seconds = st.is_null(5) ? 0.0 : st.get_double(5);
        row.last_night = st.get_opt_text(6);
        row.mosaic_name = st.get_opt_text(7);
        rows.push_back(std::move(row));
    }
    st.reset();
    return rows;
}

std::optional<ProjectVisibility> fresh_row(db::Session& db, int64_t project_id)
{
    auto rows = read_rows(db, overview_sql(true), project_id, project_id);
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
