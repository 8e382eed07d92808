// The move engine over a real scanned archive: runs on one volume and onto a
// second, what a run leaves in its manifest and catalogue, undo, and the
// failures a run meets on the way.
#include "domain/fileops/move_engine.h"

#include "domain/fileops/file_output.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Reads the file on disk afresh, so the checks see what was really written and not what the object
// remembers.
std::vector<Json> lines_of(const Manifest& m) { return read_manifest_lines(m.path()).lines; }

int64_t count_kind(const Manifest& m, const std::string& kind)
{
    int64_t n = 0;
    // A line without a kind counts as an empty one instead of throwing. The comparison adds 1 or
    // 0.
    for (const auto& l : lines_of(m)) n += l.value("kind", "") == kind;
    return n;
}

}  // namespace

class Engine : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    // Symbolic links are resolved first, because targets are compared as exact paths and a linked
    // temporary folder would spell them differently. Being below the data home keeps the root on
    // the archive's volume.
    fs::path root() const { return fs::canonical(archive.home.root()) / "Tidy"; }
};

TEST_F(Engine, OrganisesOnOneVolumeAndUndoesToTheStart)
{
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const OrganisePlan plan = archive.plan(root());
    const int64_t frames = int64_t(plan.moves.size());
    const int64_t companions = plan.companion_count();
    // Without companions in the fixture, the sums below would hold even if companions were never
    // moved.
    ASSERT_GT(companions, 0);

    std::vector<int64_t> progress;
    const Manifest m = db::session_scope([&](db::Session& s) {
        // Progress counts frames only. Companions travel with their frame and get no call of their
        // own.
        return execute_plan(s, plan, [&](int64_t i, int64_t n, const PlannedMove&) {
            progress.push_back(i);
            EXPECT_EQ(n, frames);
        });
    });
    EXPECT_EQ(int64_t(progress.size()), frames);
    // Each companion has its own move line, but the end line counts frames alone. With 10 frames
    // and 3 companions there would be 13 move lines and "moved": 10.
    EXPECT_EQ(int64_t(m.moves().size()), frames + companions);
    EXPECT_TRUE(m.failures().empty());
    const Json end = lines_of(m).back();
    EXPECT_EQ(end["kind"], "end");
    EXPECT_EQ(end["moved"], frames);
    // One begin line for each file moved, companions included, so an interrupted move can be
    // traced whichever kind of file it was.
    EXPECT_EQ(count_kind(m, "begin"), frames + companions);
    for (const auto& move : m.moves()) {
        // A rename on one volume records no checksum. The run onto a second volume below does.
        EXPECT_EQ(move.file_hash, std::nullopt);
        EXPECT_TRUE(move.operation == OP_RENAME || move.operation == OP_COMPANION);
        // The size is asked only of lines with a frame id; companion lines have none.
        if (move.frame_id) {
            EXPECT_TRUE(move.size_bytes.has_value());
        }
    }
    // Every frame is where the catalogue says, unchanged, below the root.
    const auto after = test::frame_states();
    for (const auto& move : plan.moves) {
        EXPECT_EQ(after.at(move.frame_id).path, move.target);
        EXPECT_EQ(after.at(move.frame_id).hash, before.at(move.frame_id).hash);
        // Companions keep their file names and only change folder, to the one their frame went to.
        for (const auto& c : move.companions) EXPECT_TRUE(fs::exists(move.target.parent_path() / c.filename()));
    }
    // One volume: the storage location stays, file names and times follow.
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM storage_location"), 1);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE file_name IS NULL OR file_mtime IS NULL"), 0);
    });
    // Planning again for the same root finds nothing to do, so a repeated run leaves an organised
    // archive alone.
    EXPECT_TRUE(archive.plan(root()).moves.empty());

    const UndoResult undone = archive.undo(m);
    // Unlike the run's "moved", the undo's count includes companions.
    EXPECT_EQ(undone.restored, frames + companions);
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
    EXPECT_TRUE(undone_names().count(m.name()));
    const auto undos = list_manifests(UNDO);
    ASSERT_EQ(undos.size(), 1u);
    const auto undo_lines = read_manifest_lines(undos[0]).lines;
    // The first line names the undone run and the second already carries the total, so the undo's
    // manifest has no line for each file.
    EXPECT_EQ(undo_lines[0]["undoes"], m.name());
    EXPECT_EQ(undo_lines[1]["moved"], frames + companions);
    // The undo's working file beside the manifest must be gone once everything is restored.
    EXPECT_FALSE(fs::exists(m.path().string() + ".undoing"));
    EXPECT_EQ(archive.integrity(), "ok");
}

