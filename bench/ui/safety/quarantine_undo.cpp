// A quarantine run in the shown window over a large catalogue (10^5 frames
// unless KELDARY_BENCH_FRAMES says otherwise): 126 rejected subframes, whose
// files exist on disk, are planned into quarantine, moved and put back again,
// driven through the quarantine page of the real window as a user's clicks
// would (the folder chooser and the questions answered at once). Counters,
// each the longest gap of a 1 ms timer on the GUI thread (aim: 50 ms):
//   plan_freeze_ms   "Plan quarantine…" until the plan is shown
//   run_freeze_ms    carrying the plan out until the page has read again
//   undo_freeze_ms   "Undo last run" until the result is shown and read again
// and undo_ms, the undo's own time. KELDARY_BENCH_FILES changes the number of
// files. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise (QT_QPA_PLATFORM=xcb under xvfb-run for a real X server).
#include "db/engine.h"
#include "db/selections.h"
#include "domain/ingest/file_paths.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/kit/components.h"
#include "ui/safety/quarantine_page.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <fstream>

using namespace keldary;

namespace {

const std::string REJECT = R"({"lines": [{"line": "Ha", "usable": false}]})";

std::filesystem::path volume_root() { return bench::private_data_home() / "volume"; }

// The catalogue, and the files of the rejected subframes on a volume of
// their own.
void ensure_catalogue()
{
    static const bool built = [] {
        const int n = bench::env_count("KELDARY_BENCH_FRAMES", 100000);
        const int files = bench::env_count("KELDARY_BENCH_FILES", 126);
        bench::fill_catalogue({.frames = n, .frames_per_project = std::max(1, n / 100), .headers = false});
        const auto root = volume_root();
        std::filesystem::create_directories(root);
        db::session_scope([&](db::Session& s) {
            // The volume's own identity, as a scan of that folder records it.
            s.execute("UPDATE storage_location SET last_known_mount = ? WHERE id = 1", root.string());
            // Only the chosen subframes are rejects: the catalogue's own rejects
            // have no files, and a run over them would time failures.
            s.execute("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', "
                      "analysis_detail = NULL WHERE analysis_status = 'excluded'");
            auto& st = s.prepare("SELECT frame.id, frame.relative_path FROM frame JOIN session ON session.id = "
                                 "frame.session_id WHERE " +
                                 selections::raw_lights("frame") +
                                 " AND frame.storage_location_id = 1 AND frame.project_id IS NOT NULL AND "
                                 "session.session_date IS NOT NULL ORDER BY frame.id LIMIT ?");
            st.bind(1, int64_t(files));
            std::vector<std::pair<int64_t, std::string>> chosen;
            while (st.step()) chosen.emplace_back(st.get_int(0), st.get_text(1));
            st.reset();
            for (const auto& [id, relative] : chosen) {
                const auto path = file_ops::absolute_source(relative, root.string());
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
                s.execute("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = ? WHERE id = ?",
                          REJECT, id);
            }
        });
        return true;
    }();
    (void)built;
}

template <class Done>
double longest_freeze_until(Done done)
{
    bench::GapWatch watch;
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return watch.take();
}

void QuarantineRunAndUndoInWindow(benchmark::State& state)
{
    ensure_catalogue();
    ui::MainWindow window;
    window.resize(1400, 900);
    window.show();
    window._set_orbel_enabled(true);
    window._select_section(ui::Section::QUARANTINE);
    auto* page = qobject_cast<ui::QuarantinePage*>(window.built_page(ui::Section::QUARANTINE));
    if (!page) {
        state.SkipWithError("the quarantine page is not on offer");
        return;
    }
    // The archive root is a folder of its own: a root at a known mount folder
    // must be a mounted disk, which a benchmark's folder is not.
    const auto archive = bench::private_data_home() / "archive";
    std::filesystem::create_directories(archive);
    const QString root = QString::fromStdString(archive.string());
    page->choose_folder = [root](const QString&, const QString&) { return root; };
    page->confirm = [](const QString&, const QString&) { return true; };
    page->inform = [](const QString&, const QString&) {};
    int changes = 0;
    QObject::connect(page, &ui::Page::changed, [&] { ++changes; });
    bool failed = false;
    QObject::connect(page->work(), &ui::WorkReporter::failed, [&] { failed = true; });
    longest_freeze_until([&] { return !page->loading(); });

    double plan = 0, run = 0, undo = 0, undo_ms = 0;
    for (auto _ : state) {
        plan = std::max(plan, longest_freeze_until([&, asked = false]() mutable {
                            if (!asked) {
                                asked = true;
                                page->plan_quarantine();
                                return false;
                            }
                            return !page->planning();
                        }));
        const int before = changes;
        run = std::max(run, longest_freeze_until([&, asked = false]() mutable {
                           if (!asked) {
                               asked = true;
                               page->carry_out();
                               return false;
                           }
                           return (changes > before || failed) && !page->running() && !page->loading();
                       }));
        QElapsedTimer clock;
        clock.start();
        const int after_run = changes;
        undo = std::max(undo, longest_freeze_until([&, asked = false]() mutable {
                            if (!asked) {
                                asked = true;
                                page->undo_last_run();
                                return false;
                            }
                            return (changes > after_run || failed) && !page->running() && !page->loading();
                        }));
        undo_ms = std::max(undo_ms, double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["plan_freeze_ms"] = plan;
    state.counters["run_freeze_ms"] = run;
    state.counters["undo_freeze_ms"] = undo;
    state.counters["undo_ms"] = undo_ms;
    if (failed) state.SkipWithError("the run or its undo failed");
    state.SetLabel(page->plan_label()->text().toStdString());
    window.shutdown();
}
BENCHMARK(QuarantineRunAndUndoInWindow)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
