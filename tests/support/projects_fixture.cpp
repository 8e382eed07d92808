/*
 * Fills a catalogue with a fixed set of projects, capture blocks, lights and goals, and returns
 * the ids a test needs to find them again. Control runs from parent to child: Writer::project()
 * yields the id that block() takes, and lights() takes both, so a project goes in before its
 * blocks and a block before its lights. Storage, setup and site rows are referred to by the
 * literal ids 1 and 2, so their insert order matters and the catalogue must not hold such rows
 * beforehand. Dates, counts and verdicts come from loop indexes, so equal arguments give equal
 * rows.
 */
#include "support/projects_fixture.h"

#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/projects/fixed_profiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace keldary::test {

namespace {

constexpr const char* CREATED = "2026-01-01T00:00:00+00:00";

// Counts days from 1 January, so 0 is that day itself: (2023, 250) gives 2023-09-08. Going through
// sys_days handles leap years and lets the count run past the year's end, as the long-running
// project needs: (2023, 996) gives 2025-09-23.
std::string night_after(int year, int days)
{
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::year{year} / 1 / 1} +
                                           std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return text;
}

// `setup` is the row id in equipment_setup. The camera and telescope names are written again as
// text into blocks and lights, so they must match the names in that row.
struct Rig {
    int64_t setup;
    const char* camera;
    const char* scope;
    double focal;
};

class Writer {
public:
    explicit Writer(db::Session& s) : s_(s) {}

    int64_t project(const std::string& name, const char* status, std::optional<int64_t> rating = std::nullopt,
                    std::optional<double> ra = std::nullopt, std::optional<double> dec = std::nullopt,
                    bool hidden = false, std::optional<int64_t> mosaic = std::nullopt)
    {
        // The catalogue id is the name up to its second space: "M 31 Andromeda Galaxy" gives "M
        // 31". With fewer than two spaces the search finds nothing and the whole name is used.
        // in_statistics is 1 for all projects made here, the hidden one included.
        s_.execute("INSERT INTO project (name, catalog_id, status, rating, ra, dec, mosaic_id, hidden, in_statistics,"
                   " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
                   name, name.substr(0, name.find(' ', name.find(' ') + 1)), std::string(status), rating, ra, dec,
                   mosaic, hidden, std::string(CREATED));
        return s_.last_insert_id();
    }

    int64_t block(int64_t project, const std::string& night, const Rig& rig, const std::string& filter,
                  std::optional<int64_t> site, std::optional<std::string> options = std::nullopt)
    {
        s_.execute("INSERT INTO session (project_id, session_date, instrument, telescope, focal_length_mm,"
                   " filter_name, site_lat, site_lon, site_id, setup_id, analysis_config)"
                   " VALUES (?, ?, ?, ?, ?, ?, 48.1, 11.6, ?, ?, ?)",
                   project, night, std::string(rig.camera), std::string(rig.scope), rig.focal, filter, site, rig.setup,
                   options);
        return s_.last_insert_id();
    }

    // The defaults describe a light that no model has judged, and lights() uses them when it gets
    // no verdict function. A verdict function therefore sets just the fields that differ.
    struct Verdict {
        std::string status = "included";
        std::string source = "auto";
        std::optional<std::string> reason;
        std::optional<std::string> detail;
    };

    // `count` lights of one filter in one capture block, from 21:00 on.
    void lights(int64_t block, int64_t project, const std::string& night, const Rig& rig, const std::string& filter,
                int count, double exposure, std::optional<double> ra, std::optional<double> dec,
                const std::function<Verdict(int)>& verdict = {})
    {
        auto& add = s_.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
            " file_size_bytes, captured_at, frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c,"
            " ccd_temp_c, binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um, image_width,"
            " image_height, frame_ra_deg, frame_dec_deg, analysis_status, analysis_status_source,"
            " analysis_status_reason, analysis_detail, created_at) VALUES (?, ?, 1, ?, ?, 52428800, ?, 'light', ?,"
            " ?, 100, 50, -10.0, -10.0, 1, 1, ?, ?, ?, 3.76, 6248, 4176, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < count; ++i) {
            // Lights follow each other with a 10 s gap after the exposure. For 300 s lights, i = 1
            // gives 75600 + 310 = 75910 seconds, which prints as 21:05:10.
            const int seconds = 21 * 3600 + int(i * (exposure + 10.0));
            char captured[40];
            std::snprintf(captured, sizeof captured, "%sT%02d:%02d:%02d", night.c_str(), (seconds / 3600) % 24,
                          seconds / 60 % 60, seconds % 60);
            // The serial number runs on over all blocks of this Writer, so two lights never share
            // a name or path even when project, night, filter and exposure are the same.
            const std::string name =
                "Light_" + filter + "_" + std::to_string(exposure) + "s_" + std::to_string(++serial_) + ".fits";
            const Verdict v = verdict ? verdict(i) : Verdict{};
            add.bind_all(block, project, "P" + std::to_string(project) + "/" + night + "/" + name, name,
                         std::string(captured), exposure, filter, std::string(rig.camera), std::string(rig.scope),
                         rig.focal, ra, dec, v.status, v.source, v.reason, v.detail, std::string(CREATED));
            add.run();
            // The one prepared statement serves the whole loop; it has to be reset after a run
            // before the next light's values can be bound.
            add.reset();
        }
    }

    void goal(int64_t project, const std::string& kind, const std::string& label, double seconds,
              std::optional<int64_t> frames = std::nullopt)
    {
        s_.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds, target_frames,"
                   " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   project, kind, label, casefold(label), seconds, frames, std::string(CREATED), std::string(CREATED));
    }

