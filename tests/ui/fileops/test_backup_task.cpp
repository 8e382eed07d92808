// The backup task driven as a user would: the scope that skips the projects
// step both ways, the verdict's sentences in the order they must be acted on,
// the remembered choices, and a real plan and write over a small archive whose
// one project lies on two disks, one of them unplugged.
#include "ui/fileops/task_backup.h"

#include "base/paths.h"
#include "base/threads.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/fileops/manifest.h"
#include "domain/safety/backup_candidates.h"
#include "support/read_only_folder.h"
#include "ui/fileops/task_test_util.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QTreeWidget>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// Projects on two "disks" (folders standing for mounts); "M 31" is held on
// both, "NGC 7000" on disk A only.
struct TwoDiskArchive {
    // Declared first because members are initialised in the order they are declared: base asks
    // home for its root, and the disk and destination paths are in turn built from base. Moving it
    // down would read an object that does not exist yet.
    test::TempDataHome home;
    // canonical() needs the folder to exist and resolves symbolic links, so the paths built from
    // base stay comparable as text with paths that were resolved elsewhere.
    fs::path base = fs::canonical(home.root());
    fs::path disk_a = base / "DiskA";
    fs::path disk_b = base / "DiskB";
    // Just a path: the fixture never makes this folder, so a test that plans against it starts
    // with a destination that is still to be created.
    fs::path dest = base / "Backup";
    // Row id of each storage location under its letter, "A" or "B". The constructor fills it and
    // add() reads it to tie a frame to its disk.
    std::map<std::string, int64_t> locations;

    // Makes the two mount folders and registers each as a storage location. The folder is created
    // before its row is inserted, so no location is ever catalogued with a mount that was missing
    // from the start.
    TwoDiskArchive()
    {
        db::session_scope([&](db::Session& s) {
            for (auto [name, mount] : {std::pair{"A", disk_a}, std::pair{"B", disk_b}}) {
                fs::create_directories(mount);
                db::StorageLocation loc;
                loc.label = std::string("Disk ") + name;
                loc.volume_id = std::string("vol-") + name;
                loc.last_known_mount = mount.string();
                db::insert(s, loc);
                // The id is read after the insert, since it is the insert that gives the row its
                // id.
                locations[name] = loc.id;
            }
        });
    }

    // Writes one light to a disk and catalogues it under the named project, creating the project
    // and its session on first use. Adding the same content on both disks gives two frame rows
    // with equal hashes, which is how a test makes a second copy of a frame.
    void add(const std::string& disk, const std::string& path, const std::string& content,
             const std::string& project_name)
    {
        // A name other than "A" selects disk B here, but locations.at() below throws for a letter
        // that was not registered, so a mistyped disk ends the test instead of cataloguing a frame
        // on the wrong one.
        const fs::path file = (disk == "A" ? disk_a : disk_b) / path;
        test::write_file(file, content);
        // Hashed from the file just written and not from the string, so the catalogue row
        // describes what really lies on the disk, and the copies can later be compared with it.
        const std::string hash = checksums::file_hash(file);
        db::session_scope([&](db::Session& s) {
            db::Frame row;
            row.storage_location_id = locations.at(disk);
            row.relative_path = path;
            row.file_name = fs::path(path).filename().string();
            row.file_size_bytes = int64_t(content.size());
            row.file_hash = hash;
            // The values from here to captured_at are the same for each frame. Tests depend on
            // them: the layout examples expect "Scope", "LIGHT", "Ha" and the night 2026-08-07 in
            // their paths, so changing one here changes those expected texts.
            row.frame_type = "light";
            row.filter = "Ha";
            row.exposure_seconds = 300.0;
            row.instrument = "Cam";
            row.telescope = "Scope";
            row.captured_at = "2026-08-07T22:00:00+00:00";
            // Looked up by name first, so that a second frame for "M 31" joins the existing
            // project. Inserting each time would turn one project with four frames into four
            // candidates.
            auto id = s.scalar_int("SELECT id FROM project WHERE name = ?", project_name);
            if (!id) {
                db::Project p;
                p.name = project_name;
                db::insert(s, p);
                id = p.id;
            }
            row.project_id = *id;
            // One session per project is enough, as its date matches the fixed capture time above.
            // Further frames of the project share it and so fall into the same night.
            auto night = s.scalar_int("SELECT id FROM session WHERE project_id = ?", *id);
            if (!night) {
                db::ObservingSession o;
                o.project_id = *id;
                o.session_date = "2026-08-07";
                db::insert(s, o);
                night = o.id;
            }
            row.session_id = *night;
            db::insert(s, row);
        });
    }

    void take_offline(const std::string& disk)
    {
        // Renaming the folder makes the recorded mount path vanish while the catalogue rows stay
        // as they were, which is what an unplugged disk looks like. The files survive under
        // "offline-A" or "offline-B" but no row points there.
        fs::rename(disk == "A" ? disk_a : disk_b, base / ("offline-" + disk));
    }
};

// A plan item with made-up paths for tests that never touch the disk. The name "r.fits" gives the
// target "/backup/Projects/M 31/LIGHT/r.fits". Each item counts 1000 bytes, which the space
// figures in the verdict cases rely on.
file_ops::BackupItem backup_item(const std::string& status, const std::string& name,
                                 std::optional<std::string> reason = std::nullopt, bool calibration = false)
{
    file_ops::BackupItem item;
    item.frame_id = 1;
    // A calibration frame belongs to no project, so its project_id stays empty; a light gets
    // project 1.
    if (!calibration) item.project_id = 1;
    item.source = fs::path("/archive") / name;
    item.relative_target = fs::path("Projects/M 31/LIGHT") / name;
    item.target = fs::path("/backup") / item.relative_target;
    item.size_bytes = 1000;
    item.status = status;
    item.reason = std::move(reason);
    return item;
}

