// The calendar's caption and its legend tell the same story in either design:
// the caption's "less usable time" end is the end of the scale the legend
// draws beside "No window", read from the drawn swatches.
#include "support/event_wait.h"
#include "ui/kit/theme.h"
#include "ui/planner/planner_blocks.h"
#include "ui/planner/planner_heatmap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>

using namespace keldary;
using namespace keldary::ui;

namespace {

// The first ("No window") and last ("Long window") swatch as drawn.
std::pair<QColor, QColor> drawn_scale_ends(HeatmapLegend& legend)
{
    const QImage image = legend.grab().toImage();
    QFont font = legend.font();
    font.setPixelSize(theme::FONT_CAPTION);
    const QFontMetrics fm(font);
    const QString low = QCoreApplication::translate("_HeatmapLegend", "No window");
    const QString high = QCoreApplication::translate("_HeatmapLegend", "Long window");
    const int total = fm.horizontalAdvance(low) + fm.horizontalAdvance(high) + 2 * 8 + 5 * 12 + 4 * 4;
    const int first = std::max(0, (legend.width() - total) / 2) + fm.horizontalAdvance(low) + 8;
    const auto centre = [&](int i) { return image.pixelColor(first + i * 16 + 6, 12); };
    return {centre(0), centre(4)};
}

class CalendarCaption : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { theme::apply(*qApp, QStringLiteral("dark")); }
};

TEST_P(CalendarCaption, NamesTheEndOfTheScaleTheLegendDraws)
{
    const QString mode = QString::fromLatin1(GetParam());
    const QString other = mode == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    theme::apply(*qApp, mode);
    PlannerCalendar calendar;
    calendar.resize(900, 420);
    calendar.show();
    test::settle_for(50);

    const auto check = [&](const char* design) {
        SCOPED_TRACE(design);
        const auto [none, longest] = drawn_scale_ends(*calendar.heatmap->legend());
        ASSERT_NE(none.lightness(), longest.lightness());
        const bool no_window_is_darker = none.lightness() < longest.lightness();
        const QString text = calendar.caption->text();
        EXPECT_TRUE(text.startsWith(no_window_is_darker ? QStringLiteral("Darker cells have less usable time")
                                                        : QStringLiteral("Paler cells have less usable time")))
            << text.toStdString() << " beside a scale from " << none.name().toStdString() << " to "
            << longest.name().toStdString();
    };
    check("as built");
    // A switch while the planner is open rewords the caption with the legend.
    theme::apply(*qApp, other);
    test::settle_for(50);
    check("after a switch");
}

INSTANTIATE_TEST_SUITE_P(Designs, CalendarCaption, ::testing::Values("dark", "light"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
