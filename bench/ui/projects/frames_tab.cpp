// The Frames tab of a large project: 20,000 lights in 300 capture blocks
// inside a catalogue of KELDARY_BENCH_FRAMES frames (default 1,000,000).
// Targets: "All nights" light_rows <= 250 ms; set_nights + set_records (model
// reset, first column sizing, folding, first header read) <= 150 ms; one night
// of 300 lights end to end <= 50 ms; "Exclude by hand" over 5,000 frames
// <= 500 ms, with the reload after it reported beside it.
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/night/assessment.h"
#include "domain/projects/projects.h"
#include "support/bench_catalogue.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_frames.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

using namespace keldary;

namespace {

// These three sizes fix how the lights are spread: the first block takes 300, and the other 19,700
// go over 299 blocks. The capture times written below stay within one day only while a block holds
// at most 360 lights, so the big night can't grow past that without changing them.
constexpr int LARGE_LIGHTS = 20'000;
constexpr int LARGE_BLOCKS = 300;
constexpr int BIG_NIGHT_LIGHTS = 300;  // the first block: one night of 300 lights

// What the benchmarks need to find the project again. The night is kept as the same date text that
// is stored in session_date, and the block list has one id because each night here has one block.
struct Large {
    int64_t project = 0;
    std::string big_night;
    std::vector<int64_t> big_night_blocks;
};

// Text that is not a number counts as 0 through atoi, and a negative value is raised to 0, so
// either leaves only the large project's own frames to be asked for.
int base_frames()
{
    if (const char* v = std::getenv("KELDARY_BENCH_FRAMES")) return std::max(0, std::atoi(v));
    return 1'000'000;
}

// One project of 20,000 lights in 300 blocks, one night per block; the first
// block holds 300 lights, the rest share the remainder.
Large add_large_project()
{
    Large large;
    db::session_scope([&](db::Session& s) {
        s.exec("INSERT INTO project (name, status, created_at) VALUES ('Large field', 'active', "
               "'2026-01-01T00:00:00+00:00')");
        // Each id is read straight after its own insert, because the next insert on this
        // connection replaces it.
        large.project = s.last_insert_id();
        auto& add_block = s.prepare("INSERT INTO session (project_id, session_date, filter_name) VALUES (?, ?, ?)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, captured_at,"
            " frame_type, exposure_seconds, \"filter\", analysis_status, analysis_status_source, analysis_detail,"
            " created_at) VALUES (?, ?, 1, ?, ?, ?, 'light', 300.0, ?, ?, ?, ?,"
            " '2026-08-10T21:30:00+00:00')");
        auto& add_header = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
        static const char* const filters[] = {"Ha", "OIII", "SII"};
        int written = 0;
        for (int b = 0; b < LARGE_BLOCKS; ++b) {
            // 19,700 lights over 299 blocks give 65 each with 265 left over, so blocks 1 to 265
            // take one more. That makes 300 + 265 * 66 + 34 * 65 = 20,000.
            const int lights = b == 0 ? BIG_NIGHT_LIGHTS
                                      : (LARGE_LIGHTS - BIG_NIGHT_LIGHTS) / (LARGE_BLOCKS - 1) +
                    (b <= (LARGE_LIGHTS - BIG_NIGHT_LIGHTS) % (LARGE_BLOCKS - 1) ? 1 : 0);
            char night[16];
            // Nights lie three days apart, so no two blocks share a date: block 0 is 2023-01-01,
            // block 1 is 2023-01-04 and block 299 is 2025-06-16.
            const std::chrono::year_month_day date{
                std::chrono::sys_days{std::chrono::year{2023} / std::chrono::January / 1} + std::chrono::days{b * 3}};
            std::snprintf(night, sizeof night, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                          unsigned(date.day()));
            const std::string filter = filters[b % 3];
            add_block.bind_all(large.project, std::string(night), filter);
            add_block.run();
            add_block.reset();
            const int64_t block = s.last_insert_id();
            if (b == 0) {
                large.big_night = night;
                large.big_night_blocks = {block};
            }
            // The written counter runs on across blocks while n starts again in each, which keeps
            // every file name in the project unique.
            for (int n = 0; n < lights; ++n, ++written) {
                char captured[40];
                // One light per minute from 18:00, with the seconds scattered by n * 7. Light 299
                // gets 22:59:53, so times rise within a block and stay on the night's own date.
                std::snprintf(captured, sizeof captured, "%sT%02d:%02d:%02d+00:00", night, 18 + n / 60 % 10, n % 60,
                              (n * 7) % 60);
                const std::string name = "Large_" + filter + "_" + std::to_string(written) + ".fits";
                // Every ninth light, starting with the first, is excluded: 34 of the big night's
                // 300 and 8 in each other block. The same flag sets the usable value in the detail
                // JSON and the status column, so the two agree.
                const bool kept = n % 9 != 0;
                const std::string line = filter == "Ha" ? "Ha" : filter == "OIII" ? "OIII" : "SII";
                const std::string detail = R"({"lines": [{"line": ")" + line +
                    R"(", "bandwidth_nm": 7.0, "window_minutes": 240.0, "coverage": 1.0, "usable": )" +
                    (kept ? "true" : "false") + R"(, "sky_source": "modelled"}]})";
                const std::string header =
                    R"({"SIMPLE": true, "BITPIX": 16, "NAXIS": 2, "EXPTIME": 300.0, "FILTER": ")" + filter +
                    R"(", "DATE-OBS": ")" + captured + R"(", "GAIN": 100, "CCD-TEMP": -10.0})";
                add_frame.bind_all(block, large.project, "Large/" + std::string(night) + "/" + name, name,
                                   std::string(captured), filter, std::string(kept ? "included" : "excluded"),
                                   std::string("orbel_window"), detail);
                add_frame.run();
                add_frame.reset();
                // The id is still the frame's here, since no other insert has run since. Reading
                // it after add_header.run() would be too late.
                add_header.bind_all(s.last_insert_id(), header);
                add_header.run();
                add_header.reset();
            }
        }
    });
    return large;
}

