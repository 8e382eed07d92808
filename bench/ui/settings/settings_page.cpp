// The settings page on a 1,000-project, 500,000-frame catalogue: built and
// reloaded under 200 ms, one project flag toggled with its reload under
// 100 ms; the threshold preview of 200 sites per spin step under 5 ms. The
// page reads the project figures when built and again only after a commit.
#include "ui/settings/settings_page.h"
#include "db/engine.h"
#include "domain/night/assessment_settings.h"
#include "domain/projects/visibility.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

using namespace keldary;

namespace {

void ensure_catalogue()
{
    static bool filled = [] {
        // KELDARY_BENCH_FRAMES sets another size; the projects stay 500 frames each.
        bench::fill_catalogue({.frames = bench::env_count("KELDARY_BENCH_FRAMES", 500'000),
                               .frames_per_block = 60,
                               .frames_per_project = 500});
        return true;
    }();
    (void)filled;
}

// A reload reads off the GUI thread: from asking to the page showing the answer.
void reload_and_wait(ui::SettingsPage& page)
{
    QEventLoop loop;
    QObject::connect(&page, &ui::Page::loaded, &loop, &QEventLoop::quit);
    page.reload();
    if (page.loading()) loop.exec();
}

void BM_SettingsPageBuildAndReload(benchmark::State& state)
{
    ensure_catalogue();
    ui::theme::activate("dark");
    for (auto _ : state) {
        ui::SettingsPage page;
        reload_and_wait(page);
        benchmark::DoNotOptimize(page.project_model()->rowCount());
    }
}
BENCHMARK(BM_SettingsPageBuildAndReload)->Unit(benchmark::kMillisecond);

// Where the page's time goes: the project overview it reads (the projects
// domain's query), and one reload of a built page.
void BM_SettingsProjectOverview(benchmark::State& state)
{
    ensure_catalogue();
    for (auto _ : state) {
        auto rows = db::session_scope([](db::Session& s) { return projects::overview(s); });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_SettingsProjectOverview)->Unit(benchmark::kMillisecond);

void BM_SettingsPageReloadOnly(benchmark::State& state)
{
    ensure_catalogue();
    ui::theme::activate("dark");
    ui::SettingsPage page;
    for (auto _ : state) {
        reload_and_wait(page);
        benchmark::DoNotOptimize(page.project_model()->rowCount());
    }
}
BENCHMARK(BM_SettingsPageReloadOnly)->Unit(benchmark::kMillisecond);

// A reload after something else was committed: the project figures are read
// again (a reload with nothing committed keeps the rows shown).
void BM_SettingsPageReloadAfterCommit(benchmark::State& state)
{
    ensure_catalogue();
    ui::theme::activate("dark");
    ui::SettingsPage page;
    bool hidden = false;
    for (auto _ : state) {
        state.PauseTiming();
        hidden = !hidden;
        db::session_scope([&](db::Session& s) { s.execute("UPDATE project SET hidden = ? WHERE id = 1", hidden); });
        state.ResumeTiming();
        reload_and_wait(page);
        benchmark::DoNotOptimize(page.project_model()->rowCount());
    }
}
BENCHMARK(BM_SettingsPageReloadAfterCommit)->Unit(benchmark::kMillisecond);

void BM_SettingsProjectFlagToggle(benchmark::State& state)
{
    ensure_catalogue();
    ui::theme::activate("dark");
    ui::SettingsPage page;
    auto* model = page.project_model();
    bool hide = true;
    for (auto _ : state) {
        model->setData(model->index(0, ui::SettingsPage::HIDDEN_COLUMN), int(hide ? Qt::Checked : Qt::Unchecked),
                       Qt::CheckStateRole);
        hide = !hide;
    }
}
BENCHMARK(BM_SettingsProjectFlagToggle)->Unit(benchmark::kMillisecond);

void BM_ThresholdPreview200Sites(benchmark::State& state)
{
    std::vector<ui::PreviewSite> sites;
    for (int i = 0; i < 200; ++i)
        sites.push_back({"Site " + std::to_string(i), i % 10 ? std::optional(18.0 + i % 40 * 0.1) : std::nullopt,
                         i % 7 ? std::nullopt : std::optional(19.5), std::nullopt});
    settings::AssessmentSettings form;
    for (auto _ : state) {
        QString html = ui::threshold_preview(form, sites);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_ThresholdPreview200Sites)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
