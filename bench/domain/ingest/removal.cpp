// Removing an import from the catalogue.
//
//   RemovalPreview/100000   the cascade of a 100,000-frame import, read only
//   RemoveImport/100000     the preview plus every delete, committed
//
// The catalogue holds the import to remove (100,000 frames in 400 capture
// blocks of 40 projects, with 2,000 processing-output rows) and a second
// import of 20,000 frames that stays, sharing some projects, with a stacking
// plan that lists frames of both. Each removal runs on a fresh copy of the
// catalogue file; making the copy is not timed.
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/import_history.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace keldary;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 100000;
// These come after the kFrames rows in the same insert loop, so in the new catalogue frame ids 1
// to 100,000 belong to the import being removed and 100,001 to 120,000 to the one that stays. The
// stacking plan relies on that split.
constexpr int kStayingFrames = 20000;
constexpr int kBlocks = 400;
constexpr int kProjects = 40;
constexpr int kArtifacts = 2000;

// Static, so every caller shares the one directory mkdtemp makes on the first call. The template
// and each round's copy live below it, and main deletes it whole.
fs::path bench_dir()
{
    // mkdtemp fills in the X's in place and returns a pointer into tmpl, so the path must take its
    // copy before the lambda ends.
    static fs::path dir = [] {
        char tmpl[] = "/tmp/keldary-removal-XXXXXX";
        fs::path d = mkdtemp(tmpl);
        return d;
    }();
    return dir;
}

// Only OBJECT depends on n, and it repeats every 40, so the 120,000 header rows hold 40 distinct
// texts of nearly equal length.
std::string header_json(int n)
{
    return json_dumps(Json{{"SIMPLE", true},
                           {"BITPIX", 16},
                           {"NAXIS", 2},
                           {"NAXIS1", 6248},
                           {"NAXIS2", 4176},
                           {"EXPTIME", 300.0},
                           {"FILTER", "Ha"},
                           {"GAIN", 100},
                           {"OFFSET", 50},
                           {"INSTRUME", "ZWO ASI2600MM Pro"},
                           {"TELESCOP", "Esprit 100ED"},
                           {"DATE-OBS", "2026-08-10T21:30:00.123456"},
                           {"OBJECT", "Target " + std::to_string(n % 40)}});
}

