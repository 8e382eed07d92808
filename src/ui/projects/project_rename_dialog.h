#pragma once
// The rename dialog: asks for a project's new name and says, while it is
// typed, what the rename would and would not change (only the name; folders on
// disk keep the old one until the next organise run; header spellings stay
// attached). Every edit recomputes the plan in one read-only unit of work; the
// dossier page renames with the typed text in its own unit of work.
#include "domain/projects/projects.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keldary::ui {

class BlockedAction;
class PageHeader;

class RenameProjectDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenameProjectDialog(int64_t project_id, QWidget* parent = nullptr);

    // The text exactly as typed; the rename canonicalises it again.
    std::string name() const;

    // For tests and the screenshots.
    const projects::RenamePlan& current_plan() const { return plan_; }
    QLineEdit* name_field() const { return name_; }
    QPushButton* accept_button() const;
    BlockedAction* action() const { return action_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* notes_label() const { return notes_; }

private:
    void refresh();

    int64_t project_id_ = 0;
    std::string current_name_;
    projects::RenamePlan plan_;
    QLineEdit* name_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* notes_ = nullptr;
    BlockedAction* action_ = nullptr;
};

}  // namespace keldary::ui
