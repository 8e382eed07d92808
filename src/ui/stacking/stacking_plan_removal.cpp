// The stacking plan panel's created outputs: the recorded outputs of the
// project listed, one checked for removal, and the removal of its unchanged
// generated files run and reported.
#include "ui/stacking/stacking_plan.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/fileops/move_engine.h"
#include "ui/kit/numbers.h"
#include "ui/stacking/stacking_plan_internal.h"
#include "ui/window/background_job.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace keldary::ui {

namespace {

// The removal, like the output run, leaves its manifest as its answer; a
// run that could not start fails with the reason.
QVariant run_removal(const so::RemovalPlan& plan, JobContext& ctx)
{
    return QVariant::fromValue(
        so::execute_removal(plan, [&](int64_t current, int64_t total, const so::RemovalItem& item) {
            // The full target path is handed over, and JobContext::progress records it as the
            // job's position while passing only the file name on to the panel.
            ctx.progress(current, total, item.target.string());
        }));
}

}  // namespace

// Without a project the list is emptied at once on the calling thread; otherwise the history job
// reads it. The job is restarted rather than started, so a listing still under way is asked to
// stop, its late result is dropped and the newest request wins.
void StackingPlanPanel::reload_history(const std::optional<QString>& choose)
{
    if (!project_id_) {
        fill_history({}, choose);
        return;
    }
    // Listing the outputs reads their manifests from disk as well.
    history_job_->restart([project = *project_id_, choose](JobContext&) {
        auto out = std::make_shared<StackingReading>();
        // The project and the wanted choice travel with the outputs, because the panel's own may
        // have changed by the time the reading arrives.
        out->project = project;
        out->choose = choose;
        out->outputs = db::session_scope([&](db::Session& s) { return so::output_manifests(s, project); });
        return QVariant::fromValue(std::shared_ptr<const StackingReading>(std::move(out)));
    });
}

// Rebuilds the list of outputs and keeps the selection by manifest path, since positions shift
// when outputs come or go. Entry 0 is a prompt without a path, so an index of 0 or less means that
// no output is chosen.
void StackingPlanPanel::fill_history(const std::vector<file_ops::Manifest>& outputs,
                                     const std::optional<QString>& choose)
{
    // Must be read before clear() below discards the current entry and its path.
    QString remembered = choose ? *choose : history_->currentData().toString();
    {
        // Clearing, adding and selecting would each announce a changed index halfway through the
        // rebuild; the single call after this block stands in for them.
        const QSignalBlocker block(history_);
        history_->clear();
        history_->addItem(tr_stacking("Choose a recorded output"));
        // Stays on the prompt if the remembered path is not among the outputs any more.
        int chosen = 0;
        for (const auto& m : outputs) {
            const Json& run = m.run();
            // A key that is missing or not a string gives an empty text, so an output with an
            // incomplete run record is still listed and can be checked.
            auto text_of = [&](const char* key) {
                auto it = run.find(key);
                return it != run.end() && it->is_string() ? q(it->get<std::string>()) : QString();
            };
            QString name = text_of("stacking_plan_name");
            if (name.isEmpty()) name = tr_stacking("Stacking output");
            // Sixteen characters of an ISO timestamp reach to the minutes: ten for the date, one
            // for the T and five for hh:mm.
            const QString started = text_of("started_at").left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
            const QString root = text_of("root");
            const fs::path root_path(root.toStdString());
            // A root ending in a separator has no file name, so the whole text is shown; otherwise
            // /data/out is shown as "out".
            const QString location = root_path.filename().empty() ? root : q(fs::path(root_path).filename().string());
            const QString path = q(m.path().string());
            history_->addItem(name + QStringLiteral(" · ") + started + QStringLiteral(" · ") + location, path);
            if (path == remembered) chosen = history_->count() - 1;
        }
        history_->setCurrentIndex(chosen);
    }
    history_choice_changed();
}

// A removal plan holds only for the output it was built from, so it is discarded here and removal
// stays disabled until check_removal has built a new one.
void StackingPlanPanel::history_choice_changed()
{
    removal_plan_.reset();
    if (history_->currentIndex() <= 0)
        history_status_->setText(history_->count() <= 1 ? tr_stacking("No recorded output exists for this project yet.")
                                                        : tr_stacking("Choose an output and check it before removal."));
    else
        history_status_->setText(tr_stacking("Check this output before removal."));
    update_history_controls();
}

void StackingPlanPanel::update_history_controls()
{
    const bool idle = !running();
    history_->setEnabled(idle);
    check_removal_->setEnabled(idle && history_->currentIndex() > 0);
    // The plan is tested before it is dereferenced. remove_output repeats these three conditions,
    // so a call that does not come from the button is held to them too.
    remove_->setEnabled(idle && removal_plan_ && removal_plan_->can_execute());
}

// Checks the chosen output on the window's thread, hence the wait cursor, and changes no file: the
// result is only kept in removal_plan_ and described by render_removal.
void StackingPlanPanel::check_removal()
{
    if (history_->currentIndex() <= 0 || running()) return;
    const fs::path path = history_->currentData().toString().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so each one set needs exactly one restore; the destructor
    // provides it on every way out, an exception included.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    try {
        removal_plan_ = so::build_removal_plan(path);
    } catch (const std::exception& e) {
        warn(tr_stacking("Cannot check removal"), q(e.what()));
        return;
    }
    render_removal();
}

