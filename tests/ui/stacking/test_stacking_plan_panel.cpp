// The stacking plan panel on its own (as the dossier will host it), over a
// small judged night with real raw files, driven through its controls with
// the question and warning boxes answered by the test.
#include "ui/stacking/stacking_plan.h"

#include "base/paths.h"
#include "domain/night/night_catalogue.h"
#include "support/event_wait.h"
#include "support/fuse_volume.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/settings_writes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTranslator>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

using test::wait_for;

// Builds the assessment detail of a frame as JSON text. {{"Ha", true}, {"OIII", false}} becomes an
// object whose "lines" array holds two entries in the given order, each with its "line" name and
// "usable" flag. An empty list gives an empty array, not a missing key.
std::string detail_of(std::initializer_list<std::pair<const char*, bool>> lines)
{
    Json entries = Json::array();
    for (const auto& [line, usable] : lines) {
        Json e = Json::object();
        e["line"] = line;
        e["usable"] = usable;
        entries.push_back(e);
    }
    Json d = Json::object();
    d["lines"] = entries;
    return json_dumps(d);
}

// Each test gets its own temporary data home and the same two frames, while the panel's two boxes
// are replaced by callbacks: warnings are collected, questions are answered from `answer`. The
// expected counts below rest on these frames. One is usable for Ha and OIII, the other only for
// Ha, so a full selection gives 2 + 1 = 3 output files.
class StackingPanelTest : public ::testing::Test {
protected:
    // Declaration order matters here: `base` is worked out from `home`, and `disk` from `base`, so
    // `home` must stay first. It is also destroyed last of the three.
    test::TempDataHome home;
    // canonical() resolves symbolic links and needs the folder to exist already, which is why it
    // is taken from the root of the constructed home.
    fs::path base = fs::canonical(home.root());
    fs::path disk = base / "disk";
    int64_t project = 0, duo = 0, f_both = 0, f_ha = 0;
    // Title and text of each warning box, in the order they came. Tests also check that this stays
    // empty, to prove that an outcome was reported in a label and not in a box.
    std::vector<std::pair<QString, QString>> warnings;
    bool answer = true;

    void SetUp() override
    {
        // Settings outlive a single panel, and the panel stores choices such as the output mode
        // there. Both stores are emptied so that no test starts with values left by an earlier
        // one.
        QSettings().clear();
        QSettings(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")).clear();
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            test::NightCatalogue c(s);
            project = c.project_id;
            // The catalogue's storage location is pointed at the temporary disk folder, so that
            // the relative paths of the frames lead to the raw files written below.
            s.execute("UPDATE storage_location SET last_known_mount = ? WHERE id = ?", disk.string(), c.location_id);
            const auto w = test::NightWindows::longest(test::windows().ha);
            duo = c.block();
            // Both frames are lights of the same block, 400'000 apart within the longest Ha
            // window. This gives the tree one top row with two line rows under it.
            f_both = c.light(duo, "Duo", w.start + 60'000);
            f_ha = c.light(duo, "Duo", w.start + 460'000);
            c.set_columns(f_both, "included", "orbel_window", std::nullopt, detail_of({{"Ha", true}, {"OIII", true}}));
            // This frame is included as a whole but not usable for OIII. It is the "1 assessed
            // subframe" that the warning label reports while the OIII row is ticked.
            c.set_columns(f_ha, "included", "orbel_window", std::nullopt, detail_of({{"Ha", true}, {"OIII", false}}));
            for (int64_t id : {f_both, f_ha}) {
                const auto rel = *s.scalar_text("SELECT relative_path FROM frame WHERE id = ?", id);
                // Real files are needed because the output is copied and verified on disk. The
                // frame id in the text makes the contents of the two files differ.
                test::write_file(disk / rel, "raw frame " + std::to_string(id));
                s.execute("UPDATE frame SET file_name = ? WHERE id = ?", rel, id);
            }
        });
    }
    // Returns a panel that has finished its first load. The callbacks hold `this`, so the panel
    // must not outlive the fixture. They are set before the project, so that no box can open
    // unanswered during loading.
    std::unique_ptr<StackingPlanPanel> make_panel()
    {
        auto panel = std::make_unique<StackingPlanPanel>();
        panel->warn = [this](const QString& t, const QString& x) { warnings.emplace_back(t, x); };
        // `answer` is read when the question is asked, not when the panel is made, so a test can
        // change it in between.
        panel->confirm = [this](const QString&, const QString&) { return answer; };
        panel->set_project(project);
        panel->ensure_loaded();
        answered(*panel);
        return panel;
    }
    // The tab reads and writes in the background: waits for the answer.
    static void answered(StackingPlanPanel& panel)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. After a timeout
        // the calling test goes on, and its own checks on the panel have to catch that.
        ASSERT_TRUE(wait_for([&] { return !panel.loading(); }));
    }
    // Finds a line row by the text of its second column, looking only under the first block. The
    // tree must already be loaded, or there is no top item to ask for children. Without a match
    // the result is null, and callers use it unchecked, so the text must match exactly, including
    // the middle dot.
    static QTreeWidgetItem* line_row(StackingPlanPanel& p, const QString& text)
    {
        auto* top = p.tree()->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(1) == text) return top->child(i);
        return nullptr;
    }
};

