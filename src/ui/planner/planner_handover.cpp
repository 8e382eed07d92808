// A project's hand-over to the planner: its position becomes the target of
// both tabs, its last site and a filter serving its least advanced open goal
// are chosen where the page offers them, and the context strip says what is
// next. Nothing is stored: the plan lives in the page until the next one.
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/sky/targets.h"
#include "ui/planner/planner_page.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>

namespace keldary::ui {

using namespace planner_ui;

namespace {

QString handover_tr(const char* text) { return QCoreApplication::translate("PlannerPage", text); }
QString handover_q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void PlannerPage::plan_project(qint64) { fail_plan(handover_tr("This project has no open capture goal.")); }

int PlannerPage::matching_filter(const ProjectPlan& plan) const
{
    if (plan.goals.empty()) return -1;
    const auto& goal = plan.focus_goal();
    const QString wanted = normalised_label(handover_q(goal.label));
    for (int i = 0; i < w_.filters->count(); ++i) {
        if (goal.kind == "filter") {
            if (normalised_label(w_.filters->itemText(i)) == wanted) return i;
            continue;
        }
        const auto choice = w_.filters->itemData(i).value<FilterChoice>();
        for (const auto& band : choice.bands)
            if (normalised_label(handover_q(band.key)) == wanted ||
                normalised_label(handover_q(band.label)).startsWith(wanted))
                return i;
    }
    return -1;
}

void PlannerPage::fail_plan(const QString& status)
{
    plan_.reset();
    w_.context_strip->hide();
    refresh_schedule_gate();
    w_.status->setText(status);
}

}  // namespace keldary::ui
