// The night chart: geometry through the regions its paint records and pixel
// probes of a grabbed image, the lane texts, and the display rule for hand
// verdicts.
#include "domain/night/night.h"
#include "domain/night/retrospect.h"
#include "support/kit_test_util.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

using namespace keldary;
using keldary::ui::ChartBand;
using keldary::ui::NightChart;

namespace {

// One minute in milliseconds, the unit of the chart's times.
constexpr double MIN = 60'000.0;

struct Sky {
    night::NightResult night;
    night::TargetResult target;
    night::SkyResult sky;
};

// Computed once and shared, since each step needs the one before: the night, then the target in
// it, then the sky for both. It is const, so a test that needs other values changes a copy.
const Sky& autumn_night()
{
    static const Sky sky = [] {
        Sky s;
        s.night = night::compute_night(50.0, 10.0, "2026-10-10", "Europe/Berlin");
        s.target = night::compute_target(s.night, 83.8, -5.4);  // M 42
        s.sky = night::compute_sky(s.night, s.target, 21.0);
        return s;
    }();
    return sky;
}

// Takes the start in milliseconds but the length in seconds: 900 seconds end 900,000 ms after the
// start. By default the frame is pending, with no source and no verdict on any line.
retrospect::FrameRetrospect frame(int64_t id, double start, double seconds, const std::string& status = "pending",
                                  std::optional<std::string> source = std::nullopt,
                                  std::vector<retrospect::FrameLineRetrospect> lines = {})
{
    retrospect::FrameRetrospect f;
    f.frame_id = id;
    f.file_name = "L_" + std::to_string(id) + ".fits";
    f.filter_name = "Ha";
    f.start_ms = start;
    f.end_ms = start + seconds * 1000.0;
    f.exposure_seconds = seconds;
    f.status = status;
    f.source = std::move(source);
    f.line_verdicts = std::move(lines);
    return f;
}

class NightChartTest : public ::testing::Test {
protected:
    // The pixel probes compare with the colours of the active design, so each test sets it anew.
    void SetUp() override { ui::theme::activate("dark"); }

    NightChart chart;

    // Painting also records the event boxes, the frame hits and the value labels, so a test calls
    // this before it reads them. The size is set first because the recorded positions depend on
    // it.
    QImage paint(int width = 1200)
    {
        chart.resize(width, chart.content_height());
        return chart.grab().toImage();
    }
    // Compares each colour channel by itself and ignores alpha; the tolerance allows for blended
    // edges.
    static bool near(const QColor& a, const QColor& b, int tolerance = 24)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
            std::abs(a.blue() - b.blue()) <= tolerance;
    }
    // Without a target the sky is still passed, so the sky panel keeps its values while the
    // altitude panel stays empty.
    void show(std::vector<ChartBand> bands, double min_altitude = 20.0, bool with_target = true)
    {
        const auto& s = autumn_night();
        chart.show_night(s.night, with_target ? std::optional(s.target) : std::nullopt, s.sky, std::move(bands),
                         min_altitude, QStringLiteral("Europe/Berlin"));
    }
    QStringList value_texts() const
    {
        QStringList texts;
        for (const auto& label : chart.value_labels()) texts << label.text;
        return texts;
    }
};

}  // namespace

TEST_F(NightChartTest, EmptyChartSaysSoAndTakesTheHeightOfOneLane)
{
    EXPECT_EQ(chart.minimumHeight(), 360);
    chart.show_night(std::nullopt, std::nullopt, std::nullopt, {});
    // A second lane adds 46 pixels: 422 here and 468 for the two bands below.
    EXPECT_EQ(chart.minimumHeight(), 422);
    EXPECT_EQ(chart.sizeHint(), QSize(640, 422));
    EXPECT_FALSE(chart.cursor());
    const QImage image = paint(640);
    EXPECT_TRUE(near(image.pixelColor(5, 5), ui::theme::BACKGROUND, 2));
    chart.show_night(autumn_night().night, std::nullopt, std::nullopt, {{.key = "Ha"}, {.key = "OIII"}});
    EXPECT_EQ(chart.minimumHeight(), 468);
}

