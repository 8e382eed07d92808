// Deep-sky catalogue: reading the shipped file (target under 150 ms), a cone
// search (target under 1 ms) and a text search.
#include "domain/sky/catalog.h"

#include <benchmark/benchmark.h>

namespace {

using namespace keldary::catalog;

void BM_catalog_load(benchmark::State& state)
{
    for (auto _ : state) {
        auto c = read_catalog(catalog_path());
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_catalog_load)->Unit(benchmark::kMillisecond);

void BM_cone_search(benchmark::State& state)
{
    auto c = load();
    double ra = 0;
    for (auto _ : state) {
        auto m = c->cone_search(ra, 41.27, 1.5);
        benchmark::DoNotOptimize(m);
        ra = ra >= 359 ? 0 : ra + 1;
    }
}
BENCHMARK(BM_cone_search)->Unit(benchmark::kMicrosecond);

void BM_cone_search_wide(benchmark::State& state)
{
    auto c = load();
    for (auto _ : state) {
        auto m = c->cone_search(187.0, 12.0, 10.0);  // the Virgo cluster at the widest radius
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_cone_search_wide)->Unit(benchmark::kMicrosecond);

void BM_text_search(benchmark::State& state)
{
    auto c = load();
    for (auto _ : state) {
        auto m = c->search("m3");
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_text_search)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
