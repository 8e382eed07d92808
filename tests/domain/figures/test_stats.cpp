/*
 * Checks the figures and texts derived from the catalogue: formatted durations and sizes, archive
 * totals, scope and open tasks, yearly records, project summaries, techniques and the archive
 * search, along with how a source path is built. The catalogue tests fill tables through the
 * fixture's project, block, frame, location and set helpers, then read a figure in a session of
 * its own. Ids flow from project to block to frame, so rows are created in that order. Expected
 * values are written out by hand, which means a change to the fixture's defaults, such as 60
 * seconds of exposure or 1000 bytes, changes the sums as well.
 */
#include "domain/figures/stats.h"
#include "domain/ingest/file_paths.h"
#include "support/stats_fixture.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <functional>

#include <cmath>

using namespace keldary;
using keldary::test::FrameRow;

namespace {

using Stats = keldary::test::StatsCatalogue;

// This reader and the ones below open a new session per call, so a test can alter the catalogue
// and call again to see the effect.
stats::ArchiveTotals totals()
{
    return db::session_scope([](db::Session& s) { return stats::archive_totals(s); });
}
stats::ArchiveScope scope()
{
    return db::session_scope([](db::Session& s) { return stats::archive_scope(s); });
}
stats::ArchiveTasks tasks()
{
    return db::session_scope([](db::Session& s) { return stats::archive_tasks(s); });
}
std::vector<stats::AnnualActivity> years()
{
    return db::session_scope([](db::Session& s) { return stats::annual_activity(s); });
}
// The default limit of 8 is part of what the tests check: a search with more matches than that
// must stop there.
std::vector<stats::ArchiveSearchHit> search(const std::string& text, int limit = 8)
{
    return db::session_scope([&](db::Session& s) { return stats::search_archive(s, text, limit); });
}

}  // namespace

// Pins rounding to whole minutes with ties going to the even one: 30 s is half a minute and shows
// 0, 90 s is 1.5 and shows 2, 150 s is 2.5 and shows 2. Rounding comes before the split into
// hours, so 3570 s is 59.5 minutes, becomes 60 and reads "1 h 00 min" rather than "60 min".
TEST(StatsFormat, DurationTable)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0 min"},
        {29, "0 min"},
        {30, "0 min"},
        {31, "1 min"},
        {90, "2 min"},
        {150, "2 min"},
        {3569, "59 min"},
        {3570, "1 h 00 min"},
        {5400, "1 h 30 min"},
        {45296, "12 h 35 min"},
        {360000, "100 h 00 min"},
        {7200, "2 h 00 min"},
        {7500, "2 h 05 min"},
    };
    for (const auto& [seconds, shown] : cases) EXPECT_EQ(stats::format_duration(seconds), shown) << seconds;
}

