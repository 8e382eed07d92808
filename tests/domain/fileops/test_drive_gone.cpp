// A destination drive that goes away in the middle of a run, its mount folder
// staying: detached at once (a lazy unmount) or with its driver ended, between
// two files, while a copy is in flight or just after a copy is whole, for the
// organise, the archive backup and the parking of files. The run stops at
// once, says so once with the drive and the files left, writes nothing onto
// the disk that holds the mount folder and counts nothing that is not on the
// drive; mounted again, recovery removes the partial file of the copy it cut
// off and records what it finds, and the next run has exactly the files left.
// A copy that was whole as the drive went is named at the run's end, so the
// end and the history agree once recovery has recorded it.
#include "domain/figures/stats.h"
#include "domain/fileops/archive_backup.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/parking.h"
#include "fileops_fixture.h"
#include "support/fuse_volume.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

enum class RunKind { Organise, Backup, Parking };
enum class Way { Lazy, EndDriver };
enum class When { BetweenFiles, DuringCopy, AfterCopy };

struct DriveCase {
    const char* name;
    RunKind kind;
    Way way;
    When when;
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

// Files placed before the drive goes.
constexpr int64_t kPlacedBefore = 2;

struct HookReset {
    ~HookReset() { set_crash_hook({}); }
};

// The frames' move lines (a companion file has none of its own frame).
int64_t frame_moves(const Manifest& m)
{
    int64_t n = 0;
    for (const MoveRecord& move : m.moves()) n += move.frame_id ? 1 : 0;
    return n;
}

// The window's status totals: about captures, whichever drive holds them.
stats::ArchiveTotals status_totals()
{
    return db::session_scope([](db::Session& s) { return stats::archive_totals(s); });
}

// Every entry below the folder (files and folders), as relative paths.
std::vector<std::string> entries_below(const fs::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    return out;
}

class DriveGone : public ::testing::TestWithParam<DriveCase> {
protected:
    test::ArchiveFixture archive{2};
    test::FuseVolume drive{test::FuseKind::ExFat};
    HookReset reset;
    bool taken = false;

    void take_away()
    {
        if (taken) return;
        taken = true;
        if (GetParam().way == Way::Lazy)
            EXPECT_TRUE(drive.unmount_lazily());
        else
            EXPECT_TRUE(drive.end_driver());
    }
    // Arms the hook that takes the drive away once kPlacedBefore files are
    // placed: before the next file is touched, while its copy is in flight
    // (its partial file written and synced), or once its copy is whole at its
    // target but not yet recorded; returns the progress function.
    std::function<void(int64_t)> arm()
    {
        auto next_copy = std::make_shared<bool>(false);
        const When when = GetParam().when;
        const std::string point = when == When::DuringCopy ? "copy-partial-synced"
            : GetParam().kind == RunKind::Organise         ? "after-transfer"
            : GetParam().kind == RunKind::Backup           ? "backup-after-copy"
                                                           : "parking-after-move";
        if (when != When::BetweenFiles)
            set_crash_hook([this, next_copy, point](const char* at) {
                if (*next_copy && point == at) take_away();
            });
        return [this, next_copy, when](int64_t current) {
            if (current != kPlacedBefore + 1) return;
            if (when == When::BetweenFiles)
                take_away();
            else
                *next_copy = true;
        };
    }

    ParkingPlan parking_plan(const fs::path& root)
    {
        ParkingPlan plan;
        plan.root = root;
        db::session_scope([&](db::Session& s) {
            ParkingPlanner planner(plan);
            for (const auto& [id, path] : test::catalogue_paths()) {
                ParkingItem item;
                item.id = id;
                item.key = std::to_string(id);
                item.source = path;
                item.relative_target = path.lexically_relative(archive.capture);
                item.target = root / item.relative_target;
                planner.add(item, int64_t(fs::file_size(path)), true);
            }
            planner.finish(s);
        });
        return plan;
    }

