// Building the whole application style sheet and applying a design: a design
// switch has to feel instant (the sheet build well under 50 ms).
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdlib>

using namespace keldary::ui;

namespace {

QApplication* app = nullptr;

// Sheet text from the active tokens; images already exist after the first run.
void BM_StyleSheetBuild(benchmark::State& state)
{
    theme::apply(*app, "dark");
    for (auto _ : state) {
        QString sheet = theme::style_sheet();
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(BM_StyleSheetBuild)->Unit(benchmark::kMillisecond);

// The text alone, without the image checks on disk.
void BM_StyleSheetText(benchmark::State& state)
{
    theme::apply(*app, "dark");
    const auto heights = theme::derived_heights();
    const theme::SheetImages images{"/x/ui/arrow-up.png", "/x/ui/arrow-down.png", "/x/ui/check.png", "/x/ui/radio.png"};
    for (auto _ : state) {
        QString sheet = theme::build_style_sheet(heights, images);
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(BM_StyleSheetText)->Unit(benchmark::kMillisecond);

// A full design switch with a small window open, as the design action does it.
void BM_DesignSwitch(benchmark::State& state)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    for (int i = 0; i < 40; ++i) {
        auto* label = new QLabel(QString("Label %1").arg(i));
        label->setProperty("role", i % 2 ? "muted" : "lead");
        layout->addWidget(label);
        layout->addWidget(new QPushButton("Button"));
        layout->addWidget(new QCheckBox("Check"));
    }
    layout->addWidget(new QTableView());
    window.show();
    bool light = false;
    for (auto _ : state) {
        light = !light;
        theme::apply(*app, light ? "light" : "dark");
        QApplication::processEvents();
    }
}
BENCHMARK(BM_DesignSwitch)->Unit(benchmark::kMillisecond);

// What every styled part pays once, when it is first polished: a page opened
// for the first time, a question box, a folder chooser. Counter sheet_kb: the
// sheet's size.
void BM_FirstPolishOfAPart(benchmark::State& state)
{
    theme::apply(*app, "dark");
    const QString sheet = theme::style_sheet();
    for (auto _ : state) {
        QWidget part;
        part.setStyleSheet(sheet);
        auto* layout = new QVBoxLayout(&part);
        layout->addWidget(new QLabel("Label"));
        layout->addWidget(new QPushButton("Button"));
        part.ensurePolished();
        for (QWidget* child : part.findChildren<QWidget*>()) child->ensurePolished();
    }
    state.counters["sheet_kb"] = double(sheet.size()) / 1024.0;
}
BENCHMARK(BM_FirstPolishOfAPart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
    QApplication application(argc, argv);
    app = &application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
