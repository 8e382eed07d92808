// One fact, one figure: every page that shows a count of lights, integration,
// blocks, nights, unassessed lights or blocks still to assign reads the same
// number for the same archive, and a verified backup catalogued as a second
// storage location changes none of them.
#include "domain/calibration/calibration.h"
#include "domain/context/assignments.h"
#include "domain/figures/stats.h"
#include "domain/projects/projects.h"
#include "support/stats_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace keldary;
using keldary::test::FrameRow;

namespace {

// One page's way of reading a figure, labelled so that a mismatch names the page. Counts and
// seconds both travel as double, which lets one comparison serve all concepts; the counts here are
// far below 2^53, so the conversion is exact.
struct Reading {
    const char* page;
    std::function<double(db::Session&)> read;
};

// A figure together with the pages that show it. The first reading is the reference the others are
// compared with, so the list must not be empty.
struct Concept {
    const char* name;
    std::vector<Reading> readings;
};

// Builds an archive, describes its figures as lists of readings and compares the readings within a
// list. archive() has to run first, because concepts() copies m31 into the readings and
// scan_in_backup() duplicates the frames already catalogued.
class OneTruth : public keldary::test::StatsCatalogue {
protected:
    // Both are zero until archive() stores the ids. The project concepts follow m31; ngc is the
    // second project, whose lights must stay out of them.
    int64_t m31 = 0, ngc = 0;

    // Assessed and unassessed lights, assigned and unassigned blocks, two
    // sites (one with a zone), two cameras, a project across three nights.
    void archive()
    {
        set("INSERT INTO observing_site (name, latitude, longitude, timezone, color) VALUES"
            " ('Garden', 48.1, 11.6, 'Europe/Berlin', '#76a5f5'), ('Field', 47.3, 11.4, NULL, '#58c48b')");
        set("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES"
            " ('Main', 'ASI2600MM', 'Esprit', '#58c48b'), ('Colour', 'ASI533MC', 'RedCat', '#d8ab61')");
        // Projects come before blocks and blocks before frames, because each step passes on the
        // ids it was given.
        m31 = project("M 31");
        ngc = project("NGC 7000");
        // The number at the end is the setup id, which follows the insert order above. b3 has a
        // camera but no setup, and b5 has neither project nor setup. Neither gets a site in the
        // updates below, so these two are the blocks still to assign.
        const int64_t b1 = block(m31, "2026-03-01", std::string("ASI2600MM"), 1);
        const int64_t b2 = block(m31, "2026-03-02", std::string("ASI2600MM"), 1);
        // b3 and b4 share 2026-03-05, so five blocks fall on four nights. A page that counted
        // blocks as nights would read 5.
        const int64_t b3 = block(m31, "2026-03-05", std::string("ASI533MC"));
        const int64_t b4 = block(ngc, "2026-03-05", std::string("ASI533MC"), 2);
        const int64_t b5 = block(std::nullopt, "2026-03-06");
        set("UPDATE session SET site_id = 1 WHERE id IN (" + std::to_string(b1) + ", " + std::to_string(b4) + ")");
        set("UPDATE session SET site_id = 2 WHERE id = " + std::to_string(b2));
        const std::string judged = "{\"lines\": [{\"line\": \"Ha\", \"usable\": true}]}";
        // n runs on across the blocks, so capture dates cycle from 2026-03-01 to 2026-03-05
        // whatever the block's own date is. The last light has n = 14 and gets 2026-03-05T21:00:04
        // inside the block of 2026-03-06. A page that took its nights from capture times would
        // count five dates instead of the four expected.
        int n = 0;
        // An assessed light carries two marks, the analysis detail and the source 'orbel_window'.
        // They are set together so that a page may judge by either and still reach the same count.
        auto light = [&](std::optional<int64_t> project, int64_t block, double exposure, bool assessed,
                         const char* status = "included") {
            const int64_t id =
                frame({.project_id = project,
                       .session_id = block,
                       .exposure = exposure,
                       .status = status,
                       .detail = assessed ? std::optional<std::string>(judged) : std::nullopt,
                       .captured_at = "2026-03-0" + std::to_string(1 + n % 5) + "T21:00:0" + std::to_string(n % 10)});
            ++n;
            if (assessed)
                set("UPDATE frame SET analysis_status_source = 'orbel_window' WHERE id = " + std::to_string(id));
        };
        // With the loops below this makes 4 + 3 + 2 + 5 + 1 = 15 lights and 1200 + 900 + 240 + 900
        // + 60 = 3300 seconds. Five lights are assessed, the four here and the first of b3, which
        // leaves 10. The excluded light still belongs to the 15.
        for (int i = 0; i < 4; ++i) light(m31, b1, 300, true, i == 0 ? "excluded" : "included");
        for (int i = 0; i < 3; ++i) light(m31, b2, 300, false);
        for (int i = 0; i < 2; ++i) light(m31, b3, 120, i == 0);
        for (int i = 0; i < 5; ++i) light(ngc, b4, 180, false);
        light(std::nullopt, b5, 60, false);
        // The flat brings the catalogue to 16 frames, so a page that took frames for lights would
        // differ from the rest.
        frame({.project_id = m31, .session_id = b1, .frame_type = "flat", .exposure = 2.0});
        // Every frame has its checksum, as after a checksum run.
        set("UPDATE frame SET file_hash = 'sha-' || id");
    }

