// What the backup and the duplicate clean-up cost when they touch real files.
//
//   BackupWrite/<n>/<MB>          plan and write of a backup of n distinct raw
//                                 frames of MB each (catalogued with checksums),
//                                 manifest included, sources and backup in /tmp
//   BackupCpAndSha256/<n>/<MB>    the same files through cp --preserve plus
//                                 sha256sum of source and copy (the children's
//                                 CPU time is in the counter child_cpu_s)
//   DuplicatesRun/<g>/<MB>/<cross>/<check>
//                                 a duplicates run over g groups of two copies
//                                 of MB each in /tmp: cross 1 parks them on
//                                 KELDARY_BENCH_SECOND (default /dev/shm, a
//                                 copy verified against the source), cross 0
//                                 in /tmp (a rename); check 1 is the run as
//                                 shipped, check 0 the same engine without
//                                 reading the copy that stays and, on one
//                                 volume, without hashing the surplus copy
//
// Files are freshly written, so reads come from the page cache: the figures
// are the upper bound a warm disk gives. Every run removes its files.
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/archive_backup.h"
#include "domain/fileops/duplicates.h"
#include "domain/fileops/manifest.h"
#include "domain/ingest/checksums.h"
#include "domain/safety/backup_candidates.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

fs::path other_volume()
{
    const char* env = std::getenv("KELDARY_BENCH_SECOND");
    return env && *env ? fs::path(env) : fs::path("/dev/shm");
}

fs::path fresh_folder(const fs::path& base, const std::string& name)
{
    const fs::path p = base / ("keldary-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A file of `bytes` whose content is its own: the first block carries the seed.
void write_distinct(const fs::path& p, size_t bytes, int seed)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, 'k');
    const std::string tag = "seed-" + std::to_string(seed) + "-";
    std::copy(tag.begin(), tag.end(), block.begin());
    for (size_t done = 0; done < bytes; done += block.size()) {
        out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
        block[tag.size()] = char('a' + (done >> 20) % 26);
    }
}

double children_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int64_t add_location(db::Session& s, const std::string& label, const fs::path& mount)
{
    db::StorageLocation loc;
    loc.label = label;
    loc.volume_id = "vol-" + label;
    loc.last_known_mount = mount.string();
    db::insert(s, loc);
    return loc.id;
}

// n raw lights of one project in one folder below `source`, catalogued.
void backup_sources(const fs::path& source, int files, size_t bytes)
{
    bench::private_data_home();
    db::init();
    for (int i = 0; i < files; ++i) write_distinct(source / "raw" / ("L_" + std::to_string(i) + ".fits"), bytes, i);
    db::session_scope([&](db::Session& s) {
        const int64_t location = add_location(s, "Archive", source);
        db::Project project;
        project.name = "NGC 7000";
        db::insert(s, project);
        db::ObservingSession night;
        night.project_id = project.id;
        night.session_date = "2026-08-07";
        db::insert(s, night);
        for (int i = 0; i < files; ++i) {
            const std::string name = "L_" + std::to_string(i) + ".fits";
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = "raw/" + name;
            f.file_name = name;
            f.file_size_bytes = int64_t(bytes);
            f.file_hash = checksums::file_hash(source / "raw" / name);
            f.frame_type = "light";
            f.filter = "Ha";
            f.exposure_seconds = 300.0;
            f.instrument = "Cam";
            f.telescope = "Scope";
            f.captured_at = "2026-08-07T22:00:00+00:00";
            f.project_id = project.id;
            f.session_id = night.id;
            db::insert(s, f);
        }
    });
}

void BackupWrite(benchmark::State& state)
{
    const int files = int(state.range(0));
    const size_t bytes = size_t(state.range(1)) << 20;
    const fs::path source = fresh_folder("/tmp", "backup-src");
    const fs::path target = fresh_folder("/tmp", "backup-dst");
    backup_sources(source, files, bytes);
    int64_t copied = 0;
    for (auto _ : state) {
        const BackupPlan plan = db::session_scope(
            [&](db::Session& s) { return build_plan(s, std::nullopt, target, LAYOUT_ARCHIVE, false); });
        const Manifest manifest = execute(plan);
        copied = summarise_manifest(manifest.path()).moves;
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
    }
    if (copied != files) state.SkipWithError("not every file was copied");
    state.SetBytesProcessed(int64_t(state.iterations()) * files * int64_t(bytes));
    fs::remove_all(source);
    fs::remove_all(target);
    bench::remove_private_data_home();
}

