// The year calendar: its geometry as a pure function, the activity colour,
// the year list and the day records, and what a press selects.
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Builds one day's record with figures that agree with each other: one session with id 1, ten
// lights, an hour of integration and one target. The date is copied as text and not checked, so a
// test can also pass "not a date" or a month 13.
stats::SessionActivity day(const std::string& date, double seconds = 3600.0, int64_t unassigned = 0,
                           std::vector<std::string> targets = {"M 31"})
{
    stats::SessionActivity a;
    a.date = date;
    a.session_ids = {1};
    a.sessions = 1;
    a.lights = 10;
    a.integration_seconds = seconds;
    a.unassigned_sessions = unassigned;
    a.target_names = std::move(targets);
    return a;
}

// The position is in the widget's own coordinates. sendEvent delivers the press before it returns,
// so a caller can check signals and the selection on the next line without running the event loop.
void press(QWidget* widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

TEST(HeatmapGeometry, WidthTable)
{
    struct Case {
        const char* name;
        int year, width;
        int weeks, step, cell, left, height;
    };
    // The expected numbers follow one sum: 42 of the width are margin, 34 of them on the left, and
    // the rest is shared among the weeks. For 1100 that is 1058 / 53 = 19 whole pixels, the cell
    // is 3 less, and half of the 51 left over moves the grid to 34 + 25 = 59. Heights are 7 steps
    // plus 27, as in 7 * 19 + 27 = 160, but 116 for the two small steps.
    const Case cases[] = {
        {"2026 at the preferred width", 2026, 1100, 53, 19, 16, 59, 160},
        {"2026 at the minimum width", 2026, 520, 53, 9, 6, 34 + (478 - 53 * 9) / 2, 116},
        {"2026 wide: the step stops at 24 and the grid is centred", 2026, 2000, 53, 24, 21, 377, 195},
        {"a leap year beginning on a Sunday has 54 columns", 2012, 1100, 54, 19, 16, 34 + (1058 - 54 * 19) / 2, 160},
        {"narrower than the margins: the smallest step", 2026, 10, 53, 7, 4, 34, 116},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A width below the margins must not push the grid off to the left: for 10 pixels the step
        // stays at 7 and the left edge at 34, although the grid is then wider than the widget.
        const auto g = HeatmapGeometry::for_width(c.year, c.width);
        EXPECT_EQ(g.weeks, c.weeks);
        EXPECT_EQ(g.step, c.step);
        EXPECT_EQ(g.cell, c.cell);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.height(), c.height);
    }
}

TEST(HeatmapGeometry, GridStartsOnTheMondayOnOrBeforeNewYear)
{
    // 2024 begins on a Monday, 2026 on a Thursday.
    EXPECT_EQ(HeatmapGeometry::for_width(2024, 1100).grid_start, QDate(2024, 1, 1));
    // 1 January 2026 is a Thursday, so the grid goes back three days to 29 December 2025. Rows
    // count from Monday as 0, which puts New Year in row 3 and the next Monday, the 5th, at the
    // head of column 1.
    const auto g = HeatmapGeometry::for_width(2026, 1100);
    EXPECT_EQ(g.grid_start, QDate(2025, 12, 29));
    EXPECT_EQ(g.row(QDate(2026, 1, 1)), 3);  // Thursday
    EXPECT_EQ(g.column(QDate(2026, 1, 5)), 1);
    // Column 1 adds one step of 19 to the left edge of 59, and row 0 begins 22 pixels down, below
    // the space kept above the grid. The side is the step less the gap of 3.
    EXPECT_EQ(g.cell_rect(QDate(2026, 1, 5)), QRect(59 + 19, 22, 16, 16));
}

