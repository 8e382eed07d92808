// The capture rollup against the frames it sums. Random catalogues go
// through random sequences of every kind of write the program makes (scans
// in bulk and frame by frame, imports, removals, assessments, hand verdicts
// and their withdrawal, assignments, merges and separations (row by row and
// folded by the chunk, whole rollup rows moving or some of their frames), file runs,
// quarantines, checksum backfills, headers read again with other names,
// purposes changed, copies scanned in from a backup), and after
// each write the rollup must equal what a full pass over the frames gives.
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"
#include "db/models.h"
#include "db/rollup_batch.h"
#include "db/rollup_move_fold.h"
#include "rollup_reference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace keldary;
using namespace keldary::db;
using namespace keldary::test::rollup_reference;

namespace {

class RandomArchive {
public:
    explicit RandomArchive(unsigned seed) : rng_(seed) {}

    void populate(Session& s)
    {
        for (int i = 1; i <= 3; ++i)
            s.execute("INSERT INTO storage_location (label, volume_id) VALUES (?, ?)", "L" + std::to_string(i),
                      "vol-" + std::to_string(i));
        for (int i = 1; i <= 5; ++i) {
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                      " VALUES (?, 'active', ?, ?, 'x')",
                      "P" + std::to_string(i), int(i == 4), int(i != 4));
        }
        for (int i = 1; i <= 8; ++i)
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", maybe(pick(1, 5)),
                      "2025-0" + std::to_string(1 + i % 3) + "-1" + std::to_string(i));
        insert_frames(s, 40);
    }

    // Frames enough for a write over many chunks of ids, as a large scan adds them.
    void grow(Session& s, int64_t count) { bulk_scan(s, count); }

    // One random write; returns what it was, for the failure message.
    std::string write(Session& s)
    {
        switch (pick(0, 21)) {
        case 0: insert_frames(s, pick(1, 6)); return "import";
        case 1: bulk_scan(s, pick(1, 30)); return "bulk scan";
        case 2: s.execute("DELETE FROM frame WHERE id = ?", any_frame(s)); return "removal";
        case 3: s.execute("DELETE FROM frame WHERE session_id = ?", pick(1, 8)); return "removal of a block's frames";
        case 4:
            // An assessment: every light of a block gets a model verdict.
            s.execute("UPDATE frame SET analysis_status = CASE WHEN id % 3 = 0 THEN 'excluded' ELSE 'included' END,"
                      " analysis_status_source = 'orbel_window', analysis_detail = '{\"score\": 1}'"
                      " WHERE session_id = ? AND frame_type = 'light'",
                      pick(1, 8));
            return "assessment";
        case 5:
            s.execute("UPDATE frame SET analysis_status = ?, analysis_status_source = 'manual',"
                      " analysis_detail = '{\"by\": \"hand\"}' WHERE id = ?",
                      std::string(pick(0, 1) ? "excluded" : "included"), any_frame(s));
            return "hand verdict";
        case 6:
            s.execute("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto',"
                      " analysis_detail = NULL WHERE id = ?",
                      any_frame(s));
            return "verdict withdrawn";
        case 7: {
            const int64_t block = pick(1, 8);
            const auto project = maybe(pick(1, 5));
            s.execute("UPDATE session SET project_id = ? WHERE id = ?", project, block);
            s.execute("UPDATE frame SET project_id = ? WHERE session_id = ?", project, block);
            return "assignment";
        }
        case 8:
            s.execute("UPDATE frame SET project_id = ? WHERE project_id = ?", pick(1, 5), pick(1, 5));
            return "merge";
        case 9:
            s.execute("UPDATE frame SET session_id = ?, project_id = ? WHERE id IN (SELECT id FROM frame"
                      " WHERE session_id = ? ORDER BY id LIMIT 3)",
                      maybe(pick(1, 8)), maybe(pick(1, 5)), pick(1, 8));
            return "separation";
        case 10:
            s.execute("UPDATE frame SET storage_location_id = ?, relative_path = 'moved/' || id || '.fits'"
                      " WHERE id = ?",
                      pick(1, 3), any_frame(s));
            return "file run";
        case 11:
            s.execute("UPDATE frame SET quarantined_at = 'x', analysis_status = 'excluded',"
                      " relative_path = 'q/' || id || '.fits' WHERE id = ?",
                      any_frame(s));
            return "quarantine";
        case 12:
            s.execute("UPDATE frame SET file_hash = ? WHERE id = ?", hash(), any_frame(s));
            return "checksum backfill";
        case 13:
            s.execute("UPDATE frame SET quarantined_at = NULL, relative_path = 'back/' || id || '.fits' WHERE id = ?",
                      any_frame(s));
            return "quarantine undone";
        case 14:
            // A header read again: the calibration key of a light changes.
            s.execute("UPDATE frame SET gain = ?, set_temp_c = ?, \"filter\" = ?, binning_x = ? WHERE id = ?",
                      number_of({100.0, 120.0}), number_of({-10.0}), text_of({"L", "OIII"}), maybe(pick(1, 2)),
                      any_frame(s));
            return "header read again";
        case 15:
            // A camera or telescope renamed in the headers, or one name dropped.
            s.execute("UPDATE frame SET instrument = ?, telescope = ? WHERE id IN (SELECT id FROM frame"
                      " WHERE session_id IS ? ORDER BY id LIMIT 4)",
                      text_of({"C1", "C3", ""}), text_of({"T1", "T2", ""}), maybe(pick(1, 8)));
            return "equipment renamed";
        case 16:
            s.execute("UPDATE frame SET capture_purpose = ? WHERE id = ?",
                      pick(0, 1) ? std::optional<std::string>("auxiliary") : std::nullopt, any_frame(s));
            return "purpose changed";
        case 17: {
            // A large merge, folded by the chunk with the update triggers held.
            const auto from = maybe(pick(1, 5)), to = maybe(pick(1, 5));
            const auto ids = ids_of(s, "SELECT id FROM frame WHERE project_id IS ?", from);
            RollupMoveFold fold(s, ids.size(), 0);
            fold.move(fold.where_they_stand(ids), to);
            s.execute("UPDATE frame SET project_id = ? WHERE project_id IS ?", to, from);
            fold.finish();
            return "merge folded";
        }
        case 18: {
            // A large separation or take-back: a block's lights to one
            // project, its other frames to none, folded.
            const auto block = maybe(pick(1, 8)), to = maybe(pick(1, 5));
            const auto lights = ids_of(s, "SELECT id FROM frame WHERE session_id IS ? AND frame_type = 'light'", block);
            const auto others =
                ids_of(s, "SELECT id FROM frame WHERE session_id IS ? AND frame_type IS NOT 'light'", block);
            RollupMoveFold fold(s, lights.size() + others.size(), 0);
            fold.move(fold.where_they_stand(lights), to);
            fold.move(fold.where_they_stand(others), std::nullopt);
            s.execute("UPDATE frame SET project_id = CASE WHEN frame_type = 'light' THEN ? END WHERE session_id IS ?",
                      to, block);
            fold.finish();
            return "separation folded";
        }
        case 19: {
            // Some nights merged: every frame of a block, whatever its project,
            // folded (their rows move as they stand).
            const auto block = maybe(pick(1, 8)), to = maybe(pick(1, 5));
            const auto ids = ids_of(s, "SELECT id FROM frame WHERE session_id IS ?", block);
            RollupMoveFold fold(s, ids.size(), 0);
            fold.move(fold.where_they_stand(ids), to);
            s.execute("UPDATE frame SET project_id = ? WHERE session_id IS ?", to, block);
            fold.finish();
            return "block folded";
        }
        case 20: {
            // Part of a project's frames, folded: some of its rows lose only
            // some of their frames.
            const auto from = maybe(pick(1, 5)), to = maybe(pick(1, 5));
            const int64_t every = pick(2, 4), which = pick(0, every - 1);
            const auto ids = ids_of(s,
                                    "SELECT id FROM frame WHERE project_id IS ? AND id % " + std::to_string(every) +
                                        " = " + std::to_string(which),
                                    from);
            RollupMoveFold fold(s, ids.size(), 0);
            fold.move(fold.where_they_stand(ids), to);
            s.execute("UPDATE frame SET project_id = ? WHERE project_id IS ? AND id % " + std::to_string(every) +
                          " = " + std::to_string(which),
                      to, from);
            fold.finish();
            return "part of a project folded";
        }
        default: copy_from_backup(s); return "backup scanned in";
        }
    }

