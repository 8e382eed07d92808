// The quarantine's disk work at archive scale, files on disk under /tmp.
//
//   QuarantinePlan/10000     the quarantine plan over 10,000 rejected lights
//                            in 300 capture folders (every fifth with a side
//                            file), beside 100,000 kept ones; aim under 1 s
//   ExportWorkingSets/100000 the working-set export of 100,000 kept lights:
//                            catalogue read, folders, hard links, lists
//   BareLinkLoop/100000      the same folders and link(2) calls alone; the
//                            export's aim is within 1.5x of it
#include "db/engine.h"
#include "domain/ingest/volumes.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/working_sets.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace keldary;
namespace fs = std::filesystem;

namespace {

// The folder is made on the first call and named after the process id, so two runs at once do not
// share it, and one left by an earlier process with the same id is emptied first. Capture, Export
// and Bare all lie below it, on one file system, which link(2) needs.
const fs::path& archive_root()
{
    static const fs::path root = [] {
        const fs::path p = fs::path("/tmp") / ("keldary-bench-" + std::to_string(::getpid()) + "-quarantine");
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

// 300 capture folders holding `kept` lights judged usable and `rejects`
// judged unusable, in 40 projects, four filters.
void ensure_archive(int kept, int rejects)
{
    // Only the first call fills the archive; later calls return at once, whatever counts they
    // pass. The three benchmarks all ask for 100,000 and 10,000, so any of them can run first or
    // alone.
    static bool filled = false;
    if (filled) return;
    filled = true;
    const fs::path root = archive_root();
    bench::private_data_home();
    db::init();
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Bench', ?, '/')",
                  volumes::volume_info(root.string()).volume_id);
        // Read before the next insert, which would replace the last id.
        const int64_t location = s.last_insert_id();
        const int projects = 40, folders = 300;
        for (int p = 0; p < projects; ++p)
            s.execute(
                "INSERT INTO project (name, status, created_at) VALUES (?, 'active', '2026-01-01T00:00:00+00:00')",
                "NGC " + std::to_string(1000 + p));
        // Both statements are prepared once and run again for each row, so each run is followed by
        // a reset before the next bind.
        auto& block = s.prepare("INSERT INTO session (project_id, session_date) VALUES (?, ?)");
        auto& frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, file_size_bytes,"
            " frame_type, exposure_seconds, \"filter\", gain, \"offset\", set_temp_c, instrument, telescope,"
            " captured_at, analysis_status, analysis_status_source, analysis_detail, created_at)"
            " VALUES (?, ?, ?, ?, ?, 0, 'light', 300, ?, 100, 50, -10, 'ZWO ASI2600MM Pro', 'Esprit 100ED', ?,"
            " 'included', 'orbel_window', ?, '2026-08-10T21:30:00+00:00')");
        static const char* const filters[] = {"Ha", "OIII", "SII", "L"};
        // Kept and rejected frames differ in their verdict by the usable flag alone;
        // analysis_status is 'included' for both.
        const std::string keep = R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 7.0}]})";
        const std::string reject = R"({"lines": [{"line": "Ha", "usable": false, "bandwidth_nm": 7.0}]})";
        // Only the sum of the two counts is used. The split comes from the frame number below, so
        // the counts asked for hold only at ten kept to one reject.
        const int total = kept + rejects;
        for (int f = 0; f < folders; ++f) {
            // Counts on the projects having ids 1 to 40, as in a catalogue that starts empty. As
            // 40 is a multiple of 4, a project's folders all get the same filter: folders 0, 40
            // and 80 are project 1 with Ha.
            const int project = 1 + f % projects;
            char night[16];
            // Days stop at 28 so that every month is valid, and the 300 folders get 300 different
            // dates: folder 299 gives month 1 + 10 and day 1 + 19, 2024-11-20.
            std::snprintf(night, sizeof night, "2024-%02d-%02d", 1 + (f / 28) % 12, 1 + f % 28);
            block.bind_all(int64_t(project), std::string(night));
            block.run();
            block.reset();
            const int64_t block_id = s.last_insert_id();
            const fs::path dir = root / "Capture" / ("night_" + std::to_string(f));
            fs::create_directories(dir);
            // Neighbouring folders share a bound, so no frame is lost or doubled by the rounding:
            // of 110,000 frames folder 0 takes 0 to 365 and folder 1 takes 366 to 732.
            const int first = total * f / folders, last = total * (f + 1) / folders;
            for (int i = first; i < last; ++i) {
                const std::string name = "frame_" + std::to_string(i) + ".fits";
                // Creates an empty file, which agrees with the size of 0 in the frame's row.
                std::ofstream(dir / name).flush();
                // Side files go to kept and rejected frames alike. A reject has one when its
                // number leaves 10 on division by 55 (10, 65, 120), which makes 2,000 of the
                // 10,000.
                if (i % 5 == 0) std::ofstream(dir / ("frame_" + std::to_string(i) + "_thn.jpg")).flush();
                char captured[40];
                // Minutes and seconds repeat after 3,600 frames, far more than the 367 at most in
                // a folder, so no two frames of a night share a time.
                std::snprintf(captured, sizeof captured, "%sT20:%02d:%02d", night, (i / 60) % 60, i % 60);
                // Every eleventh frame is a reject: 10,000 of 110,000.
                const bool rejected = i % 11 == 10;
                // The path is stored without its leading slash, relative to the location's mount
                // '/'.
                frame.bind_all(block_id, int64_t(project), location, (dir / name).relative_path().string(), name,
                               std::string(filters[f % 4]), std::string(captured), rejected ? reject : keep);
                frame.run();
                frame.reset();
            }
        }
    });
}

