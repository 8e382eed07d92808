// The planner's speed targets:
//  - twelve-month heatmap: set_range of a year, set_nights of 366 values and
//    the first paint at 1,200 px under 20 ms; one island's hover repaint under 1 ms;
//  - roadmap of 366 nights for a dual-band filter through its background job, request
//    to coloured heatmap, under 1 s; the 92-night comparison under 0.3 s;
//  - page on the 1,000-project catalogue (500,000 frames, 100 projects
//    unpositioned, 20 sites, 30 described filters): built, reloaded and first
//    night drawn under 300 ms (the lists and the night are read off the GUI
//    thread: timed until they are shown; `freeze_ms` is the longest the GUI
//    thread was held meanwhile); recompute under 20 ms; a slider step with chart
//    repaint under 8 ms; plan_project for a project of 6 goals and 5,000
//    frames under 150 ms;
//  - responsiveness: the longest gap between event-loop turns while both runs
//    go and the slider moves, under 30 ms (reported as a counter);
//  - shutdown mid-run: reported.
#include "db/engine.h"
#include "domain/night/night.h"
#include "domain/projects/capture_goals.h"
#include "support/bench_catalogue.h"
#include "support/gui_bench.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/planner/planner_jobs.h"
#include "ui/planner/planner_page.h"
#include "ui/window/background_job.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QThread>

#include <algorithm>

using namespace keldary;

namespace {

std::vector<ui::HeatmapNight> year_of_values(int year)
{
    std::vector<ui::HeatmapNight> nights;
    for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1))
        nights.push_back({d, double((d.dayOfYear() * 37) % 400), QStringLiteral("usable")});
    return nights;
}

