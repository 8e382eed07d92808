// The Assistant's two long runs in the shown window over a scanned archive of
// realistic frames (5,620 headers unless KELDARY_BENCH_FRAMES says otherwise),
// driven through the buttons of the real window's Assistant page as a user's
// clicks would. Counters, each the longest gap of a 1 ms timer on the GUI
// thread in that stage (aim: 50 ms):
//   OrganiseInWindow  "Tidy the archive" into a root on the same volume
//     choose_freeze_ms  "Start" on the task's card until its first step is shown
//     steps_freeze_ms   Next to "Folder rules", Next to "Move", Back, Next
//     plan_freeze_ms    "Create the plan" until the plan is shown on "Check"
//     click_freeze_ms   the click on "Move the files"
//     run_freeze_ms     while the files move
//     end_freeze_ms     the run's end, the window reading its pages again
//   BackupInWindow    "Create a backup" of every project to another folder
//     choose_freeze_ms  "Start" on the task's card until its first step is shown
//     plan_freeze_ms    "Check the plan" until the summary is shown
//     click_freeze_ms   the click on "Write the backup"
//     run_freeze_ms     while the files are written
//     end_freeze_ms     the run's end, the window reading its pages again
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise
// (QT_QPA_PLATFORM=xcb under xvfb-run for a real X server).
#include "db/engine.h"
#include "domain/ingest/scanner.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/realistic_fits.h"
#include "ui/fileops/organise_page.h"
#include "ui/fileops/task_backup.h"
#include "ui/fileops/task_organise.h"
#include "ui/kit/components.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

fs::path archive_root() { return bench::private_data_home() / "capture"; }

// A fresh archive and catalogue each time: an organise run moves its files.
void scan_fresh_archive()
{
    const int n = bench::env_count("KELDARY_BENCH_FRAMES", 5600);
    bench::remove_private_data_home();
    fs::create_directories(bench::private_data_home());
    db::init();
    bench::write_realistic_archive(archive_root(), n);
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, archive_root()); });
}

// Every gap between two ticks of a 1 ms timer, with when it ended, so a
// stage's longest gap is the longest that overlaps the stage.
class GapLog {
public:
    GapLog()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gaps_.emplace_back(last_, now);
            last_ = now;
        });
        tick_.start();
    }
    qint64 now() const { return clock_.nsecsElapsed(); }
    // The longest gap overlapping [from, to], in ms; one still open counts.
    double longest(qint64 from, qint64 to) const { return longest_where(from, to, false); }
    // The longest gap wholly inside (from, to), in ms.
    double longest_inside(qint64 from, qint64 to) const { return longest_where(from, to, true); }

private:
    double longest_where(qint64 from, qint64 to, bool inside) const
    {
        // The gap still open, up to `to`, overlaps whenever it began before `to`.
        qint64 out = inside || last_ > to ? 0 : std::min(to, now()) - last_;
        for (const auto& [start, end] : gaps_)
            if (inside ? (start >= from && end <= to) : (end >= from && start <= to)) out = std::max(out, end - start);
        return double(out) / 1e6;
    }

    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    std::vector<std::pair<qint64, qint64>> gaps_;
};

