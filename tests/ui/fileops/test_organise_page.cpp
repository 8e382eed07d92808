// The step shell, the organise task and the Assistant page over a real
// scanned archive: planning, moving, the history and undo, driven as a user
// would through the buttons' slots.
#include "ui/fileops/organise_page.h"

#include "base/paths.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "support/event_wait.h"
#include "support/fuse_volume.h"
#include "ui/fileops/assistant.h"
#include "ui/fileops/task_organise.h"
#include "ui/fileops/task_test_util.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/window/settings_writes.h"
#include "ui/window/test_settings_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

class ProbeTask : public AssistantTask {
public:
    ProbeTask() : AssistantTask("T", "D", {{"A", "a"}, {"B", "b"}, {"C", "c"}})
    {
        for (int i = 0; i < 3; ++i) add_page(new QWidget(this));
        go_to(0);
    }
    bool prominent = true;
    std::tuple<QString, bool, bool> forward_state(int) override { return {"Go", true, prominent}; }
};

}  // namespace

TEST(StepShell, NavigationStatusAndLook)
{
    ProbeTask task;
    task.go_to(7);
    EXPECT_EQ(task.step(), 2);
    task.go_to(-3);
    EXPECT_EQ(task.step(), 0);
    EXPECT_FALSE(task.back_button()->isEnabled());
    task.go_to(1);
    EXPECT_TRUE(task.back_button()->isEnabled());
    task.set_status("busy");
    EXPECT_FALSE(task.status_label()->isHidden());
    task.set_status("");
    EXPECT_TRUE(task.status_label()->isHidden());
    task.prominent = false;
    task.refresh();
    EXPECT_FALSE(task.forward_button()->property("component").isValid());
    task.prominent = true;
    task.refresh();
    EXPECT_EQ(task.forward_button()->property("component").toString(), "primary-action");
    task.restart();
    EXPECT_EQ(task.step(), 0);
}

// A step taller than the room there is scrolls under the footer: Back and
// the forward button stay in view, and the shell asks for the room of the
// step shown, not of the tallest step it holds.
TEST(StepShell, FooterStaysInViewAndOnlyTheShownStepIsMeasured)
{
    ProbeTask task;
    auto* tall = task.pages()->widget(1);
    tall->setMinimumHeight(3000);
    task.resize(900, 500);
    task.show();
    QApplication::processEvents();
    EXPECT_LT(task.minimumSizeHint().height(), 500);
    task.go_to(1);
    QApplication::processEvents();
    EXPECT_LT(task.minimumSizeHint().height(), 500);
    for (QPushButton* button : {task.back_button(), task.forward_button()}) {
        const QRect shown(button->mapTo(&task, QPoint(0, 0)), button->size());
        EXPECT_TRUE(task.rect().contains(shown)) << button->text().toStdString();
    }
    EXPECT_GE(tall->height(), 3000);
    auto* scroll = task.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    task.go_to(2);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);  // the next step starts at its top
    QApplication::processEvents();
    EXPECT_LT(task.pages()->minimumSizeHint().height(), 3000);
}

// A plan's tree rows are made with the plan on its worker thread; the window
// only takes them in, in place of what the tree showed.
TEST(PlanTree, RowsMadeOffTheWindowsThreadAreTakenInWhole)
{
    PlanTreeRows rows;
    std::thread([&] {
        auto* folder = new QTreeWidgetItem(QStringList{"M 31/Ha", "2"});
        folder->addChild(new QTreeWidgetItem(QStringList{"a.fits"}));
        folder->addChild(new QTreeWidgetItem(QStringList{"b.fits"}));
        rows.add(folder);
        rows.add(new QTreeWidgetItem(QStringList{"M 31/OIII", "0"}));
    }).join();
    const PlanTreeRows copy = rows;
    QTreeWidget tree;
    new QTreeWidgetItem(&tree, QStringList{"an older plan"});
    copy.show_in(&tree);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "M 31/Ha");
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->child(1)->text(0), "b.fits");
    EXPECT_EQ(rows.size(), 0u);  // taken, so not deleted with the last copy
}

