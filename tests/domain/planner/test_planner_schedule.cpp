// Project acquisition roadmap: checks, option and goal choice, recommendations.
#include <gtest/gtest.h>

#include <map>

#include "domain/planner/planner_schedule.h"

using namespace keldary;
using namespace keldary::night;
using namespace keldary::planner;

namespace {

const EvalFilter kHa = line_filter("Ha", 7.0);
const EvalFilter kOiii = line_filter("OIII", 7.0);
const EvalFilter kSii = line_filter("SII", 7.0);
const QDate kNight(2026, 8, 10);
constexpr double kMin = MINUTE_MS;

template <class F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Fixed windows per band key, in minutes from 0.
struct Windows {
    std::map<std::string, Intervals> by_key;
    // Answers for a band without an entry. The lookup returns a reference, so the empty list has
    // to be an object that outlives the call.
    Intervals none;
    // The returned function keeps a pointer to this object and hands out references into by_key,
    // so the Windows must outlive its use.
    WindowOf fn() const
    {
        return [this](const EvalFilter& b) -> const Intervals& {
            auto it = by_key.find(b.key);
            return it == by_key.end() ? none : it->second;
        };
    }
};

Windows ha200_oiii90()
{
    Windows w;
    w.by_key["Ha"] = {{0, 200 * kMin}};
    w.by_key["OIII"] = {{50 * kMin, 140 * kMin}};
    return w;
}

OpenGoal goal(long long id, const std::string& kind, const std::string& label, double target, double remaining,
              std::vector<AcquisitionOption> options, std::optional<long long> frames = std::nullopt,
              std::optional<std::string> missing = std::nullopt)
{
    // The helper takes frames and the missing prerequisite last so that they can be left out; the
    // constructor expects the frames before the options.
    return OpenGoal(id, kind, label, target, remaining, frames, std::move(options), std::move(missing));
}

std::vector<GoalOpportunity> opportunities(const std::vector<OpenGoal>& goals, const Windows& w)
{
    return night_opportunities(
        kNight, goals,
        [&](long long id) {
            for (const OpenGoal& g : goals)
                if (g.goal_id == id) return g.remaining_seconds;
            return 0.0;
        },
        w.fn());
}

}  // namespace

