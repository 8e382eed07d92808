// Each page of the shown main window opened for the first time, as a user
// meets it after the start, over a catalogue of 5,600 frames
// (KELDARY_BENCH_FRAMES for another size) with the assessment on, so every
// page is on offer:
//   FirstOpen/<section>  a fresh window, the section chosen in its rail until
//                        the page has read what it shows and painted it
//                        (aim: 50 ms freeze)
// Counters: `freeze_ms` the longest gap on the window's thread, `freeze_cpu_ms`
// the same in the thread's CPU time (what an idle machine would show). The
// label names the section.
// Run on a real X server to count the window's painting as a user sees it:
//   xvfb-run -s '-screen 0 1440x900x24' env QT_QPA_PLATFORM=xcb bench_first_openings
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>

#include <algorithm>
#include <functional>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

using bench::run_for;
using bench::run_until;

void ensure_catalogue() { bench::ensure_walk_catalogue(bench::walk_shape(), true); }

void FirstOpen(benchmark::State& state)
{
    ensure_catalogue();
    const Section section = all_sections().at(size_t(state.range(0)));
    state.SetLabel(section_key(section).toStdString());
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        window->_select_section(section);
        run_until(
            [&] {
                const Page* page = window->built_page(section);
                if (!page) return false;
                // A page that reads in the background has shown its first read.
                const auto* loading = qobject_cast<const LoadingPage*>(page);
                return !loading || (!loading->busy() && (loading->has_report() || !loading->error().isEmpty()));
            },
            20000);
        run_for(300);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        state.PauseTiming();
        window->close();
        window.reset();
        run_for(100);
        state.ResumeTiming();
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(FirstOpen)
    ->DenseRange(0, int(Section::SETTINGS))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
