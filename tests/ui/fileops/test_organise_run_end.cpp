// The end of an organise run as the window shows it: a run whose files are
// all in place while another program holds the catalogue says so (and blames
// no file), and a run with files that could not be moved lists each of them
// with why.
#include "base/file_safety.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "support/event_wait.h"
#include "support/small_disk.h"
#include "ui/fileops/task_organise.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

struct Reports {
    std::vector<QString> started;
    std::vector<QString> progress;  // what the window's status bar shows for each
    std::vector<QString> finished;
    std::vector<QString> failed;
    explicit Reports(WorkReporter& work)
    {
        QObject::connect(&work, &WorkReporter::started, [this](const QString& m, int) { started.push_back(m); });
        QObject::connect(&work, &WorkReporter::progress, [this](int current, int total, const QString& name) {
            progress.push_back(QStringLiteral("%1/%2  %3").arg(current).arg(total).arg(name));
        });
        QObject::connect(&work, &WorkReporter::finished, [this](const QString& m) { finished.push_back(m); });
        QObject::connect(&work, &WorkReporter::failed,
                         [this](const QString&, const QString& m) { failed.push_back(m); });
    }
};

void plan_into(OrganiseTask& task, const fs::path& root)
{
    task.root_field()->setText(QString::fromStdString(root.string()));
    task.go_to(1);
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
    ASSERT_NE(task.plan(), nullptr);
    task.go_to(3);
}

}  // namespace

TEST(OrganiseRunEnd, ARunWaitingForTheCatalogueSaysItsFilesAreInPlace)
{
    test::ArchiveFixture archive;
    WorkReporter work;
    OrganiseTask task(&work);
    plan_into(task, fs::canonical(archive.home.root()) / "Tidy");
    const size_t moves = task.plan()->moves.size();

    // Another program's write holds the catalogue when the run has moved its last file.
    test::WriterLock lock;
    file_ops::set_crash_hook([&](const char* at) {
        if (std::string(at) == "before-commit") lock.take();
    });
    Reports reports(work);
    task.advance();
    const QString waiting = "The files are in place; the run waits for the catalogue, which another program holds.";
    const bool said = test::wait_for([&] { return !reports.started.empty() && reports.started.back() == waiting; });
    lock.release();
    file_ops::set_crash_hook({});
    EXPECT_TRUE(said) << "the run blamed its last file instead: "
                      << (reports.progress.empty() ? "" : reports.progress.back().toStdString());
    EXPECT_EQ(task.status_label()->text(), waiting);
    ASSERT_TRUE(test::wait_for([&] { return !task.moving(); }));
    // Once said, nothing named a file again, and the run ended as usual.
    ASSERT_EQ(reports.finished.size(), 1u);
    EXPECT_TRUE(reports.finished.back().contains(" files moved.")) << reports.finished.back().toStdString();
    EXPECT_FALSE(reports.finished.back().contains("busy")) << "the catalogue was written once it was free";
    for (const auto& move : archive.plan(fs::canonical(archive.home.root()) / "Tidy").moves)
        ADD_FAILURE() << "still planned after the run: " << move.source;
    (void)moves;
    task.shutdown();
}

