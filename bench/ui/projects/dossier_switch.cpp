// Opening a project in the dossier over a large archive (the projects area's
// catalogue, 10^6 frames by default), with the night assessment on, so the
// chosen night's review is read and drawn too:
//   DossierSwitch/2000     from another project to one of about 2,000 lights in
//                          30 capture blocks, read, filled, laid out and painted
//                          (aim <= 200 ms); the read runs on its own thread:
//                          process CPU and wall, `gui_ms` the GUI thread's
//                          CPU, `stall_ms` its longest single turn
//                          (`stall_cpu_ms` the same in the GUI thread's CPU
//                          time, without the waits for a core of a busy
//                          machine), `inventory_walks` the walks of the
//                          archive's filter inventory per switch, `read_ms`
//                          the dossier's read per switch, from its start to
//                          its answer on the GUI thread (wall)
//   DossierSwitch/20000    the same for the project of about 20,000 lights in
//                          300 blocks (aim <= 600 ms)
//   Read*/2000, Read*/20000  the dossier's reads one by one, to set beside the
//                          switch: the dossier record without and with its
//                          calibration groups (narrowed to the project), the
//                          nights, the chosen night's light rows, the framing,
//                          the readiness; the chosen night's review
//                          (ReadNightReview) and the whole read as the
//                          dossier's thread makes it (ReadWholeDossier),
//                          right after a commit (ReadWholeDossierAfterCommit)
//                          and on a new thread each time, with a cold
//                          connection and nothing kept
//                          (ReadWholeDossierNewThread)
//   DossierFirstSwitch/2000, /20000  the first switch of the process: a
//                          page just made and shown, empty, then opened on the
//                          project, as the window's first visit of the
//                          section does; what a process does once (the sky
//                          preview's network set-up, first fonts, first
//                          statements) falls in this switch alone. One
//                          iteration, meaningful only as the process's first
//                          dossier: run it alone, one process per run
//                          (--benchmark_filter=DossierFirstSwitch/2000); run
//                          after another case it is skipped. `stall_ms` and
//                          `stall_cpu_ms` and `read_ms` as above,
//                          `content_ms` from the click to the dossier painted
//                          (wall)
//   DossierSwitchAfterCommit/2000, /20000  the switch right after a commit
//                          (a scan's end): the read thread reads the archive's
//                          filter inventory again (report)
//   StarClick              a rating star clicked on the large project in the
//                          section, and the refreshes the window asks for (for
//                          the page's change and its commit's notice), until
//                          the dossier and the rail show the new rating
//                          (`refreshed_ms`, aim <= 100 ms; `listed_ms` until
//                          the rail's row showed it): the GUI thread's
//                          CPU (`gui_ms`), its longest turn (`stall_ms`), the
//                          dossier and list reads one click costs
//                          (`reads_per_click`, `list_reads_per_click`)
//                          and the pixels painted (`painted_kpx`, thousands,
//                          a widget and its children each counting their
//                          own); painted as the event loop paints, what the
//                          click made dirty
//                          once the rail's rows all have their widgets
//   StarClickAfterQuiet    the same with the window quiet for a second before
//                          each click (its commit's notice is handed on at
//                          once, as for a user clicking now and then)
//   StarClickOn/2000, /0   the same on the project of about 2,000 lights and
//                          on an ordinary project of the archive
//   StarClickWhileRowsWait the same right after the rail's list arrived, while
//                          its rows out of view still wait for their widgets
//                          (built on idle turns), as a user clicking early
//                          meets it; `clicks_with_rows_waiting` says how many
//                          clicks did
//   StarClickFullRepaint   the same as this benchmark measured it before: the
//                          whole window repainted after the click and again
//                          after the refresh, the first click while the rail
//                          still makes its rows' widgets
// KELDARY_BENCH_FRAMES sets the catalogue size (default 1,000,000; 100000
// for a quick run). KELDARY_BENCH_KEEP keeps the filled catalogue and
// KELDARY_BENCH_REUSE reads one this benchmark kept again (one another
// benchmark kept gets the long-running project added); the benchmark writes
// to it (a rating before each switch after a commit), so it is no catalogue
// shared read-only with others: give it a copy.
#include "db/change_notice.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/calibration/calibration.h"
#include "domain/figures/stats.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "domain/sky/framing.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "support/projects_area_catalogue.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/dossier_read.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/window/catalogue_changes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

