// Night and activity figures over one small archive that holds every case the
// sessions page and the calendars must tell apart.
#include "domain/figures/stats.h"
#include "support/context_catalogue_support.h"
#include "support/stats_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using keldary::test::FrameRow;

namespace {

// SetUp builds the archive through the helpers of the base fixture, and the reading helpers below
// each open a session of their own. Tests may add blocks or change rows before they read, since
// every test starts from a new archive.
class NightFigures : public keldary::test::StatsCatalogue {
protected:
    // Nights:
    //   2026-03-01  M 31 (setup, site, two filters, one auxiliary block, one flats-only block)
    //   2026-03-02  "m 33" and "M 32": two targets, the second without a setup and a site but
    //               near the Garden; a block whose lights have no capture time
    //   2026-03-03  only auxiliary lights: no night
    //   2026-03-04  a hidden project out of the statistics
    void SetUp() override
    {
        // The base set-up has to run first, because the statements below write into the catalogue
        // it prepares. The site ids 1 and 2 and the setup id 1 used further down rest on the order
        // of the inserts.
        StatsCatalogue::SetUp();
        set("INSERT INTO observing_site (name, latitude, longitude, color, timezone)"
            " VALUES ('Garden', 48.1, 11.6, '#112233', 'Europe/Berlin'), ('Far', 10.0, 10.0, '#445566', NULL)");
        set("INSERT INTO equipment_setup (name, camera_name, telescope_name, color)"
            " VALUES ('Main', 'Cam', 'Scope', '#abcdef')");
        m31 = project("M 31");
        m33 = project("m 33");
        m32 = project("M 32");
        // The last argument takes the project out of the statistics, which the activity tests rely
        // on.
        hidden = project("Hidden", true, false);

        // The fourth argument is the setup id; the site is written by the update that follows.
        main = block(m31, "2026-03-01", "Cam", 1);
        set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(main));
        // Three lights of 300 s, together 900 s. The second is excluded and the third is taken
        // after midnight, yet all of them belong to the night of 2026-03-01, because the block's
        // date decides and not the capture date.
        frame({.project_id = m31,
               .session_id = main,
               .exposure = 300.0,
               .captured_at = "2026-03-01T21:30:00",
               .filter = "Ha"});
        frame({.project_id = m31,
               .session_id = main,
               .exposure = 300.0,
               .status = "excluded",
               .captured_at = "2026-03-01T22:00:00",
               .filter = "OIII"});
        frame({.project_id = m31,
               .session_id = main,
               .exposure = 300.0,
               .captured_at = "2026-03-02T01:05:00",
               .filter = "Ha"});
        // No project, setup or site, and it starts 90 minutes before main, which separates
        // ordering by time from ordering by id.
        aux = block(std::nullopt, "2026-03-01", "Cam");
        frame({.session_id = aux, .exposure = 5.0, .purpose = "auxiliary", .captured_at = "2026-03-01T20:00:00"});
        // Belongs to M 31 but holds no light, so it must stay out of the listing and the activity
        // while a dossier can still be read for it.
        flats = block(m31, "2026-03-01", "Cam");
        frame({.project_id = m31,
               .session_id = flats,
               .frame_type = "flat",
               .exposure = 2.0,
               .captured_at = "2026-03-01T19:00:00"});

        // Has a setup and the site Far, which has no time zone.
        second = block(m33, "2026-03-02", "Cam", 1);
        set("UPDATE session SET site_id = 2 WHERE id = " + std::to_string(second));
        frame({.project_id = m33, .session_id = second, .exposure = 120.0, .captured_at = "2026-03-02T22:00:00"});
        // Neither setup nor site is assigned. The position set below is a little over 2 km from
        // the Garden, near enough to match it.
        near = block(m32, "2026-03-02", "Cam");
        set("UPDATE session SET site_lat = 48.12, site_lon = 11.61 WHERE id = " + std::to_string(near));
        frame({.project_id = m32, .session_id = near, .exposure = 60.0, .captured_at = "2026-03-02T23:00:00"});
        untimed = block(std::nullopt, "2026-03-02", "Cam");
        // No capture time and no filter, but still a science light of 60 s.
        frame({.session_id = untimed, .exposure = 60.0});

