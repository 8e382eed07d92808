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

// Builds the window's actions, menu bar and toolbar, and runs the archive search from the typed
// text to the opened record. What a command sets off in the window goes out through the callbacks
// in host_. build_menus must run before build_toolbar, which places the import action and expects
// it to exist. A change in the search field first gathers matching section labels, then a
// background job reads the catalogue, and both sets of hits are merged into one list that feeds
// the drop-down and the Enter key. search_running_, search_again_ and activate_when_found_ carry
// the state between a keystroke, the job's answer and Enter.
const log::Logger& logger() { return log::get("keldary.ui.main_window"); }

// Window width from which the line under the brand name is shown: at 1399 it is hidden, at 1400 it
// is visible.
constexpr int kBrandMeaningMinWidth = 1400;
// Limits section and archive hits together. Section hits come first, so four of them leave six
// places for the archive.
constexpr size_t kMaxSearchHits = 10;

// The codes that may be stored under interface/language. The language entries made in build_menus
// must use the same codes, because set_interface_language ignores a code that is not listed here.
const char* const SUPPORTED_LANGUAGES[] = {"system", "de", "en"};

bool supported_language(const QString& language)
{
    for (const char* code : SUPPORTED_LANGUAGES)
        if (language == QLatin1String(code)) return true;
    return false;
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top bits are 10.
// A lone "é" takes two bytes but counts as one, so it stays below the two characters that an
// archive search needs.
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
    // A plain QLabel asks for the width of its whole text as its minimum, which would keep the
    // toolbar from squeezing it. The fixed 48 allows that, and the height still follows the font.
    QSize minimumSizeHint() const override { return {48, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        const QString tip = shown == text() ? QString() : text();
        // The tooltip exists only while the text is cut off; an empty string removes it. The
        // comparison keeps a repaint from sending a tooltip change when nothing changed.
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
    // An open popup menu receives the keyboard input, so the field would get none of the typing by
    // itself. The keys listed here stay with the menu for moving, choosing and closing; others,
    // including Left, Right and Backspace, edit the text.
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
        // sendEvent is synchronous: the field has changed its text and run the search handler
        // before this returns, so the menu may already be refilled. Returning true keeps the menu
        // from also taking a letter as a jump to an entry.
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
    // The window is the parent, so the filter ends with it and window_ does not outlive its
    // target. Qt drops a destroyed filter from the application by itself.
    TourShortcutBlock(QWidget* window, std::function<bool()> covered)
        : QObject(window), window_(window), covered_(std::move(covered))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut || !covered_ || !covered_()) return QObject::eventFilter(watched, event);
        // A shortcut event is delivered to the action, shortcut object or widget that owns it, so
        // the owner is searched for up the parent chain. A dialog with the window as its parent is
        // covered too; objects outside that chain keep their shortcuts.
        for (QObject* o = watched; o; o = o->parent())
            if (o == window_) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<bool()> covered_;
};

}  // namespace

// The base class is initialised before the members, so host.window is read while host is still
// intact and only then is host moved into host_.
WindowCommands::WindowCommands(CommandHost host) : QObject(host.window), host_(std::move(host)) {}

// ------------------------------------------------------------------- menus

