/*
 * Runs rejected light frames through the whole quarantine cycle on real files: a verdict is
 * written to the catalogue, a plan is built, the plan is executed, and the run is then restored,
 * undone or recovered. Each step opens its own database session, so a test sees only what the step
 * before it left in the catalogue and on disk. The checks hold the two together: where the file
 * lies, which path the row names and whether a quarantine time is set. The later tests count
 * frames per pot, including an empty catalogue and one that also holds a backup's copies.
 */
#include "db/selections.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/working_sets.h"
#include "safety_fixture.h"
#include "support/backslash_names.h"

#include <gtest/gtest.h>

#include <regex>

using namespace keldary;
namespace fs = std::filesystem;
namespace fops = keldary::file_ops;

namespace {

struct Light {
    int64_t id;
    fs::path path;
};

class QuarantineTest : public ::testing::Test {
protected:
    test::ArchiveFixture archive{2};
    // Initialised from archive, so it must stay declared after it. The canonical form is taken of
    // the home folder, which exists, and "Archive" is appended afterwards because that folder is
    // made only in SetUp.
    fs::path root = fs::canonical(archive.home.root()) / "Archive";

    void SetUp() override { fs::create_directories(root); }

    // Raw lights that can be placed (a project and a night), by path.
    std::vector<Light> placeable_lights()
    {
        return db::session_scope([](db::Session& s) {
            std::vector<Light> out;
            // The inner join on session drops frames without a block. Ordering by path gives the
            // lights a fixed sequence, which lets tests speak of lights[0] and expect it as the
            // first move of a plan.
            auto& st = s.prepare("SELECT frame.id, frame.relative_path, storage_location.last_known_mount FROM frame "
                                 "JOIN storage_location ON storage_location.id = frame.storage_location_id "
                                 "JOIN session ON session.id = frame.session_id WHERE " +
                                 selections::raw_lights("frame") +
                                 " AND frame.project_id IS NOT NULL AND session.session_date IS NOT NULL "
                                 "ORDER BY frame.relative_path");
            while (st.step()) out.push_back({st.get_int(0), fops::absolute_source(st.get_text(1), st.get_opt_text(2))});
            st.reset();
            return out;
        });
    }
    // Writes the source and the detail straight into the row, which stands in for both a first
    // assessment and a later change of mind. The default source is the model's, so a hand verdict
    // has to be asked for.
    void verdict(int64_t id, const std::string& detail, const std::string& source = "orbel_window")
    {
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE frame SET analysis_status_source = ?, analysis_detail = ? WHERE id = ?", source, detail,
                      id);
        });
    }
    std::optional<std::string> quarantined_at(int64_t id)
    {
        return db::session_scope(
            [&](db::Session& s) { return s.scalar_text("SELECT quarantined_at FROM frame WHERE id = ?", id); });
    }
    // The plan outlives the session it was built in; run then executes it in another one.
    fops::OrganisePlan plan(bool quarantine)
    {
        return db::session_scope([&](db::Session& s) {
            return quarantine ? safety::build_quarantine_plan(s, root) : safety::build_restore_plan(s, root);
        });
    }
    // Pass the same flag here as to plan. The kind recorded in the manifest follows it:
    // "quarantine" for true, "restore" for false.
    fops::Manifest run(const fops::OrganisePlan& p, bool quarantine)
    {
        return db::session_scope([&](db::Session& s) { return safety::execute(s, p, quarantine); });
    }
};

// One detail for each pot that the model can decide: no line usable, one of two usable, and the
// single line usable.
const std::string REJECT = test::lines_detail({{"Ha", false}, {"OIII", false}});
const std::string PARTIAL = test::lines_detail({{"Ha", true}, {"OIII", false}});
const std::string KEEP = test::lines_detail({{"Ha", true}});

