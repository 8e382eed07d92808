#pragma once
// A synthetic catalogue of a given size for the benchmarks: a private data
// folder, the schema at its head revision, and frames spread over projects,
// capture blocks, cameras, telescopes, filters and sites the way a few years of
// imaging look. Rows go in through prepared statements in one transaction.
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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

// KELDARY_BENCH_REUSE names a data folder an earlier run kept (with
// KELDARY_BENCH_KEEP): its catalogue is read again instead of written anew,
// which at a million frames takes many minutes, and an older build can be
// weighed against a newer one on the very same file.
inline const char* reused_folder()
{
    const char* v = std::getenv("KELDARY_BENCH_REUSE");
    return v && *v ? v : nullptr;
}

// Opens the kept catalogue when one is named (upgrading it to this build's
// revision); false when the benchmark has to fill one itself.
inline bool open_reused_catalogue()
{
    const char* folder = reused_folder();
    if (!folder) return false;
    std::error_code ec;
    std::filesystem::remove_all(private_data_home(), ec);
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    db::init();
    return true;
}

// At the end of a run: a reused catalogue stays where it was, a filled one is
// kept when KELDARY_BENCH_KEEP asks (its folder is printed), else removed.
inline void end_private_data_home()
{
    if (reused_folder())
        db::reset();
    else if (std::getenv("KELDARY_BENCH_KEEP"))
        std::fprintf(stderr, "catalogue kept in %s\n", private_data_home().c_str());
    else
        remove_private_data_home();
}

// Which rollups set_rollup_triggers switches: all of them, or the equipment
// rollup alone (to weigh its triggers by themselves).
enum class Rollups { All, Equipment };

// Switches the triggers of the capture rollup, the light-group rollup and the
// equipment rollup off (as before revisions 0006, 0012 and 0013) or on again
// (the rollups summed afresh), to compare a write with and without them in one
// run, on one catalogue.
inline void set_rollup_triggers(bool on, Rollups which = Rollups::All)
{
    db::session_scope([on, which](db::Session& s) {
        s.lock_for_writing();
        std::vector<const std::vector<std::string>*> switched = {&db::equipment_rollup::objects_sql()};
        if (which == Rollups::All) {
            switched.push_back(&db::rollup::objects_sql());
            switched.push_back(&db::light_group_rollup::objects_sql());
        }
        for (const auto* objects : switched)
            for (const auto& sql : *objects) {
                if (sql.rfind("CREATE TRIGGER ", 0) != 0) continue;
                const std::string name = sql.substr(15, sql.find(' ', 15) - 15);
                s.exec("DROP TRIGGER IF EXISTS " + name);
                if (on) s.exec(sql);
            }
        if (on) {
            db::equipment_rollup::rebuild(s);
            if (which == Rollups::All) {
                db::rollup::rebuild(s);
                db::light_group_rollup::rebuild(s);
            }
        }
    });
}

// KELDARY_BENCH_WITHOUT_INDEXES names indexes (comma separated) to drop from
// the catalogue the process-wide engine has open, so that one build measures a
// write with and without an index by running twice, alternating.
inline void drop_indexes_from_env()
{
    const char* names = std::getenv("KELDARY_BENCH_WITHOUT_INDEXES");
    if (!names || !*names) return;
    db::session_scope([names](db::Session& s) {
        s.lock_for_writing();
        std::string list = names;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = std::min(list.find(',', start), list.size());
            const std::string name = list.substr(start, end - start);
            if (!name.empty()) s.exec("DROP INDEX IF EXISTS \"" + name + "\"");
            start = end + 1;
        }
    });
}

struct CatalogueShape {
    int frames = 0;
    int frames_per_block = 60;
    int frames_per_project = 5000;
    // Distinct observing nights, one calendar day each from 1999-01-01; 0
    // keeps the older spread of about five years that repeats dates.
    int nights = 0;
    // Realistic stored headers (3 to 9 KB each); off, an empty one: for a
    // figure that reads no header, at a tenth of the disk.
    bool headers = true;
};

