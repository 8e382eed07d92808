// The two planner workers on their real, named threads over real nights:
// progress before every night, a cancel honoured before the next night, a
// domain error reported as failed, exactly one ending signal per run.
#include "domain/night/night.h"
#include "ui/planner/planning_rank_worker.h"
#include "ui/planner/project_schedule_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace keldary;
using namespace keldary::ui;

namespace {

// The last night is inclusive, hence nights - 1: three nights from 10 January end on 12 January.
planner::RankRequest rank_request(const QDate& start, int nights, const std::string& zone = "Europe/Berlin")
{
    return planner::RankRequest(50.0, 10.0, 21.5, 83.82, -5.39, start, start.addDays(nights - 1),
                                {night::line_filter("Ha", 7.0)}, zone);
}

// The smallest roadmap that has work to do: one open goal with one acquisition option, over the
// same inclusive range of nights as rank_request.
planner::ScheduleRequest schedule_request(const QDate& start, int nights)
{
    planner::AcquisitionOption option("Ha 7nm", "narrowband", {night::line_filter("Ha", 7.0)});
    planner::OpenGoal goal(-1, "filter", "Ha 7nm", 1.0, 1.0, std::nullopt, {option});
    return planner::ScheduleRequest(50.0, 10.0, 21.5, 83.82, -5.39, start, start.addDays(nights - 1), {goal},
                                    "Europe/Berlin");
}

// What one run reported, in order, on the GUI thread.
struct Outcome {
    std::vector<std::pair<int, QString>> progress;
    // A list and not a single value, so that a second ending signal would show up in the
    // comparison.
    QStringList endings;
    QString message;
    // Stays -1 unless a finished result arrives, which keeps "no result" apart from a result with
    // zero nights.
    int result_nights = -1;
    QString thread_name;
};

// Runs the worker on its own named thread the way the page wires it and waits
// for the thread to end.
template <class Worker, class Prepare>
Outcome run_on_thread(Worker* worker, Prepare prepare)
{
    Outcome out;
    QThread thread;
    thread.setObjectName(QString::fromLatin1(Worker::THREAD_NAME));
    worker->moveToThread(&thread);
    // Lives on the calling thread, so signals emitted on the worker's thread are queued to it and
    // the lambdas fill `out` without a lock. Without this context object they would run on the
    // worker's thread.
    QObject context;
    QObject::connect(&thread, &QThread::started, worker, &PlannerWorker::run);
    QObject::connect(worker, &PlannerWorker::progress, &context,
                     [&](int current, int, const QString& night) { out.progress.emplace_back(current, night); });
    QObject::connect(worker, &Worker::finished, &context, [&](const auto& result) {
        out.endings << "finished";
        out.result_nights = int(result->nights.size());
    });
    QObject::connect(worker, &PlannerWorker::failed, &context, [&](const QString& m) {
        out.endings << "failed";
        out.message = m;
    });
    QObject::connect(worker, &PlannerWorker::cancelled, &context, [&] { out.endings << "cancelled"; });
    // The QThread object itself belongs to the calling thread, so quit is queued there too. It is
    // posted after the recording lambda of the same signal, so the ending is noted before the
    // thread is told to stop.
    for (auto end : {&PlannerWorker::failed}) QObject::connect(worker, end, &thread, &QThread::quit);
    QObject::connect(worker, &PlannerWorker::cancelled, &thread, &QThread::quit);
    QObject::connect(worker, &Worker::finished, &thread, &QThread::quit);
    // Runs before the thread starts, so a cancel made here is already set when run() begins, and a
    // connection made here misses no progress.
    prepare(worker, thread);
    thread.start();
    QElapsedTimer waited;
    waited.start();
    // Events must be processed while waiting: a bare wait() would block the calling thread, the
    // queued quit would never be delivered and the thread's event loop would not end.
    while (!thread.isFinished() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    thread.wait();
    // Delivers what is still queued for `context`, so a late extra ending is recorded before `out`
    // is returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    out.thread_name = thread.objectName();
    // Deleted only once its thread has ended, so no slot can still be running in it. The helper
    // owns the worker, and callers must not use it afterwards.
    delete worker;
    return out;
}

}  // namespace

TEST(PlannerWorkers, ARankingRunReportsEveryNightBeforeItAndFinishes)
{
    const QDate start(2026, 1, 10);
    auto* worker = new PlanningRankWorker(rank_request(start, 3));
    const auto out = run_on_thread(worker, [](auto*, QThread&) {});
    EXPECT_EQ(out.endings, QStringList{"finished"});
    ASSERT_EQ(out.progress.size(), 3u);
    // Progress counts from 1 while the dates start at offset 0: the first report is 1 with
    // 2026-01-10, the third is 3 with 2026-01-12.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.progress[size_t(i)].first, i + 1);
        EXPECT_EQ(out.progress[size_t(i)].second, start.addDays(i).toString("yyyy-MM-dd"));
    }
    EXPECT_EQ(out.result_nights, 3);
    // The name comes from the worker's THREAD_NAME, which run_on_thread gives to the thread.
    EXPECT_EQ(out.thread_name, "planner-calendar");
}

