/*
 * Draws one night as stacked panels and turns pointer positions over them back into recorded
 * frames. show_night stores the records and requests a repaint; paintEvent then walks down the
 * widget with a running top offset, and the panels below the legend map time to x through the same
 * Plot, so a moment lines up in all of them. While painting the lanes it fills hits_ and
 * lane_regions_, which the mouse handlers search for tooltips, hover and clicks. Those hits hold
 * indices into bands_, so the two must change together: show_night drops the hits when it replaces
 * the lanes, and the next paint records new ones.
 */
#include "ui/night/night_chart.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

using namespace chart;

namespace {

// Free functions have no tr() of their own, so the context is named here. It has to match the
// context given to QT_TRANSLATE_NOOP in paint_legend, whose texts are looked up through this
// function.
QString chart_tr(const char* text) { return QCoreApplication::translate("NightChart", text); }

QString fixed0(double value) { return to_q(format_fixed(value, 0)); }

QFont sized_font(const QFont& base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

// pixelSize() is -1 for a font sized in points, which counts as 0 here, so such a font gets the
// requested minimum.
int at_least(const QFont& font, int pixels) { return std::max(font.pixelSize() > 0 ? font.pixelSize() : 0, pixels); }

QPen pen_of(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style);
    // Qt's default square cap would lengthen lines and dashes by half the pen width at both ends;
    // a flat cap ends them exactly at the given coordinates.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Rectangles narrower than this vanish at low zoom; keep every frame visible.
constexpr double MIN_FRAME_WIDTH = 1.5;
constexpr double MIN_MODEL_WIDTH = 1.0;
constexpr double HIT_GROW_X = 2.5;
constexpr double HIT_GROW_Y = 3.0;
// 176 - 54 - 12 = 110 pixels: the panel titles run from x 12 to 122, and the widest value label
// starts at 180 - 54 = 126, so the two columns never overlap.
constexpr int GUTTER_LABEL_WIDTH = LABEL_WIDTH - AXIS_VALUE_WIDTH - 12;
// 12 + 176 - 8 = 180, which leaves 8 pixels between the value labels and the plot's left edge at
// 188.
constexpr int VALUE_RIGHT = MARGIN + LABEL_WIDTH - 8;
constexpr int LANE_NAME_WIDTH = LABEL_WIDTH - 8;
// In degrees. On the 144 pixel panel 10 degrees are 16 pixels, the least height of a value label,
// so labels closer than this would overlap.
constexpr double ALTITUDE_GUIDE_CLEARANCE = 10.0;
constexpr int EVENT_BOX_HEIGHT = 17;
// The first row of event boxes covers 4 to 21 pixels below the panel top, so a second row at 25
// leaves a gap of 4.
constexpr int EVENT_SECOND_LANE = 25;
// The strip covers 22 to 35 of the lane's 38 pixels and so frames the subframes, which are drawn
// from 24 to 33.
constexpr int SUBFRAME_STRIP_TOP = 22;
constexpr int SUBFRAME_STRIP_HEIGHT = 13;

}  // namespace

std::optional<bool> usable_on_line(const retrospect::FrameRetrospect& frame, const std::string& line)
{
    const auto entry = frame.verdict_for(line);
    // This test comes before the one for hand verdicts, so a frame decided by hand still has no
    // answer on a line it has no entry for.
    if (!entry) return std::nullopt;
    // A hand-kept frame whose entry says unusable returns true here; with any status other than
    // "included" it returns false, whatever the entry says.
    if (frame.source && *frame.source == "manual") return frame.status == "included";
    return entry->usable;
}

QString lane_detail(const ChartBand& band)
{
    // The order of these tests matters: an inactive lane says so even if it has minutes, a lane
    // without exposed minutes shows only its window, and recorded minutes that are not yet
    // assessed count as pending rather than as 0 usable.
    if (!band.active) return chart_tr("not classified");
    if (!band.exposed_minutes) return chart_tr("%1 min window").arg(fixed0(band.minutes));
    if (!band.assessed_minutes || *band.assessed_minutes == 0.0) return chart_tr("analysis pending");
    const QString figures =
        chart_tr("%1/%2 min").arg(fixed0(band.usable_minutes.value_or(0.0)), fixed0(*band.exposed_minutes));
    // The 0.01 minute tolerance keeps rounding in the sums from marking a finished lane as
    // preliminary. With 120 minutes exposed, 90 assessed and 80 usable the text is "80/120 min ·
    // preliminary"; with 119.995 assessed the suffix is dropped.
    if (*band.assessed_minutes + 0.01 < *band.exposed_minutes) return chart_tr("%1 · preliminary").arg(figures);
    return figures;
}

QString lane_sentence(const ChartBand& band)
{
    // Only a lane with assessed minutes gets the full sentence. The other states reuse the short
    // text of lane_detail after the label, so name and tooltip agree.
    if (band.active && band.exposed_minutes && band.assessed_minutes && *band.assessed_minutes != 0.0)
        return chart_tr("%1: %2 of %3 recorded minutes were judged usable.")
            .arg(band.label, fixed0(band.usable_minutes.value_or(0.0)), fixed0(*band.exposed_minutes));
    return band.label + QStringLiteral(" · ") + lane_detail(band);
}

// The time-to-pixel mapping of one paint, built from the current width and the night's window. It
// is aggregate-initialised, so the order of the four fields matters.
struct NightChart::Plot {
    double left = 0;
    double right = 0;
    double start = 0;
    double end = 1;
    // Requires end to differ from start. Moments outside the window map outside left and right, so
    // a caller that needs a point inside the panel must clamp first.
    double x(double moment) const { return left + (moment - start) / (end - start) * (right - left); }
    double width() const { return right - left; }
};

NightChart::NightChart(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hover and tooltips
    // would not work.
    setMouseTracking(true);
    setMinimumHeight(INITIAL_MIN_HEIGHT);
}

void NightChart::show_night(std::optional<night::NightResult> night, std::optional<night::TargetResult> target,
                            std::optional<night::SkyResult> sky, std::vector<ChartBand> bands, double min_altitude,
                            std::optional<QString> timezone)
{
    night_ = std::move(night);
    target_ = std::move(target);
    sky_ = std::move(sky);
    bands_ = std::move(bands);
    min_altitude_ = min_altitude;
    timezone_ = std::move(timezone);
    // Reads night_, so it must follow the move above; the parameter no longer holds the record by
    // then.
    cursor_ = night_ ? std::optional<double>(night_->astro_midnight_ms) : std::nullopt;
    hovered_.reset();
    selected_.reset();
    // The recorded hits index the old lanes. A mouse event can arrive before the repaint, and with
    // stale hits it would read frames of the new lanes by old indices.
    hits_.clear();
    lane_regions_.clear();
    // content_height() counts bands_, so this must follow their replacement. updateGeometry() then
    // tells the parent layout that the size hint has changed.
    setMinimumHeight(content_height());
    updateGeometry();
    update();
}

void NightChart::set_cursor(std::optional<double> moment_ms)
{
    // Stored as given, even outside the night's window; only the drawing clamps it, so cursor()
    // returns exactly what was set.
    cursor_ = moment_ms;
    update();
}

int NightChart::content_height() const
{
    // An empty chart still reserves one lane. The fixed parts sum to 82 + 144 + 104 + 22 + 24 =
    // 376 pixels and a lane adds 46, so no lane or one lane gives 422 and five give 606.
    const int lanes = std::max<int>(1, static_cast<int>(bands_.size()));
    return LEGEND_HEIGHT + ALTITUDE_HEIGHT + SKY_HEIGHT + AXIS_HEIGHT + 2 * MARGIN + lanes * (BAR_HEIGHT + BAR_GAP);
}

QSize NightChart::sizeHint() const { return {HINT_WIDTH, content_height()}; }

double NightChart::x_for(double moment_ms) const
{
    // Without a night there is no time scale, so any moment maps to the plot's left edge.
    // Otherwise the Plot is built with the same values as in paintEvent and must stay equal to it
    // for the result to match the picture.
    if (!night_) return MARGIN + LABEL_WIDTH;
    Plot plot{double(MARGIN + LABEL_WIDTH), double(width() - MARGIN), night_->window_start_ms, night_->window_end_ms};
    return plot.x(moment_ms);
}

QString NightChart::local_time(double moment_ms, const char* format) const
{
    // UTC is the fallback for an absent, unknown or invalid zone name, so a time is still shown.
    QTimeZone zone = QTimeZone::utc();
    if (timezone_ && is_known_time_zone(timezone_->toStdString())) {
        QTimeZone named(timezone_->toUtf8());
        if (named.isValid()) zone = named;
    }
    // floor rounds towards the earlier millisecond for moments before 1970 too, where a plain cast
    // would round towards the later one.
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(moment_ms)), zone);
    return when.toString(QString::fromLatin1(format));
}