private:
    db::Session& s_;
    int serial_ = 0;
};

// A model verdict of a dual-band light: both lines usable, or one line out.
Writer::Verdict dual_band_verdict(int i)
{
    // The two periods mix three outcomes in a block. Of 24 lights (0 to 23), 3, 10 and 17 lose
    // only Ha, 5 and 16 lose both lines, and the other 19 keep both.
    const bool ha_out = i % 7 == 3;
    const bool both_out = i % 11 == 5;
    // An unusable line gets coverage 0.35, below the min_coverage of 0.5 that the same detail
    // record carries, so the flag and the number agree.
    auto line = [](const char* key, bool usable) {
        return std::string("{\"line\": \"") + key + "\", \"usable\": " + (usable ? "true" : "false") +
            ", \"coverage\": " + (usable ? "1.0" : "0.35") +
            ", \"sky_source\": \"modelled\", \"bandwidth_nm\": 7.0, \"decisive\": true}";
    };
    Writer::Verdict v;
    v.source = "orbel_window";
    v.detail = "{\"lines\": [" + line("Ha", !ha_out && !both_out) + ", " + line("OIII", !both_out) +
        "], \"analysis_config\": {\"min_coverage\": 0.5}}";
    // Losing Ha alone does not exclude a light: it stays "included", and only its detail tells
    // that one line is out. Tests that count per line must read the detail, not just the status.
    if (both_out) {
        v.status = "excluded";
        v.reason = "moonlight outside the window of every line";
    }
    return v;
}

}  // namespace