TEST(PlannerWorkers, CancelCases)
{
    struct Case {
        const char* name;
        int cancel_at;  // 0: before the thread starts; n: while night n is about to be computed
        int nights;
        QStringList endings;
        size_t progress;
    };
    // A cancel is looked at only before a night. Set during night 1 of 3, it lets that night
    // finish and stops before night 2, leaving one report. Set during night 3 of 3, no further
    // check follows, so the run ends as finished with three reports.
    const Case cases[] = {
        {"cancel before the thread starts: no progress at all", 0, 3, {"cancelled"}, 0},
        {"cancel during the first night: ends before the second", 1, 3, {"cancelled"}, 1},
        {"cancel during the last night: the run completes", 3, 3, {"finished"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* worker = new PlanningRankWorker(rank_request(QDate(2026, 3, 1), c.nights));
        const auto out = run_on_thread(worker, [&](PlanningRankWorker* w, QThread&) {
            if (c.cancel_at == 0) {
                w->cancel();
                return;
            }
            // Direct: runs on the worker's thread right after the hook, before the night.
            QObject::connect(
                w, &PlannerWorker::progress, w,
                [w, at = c.cancel_at](int current, int, const QString&) {
                    // `w` and `at` are captured by value because this lambda is called after the
                    // preparing one has returned.
                    if (current == at) w->cancel();
                },
                Qt::DirectConnection);
        });
        EXPECT_EQ(out.endings, c.endings);
        EXPECT_EQ(out.progress.size(), c.progress);
    }
}

TEST(PlannerWorkers, ADomainErrorEndsAsFailedWithItsText)
{
    // A zone the time-zone database does not hold passes the request's checks
    // and fails in the first night.
    auto* worker = new PlanningRankWorker(rank_request(QDate(2026, 3, 1), 2, "Mars/Olympus_Mons"));
    const auto out = run_on_thread(worker, [](auto*, QThread&) {});
    EXPECT_EQ(out.endings, QStringList{"failed"});
    EXPECT_FALSE(out.message.isEmpty());
    // The zone name in the text shows that the domain error's own message came through, not a
    // general one.
    EXPECT_TRUE(out.message.contains("Mars/Olympus_Mons")) << out.message.toStdString();
}

TEST(PlannerWorkers, TheScheduleWorkerRunsTheRoadmapOnItsThread)
{
    auto* worker = new ProjectScheduleWorker(schedule_request(QDate(2026, 10, 1), 4));
    const auto out = run_on_thread(worker, [](auto*, QThread&) {});
    EXPECT_EQ(out.endings, QStringList{"finished"});
    EXPECT_EQ(out.progress.size(), 4u);
    EXPECT_EQ(out.result_nights, 4);
    EXPECT_EQ(out.thread_name, "planner-schedule");

    // A second worker is needed because run_on_thread has deleted the first. This one is cancelled
    // before the start, so it must end without reporting a night.
    auto* cancelled = new ProjectScheduleWorker(schedule_request(QDate(2026, 10, 1), 4));
    const auto stopped = run_on_thread(cancelled, [](ProjectScheduleWorker* w, QThread&) { w->cancel(); });
    EXPECT_EQ(stopped.endings, QStringList{"cancelled"});
    EXPECT_TRUE(stopped.progress.empty());
}
