/*
 * Tests the main window's navigation, lazy page building, reloads, totals, search, tours, design
 * and language switches, and its closing and restart. In most tests the pages are fakes that write
 * the calls they get into one shared journal, so a test can check both what the window called and
 * in which order; some use the real pages. Totals and searches are answered by background jobs, so
 * the tests let these settle before reading the texts. Several tests count SQL statements on the
 * window's thread to prove that it does not read the database itself. Settings go through a writer
 * and are mostly flushed before a test looks at them.
 */
#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "db/sqlite.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/spotlight.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/projects/signal_record.h"
#include "ui/safety/safety_page.h"
#include "ui/window/about_dialog.h"
#include "ui/window/catalogue_changes.h"
#include "ui/window/database_copies.h"
#include "ui/window/guide.h"
#include "ui/window/main_window.h"
#include "ui/window/pages_minimal.h"
#include "ui/window/settings_writes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Calls every test page receives, in order, across all pages.
std::vector<std::string>& journal()
{
    // One list for the whole process, built on first use and returned by reference. SetUp empties
    // it, and tests clear it again to look at a single step.
    static std::vector<std::string> j;
    return j;
}

// Page that records its calls in the journal and in counters, and can be told to throw. The window
// decides by the capabilities passed in what it may ask of it, not by which methods are
// overridden.
class FakePage : public Page {
public:
    FakePage(Section section, QWidget* parent, PageCapabilities caps) : Page(parent, caps), section_(section) {}
    std::string name() const { return section_key(section_).toStdString(); }
    void reload() override
    {
        ++reloads;
        // Written before the throw, so a failing reload is still in the journal; shutdown() below
        // keeps the same order.
        journal().push_back("reload " + name());
        if (throw_on_reload) throw ValueError("reload failed on purpose");
    }
    void shutdown() override
    {
        ++shutdowns;
        journal().push_back("shutdown " + name());
        if (throw_on_shutdown) throw RuntimeError("shutdown failed on purpose");
    }
    // Keeps the whole sequence, so a test can tell a page told once when built from one told again
    // on a switch.
    void set_orbel_enabled(bool on) override { orbel.push_back(on); }
    void show_project(qint64 id) override { journal().push_back("show_project " + std::to_string(id)); }
    void show_session(qint64 id) override { journal().push_back("show_session " + std::to_string(id)); }
    void show_frame(qint64 id) override { journal().push_back("show_frame " + std::to_string(id)); }
    void plan_project(qint64 id) override { journal().push_back("plan_project " + std::to_string(id)); }
    void plan_frame_scope(const QSet<qint64>& ids, const QString& label) override
    {
        // Writes the number of ids and not the ids, since a QSet has no fixed order to compare.
        journal().push_back("plan_frame_scope " + std::to_string(ids.size()) + " " + label.toStdString());
    }
    void set_appearance(const QString& mode, const QString& language) override
    {
        appearance = mode.toStdString() + "/" + language.toStdString();
    }
    void show_category(const QString& key) override { journal().push_back("show_category " + key.toStdString()); }
    // The window shows this number with the rail entry; a test sets count and then asks for a
    // refresh of the counts.
    int rail_count() const override { return count; }

    Section section_;
    int reloads = 0;
    int shutdowns = 0;
    int count = 0;
    bool throw_on_reload = false;
    bool throw_on_shutdown = false;
    std::vector<bool> orbel;
    std::string appearance;
};

// Gives a fake the capabilities for its section: a common set plus the opener that records or
// plans of that section go through. A section's entry decides which calls can turn up in the
// journal.
PageCapabilities caps_of(Section s)
{
    using C = PageCapability;
    PageCapabilities all =
        C::Reload | C::Changed | C::BreadcrumbChanged | C::SetOrbelEnabled | C::Shutdown | C::RailCount;
    switch (s) {
    case Section::PROJECTS: return all | C::ShowProject;
    case Section::NIGHTS: return all | C::ShowSession;
    case Section::CALIBRATION:
    case Section::QUARANTINE: return all | C::ShowFrame;
    case Section::PLANNER: return all | C::PlanProject;
    case Section::ORGANISE: return all | C::PlanFrameScope;
    case Section::SETTINGS: return all | C::SetAppearance | C::ShowCategory;
    // Changed alone: this page cannot be reloaded, told of the ORBEL switch or shut down, which
    // covers the window's handling of a page that lacks the common abilities.
    case Section::FILTERS: return C::Changed;  // no reload at all
    default: return all;
    }
}

// Fixture with an empty database in a temporary home. The window is not built in SetUp, because
// many tests first need rows or settings that the window reads when it is built.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test program's own settings folder (see the test main) keeps
        // parallel test processes apart; Qt's test mode would share one.
        QSettings(ORG_NAME, APP_NAME).clear();
        journal().clear();
        db::init();
    }
    void TearDown() override
    {
        // The window goes before the database is reset, since its pages and jobs use the database
        // until they are destroyed.
        window.reset();
        // A design applied by a test must not colour the tests after it.
        if (QSettings(ORG_NAME, APP_NAME).contains("appearance/theme")) {
            // The three steps undo what a design changes for the whole application: the theme
            // colours, the style sheet and the palette.
            theme::activate("dark");
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QApplication::style()->standardPalette());
        }
        QSettings(ORG_NAME, APP_NAME).clear();
        db::reset();
    }

    void set_orbel(bool on)
    {
        // Stored through the features table and not through the window, so the state is there when
        // the next window is built.
        db::session_scope([&](db::Session& s) { features::save(s, features::Features{on}); });
    }

    // Builds the window with fakes, or with the application's real pages when fake is false. The
    // reference lasts until the window is reset or made again; tests that need a second window
    // reset the first one before this call, so the two do not overlap.
    MainWindow& make(bool fake = true)
    {
        PageFactory factory = make_page;
        if (fake) factory = [](Section s, QWidget* parent) -> Page* { return new FakePage(s, parent, caps_of(s)); };
        window = std::make_unique<MainWindow>(factory);
        return *window;
    }

    // Null while the section has not been built. The cast is valid only for a window made with
    // fakes.
    FakePage* page(Section s) { return static_cast<FakePage*>(window->built_page(s)); }

    // Rail rows as "GROUP" headers and "  entry" items.
    std::vector<std::string> rail() const
    {
        // Walks the two levels of the tree. In a collapsed rail the sections are top-level items
        // with empty text, so this listing suits the expanded rail.
        std::vector<std::string> out;
        QTreeWidget* tree = window->navigation_tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            out.push_back(top->text(0).toStdString());
            for (int j = 0; j < top->childCount(); ++j) out.push_back("  " + top->child(j)->text(0).toStdString());
        }
        return out;
    }

    std::map<std::string, std::string> shortcuts() const
    {
        // Keyed by the key sequence, so two sections sharing a key would leave one entry fewer and
        // fail the comparison.
        std::map<std::string, std::string> out;
        for (const auto& [section, action] : window->section_shortcuts())
            out[action->shortcut().toString().toStdString()] = section_key(section).toStdString();
        return out;
    }

    test::TempDataHome home;
    std::unique_ptr<MainWindow> window;
};