private:
    int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
    std::optional<int64_t> maybe(int64_t v) { return pick(0, 4) == 0 ? std::nullopt : std::optional<int64_t>(v); }
    std::optional<std::string> hash()
    {
        const int64_t h = pick(0, 9);
        if (h == 0) return std::nullopt;
        if (h == 1) return std::string();
        return "h" + std::to_string(h);  // a small pool, so checksums meet often
    }
    int64_t any_frame(Session& s)
    {
        return s
            .scalar_int("SELECT id FROM frame ORDER BY id LIMIT 1 OFFSET ?",
                        pick(0, std::max<int64_t>(0, s.scalar_int("SELECT count(*) FROM frame").value_or(1) - 1)))
            .value_or(0);
    }

    std::vector<int64_t> ids_of(Session& s, const std::string& sql, const std::optional<int64_t>& key)
    {
        std::vector<int64_t> ids;
        auto& st = s.prepare(sql);
        st.bind_all(key);
        while (st.step()) ids.push_back(st.get_int(0));
        st.reset();
        return ids;
    }

    void insert_one(Session& s)
    {
        static const char* const types[] = {"light", "light", "light", "flat", "dark", "bias", nullptr};
        static const char* const purposes[] = {nullptr, nullptr, "science", "auxiliary"};
        static const char* const statuses[] = {"included", "included", "excluded", "pending"};
        static const char* const sources[] = {"auto", "orbel_window", "manual"};
        const char* type = types[pick(0, 6)];
        const char* purpose = purposes[pick(0, 3)];
        const int64_t n = ++paths_;
        std::optional<std::string> origin;
        if (pick(0, 9) == 0) origin = "stacked";
        std::optional<std::string> detail;
        if (pick(0, 1)) detail = "{\"score\": 2}";
        std::optional<double> exposure;
        if (pick(0, 9)) exposure = double(pick(1, 600)) / (pick(0, 1) ? 1.0 : 10.0);
        std::optional<int64_t> size;
        if (pick(0, 9)) size = pick(1, 100000);
        std::optional<std::string> quarantined;
        if (pick(0, 7) == 0) quarantined = "x";
        s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_size_bytes,"
                  " file_hash, frame_type, exposure_seconds, processing_origin, capture_purpose, analysis_status,"
                  " analysis_status_source, analysis_detail, quarantined_at, instrument, telescope, \"filter\","
                  " gain, \"offset\", set_temp_c, binning_x, read_mode, created_at)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x')",
                  maybe(pick(1, 8)), maybe(pick(1, 5)), pick(1, 3), "p/" + std::to_string(n), size, hash(),
                  type ? std::optional<std::string>(type) : std::nullopt, exposure, origin,
                  purpose ? std::optional<std::string>(purpose) : std::nullopt, std::string(statuses[pick(0, 3)]),
                  std::string(sources[pick(0, 2)]), detail, quarantined, text_of({"C1", "C2", ""}), text_of({"T1"}),
                  text_of({"L", "Ha", ""}), number_of({100.0, 0.0, -0.0}), number_of({50.0}), number_of({-10.0, -10.2}),
                  maybe(pick(1, 2)), text_of({"High Gain"}));
    }
    // One of a few values, or none: keys meet often.
    std::optional<std::string> text_of(std::initializer_list<const char*> values)
    {
        const int64_t i = pick(0, int64_t(values.size()));
        if (i == int64_t(values.size())) return std::nullopt;
        return std::string(values.begin()[i]);
    }
    std::optional<double> number_of(std::initializer_list<double> values)
    {
        const int64_t i = pick(0, int64_t(values.size()));
        if (i == int64_t(values.size())) return std::nullopt;
        return values.begin()[i];
    }
    void insert_frames(Session& s, int64_t count)
    {
        for (int64_t i = 0; i < count; ++i) insert_one(s);
    }
    // What a large scan does: insert triggers held, the rollup summed at the end.
    void bulk_scan(Session& s, int64_t count)
    {
        BulkWriteHold hold(s,
                           {rollup::kBeforeInsertTrigger, rollup::kInsertTrigger,
                            light_group_rollup::kBeforeInsertTrigger, light_group_rollup::kInsertTrigger,
                            equipment_rollup::kInsertTrigger});
        const int64_t first = s.scalar_int("SELECT coalesce(max(id), 0) + 1 FROM frame").value_or(1);
        insert_frames(s, count);
        const int64_t last = s.scalar_int("SELECT max(id) FROM frame").value_or(0);
        rollup::add_new_frames(s, first, last);
        light_group_rollup::add_new_frames(s, first, last);
        equipment_rollup::add_new_frames(s, first, last);
        hold.finish();
    }
    // A verified backup catalogued as a second location: same checksums, another drive.
    void copy_from_backup(Session& s)
    {
        const int64_t to = pick(1, 3);
        s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_size_bytes,"
                  " file_hash, frame_type, exposure_seconds, processing_origin, capture_purpose, analysis_status,"
                  " analysis_status_source, analysis_detail, created_at)"
                  " SELECT session_id, project_id, ?1, 'copy' || ?2 || '/' || relative_path, file_size_bytes,"
                  " file_hash, frame_type, exposure_seconds, processing_origin, capture_purpose, analysis_status,"
                  " analysis_status_source, analysis_detail, 'x' FROM frame"
                  " WHERE storage_location_id <> ?1 AND file_hash <> '' ORDER BY id LIMIT 5",
                  to, ++paths_);
    }

    std::mt19937 rng_;
    int64_t paths_ = 0;
};

