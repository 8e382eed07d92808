/*
 * Checks the per-project figures and the two flags, hidden and in_statistics, that say whether a
 * project is shown and counted. The tests fill a temporary catalogue, read the overview, and
 * compare it with known numbers or with figures computed directly from the frames. The setters
 * answer with a row of the same type as the overview, so the two are also compared with each
 * other. The last test looks at the SQL itself and makes sure that neither way of reading touches
 * the frames.
 */
#include "base/errors.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/visibility.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace keldary;
using projects::ProjectVisibility;

namespace {

// The insert fills in the id, which is why it can be returned from the same object. A mosaic has
// to be added before its panels, since they refer to it by id.
int64_t add_project(db::Session& s, const std::string& name, std::optional<int64_t> mosaic = std::nullopt)
{
    db::Project p;
    p.name = name;
    p.mosaic_id = mosaic;
    db::insert(s, p);
    return p.id;
}

// The result refers into the given rows, which have to outlive it. A name that is not there
// throws, and for a name used twice the first row is taken.
const ProjectVisibility& named(const std::vector<ProjectVisibility>& rows, const std::string& name)
{
    for (const auto& r : rows)
        if (r.name == name) return r;
    throw std::runtime_error("no row " + name);
}

class VisibilityTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with a data home
    // of its own.
    test::TempDataHome home;
};

}  // namespace

TEST_F(VisibilityTest, OverviewCountsNightsRawScienceLightsAndNamesTheMosaic)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder b(s);
        const int64_t mosaic = add_project(s, "veil mosaic");
        const int64_t panel = add_project(s, "Veil East", mosaic);
        const int64_t other = add_project(s, "andromeda");
        const int64_t b1 = b.block({}, {}, {}, std::string("2026-08-10"));
        const int64_t b2 = b.block({}, {}, {}, std::string("2026-08-12"));
        const int64_t b3 = b.block({}, {}, {}, std::string("2026-08-12"));  // same night, another block
        const int64_t undated = b.block();
        struct Spec {
            int64_t block;
            const char* type;
            double exposure;
            std::optional<std::string> origin;
            std::optional<std::string> purpose;
        };
        // Only 300, 120 and 30 remain as raw science lights, 450 s in all; a light without a
        // purpose counts like one marked as science. The frame of the undated block adds its 30 s
        // but no night, and the two blocks of 2026-08-12 make one night, so there are two.
        for (const Spec& spec : std::vector<Spec>{{b1, "light", 300, {}, {}},
                                                  {b2, "light", 120, {}, std::string("science")},
                                                  {b3, "light", 60, {}, std::string("auxiliary")},  // not counted
                                                  {b3, "flat", 2, {}, {}},                          // not a light
                                                  {b2, "light", 600, std::string("stack"), {}},     // processed
                                                  {undated, "light", 30, {}, {}}}) {
            auto f = b.frame(spec.block, spec.type);
            f.project_id = panel;
            f.exposure_seconds = spec.exposure;
            f.processing_origin = spec.origin;
            f.capture_purpose = spec.purpose;
            b.add(f);
        }
        (void)other;
    });
    const auto rows = db::session_scope([](db::Session& s) { return projects::overview(s); });
    ASSERT_EQ(rows.size(), 3u);
    // By plain byte order the capital V of Veil East would come before the small a of andromeda,
    // so this order only holds with case ignored.
    EXPECT_EQ(rows[0].name, "andromeda");  // ordered by lower-cased name
    EXPECT_EQ(rows[1].name, "Veil East");
    EXPECT_EQ(rows[2].name, "veil mosaic");
    const auto& panel = named(rows, "Veil East");
    EXPECT_EQ(panel.nights, 2);
    EXPECT_DOUBLE_EQ(panel.integration_seconds, 300 + 120 + 30);
    EXPECT_EQ(panel.last_night, "2026-08-12");
    EXPECT_EQ(panel.mosaic_name, "veil mosaic");
    // The figures stay with the project the frames belong to: the mosaic gets nothing from its
    // panel. Without frames the numbers are zero, the last night is unset, and the project still
    // counts.
    const auto& empty = named(rows, "veil mosaic");
    EXPECT_EQ(empty.nights, 0);
    EXPECT_DOUBLE_EQ(empty.integration_seconds, 0.0);
    EXPECT_FALSE(empty.last_night);
    EXPECT_FALSE(empty.mosaic_name);
    EXPECT_TRUE(empty.counts());
}

