// A scan of a capture folder started from the real window, as the scan
// options' OK starts it: the window's thread from the start until the scan has
// reported its end (`stall_ms`), and from that report until the overview and
// the status totals have been read again (`end_stall_ms`). Each iteration reads
// a folder of new frames (about 5,600 realistic headers, KELDARY_BENCH_FILES)
// into a catalogue that already holds the earlier ones. The `*_cpu_ms` counters
// are the same gaps in the window thread's own CPU time. The window is styled
// as the program styles it.
#include "db/engine.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/realistic_fits.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/page.h"
#include "ui/window/scan_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>

using namespace keldary;
using namespace keldary::ui;

namespace {

int files()
{
    static const int n = bench::env_count("KELDARY_BENCH_FILES", 5600);
    return n;
}

void ScanStartInWindow(benchmark::State& state)
{
    const auto folders = bench::private_data_home() / "captures";
    auto engine = db::init();
    MainWindow window;
    window.resize(1440, 900);
    window.show();
    const auto idle = [&] {
        const auto* overview = qobject_cast<const LoadingPage*>(window.built_page(Section::OVERVIEW));
        return !window.totals_pending() && overview && !overview->busy();
    };
    while (!idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    double worst = 0, worst_cpu = 0, worst_end = 0, worst_end_cpu = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = folders / ("night-" + std::to_string(++round));
        bench::write_realistic_archive(root, files());
        state.ResumeTiming();
        bool ended = false;
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        window._start_scan(QString::fromStdString(root.string()));
        const auto finished =
            QObject::connect(window.scan_controller(), &ScanController::finished, &window, [&] { ended = true; });
        while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, watch.take());
        worst_cpu = std::max(worst_cpu, watch.take_cpu());
        // The pages read again after the scan's commit.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        while (!idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst_end = std::max(worst_end, watch.take());
        worst_end_cpu = std::max(worst_end_cpu, watch.take_cpu());
        QObject::disconnect(finished);
    }
    state.counters["stall_ms"] = worst;
    state.counters["stall_cpu_ms"] = worst_cpu;
    state.counters["end_stall_ms"] = worst_end;
    state.counters["end_stall_cpu_ms"] = worst_end_cpu;
    window.close();
}
BENCHMARK(ScanStartInWindow)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Styled as the program styles itself: the sheet on each window and part.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::private_data_home();
    QApplication app(argc, argv);
    theme::scope_style_sheets(app);
    apply_stored_design(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::end_private_data_home();
    return 0;
}
