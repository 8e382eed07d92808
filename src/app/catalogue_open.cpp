/*
 * Opens the catalogue when the program starts, asking the user what to do when that fails, and
 * closes it at the end within a time budget. At the start a loop tries to open; a failure travels
 * as an exception pointer, is sorted into a kind, and the kind picks the window and its words. A
 * busy catalogue gets a window that retries on a timer, another failure one that waits for a
 * choice. At the end a connection of its own outlives the engine and folds the write-ahead log on
 * a second thread, which shares its state with the waiting caller under a mutex.
 */
#include "app/catalogue_open.h"

#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/full_disk.h"
#include "db/sqlite.h"
#include "ui/window/database_copies.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace keldary {

// Named, not anonymous: the unity build puts this file beside others whose
// anonymous helpers (a logger() among them) would clash.
namespace opening {

const log::Logger& opening_log() { return log::get("keldary.app.startup"); }

// The texts are looked up under the context "Application" by their exact English wording, so
// changing a text here loses its translation until that is renewed.
QString tr_a(const char* text) { return QCoreApplication::translate("Application", text); }

QString path_text(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The name "file" becomes the placeholder "{file}", and each place where it occurs is replaced. A
// placeholder without a value stays in the text as written.
QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    // Named placeholders are filled after translation, so a translation may
    // reorder them freely.
    for (const auto& [name, value] : values) text.replace(QString("{%1}").arg(name), value);
    return text;
}

// An exception pointer can be read only by throwing it again. It must not be null; something
// thrown that is not a std::exception has no message and gives the fixed words.
std::string message_of(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Sorts by the exception first and looks at the folder only when that gave no answer, so a known
// kind such as Busy is never overruled by the folder's rights. The pointer must not be null.
db::OpenFailure kind_of(const std::exception_ptr& failure)
{
    db::OpenFailure kind = db::OpenFailure::Other;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        kind = db::classify_open_failure(e);
    } catch (...) {}
    // A catalogue that exists in a folder the program may not write (a drive
    // mounted read-only): SQLite reports its shared-memory file as missing,
    // having tried to create it first, and the folder is the reason.
    if (kind == db::OpenFailure::Other) {
        const std::filesystem::path folder = database_path_default().parent_path();
        std::error_code ec;
        // The directory test comes first so that a missing folder stays Other, and errno is read
        // straight after access(), before another call can change it. The error code argument
        // keeps is_directory from throwing out of the error handling.
        if (std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS))
            kind = db::OpenFailure::NoRights;
    }
    return kind;
}

// One try: the engine, or the failure in `failure`.
std::shared_ptr<db::Engine> try_open(std::chrono::milliseconds wait, std::exception_ptr& failure)
{
    try {
        // The limit lives until the function returns, so it spans the whole of db::init(). On
        // success `failure` is left untouched; read it only when the result is null.
        db::LimitLockWait limit(wait);
        return db::init();
    } catch (...) {
        failure = std::current_exception();
        return nullptr;
    }
}

// Hides the splash, which stays on top, while a window asks.
struct SplashAside {
    // Not owned, and may be null when there is no splash; then nothing is hidden or shown.
    QWidget* splash;
    explicit SplashAside(QWidget* s) : splash(s)
    {
        if (splash) splash->hide();
    }
    ~SplashAside()
    {
        if (splash) splash->show();
    }
};

// Opened comes with `engine` set and OtherFailure with `failure` replaced by the new one. TryNow
// and Quit leave both as they were.
enum class BusyOutcome { Opened, TryNow, Quit, OtherFailure };