// Pins unit and rounding. The unit is chosen from the exact value before rounding, so one byte
// below a megabyte reads "1024 KB". Bytes and KB have no decimals, larger units have one, and ties
// go to the even digit: 2.5 KB shows 2 and 1.25 GB shows 1.2. TB is the largest unit, hence
// "1024.0 TB".
TEST(StatsFormat, BytesTable)
{
    const double K = 1024.0;
    // The sizes are exact in double, since they are small multiples of powers of 1024, so the ties
    // really are ties.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {int64_t(1.5 * K), "2 KB"},
        {int64_t(2.5 * K), "2 KB"},
        {int64_t(K * K) - 1, "1024 KB"},
        {int64_t(K * K), "1.0 MB"},
        {int64_t(1.5 * K * K), "1.5 MB"},
        {int64_t(1.25 * K * K * K), "1.2 GB"},
        {int64_t(K * K * K * K), "1.0 TB"},
        {int64_t(K * K * K * K * K), "1024.0 TB"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(stats::format_bytes(value), shown) << value;
}

TEST(FilePaths, AbsoluteSource)
{
    using file_ops::absolute_source;
    // A relative name is joined to the root; without a root it stays relative.
    EXPECT_EQ(absolute_source("M31/light_001.fits", std::string("/media/astro")),
              std::filesystem::path("/media/astro/M31/light_001.fits"));
    EXPECT_EQ(absolute_source("M31/light_001.fits", std::nullopt), std::filesystem::path("M31/light_001.fits"));
    EXPECT_EQ(absolute_source("M31/a.fits", std::string()), std::filesystem::path("M31/a.fits"));
    // An absolute name wins over the root, as it does when std::filesystem joins two paths.
    EXPECT_EQ(absolute_source("/already/abs.fits", std::string("/media/astro")),
              std::filesystem::path("/already/abs.fits"));
    EXPECT_EQ(absolute_source("", std::string("/media/astro")), std::filesystem::path("/media/astro"));
    // Both constants are pinned to the letter, placeholders in braces included, so a change to
    // either shows up here.
    EXPECT_STREQ(file_ops::POOL_TEMPLATE_SETTING, "organise/pool_template");
    EXPECT_STREQ(file_ops::DEFAULT_POOL_TEMPLATE,
                 "Calibration/{camera}/gain{gain}_offset{offset}/{set_temp}/{exposure}/{frame_type}");
}

// With no rows, sums and counts must come out as the zeros of a default-constructed result, and
// the lists must be empty rather than hold a blank record.
TEST_F(Stats, EmptyCatalogueGivesZeroEverywhere)
{
    EXPECT_EQ(totals(), stats::ArchiveTotals{});
    EXPECT_EQ(scope(), stats::ArchiveScope{});
    EXPECT_EQ(tasks(), stats::ArchiveTasks{});
    EXPECT_TRUE(years().empty());
    EXPECT_TRUE(db::session_scope([](db::Session& s) { return stats::project_summaries(s); }).empty());
}

// Separates the three questions asked of a frame: whether it is counted at all, whether it is a
// light, and whether its time is usable.
TEST_F(Stats, TotalsCountOnlyScienceLightsAsLights)
{
    auto p = project("M31");
    auto b = block(p, "2026-08-10");
    frame({.project_id = p, .session_id = b, .exposure = 300});
    frame({.project_id = p, .session_id = b, .exposure = 300, .status = "excluded"});
    frame({.project_id = p, .session_id = b, .exposure = std::nullopt});  // counts, adds no time
    frame({.project_id = p, .session_id = b, .exposure = 30, .purpose = std::string("auxiliary")});
    frame({.project_id = p, .session_id = b, .exposure = 120, .purpose = std::string("science")});
    frame({.session_id = b, .frame_type = "dark", .exposure = 300, .size = 500});
    // A light of processed origin: it counts as a frame, but its 600 seconds must not reach the
    // integration. It has no size, so it adds no bytes either.
    frame({.project_id = p,
           .frame_type = "light",
           .exposure = 600,
           .size = std::nullopt,
           .origin = std::string("integrated")});
    auto t = totals();
    EXPECT_EQ(t.frames, 7);
    // The first three frames and the one marked "science" are lights; the auxiliary, the dark and
    // the integrated one are not.
    EXPECT_EQ(t.lights, 4);
    // 300 + 300 + 120, with the light of unknown exposure adding nothing. Taking away the excluded
    // 300 leaves the 420 usable seconds below.
    EXPECT_EQ(t.integration_seconds, 720);
    EXPECT_EQ(t.usable_integration_seconds, 420);
    // Five frames of the default 1000 bytes plus the dark's 500. Sizes are summed over all kinds
    // of frame, so the auxiliary light is in here.
    EXPECT_EQ(t.total_bytes, 5500);
}

TEST_F(Stats, TotalsKeepFractionalSecondsUntilTheDisplayRounds)
{
    auto p = project("M31");
    auto b = block(p, "2026-08-10");
    // Three times 10.2 has no exact binary form, which is why the sums below are compared with
    // EXPECT_DOUBLE_EQ.
    for (int i = 0; i < 3; ++i) frame({.project_id = p, .session_id = b, .exposure = 10.2});
    auto t = totals();
    EXPECT_DOUBLE_EQ(t.integration_seconds, 30.6);
    EXPECT_DOUBLE_EQ(t.usable_integration_seconds, 30.6);
    // 30.6 s is nearer one minute than none; cut to 30 s it would read "0 min".
    EXPECT_EQ(stats::format_duration(t.integration_seconds), "1 min");
}

// The flags passed to project() are hidden first and in-statistics second. Three of their
// combinations are tried, and a project leaves the capture figures when it is hidden and also out
// of the statistics.
TEST_F(Stats, HiddenAndUncountedProjects)
{
    // Hidden but still in the statistics: counts everywhere.
    auto hidden = project("hidden", true, true);
    // Hidden and out of the statistics: leaves every capture figure.
    auto gone = project("gone", true, false);
    // Out of the statistics but not hidden: still counts (both flags are needed).
    auto shown = project("shown", false, false);
    // One light per project on its own night, so each figure shows directly how many projects took
    // part.
    auto bh = block(hidden, "2025-01-01");
    auto bg = block(gone, "2025-01-02");
    auto bs = block(shown, "2026-01-03");
    frame({.project_id = hidden, .session_id = bh, .exposure = 60});
    frame({.project_id = gone, .session_id = bg, .exposure = 60});
    frame({.project_id = shown, .session_id = bs, .exposure = 60});
    // "hidden" and "shown" remain: two frames of 60 seconds each. "gone" must be missing from
    // frames as well as lights.
    auto t = totals();
    EXPECT_EQ(t.frames, 2);
    EXPECT_EQ(t.lights, 2);
    EXPECT_EQ(t.integration_seconds, 120);
    auto sc = scope();
    EXPECT_EQ(sc.projects, 2);
    EXPECT_EQ(sc.sessions, 2);
    EXPECT_EQ(sc.nights, 2);
    // Two years appear. 2025 has one night although two blocks fall in it, because the other
    // belongs to the uncounted project.
    auto ys = years();
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_EQ(ys[0].year, 2025);
    EXPECT_EQ(ys[0].nights, 1);
    EXPECT_EQ(ys[1].year, 2026);
    // The uncounted project's lights still wait for review and its project is single-copy.
    auto tk = tasks();
    EXPECT_EQ(tk.unreviewed_lights, 3);
    EXPECT_EQ(tk.single_copy_projects, 3);
    // Visibility: only the hidden ones leave the list when hidden projects are not asked for.
    auto visible = db::session_scope([](db::Session& s) { return stats::project_summaries(s, std::nullopt, false); });
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].name, "shown");
    // Called with its defaults, the list holds hidden and uncounted projects too; it is a list of
    // projects and not a capture figure.
    auto all = db::session_scope([](db::Session& s) { return stats::project_summaries(s); });
    EXPECT_EQ(all.size(), 3u);
}

