// Switching between the dark and the light design in the main window as a user
// has it: every section opened once (ORBEL on, a project's dossier shown) over
// a catalogue of several thousand frames, at 1440 x 900. The switch is the design action,
// triggered as the menu and the settings page trigger it; afterwards the loop
// runs on for a while, since a freeze may come late (a timer, a deferred
// polish) rather than inside the click.
//   time        the click until the window has handled what the switch posted
//   freeze_ms   the longest stretch from the click to the end of the watch in
//               which the GUI thread never waited for events, as the freeze
//               monitor sees it from outside (aim: under 100 ms; for the
//               burst, under 300 ms)
//   longest_turn_ms  the longest single event the window's thread handled
//               meanwhile; a switch cut into turns that each queue the next
//               is one freeze to the user all the same
//   freeze_cpu_ms  the largest GUI-thread CPU time of one such event: what
//               it would take on a machine with a core to spare
// The turns are timed as the events are delivered, not with a timer ticking
// on the thread: a 1 ms timer woke the thread a thousand times a second, and
// on a busy machine each wake-up waited for a core, which the freeze watch
// saw as the thread being busy and joined into freezes the real window never
// has.
//   widgets     the widgets alive in the window when switching
//   first_show_ms  after the watch, the longest gap while the largest page
//               not shown during the switch is shown, and then each other
//               page in turn (a page takes the new design then, unless it
//               was re-styled ahead meanwhile; aim: under 100 ms)
// The argument is the page shown while switching: 0 the settings page (where
// the design is chosen), 1 a project's dossier (the largest page), 2 the
// settings page with the design clicked there and back within 250 ms, 3 the
// settings page clicked five times, 150 ms apart (a burst of quick clicks).
// Each click is queued to the event loop as a real click is, and between
// them the loop sleeps whenever it has nothing to do.
// Before the first switch every page, dossier tab, Settings category and
// assistant task is opened once, as in a window after a while of use.
// KELDARY_BENCH_APPLICATION_SHEET set keeps the sheet on the application, as
// before the sheet went to the window's parts, for a comparison.
// KELDARY_BENCH_FRAMES sets the catalogue size (default 5,600);
// KELDARY_BENCH_WATCH_MS how long the loop runs on after each switch (default
// 7,000). KELDARY_BENCH_TRACE_TURNS=<ms> writes each event the window's thread
// took longer than that over to handle during a watch (when after the click,
// how long, its receiver and type) to stderr, to find what a gap is.
#include "db/engine.h"
#include "support/bench_env.h"
#include "support/busy_watch.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Times the outermost delivery of each event, for KELDARY_BENCH_TRACE_TURNS.
class TracedApplication : public QApplication {
public:
    TracedApplication(int& argc, char** argv) : QApplication(argc, argv)
    {
        if (const char* ms = std::getenv("KELDARY_BENCH_TRACE_TURNS")) threshold_ns_ = std::atoll(ms) * 1'000'000;
    }
    // Starts a watch: times are given from here.
    void watch_from_now()
    {
        since_.start();
        longest_ns_ = 0;
        longest_cpu_ns_ = 0;
    }
    void stop_watching() { since_.invalidate(); }
    // The longest event of the last watch, in wall and in thread CPU time (ms).
    double longest_turn_ms() const { return double(longest_ns_) / 1e6; }
    double longest_turn_cpu_ms() const { return double(longest_cpu_ns_) / 1e6; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!since_.isValid() || depth_ > 0) return QApplication::notify(receiver, event);
        const qint64 start = since_.nsecsElapsed();
        const qint64 start_cpu = thread_cpu_ns();
        const int type = event->type();  // the event may be gone after delivery
        QString name;
        const char* kind = nullptr;
        if (threshold_ns_) {
            name = receiver->objectName();
            kind = receiver->metaObject()->className();
        }
        ++depth_;
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        const qint64 took = since_.nsecsElapsed() - start;
        const qint64 took_cpu = thread_cpu_ns() - start_cpu;
        longest_ns_ = std::max(longest_ns_, took);
        longest_cpu_ns_ = std::max(longest_cpu_ns_, took_cpu);
        if (threshold_ns_ && took >= threshold_ns_)
            std::fprintf(stderr, "turn at %7.1f ms: %6.1f ms (cpu %6.1f ms)  %s %s  event %d\n", double(start) / 1e6,
                         double(took) / 1e6, double(took_cpu) / 1e6, kind, name.toLocal8Bit().constData(), type);
        return done;
    }

private:
    static qint64 thread_cpu_ns()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    QElapsedTimer since_;
    qint64 threshold_ns_ = 0;
    qint64 longest_ns_ = 0;
    qint64 longest_cpu_ns_ = 0;
    int depth_ = 0;
};