void BackupCpAndSha256(benchmark::State& state)
{
    const int files = int(state.range(0));
    const size_t bytes = size_t(state.range(1)) << 20;
    const fs::path source = fresh_folder("/tmp", "cp-src");
    const fs::path target = fresh_folder("/tmp", "cp-dst");
    for (int i = 0; i < files; ++i) write_distinct(source / ("L_" + std::to_string(i) + ".fits"), bytes, i);
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state) {
        const std::string cmd = "cp --preserve=mode,timestamps " + source.string() + "/*.fits " + target.string() +
            "/ && sha256sum " + source.string() + "/*.fits " + target.string() + "/*.fits > /dev/null";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp or sha256sum failed");
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
    }
    state.counters["child_cpu_s"] = (children_cpu_seconds() - cpu_before) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * files * int64_t(bytes));
    fs::remove_all(source);
    fs::remove_all(target);
}

void DuplicatesRun(benchmark::State& state)
{
    const int groups = int(state.range(0));
    const size_t bytes = size_t(state.range(1)) << 20;
    const bool cross = state.range(2) != 0;
    const bool check = state.range(3) != 0;
    bench::private_data_home();
    db::init();
    const fs::path archive = fresh_folder("/tmp", "dup-archive");
    const fs::path parked = fresh_folder(cross ? other_volume() : fs::path("/tmp"), "dup-parked");
    for (auto _ : state) {
        state.PauseTiming();
        db::session_scope([&](db::Session& s) {
            s.exec("DELETE FROM frame");
            s.exec("DELETE FROM storage_location");
            const int64_t location = add_location(s, "Archive", archive);
            for (int g = 0; g < groups; ++g)
                for (const char* folder : {"a", "b"}) {
                    const std::string name = "L_" + std::to_string(g) + ".fits";
                    const fs::path file = archive / folder / name;
                    write_distinct(file, bytes, g);
                    db::Frame f;
                    f.storage_location_id = location;
                    f.relative_path = std::string(folder) + "/" + name;
                    f.file_name = name;
                    f.file_size_bytes = int64_t(bytes);
                    f.file_hash = checksums::file_hash(file);
                    f.frame_type = "light";
                    db::insert(s, f);
                }
        });
        fs::remove_all(parked);
        fs::create_directories(parked);
        for (const auto& p : list_manifests(DUPLICATES)) fs::remove(p);
        state.ResumeTiming();

        const Manifest manifest = db::session_scope([&](db::Session& s) {
            std::set<std::string> keys;
            for (const auto& g : duplicates::groups(s)) keys.insert(g.key);
            const duplicates::DuplicatePlan plan = duplicates::build_plan(s, keys, parked);
            if (check) return duplicates::execute(s, plan);
            ParkingRun run;
            run.kind = DUPLICATES;
            run.table = "frame";
            run.warning = "could not move duplicate %s to %s: %s";
            run.further = Json::object();
            run.guard = [](const ParkingItem& item) { return item.file_hash; };
            return run_parking(s, plan, run);
        });
        state.PauseTiming();
        if (summarise_manifest(manifest.path()).moves != groups) state.SkipWithError("not every copy was parked");
        fs::remove_all(archive / "a");
        fs::remove_all(archive / "b");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * groups * int64_t(bytes));
    fs::remove_all(archive);
    fs::remove_all(parked);
    bench::remove_private_data_home();
}

}  // namespace

// The 2,000 frames of 32 MB (64 GB, twice) do not fit the shared disk;
// 200 of them show the same rate.
BENCHMARK(BackupWrite)->Args({200, 32})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BackupCpAndSha256)->Args({200, 32})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DuplicatesRun)
    ->Args({48, 16, 1, 1})
    ->Args({48, 16, 1, 0})
    ->Args({48, 16, 0, 1})
    ->Args({48, 16, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_MAIN();
