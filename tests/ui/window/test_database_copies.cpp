/*
 * Drives a BackupDialog over real catalogue files in a temporary data home and checks what its
 * table, label and buttons say while copies are listed, checked, made, put back or taken ahead of
 * a reset. Copies with a fixed date are planted before the dialog is built, and Answers stands in
 * for the modal boxes, so that a click runs through to its end unattended. The dialog does its
 * slow work on other threads: results are read after wait_for_checks(), while assertions placed
 * before it look at the state in between. What the window claims is then held against the database
 * itself through site_count() and db::snapshots().
 */
#include "ui/window/database_copies.h"

#include "db/backup.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/sqlite.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using namespace keldary;
using keldary::ui::BackupDialog;

namespace {

// One more row here is the smallest difference a copy can have from the catalogue: a copy taken
// before the call is listed as "1 row fewer than now".
void add_site(const std::string& name)
{
    db::session_scope([&](db::Session& s) {
        db::ObservingSite site;
        site.name = name;
        db::insert(s, site);
    });
}

// Gives -1 when the query yields no value, so that a failed count is not taken for the 0 of an
// emptied table. After a restore it counts the rows that were put back.
int64_t site_count()
{
    return db::session_scope([](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM observing_site"); })
        .value_or(-1);
}

// A verified copy of the catalogue as it is now, renamed to an older stamp so
// that copies taken later in the same second do not collide with it.
std::filesystem::path copy_dated(const std::string& stamp)
{
    // Copies what the catalogue holds at this call, so its place between two add_site() calls
    // decides how many sites the copy lacks later.
    const auto snap = db::take(*db::init(), db::ROUTINE);
    // The window takes the copy's date from this name: the stamp 20260101T000000 comes back as
    // "2026-01-01 00:00 UTC" in the restore question. A rename leaves the contents as they were
    // checked.
    const auto target = db::backup_dir() / ("keldary-" + stamp + "-routine.sqlite3");
    std::filesystem::rename(snap.path, target);
    return target;
}

// Text of a cell in the model's present row order. The tests read column 1 for the reason, 2 for
// the age, 3 for the size and 4 for the contents.
QString cell(BackupDialog& d, int row, int column) { return d.model()->data(d.model()->index(row, column)).toString(); }

// Records every modal question instead of showing it.
struct Answers {
    // Yes/no questions and typed ones share this list as "title|text", in the order asked, so its
    // size also shows that a refused action asked nothing.
    QStringList asked;
    QStringList warnings;
    QStringList informed;
    // The answer to each yes/no question until a test changes it; false plays a user who declines.
    bool yes = true;
    // What is typed into a text question; without a value the question counts as cancelled, which
    // differs from typing a wrong word.
    std::optional<QString> typed;

    // The hooks keep a pointer to this object, so it has to exist for as long as the dialog may
    // still ask or report. Attach before the first click, or a real modal box would stop the test.
    void attach(BackupDialog& d)
    {
        d.ask_yes = [this](QWidget*, const QString& title, const QString& text) {
            asked << title + "|" + text;
            return yes;
        };
        d.ask_text = [this](QWidget*, const QString& title, const QString& label) {
            asked << title + "|" + label;
            return typed;
        };
        d.warn = [this](QWidget*, const QString& title, const QString& text) { warnings << title + "|" + text; };
        d.inform = [this](QWidget*, const QString& title, const QString& text) { informed << title + "|" + text; };
        // Claims success without opening anything, so no other program starts during a test run.
        d.open_url = [](const QUrl&) { return true; };
    }
};

// Makes the row current, which is what a restore goes by: rows in the list without a current one
// start nothing.
void select_row(BackupDialog& d, int row) { d.table()->setCurrentIndex(d.model()->index(row, 0)); }

}  // namespace

// The check below gathers one flaw after another and none is taken back, so each line also proves
// which text wins: unreadable before empty, then missing tables, missing rows and extra rows.
TEST(DatabaseCopiesCells, TextsOfTheList)
{
    EXPECT_EQ(ui::copy_age_text(0.4), "today");
    // 1.5 would round to 2, so "yesterday" is settled before any rounding; from two days on the
    // number is rounded.
    EXPECT_EQ(ui::copy_age_text(1.5), "yesterday");
    EXPECT_EQ(ui::copy_age_text(2.4), "2 days");
    EXPECT_EQ(ui::copy_age_text(2.5), "2 days");  // half to even
    EXPECT_EQ(ui::copy_age_text(3.5), "4 days");
    EXPECT_EQ(ui::copy_age_text(1500.2), "1,500 days");
    // Megabytes are decimal: 12,340,000 bytes / 1,000,000 = 12.34, shown with one place as 12.3.
    EXPECT_EQ(ui::copy_size_text(12340000), "12.3 MB");
    EXPECT_EQ(ui::copy_size_text(0), "0.0 MB");

    db::SnapshotCheck check;
    EXPECT_EQ(ui::copy_contents_text(std::nullopt), "not checked");
    EXPECT_EQ(ui::copy_contents_text(check), "matches the current database");
    check.extra_rows = 4;
    EXPECT_EQ(ui::copy_contents_text(check), "older state with more rows");
    // The four extra rows are still set: rows that a restore would lose matter more than rows it
    // would bring back.
    check.missing_rows = 1;
    EXPECT_EQ(ui::copy_contents_text(check), "1 row fewer than now");
    check.missing_rows = 3;
    EXPECT_EQ(ui::copy_contents_text(check), "3 rows fewer than now");
    check.missing_tables = {"frame"};
    EXPECT_EQ(ui::copy_contents_text(check), "incomplete \u2014 tables missing");
    check.empty = true;
    // A copy of a catalogue that was still empty (the first start's) is not
    // a broken one.
    EXPECT_EQ(ui::copy_contents_text(check), "empty \u2014 made before anything was catalogued");
    check.error = "file is not a database";
    EXPECT_EQ(ui::copy_contents_text(check), "unreadable");

    db::SnapshotCheck damaged;
    // No row is missing in this check, yet damage alone makes the copy suspicious and keeps it
    // from reading as a match.
    damaged.damage = "Tree 12 page 12: btreeInitPage() returns error code 11";
    EXPECT_TRUE(damaged.suspicious());
    EXPECT_EQ(ui::copy_contents_text(damaged), "damaged \u2014 failed its integrity check");
    db::SnapshotCheck alone;
    // Without a comparison the zero differences mean nothing, so the text must not say that the
    // copy matches; the copy itself is not suspicious for that.
    alone.compared = false;
    EXPECT_FALSE(alone.suspicious());
    EXPECT_EQ(ui::copy_contents_text(alone), "sound \u2014 the current database could not be read");

    db::Snapshot s;
    s.kind = db::MIGRATION;
    // The 59 seconds are cut off, not rounded: 21:30:59 shows as 21:30, not 21:31.
    s.taken_at = std::chrono::sys_days{std::chrono::year{2026} / 8 / 10} + std::chrono::hours(21) +
        std::chrono::minutes(30) + std::chrono::seconds(59);
    EXPECT_EQ(ui::copy_taken_text(s), "2026-08-10 21:30 UTC");
    EXPECT_EQ(ui::copy_reason_text(s), "before a structure change");
    s.kind = db::ROUTINE;
    EXPECT_EQ(ui::copy_reason_text(s), "weekly");
    s.kind = db::SAFETY;
    EXPECT_EQ(ui::copy_reason_text(s), "before a removal or reset");
    s.kind = db::ON_REQUEST;
    EXPECT_EQ(ui::copy_reason_text(s), "made on request");
}

// Sizes by bytes and ages by time, whatever their texts say: "1200.0 MB"
// sorts before "9.5 MB" as text, and "today" after "9 days".
TEST(DatabaseCopies, SizeAndAgeSortByValueNotByText)
{
    test::TempDataHome home;
    db::init();
    BackupDialog dialog;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // An entry without a file behind it; its path only carries the label that names() reads back.
    auto copy = [&](const char* name, std::uintmax_t bytes, int days_ago) {
        ui::CopyEntry e;
        e.snapshot.path = name;
        e.snapshot.kind = db::ROUTINE;
        e.snapshot.taken_at = now - std::chrono::days(days_ago);
        e.snapshot.size_bytes = bytes;
        return e;
    };
    // Put straight into the model with "mid" first, so neither expected order is there before a
    // sort.
    dialog.model()->set_records(std::vector<ui::CopyEntry>{copy("mid", 120'000'000, 9), copy("big", 1'200'000'000, 30),
                                                           copy("small", 9'500'000, 0)});
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < dialog.model()->rowCount(); ++r)
            out << QString::fromStdString(dialog.model()->record_at(r)->as<ui::CopyEntry>().snapshot.path.string());
        return out;
    };
    // By text the rising sizes would come as 120.0, 1200.0, 9.5 (mid, big, small) and the rising
    // ages as "30 days", "9 days", "today" (big, mid, small), so each rising case tells the two
    // ways of sorting apart.
    struct Case {
        const char* name;
        int column;
        Qt::SortOrder order;
        QStringList expected;
    } cases[] = {
        {"size rising", 3, Qt::AscendingOrder, {"small", "mid", "big"}},
        {"size falling", 3, Qt::DescendingOrder, {"big", "mid", "small"}},
        {"age rising", 2, Qt::AscendingOrder, {"small", "mid", "big"}},
        {"age falling", 2, Qt::DescendingOrder, {"big", "mid", "small"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.table()->sortByColumn(c.column, c.order);
        EXPECT_EQ(names(), c.expected);
    }
}

TEST(DatabaseCopies, EmptyListAndCopyNow)
{
    test::TempDataHome home;
    db::init();
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Database copies");
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    EXPECT_FALSE(dialog.restore_button()->isEnabled());
    EXPECT_TRUE(dialog.location_label()->text().startsWith("0 kept in "));
    EXPECT_EQ(dialog.table()->empty_text(), "No copies yet. The first is made on the next start.");

    dialog.copy_now_button()->click();
    // Covers both the copy and the check of the new row that follows it; the contents text below
    // is there only after the second.
    dialog.wait_for_checks();
    ASSERT_EQ(dialog.model()->rowCount(), 1);
    EXPECT_TRUE(answers.asked.isEmpty());  // no confirmation for a copy
    EXPECT_TRUE(dialog.restore_button()->isEnabled());
    // Read from the folder, not from the dialog, so the label is compared with the file that was
    // really written.
    const auto listed = db::snapshots();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(dialog.location_label()->text(),
              QString::fromStdString("Copied to " + listed[0].path.filename().string() + ". 1 kept in " +
                                     db::backup_dir().string()));
    // Not a weekly copy: the window says those are made at a week's first start.
    EXPECT_EQ(cell(dialog, 0, 1), "made on request");
    EXPECT_TRUE(listed[0].path.filename().string().ends_with("-manual.sqlite3")) << listed[0].path;
    EXPECT_EQ(cell(dialog, 0, 2), "today");
    EXPECT_EQ(cell(dialog, 0, 4), "matches the current database");
    EXPECT_FALSE(dialog.progress_label()->isVisible());
}

TEST(DatabaseCopies, ChecksArriveFromTheWorkerAgainstTheOpenCatalogue)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    // Taken between the two sites: the copy holds one row of observing_site and the catalogue two,
    // hence "1 row fewer than now".
    copy_dated("20260101T000000");
    add_site("Hill");
    // The name fits the pattern of a copy, so the file is listed; that it is no database shows
    // only when it is checked.
    test::write_file(db::backup_dir() / "keldary-20250101T000000-routine.sqlite3", "no database here");

    BackupDialog dialog;
    dialog.wait_for_checks();
    EXPECT_FALSE(dialog.checking());
    ASSERT_EQ(dialog.model()->rowCount(), 2);
    QStringList contents{cell(dialog, 0, 4), cell(dialog, 1, 4)};
    // Sorted as texts, so the assertion does not depend on which row is which: "1 row…" comes
    // before "unreadable".
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"1 row fewer than now", "unreadable"}));
    EXPECT_TRUE(dialog.location_label()->text().startsWith("2 kept in "));
    // KELDARY_SHOTS=<folder> saves the window for a look.
    if (const char* dir = std::getenv("KELDARY_SHOTS")) {
        dialog.resize(900, 420);
        dialog.show();
        // Lets the shown window lay itself out and paint before it is grabbed.
        QApplication::processEvents();
        dialog.grab().save(QString::fromLocal8Bit(dir) + "/database_copies.png");
    }
}