        only_aux = block(std::nullopt, "2026-03-03", "Cam");
        frame({.session_id = only_aux, .purpose = "auxiliary", .captured_at = "2026-03-03T22:00:00"});

        hidden_block = block(hidden, "2026-03-04", "Cam");
        frame({.project_id = hidden, .session_id = hidden_block, .captured_at = "2026-03-04T22:00:00"});
    }

    // No value for days reads the whole archive, while an empty list selects no night at all.
    std::vector<stats::NightSummary> nights(stats::Days days = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) { return stats::night_summaries(s, days); });
    }
    // Both restrictions are optional and can be combined; naming a project also brings in one that
    // is out of the statistics.
    std::vector<stats::SessionActivity> activity(stats::Days days = std::nullopt,
                                                 std::optional<int64_t> project_id = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) { return stats::session_activity(s, days, project_id); });
    }
    std::map<int64_t, stats::SessionDossier> dossiers(const std::vector<int64_t>& ids)
    {
        return db::session_scope([&](db::Session& s) { return stats::session_dossiers(s, ids); });
    }
    // The result points into rows, so the caller must keep that vector alive and unchanged while
    // using it. Null means the block is not listed.
    const stats::NightSummary* row(const std::vector<stats::NightSummary>& rows, int64_t id)
    {
        for (const auto& r : rows)
            if (r.session_id == id) return &r;
        return nullptr;
    }

    int64_t m31 = 0, m33 = 0, m32 = 0, hidden = 0;
    int64_t main = 0, aux = 0, flats = 0, second = 0, near = 0, untimed = 0, only_aux = 0, hidden_block = 0;
};

TEST_F(NightFigures, ListedBlocksAndTheirOrder)
{
    // On 2026-03-02 the order is untimed, then second at 22:00, then near at 23:00; on 2026-03-01
    // aux at 20:00 comes before main at 21:30.
    const auto rows = nights();
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.session_id);
    // Newest night first; a block without capture times first in its night; the
    // flats-only block and the night of auxiliary lights alone are not listed; the
    // hidden project's night is.
    EXPECT_EQ(ids, (std::vector<int64_t>{hidden_block, untimed, second, near, aux, main}));
}

