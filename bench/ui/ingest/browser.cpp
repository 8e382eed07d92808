// The file browser at 300,000 catalogue items (KELDARY_BENCH_BROWSER_FRAMES
// frames and a thirtieth as many outputs when given), or over the kept
// catalogue that KELDARY_BENCH_REUSE names.
//
//   Snapshot            catalog_snapshot of the whole catalogue (five reads, folders in memory)
//   Index               the per-reload work of the browser: folded search texts and file rows
//   Keystroke/archive   one keystroke of a search over the entire archive: filter, figures,
//                       rows handed to the table model (the model sorted as the user left it)
//   Keystroke/folder    the same inside one project folder, "This folder" scope
//   Page_reload         the page's reload: snapshot, import history, rules, index and tree made off
//                       the GUI thread, then rows; manual time = time to content, counter
//                       worst_freeze_ms = the GUI thread's longest freeze meanwhile (wall clock, so a
//                       busy machine's scheduling counts), worst_event_cpu_ms = the GUI thread's own
//                       CPU time in its longest event (what the page costs the window, whatever the load)
//   Page_keystroke      one keystroke through the real page (rows, model, figures, path bar, actions),
//                       the table sorted by name as it starts; the files are ranked once per reload
//                       and sort (before the timed keystrokes), so each filtered list reaches the
//                       model in order. A long listing is made off the GUI thread: the time is the
//                       keystroke's time to rows, counter worst_event_cpu_ms the GUI thread's own CPU
//                       time in its longest event meanwhile
//   Page_keystroke_archive_shown  the same with the page on screen, laid out and painted
//   Keystroke_archive_sorted_by_name  the model given an unordered list: what ranking saves
//   Window_calls/*      what the page asks the index on the window's thread besides a view: an item
//                       by its path, the frames of a folder and of a whole location, every item
//                       marked missing
//   Page_first_opening  a new page until its content shows (the whole catalogue read); counter
//                       peak_rss_mb = the process's peak memory from the page's making on
//   Page_reload_after_change  a reload after a change made in this process: a thousand frames
//                       added in a new folder and a project renamed, then the same taken back, in
//                       turns; time to content, counters peak_rss_mb (as above, over the reloads,
//                       what earlier benchmarks of the process freed given back first) and
//                       worst_event_cpu_ms. Each page benchmark's peak is its own when it runs
//                       alone (--benchmark_filter)
//   Update_after_change  the snapshot update and the index patch of such a reload, apart:
//                       counters snapshot_ms and index_ms
//   Page_first_archive_listing  the first archive-wide listing after a reload, the table sorted by
//                       name: every file row made and ranked; time to rows, and worst_event_cpu_ms
//   Page_sort_archive   a click on a header with every file listed: time to rows in the new order,
//                       and worst_event_cpu_ms
//   Page_assistant_whole_drive  "Continue in: Assistant" on a location's root: time until the frames
//                       are handed over, and worst_event_cpu_ms
// Filtering must stay interactive: under 100 ms per keystroke.
#include "db/change_notice.h"
#include "db/engine.h"
#include "domain/ingest/browse_snapshot.h"
#include "support/gui_bench.h"
#include "ui/ingest/file_browser_page.h"
#include "ui/ingest/file_browser_rows.h"
#include "ui/kit/tables.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::browser;
namespace fs = std::filesystem;

namespace {

// Times the GUI thread's own CPU in every outermost event.
class CpuTimedApp : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const double start = thread_cpu_ms();
        const bool r = QApplication::notify(receiver, event);
        longest_ = std::max(longest_, thread_cpu_ms() - start);
        --depth_;
        return r;
    }
    // The longest CPU time of one outermost event since the last call.
    double take_longest_ms() { return std::exchange(longest_, 0.0); }
    // Runs what a user's input would run (outside any event here) and counts
    // its CPU time as one event's.
    template <class F>
    void as_event(F&& f)
    {
        ++depth_;
        const double start = thread_cpu_ms();
        f();
        longest_ = std::max(longest_, thread_cpu_ms() - start);
        --depth_;
    }