TEST(PlannerSchedule, OptionGoalAndRequestChecks)
{
    // A name of blanks counts as no name, because the text is tidied before it is checked.
    EXPECT_EQ(message_of([] { AcquisitionOption(" \t ", "mono", {kHa}); }),
              "an acquisition option needs a filter name");
    EXPECT_EQ(message_of([] { AcquisitionOption("Ha", "mono", {}); }),
              "an acquisition option needs at least one described band");
    EXPECT_EQ(message_of([] {
                  // The focus has to be one of the option's own bands; SII is a valid line but not
                  // in this list.
                  AcquisitionOption("L-eXtreme", "dual", {kHa, kOiii}, "SII");
              }),
              "focus line 'SII' is not passed by L-eXtreme");
    const AcquisitionOption tidy("  Antlia \u00a0 Ha   3nm ", "  DUAL ", {kHa});
    EXPECT_EQ(tidy.filter_name, "Antlia Ha 3nm");
    EXPECT_EQ(tidy.filter_kind, "dual");
    // The kind decides, not the number of bands: a dual filter with one described band still
    // counts as simultaneous.
    EXPECT_TRUE(tidy.simultaneous());
    EXPECT_FALSE(AcquisitionOption("L", "broadband", {broadband_filter()}).simultaneous());

    const AcquisitionOption ha("Ha", "line", {kHa});
    EXPECT_EQ(message_of([&] { goal(1, "mosaic", "Ha", 10, 5, {ha}); }), "unknown capture goal kind: mosaic");
    EXPECT_EQ(message_of([&] { goal(1, "filter", "   ", 10, 5, {ha}); }), "an open goal needs a label");
    EXPECT_EQ(message_of([&] { goal(1, "filter", "Ha", 0, 5, {ha}); }), "target integration must be positive");
    EXPECT_EQ(message_of([&] { goal(1, "filter", "Ha", 10, -1, {ha}); }), "remaining integration cannot be negative");
    EXPECT_EQ(message_of([&] { goal(1, "filter", "Ha", 10, 5, {ha}, -1); }),
              "remaining frame count cannot be negative");
    // A goal may have no options, but then it must give a reason, and an empty text is none. The
    // goal built next has one and is accepted.
    EXPECT_EQ(message_of([&] { goal(1, "filter", "Ha", 10, 5, {}, std::nullopt, ""); }),
              "a goal without acquisition options needs a missing prerequisite");
    const OpenGoal g = goal(1, " Signal ", "  Ha  ", 10, 5, {}, std::nullopt, MISSING_SIGNAL_FILTER);
    // The kind is trimmed and put in lower case, while the label is trimmed and keeps its
    // capitals.
    EXPECT_EQ(g.kind, "signal");
    EXPECT_EQ(g.label, "Ha");

    auto req = [&](DateInput a, DateInput b, std::vector<OpenGoal> goals) {
        return ScheduleRequest(50.0, 10.0, 21.3, 313.0, 44.3, a, b, std::move(goals), "", DEFAULT_SETTINGS);
    };
    const OpenGoal g1 = goal(1, "filter", "Ha", 3600, 3600, {ha});
    EXPECT_EQ(message_of([&] { req(std::string("2026-13-01"), kNight, {g1}); }),
              "start_date is not an ISO date: '2026-13-01'");
    EXPECT_EQ(message_of([&] { req(QDate(), kNight, {g1}); }), "start_date must be a date or ISO date string");
    // The date checks come before the goals check here.
    EXPECT_EQ(message_of([&] { req(kNight, kNight.addDays(-1), {}); }),
              "the project roadmap end date precedes its start date");
    // 365 nights of 2026 and two of 2027 make 367, one too many. The leap year 2028 gives exactly
    // 366 and is accepted.
    EXPECT_EQ(message_of([&] { req(QDate(2026, 1, 1), QDate(2027, 1, 2), {g1}); }),
              "at most 366 nights can be planned");
    EXPECT_EQ(req(QDate(2028, 1, 1), QDate(2028, 12, 31), {g1}).night_count(), 366);
    EXPECT_EQ(message_of([&] { req(kNight, kNight, {}); }), "at least one open capture goal is required");
    EXPECT_EQ(message_of([&] {
                  // The id must be unique across kinds: a filter goal and a signal goal may not
                  // share 1, since the remainder is looked up by id alone.
                  req(kNight, kNight, {g1, goal(1, "signal", "OIII", 60, 60, {ha})});
              }),
              "open capture goal ids must be unique");
}

TEST(PlannerSchedule, LimitingBandPerOptionKind)
{
    const Windows w = ha200_oiii90();
    const AcquisitionOption dual("L-eXtreme", "dual", {kHa, kOiii});
    const AcquisitionOption dual_ha("L-eXtreme", "dual", {kHa, kOiii}, "Ha");
    // The bands stand in reverse here, because their order matters for an option that takes them
    // in sequence.
    const AcquisitionOption seq("Ha+OIII wheel", "line", {kOiii, kHa});
    const AcquisitionOption mono("Ha 7nm", "line", {kHa});

    auto single = [&](const AcquisitionOption& o) {
        // The 36,000 s left are 600 minutes, longer than both windows, so the expected time shows
        // the window and not the remainder.
        return opportunities({goal(1, "filter", "x", 36000, 36000, {o})}, w).front();
    };
    const GoalOpportunity a = single(dual);
    // Both lines are exposed at once, so the shorter window rules: 90 minutes of OIII against 200
    // of Ha, or 5,400 s.
    EXPECT_EQ(a.limiting_line, "OIII");
    EXPECT_EQ(a.window_minutes, 90);
    EXPECT_EQ(a.window_segments, w.by_key.at("OIII"));
    EXPECT_EQ(a.expected_seconds, 90 * 60);
    const GoalOpportunity b = single(dual_ha);
    // A focus line overrides the shortest-window rule, and the option gains the full 200 minutes.
    EXPECT_EQ(b.limiting_line, "Ha");
    EXPECT_EQ(b.window_minutes, 200);
    // A sequential option takes its first band, whatever the others offer.
    const GoalOpportunity c = single(seq);
    EXPECT_EQ(c.limiting_line, "OIII");
    EXPECT_EQ(c.window_minutes, 90);
    const GoalOpportunity d = single(mono);
    // A single band has no other to be limited by, so no line is named.
    EXPECT_FALSE(d.limiting_line.has_value());
    EXPECT_EQ(d.filter_name, "Ha 7nm");

    // Simultaneous tie on window length: the smaller key in code-point order.
    Windows tie;
    // SII comes first in the option and in this table, so choosing Ha cannot be an effect of
    // order.
    tie.by_key["SII"] = {{0, 60 * kMin}};
    tie.by_key["Ha"] = {{0, 60 * kMin}};
    EXPECT_EQ(opportunities({goal(1, "filter", "x", 3600, 3600, {AcquisitionOption("tri", "multi", {kSii, kHa})})}, tie)
                  .front()
                  .limiting_line,
              "Ha");
}