TEST_F(NightFigures, SummaryFieldsTable)
{
    const auto rows = nights();
    struct Case {
        const char* name;
        int64_t id;
        int64_t lights, auxiliary;
        const char* filters;
        std::optional<std::string> first, last, ended, timezone;
        bool is_auxiliary;
    };
    // The excluded OIII light of main still counts among the lights and the filters: a verdict
    // does not take a frame out of the summary.
    const Case cases[] = {
        {"science block with a site: end is the last capture plus exposure", main, 3, 0, "Ha, OIII",
         "2026-03-01T21:30:00", "2026-03-02T01:05:00", "2026-03-02T01:10:00", "Europe/Berlin", false},
        {"auxiliary block beside a science night", aux, 0, 1, "", "2026-03-01T20:00:00", "2026-03-01T20:00:00",
         "2026-03-01T20:00:05", std::nullopt, true},
        {"matched but unassigned site gives no time zone", near, 1, 0, "", "2026-03-02T23:00:00", "2026-03-02T23:00:00",
         "2026-03-02T23:01:00", std::nullopt, false},
        {"assigned site without a zone", second, 1, 0, "", "2026-03-02T22:00:00", "2026-03-02T22:00:00",
         "2026-03-02T22:02:00", std::nullopt, false},
        {"lights without capture times", untimed, 1, 0, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* r = row(rows, c.id);
        // Must stop the test here, because r is dereferenced right below.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->lights, c.lights);
        EXPECT_EQ(r->auxiliary_lights, c.auxiliary);
        EXPECT_EQ(r->filters, c.filters);
        EXPECT_EQ(r->first_captured_at, c.first);
        EXPECT_EQ(r->last_captured_at, c.last);
        EXPECT_EQ(r->ended_at, c.ended);
        EXPECT_EQ(r->timezone, c.timezone);
        EXPECT_EQ(r->is_auxiliary(), c.is_auxiliary);
    }
    EXPECT_EQ(row(rows, main)->project_name, "M 31");
    // Three times 300 s, the excluded light included.
    EXPECT_DOUBLE_EQ(row(rows, main)->integration_seconds, 900.0);
    EXPECT_EQ(row(rows, main)->setup_id, 1);
    EXPECT_EQ(row(rows, main)->site_id, 1);
}

TEST_F(NightFigures, UnreadableEndFallsBackToTheLastCapture)
{
    const int64_t odd = block(m31, "2026-03-05", "Cam");
    // The text cannot be read as a time, so no exposure can be added to it, and the end is the
    // stored text itself.
    frame({.project_id = m31, .session_id = odd, .captured_at = "not a time"});
    const auto rows = nights(std::vector<std::string>{"2026-03-05"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ended_at, "not a time");
}

TEST_F(NightFigures, BlockTimesAndFiltersComeFromTheRightLights)
{
    // One night, one block per case: the frames each block holds, and what its
    // row must read. Times are the raw lights' (science or auxiliary); filters
    // the science lights' alone.
    struct Case {
        const char* name;
        std::vector<FrameRow> frames;
        bool listed;
        std::optional<std::string> first, last, ended;
        const char* filters;
    };
    // A purpose left out and the purpose "science" both stand for a science light; the filter case
    // below mixes the two forms.
    auto light = [](const char* at, std::optional<double> exposure, std::optional<std::string> filter = std::nullopt,
                    std::optional<std::string> purpose = std::nullopt) {
        FrameRow r;
        // The test for null is needed because a std::string must not be built from a null pointer.
        r.captured_at = at ? std::optional<std::string>(at) : std::nullopt;
        r.exposure = exposure;
        r.filter = std::move(filter);
        r.purpose = std::move(purpose);
        return r;
    };
    // Stack and flat are timed later than the light they share a block with and carry a filter, so
    // either would show in last, ended and filters if it were wrongly read.
    FrameRow stack = light("2026-03-06T23:59:00", 600.0, "Ha");
    stack.origin = "integrated";
    FrameRow flat = light("2026-03-06T23:50:00", 2.0, "Ha");
    flat.frame_type = "flat";
    // In the first case the light begun at 22:00 runs 3600 s to 23:00, while the later one ends at
    // 22:31, so the end must be the largest sum and not that of the last capture. In the second,
    // "garbled" sorts after any text starting with a digit, so it is last, and the end is 21:00
    // plus 120 s.
    std::vector<Case> cases = {
        {"a longer exposure begun earlier ends last",
         {light("2026-03-06T22:00:00", 3600.0), light("2026-03-06T22:30:00", 60.0)},
         true,
         "2026-03-06T22:00:00",
         "2026-03-06T22:30:00",
         "2026-03-06T23:00:00",
         ""},
        {"an unreadable capture time is the last by text, the end comes from the readable one",
         {light("garbled", 60.0), light("2026-03-06T21:00:00", 120.0)},
         true,
         "2026-03-06T21:00:00",
         "garbled",
         "2026-03-06T21:02:00",
         ""},
        {"processing output and calibration frames give no times",
         {light("2026-03-06T21:00:00", 60.0), stack, flat},
         true,
         "2026-03-06T21:00:00",
         "2026-03-06T21:00:00",
         "2026-03-06T21:01:00",
         ""},
        {"an auxiliary light gives times but no filter",
         {light("2026-03-06T21:00:00", 60.0, "Ha"), light("2026-03-06T23:00:00", 60.0, "L", "auxiliary")},
         true,
         "2026-03-06T21:00:00",
         "2026-03-06T23:00:00",
         "2026-03-06T23:01:00",
         "Ha"},
        {"filters of both science forms in order, each once, blank ones left out",
         {light("2026-03-06T21:00:00", 60.0, "SII"), light("2026-03-06T21:01:00", 60.0, "Ha", "science"),
          light("2026-03-06T21:02:00", 60.0, "Ha"), light("2026-03-06T21:03:00", 60.0, "OIII", "science"),
          light("2026-03-06T21:04:00", 60.0, ""), light("2026-03-06T21:05:00", 60.0)},
         true,
         "2026-03-06T21:00:00",
         "2026-03-06T21:05:00",
         "2026-03-06T21:06:00",
         "Ha, OIII, SII"},
        {"a light without an exposure ends when it was taken",
         {light("2026-03-06T21:00:00", std::nullopt)},
         true,
         "2026-03-06T21:00:00",
         "2026-03-06T21:00:00",
         "2026-03-06T21:00:00",
         ""},
        {"a block of processing output alone is not listed", {stack}, false, {}, {}, {}, ""},
        {"a block of calibration frames alone is not listed", {flat}, false, {}, {}, {}, ""},
    };
    // Runs parallel to cases: ids[i] is the block made for cases[i], which the checking loop
    // depends on.
    std::vector<int64_t> ids;
    for (auto& c : cases) {
        ids.push_back(block(m31, "2026-03-06", "Cam"));
        // Taken by value, because the project and the block are filled in for the insert while the
        // case itself stays as written.
        for (auto f : c.frames) {
            f.project_id = m31;
            f.session_id = ids.back();
            frame(f);
        }
    }
    const auto rows = nights(std::vector<std::string>{"2026-03-06"});
    // The night read alone and within the whole listing read alike.
    auto all = nights();
    // Leaves the one night in its listed order, so the comparison covers the order of the rows as
    // well as their fields.
    std::erase_if(all, [](const auto& r) { return r.night != "2026-03-06"; });
    EXPECT_EQ(rows, all);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto* r = row(rows, ids[i]);
        // A mismatch ends the test, for example when a block of flats alone turns up in the
        // listing.
        ASSERT_EQ(r != nullptr, c.listed);
        // A block that is rightly missing has no row left to check.
        if (!r) continue;
        EXPECT_EQ(r->first_captured_at, c.first);
        EXPECT_EQ(r->last_captured_at, c.last);
        EXPECT_EQ(r->ended_at, c.ended);
        EXPECT_EQ(r->filters, c.filters);
    }
}

TEST_F(NightFigures, DaysNarrowTheListingAndTheActivity)
{
    const auto rows = nights(std::vector<std::string>{"2026-03-02"});
    // The blocks second, near and untimed.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) EXPECT_EQ(r.night, "2026-03-02");
    EXPECT_TRUE(nights(std::vector<std::string>{"2026-03-03"}).empty());  // auxiliary lights alone
    // An empty list must not be taken for no restriction, which would return the whole archive.
    EXPECT_TRUE(nights(std::vector<std::string>{}).empty());
    const auto days = activity(std::vector<std::string>{"2026-03-01"});
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].date, "2026-03-01");
}

