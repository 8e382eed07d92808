// The sessions page: nights, cards, the one-night refresh after a change on
// one card, and the reload the window sends back while the page emits.
#include "db/engine.h"
#include "domain/context/equipment.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/stats_fixture.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/figures/nights_page.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <functional>

#include <sqlite3.h>

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

using namespace keldary;
using namespace keldary::ui;
using keldary::test::FrameRow;
using keldary::test::GuiStatements;

namespace {

// Reads the page and waits for its answer (the page reads off the GUI thread).
void settled(NightsPage& page)
{
    // Gives the read up to 30 seconds. An ASSERT in a helper leaves only the helper, so after a
    // timeout the calling test still goes on to its own checks.
    ASSERT_TRUE(keldary::test::wait_for([&] { return !page.loading(); }, 30000));
    // The answer can leave work queued for later turns of the event loop, the making of the cards
    // above all, so a few more turns run before a test looks at the page.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A reload only starts the read. Checks made straight after page.reload() would see the page as it
// was before, so the tests go through this helper unless they look at the moment in between.
void reload(NightsPage& page)
{
    page.reload();
    settled(page);
}

// Fixture with one site, two setups and one project on top of the statistics catalogue. The tests
// refer to the setups by id, 1 for "Main" and 2 for "Wide", so the order of the two rows in the
// INSERT matters, and a further setup belongs after them.
class Sessions : public keldary::test::StatsCatalogue {
protected:
    // The base class comes first because set() and project() write to the catalogue it prepares.
    // No block is added here, so each test decides which nights exist.
    void SetUp() override
    {
        StatsCatalogue::SetUp();
        set("INSERT INTO observing_site (name, latitude, longitude, timezone, color) VALUES ('Garden', 48.1, 11.6,"
            " 'Europe/Berlin', '#4f8fda')");
        set("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES"
            " ('Main', 'Cam', 'Scope', '#8b6fcf'), ('Wide', 'Cam', 'Lens', '#58c48b')");
        m31 = project("M 31");
    }
    // Settings are kept outside the catalogue and would outlast it, so they are cleared here to
    // keep one test's stored choices from reaching the next.
    void TearDown() override
    {
        QSettings(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")).clear();
        StatsCatalogue::TearDown();
    }
    // A block with one light at the given time; complete when asked.
    int64_t add(std::optional<int64_t> project_id, const std::string& night, const std::string& time, bool setup = true,
                bool site = true, std::optional<std::string> purpose = std::nullopt)
    {
        // The setup is either id 1 or none. Together with project_id and site this decides what
        // the block lacks: add(m31, night, time, false, true) gives a block that reads "Missing:
        // setup".
        const int64_t b = block(project_id, night, "Cam", setup ? std::optional<int64_t>(1) : std::nullopt);
        // The site is written afterwards because block() is called with the project, night, camera
        // and setup only.
        if (site) set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(b));
        // The clock time is joined to the date of the night itself, so the tests pass evening
        // hours. A time after midnight would need the next day's date, which this helper does not
        // form.
        frame({.project_id = project_id, .session_id = b, .purpose = purpose, .captured_at = night + "T" + time});
        return b;
    }
    // Id of the project made in SetUp, which most blocks use as their target.
    int64_t m31 = 0;
};

}  // namespace

// The site, setups and project of the fixture exist, but no block does. The page has to treat that
// as empty, with placeholders and no error.
TEST_F(Sessions, EmptyCatalogue)
{
    NightsPage page;
    reload(page);
    // isHidden() asks whether the widget itself was hidden. The page is never shown in this test,
    // so isVisible() would be false for every child and would prove nothing.
    EXPECT_TRUE(page.bulk_button()->isHidden());
    EXPECT_TRUE(page.outstanding_caption()->isHidden());
    EXPECT_EQ(page.night_title()->text(), "No session selected");
    EXPECT_TRUE(page.cards().empty());
    EXPECT_TRUE(page.heatmap()->canvas()->records().empty());
    EXPECT_EQ(page.rail_count(), 0);
}

// The one block has a project, a setup and a site, so the count behind the caption is zero and the
// caption goes. The button depends on there being a block, not on something being missing.
TEST_F(Sessions, CompleteArchiveOffersTheBulkButtonWithoutCaption)
{
    add(m31, "2026-03-01", "21:00:00");
    NightsPage page;
    page.show();
    reload(page);
    EXPECT_FALSE(page.bulk_button()->isHidden());
    EXPECT_TRUE(page.outstanding_caption()->isHidden());
    EXPECT_EQ(page.bulk_button()->property("guideAnchor").toString(), "nights.assign");
}

// The newest night holds three kinds of block: a complete one at 20:00, one without project, setup
// or site at 23:00, and one with an auxiliary exposure only at 22:00. A single older block shows
// that the newest night is the one opened.
TEST_F(Sessions, NewestNightFirstWithHeadingTimelineAndCards)
{
    add(m31, "2026-02-01", "21:00:00");
    const int64_t first = add(m31, "2026-03-01", "20:00:00");
    const int64_t second = add(std::nullopt, "2026-03-01", "23:00:00", false, false);
    add(std::nullopt, "2026-03-01", "22:00:00", false, false, "auxiliary");
    NightsPage page;
    page.show();
    reload(page);
    EXPECT_EQ(page.shown_night(), "2026-03-01");
    // On loading, the first block is selected although a later one lacks everything. Picking a day
    // on the calendar chooses differently, see ActivatingADaySelectsItsFirstIncompleteBlock.
    EXPECT_EQ(page.selected_block(), first);
    // Formatted through QLocale like the heading, so the check holds under any system language.
    EXPECT_EQ(page.night_title()->text(), QLocale().toString(QDate(2026, 3, 1), QLocale::LongFormat));
    // M 31 is the only target, as the other two blocks have no project. The auxiliary block still
    // counts as a capture block, which makes three.
    EXPECT_EQ(page.night_summary()->text(), "1 target \u00b7 3 capture blocks \u00b7 1 auxiliary exposure");
    EXPECT_EQ(page.cards().size(), 3u);
    EXPECT_EQ(page.timeline()->records().size(), 3u);
    EXPECT_EQ(page.cards().at(first)->property("selected").toBool(), true);
    EXPECT_EQ(page.cards().at(second)->property("selected").toBool(), false);
    EXPECT_FALSE(page.outstanding_caption()->isHidden());
    // The block of auxiliary exposures only is not drawn red, so it is not counted.
    EXPECT_EQ(page.outstanding_caption()->text(), "Capture blocks still without a project, a setup or a site: 1");
    // Matches the four blocks added over both nights, the auxiliary one included.
    EXPECT_EQ(page.rail_count(), 4);
}

// The read's answer shows the night, its heading and timeline, and paints;
// its cards follow in later turns of the event loop, in their order, so the
// turn that takes the answer in does not also make and style every card.
TEST_F(Sessions, ANightPaintsBeforeItsCardsAreMade)
{
    const int64_t first = add(m31, "2026-03-01", "20:00:00");
    const int64_t second = add(std::nullopt, "2026-03-01", "22:00:00", false, false);
    const int64_t third = add(m31, "2026-03-01", "23:00:00", true, false);
    NightsPage page;
    page.resize(1200, 900);
    page.show();
    std::optional<size_t> made_with_the_answer;
    // The slot runs directly inside the emit, so it counts the cards in the same turn that takes
    // the answer in. Counting after the wait below could already include cards made in later
    // turns.
    QObject::connect(&page, &Page::loaded,
                     [&] { made_with_the_answer = size_t(page.findChildren<SessionBlock*>().size()); });
    // Not the reload() helper: it runs further turns of the event loop, in which the cards would
    // be made before the checks below.
    page.reload();
    ASSERT_TRUE(keldary::test::wait_for([&] { return made_with_the_answer.has_value(); }, 30000));
    EXPECT_EQ(*made_with_the_answer, 0u);
    EXPECT_EQ(page.shown_night(), "2026-03-01");
    EXPECT_EQ(page.selected_block(), first);
    EXPECT_EQ(page.timeline()->records().size(), 3u);
    // busy() covers the making of the cards as well as the read. Waiting for loading() alone would
    // not prove that all cards exist.
    EXPECT_TRUE(page.busy()) << "the cards are still to be made";
    ASSERT_TRUE(keldary::test::wait_for([&] { return !page.busy(); }, 30000));
    const auto made = page.findChildren<SessionBlock*>();
    // An ASSERT, because the checks below index the list up to made[2].
    ASSERT_EQ(made.size(), 3);
    // Made in the night's order, each below the one before.
    std::vector<int64_t> order;
    // findChildren() lists siblings in the order they were added to their parent, so the ids come
    // out in the order in which the cards were made.
    for (auto* card : made) order.push_back(card->session_id());
    EXPECT_EQ(order, (std::vector<int64_t>{first, second, third}));
    EXPECT_LT(made[0]->geometry().top(), made[1]->geometry().top());
    EXPECT_LT(made[1]->geometry().top(), made[2]->geometry().top());
    EXPECT_EQ(page.cards().size(), 3u);
    EXPECT_TRUE(page.cards().at(first)->property("selected").toBool());
    EXPECT_FALSE(page.cards().at(second)->property("selected").toBool());
    EXPECT_FALSE(page.cards().at(third)->isHidden());
}

// The cards are made in the frame that shows them, with the design's sheet in
// force as the program has it: a card put into place after it was made would
// be styled again with all it holds, and each of its drop-downs would make and
// style its list's pop-up window then and there, before anyone opens it.
TEST_F(Sessions, CardsAreMadeInPlaceAndTheirDropDownsMakeNoListBeforeOpened)
{
    add(m31, "2026-03-01", "20:00:00");
    add(std::nullopt, "2026-03-01", "22:00:00", false, false);
    // The sheet has to be in force before the page is built, since the test is about what styling
    // does to a card while it is being made.
    theme::apply(*qApp, QStringLiteral("dark"));
    theme::scope_style_sheets(*qApp);
    {
        // The inner block destroys the page before the application's style settings are put back
        // below.
        NightsPage page;
        page.resize(1200, 900);
        page.show();
        reload(page);
        ASSERT_EQ(page.cards().size(), 2u);
        for (const auto& [id, card] : page.cards()) {
            SCOPED_TRACE(id);
            // A drop-down's list lives in a pop-up, which is a window of its own even though it is
            // a descendant of the card. Any window among the parts is therefore one made too
            // early.
            for (const QWidget* part : card->findChildren<QWidget*>())
                EXPECT_FALSE(part->isWindow()) << part->metaObject()->className() << " made before it was asked for";
        }
        // Opened, a drop-down shows its list as before.
        QComboBox* setup = page.cards().begin()->second->setup_combo();
        // The counterpart to the loop above: putting off the pop-up must not cost the user the
        // list once it is asked for.
        setup->showPopup();
        EXPECT_TRUE(setup->view()->isVisible());
        setup->hidePopup();
    }
    // The application object is shared by the tests in this program, so the scoping is switched
    // off again for those that follow.
    theme::scope_style_sheets(*qApp, false);
    theme::apply(*qApp, QStringLiteral("dark"));
}

// The older night has complete blocks at 19:00 and 20:00 and one without a site at 22:00. Choosing
// by time would give the 19:00 block, choosing by order of insertion the 20:00 one; only the rule
// under test gives the last.
TEST_F(Sessions, ActivatingADaySelectsItsFirstIncompleteBlock)
{
    add(m31, "2026-02-01", "20:00:00");
    const int64_t newest = add(m31, "2026-03-01", "20:00:00");
    const int64_t complete = add(m31, "2026-02-01", "19:00:00");
    const int64_t lacking = add(m31, "2026-02-01", "22:00:00", true, false);
    (void)complete;
    NightsPage page;
    reload(page);
    EXPECT_EQ(page.selected_block(), newest);
    const auto& record = page.heatmap()->canvas()->records().at(QDate(2026, 2, 1));
    // The page gets the day together with the calendar's own record for it, which is why the
    // record is looked up on the canvas first.
    page.activate_day("2026-02-01", record);
    settled(page);
    EXPECT_EQ(page.shown_night(), "2026-02-01");
    EXPECT_EQ(page.selected_block(), lacking);
    EXPECT_EQ(page.heatmap()->canvas()->selected_date(), QDate(2026, 2, 1));
}

// A night picked on the calendar brings its cards from a read off the
// window's thread; the night shown stays until they arrive, and an answer for
// a night the user has left meanwhile is dropped.
TEST_F(Sessions, ANightsCardsAreReadOffTheWindowsThread)
{
    // Three nights with one block each, so the single card on show identifies the night whose
    // answer was taken.
    const int64_t newest = add(m31, "2026-03-01", "20:00:00");
    const int64_t older = add(m31, "2026-02-01", "20:00:00", true, false);
    const int64_t oldest = add(m31, "2026-01-01", "20:00:00");
    // Each case is a way to pick a night, followed by the night and card that must remain. The
    // pick may consist of several steps, made without a turn of the event loop between them.
    struct Case {
        const char* name;
        std::function<void(NightsPage&)> pick;
        std::string night;  // shown once everything has arrived
        int64_t card;
    };
    // Does what a click on the calendar does, with the day's record. It starts the read and
    // returns without waiting.
    auto day = [](NightsPage& page, const char* date) {
        page.activate_day(date, page.heatmap()->canvas()->records().at(QDate::fromString(date, Qt::ISODate)));
    };
    const Case cases[] = {
        {"one night picked", [&](NightsPage& page) { day(page, "2026-02-01"); }, "2026-02-01", older},
        {"a second night picked before the first arrived",
         [&](NightsPage& page) {
             // Two reads are asked for in a row. Whichever answer comes first, the page must end
             // on the night picked last.
             day(page, "2026-02-01");
             day(page, "2026-01-01");
         },
         "2026-01-01", oldest},
        {"back to the shown night before the other arrived",
         [&](NightsPage& page) {
             // The second pick names the night already on show. It still has to cancel the first,
             // or the February answer would replace the night the user returned to.
             day(page, "2026-02-01");
             day(page, "2026-03-01");
         },
         "2026-03-01", newest},
        {"the page read again while the night is on its way",
         [&](NightsPage& page) {
             // The full read must not fall back to the night still on show: the February night
             // already picked remains the goal.
             day(page, "2026-02-01");
             page.reload();
         },
         "2026-02-01", older},
        {"a block asked for on another night", [&](NightsPage& page) { page.show_session(oldest); }, "2026-01-01",
         oldest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, so no selection or late answer carries over from the case
        // before.
        NightsPage page;
        reload(page);
        ASSERT_EQ(page.shown_night(), "2026-03-01");
        ASSERT_EQ(page.cards().count(newest), 1u);
        // Created after the first load, so it counts only what the pick and its answer cause.
        GuiStatements counter;
        c.pick(page);
        // Checked before the event loop runs again, so no answer can have been taken in yet.
        EXPECT_EQ(page.shown_night(), "2026-03-01") << "the shown night stays until the other one arrives";
        EXPECT_EQ(page.cards().count(newest), 1u);
        settled(page);
        // Further turns give the answer for an abandoned night time to arrive. If the page wrongly
        // took it, the checks below would see the wrong night.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(counter.count(), 0) << "a read on the window's thread";
        EXPECT_EQ(page.shown_night(), c.night);
        EXPECT_EQ(page.selected_block(), c.card);
        ASSERT_EQ(page.cards().size(), 1u);
        EXPECT_EQ(page.cards().begin()->first, c.card);
        EXPECT_EQ(page.timeline()->records().size(), 1u);
    }
}

TEST_F(Sessions, ASetupOnOneCardRereadsThatNightOnly)
{
    // Both nights have a block without a setup, so the count of outstanding blocks starts at two
    // and the other night has something that must stay as it is.
    const int64_t other = add(m31, "2026-03-01", "20:00:00", false, true);
    const int64_t block_id = add(m31, "2026-03-02", "21:00:00", false, true);
    NightsPage page;
    page.show();
    reload(page);
    ASSERT_EQ(page.shown_night(), "2026-03-02");
    // The pointer is kept on purpose: it is compared after the change to show that the same widget
    // was refreshed.
    SessionBlock* card = page.cards().at(block_id);
    EXPECT_EQ(card->status_label()->text(), "Missing: setup");
    EXPECT_EQ(page.heatmap()->canvas()->records().at(QDate(2026, 3, 2)).unassigned_sessions, 1);
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    const int reloads = page.full_reloads();

    // Statements counted for the change while the archive holds two nights, compared further down
    // with the same change on a larger archive.
    int statements_small = 0;
    {
        GuiStatements counter;
        // Entry 0 is "Not assigned", so the setups start at 1 in the order of the fixture: 1 is
        // "Main", 2 is "Wide".
        card->setup_combo()->setCurrentIndex(1);  // "Main", as a user picks it
        settled(page);
        statements_small = counter.count();
    }
    // The counter of full reads stands still, so what follows came from the refresh of the one
    // night.
    EXPECT_EQ(page.full_reloads(), reloads);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(page.cards().at(block_id), card);  // refreshed in place, not rebuilt
    EXPECT_EQ(card->status_label()->text(), "Ready");
    EXPECT_EQ(card->setup_combo()->currentText(), "Main");
    EXPECT_EQ(page.heatmap()->canvas()->records().at(QDate(2026, 3, 2)).unassigned_sessions, 0);
    // The other night was not read again.
    EXPECT_EQ(page.heatmap()->canvas()->records().at(QDate(2026, 3, 1)).unassigned_sessions, 1);
    // Down from two to one: the total over all nights is kept right although just one of them was
    // read again.
    EXPECT_EQ(page.outstanding_caption()->text(), "Capture blocks still without a project, a setup or a site: 1");
    (void)other;

    // On an archive with many more nights the same change costs the same statements.
    for (int n = 0; n < 30; ++n)
        add(m31, "2025-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10), "20:00:00");
    // The loop gave thirty different nights: n = 0 is 2025-01-10, n = 9 is 2025-01-19 and n = 29
    // is 2025-03-19. Month and day repeat together only after 90 steps. All are older than
    // 2026-03-02, so the page still opens on the same night.
    reload(page);
    ASSERT_EQ(page.shown_night(), "2026-03-02");
    GuiStatements counter;
    // "Wide" this time, since the block already has "Main" and picking the current entry again
    // would change nothing.
    page.cards().at(block_id)->setup_combo()->setCurrentIndex(2);
    settled(page);
    EXPECT_EQ(counter.count(), statements_small);
    EXPECT_EQ(page.cards().at(block_id)->setup_combo()->currentText(), "Wide");
}

// A night is listed for its science exposures. When its single light turns auxiliary, the night
// leaves the list, a refresh of that night has nothing to show, and the page must read everything
// and move to the newest night left.
TEST_F(Sessions, DeclaringTheOnlyScienceBlockAuxiliaryRemovesTheNight)
{
    const int64_t newest_first = add(m31, "2026-03-05", "20:00:00");
    const int64_t only = add(m31, "2026-03-01", "20:00:00");
    NightsPage page;
    reload(page);
    // The page opens on 2026-03-05, so the older night has to be brought up before its block can
    // be toggled.
    page.show_session(only);
    settled(page);
    ASSERT_EQ(page.selected_block(), only);
    const int reloads = page.full_reloads();
    page.toggle_purpose(only);
    settled(page);
    EXPECT_GT(page.full_reloads(), reloads);
    EXPECT_EQ(page.shown_night(), "2026-03-05");
    EXPECT_EQ(page.selected_block(), newest_first);
}

// The night is listed although the calendar has no record for it. With no calendar entry to
// refresh in place, a change on its card takes the full read, and exactly one.
TEST_F(Sessions, AHiddenUncountedNightIsListedAndAChangeReloadsThePage)
{
    const int64_t hidden = project("Hidden", true, false);
    const int64_t b = add(hidden, "2026-03-01", "20:00:00", false, true);
    NightsPage page;
    reload(page);
    EXPECT_EQ(page.shown_night(), "2026-03-01");
    EXPECT_TRUE(page.heatmap()->canvas()->records().empty());
    const int reloads = page.full_reloads();
    page.assign_setup(b, 1);
    settled(page);
    EXPECT_EQ(page.full_reloads(), reloads + 1);
    EXPECT_EQ(page.cards().at(b)->status_label()->text(), "Ready");
}

TEST_F(Sessions, SelectionSurvivesAReloadAndUnlistedBlocksAreIgnored)
{
    add(m31, "2026-03-02", "20:00:00");
    const int64_t older = add(m31, "2026-03-01", "20:00:00");
    // This block holds a flat and no light, so the page does not list it, although it exists in
    // the catalogue.
    const int64_t flats = block(m31, "2026-03-01", "Cam");
    frame({.project_id = m31, .session_id = flats, .frame_type = "flat"});
    NightsPage page;
    reload(page);
    page.select_block(older);  // not on show yet: it is listed, so it is remembered
    page.show_session(older);
    // Without the remembered selection this read would open the newest night, 2026-03-02.
    reload(page);
    EXPECT_EQ(page.selected_block(), older);
    EXPECT_EQ(page.shown_night(), "2026-03-01");
    // One id exists but is not listed, the other does not exist at all. Both requests must leave
    // the selection alone.
    page.show_session(flats);
    page.show_session(424242);
    EXPECT_EQ(page.selected_block(), older);
}

// The third panel is the quality panel, which depends on the assessment. The number of panels is
// settled when a card is made, so the switch takes effect with the next reload.
TEST_F(Sessions, WithoutTheAssessmentCardsHaveTwoPanels)
{
    const int64_t b = add(m31, "2026-03-01", "20:00:00");
    NightsPage page;
    reload(page);
    EXPECT_EQ(page.cards().at(b)->panels().size(), 3u);
    page.set_orbel_enabled(false);
    EXPECT_EQ(page.cards().at(b)->panels().size(), 3u);  // until the next reload
    reload(page);
    EXPECT_EQ(page.cards().at(b)->panels().size(), 2u);
}

TEST_F(Sessions, AWriteOnAVanishedBlockIsReportedAndNothingIsEmitted)
{
    const int64_t b = add(m31, "2026-03-01", "20:00:00", false, true);
    NightsPage page;
    reload(page);
    set("DELETE FROM frame WHERE session_id = " + std::to_string(b));
    set("DELETE FROM session WHERE id = " + std::to_string(b));
    // Title and text of each reported failure, in order.
    std::vector<std::pair<QString, QString>> failed;
    QObject::connect(page.work(), &WorkReporter::failed,
                     [&](const QString& title, const QString& text) { failed.emplace_back(title, text); });
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    // The page still believes in the block, as its rows were deleted behind its back. The write
    // looks the session up by id and fails there.
    page.assign_setup(b, 1);
    settled(page);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, "The change was not saved");
    EXPECT_TRUE(failed[0].second.contains("unknown session"));
    // Listeners take the signal as news of a stored change, so a failed write must not send it.
    EXPECT_EQ(changed, 0);
    // The vanished block was the only one, so the page ends in the same state as on an empty
    // catalogue.
    EXPECT_EQ(page.night_title()->text(), "No session selected");
}

TEST_F(Sessions, TargetIsAskedForTheOneBlockAndAssigned)
{
    const int64_t b = add(std::nullopt, "2026-03-01", "20:00:00");
    NightsPage page;
    std::vector<int64_t> asked;
    // Stands in for the dialog. It notes which block it was asked about and answers in lower case,
    // while the card later shows "NGC 7000", so the typed name is normalised on the way.
    page.set_target_chooser([&](const targets::SessionCandidate& c, QWidget*) -> std::optional<std::string> {
        asked.push_back(c.session_id);
        return std::string("ngc 7000");
    });
    reload(page);
    EXPECT_FALSE(page.cards().at(b)->target_button()->isHidden());
    page.cards().at(b)->target_button()->click();
    settled(page);
    // Asked once, and for the block whose button was clicked.
    EXPECT_EQ(asked, std::vector<int64_t>{b});
    EXPECT_EQ(page.cards().at(b)->target_label()->text(), "NGC 7000");
    EXPECT_TRUE(page.cards().at(b)->target_button()->isHidden());
    // Cancelled: nothing happens.
    page.set_target_chooser([](const targets::SessionCandidate&, QWidget*) { return std::optional<std::string>(); });
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    page.assign_target(b);  // no longer unattributed: nothing opens
    settled(page);
    EXPECT_EQ(changed, 0);
}

TEST_F(Sessions, BulkAssignmentReloadsAndReports)
{
    const int64_t b = add(m31, "2026-03-01", "20:00:00", false, true);
    NightsPage page;
    reload(page);
    std::vector<QString> finished;
    QObject::connect(page.work(), &WorkReporter::finished, [&](const QString& text) { finished.push_back(text); });
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    // Answers for the dialog: the rig with camera "Cam" and no other parts gets setup 2, "Wide".
    // The choice of sites is empty, hence the zero in the message.
    page.set_bulk_chooser([](QWidget*) {
        assignments::SetupChoices setups{{assignments::RigKey{std::string("Cam"), std::nullopt, std::nullopt}, 2}};
        return std::optional(std::make_pair(setups, assignments::SiteChoices{}));
    });
    page.assign_in_bulk();
    settled(page);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], "Setups assigned: 1 \u00b7 Sites assigned: 0");
    // One signal for the whole bulk write, not one for each block.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(page.cards().at(b)->setup_combo()->currentText(), "Wide");
}

