// The process-wide engine, units of work and the database reset.
#include "base/errors.h"
#include "db/engine.h"
#include "db/migrations.h"
#include "db/models.h"
#include "db/schema.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace keldary;
using namespace keldary::db;
namespace fs = std::filesystem;

namespace {

class EngineTest : public ::testing::Test {
protected:
    void TearDown() override { set_script_location(std::nullopt); }
    test::TempDataHome home;
};

int64_t add_project(const std::string& name)
{
    return session_scope([&](Session& s) {
        Project p;
        p.name = name;
        insert(s, p);
        return p.id;
    });
}

int64_t count(const std::string& table)
{
    return session_scope([&](Session& s) { return s.scalar_int("SELECT count(*) FROM " + table).value_or(-1); });
}

std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.find(".reset-") != std::string::npos) out.push_back(name);
    }
    return out;
}

}  // namespace

TEST_F(EngineTest, FirstUnitOfWorkOpensTheUsersCatalogue)
{
    EXPECT_FALSE(current_engine());
    EXPECT_FALSE(fs::exists(home.database()));
    EXPECT_EQ(count("frame"), 0);
    EXPECT_TRUE(fs::exists(home.database()));
    ASSERT_TRUE(current_engine());
    EXPECT_EQ(current_engine()->path(), home.database());
    session_scope([](Session& s) {
        EXPECT_EQ(s.scalar_text("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(s.scalar_int("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(s.scalar_int("PRAGMA synchronous"), 1);
    });
}

TEST_F(EngineTest, ErrorInTheBodyStoresNothingAndReachesTheCaller)
{
    try {
        session_scope([](Session& s) {
            Project p;
            p.name = "kept?";
            insert(s, p);
            throw LookupError("no such target");
        });
        FAIL() << "no error";
    } catch (const LookupError& e) {
        EXPECT_STREQ(e.what(), "no such target");
    }
    EXPECT_EQ(count("project"), 0);
    EXPECT_FALSE(current_engine()->connection().in_transaction());
    // A refused commit-time write rolls back as well.
    EXPECT_THROW(session_scope([](Session& s) {
                     Frame f;
                     f.storage_location_id = 99;
                     f.relative_path = "x";
                     insert(s, f);
                 }),
                 IntegrityError);
    EXPECT_EQ(count("frame"), 0);
}

TEST_F(EngineTest, InitKeepsTheFirstFileAndResetIsHarmless)
{
    reset();
    reset();
    fs::create_directories(home.data_dir());
    auto first = init(home.data_dir() / "first.sqlite3");
    auto again = init(home.data_dir() / "second.sqlite3");
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(again->path(), home.data_dir() / "first.sqlite3");
    EXPECT_FALSE(fs::exists(home.data_dir() / "second.sqlite3"));
    reset();
    reset();
    EXPECT_FALSE(current_engine());
}

TEST_F(EngineTest, FailedInitKeepsNothing)
{
    set_script_location(home.root() / "no-migrations");
    EXPECT_THROW(init(), MigrationError);
    EXPECT_FALSE(current_engine());
    set_script_location(std::nullopt);
    EXPECT_NO_THROW(init());
    EXPECT_TRUE(current_engine());
}

TEST_F(EngineTest, UnitsOfWorkNest)
{
    add_project("outer");
    session_scope([](Session& outer) {
        Project p;
        p.name = "pending";
        insert(outer, p);
        // An inner unit of work has its own connection and sees committed rows only.
        Connection* inner_conn = nullptr;
        int64_t seen = session_scope([&](Session& inner) {
            inner_conn = &inner.conn();
            return inner.scalar_int("SELECT count(*) FROM project").value_or(0);
        });
        EXPECT_EQ(seen, 1);
        EXPECT_NE(inner_conn, &outer.conn());
    });
    EXPECT_EQ(count("project"), 2);
}

TEST_F(EngineTest, WorkerThreadConnectionsEnforceForeignKeys)
{
    session_scope([](Session& s) {
        StorageLocation loc;
        loc.label = "Disk";
        loc.volume_id = "vol-1";
        insert(s, loc);
        Frame f;
        f.storage_location_id = loc.id;
        f.relative_path = "a.fits";
        insert(s, f);
    });
    std::string outcome;
    std::thread worker([&] {
        try {
            session_scope([](Session& s) { s.execute("DELETE FROM storage_location"); });
            outcome = "deleted";
        } catch (const IntegrityError&) {
            outcome = "refused";
        }
    });
    worker.join();
    EXPECT_EQ(outcome, "refused");
    EXPECT_EQ(count("storage_location"), 1);
}

TEST_F(EngineTest, ShortLivedThreadsLeaveNoConnectionOpen)
{
    auto engine = init();
    session_scope([](Session& s) { s.execute("SELECT 1"); });
    const size_t before = engine->open_connection_count();
    // Job threads come and go; each one's connections close when it ends,
    // nested units of work included.
    for (int i = 0; i < 20; ++i) {
        std::thread job([] {
            session_scope([](Session& outer) {
                outer.execute("SELECT 1");
                session_scope([](Session& inner) { inner.execute("SELECT 1"); });
            });
        });
        job.join();
    }
    EXPECT_EQ(engine->open_connection_count(), before);

    // On an engine opened anew, the same holds.
    reset();
    std::thread after([] { EXPECT_EQ(count("project"), 0); });
    after.join();
    EXPECT_EQ(init()->open_connection_count(), 0u);
}

namespace {

// Runs body on a thread of its own that ends before this returns, as a job's
// thread does; gives the handle of the connection its unit of work had.
sqlite3* on_a_thread_that_ends(const std::function<void(Session&)>& body)
{
    sqlite3* handle = nullptr;
    std::thread job([&] {
        session_scope([&](Session& s) {
            handle = s.conn().handle();
            body(s);
        });
    });
    job.join();
    return handle;
}

}  // namespace

// Each job runs on a thread of its own; the connection of one that ended is
// the next one's, warm, instead of a new one each time.
TEST_F(EngineTest, AThreadTakesTheConnectionAnEndedThreadHandedBack)
{
    auto engine = init();
    sqlite3* first = on_a_thread_that_ends([](Session& s) { s.execute("SELECT count(*) FROM project"); });
    EXPECT_EQ(engine->idle_connection_count(), 1u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(on_a_thread_that_ends([](Session& s) { s.execute("SELECT 1"); }), first);
    }
    EXPECT_EQ(engine->idle_connection_count(), 1u);
    // A nested unit of work needs a second one; both are kept, up to the bound.
    std::thread nested(
        [] { session_scope([](Session&) { session_scope([](Session& inner) { inner.execute("SELECT 1"); }); }); });
    nested.join();
    EXPECT_EQ(engine->idle_connection_count(), 2u);
}

// A connection taken from the idle ones never carries a snapshot over: the
// first read sees every commit made since, also after a read that the ended
// thread left stepped halfway and never reset.
TEST_F(EngineTest, ATakenConnectionSeesTheLatestCommit)
{
    auto engine = init();
    add_project("M 31");
    add_project("M 33");
    sqlite3* halfway = nullptr;
    std::thread reader([&] {
        Connection& conn = engine->connection();
        halfway = conn.handle();
        conn.exec("BEGIN");
        Statement& st = conn.cached("SELECT name FROM project ORDER BY name");
        ASSERT_TRUE(st.step());
        conn.cached("SELECT count(*) FROM project").step();
        // Neither the transaction nor the statements are ended here.
    });
    reader.join();
    ASSERT_EQ(engine->idle_connection_count(), 1u);
    add_project("M 81");  // committed by another connection after the read began
    int64_t seen = -1;
    sqlite3* taken =
        on_a_thread_that_ends([&](Session& s) { seen = s.scalar_int("SELECT count(*) FROM project").value_or(-1); });
    EXPECT_EQ(taken, halfway);
    EXPECT_EQ(seen, 3);
    // The old snapshot no longer pins the log: a write goes through.
    add_project("M 82");
    EXPECT_EQ(count("project"), 4);
}

// A read stopped part-way (a newer request, the window closing) ends with
// its statement interrupted; the connection goes on serving the next thread.
TEST_F(EngineTest, AStoppedReadLeavesAReusableConnection)
{
    auto engine = init();
    add_project("M 31");
    auto stop = std::make_shared<std::atomic<bool>>(false);
    sqlite3* stopped = nullptr;
    std::string outcome;
    std::thread job([&] {
        StopStatementsWhen stopping(stop);
        try {
            session_scope([&](Session& s) {
                stopped = s.conn().handle();
                std::thread stopper([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    stop->store(true);
                });
                try {
                    s.scalar_int("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                                 " SELECT count(*) FROM n");
                } catch (...) {
                    stopper.join();
                    throw;
                }
                stopper.join();
            });
            outcome = "ran to its end";
        } catch (const DatabaseError&) {
            outcome = "stopped";
        }
    });
    job.join();
    ASSERT_EQ(outcome, "stopped");
    ASSERT_EQ(engine->idle_connection_count(), 1u);
    add_project("M 33");
    int64_t seen = -1;
    EXPECT_EQ(on_a_thread_that_ends([&](Session& s) {
                  seen = s.scalar_int("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
                                      " SELECT count(*) FROM n, (SELECT count(*) AS c FROM project) WHERE c = 2")
                             .value_or(-1);
              }),
              stopped);
    EXPECT_EQ(seen, 50000);
}

// Many job threads at once, coming and going: a connection is never in two
// threads' hands at the same time, the idle ones stay few, and they are
// reused rather than opened anew.
TEST_F(EngineTest, NoConnectionServesTwoThreadsAtOnce)
{
    auto engine = init();
    add_project("M 31");
    std::mutex mutex;
    std::set<sqlite3*> in_use;
    std::set<sqlite3*> ever;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> spawners;
    for (int t = 0; t < 6; ++t)
        spawners.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                std::thread job([&] {
                    session_scope([&](Session& s) {
                        sqlite3* h = s.conn().handle();
                        {
                            std::lock_guard lock(mutex);
                            if (!in_use.insert(h).second) ++overlaps;
                            ever.insert(h);
                        }
                        s.scalar_int("SELECT count(*) FROM project");
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        std::lock_guard lock(mutex);
                        in_use.erase(h);
                    });
                });
                job.join();
            }
        });
    for (auto& s : spawners) s.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_LE(engine->idle_connection_count(), Engine::kIdleConnections);
    EXPECT_LT(ever.size(), 90u) << "no connection was reused";
}