// Lets the window come to rest: queued events first, then the jobs behind totals and search, then
// the events their answers post. It gives up after ten seconds without failing, and the caller's
// own checks then report what is missing.
void settle()
{
    // Several rounds, because handling one event can post the next.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // Totals and archive searches arrive from their jobs.
    QElapsedTimer waited;
    waited.start();
    auto pending = [] {
        // Asks the open main windows among all top-level widgets, so callers need not pass theirs
        // in. The init-statement skips widgets of other types.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<MainWindow*>(top); w && (w->totals_pending() || w->search_pending()))
                return true;
        return false;
    };
    while (pending() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives the worker threads time to run instead of spinning on an empty event queue.
        QThread::msleep(1);
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// One search as typed, its archive hits waited for.
void search(MainWindow& w, const QString& text)
{
    // Hands the text over directly, without the search field. Tests about pressing Return set the
    // field itself.
    w._update_search_results(text);
    settle();
}

}  // namespace

TEST_F(MainWindowTest, FreshWindowBuildsOnlyTheOverviewAndLoadsTotalsLater)
{
    auto& w = make();
    ASSERT_EQ(w.pages().size(), 1u);
    EXPECT_EQ(w.pages()[0].first, Section::OVERVIEW);
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, 1);
    // Checked before the first settle(): the totals come from a job, whose answer needs the event
    // loop.
    EXPECT_EQ(w.archive_text(), "Loading archive overview…");
    EXPECT_EQ(w.breadcrumb_text(), "Overview");
    EXPECT_EQ(w.windowTitle(), "KELDARY 0.9.31");
    // The section shown is kept at close, not written on every switch.
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).contains("window/section"));
    settle();
    EXPECT_EQ(w.archive_text(), "No archive scanned");
    EXPECT_EQ(w.storage_text(), "");
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, 1);  // clean by then: no second read
}

TEST_F(MainWindowTest, StatusBarShowsTotals)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'vol-a')");
        // The two lights add up to 3000 + 600 = 3600 s, shown as 1 h 00 min; the dark's 600 s
        // count as a frame but not as integration. The 1610612736 bytes are 1.5 times 1024 cubed,
        // hence 1.5 GB.
        s.exec("INSERT INTO frame (storage_location_id, relative_path, frame_type, exposure_seconds, file_size_bytes,"
               " analysis_status, analysis_status_source, created_at) VALUES"
               " (1, 'a.fits', 'light', 3000, 1610612736, 'included', 'auto', 'x'),"
               " (1, 'b.fits', 'light', 600, 0, 'included', 'auto', 'x'),"
               " (1, 'c.fits', 'dark', 600, 0, 'included', 'auto', 'x')");
    });
    auto& w = make();
    settle();
    EXPECT_EQ(w.archive_text(), "3 frames, 2 lights, 1 h 00 min integration");
    EXPECT_EQ(w.storage_text(), "1.5 GB");
}

TEST_F(MainWindowTest, StatusBarCountsOneFrameInTheSingular)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'vol-a')");
        s.exec("INSERT INTO frame (storage_location_id, relative_path, frame_type, exposure_seconds, file_size_bytes,"
               " analysis_status, analysis_status_source, created_at) VALUES"
               " (1, 'a.fits', 'light', 3000, 0, 'included', 'auto', 'x')");
    });
    auto& w = make();
    settle();
    // 3000 s is 50 minutes; below one hour the hours are left out.
    EXPECT_EQ(w.archive_text(), "1 frame, 1 light, 50 min integration");
}

