// The scan over an archive as capture programs leave it (headers of 3 to 9 KB
// with COMMENT and HISTORY cards, target/night/type folders, some processing
// output), each figure beside a plain read of the same files in the same run,
// since the machine's speed varies and the ratio is what compares:
//   first_scan/readers a plain read (open, read the first 8 KB, close) of every
//                      FITS file, then the first scan into a fresh catalogue;
//                      files_per_s, plain_files_per_s and their ratio, the
//                      scan's CPU per file, its peak resident size; headers
//                      read on the scan's own thread (readers:1) and on as many
//                      threads as the scan chooses (readers:0), alternating;
//                      checkpoint_behind_s: how long after the scan the log's
//                      checkpoint, run behind it on a thread of its own, is done;
//                      the scan's CPU split into its own thread's, the other
//                      threads' and the kernel's part of either, the other
//                      threads' by their jobs (header readers, unpacking,
//                      walk, the rest), the time SQLite ran the scan's
//                      statements, and the bytes written per file (the log,
//                      and with the checkpoint behind the scan); and the
//                      scan's time by its steps, from the times of the lines
//                      it logs: the walk, reading the files, grouping
//                      the frames read, writing them, defining filters and
//                      committing, and the rest (processing files, the end)
//   first_scan_whole_frames  the same over files that also hold the image
//                      data their headers declare (kept as holes on the
//                      disk), so every frame is complete, as in a real
//                      archive: the header-only files above are frames still
//                      being written, which the scan stores without placing
//                      them as lights
//   first_scan_rollup  first scans with the rollups' triggers (rollup:1),
//                      without them (as before they came, rollup:0) and
//                      without the equipment rollup's alone (rollup:2),
//                      alternating round by round: what keeping each costs a
//                      first scan
//   rescan/round       the same tree unchanged, once the log of the scan
//                      before is folded in; a plain stat of every file beside
//                      it and the ratio, FITS files opened meanwhile, the bytes
//                      the scan wrote to the log per file and per unchanged
//                      file and to the disk per file, its peak resident size
// KELDARY_BENCH_COLD=1: each first scan finds the FITS files' bytes out of the
// page cache (their names still cached), as frames written long ago.
// KELDARY_BENCH_PLAIN_READS set: the header readers open and read each file
// with plain calls, as where the kernel gives no ring of file operations.
// KELDARY_BENCH_FILES sets the archive's size (default 100,000). The files
// live under $TMPDIR/keldary-bench-archive-<files> and are kept for the next
// run when KELDARY_BENCH_KEEP is set (writing a million of them takes a while).
// KELDARY_BENCH_KEEP_CATALOGUE names a folder the last catalogue is copied to
// (to study what a scan wrote).
#include "base/io_ring.h"
#include "base/logs.h"
#include "db/engine.h"
#include "domain/ingest/scanner.h"
#include "support/bench_catalogue.h"
#include "support/realistic_fits.h"
#include "support/scan_measures.h"
#include "support/write_measures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

int64_t archive_files()
{
    const char* v = std::getenv("KELDARY_BENCH_FILES");
    const long long parsed = v ? std::atoll(v) : 0;
    return parsed > 0 ? parsed : 100000;
}

struct Fixture {
    fs::path base;
    fs::path tree;
    fs::path data;
    bench::RealisticArchive archive;