// The busy window: tries again by itself until the catalogue opens or fails
// for another reason; the user may try at once or quit.
BusyOutcome wait_while_busy(std::shared_ptr<db::Engine>& engine, std::exception_ptr& failure)
{
    QMessageBox box;
    box.setObjectName(QString::fromLatin1(CATALOGUE_BUSY_WINDOW));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr_a("Catalogue in use"));
    box.setText(open_failure_words(db::OpenFailure::Busy, database_path_default()).text);
    box.setDetailedText(QString::fromStdString(message_of(failure)));
    QPushButton* now = box.addButton(tr_a("Try again now"), QMessageBox::AcceptRole);
    now->setObjectName(QStringLiteral("tryAgain"));
    QPushButton* quit = box.addButton(tr_a("Quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quit"));
    box.setDefaultButton(now);
    // Escape and the window's close button count as Quit.
    box.setEscapeButton(quit);

    // Set only when the timer ended the window; empty means that the user pressed a button.
    std::optional<BusyOutcome> by_itself;
    QTimer retry;
    retry.setInterval(int(BUSY_RETRY_INTERVAL.count()));
    // The tries run in the window's own event loop on the GUI thread, so the window answers no
    // click while one is under way. BUSY_RETRY_WAIT therefore has to stay short.
    QObject::connect(&retry, &QTimer::timeout, &box, [&] {
        std::exception_ptr again;
        if (auto opened = try_open(BUSY_RETRY_WAIT, again)) {
            engine = opened;
            by_itself = BusyOutcome::Opened;
        } else if (kind_of(again) != db::OpenFailure::Busy) {
            failure = again;
            by_itself = BusyOutcome::OtherFailure;
        } else {
            // Still busy: the window stays open and the timer runs on to the next try.
            return;
        }
        retry.stop();
        box.done(0);
    });
    retry.start();
    box.exec();
    retry.stop();
    // This has to be asked before the button: after done(0) no button was clicked, and the line
    // below would take that for Quit.
    if (by_itself) return *by_itself;
    return box.clickedButton() == now ? BusyOutcome::TryNow : BusyOutcome::Quit;
}

enum class CannotOpenChoice { TryAgain, Copies, Quit };

CannotOpenChoice ask_cannot_open(db::OpenFailure kind, const std::exception_ptr& failure)
{
    const OpenFailureWords words = open_failure_words(kind, database_path_default());
    QMessageBox box;
    box.setObjectName(QString::fromLatin1(CATALOGUE_CANNOT_OPEN_WINDOW));
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(words.title);
    box.setText(words.text);
    box.setDetailedText(QString::fromStdString(message_of(failure)));
    QPushButton* copies = nullptr;
    QPushButton* again = nullptr;
    // Only a damaged catalogue is offered the copies, since restoring one would not cure missing
    // rights or a full disk.
    if (kind == db::OpenFailure::Damaged) {
        copies = box.addButton(tr_a("Database copies\u2026"), QMessageBox::AcceptRole);
        copies->setObjectName(QStringLiteral("databaseCopies"));
    }
    // A newer catalogue stays newer: trying again cannot help.
    if (kind != db::OpenFailure::Newer) {
        again = box.addButton(tr_a("Try again"), QMessageBox::AcceptRole);
        again->setObjectName(QStringLiteral("tryAgain"));
    }
    QPushButton* quit = box.addButton(tr_a("Quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quit"));
    // Damaged preselects the copies, Newer has only Quit, and the other kinds preselect trying
    // again.
    box.setDefaultButton(copies ? copies : (again ? again : quit));
    box.setEscapeButton(quit);
    box.exec();
    // A button that was not added is still null and must not be compared, because clickedButton()
    // may be null as well.
    if (copies && box.clickedButton() == copies) return CannotOpenChoice::Copies;
    if (again && box.clickedButton() == again) return CannotOpenChoice::TryAgain;
    return CannotOpenChoice::Quit;
}

}  // namespace opening

