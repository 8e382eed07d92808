// The window's own long runs: the import of a capture folder, the rescan the
// file browser asks for and the checksum run, with their stop buttons in the
// status bar; and the link from every page's work reporter to the work display.
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/scanner.h"
#include "domain/ingest/volumes.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/window/hash_backfill.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/scan_options_dialog.h"
#include "ui/window/scan_worker.h"
#include "ui/window/settings_writes.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>

#include <climits>

namespace keldary::ui {

namespace {

// Takes the window's two long jobs, a folder scan and a checksum run, from the first question to
// the closing status message. An import asks for a folder, confirms a drive root, asks for the
// scan options and ends in _start_scan; a rescan joins that path at the options. Each job has its
// own controller, made at its first use and then kept, whose progress, finished and failed signals
// lead back into the window. Both jobs report through the same work display and obey
// shutting_down_, but each has its own stop button. _build_run_controls has to run before either
// job starts, because the start and end steps use those buttons.
const log::Logger& logger() { return log::get("keldary.ui.main_window"); }

// In milliseconds, so a refusal such as "A scan is already running." leaves the status bar by
// itself after five seconds.
constexpr int kBusyMessageMs = 5000;
const QString kLastFolder = QStringLiteral("scan/last_folder");

// Fills one number into a translated fragment: name "count" and value 3 turn ", {count} skipped"
// into ", 3 skipped". Name is passed without its braces, which are added here.
QString piece(const char* text, const QString& name, qint64 value)
{
    // The text is translated first and filled afterwards, so the lookup sees the constant
    // template. A translation has to keep the placeholder exactly as written, or the number has
    // nowhere to go.
    return mw_tr(text).replace(QLatin1Char('{') + name + QLatin1Char('}'), count_text(value));
}

const char* yes_no(bool value) { return value ? "True" : "False"; }

// Stands in when choose_folder_ is not set. A cancelled dialog returns an empty string, which
// _on_import takes as "no folder chosen".
QString default_choose_folder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace

// ------------------------------------------------------------ work reporter

void connect_work_reporter(MainWindow* window, WorkReporter* reporter)
{
    if (!window || !reporter) return;
    // The window is the context object of these connections, so they end when it is destroyed and
    // the captured pointer is not used after that. It also makes the handlers run in the window's
    // thread when a reporter signals from another one.
    QObject::connect(reporter, &WorkReporter::started, window, [window](const QString& message, int total) {
        // The inner lambda holds the signal's arguments by reference, so it must be run before
        // this handler returns and never be stored for later.
        log::guard([&] { window->_start_work(message, total); });
    });
    QObject::connect(reporter, &WorkReporter::progress, window, [window](int current, int total, const QString& name) {
        log::guard([&] { window->_update_work(current, total, name); });
    });
    QObject::connect(reporter, &WorkReporter::finished, window,
                     [window](const QString& message) { log::guard([&] { window->_finish_work(message); }); });
    QObject::connect(reporter, &WorkReporter::failed, window, [window](const QString& title, const QString& message) {
        log::guard([&] { window->_fail_work(title, message); });
    });
}

// ------------------------------------------------------- status-bar buttons

void MainWindow::_build_run_controls()
{
    QStatusBar* bar = statusBar();
    // Right of the progress bar, left of the archive totals.
    const int after_progress = 1;
    cancel_scan_ = new QPushButton(mw_tr("Stop scan"));
    cancel_scan_->setObjectName(QStringLiteral("cancelScan"));
    cancel_scan_->setToolTip(
        mw_tr("Stop the scan. Nothing half finished is left behind: stopped while it is still reading headers it adds "
              "nothing at all, and stopped after that it keeps every frame it has written."));
    // Hidden explicitly before it is inserted, because the status bar would otherwise show the new
    // widget. It appears only when _start_scan shows it.
    cancel_scan_->hide();
    bar->insertPermanentWidget(after_progress, cancel_scan_);
    connect(cancel_scan_, &QPushButton::clicked, this, [this] { log::guard([this] { _on_cancel_scan(); }); });

    cancel_hash_backfill_ = new QPushButton(mw_tr("Stop"));
    cancel_hash_backfill_->setObjectName(QStringLiteral("cancelHashBackfill"));
    cancel_hash_backfill_->setToolTip(mw_tr(
        "Stop computing checksums. Every checksum already read is kept; the rest can be computed later from the same "
        "button."));
    cancel_hash_backfill_->hide();
    // Position 2 counts on the scan button already sitting at position 1, so the two insertions
    // must keep this order.
    bar->insertPermanentWidget(after_progress + 1, cancel_hash_backfill_);
    connect(cancel_hash_backfill_, &QPushButton::clicked, this,
            [this] { log::guard([this] { _on_cancel_hash_backfill(); }); });
}

// Either controller is still null if its job was never started in this window. The buttons are
// left alone here, and shutting_down_ is not set here either; the finished and failed handlers
// depend on that flag to leave the pages untouched.
void MainWindow::_stop_runs()
{
    if (scan_) scan_->stop();
    if (hash_backfill_) hash_backfill_->stop();
}

// ------------------------------------------------------------------ import

void MainWindow::_on_import()
{
    // Tested before the first dialog, so the user does not answer a chain of questions for a scan
    // that would be refused. _start_scan tests again, because events go on being handled while the
    // dialogs are open and another scan may have begun.
    if (scan_ && scan_->busy()) {
        statusBar()->showMessage(mw_tr("A scan is already running."), kBusyMessageMs);
        return;
    }
    const QString start = settings_writes::value(*settings_, kLastFolder, QString()).toString();
    logger().info("import: asking for a folder, starting at '" + start.toStdString() + "'");
    const QString folder =
        (choose_folder_ ? choose_folder_ : default_choose_folder)(this, mw_tr("Select capture folder"), start);
    // Every early return from here on leaves the remembered folder as it was, since it is stored
    // only just before the scan starts.
    if (folder.isEmpty()) {
        logger().info("import: no folder chosen");
        return;
    }
    logger().info("import: folder chosen: " + folder.toStdString());
    if (!_confirm_volume_root(folder)) {
        logger().info("import: the drive root was not scanned");
        return;
    }
    const auto options = _ask_scan_options();
    if (!options) {
        logger().info("import: cancelled at the scan options");
        return;
    }
    // Remembered only once the whole question chain was answered.
    settings_writes::put(*settings_, kLastFolder, folder);
    _start_scan(folder, options->first, options->second);
}

// The folder comes from the caller, so the chain is shorter than the import's. The options are
// still asked each time, and the answers are stored under the same settings the import uses.
void MainWindow::_on_scan_path(const QString& root)
{
    if (scan_ && scan_->busy()) {
        statusBar()->showMessage(mw_tr("A scan is already running."), kBusyMessageMs);
        return;
    }
    // A folder accepted once: no drive question, and the import's starting
    // folder stays where the user left it.
    const auto options = _ask_scan_options();
    if (!options) {
        logger().info("rescan: cancelled at the scan options");
        return;
    }
    _start_scan(root, options->first, options->second);
}

// True means "go on". A folder that is not a drive root passes without a question, so only a root
// can be turned down here.
bool MainWindow::_confirm_volume_root(const QString& folder)
{
    if (!volumes::is_volume_root(folder.toStdString())) return true;
    logger().info("import: " + folder.toStdString() + " is a drive root, asking before scanning it");
    const QString text =
        mw_tr("{path} is the root of a drive, so the scan covers everything on it. Every file that is not a FITS "
              "frame is recorded as processing output and opened once, which on a full drive can mean tens of "
              "thousands of files and a scan that runs for a long time.")
            .replace(QStringLiteral("{path}"), QDir::toNativeSeparators(folder)) +
        QStringLiteral("\n\n") +
        mw_tr("Choose the folder that holds the captures instead if that is what you meant. Scanning the drive changes "
              "nothing on it either way.");
    // No is the default button and also what closing the box amounts to, so a stray Enter or
    // Escape does not start a scan of the whole drive.
    const auto answer = QMessageBox::question(this, mw_tr("Scan the whole drive?"), text,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// The pair holds compute_hashes first and skip_xisf second. Both are bool, so swapping them would
// still compile; callers must hand them to _start_scan in this order. An empty result means the
// dialog was cancelled.
std::optional<std::pair<bool, bool>> MainWindow::_ask_scan_options()
{
    // The dialog opens with the answers given last time, or with both options off when nothing is
    // stored yet.
    ScanOptionsDialog dialog(
        settings_writes::value(*settings_, QLatin1String(scan_options_dialog::SETTING), false).toBool(),
        settings_writes::value(*settings_, QLatin1String(scan_options_dialog::SETTING_SKIP_XISF), false).toBool(),
        this);
    // Leaving here keeps both stored options unchanged; they are written only after the dialog was
    // accepted.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The file is rewritten off the window's thread (see settings_writes.h).
    settings_writes::put(*settings_, QLatin1String(scan_options_dialog::SETTING), dialog.compute_hashes());
    settings_writes::put(*settings_, QLatin1String(scan_options_dialog::SETTING_SKIP_XISF), dialog.skip_xisf());
    return std::make_pair(dialog.compute_hashes(), dialog.skip_xisf());
}

// The common end of import and rescan. The controller, the import action, the work display and the
// stop button are all made ready before the scan is started, so a signal from the scan finds them
// in place.
void MainWindow::_start_scan(const QString& root, bool compute_hashes, bool skip_xisf)
{
    if (scan_ && scan_->busy()) {
        statusBar()->showMessage(mw_tr("A scan is already running."), kBusyMessageMs);
        return;
    }
    if (!scan_) {
        // The scan machinery is set up at the first scan, so the window's
        // start never pays for it.
        logger().info("loading the reader");
        // Measures the set-up for the log only: 1,240,000,000 ns divided by 1e9 is 1.24, written
        // with one decimal as 1.2 s.
        QElapsedTimer loading;
        loading.start();
        // The window is the parent and deletes the controller with itself. It is kept for later
        // scans so that the signals are connected once; connecting them at every scan would run
        // the handlers several times for one result.
        auto* controller = new ScanController(this);
        connect(controller, &ScanController::progress, this, [this](int current, int total, const QString& name) {
            log::guard([&] { _update_work(current, total, name); });
        });
        connect(controller, &ScanController::finished, this,
                [this](const scanner::ScanResult& result, qint64 findings) {
                    log::guard([&] { _on_scan_finished(result, findings); });
                });
        connect(controller, &ScanController::failed, this,
                [this](const QString& message) { log::guard([&] { _on_scan_failed(message); }); });
        scan_ = controller;
        logger().info("reader loaded in " + format_fixed(double(loading.nsecsElapsed()) / 1e9, 1) + " s");
    }
    // Switched on again by _on_scan_finished or _on_scan_failed. A rescan does not come through
    // this action, so the busy() tests are needed as well. Without commands_ there is simply no
    // action to switch.
    if (QAction* import = commands_ ? commands_->import_action() : nullptr) import->setEnabled(false);
    // No total is known at this point, so 0 is passed; the controller's progress signals bring
    // their own total.
    _start_work(compute_hashes ? mw_tr("Reading headers and checksums…") : mw_tr("Reading headers…"), 0);
    // An earlier scan that was stopped left the button disabled and reading "Stopping…", and the
    // end handlers only hide it. Text and state are therefore reset before it is shown.
    cancel_scan_->setText(mw_tr("Stop scan"));
    cancel_scan_->setEnabled(true);
    cancel_scan_->show();
    logger().info("starting the scan of " + root.toStdString() + " (compute_hashes=" + yes_no(compute_hashes) +
                  ", skip_xisf=" + yes_no(skip_xisf) + ")");
    scan_->start(root.toStdString(), compute_hashes, skip_xisf);
}

// This only asks the scan to stop. The button stays visible but disabled until the scan reports
// its end, so the request cannot be clicked twice. If cancel() returns false, the button keeps its
// text and state.
void MainWindow::_on_cancel_scan()
{
    if (!scan_ || !scan_->cancel()) return;
    logger().info("the scan was asked to stop from the status bar");
    cancel_scan_->setEnabled(false);
    cancel_scan_->setText(mw_tr("Stopping…"));
}

// Builds the closing line from the counts and leaves out the optional parts that are zero: 12
// added, 3 updated, 840 unchanged and 2 unreadable give "12 added, 3 updated, 840 unchanged, 2
// unreadable".
QString MainWindow::scan_result_message(const scanner::ScanResult& result, qint64 hygiene_findings)
{
    // Comes first because it replaces the whole message: with nothing written, the counts would
    // have nothing to tell.
    if (result.stopped_before_writing) return mw_tr("Scan stopped; nothing was added");
    QString message = mw_tr("{added} added, {updated} updated, {unchanged} unchanged")
                          .replace(QStringLiteral("{added}"), count_text(result.frames_added))
                          .replace(QStringLiteral("{updated}"), count_text(result.frames_updated))
                          .replace(QStringLiteral("{unchanged}"), count_text(result.frames_unchanged));
    if (!result.unreadable.empty())
        message += piece(", {count} unreadable", QStringLiteral("count"), qint64(result.unreadable.size()));
    if (!result.skipped.empty())
        message += piece(", {count} skipped", QStringLiteral("count"), qint64(result.skipped.size()));
    // translate fills in %Ln itself and picks the plural form by the number, which the plain
    // {count} pieces do not do.
    if (hygiene_findings > 0)
        message += QCoreApplication::translate("MainWindow", " — %Ln finding(s) under Data hygiene", nullptr,
                                               int(hygiene_findings));
    if (result.stopped) message += mw_tr(" — stopped; the next scan reads the rest");
    return message;
}

QString MainWindow::skipped_reason(const scanner::SkippedEntry& entry)
{
    using scanner::SkipKind;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added later. OtherType, and any value not listed, ends at the general text below the switch.
    switch (entry.kind) {
    case SkipKind::NamedPipe: return mw_tr("a named pipe (FIFO), not a file");
    case SkipKind::Socket: return mw_tr("a socket, not a file");
    case SkipKind::DeviceNode: return mw_tr("a device node, not a file");
    case SkipKind::UnreadableFolder:
        return mw_tr("a folder that cannot be read: {reason}")
            .replace(QStringLiteral("{reason}"), QString::fromStdString(entry.detail));
    case SkipKind::PathTooLong:
        return mw_tr("its path is longer than the system's limit of {limit} bytes")
            .replace(QStringLiteral("{limit}"), QString::number(PATH_MAX));
    case SkipKind::FolderLink: return mw_tr("a link to a folder, which the scan does not follow");
    case SkipKind::BrokenLink: return mw_tr("a link that leads nowhere");
    case SkipKind::OtherType: break;
    }
    return mw_tr("not a file or a folder");
}

// One line for each skipped entry, in the order the scan recorded them, for example "/data/pipe: a
// named pipe (FIFO), not a file". No skipped entries give an empty string.
QString MainWindow::skipped_report(const scanner::ScanResult& result)
{
    QStringList lines;
    lines.reserve(qsizetype(result.skipped.size()));
    for (const auto& entry : result.skipped)
        lines << mw_tr("{path}: {reason}")
                     .replace(QStringLiteral("{path}"), QString::fromStdString(entry.path))
                     .replace(QStringLiteral("{reason}"), skipped_reason(entry));
    return lines.join(QLatin1Char('\n'));
}

void MainWindow::_on_scan_finished(const scanner::ScanResult& result, qint64 hygiene_findings)
{
    // Logged before the shutdown test, so the totals reach the log even when the window no longer
    // shows them.
    logger().info(std::string("the scan ") + (result.stopped ? "was stopped" : "finished") + ": " +
                  std::to_string(result.frames_added) + " added, " + std::to_string(result.frames_updated) +
                  " updated, " + std::to_string(result.frames_unchanged) + " unchanged");
    // A run joined by the shutdown still reports afterwards; the pages are
    // stopped by then and must not be reloaded, nor a message box opened.
    if (shutting_down_) return;
    if (QAction* import = commands_ ? commands_->import_action() : nullptr) import->setEnabled(true);
    cancel_scan_->hide();
    // A stopped scan may have written frames too, so the pages are reloaded for it as well. The
    // failure handler does not reload them.
    refresh();
    _finish_work(scan_result_message(result, hygiene_findings));
    // A scan stopped before writing shows only its status message, even if it had already met
    // entries to skip.
    if (!result.stopped_before_writing && !result.skipped.empty()) {
        // Named, not only counted: a pipe or a folder without read rights is
        // something the user can act on. Not modal: the window stays usable.
        if (auto* earlier = findChild<QMessageBox*>(QStringLiteral("scanSkippedReport"))) earlier->deleteLater();
        auto* box = new QMessageBox(QMessageBox::Information, mw_tr("Entries the scan left out"),
                                    QCoreApplication::translate("MainWindow",
                                                                "The scan left out %Ln entry(s) of the folder; the "
                                                                "details name each with why.",
                                                                nullptr, int(result.skipped.size())),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("scanSkippedReport"));
        box->setDetailedText(skipped_report(result));
        // The box is shown without waiting, so it has to outlive this method and is made on the
        // heap. This attribute frees it when the user closes it, instead of keeping it until the
        // window goes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

// Ends the run as _on_scan_finished does, with the import action back and the stop button hidden,
// but closes the work display through _fail_work and opens no report.
void MainWindow::_on_scan_failed(const QString& message)
{
    logger().warning("the scan failed: " + message.toStdString());
    if (shutting_down_) return;
    if (QAction* import = commands_ ? commands_->import_action() : nullptr) import->setEnabled(true);
    cancel_scan_->hide();
    _fail_work(mw_tr("Scan failed"), message);
}

// ---------------------------------------------------------- checksum runs

void MainWindow::_on_hash_backfill_requested()
{
    // No action is disabled during a checksum run, so a second request can arrive and is turned
    // away here, before the question is asked.
    if (hash_backfill_ && hash_backfill_->busy()) {
        statusBar()->showMessage(mw_tr("Checksums are already being computed."), kBusyMessageMs);
        return;
    }
    const auto answer = QMessageBox::question(
        this, mw_tr("Compute missing checksums?"),
        mw_tr("KELDARY reads every catalogued raw file that has no known checksum yet, once and in full, to let "
              "\"Data safety\" evidence a copy of it. On a large archive this can take a long time. It runs in the "
              "background and can be stopped at any point; every checksum already read is kept."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    if (!hash_backfill_) {
        // Made only after the user agreed, then kept and owned by the window like the scan's
        // controller, so its signals are connected just once.
        auto* controller = new HashBackfillController(this);
        connect(controller, &HashBackfillController::progress, this,
                [this](int current, int total, const QString& name) {
                    log::guard([&] { _update_work(current, total, name); });
                });
        connect(controller, &HashBackfillController::finished, this,
                [this](const checksums::HashBackfillResult& result) {
                    log::guard([&] { _on_hash_backfill_finished(result); });
                });
        connect(controller, &HashBackfillController::failed, this,
                [this](const QString& message) { log::guard([&] { _on_hash_backfill_failed(message); }); });
        hash_backfill_ = controller;
    }
    _start_work(mw_tr("Computing checksums…"), 0);
    // Undoes the "Stopping…" text and the disabled state that _on_cancel_hash_backfill leaves
    // behind.
    cancel_hash_backfill_->setText(mw_tr("Stop"));
    cancel_hash_backfill_->setEnabled(true);
    cancel_hash_backfill_->show();
    logger().info("starting the hash backfill");
    hash_backfill_->start();
}

// Works like _on_cancel_scan: a request only, with the button disabled until the finished or
// failed handler hides it.
void MainWindow::_on_cancel_hash_backfill()
{
    if (!hash_backfill_ || !hash_backfill_->cancel()) return;
    logger().info("the hash backfill was asked to stop from the status bar");
    cancel_hash_backfill_->setEnabled(false);
    cancel_hash_backfill_->setText(mw_tr("Stopping…"));
}

// With 10 in total, 7 hashed, 2 unreachable and 1 changed, the untranslated text reads "7 of 10
// checksum(s) computed, 2 not reachable, 1 changed since they were scanned". Parts that are zero
// are left out.
QString MainWindow::hash_backfill_message(const checksums::HashBackfillResult& result)
{
    // translate takes a single number, and it is the total that decides the plural form. The
    // hashed count therefore goes in through a placeholder afterwards.
    QString message =
        QCoreApplication::translate("MainWindow", "{hashed} of %Ln checksum(s) computed", nullptr, int(result.total))
            .replace(QStringLiteral("{hashed}"), count_text(result.hashed));
    if (result.unreachable > 0)
        message += piece(", {count} not reachable", QStringLiteral("count"), result.unreachable);
    if (result.changed > 0)
        message += QCoreApplication::translate("MainWindow", ", %Ln changed since they were scanned", nullptr,
                                               int(result.changed));
    if (result.stopped) message += mw_tr(" — stopped; the rest can be computed later");
    return message;
}

void MainWindow::_on_hash_backfill_finished(const checksums::HashBackfillResult& result)
{
    logger().info(std::string("the hash backfill ") + (result.stopped ? "was stopped" : "finished") + ": " +
                  std::to_string(result.hashed) + " hashed, " + std::to_string(result.unreachable) + " unreachable, " +
                  std::to_string(result.changed) + " changed of " + std::to_string(result.total));
    // As with the scan, a run that ends during the shutdown is logged but touches neither the
    // pages nor the status bar.
    if (shutting_down_) return;
    cancel_hash_backfill_->hide();
    refresh();
    _finish_work(hash_backfill_message(result));
}

// The pages are not reloaded here, unlike after a finished or stopped run. The stop button is
// hidden before the failure is shown, so it does not outlast its run.
void MainWindow::_on_hash_backfill_failed(const QString& message)
{
    logger().warning("the hash backfill failed: " + message.toStdString());
    if (shutting_down_) return;
    cancel_hash_backfill_->hide();
    _fail_work(mw_tr("Computing checksums failed"), message);
}

}  // namespace keldary::ui