TEST_F(MainWindowTest, TotalsAreReadAgainOffTheWindowsThreadAndTheNewestRequestIsAnswered)
{
    // Each light adds 600 s, so the expected integration grows by ten minutes a frame: two give 20
    // min, four give 40 min. The insert runs on the test's thread, which is the window's, so it is
    // called outside the scopes that count statements.
    const auto add_light = [](const std::string& name) {
        db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO frame (storage_location_id, relative_path, frame_type, exposure_seconds,"
                      " file_size_bytes, analysis_status, analysis_status_source, created_at)"
                      " VALUES (1, ?, 'light', 600, 0, 'included', 'auto', 'x')",
                      name);
        });
    };
    db::session_scope(
        [](db::Session& s) { s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'v')"); });
    add_light("a.fits");
    add_light("b.fits");
    auto& w = make();
    settle();
    ASSERT_EQ(w.archive_text(), "2 frames, 2 lights, 20 min integration");

    add_light("c.fits");
    {
        // Scoped, so it covers the request, the wait and the handling of the answer, but not the
        // insert before it.
        test::GuiStatements gui;
        w._refresh_totals();
        EXPECT_TRUE(w.totals_pending());
        // What was shown stays until the answer arrives.
        EXPECT_EQ(w.archive_text(), "2 frames, 2 lights, 20 min integration");
        settle();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    EXPECT_EQ(w.archive_text(), "3 frames, 3 lights, 30 min integration");

    // A change reported while a read runs is read after it: the last figures
    // shown are the newest.
    {
        test::GuiStatements gui;
        // Not settled on purpose: this read may still be running when the fourth light is added
        // and the next request comes in.
        w._refresh_totals();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    add_light("d.fits");
    {
        test::GuiStatements gui;
        w._refresh_totals();
        settle();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    // No request is left over after settling, so the 40 minutes below are the final figures and
    // not an answer that a later one would replace.
    EXPECT_FALSE(w.totals_pending());
    EXPECT_EQ(w.archive_text(), "4 frames, 4 lights, 40 min integration");
}

TEST_F(MainWindowTest, RailGroupsAndOrderFollowTheOrbelSwitch)
{
    // With ORBEL off the rail leaves out Quarantine, ORBEL Planner and the ORBEL explained tour;
    // the other entries keep their order in both lists.
    make();
    EXPECT_EQ(rail(),
              (std::vector<std::string>{"MY PROJECTS", "  Overview", "  Projects", "  Sessions", "DATA MANAGEMENT",
                                        "  File browser", "  Data safety", "  Assistant", "  Data hygiene",
                                        "CALIBRATION FRAMES", "  Calibration", "CAPTURE PLANNING", "  Equipment",
                                        "  Sites", "APPLICATION", "  Getting started", "  Settings"}));
    // Destroyed before the switch is stored, so the second window starts from the new state
    // instead of being switched while open.
    window.reset();
    set_orbel(true);
    make();
    EXPECT_EQ(rail(),
              (std::vector<std::string>{"MY PROJECTS",      "  Overview",        "  Projects",         "  Sessions",
                                        "DATA MANAGEMENT",  "  File browser",    "  Data safety",      "  Assistant",
                                        "  Quarantine",     "  Data hygiene",    "CALIBRATION FRAMES", "  Calibration",
                                        "CAPTURE PLANNING", "  ORBEL Planner",   "  Equipment",        "  Sites",
                                        "APPLICATION",      "  Getting started", "  ORBEL explained",  "  Settings"}));
    // Headers and tour entries are not selectable; tooltips carry the key hint.
    EXPECT_FALSE(window->navigation_tree()->topLevelItem(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(window->extra_item(Extra::GUIDE)->flags() & Qt::ItemIsSelectable);
    // The rows keep their type in the item data one role past Qt::UserRole, and this value marks a
    // header.
    EXPECT_EQ(window->navigation_tree()->topLevelItem(0)->data(0, Qt::UserRole + 1).toString(), "group");
}

TEST_F(MainWindowTest, SectionKeysReachOverviewToAssistantWithEitherSwitchState)
{
    // Nine keys for nine sections. Planner and Quarantine, which come and go with the switch, have
    // none, so the numbers do not shift when it changes.
    const std::map<std::string, std::string> expected = {
        {"Ctrl+1", "overview"}, {"Ctrl+2", "projects"},    {"Ctrl+3", "nights"},
        {"Ctrl+4", "folders"},  {"Ctrl+5", "safety"},      {"Ctrl+6", "filters"},
        {"Ctrl+7", "sites"},    {"Ctrl+8", "calibration"}, {"Ctrl+9", "organise"}};
    make();
    EXPECT_EQ(shortcuts(), expected);
    window->_set_orbel_enabled(true);
    EXPECT_EQ(shortcuts(), expected);
    // The keys select: Ctrl+6 opens the Equipment section.
    window->section_shortcuts().at(Section::FILTERS)->trigger();
    EXPECT_EQ(window->_current_section(), Section::FILTERS);
    EXPECT_EQ(window->breadcrumb_text(), "Capture planning / Equipment");
}

TEST_F(MainWindowTest, PagesAreBuiltOnFirstUseAndCountsComeFromLoadedPages)
{
    auto& w = make();
    settle();
    w._select_section(Section::PROJECTS);
    ASSERT_NE(page(Section::PROJECTS), nullptr);
    EXPECT_EQ(page(Section::PROJECTS)->reloads, 1);
    // One entry: the page was told the state when it was built and not again.
    EXPECT_EQ(page(Section::PROJECTS)->orbel, std::vector<bool>{false});
    EXPECT_EQ(w.built_page(Section::SAFETY), nullptr);
    page(Section::PROJECTS)->count = 12;
    // Projects is built and shows its count of 12, while Safety has no page to ask, so its tooltip
    // stays the plain title. A count does not cause a page to be built.
    w._refresh_nav_counts();
    EXPECT_EQ(w.nav_item(Section::PROJECTS)->toolTip(0), "Projects (12)");
    EXPECT_EQ(w.nav_item(Section::SAFETY)->toolTip(0), "Data safety");
    // Showing it again does not reload a clean page.
    w._select_section(Section::OVERVIEW);
    w._select_section(Section::PROJECTS);
    EXPECT_EQ(page(Section::PROJECTS)->reloads, 1);
    // A page without reload still loses its dirty mark.
    w._select_section(Section::FILTERS);
    EXPECT_FALSE(w.dirty_sections().count(Section::FILTERS));
}

TEST_F(MainWindowTest, ChangedReloadsOnlyTheVisiblePage)
{
    auto& w = make();
    settle();
    // Projects is opened first and then hidden behind Sessions, so the signal below comes from a
    // page that is not visible.
    w._select_section(Section::PROJECTS);
    w._select_section(Section::NIGHTS);
    const int overview_before = page(Section::OVERVIEW)->reloads;
    emit page(Section::PROJECTS)->changed();
    // One reload from being shown and one from the change.
    EXPECT_EQ(page(Section::NIGHTS)->reloads, 2);    // visible: at once
    EXPECT_EQ(page(Section::PROJECTS)->reloads, 1);  // the sender: when shown again
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, overview_before);
    // There are 13 sections in all and the visible one was just reloaded, which leaves 12.
    // Sections that were not built or are not on offer are marked as well.
    EXPECT_EQ(w.dirty_sections().size(), 12u);
    w._select_section(Section::PROJECTS);
    EXPECT_EQ(page(Section::PROJECTS)->reloads, 2);
    EXPECT_EQ(w.built_page(Section::SITES), nullptr);  // never built by a refresh
}

TEST_F(MainWindowTest, AWriteOnOnePageReachesThePageShownWithoutARefresh)
{
    auto& w = make();
    settle();
    // Opened so that its fake exists for the changed() signal further down; Projects then becomes
    // the page shown.
    w._select_section(Section::FILTERS);
    w._select_section(Section::PROJECTS);
    ASSERT_EQ(page(Section::PROJECTS)->reloads, 1);
    const int overview_before = page(Section::OVERVIEW)->reloads;
    // The equipment page describes a filter and says nothing to the window
    // (as describing a filter did when the Analysis tab went stale).
    db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO filter_definition (raw_name, kind) VALUES ('Ha', 'narrowband')");
    });
    EXPECT_TRUE(test::wait_for([&] { return page(Section::PROJECTS)->reloads == 2; }));
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, overview_before);  // hidden: when shown again
    EXPECT_TRUE(w.dirty_sections().count(Section::OVERVIEW));
    w._select_section(Section::OVERVIEW);
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, overview_before + 1);

    // A page that writes and says so is read once, not once more for the notice.
    db::session_scope([](db::Session& s) { s.execute("UPDATE filter_definition SET brand = 'X'"); });
    // The visible Overview is reloaded inside this emit, so the count read next already includes
    // it.
    emit page(Section::FILTERS)->changed();
    const int after_own_write = page(Section::OVERVIEW)->reloads;
    QElapsedTimer quiet;
    // Watches for one and a half seconds, long enough for the commit's own notice to arrive; it
    // must not add a second reload to the one the signal caused.
    quiet.start();
    while (quiet.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(page(Section::OVERVIEW)->reloads, after_own_write);
}

// A rating or status clicked in the dossier is stored off the window's
// thread, and its commit's notice reaches the window before the write's own
// answer does: the rail's row and the dossier show the click in place, and
// neither the project list nor the dossier is read again for it.
TEST_F(MainWindowTest, ARatingOrStatusClickedInTheDossierReadsNothingAgain)
{
    // Adds two projects with one session and one light each, and returns the id of the last, "M
    // 33". That one is opened, and the other is left for the write at the end of the test.
    const int64_t shown = db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        int64_t last = 0;
        for (const char* name : {"M 31", "M 33"}) {
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                      " VALUES (?, 'active', 0, 1, '2026-01-01T00:00:00+00:00')",
                      std::string(name));
            // Kept at once, because the session insert that follows changes what last_insert_id()
            // returns. The frame insert uses that second value as its session id.
            last = s.last_insert_id();
            s.execute("INSERT INTO session (project_id, session_date, instrument) VALUES (?, '2025-01-05', 'Cam')",
                      last);
            s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
                      " captured_at, frame_type, exposure_seconds, instrument, analysis_status,"
                      " analysis_status_source, created_at) VALUES (?, ?, 1, ?, 'l.fits', '2025-01-05T22:00:00+00:00',"
                      " 'light', 300.0, 'Cam', 'included', 'auto', '2026-01-01T00:00:00+00:00')",
                      s.last_insert_id(), last, std::string(name) + "/l.fits");
        }
        return last;
    });
    // Real pages, since the test is about how the project list and the dossier react to their own
    // writes.
    auto& w = make(false);
    settle();
    w._select_section(Section::PROJECTS);
    auto* section = static_cast<ProjectsSection*>(w.built_page(Section::PROJECTS));
    ASSERT_NE(section, nullptr);
    // Turns the event loop until the condition holds or ten seconds are over, and returns the
    // condition's last state so that callers can assert on it.
    const auto wait = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    section->show_project(shown);
    // The dossier must be fully read before a click, or its own first read would be counted as a
    // read caused by the click.
    ASSERT_TRUE(wait([&] { return section->settled() && section->dossier()->project_id() == shown; }));

    // One way of changing the project in the dossier: how to press it and the SQL condition that
    // holds once it is stored.
    struct Click {
        const char* name;
        std::function<void()> press;
        const char* stored;  // the project's column afterwards
    };
    // The star buttons count from 0, so the one at index 3 stores a rating of 4.
    const Click clicks[] = {
        {"star", [&] { section->dossier()->stars()->buttons().at(3)->click(); }, "rating = 4"},
        {"status", [&] { section->dossier()->status_selector()->pill("completed")->click(); }, "status = 'completed'"},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        // The relay hands a notice on at once only a second after the one before.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 1100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Both records start after the quiet second, so what they count can only come from the
        // click.
        test::SignalRecord list_reads(section->rail(), &ProjectBrowser::loading_started);
        test::SignalRecord dossier_reads(section->dossier(), &ProjectDetailPage::read_started);
        // Taken before the click and compared with a larger value below, so the test waits for
        // this commit's notice and not for an earlier one.
        const quint64 relayed = CatalogueChanges::instance().relayed();
        c.press();
        ASSERT_TRUE(wait([&] { return CatalogueChanges::instance().relayed() > relayed && section->settled(); }));
        EXPECT_TRUE(wait([&] { return w.totals_pending() == false; }));
        EXPECT_EQ(db::session_scope([&](db::Session& s) {
                      // The condition is joined into the SQL, which works because it comes from
                      // the fixed table above; the id is bound as a parameter.
                      return s.scalar_int("SELECT COUNT(*) FROM project WHERE id = ? AND " + std::string(c.stored),
                                          shown);
                  }),
                  std::optional<int64_t>(1));
        EXPECT_EQ(list_reads.count(), 0);
        EXPECT_EQ(dossier_reads.count(), 0);
    }
    // A commit of someone else's while the page is quiet is read again.
    test::SignalRecord list_reads(section->rail(), &ProjectBrowser::loading_started);
    // Renames the project that is not open in the dossier. This commit does not come from the
    // page, so the list has to be read again.
    db::session_scope([](db::Session& s) { s.execute("UPDATE project SET name = 'M 31 again' WHERE name = 'M 31'"); });
    EXPECT_TRUE(wait([&] { return list_reads.count() > 0 && section->settled(); }));
}