void WindowCommands::build_menus(bool navigation_expanded, const QString& design)
{
    QMainWindow* window = host_.window;
    // Shortcut events pass the application's filters before any action sees them.
    qApp->installEventFilter(new TourShortcutBlock(window, host_.tour_covers_window));

    action_import_ = new QAction(mw_tr("&Import folder…"), window);
    action_import_->setShortcut(QKeySequence::Open);
    action_import_->setStatusTip(mw_tr("Scan a capture folder and read its FITS headers"));
    action_import_->setIcon(rail_icon(QStringLiteral("projects")));
    connect(action_import_, &QAction::triggered, this, [this] { log::guard([this] { host_.import_folder(); }); });

    action_backups_ = new QAction(mw_tr("&Database copies…"), window);
    action_backups_->setStatusTip(mw_tr("See the copies of the database, make one, or put one back"));
    connect(action_backups_, &QAction::triggered, this, [this] { log::guard([this] { host_.database_copies(); }); });

    action_quit_ = new QAction(mw_tr("&Quit"), window);
    action_quit_->setShortcut(QKeySequence::Quit);
    // On macOS the role moves the entry to the application menu, whichever menu it was added to;
    // the About action has its own role for the same reason.
    action_quit_->setMenuRole(QAction::QuitRole);
    // Quitting takes the same path as closing the window, so the window's close event runs first.
    connect(action_quit_, &QAction::triggered, window, &QWidget::close);

    action_nav_expanded_ = new QAction(mw_tr("Expanded navigation"), window);
    action_nav_expanded_->setCheckable(true);
    action_nav_expanded_->setChecked(navigation_expanded);
    // Connected after the initial setChecked, so the starting state is not reported to the host as
    // a change.
    connect(action_nav_expanded_, &QAction::toggled, this,
            [this](bool on) { log::guard([&] { host_.set_navigation_expanded(on); }); });

    action_refresh_ = new QAction(mw_tr("&Refresh"), window);
    action_refresh_->setShortcut(QKeySequence::Refresh);
    action_refresh_->setStatusTip(mw_tr("Re-read the visible workspace"));
    connect(action_refresh_, &QAction::triggered, this, [this] { log::guard([this] { host_.refresh(); }); });

    action_guide_ = new QAction(mw_tr("&Getting started…"), window);
    action_guide_->setStatusTip(mw_tr("Walk through the first steps in a new archive"));
    connect(action_guide_, &QAction::triggered, this, [this] { log::guard([this] { host_.start_guide(); }); });

    action_about_ = new QAction(mw_tr("&About KELDARY"), window);
    action_about_->setMenuRole(QAction::AboutRole);
    connect(action_about_, &QAction::triggered, this, [this] { log::guard([this] { show_about(); }); });

    QMenu* file = window->menuBar()->addMenu(mw_tr("&File"));
    file->addAction(action_import_);
    file->addSeparator();
    file->addAction(action_backups_);
    file->addSeparator();
    file->addAction(action_quit_);
    QMenu* view = window->menuBar()->addMenu(mw_tr("&View"));
    view->addAction(action_nav_expanded_);
    view->addSeparator();
    view->addAction(action_refresh_);
    QMenu* help = window->menuBar()->addMenu(mw_tr("&Help"));
    help->addAction(action_guide_);
    help->addSeparator();
    help->addAction(action_about_);

    // Window-only actions: shortcuts anywhere in the window, no menu entry.
    action_theme_ = new QAction(window);
    action_theme_->setCheckable(true);
    _sync_theme_action(design);
    connect(action_theme_, &QAction::toggled, this,
            [this](bool light) { log::guard([&] { host_.toggle_theme(light); }); });
    window->addAction(action_theme_);

    language_group_ = new QActionGroup(window);
    // Checking one language unchecks the one checked before.
    language_group_->setExclusive(true);
    // The texts are only marked for translation here; mw_tr looks them up when the action is made.
    // The code becomes the action's data and is what gets stored, so it must not be translated.
    const std::pair<const char*, const char*> languages[] = {
        {"system", QT_TRANSLATE_NOOP("MainWindow", "System language")},
        {"de", QT_TRANSLATE_NOOP("MainWindow", "German")},
        {"en", QT_TRANSLATE_NOOP("MainWindow", "English")}};
    for (const auto& [code, text] : languages) {
        auto* action = new QAction(mw_tr(text), window);
        action->setCheckable(true);
        action->setData(QString::fromLatin1(code));
        language_group_->addAction(action);
        language_actions_ << action;
        window->addAction(action);
        // Uses triggered, not toggled: _sync_language_actions sets the check marks from code,
        // which emits toggled but not triggered, so it cannot set off another language change.
        connect(action, &QAction::triggered, this,
                [this, action] { log::guard([&] { set_interface_language(action->data().toString()); }); });
    }
    _sync_language_actions();

    action_search_ = new QAction(mw_tr("Search archive"), window);
    action_search_->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(action_search_, &QAction::triggered, this, [this] { focus_search(); });
    // A shortcut works only while its action belongs to a widget. This action is in no menu, so
    // the window itself has to hold it.
    window->addAction(action_search_);
}

// ----------------------------------------------------------------- toolbar