// Every column shows its texts whole at the window's opening size: the
// Contents column, the last, was cut at the window's edge.
TEST(DatabaseCopies, EveryColumnShowsItsTextsWhole)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    // A second kind of copy puts the longer reason "before a structure change" into the list, so
    // the widths are tried with more than "weekly".
    const auto migration = db::take(*db::init(), db::MIGRATION);
    (void)migration;

    BackupDialog dialog;
    // Dressed as in the program: the design's cells have padding.
    dialog.setStyleSheet(ui::theme::style_sheet());
    // The widths are measured on a shown window; the later processEvents() lets the layout settle
    // after the checks have changed the texts.
    dialog.show();
    dialog.wait_for_checks();
    QApplication::processEvents();
    ASSERT_EQ(dialog.model()->rowCount(), 2);
    EXPECT_EQ(cell(dialog, 0, 4), "matches the current database");
    auto* header = dialog.table()->horizontalHeader();
    // The header's length is the sum of its columns. No longer than the viewport means that no
    // column is pushed past the right edge.
    EXPECT_LE(header->length(), dialog.table()->viewport()->width())
        << "the columns need " << header->length() << " px, the table shows " << dialog.table()->viewport()->width();
    // The bare width of the text in the table's font is a lower bound for the column, since the
    // style's padding comes on top of it.
    const QFontMetrics metrics(dialog.table()->font());
    EXPECT_GE(header->sectionSize(4), metrics.horizontalAdvance(cell(dialog, 0, 4)));
}

