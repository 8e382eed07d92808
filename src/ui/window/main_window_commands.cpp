// Menus, toolbar, the archive search and the design and language actions.
#include "ui/window/main_window_commands.h"

#include "base/logs.h"
#include "base/text.h"
#include "base/version.h"
#include "db/engine.h"
#include "ui/window/about_dialog.h"
#include "ui/window/background_job.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/settings_writes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QSizePolicy>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

const log::Logger& logger() { return log::get("keldary.ui.main_window"); }

constexpr int kBrandMeaningMinWidth = 1400;
constexpr size_t kMaxSearchHits = 10;

const char* const SUPPORTED_LANGUAGES[] = {"system", "de", "en"};

bool supported_language(const QString& language)
{
    for (const char* code : SUPPORTED_LANGUAGES)
        if (language == QLatin1String(code)) return true;
    return false;
}

size_t code_points(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The trail of where the window is (section / project / tab): a long one
// gives way to the search and Import beside it and shows its end cut off,
// whole in its tooltip, instead of pushing Import out of the toolbar.
class BreadcrumbLabel : public QLabel {
public:
    QSize minimumSizeHint() const override { return {48, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        const QString tip = shown == text() ? QString() : text();
        if (toolTip() != tip) setToolTip(tip);
        QPainter painter(this);
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

// Keeps typing in the search field while its drop-down is open: keys the
// menu does not use for choosing an entry go to the field.
class SearchMenuKeys : public QObject {
public:
    SearchMenuKeys(QLineEdit* field, QObject* parent) : QObject(parent), field_(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return QObject::eventFilter(watched, event);
        default: QApplication::sendEvent(field_, event); return true;
        }
    }

private:
    QLineEdit* field_;
};

// While a guided tour covers the window, the window's keyboard shortcuts
// (its actions' and its pages') would act on the screen behind the tour: they
// do nothing until it closes. The tour's own keys are plain key presses.
class TourShortcutBlock : public QObject {
public:
    TourShortcutBlock(QWidget* window, std::function<bool()> covered)
        : QObject(window), window_(window), covered_(std::move(covered))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut || !covered_ || !covered_()) return QObject::eventFilter(watched, event);
        for (QObject* o = watched; o; o = o->parent())
            if (o == window_) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<bool()> covered_;
};

}  // namespace

WindowCommands::WindowCommands(CommandHost host) : QObject(host.window), _host(std::move(host)) {}

// ------------------------------------------------------------------- menus

void WindowCommands::build_menus(bool navigation_expanded, const QString& design)
{
    QMainWindow* window = _host.window;
    // Shortcut events pass the application's filters before any action sees them.
    qApp->installEventFilter(new TourShortcutBlock(window, _host.tour_covers_window));

    _action_import = new QAction(mw_tr("&Import folder…"), window);
    _action_import->setShortcut(QKeySequence::Open);
    _action_import->setStatusTip(mw_tr("Scan a capture folder and read its FITS headers"));
    _action_import->setIcon(rail_icon(QStringLiteral("projects")));
    connect(_action_import, &QAction::triggered, this, [this] { log::guard([this] { _host.import_folder(); }); });

    _action_backups = new QAction(mw_tr("&Database copies…"), window);
    _action_backups->setStatusTip(mw_tr("See the copies of the database, make one, or put one back"));
    connect(_action_backups, &QAction::triggered, this, [this] { log::guard([this] { _host.database_copies(); }); });

    _action_quit = new QAction(mw_tr("&Quit"), window);
    _action_quit->setShortcut(QKeySequence::Quit);
    _action_quit->setMenuRole(QAction::QuitRole);
    connect(_action_quit, &QAction::triggered, window, &QWidget::close);

    _action_nav_expanded = new QAction(mw_tr("Expanded navigation"), window);
    _action_nav_expanded->setCheckable(true);
    _action_nav_expanded->setChecked(navigation_expanded);
    connect(_action_nav_expanded, &QAction::toggled, this,
            [this](bool on) { log::guard([&] { _host.set_navigation_expanded(on); }); });

    _action_refresh = new QAction(mw_tr("&Refresh"), window);
    _action_refresh->setShortcut(QKeySequence::Refresh);
    _action_refresh->setStatusTip(mw_tr("Re-read the visible workspace"));
    connect(_action_refresh, &QAction::triggered, this, [this] { log::guard([this] { _host.refresh(); }); });

    _action_guide = new QAction(mw_tr("&Getting started…"), window);
    _action_guide->setStatusTip(mw_tr("Walk through the first steps in a new archive"));
    connect(_action_guide, &QAction::triggered, this, [this] { log::guard([this] { _host.start_guide(); }); });

    _action_about = new QAction(mw_tr("&About KELDARY"), window);
    _action_about->setMenuRole(QAction::AboutRole);
    connect(_action_about, &QAction::triggered, this, [this] { log::guard([this] { show_about(); }); });

    QMenu* file = window->menuBar()->addMenu(mw_tr("&File"));
    file->addAction(_action_import);
    file->addSeparator();
    file->addAction(_action_backups);
    file->addSeparator();
    file->addAction(_action_quit);
    QMenu* view = window->menuBar()->addMenu(mw_tr("&View"));
    view->addAction(_action_nav_expanded);
    view->addSeparator();
    view->addAction(_action_refresh);
    QMenu* help = window->menuBar()->addMenu(mw_tr("&Help"));
    help->addAction(_action_guide);
    help->addSeparator();
    help->addAction(_action_about);

    // Window-only actions: shortcuts anywhere in the window, no menu entry.
    _action_theme = new QAction(window);
    _action_theme->setCheckable(true);
    _sync_theme_action(design);
    connect(_action_theme, &QAction::toggled, this,
            [this](bool light) { log::guard([&] { _host.toggle_theme(light); }); });
    window->addAction(_action_theme);

    _language_group = new QActionGroup(window);
    _language_group->setExclusive(true);
    const std::pair<const char*, const char*> languages[] = {
        {"system", QT_TRANSLATE_NOOP("MainWindow", "System language")},
        {"de", QT_TRANSLATE_NOOP("MainWindow", "German")},
        {"en", QT_TRANSLATE_NOOP("MainWindow", "English")}};
    for (const auto& [code, text] : languages) {
        auto* action = new QAction(mw_tr(text), window);
        action->setCheckable(true);
        action->setData(QString::fromLatin1(code));
        _language_group->addAction(action);
        _language_actions << action;
        window->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, action] { log::guard([&] { set_interface_language(action->data().toString()); }); });
    }
    _sync_language_actions();

    _action_search = new QAction(mw_tr("Search archive"), window);
    _action_search->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(_action_search, &QAction::triggered, this, [this] { focus_search(); });
    window->addAction(_action_search);
}

