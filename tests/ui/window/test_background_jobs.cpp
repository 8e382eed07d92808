#include "base/errors.h"
#include "base/threads.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/run_lock.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"
#include "ui/window/background_job.h"
#include "ui/window/hash_backfill.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace keldary;
using namespace keldary::ui;
using keldary::checksums::HashBackfillResult;
namespace fs = std::filesystem;

namespace {

bool wait_for(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What one job reported, in order, with the state of its thread at each signal.
struct Record {
    std::vector<std::string> events;
    std::vector<bool> busy_at_event;
    QVariant result;
    QString failure;
};

void record(BackgroundJob& job, Record& r)
{
    QObject::connect(&job, &BackgroundJob::progress, [&](int c, int t, const QString& n) {
        r.events.push_back("progress " + std::to_string(c) + "/" + std::to_string(t) + " " + n.toStdString());
    });
    QObject::connect(&job, &BackgroundJob::finished, [&](const QVariant& v) {
        r.events.push_back("finished");
        r.busy_at_event.push_back(job.busy());
        r.result = v;
    });
    QObject::connect(&job, &BackgroundJob::cancelled, [&] {
        r.events.push_back("cancelled");
        r.busy_at_event.push_back(job.busy());
    });
    QObject::connect(&job, &BackgroundJob::failed, [&](const QString& m) {
        r.events.push_back("failed");
        r.busy_at_event.push_back(job.busy());
        r.failure = m;
    });
}

bool ended(const Record& r) { return !r.busy_at_event.empty(); }

TEST(BackgroundJob, RunsOnItsNamedThreadAndHandsTheResultBackAfterTheThreadEnded)
{
    BackgroundJob job(QStringLiteral("planner-calendar"));
    Record r;
    record(job, r);
    std::string name_inside;
    ASSERT_TRUE(job.start([&](JobContext& ctx) {
        // The full name, though the kernel keeps only 15 characters.
        name_inside = current_thread_name();
        ctx.progress(1, 2, "/some/folder/a.fits");
        ctx.progress(2, 2, "/some/folder/b.fits", QStringLiteral("shown"));
        return QVariant(42);
    }));
    EXPECT_TRUE(job.busy());
    EXPECT_FALSE(job.start([](JobContext&) { return QVariant(); })) << "one job at a time";
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(name_inside, "planner-calendar");
    EXPECT_EQ(r.events, (std::vector<std::string>{"progress 1/2 a.fits", "progress 2/2 shown", "finished"}));
    EXPECT_EQ(r.busy_at_event, std::vector<bool>{false});
    EXPECT_EQ(r.result.toInt(), 42);
    ASSERT_TRUE(job.at());
    EXPECT_EQ(std::get<2>(*job.at()), "/some/folder/b.fits");
}

TEST(BackgroundJob, EveryOutcomeLeavesAsExactlyOneSignal)
{
    struct Case {
        const char* name;
        std::function<QVariant(JobContext&)> fn;
        std::string outcome;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a refusal of ours", [](JobContext&) -> QVariant { throw ValueError("choose a folder"); }, "failed",
         "choose a folder"},
        {"any other exception", [](JobContext&) -> QVariant { throw std::runtime_error("disk gone"); }, "failed",
         "disk gone"},
        {"something that is no exception", [](JobContext&) -> QVariant { throw 7; }, "failed", "unknown error"},
        // The user is told the folder is busy, not the other run's record file or process number.
        {"another program's run over the same folder",
         [](JobContext&) -> QVariant {
             throw file_ops::RunInProgressError(
                 "Another organise run over /archive is in progress (organise-20261217T101500Z.jsonl, process "
                 "4242); try again once it has finished.",
                 file_ops::RunHolder{"organise", "/archive", "organise-20261217T101500Z.jsonl", 4242});
         },
         "failed",
         "Another KELDARY window is already working on /archive, so this run was not started. Try again once "
         "that run has finished."},
        {"a stop the function noticed", [](JobContext&) -> QVariant { throw JobCancelled{}; }, "cancelled", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundJob job(QStringLiteral("job-outcomes"));
        Record r;
        record(job, r);
        ASSERT_TRUE(job.start(c.fn));
        ASSERT_TRUE(wait_for([&] { return ended(r); }));
        // Late signals would show up on another turn of the loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(r.events, std::vector<std::string>{c.outcome});
        EXPECT_EQ(r.failure, c.message);
        EXPECT_FALSE(job.busy());
    }
}

TEST(BackgroundJob, CancelIsReadByTheJobAndStopJoinsWithoutASignal)
{
    BackgroundJob job(QStringLiteral("job-stop"));
    Record r;
    record(job, r);
    EXPECT_FALSE(job.cancel()) << "nothing runs";
    std::atomic<bool> entered{false};
    ASSERT_TRUE(job.start([&](JobContext& ctx) {
        entered = true;
        while (true) {
            ctx.check_stop();
            QThread::msleep(2);
        }
        return QVariant();
    }));
    ASSERT_TRUE(wait_for([&] { return entered.load(); }));
    EXPECT_TRUE(job.cancel());
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.events, std::vector<std::string>{"cancelled"});

    // stop() ends a running job and joins it; the owner hears nothing more.
    Record quiet;
    record(job, quiet);
    entered = false;
    ASSERT_TRUE(job.start([&](JobContext& ctx) {
        entered = true;
        while (!ctx.stop_requested()) QThread::msleep(2);
        return QVariant(1);
    }));
    ASSERT_TRUE(wait_for([&] { return entered.load(); }));
    job.stop();
    EXPECT_FALSE(job.busy());
    job.stop();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(quiet.events.empty());
}

// A list whose rows are worth showing as they come: the pieces arrive on the
// owner's thread, in order, all before the job's end.
TEST(BackgroundJob, PartsArriveInOrderOnTheOwnersThreadBeforeTheEnd)
{
    BackgroundJob job(QStringLiteral("job-parts"));
    Record r;
    record(job, r);
    std::vector<bool> on_owner_thread;
    QObject::connect(&job, &BackgroundJob::part, [&](const QVariant& piece) {
        r.events.push_back("part " + piece.toString().toStdString());
        on_owner_thread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    ASSERT_TRUE(job.start([](JobContext& ctx) {
        for (const char* name : {"a", "b", "c"}) ctx.part(QString::fromLatin1(name));
        return QVariant(3);
    }));
    job.wait();
    EXPECT_FALSE(job.busy());
    EXPECT_EQ(r.events, (std::vector<std::string>{"part a", "part b", "part c", "finished"}));
    EXPECT_EQ(on_owner_thread, (std::vector<bool>{true, true, true}));
    job.wait();  // nothing runs: returns at once
}

// A list that is gone takes no rows: pieces still on their way when the job
// is stopped are dropped, as is its end.
TEST(BackgroundJob, AStoppedJobHandsOverNoPartsNotEvenThoseOnTheirWay)
{
    BackgroundJob job(QStringLiteral("job-parts"));
    Record r;
    record(job, r);
    QObject::connect(&job, &BackgroundJob::part, [&](const QVariant&) { r.events.push_back("part"); });
    std::atomic<bool> sent{false};
    ASSERT_TRUE(job.start([&](JobContext& ctx) {
        ctx.part(1);
        sent = true;
        while (!ctx.stop_requested()) QThread::msleep(1);
        ctx.part(2);
        return QVariant();
    }));
    // No turn of the loop until the stop: the first piece is still queued.
    while (!sent) QThread::msleep(1);
    job.stop();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(r.events.empty());
}

// The same function runs on the calling thread with a context of its own.
TEST(BackgroundJob, AContextOfItsOwnPassesOnProgressAndParts)
{
    std::vector<std::string> seen;
    JobContext ctx(
        [&](int c, int t, const QString& n) {
            seen.push_back(std::to_string(c) + "/" + std::to_string(t) + " " + n.toStdString());
        },
        [&](const QVariant& piece) { seen.push_back("part " + piece.toString().toStdString()); });
    ctx.progress(1, 2, "/x/y.fits");
    ctx.part(QStringLiteral("row"));
    EXPECT_EQ(seen, (std::vector<std::string>{"1/2 y.fits", "part row"}));
}

TEST(BackgroundJob, AFinishedHandlerMayStartTheNextJob)
{
    BackgroundJob job(QStringLiteral("job-chain"));
    int runs = 0;
    QObject::connect(&job, &BackgroundJob::finished, [&](const QVariant& v) {
        runs = v.toInt();
        if (runs < 3) EXPECT_TRUE(job.start([n = runs](JobContext&) { return QVariant(n + 1); }));
    });
    ASSERT_TRUE(job.start([](JobContext&) { return QVariant(1); }));
    ASSERT_TRUE(wait_for([&] { return runs == 3 && !job.busy(); }));
}

// The report of a job's end does not wait for its thread to wind down (on a
// busy machine that wait is a visible stall of the window), yet stopping or
// destroying the job still joins every thread it started.
TEST(BackgroundJob, ReportsWithoutWaitingForTheThreadToEndAndJoinsItOnStop)
{
    static std::atomic<bool> wound_down{false};
    // The thread's wind-down holds until the report has arrived, or until
    // the test gives up waiting for a report that would wait for the thread:
    // how fast the window's thread wakes says nothing then, only the order
    // does, on a machine however busy.
    static std::atomic<bool> report_seen{false};
    static std::atomic<bool> given_up{false};
    // Deleted by the thread's own event loop once the job has returned.
    struct SlowExit : QObject {
        ~SlowExit() override
        {
            while (!report_seen && !given_up) QThread::msleep(5);
            QThread::msleep(300);
            wound_down = true;
        }
    };
    wound_down = false;
    report_seen = false;
    given_up = false;
    bool down_at_report = true;
    {
        BackgroundJob job(QStringLiteral("job-slow-exit"));
        bool reported = false;
        QObject::connect(&job, &BackgroundJob::finished, [&] {
            reported = true;
            down_at_report = wound_down.load();
            report_seen = true;
        });
        ASSERT_TRUE(job.start([](JobContext&) {
            (new SlowExit)->deleteLater();
            return QVariant(1);
        }));
        const bool heard = wait_for([&] { return reported; });
        given_up = !heard;
        ASSERT_TRUE(heard);
        EXPECT_FALSE(job.busy());
        job.stop();
        EXPECT_TRUE(wound_down.load()) << "stop() joins the retired thread";
    }
    EXPECT_FALSE(down_at_report);

    // Destroying the owner joins too, and a new job may start meanwhile.
    wound_down = false;
    report_seen = true;
    {
        BackgroundJob job(QStringLiteral("job-slow-exit"));
        int results = 0;
        QObject::connect(&job, &BackgroundJob::finished, [&] { ++results; });
        ASSERT_TRUE(job.start([](JobContext&) {
            (new SlowExit)->deleteLater();
            return QVariant(1);
        }));
        ASSERT_TRUE(wait_for([&] { return results == 1; }));
        ASSERT_TRUE(job.start([](JobContext&) { return QVariant(2); }));
        ASSERT_TRUE(wait_for([&] { return results == 2; }));
    }
    EXPECT_TRUE(wound_down.load()) << "the owner's end joins the retired thread";
}

// A look at a drive that stopped answering hangs in one system call, which no
// flag can end: a job told so is left to end on its own when stopped, and
// neither stopping nor destroying it waits for the drive, however long.
TEST(BackgroundJob, AHungLookIsLeftRunningAndNeverHoldsTheStop)
{
    static std::atomic<bool> released{false};
    static std::atomic<int> ended{0};
    released = false;
    ended = 0;
    auto hang = [](JobContext&) {
        while (!released) QThread::msleep(2);
        ++ended;
        return QVariant(1);
    };
    // Frees the "drive" only long after a stop that waited would have been
    // seen to wait: the order of the two is what the test checks.
    std::thread drive([] {
        for (int i = 0; i < 500 && !released; ++i) QThread::msleep(10);
        released = true;
    });
    int reports = 0;
    bool released_before_stop_returned = true;
    {
        BackgroundJob job(QStringLiteral("job-hung-look"));
        job.set_left_running_when_hung(true);
        QObject::connect(&job, &BackgroundJob::cancelled, [&] { ++reports; });
        QObject::connect(&job, &BackgroundJob::finished, [&] { ++reports; });
        QObject::connect(&job, &BackgroundJob::failed, [&] { ++reports; });
        ASSERT_TRUE(job.start(hang));
        // A newer request leaves the first look behind, still hanging.
        job.restart(hang);
        ASSERT_TRUE(job.busy());
        job.stop();
        released_before_stop_returned = released.load();
        EXPECT_FALSE(job.busy());
        EXPECT_TRUE(job.start(hang)) << "a stopped job takes new work";
    }  // destroyed with three looks hanging
    const bool released_before_destroyed = released.load();
    released = true;
    drive.join();
    EXPECT_FALSE(released_before_stop_returned);
    EXPECT_FALSE(released_before_destroyed);
    ASSERT_TRUE(wait_for([] { return ended == 3; }));
    // The left threads end and are deleted by this loop without a report.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(reports, 0);
}

// A window runs a job per keystroke for hours: the threads of ended jobs are
// deleted, not gathered under their owner.
TEST(BackgroundJob, ThreadsOfEndedJobsAreNotKeptAround)
{
    BackgroundJob job(QStringLiteral("job-many"));
    int done = 0;
    QObject::connect(&job, &BackgroundJob::finished, [&] { ++done; });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(job.start([](JobContext&) { return QVariant(1); }));
        ASSERT_TRUE(wait_for([&] { return done == i + 1; }));
    }
    // The last one or two may still be finishing; they go with the next job.
    EXPECT_LE(job.findChildren<QThread*>().size(), 2);
}

TEST(BackgroundJob, DestroyingTheOwnerJoinsARunningJob)
{
    std::atomic<bool> entered{false}, left{false};
    {
        BackgroundJob job(QStringLiteral("job-owner"));
        ASSERT_TRUE(job.start([&](JobContext& ctx) {
            entered = true;
            while (!ctx.stop_requested()) QThread::msleep(2);
            left = true;
            return QVariant();
        }));
        ASSERT_TRUE(wait_for([&] { return entered.load(); }));
    }
    EXPECT_TRUE(left.load());
}

TEST(BackgroundJob, TypedFaceDeliversTheResultType)
{
    BackgroundJob raw(QStringLiteral("job-typed"));
    Job<QString> job(&raw);
    QString got;
    job.on_finished(&raw, [&](const QString& s) { got = s; });
    ASSERT_TRUE(job.start([](JobContext&) { return QStringLiteral("done"); }));
    ASSERT_TRUE(wait_for([&] { return got == QStringLiteral("done"); }));
}

namespace {

// A read that runs for minutes unless its statement is stopped.
constexpr const char* kEndlessRead =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000000) SELECT sum(i) FROM n";

class StoppingReads : public ::testing::Test {
protected:
    void SetUp() override { db::init(); }
    void TearDown() override { db::reset(); }
    test::TempDataHome home;
};

// Runs the endless read, telling when its statement runs.
std::function<QVariant(JobContext&)> endless_read(std::atomic<bool>& reading)
{
    return [&reading](JobContext&) {
        return QVariant::fromValue(db::session_scope([&](db::Session& s) {
            reading = true;
            return s.scalar_int(kEndlessRead).value_or(0);
        }));
    };
}

}  // namespace

TEST_F(StoppingReads, StoppingAReadInTheMiddleOfItsQueryReturnsAtOnceAndReportsNothing)
{
    BackgroundJob job(QStringLiteral("page-read"));
    job.set_stops_statements(true);
    Record r;
    record(job, r);
    std::atomic<bool> reading{false};
    ASSERT_TRUE(job.start(endless_read(reading)));
    ASSERT_TRUE(wait_for([&] { return reading.load(); }));
    // The read never ends unless its statement is stopped: stop() returning
    // at all shows that it was, however busy the machine.
    job.stop();
    EXPECT_FALSE(job.busy());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(r.events.empty());
}

TEST_F(StoppingReads, ACancelledReadEndsAsCancelledNotAsAFailure)
{
    BackgroundJob job(QStringLiteral("page-read"));
    job.set_stops_statements(true);
    Record r;
    record(job, r);
    std::atomic<bool> reading{false};
    ASSERT_TRUE(job.start(endless_read(reading)));
    ASSERT_TRUE(wait_for([&] { return reading.load(); }));
    ASSERT_TRUE(job.cancel());
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.events, std::vector<std::string>{"cancelled"});
}

