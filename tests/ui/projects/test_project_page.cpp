/*
 * Drives the projects section as a real widget against a catalogue filled by the fixture, and
 * checks how its rail, dossier, breadcrumb and list reads behave together. Tests store projects
 * first, show a section, reload it and pump the Qt event loop until settled() holds, because
 * loading finishes through events. Expectations then look at the widgets, at the recorded signals
 * and, for star and status clicks, at the stored row as well. Each section gets shutdown() at the
 * end of its test, before it is destroyed.
 */
#include "db/engine.h"
#include "support/stats_fixture.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/dossier_wait.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/projects/signal_record.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace keldary;
using test::FrameRow;
using ui::ProjectsSection;

namespace {

// Runs the event loop on the calling thread until done() holds or ms milliseconds have passed. The
// predicate is called on every round and once more at the end, so it must be cheap and free of
// side effects. A timeout is reported only through the false result.
bool section_wait_until(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        // The 10 ms limit lets the loop come back to check the clock even when events keep
        // arriving; the short sleep after it keeps an idle wait from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // One last drain delivers what was queued while the condition came true. The result is asked
    // for again afterwards, so a condition that these events undo counts as not met.
    QCoreApplication::processEvents();
    return done();
}

class SectionTest : public test::StatsCatalogue {
protected:
    // Stores a project with one night and a single frame on it, and returns the project's id. The
    // date has to be plain YYYY-MM-DD, since the time is appended as text: "2024-09-01" becomes
    // "2024-09-01T22:00:00+00:00".
    int64_t observed(const std::string& name, const std::string& date, bool hidden = false)
    {
        const int64_t id = project(name, hidden);
        const int64_t b = block(id, date, std::string("Cam"));
        FrameRow row;
        row.project_id = id;
        row.session_id = b;
        row.captured_at = date + "T22:00:00+00:00";
        frame(row);
        return id;
    }

    // Returns void because ASSERT_TRUE can only be used in a function without a result.
    void reload_and_wait(ProjectsSection& section)
    {
        section.reload();
        ASSERT_TRUE(section_wait_until([&] { return section.settled(); }));
    }

    // A member, so that its body can use observed() and reload_and_wait(). click acts on a section
    // that has finished loading; stored then gets the same section and the id of the project it
    // shows.
    void click_reads_nothing(const std::function<void(ProjectsSection&)>& click,
                             const std::function<void(ProjectsSection&, int64_t)>& stored);
};

}  // namespace

TEST_F(SectionTest, TheRailStepsAsideBelowTheCompactWidth)
{
    struct Case {
        const char* name;
        int width;
        bool rail;
    };
    // The two cases sit on either side of the limit: at 1119 the rail is hidden and the toggle
    // stands in for it, at 1120 it is the other way round.
    for (const Case c : {Case{"narrow", 1119, false}, Case{"wide", 1120, true}}) {
        SCOPED_TRACE(c.name);
        ProjectsSection section;
        section.resize(c.width, 800);
        // isVisible() is false for any child of a window that has not been shown, so the section
        // must be shown before the rail and toggle are compared.
        section.show();
        EXPECT_EQ(section.rail()->isVisible(), c.rail);
        EXPECT_EQ(section.dossier()->browser_toggle()->isVisible(), !c.rail);
        section.shutdown();
    }

    ProjectsSection section;
    section.resize(1000, 800);
    section.show();
    // 1000 to 1100 stays below 1120, so this resize alone must not bring the rail back.
    section.resize(1100, 800);
    EXPECT_FALSE(section.rail()->isVisible()) << "no crossing, no change";
    section.dossier()->browser_toggle()->click();
    EXPECT_TRUE(section.rail()->isVisible()) << "the toggle opens the rail";
    EXPECT_FALSE(section.dossier()->browser_toggle()->isVisible());
    section.resize(1110, 800);
    EXPECT_TRUE(section.rail()->isVisible()) << "a rail the user opened stays open";
    // Going up to 1200 and back to 1000 crosses the limit twice. That ends the user's choice to
    // keep the rail open, which the resize to 1110 left alone.
    section.resize(1200, 800);
    section.resize(1000, 800);
    EXPECT_FALSE(section.rail()->isVisible());
    section.shutdown();
}

