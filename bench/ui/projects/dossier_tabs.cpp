// The dossier's night-bound tabs for a project of 300 capture blocks (the
// 20,000-light project): the Nights tab's 300 cards, built, styled and laid
// out on screen (target: under 200 ms): the part a reload holds the GUI thread
// for (the first cards; the rest arrive in batches from the event loop), all
// of them at once, and BuiltApart the cards styled apart from the page and
// then handed over, as the dossier once did; the same column
// brought up to date after a hand verdict changed one night, and the Analysis
// tab's record with its 300 night rows, set and laid out when the tab is first
// shown (target: under 200 ms), and again after a hand verdict. Records are made
// by hand in the shape the dossier reads them, so only the widgets are measured.
#include "domain/projects/projects.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_nights.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <string>

using namespace keldary;

namespace {

constexpr int NIGHTS = 300;

std::string bench_night_date(int i)
{
    // Three seasons of nights, one every third day.
    const QDate date = QDate(2022, 1, 1).addDays(i * 3);
    return date.toString(Qt::ISODate).toStdString();
}

projects::ProjectDetail bench_detail()
{
    projects::ProjectDetail d;
    d.project_id = 1;
    d.name = "NGC 7000";
    const char* filters[] = {"Ha 7nm", "OIII 7nm", "SII 7nm", "L-eXtreme"};
    for (const char* name : filters) {
        projects::FilterAnalysis f;
        f.filter_name = name;
        f.frames = 5000;
        f.assessed_frames = 4000;
        f.usable_frames = 3000;
        f.excluded_frames = 1000;
        f.seconds_total = 5000 * 300.0;
        f.seconds_usable = 3000 * 300.0;
        f.nights = 75;
        d.filters.push_back(f);
        projects::Acquisition a;
        a.filter_name = name;
        a.exposure_seconds = 300;
        a.gain = 100;
        a.offset = 50;
        a.set_temp_c = -10;
        a.binning = 1;
        a.instrument = "ZWO ASI2600MM Pro";
        a.frames = 5000;
        a.seconds_total = f.seconds_total;
        a.nights = 75;
        d.acquisitions.push_back(a);
    }
    for (int i = 0; i < NIGHTS; ++i) {
        projects::ProjectNight n;
        n.session_id = i + 1;
        n.night = bench_night_date(i);
        n.site_name = "Home";
        n.site_color = "#4f8fda";
        n.setup_name = "RedCat 51";
        n.setup_color = "#c87584";
        n.instrument = "ZWO ASI2600MM Pro";
        n.analysis_profile = i % 2 ? std::optional<std::string>("Balanced") : std::nullopt;
        n.lights = 67;
        n.assessed_lights = 60;
        n.usable_lights = 50;
        n.excluded_lights = 10;
        n.seconds_total = 67 * 300.0 + i;
        n.seconds_usable = 50 * 300.0;
        n.filters = filters[i % 4];
        n.analysis_lines = i % 4 == 3 ? std::vector<std::string>{"Ha", "OIII"} : std::vector<std::string>{"Ha"};
        n.first_captured_at = *n.night + "T20:40:00+00:00";
        n.ended_at = *n.night + "T23:55:00+00:00";
        n.timezone = "Europe/Berlin";
        d.project_nights.push_back(n);
    }
    return d;
}

const std::map<std::string, std::string> BENCH_TECHNIQUES{
    {"Ha 7nm", "ha"}, {"OIII 7nm", "o3"}, {"SII 7nm", "s2"}, {"L-eXtreme", "ha_o3"}};

// A scrolling tab at the width of a 1600 px window's dossier.
struct TabHost {
    TabHost()
    {
        scroll.setWidgetResizable(true);
        scroll.resize(1200, 900);
        scroll.show();
    }
    QScrollArea scroll;
};

// The Nights tab's card column, on screen before the cards arrive, as in the
// dossier.
struct CardColumnHost {
    CardColumnHost() : list(new QWidget()), column(new QVBoxLayout(list)), cards(new ui::NightCardColumn(column))
    {
        host.scroll.setWidget(list);
        QApplication::processEvents();
    }
    TabHost host;
    QWidget* list;
    QVBoxLayout* column;
    ui::NightCardColumn* cards;
};

void clear_cards(CardColumnHost& host)
{
    host.cards->set_nights({}, BENCH_TECHNIQUES, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// What the reload holds the GUI thread for: the first cards built, placed and
// laid out; the rest follow from the event loop.
void BM_NightCards(benchmark::State& state)
{
    const auto detail = bench_detail();
    CardColumnHost host;
    for (auto _ : state) {
        host.cards->set_nights(detail.project_nights, BENCH_TECHNIQUES, true);
        // Layout requests and the new cards' showing, not the batches' timer.
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(host.list->sizeHint());
        state.PauseTiming();
        clear_cards(host);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NightCards)->Unit(benchmark::kMillisecond)->Iterations(10);

// All 300 cards built, placed and laid out in one go.
void BM_NightCardsAll(benchmark::State& state)
{
    const auto detail = bench_detail();
    CardColumnHost host;
    for (auto _ : state) {
        host.cards->set_nights(detail.project_nights, BENCH_TECHNIQUES, true);
        host.cards->finish();
        QApplication::processEvents();
        benchmark::DoNotOptimize(host.list->sizeHint());
        state.PauseTiming();
        clear_cards(host);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NightCardsAll)->Unit(benchmark::kMillisecond)->Iterations(10);

// The cards built apart from the page and handed to it afterwards: every card
// is styled twice, once alone and again under its new parents.
void BM_NightCardsBuiltApart(benchmark::State& state)
{
    const auto detail = bench_detail();
    double largest = 0;
    for (const auto& n : detail.project_nights) largest = std::max(largest, n.seconds_total);
    TabHost host;
    for (auto _ : state) {
        auto* list = new QWidget();
        auto* column = new QVBoxLayout(list);
        for (const auto& night : detail.project_nights)
            column->addWidget(new ui::ProjectNightCard(night, largest, BENCH_TECHNIQUES, true, list));
        host.scroll.setWidget(list);
        QApplication::processEvents();
        benchmark::DoNotOptimize(list->sizeHint());
        state.PauseTiming();
        delete host.scroll.takeWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NightCardsBuiltApart)->Unit(benchmark::kMillisecond)->Iterations(10);

// The dossier's reload after a hand verdict: the same 300 nights come back,
// one of them with other counts, and the column is brought in line with them.
void BM_NightCardsReloadAfterVerdict(benchmark::State& state)
{
    auto detail = bench_detail();
    CardColumnHost host;
    host.cards->set_nights(detail.project_nights, BENCH_TECHNIQUES, true);
    host.cards->finish();
    QApplication::processEvents();
    int built = 0;
    host.cards->prepare = [&built](ui::ProjectNightCard*) { ++built; };
    int64_t flip = 0;
    for (auto _ : state) {
        auto& changed = detail.project_nights[size_t(flip++ % NIGHTS)];
        std::swap(changed.usable_lights, changed.excluded_lights);
        host.cards->set_nights(detail.project_nights, BENCH_TECHNIQUES, true);
        QApplication::processEvents();
        benchmark::DoNotOptimize(host.list->sizeHint());
    }
    state.counters["built"] = double(built);
}
BENCHMARK(BM_NightCardsReloadAfterVerdict)->Unit(benchmark::kMillisecond)->Iterations(20);

// The tab first shown after a reload: a panel that has never built its rows.
void BM_AnalysisNightRows(benchmark::State& state)
{
    const auto detail = bench_detail();
    TabHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto* panel = new ui::ProjectAnalysisPanel();
        host.scroll.setWidget(panel);
        QApplication::processEvents();
        state.ResumeTiming();
        panel->set_detail(detail, BENCH_TECHNIQUES);
        QApplication::processEvents();
        benchmark::DoNotOptimize(panel->sizeHint());
        state.PauseTiming();
        delete host.scroll.takeWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisNightRows)->Unit(benchmark::kMillisecond)->Iterations(10);

// A reload of the shown tab after a hand verdict changed one night.
void BM_AnalysisReloadAfterVerdict(benchmark::State& state)
{
    auto detail = bench_detail();
    TabHost host;
    auto* panel = new ui::ProjectAnalysisPanel();
    host.scroll.setWidget(panel);
    panel->set_detail(detail, BENCH_TECHNIQUES);
    QApplication::processEvents();
    int64_t flip = 0;
    for (auto _ : state) {
        auto& changed = detail.project_nights[size_t(flip++ % NIGHTS)];
        std::swap(changed.usable_lights, changed.excluded_lights);
        panel->set_detail(detail, BENCH_TECHNIQUES);
        QApplication::processEvents();
        benchmark::DoNotOptimize(panel->sizeHint());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnalysisReloadAfterVerdict)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::theme::apply(application, "dark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
