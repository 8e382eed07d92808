#pragma once
// Helpers shared by the main window's source files.
#include "ui/window/navigation.h"

#include <QColor>
#include <QCoreApplication>
#include <QIcon>

#include <QVariant>

#include <functional>
#include <optional>

class QSettings;
class QTreeWidgetItem;
class QWidget;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class JobContext;
class MainWindow;
class WorkReporter;

// The window's texts are translated in the context "MainWindow".
inline QString mw_tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// Rail item data: the entry under Qt::UserRole, "group" one role above it.
std::optional<RailEntry> rail_entry_of(const QTreeWidgetItem* item);
void set_rail_entry(QTreeWidgetItem* item, const RailEntry& entry);

// The design stored in appearance/theme, "dark" unless another known one is
// stored; a choice still on its way to the disk counts as stored.
QString stored_design(const QSettings& settings);
// Window caption in `design`.
void apply_window_chrome_for(QWidget* window, const QString& design);
// Connects a page's work reporter to the window's work display.
void connect_work_reporter(MainWindow* window, WorkReporter* reporter);
// Rail icons in the current design's colours; "app" is the product mark.
QIcon rail_icon(const QString& key);
// The product mark of the toolbar, `size` pixels square, in the accent colour.
QIcon product_mark(int size);
QColor muted_text_colour();
// The splash screen's colours in the stored design.
struct SplashColours {
    QColor surface, accent, text, muted;
};
SplashColours splash_colours();
// Applies `design` to the whole application.
void apply_design(const QString& design);
// Applies the design stored in appearance/theme to the whole application.
void apply_stored_design(QSettings* settings);
// A background job's function that runs `read` in one unit of work on a
// catalogue connection of its own (closed when the job ends).
std::function<QVariant(JobContext&)> catalogue_read_job(std::function<QVariant(db::Session&)> read);

}  // namespace keldary::ui
