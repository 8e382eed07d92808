#include "ui/window/main_window.h"

#include "base/logs.h"
#include "base/paths.h"
#include "base/version.h"
#include "db/engine.h"
#include "ui/kit/spotlight.h"
#include "ui/kit/theme.h"
#include "ui/kit/wheel_guard.h"
#include "ui/window/background_job.h"
#include "ui/window/catalogue_changes.h"
#include "ui/window/database_copies.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/hash_backfill.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/settings_writes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

namespace keldary::ui {

namespace {

const log::Logger& logger() { return log::get("keldary.ui.main_window"); }

// Runs the start-up's deferred reads once the window is on screen. Qt runs a
// zero-delay timer before the first paint of a window shown just before it,
// so a shown window waits for its first paint (or a second at most); a
// window that is never shown or never mapped (tests, the off-screen render)
// reads at the first turn of the event loop.
class DeferredStartup : public QObject {
public:
    DeferredStartup(QWidget* window, std::function<void()> load)
        : QObject(window), window_(window), load_(std::move(load))
    {
        window->installEventFilter(this);
        QTimer::singleShot(0, this, [this] { turn(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    static constexpr int kUnpaintedFallbackMs = 1000;

    void turn()
    {
        // An off-screen window (the render) is never painted before it is
        // grabbed; it reads at once like a window that is not shown.
        const bool on_screen = window_->isVisible() && !window_->testAttribute(Qt::WA_DontShowOnScreen);
        if (on_screen && !painted_) {
            QTimer::singleShot(kUnpaintedFallbackMs, this, [this] { run(); });
            return;
        }
        run();
    }
    void run()
    {
        if (done_) return;
        done_ = true;
        window_->removeEventFilter(this);
        load_();
        deleteLater();
    }

    QWidget* window_;
    std::function<void()> load_;
    bool painted_ = false;
    bool done_ = false;
};

}  // namespace

MainWindow::MainWindow(PageFactory factory, QWidget* parent)
    : QMainWindow(parent), factory_(std::move(factory)), database_copies_([](QWidget* owner) {
          BackupDialog dialog(owner);
          dialog.exec();
          return dialog.restart_requested;
      }),
      relaunch_([] { return keldary::relaunch(); })
{
    setWindowTitle(QStringLiteral("KELDARY ") + QString::fromLatin1(VERSION));
    // Small enough for a 1024 x 700 window; pages scroll what does not fit.
    setMinimumSize(1024, 700);
    install_wheel_guard();

    for (Section s : all_sections()) dirty_sections_.insert(s);
    seen_change_ = db::last_change_serial();
    connect(&CatalogueChanges::instance(), &CatalogueChanges::changed, this,
            [this](const db::ChangeNotice& notice) { log::guard([&] { _on_catalogue_changed(notice); }); });
    settings_ = new QSettings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME), this);
    design_ = stored_design(*settings_);
    features_ = db::session_scope([](db::Session& s) { return features::load(s); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { log::guard([this] { shutdown(); }); });

    // Each page and each part of the window's frame carries the design's
    // sheet on its own: a design switch re-styles the page shown and the frame
    // at once, and a hidden page when it is next shown.
    theme::give_sheet_to_children(this, true);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("pageStack"));
    theme::give_sheet_to_children(stack_);
    setCentralWidget(stack_);
    _page(Section::OVERVIEW);

    _build_navigation();
    _build_status_bar();
    _build_run_controls();
    _build_commands();
    _build_section_shortcuts();
    commands_->build_toolbar();
    _refresh_breadcrumb();
    _restore_window_state();
    apply_window_chrome_for(this, design_);

    _select_section(Section::OVERVIEW);
    status_archive_->setText(mw_tr("Loading archive overview…"));
    new DeferredStartup(this, [this] { log::guard([this] { _finish_startup(); }); });
}

// A window dropped without a close still leaves its settings on disk.
MainWindow::~MainWindow() { settings_writes::flush(); }

// ------------------------------------------------------------------ pages

Page* MainWindow::built_page(Section section) const
{
    for (const auto& [s, page] : pages_)
        if (s == section) return page;
    return nullptr;
}

int MainWindow::reload_count(Section section) const
{
    auto it = reloads_.find(section);
    return it == reloads_.end() ? 0 : it->second;
}

namespace {

// Each page sits in a scroll area of its own: a page whose content needs more
// room than the window has scrolls, rather than forcing the window (and every
// other page, since the stack takes the largest minimum) larger than the user
// made it. Otherwise the page gets exactly the room shown, as it would bare:
// its tables keep scrolling inside it rather than growing the page to every
// row, which a resizable scroll area would do to a page that wraps text.
class PageHolder : public QScrollArea {
public:
    // Made inside the stack before its page, and the page built inside it: a
    // page moved into its holder afterwards takes its whole style again.
    explicit PageHolder(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("pageHolder"));
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        // The room the stack will give it: a holder left at a new widget's
        // size would show its scroll bars for the page until the stack's
        // layout came round, and a shown bar is styled at once.
        if (parent) resize(parent->size());
    }
    void hold(Page* page)
    {
        // Given the room shown rather than left to take its size hint, the
        // page is not laid out once before it is even styled; fit() gives it
        // what it needs at least when the holder is laid out.
        page->resize(maximumViewportSize());
        setWidget(page);
        page->setAutoFillBackground(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        fit();
        QScrollArea::resizeEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The page's content changed what it needs at least.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { fit(); });
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fit()
    {
        QWidget* page = widget();
        if (!page) return;
        const QSize least = page->minimumSizeHint().expandedTo(page->minimumSize());
        const QSize room = maximumViewportSize();
        QSize size = room.expandedTo(least);
        // A scroll bar on one side takes its width from the other.
        if (size.width() > room.width())
            size.setHeight(std::max(least.height(), room.height() - horizontalScrollBar()->sizeHint().height()));
        if (size.height() > room.height())
            size.setWidth(std::max(least.width(), room.width() - verticalScrollBar()->sizeHint().width()));
        if (page->size() != size) page->resize(size);
    }
};

QWidget* page_holder(Page* page)
{
    if (auto* viewport = page->parentWidget())
        if (auto* existing = qobject_cast<QScrollArea*>(viewport->parentWidget())) return existing;
    auto* holder = new PageHolder(page->parentWidget());
    holder->hold(page);
    return holder;
}

}  // namespace

Page* MainWindow::_page(Section section)
{
    if (Page* existing = built_page(section)) return existing;
    auto* holder = new PageHolder(stack_);
    Page* page = nullptr;
    try {
        page = factory_(section, holder->viewport());
    } catch (...) {
        delete holder;
        throw;
    }
    holder->hold(page);
    _connect_page(section, page);
    if (page->offers(PageCapability::SetOrbelEnabled)) page->set_orbel_enabled(features_.orbel);
    pages_.emplace_back(section, page);
    stack_->addWidget(page_holder(page));
    if (page->offers(PageCapability::Changed))
        connect(page, &Page::changed, this, [this] { log::guard([this] { refresh(); }); });
    if (page->offers(PageCapability::BreadcrumbChanged))
        // A hidden page's read can land after the user left it; only the shown
        // page names what the toolbar says.
        connect(page, &Page::breadcrumb_changed, this, [this, section](const QString& text) {
            if (_current_section() == section) _set_breadcrumb_detail(text);
        });
    if (page->offers(PageCapability::Work)) connect_work_reporter(this, page->work());
    return page;
}

void MainWindow::_connect_page(Section section, Page* page)
{
    // Every request runs behind a guard: an exception in a handler is logged,
    // never allowed to unwind through Qt's signal machinery.
    auto guarded = [this](auto fn) { return [this, fn](auto&&... args) { log::guard([&] { fn(args...); }); }; };
    switch (section) {
    case Section::OVERVIEW:
        connect(page, &Page::import_requested, this, guarded([this] { _on_import(); }));
        connect(page, &Page::navigate, this, guarded([this](const QString& key) { _navigate_to_value(key); }));
        connect(page, &Page::open_record, this,
                guarded([this](const QString& key, qint64 id) { _open_record(key, id); }));
        break;
    case Section::PROJECTS:
        connect(page, &Page::planning_requested, this, guarded([this](qint64 id) { _plan_project(id); }));
        connect(page, &Page::section_requested, this, guarded([this](const QString& key) { _open_section(key); }));
        break;
    case Section::SAFETY:
        connect(page, &Page::import_requested, this, guarded([this] { _on_import(); }));
        connect(page, &Page::database_copies_requested, this, guarded([this] { _on_backups(); }));
        connect(page, &Page::hash_backfill_requested, this, guarded([this] { _on_hash_backfill_requested(); }));
        connect(page, &Page::open_project, this,
                guarded([this](qint64 id) { _open_record(QStringLiteral("projects"), id); }));
        connect(page, &Page::loaded, this, guarded([this] { _refresh_nav_counts(); }));
        break;
    case Section::FOLDERS:
        connect(page, &Page::import_requested, this, guarded([this] { _on_import(); }));
        connect(page, &Page::scan_requested, this, guarded([this](const QString& path) { _on_scan_path(path); }));
        connect(page, &Page::open_record, this,
                guarded([this](const QString& key, qint64 id) { _open_record(key, id); }));
        connect(page, &Page::organise_requested, this,
                guarded([this](const QSet<qint64>& ids, const QString& label) { _plan_catalog_scope(ids, label); }));
        break;
    case Section::ORGANISE:
        connect(page, &Page::scan_requested, this, guarded([this](const QString& path) { _on_scan_path(path); }));
        break;
    case Section::SETTINGS:
        connect(page, &Page::theme_selected, this, guarded([this](bool light) {
                    if (light != theme_action()->isChecked()) theme_action()->trigger();
                }));
        connect(page, &Page::language_selected, this,
                guarded([this](const QString& language) { _set_interface_language(language); }));
        connect(page, &Page::orbel_changed, this, guarded([this](bool enabled) { _set_orbel_enabled(enabled); }));
        connect(page, &Page::section_requested, this, guarded([this](const QString& key) { _open_section(key); }));
        if (page->offers(PageCapability::SetAppearance))
            page->set_appearance(
                design_,
                settings_writes::value(*settings_, QStringLiteral("interface/language"), QStringLiteral("system"))
                    .toString());
        break;
    default: break;
    }
}

void MainWindow::_reload_section(Section section)
{
    if (!dirty_sections_.count(section)) return;
    Page* page = built_page(section);
    if (!page) return;
    if (page->offers(PageCapability::Reload)) {
        ++reloads_[section];
        page->reload();
    }
    dirty_sections_.erase(section);
}

void MainWindow::refresh()
{
    seen_change_ = db::last_change_serial();
    for (Section s : all_sections()) dirty_sections_.insert(s);
    if (auto current = _current_section()) _reload_section(*current);
    _refresh_totals();
    _refresh_nav_counts();
}

void MainWindow::_on_catalogue_changed(const db::ChangeNotice& notice)
{
    // A page that wrote and said so has had the window read everything again.
    if (shutting_down_ || notice.serial <= seen_change_) return;
    refresh();
}

void MainWindow::_finish_startup()
{
    if (shutting_down_) return;
    if (auto current = _current_section()) _reload_section(*current);
    _refresh_totals();
    _refresh_nav_counts();
}

void MainWindow::_on_current_item_changed(QTreeWidgetItem* current)
{
    auto entry = rail_entry_of(current);
    if (!entry || !std::holds_alternative<Section>(*entry)) return;
    const Section section = std::get<Section>(*entry);
    Page* page = _page(section);
    stack_->setCurrentWidget(page_holder(page));
    _reload_section(section);
    _refresh_nav_counts();
    // Kept with the window's size at close: a settings write on every switch
    // rewrote the whole settings file on the window's thread, and on a busy or
    // network disk that held every page switch for tens of milliseconds.
    section_shown_ = section;
    breadcrumb_detail_.clear();
    _refresh_breadcrumb();
}

// ----------------------------------------------------------- record openers

void MainWindow::_navigate_to_value(const QString& key)
{
    auto section = section_from_key(key);
    if (!section || !is_on_offer(*section)) return;
    _select_section(*section);
}

void MainWindow::_open_record(const QString& key, qint64 record_id)
{
    auto section = section_from_key(key);
    if (!section || !is_on_offer(*section)) return;
    _select_section(*section);
    Page* page = _page(*section);
    _reload_section(*section);
    switch (*section) {
    case Section::PROJECTS:
        if (page->offers(PageCapability::ShowProject)) page->show_project(record_id);
        break;
    case Section::NIGHTS:
        if (page->offers(PageCapability::ShowSession)) page->show_session(record_id);
        break;
    case Section::QUARANTINE:
    case Section::CALIBRATION:
        if (page->offers(PageCapability::ShowFrame)) page->show_frame(record_id);
        break;
    default: break;
    }
}

void MainWindow::_open_section(const QString& key)
{
    // "filters/filter": the section, then the part of it the asker means.
    const QString category = key.section(QLatin1Char('/'), 1);
    auto section = section_from_key(key.section(QLatin1Char('/'), 0, 0));
    if (!section || !is_on_offer(*section)) return;
    _select_section(*section);
    Page* page = _page(*section);
    _reload_section(*section);
    if (!category.isEmpty() && page->offers(PageCapability::ShowCategory)) page->show_category(category);
}

void MainWindow::_plan_project(qint64 project_id)
{
    if (!is_on_offer(Section::PLANNER)) return;
    _select_section(Section::PLANNER);
    Page* page = _page(Section::PLANNER);
    if (page->offers(PageCapability::PlanProject)) page->plan_project(project_id);
}

void MainWindow::_plan_catalog_scope(const QSet<qint64>& frame_ids, const QString& label)
{
    _select_section(Section::ORGANISE);
    Page* page = _page(Section::ORGANISE);
    _reload_section(Section::ORGANISE);
    if (page->offers(PageCapability::PlanFrameScope)) page->plan_frame_scope(frame_ids, label);
}

// ------------------------------------------------------------- ORBEL switch

bool MainWindow::is_on_offer(Section section) const { return features_.orbel || !is_orbel_section(section); }

std::vector<Section> MainWindow::offered_sections() const { return sections_on_offer(features_.orbel); }

void MainWindow::_set_orbel_enabled(bool enabled)
{
    if (enabled == features_.orbel) return;
    features_.orbel = enabled;
    for (Section section : {Section::PLANNER, Section::QUARANTINE}) {
        if (is_on_offer(section)) continue;
        auto it = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.first == section; });
        if (it == pages_.end()) continue;
        Page* page = it->second;
        pages_.erase(it);
        // A page that is no longer reachable keeps no thread.
        if (page->offers(PageCapability::Shutdown)) page->shutdown();
        QWidget* holder = page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr;
        stack_->removeWidget(holder);
        holder->deleteLater();
    }
    for (const auto& [section, page] : pages_)
        if (page->offers(PageCapability::SetOrbelEnabled)) page->set_orbel_enabled(enabled);
    for (Section s : all_sections()) dirty_sections_.insert(s);
    const auto current = _current_section();
    _rebuild_navigation();
    _build_section_shortcuts();
    // The rebuild keeps the current section when it is still on offer.
    if (!current || !is_on_offer(*current)) _select_section(Section::SETTINGS);
    if (auto now = _current_section()) _reload_section(*now);
    _refresh_nav_counts();
    if (enabled && isVisible()) offer_orbel_guide_once();
}

// ------------------------------------------------------------------ tours

GuideController* MainWindow::_ensure_guide_controller()
{
    if (!guide_controller_)
        guide_controller_ = new GuideController(
            this, settings_, [this](const QString& key) { _navigate_to_value(key); },
            [this](const QString& name) { return _navigation_rect(name); }, guide::INTRO);
    return guide_controller_;
}

GuideController* MainWindow::_ensure_orbel_guide_controller()
{
    if (!orbel_guide_controller_)
        orbel_guide_controller_ = new GuideController(
            this, settings_, [this](const QString& key) { _navigate_for_orbel_guide(key); },
            [this](const QString& name) { return _navigation_rect(name); }, orbel_guide::TOUR);
    return orbel_guide_controller_;
}

bool MainWindow::offer_guide_on_first_start()
{
    const bool opened = _ensure_guide_controller()->offer_once();
    if (opened) logger().info("getting-started tour offered on the first start");
    return opened;
}

bool MainWindow::offer_orbel_guide_once()
{
    const bool opened = _ensure_orbel_guide_controller()->offer_once();
    if (opened) logger().info("ORBEL tour offered as the assessment was switched on");
    return opened;
}

void MainWindow::start_guide() { _ensure_guide_controller()->start(); }

void MainWindow::start_orbel_guide() { _ensure_orbel_guide_controller()->start(); }

void MainWindow::_navigate_for_orbel_guide(const QString& key)
{
    _navigate_to_value(key);
    if (key == QLatin1String("settings"))
        if (Page* page = built_page(Section::SETTINGS))
            if (page->offers(PageCapability::ShowCategory)) page->show_category(QStringLiteral("orbel"));
}

// ---------------------------------------------------------------- commands

void MainWindow::_build_commands()
{
    CommandHost host;
    host.window = this;
    host.settings = settings_;
    host.tour_covers_window = [this] { return tour_covers_window(); };
    host.import_folder = [this] { _on_import(); };
    host.database_copies = [this] { _on_backups(); };
    host.refresh = [this] { refresh(); };
    host.start_guide = [this] { start_guide(); };
    host.set_navigation_expanded = [this](bool expanded) { _set_navigation_expanded(expanded); };
    host.toggle_theme = [this](bool light) { _toggle_theme(light); };
    host.is_on_offer = [this](Section section) { return is_on_offer(section); };
    host.section_label = [this](Section section) { return nav_labels_[section]; };
    host.section_context = [this](Section section) { return nav_contexts_[section]; };
    host.navigate_to_value = [this](const QString& key) { _navigate_to_value(key); };
    host.open_record = [this](const QString& key, qint64 id) { _open_record(key, id); };
    commands_ = new WindowCommands(std::move(host));
    commands_->build_menus(nav_expanded_, design_);
}

bool MainWindow::tour_covers_window() const
{
    for (GuideController* guide : {guide_controller_, orbel_guide_controller_})
        if (guide && guide->overlay() && guide->overlay()->isVisible()) return true;
    return false;
}

void MainWindow::_toggle_theme(bool light)
{
    design_ = light ? QStringLiteral("light") : QStringLiteral("dark");
    // A plain setValue() would have the window's thread rewrite the settings
    // file at the next turn, which on a busy disk froze the switch.
    settings_writes::put(*settings_, QStringLiteral("appearance/theme"), design_);
    if (QCoreApplication::instance()) {
        apply_design(design_);
        apply_window_chrome_for(this, design_);
    }
    _rebuild_navigation();
    commands_->design_changed(design_);
    _update_navigation_toggle();
    if (Page* settings = built_page(Section::SETTINGS))
        if (settings->offers(PageCapability::RefreshAppearanceIcons)) settings->refresh_appearance_icons();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    commands_->update_brand_meaning(event->size().width());
}

// -------------------------------------------------------- database copies

void MainWindow::_on_backups()
{
    if (!database_copies_ || !database_copies_(this)) return;
    if (relaunch_ && relaunch_()) {
        logger().info("restart: fresh instance started, closing this one");
        close();
        return;
    }
    logger().error("restart: starting a fresh instance failed");
    QMessageBox::warning(
        this, mw_tr("Restart KELDARY"),
        mw_tr("The database was replaced, but KELDARY could not start a new instance of itself. Please "
              "start KELDARY again: the catalogue it built at start is stale, and only a fresh start "
              "rebuilds every page from the replaced database."));
}

// ------------------------------------------------------------ window state

void MainWindow::_restore_window_state()
{
    const QByteArray geometry = settings_->value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // First start: a comfortable size within the screen, centred.
        const QRect available = screen->availableGeometry();
        const QSize size(std::min(1480, std::max(minimumWidth(), available.width() * 9 / 10)),
                         std::min(940, std::max(minimumHeight(), available.height() * 9 / 10)));
        resize(size);
        move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    const QByteArray state = settings_->value(QStringLiteral("window/state")).toByteArray();
    if (!state.isEmpty()) restoreState(state, 3);
}

void MainWindow::_save_window_state()
{
    // Handed to the writing thread with whatever else waits for the disk, so
    // the settings file is rewritten once at the close, while the pages stop.
    settings_writes::put(*settings_, QStringLiteral("window/geometry"), saveGeometry());
    settings_writes::put(*settings_, QStringLiteral("window/state"), saveState(3));
    if (section_shown_)
        settings_writes::put(*settings_, QStringLiteral("window/section"), section_key(*section_shown_));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    apply_window_chrome_for(this, design_);
}

namespace {

// The window is gone once the close returns: a step that holds it up is
// named in the log with its time, the only witness of a slow close.
void timed_close_step(const std::string& what, const std::function<void()>& step)
{
    constexpr qint64 NOTICEABLE_MS = 100;
    QElapsedTimer clock;
    clock.start();
    step();
    if (const qint64 took = clock.elapsed(); took >= NOTICEABLE_MS)
        log::get("keldary.ui.workers").info(what + " took " + std::to_string(took) + " ms at the close");
}

}  // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    timed_close_step("saving the window's state", [this] { _save_window_state(); });
    // Gone from the screen before any work is stopped: no stop, however
    // slow its disk, keeps a window on screen that no longer paints.
    hide();
    emit closing();
    log::guard([this] { shutdown(); });
    QMainWindow::closeEvent(event);
}

void MainWindow::shutdown()
{
    if (shutting_down_) return;
    shutting_down_ = true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    // A choice made just before closing is written before the program ends;
    // the writing thread writes it while the runs and the pages stop.
    struct WrittenAtTheEnd {
        ~WrittenAtTheEnd()
        {
            timed_close_step("writing the settings", [] { settings_writes::flush(); });
        }
    } written;
    timed_close_step("stopping the runs", [this] { _stop_runs(); });
    // Reads only: their statements end at once.
    if (totals_job_) totals_job_->stop();
    commands_->stop_search();
    // One failing page never leaves the other pages' threads running.
    for (const auto& [section, page] : pages_) {
        if (!page->offers(PageCapability::Shutdown)) continue;
        try {
            timed_close_step(std::string("stopping the work of ") + page->metaObject()->className(),
                             [page] { page->shutdown(); });
        } catch (const std::exception& e) {
            log::get("keldary.ui.workers")
                .write(log::Level::Error,
                       std::string(page->metaObject()->className()) + " failed to stop its background work",
                       log::trace_of(e));
        } catch (...) {
            log::get("keldary.ui.workers")
                .write(log::Level::Error,
                       std::string(page->metaObject()->className()) + " failed to stop its background work",
                       "unknown exception");
        }
    }
}

}  // namespace keldary::ui
