// The sessions page opened for the first time in the shown main window over an
// archive shaped like a real one of a season: 5,620 frames in 11 nights of 2
// projects, five capture blocks a night, so the night the page opens on shows
// five cards (KELDARY_BENCH_FRAMES and KELDARY_BENCH_NIGHTS for another
// shape). The window-wide first-opening benchmark's catalogue has one block a
// night, and so one card, where a season's archive has several.
//   SessionsFirstOpen   a fresh window, "Sessions" chosen in its rail until the
//                       page has read its nights and painted the newest one's
//                       cards (aim: 50 ms freeze)
// Counters: `freeze_ms` the longest gap of a 1 ms timer on the window's thread,
// `freeze_cpu_ms` the same in the thread's CPU time; `cards` the cards shown.
// Run on a real X server to count the window's painting as a user sees it:
//   xvfb-run -s '-screen 0 1440x900x24' env QT_QPA_PLATFORM=xcb bench_sessions_first_open
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/figures/nights_page.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"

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

void ensure_catalogue()
{
    const int frames = bench::env_count("KELDARY_BENCH_FRAMES", 5620);
    const int nights = std::max(1, bench::env_count("KELDARY_BENCH_NIGHTS", 11));
    // Five blocks a night and two projects, as the walked archive holds.
    bench::ensure_walk_catalogue({.frames = frames,
                                  .frames_per_block = std::max(1, frames / (nights * 5)),
                                  .frames_per_project = std::max(1, frames / 2),
                                  .nights = nights},
                                 true);
}

void SessionsFirstOpen(benchmark::State& state)
{
    ensure_catalogue();
    double freeze = 0, freeze_cpu = 0;
    size_t cards = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        window->_select_section(Section::NIGHTS);
        NightsPage* page = nullptr;
        run_until(
            [&] {
                page = qobject_cast<NightsPage*>(window->built_page(Section::NIGHTS));
                return page && !page->busy() && (page->has_report() || !page->error().isEmpty());
            },
            20000);
        run_for(300);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        if (page) cards = page->cards().size();
        state.PauseTiming();
        window->close();
        window.reset();
        run_for(100);
        state.ResumeTiming();
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
    state.counters["cards"] = double(cards);
}
BENCHMARK(SessionsFirstOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