TEST_F(VisibilityTest, FlagsFollowTheRuleThatAVisibleProjectAlwaysCounts)
{
    const int64_t id = db::session_scope([](db::Session& s) { return add_project(s, "M 31"); });
    db::session_scope([&](db::Session& s) {
        // Each step below starts from the state the previous one left, so their order matters.
        // Here the project is visible, and taking it out of the statistics is refused.
        EXPECT_THROW(projects::set_in_statistics(s, id, false), ValueError);
        auto visible = projects::set_in_statistics(s, id, true);  // accepted, changes nothing
        ASSERT_TRUE(visible);
        EXPECT_TRUE(visible->in_statistics);

        auto hidden = projects::set_hidden(s, id, true);
        ASSERT_TRUE(hidden);
        EXPECT_TRUE(hidden->hidden);
        EXPECT_TRUE(hidden->in_statistics);  // hiding changes no figure
        EXPECT_TRUE(hidden->counts());

        // The same call that threw above is accepted now, because the project is hidden.
        auto out = projects::set_in_statistics(s, id, false);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->in_statistics);
        EXPECT_FALSE(out->counts());

        auto shown = projects::set_hidden(s, id, false);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->hidden);
        EXPECT_TRUE(shown->in_statistics);  // showing puts it back into the figures
    });
}

TEST_F(VisibilityTest, UnknownProjectIsAnsweredWithNothingAndNothingIsWritten)
{
    // The catalogue holds no project at all. Taking an unknown one out of the statistics answers
    // with nothing and does not throw, unlike the same request for a visible project.
    db::session_scope([](db::Session& s) {
        EXPECT_FALSE(projects::set_hidden(s, 4711, true));
        EXPECT_FALSE(projects::set_in_statistics(s, 4711, false));
        EXPECT_TRUE(projects::overview(s).empty());
    });
}

TEST_F(VisibilityTest, OrdersByCaseFoldedNameThenIdAndSettersAnswerWithTheOverviewRow)
{
    const auto ids = db::session_scope([](db::Session& s) {
        test::CatalogueBuilder b(s);
        std::vector<int64_t> made;
        for (const char* name :
             {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "VEIL", "\xCF\x83\xCE\xB1\xCE\xB2", "veil", "andromeda"})
            made.push_back(add_project(s, name));
        const int64_t block = b.block({}, {}, {}, std::string("2026-08-10"));
        s.execute("UPDATE session SET project_id = ? WHERE id = ?", made[1], block);
        // The rows are written by plain SQL and not by the builder, so the figures have to come
        // out right for frames inserted this way too.
        s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, frame_type, "
                  "analysis_status, analysis_status_source,"
                  " exposure_seconds, created_at) VALUES (?, ?, 1, 'a.fits', 'light', 'included', 'auto', 120.0, 'x'),"
                  " (?, ?, 1, 'b.fits', 'flat', 'included', 'auto', 2.0, 'x')",
                  block, made[1], block, made[1]);
        return made;
    });
    auto rows = db::session_scope([](db::Session& s) { return projects::overview(s); });
    std::vector<int64_t> order;
    for (const auto& r : rows) order.push_back(r.project_id);
    // Greek capitals fold to the small letters (SQLite's lower() leaves them), so "σαβ" comes before "ΣΟΦΙΑ".
    EXPECT_EQ(order, (std::vector<int64_t>{ids[4], ids[1], ids[3], ids[2], ids[0]}));
    // Each project is visible already, so this call changes nothing and its answer has to equal
    // the overview row in every compared field. A session of its own is opened for each call.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto fresh = db::session_scope([&](db::Session& s) { return projects::set_hidden(s, r.project_id, false); });
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, r);
    }
    // This is VEIL, which owns both frames. The flat shares the night of the light and adds no
    // exposure, hence one night and 120 s.
    EXPECT_EQ(rows[1].nights, 1);
    EXPECT_DOUBLE_EQ(rows[1].integration_seconds, 120.0);
}

