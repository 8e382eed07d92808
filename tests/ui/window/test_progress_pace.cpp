// The pace at which a job reports where it is to the window.
#include "ui/window/background_job.h"
#include "ui/window/progress_pace.h"

#include <gtest/gtest.h>

#include <vector>

using namespace keldary::ui;
using namespace std::chrono_literals;

namespace {

struct PaceCase {
    const char* name;
    // (milliseconds on the clock, current, total) per step of the run
    std::vector<std::tuple<int, int, int>> steps;
    std::vector<int> reported;  // the `current` of each step passed on
};

class Pace : public testing::TestWithParam<PaceCase> {};

TEST_P(Pace, PassesOnTheFirstTheLastAndOneStepPerInterval)
{
    const PaceCase& c = GetParam();
    std::chrono::steady_clock::time_point now{};
    ProgressPace pace(100ms, [&] { return now; });
    std::vector<int> reported;
    for (const auto& [ms, current, total] : c.steps) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(ms);
        if (pace.due(current, total)) reported.push_back(current);
    }
    EXPECT_EQ(reported, c.reported);
}

std::vector<std::tuple<int, int, int>> burst(int files, int ms_each)
{
    std::vector<std::tuple<int, int, int>> steps;
    for (int i = 1; i <= files; ++i) steps.emplace_back(1000 + (i - 1) * ms_each, i, files);
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Runs, Pace,
                         testing::Values(PaceCase{"ThousandsOfFilesAtOnceAreTwoReports", burst(5000, 0), {1, 5000}},
                                         PaceCase{"OneFile", burst(1, 0), {1}},
                                         PaceCase{"SlowFilesAreEachReported", burst(3, 250), {1, 2, 3}},
                                         PaceCase{"OneReportPerInterval", burst(11, 30), {1, 5, 9, 11}},
                                         // A run whose first step is numbered 0 still starts with a report.
                                         PaceCase{"FirstStepNumberedZero", {{0, 0, 4}, {1, 1, 4}, {2, 4, 4}}, {0, 4}},
                                         // Without a total no step is known to be the last.
                                         PaceCase{"NoTotal", {{0, 1, 0}, {50, 2, 0}, {150, 3, 0}}, {1, 3}}),
                         [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

// A paced job still records every position (what a stop's log line names);
// only what reaches its owner is paced.
TEST(PacedJob, RecordsEveryPositionAndPassesOnThePacedOnes)
{
    std::vector<int> shown;
    JobContext ctx([&](int current, int, const QString&) { shown.push_back(current); });
    const std::chrono::steady_clock::time_point now{};
    JobContext reports = ctx.paced(ProgressPace(100ms, [&] { return now; }));
    for (int i = 1; i <= 50; ++i) {
        reports.progress(i, 50, "file_" + std::to_string(i) + ".fits");
        ASSERT_TRUE(ctx.at());
        EXPECT_EQ(std::get<0>(*ctx.at()), i);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 50}));
    ctx.progress(7, 50, "unpaced.fits");
    EXPECT_EQ(shown.back(), 7);
}

}  // namespace
