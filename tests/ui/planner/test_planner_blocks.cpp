// The planner's small records: local times, spans, gains, and the calendar
// panel's summary and re-centring.
#include "domain/night/night.h"
#include "support/kit_test_util.h"
#include "ui/planner/planner_blocks.h"
#include "ui/planner/planner_heatmap.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QTimeZone>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::planner_ui;

namespace {

// Turns a Berlin wall-clock time into epoch milliseconds as a double, so the tests can state the
// times they expect to read back.
double berlin_ms(int y, int mo, int d, int h, int mi)
{
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch());
}

}  // namespace

TEST(PlannerLocalTime, ZonesAndMissingMoments)
{
    // Berlin is one hour ahead of UTC in January, so 21:58 there is 20:58 UTC.
    const double moment = berlin_ms(2026, 1, 10, 21, 58);
    EXPECT_EQ(local_time(moment, "Europe/Berlin"), "21:58");
    // An empty, unknown or offset-style zone falls back to UTC. If "UTC+05:00" were honoured, the
    // text would be 01:58.
    EXPECT_EQ(local_time(moment, ""), "20:58");
    EXPECT_EQ(local_time(moment, "Mars/Olympus_Mons"), "20:58");
    EXPECT_EQ(local_time(moment, "UTC+05:00"), "20:58");
    EXPECT_EQ(local_time(std::nullopt, "Europe/Berlin"), "–");
}

TEST(PlannerRows, SpanAcrossMidnightAndGain)
{
    WindowRow row;
    row.timezone = "Europe/Berlin";
    // A row without segments gives a plain hyphen, unlike the longer dash that local_time returns
    // for a missing moment.
    EXPECT_EQ(row.span(), "-");
    row.segments = {{berlin_ms(2026, 1, 10, 21, 58), berlin_ms(2026, 1, 11, 0, 14)}};
    EXPECT_EQ(row.span(), "21:58–00:14");
    row.segments.push_back({berlin_ms(2026, 1, 11, 2, 10), berlin_ms(2026, 1, 11, 3, 40)});
    EXPECT_EQ(row.span(), "21:58–00:14, 02:10–03:40");
    row.minutes = 90.0;
    row.rgb_minutes = 120.0;
    // Gain is the row's minutes less the RGB minutes, so it may be negative: 90 − 120 = −30. The
    // row built by from() below gives 75 − 60 = 15.
    EXPECT_EQ(row.gain_minutes(), -30.0);

    night::BandWindow window;
    window.band = night::line_filter("OIII", 3.5);
    window.minutes = 75.0;
    window.average_quality = 0.5;
    const auto made = WindowRow::from(window, "UTC", 60.0);
    EXPECT_EQ(made.key, "OIII");
    EXPECT_EQ(made.bandwidth_nm, 3.5);
    EXPECT_EQ(made.gain_minutes(), 15.0);
}

TEST(PlannerRows, SiteTextAndLabels)
{
    SiteChoice site{"Dark field", 50.0, 10.0, 21.35, {}, {}, {}};
    EXPECT_EQ(site.text(), "Dark field  (SQM 21.35)");
    EXPECT_EQ(normalised_label("  H  Alpha\t7nm "), "h alpha 7nm");
    // Matching needs case folding, which turns ß into ss. Plain lower-casing would keep the two
    // spellings apart.
    EXPECT_EQ(normalised_label("STRASSE"), normalised_label("Straße"));
}

TEST(PlannerCalendarPanel, ResultsSummaryAndSelection)
{
    PlannerCalendar panel;
    // The range depends on today's date, so all dates below are derived from its first day instead
    // of being fixed.
    const auto [first, last] = MonthIslandHeatmap::three_month_range(QDate::currentDate());
    EXPECT_EQ(panel.range(), std::make_pair(first, last));
    EXPECT_EQ(panel.summary->text(), PlannerCalendar::first_summary());
    EXPECT_TRUE(panel.progress->isHidden());

    // Three nights with no usable minutes still count as results: the summary reports zeros and
    // the first day takes colour index 0.
    planner::RankingResult none;
    for (int i = 0; i < 3; ++i) {
        planner::NightRank n;
        n.night_date = first.addDays(i);
        none.nights.push_back(n);
    }
    panel.set_results(none);
    EXPECT_EQ(panel.summary->text(), "0 usable nights · 0 min total · best night 0 min.");
    EXPECT_EQ(panel.heatmap->islands().front()->colour_index_of(first), 0);

    planner::RankingResult some = none;
    // The halves show the rounding: the total of 160.5 reads 160 and the best night of 120.5 reads
    // 120, where rounding halves up would give 161 and 121.
    some.nights[0].usable_minutes = 120.5;
    some.nights[2].usable_minutes = 40.0;
    panel.set_results(some);
    EXPECT_EQ(panel.summary->text(), "2 usable nights · 160 min total · best night 120 min.");
    EXPECT_EQ(panel.heatmap->values().value(first).detail, "120 min usable");
    planner::RankingResult one = none;
    one.nights[1].usable_minutes = 30.0;
    panel.set_results(one);
    EXPECT_EQ(panel.summary->text(), "1 usable night · 30 min total · best night 30 min.");

    // A day in the middle month needs no re-centring, so the call returns false and the three
    // values stay. Choosing the first month's opening day returns true and moves the range one
    // month back.
    const QDate middle = QDate(first.addMonths(1).year(), first.addMonths(1).month(), 10);
    EXPECT_FALSE(panel.set_selected_date(middle, true));
    EXPECT_EQ(panel.heatmap->values().size(), 3);
    EXPECT_TRUE(panel.set_selected_date(first, true));
    EXPECT_EQ(panel.range().first, first.addMonths(-1));
    panel.clear_results();
    EXPECT_TRUE(panel.heatmap->values().isEmpty());
    EXPECT_EQ(panel.summary->text(), PlannerCalendar::first_summary());
}
