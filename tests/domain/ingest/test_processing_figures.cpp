/*
 * Checks the figures drawn from the catalogue: how its bytes divide into raw, processed and
 * processing files, the totals per step, the list of masters, and the finished runs whose
 * intermediate copies could be removed. Each test adds rows through the fixture's helpers and then
 * reads the figures in a separate session scope. Run and configuration signature together tie
 * copies to their master, and files not yet described hold back a run's verdict.
 */
#include "domain/ingest/processing_figures.h"

#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::processing_figures;

namespace {

// The test framework builds a new fixture for every test, so each one starts with its own
// temporary data home and a catalogue holding a single storage location.
class Figures : public ::testing::Test {
protected:
    test::TempDataHome home;
    int64_t location = 0;
    int64_t next = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation l;
            l.volume_id = "vol-test";
            l.label = "Archive";
            l.last_known_mount = "/mnt/archive";
            db::insert(s, l);
            // The insert fills in the id, which every later frame and artifact row refers to.
            location = l.id;
        });
    }

    int64_t project(const std::string& name)
    {
        return db::session_scope([&](db::Session& s) {
            db::Project p;
            p.name = name;
            db::insert(s, p);
            return p.id;
        });
    }

    // One processing file; described unless said otherwise.
    void artifact(const std::string& path, std::optional<std::string> stage, std::optional<std::string> signature,
                  std::optional<int64_t> bytes, std::optional<int64_t> project_id = std::nullopt,
                  std::optional<int64_t> master_count = std::nullopt, bool described = true)
    {
        db::session_scope([&](db::Session& s) {
            db::PipelineArtifact a;
            a.storage_location_id = location;
            a.relative_path = path;
            // Without a slash rfind returns npos, and adding 1 wraps around to 0, so "loose.xisf"
            // is taken whole.
            a.file_name = path.substr(path.rfind('/') + 1);
            a.file_size_bytes = bytes;
            a.pipeline_stage = stage;
            a.config_signature = signature;
            a.project_id = project_id;
            a.master_frame_count = master_count;
            // A missing description time marks a file that is known by its path but hasn't been
            // opened yet.
            if (described) a.described_at = "2026-01-01T00:00:00+00:00";
            db::insert(s, a);
        });
    }

    void frame(const std::string& path, int64_t bytes, bool processed)
    {
        db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = path;
            f.file_name = path;
            f.file_size_bytes = bytes;
            // The presence of an origin is what makes a frame count as processed; without one it
            // counts as raw.
            if (processed) f.processing_origin = "edited";
            db::insert(s, f);
        });
    }

    // Hands back whatever the callable computes, by value, so the result can be examined after the
    // session has ended.
    template <class F>
    auto read(F f)
    {
        return db::session_scope([&](db::Session& s) { return f(s); });
    }
};

const std::string LIGHT_HA = "light|bin1|100x100|exp60.0|filtHa";
const std::string FLAT_HA = "flat|bin1|100x100|expNone|filtHa";

TEST_F(Figures, EmptyCatalogue)
{
    auto c = read([](db::Session& s) { return composition(s); });
    EXPECT_EQ(c.total_bytes(), 0);
    // With no bytes at all the share is defined as 0, which avoids a division by zero.
    EXPECT_EQ(c.raw_share(), 0.0);
    EXPECT_EQ(c.raw_frames + c.processed_frames + c.artifact_files, 0);
    EXPECT_TRUE(read([](db::Session& s) { return stage_summary(s); }).empty());
    EXPECT_TRUE(read([](db::Session& s) { return masters(s); }).empty());
    EXPECT_TRUE(read([](db::Session& s) { return cleanup_candidates(s); }).empty());
}

TEST_F(Figures, CompositionSplitsRawProcessedAndProcessingBytes)
{
    frame("a.fits", 300, false);
    frame("b.fits", 100, false);
    frame("c.fits", 50, true);
    artifact("x.tif", std::nullopt, std::nullopt, 50);
    // An unknown size adds a file but no bytes.
    artifact("y.tif", std::nullopt, std::nullopt, std::nullopt);
    auto c = read([](db::Session& s) { return composition(s); });
    EXPECT_EQ(c.raw_frames, 2);
    EXPECT_EQ(c.raw_bytes, 400);
    EXPECT_EQ(c.processed_frames, 1);
    EXPECT_EQ(c.processed_bytes, 50);
    EXPECT_EQ(c.artifact_files, 2);
    EXPECT_EQ(c.artifact_bytes, 50);
    EXPECT_EQ(c.total_bytes(), 500);
    // 400 raw bytes out of 500.
    EXPECT_DOUBLE_EQ(c.raw_share(), 0.8);
}

