// The planner page over a real catalogue: filling the lists, the read-out,
// the cards, the slider, both runs on their real threads, invalidation and
// shutdown.
#include "db/engine.h"
#include "domain/planner/planner_rank.h"
#include "domain/sky/targets.h"
#include "planner_page_fixture.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/night/night_chart.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/planner/planner_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::planner_ui;

namespace {

// Records a WorkReporter's signals.
struct WorkLog {
    std::vector<std::pair<QString, int>> started;
    std::vector<QString> finished;
    std::vector<std::pair<QString, QString>> failed;
    int progress = 0;
    explicit WorkLog(WorkReporter* work)
    {
        QObject::connect(work, &WorkReporter::started, [this](const QString& m, int t) { started.emplace_back(m, t); });
        QObject::connect(work, &WorkReporter::finished, [this](const QString& m) { finished.push_back(m); });
        QObject::connect(work, &WorkReporter::failed,
                         [this](const QString& t, const QString& m) { failed.emplace_back(t, m); });
        QObject::connect(work, &WorkReporter::progress, [this](int, int, const QString&) { ++progress; });
    }
};

class PlannerPageTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    std::unique_ptr<PlannerPage> page;

    void SetUp() override
    {
        db::session_scope([](db::Session& s) { test::insert_planner_fixture(s); });
        page = std::make_unique<PlannerPage>();
        page->resize(1400, 900);
        page->reload();
        settle();
    }
    void TearDown() override { page.reset(); }

    // Waits for the lists, a search and the night read-out to land.
    void settle()
    {
        ASSERT_TRUE(test::wait_until([&] { return !page->reading(); }));
    }

    const PlannerPage::Widgets& w() const { return page->widgets(); }
    void choose_filter(const QString& text)
    {
        const int index = w().filters->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        w().filters->setCurrentIndex(index);
        settle();
        // The cards of the previous night go with deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<QLabel*> card_labels(const char* tone) const
    {
        std::vector<QLabel*> out;
        for (auto* label : w().cards->findChildren<QLabel*>())
            if (label->property("tone").toString() == tone && !label->isHidden()) out.push_back(label);
        return out;
    }
};

}  // namespace

TEST_F(PlannerPageTest, ReloadFillsTheListsFromTheCatalogue)
{
    // Only sites with a known sky brightness are offered (Garden from its Bortle class).
    ASSERT_EQ(w().sites->count(), 2);
    EXPECT_EQ(w().sites->itemText(0), "Dark field  (SQM 21.35)");
    EXPECT_TRUE(w().sites->itemText(1).startsWith("Garden  (SQM "));
    // Described filters with bands only, in inventory order.
    QStringList filters;
    for (int i = 0; i < w().filters->count(); ++i) filters << w().filters->itemText(i);
    EXPECT_EQ(filters.size(), 5);
    EXPECT_FALSE(filters.contains("Undescribed"));
    EXPECT_EQ(w().schedule_filters->count(), 5);
    // Positioned projects, by name; the one without any position is dropped.
    ASSERT_EQ(w().targets->count(), 2);
    EXPECT_EQ(w().targets->itemText(0), "M 42  (from the archive)");
    EXPECT_EQ(w().targets->itemText(1), "Unpositioned  (from the archive)");
    const auto centre = w().targets->itemData(1).value<TargetChoice>();
    const auto expected = db::session_scope([](db::Session& s) { return targets::project_centre(s, int64_t(2)); });
    EXPECT_DOUBLE_EQ(centre.ra_deg, *expected.first);
    EXPECT_DOUBLE_EQ(centre.dec_deg, *expected.second);
    // A night was drawn.
    EXPECT_FALSE(page->rows().empty());
    EXPECT_TRUE(w().status->text().startsWith("M 42: peaks at ")) << w().status->text().toStdString();
    EXPECT_EQ(w().schedule_action->reason_label()->isHidden(), true);
}

