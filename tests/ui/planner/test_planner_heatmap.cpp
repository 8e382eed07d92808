// The month islands: geometry at the width limits, the colour table, the
// design's lightness boundary, the grid of islands, the peak, selection and
// the refusal that keeps the old islands.
#include "base/errors.h"
#include "support/kit_test_util.h"
#include "ui/planner/planner_heatmap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

using namespace keldary;
using namespace keldary::ui;

// The grid is seven columns of one step, the last only a cell wide, so it spans 6 * step + cell.
// In each row the cell is the step less 4 px.
TEST(MonthIslandGeometry, WidthTable)
{
    struct Case {
        const char* name;
        int width, step, cell, left;
    };
    // Left margin worked through: at 400 px the grid is 6 * 34 + 30 = 234, leaving 83 on either
    // side; at 224 px it is 6 * 29 + 25 = 199, and half of the remaining 25 is cut to 12. At 100
    // px the grid (150 px) is wider than the island, and the margin stays at 10 instead of going
    // negative.
    const Case cases[] = {
        {"at the minimum width the step is 29", 224, 29, 25, 12},
        {"from 254 px the step stays at 34", 254, 34, 30, 10},
        {"wider: the grid is centred", 400, 34, 30, (400 - 234) / 2},
        {"narrower than the margins: the smallest step", 100, 22, 18, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = heatmap::geometry_for_width(c.width);
        EXPECT_EQ(g.step, c.step);
        EXPECT_EQ(g.cell, c.cell);
        EXPECT_EQ(g.left, c.left);
    }
}

// The index is minutes / peak * 4, rounded with halves going to the even number, then held within
// 1 to 4 for any positive time. So 101 of 160 gives 2.525 and index 3, while 200 of 160 gives 5
// and is capped at 4. Zero or negative minutes, or a zero peak, give 0.
TEST(MonthIslandColour, IndexTable)
{
    struct Case {
        double minutes, peak;
        int index;
    };
    // Peak 160: 0.5 rounds to 0 and is raised to 1; 1.5 -> 2; 2.5 -> 2; 3.5 -> 4.
    const Case cases[] = {{20, 160, 1},  {60, 160, 2},  {100, 160, 2}, {101, 160, 3}, {140, 160, 4}, {139, 160, 3},
                          {160, 160, 4}, {200, 160, 4}, {0, 160, 0},   {-5, 160, 0},  {10, 0, 0},    {1e-9, 160, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + " of " + std::to_string(c.peak));
        EXPECT_EQ(heatmap::colour_index(c.minutes, c.peak), c.index);
    }
}

// The window colour's HSL lightness decides: 127 still counts as dark, 128 is light. The two
// palettes differ by that single step to pin the boundary.
TEST(MonthIslandColour, LightnessDecidesTheDesign)
{
    QPalette dark, light;
    dark.setColor(QPalette::Window, QColor::fromHsl(0, 0, 127));
    light.setColor(QPalette::Window, QColor::fromHsl(0, 0, 128));
    EXPECT_TRUE(heatmap::is_dark(dark));
    EXPECT_FALSE(heatmap::is_dark(light));
    EXPECT_EQ(heatmap::colours(true)[0], QColor("#19232e"));
    EXPECT_EQ(heatmap::colours(true)[4], QColor("#76a5f5"));
    EXPECT_EQ(heatmap::colours(false)[0], QColor("#e8edf2"));
    EXPECT_EQ(heatmap::colours(false)[4], QColor("#376fc4"));
}

TEST(MonthIslandGeometry, ASundayFirstMonthOf31DaysUsesSixRows)
{
    // 1 March 2026 is a Sunday.
    const auto g = heatmap::geometry_for_width(260);
    // Weeks start on Monday, so a Sunday falls in column 6. The 31st lies 6 + 30 = 36 cells after
    // the grid's start: 36 / 7 is row 5 and 36 % 7 is column 1.
    const QRect first = heatmap::cell_rect(QDate(2026, 3, 1), g);
    const QRect last = heatmap::cell_rect(QDate(2026, 3, 31), g);
    EXPECT_EQ(first.x(), g.left + 6 * g.step);
    EXPECT_EQ(first.y(), heatmap::GRID_TOP);
    EXPECT_EQ(last.y(), heatmap::GRID_TOP + 5 * g.step);
    EXPECT_EQ(last.x(), g.left + 1 * g.step);
    // Six rows are the most a month can need, so if this one stays above the bottom margin, every
    // month does.
    EXPECT_LE(last.bottom(), heatmap::HEIGHT - heatmap::MARGIN);
}

TEST(MonthIslandHeatmap, RangesGiveIslandsInRows)
{
    MonthIslandHeatmap three(nullptr, 3);
    // A range within one month still gets an island for it, and the column count follows the
    // islands present, not the allowed maximum of 3.
    three.set_range(QDate(2026, 5, 3), QDate(2026, 5, 20));
    EXPECT_EQ(three.islands().size(), 1u);
    EXPECT_EQ(three.columns(), 1);

    const auto [first, last] = MonthIslandHeatmap::three_month_range(QDate(2026, 6, 15));
    EXPECT_EQ(first, QDate(2026, 5, 1));
    EXPECT_EQ(last, QDate(2026, 7, 31));
    three.set_range(first, last);
    EXPECT_EQ(three.islands().size(), 3u);
    // Positions are (row, column) counted from zero: the third island is still in the first row.
    EXPECT_EQ(three.island_position(2), std::make_pair(0, 2));

    MonthIslandHeatmap year(nullptr, 4);
    const auto [jan, dec] = MonthIslandHeatmap::year_range(2026);
    year.set_range(jan, dec);
    EXPECT_EQ(year.islands().size(), 12u);
    EXPECT_EQ(year.island_position(11), std::make_pair(2, 3));

    // A maximum of zero columns is raised to one, as a grid without columns could not place an
    // island.
    MonthIslandHeatmap zero(nullptr, 0);
    EXPECT_EQ(zero.max_columns(), 1);

    // Shown narrower than its columns, a year takes more rows rather than
    // widening the page it stands on.
    struct Width {
        const char* name;
        int width;
        int columns;
    };
    const Width widths[] = {
        {"room for all four", 4 * heatmap::MIN_WIDTH + 3 * 40, 4},
        {"the roadmap at 1024 x 700", 760, 3},
        {"room for two", 2 * heatmap::MIN_WIDTH + 30, 2},
        {"narrower than one island", 100, 1},
    };
    // The page is declared before the map so that the map, its child, is destroyed first and
    // detaches itself; the other order would have the page delete an object on the stack.
    QWidget page;
    page.resize(1200, 900);
    MonthIslandHeatmap shown(&page, 4);
    shown.set_range(jan, dec);
    // Qt holds back resize events for hidden widgets, so the page has to be visible before the
    // widths are tried.
    page.show();
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        shown.resize(w.width, shown.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.columns(), w.columns);
        EXPECT_EQ(shown.island_position(11), std::make_pair(11 / w.columns, 11 % w.columns));
        // The size hint must not grow with the columns in use, or a layout could not shrink the
        // map far enough for it to wrap.
        EXPECT_LE(shown.minimumSizeHint().width(), heatmap::MIN_WIDTH);
    }
}

