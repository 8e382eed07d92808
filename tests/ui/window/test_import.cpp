#include "base/paths.h"
#include "db/engine.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/scanner.h"
#include "support/gui_statements.h"
#include "support/test_support.h"
#include "test_scan_files.h"
#include "ui/kit/components.h"
#include "ui/window/hash_backfill.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"
#include "ui/window/scan_options_dialog.h"
#include "ui/window/scan_worker.h"
#include "ui/window/settings_writes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <sys/stat.h>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// A page that only reloads (counted) and reports work through its reporter.
class CountingPage : public Page {
public:
    // The reporter is a QObject child of the page, so it goes down with the page and needs no
    // delete here.
    CountingPage(QWidget* parent)
        : Page(parent, PageCapability::Reload | PageCapability::Work), reporter(new WorkReporter(this))
    {}
    // Tests compare this counter before and after an action, since the number of reloads up to
    // that point depends on how the window was built.
    void reload() override { ++reloads; }
    WorkReporter* work() override { return reporter; }
    int reloads = 0;
    WorkReporter* reporter;
};

// What a modal dialog looked like when it was answered.
struct Seen {
    // Filled by record(): a message box counts as "critical" by its icon and as "question" with
    // any other icon. It stays empty for a dialog that is neither a message box nor the scan
    // options.
    QString kind;  // "question", "critical", "options"
    QString title;
    QString text;
    // Meant for boxes that offer a No button; it stays false for the options dialog.
    bool default_no = false;
};

