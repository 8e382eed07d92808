// The File browser's actions: opening and copying places, the stored header,
// rescans, scanner rules, the availability check, relinking a volume, removal
// from the catalogue behind a database copy, and the hand-offs to other
// sections. Files are never changed; the catalogue only through the domain,
// and only off the window's thread: a change may wait for the write lock
// while a scan or an assessment holds it, and a removal first copies the
// whole catalogue.
#include "base/logs.h"
#include "base/text.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/full_disk.h"
#include "domain/ingest/purpose.h"
#include "ui/ingest/file_browser_page.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/window/background_job.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <utility>

// Lets QVariant carry a std::any, so the same job class can bring back a bool, a preview or a
// frame detail. The type is only checked at run time: each done callback must any_cast to exactly
// the type its work put in, otherwise std::bad_any_cast is thrown.
Q_DECLARE_METATYPE(std::any)

namespace keldary::ui {

using namespace browser;
using PathKind = BrowserPrompts::PathKind;
namespace sr = keldary::scan_roots;

namespace {

// An action that is hidden does not count, so a menu button is not kept enabled by an entry the
// user cannot see.
bool usable(const QAction* a) { return a->isVisible() && a->isEnabled(); }

const log::Logger& browser_log() { return log::get("keldary.ui.file_browser"); }

// What a removal's job reports: the name of the copy taken first, or why
// none could be taken (and then nothing was removed).
struct RemovalDone {
    // The bare file name without its folder, as the closing message shows it. It stays empty when
    // copy_error is set.
    QString copy_name;
    // Its presence is the signal that nothing was removed, so the callback tests it before it
    // reads copy_name.
    std::optional<QString> copy_error;
};

}  // namespace

// ---------------------------------------------------------------- jobs

BackgroundJob* ScanRootsPage::make_action_job(const QString& name, bool read)
{
    // The page is the job's parent and so deletes it. Each job has one slot in pending_, keyed by
    // its pointer, that holds the callbacks of its current request.
    auto* job = new BackgroundJob(name, this);
    // A read asked for again replaces the older one at once; a change is
    // never cut short.
    job->set_stops_statements(read);
    connect(job, &BackgroundJob::finished, this, [this, job](const QVariant& v) {
        // The callbacks are moved out of the slot before they run. A callback may show a dialog or
        // start another request, and clearing the slot afterwards would wipe callbacks stored in
        // the meantime.
        Then then = std::exchange(pending_[job], {});
        log::guard([&] {
            auto answer = v.value<std::any>();
            if (then.done) then.done(answer);
        });
        // Comes after the callback, because the callback may change what the actions depend on:
        // the answer of check_place(), for example, sets place_is_folder_, which decides whether
        // Rescan is enabled.
        update_actions();
    });
    connect(job, &BackgroundJob::failed, this, [this, job](const QString& message) {
        Then then = std::exchange(pending_[job], {});
        log::guard([&] {
            if (then.failed) then.failed(message);
        });
        update_actions();
    });
    connect(job, &BackgroundJob::cancelled, this, [this, job] {
        // A cancelled request runs neither callback. Emptying the slot also releases what the
        // callbacks had captured.
        pending_[job] = {};
        update_actions();
    });
    return job;
}

// The work runs on the job's thread and so must own copies of what it needs and leave widgets
// alone; the callbacks in then run on the page's thread. A read restarts its job and is accepted
// even while an older one runs. A change is refused with false while its job is busy.
bool ScanRootsPage::run_job(BackgroundJob* job, std::function<std::any()> work, Then then)
{
    auto fn = [work = std::move(work)](JobContext&) { return QVariant::fromValue(work()); };
    if (job->stops_statements()) {
        job->restart(std::move(fn));
    } else if (!job->start(std::move(fn))) {
        // Returns before pending_ is touched, so the callbacks of the change that is still running
        // stay in place.
        return false;
    }
    // Replaces whatever the slot held. After a restart the older read's callbacks are gone, and
    // its answer is not shown.
    pending_[job] = std::move(then);
    update_actions();
    return true;
}

// Ignore rules, auxiliary rules, relinking and removal share change_job_, so any one of them
// running blocks the other three.
bool ScanRootsPage::changing() const { return change_job_->busy(); }

bool ScanRootsPage::looking_up() const
{
    // Covers the reads started on demand through run_job(). A catalogue change is reported by
    // changing() and an availability check by availability_running() instead.
    return header_job_->busy() || preview_job_->busy() || place_job_->busy() || open_job_->busy() ||
        rescan_job_->busy() || scope_job_->busy();
}

void ScanRootsPage::give_menu_icons()
{
    // Taking the list leaves menu_icons_ empty: the first menu to open sets the icons for all
    // three menus, and later openings loop over nothing.
    for (const auto& [action, icon] : std::exchange(menu_icons_, {})) action->setIcon(style()->standardIcon(icon));
}

// Expects the buttons copy_path, header, manage and continue_in to exist already, as well as the
// tree and the table. The actions are made here once; afterwards update_actions() only changes
// their text, visibility and enabled state.
void ScanRootsPage::build_menus()
{
    auto* copy_menu = new QMenu(actions_.copy_path);
    actions_.copy_absolute = copy_menu->addAction(t("Copy absolute path"), this, [this] { copy_absolute_path(); });
    actions_.copy_relative =
        copy_menu->addAction(t("Copy path relative to the volume"), this, [this] { copy_relative_path(); });
    actions_.copy_path->setMenu(copy_menu);

    auto* manage = new QMenu(actions_.manage);
    actions_.rescan = manage->addAction(t("Rescan"), this, [this] { rescan(); });
    actions_.ignore = manage->addAction(t("Ignore..."), this, [this] { toggle_ignore(); });
    actions_.auxiliary = manage->addAction(t("Treat as auxiliary..."), this, [this] { toggle_auxiliary(); });
    actions_.check = manage->addAction(t("Check availability"), this, [this] { check_availability(); });
    actions_.missing_only = manage->addAction(t("Missing only"));
    actions_.missing_only->setCheckable(true);
    // Fires for a click and also when availability_finished() checks the action itself, so both
    // ways filter the rows.
    connect(actions_.missing_only, &QAction::toggled, this, [this] { refresh_rows(); });
    manage->addSeparator();
    actions_.relink = manage->addAction(t("Relink volume..."), this, [this] { relink_volume(); });
    actions_.remove = manage->addAction(t("Remove from catalogue..."), this, [this] { remove_selection(); });
    actions_.manage->setMenu(manage);

    auto* onward = new QMenu(actions_.continue_in);
    actions_.to_project = onward->addAction(t("Project"), this, [this] { continue_to_project(); });
    actions_.to_project->setToolTip(t("Show in project"));
    actions_.to_session = onward->addAction(t("Session"), this, [this] { continue_to_session(); });
    actions_.to_session->setToolTip(t("Show in session"));
    actions_.to_assistant = onward->addAction(t("Assistant"), this, [this] { continue_to_assistant(); });
    actions_.to_assistant->setToolTip(t("Plan this folder in the assistant"));
    actions_.to_quarantine = onward->addAction(t("Quarantine"), this, [this] { continue_to_quarantine(); });
    actions_.to_quarantine->setToolTip(t("View this frame in Quarantine"));
    actions_.to_calibration = onward->addAction(t("Calibration"), this, [this] { continue_to_calibration(); });
    actions_.to_calibration->setToolTip(t("Show calibration for this light"));
    // QMenu does not show the tooltips of its actions by default; without this line the texts set
    // above would stay invisible.
    onward->setToolTipsVisible(true);
    actions_.continue_in->setMenu(onward);

    // Each icon is read from its image files: they are made when a menu
    // first opens, the only place they are drawn.
    menu_icons_ = {
        {actions_.rescan, QStyle::SP_BrowserReload},
        {actions_.relink, QStyle::SP_DriveNetIcon},
        {actions_.remove, QStyle::SP_TrashIcon},
        {actions_.to_project, QStyle::SP_DirIcon},
        {actions_.to_session, QStyle::SP_DialogOpenButton},
        {actions_.to_assistant, QStyle::SP_ArrowForward},
        {actions_.to_quarantine, QStyle::SP_MessageBoxWarning},
        {actions_.to_calibration, QStyle::SP_DialogApplyButton},
    };
    for (QMenu* menu : {copy_menu, manage, onward})
        connect(menu, &QMenu::aboutToShow, this, [this] { give_menu_icons(); });

    // A separate action from the menu's Remove entry, because it needs a shortcut tied to certain
    // widgets. With this context Delete works only while the focus is in the tree, the table or
    // one of their children, so pressing it in a text field elsewhere does not start a removal.
    actions_.delete_key = new QAction(t("Remove selection from catalogue..."), this);
    actions_.delete_key->setShortcut(QKeySequence::Delete);
    actions_.delete_key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actions_.delete_key, &QAction::triggered, this, [this] { remove_selection(); });
    tree_->addAction(actions_.delete_key);
    table_->addAction(actions_.delete_key);