// ----------------------------------------------------------------- toolbar

void WindowCommands::build_toolbar()
{
    QMainWindow* window = _host.window;
    auto* toolbar = new QToolBar(mw_tr("Main toolbar"), window);
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    const QString spelled_out = mw_tr("Capture archive and night planner");
    auto* identity = new QWidget;
    identity->setObjectName(QStringLiteral("appIdentity"));
    auto* identity_layout = new QVBoxLayout(identity);
    identity_layout->setContentsMargins(0, 0, 0, 0);
    identity_layout->setSpacing(0);
    auto* mark_row = new QHBoxLayout;
    mark_row->setContentsMargins(0, 0, 0, 0);
    mark_row->setSpacing(8);
    _brand_mark = new QLabel;
    _brand_mark->setObjectName(QStringLiteral("appMark"));
    _brand_mark->setPixmap(product_mark(22).pixmap(22, 22));
    mark_row->addWidget(_brand_mark);
    auto* brand = new QLabel(QStringLiteral("KELDARY"));
    brand->setObjectName(QStringLiteral("appBrand"));
    brand->setToolTip(spelled_out);
    mark_row->addWidget(brand);
    mark_row->addStretch(1);
    identity_layout->addLayout(mark_row);
    _brand_meaning = new QLabel(spelled_out);
    _brand_meaning->setObjectName(QStringLiteral("appBrandMeaning"));
    _brand_meaning->setProperty("role", QStringLiteral("caption"));
    identity_layout->addWidget(_brand_meaning);
    toolbar->addWidget(identity);
    update_brand_meaning(window->width());

    toolbar->addSeparator();
    _toolbar_section = new BreadcrumbLabel;
    _toolbar_section->setObjectName(QStringLiteral("toolbarSection"));
    toolbar->addWidget(_toolbar_section);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("globalSearch"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumWidth(260);
    _search->setMaximumWidth(420);
    _search->setPlaceholderText(mw_tr("Search archive…  Ctrl+K"));
    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { log::guard([&] { update_search_results(text); }); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { log::guard([this] { activate_search_result(); }); });
    toolbar->addWidget(_search);
    _search_menu = new QMenu(window);
    _search_menu->setObjectName(QStringLiteral("globalSearchResults"));
    _search_menu->installEventFilter(new SearchMenuKeys(_search, _search_menu));

    toolbar->addSeparator();
    toolbar->addAction(_action_import);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(_action_import)))
        button->setProperty("guideAnchor", QStringLiteral("toolbar.import"));
}