// A need for 300 s darks of "Cam" for "M 31", in the given status. Tests that want another label
// or a gap in it change the returned copy.
file_ops::CalibrationNeed backup_need(const std::string& status)
{
    file_ops::CalibrationNeed need;
    need.kind = "dark";
    need.status = status;
    need.instrument = "Cam";
    need.exposure_seconds = 300.0;
    need.projects = {"M 31"};
    return need;
}

}  // namespace

// ---- Scope: "all" skips the projects step going forward and coming back

struct ScopeCase {
    const char* name;
    const char* scope;
    int after_next;       // the step "Next" on step 0 leads to
    bool all_ticked;      // every candidate is ticked on arriving at step 2
    int back_from_shape;  // the step "Back" on step 2 leads to
};

// Carries no state of its own; each case builds a fresh archive and task inside the test body, so
// the two scopes cannot influence each other.
class BackupScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(BackupScope, TheProjectsStepIsSkippedBothWaysOnlyForEverything)
{
    const ScopeCase& c = GetParam();
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("A", "ngc/L_001.fits", "ngc one", "NGC 7000");
    BackupTask task(nullptr);
    task.reload();
    // reload() reads the candidates in the background, and the answer arrives through the event
    // loop. The candidates, captions and buttons mean nothing until reading() is false, so the
    // tests here that reload wait for that before they look.
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    ASSERT_EQ(task.candidates().size(), 2u);
    EXPECT_TRUE(task.forward_button()->isEnabled());
    // Has to come before advance(): the scope decides whether "Next" on step 0 leads to step 1 or
    // straight to step 2.
    task.set_scope(QString::fromLatin1(c.scope));
    task.advance();
    ASSERT_EQ(task.step(), c.after_next);
    if (task.step() == 1) {
        // Choosing projects: nothing ticked yet keeps the way forward shut.
        EXPECT_FALSE(task.forward_button()->isEnabled());
        EXPECT_EQ(task.selection_line()->text(), "Nothing selected yet.");
        // One of two projects is ticked on purpose, so that the count at step 2 tells the scopes
        // apart: 2 selected for everything, 1 for chosen projects.
        task.set_selected(task.candidates().front().project_id, true);
        EXPECT_TRUE(task.forward_button()->isEnabled());
        EXPECT_TRUE(task.selection_line()->text().startsWith("1 of 2 projects selected: 1 raw frame, "));
        task.advance();
    }
    ASSERT_EQ(task.step(), 2);
    // With SCOPE_ALL nothing was ticked by hand; both projects must have been selected by the task
    // itself on the way past step 1.
    EXPECT_EQ(task.selected().size(), c.all_ticked ? 2u : 1u);
    task.retreat();
    EXPECT_EQ(task.step(), c.back_from_shape);
    // The scope survives leaving and re-opening the task.
    task.restart();
    EXPECT_EQ(task.scope(), QString::fromLatin1(c.scope));
}

