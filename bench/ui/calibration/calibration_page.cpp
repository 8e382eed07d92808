// The calibration page over a large archive, shown in an offscreen window: by
// default one million frames in the shape of the window benchmarks' catalogue
// (KELDARY_BENCH_FRAMES sets another size), with empty stored headers, since
// every read of the page goes through indexes that hold no header.
// KELDARY_BENCH_REUSE reads a kept catalogue instead (upgraded to this build's
// revision: give a copy when the build has a newer one).
//
//   PageReload   reload() of a page already showing its first answer, until it
//                has applied the new one (manual time):
//                the read off the window's thread and the fill on it; counter
//                worst_freeze_ms: the longest gap of a 1 ms timer meanwhile
//                (aims: 1.5 s, 50 ms), and rows: the dark library's sets and
//                the configurations of all cameras; camera_switch_ms: the
//                longest choice of another camera in the rail
//   ReadParts    the parts of one read on the calling thread, each in its
//                own counter (ms)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "ui/calibration/calibration_page.h"
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/kit/tables.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <algorithm>
#include <map>
#include <string>

using namespace keldary;
namespace cal = keldary::calibration;

namespace {

void ensure_catalogue()
{
    static const bool built = [] {
        if (!bench::open_reused_catalogue())
            bench::fill_catalogue({.frames = bench::env_count("KELDARY_BENCH_FRAMES", 1000000), .headers = false});
        return true;
    }();
    (void)built;
}

void PageReload(benchmark::State& state)
{
    ensure_catalogue();
    ui::CalibrationPage page;
    page.resize(1400, 900);
    page.show();
    // The page laid out and painted once, with its first answer, before the watch.
    page.reload();
    while (page.loading() || !page.has_report()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bench::GapWatch watch;
    double worst = 0, switch_ms = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        watch.take();
        page.reload();
        while (page.loading() || !page.has_report()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max(worst, watch.take());
        rows = 0;
        for (int i = 0; i < page.camera_list()->count(); ++i) {
            QElapsedTimer one;
            one.start();
            page.camera_list()->setCurrentRow(i);
            switch_ms = std::max(switch_ms, double(one.nsecsElapsed()) / 1e6);
            rows += page.dark_model()->rowCount() + page.project_model()->rowCount();
        }
        page.camera_list()->setCurrentRow(0);
        watch.take();
    }
    state.counters["worst_freeze_ms"] = worst;
    state.counters["rows"] = double(rows);
    state.counters["camera_switch_ms"] = switch_ms;
}
BENCHMARK(PageReload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The parts of one read, each timed on the calling thread (ms counters).
void ReadParts(benchmark::State& state)
{
    ensure_catalogue();
    std::map<std::string, double> spent;
    auto timed = [&spent](const char* part, auto&& work) {
        QElapsedTimer clock;
        clock.start();
        auto out = work();
        spent[part] += double(clock.nsecsElapsed()) / 1e6;
        return out;
    };
    for (auto _ : state) {
        db::session_scope([&](db::Session& s) {
            auto entries = timed("pool_ms", [&] { return cal::pool(s); });
            auto groups = timed("light_groups_ms", [&] { return cal::light_groups(s); });
            timed("matching_ms", [&] {
                cal::match_groups(groups, entries, false);
                return 0;
            });
            auto measured = timed("series_ms", [&] { return cal::series(s); });
            auto found = timed("suspects_ms", [&] { return cal::suspects(measured); });
            auto rows = timed("exclusions_ms", [&] { return cal::exclusions(s); });
            auto coverage = timed("coverage_ms", [&] { return cal::project_coverage(groups); });
            auto library = timed("dark_library_ms", [&] { return cal::dark_library(entries, groups); });
            auto checks = timed("checks_ms", [&] { return cal::check_entries(measured, found, rows); });
            state.counters["groups"] = double(groups.size());
            state.counters["pool_entries"] = double(entries.size());
            state.counters["dark_sets"] = double(library.size());
            benchmark::DoNotOptimize(checks);
            benchmark::DoNotOptimize(coverage);
        });
    }
    for (const auto& [part, ms] : spent) state.counters[part] = ms / double(state.iterations());
}
BENCHMARK(ReadParts)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
