// The Settings page in the shown main window, as a new user meets it, over a
// catalogue of 5,600 frames (KELDARY_BENCH_FRAMES for another size):
//   FirstOpen        a fresh window, the Settings entry chosen in its rail
//                    until the page is read and painted (aim: 50 ms freeze)
//   FirstCategory    in a fresh window with Settings open and the assessment
//                    on, a category of its rail chosen for the first time
//                    (Projects, ORBEL assessment, Analysis profiles), until
//                    it is painted (aim: 50 ms freeze)
//   DesignChoice     the page's own Light or Dark choice clicked, until the
//                    window has taken the design and painted it (aim: 100 ms)
//   OrbelSwitch      the page's ORBEL switch turned on and off again, until
//                    the window has settled (aim: 50 ms)
//   OrbelSwitchTour  the switch turned on as a user meets it the first time:
//                    with the ORBEL tour offered over the window, until its
//                    first step shows the softened backdrop (aim: 50 ms)
//   TourNext         the tour's Next button on its first step, until the
//                    second step shows its softened backdrop (aim: 50 ms)
// Counters: `freeze_ms` the longest gap on the window's thread, `freeze_cpu_ms`
// the same in the thread's CPU time (what an idle machine would show).
// Run on a real X server to count the window's painting as a user sees it:
//   xvfb-run -s '-screen 0 1440x900x24' env QT_QPA_PLATFORM=xcb bench_settings_walk
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/kit/spotlight.h"
#include "ui/settings/settings_page.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"
#include "ui/window/settings_writes.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <functional>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

using bench::run_for;
using bench::run_until;

void ensure_catalogue() { bench::ensure_walk_catalogue(bench::walk_shape(), false); }

SettingsPage* settings_of(MainWindow& window)
{
    return qobject_cast<SettingsPage*>(window.built_page(Section::SETTINGS));
}

// A press and release on the control, delivered as the window system's are.
void click(QAbstractButton* button)
{
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

void FirstOpen(benchmark::State& state)
{
    ensure_catalogue();
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        window->_select_section(Section::SETTINGS);
        run_until([&] {
            const SettingsPage* page = settings_of(*window);
            return page && !page->loading();
        });
        run_for(200);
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
BENCHMARK(FirstOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Settings' category rows, as its rail lists them.
const char* const CATEGORY_KEYS[] = {"general", "projects", "orbel", "profiles"};

void FirstCategory(benchmark::State& state)
{
    ensure_catalogue();
    const int row = int(state.range(0));
    const QString key = QString::fromLatin1(CATEGORY_KEYS[row]);
    state.SetLabel(key.toStdString());
    // On, the assessment shows its thresholds and lists the profiles.
    const auto store_orbel = [](bool on) {
        db::session_scope([&](db::Session& s) { features::save(s, features::Features{.orbel = on}); });
    };
    store_orbel(true);
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        window->_select_section(Section::SETTINGS);
        run_until([&] { return settings_of(*window) && !settings_of(*window)->loading(); });
        SettingsPage* page = settings_of(*window);
        run_for(300);
        QListWidget* rail = page->rail();
        const QRect item = rail->visualItemRect(rail->item(row));
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        // A press and release on the row, as the window system delivers them.
        const QPointF at = QRectF(item).center();
        const QPointF global = rail->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rail->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(rail->viewport(), &release);
        run_until([&] { return page->current_category() == key; });
        run_for(200);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        state.PauseTiming();
        window->close();
        window.reset();
        run_for(100);
        state.ResumeTiming();
    }
    store_orbel(false);
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(FirstCategory)->DenseRange(1, 3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window all further runs share, the Settings page open in it.
MainWindow& settings_window()
{
    static std::unique_ptr<MainWindow> window = [] {
        ensure_catalogue();
        auto w = bench::shown_walk_window();
        w->_select_section(Section::SETTINGS);
        run_until([&] { return settings_of(*w) && !settings_of(*w)->loading(); });
        run_for(300);
        return w;
    }();
    return *window;
}

void DesignChoice(benchmark::State& state)
{
    MainWindow& window = settings_window();
    SettingsPage* page = settings_of(window);
    page->show_category(QStringLiteral("general"));
    run_for(200);
    double freeze = 0, freeze_cpu = 0;
    bool light = true;
    for (auto _ : state) {
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        click(page->theme_button(light ? QStringLiteral("light") : QStringLiteral("dark")));
        // Spread over turns: the window paints again once the switch is through.
        run_until([&] { return window.updatesEnabled(); });
        run_for(50);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        run_for(700);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        light = !light;
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(DesignChoice)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void OrbelSwitch(benchmark::State& state)
{
    MainWindow& window = settings_window();
    SettingsPage* page = settings_of(window);
    page->show_category(QStringLiteral("orbel"));
    run_for(200);
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        const bool wanted = !page->orbel_box()->isChecked();
        // A check box takes a click on its box or its text only: clicked as a whole.
        page->orbel_box()->click();
        // The switch is stored by a write off the window's thread, then the
        // window rebuilds its navigation.
        run_until([&] { return window.is_on_offer(Section::PLANNER) == wanted && !page->loading(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        run_for(700);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(OrbelSwitch)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The ORBEL tour's overlay, once it shows a step over its softened backdrop.
SpotlightOverlay* settled_tour(MainWindow& window)
{
    GuideController* guide = window.orbel_guide_controller();
    SpotlightOverlay* overlay = guide ? guide->overlay() : nullptr;
    if (!overlay || !overlay->isVisible() || overlay->backdrop_pending() || overlay->blurred_snapshot().isNull())
        return nullptr;
    return overlay;
}

void set_orbel(MainWindow& window, SettingsPage* page, bool on)
{
    if (page->orbel_box()->isChecked() == on) return;
    page->orbel_box()->click();
    run_until([&] { return window.is_on_offer(Section::PLANNER) == on && !page->loading(); });
    run_for(300);
}

void OrbelSwitchTour(benchmark::State& state)
{
    MainWindow& window = settings_window();
    SettingsPage* page = settings_of(window);
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (GuideController* guide = window.orbel_guide_controller()) guide->stop();
        set_orbel(window, page, false);
        window._select_section(Section::SETTINGS);
        page->show_category(QStringLiteral("orbel"));
        // Never offered yet: switching on offers the tour.
        settings_writes::put(QSettings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME)),
                             QString::fromLatin1(orbel_guide::SETTING), false);
        settings_writes::flush();
        run_for(300);
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        page->orbel_box()->click();
        run_until([&] { return window.is_on_offer(Section::PLANNER) && !page->loading() && settled_tour(window); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        run_for(700);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
    }
    if (GuideController* guide = window.orbel_guide_controller()) guide->stop();
    set_orbel(window, page, false);
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(OrbelSwitchTour)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void TourNext(benchmark::State& state)
{
    MainWindow& window = settings_window();
    SettingsPage* page = settings_of(window);
    set_orbel(window, page, true);
    double freeze = 0, freeze_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.start_orbel_guide();
        GuideController* guide = window.orbel_guide_controller();
        run_until([&] { return settled_tour(window) != nullptr; });
        run_for(300);
        const int from = guide->index();
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        click(guide->overlay()->next_button());
        run_until([&] { return guide->index() == from + 1 && settled_tour(window); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        run_for(700);
        freeze = std::max(freeze, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
    }
    if (GuideController* guide = window.orbel_guide_controller()) guide->stop();
    set_orbel(window, page, false);
    state.counters["freeze_ms"] = freeze;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(TourNext)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
