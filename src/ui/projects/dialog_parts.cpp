/*
 * Builds the shared parts of modal dialogs that show a plan computed by a background job before
 * the user accepts it. Free functions lay out the column, outcome card and footer, and connect
 * them to flags the dialog owns: `planning` while an answer is due, `accept_asked` when accept was
 * pressed too early. An answer or a failure clears `planning`, and showing the outcome then
 * carries out or drops the early accept. PlanDialog::exec holds the first showing back briefly, so
 * a quick plan is already in place when the dialog appears.
 */
#include "ui/projects/dialog_parts.h"

#include "base/logs.h"
#include "ui/kit/components.h"
#include "ui/window/background_job.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace keldary::ui {

namespace {

// Long enough for a plan over a large archive's project on a busy machine,
// short enough that a slower one still shows the dialog without delay a user
// would notice.
int g_first_plan_wait_ms = 100;

// Drops what a user does while a modal dialog is on its way, as the dialog
// will once it shows. (Input held back in the queue instead kept the window's
// thread spinning over it until the dialog showed.)
class InputHeldBack : public QObject {
protected:
    // Returning true ends an event's delivery. Timers, paints and queued calls fall to the default
    // and still run, which the wait needs to see the plan arrive.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return true;
        default: return false;
        }
    }
};

}  // namespace

QString fill_in(QString text, const std::map<QString, QString>& values)
{
    // Keys are applied in map order to the text as changed so far, so a value may itself hold a
    // later placeholder: with a = "{b}" and b = "x", "{a}" ends as "x".
    for (const auto& [key, value] : values) text.replace("{" + key + "}", value);
    return text;
}

QString dash_if_empty(const std::optional<std::string>& value)
{
    return value && !value->empty() ? QString::fromStdString(*value) : QStringLiteral("-");
}

QLabel* caption_label(const QString& text, QWidget* parent)
{
    auto* label = new WrappingLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setWordWrap(true);
    return label;
}