// The words depend on the kind and the path alone, except for a full disk, where the free space is
// measured at the moment of the call.
OpenFailureWords open_failure_words(db::OpenFailure kind, const std::filesystem::path& database)
{
    using namespace opening;
    const QString file = path_text(database);
    const QString folder = path_text(database.parent_path());
    switch (kind) {
    case db::OpenFailure::Busy:
        return {tr_a("Catalogue in use"),
                fill(tr_a("Another program is writing to the catalogue {file} right now \u2014 perhaps a second "
                          "KELDARY that is scanning, or a backup tool.\n\nKELDARY keeps trying and opens as soon "
                          "as the catalogue is free. Nothing has been changed."),
                     {{"file", file}})};
    case db::OpenFailure::Damaged:
        return {tr_a("Catalogue damaged"),
                fill(tr_a("The catalogue {file} is damaged: parts of it cannot be read.\n\nKELDARY changed "
                          "nothing. In the Database copies window every copy is checked; restore a sound one "
                          "there, and the damaged catalogue is kept beside the copies."),
                     {{"file", file}})};
    case db::OpenFailure::Newer:
        return {tr_a("Catalogue from a newer KELDARY"),
                fill(tr_a("The catalogue {file} was written by a newer KELDARY, whose catalogue this version "
                          "cannot read.\n\nNothing was changed. Use the newer KELDARY, or install it on this "
                          "computer."),
                     {{"file", file}})};
    case db::OpenFailure::NoRights:
        return {tr_a("Catalogue cannot be written"),
                fill(tr_a("KELDARY may not write in its data folder {folder}, where it keeps the catalogue "
                          "{file}.\n\nGive your user account the right to write in that folder and to the files "
                          "in it, then try again."),
                     {{"folder", folder}, {"file", file}})};
    case db::OpenFailure::DiskFull: {
        // The free space may be unknown; the text then leaves the figure out. Both forms are whole
        // texts, so that a translator never has to join halves.
        const auto room = file_safety::free_bytes(database);
        const QString text = room
            ? fill(tr_a("The disk holding the catalogue {file} is full, with {free} left: free space on it (empty the "
                        "trash, or move files you do not need to another disk) and try again.\n\nNothing was "
                        "changed."),
                   {{"file", file}, {"free", QString::fromStdString(format_bytes(*room))}})
            : fill(tr_a("The disk holding the catalogue {file} is full: free space on it (empty the trash, or move "
                        "files you do not need to another disk) and try again.\n\nNothing was changed."),
                   {{"file", file}});
        return {tr_a("Catalogue disk full"), text};
    }
    case db::OpenFailure::Other: break;
    }
    // Reached by Other, the one kind without words of its own. The log folder is named from the
    // catalogue's place: /data/a.db gives /data/logs.
    return {tr_a("Cannot open the catalogue"),
            fill(tr_a("The catalogue {file} could not be opened.\n\nNothing was changed. The details below and "
                      "the log in {logs} say why."),
                 {{"file", file}, {"logs", path_text(database.parent_path() / "logs")}})};
}

// Only damage gets its own advice, because trying again at the next start would not mend it.
// `detail` is put into the text as it comes, without translation.
OpenFailureWords weekly_copy_failure_words(db::OpenFailure kind, const std::string& detail)
{
    using namespace opening;
    const QString reason = QString::fromStdString(detail);
    if (kind == db::OpenFailure::Damaged)
        return {tr_a("Weekly copy failed"),
                fill(tr_a("This week's copy of the catalogue could not be made because the catalogue is damaged "
                          "({reason}).\n\nOpen File \u203a Database copies\u2026 and restore a sound copy: until "
                          "then, more of the catalogue may become unreadable."),
                     {{"reason", reason}})};
    return {tr_a("Weekly copy failed"),
            fill(tr_a("This week's copy of the catalogue could not be made: {reason}\n\nThe catalogue itself is "
                      "unchanged. KELDARY tries again at the next start; File \u203a Database copies\u2026 makes a "
                      "copy now."),
                 {{"reason", reason}})};
}

// The opener runs the copies window until it is closed and returns whether the user asked for a
// restart there.
StartCopiesOpener default_start_copies_opener()
{
    return [](QWidget* parent) {
        ui::BackupDialog dialog(parent);
        dialog.exec();
        return dialog.restart_requested;
    };
}

