// Stacking plans and their file output at the sizes a long project reaches.
//
//   Preview/300/30000         the preview of a project of 300 judged capture
//                             blocks and 30,000 lights behind a dual-band
//                             filter (600 line groups), every file on disk;
//                             compare with NightReviews, its share
//   NightReviews/300/30000    the night review of each of those blocks alone
//   TickChange/600/30000      one tick change as the panel renders it: the
//                             summary, the saved record of the ticked groups
//                             and its comparison with the open plan
//   DryRun/10000              the output check of 10,000 lights, no target yet
//   RecheckLinks/10000        the check again after a hard-link output (the
//                             targets are the raw files' own inodes: no hashing)
//   Output/<copy|link>/2000   the output run itself, 2,000 files of 256 KB, with
//                             bytes per second and wall and processor time per
//                             file; compare with VerifiedCopyAlone
//   VerifiedCopyAlone/2000    copy_verified of the same files without the run
//   Removal/2000              check and removal of that output
//   ListOutputs/1000          the project's outputs among 1,000 manifests
#include "base/paths.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/manifest.h"
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/night.h"
#include "domain/night/retrospect.h"
#include "domain/stacking/stacking.h"
#include "domain/stacking/stacking_output.h"
#include "support/bench_catalogue.h"

#include <QDate>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace keldary;
namespace fs = std::filesystem;
namespace so = keldary::stacking_output;