using namespace keldary;
using namespace keldary::ui;

namespace {

int switch_frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

struct SwitchCatalogue {
    int64_t large = 0;
    int64_t medium = 0;
    int64_t other = 0;  // an ordinary project to switch away to
};

const SwitchCatalogue& catalogue()
{
    static const SwitchCatalogue made = [] {
        SwitchCatalogue c;
        if (bench::open_reused_catalogue()) {
            // A catalogue an earlier run of this benchmark kept: its projects
            // are found by name, and the copied one is made once.
            bench::DossierProject large;
            db::session_scope([&](db::Session& s) {
                large.project_id = s.scalar_int("SELECT id FROM project WHERE name = 'NGC 7000 Dossier'").value_or(0);
                c.medium = s.scalar_int("SELECT id FROM project WHERE name = 'NGC 7000 Season'").value_or(0);
                auto& blocks = s.prepare("SELECT id FROM session WHERE project_id = ? ORDER BY id");
                blocks.bind_all(large.project_id);
                while (blocks.step()) large.session_ids.push_back(blocks.get_int(0));
                blocks.reset();
            });
            if (!large.project_id) {
                // A catalogue another benchmark kept (the archive alone): the
                // long-running project goes in as the projects area adds it,
                // so the same clicks and switches run over that archive too.
                std::fprintf(stderr, "the kept catalogue holds no dossier project: adding one\n");
                const bench::ProjectsAreaShape shape;
                large = bench::add_dossier_project(shape.large_lights, shape.large_blocks);
            }
            c.large = large.project_id;
            if (!c.medium) c.medium = bench::add_copied_project(large, 30).project_id;
        } else {
            bench::ProjectsAreaShape shape;
            shape.frames = switch_frames();
            const bench::ProjectsArea area = bench::fill_projects_area(shape);
            c.large = area.large.project_id;
            c.medium = bench::add_copied_project(area.large, 30).project_id;
        }
        db::session_scope([&](db::Session& s) {
            features::Features on = features::load(s);
            on.orbel = true;
            features::save(s, on);
            c.other = s.scalar_int("SELECT MIN(id) FROM project WHERE hidden = 0 AND mosaic_id IS NULL AND id NOT IN"
                                   " (?, ?)",
                                   c.large, c.medium)
                          .value_or(0);
        });
        return c;
    }();
    return made;
}

int64_t project_of_size(int64_t lights) { return lights >= 20000 ? catalogue().large : catalogue().medium; }

// Lays out what is pending and paints the window into its backing store, as
// the window's event loop does before the user sees the page.
void draw(QWidget& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    window.repaint();
}

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Waits in the event loop, without spinning, until `done`.
void wait_in_loop(const std::function<bool()>& done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the loop until the dossier's answer is shown and painted; the longest
// gap on the GUI thread meanwhile goes to `stall`.
void show_dossier(ProjectDetailPage& page, double& stall, double* stall_cpu = nullptr)
{
    bench::GapWatch watch;
    wait_in_loop([&] { return !page.loading(); });
    draw(page);
    stall = std::max(stall, watch.take());
    if (stall_cpu) *stall_cpu = std::max(*stall_cpu, watch.take_cpu());
}

// A write that changes nothing the switched-to dossier shows but changes the
// catalogue, as the end of a scan does: whatever a reader kept from before
// must be read again. (A write of the same value changes no page, and a
// reader may rightly keep what it read.)
void commit_something()
{
    db::session_scope([](db::Session& s) {
        s.execute("UPDATE project SET rating = COALESCE(rating, 0) % 5 + 1 WHERE id = ?", catalogue().other);
    });
}

// Whether a dossier page was shown in this process before: the first switch
// is only the first once.
bool& dossier_shown()
{
    static bool shown = false;
    return shown;
}

// The switch's time is the process's CPU (the read thread included); `gui_ms`
// is the GUI thread's share of it, `stall_ms` its longest single turn. With
// `after_commit` a commit comes before each switch (untimed): the first
// switch after a scan, which reads the archive's filter inventory afresh.
void run_switch(benchmark::State& state, bool after_commit)
{
    const int64_t target = project_of_size(state.range(0));
    dossier_shown() = true;
    ProjectDetailPage page;
    page.set_orbel_enabled(true);
    page.resize(1250, 940);  // the dossier's share of a 1600 x 1000 window
    page.show();
    int64_t lights = 0;
    double gui_ms = 0, stall_ms = 0, stall_cpu_ms = 0, ignored = 0;
    state.SetLabel(state.range(0) >= 20000 ? "aim <= 600 ms" : "aim <= 200 ms");
    const int64_t walks_before = dossier_inventory_cache().reads();
    // The read of the switch to the target, timed from its start to its answer.
    bool timing_read = false;
    QElapsedTimer read_clock;
    double read_ms = 0;
    QObject::connect(page.reader(), &DossierReadController::started, &page, [&](qint64 id) {
        if (timing_read && id == target) read_clock.start();
    });
    QObject::connect(page.reader(), &DossierReadController::finished, &page, [&](const DossierAnswer& answer) {
        if (timing_read && answer && answer->request.project_id == target && read_clock.isValid())
            read_ms += double(read_clock.nsecsElapsed()) / 1e6;
        read_clock.invalidate();
    });
    for (auto _ : state) {
        state.PauseTiming();
        page.show_project(catalogue().other);
        show_dossier(page, ignored);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (after_commit) commit_something();
        state.ResumeTiming();
        const double gui_start = thread_cpu_ms();
        timing_read = true;
        page.show_project(target);
        show_dossier(page, stall_ms, &stall_cpu_ms);
        timing_read = false;
        gui_ms += thread_cpu_ms() - gui_start;
        lights = page.dossier() ? page.dossier()->lights : 0;
    }
    page.shutdown();
    state.counters["lights"] = double(lights);
    state.counters["gui_ms"] = benchmark::Counter(gui_ms, benchmark::Counter::kAvgIterations);
    state.counters["read_ms"] = benchmark::Counter(read_ms, benchmark::Counter::kAvgIterations);
    state.counters["stall_ms"] = stall_ms;
    state.counters["stall_cpu_ms"] = stall_cpu_ms;
    // Walks of the archive's filter inventory per switch (the setup's switch
    // away included): a walk is most of a read after a commit.
    state.counters["inventory_walks"] = benchmark::Counter(double(dossier_inventory_cache().reads() - walks_before),
                                                           benchmark::Counter::kAvgIterations);
}

// The process's first switch: the catalogue is opened beforehand, as the
// window opens it at start, and the page is made, shown and settled empty
// before the click.
void DossierFirstSwitch(benchmark::State& state)
{
    const int64_t target = project_of_size(state.range(0));
    if (std::exchange(dossier_shown(), true)) {
        state.SkipWithError("not the process's first dossier: run this case alone");
        for (auto _ : state) {}
        return;
    }
    state.SetLabel(state.range(0) >= 20000 ? "aim: stall <= 50 ms, content <= 600 ms"
                                           : "aim: stall <= 50 ms, content <= 200 ms");
    ProjectDetailPage page;
    page.set_orbel_enabled(true);
    page.resize(1250, 940);
    page.show();
    draw(page);
    double stall_ms = 0, stall_cpu_ms = 0, content_ms = 0, read_ms = 0;
    QElapsedTimer read_clock;
    QObject::connect(page.reader(), &DossierReadController::started, &page, [&](qint64 id) {
        if (id == target) read_clock.start();
    });
    QObject::connect(page.reader(), &DossierReadController::finished, &page, [&](const DossierAnswer& answer) {
        if (answer && answer->request.project_id == target && read_clock.isValid())
            read_ms = double(read_clock.nsecsElapsed()) / 1e6;
    });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        page.show_project(target);
        show_dossier(page, stall_ms, &stall_cpu_ms);
        content_ms = double(clock.nsecsElapsed()) / 1e6;
    }
    page.shutdown();
    state.counters["lights"] = double(page.dossier() ? page.dossier()->lights : 0);
    state.counters["stall_ms"] = stall_ms;
    state.counters["stall_cpu_ms"] = stall_cpu_ms;
    state.counters["content_ms"] = content_ms;
    state.counters["read_ms"] = read_ms;
}

void DossierSwitch(benchmark::State& state) { run_switch(state, false); }
void DossierSwitchAfterCommit(benchmark::State& state) { run_switch(state, true); }

BENCHMARK(DossierFirstSwitch)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DossierSwitch)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DossierSwitchAfterCommit)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