ProjectsFixture write_projects_fixture(int large_lights, int large_blocks)
{
    db::init();
    ProjectsFixture out;
    db::session_scope([&](db::Session& s) {
        // The first storage location, since lights() writes storage_location_id 1 into its rows.
        s.exec("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Archive', 'vol-fixture',"
               " '/media/archive')");
        // The order fixes the ids: the refractor is 1 and the wide field 2, as the two Rig values
        // below expect.
        s.exec("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES"
               " ('Refractor', 'ZWO ASI2600MM Pro', 'Esprit 100ED', '#58c48b'),"
               " ('Wide field', 'ZWO ASI533MC Pro', 'RedCat 51', '#76a5f5')");
        // Site ids follow this order too: 1 is the garden and 2 the alpine hut in the plans and
        // the loops below.
        s.exec("INSERT INTO observing_site (name, latitude, longitude, elevation_m, sqm, bortle, timezone, color)"
               " VALUES ('Garden', 48.1, 11.6, 520.0, 20.4, 5.0, 'Europe/Berlin', '#76a5f5'),"
               " ('Alpine hut', 47.3, 11.4, 1650.0, 21.5, 3.0, 'Europe/Vienna', '#d8ab61')");
        // The raw names must equal the filter strings given to block() and lights() letter for
        // letter, as those rows hold the filter as text and not as an id.
        s.exec("INSERT INTO filter_definition (raw_name, kind, lines) VALUES"
               " ('Ha 7nm', 'narrowband', '[{\"line\": \"Ha\", \"center_nm\": 656.3, \"bandwidth_nm\": 7.0}]'),"
               " ('OIII 7nm', 'narrowband', '[{\"line\": \"OIII\", \"center_nm\": 500.7, \"bandwidth_nm\": 7.0}]'),"
               " ('SII 7nm', 'narrowband', '[{\"line\": \"SII\", \"center_nm\": 671.6, \"bandwidth_nm\": 7.0}]'),"
               " ('L-eXtreme', 'dual', '[{\"line\": \"Ha\", \"center_nm\": 656.3, \"bandwidth_nm\": 7.0},"
               " {\"line\": \"OIII\", \"center_nm\": 500.7, \"bandwidth_nm\": 7.0}]')");
        s.exec("INSERT INTO filter_definition (raw_name, kind) VALUES ('L', 'broadband'), ('R', 'broadband'),"
               " ('G', 'broadband'), ('B', 'broadband')");
        Writer w(s);
        const Rig mono{1, "ZWO ASI2600MM Pro", "Esprit 100ED", 550.0};
        const Rig colour{2, "ZWO ASI533MC Pro", "RedCat 51", 250.0};

        // Ordinary projects over three years; two share their last night to
        // show the order of a tie.
        struct Plan {
            const char* name;
            const char* status;
            std::optional<int64_t> rating;
            double ra, dec;
            int year, day;
            std::vector<const char*> filters;
            const Rig* rig;
            std::optional<int64_t> site;
        };
        const std::vector<Plan> plans{
            {"M 31 Andromeda Galaxy", "completed", 5, 10.68, 41.27, 2023, 250, {"L", "R", "G", "B"}, &mono, 1},
            {"M 42 Orion Nebula", "inactive", 3, 83.82, -5.39, 2023, 20, {"R", "G", "B"}, &mono, 1},
            {"NGC 7000 North America Nebula",
             "active",
             std::nullopt,
             314.7,
             44.3,
             2024,
             200,
             {"Ha 7nm", "OIII 7nm", "SII 7nm"},
             &mono,
             2},
            {"IC 1396 Elephant's Trunk", "active", 4, 324.7, 57.5, 2024, 250, {"Ha 7nm", "OIII 7nm"}, &mono, 1},
            {"M 101 Pinwheel Galaxy", "active", 2, 210.8, 54.35, 2025, 120, {"L"}, &colour, std::nullopt},
            {"NGC 2244 Rosette Nebula", "active", std::nullopt, 97.98, 4.94, 2025, 60, {"Ha 7nm"}, &mono, 1},
            {"Sh2-155 Cave Nebula", "active", std::nullopt, 344.0, 62.6, 2025, 60, {"Ha 7nm", "SII 7nm"}, &mono, 2},
        };
        // Three nights per project, counted back from p.day in steps of nine, so n = 0 is the
        // latest. The two projects with day 60 of 2025 both end on 2025-03-02, after nights on
        // 02-21 and 02-12.
        for (const Plan& p : plans) {
            const int64_t id = w.project(p.name, p.status, p.rating, p.ra, p.dec);
            out.dated.push_back(id);
            for (int n = 0; n < 3; ++n) {
                const std::string night = night_after(p.year, p.day - n * 9);
                // Filters take turns by night. With two of them the third night returns to the
                // first; with four, as for M 31, the last one gets no lights. The list must not be
                // empty, or the modulo would divide by zero.
                const std::string filter = p.filters[size_t(n) % p.filters.size()];
                const int64_t b = w.block(id, night, *p.rig, filter, p.site);
                // The length of the filter name picks the exposure: one letter means broadband at
                // 120 s, a longer name narrowband at 300 s.
                w.lights(b, id, night, *p.rig, filter, 20, filter.size() == 1 ? 120.0 : 300.0, p.ra, p.dec);
            }
        }
        // These projects get no block, which is what leaves them without a night.
        for (const char* name : {"NGC 891 Outer Limits Galaxy", "Abell 426 Perseus Cluster", "barnard 33 horsehead"})
            out.undated.push_back(w.project(name, "active"));
        // A status and a rating outside their vocabularies, as an old catalogue may hold them.
        out.undated.push_back(w.project("M 45 Pleiades", "archived", 9));

        // The assessed dual-band project: model verdicts on every light, some
        // excluded, fixed balanced options stored on its nights, three goals.
        const std::string balanced = json_dumps(
            fixed_profiles::fixed_analysis_options(fixed_profiles::BALANCED, {"Ha", "OIII"}, "Balanced").as_record());
        out.dual_band = w.project("IC 5070 Pelican Nebula", "active", 4, 312.75, 44.37);
        for (int n = 0; n < 6; ++n) {
            const std::string night = night_after(2025, 150 + n * 4);
            // Nights 2 and 5 use the colour rig and the other four the mono one, while the site
            // alternates between 1 and 2. The project thus mixes cameras and sites under one
            // filter.
            const int64_t b = w.block(out.dual_band, night, n % 3 == 2 ? colour : mono, "L-eXtreme",
                                      n % 2 ? std::optional<int64_t>(2) : std::optional<int64_t>(1), balanced);
            out.dual_band_sessions.push_back(b);
            w.lights(b, out.dual_band, night, n % 3 == 2 ? colour : mono, "L-eXtreme", 24, 300.0, 312.75, 44.37,
                     dual_band_verdict);
        }
        // The six nights hold 144 lights of 300 s. Going by usable lines, Ha has 114 of them,
        // 34200 s and so short of its 36000 s. OIII has 132, 39600 s, which passes the time but
        // not the 150 frames. The filter goal of 7200 s is well exceeded. Changing the periods in
        // dual_band_verdict() or the counts here shifts this balance.
        w.goal(out.dual_band, "signal", "Ha", 36000.0);
        w.goal(out.dual_band, "signal", "OIII", 36000.0, 150);
        w.goal(out.dual_band, "filter", "L-eXtreme", 7200.0);

        // A mosaic of three panels with 2 h, 5 h and 10 h of 300 s lights.
        out.mosaic = w.project("Cygnus Wall Mosaic", "active", 3);
        const int panel_lights[] = {24, 60, 120};
        for (int p = 0; p < 3; ++p) {
            const int64_t panel = w.project("Cygnus Wall Panel " + std::to_string(p + 1), "active", std::nullopt,
                                            314.2 + p * 0.6, 44.5, false, out.mosaic);
            out.panels.push_back(panel);
            const int nights = 2 + p;
            for (int n = 0; n < nights; ++n) {
                const std::string night = night_after(2024, 160 + p * 20 + n * 3);
                const int64_t b = w.block(panel, night, mono, "Ha 7nm", 1);
                // Spreads the panel's lights over its nights, giving any remainder to the first
                // ones. The present numbers divide evenly: 12, 20 and 30 lights a night over 2, 3
                // and 4 nights.
                const int count = panel_lights[p] / nights + (n < panel_lights[p] % nights ? 1 : 0);
                w.lights(b, panel, night, mono, "Ha 7nm", count, 300.0, 314.2 + p * 0.6, 44.5);
            }
            // The same 5 h goal for the three panels leaves the first short at 2 h, the second
            // exactly there and the third at double.
            w.goal(panel, "filter", "Ha 7nm", 18000.0);
        }

        out.hidden = w.project("Hidden test frames", "inactive", std::nullopt, std::nullopt, std::nullopt, true);
        {
            const std::string night = night_after(2025, 10);
            const int64_t b = w.block(out.hidden, night, colour, "L", std::nullopt);
            w.lights(b, out.hidden, night, colour, "L", 5, 10.0, std::nullopt, std::nullopt);
        }

        // The long-running project: lights spread evenly over its blocks,
        // through three narrowband filters, every third night judged.
        out.large = w.project("NGC 7635 Bubble Nebula", "active", 5, 350.2, 61.2);
        // At least one block, so the divisions below never divide by zero.
        const int blocks = std::max(1, large_blocks);
        for (int n = 0; n < blocks; ++n) {
            // Stretches the blocks over 1000 days whatever their number. With 300 blocks the
            // nights lie 3 or 4 days apart; with more than 1000, several blocks share a night.
            const std::string night = night_after(2023, n * 1000 / blocks);
            static const char* const narrow[] = {"Ha 7nm", "OIII 7nm", "SII 7nm"};
            const std::string filter = narrow[n % 3];
            const int64_t b = w.block(out.large, night, mono, filter, 1 + n % 2);
            // The counts add up to large_lights exactly: 20000 over 300 blocks gives 67 lights to
            // the first 200 blocks and 66 to the other 100. With fewer lights than blocks the
            // later blocks stay empty.
            const int count = large_lights / blocks + (n < large_lights % blocks ? 1 : 0);
            std::function<Writer::Verdict(int)> verdict;
            // The filter changes with the same n % 3, so the judged blocks are the Ha ones and
            // `line` is "Ha". The other blocks pass an empty function and get the default verdict.
            if (n % 3 == 0)
                verdict = [line = filter.substr(0, filter.find(' '))](int i) {
                    Writer::Verdict v;
                    v.source = "orbel_window";
                    // Light 0 and each 13th after it are unusable, so a judged block of 66 or 67
                    // lights has 6 excluded ones. Unlike in the dual-band project, their reason is
                    // left unset.
                    const bool usable = i % 13 != 0;
                    v.detail = "{\"lines\": [{\"line\": \"" + line + "\", \"usable\": " + (usable ? "true" : "false") +
                        ", \"coverage\": " + (usable ? "1.0" : "0.2") +
                        ", \"sky_source\": \"modelled\", \"bandwidth_nm\": 7.0, \"decisive\": true}]}";
                    if (!usable) v.status = "excluded";
                    return v;
                };
            w.lights(b, out.large, night, mono, filter, count, 180.0, 350.2, 61.2, verdict);
        }
    });
    return out;
}

}  // namespace keldary::test
