// The notice after each commit, and statements that stop with their job.
#include "base/errors.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>

using namespace keldary;
using namespace keldary::db;

namespace {

// Fixture that registers one listener and collects the notices it receives. Tests commit from
// worker threads as well, and the listener runs on the committing thread, so the mutex guards what
// the listener and the test body share.
class ChangeNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        init();
        // The listener captures this, so the returned handle is kept in the fixture and dropped in
        // TearDown while the members it writes to still exist.
        listening = listen_for_changes([this](const ChangeNotice& n) {
            std::lock_guard lock(mutex);
            notices.push_back(n);
            // Told after the commit: another connection already reads it.
            Connection other(init()->path().string());
            auto st = other.prepare("SELECT count(*) FROM observing_site");
            st->step();
            sites_seen.push_back(st->get_int(0));
        });
    }
    void TearDown() override
    {
        listening.reset();
        reset();
    }
    std::vector<ChangeNotice> taken()
    {
        std::lock_guard lock(mutex);
        // Exchanging with an empty vector drains the list, so a second call in a test returns only
        // what was told since the first. Checks for exactly one notice depend on that.
        return std::exchange(notices, {});
    }

    test::TempDataHome home;
    std::shared_ptr<void> listening;
    std::mutex mutex;
    std::vector<ChangeNotice> notices;
    // One count per notice, in order. Unlike notices it is not drained by taken(), so back()
    // belongs to the latest commit.
    std::vector<int64_t> sites_seen;
};

void add_site(Session& s, const std::string& name)
{
    // Writes inside the caller's unit of work and commits nothing itself: the row is told, or
    // rolled back, with whatever else that unit does.
    s.execute("INSERT INTO observing_site (name, latitude, longitude, color) VALUES (?, 50.0, 8.0, '#336699')", name);
}

}  // namespace

TEST_F(ChangeNoticeTest, OneNoticeAfterEachCommitNamingWhatChanged)
{
    session_scope([](Session& s) {
        add_site(s, "Garden");
        add_site(s, "Hill");
        s.execute("INSERT INTO filter_definition (raw_name, kind) VALUES ('Ha', 'narrowband')");
    });
    auto got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].touches(ChangeKind::Sites));
    EXPECT_TRUE(got[0].touches(ChangeKind::Filters));
    EXPECT_FALSE(got[0].touches(ChangeKind::Frames));
    // Two sites were inserted but the table is named once, because tables is a set; it also
    // compares in sorted order, whichever table was written first.
    EXPECT_EQ(got[0].tables, (std::set<std::string>{"filter_definition", "observing_site"}));
    EXPECT_EQ(got[0].serial, last_change_serial());
    EXPECT_EQ(sites_seen.back(), 2);

    // Nothing commits between this read and the update, so the update's notice must carry exactly
    // before + 1.
    const uint64_t before = last_change_serial();
    session_scope([](Session& s) { s.execute("UPDATE observing_site SET name = 'Garden 2' WHERE name = 'Garden'"); });
    got = taken();
    ASSERT_EQ(got.size(), 1u);
    // Compares the whole mask where touches() would test one kind: a Filters bit left over from
    // the first commit would fail here.
    EXPECT_EQ(got[0].kinds, uint32_t(ChangeKind::Sites));
    EXPECT_EQ(got[0].serial, before + 1);
}

TEST_F(ChangeNoticeTest, ReadsAndRollbacksTellNothing)
{
    session_scope([](Session& s) { s.scalar_int("SELECT count(*) FROM frame"); });
    // The insert succeeds before the throw, so there is a gathered change to discard. The
    // exception must also pass through session_scope unchanged.
    EXPECT_THROW(session_scope([](Session& s) {
                     add_site(s, "Garden");
                     throw ValueError("refused");
                 }),
                 ValueError);
    EXPECT_TRUE(taken().empty());
    // What the rolled-back unit wrote is not told with the next commit.
    session_scope([](Session& s) { s.execute("INSERT INTO app_setting (key, value) VALUES ('k', 'v')"); });
    auto got = taken();
    ASSERT_EQ(got.size(), 1u);
    // Equality matters again: had the rolled-back site insert been kept, the mask would hold Sites
    // beside Settings.
    EXPECT_EQ(got[0].kinds, uint32_t(ChangeKind::Settings));
}

