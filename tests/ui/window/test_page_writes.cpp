// A page's writes off the window's thread: in the order asked for, a refusal
// reported with nothing stored, and the window's reload answering the page's
// own commit held back while one made elsewhere still reaches the page.
#include "db/engine.h"
#include "db/sqlite.h"
#include "support/event_wait.h"
#include "support/test_support.h"
#include "ui/window/page_writes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace keldary;
using namespace keldary::ui;

namespace {

class PageWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::init();
        db::session_scope(
            [](db::Session& s) { s.exec("CREATE TABLE IF NOT EXISTS note_log (id INTEGER PRIMARY KEY, text TEXT)"); });
    }
    void TearDown() override { db::reset(); }

    static PageWrites::Body append(const std::string& text)
    {
        return [text](db::Session& s) {
            s.execute("INSERT INTO note_log (text) VALUES (?)", text);
            return QVariant(QString::fromStdString(text));
        };
    }
    static std::vector<std::string> stored()
    {
        return db::session_scope([](db::Session& s) {
            std::vector<std::string> out;
            auto& st = s.prepare("SELECT text FROM note_log ORDER BY id");
            while (st.step()) out.push_back(st.get_text(0));
            st.reset();
            return out;
        });
    }

    test::TempDataHome home;
};

}  // namespace

TEST_F(PageWritesTest, WritesRunInOrderOffTheCallersThreadAndReportOnIt)
{
    PageWrites writes(QStringLiteral("page-write"));
    std::vector<QString> done;
    std::vector<bool> on_callers_thread;
    const QThread* caller = QThread::currentThread();
    for (const char* text : {"one", "two", "three"})
        writes.submit(
            [text, caller](db::Session& s) {
                EXPECT_NE(QThread::currentThread(), caller);
                return append(text)(s);
            },
            [&](const QVariant& v) {
                done.push_back(v.toString());
                on_callers_thread.push_back(QThread::currentThread() == caller);
            });
    EXPECT_TRUE(writes.busy());
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    EXPECT_EQ(done, (std::vector<QString>{"one", "two", "three"}));
    EXPECT_EQ(on_callers_thread, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(PageWritesTest, ARefusedWriteStoresNothingAndTheNextStillRuns)
{
    PageWrites writes(QStringLiteral("page-write"));
    std::vector<QString> refused;
    int done = 0;
    writes.submit(
        [](db::Session& s) -> QVariant {
            append("half")(s);
            throw std::runtime_error("the disk is full");
        },
        [&](const QVariant&) { ++done; }, [&](const QString& message) { refused.push_back(message); });
    writes.submit(append("whole"), [&](const QVariant&) { ++done; });
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].contains("the disk is full")) << refused[0].toStdString();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(stored(), std::vector<std::string>{"whole"});
}

TEST_F(PageWritesTest, AReadAfterTheWriteSeesItAndItsFailureIsNoRefusal)
{
    PageWrites writes(QStringLiteral("page-write"));
    QVariant answer;
    bool refused = false;
    writes.submit_then_read(
        append("seen"),
        [](db::Session& s) { return QVariant(qlonglong(s.scalar_int("SELECT COUNT(*) FROM note_log").value_or(0))); },
        [&](const QVariant& v) { answer = v; }, [&](const QString&) { refused = true; });
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    EXPECT_EQ(answer.toLongLong(), 1);

    answer = QVariant(QStringLiteral("untouched"));
    writes.submit_then_read(
        append("kept"), [](db::Session&) -> QVariant { throw std::runtime_error("read broke"); },
        [&](const QVariant& v) { answer = v; }, [&](const QString&) { refused = true; });
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(answer.isValid());  // the owner reads again as it would anyway
    EXPECT_EQ(stored(), (std::vector<std::string>{"seen", "kept"}));
}

TEST_F(PageWritesTest, AReloadHeldDuringAWriteRunsOnlyForACommitMadeElsewhere)
{
    PageWrites writes(QStringLiteral("page-write"));
    int reloads = 0;
    EXPECT_FALSE(writes.hold_reload([&] { ++reloads; }));  // nothing on its way: not held

    // The window answers the page's own commit: nothing more to read.
    writes.submit(append("own"));
    EXPECT_TRUE(writes.hold_reload([&] { ++reloads; }));
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(reloads, 0);

    // Another commit lands after the page's own, while the answer is on its way.
    writes.submit(append("own again"), [](const QVariant&) {
        db::session_scope(
            [](db::Session& s) { s.execute("INSERT INTO note_log (text) VALUES (?)", std::string("elsewhere")); });
    });
    EXPECT_TRUE(writes.hold_reload([&] { ++reloads; }));
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    EXPECT_EQ(reloads, 1);
}

