/*
 * Drives the project detail page as a window would: a test writes a small catalogue, opens a
 * project on the page, lets the asynchronous read finish with `settle`, and then checks what is
 * shown, stored and signalled. Reads and structural writes run off the window's thread, so many
 * tests look at the page twice, once while the work is pending and once after it has landed. A
 * replaceable read function makes those in-between states reachable. Changes made straight in the
 * database are seen by the page after `reload`, not before. The later tests cover tabs that are
 * built and filled on demand, the reuse of widgets between projects, and the layout at different
 * widths.
 */
#include "db/change_notice.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "support/context_catalogue_support.h"
#include "support/event_wait.h"
#include "support/stats_fixture.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/readiness_board.h"
#include "ui/sky/target_field.h"
#include "ui/stacking/stacking_plan.h"

#include "ui/projects/dossier_wait.h"
#include "ui/projects/signal_record.h"
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>

using namespace keldary;
using test::FrameRow;
using ui::ProjectDetailPage;

namespace {

// Adds helpers for filling a catalogue on top of the inherited ones that insert projects, blocks
// and frames.
class DossierTest : public test::StatsCatalogue {
protected:
    // One night of `lights` lights of `exposure` seconds.
    int64_t night(int64_t project, const std::string& date, int lights = 2, double exposure = 300.0,
                  const std::string& filter = "Ha")
    {
        // Each call makes one new block, and its id is returned so that a test can move or
        // separate that block later. Two calls with the same date give two blocks of one night.
        const int64_t b = block(project, date, std::string("Cam"));
        for (int i = 0; i < lights; ++i) {
            FrameRow row;
            row.project_id = project;
            row.session_id = b;
            row.exposure = exposure;
            row.filter = filter;
            // The minute is the light's index modulo ten, which keeps the time text well formed
            // for any number of lights. From the eleventh light on the minutes repeat, so this
            // helper does not suit tests that need distinct times.
            row.captured_at = date + "T22:0" + std::to_string(i % 10) + ":00+00:00";
            frame(row);
        }
        return b;
    }

    // M 31 with a night of three Ha lights and one of two OIII lights, shown
    // with the assessment on and read.
    void show_two_nights(ProjectDetailPage& page)
    {
        const int64_t id = project("M 31");
        night(id, "2024-09-01", 3, 300, "Ha");
        night(id, "2024-09-03", 2, 600, "OIII");
        page.resize(1250, 940);
        page.show();
        page.set_orbel_enabled(true);
        page.show_project(id);
        // A fatal assertion in a helper leaves just the helper. Callers wrap the call in
        // `ASSERT_NO_FATAL_FAILURE` so that they stop as well.
        ASSERT_TRUE(test::settle(page));
    }

    std::string stored_status(int64_t project)
    {
        // Asks the database and not the page, so a status that changed on screen but was not
        // written is noticed. The project row has to exist, since the result is dereferenced
        // unchecked.
        return *db::session_scope(
            [&](db::Session& s) { return s.scalar_text("SELECT status FROM project WHERE id = ?", project); });
    }
};

std::vector<QString> keys(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* k : list) out.emplace_back(QString::fromLatin1(k));
    return out;
}

}  // namespace

TEST_F(DossierTest, TabsOfferedByTheSwitchAndTheMosaicRole)
{
    const int64_t plain = project("M 31");
    night(plain, "2024-09-01");
    const int64_t holder = project("Veil mosaic");
    // The last argument ties the panel to its mosaic. The night is recorded on the panel, so what
    // the holder shows of nights and analysis has to come from its panels.
    const int64_t p1 = project("Veil 1", false, true, holder);
    night(p1, "2024-09-02");

    struct Case {
        const char* name;
        bool orbel;
        int64_t project;
        std::vector<QString> tabs;
    };
    // Two independent rules meet here. The switch adds "analysis" and "stacking", while the mosaic
    // role adds "panels" and removes "capture". The order is compared too, since it is the order
    // of the tab bar.
    const Case cases[] = {
        {"ordinary, assessment off", false, plain, keys({"overview", "field", "nights", "capture", "frames"})},
        {"ordinary, assessment on", true, plain,
         keys({"overview", "field", "nights", "capture", "analysis", "stacking", "frames"})},
        {"mosaic, assessment on", true, holder,
         keys({"overview", "panels", "field", "nights", "analysis", "stacking", "frames"})},
        {"mosaic, assessment off", false, holder, keys({"overview", "panels", "field", "nights", "frames"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectDetailPage page;
        page.set_orbel_enabled(c.orbel);
        ASSERT_TRUE(test::settle(page));
        page.show_project(c.project);
        ASSERT_TRUE(test::settle(page));
        EXPECT_EQ(page.offered_tabs(), c.tabs);
        EXPECT_EQ(page.current_tab(), "overview");
    }
}

TEST_F(DossierTest, SwitchingTheAssessmentKeepsOrMovesTheCurrentTab)
{
    const int64_t id = project("M 31");
    night(id, "2024-09-01");
    ProjectDetailPage page;
    page.set_orbel_enabled(true);
    ASSERT_TRUE(test::settle(page));
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    test::SignalRecord moved(&page, &ProjectDetailPage::current_tab_changed);

    page.show_tab("analysis");
    ASSERT_EQ(page.current_tab(), "analysis");
    // `show_tab` has announced its own move, which must not be counted with the one under test.
    moved.clear();
    page.set_orbel_enabled(false);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.current_tab(), "overview");
    EXPECT_EQ(moved.count(), 1) << "falling back to the first tab is announced";

    page.set_orbel_enabled(true);
    ASSERT_TRUE(test::settle(page));
    page.show_tab("nights");
    moved.clear();
    page.set_orbel_enabled(false);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.current_tab(), "nights");
    // The tab stays the same, yet one announcement comes: the set of offered tabs changed, and
    // listeners are told the current tab again.
    EXPECT_EQ(moved.count(), 1);

    // A reload with the same offered tabs leaves bar and current tab alone.
    moved.clear();
    // Comparing the widget pointer shows that the bar was left as it was. A rebuilt bar could look
    // the same and still lose scroll positions and focus.
    QWidget* first = page.tab_widget()->widget(0);
    page.reload();
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.tab_widget()->widget(0), first);
    EXPECT_EQ(page.current_tab(), "nights");
    EXPECT_EQ(moved.count(), 0);

    // Asking for a tab that is not offered changes nothing.
    page.show_tab("panels");
    // Neither key is on offer: "panels" belongs to mosaics, and "analysis" went away with the
    // switch above.
    page.show_tab("analysis");
    EXPECT_EQ(page.current_tab(), "nights");
    EXPECT_TRUE(page.open_analysis_button()->isHidden());
    EXPECT_TRUE(page.night_review_shell()->isHidden());
}

