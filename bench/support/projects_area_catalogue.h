#pragma once
// The projects area's benchmark catalogue on top of fill_catalogue: 1,000
// projects over the frames, model verdicts on every second light, varied
// statuses and ratings, capture goals on every third project, sites and
// setups on most capture blocks (fill_catalogue's), 20 mosaics of 3 to 6
// panels each, and the long-running dossier project (add_dossier_project:
// about 20,000 lights in 300 capture blocks, with its own mosaic of ten).
#include "support/bench_catalogue.h"

#include <algorithm>
#include <cstdint>
#include <string>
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

// A project of middling size beside the long-running one: the first `blocks`
// capture blocks of `large` copied with their lights into a project of their
// own (about 2,000 lights in 30 blocks for the defaults), goals included.
inline DossierProject add_copied_project(const DossierProject& large, int blocks = 30,
                                         const std::string& name = "NGC 7000 Season")
{
    DossierProject out;
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO project (name, catalog_id, status, ra, dec, hidden, in_statistics, created_at)"
                  " SELECT ?, catalog_id, status, ra, dec, 0, 1, created_at FROM project WHERE id = ?",
                  name, large.project_id);
        out.project_id = s.last_insert_id();
        s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds, created_at,"
                  " updated_at) SELECT ?, kind, label, normalized_label, target_seconds / 10, created_at, updated_at"
                  " FROM capture_goal WHERE project_id = ?",
                  out.project_id, large.project_id);
        const size_t copied = std::min(large.session_ids.size(), size_t(std::max(0, blocks)));
        for (size_t b = 0; b < copied; ++b) {
            const int64_t from = large.session_ids[b];
            s.execute("INSERT INTO session (project_id, session_date, instrument, telescope, focal_length_mm,"
                      " filter_name, site_lat, site_lon, site_id, setup_id, analysis_config) SELECT ?, session_date,"
                      " instrument, telescope, focal_length_mm, filter_name, site_lat, site_lon, site_id, setup_id,"
                      " analysis_config FROM session WHERE id = ?",
                      out.project_id, from);
            const int64_t block = s.last_insert_id();
            out.session_ids.push_back(block);
            s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
                      " file_size_bytes, captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\","
                      " set_temp_c, binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um,"
                      " image_width, image_height, frame_ra_deg, frame_dec_deg, analysis_status,"
                      " analysis_status_source, analysis_status_reason, analysis_detail, created_at)"
                      " SELECT ?, ?, storage_location_id, 'Season/' || relative_path, file_name, file_size_bytes,"
                      " captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c,"
                      " binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um, image_width,"
                      " image_height, frame_ra_deg, frame_dec_deg, analysis_status, analysis_status_source,"
                      " analysis_status_reason, analysis_detail, created_at FROM frame WHERE session_id = ?"
                      " ORDER BY id",
                      block, out.project_id, from);
        }
    });
    return out;
}

}  // namespace keldary::bench