class CaptureRollup : public ::testing::TestWithParam<unsigned> {
protected:
    test::TempDataHome home;
};

}  // namespace

TEST_P(CaptureRollup, EqualsAFullPassAfterEveryWrite)
{
    RandomArchive archive(GetParam());
    session_scope([&](Session& s) { archive.populate(s); });
    session_scope([](Session& s) { ASSERT_EQ(rolled_up(s), recomputed(s)); });
    for (int step = 0; step < 150; ++step) {
        std::string what;
        session_scope([&](Session& s) { what = archive.write(s); });
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        const bool same = session_scope([](Session& s) {
            const auto want = recomputed(s), have = rolled_up(s);
            EXPECT_EQ(describe(have), describe(want));
            const auto groups_wanted = recomputed_light_groups(s), groups_held = rolled_up_light_groups(s);
            EXPECT_EQ(groups_held, groups_wanted);
            const auto equipment_wanted = recomputed_equipment(s), equipment_held = rolled_up_equipment(s);
            EXPECT_EQ(equipment_held, equipment_wanted);
            return want == have && groups_wanted == groups_held && equipment_wanted == equipment_held;
        });
        if (!same) return;
    }
    // A rebuild from nothing gives the rollup the writes left.
    session_scope([](Session& s) {
        const auto kept = rolled_up(s);
        rollup::rebuild(s);
        EXPECT_EQ(rolled_up(s), kept);
        const auto groups_kept = rolled_up_light_groups(s);
        light_group_rollup::rebuild(s);
        EXPECT_EQ(rolled_up_light_groups(s), groups_kept);
        const auto equipment_kept = rolled_up_equipment(s);
        equipment_rollup::rebuild(s);
        EXPECT_EQ(rolled_up_equipment(s), equipment_kept);
    });
}

