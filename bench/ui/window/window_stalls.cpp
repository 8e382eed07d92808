// The window's GUI thread while the catalogue is large, measured as the
// longest gap between the ticks of a 1 ms timer (a stall the user would see as
// a frozen window; one frame is 16 ms):
//   SearchTyping   ten characters typed into the search box, 120 ms apart,
//                  until the last text's hits are shown
//   SearchTypingWhileWriting  the same while another connection holds the
//                  catalogue's writer lock and writes (a scan)
//   TotalsAfterChange  a page reports a change: the status totals are read again
//   CloseDuringRead/<n>  closing the real window while a page reads
//   PageOpen/<n>   choosing a page in the rail of the real window until its
//                  content is shown: `stall_ms` is the longest freeze meanwhile
//   IdleLoop       nothing to do: the gaps the machine itself causes
// KELDARY_BENCH_FRAMES sets the catalogue size (default 1,000,000); KELDARY_BENCH_KEEP
// keeps the catalogue and KELDARY_BENCH_REUSE reads a kept one again.
// KELDARY_BENCH_TRACE=1 prints, after each run, the slowest events the GUI
// thread delivered (receiver class, object name, event type): where a stall
// was spent.
#include "db/engine.h"
#include "db/sqlite.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/window/background_job.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace keldary;
using namespace keldary::ui;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

class QuietPage : public Page {
public:
    QuietPage(QWidget* parent) : Page(parent, PageCapability::Reload) {}
    void reload() override {}
};

double longest_stall_ms(const std::function<bool()>& done);