// "Describe filters" in a dossier asks for "filters/filter": the section, then
// the part of it; a page without parts is only opened.
TEST_F(MainWindowTest, ASectionKeyWithAPartOpensThatPart)
{
    auto& w = make();
    settle();
    w._open_section("settings/orbel");
    EXPECT_EQ(w._current_section(), Section::SETTINGS);
    // The text after the slash went to the page as its category, after the section was opened.
    EXPECT_EQ(journal().back(), "show_category orbel");
    journal().clear();
    w._open_section("filters/filter");
    EXPECT_EQ(w._current_section(), Section::FILTERS);
    EXPECT_TRUE(journal().empty());  // the fake Equipment page offers no parts
    // An unknown section leaves the current one in place, part or no part.
    w._open_section("nowhere/filter");
    EXPECT_EQ(w._current_section(), Section::FILTERS);
}

TEST_F(MainWindowTest, RecordOpenersReloadFirstAndIgnoreSectionsNotOnOffer)
{
    auto& w = make();
    settle();
    // With ORBEL off, Quarantine and Planner exist as sections but are not on offer, and "nowhere"
    // is no section at all. All three requests are dropped without building a page.
    w._open_record("quarantine", 4);
    w._plan_project(4);
    w._open_record("nowhere", 4);
    EXPECT_EQ(w.pages().size(), 1u);
    EXPECT_EQ(w._current_section(), Section::OVERVIEW);

    w._open_record("projects", 7);
    // The first entry stems from building the window. For the opened section the reload comes
    // before the opener, so the page has read its data when it is asked to show record 7.
    EXPECT_EQ(journal(), (std::vector<std::string>{"reload overview", "reload projects", "show_project 7"}));
    // Already current and clean: no reselect, no reload.
    journal().clear();
    w._open_record("projects", 8);
    EXPECT_EQ(journal(), std::vector<std::string>{"show_project 8"});
    // Already current but dirty: reloaded before the opener.
    journal().clear();
    // The window reloads the visible page and marks the others, so the pages opened further down
    // start out of date.
    w.refresh();
    journal().clear();
    w._select_section(Section::OVERVIEW);
    w.refresh();
    journal().clear();
    w._open_record("nights", 3);
    EXPECT_EQ(journal(), (std::vector<std::string>{"reload nights", "show_session 3"}));
    journal().clear();
    // Three ids, which the fake writes as a count in front of the label.
    w._plan_catalog_scope({1, 2, 3}, "M31/2026-08-10");
    EXPECT_EQ(journal(), (std::vector<std::string>{"reload organise", "plan_frame_scope 3 M31/2026-08-10"}));
    journal().clear();
    w._open_record("calibration", 11);
    EXPECT_EQ(journal(), (std::vector<std::string>{"reload calibration", "show_frame 11"}));
}

TEST_F(MainWindowTest, PageRequestsAreConnectedPerSection)
{
    auto& w = make();
    settle();
    emit page(Section::OVERVIEW)->navigate("sites");
    EXPECT_EQ(w._current_section(), Section::SITES);
    // The section arrives as its key, and the record opener of that section's page gets the id.
    emit page(Section::OVERVIEW)->open_record("projects", 5);
    EXPECT_EQ(journal().back(), "show_project 5");
    w._select_section(Section::SETTINGS);
    // Mode and language as the window passes them to a newly built Settings page; with no stored
    // settings these are the dark design and the system language.
    EXPECT_EQ(page(Section::SETTINGS)->appearance, "dark/system");
    // The overview's open_record reaches the window; a request the projects
    // page does not send for that section (navigate) is not connected there.
    emit page(Section::PROJECTS)->navigate("sites");
    EXPECT_EQ(w._current_section(), Section::SETTINGS);
}

TEST_F(MainWindowTest, OrbelSwitchTakesPagesDownAndOffersThemAgain)
{
    set_orbel(true);
    auto& w = make();
    settle();
    // Opens the planner, which is built here for the first time, and hands it the project.
    w._plan_project(9);
    ASSERT_NE(page(Section::PLANNER), nullptr);
    EXPECT_EQ(journal().back(), "plan_project 9");
    w._select_section(Section::QUARANTINE);
    w._select_section(Section::PLANNER);
    auto* planner = page(Section::PLANNER);
    int planner_shutdowns = 0;
    // Counts the destruction of the object, not calls of shutdown(). The counter is a local
    // variable, so the page has to be gone before the test ends, as the check below confirms.
    QObject::connect(planner, &QObject::destroyed, [&] { ++planner_shutdowns; });

    // Done while the planner is the current page, the harder case: the window must leave the page
    // for another section before it can take it down.
    w._set_orbel_enabled(false);
    EXPECT_EQ(w.built_page(Section::PLANNER), nullptr);
    EXPECT_EQ(w.built_page(Section::QUARANTINE), nullptr);
    EXPECT_NE(std::find(journal().begin(), journal().end(), "shutdown planner"), journal().end());
    EXPECT_NE(std::find(journal().begin(), journal().end(), "shutdown quarantine"), journal().end());
    EXPECT_EQ(w.nav_item(Section::PLANNER), nullptr);
    EXPECT_EQ(w.extra_item(Extra::ORBEL_GUIDE), nullptr);
    // The current section is no longer on offer, so the window falls back to Settings.
    EXPECT_EQ(w._current_section(), Section::SETTINGS);
    // True from being built and false from the switch.
    EXPECT_EQ(page(Section::OVERVIEW)->orbel, (std::vector<bool>{true, false}));
    EXPECT_EQ(w.dirty_sections().size(), 12u);  // all marked, the visible one reloaded
    settle();
    // Sent by hand, because processEvents() called from a test does not carry out deferred
    // deletions the way a running event loop does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(planner_shutdowns, 1);  // deleted

    // The same flag again changes nothing.
    journal().clear();
    w._set_orbel_enabled(false);
    EXPECT_TRUE(journal().empty());

    // On again: offered, not built, built when opened with the flag.
    w._set_orbel_enabled(true);
    EXPECT_NE(w.nav_item(Section::PLANNER), nullptr);
    EXPECT_EQ(w.built_page(Section::PLANNER), nullptr);
    EXPECT_EQ(w._current_section(), Section::SETTINGS);
    w._select_section(Section::PLANNER);
    // One entry again: this is a new page told once when built, not the old one brought back.
    EXPECT_EQ(page(Section::PLANNER)->orbel, std::vector<bool>{true});
}

TEST_F(MainWindowTest, SwitchingOffKeepsACurrentSectionThatStaysOnOffer)
{
    set_orbel(true);
    auto& w = make();
    settle();
    w._select_section(Section::NIGHTS);
    w._set_orbel_enabled(false);
    EXPECT_EQ(w._current_section(), Section::NIGHTS);
    // One reload from being shown and one from the switch; the section stays, so the user keeps
    // their place.
    EXPECT_EQ(page(Section::NIGHTS)->reloads, 2);
}

