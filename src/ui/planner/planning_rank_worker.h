#pragma once
// The three-month comparison off the GUI thread: ranks the nights of a range
// (thread "planner-calendar", named by the page).
#include "domain/planner/planner_rank.h"
#include "ui/planner/planner_worker.h"

#include <QMetaType>

#include <memory>

namespace keldary::ui {

using RankingResultPtr = std::shared_ptr<const planner::RankingResult>;

class PlanningRankWorker : public PlannerWorker {
    Q_OBJECT
public:
    static constexpr const char* THREAD_NAME = "planner-calendar";

    // The request was validated when it was made, on the GUI thread.
    explicit PlanningRankWorker(planner::RankRequest request, QObject* parent = nullptr);
    const planner::RankRequest& request() const { return request_; }

signals:
    void finished(keldary::ui::RankingResultPtr result);

protected:
    void compute() override;

private:
    planner::RankRequest request_;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::RankingResultPtr)