    BackupPlan backup_plan(const fs::path& root)
    {
        return db::session_scope([&](db::Session& s) {
            std::vector<BackupCandidate> every;
            auto& st = s.prepare("SELECT id, name FROM project ORDER BY name");
            while (st.step()) {
                BackupCandidate candidate;
                candidate.project_id = st.get_int(0);
                candidate.name = st.get_text(1);
                every.push_back(candidate);
            }
            st.reset();
            return build_plan(s, every, std::nullopt, root, LAYOUT_ARCHIVE, false);
        });
    }
};

TEST_P(DriveGone, StopsOnceLeavesNothingOnTheSystemDiskAndRecoveryTidiesTheDrive)
{
    if (!drive.mounted()) GTEST_SKIP() << drive.skip_reason();
    const DriveCase& c = GetParam();
    const fs::path root = drive.path() / "Archive";
    const auto before = test::frame_states();
    const stats::ArchiveTotals totals = status_totals();
    const auto progress = arm();

    int64_t total = 0;
    std::optional<Manifest> run;
    switch (c.kind) {
    case RunKind::Organise: {
        const OrganisePlan plan = archive.plan(root);
        total = int64_t(plan.moves.size());
        run = db::session_scope([&](db::Session& s) {
            return execute_plan(s, plan, [&](int64_t i, int64_t, const PlannedMove&) { progress(i); });
        });
        break;
    }
    case RunKind::Backup: {
        const BackupPlan plan = backup_plan(root);
        ASSERT_TRUE(plan.can_execute());
        total = plan.ready_count();
        run = execute(plan, [&](int64_t i, int64_t, const BackupItem&) { progress(i); });
        break;
    }
    case RunKind::Parking: {
        const ParkingPlan plan = parking_plan(root);
        ASSERT_TRUE(plan.can_execute());
        total = int64_t(plan.ready_items().size());
        ParkingRun how;
        how.kind = DUPLICATES;
        how.table = "frame";
        how.warning = "could not park %s to %s: %s";
        run = db::session_scope([&](db::Session& s) {
            return run_parking(s, plan, how, [&](int64_t i, int64_t, const ParkingItem&) { progress(i); });
        });
        break;
    }
    }
    set_crash_hook({});
    ASSERT_TRUE(taken) << "the run ended before the drive was taken away";
    ASSERT_GT(total, kPlacedBefore + 2);

    // One stop naming the drive and the files left, no failure file by file;
    // a copy whole on the drive as it went is neither left nor counted yet.
    const int64_t whole = c.when == When::AfterCopy ? 1 : 0;
    const int64_t left = total - kPlacedBefore - whole;
    EXPECT_TRUE(run->stop().has_value()) << "the run did not stop";
    if (run->stop()) {
        EXPECT_EQ(run->stop()->drive, drive.path().string());
        EXPECT_EQ(run->stop()->files_left, left);
        EXPECT_EQ(run->stop()->copied_unrecorded, whole);
    }
    // What it waits for is the drive, not the catalogue.
    EXPECT_FALSE(catalogue_follows_later(*run));
    EXPECT_TRUE(run->failures().empty()) << run->failures().front().error;
    EXPECT_EQ(frame_moves(*run), kPlacedBefore);
    // What the run's end says it moved (the moves recorded and the copy it
    // names as whole), and what the history says once recovery has settled the run.
    const int64_t said_at_the_end =
        summarise_manifest(run->path()).moves + (run->stop() ? run->stop()->copied_unrecorded : 0);
    // Nothing was written onto the disk under the drive's folder.
    if (c.way == Way::Lazy) {
        EXPECT_FALSE(test::is_mount_point(drive.path()));
        EXPECT_EQ(entries_below(drive.path()), std::vector<std::string>{});
    }
    // Until the drive is back, recovery leaves the run open; the totals stay.
    EXPECT_EQ(status_totals(), totals) << "the totals changed as the drive went";
    archive.recover();
    EXPECT_EQ(status_totals(), totals) << "the totals changed while the drive was away";

    ASSERT_TRUE(drive.mount_again()) << drive.skip_reason();
    // A copy detached in flight left its partial file on the drive.
    if (c.way == Way::Lazy && c.when == When::DuringCopy) EXPECT_EQ(test::partial_files(drive.path()).size(), 1u);
    const RecoveryReport report = archive.recover();
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(status_totals(), totals) << "the totals changed once the drive was back";
    EXPECT_TRUE(manifest_settled(run->path()));
    EXPECT_EQ(test::partial_files(drive.path()), std::vector<fs::path>{});

    // Every file counted as placed is on the drive, whole.
    const Manifest settled = Manifest::open(run->path());
    EXPECT_EQ(frame_moves(settled), kPlacedBefore + whole);
    EXPECT_EQ(summarise_manifest(run->path()).moves, said_at_the_end) << "the run's end and its history disagree";
    for (const MoveRecord& m : settled.moves()) {
        ASSERT_TRUE(m.file_hash || c.kind == RunKind::Organise) << m.target;
        EXPECT_TRUE(fs::exists(m.target)) << m.target;
        if (m.file_hash) EXPECT_EQ(checksums::file_hash(m.target), *m.file_hash) << m.target;
    }
    // Every frame is whole where the catalogue says it is, and a moved one
    // on the drive's own storage location (never the disk under its folder).
    const auto after = test::frame_states();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, state] : before) EXPECT_EQ(after.at(id).hash, state.hash) << after.at(id).path;
    if (c.kind != RunKind::Backup) {
        const auto on_drive = destination_volume_of(drive.path());
        ASSERT_TRUE(on_drive.has_value());
        for (const MoveRecord& m : settled.moves()) {
            if (!m.frame_id) continue;
            const auto volume = db::session_scope([&](db::Session& s) {
                return s.scalar_text("SELECT storage_location.volume_id FROM frame JOIN storage_location ON "
                                     "storage_location.id = frame.storage_location_id WHERE frame.id = ?",
                                     *m.frame_id);
            });
            EXPECT_EQ(volume.value_or(""), on_drive->volume_id) << m.target;
        }
    }

    // The next run has exactly the files left.
    if (c.kind == RunKind::Organise) EXPECT_EQ(int64_t(archive.plan(root).moves.size()), left);
    if (c.kind == RunKind::Backup) EXPECT_EQ(backup_plan(root).ready_count(), left);

    // And an undo leaves no folder of the run behind.
    if (c.kind != RunKind::Backup) {
        const UndoResult undone = archive.undo(settled);
        EXPECT_EQ(undone.failed, 0);
        EXPECT_EQ(test::frame_states(), before);
        EXPECT_EQ(entries_below(root), std::vector<std::string>{});
    }
    EXPECT_TRUE(drive.unmount());
}