// Fixture with three small captures on disk, a shown window and the dialog watcher. A test queues
// exactly as many answers as dialogs it expects: one too few fails in the watcher, one too many
// fails in the wait functions or in TearDown.
class ImportTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed after the members below and the data folder outlives the
    // window.
    test::TempDataHome home;
    std::unique_ptr<MainWindow> window;
    // Root of the capture tree that tests scan; it holds three valid files after SetUp.
    fs::path captures;
    std::vector<Seen> seen;
    // Used front to back, one entry for one dialog. An entry gets the open dialog and has to end
    // it, or the call that opened the dialog does not return.
    std::vector<std::function<void(QWidget*)>> answers;
    QTimer* watcher = nullptr;
    int chooser_calls = 0;
    // What the stubbed folder chooser returns; an empty string stands for a chooser closed without
    // a choice.
    QString chosen;

    void SetUp() override
    {
        // The settings belong to the test program and not to the single test, so values left by an
        // earlier test would otherwise show up as remembered answers.
        QSettings(ORG_NAME, APP_NAME).clear();
        // The root is resolved before the subfolder is added, because canonical() needs an
        // existing path and the captures are written just below. Without it, a temporary folder
        // reached through a symbolic link could be spelled differently in the expected and the
        // reported paths.
        captures = fs::canonical(home.root()) / "captures";
        test::write_capture(captures / "2024-10-05" / "M31_Ha_1.fits", "M31", "Ha", "2024-10-05T21:30:00");
        test::write_capture(captures / "2024-10-05" / "M31_Ha_2.fits", "M31", "Ha", "2024-10-05T21:35:00");
        test::write_capture(captures / "2024-10-05" / "M31_OIII_1.fits", "M31", "OIII", "2024-10-05T21:40:00");
        // The same page type is built for whatever section is asked for, which is what makes the
        // tests' static_cast of built_page() to CountingPage valid.
        window = std::make_unique<MainWindow>([](Section, QWidget* parent) { return new CountingPage(parent); });
        // Replaces the native folder dialog, which the watcher could not answer. The lambda reads
        // chosen at call time, so a test can change it between two imports.
        window->set_folder_chooser([this](QWidget*, const QString& title, const QString& start) {
            ++chooser_calls;
            EXPECT_EQ(title, QStringLiteral("Select capture folder"));
            last_start = start;
            return chosen;
        });
        window->show();
        // Answers modal dialogs in the order they open.
        watcher = new QTimer;
        // Ten milliseconds keeps the tests quick; the ticks go on while a dialog is open, because
        // the dialog's exec() runs an event loop of its own.
        watcher->setInterval(10);
        QObject::connect(watcher, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A dialog may still be the active modal at the next tick. The property marks it as
            // handled, so one dialog does not use up two answers.
            if (!modal || modal->property("answeredByTest").toBool()) return;
            modal->setProperty("answeredByTest", true);
            record(modal);
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString();
                // Closing it lets the blocked exec() return, so the test fails with the title
                // above instead of hanging.
                modal->close();
                return;
            }
            auto answer = answers.front();
            // Removed before it runs: an answer may open a further dialog, whose tick must find
            // the following entry at the front, and the wait functions take an empty queue as the
            // sign that the dialogs are done.
            answers.erase(answers.begin());
            answer(modal);
        });
        watcher->start();
    }

    // The order matters. The watcher goes first so that no tick reaches a window being taken down,
    // the window stops its work before it is destroyed, and pending settings are flushed before
    // the clear so that none is written after it into the next test.
    void TearDown() override
    {
        delete watcher;
        if (window) window->shutdown();
        window.reset();
        settings_writes::flush();
        QSettings(ORG_NAME, APP_NAME).clear();
        // Catches a dialog that silently stopped appearing, which the checks inside its answer
        // could not report because they would not have run.
        EXPECT_TRUE(answers.empty()) << answers.size() << " dialogs were expected but never opened";
    }

    void record(QWidget* modal)
    {
        Seen s;
        s.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            s.kind = box->icon() == QMessageBox::Critical ? QStringLiteral("critical") : QStringLiteral("question");
            s.text = box->text();
            // Compares button pointers. button() gives null when the box has no No button, so the
            // flag tells something only for a yes-or-no question.
            s.default_no = box->defaultButton() == box->button(QMessageBox::No);
        } else if (qobject_cast<ScanOptionsDialog*>(modal)) {
            s.kind = QStringLiteral("options");
        }
        seen.push_back(s);
    }

    // Builds an answer that presses one standard button. The dialog must be a message box offering
    // that button, as neither the cast nor the lookup is checked.
    static std::function<void(QWidget*)> click(QMessageBox::StandardButton which)
    {
        return [which](QWidget* w) { static_cast<QMessageBox*>(w)->button(which)->click(); };
    }
    // Builds an answer that sets both boxes and then accepts or rejects. The boxes are set on a
    // reject too, so a test can show that ticks in a cancelled dialog are not stored.
    static std::function<void(QWidget*)> options(bool accept, bool hashes = false, bool skip_xisf = false)
    {
        // Captured by value, since the lambda runs long after this function's arguments are gone.
        return [=](QWidget* w) {
            auto* dialog = static_cast<ScanOptionsDialog*>(w);
            dialog->hashes_box()->setChecked(hashes);
            dialog->skip_xisf_box()->setChecked(skip_xisf);
            accept ? dialog->accept() : dialog->reject();
        };
    }

    // Returns a temporary, so a setValue() on it is done and the object destroyed by the end of
    // the statement, before the window reads the key.
    QSettings settings() { return QSettings(ORG_NAME, APP_NAME); }
    // What the settings file holds once every value handed to the settings
    // writer is written.
    QVariant setting(const char* key)
    {
        // Without the flush a value still queued in the writer would read as missing.
        settings_writes::flush();
        return QSettings(ORG_NAME, APP_NAME).value(QLatin1String(key));
    }

    // Waits until the scan controller is idle and its end was handled.
    void wait_for_scan()
    {
        QElapsedTimer t;
        t.start();
        // Thirty seconds is an upper limit for slow machines; the loop returns as soon as the
        // conditions hold, and a scan that hangs becomes a failure instead of a stuck test run.
        while (t.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            // Idle alone is not enough: the worker can be done while its result still waits in the
            // event queue. The hidden stop button shows that the window has handled the end, and
            // the empty answer queue holds the return back until an expected error box was
            // answered.
            if (window->scan_controller() && !window->scan_controller()->busy() &&
                window->cancel_scan_button()->isHidden() && answers.empty())
                return;
        }
        ADD_FAILURE() << "the scan did not end";
    }

    // Same waiting rule as for a scan, on the checksum controller and its own stop button; the
    // controller does not exist until a run was confirmed.
    void wait_for_backfill()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            // The null check keeps the loop turning when no run was started, which then ends in
            // the failure below.
            if (window->hash_backfill_controller() && !window->hash_backfill_controller()->busy() &&
                window->cancel_hash_backfill_button()->isHidden() && answers.empty())
                return;
        }
        ADD_FAILURE() << "the checksum run did not end";
    }

    QString status() { return window->statusBar()->currentMessage(); }

    // Gives -1 when the query yields no value, so a missing result cannot pass for an expected
    // count of 0. It runs on the window's thread, so a test that counts that thread's statements
    // must not call it in between.
    int64_t count(const std::string& sql)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
    }

    // Folder the chooser was told to start in, as of its latest call.
    QString last_start;
};

