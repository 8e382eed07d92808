// The folder scan at archive scale, all figures from one run:
//   header_read      read_frame_metadata over the same 100,000 files (the plain header-read rate)
//   first_scan       the first scan of 100,000 header-only FITS files (headers as a capture program
//                    writes them, 3 to 9 KB), page cache warm, no checksums;
//                    peak_rss_MiB is the process's peak resident size right after it
//   rescan           the same tree again, unchanged; file_opens counts every file opened meanwhile
//   rescan_one_night one night's folder inside the 100,000-frame catalogue
//   checksum         file_hash over cached files next to `openssl dgst -sha256` on the same files
//   first_scan_by_revision  the same first scan into a fresh catalogue created at revision 0001 and one at
//                    the head revision, alternating round by round, so that load changes hit both alike;
//                    cpu_s is the process's CPU time over the scan, peak_rss_MiB the peak resident size
//                    during it alone; "head:2" is the head revision with every index grown frame by frame
//                    (no rebuild after the writes), as scans did before; "head:3" is revision 0003, the
//                    file-name search and equipment indexes without the later revisions' indexes;
//                    "head:5" is revision 0005, the head without the capture rollup and its triggers;
//                    "head:8" is revision 0008, the head without the capture blocks' light indexes.
//                    Under callgrind, each of these scans is counted alone (counters zeroed before it,
//                    dumped after it), so instruction counts compare the scans themselves.
//   scan_adding_night  one new night of 300 files scanned into the 100,000-frame catalogue, alternating
//                    the scan's own choice (which keeps the indexes) with a forced index rebuild
// Fixture files live under $TMPDIR/keldary-bench-scan-<pid> and are removed at the end.
#include "db/engine.h"
#include "db/migrations.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/scanner.h"
#include "support/bench_env.h"
#include "support/realistic_fits.h"
#include "support/scan_measures.h"

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

constexpr int kTargetsPerNight = 2;
constexpr int kFramesPerTarget = 500;  // 100 nights x 2 targets x 500 = 100,000 frames

// KELDARY_BENCH_NIGHTS shrinks the archive (e.g. for a profiler run); the
// one-night benchmark needs at least 51 nights.
int nights()
{
    static const int n = bench::env_count("KELDARY_BENCH_NIGHTS", 100);
    return n;
}
constexpr int kHashFiles = 16;
constexpr int64_t kHashFileBytes = 64LL << 20;

// A header as a capture program writes it (3 to 9 KB with its COMMENT and
// HISTORY cards); the pixel data is left out.
std::string header(int night, int target, int index)
{
    return bench::realistic_header(bench::RealisticFrame{night, target, index, index % 2 ? "Ha" : "OIII"});
}

struct Fixture {
    fs::path base;
    fs::path tree;
    fs::path hashes;
    // Text, not path objects: at a million files those would outweigh the scan.
    std::vector<std::string> files;
    std::vector<fs::path> folders;
    std::vector<fs::path> hash_files;
    bool scanned = false;