TEST_F(StoppingReads, WithoutTheSwitchAJobsStatementsAreNotStopped)
{
    // File runs and scans keep their own stop points: a stop must never cut
    // one of their transactions short.
    BackgroundJob job(QStringLiteral("file-run"));
    Record r;
    record(job, r);
    std::atomic<bool> reading{false};
    ASSERT_TRUE(job.start([&](JobContext& ctx) {
        return QVariant::fromValue(db::session_scope([&](db::Session& s) {
            reading = true;
            while (!ctx.stop_requested()) QThread::msleep(1);
            return s.scalar_int("SELECT count(*) FROM (SELECT 1 UNION ALL SELECT 2)").value_or(0);
        }));
    }));
    ASSERT_TRUE(wait_for([&] { return reading.load(); }));
    ASSERT_TRUE(job.cancel());
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(r.result.value<int64_t>(), 2);
}

TEST_F(StoppingReads, TheNewestRequestWinsWithoutWaitingForTheOneItReplaces)
{
    BackgroundJob job(QStringLiteral("page-read"));
    job.set_stops_statements(true);
    Record r;
    record(job, r);
    // The replaced work answers neither the stop nor a statement's end: it
    // ends only when the test lets it. A restart that waited for it would
    // never return, so returning at all shows the window does not wait.
    std::atomic<bool> entered{false}, let_go{false};
    ASSERT_TRUE(job.start([&](JobContext&) {
        entered = true;
        while (!let_go) QThread::msleep(1);
        return QVariant(0);
    }));
    ASSERT_TRUE(wait_for([&] { return entered.load(); }));
    job.restart([](JobContext&) { return QVariant(7); });
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(r.result.toInt(), 7);
    EXPECT_FALSE(let_go.load()) << "the new request was answered while the replaced one still ran";
    let_go = true;
    // Requests while idle simply start.
    r = {};
    job.restart([](JobContext&) { return QVariant(8); });
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.result.toInt(), 8);
    job.stop();
}