private:
    static double thread_cpu_ms()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    int depth_ = 0;
    double longest_ = 0.0;
};

int frames_wanted()
{
    const char* frames = std::getenv("KELDARY_BENCH_BROWSER_FRAMES");
    return frames ? std::max(1, std::atoi(frames)) : 290000;
}
const int kFrames = frames_wanted();
const int kArtifacts = kFrames / 29;
constexpr int kProjects = 60;
constexpr int kNights = 40;
const char* const kFilters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};

void build_catalogue()
{
    static bool built = false;
    if (built) return;
    built = true;
    // KELDARY_BENCH_REUSE names a kept catalogue to time the page at its size
    // instead (every benchmark here only reads it).
    if (bench::open_reused_catalogue()) return;
    // KELDARY_BENCH_BROWSER_DIR names a data folder to reuse between runs.
    if (const char* reuse = std::getenv("KELDARY_BENCH_BROWSER_DIR")) {
        setenv("XDG_DATA_HOME", reuse, 1);
        if (fs::exists(fs::path(reuse) / "keldary" / "keldary.sqlite3")) return;
    } else {
        char tmpl[] = "/tmp/keldary-bench-browser-XXXXXX";
        const fs::path dir = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES "
                  "('Astro Archive', 'vol-bench', '/mnt/astro')");
        const int64_t location = s.last_insert_id();
        s.execute("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, "
                  "scan_count, files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, "
                  "artifact_files) VALUES (?, 'Astro', '2026-01-01T00:00:00+00:00', '2026-01-02T00:00:00+00:00', 1, "
                  "0, 0, 0, 0, 0, 0)",
                  location);
        const int64_t root = s.last_insert_id();
        std::vector<int64_t> projects;
        for (int p = 0; p < kProjects; ++p) {
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES (?, 'active', 0, "
                      "1, '2026-01-01T00:00:00+00:00')",
                      "NGC " + std::to_string(1000 + p));
            projects.push_back(s.last_insert_id());
        }
        std::vector<int64_t> blocks;
        for (int p = 0; p < kProjects; ++p)
            for (int n = 0; n < kNights; ++n) {
                char night[16];
                std::snprintf(night, sizeof night, "2025-%02d-%02d", 1 + n / 28, 1 + n % 28);
                s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", projects[size_t(p)],
                          std::string(night));
                blocks.push_back(s.last_insert_id());
            }
        const std::string header =
            R"({"SIMPLE": true, "BITPIX": 16, "NAXIS": 2, "NAXIS1": 6248, "NAXIS2": 4176, "EXPTIME": 300.0, )"
            R"("GAIN": 100, "OFFSET": 50, "CCD-TEMP": -10.1, "INSTRUME": "ZWO ASI2600MM Pro", "TELESCOP": "Esprit", )"
            R"("OBJECT": "NGC 1000", "RA": 10.68, "DEC": 41.27, "DATE-OBS": "2025-01-01T21:30:00.123"})";
        auto& insert = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, scan_root_id, relative_path, file_name, "
            "file_size_bytes, frame_type, exposure_seconds, filter, scanned_at, analysis_status, "
            "analysis_status_source, created_at) VALUES (?, ?, ?, ?, ?, ?, 52428800, ?, 300.0, ?, "
            "'2026-01-02T00:00:00+00:00', 'included', 'auto', '2026-01-01T00:00:00+00:00')");
        auto& add_header = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
        for (int i = 0; i < kFrames; ++i) {
            const size_t b = size_t(i) % blocks.size();
            const int p = int(b) / kNights;
            const std::string filter = kFilters[i % 7];
            const bool dark = i % 10 == 0;
            const std::string name = (dark ? "Dark_" : "Light_") + std::to_string(i) + ".fits";
            const std::string path = "Astro/NGC " + std::to_string(1000 + p) + "/night_" + std::to_string(b % kNights) +
                "/" + (dark ? std::string("darks") : filter) + "/" + name;
            insert.bind_all(blocks[b], projects[size_t(p)], location, root, path, name,
                            std::string(dark ? "dark" : "light"), filter);
            insert.run();
            insert.reset();
            add_header.bind_all(s.last_insert_id(), header);
            add_header.run();
            add_header.reset();
        }
        auto& artifact = s.prepare(
            "INSERT INTO pipeline_artifact (storage_location_id, scan_root_id, project_id, relative_path, file_name, "
            "file_size_bytes, kind, pipeline_stage, created_at) VALUES (?, ?, ?, ?, ?, 104857600, 'intermediate', "
            "'registered', '2026-01-01T00:00:00+00:00')");
        for (int i = 0; i < kArtifacts; ++i) {
            const int p = i % kProjects;
            const std::string name = "reg_" + std::to_string(i) + ".xisf";
            artifact.bind_all(location, root, projects[size_t(p)],
                              "Astro/NGC " + std::to_string(1000 + p) + "/processing/registered/" + name, name);
            artifact.run();
            artifact.reset();
        }
    });
}

