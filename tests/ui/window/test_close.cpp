// The window's close while work is under way or the window waits: each case
// holds the work at a known point that only the test lets go of, and the close
// must end without it (a close that waited ends only after the release).
#include "base/threads.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "support/event_wait.h"
#include "support/held_disk_writes.h"
#include "support/test_support.h"
#include "test_scan_files.h"
#include "ui/window/main_window.h"
#include "ui/window/page.h"
#include "ui/window/scan_worker.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// Lets held work go after a long while at the latest, so a close that waits
// for it fails the test instead of hanging it; released() says whether it did.
class Release {
public:
    explicit Release(std::atomic<bool>& flag) : flag_(flag)
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) flag_ = true;
        });
    }
    ~Release()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        flag_ = true;
    }
    bool released() const { return flag_.load(); }

private:
    std::atomic<bool>& flag_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// ---- a frame write held in the middle of a batch

std::atomic<bool> g_write_reached{false};
std::atomic<bool> g_write_released{false};

// Called by a trigger on every frame row the scan inserts: keeps the insert
// running (statements of its own, each a few thousand steps, so a stop of the
// connection's statements can end it as it ends a long write) until released.
void held_write(sqlite3_context* context, int, sqlite3_value**)
{
    g_write_reached = true;
    sqlite3* db = sqlite3_context_db_handle(context);
    while (!g_write_released) {
        const int rc = sqlite3_exec(db,
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                                    " SELECT count(*) FROM n",
                                    nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    }
    sqlite3_result_int(context, 1);
}

int add_held_write(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(db, "held_write", 0, SQLITE_UTF8, nullptr, held_write, nullptr, nullptr);
}

// Every connection opened while it lives knows held_write().
class HeldWriteFunction {
public:
    HeldWriteFunction()
    {
        g_write_reached = false;
        g_write_released = false;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_held_write));
    }
    ~HeldWriteFunction() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(add_held_write)); }
};

// ---- a commit held by a stalled disk

test::HeldDiskWrites* g_disk = nullptr;

bool is_log(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0; }

// Called by a trigger on the first frame row a write inserts: from then on
// the disk holds the log's writes, so the first one held is that write's
// commit.
void stall_disk(sqlite3_context* context, int, sqlite3_value**)
{
    if (g_disk) g_disk->hold(is_log);
    sqlite3_result_int(context, 1);
}

int add_stall_disk(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(db, "stall_disk", 0, SQLITE_UTF8, nullptr, stall_disk, nullptr, nullptr);
}

int64_t count(const std::string& sql)
{
    return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
}

Page* blank_page(Section, QWidget* parent) { return new Page(parent, {}); }

class WindowClose : public ::testing::Test {
protected:
    test::TempDataHome home;
};

}  // namespace

// A scan of many new frames writes them in one unit of work that takes
// seconds at a hundred thousand frames. Closed while it writes, the window
// ends the write where it is: nothing of the scan is kept (no frame, no row
// of the name index, every held index and trigger back), and scanning the
// folder again adds every frame.
TEST_F(WindowClose, DuringAScansWriteEndsWithoutWaitingForTheBatch)
{
    const fs::path captures = home.root() / "captures";
    constexpr int FILES = 300;  // more than one batch of rows
    for (int i = 0; i < FILES; ++i)
        test::write_capture(captures / "2024-10-05" / ("M31_Ha_" + std::to_string(i) + ".fits"));
    const HeldWriteFunction function;
    db::reset();  // every connection from here on knows the function
    const std::string schema_before = test::schema_text();
    db::session_scope([](db::Session& s) {
        s.exec("CREATE TRIGGER test_held_write AFTER INSERT ON frame BEGIN SELECT held_write(); END");
    });
    {
        MainWindow window(blank_page);
        window._start_scan(QString::fromStdString(captures.string()));
        ASSERT_TRUE(test::wait_for([] { return g_write_reached.load(); }, 120000)) << "the write never began";
        const Release release(g_write_released);
        window.close();
        EXPECT_FALSE(release.released()) << "the close waited for the batch being written";
        EXPECT_FALSE(window.scan_controller()->busy());
    }
    db::session_scope([](db::Session& s) { s.exec("DROP TRIGGER test_held_write"); });
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
    // No file name is indexed for a frame that is not there.
    EXPECT_EQ(count("SELECT count(*) FROM frame_name_search_terms"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame_name_search_hold"), 0);
    EXPECT_EQ(test::schema_text(), schema_before);

    ScanController again;
    std::optional<scanner::ScanResult> result;
    QObject::connect(&again, &ScanController::finished, [&](const scanner::ScanResult& r) { result = r; });
    ASSERT_TRUE(again.start(captures));
    ASSERT_TRUE(test::wait_for([&] { return result.has_value(); }, 120000));
    EXPECT_EQ(result->frames_added, FILES);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), FILES);
    EXPECT_GT(count("SELECT count(*) FROM frame_name_search_terms"), 0);
}

// On a disk that holds every write (a network home, a failing disk), a close
// while a scan's commit is being written: the window is off the screen before
// any of its work is stopped, the close returns with the commit still held,
// and the commit then finishes on its own thread, keeping every frame of it,
// while the process's end knows what it waits for.
TEST_F(WindowClose, DuringACommitOnAStalledDiskHidesAtOnceAndLeavesTheCommitToFinish)
{
    const fs::path captures = home.root() / "captures";
    constexpr int FILES = 30;
    for (int i = 0; i < FILES; ++i)
        test::write_capture(captures / "2024-10-05" / ("M31_Ha_" + std::to_string(i) + ".fits"));
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_stall_disk));
    db::reset();  // every connection from here on knows the function and writes through the disk
    test::HeldDiskWrites disk(home.data_dir());
    g_disk = &disk;
    db::session_scope([](db::Session& s) {
        s.exec("CREATE TRIGGER test_stall_disk AFTER INSERT ON frame WHEN NEW.id = (SELECT min(id) FROM frame) "
               "BEGIN SELECT stall_disk(); END");
    });
    std::vector<std::string> seen;
    {
        MainWindow window(blank_page);
        window.show();
        QObject::connect(&window, &MainWindow::closing,
                         [&] { seen.push_back(window.isVisible() ? "close began on screen" : "close began hidden"); });
        window._start_scan(QString::fromStdString(captures.string()));
        ASSERT_TRUE(disk.wait_until_a_write_is_held()) << "the scan never committed";
        const auto waited_for = work_the_end_waits_for();
        EXPECT_EQ(waited_for, std::vector<std::string>{"thread 'scan' writes its commit to the catalogue"});
        window.close();
        EXPECT_FALSE(disk.outwaited()) << "the close waited for the commit";
        EXPECT_EQ(seen, std::vector<std::string>{"close began hidden"});
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(wait_for_threads_left_running(0), std::vector<std::string>{"scan"});
        disk.release();
        EXPECT_TRUE(wait_for_threads_left_running(60000).empty());
        EXPECT_TRUE(work_the_end_waits_for().empty());
    }
    g_disk = nullptr;
    db::session_scope([](db::Session& s) { s.exec("DROP TRIGGER test_stall_disk"); });
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(add_stall_disk));
    EXPECT_EQ(count("SELECT count(*) FROM frame"), FILES);
}
