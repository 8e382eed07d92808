#pragma once
// Opening the catalogue at start, and telling the user in a window whenever it
// cannot be: while another program holds it (keeps trying, or try again now,
// or quit), and when it is damaged, was written by a newer KELDARY, lies in
// a folder this user may not write, or on a disk without room (the reason in
// the user's words, and what can be done). The weekly copy's failure is
// worded here too, so a damaged catalogue is not only a line in the log.
#include "db/open_failure.h"

#include <QString>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QMessageBox;
class QWidget;

namespace keldary {

namespace db {
class Engine;
}

// Object names of the windows, for whoever looks for them (tests).
inline constexpr const char* CATALOGUE_BUSY_WINDOW = "catalogueBusy";
inline constexpr const char* CATALOGUE_CANNOT_OPEN_WINDOW = "catalogueCannotOpen";
inline constexpr const char* WEEKLY_COPY_FAILED_WINDOW = "weeklyCopyFailed";

// How long one try waits for another program's lock before the busy window
// shows, and how often that window tries again by itself.
inline constexpr std::chrono::milliseconds START_LOCK_WAIT{1500};
inline constexpr std::chrono::milliseconds BUSY_RETRY_INTERVAL{2000};
// The wait of each try the busy window makes by itself: short, as the window
// does not answer meanwhile.
inline constexpr std::chrono::milliseconds BUSY_RETRY_WAIT{200};

struct OpenFailureWords {
    QString title;
    QString text;
};

// Why the catalogue at `database` could not be opened and what the user can
// do about it, translated (context "Application").
OpenFailureWords open_failure_words(db::OpenFailure kind, const std::filesystem::path& database);
// Why the weekly copy was not made and what the user can do about it.
OpenFailureWords weekly_copy_failure_words(db::OpenFailure kind, const std::string& detail);

// Opens the Database copies window before the main window exists; true when
// a copy was put back.
using StartCopiesOpener = std::function<bool(QWidget* parent)>;
StartCopiesOpener default_start_copies_opener();

// Opens the process-wide catalogue (db::init) for the start-up. `splash`,
// when given, is hidden while a window asks and shown again afterwards.
// Returns the engine, or null when the user chose to quit; the reason is
// logged either way.
std::shared_ptr<db::Engine> open_catalogue_at_start(QWidget* splash = nullptr,
                                                    StartCopiesOpener copies = default_start_copies_opener());

// How long the program's end spends folding the catalogue's write-ahead log
// into its file at most.
inline constexpr std::chrono::milliseconds END_FOLD_BUDGET{250};

// How the catalogue was closed at the program's end.
struct CatalogueEnd {
    // The log was folded into the file and removed.
    bool folded = false;
    // The fold did not end within its budget and its thread is still at it
    // (a disk that does not answer): the process ends without waiting for it,
    // at once and without the ordinary end (see `end_now`), which would
    // destroy what the thread still uses. Every commit is in the log: the
    // next start reads it and folds it in.
    std::thread still_folding;
};

// Closes the process-wide catalogue at the program's end. The last connection
// to close folds the whole write-ahead log into the file, which after a large
// write (a scan, an assessment's verdicts) takes seconds on a busy disk; here
// the log is folded in for at most `budget`, on a thread of its own, and
// otherwise left as it is: every commit in it stays, and the next start reads
// it and folds it in behind the window.
CatalogueEnd close_catalogue_at_end(std::shared_ptr<db::Engine>& engine,
                                    std::chrono::milliseconds budget = END_FOLD_BUDGET);

// Shows, without blocking, that the weekly copy failed (`failure` as the copy
// thread handed it over); returns the window, which deletes itself on close.
QMessageBox* show_weekly_copy_failure(QWidget* parent, const std::exception_ptr& failure);

}  // namespace keldary