QString NightChart::frame_tooltip(const retrospect::FrameRetrospect& frame, const QString& key, bool active) const
{
    QString status;
    const auto usable = usable_on_line(frame, to_std(key));
    // The lane's state comes before the verdict here, so a frame in an inactive lane reads "Not
    // classified" even if it has an entry for the line.
    if (!active)
        status = chart_tr("Not classified");
    else if (!usable)
        status = chart_tr("Pending");
    else if (!*usable)
        status = chart_tr("Excluded");
    else
        status = chart_tr("Suitable");
    const QString filter =
        frame.filter_name && !frame.filter_name->empty() ? to_q(*frame.filter_name) : chart_tr("Unknown");
    QStringList lines;
    lines << to_q(frame.file_name);
    lines << local_time(frame.start_ms, "HH:mm:ss") + QStringLiteral("–") + local_time(frame.end_ms, "HH:mm:ss") +
            QStringLiteral(" · ") + to_q(format_g(frame.exposure_seconds)) + QStringLiteral(" s");
    lines << chart_tr("Filter: %1").arg(filter);
    lines << chart_tr("%1 assessment: %2").arg(key, status);
    return lines.join('\n');
}

const NightChart::FrameHit* NightChart::hit_at(const QPointF& pos) const
{
    const FrameHit* best = nullptr;
    for (const auto& hit : hits_) {
        if (!hit.rect.contains(pos)) continue;
        // Hit areas are grown and can overlap, so a short frame beside a long one stays reachable.
        // The strict comparison keeps the earlier hit on equal widths, which makes the order of
        // hits_ part of the result.
        if (!best || hit.rect.width() < best->rect.width()) best = &hit;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Painting

void NightChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme::BACKGROUND);
    // These lists describe the current paint only; without clearing, each repaint would append
    // another set of the same boxes.
    value_labels_.clear();
    event_boxes_.clear();
    if (!night_) {
        // Clears the hits here too, so an empty chart answers no pointer.
        hits_.clear();
        lane_regions_.clear();
        p.setPen(theme::TEXT_MUTED);
        p.drawText(rect(), Qt::AlignCenter, chart_tr("Nothing to show yet."));
        return;
    }
    hits_.clear();
    lane_regions_.clear();
    const Plot plot{double(MARGIN + LABEL_WIDTH), double(width() - MARGIN), night_->window_start_ms,
                    night_->window_end_ms};
    double top = MARGIN;
    paint_legend(p, top);
    top += LEGEND_HEIGHT;
    // The shading fills the panel's background, so it has to come before the curves and labels of
    // the altitude panel.
    paint_shading(p, plot, top);
    paint_altitude(p, plot, top);
    top += ALTITUDE_HEIGHT;
    paint_axis(p, plot, top);
    top += AXIS_HEIGHT;
    paint_sky(p, plot, top);
    top += SKY_HEIGHT;
    paint_lanes(p, plot, top);
    if (cursor_) {
        // A cursor outside the window is drawn at the nearer edge instead of in the gutter or
        // beyond the margin. Painted last, the line lies on top of the panels and lanes.
        const double moment = std::clamp(*cursor_, night_->window_start_ms, night_->window_end_ms);
        const double x = plot.x(moment);
        p.setPen(pen_of(theme::ACCENT, 2));
        p.drawLine(QPointF(x, MARGIN + LEGEND_HEIGHT), QPointF(x, content_height() - MARGIN));
    }
}

