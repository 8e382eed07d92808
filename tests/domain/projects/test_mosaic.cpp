/*
 * Checks the figures a mosaic draws from its panels, first on values built in memory and then on
 * rows written to a catalogue. The in-memory tests fill summaries and goals through small helpers
 * and hand them straight to MosaicSummary, next_panel and fold. The fixture tests write projects,
 * blocks and frames, then read them back with summary, panel_ids and is_mosaic inside a
 * session_scope. Both halves hold to the same idea: a mosaic is as deep as its thinnest panel, and
 * goals are weighed panel by panel.
 */
#include "db/engine.h"
#include "domain/projects/mosaic.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

using namespace keldary;
using mosaic::MosaicSummary;
using mosaic::PanelStanding;
using projects::CaptureGoalProgress;

namespace {

class Mosaic : public test::ProjectsCatalogue {};

// Leaving mosaic_id unset makes a project that belongs to no mosaic. Fields not set here keep
// their defaults, so a test that needs nights or bytes sets them afterwards.
stats::ProjectSummary row(int64_t id, const std::string& name, double seconds,
                          std::optional<int64_t> mosaic_id = std::nullopt)
{
    stats::ProjectSummary s;
    s.project_id = id;
    s.name = name;
    s.integration_seconds = seconds;
    s.mosaic_id = mosaic_id;
    return s;
}

// Kind and label are fixed because the tests using this vary only the amounts. Without
// target_frames the goal asks for seconds alone.
CaptureGoalProgress goal(double target, double achieved, std::optional<int64_t> target_frames = std::nullopt,
                         int64_t achieved_frames = 0)
{
    CaptureGoalProgress g;
    g.kind = "signal";
    g.label = "Ha";
    g.target_seconds = target;
    g.achieved_seconds = achieved;
    g.target_frames = target_frames;
    g.achieved_frames = achieved_frames;
    return g;
}

PanelStanding standing(int64_t id, const std::string& name, double seconds, std::vector<CaptureGoalProgress> goals = {})
{
    return {row(id, name, seconds), std::move(goals)};
}

std::vector<std::string> names(const std::vector<stats::ProjectSummary>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

}  // namespace

TEST(MosaicFigures, CarriesTheThinnestPanelAndCountsTheCost)
{
    // With no panels the sums are zero, while goals_met is false rather than vacuously true, and
    // there is no fraction, last night or next panel to give.
    EXPECT_EQ(mosaic::carried({}), 0.0);
    MosaicSummary empty;
    EXPECT_EQ(empty.integration_seconds(), 0.0);
    EXPECT_EQ(empty.deepest_seconds(), 0.0);
    EXPECT_EQ(empty.integration_total(), 0.0);
    EXPECT_FALSE(empty.goals_met());
    EXPECT_FALSE(empty.goal_fraction());
    EXPECT_FALSE(empty.last_night());
    EXPECT_FALSE(mosaic::next_panel(empty));

    MosaicSummary m;
    // The panels hold 2.3, 8 and 8 hours: the carried depth is 2.3, the span runs from 2.3 to 8,
    // and the total spent is 18.3.
    m.panels = {standing(1, "A", 2.3 * 3600), standing(2, "B", 8 * 3600), standing(3, "C", 8 * 3600)};
    // Panel A keeps no last night and panel B no bytes, so the latest date and the byte sum must
    // cope with panels that lack them.
    m.panels[1].summary.last_night = "2026-03-01";
    m.panels[2].summary.last_night = "2026-04-11";
    m.panels[0].summary.total_bytes = 5;
    m.panels[2].summary.total_bytes = 7;
    EXPECT_DOUBLE_EQ(m.integration_seconds(), 2.3 * 3600);
    EXPECT_EQ(m.integration_span(), std::make_pair(2.3 * 3600, 8.0 * 3600));
    EXPECT_DOUBLE_EQ(m.integration_total(), 18.3 * 3600);
    EXPECT_EQ(m.last_night(), "2026-04-11");
    EXPECT_EQ(m.total_bytes(), 12);
}

TEST(MosaicFigures, GoalsAreJudgedPerPanelNeverSummed)
{
    MosaicSummary m;
    m.panels = {standing(1, "A", 10, {goal(100, 100)}), standing(2, "B", 20, {goal(100, 150)}), standing(3, "C", 30)};
    EXPECT_FALSE(m.goals_met());  // C states no goal
    // B's 50 extra seconds earn no credit, as pooling would give 250/200 = 1.25, and C, having no
    // goal, does not pull the fraction down.
    EXPECT_EQ(m.goal_fraction(), 1.0);
    m.panels.pop_back();
    EXPECT_TRUE(m.goals_met());

    // Reached in seconds, short in frames: not met, but no shortfall in seconds.
    PanelStanding frames_short = standing(4, "D", 40, {goal(100, 100, 10, 8)});
    EXPECT_FALSE(frames_short.goals_met());
    EXPECT_EQ(frames_short.shortfall_seconds(), 0.0);
    MosaicSummary only_frames;
    // Neither panel is short in seconds, so depth decides: 5 s against 40 s.
    only_frames.panels = {standing(5, "thin", 5), frames_short};
    EXPECT_EQ(mosaic::next_panel(only_frames)->project_id(), 5);  // falls back to the thinnest
}

TEST(MosaicFigures, NextPanelTakesTheLargestShortfallThenTheThinner)
{
    MosaicSummary m;
    // The shortfalls are 10, 50 and 50 seconds. B and C tie, and B wins with 20 s against 30 s,
    // even though A is the thinnest of all.
    m.panels = {standing(1, "A", 10, {goal(100, 90)}), standing(2, "B", 20, {goal(200, 150)}),
                standing(3, "C", 30, {goal(200, 150)})};
    EXPECT_EQ(mosaic::next_panel(m)->project_id(), 2);
    // B's shortfall drops to 10, which leaves C alone with the largest, 50.
    m.panels[1].goals = {goal(100, 90)};
    EXPECT_EQ(mosaic::next_panel(m)->project_id(), 3);
    m.panels[2].goals = {goal(100, 90)};
    EXPECT_EQ(mosaic::next_panel(m)->project_id(), 1);  // equal shortfall: the thinner
}

TEST(MosaicFold, ListsEveryRowOnceAndNeverSwallowsOne)
{
    // One row of each awkward kind: a panel whose mosaic 99 is not in the list, a mosaic without
    // panels, two rows naming each other, and one naming itself. Only Veil, with two panels, can
    // form a listing.
    const std::vector<stats::ProjectSummary> rows{
        row(1, "Veil", 0),           row(2, "veil b", 50, 1),   row(3, "Veil A", 50, 1),
        row(4, "lone panel", 9, 99), row(5, "empty mosaic", 0), row(6, "M 31", 70),
        row(7, "cycle x", 1, 8),     row(8, "cycle y", 1, 7),   row(9, "self", 1, 9),
    };
    auto [listings, loose] = mosaic::fold(rows);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].name(), "Veil");
    // Both panels hold 50 s and the input has "veil b" first, so this order comes from the sort.
    EXPECT_EQ(names(listings[0].panels), (std::vector<std::string>{"Veil A", "veil b"}));  // case-folded tie order
    // Loose rows keep their input order. With one mosaic and its two panels, these six account for
    // all nine rows.
    EXPECT_EQ(names(loose),
              (std::vector<std::string>{"lone panel", "empty mosaic", "M 31", "cycle x", "cycle y", "self"}));
    EXPECT_DOUBLE_EQ(listings[0].integration_seconds(), 50);
    EXPECT_DOUBLE_EQ(listings[0].integration_total(), 100);
}