TEST_F(ImportTest, ImportAsksFolderAndOptionsThenScansAndReportsInTheStatusBar)
{
    // Seeds the remembered folder, so the check on last_start proves that it was read back and not
    // a default.
    settings().setValue("scan/last_folder", "/somewhere/earlier");
    chosen = QString::fromStdString(captures.string());
    answers.push_back(options(true, true, true));
    window->_on_import();
    EXPECT_EQ(chooser_calls, 1);
    EXPECT_EQ(last_start, QStringLiteral("/somewhere/earlier"));
    // Everything answered is remembered before the scan starts.
    EXPECT_EQ(setting("scan/last_folder").toString(), chosen);
    EXPECT_TRUE(setting("scan/compute_hashes").toBool());
    EXPECT_TRUE(setting("scan/skip_xisf").toBool());
    // The controller is created with the first scan, so a null here means that the import stopped
    // at one of its questions.
    ASSERT_TRUE(window->scan_controller());
    EXPECT_FALSE(window->import_action()->isEnabled());
    EXPECT_TRUE(window->cancel_scan_button()->isVisible());
    EXPECT_EQ(window->cancel_scan_button()->text(), QStringLiteral("Stop scan"));

    // Read before the event loop turns again, so the comparison after the wait covers the reload
    // caused by the scan's end.
    const int reloads = static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads;
    wait_for_scan();
    EXPECT_EQ(status(), QStringLiteral("3 added, 0 updated, 0 unchanged"));
    EXPECT_TRUE(window->import_action()->isEnabled());
    EXPECT_FALSE(window->work_progress()->isVisible());
    EXPECT_GT(static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads, reloads);
    // A frame with a computed checksum holds 64 characters; all three captures must have one,
    // because the hashes box was ticked.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE length(file_hash) = 64"), 3);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("options"));

    // The next import's dialog opens where this one ended, with the last answers.
    answers.push_back([](QWidget* w) {
        auto* dialog = static_cast<ScanOptionsDialog*>(w);
        // These checks run inside the watcher's tick, while the dialog is open. Rejecting it
        // afterwards keeps a second scan from starting.
        EXPECT_TRUE(dialog->compute_hashes());
        EXPECT_TRUE(dialog->skip_xisf());
        dialog->reject();
    });
    window->_on_import();
    EXPECT_EQ(last_start, chosen);
}

TEST_F(ImportTest, CancellingAnyQuestionEndsTheImportAndChangesNoSetting)
{
    settings().setValue("scan/last_folder", "/before");
    // No folder chosen.
    chosen.clear();
    // An empty choice ends the import before the options, so the watcher has seen nothing.
    window->_on_import();
    EXPECT_TRUE(seen.empty());

    // Options cancelled.
    chosen = QString::fromStdString(captures.string());
    // Both boxes are ticked and then the dialog is rejected: the two keys must still be unset
    // below, which they would not be if ticks were stored as they are made.
    answers.push_back(options(false, true, true));
    window->_on_import();
    EXPECT_EQ(setting("scan/last_folder").toString(), QStringLiteral("/before"));
    EXPECT_FALSE(setting("scan/compute_hashes").isValid());
    EXPECT_FALSE(setting("scan/skip_xisf").isValid());
    EXPECT_FALSE(window->scan_controller());

    // A drive root asks first, with No as the default; No ends the import.
    chosen = QStringLiteral("/");
    answers.push_back(click(QMessageBox::No));
    window->_on_import();
    // seen[0] is the options dialog of the step before, so the drive question is seen[1]. A size
    // of exactly two also shows that answering No opened no options dialog after it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, QStringLiteral("question"));
    EXPECT_EQ(seen[1].title, QStringLiteral("Scan the whole drive?"));
    EXPECT_TRUE(seen[1].default_no);
    EXPECT_TRUE(
        seen[1].text.startsWith(QStringLiteral("/ is the root of a drive, so the scan covers everything on it.")));
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("long time.\n\nChoose the folder")));
    EXPECT_EQ(setting("scan/last_folder").toString(), QStringLiteral("/before"));
    EXPECT_FALSE(window->scan_controller());
}