// Describes the current plan in the status line. A message passed in replaces the description;
// otherwise blocked items come first, as they rule out removal, then removable ones, then the case
// where nothing is left. Without a plan the message is ignored and the panel returns to asking for
// a check.
void StackingPlanPanel::render_removal(const std::optional<QString>& message)
{
    if (!removal_plan_) {
        history_choice_changed();
        return;
    }
    const so::RemovalPlan& plan = *removal_plan_;
    QString text;
    if (message) {
        text = *message;
    } else if (!plan.blocked_items().empty()) {
        int64_t changed = 0, other = 0;
        // Any blocked status but CHANGED counts as unverifiable: of three blocked items with two
        // CHANGED, the line reports 2 changed files and 1 unverifiable path.
        for (const auto& i : plan.blocked_items()) (i.status == so::CHANGED ? changed : other) += 1;
        QStringList details;
        if (changed > 0)
            details << QCoreApplication::translate("StackingPlanPanel", "%Ln changed file(s)", nullptr, int(changed));
        if (other > 0)
            details << QCoreApplication::translate("StackingPlanPanel", "%Ln unverifiable path(s)", nullptr,
                                                   int(other));
        text = fill(
            tr_stacking("Removal blocked: {details}. KELDARY removes nothing until every recorded output is safe."),
            "{details}", details.join(QStringLiteral(", ")));
    } else if (!plan.removable_items().empty()) {
        // The two counts need plural forms of their own, so the absent part is translated
        // separately and then inserted into the sentence.
        text = fill(fill(tr_stacking_counted("Removal check complete: %Ln unchanged output file(s) ({size}) can be "
                                             "removed; {absent}.",
                                             int64_t(plan.removable_items().size())),
                         "{size}", q(stats::format_bytes(plan.removable_bytes()))),
                    "{absent}", tr_stacking_counted("%Ln are already absent", int64_t(plan.absent_items().size())));
    } else {
        text = tr_stacking("Every file recorded by this output is already absent.");
    }
    history_status_->setText(text);
    update_history_controls();
}

void StackingPlanPanel::remove_output()
{
    if (!removal_plan_ || !removal_plan_->can_execute() || running()) return;
    // Copied before the question is asked, so the files counted in it are the ones the job
    // removes, whatever happens to removal_plan_ meanwhile.
    const so::RemovalPlan plan = *removal_plan_;
    const QString text =
        tr_stacking_counted("Remove %Ln verified generated file(s) below", int64_t(plan.removable_items().size())) +
        "\n" + q(plan.root.string()) + "\n\n" +
        tr_stacking(
            "Only files recorded by this output are removed. Changed files block the operation, and the astronomical "
            "raw sources remain unchanged.");
    if (!confirm(tr_stacking("Remove generated output?"), text)) return;
    removal_job_->start([plan](JobContext& ctx) { return run_removal(plan, ctx); });
    // Set after the start without overwriting any progress: the worker's signals are queued and
    // reach this thread only when it is back in its event loop.
    history_status_->setText(tr_stacking("Verifying and removing generated output…"));
    update_history_controls();
}

// The name is filled in last, so braces inside a file name are not mistaken for one of the other
// placeholders.
void StackingPlanPanel::on_removal_progress(int current, int total, const QString& name)
{
    history_status_->setText(
        fill(fill(fill(tr_stacking("Removing {current} of {total}: {name}"), "{current}", num(current)), "{total}",
                  num(total)),
             "{name}", name));
}

// Also receives runs in which some files failed: the manifest's moves count as removed and its
// failures as failed. Only a run that gave no manifest goes to on_removal_failed.
void StackingPlanPanel::on_removal_finished(const file_ops::Manifest& manifest)
{
    const int64_t removed = int64_t(manifest.moves().size());
    const int64_t failed = int64_t(manifest.failures().size());
    reset_output();
    if (removal_plan_) {
        try {
            // Checks the disk again, so the buttons follow what is left after the run and not the
            // state before it.
            removal_plan_ = so::build_removal_plan(removal_plan_->manifest_path);
        } catch (const std::exception& e) {
            panel_log().exception("could not check the output again", e);
            // With no plan, render_removal() below falls back to asking for a new check, and
            // removal is disabled.
            removal_plan_.reset();
        }
    }
    const QString message = failed > 0
        ? fill(tr_stacking_counted("Removal stopped safely with %Ln failure(s). {removed}; the removal manifest "
                                   "records both results.",
                                   failed),
               "{removed}", tr_stacking_counted("%Ln verified file(s) were removed", removed))
        : tr_stacking_counted("Output removed: %Ln generated file(s) were deleted. Raw sources remain unchanged, and "
                              "the removal manifest records the operation.",
                              removed);
    if (removal_plan_)
        render_removal(message);
    else
        render_removal();
}

void StackingPlanPanel::on_removal_failed(const QString& message)
{
    // The plan is kept, so the removal can be tried again without another check.
    history_status_->setText(fill(tr_stacking("The output removal could not start: {detail}"), "{detail}", message));
    update_history_controls();
}

}  // namespace keldary::ui