TEST_F(DossierTest, OpeningAProjectResetsFramesChoiceAndTab)
{
    const int64_t a = project("M 31");
    night(a, "2024-09-01");
    const int64_t late = night(a, "2024-10-03");
    const int64_t b = project("M 33");
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    // With no choice made by the user, the newest night is taken.
    EXPECT_EQ(page.frames_choice(), std::optional<std::string>("2024-10-03"));

    // The chosen night's blocks move away: the latest remaining night takes over.
    set("UPDATE session SET project_id = " + std::to_string(b) + " WHERE id = " + std::to_string(late));
    set("UPDATE frame SET project_id = " + std::to_string(b) + " WHERE session_id = " + std::to_string(late));
    // Session and frame rows each carry a project id, so the move had to update both. The
    // statements went past the page, which is why it learns of them at this reload.
    page.reload();
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.frames_choice(), std::optional<std::string>("2024-09-01"));

    page.show_tab("nights");
    page.show_project(a);  // already open: nothing happens
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.current_tab(), "nights");
    // Opening a different project drops the tab chosen for the last one, in contrast to the
    // repeated call above, which leaves it.
    page.show_project(b);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.current_tab(), "overview");
    EXPECT_EQ(page.title(), "M 33");
}

// A night picked in the Frames tab is read off the window's thread, the tab
// shows its old rows until the answer comes, and of two picks in a row the
// later one is what the tab ends on.
TEST_F(DossierTest, ANightPickedInTheFramesTabIsReadOffTheWindow)
{
    const int64_t a = project("M 31");
    night(a, "2024-09-01", 2);
    night(a, "2024-10-03", 3);
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    page.show_tab("frames");
    // The newest night holds three lights, and the tab opens on that night, not on all five.
    ASSERT_EQ(page.frames_panel()->model()->rowCount(), 3);
    struct Case {
        const char* name;
        std::vector<QString> picks;
        int rows;
    };
    // An empty key stands for every night, 2 + 3 = 5 rows. The rows run on the same page, so each
    // starts from the choice the row before it left behind.
    const Case cases[] = {
        {"an earlier night", {"2024-09-01"}, 2},
        {"every night", {""}, 5},
        {"two picks in a row", {"2024-10-03", "2024-09-01"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = page.frames_panel()->model()->rowCount();
        {
            // Counts statements on the connection used by the window's thread. The inner block
            // ends the counting before `settle`, so what happens while the answer is taken in is
            // not held against the pick.
            test::StatementCounter window_statements(db::init()->connection());
            for (const QString& night : c.picks) emit page.frames_panel()->night_requested(night);
            EXPECT_EQ(window_statements.count(), 0) << "the pick read the catalogue on the window's thread";
        }
        // No events have been processed since the pick, so the answer cannot have been taken in
        // yet and the old rows must still be there.
        EXPECT_TRUE(page.loading());
        EXPECT_EQ(page.frames_panel()->model()->rowCount(), before) << "the old rows stay until the answer";
        ASSERT_TRUE(test::settle(page));
        EXPECT_EQ(page.frames_choice(), std::optional<std::string>(c.picks.back().toStdString()));
        EXPECT_EQ(page.frames_panel()->model()->rowCount(), c.rows);
    }
}

TEST_F(DossierTest, AProjectWithoutNights)
{
    const int64_t id = project("Lonely");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    // With no night to choose, the choice is set to the empty key, the same one that stands for
    // every night, and is not left unset.
    EXPECT_EQ(page.frames_choice(), std::optional<std::string>(""));
    EXPECT_EQ(page.hero_fact("nights")->text(), "0");
    EXPECT_EQ(page.hero_fact("last")->text(), "-");
    EXPECT_TRUE(page.header()->description->text().startsWith("-"));
    EXPECT_FALSE(page.nights_empty_label()->isHidden());
    // The button is off for want of both reasons to separate, and the tooltip names the two.
    // Renaming needs just an open project, so it stays available.
    EXPECT_FALSE(page.separate_button()->isEnabled());
    EXPECT_EQ(page.separate_button()->toolTip(),
              "Nothing to separate: no merge is recorded here, and the project holds no second observing night.");
    EXPECT_TRUE(page.rename_button()->isEnabled());
    EXPECT_TRUE(page.mosaic_button()->isHidden());
}

TEST_F(DossierTest, SeparateNeedsASecondNight)
{
    const int64_t id = project("M 31");
    night(id, "2024-09-01");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    EXPECT_FALSE(page.separate_button()->isEnabled());
    // The second night goes straight into the catalogue, so the button keeps its old state until
    // the reload has been answered.
    night(id, "2024-09-02");
    page.reload();
    ASSERT_TRUE(test::settle(page));
    EXPECT_TRUE(page.separate_button()->isEnabled());
    EXPECT_EQ(page.separate_button()->toolTip(), "Move observing nights into a project of their own");
}

TEST_F(DossierTest, MosaicHeroNamesTheThinnestPanel)
{
    const int64_t holder = project("Veil mosaic");
    // Lights of one hour make the sums easy to follow: the panels hold 2, 5 and 10 hours. The hero
    // shows the smallest, 2 h, because a mosaic is as deep as its weakest panel; the detail line
    // gives the sum of 17 h, which is also 17 frames. The second and third panel share a date, so
    // three panel nights count as two.
    night(project("Veil 1", false, true, holder), "2024-09-01", 2, 3600);
    night(project("Veil 2", false, true, holder), "2024-09-02", 5, 3600);
    night(project("Veil 3", false, true, holder), "2024-09-02", 10, 3600);
    ProjectDetailPage page;
    page.set_orbel_enabled(true);
    ASSERT_TRUE(test::settle(page));
    page.show_project(holder);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.hero_value()->text(), "2 h 00 min");
    EXPECT_EQ(page.hero_detail()->text(), "the thinnest of 3 panels · 17 h 00 min across all of them");
    EXPECT_EQ(page.hero_progress()->value(), 200);
    EXPECT_EQ(page.header()->description->text(), "Mosaic of 3 panels  ·  Nights: 2");
    EXPECT_EQ(page.hero_fact("frames")->text(), "17");
    EXPECT_EQ(page.mosaic_button()->text(), "Dissolve mosaic");
    EXPECT_FALSE(page.mosaic_button()->isHidden());
    EXPECT_TRUE(page.goal_line()->isHidden());
}

TEST_F(DossierTest, StatusAndRatingWrites)
{
    const int64_t id = project("M 31");
    night(id, "2024-09-01");
    ProjectDetailPage page;
    test::SignalRecord changed(&page, &ProjectDetailPage::changed);
    page.status_selector()->pill("inactive")->click();  // no project yet: nothing
    // The selector emits on every click, even with nothing open, so the page itself has to refuse
    // the write.
    EXPECT_EQ(changed.count(), 0);
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.status_selector()->status(), "active");

    page.status_selector()->pill("active")->click();
    // The selector emitted here too; the page compares with the stored status and stops before
    // writing, which spares other pages a needless reload.
    EXPECT_EQ(changed.count(), 0) << "the status already stored writes nothing";
    page.status_selector()->pill("completed")->click();
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stored_status(id), "completed");
    // Checks the page's own copy as well as the stored row, since the page reads the project again
    // after writing.
    EXPECT_EQ(page.dossier()->status, "completed");

    page.set_rating(4);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(page.dossier()->rating, std::optional<int64_t>(4));

    // Blocked while an assessment runs.
    page.set_writes_blocked(true);
    EXPECT_FALSE(page.rename_button()->isEnabled());
    // Called directly, past any disabled control: the block has to hold in the write itself and
    // not just in the look of the buttons.
    page.set_status("inactive");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(stored_status(id), "completed");
    page.set_writes_blocked(false);
    EXPECT_TRUE(page.rename_button()->isEnabled());
}

