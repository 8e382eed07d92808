// The overview and the sessions page on a large archive: by default one
// million frames over ten thousand nights (KELDARY_BENCH_FRAMES sets another
// size; the nights are always frames / 100). KELDARY_BENCH_KEEP keeps the
// catalogue and KELDARY_BENCH_REUSE reads a kept one again;
// KELDARY_BENCH_NO_HEADERS fills it without stored headers.
//
//   OverviewReload            reload() until the figures are applied, the read
//                             on "overview-figures" (manual time); counter
//                             gui_block_ms: the longest stretch the GUI thread
//                             spent in one turn of its loop meanwhile
//                             (aim: figures under 2 s, no turn over 50 ms)
//   OverviewApply             applying one read's figures on the GUI thread,
//                             and painting the page once after it
//   OverviewReadSync          the same six reads on the calling thread, as the
//                             page once did on the GUI thread
//   OverviewRead/<n>          each of the six reads alone: 0 totals, 1 scope,
//                             2 tasks, 3 annual figures, 4 activity, 5 coverage
//   NightsReload              the sessions page's full reload until its cards
//                             are shown (aim: 1 s), read off the GUI thread;
//                             counter worst_freeze_ms: the longest gap of a
//                             1 ms timer meanwhile (aim: 50 ms)
//   NightsReloadRead/<n>      its reads alone: 0 night_summaries,
//                             1 session_activity, 2 outstanding_blocks
//   NightsOneCard             one setup change on one card: the write and
//                             that night re-read (aim: 50 ms)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "domain/context/assignments.h"
#include "domain/figures/stats.h"
#include "domain/ingest/import_history.h"
#include "support/bench_catalogue.h"
#include "support/gui_bench.h"
#include "ui/figures/dashboard_page.h"
#include "ui/figures/nights_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>

using namespace keldary;

namespace {

int frames()
{
    const char* v = std::getenv("KELDARY_BENCH_FRAMES");
    return v ? std::max(1000, std::atoi(v)) : 1000000;
}

void ensure_catalogue()
{
    static const bool built = [] {
        const int n = frames();
        // The pages read no stored header: KELDARY_BENCH_NO_HEADERS leaves
        // them out (a tenth of the disk).
        if (!bench::open_reused_catalogue())
            bench::fill_catalogue({.frames = n,
                                   .nights = std::max(1, n / 100),
                                   .headers = std::getenv("KELDARY_BENCH_NO_HEADERS") == nullptr});
        return true;
    }();
    (void)built;
}

void OverviewReload(benchmark::State& state)
{
    ensure_catalogue();
    ui::DashboardPage page;
    page.resize(1400, 1000);
    page.show();
    // The window's first paint is start-up's cost, not the reload's.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    page.grab();
    double worst_turn = 0.0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        page.reload();
        double turn_start = double(clock.nsecsElapsed()) / 1e6;
        worst_turn = std::max(worst_turn, turn_start);
        while (page.busy()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            worst_turn = std::max(worst_turn, double(turn.nsecsElapsed()) / 1e6);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!page.has_report()) state.SkipWithError("the overview read failed");
    }
    state.counters["gui_block_ms"] = worst_turn;
    page.shutdown();
}
BENCHMARK(OverviewReload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void OverviewApply(benchmark::State& state)
{
    ensure_catalogue();
    const auto figures = db::session_scope([](db::Session& s) { return ui::read_overview_figures(s); });
    ui::DashboardPage page;
    page.resize(1400, 1000);
    page.show();
    QCoreApplication::processEvents();
    double paint_ms = 0.0;
    for (auto _ : state) {
        page.apply(figures);
        QElapsedTimer clock;
        clock.start();
        page.grab();
        paint_ms = std::max(paint_ms, double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["paint_ms"] = paint_ms;
    page.shutdown();
}
BENCHMARK(OverviewApply)->Unit(benchmark::kMillisecond)->Iterations(5);

void OverviewReadSync(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto f = db::session_scope([](db::Session& s) { return ui::read_overview_figures(s); });
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(OverviewReadSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void OverviewRead(benchmark::State& state)
{
    ensure_catalogue();
    static const char* const names[] = {"archive_totals",  "archive_scope",    "archive_tasks",
                                        "annual_activity", "session_activity", "coverage"};
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        db::session_scope([&](db::Session& s) {
            switch (state.range(0)) {
            case 0: benchmark::DoNotOptimize(stats::archive_totals(s)); break;
            case 1: benchmark::DoNotOptimize(stats::archive_scope(s)); break;
            case 2: benchmark::DoNotOptimize(stats::archive_tasks(s)); break;
            case 3: benchmark::DoNotOptimize(stats::annual_activity(s)); break;
            case 4: benchmark::DoNotOptimize(stats::session_activity(s)); break;
            default: benchmark::DoNotOptimize(import_history::coverage(s)); break;
            }
        });
    }
}
BENCHMARK(OverviewRead)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

void NightsReload(benchmark::State& state)
{
    ensure_catalogue();
    ui::NightsPage page;
    bench::time_page_reloads(state, page);
    state.counters["blocks"] = double(page.rows().size());
    page.shutdown();
}
BENCHMARK(NightsReload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void NightsReloadRead(benchmark::State& state)
{
    ensure_catalogue();
    static const char* const names[] = {"night_summaries", "session_activity", "outstanding_blocks"};
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        db::session_scope([&](db::Session& s) {
            switch (state.range(0)) {
            case 0: benchmark::DoNotOptimize(stats::night_summaries(s)); break;
            case 1: benchmark::DoNotOptimize(stats::session_activity(s)); break;
            default: benchmark::DoNotOptimize(assignments::outstanding_blocks(s)); break;
            }
        });
    }
}
BENCHMARK(NightsReloadRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

void NightsOneCard(benchmark::State& state)
{
    ensure_catalogue();
    ui::NightsPage page;
    page.reload();
    while (page.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (page.cards().empty()) {
        state.SkipWithError("no night on show");
        return;
    }
    auto* card = page.cards().begin()->second;
    const int64_t id = card->session_id();
    int choice = 0;
    for (auto _ : state) {
        choice = choice % 3 + 1;  // another setup each time, so every change writes
        page.assign_setup(id, choice);
    }
    state.counters["full_reloads"] = double(page.full_reloads());
}
BENCHMARK(NightsOneCard)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::private_data_home();
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("KELDARY"));
    app.setApplicationName(QStringLiteral("KELDARY"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::end_private_data_home();
    return 0;
}