TEST(MonthIslandHeatmap, ARefusedRangeKeepsTheOldIslands)
{
    MonthIslandHeatmap map;
    map.set_range(QDate(2026, 5, 1), QDate(2026, 7, 31));
    // The islands are held as pointers, so the comparison below asks for the very same objects,
    // not merely equal months.
    const auto before = map.islands();
    EXPECT_THROW(map.set_range(QDate(2026, 8, 1), QDate(2026, 7, 1)), ValueError);
    EXPECT_THROW(map.set_range(QDate(), QDate(2026, 7, 1)), ValueError);
    EXPECT_EQ(map.islands(), before);
    EXPECT_EQ(map.start_date(), QDate(2026, 5, 1));
    EXPECT_EQ(map.end_date(), QDate(2026, 7, 31));
}

TEST(MonthIslandHeatmap, PeakValuesAndTooltips)
{
    MonthIslandHeatmap map;
    map.set_range(QDate(2026, 5, 1), QDate(2026, 5, 31));
    // This pointer is used across the set_nights calls below, which relies on new values leaving
    // the islands in place.
    auto* island = map.islands().front();
    // A night without a value shares colour 0 with a night of zero minutes; only the tooltip tells
    // them apart.
    EXPECT_EQ(island->colour_index_of(QDate(2026, 5, 4)), 0);
    EXPECT_TRUE(island->tooltip_for(QDate(2026, 5, 4)).endsWith("Not calculated"));

    // All zero: peak 0 and every cell colour 0.
    map.set_nights({{QDate(2026, 5, 4), 0.0, "0 min usable"}});
    EXPECT_EQ(map.peak(), 0.0);
    EXPECT_EQ(island->colour_index_of(QDate(2026, 5, 4)), 0);

    // A value outside the shown month still raises the peak.
    map.set_nights({{QDate(2026, 5, 4), 100.0, "100 min usable"}, {QDate(2026, 9, 1), 400.0, ""}});
    // The peak is shared by the whole map, so months stay comparable: 100 of 400 minutes gives
    // index 1, where a peak taken from May alone would give 4. The September night is still left
    // out of this island's own values.
    EXPECT_EQ(island->peak(), 400.0);
    EXPECT_EQ(island->colour_index_of(QDate(2026, 5, 4)), 1);
    EXPECT_EQ(island->values().size(), 1);
    EXPECT_TRUE(island->tooltip_for(QDate(2026, 5, 4)).endsWith("100 min usable"));
    // A later entry for the same date wins.
    map.set_nights({{QDate(2026, 5, 4), 100.0, ""}, {QDate(2026, 5, 4), 50.0, "later"}});
    EXPECT_EQ(map.values().value(QDate(2026, 5, 4)).detail, "later");
    map.clear_values();
    EXPECT_TRUE(map.values().isEmpty());
}