// The stored header of one frame the way a capture program writes it: the
// mandatory cards, the camera, mount, focuser, guider, weather and plate
// solve cards real programs add, and HISTORY and COMMENT text, from 3 to
// 9 KB as stored (the size varies with `n`).
inline std::string realistic_header(const std::string& type, const std::string& filter, const std::string& camera,
                                    const std::string& scope, const std::string& captured, double exposure, int n)
{
    std::string h = "{\"SIMPLE\": true, \"BITPIX\": 16, \"NAXIS\": 2, \"NAXIS1\": 6248, \"NAXIS2\": 4176, "
                    "\"EXTEND\": true, \"BZERO\": 32768, \"BSCALE\": 1, \"IMAGETYP\": \"" +
        type + "\", \"EXPOSURE\": " + std::to_string(exposure) + ", \"EXPTIME\": " + std::to_string(exposure) +
        ", \"DATE-LOC\": \"" + captured + "\", \"DATE-OBS\": \"" + captured +
        "\", \"XBINNING\": 1, \"YBINNING\": 1, \"GAIN\": 100, \"OFFSET\": 50, \"EGAIN\": 0.7796, "
        "\"XPIXSZ\": 3.76, \"YPIXSZ\": 3.76, \"INSTRUME\": \"" +
        camera +
        "\", \"SET-TEMP\": -10.0, \"CCD-TEMP\": -10.0, \"READOUTM\": \"High Speed\", "
        "\"BAYERPAT\": \"NONE\", \"XBAYROFF\": 0, \"YBAYROFF\": 0, \"USBLIMIT\": 40, "
        "\"TELESCOP\": \"" +
        scope +
        "\", \"FOCALLEN\": 550, \"FOCRATIO\": 5.5, \"RA\": 314.6812, \"DEC\": 44.2214, "
        "\"CENTALT\": 61.2, \"CENTAZ\": 271.4, \"AIRMASS\": 1.1412, \"PIERSIDE\": \"West\", "
        "\"SITEELEV\": 520, \"SITELAT\": 48.1, \"SITELONG\": 11.6, \"OBJECT\": \"NGC 7000\", "
        "\"OBJCTRA\": \"20 58 47\", \"OBJCTDEC\": \"+44 19 48\", \"OBJCTROT\": 91.3, "
        "\"FWHEEL\": \"ZWO EFW\", \"FILTER\": \"" +
        filter + "\", \"FOCNAME\": \"ZWO EAF\", \"FOCPOS\": " + std::to_string(21000 + n % 500) +
        ", \"FOCUSPOS\": " + std::to_string(21000 + n % 500) +
        ", \"FOCUSSZ\": 1.0, \"FOCTEMP\": 8.5, \"FOCUSTEM\": 8.5, \"ROWORDER\": \"TOP-DOWN\", "
        "\"EQUINOX\": 2000.0, \"SWCREATE\": \"N.I.N.A. 3.1.2.9001 (x64)\", \"AMBTEMP\": 9.1, "
        "\"HUMIDITY\": 71.0, \"PRESSURE\": 1003.2, \"DEWPOINT\": 4.1, \"SKYQUAL\": 20.9, "
        "\"WINDSPD\": 3.2, \"CLOUDCVR\": 0.0, \"GUIDECAM\": \"ZWO ASI220MM Mini\", "
        "\"GUIDERMS\": 0.61, \"GUIDERA\": 0.42, \"GUIDEDEC\": 0.44, \"CTYPE1\": \"RA---TAN\", "
        "\"CTYPE2\": \"DEC--TAN\", \"CRPIX1\": 3124.5, \"CRPIX2\": 2088.5, \"CRVAL1\": 314.68125, "
        "\"CRVAL2\": 44.22142, \"CD1_1\": -0.000392, \"CD1_2\": 0.000011, \"CD2_1\": 0.000011, "
        "\"CD2_2\": 0.000392, \"PLTSOLVD\": true, \"PLATESCL\": 1.41, \"DATAMIN\": 0, \"DATAMAX\": 65535";
    // Profile and sequence cards differ between programs and sessions; their
    // text makes up the rest.
    h += ", \"COMMENT\": \"FITS (Flexible Image Transport System) format is defined in 'Astronomy and "
         "Astrophysics', volume 376, page 359; bibcode: 2001A&A...376..359H";
    // Wide product: n reaches a million, and n * 7919 would overflow an int.
    const int extra = 2400 + int((int64_t(n) * 7919) % 6000);  // 3 to 9 KB in all
    std::string history;
    history.reserve(size_t(extra));
    for (int line = 0; int(history.size()) < extra; ++line)
        history += " Sequence " + std::to_string(line) +
            ": autofocus after filter change, dither 5 px every 3 frames,"
            " meridian flip pause 10 min, settle 0.8 px for 12 s.";
    h += "\", \"HISTORY\": \"" + history + "\"}";
    return h;
}