    explicit Fixture(bool whole_frames)
    {
        base = fs::temp_directory_path() /
            ((whole_frames ? "keldary-bench-archive-whole-" : "keldary-bench-archive-") +
             std::to_string(archive_files()));
        tree = base / "Astro";
        data = base / ("data-" + std::to_string(::getpid()));
        archive = bench::write_realistic_archive(tree, archive_files(), whole_frames);
        fs::create_directories(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~Fixture()
    {
        db::reset();
        std::error_code ec;
        if (const char* keep = std::getenv("KELDARY_BENCH_KEEP_CATALOGUE"))
            fs::copy(data, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        fs::remove_all(data, ec);
        if (!std::getenv("KELDARY_BENCH_KEEP")) fs::remove_all(base, ec);
    }
    // A catalogue of its own for each first scan.
    void fresh_catalogue()
    {
        db::reset();
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
        db::init();
    }
};

Fixture* g_fixture = nullptr;
Fixture* g_whole_fixture = nullptr;

Fixture& fixture()
{
    if (!g_fixture) g_fixture = new Fixture(false);
    return *g_fixture;
}

// Files that hold the data their headers declare: complete frames.
Fixture& whole_fixture()
{
    if (!g_whole_fixture) g_whole_fixture = new Fixture(true);
    return *g_whole_fixture;
}

scanner::ScanResult scan(const fs::path& root, sqlite3** connection = nullptr)
{
    return db::session_scope([&](db::Session& s) {
        if (connection) *connection = s.conn().handle();
        return scanner::scan_folder(s, root);
    });
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens each file, reads its first 8 KB and closes it: what reading headers
// costs at least. Also warms the page cache.
double plain_read_seconds(const std::vector<std::string>& files)
{
    const auto start = std::chrono::steady_clock::now();
    char buffer[8192];
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
    }
    return seconds_since(start);
}

bool cold_asked()
{
    const char* v = std::getenv("KELDARY_BENCH_COLD");
    return v && *v && std::string(v) != "0";
}

// Puts the files' bytes out of the page cache (only these files': the
// machine's other work keeps its own).
void drop_from_page_cache(const std::vector<std::string>& files)
{
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The process's CPU time in the kernel alone.
double process_system_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

// The scan's steps as its log lines mark them, in order: each step's time is
// from its line to the next one's (the first from the scan's start, the last
// to its return).
struct ScanSteps {
    static constexpr const char* kLines[] = {"scan of ", "refreshing ", "writing ", "registering filters",
                                             "frames committed"};
    static constexpr const char* kNames[] = {"walk", "read", "group", "write", "filters_and_commit", "rest"};
    static constexpr size_t kCount = std::size(kNames);
    double seconds[kCount] = {};

    void measure(const std::vector<log::Record>& records, std::chrono::system_clock::time_point start,
                 std::chrono::system_clock::time_point end)
    {
        auto from = start;
        size_t step = 0;
        for (const auto& record : records) {
            if (step + 1 >= kCount || record.message.rfind(kLines[step], 0) != 0) continue;
            seconds[step++] = std::chrono::duration<double>(record.time - from).count();
            from = record.time;
        }
        seconds[step] = std::chrono::duration<double>(end - from).count();
    }
};

double plain_stat_seconds(const std::vector<std::string>& files)
{
    const auto start = std::chrono::steady_clock::now();
    struct stat info {};
    for (const auto& f : files) benchmark::DoNotOptimize(::stat(f.c_str(), &info));
    return seconds_since(start);
}

// rollup: 1 every rollup's triggers, 0 none, 2 all but the equipment rollup's.
void first_scan(benchmark::State& state, int rollup, int readers, Fixture& fx)
{
    const auto& files = fx.archive.fits_files;
    plain_read_seconds(fx.archive.all_files);  // the page cache warm for both
    double plain = 0, scanned = 0, cpu = 0, peak = 0, behind = 0, system = 0, own = 0;
    double readers_cpu = 0, unpack_cpu = 0, walk_cpu = 0, rest_cpu = 0, ring_cpu = 0, statements = 0;
    ScanSteps steps;
    int64_t written = 0, written_with_checkpoint = 0;
    scanner::ScanResult result;
    scanner::set_header_readers(readers);
    // KELDARY_BENCH_WRITTEN_AFTER_READ=1: every frame written after the read,
    // as before frames were written while it went on (to compare).
    const char* after = std::getenv("KELDARY_BENCH_WRITTEN_AFTER_READ");
    scanner::set_frames_written_while_read(!(after && *after == '1'));
    for (auto _ : state) {
        state.PauseTiming();
        fx.fresh_catalogue();
        bench::drop_indexes_from_env();
        if (rollup != 1)
            bench::set_rollup_triggers(false, rollup == 2 ? bench::Rollups::Equipment : bench::Rollups::All);
        plain = plain_read_seconds(files);
        if (cold_asked()) drop_from_page_cache(files);
        bench::reset_peak_rss();
        sqlite3* connection = db::session_scope([](db::Session& s) { return s.conn().handle(); });
        state.ResumeTiming();
        bench::ThreadCpuSampler threads;
        bench::StatementTime statement_time(connection);
        const int64_t written_before = bench::process_bytes_written();
        const double cpu_before = bench::process_cpu_seconds();
        const double system_before = process_system_seconds();
        const double own_before = bench::thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<log::Record> lines;
        const auto wall_start = std::chrono::system_clock::now();
        {
            log::Capture capture(log::Level::Info);
            result = scan(fx.tree);
            lines = capture.records();
        }
        const auto wall_end = std::chrono::system_clock::now();
        scanned = seconds_since(start);
        cpu = bench::process_cpu_seconds() - cpu_before;
        system = process_system_seconds() - system_before;
        own = bench::thread_cpu_seconds() - own_before;
        written = bench::process_bytes_written() - written_before;
        threads.stop();
        statements = statement_time.seconds();
        // The sampler's own looks are no part of the scan.
        cpu -= threads.own_seconds();
        readers_cpu = threads.seconds("scan-reader");
        unpack_cpu = threads.seconds("scan-unpack");
        walk_cpu = threads.seconds("scan-walk");
        // The kernel's own threads of the process, which do for a ring what
        // would block (a file not in the page cache).
        ring_cpu = threads.seconds("iou-");
        rest_cpu = cpu - own - readers_cpu - unpack_cpu - walk_cpu;
        peak = bench::peak_rss_since_reset_mib();
        steps = ScanSteps();
        steps.measure(lines, wall_start, wall_end);
        // The log is folded into the file behind the scan, on the
        // checkpointer's thread: how long after the scan it is done.
        state.PauseTiming();
        const auto returned = std::chrono::steady_clock::now();
        db::init()->checkpointer().wait_until_idle();
        behind = seconds_since(returned);
        written_with_checkpoint = bench::process_bytes_written() - written_before;
        state.ResumeTiming();
    }
    scanner::set_header_readers(0);
    scanner::set_frames_written_while_read(true);
    const double n = double(result.files_seen);
    state.counters["files"] = n;
    state.counters["cold"] = cold_asked() ? 1 : 0;
    state.counters["added"] = double(result.frames_added);
    state.counters["files_per_s"] = n / scanned;
    state.counters["plain_files_per_s"] = double(files.size()) / plain;
    state.counters["ratio_to_plain"] = (n / scanned) / (double(files.size()) / plain);
    state.counters["cpu_us_per_file"] = cpu * 1e6 / n;
    // Where the CPU goes: the scan's own thread (the walk's wait, the
    // comparison, grouping and the catalogue's writes), the threads beside it
    // (the walk, the header readers, the checkpointer), and of all of it the
    // kernel's part (opening and reading files, writing the log).
    state.counters["writer_cpu_us_per_file"] = own * 1e6 / n;
    state.counters["other_threads_cpu_us_per_file"] = (cpu - own) * 1e6 / n;
    state.counters["kernel_cpu_us_per_file"] = system * 1e6 / n;
    // The threads beside the scan's own, by their jobs: the header readers,
    // the unpacking of read frames ahead of the writer, the walk, and the
    // rest (the stats taken ahead, the checkpointer, anything else).
    state.counters["readers_cpu_us_per_file"] = readers_cpu * 1e6 / n;
    state.counters["unpack_cpu_us_per_file"] = unpack_cpu * 1e6 / n;
    state.counters["walk_cpu_us_per_file"] = walk_cpu * 1e6 / n;
    state.counters["rest_cpu_us_per_file"] = rest_cpu * 1e6 / n;
    state.counters["ring_workers_cpu_us_per_file"] = ring_cpu * 1e6 / n;  // part of the rest
    // Of the scan's own thread, the time its statements ran in SQLite.
    state.counters["sqlite_us_per_file"] = statements * 1e6 / n;
    // Bytes written by the scan (the log), and with the checkpoint behind it.
    state.counters["written_bytes_per_file"] = double(written) / n;
    state.counters["written_with_checkpoint_bytes_per_file"] = double(written_with_checkpoint) / n;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["checkpoint_behind_s"] = behind;
    // The scan's time by its steps: after the read the scan's own thread
    // works alone (but for the unpacking beside the write), so there a
    // step's time is its CPU on that thread.
    for (size_t i = 0; i < ScanSteps::kCount; ++i)
        state.counters[std::string(ScanSteps::kNames[i]) + "_step_us_per_file"] = steps.seconds[i] * 1e6 / n;
}

void BM_first_scan(benchmark::State& state) { first_scan(state, 1, int(state.range(0)), fixture()); }

void BM_first_scan_whole_frames(benchmark::State& state) { first_scan(state, 1, int(state.range(0)), whole_fixture()); }

void BM_first_scan_rollup(benchmark::State& state)
{
    const int rollup = int(state.range(0));
    first_scan(state, rollup, 0, fixture());
    state.SetLabel(rollup == 1 ? "with rollup triggers" : rollup == 2 ? "without the equipment rollup's" : "without");
}

void BM_rescan(benchmark::State& state)
{
    auto& fx = fixture();
    const auto& files = fx.archive.fits_files;
    if (!db::session_scope([](db::Session& s) { return s.scalar_int("SELECT count(*) FROM frame").value_or(0); }))
        scan(fx.tree);
    double plain = 0, scanned = 0, cpu = 0, peak = 0;
    int64_t opens = 0, logged = 0, written = 0;
    scanner::ScanResult result;
    for (auto _ : state) {
        // The log of the scan before (the first scan's, or the last round's)
        // folded into the file first, as it is long before the user scans
        // again: otherwise its checkpoint runs beside the rescan timed.
        db::init()->checkpointer().wait_until_idle();
        plain = plain_stat_seconds(fx.archive.all_files);
        bench::OpenCounter counter(fx.archive.folders);
        // The scan's own connection: the one this thread's units of work use.
        sqlite3* connection = db::session_scope([](db::Session& s) { return s.conn().handle(); });
        const int64_t logged_before = bench::log_bytes_written(connection);
        const int64_t written_before = bench::process_bytes_written();
        bench::reset_peak_rss();
        const double cpu_before = bench::process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        sqlite3* used = nullptr;
        result = scan(fx.tree, &used);
        scanned = seconds_since(start);
        cpu = bench::process_cpu_seconds() - cpu_before;
        peak = bench::peak_rss_since_reset_mib();
        written = bench::process_bytes_written() - written_before;
        logged = used == connection ? bench::log_bytes_written(connection) - logged_before : -1;
        opens = counter.drain();
        if (counter.overflowed() || counter.incomplete()) state.SetLabel("open count incomplete");
    }
    const double n = double(result.files_seen);
    state.counters["files"] = n;
    state.counters["unchanged"] = double(result.frames_unchanged);
    state.counters["files_per_s"] = n / scanned;
    state.counters["plain_stat_files_per_s"] = double(fx.archive.all_files.size()) / plain;
    state.counters["ratio_to_plain_stat"] = (n / scanned) / (double(fx.archive.all_files.size()) / plain);
    state.counters["cpu_us_per_file"] = cpu * 1e6 / n;
    state.counters["peak_rss_MiB"] = peak;
    // Processing output is stat'ed, never opened, on an unchanged rescan.
    state.counters["file_opens"] = double(opens);
    // Written to the log (every page, also one written twice), and by the
    // process at all (the log, checkpoints into the catalogue file).
    state.counters["log_bytes_per_file"] = double(logged) / n;
    state.counters["log_bytes_per_unchanged_file"] =
        result.frames_unchanged ? double(logged) / double(result.frames_unchanged) : 0.0;
    state.counters["written_bytes_per_file"] = double(written) / n;
    (void)files;
}

}  // namespace

BENCHMARK(BM_first_scan)
    ->ArgName("readers")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_scan_whole_frames)
    ->ArgName("readers")
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rescan)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_scan_rollup)
    ->ArgNames({"rollup", "round"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int round = 1; round <= 3; ++round)
            for (int on : {1, 2, 0}) b->Args({on, round});
    })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (std::getenv("KELDARY_BENCH_PLAIN_READS")) set_io_rings_refused(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_fixture;
    delete g_whole_fixture;
    return 0;
}
