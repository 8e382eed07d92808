// The Equipment page over 500,000 frames with 40 equipment spellings (20
// cameras, 20 telescopes), 25 filter names and 5 setups.
//
//   Reads          the reload's one unit of work: setups, spellings, folded
//                  components, camera facts, filter spellings, folded filters
//   Rail_rebuild   the rail built from those records (rows, size hints) and the
//                  dossier of the current entry
//   Rail_same_records  the rail given the records it shows already, as a
//                  reload after a change elsewhere gives it
//   Page_reload    both, through the page itself: from the request to the
//                  rail showing the answer (the read runs off the GUI
//                  thread); `freeze_ms` is the longest the GUI thread was
//                  held meanwhile
// Target: reads plus rail rebuild under 300 ms.
// KELDARY_BENCH_FRAMES sets the catalogue size (default 500,000).
//
// Each timed read follows a commit, as a reload after a change does: a read
// the catalogue has not moved since is answered from the last one.
#include "ui/context/equipment_page.h"
#include "db/engine.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/context/equipment_browser.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace keldary;

namespace {

constexpr int kPerBlock = 50;

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 500000);
    return n;
}

void build_catalogue()
{
    static bool built = false;
    if (built) return;
    built = true;
    bench::private_data_home();
    db::init();
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        for (int i = 0; i < 5; ++i)
            s.execute("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES (?, ?, ?, ?)",
                      "Rig " + std::to_string(i), "Camera " + std::to_string(i), "Scope " + std::to_string(i),
                      std::string("#8b6fcf"));
        for (int i = 0; i < 8; ++i)
            s.execute("INSERT INTO equipment_alias (kind, raw_name, canonical_name) VALUES (?, ?, ?)",
                      std::string(i % 2 ? "telescope" : "instrument"),
                      std::string(i % 2 ? "scope " : "camera ") + std::to_string(i),
                      std::string(i % 2 ? "Scope " : "Camera ") + std::to_string(i / 2));
        auto& block = s.prepare("INSERT INTO session (session_date, instrument, telescope) VALUES (?, ?, ?)");
        auto& frame = s.prepare(
            "INSERT INTO frame (session_id, storage_location_id, relative_path, frame_type, \"filter\", instrument,"
            " telescope, image_width, image_height, pixel_size_um, binning_x, binning_y, analysis_status,"
            " analysis_status_source, scanned_at, created_at) VALUES (?, 1, ?, ?, ?, ?, ?, 6248, 4176, 3.76, 1, 1,"
            " 'included', 'auto', '2026-08-10T21:30:00+00:00', '2026-08-10T21:30:00+00:00')");
        for (int b = 0; b < frames() / kPerBlock; ++b) {
            const std::string camera = "camera " + std::to_string(b % 20);
            const std::string scope = "scope " + std::to_string((b / 3) % 20);
            const std::string filter = "F" + std::to_string(b % 25);
            block.bind_all("2026-" + std::to_string(1 + b % 12) + "-" + std::to_string(1 + b % 28), camera, scope);
            block.run();
            block.reset();
            const int64_t id = s.last_insert_id();
            for (int n = 0; n < kPerBlock; ++n) {
                frame.bind_all(id, "b" + std::to_string(b) + "/f" + std::to_string(n) + ".fits",
                               std::string(n % 10 == 9 ? "flat" : "light"), filter, camera, scope);
                frame.run();
                frame.reset();
            }
        }
    });
}

struct Records {
    std::vector<equipment::SetupUsage> setups;
    std::vector<equipment::EquipmentUsage> spellings, components;
    std::map<std::string, equipment::CameraHeaderValues> facts;
    std::vector<filters::FilterUsage> filter_spellings, filters;
};

Records read_all()
{
    return db::session_scope([](db::Session& s) {
        Records r;
        r.setups = equipment::setups(s);
        r.spellings = equipment::usage(s);
        r.components = equipment::inventory_usage(s);
        r.facts = equipment::camera_header_inventory(s, r.components);
        auto both = filters::filter_usage_and_inventory(s);
        r.filter_spellings = std::move(both.spellings);
        r.filters = std::move(both.inventory);
        return r;
    });
}

// A commit that changes nothing a figure shows.
void commit_a_change()
{
    db::session_scope([](db::Session& s) { s.exec("UPDATE equipment_setup SET color = color WHERE id = 1"); });
}

void Reads(benchmark::State& state)
{
    build_catalogue();
    for (auto _ : state) {
        state.PauseTiming();
        commit_a_change();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_all());
    }
}
BENCHMARK(Reads)->Unit(benchmark::kMillisecond)->Iterations(5);

void Rail_rebuild(benchmark::State& state)
{
    build_catalogue();
    const Records r = read_all();
    for (auto _ : state) {
        state.PauseTiming();
        auto rail = std::make_unique<ui::EquipmentBrowser>();
        state.ResumeTiming();
        rail->set_records(r.setups, r.components, r.filters);
        state.PauseTiming();
        rail.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(r.setups.size() + r.components.size() + r.filters.size());
}
BENCHMARK(Rail_rebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void Rail_same_records(benchmark::State& state)
{
    build_catalogue();
    const Records r = read_all();
    ui::EquipmentBrowser rail;
    rail.set_records(r.setups, r.components, r.filters);
    for (auto _ : state) rail.set_records(r.setups, r.components, r.filters);
}
BENCHMARK(Rail_same_records)->Unit(benchmark::kMillisecond)->Iterations(5);

void Page_reload(benchmark::State& state)
{
    build_catalogue();
    ui::EquipmentPage page;
    double worst = 0.0, worst_cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        commit_a_change();
        bench::GapWatch watch;
        state.ResumeTiming();
        QEventLoop loop;
        QObject::connect(&page, &ui::Page::loaded, &loop, &QEventLoop::quit);
        page.reload();
        loop.exec();
        worst = std::max(worst, watch.take());
        worst_cpu = std::max(worst_cpu, watch.take_cpu());
    }
    state.counters["freeze_ms"] = worst;
    // The same in the GUI thread's CPU time: the freeze without the waits a
    // busy machine adds.
    state.counters["freeze_cpu_ms"] = worst_cpu;
}
BENCHMARK(Page_reload)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::private_data_home();
    ui::theme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