// Closing the engine closes the idle connections too, and the log goes with
// the last of them; a thread that ends after the close keeps nothing open.
TEST_F(EngineTest, DisposeClosesTheIdleConnections)
{
    auto engine = init();
    on_a_thread_that_ends([](Session& s) { s.execute("SELECT 1"); });
    on_a_thread_that_ends([](Session&) { session_scope([](Session& inner) { inner.execute("SELECT 1"); }); });
    ASSERT_EQ(engine->idle_connection_count(), 2u);
    std::atomic<bool> go{false}, holding{false};
    std::thread late([&] {
        engine->connection().exec("SELECT 1");
        holding = true;
        while (!go) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    reset();  // the engine object lives on in `engine`
    EXPECT_EQ(engine->idle_connection_count(), 0u);
    EXPECT_FALSE(fs::exists(home.database().string() + "-wal"));
    go = true;
    late.join();
    EXPECT_EQ(engine->idle_connection_count(), 0u);
    EXPECT_EQ(engine->open_connection_count(), 0u);
}

TEST_F(EngineTest, ResetDatabaseLeavesAnEmptyCatalogueAtTheHead)
{
    add_project("M 31");
    session_scope([](Session& s) { put_setting(s, "features", Json{{"orbel", true}}); });
    auto before = current_engine();
    reset_database();
    EXPECT_NE(current_engine().get(), before.get());
    before.reset();
    for (const auto& t : schema::tables()) EXPECT_EQ(count(t.name), 0) << t.name;
    EXPECT_EQ(stored_revision(*current_engine()), head_revision(migrations_dir()));
    EXPECT_TRUE(leftovers(home.data_dir()).empty());
    // The next unit of work writes to the new file at once.
    add_project("M 33");
    EXPECT_EQ(count("project"), 1);
    reset();
    // Nothing from the old catalogue comes back from a stale log.
    EXPECT_EQ(count("app_setting"), 0);
}

TEST_F(EngineTest, FailedResetKeepsTheOldCatalogueOpen)
{
    add_project("M 31");
    // Scripts without their environment: a catalogue at the head still opens,
    // a new one cannot be stamped.
    fs::path broken = home.root() / "broken-migrations";
    fs::create_directories(broken);
    fs::copy(migrations_dir(), broken, fs::copy_options::recursive);
    fs::remove(broken / kEnvironmentFile);
    set_script_location(broken);
    EXPECT_THROW(reset_database(), MigrationError);
    ASSERT_TRUE(current_engine());
    EXPECT_EQ(current_engine()->path(), home.database());
    EXPECT_EQ(count("project"), 1);
    EXPECT_TRUE(leftovers(home.data_dir()).empty());
}

TEST_F(EngineTest, ResetRefusesWhileAnotherConnectionReadsTheOldCatalogue)
{
    add_project("M 31");
    // Rows committed to the log only: deleting the log would lose them.
    Connection reader(home.database().string());
    reader.exec("BEGIN");
    auto st = reader.prepare("SELECT count(*) FROM project");
    ASSERT_TRUE(st->step());
    EXPECT_THROW(reset_database(), OSError);
    st.reset();
    reader.exec("COMMIT");
    EXPECT_EQ(current_engine()->path(), home.database());
    EXPECT_EQ(count("project"), 1);
    EXPECT_TRUE(leftovers(home.data_dir()).empty());
}

TEST_F(EngineTest, ResetOfAnotherFileReopensTheEngineOnIt)
{
    fs::create_directories(home.data_dir());
    fs::path other = home.data_dir() / "other.sqlite3";
    reset_database(other);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(current_engine()->path(), other);
    EXPECT_EQ(count("project"), 0);
    EXPECT_FALSE(fs::exists(home.database()));
}

namespace {

// The log's state as the shared index file records it (the layout SQLite
// documents for it): the last committed page of the log, and how many of its
// pages are already in the catalogue file.
struct LogState {
    uint32_t pages = 0;
    uint32_t folded = 0;
};

LogState log_state(const fs::path& database)
{
    const std::string shm = test::read_file(database.string() + "-shm");
    LogState s;
    if (shm.size() < 100) return s;
    std::memcpy(&s.pages, shm.data() + 16, 4);
    std::memcpy(&s.folded, shm.data() + 96, 4);
    return s;
}

// A commit that leaves well over the 1,000 pages that call for a checkpoint.
void write_pages(int pages)
{
    session_scope([&](Session& s) {
        s.exec("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
        s.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                  " INSERT INTO filler (b) SELECT randomblob(3900) FROM n",
                  pages);
    });
}

size_t thread_count()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace

// The commit that leaves a large log returns without folding it into the file;
// the engine's checkpointer does that, and once it has, the next commit starts
// the log from its beginning again.
TEST_F(EngineTest, ALargeCommitLeavesTheCheckpointToTheCheckpointer)
{
    auto engine = init();
    auto& checkpointer = engine->checkpointer();
    const uint64_t runs_before = checkpointer.runs();
    {
        auto held = checkpointer.hold();
        write_pages(1500);
        const LogState after_commit = log_state(home.database());
        EXPECT_GE(after_commit.pages, 1000u);
        EXPECT_LT(after_commit.folded, after_commit.pages) << "the committing call checkpointed";
    }
    checkpointer.wait_until_idle();
    EXPECT_GT(checkpointer.runs(), runs_before);
    const LogState folded = log_state(home.database());
    EXPECT_EQ(folded.folded, folded.pages);

    // Steady writing: each large commit is folded in behind it, and the log
    // starts over instead of growing.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        write_pages(1200);
        checkpointer.wait_until_idle();
        const LogState s = log_state(home.database());
        EXPECT_EQ(s.folded, s.pages);
        EXPECT_LT(s.pages, 1500u) << "the log was not started over";
    }
    add_project("M 31");
    EXPECT_LT(log_state(home.database()).pages, 50u);
}

// Closing the engine while its checkpointer copies a large log: the thread is
// joined, nothing committed is lost, the log goes with the last connection as
// before, and catalogues opened and closed one after another leave no thread.
TEST_F(EngineTest, ClosingTheEngineWhileItCheckpointsIsSafe)
{
    const size_t threads_before = thread_count();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto engine = init();
        {
            auto held = engine->checkpointer().hold();
            write_pages(6000);
        }
        // The hold ends: the checkpoint starts, and the close meets it
        // early (round 0), part-way or after it.
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(round * 15));
        engine.reset();
        reset();
        EXPECT_FALSE(fs::exists(home.database().string() + "-wal"));
        EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM filler"); }),
                  6000 * (round + 1));
        reset();
    }
    EXPECT_EQ(thread_count(), threads_before);
}