TEST_F(ImportTest, RescanOfADriveRootAsksOnlyTheOptions)
{
    settings().setValue("scan/last_folder", "/before");
    answers.push_back(options(false));
    // The same path that makes an import ask about the whole drive; a rescan goes straight to the
    // options, and rejecting those leaves no controller behind.
    window->_on_scan_path(QStringLiteral("/"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("options"));
    EXPECT_EQ(chooser_calls, 0);
    EXPECT_FALSE(window->scan_controller());

    // Accepted, the rescan runs and leaves the import's starting folder alone.
    answers.push_back(options(true));
    window->_on_scan_path(QString::fromStdString(captures.string()));
    wait_for_scan();
    EXPECT_EQ(status(), QStringLiteral("3 added, 0 updated, 0 unchanged"));
    EXPECT_EQ(setting("scan/last_folder").toString(), QStringLiteral("/before"));
    // Unchanged files are not read again.
    answers.push_back(options(true));
    window->_on_scan_path(QString::fromStdString(captures.string()));
    wait_for_scan();
    // The files and their rows are the same as after the first pass, so all three move from added
    // to unchanged.
    EXPECT_EQ(status(), QStringLiteral("0 added, 0 updated, 3 unchanged"));
}

TEST_F(ImportTest, OneScanAtATimeAndTheStopButtonAsksOnce)
{
    // Starts the scan directly, without the folder and options questions, so no answers are queued
    // in this test.
    window->_start_scan(QString::fromStdString(captures.string()));
    ASSERT_TRUE(window->scan_controller()->busy());
    // A second import or rescan while one runs: a note, nothing else.
    window->_on_import();
    // The chooser was not reached: the check for a running scan comes before the first question.
    EXPECT_EQ(chooser_calls, 0);
    EXPECT_EQ(status(), QStringLiteral("A scan is already running."));
    window->_on_scan_path(QString::fromStdString(captures.string()));
    EXPECT_TRUE(seen.empty());

    window->cancel_scan_button()->click();
    // Pressing stop asks the worker to end but does not wait for it. The button stays visible and
    // disabled until the end is handled, and wait_for_scan() relies on it being hidden only then.
    EXPECT_FALSE(window->cancel_scan_button()->isEnabled());
    EXPECT_TRUE(window->cancel_scan_button()->isVisible());
    EXPECT_EQ(window->cancel_scan_button()->text(), QStringLiteral("Stopping…"));
    window->cancel_scan_button()->click();  // disabled: nothing more is asked
    const int reloads = static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads;
    wait_for_scan();
    EXPECT_EQ(status(), QStringLiteral("Scan stopped; nothing was added"));
    // A scan stopped before it wrote leaves no partial rows behind.
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
    // A stopped scan still refreshes the window.
    EXPECT_GT(static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads, reloads);
    EXPECT_TRUE(window->import_action()->isEnabled());
}

TEST_F(ImportTest, AFailedScanShowsTheMessageAndLeavesTheWindowUsable)
{
    // Queued before the start, because the error box opens during the wait, when the scan's
    // failure is delivered.
    answers.push_back(click(QMessageBox::Ok));
    // This subfolder is not created anywhere, so the scan fails on its root folder.
    window->_start_scan(QString::fromStdString((captures / "gone").string()));
    wait_for_scan();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(seen[0].title, QStringLiteral("Scan failed"));
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("gone"))) << seen[0].text.toStdString();
    EXPECT_TRUE(window->import_action()->isEnabled());
    EXPECT_TRUE(window->cancel_scan_button()->isHidden());
    EXPECT_FALSE(window->work_progress()->isVisible());

    // The next scan runs.
    window->_start_scan(QString::fromStdString(captures.string()));
    wait_for_scan();
    EXPECT_EQ(status(), QStringLiteral("3 added, 0 updated, 0 unchanged"));
}

