/*
 * Feeds hand-built mosaic summaries to a ProjectPanels widget and compares what it then shows with
 * the exact display strings: table cells, bar ratios, metrics, the next-panel line and the empty
 * state. The helpers at the top turn hours into summaries and read the widget's model and metrics
 * back as text, so each test states its input in hours and its result as a user reads it. Other
 * tests cover the table's height and the signal sent on a double click. Neither a database nor a
 * shown window is involved.
 */
#include "domain/projects/mosaic.h"
#include "support/kit_test_util.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/projects/project_panels.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace keldary;
using mosaic::MosaicSummary;
using mosaic::PanelStanding;
using ui::ProjectPanels;

namespace {

// A panel of `hours` hours; a goal of `goal_hours` when given.
PanelStanding panel(int64_t id, const std::string& name, double hours, std::optional<double> goal_hours = {},
                    int64_t nights = 3, std::optional<std::string> last = std::string("2024-03-09"))
{
    PanelStanding p;
    p.summary.project_id = id;
    p.summary.name = name;
    p.summary.integration_seconds = hours * 3600.0;
    p.summary.nights = nights;
    p.summary.last_night = last;
    if (goal_hours) {
        // The goal's achieved time is the panel's own integration, so the two hour values fix both
        // share and shortfall: panel(1, "A", 2, 4) gives 7200 of 14400 s, which is 50% and 2 h
        // short.
        projects::CaptureGoalProgress g;
        g.goal_id = id;
        g.kind = "filter";
        g.label = "Ha";
        g.target_seconds = *goal_hours * 3600.0;
        g.achieved_seconds = hours * 3600.0;
        p.goals.push_back(g);
    }
    return p;
}

MosaicSummary mosaic_of(std::vector<PanelStanding> panels)
{
    MosaicSummary m;
    m.project_id = 100;
    m.name = "Veil";
    m.panels = std::move(panels);
    return m;
}

// Columns as the tests below use them: 0 name, 1 integration, 2 capture goal, 3 nights, 4 last
// night, 5 standing.
QString cell(const ProjectPanels& p, int row, int column)
{
    return p.model()->data(p.model()->index(row, column)).toString();
}

QString metric(const ProjectPanels& p, const QString& label)
{
    // Falls back to a marker text, so a renamed or dropped metric fails its comparison visibly
    // instead of passing for an empty value.
    for (const auto& [l, v] : p.metric_values())
        if (l == label) return v;
    return "<missing>";
}

}  // namespace

TEST(ProjectPanels, WithoutPanelsOnlyTheEmptyStateShows)
{
    // No summary at all and a mosaic with zero panels must end in the same state.
    for (const auto& summary : {std::optional<MosaicSummary>(), std::optional<MosaicSummary>(mosaic_of({}))}) {
        ProjectPanels p;
        p.set_summary(mosaic_of({panel(1, "A", 2)}));  // something shown before
        p.set_summary(summary);
        // isHidden tells whether the widget itself was hidden. isVisible would be false for all of
        // these, because the parent is never shown.
        EXPECT_TRUE(p.table()->isHidden());
        EXPECT_TRUE(p.metrics()->isHidden());
        EXPECT_TRUE(p.next_line()->isHidden());
        EXPECT_FALSE(p.empty_state()->isHidden());
        EXPECT_EQ(p.empty_state()->title_label()->text(), "Not a mosaic");
        EXPECT_EQ(p.model()->rowCount(), 0);
    }
}

TEST(ProjectPanels, OnePanelLimitsTheMosaicWithAFullBar)
{
    ProjectPanels p;
    p.set_summary(mosaic_of({panel(1, "Veil 1", 2.0)}));
    EXPECT_FALSE(p.table()->isHidden());
    EXPECT_TRUE(p.empty_state()->isHidden());
    EXPECT_EQ(cell(p, 0, 0), "Veil 1");
    EXPECT_EQ(cell(p, 0, 1), "2 h 00 min");
    // The bar's ratio sits under its own role beside the cell's text. A lone panel is thinnest and
    // deepest at once, hence the full 1.0 here and the same value at both ends of the span below.
    EXPECT_DOUBLE_EQ(p.model()->data(p.model()->index(0, 1), ui::RATIO_ROLE).toDouble(), 1.0);
    EXPECT_EQ(cell(p, 0, 2), "none set");
    EXPECT_EQ(cell(p, 0, 3), "3");
    EXPECT_EQ(cell(p, 0, 4), "2024-03-09");
    EXPECT_EQ(cell(p, 0, 5), "limits the mosaic");
    EXPECT_EQ(metric(p, "Span"), "2 h 00 min – 2 h 00 min");
    EXPECT_EQ(metric(p, "Mosaic depth"), "2 h 00 min");
    EXPECT_EQ(metric(p, "Panels"), "1");
    EXPECT_EQ(metric(p, "Capture goals"), "none are set");
    EXPECT_EQ(p.next_line()->text(), "Next: Veil 1 · the thinnest panel, and no capture goal is set");
}