TEST_F(Mosaic, SummaryReadsPanelsGoalsAndDistinctNights)
{
    const int64_t m = project("Veil");
    const int64_t east = project("b east", false, true, m);
    const int64_t west = project("B west", true, true, m);  // hidden panels count
    const int64_t other = project("M 31");
    // East and west share the date 2026-08-10 in separate blocks, so counting blocks would give 3
    // nights where distinct dates give 2. The night of M 31 must stay out.
    const int64_t night1e = block(east, "2026-08-10");
    const int64_t night1w = block(west, "2026-08-10");
    const int64_t night2 = block(west, "2026-08-12");
    const int64_t elsewhere = block(other, "2026-08-20");
    frame({.project_id = east, .session_id = night1e, .exposure = 100.0});
    frame({.project_id = west, .session_id = night1w, .exposure = 50.0});
    frame({.project_id = west, .session_id = night2, .frame_type = "flat", .exposure = 50.0});
    frame({.project_id = other, .session_id = elsewhere});
    // The goal's progress comes from this judged 300 s, not from the 100 s frame above: 600 - 300
    // leaves the 300 s shortfall checked below.
    judged(east, night1e, "Ha", 300.0, "included", R"([{"line": "Ha", "usable": true}])");
    // Inside the fixture this name finds the inherited member, which hides the free helper defined
    // above.
    goal(east, "signal", "Ha", 600.0);

    auto s = db::session_scope([&](db::Session& db) { return mosaic::summary(db, m); });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "Veil");
    ASSERT_EQ(s->panel_count(), 2u);
    EXPECT_EQ(s->panels[0].name(), "B west");  // thinner first
    EXPECT_EQ(s->nights, 2);                   // one night shared by both panels, flats count
    ASSERT_EQ(s->panels[1].goals.size(), 1u);
    EXPECT_DOUBLE_EQ(s->panels[1].goals[0].achieved_seconds, 300.0);
    EXPECT_DOUBLE_EQ(s->panels[1].shortfall_seconds(), 300.0);
    // West is thinner but has no goal, so east's shortfall outranks it.
    EXPECT_EQ(mosaic::next_panel(*s)->project_id(), east);

    auto ids = db::session_scope([&](db::Session& db) { return mosaic::panel_ids(db, m); });
    // Upper case sorts before lower case here; ignoring case would put "b east" first.
    EXPECT_EQ(ids, (std::vector<int64_t>{west, east}));  // "B west" < "b east" as stored
    EXPECT_TRUE(db::session_scope([&](db::Session& db) { return mosaic::is_mosaic(db, m); }));
    EXPECT_FALSE(db::session_scope([&](db::Session& db) { return mosaic::is_mosaic(db, east); }));

    // An existing project without panels still gets a summary, with its own night left uncounted.
    // Only an unknown id gives none.
    auto lone = db::session_scope([&](db::Session& db) { return mosaic::summary(db, other); });
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->panel_count(), 0u);
    EXPECT_EQ(lone->nights, 0);
    EXPECT_FALSE(db::session_scope([&](db::Session& db) { return mosaic::summary(db, 999); }));
}

