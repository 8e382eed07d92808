// Backup planning, duplicate groups and offload planning at archive scale.
//
//   BackupCandidates/100000   the projects offered for a backup (the safety
//                             snapshot) over 100,000 frames with copy evidence
//   BackupPlan/100000/300     the backup plan of every project (300) with set
//                             calibration; the files are not on disk, so each
//                             is one failed directory look-up
//   BackupMatcher/100000/300/0  the calibration matcher alone, asked once per
//                             project with lights, each answer reading the
//                             calibration again (`selected_sets`)
//   BackupMatcher/100000/300/1  the same answers from one `SetMatcher` made
//                             for the plan: the matcher's share of the plan
//   DuplicateGroups/1000000   duplicate groups over 10^6 frames, 10^4 groups
//   OffloadPlan/100000        offload groups and the plan of every run over
//                             100,000 processing files in 1,000 runs
//
// Each builds its catalogue in a private data folder under /tmp and removes
// it afterwards; the 10^6-frame catalogue takes about 1.5 GB while it runs.
// The backup rows share one archive (it takes minutes to write), kept until
// a row needs another catalogue or the program ends. Times are the process's
// CPU beside the wall clock, as other programs share the machine.
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "domain/fileops/archive_backup.h"
#include "domain/fileops/duplicates.h"
#include "domain/fileops/offload.h"
#include "domain/safety/backup_candidates.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

std::pair<int, int> kept_archive{0, 0};  // (frames, projects) of the archive on disk

void backup_archive(int frames, int projects)
{
    if (kept_archive == std::make_pair(frames, projects)) return;
    if (kept_archive.first) bench::remove_private_data_home();
    bench::private_data_home();
    bench::fill_catalogue({frames, 60, std::max(1, frames / projects)});
    bench::fill_calibration_library();
    bench::add_safety_evidence();
    kept_archive = {frames, projects};
}

// Before a row writes a catalogue of its own.
void drop_backup_archive()
{
    if (!kept_archive.first) return;
    bench::remove_private_data_home();
    kept_archive = {0, 0};
}

void BackupCandidates(benchmark::State& state)
{
    backup_archive(int(state.range(0)), 300);
    size_t offered = 0;
    for (auto _ : state) {
        const auto list = db::session_scope([](db::Session& s) { return candidates(s); });
        offered = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["projects"] = double(offered);
}

void BackupPlanAll(benchmark::State& state)
{
    backup_archive(int(state.range(0)), int(state.range(1)));
    size_t items = 0, needs = 0;
    for (auto _ : state) {
        const BackupPlan plan =
            db::session_scope([](db::Session& s) { return build_plan(s, std::nullopt, "/tmp/keldary-bench-backup"); });
        items = plan.items.size();
        needs = plan.needs.size();
        benchmark::DoNotOptimize(plan.items.data());
    }
    state.counters["items"] = double(items);
    state.counters["needs"] = double(needs);
}

void BackupMatcher(benchmark::State& state)
{
    backup_archive(int(state.range(0)), int(state.range(1)));
    std::vector<std::vector<int64_t>> lights;
    db::session_scope([&](db::Session& s) {
        auto& st = s.prepare("SELECT project_id, id FROM frame WHERE frame_type = 'light' AND project_id IS NOT NULL "
                             "AND processing_origin IS NULL ORDER BY project_id, id");
        int64_t current = -1;
        while (st.step()) {
            if (st.get_int(0) != current) {
                current = st.get_int(0);
                lights.emplace_back();
            }
            lights.back().push_back(st.get_int(1));
        }
        st.reset();
    });
    const bool once = state.range(2) != 0;
    for (auto _ : state)
        db::session_scope([&](db::Session& s) {
            if (once) {
                calibration::SetMatcher matcher(s);
                for (const auto& ids : lights) benchmark::DoNotOptimize(matcher.selected_sets(s, ids).size());
            } else {
                for (const auto& ids : lights) benchmark::DoNotOptimize(calibration::selected_sets(s, ids).size());
            }
        });
    state.counters["projects"] = double(lights.size());
}

void DuplicateGroups(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const int groups = int(state.range(1));
    drop_backup_archive();
    bench::private_data_home();
    bench::fill_catalogue({frames});
    // Every frame a checksum of its own but the first 3 * groups, which share
    // theirs in threes (three consecutive frames lie in one capture block,
    // so on one storage location).
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE frame SET file_hash = printf('%064x', CASE WHEN id <= ? THEN (id - 1) / 3 ELSE id + ? END)",
                  int64_t(3) * groups, int64_t(frames));
    });
    size_t found = 0;
    for (auto _ : state) {
        const auto list = db::session_scope([](db::Session& s) { return duplicates::groups(s); });
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["groups"] = double(found);
    bench::remove_private_data_home();
}

void OffloadPlan(benchmark::State& state)
{
    const int artifacts = int(state.range(0));
    const int runs = 1000;
    drop_backup_archive();
    bench::private_data_home();
    db::init();
    db::session_scope([&](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Archive', 'vol-a', '/')");
        auto& add = s.prepare(
            "INSERT INTO pipeline_artifact (storage_location_id, relative_path, file_name, file_size_bytes, kind,"
            " pipeline_stage, config_signature, described_at, created_at) VALUES (1, ?, ?, 52428800, ?, ?, ?,"
            " '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
        static const char* const stages[] = {"calibrated", "cosmetized", "debayered", "registered"};
        const int per_run = std::max(2, artifacts / runs);
        for (int r = 0; r < runs; ++r) {
            const std::string run = "Processing/NGC " + std::to_string(r / 5) + "/run-" + std::to_string(r);
            for (int i = 0; i < per_run; ++i) {
                const bool master = i == 0;
                const std::string stage = master ? "master" : stages[i % 4];
                const std::string name = (master ? "masterLight" : "light_" + std::to_string(i)) + ".xisf";
                add.bind_all(run + "/" + stage + "/" + name, name, std::string(master ? "master" : "intermediate"),
                             stage, "sig-" + std::to_string(r % 3));
                add.run();
                add.reset();
            }
        }
    });
    size_t items = 0;
    for (auto _ : state) {
        const auto plan = db::session_scope([](db::Session& s) {
            std::set<std::string> keys;
            const auto offered = offload::groups(s);
            for (const auto& g : offered) keys.insert(g.key);
            return offload::build_plan(s, offered, keys, "/tmp/keldary-bench-offload");
        });
        items = plan.items.size();
        benchmark::DoNotOptimize(plan.items.data());
    }
    state.counters["items"] = double(items);
    bench::remove_private_data_home();
}

}  // namespace

BENCHMARK(BackupCandidates)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BackupPlanAll)
    ->Name("BackupPlan")
    ->Args({100000, 300})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BackupMatcher)
    ->Args({100000, 300, 0})
    ->Args({100000, 300, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(DuplicateGroups)->Args({1000000, 10000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OffloadPlan)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    drop_backup_archive();
    return 0;
}