// A panel is a project whose fourth argument names its mosaic. The test hides the mosaic and then
// takes it out of the statistics, and checks that the panels follow in both steps without any
// change to their own flags.
TEST_F(Stats, PanelsFollowTheirMosaic)
{
    auto mosaic = project("Mosaic");
    auto p1 = project("Panel 1", false, true, mosaic);
    auto p2 = project("Panel 2", false, true, mosaic);
    project("Panel 3", false, true, mosaic);
    // The block is created inside the call so that its id goes straight into the frame.
    frame({.project_id = p1, .session_id = block(p1, "2026-03-01"), .exposure = 100});
    frame({.project_id = p2, .session_id = block(p2, "2026-03-02"), .exposure = 100});
    // A mosaic counts once, its panels not at all.
    EXPECT_EQ(scope().projects, 1);
    auto ys = years();
    ASSERT_EQ(ys.size(), 1u);
    // The yearly record counts differently from the scope: two panels hold lights here, while the
    // third has no frames and the mosaic has none of its own.
    EXPECT_EQ(ys[0].projects, 2);

    // Hidden mosaic: panels leave the list, but still count.
    set("UPDATE project SET hidden = 1 WHERE id = " + std::to_string(mosaic));
    // The panels are not hidden themselves, yet the list is empty, so visibility has to be taken
    // from the mosaic.
    auto visible = db::session_scope([](db::Session& s) { return stats::project_summaries(s, std::nullopt, false); });
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(totals().lights, 2);
    // Hidden and out of the statistics: the panels' frames go too, whatever their own flags say.
    set("UPDATE project SET in_statistics = 0 WHERE id = " + std::to_string(mosaic));
    EXPECT_EQ(totals(), stats::ArchiveTotals{});
    EXPECT_EQ(scope().nights, 0);
    EXPECT_TRUE(years().empty());
    // Asking for the panels of one mosaic lists all three, even though it is now hidden and
    // uncounted.
    auto panels = db::session_scope([&](db::Session& s) { return stats::project_summaries(s, mosaic); });
    EXPECT_EQ(panels.size(), 3u);
}

// Covers the three kinds of open work: blocks to assign, lights to review and projects on one
// location. Each figure is read before or after the rows that settle it.
TEST_F(Stats, TasksCountOpenWork)
{
    auto p = project("NGC 7000");
    auto b1 = block(std::nullopt, "2026-05-01");
    frame({.session_id = b1});
    frame({.session_id = b1});
    // The detail holds a manual entry, so this light is already reviewed and must not be counted.
    frame({.session_id = b1, .detail = std::string("{\"manual\": {}}")});
    auto b2 = block(p, "2026-05-02");
    frame({.project_id = p, .session_id = b2});
    // A block with a project but without a setup or a site still waits for assignment.
    EXPECT_EQ(tasks().unassigned_sessions, 2);
    set("INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Garden', 48.1, 11.6, '#76a5f5')");
    set("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES ('Main', 'C', 'T', '#58c48b')");
    set("UPDATE session SET setup_id = 1, site_id = 1 WHERE id = " + std::to_string(b2));
    // The block with a project now has setup and site, which leaves b1, where project, setup and
    // site are all missing.
    auto t = tasks();
    EXPECT_EQ(t.unassigned_sessions, 1);
    // Two lights of b1 and the one of b2 have no analysis detail. Frames without a project are
    // included.
    EXPECT_EQ(t.unreviewed_lights, 3);
    // NGC 7000 is on one location. The lights of b1 belong to no project and cannot add one.
    EXPECT_EQ(t.single_copy_projects, 1);
    // A copy of its one light on a second location: the project is on two.
    set("UPDATE frame SET file_hash = 'aa' WHERE project_id = " + std::to_string(p));
    auto second = location("vol-2");
    // A second location alone is not enough; the checksum shared with the original marks this row
    // as a copy. It is therefore written on the new row as well, before the figure is read again.
    const int64_t copy = frame({.project_id = p, .session_id = b2, .location = second});
    set("UPDATE frame SET file_hash = 'aa' WHERE id = " + std::to_string(copy));
    EXPECT_EQ(tasks().single_copy_projects, 0);
}

