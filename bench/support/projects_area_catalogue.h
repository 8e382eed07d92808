#pragma once
// The projects area's benchmark catalogue on top of fill_catalogue: 1,000
// projects over the frames, model verdicts on every second light, varied
// statuses and ratings, capture goals on every third project, sites and
// setups on most capture blocks (fill_catalogue's), 20 mosaics of 3 to 6
// panels each, and the long-running dossier project (add_dossier_project:
// about 20,000 lights in 300 capture blocks, with its own mosaic of ten).
#include "support/bench_catalogue.h"

#include <cstdint>
#include <vector>

namespace keldary::bench {

struct ProjectsAreaShape {
    int frames = 1000000;  // 100,000 makes a quick run
    int projects = 1000;
    int mosaics = 20;
    int large_lights = 20000;
    int large_blocks = 300;
};

struct ProjectsArea {
    DossierProject large;
    std::vector<int64_t> mosaic_ids;  // the 20, not the dossier's own
};

inline ProjectsArea fill_projects_area(const ProjectsAreaShape& shape = {})
{
    CatalogueShape catalogue;
    catalogue.frames = shape.frames;
    catalogue.frames_per_project = std::max(1, shape.frames / std::max(1, shape.projects));
    catalogue.frames_per_block = std::min(60, catalogue.frames_per_project);
    fill_catalogue(catalogue);
    ProjectsArea out;
    // Whole blocks of lights / blocks each: 19,800 lights for the defaults.
    out.large = add_dossier_project(shape.large_lights, shape.large_blocks);
    db::session_scope([&](db::Session& s) {
        s.exec("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = CASE id % 6"
               " WHEN 0 THEN '{\"lines\": [{\"line\": \"Ha\", \"usable\": true, \"bandwidth_nm\": 7.0},"
               " {\"line\": \"OIII\", \"usable\": false, \"bandwidth_nm\": 7.0}]}'"
               " WHEN 2 THEN '{\"lines\": [{\"line\": \"Ha\", \"usable\": true, \"bandwidth_nm\": 7.0}]}'"
               " ELSE '{\"lines\": [{\"line\": \"Ha\", \"usable\": false, \"bandwidth_nm\": 7.0}]}' END,"
               " analysis_status = CASE WHEN id % 6 IN (0, 2) THEN 'included' ELSE 'excluded' END"
               " WHERE frame_type = 'light' AND id % 2 = 0 AND analysis_status_source = 'auto'");
        s.exec("UPDATE project SET status = CASE id % 3 WHEN 0 THEN 'active' WHEN 1 THEN 'inactive'"
               " ELSE 'completed' END, rating = CASE WHEN id % 6 = 0 THEN NULL ELSE id % 6 END");
        s.exec("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds, created_at,"
               " updated_at) SELECT id, 'filter', 'Ha', 'ha', 36000.0, 'x', 'x' FROM project"
               " WHERE id % 3 = 0 AND NOT EXISTS (SELECT 1 FROM capture_goal g WHERE g.project_id = project.id)");
        // Mosaics over free, visible projects that are no mosaic themselves.
        std::vector<int64_t> free;
        auto& pick = s.prepare("SELECT id FROM project p WHERE p.mosaic_id IS NULL AND p.hidden = 0 AND p.id <> ?"
                               " AND NOT EXISTS (SELECT 1 FROM project q WHERE q.mosaic_id = p.id) ORDER BY id");
        pick.bind_all(out.large.project_id);
        while (pick.step()) free.push_back(pick.get_int(0));
        pick.reset();
        size_t next = 0;
        for (int m = 0; m < shape.mosaics; ++m) {
            const size_t panels = size_t(3 + m % 4);
            if (next + panels > free.size()) break;
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES"
                      " (?, 'active', 0, 1, '2026-01-01T00:00:00+00:00')",
                      "Mosaic " + std::to_string(m + 1));
            const int64_t mosaic = s.last_insert_id();
            out.mosaic_ids.push_back(mosaic);
            // Spread over the list, so mosaics fall into different years.
            next += size_t(17 * (m % 3));
            for (size_t p = 0; p < panels && next < free.size(); ++p, ++next)
                s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", mosaic, free[next]);
        }
    });
    return out;
}

}  // namespace keldary::bench