namespace {

// A structural write of the dossier: what the page is asked, a count that is
// 1 once the write is stored, and what the page says when it has landed.
struct StructuralWrite {
    const char* name;
    bool on_panel;  // the dossier shows a mosaic panel instead of M 31
    // Performs the write on the page. The second project's id is handed over because it exists
    // only once the test has filled its catalogue; the merge row uses it and the others ignore it.
    std::function<void(ProjectDetailPage&, int64_t other)> act;
    // Must give 0 before the write and 1 after it. Where more than one row is involved, the query
    // compares a count, which SQLite returns as 0 or 1.
    const char* landed_sql;
    QString message;
    // Whether the page must also emit `merged`. The merge row sets it, and the rest keep the
    // default.
    bool merged = false;
};

// Names the row in failure output; the struct holds a `std::function`, whose bytes would tell a
// reader nothing.
void PrintTo(const StructuralWrite& w, std::ostream* out) { *out << w.name; }

// The fixture is also used by plain tests and already brings the GoogleTest base class, so the
// parameter comes in through the interface class. `TestWithParam` would bring that base in a
// second time.
class DossierWrites : public DossierTest, public ::testing::WithParamInterface<StructuralWrite> {};

}  // namespace

TEST_P(DossierWrites, WaitForTheWriteLockOffTheWindowsThreadAndTellTheOtherPages)
{
    // The write is asked for while another program holds the write lock (a
    // scan): the call returns at once and nothing lands; once the lock is
    // released the write lands, the page says so, and the commit's notice
    // tells the other pages that projects changed.
    const StructuralWrite& c = GetParam();
    // One catalogue serves every row: two nights in M 31 so that one can be separated, another
    // project to merge into, and three panels so that two remain when one is taken out.
    const int64_t m31 = project("M 31");
    night(m31, "2024-09-01");
    night(m31, "2024-09-03");
    const int64_t other = project("IC 1805");
    night(other, "2024-09-02");
    const int64_t holder = project("Veil mosaic");
    const int64_t panel = project("Veil 1", false, true, holder);
    night(panel, "2024-09-05");
    for (const char* name : {"Veil 2", "Veil 3"}) night(project(name, false, true, holder), "2024-09-04");
    // Opens a session of its own at each call, so it sees what is committed at that moment and not
    // what the page believes.
    auto landed = [&] { return db::session_scope([&](db::Session& s) { return s.scalar_int(c.landed_sql); }); };

    ProjectDetailPage page;
    page.show_project(c.on_panel ? panel : m31);
    ASSERT_TRUE(test::settle(page));
    test::SignalRecord changed(&page, &ProjectDetailPage::changed);
    test::SignalRecord merged(&page, &ProjectDetailPage::merged);
    test::SignalRecord finished(page.work(), &ui::WorkReporter::finished);
    // Atomic because the write runs off the window's thread and its notice may be delivered from
    // there.
    std::atomic<int> notices{0};
    const auto listening = db::listen_for_changes([&](const db::ChangeNotice& notice) {
        // A separation or a merge moves blocks as well as touching projects, so a notice of either
        // kind counts.
        if (notice.touches(db::ChangeKind::Projects) || notice.touches(db::ChangeKind::Blocks)) ++notices;
    });

    auto engine = db::init();
    // A second connection to the same file plays the other program. BEGIN IMMEDIATE takes SQLite's
    // write lock straight away but still lets others read, so `landed` can be asked while it is
    // held.
    db::Connection scan(engine->path().string());
    db::configure_connection(scan);
    scan.exec("BEGIN IMMEDIATE");
    c.act(page, other);
    // The window's thread goes on: its events run while the write waits.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The page has to report the waiting write as work in progress, and nothing may be announced
    // before it is stored.
    EXPECT_TRUE(page.loading());
    EXPECT_EQ(landed(), std::optional<int64_t>(0));
    EXPECT_EQ(changed.count(), 0);
    // The other connection changed nothing; ending its transaction simply frees the lock for the
    // waiting write.
    scan.exec("ROLLBACK");

    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(landed(), std::optional<int64_t>(1));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), c.message);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(merged.count(), c.merged ? 1 : 0);
    // A lower bound, because a write may be announced in more than one notice. The page's own
    // signal above must come exactly once.
    EXPECT_GE(notices.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Dossier, DossierWrites,
    ::testing::Values(
        StructuralWrite{"Rename", false, [](ProjectDetailPage& page, int64_t) { page.rename_to("Heart Nebula"); },
                        "SELECT COUNT(*) FROM project WHERE name = 'Heart Nebula'", "Renamed to “Heart Nebula”"},
        StructuralWrite{"Merge", false,
                        [](ProjectDetailPage& page, int64_t other) {
                            // The shown project is the one that dissolves into the other. IC 1805
                            // starts with one block and gains two from M 31, hence the comparison
                            // with 3 in the query.
                            page.merge_projects(*page.project_id(), other, std::nullopt, project_merge::MODE_MERGE,
                                                std::nullopt);
                        },
                        "SELECT COUNT(*) = 3 FROM session WHERE project_id ="
                        " (SELECT id FROM project WHERE name = 'IC 1805')",
                        "2 nights moved from “M 31” to “IC 1805”", true},
        StructuralWrite{"Separate", false,
                        [](ProjectDetailPage& page, int64_t) {
                            // The block's id is looked up when the write is asked for, since the
                            // parameters are built before any test has filled its catalogue. As a
                            // read it is not held up by the lock.
                            const int64_t second = *db::session_scope([](db::Session& s) {
                                return s.scalar_int("SELECT id FROM session WHERE session_date = '2024-09-03'");
                            });
                            // No existing target is given, so the night goes into a new project
                            // with this name.
                            page.separate_project(project_split::MODE_SPLIT, std::nullopt, {second}, "M 31 wide");
                        },
                        "SELECT COUNT(*) FROM session JOIN project ON project.id = session.project_id"
                        " WHERE project.name = 'M 31 wide' AND session.session_date = '2024-09-03'",
                        "1 night moved into “M 31 wide”"},
        StructuralWrite{"MosaicPanelTakenOut", true, [](ProjectDetailPage& page, int64_t) { page.toggle_mosaic(); },
                        "SELECT COUNT(*) FROM project WHERE name = 'Veil 1' AND mosaic_id IS NULL",
                        "Taken out of “Veil mosaic”. Panels left there: 2."}),
    [](const ::testing::TestParamInfo<StructuralWrite>& info) { return std::string(info.param.name); });