// An old catalogue's row naming itself as its mosaic holds no panel: every
// reading of it agrees that it is no mosaic.
TEST_F(Mosaic, ProjectNamingItselfIsNoMosaic)
{
    const int64_t self = project("Self");
    // The row's id is known only once it has been inserted, so the self-reference has to be set by
    // a later update.
    db::session_scope([&](db::Session& db) { db.execute("UPDATE project SET mosaic_id = id WHERE id = ?", self); });
    db::session_scope([&](db::Session& db) {
        EXPECT_FALSE(mosaic::is_mosaic(db, self));
        EXPECT_TRUE(mosaic::panel_ids(db, self).empty());
        auto s = mosaic::summary(db, self);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->panel_count(), 0u);
    });
    // With a true panel added, the self-reference still must not show up among the panel ids.
    const int64_t panel = project("Panel", false, true, self);  // a real panel makes it one
    EXPECT_TRUE(db::session_scope([&](db::Session& db) { return mosaic::is_mosaic(db, self); }));
    EXPECT_EQ(db::session_scope([&](db::Session& db) { return mosaic::panel_ids(db, self); }),
              std::vector<int64_t>{panel});
}

TEST_F(Mosaic, EqualPanelsOrderByNameAsStored)
{
    const int64_t m = project("Mosaic");
    // No panel has frames, so all tie at zero and the name decides. They are inserted as b, B, a
    // so that insertion order cannot pass for the expected B, a, b.
    project("b", false, true, m);
    project("B", false, true, m);
    project("a", false, true, m);
    auto s = db::session_scope([&](db::Session& db) { return mosaic::summary(db, m); });
    ASSERT_EQ(s->panel_count(), 3u);
    EXPECT_EQ(s->panels[0].name(), "B");
    EXPECT_EQ(s->panels[1].name(), "a");
    EXPECT_EQ(s->panels[2].name(), "b");
}
