/*
 * Checks how projects are gathered into a mosaic and taken out again. The plan calls report
 * blockers, notes and the mosaic's name without writing, while group, detach and dissolve carry
 * the change out and throw a refusal when it is blocked. Tables of cases pin the naming and
 * blocker rules, and thresholds are probed from both sides. Whole-catalogue dumps then show that
 * dissolving undoes grouping, and that a failure at any single write leaves nothing behind.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/mosaic_grouping.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using mosaic::GroupPlan;
using mosaic::UngroupPlan;
using Keys = std::vector<std::string>;

namespace {

// GoogleTest builds a new fixture for each test, so each test starts with its own temporary data
// home.
class GroupingTest : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Runs f in one session that holds the write lock from the start, so the rows a test builds
    // and the plans that read them share one unit of work.
    template <class F>
    void in_unit(F&& f)
    {
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            f(s);
        });
    }
};

// Gives a project a sky position through a single frame. The date is the same on each call, so
// only the coordinates tell two projects apart.
void point(db::Session& s, int64_t project, double ra, double dec)
{
    test::StructureBuilder b(s);
    b.frame({.block = b.block(project, std::string("2026-08-01")), .project = project, .ra = ra, .dec = dec});
}

}  // namespace

TEST(SharedName, TakesTheLeadingWordsEveryNameShares)
{
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    };
    // Comparison goes by whole words and respects case: "NGC" is not "NGC7000", and "veil" is not
    // "Veil". A trailing "Panel" or "Tile" is dropped, so "IC 1396 Panel" becomes "IC 1396". Runs
    // of spaces and tabs count as one break. A lone "M31" gives no name although a lone "Veil" or
    // "Rosette" does, and a single project has nothing to share.
    const std::vector<Case> cases{
        {{"IC 1396 Panel 1", "IC 1396 Panel 2"}, "IC 1396"},
        {{"NGC 7000", "NGC7000 wrong name"}, ""},
        {{"M31 1", "M31 2"}, ""},
        {{"Veil East", "Veil West"}, "Veil"},
        {{"M 8 Tile 1", "M 8 Tile 2"}, "M 8"},
        {{"Veil  East", "Veil\tWest"}, "Veil"},
        {{"Only one"}, ""},
        {{"veil East", "Veil West"}, ""},
        {{"Rosette 1", "Rosette 2", "Rosette North"}, "Rosette"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front() + " / " + c.names.back());
        EXPECT_EQ(mosaic::shared_name(c.names), c.expected);
    }
}

TEST_F(GroupingTest, GroupPlansNameTheirBlockersAndNotes)
{
    // Ids of the projects each case can draw on, filled in anew for every case.
    struct World {
        int64_t mosaic, east, west, loose1, loose2, nights, other_mosaic, other_panel;
    };
    struct Case {
        const char* name;
        // A function rather than a ready plan, because the ids exist only once the case's world
        // has been built.
        std::function<GroupPlan(db::Session&, const World&)> plan;
        Keys blockers;
        Keys notes;
        std::string mosaic_name;
    };
    const std::vector<Case> cases{
        {"a new mosaic of two loose projects",
         [](db::Session& s, const World& w) {
             return mosaic::plan_group(s, {w.loose1, w.loose2}, std::nullopt, "Veil");
         },
         {},
         {"mosaic_created"},
         "Veil"},
        {"the shared name is a project's: the proposal is a free one",
         [](db::Session& s, const World& w) {
             // The names share "Pelican", which the first project already carries, so the proposal
             // adds "mosaic" to stay free.
             return mosaic::plan_group(s, {w.loose1, w.loose2});
         },
         {},
         {"mosaic_created"},
         "Pelican mosaic"},
        {"the proposal skips taken names by number",
         [](db::Session& s, const World& w) {
             // These rows take the first two candidates, which pushes the proposal on to number 3.
             test::StructureBuilder(s).project("Pelican mosaic");
             test::StructureBuilder(s).project("Pelican mosaic 2");
             return mosaic::plan_group(s, {w.loose1, w.loose2});
         },
         {},
         {"mosaic_created"},
         "Pelican mosaic 3"},
        {"a typed name another project carries",
         [](db::Session& s, const World& w) {
             // The typed name is trimmed before the comparison and then blocked. Unlike a
             // proposal, it is not altered to find a free one.
             return mosaic::plan_group(s, {w.loose1, w.loose2}, std::nullopt, " Veil East ");
         },
         {"name_taken"},
         {"mosaic_created"},
         "Veil East"},
        {"extending with a panel already in it",
         [](db::Session& s, const World& w) {
             // A panel already in this mosaic and a project listed twice are both accepted without
             // a blocker.
             return mosaic::plan_group(s, {w.east, w.loose1, w.loose1}, w.mosaic);
         },
         {},
         {"mosaic_extended"},
         "Veil mosaic"},
        {"a panel of another mosaic",
         [](db::Session& s, const World& w) {
             return mosaic::plan_group(s, {w.other_panel, w.loose1}, w.mosaic);
         },
         {"panel_taken"},
         {"mosaic_extended"},
         "Veil mosaic"},
        {"a new mosaic from a panel",
         [](db::Session& s, const World& w) {
             return mosaic::plan_group(s, {w.east, w.loose1}, std::nullopt, "X");
         },
         {"panel_taken"},
         {"mosaic_created"},
         "X"},
        {"a mosaic into another",
         [](db::Session& s, const World& w) { return mosaic::plan_group(s, {w.other_mosaic}, w.mosaic); },
         {"nested_mosaic"},
         {"mosaic_extended"},
         "Veil mosaic"},
        {"a panel as the parent",
         [](db::Session& s, const World& w) { return mosaic::plan_group(s, {w.loose1}, w.east); },
         {"nested_mosaic"},
         {"mosaic_extended"},
         "Veil East"},
        {"a parent with nights",
         [](db::Session& s, const World& w) { return mosaic::plan_group(s, {w.loose1}, w.nights); },
         {"mosaic_has_nights"},
         {"mosaic_extended"},
         "Has nights"},
        {"the parent among the panels",
         [](db::Session& s, const World& w) {
             // The mosaic is at once its own panel and a project that has panels, so both blockers
             // appear, in this order.
             return mosaic::plan_group(s, {w.loose1, w.mosaic}, w.mosaic);
         },
         {"same_project", "nested_mosaic"},
         {"mosaic_extended"},
         "Veil mosaic"},
        {"missing ids",
         [](db::Session& s, const World& w) {
             // Both the panel 999 and the parent 998 are missing, yet the blocker is listed once.
             // The name shown is that of the one project found.
             return mosaic::plan_group(s, {999, w.loose1}, 998);
         },
         {"unknown_project"},
         {"mosaic_extended"},
         "Pelican"},
        {"nothing asked",
         [](db::Session& s, const World&) { return mosaic::plan_group(s, {}); },
         {"nothing_selected"},
         {"mosaic_created"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case has an empty catalogue; otherwise projects
        // from earlier cases would remain and upset the checks on free names.
        test::TempDataHome fresh;
        in_unit([&](db::Session& s) {
            test::StructureBuilder b(s);
            World w;
            w.mosaic = b.project("Veil mosaic");
            w.east = b.project("Veil East", w.mosaic);
            w.west = b.project("Veil West", w.mosaic);
            w.loose1 = b.project("Pelican");
            w.loose2 = b.project("Pelican North");
            w.nights = b.project("Has nights");
            // A block is enough to give this project a night, which is what bars it from becoming
            // a parent.
            b.block(w.nights, std::string("2026-01-01"));
            w.other_mosaic = b.project("Other mosaic");
            w.other_panel = b.project("Other panel", w.other_mosaic);
            const GroupPlan g = c.plan(s, w);
            // The lists are compared in order, so a change in the order of the checks shows up
            // here as well.
            EXPECT_EQ(g.blockers, c.blockers);
            EXPECT_EQ(g.notes, c.notes);
            EXPECT_EQ(g.mosaic_name, c.mosaic_name);
        });
    }
}

TEST_F(GroupingTest, SameFieldAndOpticsNotesUseTheirThresholds)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t a = b.project("A"), near = b.project("Near"), far = b.project("Far");
        // Right ascension is equal throughout, so the separation is just the difference in
        // declination: 29.99 arcminutes earns the note and 30.1 does not.
        point(s, a, 100.0, 0.0);
        point(s, near, 100.0, 29.99 / 60.0);
        point(s, far, 100.0, 30.1 / 60.0);
        EXPECT_EQ(mosaic::plan_group(s, {a, near}, std::nullopt, "M").notes, (Keys{"mosaic_created", "same_field"}));
        EXPECT_EQ(mosaic::plan_group(s, {a, far}, std::nullopt, "M").notes, Keys{"mosaic_created"});
        // A single project has no partner to share a field with.
        EXPECT_EQ(mosaic::plan_group(s, {a}, std::nullopt, "M").notes, Keys{"mosaic_created"});

        // Against 800 mm, 816 is 2% longer and passes without a note, while 820 is 2.5% longer and
        // earns one. These projects have no frames, so no position note can mix in.
        const int64_t f800 = b.project("F800"), f816 = b.project("F816"), f820 = b.project("F820");
        s.execute("UPDATE project SET framing_focal_length_mm = 800 WHERE id = ?", f800);
        s.execute("UPDATE project SET framing_focal_length_mm = 816 WHERE id = ?", f816);
        s.execute("UPDATE project SET framing_focal_length_mm = 820 WHERE id = ?", f820);
        EXPECT_EQ(mosaic::plan_group(s, {f800, f816}, std::nullopt, "M").notes, Keys{"mosaic_created"});
        EXPECT_EQ(mosaic::plan_group(s, {f800, f820}, std::nullopt, "M").notes,
                  (Keys{"mosaic_created", "optics_differ"}));
    });
}

TEST_F(GroupingTest, GroupThenDissolveRestoresTheCatalogue)
{
    std::vector<int64_t> ids;
    db::session_scope([&](db::Session& s) {
        test::StructureBuilder b(s);
        for (const char* n : {"IC 1396 Panel 1", "IC 1396 Panel 2", "IC 1396 Panel 3"}) ids.push_back(b.project(n));
        // One project gets a block and a frame, so the dump also covers data hanging below a
        // panel.
        point(s, ids[0], 324.0, 57.5);
    });
    // The dump is text taken in its own session, to be matched against another taken after the
    // round trip.
    const std::string before = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    // No name is passed, so the mosaic takes the words its panels share.
    const GroupPlan g = db::session_scope([&](db::Session& s) { return mosaic::group(s, ids); });
    EXPECT_EQ(g.mosaic_name, "IC 1396");
    EXPECT_NE(g.mosaic_id, 0);
    EXPECT_TRUE(g.creates_mosaic);
    db::session_scope([&](db::Session& s) {
        for (int64_t id : ids) EXPECT_EQ(db::get<db::Project>(s, id)->mosaic_id, g.mosaic_id);
        EXPECT_EQ(mosaic::plan_dissolve(s, g.mosaic_id).notes, Keys{"mosaic_removed"});
    });
    const UngroupPlan u = db::session_scope([&](db::Session& s) { return mosaic::dissolve(s, g.mosaic_id); });
    EXPECT_EQ(u.panel_names, (Keys{"IC 1396 Panel 1", "IC 1396 Panel 2", "IC 1396 Panel 3"}));
    EXPECT_TRUE(u.mosaic_removed);
    // Equality needs both the mosaic's row gone and each panel's link to it cleared.
    EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), before);
}

TEST_F(GroupingTest, DetachingTheLastPanelRemovesTheMosaicOnlyWhenItOwnsNothing)
{
    in_unit([](db::Session& s) {
        test::StructureBuilder b(s);
        const int64_t m = b.project("Veil");
        const int64_t east = b.project("Veil East", m), west = b.project("Veil West", m);
        // The setting is a map keyed by project id, and the mosaic is its only key.
        db::put_setting(s, "project_field_hidden_objects",
                        Json::parse("{\"" + std::to_string(m) + "\": [\"NGC 6960\"]}"));

        // West is still a panel after this, so the mosaic stays.
        UngroupPlan first = mosaic::detach(s, east);
        EXPECT_EQ(first.remaining_panels, 1);
        EXPECT_EQ(first.notes, Keys{"mosaic_kept"});
        EXPECT_EQ(first.mosaic_name, "Veil");
        // Now no panel is left and the mosaic owns nothing, so its row goes. Its key goes too, and
        // since that empties the map, the whole setting disappears.
        UngroupPlan last = mosaic::detach(s, west);
        EXPECT_TRUE(last.mosaic_removed);
        EXPECT_FALSE(db::get<db::Project>(s, m));
        EXPECT_FALSE(db::get_setting(s, "project_field_hidden_objects"));

        // A frame filed under the mosaic, or a merge record into it: it stays.
        for (int variant = 0; variant < 2; ++variant) {
            SCOPED_TRACE(variant);
            const int64_t holder = b.project("Holder " + std::to_string(variant));
            const int64_t panel = b.project("Panel " + std::to_string(variant), holder);
            if (variant == 0) {
                // A frame with no block belongs to the project directly, so the holder owns data
                // without having a night.
                b.frame({.block = std::nullopt, .project = holder});
            } else {
                db::ProjectMerge rec;
                rec.target_id = holder;
                rec.source_name = "gone";
                db::insert(s, rec);
            }
            // This takes the holder's only panel, so what keeps the holder is the frame or the
            // merge record alone.
            const UngroupPlan u = mosaic::detach(s, panel);
            EXPECT_FALSE(u.mosaic_removed);
            EXPECT_EQ(u.notes, Keys{"mosaic_kept"});
            EXPECT_TRUE(db::get<db::Project>(s, holder));
        }

        // East is a loose project by now, neither mosaic nor panel. Planning reports that as a
        // blocker instead of throwing, and an unknown id gets the same answer.
        EXPECT_EQ(mosaic::plan_dissolve(s, east).blockers, Keys{"not_a_mosaic"});
        EXPECT_EQ(mosaic::plan_dissolve(s, 999).blockers, Keys{"not_a_mosaic"});
        EXPECT_EQ(mosaic::plan_detach(s, east).blockers, Keys{"not_a_panel"});
        EXPECT_EQ(mosaic::plan_detach(s, 999).blockers, Keys{"not_a_panel"});
        // A try block rather than EXPECT_THROW, because the blockers and the kind carried by the
        // exception are checked too.
        try {
            mosaic::dissolve(s, east);
            FAIL() << "no refusal";
        } catch (const mosaic::UngroupRefused& e) {
            EXPECT_EQ(e.blockers(), Keys{"not_a_mosaic"});
            EXPECT_EQ(e.kind(), "UngroupRefused");
        }
        EXPECT_THROW(mosaic::group(s, {}), mosaic::GroupRefused);
    });
}

TEST_F(GroupingTest, EveryWriteThatFailsLeavesTheCatalogueAsItWas)
{
    int64_t a = 0, b2 = 0, holder = 0;
    db::session_scope([&](db::Session& s) {
        test::StructureBuilder b(s);
        a = b.project("Crescent 1");
        b2 = b.project("Crescent 2");
        holder = b.project("Tulip");
        b.project("Tulip 1", holder);
        b.project("Tulip 2", holder);
        // Gives the mosaic a settings entry, so the catalogue under test holds more than project
        // rows.
        db::put_setting(s, "project_field_hidden_objects", Json::parse("{\"" + std::to_string(holder) + "\": []}"));
    });
    struct Op {
        const char* name;
        std::function<void(db::Session&)> run;
    };
    // The lambdas capture the ids by reference and run more than once, which works because each
    // run is rolled back and the ids stay valid.
    const std::vector<Op> ops{
        {"group",
         [&](db::Session& s) {
             mosaic::group(s, {a, b2}, std::nullopt, "Crescent");
         }},
        {"dissolve", [&](db::Session& s) { mosaic::dissolve(s, holder); }},
    };
    const std::string before = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
    // Thrown on purpose to leave session_scope by an exception, so that the counting run is undone
    // and the first trapped run starts from the same catalogue.
    struct Done {};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        int64_t writes = 0;
        try {
            db::session_scope([&](db::Session& s) {
                // The change counter must stand still across all three plan calls, including a
                // detach plan for a project that is no panel.
                const int64_t changes = test::total_changes(s);
                mosaic::plan_group(s, {a, b2});
                mosaic::plan_dissolve(s, holder);
                mosaic::plan_detach(s, a);
                EXPECT_EQ(test::total_changes(s), changes);
                // The limit is set far beyond what the operation needs, so the trap only counts
                // here and does not fire.
                test::arm_write_trap(s, 1000000000);
                op.run(s);
                // Must be read before the throw below, while the session is still open.
                writes = test::trapped_writes(s);
                throw Done{};
            });
        } catch (const Done&) {}
        // With a count of zero the loop below would never run and the test would pass without
        // checking anything.
        ASSERT_GT(writes, 0);
        // Fails each write in turn: an operation with three writes runs three times, breaking at
        // the first, the second and then the third.
        for (int64_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            EXPECT_THROW(db::session_scope([&](db::Session& s) {
                             test::arm_write_trap(s, n);
                             op.run(s);
                         }),
                         DatabaseError);
            // Read in a new session after the failed one has ended. The same dump serves every
            // round, since each must leave the catalogue unchanged for the next.
            EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), before);
        }
    }
}