void WindowCommands::build_toolbar()
{
    QMainWindow* window = host_.window;
    auto* toolbar = new QToolBar(mw_tr("Main toolbar"), window);
    // QMainWindow identifies toolbars by object name when it saves and restores its layout, so a
    // changed name would no longer match a saved state.
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    const QString spelled_out = mw_tr("Capture archive and night planner");
    // Made without a parent; the toolbar takes ownership when the widget is added, and the layouts
    // do the same for the labels inside it.
    auto* identity = new QWidget;
    identity->setObjectName(QStringLiteral("appIdentity"));
    auto* identity_layout = new QVBoxLayout(identity);
    identity_layout->setContentsMargins(0, 0, 0, 0);
    identity_layout->setSpacing(0);
    auto* mark_row = new QHBoxLayout;
    mark_row->setContentsMargins(0, 0, 0, 0);
    mark_row->setSpacing(8);
    brand_mark_ = new QLabel;
    brand_mark_->setObjectName(QStringLiteral("appMark"));
    brand_mark_->setPixmap(product_mark(22).pixmap(22, 22));
    mark_row->addWidget(brand_mark_);
    auto* brand = new QLabel(QStringLiteral("KELDARY"));
    brand->setObjectName(QStringLiteral("appBrand"));
    brand->setToolTip(spelled_out);
    mark_row->addWidget(brand);
    mark_row->addStretch(1);
    identity_layout->addLayout(mark_row);
    brand_meaning_ = new QLabel(spelled_out);
    brand_meaning_->setObjectName(QStringLiteral("appBrandMeaning"));
    brand_meaning_->setProperty("role", QStringLiteral("caption"));
    identity_layout->addWidget(brand_meaning_);
    toolbar->addWidget(identity);
    // Called only after the label sits inside the identity widget: setVisible(true) on a widget
    // without a parent would open it as a window of its own.
    update_brand_meaning(window->width());

    toolbar->addSeparator();
    toolbar_section_ = new BreadcrumbLabel;
    toolbar_section_->setObjectName(QStringLiteral("toolbarSection"));
    toolbar->addWidget(toolbar_section_);
    // Takes up the free width and so pushes the search and Import to the right end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("globalSearch"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(260);
    search_->setMaximumWidth(420);
    search_->setPlaceholderText(mw_tr("Search archive…  Ctrl+K"));
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { log::guard([&] { update_search_results(text); }); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { log::guard([this] { activate_search_result(); }); });
    toolbar->addWidget(search_);
    search_menu_ = new QMenu(window);
    search_menu_->setObjectName(QStringLiteral("globalSearchResults"));
    // The filter needs the finished search field and belongs to the menu it watches.
    search_menu_->installEventFilter(new SearchMenuKeys(search_, search_menu_));

    toolbar->addSeparator();
    toolbar->addAction(action_import_);
    // The toolbar creates the button when the action is added, so it can be marked only after
    // that.
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action_import_)))
        button->setProperty("guideAnchor", QStringLiteral("toolbar.import"));
}

void WindowCommands::update_brand_meaning(int window_width)
{
    if (brand_meaning_) brand_meaning_->setVisible(window_width >= kBrandMeaningMinWidth);
}

void WindowCommands::show_about()
{
    AboutDialog dialog(host_.window);
    dialog.exec();
}

// ------------------------------------------------------------------ search