// A project stands on several storage locations only when each of its
// lights does: a second drive holding some of its nights, or a copy of some
// of its lights, leaves the rest on one.
TEST_F(Stats, SingleCopyProjectsAreJudgedByTheirLights)
{
    const int64_t p = project("M 31");
    const int64_t other = project("M 33");
    const int64_t b = block(p, "2026-05-01");
    const int64_t second = location("vol-2");
    // A light of the project on a location, with a checksum or none.
    const auto light = [&](int64_t location, std::optional<std::string> hash, std::optional<int64_t> project_id,
                           std::string type = "light") {
        // Frames of either project go into the same block, so the project on the frame itself
        // decides which project a light belongs to.
        const int64_t id = frame({.project_id = project_id, .session_id = b, .frame_type = type, .location = location});
        if (hash) set("UPDATE frame SET file_hash = '" + *hash + "' WHERE id = " + std::to_string(id));
    };
    // More lights than a first look at a project reads, each with a copy.
    const auto twenty_copied = [&] {
        for (int i = 0; i < 20; ++i) {
            light(1, "c" + std::to_string(i), p);
            light(second, "c" + std::to_string(i), p);
        }
    };
    // fill adds the frames of one situation to an otherwise unchanged catalogue, and single_copy
    // is the number of projects expected to stand on one location.
    struct Case {
        const char* name;
        std::function<void()> fill;
        int64_t single_copy;
    };
    // The lambdas capture by reference, so they must run while the project ids, the second
    // location and the helpers above are alive, as they do in the loop below.
    const std::vector<Case> cases = {
        {"every light on one location",
         [&] {
             light(1, "a", p);
             light(1, "b", p);
         },
         1},
        {"each light copied to a second location",
         [&] {
             light(1, "a", p);
             light(1, "b", p);
             light(second, "a", p);
             light(second, "b", p);
         },
         0},
        {"a second location holding other lights, none a copy",
         [&] {
             // Two locations are in use, but "a" and "b" differ, so each light still exists once.
             light(1, "a", p);
             light(second, "b", p);
         },
         1},
        {"some lights copied, a later import of others not",
         [&] {
             // One light with a copy does not speak for "b" and "c"; a single light without a copy
             // keeps the project on one location.
             light(1, "a", p);
             light(second, "a", p);
             light(1, "b", p);
             light(1, "c", p);
         },
         1},
        {"a light without a checksum beside copied ones",
         [&] {
             // The last two rows may look like a pair on two locations, but without a checksum
             // nothing shows that they are the same file.
             light(1, "a", p);
             light(second, "a", p);
             light(1, std::nullopt, p);
             light(second, std::nullopt, p);
         },
         1},
        {"a light without a checksum after twenty copied ones",
         [&] {
             // The light that decides the result comes after forty rows, so an answer based on the
             // first few would wrongly give 0.
             twenty_copied();
             light(1, std::nullopt, p);
         },
         1},
        {"twenty copied lights and an empty checksum",
         [&] {
             twenty_copied();
             light(second, "", p);
         },
         1},
        {"twenty lights, each copied", twenty_copied, 0},
        {"two entries of one checksum on one location",
         [&] {
             // Equal checksums on the same location are one file catalogued twice there, which
             // does not make a second location.
             light(1, "a", p);
             light(1, "a", p);
         },
         1},
        {"the copy catalogued under no project",
         [&] {
             // The copy has to be catalogued under the same project, so a matching file with no
             // project does not help.
             light(1, "a", p);
             light(second, "a", std::nullopt);
         },
         1},
        {"the copy catalogued under another project",
         [&] {
             // Each project now holds one light, and its twin belongs to the other. Neither has
             // the copy under its own name, so both count.
             light(1, "a", p);
             light(second, "a", other);
         },
         2},
        {"a calibration frame without a copy",
         [&] {
             // The dark exists once, but calibration frames are not asked for a copy, so the
             // project is clear.
             light(1, "a", p);
             light(second, "a", p);
             light(1, "d", p, "dark");
         },
         0},
        {"one project copied, another not",
         [&] {
             // Projects are judged separately: M 31 has its copy, while M 33 uses both locations
             // for two different lights.
             light(1, "a", p);
             light(second, "a", p);
             light(1, "b", other);
             light(second, "c", other);
         },
         1},
    };
    // Projects, block and locations stay and the frames are removed before each case. A project
    // without frames is not counted, which is why cases that fill only M 31 can expect 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("DELETE FROM frame");
        c.fill();
        EXPECT_EQ(tasks().single_copy_projects, c.single_copy);
    }
}

// Checks that a yearly record is opened by lights, and that calibration frames in such a year
// still add their bytes.
TEST_F(Stats, AnnualActivity)
{
    auto p = project("IC 1396");
    auto b1 = block(p, "2025-09-01");
    auto b2 = block(p, "2025-09-02");
    frame({.project_id = p, .session_id = b1, .exposure = 3 * 3600.0, .size = 10});
    frame({.project_id = p, .session_id = b2, .exposure = 3600.0, .size = 20});
    frame({.session_id = b2, .frame_type = "flat", .exposure = 1, .size = 5});
    // A year with calibration frames only gives no record.
    auto cal = block(std::nullopt, "2024-01-01");
    // This block lies in 2024 and holds a dark alone; if calibration frames opened a record, there
    // would be two years below.
    frame({.session_id = cal, .frame_type = "dark", .size = 99});
    auto ys = years();
    ASSERT_EQ(ys.size(), 1u);
    EXPECT_EQ(ys[0].year, 2025);
    EXPECT_EQ(ys[0].nights, 2);
    EXPECT_EQ(ys[0].projects, 1);
    // 10 + 20 + 5, so the flat's bytes are in the yearly size.
    EXPECT_EQ(ys[0].total_bytes, 35);
    // Three hours and one hour over two nights average to two; the flat's single second stays out
    // of it.
    EXPECT_EQ(stats::format_duration(ys[0].average_seconds_per_night()), "2 h 00 min");
}

