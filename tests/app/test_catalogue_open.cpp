// Opening the catalogue at start: a busy catalogue shows a window and opens
// once free; one that cannot be opened is named in the user's words.
#include "app/catalogue_open.h"
#include "app/entry.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/migrations.h"
#include "db/open_failure.h"
#include "db/sqlite.h"
#include "support/read_only_folder.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "ui/window/main_window_internal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

// The catalogue file an older revision wrote (tests/db/data): opening it needs
// the writer lock for its upgrade.
fs::path frozen_catalogue(const std::string& revision)
{
    std::vector<fs::path> candidates;
    if (const char* src = std::getenv("KELDARY_TEST_SOURCE_DIR"); src && *src)
        candidates.push_back(fs::path(src) / "tests" / "db" / "data");
    candidates.push_back(fs::path(__FILE__).parent_path().parent_path() / "db" / "data");
    for (const auto& dir : candidates)
        if (fs::is_regular_file(dir / ("catalogue_" + revision + ".sqlite3")))
            return dir / ("catalogue_" + revision + ".sqlite3");
    return {};
}

QMessageBox* window_named(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name)) return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

QAbstractButton* button_named(QMessageBox* box, const char* name)
{
    for (QAbstractButton* b : box->buttons())
        if (b->objectName() == QLatin1String(name)) return b;
    return nullptr;
}

// Watches the event loop that the start-up's windows run, and acts once the
// window appears; gives up (`timed_out`) after a minute, releasing whatever
// `give_up` releases, so a start-up that never asks fails instead of hanging.
class WindowWatch {
public:
    WindowWatch(const char* name, std::function<void(QMessageBox*)> act, std::function<void()> give_up = {})
        : name_(name), act_(std::move(act)), give_up_(std::move(give_up))
    {
        started_ = std::chrono::steady_clock::now();
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(20);
    }
    int times_seen = 0;
    bool timed_out = false;
    QString last_text;

private:
    void poll()
    {
        if (QMessageBox* box = window_named(name_)) {
            if (box == acted_on_) return;
            acted_on_ = box;
            ++times_seen;
            last_text = box->text();
            // KELDARY_SHOTS=<folder> saves each window for a look.
            if (const char* dir = std::getenv("KELDARY_SHOTS"))
                box->grab().save(QString::fromLocal8Bit(dir) + "/" + QLatin1String(name_) + ".png");
            act_(box);
            return;
        }
        acted_on_ = nullptr;
        if (!timed_out && std::chrono::steady_clock::now() - started_ > std::chrono::minutes(1)) {
            timed_out = true;
            if (give_up_) give_up_();
        }
    }
    const char* name_;
    std::function<void(QMessageBox*)> act_;
    std::function<void()> give_up_;
    QTimer timer_;
    QMessageBox* acted_on_ = nullptr;
    std::chrono::steady_clock::time_point started_;
};

struct Closed {
    ~Closed() { db::reset(); }
};

// The weekly copy run to its end on its thread; what it handed to the window.
std::exception_ptr weekly_copy_failure(std::shared_ptr<db::Engine> engine)
{
    std::exception_ptr heard;
    std::thread copier = start_weekly_backup(std::move(engine), std::make_shared<std::atomic<bool>>(false),
                                             [&](const std::exception_ptr& failure) { heard = failure; });
    copier.join();
    return heard;
}

}  // namespace

// A second KELDARY scanning, or a backup tool in a transaction, holds the
// writer lock while this start has an upgrade to make: a window says so and
// the start goes on by itself once the lock is free.
TEST(StartUp, BusyCatalogueShowsAWindowAndOpensOnceFree)
{
    test::TempDataHome home;
    Closed closed;
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::create_directories(home.data_dir());
    fs::copy_file(frozen, home.database());
    auto other = std::make_unique<db::Connection>(home.database().string());
    other->exec("PRAGMA journal_mode=WAL");
    other->exec("BEGIN IMMEDIATE");
    auto release = [&] {
        if (other && other->in_transaction()) other->exec("ROLLBACK");
    };
    WindowWatch watch(
        CATALOGUE_BUSY_WINDOW, [&](QMessageBox*) { release(); }, release);

    auto engine = open_catalogue_at_start(nullptr, [](QWidget*) { return false; });

    EXPECT_FALSE(watch.timed_out) << "no window said that the catalogue was in use";
    EXPECT_EQ(watch.times_seen, 1);
    EXPECT_TRUE(watch.last_text.contains("Another program is writing to the catalogue"))
        << watch.last_text.toStdString();
    ASSERT_TRUE(engine);
    EXPECT_EQ(db::stored_revision(*engine), db::head_revision(db::migrations_dir()));
}

