// Record layer against hand-written statements, and the cost of opening an
// up-to-date catalogue.
//
//   InsertFrames/record_layer  db::insert of frames in one transaction
//   InsertFrames/raw           the same rows through one prepared INSERT
//   InsertFrameRows            db::insert_rows of new frames by the batch, as a
//                              first scan writes them: their insert triggers
//                              held and the rollups taking each batch from the
//                              rows in hand, into a fresh catalogue; CPU of
//                              the writing thread per row
//   OpenCatalogue              create_db_engine on a 100,000-frame file at the
//                              head revision (connection settings + migration check)
// After the benchmarks the program prints both insert rates and their ratio.
#include "base/json.h"
#include "base/timeutil.h"
#include "db/bulk_write_hold.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/rollup_batch.h"
#include "support/scan_measures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace keldary;
using namespace keldary::db;
namespace fs = std::filesystem;

namespace {

// Both paths of BM_InsertFrames get this many rows per timed batch, so their times compare
// directly. The closing comparison in main passes 5000 instead.
constexpr int kRowsPerBatch = 1000;
constexpr int kCatalogueFrames = 100000;

// Made on the first call and kept for the whole process, because the initialiser of a function's
// static runs once. Every catalogue here lives in this folder, and main deletes it whole at the
// end, so nothing that must outlive the run belongs in it.
fs::path bench_dir()
{
    static fs::path dir = [] {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/keldary-bench-XXXXXX";
        fs::path d = mkdtemp(tmpl);
        setenv("XDG_DATA_HOME", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// A typical light frame as the scan writes it.
Frame sample_frame(int64_t location, int64_t project, int64_t block, int n)
{
    // Only the path and the file name depend on `n`; callers pass a different `n` for each row
    // under one location so that no two rows share a path.
    Frame f;
    f.session_id = block;
    f.project_id = project;
    f.storage_location_id = location;
    f.relative_path = "M31/2026-08-10/Light/L_" + std::to_string(n) + ".fits";
    f.file_name = "L_" + std::to_string(n) + ".fits";
    f.file_size_bytes = 52428800;
    f.file_mtime = "1786400000000000000";
    f.captured_at = "2026-08-10T21:30:00.123456";
    f.frame_type = "light";
    f.exposure_seconds = 300.0;
    f.filter = "Ha";
    f.gain = 100;
    f.offset = 50;
    f.ccd_temp_c = -10.1;
    f.set_temp_c = -10;
    f.binning_x = 1;
    f.binning_y = 1;
    f.instrument = "ZWO ASI2600MM Pro";
    f.telescope = "Esprit 100ED";
    f.focal_length_mm = 550;
    f.pixel_size_um = 3.76;
    f.image_width = 6248;
    f.image_height = 4176;
    f.object = "M 31";
    f.frame_ra = "00 42 44";
    f.frame_dec = "+41 16 09";
    f.frame_ra_deg = 10.68;
    f.frame_dec_deg = 41.27;
    f.site_lat = 48.1;
    f.site_lon = 11.6;
    f.processing_evidence = Json::array();
    f.scanned_at = now_iso();
    return f;
}

// Ids of the rows a frame refers to; make_parents fills them and sample_frame copies them into
// each frame.
struct Parents {
    int64_t location = 0, project = 0, block = 0;
};

// The order matters: each id is read from its record after insert, and the block needs the
// project's id before it is inserted itself.
Parents make_parents(Session& s)
{
    Parents p;
    StorageLocation loc;
    loc.label = "Archive";
    // Counts on over all calls, since insert_batch adds a new location to the same file each time
    // and each one gets its own volume id.
    static int volumes = 0;
    loc.volume_id = "vol-" + std::to_string(++volumes);
    insert(s, loc);
    Project project;
    project.name = "M 31";
    insert(s, project);
    ObservingSession block;
    block.project_id = project.id;
    insert(s, block);
    return {loc.id, project.id, block.id};
}

// The raw path: the full column list bound by hand, values prepared the same way.
const char* kRawInsert =
    "INSERT INTO frame (session_id, project_id, storage_location_id, scan_root_id, relative_path, file_name, "
    "file_size_bytes, file_hash, file_mtime, captured_at, frame_type, exposure_seconds, filter, gain, \"offset\", "
    "ccd_temp_c, set_temp_c, binning_x, binning_y, instrument, telescope, focal_length_mm, pixel_size_um, "
    "image_width, image_height, object, frame_ra, frame_dec, frame_ra_deg, frame_dec_deg, airmass, object_alt, "
    "read_mode, bayer_pattern, software, site_lat, site_lon, site_elev_m, processing_origin, processing_evidence, "
    "capture_purpose, capture_purpose_source, analysis_status, analysis_status_source, analysis_status_reason, "
    "analysis_detail, quarantined_at, quality, quality_measured_at, sky_measured, sky_measured_at, "
    "scanned_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// An absent value and a JSON null both become nullopt, while an empty array, such as the
// processing_evidence of sample_frame, is still written out as text.
std::optional<std::string> dumps(const std::optional<Json>& j)
{
    if (!j || j->is_null()) return std::nullopt;
    return json_dumps(*j);
}

// Binding is by position: the arguments must keep the exact order of the column list in
// kRawInsert, with created_at last. A column added there needs its placeholder and its argument
// here at the same place. Turning the JSON fields into text and reading the clock happen in this
// call, so they count in the raw path's time.
void raw_insert(Statement& st, const Frame& f)
{
    // One prepared statement serves all rows, and SQLite takes new bindings only after the
    // previous run has been reset.
    st.reset();
    st.bind_all(f.session_id, f.project_id, f.storage_location_id, f.scan_root_id, f.relative_path, f.file_name,
                f.file_size_bytes, f.file_hash, f.file_mtime, f.captured_at, f.frame_type, f.exposure_seconds, f.filter,
                f.gain, f.offset, f.ccd_temp_c, f.set_temp_c, f.binning_x, f.binning_y, f.instrument, f.telescope,
                f.focal_length_mm, f.pixel_size_um, f.image_width, f.image_height, f.object, f.frame_ra, f.frame_dec,
                f.frame_ra_deg, f.frame_dec_deg, f.airmass, f.object_alt, f.read_mode, f.bayer_pattern, f.software,
                f.site_lat, f.site_lon, f.site_elev_m, f.processing_origin, dumps(f.processing_evidence),
                f.capture_purpose, f.capture_purpose_source, f.analysis_status, f.analysis_status_source,
                f.analysis_status_reason, dumps(f.analysis_detail), f.quarantined_at, dumps(f.quality),
                f.quality_measured_at, dumps(f.sky_measured), f.sky_measured_at, f.scanned_at, now_iso());
    st.run();
}

// One batch of rows in one transaction; the rows are made outside the timing.
double insert_batch(bool record_layer, int rows)
{
    // The same file for every call and both paths, so it grows as the benchmark goes on and later
    // batches meet larger indexes.
    auto engine = init(bench_dir() / "inserts.sqlite3");
    static int serial = 0;
    double seconds = 0;
    session_scope([&](Session& s) {
        Parents p = make_parents(s);
        std::vector<Frame> frames;
        frames.reserve(size_t(rows));
        for (int i = 0; i < rows; ++i) frames.push_back(sample_frame(p.location, p.project, p.block, ++serial));
        // The clock starts once the parents and frames exist and is read again inside the scope,
        // so what session_scope does after the lambda returns is not in the figure. Preparing the
        // raw statement is, once per batch.
        auto start = std::chrono::steady_clock::now();
        if (record_layer) {
            for (auto& f : frames) insert(s, f);
        } else {
            auto st = s.conn().prepare(kRawInsert);
            for (auto& f : frames) raw_insert(*st, f);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    return seconds;
}

void BM_InsertFrames(benchmark::State& state)
{
    const bool record_layer = state.range(0) == 1;
    state.SetLabel(record_layer ? "record_layer" : "raw");
    for (auto _ : state) state.SetIterationTime(insert_batch(record_layer, kRowsPerBatch));
    state.SetItemsProcessed(state.iterations() * kRowsPerBatch);
}
BENCHMARK(BM_InsertFrames)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames of a few nights, types and filters, so that every partial index of
// the frame table takes some of them.
std::vector<Frame> scan_like_frames(const Parents& p, int rows)
{
    static const char* const kFilters[] = {"Ha", "OIII", "SII", "L"};
    static const char* const kTypes[] = {"light", "light", "light", "dark", "flat", "bias"};
    std::vector<Frame> frames;
    frames.reserve(size_t(rows));
    // The divisors make runs of equal values: 50 rows per filter, 200 per type, 5000 per night.
    // Row 7130 gets filter 142 % 4 = 2 (SII), type 35 % 6 = 5 (bias) and the time
    // 2026-08-11T21:28:40.123456. Starting each part at 10 keeps it at two digits without padding;
    // the day stays within August for up to 110,000 rows.
    for (int i = 0; i < rows; ++i) {
        Frame f = sample_frame(p.location, p.project, p.block, i);
        f.filter = kFilters[i / 50 % 4];
        f.frame_type = kTypes[i / 200 % 6];
        f.captured_at = "2026-08-" + std::to_string(10 + i / 5000) + "T21:" + std::to_string(10 + i / 60 % 50) + ":" +
            std::to_string(10 + i % 50) + ".123456";
        // Built after the type and filter are replaced, as the folders carry both: row 7130
        // becomes M31/2026-08-11/bias/SII/L_7130.fits.
        f.relative_path = "M31/2026-08-" + std::to_string(10 + i / 5000) + "/" + *f.frame_type + "/" +
            f.filter.value_or("") + "/" + *f.file_name;
        frames.push_back(std::move(f));
    }
    return frames;
}

constexpr int kScanRows = 20000;
// Does not divide kScanRows evenly: 20,000 rows make 78 full batches (19,968 rows) and a rest of
// 32.
constexpr size_t kScanBatch = 256;

void BM_InsertFrameRows(benchmark::State& state)
{
    static int round = 0;
    double cpu = 0;
    for (auto _ : state) {
        reset();
        init(bench_dir() / ("rows-" + std::to_string(++round) + ".sqlite3"));
        session_scope([&](Session& s) {
            Parents p = make_parents(s);
            // The names are read from the schema, so an insert trigger added to the frame table
            // later is held without a change here. They are copied into strings before the
            // statement is reset and the hold begins.
            std::vector<std::string> triggers;
            auto& st = s.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'frame' "
                                 "AND sql LIKE '%INSERT ON%' ORDER BY name");
            while (st.step()) triggers.push_back(st.get_text(0));
            st.reset();
            BulkWriteHold hold(s, triggers);
            std::vector<Frame> frames = scan_like_frames(p, kScanRows);
            std::vector<Frame> batch;
            batch.reserve(kScanBatch);
            // Taken after the hold is set up and the frames are made, so neither counts in the
            // wall time or the CPU time.
            const double before = bench::thread_cpu_seconds();
            const auto start = std::chrono::steady_clock::now();
            for (auto& f : frames) {
                batch.push_back(std::move(f));
                if (batch.size() == kScanBatch) {
                    // The rollups work from the rows in `batch`, so it may be cleared only after
                    // both calls. Clearing keeps its capacity, and the vector does not allocate
                    // again for the next batch.
                    insert_rows(s, batch);
                    rollup_batch::add_new_rows(s, batch, {true, true, true});
                    batch.clear();
                }
            }
            // The 32 rows left over after the last full batch; without these two calls they would
            // be missing from both the table and the rollups.
            insert_rows(s, batch);
            rollup_batch::add_new_rows(s, batch, {true, true, true});
            cpu += bench::thread_cpu_seconds() - before;
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Ends the hold inside the same session but after both clocks are read, so its cost is
            // not part of the figures.
            hold.finish();
        });
        // The engine lets go of the file before it is deleted with its write-ahead log and
        // shared-memory files. A side file that is already gone is no error for fs::remove.
        reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(bench_dir() / ("rows-" + std::to_string(round) + ".sqlite3" + suffix));
    }
    // `cpu` is the sum over all iterations, hence both divisions: 0.5 s over 5 rounds of 20,000
    // rows gives 5 µs per row.
    state.counters["cpu_us_per_row"] = cpu * 1e6 / kScanRows / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kScanRows);
}
BENCHMARK(BM_InsertFrameRows)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Built once, since the library may call a benchmark function several times while it settles the
// number of iterations. The raw path fills it in a single transaction, and the reset at the end
// leaves the file to the engines that BM_OpenCatalogue makes.
fs::path big_catalogue()
{
    static fs::path path = [] {
        fs::path file = bench_dir() / "catalogue-100k.sqlite3";
        reset();
        init(file);
        session_scope([&](Session& s) {
            Parents p = make_parents(s);
            auto st = s.conn().prepare(kRawInsert);
            for (int i = 0; i < kCatalogueFrames; ++i) raw_insert(*st, sample_frame(p.location, p.project, p.block, i));
        });
        reset();
        return file;
    }();
    return path;
}

void BM_OpenCatalogue(benchmark::State& state)
{
    // Fetched before the loop, so building the file is not timed. The dispose in each round is, so
    // the figure covers opening and closing.
    fs::path file = big_catalogue();
    for (auto _ : state) {
        auto engine = create_db_engine(file);
        benchmark::DoNotOptimize(engine.get());
        engine->dispose();
    }
}
BENCHMARK(BM_OpenCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Leaves before bench_dir is first called, so a mistyped flag creates no folder that would
    // need removing.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both insert rates side by side, alternating batches so drift hits both.
    double layer = 0, raw = 0;
    for (int i = 0; i < 10; ++i) {
        layer += insert_batch(true, 5000);
        raw += insert_batch(false, 5000);
    }
    // Rows per path over the ten rounds. The printed ratio is the record layer's rate as a share
    // of the raw rate: 2 s against 1.5 s gives 25,000 and 33,333 rows/s, 75.0%.
    const double rows = 10.0 * 5000;
    std::printf("frame inserts: record layer %.0f rows/s, raw prepared statement %.0f rows/s, ratio %.1f%%\n",
                rows / layer, rows / raw, 100.0 * raw / layer);
    reset();
    // With an error code, a folder that cannot be removed neither throws nor changes the exit
    // status.
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