TEST_F(ImportTest, ResultMessageIsBuiltFromItsPieces)
{
    scanner::ScanResult r;
    r.frames_added = 3;
    r.frames_unchanged = 10;
    // The unreadable count is the length of this list, so two entries give "2 unreadable"; an
    // empty list drops that piece from the text.
    r.unreadable = {{"a.fits", "bad"}, {"b.fits", "bad"}};
    r.stopped = true;
    EXPECT_EQ(MainWindow::scan_result_message(r, 5),
              QStringLiteral("3 added, 0 updated, 10 unchanged, 2 unreadable — 5 findings under Data hygiene — "
                             "stopped; the next scan reads the rest"));
    r.unreadable.clear();
    r.stopped = false;
    EXPECT_EQ(MainWindow::scan_result_message(r, 0), QStringLiteral("3 added, 0 updated, 10 unchanged"));
    // With stopped_before_writing set, the counts of 3 and 10 and the 5 findings are all left out,
    // because none of them reached the catalogue.
    r.stopped = r.stopped_before_writing = true;
    EXPECT_EQ(MainWindow::scan_result_message(r, 5), QStringLiteral("Scan stopped; nothing was added"));

    checksums::HashBackfillResult h;
    EXPECT_EQ(MainWindow::hash_backfill_message(h), QStringLiteral("0 of 0 checksums computed"));
    // Ten to read, six computed, two not reachable, one changed, and stopped. The pieces add up to
    // nine; the tenth is the one the stop left for later.
    h = {10, 6, 2, 1, true};
    EXPECT_EQ(MainWindow::hash_backfill_message(h),
              QStringLiteral("6 of 10 checksums computed, 2 not reachable, 1 changed since it was scanned — "
                             "stopped; the rest can be computed later"));
}

