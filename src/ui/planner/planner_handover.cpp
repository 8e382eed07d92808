// A project's hand-over to the planner: its position becomes the target of
// both tabs, its last site and a filter serving its least advanced open goal
// are chosen where the page offers them, and the context strip says what is
// next. Nothing is stored: the plan lives in the page until the next one.
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects.h"
#include "domain/sky/targets.h"
#include "ui/kit/numbers.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/planner/planner_page.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace keldary::ui {

namespace planner_ui {

enum class PlanRefusal { NoOpenGoal, NoPosition };

struct PlanRead {
    std::optional<ProjectPlan> plan;
    std::optional<PlanRefusal> refusal;
    TargetChoice target;
    std::vector<std::pair<QString, FilterChoice>> described;
};

}  // namespace planner_ui

using namespace planner_ui;

namespace {

QString handover_tr(const char* text) { return QCoreApplication::translate("PlannerPage", text); }
QString handover_q(const std::string& s) { return QString::fromStdString(s); }

// Everything the hand-over reads, in one unit of work; nothing on the page
// changes before it has succeeded.
PlanRead read_project_plan(db::Session& s, int64_t project_id, const filters::SharedInventoryCache::Ticket& ticket,
                           JobContext& ctx)
{
    PlanRead out;
    const auto project = db::get<db::Project>(s, project_id);
    if (!project) {
        out.refusal = PlanRefusal::NoOpenGoal;
        return out;
    }
    const auto goals = projects::goal_progress(s, project_id);
    const auto gap = projects::capture_gap_of(goals);
    if (!gap) {
        out.refusal = PlanRefusal::NoOpenGoal;
        return out;
    }
    std::optional<double> ra = project->ra, dec = project->dec;
    if (!ra || !dec) std::tie(ra, dec) = targets::project_centre(s, project_id);
    if (!ra || !dec) {
        out.refusal = PlanRefusal::NoPosition;
        return out;
    }
    ProjectPlan plan;
    plan.project_id = project_id;
    plan.project_name = handover_q(project->name);
    plan.focus_goal_id = gap->goal_id;

    // The last capture block: latest night, highest id among equal nights, a
    // block without a night after every dated one.
    const auto block = db::select_one<db::ObservingSession>(
        s, "WHERE project_id = ? ORDER BY (session_date IS NULL), session_date DESC, id DESC LIMIT 1", project_id);
    if (block) {
        const auto sites = db::select<db::ObservingSite>(s, "ORDER BY name");
        if (const auto resolved = sites::resolve_site(*block, sites)) {
            plan.site_name = handover_q(resolved->name);
        } else if (block->site_id) {
            for (const auto& site : sites)
                if (site.id == *block->site_id) plan.site_name = handover_q(site.name);
        }
        if (block->setup_id)
            if (const auto setup = db::get<db::EquipmentSetup>(s, *block->setup_id))
                plan.setup_name = handover_q(setup->name);
    }

    ctx.check_stop();
    const auto described = capture_goals::described_filters(*filters::shared_inventory_cache().inventory(s, ticket));
    for (const auto& filter : described)
        out.described.emplace_back(handover_q(filter.label), FilterChoice{handover_q(filter.kind), filter.bands});
    for (const auto& goal : goals) {
        if (goal.complete()) continue;
        const auto [options, missing] = capture_goals::filter_options(goal.kind, goal.label, described);
        std::vector<planner::AcquisitionOption> acquisition;
        for (const auto& option : options)
            acquisition.emplace_back(option.filter_name, option.filter_kind, option.bands, option.focus_line);
        std::optional<long long> remaining_frames;
        if (const auto frames = goal.remaining_frames()) remaining_frames = *frames;
        plan.goals.emplace_back(goal.goal_id, goal.kind, goal.label, goal.target_seconds, goal.remaining_seconds(),
                                remaining_frames, std::move(acquisition), missing);
    }
    out.target = TargetChoice{plan.project_name, *ra, *dec};
    out.plan = std::move(plan);
    return out;
}

}  // namespace

void PlannerPage::plan_project(qint64 project_id)
{
    if (shut_down_) return;
    waiting_plan_.reset();
    plan_job_->restart([project_id](JobContext& ctx) {
        // Taken before the unit of work opens, so the kept inventory is served
        // only when nothing was committed meanwhile.
        const auto ticket = filters::shared_inventory_cache().ticket();
        auto read = std::make_shared<PlanRead>(
            db::session_scope([&](db::Session& s) { return read_project_plan(s, int64_t(project_id), ticket, ctx); }));
        return QVariant::fromValue(PlanReadPtr(std::move(read)));
    });
}

bool PlannerPage::plan_loading() const { return plan_job_->busy() || waiting_plan_ != nullptr; }