TEST_F(Engine, OrganisesOntoASecondVolumeVerifiedAndBack)
{
    test::SecondVolume second(archive.home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    const auto before = test::frame_states();
    const fs::path target_root = second.path() / "Archive";
    const OrganisePlan plan = archive.plan(target_root);
    ASSERT_FALSE(plan.moves.empty());
    for (const auto& move : plan.moves) EXPECT_TRUE(move.crosses_volume);
    const Manifest m = archive.run(plan);
    EXPECT_TRUE(m.failures().empty());
    for (const auto& line : m.moves()) {
        // Frames are marked as verified copies here, while companions keep the operation they have
        // on one volume. Both carry a checksum, which is checked against the target next.
        EXPECT_EQ(line.operation, line.frame_id ? OP_COPY_VERIFY : OP_COMPANION);
        ASSERT_TRUE(line.file_hash.has_value());
        EXPECT_EQ(*line.file_hash, checksums::file_hash(line.target));
        // A move across volumes is a copy followed by removing the source, so a source left behind
        // would mean a move half done.
        EXPECT_FALSE(fs::exists(line.source));
    }
    EXPECT_TRUE(test::partial_files(target_root).empty());
    // The frames belong to the second volume's storage location now.
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM storage_location"), 2);
        const auto mount = s.scalar_text("SELECT storage_location.last_known_mount FROM frame JOIN storage_location "
                                         "ON storage_location.id = frame.storage_location_id WHERE frame.id = ?",
                                         plan.moves[0].frame_id);
        ASSERT_TRUE(mount.has_value());
        // The mount has to be a leading part of the target root, which ties the frame's new
        // location to the second volume.
        EXPECT_TRUE(target_root.string().starts_with(*mount)) << *mount;
    });
    // The way back crosses volumes too, and must restore the same catalogue states as on one
    // volume.
    const UndoResult undone = archive.undo(m);
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(test::frame_states(), before);
}

TEST_F(Engine, FailuresOfSingleFilesAreLinesAndTheRunGoesOn)
{
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 4u);
    const PlannedMove& appeared = plan.moves[0];
    const PlannedMove& vanished = plan.moves[1];
    // Both changes come after planning, so the plan can't know of them and the run has to find
    // them itself.
    test::write_file(appeared.target, "arrived after planning");
    fs::remove(vanished.source);
    // A companion whose place is taken stays where it is, without a line.
    const PlannedMove* with_companion = nullptr;
    // The two frames that fail are left out, because the blocked companion must belong to a frame
    // that does move. The loop does not stop at a match, so the last one is used.
    for (const auto& m : plan.moves)
        if (&m != &appeared && &m != &vanished && !m.companions.empty()) with_companion = &m;
    ASSERT_NE(with_companion, nullptr);
    const fs::path companion = with_companion->companions[0];
    test::write_file(with_companion->target.parent_path() / companion.filename(), "occupied");

    const Manifest m = archive.run(plan);
    const auto failures = m.failures();
    // Only the two frames fail. The companion with the occupied place is no failure and, as
    // checked below, has no move line either.
    ASSERT_EQ(failures.size(), 2u);
    // Failures stand in plan order: the frame with the taken target is first in the plan, the one
    // with the missing source second.
    EXPECT_EQ(failures[0].error, "FileExistsError: target already exists: " + appeared.target.string());
    EXPECT_TRUE(failures[1].error.starts_with("FileNotFoundError: [Errno 2]")) << failures[1].error;
    EXPECT_EQ(test::read_file(appeared.target), "arrived after planning");
    EXPECT_TRUE(fs::exists(companion));
    for (const auto& line : m.moves()) EXPECT_NE(line.source, companion.string());
    EXPECT_EQ(lines_of(m).back()["failed"], 2);
    // The frame whose companion stayed behind still counts as moved, so a plan of 10 frames gives
    // 8.
    EXPECT_EQ(lines_of(m).back()["moved"], int64_t(plan.moves.size()) - 2);
    // The frame whose move failed keeps its catalogue place.
    EXPECT_EQ(test::catalogue_paths().at(appeared.frame_id), appeared.source);
}