// One of a thing reads in the singular, many in the plural, with the
// language's thousands separator.
TEST_F(ImportTest, ResultMessagesCountInTheirNumber)
{
    // One result in both messages with the expected wording. The figures are picked for their
    // grammar and need not add up as a real run would.
    struct Row {
        const char* name;
        qint64 findings;
        checksums::HashBackfillResult hashes;
        const char* scan;
        const char* checksums;
    };
    // "1 of 3 checksums" shows that the noun follows the total and not the computed count, while
    // "it was" or "they were" follows the changed count. The last row adds the thousands
    // separator.
    const Row rows[] = {
        {"one of each",
         1,
         {1, 1, 0, 1, false},
         "1 added, 0 updated, 0 unchanged — 1 finding under Data hygiene",
         "1 of 1 checksum computed, 1 changed since it was scanned"},
        {"several of each",
         2,
         {3, 1, 0, 2, false},
         "1 added, 0 updated, 0 unchanged — 2 findings under Data hygiene",
         "1 of 3 checksums computed, 2 changed since they were scanned"},
        {"thousands",
         4858,
         {12000, 11000, 0, 1000, false},
         "1 added, 0 updated, 0 unchanged — 4,858 findings under Data hygiene",
         "11,000 of 12,000 checksums computed, 1,000 changed since they were scanned"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scanner::ScanResult r;
        r.frames_added = 1;
        // The expected texts hold a dash outside ASCII in plain char literals, so they are decoded
        // as UTF-8.
        EXPECT_EQ(MainWindow::scan_result_message(r, row.findings), QString::fromUtf8(row.scan));
        EXPECT_EQ(MainWindow::hash_backfill_message(row.hashes), QString::fromUtf8(row.checksums));
    }
}

TEST_F(ImportTest, ResultMessagePiecesAreTranslatedOneByOne)
{
    QTranslator german;
    // An assertion, because without the loaded catalogue the comparisons below would only report
    // English text.
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    scanner::ScanResult r;
    r.frames_added = 3;
    r.frames_unchanged = 10;
    r.unreadable = {{"a.fits", "bad"}};
    r.stopped = true;
    EXPECT_EQ(MainWindow::scan_result_message(r, 5),
              QString::fromUtf8("3 hinzugefügt, 0 aktualisiert, 10 unverändert, 1 unlesbar — 5 Befunde unter "
                                "Datenhygiene — gestoppt; das nächste Einlesen liest den Rest"));
    // Four files: one computed, two not reachable, one changed. Here a stop is reported although
    // the pieces already add up to the total, since the wording follows the flag.
    checksums::HashBackfillResult h{4, 1, 2, 1, true};
    EXPECT_EQ(MainWindow::hash_backfill_message(h),
              QString::fromUtf8("1 von 4 Prüfsummen berechnet, 2 nicht erreichbar, 1 seit dem Einlesen verändert — "
                                "gestoppt; der Rest kann später berechnet werden"));
    // The translator is installed for the whole application and lives on this stack, so it is
    // taken out before the test ends.
    QCoreApplication::removeTranslator(&german);
}

TEST_F(ImportTest, UnreadableFilesAndHygieneFindingsJoinTheScanMessage)
{
    // An unreadable FITS file is one finding; a dark outside the calibration
    // pool is another.
    test::write_file(captures / "2024-10-05" / "broken.fits", "not a FITS file");
    // A valid capture, so it counts as added along with the three from SetUp: four added, one
    // unreadable, two findings.
    test::write_capture(captures / "2024-10-05" / "dark_1.fits", "", "", "2024-10-05T23:00:00", "DARK");
    // Counting the findings reads for as long as the scan's own checks: the
    // scan's thread counts them, not the window's.
    test::GuiStatements gui;
    window->_start_scan(QString::fromStdString(captures.string()));
    wait_for_scan();
    EXPECT_EQ(status(),
              QStringLiteral("4 added, 0 updated, 0 unchanged, 1 unreadable — 2 findings under Data hygiene"));
    EXPECT_EQ(gui.count(), 0) << gui.statements();
}

TEST_F(ImportTest, ChecksumRunAsksFirstAndReportsItsCounts)
{
    // Declined: nothing starts.
    answers.push_back(click(QMessageBox::No));
    // The question opens inside this call, which returns once the watcher has pressed No.
    window->_on_hash_backfill_requested();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QStringLiteral("Compute missing checksums?"));
    EXPECT_TRUE(seen[0].default_no);
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("to let \"Data safety\" evidence a copy of it.")));
    EXPECT_FALSE(window->hash_backfill_controller());

    // No options were stored in this test and the scan leaves the three frames without checksums,
    // which gives the run below exactly three files to read.
    window->_start_scan(QString::fromStdString(captures.string()));
    wait_for_scan();
    answers.push_back(click(QMessageBox::Yes));
    window->_on_hash_backfill_requested();
    EXPECT_TRUE(window->cancel_hash_backfill_button()->isVisible());
    EXPECT_EQ(window->cancel_hash_backfill_button()->text(), QStringLiteral("Stop"));
    // The import stays open during a checksum run.
    EXPECT_TRUE(window->import_action()->isEnabled());
    wait_for_backfill();
    EXPECT_EQ(status(), QStringLiteral("3 of 3 checksums computed"));
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE length(file_hash) = 64"), 3);

    // Nothing left to read.
    answers.push_back(click(QMessageBox::Yes));
    window->_on_hash_backfill_requested();
    wait_for_backfill();
    // The run looks for frames without a checksum, and the first run filled all three. It still
    // starts and reports instead of ending silently.
    EXPECT_EQ(status(), QStringLiteral("0 of 0 checksums computed"));
}