TEST_F(NightFigures, ActivityPerDate)
{
    const auto days = activity();
    // The hidden project's night and the auxiliary-only night give no record.
    ASSERT_EQ(days.size(), 2u);
    const auto& first = days[0];
    EXPECT_EQ(first.date, "2026-03-01");
    // The auxiliary block is among the ids; the flats-only block has no raw light.
    EXPECT_EQ(first.session_ids, (std::vector<int64_t>{main, aux}));
    EXPECT_EQ(first.sessions, 2);
    // The excluded light is counted here too, and the auxiliary one is kept apart.
    EXPECT_EQ(first.lights, 3);
    EXPECT_EQ(first.auxiliary_lights, 1);
    // The 5 s of the auxiliary light are not added.
    EXPECT_DOUBLE_EQ(first.integration_seconds, 900.0);
    // The auxiliary block has neither setup nor site, yet it is not counted: what is asked for is
    // missing assignments of science blocks.
    EXPECT_EQ(first.unassigned_sessions, 0);
    // The auxiliary block has no project and so adds no name.
    EXPECT_EQ(first.target_names, (std::vector<std::string>{"M 31"}));
    ASSERT_EQ(first.setups.size(), 1u);
    EXPECT_EQ(first.setups[0], (stats::ActivityGroup{1, "Main", "#abcdef"}));

    const auto& second_day = days[1];
    // The ids come in the order the blocks were made and not by capture time as in the night
    // listing: untimed is last here but first there.
    EXPECT_EQ(second_day.session_ids, (std::vector<int64_t>{second, near, untimed}));
    // Case-folded order: "M 32" before "m 33".
    EXPECT_EQ(second_day.target_names, (std::vector<std::string>{"M 32", "m 33"}));
    // Three blocks but two targets, as untimed has no project.
    EXPECT_EQ(second_day.target_count(), 2u);
    // near lacks setup and site although its position matches the Garden;
    // untimed lacks everything.
    EXPECT_EQ(second_day.unassigned_sessions, 2);
    // Far is assigned to second. The Garden comes from the position of near alone, so a matched
    // site is shown although its block counts as unassigned.
    ASSERT_EQ(second_day.sites.size(), 2u);
    EXPECT_EQ(second_day.sites[0].name, "Far");
    EXPECT_EQ(second_day.sites[1], (stats::ActivityGroup{1, "Garden", "#112233"}));
}