namespace {

// The figures as the frames define them: per project, the dated blocks of its
// captures and the exposure of its raw science lights in whole microseconds,
// a copy on another storage location counted nowhere.
std::vector<ProjectVisibility> overview_from_frames(db::Session& s)
{
    // The condition for a capture comes from the rollup and is put into all three subqueries, so
    // nights, exposure and last night are taken from the same set of frames.
    const std::string capture = db::rollup::kIsCapture;
    // NULLIF turns an empty date into NULL, which COUNT and MAX both skip, so such a block adds no
    // night, just like one without a date. Each exposure is rounded to whole microseconds before
    // it is added, a missing one counting as 0, so the sum is an exact integer whatever the order
    // of the rows. The left join keeps projects without a mosaic.
    auto& st = s.prepare(
        "SELECT project.id, project.name, project.hidden, project.in_statistics,"
        " (SELECT COUNT(DISTINCT NULLIF(session.session_date, '')) FROM frame JOIN session ON session.id ="
        " frame.session_id WHERE frame.project_id = project.id AND " +
        capture +
        "),"
        " (SELECT SUM(CAST(round(ifnull(frame.exposure_seconds, 0) * 1000000) AS INTEGER)) FROM frame"
        " WHERE frame.project_id = project.id AND frame.frame_type = 'light' AND frame.processing_origin IS NULL"
        " AND (frame.capture_purpose IS NULL OR frame.capture_purpose = 'science') AND " +
        capture +
        "),"
        " (SELECT MAX(NULLIF(session.session_date, '')) FROM frame JOIN session ON session.id = frame.session_id"
        " WHERE frame.project_id = project.id AND " +
        capture +
        "),"
        " mosaic.name FROM project LEFT JOIN project AS mosaic ON mosaic.id = project.mosaic_id");
    std::vector<ProjectVisibility> rows;
    while (st.step()) {
        ProjectVisibility r;
        r.project_id = st.get_int(0);
        r.name = st.get_text(1);
        r.hidden = st.get_bool(2);
        r.in_statistics = st.get_bool(3);
        r.nights = int(st.get_int(4));
        // SUM over no rows is NULL and not 0, so a project without lights needs its own case.
        // Seconds are formed only after adding: 0.1 s and 0.2 s are 100000 + 200000, divided once
        // to 0.3.
        r.integration_seconds = st.is_null(5) ? 0.0 : double(st.get_int(5)) / 1e6;
        r.last_night = st.get_opt_text(6);
        r.mosaic_name = st.get_opt_text(7);
        rows.push_back(std::move(r));
    }
    // The statement is only borrowed from the session, so it is reset once the last row is read
    // and not left in the middle of its run.
    st.reset();
    return rows;
}

}  // namespace

