// Each page of the shown main window opened for the first time, as a user
// meets it after the start, over a catalogue of 5,600 frames
// (KELDARY_BENCH_FRAMES for another size) with the assessment on, so every
// page is on offer:
//   FirstOpen/<section>  a fresh window, the section chosen in its rail until
//                        the page has read what it shows and painted it
//                        (aim: 50 ms freeze)
//   FirstOpenInUsedWindow/<case>  a window in which every other page, dossier
//                        tab, Settings category and assistant task has been
//                        opened once (as after a while of use), then the
//                        case's part opened for the first time until it is
//                        read and painted (aim: 50 ms freeze): the Projects
//                        and Calibration sections, the dossier's Nights and
//                        Frames tabs (the latter also at 1024 x 700), its
//                        Capture and Analysis tabs, the Sites section, the
//                        Merge dialog, and "Plan next night" handing the
//                        project to the planner, unopened and opened before
// Counters: `freeze_ms` the longest stretch in which the window's thread never
// waited for events, as the freeze monitor sees it from outside (an opening
// cut into turns that each queue the next is one freeze all the same);
// `longest_turn_ms` the longest single turn meanwhile and `freeze_cpu_ms` that
// turn in the thread's CPU time (what an idle machine would show). The label
// names the section. The benchmark's own waits sleep, as the program's loop
// does, so that only the window's work counts.
// Run on a real X server to count the window's painting as a user sees it:
//   xvfb-run -s '-screen 0 1440x900x24' env QT_QPA_PLATFORM=xcb bench_first_openings
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/busy_watch.h"
#include "support/gui_bench.h"
#include "support/window_walk.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

using bench::run_for;
using bench::run_until;

void ensure_catalogue() { bench::ensure_walk_catalogue(bench::walk_shape(), true); }

void FirstOpen(benchmark::State& state)
{
    ensure_catalogue();
    const Section section = all_sections().at(size_t(state.range(0)));
    state.SetLabel(section_key(section).toStdString());
    double freeze = 0, longest_turn = 0, freeze_cpu = 0;
    bench::BusyWatch busy;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        bench::idle_for(300);
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        (void)busy.take();
        window->_select_section(section);
        bench::idle_until(
            [&] {
                const Page* page = window->built_page(section);
                if (!page) return false;
                // A page that reads in the background has shown its first read.
                const auto* loading = qobject_cast<const LoadingPage*>(page);
                return !loading || (!loading->busy() && (loading->has_report() || !loading->error().isEmpty()));
            },
            20000);
        bench::idle_for(300);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        freeze = std::max(freeze, busy.take());
        longest_turn = std::max(longest_turn, watch.take());
        freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        state.PauseTiming();
        window->close();
        window.reset();
        run_for(100);
        state.ResumeTiming();
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["longest_turn_ms"] = longest_turn;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(FirstOpen)
    ->DenseRange(0, int(Section::SETTINGS))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);


// The parts FirstOpenInUsedWindow opens, in its argument's order.
enum class UsedCase {
    PROJECTS,
    CALIBRATION,
    SITES,
    NIGHTS_TAB,
    FRAMES_TAB,
    FRAMES_TAB_SMALL,
    CAPTURE_TAB,
    ANALYSIS_TAB,
    MERGE,
    PLAN,
    PLAN_AGAIN
};
const char* const USED_CASE_NAMES[] = {
    "projects",    "calibration",  "sites",        "nights_tab",      "frames_tab",           "frames_tab_1024x700",
    "capture_tab", "analysis_tab", "merge_dialog", "plan_next_night", "plan_next_night_again"};

ProjectDetailPage* dossier_of(MainWindow& window)
{
    auto* projects = qobject_cast<ProjectsSection*>(window.built_page(Section::PROJECTS));
    return projects ? projects->dossier() : nullptr;
}