std::shared_ptr<const scan_roots::CatalogSnapshot> shared_snapshot()
{
    static std::shared_ptr<const scan_roots::CatalogSnapshot> snap = [] {
        build_catalogue();
        return std::make_shared<const scan_roots::CatalogSnapshot>(
            db::session_scope([](db::Session& s) { return scan_roots::catalog_snapshot(s); }));
    }();
    return snap;
}

// The index after every file row has been listed once (rows are made on
// first listing and kept until the next reload).
const BrowseIndex& shared_index()
{
    static BrowseIndex* index = [] {
        auto* made = new BrowseIndex(shared_snapshot());
        ViewQuery all;
        all.entire_archive = true;
        made->view(all);
        return made;
    }();
    return *index;
}

void Snapshot(benchmark::State& state)
{
    build_catalogue();
    for (auto _ : state) {
        auto snap = db::session_scope([](db::Session& s) { return scan_roots::catalog_snapshot(s); });
        benchmark::DoNotOptimize(snap.items.size());
        state.counters["items"] = double(snap.items.size());
        state.counters["folders"] = double(snap.folders.size());
    }
}
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

void Index(benchmark::State& state)
{
    auto snap = shared_snapshot();
    for (auto _ : state) {
        BrowseIndex index(snap);
        benchmark::DoNotOptimize(&index);
    }
}
BENCHMARK(Index)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first archive-wide listing after a reload makes every file row.
void FirstListing_archive(benchmark::State& state)
{
    auto snap = shared_snapshot();
    for (auto _ : state) {
        state.PauseTiming();
        auto index = std::make_unique<BrowseIndex>(snap);
        state.ResumeTiming();
        ViewQuery all;
        all.entire_archive = true;
        benchmark::DoNotOptimize(index->view(all).rows.size());
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstListing_archive)->Unit(benchmark::kMillisecond)->Iterations(2);

// What the page asks the index on the window's thread besides a view.
void Window_calls(benchmark::State& state)
{
    const BrowseIndex& index = shared_index();
    const auto& snap = index.snapshot();
    const auto& item = snap.items[snap.items.size() / 2];
    Node folder;
    folder.kind = STORAGE_FOLDER;
    folder.location_id = item.location_id;
    folder.path = item.parent_path();
    Node whole = folder;
    whole.kind = STORAGE_LOCATION;
    whole.path.clear();
    std::set<ItemKey> every;
    if (state.range(0) == 3)
        for (const auto& i : snap.items) every.insert({i.kind, i.record_id});
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(index.item_at(item.location_id, item.relative_path)); break;
        case 1: benchmark::DoNotOptimize(index.scope_frames(folder).size()); break;
        case 2: benchmark::DoNotOptimize(index.scope_frames(whole).size()); break;
        default: benchmark::DoNotOptimize(index.missing_mask(every)->size());
        }
    }
}
BENCHMARK(Window_calls)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing a query one character at a time; each iteration is one keystroke.
void keystrokes(benchmark::State& state, ViewQuery base, const std::vector<QString>& typed, bool sorted)
{
    const BrowseIndex& index = shared_index();
    auto col = columns_for<BrowserRow>();
    RecordTableModel model({col("Name", &BrowserRow::name), col("Type", &BrowserRow::type_name),
                            col("Project", &BrowserRow::project), col("Session", &BrowserRow::session),
                            col("Filter / exposure", &BrowserRow::acquisition),
                            col("Size", [](const BrowserRow& r) { return r.size_bytes; })});
    if (sorted) model.sort(0, Qt::AscendingOrder);
    size_t k = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        base.search = typed[k++ % typed.size()];
        const View view = index.view(base);
        model.set_records(view.rows);
        rows += model.rowCount();
    }
    state.counters["rows/keystroke"] = double(rows) / double(state.iterations());
}

