// The archive figures the status bar and the search field read, on a
// catalogue of one million frames.
//
//   ArchiveTotals            the headline totals (status bar, overview); read off
//                            the GUI thread, reported only
//   ArchiveTotalsFullPass    the same totals as one pass over every frame row,
//                            as they were read before the capture rollup
//   OverviewFigures          all the overview reads (aim: under 1 s)
//   NightsFigures            the sessions page's list and calendar (aim: under 1 s)
//   ProjectSummaries         the project rail's figures
//   SearchArchive/<needle>   one keystroke's search: a project name, a night,
//                            a file name, a camera, and text found nowhere
//   SearchFiles/<case>       the file-name cases of the search box: a text with
//                            many hits, one with a single hit, one with none, two
//                            two-character texts (with and without hits); 20
//                            repetitions, median and worst
// The search runs on every keystroke from the second character on, so each
// should stay under 50 ms. KELDARY_BENCH_FRAMES sets the catalogue size.
#include "domain/figures/stats.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace keldary;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

void ensure_catalogue()
{
    static const bool built = [] {
        bench::fill_catalogue({frames()});
        return true;
    }();
    (void)built;
}

void ArchiveTotals(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto totals = db::session_scope([](db::Session& s) { return stats::archive_totals(s); });
        benchmark::DoNotOptimize(totals);
    }
}
BENCHMARK(ArchiveTotals)->Unit(benchmark::kMillisecond);

// The headline totals as they were read before the capture rollup: one
// aggregate pass over every frame row. Kept to compare, not called by the program.
void ArchiveTotalsFullPass(benchmark::State& state)
{
    ensure_catalogue();
    const std::string light = std::string("(") + stats::IS_LIGHT + ")";
    const std::string sql = "SELECT COUNT(*), COALESCE(SUM(CASE WHEN " + light +
        " THEN 1 ELSE 0 END), 0),"
        " TOTAL(CASE WHEN " +
        light +
        " THEN frame.exposure_seconds END),"
        " TOTAL(CASE WHEN " +
        light + " AND " + stats::INCLUDED +
        " THEN frame.exposure_seconds END), COALESCE(SUM(frame.file_size_bytes), 0)"
        " FROM frame WHERE " +
        stats::COUNTED;
    for (auto _ : state) {
        auto n = db::session_scope([&](db::Session& s) { return s.scalar_int(sql); });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(ArchiveTotalsFullPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// Everything the overview reads in its one unit of work (aim: under 1 s).
void OverviewFigures(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            benchmark::DoNotOptimize(stats::archive_totals(s));
            benchmark::DoNotOptimize(stats::archive_scope(s));
            benchmark::DoNotOptimize(stats::archive_tasks(s));
            benchmark::DoNotOptimize(stats::annual_activity(s));
            benchmark::DoNotOptimize(stats::session_activity(s));
        });
    }
}
BENCHMARK(OverviewFigures)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sessions page's reload: its block list and its calendar (aim: under 1 s).
void NightsFigures(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            benchmark::DoNotOptimize(stats::night_summaries(s));
            benchmark::DoNotOptimize(stats::session_activity(s));
        });
    }
}
BENCHMARK(NightsFigures)->Unit(benchmark::kMillisecond)->Iterations(5);

// The project rail's figures for every project.
void ProjectSummaries(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto rows = db::session_scope([](db::Session& s) { return stats::project_summaries(s); });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(ProjectSummaries)->Unit(benchmark::kMillisecond)->Iterations(5);

const char* const kNeedles[] = {"ngc 10", "2023-05", "light_ha_77", "asi2600", "zq"};

void SearchArchive(benchmark::State& state)
{
    ensure_catalogue();
    const std::string needle = kNeedles[state.range(0)];
    state.SetLabel(needle);
    size_t hits = 0;
    for (auto _ : state) {
        auto found = db::session_scope([&](db::Session& s) { return stats::search_archive(s, needle, 8); });
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(SearchArchive)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

struct FileCase {
    const char* label;
    const char* needle;
};
// Names look like "Light_Ha_1234_17.fits" (block 1234, frame 17 of it).
const FileCase kFileCases[] = {
    {"many hits", "light_ha_1"},    {"single hit", "light_oiii_16661_3.fits"}, {"no hit", "light_ha_x"},
    {"two characters, hits", "_3"}, {"two characters, no hit", "zq"},
};

double worst(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

void SearchFiles(benchmark::State& state)
{
    ensure_catalogue();
    const FileCase& c = kFileCases[state.range(0)];
    state.SetLabel(std::string(c.label) + " [" + c.needle + "] (target < 50 ms)");
    size_t hits = 0;
    for (auto _ : state) {
        auto found = db::session_scope([&](db::Session& s) { return stats::search_archive(s, c.needle, 8); });
        hits = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(SearchFiles)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("worst", worst)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