// The case's name becomes part of the test's name, and GoogleTest accepts just letters, digits and
// underscores there, hence "chosen_projects" without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, BackupScope,
                         ::testing::Values(ScopeCase{"everything", SCOPE_ALL, 2, true, 0},
                                           ScopeCase{"chosen_projects", SCOPE_SOME, 1, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackupTaskUi, WithNothingToCopyTheFirstStepSaysSoAndStaysShut)
{
    // An empty data home without any storage location or frame, so that reading ends normally with
    // no candidates. The closed button below therefore comes from the empty result and not from a
    // read still running.
    test::TempDataHome home;
    BackupTask task(nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    EXPECT_EQ(task.scope_caption()->text(), "Read in a capture folder first — there is nothing to copy yet.");
    EXPECT_FALSE(task.forward_button()->isEnabled());
}

// ---- The verdict names what blocks or is left out, in the order to act on it

struct VerdictCase {
    const char* name;
    // Fills in a plan that so far has nothing but its root. What a case does not set keeps its
    // default, so each case shows exactly which facts lead to its sentences.
    std::function<void(file_ops::BackupPlan&)> make;
    const char* verdict;
};

class BackupVerdict : public ::testing::TestWithParam<VerdictCase> {};

// Calls backup_verdict() directly on a hand-made plan, with no task, database or disk. Whole texts
// are compared, so a sentence too many, a missing one or a swapped pair all fail.
TEST_P(BackupVerdict, SentencesComeInTheirOrder)
{
    file_ops::BackupPlan plan;
    plan.root = "/backup";
    GetParam().make(plan);
    EXPECT_EQ(backup_verdict(plan), QString::fromUtf8(GetParam().verdict));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupVerdict,
    ::testing::Values(
        VerdictCase{"every_sentence",
                    [](file_ops::BackupPlan& p) {
                        // Added in the reverse of the verdict's order, so the
                        // order cannot come from the items'.
                        p.needs = {backup_need("missing"), backup_need("missing"), backup_need("short")};
                        // Four items of 1000 bytes, yet the verdict asks for 1000 B: the one READY
                        // item is what counts towards the space. The conflict and the missing
                        // source together make "2 files cannot be written", with the conflict's
                        // reason quoted. Of the three needs above, the two missing ones give "2
                        // calibration sets"; the short one is not counted.
                        p.items = {
                            backup_item(file_ops::UNPLACEABLE, "u.fits", "the night is unknown"),
                            backup_item(file_ops::TARGET_CONFLICT, "c.fits",
                                        "two selected files resolve to the "
                                        "same target"),
                            backup_item(file_ops::SOURCE_MISSING, "m.fits", "the file is not currently reachable"),
                            backup_item(file_ops::READY, "r.fits")};
                        // 10 bytes free against the 1000 needed brings in the space sentence.
                        p.free_bytes = 10;
                        p.root_issue = "inside a scanned folder";
                    },
                    "The destination is inside a folder KELDARY scans. Choose one outside it, or the copies would be "
                    "read back in as new frames. 1000 B are needed and 10 B are free at the destination. 2 files "
                    "cannot be written: two selected files resolve to the same target 1 frame has no place in the "
                    "copy and stays where it is: the night is unknown 2 calibration sets are not in the archive at "
                    "all. The lights are copied regardless; the sets are listed below."},
        VerdictCase{"missing_sets_do_not_stop_the_write",
                    [](file_ops::BackupPlan& p) {
                        // free_bytes is left unset here, and no sentence about space appears: an
                        // unknown amount of free space is not reported as too little.
                        p.items = {backup_item(file_ops::READY, "r.fits")};
                        p.needs = {backup_need("missing")};
                    },
                    "1 calibration set is not in the archive at all. The lights are copied regardless; the set is "
                    "listed below."},
        VerdictCase{"all_clear",
                    [](file_ops::BackupPlan& p) {
                        p.items = {backup_item(file_ops::READY, "r.fits")};
                        // 1 << 20 is 1048576 bytes, far more than the 1000 needed, so the space
                        // check has a real figure and passes.
                        p.free_bytes = 1 << 20;
                        // A set that is short, unlike one that is missing, adds no sentence, so
                        // the verdict still reads "Everything checked."
                        p.needs = {backup_need("short")};
                    },
                    "Everything checked. Nothing in the archive is changed by this."},
        VerdictCase{"everything_already_there",
                    [](file_ops::BackupPlan& p) { p.items = {backup_item(file_ops::ALREADY_PRESENT, "r.fits")}; },
                    "There is nothing left to write to this destination."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupTaskUi, SetNamesJoinWhatIsKnown)
{
    auto need = backup_need("ok");
    need.filter = "Ha";
    need.night = "2026-08-07";
    // A fractional exposure keeps its decimal, "120.5 s", and does not get rounded to whole
    // seconds.
    need.exposure_seconds = 120.5;
    EXPECT_EQ(backup_set_label(need), "Darks · Cam · Ha · 2026-08-07 · 120.5 s");
    need.kind = "dark_flat";
    need.instrument.reset();
    // Zero is treated like an unknown exposure: the label ends after the night instead of showing
    // "0 s". The empty optional is tried separately at the end of this test.
    need.exposure_seconds = 0.0;
    EXPECT_EQ(backup_set_label(need), "Dark flats · Ha · 2026-08-07");
    // A kind the label has no word for is shown as it stands. With the other parts reset, nothing
    // but "odd" may remain, without a leftover separator.
    need.kind = "odd";
    need.filter.reset();
    need.night.reset();
    need.exposure_seconds.reset();
    EXPECT_EQ(backup_set_label(need), "odd");
}

// ---- The summary of a plan handed in

TEST(BackupTaskUi, ASummaryListsTwoHundredFilesPerFolderAndTheMissingSets)
{
    test::TempDataHome home;
    BackupTask task(nullptr);
    file_ops::BackupPlan plan;
    plan.root = "/backup";
    // 250 files for one folder, 50 above the 200 that the tree lists for a folder, so the
    // shortening has to take effect.
    for (int i = 0; i < 250; ++i)
        plan.items.push_back(backup_item(file_ops::READY, "L_" + std::to_string(i) + ".fits"));
    plan.items.push_back(backup_item(file_ops::READY, "D_001.fits", std::nullopt, true));
    // The tree groups items by the folder part of the relative target. This one gets a folder of
    // its own, "Calibration/Darks/Cam", which comes before "Projects/M 31/LIGHT"; that is why the
    // lights are looked up at index 1 below.
    plan.items.back().relative_target = "Calibration/Darks/Cam/D_001.fits";
    plan.needs = {backup_need("missing")};
    task.show_plan(plan);

    ASSERT_EQ(task.plan_tree()->topLevelItemCount(), 2);
    const QTreeWidgetItem* lights = task.plan_tree()->topLevelItem(1);
    EXPECT_EQ(lights->text(0), "Projects/M 31/LIGHT");
    EXPECT_EQ(lights->text(1), "250");
    // 200 files and one closing row make 201 children. The closing row has index 200 and names the
    // rest, 250 - 200 = 50, while the count in column 1 still gives the full 250.
    ASSERT_EQ(lights->childCount(), 201);
    EXPECT_EQ(lights->child(200)->text(0), "… and 50 more");
    EXPECT_EQ(task.plan_stack()->currentWidget(), task.plan_tree());
    ASSERT_EQ(task.needs_model()->rowCount(), 1);
    EXPECT_EQ(task.needs_model()->index(0, 1).data().toString(), "Not in the archive");
    EXPECT_FALSE(task.needs_heading()->isHidden());
    EXPECT_TRUE(task.verdict()->text().startsWith("1 calibration set is not in the archive at all."));

    // A plan without needs hides their table, and one without items shows the empty state.
    file_ops::BackupPlan empty;
    empty.root = "/backup";
    // Shown on the same task, not a new one, so that rows and headings of the former plan would be
    // noticed if they stayed behind.
    task.show_plan(empty);
    EXPECT_TRUE(task.needs_heading()->isHidden());
    EXPECT_NE(task.plan_stack()->currentWidget(), task.plan_tree());
}

TEST(BackupTaskUi, RememberedChoicesAndTheirOddValues)
{
    test::TempDataHome home;
    {
        // The inner block ends the QSettings object before the task is built; its destructor
        // writes out changes that are still pending.
        QSettings settings("KELDARY", "KELDARY");
        settings.setValue("backup/root", "/media/backup");
        // "flat" is not a layout the task offers. It must fall back to "archive" rather than carry
        // the unknown word into a plan.
        settings.setValue("backup/layout", "flat");
        // Stored as text and with a capital letter, not as a boolean. It must still count as off:
        // a reader that took a non-empty string for true would tick the box.
        settings.setValue("backup/with_calibration", "False");
    }
    BackupTask task(nullptr);
    EXPECT_EQ(task.layout_choice(), "archive");
    EXPECT_FALSE(task.calibration_box()->isChecked());
    EXPECT_EQ(task.destination_field()->text(), "/media/backup");
    {
        QSettings settings("KELDARY", "KELDARY");
        settings.setValue("backup/layout", "project");
        // With the key gone the box has to be ticked, so the default is on, and the unticked box
        // above really came from the stored "False".
        settings.remove("backup/with_calibration");
    }
    // A second task is needed because the choices are picked up when a task is constructed; no
    // reload() is involved.
    BackupTask again(nullptr);
    EXPECT_EQ(again.layout_choice(), "project");
    EXPECT_TRUE(again.calibration_box()->isChecked());
    QSettings settings("KELDARY", "KELDARY");
    // The keys are taken out again so that a task built later does not start with this test's
    // destination.
    for (const char* key : {"backup/root", "backup/layout", "backup/with_calibration"}) settings.remove(key);
}

// ---- A real plan and write

TEST(BackupTaskUi, AProjectOnTwoDisksWithOneUnpluggedIsBackedUp)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("A", "m31/L_002.fits", "m31 two", "M 31");
    // The same contents as on disk A, so the catalogue now has four rows but two distinct files.
    // The backup must count 2 files, not 4, and take them from the disk that is still there.
    archive.add("B", "copy/m31/L_001.fits", "m31 one", "M 31");
    archive.add("B", "copy/m31/L_002.fits", "m31 two", "M 31");
    archive.take_offline("B");
    // Taken after the disk went offline and before the task exists, so the comparison at the end
    // covers whatever planning, writing and asking for a scan might do to the frame rows.
    const auto before = test::frame_states();

    BackupTask task(nullptr);
    task.resize(1100, 760);
    task.show();
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    ASSERT_EQ(task.candidates().size(), 1u);
    task.advance();
    ASSERT_EQ(task.step(), 2);
    // Blanks alone count as no destination; without trimming, they would open the way to a plan
    // for a folder named with spaces.
    task.destination_field()->setText("   ");
    EXPECT_FALSE(task.forward_button()->isEnabled());
    EXPECT_EQ(task.destination_caption()->text(), "No destination chosen yet.");
    task.destination_field()->setText(QString::fromStdString(archive.dest.string()));
    EXPECT_EQ(task.forward_button()->text(), "Check the plan");
    ASSERT_TRUE(task.forward_button()->isEnabled());

    // On step 2, advance() starts the planning in the background and the step changes to 3 when
    // the plan arrives. Waiting for planning() alone would not do, since it also ends when no plan
    // could be made.
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);
    // The archive holds no calibration for these lights: the sets are named
    // as missing and the lights are written all the same.
    EXPECT_EQ(task.verdict()->text().toStdString(),
              "3 calibration sets are not in the archive at all. The lights are copied regardless; the sets are listed "
              "below. This folder is on the same disk as your archive: a copy there protects against mistakes, not "
              "against the disk failing.");
    ASSERT_EQ(task.needs_model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(task.needs_model()->index(row, 1).data().toString(), "Not in the archive");
    EXPECT_EQ(task.forward_button()->text(), "Write the backup");
    ASSERT_TRUE(task.forward_button()->isEnabled());
    test::save_shot(&task, "backup-summary.png");

    // Any change of the choices drops the plan; checking again brings it back.
    task.set_layout_choice("project");
    EXPECT_EQ(task.plan(), nullptr);
    EXPECT_FALSE(task.forward_button()->isEnabled());
    task.set_layout_choice("archive");
    task.go_to(2);
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);

    int changed = 0;
    // Connected after planning and before the write starts, so that the count covers the write
    // alone. The wait below then asks for the one signal that reports its end.
    QObject::connect(&task, &AssistantTask::changed, [&] { ++changed; });
    task.advance();
    // While files are being written there is no way back, as the choices behind the running write
    // must not change under it.
    EXPECT_FALSE(task.back_button()->isEnabled());
    ASSERT_TRUE(test::wait_for([&] { return !task.writing() && changed == 1; }));
    EXPECT_TRUE(task.status_label()->text().startsWith("2 files copied and verified. Recorded in archive-backup"))
        << task.status_label()->text().toStdString();
    // Where the backup ends it says the copy counts once it is catalogued, and offers the scan of its folder.
    const QString dest = QString::fromStdString(archive.dest.string());
    EXPECT_TRUE(task.verdict()->text().startsWith("The backup is written. Nothing in the archive was changed."));
    EXPECT_TRUE(task.verdict()->text().contains("counts the copy only once it is in the catalogue"));
    EXPECT_TRUE(task.verdict()->text().contains(dest));
    ASSERT_FALSE(task.add_to_catalogue_button()->isHidden());
    QStringList scans;
    QObject::connect(&task, &BackupTask::scan_requested, [&](const QString& path) { scans << path; });
    test::save_shot(&task, "backup-written.png");
    // Asking for the scan sends the destination once and drops the plan. With the plan gone the
    // write button closes, so the same backup cannot be started a second time from here.
    task.add_to_catalogue_button()->click();
    EXPECT_EQ(scans, QStringList{dest});
    EXPECT_EQ(task.plan(), nullptr);
    EXPECT_FALSE(task.forward_button()->isEnabled());

    // Both files are in the backup once, equal to their sources; the
    // archive and its catalogue are as they were.
    std::map<std::string, std::string> written;
    // Hashes what is found on disk instead of trusting the status text. The size of two also shows
    // that no file under another name, such as the record of the write, was left in the
    // destination.
    for (const auto& entry : fs::recursive_directory_iterator(archive.dest))
        if (entry.is_regular_file()) written[entry.path().filename().string()] = checksums::file_hash(entry.path());
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(written["L_001.fits"], checksums::file_hash(archive.disk_a / "m31/L_001.fits"));
    EXPECT_EQ(written["L_002.fits"], checksums::file_hash(archive.disk_a / "m31/L_002.fits"));
    EXPECT_EQ(test::frame_states(), before);

    // Another plan is a backup not yet written: the offer to catalogue it
    // waits until it is, beside a "Write the backup" that can be pressed.
    task.go_to(2);
    // The new folder lies inside the finished backup but holds nothing itself, so the files are
    // ready to write again and the button opens.
    task.destination_field()->setText(QString::fromStdString((archive.dest / "second").string()));
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    EXPECT_EQ(task.forward_button()->text(), "Write the backup");
    EXPECT_TRUE(task.forward_button()->isEnabled());
    EXPECT_TRUE(task.add_to_catalogue_button()->isHidden());
    task.shutdown();
}

// Closing the window while a backup is written: the write is parked before
// its first copy until it is asked to stop (only a stop ends it), and the
// task's shutdown, as the window's close calls it, ends the run after that
// copy with a settled manifest rather than waiting for every file.
TEST(BackupTaskUi, ShutdownEndsAWriteBetweenTwoFilesWithASettledManifest)
{
    TwoDiskArchive archive;
    for (int i = 1; i <= 5; ++i)
        archive.add("A", "m31/L_00" + std::to_string(i) + ".fits", "m31 frame " + std::to_string(i), "M 31");
    // The plan is built directly from the catalogue and handed to the task, so the test starts at
    // the write without passing through the steps and their waits.
    const file_ops::BackupPlan plan = db::session_scope(
        [&](db::Session& s) { return file_ops::build_plan(s, file_ops::candidates(s), std::nullopt, archive.dest); });
    ASSERT_EQ(plan.ready_items().size(), 5u);
    // Set on the worker thread and read on the test's thread, hence atomic.
    std::atomic<bool> parked{false}, stop_seen{false};
    set_progress_hook_for_tests([&](const JobContext& ctx) {
        // The hook is called for background jobs in general. Without the check on the thread's
        // name another job would be parked too, and would wait for a stop nobody sends it.
        if (current_thread_name() != "backup-write") return;
        parked = true;
        while (!ctx.stop_requested()) QThread::msleep(1);
        stop_seen = true;
    });
    // Clears the hook on each way out, including the early return of a failed ASSERT. Declared
    // before the task, it is destroyed after it, and before the two flags the hook refers to.
    struct Unhook {
        ~Unhook() { set_progress_hook_for_tests({}); }
    } unhook;

    BackupTask task(nullptr);
    task.show_plan(plan);
    task.start_writing();
    ASSERT_TRUE(test::wait_for([&] { return parked.load(); }, 30000));
    // shutdown() has to return after the worker has ended: the flag and the manifest are checked
    // right below without another wait.
    task.shutdown();
    EXPECT_TRUE(stop_seen);
    const auto manifests = file_ops::list_manifests(file_ops::ARCHIVE_BACKUP);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_TRUE(file_ops::manifest_settled(manifests[0]));
    EXPECT_EQ(file_ops::summarise_manifest(manifests[0]).moves, 1);
    // Planning again for the same destination checks the result from outside: the copied file is
    // recognised as present and the other 4 of the 5 are still to be written, so a stopped backup
    // can be carried on.
    const file_ops::BackupPlan next = db::session_scope(
        [&](db::Session& s) { return file_ops::build_plan(s, file_ops::candidates(s), std::nullopt, archive.dest); });
    EXPECT_EQ(next.already_present(), 1);
    EXPECT_EQ(next.ready_items().size(), 4u);
}

TEST(BackupTaskUi, APlanThatCannotBeWorkedOutSaysSo)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    BackupTask task(nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.set_scope(SCOPE_SOME);
    task.advance();
    // The task keeps this project's id in its selection, and the plan is later asked for by that
    // selection. Nothing reloads the candidates in between, so the id is out of date by then.
    task.set_selected(task.candidates().front().project_id, true);
    task.advance();
    ASSERT_EQ(task.step(), 2);
    // The project goes away between the choice and the plan.
    db::session_scope([](db::Session& s) {
        // The frames let go of their project and session first, then sessions are deleted before
        // projects, so that no row refers to one already gone at any point.
        s.execute("UPDATE frame SET project_id = NULL, session_id = NULL");
        s.execute("DELETE FROM session");
        s.execute("DELETE FROM project");
    });
    task.destination_field()->setText(QString::fromStdString(archive.dest.string()));
    task.advance();
    EXPECT_FALSE(task.back_button()->isEnabled());
    ASSERT_TRUE(test::wait_for([&] { return !task.planning(); }));
    // Without a plan there is no summary to show, so the task stays on the destination step, with
    // the way back open again.
    EXPECT_EQ(task.step(), 2);
    EXPECT_EQ(task.status_label()->text(), "The backup could not be worked out.");
    EXPECT_EQ(task.plan(), nullptr);
    EXPECT_TRUE(task.back_button()->isEnabled());
}

// The plan is the one for the folder the field shows when "Check the plan"
// is clicked: a plan still being worked out for the folder typed before is
// dropped when the field changes, never shown as the new one's.
TEST(BackupTaskUi, ThePlanIsForTheFolderTheFieldShowsAtTheClick)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("A", "m31/L_002.fits", "m31 two", "M 31");
    BackupTask task(nullptr);
    task.show();
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.advance();
    ASSERT_EQ(task.step(), 2);
    const fs::path before = archive.dest / "before";
    const fs::path typed = archive.dest / "typed";
    task.destination_field()->setText(QString::fromStdString(before.string()));
    // No event loop runs between this call and the change of the field below, so a finished plan
    // cannot be delivered in between, however fast the worker is.
    task.advance();
    ASSERT_TRUE(task.planning());
    // A new folder typed while the plan for the old one is worked out.
    task.destination_field()->setText(QString::fromStdString(typed.string()));
    // False at once, although the worker may still be busy with the old folder. The task no longer
    // waits for that answer, so the button opens and a new plan can be started beside it.
    EXPECT_FALSE(task.planning());
    EXPECT_EQ(task.step(), 2);
    ASSERT_TRUE(task.forward_button()->isEnabled());
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);
    EXPECT_EQ(task.plan()->root, typed);
    EXPECT_TRUE(task.status_label()->text().contains(QString::fromStdString(typed.string())))
        << task.status_label()->text().toStdString();
    // Nothing of the dropped plan arrives later: once its thread has ended,
    // whatever it could have posted is delivered.
    ASSERT_TRUE(test::wait_for([&] { return !task.dropped_plan_running(); }));
    // Once the thread has ended, its last message may still be queued. This pass delivers it;
    // without it the checks below could succeed merely because the old plan had not arrived yet.
    QCoreApplication::processEvents();
    ASSERT_NE(task.plan(), nullptr);
    EXPECT_EQ(task.plan()->root, typed);
    EXPECT_EQ(task.step(), 3);
    task.shutdown();
}

