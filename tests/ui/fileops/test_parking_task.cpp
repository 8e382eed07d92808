// The duplicates and offload tasks over real files, driven as a user would:
// the finding with its selection, the destination, the checked plan with its
// verdict, the run, and the finding read again after it.
#include "ui/fileops/task_parking.h"

#include "domain/fileops/file_output.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/ingest/volumes.h"
#include "ui/fileops/task_test_util.h"
#include "ui/kit/tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// Two duplicate groups on the real volume of the data folder.
struct DuplicateArchive {
    test::TempDataHome home;
    fs::path disk = fs::canonical(home.root()) / "Disk";

    DuplicateArchive()
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            const auto loc = volumes::get_or_create_storage_location(s, volumes::volume_info(disk.string()));
            s.execute("UPDATE storage_location SET label = 'Archive' WHERE id = ?", loc.id);
            for (const char* folder : {"a", "b", "c"})
                for (int g = 0; g < 2; ++g) {
                    const fs::path file = disk / folder / ("light_" + std::to_string(g) + ".fits");
                    test::write_file(file, std::string(4096 + g, char('a' + g)));
                    db::Frame f;
                    f.storage_location_id = loc.id;
                    f.relative_path = volumes::relative_path(file.string(), *loc.last_known_mount);
                    f.file_name = file.filename().string();
                    f.file_size_bytes = int64_t(fs::file_size(file));
                    f.file_hash = checksums::file_hash(file);
                    f.frame_type = "light";
                    db::insert(s, f);
                }
        });
    }
};

TEST(ParkingTaskUi, DuplicatesFromFindingToRun)
{
    DuplicateArchive archive;
    ParkingTask task(duplicates_setup(), nullptr);
    task.resize(1100, 720);
    task.show();
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    ASSERT_EQ(task.finding_model()->rowCount(), 2);
    EXPECT_EQ(task.selection_total()->text(), "Nothing selected yet.");
    EXPECT_FALSE(task.forward_button()->isEnabled());

    task.select_all(true);
    EXPECT_EQ(task.selection_total()->text(), "2 groups selected: 4 surplus copies, 16 KB.");
    EXPECT_TRUE(task.forward_button()->isEnabled());
    test::save_shot(&task, "duplicates-finding.png");
    task.advance();
    ASSERT_EQ(task.step(), 1);
    task.destination_field()->setText("   ");
    EXPECT_FALSE(task.forward_button()->isEnabled());
    task.destination_field()->setText(QString::fromStdString((archive.home.root() / "Parked").string()));
    EXPECT_TRUE(task.forward_button()->isEnabled());
    test::save_shot(&task, "duplicates-destination.png");

    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 2; }));
    ASSERT_TRUE(task.plan().has_value());
    // On the archive's own drive: the same-drive sentence alone, and the move is offered.
    EXPECT_EQ(task.verdict()->text(),
              "The destination is on the same drive as the copies, so this tidies the archive "
              "but gives its volume no space back.");
    EXPECT_EQ(task.item_model()->rowCount(), 4);
    EXPECT_EQ(task.forward_button()->text(), "Move the copies");
    EXPECT_TRUE(task.forward_button()->isEnabled());
    test::save_shot(&task, "duplicates-summary.png");

    int changed = 0;
    QObject::connect(&task, &AssistantTask::changed, [&] { ++changed; });
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving() && changed == 1; }));
    EXPECT_TRUE(task.verdict()->text().startsWith("4 files moved. Recorded in duplicates-"));
    EXPECT_FALSE(task.plan().has_value());
    EXPECT_FALSE(task.forward_button()->isEnabled());
    // Parked on the same volume, the copies are still members of their
    // groups, behind the copy that stays: the finding is read again.
    EXPECT_EQ(task.finding_model()->rowCount(), 2);
    task.shutdown();
}