TEST(PlannerSchedule, BestOptionAndGoalOrder)
{
    const Windows w = ha200_oiii90();
    // Equal windows: the filter name first when case-folded wins, whatever the option order.
    const OpenGoal g = goal(1, "signal", "Ha", 36000, 36000,
                            {AcquisitionOption("zeta Ha", "line", {kHa}), AcquisitionOption("Alpha Ha", "line", {kHa}),
                             AcquisitionOption("beta OIII", "line", {kOiii})});
    // The OIII option drops out with 90 minutes against 200. The two Ha options tie, and "alpha
    // ha" sorts before "zeta ha" though it was listed later.
    EXPECT_EQ(opportunities({g}, w).front().filter_name, "Alpha Ha");

    // The larger share of its own target first.
    const AcquisitionOption ha("Ha", "line", {kHa});
    const AcquisitionOption oiii("OIII", "line", {kOiii});
    auto order = [&](std::vector<OpenGoal> goals) {
        std::vector<long long> ids;
        for (const GoalOpportunity& o : opportunities(goals, w)) ids.push_back(o.goal_id);
        return ids;
    };
    // The 200 minutes give goal 1 12,000 of 100,000 s, a share of 0.12. Goal 2 gets 5,400 of
    // 10,000 s, 0.54, and leads despite its shorter window.
    EXPECT_EQ(order({goal(1, "filter", "big", 100000, 100000, {ha}), goal(2, "filter", "small", 10000, 10000, {oiii})}),
              (std::vector<long long>{2, 1}));
    // Equal shares: the longer window, then the label case-folded, then the id.
    EXPECT_EQ(order({goal(1, "filter", "a", 5400, 5400, {oiii}), goal(2, "filter", "b", 12000, 12000, {ha})}),
              (std::vector<long long>{2, 1}));  // both fully covered: the 200-minute Hα window first
    // Share and window are equal for all three. The label "a" leads, then "B" and "b" fold to the
    // same text and id 1 comes before 3.
    EXPECT_EQ(order({goal(3, "filter", "b", 100000, 100000, {ha}), goal(1, "filter", "B", 100000, 100000, {ha}),
                     goal(2, "filter", "a", 100000, 100000, {ha})}),
              (std::vector<long long>{2, 1, 3}));
    // Unusable opportunities come last: a goal with no option, and one with nothing left.
    const auto opps =
        opportunities({goal(7, "signal", "Hb", 3600, 3600, {}, std::nullopt, MISSING_SIGNAL_FILTER),
                       goal(8, "filter", "done", 3600, 0, {ha}, 5), goal(9, "filter", "zz", 100000, 100000, {ha})},
                      w);
    EXPECT_EQ(opps[0].goal_id, 9);
    // The order of the two unusable goals is not fixed by this test, so each is found by its id.
    const GoalOpportunity& missing = opps[1].goal_id == 7 ? opps[1] : opps[2];
    const GoalOpportunity& done = opps[1].goal_id == 8 ? opps[1] : opps[2];
    EXPECT_FALSE(missing.is_usable());
    EXPECT_EQ(missing.missing_prerequisite, MISSING_SIGNAL_FILTER);
    // With no option there is no window to look up and no filter to name; the goal is still
    // listed, with its reason.
    EXPECT_EQ(missing.window_minutes, 0);
    EXPECT_FALSE(missing.filter_name.has_value());
    // No seconds are left but 5 frames are, and without an exposure per frame their time cannot be
    // worked out. The goal is therefore reported as blocked and not as finished.
    EXPECT_EQ(done.missing_prerequisite, FRAME_EXPOSURE_UNKNOWN);
    EXPECT_EQ(done.expected_seconds, 0);
}