template <class Read>
void run_read(benchmark::State& state, Read read)
{
    const int64_t id = project_of_size(state.range(0));
    for (auto _ : state) db::session_scope([&](db::Session& s) { read(s, id); });
}

// The reads in the order the dossier makes them; each helper reads what the
// one before handed on, untimed.
void ReadDossier(benchmark::State& state)
{
    run_read(state, [](db::Session& s, int64_t id) {
        benchmark::DoNotOptimize(projects::detail(s, id, mosaic::panel_ids(s, id)));
    });
}

void ReadCalibrationGroups(benchmark::State& state)
{
    // The catalogue is opened before the first unit of work asks for it.
    const int64_t id = project_of_size(state.range(0));
    const std::string name = db::session_scope([&](db::Session& s) { return projects::detail(s, id)->name; });
    run_read(state,
             [&](db::Session& s, int64_t) { benchmark::DoNotOptimize(calibration::requirements(s, true, name)); });
}

void ReadNights(benchmark::State& state)
{
    run_read(state, [](db::Session& s, int64_t id) {
        benchmark::DoNotOptimize(stats::session_activity(s, std::nullopt, id));
    });
}

void ReadLightRows(benchmark::State& state)
{
    const auto nights = db::session_scope(
        [&](db::Session& s) { return stats::session_activity(s, std::nullopt, project_of_size(state.range(0))); });
    const std::vector<int64_t> chosen = nights.empty() ? std::vector<int64_t>{} : nights.back().session_ids;
    run_read(state, [&](db::Session& s, int64_t id) { benchmark::DoNotOptimize(projects::light_rows(s, id, chosen)); });
}

