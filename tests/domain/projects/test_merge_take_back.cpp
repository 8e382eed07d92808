// A merge taken back leaves the catalogue exactly as it was: each case builds
// the smallest catalogue that once came back different, merges, takes the
// merges back newest first and compares every table (record time stamps left
// out) with the catalogue before.
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/sky/field_preferences.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using Keys = std::vector<std::string>;

// Named, not anonymous: the test files of this folder are compiled together.
namespace take_back_cases {

// Checks that undoing project merges restores rows, ids, names and order, also when merges are
// chained or an undo is asked for out of turn. A test builds its projects in one in_unit call that
// hands back the ids, keeps a dump() as text, merges in a further unit and calls take_back_all().
// The dump has to be taken after the setup and before the first merge. Comparing the two texts
// catches differences that no single query asks about, while the queries name the value at stake.
// The case of the older record makes no such comparison, because its result differs on purpose.
class TakeBackTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so no catalogue carries over from one
    // case to the next.
    test::TempDataHome home;

    // Runs f as one unit of work and passes its result out, which is how the setup lambdas return
    // their ids. The write lock is taken before f reads anything, so what f looks up and what it
    // then changes belong to the same locked unit.
    template <class F>
    auto in_unit(F&& f)
    {
        return db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            return f(s);
        });
    }

    // Opens a scope of its own, so call it between units and not from inside an in_unit callback.
    std::string dump()
    {
        return db::session_scope([](db::Session& s) { return test::catalogue_dump(s, {}, test::Stamps::Left); });
    }

    // Takes back every record, newest first, wherever it now lies.
    void take_back_all()
    {
        in_unit([](db::Session& s) {
            // The query is run afresh on each round and yields an empty optional once the table
            // has no rows, which ends the loop. This relies on undo deleting the record it takes
            // back; a record left in place would be picked again without end.
            while (auto rec = s.scalar_int("SELECT id FROM project_merge ORDER BY id DESC LIMIT 1")) {
                // The target is read at the moment of the undo because undoing a newer merge can
                // change which project holds an older record.
                const int64_t target = *s.scalar_int("SELECT target_id FROM project_merge WHERE id = ?", *rec);
                project_split::undo(s, target, *rec);
            }
            return 0;
        });
    }
};

// A project with one night of two lights pointing at `ra`.
int64_t project_with_night(test::StructureBuilder& b, const std::string& name, const std::string& night,
                           double ra = 83.8)
{
    const int64_t p = b.project(name);
    const int64_t blk = b.block(p, night);
    // The lights carry the project's name as their object, matching the alias added below. No case
    // passes its own ra, so all these projects point at the same place in the sky.
    for (int i = 0; i < 2; ++i) b.frame({.block = blk, .project = p, .object = name, .ra = ra, .dec = -5.4});
    b.alias(name, p);
    return p;
}

// Keeps the order sessions_of gives. Callers that take front() need a project with at least one
// block.
std::vector<int64_t> blocks_of(db::Session& s, int64_t project)
{
    std::vector<int64_t> out;
    for (const auto& m : project_merge::sessions_of(s, project)) out.push_back(m.session_id);
    return out;
}

}  // namespace take_back_cases

using take_back_cases::TakeBackTest;


// Chains G1 into G2 into G3. The 7200 second Ha goal of G1 first moves to G2 and is then dropped,
// because G3 has its own Ha goal of 3600 seconds. Two undos must bring it back to G1, past the
// project that held it only in between.
TEST_F(TakeBackTest, ADroppedGoalReturnsToTheProjectThatStatedIt)
{
    struct Ids {
        int64_t g1, g2, g3, goal1;
    };
    const Ids ids = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        Ids i{};
        i.g1 = take_back_cases::project_with_night(b, "G1", "2026-01-01");
        i.g2 = take_back_cases::project_with_night(b, "G2", "2026-01-02");
        i.g3 = take_back_cases::project_with_night(b, "G3", "2026-01-03");
        i.goal1 = b.goal(i.g1, "signal", "Ha", 7200);
        b.goal(i.g3, "signal", "Ha", 3600);
        return i;
    });
    const std::string before = dump();
    in_unit([&](db::Session& s) {
        project_merge::merge(s, ids.g1, ids.g2);
        const auto p = project_merge::plan(s, ids.g2, ids.g3);
        EXPECT_EQ(p.goals_kept, Keys{"Ha"});  // G3 states Ha already: G1's goal is dropped
        project_merge::merge(s, ids.g2, ids.g3);
        return 0;
    });
    take_back_all();
    EXPECT_EQ(dump(), before);
    db::session_scope([&](db::Session& s) {
        // Looked up by its old id: a goal recreated under a new id would fail here even with the
        // right label and seconds.
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM capture_goal WHERE id = ?", ids.goal1), ids.g1);
        EXPECT_EQ(s.scalar_double("SELECT target_seconds FROM capture_goal WHERE project_id = ?", ids.g1), 7200.0);
        // G2 stated no goal itself, so one left here would mean the undo had stopped at the
        // halfway holder.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM capture_goal WHERE project_id = ?", ids.g2), 0);
    });
}

