// The GUI thread while the dossier runs the night assessment over 50 capture
// blocks of its large project (about 20,000 lights in 300 blocks, inside
// "Projects area"'s catalogue): the real AssessmentWorker on its own thread,
// the dossier shown on its Nights tab, its progress driving a status bar.
//   AssessmentRunStall  the longest gap between ticks of a 1 ms timer on the
//                       GUI thread (aim < 100 ms): `run_ms` while the blocks
//                       are judged, `finish_ms` the gap that holds the end of
//                       the run (the dossier's reload), `after_ms` the longest
//                       gap from then until the reload the run asks for
//                       is shown, and 300 ms more (the reload's read runs
//                       on its own thread; its answer is shown on the GUI
//                       thread)
//   DossierReload       the dossier's reload alone, as the end of a run makes
//                       it: process CPU and wall until it is shown,
//                       `stall_ms` the longest gap on the GUI thread meanwhile
//   IdleLoop            the same timer with nothing to do (noise floor)
// KELDARY_BENCH_FRAMES sets the catalogue size (default 1,000,000; 100000
// for a quick run).
#include "db/engine.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/projects_area_catalogue.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/night_assessment_run.h"
#include "ui/projects/project_detail.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

using namespace keldary;
using namespace keldary::ui;

namespace {

constexpr size_t RUN_BLOCKS = 50;

int stall_frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

const bench::ProjectsArea& stall_area()
{
    static const bench::ProjectsArea made = [] {
        bench::ProjectsAreaShape shape;
        shape.frames = stall_frames();
        return bench::fill_projects_area(shape);
    }();
    return made;
}

void spin_events()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The dossier reads off the GUI thread; its answer is shown from the loop.
void wait_for_dossier(ProjectDetailPage& page)
{
    // Waiting without spinning: the process's CPU is the reload's.
    while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void AssessmentRunStall(benchmark::State& state)
{
    const auto& area = stall_area();
    const std::vector<int64_t> blocks(area.large.session_ids.begin(),
                                      area.large.session_ids.begin() +
                                          std::min(RUN_BLOCKS, area.large.session_ids.size()));
    ProjectDetailPage page;
    page.resize(1600, 1000);
    page.show();
    page.show_project(area.large.project_id);
    wait_for_dossier(page);
    page.show_tab(QStringLiteral("nights"));
    // The window's status bar follows the run's progress.
    QProgressBar status;
    status.show();
    QObject::connect(page.work(), &WorkReporter::started, &status, [&status](const QString&, int total) {
        status.setRange(0, total);
        status.setValue(0);
    });
    QObject::connect(page.work(), &WorkReporter::progress, &status, [&status](int current, int, const QString& night) {
        status.setValue(current);
        status.setFormat(night);
    });
    for (int i = 0; i < 20; ++i) spin_events();

    double run_ms = 0, finish_ms = 0, after_ms = 0;
    bool failed = false;
    state.SetLabel("longest GUI gap while 50 blocks are assessed (aim < 100 ms)");
    for (auto _ : state) {
        bool done = false;
        bench::GapWatch watch;
        double round_run = 0;
        // Connected after the page's own handling: the gap that ends here
        // holds the end of the run and the reload.
        const auto finished =
            QObject::connect(page.assessment_run(), &NightAssessmentRun::completed, &status, [&] { done = true; });
        const auto broke = QObject::connect(page.assessment_run(), &NightAssessmentRun::run_failed, &status,
                                            [&] { done = failed = true; });
        if (!page.assess_blocks(blocks)) {
            state.SkipWithError("the run did not start");
            break;
        }
        while (!done && watch.elapsed_ms() < 600000) {
            spin_events();
            if (!done) round_run = std::max(round_run, watch.take());
        }
        const double round_finish = watch.take();
        // The reload the end of the run asks for arrives from its read
        // thread: the gap that shows it counts among those after the run.
        qint64 ended = watch.elapsed_ms();
        while (page.loading() || watch.elapsed_ms() - ended < 300) {
            if (page.loading()) ended = watch.elapsed_ms();
            spin_events();
        }
        after_ms = std::max(after_ms, watch.take());
        run_ms = std::max(run_ms, round_run);
        finish_ms = std::max(finish_ms, round_finish);
        QObject::disconnect(finished);
        QObject::disconnect(broke);
    }
    page.shutdown();
    if (failed) state.SkipWithError("the assessment failed");
    state.counters["stall_ms"] = std::max({run_ms, finish_ms, after_ms});
    state.counters["run_ms"] = run_ms;
    state.counters["finish_ms"] = finish_ms;
    state.counters["after_ms"] = after_ms;
    state.counters["blocks"] = double(blocks.size());
}
BENCHMARK(AssessmentRunStall)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The dossier's reload alone, as the end of a run makes it: the share of the
// finish gap that the page's own read and refresh take.
void DossierReload(benchmark::State& state)
{
    const auto& area = stall_area();
    ProjectDetailPage page;
    page.resize(1600, 1000);
    page.show();
    page.show_project(area.large.project_id);
    wait_for_dossier(page);
    page.show_tab(QStringLiteral("nights"));
    for (int i = 0; i < 20; ++i) spin_events();
    state.SetLabel("the dossier's reload after a run: read and shown (report)");
    double stall_ms = 0;
    for (auto _ : state) {
        bench::GapWatch watch;
        page.reload();
        wait_for_dossier(page);
        stall_ms = std::max(stall_ms, watch.take());
    }
    page.shutdown();
    // The longest the GUI thread was held while the reload was read and shown.
    state.counters["stall_ms"] = stall_ms;
}
BENCHMARK(DossierReload)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The same loop for a second with nothing to do: the gaps the machine itself
// causes (other processes on a shared machine), to read the stall against.
void IdleLoop(benchmark::State& state)
{
    stall_area();
    state.SetLabel("longest gap with nothing to do (noise floor)");
    double worst = 0;
    for (auto _ : state) {
        bench::GapWatch watch;
        while (watch.elapsed_ms() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, watch.take());
    }
    state.counters["stall_ms"] = worst;
}
BENCHMARK(IdleLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keldary::bench::run_gui_benchmarks(argc, argv); }