void ReadFraming(benchmark::State& state)
{
    run_read(state, [](db::Session& s, int64_t id) { benchmark::DoNotOptimize(framing::framing(s, id)); });
}

void ReadReadiness(benchmark::State& state)
{
    const int64_t id = project_of_size(state.range(0));
    const auto [detail, field] = db::session_scope(
        [&](db::Session& s) { return std::make_pair(projects::detail(s, id), framing::framing(s, id)); });
    if (!detail || !field) {
        state.SkipWithError("the project has no dossier or no framing");
        return;
    }
    run_read(state, [&](db::Session& s, int64_t) {
        benchmark::DoNotOptimize(project_readiness::readiness(s, *detail, *field, {}));
    });
}

// The chosen night's review (its retrospect), as the dossier's read makes it
// for the newest night and a night card's click makes it on the GUI thread.
void ReadNightReview(benchmark::State& state)
{
    const int64_t id = project_of_size(state.range(0));
    const auto night = db::session_scope([&](db::Session& s) {
        const auto detail = projects::detail(s, id);
        return detail && !detail->project_nights.empty() ? detail->project_nights.back().session_id : int64_t(0);
    });
    run_read(state, [&](db::Session& s, int64_t) { benchmark::DoNotOptimize(read_dossier_night(s, night)); });
}

DossierRequest whole_dossier(benchmark::State& state)
{
    DossierRequest request;
    request.project_id = project_of_size(state.range(0));
    request.orbel = true;
    return request;
}