void NightChart::paint_legend(QPainter& p, double top)
{
    struct Entry {
        const char* text;
        QColor colour;
        Qt::PenStyle style;
        double width;
        // Shading, shown as a framed patch of its colour: the dark design's
        // night shades are too close to the page to read as a line.
        bool area = false;
    };
    // The four rows have baselines at 13, 33, 53 and 73 pixels, which fit the legend height of 82;
    // a fifth row at 93 would run into the altitude panel.
    const std::vector<std::vector<Entry>> rows = {
        {{QT_TRANSLATE_NOOP("NightChart", "Target"), theme::TARGET, Qt::SolidLine, 3},
         {QT_TRANSLATE_NOOP("NightChart", "Moon"), theme::MOON, Qt::DashLine, 3}},
        {{QT_TRANSLATE_NOOP("NightChart", "Astronomical night"), theme::ASTRONOMICAL_NIGHT, Qt::SolidLine, 3, true},
         {QT_TRANSLATE_NOOP("NightChart", "Nautical twilight"), theme::NAUTICAL_TWILIGHT, Qt::SolidLine, 3, true}},
        {{QT_TRANSLATE_NOOP("NightChart", "Suitable window"), theme::ACCENT, Qt::SolidLine, 3},
         {QT_TRANSLATE_NOOP("NightChart", "Recorded exposure"), theme::EXPOSED_EDGE, Qt::SolidLine, 4}},
        {{QT_TRANSLATE_NOOP("NightChart", "usable / recorded minutes"), theme::TEXT_MUTED, Qt::DotLine, 3}},
    };
    p.setFont(sized_font(p.font(), theme::FONT_LABEL));
    const QFontMetricsF metrics(p.font());
    for (size_t row = 0; row < rows.size(); ++row) {
        const double baseline = top + 13 + 20 * double(row);
        double x = MARGIN;
        for (const auto& entry : rows[row]) {
            if (entry.area) {
                // The shade sits on a piece of the panel it shades in the
                // chart: the dark design's night shades are darker than the
                // panel but no darker than the page, so on the page alone the
                // patch read as an empty box.
                const QRectF patch(x + 0.5, baseline - 9.5, 17, 11);
                p.setPen(pen_of(theme::TEXT_MUTED, 1));
                p.setBrush(theme::SURFACE);
                p.drawRect(patch);
                // Shrinking by 3 pixels on each side leaves an 11 by 5 shade inside the 17 by 11
                // patch, with a rim of panel colour around it.
                p.fillRect(patch.adjusted(3, 3, -3, -3), entry.colour);
                p.setBrush(Qt::NoBrush);
            } else {
                p.setPen(pen_of(entry.colour, entry.width, entry.style));
                p.drawLine(QPointF(x, baseline - 4), QPointF(x + 18, baseline - 4));
            }
            const QString text = chart_tr(entry.text);
            p.setPen(theme::TEXT_MUTED);
            p.drawText(QPointF(x + 24, baseline), text);
            x += 24 + metrics.horizontalAdvance(text) + 6;
        }
    }
}