TEST_F(SectionTest, TheFirstListOpensTheNewestProjectAndNamesItInTheBreadcrumb)
{
    observed("M 31", "2024-09-01");
    const int64_t newest = observed("M 33", "2025-01-05");
    ProjectsSection section;
    section.resize(1400, 900);
    section.show();
    // Both records are attached before the reload so that signals sent while it runs are counted.
    // The cast names the sender as ui::Page, the class through which the signals are addressed.
    test::SignalRecord crumbs(static_cast<ui::Page*>(&section), &ui::Page::breadcrumb_changed);
    test::SignalRecord loaded(static_cast<ui::Page*>(&section), &ui::Page::loaded);
    reload_and_wait(section);
    EXPECT_EQ(section.dossier()->project_id(), std::optional<int64_t>(newest));
    EXPECT_EQ(section.rail_count(), 2);
    // Only a lower bound is checked, so a load that announces itself more than once still passes.
    EXPECT_GE(loaded.count(), 1);
    ASSERT_GE(crumbs.count(), 1);
    EXPECT_EQ(section.breadcrumb(), "M 33 / Project overview");

    section.dossier()->show_tab("nights");
    EXPECT_EQ(section.breadcrumb(), "M 33 / Nights");
    section.shutdown();
}

TEST_F(SectionTest, BeforeAnyProjectTheBreadcrumbIsEmpty)
{
    ProjectsSection section;
    test::SignalRecord crumbs(static_cast<ui::Page*>(&section), &ui::Page::breadcrumb_changed);
    // Nothing has been reloaded, so no project is open. Changing the tab still sends the signal
    // exactly once, with an empty text as its first argument.
    section.dossier()->show_tab("nights");
    ASSERT_EQ(crumbs.count(), 1);
    EXPECT_EQ(crumbs.at(0).at(0).toString(), "");
    section.shutdown();
}

TEST_F(SectionTest, AHiddenProjectOpenedFromElsewhereStaysThroughARebuild)
{
    observed("M 31", "2024-09-01");
    const int64_t hidden = observed("Secret", "2024-10-01", true);
    ProjectsSection section;
    section.resize(1400, 900);
    section.show();
    reload_and_wait(section);

    section.show_project(hidden);
    ASSERT_TRUE(test::settle(*section.dossier()));
    EXPECT_EQ(section.dossier()->project_id(), std::optional<int64_t>(hidden));
    EXPECT_EQ(section.breadcrumb(), "Secret / Project overview");

    // A changed list rebuilds the rail; the hidden project stays in the dossier.
    observed("M 101", "2025-03-01");
    // The rail now holds M 31 and M 101, and the count of 2 shows both that the new project
    // arrived and that the hidden one was not added. M 101 has the latest night, yet the dossier
    // must not jump to it.
    reload_and_wait(section);
    EXPECT_EQ(section.rail_count(), 2);
    EXPECT_EQ(section.dossier()->project_id(), std::optional<int64_t>(hidden));
    section.shutdown();
}

TEST_F(SectionTest, ShowProjectOpensAListedProjectAndTheRailFollows)
{
    const int64_t older = observed("M 31", "2024-09-01");
    observed("M 33", "2025-01-05");
    ProjectsSection section;
    section.resize(1400, 900);
    section.show();
    reload_and_wait(section);
    // The first load opens the newest project, M 33, so asking for M 31 is a real change for both
    // the dossier and the rail.
    section.show_project(older);
    ASSERT_TRUE(test::settle(*section.dossier()));
    EXPECT_EQ(section.dossier()->project_id(), std::optional<int64_t>(older));
    EXPECT_EQ(section.rail()->remembered_project(), std::optional<int64_t>(older));
    // Asking again hands the id to the dossier, which keeps what it shows.
    section.dossier()->show_tab("nights");
    section.show_project(older);
    ASSERT_TRUE(test::settle(*section.dossier()));
    EXPECT_EQ(section.dossier()->current_tab(), "nights");
    section.shutdown();
}

// A click on a cheap choice of the shown project (a star, a status): the
// rail's row shows it at once and neither the dossier nor the list is read
// again; `stored` checks the row and the dossier afterwards.
void SectionTest::click_reads_nothing(const std::function<void(ProjectsSection&)>& click,
                                      const std::function<void(ProjectsSection&, int64_t)>& stored)
{
    observed("M 31", "2024-09-01");
    const int64_t shown = observed("M 33", "2025-01-05");
    ProjectsSection section;
    section.resize(1400, 900);
    section.show();
    // The window answers a change by reloading the section it shows.
    QObject::connect(&section, &ui::Page::changed, &section, [&section] { section.reload(); });
    // The first load finishes before the read recorders below are attached; otherwise its own
    // reads would be counted against the click.
    reload_and_wait(section);
    ASSERT_EQ(section.dossier()->project_id(), std::optional<int64_t>(shown));
    std::vector<qint64> reads;
    QObject::connect(section.dossier(), &ui::ProjectDetailPage::read_started, &section,
                     [&](qint64 id) { reads.push_back(id); });
    test::SignalRecord loaded(static_cast<ui::Page*>(&section), &ui::Page::loaded);
    test::SignalRecord list_reads(section.rail(), &ui::ProjectBrowser::loading_started);

    click(section);
    // settled() alone could hold before the click's reload has run. The loaded record starts at
    // zero after the first load, so requiring a count above zero ties the wait to this click.
    ASSERT_TRUE(section_wait_until([&] { return loaded.count() > 0 && section.settled(); }));
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(list_reads.count(), 0);
    stored(section, shown);
    EXPECT_EQ(section.breadcrumb(), "M 33 / Project overview");
    section.shutdown();
}

