// Window assessment speed on a whole archive, and the read-outs beside it.
//
//   BM_AssessArchive       100,000 lights over 2,000 nights (about 6,000 capture
//                          blocks, three filters a night), judged and committed:
//                          target under 8 s. The catalogue file is built once
//                          and copied afresh before every repetition; the file
//                          stays on disk.
//   BM_ModelOnly           the night model alone for the same blocks
//   BM_ReadsOnly           the run's reads alone
//   BM_Rerun               a second run over the judged catalogue
//   BM_RerunNewSettings    a second run with a background limit set: every
//                          detail changes, most lines stay as they were
//   BM_AssessArchiveRollup the first run with the rollups' triggers and
//                          without, alternating. With KELDARY_BENCH_COLD=1 each
//                          round of these five starts with the catalogue out
//                          of the system's page cache.
//   BM_AssessMillion       1,000,000 lights over 10,000 nights (only with
//                          KELDARY_BENCH_MILLION=1): time, peak memory (of the
//                          process and of the run), WAL size, log and all
//                          writes per judged light
//   BM_Retrospect          one night of 200 lights (target: under 5 ms beyond its
//                          night model), and a 300-block project
//   BM_LineSummary         a project of 20,000 judged lights: under 150 ms
//   BM_FrameQuality        scores of 100,000 measured lights: under 0.5 s
//   BM_MeasureFile         one 6248 x 4176 16-bit frame: time, peak extra memory
//                          (under 64 MB)
#include <benchmark/benchmark.h>

#include "base/json.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "db/verdict_context.h"
#include "domain/context/filters.h"
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/night.h"
#include "domain/night/quality.h"
#include "domain/night/retrospect.h"
#include "support/bench_catalogue.h"
#include "support/scan_measures.h"
#include "support/write_measures.h"

#include <fitsio.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace keldary;