// A model verdict as the window assessment writes it: the night, site, target
// and settings it judged with, then one entry per line.
inline std::string assessment_detail(const std::string& filter, const std::string& night, bool usable)
{
    return "{\"model\": \"orbel_window\", \"computed_at\": \"2026-08-10T21:30:00+00:00\", \"site\": {\"name\": "
           "\"Garden\", \"latitude\": 48.1, \"longitude\": 11.6, \"elevation_m\": 520.0, \"sqm\": 20.9, "
           "\"timezone\": \"Europe/Berlin\"}, \"settings\": {\"threshold_broadband\": 0.5, "
           "\"threshold_narrowband\": 2.0, \"min_altitude_deg\": 25.0, \"twilight_sun_altitude_deg\": -12.0, "
           "\"moon_weight\": 1.0, \"max_background_z\": 3.0}, \"night\": {\"date\": \"" +
        night + "\", \"window_start\": \"" + night + "T19:42:00+00:00\", \"window_end\": \"" + night +
        "T03:12:00+00:00\", \"moon_illumination\": 41.2, \"astronomical_night_minutes\": 318.5}, "
        "\"target\": {\"ra_deg\": 314.68125, \"dec_deg\": 44.22142, \"source\": \"project\"}, \"filter\": \"" +
        filter +
        "\", \"analysis_config\": {\"name\": \"Balanced\", \"aggregate\": \"any_line\", "
        "\"min_coverage\": 0.5}, \"lines\": [{\"line\": \"" +
        (filter.size() > 1 ? filter : std::string("rgb")) +
        "\", \"bandwidth_nm\": 7.0, \"window_minutes\": 212.5, "
        "\"coverage\": " +
        (usable ? "1.0" : "0.3812") + ", \"usable\": " + (usable ? "true" : "false") +
        ", \"sky_source\": \"modelled\"}]}";
}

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
            " image_height, object, site_lat, site_lon, analysis_status, analysis_status_source,"
            " scanned_at, created_at) VALUES (?, ?, ?, ?, ?, ?, '1786400000000000000', ?, ?, ?, ?, 100, 50, -10.0,"
            " 1, 1, ?, ?, ?, 3.76, 6248, 4176, ?, ?, ?, ?, 'auto', '2026-08-10T21:30:00+00:00',"
            " '2026-08-10T21:30:00+00:00')");
        auto& add_header = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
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
                const std::string header = shape.headers
                    ? realistic_header(type, filter, camera, scope, captured, exposure, b * 61 + n)
                    : std::string("{}");
                add_frame.bind_all(block_id, int64_t(project), int64_t(1 + b % 2),
                                   "NGC" + std::to_string(project) + "/" + night + "/" + name, name, int64_t(52428800),
                                   std::string(captured), std::string(type), exposure, std::string(filter),
                                   std::string(camera), std::string(scope), focals[rig],
                                   "NGC " + std::to_string(999 + project), pos[0], pos[1],
                                   std::string(n % 17 == 0 ? "excluded" : "included"));
                add_frame.run();
                add_frame.reset();
                add_header.bind_all(s.last_insert_id(), header);
                add_header.run();
                add_header.reset();
            }
            // Committed in parts: one write-ahead log of a million wide rows
            // makes every page look-up in it slow, so a catalogue of 10^6
            // frames took several times as long to fill as ten of 10^5. The
            // catalogue is the same.
            if (b % 1000 == 999) s.commit_and_continue();
        }
        s.commit_and_continue();
        // Every third block was judged by the window assessment: every light of
        // it carries a model verdict with its full detail.
        {
            std::vector<std::tuple<int64_t, std::string, std::string, int64_t>> judged;
            auto& read = s.prepare("SELECT frame.id, frame.\"filter\", session.session_date, frame.session_id"
                                   " FROM frame JOIN session ON session.id = frame.session_id"
                                   " WHERE frame.frame_type = 'light' AND frame.session_id % 3 = 0");
            while (read.step())
                judged.emplace_back(read.get_int(0), read.get_text(1), read.get_text(2), read.get_int(3));
            read.reset();
            auto& verdict = s.prepare("UPDATE frame SET analysis_status = ?, analysis_status_source = 'orbel_window',"
                                      " analysis_detail = ? WHERE id = ?");
            size_t done = 0;
            for (const auto& [id, filter, night, block] : judged) {
                const bool usable = id % 11 != 0;
                verdict.bind_all(std::string(usable ? "included" : "excluded"),
                                 assessment_detail(filter, night, usable), id);
                verdict.run();
                verdict.reset();
                if (++done % 50000 == 0) s.commit_and_continue();
            }
        }
        s.commit_and_continue();
        // Processing output beside the raw frames: a stack and two masters per
        // tenth block, each with the evidence the scan recorded.
        s.exec("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
               " file_size_bytes, captured_at, frame_type, exposure_seconds, \"filter\", instrument, telescope,"
               " processing_origin, processing_evidence, analysis_status, analysis_status_source,"
               " scanned_at, created_at)"
               " SELECT frame.session_id, frame.project_id, frame.storage_location_id,"
               " 'Processed/' || kind.name || '_' || frame.id || '.fits', kind.name || '_' || frame.id || '.fits',"
               " 209715200, frame.captured_at, kind.type, frame.exposure_seconds, frame.\"filter\", frame.instrument,"
               " frame.telescope, kind.origin, kind.evidence, 'included', 'auto',"
               " frame.scanned_at, frame.created_at"
               " FROM frame JOIN (SELECT 'stack' AS name, 'light' AS type, 'integrated' AS origin,"
               " '[\"NCOMBINE=40\"]' AS evidence UNION ALL SELECT 'master_dark', 'master', 'integrated',"
               " '[\"IMAGETYP classified as master or stack\"]' UNION ALL SELECT 'master_flat', 'master', 'integrated',"
               " '[\"IMAGETYP classified as master or stack\"]') AS kind"
               " WHERE frame.id IN (SELECT min(id) FROM frame WHERE session_id % 10 = 0 GROUP BY session_id)");
        // Each with the header of the frame it was made from.
        s.exec("INSERT INTO frame_header (frame_id, raw_header) SELECT p.id, h.raw_header FROM frame p"
               " JOIN frame f ON f.id = CAST(substr(p.file_name, length(rtrim(p.file_name, '0123456789.fits')) + 1)"
               " AS INTEGER)"
               " JOIN frame_header h ON h.frame_id = f.id WHERE p.processing_origin IS NOT NULL"
               " AND p.relative_path LIKE 'Processed/%'");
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

