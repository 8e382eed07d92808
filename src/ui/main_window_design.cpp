// The window's use of the design system: palette, caption, rail icons.
#include "ui/main_window.h"
#include "ui/main_window_internal.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>

namespace keldary::ui {

void apply_window_chrome_for(QWidget*, QSettings*) {}

QIcon rail_icon(const QString&) { return QIcon(); }

QColor muted_text_colour() { return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText); }

void apply_stored_design(QSettings*) {}

SplashColours splash_colours()
{
    return {QColor(0x1b, 0x1f, 0x27), QColor(0x6f, 0x9b, 0xe8), QColor(0xe6, 0xe9, 0xef), QColor(0x8a, 0x93, 0xa3)};
}

}  // namespace keldary::ui