TEST_F(DossierTest, ARefusedStructuralWriteStoresNothingAndSaysWhy)
{
    const int64_t id = project("M 31");
    const int64_t first = night(id, "2024-09-01");
    night(id, "2024-09-02");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    test::SignalRecord failed(page.work(), &ui::WorkReporter::failed);
    test::SignalRecord changed(&page, &ProjectDetailPage::changed);
    // The name another project took meanwhile: the separation is refused as a whole.
    project("Taken");
    // The name was taken after the page had read the catalogue, so the page cannot know. The write
    // has to check again when it runs, and report the clash instead of reusing the other project.
    page.separate_project(project_split::MODE_SPLIT, std::nullopt, {first}, "Taken");
    ASSERT_TRUE(test::settle(page));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Nothing was separated");
    EXPECT_EQ(failed.at(0).at(1).toString(), "The archive changed while the dialog was open.");
    EXPECT_EQ(changed.count(), 0);
    // Both nights are still in place, so the refusal came without leaving half of the separation
    // behind.
    EXPECT_EQ(db::session_scope([&](db::Session& s) {
                  return s.scalar_int("SELECT COUNT(*) FROM session WHERE project_id = ?", id);
              }),
              std::optional<int64_t>(2));
}

TEST_F(DossierTest, RefusedGoalsAreReportedAndChangeNothing)
{
    const int64_t id = project("M 31");
    night(id, "2024-09-01");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    test::SignalRecord failed(page.work(), &ui::WorkReporter::failed);
    test::SignalRecord changed(&page, &ProjectDetailPage::changed);
    // A negative target is refused as a whole: the failure goes to the work reporter, and
    // `changed` stays silent because nothing was stored.
    page.save_goals({{"filter", "Ha", -5.0, std::nullopt}});
    ASSERT_TRUE(test::settle(page));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "The capture goals were not saved");
    EXPECT_EQ(changed.count(), 0);

    // The same page must accept a good list after the refusal. The night has 2 × 300 = 600 s of Ha
    // against the 7200 s asked for, so the goal is still open and the goal line names it as the
    // next one.
    page.save_goals({{"filter", "Ha", 7200.0, std::nullopt}});
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(page.dossier()->capture_goals.size(), 1u);
    EXPECT_FALSE(page.goal_line()->isHidden());
    EXPECT_TRUE(page.goal_line()->text().startsWith("Next: Ha · ")) << page.goal_line()->text().toStdString();
}

TEST_F(DossierTest, AProjectGoneAtReloadLeavesNothingToActOn)
{
    const int64_t id = project("M 31");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    ASSERT_TRUE(page.rename_button()->isEnabled());
    set("DELETE FROM project WHERE id = " + std::to_string(id));
    // The row was deleted behind the page's back. The read finds no project, and the page must let
    // go of the id it held, or its buttons would act on something that no longer exists.
    page.reload();
    ASSERT_TRUE(test::settle(page));
    EXPECT_FALSE(page.project_id().has_value());
    EXPECT_FALSE(page.rename_button()->isEnabled());
    EXPECT_FALSE(page.merge_button()->isEnabled());
    test::SignalRecord changed(&page, &ProjectDetailPage::changed);
    // Called without a project, so it has to return before writing or announcing anything.
    page.set_rating(3);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DossierTest, ParametersRouteToSectionsOrTheFieldTab)
{
    const int64_t id = project("M 31");
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    test::SignalRecord sections(&page, &ProjectDetailPage::section_requested);
    // A parameter that belongs to the settings is answered with a signal naming the section, which
    // leaves the opening to the window. One that belongs to the telescope field, such as the focal
    // length below, stays on the page and opens its tab.
    page.request_parameter("sky_brightness");
    page.request_parameter("goal_filters");
    page.request_parameter("site/48.25,-11.65");
    page.request_parameter("site");
    ASSERT_EQ(sections.count(), 4);
    EXPECT_EQ(sections.at(0).at(0).toString(), "sites");
    EXPECT_EQ(sections.at(1).at(0).toString(), "filters/filter");
    // Blocks without a site: a new site where they were taken.
    EXPECT_EQ(sections.at(2).at(0).toString(), "sites/new/48.25,-11.65");
    EXPECT_EQ(sections.at(3).at(0).toString(), "sites");
    page.request_parameter("focal_length");
    EXPECT_EQ(page.current_tab(), "field");
}

