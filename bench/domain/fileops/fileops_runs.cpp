// The file operations at archive scale.
//
//   BuildPlan/100000          the organise plan over 100,000 frames in 2,000
//                             capture folders (files on disk, companions listed;
//                             about a third of the frames share a target name
//                             with another and are hashed)
//   BuildPlanInPlace/100000   the same archive once everything is filed
//   RenameRun/<n>/<tmpfs>     n same-volume moves with begin and move lines,
//                             the run's one catalogue commit and every fsync
//                             (shared by groups of renames); on tmpfs the
//                             fsyncs cost nothing, which shows their share
//   UndoBesideRun/5000        the undo of a 5,000-file organise run on one
//                             volume (500 capture folders) beside the run: the
//                             time is the undo's, "run_ms" the run's and
//                             "undo_per_run" their ratio (aim: at most 1.5)
//   VerifiedCopy/<n>/<MB>     copy_verified from tmpfs onto the disk beside
//   CpAndSha256/<n>/<MB>      cp --preserve plus sha256sum of source and copy
//                             (wall-clock rates: cp and sha256sum run as children)
//   History/<m>/<lines>       summaries of m manifests of so many lines each
//                             (10^5, 10^6 and 2*10^6 moves in all)
//   HistoryKept/<m>/<lines>/<s> the same with the summaries kept after the first
//                             refresh: s = 0 from memory, 1 after a new start
//                             (from the summary files)
//   RecoveryAtStart/1000      recovery over 1,000 finished manifests
//
// KELDARY_BENCH_SECOND (default /dev/shm) is the other file system.
#include "base/paths.h"
#include "db/engine.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/fileops/run_summary.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so KELDARY_BENCH_SECOND= still gives /dev/shm rather than an
// empty path, which would put the scratch folders in the working directory.
fs::path second_root()
{
    const char* env = std::getenv("KELDARY_BENCH_SECOND");
    return env && *env ? fs::path(env) : fs::path("/dev/shm");
}

// Returns an empty folder, wiping whatever an earlier call with the same base and name left. The
// process id in the name keeps two bench processes running at once out of each other's folders.
// The caller removes the folder when it is done with it.
fs::path scratch(const fs::path& base, const std::string& name)
{
    const fs::path p = base / ("keldary-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Creates or truncates p and fills it with the letter k, so files of equal size made here have
// equal content. With no size given the file stays empty.
void touch(const fs::path& p, size_t bytes = 0)
{
    std::ofstream out(p, std::ios::binary);
    if (bytes) {
        std::string block(1 << 20, 'k');
        // The last block is cut to what remains: 2.5 MiB is written as 1 MiB, 1 MiB and 512 KiB.
        for (size_t done = 0; done < bytes; done += block.size())
            out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
    }
}

// A catalogue of frames in capture folders below root, files on disk.
void fill_archive(const fs::path& root, int frames, int folders)
{
    bench::private_data_home();
    db::init();
    db::session_scope([&](db::Session& s) {
        // The location is mounted at '/', so a frame's relative_path is its absolute path without
        // the leading slash. The volume id is that of the volume root really lies on.
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Bench', ?, '/')",
                  volumes::volume_info(root.string()).volume_id);
        // Read before the projects go in, since each later insert replaces the last id.
        const int64_t location = s.last_insert_id();
        const int projects = 40;
        for (int p = 0; p < projects; ++p)
            s.execute(
                "INSERT INTO project (name, status, created_at) VALUES (?, 'active', '2026-01-01T00:00:00+00:00')",
                "NGC " + std::to_string(1000 + p));
        auto& block = s.prepare("INSERT INTO session (project_id, session_date) VALUES (?, ?)");
        auto& frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, file_size_bytes,"
            " frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c, instrument, telescope,"
            " analysis_status, analysis_status_source, created_at) VALUES (?, ?, ?, ?, ?, 0, ?, 300, ?, 100, 50,"
            " -10, 'ZWO ASI2600MM Pro', 'Esprit 100ED', 'included', 'auto', '2026-08-10T21:30:00+00:00')");
        // Whole division: 100,000 frames in 2,000 folders are 50 each, and a remainder would be
        // dropped. folders must not be 0, which callers that compute it ensure with std::max.
        const int per_folder = frames / folders;
        static const char* const filters[] = {"Ha", "OIII", "SII", "L"};
        for (int f = 0; f < folders; ++f) {
            // Counts on a new catalogue, where the 40 projects just inserted have the ids 1 to 40.
            // Projects repeat every 40 folders, dates every 336 and filters every 4, so all three
            // agree again after 1,680 folders. Of 2,000 folders, 0 to 319 therefore pair with 1680
            // to 1999 and hold the same file names: 640 folders, or 32% of the frames, compete for
            // a target. With the 200 or 500 folders of the other benchmarks no pair arises.
            const int project = 1 + f % projects;
            char night[16];
            // Days stop at 28 so that each month has them: folder 27 is 2024-01-28, folder 28 is
            // 2024-02-01 and folder 336 is 2024-01-01 again.
            std::snprintf(night, sizeof night, "2024-%02d-%02d", 1 + (f / 28) % 12, 1 + f % 28);
            block.bind_all(int64_t(project), std::string(night));
            block.run();
            block.reset();
            // Taken before the frame inserts below, which change the last id.
            const int64_t block_id = s.last_insert_id();
            const fs::path dir = root / "Capture" / ("night_" + std::to_string(f));
            fs::create_directories(dir);
            for (int i = 0; i < per_folder; ++i) {
                const std::string name = "frame_" + std::to_string(i) + ".fits";
                touch(dir / name);
                // The companion exists on disk only and gets no frame row: 5 in a folder of 50
                // frames.
                if (i % 10 == 0) touch(dir / ("frame_" + std::to_string(i) + "_thn.jpg"));
                // Frames 24 and 49 of a folder of 50 are darks; a folder of 10, as in
                // UndoBesideRun, has none.
                const char* type = i % 25 == 24 ? "dark" : "light";
                frame.bind_all(block_id, int64_t(project), location, (dir / name).relative_path().string(), name,
                               std::string(type), std::string(filters[f % 4]));
                frame.run();
                frame.reset();
            }
        }
    });
}