// One well-documented project on top of fill_catalogue's archive, the size a
// long-running target reaches: `lights` raw lights over `nights` capture
// blocks, through three narrowband filters and a dual-band one, with model
// verdicts (line details, some exclusions) on every other night, pointings in
// the headers, four capture goals, blocks at two sites (some matched by
// position only), a dark library in the pool, and a mosaic of ten existing
// projects as panels.
struct DossierProject {
    int64_t project_id = 0;
    std::vector<int64_t> session_ids;  // night order
    int64_t mosaic_id = 0;
    std::vector<int64_t> panel_ids;
};

inline DossierProject add_dossier_project(int lights = 20000, int nights = 200)
{
    struct FilterSpec {
        const char* name;
        const char* kind;
        std::vector<const char*> lines;
    };
    static const FilterSpec filters[] = {{"Dossier Ha 7nm", "narrowband", {"Ha"}},
                                         {"Dossier OIII 7nm", "narrowband", {"OIII"}},
                                         {"Dossier SII 7nm", "narrowband", {"SII"}},
                                         {"Dossier Duo", "dual", {"Ha", "OIII"}}};
    static const std::map<std::string, std::string> centres{{"Ha", "656.3"}, {"OIII", "500.7"}, {"SII", "671.6"}};
    DossierProject out;
    db::session_scope([&](db::Session& s) {
        for (const auto& f : filters) {
            std::string lines = "[";
            for (const char* line : f.lines)
                lines += std::string(lines.size() > 1 ? ", " : "") + "{\"line\": \"" + line +
                    "\", \"center_nm\": " + centres.at(line) + ", \"bandwidth_nm\": 7.0}";
            lines += "]";
            s.execute("INSERT INTO filter_definition (raw_name, kind, lines) VALUES (?, ?, ?)", std::string(f.name),
                      std::string(f.kind), lines);
        }
        s.exec("INSERT INTO project (name, catalog_id, status, ra, dec, hidden, in_statistics, created_at) VALUES"
               " ('NGC 7000 Dossier', 'NGC 7000', 'active', 314.7, 44.3, 0, 1, '2026-01-01T00:00:00+00:00')");
        out.project_id = s.last_insert_id();
        for (const auto& [kind, label, seconds] :
             std::vector<std::tuple<std::string, std::string, double>>{{"signal", "Ha", 36000.0},
                                                                       {"signal", "OIII", 36000.0},
                                                                       {"signal", "SII", 18000.0},
                                                                       {"filter", "Dossier Duo", 72000.0}})
            s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds,"
                      " created_at, updated_at) VALUES (?, ?, ?, lower(?), ?, '2026-01-01T00:00:00+00:00',"
                      " '2026-01-01T00:00:00+00:00')",
                      out.project_id, kind, label, label, seconds);
        auto& add_block = s.prepare(
            "INSERT INTO session (project_id, session_date, instrument, telescope, focal_length_mm, filter_name,"
            " site_lat, site_lon, site_id, setup_id, analysis_config) VALUES (?, ?, 'ZWO ASI2600MM Pro',"
            " 'Esprit 100ED', 550.0, ?, ?, ?, ?, 2, ?)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
            " file_size_bytes, captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c,"
            " binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um, image_width, image_height,"
            " frame_ra_deg, frame_dec_deg, analysis_status, analysis_status_source, analysis_status_reason,"
            " analysis_detail, created_at) VALUES (?, ?, 1, ?, ?, 52428800, ?, 'light', 300.0, ?, 100, 50, -10.0,"
            " 1, 1, 'ZWO ASI2600MM Pro', 'Esprit 100ED', 550.0, 3.76, 6248, 4176, ?, ?, ?, ?, ?, ?,"
            " '2026-08-10T21:30:00+00:00')");
        const int per_night = std::max(1, lights / std::max(1, nights));
        for (int n = 0; n < nights; ++n) {
            const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::year{2022} / 1 / 1} +
                                                   std::chrono::days{n * 3}};
            char night[16];
            std::snprintf(night, sizeof night, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                          unsigned(date.day()));
            const FilterSpec& f = filters[n % 4];
            std::optional<int64_t> site;
            if (n % 5 != 0) site = int64_t(1 + n % 2);  // every fifth night matched by position only
            const bool judged = n % 2 == 0;
            add_block.bind_all(out.project_id, std::string(night), std::string(f.name), 48.1, 11.6, site,
                               std::string(n % 3 == 0 ? "{\"name\": \"Balanced\", \"aggregate\": \"any_line\"}" : ""));
            if (n % 3 != 0) add_block.bind(7, nullptr);
            add_block.run();
            add_block.reset();
            const int64_t block = s.last_insert_id();
            out.session_ids.push_back(block);
            for (int i = 0; i < per_night; ++i) {
                char captured[40];
                std::snprintf(captured, sizeof captured, "%sT%02d:%02d:%02d.250", night, 20 + i / 60 % 4, i % 60,
                              (i * 7) % 60);
                const std::string name = "Dossier_" + std::to_string(n) + "_" + std::to_string(i) + ".fits";
                std::optional<std::string> status_source, reason, detail;
                std::string status = "included";
                if (judged) {
                    const bool out_of_window = i % 9 == 0;
                    const bool outlier = i % 23 == 0;
                    std::string lines = "[";
                    for (size_t l = 0; l < f.lines.size(); ++l) {
                        const bool usable = !out_of_window && !(outlier && l == 0);
                        lines += std::string(l ? ", " : "") + "{\"line\": \"" + f.lines[l] +
                            "\", \"usable\": " + (usable ? "true" : "false") +
                            ", \"coverage\": " + (usable ? "1.0" : "0.4") +
                            ", \"sky_source\": \"modelled\", \"bandwidth_nm\": 7.0, \"decisive\": true}";
                    }
                    lines += "]";
                    detail = "{\"lines\": " + lines + ", \"analysis_config\": {\"min_coverage\": 0.5}}";
                    status_source = "orbel_window";
                    if (out_of_window || outlier) status = "excluded";
                    if (outlier) reason = "background far above the rest of its night";
                }
                add_frame.bind_all(block, out.project_id, "Dossier/" + std::string(night) + "/" + name, name,
                                   std::string(captured), std::string(f.name), 314.7 + (i % 5) * 0.001,
                                   44.3 + (i % 3) * 0.001, status, status_source.value_or("auto"), reason, detail);
                add_frame.run();
                add_frame.reset();
            }
        }
        // Darks for the dossier's configuration in the pool.
        s.exec("INSERT INTO session (session_date, instrument) VALUES ('2022-06-01', 'ZWO ASI2600MM Pro')");
        const int64_t dark_block = s.last_insert_id();
        for (int i = 0; i < 40; ++i)
            s.execute("INSERT INTO frame (session_id, storage_location_id, relative_path, file_name, file_size_bytes,"
                      " captured_at, frame_type, exposure_seconds, gain, \"offset\", set_temp_c, binning_x,"
                      " instrument, analysis_status, analysis_status_source, created_at) VALUES (?, 1, ?, ?,"
                      " 52428800, '2022-06-01T12:00:00', 'dark', 300.0, 100, 50, -10.0, 1, 'ZWO ASI2600MM Pro',"
                      " 'included', 'auto', '2026-08-10T21:30:00+00:00')",
                      dark_block, "Darks/dossier_" + std::to_string(i) + ".fits",
                      "dossier_" + std::to_string(i) + ".fits");
        // Ten ordinary projects become the panels of one mosaic.
        s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES"
               " ('Dossier Mosaic', 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
        out.mosaic_id = s.last_insert_id();
        auto& panels = s.prepare("SELECT id FROM project WHERE id < ? AND mosaic_id IS NULL ORDER BY id LIMIT 10");
        panels.bind_all(out.project_id);
        while (panels.step()) out.panel_ids.push_back(panels.get_int(0));
        panels.reset();
        for (int64_t id : out.panel_ids) {
            s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", out.mosaic_id, id);
            s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds,"
                      " created_at, updated_at) VALUES (?, 'filter', 'Ha', 'ha', 36000.0, 'x', 'x')",
                      id);
        }
    });
    return out;
}