bool tracing()
{
    static const bool on = [] {
        const char* v = std::getenv("KELDARY_BENCH_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

// Times every event the GUI thread delivers at the outermost level.
class TracingApp : public QApplication {
public:
    using QApplication::QApplication;

    struct Slow {
        double ms;
        QString what;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        if (!tracing()) {
            // The window thread's own time in one event, whatever the machine's
            // load: a wall-clock gap also holds the time the thread waited to
            // be scheduled.
            ++depth_;
            const double start = thread_cpu_ms();
            const bool r = QApplication::notify(receiver, event);
            longest_cpu_ms_ = std::max(longest_cpu_ms_, thread_cpu_ms() - start);
            --depth_;
            return r;
        }
        ++depth_;
        QElapsedTimer t;
        t.start();
        // A job's answers arrive as its events: name the job by its thread.
        const auto* job = qobject_cast<const BackgroundJob*>(receiver);
        const QString what = QStringLiteral("%1 '%2' event %3")
                                 .arg(QString::fromLatin1(receiver->metaObject()->className()),
                                      job ? job->thread_name() : receiver->objectName())
                                 .arg(int(event->type()));
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms >= 2.0) slow_.push_back({ms, what});
        return r;
    }

    static double thread_cpu_ms()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    // The longest CPU time of one outermost event since the last call.
    double take_longest_cpu_ms() { return std::exchange(longest_cpu_ms_, 0.0); }
    // Counts work done outside an event (the benchmark's own calls) as one.
    void count_cpu_ms(double ms) { longest_cpu_ms_ = std::max(longest_cpu_ms_, ms); }

    void report(const char* run)
    {
        if (!tracing()) return;
        std::sort(slow_.begin(), slow_.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
        std::fprintf(stderr, "-- slowest GUI events in %s\n", run);
        for (size_t i = 0; i < slow_.size() && i < 12; ++i)
            std::fprintf(stderr, "  %7.2f ms  %s\n", slow_[i].ms, qPrintable(slow_[i].what));
        slow_.clear();
    }

private:
    int depth_ = 0;
    double longest_cpu_ms_ = 0.0;
    std::vector<Slow> slow_;
};

void report_trace(const char* run)
{
    if (auto* app = dynamic_cast<TracingApp*>(QCoreApplication::instance())) app->report(run);
}

void report_trace(const char* run);

std::unique_ptr<MainWindow> g_window;

MainWindow& window()
{
    if (!g_window) {
        if (!bench::open_reused_catalogue()) bench::fill_catalogue({frames()});
        g_window =
            std::make_unique<MainWindow>([](Section, QWidget* parent) -> Page* { return new QuietPage(parent); });
        // Let the first totals read finish before measuring.
        longest_stall_ms([] { return !g_window->totals_pending(); });
        report_trace("the window's start");
    }
    return *g_window;
}

// Runs the event loop until done() holds, recording the longest gap between
// ticks of a 1 ms timer; the actions are posted into the same loop.
double longest_stall_ms(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!done() && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    return double(longest) / 1e6;
}

double type_ten_characters(MainWindow& w)
{
    const QString text = QStringLiteral("light_ha_1");
    w.search_field()->clear();
    QCoreApplication::processEvents();
    int typed = 0;
    QTimer keys;
    keys.setInterval(120);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (typed < text.size()) w.search_field()->setText(text.left(++typed));
    });
    keys.start();
    return longest_stall_ms([&] { return typed == text.size() && !w.search_pending(); });
}

void SearchTyping(benchmark::State& state)
{
    auto& w = window();
    state.SetLabel("longest GUI stall (target < 16 ms)");
    double worst = 0;
    for (auto _ : state) worst = std::max(worst, type_ten_characters(w));
    report_trace("SearchTyping");
    state.counters["stall_ms"] = worst;
    state.counters["hits_shown"] = double(w.search_results().size());
}
BENCHMARK(SearchTyping)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void SearchTypingWhileWriting(benchmark::State& state)
{
    auto& w = window();
    state.SetLabel("longest GUI stall, writer lock held (target < 16 ms)");
    db::Connection writer(db::init()->path().string());
    db::configure_connection(writer);
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("UPDATE frame SET scanned_at = scanned_at WHERE id <= 20000");
    double worst = 0;
    for (auto _ : state) worst = std::max(worst, type_ten_characters(w));
    writer.exec("ROLLBACK");
    report_trace("SearchTypingWhileWriting");
    state.counters["stall_ms"] = worst;
}
BENCHMARK(SearchTypingWhileWriting)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void TotalsAfterChange(benchmark::State& state)
{
    auto& w = window();
    state.SetLabel("longest GUI stall while the totals are read again (target < 16 ms)");
    double worst = 0;
    for (auto _ : state) {
        QTimer::singleShot(0, &w, [&w] { w._refresh_totals(); });
        bool started = false;
        worst = std::max(worst, longest_stall_ms([&] {
                             if (w.totals_pending()) started = true;
                             return started && !w.totals_pending();
                         }));
    }
    report_trace("TotalsAfterChange");
    state.counters["stall_ms"] = worst;
}
BENCHMARK(TotalsAfterChange)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Closing the window while a page reads (argument: 0 the overview's figures,
// 1 the sessions page, 2 the projects rail and dossier, 3 equipment, 4 sites,
// 5 settings, 6 the Folders page): from the close until
// the window and every thread it started are gone (aim: under 1 s). The read
// has run for 300 ms when the window closes; counter `reading` says whether it
// still ran then (it has finished on a small catalogue).
void CloseDuringRead(benchmark::State& state)
{
    window();
    static const Section sections[] = {Section::OVERVIEW, Section::NIGHTS,   Section::PROJECTS, Section::FILTERS,
                                       Section::SITES,    Section::SETTINGS, Section::FOLDERS};
    const Section section = sections[state.range(0)];
    state.SetLabel(section_key(section).toStdString());
    double reading = 0;
    for (auto _ : state) {
        auto w = std::make_unique<MainWindow>();
        w->_select_section(section);
        QElapsedTimer into;
        into.start();
        while (into.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (auto* loading = qobject_cast<LoadingPage*>(w->built_page(section)))
            reading += loading->busy() ? 1 : 0;
        else if (w->built_page(section))
            reading += w->built_page(section)->findChild<QThread*>() ? 1 : 0;
        QElapsedTimer clock;
        clock.start();
        w->close();
        w.reset();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["reading"] = reading / double(state.iterations());
}
BENCHMARK(CloseDuringRead)->DenseRange(0, 6)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening a page that reads in the background (argument: 0 equipment, 1
// sites, 2 settings, 3 sessions, 4 calibration) in a real window that has
// settled after its start: from choosing it until its content is shown (aim:
// under 1 s), and the longest freeze meanwhile (aim: 50 ms).
void PageOpen(benchmark::State& state)
{
    window();
    static const Section sections[] = {Section::FILTERS, Section::SITES, Section::SETTINGS, Section::NIGHTS,
                                       Section::CALIBRATION};
    const Section section = sections[state.range(0)];
    state.SetLabel(section_key(section).toStdString());
    double worst = 0;
    double worst_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<MainWindow>();
        longest_stall_ms([&] { return !w->totals_pending(); });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        bool chosen = false;
        auto* app = dynamic_cast<TracingApp*>(QCoreApplication::instance());
        app->take_longest_cpu_ms();
        const double stall = longest_stall_ms([&] {
            if (!chosen) {
                chosen = true;
                const double start = TracingApp::thread_cpu_ms();
                w->_select_section(section);
                app->count_cpu_ms(TracingApp::thread_cpu_ms() - start);
                return false;
            }
            // A page that reads on the GUI thread has its content once built.
            const Page* built = w->built_page(section);
            const auto* page = qobject_cast<const LoadingPage*>(built);
            return built && (!page || (!page->busy() && page->has_report()));
        });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max(worst, stall);
        worst_cpu = std::max(worst_cpu, app->take_longest_cpu_ms());
        state.PauseTiming();
        w->close();
        w.reset();
        state.ResumeTiming();
    }
    report_trace("PageOpen");
    state.counters["stall_ms"] = worst;
    // The window thread's longest busy stretch in CPU time (event or page
    // build): the freeze an idle machine would show.
    state.counters["busy_cpu_ms"] = worst_cpu;
}
BENCHMARK(PageOpen)->DenseRange(0, 4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same loop with nothing to do for as long as a typing run: the gaps the
// machine itself causes (other processes on a shared machine), to read the
// figures above against.
void IdleLoop(benchmark::State& state)
{
    window();
    state.SetLabel("longest gap with nothing to do (noise floor)");
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer spent;
        spent.start();
        worst = std::max(worst, longest_stall_ms([&] { return spent.elapsed() >= 1500; }));
    }
    report_trace("IdleLoop");
    state.counters["stall_ms"] = worst;
}
BENCHMARK(IdleLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TracingApp app(argc, argv);
    bench::style_as_the_program(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    bench::end_private_data_home();
    return 0;
}