TEST_F(PlannerPageTest, RoadmapTabIsBuiltWhenFirstChosenWithTheListsReadBefore)
{
    // Read here without the accessor, which would build the tab.
    auto* tabs = page->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(1), "Project roadmap");
    // The lists and the night arrived; the tab nobody chose holds no controls.
    EXPECT_FALSE(page->rows().empty());
    EXPECT_FALSE(page->schedule_built());
    EXPECT_TRUE(tabs->widget(1)->findChildren<QComboBox*>().isEmpty());

    tabs->setCurrentIndex(1);
    EXPECT_TRUE(page->schedule_built());
    EXPECT_EQ(tabs->widget(1)->findChildren<QComboBox*>().size(), 3);
    const auto& built = page->widgets();
    EXPECT_TRUE(built.schedule_targets->isVisibleTo(tabs));
    // The lists read before the tab existed are in it, as if it had been there.
    EXPECT_EQ(built.schedule_sites->count(), 2);
    EXPECT_EQ(built.schedule_sites->currentIndex(), 0);
    EXPECT_EQ(built.schedule_filters->count(), 5);
    EXPECT_EQ(built.schedule_filters->currentIndex(), 0);
    ASSERT_EQ(built.schedule_targets->count(), 2);
    EXPECT_EQ(built.schedule_targets->itemText(0), "M 42  (from the archive)");
    EXPECT_TRUE(built.schedule_action->reason_label()->isHidden());
    EXPECT_TRUE(built.schedule_action->button->isEnabled());
    EXPECT_EQ(page->schedule_year(), QDate::currentDate().year());
    EXPECT_TRUE(built.years[3]->isChecked());

    // A later read of the lists reaches the built tab.
    page->reload();
    settle();
    EXPECT_EQ(built.schedule_filters->count(), 5);
}

TEST_F(PlannerPageTest, RoadmapAccessorBuildsTheTabBeforeTheListsArrive)
{
    // A page whose lists have not been read yet: the tab is built empty and
    // takes the lists when they come.
    page.reset();
    page = std::make_unique<PlannerPage>();
    EXPECT_FALSE(page->schedule_built());
    EXPECT_EQ(w().schedule_filters->count(), 0);
    EXPECT_FALSE(w().schedule_action->reason_label()->isHidden());
    page->reload();
    settle();
    EXPECT_EQ(w().schedule_filters->count(), 5);
    EXPECT_EQ(w().schedule_sites->count(), 2);
    EXPECT_TRUE(w().schedule_action->reason_label()->isHidden());
}

TEST_F(PlannerPageTest, ReloadKeepsTheChoicesAndASearchResult)
{
    w().sites->setCurrentIndex(1);
    choose_filter("HaOIII");
    w().targets->setCurrentIndex(1);
    page->reload();
    settle();
    EXPECT_EQ(w().sites->currentIndex(), 1);
    EXPECT_EQ(w().filters->currentText(), "HaOIII");
    EXPECT_EQ(w().targets->currentIndex(), 1);

    // An edit of the site's sky brightness: the old entry is gone, the first is chosen.
    w().sites->setCurrentIndex(0);
    db::session_scope([](db::Session& s) { s.exec("UPDATE observing_site SET sqm = 21.0 WHERE name = 'Garden'"); });
    w().sites->setCurrentIndex(1);
    page->reload();
    settle();
    EXPECT_EQ(w().sites->currentIndex(), 0);
}