// Copy evidence and verdicts over a catalogue fill_catalogue made: 70 % of the
// frames get a checksum and half of those a second catalogue entry with the
// same checksum on the other storage location; every raw header grows by
// about 2 KB more; every second light gets a model verdict with line details
// (dual-band split, all usable or all rejected in turn). `wider_headers` off
// leaves the headers as they are: for figures read from indexes alone, where
// the rewrite of every row would only cost disk.
inline void add_safety_evidence(bool wider_headers = true)
{
    // In parts of 100,000 frames, each its own transaction (see fill_catalogue);
    // copies get ids above the last original, so no part sees another's copies
    // and they are numbered as one pass over all frames would number them.
    const int64_t last = db::session_scope([](db::Session& s) {
        s.exec("UPDATE storage_location SET last_known_mount = '/'");
        return s.scalar_int("SELECT max(id) FROM frame").value_or(0);
    });
    for (int64_t from = 0; from < last; from += 100000)
        db::session_scope([&](db::Session& s) {
            const std::string part =
                " AND id > " + std::to_string(from) + " AND id <= " + std::to_string(from + 100000);
            s.exec("UPDATE frame SET file_hash = printf('%064x', id) WHERE id % 10 < 7" + part);
            if (wider_headers)
                s.exec("UPDATE frame_header SET raw_header = json_set(raw_header, '$.HISTORY', hex(zeroblob(850)))"
                       " WHERE frame_id > " +
                       std::to_string(from) + " AND frame_id <= " + std::to_string(from + 100000));
            s.exec("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = CASE id % 6"
                   " WHEN 0 THEN '{\"lines\": [{\"line\": \"Ha\", \"usable\": true, \"bandwidth_nm\": 7.0},"
                   " {\"line\": \"OIII\", \"usable\": false, \"bandwidth_nm\": 7.0}]}'"
                   " WHEN 2 THEN '{\"lines\": [{\"line\": \"Ha\", \"usable\": true, \"bandwidth_nm\": 7.0}]}'"
                   " ELSE '{\"lines\": [{\"line\": \"Ha\", \"usable\": false, \"bandwidth_nm\": 7.0}]}' END"
                   " WHERE frame_type = 'light' AND id % 2 = 0" +
                   part);
            const int64_t copies_after = s.scalar_int("SELECT max(id) FROM frame").value_or(0);
            s.exec("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
                   " file_size_bytes, file_hash, captured_at, frame_type, exposure_seconds, \"filter\", instrument,"
                   " telescope, analysis_status, analysis_status_source, created_at)"
                   " SELECT session_id, project_id, 3 - storage_location_id, 'copy/' || relative_path, file_name,"
                   " file_size_bytes, file_hash, captured_at, frame_type, exposure_seconds, \"filter\", instrument,"
                   " telescope, analysis_status, 'auto', created_at FROM frame"
                   " WHERE file_hash IS NOT NULL AND id % 2 = 0" +
                   part + " ORDER BY id");
            // Each copy with its original's header.
            s.exec("INSERT INTO frame_header (frame_id, raw_header) SELECT c.id, h.raw_header FROM frame c"
                   " JOIN frame f ON f.storage_location_id = 3 - c.storage_location_id"
                   " AND f.relative_path = substr(c.relative_path, 6)"
                   " JOIN frame_header h ON h.frame_id = f.id WHERE c.id > " +
                   std::to_string(copies_after));
        });
}