TEST_F(MainWindowTest, ShutdownStopsBuiltPagesOnceInBuildOrderDespiteFailures)
{
    auto& w = make();
    settle();
    w._select_section(Section::SAFETY);
    w._select_section(Section::PROJECTS);
    // Safety sits in the middle of the build order, so Projects after it proves that a throwing
    // page does not keep the later ones from being stopped.
    page(Section::SAFETY)->throw_on_shutdown = true;
    journal().clear();
    log::Capture capture;
    w.shutdown();
    w.shutdown();
    // Three entries from two calls: the second shutdown() does nothing. The throwing page is
    // listed because the fake writes to the journal before it throws.
    EXPECT_EQ(journal(), (std::vector<std::string>{"shutdown overview", "shutdown safety", "shutdown projects"}));
    bool logged = false;
    for (const auto& r : capture.records())
        if (r.message.find("failed to stop its background work") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
    // A wait cursor set during the shutdown must be taken back even when a page throws.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, CloseSavesStateAndShutsDown)
{
    auto& w = make();
    settle();
    w.show();
    settle();
    w._select_section(Section::PROJECTS);
    settle();
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).contains("window/section"));
    w.close();
    // Read with no flush in the test, so the values have to be in place by the time close()
    // returns.
    QSettings settings(ORG_NAME, APP_NAME);
    EXPECT_FALSE(settings.value("window/geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("window/state").toByteArray().isEmpty());
    EXPECT_EQ(settings.value("window/section").toString(), "projects");
    const auto& calls = journal();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "shutdown overview"), calls.end());
    EXPECT_EQ(calls.back(), "shutdown projects");
}

TEST_F(MainWindowTest, BreadcrumbAndDetail)
{
    auto& w = make();
    settle();
    w._select_section(Section::PROJECTS);
    emit page(Section::PROJECTS)->breadcrumb_changed("M31 / Nights");
    // Group, section and then the page's own detail; an empty detail drops the last part together
    // with its separator.
    EXPECT_EQ(w.breadcrumb_text(), "My projects / Projects / M31 / Nights");
    emit page(Section::PROJECTS)->breadcrumb_changed("");
    EXPECT_EQ(w.breadcrumb_text(), "My projects / Projects");
    emit page(Section::PROJECTS)->breadcrumb_changed("M31");
    w._select_section(Section::SITES);
    EXPECT_EQ(w.breadcrumb_text(), "Capture planning / Sites");
    // A rebuild is no section change: the detail stays, nothing reloads.
    emit page(Section::SITES)->breadcrumb_changed("Backyard");
    const int reloads = page(Section::SITES)->reloads;
    // Collapsing builds the rail anew, which selects the current entry again. That must not count
    // as a change of section, or the detail would be lost and the page reloaded.
    w._set_navigation_expanded(false);
    EXPECT_EQ(w.breadcrumb_text(), "Capture planning / Sites / Backyard");
    EXPECT_EQ(page(Section::SITES)->reloads, reloads);
    // A hidden page whose read lands late names what it shows only for itself.
    emit page(Section::PROJECTS)->breadcrumb_changed("NGC 7635 / Overview");
    EXPECT_EQ(w.breadcrumb_text(), "Capture planning / Sites / Backyard");
}

TEST_F(MainWindowTest, CollapsedRailKeepsSelectionAndIsRemembered)
{
    auto& w = make();
    settle();
    w._select_section(Section::CALIBRATION);
    w._set_navigation_expanded(false);
    QTreeWidget* tree = w.navigation_tree();
    EXPECT_EQ(tree->topLevelItemCount(), 12);  // no headers: eleven sections and one tour entry
    for (int i = 0; i < tree->topLevelItemCount(); ++i) EXPECT_TRUE(tree->topLevelItem(i)->text(0).isEmpty());
    EXPECT_EQ(w._current_section(), Section::CALIBRATION);
    // The collapsed entries have no text, so the tooltip carries the title and the key.
    EXPECT_EQ(w.nav_item(Section::SITES)->toolTip(0), "Sites  (Ctrl+7)");
    settings_writes::flush();
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).value("window/navigationExpanded").toBool());
    // The second window reads the stored state. The first is gone before that, so the state can
    // only come from the settings.
    window.reset();
    make();
    EXPECT_FALSE(window->navigation_expanded());
}

TEST_F(MainWindowTest, NavigationRectForTourAnchors)
{
    auto& w = make();
    // A fixed size and a shown window, because a rail entry has a rectangle only once the tree is
    // laid out.
    w.resize(1400, 900);
    w.show();
    settle();
    // An unknown key gives an empty result instead of an empty rectangle, so a tour can tell that
    // there is nothing to point at.
    EXPECT_FALSE(w._navigation_rect("nowhere"));
    EXPECT_FALSE(w._navigation_rect("planner"));  // not on offer
    auto rect = w._navigation_rect("overview");
    ASSERT_TRUE(rect);
    EXPECT_GT(rect->width(), 0);
    EXPECT_TRUE(w._navigation_rect("guide"));
}

TEST_F(MainWindowTest, SearchOffersSectionsFromOneLetterAndArchiveHitsFromTwo)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES"
               " ('Sadr Region', 'active', 0, 1, 'x'), ('Settings Nebula', 'active', 0, 1, 'x')");
    });
    auto& w = make();
    settle();
    search(w, "s");
    std::vector<std::string> titles;
    for (const auto& h : w.search_results()) titles.push_back(h.title);
    // Titles match anywhere and in any case: "Projects" by its last letter, "File browser" by the
    // s inside it. "Getting started" is missing because tours are not sections.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Projects", "Sessions", "Data safety", "File browser", "Sites", "Assistant",
                                        "Settings"}));
    // Hits with a record id come from the archive. Both projects contain an s, yet one letter does
    // not search the archive.
    for (const auto& h : w.search_results()) EXPECT_FALSE(h.record_id);
    search(w, "se");
    ASSERT_FALSE(w.search_results().empty());
    // Sections come before archive hits, so the project "Settings Nebula" is last although its
    // name starts with the typed text.
    EXPECT_EQ(w.search_results()[0].title, "Sessions");
    EXPECT_EQ(w.search_results().back().title, "Settings Nebula");
    EXPECT_EQ(w.search_entries()[0], "Sessions  —  My projects");
    EXPECT_EQ(w.search_entries().back(), "Settings Nebula  —  My projects");
    search(w, "plan");
    // The planner is not on offer with ORBEL off, so the search must not lead to it.
    for (const auto& h : w.search_results()) EXPECT_NE(h.title, "ORBEL Planner");
}

TEST_F(MainWindowTest, SearchDropsRepeatsKeepsTenAndOpensTheChosenHit)
{
    db::session_scope([](db::Session& s) {
        // The nine projects get the ids 1 to 9 in a fresh table, so "Settings 3" is id 4, which
        // the opener check further down relies on.
        for (int i = 0; i < 9; ++i)
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                      " VALUES (?, 'active', 0, 1, 'x')",
                      "Settings " + std::to_string(i));
        // Both spellings map to the same name, and the frame below carries that name too, so one
        // telescope can be found by several ways.
        s.exec("INSERT INTO equipment_alias (kind, raw_name, canonical_name) VALUES"
               " ('telescope', 'RedCat', 'RedCat'), ('telescope', 'Redcat 51', 'RedCat')");
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'vol-a')");
        s.exec("INSERT INTO frame (storage_location_id, relative_path, telescope, analysis_status,"
               " analysis_status_source, created_at) VALUES (1, 'x.fits', 'RedCat', 'included', 'auto', 'x')");
    });
    auto& w = make();
    settle();
    search(w, "settings");
    // Nine projects match but the archive gives at most eight hits, and with the Settings section
    // in front that makes nine.
    EXPECT_EQ(w.search_results().size(), 9u);  // the section, then 8 archive hits (its limit)
    EXPECT_EQ(w.search_results()[0].section, "settings");

    search(w, "redcat");
    // The alias and the header string give the same hit twice; it is listed once.
    ASSERT_EQ(w.search_results().size(), 1u);
    EXPECT_EQ(w.search_entries()[0], "RedCat  —  Telescope");
    // Typing on with the same hits leaves the menu's entries as they are; new
    // hits replace them.
    const QList<QAction*> shown = w.search_menu()->actions();
    search(w, "redca");
    EXPECT_EQ(w.search_menu()->actions(), shown);
    search(w, "settings 8");
    ASSERT_EQ(w.search_entries().size(), 1);
    EXPECT_NE(w.search_menu()->actions(), shown);
    EXPECT_TRUE(w.search_entries()[0].startsWith("Settings 8"));

    search(w, "settings 3");
    ASSERT_EQ(w.search_results().size(), 1u);
    // Return pressed while the typed text is still being looked up opens its
    // first hit once it is there.
    w.search_field()->setText("settings 3");
    w._activate_search_result();
    settle();
    // Opening a hit clears both the field and the results, so the old hits cannot be opened a
    // second time.
    EXPECT_TRUE(w.search_field()->text().isEmpty());
    EXPECT_TRUE(w.search_results().empty());
    EXPECT_EQ(w._current_section(), Section::PROJECTS);
    EXPECT_EQ(journal().back(), "show_project 4");
    // Nothing found: Return does nothing.
    search(w, "zzz");
    w._activate_search_result();
    EXPECT_EQ(w._current_section(), Section::PROJECTS);
    w.search_field()->setText("zzzz");
    // Return is pressed on a search that finds nothing. The waiting request must end with that
    // search, or the next one with a hit would open it unasked.
    w._activate_search_result();
    settle();
    search(w, "settings 3");  // a later search does not open anything by itself
    EXPECT_EQ(w._current_section(), Section::PROJECTS);
    EXPECT_FALSE(w.search_results().empty());
}