// The count of the open catalogue fails: no copy can be compared, none is
// left saying "checking…" for ever, and each is still checked on its own.
TEST(DatabaseCopies, AFailedCountOfTheOpenCatalogueStillChecksEachCopyOnItsOwn)
{
    test::TempDataHome home;
    // The path is asked for while the catalogue is in place, since the file is moved away below
    // and has to be brought back by name.
    const auto catalogue = db::init()->path();
    copy_dated("20260101T000000");
    copy_dated("20260102T000000");
    const auto away = catalogue.string() + ".away";
    // Moved aside, the catalogue can't be found by its path when its rows are counted, while the
    // two copies stay readable.
    std::filesystem::rename(catalogue, away);
    {
        // The inner scope ends the dialog while the file is still away, so its work can't meet a
        // catalogue that comes back halfway.
        BackupDialog dialog;
        dialog.wait_for_checks();
        EXPECT_FALSE(dialog.checking());
        ASSERT_EQ(dialog.model()->rowCount(), 2);
        EXPECT_EQ(cell(dialog, 0, 4), "sound \u2014 the current database could not be read");
        EXPECT_EQ(cell(dialog, 1, 4), "sound \u2014 the current database could not be read");
    }
    std::filesystem::rename(away, catalogue);
}

namespace {

// Overwrites the root page of the file-name search index, which row counts
// leave out, with garbage: counting the copy cannot see the damage.
void damage_unseen_by_counts(const std::filesystem::path& copy)
{
    int64_t page = 0;
    {
        // Closed at the end of this block, before the file is read as bytes and written anew
        // beneath it.
        db::Connection c(copy.string(), SQLITE_OPEN_READONLY);
        // SQLite's schema table gives the number of the page where the index's tree begins, so the
        // damage lands in that index wherever it lies in the file.
        auto st = c.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'frame_name_search_idx'");
        ASSERT_TRUE(st->step());
        page = st->get_int(0);
    }
    std::string bytes = test::read_file(copy);
    // The SQLite header keeps the page size in bytes 16 and 17, high byte first: 0x10 0x00 gives
    // 4096. The casts through uint8_t keep a byte above 127 from turning negative.
    const size_t page_size = (size_t(uint8_t(bytes[16])) << 8) | size_t(uint8_t(bytes[17]));
    // Page 1 holds the file header and the schema, and overwriting it would make the copy
    // unreadable instead of damaged. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_GT(page, 1);
    // Pages count from 1, so with 4096 bytes each, page 5 starts at 4 * 4096 = 16384. The first
    // byte written is 11, which is not one of SQLite's b-tree page types, so the integrity check
    // stumbles over the page.
    for (size_t i = 0; i < page_size; ++i) bytes[size_t(page - 1) * page_size + i] = char((i * 37 + 11) & 0xff);
    test::write_file(copy, bytes);
}

}  // namespace