const DriveCase drive_cases[] = {
    {"organise_lazy_unmount_between_files", RunKind::Organise, Way::Lazy, When::BetweenFiles},
    {"organise_driver_ended_between_files", RunKind::Organise, Way::EndDriver, When::BetweenFiles},
    {"organise_lazy_unmount_during_a_copy", RunKind::Organise, Way::Lazy, When::DuringCopy},
    {"organise_driver_ended_during_a_copy", RunKind::Organise, Way::EndDriver, When::DuringCopy},
    {"backup_lazy_unmount_between_files", RunKind::Backup, Way::Lazy, When::BetweenFiles},
    {"backup_driver_ended_between_files", RunKind::Backup, Way::EndDriver, When::BetweenFiles},
    {"backup_lazy_unmount_during_a_copy", RunKind::Backup, Way::Lazy, When::DuringCopy},
    {"backup_driver_ended_during_a_copy", RunKind::Backup, Way::EndDriver, When::DuringCopy},
    {"parking_lazy_unmount_between_files", RunKind::Parking, Way::Lazy, When::BetweenFiles},
    {"parking_driver_ended_between_files", RunKind::Parking, Way::EndDriver, When::BetweenFiles},
    {"parking_lazy_unmount_during_a_copy", RunKind::Parking, Way::Lazy, When::DuringCopy},
    {"parking_driver_ended_during_a_copy", RunKind::Parking, Way::EndDriver, When::DuringCopy},
    {"organise_lazy_unmount_after_a_copy", RunKind::Organise, Way::Lazy, When::AfterCopy},
    {"organise_driver_ended_after_a_copy", RunKind::Organise, Way::EndDriver, When::AfterCopy},
    {"backup_lazy_unmount_after_a_copy", RunKind::Backup, Way::Lazy, When::AfterCopy},
    {"backup_driver_ended_after_a_copy", RunKind::Backup, Way::EndDriver, When::AfterCopy},
    {"parking_lazy_unmount_after_a_copy", RunKind::Parking, Way::Lazy, When::AfterCopy},
    {"parking_driver_ended_after_a_copy", RunKind::Parking, Way::EndDriver, When::AfterCopy},
};

INSTANTIATE_TEST_SUITE_P(Runs, DriveGone, ::testing::ValuesIn(drive_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