TEST_F(MainWindowTest, SearchDetailWording)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'vol-a')");
        s.exec("INSERT INTO frame (storage_location_id, relative_path, file_name, instrument, telescope,"
               " analysis_status, analysis_status_source, created_at) VALUES"
               " (1, 'x.fits', 'x.fits', 'Qhy 268M', 'Qhy scope', 'included', 'auto', 'x')");
        s.exec("INSERT INTO filter_definition (raw_name, kind) VALUES ('Qhy L', 'broadband')");
    });
    auto& w = make();
    settle();
    search(w, "qhy");
    EXPECT_EQ(w.search_entries(), (QStringList{"Qhy 268M  —  Camera", "Qhy scope  —  Telescope", "Qhy L  —  Filter"}));
    // A camera has no page of its own, so its hit opens the Equipment section.
    w._activate_archive_hit(w.search_results()[0]);
    EXPECT_EQ(w._current_section(), Section::FILTERS);
}

TEST_F(MainWindowTest, SearchAndTotalsAnswerTheLatestRequestOffTheGuiThread)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('a', 'vol-a')");
        s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES"
               " ('Heart Nebula', 'active', 0, 1, 'x'), ('Soul Nebula', 'active', 0, 1, 'x')");
    });
    auto& w = make();
    settle();
    EXPECT_EQ(w.archive_text(), "No archive scanned");

    // Typing on: only the last text's hits are shown.
    w._update_search_results("he");
    w._update_search_results("hea");
    w._update_search_results("sou");
    w._update_search_results("soul");
    settle();
    ASSERT_EQ(w.search_results().size(), 1u);
    EXPECT_EQ(w.search_results()[0].title, "Soul Nebula");

    // A scan holding the writer lock does not hold up the search or the totals.
    auto engine = db::init();
    // A second connection to the same file, apart from the engine's sessions, so it can keep its
    // transaction open while the window works.
    db::Connection writer(engine->path().string());
    db::configure_connection(writer);
    // Takes the write lock at once instead of at the first write.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO frame (storage_location_id, relative_path, frame_type, exposure_seconds,"
                " file_size_bytes, analysis_status, analysis_status_source, created_at) VALUES"
                " (1, 'a.fits', 'light', 10.2, 10, 'included', 'auto', 'x')");
    // The writer holds its lock until after these calls, on this very
    // thread: a window that read or wrote on its own connection here could
    // only wait for it. None of its statements runs on the window's thread.
    {
        test::GuiStatements on_window_thread;
        w._update_search_results("heart");
        w.refresh();
        EXPECT_EQ(on_window_thread.count(), 0) << on_window_thread.statements();
    }
    settle();
    ASSERT_EQ(w.search_results().size(), 1u);
    EXPECT_EQ(w.search_results()[0].title, "Heart Nebula");
    // The row is written but not committed, so other connections still read the state before it.
    EXPECT_EQ(w.archive_text(), "No archive scanned");  // the scan has not committed yet
    writer.exec("COMMIT");

    // Changes reported while a read runs: the figures shown are the newest.
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO frame (storage_location_id, relative_path, frame_type, exposure_seconds,"
               " file_size_bytes, analysis_status, analysis_status_source, created_at) VALUES"
               " (1, 'b.fits', 'light', 10.2, 10, 'included', 'auto', 'x'),"
               " (1, 'c.fits', 'light', 10.2, 10, 'included', 'auto', 'x')");
    });
    // Two requests in a row: the first may read while the second is waiting, and the figures after
    // settling must include all three frames.
    w.refresh();
    w.refresh();
    settle();
    // 3 times 10.2 s is 30.6 s, shown as 1 min and not cut down to 0.
    EXPECT_EQ(w.archive_text(), "3 frames, 3 lights, 1 min integration");
}

TEST_F(MainWindowTest, ShortcutsDoNothingWhileATourCoversTheWindow)
{
    auto& w = make();
    w.show();
    settle();
    // Sends the shortcut event straight to the action, which does not need the window to have the
    // keyboard focus, as a simulated key press would.
    auto press = [](QAction* action) {
        QShortcutEvent event(action->shortcut(), 0);
        QCoreApplication::sendEvent(action, &event);
        settle();
    };
    QAction* sessions = w.section_shortcuts().at(Section::NIGHTS);
    w.start_guide();
    settle();
    ASSERT_TRUE(w.tour_covers_window());
    // Read after the tour has opened, since a tour step may itself change the section.
    const auto under_tour = w._current_section();
    press(sessions);
    EXPECT_EQ(w._current_section(), under_tour);

    w.guide_controller()->stop();
    settle();
    EXPECT_FALSE(w.tour_covers_window());
    press(sessions);
    EXPECT_EQ(w._current_section(), Section::NIGHTS);
}

TEST_F(MainWindowTest, DesignReportedByTheSettingsPageAppliesOnlyWhenItDiffers)
{
    auto& w = make();
    settle();
    w._select_section(Section::SETTINGS);
    QSettings settings(ORG_NAME, APP_NAME);
    EXPECT_EQ(w.theme_action()->text(), "Light design");
    // False is the dark design, which is already active, so nothing is stored.
    emit page(Section::SETTINGS)->theme_selected(false);
    EXPECT_FALSE(settings.contains("appearance/theme"));
    emit page(Section::SETTINGS)->theme_selected(true);
    settings_writes::flush();
    // This settings object was opened before the change, so it is synchronised to take in what the
    // writer wrote.
    settings.sync();
    EXPECT_EQ(settings.value("appearance/theme").toString(), "light");
    EXPECT_TRUE(w.theme_action()->isChecked());
    // The text names the design a click would switch to, not the one in use.
    EXPECT_EQ(w.theme_action()->text(), "Dark design");
    EXPECT_EQ(w._current_section(), Section::SETTINGS);  // the rail rebuild kept it
}

TEST_F(MainWindowTest, LanguageChangeStoresAndAsksForARestartOnce)
{
    auto& w = make();
    settle();
    int boxes = 0;
    QTimer closer;
    // The restart question is modal and blocks _set_interface_language(), so a timer has to close
    // it. It counts the boxes, which shows below that the first two calls opened none.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++boxes;
            modal->close();
        }
    });
    closer.start(20);
    w._set_interface_language("system");  // already in force
    w._set_interface_language("it");      // not supported
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).contains("interface/language"));
    w._set_interface_language("de");
    EXPECT_EQ(boxes, 1);
    settings_writes::flush();
    EXPECT_EQ(QSettings(ORG_NAME, APP_NAME).value("interface/language").toString(), "de");
    // The actions carry their language code as data, and exactly the one for the stored language
    // may be checked.
    for (QAction* a : w.language_actions()) EXPECT_EQ(a->isChecked(), a->data().toString() == "de");
}