TEST_F(DossierTest, NarrowPagesStackTheOverview)
{
    // Inside the section the page imposes no minimum width; a plain parent shows that.
    QWidget host;
    host.resize(1200, 900);
    // The parent owns the page and deletes it with itself, so the reference must not be used once
    // the host is gone.
    auto& page = *new ProjectDetailPage(&host);
    // 759 is the last width at which the two halves stand one above the other; 760 is the first
    // with them side by side. Both sides of the limit are tested, so moving it by one shows.
    page.setGeometry(0, 0, 759, 900);
    host.show();
    EXPECT_EQ(page.hero_split()->orientation(), Qt::Vertical);
    EXPECT_EQ(page.lower_split()->orientation(), Qt::Vertical);
    page.setGeometry(0, 0, 760, 900);
    EXPECT_EQ(page.hero_split()->orientation(), Qt::Horizontal);
    page.setGeometry(0, 0, 1100, 900);
    EXPECT_EQ(page.hero_split()->orientation(), Qt::Horizontal);

    test::SignalRecord toggle(&page, &ProjectDetailPage::browser_toggle_requested);
    // The page asks for the project browser to be toggled and leaves the doing to whoever listens.
    page.browser_toggle()->click();
    EXPECT_EQ(toggle.count(), 1);
}

TEST_F(DossierTest, TheFloorRaisesATabWithoutCappingIt)
{
    // The floor is carried by the size hint. An empty panel asks for 760, while fourteen cards of
    // 77 need at least 1078 and have to win over it. A fixed minimum height would replace the hint
    // in Qt's layouts and let a full tab be squeezed down to the floor, so `minimumHeight` must
    // stay 0.
    ui::DossierTabPanel panel(760);
    auto* column = new QVBoxLayout(&panel);
    EXPECT_EQ(panel.minimumSizeHint().height(), 760);
    for (int i = 0; i < 14; ++i) {
        auto* card = new QWidget(&panel);
        card->setMinimumHeight(77);
        column->addWidget(card);
    }
    EXPECT_GT(panel.minimumSizeHint().height(), 1000);
    EXPECT_EQ(panel.minimumHeight(), 0);
}

