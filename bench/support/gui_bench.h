#pragma once
// What the window benchmarks share: a watch on the GUI thread's freezes and
// the program's entry point with an offscreen application in the dark design.
#include "support/bench_catalogue.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace keldary::bench {

// Turns the event loop until `done` holds, or `at_most_ms` has passed.
inline void run_until(const std::function<bool()>& done, int at_most_ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < at_most_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline void run_for(int ms)
{
    run_until([] { return false; }, ms);
}

// Gaps between ticks of a 1 ms timer on the GUI thread: what the user feels
// as a freeze. On a shared machine a wall-clock gap also holds the time the
// thread waited for a core; the same gap counted in the thread's own CPU time
// leaves that out (`take_cpu`).
class GapWatch {
public:
    GapWatch()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        last_cpu_ = thread_cpu_ns();
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
            const qint64 cpu = thread_cpu_ns();
            longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
            last_cpu_ = cpu;
        });
        tick_.start();
    }
    // The longest gap since the last call, in ms; the gap still open counts.
    double take()
    {
        const qint64 now = clock_.nsecsElapsed();
        const double out = double(std::max(longest_, now - last_)) / 1e6;
        longest_ = 0;
        last_ = now;
        return out;
    }
    // The same in the GUI thread's CPU time, since the last call of take_cpu.
    double take_cpu()
    {
        const qint64 cpu = thread_cpu_ns();
        const double out = double(std::max(longest_cpu_, cpu - last_cpu_)) / 1e6;
        longest_cpu_ = 0;
        last_cpu_ = cpu;
        return out;
    }
    qint64 elapsed_ms() const { return clock_.elapsed(); }

private:
    static qint64 thread_cpu_ns()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 last_cpu_ = 0;
    qint64 longest_cpu_ = 0;
};

// The design as the program sets it up: the sheet goes to each window and
// page rather than to the application, which is what a page's first opening,
// a dialog or a design switch pays for. KELDARY_BENCH_APPLICATION_SHEET=1
// gives it to the application instead, for a comparison.
inline void style_as_the_program(QApplication& app)
{
    if (!std::getenv("KELDARY_BENCH_APPLICATION_SHEET")) ui::theme::scope_style_sheets(app);
    ui::theme::apply(app, "dark");
}

// Runs the registered benchmarks in an offscreen application (unless another
// platform is asked for) over a private data folder, removed at the end.
inline int run_gui_benchmarks(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    private_data_home();
    QApplication app(argc, argv);
    style_as_the_program(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    end_private_data_home();
    return 0;
}

// Times a page that reads off the GUI thread: each iteration asks for a
// reload and waits until the answer is shown and painted. The iteration's
// manual time is the page's time to content; the counter `worst_freeze_ms` the
// longest freeze of the GUI thread meanwhile.
template <class Page>
void time_page_reloads(benchmark::State& state, Page& page)
{
    page.resize(1400, 1000);
    page.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    double worst_freeze = 0.0;
    for (auto _ : state) {
        GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        page.reload();
        // The thread sleeps between events as the window's does in the
        // program (the watch's tick wakes it): a loop that polls would take
        // one of the processors the timed read runs on.
        while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The rows of the answer are laid out and painted by the next turns.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst_freeze = std::max(worst_freeze, watch.take());
    }
    state.counters["worst_freeze_ms"] = worst_freeze;
}

}  // namespace keldary::bench
