// The quarantine page's reload over a large archive (10^5 frames unless
// KELDARY_BENCH_FRAMES says otherwise), with copy evidence and verdicts so
// every pot and a working set per line are filled. KELDARY_BENCH_KEEP keeps
// the filled catalogue and KELDARY_BENCH_REUSE reads a kept one again (the
// page only reads it).
//
//   QuarantinePageReload     reload() until the pots and sets are shown, read
//                            off the GUI thread (manual time); counter
//                            worst_freeze_ms: the longest gap of a 1 ms timer
//                            meanwhile (aim: 50 ms); first_ms: the run's
//                            first reload, before the iterations
//   QuarantinePageReloadSleeping  the same with the GUI thread sleeping
//                            between events instead of polling; also
//                            worst_freeze_cpu_ms (the GUI thread's own CPU
//                            time in its longest gap)
//   QuarantinePageReadHere   the same read on the GUI thread, as the page once
//                            made it: its worst_freeze_ms is the old freeze
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "ui/safety/quarantine_page.h"
#include "db/engine.h"
#include "domain/safety/working_sets.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/kit/tables.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>

using namespace keldary;

namespace {

void ensure_catalogue()
{
    static const bool built = [] {
        if (bench::open_reused_catalogue()) return true;
        const int n = bench::env_count("KELDARY_BENCH_FRAMES", 100000);
        // A hundred projects, as the safety snapshot's benchmark has them.
        // The page reads covering indexes only, so KELDARY_BENCH_NO_HEADERS may
        // leave the stored headers out (a tenth of the disk at 10^6 frames).
        const bool headers = std::getenv("KELDARY_BENCH_NO_HEADERS") == nullptr;
        bench::fill_catalogue({.frames = n, .frames_per_project = std::max(1, n / 1000), .headers = headers});
        bench::add_safety_evidence(headers);
        return true;
    }();
    (void)built;
}

void QuarantinePageReload(benchmark::State& state)
{
    ensure_catalogue();
    ui::QuarantinePage page;
    // The run's first reload may find the catalogue's pages on disk rather
    // than in memory: timed on its own (first_ms), outside the iterations.
    page.resize(1400, 1000);
    page.show();
    QElapsedTimer first;
    first.start();
    page.reload();
    while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double first_ms = double(first.nsecsElapsed()) / 1e6;
    bench::time_page_reloads(state, page);
    state.counters["first_ms"] = first_ms;
    state.counters["sets"] = double(page._sets_model()->rowCount());
    page.shutdown();
}
BENCHMARK(QuarantinePageReload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same reload with the GUI thread sleeping between events, as the
// program's own event loop does, instead of polling: on a loaded machine a
// polling thread takes a core from the reading one. worst_freeze_cpu_ms is
// the GUI thread's own CPU time in its longest gap.
void QuarantinePageReloadSleeping(benchmark::State& state)
{
    ensure_catalogue();
    ui::QuarantinePage page;
    page.resize(1400, 1000);
    page.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    page.reload();
    while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    double worst_freeze = 0.0;
    double worst_freeze_cpu = 0.0;
    for (auto _ : state) {
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        page.reload();
        while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst_freeze = std::max(worst_freeze, watch.take());
        worst_freeze_cpu = std::max(worst_freeze_cpu, watch.take_cpu());
    }
    state.counters["worst_freeze_ms"] = worst_freeze;
    state.counters["worst_freeze_cpu_ms"] = worst_freeze_cpu;
    page.shutdown();
}
BENCHMARK(QuarantinePageReloadSleeping)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void QuarantinePageReadHere(benchmark::State& state)
{
    ensure_catalogue();
    double worst_freeze = 0.0;
    for (auto _ : state) {
        bench::GapWatch watch;
        auto read = db::session_scope([](db::Session& s) { return safety::pots_and_set_totals(s, true); });
        benchmark::DoNotOptimize(read);
        QCoreApplication::processEvents();
        worst_freeze = std::max(worst_freeze, watch.take());
    }
    state.counters["worst_freeze_ms"] = worst_freeze;
}
BENCHMARK(QuarantinePageReadHere)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
