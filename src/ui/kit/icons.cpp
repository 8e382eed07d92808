/*
 * Paints small line icons from hand-set coordinates into transparent pixmaps. Both icon functions
 * turn a kind string into a glyph function and hand it to paint_icon, which sets up pen and canvas
 * and runs the glyph once. Glyphs don't scale anything, so their coordinates are pixels of the box
 * size passed along with them, 18 or 28. Navigation kinds are looked up in a table, preference
 * kinds in a chain of comparisons, and a kind that matches nothing ends in a ValueError.
 */
#include "ui/kit/icons.h"

#include "base/errors.h"
#include "ui/kit/theme.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace keldary::ui {

namespace {

using Glyph = void (*)(QPainter&);

void line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

void circle(QPainter& p, double l, double t, double w, double h) { p.drawEllipse(QRectF(l, t, w, h)); }

// ---- Navigation glyphs (18 px box) ----

void home(QPainter& p)
{
    circle(p, 3, 3, 4, 4);
    circle(p, 11, 3, 4, 4);
    circle(p, 3, 11, 4, 4);
    circle(p, 11, 11, 4, 4);
}

void folder(QPainter& p)
{
    QPainterPath path(QPointF(2.5, 5.5));
    path.lineTo(7.0, 5.5);
    path.lineTo(8.5, 7.0);
    path.lineTo(15.5, 7.0);
    path.lineTo(15.5, 14.5);
    path.lineTo(2.5, 14.5);
    path.closeSubpath();
    p.drawPath(path);
}

void moon(QPainter& p)
{
    QPainterPath path(QPointF(11.8, 2.7));
    path.cubicTo(6.0, 3.6, 5.0, 11.7, 10.5, 14.2);
    path.cubicTo(6.4, 15.1, 2.8, 12.1, 2.8, 8.0);
    // This curve ends on the starting point (11.8, 2.7), so the crescent closes without
    // closeSubpath.
    path.cubicTo(2.8, 4.3, 6.6, 1.6, 11.8, 2.7);
    p.drawPath(path);
}

void shield(QPainter& p)
{
    QPainterPath path(QPointF(9.0, 2.2));
    path.lineTo(15.0, 4.7);
    path.lineTo(14.3, 10.6);
    path.cubicTo(13.8, 13.4, 11.7, 15.2, 9.0, 16.2);
    path.cubicTo(6.3, 15.2, 4.2, 13.4, 3.7, 10.6);
    path.lineTo(3.0, 4.7);
    path.closeSubpath();
    p.drawPath(path);
    line(p, 6.2, 9.1, 8.2, 11.1);
    line(p, 8.2, 11.1, 12.1, 7.0);
}

void equipment(QPainter& p)
{
    circle(p, 2.5, 3.0, 5, 5);
    p.drawRect(QRectF(10.0, 3.0, 5, 5));
    line(p, 5.0, 10.5, 12.5, 10.5);
    line(p, 5.0, 10.5, 5.0, 14.5);
    line(p, 12.5, 10.5, 12.5, 14.5);
}

void site(QPainter& p)
{
    QPainterPath path(QPointF(9.0, 16.0));
    path.cubicTo(7.2, 13.5, 3.8, 10.2, 3.8, 6.9);
    path.cubicTo(3.8, 3.9, 6.1, 2.0, 9.0, 2.0);
    path.cubicTo(11.9, 2.0, 14.2, 3.9, 14.2, 6.9);
    path.cubicTo(14.2, 10.2, 10.8, 13.5, 9.0, 16.0);
    p.drawPath(path);
    // The centre is (9, 6.9): on the pin's axis and level with its widest points, x 3.8 and 14.2.
    circle(p, 7.0, 4.9, 4, 4);
}

void flask(QPainter& p)
{
    QPainterPath path(QPointF(6.5, 2.5));
    path.lineTo(11.5, 2.5);
    // Starting a second subpath keeps the rim, x 6.5 to 11.5, a stroke of its own; the neck then
    // begins at x 8 instead of being joined to the rim's end.
    path.moveTo(8.0, 2.5);
    path.lineTo(8.0, 7.0);
    path.lineTo(3.8, 13.7);
    path.cubicTo(3.3, 14.5, 4.0, 15.5, 5.0, 15.5);
    path.lineTo(13.0, 15.5);
    path.cubicTo(14.0, 15.5, 14.7, 14.5, 14.2, 13.7);
    path.lineTo(10.0, 7.0);
    path.lineTo(10.0, 2.5);
    p.drawPath(path);
    line(p, 5.8, 11.5, 12.2, 11.5);
}

void organise(QPainter& p)
{
    p.drawRect(QRectF(2.5, 3.0, 6, 5));
    p.drawRect(QRectF(9.5, 10.0, 6, 5));
    line(p, 6.0, 11.5, 12.0, 6.0);
    line(p, 9.5, 6.0, 12.0, 6.0);
    line(p, 12.0, 6.0, 12.0, 8.5);
}

void warning(QPainter& p)
{
    QPainterPath path(QPointF(9.0, 2.5));
    path.lineTo(16.0, 15.0);
    path.lineTo(2.0, 15.0);
    path.closeSubpath();
    p.drawPath(path);
    line(p, 9.0, 6.5, 9.0, 10.5);
    // A point comes out as a dot as wide as the pen, round because paint_icon sets a round cap.
    p.drawPoint(QPointF(9.0, 12.8));
}

void broom(QPainter& p)
{
    line(p, 13.6, 2.4, 8.6, 9.0);
    line(p, 8.6, 9.0, 12.4, 12.4);
    line(p, 12.4, 12.4, 16.0, 9.6);
    line(p, 8.6, 9.0, 4.2, 14.6);
    line(p, 10.0, 10.2, 6.6, 15.4);
    line(p, 11.4, 11.4, 9.0, 15.8);
}

void telescope(QPainter& p)
{
    QPainterPath path(QPointF(3.0, 7.0));
    path.lineTo(10.8, 3.5);
    path.lineTo(13.0, 7.8);
    path.lineTo(5.2, 11.3);
    path.closeSubpath();
    p.drawPath(path);
    line(p, 9.0, 9.5, 9.0, 13.0);
    line(p, 9.0, 13.0, 6.5, 15.5);
    line(p, 9.0, 13.0, 11.5, 15.5);
}

void compass(QPainter& p)
{
    circle(p, 2.5, 2.5, 13, 13);
    // The four corners are symmetric about the dial's centre (9, 9): (12, 6) mirrors (6, 12), and
    // (7.6, 7.6) mirrors (10.4, 10.4).
    QPainterPath needle(QPointF(12.0, 6.0));
    needle.lineTo(7.6, 7.6);
    needle.lineTo(6.0, 12.0);
    needle.lineTo(10.4, 10.4);
    needle.closeSubpath();
    p.drawPath(needle);
}

void gauge(QPainter& p)
{
    QPainterPath path(QPointF(2.5, 12.5));
    // Angles run counter-clockwise from three o'clock, so a sweep of -180 from 180 passes over the
    // top. The arc begins at (2.5, 11), and arcTo joins it to the start point (2.5, 12.5) with a
    // short line, which only the left side has.
    path.arcTo(QRectF(2.5, 4.5, 13, 13), 180, -180);
    p.drawPath(path);
    line(p, 9.0, 12.5, 12.6, 8.2);
}

void settings(QPainter& p)
{
    circle(p, 6, 6, 6, 6);
    circle(p, 3, 3, 12, 12);
    line(p, 9.0, 1.5, 9.0, 3.0);
    line(p, 9.0, 15.0, 9.0, 16.5);
    line(p, 1.5, 9.0, 3.0, 9.0);
    line(p, 15.0, 9.0, 16.5, 9.0);
}

// A plain function pointer lets the table be constexpr, but leaves no room for a glyph that needs
// more than the painter, as preference_language does.
struct NavigationKind {
    const char* kind;
    Glyph glyph;
};

// A new navigation kind needs only a row here, since lookup and listing both read this table.
// Kinds may share a glyph, as "projects" and "folders" do.
constexpr NavigationKind NAVIGATION[] = {
    {"overview", home},     {"projects", folder},     {"folders", folder},    {"nights", moon},
    {"safety", shield},     {"equipment", equipment}, {"sites", site},        {"calibration", flask},
    {"organise", organise}, {"quarantine", warning},  {"hygiene", broom},     {"planner", telescope},
    {"guide", compass},     {"orbel-guide", gauge},   {"settings", settings},
};

// ---- Preference glyphs (28 px box) ----

void preference_moon(QPainter& p)
{
    QPainterPath path(QPointF(18.5, 4.0));
    path.cubicTo(9.5, 5.0, 7.2, 17.0, 15.3, 22.5);
    path.cubicTo(8.7, 22.5, 4.2, 18.3, 4.2, 12.7);
    path.cubicTo(4.2, 7.2, 10.0, 2.7, 18.5, 4.0);
    p.drawPath(path);
}

void preference_sun(QPainter& p)
{
    circle(p, 9, 9, 10, 10);
    line(p, 14, 2.5, 14, 6);
    line(p, 14, 22, 14, 25.5);
    line(p, 2.5, 14, 6, 14);
    line(p, 22, 14, 25.5, 14);
    line(p, 5.8, 5.8, 8.1, 8.1);
    line(p, 19.9, 19.9, 22.2, 22.2);
    line(p, 5.8, 22.2, 8.1, 19.9);
    line(p, 19.9, 8.1, 22.2, 5.8);
}

void preference_language(QPainter& p, const QString& code)
{
    p.drawEllipse(QRectF(3.0, 4.5, 22, 19));
    line(p, 3.8, 14, 24.2, 14);
    const QRectF meridian(8.5, 4.5, 11, 19);
    // drawArc counts in sixteenths of a degree. This is the left half of the ellipse and the next
    // call the right half, together a closed meridian.
    p.drawArc(meridian, 90 * 16, 180 * 16);
    p.drawArc(meridian, -90 * 16, 180 * 16);
    // "system" arrives with an empty code and gets the bare globe. Leaving before save() keeps
    // save and restore paired.
    if (code.isEmpty()) return;
    // The badge always uses SURFACE and TEXT, whatever colour the icon has.
    p.save();
    const QRectF badge(10, 14, 17, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::SURFACE);
    p.drawRoundedRect(badge, 3, 3);
    p.setPen(QPen(theme::TEXT, 1));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(9);
    p.setFont(font);
    p.drawText(badge, Qt::AlignCenter, code.toUpper());
    p.restore();
}

// The size must match the box the glyph was drawn for: a 28 px glyph on an 18 px pixmap would be
// cut off, not shrunk.
QIcon paint_icon(int size, const QColor& colour, double pen_width, const std::function<void(QPainter&)>& glyph)
{
    QPixmap pixmap(size, size);
    pixmap.setDevicePixelRatio(1.0);
    // A new pixmap's content is undefined until filled, and the glyph covers only part of it.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to QIcon; a pixmap should
        // not be copied while it is still being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(colour, pen_width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        glyph(painter);
    }
    return QIcon(pixmap);
}

}  // namespace