// Ends only with an open engine or, when the user quits, with null; each other choice goes round
// the loop again. For example, a busy catalogue whose later retry finds it damaged moves from the
// busy window to the one offering copies, and after a restore the next round opens the restored
// file.
std::shared_ptr<db::Engine> open_catalogue_at_start(QWidget* splash, StartCopiesOpener copies)
{
    using namespace opening;
    bool told_busy = false;
    for (;;) {
        std::exception_ptr failure;
        if (auto engine = try_open(START_LOCK_WAIT, failure)) return engine;
        db::OpenFailure kind = kind_of(failure);
        if (kind == db::OpenFailure::Busy) {
            // Logged once for the whole start, however often the user presses "Try again now".
            if (!told_busy) opening_log().warning("the catalogue is in use by another program: " + message_of(failure));
            told_busy = true;
            std::shared_ptr<db::Engine> engine;
            BusyOutcome outcome;
            {
                // The inner block brings the splash back as soon as the window has closed, before
                // the outcome is acted on.
                SplashAside aside(splash);
                outcome = wait_while_busy(engine, failure);
            }
            if (outcome == BusyOutcome::Opened) return engine;
            if (outcome == BusyOutcome::TryNow) continue;
            if (outcome == BusyOutcome::Quit) {
                opening_log().info("start-up ended: the catalogue stayed in use and the user quit");
                return nullptr;
            }
            // The catalogue is no longer busy but failed in another way; `failure` now holds that
            // newer exception, so the kind has to be worked out again.
            kind = kind_of(failure);
        }
        opening_log().write(log::Level::Critical, "could not open the catalogue (" + db::to_string(kind) + ")",
                            log::trace_of(failure));
        CannotOpenChoice choice;
        {
            SplashAside aside(splash);
            choice = ask_cannot_open(kind, failure);
        }
        if (choice == CannotOpenChoice::Quit) {
            opening_log().info("start-up ended: the catalogue could not be opened");
            return nullptr;
        }
        // Without an opener this choice simply tries again. The opener's answer about a restart is
        // not needed, since the loop opens the catalogue anew in either case.
        if (choice == CannotOpenChoice::Copies && copies) {
            SplashAside aside(splash);
            copies(nullptr);
        }
    }
}

