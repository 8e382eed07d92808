/*
 * Ranks the nights of the stored request, passing each progress report to before_night, and emits
 * the outcome as a shared pointer to const data.
 */
#include "ui/planner/planning_rank_worker.h"

namespace keldary::ui {

PlanningRankWorker::PlanningRankWorker(planner::RankRequest request, QObject* parent)
    : PlannerWorker(parent), request_(std::move(request))
{}

void PlanningRankWorker::compute()
{
    auto result = planner::rank_nights(
        request_, [this](const planner::RankProgress& p) { before_night(p.done, p.total, p.night_date); });
    emit finished(std::make_shared<const planner::RankingResult>(std::move(result)));
}

}  // namespace keldary::ui