TEST_F(TakeBackTest, ALightOfNoProjectInAMovedBlockGetsNoProjectBack)
{
    struct Ids {
        int64_t n1, n2, night, stray, targets_own;
    };
    const Ids ids = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        Ids i{};
        i.n1 = take_back_cases::project_with_night(b, "N1", "2026-02-01");
        // Read before the second night is added, so the project has just one block and front() can
        // only be that one.
        i.night = take_back_cases::blocks_of(s, i.n1).front();
        b.block(i.n1, std::string("2026-02-03"));  // a second night, for merging single nights
        i.n2 = take_back_cases::project_with_night(b, "N2", "2026-02-02");
        i.stray = b.frame({.block = i.night, .project = std::nullopt, .object = std::string("N1")});
        // A flat of the target's that was filed into the source's night.
        i.targets_own = b.frame({.block = i.night, .project = i.n2, .type = "flat"});
        return i;
    });
    const std::string before = dump();
    // Both rounds use the same ids and the same dump. The second one therefore also depends on the
    // first having restored the catalogue completely.
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole project" : "single nights");
        in_unit([&](db::Session& s) {
            if (whole)
                project_merge::merge(s, ids.n1, ids.n2);
            else
                project_merge::merge(s, ids.n1, ids.n2, std::vector<int64_t>{ids.night});
            // The merge files the stray light under the target, as any block move does.
            EXPECT_EQ(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", ids.stray), ids.n2);
            return 0;
        });
        take_back_all();
        db::session_scope([&](db::Session& s) {
            // A NULL project reads as an empty optional. A missing frame would read the same way,
            // and the dump comparison below tells the two apart.
            EXPECT_FALSE(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", ids.stray));
            // This flat lay in the moved night but belonged to the target before the merge, so
            // handing the whole night back to the source must not take the flat along.
            EXPECT_EQ(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", ids.targets_own), ids.n2);
        });
        EXPECT_EQ(dump(), before);
    }
}

TEST_F(TakeBackTest, HiddenFieldOverlaysComeBackWithTheProject)
{
    const auto [h1, h2] = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t a = take_back_cases::project_with_night(b, "H1", "2026-03-01");
        const int64_t c = take_back_cases::project_with_night(b, "H2", "2026-03-02");
        // H1's entry first, so putting it back at the end would also differ.
        field_preferences::save_hidden_objects(s, a, {"NGC 1977", "M 43"});
        field_preferences::save_hidden_objects(s, c, {"NGC 1980"});
        return std::pair(a, c);
    });
    const std::string before = dump();
    in_unit([&](db::Session& s) {
        project_merge::merge(s, h1, h2);
        // The merged project's entry has to be gone at this point, otherwise the later check could
        // pass on an entry that was never removed.
        EXPECT_TRUE(field_preferences::hidden_objects(s, h1).empty());
        return 0;
    });
    take_back_all();
    EXPECT_EQ(dump(), before);
    db::session_scope([&](db::Session& s) {
        // Compared as sets, so this says nothing about order; the place of the entry among the
        // stored overlays is covered by the dump.
        EXPECT_EQ(field_preferences::hidden_objects(s, h1), (std::set<std::string>{"M 43", "NGC 1977"}));
    });
}

TEST_F(TakeBackTest, AStackingPlanRenamedByTheMergeTakesItsNameBack)
{
    const auto [p1, p2, plan] = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t a = take_back_cases::project_with_night(b, "Proj 1", "2026-04-01");
        const int64_t c = take_back_cases::project_with_night(b, "Proj 2", "2026-04-02");
        b.plan(a, "Stack");
        const int64_t moved = b.plan(c, "Stack");
        return std::tuple(a, c, moved);
    });
    const std::string before = dump();
    in_unit([&](db::Session& s) {
        // Proj 2 is the source here. Its plan arrives where a plan named Stack already exists, so
        // it is the moving one that gets the source's name appended.
        project_merge::merge(s, p2, p1);
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan), "Stack (Proj 2)");
        return 0;
    });
    take_back_all();
    EXPECT_EQ(dump(), before);
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan), "Stack");
    });
}