void WindowCommands::update_brand_meaning(int window_width)
{
    if (_brand_meaning) _brand_meaning->setVisible(window_width >= kBrandMeaningMinWidth);
}

void WindowCommands::show_about()
{
    AboutDialog dialog(_host.window);
    dialog.exec();
}

// ------------------------------------------------------------------ search

void WindowCommands::focus_search()
{
    _search->setFocus(Qt::ShortcutFocusReason);
    _search->selectAll();
}

QStringList WindowCommands::search_entries() const
{
    QStringList out;
    for (QAction* action : _search_menu->actions()) out << action->text();
    return out;
}

void WindowCommands::update_search_results(const QString& text)
{
    const std::string needle = casefold(trim(text.toStdString()));
    _search_text = text;
    _activate_when_found = false;
    _section_hits.clear();
    if (!needle.empty()) {
        const QString q_needle = QString::fromStdString(needle);
        for (Section section : search_order()) {
            if (!_host.is_on_offer(section)) continue;
            const QString label = _host.section_label(section);
            if (!casefold(label).contains(q_needle)) continue;
            _section_hits.push_back({section_key(section).toStdString(), std::nullopt, label.toStdString(),
                                     _host.section_context(section).toStdString()});
        }
    }
    // The catalogue's hits come from a job, so typing never waits for the
    // catalogue (a scan may be writing it); the list shown changes once, when
    // they are there. Shorter texts ask only the section labels.
    if (code_points(needle) >= 2)
        _start_archive_search(text);
    else
        _show_search_results({});
}

void WindowCommands::_start_archive_search(const QString& text)
{
    if (!_search_job) {
        _search_job = new BackgroundJob(QStringLiteral("keldary-search"), this);
        _search_job->set_stops_statements(true);
        // Only the newest text's hits are shown; one typed meanwhile runs next.
        auto next = [this] {
            _search_running = false;
            if (!_search_again) return false;
            const QString again = *_search_again;
            _search_again.reset();
            _start_archive_search(again);
            return true;
        };
        connect(_search_job, &BackgroundJob::finished, this, [this, next](const QVariant& result) {
            if (next()) return;
            std::vector<stats::ArchiveSearchHit> archive;
            for (const QVariant& v : result.toList()) {
                const QVariantList f = v.toList();
                if (f.size() != 4) continue;
                archive.push_back({f[0].toString().toStdString(),
                                   f[1].isValid() ? std::optional<int64_t>(f[1].toLongLong()) : std::nullopt,
                                   f[2].toString().toStdString(), f[3].toString().toStdString()});
            }
            log::guard([&] { _show_search_results(std::move(archive)); });
        });
        connect(_search_job, &BackgroundJob::failed, this, [next](const QString& message) {
            // The section hits still stand.
            log::get("keldary.ui.main_window").error("archive search failed: " + message.toStdString());
            next();
        });
    }
    if (_search_running) {
        _search_again = text;
        return;
    }
    _search_again.reset();
    const std::string typed = text.toStdString();
    _search_running = _search_job->start(catalogue_read_job([typed](db::Session& s) {
        QVariantList out;
        for (const auto& hit : stats::search_archive(s, typed, 8))
            out.push_back(QVariantList{QString::fromStdString(hit.section),
                                       hit.record_id ? QVariant::fromValue(qint64(*hit.record_id)) : QVariant(),
                                       QString::fromStdString(hit.title), QString::fromStdString(hit.detail)});
        return QVariant(out);
    }));
}