TEST_F(Figures, StagesInPipelineOrderWithUnstagedOutputLast)
{
    // The rows are inserted out of step order, so the order checked below must come from the
    // summary itself.
    const int64_t p = project("M 27");
    artifact("r/master/m.xisf", "master", LIGHT_HA, 10, p);
    artifact("r/registered/a.xisf", "registered", LIGHT_HA, 5, p);
    artifact("r/registered/b.xisf", "registered", LIGHT_HA, std::nullopt, p);
    artifact("M27/result.tif", std::nullopt, std::nullopt, 7, p);
    artifact("r/calibrated/a.xisf", "calibrated", LIGHT_HA, 3);
    auto all = read([](db::Session& s) { return stage_summary(s); });
    ASSERT_EQ(all.size(), 4u);
    // This file belongs to no project and is still counted when no project is asked for.
    EXPECT_EQ(all[0], (StageSummary{"calibrated", 1, 3}));
    EXPECT_EQ(all[1], (StageSummary{"registered", 2, 5}));
    EXPECT_EQ(all[2], (StageSummary{"master", 1, 10}));
    EXPECT_TRUE(all[2].is_master());
    EXPECT_EQ(all[3], (StageSummary{std::nullopt, 1, 7}));

    const int64_t q = project("M 31");
    artifact("M31/hand-named.tif", std::nullopt, std::nullopt, 9, q);
    // Restricted to one project, steps without files there are left out instead of appearing with
    // zeros.
    auto own = read([&](db::Session& s) { return stage_summary(s, q); });
    EXPECT_EQ(own, (std::vector<StageSummary>{{std::nullopt, 1, 9}}));
}

TEST_F(Figures, MastersSortedByNameWithTheirCounts)
{
    const int64_t p = project("M 27");
    artifact("r/master/masterLight_b.xisf", "master", LIGHT_HA, 10, p, 42);
    // A master without signature, size or project stays in the list, with 0 bytes and "-" as its
    // configuration.
    artifact("r/master/Z.xisf", "master", std::nullopt, std::nullopt, std::nullopt);
    artifact("r/master/masterLight_a.xisf", "master", LIGHT_HA, 11, p);
    artifact("r/registered/a.xisf", "registered", LIGHT_HA, 5, p);
    auto all = read([](db::Session& s) { return masters(s); });
    ASSERT_EQ(all.size(), 3u);
    // Capital letters sort ahead of small ones here, which puts "Z" before "masterLight_a".
    EXPECT_EQ(all[0].file_name, "Z.xisf");
    EXPECT_EQ(all[0].bytes, 0);
    EXPECT_EQ(all[0].configuration(), "-");
    EXPECT_EQ(all[1].file_name, "masterLight_a.xisf");
    EXPECT_EQ(all[1].frame_count, std::nullopt);
    EXPECT_EQ(all[2].frame_count, 42);
    EXPECT_EQ(all[2].configuration(), "Light \xC2\xB7 Ha \xC2\xB7 60.0 s \xC2\xB7 100x100 \xC2\xB7 bin 1");
    // "Z.xisf" belongs to no project and drops out, leaving the two light masters.
    EXPECT_EQ(read([&](db::Session& s) { return masters(s, p); }).size(), 2u);
}