TEST(OrganiseRunEnd, EachFileThatCouldNotBeMovedIsListedWithWhy)
{
    test::ArchiveFixture archive;
    WorkReporter work;
    OrganiseTask task(&work);
    plan_into(task, fs::canonical(archive.home.root()) / "Tidy");
    const file_ops::OrganisePlan& plan = *task.plan();
    ASSERT_GE(plan.moves.size(), 3u);
    // After planning: one file taken away, one target taken by another file.
    const file_ops::PlannedMove gone = plan.moves[0], taken = plan.moves[1];
    fs::remove(gone.source);
    test::write_file(taken.target, "someone else's file");

    Reports reports(work);
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving(); }));
    ASSERT_EQ(reports.finished.size(), 1u);
    const QString message = task.summary()->text();
    EXPECT_TRUE(message.contains("2 could not be moved; each is listed below with why.")) << message.toStdString();
    EXPECT_FALSE(message.contains("that file names")) << "the user is not sent to the record";

    RecordTableModel* failures = task.failures_model();
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->rowCount(), 2);
    std::map<QString, QString> why;
    for (int r = 0; r < failures->rowCount(); ++r)
        why[failures->index(r, 0).data().toString()] = failures->index(r, 1).data().toString();
    const QString gone_name = QString::fromStdString(gone.source.filename().string());
    const QString taken_name = QString::fromStdString(taken.source.filename().string());
    ASSERT_TRUE(why.count(gone_name));
    ASSERT_TRUE(why.count(taken_name));
    EXPECT_TRUE(why[gone_name].endsWith(" is not there: it was moved, renamed or deleted, or its drive is not "
                                        "connected."))
        << why[gone_name].toStdString();
    EXPECT_TRUE(why[taken_name].startsWith("target already exists: ")) << why[taken_name].toStdString();
    EXPECT_TRUE(task.failures_view()->isVisibleTo(&task));

    // A new plan forgets the list of the run before.
    task.go_to(1);
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
    EXPECT_EQ(failures->rowCount(), 0);
    EXPECT_FALSE(task.failures_view()->isVisibleTo(&task));
    task.shutdown();
}

// The disk holding the data folder fills while the files move: the run ends
// saying which disk, the room it has and what to free, and that what moved is
// recorded. The next start, with room again, points the catalogue at every
// moved file; nothing is lost or left behind.
TEST(OrganiseRunEnd, AFullDataFolderDiskIsNamedAndWhatMovedFollowsAtTheNextStart)
{
    test::ArchiveFixture archive;
    db::reset();
    test::SmallDisk disk(archive.home.data_dir(), 8 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    struct Closed {
        ~Closed()
        {
            file_ops::set_crash_hook({});
            db::reset();
        }
    } closed;
    db::init();
    const auto before = test::frame_states();
    WorkReporter work;
    OrganiseTask task(&work);
    plan_into(task, fs::canonical(archive.home.root()) / "Tidy");

    // Full once the first files have their new names.
    std::atomic<bool> filled = false;
    file_ops::set_crash_hook([&](const char* at) {
        if (std::string(at) == "after-transfer" && !filled.exchange(true)) disk.fill(0);
    });
    Reports reports(work);
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving(); }));
    file_ops::set_crash_hook({});
    ASSERT_TRUE(filled);
    ASSERT_EQ(reports.failed.size(), 1u);
    const std::string said = reports.failed.back().toStdString();
    const std::string disk_named =
        "The disk holding the run records (" + (archive.home.data_dir() / "manifests").string() + ") is full, with ";
    EXPECT_EQ(said.rfind(disk_named, 0), 0u) << said;
    EXPECT_NE(said.find(" left: free space on it (empty the trash, or move files you do not need to another disk) "
                        "and try again. " +
                        std::string(ORGANISE_CUT_SHORT_BY_FULL_DISK)),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("[Errno"), std::string::npos) << said;
    task.shutdown();

    // The next start.
    disk.make_room();
    db::reset();
    const file_ops::RecoveryReport recovered = archive.recover();
    EXPECT_TRUE(recovered.problems.empty());
    EXPECT_EQ(recovered.runs_settled, 1);
    const auto after = test::frame_states();
    ASSERT_EQ(after.size(), before.size());
    int moved = 0;
    for (const auto& [id, was] : before) {
        SCOPED_TRACE(was.path.string());
        const test::FrameState& now = after.at(id);
        EXPECT_EQ(now.hash, was.hash) << "the catalogue lost the file at " << now.path;
        if (now.path != was.path) ++moved;
    }
    EXPECT_GT(moved, 0) << "no file had moved when the disk filled";
}