TickRow tick_row(const QString& caption, const QString& all, const QString& none, QWidget* parent)
{
    TickRow out;
    out.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(out.row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the caption the spare width and lets it wrap, while the buttons keep their
    // own size at the top.
    layout->addWidget(caption_label(caption, out.row), 1);
    out.all = new QPushButton(all, out.row);
    out.none = new QPushButton(none, out.row);
    for (auto* b : {out.all, out.none}) {
        b->setProperty("component", QStringLiteral("quiet-action"));
        layout->addWidget(b, 0, Qt::AlignTop);
    }
    return out;
}

QVBoxLayout* plan_dialog_column(QDialog* dialog, QSize minimum, PageHeader*& header, const QString& eyebrow)
{
    dialog->setModal(true);
    dialog->setMinimumSize(minimum);
    // Qt keeps a resize within the minimum set above, so a minimum of 1000 x 600 opens the dialog
    // at 1000 x 700.
    dialog->resize(900, 700);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    header = new PageHeader(QString(), QString(), dialog, eyebrow);
    layout->addWidget(header);
    return layout;
}

// The flags and the action pointer are held by reference and must live as long as the connection,
// which ends with the dialog. Taking the pointer itself by reference lets this be called before
// the footer has created the action.
void on_plan_failure(BackgroundJob* job, QDialog* dialog, const std::string& what, bool& planning, bool& accept_asked,
                     BlockedAction* const& action)
{
    QObject::connect(
        job, &BackgroundJob::failed, dialog, [what, &planning, &accept_asked, &action](const QString& message) {
            log::get("keldary.ui.projects").error("planning " + what + " failed: " + message.toStdString());
            planning = false;
            accept_asked = false;
            action->set_blocked(message);
        });
}

TableOptions night_table_options(const QString& empty_text)
{
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    options.empty_text = empty_text;
    options.sortable = false;
    options.flex_column = 2;
    return options;
}

PlanOutcome add_plan_outcome(QVBoxLayout* column, QWidget* parent)
{
    auto* outcome = new Card(QStringLiteral("quiet"), parent);
    PlanOutcome out;
    out.summary = outcome->add(new WrappingLabel(QString(), outcome));
    out.summary->setProperty("role", QStringLiteral("strong"));
    out.figures = outcome->add(new WrappingLabel(QString(), outcome));
    out.notes = outcome->add(new WrappingLabel(QString(), outcome));
    out.notes->setProperty("role", QStringLiteral("caption"));
    column->addWidget(outcome);
    return out;
}

BlockedAction* add_plan_footer(QDialog* dialog, QVBoxLayout* column, const QString& accept_text,
                               const QString& cancel_text, const bool& planning, bool& accept_asked)
{
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* accept = new QPushButton(accept_text, dialog);
    accept->setDefault(true);
    auto* action = new BlockedAction(accept, dialog);
    auto* cancel = new QPushButton(cancel_text, dialog);
    footer->addWidget(action, 1);
    footer->addWidget(cancel);
    column->addLayout(footer);

    accept->setEnabled(false);
    // `planning` is read at the click, not when the footer is built. A click during planning only
    // sets the flag, and show_plan_outcome later uses it up.
    QObject::connect(accept, &QPushButton::clicked, dialog, [dialog, &planning, &accept_asked] {
        if (planning)
            accept_asked = true;
        else
            dialog->QDialog::accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return action;
}

void show_plan_outcome(QDialog* dialog, const PlanOutcome& outcome, BlockedAction* action, const QStringList& figures,
                       const std::vector<std::string>& note_keys, const KeyText& note_text,
                       const std::vector<std::string>& blocker_keys, const KeyText& blocker_text, bool possible,
                       bool& accept_asked)
{
    outcome.figures->setText(figures.join(QStringLiteral("  ·  ")));
    outcome.figures->setVisible(!figures.isEmpty());

    QStringList notes;
    for (const auto& key : note_keys)
        if (QString t = note_text(key); !t.isEmpty()) notes << t;
    outcome.notes->setText(notes.join(QStringLiteral("\n")));
    outcome.notes->setVisible(!notes.isEmpty());

    QStringList reasons;
    for (const auto& key : blocker_keys)
        if (QString t = blocker_text(key); !t.isEmpty()) reasons << t;
    // Reasons are joined into one line, and keys without wording add nothing to it. Accepting
    // below follows `possible`, not whether this text is empty.
    action->set_blocked(reasons.join(QStringLiteral(" ")));
    // The exchange clears the request even when the plan is not possible, so one early press can
    // never accept a later plan.
    if (std::exchange(accept_asked, false) && possible) dialog->QDialog::accept();
}

PlanDialog::PlanDialog(int64_t project_id, const QString& plan_thread, QWidget* parent)
    : QDialog(parent), project_id_(project_id), plan_job_(new BackgroundJob(plan_thread, this))
{}

QPushButton* PlanDialog::accept_button() const { return action_->button; }

int PlanDialog::exec()
{
    // The wait applies only to a hidden dialog with a plan on its way; otherwise it opens at once.
    if (planning_ && !isVisible()) {
        // Polished first, so the layout the plan makes is the one the dialog shows with.
        ensurePolished();
        QEventLoop loop;
        QTimer cap;
        cap.setSingleShot(true);
        connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Connected after the dialog's own answer handling: it has run when this does.
        connect(plan_job_, &BackgroundJob::finished, &loop, [this, &loop] {
            // An answer to an older question leaves planning_ true, so the wait goes on for the
            // newer one or until the cap.
            if (!planning_) loop.quit();
        });
        // A failure ends the wait unconditionally, and the dialog opens with its action blocked by
        // the message.
        connect(plan_job_, &BackgroundJob::failed, &loop, &QEventLoop::quit);
        cap.start(g_first_plan_wait_ms);
        InputHeldBack held;
        qApp->installEventFilter(&held);
        // A quit sent before exec() would have no effect, so the flag is checked once more here.
        // If the cap ends the loop, the job keeps running and its answer reaches the visible
        // dialog.
        if (planning_) loop.exec();
        // The filter covers the whole application, so it has to go before QDialog::exec, or the
        // dialog itself would get no clicks or keys.
        qApp->removeEventFilter(&held);
    }
    return QDialog::exec();
}

// The value is shared by all plan dialogs and read at each exec, so a change does not affect a
// wait already running.
void PlanDialog::set_first_plan_wait(int ms) { g_first_plan_wait_ms = ms; }

int PlanDialog::first_plan_wait() { return g_first_plan_wait_ms; }

}  // namespace keldary::ui