// Equal row counts are no proof: a copy with a damaged page is listed as
// damaged, never as matching the current database.
TEST(DatabaseCopies, DamagedCopyIsListedAsDamaged)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    // Both copies hold the same single site, so the row counts can't tell them apart and only the
    // integrity check can.
    damage_unseen_by_counts(copy_dated("20260101T000000"));
    copy_dated("20260102T000000");

    BackupDialog dialog;
    dialog.wait_for_checks();
    ASSERT_EQ(dialog.model()->rowCount(), 2);
    EXPECT_EQ(cell(dialog, 0, 4), "matches the current database");  // newest first
    EXPECT_EQ(cell(dialog, 1, 4), "damaged \u2014 failed its integrity check");
}

// Opened at start because the catalogue is damaged: nothing is open to copy or
// reset, the copies are checked on their own, and a sound one is put back.
TEST(DatabaseCopies, WithoutAnOpenCatalogueASoundCopyCanBePutBack)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    // The engine is let go before its file is overwritten, so that the dialog finds no open
    // catalogue.
    db::reset();
    // A file of plain 'x' lacks the SQLite header and can't be opened as a database.
    test::write_file(home.database(), std::string(8192, 'x'));
    // The log and its index belong to the overwritten database; if they stayed, SQLite could read
    // old pages back from the log.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(home.database().string() + suffix);

    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    dialog.wait_for_checks();
    ASSERT_EQ(dialog.model()->rowCount(), 1);
    EXPECT_EQ(cell(dialog, 0, 4), "sound \u2014 the current database could not be read");
    // A copy and a reset both need an open catalogue to read from. A restore needs only a sound
    // copy, so its button stays on.
    EXPECT_FALSE(dialog.copy_now_button()->isEnabled());
    EXPECT_FALSE(dialog.reset_button()->isEnabled());
    EXPECT_TRUE(dialog.restore_button()->isEnabled());
    select_row(dialog, 0);
    dialog.restore_selected();
    dialog.wait_for_checks();
    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join("\n").toStdString();
    EXPECT_TRUE(dialog.restart_requested);
    // The site existed only in the copy by then, so finding it proves that the copy was put back.
    EXPECT_EQ(site_count(), 1);
}

