// Merge, take-back, split and grouping at archive scale: 10^6 frames in
// projects of 20,000 frames over 200 nights, every light with a pointing.
// Aims: a plan (the dialog's refresh) under 100 ms, each operation with its
// commit under 1 s, the record list of 100 merges under 10 ms.
// KELDARY_BENCH_FRAMES sets another archive size (projects stay 20,000 frames).
#include "domain/projects/project_merge.h"
#include "db/engine.h"
#include "domain/projects/mosaic_grouping.h"
#include "domain/projects/project_split.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace keldary;

namespace {

constexpr int64_t kSource = 1;
constexpr int64_t kTarget = 2;

// KELDARY_BENCH_FRAMES sets the archive's size; the projects stay 20,000 frames.
int frames()
{
    const char* v = std::getenv("KELDARY_BENCH_FRAMES");
    return v ? std::max(40'000, std::atoi(v)) : 1'000'000;
}

void ensure_catalogue()
{
    static bool done = [] {
        bench::fill_catalogue({.frames = frames(), .frames_per_block = 100, .frames_per_project = 20'000});
        bench::add_pointings();
        bench::add_merge_records(3, 100);
        // A user's catalogue has its log folded in behind its writes; reads
        // through the gigabytes of log the filling leaves would measure the
        // filling.
        db::init()->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return true;
    }();
    (void)done;
}

int cache_misses(db::Session& s)
{
    int now = 0, highest = 0;
    sqlite3_db_status(s.conn().handle(), SQLITE_DBSTATUS_CACHE_MISS, &now, &highest, 0);
    return now;
}

int64_t newest_record(db::Session& s)
{
    return s.scalar_int("SELECT id FROM project_merge WHERE target_id = ? ORDER BY id DESC LIMIT 1", kTarget).value();
}

void BM_PlanWholeMerge(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            auto p = project_merge::plan(s, kSource, kTarget);
            benchmark::DoNotOptimize(p.frames);
        });
    }
}
BENCHMARK(BM_PlanWholeMerge)->Unit(benchmark::kMillisecond);

void BM_MergeWithCommit(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            s.lock_for_writing();
            project_merge::merge(s, kSource, kTarget);
        });
        state.PauseTiming();
        db::session_scope([](db::Session& s) {
            s.lock_for_writing();
            project_split::undo(s, kTarget, newest_record(s));
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeWithCommit)->Unit(benchmark::kMillisecond)->Iterations(3);

// A merge and its take-back with the capture rollup's triggers and without
// them (as before they came), alternating round by round; run it on its own
// (--benchmark_filter=MergeRollup): it switches the triggers back on at the end.
void BM_MergeRollup(benchmark::State& state)
{
    ensure_catalogue();
    const bool on = state.range(0) == 1;
    bench::set_rollup_triggers(on);
    double merge_ms = 0, page_reads = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            const int before = cache_misses(s);
            project_merge::merge(s, kSource, kTarget);
            page_reads += cache_misses(s) - before;
        });
        merge_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        db::session_scope([](db::Session& s) {
            s.lock_for_writing();
            project_split::undo(s, kTarget, newest_record(s));
        });
    }
    state.counters["merge_ms"] = merge_ms / double(state.iterations());
    // Pages the merge read from the file (its commit apart): unlike the time,
    // a figure the machine's load leaves alone.
    state.counters["page_reads"] = page_reads / double(state.iterations());
    state.SetLabel(on ? "with rollup triggers" : "without");
    if (!on) bench::set_rollup_triggers(true);
}
BENCHMARK(BM_MergeRollup)
    ->ArgNames({"rollup", "round"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int round = 1; round <= 3; ++round)
            for (int on : {1, 0}) b->Args({on, round});
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_TakeBackWithCommit(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        state.PauseTiming();
        db::session_scope([](db::Session& s) {
            s.lock_for_writing();
            project_merge::merge(s, kSource, kTarget);
        });
        state.ResumeTiming();
        db::session_scope([](db::Session& s) {
            s.lock_for_writing();
            project_split::undo(s, kTarget, newest_record(s));
        });
    }
}
BENCHMARK(BM_TakeBackWithCommit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SplitHundredNights(benchmark::State& state)
{
    ensure_catalogue();
    const std::vector<int64_t> nights = db::session_scope([](db::Session& s) {
        std::vector<int64_t> ids;
        for (const auto& m : project_merge::sessions_of(s, kSource))
            if (ids.size() < 100) ids.push_back(m.session_id);
        return ids;
    });
    for (auto _ : state) {
        const int64_t fresh = db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            return project_split::split(s, kSource, nights, "Split bench").separated_id;
        });
        state.PauseTiming();
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            project_merge::merge(s, fresh, kSource);
            s.execute("DELETE FROM project_merge WHERE target_id = ? AND source_name = 'Split bench'", kSource);
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplitHundredNights)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanGroupOfTwo(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            auto g = mosaic::plan_group(s, {kSource, kTarget}, std::nullopt, "Bench mosaic");
            benchmark::DoNotOptimize(g.notes);
        });
    }
}
BENCHMARK(BM_PlanGroupOfTwo)->Unit(benchmark::kMillisecond);

void BM_RecordedHundred(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            auto rows = project_split::recorded(s, 3);
            benchmark::DoNotOptimize(rows.size());
        });
    }
}
BENCHMARK(BM_RecordedHundred)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::end_private_data_home();
    return 0;
}
