// The dossier's actions: the rating, status and goals the header and tabs
// store, the parameter requests, and the rename, merge, separate and mosaic
// writes, each a unit of work of its own off the window's thread, reported
// through the page's work reporter when it has ended.
#include "ui/projects/project_detail.h"

#include "base/errors.h"
#include "db/engine.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/mosaic_grouping.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/projects/projects.h"
#include "ui/kit/components.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_detail_parts.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_merge_dialog.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/project_rename_dialog.h"
#include "ui/projects/project_split_dialog.h"
#include "ui/window/page_writes.h"

#include <QPushButton>
#include <QToolButton>
#include <QVariant>

#include <string>

namespace keldary::ui {

// The shared gate of the structural actions: a project must be shown and no assessment may be
// holding writes back. The dialog actions ask it before opening, and the methods that carry them
// out ask it again.
bool ProjectDetailPage::writes_allowed() const { return project_id_.has_value() && !writes_blocked_; }

// Follows writes_blocked_, so the flag has to be current before this is called. The card's own tip
// goes into a property on the first call and is not stored again: a second call during a run would
// otherwise save the waiting text as the idle tip, and the card would keep it after the run.
void ProjectDetailPage::block_card_writes(ProjectNightCard* card)
{
    QToolButton* menu = card->profile_button();
    // A card may have no profile button; there is then nothing to block.
    if (!menu) return;
    // The card words its own tip; keep it to give back after the run.
    if (!menu->property("idleTip").isValid()) menu->setProperty("idleTip", menu->toolTip());
    menu->setEnabled(!writes_blocked_);
    menu->setToolTip(writes_blocked_ ? dossier_tr("Wait until the assessment has finished.")
                                     : menu->property("idleTip").toString());
}

void ProjectDetailPage::set_writes_blocked(bool blocked)
{
    // Set before the cards are walked below, because block_card_writes reads the member and takes
    // no argument for it.
    writes_blocked_ = blocked;
    const QString wait = dossier_tr("Wait until the assessment has finished.");
    // Lifting the block is not enough to enable the structural buttons: with no dossier loaded
    // they stay disabled.
    const bool loaded = project_id_ && detail_;
    for (auto* button : {rename_, merge_, mosaic_button_}) button->setEnabled(loaded && !blocked);
    // Whether the project can be separated is kept as a property on the button itself. While the
    // property is unset it reads as false, so the button stays disabled.
    separate_->setEnabled(loaded && !blocked && separate_->property("separable").toBool());
    // Rating and status follow the block alone, whether or not a dossier is loaded; set_rating and
    // set_status return by themselves when no project is shown.
    stars_->setEnabled(!blocked);
    status_->setEnabled(!blocked);
    // The frames panel and the night column are null until their tabs have been built, so both are
    // tested before use. The panel gets the reason as text, and an empty string when nothing
    // blocks it.
    if (frames_) frames_->set_write_block(blocked ? wait : QString());
    if (night_column_)
        for (auto* card : night_column_->cards()) block_card_writes(card);
    for (QWidget* w : std::initializer_list<QWidget*>{stars_, status_, rename_, merge_, mosaic_button_})
        w->setProperty("blockedTip", blocked ? wait : QString());
    if (blocked) {
        stars_->setToolTip(wait);
        status_->setToolTip(wait);
    } else {
        stars_->setToolTip(dossier_tr("Project rating"));
        status_->setToolTip(QString());
        // Comes last, so that whatever the role sets on these widgets is not overwritten by the
        // plain states and tips above.
        if (loaded) apply_role();
    }
}

// Stores the status first and changes the shown dossier when the answer arrives, so detail_ does
// not run ahead of the catalogue. Choosing the status already shown returns before the night cards
// are held or a signal is sent.
void ProjectDetailPage::set_status(const QString& status)
{
    if (!project_id_ || !detail_ || writes_blocked_) return;
    const std::string value = status.toStdString();
    if (detail_->status == value) return;
    // Copied, because project_id_ may have moved on by the time the write has ended; the answer
    // compares the two.
    const int64_t id = *project_id_;
    // One short write; the rail patches the project's row alone and the
    // dossier keeps what it shows.
    start_summary_edit(id);
    // The first function runs off the GUI thread with the session and therefore captures plain
    // copies, not the page. The other two receive its answer or its error message and may touch
    // widgets.
    writes_->submit(
        [id, value](db::Session& s) {
            projects::update_project(s, id, value);
            return QVariant();
        },
        [this, id, value](const QVariant&) {
            // Releases the hold from start_summary_edit before looking at which project is shown:
            // the cards must go on building whatever the page shows by now. The failure path does
            // the same.
            if (night_column_) night_column_->resume_after_frame();
            // If the status of project 7 was set and project 9 is shown when the answer comes, the
            // dossier of 9 is left alone and no summary_edited goes out, but changed() still does,
            // since the catalogue has changed.
            if (project_id_ == id && detail_) {
                detail_->status = value;
                header_changed_size();
                // A project without a rating is reported with 0.
                emit summary_edited(id, QString::fromStdString(value), detail_->rating.value_or(0));
            }
            emit changed();
        },
        [this, id](const QString& message) {
            if (night_column_) night_column_->resume_after_frame();
            dossier_log().error("setting the status of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}

// Must run before the write is submitted, so that the start is announced ahead of summary_edited.
// Both ends of that write have to call resume_after_frame; SUMMARY_EDIT_HOLD_MS limits the wait
// should the answer be slow.
void ProjectDetailPage::start_summary_edit(int64_t project_id)
{
    // The night cards still being built wait for the click's answer, as the
    // rail's rows do.
    if (night_column_) night_column_->hold(SUMMARY_EDIT_HOLD_MS);
    emit summary_edit_started(project_id);
}

bool ProjectDetailPage::hold_reload(std::function<void()> reload) { return writes_->hold_reload(std::move(reload)); }

// Works like set_status, but does not compare with the shown rating first: choosing the same
// number again makes another write.
void ProjectDetailPage::set_rating(int rating)
{
    if (!project_id_ || writes_blocked_) return;
    const int64_t id = *project_id_;
    start_summary_edit(id);
    writes_->submit(
        [id, rating](db::Session& s) {
            // The status is passed as absent because this write concerns the rating alone.
            projects::update_project(s, id, std::nullopt, projects::Edit<int64_t>(int64_t(rating)));
            return QVariant();
        },
        [this, id, rating](const QVariant&) {
            if (night_column_) night_column_->resume_after_frame();
            if (project_id_ == id && detail_) {
                detail_->rating = rating;
                // The dossier is not read again for a rating: the stars show it now.
                stars_->set_value(rating);
                header_changed_size();
                // The status is taken from detail_ now and not captured at the click, so a status
                // write that landed in between is reported with its new value.
                emit summary_edited(id, QString::fromStdString(detail_->status), rating);
            }
            emit changed();
        },
        [this, id](const QString& message) {
            if (night_column_) night_column_->resume_after_frame();
            dossier_log().error("setting the rating of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}

// Hands over the complete list of drafts, copied into the write because the caller's vector may be
// gone when it runs. Unlike a rating, new goals make the page read its dossier again.
void ProjectDetailPage::save_goals(const std::vector<capture_goals::GoalDraft>& drafts)
{
    if (!project_id_) return;
    const int64_t id = *project_id_;
    writes_->submit(
        [id, drafts](db::Session& s) {
            capture_goals::replace(s, id, drafts);
            return QVariant();
        },
        [this](const QVariant&) {
            // read_again and not reload: this read belongs to the page's own write and must not be
            // held back by the rule that makes reload wait for writes.
            read_again();
            emit changed();
        },
        [this, id](const QString& message) {
            // The unit of work rolled back: the stored goals stand as they were.
            dossier_log().error("saving the capture goals of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
            emit work_->failed(dossier_tr("The capture goals were not saved"), message);
        });
}

// Turns a request of the form "key" or "key/target" into a section or a tab. Only the first slash
// divides: "filter_bands/a/b" gives the key "filter_bands" and the target "a/b", and opens
// "filters/filter/a/b". Without a slash the target is empty.
void ProjectDetailPage::request_parameter(const QString& asked)
{
    const QString key = asked.section(QLatin1Char('/'), 0, 0);
    const QString target = asked.section(QLatin1Char('/'), 1);
    // Tested before the plain site case, which would otherwise take the request and lose its
    // target: "site/12" becomes "sites/new/12", "site" alone opens "sites".
    if (key == QLatin1String("site") && !target.isEmpty()) {
        emit section_requested(QStringLiteral("sites/new/") + target);
    } else if (key == QLatin1String("site") || key == QLatin1String("sky_brightness")) {
        // A target given with sky_brightness is not passed on.
        emit section_requested(QStringLiteral("sites"));
    } else if (key == QLatin1String("filter_bands") || key == QLatin1String("goal_filters")) {
        emit section_requested(target.isEmpty() ? QStringLiteral("filters/filter")
                                                : QStringLiteral("filters/filter/") + target);
    } else {
        // Any other key leads to the field tab; show_tab does nothing when that tab is not
        // offered.
        show_tab(QStringLiteral("field"));
    }
}

namespace {

// What a structural write answers the page.
const QString MESSAGE_KEY = QStringLiteral("message");
// Set by merge_projects alone; the answers that go through reported_write carry just the message.
const QString TARGET_KEY = QStringLiteral("target");

}  // namespace

// The dialog runs its own event loop, so an assessment may start while it is open. rename_to
// therefore checks writes_allowed again after it closes.
void ProjectDetailPage::rename()
{
    if (!writes_allowed()) return;
    RenameProjectDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    rename_to(dialog.name());
}

// What a dossier write reports when it lands: the message it made, or, when
// the archive changed under the dialog, that nothing was stored.
std::function<void(const QVariant&)> ProjectDetailPage::reported_write(const QString& refused_title,
                                                                       const QString& refused_detail)
{
    return [this, refused_title, refused_detail](const QVariant& answer) {
        // A refusal arrives as an ordinary answer, not through the failure function, so it has to
        // be sorted out before the message is read. Nothing was stored then, and neither a new
        // read nor changed() follows.
        if (PageWrites::refused(answer)) {
            emit work_->failed(refused_title, refused_detail);
            return;
        }
        emit work_->finished(answer.toMap().value(MESSAGE_KEY).toString());
        read_again();
        emit changed();
    };
}

// The refusable wrapper turns a RenameRefused thrown by the work into an answer that
// PageWrites::refused recognises; other errors go to the last function. The message uses the name
// from the returned plan, not the one passed in.
void ProjectDetailPage::rename_to(const std::string& name)
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    writes_->submit(PageWrites::refusable<projects::RenameRefused>([id, name](db::Session& s) {
                        const auto plan = projects::rename_project(s, id, name);
                        return QVariantMap{{MESSAGE_KEY, dossier_tr("Renamed to “%1”").arg(dossier_q(plan.name))}};
                    }),
                    reported_write(dossier_tr("The project was not renamed"),
                                   dossier_tr("The archive changed while the dialog was open.")),
                    [id](const QString& message) {
                        dossier_log().error("renaming project " + std::to_string(id) +
                                            " failed: " + message.toStdString());
                    });
}

void ProjectDetailPage::merge()
{
    if (!writes_allowed()) return;
    MergeProjectsDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const auto source = dialog.source_id();
    const auto target = dialog.target_id();
    // The dialog hands out both ids as optionals; without a pair there is nothing to merge.
    if (!source || !target) return;
    merge_projects(*source, *target, dialog.session_ids(), dialog.mode(), dialog.mosaic_name());
}

void ProjectDetailPage::merge_projects(int64_t source, int64_t target,
                                       const std::optional<std::vector<int64_t>>& session_ids, const std::string& mode,
                                       const std::optional<std::string>& mosaic_name)
{
    if (!writes_allowed()) return;
    // Opens the report that each outcome below closes: finished on success, failed on a refusal or
    // an error.
    emit work_->started(dossier_tr("Merging projects…"), 0);
    // Captures by value, which also copies the arguments passed by reference: the dialog they came
    // from may be gone when the write runs.
    writes_->submit(
        PageWrites::refusable<project_merge::MergeRefused>([=](db::Session& s) {
            const auto result = project_merge::merge(s, source, target, session_ids, mode, mosaic_name);
            // In mosaic mode no nights move, so the text gives no count. Otherwise the translation
            // call fills %Ln from the number of nights, and the two-string arg fills the markers
            // left, lowest first: %2 is the source and %3 the target. Both go in at once, so a
            // marker inside the first name is not replaced by the second.
            const QString message = result.mode == project_merge::MODE_MOSAIC
                ? dossier_tr("“%1” and “%2” are panels of one mosaic. Nothing was moved.")
                      .arg(dossier_q(result.source_name), dossier_q(result.target_name))
                : dossier_tr("%Ln night(s) moved from “%2” to “%3”", nullptr, int(result.sessions))
                      .arg(dossier_q(result.source_name), dossier_q(result.target_name));
            return QVariantMap{{MESSAGE_KEY, message}, {TARGET_KEY, qlonglong(result.target_id)}};
        }),
        [this](const QVariant& answer) {
            if (PageWrites::refused(answer)) {
                emit work_->failed(dossier_tr("The merge was not carried out"),
                                   dossier_tr("The archive changed while the dialog was open."));
                return;
            }
            const QVariantMap done = answer.toMap();
            emit work_->finished(done.value(MESSAGE_KEY).toString());
            // Unlike reported_write, the page does not read again here. It names the project the
            // merge ended in, taken from the result, and leaves it to the receivers to show it.
            emit merged(done.value(TARGET_KEY).toLongLong());
            emit changed();
        },
        [this, source, target](const QString& message) {
            dossier_log().error("merging " + std::to_string(source) + " into " + std::to_string(target) +
                                " failed: " + message.toStdString());
            emit work_->failed(dossier_tr("The merge was not carried out"),
                               dossier_tr("Nothing was changed. The details are in the log.") + QStringLiteral("\n\n") +
                                   message);
        });
}

void ProjectDetailPage::separate()
{
    if (!writes_allowed()) return;
    SeparateProjectDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    separate_project(dialog.mode(), dialog.record_id(), dialog.session_ids(), dialog.name());
}

// The project shown is the one separated from; its id is copied before the write is queued. The
// dialog's choices pass through unchanged, and project_split::separate decides what they mean for
// the given mode.
void ProjectDetailPage::separate_project(const std::string& mode, std::optional<int64_t> record_id,
                                         const std::vector<int64_t>& session_ids, const std::string& name)
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    emit work_->started(dossier_tr("Separating…"), 0);
    writes_->submit(PageWrites::refusable<project_split::SplitRefused>([=](db::Session& s) {
                        const auto result = project_split::separate(s, id, mode, record_id, session_ids, name);
                        // Undoing a merge names the project restored and counts the nights moved
                        // back; the other case counts the nights moved into the separated project.
                        const QString message = result.mode == project_split::MODE_UNDO
                            ? dossier_tr("“%1” is a project of its own again. Nights moved back: %2.")
                                  .arg(dossier_q(result.separated_name))
                                  .arg(result.sessions)
                            : dossier_tr("%Ln night(s) moved into “%1”", nullptr, int(result.sessions))
                                  .arg(dossier_q(result.separated_name));
                        return QVariantMap{{MESSAGE_KEY, message}};
                    }),
                    reported_write(dossier_tr("Nothing was separated"),
                                   dossier_tr("The archive changed while the dialog was open.")),
                    [this, id](const QString& message) {
                        dossier_log().error("separating " + std::to_string(id) + " failed: " + message.toStdString());
                        emit work_->failed(dossier_tr("Nothing was separated"),
                                           dossier_tr("Nothing was changed. The details are in the log.") +
                                               QStringLiteral("\n\n") + message);
                    });
}

// One button serves both directions: a mosaic is dissolved, while a project that is not one is
// taken out of the mosaic it belongs to.
void ProjectDetailPage::toggle_mosaic()
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    writes_->submit(
        PageWrites::refusable<mosaic::UngroupRefused>([id](db::Session& s) {
            QString message;
            // Asked of the catalogue inside the unit of work and not of the page's mosaic_ or
            // is_panel_, so the choice and the change rest on the same state even if the page
            // shows an older one.
            if (mosaic::is_mosaic(s, id)) {
                const auto plan = mosaic::dissolve(s, id);
                message = dossier_tr("“%1” is no longer a mosaic. Panels freed: %2.")
                              .arg(dossier_q(plan.mosaic_name))
                              .arg(plan.panel_ids.size());
            } else {
                const auto plan = mosaic::detach(s, id);
                message = dossier_tr("Taken out of “%1”. Panels left there: %2.")
                              .arg(dossier_q(plan.mosaic_name))
                              .arg(plan.remaining_panels);
            }
            return QVariantMap{{MESSAGE_KEY, message}};
        }),
        reported_write(dossier_tr("Nothing was changed"), dossier_tr("The archive changed while this page was open.")),
        [id](const QString& message) {
            dossier_log().error("changing the mosaic of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}
}  // namespace keldary::ui