TEST(DatabaseCopies, RestoreWarnsAboutASuspiciousCopyAndCancelChangesNothing)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    add_site("Hill");
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    // Each question is recorded and then declined.
    answers.yes = false;

    // Rows in the list but no current row: nothing is asked.
    dialog.restore_button()->click();
    EXPECT_TRUE(answers.asked.isEmpty());

    select_row(dialog, 0);
    dialog.restore_button()->click();
    // The click may come before the copy's check is in, and then the question is asked only after
    // that check; the wait covers both ways.
    dialog.wait_for_checks();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].startsWith(
        "Restore this copy?|Everything in the database will be replaced by the copy from 2026-01-01 00:00 UTC.\n\n"
        "What is in it now is kept alongside the copies rather than deleted, so this can be undone. No image file "
        "is touched either way.\n\nWarning: this copy does not contain everything in the current database (1 row "
        "fewer than now)."))
        << answers.asked[0].toStdString();
    EXPECT_FALSE(dialog.restart_requested);
    EXPECT_EQ(site_count(), 2);

    // A copy that matches: no warning.
    add_site("Field");
    dialog.copy_now();
    dialog.wait_for_checks();
    // The new copy is found by its text rather than by a fixed row, since the older one, now two
    // sites short, is in the same list.
    for (int r = 0; r < dialog.model()->rowCount(); ++r)
        if (cell(dialog, r, 4) == "matches the current database") select_row(dialog, r);
    // This copy's check has arrived, so the question comes within the click and is there without
    // another wait.
    dialog.restore_button()->click();
    ASSERT_EQ(answers.asked.size(), 2);
    EXPECT_TRUE(answers.asked[1].endsWith("No image file is touched either way.")) << answers.asked[1].toStdString();
}

TEST(DatabaseCopies, RealRestorePutsTheCopyBackAndRequestsARestart)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    const auto copy = copy_dated("20260101T000000");
    add_site("Hill");
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    select_row(dialog, 0);
    dialog.restore_button()->click();
    dialog.wait_for_checks();

    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join("\n").toStdString();
    EXPECT_TRUE(dialog.restart_requested);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Hill was added after the copy was taken, so only Garden is left.
    EXPECT_EQ(site_count(), 1);
    ASSERT_EQ(answers.informed.size(), 1);
    EXPECT_TRUE(answers.informed[0].startsWith("Database restored|KELDARY restarts now"));
    // The replaced state is listed and can be brought back.
    const auto listed = db::snapshots();
    // The copy that was put back stays in the list, and the state it replaced joins it.
    ASSERT_EQ(listed.size(), 2u);
    const auto replaced = std::find_if(listed.begin(), listed.end(), [](const auto& s) { return s.replaced(); });
    ASSERT_NE(replaced, listed.end());
    EXPECT_TRUE(dialog.location_label()->text().endsWith(
        QString::fromStdString("What it replaced is kept as " + replaced->path.filename().string() + ".")));
    // The file kept still holds both sites, so undoing the restore would bring Hill back.
    EXPECT_EQ(db::count_rows_of_file(replaced->path).at("observing_site"), 2);
}