// Checks the order of the list and what a summary gathers from frames that are not lights.
TEST_F(Stats, ProjectSummariesOrderAndRollup)
{
    auto a = project("alpha");
    auto b = project("Beta");
    auto c = project("Empty");
    // Both blocks have the same date, so the names have to decide the order between the two
    // projects.
    auto ba = block(a, "2026-02-01", std::string("ZWO"));
    auto bb = block(b, "2026-02-01");
    frame({.project_id = a, .session_id = ba, .exposure = std::nullopt, .instrument = std::string("ZWO ASI2600")});
    frame({.project_id = a, .session_id = ba, .frame_type = "flat", .size = 7, .instrument = std::string("Atik")});
    frame({.project_id = b, .session_id = bb, .exposure = 10});
    auto rows = db::session_scope([](db::Session& s) { return stats::project_summaries(s); });
    ASSERT_EQ(rows.size(), 3u);
    // Same date: code-point order, upper case first; never observed last.
    EXPECT_EQ(rows[0].name, "Beta");
    EXPECT_EQ(rows[1].name, "alpha");
    // Compared by id: "Empty" has no night to sort by and goes to the end.
    EXPECT_EQ(rows[2].project_id, c);
    EXPECT_EQ(rows[1].lights, 1);
    // The single light has no exposure, so it counts as a light and adds zero seconds.
    EXPECT_EQ(rows[1].integration_seconds, 0.0);
    // The light's default 1000 bytes and the flat's 7.
    EXPECT_EQ(rows[1].total_bytes, 1007);
    // "Atik" sorts before "ZWO ASI2600" and comes from the flat, so instruments are gathered from
    // calibration frames too.
    EXPECT_EQ(rows[1].instrument, "Atik");
    EXPECT_EQ(rows[1].nights, 1);
    EXPECT_EQ(rows[2].lights, 0);
    EXPECT_FALSE(rows[2].last_night);
    EXPECT_TRUE(rows[2].techniques.empty());
}

