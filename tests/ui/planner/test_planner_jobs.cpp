// The two planner runs as background jobs over real nights: progress before
// every night, a stop honoured before the next night, a domain error reported
// as failed, exactly one ending per run, handed over on the owner's thread.
#include "base/threads.h"
#include "domain/night/night.h"
#include "ui/planner/planner_jobs.h"
#include "ui/window/background_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

using namespace keldary;
using namespace keldary::ui;

namespace {

planner::RankRequest rank_request(const QDate& start, int nights, const std::string& zone = "Europe/Berlin")
{
    return planner::RankRequest(50.0, 10.0, 21.5, 83.82, -5.39, start, start.addDays(nights - 1),
                                {night::line_filter("Ha", 7.0)}, zone);
}

planner::ScheduleRequest schedule_request(const QDate& start, int nights)
{
    planner::AcquisitionOption option("Ha 7nm", "narrowband", {night::line_filter("Ha", 7.0)});
    planner::OpenGoal goal(-1, "filter", "Ha 7nm", 1.0, 1.0, std::nullopt, {option});
    return planner::ScheduleRequest(50.0, 10.0, 21.5, 83.82, -5.39, start, start.addDays(nights - 1), {goal},
                                    "Europe/Berlin");
}

// What one run reported, in order.
struct Outcome {
    std::vector<std::pair<int, QString>> progress;
    QStringList endings;
    QString message;
    int result_nights = -1;
    std::string thread_name;
    bool ended_on_owner_thread = false;
};

// Runs a planner job on a BackgroundJob of the page's thread name and waits
// for its end.
template <class Result>
Outcome run_job(const char* thread_name, std::function<Result(JobContext&)> fn)
{
    Outcome out;
    BackgroundJob job{QString::fromLatin1(thread_name)};
    QObject::connect(&job, &BackgroundJob::progress,
                     [&](int current, int, const QString& night) { out.progress.emplace_back(current, night); });
    auto ended = [&](const char* how) {
        out.endings << how;
        out.ended_on_owner_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    QObject::connect(&job, &BackgroundJob::finished, [&](const QVariant& v) {
        ended("finished");
        out.result_nights = int(v.value<Result>()->nights.size());
    });
    QObject::connect(&job, &BackgroundJob::failed, [&](const QString& m) {
        ended("failed");
        out.message = m;
    });
    QObject::connect(&job, &BackgroundJob::cancelled, [&] { ended("cancelled"); });
    EXPECT_TRUE(job.start([&, fn](JobContext& ctx) {
        out.thread_name = current_thread_name();
        return QVariant::fromValue(fn(ctx));
    }));
    job.wait();
    QCoreApplication::processEvents();
    return out;
}

}  // namespace

TEST(PlannerJobs, ARankingRunReportsEveryNightBeforeItAndFinishes)
{
    const QDate start(2026, 1, 10);
    const auto request = rank_request(start, 3);
    const auto out =
        run_job<RankingResultPtr>(kCalendarThread, [&](JobContext& ctx) { return rank_nights_job(request, ctx); });
    EXPECT_EQ(out.endings, QStringList{"finished"});
    EXPECT_TRUE(out.ended_on_owner_thread);
    ASSERT_EQ(out.progress.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.progress[size_t(i)].first, i + 1);
        EXPECT_EQ(out.progress[size_t(i)].second, start.addDays(i).toString("yyyy-MM-dd"));
    }
    EXPECT_EQ(out.result_nights, 3);
    EXPECT_EQ(out.thread_name, "planner-calendar");
}

// The stop is read before every night: run on the calling thread with a
// context of its own, the point of the stop is exact.
TEST(PlannerJobs, StopCases)
{
    struct Case {
        const char* name;
        int stop_at;  // 0: before the run; n: while night n is about to be computed
        bool schedule;
        bool cancelled;
        size_t progress;
    };
    const Case cases[] = {
        {"ranking, stop before the run: no progress at all", 0, false, true, 0},
        {"ranking, stop during the first night: ends before the second", 1, false, true, 1},
        {"ranking, stop during the last night: the run completes", 3, false, false, 3},
        {"roadmap, stop before the run: no progress at all", 0, true, true, 0},
        {"roadmap, stop during the second night: ends before the third", 2, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t progress = 0;
        std::shared_ptr<JobContext> ctx;
        ctx = std::make_shared<JobContext>([&](int current, int, const QString&) {
            ++progress;
            if (current == c.stop_at) ctx->request_stop();
        });
        if (c.stop_at == 0) ctx->request_stop();
        bool cancelled = false;
        try {
            if (c.schedule)
                EXPECT_EQ(schedule_job(schedule_request(QDate(2026, 10, 1), 3), *ctx)->nights.size(), 3u);
            else
                EXPECT_EQ(rank_nights_job(rank_request(QDate(2026, 3, 1), 3), *ctx)->nights.size(), 3u);
        } catch (const JobCancelled&) {
            cancelled = true;
        }
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(progress, c.progress);
    }
}

TEST(PlannerJobs, ADomainErrorEndsAsFailedWithItsText)
{
    // A zone the time-zone database does not hold passes the request's checks
    // and fails in the first night.
    const auto request = rank_request(QDate(2026, 3, 1), 2, "Mars/Olympus_Mons");
    const auto out =
        run_job<RankingResultPtr>(kCalendarThread, [&](JobContext& ctx) { return rank_nights_job(request, ctx); });
    EXPECT_EQ(out.endings, QStringList{"failed"});
    EXPECT_TRUE(out.ended_on_owner_thread);
    EXPECT_TRUE(out.message.contains("Mars/Olympus_Mons")) << out.message.toStdString();
}

TEST(PlannerJobs, TheRoadmapRunsOnItsThread)
{
    const auto request = schedule_request(QDate(2026, 10, 1), 4);
    const auto out =
        run_job<ScheduleResultPtr>(kScheduleThread, [&](JobContext& ctx) { return schedule_job(request, ctx); });
    EXPECT_EQ(out.endings, QStringList{"finished"});
    EXPECT_TRUE(out.ended_on_owner_thread);
    EXPECT_EQ(out.progress.size(), 4u);
    EXPECT_EQ(out.result_nights, 4);
    EXPECT_EQ(out.thread_name, "planner-schedule");
}