// The line under the groups counts what is chosen in its number: one group,
// several groups.
TEST(ParkingTaskUi, SelectionTotalCountsInItsNumber)
{
    DuplicateArchive archive;
    ParkingTask task(duplicates_setup(), nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    ASSERT_EQ(task.finding_model()->rowCount(), 2);
    task.select_all(true);
    task.set_selected(*task.selected().begin(), false);
    EXPECT_TRUE(task.selection_total()->text().startsWith("1 group selected: 2 surplus copies, "))
        << task.selection_total()->text().toStdString();
    task.select_all(true);
    EXPECT_EQ(task.selection_total()->text(), "2 groups selected: 4 surplus copies, 16 KB.");
}

TEST(ParkingTaskUi, OffloadWithNothingToFreeAndAPlanThatCannotRun)
{
    test::TempDataHome home;
    ParkingTask task(offload_setup(), nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    EXPECT_EQ(task.finding_model()->rowCount(), 0);
    EXPECT_FALSE(task.forward_button()->isEnabled());
    EXPECT_EQ(task.forward_button()->text(), "Next");

    // A plan with a destination issue, too little space and a blocked item:
    // the verdict names them in that order, and the move is not offered.
    ParkingPlanView view;
    view.offload.emplace();
    file_ops::ParkingPlan& plan = *view.offload;
    plan.root = "/parked";
    plan.root_issue = "the destination is inside a scanned capture folder";
    plan.free_bytes = 10;
    file_ops::ParkingItem ready;
    ready.source = "/a/run/calibrated/x.xisf";
    ready.relative_target = "x.xisf";
    ready.size_bytes = 2048;
    ready.status = file_ops::READY;
    file_ops::ParkingItem gone = ready;
    gone.status = file_ops::SOURCE_MISSING;
    gone.reason = file_ops::PARK_NOT_THERE;
    plan.items = {ready, gone};
    task.go_to(2);
    task.show_plan(view);
    EXPECT_EQ(task.verdict()->text(),
              "The destination is inside a folder KELDARY scans, so the files would be read straight back in. Choose "
              "one outside it. 2 KB are needed and 10 B are free at the destination. 1 file cannot be moved: the "
              "file is not currently there The destination is on the same drive as the files, so this tidies the "
              "archive but gives it no space back.");
    EXPECT_FALSE(task.forward_button()->isEnabled());
    // Parked directly in the destination folder.
    EXPECT_EQ(task.item_model()->data(task.item_model()->index(0, 1)).toString(), ".");
}

}  // namespace

// The end of a run with files that could not be moved lists each of them with
// why, beside the sentence that counts them.
TEST(ParkingTaskUi, EachFileThatCouldNotBeMovedIsListedWithWhy)
{
    DuplicateArchive archive;
    ParkingTask task(duplicates_setup(), nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.select_all(true);
    task.advance();
    task.destination_field()->setText(QString::fromStdString((archive.home.root() / "Parked").string()));
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 2; }));
    ASSERT_TRUE(task.plan().has_value());
    const auto items = task.plan()->plan().ready_items();
    ASSERT_EQ(items.size(), 4u);
    // After planning: one copy taken away, one target taken by another file.
    // (Two whose names differ: every copy of a group has its file's name.)
    const file_ops::ParkingItem gone = items[0];
    const auto other = std::find_if(items.begin(), items.end(),
                                    [&](const auto& i) { return i.source.filename() != gone.source.filename(); });
    ASSERT_NE(other, items.end());
    const file_ops::ParkingItem taken = *other;
    fs::remove(gone.source);
    test::write_file(taken.target, "someone else's file");
    ASSERT_TRUE(task.failures_view()->isHidden());

    int changed = 0;
    QObject::connect(&task, &AssistantTask::changed, [&] { ++changed; });
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving() && changed == 1; }));
    const QString message = task.verdict()->text();
    EXPECT_TRUE(message.contains("2 could not be moved; each is listed below with why.")) << message.toStdString();
    EXPECT_FALSE(message.contains("that file names")) << "the user is not sent to the record";

    RecordTableModel* failures = task.failures_view()->model();
    ASSERT_EQ(failures->rowCount(), 2);
    std::map<QString, QString> why;
    for (int r = 0; r < failures->rowCount(); ++r)
        why[failures->index(r, 0).data().toString()] = failures->index(r, 1).data().toString();
    const struct {
        const char* name;
        fs::path file;
        const char* reason;
    } cases[] = {
        {"a copy taken away after planning", gone.source, "No such file or directory"},
        {"a target taken after planning", taken.source, "target already exists: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromStdString(c.file.filename().string());
        ASSERT_TRUE(why.count(name)) << name.toStdString();
        EXPECT_TRUE(why[name].contains(c.reason)) << why[name].toStdString();
    }
    EXPECT_FALSE(task.failures_view()->isHidden());
    task.shutdown();
}
