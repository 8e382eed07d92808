// The dossier's Nights tab at work over the real assessment on its thread.
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/analysis_options.h"
#include "support/gui_statements.h"
#include "ui/kit/components.h"
#include "ui/night/night_review.h"
#include "ui/projects/dossier_wait.h"
#include "ui/projects/fixed_profile_selector.h"
#include "ui/projects/m42_blocks_fixture.h"
#include "ui/projects/night_assessment_run.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_nights.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace keldary;
using ui::ProjectDetailPage;

namespace {

// Fixture for the Nights tab tests. The base class supplies the project id, block(), which adds a
// capture block and returns its id, and wait_for(), which waits until a condition holds.
class DossierNights : public test::M42Blocks {
protected:
    // Reads a block's saved profile straight from the database, so a test sees what was written
    // and not what the page remembers. The result is empty when the query gives no text, so
    // callers assert on it before they index into the JSON.
    std::optional<Json> stored(int64_t block_id)
    {
        return db::session_scope([&](db::Session& s) -> std::optional<Json> {
            const auto text = s.scalar_text("SELECT analysis_config FROM session WHERE id = ?", block_id);
            if (!text) return std::nullopt;
            return json_loads(*text);
        });
    }

    // The page as the hub drives it: ORBEL on, the review built, the night restored after each reload.
    void open(ProjectDetailPage& page)
    {
        // The steps build on each other: the review must exist before a night can be shown in it,
        // and the project's nights must be loaded before restore_night() can choose one. The page
        // works in the background, hence a settle after the steps that start work.
        page.set_orbel_enabled(true);
        ASSERT_TRUE(test::settle(page));
        page.build_night_review();
        page.show_project(project);
        ASSERT_TRUE(test::settle(page));
        page.restore_night();
        ASSERT_TRUE(test::settle(page));
    }
};

}  // namespace

TEST_F(DossierNights, NewestNightFirstAndAChosenNightSurvivesAReload)
{
    block("2026-01-05");
    // March 2 is the night picked later because it is not the default. If a reload fell back to
    // the newest night, March 9 would come back and the last two checks would fail.
    const int64_t march2 = block("2026-03-02");
    const int64_t march9 = block("2026-03-09");
    ProjectDetailPage page;
    open(page);
    EXPECT_EQ(page.chosen_night(), march9);
    ASSERT_TRUE(page.night_review()->result());
    EXPECT_EQ(page.night_review()->result()->night, "2026-03-09");
    // A night that can be modelled shows the profile pills and hides the configuration button.
    EXPECT_FALSE(page.profile_selector()->isHidden());
    EXPECT_TRUE(page.night_review()->configuration_action()->isHidden());

    page.select_night(march2);

    ASSERT_TRUE(test::settle(page));
    // A reload is followed by restore_night(), as in open(). The chosen id has to outlive the
    // reload for restore_night() to show March 2 again.
    page.reload();
    ASSERT_TRUE(test::settle(page));
    page.restore_night();
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.chosen_night(), march2);
    EXPECT_EQ(page.night_review()->result()->night, "2026-03-02");
}

// Modelling a night reads its block, its lights and its site: a pick runs no
// statement on the window's thread, the review keeps the night it showed until
// the answer, and of two quick picks the later one is shown.
TEST_F(DossierNights, APickedNightIsReadInTheBackgroundAndTheLastPickWins)
{
    const int64_t january = block("2026-01-05");
    const int64_t march2 = block("2026-03-02");
    block("2026-03-09");
    ProjectDetailPage page;
    open(page);
    ASSERT_EQ(page.night_review()->result()->night, "2026-03-09");
    // Counting starts after open(), so the set-up above adds nothing and the zero expected below
    // concerns the two picks alone.
    test::GuiStatements gui;
    page.select_night(march2);
    EXPECT_EQ(page.night_review()->result()->night, "2026-03-09") << "shown until the answer";
    // No settle lies between the two picks, so this one is made while the answer for March 2 may
    // still be under way. A late answer for March 2 must not replace January 5.
    page.select_night(january);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(gui.count(), 0) << gui.statements();
    EXPECT_EQ(page.chosen_night(), january);
    EXPECT_EQ(page.night_review()->result()->night, "2026-01-05");
}

