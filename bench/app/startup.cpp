// Start to first painted window, as a user waits for it: the design applied,
// the splash painted, the catalogue opened, the main window built with its
// overview page, shown, and the event loop turned until the window's first
// paint. Measured with an empty catalogue, 100,000 and 1,000,000 frames, in
// English and in German; the overview reads its figures on its own thread, so
// the first paint must not grow with the archive.
//
//   StartToFirstPaint/<frames>/<language>   manual time: start until the first
//                                paint; language 0 English, 1 German (its
//                                translations installed as at a German start)
//     counter totals_ms          start until the status bar paints the totals
//                                (read after the window's first paint)
//     counter build_ms           start until the window object is built
//     counter freeze_ms          the longest freeze of the window's thread from
//                                its first paint until it is idle with the
//                                overview shown: the window is there but
//                                does not answer (freeze_cpu_ms: the same in
//                                the thread's own CPU time)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, with
// the sheets on each window and part as the program sets them.
#include "app/startup.h"
#include "support/bench_catalogue.h"
#include "support/gui_bench.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QSplashScreen>

#include <chrono>

using namespace keldary;

namespace {

// Notes when the window first paints, and when the status bar first paints
// the archive totals in place of the loading note.
class PaintClock : public QObject {
public:
    explicit PaintClock(const QElapsedTimer& clock) : clock_(clock) {}
    bool painted = false, totals_shown = false;
    double paint_ms = 0, totals_ms = 0;
    QLabel* archive = nullptr;
    // Starts counting freezes at the first paint.
    bench::GapWatch* watch = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            if (!painted && !qobject_cast<QLabel*>(watched)) {
                painted = true;
                paint_ms = now;
                if (watch) {
                    watch->take();
                    watch->take_cpu();
                }
            }
            if (watched == archive && !totals_shown &&
                archive->text() != QStringLiteral("Loading archive overview\u2026")) {
                totals_shown = true;
                totals_ms = now;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
};

int64_t frames_in_catalogue()
{
    return db::session_scope([](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM frame").value_or(0); });
}

void StartToFirstPaint(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const bool german = state.range(1) == 1;
    state.SetLabel(german ? "de" : "en");
    bench::private_data_home();
    if (frames_in_catalogue() < frames) {
        // A smaller catalogue of an earlier size gives way to the larger one.
        db::session_scope([](db::Session& s) {
            s.exec("DELETE FROM frame; DELETE FROM session; DELETE FROM project; DELETE FROM equipment_alias;"
                   " DELETE FROM filter_definition; DELETE FROM observing_site; DELETE FROM equipment_setup;"
                   " DELETE FROM storage_location;");
        });
        bench::fill_catalogue({.frames = frames, .nights = std::max(1, frames / 100)});
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    double totals_ms = 0, build_ms = 0, freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        db::reset();
        QElapsedTimer clock;
        clock.start();
        ui::theme::apply(*app, QStringLiteral("dark"));
        apply_language(*app, QLocale(german ? QStringLiteral("de_DE") : QStringLiteral("en_US")));
        auto splash = _startup_splash(*app);
        auto engine = db::init();
        ui::MainWindow window;
        build_ms += double(clock.nsecsElapsed()) / 1e6;
        PaintClock paint(clock);
        paint.archive = window.findChild<QLabel*>(QStringLiteral("statusArchive"));
        window.installEventFilter(&paint);
        if (paint.archive) paint.archive->installEventFilter(&paint);
        bench::GapWatch watch;
        paint.watch = &watch;
        window.show();
        _close_splash_when_shown(*splash, window);
        while (!paint.painted || !paint.totals_shown) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(paint.paint_ms / 1e3);
        totals_ms += paint.totals_ms;
        // Idle with the overview shown: its read applied, and a few quiet turns.
        const auto* overview = qobject_cast<const ui::LoadingPage*>(window.built_page(ui::Section::OVERVIEW));
        while (!overview || overview->busy() || !overview->has_report() || window.totals_pending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            overview = qobject_cast<const ui::LoadingPage*>(window.built_page(ui::Section::OVERVIEW));
        }
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        window.close();
        QCoreApplication::processEvents();
    }
    state.counters["totals_ms"] = totals_ms / double(state.iterations());
    state.counters["build_ms"] = build_ms / double(state.iterations());
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(StartToFirstPaint)
    ->ArgsProduct({{0, 100000, 1000000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::private_data_home();
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("KELDARY"));
    app.setApplicationName(QStringLiteral("KELDARY"));
    ui::theme::scope_style_sheets(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
