// The projects area over a large archive (1,000 projects, 20 mosaics, about
// 20,000 lights in the largest project):
//   ProjectSummaries    the rail's read, hidden projects left out (off the GUI
//                       thread in the program; report)
//   RailRebuild         a changed list of 1,000 rows turned into the rail's
//                       tree, the application style sheet applied (aim <= 250 ms)
//   RailUnchanged       the same list again (aim <= 5 ms)
//   RailReadStall       the longest gap between ticks of a 1 ms timer on the
//                       GUI thread while the rail's read runs (aim < 100 ms);
//                       `shown_ms` is the gap holding the rebuild after it,
//                       `after_ms` the longest gap in the 300 ms that follow
//   IdleLoop            the same timer with nothing to do (noise floor)
// KELDARY_BENCH_FRAMES sets the catalogue size (default 1,000,000; 100000
// for a quick run).
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/projects_area_catalogue.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_browser.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

const ProjectSummaries& rows()
{
    static const ProjectSummaries read = [] {
        bench::ProjectsAreaShape shape;
        shape.frames = frames();
        bench::fill_projects_area(shape);
        return db::session_scope([](db::Session& s) { return stats::project_summaries(s, std::nullopt, false); });
    }();
    return read;
}

std::unique_ptr<ProjectBrowser> make_rail()
{
    auto rail = std::make_unique<ProjectBrowser>();
    rail->resize(288, 1000);
    rail->show();
    QCoreApplication::processEvents();
    return rail;
}

void ProjectSummaries_(benchmark::State& state)
{
    const size_t listed = rows().size();
    state.SetLabel("the rail's read, hidden projects left out (report; aim <= 2 s)");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            db::session_scope([](db::Session& s) { return stats::project_summaries(s, std::nullopt, false); }));
    state.counters["projects"] = double(listed);
}
BENCHMARK(ProjectSummaries_)->Name("ProjectSummaries")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void RailRebuild(benchmark::State& state)
{
    const ProjectSummaries& a = rows();
    // A second list that differs in one figure forces a rebuild each time.
    ProjectSummaries b = a;
    b.front().lights += 1;
    auto rail = make_rail();
    rail->show_list(b);
    bool flip = false;
    state.SetLabel("changed list of all rows into the tree, style sheet applied (aim <= 250 ms)");
    for (auto _ : state) {
        rail->show_list(flip ? b : a);
        flip = !flip;
        state.PauseTiming();
        QCoreApplication::processEvents();  // the deleted rows go before the next round
        state.ResumeTiming();
    }
    state.counters["rows"] = double(a.size());
    state.counters["year_groups"] = double(rail->tree()->topLevelItemCount());
}
BENCHMARK(RailRebuild)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void RailUnchanged(benchmark::State& state)
{
    auto rail = make_rail();
    rail->show_list(rows());
    state.SetLabel("the same list again (aim <= 5 ms)");
    for (auto _ : state) rail->show_list(rows());
}
BENCHMARK(RailUnchanged)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Round {
    double read_ms = 0;   // longest gap while the read ran
    double shown_ms = 0;  // the gap that ends with the list shown (the rebuild)
    double after_ms = 0;  // longest gap in the 300 ms after: idle rows, old rows deleted
};

// One reload of the rail, measured with a 1 ms timer on the GUI thread; the
// loop also deletes what was handed to deleteLater, as the window's loop does.
Round read_round(ProjectBrowser& rail)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0, shown = 0, shown_at = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    Round round;
    // Connected after the rail's own handling: the gap that ends here holds
    // the rebuild, so it is kept apart.
    auto done = [&] {
        shown = clock.nsecsElapsed() - last;
        shown_at = clock.nsecsElapsed();
        round.read_ms = double(longest) / 1e6;
        longest = 0;
        last = shown_at;
    };
    QObject::connect(&rail, &ProjectBrowser::loaded, &tick, done);
    QObject::connect(&rail, &ProjectBrowser::load_failed, &tick, done);
    tick.start();
    rail.reload();
    auto spin = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    while (!shown_at && clock.elapsed() < 120000) spin();
    while (clock.nsecsElapsed() - shown_at < 300'000'000) spin();
    round.shown_ms = double(shown) / 1e6;
    round.after_ms = double(longest) / 1e6;
    return round;
}

void RailReadStall(benchmark::State& state)
{
    rows();
    auto rail = make_rail();
    read_round(*rail);  // the first paint of a new window is not the read's
    state.SetLabel("longest GUI gap while the rail's read runs (aim < 100 ms)");
    Round worst;
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A changed list each round, so every round rebuilds the tree.
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE project SET rating = ? WHERE id = (SELECT MIN(id) FROM project WHERE hidden = 0)",
                      int64_t(1 + ++serial % 5));
        });
        state.ResumeTiming();
        const Round r = read_round(*rail);
        worst.read_ms = std::max(worst.read_ms, r.read_ms);
        worst.shown_ms = std::max(worst.shown_ms, r.shown_ms);
        worst.after_ms = std::max(worst.after_ms, r.after_ms);
    }
    rail->shutdown();
    state.counters["stall_ms"] = worst.read_ms;
    state.counters["shown_ms"] = worst.shown_ms;
    state.counters["after_ms"] = worst.after_ms;
}
BENCHMARK(RailReadStall)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same loop for as long with nothing to do: the gaps the machine itself
// causes (other processes on a shared machine), to read RailReadStall against.
void IdleLoop(benchmark::State& state)
{
    rows();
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
