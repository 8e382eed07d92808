// Recovery of runs a crash cut off: the last operation is settled from the
// disk, partial files go, rows follow their files, and a second recovery
// changes nothing.
#include "domain/fileops/move_engine.h"

#include "domain/fileops/file_output.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// back() needs at least one line, so the manifest passed in must not be empty of lines. A last
// line without a kind gives "".
std::string last_kind(const fs::path& p) { return read_manifest_lines(p).lines.back().value("kind", ""); }

}  // namespace

// Runs are written by hand through Manifest and the files put where a kill at that point would
// leave them. Recovery is then judged by the manifest lines, the disk and the catalogue rows.
class Recovery : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    fs::path root() const { return fs::canonical(archive.home.root()) / "Tidy"; }

    // A run cut off after its begin line for the first planned move.
    std::pair<fs::path, PlannedMove> cut_off_run(const std::string& operation = OP_RENAME)
    {
        const OrganisePlan plan = archive.plan(root());
        Manifest m = Manifest::create(plan.root);
        const PlannedMove move = plan.moves.at(0);
        m.record_begin({move.frame_id, move.source.string(), move.target.string(), operation, "t"});
        // Closing without finish() makes the run look cut off. Recovery leaves a manifest that is
        // still open alone.
        m.close();
        // The file itself stays at its source. The target's folder is made so that a test can
        // rename, copy or write into it straight away.
        fs::create_directories(move.target.parent_path());
        return {m.path(), move};
    }
    // The first move or failed line decides. Other kinds are passed over, and "none" means that
    // the operation was not settled.
    std::string outcome(const fs::path& manifest)
    {
        for (const auto& l : read_manifest_lines(manifest).lines)
            if (l.value("kind", "") == "move")
                return "move";
            else if (l.value("kind", "") == "failed")
                return "failed: " + l.value("error", "");
        return "none";
    }
};

TEST_F(Recovery, AFileAtItsTargetOnlyGetsItsMoveLineAndItsRowFollows)
{
    auto [manifest, move] = cut_off_run();
    // Renamed by hand with no move line and no catalogue update, as if the kill fell between the
    // rename and both records.
    fs::rename(move.source, move.target);
    const auto report = archive.recover();
    EXPECT_EQ(report.runs_settled, 1);
    EXPECT_EQ(report.records_relocated, 1);
    EXPECT_EQ(outcome(manifest), "move");
    EXPECT_EQ(last_kind(manifest), "recovered");
    EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.target);
    // Idempotent.
    const auto again = archive.recover();
    EXPECT_EQ(again.runs_settled, 0);
    // Four lines: run, begin, the move that recovery added, and recovered. A second pass that
    // wrote anything would raise the count.
    EXPECT_EQ(read_manifest_lines(manifest).lines.size(), 4u);
}

TEST_F(Recovery, AFileAtItsSourceOnlyFailsAndItsPartialGoes)
{
    auto [manifest, move] = cut_off_run(OP_COPY_VERIFY);
    const fs::path partial = partial_path_for(move.target);
    test::write_file(partial, "half");
    archive.recover();
    EXPECT_EQ(outcome(manifest), std::string("failed: ") + INTERRUPTED_BEFORE_MOVE);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(move.source));
    EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.source);
}

TEST_F(Recovery, AFileAtBothPlacesFinishesWhenEqualAndStaysWhenNot)
{
    {
        auto [manifest, move] = cut_off_run(OP_COPY_VERIFY);
        // The copy is complete but its source is not yet removed. Equal bytes let recovery finish
        // the move by removing the source.
        fs::copy_file(move.source, move.target);
        archive.recover();
        EXPECT_EQ(outcome(manifest), "move");
        EXPECT_FALSE(fs::exists(move.source));
        EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.target);
        // Index 2 comes after the run and begin lines, so this is the move line that recovery
        // wrote.
        EXPECT_EQ(read_manifest_lines(manifest).lines[2].value("file_hash", ""), checksums::file_hash(move.target));
        // Put it back for the second case.
        fs::rename(move.target, move.source);
        // The row has to go back along with the file, or the catalogue would name a path without a
        // file when the next cut_off_run() plans.
        db::session_scope([&](db::Session& s) {
            VolumeCache cache;
            relocate_record(s, "frame", move.frame_id, move.source, cache);
        });
    }
    {
        auto [manifest, move] = cut_off_run(OP_COPY_VERIFY);
        // With different bytes at the target, removing either file could lose data, so the move
        // fails and both stay.
        test::write_file(move.target, "not the same");
        archive.recover();
        EXPECT_EQ(outcome(manifest), std::string("failed: ") + INTERRUPTED_DIFFERENT_TARGET);
        EXPECT_TRUE(fs::exists(move.source));
        EXPECT_EQ(test::read_file(move.target), "not the same");
    }
}