// The destination step says plainly when the folder is on the archive's own
// disk: such a copy protects against mistakes, not against the disk failing.
TEST(BackupTaskUi, ADestinationOnTheArchivesOwnDiskIsSaidToBeSo)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    BackupTask task(nullptr);
    task.show();
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.advance();
    ASSERT_EQ(task.step(), 2);
    const QString own_disk = "This folder is on the same disk as your archive";
    // A folder not made yet, beside the archive on its disk.
    task.destination_field()->setText(QString::fromStdString((archive.dest / "not yet" / "there").string()));
    ASSERT_TRUE(test::wait_for([&] { return task.destination_caption()->text().contains(own_disk); }))
        << task.destination_caption()->text().toStdString();
    EXPECT_TRUE(task.destination_caption()->text().contains("not against the disk failing"));
    // Said again on the summary, where the user checks before writing.
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    EXPECT_TRUE(task.verdict()->text().contains(own_disk)) << task.verdict()->text().toStdString();
    task.go_to(2);

    // Another file system is another disk.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/keldary-backup-XXXXXX"));
    struct stat here {
    }, there{};
    // Two paths are on the same file system when their st_dev is equal. The tests run left to
    // right, so the device numbers are compared only after both stat calls have succeeded.
    if (!elsewhere.isValid() || ::stat(archive.disk_a.c_str(), &here) != 0 ||
        ::stat(elsewhere.path().toLocal8Bit().constData(), &there) != 0 || here.st_dev == there.st_dev) {
        // GTEST_SKIP returns from the test, so the task has to be shut down before it.
        task.shutdown();
        GTEST_SKIP() << "no second file system to stand for another disk";
    }
    task.destination_field()->setText(elsewhere.path());
    ASSERT_TRUE(test::wait_for([&] { return !task.destination_caption()->text().contains(own_disk); }));
    EXPECT_EQ(task.destination_caption()->text(), "The exact size is worked out on the next step.");
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    EXPECT_FALSE(task.verdict()->text().contains(own_disk)) << task.verdict()->text().toStdString();
    task.shutdown();
}

