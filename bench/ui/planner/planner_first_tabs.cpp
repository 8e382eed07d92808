// The planner's "Project roadmap" tab chosen for the first time in the shown
// main window, over a catalogue of 5,600 frames (KELDARY_BENCH_FRAMES for
// another size) with the assessment on. The page opens with only its
// "Selected night" tab built; the roadmap tab is built when it is first chosen
// (aim: 50 ms freeze):
//   RoadmapFirstChoice  a fresh window, the planner opened and its first reads
//                       landed, then the roadmap tab chosen until it is painted
// Counters: `freeze_ms` the longest gap on the window's thread, `freeze_cpu_ms`
// the same in the thread's CPU time (what an idle machine would show).
// Run on a real X server to count the window's painting as a user sees it:
//   xvfb-run -s '-screen 0 1440x900x24' env QT_QPA_PLATFORM=xcb bench_planner_first_tabs
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/planner/planner_page.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

using bench::run_for;
using bench::run_until;

void ensure_catalogue() { bench::ensure_walk_catalogue(bench::walk_shape(), true); }

void RoadmapFirstChoice(benchmark::State& state)
{
    ensure_catalogue();
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        window->_select_section(Section::PLANNER);
        auto* page = qobject_cast<PlannerPage*>(window->built_page(Section::PLANNER));
        if (!page) {
            state.SkipWithError("the planner is not offered");
            return;
        }
        run_until([&] { return !page->reading(); });
        run_for(300);
        // Found without the page's accessor, which would build the tab.
        auto* tabs = page->findChild<QTabWidget*>();
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        tabs->setCurrentIndex(1);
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
BENCHMARK(RoadmapFirstChoice)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