void BM_HeatmapYearFirstPaint(benchmark::State& state)
{
    ui::theme::activate("dark");
    const auto nights = year_of_values(2028);
    for (auto _ : state) {
        ui::MonthIslandHeatmap map(nullptr, 4);
        map.resize(1200, 900);
        map.set_range(QDate(2028, 1, 1), QDate(2028, 12, 31));
        map.set_nights(nights);
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        map.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_HeatmapYearFirstPaint)->Unit(benchmark::kMillisecond);

void BM_IslandHoverRepaint(benchmark::State& state)
{
    ui::theme::activate("dark");
    ui::MonthIslandHeatmap map(nullptr, 4);
    map.resize(1200, 900);
    map.set_range(QDate(2028, 1, 1), QDate(2028, 12, 31));
    map.set_nights(year_of_values(2028));
    auto* island = map.islands().front();
    island->resize(280, ui::heatmap::HEIGHT);
    QImage image(island->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        island->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_IslandHoverRepaint)->Unit(benchmark::kMicrosecond);

// Runs one planner job the way the page does and hands its result to done on
// this thread.
template <class Result, class Done>
void run_job(const char* thread_name, std::function<Result(ui::JobContext&)> fn, Done done)
{
    ui::BackgroundJob job(QString::fromLatin1(thread_name));
    bool ended = false;
    QObject::connect(&job, &ui::BackgroundJob::finished, [&](const QVariant& result) {
        done(*result.value<Result>());
        ended = true;
    });
    job.start([fn = std::move(fn)](ui::JobContext& ctx) { return QVariant::fromValue(fn(ctx)); });
    while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    job.stop();
}

void BM_RoadmapYearThroughWorker(benchmark::State& state)
{
    ui::theme::activate("dark");
    const std::vector<night::EvalFilter> bands{night::line_filter("Ha", 7.0), night::line_filter("OIII", 7.0)};
    ui::MonthIslandHeatmap map(nullptr, 4);
    map.resize(1200, 900);
    for (auto _ : state) {
        planner::AcquisitionOption option("HaOIII", "dual", bands);
        planner::OpenGoal goal(-1, "filter", "HaOIII", 1.0, 1.0, std::nullopt, {option});
        planner::ScheduleRequest request(50.0, 10.0, 21.3, 314.7, 44.3, QDate(2028, 1, 1), QDate(2028, 12, 31), {goal},
                                         "Europe/Berlin");
        run_job<ui::ScheduleResultPtr>(
            ui::kScheduleThread, [&](ui::JobContext& ctx) { return ui::schedule_job(request, ctx); },
            [&](const planner::ScheduleResult& result) {
                std::vector<ui::HeatmapNight> nights;
                for (const auto& n : result.nights) {
                    double minutes = 0.0;
                    for (const auto& o : n.opportunities) minutes = std::max(minutes, o.window_minutes);
                    nights.push_back({n.night_date, minutes, {}});
                }
                map.set_range(QDate(2028, 1, 1), QDate(2028, 12, 31));
                map.set_nights(nights);
            });
    }
}
BENCHMARK(BM_RoadmapYearThroughWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Comparison92Nights(benchmark::State& state)
{
    for (auto _ : state) {
        planner::RankRequest request(50.0, 10.0, 21.3, 314.7, 44.3, QDate(2026, 5, 1), QDate(2026, 7, 31),
                                     {night::line_filter("Ha", 7.0), night::line_filter("OIII", 7.0)}, "Europe/Berlin");
        run_job<ui::RankingResultPtr>(
            ui::kCalendarThread, [&](ui::JobContext& ctx) { return ui::rank_nights_job(request, ctx); },
            [](const planner::RankingResult& r) { benchmark::DoNotOptimize(r.nights.size()); });
    }
}
BENCHMARK(BM_Comparison92Nights)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- the page

bool catalogue_ready = false;
int64_t goal_project = 0;

void ensure_catalogue()
{
    if (catalogue_ready) return;
    bench::fill_catalogue({.frames = 500000, .frames_per_block = 60, .frames_per_project = 500});
    bench::fill_planner_context(100, 20, 30);
    db::session_scope([](db::Session& s) {
        // A project of 5,000 frames (ten of the 500-frame projects folded into one) with 6 goals.
        s.exec("UPDATE frame SET project_id = 1 WHERE project_id BETWEEN 1 AND 10");
        s.exec("UPDATE session SET project_id = 1 WHERE project_id BETWEEN 1 AND 10");
        capture_goals::replace(s, 1,
                               {{"signal", "Ha", 36000.0, std::nullopt},
                                {"signal", "OIII", 36000.0, std::nullopt},
                                {"signal", "SII", 18000.0, std::nullopt},
                                {"filter", "L", 7200.0, 100},
                                {"filter", "R", 3600.0, std::nullopt},
                                {"filter", "Dual 1", 3600.0, std::nullopt}});
    });
    goal_project = 1;
    catalogue_ready = true;
}

// Runs the event loop until the page's reads have landed; the longest gap
// between its turns meanwhile, in ms.
double until_read(const ui::PlannerPage& page)
{
    bench::GapWatch watch;
    while (page.reading() || page.plan_loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return watch.take();
}

void BM_PageOpenReloadFirstNight(benchmark::State& state)
{
    ensure_catalogue();
    ui::theme::activate("dark");
    double worst = 0.0;
    for (auto _ : state) {
        ui::PlannerPage page;
        page.resize(1400, 1000);
        page.reload();
        worst = std::max(worst, until_read(page));
        benchmark::DoNotOptimize(page.rows().size());
        page.shutdown();
    }
    state.counters["freeze_ms"] = worst;
}
BENCHMARK(BM_PageOpenReloadFirstNight)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageRecompute(benchmark::State& state)
{
    ensure_catalogue();
    ui::PlannerPage page;
    page.resize(1400, 1000);
    page.reload();
    until_read(page);
    double worst = 0.0;
    for (auto _ : state) {
        page.recompute();
        worst = std::max(worst, until_read(page));
    }
    state.counters["freeze_ms"] = worst;
}
BENCHMARK(BM_PageRecompute)->Unit(benchmark::kMillisecond);

void BM_SliderStepWithChartRepaint(benchmark::State& state)
{
    ensure_catalogue();
    ui::PlannerPage page;
    page.resize(1600, 1000);
    page.reload();
    until_read(page);
    auto* chart = page.widgets().chart;
    chart->resize(1600, chart->content_height());
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    int value = 0;
    for (auto _ : state) {
        value = (value + 2) % 1440;
        page.widgets().slider->setValue(value);
        chart->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_SliderStepWithChartRepaint)->Unit(benchmark::kMillisecond);

void BM_PlanProject(benchmark::State& state)
{
    ensure_catalogue();
    ui::PlannerPage page;
    page.resize(1400, 1000);
    page.reload();
    until_read(page);
    // From the hand-over to the plan and its night shown: the reads run on
    // their own threads.
    double worst = 0.0;
    for (auto _ : state) {
        page.plan_project(goal_project);
        worst = std::max(worst, until_read(page));
    }
    state.counters["plan_active"] = page.plan() ? 1 : 0;
    state.counters["freeze_ms"] = worst;
}
BENCHMARK(BM_PlanProject)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both runs under way while the slider moves: the longest gap between two
// turns of the event loop, and how long shutdown then takes.
void BM_ResponsivenessAndShutdown(benchmark::State& state)
{
    ensure_catalogue();
    ui::PlannerPage page;
    page.resize(1400, 1000);
    page.reload();
    until_read(page);
    double longest = 0.0, shutdown_ms = 0.0;
    for (auto _ : state) {
        page.widgets().calendar->action->click();
        page.widgets().schedule_action->button->click();
        QElapsedTimer turn, total;
        turn.start();
        total.start();
        int value = 0;
        while ((page.calendar_running() || page.schedule_running()) && total.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            value = (value + 2) % 1440;
            page.widgets().slider->setValue(value);
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
            turn.restart();
        }
        QElapsedTimer stop;
        stop.start();
        page.shutdown();
        shutdown_ms = double(stop.nsecsElapsed()) / 1e6;
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["shutdown_ms"] = shutdown_ms;
}
BENCHMARK(BM_ResponsivenessAndShutdown)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::private_data_home();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
