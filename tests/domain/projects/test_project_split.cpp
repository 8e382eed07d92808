/*
 * Checks how a recorded merge is taken back and how chosen nights are split off into another
 * project, together with the plans that announce both. Most tests build the same two small
 * projects, merge the second into the first, and use the record left by that merge to ask for a
 * plan or an undo. Plans are checked through their keys for blockers and notes, and results by
 * querying the rows directly. The table tests give each case a fresh data home, because a case may
 * change the catalogue before it asks for its plan. The last test spreads its work over several
 * session scopes, since it compares what remains after a unit has failed.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using project_split::SplitPlan;
using project_split::SplitRefused;
using Keys = std::vector<std::string>;

namespace {

// Gives each test a data home and a way to run its body as one unit of work.
class SplitTest : public ::testing::Test {
protected:
    test::TempDataHome home;

    template <class F>
    void in_unit(F&& f)
    {
        // The write lock is taken before the body runs, and the body's checks read through the
        // same session as its writes. A failed ASSERT in the body ends the body only.
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            f(s);
        });
    }
};

// "M 31" with three nights; "M31 wrong" with two, both pointing at M 31.
struct Pair {
    // Zero means not filled in yet. In the merges below b is the source and a the target.
    int64_t a = 0, b = 0;
    // Filled in date order, so index 0 is the earliest night of its project.
    std::vector<int64_t> a_blocks, b_blocks;
};

// Builds seven frames: three lights for the first project, two for the second, and one bias in
// each night of the second. Several counts below rest on these numbers.
Pair pair_of_projects(db::Session& s)
{
    test::StructureBuilder bld(s);
    Pair p;
    p.a = bld.project("M 31");
    p.b = bld.project("M31 wrong");
    for (const char* night : {"2026-07-01", "2026-07-02", "2026-07-03"}) {
        p.a_blocks.push_back(bld.block(p.a, std::string(night)));
        bld.frame(
            {.block = p.a_blocks.back(), .project = p.a, .object = std::string("M 31"), .ra = 10.68, .dec = 41.27});
    }
    for (const char* night : {"2026-07-05", "2026-07-06"}) {
        p.b_blocks.push_back(bld.block(p.b, std::string(night)));
        bld.frame({.block = p.b_blocks.back(),
                   .project = p.b,
                   .object = std::string("M31 wrong"),
                   .ra = 10.68,
                   .dec = 41.27});
        // The bias lies in a filed block but names no project. It makes the difference between
        // frames and pool frames in the plans, and it must still name none after a merge or a
        // split.
        bld.frame({.block = p.b_blocks.back(), .project = std::nullopt, .type = "bias", .exposure = 0});
    }
    // Each alias matches the OBJECT its project's lights carry, which decides whether an alias
    // follows the nights or is kept.
    bld.alias("M 31", p.a);
    bld.alias("M31 wrong", p.b);
    return p;
}

// Expects exactly one record for the project. It uses EXPECT because an ASSERT cannot be used in a
// function that returns a value; with no record it reports the failure and returns 0.
int64_t only_record(db::Session& s, int64_t project)
{
    auto rows = project_split::recorded(s, project);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? 0 : rows.front().record_id;
}

}  // namespace

// Sets the source's own columns, goals, plan and artifact before a whole merge, then checks three
// stages in turn: what the record lists, what the undo plan announces, and what the undo writes.
TEST_F(SplitTest, TakingBackAWholeMergeWritesTheProjectAgainFromItsRecord)
{
    in_unit([](db::Session& s) {
        const Pair p = pair_of_projects(s);
        test::StructureBuilder bld(s);
        // The columns get values of their own here, because the merge removes this row and the
        // undo can take them only from the record.
        db::Project b = *db::get<db::Project>(s, p.b);
        b.status = "completed";
        b.rating = 5;
        b.notes = "two nights";
        b.catalog_id = "M 31";
        b.ra = 10.68;
        b.dec = 41.27;
        b.framing_rotation_deg = 12.5;
        b.hidden = true;
        db::update(s, b);
        bld.goal(p.a, "signal", "Ha", 3600);
        // "HA" and "Ha" share the normalized label "ha", so the target already has this goal.
        bld.goal(p.b, "signal", "HA", 1800, 10);  // dropped by the merge
        const int64_t moved_goal = bld.goal(p.b, "filter", "L", 600);
        bld.plan(p.a, "Final");
        // Differs from the target's "Final" only in case, so the merge has to rename it; the undo
        // must bring back the spelling "final".
        const int64_t plan = bld.plan(p.b, "final");
        const int64_t art = bld.artifact(p.b);

        project_merge::merge(s, p.b, p.a);
        // The plan renamed on the way over takes its own name back with the project.
        const auto records = project_split::recorded(s, p.a);
        // An ASSERT, because the lines after it read the first element.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].source_name, "M31 wrong");
        EXPECT_EQ(records[0].recorded_sessions, 2);
        EXPECT_TRUE(records[0].complete());

        const SplitPlan plan_back = project_split::plan(s, p.a, "undo", records[0].record_id);
        EXPECT_EQ(plan_back.blockers, Keys{});
        EXPECT_EQ(plan_back.notes, (Keys{"project_restored", "aliases_follow"}));
        EXPECT_TRUE(plan_back.creates_project);
        EXPECT_EQ(plan_back.name, "M31 wrong");
        EXPECT_EQ(plan_back.sessions.size(), 2u);
        // Only the two lights count; the two bias frames belong to no project and are left out.
        EXPECT_EQ(plan_back.frames, 2);
        EXPECT_EQ(plan_back.artifacts, 1);
        EXPECT_EQ(plan_back.plans, 1);
        // One goal that moved to the target plus the one that was dropped and exists only in the
        // record.
        EXPECT_EQ(plan_back.goals, 2);
        EXPECT_EQ(plan_back.aliases_moved, Keys{"M31 wrong"});
        // The three nights the target had before the merge.
        EXPECT_EQ(plan_back.remaining_sessions, 3);

        const auto r = project_split::undo(s, p.a, records[0].record_id);
        EXPECT_TRUE(r.created);
        EXPECT_EQ(r.separated_name, "M31 wrong");
        // Reads the project by the id the undo returns, since the restored row need not have its
        // former id.
        const db::Project back = *db::get<db::Project>(s, r.separated_id);
        EXPECT_EQ(back.status, "completed");
        EXPECT_EQ(back.rating, 5);
        EXPECT_EQ(back.notes, "two nights");
        EXPECT_EQ(back.catalog_id, "M 31");
        EXPECT_EQ(back.framing_rotation_deg, 12.5);
        EXPECT_TRUE(back.hidden);  // as the user had left it
        EXPECT_TRUE(back.in_statistics);
        for (int64_t blk : p.b_blocks)
            EXPECT_EQ(s.scalar_int("SELECT project_id FROM session WHERE id = ?", blk), back.id);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM pipeline_artifact WHERE id = ?", art), back.id);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM stacking_plan WHERE id = ?", plan), back.id);
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan), "final");  // its own name again
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM capture_goal WHERE id = ?", moved_goal), back.id);
        // Looked up by content because the dropped goal is written as a new row. The spelling "HA"
        // and both targets have to survive, not just the normalized label.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM capture_goal WHERE project_id = ? AND label = 'HA'"
                               " AND target_seconds = 1800 AND target_frames = 10",
                               back.id),
                  1);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = 'M31 wrong'"), back.id);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM frame WHERE project_id IS NULL"), 2);  // bias stayed pooled
        // Taking the merge back uses its record up.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0);
    });
}

// Moving one of two nights leaves the source project in place, so the undo has to return the night
// to that row and must not write the project again.
TEST_F(SplitTest, PartialMergeIsTakenBackIntoTheSourceRowUntouched)
{
    in_unit([](db::Session& s) {
        const Pair p = pair_of_projects(s);
        project_merge::merge(s, p.b, p.a, std::vector<int64_t>{p.b_blocks[1]});
        // Changed after the merge on purpose: if the undo rewrote the row from the record, this
        // note would be lost.
        db::Project b = *db::get<db::Project>(s, p.b);
        b.notes = "edited since";
        db::update(s, b);
        const int64_t rec = only_record(s, p.a);
        const SplitPlan back = project_split::plan_undo(s, p.a, rec);
        EXPECT_EQ(back.notes, Keys{"project_reused"});
        EXPECT_FALSE(back.creates_project);
        const auto r = project_split::undo(s, p.a, rec);
        EXPECT_FALSE(r.created);
        EXPECT_EQ(r.separated_id, p.b);
        EXPECT_EQ(db::get<db::Project>(s, p.b)->notes, "edited since");
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM session WHERE id = ?", p.b_blocks[1]), p.b);
    });
}

// Each case starts from a finished whole merge, may first disturb the catalogue, and then returns
// an undo plan. The keys are compared as whole lists, so their order is checked too.
TEST_F(SplitTest, UndoPlansNameTheirBlockersAndNotes)
{
    struct Case {
        const char* name;
        std::function<SplitPlan(db::Session&, const Pair&)> plan;
        Keys blockers;
        Keys notes;
    };
    const std::vector<Case> cases{
        {"missing project",
         [](db::Session& s, const Pair&) { return project_split::plan_undo(s, 999, 1); },
         {"unknown_project"},
         {}},
        {"no record chosen",
         [](db::Session& s, const Pair& p) { return project_split::plan_undo(s, p.a, std::nullopt); },
         {"unknown_record"},
         {}},
        {"another project's record",
         [](db::Session& s, const Pair& p) {
             // The record exists but belongs to the first project, so asking for it through a
             // third one counts as unknown.
             const int64_t third = test::StructureBuilder(s).project("Third");
             return project_split::plan_undo(s, third, only_record(s, p.a));
         },
         {"unknown_record"},
         {}},
        {"name taken since",
         [](db::Session& s, const Pair& p) {
             // A filler first: the freed id of the source must not come back under its name.
             test::StructureBuilder(s).project("Filler");
             // A new project now holds the name that the restored one would need, which blocks the
             // undo although the material is all there.
             test::StructureBuilder(s).project("M31 wrong");
             return project_split::plan_undo(s, p.a, only_record(s, p.a));
         },
         {"name_taken"},
         {"project_restored", "aliases_follow"}},
        {"a night split off since",
         [](db::Session& s, const Pair& p) {
             // One of the two nights that came with the merge moves on to a third project. The
             // undo remains possible for the other night, so this gives a note and not a blocker.
             project_split::split(s, p.a, {p.b_blocks[0]}, "Elsewhere");
             return project_split::plan_undo(s, p.a, only_record(s, p.a));
         },
         {},
         {"project_restored", "partly_gone", "aliases_follow"}},
        {"a damaged record",
         [](db::Session& s, const Pair& p) {
             // A record that cannot be parsed is still listed, with zero nights, and does not
             // throw. The plan then has nothing to give back and says so with a blocker.
             const int64_t rec = only_record(s, p.a);
             s.execute("UPDATE project_merge SET record = '{not json' WHERE id = ?", rec);
             EXPECT_EQ(project_split::recorded(s, p.a).at(0).recorded_sessions, 0);
             return project_split::plan_undo(s, p.a, rec);
         },
         {"nothing_recorded"},
         {"project_restored"}},
        {"other mode",
         [](db::Session& s, const Pair& p) { return project_split::plan(s, p.a, "shred"); },
         {"mode_unavailable"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataHome fresh;
        in_unit([&](db::Session& s) {
            const Pair p = pair_of_projects(s);
            project_merge::merge(s, p.b, p.a);
            const SplitPlan plan = c.plan(s, p);
            EXPECT_EQ(plan.blockers, c.blockers);
            EXPECT_EQ(plan.notes, c.notes);
        });
    }
}

// Only asks for plans, on two projects that were never merged. Notes are given even when a blocker
// is present, so both lists are compared in every case.
TEST_F(SplitTest, SplitPlansNameTheirBlockersAndNotes)
{
    struct Case {
        const char* name;
        std::function<std::vector<int64_t>(const Pair&)> nights;
        // The name as a user might type it; name_after is what the plan makes of it.
        std::string typed;
        Keys blockers;
        Keys notes;
        std::string name_after;
    };
    // Typed names are cleaned before they are compared: "  m 032 " becomes "M 32", while "m31"
    // becomes "M 31" and so collides with the project's own name. The alias follows when all
    // nights go, and is kept when nights with the same OBJECT stay behind.
    const std::vector<Case> cases{
        {"nothing ticked",
         [](const Pair&) { return std::vector<int64_t>{}; },
         "Andromeda",
         {"nothing_selected"},
         {"project_restored", "belongings_stay"},
         "Andromeda"},
        {"every night",
         [](const Pair& p) { return p.a_blocks; },
         "Andromeda",
         {"nothing_left"},
         {"project_restored", "belongings_stay", "aliases_follow"},
         "Andromeda"},
        {"blank name",
         [](const Pair& p) { return std::vector<int64_t>{p.a_blocks[0]}; },
         "  \t ",
         {"empty_name"},
         {"project_restored", "belongings_stay", "aliases_kept"},
         ""},
        {"its own name",
         [](const Pair& p) { return std::vector<int64_t>{p.a_blocks[0]}; },
         "m31",
         {"name_taken"},
         {"project_restored", "belongings_stay", "name_normalised", "aliases_kept"},
         "M 31"},
        {"a loosely spelt designation",
         [](const Pair& p) { return std::vector<int64_t>{p.a_blocks[0]}; },
         "  m 032 ",
         {},
         {"project_restored", "belongings_stay", "name_normalised", "aliases_kept"},
         "M 32"},
        {"pool frames in the nights",
         [](const Pair& p) { return std::vector<int64_t>{p.b_blocks[0]}; },
         "Second",
         {},
         {"project_restored", "belongings_stay", "aliases_kept", "calibration_kept"},
         "Second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataHome fresh;
        in_unit([&](db::Session& s) {
            const Pair p = pair_of_projects(s);
            // Only the second project has bias frames, so the pool case has to run on it. Wrapping
            // the text in std::string compares characters and not pointers; if the case is
            // renamed, this line must be changed with it.
            const int64_t project = c.name == std::string("pool frames in the nights") ? p.b : p.a;
            const SplitPlan plan = project_split::plan(s, project, "split", std::nullopt, c.nights(p), c.typed);
            EXPECT_EQ(plan.blockers, c.blockers);
            EXPECT_EQ(plan.notes, c.notes);
            EXPECT_EQ(plan.name, c.name_after);
        });
    }
}

// Splits off one of two nights and checks both sides: the night and its light move, while the goal
// and the artifact stay with the project.
TEST_F(SplitTest, SplitMovesNightsFramesAndAliasesAndLeavesBelongings)
{
    in_unit([](db::Session& s) {
        const Pair p = pair_of_projects(s);
        test::StructureBuilder bld(s);
        const int64_t goal = bld.goal(p.b, "signal", "Ha", 3600);
        const int64_t art = bld.artifact(p.b);
        const SplitPlan plan = project_split::plan_split(s, p.b, {p.b_blocks[1]}, "M 33");
        // The chosen night holds one light and one bias, counted separately because only the light
        // changes its project.
        EXPECT_EQ(plan.frames, 1);
        EXPECT_EQ(plan.pool_frames, 1);
        const auto r = project_split::split(s, p.b, {p.b_blocks[1]}, "M 33");
        EXPECT_TRUE(r.created);
        EXPECT_EQ(r.separated_name, "M 33");
        EXPECT_EQ(r.sessions, 1);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM session WHERE id = ?", p.b_blocks[1]), r.separated_id);
        // One and not two: the bias moves with its block but still names no project.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM frame WHERE project_id = ?", r.separated_id), 1);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM capture_goal WHERE id = ?", goal), p.b);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM pipeline_artifact WHERE id = ?", art), p.b);
        // A split writes no merge record, which is why the undo tried next finds nothing to take
        // back.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0);
        EXPECT_THROW(project_split::separate(s, p.b, "undo"), SplitRefused);
        // EXPECT_THROW above checks only the type of the exception; catching it by hand makes its
        // blockers readable.
        try {
            project_split::separate(s, p.b, "undo");
        } catch (const SplitRefused& e) {
            EXPECT_EQ(e.blockers(), Keys{"unknown_record"});
        }
        try {
            project_split::separate(s, p.b, "shred");
        } catch (const SplitRefused& e) {
            EXPECT_EQ(e.blockers(), Keys{"mode_unavailable"});
        }
    });
}

// Takes the same project back twice, first while its mosaic can still hold it and then after the
// mosaic has itself been placed in another.
TEST_F(SplitTest, ARestoredProjectGoesBackIntoItsMosaicOnlyWhileThatStands)
{
    in_unit([](db::Session& s) {
        const Pair p = pair_of_projects(s);
        test::StructureBuilder bld(s);
        // A mosaic is an ordinary project row that others point to through mosaic_id, so the test
        // can set the link by hand.
        const int64_t mosaic = bld.project("Andromeda mosaic");
        s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", mosaic, p.b);
        project_merge::merge(s, p.b, p.a);
        const int64_t rec = only_record(s, p.a);
        const auto r = project_split::undo(s, p.a, rec);
        EXPECT_EQ(db::get<db::Project>(s, r.separated_id)->mosaic_id, mosaic);

        // Merges the restored project once more. The earlier record is used up, so only_record
        // finds just the new one.
        project_merge::merge(s, r.separated_id, p.a);
        const int64_t again = only_record(s, p.a);
        const int64_t holder = bld.project("Big mosaic");
        s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", holder, mosaic);  // the holder became a panel
        const auto r2 = project_split::undo(s, p.a, again);
        // The holder still exists but belongs to a larger mosaic, so the project comes back
        // without a mosaic and the undo does not fail.
        EXPECT_FALSE(db::get<db::Project>(s, r2.separated_id)->mosaic_id);
    });
}

// Starts from a real partial merge so that the record is valid, then adds plans and goals to its
// JSON to bring about clashes that the merge did not produce.
TEST_F(SplitTest, AReturningPlanOrGoalMeetsWhatTheDestinationHoldsAlready)
{
    in_unit([](db::Session& s) {
        const Pair p = pair_of_projects(s);
        test::StructureBuilder bld(s);
        project_merge::merge(s, p.b, p.a, std::vector<int64_t>{p.b_blocks[0]});
        // Hand-made record of plans and goals that came along, now meeting namesakes.
        const int64_t plan = bld.plan(p.a, "Main");
        // These two names are taken at the destination. The returning "Main" meets "main"
        // regardless of case, then "Main (2)", and so ends up as "Main (3)".
        bld.plan(p.b, "main");
        bld.plan(p.b, "Main (2)");
        const int64_t goal = bld.goal(p.a, "signal", "Ha", 3600);
        // Shares the normalized label "ha" with the goal that is due to return, which therefore
        // remains in the project it is in now.
        bld.goal(p.b, "signal", "ha", 100);
        const int64_t rec = only_record(s, p.a);
        Json doc = Json::parse(*s.scalar_text("SELECT record FROM project_merge WHERE id = ?", rec));
        doc["plan_ids"] = Json::array({plan});
        doc["goal_ids"] = Json::array({goal});
        // Three dropped goals with three outcomes: "HA" is not written because the destination has
        // "ha", "R" is left out with its negative target, and "G" is written although it has no
        // target_frames.
        doc["dropped_goals"] = Json::array({Json::parse(R"({"kind": "signal", "label": "HA", "normalized_label": "ha",
            "target_seconds": 50.0, "target_frames": null})"),
                                            Json::parse(R"({"kind": "filter", "label": "R", "normalized_label": "r",
            "target_seconds": -5.0})"),
                                            Json::parse(R"({"kind": "filter", "label": "G", "normalized_label": "g",
            "target_seconds": 60})")});
        s.execute("UPDATE project_merge SET record = ? WHERE id = ?", json_dumps(doc), rec);
        project_split::undo(s, p.a, rec);
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan), "Main (3)");
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM stacking_plan WHERE id = ?", plan), p.b);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM capture_goal WHERE id = ?", goal), p.a);     // stays
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM capture_goal WHERE project_id = ?", p.b), 2);  // ha and G
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM capture_goal WHERE label = 'R'"), 0);
    });
}

// Sends C's nights through A to B and back, to show that a record can be used from whichever
// project holds its nights at the time.
TEST_F(SplitTest, RecordsFollowTheirMaterialThroughChainsOfMerges)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder bld(s);
        const int64_t a = bld.project("A"), b = bld.project("B"), c = bld.project("C");
        // Keyed by the project that first owned the nights, so the checks can still name C's
        // blocks after they have moved.
        std::map<int64_t, std::vector<int64_t>> blocks;
        for (int64_t pid : {a, b, c})
            for (const char* night : {"2026-01-01", "2026-01-02"}) {
                blocks[pid].push_back(bld.block(pid, std::string(night)));
                bld.frame({.block = blocks[pid].back(), .project = pid});
            }
        project_merge::merge(s, c, a);                                                    // C into A
        // A holds four nights at this point and gives up two, so it stays as a project and its own
        // nights do not move.
        project_merge::merge(s, a, b, std::vector<int64_t>{blocks[c][0], blocks[c][1]});  // C's nights on to B
        // The record of C followed its nights, so C can still come back from B.
        const auto at_b = project_split::recorded(s, b);
        // Records are listed newest first: the merge of A into B comes before that of C into A.
        ASSERT_EQ(at_b.size(), 2u);
        EXPECT_EQ(at_b[0].source_name, "A");
        EXPECT_EQ(at_b[1].source_name, "C");
        // The record of C has left A altogether and is not listed in both places.
        EXPECT_TRUE(project_split::recorded(s, a).empty());
        // Newest first: C's nights go back to A, and C's record with them.
        project_split::undo(s, b, at_b[0].record_id);
        const auto at_a = project_split::recorded(s, a);
        ASSERT_EQ(at_a.size(), 1u);
        EXPECT_EQ(at_a[0].source_name, "C");
        EXPECT_TRUE(project_split::recorded(s, b).empty());
        const auto back_c = project_split::undo(s, a, at_a[0].record_id);
        EXPECT_EQ(back_c.separated_name, "C");
        // All three projects end with two nights each. The count alone could hide a swap, so C's
        // blocks are also checked by id below.
        for (int64_t pid : {a, b, back_c.separated_id})
            EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM session WHERE project_id = ?", pid), 2);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM session WHERE project_id = ? AND id IN (?, ?)",
                               back_c.separated_id, blocks[c][0], blocks[c][1]),
                  2);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0);
    });
}

// First counts the row changes an operation makes, then runs it again once per change with the
// trap set one further each time. After each failure the catalogue must match the dump taken at
// the start.
TEST_F(SplitTest, EveryWriteThatFailsLeavesTheCatalogueAsItWas)
{
    Pair p;
    int64_t rec = 0;
    // The setup has a session scope of its own, so it is already in place when the failing units
    // below are undone.
    db::session_scope([&](db::Session& s) {
        p = pair_of_projects(s);
        test::StructureBuilder bld(s);
        bld.goal(p.a, "signal", "Ha", 3600);
        // The matching goal and plan names make the merge drop one goal and rename one plan, which
        // gives the undo more kinds of rows to write and so more places to fail.
        bld.goal(p.b, "signal", "Ha", 1800);
        bld.plan(p.a, "Main");
        bld.plan(p.b, "Main");
        bld.artifact(p.b);
        project_merge::merge(s, p.b, p.a);
        rec = project_split::recorded(s, p.a).at(0).record_id;
    });
    struct Op {
        const char* name;
        std::function<void(db::Session&)> run;
    };
    // Both operations start from the same merged state. The lambdas refer to the pair and the
    // record id by reference, which works because the setup above has already filled them.
    const std::vector<Op> ops{
        {"undo", [&](db::Session& s) { project_split::undo(s, p.a, rec); }},
        {"split",
         [&](db::Session& s) {
             // Mixes a night the project always had with one that came through the merge.
             project_split::split(s, p.a, {p.a_blocks[0], p.b_blocks[1]}, "Other");
         }},
    };
    const std::string before = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    // Thrown to leave the counting run by an exception, so that its changes are undone and the
    // failing runs start from the same catalogue.
    struct Done {};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        int64_t writes = 0;
        try {
            db::session_scope([&](db::Session& s) {
                // SQLite's running total of changed rows; it must not move while plans are made,
                // which shows that planning writes nothing.
                const int64_t changes = test::total_changes(s);
                project_split::plan(s, p.a, "undo", rec);
                project_split::plan(s, p.a, "split", std::nullopt, {p.a_blocks[0]}, "Other");
                EXPECT_EQ(test::total_changes(s), changes);
                // The limit is far out of reach, so the triggers only count here and do not abort.
                test::arm_write_trap(s, 1000000000);
                op.run(s);
                // Read before the throw, while the counter table still holds the count of this
                // run.
                writes = test::trapped_writes(s);
                throw Done{};
            });
        } catch (const Done&) {}
        // Without this check, an operation that wrote to none of the trapped tables would skip the
        // loop below and pass untested.
        ASSERT_GT(writes, 0);
        // With n = 1 the first row change aborts, and with n = writes the last one does, when
        // everything else has been done.
        for (int64_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            EXPECT_THROW(db::session_scope([&](db::Session& s) {
                             test::arm_write_trap(s, n);
                             op.run(s);
                         }),
                         DatabaseError);
            // Read in a new session scope with the time stamps included, so even a changed
            // updated_at would count as a difference.
            EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), before);
        }
    }
}