// A label gives way when it stands too near the minimum altitude. 30° is 10 away from 20 and
// stays, but is 5 away from 25 and 7.5 away from 22.5, and is dropped both times.
TEST_F(NightChartTest, AltitudeValueLabelsKeepClearOfTheMinimumAltitude)
{
    struct Case {
        const char* name;
        double min_altitude;
        QStringList expected;
    };
    for (const Case& c : {Case{"default 20", 20.0, {"30°", "60°", "90°", "min. 20°"}},
                          Case{"25 drops 30", 25.0, {"60°", "90°", "min. 25°"}},
                          Case{"fraction kept", 22.5, {"60°", "90°", "min. 22.5°"}}}) {
        SCOPED_TRACE(c.name);
        show({}, c.min_altitude);
        paint();
        // The labels of the sky panel come in the same list but carry no degree sign.
        QStringList altitude;
        for (const auto& text : value_texts())
            if (text.contains(QStringLiteral("°"))) altitude << text;
        EXPECT_EQ(altitude, c.expected);
    }
}

TEST_F(NightChartTest, WithoutTargetTheAltitudePanelHasNoLabelsOrMarkers)
{
    show({}, 20.0, false);
    paint();
    EXPECT_TRUE(chart.event_boxes().empty());
    // These four belong to the sky panel; the altitude panel adds none.
    EXPECT_EQ(value_texts(), (QStringList{"16", "18", "20", "22"}));
}

TEST_F(NightChartTest, CursorStartsAtMidnightAndIsClampedToTheWindowEdge)
{
    show({});
    ASSERT_TRUE(chart.cursor());
    EXPECT_DOUBLE_EQ(*chart.cursor(), autumn_night().night.astro_midnight_ms);
    // One hour before the window begins, so the cursor has to be drawn at the left edge of the
    // plot.
    chart.set_cursor(autumn_night().night.window_start_ms - 3'600'000.0);
    const QImage image = paint();
    // The plot starts at x = 188; the 2 px cursor covers the pixels beside it.
    // Probe inside the sky panel below its last guide, where only the cursor is accent.
    const int y = 12 + 82 + 144 + 22 + 100;
    EXPECT_TRUE(near(image.pixelColor(188, y), ui::theme::ACCENT)) << image.pixelColor(188, y).name().toStdString();
    // 12 pixels further right there must be no accent, which shows a thin line and not a filled
    // area.
    EXPECT_FALSE(near(image.pixelColor(200, y), ui::theme::ACCENT));
    // With the cursor hidden the same pixel loses the accent, so the cursor was what coloured it.
    chart.set_cursor(std::nullopt);
    const QImage hidden = paint();
    EXPECT_FALSE(near(hidden.pixelColor(188, y), ui::theme::ACCENT));
}

TEST_F(NightChartTest, CloseEventsDropTheLaterLabelToTheSecondLane)
{
    const auto& s = autumn_night();
    // A copy, because the night is shared by all tests.
    auto target = s.target;
    target.transit_ms = s.night.astro_midnight_ms + 5 * MIN;  // a hair after midnight
    chart.show_night(s.night, target, s.sky, {});
    paint();
    // Stops the test when a box is missing, before the entries are read by index.
    ASSERT_EQ(chart.event_boxes().size(), 2u);
    const auto& first = chart.event_boxes()[0];
    const auto& second = chart.event_boxes()[1];
    EXPECT_EQ(first.text, "Astronomical midnight");
    EXPECT_EQ(second.text, "Transit");
    EXPECT_DOUBLE_EQ(second.rect.top() - first.rect.top(), 21.0);  // panel top + 25 against + 4

    target.transit_ms = s.night.astro_midnight_ms - 5 * 3'600'000.0;  // far apart: one lane
    chart.show_night(s.night, target, s.sky, {});
    paint();
    ASSERT_EQ(chart.event_boxes().size(), 2u);
    EXPECT_DOUBLE_EQ(chart.event_boxes()[0].rect.top(), chart.event_boxes()[1].rect.top());
}

TEST_F(NightChartTest, NarrowerSubframeWinsTheHitTestAndAClickSelectsIt)
{
    const double mid = autumn_night().night.astro_midnight_ms;
    ChartBand band{.key = "Ha", .label = "Ha", .exposed_minutes = 20.0};
    // The first frame runs for 15 minutes from midnight, and the second for one minute, beginning
    // a minute later. It lies wholly inside the first, so its centre is a point in both.
    band.frames = {frame(1, mid, 900), frame(2, mid + 60'000, 60)};
    show({band});
    paint();
    ASSERT_EQ(chart.frame_hits().size(), 2u);
    const QPointF inside_both = chart.frame_hits()[1].rect.center();
    const auto* hit = chart.hit_at(inside_both);
    ASSERT_TRUE(hit);
    // A hit holds the indexes of lane and frame, not the frame, so it is looked up in the chart's
    // own bands.
    EXPECT_EQ(chart.bands()[hit->lane].frames[hit->frame].frame_id, 2);

    std::vector<std::pair<int64_t, QString>> activated;
    QObject::connect(
        &chart, &NightChart::frame_activated,
        [&](const retrospect::FrameRetrospect& f, const QString& key) { activated.emplace_back(f.frame_id, key); });
    QMouseEvent press(QEvent::MouseButtonPress, inside_both, chart.mapToGlobal(inside_both), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &press);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], std::make_pair(int64_t(2), QString("Ha")));
    EXPECT_EQ(chart.selected_frame_id(), 2);
    // A press elsewhere keeps the selection; a new night forgets it.
    QMouseEvent elsewhere(QEvent::MouseButtonPress, QPointF(5, 5), chart.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &elsewhere);
    EXPECT_EQ(chart.selected_frame_id(), 2);
    // The band is the same as before, so it is the call that clears the selection, not a change in
    // the frames.
    show({band});
    EXPECT_FALSE(chart.selected_frame_id());
}

