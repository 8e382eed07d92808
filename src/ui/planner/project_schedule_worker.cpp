/*
 * Builds a schedule from the stored request, reporting progress through before_night as it goes.
 */
#include "ui/planner/project_schedule_worker.h"

namespace keldary::ui {

ProjectScheduleWorker::ProjectScheduleWorker(planner::ScheduleRequest request, QObject* parent)
    : PlannerWorker(parent), request_(std::move(request))
{}

void ProjectScheduleWorker::compute()
{
    auto result = planner::build_schedule(
        request_, [this](const planner::ScheduleProgress& p) { before_night(p.done, p.total, p.night_date); });
    // Receivers share one read-only result, so a large schedule is never copied per slot.
    emit finished(std::make_shared<const planner::ScheduleResult>(std::move(result)));
}

}  // namespace keldary::ui