void WindowCommands::focus_search()
{
    // Selecting the old text lets the next keystroke replace it.
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

QStringList WindowCommands::search_entries() const
{
    QStringList out;
    for (QAction* action : search_menu_->actions()) out << action->text();
    return out;
}

void WindowCommands::update_search_results(const QString& text)
{
    // Trimmed and case-folded for matching labels and measuring length: " M " becomes "m", one
    // character, and asks only the labels, while "M3" also starts an archive search. That search
    // receives the text as typed. Text of spaces only gives an empty needle and no hits.
    const std::string needle = casefold(trim(text.toStdString()));
    search_text_ = text;
    // New text cancels an Enter that is still waiting, so hits for a text the user has since
    // changed do not open by themselves.
    activate_when_found_ = false;
    section_hits_.clear();
    if (!needle.empty()) {
        const QString q_needle = QString::fromStdString(needle);
        for (Section section : search_order()) {
            if (!host_.is_on_offer(section)) continue;
            const QString label = host_.section_label(section);
            if (!casefold(label).contains(q_needle)) continue;
            // The missing record id marks a section hit; activate_archive_hit then opens the
            // section instead of a record.
            section_hits_.push_back({section_key(section).toStdString(), std::nullopt, label.toStdString(),
                                     host_.section_context(section).toStdString()});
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
    // The job and its connections are made once, on the first archive search, and reused;
    // connecting again for each search would deliver a result several times.
    if (!search_job_) {
        search_job_ = new BackgroundJob(QStringLiteral("keldary-search"), this);
        search_job_->set_stops_statements(true);
        // Only the newest text's hits are shown; one typed meanwhile runs next.
        auto next = [this] {
            // The order matters: with search_running_ still set, the call below would only put the
            // text back into search_again_ and start nothing. The text is copied out before the
            // reset because the reset destroys it.
            search_running_ = false;
            if (!search_again_) return false;
            const QString again = *search_again_;
            search_again_.reset();
            _start_archive_search(again);
            return true;
        };
        connect(search_job_, &BackgroundJob::finished, this, [this, next](const QVariant& result) {
            // A newer text was waiting and its search has been started, so this result is outdated
            // and is dropped unseen.
            if (next()) return;
            std::vector<stats::ArchiveSearchHit> archive;
            for (const QVariant& v : result.toList()) {
                const QVariantList f = v.toList();
                // Each row must hold the four fields the job packs below: section, record id,
                // title and detail. Rows of another length are skipped.
                if (f.size() != 4) continue;
                archive.push_back({f[0].toString().toStdString(),
                                   f[1].isValid() ? std::optional<int64_t>(f[1].toLongLong()) : std::nullopt,
                                   f[2].toString().toStdString(), f[3].toString().toStdString()});
            }
            log::guard([&] { _show_search_results(std::move(archive)); });
        });
        connect(search_job_, &BackgroundJob::failed, this, [next](const QString& message) {
            // The section hits still stand.
            log::get("keldary.ui.main_window").error("archive search failed: " + message.toStdString());
            // A failed run must also release search_running_, or later texts would only be stored
            // as waiting. A text that is already waiting gets its search here.
            next();
        });
    }
    // One search runs at a time and one text waits. If "orio" and then "orion" are typed while
    // "ori" is being read, "orion" overwrites "orio", which is never searched.
    if (search_running_) {
        search_again_ = text;
        return;
    }
    search_again_.reset();
    // The job gets its own copy of the text, as the caller's string may be gone by the time the
    // job reads it.
    const std::string typed = text.toStdString();
    // The flag takes the result of start, so a start that returns false does not leave the search
    // marked as running.
    search_running_ = search_job_->start(catalogue_read_job([typed](db::Session& s) {
        // Hits travel back as plain variant lists because the finished signal carries a single
        // QVariant. An invalid variant stands for a missing record id, which keeps it distinct
        // from an id of 0.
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
    // Copied, not moved: section_hits_ belongs to the current text and may be needed again when
    // its archive hits arrive.
    std::vector<stats::ArchiveSearchHit> hits = section_hits_;
    hits.insert(hits.end(), std::make_move_iterator(archive.begin()), std::make_move_iterator(archive.end()));
    std::vector<stats::ArchiveSearchHit> unique;
    // Section, record id and title decide whether two hits are the same. The detail is not
    // compared, so of two hits that differ only there the first one stays, and section hits win
    // over archive hits.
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
    const bool same = unique == search_results_ && search_menu_->actions().size() == qsizetype(unique.size());
    // Stored before the menu is filled, because _fill_search_menu reads this member. The
    // comparison with the old list had to come first, since this line overwrites it.
    search_results_ = std::move(unique);

    if (!same) _fill_search_menu();
    // Enter waited for these hits: it opens the first, or nothing when none came.
    const bool activate = activate_when_found_ && !search_pending();
    // The request survives while an answer is still due and ends once there is none, so one Enter
    // opens at most one hit.
    if (!search_pending()) activate_when_found_ = false;
    if (search_results_.empty()) {
        search_menu_->hide();
        return;
    }
    if (activate) {
        activate_archive_hit(search_results_.front());
        return;
    }
    // An unchanged menu that is already open needs nothing more. One closed in the meantime, for
    // example with Escape, is opened again below.
    if (same && search_menu_->isVisible()) return;
    // Hits can arrive after the user has left the field, and a popup would then take the keyboard
    // away from whatever has the focus. The menu opens at the field's lower left corner.
    if (host_.window->isVisible() && search_->hasFocus())
        search_menu_->popup(search_->mapToGlobal(QPoint(0, search_->height())));
}

void WindowCommands::_fill_search_menu()
{
    // The entry being chosen may be the sender of this change: retire entries later.
    for (QAction* old : search_menu_->actions()) {
        // removeAction only detaches the entry, which still belongs to the menu; without the
        // deferred deletion old entries would pile up with each new list.
        search_menu_->removeAction(old);
        old->deleteLater();
    }
    for (const auto& hit : search_results_) {
        // Known kinds are shown translated, with "camera" and "instrument" sharing one word. Other
        // details appear as they are, and a hit without a detail shows the context of its section,
        // if its key is known. In English, the title "Ha" with the detail "filter" reads "Ha  —
        // Filter".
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
            detail = host_.section_context(*s);
        QString entry = QString::fromStdString(hit.title);
        if (!detail.isEmpty()) entry += QStringLiteral("  \u2014  ") + detail;
        QAction* action = search_menu_->addAction(entry);
        // The entry keeps its own copy, because search_results_ may have been replaced by the time
        // it is chosen.
        const stats::ArchiveSearchHit copy = hit;
        connect(action, &QAction::triggered, this, [this, copy] { log::guard([&] { activate_archive_hit(copy); }); });
    }
}

void WindowCommands::activate_search_result()
{
    // Enter pressed before the catalogue answered: open the first hit when it does.
    if (search_pending()) {
        // Only noted here; _show_search_results acts on it when the hits arrive, and a change of
        // the text drops it.
        activate_when_found_ = true;
        return;
    }
    if (search_results_.empty()) return;
    activate_archive_hit(search_results_.front());
}

void WindowCommands::activate_archive_hit(const stats::ArchiveSearchHit& hit)
{
    const stats::ArchiveSearchHit chosen = hit;  // the list is emptied below
    search_menu_->hide();
    // Clearing emits textChanged, which runs update_search_results with an empty text and replaces
    // search_results_. The parameter may refer to an element of that list, so from here on only
    // the copy may be used.
    search_->clear();
    const QString key = QString::fromStdString(chosen.section);
    if (!chosen.record_id)
        host_.navigate_to_value(key);
    else
        host_.open_record(key, *chosen.record_id);
}

// --------------------------------------------------------- design, language

void WindowCommands::_sync_theme_action(const QString& design)
{
    // A value other than "light" counts as dark. The check mark tells the design in force, while
    // the text names the one a click switches to.
    const bool light = design == QLatin1String("light");
    // Without the blocker, setChecked would emit toggled and ask the host to switch the design
    // again.
    const QSignalBlocker blocker(action_theme_);
    action_theme_->setChecked(light);
    action_theme_->setText(light ? mw_tr("Dark design") : mw_tr("Light design"));
}

void WindowCommands::design_changed(const QString& design)
{
    // An action keeps the icon it was given, so it is fetched anew for the changed design. This
    // needs build_menus to have run; the brand mark is skipped while there is none.
    action_import_->setIcon(rail_icon(QStringLiteral("projects")));
    if (brand_mark_) brand_mark_->setPixmap(product_mark(22).pixmap(22, 22));
    _sync_theme_action(design);
}

void WindowCommands::_sync_language_actions()
{
    QString stored =
        settings_writes::value(*host_.settings, QStringLiteral("interface/language"), QStringLiteral("system"))
            .toString();
    // An unknown stored code is shown as the system language, since otherwise no entry would be
    // checked. The stored value itself is left alone.
    if (!supported_language(stored)) stored = QStringLiteral("system");
    for (QAction* action : language_actions_) action->setChecked(action->data().toString() == stored);
}

void WindowCommands::set_interface_language(const QString& language)
{
    if (!supported_language(language)) return;
    const QString stored =
        settings_writes::value(*host_.settings, QStringLiteral("interface/language"), QStringLiteral("system"))
            .toString();
    // Choosing the current language again writes nothing and shows no message. The comparison uses
    // the raw stored value: if that is an unknown code, choosing "system" counts as a change and
    // replaces it.
    if (stored == language) {
        _sync_language_actions();
        return;
    }
    // Written before the check marks are synchronised, because these are read back from the
    // settings, and before the message, which waits for the user.
    settings_writes::put(*host_.settings, QStringLiteral("interface/language"), language);
    _sync_language_actions();
    logger().info("interface language set to " + language.toStdString() + "; it applies at the next start");
    QMessageBox::information(host_.window, mw_tr("Language changed"),
                             mw_tr("Restart KELDARY to apply the new interface language."));
}

void WindowCommands::stop_search()
{
    // The job exists only once a text has been long enough for an archive search; before that
    // there is nothing to stop.
    if (search_job_) search_job_->stop();
}

}  // namespace keldary::ui