// The whole dossier's read as its thread makes it: one thread, its
// connection and inventory warm from the read before.
void ReadWholeDossier(benchmark::State& state)
{
    const DossierRequest request = whole_dossier(state);
    benchmark::DoNotOptimize(read_dossier(request));
    for (auto _ : state) benchmark::DoNotOptimize(read_dossier(request));
}

// The same right after a commit (untimed): the inventory is read again on a
// warm connection.
void ReadWholeDossierAfterCommit(benchmark::State& state)
{
    const DossierRequest request = whole_dossier(state);
    benchmark::DoNotOptimize(read_dossier(request));
    for (auto _ : state) {
        state.PauseTiming();
        commit_something();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_dossier(request));
    }
}

// Each read on a thread of its own: a new connection with cold statement and
// page caches and nothing kept, as every read was made before the read thread
// lasted. Process CPU, as the read is not on the timing thread.
void ReadWholeDossierNewThread(benchmark::State& state)
{
    const DossierRequest request = whole_dossier(state);
    for (auto _ : state) {
        std::thread reader([&] { benchmark::DoNotOptimize(read_dossier(request)); });
        reader.join();
    }
}

BENCHMARK(ReadNightReview)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWholeDossier)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWholeDossierAfterCommit)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWholeDossierNewThread)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadDossier)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCalibrationGroups)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNights)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLightRows)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFraming)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadReadiness)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Paints what is dirty, as the window's event loop does between turns.
void paint_dirty()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Sums the areas of the paint events while alive.
class PaintedArea : public QObject {
public:
    PaintedArea() { qApp->installEventFilter(this); }
    ~PaintedArea() override { qApp->removeEventFilter(this); }
    double take_kpx() { return double(std::exchange(pixels_, 0)) / 1e3; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels_ += qint64(r.width()) * r.height();
        return false;
    }

private:
    qint64 pixels_ = 0;
};

// The rail's list given again, so its rows not in view wait for their widgets
// as right after a list arrives; a list without its last row first, so the
// rail builds its tree anew.
void make_rows_wait(ProjectBrowser& rail)
{
    ProjectSummaries rows;
    for (int r = 0; r < rail.model()->rowCount(); ++r)
        if (const auto* row = rail.model()->row_as<stats::ProjectSummary>(r)) rows.push_back(*row);
    if (rows.size() < 2) return;
    rail.show_list(ProjectSummaries(rows.begin(), rows.end() - 1));
    rail.show_list(rows);
}

enum class ClickWhile { RowsMade, RowsWaiting, FullRepaint, Quiet };