TEST(PlannerSchedule, OpportunityFigures)
{
    GoalOpportunity o;
    o.target_seconds = 7200;
    o.remaining_seconds = 3600;
    o.expected_seconds = 5400;  // more than remains (figures only)
    // 5,400 of the 7,200 s target is 0.75; this share is not limited by what remains.
    EXPECT_EQ(o.expected_target_fraction(), 0.75);
    // 3,600 - 5,400 would be negative, so the remainder stops at 0, and the covered share stops at
    // 1 instead of 1.5.
    EXPECT_EQ(o.remaining_after_seconds(), 0);
    EXPECT_EQ(o.remaining_fraction_covered(), 1.0);
    o.remaining_seconds = 0;
    // Nothing left would mean dividing by 0; the share is defined as 0, which also sorts a
    // finished goal low.
    EXPECT_EQ(o.remaining_fraction_covered(), 0.0);
}

TEST(PlannerSchedule, RecommendationsLowerTheRemainderForLaterNights)
{
    // One usable goal and one without a filter run through three nights, to show that a
    // recommendation is treated as carried out when the following nights are planned.
    const AcquisitionOption ha("Ha 7nm", "line", {kHa});
    const ScheduleRequest r(50.0, 10.0, 21.3, 313.0, 44.3, QDate(2026, 8, 9), QDate(2026, 8, 11),
                            {goal(1, "filter", "Ha", 7200, 3600, {ha}, 4),
                             goal(2, "signal", "Hb", 3600, 3600, {}, std::nullopt, MISSING_SIGNAL_FILTER)});
    std::vector<int> done;
    const ScheduleResult s = build_schedule(r, [&](const ScheduleProgress& p) {
        done.push_back(p.done);
        EXPECT_EQ(p.total, 3);
    });
    // As in the ranking, progress comes before each night, so the last call reports 2 of 3.
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(s.nights.size(), 3u);
    // With no choice made, the first night is the selected one.
    EXPECT_EQ(s.selected_night()->night_date, QDate(2026, 8, 9));
    // First night: an Hα window well over an hour covers the 3600 s left.
    const NightRoadmap& first = s.nights[0];
    // Goals that cannot be captured stay in the list of each night so that their reason can be
    // shown.
    ASSERT_EQ(first.opportunities.size(), 2u);
    ASSERT_TRUE(first.recommendation());
    EXPECT_EQ(first.recommendation()->goal_id, 1);
    EXPECT_GT(first.opportunities[0].window_minutes, 60);
    // The window is longer than the hour that is left, so the expected time is cut to the
    // remaining 3,600 s.
    EXPECT_EQ(first.opportunities[0].expected_seconds, 3600);
    EXPECT_FALSE(first.opportunities[1].recommended);
    EXPECT_EQ(first.opportunities[1].missing_prerequisite, MISSING_SIGNAL_FILTER);
    // Later nights: nothing left, frames still to go, no recommendation.
    for (int i = 1; i < 3; ++i) {
        // The first night's 3,600 s are taken off the goal, which leaves 0 for both later nights.
        EXPECT_FALSE(s.nights[i].recommendation().has_value());
        for (const GoalOpportunity& o : s.nights[i].opportunities) {
            EXPECT_FALSE(o.is_usable());
            if (o.goal_id == 1) {
                EXPECT_EQ(o.remaining_seconds, 0);
                // The seconds are used up but the count of 4 frames is not lowered by a planned
                // night, so the goal ends in the same state as one whose frame exposure is
                // unknown.
                EXPECT_EQ(o.missing_prerequisite, FRAME_EXPOSURE_UNKNOWN);
            }
        }
    }
}

TEST(PlannerSchedule, ProgressErrorEndsTheRun)
{
    const ScheduleRequest r(50.0, 10.0, 21.3, 313.0, 44.3, QDate(2026, 8, 1), QDate(2026, 8, 10),
                            {goal(1, "filter", "Ha", 7200, 3600, {AcquisitionOption("Ha", "line", {kHa})})});
    int calls = 0;
    struct Stop {};
    EXPECT_THROW(build_schedule(r,
                                [&](const ScheduleProgress& p) {
                                    ++calls;
                                    // The second call throws, after one night was planned. The
                                    // exception leaves build_schedule, and no partial schedule is
                                    // returned for the other nights.
                                    if (p.done == 1) throw Stop{};
                                }),
                 Stop);
    // Two calls and no more: the run must not go on to the third night after the callback has
    // thrown.
    EXPECT_EQ(calls, 2);
}
