// The project dossier and what reads it, on a catalogue of one million frames
// and a thousand projects, one of which holds 20,000 raw lights over 200
// nights (three narrowband filters and a dual-band one, model verdicts with
// line details on half the nights, four goals, two sites, darks in the pool).
//
//   Detail                     the whole dossier, read on every reload of the
//                              project page (aim: under 100 ms)
//   DetailByFigures            the same figures each read on its own
//   Figure/<name>              each figure the dossier reads, on its own; the
//                              calibration groups narrowed to the project and
//                              over the whole archive side by side
//   GoalProgress               the goals alone, per mosaic panel (aim: 20 ms)
//   GoalProgressByFigures      the two figures the goals used to be read from
//   LightRows/night, /project  the Frames tab: one night (aim: 5 ms), the
//                              whole project
//   Readiness                  the readiness record of one reload
//   MosaicSummary              a mosaic of ten panels
//   VisibilityOverview         the settings page's project list (aim: 300 ms)
//   SetHidden                  one click on a visibility flag (aim: 50 ms)
// KELDARY_BENCH_FRAMES sets the archive size; KELDARY_BENCH_KEEP keeps the
// catalogue and KELDARY_BENCH_REUSE reads a kept one again, so an older build
// can be run against the same catalogue; KELDARY_BENCH_PRAGMA tries another
// connection setting.
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "domain/night/assessment.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "domain/projects/visibility.h"
#include "domain/sky/framing.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace keldary;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 1000000);
    return n;
}

bench::DossierProject find_dossier()
{
    bench::DossierProject d;
    db::session_scope([&](db::Session& s) {
        d.project_id = s.scalar_int("SELECT id FROM project WHERE name = 'NGC 7000 Dossier'").value_or(0);
        d.mosaic_id = s.scalar_int("SELECT id FROM project WHERE name = 'Dossier Mosaic'").value_or(0);
        auto& blocks = s.prepare("SELECT id FROM session WHERE project_id = ? ORDER BY session_date, id");
        blocks.bind_all(d.project_id);
        while (blocks.step()) d.session_ids.push_back(blocks.get_int(0));
        blocks.reset();
        auto& panels = s.prepare("SELECT id FROM project WHERE mosaic_id = ? ORDER BY id");
        panels.bind_all(d.mosaic_id);
        while (panels.step()) d.panel_ids.push_back(panels.get_int(0));
        panels.reset();
    });
    return d;
}

// KELDARY_BENCH_PRAGMA ("cache_size = -65536", "mmap_size = 268435456") is
// run on the benchmarks' connection, to weigh the connection's own settings
// against others in one build.
void set_connection_pragma()
{
    const char* v = std::getenv("KELDARY_BENCH_PRAGMA");
    if (!v || !*v) return;
    db::session_scope([&](db::Session& s) { s.exec(std::string("PRAGMA ") + v); });
}

const bench::DossierProject& dossier()
{
    static const bench::DossierProject built = [] {
        bench::DossierProject d;
        if (bench::open_reused_catalogue()) {
            d = find_dossier();
        } else {
            bench::fill_catalogue({frames(), 60, 1000});
            d = bench::add_dossier_project();
        }
        set_connection_pragma();
        return d;
    }();
    return built;
}

template <class F>
void in_session(benchmark::State& state, F&& body)
{
    dossier();
    for (auto _ : state) db::session_scope([&](db::Session& s) { body(s); });
}

void Detail(benchmark::State& state)
{
    const int64_t id = dossier().project_id;
    size_t nights = 0;
    in_session(state, [&](db::Session& s) {
        auto d = projects::detail(s, id);
        nights = d->project_nights.size();
        benchmark::DoNotOptimize(d);
    });
    state.counters["nights"] = double(nights);
}
BENCHMARK(Detail)->Unit(benchmark::kMillisecond);

// The dossier's figures each read on its own, in the order the dossier uses
// them: what a dossier cost before its figures came from one read.
void DetailByFigures(benchmark::State& state)
{
    const auto& d = dossier();
    in_session(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(s.scalar_int("SELECT COUNT(*) FROM project WHERE id = ?", d.project_id));
        benchmark::DoNotOptimize(projects::project_nights(s, {d.project_id}));
        benchmark::DoNotOptimize(assessment::line_summary(s, d.project_id));
        benchmark::DoNotOptimize(projects::filter_analysis(s, d.project_id));
        benchmark::DoNotOptimize(calibration::requirements(s, true, std::string("NGC 7000 Dossier")));
        benchmark::DoNotOptimize(projects::capture_settings(s, {d.project_id}));
        benchmark::DoNotOptimize(projects::exclusion_causes(s, d.project_id));
        benchmark::DoNotOptimize(projects::equipment(s, {d.project_id}));
    });
}
BENCHMARK(DetailByFigures)->Unit(benchmark::kMillisecond);

void DetailOfMosaic(benchmark::State& state)
{
    const auto& d = dossier();
    in_session(state, [&](db::Session& s) { benchmark::DoNotOptimize(projects::detail(s, d.mosaic_id, d.panel_ids)); });
}
BENCHMARK(DetailOfMosaic)->Unit(benchmark::kMillisecond);

struct Figure {
    const char* name;
    std::function<void(db::Session&, const bench::DossierProject&)> read;
};