TEST(HeatmapGeometry, WeekdayNamesHaveAWholeLineAtEveryWidth)
{
    // At a small window the cells are shorter than a line of text; a name
    // drawn into the cell's own height loses its tops (the dot of "Mi").
    const QFontMetrics metrics(QApplication::font());
    struct Case {
        const char* name;
        int width;
    };
    const Case cases[] = {{"the smallest step", 10},
                          {"the minimum width", 520},
                          {"a 1024 px window", 760},
                          {"the preferred width", 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = HeatmapGeometry::for_width(2026, c.width);
        // Rows 0, 2 and 4 are Monday, Wednesday and Friday.
        for (int row : {0, 2, 4}) {
            const QRect label = g.day_label_rect(row, metrics.height());
            // Adding the row to the grid's first day gives the cell of that row in the first
            // column. For 2026 rows 0 and 2 are still days of December 2025, so cell_rect has to
            // place days before the year too.
            const QRect cell = g.cell_rect(g.grid_start.addDays(row));
            EXPECT_GE(label.height(), metrics.height());
            // One pixel of difference is allowed because QRect::center() works in whole numbers,
            // and a label and a cell of odd and even height cannot share an exact centre.
            EXPECT_LE(std::abs(label.center().y() - cell.center().y()), 1) << "row " << row;
            EXPECT_GE(label.top(), 0);
            EXPECT_LE(label.right(), g.left);
        }
    }
}

TEST(HeatmapColour, StopsFollowTheSquareRootOfTheShare)
{
    const auto c = HeatmapColours::for_design(true);
    EXPECT_EQ(activity_colour(0.0, 100.0, c), c.stops[0]);
    // A maximum of zero must give the first stop, since there is no share to work out from it.
    EXPECT_EQ(activity_colour(50.0, 0.0, c), c.stops[0]);
    EXPECT_EQ(activity_colour(100.0, 100.0, c), c.stops[3]);
    // Values above the maximum stay at the last stop and do not run past the end of the four
    // colours.
    EXPECT_EQ(activity_colour(400.0, 100.0, c), c.stops[3]);
    // A quarter of the maximum sits halfway between stops 1 and 2.
    const QColor mid = activity_colour(25.0, 100.0, c);
    // The root of 25 / 100 is 0.5, and over the three steps between four stops that is 1.5, the
    // middle of stops 1 and 2. The tolerance of 1 leaves room for rounding a channel to a whole
    // number.
    EXPECT_NEAR(mid.red(), (c.stops[1].red() + c.stops[2].red()) / 2.0, 1.0);
    EXPECT_NEAR(mid.green(), (c.stops[1].green() + c.stops[2].green()) / 2.0, 1.0);
    EXPECT_TRUE(heatmap_is_dark(QColor("#101418")));
    EXPECT_FALSE(heatmap_is_dark(QColor("#f4f6f8")));
}

TEST(YearHeatmap, YearsAreTheRecordsYearsNewestFirst)
{
    YearHeatmap map("t", "d");
    std::vector<int> years;
    QObject::connect(&map, &YearHeatmap::year_changed, [&](int y) { years.push_back(y); });
    // Of these four records the unreadable date is dropped, and the two of 2026 make one entry in
    // the year list. The canvas holds the shown year alone, hence two records and not three.
    map.set_records({day("2024-05-01"), day("2026-02-01"), day("not a date"), day("2026-03-01")});
    EXPECT_EQ(map.years(), (QStringList{"2026", "2024"}));
    EXPECT_EQ(map.selected_year(), 2026);
    EXPECT_EQ(map.canvas()->records().size(), 2u);

    map.select_year(2024);
    // The one signal comes from select_year. The first set_records also settled on a year, 2026,
    // but stayed silent, so a listener hears of choices and not of new data.
    EXPECT_EQ(years.size(), 1u);
    // A later set_records keeps the chosen year and emits nothing.
    map.set_records({day("2024-05-01"), day("2026-02-01"), day("2025-01-01")});
    EXPECT_EQ(map.selected_year(), 2024);
    EXPECT_EQ(years.size(), 1u);
    // The chosen year gone: the newest.
    map.set_records({day("2026-02-01")});
    EXPECT_EQ(map.selected_year(), 2026);
    EXPECT_EQ(years.size(), 1u);
}

// Records sorted off the window's thread show exactly what the calendar shows
// when it sorts them itself, year by year.
TEST(YearHeatmap, SortedRecordsShowWhatTheCalendarSortsItself)
{
    struct Case {
        const char* name;
        std::vector<stats::SessionActivity> records;
    };
    // Differs from the plain record of the same day in both its seconds and its unassigned count,
    // so keeping the wrong one of the two shows up in the comparison.
    auto later = day("2026-02-01", 7200, 1);
    const Case cases[] = {
        {"none", {}},
        {"two years, one text not a date",
         {day("2024-05-01"), day("2026-02-01"), day("not a date"), day("2026-03-01")}},
        {"two records for one day: the later holds", {day("2026-02-01"), later}},
        {"a year whose only date cannot be drawn", {day("2025-13-40"), day("2026-02-01")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YearHeatmap sorting("t", "d", nullptr, true);
        YearHeatmap given("t", "d", nullptr, true);
        sorting.show();
        given.show();
        sorting.set_records(c.records);
        given.set_sorted_records(HeatmapRecords::from(c.records));
        // Must stop the test on a difference, because the loop below takes the years of one
        // calendar and selects them in both.
        ASSERT_EQ(given.years(), sorting.years());
        for (const auto& year : sorting.years()) {
            SCOPED_TRACE(year.toStdString());
            sorting.select_year(year.toInt());
            given.select_year(year.toInt());
            std::vector<stats::SessionActivity> expected;
            // Picks the year by the text's first four characters and leaves unreadable dates in,
            // so the reference canvas has to sort those out itself.
            for (const auto& r : c.records)
                if (r.date.starts_with(year.toStdString())) expected.push_back(r);
            // A bare canvas serves as a third opinion: two calendars that were wrong in the same
            // way would still agree with each other.
            ActivityHeatmapCanvas reference;
            reference.set_activity(year.toInt(), expected);
            EXPECT_EQ(given.canvas()->records(), reference.records());
            EXPECT_EQ(given.canvas()->records(), sorting.canvas()->records());
            EXPECT_EQ(given.canvas()->isHidden(), sorting.canvas()->isHidden());
            EXPECT_EQ(given.empty_caption()->text(), sorting.empty_caption()->text());
            EXPECT_EQ(given.legend_texts(), sorting.legend_texts());
        }
    }
}

TEST(YearHeatmap, NoRecordsShowsThisYearEmpty)
{
    YearHeatmap map("t", "d");
    map.show();
    map.set_records({});
    const int year = QDate::currentDate().year();
    // With nothing to list, the current year stands alone in the selector, the canvas is hidden
    // and the caption takes its place.
    EXPECT_EQ(map.years(), QStringList{QString::number(year)});
    EXPECT_TRUE(map.canvas()->isHidden());
    EXPECT_FALSE(map.empty_caption()->isHidden());
    EXPECT_EQ(map.empty_caption()->text(), QString("No observing nights recorded in %1.").arg(year));
}

TEST(YearHeatmap, UpdateDayOnlyReplacesAHeldDay)
{
    YearHeatmap map("t", "d", nullptr, true);
    map.set_records({day("2026-02-01", 3600, 1)});
    // A day that the calendar does not hold is refused and not added, which the unchanged size
    // confirms. The caller learns from the result whether the day was replaced.
    EXPECT_FALSE(map.update_day(day("2026-02-02")));
    EXPECT_EQ(map.canvas()->records().size(), 1u);
    EXPECT_TRUE(map.update_day(day("2026-02-01", 3600, 0)));
    EXPECT_EQ(map.canvas()->records().at(QDate(2026, 2, 1)).unassigned_sessions, 0);
}

TEST(YearHeatmap, ModesAndLegend)
{
    YearHeatmap plain("t", "d");
    EXPECT_EQ(plain.mode_selector()->count(), 3);
    EXPECT_EQ(plain.canvas()->mode(), "activity");
    EXPECT_EQ(plain.legend_texts(), (QStringList{"Less", "More"}));

    // The last argument changes the starting mode from "activity" to "assignment", and the legend
    // with it.
    YearHeatmap assigning("t", "d", nullptr, true);
    EXPECT_EQ(assigning.canvas()->mode(), "assignment");
    EXPECT_EQ(assigning.legend_texts(), (QStringList{"Assigned", "Needs assignments", "Two dots: multiple targets"}));
    auto with_sites = day("2026-02-01");
    // The record names zenith first, but the legend below lists Alps first, so it keeps an order
    // of its own. A colour that cannot be read does not cost the site its entry.
    with_sites.sites = {{2, "zenith", "#ff0000"}, {1, "Alps", "not a colour"}};
    assigning.set_records({with_sites});
    // Looks the mode up by its key and not by position or label, so the test holds when the
    // entries are reordered or translated.
    assigning.mode_selector()->setCurrentIndex(assigning.mode_selector()->findData("sites"));
    EXPECT_EQ(assigning.canvas()->mode(), "sites");
    EXPECT_EQ(assigning.legend_texts(), (QStringList{"Alps", "zenith"}));
    assigning.mode_selector()->setCurrentIndex(assigning.mode_selector()->findData("setups"));
    EXPECT_EQ(assigning.legend_texts(), (QStringList{"No assignments in this year"}));
    assigning.mode_selector()->setCurrentIndex(assigning.mode_selector()->findData("assignment"));
    EXPECT_TRUE(assigning.canvas()->groups().empty());
}

// The legend's samples are made once; after a design switch they must show
// the stops the cells are painted in, as after a start in that design.
TEST(YearHeatmap, LegendFollowsADesignSwitch)
{
    keldary::test::TempDataHome home;
    const auto samples = [](YearHeatmap& map) {
        // Widgets given to deleteLater() stay children of their parent until this event is
        // handled, and processEvents() alone does not handle it here. Without it, findChildren
        // could return samples that have already been replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<QColor> colours;
        for (QWidget* sample : map.findChildren<QWidget*>(QStringLiteral("activityLegendSample"))) {
            if (sample->isHidden()) continue;
            const QImage image = sample->grab().toImage();
            // The middle pixel lies away from the sample's edge, where a border or smoothing could
            // mix in another colour.
            colours.emplace_back(image.pixel(image.width() / 2, image.height() / 2));
        }
        return colours;
    };
    for (const auto& [from, to] : {std::pair{"dark", "light"}, std::pair{"light", "dark"}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        // The design has to be set before the calendar is built, so that its samples are made in
        // the old colours and the later switch has something to change.
        theme::apply(*qApp, from);
        YearHeatmap map("t", "d");
        map.set_records({day("2026-02-01")});
        map.show();
        QCoreApplication::processEvents();
        theme::apply(*qApp, to);
        QCoreApplication::processEvents();
        const HeatmapColours expected = HeatmapColours::for_design(std::string(to) == "dark");
        const std::vector<QColor> shown = samples(map);
        ASSERT_EQ(shown.size(), 4u);
        // Compared by name, as "#rrggbb", because QColor's own comparison also looks at alpha and
        // at how the colour is stored.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[i].name(), expected.stops[i].name()) << "stop " << i;
    }
    // The design belongs to the whole application and would carry over into later tests of the
    // same run.
    theme::apply(*qApp, "dark");
}

TEST(YearHeatmap, PressOnADayWithARecordSelectsAndEmits)
{
    YearHeatmap map("t", "d", nullptr, true);
    map.resize(1200, 300);
    map.set_records({day("2026-02-02", 3600, 0, {"M 31", "M 42"}), day("2026-06-01")});
    map.show();
    map.canvas()->resize(1100, 160);
    map.canvas()->grab();  // paints and stores the cells
    std::vector<QString> activated;
    QObject::connect(&map, &YearHeatmap::day_activated,
                     [&](const QString& date, const stats::SessionActivity&) { activated.push_back(date); });
    // Uses the canvas's real width, so the cells worked out here are those the canvas has painted
    // and tests a press against.
    const auto g = HeatmapGeometry::for_width(2026, map.canvas()->width());
    // Between two cells: nothing.
    const QRect cell = g.cell_rect(QDate(2026, 2, 2));
    // Cells of 16 pixels in steps of 19 leave a gap of 3, and right() is the last pixel inside the
    // cell, so 2 further is the middle of the gap.
    press(map.canvas(), QPoint(cell.right() + 2, cell.center().y()));
    EXPECT_TRUE(activated.empty());
    // A day without a record: nothing.
    press(map.canvas(), g.cell_rect(QDate(2026, 2, 3)).center());
    EXPECT_TRUE(activated.empty());
    EXPECT_FALSE(map.canvas()->selected_date());
    press(map.canvas(), cell.center());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], "2026-02-02");
    EXPECT_EQ(map.canvas()->selected_date(), QDate(2026, 2, 2));
    // Selecting a date of another year switches the year and keeps the mark there.
    map.set_records({day("2025-03-03"), day("2026-02-02")});
    map.select_date("2025-03-03");
    EXPECT_EQ(map.selected_year(), 2025);
    EXPECT_EQ(map.canvas()->selected_date(), QDate(2025, 3, 3));
}

TEST(YearHeatmap, DayNamesComeFromTheApplicationLocale)
{
    // A default-constructed QLocale is the current default, kept here to be put back at the end,
    // since setDefault() works for the whole program.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ActivityHeatmapCanvas canvas;
    canvas.resize(1100, 160);
    canvas.set_activity(2026, {day("2026-02-02")});
    const QImage image = canvas.grab().toImage();  // paints without a crash in German
    EXPECT_FALSE(image.isNull());
    // Takes two letters because the short German name may come with or without a dot, depending on
    // the locale data.
    EXPECT_EQ(QLocale().dayName(1, QLocale::ShortFormat).left(2), "Mo");
    QLocale::setDefault(saved);
}

TEST(YearHeatmap, StripesShowEachGroupAndUnreadableColoursTheirKindsDefault)
{
    ActivityHeatmapCanvas canvas;
    canvas.resize(1100, 160);
    auto record = day("2026-02-02");
    record.sites = {{1, "Garden", "#ff0000"}, {2, "Hill", "no colour"}};
    record.setups = {{5, "Main", "also not a colour"}};
    canvas.set_activity(2026, {record});
    const QRect cell = HeatmapGeometry::for_width(2026, 1100).cell_rect(QDate(2026, 2, 2));
    canvas.set_mode("sites");
    QImage image = canvas.grab().toImage();
    // Two sites share the cell as stripes from left to right. Two pixels in from either side lies
    // well inside a stripe, and the right one shows the default for sites because "no colour"
    // cannot be read.
    EXPECT_EQ(image.pixelColor(cell.left() + 2, cell.center().y()), QColor("#ff0000"));
    EXPECT_EQ(image.pixelColor(cell.right() - 2, cell.center().y()), QColor("#4f8fda"));
    canvas.set_mode("setups");
    image = canvas.grab().toImage();
    // A single setup fills the whole cell, so its centre will do. The default for setups is a
    // different colour from the one for sites.
    EXPECT_EQ(image.pixelColor(cell.center()), QColor("#8b6fcf"));
}