TEST_F(MainWindowTest, AnExceptionInAHandlerIsLoggedAndTheWindowGoesOn)
{
    auto& w = make();
    settle();
    w._select_section(Section::PROJECTS);
    page(Section::PROJECTS)->throw_on_reload = true;
    log::Capture capture;
    // Projects is visible, so it is reloaded inside this emit and throws. That the emit returns
    // here at all shows that the exception was caught before it reached the test.
    emit page(Section::PROJECTS)->changed();
    bool logged = false;
    for (const auto& r : capture.records())
        if (r.message.rfind("unhandled exception", 0) == 0) logged = true;
    EXPECT_TRUE(logged);
    // Switched off again so that the section change below tests the window and not a second
    // failure.
    page(Section::PROJECTS)->throw_on_reload = false;
    w._select_section(Section::SITES);
    EXPECT_EQ(w._current_section(), Section::SITES);
}

TEST_F(MainWindowTest, RestartAfterADatabaseReplacement)
{
    auto& w = make();
    settle();
    w.show();
    // The opener's result says whether the database was replaced and a restart is due; the
    // relauncher's says whether the new instance could be started. Both are stubbed, so no process
    // is started here.
    w.set_database_copies_opener([](QWidget*) { return true; });
    w.set_relauncher([] { return true; });
    w._on_backups();
    EXPECT_FALSE(w.isVisible());
    // The pages were stopped on the way out, as in a normal close.
    EXPECT_EQ(journal().back(), "shutdown overview");
}

TEST_F(MainWindowTest, EveryStandardPageOpens)
{
    // With the switch off two sections are not on offer, and this loop over all sections would
    // fail on them.
    set_orbel(true);
    auto& w = make(false);
    settle();
    for (Section s : all_sections()) {
        w._select_section(s);
        EXPECT_EQ(w._current_section(), s) << section_key(s).toStdString();
        EXPECT_NE(w.built_page(s), nullptr);
    }
    EXPECT_EQ(w.pages().size(), 13u);
    w.shutdown();
}

TEST_F(MainWindowTest, SafetyPageReadsInTheBackground)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES"
               " ('A', 'active', 0, 1, 'x'), ('B', 'active', 0, 1, 'x')");
        // The safety overview lists projects that hold raw frames.
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Disk', 'vol-x')");
        s.exec("INSERT INTO frame (project_id, storage_location_id, relative_path, analysis_status,"
               " analysis_status_source, created_at) VALUES (1, 1, 'a.fits', 'included', 'auto', 'x'),"
               " (2, 1, 'b.fits', 'included', 'auto', 'x')");
    });
    // Used by itself, without a main window, so nothing else can start or repeat a read.
    SafetyPage page(nullptr);
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.has_report());
    int loaded = 0;
    QObject::connect(&page, &Page::loaded, [&] { ++loaded; });
    page.reload();
    // True as soon as reload() returns: the report is still being read and arrives through the
    // event loop.
    EXPECT_TRUE(page.busy());
    QElapsedTimer timer;
    timer.start();
    while (page.busy() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(page.has_report());
    EXPECT_TRUE(page.error().isEmpty());
    EXPECT_EQ(page.project_count(), 2);
    // Called twice on an idle page to show that neither a finished read nor an earlier shutdown
    // upsets it.
    page.shutdown();
    page.shutdown();
}

namespace {

// The action of a menu entry, found by its text in the menu bar.
QAction* menu_action(MainWindow& w, const QString& text)
{
    // Looks at the entries directly inside the top-level menus, not in submenus. The text must
    // match in full, with the ampersand and the ellipsis; otherwise the result is null.
    for (QAction* top : w.menuBar()->actions())
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions())
                if (a->text() == text) return a;
    return nullptr;
}

// Answers the next modal window with `answer` and records what it was.
struct ModalAnswer {
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer))
    {
        // Captures this, which works because the timer is a member and stops with the object.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The class name with its namespace, as Qt's meta-object gives it, so a test can
                // tell which dialog opened without casting.
                seen.push_back(modal->metaObject()->className());
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    texts.push_back(box->windowTitle() + "|" + box->text());
                answer_(modal);
            }
        });
        timer.start(20);
    }
    std::function<void(QWidget*)> answer_;
    QTimer timer;
    std::vector<std::string> seen;
    QStringList texts;
};

}  // namespace

TEST_F(MainWindowTest, GettingStartedTourIsOfferedOnceAndReopensFromMenuAndRail)
{
    auto& w = make();
    w.resize(1400, 900);
    w.show();
    settle();
    EXPECT_EQ(w.guide_controller(), nullptr);  // built on first use
    // Opens the tour and returns true on the first call. The flag is stored when the tour opens,
    // not when it is finished, so a tour broken off is not offered again.
    ASSERT_TRUE(w.offer_guide_on_first_start());
    GuideController* guide = w.guide_controller();
    ASSERT_NE(guide, nullptr);
    settings_writes::flush();
    EXPECT_TRUE(QSettings(ORG_NAME, APP_NAME).value("guide/introShown").toBool());
    ASSERT_NE(guide->overlay(), nullptr);
    EXPECT_TRUE(guide->overlay()->isVisible());
    EXPECT_EQ(guide->overlay()->eyebrow_label()->text(), "STEP 1 OF 7");
    EXPECT_FALSE(w.offer_guide_on_first_start());  // offered once only
    EXPECT_EQ(w.guide_controller(), guide);

    // The import step points at the toolbar's import button, found by its anchor.
    guide->advance();
    // A step finds its targets after the event loop has turned, so the overlay is read after
    // settling.
    settle();
    ASSERT_EQ(guide->overlay()->targets().size(), 1u);
    // The setup step opens the Equipment section and cuts out its rail entry.
    guide->advance();
    settle();
    EXPECT_EQ(w._current_section(), Section::FILTERS);
    ASSERT_FALSE(guide->overlay()->targets().empty());
    // The cut-out is compared with the rail entry's own rectangle, so it follows any change in the
    // layout.
    EXPECT_EQ(guide->overlay()->targets()[0], *w._navigation_rect("filters"));
    guide->stop();
    settle();
    // Stopping removes the overlay but keeps the controller, which the menu and the rail use again
    // below.
    EXPECT_EQ(guide->overlay(), nullptr);

    // The Help menu reopens it at step 1.
    QAction* menu = menu_action(w, "&Getting started…");
    ASSERT_NE(menu, nullptr);
    menu->trigger();
    ASSERT_NE(guide->overlay(), nullptr);
    EXPECT_EQ(guide->index(), 0);
    guide->stop();
    settle();

    // So does the rail entry, without changing the section or the breadcrumb.
    w._select_section(Section::SITES);
    const QString crumb = w.breadcrumb_text();
    // Sent as a click, because tour entries cannot be selected and so do not go through the change
    // of section.
    emit w.navigation_tree()->itemClicked(w.extra_item(Extra::GUIDE), 0);
    ASSERT_NE(guide->overlay(), nullptr);
    EXPECT_EQ(guide->index(), 0);
    EXPECT_EQ(w._current_section(), Section::SITES);
    EXPECT_EQ(w.breadcrumb_text(), crumb);
    guide->stop();
}

TEST_F(MainWindowTest, TourAlreadyOfferedDoesNotOpenAtStart)
{
    // Stored before the window is built, as a previous run of the application would have left it.
    QSettings(ORG_NAME, APP_NAME).setValue("guide/introShown", true);
    auto& w = make();
    w.show();
    settle();
    EXPECT_FALSE(w.offer_guide_on_first_start());
    // The controller is made by the offer all the same; only the overlay must be missing.
    ASSERT_NE(w.guide_controller(), nullptr);
    EXPECT_EQ(w.guide_controller()->overlay(), nullptr);
}