// A plan let go at a run's end is freed on a pool thread, not the window's.
TEST(PlanTree, TheLastHoldOnAPlanIsLetGoOffTheWindowsThread)
{
    struct Probe {
        std::atomic<QThread*>* freed_on;
        ~Probe() { *freed_on = QThread::currentThread(); }
    };
    std::atomic<QThread*> freed_on{nullptr};
    auto held = std::make_shared<const Probe>(Probe{&freed_on});
    freed_on = nullptr;  // the temporary above
    release_elsewhere(held);
    EXPECT_EQ(held, nullptr);
    ASSERT_TRUE(test::wait_for([&] { return freed_on.load() != nullptr; }));
    EXPECT_NE(freed_on.load(), QThread::currentThread());
}

TEST(OrganiseTaskUi, RootRulesAndPreview)
{
    test::TempDataHome home;
    WorkReporter work;
    OrganiseTask task(&work);
    task.root_field()->setText("");
    task.refresh();
    EXPECT_FALSE(task.forward_button()->isEnabled());
    task.root_field()->setText("/archive");
    EXPECT_TRUE(task.forward_button()->isEnabled());

    task.go_to(1);
    // An empty catalogue has no frame to show: the invented one says so, in
    // the card's description too once the catalogue has answered.
    ASSERT_TRUE(test::wait_for([&] { return task.preview_note()->text().startsWith("An invented frame"); }));
    EXPECT_EQ(task.lights_preview()->text(),
              "Lights (example): Projects/NGC 7000/2026-08-07/Askar 107PHQ/LIGHT/Ha/frame_0001.fits");
    EXPECT_EQ(task.pool_preview()->text(),
              "Calibration pool (example): "
              "Calibration/ToupTek 2600C/gain100_offset30/m10C/300s/DARK/frame_0001.fits");
    task.project_rule_field()->setText("Projects/{tgt}");
    emit task.project_rule_field()->textEdited("Projects/{tgt}");
    EXPECT_EQ(task.lights_preview()->text(),
              "Lights (example): The rule cannot be read: unknown placeholder in template: 'tgt'");
    task.project_rule_field()->setText("   ");
    emit task.project_rule_field()->textEdited("   ");
    EXPECT_TRUE(task.lights_preview()->text().startsWith("Lights (example): Projects/NGC 7000/"));
}

// Planning remembers the root and rules without the window rewriting the
// settings file: while another writer holds it, a second plan starts at once
// instead of waiting for the first plan's rules to reach the disk.
TEST(OrganiseTaskUi, PlanningAgainNeverWaitsForTheSettingsFile)
{
    test::ArchiveFixture archive;
    const QString root = QString::fromStdString((fs::canonical(archive.home.root()) / "Tidy").string());
    const QString file = QSettings(ORG_NAME, APP_NAME).fileName();
    fs::create_directories(QFileInfo(file).path().toStdString());
    WorkReporter work;
    OrganiseTask task(&work);
    task.root_field()->setText(root);
    {
        // Held far longer than any wait here.
        test::SettingsFileHeld held(file, 30'000);
        task.start_planning();
        ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
        task.start_planning();
        EXPECT_TRUE(held.held()) << "the second plan waited until the settings file was let go";
        ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
    }
    settings_writes::flush();
    EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("organise/root")).toString(), root);
}

// With frames in the catalogue the preview files the newest of them, as the
// plan would, and reads no longer "example".
TEST(OrganiseTaskUi, PreviewFilesARealFrameOfTheCatalogue)
{
    test::ArchiveFixture archive;
    const auto expected = db::session_scope([](db::Session& s) {
        const auto samples = file_ops::preview_samples(s);
        EXPECT_TRUE(samples.light);
        EXPECT_TRUE(samples.pool);
        return std::make_pair(file_ops::relative_target(*samples.light, file_ops::DEFAULT_PROJECT_TEMPLATE,
                                                        file_ops::DEFAULT_POOL_TEMPLATE, samples.aliases),
                              file_ops::relative_target(*samples.pool, file_ops::DEFAULT_PROJECT_TEMPLATE,
                                                        file_ops::DEFAULT_POOL_TEMPLATE, samples.aliases));
    });
    ASSERT_TRUE(expected.first && expected.second);
    WorkReporter work;
    OrganiseTask task(&work);
    task.go_to(1);
    ASSERT_TRUE(test::wait_for([&] { return !task.lights_preview()->text().contains("(example)"); }));
    EXPECT_TRUE(task.preview_note()->text().startsWith("One real frame, filed by the current rules."))
        << task.preview_note()->text().toStdString();
    EXPECT_EQ(task.lights_preview()->text(), QString::fromStdString("Lights: " + *expected.first + "/frame_0001.fits"));
    EXPECT_EQ(task.pool_preview()->text(),
              QString::fromStdString("Calibration pool: " + *expected.second + "/frame_0001.fits"));
}

