#pragma once
// The planner's two multi-night runs, as functions a BackgroundJob runs: the
// three-month comparison (thread "planner-calendar") and the yearly filter
// roadmap (thread "planner-schedule"). Each reports the night it is about to
// compute ("current of total", the night as ISO text) and, once a stop was
// asked for, ends as cancelled before the next night.
#include "domain/planner/planner_rank.h"
#include "domain/planner/planner_schedule.h"

#include <QMetaType>

#include <memory>

namespace keldary::ui {

class JobContext;

using RankingResultPtr = std::shared_ptr<const planner::RankingResult>;
using ScheduleResultPtr = std::shared_ptr<const planner::ScheduleResult>;

inline constexpr const char* kCalendarThread = "planner-calendar";
inline constexpr const char* kScheduleThread = "planner-schedule";

// The request was validated when it was made, on the window's thread.
RankingResultPtr rank_nights_job(const planner::RankRequest& request, JobContext& ctx);
ScheduleResultPtr schedule_job(const planner::ScheduleRequest& request, JobContext& ctx);

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::RankingResultPtr)
Q_DECLARE_METATYPE(keldary::ui::ScheduleResultPtr)