TEST_F(NightFigures, ProjectActivityLiftsTheCountingRestriction)
{
    // Asked for by its id, the project gives its night even though the activity of the whole
    // archive leaves it out.
    const auto own = activity(std::nullopt, hidden);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].date, "2026-03-04");
    EXPECT_EQ(own[0].session_ids, (std::vector<int64_t>{hidden_block}));
    // Both restrictions apply together: m33 has no light on the first day, and the other blocks of
    // the second day stay out.
    const auto narrowed = activity(std::vector<std::string>{"2026-03-01", "2026-03-02"}, m33);
    ASSERT_EQ(narrowed.size(), 1u);
    EXPECT_EQ(narrowed[0].session_ids, (std::vector<int64_t>{second}));
}

TEST_F(NightFigures, DossiersCarryAssignmentsAndVerdicts)
{
    set("UPDATE frame SET analysis_status_source = 'orbel_window' WHERE session_id = " + std::to_string(main) +
        " AND filter = 'OIII'");
    set("UPDATE frame SET analysis_status_source = 'manual' WHERE session_id = " + std::to_string(main) +
        " AND captured_at = '2026-03-01T21:30:00'");
    // Four lights for the filter list: one named, one without a filter, one with an empty name,
    // and an auxiliary one whose filter must not appear.
    const int64_t mixed = block(m31, "2026-03-01", "Cam");
    frame({.project_id = m31, .session_id = mixed, .exposure = 10.0, .filter = "L"});
    frame({.project_id = m31, .session_id = mixed, .exposure = 10.0});
    frame({.project_id = m31, .session_id = mixed, .exposure = 10.0, .filter = ""});
    frame({.project_id = m31, .session_id = mixed, .exposure = 10.0, .purpose = "auxiliary", .filter = "X"});

    // The repeated id gives one entry and the unknown one gives none, leaving main, near, mixed
    // and flats.
    const auto found = dossiers({main, main, 9999, near, mixed, flats});
    ASSERT_EQ(found.size(), 4u);
    EXPECT_FALSE(found.count(9999));
    const auto& d = found.at(main);
    EXPECT_EQ(d.project_name, "M 31");
    EXPECT_EQ(d.setup_name, "Main");
    EXPECT_EQ(d.setup_color, "#abcdef");
    EXPECT_EQ(d.site_name, "Garden");
    EXPECT_EQ(d.lights, 3);
    EXPECT_DOUBLE_EQ(d.integration_seconds, 900.0);
    // 900 s less the 300 s of the excluded light.
    EXPECT_DOUBLE_EQ(d.usable_seconds, 600.0);
    // The two lights given a verdict source above; the third, taken at 01:05, has none.
    EXPECT_EQ(d.reviewed_lights, 2);
    EXPECT_EQ(d.excluded_lights, 1);
    EXPECT_EQ(d.filters, (std::vector<stats::SessionFilter>{{"Ha"}, {"OIII"}}));
    // Unassessed: usable in full.
    EXPECT_DOUBLE_EQ(found.at(near).usable_seconds, found.at(near).integration_seconds);
    // The match by position is not passed off as an assignment.
    EXPECT_FALSE(found.at(near).site_id);
    // Lights without a filter name come first as "-"; auxiliary lights are not science.
    EXPECT_EQ(found.at(mixed).filters, (std::vector<stats::SessionFilter>{{"-"}, {"L"}}));
    // A block without science lights has zero figures and no filters.
    EXPECT_EQ(found.at(flats).lights, 0);
    EXPECT_TRUE(found.at(flats).filters.empty());
}