TEST_F(ChangeNoticeTest, CommitsOnOtherThreadsAreToldThere)
{
    std::thread::id told_on;
    // A second listener next to the fixture's; the same commit reaches both. The handle is
    // declared after told_on, so it is released before the variable its listener writes to.
    auto on_thread = listen_for_changes([&](const ChangeNotice&) { told_on = std::this_thread::get_id(); });
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        session_scope([](Session& s) { add_site(s, "Hill"); });
    });
    // The join orders the worker's writes before the reads below, so neither thread id needs a
    // lock.
    t.join();
    EXPECT_EQ(told_on, worker);
    EXPECT_EQ(taken().size(), 1u);
}

// Checks the mapping from table name to kind. Several tables may share a kind, as frame,
// pipeline_artifact and frame_header do, and a name that is not known gives Other instead of
// failing.
TEST(ChangeKindOfTable, EveryTableHasItsKind)
{
    const std::pair<const char*, ChangeKind> rows[] = {
        {"frame", ChangeKind::Frames},
        {"pipeline_artifact", ChangeKind::Frames},
        {"frame_header", ChangeKind::Frames},
        {"session", ChangeKind::Blocks},
        {"project", ChangeKind::Projects},
        {"capture_goal", ChangeKind::Projects},
        {"equipment_alias", ChangeKind::Equipment},
        {"equipment_setup", ChangeKind::Equipment},
        {"filter_definition", ChangeKind::Filters},
        {"observing_site", ChangeKind::Sites},
        {"calibration_exclusion", ChangeKind::Calibration},
        {"app_setting", ChangeKind::Settings},
        {"analysis_profile", ChangeKind::Settings},
        {"storage_location", ChangeKind::Storage},
        {"something_new", ChangeKind::Other},
    };
    for (const auto& [table, kind] : rows) {
        SCOPED_TRACE(table);
        EXPECT_EQ(change_kind_of_table(table), kind);
    }
}

namespace {

// A read that runs for minutes unless it is stopped.
constexpr const char* kEndlessRead =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000000) SELECT sum(i) FROM n";

}  // namespace

