/*
 * Tests how far a project's capture goals have come, first as pure arithmetic and then from stored
 * frames. The GoalFigures tests build goals in memory and check the fraction, the remainder and
 * the choice of the goal that lags most. The GoalProgress test stores filters, a block and judged
 * lights, adds goals, and reads them back through goal_progress, which has to fill in the achieved
 * seconds and frames the arithmetic works on.
 */
#include "db/engine.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using projects::CaptureGoalProgress;

namespace {

class GoalProgress : public test::ProjectsCatalogue {};

// The kind is the same for each goal made here, so in the gap tests only progress, remainder and
// label can decide. Without a frame target, the goal is measured by time alone.
CaptureGoalProgress made(const std::string& label, double target, double achieved,
                         std::optional<int64_t> target_frames = std::nullopt, int64_t achieved_frames = 0)
{
    CaptureGoalProgress g;
    g.kind = "filter";
    g.label = label;
    g.target_seconds = target;
    g.achieved_seconds = achieved;
    g.target_frames = target_frames;
    g.achieved_frames = achieved_frames;
    return g;
}

}  // namespace

TEST(GoalFigures, ProgressRemainderAndCompleteness)
{
    auto quarter = made("Ha", 36000, 9000);
    EXPECT_DOUBLE_EQ(quarter.progress_fraction(), 0.25);
    EXPECT_DOUBLE_EQ(quarter.remaining_seconds(), 27000);
    EXPECT_FALSE(quarter.remaining_frames());
    EXPECT_FALSE(quarter.complete());

    // Progress is the smaller of the two shares: time is at 36000 of 36000, but frames are at 80
    // of 100, which gives 0.8 and leaves the goal open.
    auto frames_short = made("Ha", 36000, 36000, 100, 80);
    EXPECT_DOUBLE_EQ(frames_short.progress_fraction(), 0.8);
    EXPECT_EQ(frames_short.remaining_seconds(), 0.0);
    EXPECT_EQ(frames_short.remaining_frames(), 20);
    EXPECT_FALSE(frames_short.complete());

    // Surplus is cut off: 250 of 100 seconds counts as 1.0, and 30 of 10 frames leaves 0 and not
    // -20.
    auto over = made("Ha", 100, 250, 10, 30);
    EXPECT_EQ(over.progress_fraction(), 1.0);
    EXPECT_EQ(over.remaining_frames(), 0);
    EXPECT_TRUE(over.complete());

    // A damaged record's goal of no time: reached, nothing remains, no NaN.
    auto zero = made("Ha", 0.0, 0.0);
    EXPECT_EQ(zero.progress_fraction(), 1.0);
    EXPECT_EQ(zero.remaining_seconds(), 0.0);
    EXPECT_TRUE(zero.complete());
}

TEST(GoalFigures, CaptureGapTakesTheSmallestProgressThenTheLargerRemainderThenLabel)
{
    EXPECT_FALSE(projects::capture_gap_of({}));
    EXPECT_FALSE(projects::capture_gap_of({made("done", 10, 10)}));
    // Goal c is complete and drops out; b at 0.2 lags behind a at 0.5.
    EXPECT_EQ(projects::capture_gap_of({made("a", 100, 50), made("b", 100, 20), made("c", 10, 10)})->label, "b");
    // Nothing achieved: the largest target, ties by label.
    EXPECT_EQ(projects::capture_gap_of({made("a", 100, 0), made("b", 300, 0), made("c", 300, 0)})->label, "b");
}

TEST_F(GoalProgress, CountsOnlyConfirmedKeptMaterialAndSumsSpellingsAndLines)
{
    describe("Ha", "narrowband", test::HA_7);
    describe("Duo", "dual", test::DUO_7);
    const int64_t p = project("NGC 7000");
    const int64_t b = block(p, "2026-08-10");
    // Unassessed lights are kept for the archive figures but never usable here.
    frame({.project_id = p, .session_id = b, .exposure = 600.0, .filter = std::string("Ha")});
    judged(p, b, "Ha", 300.0, "included", R"([{"line": "Ha", "usable": true}])");
    judged(p, b, "HA", 120.0, "included", R"([{"line": "Ha", "usable": true}])");
    judged(p, b, "Ha", 300.0, "excluded", R"([{"line": "Ha", "usable": false}])");
    // A dual-band light excluded as a whole still advances the line that was usable.
    judged(p, b, "Duo", 200.0, "excluded", R"([{"line": "Ha", "usable": true}, {"line": "OIII", "usable": false}])");
    judged(p, b, "Duo", 100.0, "included", R"([{"line": "Ha", "usable": true}, {"line": "OIII", "usable": true}])",
           "manual");
    goal(p, "filter", "ha", 3600.0);
    goal(p, "signal", "Ha", 1200.0, 4);
    goal(p, "signal", "OIII", 1000.0);
    goal(p, "filter", "SII", 1000.0);

    auto goals = db::session_scope([&](db::Session& s) { return projects::goal_progress(s, p); });
    ASSERT_EQ(goals.size(), 4u);
    // Goals come back with the filter kind before the signal kind and by label within each, not in
    // the order they were added above.
    EXPECT_EQ(goals[0].label, "ha");
    EXPECT_DOUBLE_EQ(goals[0].achieved_seconds, 420.0);  // "Ha" and "HA" rows summed
    EXPECT_EQ(goals[0].achieved_frames, 2);
    EXPECT_EQ(goals[1].label, "SII");
    EXPECT_EQ(goals[1].achieved_seconds, 0.0);
    EXPECT_EQ(goals[2].label, "Ha");
    // A signal goal follows the verdict on its line, so the excluded Duo light of 200 seconds
    // counts for Ha, while the Ha light whose line was not usable adds nothing.
    EXPECT_DOUBLE_EQ(goals[2].achieved_seconds, 720.0);  // 300 + 120 + 200 + 100
    EXPECT_EQ(goals[2].achieved_frames, 4);
    // Time stands at 720 of 1200 and frames at 4 of 4, so the time share decides.
    EXPECT_DOUBLE_EQ(goals[2].progress_fraction(), 0.6);
    EXPECT_EQ(goals[3].label, "OIII");
    EXPECT_DOUBLE_EQ(goals[3].achieved_seconds, 100.0);  // the hand-kept light
    for (const auto& g : goals) EXPECT_FALSE(std::isnan(g.progress_fraction()));
}