TEST_F(DossierNights, WithOrbelOffAChoiceIsOnlyRemembered)
{
    // The steps of open() are repeated by hand with ORBEL off. The choice is then kept as an id
    // while the review has no result, and switching ORBEL on followed by restore_night() models
    // that id.
    block("2026-01-05");
    const int64_t chosen = block("2026-03-02");
    ProjectDetailPage page;
    page.set_orbel_enabled(false);
    ASSERT_TRUE(test::settle(page));
    page.build_night_review();
    page.show_project(project);
    ASSERT_TRUE(test::settle(page));
    page.select_night(chosen);
    ASSERT_TRUE(test::settle(page));
    EXPECT_EQ(page.chosen_night(), chosen);
    EXPECT_FALSE(page.night_review()->result());
    page.set_orbel_enabled(true);
    ASSERT_TRUE(test::settle(page));
    page.restore_night();
    ASSERT_TRUE(test::settle(page));
    ASSERT_TRUE(page.night_review()->result());
    EXPECT_EQ(page.night_review()->result()->night, "2026-03-02");
}

TEST_F(DossierNights, NightsThatCannotBeModelledSayWhy)
{
    // The third argument leaves the block without an observing site, which is the first of three
    // reasons the hint has to word. The other two are a block that was deleted and an id that the
    // project does not hold.
    const int64_t no_site = block("2026-01-05", "Ha", false);
    const int64_t gone = block("2026-01-07");
    ProjectDetailPage page;
    open(page);
    page.select_night(no_site);
    ASSERT_TRUE(test::settle(page));
    EXPECT_TRUE(page.night_review()->hint_label()->text().contains("This night cannot be modelled: no observing site."))
        << page.night_review()->hint_label()->text().toStdString();
    EXPECT_TRUE(page.profile_selector()->isHidden());

    // A block that vanished after the reload.
    db::session_scope([&](db::Session& s) {
        // Frames go before their session because they refer to it through session_id. The page is
        // not reloaded afterwards, so it still lists this night when it is picked.
        s.execute("DELETE FROM frame WHERE session_id = ?", gone);
        s.execute("DELETE FROM session WHERE id = ?", gone);
    });
    page.select_night(gone);
    ASSERT_TRUE(test::settle(page));
    EXPECT_TRUE(page.night_review()->hint_label()->text().contains("This night cannot be modelled: no night date."));
    page.apply_fixed_profile(gone, "strict", "night");  // nothing written, nothing run
    EXPECT_FALSE(page.assessment_running());

    // For an id outside the project the choice itself is cleared, and the hint asks for a night
    // instead of giving a reason.
    page.select_night(999999);

    ASSERT_TRUE(test::settle(page));  // not a night of this project
    EXPECT_FALSE(page.chosen_night());
    EXPECT_TRUE(page.night_review()->hint_label()->text().contains("Select a night."));
}

TEST_F(DossierNights, StrictForTheWholeProjectWritesEveryBlockAndRunsOnce)
{
    // Four blocks on four dates, so the run must announce 4 nights, and one start signal carrying
    // that number shows that they went in together.
    std::vector<int64_t> ids{block("2026-01-05"), block("2026-01-06"), block("2026-01-07"), block("2026-01-08")};
    ProjectDetailPage page;
    open(page);
    std::vector<std::pair<QString, int>> started;
    std::vector<QString> finished;
    // The slots are connected before any pill is clicked, so the start and the finish cannot slip
    // by unseen.
    QObject::connect(page.work(), &ui::WorkReporter::started, &page,
                     [&](const QString& m, int n) { started.emplace_back(m, n); });
    QObject::connect(page.work(), &ui::WorkReporter::finished, &page, [&](const QString& m) { finished.push_back(m); });
    int changed = 0;
    QObject::connect(&page, &ProjectDetailPage::changed, &page, [&] { ++changed; });

    // The scope is set first because the click on the profile pill is what starts the work, and it
    // acts on the scope in force at that moment.
    page.profile_selector()->scope_pill("project")->click();
    page.profile_selector()->profile_pill("strict")->click();
    // The profile is stored off the window's thread; the run starts after it.
    ASSERT_TRUE(wait_for([&] { return !started.empty(); }));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::make_pair(QString("Analysing 4 nights…"), 4));
    // One writer: the dossier's own writes and the profile pills wait.
    EXPECT_TRUE(page.assessment_running());
    EXPECT_FALSE(page.rename_button()->isEnabled());
    EXPECT_FALSE(page.profile_selector()->isEnabled());
    // A second request while the run is in flight is dropped.
    EXPECT_FALSE(page.assess_blocks({ids[0]}));

    const auto first = stored(ids[0]);
    // The first block's record is checked field by field, then every block is compared with that
    // record, so one differing value in a single block fails the test.
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["aggregate"], "all_lines");
    EXPECT_EQ((*first)["min_coverage"], 0.8);
    EXPECT_EQ((*first)["name"], "Strict");
    for (int64_t id : ids) EXPECT_EQ(stored(id), first);

    ASSERT_TRUE(wait_for([&] { return !finished.empty(); }));
    EXPECT_EQ(finished.back(), "4 nights analysed");
    // One change signal for the whole run: listeners refresh once, not once for each of the four
    // nights.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(page.rename_button()->isEnabled());
    EXPECT_TRUE(page.profile_selector()->isEnabled());
}