// The layout examples show where a light of the user's own archive would go,
// never an invented target.
TEST(BackupTaskUi, TheLayoutExamplesComeFromTheArchive)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    BackupTask task(nullptr);
    task.show();
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    QStringList captions;
    // Collects the text of each label in the task, shown or not, because the layout examples sit
    // on step 2 while the task is still on step 0.
    for (const QLabel* label : task.findChildren<QLabel*>()) captions << label->text();
    EXPECT_FALSE(captions.join('\n').contains("NGC 7000")) << captions.join('\n').toStdString();
    // Put together from the one catalogued frame: its project, night, telescope, type and filter.
    // The second layout, checked below, leaves out the telescope and places the night last.
    EXPECT_TRUE(captions.contains("Projects/M 31/2026-08-07/Scope/LIGHT/Ha/")) << captions.join('\n').toStdString();
    EXPECT_TRUE(captions.contains("M 31/LIGHT/Ha/2026-08-07/")) << captions.join('\n').toStdString();
    task.shutdown();
}

// The scope's caption and the selection count in their number: one project,
// one raw frame; two projects.
TEST(BackupTaskUi, CountsReadInTheirNumber)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    {
        BackupTask task(nullptr);
        task.reload();
        ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
        EXPECT_EQ(task.scope_caption()->text(),
                  "1 of 1 project currently exists on one volume only. A backup changes that once its folder is "
                  "added to the catalogue.");
        task.set_scope(SCOPE_SOME);
        task.advance();
        task.select_all(true);
        EXPECT_TRUE(task.selection_line()->text().startsWith("1 of 1 project selected: 1 raw frame, "))
            << task.selection_line()->text().toStdString();
        // The first task is shut down and destroyed before more frames are added, so the second
        // count comes from a task that never saw the smaller archive.
        task.shutdown();
    }
    // "NGC 7000" lies on disk B and "M 31" on disk A, each without a second copy, so both count as
    // being on one volume only. Selecting both gives 1 + 2 = 3 raw frames.
    archive.add("B", "ngc/L_001.fits", "ngc one", "NGC 7000");
    archive.add("B", "ngc/L_002.fits", "ngc two", "NGC 7000");
    BackupTask task(nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    EXPECT_EQ(task.scope_caption()->text(),
              "2 of 2 projects currently exist on one volume only. A backup changes that once its folder is added "
              "to the catalogue.");
    task.set_scope(SCOPE_SOME);
    task.advance();
    task.select_all(true);
    EXPECT_TRUE(task.selection_line()->text().startsWith("2 of 2 projects selected: 3 raw frames, "))
        << task.selection_line()->text().toStdString();
    task.shutdown();
}

