// Putting a copy back from the shown "Database copies" window, over a
// catalogue of 100,000 frames (KELDARY_BENCH_FRAMES for another size;
// KELDARY_BENCH_REUSE for a kept one):
//   RestoreClick/0  the copies' checks have come in, then "Restore selected…"
//                   is answered Yes (aim: 50 ms freeze)
//   RestoreClick/1  the same, clicked while the copies are still being checked
// Manual time: from the click until the window has closed as accepted.
// Counters: `freeze_ms` the longest gap on the window's thread meanwhile,
// `freeze_cpu_ms` the same in the thread's CPU time.
#include "ui/window/database_copies.h"
#include "db/backup.h"
#include "db/engine.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/kit/tables.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

using namespace keldary;
using namespace keldary::ui;

namespace {

using bench::run_for;
using bench::run_until;

// The catalogue and one verified copy of it, made once.
const std::filesystem::path& the_copy()
{
    static const std::filesystem::path path = [] {
        if (!bench::open_reused_catalogue())
            bench::fill_catalogue({.frames = bench::env_count("KELDARY_BENCH_FRAMES", 100000)});
        return db::take(*db::init(), db::ROUTINE).path;
    }();
    return path;
}

// A restore keeps what it replaced under a name stamped to the second: the
// kept files of earlier rounds go, so each round lists the same copies.
void remove_replaced(const std::filesystem::path& copy)
{
    for (const auto& e : std::filesystem::directory_iterator(db::backup_dir()))
        if (e.path() != copy) std::filesystem::remove(e.path());
}

void RestoreClick(benchmark::State& state)
{
    const auto& copy = the_copy();
    const bool checks_done = state.range(0) == 0;
    state.SetLabel(checks_done ? "checks_done" : "while_checking");
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        remove_replaced(copy);
        BackupDialog dialog;
        bool warned = false;
        dialog.ask_yes = [](QWidget*, const QString&, const QString&) { return true; };
        dialog.inform = [](QWidget*, const QString&, const QString&) {};
        dialog.warn = [&](QWidget*, const QString&, const QString&) { warned = true; };
        dialog.show();
        if (checks_done) dialog.wait_for_checks();
        run_for(100);
        for (int r = 0; r < dialog.model()->rowCount(); ++r)
            if (const auto* e = dialog.model()->row_as<CopyEntry>(r); e && e->snapshot.path == copy)
                dialog.table()->setCurrentIndex(dialog.model()->index(r, 0));
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        dialog.restore_button()->click();
        run_until([&] { return warned || dialog.result() == QDialog::Accepted; }, 600000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        if (warned) state.SkipWithError("the restore failed");
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(RestoreClick)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
