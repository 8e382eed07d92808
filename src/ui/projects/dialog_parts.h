#pragma once
// Pieces the merge and separate dialogs build alike.
#include "base/logs.h"
#include "ui/kit/tables.h"
#include "ui/window/background_job.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace keldary::ui {

// Replaces every "{key}" of a translated text by its value.
QString fill_in(QString text, const std::map<QString, QString>& values);
// A catalogue text for a table cell; "-" when absent or empty.
QString dash_if_empty(const std::optional<std::string>& value);
// A wrapping caption in the style sheet's "caption" role.
QLabel* caption_label(const QString& text, QWidget* parent);

// A caption over the night list with its "All" and "None" buttons beside it.
struct TickRow {
    QWidget* row = nullptr;
    QPushButton* all = nullptr;
    QPushButton* none = nullptr;
};
TickRow tick_row(const QString& caption, const QString& all, const QString& none, QWidget* parent);

class BlockedAction;
class PageHeader;

// What the merge and separate dialogs hold alike: the project, the plan job
// with the question it answers, and the parts around the lists (the header,
// the new name, the tick buttons, the outcome card and the action).
class PlanDialog : public QDialog {
public:
    // A plan is asked for and its answer not shown yet.
    bool planning() const { return planning_; }

    // Shows the dialog once its first plan is there, or after `first_plan_wait`
    // at the most: the window's thread is free meanwhile, and what a user does
    // then is dropped as the modal dialog would drop it. Shown before its plan, the dialog
    // painted itself whole twice on its first showing: empty, then with the
    // lists and the outcome, which made it grow as well.
    int exec() override;
    // How long exec waits for the first plan; tests that count paints give
    // the plan all the time it needs.
    static void set_first_plan_wait(int ms);
    static int first_plan_wait();

    // For tests and the screenshots.
    QLineEdit* name_field() const { return name_; }
    QPushButton* all_button() const { return all_; }
    QPushButton* none_button() const { return none_; }
    QPushButton* accept_button() const;
    BlockedAction* action() const { return action_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* figures_label() const { return figures_; }
    QLabel* notes_label() const { return notes_; }
    PageHeader* header() const { return header_; }

protected:
    // The plan job runs on a thread of the given name.
    PlanDialog(int64_t project_id, const QString& plan_thread, QWidget* parent);

    int64_t project_id_ = 0;
    BackgroundJob* plan_job_ = nullptr;
    // The newest question asked; an answer to an older one is not shown.
    uint64_t asked_ = 0;
    bool planning_ = false;
    // Accept was pressed while a plan was on its way: that plan decides.
    bool accept_asked_ = false;

    PageHeader* header_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* all_ = nullptr;
    QPushButton* none_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* figures_ = nullptr;
    QLabel* notes_ = nullptr;
    BlockedAction* action_ = nullptr;
};

// The dialog's frame: modal, never smaller than `minimum`, opened at 900 x
// 700, one column with the project's header (its eyebrow `eyebrow`) on top.
QVBoxLayout* plan_dialog_column(QDialog* dialog, QSize minimum, PageHeader*& header, const QString& eyebrow);
// The plan job's answers: it stops its statements when dropped; an answer to
// a question changed since (`asked` moved on) is dropped, the newer one
// follows; the dialog takes the others.
template <class Answer>
void on_plan_answer(BackgroundJob* job, QDialog* dialog, const uint64_t& asked, bool& planning,
                    std::function<void(const Answer&)> take)
{
    job->set_stops_statements(true);
    QObject::connect(job, &BackgroundJob::finished, dialog,
                     [&asked, &planning, take = std::move(take)](const QVariant& v) {
                         log::guard([&] {
                             auto answer = v.value<std::shared_ptr<const Answer>>();
                             if (!answer || answer->asked != asked) return;
                             planning = false;
                             take(*answer);
                         });
                     });
}
// A failed plan is logged ("planning {what} failed") and its message blocks
// the action; an accept asked for while it was on its way is dropped.
void on_plan_failure(BackgroundJob* job, QDialog* dialog, const std::string& what, bool& planning, bool& accept_asked,
                     BlockedAction* const& action);
// The night list's options: nothing to select, the plan's order, the camera
// column taking the spare width.
TableOptions night_table_options(const QString& empty_text);

// The card under the lists that says what the plan would do.
struct PlanOutcome {
    QLabel* summary = nullptr;
    QLabel* figures = nullptr;
    QLabel* notes = nullptr;
};
PlanOutcome add_plan_outcome(QVBoxLayout* column, QWidget* parent);
// The action button behind the line that says why it is blocked, and Cancel.
// Pressed while a plan is on its way, the action waits for that plan
// (`accept_asked`), which decides.
BlockedAction* add_plan_footer(QDialog* dialog, QVBoxLayout* column, const QString& accept_text,
                               const QString& cancel_text, const bool& planning, bool& accept_asked);
// Shows the plan's figures, its notes and the reasons its action is blocked,
// each note and reason worded by the dialog (a key it cannot word is left
// out); an accept asked for while the plan was on its way is carried out now
// when the plan is possible.
using KeyText = std::function<QString(const std::string&)>;
void show_plan_outcome(QDialog* dialog, const PlanOutcome& outcome, BlockedAction* action, const QStringList& figures,
                       const std::vector<std::string>& note_keys, const KeyText& note_text,
                       const std::vector<std::string>& blocker_keys, const KeyText& blocker_text, bool possible,
                       bool& accept_asked);

}  // namespace keldary::ui