TEST_F(NightFigures, DossiersReadInChunksOfFiveHundred)
{
    std::vector<int64_t> ids;
    db::session_scope([&](db::Session& s) {
        // 1200 ids make chunks of 500, 500 and 200. The blocks hold no frames, and each must still
        // get its dossier.
        for (int i = 0; i < 1200; ++i) {
            s.execute("INSERT INTO session (session_date) VALUES ('2025-01-01')");
            ids.push_back(s.last_insert_id());
        }
    });
    const int statements = db::session_scope([&](db::Session& s) {
        // Created in a new session just before the read, so the inserts above are not counted.
        test::StatementCounter counter(s);
        const auto found = stats::session_dossiers(s, ids);
        EXPECT_EQ(found.size(), 1200u);
        return counter.count();
    });
    EXPECT_EQ(statements, 9);  // blocks, figures and filters for each of three chunks
    const int for_missing = db::session_scope([&](db::Session& s) {
        test::StatementCounter counter(s);
        EXPECT_TRUE(stats::session_dossiers(s, {424242}).empty());
        return counter.count();
    });
    // When the first statement finds no block, the figures and filters are not queried.
    EXPECT_EQ(for_missing, 1);
}

TEST_F(NightFigures, OneNightIsABoundedNumberOfStatements)
{
    // However many nights the archive holds, one night's re-read is the same few statements.
    auto count = [&] {
        // Both reads share one session and one counter, so the number is the cost of refreshing a
        // night's row and its calendar day together.
        return db::session_scope([&](db::Session& s) {
            test::StatementCounter counter(s);
            const std::vector<std::string> day{"2026-03-02"};
            stats::night_summaries(s, day);
            stats::session_activity(s, day);
            return counter.count();
        });
    };
    const int before = count();
    // Months run through 1 to 9 and days through 10 to 19, so n = 13 gives 2025-05-13. The pairs
    // repeat after 90 steps at the earliest, which makes these 40 different nights.
    for (int n = 0; n < 40; ++n) {
        const int64_t b = block(m31, "2025-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10), "Cam");
        frame({.project_id = m31, .session_id = b, .captured_at = "2025-01-01T22:00:00"});
    }
    // A statement issued per night or per block of the archive would raise the second count.
    EXPECT_EQ(count(), before);
    EXPECT_LE(before, 5);
}

TEST_F(NightFigures, EmptyCatalogueGivesNothing)
{
    set("DELETE FROM frame");
    // The blocks, projects and sites are still there; without lights they give no rows.
    EXPECT_TRUE(nights().empty());
    EXPECT_TRUE(activity().empty());
    // An empty list of ids gives an empty map, not the dossiers of the whole archive.
    EXPECT_TRUE(dossiers({}).empty());
}

}  // namespace