TEST_F(SectionTest, AStarClickReadsNeitherTheDossierNorTheList)
{
    // Buttons count from zero, so at(2) is the third star and the rating expected below is 3.
    click_reads_nothing([](ProjectsSection& section) { section.dossier()->stars()->buttons().at(2)->click(); },
                        [](ProjectsSection& section, int64_t shown) {
                            EXPECT_EQ(db::session_scope([&](db::Session& s) {
                                          return s.scalar_int("SELECT rating FROM project WHERE id = ?", shown);
                                      }),
                                      std::optional<int64_t>(3));
                            // No dossier read was started, so this value can only be right if the
                            // click also updated the data the page already holds.
                            EXPECT_EQ(section.dossier()->dossier()->rating, std::optional<int64_t>(3));
                        });
}

TEST_F(SectionTest, AStatusClickReadsNeitherTheDossierNorTheList)
{
    click_reads_nothing(
        [](ProjectsSection& section) { section.dossier()->status_selector()->pill("completed")->click(); },
        [](ProjectsSection& section, int64_t shown) {
            // The stored text is the same key that picked the pill.
            EXPECT_EQ(db::session_scope([&](db::Session& s) {
                          return s.scalar_text("SELECT status FROM project WHERE id = ?", shown);
                      }),
                      std::optional<std::string>("completed"));
            EXPECT_EQ(section.dossier()->dossier()->status, "completed");
        });
}

// A star or status click shows at once, without another read: the stars the
// click chose are filled, the status pills stay whole, and the header takes
// the arrangement its width gives a project opened with that status and rating.
TEST_F(SectionTest, AStarAndAStatusClickShowAtOnceAndKeepTheHeaderWhole)
{
    ui::theme::apply(*qApp, QStringLiteral("dark"));
    const int64_t shown = observed("NGC 7000 North America Nebula and Pelican", "2024-09-01");
    // The selector's top edge in page coordinates stands for the header's arrangement, which makes
    // two separate sections comparable by one number.
    const auto pills_top = [](ui::ProjectDetailPage* page) {
        return page->status_selector()->mapTo(page, QPoint(0, 0)).y();
    };
    // Window widths of 1440 and 1024 less NAV_DOCK_MAX, the room left to the section beside a
    // navigation dock at its widest.
    for (int width : {1440 - ui::theme::NAV_DOCK_MAX, 1024 - ui::theme::NAV_DOCK_MAX}) {
        SCOPED_TRACE(width);
        db::session_scope([&](db::Session& s) {
            // The previous width's pass left "completed" and four stars in the row. Without this
            // reset the second pass would click choices that are already set.
            s.execute("UPDATE project SET status = 'active', rating = NULL WHERE id = ?", shown);
        });
        // Kept outside the inner block, because the clicked section is gone before the fresh one
        // is built and measured.
        int clicked_top = 0;
        {
            ProjectsSection section;
            section.resize(width, 800);
            section.show();
            QObject::connect(&section, &ui::Page::changed, &section, [&section] { section.reload(); });
            reload_and_wait(section);
            ASSERT_EQ(section.dossier()->project_id(), std::optional<int64_t>(shown));
            auto* page = section.dossier();
            page->status_selector()->pill("completed")->click();
            // The status click settles before the star is clicked, so each click meets a section
            // that is not still reloading.
            ASSERT_TRUE(section_wait_until([&] { return section.settled(); }));
            page->stars()->buttons().at(3)->click();
            ASSERT_TRUE(section_wait_until([&] { return section.settled(); }));
            // A layout pass can post further layout events, so several rounds run before positions
            // and sizes are read.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

            // The button texts are joined into one string: clicking index 3 gives a rating of 4,
            // hence four filled stars and one empty one.
            QString stars;
            for (auto* b : page->stars()->buttons()) stars += b->text();
            EXPECT_EQ(stars, QString::fromUtf8("\u2605\u2605\u2605\u2605\u2606"));
            EXPECT_TRUE(page->status_selector()->pill("completed")->isChecked());
            for (const char* key : {"active", "inactive", "completed"}) {
                QToolButton* pill = page->status_selector()->pill(QString::fromLatin1(key));
                // A pill can be cut in two ways: by reaching past the page's right edge, or by
                // being squeezed below the width its size hint asks for. Both are checked.
                const QRect box(pill->mapTo(page, QPoint(0, 0)), pill->size());
                EXPECT_LE(box.right(), page->width()) << key;
                EXPECT_GE(pill->width(), pill->sizeHint().width()) << key;
            }
            clicked_top = pills_top(page);
            section.shutdown();
        }
        ProjectsSection fresh;
        fresh.resize(width, 800);
        fresh.show();
        // This section reads "completed" and four stars from the database, so its header is laid
        // out for them from the start and serves as the reference.
        reload_and_wait(fresh);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(clicked_top, pills_top(fresh.dossier())) << "the header kept the arrangement of before the clicks";
        fresh.shutdown();
    }
}

