// Calibration coverage over about 500,000 frames: 360,000 frames of capture
// blocks (lights, flats, darks, bias) over 200 projects, plus a dark library of
// four cameras over five years with stored backgrounds, and flats and dark
// flats for every block's night and filter.
//
//   PoolQuery, LightGroupsQuery, Matching, Requirements   the matching of every
//       light group (cleaned_only off): its two queries, the in-memory matching
//       and the total (aim: under 1 s in total, under 100 ms matching)
//   Series, Suspects, Rollups, DarkLibrary, PageReload   the calibration page's
//       reload and its parts (aim: under 1.5 s)
//   SelectedSets/20000   the files serving 20,000 chosen lights
//   SelectedSetsPerProject   one call per project for 200 projects, as the
//       backup plan makes them
#include "domain/calibration/calibration.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"

#include <benchmark/benchmark.h>

using namespace keldary;
namespace cal = keldary::calibration;

namespace {

// KELDARY_BENCH_FRAMES sets the capture blocks' frames (default 360,000); the
// dark library beside them keeps its size.
int frames()
{
    // Read from the environment on the first call and then kept, so both uses in ensure_catalogue
    // see the same number.
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 360000);
    return n;
}

// Every benchmark calls this before its timed loop, so the build is not measured. The static
// initialiser runs on the first call only: whichever benchmark comes first, even one picked by a
// filter, builds the catalogue, and the later ones share it.
void ensure_catalogue()
{
    static const bool built = [] {
        // The last value is the frames per project: 360,000 / 200 = 1,800 by default. The max
        // keeps it at 1 when fewer than 200 frames are asked for, where the integer division gives
        // 0.
        bench::fill_catalogue({frames(), 60, std::max(1, frames() / 200)});
        bench::fill_calibration_library();
        return true;
    }();
    (void)built;
}

void PoolQuery(benchmark::State& state)
{
    ensure_catalogue();
    size_t entries = 0;
    for (auto _ : state) {
        // The session scope opens inside the loop, so its own cost is part of the time reported.
        auto pool = db::session_scope([](db::Session& s) { return cal::pool(s); });
        entries = pool.size();
        benchmark::DoNotOptimize(pool);
    }
    // The size from the last pass, shown beside the time so that runs over different catalogue
    // sizes can be told apart.
    state.counters["entries"] = double(entries);
}
BENCHMARK(PoolQuery)->Unit(benchmark::kMillisecond);