// Every step in German, in both designs, over a real plan (pictures saved to
// KELDARY_SHOTS when it is set).
TEST(BackupTaskUi, EveryStepReadsInGermanInBothDesigns)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("B", "ngc/L_001.fits", "ngc one", "NGC 7000");
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // Installed before a task is built, so that the texts it sets while being constructed are
    // already translated.
    QCoreApplication::installTranslator(&german);
    for (const char* mode : {"dark", "light"}) {
        // The design is applied to the whole application, and a new task is built for each one, so
        // its widgets start out in that design rather than being switched over.
        theme::apply(*qApp, mode);
        BackupTask task(nullptr);
        task.resize(1100, 760);
        task.show();
        task.reload();
        ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
        EXPECT_EQ(task.scope_caption()->text(),
                  "2 von 2 Projekten liegen derzeit nur auf einem Laufwerk. Eine Sicherung ändert das, sobald ihr "
                  "Ordner in den "
                  "Katalog aufgenommen ist.");
        test::save_shot(&task, std::string("backup-de-0-") + mode + ".png");
        task.set_scope(SCOPE_SOME);
        task.advance();
        task.select_all(true);
        test::save_shot(&task, std::string("backup-de-1-") + mode + ".png");
        task.advance();
        task.destination_field()->setText(QString::fromStdString(archive.dest.string()));
        EXPECT_EQ(task.forward_button()->text(), "Plan prüfen");
        test::save_shot(&task, std::string("backup-de-2-") + mode + ".png");
        task.advance();
        ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
        EXPECT_EQ(task.forward_button()->text(), "Sicherung schreiben");
        EXPECT_TRUE(task.verdict()->text().contains("Kalibriersätze sind gar nicht im Archiv"));
        test::save_shot(&task, std::string("backup-de-3-") + mode + ".png");
        task.shutdown();
    }
    // The translator and the design belong to the application and not to the task. Left in place,
    // they would make later tests that compare English texts fail.
    QCoreApplication::removeTranslator(&german);
    theme::apply(*qApp, "dark");
}