// Built on the first call and shared by every benchmark in the process. The library may call a
// benchmark function several times to settle its iteration count, and the static keeps that from
// filling the catalogue again. Callers fetch it before their timed loop, so the build is not
// measured.
const Large& large()
{
    static Large made = [] {
        bench::fill_catalogue({.frames = base_frames()});
        return add_large_project();
    }();
    return made;
}

std::vector<stats::SessionActivity> nights_of(int64_t project)
{
    return db::session_scope([&](db::Session& s) { return stats::session_activity(s, std::nullopt, project); });
}

// The result is local to the loop body, so freeing the rows is timed along with reading them.
void BM_AllNightsLightRows(benchmark::State& state)
{
    const auto& l = large();
    size_t rows = 0;
    for (auto _ : state) {
        auto out = db::session_scope([&](db::Session& s) { return projects::light_rows(s, l.project); });
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_AllNightsLightRows)->Unit(benchmark::kMillisecond);

// A new panel each round makes every measurement a first fill. Building and destroying it happen
// with the clock stopped, and the loop runs no events, so work the panel leaves to the event loop
// is not counted.
void BM_AllNightsSetNightsAndRecords(benchmark::State& state)
{
    const auto& l = large();
    const auto nights = nights_of(l.project);
    const auto rows = db::session_scope([&](db::Session& s) { return projects::light_rows(s, l.project); });
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<ui::ProjectFramesPanel>();
        panel->resize(1600, 1000);
        state.ResumeTiming();
        panel->set_nights(nights, ui::ALL_NIGHTS);
        panel->set_records(rows);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_AllNightsSetNightsAndRecords)->Unit(benchmark::kMillisecond);

// From another night shown to the big night: read its nights and rows, then
// hand them to the panel.
void BM_OneNightEndToEnd(benchmark::State& state)
{
    const auto& l = large();
    ui::ProjectFramesPanel panel;
    panel.resize(1600, 1000);
    // Blocks are inserted one after another, so the id after the big night's belongs to block 1,
    // with 66 OIII lights. Putting those rows back before each round means the timed part always
    // replaces a different night.
    const auto other = db::session_scope([&](db::Session& s) {
        return projects::light_rows(s, l.project, std::vector<int64_t>{l.big_night_blocks[0] + 1});
    });
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.set_records(other);
        state.ResumeTiming();
        auto [nights, shown] = db::session_scope([&](db::Session& s) {
            return std::make_pair(stats::session_activity(s, std::nullopt, l.project),
                                  projects::light_rows(s, l.project, l.big_night_blocks));
        });
        panel.set_nights(nights, QString::fromStdString(l.big_night));
        panel.set_records(shown);
        rows = shown.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_OneNightEndToEnd)->Unit(benchmark::kMillisecond);

// Ids follow insertion order, so 5,000 frames cover the big night, blocks 1 to 71 in full and 14
// lights of block 72. A project with fewer frames gives a shorter list.
std::vector<int64_t> first_frames(int64_t project, int count)
{
    return db::session_scope([&](db::Session& s) {
        std::vector<int64_t> ids;
        auto& st = s.prepare("SELECT id FROM frame WHERE project_id = ? ORDER BY id LIMIT ?");
        st.bind_all(project, int64_t(count));
        while (st.step()) ids.push_back(st.get_int(0));
        st.reset();
        return ids;
    });
}

// The verdict alternates between rounds so that each one asks for a change. In the data as first
// written 604 of the 5,000 are already excluded, so the very first round has fewer to turn. The
// verdicts stay in the shared catalogue for whatever runs next.
void BM_ExcludeByHand5000(benchmark::State& state)
{
    const auto& l = large();
    const auto ids = first_frames(l.project, 5000);
    bool exclude = true;
    for (auto _ : state) {
        const std::string status = exclude ? assessment::STATUS_EXCLUDED : assessment::STATUS_INCLUDED;
        db::session_scope([&](db::Session& s) { assessment::set_by_hand(s, ids, status, std::string("trail")); });
        exclude = !exclude;
    }
    state.counters["frames"] = double(ids.size());
}
BENCHMARK(BM_ExcludeByHand5000)->Unit(benchmark::kMillisecond);

// The reload the dossier makes after a hand verdict over all nights.
void BM_ReloadAfterExclude(benchmark::State& state)
{
    // The panel is filled once before the loop and then kept, so the rounds measure replacing
    // 20,000 shown rows, not a first fill.
    const auto& l = large();
    ui::ProjectFramesPanel panel;
    panel.resize(1600, 1000);
    const auto nights = nights_of(l.project);
    panel.set_nights(nights, ui::ALL_NIGHTS);
    panel.set_records(db::session_scope([&](db::Session& s) { return projects::light_rows(s, l.project); }));
    const auto ids = first_frames(l.project, 5000);
    bool exclude = true;
    for (auto _ : state) {
        // The verdict is written with the clock stopped, as BM_ExcludeByHand5000 measures that
        // cost. Only the two reads and the handover to the panel are timed here.
        state.PauseTiming();
        db::session_scope([&](db::Session& s) {
            assessment::set_by_hand(s, ids, exclude ? assessment::STATUS_EXCLUDED : assessment::STATUS_INCLUDED);
        });
        exclude = !exclude;
        state.ResumeTiming();
        auto [n, rows] = db::session_scope([&](db::Session& s) {
            return std::make_pair(stats::session_activity(s, std::nullopt, l.project),
                                  projects::light_rows(s, l.project));
        });
        panel.set_nights(n, ui::ALL_NIGHTS);
        panel.set_records(rows);
    }
}
BENCHMARK(BM_ReloadAfterExclude)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    // Offscreen lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::theme::apply(application, QStringLiteral("dark"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the benchmarks because they all read the catalogue that large() builds on first
    // use.
    bench::remove_private_data_home();
    return 0;
}