TEST_F(DossierNights, FocusProfilesKeepTheirLineOrEveryLine)
{
    const int64_t duo = block("2026-01-05", "Duo");
    const int64_t ha = block("2026-01-06", "Ha");
    ProjectDetailPage page;
    open(page);
    struct Case {
        // Each case gives the lines the stored profile must hold. On the night of Ha and OIII, Ha
        // focus switches OIII off. On the Ha night, O3 focus finds no OIII line, so Ha stays on
        // and the night is not left without a line.
        const char* name;
        int64_t block;
        const char* key;
        std::map<std::string, bool> enabled;
    };
    const std::vector<Case> cases{
        {"Ha focus on a night of Ha and OIII", duo, "ha_focus", {{"Ha", true}, {"OIII", false}}},
        {"O3 focus on a night without OIII", ha, "o3_focus", {{"Ha", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.stop_assessment();
        // The scope is "night", so the record is written to this case's block and read back from
        // the same one.
        page.apply_fixed_profile(c.block, c.key, "night");
        ASSERT_TRUE(test::settle(page));  // the profile is stored, the run started
        page.stop_assessment();           // waits for the run
        const auto record = stored(c.block);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["name"], ui::FixedAnalysisProfileSelector::label(c.key).toStdString());
        std::map<std::string, bool> enabled;
        // The lines are gathered into a map and compared whole, so a missing or an extra line
        // fails just as a wrong switch does.
        for (auto it = (*record)["lines"].begin(); it != (*record)["lines"].end(); ++it)
            enabled[it.key()] = (*it)["enabled"].get<bool>();
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(DossierNights, WholeProjectWithoutStoredVerdictsUsesItsSignalLinesAndTheNight)
{
    const int64_t duo = block("2026-01-05", "Duo");
    const int64_t ha = block("2026-01-06", "Ha");
    ProjectDetailPage page;
    open(page);
    ASSERT_TRUE(page.dossier());
    // No line has a stored verdict yet, so the project's list of lines cannot come from the
    // dossier and has to be put together from its blocks.
    ASSERT_TRUE(page.dossier()->lines.empty());
    // The profile is asked for from the Ha night but for the whole project. The Ha block must
    // therefore also get an OIII entry, switched off, although it has no OIII lights of its own.
    page.apply_fixed_profile(ha, "ha_focus", "project");
    ASSERT_TRUE(test::settle(page));
    page.stop_assessment();
    for (int64_t id : {duo, ha}) {
        const auto record = stored(id);
        ASSERT_TRUE(record);
        EXPECT_TRUE((*record)["lines"]["Ha"]["enabled"].get<bool>());
        ASSERT_TRUE((*record)["lines"].contains("OIII"));
        EXPECT_FALSE((*record)["lines"]["OIII"]["enabled"].get<bool>());
    }
}

TEST_F(DossierNights, AFailingRunReportsOnceAndFreesTheSelector)
{
    block("2026-01-05");
    ProjectDetailPage page;
    open(page);
    // The trigger makes SQLite abort the update that marks a frame as judged by the run, so the
    // run fails while saving its verdicts. It is added after open(), which needs the database to
    // work normally.
    db::session_scope([](db::Session& s) {
        s.exec("CREATE TRIGGER refuse_run BEFORE UPDATE OF analysis_status_source ON frame "
               "WHEN NEW.analysis_status_source = 'orbel_window' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    std::vector<QString> failed;
    QObject::connect(page.work(), &ui::WorkReporter::failed, &page,
                     [&](const QString& title, const QString&) { failed.push_back(title); });
    page.night_review()->assessment_action()->click();
    EXPECT_TRUE(page.assessment_running());
    ASSERT_TRUE(wait_for([&] { return !failed.empty(); }));
    // The whole list is compared, so a second report of the same failure would show up as an extra
    // entry.
    EXPECT_EQ(failed, (std::vector<QString>{"Assessment failed"}));
    EXPECT_TRUE(page.profile_selector()->isEnabled());
    EXPECT_TRUE(page.night_review()->configuration_action()->isHidden());
    EXPECT_FALSE(page.assessment_running());
}

// A stop (the window's close) ends a run at once; the run is one unit of
// work, so it leaves all of its verdicts or none, never a part.
TEST_F(DossierNights, StoppingEndsTheRunWithAllOrNoneOfItsVerdicts)
{
    // Six blocks, January 10 to 15. With two lights each, a run that completes marks 12 frames,
    // which is where the 12 below comes from.
    std::vector<int64_t> ids;
    for (int d = 10; d < 16; ++d) ids.push_back(block("2026-01-" + std::to_string(d)));
    // The page is held by pointer so that the test can destroy it at a chosen moment, while a run
    // is in flight.
    auto page = std::make_unique<ProjectDetailPage>();
    open(*page);
    ASSERT_TRUE(page->assess_blocks(ids));
    // The stop follows the start directly, so it may land before or after the verdicts are saved.
    // Both 0 and 12 are right; a number between them would mean a run saved in part.
    page->stop_assessment();
    EXPECT_FALSE(page->assessment_running());
    const auto judged = db::session_scope([](db::Session& s) {
        return *s.scalar_int("SELECT COUNT(*) FROM frame WHERE analysis_status_source = 'orbel_window'");
    });
    EXPECT_TRUE(judged == 0 || judged == 12) << judged;
    // A page whose run was stopped must take a new one; this run is then left going for the
    // teardown below.
    ASSERT_TRUE(page->assess_blocks({ids[0]}));
    page.reset();  // tearing the page down stops it as well
}

TEST_F(DossierNights, AReloadKeepsTheCardsAndTheChosenOneStaysMarked)
{
    block("2026-01-05");
    const int64_t march2 = block("2026-03-02");
    block("2026-03-09");
    ProjectDetailPage page;
    open(page);
    // Reads the cards out of the layout anew on each call, so a card replaced by a reload would be
    // noticed.
    auto cards = [&] {
        std::vector<ui::ProjectNightCard*> out;
        for (int i = 0; i < page.night_card_list()->count(); ++i)
            out.push_back(qobject_cast<ui::ProjectNightCard*>(page.night_card_list()->itemAt(i)->widget()));
        return out;
    };
    ASSERT_EQ(cards().size(), 3u);
    const auto first = cards();
    // A QPointer turns null when its widget is destroyed. Comparing it with the card now in the
    // list proves that the same widget lived on, which a plain address could not prove if memory
    // were reused.
    std::vector<QPointer<ui::ProjectNightCard>> before(first.begin(), first.end());
    page.select_night(march2);
    ASSERT_TRUE(test::settle(page));
    page.reload();
    ASSERT_TRUE(test::settle(page));
    page.restore_night();
    ASSERT_TRUE(test::settle(page));
    // Widgets dropped with deleteLater() go away when this event is delivered. Flushing it here
    // makes a discarded card's pointer null before the comparison.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(cards().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(before[i].data(), cards()[i]);
        // Both sides are booleans, so the check covers the marked card and the two that must stay
        // unmarked.
        EXPECT_EQ(cards()[i]->selected(), cards()[i]->record.session_id == march2);
    }
    // A card still opens its night, and its profile menu is blocked during a
    // run like those of the cards built before it.
    cards()[0]->activated(cards()[0]->record.session_id);
    // The choice changes as soon as the card is activated, with no settle needed; the modelling
    // follows in the background.
    EXPECT_EQ(page.chosen_night(), cards()[0]->record.session_id);
    page.set_writes_blocked(true);
    for (auto* card : cards()) EXPECT_FALSE(card->profile_button()->isEnabled());
    page.set_writes_blocked(false);
    for (auto* card : cards()) EXPECT_TRUE(card->profile_button()->isEnabled());
}