TEST_F(TakeBackTest, AHiddenUncountedProjectComesBackHiddenAndUncounted)
{
    const auto [a, c] = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t x = take_back_cases::project_with_night(b, "Faint", "2026-05-01");
        const int64_t y = take_back_cases::project_with_night(b, "Bright", "2026-05-02");
        // Values that differ from a plain new project's, so an undo that recreated the row without
        // restoring these columns would show in the dump.
        s.execute("UPDATE project SET hidden = 1, in_statistics = 0, status = 'paused', rating = 2 WHERE id = ?", x);
        return std::pair(x, y);
    });
    const std::string before = dump();
    in_unit([&](db::Session& s) { return project_merge::merge(s, a, c).frames; });
    take_back_all();
    EXPECT_EQ(dump(), before);
}

TEST_F(TakeBackTest, AnEarlierMergeIsNotTakenBackBeforeALaterOneOfTheSameNight)
{
    struct Ids {
        int64_t p1, p2, night;
    };
    const Ids ids = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        Ids i{};
        i.p1 = take_back_cases::project_with_night(b, "P1", "2026-06-01");
        i.night = take_back_cases::blocks_of(s, i.p1).front();
        // Only one of the two nights is merged away, so P1 still exists and can be the target of
        // the second merge.
        b.block(i.p1, std::string("2026-06-02"));
        i.p2 = take_back_cases::project_with_night(b, "P2", "2026-06-03");
        b.block(i.p2, std::string("2026-06-04"));
        b.block(i.p2, std::string("2026-06-05"));
        return i;
    });
    const std::string before = dump();
    const auto [first, second] = in_unit([&](db::Session& s) {
        project_merge::merge(s, ids.p1, ids.p2, std::vector<int64_t>{ids.night});
        // Ids grow with each merge, so the highest one right after a merge is that merge's record.
        const int64_t r1 = *s.scalar_int("SELECT MAX(id) FROM project_merge");
        const auto p2_nights = take_back_cases::blocks_of(s, ids.p2);
        // Sends the same night back to P1. The first record now describes a move that a later one
        // has built on, which is what must block its undo.
        project_merge::merge(s, ids.p2, ids.p1, std::vector<int64_t>{ids.night, p2_nights.front()});
        const int64_t r2 = *s.scalar_int("SELECT MAX(id) FROM project_merge");
        return std::pair(r1, r2);
    });
    in_unit([&](db::Session& s) {
        // Asks for the record's present target instead of assuming it is still P2.
        const int64_t holder = *s.scalar_int("SELECT target_id FROM project_merge WHERE id = ?", first);
        const auto p = project_split::plan_undo(s, holder, first);
        EXPECT_NE(std::find(p.blockers.begin(), p.blockers.end(), "later_merge"), p.blockers.end());
        // The exception is caught inside the unit, which then carries on and ends normally.
        // Anything a refused undo had already written would therefore stay and show up in the
        // final dump.
        EXPECT_THROW(project_split::undo(s, holder, first), project_split::SplitRefused);
        // Refused: the record is still there to be taken back in its turn.
        EXPECT_TRUE(s.scalar_int("SELECT 1 FROM project_merge WHERE id = ?", first));
        EXPECT_TRUE(s.scalar_int("SELECT 1 FROM project_merge WHERE id = ?", second));
        return 0;
    });
    take_back_all();
    EXPECT_EQ(dump(), before);
}

