// Database copies of a 100k-frame catalogue: the copy with its verification
// (VACUUM INTO, then every table counted on both sides), the decision the
// start makes whether a copy is due (names and recorded checks only: it must
// not grow with the catalogue), a restore, and how soon a check or a copy
// ends once its thread is asked to stop (aim: well within a second; manual
// time from the stop to the end).
#include "base/json.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/models.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

constexpr int kFrames = 100000;

// A catalogue folder that lives for the whole program.
struct Catalogue {
    QTemporaryDir dir;
    std::shared_ptr<db::Engine> engine;

    Catalogue()
    {
        setenv("XDG_DATA_HOME", dir.path().toStdString().c_str(), 1);
        engine = db::init();
        db::session_scope([](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Archive";
            loc.volume_id = "vol-bench";
            db::insert(s, loc);
            for (int i = 0; i < kFrames; ++i) {
                db::Frame f;
                f.storage_location_id = loc.id;
                char name[64];
                std::snprintf(name, sizeof name, "M31_%06d_Ha_300s.fits", i);
                f.relative_path = "Astro/2026/M31/Ha/" + std::string(name);
                f.file_name = name;
                f.file_size_bytes = 32 * 1024 * 1024;
                f.file_mtime = std::to_string(1780000000000000000LL + int64_t(i) * 1000000000LL);
                f.captured_at = "2026-08-10T21:30:00";
                f.frame_type = "light";
                f.exposure_seconds = 300.0;
                f.filter = "Ha";
                f.gain = 100.0;
                f.ccd_temp_c = -10.0;
                f.instrument = "ZWO ASI2600MM Pro";
                f.telescope = "Esprit 100ED";
                f.object = "M31";
                Json header = Json::object();
                header["SIMPLE"] = true;
                header["BITPIX"] = 16;
                header["EXPTIME"] = 300.0;
                header["FILTER"] = "Ha";
                header["OBJECT"] = "M31";
                header["INSTRUME"] = "ZWO ASI2600MM Pro";
                header["TELESCOP"] = "Esprit 100ED";
                header["DATE-OBS"] = "2026-08-10T21:30:00.000";
                db::insert(s, f);
                db::put_frame_header(s, f.id, header);
            }
        });
    }
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

void remove_copies()
{
    for (auto& e : fs::directory_iterator(db::backup_dir())) fs::remove(e.path());
}

void BM_TakeVerifiedCopy(benchmark::State& state)
{
    auto& c = catalogue();
    for (auto _ : state) {
        state.PauseTiming();
        remove_copies();  // one name per second: start from an empty folder
        state.ResumeTiming();
        auto snap = db::take(*c.engine);
        benchmark::DoNotOptimize(snap);
        state.counters["copy_bytes"] = double(snap.size_bytes);
    }
    remove_copies();
}
BENCHMARK(BM_TakeVerifiedCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DueCheckWithFiveCopies(benchmark::State& state)
{
    auto& c = catalogue();
    remove_copies();
    auto snap = db::take(*c.engine);
    for (int i = 1; i <= 4; ++i) {
        const auto copy = db::backup_dir() / ("keldary-2026010" + std::to_string(i) + "T000000-routine.sqlite3");
        fs::copy_file(snap.path, copy);
        db::record_sound(copy);
    }
    for (auto _ : state) benchmark::DoNotOptimize(db::due(*c.engine));
    remove_copies();
}
BENCHMARK(BM_DueCheckWithFiveCopies)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs `work` on a thread of its own under a stop flag, sets the flag
// `after` into it, and returns the seconds from the stop to the work's end
// (negative when the work ended before the stop came).
double stop_after(std::chrono::milliseconds after, const std::function<void()>& work)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point end_at;
    std::thread t([&] {
        const db::StopStatementsWhen stopping(stop);
        try {
            work();
        } catch (const std::exception&) {}
        end_at = std::chrono::steady_clock::now();
        ended = true;
    });
    std::this_thread::sleep_for(after);
    const bool early = ended.load();
    const auto stopped_at = std::chrono::steady_clock::now();
    stop->store(true);
    t.join();
    if (early) return -1.0;
    return std::chrono::duration<double>(end_at - stopped_at).count();
}

void BM_StopDuringCheck(benchmark::State& state)
{
    auto& c = catalogue();
    remove_copies();
    const auto snap = db::take(*c.engine);
    const auto source = db::count_rows(c.engine->connection());
    for (auto _ : state) {
        // The file cache empty where allowed, as after a reboot: a check
        // then waits on the disk most.
        ::sync();
        if (std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            std::fputs("3\n", f);
            std::fclose(f);
        }
        const double took = stop_after(std::chrono::milliseconds(20), [&] { db::check_snapshot(snap.path, source); });
        if (took < 0) {
            state.SkipWithError("the check ended before the stop: make the catalogue larger");
            break;
        }
        state.SetIterationTime(took);
    }
    remove_copies();
}
BENCHMARK(BM_StopDuringCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StopDuringCopy(benchmark::State& state)
{
    auto& c = catalogue();
    remove_copies();
    for (auto _ : state) {
        const double took = stop_after(std::chrono::milliseconds(50), [&] { db::take(*c.engine); });
        if (took < 0) {
            state.SkipWithError("the copy ended before the stop: make the catalogue larger");
            break;
        }
        state.SetIterationTime(took);
        if (!db::snapshots().empty()) state.SkipWithError("a stopped copy was left behind");
    }
    remove_copies();
}
BENCHMARK(BM_StopDuringCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CountRowsOfTheOpenCatalogue(benchmark::State& state)
{
    auto& c = catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(db::count_rows(c.engine->connection()));
}
BENCHMARK(BM_CountRowsOfTheOpenCatalogue)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state)
{
    auto& c = catalogue();
    remove_copies();
    auto snap = db::take(*c.engine);
    db::reset();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One kept name per second.
        for (auto& e : fs::directory_iterator(db::backup_dir()))
            if (e.path().filename().string().rfind("replaced-", 0) == 0) fs::remove(e.path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(db::restore(snap));
        ++n;
    }
    c.engine = db::init();
    remove_copies();
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("catalogue: %d frames\n", kFrames);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