TEST_F(Recovery, ARunningRunAndAnOfflineVolumeAreLeftAlone)
{
    const OrganisePlan plan = archive.plan(root());
    Manifest running = Manifest::create(plan.root);
    running.record_begin({1, plan.moves[0].source.string(), plan.moves[0].target.string(), OP_RENAME, "t"});
    // The manifest is still open here, which stands for a run in progress, so its begin line must
    // remain the last one.
    const auto report = archive.recover();
    EXPECT_EQ(report.runs_settled, 0);
    EXPECT_EQ(last_kind(running.path()), "begin");
    running.finish(0, 0);

    // Neither folder exists: a volume that is not connected.
    Manifest offline = Manifest::create("/nowhere");
    offline.record_begin({std::nullopt, "/nowhere/a/x.fits", "/nowhere/b/x.fits", OP_COPY_VERIFY, "t"});
    offline.close();
    const auto second = archive.recover();
    EXPECT_EQ(second.runs_pending, 1);
    EXPECT_EQ(last_kind(offline.path()), "begin");
}

TEST_F(Recovery, AMoveLineWithoutItsCommitIsRelocated)
{
    const OrganisePlan plan = archive.plan(root());
    Manifest m = Manifest::create(plan.root);
    const PlannedMove& move = plan.moves[0];
    m.record_begin({move.frame_id, move.source.string(), move.target.string(), OP_RENAME, "t"});
    fs::create_directories(move.target.parent_path());
    fs::rename(move.source, move.target);
    // The move line is written but the row still names the source. Recovery therefore has no
    // operation to settle, hence the 0 below, and one row to relocate.
    m.record({move.frame_id, move.source.string(), move.target.string(), OP_RENAME, std::nullopt,
              int64_t(fs::file_size(move.target)), "t"});
    m.close();
    const auto report = archive.recover();
    EXPECT_EQ(report.records_relocated, 1);
    EXPECT_EQ(report.operations_settled, 0);
    EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.target);
    // The recovered run can be undone.
    const UndoResult undone = archive.undo(Manifest::open(m.path()));
    EXPECT_EQ(undone.restored, 1);
    EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.source);
}

TEST_F(Recovery, AnAbandonedUndoJournalIsSettledAndTheUndoCanBeRetried)
{
    const auto before = test::frame_states();
    const Manifest m = archive.run(archive.plan(root()));
    const auto moves = m.moves();
    ASSERT_GE(moves.size(), 2u);
    // An undo killed after putting back the newest file, before its line.
    Json run = Json::object();
    run["kind"] = "run";
    run["run_kind"] = "undo-journal";
    run["root"] = root().string();
    run["undoes"] = m.name();
    run["undone_kind"] = "organise";
    Manifest journal = Manifest::create_at(m.path().string() + ".undoing", run);
    const MoveRecord& last = moves.back();
    // Source and target are swapped because an undo takes the file from its target back to its
    // source.
    journal.record_begin({last.frame_id, last.target, last.source, OP_RENAME, "t"});
    fs::rename(last.target, last.source);
    journal.close();

    archive.recover();
    EXPECT_FALSE(fs::exists(m.path().string() + ".undoing"));
    const UndoResult result = archive.undo(m);
    EXPECT_EQ(result.failed, 0);
    // The count includes the file already put back by hand above: a retried undo reports the whole
    // run, not just the rest.
    EXPECT_EQ(result.restored, int64_t(moves.size()));
    EXPECT_EQ(test::frame_states(), before);
}