TEST(ProjectPanels, StandingGoalsBarsAndTheNextPanel)
{
    // The vectors standing, goal_cells and muted run parallel to panels: each needs one entry per
    // panel, as they are indexed by row without a bounds check.
    struct Case {
        const char* name;
        std::vector<PanelStanding> panels;
        std::vector<QString> standing;
        std::vector<QString> goal_cells;
        QString goal_metric;
        QString next;
        std::vector<bool> muted;
    };
    // In the second case A lacks 4 - 2 and B 7 - 5 hours, a tie that goes to the thinner A. In the
    // third B lacks 5 hours against A's 1, so B is next although A still limits the mosaic; the
    // metric shows the lowest share, 50%. In the last two, 5 of 4 hours is capped at 100%, and the
    // metric says "reached" only when no panel is without a goal.
    const std::vector<Case> cases{
        {"no goals anywhere",
         {panel(1, "A", 2), panel(2, "B", 5), panel(3, "C", 10)},
         {"limits the mosaic", "", ""},
         {"none set", "none set", "none set"},
         "none are set",
         "Next: A · the thinnest panel, and no capture goal is set",
         {false, false, false}},
        {"equal shortfalls name the thinner panel",
         {panel(1, "A", 2, 4), panel(2, "B", 5, 7), panel(3, "C", 10)},
         {"limits the mosaic", "2 h 00 min short", ""},
         {"50%", "71%", "none set"},
         "50%",
         "Next: A · 2 h 00 min short of its capture goal",
         {false, false, false}},
        {"the largest shortfall is next",
         {panel(1, "A", 2, 3), panel(2, "B", 5, 10), panel(3, "C", 10, 10)},
         {"limits the mosaic", "5 h 00 min short", "capture goal reached"},
         {"67%", "50%", "100%"},
         "50%",
         "Next: B · 5 h 00 min short of its capture goal",
         {false, false, true}},
        {"every goal reached",
         {panel(1, "A", 2, 2), panel(2, "B", 5, 4)},
         {"limits the mosaic", "capture goal reached"},
         {"100%", "100%"},
         "reached",
         "Next: A · the thinnest panel; its capture goals are reached",
         {true, true}},
        {"goals set on one panel and met, the thinnest states none",
         {panel(1, "A", 2), panel(2, "B", 5, 4)},
         {"limits the mosaic", "capture goal reached"},
         {"none set", "100%"},
         "100%",
         "Next: A · the thinnest panel, and no capture goal is set",
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPanels p;
        p.set_summary(mosaic_of(c.panels));
        // Stops the case on a wrong row count, since the loop would otherwise read past the
        // expected vectors.
        ASSERT_EQ(p.model()->rowCount(), int(c.panels.size()));
        for (int r = 0; r < p.model()->rowCount(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(cell(p, r, 5), c.standing[size_t(r)]);
            EXPECT_EQ(cell(p, r, 2), c.goal_cells[size_t(r)]);
            // Muting follows the reached goal, not the standing text: in the fourth case A is
            // muted even while it limits the mosaic.
            EXPECT_EQ(p.model()->data(p.model()->index(r, 0), ui::MUTED_ROLE).toBool(), c.muted[size_t(r)]);
        }
        EXPECT_EQ(metric(p, "Capture goals"), c.goal_metric);
        EXPECT_EQ(p.next_line()->text(), c.next);
    }
}

TEST(ProjectPanels, PanelsWithoutIntegrationDrawNoBars)
{
    ProjectPanels p;
    p.set_summary(mosaic_of({panel(1, "A", 0), panel(2, "B", 0, {}, 0, std::nullopt)}));
    for (int r = 0; r < 2; ++r) {
        // With zero hours everywhere there is no deepest panel to measure against, so the ratio is
        // absent rather than 0, and the delegate must turn that into an empty rectangle.
        EXPECT_FALSE(p.model()->data(p.model()->index(r, 1), ui::RATIO_ROLE).isValid());
        EXPECT_TRUE(
            ui::BarDelegate::bar_rect(QRect(0, 0, 100, 20), p.model()->data(p.model()->index(r, 1), ui::RATIO_ROLE))
                .isEmpty());
    }
    EXPECT_EQ(cell(p, 1, 4), "-");
    EXPECT_EQ(metric(p, "Nights cost"), "0 min");
}

TEST(ProjectPanels, TheTableShowsUpToTwelveRowsWhole)
{
    // 12 and 13 lie on both sides of the limit: at 13 the height stays at twelve rows and gains
    // room for the horizontal scroll bar.
    for (int count : {1, 5, 12, 13}) {
        SCOPED_TRACE(count);
        ProjectPanels p;
        std::vector<PanelStanding> panels;
        for (int i = 0; i < count; ++i) panels.push_back(panel(i + 1, "P" + std::to_string(i + 10), 1 + i));
        p.set_summary(mosaic_of(panels));
        auto* table = p.table();
        const int row = table->rowHeight(0) > 0 ? table->rowHeight(0) : table->verticalHeader()->defaultSectionSize();
        int expected = table->horizontalHeader()->sizeHint().height() + std::min(count, 12) * row + 4;
        if (count > 12) expected += table->horizontalScrollBar()->sizeHint().height();
        // Equal minimum and maximum pin the height, so a layout can neither squeeze nor stretch
        // the table.
        EXPECT_EQ(table->minimumHeight(), expected);
        EXPECT_EQ(table->maximumHeight(), expected);
    }
}

TEST(ProjectPanels, DoubleClickAsksForThatPanel)
{
    ProjectPanels p;
    std::vector<qint64> activated;
    QObject::connect(&p, &ProjectPanels::panel_activated, &p, [&activated](qint64 id) { activated.push_back(id); });
    p.set_summary(mosaic_of({panel(7, "A", 1), panel(9, "B", 2)}));
    // Emits the view's signal directly, without a mouse event. Row 1 belongs to panel 9, and the
    // click lands in column 3 to show that the name column is not required.
    emit p.table()->doubleClicked(p.model()->index(1, 3));
    EXPECT_EQ(activated, (std::vector<qint64>{9}));
    EXPECT_FALSE(p.table()->isSortingEnabled());
}