TEST_F(QuarantineTest, RejectsMoveIntoTheQuarantineTreeAndComeHomeWhenTheirVerdictChanges)
{
    const auto lights = placeable_lights();
    // The test gives four lights a verdict by index, so a smaller archive must stop it here.
    ASSERT_GE(lights.size(), 4u);
    verdict(lights[0].id, REJECT);
    verdict(lights[1].id, REJECT);
    verdict(lights[2].id, PARTIAL);
    verdict(lights[3].id, REJECT, "manual");  // a hand verdict never quarantines

    const auto p = plan(true);
    // Only the two model rejects are planned; the partial frame and the hand verdict stay where
    // they are.
    ASSERT_EQ(p.moves.size(), 2u);
    EXPECT_EQ(p.moves[0].frame_id, lights[0].id);
    for (const auto& m : p.moves) {
        // Taken relative to the root, the first path component names the tree the file goes to.
        const fs::path rel = m.target.lexically_relative(root);
        EXPECT_EQ(rel.begin()->string(), "Quarantine") << m.target;
        EXPECT_NE(m.target.string().find("/LIGHT/"), std::string::npos) << m.target;
        EXPECT_EQ(m.target.filename(), m.source.filename());
    }
    EXPECT_GT(p.total_bytes, 0);

    const auto manifest = run(p, true);
    EXPECT_EQ(manifest.run_kind(), "quarantine");
    const auto stamp = quarantined_at(lights[0].id);
    ASSERT_TRUE(stamp);
    // The time is UTC text with whole seconds and an explicit +00:00 offset.
    EXPECT_TRUE(std::regex_match(*stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)"))) << *stamp;
    // Both frames carry the same text, so one time is taken for the run and not one per file.
    EXPECT_EQ(quarantined_at(lights[1].id), stamp);
    EXPECT_FALSE(quarantined_at(lights[2].id));
    EXPECT_TRUE(fs::exists(p.moves[0].target));
    EXPECT_FALSE(fs::exists(lights[0].path));

    // Quarantined rejects are in neither plan; the organiser leaves them alone.
    EXPECT_TRUE(plan(true).moves.empty());
    EXPECT_TRUE(plan(false).moves.empty());
    const auto organise = archive.plan(root);
    int in_quarantine = 0;
    for (const auto& s : organise.skipped)
        if (s.reason == fops::REASON_IN_QUARANTINE) ++in_quarantine;
    // Two is the number of frames moved above: the organiser reports them as skipped for a reason
    // of their own and does not drop them silently.
    EXPECT_EQ(in_quarantine, 2);
    for (const auto& m : organise.moves) EXPECT_NE(m.frame_id, lights[0].id);

    // A reassessment keeps one: it comes home into the project tree.
    verdict(lights[0].id, KEEP);
    const auto back = plan(false);
    ASSERT_EQ(back.moves.size(), 1u);
    // Only the tree is checked here, not a return to the exact path the frame came from.
    EXPECT_EQ(back.moves[0].target.lexically_relative(root).begin()->string(), "Projects");
    const auto restore = run(back, false);
    EXPECT_EQ(restore.run_kind(), "restore");
    EXPECT_FALSE(quarantined_at(lights[0].id));
    // The restore touches just the frames it moves, so the other reject keeps the time of its own
    // run.
    EXPECT_EQ(quarantined_at(lights[1].id), stamp);
    EXPECT_TRUE(fs::exists(back.moves[0].target));
}

// Undo is judged frame by frame: one that cannot return keeps its place and its time, while the
// others still go home.
TEST_F(QuarantineTest, UndoClearsTheTimeOnlyOfFramesPutBack)
{
    const auto lights = placeable_lights();
    verdict(lights[0].id, REJECT);
    verdict(lights[1].id, REJECT);
    const auto p = plan(true);
    ASSERT_EQ(p.moves.size(), 2u);
    const auto manifest = run(p, true);
    // Something now sits where the second frame came from: it cannot go back.
    test::write_file(lights[1].path, "someone else's file");
    const auto result = db::session_scope([&](db::Session& s) { return safety::undo(s, manifest); });
    // The one failure is lights[1], whose old path is occupied. It does not stop lights[0] from
    // going back.
    EXPECT_EQ(result.failed, 1);
    EXPECT_FALSE(quarantined_at(lights[0].id));
    EXPECT_TRUE(fs::exists(lights[0].path));
    // Still in the quarantine tree, so still in quarantine.
    EXPECT_TRUE(quarantined_at(lights[1].id));
    EXPECT_TRUE(fs::exists(p.moves[1].target));
}

// The quarantine times and the relocations are one write: a refused time
// leaves every row at its source and no time set (the files moved, as the
// manifest says), and recovery then writes rows and times together, for the
// run and for an undo cut off the same way.
TEST_F(QuarantineTest, TimesAndRelocationsCommitTogetherOrNotAtAll)
{
    const auto lights = placeable_lights();
    verdict(lights[0].id, REJECT);
    verdict(lights[1].id, REJECT);
    const auto p = plan(true);
    ASSERT_EQ(p.moves.size(), 2u);
    // Installs a trigger that aborts a change of the quarantine time on lights[1]'s row alone. If
    // lights[0] is then also unchanged in the catalogue, the whole write was dropped and not just
    // the refused row.
    const auto refuse = [&](const std::string& when) {
        db::session_scope([&](db::Session& s) {
            s.exec("CREATE TRIGGER refuse_time BEFORE UPDATE OF quarantined_at ON frame WHEN NEW.id = " +
                   std::to_string(lights[1].id) + " AND " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        });
    };
    // The trigger is part of the database and outlasts the session that made it, so it has to be
    // dropped before recovery writes the same column.
    const auto allow = [] { db::session_scope([](db::Session& s) { s.exec("DROP TRIGGER refuse_time"); }); };

    // Matches only the setting of a time, which is what a quarantine run does; the undo below
    // needs the opposite condition.
    refuse("NEW.quarantined_at IS NOT NULL");
    EXPECT_THROW(run(p, true), DatabaseError);
    auto paths = test::catalogue_paths();
    for (const auto& m : p.moves) {
        SCOPED_TRACE(m.target.string());
        // The files are already at their targets when the catalogue write fails, so disk and rows
        // disagree until recovery runs.
        EXPECT_TRUE(fs::exists(m.target));
        EXPECT_EQ(paths.at(m.frame_id), m.source);
        EXPECT_FALSE(quarantined_at(m.frame_id));
    }
    allow();
    // Both moves are settled, including lights[0], whose own row was never refused.
    EXPECT_EQ(archive.recover().records_relocated, 2);
    paths = test::catalogue_paths();
    for (const auto& m : p.moves) {
        SCOPED_TRACE(m.target.string());
        EXPECT_EQ(paths.at(m.frame_id), m.target);
        const auto stamp = quarantined_at(m.frame_id);
        // Recovery has to supply the time as well as the path; a relocated row without one would
        // not count as quarantined.
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(std::regex_match(*stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)"))) << *stamp;
    }
    EXPECT_TRUE(plan(true).moves.empty());

    // The undo's clearing refused: the put-back rows stay in quarantine with
    // their times until recovery settles the undo's journal.
    std::optional<fs::path> manifest_path;
    // The run threw and so returned no manifest; it has to be found again among those on disk. The
    // loop keeps the last one listed, and this test has made a single quarantine run.
    for (const auto& path : fops::list_manifests(fops::QUARANTINE)) manifest_path = path;
    ASSERT_TRUE(manifest_path);
    // Now only clearing is refused, so the undo gets as far as moving the files and fails when it
    // writes the rows.
    refuse("NEW.quarantined_at IS NULL");
    EXPECT_THROW(
        db::session_scope([&](db::Session& s) { return safety::undo(s, fops::Manifest::open(*manifest_path)); }),
        DatabaseError);
    paths = test::catalogue_paths();
    for (const auto& m : p.moves) {
        SCOPED_TRACE(m.source.string());
        EXPECT_TRUE(fs::exists(m.source));
        // The mirror image of the failed run: files back at their sources, rows still naming the
        // quarantine paths with their times set.
        EXPECT_EQ(paths.at(m.frame_id), m.target);
        EXPECT_TRUE(quarantined_at(m.frame_id));
    }
    allow();
    // The second recovery finishes the undo, not the quarantine: rows go back to the sources and
    // the times are cleared.
    archive.recover();
    paths = test::catalogue_paths();
    for (const auto& m : p.moves) {
        SCOPED_TRACE(m.source.string());
        EXPECT_EQ(paths.at(m.frame_id), m.source);
        EXPECT_FALSE(quarantined_at(m.frame_id));
    }
}

TEST_F(QuarantineTest, SkipsWhatCannotBePlacedOrWhoseTargetIsTaken)
{
    const auto lights = placeable_lights();
    verdict(lights[0].id, REJECT);
    verdict(lights[1].id, REJECT);
    verdict(lights[2].id, REJECT);
    // Planned once while nothing is in the way, to learn the target that is to be blocked.
    const auto first = plan(true);
    ASSERT_EQ(first.moves.size(), 3u);
    // lights[1]'s target is taken; lights[2] loses its night.
    test::write_file(first.moves[1].target, "taken");
    // The night comes from the frame's block, so cutting that link leaves no date to build a
    // target folder from.
    db::session_scope(
        [&](db::Session& s) { s.execute("UPDATE frame SET session_id = NULL WHERE id = ?", lights[2].id); });
    const auto p = plan(true);
    ASSERT_EQ(p.moves.size(), 1u);
    std::map<int64_t, std::string> reasons;
    // Keyed by frame id, so the checks do not depend on the order in which frames were skipped.
    for (const auto& s : p.skipped) reasons[s.frame_id] = s.reason;
    EXPECT_EQ(reasons[lights[1].id], safety::REASON_TARGET_TAKEN);
    EXPECT_EQ(reasons[lights[2].id], safety::REASON_CANNOT_PLACE);

    // A frame at its computed target is in place, not moved.
    const auto manifest = run(p, true);
    // With its time cleared, the moved reject is a candidate again although its file already lies
    // at the computed target. lights[1] is still blocked and lights[2] still has no night, which
    // leaves exactly one in place.
    db::session_scope([&](db::Session& s) { s.execute("UPDATE frame SET quarantined_at = NULL"); });
    EXPECT_EQ(plan(true).already_in_place, 1);
}

TEST_F(QuarantineTest, WithoutAKnownMountARelativePathIsNeverGuessed)
{
    const auto lights = placeable_lights();
    verdict(lights[0].id, REJECT);
    // The catalogue stores paths relative to a mount. With none known there is no absolute source,
    // and the frame is skipped with a reason instead of being looked up somewhere else.
    db::session_scope([](db::Session& s) { s.execute("UPDATE storage_location SET last_known_mount = NULL"); });
    const auto p = plan(true);
    EXPECT_TRUE(p.moves.empty());
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(p.skipped[0].reason, safety::REASON_CANNOT_PLACE);
}

TEST_F(QuarantineTest, SummaryGivesFourPotsInOrder)
{
    const auto lights = placeable_lights();
    verdict(lights[0].id, REJECT);
    verdict(lights[1].id, PARTIAL);
    verdict(lights[2].id, KEEP);
    db::session_scope([&](db::Session& s) {
        // The exposure is fixed at 300 so that the pot's seconds are known whatever the fixture
        // wrote.
        s.execute("UPDATE frame SET quarantined_at = '2026-01-01T00:00:00+00:00', exposure_seconds = 300 WHERE id = ?",
                  lights[0].id);
    });
    const auto rows = db::session_scope([](db::Session& s) { return safety::summary(s); });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].pot, "keep");
    EXPECT_EQ(rows[1].pot, "partial");
    EXPECT_EQ(rows[2].pot, "reject");
    EXPECT_EQ(rows[3].pot, "unassessed");
    EXPECT_EQ(rows[0].frames, 1);
    EXPECT_EQ(rows[1].frames, 1);
    EXPECT_EQ(rows[2].frames, 1);
    // A quarantined frame still counts in its pot; quarantined is a count within frames, not a pot
    // of its own.
    EXPECT_EQ(rows[2].quarantined, 1);
    EXPECT_EQ(rows[2].seconds, 300.0);
    EXPECT_EQ(rows[2].label(), "no line usable");
    int64_t total = 0;
    for (const auto& r : rows) total += r.frames;
    const auto pots = db::session_scope([](db::Session& s) { return safety::frame_pots(s); });
    // The summary and the per-frame listing must cover the same frames, so a light without a
    // verdict has to turn up as unassessed and not vanish.
    EXPECT_EQ(total, int64_t(pots.size()));
}

// Rejects whose names or folders hold a backslash are quarantined from their
// real place, and the catalogue finds each one where it went.
TEST(QuarantineNames, BackslashesInNamesSurviveAQuarantineRun)
{
    test::TempDataHome home;
    const fs::path capture = fs::canonical(home.root()) / "Capture";
    const fs::path root = fs::canonical(home.root()) / "Archive";
    fs::create_directories(root);
    const auto cases = test::backslash_paths();
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    test::write_lights_at(capture, paths);
    db::session_scope([&](db::Session& s) {
        scanner::scan_folder(s, capture, true);
        // There is no WHERE clause: each scanned frame becomes a reject, so the plan must hold as
        // many moves as there are cases.
        s.execute("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = ?", REJECT);
    });
    const auto before = test::frame_states();
    ASSERT_EQ(before.size(), cases.size());

    const auto p = db::session_scope([&](db::Session& s) { return safety::build_quarantine_plan(s, root); });
    ASSERT_EQ(p.moves.size(), cases.size());
    // Were a backslash taken for a folder separator, the source would name a path that does not
    // exist.
    for (const auto& m : p.moves) EXPECT_TRUE(fs::exists(m.source)) << m.source;
    db::session_scope([&](db::Session& s) { return safety::execute(s, p, true); });
    const auto after = test::frame_states();
    for (const auto& m : p.moves) {
        SCOPED_TRACE(m.source.string());
        EXPECT_EQ(m.target.filename(), m.source.filename());
        EXPECT_TRUE(fs::exists(m.target));
        EXPECT_FALSE(fs::exists(m.source));
        EXPECT_EQ(after.at(m.frame_id).path, m.target);
        // The checksum on the row is carried through the move unchanged, along with the new path.
        EXPECT_EQ(after.at(m.frame_id).hash, before.at(m.frame_id).hash);
    }
}

TEST(PotSummary, EmptyArchiveGivesFourRowsOfZeros)
{
    test::TempDataHome home;
    const auto rows = db::session_scope([](db::Session& s) { return safety::summary(s); });
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // A pot without frames still gets its row, so callers can rely on four rows in the order
        // of POTS.
        EXPECT_EQ(rows[i].pot, safety::POTS[i]);
        EXPECT_EQ(rows[i].frames, 0);
        EXPECT_EQ(rows[i].seconds, 0.0);
    }
}

}  // namespace