// The archive is built once, outside the timed loop, and planning leaves the files where they are,
// so each pass plans the same state.
void BuildPlan(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const bool in_place = state.range(1) != 0;
    const fs::path root = scratch("/tmp", "plan");
    fill_archive(root, frames, 2000);
    // Files everything with plain renames instead of execute_plan, then brings the rows in line
    // with the disk, so the timed plan finds each planned frame already at its target.
    if (in_place) {
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root / "Tidy"); });
        db::session_scope([&](db::Session& s) {
            for (const auto& m : plan.moves) {
                // rename does not create folders, so the target's parent has to exist first.
                fs::create_directories(m.target.parent_path());
                fs::rename(m.source, m.target);
                // Drops the leading slash, as fill_archive does, because the location's mount is
                // '/'.
                s.execute("UPDATE frame SET relative_path = ? WHERE id = ?", m.target.relative_path().string(),
                          m.frame_id);
            }
        });
    }
    size_t moves = 0;
    for (auto _ : state) {
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root / "Tidy"); });
        moves = plan.moves.size();
        benchmark::DoNotOptimize(plan.total_bytes);
    }
    state.counters["moves"] = double(moves);
    db::reset();
    fs::remove_all(root);
    bench::remove_private_data_home();
}

// A run uses up its archive by moving the files, so each iteration builds, plans and removes its
// own with the timer paused; only execute_plan is timed.
void RenameRun(benchmark::State& state)
{
    const int files = int(state.range(0));
    const fs::path base = state.range(1) ? second_root() : fs::path("/tmp");
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = scratch(base, "rename");
        // Under 50 files the division gives 0, and std::max keeps fill_archive from dividing by
        // it. 10,000 files make 200 folders of 50.
        fill_archive(root, files, std::max(1, files / 50));
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root / "Tidy"); });
        state.ResumeTiming();
        const Manifest m = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
        state.PauseTiming();
        benchmark::DoNotOptimize(m.name());
        // The catalogue is dropped along with the files, because fill_archive expects to start
        // from an empty one in the next iteration.
        db::reset();
        fs::remove_all(root);
        bench::remove_private_data_home();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the elapsed time, so the count has to cover all iterations, not
    // one.
    state.counters["files/s"] =
        benchmark::Counter(double(files) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Needs no pausing: under manual time only what SetIterationTime is given counts, so building and
// removing the archive stay out of the result.
void UndoBesideRun(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const int files = int(state.range(0));
    double run_seconds = 0, undo_seconds = 0;
    for (auto _ : state) {
        const fs::path root = scratch("/tmp", "undo");
        fill_archive(root, files, std::max(1, files / 10));
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root / "Tidy"); });
        const auto started = clock::now();
        const Manifest m = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
        // This one reading ends the run's interval and starts the undo's, so nothing falls between
        // the two.
        const auto ran = clock::now();
        const UndoResult result = db::session_scope([&](db::Session& s) { return undo(s, m); });
        const auto undone = clock::now();
        // This marks the benchmark as failed but does not leave the iteration, so the cleaning
        // below still runs.
        if (result.failed != 0) state.SkipWithError("the undo failed for some files");
        run_seconds += std::chrono::duration<double>(ran - started).count();
        undo_seconds += std::chrono::duration<double>(undone - ran).count();
        state.SetIterationTime(std::chrono::duration<double>(undone - ran).count());
        db::reset();
        fs::remove_all(root);
        bench::remove_private_data_home();
    }
    const double n = double(state.iterations());
    state.counters["run_ms"] = 1000.0 * run_seconds / n;
    // The ratio of the sums, not the mean of each iteration's ratio: runs of 2 s in all and undos
    // of 2.5 s give 1.25. Without a run time it is 0 instead of a division by zero.
    state.counters["undo_per_run"] = run_seconds > 0 ? undo_seconds / run_seconds : 0.0;
}