TEST_P(CaptureRollup, RolledBackWritesLeaveNoTrace)
{
    RandomArchive archive(GetParam() + 1000);
    session_scope([&](Session& s) { archive.populate(s); });
    for (int step = 0; step < 20; ++step) {
        EXPECT_THROW(session_scope([&](Session& s) {
                         archive.write(s);
                         throw std::runtime_error("abandoned");
                     }),
                     std::runtime_error);
        session_scope([](Session& s) {
            ASSERT_EQ(describe(rolled_up(s)), describe(recomputed(s)));
            ASSERT_EQ(rolled_up_light_groups(s), recomputed_light_groups(s));
            ASSERT_EQ(rolled_up_equipment(s), recomputed_equipment(s));
        });
    }
}

// A move folded over more frames than one chunk of ids: the views read each
// chunk in turn, and a checksum's frames fall into different chunks.
TEST_P(CaptureRollup, AMoveFoldedOverManyChunksEqualsAFullPass)
{
    RandomArchive archive(GetParam() + 3000);
    session_scope([&](Session& s) {
        archive.populate(s);
        archive.grow(s, int64_t(2 * kMaxBoundIds + 100));
    });
    // The frames moved: the first so many by id (few rows keep all their
    // frames), or every frame of some projects or blocks (whole rows), with
    // or without one left behind.
    struct Case {
        const char* name;
        std::string chosen;
        size_t frames;  // 0: any number, more than a chunk
        std::optional<int64_t> to;
        std::string before = "";  // a write made first, with the triggers
    };
    // Every light of a block and project in one row, which the target
    // project's row of the block then holds already.
    const std::string one_key = "UPDATE frame SET instrument = 'C1', telescope = 'T1', \"filter\" = 'L', gain = 100,"
                                " \"offset\" = 50, set_temp_c = -10, exposure_seconds = 300, binning_x = 1,"
                                " read_mode = NULL";
    const auto first = [](size_t n) { return "SELECT id FROM frame ORDER BY id LIMIT " + std::to_string(n); };
    const std::string four = "SELECT id FROM frame WHERE project_id IN (1, 2, 3, 4)";
    const Case cases[] = {
        {"a chunk less one", first(kMaxBoundIds - 1), kMaxBoundIds - 1, 2},
        {"one chunk", first(kMaxBoundIds), kMaxBoundIds, 3},
        {"a chunk and one", first(kMaxBoundIds + 1), kMaxBoundIds + 1, 1},
        {"several chunks", first(2 * kMaxBoundIds + 7), 2 * kMaxBoundIds + 7, 5},
        {"several chunks to no project", first(2 * kMaxBoundIds + 7), 2 * kMaxBoundIds + 7, std::nullopt},
        {"every frame of four projects", four + " ORDER BY id", 0, 5},
        {"every frame of four projects but the last", four + " ORDER BY id DESC LIMIT -1 OFFSET 1", 0, 5},
        {"every frame of four projects to one of them", four + " ORDER BY id", 0, 1},
        {"every frame of four projects into the rows of the fifth", four + " ORDER BY id", 0, 5, one_key},
        {"every frame of four projects but the last into the rows of the first",
         four + " ORDER BY id DESC LIMIT -1 OFFSET 1", 0, 1, one_key},
        {"every frame of no project and of two projects to none",
         "SELECT id FROM frame WHERE project_id IS NULL OR project_id IN (2, 3) ORDER BY id", 0, std::nullopt},
        {"every frame of six blocks and half of another",
         "SELECT id FROM frame WHERE session_id IN (1, 2, 3, 4, 5, 6) OR (session_id = 7 AND id % 2 = 0)"
         " ORDER BY id",
         0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(session_scope([&](Session& s) {
                         if (!c.before.empty()) s.exec(c.before);
                         std::vector<int64_t> ids;
                         auto& st = s.prepare(c.chosen);
                         while (st.step()) ids.push_back(st.get_int(0));
                         st.reset();
                         if (c.frames)
                             ASSERT_EQ(ids.size(), c.frames);
                         else
                             ASSERT_GT(ids.size(), kMaxBoundIds);
                         RollupMoveFold fold(s, ids.size(), 0);
                         fold.move(fold.where_they_stand(ids), c.to);
                         s.execute("UPDATE frame SET project_id = ? WHERE id IN (" + c.chosen + ")", c.to);
                         fold.finish();
                         EXPECT_EQ(describe(rolled_up(s)), describe(recomputed(s)));
                         EXPECT_EQ(rolled_up_light_groups(s), recomputed_light_groups(s));
                         EXPECT_EQ(rolled_up_equipment(s), recomputed_equipment(s));
                         throw std::runtime_error("compared, not kept");
                     }),
                     std::runtime_error);
    }
}

namespace {

// Every row of the three rollups as stored, light groups by their rowid, each
// value with its storage class.
std::string rollup_tables(Session& s)
{
    std::string out;
    for (const char* sql :
         {"SELECT * FROM capture_rollup ORDER BY 1, 2, 3", "SELECT rowid, * FROM light_group_rollup ORDER BY rowid",
          "SELECT * FROM equipment_rollup ORDER BY 1, 2, 3, 4"}) {
        auto& st = s.prepare(sql);
        while (st.step()) {
            for (int c = 0; c < st.column_count(); ++c)
                out += std::to_string(sqlite3_column_type(st.handle(), c)) + ":" +
                    (st.is_null(c) ? "-" : st.get_text(c)) + " ";
            out += "\n";
        }
        st.reset();
        out += "--\n";
    }
    return out;
}

// New frames as a scan makes them, in batches: some a batch can be summed
// from (every value plain), some it must be read back for (a checksum, a
// verdict, a -0.0 or a NaN).
std::vector<std::vector<Frame>> random_batches(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto one_of = [&](std::initializer_list<const char*> values) -> std::optional<std::string> {
        const auto i = size_t(pick(0, int64_t(values.size())));
        if (i == values.size() || !values.begin()[i]) return std::nullopt;
        return std::string(values.begin()[i]);
    };
    auto number_of = [&](std::initializer_list<double> values) -> std::optional<double> {
        const auto i = size_t(pick(0, int64_t(values.size())));
        if (i == values.size()) return std::nullopt;
        return values.begin()[i];
    };
    std::vector<std::vector<Frame>> batches;
    int64_t path = 0;
    for (int b = 0; b < 8; ++b) {
        const int64_t odd = pick(0, 4);  // 0: plain; else what a few rows of the batch bring
        std::vector<Frame> batch;
        for (int64_t n = pick(1, 300); n > 0; --n) {
            Frame f;
            f.session_id = pick(0, 4) ? std::optional<int64_t>(pick(1, 8)) : std::nullopt;
            f.project_id = pick(0, 4) ? std::optional<int64_t>(pick(1, 5)) : std::nullopt;
            f.storage_location_id = pick(1, 3);
            f.relative_path = "batch/" + std::to_string(++path) + ".fits";
            f.file_name = std::to_string(path) + ".fits";
            if (pick(0, 9)) f.file_size_bytes = pick(0, 1) ? pick(1, 100000) : pick(int64_t(1) << 40, int64_t(1) << 41);
            f.frame_type = one_of({"light", "light", "light", "flat", "dark", "bias", "Light"});
            // Exposures whose microseconds lie on a half, and ones SQLite rounds from far off.
            f.exposure_seconds =
                number_of({300.0, 0.0000005, 0.0000015, 2.5e-7, 1.0 / 3.0, 123.4567895, 1e9, 1e10, 0.0});
            f.processing_origin = pick(0, 9) ? std::nullopt : one_of({"stacked", ""});
            f.capture_purpose = one_of({"science", "auxiliary", "", "science"});
            f.analysis_status = pick(0, 3) ? "included" : (pick(0, 1) ? "excluded" : "pending");
            f.analysis_status_source = pick(0, 2) ? "auto" : (pick(0, 1) ? "orbel_window" : "manual");
            if (pick(0, 7) == 0) f.quarantined_at = "x";
            f.instrument = one_of({"C1", "C2", ""});
            f.telescope = one_of({"T1", ""});
            f.filter = one_of({"L", "Ha", ""});
            f.gain = number_of({100.0, 0.0, 120.5});
            f.offset = number_of({50.0});
            f.set_temp_c = number_of({-10.0, -10.2});
            if (pick(0, 4)) f.binning_x = pick(1, 2);
            f.read_mode = one_of({"High Gain"});
            if (odd && pick(0, 19) == 0) {
                switch (odd) {
                case 1: f.file_hash = pick(0, 1) ? "h" + std::to_string(pick(1, 3)) : std::string(); break;
                case 2: f.analysis_detail = Json::object({{"score", 2}}); break;
                case 3: f.gain = -0.0; break;
                default: f.exposure_seconds = std::nan(""); break;
                }
            }
            batch.push_back(std::move(f));
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

}  // namespace

// A bulk writer's fold of the rows in hand leaves each rollup as its row
// triggers leave it, batch after batch, whether the batch is summed from the
// rows or read back.
TEST_P(CaptureRollup, AFoldOfTheRowsInHandWritesWhatTheTriggersWrite)
{
    RandomArchive archive(GetParam() + 2000);
    session_scope([&](Session& s) { archive.populate(s); });
    const auto batches = random_batches(GetParam());
    std::string by_triggers;
    EXPECT_THROW(session_scope([&](Session& s) {
                     for (auto batch : batches) insert_rows(s, batch);
                     by_triggers = rollup_tables(s);
                     throw std::runtime_error("compared, not kept");
                 }),
                 std::runtime_error);
    session_scope([&](Session& s) {
        BulkWriteHold hold(s,
                           {rollup::kBeforeInsertTrigger, rollup::kInsertTrigger,
                            light_group_rollup::kBeforeInsertTrigger, light_group_rollup::kInsertTrigger,
                            equipment_rollup::kInsertTrigger});
        for (auto batch : batches) {
            insert_rows(s, batch);
            rollup_batch::add_new_rows(s, batch, {true, true, true});
        }
        hold.finish();
        EXPECT_EQ(rollup_tables(s), by_triggers);
        EXPECT_EQ(describe(rolled_up(s)), describe(recomputed(s)));
        EXPECT_EQ(rolled_up_light_groups(s), recomputed_light_groups(s));
        EXPECT_EQ(rolled_up_equipment(s), recomputed_equipment(s));
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, CaptureRollup, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "seed" + std::to_string(info.param);
                         });

namespace {

// Every capture figure of the rollups and every frame's copy mark against the full pass.
void expect_rollups_match_full_pass(Session& s)
{
    EXPECT_EQ(describe(rolled_up(s)), describe(recomputed(s)));
    EXPECT_EQ(rolled_up_light_groups(s), recomputed_light_groups(s));
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame f WHERE f.is_copy <> " + copy_condition()), 0)
        << "a frame's copy mark differs from the rule";
}

}  // namespace

// A verified backup written to a folder on the archive's own disk and scanned
// back in: the same storage location, the same checksums. The files the run
// wrote are known, so each is a copy of its subframe, while a careless second
// file that no backup wrote stays a capture (a duplicate). When the original
// goes, the first file left of its checksum is the capture.
TEST(CaptureRollupBackups, AVerifiedBackupOnTheArchivesOwnDiskIsACopy)
{
    test::TempDataHome home;
    session_scope([](Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Disk', 'vol-disk')");
        s.exec("INSERT INTO session (session_date) VALUES ('2026-08-07')");
        for (int n = 1; n <= 3; ++n)
            s.execute("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
                      " exposure_seconds, analysis_status, analysis_status_source, created_at)"
                      " VALUES (1, 1, ?, ?, 'light', 300, 'included', 'auto', 'x')",
                      "Projects/M 31/L_" + std::to_string(n) + ".fits", "sha-" + std::to_string(n));
        // A careless copy of the first light; no backup wrote it.
        s.exec("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
               " exposure_seconds, analysis_status, analysis_status_source, created_at)"
               " VALUES (1, 1, 'Copy of old card/L_1.fits', 'sha-1', 'light', 300, 'included', 'auto', 'x')");
    });
    const int64_t captures = session_scope([](Session& s) {
        expect_rollups_match_full_pass(s);
        return *s.scalar_int("SELECT sum(lights) FROM capture_rollup");
    });
    EXPECT_EQ(captures, 4);

    // The run's files, known before they are scanned in: two one by one, the
    // third by a bulk scan holding the insert triggers.
    session_scope([](Session& s) {
        s.exec("INSERT INTO backup_file (volume_id, relative_path, file_hash) SELECT 'vol-disk', 'Backup/' ||"
               " relative_path, file_hash FROM frame WHERE relative_path LIKE 'Projects/%'");
        s.exec("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
               " exposure_seconds, analysis_status, analysis_status_source, created_at)"
               " SELECT session_id, 1, 'Backup/' || relative_path, file_hash, frame_type, exposure_seconds,"
               " analysis_status, analysis_status_source, 'x' FROM frame WHERE relative_path LIKE 'Projects/%'"
               " AND file_hash <> 'sha-3' ORDER BY id");
        BulkWriteHold hold(s,
                           {rollup::kBeforeInsertTrigger, rollup::kInsertTrigger,
                            light_group_rollup::kBeforeInsertTrigger, light_group_rollup::kInsertTrigger});
        const int64_t first = *s.scalar_int("SELECT max(id) + 1 FROM frame");
        s.exec("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
               " exposure_seconds, analysis_status, analysis_status_source, created_at)"
               " VALUES (1, 1, 'Backup/Projects/M 31/L_3.fits', 'sha-3', 'light', 300, 'included', 'auto', 'x')");
        rollup::add_new_frames(s, first, first);
        light_group_rollup::add_new_frames(s, first, first);
        hold.finish();
    });
    session_scope([&](Session& s) {
        expect_rollups_match_full_pass(s);
        EXPECT_EQ(s.scalar_int("SELECT sum(lights) FROM capture_rollup"), captures) << "the backup adds no capture";
        EXPECT_EQ(s.scalar_int("SELECT sum(stored_lights) FROM capture_rollup"), 7);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1"), 3);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1 AND relative_path LIKE 'Backup/%'"), 3);
    });

    // The original goes: the careless copy, catalogued before the backup, is the capture now.
    session_scope([](Session& s) { s.exec("DELETE FROM frame WHERE relative_path = 'Projects/M 31/L_1.fits'"); });
    session_scope([&](Session& s) {
        expect_rollups_match_full_pass(s);
        EXPECT_EQ(s.scalar_int("SELECT sum(lights) FROM capture_rollup"), 3);
    });
    // And that one goes too: the backup's file is all that is left of the subframe, and counts.
    session_scope([](Session& s) { s.exec("DELETE FROM frame WHERE relative_path = 'Copy of old card/L_1.fits'"); });
    session_scope([&](Session& s) {
        expect_rollups_match_full_pass(s);
        EXPECT_EQ(s.scalar_int("SELECT sum(lights) FROM capture_rollup"), 3);
        EXPECT_EQ(s.scalar_int("SELECT is_copy FROM frame WHERE relative_path = 'Backup/Projects/M 31/L_1.fits'"), 0);
    });
    // A rebuild marks and sums every frame as the triggers left them.
    session_scope([](Session& s) {
        const auto kept = rolled_up(s);
        s.exec("UPDATE frame SET is_copy = 1 - is_copy");
        rollup::rebuild(s);
        light_group_rollup::rebuild(s);
        EXPECT_EQ(rolled_up(s), kept);
        expect_rollups_match_full_pass(s);
    });
}