namespace {

// A read that takes its time, so a test can act while it runs.
ui::DossierReadFunction slow_read()
{
    return [](const ui::DossierRequest& request) {
        // The sleep happens where the read runs, off the window's thread, so the test's own events
        // go on meanwhile.
        QThread::msleep(150);
        return ui::read_dossier(request);
    };
}

// A read that waits until the test opens the gate: what the test does while
// it runs happens while it runs, however slow the machine.
ui::DossierReadFunction gated_read(std::shared_ptr<std::atomic<bool>> open)
{
    // The lambda shares ownership of the gate, so it stays valid for a read that is still waiting
    // when the test function has already ended.
    return [open = std::move(open)](const ui::DossierRequest& request) {
        // Gives up after 60,000 waits of a millisecond, about a minute or somewhat more, so a test
        // that fails before opening the gate ends instead of hanging.
        for (int waited = 0; !*open && waited < 60'000; ++waited) QThread::msleep(1);
        return ui::read_dossier(request);
    };
}

}  // namespace

TEST_F(DossierTest, ThePageShowsWhatItShowedUntilTheAnswerArrives)
{
    const int64_t a = project("M 31");
    night(a, "2024-09-01");
    const int64_t b = project("M 33");
    night(b, "2024-09-02");
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    page.reader()->set_read(slow_read());
    test::SignalRecord shown(&page, &ProjectDetailPage::shown_project_changed);

    page.show_project(b);
    EXPECT_TRUE(page.loading());
    // Two ids are kept apart: the one asked for and the one on screen. They differ from the
    // request until the answer is shown, and actions must use the second.
    EXPECT_EQ(page.requested_project(), std::optional<int64_t>(b));
    EXPECT_EQ(page.project_id(), std::optional<int64_t>(a)) << "the actions still act on what is shown";
    EXPECT_EQ(page.title(), "M 31");
    EXPECT_EQ(shown.count(), 0);
    page.show_project(b);  // on its way: nothing more
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.project_id(), std::optional<int64_t>(b));
    EXPECT_EQ(page.title(), "M 33");
    // One announcement for two requests: the repeated one joined the read already under way.
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(DossierTest, TheNewestRequestWins)
{
    const int64_t a = project("M 31");
    const int64_t b = project("M 33");
    const int64_t c = project("M 42");
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    // The gate starts closed, so the first read cannot finish before the test has made its next
    // request.
    const auto open = std::make_shared<std::atomic<bool>>(false);
    page.reader()->set_read(gated_read(open));
    std::vector<qint64> read;
    QObject::connect(&page, &ProjectDetailPage::read_started, &page, [&](qint64 id) { read.push_back(id); });
    test::SignalRecord shown(&page, &ProjectDetailPage::shown_project_changed);
    test::SignalRecord loaded(&page, &ProjectDetailPage::loaded);

    // Requests of one turn make one read.
    page.show_project(b);
    page.show_project(c);
    // The read starts on a later turn of the event loop. Waiting for it here makes sure the next
    // request arrives during the read and is not merged with the two before it.
    ASSERT_TRUE(test::wait_for([&] { return !read.empty(); }));
    EXPECT_EQ(read, (std::vector<qint64>{c}));

    // A request while a read runs drops that read's answer.
    page.show_project(b);
    *open = true;
    ASSERT_TRUE(test::settle(page));
    // M 33 was asked for first but replaced before its read began, so it appears just once, after
    // M 42.
    EXPECT_EQ(read, (std::vector<qint64>{c, b}));
    EXPECT_EQ(page.title(), "M 33");
    EXPECT_EQ(shown.count(), 1) << "M 42 was never shown";
    // The dropped answer is not announced as loaded either, so a listener counts results and not
    // reads.
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(DossierTest, NothingIsShownAfterShutdown)
{
    const int64_t a = project("M 31");
    const int64_t b = project("M 33");
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    page.reader()->set_read(slow_read());
    test::SignalRecord loaded(&page, &ProjectDetailPage::loaded);
    page.show_project(b);
    // Without this wait the shutdown could come before the read has started, and there would be no
    // running read to wait for.
    ASSERT_TRUE(test::wait_for([&] { return page.reader()->busy(); }));
    page.shutdown();  // waits for the read
    EXPECT_FALSE(page.loading());
    // Delivers whatever the finished read may have queued for the page; even then the old project
    // has to stay.
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(page.title(), "M 31");
    page.reload();
    EXPECT_FALSE(page.loading()) << "a stopped page reads nothing";
}

TEST_F(DossierTest, AFailedReadIsReportedAndLeavesThePageAsItWas)
{
    const int64_t a = project("M 31");
    const int64_t b = project("M 33");
    ProjectDetailPage page;
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    // Thrown where the read runs. It has to be caught there and carried over to the page, because
    // an exception that leaves a thread ends the program.
    page.reader()->set_read([](const ui::DossierRequest&) -> ui::DossierRead { throw std::runtime_error("disk"); });
    test::SignalRecord loaded(&page, &ProjectDetailPage::loaded);
    page.show_project(b);
    ASSERT_TRUE(test::settle(page));
    // A failed read is still announced as finished, so whoever waits for the page is released,
    // while the shown project and its title stay as they were.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(page.project_id(), std::optional<int64_t>(a));
    EXPECT_EQ(page.title(), "M 31");
}

TEST_F(DossierTest, EveryWriteOfTheDossierCostsOneRead)
{
    // The window answers a change by reloading the section: together with the
    // page's own reload after a write that must still be one read.
    const int64_t id = project("M 31");
    night(id, "2024-09-01");
    night(id, "2024-09-02");
    ProjectDetailPage page;
    // Plays the window's part: the reload asked for here and the page's own fall into the same
    // turn and have to be merged.
    QObject::connect(&page, &ProjectDetailPage::changed, &page, [&page] { page.reload(); });
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    int reads = 0;
    QObject::connect(&page, &ProjectDetailPage::read_started, &page, [&] { ++reads; });
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // The star at index 3 is the fourth, which is why the rating read back at the end is 4. Each
    // row takes a different way to a write, so a reload added to just one of them would show as a
    // second read.
    const Case cases[] = {
        {"a star clicked", [&] { page.stars()->buttons().at(3)->click(); }},
        {"a status pill clicked", [&] { page.status_selector()->pill("completed")->click(); }},
        {"goals saved",
         [&] {
             page.save_goals({{"filter", "Ha", 7200.0, std::nullopt}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reads = 0;
        c.act();
        ASSERT_TRUE(test::settle(page));
        EXPECT_EQ(reads, 1);
    }
    // Confirms that the writes took effect; a click that did nothing could not be told from the
    // read count of the other rows alone.
    EXPECT_EQ(page.dossier()->rating, std::optional<int64_t>(4));
    EXPECT_EQ(page.dossier()->status, "completed");
    EXPECT_EQ(page.dossier()->capture_goals.size(), 1u);
}

// With no project shown, Rename, Merge and Separate are off and look it, in
// both designs: a quiet action that cannot be used must not draw like one that can.
TEST(DossierActions, LookDisabledWithNoProjectShown)
{
    test::TempDataHome home;
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        // The theme is set on the whole application before the page is made, so its widgets are
        // styled for the mode under test.
        ui::theme::apply(*qApp, QString::fromLatin1(mode));
        ui::ProjectDetailPage page;
        page.resize(1200, 800);
        page.show();
        QCoreApplication::processEvents();
        for (QPushButton* button : {page.rename_button(), page.merge_button(), page.separate_button()}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_FALSE(button->isEnabled());
            // The same button is drawn in both states, so nothing but the state can account for a
            // difference. It is enabled by hand for the second picture and put back, since the
            // page still shows no project.
            const QImage off = button->grab().toImage();
            button->setEnabled(true);
            const QImage on = button->grab().toImage();
            button->setEnabled(false);
            EXPECT_NE(off, on);
        }
        page.shutdown();
    }
    // Returns to the dark design, because the theme belongs to the application and would carry
    // over into later tests.
    ui::theme::apply(*qApp, QStringLiteral("dark"));
}

// A large dossier filled in one turn held the window: the answer fills the
// tab in view at once and the others on later turns, the page counts as
// loading until the last one is filled, and a tab opened meanwhile is filled
// the moment it is shown.
TEST_F(DossierTest, AnAnswerFillsTheTabInViewFirstAndTheOthersOnLaterTurns)
{
    const int64_t a = project("M 31");
    night(a, "2024-09-01", 3);
    const int64_t b = project("M 33");
    night(b, "2024-09-02", 5);
    night(b, "2024-09-03", 4);
    ProjectDetailPage page;
    page.set_orbel_enabled(true);
    page.show_project(a);
    ASSERT_TRUE(test::settle(page));
    ASSERT_EQ(page.frames_panel()->model()->rowCount(), 3);

    // What was on the page in the turn the answer arrived. The -1 marks a row count that was never
    // taken, which no real model reports.
    struct Seen {
        bool loading = false;
        QString frames_count;
        int frames_rows = -1;
        QString nights;
    };
    // M 31 is on the page beforehand, so the first pass goes to M 33 and the second back to M 31.
    // Each pass thus moves between different row counts.
    for (const bool open_frames : {false, true}) {
        SCOPED_TRACE(open_frames ? "the Frames tab opened in the first turn" : "left to the later turns");
        std::optional<Seen> first_turn;
        int loaded = 0;
        // Ties the connections to one pass. They capture local variables by reference, and
        // destroying this object at the end of the pass disconnects them before the next pass
        // emits again.
        QObject context;
        QObject::connect(&page, &ProjectDetailPage::shown_project_changed, &context, [&] {
            if (first_turn) return;
            // Taken inside the signal, while the first turn is still running; after `settle` the
            // later turns would have filled everything and the difference would be gone.
            first_turn = Seen{page.loading(), page.hero_fact("frames")->text(),
                              page.frames_panel()->model()->rowCount(), page.hero_fact("nights")->text()};
            if (open_frames) {
                page.show_tab("frames");
                // On the second pass the tab still held the 4 rows of M 33, so reading 3 here
                // shows that opening it filled it on the spot.
                first_turn->frames_rows = page.frames_panel()->model()->rowCount();
            }
        });
        QObject::connect(&page, &ProjectDetailPage::loaded, &context, [&] { ++loaded; });
        page.show_project(open_frames ? a : b);
        ASSERT_TRUE(test::settle(page));
        ASSERT_TRUE(first_turn.has_value());
        EXPECT_TRUE(first_turn->loading);
        // The overview is in view and therefore already filled: M 33 has 5 + 4 = 9 frames from two
        // nights, M 31 has 3 from one.
        EXPECT_EQ(first_turn->frames_count, open_frames ? "3" : "9");
        EXPECT_EQ(first_turn->nights, open_frames ? "1" : "2");
        // M 33's newest night holds 4 lights, M 31's 3.
        if (open_frames)
            EXPECT_EQ(first_turn->frames_rows, 3) << "the Frames tab opened was not filled at once";
        else
            EXPECT_EQ(first_turn->frames_rows, 3) << "the hidden Frames tab was filled in the first turn";
        // Once the later turns are over, the hidden tab has caught up as well: on the first pass
        // it goes from the 3 old rows to the 4 of M 33's newest night.
        EXPECT_EQ(page.frames_panel()->model()->rowCount(), open_frames ? 3 : 4);
        EXPECT_EQ(loaded, 1);
    }
}

namespace {

// What the dossier shows of its project as text: header, hero with its
// breakdown, context, the readiness rows and the night cards (the Nights tab
// opened, its cards all made, then the overview again).
std::vector<QString> shown_texts(ProjectDetailPage& page)
{
    // Everything goes into one flat list with prefixes such as "card", so two pages can be
    // compared in a single step and a difference names its place.
    std::vector<QString> out = {page.title(),
                                page.header()->description->text(),
                                page.hero_value()->text(),
                                page.hero_detail()->text(),
                                page.identity_line()->text(),
                                page.goal_line()->text()};
    for (const char* key : {"nights", "last", "frames"}) out.push_back(page.hero_fact(key)->text());
    for (const char* key : {"setup", "site", "period", "size"}) out.push_back(page.context_value(key)->text());
    for (const QStringList& line : page.breakdown_texts()) out.push_back("breakdown " + line.join(" | "));
    // The board may be missing or hidden, and then adds nothing. If one page shows it and the
    // other does not, the lists differ in length.
    if (auto* board = page.findChild<ui::ComputationReadinessBoard*>(); board && !board->isHidden())
        for (QWidget* row : board->rows()) {
            QStringList texts;
            for (auto* label : row->findChildren<QLabel*>()) texts << label->text();
            out.push_back("readiness " + texts.join(" | "));
        }
    page.show_tab("nights");
    const size_t nights = page.dossier() ? page.dossier()->project_nights.size() : 0;
    // The night cards are made over several turns of the event loop, so the count is waited for.
    // Without a dossier the expected number is 0 and the wait ends at once.
    EXPECT_TRUE(test::wait_for([&] { return size_t(page.night_card_list()->count()) == nights; }, 20000));
    for (int i = 0; i < page.night_card_list()->count(); ++i) {
        auto* card = qobject_cast<ui::ProjectNightCard*>(page.night_card_list()->itemAt(i)->widget());
        if (!card) continue;
        out.push_back("card " + card->title_label()->text() + " | " + card->context_label()->text() + " | " +
                      card->counts_label()->text() + " | " + card->integration_label()->text() + " | " +
                      (card->selected() ? "selected" : "not selected") + " | " +
                      (card->isVisible() ? "visible" : "hidden"));
    }
    // Back to the overview, so the next project is opened from the same tab whichever page was
    // read.
    page.show_tab("overview");
    return out;
}

}  // namespace

// The page keeps and refills its widgets from project to project; whatever it
// showed before, a project shown again reads exactly as on a page that shows
// it first.
TEST_F(DossierTest, AProjectShownAgainReadsAsOnAFreshPage)
{
    const int64_t a = project("M 31");
    night(a, "2024-09-01", 3, 300, "Ha");
    night(a, "2024-09-03", 2, 600, "OIII");
    night(a, "2024-09-04", 1, 600, "SII");
    const int64_t b = project("NGC 7000");
    night(b, "2024-10-05", 4, 120, "L");
    const int64_t empty = project("IC 1396");

    ProjectDetailPage page;
    page.resize(1250, 940);
    page.show();
    page.set_orbel_enabled(true);
    ASSERT_TRUE(test::settle(page));
    // Goes back to the first project after one with fewer nights and again after one with none, so
    // leftover cards, hidden parts and stale texts would each have a chance to show.
    const std::pair<const char*, int64_t> steps[] = {
        {"first project", a},       {"another", b}, {"the first again", a}, {"one without nights", empty},
        {"the first once more", a},
    };
    for (const auto& [name, id] : steps) {
        SCOPED_TRACE(name);
        page.show_project(id);
        ASSERT_TRUE(test::settle(page));
        // A new page for each step with the same size and switch, so the history of the long-lived
        // page is the one thing that differs.
        ProjectDetailPage fresh;
        fresh.resize(1250, 940);
        fresh.show();
        fresh.set_orbel_enabled(true);
        ASSERT_TRUE(test::settle(fresh));
        fresh.show_project(id);
        ASSERT_TRUE(test::settle(fresh));
        EXPECT_EQ(shown_texts(page), shown_texts(fresh));
    }
}

// A dossier opens on its overview with only that tab built: the other tabs'
// controls are made the first time a tab is shown, and then show the dossier
// read before they existed.
TEST_F(DossierTest, TabsPastTheOverviewAreBuiltWhenFirstShown)
{
    ProjectDetailPage page;
    ASSERT_NO_FATAL_FAILURE(show_two_nights(page));
    ASSERT_EQ(page.current_tab(), QStringLiteral("overview"));
    EXPECT_EQ(page.hero_fact("frames")->text(), QStringLiteral("5"));
    EXPECT_EQ(page.findChild<ui::ProjectFramesPanel*>(), nullptr);
    EXPECT_EQ(page.findChild<ui::StackingPlanPanel*>(), nullptr);
    EXPECT_EQ(page.findChild<ui::ProjectAnalysisPanel*>(), nullptr);
    EXPECT_EQ(page.findChild<ui::TargetFieldPanel*>(), nullptr);
    EXPECT_EQ(page.findChild<ui::ProjectNightCard*>(), nullptr);
    for (const QString& key : page.offered_tabs()) {
        SCOPED_TRACE(key.toStdString());
        // Every offered tab is listed, but just the overview may exist so far.
        EXPECT_EQ(page.tab_built(key), key == QLatin1String("overview"));
    }

    // Shown, a tab is built and shows the dossier read before it existed.
    page.show_tab(QStringLiteral("frames"));
    EXPECT_TRUE(page.tab_built(QStringLiteral("frames")));
    ASSERT_NE(page.findChild<ui::ProjectFramesPanel*>(), nullptr);
    EXPECT_EQ(page.findChild<ui::ProjectFramesPanel*>()->model()->rowCount(), 2);  // the newest night's lights
    EXPECT_FALSE(page.tab_built(QStringLiteral("stacking")));
    page.show_tab(QStringLiteral("nights"));
    // Waits for the two cards, which may be made on turns after the tab is shown.
    EXPECT_TRUE(test::wait_for([&] { return page.night_card_list()->count() == 2; }, 20000));
    for (int i = 0; i < page.night_card_list()->count(); ++i) {
        auto* card = qobject_cast<ui::ProjectNightCard*>(page.night_card_list()->itemAt(i)->widget());
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isVisible());
        // The newest night is the one the review is about.
        EXPECT_EQ(card->selected(), i == 1);
    }
    EXPECT_EQ(page.chosen_night(), page.dossier()->project_nights.back().session_id);
}

// The Analysis tab's rows are made before the tab first shows: made in the
// shown panel, each row would be shown on its own in a later event, laid out
// again and ask the display where the pointer is, and the tab would first
// paint without them.
TEST_F(DossierTest, TheAnalysisTabShowsItsRowsWithTheTab)
{
    ProjectDetailPage page;
    ASSERT_NO_FATAL_FAILURE(show_two_nights(page));
    // Makes sure the next call is the one that builds the tab; with a tab built earlier the check
    // on its first appearance would prove nothing.
    ASSERT_FALSE(page.tab_built(QStringLiteral("analysis")));

    page.show_tab(QStringLiteral("analysis"));
    auto* panel = page.findChild<ui::ProjectAnalysisPanel*>();
    ASSERT_NE(panel, nullptr);
    // No events are processed between `show_tab` and these checks. A row added to a panel already
    // on screen would still be waiting to be shown and fail `isVisible`.
    ASSERT_TRUE(panel->isVisible());
    const std::vector<std::pair<const char*, std::vector<QWidget*>>> lists = {{"filter cards", panel->filter_cards()},
                                                                              {"night rows", panel->night_rows()}};
    for (const auto& [name, rows] : lists) {
        SCOPED_TRACE(name);
        // The helper recorded two filters, Ha and OIII, on two nights, hence two entries in either
        // list.
        EXPECT_EQ(rows.size(), 2u);
        for (const QWidget* row : rows) EXPECT_TRUE(row->isVisible());
    }
}

// The header puts its actions beside the title in one or two rows, or under
// it, by the room there is: at every width the status pills are whole inside
// the page, and a width gives the same arrangement whichever width came before.
TEST_F(DossierTest, TheStatusPillsStayWholeAtEveryWidth)
{
    ui::theme::apply(*qApp, QStringLiteral("dark"));
    // The long name makes the title compete with the actions for room, which is what drives the
    // header from one arrangement to the next.
    const int64_t id = project("NGC 7000 North America Nebula and Pelican");
    night(id, "2024-09-01", 2, 300.0, "Ha");
    night(id, "2024-09-02", 2, 300.0, "OIII");
    QWidget host;
    host.resize(1600, 900);
    auto& page = *new ProjectDetailPage(&host);
    page.setGeometry(0, 0, 1400, 900);
    host.show();
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    QCoreApplication::processEvents();
    // Remembers the height of the pills on the page for each width, to be compared when the same
    // width comes round again.
    std::map<int, int> top_of_pills;
    for (bool down : {true, false})
        for (int width = 700; width <= 1400; width += 10) {
            // The first pass runs downwards, as 2100 - 700 = 1400 and 2100 - 1400 = 700, and the
            // second upwards. Each width is thus reached once from the wider side and once from
            // the narrower, and an arrangement that depends on where it came from would give two
            // different heights.
            const int w = down ? 2100 - width : width;
            SCOPED_TRACE(w);
            page.setGeometry(0, 0, w, 900);
            // Delivers the pending layout requests now, since positions read before that would
            // belong to the previous width.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            for (const char* key : {"active", "inactive", "completed"}) {
                QToolButton* pill = page.status_selector()->pill(QString::fromLatin1(key));
                // The pills sit several widgets deep, so their place is translated into the page's
                // coordinates before it is held against the page's edge.
                const QRect box(pill->mapTo(&page, QPoint(0, 0)), pill->size());
                EXPECT_LE(box.right(), page.width()) << key;
                // Staying inside the page is not enough: a layout short of room could also squeeze
                // the pill below its minimum and cut its text.
                EXPECT_GE(pill->width(), pill->minimumWidth()) << key;
            }
            const int top = page.status_selector()->mapTo(&page, QPoint(0, 0)).y();
            if (const auto seen = top_of_pills.find(w); seen != top_of_pills.end()) EXPECT_EQ(seen->second, top);
            top_of_pills[w] = top;
        }
    page.shutdown();
}

// Two capture blocks of one night, the later one read first: the Nights tab
// lists them in the order they were taken.
TEST_F(DossierTest, BlocksOfOneNightFollowTheirCaptureTimes)
{
    const int64_t id = project("M 31");
    // Created first, so it has the lower id but the later lights. Sorting by id or by insertion
    // would give the wrong order. Its lights at two in the morning fall on the next calendar day
    // and still belong to the night of 1 September through the block's date.
    const int64_t late = block(id, "2024-09-01", std::string("Cam"));
    const int64_t early = block(id, "2024-09-01", std::string("Cam"));
    for (const auto& [session, time] :
         {std::pair{late, "2024-09-02T02:00:00+00:00"}, std::pair{early, "2024-09-01T21:00:00+00:00"}}) {
        FrameRow row;
        row.project_id = id;
        row.session_id = session;
        row.exposure = 300.0;
        row.filter = "Ha";
        row.captured_at = time;
        frame(row);
    }
    ProjectDetailPage page;
    page.show_project(id);
    ASSERT_TRUE(test::settle(page));
    page.show_tab("nights");
    // Reads the cards anew at every call, because the wait below asks again and again while the
    // cards are being made. Items that are not night cards are left out.
    const auto shown = [&] {
        std::vector<int64_t> out;
        for (int i = 0; i < page.night_card_list()->count(); ++i)
            if (auto* card = qobject_cast<ui::ProjectNightCard*>(page.night_card_list()->itemAt(i)->widget()))
                out.push_back(card->record.session_id);
        return out;
    };
    ASSERT_TRUE(test::wait_for([&] { return shown().size() == 2; }, 20000));
    EXPECT_EQ(shown(), (std::vector<int64_t>{early, late}));
    page.shutdown();
}