void LightGroupsQuery(benchmark::State& state)
{
    ensure_catalogue();
    size_t groups = 0;
    for (auto _ : state) {
        auto found = db::session_scope([](db::Session& s) { return cal::light_groups(s); });
        groups = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["groups"] = double(groups);
}
BENCHMARK(LightGroupsQuery)->Unit(benchmark::kMillisecond);

void Matching(benchmark::State& state)
{
    ensure_catalogue();
    // Both inputs are read once, ahead of the loop, which leaves only the in-memory matching to be
    // timed.
    const auto [groups, entries] =
        db::session_scope([](db::Session& s) { return std::make_pair(cal::light_groups(s), cal::pool(s)); });
    for (auto _ : state) {
        // match_groups works on the groups it is given, so each pass needs a fresh unmatched copy;
        // reusing one would time matching over groups already matched. The copying counts towards
        // the time.
        auto copy = groups;
        cal::match_groups(copy, entries, false);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(Matching)->Unit(benchmark::kMillisecond);

void Requirements(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto groups = db::session_scope([](db::Session& s) { return cal::requirements(s, false); });
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(Requirements)->Unit(benchmark::kMillisecond);

void Series(benchmark::State& state)
{
    ensure_catalogue();
    size_t count = 0;
    for (auto _ : state) {
        auto all = db::session_scope([](db::Session& s) { return cal::series(s); });
        count = all.size();
        benchmark::DoNotOptimize(all);
    }
    state.counters["series"] = double(count);
}
BENCHMARK(Series)->Unit(benchmark::kMillisecond);

void Suspects(benchmark::State& state)
{
    ensure_catalogue();
    const auto all = db::session_scope([](db::Session& s) { return cal::series(s); });
    for (auto _ : state) {
        auto found = cal::suspects(all);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(Suspects)->Unit(benchmark::kMillisecond);

void Rollups(benchmark::State& state)
{
    ensure_catalogue();
    // The rollups need matched groups, so these come from requirements and not from light_groups.
    const auto groups = db::session_scope([](db::Session& s) { return cal::requirements(s, false); });
    for (auto _ : state) {
        auto rows = cal::project_coverage(groups);
        // The camera figures are built from the project rows, so the two steps are timed as a
        // chain.
        auto cameras = cal::camera_coverage(rows);
        benchmark::DoNotOptimize(cameras);
    }
}
BENCHMARK(Rollups)->Unit(benchmark::kMillisecond);

void DarkLibrary(benchmark::State& state)
{
    ensure_catalogue();
    const auto [groups, entries] =
        db::session_scope([](db::Session& s) { return std::make_pair(cal::requirements(s, false), cal::pool(s)); });
    for (auto _ : state) {
        // A fixed date keeps the input the same whatever day the benchmark runs; PageReload leaves
        // this argument at its default.
        auto sets = cal::dark_library(entries, groups, std::string("2026-06-01"));
        benchmark::DoNotOptimize(sets);
    }
}
BENCHMARK(DarkLibrary)->Unit(benchmark::kMillisecond);

// Everything the page's reload computes, without the widgets.
void PageReload(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        // The queries, the matching and the suspects share one session; the rollups and checks
        // below work on the returned values after it has ended.
        auto read = db::session_scope([](db::Session& s) {
            auto entries = cal::pool(s);
            auto groups = cal::light_groups(s);
            // Has to come before the groups are returned, as project_coverage and dark_library
            // below take them matched.
            cal::match_groups(groups, entries, false);
            auto measured = cal::series(s);
            auto found = cal::suspects(measured);
            auto rows = cal::exclusions(s);
            // The std::get calls below go by position: 0 groups, 1 pool entries, 2 series, 3
            // suspects, 4 exclusions. A change of order here must be made there too. Moving avoids
            // copies that would add to the time.
            return std::make_tuple(std::move(groups), std::move(entries), std::move(measured), std::move(found),
                                   std::move(rows));
        });
        auto coverage = cal::project_coverage(std::get<0>(read));
        auto cameras = cal::camera_coverage(coverage);
        auto library = cal::dark_library(std::get<1>(read), std::get<0>(read));
        auto checks = cal::check_entries(std::get<2>(read), std::get<3>(read), std::get<4>(read));
        benchmark::DoNotOptimize(cameras);
        benchmark::DoNotOptimize(library);
        benchmark::DoNotOptimize(checks);
    }
}
BENCHMARK(PageReload)->Unit(benchmark::kMillisecond);

// Takes a complete SQL condition, joined into the statement as text and not bound; "1" selects
// every light. Ordering by id makes a shortened list the same on each run.
std::vector<int64_t> light_ids(const std::string& where)
{
    return db::session_scope([&](db::Session& s) {
        std::vector<int64_t> ids;
        auto& st = s.prepare("SELECT id FROM frame WHERE frame_type = 'light' AND " + where + " ORDER BY id");
        while (st.step()) ids.push_back(st.get_int(0));
        // The statement is held by reference, not owned here, so it is reset once its rows are
        // read.
        st.reset();
        return ids;
    });
}

void SelectedSets(benchmark::State& state)
{
    ensure_catalogue();
    auto ids = light_ids("1");
    // Keeps the lowest ids, up to the benchmark's argument. Without the min, a catalogue of 12,000
    // lights would be padded to 20,000 with ids of 0.
    ids.resize(std::min<size_t>(ids.size(), size_t(state.range(0))));
    size_t sets = 0;
    for (auto _ : state) {
        auto found = db::session_scope([&](db::Session& s) { return cal::selected_sets(s, ids); });
        sets = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["sets"] = double(sets);
}
BENCHMARK(SelectedSets)->Arg(20000)->Unit(benchmark::kMillisecond);

void SelectedSetsPerProject(benchmark::State& state)
{
    ensure_catalogue();
    std::vector<std::vector<int64_t>> per_project;
    // The id lists are gathered before timing starts. A project without lights adds an empty list,
    // and selected_sets is still called for it.
    for (int p = 1; p <= 200; ++p) per_project.push_back(light_ids("project_id = " + std::to_string(p)));
    for (auto _ : state) {
        // One timed pass covers all 200 calls, each in a session of its own, so a result of 1,000
        // ms means 5 ms per project.
        for (const auto& ids : per_project) {
            auto found = db::session_scope([&](db::Session& s) { return cal::selected_sets(s, ids); });
            benchmark::DoNotOptimize(found);
        }
    }
}
// Fixed at one pass, so the figure is a single measurement and not an average.
BENCHMARK(SelectedSetsPerProject)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Written out in place of the library's stock main so that the data folder can be removed at the
// end. That has to wait until every benchmark has run, since they all read the same catalogue.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