TEST_F(NightChartTest, SubframesOutsideTheWindowAreMappedNotClipped)
{
    const auto& n = autumn_night().night;
    ChartBand band{.key = "Ha", .label = "Ha", .exposed_minutes = 5.0};
    // Begins an hour before the window and ends 55 minutes before it, so its place is wholly left
    // of the plot.
    band.frames = {frame(7, n.window_start_ms - 3'600'000.0, 300)};
    show({band});
    paint();
    ASSERT_EQ(chart.frame_hits().size(), 1u);
    EXPECT_LT(chart.frame_hits()[0].rect.right(), 188.0);
    // The window's start maps to x = 188 and its end to 1200 - 12 = 1188. Times outside follow the
    // same scale, which puts the frame above at less than 188.
    EXPECT_NEAR(chart.x_for(n.window_start_ms), 188.0, 1e-9);
    EXPECT_NEAR(chart.x_for(n.window_end_ms), 1200.0 - 12.0, 1e-9);
}

TEST_F(NightChartTest, HandVerdictDecidesEveryLineItHasAnEntryFor)
{
    using retrospect::FrameLineRetrospect;
    // The model rejects Ha, accepts OIII and has no entry for SII. A manual status replaces both
    // entries, but SII stays without an answer in all three cases: a hand verdict does not create
    // a line the model never judged.
    const std::vector<FrameLineRetrospect> model = {{.line = "Ha", .usable = false}, {.line = "OIII", .usable = true}};
    struct Case {
        const char* name;
        std::string status;
        std::optional<std::string> source;
        std::optional<bool> ha, oiii, sii;
    };
    for (const Case& c : {Case{"model verdict", "excluded", std::string("auto"), false, true, std::nullopt},
                          Case{"kept by hand", "included", std::string("manual"), true, true, std::nullopt},
                          Case{"excluded by hand", "excluded", std::string("manual"), false, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const auto f = frame(1, 0, 60, c.status, c.source, model);
        EXPECT_EQ(ui::usable_on_line(f, "Ha"), c.ha);
        EXPECT_EQ(ui::usable_on_line(f, "OIII"), c.oiii);
        EXPECT_EQ(ui::usable_on_line(f, "SII"), c.sii);
    }
    // Drawn and described as kept, not as excluded.
    const double mid = autumn_night().night.astro_midnight_ms;
    ChartBand band{.key = "Ha", .label = "Ha", .exposed_minutes = 30.0, .assessed_minutes = 30.0};
    band.frames = {frame(3, mid, 1800, "included", std::string("manual"), model)};
    show({band});
    const QImage image = paint();
    // Drawn in by a few pixels to keep the frame's outline out of the probe.
    const QRectF r = chart.frame_hits()[0].rect.adjusted(2.5, 3, -2.5, -3);
    EXPECT_TRUE(near(
        image.pixelColor(r.center().toPoint()),
        [] {
            // The expected colour is mixed by hand: the fill has alpha 95 of 255, about 0.37, so
            // each channel moves that share of the way from the panel colour to GOOD.
            QColor fill = ui::theme::GOOD;
            fill.setAlpha(95);
            QColor over = ui::theme::SURFACE_ALT;
            return QColor::fromRgbF(over.redF() + (fill.redF() - over.redF()) * fill.alphaF(),
                                    over.greenF() + (fill.greenF() - over.greenF()) * fill.alphaF(),
                                    over.blueF() + (fill.blueF() - over.blueF()) * fill.alphaF());
        }(),
        12));
    const QString tooltip = chart.frame_tooltip(band.frames[0], "Ha", true);
    EXPECT_TRUE(tooltip.endsWith("Ha assessment: Suitable")) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains("Filter: Ha"));
    EXPECT_TRUE(tooltip.contains(" · 1800 s"));
    // Takes everything from the fourth line on, which is where the verdict stands. With the last
    // argument false the same frame reads as not classified, although it was kept by hand.
    EXPECT_EQ(chart.frame_tooltip(band.frames[0], "Ha", false).section('\n', 3), "Ha assessment: Not classified");
}

TEST_F(NightChartTest, TooltipTimesFollowTheSiteZoneAndFallBackToUtc)
{
    const auto f = frame(1, 1'760'130'000'000.0, 300);  // 2025-10-10 21:00:00 UTC
    chart.show_night(autumn_night().night, std::nullopt, std::nullopt, {}, 20.0, QStringLiteral("Europe/Berlin"));
    // Berlin is two hours ahead of UTC in early October, so 21:00 becomes 23:00, and 300 seconds
    // later it is 23:05.
    EXPECT_EQ(chart.frame_tooltip(f, "Ha", true).section('\n', 1, 1), "23:00:00–23:05:00 · 300 s");
    // A zone that does not exist; the times are then given in UTC.
    chart.show_night(autumn_night().night, std::nullopt, std::nullopt, {}, 20.0, QStringLiteral("Mars/Olympus"));
    EXPECT_EQ(chart.frame_tooltip(f, "Ha", true).section('\n', 1, 1), "21:00:00–21:05:00 · 300 s");
}

TEST(NightChartLanes, DetailAndSentence)
{
    struct Case {
        const char* name;
        ChartBand band;
        QString detail;
        QString sentence;
    };
    // In the preliminary case only 100 of 120 minutes are assessed. The next is 0.005 minutes
    // short of 120 and counts as complete. A half rounds to the even neighbour, so 2.5 gives 2 and
    // 10.5 gives 10. An inactive lane reads \"not classified\" even with 120 recorded minutes, and
    // only the short detail says \"preliminary\", not the sentence.
    const std::vector<Case> cases = {
        {"forward looking", {.key = "Ha", .label = "Ha", .minutes = 213.6}, "214 min window", "Ha · 214 min window"},
        {"inactive",
         {.key = "Ha", .label = "Ha", .exposed_minutes = 120.0, .active = false},
         "not classified",
         "Ha · not classified"},
        {"pending",
         {.key = "Ha", .label = "Ha", .exposed_minutes = 120.0, .usable_minutes = 0.0},
         "analysis pending",
         "Ha · analysis pending"},
        {"preliminary",
         {.key = "Ha", .label = "Ha", .exposed_minutes = 120.0, .usable_minutes = 95.0, .assessed_minutes = 100.0},
         "95/120 min · preliminary",
         "Ha: 95 of 120 recorded minutes were judged usable."},
        {"complete within tolerance",
         {.key = "OIII",
          .label = "OIII",
          .exposed_minutes = 120.0,
          .usable_minutes = 95.0,
          .assessed_minutes = 119.995},
         "95/120 min",
         "OIII: 95 of 120 recorded minutes were judged usable."},
        {"halves to even",
         {.key = "Ha", .label = "Ha", .exposed_minutes = 10.5, .usable_minutes = 2.5, .assessed_minutes = 10.5},
         "2/10 min",
         "Ha: 2 of 10 recorded minutes were judged usable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::lane_detail(c.band), c.detail);
        EXPECT_EQ(ui::lane_sentence(c.band), c.sentence);
    }
}

// The legend's shade patches sit on the panel colour, as the shades do in the
// chart: in the dark design the bare astronomical-night and nautical-twilight
// shades are no lighter than the page and read as empty boxes.
TEST_F(NightChartTest, LegendShadesStandOnThePanelColour)
{
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        ui::theme::activate(mode);
        show({});
        // Painted anew after each switch, since an image keeps the colours it was drawn with.
        const QImage image = paint();
        // The first shade patch: the second legend row, at the left margin.
        EXPECT_TRUE(near(image.pixelColor(21, 41), ui::theme::ASTRONOMICAL_NIGHT, 4))
            << image.pixelColor(21, 41).name().toStdString();
        // A point just beside the patch, where the panel colour has to show.
        EXPECT_TRUE(near(image.pixelColor(14, 37), ui::theme::SURFACE, 4))
            << image.pixelColor(14, 37).name().toStdString();
    }
    // Other test groups do not set a design in this fixture's SetUp(), so the dark one is put back
    // here.
    ui::theme::activate("dark");
}