TEST_F(PlannerPageTest, CardsPerFilter)
{
    struct Case {
        const char* filter;
        int cards;
        int columns;
    };
    const Case cases[] = {{"L", 1, 1}, {"Lum 100", 2, 2}, {"Ha 7nm", 2, 2}, {"HaOIII", 3, 3}, {"Quad", 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        choose_filter(c.filter);
        EXPECT_EQ(int(page->rows().size()), c.cards);
        EXPECT_EQ(page->card_columns(), c.columns);
        int cards = 0;
        for (auto* card : w().cards->findChildren<Card*>())
            if (card->property("component") == "planner-window-card" && !card->isHidden()) ++cards;
        EXPECT_EQ(cards, c.cards);
        EXPECT_TRUE(page->rows().front().is_reference);
        EXPECT_TRUE(w().no_cards->isHidden());
    }
    // The reference card is muted; every other card's line follows its gain.
    choose_filter("HaOIII");
    int checked = 0;
    for (auto* label : w().cards->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text == "RGB reference") {
            EXPECT_EQ(label->property("tone").toString(), "muted");
            ++checked;
        } else if (text.endsWith("compared with RGB")) {
            const bool plus = text.startsWith("+");
            EXPECT_TRUE(plus || text.startsWith(QStringLiteral("\u2212")));
            EXPECT_EQ(label->property("tone").toString() == "good", plus && !text.startsWith("+0 min"));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(PlannerPageTest, SliderPicksTheNearestSampleAndOnlyMovesTheCursor)
{
    ASSERT_FALSE(page->rows().empty());
    const auto cursor_at_midnight = w().chart->cursor();
    ASSERT_TRUE(cursor_at_midnight.has_value());
    struct Case {
        int value;
        int minute;
    };
    // An odd value lies between two samples: the earlier wins.
    const Case cases[] = {{1, 0}, {3, 2}, {1440, 1440}, {0, 0}, {601, 600}};
    w().slider->setValue(0);
    const double start = *w().chart->cursor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        w().slider->setValue(c.value);
        ASSERT_TRUE(w().chart->cursor().has_value());
        EXPECT_NEAR(*w().chart->cursor(), start + c.minute * 60000.0, 1.0);
        EXPECT_TRUE(w().cursor_time->text().endsWith(" local time"));
        EXPECT_TRUE(w().sky->text().endsWith(" mag/arcsec²"));
    }
    EXPECT_TRUE(w().moon->text().endsWith("%"));
    EXPECT_TRUE(w().quality->text().startsWith("RGB "));
}

TEST_F(PlannerPageTest, MissingInputsAndASearchWithoutMatch)
{
    w().search->setText("   ");
    w().find->click();
    EXPECT_FALSE(page->reading());
    EXPECT_EQ(w().targets->count(), 2);

    w().search->setText("zzqqxxnomatch");
    w().find->click();
    settle();
    EXPECT_EQ(w().targets->count(), 0);
    EXPECT_EQ(w().status->text(), "Nothing in the catalogue matches that.");
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(w().altitude->text(), "–");
    EXPECT_FALSE(w().no_cards->isHidden());
    // Reloading keeps the (empty) search result instead of the archive's projects? An
    // empty list is refilled from the archive.
    page->reload();
    settle();
    EXPECT_EQ(w().targets->count(), 2);

    db::session_scope([](db::Session& s) {
        s.exec("UPDATE session SET site_id = NULL");
        s.exec("DELETE FROM observing_site");
    });
    page->reload();
    settle();
    EXPECT_EQ(w().sites->count(), 0);
    EXPECT_EQ(w().status->text(), "Pick a target, a site with a known sky brightness and a described filter.");
    EXPECT_EQ(w().schedule_action->reason_label()->text(), "Choose a site with known sky brightness.");
    EXPECT_FALSE(w().schedule_action->button->isEnabled());
    w().calendar->action->click();
    EXPECT_EQ(w().calendar->summary->text(),
              "Pick a target, a site with a known sky brightness and a described filter first.");
    EXPECT_FALSE(page->calendar_running());
}

TEST_F(PlannerPageTest, AnUnknownZoneShowsUtcAndTheComputationFails)
{
    db::session_scope(
        [](db::Session& s) { s.exec("UPDATE observing_site SET timezone = 'Mars/Olympus_Mons' WHERE id = 1"); });
    page->reload();
    settle();
    // The list keeps no entry with the old data: the first (the same site) is chosen and recomputed.
    EXPECT_TRUE(page->rows().empty());
    EXPECT_TRUE(w().status->text().contains("Mars/Olympus_Mons")) << w().status->text().toStdString();
}

TEST_F(PlannerPageTest, ComparisonRangesCover92And91Nights)
{
    struct Case {
        QDate date;
        int nights;
    };
    const Case cases[] = {{QDate(2026, 6, 15), 92}, {QDate(2028, 1, 15), 91}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        w().date->setDate(c.date);
        const auto [first, last] = w().calendar->range();
        EXPECT_EQ(int(planner::dates_between(first, last).size()), c.nights);
    }
}

TEST_F(PlannerPageTest, AComparisonColoursTheCalendarAndReports)
{
    WorkLog log(page->work());
    w().date->setDate(QDate(2026, 6, 15));
    w().calendar->action->click();
    EXPECT_TRUE(page->calendar_running());
    EXPECT_EQ(w().calendar->action->text(), "Cancel comparison");
    EXPECT_EQ(w().calendar->summary->text(), "Comparing 92 nights…");
    ASSERT_TRUE(test::wait_until([&] { return !page->calendar_running(); }));
    ASSERT_EQ(log.started.size(), 1u);
    EXPECT_EQ(log.started[0].first, "Comparing the months…");
    EXPECT_EQ(log.started[0].second, 92);
    EXPECT_EQ(log.progress, 92);
    ASSERT_EQ(log.finished.size(), 1u);
    EXPECT_EQ(log.finished[0], "92 nights compared");
    EXPECT_EQ(w().calendar->heatmap->values().size(), 92);
    EXPECT_TRUE(w().calendar->summary->text().contains("usable nights"));
    EXPECT_TRUE(w().calendar->progress->isHidden());
    EXPECT_EQ(w().calendar->action->text(), "Compare 3 months");

    // A click in the calendar moves the date and keeps the colours.
    const QDate clicked(2026, 5, 3);
    emit w().calendar->heatmap->night_activated(clicked);
    EXPECT_EQ(w().date->date(), clicked);
    EXPECT_EQ(w().calendar->heatmap->values().size(), 92);
    EXPECT_EQ(w().calendar->range().first, QDate(2026, 5, 1));
    // Typing a date in the next month re-centres and clears the comparison.
    w().date->setDate(QDate(2026, 8, 10));
    EXPECT_TRUE(w().calendar->heatmap->values().isEmpty());
    EXPECT_EQ(w().calendar->range().first, QDate(2026, 7, 1));
}

TEST_F(PlannerPageTest, ASiteChangeMidRunCancelsTheComparison)
{
    WorkLog log(page->work());
    w().calendar->action->click();
    ASSERT_TRUE(page->calendar_running());
    w().sites->setCurrentIndex(1);
    EXPECT_EQ(w().calendar->summary->text(), "Planning inputs changed; cancelling the old month comparison.");
    EXPECT_EQ(w().calendar->action->text(), "Cancel comparison");
    ASSERT_TRUE(test::wait_until([&] { return !page->calendar_running(); }));
    EXPECT_EQ(w().calendar->summary->text(), "Heatmap comparison cancelled.");
    EXPECT_EQ(w().calendar->action->text(), "Compare 3 months");
    EXPECT_TRUE(w().calendar->action->isEnabled());
    EXPECT_TRUE(w().calendar->heatmap->values().isEmpty());
    ASSERT_EQ(log.finished.size(), 1u);
    EXPECT_EQ(log.finished[0], "Month comparison cancelled");
}

TEST_F(PlannerPageTest, TheActionCancelsARunningComparison)
{
    w().calendar->action->click();
    w().calendar->action->click();
    EXPECT_EQ(w().calendar->action->text(), "Cancelling…");
    EXPECT_FALSE(w().calendar->action->isEnabled());
    ASSERT_TRUE(test::wait_until([&] { return !page->calendar_running(); }));
    EXPECT_EQ(w().calendar->summary->text(), "Heatmap comparison cancelled.");
    EXPECT_TRUE(w().calendar->action->isEnabled());
}

TEST_F(PlannerPageTest, TheRoadmapOfAYear)
{
    const int last_year = QDate::currentDate().year() - 1;
    WorkLog log(page->work());
    EXPECT_TRUE(w().schedule_action->button->isEnabled());
    w().years[2]->click();  // the year before the current one
    EXPECT_EQ(page->schedule_year(), last_year);
    w().schedule_action->button->click();
    ASSERT_TRUE(page->schedule_running());
    EXPECT_FALSE(w().schedule_targets->isEnabled());
    EXPECT_FALSE(w().years[0]->isEnabled());
    EXPECT_EQ(w().schedule_action->button->text(), "Cancel roadmap");
    ASSERT_TRUE(test::wait_until([&] { return !page->schedule_running(); }));
    ASSERT_NE(page->schedule_result(), nullptr);
    const int nights = QDate(last_year, 1, 1).daysTo(QDate(last_year, 12, 31)) + 1;
    EXPECT_EQ(int(page->schedule_result()->nights.size()), nights);
    EXPECT_EQ(page->schedule_night(), QDate(last_year, 1, 1));
    EXPECT_TRUE(w().schedule_summary->text().contains("nights offer an exposure window. Selected: "));
    EXPECT_EQ(w().schedule_heatmap->islands().size(), 12u);
    EXPECT_EQ(w().schedule_heatmap->values().size(), nights);
    EXPECT_TRUE(w().schedule_targets->isEnabled());
    EXPECT_EQ(w().schedule_action->button->text(), "Build project roadmap");
    ASSERT_EQ(log.finished.size(), 1u);
    EXPECT_EQ(log.finished[0], QString("%1 roadmap nights calculated").arg(nights));

    // A click on a night of the result selects it; the table follows.
    emit w().schedule_heatmap->night_activated(QDate(last_year, 3, 5));
    EXPECT_EQ(page->schedule_night(), QDate(last_year, 3, 5));
    // A change of inputs drops the result.
    w().schedule_sites->setCurrentIndex(1);
    EXPECT_EQ(page->schedule_result(), nullptr);
    EXPECT_TRUE(w().schedule_heatmap->values().isEmpty());
    EXPECT_EQ(w().schedule_model->rowCount(), 0);
}

// Before a roadmap is built the summary line says what is still missing, and
// with target, site and filter chosen, that the roadmap can be built.
TEST_F(PlannerPageTest, TheRoadmapSummaryAsksOnlyForWhatIsMissing)
{
    const QString choose = "Choose a target, site and filter to build the annual roadmap.";
    ASSERT_TRUE(w().schedule_action->button->isEnabled());
    EXPECT_NE(w().schedule_summary->text(), choose);
    EXPECT_FALSE(w().schedule_summary->text().isEmpty());
    w().schedule_targets->clear();
    EXPECT_EQ(w().schedule_summary->text(), choose);
}

TEST_F(PlannerPageTest, ClickingTheRoadmapBeforeAnyResultOnlyMarksTheDay)
{
    emit w().schedule_heatmap->night_activated(QDate(QDate::currentDate().year(), 2, 2));
    EXPECT_EQ(page->schedule_result(), nullptr);
    EXPECT_FALSE(page->schedule_night().isValid());
}

TEST_F(PlannerPageTest, ShutdownDuringBothRunsReturnsAndIsSafeTwice)
{
    WorkLog log(page->work());
    w().calendar->action->click();
    w().schedule_action->button->click();
    ASSERT_TRUE(page->calendar_running());
    ASSERT_TRUE(page->schedule_running());
    const QString calendar_summary = w().calendar->summary->text();
    const QString schedule_summary = w().schedule_summary->text();
    page->shutdown();
    EXPECT_FALSE(page->calendar_running());
    EXPECT_FALSE(page->schedule_running());
    page->shutdown();
    test::wait_until([] { return false; }, 100);
    // A run ended by the shutdown reports nothing, not even "cancelled".
    EXPECT_EQ(log.started.size(), 2u);
    EXPECT_TRUE(log.finished.empty());
    EXPECT_TRUE(log.failed.empty());
    EXPECT_EQ(w().calendar->summary->text(), calendar_summary);
    EXPECT_EQ(w().schedule_summary->text(), schedule_summary);
    EXPECT_EQ(page->schedule_result(), nullptr);
}

TEST_F(PlannerPageTest, RefusedStoredTunablesReadLikeAFailedComputation)
{
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO app_setting (key, value) VALUES ('assessment', '{\"aggregate\": \"bogus\"}')");
    });
    page->recompute();
    settle();
    EXPECT_TRUE(page->rows().empty());
    EXPECT_FALSE(w().status->text().isEmpty());
    EXPECT_FALSE(w().status->text().startsWith("M 42")) << w().status->text().toStdString();
    const QString refusal = w().status->text();
    w().calendar->action->click();
    EXPECT_FALSE(page->calendar_running());
    EXPECT_EQ(w().calendar->summary->text(), refusal);
    w().schedule_action->button->click();
    EXPECT_FALSE(page->schedule_running());
    EXPECT_EQ(w().schedule_summary->text(), refusal);
}