    // Nothing is selected yet, so what depends on a selection starts disabled. Later calls of
    // update_actions() enable what fits the current node and row.
    for (QWidget* w : {static_cast<QWidget*>(actions_.copy_path), static_cast<QWidget*>(actions_.header)})
        w->setEnabled(false);
    // update_actions() does not set this one. It is enabled by availability_finished(), because
    // the filter means nothing before a check has said which files are missing.
    actions_.missing_only->setEnabled(false);
    for (QAction* a : {actions_.to_project, actions_.to_session, actions_.to_assistant, actions_.to_quarantine,
                       actions_.to_calibration})
        a->setEnabled(false);
}

// ---------------------------------------------------------------- derived places

std::optional<QString> ScanRootsPage::tree_path(const Node& node) const
{
    // A place carries its own location and relative path, which path_for() turns into a full path.
    // An unknown location, or no answer from path_for(), gives nullopt, and callers treat that as
    // storage that cannot be reached now.
    if (node.is_place()) {
        const auto* loc = index_->location(node.location_id);
        if (!loc) return std::nullopt;
        if (auto p = loc->path_for(node.path)) return to_q(*p);
        return std::nullopt;
    }
    // A node that is not a place, such as an import, is resolved through its summary, which names
    // the location and the relative path. Without a summary there is no path.
    if (const auto* s = summary_for(node)) {
        const auto* loc = index_->location(s->location_id);
        if (!loc) return std::nullopt;
        if (auto p = loc->path_for(s->relative_path)) return to_q(*p);
    }
    return std::nullopt;
}