const std::vector<Figure>& figures()
{
    static const std::vector<Figure> list{
        {"filters",
         [](db::Session& s, const auto& d) { benchmark::DoNotOptimize(projects::filter_analysis(s, d.project_id)); }},
        {"nights",
         [](db::Session& s, const auto& d) { benchmark::DoNotOptimize(projects::project_nights(s, {d.project_id})); }},
        {"lines",
         [](db::Session& s, const auto& d) { benchmark::DoNotOptimize(assessment::line_summary(s, d.project_id)); }},
        {"acquisitions",
         [](db::Session& s, const auto& d) {
             benchmark::DoNotOptimize(projects::capture_settings(s, {d.project_id}));
         }},
        {"exclusion causes",
         [](db::Session& s, const auto& d) { benchmark::DoNotOptimize(projects::exclusion_causes(s, d.project_id)); }},
        {"equipment",
         [](db::Session& s, const auto& d) { benchmark::DoNotOptimize(projects::equipment(s, {d.project_id})); }},
        {"calibration groups, narrowed",
         [](db::Session& s, const auto&) {
             benchmark::DoNotOptimize(calibration::requirements(s, true, std::string("NGC 7000 Dossier")));
         }},
        {"calibration groups, whole archive",
         [](db::Session& s, const auto&) { benchmark::DoNotOptimize(calibration::requirements(s, true)); }},
        // The lights half of the narrowed groups; the rest is the pool read and the matching.
        {"calibration light groups, narrowed",
         [](db::Session& s, const auto&) {
             benchmark::DoNotOptimize(calibration::light_groups(s, std::string("NGC 7000 Dossier")));
         }},
    };
    return list;
}

void DetailFigure(benchmark::State& state)
{
    const Figure& f = figures()[size_t(state.range(0))];
    state.SetLabel(f.name);
    const auto& d = dossier();
    in_session(state, [&](db::Session& s) { f.read(s, d); });
}
BENCHMARK(DetailFigure)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void GoalProgress(benchmark::State& state)
{
    const int64_t id = dossier().project_id;
    in_session(state, [&](db::Session& s) { benchmark::DoNotOptimize(projects::goal_progress(s, id)); });
}
BENCHMARK(GoalProgress)->Unit(benchmark::kMillisecond);

// The goals from the two figures they were read from before: every filter
// row and every line summary of the project.
void GoalProgressByFigures(benchmark::State& state)
{
    const int64_t id = dossier().project_id;
    in_session(state, [&](db::Session& s) {
        benchmark::DoNotOptimize(projects::filter_analysis(s, id));
        benchmark::DoNotOptimize(assessment::line_summary(s, id));
    });
}
BENCHMARK(GoalProgressByFigures)->Unit(benchmark::kMillisecond);

void LightRowsOfOneNight(benchmark::State& state)
{
    const auto& d = dossier();
    const std::vector<int64_t> night{d.session_ids[d.session_ids.size() / 2]};
    size_t rows = 0;
    in_session(state, [&](db::Session& s) {
        auto r = projects::light_rows(s, d.project_id, night);
        rows = r.size();
        benchmark::DoNotOptimize(r);
    });
    state.counters["rows"] = double(rows);
}
BENCHMARK(LightRowsOfOneNight)->Unit(benchmark::kMillisecond);

void LightRowsOfTheProject(benchmark::State& state)
{
    const auto& d = dossier();
    size_t rows = 0;
    in_session(state, [&](db::Session& s) {
        auto r = projects::light_rows(s, d.project_id);
        rows = r.size();
        benchmark::DoNotOptimize(r);
    });
    state.counters["rows"] = double(rows);
}
BENCHMARK(LightRowsOfTheProject)->Unit(benchmark::kMillisecond);

void Readiness(benchmark::State& state)
{
    const auto& d = dossier();
    auto [detail, field] = db::session_scope([&](db::Session& s) {
        return std::make_pair(*projects::detail(s, d.project_id), *framing::framing(s, d.project_id));
    });
    in_session(state,
               [&](db::Session& s) { benchmark::DoNotOptimize(project_readiness::readiness(s, detail, field)); });
}
BENCHMARK(Readiness)->Unit(benchmark::kMillisecond);

void MosaicSummary(benchmark::State& state)
{
    const int64_t id = dossier().mosaic_id;
    in_session(state, [&](db::Session& s) { benchmark::DoNotOptimize(mosaic::summary(s, id)); });
}
BENCHMARK(MosaicSummary)->Unit(benchmark::kMillisecond);

void VisibilityOverview(benchmark::State& state)
{
    in_session(state, [&](db::Session& s) { benchmark::DoNotOptimize(projects::overview(s)); });
}
BENCHMARK(VisibilityOverview)->Unit(benchmark::kMillisecond);

void SetHidden(benchmark::State& state)
{
    const int64_t id = dossier().project_id;
    bool hidden = false;
    in_session(state, [&](db::Session& s) {
        hidden = !hidden;
        benchmark::DoNotOptimize(projects::set_hidden(s, id, hidden));
    });
}
BENCHMARK(SetHidden)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // KELDARY_BENCH_KEEP leaves the catalogue for a look at its query plans.
    bench::end_private_data_home();
    return 0;
}
