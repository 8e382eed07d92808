// The reads behind the capture-context pages on a catalogue of 500,000 frames:
// the Equipment section's filter inventory and equipment usage, and the
// groups of the bulk assignment of setups and sites. Each opens a page or
// redraws it after a change, so each should stay under 200 ms.
#include "domain/context/assignments.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

using namespace keldary;

namespace {

constexpr int kFrames = 500000;

void ensure_catalogue()
{
    static const bool built = [] {
        bench::fill_catalogue({kFrames});
        return true;
    }();
    (void)built;
}

template <class F>
void run(benchmark::State& state, F&& read)
{
    ensure_catalogue();
    size_t rows = 0;
    for (auto _ : state) {
        auto result = db::session_scope([&](db::Session& s) { return read(s); });
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = double(rows);
}

void FilterInventory(benchmark::State& state)
{
    run(state, [](db::Session& s) { return filters::filter_inventory(s); });
}
BENCHMARK(FilterInventory)->Unit(benchmark::kMillisecond);

void FilterUsage(benchmark::State& state)
{
    run(state, [](db::Session& s) { return filters::filter_usage(s); });
}
BENCHMARK(FilterUsage)->Unit(benchmark::kMillisecond);

// Arg 1: with the covering index of revision 0002 (the catalogue as shipped);
// arg 0: the same catalogue without it, as revision 0001 read it.
void set_equipment_index(bool present)
{
    ensure_catalogue();
    db::session_scope([&](db::Session& s) {
        if (present)
            s.exec("CREATE INDEX IF NOT EXISTS ix_frame_equipment ON frame (session_id, telescope, instrument, "
                   "frame_type, capture_purpose, processing_origin)");
        else
            s.exec("DROP INDEX IF EXISTS ix_frame_equipment");
    });
}

void EquipmentUsage(benchmark::State& state)
{
    set_equipment_index(state.range(0) != 0);
    state.SetLabel(state.range(0) ? "with ix_frame_equipment (target < 200 ms)" : "without ix_frame_equipment");
    run(state, [](db::Session& s) { return equipment::usage(s); });
}
BENCHMARK(EquipmentUsage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void EquipmentInventory(benchmark::State& state)
{
    set_equipment_index(state.range(0) != 0);
    state.SetLabel(state.range(0) ? "with ix_frame_equipment (target < 200 ms)" : "without ix_frame_equipment");
    run(state, [](db::Session& s) { return equipment::inventory_usage(s); });
}
BENCHMARK(EquipmentInventory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RigGroups(benchmark::State& state)
{
    run(state, [](db::Session& s) { return assignments::rig_groups(s); });
}
BENCHMARK(RigGroups)->Unit(benchmark::kMillisecond);

void PositionGroups(benchmark::State& state)
{
    run(state, [](db::Session& s) { return assignments::position_groups(s); });
}
BENCHMARK(PositionGroups)->Unit(benchmark::kMillisecond);

void OutstandingBlocks(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto n = db::session_scope([](db::Session& s) { return assignments::outstanding_blocks(s); });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(OutstandingBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
