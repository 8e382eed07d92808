// Applying a snapshot of 10^3 projects to the data safety page's collections:
// wording every row and handing it to the tiles and the table (aim: under
// 50 ms), and applying an identical snapshot again, which resets no model and
// builds no card.
#include "ui/safety/safety_cards.h"
#include "ui/safety/safety_presenter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Makes n projects that depend only on the index, so each run applies the same data. Safety cycles
// by i % 3 (row 0 critical, 1 attention, 2 protected), and the counts keep verified below hashed
// below files: row 0 has 350, 700 and 1000.
std::vector<safety::ProjectSafety> rows(int n)
{
    std::vector<safety::ProjectSafety> out;
    for (int i = 0; i < n; ++i) {
        safety::ProjectSafety p;
        p.project_id = i + 1;
        p.name = "NGC " + std::to_string(1000 + i) + " region of the sky";
        p.safety = i % 3 == 0 ? safety::CRITICAL : i % 3 == 1 ? safety::ATTENTION : safety::PROTECTED;
        p.files = 1000 + i;
        p.hashed_files = 700 + i;
        p.verified_files = 350 + i;
        // Widened before multiplying: even row 0 gives 1000 * 52428800 = 52,428,800,000, past a
        // 32-bit int.
        p.bytes = int64_t(p.files) * 52428800;
        p.volume_ids = {1, 2};
        p.volumes = {"Archive", "Backup"};
        p.online_volumes = 2;
        out.push_back(p);
    }
    return out;
}

void BM_ApplyProjects(benchmark::State& state)
{
    SafetyPresenter presenter;
    const auto snapshot = rows(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // A new collection for each iteration, so set_items always fills an empty one; building
        // and sizing it stay off the clock.
        auto collection = std::make_unique<SafetyCollection>("Projects", presenter.project_columns(), true);
        collection->resize(1200, 800);
        state.ResumeTiming();
        std::vector<SafetyItem> items;
        items.reserve(snapshot.size());
        for (const auto& p : snapshot) items.push_back(presenter.project(p));
        collection->set_items(items);
        state.PauseTiming();
        // Destroyed while the clock is paused, so tearing down the widgets is not counted.
        collection.reset();
        state.ResumeTiming();
    }
}

void BM_ApplyIdenticalSnapshot(benchmark::State& state)
{
    SafetyPresenter presenter;
    const auto snapshot = rows(int(state.range(0)));
    SafetyCollection collection("Projects", presenter.project_columns(), true);
    std::vector<SafetyItem> items;
    for (const auto& p : snapshot) items.push_back(presenter.project(p));
    collection.set_items(items);
    int resets = 0;
    // Connected after the first fill, so only resets caused by the repeated set_items calls are
    // counted.
    QObject::connect(collection.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const auto* first_card = collection.grid()->cards().empty() ? nullptr : collection.grid()->cards().front();
    for (auto _ : state) collection.set_items(items);
    state.counters["model_resets"] = resets;
    // Compares addresses without dereferencing the old card: 1 if the front card changed, 0 if it
    // stayed.
    state.counters["cards_rebuilt"] =
        (collection.grid()->cards().empty() ? nullptr : collection.grid()->cards().front()) != first_card;
}

}  // namespace

BENCHMARK(BM_ApplyProjects)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyIdenticalSnapshot)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; it replaces
    // a value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
