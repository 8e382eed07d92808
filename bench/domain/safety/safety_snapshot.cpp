// The raw-data safety snapshot over 10^5 and 10^6 frames in 10^3 projects,
// beside a bare count over the same rows; and the pot totals and working sets
// the quarantine page reads on every reload. The catalogue holds a backup's
// copy of a third of its frames on a second location. Aims: 0.15 s and 1.5 s
// warm for the snapshot, 1.5 s for the page's reload and 1 s for the page's
// read (BM_QuarantinePageRead) at 10^6 frames.
//
//   BM_SafetySnapshotBackupWithoutChecksums  the snapshot with those copies
//                             scanned in without checksums, known by what the
//                             backup run recorded (same aim as the snapshot)
//   BM_SingleCopyProjects     the overview's single-copy count, judged by
//                             each project's lights
//   BM_QuarantineReload       the page's read, through the raw lights' index
//   BM_QuarantinePageRead     what the page reads now: the same pots and the
//                             sets' figures, without a path per member
//   BM_BareRawLightCount      a count of the same raw lights (the floor)
//   BM_CapturedLightsByMark   a count of the raw lights that are no copy, by
//                             the frame's mark the raw lights' index holds
//   BM_CapturedLightsByLookup the same count by looking up the first frame of
//                             each light's checksum, as the page did before
//                             the mark (what took it off its index)
//   BM_QuarantineReloadRows   the page's read with that index dropped, from
//                             the wide frame rows (runs last: the index stays
//                             dropped)
//
// KELDARY_BENCH_NO_HEADERS fills them without stored headers (a tenth of the
// disk). KELDARY_BENCH_CACHE=<folder> keeps the filled catalogues between runs;
// KELDARY_BENCH_REUSE=<data folder> reads a kept catalogue (of one size: run
// the benchmarks of that size alone) and leaves it as it was.
#include "base/paths.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/safety.h"
#include "domain/safety/working_sets.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace keldary;

namespace {

int filled = 0;

// A catalogue of 10^6 frames takes minutes to fill: with KELDARY_BENCH_CACHE
// naming a folder, each filled catalogue is kept there and later runs start
// from a copy of it.
void ensure(int frames)
{
    namespace fs = std::filesystem;
    if (filled == frames) return;
    if (bench::reused_folder()) {
        if (!filled) bench::open_reused_catalogue();
        filled = frames;
        return;
    }
    if (filled) {
        db::reset();
        fs::remove_all(bench::private_data_home() / "keldary");
    }
    bench::private_data_home();
    const char* cache = std::getenv("KELDARY_BENCH_CACHE");
    const fs::path kept =
        cache && *cache ? fs::path(cache) / ("safety-" + std::to_string(frames) + ".sqlite3") : fs::path();
    const fs::path catalogue = database_path_default();
    if (!kept.empty() && fs::exists(kept)) {
        fs::create_directories(catalogue.parent_path());
        fs::copy_file(kept, catalogue, fs::copy_options::overwrite_existing);
        db::init();
    } else {
        bench::CatalogueShape shape;
        shape.frames = frames;
        shape.frames_per_project = frames / 1000;
        // The snapshot and the pots read covering indexes only.
        shape.headers = std::getenv("KELDARY_BENCH_NO_HEADERS") == nullptr;
        bench::fill_catalogue(shape);
        bench::add_safety_evidence(shape.headers);
        if (!kept.empty()) {
            db::reset();  // closes the connections, so the copy holds everything
            fs::create_directories(kept.parent_path());
            fs::copy_file(catalogue, kept, fs::copy_options::overwrite_existing);
            db::init();
        }
    }
    filled = frames;
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_SafetySnapshot(benchmark::State& state)
{
    ensure(int(state.range(0)));
    const long before = resident_kb();
    for (auto _ : state) {
        auto o = db::session_scope([](db::Session& s) {
            return safety::overview(
                s, [](const std::string&) { return true; },
                [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
        });
        benchmark::DoNotOptimize(o);
    }
    state.counters["peak_extra_MB"] = double(resident_kb() - before) / 1024.0;
}

// The snapshot when the copies were written by a verified backup run and
// scanned in without checksums: each is known by the checksum the run
// recorded. Made and measured in one transaction that is rolled back, so the
// catalogue is left as it was.
void BM_SafetySnapshotBackupWithoutChecksums(benchmark::State& state)
{
    ensure(int(state.range(0)));
    struct Undo {};
    try {
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            s.exec("INSERT INTO backup_file (volume_id, relative_path, file_hash) SELECT storage_location.volume_id,"
                   " frame.relative_path, frame.file_hash FROM frame JOIN storage_location ON storage_location.id ="
                   " frame.storage_location_id WHERE frame.relative_path LIKE 'copy/%' AND frame.file_hash <> ''");
            s.exec("UPDATE frame SET file_hash = NULL WHERE relative_path LIKE 'copy/%'");
            for (auto _ : state) {
                auto o = safety::overview(
                    s, [](const std::string&) { return true; },
                    [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
                benchmark::DoNotOptimize(o);
                state.counters["verified"] = double(o.archive_verified_files);
            }
            throw Undo{};
        });
    } catch (const Undo&) {}
}

void BM_BareCount(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto n = db::session_scope([](db::Session& s) {
            return s.scalar_int("SELECT count(*), sum(length(file_hash)) FROM frame WHERE processing_origin IS NULL");
        });
        benchmark::DoNotOptimize(n);
    }
}

// The overview's count of projects holding a light with no copy on another
// location: over this catalogue every project lies on two locations, so each
// is judged light by light until one without a copy turns up.
void BM_SingleCopyProjects(benchmark::State& state)
{
    ensure(int(state.range(0)));
    int64_t projects = 0;
    for (auto _ : state) projects = db::session_scope([](db::Session& s) { return stats::single_copy_projects(s); });
    state.counters["projects"] = double(projects);
}

void BM_QuarantineReload(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto r = db::session_scope([](db::Session& s) { return safety::pots_and_working_sets(s, true); });
        benchmark::DoNotOptimize(r);
    }
}

void BM_QuarantinePageRead(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto r = db::session_scope([](db::Session& s) { return safety::pots_and_set_totals(s, true); });
        benchmark::DoNotOptimize(r);
    }
}

void BM_BareRawLightCount(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto n = db::session_scope([](db::Session& s) {
            return s.scalar_int("SELECT count(*) FROM frame WHERE frame_type = 'light' AND processing_origin IS NULL "
                                "AND (capture_purpose IS NULL OR capture_purpose = 'science')");
        });
        benchmark::DoNotOptimize(n);
    }
}

