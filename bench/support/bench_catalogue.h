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
#include <optional>
#include <string>
#include <vector>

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

// A calibration library over the catalogue fill_catalogue made: the lights
// spread over four exposures and two set temperatures; per camera a dark set
// every two months for five years at five exposures, two gains and two set
// temperatures, bias at each gain and temperature, all with stored
// backgrounds; flats and dark flats for every capture block's night and filter.
inline void fill_calibration_library(int flats_per_block = 8)
{
    static const char* const cameras[] = {"ZWO ASI2600MM Pro", "ZWO ASI533MC Pro", "QHY268M", "Canon EOS Ra"};
    static const double exposures[] = {120.0, 180.0, 300.0, 600.0, 60.0};
    db::session_scope([&](db::Session& s) {
        s.exec("UPDATE frame SET exposure_seconds = CASE session_id % 4 WHEN 0 THEN 120.0 WHEN 1 THEN 180.0"
               " WHEN 2 THEN 300.0 ELSE 600.0 END, set_temp_c = CASE session_id % 3 WHEN 0 THEN -20.0 ELSE -10.0 END"
               " WHERE frame_type = 'light'");
        s.exec("UPDATE frame SET set_temp_c = -10.0 WHERE frame_type <> 'light'");
        auto& add_block = s.prepare("INSERT INTO session (session_date, instrument) VALUES (?, ?)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
            " file_size_bytes, captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c,"
            " binning_x, instrument, analysis_status, analysis_status_source, quality, created_at)"
            " VALUES (?, ?, 1, ?, ?, 52428800, ?, ?, ?, ?, ?, 50, ?, 1, ?, 'included', 'auto', ?,"
            " '2026-08-10T21:30:00+00:00')");
        int serial = 0;
        auto frame = [&](std::optional<int64_t> block, std::optional<int64_t> project, const std::string& night,
                         const char* type, double exposure, std::optional<std::string> filter, double gain, double temp,
                         const std::string& camera, std::optional<std::string> quality) {
            const std::string name = std::string("cal_") + type + "_" + std::to_string(++serial) + ".fits";
            add_frame.bind_all(block, project, "Calibration/" + night + "/" + name, name, night + "T12:00:00",
                               std::string(type), exposure, filter, gain, temp, camera, quality);
            add_frame.run();
            add_frame.reset();
        };
        auto background = [](double level, int i) {
            return "{\"background\": " + std::to_string(level + (i % 7) * 0.8) + ", \"fwhm\": 2.1}";
        };
        for (const char* camera : cameras) {
            for (int set = 0; set < 30; ++set) {
                char night[16];
                std::snprintf(night, sizeof night, "%04d-%02d-15", 2021 + set / 6, 1 + (set % 6) * 2);
                add_block.bind_all(std::string(night), std::string(camera));
                add_block.run();
                add_block.reset();
                const int64_t block = s.last_insert_id();
                for (double gain : {0.0, 100.0})
                    for (double temp : {-10.0, -20.0}) {
                        for (double exposure : exposures)
                            for (int i = 0; i < 20; ++i)
                                frame(block, std::nullopt, night, "dark", exposure, std::nullopt, gain, temp, camera,
                                      background(500 + exposure * 0.1, i));
                        if (set % 3 == 0)
                            for (int i = 0; i < 30; ++i)
                                frame(block, std::nullopt, night, "bias", 0.0, std::nullopt, gain, temp, camera,
                                      background(490, i));
                    }
            }
        }
        struct Block {
            int64_t id;
            std::optional<int64_t> project;
            std::string night, camera, filter;
        };
        std::vector<Block> blocks;
        auto& read = s.prepare("SELECT session.id, session.project_id, session.session_date, session.instrument,"
                               " session.filter_name FROM session WHERE session.filter_name IS NOT NULL");
        while (read.step())
            blocks.push_back(
                {read.get_int(0), read.get_opt_int(1), read.get_text(2), read.get_text(3), read.get_text(4)});
        read.reset();
        for (const Block& b : blocks)
            for (int i = 0; i < flats_per_block; ++i) {
                frame(b.id, b.project, b.night, "flat", 2.0, b.filter, 100.0, -10.0, b.camera, std::nullopt);
                frame(b.id, b.project, b.night, "dark_flat", 2.0, std::nullopt, 100.0, -10.0, b.camera,
                      background(495, i));
            }
    });
}

// Pointings for every light: each project's lights a few arcminutes around a
// centre of its own, so capture-block and project centres exist.
inline void add_pointings()
{
    db::session_scope([](db::Session& s) {
        s.exec("UPDATE frame SET frame_ra_deg = (project_id % 360) + (id % 7) * 0.01,"
               " frame_dec_deg = ((project_id * 7) % 120) - 60 + (id % 5) * 0.01 WHERE frame_type = 'light'");
    });
}

// `count` merge records into a project, each naming two of its capture blocks,
// as a project that took in many wrongly named nights over the years holds.
inline void add_merge_records(int64_t project_id, int count)
{
    db::session_scope([&](db::Session& s) {
        std::vector<int64_t> blocks;
        auto& read = s.prepare("SELECT id FROM session WHERE project_id = ? ORDER BY id");
        read.bind_all(project_id);
        while (read.step()) blocks.push_back(read.get_int(0));
        read.reset();
        if (blocks.empty()) return;
        auto& add = s.prepare("INSERT INTO project_merge (target_id, source_name, whole_project, source_removed,"
                              " record, merged_at) VALUES (?, ?, 1, 1, ?, ?)");
        for (int i = 0; i < count; ++i) {
            const std::string name = "Old name " + std::to_string(i);
            const std::string record = "{\"source_id\": " + std::to_string(900000 + i) + ", \"source\": {\"name\": \"" +
                name + "\"}, \"session_ids\": [" + std::to_string(blocks[size_t(i) % blocks.size()]) + ", " +
                std::to_string(blocks[size_t(i + 1) % blocks.size()]) +
                "], \"frame_ids\": [], \"artifact_ids\": [], \"aliases\": [], \"plan_ids\": [], \"goal_ids\": [],"
                " \"dropped_goals\": []}";
            char when[40];
            std::snprintf(when, sizeof when, "2025-%02d-%02dT20:00:00+00:00", 1 + i % 12, 1 + i % 28);
            add.bind_all(project_id, name, record, std::string(when));
            add.run();
            add.reset();
        }
    });
}

}  // namespace keldary::bench
