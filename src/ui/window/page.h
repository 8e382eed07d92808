#pragma once
// The page protocol: what the main window may ask of a page. Every member is
// optional; a page declares the capabilities it really offers when it is
// constructed, and the window only uses what is declared. Requests a page
// sends to the window (import, navigation, record openers, settings choices)
// are signals of this base so the window connects them per section with
// checked member pointers instead of looking members up by name.
#include "ui/kit/theme.h"

#include <QFlags>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

namespace keldary::ui {

class WorkReporter;

enum class PageCapability : unsigned {
    None = 0,
    Reload = 1u << 0,                   // reload()
    Changed = 1u << 1,                  // emits changed()
    BreadcrumbChanged = 1u << 2,        // emits breadcrumb_changed(text)
    Work = 1u << 3,                     // work() returns its WorkReporter
    SetOrbelEnabled = 1u << 4,          // set_orbel_enabled(flag)
    Shutdown = 1u << 5,                 // shutdown()
    ShowProject = 1u << 6,              // show_project(id)
    ShowSession = 1u << 7,              // show_session(id)
    ShowFrame = 1u << 8,                // show_frame(id)
    PlanFrameScope = 1u << 9,           // plan_frame_scope(ids, label)
    PlanProject = 1u << 10,             // plan_project(id)
    ShowCategory = 1u << 11,            // show_category(key)
    SetAppearance = 1u << 12,           // set_appearance(mode, language)
    RefreshAppearanceIcons = 1u << 13,  // refresh_appearance_icons()
    RailCount = 1u << 14,               // rail_count(): rows of what the page has loaded
};
Q_DECLARE_FLAGS(PageCapabilities, PageCapability)
Q_DECLARE_OPERATORS_FOR_FLAGS(PageCapabilities)

class Page : public QWidget {
    Q_OBJECT
public:
    Page(QWidget* parent, PageCapabilities capabilities) : QWidget(parent), capabilities_(capabilities)
    {
        theme::builds_rows_after_shown(this);
    }

    PageCapabilities capabilities() const { return capabilities_; }
    bool offers(PageCapability c) const { return capabilities_.testFlag(c); }

    // Each is called by the window only when the matching capability is declared.
    virtual void reload() {}
    virtual WorkReporter* work() { return nullptr; }
    virtual void set_orbel_enabled(bool) {}
    virtual void shutdown() {}
    virtual void show_project(qint64) {}
    virtual void show_session(qint64) {}
    virtual void show_frame(qint64) {}
    virtual void plan_frame_scope(const QSet<qint64>&, const QString&) {}
    virtual void plan_project(qint64) {}
    virtual void show_category(const QString&) {}
    virtual void set_appearance(const QString&, const QString&) {}
    virtual void refresh_appearance_icons() {}
    // The rail count: rows the page already holds, never a database read.
    virtual int rail_count() const { return 0; }

signals:
    // Protocol signals.
    void changed();
    void breadcrumb_changed(const QString& text);
    // Requests, connected by the window for the sections that send them.
    void import_requested();
    void navigate(const QString& key);
    void open_record(const QString& key, qint64 record_id);
    void planning_requested(qint64 project_id);
    void section_requested(const QString& key);
    void database_copies_requested();
    void hash_backfill_requested();
    void open_project(qint64 project_id);
    void loaded();
    void scan_requested(const QString& path);
    void organise_requested(const QSet<qint64>& frame_ids, const QString& label);
    void theme_selected(bool light);
    void language_selected(const QString& language);
    void orbel_changed(bool enabled);

private:
    PageCapabilities capabilities_;
};

// A page that reads in the background, one read at a time, and reports each
// read through loaded() or failed(); the off-screen render waits for it.
class LoadingPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    // True while a read is in flight.
    virtual bool busy() const = 0;
    // True once a read has loaded; a later failed read leaves it in place.
    virtual bool has_report() const = 0;
    // The message of the last failed read; empty before any failure and after a success.
    virtual QString error() const = 0;

signals:
    void failed(const QString& message);
};

// What the off-screen render and the window rely on of the data-safety page:
// one background read at a time, reported through loaded() or failed().
class SafetyPageBase : public LoadingPage {
    Q_OBJECT
public:
    using LoadingPage::LoadingPage;
    // Projects in the last overview shown: the rail count.
    virtual int project_count() const = 0;
};

}  // namespace keldary::ui
