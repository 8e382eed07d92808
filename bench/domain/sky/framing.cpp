// Framing as the dossier reload calls it on the GUI thread (target under 150 ms):
// a project of 20,000 lights with stored headers, and a mosaic of 12 panels of
// 2,000 lights. The header read is also timed alone, with SQLite's
// json_extract of the angle keywords next to parsing every whole header.
#include "domain/sky/framing.h"
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/selections.h"
#include "support/bench_catalogue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace keldary;

// A header of the size capture programs write: about a hundred keywords.
std::string header_text(int i, double angle)
{
    // The key count comes to 102: seven fixed cards, 90 fillers, four matrix terms and OBJCTROT.
    // In the filler loop each third key holds text and the others a number, so a parser meets both
    // kinds.
    Json h = Json::object();
    h["SIMPLE"] = true;
    h["BITPIX"] = 16;
    h["NAXIS1"] = 6248;
    h["NAXIS2"] = 4176;
    h["OBJECT"] = "NGC 7000";
    h["EXPTIME"] = 300.0;
    // The seconds run from 10 to 59, so they have two digits without padding.
    h["DATE-OBS"] = "2024-06-01T22:10:" + std::to_string(10 + i % 50);
    for (int k = 0; k < 90; ++k)
        h["KEY" + std::to_string(k)] = k % 3 ? Json(k * 1.5) : Json("value " + std::to_string(k));
    // The four CD terms describe a rotation by `angle` with one axis mirrored: their determinant
    // is -scale². The scale of 3.5e-4 degrees per pixel is about 1.26 arcseconds.
    double a = angle * M_PI / 180.0, scale = 3.5e-4;
    h["CD1_1"] = -scale * std::cos(a);
    h["CD1_2"] = scale * std::sin(a);
    h["CD2_1"] = scale * std::sin(a);
    h["CD2_2"] = scale * std::cos(a);
    // Half a degree away from the matrix angle, so the two sources of the angle in one header
    // never agree exactly.
    h["OBJCTROT"] = angle + 0.5;
    return json_dumps(h);
}

// `mosaic` is a project without lights of its own; they belong to the projects in `panels`, which
// are kept in the order they were created.
struct Fixture {
    int64_t project = 0;
    int64_t mosaic = 0;
    std::vector<int64_t> panels;
};

// Writes blocks * per_block lights for one project. `serial` is passed by reference and carries on
// from call to call, so file names stay distinct over the projects that share storage location 1.
void add_lights(db::Session& s, int64_t project, int blocks, int per_block, double ra, double dec, int& serial)
{
    for (int b = 0; b < blocks; ++b) {
        // The month cycles through 1 to 12 and the day through 10 to 18. Block 10 gives
        // 2024-11-11. The dates repeat after 36 blocks.
        s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", project,
                  "2024-" + std::string(b % 12 < 9 ? "0" : "") + std::to_string(b % 12 + 1) + "-1" +
                      std::to_string(b % 9));
        // Read before the frame inserts below, since each of those moves the last insert id on.
        int64_t block = s.last_insert_id();
        for (int i = 0; i < per_block; ++i) {
            ++serial;
            s.execute("INSERT INTO frame (storage_location_id, relative_path, project_id, session_id, frame_type, "
                      "frame_ra_deg, frame_dec_deg, focal_length_mm, pixel_size_um, image_width, image_height, "
                      "binning_x, analysis_status, analysis_status_source, created_at) "
                      "VALUES (1, ?, ?, ?, 'light', ?, ?, 530.0, 3.76, 6248, 4176, 1, 'included', 'auto', "
                      "'2024-01-01T00:00:00+00:00')",
                      "f" + std::to_string(serial) + ".fits", project, block, ra + 0.001 * (i % 7), dec);
            // The id is fetched while the arguments are built, so it is still that of the frame
            // just inserted. The angles step through 12.0 to 12.4 degrees within a block.
            s.execute("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)", s.last_insert_id(),
                      header_text(i, 12.0 + 0.1 * (i % 5)));
        }
    }
}