TEST(OrganiseTaskUi, AFolderOfManyFilesListsTwoHundredAndTheRest)
{
    test::TempDataHome home;
    WorkReporter work;
    OrganiseTask task(&work);
    file_ops::OrganisePlan plan;
    plan.root = "/archive";
    for (int i = 0; i < 250; ++i)
        plan.moves.push_back(
            {i + 1, "/in/f" + std::to_string(i) + ".fits", "/archive/P/f" + std::to_string(i) + ".fits", {}, false});
    plan.skipped.push_back({999, "/in/x.fits", "no target assigned"});
    task.show_plan(plan);
    ASSERT_EQ(task.plan_tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* folder = task.plan_tree()->topLevelItem(0);
    EXPECT_EQ(folder->text(0), "P");
    EXPECT_EQ(folder->text(1), "250");
    ASSERT_EQ(folder->childCount(), 201);
    EXPECT_EQ(folder->child(200)->text(0), "… and 50 more");
    EXPECT_EQ(task.skipped_model()->rowCount(), 1);

    file_ops::OrganisePlan empty;
    empty.root = "/archive";
    empty.already_in_place = 3;
    task.show_plan(empty);
    task.go_to(2);
    EXPECT_FALSE(task.forward_button()->isEnabled());
    EXPECT_TRUE(task.status_label()->text().contains("3 already in place"));
}

// A file filed under a name the archive volume can hold says which name it had.
TEST(OrganiseTaskUi, AFileFiledUnderASafeNameShowsItsOldOne)
{
    test::TempDataHome home;
    WorkReporter work;
    OrganiseTask task(&work);
    file_ops::OrganisePlan plan;
    plan.root = "/archive";
    plan.moves.push_back({1, "/in/CON.fits", "/archive/P/CON_.fits", {}, false});
    plan.moves.push_back({2, "/in/light.fits", "/archive/P/light.fits", {}, false});
    task.show_plan(plan);
    ASSERT_EQ(task.plan_tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* folder = task.plan_tree()->topLevelItem(0);
    ASSERT_EQ(folder->childCount(), 2);
    EXPECT_EQ(folder->child(0)->text(0), "CON_.fits (renamed from CON.fits)");
    EXPECT_EQ(folder->child(1)->text(0), "light.fits");
}

namespace {

// Plans the organise into a folder on the drive, ready for its run.
void plan_onto_drive(OrganiseTask& task, const fs::path& drive)
{
    fs::create_directories(drive / "Tidy");
    task.root_field()->setText(QString::fromStdString((drive / "Tidy").string()));
    task.advance();
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
    ASSERT_NE(task.plan(), nullptr);
}

}  // namespace

// A destination drive that goes away between the check and the run: the
// run's end names the drive once, with the files the next run still has to
// place, instead of a list of the system's error for every file.
TEST(OrganiseTaskUi, ARunWhoseDriveWentAwayNamesItAndTheFilesLeft)
{
    test::ArchiveFixture archive;
    test::FuseVolume drive{test::FuseKind::ExFat};
    if (!drive.mounted()) GTEST_SKIP() << drive.skip_reason();
    WorkReporter work;
    QString finished;
    QObject::connect(&work, &WorkReporter::finished, [&](const QString& message) { finished = message; });
    OrganiseTask task(&work);
    ASSERT_NO_FATAL_FAILURE(plan_onto_drive(task, drive.path()));
    const int64_t frames = int64_t(task.plan()->moves.size());
    ASSERT_GT(frames, 1);
    task.advance();
    ASSERT_EQ(task.step(), 3);

    ASSERT_TRUE(drive.unmount_lazily());
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving(); }));
    const QString text = task.summary()->text();
    const QString stop = QStringLiteral(" is no longer reachable; %1 files are left for the next run.").arg(frames);
    EXPECT_TRUE(text.contains(QStringLiteral("The destination drive ")) && text.endsWith(stop)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("could not be moved"))) << text.toStdString();
    EXPECT_EQ(finished, text);
}

