// The archive figures the status bar and the search field read, on a
// catalogue of one million frames.
//
//   ArchiveTotals            the headline totals (status bar, overview)
//   SearchArchive/<needle>   one keystroke's search: a project name, a night,
//                            a file name, a camera, and text found nowhere
// The search runs on every keystroke from the second character on, so each
// should stay well under 50 ms.
#include "domain/figures/stats.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

using namespace keldary;

namespace {

constexpr int kFrames = 1000000;

void ensure_catalogue()
{
    static const bool built = [] {
        bench::fill_catalogue({kFrames});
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

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