// Returns the absolute path first and the volume-relative one second. A selected row wins over the
// tree node. The absolute half can be missing while the relative half is present, which is why the
// two copy actions are enabled separately.
std::pair<std::optional<QString>, std::optional<QString>> ScanRootsPage::selected_paths() const
{
    // The root of a volume has an empty relative path, which would put nothing on the clipboard.
    // It becomes ".", while a path such as "M31/lights" is returned as it is.
    auto relative = [](const QString& p) { return p.isEmpty() ? QStringLiteral(".") : p; };
    if (const BrowserRow* row = current_row()) return {row->absolute_path, relative(row->relative_path)};
    const Node node = current_node();
    if (node.is_scope()) {
        std::optional<QString> absolute = index_->location(node.location_id) ? tree_path(node) : std::nullopt;
        return {absolute, relative(to_q(node.path))};
    }
    return {std::nullopt, std::nullopt};
}

// Answers from the rules the page holds in ignore_rules_, grouped by location, so it can run on
// each selection change without a database query. The rule found may sit on a folder above the
// node, so callers show the returned path and not the node's own.
std::optional<std::string> ScanRootsPage::ignore_rule_for(const Node& node) const
{
    if (!node.is_scope()) return std::nullopt;
    auto found = ignore_rules_.find(node.location_id);
    if (found == ignore_rules_.end()) return std::nullopt;
    return covering_rule(found->second, node.path);
}

// The same lookup in a separate set of rules. The two are independent: a folder can be ignored and
// auxiliary at once.
std::optional<std::string> ScanRootsPage::auxiliary_rule_for(const Node& node) const
{
    if (!node.is_scope()) return std::nullopt;
    auto found = auxiliary_rules_.find(node.location_id);
    if (found == auxiliary_rules_.end()) return std::nullopt;
    return covering_rule(found->second, node.path);
}

QString ScanRootsPage::display_rule_path(const std::string& path) const
{
    // An empty path stands for the whole volume. Shown as it is, it would leave a gap in the
    // middle of a sentence.
    return path.empty() ? t("the volume root") : to_q(path);
}

// Without a checker no check can be running, so a null checker_ counts as idle.
bool ScanRootsPage::availability_running() const { return checker_ && checker_->busy(); }

// ---------------------------------------------------------------- enabling

void ScanRootsPage::update_actions()
{
    // The action pointers used below are null until build_menus() has run, and remove is tested on
    // behalf of them all. Calls made while refreshing_ is set are dropped.
    if (!actions_.remove || refreshing_) return;
    const Node node = current_node();
    const BrowserRow* row = current_row();
    // Null both when no row is selected and when the row has no catalogue item. The conditions
    // below test it before they ask for its kind or ids.
    const sr::CatalogItem* item = row ? row->item.get() : nullptr;
    const auto place = tree_path(node);
    const auto [absolute, relative] = selected_paths();

    // Accepts the same two sources as open_in_file_manager(): the path of the row, or else that of
    // the tree node.
    actions_.explorer->setEnabled((row && row->absolute_path) || place);
    actions_.copy_path->setEnabled(absolute || relative);
    actions_.copy_absolute->setEnabled(bool(absolute));
    actions_.copy_relative->setEnabled(bool(relative));
    actions_.header->setEnabled(item && item->is_frame());

    const bool scope = node.is_scope();
    const auto ignore_rule = ignore_rule_for(node);
    // place_asked_ has two layers: the outer one is empty before the first question, the inner one
    // when the node asked about had no path. The disk is asked only when the place differs from
    // the last one, not on each call of this method.
    if (!place_asked_ || *place_asked_ != place) check_place(place);
    // place_is_folder_ is false until the disk has answered. Rescan is therefore disabled at first
    // for a newly selected folder and turns on when the place job finishes and this method runs
    // again.
    actions_.rescan->setEnabled(scope && place && place_is_folder_ && !ignore_rule);
    actions_.ignore->setText(ignore_rule ? t("Stop ignoring...") : t("Ignore..."));
    // One catalogue change at a time: the next waits until the last has landed.
    const bool idle = !changing();
    actions_.ignore->setEnabled(scope && idle);
    actions_.auxiliary->setText(auxiliary_rule_for(node) ? t("Stop classifying future scans...")
                                                         : t("Treat as auxiliary..."));
    actions_.auxiliary->setEnabled(scope && idle);
    actions_.check->setEnabled(scope && !availability_running());
    actions_.relink->setVisible(node.is_import());
    const auto* loc = index_->location(node.location_id);
    // Searching backwards from position 0 makes this a prefix test: "vol-12" gives 0 and passes,
    // while "my-vol-12" gives npos and fails. relink_volume() repeats the same condition.
    actions_.relink->setEnabled(node.is_import() && loc && loc->volume_id.rfind("vol-", 0) == 0 && idle);
    actions_.remove->setText(node.is_import() ? t("Remove import...") : t("Remove subtree..."));
    actions_.remove->setVisible(scope);
    actions_.remove->setEnabled(scope && idle);
    actions_.delete_key->setEnabled(scope && idle);
    // The Manage button is enabled as long as one entry in its menu can be used, for example when
    // Missing only is the last one left.
    bool any_manage = false;
    for (const QAction* a : {actions_.rescan, actions_.ignore, actions_.auxiliary, actions_.check,
                             actions_.missing_only, actions_.relink, actions_.remove})
        any_manage = any_manage || usable(a);
    actions_.manage->setEnabled(any_manage);

    actions_.to_project->setEnabled(item && item->project_id);
    actions_.to_session->setEnabled(item && item->is_frame() && item->session_id);
    actions_.to_assistant->setEnabled(node.is_place() && index_->has_scope_frame(node));
    actions_.to_quarantine->setEnabled(item && item->is_light());
    actions_.to_calibration->setEnabled(item && item->is_light());
    // This menu hides none of its entries here, so the enabled state alone decides whether opening
    // it is worthwhile.
    bool any_onward = false;
    for (const QAction* a : {actions_.to_project, actions_.to_session, actions_.to_assistant, actions_.to_quarantine,
                             actions_.to_calibration})
        any_onward = any_onward || a->isEnabled();
    actions_.continue_in->setEnabled(any_onward);
}