// The input shared by both copy benchmarks: from holds f0.fits, f1.fits and so on, and to starts
// empty.
struct CopySet {
    fs::path from, to;
    int files;
    // The size of one file, not of the set.
    size_t bytes;
};

// Turns the MB argument into bytes by a shift: 32 becomes 33,554,432. The name keeps the folders
// of the two benchmarks apart, and the caller removes both folders.
CopySet copy_set(benchmark::State& state, const std::string& name)
{
    CopySet set{scratch(second_root(), name + "-src"), scratch("/tmp", name + "-dst"), int(state.range(0)),
                size_t(state.range(1)) << 20};
    for (int i = 0; i < set.files; ++i) touch(set.from / ("f" + std::to_string(i) + ".fits"), set.bytes);
    return set;
}

void VerifiedCopy(benchmark::State& state)
{
    const CopySet set = copy_set(state, "copy");
    for (auto _ : state) {
        for (int i = 0; i < set.files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".fits";
            benchmark::DoNotOptimize(copy_verified(set.from / name, set.to / name));
        }
        // Empties the target untimed, so each pass writes new files rather than meeting those of
        // the pass before.
        state.PauseTiming();
        fs::remove_all(set.to);
        fs::create_directories(set.to);
        state.ResumeTiming();
    }
    // Counts each file's bytes once, however often they are read for checking. CpAndSha256 counts
    // the same way, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * set.files * int64_t(set.bytes));
    fs::remove_all(set.from);
    fs::remove_all(set.to);
}

void CpAndSha256(benchmark::State& state)
{
    const CopySet set = copy_set(state, "cp");
    for (auto _ : state) {
        // The && lets sha256sum start only after cp has succeeded, and the shell's exit status
        // then reports a failure of either.
        const std::string cmd = "cp --preserve=mode,timestamps " + set.from.string() + "/*.fits " + set.to.string() +
            "/ && sha256sum " + set.from.string() + "/*.fits " + set.to.string() + "/*.fits > /dev/null";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp or sha256sum failed");
        state.PauseTiming();
        fs::remove_all(set.to);
        fs::create_directories(set.to);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * set.files * int64_t(set.bytes));
    fs::remove_all(set.from);
    fs::remove_all(set.to);
}