TracedApplication* traced_app() { return static_cast<TracedApplication*>(QCoreApplication::instance()); }

std::unique_ptr<MainWindow> g_window;

MainWindow& window()
{
    if (g_window) return *g_window;
    // The walk's archive with the assessment on and both tours closed: a tour
    // still open covers the window with a part of its own to re-style.
    bench::ensure_walk_catalogue(bench::walk_shape(), true);
    g_window = bench::shown_walk_window();
    bench::idle_for(500);
    // A window after a while of use: every page, tab, category and task that
    // is built when first opened has been opened once.
    bench::open_every_page(*g_window);
    // A project's dossier, as a user opens one.
    if (const qint64 project = bench::first_project()) g_window->_open_record(QStringLiteral("projects"), project);
    bench::idle_for(1500);
    return *g_window;
}

// The page with the most widgets among the built ones other than `shown`.
Section largest_page_but(MainWindow& w, Section shown)
{
    Section largest = shown;
    qsizetype most = -1;
    for (const auto& [section, page] : w.pages()) {
        const qsizetype count = page->findChildren<QWidget*>().size();
        if (section != shown && count > most) {
            most = count;
            largest = section;
        }
    }
    return largest;
}

void BM_DesignSwitchMainWindow(benchmark::State& state)
{
    MainWindow& w = window();
    const Section shown = state.range(0) == 1 ? Section::PROJECTS : Section::SETTINGS;
    const int clicks = state.range(0) == 2 ? 2 : state.range(0) == 3 ? 5 : 1;
    const int click_apart_ms = clicks == 2 ? 250 : 150;
    const int watch_ms = bench::env_count("KELDARY_BENCH_WATCH_MS", 7000);
    state.SetLabel(clicks == 2                      ? "settings shown, clicked there and back; freeze aim < 100 ms"
                       : clicks == 5                ? "settings shown, five quick clicks; freeze aim < 300 ms"
                       : shown == Section::SETTINGS ? "settings shown; freeze aim < 100 ms"
                                                    : "project dossier shown; freeze aim < 100 ms");
    double freeze = 0;
    double longest_turn = 0;
    double freeze_cpu = 0;
    double first_show = 0;
    bench::BusyWatch busy;
    for (auto _ : state) {
        state.PauseTiming();
        w._select_section(shown);
        bench::idle_for(300);
        state.ResumeTiming();
        traced_app()->watch_from_now();
        // Queued as the window system's clicks are: each is handled when the
        // loop comes to it, behind whatever the earlier one left queued.
        for (int click = 0; click < clicks; ++click)
            QTimer::singleShot(click * click_apart_ms, &w, [&w] { w.theme_action()->trigger(); });
        (void)busy.take();
        bench::idle_for(watch_ms);
        traced_app()->stop_watching();
        const double frozen = busy.take();
        state.SetIterationTime(frozen / 1e3);
        freeze = std::max(freeze, frozen);
        longest_turn = std::max(longest_turn, traced_app()->longest_turn_ms());
        freeze_cpu = std::max(freeze_cpu, traced_app()->longest_turn_cpu_ms());
        // The largest page not shown during the switch first, then every
        // other page, as a user looks around in the new design.
        const Section largest = largest_page_but(w, shown);
        (void)busy.take();
        w._select_section(largest);
        bench::idle_for(150);
        first_show = std::max(first_show, busy.take());
        for (const auto& [section, page] : w.pages()) {
            (void)busy.take();
            w._select_section(section);
            bench::idle_for(150);
            const double took = busy.take();
            if (std::getenv("KELDARY_BENCH_TRACE_TURNS"))
                std::fprintf(stderr, "shown after the switch: %s %.1f ms (%lld widgets)\n",
                             section_key(section).toLocal8Bit().constData(), took,
                             static_cast<long long>(page->findChildren<QWidget*>().size()));
            first_show = std::max(first_show, took);
        }
    }
    state.counters["widgets"] = double(QApplication::allWidgets().size());
    state.counters["freeze_ms"] = freeze;
    state.counters["longest_turn_ms"] = longest_turn;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
    state.counters["first_show_ms"] = first_show;
}
BENCHMARK(BM_DesignSwitchMainWindow)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bench::private_data_home();
    TracedApplication app(argc, argv);
    if (!std::getenv("KELDARY_BENCH_APPLICATION_SHEET")) theme::scope_style_sheets(app);
    theme::apply(app, "dark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_window) g_window->shutdown();
    g_window.reset();
    bench::end_private_data_home();
    return 0;
}