// ---------------------------------------------------------------- places

void ScanRootsPage::check_place(const std::optional<QString>& place)
{
    // Stored before run_job(), which calls update_actions() again. That nested call finds the
    // place already asked for and does not ask a second time; with the order reversed the two
    // methods would keep calling each other.
    place_asked_ = place;
    place_is_folder_ = false;
    // With no path there is nothing to ask. The older question is cancelled and its callbacks
    // dropped, so a late answer cannot apply to the new selection.
    if (!place) {
        place_job_->cancel();
        pending_[place_job_] = {};
        return;
    }
    // The function path_kind and the path are copied into the work, so the job's thread does not
    // read the page's members while a slow or sleeping drive is being asked.
    run_job(place_job_, [kind = prompts_.path_kind, path = *place] { return std::any(kind(path) == PathKind::Folder); },
            {[this, path = *place](std::any& answer) {
                 // An answer counts only for the place that is still current. If the user went
                 // from folder A to folder B, the answer for A no longer matches place_asked_ and
                 // is ignored.
                 if (place_asked_ && *place_asked_ == path) place_is_folder_ = std::any_cast<bool>(answer);
             },
             [](const QString& message) {
                 // place_is_folder_ stays false, so Rescan remains disabled. The same place is not
                 // asked about again until a different one has been selected in between.
                 browser_log().error("the folder could not be checked: " + message.toStdString());
             }});
}

// Serves two cases: no full path could be built from the catalogue, or one was built but nothing
// was found there.
void ScanRootsPage::say_path_not_available()
{
    ask(QMessageBox::Information, t("Path not available"),
        t("The catalogue still remembers this path, but its storage is not currently available. Connect the "
          "drive and scan it again if its mount point changed."));
}

void ScanRootsPage::open_in_file_manager()
{
    std::optional<QString> path;
    // A row without an absolute path falls through to the folder selected in the tree, so the
    // button still opens something close to it.
    if (const BrowserRow* row = current_row()) path = row->absolute_path;
    if (!path) path = tree_path(current_node());
    if (!path) {
        say_path_not_available();
        return;
    }
    // The folder to open, absent when nothing lies at the path now.
    run_job(open_job_,
            [kind = prompts_.path_kind, path = *path] {
                // A missing path is an expected answer and not a failure. It returns as an empty
                // optional and leads to a message, while an exception in the work only reaches the
                // log.
                const PathKind found = kind(path);
                if (found == PathKind::Missing) return std::any(std::optional<QString>());
                const QFileInfo info(path);
                // A folder is opened itself, a file through the folder that holds it: for
                // "/data/M31/a.fits" the result is "/data/M31".
                return std::any(
                    std::optional<QString>(found == PathKind::Folder ? info.absoluteFilePath() : info.absolutePath()));
            },
            {[this](std::any& answer) {
                 const auto& folder = std::any_cast<const std::optional<QString>&>(answer);
                 if (!folder) {
                     say_path_not_available();
                     return;
                 }
                 // fromLocalFile() encodes characters such as "#" or "%" that are legal in folder
                 // names but have a meaning of their own in a URL.
                 prompts_.open_url(QUrl::fromLocalFile(*folder));
             },
             [](const QString& message) {
                 browser_log().error("the path could not be checked: " + message.toStdString());
             }});
}

void ScanRootsPage::copy_absolute_path()
{
    const auto absolute = selected_paths().first;
    // Without an absolute path the clipboard keeps what it held, and no message claims a copy.
    if (!absolute) return;
    QGuiApplication::clipboard()->setText(*absolute);
    set_result(fill(t("Copied absolute path: {path}"), {{"path", *absolute}}));
}

void ScanRootsPage::copy_relative_path()
{
    // For the root of a volume this is ".", so both the clipboard and the message have something
    // to show.
    const auto relative = selected_paths().second;
    if (!relative) return;
    QGuiApplication::clipboard()->setText(*relative);
    set_result(fill(t("Copied volume-relative path: {path}"), {{"path", *relative}}));
}

void ScanRootsPage::show_stored_header()
{
    const BrowserRow* row = current_row();
    if (!row || !row->item || !row->item->is_frame()) return;
    // Only the id goes into the job. The row belongs to the page's list, which may be rebuilt
    // before the work on the other thread runs.
    const int64_t id = row->item->record_id;
    // The header is kilobytes of text per frame: read with the newest click
    // winning, so a click on another row never shows the older one's.
    run_job(
        header_job_,
        [id] { return std::any(db::session_scope([id](db::Session& s) { return sr::catalog_frame_detail(s, id); })); },
        {[this](std::any& answer) {
             const auto& detail = std::any_cast<const std::optional<sr::CatalogFrameDetail>&>(answer);
             // The frame was listed when it was clicked but has since left the catalogue.
             // Reloading removes the stale row that led here.
             if (!detail) {
                 ask(QMessageBox::Information, t("Catalogue entry not found"),
                     t("This frame is no longer present in the catalogue."));
                 reload();
                 return;
             }
             auto* dialog =
                 new StoredHeaderDialog(to_q(detail->file_name), detail->raw_header.value_or(Json::object()), this);
             // The page is the dialog's parent and so deletes it, but the Window flag gives it a
             // window of its own. It opens with show(), which does not block, so the browser stays
             // usable beside it.
             dialog->setWindowFlag(Qt::Window);
             header_dialog_ = dialog;
             dialog->show();
         },
         [](const QString& message) {
             browser_log().error("the stored header could not be read: " + message.toStdString());
         }});
}