    Fixture()
    {
        base = fs::temp_directory_path() / ("keldary-bench-scan-" + std::to_string(::getpid()));
        tree = base / "archive";
        hashes = base / "hashes";
        fs::create_directories(base / "data");
        setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        files.reserve(size_t(nights()) * kTargetsPerNight * kFramesPerTarget);
        folders.push_back(tree);
        for (int n = 0; n < nights(); ++n) {
            char night[32];
            std::snprintf(night, sizeof night, "2024-%02d-%02d", 1 + n / 28, 1 + n % 28);
            folders.push_back(tree / night);
            for (int t = 0; t < kTargetsPerNight; ++t) {
                const fs::path dir = tree / night / (t == 0 ? "M31" : "NGC7000");
                fs::create_directories(dir);
                folders.push_back(dir);
                for (int i = 0; i < kFramesPerTarget; ++i) {
                    char name[64];
                    std::snprintf(name, sizeof name, "Light_%s_300s_%04d.fits", i % 2 ? "Ha" : "OIII", i);
                    const fs::path path = dir / name;
                    std::ofstream(path, std::ios::binary) << header(n, t, i);
                    files.push_back(path.native());
                }
            }
        }
        auto engine = db::init();
        // KELDARY_BENCH_REVISION=0001 measures the catalogue without the later
        // revisions' indexes (search index, equipment index), for comparison.
        if (const char* rev = std::getenv("KELDARY_BENCH_REVISION"); rev && *rev) {
            auto& conn = engine->connection();
            conn.exec("BEGIN IMMEDIATE");
            db::downgrade(conn, db::migrations_dir(), rev);
            conn.exec("COMMIT");
        }
    }
    // Made at the first checksum benchmark only: a gigabyte the scans never read.
    void ensure_hash_files()
    {
        if (!hash_files.empty()) return;
        fs::create_directories(hashes);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (int i = 0; i < kHashFiles; ++i) {
            const fs::path path = hashes / ("frame_" + std::to_string(i) + ".fits");
            std::ofstream out(path, std::ios::binary);
            for (int64_t written = 0; written < kHashFileBytes; written += int64_t(block.size())) out << block;
            hash_files.push_back(path);
        }
    }
    ~Fixture()
    {
        db::reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

Fixture* g_fixture = nullptr;

Fixture& fixture()
{
    if (!g_fixture) g_fixture = new Fixture;
    return *g_fixture;
}

using bench::OpenCounter;
using bench::peak_rss_mib;
using bench::peak_rss_since_reset_mib;
using bench::process_cpu_seconds;
using bench::reset_peak_rss;

scanner::ScanResult scan(const fs::path& root)
{
    return db::session_scope([&](db::Session& s) { return scanner::scan_folder(s, root); });
}

template <class Paths>
void warm_cache(const Paths& files)
{
    std::vector<char> buffer(1 << 20);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {}
    }
}

void BM_header_read(benchmark::State& state)
{
    auto& fx = fixture();
    warm_cache(fx.files);
    for (auto _ : state)
        for (const auto& f : fx.files) benchmark::DoNotOptimize(fits_reader::read_frame_metadata(f));
    state.counters["files_per_s"] =
        benchmark::Counter(double(fx.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_first_scan(benchmark::State& state)
{
    auto& fx = fixture();
    warm_cache(fx.files);
    const double rss_before = peak_rss_mib();
    scanner::ScanResult result;
    for (auto _ : state) {
        result = scan(fx.tree);
        fx.scanned = true;
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(result.files_seen), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["added"] = double(result.frames_added);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["peak_rss_before_MiB"] = rss_before;
    // The catalogue's size on disk once the write-ahead log is folded in.
    auto engine = db::init();
    engine->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    state.counters["catalogue_MiB"] = double(fs::file_size(engine->path())) / (1024.0 * 1024.0);
    const auto revision = db::stored_revision(*engine);
    state.SetLabel("revision " + revision.value_or("?"));
}

void BM_rescan(benchmark::State& state)
{
    auto& fx = fixture();
    if (!fx.scanned) {
        scan(fx.tree);
        fx.scanned = true;
    }
    OpenCounter opens(fx.folders);
    scanner::ScanResult result;
    for (auto _ : state) result = scan(fx.tree);
    state.counters["files_per_s"] =
        benchmark::Counter(double(result.files_seen), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["unchanged"] = double(result.frames_unchanged);
    state.counters["file_opens"] = double(opens.drain());
    if (opens.overflowed()) state.SetLabel("open count overflowed");
}

void BM_rescan_one_night(benchmark::State& state)
{
    auto& fx = fixture();
    if (!fx.scanned) {
        scan(fx.tree);
        fx.scanned = true;
    }
    const fs::path night = fx.tree / "2024-02-23";
    scanner::ScanResult result;
    for (auto _ : state) result = scan(night);
    state.counters["files"] = double(result.files_seen);
    state.counters["files_per_s"] =
        benchmark::Counter(double(result.files_seen), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_checksum(benchmark::State& state)
{
    auto& fx = fixture();
    fx.ensure_hash_files();
    warm_cache(fx.hash_files);
    for (auto _ : state)
        for (const auto& f : fx.hash_files) benchmark::DoNotOptimize(checksums::file_hash(f));
    const double bytes = double(kHashFiles) * double(kHashFileBytes);
    state.counters["MiB_per_s"] =
        benchmark::Counter(bytes / double(1 << 20), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_checksum_openssl_dgst(benchmark::State& state)
{
    auto& fx = fixture();
    fx.ensure_hash_files();
    std::string command = "openssl dgst -sha256";
    for (const auto& f : fx.hash_files) command += " '" + f.string() + "'";
    command += " > /dev/null";
    warm_cache(fx.hash_files);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl dgst failed");
    const double bytes = double(kHashFiles) * double(kHashFileBytes);
    state.counters["MiB_per_s"] =
        benchmark::Counter(bytes / double(1 << 20), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// One first scan into a catalogue of its own, created at the revision the
// first argument names (0: 0001, 1: the head, 2: the head without the index
// rebuild, 3: 0003, 5: 0005, 8: 0008); the second is the round.
void BM_first_scan_by_revision(benchmark::State& state)
{
    auto& fx = fixture();
    const char* const revision = state.range(0) == 0 ? "0001"
        : state.range(0) == 3                        ? "0003"
        : state.range(0) == 5                        ? "0005"
        : state.range(0) == 8                        ? "0008"
                                                     : nullptr;
    const std::string name = std::string(revision ? revision : "head") + std::to_string(state.range(0)) + "-round" +
        std::to_string(state.range(1));
    const fs::path file = fx.base / ("catalogue-" + name + ".db");
    db::reset();
    {
        auto engine = db::init(file);
        if (revision) {
            auto& conn = engine->connection();
            conn.exec("BEGIN IMMEDIATE");
            db::downgrade(conn, db::migrations_dir(), revision);
            conn.exec("COMMIT");
        }
    }
    warm_cache(fx.files);
    scanner::ScanResult result;
    double cpu = 0;
    double peak = 0;
    scanner::set_index_rebuild(state.range(0) == 2 ? scanner::IndexRebuild::Never : scanner::IndexRebuild::Auto);
    for (auto _ : state) {
        reset_peak_rss();
        const double cpu_before = process_cpu_seconds();
        CALLGRIND_ZERO_STATS;
        result = scan(fx.tree);
        CALLGRIND_DUMP_STATS_AT(name.c_str());
        cpu = process_cpu_seconds() - cpu_before;
        peak = peak_rss_since_reset_mib();
    }
    scanner::set_index_rebuild(scanner::IndexRebuild::Auto);
    state.counters["files_per_s"] =
        benchmark::Counter(double(result.files_seen), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["added"] = double(result.frames_added);
    state.counters["cpu_s"] = cpu;
    state.counters["peak_rss_MiB"] = peak;
    {
        auto engine = db::init();
        engine->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        state.counters["catalogue_MiB"] = double(fs::file_size(engine->path())) / (1024.0 * 1024.0);
        state.SetLabel("revision " + db::stored_revision(*engine).value_or("?"));
    }
    // Back to the fixture's own catalogue for the benchmarks that follow.
    db::reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, ec);
    db::init();
}

// A night of new files scanned into the full catalogue; the first argument
// forces the index rebuild (1) or leaves the choice to the scan (0).
void BM_scan_adding_night(benchmark::State& state)
{
    auto& fx = fixture();
    if (!fx.scanned) {
        scan(fx.tree);
        fx.scanned = true;
    }
    static int night = 0;
    const bool forced = state.range(0) == 1;
    scanner::set_index_rebuild(forced ? scanner::IndexRebuild::Always : scanner::IndexRebuild::Auto);
    constexpr int kNewFiles = 300;
    scanner::ScanResult result;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = fx.tree / ("added-" + std::to_string(++night));
        fs::create_directories(dir);
        std::vector<std::string> added;
        for (int i = 0; i < kNewFiles; ++i) {
            const fs::path path = dir / ("Light_" + std::to_string(i) + ".fits");
            std::ofstream(path, std::ios::binary) << header(200 + night, night % 2, i);
            added.push_back(path.native());
        }
        warm_cache(added);
        state.ResumeTiming();
        const double cpu_before = process_cpu_seconds();
        result = scan(dir);
        cpu += process_cpu_seconds() - cpu_before;
    }
    scanner::set_index_rebuild(scanner::IndexRebuild::Auto);
    state.counters["added"] = double(result.frames_added);
    state.counters["cpu_ms_per_scan"] = cpu * 1000.0 / double(state.iterations());
}

BENCHMARK(BM_first_scan)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_header_read)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rescan)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rescan_one_night)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_scan_by_revision)
    ->ArgNames({"head", "round"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int round = 1; round <= 3; ++round)
            for (int at : {0, 1, 8, 3, 2, 5}) b->Args({at, round});
    })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_adding_night)
    ->ArgName("rebuild")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_checksum)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_checksum_openssl_dgst)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_fixture;
    return 0;
}
