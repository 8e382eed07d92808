#include "ui/planner/planner_jobs.h"

#include "ui/window/background_job.h"

namespace keldary::ui {

namespace {

// The domain's progress hook: the stop is read before every night, so a
// cancel never waits for more than the night being computed.
void before_night(JobContext& ctx, int done, int total, const QDate& night)
{
    ctx.check_stop();
    const QString iso = night.toString(Qt::ISODate);
    ctx.progress(done + 1, total, iso.toStdString(), iso);
}

}  // namespace

RankingResultPtr rank_nights_job(const planner::RankRequest& request, JobContext& ctx)
{
    auto result = planner::rank_nights(
        request, [&ctx](const planner::RankProgress& p) { before_night(ctx, p.done, p.total, p.night_date); });
    return std::make_shared<const planner::RankingResult>(std::move(result));
}

ScheduleResultPtr schedule_job(const planner::ScheduleRequest& request, JobContext& ctx)
{
    auto result = planner::build_schedule(
        request, [&ctx](const planner::ScheduleProgress& p) { before_night(ctx, p.done, p.total, p.night_date); });
    return std::make_shared<const planner::ScheduleResult>(std::move(result));
}

}  // namespace keldary::ui
