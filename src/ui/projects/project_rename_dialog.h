#pragma once
// The rename dialog: asks for a project's new name and says, while it is
// typed, what the rename would and would not change (only the name; folders on
// disk keep the old one until the next organise run; header spellings stay
// attached). Every edit recomputes the plan in one read-only unit of work off
// the window's thread, the newest edit winning; the dossier page renames with
// the typed text in its own unit of work.
#include "domain/projects/projects.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keldary::ui {

class BackgroundJob;
class BlockedAction;
class PageHeader;

class RenameProjectDialog : public QDialog {
    Q_OBJECT
public:
    // Opens with the name field empty and disabled until the project's name
    // and first plan arrive.
    explicit RenameProjectDialog(int64_t project_id, QWidget* parent = nullptr);
    ~RenameProjectDialog() override;

    // The text exactly as typed; the rename canonicalises it again.
    std::string name() const;

    // A plan is asked for and its answer not shown yet.
    bool planning() const { return planning_; }

    // For tests and the screenshots.
    const projects::RenamePlan& current_plan() const { return plan_; }
    QLineEdit* name_field() const { return name_; }
    QPushButton* accept_button() const;
    BlockedAction* action() const { return action_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* notes_label() const { return notes_; }

private:
    void request_plan(bool opening = false);
    void show_plan(const projects::RenamePlan& plan);

    int64_t project_id_ = 0;
    projects::RenamePlan plan_;
    BackgroundJob* plan_job_ = nullptr;
    bool planning_ = false;
    // Rename was pressed while the plan of the typed name was on its way: the
    // dialog is accepted when that plan allows it.
    bool accept_asked_ = false;
    QLineEdit* name_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* notes_ = nullptr;
    BlockedAction* action_ = nullptr;
};

}  // namespace keldary::ui