void turn_until(const std::function<bool()>& done, int timeout_ms = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void turn_for(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A click and the turns that lay out and paint what it changed.
double click_freeze(
    GapLog& log, QPushButton* button, const std::function<bool()>& done = [] { return true; })
{
    const qint64 from = log.now();
    button->click();
    turn_until(done);
    turn_for(150);
    return log.longest(from, log.now());
}

struct Window {
    MainWindow window;
    OrganisePage* page = nullptr;
    Window()
    {
        window.resize(1440, 900);
        window.show();
        window._select_section(Section::ORGANISE);
        page = qobject_cast<OrganisePage*>(window.built_page(Section::ORGANISE));
        if (page) turn_until([&] { return !page->history_loading(); });
        turn_for(300);
    }
};

// The run after its button: the click itself, the run, and its end until the
// window has read its pages again.
struct RunFreezes {
    double click = 0, run = 0, end = 0;
};

RunFreezes run_freezes(GapLog& log, Window& w, QPushButton* button, const std::function<bool()>& running)
{
    RunFreezes out;
    qint64 finished_at = -1;
    auto connection = QObject::connect(w.page->work(), &WorkReporter::finished, [&] { finished_at = log.now(); });
    const qint64 clicked = log.now();
    button->click();
    QCoreApplication::processEvents();  // lays out and paints what the click changed
    const qint64 after_click = log.now();
    turn_until([&] { return !running(); });
    const qint64 ended = finished_at >= 0 ? finished_at : log.now();
    turn_until([&] { return !w.page->history_loading(); });
    turn_for(1500);
    QObject::disconnect(connection);
    out.click = log.longest(clicked, after_click);
    out.run = log.longest_inside(after_click, ended);
    out.end = log.longest(ended, log.now());
    return out;
}

// The "Start" button of a task's card on the list.
QPushButton* start_of(Window& w, const char* key)
{
    const auto infos = assistant_task_infos();
    for (size_t i = 0; i < infos.size() && i < w.page->chooser()->cards().size(); ++i)
        if (infos[i].key == QLatin1String(key)) return w.page->chooser()->cards()[i]->start();
    return nullptr;
}

void OrganiseInWindow(benchmark::State& state)
{
    double choose = 0, steps = 0, plan = 0;
    RunFreezes worst;
    std::string label;
    for (auto _ : state) {
        state.PauseTiming();
        scan_fresh_archive();
        const fs::path target = bench::private_data_home() / "tidy";
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        Window w;
        if (!w.page) {
            state.SkipWithError("the Assistant page is not on offer");
            return;
        }
        GapLog log;
        choose = std::max(choose, click_freeze(log, start_of(w, "organise")));
        OrganiseTask* task = w.page->organise_task();
        turn_for(200);
        task->root_field()->setText(QString::fromStdString(target.string()));
        steps = std::max(steps, click_freeze(log, task->forward_button()));
        plan = std::max(plan, click_freeze(log, task->forward_button(), [&] { return !task->planning(); }));
        if (task->step() != 2) {
            state.SkipWithError("no plan was shown");
            return;
        }
        steps = std::max(steps, click_freeze(log, task->forward_button()));
        steps = std::max(steps, click_freeze(log, task->back_button()));
        steps = std::max(steps, click_freeze(log, task->forward_button()));
        const RunFreezes r = run_freezes(log, w, task->forward_button(), [&] { return task->moving(); });
        label = task->summary()->text().toStdString();
        worst.click = std::max(worst.click, r.click);
        worst.run = std::max(worst.run, r.run);
        worst.end = std::max(worst.end, r.end);
        w.window.shutdown();
    }
    state.counters["choose_freeze_ms"] = choose;
    state.counters["steps_freeze_ms"] = steps;
    state.counters["plan_freeze_ms"] = plan;
    state.counters["click_freeze_ms"] = worst.click;
    state.counters["run_freeze_ms"] = worst.run;
    state.counters["end_freeze_ms"] = worst.end;
    state.SetLabel(label);
}
BENCHMARK(OrganiseInWindow)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BackupInWindow(benchmark::State& state)
{
    double choose = 0, plan = 0;
    RunFreezes worst;
    std::string label;
    for (auto _ : state) {
        state.PauseTiming();
        scan_fresh_archive();
        const fs::path destination = bench::private_data_home() / "second-copy";
        fs::remove_all(destination);
        fs::create_directories(destination);
        state.ResumeTiming();
        Window w;
        QPushButton* start = w.page ? start_of(w, "backup") : nullptr;
        if (!start) {
            state.SkipWithError("the backup task is not on offer");
            return;
        }
        GapLog log;
        choose = std::max(choose, click_freeze(log, start));
        auto* task = qobject_cast<BackupTask*>(w.page->task(QStringLiteral("backup")));
        turn_until([&] { return !task->reading(); });
        turn_for(200);
        click_freeze(log, task->forward_button());  // every project
        task->destination_field()->setText(QString::fromStdString(destination.string()));
        plan = std::max(plan, click_freeze(log, task->forward_button(), [&] { return !task->planning(); }));
        if (task->step() != 3 || !task->forward_button()->isEnabled()) {
            const std::string why = "no plan to write at step " + std::to_string(task->step()) + ": " +
                task->verdict()->text().toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        label = task->status_label()->text().toStdString();
        const RunFreezes r = run_freezes(log, w, task->forward_button(), [&] { return task->writing(); });
        worst.click = std::max(worst.click, r.click);
        worst.run = std::max(worst.run, r.run);
        worst.end = std::max(worst.end, r.end);
        w.window.shutdown();
    }
    state.counters["choose_freeze_ms"] = choose;
    state.counters["plan_freeze_ms"] = plan;
    state.counters["click_freeze_ms"] = worst.click;
    state.counters["run_freeze_ms"] = worst.run;
    state.counters["end_freeze_ms"] = worst.end;
    state.SetLabel(label);
}
BENCHMARK(BackupInWindow)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