// Putting a large copy back takes a while: it runs off the window's thread,
// the window says so and stays open, and nothing else starts meanwhile.
TEST(DatabaseCopies, RestoreRunsOffTheWindowsThreadAndRefusesASecondOne)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    add_site("Hill");
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    // The checks are in before the hook is set. A copy still unchecked would be checked first, and
    // that check runs the hook too, so the test would hold the check instead of the restore.
    dialog.wait_for_checks();
    dialog.show();

    // The restore waits at its start until released; on the window's own
    // thread it must not wait, or the test would hang instead of failing.
    const std::thread::id window_thread = std::this_thread::get_id();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered = false;
    // Not atomic itself: it is written before entered is set and read only once entered is seen
    // true, which puts the two in order.
    std::thread::id ran_on;
    ui::set_restore_hook_for_tests([&] {
        ran_on = std::this_thread::get_id();
        entered = true;
        if (ran_on != window_thread) released.wait();
    });
    // Takes the hook back however the test ends, a failed ASSERT included. Declared after the
    // locals the hook refers to, it is destroyed before them.
    struct ClearHook {
        ~ClearHook() { ui::set_restore_hook_for_tests({}); }
    } clear_hook;

    select_row(dialog, 0);
    dialog.restore_button()->click();
    while (!entered) std::this_thread::yield();
    EXPECT_NE(ran_on, window_thread);
    EXPECT_TRUE(dialog.progress_label()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.progress_label()->text().startsWith("Restoring the copy from 2026-01-01 00:00 UTC"))
        << dialog.progress_label()->text().toStdString();
    for (QPushButton* button : {dialog.copy_now_button(), dialog.restore_button(), dialog.reset_button()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // A second restore, a copy, a reset or a close while it runs: all refused.
    dialog.restore_selected();
    dialog.copy_now();
    dialog.reset_database();
    dialog.reject();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    // The one question belongs to the restore under way; none of the refused calls got as far as
    // asking.
    EXPECT_EQ(answers.asked.size(), 1);
    EXPECT_FALSE(dialog.restart_requested);

    // Has to come before the wait: the worker stands in the hook until then, and waiting first
    // would never end.
    release.set_value();
    dialog.wait_for_checks();
    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join("\n").toStdString();
    EXPECT_TRUE(dialog.restart_requested);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(answers.informed.size(), 1);
    EXPECT_TRUE(answers.informed[0].startsWith("Database restored|KELDARY restarts now"));
    EXPECT_TRUE(dialog.location_label()->text().startsWith("Restored the copy from 2026-01-01 00:00 UTC."));
    EXPECT_EQ(site_count(), 1);
    EXPECT_EQ(db::snapshots().size(), 2u);
}

// Chosen before its check came in: the copy is checked off the window's
// thread first, and only then is the question asked, with its warning.
TEST(DatabaseCopies, ACopyChosenBeforeItsCheckIsCheckedOffTheWindowsThreadFirst)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    add_site("Hill");
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    answers.yes = false;
    const std::thread::id window_thread = std::this_thread::get_id();
    // Filled on the worker and read only after wait_for_checks(), so it needs no lock.
    std::vector<std::thread::id> ran_on;
    ui::set_restore_hook_for_tests([&] { ran_on.push_back(std::this_thread::get_id()); });
    struct ClearHook {
        ~ClearHook() { ui::set_restore_hook_for_tests({}); }
    } clear_hook;

    // No event has been handled yet, so no check has arrived.
    ASSERT_EQ(cell(dialog, 0, 4), "checking\u2026");
    select_row(dialog, 0);
    dialog.restore_button()->click();
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_FALSE(dialog.restore_button()->isEnabled());
    // Asked for again while the check runs; the single entry in ran_on below shows that no second
    // check was started.
    dialog.restore_selected();
    dialog.wait_for_checks();

    // The one run of the hook is the check of the chosen copy. The question was declined, so no
    // restore came to add another.
    ASSERT_EQ(ran_on.size(), 1u);
    EXPECT_NE(ran_on[0], window_thread);
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].endsWith(
        "Warning: this copy does not contain everything in the current database (1 row fewer than now)."))
        << answers.asked[0].toStdString();
    EXPECT_TRUE(dialog.restore_button()->isEnabled());
    EXPECT_FALSE(dialog.restart_requested);
    EXPECT_EQ(site_count(), 2);
}