// In the section, at the window widths a user has, the dossier's status pills
// are whole inside the dossier, whichever project came before.
TEST_F(SectionTest, TheStatusPillsStayWholeInTheSection)
{
    ui::theme::apply(*qApp, QStringLiteral("dark"));
    std::vector<int64_t> ids;
    // Long and short names are mixed, so a header laid out for one kind of title has to adapt to
    // the other.
    for (const char* name : {"NGC 7000 North America Nebula and Pelican", "M 31", "IC 1805 Heart Nebula wide field",
                             "Sh2-155 Cave Nebula and its dark surroundings"})
        ids.push_back(observed(name, "2024-09-01"));
    for (int width : {1440 - ui::theme::NAV_DOCK_MAX, 1024 - ui::theme::NAV_DOCK_MAX, 1120, 1300, 980}) {
        SCOPED_TRACE(width);
        ProjectsSection section;
        section.resize(width, 800);
        section.show();
        reload_and_wait(section);
        // One section goes through all four projects without being rebuilt, so whatever
        // arrangement the previous project left is still there when the next one opens.
        for (int64_t id : ids) {
            SCOPED_TRACE(id);
            section.show_project(id);
            ASSERT_TRUE(section_wait_until([&] { return section.settled(); }));
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            auto* page = section.dossier();
            for (const char* key : {"active", "inactive", "completed"}) {
                QToolButton* pill = page->status_selector()->pill(QString::fromLatin1(key));
                const QRect box(pill->mapTo(page, QPoint(0, 0)), pill->size());
                EXPECT_LE(box.right(), page->width()) << key << " page " << page->width();
                EXPECT_GE(pill->width(), pill->sizeHint().width()) << key;
            }
        }
        section.shutdown();
    }
}

// In the section the Analysis tab shows first and its rows, below the fold,
// follow in a turn of their own; the section is not settled until they are
// there, each shown with the tab.
TEST_F(SectionTest, TheAnalysisTabsRowsFollowTheTabInATurnOfTheirOwn)
{
    // Built by hand because observed() makes a new project on each call and sets no filter; here
    // one project needs two nights, both with filter "Ha", to have cards and night rows to show.
    const int64_t id = project("M 31");
    for (const char* date : {"2024-09-01", "2024-09-03"}) {
        FrameRow row;
        row.project_id = id;
        row.session_id = block(id, date, std::string("Cam"));
        row.captured_at = std::string(date) + "T22:00:00+00:00";
        row.filter = "Ha";
        frame(row);
    }
    ProjectsSection section;
    section.resize(1400, 900);
    section.show();
    section.set_orbel_enabled(true);
    reload_and_wait(section);
    ASSERT_EQ(section.dossier()->project_id(), std::optional<int64_t>(id));

    section.dossier()->show_tab(QStringLiteral("analysis"));
    auto* panel = section.dossier()->findChild<ui::ProjectAnalysisPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // No events are processed between show_tab() and these checks, so they see the tab before its
    // rows get their turn. Pumping the event loop in between would let the rows appear and fail
    // both expectations.
    EXPECT_TRUE(panel->findChildren<QFrame*>(QStringLiteral("projectAnalysisFilterRow")).isEmpty());
    EXPECT_FALSE(section.settled());

    ASSERT_TRUE(section_wait_until([&] { return section.settled(); }));
    // The lists are fetched only once the section has settled, when the rows exist.
    const std::vector<std::pair<const char*, std::vector<QWidget*>>> lists = {{"filter cards", panel->filter_cards()},
                                                                              {"night rows", panel->night_rows()}};
    for (const auto& [name, rows] : lists) {
        SCOPED_TRACE(name);
        // Without this check an empty list would pass, as the loop below would have nothing to
        // test.
        EXPECT_FALSE(rows.empty());
        for (const QWidget* row : rows) EXPECT_TRUE(row->isVisible());
    }
    section.shutdown();
}