// Job threads come and go, but the connection of a job's ended thread serves
// the next job: a read stopped in the middle of its query leaves it usable,
// and the next read on it sees what was committed meanwhile.
TEST_F(StoppingReads, TheNextJobReadsOnTheStoppedJobsConnectionAndSeesNewCommits)
{
    auto engine = db::init();
    BackgroundJob job(QStringLiteral("page-read"));
    job.set_stops_statements(true);
    std::atomic<bool> reading{false};
    std::atomic<sqlite3*> stopped{nullptr};
    ASSERT_TRUE(job.start([&](JobContext&) {
        return QVariant::fromValue(db::session_scope([&](db::Session& s) {
            stopped = s.conn().handle();
            reading = true;
            return s.scalar_int(kEndlessRead).value_or(0);
        }));
    }));
    ASSERT_TRUE(wait_for([&] { return reading.load(); }));
    job.stop();
    // The thread hands its connection back as it exits, just after the join.
    ASSERT_TRUE(wait_for([&] { return engine->idle_connection_count() == 1; }));
    db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                  " VALUES ('M 31', 'active', 0, 1, 'x')");
    });
    Record r;
    record(job, r);
    std::atomic<sqlite3*> next{nullptr};
    ASSERT_TRUE(job.start([&](JobContext&) {
        return QVariant::fromValue(db::session_scope([&](db::Session& s) {
            next = s.conn().handle();
            return s.scalar_int("SELECT count(*) FROM project").value_or(-1);
        }));
    }));
    ASSERT_TRUE(wait_for([&] { return ended(r); }));
    EXPECT_EQ(r.events, std::vector<std::string>{"finished"});
    EXPECT_EQ(r.result.value<int64_t>(), 1);
    EXPECT_EQ(next.load(), stopped.load());
}