void WindowCommands::_show_search_results(std::vector<stats::ArchiveSearchHit> archive)
{
    std::vector<stats::ArchiveSearchHit> hits = _section_hits;
    hits.insert(hits.end(), std::make_move_iterator(archive.begin()), std::make_move_iterator(archive.end()));
    std::vector<stats::ArchiveSearchHit> unique;
    for (auto& hit : hits) {
        bool seen = false;
        for (const auto& kept : unique)
            if (kept.section == hit.section && kept.record_id == hit.record_id && kept.title == hit.title) seen = true;
        if (!seen) unique.push_back(std::move(hit));
        if (unique.size() == kMaxSearchHits) break;
    }
    // Typing on often keeps the same hits: the menu shown then stays as it
    // is (rebuilding and laying it out again is the costly part on the GUI
    // thread).
    const bool same = unique == _search_results && _search_menu->actions().size() == qsizetype(unique.size());
    _search_results = std::move(unique);

    if (!same) _fill_search_menu();
    // Enter waited for these hits: it opens the first, or nothing when none came.
    const bool activate = _activate_when_found && !search_pending();
    if (!search_pending()) _activate_when_found = false;
    if (_search_results.empty()) {
        _search_menu->hide();
        return;
    }
    if (activate) {
        activate_archive_hit(_search_results.front());
        return;
    }
    if (same && _search_menu->isVisible()) return;
    if (_host.window->isVisible() && _search->hasFocus())
        _search_menu->popup(_search->mapToGlobal(QPoint(0, _search->height())));
}

void WindowCommands::_fill_search_menu()
{
    // The entry being chosen may be the sender of this change: retire entries later.
    for (QAction* old : _search_menu->actions()) {
        _search_menu->removeAction(old);
        old->deleteLater();
    }
    for (const auto& hit : _search_results) {
        QString detail;
        const QString raw = QString::fromStdString(hit.detail);
        if (raw == QLatin1String("camera") || raw == QLatin1String("instrument"))
            detail = mw_tr("Camera");
        else if (raw == QLatin1String("telescope"))
            detail = mw_tr("Telescope");
        else if (raw == QLatin1String("filter"))
            detail = mw_tr("Filter");
        else if (!raw.isEmpty())
            detail = raw;
        else if (auto s = section_from_key(QString::fromStdString(hit.section)))
            detail = _host.section_context(*s);
        QString entry = QString::fromStdString(hit.title);
        if (!detail.isEmpty()) entry += QStringLiteral("  \u2014  ") + detail;
        QAction* action = _search_menu->addAction(entry);
        const stats::ArchiveSearchHit copy = hit;
        connect(action, &QAction::triggered, this, [this, copy] { log::guard([&] { activate_archive_hit(copy); }); });
    }
}

void WindowCommands::activate_search_result()
{
    // Enter pressed before the catalogue answered: open the first hit when it does.
    if (search_pending()) {
        _activate_when_found = true;
        return;
    }
    if (_search_results.empty()) return;
    activate_archive_hit(_search_results.front());
}

void WindowCommands::activate_archive_hit(const stats::ArchiveSearchHit& hit)
{
    const stats::ArchiveSearchHit chosen = hit;  // the list is emptied below
    _search_menu->hide();
    _search->clear();
    const QString key = QString::fromStdString(chosen.section);
    if (!chosen.record_id)
        _host.navigate_to_value(key);
    else
        _host.open_record(key, *chosen.record_id);
}

// --------------------------------------------------------- design, language

void WindowCommands::_sync_theme_action(const QString& design)
{
    const bool light = design == QLatin1String("light");
    const QSignalBlocker blocker(_action_theme);
    _action_theme->setChecked(light);
    _action_theme->setText(light ? mw_tr("Dark design") : mw_tr("Light design"));
}

void WindowCommands::design_changed(const QString& design)
{
    _action_import->setIcon(rail_icon(QStringLiteral("projects")));
    if (_brand_mark) _brand_mark->setPixmap(product_mark(22).pixmap(22, 22));
    _sync_theme_action(design);
}

void WindowCommands::_sync_language_actions()
{
    QString stored =
        settings_writes::value(*_host.settings, QStringLiteral("interface/language"), QStringLiteral("system"))
            .toString();
    if (!supported_language(stored)) stored = QStringLiteral("system");
    for (QAction* action : _language_actions) action->setChecked(action->data().toString() == stored);
}

void WindowCommands::set_interface_language(const QString& language)
{
    if (!supported_language(language)) return;
    const QString stored =
        settings_writes::value(*_host.settings, QStringLiteral("interface/language"), QStringLiteral("system"))
            .toString();
    if (stored == language) {
        _sync_language_actions();
        return;
    }
    settings_writes::put(*_host.settings, QStringLiteral("interface/language"), language);
    _sync_language_actions();
    logger().info("interface language set to " + language.toStdString() + "; it applies at the next start");
    QMessageBox::information(_host.window, mw_tr("Language changed"),
                             mw_tr("Restart KELDARY to apply the new interface language."));
}

void WindowCommands::stop_search()
{
    if (_search_job) _search_job->stop();
}

}  // namespace keldary::ui
