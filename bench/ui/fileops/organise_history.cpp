// The Assistant page's first drawing over a data folder holding many recorded
// runs (20,000 organise runs unless KELDARY_BENCH_RUNS says otherwise): the
// page is built, shown and reloaded, and the iteration ends once its run
// history is shown and painted. The manual time is the time to content;
// counters:
//   gui_busy_ms   the longest freeze of the window's thread meanwhile (aim: 50 ms)
//   gui_cpu_ms    the same freeze counted in the thread's own CPU time (what is
//                 left of it when the machine is busy with other work)
//   rows          the history rows the page built
// Two cases: "cold" forgets what the program kept in memory of the manifests
// (a new start of the program; the summaries kept beside them stay), "warm"
// draws the page again in the same program.
#include "base/paths.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/run_summary.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/fileops/organise_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>
#include <fstream>
#include <string>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// Manifests as runs leave them: a run line, two moves and an end line each.
void write_runs(int count)
{
    static bool written = false;
    if (written) return;
    written = true;
    const fs::path dir = manifest_dir();
    for (int i = 0; i < count; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026%04d-%06d", 101 + i / 10000 % 1000, i % 10000);
        const std::string name = std::string("organise-") + stamp + ".jsonl";
        std::ofstream out(dir / name);
        out << "{\"kind\": \"run\", \"run_kind\": \"organise\", \"started_at\": \"2026-01-01T00:00:00+00:00\", "
               "\"root\": \"/archive\", \"dry_run\": false, \"format_version\": 2, \"sequence\": "
            << (i + 1) << "}\n";
        for (int k = 0; k < 2; ++k)
            out << "{\"kind\": \"move\", \"frame_id\": " << (i * 2 + k + 1) << ", \"source\": \"/capture/L_" << i << "_"
                << k << ".fits\", \"target\": \"/archive/L_" << i << "_" << k
                << ".fits\", \"operation\": \"rename\", \"file_hash\": null, \"size_bytes\": 8400000, \"at\": "
                   "\"2026-01-01T00:00:01+00:00\"}\n";
        out << "{\"kind\": \"end\", \"finished_at\": \"2026-01-01T00:00:02+00:00\", \"moved\": 2, \"failed\": 0}\n";
    }
}

void draw_page(benchmark::State& state, bool cold)
{
    write_runs(bench::env_count("KELDARY_BENCH_RUNS", 20000));
    double busy = 0, busy_cpu = 0;
    size_t rows = 0;
    for (auto _ : state) {
        if (cold) file_ops::forget_kept_summaries();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        {
            OrganisePage page;
            page.resize(1400, 1000);
            page.show();
            page.reload();
            while (page.history_loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            busy = std::max(busy, watch.take());
            busy_cpu = std::max(busy_cpu, watch.take_cpu());
            rows = page.history_titles().size();
        }
        QCoreApplication::processEvents();
    }
    state.counters["gui_busy_ms"] = busy;
    state.counters["gui_cpu_ms"] = busy_cpu;
    state.counters["rows"] = double(rows);
}

void OrganisePageDrawCold(benchmark::State& state) { draw_page(state, true); }
void OrganisePageDrawWarm(benchmark::State& state) { draw_page(state, false); }

}  // namespace

int main(int argc, char** argv)
{
    // KELDARY_BENCH_ITERATIONS: drawings per case (3 unless set).
    const int iterations = bench::env_count("KELDARY_BENCH_ITERATIONS", 3);
    benchmark::RegisterBenchmark("OrganisePageDrawCold", OrganisePageDrawCold)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("OrganisePageDrawWarm", OrganisePageDrawWarm)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    return bench::run_gui_benchmarks(argc, argv);
}
