// A user's walk through every section of the real window over a small archive:
// the window's thread runs no catalogue statement of its own, whatever page is
// opened, refreshed or looked into. A read there freezes the window for as long
// as the catalogue takes, which at a million frames is seconds.
#include "db/engine.h"
#include "db/features.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/fileops/assistant.h"
#include "ui/fileops/organise_page.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

using namespace keldary;
using namespace keldary::ui;

namespace {

using test::settle_for;

// Each test drives a real MainWindow over a newly written fixture catalogue and puts a
// GuiStatements counter around one user action at a time. The action only starts a page's reads,
// so the event loop is left to run before the count is compared with zero; a statement run late,
// while an answer is being shown, is therefore caught too. The counter's scope decides what is
// charged to an action, so set-up and navigation that are not under test have to finish before it
// is created.
class WindowThreadReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the window is built and again in TearDown, so settings stored by one test
        // cannot shape the window of the next.
        QSettings(ORG_NAME, APP_NAME).clear();
        fixture_ = test::write_projects_fixture(400, 12);
        // The ORBEL sections are off on a new catalogue; the walk opens them too.
        db::session_scope([&](db::Session& s) { features::save(s, features::Features{true}); });
        // The catalogue and the feature switches are written first, so the window starts up with
        // both already in place.
        window_ = std::make_unique<MainWindow>();
        window_->setAttribute(Qt::WA_DontShowOnScreen);
        window_->resize(1280, 800);
        window_->show();
        // Start-up work gets its turn here, before a test creates its first counter.
        settle_for(300);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so window_ may still be null.
        if (window_) window_->shutdown();
        window_.reset();
        QSettings(ORG_NAME, APP_NAME).clear();
    }

    // Lets a page's background reads answer and their turns run.
    static void settle() { settle_for(400); }

    // Members are destroyed in reverse order, so home_, declared first, outlives the window.
    test::TempDataHome home_;
    test::ProjectsFixture fixture_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowThreadReads, EverySectionOpensAndRefreshesWithoutAStatementOnTheWindowsThread)
{
    for (const Section section : all_sections()) {
        SCOPED_TRACE(section_key(section).toStdString());
        {
            // The inner block ends this counter before the reload below, so opening and refreshing
            // are counted separately.
            test::GuiStatements gui;
            window_->_select_section(section);
            settle();
            EXPECT_EQ(gui.count(), 0) << "opening:\n" << gui.statements();
        }
        Page* page = window_->built_page(section);
        // A missing page ends the whole test, as the reload needs it; a failed count above only
        // records the failure and the walk goes on.
        ASSERT_NE(page, nullptr);
        {
            test::GuiStatements gui;
            page->reload();
            settle();
            EXPECT_EQ(gui.count(), 0) << "refreshing:\n" << gui.statements();
        }
    }
}

TEST_F(WindowThreadReads, EveryDossierTabOfAProjectReadsInTheBackground)
{
    window_->_select_section(Section::PROJECTS);
    settle();
    auto* projects = qobject_cast<ProjectsSection*>(window_->built_page(Section::PROJECTS));
    // qobject_cast gives null for a page of another class as well as for no page, so this one
    // check covers both.
    ASSERT_NE(projects, nullptr);
    for (const int64_t project : {fixture_.dual_band, fixture_.large, fixture_.mosaic}) {
        SCOPED_TRACE("project " + std::to_string(project));
        {
            test::GuiStatements gui;
            projects->show_project(project);
            settle();
            EXPECT_EQ(gui.count(), 0) << "showing the project:\n" << gui.statements();
        }
        ProjectDetailPage* dossier = projects->dossier();
        ASSERT_NE(dossier, nullptr);
        // The fixed settle may be too short for the large project, so the tabs are walked only
        // once loading has ended.
        ASSERT_TRUE(test::wait_for([&] { return !dossier->loading(); }, 20000));
        for (const QString& tab : dossier->tab_keys()) {
            SCOPED_TRACE(tab.toStdString());
            test::GuiStatements gui;
            dossier->show_tab(tab);
            settle();
            EXPECT_EQ(gui.count(), 0) << gui.statements();
        }
    }
}

TEST_F(WindowThreadReads, ShowingANightOrAFrameFromAnotherPageReadsInTheBackground)
{
    ASSERT_FALSE(fixture_.dual_band_sessions.empty());
    const int64_t block = fixture_.dual_band_sessions.front();
    // This lookup runs on the test's own thread, which is also the window's, so it has to come
    // before any counter exists.
    const auto frame = db::session_scope(
        [&](db::Session& s) { return s.scalar_int("SELECT min(id) FROM frame WHERE session_id = ?", block); });
    // In SQL, min() over no rows gives NULL, so a session without frames stops here, before the
    // lambdas below dereference frame.
    ASSERT_TRUE(frame);
    struct Ask {
        const char* name;
        Section section;
        std::function<void(Page&)> ask;
    };
    const std::vector<Ask> asks = {
        {"a night on the Sessions page", Section::NIGHTS, [&](Page& p) { p.show_session(block); }},
        {"a frame on the calibration page", Section::CALIBRATION, [&](Page& p) { p.show_frame(*frame); }},
        {"a frame on the quarantine page", Section::QUARANTINE, [&](Page& p) { p.show_frame(*frame); }},
        {"a project in the planner", Section::PLANNER, [&](Page& p) { p.plan_project(fixture_.dual_band); }},
    };
    for (const Ask& a : asks) {
        SCOPED_TRACE(a.name);
        window_->_select_section(a.section);
        settle();
        Page* page = window_->built_page(a.section);
        ASSERT_NE(page, nullptr);
        // Created only after the section has opened and settled, so the count covers the request
        // alone.
        test::GuiStatements gui;
        a.ask(*page);
        settle();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
}

TEST_F(WindowThreadReads, EachFileTaskListsWhatItWouldWorkOnInTheBackground)
{
    window_->_select_section(Section::ORGANISE);
    settle();
    auto* page = qobject_cast<OrganisePage*>(window_->built_page(Section::ORGANISE));
    ASSERT_NE(page, nullptr);
    for (const char* task : {"backup", "organise", "offload", "duplicates"}) {
        SCOPED_TRACE(task);
        test::GuiStatements gui;
        // Emitting the chooser's signal stands in for the user picking a task.
        emit page->chooser()->chosen(QString::fromLatin1(task));
        settle();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
}

}  // namespace