// Each project holds one kind of frame the rollup must weigh right: what
// counts as a light, which capture blocks make a night, which setup and
// instrument stand for the project, and which lights carry a technique.
TEST_F(Stats, ProjectSummariesWeighEveryKindOfFrame)
{
    set("INSERT INTO filter_definition (raw_name, kind, lines) VALUES"
        " ('Ha', 'narrowband', '[{\"line\": \"Ha\"}]'), ('OIII', 'narrowband', '[{\"line\": \"OIII\"}]'),"
        " ('L', 'broadband', NULL)");
    set("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES"
        " ('Zeta rig', 'Cam', 'Scope', '#fff'), ('Alpha rig', 'Cam', 'Scope', '#fff')");
    // A project's frames and the summary expected for them. The id is a parameter of fill because
    // the project is created later, in the loop, under the name of the case.
    struct Case {
        const char* name;
        std::function<void(int64_t)> fill;
        int64_t lights;
        double seconds, usable;
        int64_t nights, bytes;
        std::optional<std::string> last_night, instrument, setup;
        std::vector<std::string> techniques;
    };
    // Each case gives its numbers in field order: lights, seconds, usable seconds, nights, bytes,
    // last night, instrument, setup and techniques. Unless a frame says otherwise it is a light of
    // 60 seconds and 1000 bytes.
    const std::vector<Case> cases{
        {"auxiliary and processed lights are no lights, their night still counts",
         [&](int64_t p) {
             // Three frames share a night, and one of them is a science light: 60 seconds, but
             // 3000 bytes, because size does not depend on the kind of frame.
             const int64_t b = block(p, "2025-03-01");
             frame({.project_id = p, .session_id = b, .purpose = std::string("auxiliary")});
             frame({.project_id = p, .session_id = b, .origin = std::string("stack")});
             frame({.project_id = p, .session_id = b, .purpose = std::string("science")});
         },
         1,
         60.0,
         60.0,
         1,
         3000,
         std::string("2025-03-01"),
         std::nullopt,
         std::nullopt,
         {}},
        {"two blocks on one date are one night; an undated block none",
         [&](int64_t p) {
             // Three blocks with one light each: all three lights and 180 seconds count, while the
             // two equal dates make one night.
             for (const char* date : {"2025-04-01", "2025-04-01", ""})
                 frame({.project_id = p, .session_id = block(p, date)});
         },
         3,
         180.0,
         180.0,
         1,
         3000,
         std::string("2025-04-01"),
         std::nullopt,
         std::nullopt,
         {}},
        {"a frame without a block adds its bytes and no night",
         [&](int64_t p) { frame({.project_id = p, .frame_type = "dark", .size = 7}); },
         0,
         0.0,
         0.0,
         0,
         7,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"excluded and unmeasured lights: recorded, not usable",
         [&](int64_t p) {
             // Recorded time is 300 + 120 = 420 seconds, the unmeasured light adding none. Without
             // the excluded 300 it is 120 usable seconds.
             const int64_t b = block(p, "2025-05-01");
             frame({.project_id = p, .session_id = b, .exposure = 300.0, .status = "excluded"});
             frame({.project_id = p, .session_id = b, .exposure = std::nullopt});
             frame({.project_id = p, .session_id = b, .exposure = 120.0});
         },
         3,
         420.0,
         120.0,
         1,
         3000,
         std::string("2025-05-01"),
         std::nullopt,
         std::nullopt,
         {}},
        {"the smallest setup and instrument name, calibration frames included",
         [&](int64_t p) {
             // Setup 1 is "Zeta rig" and setup 2 "Alpha rig", so the smaller name belongs to the
             // higher id. A choice by id, by first block or by lights alone would give a different
             // answer.
             frame({.project_id = p,
                    .session_id = block(p, "2025-06-01", std::nullopt, 1),
                    .instrument = std::string("ZWO")});
             // The flat supplies the expected setup, instrument and last night, although the
             // project's one light lies a day earlier.
             frame({.project_id = p,
                    .session_id = block(p, "2025-06-02", std::nullopt, 2),
                    .frame_type = "flat",
                    .instrument = std::string("Atik")});
         },
         1,
         60.0,
         60.0,
         2,
         2000,
         std::string("2025-06-02"),
         std::string("Atik"),
         std::string("Alpha rig"),
         {}},
        {"a filter only auxiliary lights carry adds no technique",
         [&](int64_t p) {
             // OIII appears on an auxiliary light and on a stacked one, neither of which is a
             // science light, so "ha" remains alone.
             const int64_t b = block(p, "2025-07-01");
             frame({.project_id = p,
                    .session_id = b,
                    .purpose = std::string("auxiliary"),
                    .filter = std::string("OIII")});
             frame({.project_id = p, .session_id = b, .filter = std::string("Ha")});
             frame({.project_id = p, .session_id = b, .origin = std::string("stack"), .filter = std::string("OIII")});
         },
         1,
         60.0,
         60.0,
         1,
         3000,
         std::string("2025-07-01"),
         std::nullopt,
         std::nullopt,
         {"ha"}},
        {"one science light among auxiliary ones of its filter is enough",
         [&](int64_t p) {
             // Three auxiliary lights must not outweigh the science light of the same filter,
             // which is enough for "o3".
             const int64_t b = block(p, "2025-08-01");
             for (int i = 0; i < 3; ++i)
                 frame({.project_id = p,
                        .session_id = b,
                        .purpose = std::string("auxiliary"),
                        .filter = std::string("OIII")});
             frame({.project_id = p, .session_id = b, .filter = std::string("OIII")});
             // A broadband filter on a sensor with a colour pattern gives "rgb", listed ahead of
             // the narrowband technique.
             frame({.project_id = p, .session_id = b, .filter = std::string("L"), .bayer = std::string("RGGB")});
         },
         2,
         120.0,
         120.0,
         1,
         5000,
         std::string("2025-08-01"),
         std::nullopt,
         std::nullopt,
         {"rgb", "o3"}},
    };
    // ids runs parallel to cases, so the position of a case finds its project again in the check
    // below.
    std::vector<int64_t> ids;
    // All projects are created before the list is read, so each summary must also keep clear of
    // its neighbours' frames.
    for (const Case& c : cases) {
        ids.push_back(project(c.name));
        c.fill(ids.back());
    }
    const auto rows = db::session_scope([](db::Session& s) { return stats::project_summaries(s); });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The list is sorted by night and not by creation, so the row is looked up by id.
        // ASSERT_NE then stops the test before a missing row could be dereferenced.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.project_id == ids[i]; });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->lights, c.lights);
        EXPECT_DOUBLE_EQ(it->integration_seconds, c.seconds);
        EXPECT_DOUBLE_EQ(it->usable_integration_seconds, c.usable);
        EXPECT_EQ(it->nights, c.nights);
        EXPECT_EQ(it->total_bytes, c.bytes);
        EXPECT_EQ(it->last_night, c.last_night);
        EXPECT_EQ(it->instrument, c.instrument);
        EXPECT_EQ(it->setup_name, c.setup);
        EXPECT_EQ(it->techniques, c.techniques);
    }
    // Newest night first, the unobserved one last.
    EXPECT_EQ(rows.front().name, cases[6].name);
    EXPECT_EQ(rows.back().name, cases[2].name);
    // A mosaic's panels alone, when asked for.
    const int64_t mosaic = project("Mosaic");
    const int64_t panel = project("Panel", false, true, mosaic);
    frame({.project_id = panel, .session_id = block(panel, "2025-09-01")});
    // With the mosaic given, the seven projects above and the mosaic itself must be absent, which
    // leaves one row.
    const auto panels = db::session_scope([&](db::Session& s) { return stats::project_summaries(s, mosaic); });
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].project_id, panel);
    EXPECT_EQ(panels[0].lights, 1);
    EXPECT_EQ(panels[0].nights, 1);
}