namespace {

namespace fs = std::filesystem;

struct ArchiveShape {
    int lights = 100'000;
    int nights = 2'000;
};

std::string header_text(const std::string& filter, const std::string& captured)
{
    // About 2.5 KB, as capture software writes its headers.
    std::string h = "{\"SIMPLE\": true, \"BITPIX\": 16, \"NAXIS\": 2, \"NAXIS1\": 6248, \"NAXIS2\": 4176, "
                    "\"EXPTIME\": 300.0, \"FILTER\": \"" +
        filter + "\", \"DATE-OBS\": \"" + captured + "\"";
    for (int i = 0; h.size() < 2500; ++i)
        h += ", \"COMMENT" + std::to_string(i) + "\": \"capture software setting number " + std::to_string(i) + "\"";
    return h + "}";
}

// KELDARY_BENCH_MASTERS names a folder where the archives are built once and
// kept across runs: the million-light one takes minutes to fill, and an older
// build can then be weighed against a newer one on the very same file. Each
// run works on a copy, removed when the benchmark ends.
const char* kept_masters()
{
    const char* v = std::getenv("KELDARY_BENCH_MASTERS");
    return v && *v ? v : nullptr;
}

// Builds the archive file once per process and shape (or finds the kept one); returns its path.
fs::path master_catalogue(const ArchiveShape& shape)
{
    static std::map<int, fs::path> built;
    // A master a run took for its own (see `fresh_copy`) is built again.
    if (auto it = built.find(shape.lights); it != built.end() && fs::exists(it->second)) return it->second;
    const fs::path dir = kept_masters() ? fs::path(kept_masters()) / ("archive-" + std::to_string(shape.lights))
                                        : bench::private_data_home() / ("archive-" + std::to_string(shape.lights));
    fs::create_directories(dir);
    const fs::path file = dir / "master.db";
    if (kept_masters() && fs::exists(file)) {
        built[shape.lights] = file;
        return file;
    }
    db::reset();
    db::init(file);
    db::session_scope([&](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) VALUES"
               " ('Garden', 48.1, 11.6, 20.5, 'Europe/Berlin', '#76a5f5'),"
               " ('Alps', 47.3, 11.4, 21.5, 'Europe/Vienna', '#58c48b')");
        s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines, effective_width_nm) VALUES
            ('Ha', 'narrowband', '[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}]', NULL),
            ('OIII', 'narrowband', '[{"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]', NULL),
            ('L', 'broadband', NULL, NULL))");
        auto& add_project = s.prepare("INSERT INTO project (name, ra, dec, status, hidden, in_statistics, created_at)"
                                      " VALUES (?, ?, ?, 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
        auto& add_block =
            s.prepare("INSERT INTO session (project_id, session_date, site_id, filter_name) VALUES (?, ?, ?, ?)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name, captured_at,"
            " frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, analysis_status,"
            " analysis_status_source, analysis_status_reason, analysis_detail, quality, quality_measured_at,"
            " created_at) VALUES (?, ?, 1, ?, ?, ?, 'light', 300.0, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
            " '2026-01-01T00:00:00+00:00')");
        auto& add_header = s.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
        const char* filters[] = {"Ha", "OIII", "L"};
        const int blocks = shape.nights * 3;
        const int per_block = shape.lights / blocks;
        int extra = shape.lights - per_block * blocks;
        int64_t serial = 0;
        int64_t project = 0;
        for (int n = 0; n < shape.nights; ++n) {
            const QDate date = QDate(2020, 1, 1).addDays(n);
            const std::string night = date.toString(Qt::ISODate).toStdString();
            // A target that culminates around local midnight on that date.
            const double ra = std::fmod(100.0 + date.dayOfYear() * 0.9856, 360.0);
            if (n % 20 == 0) {
                add_project.bind_all("Target " + std::to_string(n / 20), ra, 35.0);
                add_project.run();
                add_project.reset();
                project = s.last_insert_id();
            }
            for (int f = 0; f < 3; ++f) {
                add_block.bind_all(project, night, int64_t(1 + n % 2), std::string(filters[f]));
                add_block.run();
                add_block.reset();
                const int64_t block = s.last_insert_id();
                const int count = per_block + (extra-- > 0 ? 1 : 0);
                for (int k = 0; k < count; ++k, ++serial) {
                    const double start = night::window_start_ms(date, 11.5, "Europe/Berlin") + 8 * 3'600'000.0 +
                        (f * count + k) * 330'000.0;
                    const std::string captured = format_iso_utc(*night::to_datetime(start));
                    const std::string name = "L_" + std::to_string(serial) + ".fits";
                    const bool hand = serial % 50 == 7;
                    const bool measured = serial % 10 == 3;
                    std::optional<std::string> quality;
                    if (measured)
                        quality = "{\"background\": " + json_float(100.0 + (serial % 13) * 0.5) +
                            ", \"noise\": 3.2, \"maximum\": 65535.0, \"clipped_fraction\": 1e-05, \"width\": 6248, "
                            "\"height\": 4176}";
                    add_frame.bind_all(
                        block, project, night + "/" + name, name, captured, std::string(filters[f]),
                        ra + (k % 3) * 0.001, 35.0, std::string(hand ? "excluded" : "included"),
                        std::string(hand ? "manual" : "auto"),
                        hand ? std::optional<std::string>("decided by hand: excluded") : std::nullopt,
                        hand ? std::optional<std::string>("{\"manual\": {\"status\": \"excluded\"}}") : std::nullopt,
                        quality, measured ? std::optional<std::string>("2026-01-01T00:00:00+00:00") : std::nullopt);
                    add_frame.run();
                    add_frame.reset();
                    add_header.bind_all(s.last_insert_id(), header_text(filters[f], captured));
                    add_header.run();
                    add_header.reset();
                }
            }
            // In parts, as the shared benchmark catalogue is filled: one log of
            // a million rows slows every page look-up in it. Same archive.
            if (n % 200 == 199) s.commit_and_continue();
        }
    });
    db::reset();
    built[shape.lights] = file;
    return file;
}

// KELDARY_BENCH_COLD=1 starts every archive round with the work copy out of
// the system's page cache and the connection's own cache emptied, as a run
// right after a restart finds it: a fresh copy otherwise sits in memory,
// written there by the copy itself.
bool cold_rounds()
{
    const char* v = std::getenv("KELDARY_BENCH_COLD");
    return v && std::string(v) == "1";
}