// The template catalogue, built once.
const fs::path& template_catalogue()
{
    static fs::path path = [] {
        fs::path data = bench_dir() / "template";
        // The variable has to be set and the old engine dropped before init, so that the catalogue
        // is created under the template directory.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        db::reset();
        db::init();
        db::session_scope([](db::Session& s) {
            s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'vol-1', "
                      "'/mnt/disk')");
            // The ids are relied on below: this first scan root gets id 1 and is the import both
            // benchmarks name; 'Kept' gets id 2.
            s.execute("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, "
                      "scan_count, files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, "
                      "artifact_files) VALUES (1, 'Big', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', "
                      "1, 0, 0, 0, 0, 0, 0)");
            s.execute("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, "
                      "scan_count, files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, "
                      "artifact_files) VALUES (1, 'Kept', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', "
                      "1, 0, 0, 0, 0, 0, 0)");
            for (int p = 0; p < kProjects + 10; ++p) {
                s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES (?, 'active', "
                          "0, 1, '2026-01-01T00:00:00+00:00')",
                          "Target " + std::to_string(p));
                // last_insert_id is read while the arguments are built, before this insert runs,
                // so it is still the id of the project just added.
                s.execute("INSERT INTO object_alias (raw_object, project_id) VALUES (?, ?)",
                          "Target " + std::to_string(p), s.last_insert_id());
            }
            // Session b gets id b + 1, and its project is 1 + b % 50. The frame loop repeats this
            // formula from the block number, so a frame and its session always name the same
            // project: session 401 has b = 400 and project 1.
            for (int b = 0; b < kBlocks + 100; ++b)
                s.execute("INSERT INTO session (project_id, session_date, instrument, filter_name) VALUES (?, ?, "
                          "'ZWO ASI2600MM Pro', 'Ha')",
                          1 + b % (kProjects + 10), "2026-08-" + std::to_string(1 + b % 28));
            // Both statements are prepared once and rebound for each of the 120,000 frames, with a
            // reset after every run before the next bind.
            auto& st = s.prepare(
                "INSERT INTO frame (session_id, project_id, storage_location_id, scan_root_id, relative_path, "
                "file_name, file_size_bytes, captured_at, frame_type, exposure_seconds, filter, gain, offset, "
                "instrument, telescope, processing_evidence, analysis_status, analysis_status_source, "
                "created_at) VALUES (?, ?, 1, ?, ?, ?, 52428800, '2026-08-10T21:30:00', ?, 300.0, 'Ha', 100, 50, "
                "'ZWO ASI2600MM Pro', 'Esprit 100ED', '[]', 'included', 'auto', '2026-01-01T00:00:00+00:00')");
            auto& add_header = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
            for (int i = 0; i < kFrames + kStayingFrames; ++i) {
                bool big = i < kFrames;
                // The staying import reaches into the first blocks too, so some of them and
                // their projects stay.
                int block = big ? 1 + i % kBlocks : 1 + (i % 2 ? i % 20 : kBlocks + i % 100);
                // Frame i = 100,000 is even and goes to block 401, project 1; i = 100,001 is odd
                // and goes to block 2, project 2. The odd ones share blocks 2, 4, ... 20 with the
                // large import, 1,000 frames each, while the even ones fill blocks 401, 403, ...
                // 499, which it never uses.
                int project = 1 + (block - 1) % (kProjects + 10);
                std::string name = "L_" + std::to_string(i) + ".fits";
                st.bind_all(block, project, big ? 1 : 2, (big ? "Big/" : "Kept/") + name, name,
                            i % 10 == 0 ? "dark" : "light");
                st.run();
                st.reset();
                // The id must be taken before the header insert runs; it ties the header to the
                // frame just written.
                add_header.bind_all(s.last_insert_id(), header_json(i));
                add_header.run();
                add_header.reset();
            }
            // All of these belong to scan root 1, fifty rows for each of the projects 1 to 40.
            for (int a = 0; a < kArtifacts; ++a)
                s.execute("INSERT INTO pipeline_artifact (storage_location_id, scan_root_id, project_id, "
                          "relative_path, kind, created_at) VALUES (1, 1, ?, ?, 'intermediate', "
                          "'2026-01-01T00:00:00+00:00')",
                          1 + a % kProjects, "Big/work/" + std::to_string(a) + ".xisf");
            // Alternates between the imports: odd i gives ids 2, 4, ... 2000 from the one removed,
            // even i gives 100001, 100003, ... 101999 from the one that stays. Removing import 1
            // therefore concerns half of the plan's 2,000 frames.
            Json ids = Json::array();
            for (int i = 0; i < 2000; ++i) ids.push_back(i % 2 ? 1 + i : kFrames + 1 + i);
            Json group{{"session_id", 1}, {"frame_ids", ids}, {"captured_frame_ids", ids}, {"seconds", 600000.0}};
            s.execute("INSERT INTO stacking_plan (project_id, name, normalized_name, selection, created_at, "
                      "updated_at) VALUES (1, 'All', 'all', ?, '2026-01-01T00:00:00+00:00', "
                      "'2026-01-01T00:00:00+00:00')",
                      json_dumps(Json{{"version", 1}, {"project_id", 1}, {"groups", Json::array({group})}}));
        });
        // The path is asked of the current engine, so it has to be read before the reset.
        fs::path file = db::current_engine()->path();
        db::reset();
        return file;
    }();
    return path;
}

// A fresh copy of the template as the process's catalogue.
void fresh_catalogue(int round)
{
    // Lets go of the previous round's catalogue before its directory may be deleted and another is
    // opened.
    db::reset();
    fs::path data = bench_dir() / ("round-" + std::to_string(round));
    fs::remove_all(data);
    fs::create_directories(data / "keldary");
    fs::copy_file(template_catalogue(), data / "keldary" / template_catalogue().filename());
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    db::init();
}

void RemovalPreview(benchmark::State& state)
{
    // One copy serves all iterations, since a preview leaves the catalogue as it was. Round 0
    // keeps its directory apart from RemoveImport's, which start at 1.
    fresh_catalogue(0);
    int64_t frames = 0;
    for (auto _ : state) {
        auto preview = db::session_scope([](db::Session& s) { return import_history::removal_preview(s, 1); });
        frames = preview.frames;
        benchmark::DoNotOptimize(preview);
    }
    state.counters["frames"] = double(frames);
}
// The argument only labels the result; the size comes from the template.
BENCHMARK(RemovalPreview)->Arg(kFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

void RemoveImport(benchmark::State& state)
{
    int round = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // A committed removal leaves nothing for the next iteration to remove, so each one needs
        // its own copy, made while the clock is stopped.
        state.PauseTiming();
        fresh_catalogue(++round);
        state.ResumeTiming();
        auto preview = db::session_scope([](db::Session& s) { return import_history::remove_from_catalog(s, 1); });
        frames = preview.frames;
        benchmark::DoNotOptimize(preview);
    }
    state.counters["frames"] = double(frames);
    db::reset();
}
// A fixed count also bounds the disk space: the copies of rounds 1 to 3 stay until main clears the
// directory.
BENCHMARK(RemoveImport)->Arg(kFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Built here so that its cost falls outside every benchmark; later calls only return the
    // stored path.
    template_catalogue();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // RemovalPreview leaves its catalogue open, so it is released here before the files below it
    // are deleted.
    db::reset();
    fs::remove_all(bench_dir());
    return 0;
}