// The lists, a search and the night read-out all read off the window's thread:
// the window's own connection runs no statement for them.
TEST_F(PlannerPageTest, ReadsRunOffTheWindowsThread)
{
    test::GuiStatements window_statements;
    page->reload();
    settle();
    choose_filter("HaOIII");
    w().date->setDate(QDate(2026, 3, 1));
    settle();
    w().search->setText("M 31");
    w().find->click();
    settle();
    w().schedule_search->setText("M 33");
    w().schedule_find->click();
    settle();
    EXPECT_EQ(window_statements.count(), 0) << window_statements.statements();
    EXPECT_TRUE(w().targets->currentText().contains("M 31")) << w().targets->currentText().toStdString();
    EXPECT_TRUE(w().schedule_targets->currentText().contains("M 33"))
        << w().schedule_targets->currentText().toStdString();
    EXPECT_TRUE(w().status->text().contains("M 31")) << w().status->text().toStdString();
    EXPECT_EQ(int(page->rows().size()), 3);
}

// Until a night's answer lands the page shows the night it showed; an answer
// for inputs changed meanwhile is dropped, also one already on its way back.
TEST_F(PlannerPageTest, ALateNightIsDropped)
{
    const QString shown = w().status->text();
    const auto rows = page->rows().size();
    w().date->setDate(QDate(2026, 3, 1));
    EXPECT_TRUE(page->reading());
    EXPECT_EQ(w().status->text(), shown);
    EXPECT_EQ(page->rows().size(), rows);
    // The read ends on its thread while the window is busy elsewhere.
    const BackgroundJob* night = test::job_named(*page, "planner-night");
    ASSERT_NE(night, nullptr);
    for (int i = 0; i < 6000 && !night->answer_waiting(); ++i) QThread::msleep(5);
    ASSERT_TRUE(night->answer_waiting());
    ASSERT_TRUE(page->reading());
    // Then the inputs change: no filter any more.
    w().filters->setCurrentIndex(-1);
    settle();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(w().status->text(), "Pick a target, a site with a known sky brightness and a described filter.");
    EXPECT_TRUE(page->rows().empty());

    // The newest of several requests is the one drawn.
    choose_filter("L");
    w().date->setDate(QDate(2026, 3, 2));
    choose_filter("Quad");
    EXPECT_EQ(int(page->rows().size()), 5);
}

// A page ended while its reads run reports nothing afterwards.
TEST_F(PlannerPageTest, ReadsStoppedWithThePageReportNothing)
{
    const QString shown = w().status->text();
    page->reload();
    w().search->setText("M 31");
    w().find->click();
    w().date->setDate(QDate(2026, 3, 1));
    page->shutdown();
    EXPECT_FALSE(page->reading());
    test::wait_until([] { return false; }, 100);
    EXPECT_EQ(w().status->text(), shown);
    EXPECT_EQ(w().targets->itemText(0), "M 42  (from the archive)");
    page->reload();
    page->recompute();
    EXPECT_FALSE(page->reading());
}