// The static is filled on the first call and shared by the benchmarks here. Google Benchmark may
// call a benchmark function several times while it settles on an iteration count; those calls get
// the same rows back, and the filling stays outside the timed loops.
const Fixture& fixture()
{
    static Fixture f = [] {
        Fixture out;
        // Has to come before db::init, because it sets the XDG variables that place the data
        // folder.
        bench::private_data_home();
        db::init();
        db::session_scope([&](db::Session& s) {
            s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
            int serial = 0;
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES ('Big', 'active', "
                      "0, 1, '2024-01-01T00:00:00+00:00')");
            out.project = s.last_insert_id();
            // 100 blocks of 200 lights make the 20,000.
            add_lights(s, out.project, 100, 200, 314.7, 44.3, serial);
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES ('Mosaic', "
                      "'active', 0, 1, '2024-01-01T00:00:00+00:00')");
            out.mosaic = s.last_insert_id();
            for (int p = 0; p < 12; ++p) {
                s.execute("INSERT INTO project (name, status, hidden, in_statistics, mosaic_id, created_at) VALUES "
                          "(?, 'active', 0, 1, ?, '2024-01-01T00:00:00+00:00')",
                          "Panel " + std::to_string(p + 1), out.mosaic);
                int64_t id = s.last_insert_id();
                out.panels.push_back(id);
                // The panels form a grid of four columns and three rows, 1.2 degrees apart in
                // right ascension and 1.0 in declination. Panel index 6 lands at 85.4, -4.0. Ten
                // blocks of 200 give each panel its 2,000 lights.
                add_lights(s, id, 10, 200, 83.0 + 1.2 * (p % 4), -5.0 + 1.0 * (p / 4), serial);
            }
        });
        return out;
    }();
    return f;
}

void BM_framing_project_20000(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        // A session is opened and closed in each pass, so its cost is part of the figure.
        auto r = db::session_scope([&](db::Session& s) { return framing::framing(s, f.project); });
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_framing_project_20000)->Unit(benchmark::kMillisecond);

void BM_framing_mosaic_12x2000(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto r = db::session_scope([&](db::Session& s) { return framing::framing(s, f.mosaic, f.panels); });
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_framing_mosaic_12x2000)->Unit(benchmark::kMillisecond);

// The angle keywords as framing reads them: one json_extract per header.
void BM_headers_json_extract(benchmark::State& state)
{
    const Fixture& f = fixture();
    // Column 0 is the block and column 1 the extracted keywords as one text, which the loop below
    // turns into an angle. The text of the query is built once, outside the timing.
    std::string sql = "SELECT session_id, " + framing::angle_keywords_extract_sql() +
        " FROM frame JOIN frame_header ON frame_header.frame_id = frame.id WHERE project_id = ? AND " +
        selections::raw_lights() + " ORDER BY id";
    for (auto _ : state) {
        int n = db::session_scope([&](db::Session& s) {
            auto& st = s.prepare(sql);
            st.bind(1, f.project);
            int angles = 0;
            while (st.step())
                angles += framing::position_angle(framing::angle_keywords_from_extract(st.get_text(1))).has_value();
            // Ends the read before the session closes; SQLite also refuses new bindings on a
            // statement that has been stepped and not reset.
            st.reset();
            return angles;
        });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_headers_json_extract)->Unit(benchmark::kMillisecond);

// One json_type and one json_extract per keyword: SQLite parses the header
// again for every call, which is what the single call above avoids.
void BM_headers_json_extract_per_keyword(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::string columns;
    // Each keyword adds two columns, so keyword j has its type in column 1 + 2j and its value in 2
    // + 2j. The double quotes inside the path allow names with a hyphen.
    for (const auto& k : framing::angle_keyword_names()) {
        std::string path = "'$.\"" + k + "\"'";
        columns += ", json_type(raw_header, " + path + "), json_extract(raw_header, " + path + ")";
    }
    std::string sql = "SELECT session_id" + columns +
        " FROM frame JOIN frame_header ON frame_header.frame_id = frame.id WHERE project_id = ? AND " +
        selections::raw_lights() + " ORDER BY id";
    for (auto _ : state) {
        int n = db::session_scope([&](db::Session& s) {
            auto& st = s.prepare(sql);
            st.bind(1, f.project);
            // Counts rows where column 4, the value of the second keyword, is present. Looking at
            // one column does not make the query cheaper, as SQLite works out the whole result row
            // on each step.
            int rows = 0;
            while (st.step()) rows += !st.is_null(4);
            st.reset();
            return rows;
        });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_headers_json_extract_per_keyword)->Unit(benchmark::kMillisecond);

// The alternative: every whole header parsed in C++.
void BM_headers_parse_whole(benchmark::State& state)
{
    const Fixture& f = fixture();
    // Same rows and order as the two queries above, but the header comes back as stored text, so
    // the JSON work moves from SQLite to json_loads.
    std::string sql = "SELECT session_id, raw_header FROM frame JOIN frame_header ON frame_header.frame_id = frame.id "
                      "WHERE project_id = ? AND " +
        selections::raw_lights() + " ORDER BY id";
    for (auto _ : state) {
        int n = db::session_scope([&](db::Session& s) {
            auto& st = s.prepare(sql);
            st.bind(1, f.project);
            int angles = 0;
            while (st.step()) angles += framing::position_angle(json_loads(st.get_text(1))).has_value();
            st.reset();
            return angles;
        });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_headers_parse_whole)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the data folder can be removed once the
// benchmarks have finished.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
