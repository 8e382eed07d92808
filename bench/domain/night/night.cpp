// Night model speed: one night with four bands, a 92-night ranking and a
// one-year roadmap of three goals with two options each. The aggregates of the
// repetitions (mean, median, stddev) are printed; targets: one night median
// below 2 ms, the ranking below 0.25 s, the roadmap below 1 s.
#include <benchmark/benchmark.h>

#include "domain/night/night.h"
#include "domain/planner/planner_rank.h"
#include "domain/planner/planner_schedule.h"

using namespace keldary;
using namespace keldary::night;
using namespace keldary::planner;

namespace {

// The list is a function-local static, so it is built on the first call and later calls return the
// same vector. Only the first timed iteration pays for making the four filters.
const std::vector<EvalFilter>& four_bands()
{
    static const std::vector<EvalFilter> bands{broadband_filter(), line_filter("Ha", 7.0), line_filter("OIII", 7.0),
                                               line_filter("SII", 7.0)};
    return bands;
}

void BM_OneNight(benchmark::State& state)
{
    QDate date(2026, 1, 1);
    for (auto _ : state) {
        // The three steps build on each other: the target needs the night, and the sky needs both.
        // All three run afresh in each iteration, while the bands below share the one sky result.
        const NightResult n = compute_night(50.0, 10.0, date, "Europe/Berlin");
        const TargetResult t = compute_target(n, 313.0, 44.3);
        const SkyResult sky = compute_sky(n, t, 21.3);
        double minutes = 0;
        // Summing all four bands into one value that reaches DoNotOptimize keeps the compiler from
        // dropping any band's work.
        for (const EvalFilter& b : four_bands()) minutes += duration_minutes(worthwhile_segments(sky, b));
        benchmark::DoNotOptimize(minutes);
        date = date.addDays(1);
        // Each iteration takes the next date, so the time averages over nights of different
        // length. The day after 2026-12-31 has year 2027 and wraps to 2026-01-01, a cycle of 365
        // dates.
        if (date.year() > 2026) date = QDate(2026, 1, 1);
    }
    state.counters["target_ms"] = 2.0;
}
BENCHMARK(BM_OneNight)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_Rank92Nights(benchmark::State& state)
{
    // March, April and May give 31 + 30 + 31 = 92 nights with both end dates counted. The request
    // is built before the loop, so its construction is not timed.
    const RankRequest r(50.0, 10.0, 21.3, 313.0, 44.3, QDate(2026, 3, 1), QDate(2026, 5, 31),
                        {line_filter("Ha", 7.0), line_filter("OIII", 7.0)}, "Europe/Berlin", DEFAULT_SETTINGS,
                        std::nullopt, BandCombination::SIMULTANEOUS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rank_nights(r));
    }
    // The target is only printed beside the measured time; nothing here compares the two.
    state.counters["target_ms"] = 250.0;
}
BENCHMARK(BM_Rank92Nights)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_Roadmap366Nights(benchmark::State& state)
{
    const EvalFilter ha = line_filter("Ha", 7.0), oiii = line_filter("OIII", 7.0), sii = line_filter("SII", 7.0);
    const EvalFilter ha3 = line_filter("Ha", 3.0), oiii3 = line_filter("OIII", 3.0);
    // The first two goals both offer the Duo option with the same 3 nm pair and differ in the line
    // named last, so one filter set can serve either goal.
    std::vector<OpenGoal> goals{
        OpenGoal(1, "signal", "Ha", 36000, 30000, 20,
                 {AcquisitionOption("Ha 7nm", "line", {ha}), AcquisitionOption("Duo", "dual", {ha3, oiii3}, "Ha")}),
        OpenGoal(
            2, "signal", "OIII", 36000, 36000, std::nullopt,
            {AcquisitionOption("OIII 7nm", "line", {oiii}), AcquisitionOption("Duo", "dual", {ha3, oiii3}, "OIII")}),
        OpenGoal(3, "filter", "Tri", 18000, 18000, 10,
                 {AcquisitionOption("Tri", "multi", {sii, ha, oiii}), AcquisitionOption("SII 7nm", "line", {sii})}),
    };
    // 2028 is a leap year, so January 1 to December 31 spans 366 nights.
    const ScheduleRequest r(50.0, 10.0, 21.3, 313.0, 44.3, QDate(2028, 1, 1), QDate(2028, 12, 31), goals,
                            "Europe/Berlin");
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_schedule(r));
    }
    state.counters["target_ms"] = 1000.0;
}
BENCHMARK(BM_Roadmap366Nights)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace

// The macro defines main, so it must stand outside the unnamed namespace. The benchmarks above
// register during static initialization, before main runs them.
BENCHMARK_MAIN();