namespace {

// Returns an empty folder. Whatever an earlier call with the same name left there is deleted, so
// two fixtures that must coexist need different names. The first call also creates the private
// data folder and points the XDG variables at it.
fs::path scratch(const std::string& name)
{
    const fs::path p = bench::private_data_home() / ("stacking-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Writes in blocks of at most 1 MiB and trims the last one: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
// With zero bytes the loop does not run and an empty file remains.
void write_bytes(const fs::path& p, size_t bytes, char fill)
{
    std::ofstream out(p, std::ios::binary);
    std::string block(std::min<size_t>(bytes, 1 << 20), fill);
    for (size_t done = 0; done < bytes; done += block.size())
        out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
}

// A project of judged capture blocks, one night each, whose lights went
// through a dual-band filter (two line groups a block) and lie on disk.
struct JudgedProject {
    // Kept so that a later call can open the same database again instead of filling a new one.
    fs::path file;
    int64_t project_id = 0;
    std::vector<int64_t> blocks;
};

// Builds the project on the first call and reopens its database on later ones. The sizes count on
// that first call alone: a later call with other numbers gets the project already built, so its
// callers have to register the same arguments. The returned reference stays valid until the
// process ends, but the database is open just until the next db::reset.
const JudgedProject& judged_project(int blocks, int lights)
{
    static std::optional<JudgedProject> built;
    // Closes the catalogue another benchmark may have left open, before this one's file is opened.
    db::reset();
    if (built) {
        db::init(built->file);
        return *built;
    }
    JudgedProject p;
    const fs::path dir = scratch("judged");
    const fs::path disk = dir / "disk";
    p.file = dir / "catalogue.db";
    db::init(p.file);
    db::session_scope([&](db::Session& s) {
        // The mount is the folder the files are written to below, so mount plus relative_path
        // names a real file.
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Archive', 'vol-a', ?)",
                  disk.string());
        // The first site in a new database, which is the site id 1 that the block insert refers
        // to.
        s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) VALUES"
               " ('Garden', 48.1, 11.6, 21.3, 'Europe/Berlin', '#76a5f5')");
        // Two lines on one filter are what turn 300 blocks into 600 line groups.
        s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES
            ('Duo', 'dual', '[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, {"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]'))");
        s.exec("INSERT INTO project (name, ra, dec, status, hidden, in_statistics, created_at) VALUES "
               "('M 42', 83.82, -5.39, 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
        p.project_id = s.last_insert_id();
        // Both statements are prepared once and reset after each run, which matters at 30,000
        // frame rows.
        auto& add_block = s.prepare("INSERT INTO session (project_id, session_date, site_id) VALUES (?, ?, 1)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, captured_at,"
            " frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, quality, analysis_status,"
            " analysis_status_source, created_at) VALUES (?, ?, 1, ?, ?, ?, 'light', 300.0, 'Duo', 83.82, -5.39, ?,"
            " ?, ?, '2026-01-01T00:00:00+00:00')");
        // Whole-number division: a remainder is dropped, so `lights` should be a multiple of
        // `blocks`. 30,000 over 300 gives 100 a block.
        const int per_block = lights / blocks;
        for (int b = 0; b < blocks; ++b) {
            // One calendar day per block, so no two blocks share a night; 300 blocks reach from
            // 2025-10-01 to 2026-07-27.
            const QDate date = QDate(2025, 10, 1).addDays(b);
            const std::string night = date.toString(Qt::ISODate).toStdString();
            add_block.bind_all(p.project_id, night);
            add_block.run();
            add_block.reset();
            // Taken before the frame inserts, which would replace it.
            const int64_t block = s.last_insert_id();
            p.blocks.push_back(block);
            fs::create_directories(disk / night);
            // The start of the series in milliseconds, nine hours after the window opens. Frames
            // then follow 200 seconds apart, so the last of 100 begins 5.5 hours later.
            const double evening = night::window_start_ms(date, 11.6, "Europe/Berlin") + 9 * 3'600'000.0;
            for (int k = 0; k < per_block; ++k) {
                const std::string name = "Light_" + std::to_string(k) + ".fits";
                // One byte is enough for the file to exist; 30,000 full-size lights would only
                // cost disk space.
                std::ofstream(disk / night / name).put('x');
                // Every 40th decided by hand, so the plan has manual members.
                const bool hand = k % 40 == 3;
                // In a block of 100, frames 3, 43 and 83 are manual, and of these 3 and 83 are
                // excluded while 43 is included. The background cycles through 100 to 106 at a
                // fixed noise of 3, so the values vary a little within a night.
                add_frame.bind_all(block, p.project_id, night + "/" + name, name,
                                   format_iso_utc(*night::to_datetime(evening + k * 200'000.0)),
                                   "{\"background\": " + json_float(100.0 + k % 7) + ", \"noise\": 3.0}",
                                   std::string(hand && k % 80 == 3 ? "excluded" : "included"),
                                   std::string(hand ? "manual" : "auto"));
                add_frame.run();
                add_frame.reset();
            }
        }
        // Runs once the blocks are complete and inside the same session as the inserts, so the
        // judging is part of the setup and not of a timed loop.
        assessment::assess(s, p.blocks, settings::DEFAULTS);
    });
    // Set last: if anything above throws, `built` stays empty and the next call starts over in an
    // emptied folder.
    built = std::move(p);
    return *built;
}

void Preview(benchmark::State& state)
{
    // Outside the loop, so neither the filling nor the reopening of the catalogue is timed.
    const auto& p = judged_project(int(state.range(0)), int(state.range(1)));
    size_t groups = 0;
    for (auto _ : state)
        db::session_scope([&](db::Session& s) {
            const auto preview = stacking::build_preview(s, p.project_id);
            groups = preview->groups.size();
            benchmark::DoNotOptimize(preview);
        });
    state.counters["line_groups"] = double(groups);
    // Lets the next benchmark open its own catalogue instead of working on this one.
    db::reset();
}
// Three repetitions of one pass each. Every repetition enters the function anew, and so goes
// through closing and reopening the database before it measures.
BENCHMARK(Preview)->Args({300, 30000})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void NightReviews(benchmark::State& state)
{
    const auto& p = judged_project(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        db::session_scope([&](db::Session& s) {
            // Loaded once per pass and shared by the blocks, so the figure is that of the reviews
            // and not of 300 settings reads.
            const settings::AssessmentSettings tunables = settings::load(s);
            for (int64_t block : p.blocks) benchmark::DoNotOptimize(retrospect::retrospect(s, block, tunables));
        });
    db::reset();
}
BENCHMARK(NightReviews)->Args({300, 30000})->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Builds a preview in memory, without a database. `frames` counts group memberships, not distinct
// frames: 600 groups and 30,000 give 50 per group, but each pair of groups shares its ids, so
// 15,000 different frames exist.
stacking::StackingPreview synthetic_preview(int groups, int frames)
{
    stacking::StackingPreview p;
    p.project_id = 1;
    const int per = frames / groups;
    for (int g = 0; g < groups; ++g) {
        stacking::PlanGroup group;
        // Groups 0 and 1 belong to block 1, groups 2 and 3 to block 2, and so on.
        group.session_id = g / 2 + 1;
        group.night = "2026-01-01";
        group.filter_name = "Duo";
        group.line = g % 2 ? "OIII" : "Ha";
        // Dual-band: both lines of a block share their frames.
        const int first = (g / 2) * per + 1;
        // The three lists are nested: frame_ids lies within assessed_frame_ids, and that within
        // captured_frame_ids. With 50 frames, 45 are assessed and 38 selected. The second group of
        // a pair writes the same frame_seconds entries again, which changes nothing.
        for (int i = 0; i < per; ++i) {
            const int64_t id = first + i;
            group.captured_frame_ids.push_back(id);
            if (i % 10) group.assessed_frame_ids.push_back(id);
            if (i % 10 && i % 7) group.frame_ids.push_back(id);
            p.frame_seconds[id] = 300.0;
        }
        p.groups.push_back(std::move(group));
    }
    return p;
}

void TickChange(benchmark::State& state)
{
    const auto preview = synthetic_preview(int(state.range(0)), int(state.range(1)));
    stacking::KeySet keys = preview.default_keys();
    // Recorded before the first tick change, with the default keys, so the comparison in the loop
    // runs against a fixed plan.
    const Json saved = stacking::selection_record(preview, keys);
    // A group from the middle of the list. The list must not be empty.
    const auto toggled = preview.groups[preview.groups.size() / 2].key();
    bool on = true;
    for (auto _ : state) {
        // Odd passes take the group out and even ones put it back, so the keys stay within one
        // tick of where they started and both directions are timed.
        if (on)
            keys.erase(toggled);
        else
            keys.insert(toggled);
        on = !on;
        benchmark::DoNotOptimize(preview.summary(keys));
        benchmark::DoNotOptimize(stacking::matches_snapshot(saved, preview, keys));
    }
}
BENCHMARK(TickChange)->Args({600, 30000})->Unit(benchmark::kMillisecond);

// A project with `frames` lights on disk below `disk`, and a saved plan of them in 20 groups.
stacking::StoredPlan output_fixture(const fs::path& disk, int frames, size_t bytes)
{
    // Uses the default catalogue in the private data folder. Calls from several benchmarks add
    // their rows to that same catalogue, each with a location and project of its own.
    bench::private_data_home();
    db::init();
    return db::session_scope([&](db::Session& s) {
        // The volume id contains the folder name, which keeps the locations of different
        // benchmarks apart.
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Bench', ?, ?)",
                  "vol-stacking-" + disk.filename().string(), disk.string());
        const int64_t location = s.last_insert_id();
        s.exec("INSERT INTO project (name, status, created_at) VALUES ('NGC 7000', 'active', "
               "'2026-01-01T00:00:00+00:00')");
        const int64_t project = s.last_insert_id();
        auto& insert = s.prepare("INSERT INTO frame (project_id, storage_location_id, relative_path, file_name, "
                                 "file_size_bytes, frame_type, analysis_status, analysis_status_source, created_at) "
                                 "VALUES (?, ?, ?, ?, ?, 'light', 'included', 'auto', '2026-01-01T00:00:00+00:00')");
        Json groups = Json::array();
        for (int g = 0; g < 20; ++g) {
            Json group = Json::object();
            group["session_id"] = g + 1;
            // Pads the day to two digits: g = 8 gives 09 and g = 9 gives 10.
            group["night"] = "2026-01-" + std::string(g < 9 ? "0" : "") + std::to_string(g + 1);
            group["filter"] = "Ha";
            group["line"] = "Ha";
            group["frame_ids"] = Json::array();
            groups.push_back(group);
        }
        for (int i = 0; i < frames; ++i) {
            // Frames are dealt out in turn, so frame 43 goes to folder n3 and group 3. With 2,000
            // frames each group gets 100, with 10,000 it gets 500.
            const std::string rel = "n" + std::to_string(i % 20) + "/Light_" + std::to_string(i) + ".fits";
            fs::create_directories((disk / rel).parent_path());
            // The fill letter repeats after 26 files, so frames 0 and 26 have the same content and
            // differ by name alone.
            write_bytes(disk / rel, bytes, char('a' + i % 26));
            // The catalogue size is the number of bytes just written, so record and file agree.
            insert.bind_all(project, location, rel, fs::path(rel).filename().string(), int64_t(bytes));
            insert.run();
            insert.reset();
            // Has to follow the insert it belongs to, and come before `groups` is copied into the
            // record below.
            groups[i % 20]["frame_ids"].push_back(s.last_insert_id());
        }
        Json record = Json::object();
        record["version"] = 1;
        record["project_id"] = project;
        record["groups"] = groups;
        db::StackingPlan row;
        row.project_id = project;
        row.name = "Final";
        row.normalized_name = "final";
        row.selection = record;
        row.created_at = row.updated_at = "2026-01-01T00:00:00+00:00";
        // The insert comes before the return value is put together, because that carries row.id.
        db::insert(s, row);
        return stacking::StoredPlan{row.id, project, row.name, record, row.created_at, row.updated_at};
    });
}

// Plans the output in a session of its own and returns the plan by value, so so::execute can run
// after that session has closed. Layout and last argument are the same for each benchmark that
// calls it; the root and the mode vary.
so::OutputPlan check(const stacking::StoredPlan& saved, const fs::path& root, const char* mode)
{
    return db::session_scope(
        [&](db::Session& s) { return so::build_plan(s, saved, root, so::LAYOUT_SIGNAL_NIGHT, mode, false); });
}

void DryRun(benchmark::State& state)
{
    const fs::path disk = scratch("dry-disk");
    // Sixteen bytes a file: the cost to measure is that per file, not that of reading data.
    const auto saved = output_fixture(disk, int(state.range(0)), 16);
    // Lies beside the source folder and is not created here, so each pass finds the same state,
    // without targets.
    const fs::path root = disk.parent_path() / "dry-out";
    for (auto _ : state) benchmark::DoNotOptimize(check(saved, root, so::MODE_COPY));
    fs::remove_all(disk);
}
BENCHMARK(DryRun)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void RecheckLinks(benchmark::State& state)
{
    const fs::path disk = scratch("link-disk");
    const auto saved = output_fixture(disk, int(state.range(0)), 16);
    // Below the source folder and thus on the same file system, which hard links require.
    const fs::path root = disk / "links";
    // The links are made once, before timing starts. Each check in the loop then meets targets
    // that already exist.
    so::execute(check(saved, root, so::MODE_HARDLINK));
    for (auto _ : state) benchmark::DoNotOptimize(check(saved, root, so::MODE_HARDLINK));
    fs::remove_all(disk);
}
BENCHMARK(RecheckLinks)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 2,000 files of this size come to 500 MiB.
constexpr size_t kFileBytes = 256 * 1024;

// Wall and processor time of one timed section, for the per-file figures (the
// disk's syncs show in the wall time only).
class FileClock {
public:
    // Each start needs a stop after it. The totals add up over several pairs, and whatever happens
    // between a stop and the next start is left out.
    void start()
    {
        wall_ = std::chrono::steady_clock::now();
        cpu_ = cpu_seconds();
    }
    void stop()
    {
        // The steady clock does not jump when the system time is set, so the difference cannot
        // turn negative.
        wall_total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        cpu_total_ += cpu_seconds() - cpu_;
    }
    // `files` is the number over all passes, not per pass, since the totals cover them all. It
    // must not be zero.
    void report(benchmark::State& state, int64_t files) const
    {
        state.counters["wall_ms_per_file"] = 1000.0 * wall_total_ / double(files);
        state.counters["cpu_ms_per_file"] = 1000.0 * cpu_total_ / double(files);
    }

private:
    // Processor time of the whole process, with all its threads, so work spread over several
    // threads can exceed the wall time. 2 s and 500,000,000 ns give 2.5.
    static double cpu_seconds()
    {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_ = 0.0, wall_total_ = 0.0, cpu_total_ = 0.0;
};

void Output(benchmark::State& state)
{
    // The second argument picks the mode: 0 copies, 1 makes hard links. Each mode gets its own
    // folder.
    const bool link = state.range(1) != 0;
    const int files = int(state.range(0));
    const fs::path disk = scratch(link ? "out-link" : "out-copy");
    const auto saved = output_fixture(disk, files, kFileBytes);
    FileClock clock;
    // Numbers the output folders, so a further pass would again write to a new folder instead of
    // meeting the targets of the last one.
    int round = 0;
    for (auto _ : state) {
        // The output check has its own benchmark and is kept out of this one, both from the
        // framework's timer and from FileClock, which starts after the plan is ready.
        state.PauseTiming();
        const auto plan =
            check(saved, disk / ("out" + std::to_string(round++)), link ? so::MODE_HARDLINK : so::MODE_COPY);
        state.ResumeTiming();
        clock.start();
        benchmark::DoNotOptimize(so::execute(plan));
        clock.stop();
    }
    // In link mode this counts the size of the linked files and not data written, so the bytes per
    // second of the two modes do not mean the same.
    state.SetBytesProcessed(int64_t(state.iterations()) * files * int64_t(kFileBytes));
    clock.report(state, int64_t(state.iterations()) * files);
    fs::remove_all(disk);
}
BENCHMARK(Output)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// Needs no catalogue: it writes files of the same number, size and fill as Output and copies them
// one after another, which leaves the bare cost of copy_verified to compare with.
void VerifiedCopyAlone(benchmark::State& state)
{
    const int files = int(state.range(0));
    const fs::path disk = scratch("copy-alone");
    std::vector<fs::path> sources;
    for (int i = 0; i < files; ++i) {
        sources.push_back(disk / "raw" / ("f" + std::to_string(i) + ".fits"));
        fs::create_directories(sources.back().parent_path());
        write_bytes(sources.back(), kFileBytes, char('a' + i % 26));
    }
    FileClock clock;
    int round = 0;
    for (auto _ : state) {
        const fs::path out = disk / ("out" + std::to_string(round++));
        // Creating the folder falls inside the framework's time but before FileClock starts, so
        // the per-file figures do not contain it.
        fs::create_directories(out);
        clock.start();
        for (const auto& src : sources) benchmark::DoNotOptimize(file_ops::copy_verified(src, out / src.filename()));
        clock.stop();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * files * int64_t(kFileBytes));
    clock.report(state, int64_t(state.iterations()) * files);
    fs::remove_all(disk);
}
BENCHMARK(VerifiedCopyAlone)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void Removal(benchmark::State& state)
{
    const int files = int(state.range(0));
    const fs::path disk = scratch("removal");
    const auto saved = output_fixture(disk, files, kFileBytes);
    FileClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        // The output to be removed is written anew in each pass while the timer is paused. The
        // folder name can stay the same because the removal follows in the same pass.
        const auto manifest = so::execute(check(saved, disk / "out", so::MODE_COPY));
        state.ResumeTiming();
        clock.start();
        // Both steps are timed: building the removal plan from the manifest file, then carrying it
        // out.
        benchmark::DoNotOptimize(so::execute_removal(so::build_removal_plan(manifest.path())));
        clock.stop();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * files * int64_t(kFileBytes));
    clock.report(state, int64_t(state.iterations()) * files);
    fs::remove_all(disk);
}
BENCHMARK(Removal)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void ListOutputs(benchmark::State& state)
{
    const fs::path folder = scratch("manifests");
    for (int i = 0; i < state.range(0); ++i) {
        Json further = Json::object();
        // Spreads the manifests over 50 projects, so project 7, asked for below, owns 20 of 1,000:
        // numbers 7, 57, 107 and so on.
        further["project_id"] = i % 50;
        further["project_name"] = "P";
        further["stacking_plan_id"] = i;
        further["stacking_plan_name"] = "Plan";
        further["output_mode"] = "copy";
        // `folder` keeps the manifests in the scratch folder, the same one the timed listing
        // reads.
        auto m = file_ops::Manifest::create("/tmp/out", file_ops::STACKING_OUTPUT, further, folder);
        // Twenty records in each manifest, 20,000 in all, give the files a body beyond their
        // project fields.
        for (int k = 0; k < 20; ++k)
            m.record({k, "/raw/" + std::to_string(k), "/tmp/out/" + std::to_string(k), "copy_verify",
                      std::string(64, 'a'), 1000, "2026-01-01T00:00:00+00:00"});
        // The first count matches the twenty records written above.
        m.finish(20, 0);
    }
    for (auto _ : state) benchmark::DoNotOptimize(so::output_manifests(7, {3, 4}, folder));
    fs::remove_all(folder);
}
BENCHMARK(ListOutputs)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// The folder is removed after Shutdown, when no benchmark still uses the database; the removal
// closes the database before it deletes the files.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Everything the runs wrote lives in the private data folder.
    bench::remove_private_data_home();
    return 0;
}