TEST_F(MainWindowTest, OrbelTourOfferedOnceWhenSwitchedOnWhileVisible)
{
    auto& w = make();
    settle();
    // Not visible: switching on offers nothing.
    w._set_orbel_enabled(true);
    EXPECT_EQ(w.orbel_guide_controller(), nullptr);
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).contains("guide/orbelShown"));
    w._set_orbel_enabled(false);

    w.resize(1400, 900);
    w.show();
    settle();
    w._set_orbel_enabled(true);
    GuideController* tour = w.orbel_guide_controller();
    ASSERT_NE(tour, nullptr);
    ASSERT_NE(tour->overlay(), nullptr);
    settings_writes::flush();
    EXPECT_TRUE(QSettings(ORG_NAME, APP_NAME).value("guide/orbelShown").toBool());
    EXPECT_EQ(tour->step_count(), 6);

    // The thresholds step opens the settings section at its ORBEL category.
    journal().clear();
    tour->advance();
    settle();
    EXPECT_EQ(w._current_section(), Section::SETTINGS);
    EXPECT_NE(std::find(journal().begin(), journal().end(), "show_category orbel"), journal().end());
    tour->stop();
    settle();

    // Off and on again: no second offer, but the rail entry opens it.
    w._set_orbel_enabled(false);
    w._set_orbel_enabled(true);
    // The stored flag holds back a second offer. The controller outlives the switching off and on,
    // so the pointer from before can still be used.
    EXPECT_EQ(tour->overlay(), nullptr);
    emit w.navigation_tree()->itemClicked(w.extra_item(Extra::ORBEL_GUIDE), 0);
    ASSERT_NE(tour->overlay(), nullptr);
    EXPECT_EQ(tour->index(), 0);
    tour->stop();
}

TEST_F(MainWindowTest, AboutOpensTheAboutWindowModally)
{
    auto& w = make();
    w.show();
    settle();
    QString title;
    // Takes the title inside the answer, before the dialog is closed and possibly destroyed.
    ModalAnswer answer([&](QWidget* modal) {
        title = modal->windowTitle();
        modal->close();
    });
    QAction* about = menu_action(w, "&About KELDARY");
    ASSERT_NE(about, nullptr);
    // Returns only once the dialog is closed, so the records are complete on the next line.
    about->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0], "keldary::ui::AboutDialog");
    EXPECT_EQ(title, "About KELDARY");
}

TEST_F(MainWindowTest, DatabaseCopiesWindowOpensAndClosingItRestartsNothing)
{
    auto& w = make();
    w.show();
    settle();
    int relaunches = 0;
    w.set_relauncher([&] {
        ++relaunches;
        return true;
    });
    ModalAnswer answer([](QWidget* modal) { modal->close(); });
    QAction* copies = menu_action(w, "&Database copies…");
    ASSERT_NE(copies, nullptr);
    copies->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0], "keldary::ui::BackupDialog");
    // Closing the dialog without replacing anything asks for no restart, and the window stays
    // open.
    EXPECT_EQ(relaunches, 0);
    EXPECT_TRUE(w.isVisible());

    // The data-safety page asks for the same window.
    answer.seen.clear();
    w._select_section(Section::SAFETY);
    // The dialog opens and is closed within this emit. The exact comparison also shows that one
    // request opens one dialog.
    emit page(Section::SAFETY)->database_copies_requested();
    EXPECT_EQ(answer.seen, (std::vector<std::string>{"keldary::ui::BackupDialog"}));
}

TEST_F(MainWindowTest, RealResetInTheCopiesWindowRestartsTheWindow)
{
    auto& w = make();
    w.show();
    settle();
    int relaunches = 0;
    w.set_relauncher([&] {
        ++relaunches;
        return true;
    });
    // The window as the user gets it, with its questions answered here.
    w.set_database_copies_opener([](QWidget* parent) {
        BackupDialog dialog(parent);
        // The reset has to be confirmed by a typed word, which this stub supplies; the other stubs
        // stand for message boxes that would block the test.
        dialog.ask_text = [](QWidget*, const QString&, const QString&) { return std::optional<QString>("RESET"); };
        dialog.inform = [](QWidget*, const QString&, const QString&) {};
        dialog.warn = [](QWidget*, const QString& title, const QString& text) {
            ADD_FAILURE() << title.toStdString() << ": " << text.toStdString();
        };
        // Queued for the event loop that exec() starts, so the reset runs while the dialog is
        // open, as it does for a user. Calling it before exec() would ask for the restart of a
        // dialog not yet shown.
        QTimer::singleShot(0, &dialog, [&] { dialog.reset_database(); });
        dialog.exec();
        return dialog.restart_requested;
    });
    w._on_backups();
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(w.isVisible());  // closed through the normal close path
    // The geometry is written on closing, so its presence shows that the restart did not skip the
    // steps of a normal close.
    EXPECT_TRUE(QSettings(ORG_NAME, APP_NAME).contains("window/geometry"));
}

TEST_F(MainWindowTest, FailedRelaunchWarnsAndKeepsTheWindowOpen)
{
    auto& w = make();
    w.show();
    settle();
    w.set_database_copies_opener([](QWidget*) { return true; });
    w.set_relauncher([] { return false; });
    log::Capture capture;
    ModalAnswer answer([](QWidget* modal) { modal->close(); });
    w._on_backups();
    // Title and text are kept as one string with a bar between them, so a single prefix check
    // covers both.
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(answer.texts[0].startsWith("Restart KELDARY|The database was replaced, but KELDARY could not start"));
    EXPECT_TRUE(w.isVisible());
    bool logged = false;
    for (const auto& r : capture.records())
        if (r.message == "restart: starting a fresh instance failed" && r.level == log::Level::Error) logged = true;
    EXPECT_TRUE(logged);
    // No page may have been stopped: with no new instance running, this window has to remain
    // usable.
    for (const auto& [section, p] : w.pages()) EXPECT_EQ(static_cast<FakePage*>(p)->shutdowns, 0);
}

TEST_F(MainWindowTest, DesignSwitchAppliesTheDesignAndRedrawsRailAndMark)
{
    auto& w = make();
    settle();
    // Copied before the switch, because the theme's colours are globals that change with the
    // active design.
    const QColor dark_muted = theme::TEXT_MUTED;
    // Drawn into an image, since icons cannot be compared by their pixels directly.
    const QImage dark_icon = w.nav_item(Section::PROJECTS)->icon(0).pixmap(18, 18).toImage();
    w.theme_action()->trigger();
    settings_writes::flush();
    EXPECT_EQ(QSettings(ORG_NAME, APP_NAME).value("appearance/theme").toString(), "light");
    EXPECT_EQ(theme::BACKGROUND, QColor("#f4f6f9"));  // the light design is active
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#f4f6f9"));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_NE(theme::TEXT_MUTED, dark_muted);
    // Group headers and icons are drawn again in the new colours.
    QTreeWidgetItem* header = w.navigation_tree()->topLevelItem(0);
    EXPECT_EQ(header->foreground(0).color(), theme::TEXT_MUTED);
    EXPECT_NE(w.nav_item(Section::PROJECTS)->icon(0).pixmap(18, 18).toImage(), dark_icon);
    EXPECT_FALSE(w.nav_item(Section::PROJECTS)->icon(0).isNull());
    // Looked up by object name. The check is that the mark still has a picture after it was drawn
    // again.
    auto* mark = w.findChild<QLabel*>("appMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->pixmap().isNull());

    // Switches back, which proves that the action works in both directions. The theme stays stored
    // as "dark", so TearDown still removes the style sheet and the palette.
    w.theme_action()->trigger();
    EXPECT_EQ(theme::BACKGROUND, QColor("#0f1319"));
    settings_writes::flush();
    EXPECT_EQ(QSettings(ORG_NAME, APP_NAME).value("appearance/theme").toString(), "dark");
}