void run_star_click(benchmark::State& state, ClickWhile when, int64_t target)
{
    const bool full_repaint = when == ClickWhile::FullRepaint;
    ProjectsSection section;
    section.resize(1600, 1000);
    section.show();
    // The window answers a change by reloading the page it shows, and so it
    // answers a commit's notice it has not read since (main_window.cpp): the
    // notice of the click's own write comes before the write's answer.
    uint64_t seen = db::last_change_serial();
    QObject::connect(&section, &Page::changed, &section, [&] {
        seen = db::last_change_serial();
        section.reload();
    });
    QObject::connect(&CatalogueChanges::instance(), &CatalogueChanges::changed, &section,
                     [&](const db::ChangeNotice& notice) {
                         if (notice.serial <= seen) return;
                         seen = db::last_change_serial();
                         section.reload();
                     });
    bool listed = false;
    QObject::connect(section.rail(), &ProjectBrowser::loaded, &section, [&listed] { listed = true; });
    section.reload();
    while (!section.settled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    section.show_project(target);
    double ignored = 0;
    show_dossier(*section.dossier(), ignored);
    auto* stars = section.dossier()->findChild<StarRating*>();
    if (!stars) {
        state.SkipWithError("no rating stars in the dossier");
        return;
    }
    // The rail's rows not in view get their widgets while the window is idle
    // after a list arrives; a user clicks later than that. The earlier
    // measure clicked while they were still being made.
    if (when == ClickWhile::RowsMade || when == ClickWhile::Quiet) {
        section.rail()->finish_rows();
        draw(section);
    }
    double gui_ms = 0, refreshed_ms = 0, stall_ms = 0, reads = 0, painted = 0, listed_ms = 0;
    QObject::connect(section.dossier(), &ProjectDetailPage::read_started, &section, [&reads] { ++reads; });
    double list_reads = 0;
    QObject::connect(section.rail(), &ProjectBrowser::loading_started, &section, [&list_reads] { ++list_reads; });
    // When the rail had its row again (the write stored and answered).
    QElapsedTimer clock;
    QObject::connect(section.rail(), &ProjectBrowser::loaded, &section, [&] {
        if (clock.isValid()) listed_ms = std::max(listed_ms, double(clock.nsecsElapsed()) / 1e6);
    });
    int click = 0;
    PaintedArea area;
    const auto paint = [&] { full_repaint ? draw(section) : paint_dirty(); };
    int waiting = 0;
    for (auto _ : state) {
        if (when == ClickWhile::Quiet) {
            // The relay hands a notice on at once a second after the last.
            state.PauseTiming();
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 1100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            state.ResumeTiming();
        }
        if (when == ClickWhile::RowsWaiting) {
            state.PauseTiming();
            make_rows_wait(*section.rail());
            paint_dirty();
            waiting += section.rail()->rows_pending();
            state.ResumeTiming();
        }
        listed = false;
        area.take_kpx();
        clock.start();
        const double gui_start = thread_cpu_ms();
        bench::GapWatch watch;
        stars->buttons().at(size_t(click++ % 5))->click();
        paint();
        wait_in_loop([&] { return (listed && section.settled()) || clock.elapsed() > 120000; });
        paint();
        painted = std::max(painted, area.take_kpx());
        stall_ms = std::max(stall_ms, watch.take());
        gui_ms = std::max(gui_ms, thread_cpu_ms() - gui_start);
        refreshed_ms = std::max(refreshed_ms, double(clock.nsecsElapsed()) / 1e6);
        clock.invalidate();
    }
    section.shutdown();
    state.counters["gui_ms"] = gui_ms;
    state.counters["stall_ms"] = stall_ms;
    state.counters["refreshed_ms"] = refreshed_ms;
    state.counters["listed_ms"] = listed_ms;
    state.counters["reads_per_click"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
    state.counters["list_reads_per_click"] = benchmark::Counter(list_reads, benchmark::Counter::kAvgIterations);
    state.counters["painted_kpx"] = painted;
    if (when == ClickWhile::RowsWaiting) state.counters["clicks_with_rows_waiting"] = waiting;
    state.SetLabel(full_repaint ? "report: the whole window repainted twice a click"
                                : "aim <= 100 ms until the dossier and the rail show the new rating");
}

void StarClick(benchmark::State& state) { run_star_click(state, ClickWhile::RowsMade, catalogue().large); }
void StarClickWhileRowsWait(benchmark::State& state)
{
    run_star_click(state, ClickWhile::RowsWaiting, catalogue().large);
}
void StarClickFullRepaint(benchmark::State& state)
{
    run_star_click(state, ClickWhile::FullRepaint, catalogue().large);
}
// StarClick with the window quiet for a second before each click, as a user
// clicks now and then: every click's notice is handed on at once.
void StarClickAfterQuiet(benchmark::State& state) { run_star_click(state, ClickWhile::Quiet, catalogue().large); }
// StarClick on a smaller project: the one of about 2,000 lights (Arg 2000),
// and an ordinary project of the archive (Arg 0).
void StarClickOn(benchmark::State& state)
{
    run_star_click(state, ClickWhile::RowsMade, state.range(0) > 0 ? catalogue().medium : catalogue().other);
}
BENCHMARK(StarClick)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StarClickAfterQuiet)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StarClickOn)
    ->Arg(2000)
    ->Arg(0)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StarClickWhileRowsWait)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StarClickFullRepaint)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keldary::bench::run_gui_benchmarks(argc, argv); }