// The end of a write with files that could not be written lists each of them
// with why, beside the sentence that counts them.
TEST(BackupTaskUi, EachFileThatCouldNotBeWrittenIsListedWithWhy)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("A", "m31/L_002.fits", "m31 two", "M 31");
    archive.add("A", "m31/L_003.fits", "m31 three", "M 31");

    BackupTask task(nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.advance();
    task.destination_field()->setText(QString::fromStdString(archive.dest.string()));
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);
    const auto items = task.plan()->ready_items();
    ASSERT_EQ(items.size(), 3u);
    // After planning: one file taken away, one target taken by another file.
    const file_ops::BackupItem gone = items[0], taken = items[1];
    fs::remove(gone.source);
    // The plan still calls this target free. The write has to notice the stranger's file itself
    // and report the item as failed instead of counting it as copied.
    test::write_file(taken.target, "someone else's file");
    ASSERT_TRUE(task.failures_view()->isHidden());

    int changed = 0;
    QObject::connect(&task, &AssistantTask::changed, [&] { ++changed; });
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.writing() && changed == 1; }));
    const QString message = task.status_label()->text();
    // Three planned, one source gone and one target taken: 1 is written and 2 are reported, which
    // is also the "1 of 3" in the verdict below.
    EXPECT_TRUE(message.contains("2 could not be written; each is listed below with why.")) << message.toStdString();
    EXPECT_FALSE(message.contains("that file names")) << "the user is not sent to the record";

    // One of three written: the end says so, never that the backup is written.
    EXPECT_TRUE(task.verdict()->text().startsWith("The backup is written only in part: 1 of 3 files. Nothing in the "
                                                  "archive was changed."))
        << task.verdict()->text().toStdString();

    RecordTableModel* failures = task.failures_view()->model();
    ASSERT_EQ(failures->rowCount(), 2);
    std::map<QString, QString> why;
    for (int r = 0; r < failures->rowCount(); ++r)
        why[failures->index(r, 0).data().toString()] = failures->index(r, 1).data().toString();
    // Both cases go by the source's file name, also the one whose target was the trouble, since
    // the list names a failure after the file that was to be copied.
    const struct {
        const char* name;
        fs::path file;
    } cases[] = {
        {"a file taken away after planning", gone.source},
        {"a target taken after planning", taken.source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromStdString(c.file.filename().string());
        // Checked with count() first, because why[name] would add an empty entry for a missing
        // name and blur a missing row with an empty reason.
        ASSERT_TRUE(why.count(name)) << name.toStdString();
        EXPECT_FALSE(why[name].trimmed().isEmpty());
        EXPECT_FALSE(why[name].contains("Error: ")) << "the error's kind is left out: " << why[name].toStdString();
    }
    EXPECT_FALSE(task.failures_view()->isHidden());

    task.shutdown();
}

