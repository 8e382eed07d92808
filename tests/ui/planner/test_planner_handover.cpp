// A project handed over to the planner: its position, last site and a filter
// serving its least advanced open goal, the context strip, the project advice,
// the refusals, and a hand-over while a roadmap is being built.
#include "db/engine.h"
#include "domain/context/filters.h"
#include "domain/projects/capture_goals.h"
#include "planner_page_fixture.h"
#include "support/context_catalogue_support.h"
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/planner/planner_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>

#include <cmath>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::planner_ui;

namespace {

class PlannerHandoverTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    std::unique_ptr<PlannerPage> page;

    void SetUp() override
    {
        db::session_scope([](db::Session& s) { test::insert_planner_fixture(s); });
        page = std::make_unique<PlannerPage>();
        page->reload();
        settle();
    }
    // Waits for the lists and the night read-out to land.
    void settle()
    {
        ASSERT_TRUE(test::wait_for([&] { return !page->reading(); }));
    }
    void TearDown() override { page.reset(); }
    const PlannerPage::Widgets& w() const { return page->widgets(); }
    // Hands the project over and waits for its read to land.
    void hand_over(qint64 id)
    {
        page->plan_project(id);
        ASSERT_TRUE(test::wait_for([&] { return !page->plan_loading() && !page->reading(); }));
    }

    static int64_t project_id(const std::string& name)
    {
        return *db::session_scope(
            [&](db::Session& s) { return s.scalar_int("SELECT id FROM project WHERE name = ?", name); });
    }
    static void goals(const std::string& project, const std::vector<capture_goals::GoalDraft>& drafts)
    {
        const int64_t id = project_id(project);
        db::session_scope([&](db::Session& s) { capture_goals::replace(s, id, drafts); });
    }
};

}  // namespace

TEST_F(PlannerHandoverTest, ASignalGoalFillsBothTabsAndTheStrip)
{
    goals("M 42", {{"signal", "Ha", 36000.0, std::nullopt}, {"filter", "L", 3600.0, 12}});
    hand_over(project_id("M 42"));
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(page->plan()->focus_goal().label, "Ha");
    EXPECT_FALSE(w().context_strip->isHidden());
    EXPECT_EQ(w().focus_line->text(), "M 42 · 2 open goals · next: Ha (10 h 00 min)");
    EXPECT_EQ(w().provenance->text(), "Last used: Dark field");
    EXPECT_EQ(w().tabs->currentIndex(), 1);
    for (QComboBox* list : {w().targets, w().schedule_targets}) {
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->itemText(0), "M 42  (project target)");
    }
    EXPECT_TRUE(w().sites->currentText().startsWith("Dark field"));
    EXPECT_TRUE(w().schedule_sites->currentText().startsWith("Dark field"));
    // The first listed filter passing H-alpha, in both tabs.
    const QString chosen = w().filters->currentText();
    const auto bands = w().filters->currentData().value<FilterChoice>().bands;
    EXPECT_TRUE(std::any_of(bands.begin(), bands.end(), [](const auto& b) { return b.key == "Ha"; }));
    EXPECT_EQ(w().schedule_filters->currentText(), chosen);
    // The goal's filter is chosen already: the roadmap asks only to be built.
    EXPECT_EQ(w().schedule_summary->text(),
              "Target, site and filter are chosen: build the roadmap to colour the year.");

    // The advice follows the H-alpha row: nights = remaining / window, rounded up.
    const QString status = w().status->text();
    EXPECT_TRUE(status.endsWith("Model minimum only: weather, setup time and frames rejected later are not "
                                "included."))
        << status.toStdString();
    const WindowRow* ha = nullptr;
    for (const auto& row : page->rows())
        if (row.key == "Ha") ha = &row;
    ASSERT_NE(ha, nullptr);
    if (ha->minutes > 0.0) {
        const long long nights = (long long)std::ceil(36000.0 / (ha->minutes * 60.0));
        EXPECT_TRUE(
            status.contains(QString("The remaining 10 h 00 min needs at least %1 comparable nights.").arg(nights)))
            << status.toStdString();
    } else {
        EXPECT_TRUE(status.contains("window does not open for this project")) << status.toStdString();
    }

    // A broadband filter does not represent the signal goal.
    w().filters->setCurrentIndex(w().filters->findText("L"));
    settle();
    EXPECT_TRUE(w().status->text().contains(
        "The selected filter does not represent the open Ha goal. Choose a matching described filter."));
}

TEST_F(PlannerHandoverTest, AFilterGoalMatchesDespiteCaseAndSpacing)
{
    goals("M 42", {{"filter", "  lum   100 ", 7200.0, 12}});
    hand_over(project_id("M 42"));
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(w().filters->currentText(), "Lum 100");
    EXPECT_EQ(w().schedule_filters->currentText(), "Lum 100");
    EXPECT_TRUE(w().focus_line->text().endsWith("(2 h 00 min and 12 frames)")) << w().focus_line->text().toStdString();
    EXPECT_TRUE(w().status->text().contains("The limiting line for ")) << w().status->text().toStdString();
}