TEST(DatabaseCopies, RestoreRefusedWhileTheDatabaseIsHeldChangesNothing)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    copy_dated("20260101T000000");
    add_site("Hill");
    // Another connection holds the catalogue with an open read transaction.
    db::Connection holder(home.database().string());
    // A plain BEGIN takes no lock in SQLite; it is the SELECT after it that starts the read
    // transaction and holds the file.
    holder.exec("BEGIN");
    holder.exec("SELECT COUNT(*) FROM observing_site");

    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);
    dialog.wait_for_checks();
    select_row(dialog, 0);
    dialog.restore_button()->click();
    dialog.wait_for_checks();
    // Let go only after the restore has given up, so that it met the open reader for its whole
    // run.
    holder.exec("COMMIT");

    ASSERT_EQ(answers.warnings.size(), 1);
    EXPECT_TRUE(answers.warnings[0].startsWith("Could not restore|")) << answers.warnings[0].toStdString();
    EXPECT_TRUE(answers.warnings[0].contains("is still open - close KELDARY before restoring"));
    EXPECT_FALSE(dialog.restart_requested);
    // The refusal leaves the program with an open catalogue that still has both sites.
    EXPECT_NE(db::current_engine(), nullptr);
    EXPECT_EQ(site_count(), 2);
}

TEST(DatabaseCopies, ResetNeedsTheExactWordAndKeepsASafetyCopy)
{
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    BackupDialog dialog;
    Answers answers;
    answers.attach(dialog);

    // Cancelled.
    answers.typed = std::nullopt;
    // The safety copy is made before the word is asked for, so a cancelled reset still leaves one
    // behind, as the list below shows.
    dialog.reset_button()->click();
    dialog.wait_for_checks();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].startsWith("Reset the database?|This removes 0 catalogued frames and 0 projects"));
    EXPECT_TRUE(answers.asked[0].contains("\u2022 1 observing site\n"));
    EXPECT_TRUE(answers.asked[0].contains("\u2022 0 capture goals\n"));
    EXPECT_TRUE(answers.asked[0].contains("\u2022 0 assessed lights, 0 of them decided by hand\n"));
    EXPECT_TRUE(answers.asked[0].endsWith("\n\nType RESET to reset the database."));
    auto listed = db::snapshots();
    ASSERT_EQ(listed.size(), 1u);
    const std::string first = listed[0].path.filename().string();
    EXPECT_EQ(dialog.location_label()->text(),
              QString::fromStdString("Safety copy " + first + " was made. The database was not reset."));
    EXPECT_EQ(dialog.model()->rowCount(), 1);
    EXPECT_EQ(site_count(), 1);
    EXPECT_FALSE(dialog.restart_requested);

    // Lower case does not match (copies are named to the second).
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    answers.typed = QString("reset");
    dialog.reset_button()->click();
    dialog.wait_for_checks();
    EXPECT_EQ(site_count(), 1);
    EXPECT_FALSE(dialog.restart_requested);
    // Each try takes its own safety copy, whatever is typed afterwards.
    EXPECT_EQ(db::snapshots().size(), 2u);

    // The word with blanks around it resets.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    answers.typed = QString("  RESET \t");
    dialog.reset_button()->click();
    dialog.wait_for_checks();
    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join("\n").toStdString();
    EXPECT_TRUE(dialog.restart_requested);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 0 and not -1: the table is there again, only empty.
    EXPECT_EQ(site_count(), 0);
    ASSERT_EQ(answers.informed.size(), 1);
    EXPECT_TRUE(answers.informed[0].startsWith("Database reset|KELDARY restarts now"));
    dialog.wait_for_checks();
    listed = db::snapshots();
    ASSERT_EQ(listed.size(), 3u);
    // The list is newest first, so this is the copy taken just ahead of the reset that went
    // through.
    const QString newest = QString::fromStdString(listed[0].path.filename().string());
    EXPECT_EQ(dialog.location_label()->text(),
              "Database reset. Restore " + newest +
                  " from this list to bring the previous catalogue and decisions back.");
    // Each copy holds one site and the new catalogue none: nothing is missing from them and one
    // row is extra.
    for (int r = 0; r < dialog.model()->rowCount(); ++r) EXPECT_EQ(cell(dialog, r, 4), "older state with more rows");
}

#include "base/paths.h"

#include <QCoreApplication>
#include <QTranslator>