// A destination the program may not create: the destination step says so in
// one sentence and the plan cannot be written; a drive that turns read-only
// after the plan fails every file for one cause, said once, and the end
// never calls the backup written.
TEST(BackupTaskUi, ADestinationThatCannotBeWrittenIsSaidOnceAndNeverCalledWritten)
{
    TwoDiskArchive archive;
    archive.add("A", "m31/L_001.fits", "m31 one", "M 31");
    archive.add("A", "m31/L_002.fits", "m31 two", "M 31");
    archive.add("A", "m31/L_003.fits", "m31 three", "M 31");
    // An ordinary file where a parent folder would be needed. Creating anything below it fails
    // with "Not a directory", whatever rights the test runs with.
    test::write_file(archive.base / "a file", "not a folder");

    BackupTask task(nullptr);
    task.reload();
    ASSERT_TRUE(test::wait_for([&] { return !task.reading(); }));
    task.advance();
    ASSERT_EQ(task.step(), 2);
    const QString blocked = QString::fromStdString((archive.base / "a file" / "Backup").string());
    task.destination_field()->setText(blocked);
    const QString refused = "The folder " + blocked +
        " cannot be created: " + QString::fromStdString((archive.base / "a file").string()) +
        " refuses it (Not a directory). Choose another "
        "destination.";
    ASSERT_TRUE(test::wait_for([&] { return task.destination_caption()->text() == refused; }))
        << task.destination_caption()->text().toStdString();
    // The step can still be left with a refused folder; the plan is made and opens with the same
    // sentence. It is the write button on step 3 that stays shut.
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);
    EXPECT_TRUE(task.verdict()->text().startsWith(refused)) << task.verdict()->text().toStdString();
    EXPECT_FALSE(task.forward_button()->isEnabled());

    // A drive that can be written while the plan is made, and not once the write begins.
    const fs::path drive = archive.base / "Drive";
    // The drive itself exists while "Backup" below it does not, so the plan finds a parent it can
    // write to and the write would have to create the folder.
    fs::create_directories(drive);
    task.go_to(2);
    task.destination_field()->setText(QString::fromStdString((drive / "Backup").string()));
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.planning() && task.step() == 3; }));
    ASSERT_NE(task.plan(), nullptr);
    ASSERT_TRUE(task.forward_button()->isEnabled());
    // Put in place after the plan has been accepted, so the refusal is met by the write and not by
    // the check before it. It lasts until read_only goes out of scope.
    test::ReadOnlyFolder read_only(drive);
    if (!read_only.mounted()) {
        task.shutdown();
        GTEST_SKIP() << read_only.reason();
    }
    int changed = 0;
    QObject::connect(&task, &AssistantTask::changed, [&] { ++changed; });
    task.advance();
    ASSERT_TRUE(test::wait_for([&] { return !task.writing() && changed == 1; }));
    const QString message = task.status_label()->text();
    EXPECT_TRUE(message.startsWith("No file was copied. Recorded in archive-backup")) << message.toStdString();
    EXPECT_TRUE(message.contains("3 files could not be written, all for one reason: ")) << message.toStdString();
    // Three files fail for the same cause, and the sentence must appear exactly once. Where the
    // causes differ, as in the test before, each file is listed with its own instead.
    EXPECT_EQ(message.count("on a drive that only allows reading: nothing can be written there."), 1)
        << message.toStdString();
    EXPECT_FALSE(message.contains("[Errno")) << "the cause in the user's words: " << message.toStdString();
    EXPECT_TRUE(task.status_label()->toolTip().contains("Read-only file system"))
        << "the system's words stay at hand: " << task.status_label()->toolTip().toStdString();
    EXPECT_TRUE(task.failures_view()->isHidden()) << "the cause is not listed once a file";
    EXPECT_EQ(task.verdict()->text(), "Nothing was copied. Nothing in the archive was changed.");
    // With nothing copied there is nothing to catalogue, so the offer to scan the destination must
    // not appear, even though the write has ended.
    EXPECT_TRUE(task.add_to_catalogue_button()->isHidden());
    task.shutdown();
}