// Random catalogues: blocks sharing a date, undated and empty-dated blocks,
// frames of every type, purpose and origin, frames outside any block or
// project, fractional exposures, hidden projects and mosaics, and copies of
// frames on a second storage location. The overview read from the rollup
// equals the figures counted from the frames, row for row, and after a
// flag change too.
TEST_F(VisibilityTest, OverviewFromTheRollupEqualsTheFiguresOfTheFramesOnRandomCatalogues)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed gets a catalogue of its own, so nothing from an earlier round can enter the
        // figures.
        test::TempDataHome fresh;
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, so n has to be at least 1. A seed repeats its catalogue within one
        // build, but another standard library or compiler may draw other values.
        auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        db::session_scope([&](db::Session& s) {
            test::CatalogueBuilder b(s);
            db::StorageLocation backup;
            backup.label = "Backup";
            backup.volume_id = "vol-backup";
            db::insert(s, backup);
            std::vector<int64_t> projects;
            // The first check passes for any roll, so there is at least one project; the frames
            // below pick from this list and could not do so if it were empty.
            for (int i = 0; i < 1 + roll(6); ++i) {
                // The empty check has to come first, since a roll over no projects has no valid
                // range. Only projects added earlier can be picked, so a mosaic never refers to
                // itself or in a circle.
                const std::optional<int64_t> mosaic = !projects.empty() && roll(4) == 0
                    ? std::optional(projects[size_t(roll(int(projects.size())))])
                    : std::nullopt;
                // Only four names exist, p0 to p3, so several projects often share one.
                projects.push_back(add_project(s, "p" + std::to_string(roll(4)), mosaic));
                // Only hidden projects may get in_statistics = 0, which keeps the rule that a
                // visible project counts.
                if (roll(3) == 0)
                    s.execute("UPDATE project SET hidden = 1, in_statistics = ? WHERE id = ?", roll(2),
                              projects.back());
            }
            const std::vector<std::optional<std::string>> dates{std::nullopt, std::string(""),
                                                                std::string("2026-08-10"), std::string("2026-08-11"),
                                                                std::string("2026-09-01")};
            // The first entry stands for no block, so some frames lie outside any of them.
            std::vector<std::optional<int64_t>> blocks{std::nullopt};
            for (int i = 0; i < 1 + roll(8); ++i) blocks.push_back(b.block({}, {}, {}, dates[size_t(roll(5))]));
            const std::vector<std::string> types{"light", "light", "flat", "dark"};
            const std::vector<std::optional<std::string>> purposes{std::nullopt, std::string("science"),
                                                                   std::string("auxiliary")};
            // Listing the empty origin twice makes about two thirds of the frames raw; light is
            // doubled in the types for the same reason, to leave enough frames that count.
            const std::vector<std::optional<std::string>> origins{std::nullopt, std::nullopt, std::string("stack")};
            for (int i = 0, n = roll(60); i < n; ++i) {
                auto f = b.frame(blocks[size_t(roll(int(blocks.size())))], types[size_t(roll(4))]);
                if (roll(6) != 0) f.project_id = projects[size_t(roll(int(projects.size())))];
                f.capture_purpose = purposes[size_t(roll(3))];
                f.processing_origin = origins[size_t(roll(3))];
                // Exposures run from 0.0 to 599.9 s in tenths, many of which have no exact binary
                // form, so the rounding to microseconds is put to the test. One frame in eight
                // keeps what the builder set.
                if (roll(8) != 0) f.exposure_seconds = double(roll(6000)) / 10.0;
                // The number sets one capture apart from the next, while a copy made below keeps
                // the hash of its original.
                f.file_hash = "sha-" + std::to_string(i);
                const auto original = b.add(f);
                if (roll(5) == 0) {
                    // The same capture on the backup, maybe in another block.
                    f.id = 0;
                    f.storage_location_id = backup.id;
                    // The other block may have another date, and the copy must not add that night
                    // to the project.
                    if (roll(2) == 0) f.session_id = blocks[size_t(roll(int(blocks.size())))];
                    b.add(f);
                }
                (void)original;
            }
        });
        db::session_scope([&](db::Session& s) {
            auto wanted = overview_from_frames(s);
            auto got = projects::overview(s);
            // The overview comes ordered by name, but the rows are compared by index, so both
            // lists have to run by project id.
            std::sort(got.begin(), got.end(), [](const auto& a, const auto& c) { return a.project_id < c.project_id; });
            ASSERT_EQ(got.size(), wanted.size());
            for (size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE("project " + std::to_string(wanted[i].project_id));
                EXPECT_EQ(got[i], wanted[i]);
                // Sets the flag to the value it already has, so the figures must stay as they were
                // in the answer.
                auto again = projects::set_hidden(s, got[i].project_id, got[i].hidden);
                ASSERT_TRUE(again);
                auto row = wanted[i];
                // Setting a project to visible also puts it back into the statistics, so the
                // expected row has to follow.
                if (!row.hidden) row.in_statistics = true;
                EXPECT_EQ(*again, row);
            }
        });
    }
}

// The overview reads the rollup and the small tables beside it: no statement
// it runs touches a frame row or a frame index.
TEST_F(VisibilityTest, OverviewReadsNoFrame)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder b(s);
        const int64_t project = add_project(s, "M 31");
        auto f = b.frame(b.block({}, {}, {}, std::string("2026-08-10")));
        f.project_id = project;
        f.exposure_seconds = 60;
        b.add(f);
        std::set<std::string> texts;
        {
            // The recorder lives only in this block: the frame written before and the plans asked
            // for afterwards stay out of the list. The texts are taken out before it ends.
            test::StatementTexts seen(s);
            EXPECT_EQ(projects::overview(s).size(), 1u);
            EXPECT_TRUE(projects::set_hidden(s, project, true));
            texts = seen.texts();
        }
        for (const auto& sql : texts) {
            // Only reading statements are examined, so the update made by the setter is passed
            // over. A search backwards from position 0 can match only at the very start, which
            // makes it a test for a prefix.
            if (sql.rfind("SELECT", 0) != 0 && sql.rfind("WITH", 0) != 0) continue;
            SCOPED_TRACE(sql);
            const std::string steps = test::query_plan(s, sql);
            // SQLite's query plan says SCAN for a walk through a whole table or index and SEARCH
            // for a lookup in part of it. Both are ruled out, since a lookup by index would still
            // read frames.
            EXPECT_EQ(steps.find("SCAN frame"), std::string::npos) << steps;
            EXPECT_EQ(steps.find("SEARCH frame"), std::string::npos) << steps;
        }
    });
}