void BM_CapturedLightsByMark(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto n = db::session_scope([](db::Session& s) {
            return s.scalar_int("SELECT count(*) FROM frame WHERE frame_type = 'light' AND processing_origin IS NULL "
                                "AND (capture_purpose IS NULL OR capture_purpose = 'science') AND frame.is_copy = 0");
        });
        benchmark::DoNotOptimize(n);
    }
}

void BM_CapturedLightsByLookup(benchmark::State& state)
{
    ensure(int(state.range(0)));
    for (auto _ : state) {
        auto n = db::session_scope([](db::Session& s) {
            return s.scalar_int(
                "SELECT count(*) FROM frame WHERE frame_type = 'light' AND processing_origin IS NULL AND "
                "(capture_purpose IS NULL OR capture_purpose = 'science') AND (frame.file_hash IS NULL OR "
                "frame.file_hash = '' OR (SELECT first.storage_location_id FROM frame AS first WHERE first.file_hash "
                "= frame.file_hash ORDER BY first.id LIMIT 1) = frame.storage_location_id)");
        });
        benchmark::DoNotOptimize(n);
    }
}

void BM_QuarantineReloadRows(benchmark::State& state)
{
    ensure(int(state.range(0)));
    if (bench::reused_folder()) {
        state.SkipWithError("drops an index: not on a reused catalogue");
        return;
    }
    db::session_scope([](db::Session& s) { s.exec("DROP INDEX IF EXISTS ix_frame_raw_light_verdicts"); });
    for (auto _ : state) {
        auto r = db::session_scope([](db::Session& s) { return safety::pots_and_working_sets(s, true); });
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

// Grouped by size so each catalogue is filled once.
BENCHMARK(BM_SafetySnapshot)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCount)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuarantineReload)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuarantinePageRead)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafetySnapshotBackupWithoutChecksums)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafetySnapshot)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SafetySnapshotBackupWithoutChecksums)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareCount)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SingleCopyProjects)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuarantineReload)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuarantinePageRead)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareRawLightCount)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CapturedLightsByMark)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CapturedLightsByLookup)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QuarantineReloadRows)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::end_private_data_home();
    return 0;
}