// A panel merged away whole, its emptied mosaic then given nights and merged
// away too: the panel's record lost its mosaic with the second merge and
// regains it only when that one is taken back, so it waits for it.
TEST_F(TakeBackTest, APanelMergedAwayWaitsForTheLaterMergeThatRemovedItsMosaic)
{
    struct Ids {
        int64_t panel, mosaic, other, keeper;
    };
    const Ids ids = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        Ids i{};
        i.panel = take_back_cases::project_with_night(b, "Panel 1", "2026-08-01");
        i.keeper = take_back_cases::project_with_night(b, "Keeper", "2026-08-02");
        i.other = take_back_cases::project_with_night(b, "Other", "2026-08-03");
        // Starts with no nights of its own; it is a mosaic only through the panel that points to
        // it in the next statement.
        i.mosaic = b.project("Veil mosaic");
        s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", i.mosaic, i.panel);
        return i;
    });
    const std::string before = dump();
    const auto [panel_gone, mosaic_gone] = in_unit([&](db::Session& s) {
        // Merging the panel whole takes away the mosaic's only panel. That leaves an ordinary
        // empty project, which the next merge fills with nights.
        project_merge::merge(s, ids.panel, ids.keeper);
        const int64_t r1 = *s.scalar_int("SELECT MAX(id) FROM project_merge");
        project_merge::merge(s, ids.other, ids.mosaic);
        project_merge::merge(s, ids.mosaic, ids.keeper);
        const int64_t r3 = *s.scalar_int("SELECT MAX(id) FROM project_merge");
        // Confirms that the mosaic's row is really gone, since the refusal below rests on the
        // panel having no mosaic to return to.
        EXPECT_FALSE(db::get<db::Project>(s, ids.mosaic));
        return std::pair(r1, r3);
    });
    in_unit([&](db::Session& s) {
        const auto p = project_split::plan_undo(s, ids.keeper, panel_gone);
        EXPECT_NE(std::find(p.blockers.begin(), p.blockers.end(), "later_merge"), p.blockers.end());
        EXPECT_THROW(project_split::undo(s, ids.keeper, panel_gone), project_split::SplitRefused);
        EXPECT_TRUE(s.scalar_int("SELECT 1 FROM project_merge WHERE id = ?", panel_gone));
        // The later merge goes back first; then the panel returns into its mosaic.
        project_split::undo(s, ids.keeper, mosaic_gone);
        // The merge of Other into the mosaic is still in force here. The panel waits only for the
        // merge that removed its mosaic, not for each newer record.
        EXPECT_TRUE(project_split::plan_undo(s, ids.keeper, panel_gone).possible());
        project_split::undo(s, ids.keeper, panel_gone);
        EXPECT_EQ(db::get<db::Project>(s, ids.panel)->mosaic_id, ids.mosaic);
        return 0;
    });
    // Only the record of Other's merge into the mosaic is left for this call.
    take_back_all();
    EXPECT_EQ(dump(), before);
}

// Rewrites a fresh record into its older form and checks that undo still accepts it, falling back
// to defaults for what the record doesn't say.
TEST_F(TakeBackTest, ARecordWrittenBeforeTheNewKeysIsTakenBackAsBefore)
{
    const auto [a, c, plan] = in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t x = take_back_cases::project_with_night(b, "Old 1", "2026-07-01");
        const int64_t y = take_back_cases::project_with_night(b, "Old 2", "2026-07-02");
        b.plan(x, "Stack");
        const int64_t moved = b.plan(y, "Stack");
        s.execute("UPDATE project SET hidden = 1, in_statistics = 0 WHERE id = ?", y);
        return std::tuple(x, y, moved);
    });
    in_unit([&](db::Session& s) {
        // This is the only merge in the catalogue, so the SELECT and the UPDATE on project_merge
        // below can do without a WHERE.
        project_merge::merge(s, c, a);
        // The record as merges wrote it before: none of the later keys.
        Json rec = Json::parse(*s.scalar_text("SELECT record FROM project_merge"));
        for (const char* key : {"unfiled_frame_ids", "target_frame_ids", "renamed_plans", "hidden_objects",
                                "hidden_objects_at", "mosaic_of_records"})
            rec.erase(key);
        rec["source"].erase("hidden");
        rec["source"].erase("in_statistics");
        for (auto& g : rec["dropped_goals"]) g.erase("id");
        s.execute("UPDATE project_merge SET record = ?", json_dumps(rec));
        return 0;
    });
    take_back_all();
    db::session_scope([&](db::Session& s) {
        const auto back = *db::get<db::Project>(s, c);
        EXPECT_EQ(back.name, "Old 2");
        // Old 2 was hidden and uncounted before the merge. With both keys gone from the record, it
        // comes back visible and counted.
        EXPECT_FALSE(back.hidden);
        EXPECT_TRUE(back.in_statistics);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM stacking_plan WHERE id = ?", plan), c);
        // The plan returns to its project but keeps the name the merge gave it, since the record
        // no longer lists renamed plans.
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan), "Stack (Old 2)");
    });
}