// The planner's context over a filled catalogue: stored positions for every
// project but the last `unpositioned` (whose lights carry a pointing
// instead), `sites` more sites with a sky brightness and a zone, and the
// filters described until `described` of them can be judged (names beyond the
// seven of fill_catalogue are spread over the frames).
inline void fill_planner_context(int unpositioned = 100, int sites = 20, int described = 30)
{
    db::session_scope([&](db::Session& s) {
        const int64_t projects = s.scalar_int("SELECT COUNT(*) FROM project").value_or(0);
        const int64_t cut = std::max<int64_t>(0, projects - unpositioned);
        s.execute("UPDATE project SET ra = (id * 7 % 360) + 0.5, dec = (id * 13 % 120) - 50.0 WHERE id <= ?", cut);
        s.execute("UPDATE frame SET frame_ra_deg = (project_id * 7 % 360) + 0.25 + (id % 7) * 0.01,"
                  " frame_dec_deg = (project_id * 13 % 120) - 50.0 + (id % 5) * 0.01 WHERE project_id > ?",
                  cut);
        for (int i = 0; i < sites; ++i)
            s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) VALUES "
                      "(?, ?, ?, ?, 'Europe/Berlin', '#4f8fda')",
                      "Planner site " + std::to_string(i), 45.0 + i * 0.3, 8.0 + i * 0.2, 20.0 + (i % 10) * 0.15);
        s.exec("UPDATE filter_definition SET kind = 'narrowband', lines = '[{\"line\": \"Ha\", \"center_nm\": 656.3,"
               " \"bandwidth_nm\": 7.0}]' WHERE raw_name = 'Ha'");
        s.exec("UPDATE filter_definition SET kind = 'narrowband', lines = '[{\"line\": \"OIII\", \"center_nm\": "
               "500.7, \"bandwidth_nm\": 7.0}]' WHERE raw_name = 'OIII'");
        s.exec("UPDATE filter_definition SET kind = 'narrowband', lines = '[{\"line\": \"SII\", \"center_nm\": "
               "671.6, \"bandwidth_nm\": 7.0}]' WHERE raw_name = 'SII'");
        s.exec("UPDATE filter_definition SET kind = 'broadband' WHERE raw_name IN ('L', 'R', 'G', 'B')");
        const int extra = std::max(0, described - 7);
        for (int i = 0; i < extra; ++i) {
            const std::string name = "Dual " + std::to_string(i);
            s.execute("INSERT INTO filter_definition (raw_name, kind, lines) VALUES (?, 'dual', ?)", name,
                      std::string("[{\"line\": \"Ha\", \"center_nm\": 656.3, \"bandwidth_nm\": ") +
                          std::to_string(3 + i % 5) +
                          "}, {\"line\": \"OIII\", \"center_nm\": 500.7, \"bandwidth_nm\": 7.0}]");
            s.execute("UPDATE frame SET \"filter\" = ? WHERE id % 97 = ?", name, int64_t(i));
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