    // The backup the data-safety page asks for, scanned in from a second drive.
    void scan_in_backup()
    {
        // The copies keep block, project, checksum and assessment; location and path are what
        // differ. The catalogue then holds 32 rows, and a page that simply counted light rows
        // would read 30 instead of 15.
        const int64_t backup = location("vol-backup");
        set("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, file_size_bytes,"
            " file_hash, captured_at, frame_type, exposure_seconds, analysis_status, analysis_status_source,"
            " analysis_detail, created_at) SELECT session_id, project_id, " +
            std::to_string(backup) +
            ", 'backup/' || relative_path, file_name, file_size_bytes, file_hash, captured_at, frame_type,"
            " exposure_seconds, analysis_status, analysis_status_source, analysis_detail, created_at FROM frame");
    }

    std::vector<Concept> concepts()
    {
        using stats::NightSummary;
        // The readings hold copies of these helpers and are called after concepts() has returned,
        // so the helpers must not refer to its locals.
        auto nights_rows = [](db::Session& s) { return stats::night_summaries(s); };
        auto activity = [](db::Session& s) { return stats::session_activity(s); };
        // The dereference needs a result, so the id must be that of a catalogued project.
        auto project_detail = [](db::Session& s, int64_t id) { return *projects::detail(s, id); };
        // A project missing from the list yields a default summary, which turns the problem into a
        // failed comparison with the other pages.
        auto summary_of = [](db::Session& s, int64_t id) {
            for (const auto& p : stats::project_summaries(s))
                if (p.project_id == id) return p;
            return stats::ProjectSummary{};
        };
        auto all_blocks = [](db::Session& s) {
            std::vector<int64_t> ids;
            auto& st = s.prepare("SELECT id FROM session ORDER BY id");
            while (st.step()) ids.push_back(st.get_int(0));
            // The statement is a reference obtained from the session and outlives this lambda, so
            // its read is ended here.
            st.reset();
            return ids;
        };
        // The calibration page's coverage rows, as the page builds them.
        auto coverage = [](db::Session& s) {
            // Matching has to sit between the other two steps: it works on the groups in place,
            // and the coverage is then taken from the matched groups.
            auto groups = calibration::light_groups(s);
            calibration::match_groups(groups, calibration::pool(s), false);
            return calibration::project_coverage(groups);
        };
        // Sums one column, picked by the caller, over the rows of a project, which may have more
        // than one. The match is by name and not by id, so the text must equal the name given in
        // archive().
        auto coverage_of = [=](db::Session& s, const std::string& project, auto field) {
            double n = 0;
            for (const auto& row : coverage(s))
                if (row.project == project) n += double(field(row));
            return n;
        };
        // A local copy, so that the [=] readings capture the id itself. Naming m31 in them would
        // capture the fixture's pointer and read the member at call time.
        const int64_t p = m31;
        // The test picks figures by position: 0 is lights, 3 nights, 4 blocks to assign and 5
        // lights never assessed. A concept inserted before one of these shifts the indices used
        // there.
        return {
            {"lights of the archive",
             {{"status bar and overview", [](db::Session& s) { return double(stats::archive_totals(s).lights); }},
              {"sessions page list",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& r : nights_rows(s)) n += double(r.lights);
                   return n;
               }},
              {"calendar",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& d : activity(s)) n += double(d.lights);
                   return n;
               }},
              {"block cards",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& [id, d] : stats::session_dossiers(s, all_blocks(s))) n += double(d.lights);
                   return n;
               }},
              {"calibration page, light groups",
               [](db::Session& s) {
                   double n = 0;
                   for (const auto& g : calibration::light_groups(s)) n += double(g.lights);
                   return n;
               }},
              {"calibration page, cameras",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& c : calibration::camera_coverage(coverage(s))) n += double(c.lights);
                   return n;
               }}}},
            {"integration of the archive",
             {{"status bar and overview", [](db::Session& s) { return stats::archive_totals(s).integration_seconds; }},
              {"sessions page list",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& r : nights_rows(s)) n += r.integration_seconds;
                   return n;
               }},
              {"calendar",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& d : activity(s)) n += d.integration_seconds;
                   return n;
               }},
              {"block cards",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& [id, d] : stats::session_dossiers(s, all_blocks(s))) n += d.integration_seconds;
                   return n;
               }},
              {"calibration page, light groups",
               [](db::Session& s) {
                   double n = 0;
                   for (const auto& g : calibration::light_groups(s)) n += g.seconds;
                   return n;
               }}}},
            {"capture blocks with lights",
             {{"overview", [](db::Session& s) { return double(stats::archive_scope(s).sessions); }},
              {"sessions page list",
               [=](db::Session& s) {
                   double n = 0;
                   // Rows without lights add nothing, because the concept is about blocks with
                   // lights. In this archive all five blocks have some.
                   for (const auto& r : nights_rows(s)) n += r.lights > 0 ? 1 : 0;
                   return n;
               }},
              {"calendar",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& d : activity(s)) n += double(d.sessions);
                   return n;
               }}}},
            {"nights of the archive",
             {{"overview", [](db::Session& s) { return double(stats::archive_scope(s).nights); }},
              {"calendar", [=](db::Session& s) { return double(activity(s).size()); }},
              {"sessions page list",
               [=](db::Session& s) {
                   // Two blocks of one night give two rows, so the dates go through a set: five
                   // rows, four nights.
                   std::set<std::string> nights;
                   for (const auto& r : nights_rows(s)) nights.insert(r.night);
                   return double(nights.size());
               }},
              {"year in review",
               [](db::Session& s) {
                   // Adding up the years counts no night twice, because a date belongs to one
                   // year.
                   double n = 0;
                   for (const auto& y : stats::annual_activity(s)) n += double(y.nights);
                   return n;
               }}}},
            {"capture blocks still to assign",
             {{"overview tile", [](db::Session& s) { return double(stats::archive_tasks(s).unassigned_sessions); }},
              {"calendar",
               [=](db::Session& s) {
                   double n = 0;
                   for (const auto& d : activity(s)) n += double(d.unassigned_sessions);
                   return n;
               }},
              {"sessions page list",
               [=](db::Session& s) {
                   double n = 0;
                   // One missing item out of project, setup and site is enough to make a block
                   // wait, and a block that lacks several still counts once, as b3 does without
                   // setup and site.
                   for (const auto& r : nights_rows(s))
                       n += r.lights > 0 && (!r.project_name || !r.setup_id || !r.site_id) ? 1 : 0;
                   return n;
               }},
              {"sessions page offer", [](db::Session& s) { return double(assignments::outstanding_blocks(s)); }}}},
            {"lights never assessed",
             {{"overview tile", [](db::Session& s) { return double(stats::archive_tasks(s).unreviewed_lights); }},
              {"shared count", [](db::Session& s) { return double(stats::unassessed_lights(s)); }}}},
            {"a project's lights",
             {{"project rail", [=](db::Session& s) { return double(summary_of(s, p).lights); }},
              {"dossier header", [=](db::Session& s) { return double(project_detail(s, p).lights); }},
              {"frames tab", [=](db::Session& s) { return double(projects::light_rows(s, p).size()); }},
              {"calibration page",
               [=](db::Session& s) { return coverage_of(s, "M 31", [](const auto& row) { return row.lights; }); }},
              {"project calendar",
               [=](db::Session& s) {
                   // For M 31 this comes to 4 + 3 + 2 = 9 lights; the five of NGC 7000 and the
                   // light without a project must not appear.
                   double n = 0;
                   for (const auto& d : stats::session_activity(s, std::nullopt, p)) n += double(d.lights);
                   return n;
               }}}},
            {"a project's integration",
             {{"project rail", [=](db::Session& s) { return summary_of(s, p).integration_seconds; }},
              {"dossier header", [=](db::Session& s) { return project_detail(s, p).seconds_total; }},
              {"calibration page",
               [=](db::Session& s) { return coverage_of(s, "M 31", [](const auto& row) { return row.seconds; }); }},
              {"project calendar",
               [=](db::Session& s) {
                   // For M 31 the sum is 1200 + 900 + 240 = 2340 seconds.
                   double n = 0;
                   for (const auto& d : stats::session_activity(s, std::nullopt, p)) n += d.integration_seconds;
                   return n;
               }}}},
            {"a project's nights",
             {{"project rail", [=](db::Session& s) { return double(summary_of(s, p).nights); }},
              {"dossier header", [=](db::Session& s) { return double(project_detail(s, p).nights); }},
              {"project calendar",
               [=](db::Session& s) { return double(stats::session_activity(s, std::nullopt, p).size()); }}}},
            {"a project's unassessed lights",
             {{"dossier", [=](db::Session& s) { return double(project_detail(s, p).unassessed_lights()); }},
              {"frames tab",
               [=](db::Session& s) {
                   // A source other than these two values means nobody and nothing has judged the
                   // light. For M 31 that is the three lights of b2 and the second of b3, so 4.
                   double n = 0;
                   for (const auto& r : projects::light_rows(s, p))
                       n += r.source != "orbel_window" && r.source != "manual" ? 1 : 0;
                   return n;
               }}}},
        };
    }

    // Every page of a concept reads what the first reads; returns the values.
    std::vector<double> expect_one_figure_per_concept()
    {
        // The first value of each concept is collected in concept order, which lets two runs be
        // compared as whole vectors.
        std::vector<double> firsts;
        // One session serves all the readings, so they look at the same catalogue. EXPECT does not
        // stop at a mismatch, and the two traces name concept and page, so a single run lists
        // every page that disagrees.
        db::session_scope([&](db::Session& s) {
            for (const auto& c : concepts()) {
                SCOPED_TRACE(c.name);
                const double first = c.readings.front().read(s);
                firsts.push_back(first);
                for (const auto& r : c.readings) {
                    SCOPED_TRACE(r.page);
                    EXPECT_DOUBLE_EQ(r.read(s), first) << c.readings.front().page << " reads " << first;
                }
            }
        });
        return firsts;
    }
};

}  // namespace