void PlannerPage::apply_plan(const PlanRead& read)
{
    if (read.refusal == PlanRefusal::NoOpenGoal || !read.plan) {
        fail_plan(read.refusal == PlanRefusal::NoPosition
                      ? handover_tr("This project has no confirmed position to plan from.")
                      : handover_tr("This project has no open capture goal."));
        return;
    }
    if (read.refusal == PlanRefusal::NoPosition) {
        fail_plan(handover_tr("This project has no confirmed position to plan from."));
        return;
    }
    // The plan fills the roadmap tab and shows it.
    ensure_schedule_built();
    plan_ = read.plan;
    const ProjectPlan& plan = *plan_;

    // A roadmap still being built would paint the old target's year under
    // the new project: it is cancelled, and its end leaves what is set here.
    if (schedule_running()) {
        schedule_job_->cancel();
        schedule_cancel_asked_ = true;
        schedule_cancel_by_handover_ = true;
    }

    {
        QSignalBlocker block(w_.schedule_filters);
        for (const auto& [label, choice] : read.described)
            if (w_.schedule_filters->findText(label, Qt::MatchExactly) < 0)
                w_.schedule_filters->addItem(label, QVariant::fromValue(choice));
    }
    const QString target_text = handover_tr("{name}  (project target)").replace("{name}", plan.project_name);
    for (QComboBox* list : {w_.targets, w_.schedule_targets}) {
        // A search still on its way was for the target the plan replaces.
        ++search_serial_[list];
        after_search_[list] = nullptr;
        QSignalBlocker block(list);
        list->clear();
        list->addItem(target_text, QVariant::fromValue(read.target));
        list->setCurrentIndex(0);
    }
    if (plan.site_name) {
        auto entry_of = [&](QComboBox* list) {
            for (int i = 0; i < list->count(); ++i)
                if (list->itemData(i).value<SiteChoice>().name == *plan.site_name) return i;
            return -1;
        };
        if (const int i = entry_of(w_.sites); i >= 0) {
            QSignalBlocker block(w_.sites);
            w_.sites->setCurrentIndex(i);
        }
        if (const int i = entry_of(w_.schedule_sites); i >= 0) w_.schedule_sites->setCurrentIndex(i);
    }
    if (const int i = matching_filter(plan); i >= 0) {
        {
            QSignalBlocker block(w_.filters);
            w_.filters->setCurrentIndex(i);
        }
        const int same = w_.schedule_filters->findText(w_.filters->itemText(i), Qt::MatchExactly);
        if (same >= 0) w_.schedule_filters->setCurrentIndex(same);
    }

    const auto& focus = plan.focus_goal();
    QString remaining = decimals_in_language(stats::format_duration(focus.remaining_seconds));
    if (focus.remaining_frames && *focus.remaining_frames > 0)
        remaining = QCoreApplication::translate("PlannerPage", "{duration} and %Ln frame(s)", nullptr,
                                                int(std::min<long long>(*focus.remaining_frames, INT_MAX)))
                        .replace("{duration}", remaining);
    w_.focus_line->setText(QCoreApplication::translate("PlannerPage",
                                                       "{project} · %Ln open goal(s) · next: {goal} ({remaining})",
                                                       nullptr, int(plan.goals.size()))
                               .replace("{project}", plan.project_name)
                               .replace("{goal}", handover_q(focus.label))
                               .replace("{remaining}", remaining));
    QStringList context;
    if (plan.setup_name) context << *plan.setup_name;
    if (plan.site_name) context << *plan.site_name;
    QString provenance = context.isEmpty()
        ? handover_tr("No previous setup or site is assigned.")
        : handover_tr("Last used: {context}").replace("{context}", context.join(" · "));
    // Without a site of its own the plan still uses the one the site list
    // shows; the strip says so instead of seeming to contradict the field.
    if (!plan.site_name && w_.sites->currentIndex() >= 0)
        provenance += QLatin1Char(' ') +
            handover_tr("The night is planned for {site}, as chosen in the site list.")
                .replace("{site}", w_.sites->currentData().value<SiteChoice>().name);
    w_.provenance->setText(provenance);
    w_.context_strip->show();

    refresh_schedule_gate();
    // With a filter already chosen for the goal the summary asks only for the
    // build, as the gate says once target, site and filter are in place.
    const bool chosen = matching_filter(plan) >= 0 && w_.schedule_filters->currentIndex() >= 0 &&
        w_.schedule_sites->currentIndex() >= 0 && w_.schedule_targets->currentIndex() >= 0;
    w_.schedule_summary->setText(
        chosen ? handover_tr("Target, site and filter are chosen: build the roadmap to colour the year.")
               : handover_tr("Choose a physical filter and colour its exposure windows across the period."));
    drop_schedule_result();
    w_.schedule_heatmap->clear_values();
    w_.tabs->setCurrentIndex(1);
    invalidate_calendar();
    recompute();
}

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
    // The status line sits below the month and its cards: in a short window
    // the refusal would be written out of sight, the click seeming to do
    // nothing. Once laid out with its text, the tab scrolls it into view.
    QTimer::singleShot(0, w_.status, [status_line = w_.status] {
        for (QWidget* w = status_line->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(status_line, 0, 0);
                return;
            }
    });
}

}  // namespace keldary::ui