TEST_F(Figures, CleanupCandidatesAreFinishedRunsWithCopiesLeft)
{
    const int64_t p = project("M 27");
    // Run a: master plus registered and calibrated copies, all described.
    artifact("a/master/masterLight.xisf", "master", LIGHT_HA, 1000, std::nullopt, 118);
    // Names a higher frame count than the first master of the same run and configuration, and also
    // a project, which the first one lacks. The two are reported as one candidate.
    artifact("a/master/masterLight_drizzle_1x.xisf", "master", LIGHT_HA, 1000, p, 120);
    artifact("a/registered/G/f1_c_r.xisf", "registered", LIGHT_HA, 30, p);
    artifact("a/calibrated/G/f1_c.xisf", "calibrated", LIGHT_HA, 20, p);
    artifact("a/calibrated/G/f2_c.xisf", "calibrated", LIGHT_HA, std::nullopt, p);
    // Run b: the same configuration integrated again, under a step folder at the top.
    artifact("master/masterLight.xisf", "master", LIGHT_HA, 1000);
    artifact("registered/G/f1_c_r.xisf", "registered", LIGHT_HA, 500);
    // Run c: masters only (copies deleted); run d: copies only (no master).
    artifact("c/master/masterLight.xisf", "master", LIGHT_HA, 1000);
    artifact("d/registered/G/f1_c_r.xisf", "registered", LIGHT_HA, 40);
    // A flat configuration in run a with its own master and copy.
    artifact("a/master/masterFlat.xisf", "master", FLAT_HA, 10);
    artifact("a/calibrated/F/flat_c.xisf", "calibrated", FLAT_HA, 1);

    auto all = read([](db::Session& s) { return cleanup_candidates(s); });
    // Candidates are formed per run and configuration: the lights at the top, the lights of run a
    // and the flats of run a. Run c has no copies left and run d has no master, so neither
    // appears. The order is by reclaimable bytes, largest first: 500, 50, 1.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].run, "");
    EXPECT_EQ(all[0].reclaimable_bytes(), 500);
    EXPECT_EQ(all[0].project_name, std::nullopt);

    const auto& a = all[1];
    EXPECT_EQ(a.run, "a");
    EXPECT_EQ(a.config_signature, LIGHT_HA);
    EXPECT_EQ(a.configuration(), "Light \xC2\xB7 Ha \xC2\xB7 60.0 s \xC2\xB7 100x100 \xC2\xB7 bin 1");
    EXPECT_EQ(a.master_files, (std::vector<std::string>{"masterLight.xisf", "masterLight_drizzle_1x.xisf"}));
    // The larger of 118 and 120 is reported, not their sum.
    EXPECT_EQ(a.master_frames, 120);
    EXPECT_EQ(a.project_id, p);
    EXPECT_EQ(a.project_name, "M 27");
    // Two calibrated files add up to 20 bytes because one has no size, and the registered copy
    // adds 30, which makes 3 files and 50 reclaimable bytes. The masters are not part of these
    // sums.
    EXPECT_EQ(a.stages, (std::vector<StageSummary>{{"calibrated", 2, 20}, {"registered", 1, 30}}));
    EXPECT_EQ(a.files(), 3);
    EXPECT_EQ(a.reclaimable_bytes(), 50);
    EXPECT_EQ(all[2].config_signature, FLAT_HA);
    EXPECT_EQ(all[2].reclaimable_bytes(), 1);

    // The flats of run a belong to no project, so only the light candidate remains.
    EXPECT_EQ(read([&](db::Session& s) { return cleanup_candidates(s, p); }).size(), 1u);

    // One more calibrated file of run a that a stopped scan never opened: run a
    // is not judged at all, whichever project is asked about.
    artifact("a/calibrated/G/f3_c.xisf", std::nullopt, std::nullopt, 20, std::nullopt, std::nullopt, false);
    all = read([](db::Session& s) { return cleanup_candidates(s); });
    // One undescribed file removes both candidates of run a, the flats included, since its
    // configuration isn't known. The run at the top is unaffected.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].run, "");
    // The undescribed file has no project of its own, yet it still holds back the run for the
    // project that owns the copies.
    EXPECT_TRUE(read([&](db::Session& s) { return cleanup_candidates(s, p); }).empty());

    // An undescribed file outside any step folder holds back the empty run.
    artifact("loose.xisf", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(read([](db::Session& s) { return cleanup_candidates(s); }).empty());
}

TEST_F(Figures, EmptyMasterNamesAreLeftOutOfTheList)
{
    artifact("r/master/m.xisf", "master", LIGHT_HA, 10);
    artifact("r/registered/a.xisf", "registered", LIGHT_HA, 5);
    db::session_scope([&](db::Session& s) {
        // Clears the name directly in the table, while the path and the step stay as they were.
        s.execute("UPDATE pipeline_artifact SET file_name = NULL WHERE pipeline_stage = 'master'");
    });
    auto all = read([](db::Session& s) { return cleanup_candidates(s); });
    ASSERT_EQ(all.size(), 1u);
    // The run is still a candidate, because the master row counts even when it has no name to
    // list.
    EXPECT_TRUE(all[0].master_files.empty());
    // The list of masters falls back to the last part of the path when the stored name is missing.
    EXPECT_EQ(read([](db::Session& s) { return masters(s); })[0].file_name, "m.xisf");
}

}  // namespace
