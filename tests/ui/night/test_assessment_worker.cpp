/*
 * Runs the assessment worker on a small database and checks what it reports against what it has
 * stored. The fixture fills the tables that every block needs, and each test adds its own blocks
 * before the worker starts. Most tests go through a helper that turns an event loop until the
 * worker reports success or failure, then count the frames that carry a stored verdict. The last
 * test drives the worker itself, because it has to hold the run in the middle and stop it there.
 */
#include "base/threads.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/assessment_settings.h"
#include "support/event_wait.h"
#include "support/test_support.h"
#include "ui/night/assessment_worker.h"
#include "ui/window/background_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace keldary;

namespace {

// Holds the database and the rows shared by the tests. The data home is a member, so it exists
// before SetUp() opens the first session.
class AssessmentWorkerTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    int64_t location = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
            location = s.last_insert_id();
            // The first site in a new table gets id 1, the number that block() uses.
            s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) "
                   "VALUES ('Home', 50.0, 10.0, 21.5, 'Europe/Berlin', '#4f8fda')");
            s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES ('Ha', 'narrowband', )"
                   R"('[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}]'))");
        });
    }

    // A block of one light that points at M 42 in the evening of the date.
    int64_t block(const std::optional<std::string>& date, bool with_site = true)
    {
        // The block is inserted first because the frame needs its id, both for the link and for a
        // file name of its own. A block without a date or site is allowed and serves the test on
        // skipped blocks.
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.session_date = date;
            if (with_site) b.site_id = 1;
            db::insert(s, b);
            db::Frame f;
            f.session_id = b.id;
            f.storage_location_id = location;
            f.relative_path = "f" + std::to_string(b.id) + ".fits";
            f.frame_type = "light";
            f.filter = "Ha";
            f.captured_at = "2026-01-20T21:00:00+00:00";
            f.exposure_seconds = 300.0;
            f.frame_ra_deg = 83.82;
            f.frame_dec_deg = -5.39;
            db::insert(s, f);
            return b.id;
        });
    }

    // Counts the frames whose verdict came from the assessment, in a session of its own, so it
    // sees only what has been committed.
    int64_t decided()
    {
        return *db::session_scope([](db::Session& s) {
            return s.scalar_int("SELECT COUNT(*) FROM frame WHERE analysis_status_source = 'orbel_window'");
        });
    }

    struct Outcome {
        std::optional<assessment::AssessmentResult> result;
        QString failure;
        std::vector<std::pair<int, QString>> progress;
        // Taken inside the handler of finished; a count made after run() returns could not tell
        // whether the commit came before the signal.
        std::optional<int64_t> decided_when_finished;
    };

    // Runs one assessment to its end. The loop is the context of the connections, so the handlers
    // run on its thread, and the locals they write to need no lock.
    Outcome run(const std::optional<std::vector<int64_t>>& ids, const settings::AssessmentSettings& s = {})
    {
        Outcome out;
        ui::AssessmentWorker worker(s, ids);
        QEventLoop loop;
        QObject::connect(&worker, &ui::AssessmentWorker::finished, &loop, [&](const assessment::AssessmentResult& r) {
            out.result = r;
            out.decided_when_finished = decided();
            loop.quit();
        });
        QObject::connect(&worker, &ui::AssessmentWorker::failed, &loop, [&](const QString& m) {
            out.failure = m;
            loop.quit();
        });
        QObject::connect(&worker, &ui::AssessmentWorker::progress, &loop,
                         [&](int current, int, const QString& night) { out.progress.emplace_back(current, night); });
        // If neither signal comes within a minute, the loop ends with no result and an empty
        // failure text, and the caller's checks fail instead of hanging.
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        EXPECT_TRUE(worker.start());
        EXPECT_FALSE(worker.start());  // one run at a time
        loop.exec();
        worker.stop();
        return out;
    }
};

}  // namespace

TEST_F(AssessmentWorkerTest, FinishedFollowsTheCommit)
{
    const int64_t a = block(std::string("2026-01-20"));
    const auto out = run(std::vector<int64_t>{a});
    ASSERT_TRUE(out.result) << out.failure.toStdString();
    EXPECT_EQ(out.result->sessions, 1);
    // Read on the interface thread from its own connection: the run was committed.
    EXPECT_EQ(out.decided_when_finished, 1);
    ASSERT_EQ(out.progress.size(), 1u);
    EXPECT_EQ(out.progress[0].second, "2026-01-20");
}

TEST_F(AssessmentWorkerTest, EverythingSkippedStillFinishesAndProgressWithoutANight)
{
    const int64_t a = block(std::nullopt, false);
    // With neither a block date nor a capture time there is no night to take, so the block is
    // skipped, and its progress report carries an empty night.
    db::session_scope([&](db::Session& s) { s.exec("UPDATE frame SET captured_at = NULL"); });
    const auto out = run(std::vector<int64_t>{a});
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->sessions, 0);
    ASSERT_EQ(out.progress.size(), 1u);
    EXPECT_EQ(out.progress[0].second, "");
}

// The first block is valid and the second has month 99. The verdict of the first must be gone as
// well, so the blocks of a run are stored together or not at all.
TEST_F(AssessmentWorkerTest, AFailureInTheLastBlockStoresNothing)
{
    const int64_t a = block(std::string("2026-01-20"));
    const int64_t b = block(std::string("2026-99-01"));
    const auto out = run(std::vector<int64_t>{a, b});
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.failure.contains(QString("capture block %1, night 2026-99-01").arg(b)))
        << out.failure.toStdString();
    EXPECT_EQ(decided(), 0);
}

// Closing the dossier's window while the assessment runs: the run is parked
// after its first block until it is asked to stop (only a stop ends it), and
// the stop ends it there, writing none of its verdicts.
TEST_F(AssessmentWorkerTest, AStopEndsTheRunBetweenTwoBlocksAndWritesNothing)
{
    const int64_t a = block(std::string("2026-01-20"));
    const int64_t b = block(std::string("2026-01-21"));
    std::atomic<bool> parked{false}, stop_seen{false};
    // The hook waits on the thread that calls it, so calls from any thread but the worker's return
    // at once.
    ui::set_progress_hook_for_tests([&](const ui::JobContext& ctx) {
        if (current_thread_name() != ui::AssessmentWorker::THREAD_NAME) return;
        parked = true;
        while (!ctx.stop_requested()) QThread::msleep(1);
        stop_seen = true;
    });
    // Declared before the worker, so it is destroyed after it: the hook stays in place until the
    // worker is gone, and is removed before the flags it refers to.
    struct Unhook {
        ~Unhook() { ui::set_progress_hook_for_tests({}); }
    } unhook;
    ui::AssessmentWorker worker({}, std::vector<int64_t>{a, b});
    bool reported = false;
    QObject::connect(&worker, &ui::AssessmentWorker::finished, [&] { reported = true; });
    QObject::connect(&worker, &ui::AssessmentWorker::failed, [&] { reported = true; });
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(test::wait_for([&] { return parked.load(); }, 30000));
    worker.stop();
    // stop() returns only when the run has ended, so both checks can follow without waiting.
    EXPECT_FALSE(worker.busy());
    EXPECT_TRUE(stop_seen);
    // Delivers whatever the worker may have queued before it ended; without this a late report
    // would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    EXPECT_EQ(decided(), 0);
}