const std::vector<QString> kTyping = {"n",        "ng",     "ngc",   "ngc ",    "ngc 1",    "ngc 10", "ngc 102",
                                      "ngc 102 ", "ngc 10", "ngc 1", "ngc",     "",         "l",      "li",
                                      "lig",      "ligh",   "light", "light_1", "light_12", ""};

void Keystroke_archive(benchmark::State& state)
{
    ViewQuery q;
    q.entire_archive = true;
    keystrokes(state, q, kTyping, false);
}
BENCHMARK(Keystroke_archive)->Unit(benchmark::kMillisecond)->Iterations(20);

void Keystroke_archive_sorted_by_name(benchmark::State& state)
{
    ViewQuery q;
    q.entire_archive = true;
    keystrokes(state, q, kTyping, true);
}
BENCHMARK(Keystroke_archive_sorted_by_name)->Unit(benchmark::kMillisecond)->Iterations(20);

void Keystroke_folder(benchmark::State& state)
{
    ViewQuery q;
    q.node.kind = STORAGE_FOLDER;
    q.node.location_id = shared_snapshot()->locations.front().location_id;
    q.node.path = "Astro/NGC 1007";
    keystrokes(state, q, kTyping, false);
}
BENCHMARK(Keystroke_folder)->Unit(benchmark::kMillisecond)->Iterations(20);