// A verified backup scanned back in: the same subframes a second time on
// another drive, with the same checksums. Each subframe counts once in the
// pots and the working sets, and the quarantine moves the archive's copy
// of a reject, never the backup's.
TEST(PotSummary, ABackupsCopiesCountNowhereAndStayInTheBackup)
{
    test::TempDataHome home;
    int64_t archive = 0, backup = 0, project = 0;
    db::session_scope([&](db::Session& s) {
        archive = test::add_location(s, "Archive", "vol-archive", std::string("/archive"));
        backup = test::add_location(s, "Backup", "vol-backup", std::string("/backup"));
        project = test::add_project(s, "M 42");
        const int64_t block = test::add_block(s, project, std::string("2026-01-20"));
        // One light for each pot; "open" has neither source nor detail and so stays unassessed.
        const std::pair<const char*, std::optional<std::string>> lights[] = {
            {"keep", KEEP}, {"reject", REJECT}, {"partial", PARTIAL}, {"open", std::nullopt}};
        // Eight rows are written, but the two locations share each checksum, so they hold four
        // distinct subframes.
        for (const int64_t location : {archive, backup})
            for (const auto& [name, detail] : lights)
                test::add_frame(s,
                                {.location = location,
                                 .path = std::string("M42/") + name + ".fits",
                                 .project = project,
                                 .hash = std::string("sha-") + name,
                                 .block = block,
                                 .filter = std::string("Duo"),
                                 .exposure = 300.0,
                                 .source = detail ? std::optional<std::string>("orbel_window") : std::nullopt,
                                 .detail = detail});
    });
    const auto pots = db::session_scope([](db::Session& s) { return safety::summary(s); });
    ASSERT_EQ(pots.size(), 4u);
    for (const auto& p : pots) {
        SCOPED_TRACE(p.pot);
        EXPECT_EQ(p.frames, 1);
        // Counting the backup's rows as well would give 2 frames and 600 seconds in each pot.
        EXPECT_DOUBLE_EQ(p.seconds, 300.0);
    }
    EXPECT_EQ(db::session_scope([&](db::Session& s) { return safety::frame_pots(s, project).size(); }), 4u);
    const auto figures = db::session_scope([](db::Session& s) { return safety::pots_and_set_totals(s); });
    // The combined call must give the same pots as summary does on its own.
    EXPECT_EQ(figures.pots, pots);
    for (const auto& set : figures.sets) {
        SCOPED_TRACE(set.line);
        // Ha: keep and partial; OIII: keep.
        EXPECT_EQ(set.subframes, set.line == "Ha" ? 2 : 1);
    }
    // The plan is only read and not executed, so no image files are needed at these mounts.
    const auto quarantine =
        db::session_scope([](db::Session& s) { return safety::build_quarantine_plan(s, "/archive"); });
    ASSERT_EQ(quarantine.moves.size(), 1u);
    // Both copies of the reject carry the same verdict, yet a single move is planned and it starts
    // from the archive's mount.
    EXPECT_EQ(quarantine.moves[0].source, fs::path("/archive/M42/reject.fits"));
}