// Writes only the manifests: the /archive paths in them are text, and no such files are created.
void write_manifests(int count, int lines, bool finished)
{
    for (int r = 0; r < count; ++r) {
        Manifest m = Manifest::create("/archive");
        const std::string path = m.path().string();
        m.close();
        // Append mode keeps what Manifest::create has already put in the file; the default mode
        // would truncate it.
        std::ofstream out(path, std::ios::app);
        for (int i = 0; i < lines; ++i)
            out << move_line({i, "/archive/Capture/night_1/frame_" + std::to_string(i) + ".fits",
                              "/archive/Tidy/Projects/NGC 1000/2024-01-01/Esprit 100ED/LIGHT/Ha/frame_" +
                                  std::to_string(i) + ".fits",
                              OP_RENAME, std::nullopt, 52428800, "2026-08-10T21:30:00.123456+00:00"});
        // The end line carries the number of move lines written above, so the two agree.
        if (finished) out << end_line("2026-08-10T22:30:00+00:00", lines, 0);
    }
}

void History(benchmark::State& state)
{
    bench::private_data_home();
    // Clears manifests left by others, so that the figures cover just the ones written next.
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
    write_manifests(int(state.range(0)), int(state.range(1)), true);
    for (auto _ : state) {
        int64_t moves = 0;
        // Read inside the loop because it is part of the refresh being timed.
        const auto undone = undone_names();
        for (const auto& p : list_manifests(ORGANISE)) moves += summarise_manifest(p).moves;
        benchmark::DoNotOptimize(moves);
        benchmark::DoNotOptimize(undone);
    }
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
}

void HistoryKept(benchmark::State& state)
{
    bench::private_data_home();
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
    write_manifests(int(state.range(0)), int(state.range(1)), true);
    // Takes each summary once before the timing, so no timed pass pays for the first reading of
    // the manifests.
    for (const auto& p : list_manifests(ORGANISE)) run_summary(p);
    for (auto _ : state) {
        // Within the timed part: dropping the summaries in memory makes this pass fetch them from
        // their files.
        if (state.range(2)) forget_kept_summaries();
        int64_t moves = 0;
        const auto undone = undone_names();
        for (const auto& p : list_manifests(ORGANISE)) moves += run_summary(p).moves;
        benchmark::DoNotOptimize(moves);
        benchmark::DoNotOptimize(undone);
    }
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
    // Removing the manifests leaves the summary files and the copies in memory, so both are
    // cleared too before the next set of arguments.
    fs::remove_all(manifest_dir() / "summaries");
    forget_kept_summaries();
}

void RecoveryAtStart(benchmark::State& state)
{
    bench::private_data_home();
    db::init();
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
    // Each manifest has 100 moves and an end line, so 1,000 of them hold 100,000 move lines.
    write_manifests(int(state.range(0)), 100, true);
    for (auto _ : state) {
        const RecoveryReport r = db::session_scope([](db::Session& s) { return recover_interrupted_runs(s); });
        benchmark::DoNotOptimize(r.runs_settled);
    }
    for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
    db::reset();
}

}  // namespace

// The second argument is in_place. A fixed iteration count also stops the library from calling the
// function again with growing counts, which would build the 100,000 files each time.
BENCHMARK(BuildPlan)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The second argument picks the file system: 0 is /tmp, 1 the second root.
BENCHMARK(RenameRun)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// UseManualTime is what makes the library take the times set in the loop.
BENCHMARK(UndoBesideRun)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Keep these arguments equal to those of CpAndSha256, since the two are read side by side: 20
// files of 32 MiB, 640 MiB a pass.
BENCHMARK(VerifiedCopy)->Args({20, 32})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(CpAndSha256)->Args({20, 32})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// With no fixed iteration count the library may call the function several times to settle on one,
// so the manifests are written and removed in each call.
BENCHMARK(History)
    ->Args({100, 1000})
    ->Args({100, 10000})
    ->Args({200, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(HistoryKept)
    ->Args({100, 1000, 0})
    ->Args({100, 1000, 1})
    ->Args({100, 10000, 0})
    ->Args({100, 10000, 1})
    ->Args({200, 10000, 0})
    ->Args({200, 10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RecoveryAtStart)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