void NightChart::paint_shading(QPainter& p, const Plot& plot, double top)
{
    const auto& n = *night_;
    const QRectF panel(plot.left, top, plot.width(), ALTITUDE_HEIGHT);
    p.fillRect(panel, theme::SURFACE);
    auto span = [&](double a, double b, const QColor& colour) {
        p.fillRect(QRectF(QPointF(plot.x(a), top), QPointF(plot.x(b), top + ALTITUDE_HEIGHT)), colour);
    };
    // Both ends are optional, and a span is filled only when both are known, so a night lacking
    // either moment simply shows no band there.
    if (n.astronomical_dusk_ms && n.night_begin_ms)
        span(*n.astronomical_dusk_ms, *n.night_begin_ms, theme::NAUTICAL_TWILIGHT);
    if (n.night_end_ms && n.astronomical_dawn_ms)
        span(*n.night_end_ms, *n.astronomical_dawn_ms, theme::NAUTICAL_TWILIGHT);
    for (const auto& iv : n.astronomical_night) span(iv.start, iv.end, theme::ASTRONOMICAL_NIGHT);
    for (const auto& iv : n.moon_up) span(iv.start, iv.end, theme::MOONLIGHT);
    // The frame and the dashed limits follow the fills, which would otherwise cover them.
    p.setPen(pen_of(theme::BORDER, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(panel);
    p.setPen(pen_of(theme::TEXT_MUTED, 1, Qt::DashLine));
    for (const auto& moment : {n.night_begin_ms, n.night_end_ms})
        if (moment) p.drawLine(QPointF(plot.x(*moment), top), QPointF(plot.x(*moment), top + ALTITUDE_HEIGHT));
}

void NightChart::paint_value_label(QPainter& p, double y, double panel_top, double panel_height, const QString& text,
                                   const QColor& colour)
{
    const QFontMetricsF metrics(p.font());
    const double height = std::max(16.0, metrics.height() + 2);
    // Centres the label on y but keeps it inside the panel: the 90° guide lies on the top edge, so
    // a 16 pixel label starts at the edge and not 8 above it. std::clamp needs a panel at least as
    // high as the label.
    double rect_top = std::clamp(y - height / 2, panel_top, panel_top + panel_height - height);
    const double width = std::min<double>(AXIS_VALUE_WIDTH, metrics.horizontalAdvance(text) + 8);
    const QRectF box(VALUE_RIGHT - width, rect_top, width, height);
    p.setPen(colour);
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    value_labels_.push_back({box, text});
}

void NightChart::paint_altitude(QPainter& p, const Plot& plot, double top)
{
    if (!target_) return;
    const auto& n = *night_;
    // Maps 0 to 90 degrees onto the panel from bottom to top: 45 degrees lie 72 pixels below its
    // top. Altitudes below the horizon run along the bottom edge.
    auto y_of = [&](double alt) { return top + ALTITUDE_HEIGHT - std::clamp(alt, 0.0, 90.0) / 90.0 * ALTITUDE_HEIGHT; };
    p.setFont(sized_font(p.font(), at_least(p.font(), theme::FONT_LABEL)));
    p.setPen(theme::TEXT_MUTED);
    p.drawText(QRectF(MARGIN, top, GUTTER_LABEL_WIDTH, ALTITUDE_HEIGHT), Qt::AlignVCenter | Qt::TextWordWrap,
               chart_tr("Altitude\nabove horizon"));
    for (const double guide : {30.0, 60.0, 90.0}) {
        const double y = y_of(guide);
        p.setPen(pen_of(theme::BORDER, 1, Qt::DotLine));
        p.drawLine(QPointF(plot.left, y), QPointF(plot.right, y));
        // The guide line stays and only its number gives way to the minimum's label. With a
        // minimum of 25 the 30° label is left out; with 20 the distance is exactly 10 and it is
        // kept.
        if (std::abs(guide - min_altitude_) < ALTITUDE_GUIDE_CLEARANCE) continue;
        paint_value_label(p, y, top, ALTITUDE_HEIGHT, fixed0(guide) + QStringLiteral("°"), theme::TEXT_MUTED);
    }
    const double min_y = y_of(min_altitude_);
    p.setPen(pen_of(theme::ACCENT, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left, min_y), QPointF(plot.right, min_y));
    paint_value_label(p, min_y, top, ALTITUDE_HEIGHT,
                      chart_tr("min. %1%2").arg(to_q(format_g(min_altitude_)), QStringLiteral("°")), theme::ACCENT);

    // The shorter list sets the count, so lists of unequal length never cause a read past an end.
    const size_t samples = std::min(n.times.size(), n.moon_altitude.size());
    if (samples > 0) {
        const double first = n.times.front();
        const double last = n.times[samples - 1];
        QLinearGradient gradient(QPointF(plot.x(first), 0), QPointF(plot.x(last), 0));
        const double illumination = std::clamp(n.moon_illumination / 100.0, 0.0, 1.0);
        QPainterPath moon;
        for (size_t i = 0; i < samples; ++i) {
            const double alt = n.moon_altitude[i];
            QColor colour = theme::MOON;
            // Opacity follows height and illumination. Below the horizon it is a constant 55; at
            // 30 degrees and 50 percent it is 90 + 165 * 0.5 * 0.7, cut to 147; from 60 degrees up
            // a full Moon reaches 255 and a new Moon 156.
            colour.setAlpha(alt <= 0.0 ? 55 : int(90 + 165 * std::min(1.0, alt / 60.0) * (0.4 + 0.6 * illumination)));
            // Gradient stops must lie between 0 and 1. A single sample, where first equals last,
            // would divide by zero and gets stop 0.
            const double at = last > first ? std::clamp((n.times[i] - first) / (last - first), 0.0, 1.0) : 0.0;
            gradient.setColorAt(at, colour);
            const QPointF point(plot.x(n.times[i]), y_of(alt));
            if (i == 0)
                moon.moveTo(point);
            else
                moon.lineTo(point);
        }
        QPen pen(QBrush(gradient), 1.5, Qt::DashLine);
        p.setPen(pen);
        // drawPath also fills with the current brush, which would close the open curve into an
        // area.
        p.setBrush(Qt::NoBrush);
        p.drawPath(moon);
    }
    const size_t target_samples = std::min(n.times.size(), target_->altitude.size());
    QPainterPath track;
    for (size_t i = 0; i < target_samples; ++i) {
        const QPointF point(plot.x(n.times[i]), y_of(target_->altitude[i]));
        if (i == 0)
            track.moveTo(point);
        else
            track.lineTo(point);
    }
    p.setPen(pen_of(theme::TARGET, 2));
    p.drawPath(track);
    // paint_events reads target_ unchecked and relies on the early return above.
    paint_events(p, plot, top);
}

void NightChart::paint_events(QPainter& p, const Plot& plot, double top)
{
    struct Event {
        double moment;
        QString text;
        QRectF box;
    };
    std::vector<Event> events = {
        {target_->transit_ms, chart_tr("Transit"), {}},
        {night_->astro_midnight_ms, chart_tr("Astronomical midnight"), {}},
    };
    // Left to right, so a later box gives way to an earlier one. The stable sort keeps Transit
    // first when both moments are equal.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.moment < b.moment; });
    p.setFont(sized_font(p.font(), theme::FONT_CAPTION));
    const QFontMetricsF metrics(p.font());
    for (size_t i = 0; i < events.size(); ++i) {
        auto& event = events[i];
        const double x = plot.x(event.moment);
        const double box_width = metrics.horizontalAdvance(event.text) + 12;
        // The box starts 5 pixels right of its line, but is pushed back to end 3 pixels before the
        // panel's right edge.
        double left = std::min(std::max(x + 5, plot.left + 3), plot.right - box_width - 3);
        // On a panel narrower than the text the left limit wins, so the box overruns on the right
        // and not into the gutter.
        left = std::max(left, plot.left + 3);
        event.box = QRectF(left, top + 4, box_width, EVENT_BOX_HEIGHT);
        for (size_t j = 0; j < i; ++j) {
            // Boxes closer than 4 pixels sideways count as touching. With two events one lower row
            // is enough; a third could still collide there, as a moved box is not tested again.
            if (event.box.adjusted(-4, -1, 4, 1).intersects(events[j].box)) {
                event.box.moveTop(top + EVENT_SECOND_LANE);
                break;
            }
        }
    }
    p.setPen(pen_of(theme::TEXT_MUTED, 1, Qt::DashLine));
    for (const auto& event : events) {
        const double x = plot.x(event.moment);
        p.drawLine(QPointF(x, top), QPointF(x, top + ALTITUDE_HEIGHT));
    }
    // A second pass, after both lines are drawn, so that neither dashed line crosses a box's text.
    for (const auto& event : events) {
        p.setPen(pen_of(theme::BORDER, 1));
        p.setBrush(theme::SURFACE_ALT);
        p.drawRoundedRect(event.box, 3, 3);
        p.setPen(theme::TEXT_MUTED);
        p.drawText(event.box.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, event.text);
        event_boxes_.push_back({event.box, event.text});
    }
    p.setBrush(Qt::NoBrush);
}

void NightChart::paint_axis(QPainter& p, const Plot& plot, double top)
{
    p.setFont(sized_font(p.font(), theme::FONT_LABEL));
    const QFontMetricsF metrics(p.font());
    p.setPen(pen_of(theme::TEXT_MUTED, 1));
    // Nine ticks over 24 elapsed hours from the window's start; the last meets the right edge when
    // the window is 24 hours long. Labels come from the instants themselves, so across a clock
    // change neighbouring labels can differ by 2 or 4 hours.
    for (int h = 0; h <= 24; h += 3) {
        const double moment = night_->window_start_ms + h * 3'600'000.0;
        const double x = plot.x(moment);
        p.drawLine(QPointF(x, top), QPointF(x, top + 4));
        const QString text = local_time(moment, "HH:mm");
        p.drawText(QPointF(x - metrics.horizontalAdvance(text) / 2, top + 16), text);
    }
}

void NightChart::paint_sky(QPainter& p, const Plot& plot, double top)
{
    const QRectF panel(plot.left, top, plot.width(), SKY_HEIGHT);
    p.fillRect(panel, theme::SURFACE);
    p.setPen(pen_of(theme::BORDER, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(panel);
    p.setFont(sized_font(p.font(), at_least(p.font(), theme::FONT_LABEL)));
    p.setPen(theme::TEXT_MUTED);
    p.drawText(QRectF(MARGIN, top, GUTTER_LABEL_WIDTH, SKY_HEIGHT), Qt::AlignVCenter | Qt::TextWordWrap,
               chart_tr("Sky at target\nhigher is darker"));
    // The panel and its title are already drawn, so a night without sky samples keeps its layout
    // and shows an empty panel.
    if (!sky_ || sky_->samples.empty()) return;
    auto y_of = [&](double m) {
        const double span = SKY_MAGNITUDE_MAX - SKY_MAGNITUDE_MIN;
        // Keeps 8 pixels free at top and bottom: magnitude 16 lies 96 pixels below the panel top,
        // 19 at 52 and 22 at 8. Values outside the range follow the nearer limit.
        return top + SKY_HEIGHT - 8 -
            (std::clamp(m, SKY_MAGNITUDE_MIN, SKY_MAGNITUDE_MAX) - SKY_MAGNITUDE_MIN) / span * (SKY_HEIGHT - 16);
    };
    for (const int guide : {16, 18, 20, 22}) {
        const double y = y_of(guide);
        p.setPen(pen_of(theme::BORDER, 1, Qt::DotLine));
        p.drawLine(QPointF(plot.left, y), QPointF(plot.right, y));
        paint_value_label(p, y, top, SKY_HEIGHT, QString::fromLatin1(std::to_string(guide).c_str()), theme::TEXT_MUTED);
    }
    QPainterPath curve;
    bool first = true;
    for (const auto& sample : sky_->samples) {
        const QPointF point(plot.x(sample.t), y_of(sample.magnitude));
        if (first)
            curve.moveTo(point);
        else
            curve.lineTo(point);
        first = false;
    }
    p.setPen(pen_of(theme::GOOD, 2.2));
    p.drawPath(curve);
}

void NightChart::paint_lanes(QPainter& p, const Plot& plot, double top)
{
    // The font left by the panels above. Both text sizes of a lane derive from it, so sizes do not
    // build up from lane to lane.
    const QFont base = p.font();
    for (size_t lane = 0; lane < bands_.size(); ++lane) {
        const auto& band = bands_[lane];
        const double lane_top = top + double(lane) * (BAR_HEIGHT + BAR_GAP);
        p.fillRect(QRectF(plot.left, lane_top, plot.width(), BAR_HEIGHT), theme::SURFACE);
        p.fillRect(QRectF(plot.left, lane_top + SUBFRAME_STRIP_TOP, plot.width(), SUBFRAME_STRIP_HEIGHT),
                   theme::SURFACE_ALT);
        const QColor colour = theme::line_colour(band.key);
        auto bar = [&](const night::Interval& iv, double min_width) {
            const double x0 = plot.x(iv.start);
            return QRectF(x0, lane_top + WINDOW_TOP, std::max(min_width, plot.x(iv.end) - x0), WINDOW_HEIGHT);
        };
        p.setBrush(Qt::NoBrush);
        // The model's outline is drawn only where it differs from the lane's segments, and before
        // them, so filled bars lie on top of the dashes.
        if (!band.model_segments.empty() && band.model_segments != band.segments) {
            p.setPen(pen_of(colour, 1, Qt::DashLine));
            for (const auto& iv : band.model_segments) p.drawRect(bar(iv, MIN_MODEL_WIDTH));
        }
        for (const auto& iv : band.segments) {
            const QRectF r = bar(iv, 0.0);
            if (band.active) {
                p.fillRect(r, colour);
            } else {
                p.setPen(pen_of(theme::TEXT_MUTED, 1, Qt::DotLine));
                p.drawRect(r);
            }
        }
        // Subframes: one rectangle per frame, or per merged interval when the
        // lane carries no frames.
        auto frame_rect = [&](double start, double end) {
            const double x0 = plot.x(start);
            // On a plot 1000 pixels wide that spans 24 hours, a 60 second frame is about 0.7
            // pixels wide and is drawn at 1.5, growing to the right from its true start.
            return QRectF(x0, lane_top + EXPOSED_TOP, std::max(MIN_FRAME_WIDTH, plot.x(end) - x0), EXPOSED_HEIGHT);
        };
        if (!band.frames.empty()) {
            const std::string key = to_std(band.key);
            for (size_t i = 0; i < band.frames.size(); ++i) {
                const auto& frame = band.frames[i];
                const QRectF r = frame_rect(frame.start_ms, frame.end_ms);
                const auto usable = usable_on_line(frame, key);
                QColor fill, edge;
                // A stored verdict decides the colour even in an inactive lane; the lane's state
                // matters only for frames without one.
                if (usable) {
                    edge = *usable ? theme::GOOD : theme::DANGER;
                    fill = edge;
                    fill.setAlpha(95);
                } else if (!band.active) {
                    fill = theme::EXPOSED;
                    fill.setAlpha(35);
                    edge = theme::TEXT_MUTED;
                } else {
                    fill = theme::EXPOSED;
                    edge = theme::EXPOSED_EDGE;
                }
                p.fillRect(r, fill);
                const bool selected = selected_ && *selected_ == frame.frame_id;
                const bool hovered = hovered_ && *hovered_ == frame.frame_id;
                // Selection wins over hover: a frame that is both gets the 2 pixel outline.
                p.setPen(selected || hovered ? pen_of(theme::ACCENT, selected ? 2 : 1) : pen_of(edge, 1));
                p.drawRect(r);
                // Grows a minimal frame from 1.5 to 6.5 pixels wide and from 9 to 15 high. That
                // spans 21 to 36 within the 38 pixel lane, so areas of neighbouring lanes cannot
                // overlap. Hits are added in frame order, which hit_at uses to settle ties.
                hits_.push_back({r.adjusted(-HIT_GROW_X, -HIT_GROW_Y, HIT_GROW_X, HIT_GROW_Y), int(lane), int(i),
                                 band.key, band.active});
            }
        } else {
            // Merged intervals belong to no single frame, so they record no hit and cannot be
            // hovered or clicked.
            for (const auto& iv : band.exposed) {
                const QRectF r = frame_rect(iv.start, iv.end);
                p.fillRect(r, theme::EXPOSED);
                p.setPen(pen_of(theme::EXPOSED_EDGE, 1));
                p.drawRect(r);
            }
        }
        const QRectF gutter(MARGIN, lane_top, LANE_NAME_WIDTH, BAR_HEIGHT);
        // Keeps the whole sentence, so the tooltip still tells everything when the texts drawn
        // below are shortened to fit the gutter.
        lane_regions_.push_back({gutter, lane_sentence(band)});
        p.setFont(sized_font(base, at_least(base, theme::FONT_CAPTION)));
        QFontMetricsF name_metrics(p.font());
        p.setPen(theme::TEXT);
        p.drawText(QRectF(gutter.left(), gutter.top(), gutter.width(), gutter.height() / 2),
                   Qt::AlignLeft | Qt::AlignBottom,
                   name_metrics.elidedText(band.label, Qt::ElideRight, LANE_NAME_WIDTH));
        p.setFont(sized_font(base, theme::FONT_LABEL));
        QFontMetricsF detail_metrics(p.font());
        p.setPen(theme::TEXT_MUTED);
        p.drawText(QRectF(gutter.left(), gutter.center().y(), gutter.width(), gutter.height() / 2),
                   Qt::AlignLeft | Qt::AlignTop,
                   detail_metrics.elidedText(lane_detail(band), Qt::ElideRight, LANE_NAME_WIDTH));
        p.setFont(base);
    }
}

// ---------------------------------------------------------------------------
// Pointer

void NightChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const FrameHit* hit = hit_at(pos);
    const std::optional<long long> under =
        hit ? std::optional<long long>(bands_[hit->lane].frames[hit->frame].frame_id) : std::nullopt;
    // Repaints only when the frame under the pointer changes, not at every movement. update()
    // merely schedules the paint, so the hit pointer stays valid for the tooltip below.
    if (under != hovered_) {
        hovered_ = under;
        setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    if (hit) {
        QToolTip::showText(event->globalPosition().toPoint(),
                           frame_tooltip(bands_[hit->lane].frames[hit->frame], hit->key, hit->active), this);
        return;
    }
    for (const auto& region : lane_regions_) {
        if (region.rect.contains(pos)) {
            QToolTip::showText(event->globalPosition().toPoint(), region.sentence, this);
            return;
        }
    }
    // Reached only when the pointer is over neither a frame nor a lane's gutter, where an earlier
    // tooltip would no longer fit.
    QToolTip::hideText();
}

void NightChart::leaveEvent(QEvent* event)
{
    // No further move event arrives once the pointer is outside, so the highlight must be dropped
    // here. The selection stays.
    hovered_.reset();
    setCursor(Qt::ArrowCursor);
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

void NightChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const FrameHit* hit = hit_at(event->position())) {
            // Copies first: a slot may call show_night and drop the lanes.
            const auto frame = bands_[hit->lane].frames[hit->frame];
            const QString key = hit->key;
            // Set before the signal, so a slot that calls show_night clears it and the old id does
            // not survive into the new night.
            selected_ = frame.frame_id;
            update();
            emit frame_activated(frame, key);
            event->accept();
            return;
        }
    }
    // Other buttons and clicks beside the frames go to the base class and leave the selection as
    // it is.
    QWidget::mousePressEvent(event);
}

}  // namespace keldary::ui