// A fresh copy of the archive, opened as the process-wide catalogue. With
// `last_use` the master itself becomes the work file: at a million lights a
// copy would take another 4 GB of a shared disk.
fs::path fresh_copy(const fs::path& master, bool last_use = false)
{
    db::reset();
    const fs::path work = master.parent_path() / "work.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
    if (last_use && !kept_masters())
        fs::rename(master, work);
    else
        fs::copy_file(master, work);
    db::init(work);
    bench::drop_indexes_from_env();
    return work;
}

// A kept master stays; the work copy beside it and its log do not.
void remove_kept_work(const fs::path& work)
{
    if (!kept_masters() || work.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
}

uintmax_t wal_bytes(const fs::path& db)
{
    std::error_code ec;
    const auto n = fs::file_size(db.string() + "-wal", ec);
    return ec ? 0 : n;
}

long peak_rss_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void report(benchmark::State& state, const assessment::AssessmentResult& r, const fs::path& db, int nights)
{
    const double judged = r.included + r.excluded;
    state.counters["judged"] = judged;
    state.counters["skipped"] = r.unassessed;
    state.counters["protected"] = r.protected_;
    state.counters["blocks"] = r.sessions;
    state.counters["nights"] = nights;
    state.counters["judged_share"] = judged / std::max(1.0, judged + r.unassessed + r.protected_);
    state.counters["wal_MB"] = double(wal_bytes(db)) / 1e6;
}

// Where the log's pages come from: a judged light's detail (whole, and the
// part its row stores beside a head shared by its block and filter), the
// frame table and verdict index with their overflow pages, and the heads.
void report_pages(benchmark::State& state)
{
    db::session_scope([&](db::Session& s) {
        state.counters["detail_bytes_per_light"] =
            double(s.scalar_int("SELECT CAST(avg(length(" + db::verdict_context::detail_sql("frame") +
                                ")) AS INTEGER) FROM frame WHERE analysis_status_source = 'orbel_window'")
                       .value_or(0));
        state.counters["detail_in_row_bytes_per_light"] =
            double(s.scalar_int("SELECT CAST(avg(length(analysis_detail)) AS INTEGER) FROM frame WHERE "
                                "analysis_status_source = 'orbel_window'")
                       .value_or(0));
        state.counters["reason_bytes_per_light"] =
            double(s.scalar_int("SELECT CAST(avg(length(analysis_status_reason)) AS INTEGER) FROM frame WHERE "
                                "analysis_status_source = 'orbel_window'")
                       .value_or(0));
        state.counters["detail_heads"] = double(s.scalar_int("SELECT count(*) FROM verdict_context").value_or(0));
        auto& pages = s.prepare("SELECT name, sum(pgsize), sum(pagetype = 'overflow') FROM dbstat WHERE name IN "
                                "('frame', 'ix_frame_raw_light_verdicts', 'verdict_context', "
                                "'ix_frame_verdict_context') GROUP BY name");
        while (pages.step()) {
            const std::string table = pages.get_text(0);
            const std::string name = table == "frame"    ? "frame"
                : table == "ix_frame_raw_light_verdicts" ? "verdict_index"
                : table == "verdict_context"             ? "heads"
                                                         : "heads_index";
            state.counters[name + "_MB"] = double(pages.get_int(1)) / 1e6;
            state.counters[name + "_overflow_pages"] = double(pages.get_int(2));
        }
        pages.reset();
    });
}

void run_archive(benchmark::State& state, const ArchiveShape& shape, bool rerun, bool rollup = true,
                 const settings::AssessmentSettings& tunables = settings::DEFAULTS)
{
    const fs::path master = master_catalogue(shape);
    assessment::AssessmentResult last;
    fs::path work;
    int64_t logged = 0, written = 0, misses = 0, asked = 0, fetched = 0;
    double run_peak = 0, behind = 0, cpu = 0, write_wall = 0, write_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = fresh_copy(master);
        if (!rollup) bench::set_rollup_triggers(false);
        if (rerun) db::session_scope([](db::Session& s) { assessment::assess(s, std::nullopt, settings::DEFAULTS); });
        sqlite3* connection = db::session_scope([](db::Session& s) { return s.conn().handle(); });
        // The log of the preparing writes is folded in before the clock runs, not beside the run.
        db::init()->checkpointer().wait_until_idle();
        if (cold_rounds()) {
            bench::drop_from_page_cache(work);
            sqlite3_db_release_memory(connection);
        }
        const int64_t logged_before = bench::log_bytes_written(connection);
        const int64_t written_before = bench::process_bytes_written();
        const int64_t misses_before = bench::cache_misses(connection);
        const int64_t asked_before = bench::process_io("rchar");
        const int64_t fetched_before = bench::process_io("read_bytes");
        bench::reset_peak_rss();
        state.ResumeTiming();
        const double cpu_before = bench::process_cpu_seconds();
        sqlite3* used = nullptr;
        // The write phase begins when the last block is judged: it runs on this
        // thread alone, so its own CPU time is what writing costs.
        std::chrono::steady_clock::time_point judged_at;
        double judged_cpu = 0.0;
        last = db::session_scope([&](db::Session& s) {
            used = s.conn().handle();
            return assessment::assess(s, std::nullopt, tunables,
                                      [&](int current, int total, int64_t, const std::string&) {
                                          if (current != total) return;
                                          judged_at = std::chrono::steady_clock::now();
                                          judged_cpu = bench::thread_cpu_seconds();
                                      });
        });
        write_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - judged_at).count();
        write_cpu = bench::thread_cpu_seconds() - judged_cpu;
        cpu = bench::process_cpu_seconds() - cpu_before;
        state.PauseTiming();
        const auto returned = std::chrono::steady_clock::now();
        db::init()->checkpointer().wait_until_idle();
        behind = std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count();
        run_peak = bench::peak_rss_since_reset_mib();
        logged = used == connection ? bench::log_bytes_written(connection) - logged_before : -1;
        written = bench::process_bytes_written() - written_before;
        misses = used == connection ? bench::cache_misses(connection) - misses_before : -1;
        asked = bench::process_io("rchar") - asked_before;
        fetched = bench::process_io("read_bytes") - fetched_before;
        state.ResumeTiming();
    }
    report(state, last, work, shape.nights);
    // What the run read: pages its connection fetched (from the log or the
    // file), bytes asked of read calls, and of those the bytes the disk gave.
    state.counters["cache_misses_k"] = double(misses) / 1000.0;
    state.counters["read_calls_MB"] = double(asked) / 1e6;
    state.counters["disk_read_MB"] = double(fetched) / 1e6;
    state.counters["cold"] = cold_rounds() ? 1 : 0;
    // Per judged light: pages written to the log (each write counted), and
    // all the process wrote (the log and checkpoints into the catalogue file).
    const double judged = std::max(1.0, double(last.included + last.excluded));
    state.counters["log_KB_per_light"] = double(logged) / 1024.0 / judged;
    state.counters["written_KB_per_light"] = double(written) / 1024.0 / judged;
    state.counters["run_peak_rss_MB"] = run_peak;
    // The run's CPU on every thread: nights are worked out on several.
    state.counters["process_cpu_s"] = cpu;
    // From the last block judged to the commit: the writer lock's hold, and its CPU.
    state.counters["write_s"] = write_wall;
    state.counters["write_cpu_s"] = write_cpu;
    // The log's checkpoint runs behind the run, on a thread of its own.
    state.counters["checkpoint_behind_s"] = behind;
    state.counters["peak_rss_MB"] = double(peak_rss_mb());
    report_pages(state);
    db::reset();
    remove_kept_work(work);
}

