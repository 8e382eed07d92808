/*
 * Runs a modal dialog that previews a rename while the name is typed. An edit goes through
 * request_plan, which restarts a background job; the job computes a plan in a database session,
 * and show_plan puts the answer into the summary, the notes and the block reasons. planning_ holds
 * from the request until the answer for the current text or a failure, and a press of Rename in
 * between is kept in accept_asked_ for that answer to settle. Accepting only closes the dialog;
 * name() then gives the caller the text.
 */
#include "ui/projects/project_rename_dialog.h"

#include "base/logs.h"
#include "db/engine.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace keldary::ui {

namespace {

// Interface text under the class name as its translation context.
QString rename_tr(const char* text) { return QCoreApplication::translate("RenameProjectDialog", text); }

}  // namespace

RenameProjectDialog::RenameProjectDialog(int64_t project_id, QWidget* parent)
    : QDialog(parent), project_id_(project_id), plan_job_(new BackgroundJob(QStringLiteral("rename-plan"), this))
{
    setModal(true);
    setMinimumSize(520, 380);
    resize(560, 380);
    setWindowTitle(rename_tr("Rename project"));
    plan_job_->set_stops_statements(true);
    connect(plan_job_, &BackgroundJob::finished, this,
            [this](const QVariant& v) { log::guard([&] { show_plan(v.value<projects::RenamePlan>()); }); });
    // Both flags fall here, so a press of Rename made while this plan was running is dropped with
    // it and cannot close the dialog on a later answer.
    connect(plan_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.projects").error("planning a rename failed: " + message.toStdString());
        planning_ = false;
        accept_asked_ = false;
        action_->set_blocked(message);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // Long names, notes and a blocked reason in German need more than the
    // opening height: the dialog grows rather than clipping its card.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(
        new PageHeader(rename_tr("Rename project"),
                       rename_tr("Only the name changes. No file is moved or renamed, and the header spellings "
                                 "this project is found by stay with it."),
                       this, rename_tr("Project")));
    auto* form = new FormLayout;
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(rename_tr("Target name"));
    name_->setEnabled(false);
    form->addRow(rename_tr("Name"), name_);
    layout->addLayout(form);

    auto* outcome = new Card(QStringLiteral("quiet"), this);
    summary_ = outcome->add(new WrappingLabel(QString(), outcome));
    summary_->setProperty("role", QStringLiteral("strong"));
    notes_ = outcome->add(new WrappingLabel(QString(), outcome));
    notes_->setProperty("role", QStringLiteral("caption"));
    layout->addWidget(outcome);
    layout->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* accept = new QPushButton(rename_tr("Rename"), this);
    accept->setDefault(true);
    action_ = new BlockedAction(accept, this);
    auto* cancel = new QPushButton(rename_tr("Cancel"), this);
    footer->addWidget(action_, 1);
    footer->addWidget(cancel);
    layout->addLayout(footer);

    // Nothing to press before the first plan; the empty field says the rest.
    accept->setEnabled(false);
    notes_->hide();

    // While a plan is on its way, the button still reflects the plan of an earlier text, so the
    // press is only remembered and show_plan decides it.
    connect(accept, &QPushButton::clicked, this, [this] {
        if (planning_)
            accept_asked_ = true;
        else
            QDialog::accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's edits and not for setText, so filling the field in show_plan
    // does not ask for the plan a second time.
    connect(name_, &QLineEdit::textEdited, this, [this] { request_plan(); });
    request_plan(true);
}

RenameProjectDialog::~RenameProjectDialog()
{
    // A plan nobody waits for any more ends before the labels it would fill go.
    plan_job_->stop();
}

std::string RenameProjectDialog::name() const { return name_->text().toStdString(); }

QPushButton* RenameProjectDialog::accept_button() const { return action_->button; }

// Asks for the plan of the text now in the field, or of the project's own name when opening. The
// id and the text are copied first, because the job must not read widgets from its own thread.
void RenameProjectDialog::request_plan(bool opening)
{
    planning_ = true;
    const int64_t id = project_id_;
    const std::string typed = name();
    plan_job_->restart([id, typed, opening](JobContext&) {
        // Opening takes two plans in one session: the first, without a name, serves only to learn
        // current_name, and the second is the plan for that name. The field can then start out
        // with text whose plan is already known.
        return QVariant::fromValue(db::session_scope([&](db::Session& s) {
            // The dialog opens on the project's own name.
            if (opening) return projects::plan_rename(s, id, projects::plan_rename(s, id, {}).current_name);
            return projects::plan_rename(s, id, typed);
        }));
    });
}

void RenameProjectDialog::show_plan(const projects::RenamePlan& plan)
{
    // A disabled field marks the first answer. Its text is set before the comparison below, since
    // the field is still empty then: for a project called M 31 the plan's typed is M 31, the field
    // becomes M 31, and the answer passes as current.
    if (!name_->isEnabled()) {
        name_->setText(QString::fromStdString(plan.typed));
        name_->selectAll();
        name_->setEnabled(true);
        name_->setFocus();
    }
    // A plan of text typed over since is not shown; the newer one follows.
    if (plan.typed != name()) return;
    // Reached only by an answer to the current text; an outdated one leaves planning_ and
    // accept_asked_ standing for the answer still to come.
    planning_ = false;
    plan_ = plan;
    const QString current = QString::fromStdString(plan_.current_name);
    const QString canonical = QString::fromStdString(plan_.name);
    if (!plan_.name.empty() && plan_.name != plan_.current_name)
        summary_->setText(rename_tr("“{old}” → “{new}”").replace("{old}", current).replace("{new}", canonical));
    else
        summary_->setText(rename_tr("“{name}”").replace("{name}", current));

    // A note key without a wording here is skipped, while a blocker without one is shown as its
    // bare key, so that a blocked rename does not go unexplained.
    QStringList notes;
    for (const auto& key : plan_.notes) {
        if (key == "normalised")
            notes << rename_tr("Stored as “{name}”, the spelling a scan would write for this designation.")
                         .replace("{name}", canonical);
        else if (key == "unchanged")
            notes << rename_tr("This is the name the project already has.");
        else if (key == "folders_keep_old_name")
            notes << rename_tr("Folders already written on disk keep the old name. Frames affected: {count}. The next "
                               "organise run files under the new one.")
                         .replace("{count}", count_text(plan_.frames));
        else if (key == "aliases_follow")
            notes << rename_tr(
                         "The header names this project is recognised by stay with it, so a later scan of the same "
                         "material still finds it. Names: {count}.")
                         .replace("{count}", count_text(plan_.aliases));
    }
    notes_->setText(notes.join(QStringLiteral("\n")));
    notes_->setVisible(!notes.isEmpty());

    QStringList reasons;
    for (const auto& key : plan_.blockers) {
        if (key == "empty")
            reasons << rename_tr("A project needs a name.");
        else if (key == "unknown_project")
            reasons << rename_tr("This project no longer exists.");
        else if (key == "name_taken")
            reasons << rename_tr(
                "Another project already carries this name. Two of one name stop the next scan, because a "
                "project is looked up by it.");
        else
            reasons << QString::fromStdString(key);
    }
    action_->set_blocked(reasons.join(QStringLiteral(" ")));
    // The flag is cleared whether or not the plan allows the rename. If a remembered press meets a
    // taken name, the dialog stays open, and a valid name typed later needs a press of its own.
    if (std::exchange(accept_asked_, false) && plan_.possible()) QDialog::accept();
}

}  // namespace keldary::ui