void FirstOpenInUsedWindow(benchmark::State& state)
{
    ensure_catalogue();
    const auto which = UsedCase(state.range(0));
    state.SetLabel(USED_CASE_NAMES[state.range(0)]);
    const qint64 project = bench::first_project();
    double freeze = 0, longest_turn = 0, freeze_cpu = 0;
    bench::BusyWatch busy;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = bench::shown_walk_window();
        if (which == UsedCase::FRAMES_TAB_SMALL) {
            window->resize(1024, 700);
            run_for(200);
        }
        std::optional<Section> unopened;
        QString unopened_tab;
        switch (which) {
        case UsedCase::PROJECTS: unopened = Section::PROJECTS; break;
        case UsedCase::CALIBRATION: unopened = Section::CALIBRATION; break;
        case UsedCase::SITES: unopened = Section::SITES; break;
        case UsedCase::PLAN: unopened = Section::PLANNER; break;
        case UsedCase::NIGHTS_TAB: unopened_tab = QStringLiteral("nights"); break;
        case UsedCase::FRAMES_TAB:
        case UsedCase::FRAMES_TAB_SMALL: unopened_tab = QStringLiteral("frames"); break;
        case UsedCase::CAPTURE_TAB: unopened_tab = QStringLiteral("capture"); break;
        case UsedCase::ANALYSIS_TAB: unopened_tab = QStringLiteral("analysis"); break;
        default: break;
        }
        bench::open_every_page(*window, unopened, unopened_tab);
        if (!unopened_tab.isEmpty() || which == UsedCase::MERGE || which == UsedCase::PLAN ||
            which == UsedCase::PLAN_AGAIN) {
            window->_select_section(Section::PROJECTS);
            window->_open_record(QStringLiteral("projects"), project);
            run_until([&] { return dossier_of(*window) && !dossier_of(*window)->loading(); });
            run_for(400);
        }
        ProjectDetailPage* dossier = dossier_of(*window);
        bench::idle_for(1500);
        state.ResumeTiming();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        (void)busy.take();
        double dialog_freeze = -1, dialog_turn = -1, dialog_freeze_cpu = -1;
        switch (which) {
        case UsedCase::PROJECTS:
        case UsedCase::CALIBRATION:
        case UsedCase::SITES: {
            const Section section = which == UsedCase::PROJECTS ? Section::PROJECTS
                : which == UsedCase::CALIBRATION                ? Section::CALIBRATION
                                                                : Section::SITES;
            window->_select_section(section);
            bench::idle_until([&] { return bench::page_settled(*window, section); }, 20000);
            break;
        }
        case UsedCase::NIGHTS_TAB:
        case UsedCase::FRAMES_TAB:
        case UsedCase::FRAMES_TAB_SMALL:
        case UsedCase::CAPTURE_TAB:
        case UsedCase::ANALYSIS_TAB:
            dossier->show_tab(unopened_tab);
            bench::idle_until([&] { return !dossier->loading(); }, 20000);
            break;
        case UsedCase::MERGE: {
            // The dialog is modal and shows once its first plan is there: it
            // is looked for until it shows, watched from its own loop, then
            // closed. (Waiting for it inside a call made before it shows would
            // hold the loop that shows it.)
            QTimer look;
            look.setInterval(10);
            QObject::connect(&look, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                look.stop();
                bench::idle_for(300);
                dialog_freeze = busy.take();
                dialog_turn = watch.take();
                dialog_freeze_cpu = watch.take_cpu();
                dialog->reject();
            });
            look.start();
            dossier->merge_button()->click();
            break;
        }
        case UsedCase::PLAN:
        case UsedCase::PLAN_AGAIN:
            window->_plan_project(project);
            bench::idle_until([&] { return bench::page_settled(*window, Section::PLANNER); }, 20000);
            break;
        }
        bench::idle_for(300);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (dialog_freeze >= 0) {
            freeze = std::max(freeze, dialog_freeze);
            longest_turn = std::max(longest_turn, dialog_turn);
            freeze_cpu = std::max(freeze_cpu, dialog_freeze_cpu);
        } else {
            freeze = std::max(freeze, busy.take());
            longest_turn = std::max(longest_turn, watch.take());
            freeze_cpu = std::max(freeze_cpu, watch.take_cpu());
        }
        state.PauseTiming();
        window->close();
        window.reset();
        run_for(100);
        state.ResumeTiming();
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["longest_turn_ms"] = longest_turn;
    state.counters["freeze_cpu_ms"] = freeze_cpu;
}
BENCHMARK(FirstOpenInUsedWindow)
    ->DenseRange(0, int(UsedCase::PLAN_AGAIN))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