// Returns at once and leaves the window open beside the program. The box deletes itself when
// closed, so the returned pointer must not be used after that. `failure` must not be null.
QMessageBox* show_weekly_copy_failure(QWidget* parent, const std::exception_ptr& failure)
{
    using namespace opening;
    // A full disk is told in a sentence of its own instead of the exception's raw message.
    const auto full = db::full_disk_of(failure);
    const std::string detail = full ? db::full_disk_sentence(*full) : message_of(failure);
    const OpenFailureWords words = weekly_copy_failure_words(kind_of(failure), detail);
    auto* box = new QMessageBox(QMessageBox::Warning, words.title, words.text, QMessageBox::Close, parent);
    box->setObjectName(QString::fromLatin1(WEEKLY_COPY_FAILED_WINDOW));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

namespace opening {

// The end's fold: a connection opened before the engine's close (so that
// none of the engine's is the last to go and folds the log in as it closes),
// a passive fold ended after the budget, and a close that leaves whatever
// was not folded.
struct EndFold {
    // Opened by the closing thread, then used and destroyed by the fold's thread alone, apart from
    // interrupts sent through its raw handle.
    std::optional<db::Connection> last;
    // Guards the three flags below, and is held while an interrupt is sent.
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool closing = false;  // from here on the connection must not be interrupted
    bool ended = false;
    // Means something only once `ended` is true.
    bool folded = false;
};

void fold_and_close(EndFold& fold, bool try_fold)
{
    // These stay -1 when no fold is tried, which is why the log line below raises them to 0.
    int log_pages = -1, folded = -1;
    // A passive fold does not wait for other readers or writers, so it may succeed and still leave
    // pages behind: 800 folded of 1200 is SQLITE_OK but not all. With no budget the interrupt code
    // stands in, and the close goes the same way as after a fold cut short.
    const int rc = try_fold
        ? sqlite3_wal_checkpoint_v2(fold.last->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &folded)
        : SQLITE_INTERRUPT;
    const bool all = rc == SQLITE_OK && folded == log_pages;
    if (!all) {
        // The close would fold the rest in, however long that takes.
        sqlite3_db_config(fold.last->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        opening_log().info("the catalogue's log is left for the next start: " + std::to_string(std::max(0, folded)) +
                           " of " + std::to_string(std::max(0, log_pages)) + " pages folded in");
    }
    {
        // The waiting thread checks `closing` and interrupts under this same mutex, so once the
        // flag is set no interrupt can reach the handle while it is being closed. The lock is
        // released before the close, which may be slow and would otherwise keep the waiting thread
        // from giving up in time.
        std::lock_guard lock(fold.mutex);
        fold.closing = true;
    }
    // Closed before `ended` is set, so whoever sees `ended` knows that the connection is gone.
    fold.last.reset();
    std::lock_guard lock(fold.mutex);
    fold.folded = all;
    fold.ended = true;
    fold.ended_cv.notify_all();
}

}  // namespace opening

// Empties the caller's pointer in every case. A returned `folded` means that the whole log went
// into the catalogue; otherwise `still_folding` may hold a running thread, which the caller must
// join or detach before it is destroyed.
CatalogueEnd close_catalogue_at_end(std::shared_ptr<db::Engine>& engine, std::chrono::milliseconds budget)
{
    CatalogueEnd end;
    if (!engine) {
        db::reset();
        return end;
    }
    // Shared with the fold's thread, which may outlive this call.
    auto fold = std::make_shared<opening::EndFold>();
    try {
        fold->last.emplace(engine->path().string(), SQLITE_OPEN_READWRITE);
        // A lock held by someone else then fails at once instead of delaying the program's end.
        sqlite3_busy_timeout(fold->last->handle(), 0);
        // A connection learns that the file keeps a log only once it has read.
        fold->last->exec("SELECT 1 FROM sqlite_master LIMIT 1");
    } catch (const std::exception& e) {
        opening::opening_log().warning(std::string("closing the catalogue: ") + e.what());
        // Without this connection there is no fold here, but the engine must still be released
        // below.
        fold->last.reset();
    }
    // Both the caller's share and the one kept by db have to go, and only now that the extra
    // connection is open.
    engine.reset();
    db::reset();
    if (!fold->last) return end;
    // Taken before the thread starts, because that thread later resets `last` and reading it from
    // here would be a race.
    sqlite3* handle = fold->last->handle();
    // The thread holds its own share of the state by value. It runs even with a budget of 0, where
    // it only closes the connection.
    std::thread folding([fold, try_fold = budget.count() > 0] { opening::fold_and_close(*fold, try_fold); });
    std::unique_lock lock(fold->mutex);
    if (!fold->ended_cv.wait_for(lock, budget, [&] { return fold->ended; })) {
        // A fold looks for an interrupt between the pages it copies (and
        // forgets one that came before it began, hence again and again); one
        // that does not come back soon after is held by its disk.
        constexpr auto kAfterInterrupt = std::chrono::milliseconds(100);
        constexpr auto kInterruptEvery = std::chrono::milliseconds(5);
        const auto until = std::chrono::steady_clock::now() + kAfterInterrupt;
        // At most about 20 interrupts, 5 ms apart over 100 ms. Each wait lets go of the mutex,
        // which the other thread needs to set its flags.
        while (!fold->ended && std::chrono::steady_clock::now() < until) {
            if (!fold->closing) sqlite3_interrupt(handle);
            fold->ended_cv.wait_for(lock, kInterruptEvery, [&] { return fold->ended; });
        }
        if (!fold->ended) {
            opening::opening_log().warning(
                "folding the catalogue's log did not end in time; it is left for the next start");
            end.still_folding = std::move(folding);
            return end;
        }
    }
    end.folded = fold->folded;
    lock.unlock();
    // Setting `ended` is the thread's last work, so this join hardly waits.
    folding.join();
    return end;
}

}  // namespace keldary