// A drive that goes away just after a file's copy is whole there: that file
// is neither counted as moved nor left for the next run until the drive is
// back, when recovery records it. The end names it, so what the end says and
// what the run's history says afterwards add up.
TEST(OrganiseTaskUi, ARunWhoseDriveWentAwayAfterACopyWasWholeNamesThatCopy)
{
    test::ArchiveFixture archive;
    test::FuseVolume drive{test::FuseKind::ExFat};
    if (!drive.mounted()) GTEST_SKIP() << drive.skip_reason();
    WorkReporter work;
    OrganiseTask task(&work);
    ASSERT_NO_FATAL_FAILURE(plan_onto_drive(task, drive.path()));
    const int64_t frames = int64_t(task.plan()->moves.size());
    ASSERT_GT(frames, 2);
    task.advance();
    ASSERT_EQ(task.step(), 3);

    struct HookReset {
        ~HookReset() { file_ops::set_crash_hook({}); }
    } reset;
    std::atomic<int> whole{0};
    file_ops::set_crash_hook([&](const char* point) {
        if (std::string(point) == "after-transfer" && ++whole == 2) EXPECT_TRUE(drive.unmount_lazily());
    });
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.moving(); }));
    file_ops::set_crash_hook({});
    const QString text = task.summary()->text();
    const QString stop = QStringLiteral(" is no longer reachable; %1 files are left for the next run. One more file "
                                        "was copied whole onto the drive as it went away; it is counted once the "
                                        "drive is back.")
                             .arg(frames - 2);
    EXPECT_TRUE(text.endsWith(stop)) << text.toStdString();

    const auto runs = file_ops::list_manifests();
    ASSERT_FALSE(runs.empty());
    const int64_t said = file_ops::summarise_manifest(runs.front()).moves;
    EXPECT_TRUE(text.startsWith(QString::number(said) + QStringLiteral(" file"))) << text.toStdString();
    ASSERT_TRUE(drive.mount_again()) << drive.skip_reason();
    archive.recover();
    EXPECT_EQ(file_ops::summarise_manifest(runs.front()).moves, said + 1) << "the end and the history disagree";
}

