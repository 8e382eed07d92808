// The stacking plan panel's selection: the tree of nights and signal lines,
// the summary of what is ticked against the saved snapshot, and the named
// plans saved, opened and deleted off the window's thread.
#include "ui/stacking/stacking_plan.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/night/profile_names.h"
#include "ui/stacking/stacking_plan_internal.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <set>
#include <unordered_set>

namespace keldary::ui {

// Builds one top item per session and one child per group, ticking the children whose key is in
// the given set. A key that matches no group of the preview gets no item, so it is gone from what
// current_keys reads back.
void StackingPlanPanel::fill_tree(const stacking::KeySet& keys)
{
    // Setting check states sends the same item signals as a user's click; the flag marks them as
    // the panel's own until the tree is complete.
    filling_ = true;
    tree_->clear();
    if (preview_) {
        std::map<int64_t, QTreeWidgetItem*> blocks;
        for (const auto& g : preview_->groups) {
            // A reference into the map: the first group of a session finds a null pointer here,
            // and the item assigned through it is found by that session's later groups, even if
            // they are not adjacent.
            QTreeWidgetItem*& top = blocks[g.session_id];
            if (!top) {
                top = new QTreeWidgetItem(tree_);
                top->setText(0, g.night ? q(*g.night) : tr_stacking("Unknown night"));
                // With ItemIsAutoTristate the night's box follows its children, partly checked
                // when only some are ticked, and clicking it ticks or clears them all.
                top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
                top->setCheckState(0, Qt::Unchecked);
            }
            auto* child = new QTreeWidgetItem(top);
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // The order of session, filter and line is an agreement with current_keys, which reads
            // the three back by position.
            child->setData(0, Qt::UserRole,
                           QVariantList{QVariant::fromValue<qlonglong>(g.session_id), q(g.filter_name), q(g.line)});
            child->setText(1, q(g.filter_name) + QStringLiteral(" · ") + q(g.line));
            double seconds = 0;
            for (int64_t id : g.frame_ids) {
                // A frame without a known exposure still counts as a frame but adds no time: ten
                // frames of 300 s with one unknown show 10 frames and 2700 s.
                auto it = preview_->frame_seconds.find(id);
                if (it != preview_->frame_seconds.end()) seconds += it->second;
            }
            child->setText(2, num(int64_t(g.frame_ids.size())));
            child->setText(3, decimals_in_language(stats::format_duration(seconds)));
            child->setText(4, num(int64_t(g.rejected_frame_ids().size())));
            child->setText(5, num(int64_t(g.pending_frame_ids().size())));
            for (int c = 2; c < 6; ++c) child->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            if (!g.active)
                child->setToolTip(1, tr_stacking("This line is inactive in the night's analysis configuration."));
            child->setCheckState(0, keys.count(g.key()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    tree_->expandAll();
    filling_ = false;
}

// The tree's ticks are the only record of the selection, so it is read from them each time. Only
// the children are looked at, as a night's box merely sums them up.
stacking::KeySet StackingPlanPanel::current_keys() const
{
    stacking::KeySet keys;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* child = top->child(j);
            if (child->checkState(0) != Qt::Checked) continue;
            const QVariantList key = child->data(0, Qt::UserRole).toList();
            // Checked before the three positions are read, so an item without a full key is passed
            // over.
            if (key.size() == 3)
                keys.insert({key[0].toLongLong(), key[1].toString().toStdString(), key[2].toString().toStdString()});
        }
    }
    return keys;
}

// Used when there is no preview: saving and deleting are switched off along with the zeroed
// figures, since there is no selection to act on.
void StackingPlanPanel::show_empty(const QString& text)
{
    metrics_->set_metrics({{tr_stacking("Nights"), QStringLiteral("0")},
                           {tr_stacking("Raw subframes"), QStringLiteral("0")},
                           {tr_stacking("Integration"), QStringLiteral("-")},
                           {tr_stacking("Signal lines"), QStringLiteral("0")}});
    status_->setText(text);
    warning_->clear();
    save_->setEnabled(false);
    delete_->setEnabled(false);
}

// The pointer leads into plans_ and is good only until that list is replaced, as apply_write does.
// Null means that the selection is unsaved or that its plan is no longer listed.
const stacking::StoredPlan* StackingPlanPanel::open_plan() const
{
    if (!loaded_plan_id_) return nullptr;
    for (const auto& p : plans_)
        if (p.id == *loaded_plan_id_) return &p;
    return nullptr;
}

// Brings everything that depends on the selection up to date: figures, table, snapshot state,
// findings and buttons. It reads the tree, the name and loaded_plan_id_, so callers set those
// first and call this afterwards.
void StackingPlanPanel::render_selection()
{
    if (!preview_) {
        show_empty(loaded_ ? tr_stacking("No project selection is available.")
                           : tr_stacking("Open this tab to prepare a stacking selection."));
        group_model_->set_records(std::vector<GroupRow>{});
        return;
    }
    // Read once, so the figures, the table, the snapshot comparison and the save button all judge
    // the same selection.
    const stacking::KeySet keys = current_keys();
    const stacking::SelectionSummary s = preview_->summary(keys);
    metrics_->set_metrics({{tr_stacking("Nights"), num(s.nights)},
                           {tr_stacking("Raw subframes"), num(s.frames)},
                           {tr_stacking("Integration"), decimals_in_language(stats::format_duration(s.seconds))},
                           {tr_stacking("Signal lines"), num(s.line_groups)}});
    std::vector<GroupRow> rows;
    for (const stacking::PlanGroup* g : preview_->selected_groups(keys)) {
        GroupRow r;
        r.night = g->night ? q(*g->night) : QStringLiteral("-");
        r.filter = q(g->filter_name);
        r.line = q(g->line);
        r.ready = qint64(g->frame_ids.size());
        for (int64_t id : g->frame_ids) {
            auto it = preview_->frame_seconds.find(id);
            if (it != preview_->frame_seconds.end()) r.seconds += it->second;
        }
        r.excluded = qint64(g->rejected_frame_ids().size());
        r.pending = qint64(g->pending_frame_ids().size());
        r.profile = g->analysis_profile ? profile_display_name(*g->analysis_profile) : tr_stacking("Default");
        rows.push_back(r);
    }
    group_model_->set_records(rows);

    const stacking::StoredPlan* plan = open_plan();
    // Compares against the stored selection together with the current preview, so a plan can count
    // as changed although no tick was touched.
    if (!plan)
        status_->setText(tr_stacking("This selection has not been saved yet."));
    else if (stacking::matches_snapshot(plan->selection, *preview_, keys))
        status_->setText(tr_stacking("The saved snapshot still matches the current analysis."));
    else
        status_->setText(tr_stacking("The selection or its analysis has changed since this snapshot was saved."));

    QStringList findings;
    // Zero adds no finding, one has a sentence of its own and larger numbers fill {count}: 3
    // pending frames give "3 subframes have not been assessed." The texts reach tr_stacking
    // through variables, so QT_TRANSLATE_NOOP at the calls is what lets the translation tools find
    // them.
    auto counted = [&](int64_t n, const char* one, const char* many) {
        if (n == 1)
            findings << tr_stacking(one);
        else if (n > 1)
            findings << fill(tr_stacking(many), "{count}", num(n));
    };
    // Also keeps the list from being empty, so a selection without frames is never described as
    // reachable below.
    if (s.frames == 0) findings << tr_stacking("No stacking-ready subframe is selected.");
    counted(s.rejected_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 assessed subframe is excluded."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} assessed subframes are excluded."));
    counted(s.pending_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 subframe has not been assessed."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} subframes have not been assessed."));
    counted(s.manual_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 selected subframe was kept by hand."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} selected subframes were kept by hand."));
    counted(s.unavailable_frames,
            QT_TRANSLATE_NOOP("StackingPlanPanel", "1 selected raw file is not currently reachable."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} selected raw files are not currently reachable."));
    if (findings.isEmpty()) findings << tr_stacking("All selected catalogue files are currently reachable.");
    warning_->setText(findings.join(QLatin1Char('\n')));

    // Ticked lines alone are not enough: if none of them has a usable frame, there is nothing
    // worth saving and the button stays off.
    save_->setEnabled(!keys.empty() && s.frames > 0 && !is_blank(name_->text()));
    save_->setText(plan ? tr_stacking("Update plan") : tr_stacking("Save plan"));
    delete_->setEnabled(plan != nullptr);
}

// Rebuilds the list from plans_ and sets loaded_plan_id_ to match what it shows. With plans 7 and
// 9, asking for 9 selects index 2; asking for 4 selects index 0, "Unsaved selection", and clears
// the id, so the two cannot disagree.
void StackingPlanPanel::refill_plan_combo(std::optional<int64_t> plan_id)
{
    const QSignalBlocker block(plan_combo_);
    plan_combo_->clear();
    plan_combo_->addItem(tr_stacking("Unsaved selection"));
    int chosen = 0;
    for (const auto& p : plans_) {
        plan_combo_->addItem(q(p.name), QVariant::fromValue<qlonglong>(p.id));
        if (plan_id && p.id == *plan_id) chosen = plan_combo_->count() - 1;
    }
    plan_combo_->setCurrentIndex(chosen);
    loaded_plan_id_ = chosen ? plan_id : std::nullopt;
}

// Goes back to the preview's default ticks with no plan open and no name. The plan id is cleared
// first, because render_selection looks the open plan up to choose its status text and buttons.
void StackingPlanPanel::new_selection()
{
    if (!preview_) return;
    refill_plan_combo(std::nullopt);
    fill_tree(preview_->default_keys());
    {
        // The emptied name is taken into account by render_selection below, so the change need not
        // be announced as well.
        const QSignalBlocker block(name_);
        name_->clear();
    }
    render_selection();
    reset_output();
}

void StackingPlanPanel::open_plan_entry(int index)
{
    if (index <= 0) {
        new_selection();
        return;
    }
    const int64_t id = plan_combo_->itemData(index).toLongLong();
    const stacking::StoredPlan* plan = nullptr;
    for (const auto& p : plans_)
        if (p.id == id) plan = &p;
    // An id that is not in plans_ leaves the tree, the name and the open plan as they were.
    if (!plan) return;
    loaded_plan_id_ = id;
    {
        const QSignalBlocker block(name_);
        name_->setText(q(plan->name));
    }
    // The ticks come from the saved record, but the groups come from the current preview, so a
    // saved line that has since vanished cannot be ticked again.
    const stacking::KeySet stored = stacking::keys_from_record(plan->selection);
    fill_tree(stored);
    render_selection();
    reset_output();
}

// Writes on the write job with copies of everything it needs, the preview included, so the user
// can go on changing the panel meanwhile. With an id in loaded_plan_id_ the open plan is passed on
// for updating; without one the selection is saved as unsaved so far.
void StackingPlanPanel::save_plan()
{
    if (!project_id_ || !preview_ || write_job_->busy()) return;
    write_job_->start([project = *project_id_, name = name_->text().toStdString(), preview = *preview_,
                       keys = current_keys(), plan_id = loaded_plan_id_](JobContext&) {
        auto out = std::make_shared<PlanWrite>();
        out->project = project;
        // Errors are turned into a refusal in the result rather than thrown on, so the job
        // finishes normally and apply_write can choose the wording. Only the unexpected ones are
        // logged.
        try {
            db::session_scope([&](db::Session& s) {
                out->saved = stacking::save(s, project, name, preview, keys, plan_id);
                // Listed in the same session as the save, so the list that replaces plans_ already
                // contains the saved plan.
                out->plans = stacking::plans(s, project);
            });
        } catch (const stacking::DuplicatePlanName&) {
            out->refusal = PlanWrite::Refusal::DUPLICATE_NAME;
        } catch (const ValueError& e) {
            out->refusal = PlanWrite::Refusal::INVALID;
            out->message = e.message();
        } catch (const std::exception& e) {
            panel_log().exception("could not save a stacking plan", e);
            out->refusal = PlanWrite::Refusal::FAILED;
            out->message = e.what();
        }
        return QVariant::fromValue(std::shared_ptr<const PlanWrite>(std::move(out)));
    });
}

void StackingPlanPanel::delete_plan()
{
    const stacking::StoredPlan* plan = open_plan();
    if (!plan || !project_id_ || write_job_->busy()) return;
    if (!confirm(
            tr_stacking("Delete stacking plan?"),
            fill(tr_stacking("Delete “{name}”? No raw file or assessment will be changed."), "{name}", q(plan->name))))
        return;
    // The id is copied rather than the pointer, which leads into plans_ and must not be used from
    // another thread.
    write_job_->start([project = *project_id_, id = plan->id](JobContext&) {
        auto out = std::make_shared<PlanWrite>();
        out->project = project;
        out->deleted = true;
        try {
            db::session_scope([&](db::Session& s) {
                stacking::delete_plan(s, project, id);
                out->plans = stacking::plans(s, project);
            });
        } catch (const std::exception& e) {
            panel_log().exception("could not delete a stacking plan", e);
            out->refusal = PlanWrite::Refusal::FAILED;
            out->message = e.what();
        }
        return QVariant::fromValue(std::shared_ptr<const PlanWrite>(std::move(out)));
    });
}

// Common end of saving and deleting, on the panel's side. A refusal only warns and returns, so the
// ticks and the typed name remain for another try.
void StackingPlanPanel::apply_write(const PlanWrite& write)
{
    // Another project was opened while the write ran: its tab is read afresh.
    if (!project_id_ || write.project != *project_id_) return;
    switch (write.refusal) {
    case PlanWrite::Refusal::DUPLICATE_NAME:
        warn(tr_stacking("Plan name already used"),
             tr_stacking("Choose another name for this project's stacking plan."));
        return;
    case PlanWrite::Refusal::INVALID:
    case PlanWrite::Refusal::FAILED:
        warn(write.deleted ? tr_stacking("Cannot delete plan") : tr_stacking("Cannot save plan"), q(write.message));
        return;
    case PlanWrite::Refusal::NONE: break;
    }
    // Replaced before anything below, since refill_plan_combo and open_plan both search this list;
    // pointers taken from open_plan earlier end here.
    plans_ = write.plans;
    if (write.deleted) {
        new_selection();
        return;
    }
    // The plan is present here: a write that was neither refused nor a deletion has gone through
    // the save that sets it.
    refill_plan_combo(write.saved->id);
    {
        const QSignalBlocker block(name_);
        // Taken from the saved plan, as the text box may have been edited while the job ran.
        name_->setText(q(write.saved->name));
    }
    render_selection();
    reset_output();
}

}  // namespace keldary::ui