TEST_F(Sessions, TheWindowsReloadAnsweringTheOwnChangeDoesNothing)
{
    const int64_t b = add(m31, "2026-03-01", "20:00:00", false, true);
    // The whole window is needed here, as it is the window that answers the page's signal with a
    // reload of the page.
    MainWindow window;
    window._select_section(Section::NIGHTS);
    auto* page = qobject_cast<NightsPage*>(window.built_page(Section::NIGHTS));
    ASSERT_NE(page, nullptr);
    settled(*page);
    // Both counters are read once the first load is over. They differ in meaning: one counts the
    // reads the page made, the other the reloads the window asked for.
    const int page_reloads = page->full_reloads();
    const int window_reloads = window.reload_count(Section::NIGHTS);
    ASSERT_GE(page_reloads, 1);
    page->assign_setup(b, 1);
    settled(*page);
    // The window answered `changed` by reloading the visible page, which did nothing.
    // The write runs off the window's thread, so the commit's own notice may reach
    // the window before the write's end and ask once more; the page held that
    // request and read nothing for it either.
    EXPECT_GE(window.reload_count(Section::NIGHTS), window_reloads + 1);
    EXPECT_LE(window.reload_count(Section::NIGHTS), window_reloads + 2);
    EXPECT_EQ(page->full_reloads(), page_reloads);
    // The visible section is up to date and not marked. The overview was not on show, so it stays
    // marked as dirty.
    EXPECT_EQ(window.dirty_sections().count(Section::NIGHTS), 0u);
    EXPECT_EQ(window.dirty_sections().count(Section::OVERVIEW), 1u);
    EXPECT_EQ(page->cards().at(b)->status_label()->text(), "Ready");
    // A reload the window sends at any other time reads again.
    window.refresh();
    // No wait is needed: the page counts a full read when it starts, not when the answer arrives.
    EXPECT_EQ(page->full_reloads(), page_reloads + 1);
    window.shutdown();
}

TEST_F(Sessions, AWriteMadeElsewhereReachesTheShownPageWithoutARefresh)
{
    const int64_t b = add(m31, "2026-03-01", "20:00:00", false, true);
    MainWindow window;
    window._select_section(Section::NIGHTS);
    auto* page = qobject_cast<NightsPage*>(window.built_page(Section::NIGHTS));
    ASSERT_NE(page, nullptr);
    settled(*page);
    // The baseline: the block counts as outstanding until the write below.
    ASSERT_EQ(page->outstanding_caption()->text(), "Capture blocks still without a project, a setup or a site: 1");
    // Another page (the equipment page, a worker) stores a setup for the block
    // and tells nobody: the commit's notice is enough.
    db::session_scope([&](db::Session& s) { equipment::assign_setup(s, b, 1); });
    // count() comes before at() because the card may be missing while the page reads again, and
    // at() throws for a missing key.
    EXPECT_TRUE(keldary::test::wait_for(
        [&] { return page->cards().count(b) && page->cards().at(b)->status_label()->text() == "Ready"; }));
    EXPECT_TRUE(page->outstanding_caption()->isHidden());
    window.shutdown();
}
