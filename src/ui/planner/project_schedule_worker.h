#pragma once
// The yearly filter roadmap off the GUI thread: one goal's windows night by
// night (thread "planner-schedule", named by the page).
#include "domain/planner/planner_schedule.h"
#include "ui/planner/planner_worker.h"

#include <QMetaType>

#include <memory>

namespace keldary::ui {

using ScheduleResultPtr = std::shared_ptr<const planner::ScheduleResult>;

class ProjectScheduleWorker : public PlannerWorker {
    Q_OBJECT
public:
    static constexpr const char* THREAD_NAME = "planner-schedule";

    explicit ProjectScheduleWorker(planner::ScheduleRequest request, QObject* parent = nullptr);
    const planner::ScheduleRequest& request() const { return request_; }

signals:
    void finished(keldary::ui::ScheduleResultPtr result);

protected:
    void compute() override;

private:
    planner::ScheduleRequest request_;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::ScheduleResultPtr)
