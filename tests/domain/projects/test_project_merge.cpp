/*
 * Exercises moving the nights, frames, artifacts, aliases, goals and plans of one project into
 * another, or grouping both as panels of a mosaic. A plan call reports blockers, notes and counts
 * without writing. A merge call takes the same arguments, refuses when blockers stand, and
 * otherwise moves the rows and, except in mosaic mode, stores a record of what moved. Most tests
 * build a small catalogue and check it inside one locked scope. The last ones use separate scopes
 * instead, because they compare dumps of the catalogue before and after a refused or failed
 * operation.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/project_merge.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using project_merge::MergePlan;
using project_merge::MergeRefused;
using Keys = std::vector<std::string>;

namespace {

class MergeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each starts with a data home of its
    // own.
    test::TempDataHome home;

    // Takes the write lock before f runs, so building, planning, merging and checking share one
    // scope and one lock. A fatal ASSERT inside f returns from the lambda alone, not from the test
    // body around it.
    template <class F>
    void in_unit(F&& f)
    {
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            f(s);
        });
    }
};

// Two projects of one target: "NGC 7000" (three nights, a flat filed under a
// flat wizard's OBJECT, a dark in the pool) and "NGC7000" (one night).
struct TwoNames {
    // Ids only, so the struct stays usable after the scope that built the rows has ended.
    int64_t source = 0, target = 0;
    std::vector<int64_t> blocks;  // the source's, in night order
    int64_t target_block = 0;
    // The frame belongs to the source but its block does not, so moving the source's nights alone
    // would leave it behind. The whole merge has to find it by its own project.
    int64_t loose_flat = 0;
    // Lies in the source's first night while its own project is null. Plans count it as a pool
    // frame, and a merge must leave that null in place.
    int64_t dark = 0;
};

TwoNames two_names(db::Session& s)
{
    test::StructureBuilder b(s);
    TwoNames t;
    t.target = b.project("NGC 7000");
    t.source = b.project("NGC7000");
    t.target_block = b.block(t.target, std::string("2026-08-01"));
    b.frame(
        {.block = t.target_block, .project = t.target, .object = std::string("NGC 7000"), .ra = 314.7, .dec = 44.3});
    const char* nights[] = {"2026-08-10", "2026-08-12", "2026-08-14"};
    const char* objects[] = {"NGC7000", "NGC7000", "ngc7000 west"};
    // Two lights a night make six. Their exposure is left to the builder, and the 1800 seconds
    // expected of a whole plan come to 300 for each. The third night carries a different object
    // name, which lets a partial merge split the aliases.
    for (int i = 0; i < 3; ++i) {
        t.blocks.push_back(b.block(t.source, std::string(nights[i])));
        for (int k = 0; k < 2; ++k)
            b.frame({.block = t.blocks.back(),
                     .project = t.source,
                     .object = std::string(objects[i]),
                     .ra = 314.7,
                     .dec = 44.3});
    }
    t.dark = b.frame({.block = t.blocks[0], .project = std::nullopt, .type = "dark", .exposure = 300});
    // A flat whose block went to no project while the frame took the night's project.
    const int64_t wizard = b.block(std::nullopt, std::string("2026-08-10"), std::string("L"));
    t.loose_flat = b.frame({.block = wizard, .project = t.source, .type = "flat", .object = std::string("FlatWizard")});
    // Each alias matches an object name used above: "NGC7000" on the first two nights, "ngc7000
    // west" on the third alone.
    b.alias("NGC7000", t.source);
    b.alias("ngc7000 west", t.source);
    return t;
}

}  // namespace

TEST_F(MergeTest, SessionsOfOrdersByNightAndMeasuresFromTheOtherCentre)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t a = b.project("A"), other = b.project("B");
        // Blocks are created as late, undated, early, so neither creation order nor its reverse
        // gives the expected result: the undated one first, then the dates ascending.
        const int64_t late = b.block(a, std::string("2026-09-02"));
        const int64_t undated = b.block(a, std::nullopt);
        const int64_t early = b.block(a, std::string("2026-09-01"));
        // Declination is in degrees, so 31.0 / 60.0 is 31 arcminutes. With the same right
        // ascension as the other project's single frame at declination 0, the separation is simply
        // that difference. The values 29 and 31 sit on either side of the limit where a session
        // counts as a separate field.
        b.frame({.block = late, .project = a, .ra = 10.0, .dec = 0.0 + 31.0 / 60.0, .exposure = 120});
        b.frame({.block = late, .project = a, .ra = 10.0, .dec = 0.0 + 31.0 / 60.0, .exposure = 180});
        b.frame({.block = early, .project = a, .ra = 10.0, .dec = 0.0 + 29.0 / 60.0});
        b.frame({.block = undated, .project = a});  // no pointing: no separation
        // Shares the undated block with one light and must not be counted, so that session still
        // reports a single light.
        b.frame({.block = undated, .project = a, .type = "flat"});
        const int64_t ob = b.block(other, std::string("2026-09-01"));
        b.frame({.block = ob, .project = other, .ra = 10.0, .dec = 0.0});

        auto rows = project_merge::sessions_of(s, a, other);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].session_id, undated);
        EXPECT_EQ(rows[1].session_id, early);
        EXPECT_EQ(rows[2].session_id, late);
        EXPECT_EQ(rows[0].lights, 1);
        EXPECT_FALSE(rows[0].separation_arcmin);
        EXPECT_NEAR(*rows[1].separation_arcmin, 29.0, 0.01);
        EXPECT_FALSE(rows[1].separate_field);
        EXPECT_NEAR(*rows[2].separation_arcmin, 31.0, 0.01);
        EXPECT_TRUE(rows[2].separate_field);
        EXPECT_EQ(rows[2].lights, 2);
        // The two lights of the late night add up: 120 + 180 = 300.
        EXPECT_DOUBLE_EQ(rows[2].seconds, 300.0);
        // Without a second project there is no centre to measure from, so even a night with
        // coordinates has no separation.
        EXPECT_FALSE(project_merge::sessions_of(s, a)[2].separation_arcmin);
    });
}

TEST_F(MergeTest, PlansGiveBlockersAndNotesInOrder)
{
    struct Case {
        const char* name;
        // Takes the ids as an argument because they do not exist until the loop has built the
        // catalogue for that case.
        std::function<MergePlan(db::Session&, const TwoNames&)> plan;
        Keys blockers;
        Keys notes;
    };
    // Both lists are compared in order, so a plan must report its blockers and notes in a fixed
    // sequence. Missing projects do not stop the check of the mode: the second case expects all
    // three blockers. Notes are still given beside some blockers, as with the unknown mode on two
    // valid projects.
    const std::vector<Case> cases{
        {"no source id",
         [](db::Session& s, const TwoNames& t) { return project_merge::plan(s, std::nullopt, t.target); },
         {"unknown_source"},
         {}},
        {"missing projects and an unknown mode",
         [](db::Session& s, const TwoNames&) { return project_merge::plan(s, 999, 998, std::nullopt, "glue"); },
         {"unknown_source", "unknown_target", "mode_unavailable"},
         {}},
        {"same project",
         [](db::Session& s, const TwoNames& t) { return project_merge::plan(s, t.source, t.source); },
         {"same_project"},
         {}},
        {"whole project",
         [](db::Session& s, const TwoNames& t) { return project_merge::plan(s, t.source, t.target); },
         {},
         {"source_removed", "calibration_kept"}},
        {"unknown mode beside a merge preview",
         [](db::Session& s, const TwoNames& t) {
             return project_merge::plan(s, t.source, t.target, std::nullopt, "glue");
         },
         {"mode_unavailable"},
         {"source_removed", "calibration_kept"}},
        {"no night ticked",
         [](db::Session& s, const TwoNames& t) {
             // An empty list differs from no list: nullopt means the whole project, while an empty
             // vector means that nothing was chosen and blocks the merge. No "calibration_kept" is
             // expected, since the night holding the dark is not among the chosen ones.
             return project_merge::plan(s, t.source, t.target, std::vector<int64_t>{});
         },
         {"nothing_selected"},
         {"source_kept", "aliases_split"}},
        {"two nights of three",
         [](db::Session& s, const TwoNames& t) {
             // The first night holds the dark, hence "calibration_kept". The third night stays and
             // keeps "ngc7000 west", hence "aliases_split".
             return project_merge::plan(s, t.source, t.target, std::vector<int64_t>{t.blocks[0], t.blocks[1]});
         },
         {},
         {"source_kept", "aliases_split", "calibration_kept"}},
        {"every night ticked is the whole project",
         [](db::Session& s, const TwoNames& t) { return project_merge::plan(s, t.source, t.target, t.blocks); },
         {},
         {"source_removed", "calibration_kept"}},
        {"mosaic answer with single nights",
         [](db::Session& s, const TwoNames& t) {
             // The proposal is still worked out although the single night blocks it. Both projects
             // point at 314.7, 44.3, which gives the "same_field" note.
             return project_merge::plan(s, t.source, t.target, std::vector<int64_t>{t.blocks[0]}, "mosaic", "Cygnus");
         },
         {"mosaic_needs_whole_project"},
         {"mosaic_created", "same_field"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new data home for each case, so two_names does not meet the projects built for the
        // case before.
        test::TempDataHome fresh;
        in_unit([&](db::Session& s) {
            const TwoNames t = two_names(s);
            const MergePlan p = c.plan(s, t);
            EXPECT_EQ(p.blockers, c.blockers);
            EXPECT_EQ(p.notes, c.notes);
            EXPECT_EQ(p.possible(), c.blockers.empty());
        });
    }
}

TEST_F(MergeTest, WholePlanCountsLooseFramesPoolAndAliases)
{
    in_unit([](db::Session& s) {
        const TwoNames t = two_names(s);
        test::StructureBuilder b(s);
        b.artifact(t.source);
        const MergePlan p = project_merge::plan(s, t.source, t.target);
        EXPECT_TRUE(p.whole_project);
        EXPECT_EQ(p.sessions.size(), 3u);
        EXPECT_EQ(p.frames, 7);  // six lights and the loose flat
        // The dark is counted here and not among the seven frames above, because it does not move.
        EXPECT_EQ(p.pool_frames, 1);
        EXPECT_EQ(p.artifacts, 1);
        EXPECT_EQ(p.aliases_moved, (Keys{"NGC7000", "ngc7000 west"}));
        EXPECT_TRUE(p.aliases_kept.empty());
        EXPECT_TRUE(p.source_removed);
        EXPECT_EQ(p.remaining_sessions, 0);
        EXPECT_DOUBLE_EQ(p.seconds(), 1800.0);
        EXPECT_EQ(p.lights(), 6);

        // A partial plan: the alias of the third night stays with nights that stay.
        const MergePlan part = project_merge::plan(s, t.source, t.target, std::vector<int64_t>{t.blocks[2], 12345});
        EXPECT_FALSE(part.whole_project);
        // Just the third night's two lights. The id 12345 belongs to no session and adds nothing,
        // and the loose flat stays because its block was not chosen.
        EXPECT_EQ(part.frames, 2);
        EXPECT_EQ(part.artifacts, 0);
        // The chosen third night is the one that carries "ngc7000 west", so that alias moves.
        // "NGC7000" is carried by the two nights that remain.
        EXPECT_EQ(part.aliases_moved, (Keys{"ngc7000 west"}));
        EXPECT_EQ(part.aliases_kept, (Keys{"NGC7000"}));
        EXPECT_EQ(part.remaining_sessions, 2);
    });
}

TEST_F(MergeTest, AnEmptySourceIsNothingSelectedEvenWithGoalsAndPlans)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t target = b.project("M 31"), source = b.project("M31");
        b.goal(source, "signal", "Ha", 3600);
        b.plan(source, "Ha stack");
        const MergePlan p = project_merge::plan(s, source, target);
        // Goals and plans are counted below but do not make a merge possible: a source without
        // nights or frames is still refused.
        EXPECT_EQ(p.blockers, Keys{"nothing_selected"});
        EXPECT_EQ(p.goals_moved, 1);
        EXPECT_EQ(p.plans_moved, 1);
    });
}

TEST_F(MergeTest, WholeMergeMovesEverythingAndWritesTheRecordInItsOrder)
{
    in_unit([](db::Session& s) {
        const TwoNames t = two_names(s);
        test::StructureBuilder b(s);
        // Fills a copy of the row and writes it back, so the snapshot in the merge record has real
        // values to show beside its nulls.
        db::Project src = *db::get<db::Project>(s, t.source);
        src.catalog_id = "NGC 7000";
        src.ra = 314.75;
        src.status = "inactive";
        src.rating = 4;
        src.notes = "Cygnus wall";
        src.framing_focal_length_mm = 530.0;
        db::update(s, src);
        const int64_t art = b.artifact(t.source);
        // Goals are matched by kind and normalised label. " ha " becomes "ha", the same as this
        // "Ha", so the source's goal is dropped and the target's 7200 seconds stand. "OIII" has no
        // counterpart and moves.
        b.goal(t.target, "signal", "Ha", 7200);
        const int64_t kept_goal = b.goal(t.source, "signal", "OIII", 3600, 12);
        const int64_t dropped_goal = b.goal(t.source, "signal", " ha ", 1800, 6);  // the target states it already
        // These two names occupy both the source plan's own name and the first alternative with
        // the source's name added. The moved plan therefore has to go on to the numbered form,
        // "(NGC7000 2)".
        b.plan(t.target, "Ha stack");
        b.plan(t.target, "ha stack (NGC7000)");
        const int64_t plan_moved = b.plan(t.source, "HA  Stack");
        // An older merge that went into the present source. Its target_id has to follow to the new
        // target, because the project it points at is about to be deleted.
        const int64_t earlier = [&] {
            db::ProjectMerge m;
            m.target_id = t.source;
            m.source_name = "Old";
            m.record = Json::object();
            db::insert(s, m);
            return m.id;
        }();

        const MergePlan p = project_merge::plan(s, t.source, t.target);
        EXPECT_EQ(p.notes, (Keys{"source_removed", "goals_kept", "plans_renamed", "calibration_kept"}));
        EXPECT_EQ(p.goals_kept, Keys{" ha "});
        EXPECT_EQ(p.goals_moved, 1);
        EXPECT_EQ(p.plans_renamed, 1);

        const auto r = project_merge::merge(s, t.source, t.target);
        EXPECT_EQ(r.mode, "merge");
        EXPECT_EQ(r.target_name, "NGC 7000");
        EXPECT_EQ(r.sessions, 3);
        EXPECT_EQ(r.frames, 7);
        EXPECT_EQ(r.artifacts, 1);
        EXPECT_TRUE(r.source_removed);

        EXPECT_FALSE(db::get<db::Project>(s, t.source));
        // One light the target had already, six from the source's nights and the loose flat make
        // eight. The dark is not among them.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM frame WHERE project_id = ?", t.target), 8);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", t.loose_flat), t.target);
        EXPECT_FALSE(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", t.dark));
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM pipeline_artifact WHERE id = ?", art), t.target);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM object_alias WHERE project_id = ?", t.target), 2);
        // The visible name keeps its capitals and double space, while the normalised one is lower
        // case with single spaces. Both columns must change together when a plan is renamed.
        EXPECT_EQ(s.scalar_text("SELECT name FROM stacking_plan WHERE id = ?", plan_moved), "HA  Stack (NGC7000 2)");
        EXPECT_EQ(s.scalar_text("SELECT normalized_name FROM stacking_plan WHERE id = ?", plan_moved),
                  "ha stack (ngc7000 2)");
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM capture_goal WHERE id = ?", kept_goal), t.target);
        // The target's "Ha" and the moved "OIII" remain. The dropped goal is deleted from the
        // table and survives in the record alone.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM capture_goal"), 2);
        EXPECT_EQ(s.scalar_int("SELECT target_id FROM project_merge WHERE id = ?", earlier), t.target);

        const std::string stored = *s.scalar_text("SELECT record FROM project_merge WHERE source_name = 'NGC7000'");
        // Compared as text, so key order, spacing and number forms such as 530.0 count as well as
        // the content. Lights are covered by session_ids, which leaves just the loose flat in
        // frame_ids. The dropped goal is written out in full because its row is gone, and the
        // renamed plan keeps its former names here.
        const std::string expected = "{\"source_id\": " + std::to_string(t.source) +
            ", \"source\": {\"name\": \"NGC7000\", \"catalog_id\": \"NGC 7000\", \"common_name\": null,"
            " \"object_type\": null, \"ra\": 314.75, \"dec\": null, \"status\": \"inactive\", \"rating\": 4,"
            " \"notes\": \"Cygnus wall\", \"framing_focal_length_mm\": 530.0, \"framing_rotation_deg\": null,"
            " \"mosaic_id\": null, \"hidden\": false, \"in_statistics\": true}, \"session_ids\": [" +
            std::to_string(t.blocks[0]) + ", " + std::to_string(t.blocks[1]) + ", " + std::to_string(t.blocks[2]) +
            "], \"frame_ids\": [" + std::to_string(t.loose_flat) + "], \"artifact_ids\": [" + std::to_string(art) +
            "], \"aliases\": [\"NGC7000\", \"ngc7000 west\"], \"plan_ids\": [" + std::to_string(plan_moved) +
            "], \"goal_ids\": [" + std::to_string(kept_goal) +
            "], \"dropped_goals\": [{\"kind\": \"signal\", \"label\": \" ha \", \"normalized_label\": \"ha\","
            " \"target_seconds\": 1800.0, \"target_frames\": 6, \"id\": " +
            std::to_string(dropped_goal) +
            "}], \"unfiled_frame_ids\": [], \"target_frame_ids\": [], \"renamed_plans\": [{\"id\": " +
            std::to_string(plan_moved) +
            ", \"name\": \"HA  Stack\", \"normalized_name\": \"ha stack\"}], \"mosaic_of_records\": []}";
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(s.scalar_int("SELECT whole_project FROM project_merge WHERE source_name = 'NGC7000'"), 1);
        EXPECT_EQ(s.scalar_int("SELECT source_removed FROM project_merge WHERE source_name = 'NGC7000'"), 1);
    });
}

TEST_F(MergeTest, PartialMergeMovesNightsAndTheAliasesNoStayingFrameCarries)
{
    in_unit([](db::Session& s) {
        const TwoNames t = two_names(s);
        test::StructureBuilder b(s);
        const int64_t third = b.project("Elsewhere");
        // A frame of a third project inside a moving night stays where it is.
        const int64_t stranger = b.frame({.block = t.blocks[2], .project = third});
        // Artifacts hang on the project rather than on a night, so this one must stay with the
        // source in a partial merge.
        const int64_t art = b.artifact(t.source);
        const auto r = project_merge::merge(s, t.source, t.target, std::vector<int64_t>{t.blocks[2]});
        EXPECT_FALSE(r.source_removed);
        EXPECT_EQ(r.sessions, 1);
        // The third night's own two lights. The stranger lies in the same block but belongs to
        // another project, so it is neither counted nor moved.
        EXPECT_EQ(r.frames, 2);
        EXPECT_TRUE(db::get<db::Project>(s, t.source));
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM session WHERE id = ?", t.blocks[2]), t.target);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM frame WHERE id = ?", stranger), third);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM pipeline_artifact WHERE id = ?", art), t.source);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = 'ngc7000 west'"), t.target);
        EXPECT_EQ(s.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = 'NGC7000'"), t.source);
        const auto rec = project_merge::read_record_document(s.scalar_text("SELECT record FROM project_merge"));
        EXPECT_EQ(rec.session_ids, std::vector<int64_t>{t.blocks[2]});
        // Empty because the loose flat belongs to no chosen night, so a partial merge leaves it
        // with the source.
        EXPECT_TRUE(rec.frame_ids.empty());
        EXPECT_TRUE(rec.artifact_ids.empty());
        EXPECT_EQ(rec.aliases, Keys{"ngc7000 west"});
        EXPECT_EQ(s.scalar_int("SELECT whole_project FROM project_merge"), 0);
    });
}

TEST_F(MergeTest, MosaicHoldersAreNeitherMergedIntoNorDeleted)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t mosaic = b.project("Veil");
        // The second argument files the new project as a panel of the mosaic, which is what makes
        // "Veil" a holder.
        const int64_t east = b.project("Veil East", mosaic);
        const int64_t other = b.project("Veil misc");
        b.frame({.block = b.block(other, std::string("2026-08-01")), .project = other});
        b.frame({.block = std::nullopt, .project = mosaic});  // a scan filed a frame under the mosaic

        // A project that holds panels cannot take in nights, even though it has a frame of its
        // own.
        const MergePlan into = project_merge::plan(s, other, mosaic);
        EXPECT_EQ(into.blockers, Keys{"mosaic_has_nights"});

        // In the other direction the holder can give its frame away, but it is not deleted
        // afterwards: "Veil East" still refers to it through mosaic_id.
        const MergePlan from = project_merge::plan(s, mosaic, other);
        EXPECT_TRUE(from.possible());
        EXPECT_FALSE(from.source_removed);
        EXPECT_EQ(from.notes.front(), "source_kept");
        project_merge::merge(s, mosaic, other);
        EXPECT_TRUE(db::get<db::Project>(s, mosaic));
        EXPECT_EQ(db::get<db::Project>(s, east)->mosaic_id, mosaic);
        // This is the only record so far, so the query needs no filter. The second merge below
        // adds another, and its query selects by source name.
        EXPECT_EQ(s.scalar_int("SELECT source_removed FROM project_merge"), 0);

        // The source that is a panel records its mosaic.
        const int64_t west = b.project("Veil West", mosaic);
        b.frame({.block = b.block(west, std::string("2026-08-03")), .project = west});
        project_merge::merge(s, west, other);
        const auto rec = project_merge::read_record_document(
            s.scalar_text("SELECT record FROM project_merge WHERE source_name = 'Veil West'"));
        EXPECT_EQ(rec.source["mosaic_id"], mosaic);
    });
}

TEST_F(MergeTest, MosaicAnswerGroupsAndMovesNothing)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t tile1 = b.project("M 8 Tile 1"), tile2 = b.project("M 8 Tile 2");
        b.frame({.block = b.block(tile2, std::string("2026-08-01")), .project = tile2});
        // Source and target are the two tiles, and no mosaic name is passed, so the plan has to
        // derive "M 8" from their names. It reports no frames or sessions, although the source has
        // one night, because this mode moves none.
        const MergePlan p = project_merge::plan(s, tile2, tile1, std::nullopt, "mosaic");
        ASSERT_TRUE(p.mosaic);
        EXPECT_EQ(p.mosaic->mosaic_name, "M 8");
        EXPECT_EQ(p.mosaic->panel_ids, (std::vector<int64_t>{tile1, tile2}));
        EXPECT_EQ(p.frames, 0);
        EXPECT_TRUE(p.sessions.empty());
        const auto r = project_merge::merge(s, tile2, tile1, std::nullopt, "mosaic");
        EXPECT_EQ(r.mode, "mosaic");
        EXPECT_EQ(r.sessions, 0);
        EXPECT_FALSE(r.source_removed);
        // The merge created the holder as an ordinary project row, and both tiles now point at it.
        // No merge record is written for this mode.
        const auto holder = db::select_one<db::Project>(s, "WHERE name = ?", std::string("M 8"));
        ASSERT_TRUE(holder);
        EXPECT_EQ(db::get<db::Project>(s, tile1)->mosaic_id, holder->id);
        EXPECT_EQ(db::get<db::Project>(s, tile2)->mosaic_id, holder->id);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0);

        // Extending: the target holds panels already.
        const int64_t tile3 = b.project("M 8 Tile 3");
        const MergePlan more = project_merge::plan(s, tile3, holder->id, std::nullopt, "mosaic");
        EXPECT_EQ(more.blockers, Keys{});
        EXPECT_EQ(more.notes, Keys{"mosaic_extended"});
        // A target that is a panel of a mosaic.
        const MergePlan taken = project_merge::plan(s, tile3, tile1, std::nullopt, "mosaic");
        // ...while the proposed name steps aside from the holder's own "M 8".
        EXPECT_EQ(taken.blockers, (Keys{"panel_taken"}));
        // The proposal is present despite the blocker. "M 8" is already the holder's name, so the
        // suggestion becomes "M 8 mosaic".
        ASSERT_TRUE(taken.mosaic);
        EXPECT_EQ(taken.mosaic->mosaic_name, "M 8 mosaic");
    });
}

TEST_F(MergeTest, RefusalsWriteNothingAndPlansChangeNothing)
{
    TwoNames t;
    // Built in its own scope so that the rows are stored before the following scopes read, merge
    // or dump them.
    db::session_scope([&](db::Session& s) { t = two_names(s); });
    const std::string before = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    db::session_scope([&](db::Session& s) {
        // Counts changes rather than comparing content, so a plan that wrote a row and then put it
        // back would be noticed too.
        const int64_t changes = test::total_changes(s);
        project_merge::plan(s, t.source, t.target);
        project_merge::plan(s, t.source, t.target, std::vector<int64_t>{t.blocks[0]});
        project_merge::plan(s, t.source, t.target, std::nullopt, "mosaic");
        EXPECT_EQ(test::total_changes(s), changes);
    });
    try {
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            // The exception leaves the scope as well as the merge, so the catch block below runs
            // after the session has ended.
            project_merge::merge(s, t.source, t.target, std::vector<int64_t>{});
        });
        FAIL() << "no refusal";
    } catch (const MergeRefused& e) {
        EXPECT_EQ(e.blockers(), Keys{"nothing_selected"});
        EXPECT_EQ(e.kind(), "MergeRefused");
        EXPECT_STREQ(e.what(), "nothing_selected");
    }
    EXPECT_STREQ(MergeRefused({}).what(), "refused");
    EXPECT_STREQ(MergeRefused({"unknown_source", "unknown_target"}).what(), "unknown_source, unknown_target");
    // A preview that went stale: the source was merged away meanwhile.
    db::session_scope([&](db::Session& s) { project_merge::merge(s, t.source, t.target); });
    const std::string merged = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    // The source no longer exists, so repeating the merge must throw, and the dump afterwards has
    // to equal the one taken after the first merge.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { project_merge::merge(s, t.source, t.target); }), MergeRefused);
    EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), merged);
    // Shows that the dump does reflect a merge. If it did not, the equality above would prove
    // nothing.
    EXPECT_NE(before, merged);
}

TEST_F(MergeTest, DeletingTheSourceScrubsItsIdFromRecordsAndOverlays)
{
    in_unit([](db::Session& s) {
        const TwoNames t = two_names(s);
        // The record of an unrelated merge whose stored snapshot names the present source as its
        // mosaic. The id sits inside JSON, where it has to be found and cleared separately from
        // the table columns.
        db::ProjectMerge other;
        other.target_id = t.target;
        other.source_name = "Panel";
        other.record = Json::parse(R"({"source_id": 77, "source": {"name": "Panel", "mosaic_id": )" +
                                   std::to_string(t.source) + "}}");
        db::insert(s, other);
        // The setting is keyed by project id written as text. The target's entry is there to show
        // that just the deleted source's key is removed.
        db::put_setting(s, "project_field_hidden_objects",
                        Json::parse("{\"" + std::to_string(t.source) + "\": [\"M 31\"], \"" + std::to_string(t.target) +
                                    "\": [\"M 32\"]}"));
        project_merge::merge(s, t.source, t.target);
        const auto rec = project_merge::read_record_document(
            s.scalar_text("SELECT record FROM project_merge WHERE id = ?", other.id));
        EXPECT_TRUE(rec.source["mosaic_id"].is_null());
        const auto hidden = db::get_setting(s, "project_field_hidden_objects");
        ASSERT_TRUE(hidden);
        EXPECT_FALSE(hidden->contains(std::to_string(t.source)));
        EXPECT_TRUE(hidden->contains(std::to_string(t.target)));
    });
}

TEST_F(MergeTest, EveryWriteThatFailsLeavesTheCatalogueAsItWas)
{
    TwoNames t;
    db::session_scope([&](db::Session& s) {
        // The rows are chosen so that a whole merge has many kinds of write to fail on: a goal the
        // target already has, one that moves, a plan whose name clashes as "main" against "Main",
        // an artifact and an older record to repoint.
        t = two_names(s);
        test::StructureBuilder b(s);
        b.artifact(t.source);
        b.goal(t.target, "signal", "Ha", 7200);
        b.goal(t.source, "signal", "Ha", 3600);
        b.goal(t.source, "filter", "L", 3600);
        b.plan(t.target, "Main");
        b.plan(t.source, "main");
        db::ProjectMerge m;
        m.target_id = t.source;
        m.source_name = "Older";
        db::insert(s, m);
    });
    struct Op {
        const char* name;
        std::function<void(db::Session&)> run;
    };
    // Three routes through merge, each with its own set of writes: the whole project, the third
    // night alone, and grouping under a mosaic named "Cygnus".
    const std::vector<Op> ops{
        {"whole merge", [&](db::Session& s) { project_merge::merge(s, t.source, t.target); }},
        {"partial merge",
         [&](db::Session& s) { project_merge::merge(s, t.source, t.target, std::vector<int64_t>{t.blocks[2]}); }},
        {"mosaic answer",
         [&](db::Session& s) { project_merge::merge(s, t.source, t.target, std::nullopt, "mosaic", "Cygnus"); }},
    };
    const std::string before = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    // Thrown on purpose to leave the counting scope without keeping its changes, so the catalogue
    // is still in its first state when the real trials begin.
    struct Done {};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        int64_t writes = 0;
        try {
            db::session_scope([&](db::Session& s) {
                // The limit is far above what the operation writes, so the trap does not fire and
                // serves as a counter for this run.
                test::arm_write_trap(s, 1000000000);
                op.run(s);
                // Read inside the scope, before the throw ends the session whose writes were
                // counted.
                writes = test::trapped_writes(s);
                throw Done{};
            });
        } catch (const Done&) {}
        // With a count of zero the loop below would not run and the test would pass without trying
        // a single failure.
        ASSERT_GT(writes, 0);
        // Fails the first write, then the second, and so on to the last. With five writes, for
        // instance, there are five runs, each stopped one write later than the one before.
        for (int64_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            EXPECT_THROW(db::session_scope([&](db::Session& s) {
                             test::arm_write_trap(s, n);
                             op.run(s);
                         }),
                         DatabaseError);
            // Beyond proving that nothing was left behind, this equality is what lets the next run
            // start from the same rows, so that its write number n is the one counted earlier.
            EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), before);
        }
    }
}