TEST_F(Engine, UndoWithABlockedPlaceStaysOfferedAndARetryCompletes)
{
    const auto before = test::frame_states();
    const OrganisePlan plan = archive.plan(root());
    const Manifest m = archive.run(plan);
    const fs::path blocker = plan.moves[0].source;
    // Occupies the original place of one frame, which the undo must not overwrite.
    test::write_file(blocker, "a new file where the frame came from");

    const UndoResult first = archive.undo(m);
    EXPECT_EQ(first.failed, 1);
    EXPECT_GT(first.restored, 0);
    // With one file still out of place the run is not marked as undone and no undo manifest is
    // written, so it can be undone again.
    EXPECT_FALSE(undone_names().count(m.name()));
    EXPECT_TRUE(list_manifests(UNDO).empty());

    fs::remove(blocker);
    const UndoResult second = archive.undo(m);
    EXPECT_EQ(second.failed, 0);
    // The retry also counts files the first attempt had put back. If the first restored 9 of 10,
    // the second reports 10 and not 1.
    EXPECT_EQ(second.restored, first.restored + 1);
    EXPECT_TRUE(undone_names().count(m.name()));
    EXPECT_EQ(test::frame_states(), before);
}

TEST_F(Engine, UndoIsRefusedWhileTheRunHoldsItsLockAndFailsOnAChangedSize)
{
    const OrganisePlan plan = archive.plan(root());
    const Manifest m = archive.run(plan);
    {
        // The finished run has released its lock, so the test can take it and play a run still
        // under way. It is released at the end of the block, before the undo that is meant to
        // proceed.
        auto lock = file_safety::FileLock::try_acquire(m.path());
        ASSERT_TRUE(lock.has_value());
        EXPECT_THROW(archive.undo(m), RuntimeError);
    }
    const PlannedMove& changed = plan.moves.back();
    {
        std::ofstream out(changed.target, std::ios::app | std::ios::binary);
        // Five bytes more than the size in the manifest. The undo takes the file for changed and
        // leaves it where it is.
        out << "grown";
    }
    const UndoResult result = archive.undo(m);
    EXPECT_EQ(result.failed, 1);
    EXPECT_TRUE(fs::exists(changed.target));
}

TEST_F(Engine, ATargetAnotherRecordNamesFailsBeforeMoving)
{
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 2u);
    const PlannedMove& move = plan.moves[0];
    // Another row claims the target's place (its file is not there).
    db::session_scope([&](db::Session& s) {
        // The second planned frame's row is pointed at the first one's target. No file stands
        // there, so only a look at the catalogue can find the clash.
        const auto location = location_for(s, move.target);
        s.execute("UPDATE frame SET storage_location_id = ?, relative_path = ? WHERE id = ?", location.id,
                  relative_to_volume(move.target, location), plan.moves[1].frame_id);
    });
    const Manifest m = archive.run(plan);
    // An ASSERT, since the next check reads the first failure and would go out of range on an
    // empty list.
    ASSERT_FALSE(m.failures().empty());
    EXPECT_EQ(m.failures()[0].error,
              std::string("FileExistsError: ") + REASON_NAMED_BY_ANOTHER_RECORD + ": " + move.target.string());
    EXPECT_TRUE(fs::exists(move.source));
}