// Goes from filter definitions to techniques in two steps, first the filters by themselves, then
// projects, where the sensor's colour pattern joins in.
TEST_F(Stats, Techniques)
{
    set("INSERT INTO filter_definition (raw_name, kind, lines) VALUES"
        " ('Ha', 'narrowband', '[{\"line\": \"Ha\"}, {\"line\": \"Hb\"}]'),"
        " ('Duo', 'dual', '[{\"line\": \"Ha\"}, {\"line\": \"SII\"}]'),"
        " ('Tri', 'dual', '[{\"line\": \"Ha\"}, {\"line\": \"OIII\"}, {\"line\": \"Hb\"}]'),"
        " ('Multi', 'multi', '[{\"line\": \"Ha\"}]'),"
        " ('L', 'broadband', NULL),"
        " ('', 'broadband', NULL)");
    // "Ha" is asked for twice and may appear once, as the result is a map keyed by filter name.
    auto f = db::session_scope([](db::Session& s) {
        return stats::filter_techniques(s, {"Ha", "Duo", "Tri", "Multi", "L", "", "Ha"});
    });
    // Hb does not alter the outcome: Ha with Hb is still "ha", and Ha with OIII and Hb is still
    // "ha_o3". The pair of Ha and SII, the kind 'multi' and the broadband filter have no technique
    // and are left out of the map.
    EXPECT_EQ(f, (std::map<std::string, std::string>{{"Ha", "ha"}, {"Tri", "ha_o3"}}));
    EXPECT_TRUE(db::session_scope([](db::Session& s) { return stats::filter_techniques(s, {"", ""}); }).empty());

    auto mono = project("mono");
    // "n/a" in the pattern field is not a colour pattern, so this broadband light does not count
    // as colour.
    frame({.project_id = mono, .filter = std::string("L"), .bayer = std::string("n/a")});
    auto colour = project("colour");
    // A light without a filter on a colour sensor gives "rgb", while the next two take the
    // technique of their filter instead.
    frame({.project_id = colour, .filter = std::nullopt, .bayer = std::string("RGGB")});
    frame({.project_id = colour, .filter = std::string("Ha"), .bayer = std::string("RGGB")});
    frame({.project_id = colour, .filter = std::string("Tri"), .bayer = std::string("RGGB")});
    auto undescribed = project("undescribed");
    // The filter has no definition, so nothing is known about it, and the colour pattern alone
    // must not turn it into "rgb".
    frame({.project_id = undescribed, .filter = std::string("Mystery"), .bayer = std::string("RGGB")});
    auto tech = [](int64_t id) {
        return db::session_scope([&](db::Session& s) { return stats::project_techniques(s, id); });
    };
    EXPECT_TRUE(tech(mono).empty());
    EXPECT_EQ(tech(colour), (std::vector<std::string>{"rgb", "ha", "ha_o3"}));
    EXPECT_TRUE(tech(undescribed).empty());
    // An id with no project gives an empty list and no error.
    EXPECT_TRUE(tech(9999).empty());
}

// Texts are trimmed before they are measured, so "  M  " is one character and finds nothing, while
// " m3 " is two and matches without regard to case. A limit of zero gives no hits.
TEST_F(Stats, SearchNeedsTwoCharactersAndALimit)
{
    project("M31 Andromeda");
    EXPECT_TRUE(search("M").empty());
    EXPECT_TRUE(search("  M  ").empty());
    EXPECT_TRUE(search("M3", 0).empty());
    ASSERT_EQ(search(" m3 ").size(), 1u);
    // The fields of a hit are section, record id, title and detail. The id is 1 because this is
    // the first project in the catalogue.
    EXPECT_EQ(search("m3")[0], (stats::ArchiveSearchHit{"projects", 1, "M31 Andromeda", ""}));
}

// Projects come in pairs in which the second would match too if a typed character acted as a
// wildcard or an escape.
TEST_F(Stats, SearchTreatsWildcardsLiterally)
{
    auto p = project("50% done");
    project("500 done");
    project("a_b");
    project("axb");
    project("c/d");
    project("c//d");
    auto names = [](const std::vector<stats::ArchiveSearchHit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(h.title);
        return out;
    };
    // Read as a wildcard, "0%" would also find "500 done"; read literally, it needs the percent
    // sign.
    EXPECT_EQ(names(search("0%")), std::vector<std::string>{"50% done"});
    // An underscore stands for any one character in LIKE, so "axb" would slip in if it were not
    // escaped.
    EXPECT_EQ(names(search("a_b")), std::vector<std::string>{"a_b"});
    // '/' can serve as the escape character itself, so it must be matched as typed: one slash
    // finds "c/d" and not "c//d".
    EXPECT_EQ(names(search("c/d")), std::vector<std::string>{"c/d"});
    // Quotes, semicolons and dashes are text to look for like any other, and no project name
    // contains this one.
    EXPECT_EQ(names(search("'; DROP TABLE project; --")), std::vector<std::string>{});
    EXPECT_EQ(search("0%")[0].record_id, p);
}

