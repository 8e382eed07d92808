// The window's use of the design system: palette, caption, rail icons.
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"

#include "base/logs.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/window/settings_writes.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSettings>

namespace keldary::ui {

QString stored_design(const QSettings& settings)
{
    const QString mode =
        settings_writes::value(settings, QStringLiteral("appearance/theme"), QStringLiteral("dark")).toString();
    return theme::is_mode(mode) ? mode : QStringLiteral("dark");
}

void apply_window_chrome_for(QWidget* window, const QString& design) { theme::apply_window_chrome(window, design); }

QIcon product_mark(int size)
{
    // The application icon's motif (an aperture ring with a star beside it),
    // drawn as line art in the accent colour so it sits on either design.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = size / 22.0;
    QPen pen(theme::ACCENT, 1.8 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2.0 * unit, 5.0 * unit, 14.0 * unit, 14.0 * unit));
    painter.setBrush(theme::ACCENT);
    painter.drawEllipse(QRectF(7.0 * unit, 10.0 * unit, 4.0 * unit, 4.0 * unit));
    // A four-pointed star to the upper right.
    const QPointF c(17.0 * unit, 4.5 * unit);
    const double r = 3.6 * unit;
    const double w = 0.9 * unit;
    QPainterPath star;
    star.moveTo(c.x(), c.y() - r);
    star.lineTo(c.x() + w, c.y() - w);
    star.lineTo(c.x() + r, c.y());
    star.lineTo(c.x() + w, c.y() + w);
    star.lineTo(c.x(), c.y() + r);
    star.lineTo(c.x() - w, c.y() + w);
    star.lineTo(c.x() - r, c.y());
    star.lineTo(c.x() - w, c.y() - w);
    star.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.drawPath(star);
    painter.end();
    return QIcon(pixmap);
}

QIcon rail_icon(const QString& key)
{
    if (key == QLatin1String("app")) return product_mark(22);
    return navigation_icon(key);
}

QColor muted_text_colour() { return theme::TEXT_MUTED; }

void apply_design(const QString& design)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    theme::apply(*app, design);
}

void apply_stored_design(QSettings* settings)
{
    apply_design(settings ? stored_design(*settings) : QStringLiteral("dark"));
}

SplashColours splash_colours()
{
    // Read after the stored design was applied: the tokens hold its colours.
    return {theme::SURFACE, theme::ACCENT, theme::TEXT, theme::TEXT_MUTED};
}

}  // namespace keldary::ui