TEST_F(Engine, TheCatalogueFollowsOnceAtTheEndAndTheWindowCanWriteMeanwhile)
{
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 3u);
    const auto sources_before = test::catalogue_paths();
    // Errors are collected here because an exception leaving the thread's function would end the
    // whole test program.
    std::vector<std::string> window_errors;
    int64_t checked = 0;
    const Manifest m = db::session_scope([&](db::Session& s) {
        return execute_plan(s, plan, [&](int64_t i, int64_t, const PlannedMove&) {
            // Acts in a single callback, late enough that the first two planned moves are already
            // behind it.
            if (i != 3) return;
            // Another thread (the window) writes while the run is under way:
            // it must get the write lock at once, not after the run.
            std::thread window([&] {
                try {
                    db::session_scope([&](db::Session& w) {
                        // Waits at most 200 milliseconds for a lock. If the run held the write
                        // lock, this session would fail soon instead of hanging.
                        w.exec("PRAGMA busy_timeout = 200");
                        w.lock_for_writing();
                        // Changes a column the move has no business with, in a row the run will
                        // update later. The last check makes sure that the closing update keeps
                        // it.
                        w.execute("UPDATE frame SET analysis_status_reason = 'checked by hand' WHERE id = ?",
                                  plan.moves[0].frame_id);
                        // Nothing is written before the run's end: the earlier moves' rows name their sources.
                        for (size_t k = 0; k < 2; ++k) {
                            const auto path =
                                w.scalar_text("SELECT relative_path FROM frame WHERE id = ?", plan.moves[k].frame_id);
                            EXPECT_EQ(path,
                                      relative_to_volume(plan.moves[k].source, location_for(w, plan.moves[k].source)));
                            // Counts the comparisons made, so that a thread that gave up early
                            // can't pass for a good one.
                            ++checked;
                        }
                        // Sets a long wait again before the session ends, so that the short one
                        // does not stay on a connection that may be used again.
                        w.exec("PRAGMA busy_timeout = 30000");
                    });
                } catch (const std::exception& e) {
                    window_errors.push_back(e.what());
                }
            });
            // Joining inside the callback holds the run up until the other thread is done. The
            // write therefore has to succeed in the middle of the run and can't slip in after it.
            window.join();
        });
    });
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(window_errors.empty()) << window_errors.front();
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(manifest_settled(m.path()));
    const auto after = test::catalogue_paths();
    for (const auto& move : plan.moves) EXPECT_EQ(after.at(move.frame_id), move.target);
    EXPECT_EQ(db::session_scope([&](db::Session& s) {
                  return s.scalar_text("SELECT analysis_status_reason FROM frame WHERE id = ?", plan.moves[0].frame_id);
              }),
              "checked by hand");
}