// A connection opened outside an engine has no checkpointer: its own commit
// folds the log in, as it always did.
TEST_F(EngineTest, AConnectionWithoutAnEngineCheckpointsItself)
{
    init();
    reset();
    {
        Connection conn(home.database().string());
        configure_connection(conn);
        Session s(conn);
        s.exec("CREATE TABLE filler (b BLOB)");
        s.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
                  " INSERT INTO filler (b) SELECT randomblob(3900) FROM n");
        s.commit();
        const LogState st = log_state(home.database());
        EXPECT_GE(st.pages, 1000u);
        EXPECT_EQ(st.folded, st.pages);
    }
}

// A value that cannot be bound must not leave the statement running with the
// values of its previous run.
TEST(Statement, ABindThatFailsIsAnError)
{
    db::Connection c(":memory:");
    c.exec("CREATE TABLE t (v INTEGER)");
    auto st = c.prepare("INSERT INTO t (v) VALUES (?)");
    st->bind(1, 1);
    EXPECT_TRUE(!st->step());
    // Stepped but not reset: SQLite refuses the new value.
    EXPECT_THROW(st->bind(1, 2), DatabaseError);
    st->reset();
    EXPECT_THROW(st->bind(2, 2), DatabaseError);  // no such parameter
    st->bind(1, 3).run();
    auto read = c.prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->get_text(0), "1,3");
}
