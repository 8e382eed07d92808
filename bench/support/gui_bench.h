#pragma once
// What the window benchmarks share: a watch on the GUI thread's freezes and
// the program's entry point with an offscreen application in the dark design.
#include "support/bench_catalogue.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace keldary::bench {

// Gaps between ticks of a 1 ms timer on the GUI thread: what the user feels
// as a freeze.
class GapWatch {
public:
    GapWatch()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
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
    qint64 elapsed_ms() const { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Runs the registered benchmarks in an offscreen application (unless another
// platform is asked for) over a private data folder, removed at the end.
inline int run_gui_benchmarks(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    private_data_home();
    QApplication app(argc, argv);
    ui::theme::apply(app, "dark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_private_data_home();
    return 0;
}

}  // namespace keldary::bench
