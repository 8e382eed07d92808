// The reads the dossier makes beside `projects::detail`, one by one, over the
// projects area's catalogue (10^6 frames by default): a project of about
// 2,000 lights in 30 capture blocks (Arg 2000) and one of about 20,000 lights
// in 300 blocks (Arg 20000). CPU time of the whole process.
//   Readiness        `project_readiness::readiness` of the dossier
//   ReadinessWholeInventory  the same over the whole archive's filter
//                    inventory, as it was read before (baseline)
//   SignalLines      `capture_goals::project_signal_lines` of its filter names
//   SignalLinesWholeInventory  the same over the whole inventory (baseline)
//   NightRetrospect  `retrospect::retrospect` of the chosen (latest) night's
//                    capture blocks, as the dossier's night review reads it
//   NightQuality     `quality::frame_quality` of those blocks alone
//   Framing          `framing::framing` of the project
// KELDARY_BENCH_FRAMES sets the catalogue size (default 1,000,000).
// KELDARY_BENCH_CATALOGUE names a file: read from it when it exists, else the
// catalogue is written and then copied there, so runs (and builds of other
// revisions) measure the same catalogue without writing it again.
#include "db/engine.h"
#include "db/features.h"
#include "domain/context/filters.h"
#include "domain/figures/stats.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/quality.h"
#include "domain/night/retrospect.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "domain/sky/framing.h"
#include "support/bench_env.h"
#include "support/projects_area_catalogue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace keldary;

namespace {

int catalogue_frames() { return bench::env_count("KELDARY_BENCH_FRAMES", 1000000); }

struct Catalogue {
    int64_t large = 0;
    int64_t medium = 0;
};

const Catalogue& catalogue()
{
    static const Catalogue made = [] {
        const char* kept = std::getenv("KELDARY_BENCH_CATALOGUE");
        if (kept && std::filesystem::exists(kept)) {
            bench::private_data_home();
            db::init(std::filesystem::path(kept));
        } else {
            bench::ProjectsAreaShape shape;
            shape.frames = catalogue_frames();
            const bench::ProjectsArea area = bench::fill_projects_area(shape);
            bench::add_copied_project(area.large, 30);
            db::session_scope([&](db::Session& s) {
                features::Features on = features::load(s);
                on.orbel = true;
                features::save(s, on);
            });
            if (kept) {
                const auto path = db::current_engine()->path();
                db::reset();  // the last connection folds the write-ahead log into the file
                std::filesystem::copy_file(path, kept);
                db::init(path);
            }
        }
        Catalogue c;
        db::session_scope([&](db::Session& s) {
            c.large = s.scalar_int("SELECT id FROM project WHERE name = 'NGC 7000 Dossier'").value_or(0);
            c.medium = s.scalar_int("SELECT id FROM project WHERE name = 'NGC 7000 Season'").value_or(0);
        });
        return c;
    }();
    return made;
}

int64_t project_of_size(int64_t lights) { return lights >= 20000 ? catalogue().large : catalogue().medium; }

template <class Read>
void run_read(benchmark::State& state, Read read)
{
    for (auto _ : state) db::session_scope([&](db::Session& s) { read(s); });
}

struct Dossier {
    std::vector<int64_t> panel_ids;
    std::optional<projects::ProjectDetail> detail;
    std::optional<framing::Framing> field;
    std::vector<std::string> filter_names;
    std::vector<int64_t> chosen_night;
};

Dossier dossier_of(int64_t lights)
{
    const int64_t id = project_of_size(lights);
    return db::session_scope([&](db::Session& s) {
        Dossier d;
        d.panel_ids = mosaic::panel_ids(s, id);
        d.detail = projects::detail(s, id, d.panel_ids);
        d.field = framing::framing(s, id, d.panel_ids);
        if (d.detail)
            for (const auto& f : d.detail->filters) d.filter_names.push_back(f.filter_name);
        const auto nights = stats::session_activity(s, std::nullopt, id);
        if (!nights.empty()) d.chosen_night = nights.back().session_ids;
        return d;
    });
}

void Readiness(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    if (!d.detail || !d.field) {
        state.SkipWithError("the project has no dossier or no framing");
        return;
    }
    run_read(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(project_readiness::readiness(s, *d.detail, *d.field, d.panel_ids));
    });
}

void ReadinessWholeInventory(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    if (!d.detail || !d.field) {
        state.SkipWithError("the project has no dossier or no framing");
        return;
    }
    run_read(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(
            project_readiness::readiness(s, *d.detail, *d.field, d.panel_ids, filters::filter_inventory(s)));
    });
}

void SignalLinesWholeInventory(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    run_read(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(capture_goals::project_signal_lines(
            capture_goals::described_filters(filters::filter_inventory(s)), d.filter_names));
    });
}

void SignalLines(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    run_read(state,
             [&](db::Session& s) { benchmark::DoNotOptimize(capture_goals::project_signal_lines(s, d.filter_names)); });
}

void NightRetrospect(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    const auto tunables = db::session_scope([](db::Session& s) { return settings::load(s); });
    run_read(state, [&](db::Session& s) {
        for (int64_t block : d.chosen_night) benchmark::DoNotOptimize(retrospect::retrospect(s, block, tunables));
    });
    state.counters["blocks"] = double(d.chosen_night.size());
}

void NightQuality(benchmark::State& state)
{
    const Dossier d = dossier_of(state.range(0));
    run_read(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(quality::frame_quality(s, quality::DEFAULT_OUTLIER_Z, d.chosen_night));
    });
}

void Framing(benchmark::State& state)
{
    const int64_t id = project_of_size(state.range(0));
    const Dossier d = dossier_of(state.range(0));
    run_read(state, [&](db::Session& s) { benchmark::DoNotOptimize(framing::framing(s, id, d.panel_ids)); });
}

#define DOSSIER_READ(name)                                                                                             \
    BENCHMARK(name)->Arg(2000)->Arg(20000)->MeasureProcessCPUTime()->Iterations(10)->Unit(benchmark::kMillisecond)

DOSSIER_READ(Readiness);
DOSSIER_READ(ReadinessWholeInventory);
DOSSIER_READ(SignalLines);
DOSSIER_READ(SignalLinesWholeInventory);
DOSSIER_READ(NightRetrospect);
DOSSIER_READ(NightQuality);
DOSSIER_READ(Framing);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();  // a kept catalogue lives outside it
    return 0;
}
