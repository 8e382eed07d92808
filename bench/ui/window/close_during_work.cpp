// Closing while long work runs, as the window's close stops it: from the stop
// until the work's thread has ended (aim: under 1 s, a file or a block at most
// of the work in hand, never the rest of the run).
//
//   CloseDuringWork/0  a backup of 200 files of 2 MB, 300 ms into the write
//   CloseDuringWork/1  a scan of 20,000 headers, 300 ms into it
//   CloseDuringWork/2  the window assessment of every block of a catalogue of
//                      KELDARY_BENCH_FRAMES frames (default 100,000), 300 ms in
//   CloseDuringWork/3  the same assessment over KELDARY_BENCH_SLOW_FRAMES
//                      frames (default 2,000) on a disk that takes 200 ms for
//                      every write to the data folder (a network home, a
//                      failing disk); the close comes as its commit begins.
//                      The time is the window's: until the stop returns
//                      (aim: under 1 s); the commit finishes on its own.
//     counter done_percent  how much of the work was done when it stopped
//     counter end_ms        from the stop until the work's thread has ended,
//                           which is when the process may end (aim at 200 ms
//                           a write: under 30 s)
#include "base/threads.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/archive_backup.h"
#include "domain/safety/backup_candidates.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/held_disk_writes.h"
#include "support/realistic_fits.h"
#include "ui/fileops/task_backup.h"
#include "ui/night/assessment_worker.h"
#include "ui/window/background_job.h"
#include "ui/window/scan_worker.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <fstream>
#include <thread>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 100000);
    return n;
}

int slow_frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_SLOW_FRAMES", 2000);
    return n;
}

void turn_for(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A project of `files` lights of `bytes` each on one disk, catalogued.
void backup_archive(const fs::path& disk, int files, int bytes)
{
    fs::create_directories(disk);
    const std::string content(size_t(bytes), 'x');
    db::session_scope([&](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "Bench disk";
        loc.volume_id = "vol-bench";
        loc.last_known_mount = disk.string();
        db::insert(s, loc);
        db::Project p;
        p.name = "M 31";
        db::insert(s, p);
        db::ObservingSession night;
        night.project_id = p.id;
        night.session_date = "2026-08-07";
        db::insert(s, night);
        for (int i = 0; i < files; ++i) {
            const std::string name = "L_" + std::to_string(10000 + i) + ".fits";
            std::string bytes_of = content;
            bytes_of.replace(0, name.size(), name);  // every file its own checksum
            std::ofstream(disk / name, std::ios::binary) << bytes_of;
            db::Frame f;
            f.storage_location_id = loc.id;
            f.relative_path = name;
            f.file_name = name;
            f.file_size_bytes = bytes;
            f.frame_type = "light";
            f.filter = "Ha";
            f.exposure_seconds = 300.0;
            f.instrument = "Cam";
            f.captured_at = "2026-08-07T22:00:00+00:00";
            f.project_id = p.id;
            f.session_id = night.id;
            db::insert(s, f);
        }
    });
}

void CloseDuringWork(benchmark::State& state)
{
    const fs::path home = bench::private_data_home();
    const int kind = int(state.range(0));
    static const char* labels[] = {"backup", "scan", "assessment", "assessment, 200 ms a write"};
    state.SetLabel(labels[kind]);
    double done = 0;
    double end_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db::reset();
        fs::remove_all(home / "keldary");
        // The scan's headers are written once; the backup starts afresh.
        fs::remove_all(home / "work" / "backup");
        fs::remove_all(home / "work" / "disk");
        QElapsedTimer clock;
        double stop_ms = 0;
        if (kind == 0) {
            constexpr int kFiles = 200;
            backup_archive(home / "work" / "disk", kFiles, 2 << 20);
            const auto plan = db::session_scope([&](db::Session& s) {
                return file_ops::build_plan(s, file_ops::candidates(s), std::nullopt, home / "work" / "backup");
            });
            BackupTask task(nullptr);
            task.show_plan(plan);
            task.start_writing();
            state.ResumeTiming();
            turn_for(300);
            clock.start();
            task.shutdown();
            stop_ms = double(clock.nsecsElapsed()) / 1e6;
            int copied = 0;
            for (const auto& entry : fs::recursive_directory_iterator(home / "work" / "backup"))
                copied += entry.is_regular_file() ? 1 : 0;
            done += 100.0 * copied / kFiles;
        } else if (kind == 1) {
            constexpr int kHeaders = 20000;
            bench::write_realistic_archive(home / "work" / "captures", kHeaders);
            db::init();
            ScanController scan;
            int64_t at = 0;
            QObject::connect(&scan, &ScanController::progress, [&](int current, int, const QString&) { at = current; });
            scan.start(home / "work" / "captures");
            state.ResumeTiming();
            turn_for(300);
            clock.start();
            scan.stop();
            stop_ms = double(clock.nsecsElapsed()) / 1e6;
            done += 100.0 * double(at) / kHeaders;
        } else if (kind == 3) {
            bench::fill_catalogue({slow_frames()});
            db::reset();  // from here on every connection writes through the slow disk
            test::HeldDiskWrites disk(home / "keldary");
            disk.hold();  // the first write the run makes is its commit's
            disk.before_each_write(
                [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
            AssessmentWorker worker({}, std::nullopt);
            worker.start();
            disk.wait_until_a_write_is_held(600000);
            state.ResumeTiming();
            clock.start();
            disk.release();
            worker.stop();
            stop_ms = double(clock.nsecsElapsed()) / 1e6;
            wait_for_threads_left_running(3600 * 1000);
            end_ms += double(clock.nsecsElapsed()) / 1e6;
            done += 100.0;
            disk.before_each_write({});
            state.SetIterationTime(stop_ms / 1000.0);
            state.PauseTiming();
            db::reset();
            state.ResumeTiming();
            continue;
        } else {
            bench::fill_catalogue({frames()});
            AssessmentWorker worker({}, std::nullopt);
            int at = 0, total = 1;
            QObject::connect(&worker, &AssessmentWorker::progress, [&](int current, int all, const QString&) {
                at = current;
                total = all;
            });
            worker.start();
            state.ResumeTiming();
            turn_for(300);
            clock.start();
            worker.stop();
            stop_ms = double(clock.nsecsElapsed()) / 1e6;
            done += 100.0 * at / std::max(1, total);
        }
        wait_for_threads_left_running(3600 * 1000);
        end_ms += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(stop_ms / 1000.0);
    }
    state.counters["done_percent"] = done / double(state.iterations());
    state.counters["end_ms"] = end_ms / double(state.iterations());
}
BENCHMARK(CloseDuringWork)->DenseRange(0, 3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::end_private_data_home();
    return 0;
}