TEST(StartUp, QuitWhileTheCatalogueIsBusyOpensNothingAndChangesNothing)
{
    test::TempDataHome home;
    Closed closed;
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::create_directories(home.data_dir());
    fs::copy_file(frozen, home.database());
    db::Connection other(home.database().string());
    other.exec("PRAGMA journal_mode=WAL");
    other.exec("BEGIN IMMEDIATE");
    WindowWatch watch(
        CATALOGUE_BUSY_WINDOW, [](QMessageBox* box) { button_named(box, "quit")->click(); },
        [&] { other.exec("ROLLBACK"); });

    auto engine = open_catalogue_at_start(nullptr, [](QWidget*) { return false; });

    EXPECT_FALSE(watch.timed_out);
    EXPECT_FALSE(engine);
    EXPECT_FALSE(db::current_engine());
    if (other.in_transaction()) other.exec("ROLLBACK");
    EXPECT_EQ(db::stored_revision(other), "0002");
    // No copy was taken for an upgrade that never began.
    EXPECT_TRUE(db::snapshots().empty());
}

// A damaged catalogue is named as such, with the way out: the Database copies
// window, whose restore lets the start go on with the copy.
TEST(StartUp, DamagedCatalogueOffersTheCopiesAndOpensTheRestoredOne)
{
    test::TempDataHome home;
    Closed closed;
    db::Snapshot sound;
    {
        auto engine = db::init();
        db::session_scope(
            [](db::Session& s) { s.execute("INSERT INTO app_setting (\"key\", value) VALUES ('kept', '1')"); });
        sound = db::take(*engine);
        db::reset();
    }
    const std::string garbage(8192, 'x');
    test::write_file(home.database(), garbage);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(home.database().string() + suffix);

    int opened_copies = 0;
    WindowWatch watch(CATALOGUE_CANNOT_OPEN_WINDOW, [](QMessageBox* box) {
        QAbstractButton* copies = button_named(box, "databaseCopies");
        ASSERT_TRUE(copies) << "no way to the database copies was offered";
        copies->click();
    });
    auto engine = open_catalogue_at_start(nullptr, [&](QWidget*) {
        ++opened_copies;
        db::restore(sound);
        return true;
    });

    EXPECT_FALSE(watch.timed_out);
    EXPECT_EQ(watch.times_seen, 1);
    EXPECT_TRUE(watch.last_text.contains("is damaged")) << watch.last_text.toStdString();
    EXPECT_EQ(opened_copies, 1);
    ASSERT_TRUE(engine);
    EXPECT_EQ(db::session_scope([](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM app_setting"); }), 1);
}

TEST(StartUp, CatalogueThatCannotBeOpenedEndsOnlyWhenTheUserQuits)
{
    test::TempDataHome home;
    Closed closed;
    const std::string garbage(8192, 'x');
    test::write_file(home.database(), garbage);
    WindowWatch watch(CATALOGUE_CANNOT_OPEN_WINDOW, [](QMessageBox* box) { button_named(box, "quit")->click(); });
    auto engine = open_catalogue_at_start(nullptr, [](QWidget*) { return false; });
    EXPECT_FALSE(watch.timed_out);
    EXPECT_EQ(watch.times_seen, 1);
    EXPECT_FALSE(engine);
    EXPECT_EQ(test::read_file(home.database()), garbage);
}

namespace {

struct WordsCase {
    const char* name;
    // Produces the failure the way the start-up meets it.
    std::function<db::OpenFailure(const test::TempDataHome&)> fail;
    db::OpenFailure kind;
    std::vector<QString> says;  // in the window's text
};

db::OpenFailure opening_fails(const test::TempDataHome&)
{
    try {
        db::LimitLockWait brief(std::chrono::milliseconds(50));
        db::init();
    } catch (const std::exception& e) {
        db::reset();
        return db::classify_open_failure(e);
    }
    db::reset();
    ADD_FAILURE() << "the catalogue opened";
    return db::OpenFailure::Other;
}

}  // namespace

TEST(StartUp, EachReasonIsNamedInTheUsersWords)
{
    const std::vector<WordsCase> cases = {
        {"damaged file",
         [](const test::TempDataHome& home) {
             test::write_file(home.database(), std::string(8192, 'x'));
             return opening_fails(home);
         },
         db::OpenFailure::Damaged,
         {"is damaged", "Database copies window", "restore a sound one", "KELDARY changed nothing"}},
        {"newer revision",
         [](const test::TempDataHome& home) {
             auto engine = db::init();
             engine->connection().exec(std::string("UPDATE ") + db::kRevisionTable + " SET version_num = '9999'");
             db::reset();
             return opening_fails(home);
         },
         db::OpenFailure::Newer,
         {"written by a newer KELDARY", "Nothing was changed"}},
        {"locked by another program",
         [](const test::TempDataHome& home) {
             fs::create_directories(home.data_dir());
             fs::copy_file(frozen_catalogue("0002"), home.database());
             db::Connection other(home.database().string());
             other.exec("PRAGMA journal_mode=WAL");
             other.exec("BEGIN IMMEDIATE");
             return opening_fails(home);
         },
         db::OpenFailure::Busy,
         {"Another program is writing to the catalogue", "keeps trying", "Nothing has been changed"}},
        // As root every folder is writable: the rights are told by what SQLite
        // and the system report, which is what the start-up reads.
        {"no write rights (cannot open: EACCES)",
         [](const test::TempDataHome&) { return db::classify_open_failure(SQLITE_CANTOPEN, EACCES); },
         db::OpenFailure::NoRights,
         {"may not write in its data folder", "Give your user account the right to write"}},
        {"no write rights (read-only file)",
         [](const test::TempDataHome&) { return db::classify_open_failure(SQLITE_READONLY_CANTINIT, 0); },
         db::OpenFailure::NoRights,
         {"may not write in its data folder"}},
        {"no write rights (folder not made)",
         [](const test::TempDataHome& home) {
             return db::classify_open_failure(fs::filesystem_error("create_directories", home.data_dir(),
                                                                   std::make_error_code(std::errc::permission_denied)));
         },
         db::OpenFailure::NoRights,
         {"may not write in its data folder"}},
        {"cannot open for another reason (missing folder)",
         [](const test::TempDataHome&) { return db::classify_open_failure(SQLITE_CANTOPEN, ENOENT); },
         db::OpenFailure::Other,
         {"could not be opened", "Nothing was changed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataHome home;
        const db::OpenFailure kind = c.fail(home);
        EXPECT_EQ(db::to_string(kind), db::to_string(c.kind));
        const OpenFailureWords words = open_failure_words(kind, home.database());
        EXPECT_FALSE(words.title.isEmpty());
        for (const QString& part : c.says) EXPECT_TRUE(words.text.contains(part)) << words.text.toStdString();
        if (kind == db::OpenFailure::NoRights)
            EXPECT_TRUE(words.text.contains(QString::fromStdString(home.data_dir().string())))
                << "the folder is not named: " << words.text.toStdString();
    }
}

// The same with real rights, where the machine lets a folder be closed.
TEST(StartUp, DataFolderWithoutWriteRightsIsNamedAsSuch)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, every folder is writable: the rights case is covered by "
                        "the codes SQLite and the system report (EachReasonIsNamedInTheUsersWords)";
    test::TempDataHome home;
    const fs::path folder = home.data_dir();
    fs::create_directories(folder / "logs");
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    const db::OpenFailure kind = opening_fails(home);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(db::to_string(kind), db::to_string(db::OpenFailure::NoRights));
}

// A first start, or any start, on a disk with a few kilobytes left: SQLite
// cannot make the catalogue's shared-memory file and says "disk I/O error".
// The window names the full disk, its room and what to free; once there is
// room, trying again opens the catalogue with all it held.
TEST(StartUp, AFullDiskIsNamedAndTryingAgainWithRoomOpensTheCatalogue)
{
    test::TempDataHome home;
    db::init();
    db::session_scope(
        [](db::Session& s) { s.execute("INSERT INTO app_setting (\"key\", value) VALUES ('kept', '1')"); });
    db::reset();
    for (const char* suffix : {"-wal", "-shm"}) ASSERT_FALSE(fs::exists(home.database().string() + suffix));
    test::SmallDisk disk(home.data_dir(), 2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    Closed closed;
    disk.fill(16 << 10);
    ASSERT_LT(disk.free_bytes(), 32 << 10);

    QString title, text, details;
    std::string free_text;
    WindowWatch watch(CATALOGUE_CANNOT_OPEN_WINDOW, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        details = box->detailedText();
        free_text = format_bytes(disk.free_bytes());
        disk.make_room();
        QAbstractButton* again = button_named(box, "tryAgain");
        ASSERT_TRUE(again) << "trying again was not offered";
        again->click();
    });
    auto engine = open_catalogue_at_start(nullptr, [](QWidget*) { return false; });

    EXPECT_FALSE(watch.timed_out);
    EXPECT_EQ(watch.times_seen, 1);
    EXPECT_EQ(title, "Catalogue disk full");
    EXPECT_EQ(text.toStdString(),
              "The disk holding the catalogue " + home.database().string() + " is full, with " + free_text +
                  " left: free space on it (empty the trash, or move files you do not need to "
                  "another disk) and try again.\n\nNothing was changed.");
    EXPECT_FALSE(details.isEmpty()) << "SQLite's own words are kept for the details";
    ASSERT_TRUE(engine);
    EXPECT_EQ(db::session_scope([](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM app_setting"); }), 1);
}

// The weekly copy on a full disk says which disk and what to free.
TEST(StartUp, AWeeklyCopyOnAFullDiskNamesTheDisk)
{
    test::TempDataHome home;
    db::init();
    db::reset();
    test::SmallDisk disk(home.data_dir(), 2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    Closed closed;
    auto engine = db::init();
    db::backup_dir();
    disk.fill(0);
    const std::exception_ptr heard = weekly_copy_failure(engine);
    ASSERT_TRUE(heard) << "the failed copy was only logged";
    QMessageBox* box = show_weekly_copy_failure(nullptr, heard);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(
        QString::fromStdString("The disk holding the catalogue (" + home.data_dir().string() + ") is full, with ")))
        << box->text().toStdString();
    EXPECT_FALSE(box->text().contains("database or disk is full")) << box->text().toStdString();
    box->close();
    EXPECT_TRUE(db::snapshots().empty());
}

// A weekly copy that fails is shown, not only logged: on a damaged catalogue
// it is often the first sign of the damage.
TEST(StartUp, FailedWeeklyCopyIsHandedToTheWindowAndShownWithItsReason)
{
    test::TempDataHome home;
    Closed closed;
    db::init();
    db::session_scope([](db::Session& s) {
        for (int i = 0; i < 2000; ++i)
            s.execute("INSERT INTO app_setting (\"key\", value) VALUES (?, ?)", "k" + std::to_string(i),
                      std::string(100, 'v'));
    });
    db::reset();
    test::garble_sqlite_page(home.database(), test::sqlite_root_page(home.database(), "app_setting"));

    const std::exception_ptr heard = weekly_copy_failure(db::init());
    ASSERT_TRUE(heard) << "the failed copy was only logged";

    QMessageBox* box = show_weekly_copy_failure(nullptr, heard);
    ASSERT_TRUE(box);
    EXPECT_EQ(window_named(WEEKLY_COPY_FAILED_WINDOW), box);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().contains("because the catalogue is damaged")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("Database copies")) << box->text().toStdString();
    box->close();
    EXPECT_TRUE(db::snapshots().empty());
}

using test::ReadOnlyFolder;

// A data folder that cannot be written and that has no "ui" folder yet (the
// design's images go there): the design's set-up goes on without it, and the
// start reaches the catalogue, whose window says that the folder cannot be
// written, instead of ending with no window at all.
TEST(StartUp, ReadOnlyDataFolderWithoutItsUiFolderStillShowsTheCatalogueWindow)
{
    test::TempDataHome home;
    QTemporaryDir cache;
    const QByteArray cache_before = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    struct PutBack {
        QByteArray value;
        ~PutBack()
        {
            if (value.isEmpty())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", value);
        }
    } put_back{cache_before};
    db::init();
    db::reset();
    fs::remove_all(home.data_dir() / "ui");
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(home.database().string() + suffix);
    const std::string before = test::read_file(home.database());
    Closed closed;
    std::shared_ptr<db::Engine> engine;
    {
        ReadOnlyFolder read_only(home.data_dir());
        if (!read_only.mounted()) GTEST_SKIP() << read_only.reason();
        QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
        EXPECT_NO_THROW(ui::apply_stored_design(&settings)) << "the design's set-up ended the start";
        EXPECT_FALSE(fs::exists(home.data_dir() / "ui"));
        QString title;
        WindowWatch watch(CATALOGUE_CANNOT_OPEN_WINDOW, [&title](QMessageBox* box) {
            title = box->windowTitle();
            button_named(box, "quit")->click();
        });
        engine = open_catalogue_at_start(nullptr, [](QWidget*) { return false; });
        EXPECT_FALSE(watch.timed_out);
        EXPECT_EQ(watch.times_seen, 1);
        EXPECT_EQ(title, "Catalogue cannot be written");
        engine.reset();
        db::reset();
    }
    EXPECT_EQ(test::read_file(home.database()), before);
}