// ---------------------------------------------------------------- manage

void ScanRootsPage::rescan()
{
    // The node is fixed at the click and travels through the job to rescan_folder(). Selecting
    // something else while the drive answers does not redirect the scan.
    const Node node = current_node();
    if (!node.is_scope()) return;
    const auto folder = tree_path(node);
    if (!folder) return;
    // Only a folder on disk now is scanned; the drive is asked off the
    // window's thread.
    run_job(rescan_job_,
            [kind = prompts_.path_kind, path = *folder] { return std::any(kind(path) == PathKind::Folder); },
            {[this, node, folder = *folder](std::any& answer) {
                 if (std::any_cast<bool>(answer)) rescan_folder(node, folder);
             },
             [](const QString& message) {
                 browser_log().error("the folder could not be checked: " + message.toStdString());
             }});
}

void ScanRootsPage::rescan_folder(const Node& node, const QString& folder)
{
    // Tested here although the Rescan action is disabled for ignored paths, because a rule may
    // have been added while the drive was being asked.
    if (const auto rule = ignore_rule_for(node)) {
        ask(QMessageBox::Information, t("Path is ignored"),
            fill(t("Stop ignoring this path before scanning it. The active rule is {path}."),
                 {{"path", display_rule_path(*rule)}}));
        return;
    }
    // Only a place needs the question: scanning it makes the subtree an import source of its own
    // for newly found files. An import is scanned again without asking.
    if (node.is_place()) {
        const auto answer = ask(QMessageBox::Question, t("Rescan this subtree?"),
                                t("KELDARY will read this current folder as an import source. Known files keep their "
                                  "original import provenance; newly found files belong to this subtree import. No "
                                  "file is changed."),
                                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    // The page does not scan. It hands the folder to whoever is connected to this signal.
    emit scan_requested(folder);
}

void ScanRootsPage::toggle_ignore()
{
    const Node node = current_node();
    // Tested before the question is asked, so the user does not confirm a change that run_job()
    // would then refuse.
    if (!node.is_scope() || changing()) return;
    const QString shown = display_rule_path(node.path);
    // The rule in force now decides the direction: with one covering the node the action removes,
    // without one it adds. With "M31/lights" selected and a rule on "M31", the question names
    // "M31", because lifting that rule affects its other folders too.
    const auto rule = ignore_rule_for(node);
    const QString rule_shown = rule ? display_rule_path(*rule) : QString();
    if (rule) {
        const auto answer =
            ask(QMessageBox::Question, t("Stop ignoring this path?"),
                fill(t("This removes the rule for {path}. It may make this path and sibling folders available to "
                       "future scans again. No scan starts automatically."),
                     {{"path", rule_shown}}),
                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    } else {
        const auto answer = ask(QMessageBox::Question, t("Ignore this path?"),
                                fill(t("Future scans will skip {path} and every folder below it. Existing "
                                       "catalogue entries remain visible, and no file is deleted or moved."),
                                     {{"path", shown}}),
                                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    // The direction and the texts are fixed before the job starts. The message at the end then
    // describes what was confirmed, even if the selection or the rules have changed by then.
    const bool stop = bool(rule);
    run_job(change_job_,
            [stop, location = node.location_id, path = node.path] {
                db::session_scope([&](db::Session& s) {
                    if (stop)
                        ignored_paths::stop_ignoring(s, location, path);
                    else
                        ignored_paths::ignore(s, location, path);
                });
                // There is nothing to report back, so the any is empty and the done callback does
                // not look at it.
                return std::any();
            },
            {[this, stop, shown, rule_shown](std::any&) {
                 // Unlike adding an auxiliary rule, this does not emit changed(): an ignore rule
                 // only affects future scans and leaves the existing entries as they are.
                 reload();
                 set_result(stop ? fill(t("Scanner no longer ignores {path}."), {{"path", rule_shown}})
                                 : fill(t("Scanner now ignores {path} and its descendants."), {{"path", shown}}));
             },
             [this](const QString& message) {
                 browser_log().error("the scanner rule could not be changed: " + message.toStdString());
                 ask(QMessageBox::Warning, t("Could not change the scanner rule"), message);
                 reload();
             }});
}

void ScanRootsPage::toggle_auxiliary()
{
    // Follows the same steps as toggle_ignore(), but the two directions are not mirror images.
    // Adding a rule also reclassifies raw lights already in the catalogue, whereas removing it
    // leaves earlier decisions alone.
    const Node node = current_node();
    if (!node.is_scope() || changing()) return;
    const QString shown = display_rule_path(node.path);
    const auto rule = auxiliary_rule_for(node);
    const QString rule_shown = rule ? display_rule_path(*rule) : QString();
    if (rule) {
        const auto answer =
            ask(QMessageBox::Question, t("Stop applying this auxiliary rule?"),
                fill(t("Future scans will no longer classify {path} automatically. Existing frame decisions stay "
                       "unchanged so organised files keep their provenance."),
                     {{"path", rule_shown}}),
                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    } else {
        const auto answer =
            ask(QMessageBox::Question, t("Treat this path as auxiliary?"),
                fill(t("Raw light frames below {path} will remain in the catalogue but no longer count as project "
                       "integration. The rule also applies to future scans and can be overridden for an "
                       "individual capture block."),
                     {{"path", shown}}),
                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    const bool remove = bool(rule);
    run_job(change_job_,
            [remove, location = node.location_id, path = node.path] {
                db::session_scope([&](db::Session& s) {
                    if (remove)
                        capture_purpose::remove_rule(s, location, path);
                    else
                        capture_purpose::add_auxiliary_rule(s, location, path);
                });
                return std::any();
            },
            {[this, remove, shown, rule_shown](std::any&) {
                 reload();
                 // Removing the rule touches no existing frame, so this branch returns before
                 // changed() is emitted and other sections need not refresh.
                 if (remove) {
                     set_result(fill(t("The auxiliary rule for {path} was removed."), {{"path", rule_shown}}));
                     return;
                 }
                 set_result(fill(t("Raw lights below {path} are now auxiliary."), {{"path", shown}}));
                 // The capture purpose of frames already in the catalogue changed.
                 emit changed();
             },
             [this](const QString& message) {
                 browser_log().error("the auxiliary rule could not be changed: " + message.toStdString());
                 ask(QMessageBox::Warning, t("Could not change the scanner rule"), message);
                 reload();
             }});
}

// ---------------------------------------------------------------- availability

void ScanRootsPage::check_availability()
{
    if (availability_running()) return;
    const Node node = current_node();
    if (!node.is_scope()) return;
    // The scope is named in one of two ways: by the root id for an import, or by location and
    // relative path for anything else. The fields of the other way stay unset.
    import_history::AvailabilityScope scope;
    if (node.is_import()) {
        scope.root_id = node.root_id;
    } else {
        scope.location_id = node.location_id;
        scope.relative_path = node.path;
    }
    // Remembers which node was checked, because the selection may move on before the result
    // arrives. availability_finished() compares against this key.
    availability_scope_ = tree_key(node);
    actions_.check->setEnabled(false);
    emit work_->started(t("Checking recorded paths..."), 0);
    // If the checker refuses to start, no result will come to refresh the actions, so they are
    // recomputed here.
    if (!checker_->start(scope)) update_actions();
}

void ScanRootsPage::availability_finished(const import_history::AvailabilityResult& result)
{
    missing_keys_ = result.missing_keys();
    // The mask is derived from the current index and the new keys, and it must be in place before
    // refresh_rows() runs below.
    missing_mask_ = index_->missing_mask(missing_keys_);
    const size_t missing = result.missing().size();
    // Entries not reported missing count as present: 120 entries with 3 missing give 117.
    const size_t present = result.entries.size() - missing;
    const Node node = current_node();
    // Both keys must exist and be equal. Two nodes without a key do not count as the same scope.
    const bool at_scope = tree_key(node) && availability_scope_ && *tree_key(node) == *availability_scope_;
    actions_.missing_only->setEnabled(at_scope);
    // Missing files are what the user was looking for, so the filter turns itself on when there
    // are some. With none missing, or with another node selected, the toggle is left as it was.
    if (missing > 0 && at_scope) actions_.missing_only->setChecked(true);
    // Needed in addition to the toggle: toggled is emitted only when the state changes, so a
    // filter that was already on would otherwise keep the rows of the previous check.
    refresh_rows();
    const QString text = fill(t("Availability checked: {available} present, {missing} missing."),
                              {{"available", QString::number(present)}, {"missing", QString::number(missing)}});
    set_result(text);
    emit work_->finished(text);
    // The worker has ended by the time the result arrives, so this makes Check availability usable
    // again.
    update_actions();
}

void ScanRootsPage::availability_failed(const QString& message)
{
    // The keys and the mask of the last successful check are left alone, so a failure does not
    // erase what was already known to be missing.
    emit work_->failed(t("Availability check failed"), message);
    update_actions();
}

void ScanRootsPage::shutdown()
{
    // Reads are dropped and report nothing; a change is never cut short, so
    // the page waits until it has completed.
    if (checker_) checker_->stop();
    read_job_->stop();
    list_job_->stop();
    // A listing still waiting for its turn is forgotten together with the running one.
    list_pending_ = false;
    scope_job_->stop();
    header_job_->stop();
    preview_job_->stop();
    change_job_->stop();
    place_job_->stop();
    open_job_->stop();
    rescan_job_->stop();
    release_job_->stop();
    // Comes after the jobs have been stopped. The callbacks hold a pointer to this page, and a
    // result delivered later finds an empty slot and runs none of them.
    pending_.clear();
}

// ---------------------------------------------------------------- relink

void ScanRootsPage::relink_volume()
{
    const Node node = current_node();
    if (!node.is_import() || changing()) return;
    const auto* loc = index_->location(node.location_id);
    // The same limits as in update_actions(): the location must be known and its volume id must
    // begin with "vol-".
    if (!loc || loc->volume_id.rfind("vol-", 0) != 0) return;
    // The folder prompt starts at the mount the catalogue remembers, or with an empty path when
    // there is none.
    const auto folder =
        prompts_.folder(this, t("Select the relocated volume"), to_q(loc->mount.value_or(std::string())));
    if (!folder) return;
    // The work gets the location's id and the folder as a plain string, not the pointer into the
    // index, which belongs to the page's thread.
    run_job(change_job_,
            [location_id = loc->location_id, folder = folder->toStdString()] {
                return std::any(db::session_scope(
                    [&](db::Session& s) { return import_history::relink_storage_location(s, location_id, folder); }));
            },
            {[this](std::any& answer) {
                 // The any holds the updated record by value, so its label and mount can be read
                 // here after the session that produced it has closed. The message reports the
                 // mount as it was stored.
                 const auto& updated = std::any_cast<const db::StorageLocation&>(answer);
                 reload();
                 set_result(fill(t("Relinked {volume} to {mount}."),
                                 {{"volume", to_q(updated.label)},
                                  {"mount", to_q(updated.last_known_mount.value_or(std::string()))}}));
                 emit changed();
             },
             [this](const QString& message) { ask(QMessageBox::Warning, t("Could not relink the volume"), message); }});
}

// ---------------------------------------------------------------- removal

namespace {

QString entered_by_hand_text(const import_history::RemovalPreview& preview)
{
    // A free function has no translation context of its own. Naming ScanRootsPage keeps these
    // texts in the same context as the rest of the page.
    auto t = [](const char* text) { return QCoreApplication::translate("ScanRootsPage", text); };
    // The short sentence is used only when all five counts are zero. A single note is enough for
    // the full list, which then also shows the other four lines with 0.
    if (preview.goals + preview.stated_values + preview.notes + preview.ratings + preview.hand_verdicts == 0)
        return t("Nothing you entered by hand goes with it.");
    // Each line is counted on its own, so a single item reads in the singular.
    const auto counted = [](const char* text, int64_t n) {
        // The number selects the plural form and also replaces %Ln, written in the style of the
        // locale, so 1200 may appear as 1,200. The argument is an int, hence the cast.
        return QCoreApplication::translate("ScanRootsPage", text, nullptr, int(n));
    };
    return QStringList{
        t("What you entered by hand goes with it, and no new scan brings it back:"),
        counted("• %Ln capture goal(s)", preview.goals),
        counted("• %Ln field value(s) stated by hand (focal length, position angle)", preview.stated_values),
        counted("• %Ln note(s)", preview.notes),
        counted("• %Ln project rating(s)", preview.ratings),
        counted("• %Ln verdict(s) made by hand", preview.hand_verdicts)}
        .join(QLatin1Char('\n'));
}

}  // namespace

void ScanRootsPage::remove_selection()
{
    // The first of two steps: count what would go, then let remove_previewed() ask and remove. The
    // node is captured at the click, so the count, the question and the removal concern the same
    // selection.
    const Node node = current_node();
    if (!node.is_scope() || changing()) return;
    // Counting what a removal takes reads every frame of the scope.
    run_job(preview_job_,
            [node] {
                // An import is counted by its root id and any other scope by location and path.
                // The removal itself makes the same choice, so the numbers shown match what is
                // taken. Only an import may be dereferenced for root_id.
                return std::any(db::session_scope([&](db::Session& s) {
                    return node.is_import() ? import_history::removal_preview(s, *node.root_id)
                                            : import_history::subtree_removal_preview(s, node.location_id, node.path);
                }));
            },
            {[this, node](std::any& answer) {
                 remove_previewed(node, std::any_cast<const import_history::RemovalPreview&>(answer));
             },
             [this](const QString& message) {
                 ask(QMessageBox::Warning, t("Could not inspect this catalogue selection"), message);
                 reload();
             }});
}

void ScanRootsPage::remove_previewed(const Node& node, const import_history::RemovalPreview& preview)
{
    // Tested again because the count ran on a different job, and a change may have been started
    // while it was under way.
    if (changing()) return;
    // Both counts must be zero. A selection that holds only processing outputs still goes on to
    // the question.
    if (preview.frames == 0 && preview.artifacts == 0) {
        ask(QMessageBox::Information, t("Nothing to remove"), t("This selection contains no catalogue files."));
        return;
    }
    // The two kinds of removal reach differently: an import takes its frames wherever they lie
    // now, a subtree takes what lies below the folder now. The user is told which one applies.
    const QString scope_note = node.is_import()
        ? t("Removal follows the recorded import, even when the organiser has already moved frames "
            "elsewhere. Scanning the same folder again adds its files back, but not what you entered by hand.")
        : t("Removal follows the current storage subtree. Historical import sources remain as "
            "provenance and may then contain no files.");
    // Joined with line breaks below, so each empty string becomes a blank line between paragraphs.
    const QStringList lines = {
        t("KELDARY will remove the catalogue entries associated with:"),
        to_q(preview.path),
        QString(),
        fill(t("• {frames}, including {assessed}"),
             {{"frames", QCoreApplication::translate("ScanRootsPage", "%Ln frame(s)", nullptr, int(preview.frames))},
              {"assessed",
               QCoreApplication::translate("ScanRootsPage", "%Ln assessed frame(s)", nullptr,
                                           int(preview.assessed_frames))}}),
        QCoreApplication::translate("ScanRootsPage", "• %Ln processing-output entry(ies)", nullptr,
                                    int(preview.artifacts)),
        QCoreApplication::translate("ScanRootsPage", "• %Ln session(s) that would otherwise be empty", nullptr,
                                    int(preview.empty_sessions)),
        fill(t("• {projects} and {aliases} that would otherwise be empty"),
             {{"projects",
               QCoreApplication::translate("ScanRootsPage", "%Ln project(s)", nullptr, int(preview.empty_projects))},
              {"aliases",
               QCoreApplication::translate("ScanRootsPage", "%Ln target alias(es)", nullptr,
                                           int(preview.project_aliases))}}),
        QString(),
        QCoreApplication::translate("ScanRootsPage",
                                    "This includes %Ln shared dark or bias frame(s). Their files remain on disk, but "
                                    "other projects may show calibration gaps until they are scanned again.",
                                    nullptr, int(preview.shared_calibration_frames)),
        QString(),
        entered_by_hand_text(preview),
        QString(),
        fill(t("No file is deleted or moved. {scope_note} A verified database copy will be made first."),
             {{"scope_note", scope_note}}),
    };
    // Cancel is also given as the default button, so pressing Enter out of habit does not confirm
    // a removal.
    const auto answer = ask(QMessageBox::Question, t("Remove this selection from the catalogue?"),
                            lines.join(QLatin1Char('\n')), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes) return;

    // The copy of the whole catalogue comes first, and without it nothing
    // is removed.
    run_job(change_job_,
            [node] {
                RemovalDone removed;
                // Copying and pruning share this block, so an exception from either one returns
                // before the session that removes anything is opened.
                try {
                    const auto snapshot = db::take(*db::init(), db::SAFETY);
                    db::prune();
                    removed.copy_name = QString::fromStdString(snapshot.path.filename().string());
                } catch (const std::exception& e) {
                    browser_log().exception("the copy before a removal failed", e);
                    // The failure returns as a value and is not thrown on. That way the done
                    // callback can say that the copy failed and nothing was removed, instead of
                    // showing the general message of the failed callback.
                    removed.copy_error = QString::fromStdString(db::failure_text(e));
                    return std::any(removed);
                }
                // Reached only once the copy exists. An exception from here on goes to the failed
                // callback.
                db::session_scope([&](db::Session& s) {
                    if (node.is_import())
                        import_history::remove_from_catalog(s, *node.root_id);
                    else
                        import_history::remove_subtree_from_catalog(s, node.location_id, node.path);
                });
                return std::any(removed);
            },
            {[this, path = to_q(preview.path)](std::any& answer) {
                 const auto& removed = std::any_cast<const RemovalDone&>(answer);
                 // The catalogue is as it was, so this branch neither reloads the page nor emits
                 // changed().
                 if (removed.copy_error) {
                     ask(QMessageBox::Warning, t("Could not make the required safety copy"),
                         t("The import was not removed because its safety copy failed.") + QStringLiteral("\n\n") +
                             *removed.copy_error);
                     return;
                 }
                 reload();
                 // Names the copy taken just before, because the user needs that name to find the
                 // right entry when undoing the removal.
                 set_result(fill(t("Removed {path} from the catalogue. No file was touched. Restore {copy} under "
                                   "Database copies to bring the previous state back."),
                                 {{"path", path}, {"copy", removed.copy_name}}));
                 emit changed();
             },
             [this](const QString& message) {
                 browser_log().error("a removal from the catalogue failed: " + message.toStdString());
                 ask(QMessageBox::Warning, t("Could not remove the catalogue selection"), message);
             }});
}

// ---------------------------------------------------------------- hand-offs

void ScanRootsPage::continue_to_project()
{
    const BrowserRow* row = current_row();
    // Hands over the id of the project and not of the frame. The conditions match those that
    // enable the action, so a row that no longer fits leads to nothing.
    if (row && row->item && row->item->project_id) emit open_record(QStringLiteral("projects"), *row->item->project_id);
}

void ScanRootsPage::continue_to_session()
{
    const BrowserRow* row = current_row();
    // The receiving section is addressed by the key "nights", although the menu calls it Session.
    // The id is that of the session the frame belongs to.
    if (row && row->item && row->item->is_frame() && row->item->session_id)
        emit open_record(QStringLiteral("nights"), *row->item->session_id);
}

void ScanRootsPage::continue_to_quarantine()
{
    const BrowserRow* row = current_row();
    // Here the frame's own record id is passed on, because Quarantine shows the single frame and
    // not a group it belongs to.
    if (row && row->item && row->item->is_light()) emit open_record(QStringLiteral("quarantine"), row->item->record_id);
}

void ScanRootsPage::continue_to_calibration()
{
    // Limited to lights, and the record id is that of the light whose calibration is to be shown.
    const BrowserRow* row = current_row();
    if (row && row->item && row->item->is_light())
        emit open_record(QStringLiteral("calibration"), row->item->record_id);
}

void ScanRootsPage::continue_to_assistant()
{
    const Node node = current_node();
    // The full path serves as the label of the plan. Without one nothing is handed over.
    const auto label = tree_path(node);
    if (!node.is_place() || !label) return;
    // Captures nothing and works only on its arguments, so the same code can run directly or on
    // the job's thread.
    auto frame_ids = [](const BrowseIndex& index, const Node& place) {
        QSet<qint64> ids;
        for (int64_t id : index.scope_frames(place)) ids.insert(id);
        return ids;
    };
    // Both routes end here. A place without frames makes no request, so the assistant is not
    // opened on an empty plan.
    auto hand_over = [this, label = *label](const QSet<qint64>& ids) {
        if (!ids.isEmpty()) emit organise_requested(ids, label);
    };
    // The frames of a whole drive are gathered off the window's thread.
    if (index_->items_in_place(node) < long_listing_) {
        hand_over(frame_ids(*index_, node));
        return;
    }
    // The pointer is copied into the work, which goes on reading the index it started with even if
    // index_ is set to another one meanwhile.
    run_job(scope_job_, [index = index_, node, frame_ids] { return std::any(frame_ids(*index, node)); },
            {[hand_over](std::any& answer) { hand_over(std::any_cast<const QSet<qint64>&>(answer)); },
             [](const QString& message) {
                 browser_log().error("the frames to plan could not be gathered: " + message.toStdString());
             }});
}

}  // namespace keldary::ui