// The archive is filled before the timed loop. The plan is built but never carried out here, so
// the files stay in place for the next iteration and the other benchmarks.
void QuarantinePlan(benchmark::State& state)
{
    ensure_archive(100'000, int(state.range(0)));
    size_t moves = 0, companions = 0;
    for (auto _ : state) {
        const auto plan = db::session_scope(
            [&](db::Session& s) { return safety::build_quarantine_plan(s, archive_root() / "Tidy"); });
        moves = plan.moves.size();
        companions = size_t(plan.companion_count());
        benchmark::DoNotOptimize(plan.total_bytes);
    }
    state.counters["moves"] = double(moves);
    state.counters["companions"] = double(companions);
}

void ExportWorkingSets(benchmark::State& state)
{
    ensure_archive(int(state.range(0)), 10'000);
    int64_t linked = 0;
    for (auto _ : state) {
        const fs::path out = archive_root() / "Export";
        const auto result =
            db::session_scope([&](db::Session& s) { return safety::export_working_sets(s, out, true); });
        linked = result.linked;
        // The export is deleted off the clock, so each iteration writes into a missing folder.
        // Deleting hard links leaves the captures themselves in place.
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["linked"] = double(linked);
}

// The sources and folders of the export, read once outside the timing; then
// only mkdir and link(2).
void BareLinkLoop(benchmark::State& state)
{
    ensure_archive(int(state.range(0)), 10'000);
    // Read with the same flag as the export, so both work from the same choice of sets.
    const auto sets = db::session_scope([](db::Session& s) { return safety::working_sets(s, true); });
    int64_t linked = 0;
    for (auto _ : state) {
        const fs::path out = archive_root() / "Bare";
        // Started again for each iteration, so the counter reports one pass and can be held
        // against the export's. A link that fails is left out of the count.
        linked = 0;
        for (const auto& set : sets) {
            const fs::path folder = out / set.project / set.directory_name();
            fs::create_directories(folder);
            for (const std::string& source : set.sources)
                if (::link(source.c_str(), (folder / fs::path(source).filename()).c_str()) == 0) ++linked;
        }
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["linked"] = double(linked);
}

}  // namespace

// The fixed count keeps the library from choosing its own number of iterations, which would repeat
// passes over 100,000 files.
BENCHMARK(QuarantinePlan)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExportWorkingSets)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BareLinkLoop)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    // With the error code a failed removal does not throw, so the data home is still removed after
    // it. If no benchmark ran, this call creates the folder and then deletes it.
    fs::remove_all(archive_root(), ec);
    bench::remove_private_data_home();
    return 0;
}