// Turns the event loop until `done`, the thread asleep between events as the
// window's is in the program: a loop that polls would take one of the
// processors the timed read runs on.
template <class Done>
void wait_asleep(const Done& done)
{
    QTimer tick;  // wakes the loop now and then, should no event come
    tick.start(5);
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The page once its first read has landed.
void wait_loaded(ScanRootsPage& page)
{
    wait_asleep([&] { return !page.loading() && !page.listing(); });
    QApplication::processEvents();
}

// The rows of the last request on show.
void wait_listed(ScanRootsPage& page)
{
    while (page.listing()) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

CpuTimedApp& timed_app() { return *static_cast<CpuTimedApp*>(QCoreApplication::instance()); }
double take_longest_event_ms() { return timed_app().take_longest_ms(); }

void Page_reload(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    // Shown and painted first: the reloads alone are timed.
    page.resize(1400, 1000);
    page.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* app = static_cast<CpuTimedApp*>(QCoreApplication::instance());
    app->take_longest_ms();
    bench::time_page_reloads(state, page);
    state.counters["worst_event_cpu_ms"] = app->take_longest_ms();
}
BENCHMARK(Page_reload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The process's peak resident memory since the last reset_peak_memory().
double peak_rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return double(std::atoll(line.c_str() + 6)) / 1024.0;
    return 0.0;
}
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Page_first_opening(benchmark::State& state)
{
    build_catalogue();
    double peak = 0;
    for (auto _ : state) {
        reset_peak_memory();
        auto page = std::make_unique<ScanRootsPage>(nullptr);
        wait_loaded(*page);
        state.PauseTiming();
        peak = std::max(peak, peak_rss_mb());
        page.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(Page_first_opening)->Unit(benchmark::kMillisecond)->Iterations(2);

// Adds a thousand frames in a folder of their own and renames a project, or
// takes both back.
void change_catalogue(bool add)
{
    db::session_scope([&](db::Session& s) {
        if (add) {
            const int64_t location = s.scalar_int("SELECT min(id) FROM storage_location").value_or(0);
            auto& insert = s.prepare(
                "INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                "exposure_seconds, filter, scanned_at, analysis_status, analysis_status_source, created_at) VALUES "
                "(?, ?, ?, 52428800, 'light', 300.0, 'Ha', '2026-01-03T00:00:00+00:00', 'included', 'auto', "
                "'2026-01-03T00:00:00+00:00')");
            for (int i = 0; i < 1000; ++i) {
                const std::string name = "Added_" + std::to_string(i) + ".fits";
                insert.bind_all(location, "Astro/Added tonight/" + name, name);
                insert.run();
                insert.reset();
            }
            s.execute("UPDATE project SET name = name || ' (renamed)' WHERE id = (SELECT min(id) FROM project)");
        } else {
            s.execute("DELETE FROM frame WHERE relative_path LIKE 'Astro/Added tonight/%'");
            s.execute("UPDATE project SET name = substr(name, 1, length(name) - 10) "
                      "WHERE id = (SELECT min(id) FROM project) AND name LIKE '% (renamed)'");
        }
    });
}

// The two steps of a reload after a change, apart: the snapshot updated by
// the rows the change notices name, and the index patched from the one on
// show. Each iteration adds a thousand frames and renames a project, or takes
// both back, untimed.
void Update_after_change(benchmark::State& state)
{
    build_catalogue();
    auto snap = std::make_shared<const scan_roots::CatalogSnapshot>(
        db::session_scope([](db::Session& s) { return scan_roots::catalog_snapshot(s); }));
    auto index = std::make_shared<const BrowseIndex>(snap);
    bool add = true;
    double snapshot_ms = 0, index_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::mutex mutex;
        db::ChangeNotice since;
        {
            auto listening = db::listen_for_changes([&](const db::ChangeNotice& n) {
                std::lock_guard lock(mutex);
                since.merge(n);
            });
            change_catalogue(add);
        }
        add = !add;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        scan_roots::SnapshotLineage lineage;
        auto updated = std::make_shared<const scan_roots::CatalogSnapshot>(db::session_scope([&](db::Session& s) {
            return scan_roots::catalog_snapshot_update(
                s, *snap, scan_roots::SnapshotChanges{since.frame_rows, since.artifact_rows}, &lineage);
        }));
        snapshot_ms += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        auto patched = std::make_shared<const BrowseIndex>(updated, *index, lineage);
        index_ms += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (!patched->patched()) state.SkipWithError("the index was made whole");
        index = std::move(patched);
        snap = std::move(updated);
        state.ResumeTiming();
    }
    if (!add) change_catalogue(false);
    state.counters["snapshot_ms"] = snapshot_ms / double(state.iterations());
    state.counters["index_ms"] = index_ms / double(state.iterations());
}
BENCHMARK(Update_after_change)->Unit(benchmark::kMillisecond)->Iterations(4);

void Page_reload_after_change(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    page.resize(1400, 1000);
    page.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    take_longest_event_ms();
    // What the benchmarks before this one in the process freed goes back to
    // the system first: the peak is the reloads' own.
    malloc_trim(0);
    reset_peak_memory();
    bool add = true;
    for (auto _ : state) {
        change_catalogue(add);
        add = !add;
        QElapsedTimer clock;
        clock.start();
        page.reload();
        wait_asleep([&] { return !page.loading(); });
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    if (!add) change_catalogue(false);
    state.counters["worst_event_cpu_ms"] = take_longest_event_ms();
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(Page_reload_after_change)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();

void Page_first_archive_listing(benchmark::State& state)
{
    build_catalogue();
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<ScanRootsPage>(nullptr);
        wait_loaded(*page);
        take_longest_event_ms();
        state.ResumeTiming();
        timed_app().as_event([&] { page->scope()->setCurrentIndex(1); });  // Entire archive
        wait_listed(*page);
        state.PauseTiming();
        state.counters["worst_event_cpu_ms"] =
            std::max(state.counters["worst_event_cpu_ms"].value, take_longest_event_ms());
        state.counters["rows"] = double(page->rail_count());
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Page_first_archive_listing)->Unit(benchmark::kMillisecond)->Iterations(2);

void Page_sort_archive(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    page.scope()->setCurrentIndex(1);
    wait_listed(page);
    take_longest_event_ms();
    int k = 0;
    for (auto _ : state) {
        timed_app().as_event(
            [&] { page.table()->sortByColumn(k % 2 ? 0 : 5, k % 4 < 2 ? Qt::DescendingOrder : Qt::AscendingOrder); });
        ++k;
        wait_listed(page);
    }
    state.counters["worst_event_cpu_ms"] = take_longest_event_ms();
    state.counters["rows"] = double(page.rail_count());
}
BENCHMARK(Page_sort_archive)->Unit(benchmark::kMillisecond)->Iterations(4);

void Page_assistant_whole_drive(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    int handed = 0;
    QObject::connect(&page, &Page::organise_requested, [&] { ++handed; });
    take_longest_event_ms();
    for (auto _ : state) {
        const int before = handed;
        timed_app().as_event([&] { page.continue_to_assistant(); });
        // A catalogue whose first node is no place hands nothing over: say so
        // instead of waiting for ever.
        const auto start = std::chrono::steady_clock::now();
        while (handed == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (handed == before) {
            state.SkipWithError("nothing was handed to the assistant: the selected node is no place");
            break;
        }
    }
    state.counters["worst_event_cpu_ms"] = take_longest_event_ms();
}
BENCHMARK(Page_assistant_whole_drive)->Unit(benchmark::kMillisecond)->Iterations(3);

void Page_keystroke_archive(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    page.scope()->setCurrentIndex(1);  // Entire archive: every file row listed and ranked once
    wait_listed(page);
    page.search()->setText("warm");
    wait_listed(page);
    take_longest_event_ms();
    size_t k = 0;
    for (auto _ : state) {
        timed_app().as_event([&] { page.search()->setText(kTyping[k++ % kTyping.size()]); });
        wait_listed(page);
    }
    state.counters["worst_event_cpu_ms"] = take_longest_event_ms();
    state.counters["rows"] = double(page.rail_count());
}
BENCHMARK(Page_keystroke_archive)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same with the page on screen: the view lays out and paints each result.
void Page_keystroke_archive_shown(benchmark::State& state)
{
    build_catalogue();
    ScanRootsPage page(nullptr);
    wait_loaded(page);
    page.resize(1400, 900);
    page.show();
    QApplication::processEvents();
    page.scope()->setCurrentIndex(1);
    wait_listed(page);
    page.search()->setText("warm");
    wait_listed(page);
    QApplication::processEvents();
    take_longest_event_ms();
    size_t k = 0;
    for (auto _ : state) {
        timed_app().as_event([&] { page.search()->setText(kTyping[k++ % kTyping.size()]); });
        wait_listed(page);
        page.repaint();
        QApplication::processEvents();
    }
    state.counters["worst_event_cpu_ms"] = take_longest_event_ms();
    state.counters["rows"] = double(page.rail_count());
}
BENCHMARK(Page_keystroke_archive_shown)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CpuTimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