TEST(AssistantPage, OrganiseListUndoAndAHandedOverScope)
{
    test::ArchiveFixture archive;
    const auto before = test::frame_states();
    OrganisePage page;
    page.resize(1200, 800);
    page.reload();
    ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
    EXPECT_EQ(page.history_caption()->text(), "Nothing has been moved yet.");
    test::save_shot(&page, "assistant_list.png");

    OrganiseTask* task = page.organise_task();
    emit page.chooser()->chosen("organise");
    EXPECT_EQ(page.stack()->currentWidget(), task);
    const fs::path root = fs::canonical(archive.home.root()) / "Tidy";
    task->root_field()->setText(QString::fromStdString(root.string()));
    task->advance();
    EXPECT_EQ(task->step(), 1);
    test::save_shot(&page, "organise_rules.png");
    task->advance();
    ASSERT_TRUE(test::wait_for([&] { return !task->planning(); }));
    ASSERT_NE(task->plan(), nullptr);
    EXPECT_EQ(task->step(), 2);
    const size_t moves = task->plan()->moves.size();
    const int64_t companions = task->plan()->companion_count();
    test::save_shot(&page, "organise_check.png");
    task->advance();
    EXPECT_EQ(task->step(), 3);
    EXPECT_TRUE(task->summary()->text().contains(QString::number(moves) + " files"));
    test::save_shot(&page, "organise_move.png");
    bool changed = false;
    QObject::connect(&page, &Page::changed, [&] { changed = true; });
    task->advance();
    ASSERT_TRUE(test::wait_for([&] { return !task->moving(); }));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(task->summary()->text().startsWith(QString::number(int64_t(moves) + companions) + " files moved."))
        << task->summary()->text().toStdString();
    EXPECT_EQ(task->plan(), nullptr);

    emit task->closed();
    EXPECT_EQ(page.stack()->currentWidget(), page.chooser());
    ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
    ASSERT_EQ(page.history_titles().size(), 1u);
    EXPECT_TRUE(page.history_titles()[0]->text().startsWith("Tidy the archive, recorded in organise-"));
    ASSERT_EQ(page.undo_buttons().size(), 1u);
    test::save_shot(&page, "assistant_history.png");

    const auto manifests = file_ops::list_manifests();
    ASSERT_EQ(manifests.size(), 1u);
    // The undo reports to the long-work display from its first file to its
    // last, paced in between rather than a queued event per file.
    std::vector<std::pair<int, int>> undo_progress;
    QObject::connect(page.work(), &WorkReporter::progress,
                     [&](int current, int total, const QString&) { undo_progress.emplace_back(current, total); });
    page.start_undo(manifests[0]);
    ASSERT_TRUE(test::wait_for([&] { return !page.undoing(); }));
    QApplication::processEvents();
    ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
    ASSERT_GE(undo_progress.size(), 2u);
    ASSERT_LE(undo_progress.size(), moves + size_t(companions));
    EXPECT_EQ(undo_progress.front(), std::make_pair(1, int(moves + companions)));
    EXPECT_EQ(undo_progress.back(), std::make_pair(int(moves + companions), int(moves + companions)));
    EXPECT_EQ(page.history_caption()->text(),
              QString::number(int64_t(moves) + companions) + " files restored, 0 could not be.");
    EXPECT_TRUE(page.undo_buttons().empty());
    // The undone run stays in the list, as undone.
    ASSERT_EQ(page.history_titles().size(), 1u);
    EXPECT_TRUE(page.history_titles()[0]->text().endsWith(", undone."))
        << page.history_titles()[0]->text().toStdString();
    EXPECT_EQ(test::frame_states(), before);

    // A scope handed over with a remembered root plans at once, for those frames only.
    QSet<qint64> ids;
    for (const auto& [id, state] : before)
        if (ids.size() < 2) ids.insert(id);
    page.plan_frame_scope(ids, "2024-10-05");
    EXPECT_EQ(page.stack()->currentWidget(), task);
    EXPECT_TRUE(task->scope_line()->text().contains("2 frames"));
    ASSERT_TRUE(test::wait_for([&] { return !task->planning(); }));
    ASSERT_NE(task->plan(), nullptr);
    EXPECT_LE(task->plan()->moves.size() + task->plan()->skipped.size(), 2u);
    task->go_to(0);
    EXPECT_EQ(task->scope_line()->text(), "Every catalogued frame that can be placed is considered.");
    page.shutdown();
}

// The page opens on the list of tasks: a task's steps are built only once it
// is chosen, the others stay unmade, and the accessors build what they hand out.
TEST(AssistantPage, OnlyAChosenTaskIsBuilt)
{
    test::ArchiveFixture archive;
    OrganisePage page;
    page.resize(1200, 800);
    page.show();
    ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
    const QStringList keys = {"backup", "organise", "offload", "duplicates"};
    for (const QString& key : keys) EXPECT_FALSE(page.task_built(key)) << key.toStdString();
    EXPECT_EQ(page.findChild<AssistantTask*>(), nullptr);
    ASSERT_EQ(page.chooser()->cards().size(), 4u);
    EXPECT_EQ(page.stack()->currentWidget(), page.chooser());

    emit page.chooser()->chosen("backup");
    ASSERT_TRUE(page.task_built("backup"));
    AssistantTask* backup = page.task("backup");
    EXPECT_EQ(page.stack()->currentWidget(), backup);
    EXPECT_EQ(backup->parentWidget(), page.stack());
    EXPECT_EQ(backup->step(), 0);
    for (const QString& key : {"organise", "offload", "duplicates"}) EXPECT_FALSE(page.task_built(key));

    // Back on the list and chosen again: the same task, not a second one.
    emit backup->closed();
    EXPECT_EQ(page.stack()->currentWidget(), page.chooser());
    emit page.chooser()->chosen("backup");
    EXPECT_EQ(page.stack()->currentWidget(), backup);
    EXPECT_EQ(page.findChildren<AssistantTask*>().size(), 1);

    EXPECT_EQ(page.task("nothing"), nullptr);
    OrganiseTask* organise = page.organise_task();
    ASSERT_NE(organise, nullptr);
    EXPECT_TRUE(page.task_built("organise"));
    EXPECT_EQ(page.task("organise"), organise);
    EXPECT_EQ(page.stack()->currentWidget(), backup);
    page.shutdown();
}