TEST_F(ChangeNoticeTest, AStoppedThreadsStatementEndsAtOnce)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    std::string error;
    std::thread reader([&] {
        // Declared on the reading thread and before the unit of work, so it is in force when the
        // statement starts and outlives the session.
        StopStatementsWhen stopping(stop);
        try {
            session_scope([&](Session& s) {
                started = true;
                s.scalar_int(kEndlessRead);
            });
        } catch (const DatabaseError& e) {
            error = e.what();
        }
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // started is set just before the read, not by it; the pause gives the statement time to be
    // running when the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The read never ends unless it is stopped: the join returning, with the
    // interrupt as the read's error, shows the stop reached the statement.
    stop->store(true);
    reader.join();
    // Any DatabaseError would fill error, so the text is checked too: only SQLite's interrupt
    // message shows that the stop ended the read.
    EXPECT_NE(error.find("interrupt"), std::string::npos) << error;
    // The thread's connection works for the next unit of work.
    std::thread after([] { EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT 1"); }), 1); });
    after.join();
}

TEST_F(ChangeNoticeTest, AStoppedThreadGivesUpWaitingForTheWriterLock)
{
    Connection holder(init()->path().string());
    // BEGIN IMMEDIATE takes the writer lock at once, without a write, so the insert on the other
    // connection has to wait.
    holder.exec("BEGIN IMMEDIATE");
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    bool refused = false;
    std::thread writer([&] {
        StopStatementsWhen stopping(stop);
        // Unstopped, this wait for the lock would outlast the test by far:
        // the join below returning shows the stop ended it.
        LimitLockWait a_day(std::chrono::hours(24));
        try {
            session_scope([&](Session& s) {
                started = true;
                add_site(s, "Garden");
            });
        } catch (const DatabaseError&) {
            refused = true;
        }
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Leaves the writer time to get from setting started into its wait for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop->store(true);
    writer.join();
    EXPECT_TRUE(refused);
    // Ends the first transaction before the next BEGIN, which SQLite refuses inside an open one.
    holder.exec("ROLLBACK");
    // Without a stop the wait goes on until the lock is free.
    holder.exec("BEGIN IMMEDIATE");
    std::thread patient([] { session_scope([](Session& s) { add_site(s, "Hill"); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.exec("COMMIT");
    patient.join();
    // Only Hill is stored: the stopped writer's Garden left no row behind.
    EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM observing_site"); }), 1);
}

TEST_F(ChangeNoticeTest, FrameAndOutputRowsWrittenAreToldById)
{
    const auto [first, second, output] = session_scope([](Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Disk', 'vol-disk')");
        // Read before the frames are inserted, since a later insert on this connection replaces
        // the last id.
        const int64_t disk = s.last_insert_id();
        auto add_frame = [&](const char* path) {
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, analysis_status, "
                      "analysis_status_source, created_at) VALUES (?, ?, ?, 'pending', 'auto', "
                      "'2026-01-01T00:00:00+00:00')",
                      disk, std::string(path), std::string(path));
            return s.last_insert_id();
        };
        const int64_t a = add_frame("a.fits");
        const int64_t b = add_frame("b.fits");
        s.execute("INSERT INTO pipeline_artifact (storage_location_id, relative_path, file_name, kind, created_at) "
                  "VALUES (?, 'out.xisf', 'out.xisf', 'intermediate', '2026-01-01T00:00:00+00:00')",
                  disk);
        // The artifact was the last insert, so this id is the output's, while a and b were saved
        // earlier.
        return std::tuple{a, b, s.last_insert_id()};
    });
    auto got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].rows_told);
    EXPECT_EQ(got[0].frame_rows, (std::vector<int64_t>{first, second}));
    EXPECT_EQ(got[0].artifact_rows, (std::vector<int64_t>{output}));

    // Changed and removed rows are told as well; other tables' rows are not.
    session_scope([&](Session& s) {
        s.execute("UPDATE frame SET relative_path = 'moved.fits' WHERE id = ?", second);
        s.execute("DELETE FROM frame WHERE id = ?", first);
        add_site(s, "Garden");
    });
    got = taken();
    ASSERT_EQ(got.size(), 1u);
    // Ids come in the order of the writes, not sorted: second was updated before first was
    // deleted. The site inserted in the same unit adds no id.
    EXPECT_EQ(got[0].frame_rows, (std::vector<int64_t>{second, first}));
    EXPECT_TRUE(got[0].artifact_rows.empty());

    // What a rolled-back unit wrote is not told with the next commit.
    EXPECT_THROW(session_scope([&](Session& s) {
                     s.execute("DELETE FROM frame WHERE id = ?", second);
                     throw ValueError("refused");
                 }),
                 ValueError);
    session_scope([](Session& s) { add_site(s, "Hill"); });
    got = taken();
    ASSERT_EQ(got.size(), 1u);
    // The delete of second was undone, so the commit that adds Hill must not report its id.
    EXPECT_TRUE(got[0].frame_rows.empty());
}

TEST(ChangeNoticeRows, NoticesGatheredPastTheLimitTellNoRows)
{
    ChangeNotice gathered;
    ChangeNotice batch;
    batch.kinds = uint32_t(ChangeKind::Frames);
    batch.tables = {"frame"};
    // Half the limit, made of one repeated id. The size check after the merge shows that repeated
    // ids are kept and counted.
    batch.frame_rows.assign(ChangeNotice::kRowsTold / 2, 7);
    gathered.merge(batch);
    EXPECT_TRUE(gathered.rows_told);
    EXPECT_EQ(gathered.frame_rows.size(), ChangeNotice::kRowsTold / 2);
    batch.artifact_rows = {1, 2};
    // batch still holds its frame rows, so this merge adds a second half and two artifact rows.
    // With a limit of 10 that is 5 + 5 + 2 = 12; with 11 it is also 12, so the total passes the
    // limit whether it is even or odd.
    gathered.merge(batch);
    EXPECT_FALSE(gathered.rows_told);
    EXPECT_TRUE(gathered.frame_rows.empty());
    EXPECT_TRUE(gathered.artifact_rows.empty());
    // And stay so whatever comes after.
    ChangeNotice small;
    small.frame_rows = {1};
    // A single row would fit easily into the emptied lists, but once rows_told is false a merge
    // must not start a partial list that looks complete.
    gathered.merge(small);
    EXPECT_FALSE(gathered.rows_told);
    EXPECT_TRUE(gathered.frame_rows.empty());
}