TEST_F(PageWritesTest, StoppingDropsTheWaitingWritesAndReportsNothing)
{
    PageWrites writes(QStringLiteral("page-write"));
    int reports = 0;
    for (int i = 0; i < 20; ++i)
        writes.submit(
            append("w" + std::to_string(i)), [&](const QVariant&) { ++reports; }, [&](const QString&) { ++reports; });
    writes.stop();
    EXPECT_FALSE(writes.busy());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
    EXPECT_LE(stored().size(), 1u);  // at most the one that was running
}

TEST_F(PageWritesTest, AWriteThatReadsFirstWaitsForALockHeldElsewhereInsteadOfFailing)
{
    // A scan holds the write lock; the write reads before it writes, as a
    // rename or a mosaic change does. It waits for the lock and then lands.
    auto engine = db::init();
    db::Connection scan(engine->path().string());
    db::configure_connection(scan);
    scan.exec("BEGIN IMMEDIATE");
    scan.exec("INSERT INTO note_log (text) VALUES ('scan')");
    PageWrites writes(QStringLiteral("page-write"));
    std::vector<QString> refused;
    QVariant answer;
    std::atomic<bool> held_at_start{false};
    writes.submit(
        [&held_at_start](db::Session& s) {
            // A unit that has read before it asks for the lock cannot wait for
            // it (SQLite fails it at once to avoid a deadlock): the write holds
            // the lock from its start.
            held_at_start = sqlite3_txn_state(s.conn().handle(), "main") == SQLITE_TXN_WRITE;
            const int64_t before = s.scalar_int("SELECT COUNT(*) FROM note_log").value_or(-1);
            append("after " + std::to_string(before))(s);
            return QVariant(qlonglong(before));
        },
        [&](const QVariant& v) { answer = v; }, [&](const QString& message) { refused.push_back(message); });
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(writes.busy());
    scan.exec("COMMIT");
    ASSERT_TRUE(test::wait_for([&] { return !writes.busy(); }, 20000));
    EXPECT_TRUE(refused.empty()) << refused.front().toStdString();
    EXPECT_TRUE(held_at_start.load());
    EXPECT_EQ(answer.toLongLong(), 1);  // it read what the scan had stored
    EXPECT_EQ(stored(), (std::vector<std::string>{"scan", "after 1"}));
}

// Another program holds the catalogue's write lock: a change made in the
// window that cannot start within a short wait is said to wait for the busy
// catalogue, and lands, with the notice gone, once the lock is free.
TEST_F(PageWritesTest, AWriteWaitingForAnotherProgramsLockSaysSoAndLosesNothing)
{
    auto engine = db::init();
    db::Connection other(engine->path().string());
    db::configure_connection(other);
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO note_log (text) VALUES ('other program')");
    auto& notice = CatalogueWaitNotice::instance();
    ASSERT_FALSE(notice.waiting());
    std::vector<bool> told;
    QObject::connect(&notice, &CatalogueWaitNotice::changed, &notice, [&](bool waiting) { told.push_back(waiting); });
    PageWrites writes(QStringLiteral("page-write"));
    bool done = false;
    writes.submit(append("rating"), [&](const QVariant&) { done = true; });
    ASSERT_TRUE(test::wait_for([&] { return notice.waiting(); }, 20000));
    EXPECT_TRUE(CatalogueWaitNotice::text().contains("busy")) << CatalogueWaitNotice::text().toStdString();
    EXPECT_TRUE(writes.busy());
    other.exec("COMMIT");
    ASSERT_TRUE(test::wait_for([&] { return done && !notice.waiting(); }, 20000));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"other program", "rating"}));

    // A write that gets the lock at once says nothing.
    told.clear();
    done = false;
    writes.submit(append("quick"), [&](const QVariant&) { done = true; });
    ASSERT_TRUE(test::wait_for([&] { return done; }, 20000));
    EXPECT_TRUE(told.empty());
}
