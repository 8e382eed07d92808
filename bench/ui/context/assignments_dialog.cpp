// The assignments dialog over 10,000 capture blocks with 50 rig signatures and
// 1,000 distinct header positions (GPS positions differ night by night), 5
// setups and 10 sites.
//
//   Build       the dialog read (off the window's thread) and built: both
//               groupings, the cards it builds before it is shown (every
//               card, before cards were built as they come into view)
//   Shown       opened, shown, read and its first screen of cards laid out;
//               freeze_ms is the longest the window's thread was busy in
//               one turn of its event loop over all runs (open_ms: building
//               and showing the empty dialog; answer_ms: the longest turn
//               until the answer was shown; trickle_ms: the longest turn
//               while the cards within a screen of those in view follow,
//               which is not timed)
//   Box_change  one choice changed: chips, plan and summary
// Targets: opened to the first cards shown under 1 s, no freeze over 50 ms;
// one box change under 30 ms.
#include "ui/context/assignments_dialog.h"
#include "db/engine.h"
#include "support/bench_catalogue.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <memory>
#include <string>

using namespace keldary;

namespace {

void build_catalogue()
{
    static bool built = false;
    if (built) return;
    built = true;
    bench::private_data_home();
    db::init();
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        for (int i = 0; i < 5; ++i)
            s.execute("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES (?, ?, ?, ?)",
                      "Rig " + std::to_string(i), "Camera " + std::to_string(i), "Scope " + std::to_string(i),
                      std::string("#8b6fcf"));
        for (int i = 0; i < 10; ++i)
            s.execute("INSERT INTO observing_site (name, latitude, longitude, color) VALUES (?, ?, ?, ?)",
                      "Site " + std::to_string(i), 45.0 + i, 8.0 + i, std::string("#4f8fda"));
        auto& block = s.prepare(
            "INSERT INTO session (session_date, instrument, telescope, focal_length_mm, site_lat, site_lon, setup_id)"
            " VALUES (?, ?, ?, ?, ?, ?, ?)");
        auto& frame =
            s.prepare("INSERT INTO frame (session_id, storage_location_id, relative_path, frame_type, analysis_status,"
                      " analysis_status_source, scanned_at, created_at) VALUES (?, 1, ?, 'light', 'included', 'auto',"
                      " '2026-08-10T21:30:00+00:00', '2026-08-10T21:30:00+00:00')");
        for (int b = 0; b < 10000; ++b) {
            const int rig = b % 50;
            const int position = b % 1000;
            std::optional<int64_t> setup;
            if (rig < 5 && b % 3 == 0) setup = int64_t(1 + rig);
            block.bind_all("2026-" + std::to_string(1 + b % 12) + "-" + std::to_string(1 + b % 28),
                           "Camera " + std::to_string(rig % 10), "Scope " + std::to_string(rig / 10), 400.0 + rig,
                           45.0 + position * 0.001, 8.0 + position * 0.0013, setup);
            block.run();
            block.reset();
            const int64_t id = s.last_insert_id();
            for (int n = 0; n < 3; ++n) {
                frame.bind_all(id, "b" + std::to_string(b) + "/" + std::to_string(n) + ".fits");
                frame.run();
                frame.reset();
            }
        }
    });
}

// Turns the event loop until the dialog's answer is shown; the longest turn in ms.
double until_read(const ui::AssignmentsDialog& dialog)
{
    double longest = 0;
    QElapsedTimer turn;
    do {
        turn.start();
        QCoreApplication::processEvents();
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        if (dialog.loading()) QThread::usleep(200);
    } while (dialog.loading());
    return longest;
}

void Build(benchmark::State& state)
{
    build_catalogue();
    for (auto _ : state) {
        auto dialog = std::make_unique<ui::AssignmentsDialog>();
        until_read(*dialog);
        benchmark::DoNotOptimize(dialog.get());
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Build)->Unit(benchmark::kMillisecond)->Iterations(3);

void Shown(benchmark::State& state)
{
    build_catalogue();
    double opened = 0, answer = 0, trickle = 0;
    for (auto _ : state) {
        QElapsedTimer turn;
        turn.start();
        auto dialog = std::make_unique<ui::AssignmentsDialog>();
        dialog->show();
        opened = std::max(opened, turn.nsecsElapsed() / 1e6);
        answer = std::max(answer, until_read(*dialog));
        benchmark::DoNotOptimize(dialog.get());
        state.PauseTiming();
        // The cards around the first screen follow on later turns.
        for (int quiet = 0; quiet < 5;) {
            const size_t before = dialog->built_cards();
            turn.restart();
            QCoreApplication::processEvents();
            trickle = std::max(trickle, turn.nsecsElapsed() / 1e6);
            quiet = dialog->built_cards() == before ? quiet + 1 : 0;
        }
        state.counters["built"] = double(dialog->built_cards());
        dialog.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = opened;
    state.counters["answer_ms"] = answer;
    state.counters["trickle_ms"] = trickle;
    state.counters["freeze_ms"] = std::max({opened, answer, trickle});
}
BENCHMARK(Shown)->Unit(benchmark::kMillisecond)->Iterations(3);

void Box_change(benchmark::State& state)
{
    build_catalogue();
    ui::AssignmentsDialog dialog;
    until_read(dialog);
    QComboBox* box = dialog.rig_cards().front()->box();
    int turn = 0;
    for (auto _ : state) box->setCurrentIndex(++turn % box->count());
    state.counters["groups"] = double(dialog.rig_cards().size() + dialog.position_cards().size());
}
BENCHMARK(Box_change)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::private_data_home();
    ui::theme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