// What is left counts in its number: one frame, one comparable night.
TEST_F(PlannerHandoverTest, OneFrameAndOneNightLeftReadInTheSingular)
{
    goals("M 42", {{"filter", "Lum 100", 60.0, 1}});
    hand_over(project_id("M 42"));
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(w().focus_line->text(), "M 42 · 1 open goal · next: Lum 100 (1 min and 1 frame)");
    EXPECT_TRUE(w().status->text().contains("needs at least 1 comparable night. ")) << w().status->text().toStdString();
}

TEST_F(PlannerHandoverTest, RefusalsChangeNothingButTheStatus)
{
    w().tabs->setCurrentIndex(0);
    const QString target = w().targets->currentText();
    struct Case {
        const char* name;
        qint64 project;
        const char* status;
    };
    goals("Nowhere", {{"signal", "Ha", 3600.0, std::nullopt}});
    const Case cases[] = {
        {"an unknown project", 9999, "This project has no open capture goal."},
        {"a project without goals", project_id("M 42"), "This project has no open capture goal."},
        {"a project without a position", project_id("Nowhere"), "This project has no confirmed position to plan from."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hand_over(c.project);
        EXPECT_EQ(w().status->text(), c.status);
        EXPECT_FALSE(page->plan().has_value());
        EXPECT_TRUE(w().context_strip->isHidden());
        EXPECT_EQ(w().tabs->currentIndex(), 0);
        EXPECT_EQ(w().targets->currentText(), target);
    }
}

// In a window of 1024 x 700 the night tab's status line is below the month
// and its cards: a refusal written only there left the click with no
// visible effect. The tab scrolls the refusal into view.
TEST_F(PlannerHandoverTest, ARefusalIsBroughtIntoViewInASmallWindow)
{
    goals("Nowhere", {{"signal", "Ha", 3600.0, std::nullopt}});
    page->resize(800, 560);
    page->show();
    w().tabs->setCurrentIndex(0);
    auto* area = page->findChild<QScrollArea*>(QStringLiteral("plannerNightScroll"));
    ASSERT_NE(area, nullptr);
    const auto in_view = [&] {
        const QRect at(w().status->mapTo(area->viewport(), QPoint(0, 0)), w().status->size());
        return area->viewport()->rect().contains(at);
    };
    area->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(test::wait_for([&] { return w().status->height() > 0; }));
    ASSERT_FALSE(in_view()) << "the status line is in view before any refusal; the window is too tall to show it";
    hand_over(project_id("Nowhere"));
    EXPECT_EQ(w().status->text(), "This project has no confirmed position to plan from.");
    EXPECT_TRUE(test::wait_for(in_view)) << "the refusal stays below the fold";
}

// A goal no listed filter serves leaves the filter to the user, and the
// roadmap says so.
TEST_F(PlannerHandoverTest, AGoalWithoutAMatchingFilterAsksForOne)
{
    goals("M 42", {{"filter", "No such filter", 3600.0, std::nullopt}});
    hand_over(project_id("M 42"));
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(w().schedule_summary->text(),
              "Choose a physical filter and colour its exposure windows across the period.");
}

TEST_F(PlannerHandoverTest, ProvenanceWithoutBlocksAndWithASiteWithoutSkyBrightness)
{
    goals("Unpositioned", {{"signal", "OIII", 3600.0, std::nullopt}});
    hand_over(project_id("Unpositioned"));
    ASSERT_TRUE(page->plan().has_value());
    // The site list still shows a site, and the strip says the night is planned for it.
    ASSERT_GE(w().sites->currentIndex(), 0);
    EXPECT_EQ(w().provenance->text(),
              "No previous setup or site is assigned. The night is planned for " +
                  w().sites->currentData().value<SiteChoice>().name + ", as chosen in the site list.");

    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    db::session_scope([](db::Session& s) {
        s.exec("UPDATE session SET site_id = 3");
        s.exec("INSERT INTO equipment_setup (name, camera_name, telescope_name, color) VALUES "
               "('Refractor rig', 'Cam', 'Scope', '#8b6fcf')");
        s.exec("UPDATE session SET setup_id = 1");
    });
    w().sites->setCurrentIndex(1);
    hand_over(project_id("M 42"));
    EXPECT_EQ(w().provenance->text(), "Last used: Refractor rig · Unknown sky");
    EXPECT_EQ(w().sites->currentIndex(), 1);
    // Two hand-overs in a row: the second project replaces targets, plan and strip.
    EXPECT_EQ(w().targets->itemText(0), "M 42  (project target)");
    EXPECT_TRUE(w().focus_line->text().startsWith("M 42 · 1 open goal ·"));
}

TEST_F(PlannerHandoverTest, AHandOverDuringARoadmapRunCancelsIt)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    std::vector<QString> finished;
    QObject::connect(page->work(), &WorkReporter::finished, [&](const QString& m) { finished.push_back(m); });
    w().schedule_action->button->click();
    ASSERT_TRUE(page->schedule_running());
    hand_over(project_id("M 42"));
    const QString summary = w().schedule_summary->text();
    EXPECT_EQ(summary, "Target, site and filter are chosen: build the roadmap to colour the year.");
    ASSERT_TRUE(test::wait_until([&] { return !page->schedule_running(); }));
    EXPECT_EQ(w().schedule_summary->text(), summary);
    EXPECT_EQ(page->schedule_result(), nullptr);
    EXPECT_TRUE(w().schedule_heatmap->values().isEmpty());
    EXPECT_TRUE(w().schedule_targets->isEnabled());
    EXPECT_EQ(w().schedule_targets->itemText(0), "M 42  (project target)");
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished.back(), "Project roadmap cancelled");
}