TEST(BackgroundJob, RequestsDuringAJobFollowItAsOneTheNewestWinning)
{
    BackgroundJob job(QStringLiteral("page-read"));
    std::vector<int> answers;
    QObject::connect(&job, &BackgroundJob::finished, [&](const QVariant& v) { answers.push_back(v.toInt()); });
    std::atomic<bool> release{false};
    job.request([&](JobContext&) {
        while (!release) QThread::msleep(1);
        return QVariant(1);
    });
    job.request([](JobContext&) { return QVariant(2); });
    job.request([](JobContext&) { return QVariant(3); });
    EXPECT_TRUE(job.loading());
    release = true;
    ASSERT_TRUE(wait_for([&] { return !job.loading(); }));
    EXPECT_EQ(answers, (std::vector<int>{1, 3}));
    // Stopping forgets the one that waits.
    release = false;
    job.request([&](JobContext& ctx) {
        while (!release && !ctx.stop_requested()) QThread::msleep(1);
        return QVariant(4);
    });
    job.request([](JobContext&) { return QVariant(5); });
    job.stop();
    EXPECT_FALSE(job.loading());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<int>{1, 3}));
}

class HashBackfill : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path disk;
    int64_t location = 0;

    void SetUp() override
    {
        disk = fs::canonical(home.root());
        location = db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-test";
            loc.last_known_mount = disk.string();
            db::insert(s, loc);
            return loc.id;
        });
    }

    void frame(const std::string& name, const std::string& content)
    {
        test::write_file(disk / name, content);
        db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = name;
            f.file_size_bytes = int64_t(content.size());
            f.file_mtime = std::to_string(test::mtime_ns(disk / name));
            f.frame_type = "light";
            db::insert(s, f);
        });
    }
};

TEST_F(HashBackfill, ControllerRunsOneBackfillAtATimeOnItsThread)
{
    for (int i = 0; i < 3; ++i) frame("f" + std::to_string(i) + ".fits", "content " + std::to_string(i));
    HashBackfillController controller;
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.cancel());
    controller.stop();
    controller.stop();

    std::optional<HashBackfillResult> result;
    QString failure;
    int progress = 0;
    QEventLoop loop;
    QObject::connect(&controller, &HashBackfillController::progress, [&](int, int, const QString& name) {
        ++progress;
        EXPECT_TRUE(name.endsWith(".fits"));
        EXPECT_FALSE(name.contains('/'));
    });
    QObject::connect(&controller, &HashBackfillController::finished, [&](const HashBackfillResult& r) {
        result = r;
        loop.quit();
    });
    QObject::connect(&controller, &HashBackfillController::failed, [&](const QString& m) {
        failure = m;
        loop.quit();
    });
    ASSERT_TRUE(controller.start());
    EXPECT_FALSE(controller.start());
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(result) << failure.toStdString();
    EXPECT_EQ(result->hashed, 3);
    EXPECT_EQ(progress, 3);
    EXPECT_FALSE(controller.busy());
    controller.stop();
}

}  // namespace