// Compares the pages on the archive alone and again with the backup. Agreement between pages would
// not be enough, since all of them could double together, so values are also pinned to literals
// and to the earlier run.
TEST_F(OneTruth, EveryPageReadsOneFigurePerConceptAndABackupChangesNone)
{
    archive();
    const auto before = expect_one_figure_per_concept();
    // The archive as built: 15 lights on 4 nights, 2 blocks still to assign, 10 lights never assessed.
    EXPECT_EQ(before[0], 15);
    EXPECT_EQ(before[3], 4);
    EXPECT_EQ(before[4], 2);
    EXPECT_EQ(before[5], 10);
    // M 31 and NGC 7000 each stand on one location. The light of b5 has no project and so adds
    // none to the count.
    const auto single_copy =
        db::session_scope([](db::Session& s) { return stats::archive_tasks(s).single_copy_projects; });
    EXPECT_EQ(single_copy, 2);

    scan_in_backup();
    SCOPED_TRACE("after the backup was scanned in");
    EXPECT_EQ(expect_one_figure_per_concept(), before);
    // The copies are evidence of a second location all the same.
    EXPECT_EQ(db::session_scope([](db::Session& s) { return stats::archive_tasks(s).single_copy_projects; }), 0);
    // Fifteen lights and the flat: the frame total counts a copy together with its original,
    // although 32 rows are stored.
    EXPECT_EQ(db::session_scope([](db::Session& s) { return stats::archive_totals(s).frames; }), 16);
}