TEST(MonthIslandHeatmap, SelectionAndReCentring)
{
    MonthIslandHeatmap map;
    const auto [first, last] = MonthIslandHeatmap::three_month_range(QDate(2026, 6, 15));
    map.set_range(first, last);
    map.set_nights({{QDate(2026, 6, 2), 80.0, ""}});
    // June is already the middle month of May to July, so the range stays and the call returns
    // false, yet the date is selected.
    EXPECT_FALSE(map.ensure_three_month_range(QDate(2026, 6, 20)));
    EXPECT_EQ(map.selected_date(), QDate(2026, 6, 20));
    for (auto* island : map.islands()) EXPECT_EQ(island->selected(), QDate(2026, 6, 20));
    // 2 July is within the shown range but not in its middle month, so the range moves to June
    // through August.
    EXPECT_TRUE(map.ensure_three_month_range(QDate(2026, 7, 2)));
    EXPECT_EQ(map.start_date(), QDate(2026, 6, 1));
    EXPECT_EQ(map.end_date(), QDate(2026, 8, 31));
    // An invalid date clears the selection on every island.
    map.select_date(QDate());
    for (auto* island : map.islands()) EXPECT_FALSE(island->selected().isValid());
}

TEST(MonthIslandHeatmap, ALeftClickOnADayActivatesIt)
{
    MonthIslandHeatmap map;
    map.set_range(QDate(2026, 5, 1), QDate(2026, 5, 31));
    map.resize(300, 320);
    map.show();
    auto* island = map.islands().front();
    (void)map.grab();
    ASSERT_EQ(island->cells().size(), 31u);
    std::vector<QDate> activated;
    // The click goes to the island, but the signal is watched on the map, so this also covers the
    // passing on from one to the other.
    QObject::connect(&map, &MonthIslandHeatmap::night_activated, [&](const QDate& d) { activated.push_back(d); });
    // Cells are in day order from zero, so index 9 is the 10th. The rectangle is in the island's
    // own coordinates, which is why the event is sent to the island.
    const QPoint at = island->cells()[9].second.center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(island->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the result can be checked without running the event
    // loop.
    QApplication::sendEvent(island, &press);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], QDate(2026, 5, 10));
    EXPECT_EQ(map.selected_date(), QDate(2026, 5, 10));
}