void BM_AssessArchive(benchmark::State& state)
{
    run_archive(state, {}, false);
    state.counters["target_s"] = 8.0;
}
BENCHMARK(BM_AssessArchive)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The same run with the capture rollup's triggers and without them (as before
// they came), alternating round by round: what keeping the rollup costs.
void BM_AssessArchiveRollup(benchmark::State& state)
{
    run_archive(state, {}, false, state.range(0) == 1);
    state.SetLabel(state.range(0) == 1 ? "with rollup triggers" : "without");
}
BENCHMARK(BM_AssessArchiveRollup)
    ->ArgNames({"rollup", "round"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int round = 1; round <= 3; ++round)
            for (int on : {1, 0}) b->Args({on, round});
    })
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Rerun(benchmark::State& state) { run_archive(state, {}, true); }
BENCHMARK(BM_Rerun)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_RerunNewSettings(benchmark::State& state)
{
    settings::AssessmentFields fields;
    fields.max_background_z = 3.0;
    run_archive(state, {}, true, true, settings::AssessmentSettings(fields));
}
BENCHMARK(BM_RerunNewSettings)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_ModelOnly(benchmark::State& state)
{
    const fs::path master = master_catalogue({});
    struct Block {
        double lat, lon, sqm, ra, dec;
        std::string tz, date, filter;
    };
    std::vector<Block> blocks;
    fresh_copy(master);
    db::session_scope([&](db::Session& s) {
        auto& st = s.prepare("SELECT o.latitude, o.longitude, o.sqm, o.timezone, s.session_date, s.filter_name, "
                             "AVG(f.frame_ra_deg), AVG(f.frame_dec_deg) FROM session s JOIN observing_site o ON "
                             "o.id = s.site_id JOIN frame f ON f.session_id = s.id GROUP BY s.id ORDER BY o.id, "
                             "s.session_date");
        while (st.step())
            blocks.push_back({st.get_double(0), st.get_double(1), st.get_double(2), st.get_double(6), st.get_double(7),
                              st.get_text(3), st.get_text(4), st.get_text(5)});
        st.reset();
    });
    const auto bands = std::map<std::string, night::EvalFilter>{{"Ha", night::line_filter("Ha", 7.0)},
                                                                {"OIII", night::line_filter("OIII", 7.0)},
                                                                {"L", night::broadband_filter()}};
    for (auto _ : state) {
        std::string last_key;
        std::optional<night::NightResult> n;
        double minutes = 0.0;
        for (const auto& b : blocks) {
            const std::string key = b.tz + b.date;
            if (key != last_key) {
                n = night::compute_night(b.lat, b.lon, b.date, b.tz);
                last_key = key;
            }
            const auto t = night::compute_target(*n, b.ra, b.dec);
            const auto sky = night::compute_sky(*n, t, b.sqm);
            const auto settings = settings::DEFAULTS.for_site(b.sqm).window();
            minutes += night::duration_minutes(night::worthwhile_segments(sky, bands.at(b.filter), settings));
            minutes += night::duration_minutes(night::above_altitude(sky, settings));
        }
        benchmark::DoNotOptimize(minutes);
    }
    state.counters["blocks"] = double(blocks.size());
    db::reset();
}
BENCHMARK(BM_ModelOnly)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_ReadsOnly(benchmark::State& state)
{
    const fs::path master = master_catalogue({});
    fresh_copy(master);
    for (auto _ : state) {
        db::session_scope([](db::Session& s) {
            int64_t rows = 0;
            auto& st = s.prepare("SELECT id, session_id, captured_at, exposure_seconds, filter, frame_ra_deg, "
                                 "frame_dec_deg, site_lon, capture_purpose, analysis_status_source, sky_measured "
                                 "FROM frame WHERE frame_type = 'light' AND processing_origin IS NULL "
                                 "ORDER BY session_id, id");
            while (st.step()) ++rows;
            st.reset();
            rows += static_cast<int64_t>(quality::frame_quality(s).size());
            benchmark::DoNotOptimize(rows);
        });
    }
    db::reset();
}
BENCHMARK(BM_ReadsOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_AssessMillion(benchmark::State& state)
{
    if (!std::getenv("KELDARY_BENCH_MILLION")) {
        state.SkipWithError("set KELDARY_BENCH_MILLION=1 to build and judge the 1,000,000-light archive");
        for (auto _ : state) {}
        return;
    }
    // The writer lock is held from BEGIN IMMEDIATE to the commit: the write
    // phase, timed around the whole run's end through the progress of the last block.
    const fs::path master = master_catalogue({1'000'000, 10'000});
    assessment::AssessmentResult last;
    fs::path work;
    double lock_seconds = 0.0, cpu = 0.0;
    int64_t logged = 0, written = 0;
    double run_peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One iteration and one repetition: the master is not needed again.
        work = fresh_copy(master, true);
        sqlite3* connection = db::session_scope([](db::Session& s) { return s.conn().handle(); });
        const int64_t logged_before = bench::log_bytes_written(connection);
        const int64_t written_before = bench::process_bytes_written();
        bench::reset_peak_rss();
        state.ResumeTiming();
        std::chrono::steady_clock::time_point computed;
        const double cpu_before = bench::process_cpu_seconds();
        sqlite3* used = nullptr;
        last = db::session_scope([&](db::Session& s) {
            used = s.conn().handle();
            auto r = assessment::assess(s, std::nullopt, settings::DEFAULTS,
                                        [&](int current, int total, int64_t, const std::string&) {
                                            if (current == total) computed = std::chrono::steady_clock::now();
                                        });
            return r;
        });
        lock_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - computed).count();
        cpu = bench::process_cpu_seconds() - cpu_before;
        state.PauseTiming();
        run_peak = bench::peak_rss_since_reset_mib();
        logged = used == connection ? bench::log_bytes_written(connection) - logged_before : -1;
        written = bench::process_bytes_written() - written_before;
        state.ResumeTiming();
    }
    report(state, last, work, 10'000);
    state.counters["writer_lock_s"] = lock_seconds;
    // The run's CPU on every thread, as the 10^5 runs report it.
    state.counters["process_cpu_s"] = cpu;
    // The same write measures as the 10^5 run reports, so the two sizes compare.
    const double judged = std::max(1.0, double(last.included + last.excluded));
    state.counters["log_KB_per_light"] = double(logged) / 1024.0 / judged;
    state.counters["written_KB_per_light"] = double(written) / 1024.0 / judged;
    state.counters["run_peak_rss_MB"] = run_peak;
    state.counters["peak_rss_MB"] = double(peak_rss_mb());
    report_pages(state);
    db::reset();
    remove_kept_work(work);
}
BENCHMARK(BM_AssessMillion)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();

// One project of judged lights for the read-outs.
struct JudgedProject {
    fs::path file;
    int64_t project_id = 0;
    std::vector<int64_t> blocks;
};

JudgedProject judged_project(int lights, int blocks)
{
    JudgedProject p;
    const fs::path dir = bench::private_data_home() / ("project-" + std::to_string(lights));
    fs::create_directories(dir);
    p.file = dir / "project.db";
    db::reset();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p.file.string() + suffix);
    db::init(p.file);
    db::session_scope([&](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) VALUES"
               " ('Garden', 48.1, 11.6, 21.3, 'Europe/Berlin', '#76a5f5')");
        s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES
            ('Duo', 'dual', '[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, {"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]'))");
        s.exec("INSERT INTO project (name, ra, dec, status, hidden, in_statistics, created_at) VALUES "
               "('M 42', 83.82, -5.39, 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
        p.project_id = s.last_insert_id();
        auto& add_block = s.prepare("INSERT INTO session (project_id, session_date, site_id) VALUES (?, ?, 1)");
        auto& add_frame = s.prepare(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, captured_at, frame_type,"
            " exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, quality, analysis_status,"
            " analysis_status_source, created_at) VALUES (?, ?, 1, ?, ?, 'light', 300.0, 'Duo', 83.82, -5.39, ?,"
            " 'included', 'auto', '2026-01-01T00:00:00+00:00')");
        const int per_block = lights / blocks;
        for (int b = 0; b < blocks; ++b) {
            const QDate date = QDate(2025, 10, 1).addDays(b);
            add_block.bind_all(p.project_id, date.toString(Qt::ISODate).toStdString());
            add_block.run();
            add_block.reset();
            const int64_t block = s.last_insert_id();
            p.blocks.push_back(block);
            const double evening = night::window_start_ms(date, 11.6, "Europe/Berlin") + 9 * 3'600'000.0;
            for (int k = 0; k < per_block; ++k) {
                add_frame.bind_all(block, p.project_id, "f" + std::to_string(b) + "_" + std::to_string(k),
                                   format_iso_utc(*night::to_datetime(evening + k * 310'000.0)),
                                   "{\"background\": " + json_float(100.0 + k % 7) + ", \"noise\": 3.0}");
                add_frame.run();
                add_frame.reset();
            }
        }
        assessment::assess(s, p.blocks, settings::DEFAULTS);
    });
    return p;
}

void BM_Retrospect200(benchmark::State& state)
{
    const auto p = judged_project(200, 1);
    double model_ms = 0.0;
    {
        const auto t0 = std::chrono::steady_clock::now();
        const auto n = night::compute_night(48.1, 11.6, "2025-10-01", "Europe/Berlin");
        const auto t = night::compute_target(n, 83.82, -5.39);
        benchmark::DoNotOptimize(night::compute_sky(n, t, 21.3));
        model_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    for (auto _ : state)
        db::session_scope([&](db::Session& s) {
            benchmark::DoNotOptimize(retrospect::retrospect(s, p.blocks.front(), settings::DEFAULTS));
        });
    state.counters["night_model_ms"] = model_ms;
    state.counters["target_beyond_model_ms"] = 5.0;
    db::reset();
}
BENCHMARK(BM_Retrospect200)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_RetrospectProject300(benchmark::State& state)
{
    const auto p = judged_project(6000, 300);
    for (auto _ : state)
        db::session_scope([&](db::Session& s) {
            for (int64_t block : p.blocks)
                benchmark::DoNotOptimize(retrospect::retrospect(s, block, settings::DEFAULTS));
        });
    db::reset();
}
BENCHMARK(BM_RetrospectProject300)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();

void BM_LineSummary(benchmark::State& state)
{
    const auto p = judged_project(20'000, 100);
    for (auto _ : state)
        db::session_scope([&](db::Session& s) { benchmark::DoNotOptimize(assessment::line_summary(s, p.project_id)); });
    state.counters["target_ms"] = 150.0;
    db::reset();
}
BENCHMARK(BM_LineSummary)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_FrameQuality(benchmark::State& state)
{
    const auto p = judged_project(100'000, 500);
    for (auto _ : state)
        db::session_scope([&](db::Session& s) { benchmark::DoNotOptimize(quality::frame_quality(s)); });
    state.counters["target_ms"] = 500.0;
    db::reset();
}
BENCHMARK(BM_FrameQuality)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_MeasureFile(benchmark::State& state)
{
    const fs::path file = bench::private_data_home() / "frame-6248x4176.fits";
    if (!fs::exists(file)) {
        fitsfile* f = nullptr;
        int status = 0;
        long axes[2] = {6248, 4176};
        fits_create_diskfile(&f, file.string().c_str(), &status);
        fits_create_img(f, USHORT_IMG, 2, axes, &status);
        char pattern[] = "RGGB";
        fits_write_key(f, TSTRING, "BAYERPAT", pattern, nullptr, &status);
        std::vector<unsigned short> row(6248);
        for (long y = 0; y < 4176; ++y) {
            for (long x = 0; x < 6248; ++x) row[size_t(x)] = static_cast<unsigned short>(1000 + (x * 31 + y * 17) % 97);
            long first[2] = {1, y + 1};
            fits_write_pix(f, TUSHORT, first, 6248, row.data(), &status);
        }
        fits_close_file(f, &status);
    }
    const long before = peak_rss_mb();
    for (auto _ : state) benchmark::DoNotOptimize(quality::measure_file(file));
    state.counters["peak_extra_MB"] = double(peak_rss_mb() - before);
    state.counters["target_extra_MB"] = 64.0;
}
BENCHMARK(BM_MeasureFile)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);

}  // namespace

int main(int argc, char** argv)
{
    bench::private_data_home();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_private_data_home();
    return 0;
}