TEST(DatabaseCopies, GermanWindowAsksForTheGermanWord)
{
    test::TempDataHome home;
    db::init();
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // Installed before the dialog is built, so that the title and button texts set up with it are
    // already German.
    QCoreApplication::installTranslator(&german);
    {
        BackupDialog dialog;
        Answers answers;
        answers.attach(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Datenbankkopien");
        EXPECT_EQ(dialog.reset_button()->text(), QString::fromUtf8("Datenbank zurücksetzen\u2026"));
        answers.typed = QString("RESET");  // the English word is not the German one
        dialog.reset_button()->click();
        dialog.wait_for_checks();
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_TRUE(
            answers.asked[0].startsWith(QString::fromUtf8("Datenbank zurücksetzen?|Damit werden 0 katalogisierte")));
        EXPECT_TRUE(answers.asked[0].endsWith(
            QString::fromUtf8("Geben Sie ZURÜCKSETZEN ein, um die Datenbank zurückzusetzen.")));
        EXPECT_FALSE(dialog.restart_requested);
        EXPECT_TRUE(dialog.location_label()->text().startsWith("Die Sicherheitskopie "));
    }
    // Done after the dialog's scope has ended, so that later tests in the same process read
    // English texts again.
    QCoreApplication::removeTranslator(&german);
}

namespace {

struct CopyNowCase {
    const char* name;
    bool reset;          // the reset's safety copy, else "Copy now"
    bool close_at_once;  // the window closes while the copy is made
};

// Carries only the case; each run builds its own data home and dialog in the test body.
class DatabaseCopyNow : public ::testing::TestWithParam<CopyNowCase> {};

}  // namespace

// "Copy now" copies off the window's thread with the buttons off; a window
// closed meanwhile waits for the copy, which is kept, and reports nothing.
TEST_P(DatabaseCopyNow, CopiesOffTheWindowsThread)
{
    const CopyNowCase& c = GetParam();
    test::TempDataHome home;
    db::init();
    add_site("Garden");
    // On the heap so that a case can destroy the window in the middle of the test, while answers
    // lives on to show that nothing was reported.
    auto dialog = std::make_unique<BackupDialog>();
    Answers answers;
    answers.attach(*dialog);
    const QString before = dialog->location_label()->text();
    {
        // Counts the statements on the window's own connection during the call: none may run
        // there, since reading the catalogue for a copy would block the window.
        test::StatementCounter window_statements(db::init()->connection());
        c.reset ? dialog->reset_database() : dialog->copy_now();
        EXPECT_EQ(window_statements.count(), 0);
    }
    ASSERT_TRUE(dialog->copying());
    for (QPushButton* button : {dialog->copy_now_button(), dialog->restore_button(), dialog->reset_button()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // Nothing else starts while the copy is made.
    dialog->copy_now();
    answers.yes = true;
    dialog->reset_database();
    select_row(*dialog, 0);
    dialog->restore_selected();
    // The reset and the restore were turned away before their questions, and the unchanged label
    // shows that the second copy_now() did not start either.
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_EQ(dialog->location_label()->text(), before);

    if (c.close_at_once) {
        // This is the pointer's reset(): it destroys the window, which waits for the copy. The
        // events handled afterwards give a late report the chance to show itself.
        dialog.reset();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
    } else if (c.reset) {
        // Not confirmed: the copy is kept and the catalogue is untouched.
        dialog->wait_for_checks();
        EXPECT_FALSE(dialog->copying());
        // No word was set in typed, so the question is asked once and counts as cancelled.
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_TRUE(answers.asked[0].startsWith("Reset the database?|")) << answers.asked[0].toStdString();
        EXPECT_TRUE(dialog->location_label()->text().startsWith("Safety copy "));
        EXPECT_TRUE(dialog->reset_button()->isEnabled());
        EXPECT_EQ(site_count(), 1);
    } else {
        dialog->wait_for_checks();
        EXPECT_FALSE(dialog->copying());
        EXPECT_TRUE(dialog->location_label()->text().startsWith("Copied to "))
            << dialog->location_label()->text().toStdString();
        for (QPushButton* button : {dialog->copy_now_button(), dialog->restore_button(), dialog->reset_button()})
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        ASSERT_EQ(dialog->model()->rowCount(), 1);
        EXPECT_EQ(cell(*dialog, 0, 4), "matches the current database");
    }
    EXPECT_TRUE(answers.warnings.isEmpty());
    EXPECT_TRUE(answers.informed.isEmpty());
    // One copy in each case: the refused calls added none, and closing the window did not lose the
    // one under way.
    EXPECT_EQ(db::snapshots().size(), 1u);
}

// The last argument puts each case's name into the test's name, so a failure reads
// "…/copy_now_completes" instead of a number. GoogleTest accepts only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    DatabaseCopies, DatabaseCopyNow,
    ::testing::Values(CopyNowCase{"copy_now_completes", false, false},
                      CopyNowCase{"copy_now_window_closed_keeps_it_and_reports_nothing", false, true},
                      CopyNowCase{"reset_safety_copy_then_the_word_is_asked", true, false},
                      CopyNowCase{"reset_window_closed_keeps_the_copy_and_asks_nothing", true, true}),
    [](const ::testing::TestParamInfo<CopyNowCase>& info) { return std::string(info.param.name); });