TEST_F(ImportTest, PageWorkShowsInTheStatusBar)
{
    auto* page = static_cast<CountingPage*>(window->built_page(Section::OVERVIEW));
    window->show();
    // The signals are emitted straight from the test and handled before emit returns, so the
    // checks need no wait. A total of 0 gives a maximum of 0, which Qt draws as a busy bar without
    // a percentage.
    emit page->reporter->started(QStringLiteral("Checking folders…"), 0);
    EXPECT_TRUE(window->work_progress()->isVisible());
    EXPECT_EQ(window->work_progress()->maximum(), 0);
    EXPECT_EQ(status(), QStringLiteral("Checking folders…"));
    emit page->reporter->progress(3, 10, QStringLiteral("night.fits"));
    EXPECT_EQ(window->work_progress()->maximum(), 10);
    EXPECT_EQ(window->work_progress()->value(), 3);
    EXPECT_EQ(status(), QStringLiteral("3/10  night.fits"));
    emit page->reporter->finished(QStringLiteral("All checked"));
    EXPECT_FALSE(window->work_progress()->isVisible());
    EXPECT_EQ(status(), QStringLiteral("All checked"));
    // Has to be queued first: the error box blocks inside the emit below until the watcher answers
    // it.
    answers.push_back(click(QMessageBox::Ok));
    emit page->reporter->failed(QStringLiteral("Check failed"), QStringLiteral("the disk went away"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(seen[0].title, QStringLiteral("Check failed"));
    EXPECT_EQ(seen[0].text, QStringLiteral("the disk went away"));
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(ImportTest, ShutdownJoinsARunningScanAndItsLateResultReloadsNothing)
{
    window->_start_scan(QString::fromStdString(captures.string()));
    // Returns after the worker has ended, so busy() is false without a turn of the event loop. The
    // second call shows that shutting down twice does no harm.
    window->shutdown();
    EXPECT_FALSE(window->scan_controller()->busy());
    window->shutdown();
    // The joined scan's result arrives after the shutdown: no page is
    // reloaded and no message box opens over a closing window.
    const int reloads = static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(static_cast<CountingPage*>(window->built_page(Section::OVERVIEW))->reloads, reloads);
    EXPECT_TRUE(seen.empty());
}

}  // namespace

// An entry the scan cannot take up (a named pipe here) is counted in the
// status and named, with why, in a report that leaves the window usable.
TEST_F(ImportTest, EntriesTheScanLeftOutAreNamedWithWhy)
{
    const fs::path pipe = captures / "2024-10-05" / "pipe.fits";
    // Needs a POSIX system. The name ends in .fits, so the entry is left out for what it is and
    // not for its extension.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    window->_start_scan(QString::fromStdString(captures.string()));
    wait_for_scan();
    EXPECT_EQ(status(), QStringLiteral("3 added, 0 updated, 0 unchanged, 1 skipped"));
    // Found by object name, because the report is not modal and the watcher, which looks at the
    // active modal widget, does not see it.
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("scanSkippedReport"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(box->text(), QStringLiteral("The scan left out 1 entry of the folder; the details name each with why."));
    EXPECT_EQ(box->detailedText(),
              QString::fromStdString(pipe.string()) + QStringLiteral(": a named pipe (FIFO), not a file"));
    EXPECT_TRUE(window->import_action()->isEnabled());
}

TEST_F(ImportTest, SkippedEntriesAreWordedInGerman)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    scanner::ScanResult r;
    r.frames_added = 1;
    // Each entry is a path, a kind and an optional detail. Just the unreadable folder carries a
    // detail, and the report adds it after the translated reason, itself untranslated.
    r.skipped = {{"/a/pipe", scanner::SkipKind::NamedPipe, {}},
                 {"/a/closed", scanner::SkipKind::UnreadableFolder, "Permission denied"},
                 {"/a/deep", scanner::SkipKind::PathTooLong, {}}};
    EXPECT_EQ(MainWindow::scan_result_message(r, 0),
              QString::fromUtf8("1 hinzugefügt, 0 aktualisiert, 0 unverändert, 3 übersprungen"));
    // One line for each entry, in the order of the list, with no line break after the last.
    EXPECT_EQ(MainWindow::skipped_report(r),
              QString::fromUtf8("/a/pipe: eine benannte Pipe (FIFO), keine Datei\n"
                                "/a/closed: ein Ordner, der nicht gelesen werden kann: Permission denied\n"
                                "/a/deep: sein Pfad ist länger als die Grenze des Systems von 4096 Bytes"));
    QCoreApplication::removeTranslator(&german);
}