QStringList navigation_kinds()
{
    QStringList kinds;
    for (const auto& k : NAVIGATION) kinds << QString::fromLatin1(k.kind);
    return kinds;
}

QStringList preference_kinds()
{
    // Written out separately from the comparisons in preference_icon, so a kind added to one must
    // be added to the other.
    return {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("system"), QStringLiteral("de"),
            QStringLiteral("en")};
}

QIcon navigation_icon(const QString& kind, std::optional<QColor> colour)
{
    for (const auto& k : NAVIGATION) {
        // The match is case sensitive. The default colour is read on each call, so an icon asked
        // for after a design switch gets the new one.
        if (kind == QLatin1String(k.kind)) return paint_icon(18, colour.value_or(theme::TEXT_MUTED), 1.5, k.glyph);
    }
    throw ValueError("unknown navigation icon kind: " + kind.toStdString());
}

QIcon preference_icon(const QString& kind, std::optional<QColor> colour)
{
    const QColor c = colour.value_or(theme::TEXT);
    if (kind == QLatin1String("dark")) return paint_icon(28, c, 1.7, preference_moon);
    if (kind == QLatin1String("light")) return paint_icon(28, c, 1.7, preference_sun);
    if (kind == QLatin1String("system") || kind == QLatin1String("de") || kind == QLatin1String("en")) {
        const QString code = kind == QLatin1String("system") ? QString() : kind;
        // The lambda carries the code, because paint_icon hands a glyph nothing but the painter.
        return paint_icon(28, c, 1.7, [code](QPainter& p) { preference_language(p, code); });
    }
    throw ValueError("unknown preference icon kind: " + kind.toStdString());
}

}  // namespace keldary::ui