// Two blocks of one night and target differ by their filter, and say so.
TEST_F(Stats, SearchNamesTheFilterOfANightsBlocks)
{
    auto p = project("Crescent");
    // The two blocks agree in project, date and camera, so their titles are equal and the detail
    // has to tell them apart.
    auto ha = block(p, "2026-08-02", std::string("Cam"));
    auto oiii = block(p, "2026-08-02", std::string("Cam"));
    set("UPDATE session SET filter_name = 'Ha' WHERE id = " + std::to_string(ha));
    set("UPDATE session SET filter_name = 'OIII' WHERE id = " + std::to_string(oiii));
    auto hits = search("2026-08-02");
    ASSERT_EQ(hits.size(), 2u);
    // A set, because nothing here fixes which of two blocks with the same date comes first.
    std::set<std::string> details;
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.title, "2026-08-02 \u00b7 Crescent");
        details.insert(hit.detail);
    }
    EXPECT_EQ(details, (std::set<std::string>{"Cam \u00b7 Ha", "Cam \u00b7 OIII"}));
}

// One text that matches in several places shows the order of the sources: projects, blocks, file
// names, then equipment names. Blocks and files run from newest to oldest within their source.
TEST_F(Stats, SearchSourcesInOrder)
{
    auto p = project("Veil Nebula");
    set("UPDATE project SET common_name = 'Cirrus', catalog_id = 'NGC 6960' WHERE id = " + std::to_string(p));
    // The older block is created first, so a list in creation order would fail the check for
    // newest first.
    auto b_old = block(p, "2026-07-01", std::string("ZWO ASI2600MM"));
    auto b_new = block(p, "2026-07-15", std::string("ZWO ASI2600MM"));
    auto loose = block(std::nullopt, "2026-07-20");
    // The three frames differ in what they belong to: a project, a block without a project, and
    // neither. That decides where a file hit leads.
    frame({.project_id = p,
           .session_id = b_new,
           .file_name = std::string("veil_001.fits"),
           .captured_at = std::string("2026-07-15T22:00:00")});
    frame({.session_id = loose,
           .file_name = std::string("veil_flat.fits"),
           .captured_at = std::string("2026-07-20T22:00:00")});
    frame({.file_name = std::string("veil_orphan.fits"), .captured_at = std::string("2026-07-01T22:00:00")});
    set("INSERT INTO equipment_alias (kind, raw_name, canonical_name) VALUES ('telescope', 'Veil scope', 'Veil "
        "scope')");

    auto hits = search("veil", 20);
    // One project, two blocks, three files and one telescope alias. The loose block has no project
    // and no name containing the text, so it shows up through its file alone.
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_EQ(hits[0], (stats::ArchiveSearchHit{"projects", p, "Veil Nebula", "Cirrus \u00b7 NGC 6960"}));
    EXPECT_EQ(hits[1], (stats::ArchiveSearchHit{"nights", b_new, "2026-07-15 \u00b7 Veil Nebula", "ZWO ASI2600MM"}));
    EXPECT_EQ(hits[2], (stats::ArchiveSearchHit{"nights", b_old, "2026-07-01 \u00b7 Veil Nebula", "ZWO ASI2600MM"}));
    // Without a project, the hit leads to the frame's block in the nights section.
    EXPECT_EQ(hits[3], (stats::ArchiveSearchHit{"nights", loose, "veil_flat.fits", ""}));
    // With a project, the hit leads there, even though the frame has a block as well, and the
    // project's name becomes the detail.
    EXPECT_EQ(hits[4], (stats::ArchiveSearchHit{"projects", p, "veil_001.fits", "Veil Nebula"}));
    // Neither project nor block: the hit still appears under nights, with no record to open.
    EXPECT_EQ(hits[5], (stats::ArchiveSearchHit{"nights", std::nullopt, "veil_orphan.fits", ""}));
    EXPECT_EQ(hits[6], (stats::ArchiveSearchHit{"filters", std::nullopt, "Veil scope", "telescope"}));

    // A year and month finds that month's blocks, newest first.
    auto month = search("2026-07");
    // An assertion, because the lines below index into the result and need it to be filled.
    ASSERT_GE(month.size(), 3u);
    EXPECT_EQ(month[0].record_id, loose);
    EXPECT_EQ(month[1].record_id, b_new);
    // Header names: cameras, telescopes, filters.
    set("INSERT INTO filter_definition (raw_name, kind) VALUES ('ZWO Ha 7nm', 'narrowband')");
    auto zwo = search("zwo");
    ASSERT_EQ(zwo.size(), 3u);
    // A filter definition is found by its raw name and follows the other two hits; like the alias
    // above, it has no record id.
    EXPECT_EQ(zwo[2], (stats::ArchiveSearchHit{"filters", std::nullopt, "ZWO Ha 7nm", "filter"}));
}

// Nine projects match along with one block, so the first source alone exceeds the limit of 8 and
// the block must not push a project out.
TEST_F(Stats, SearchStopsAtTheLimit)
{
    for (int i = 0; i < 9; ++i) project("Target " + std::to_string(i));
    block(std::nullopt, "2026-01-01", std::string("Target cam"));
    auto hits = search("target");
    ASSERT_EQ(hits.size(), 8u);
    for (const auto& h : hits) EXPECT_EQ(h.section, "projects");
    // A smaller limit from the caller is respected too.
    EXPECT_EQ(search("target", 3).size(), 3u);
}