TEST_F(PlannerHandoverTest, AHandOverReadsOffTheWindowsThreadAndThePageWaitsForIt)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    const QString status = w().status->text();
    const int64_t m42 = project_id("M 42");
    {
        test::StatementCounter window_statements(db::init()->connection());
        page->plan_project(m42);
        EXPECT_EQ(window_statements.count(), 0);
    }
    // Until the answer lands the page shows what it showed.
    EXPECT_TRUE(page->plan_loading());
    EXPECT_FALSE(page->plan().has_value());
    EXPECT_TRUE(w().context_strip->isHidden());
    EXPECT_EQ(w().status->text(), status);
    ASSERT_TRUE(test::wait_for([&] { return !page->plan_loading(); }));
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(page->plan()->project_name, "M 42");
}

TEST_F(PlannerHandoverTest, TheNewestHandOverWins)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    goals("Unpositioned", {{"signal", "OIII", 3600.0, std::nullopt}});
    page->plan_project(project_id("M 42"));
    hand_over(project_id("Unpositioned"));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(page->plan().has_value());
    EXPECT_EQ(page->plan()->project_name, "Unpositioned");
    EXPECT_TRUE(w().focus_line->text().startsWith("Unpositioned · 1 open goal ·"))
        << w().focus_line->text().toStdString();
    EXPECT_EQ(w().targets->itemText(0), "Unpositioned  (project target)");
}

TEST_F(PlannerHandoverTest, AHandOverStoppedWithThePageReportsNothing)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    const QString status = w().status->text();
    const QString target = w().targets->currentText();
    page->plan_project(project_id("M 42"));
    page->shutdown();
    EXPECT_FALSE(page->plan_loading());
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_FALSE(page->plan().has_value());
    EXPECT_TRUE(w().context_strip->isHidden());
    EXPECT_EQ(w().status->text(), status);
    EXPECT_EQ(w().targets->currentText(), target);
    // A hand-over after the end starts nothing.
    page->plan_project(project_id("M 42"));
    EXPECT_FALSE(page->plan_loading());
}

TEST_F(PlannerHandoverTest, HandOversShareTheArchiveInventoryUntilItCanHaveChanged)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    const int64_t m42 = project_id("M 42");
    auto& cache = filters::shared_inventory_cache();
    hand_over(m42);
    const int64_t walks = cache.reads();
    // Each hand-over reads on a thread of its own; with nothing committed
    // between them the second one walks no frame.
    hand_over(m42);
    EXPECT_EQ(cache.reads(), walks);
    // New goals change no count of the archive's filters: the kept inventory
    // still holds.
    goals("M 42", {{"signal", "OIII", 3600.0, std::nullopt}});
    hand_over(m42);
    EXPECT_EQ(cache.reads(), walks);
    ASSERT_TRUE(page->plan().has_value());
    // A filter described anew can change it: the next hand-over walks again.
    db::session_scope([](db::Session& s) {
        filters::FilterDescription d;
        d.kind = "broadband";
        d.effective_width_nm = 300.0;
        filters::save_definition(s, "L", d);
    });
    hand_over(m42);
    EXPECT_EQ(cache.reads(), walks + 1);
    ASSERT_TRUE(page->plan().has_value());
}

// A search still on its way when a hand-over lands was for the target the
// plan replaced: its answer is dropped.
TEST_F(PlannerHandoverTest, ASearchOvertakenByAHandOverIsDropped)
{
    goals("M 42", {{"signal", "Ha", 3600.0, std::nullopt}});
    page->plan_project(project_id("M 42"));
    // The hand-over's answer waits in the window's queue...
    const BackgroundJob* hand_over = test::job_named(*page, kPlanThread);
    ASSERT_NE(hand_over, nullptr);
    for (int i = 0; i < 12000 && !hand_over->answer_waiting(); ++i) QThread::msleep(5);
    ASSERT_TRUE(hand_over->answer_waiting());
    ASSERT_TRUE(page->plan_loading());
    // ...when a search is asked for.
    w().search->setText("M 31");
    w().find->click();
    ASSERT_TRUE(test::wait_for([&] { return !page->plan_loading() && !page->reading(); }));
    ASSERT_TRUE(page->plan().has_value());
    ASSERT_EQ(w().targets->count(), 1);
    EXPECT_EQ(w().targets->itemText(0), "M 42  (project target)");
    EXPECT_TRUE(w().status->text().startsWith("M 42: peaks at ")) << w().status->text().toStdString();
}