// A card's wrapped texts keep the height a label would give them, at every
// width and after the font changes, though each width is worked out once.
TEST(AssistantPage, ACardsWrappedTextMeasuresAsALabel)
{
    QWidget host;
    host.resize(900, 700);
    TaskChooser chooser(assistant_task_infos(), nullptr, &host);
    host.show();
    QLabel* summary = nullptr;
    for (QLabel* label : chooser.cards().front()->findChildren<QLabel*>())
        if (label->property("role").toString() == "body") summary = label;
    ASSERT_NE(summary, nullptr);
    QLabel plain(summary->text(), summary->parentWidget());
    plain.setWordWrap(true);
    plain.setTextFormat(Qt::PlainText);
    plain.setProperty("role", "body");
    for (int width : {120, 400, 800, 400}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(summary->heightForWidth(width), plain.heightForWidth(width));
    }
    const int before = summary->heightForWidth(400);
    summary->setContentsMargins(100, 0, 100, 0);
    plain.setContentsMargins(100, 0, 100, 0);
    EXPECT_GT(summary->heightForWidth(400), before);
    EXPECT_EQ(summary->heightForWidth(400), plain.heightForWidth(400));
    QFont larger = summary->font();
    if (larger.pixelSize() > 0)
        larger.setPixelSize(larger.pixelSize() * 2);
    else
        larger.setPointSizeF(larger.pointSizeF() * 2);
    summary->setFont(larger);
    plain.setFont(larger);
    EXPECT_EQ(summary->heightForWidth(400), plain.heightForWidth(400));
    summary->setText(summary->text() + summary->text());
    plain.setText(summary->text());
    EXPECT_EQ(summary->heightForWidth(400), plain.heightForWidth(400));
}

// Every task's glyph is drawn by a font the system has: a glyph no font
// carries shows as an empty box.
TEST(AssistantPage, EveryTaskGlyphHasAFont)
{
    const QStringList families = QFontDatabase::families();
    for (const auto& task : assistant_task_infos()) {
        SCOPED_TRACE(task.key.toStdString());
        const auto code = task.glyph.toUcs4();
        ASSERT_EQ(code.size(), 1);
        const bool drawn = std::any_of(families.begin(), families.end(), [&](const QString& family) {
            return QFontMetrics(QFont(family)).inFontUcs4(code.front());
        });
        EXPECT_TRUE(drawn) << "U+" << QString::number(code.front(), 16).toUpper().toStdString();
    }
}

// The history's order is the runs' own: a run made while the clock was a day
// behind (its name and its file's time a day older) is listed first, and runs
// recorded before runs were numbered follow every numbered one.
TEST(AssistantPage, TheHistoryListsTheNewestRunFirstWhateverTheClockSaid)
{
    test::TempDataHome home;
    const auto with_move = [](file_ops::Manifest m) {
        m.record({1, "/archive/a.fits", "/archive/Tidy/a.fits", file_ops::OP_RENAME, std::nullopt, 10, "t"});
        m.finish(1, 0);
        return m.path();
    };
    const fs::path old_run = manifest_dir() / "organise-20991231-000000.jsonl";
    test::write_file(old_run,
                     "{\"kind\": \"run\", \"run_kind\": \"organise\", \"started_at\": \"t\", \"root\": "
                     "\"/archive\", \"dry_run\": false}\n" +
                         file_ops::move_line({2, "/archive/b.fits", "/archive/Tidy/b.fits", file_ops::OP_RENAME,
                                              std::nullopt, 10, "t"}));
    const fs::path first = with_move(file_ops::Manifest::create("/archive", file_ops::ORGANISE));
    fs::path second;
    {
        file_ops::set_manifest_clock([] { return std::chrono::system_clock::now() - std::chrono::hours(24); });
        second = with_move(file_ops::Manifest::create("/archive", file_ops::DUPLICATES));
        file_ops::set_manifest_clock({});
    }
    const auto a_day_ago = fs::last_write_time(second) - std::chrono::hours(24);
    fs::last_write_time(second, a_day_ago);

    std::vector<fs::path> listed;
    for (const HistoryRun& run : list_history_runs()) listed.push_back(run.path);
    EXPECT_EQ(listed, (std::vector<fs::path>{second, first, old_run}));
}
