#pragma once
// A synthetic catalogue of a given size for the benchmarks: a private data
// folder, the schema at its head revision, and frames spread over projects,
// capture blocks, cameras, telescopes, filters and sites the way a few years of
// imaging look. Rows go in through prepared statements in one transaction.
#include "db/engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace keldary::bench {

// Points XDG_DATA_HOME at a fresh folder under /tmp (once per process).
inline std::filesystem::path private_data_home()
{
    static std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/keldary-bench-XXXXXX";
        std::filesystem::path d = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
        return d;
    }();
    return dir;
}

inline void remove_private_data_home()
{
    db::reset();
    std::error_code ec;
    std::filesystem::remove_all(private_data_home(), ec);
}

struct CatalogueShape {
    int frames = 0;
    int frames_per_block = 60;
    int frames_per_project = 5000;
    // Distinct observing nights, one calendar day each from 1999-01-01; 0
    // keeps the older spread of about five years that repeats dates.
    int nights = 0;
};

// Fills the catalogue the process-wide engine has open (created if needed).
inline void fill_catalogue(const CatalogueShape& shape)
{
    private_data_home();
    db::init();
    static const char* const cameras[] = {"ZWO ASI2600MM Pro", "ZWO ASI533MC Pro", "QHY268M", "Canon EOS Ra"};
    static const char* const scopes[] = {"Esprit 100ED", "RedCat 51", "Celestron EdgeHD 8"};
    static const double focals[] = {550.0, 250.0, 2032.0};
    static const char* const filters[] = {"Ha", "OIII", "SII", "L", "R", "G", "B"};
    static const double positions[][2] = {{48.1, 11.6}, {47.3, 11.4}, {52.5, 13.4}};
    db::session_scope([&](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a'), ('Second', 'vol-b')");
        s.exec("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES"
               " ('Wide', 'ZWO ASI2600MM Pro', 'RedCat 51', '#76a5f5'),"
               " ('Main', 'ZWO ASI2600MM Pro', 'Esprit 100ED', '#58c48b'),"
               " ('Long', 'QHY268M', 'Celestron EdgeHD 8', '#d8ab61')");
        s.exec("INSERT INTO observing_site (name, latitude, longitude, color) VALUES"
               " ('Garden', 48.1, 11.6, '#76a5f5'), ('Alps', 47.3, 11.4, '#58c48b')");
        for (const char* f : filters)
            s.execute("INSERT INTO filter_definition (raw_name, kind) VALUES (?, ?)", std::string(f),
                      std::string(f[1] ? "narrowband" : "broadband"));
        s.exec("INSERT INTO equipment_alias (kind, raw_name, canonical_name) VALUES"
               " ('camera', 'ZWO ASI2600MM Pro', 'ASI2600MM'), ('telescope', 'Esprit 100ED', 'Esprit 100')");

        const int projects = std::max(1, shape.frames / shape.frames_per_project);
        auto& add_project =
            s.prepare("INSERT INTO project (name, common_name, catalog_id, status, hidden, in_statistics, created_at)"
                      " VALUES (?, ?, ?, 'active', ?, ?, '2026-01-01T00:00:00+00:00')");
        for (int p = 0; p < projects; ++p) {
            add_project.bind_all("NGC " + std::to_string(1000 + p), "Region " + std::to_string(p),
                                 "C" + std::to_string(p), p % 25 == 24 ? 1 : 0, p % 50 == 49 ? 0 : 1);
            add_project.run();
            add_project.reset();
        }

        auto& add_block = s.prepare(
            "INSERT INTO session (project_id, session_date, instrument, telescope, focal_length_mm, filter_name,"
            " site_lat, site_lon, site_id, setup_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
            " file_size_bytes, file_mtime, captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\","
            " ccd_temp_c, binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um, image_width,"
            " image_height, object, site_lat, site_lon, analysis_status, analysis_status_source, raw_header,"
            " scanned_at, created_at) VALUES (?, ?, ?, ?, ?, ?, '1786400000000000000', ?, ?, ?, ?, 100, 50, -10.0,"
            " 1, 1, ?, ?, ?, 3.76, 6248, 4176, ?, ?, ?, ?, 'auto', ?, '2026-08-10T21:30:00+00:00',"
            " '2026-08-10T21:30:00+00:00')");
        const int blocks = (shape.frames + shape.frames_per_block - 1) / shape.frames_per_block;
        int written = 0;
        for (int b = 0; b < blocks && written < shape.frames; ++b) {
            const int project = 1 + (b * projects) / blocks;
            const int rig = b % 3;
            const char* camera = cameras[(b / 3) % 4];
            const char* scope = scopes[rig];
            const char* filter = filters[b % 7];
            const auto& pos = positions[b % 3];
            const int day = b % (shape.nights > 0 ? shape.nights : 1800);  // about five years of nights
            char night[16];
            if (shape.nights > 0) {
                const std::chrono::year_month_day date{
                    std::chrono::sys_days{std::chrono::year{1999} / std::chrono::January / 1} + std::chrono::days{day}};
                std::snprintf(night, sizeof night, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                              unsigned(date.day()));
            } else {
                std::snprintf(night, sizeof night, "%04d-%02d-%02d", 2021 + day / 360, 1 + (day / 30) % 12,
                              1 + day % 28);
            }
            std::optional<int64_t> site, setup;
            if (b % 5 < 3) site = int64_t(1 + b % 2);
            if (b % 10 < 7) setup = int64_t(1 + rig);
            add_block.bind_all(int64_t(project), std::string(night), std::string(camera), std::string(scope),
                               focals[rig], std::string(filter), pos[0], pos[1], site, setup);
            add_block.run();
            add_block.reset();
            const int64_t block_id = s.last_insert_id();
            for (int n = 0; n < shape.frames_per_block && written < shape.frames; ++n, ++written) {
                const int kind = n % 25;
                const char* type = kind < 21 ? "light" : kind < 23 ? "flat" : kind < 24 ? "dark" : "bias";
                const std::string name = std::string(type[0] == 'l' ? "Light" : type) + "_" + filter + "_" +
                    std::to_string(b) + "_" + std::to_string(n) + ".fits";
                char captured[40];
                std::snprintf(captured, sizeof captured, "%sT%02d:%02d:%02d", night, 20 + n / 60, n % 60, n % 60);
                const double exposure = type[0] == 'b' ? 0.001 : type[0] == 'f' ? 2.0 : 300.0;
                const std::string header = "{\"SIMPLE\": true, \"BITPIX\": 16, \"NAXIS\": 2, \"EXPTIME\": 300.0, "
                                           "\"FILTER\": \"" +
                    std::string(filter) + "\", \"INSTRUME\": \"" + camera + "\", \"TELESCOP\": \"" + scope +
                    "\", \"DATE-OBS\": \"" + captured + "\", \"GAIN\": 100, \"OFFSET\": 50, \"CCD-TEMP\": -10.0}";
                add_frame.bind_all(block_id, int64_t(project), int64_t(1 + b % 2),
                                   "NGC" + std::to_string(project) + "/" + night + "/" + name, name, int64_t(52428800),
                                   std::string(captured), std::string(type), exposure, std::string(filter),
                                   std::string(camera), std::string(scope), focals[rig],
                                   "NGC " + std::to_string(999 + project), pos[0], pos[1],
                                   std::string(n % 17 == 0 ? "excluded" : "included"), header);
                add_frame.run();
                add_frame.reset();
            }
        }
    });
}

}  // namespace keldary::bench