TEST_F(StackingPanelTest, TicksSummariseSaveAndCompareWithTheSnapshot)
{
    auto panel = make_panel();
    ASSERT_TRUE(panel->loaded());
    ASSERT_EQ(panel->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(panel->tree()->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(panel->tree()->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(panel->status_label()->text(), "This selection has not been saved yet.");
    EXPECT_FALSE(panel->save_button()->isEnabled()) << "no name yet";

    panel->name_field()->setText("   ");
    EXPECT_FALSE(panel->save_button()->isEnabled()) << "blanks are no name";
    // The name is tidied when saved: outer blanks go and inner runs shrink to one, so "  Final
    // cut " is shown as "Final cut" afterwards.
    panel->name_field()->setText("  Final  cut ");
    ASSERT_TRUE(panel->save_button()->isEnabled());
    panel->save_plan();
    answered(*panel);
    EXPECT_EQ(panel->name_field()->text(), "Final cut");
    EXPECT_EQ(panel->save_button()->text(), "Update plan");
    EXPECT_EQ(panel->status_label()->text(), "The saved snapshot still matches the current analysis.");
    // Entry 0 stands for the unsaved selection and entry 1 for the plan just saved. The index
    // changes further down rely on this order.
    EXPECT_EQ(panel->plan_combo()->count(), 2);

    // Searched for as a part of the text, because the label may hold other sentences besides this
    // one.
    EXPECT_NE(panel->warning_label()->text().indexOf("1 assessed subframe is excluded."), -1)
        << panel->warning_label()->text().toStdString();
    // Unticking one line: the block row is partly ticked, the plan no longer matches.
    line_row(*panel, "Duo · OIII")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(panel->tree()->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(panel->status_label()->text(),
              "The selection or its analysis has changed since this snapshot was saved.");
    EXPECT_EQ(panel->warning_label()->text(), "All selected catalogue files are currently reachable.")
        << "the frame excluded from OIII is no longer in a ticked line";
    // Ticking the row again restores the match, so the status comes from comparing the selection
    // with the snapshot and not from a flag that remembers an edit.
    line_row(*panel, "Duo · OIII")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(panel->status_label()->text(), "The saved snapshot still matches the current analysis.");

    // Another plan of the same name in other letter case and blanks is refused.
    panel->new_selection();
    EXPECT_EQ(panel->plan_combo()->currentIndex(), 0);
    // With case and blanks evened out, "FINAL \t CUT" and "Final cut" are the same name. The tab
    // counts as a blank like the spaces around it.
    panel->name_field()->setText("FINAL \t CUT");
    panel->save_plan();
    answered(*panel);
    // Stops the test if no warning came, since the next line reads the first entry.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, "Plan name already used");

    // Re-judging a frame and re-rendering the same project: the open plan is
    // checked against the new verdicts (the panel does not keep the old preview).
    panel->plan_combo()->setCurrentIndex(1);
    ASSERT_EQ(panel->loaded_plan_id().has_value(), true);
    db::session_scope([&](db::Session& s) {
        test::NightCatalogue c(s);
        // Only the verdict, its origin and its reason change; the usable flags per line stay as
        // they were. The mismatch expected below therefore has to come from the verdict and not
        // from the line detail.
        c.set_columns(f_ha, "excluded", "manual", std::string("decided by hand: excluded"),
                      detail_of({{"Ha", true}, {"OIII", false}}));
    });
    // The project id is the same as before. Setting it again must still lead to a fresh read, or
    // the panel would go on comparing against the old verdicts and report a match.
    panel->set_project(project);
    panel->ensure_loaded();
    answered(*panel);
    EXPECT_TRUE(panel->loaded_plan_id().has_value()) << "the open plan is kept";
    EXPECT_EQ(panel->name_field()->text(), "Final cut");
    EXPECT_EQ(panel->status_label()->text(),
              "The selection or its analysis has changed since this snapshot was saved.");

    // Delete returns to the unsaved selection.
    panel->delete_plan();
    answered(*panel);
    EXPECT_EQ(panel->plan_combo()->count(), 1);
    EXPECT_FALSE(panel->loaded_plan_id().has_value());
    EXPECT_FALSE(panel->delete_button()->isEnabled());
}

// The drive the output goes to goes away after the check: the end of the run
// says so once, naming the files still to create, and never "complete".
TEST_F(StackingPanelTest, AnOutputWhoseDriveWentAwayNamesItAndTheFilesLeft)
{
    // Declared before the panel so that it is destroyed after it.
    test::FuseVolume drive{test::FuseKind::ExFat};
    // Where such a volume cannot be mounted, the test is skipped with the reason and does not
    // fail.
    if (!drive.mounted()) GTEST_SKIP() << drive.skip_reason();
    auto panel = make_panel();
    fs::create_directories(drive.path() / "stacks");
    panel->output_root()->setText(QString::fromStdString((drive.path() / "stacks").string()));
    panel->name_field()->setText("Final");
    panel->save_plan();
    answered(*panel);
    panel->check_output();
    answered(*panel);
    // The check has to succeed while the drive is still there. Otherwise the end of the run would
    // show the failed check and not the lost drive.
    ASSERT_TRUE(panel->create_output_button()->isEnabled()) << panel->output_status()->text().toStdString();

    // The unmount belongs exactly between check and creation: the plan is already accepted, but no
    // file has been written yet. That is why all 3 files are counted as left.
    ASSERT_TRUE(drive.unmount_lazily());
    panel->create_output();
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);
    const QString text = panel->output_status()->text();
    // Compared in two parts because the drive's own name, which varies, stands between them.
    EXPECT_TRUE(text.startsWith(QStringLiteral("The destination drive ")) &&
                text.contains(QStringLiteral(" is no longer reachable; 3 files are left for the next run.")))
        << text.toStdString();
    // The lost drive is reported in the status label alone; no warning box is opened as well.
    EXPECT_TRUE(warnings.empty());
}

TEST_F(StackingPanelTest, OutputIsCheckedCreatedListedAndRemoved)
{
    auto panel = make_panel();
    EXPECT_EQ(panel->history_status()->text(), "No recorded output exists for this project yet.");
    EXPECT_FALSE(panel->check_removal_button()->isEnabled());
    panel->output_root()->setText(QString::fromStdString((base / "stacks").string()));
    EXPECT_FALSE(panel->check_output_button()->isEnabled()) << "no plan open";
    EXPECT_EQ(panel->output_status()->text(), "Save a stacking plan before preparing its file output.");

    panel->name_field()->setText("Final");
    panel->save_plan();
    answered(*panel);
    ASSERT_TRUE(panel->check_output_button()->isEnabled());
    panel->check_output();
    answered(*panel);
    ASSERT_TRUE(panel->output_plan().has_value());
    // Three rows from two frames: both frames go to Ha and one of them also to OIII.
    EXPECT_EQ(panel->output_model()->rowCount(), 3) << "the dual-band frame lands in both signal folders";
    ASSERT_TRUE(panel->create_output_button()->isEnabled()) << panel->output_status()->text().toStdString();
    EXPECT_TRUE(panel->output_status()->text().startsWith("Dry run complete: 3 new outputs"));
    // The panel's settings writes are queued, so they are flushed before a separate QSettings
    // object reads the store. Without this the value might not be there yet.
    settings_writes::flush();
    // The test has not touched the method so far, so "copy" is the starting choice, stored along
    // with the check.
    EXPECT_EQ(QSettings(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")).value("stacking/output_mode").toString(),
              "copy");

    // Changing the method drops the check.
    panel->mode_combo()->setCurrentIndex(1);
    // A check holds only for the method it was made with. Dropping the plan and disabling the
    // button together keeps a run from starting on a check made for another method.
    EXPECT_FALSE(panel->output_plan().has_value());
    EXPECT_FALSE(panel->create_output_button()->isEnabled());
    panel->mode_combo()->setCurrentIndex(0);
    panel->check_output();
    answered(*panel);
    panel->create_output();
    // The run counts as running as soon as create_output returns. The wait below can therefore not
    // pass early, before the run has begun.
    EXPECT_TRUE(panel->running());
    EXPECT_FALSE(panel->history_combo()->isEnabled());
    // Two waits are needed: the first for the file run, the second for the background read that
    // lists the new output. Checking the history after the first alone could still see the old
    // list.
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);  // the recorded outputs are listed anew
    EXPECT_TRUE(panel->output_status()->text().startsWith("Output complete. 3 files were created and verified;"))
        << panel->output_status()->text().toStdString();
    EXPECT_FALSE(panel->create_output_button()->isEnabled());
    // One entry that stands for no output, and one for the output just made.
    EXPECT_EQ(panel->history_combo()->count(), 2);
    EXPECT_EQ(panel->history_combo()->currentIndex(), 1) << "the new output is chosen";
    EXPECT_TRUE(panel->history_combo()->currentText().startsWith("Final · "));

    // A second check over the finished output finds the three files in place, so nothing is left
    // to create.
    panel->check_output();

    answered(*panel);
    EXPECT_EQ(panel->output_status()->text(), "All planned outputs are already present and verified.");

    panel->check_removal();
    // Read without waiting: unlike the output check, the removal check has its result ready when
    // the call returns.
    ASSERT_TRUE(panel->removal_plan().has_value());
    EXPECT_TRUE(panel->history_status()->text().startsWith("Removal check complete: 3 unchanged output files"));
    ASSERT_TRUE(panel->remove_button()->isEnabled());
    panel->remove_output();
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);
    EXPECT_EQ(panel->history_status()->text(),
              "Output removed: 3 generated files were deleted. Raw sources remain unchanged, and the removal "
              "manifest records the operation.");
    EXPECT_FALSE(panel->remove_button()->isEnabled());
    // The chosen output folder itself stays, but everything the run put into it is gone,
    // subfolders included.
    EXPECT_TRUE(fs::exists(base / "stacks"));
    EXPECT_TRUE(fs::is_empty(base / "stacks"));
    EXPECT_EQ(panel->history_combo()->count(), 2) << "a removed output stays listed";
    // Checking an output that was already removed is allowed and ends in a plain message, not an
    // error.
    panel->check_removal();
    EXPECT_EQ(panel->history_status()->text(), "Every file recorded by this output is already absent.");
    panel->shutdown();
}

// A large project's selection reads every light of its nights: opening the
// tab, and saving or deleting a plan, run no statement on the window's thread,
// and the tab shows what it showed until the answer arrives.
TEST_F(StackingPanelTest, ReadsAndPlanWritesRunOffTheWindowsThread)
{
    // Built by hand and not with make_panel, which waits for the first load. Here the state before
    // that answer must be seen, and the counting has to begin before the project is set.
    auto panel = std::make_unique<StackingPlanPanel>();
    panel->warn = [this](const QString& t, const QString& x) { warnings.emplace_back(t, x); };
    panel->confirm = [](const QString&, const QString&) { return true; };
    {
        test::GuiStatements gui;
        panel->set_project(project);
        panel->ensure_loaded();
        EXPECT_FALSE(panel->loaded()) << "the answer comes on a later turn";
        EXPECT_EQ(panel->tree()->topLevelItemCount(), 0);
        answered(*panel);
        // Counted after the answer has been taken in, so statements run while the panel fills its
        // widgets would show up too. On failure the statements themselves are printed.
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    ASSERT_TRUE(panel->loaded());
    EXPECT_EQ(panel->tree()->topLevelItemCount(), 1);
    {
        test::GuiStatements gui;
        panel->name_field()->setText("Final");
        panel->save_plan();
        // Looked at straight after the call, before the event loop has run again. The count is
        // still 1, for the unsaved selection alone.
        EXPECT_EQ(panel->plan_combo()->count(), 1) << "the plans shown stay until the write is done";
        answered(*panel);
        EXPECT_EQ(panel->plan_combo()->count(), 2);
        panel->output_root()->setText(QString::fromStdString((base / "stacks").string()));
        panel->check_output();
        answered(*panel);
        EXPECT_TRUE(panel->output_plan().has_value());
        panel->delete_plan();
        answered(*panel);
        EXPECT_EQ(panel->plan_combo()->count(), 1);
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    EXPECT_TRUE(warnings.empty());
    // An answer for a project no longer shown is dropped.
    panel->set_project(project);
    // Puts a read under way, and the project is then cleared before its answer can arrive. An
    // empty tree afterwards shows that the late answer was not filled in.
    panel->reload();
    panel->set_project(std::nullopt);
    answered(*panel);
    EXPECT_EQ(panel->tree()->topLevelItemCount(), 0);
    panel->shutdown();
}

TEST_F(StackingPanelTest, GermanTextsAndDryRunReasonsAreTranslated)
{
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    // Installed before the panel is made, so that texts set while it is being built are German as
    // well.
    QCoreApplication::installTranslator(&german);
    auto panel = make_panel();
    panel->name_field()->setText("Ha und OIII");
    panel->save_plan();
    answered(*panel);
    EXPECT_EQ(panel->save_button()->text(), "Plan aktualisieren");
    // A target taken by another file: the reason is shown in German.
    panel->output_root()->setText(QString::fromStdString((base / "stacks").string()));
    panel->check_output();
    answered(*panel);
    // The item belongs to the plan of the first check. Its target is used before the next check
    // works out a new plan, and not after.
    const auto& item = panel->output_plan()->items.at(0);
    // The target now exists with contents that differ from the raw frame, so the next check must
    // report a conflict and not a file already present.
    test::write_file(item.target, "something else");
    panel->check_output();
    answered(*panel);
    QStringList statuses;
    for (int row = 0; row < panel->output_model()->rowCount(); ++row)
        statuses << panel->output_model()->data(panel->output_model()->index(row, 5), Qt::DisplayRole).toString();
    // For a string list, contains() asks for an entry equal to the whole text. The kind of
    // conflict and its reason must therefore both be translated, with the separator between them.
    EXPECT_TRUE(statuses.contains("Zielkonflikt · am Ziel liegt bereits eine andere Datei"))
        << statuses.join(" | ").toStdString();
    // One conflict among three planned files is enough to block the whole output.
    EXPECT_EQ(panel->output_status()->text(), "Blockiert: 1 Zielkonflikt.");

    // KELDARY_SHOTS=<folder> saves the panel in both designs for a look.
    if (const char* dir = std::getenv("KELDARY_SHOTS")) {
        for (const char* design : {"dark", "light"}) {
            ui::theme::apply(qApp, design);
            panel->resize(1200, 1500);
            panel->show();
            // Lets the pending layout and style changes take effect before the picture is taken.
            QApplication::processEvents();
            panel->grab().save(QString::fromLatin1(dir) + "/stacking_panel_de_" + design + ".png");
        }
    }
    // The translator applies to the whole application, and the other tests compare English texts,
    // so it must not stay installed.
    QCoreApplication::removeTranslator(&german);
}

}  // namespace

namespace {

// A file run is never cut short: closing the window waits for it, and the
// panel hears nothing of it afterwards; a removal checked against files that
// changed since fails with the reason.
TEST_F(StackingPanelTest, AFileRunOutlivesItsPanelAndAStaleRemovalFails)
{
    // Kept outside the inner block, because the output plan goes away with its panel while the
    // paths are still needed afterwards.
    std::vector<fs::path> targets;
    {
        auto panel = make_panel();
        panel->output_root()->setText(QString::fromStdString((base / "stacks").string()));
        panel->name_field()->setText("Final");
        panel->save_plan();
        answered(*panel);
        panel->check_output();
        answered(*panel);
        ASSERT_TRUE(panel->create_output_button()->isEnabled()) << panel->output_status()->text().toStdString();
        for (const auto& item : panel->output_plan()->items) targets.push_back(item.target);
        panel->create_output();
        ASSERT_TRUE(panel->running());
        // Taken while the run is under way, as the text that must still stand after the shutdown.
        const QString status = panel->output_status()->text();
        panel->shutdown();
        EXPECT_FALSE(panel->running());
        // The condition never holds, so this simply uses up its time limit and the result is
        // ignored. It gives a late message from the run the chance to arrive, which the next two
        // checks would notice.
        wait_for([] { return false; }, 100);
        EXPECT_EQ(panel->output_status()->text(), status) << "nothing reported after the shutdown";
        EXPECT_EQ(panel->history_combo()->count(), 1) << "the list was not refreshed by the stopped run";
    }
    ASSERT_EQ(targets.size(), 3u);
    // All three files exist although the panel was shut down right after the start, so the run was
    // finished and not broken off.
    for (const auto& target : targets) EXPECT_TRUE(fs::exists(target)) << target;

    // A fresh panel knows the output only from what the first run recorded.
    auto panel = make_panel();
    ASSERT_EQ(panel->history_combo()->count(), 2) << "the completed run left its manifest";
    panel->history_combo()->setCurrentIndex(1);
    panel->check_removal();
    ASSERT_TRUE(panel->remove_button()->isEnabled()) << panel->history_status()->text().toStdString();
    // The change must come after the check and before the removal. Made earlier, the check itself
    // would have seen it, and the comparison at the start of the removal would go untested.
    test::write_file(targets[0], "changed after the check");
    panel->remove_output();
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);
    EXPECT_EQ(panel->history_status()->text(),
              "The output removal could not start: the stacking output is not safe to remove");
    // This file was not changed, yet it stays too: one file that differs stops the whole removal
    // before anything is deleted.
    EXPECT_TRUE(fs::exists(targets[1])) << "nothing removed";
    panel->shutdown();
}

}  // namespace

namespace {

// The removal of a recorded output counts its files in the language's
// singular or plural: some files of a created output are deleted by hand
// first, so the check finds one or two still there and the rest absent.
struct RemovalCountRow {
    // Also used as the suffix of the test's name, so only letters, digits and underscores fit.
    const char* name;
    // How many of the three created files go before the check. It must stay below 3, or nothing
    // would be left to remove and the remove button would not be enabled.
    int deleted_by_hand;
    // The check's text is compared by its start and its end only. What stands between them, after
    // the opening bracket, is left open.
    const char* check_start;
    const char* check_end;
    // The line break at the end is part of the comparison, so the first line of the question has
    // to end right there.
    const char* question_start;
    const char* removed_start;
};

// GoogleTest finds this function through the type's namespace, so the two must stay together.
// Without it, a failing row would be printed as raw bytes and not by its name.
void PrintTo(const RemovalCountRow& row, std::ostream* os) { *os << row.name; }

// Takes the night and the helpers from the plain fixture and adds GetParam() through the
// interface. The base already derives from testing::Test, so the interface is used and not
// TestWithParam, which would bring in a second Test base.
class StackingRemovalCounts : public StackingPanelTest, public ::testing::WithParamInterface<RemovalCountRow> {};

TEST_P(StackingRemovalCounts, CountsTakeTheSingularAndThePlural)
{
    const RemovalCountRow& row = GetParam();
    auto panel = make_panel();
    QString question;
    // Replaces the fixture's answer to keep the wording of the question, which is part of what is
    // tested, and agrees to it.
    panel->confirm = [&](const QString&, const QString& text) {
        question = text;
        return true;
    };
    panel->output_root()->setText(QString::fromStdString((base / "stacks").string()));
    panel->name_field()->setText("Final");
    panel->save_plan();
    answered(*panel);
    panel->check_output();
    answered(*panel);
    ASSERT_TRUE(panel->create_output_button()->isEnabled()) << panel->output_status()->text().toStdString();
    std::vector<fs::path> targets;
    for (const auto& item : panel->output_plan()->items) targets.push_back(item.target);
    ASSERT_EQ(targets.size(), 3u);
    panel->create_output();
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);
    // Deleted after the run was recorded and before the check, so the record still names three
    // files. For the first row two go, leaving "1 unchanged output file" and "2 are already
    // absent".
    for (int i = 0; i < row.deleted_by_hand; ++i) fs::remove(targets[size_t(i)]);

    panel->check_removal();
    const std::string check = panel->history_status()->text().toStdString();
    EXPECT_TRUE(check.starts_with(row.check_start)) << check;
    EXPECT_TRUE(check.ends_with(row.check_end)) << check;
    ASSERT_TRUE(panel->remove_button()->isEnabled()) << check;
    panel->remove_output();
    // Checked without waiting, as the question is asked within remove_output itself, before the
    // background run starts.
    EXPECT_TRUE(question.startsWith(row.question_start)) << question.toStdString();
    ASSERT_TRUE(wait_for([&] { return !panel->running(); }));
    answered(*panel);
    EXPECT_TRUE(panel->history_status()->text().startsWith(row.removed_start))
        << panel->history_status()->text().toStdString();
    panel->shutdown();
}

// The two rows mirror each other, 1 left with 2 absent and 2 left with 1 absent, so each count is
// seen once in the singular and once in the plural.
INSTANTIATE_TEST_SUITE_P(
    Rows, StackingRemovalCounts,
    ::testing::Values(RemovalCountRow{"one_left_two_absent", 2, "Removal check complete: 1 unchanged output file (",
                                      "can be removed; 2 are already absent.",
                                      "Remove 1 verified generated file below\n",
                                      "Output removed: 1 generated file was deleted. "},
                      RemovalCountRow{"two_left_one_absent", 1, "Removal check complete: 2 unchanged output files (",
                                      "can be removed; 1 is already absent.",
                                      "Remove 2 verified generated files below\n",
                                      "Output removed: 2 generated files were deleted. "}),
    [](const ::testing::TestParamInfo<RemovalCountRow>& info) { return std::string(info.param.name); });

// The counted texts the panel shows only with calibration sets or a failed
// removal: each catalogue carries the singular and the plural.
TEST(StackingPlanCountedTexts, EachTakesTheSingularAndThePluralInBothLanguages)
{
    struct Row {
        const char* name;
        // The lookup key, which must equal the panel's source text to the letter. For an unknown
        // key Qt returns the key itself with only the number filled in, so a changed wording shows
        // up here as a leftover "(s)".
        const char* source;
        const char* english_one;
        const char* german_two;
        const char* german_one;
    };
    // {removed} is no Qt placeholder. translate() leaves it as it is, so the expected texts
    // contain it unchanged.
    const Row rows[] = {
        {"missing sets in the check",
         "Calibration warning: %Ln required set(s) are missing; KELDARY does not substitute them.",
         "Calibration warning: 1 required set is missing; KELDARY does not substitute it.",
         "Kalibrierwarnung: 2 benötigte Sätze fehlen; KELDARY ersetzt sie nicht.",
         "Kalibrierwarnung: 1 benötigter Satz fehlt; KELDARY ersetzt ihn nicht."},
        {"short sets in the check", "Calibration warning: %Ln included set(s) contain fewer frames than recommended.",
         "Calibration warning: 1 included set contains fewer frames than recommended.",
         "Kalibrierwarnung: 2 einbezogene Sätze enthalten weniger Frames als empfohlen.",
         "Kalibrierwarnung: 1 einbezogener Satz enthält weniger Frames als empfohlen."},
        {"calibration files in the question", "The reviewed output includes %Ln matching calibration file(s).",
         "The reviewed output includes 1 matching calibration file.",
         "Die geprüfte Ausgabe enthält 2 passende Kalibrierdateien.",
         "Die geprüfte Ausgabe enthält 1 passende Kalibrierdatei."},
        {"missing sets in the question",
         "Warning: %Ln required calibration set(s) are missing and will not be substituted.",
         "Warning: 1 required calibration set is missing and will not be substituted.",
         "Warnung: 2 benötigte Kalibriersätze fehlen und werden nicht ersetzt.",
         "Warnung: 1 benötigter Kalibriersatz fehlt und wird nicht ersetzt."},
        {"short sets in the question", "Warning: %Ln calibration set(s) contain fewer frames than recommended.",
         "Warning: 1 calibration set contains fewer frames than recommended.",
         "Warnung: 2 Kalibriersätze enthalten weniger Frames als empfohlen.",
         "Warnung: 1 Kalibriersatz enthält weniger Frames als empfohlen."},
        {"failed removal",
         "Removal stopped safely with %Ln failure(s). {removed}; the removal manifest records both results.",
         "Removal stopped safely with 1 failure. {removed}; the removal manifest records both results.",
         "Entfernen sicher mit 2 Fehlern beendet. {removed}; das Entfernungsprotokoll verzeichnet beide Ergebnisse.",
         "Entfernen sicher mit 1 Fehler beendet. {removed}; das Entfernungsprotokoll verzeichnet beide Ergebnisse."},
        {"files removed before the failure", "%Ln verified file(s) were removed", "1 verified file was removed",
         "2 geprüfte Dateien wurden entfernt", "1 geprüfte Datei wurde entfernt"},
    };
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Runs before German is installed. The singular cannot come from the source text, which
        // reads "set(s) are", so an English catalogue must already be active in the application.
        EXPECT_EQ(QCoreApplication::translate("StackingPlanPanel", row.source, nullptr, 1).toStdString(),
                  row.english_one);
        // Qt asks the translator installed last first, so German now wins over the English one.
        QCoreApplication::installTranslator(&german);
        EXPECT_EQ(QCoreApplication::translate("StackingPlanPanel", row.source, nullptr, 2).toStdString(),
                  row.german_two);
        EXPECT_EQ(QCoreApplication::translate("StackingPlanPanel", row.source, nullptr, 1).toStdString(),
                  row.german_one);
        // Taken out again within the loop, or the English check of the next row would get the
        // German text.
        QCoreApplication::removeTranslator(&german);
    }
}

}  // namespace