TEST_F(Engine, ADatabaseErrorAtTheEndRollsAllBackAndRecoveryRelocates)
{
    const auto before = test::frame_states();
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 3u);
    // The last row refuses its update, so the one commit fails.
    db::session_scope([&](db::Session& s) {
        // The trigger fires only when relative_path changes on the last planned frame. The rows
        // before it would update without trouble, which makes a partial commit visible if there
        // were one.
        s.exec("CREATE TRIGGER refuse_move BEFORE UPDATE OF relative_path ON frame WHEN OLD.id = " +
               std::to_string(plan.moves.back().frame_id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    std::optional<fs::path> manifest;
    // The exception leaves through session_scope, so the session ends by rolling back and not by
    // committing.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { execute_plan(s, plan); }), DatabaseError);
    // execute_plan threw and returned no manifest, so the run's file has to be found by listing.
    for (const auto& path : list_manifests(ORGANISE)) manifest = path;
    ASSERT_TRUE(manifest);
    // No end line may claim success while the catalogue still has the old paths. This is how
    // recovery finds the run.
    EXPECT_FALSE(manifest_settled(*manifest));
    // Every file moved, every row still names its source: nothing half-written.
    const auto paths = test::catalogue_paths();
    for (const auto& move : plan.moves) {
        EXPECT_TRUE(fs::exists(move.target));
        EXPECT_EQ(paths.at(move.frame_id), move.source);
    }
    // The trigger has to go first, or it would refuse the recovery's update of the same row.
    db::session_scope([](db::Session& s) { s.exec("DROP TRIGGER refuse_move"); });
    const RecoveryReport report = archive.recover();
    // Counts relocated frame records, one for each planned move. Companions are not in the number.
    EXPECT_EQ(report.records_relocated, int64_t(plan.moves.size()));
    const auto recovered = test::catalogue_paths();
    for (const auto& move : plan.moves) EXPECT_EQ(recovered.at(move.frame_id), move.target);
    EXPECT_TRUE(archive.plan(root()).moves.empty());
    // A recovered manifest can still be undone in full, back to the states from before the run.
    EXPECT_EQ(archive.undo(Manifest::open(*manifest)).failed, 0);
    EXPECT_EQ(test::frame_states(), before);
}

TEST(LinkFile, LinksWithoutEverReplacing)
{
    test::TempDataHome home;
    const fs::path a = home.root() / "a.fits", b = home.root() / "set" / "a.fits";
    test::write_file(a, "frame");
    fs::create_directories(b.parent_path());
    EXPECT_EQ(link_file(a, b), LinkResult::Linked);
    // Asks whether both paths are one file, not whether their contents are equal.
    EXPECT_TRUE(same_file(a, b));
    EXPECT_EQ(test::read_file(b), "frame");

    // Anything at the link path stays as it is.
    const fs::path other = home.root() / "set" / "other.fits";
    test::write_file(other, "someone else's");
    // The result is the same for a stranger's file here and for the finished link further down. A
    // caller that needs to tell them apart has to ask same_file.
    EXPECT_EQ(link_file(a, other), LinkResult::AlreadyThere);
    EXPECT_EQ(test::read_file(other), "someone else's");
    EXPECT_FALSE(same_file(a, other));
    EXPECT_EQ(link_file(a, b), LinkResult::AlreadyThere);

    EXPECT_THROW(link_file(home.root() / "gone.fits", home.root() / "set" / "gone.fits"), FileNotFoundError);
    // A missing target folder is an error; link_file does not create it.
    EXPECT_THROW(link_file(a, home.root() / "no-folder" / "a.fits"), FileNotFoundError);
    // A path that does not exist makes the answer false and does not throw.
    EXPECT_FALSE(same_file(a, home.root() / "gone.fits"));
}

TEST(LinkFile, AcrossVolumesIsAnErrorNotACopy)
{
    test::TempDataHome home;
    test::SecondVolume second(home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    const fs::path a = home.root() / "a.fits";
    test::write_file(a, "frame");
    // A hard link can't span file systems. The error must reach the caller, with no copy made in
    // its place.
    EXPECT_THROW(link_file(a, second.path() / "a.fits"), OSError);
    EXPECT_FALSE(fs::exists(second.path() / "a.fits"));
}

TEST(MoveFile, NeverReplacesAndReportsTheTarget)
{
    test::TempDataHome home;
    const fs::path a = home.root() / "a.fits", b = home.root() / "sub" / "b.fits";
    test::write_file(a, "frame");
    test::write_file(b, "other");
    try {
        move_file(a, b);
        ADD_FAILURE();
    } catch (const FileExistsError& e) {
        // The message names the target, not the source, as that is the path standing in the way.
        EXPECT_EQ(e.message(), "target already exists: " + b.string());
    }
    EXPECT_EQ(test::read_file(b), "other");
    fs::remove(b);
    // An empty result means that no checksum was taken, since a move within one volume does not
    // copy the content.
    EXPECT_EQ(move_file(a, b), std::nullopt);
    EXPECT_EQ(test::read_file(b), "frame");
    EXPECT_FALSE(fs::exists(a));
}

class VerifiedCopy : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path source, target;
    void SetUp() override
    {
        source = home.root() / "src" / "frame.fits";
        target = home.root() / "dst" / "frame.fits";
        // 3 * 1048576 + 17 = 3145745 bytes, so a copy in blocks of a power of two ends with a
        // short block.
        test::write_file(source, std::string(3 * 1024 * 1024 + 17, 'x'));
        fs::create_directories(target.parent_path());
        // The mode is set after writing, since the file is then read-only, and the time comes last
        // because writing would change it.
        fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
        test::set_mtime_ns(source, 1700000000123456789LL);
    }
    // The hook outlives a test, and the ones set below refer to locals or to the fixture. Clearing
    // it keeps later tests from calling into objects that are gone.
    void TearDown() override { set_crash_hook({}); }
};

TEST_F(VerifiedCopy, CopiesContentModeAndTimes)
{
    const std::string digest = copy_verified(source, target);
    EXPECT_EQ(digest, checksums::file_hash(source));
    EXPECT_EQ(checksums::file_hash(target), digest);
    // Exact to the nanosecond, so a copy that rounded to whole seconds or microseconds would fail.
    EXPECT_EQ(test::mtime_ns(target), 1700000000123456789LL);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(test::partial_files(home.root()).empty());
    EXPECT_TRUE(same_file_content(source, target));
}

TEST_F(VerifiedCopy, AnExpectedDigestIsCheckedBeforeTheCopyIsPublished)
{
    const std::string digest = checksums::file_hash(source);
    std::string upper = digest;
    // toupper is undefined for negative values, so each character goes through unsigned char.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The catalogue's checksum in either case is the source's.
    EXPECT_EQ(copy_verified(source, target, upper), digest);
    // A file at the target would be refused before the checksum is looked at, so the good copy has
    // to make way.
    fs::remove(target);

    // A source that no longer has its recorded checksum is never published:
    // nothing stands at the target even at the instant a kill could come.
    bool target_seen = false;
    // Looks at every crash point, whatever its name, and stays true once the target has been seen,
    // even if it is removed later.
    set_crash_hook([&](const char*) { target_seen = target_seen || fs::exists(target); });
    try {
        copy_verified(source, target, std::string(64, 'a'));
        ADD_FAILURE();
    } catch (const OSError& e) {
        EXPECT_EQ(e.message(), std::string(REASON_SOURCE_ROT) + ": " + source.string());
    }
    EXPECT_FALSE(target_seen);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(test::partial_files(home.root()).empty());
}

TEST_F(VerifiedCopy, RefusalsLeaveNoPartialAndTouchNothing)
{
    test::write_file(target, "taken");
    EXPECT_THROW(copy_verified(source, target), FileExistsError);
    EXPECT_EQ(test::read_file(target), "taken");
    fs::remove(target);

    // The target appears after the first check has passed, while the copy is still a partial file.
    // Publishing must therefore refuse to replace as well.
    set_crash_hook([&](const char* point) {
        if (std::string(point) == "copy-partial-synced") test::write_file(target, "appeared");
    });
    try {
        copy_verified(source, target);
        ADD_FAILURE();
    } catch (const FileExistsError& e) {
        EXPECT_EQ(e.message(), "target appeared during copy: " + target.string());
    }
    EXPECT_EQ(test::read_file(target), "appeared");
    fs::remove(target);

    set_crash_hook([&](const char* point) {
        // Only the time changes and the content stays the same, so the changed modification time
        // alone has to be enough to refuse the copy.
        if (std::string(point) == "copy-partial-synced") test::set_mtime_ns(source, 1800000000000000000LL);
    });
    try {
        copy_verified(source, target);
        ADD_FAILURE();
    } catch (const OSError& e) {
        EXPECT_EQ(e.message(), "source changed during copy: " + source.string());
    }
    // The refusal comes before publishing: neither a target nor a partial file remains.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(test::partial_files(home.root()).empty());
}

TEST_F(VerifiedCopy, AFullDiskFailsWithoutAPartial)
{
    // A file-size limit in a child stands for a full destination.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal would kill the child. Ignored, it lets the write fail with an
        // error that copy_verified can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1048576 bytes is less than the source's 3145745, so the copy has to fail partway through
        // writing.
        struct rlimit limit {
            1024 * 1024, 1024 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child can report only through its exit code: 0 for a clean failure, 2 if the copy
        // went through, 3 if a target or partial was left, 4 for another exception. It leaves by
        // _exit, which skips the destructors and so spares the folder the parent still uses.
        int code = 1;
        try {
            copy_verified(source, target);
            code = 2;
        } catch (const OSError&) {
            code = fs::exists(target) || !test::partial_files(target.parent_path()).empty() ? 3 : 0;
        } catch (...) {
            code = 4;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(source));
}

TEST(SameVolume, DevicesOfTheNearestExistingFolders)
{
    test::TempDataHome home;
    // Neither path exists yet, so each is judged by its nearest existing folder, here the data
    // home for both.
    EXPECT_TRUE(same_volume(home.root() / "a" / "b.fits", home.root() / "not" / "yet" / "there.fits"));
    test::SecondVolume second(home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system";
    EXPECT_FALSE(same_volume(home.root() / "a.fits", second.path() / "x" / "a.fits"));
}
