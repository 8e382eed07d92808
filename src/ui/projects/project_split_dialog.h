#pragma once
// The separate dialog: takes back one recorded merge whole, or moves ticked
// nights into a new project, and shows before anything is written what that
// would do. Every change recomputes the plan in one short read-only unit of
// work; the dialog writes nothing. The dossier page opens it modally and, on
// acceptance, hands these accessors to the separation in its own unit of work.
#include "domain/projects/project_split.h"

#include "ui/projects/dialog_parts.h"

#include <QDialog>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace keldary::ui {

class BackgroundJob;
class BlockedAction;
class PageHeader;
class RecordTableModel;
class RecordTableView;
class SectionHeader;

class SeparateProjectDialog : public PlanDialog {
    Q_OBJECT
public:
    // Plans off the window's thread, the newest change winning. Opens with
    // nothing to choose or press until the project's merge records and the
    // first plan arrive: taking back is then the answer when a record exists.
    explicit SeparateProjectDialog(int64_t project_id, QWidget* parent = nullptr);
    ~SeparateProjectDialog() override;

    // "undo" or "split" ("split" when neither is checked).
    std::string mode() const;
    // The merge chosen in the list; absent when the project has no record.
    std::optional<int64_t> record_id() const;
    // The ticked nights among those listed, in the order shown; always empty
    // while taking back.
    std::vector<int64_t> session_ids() const;
    // The new project's name exactly as typed.
    std::string name() const;

    // For tests and the screenshots.
    const project_split::SplitPlan& current_plan() const { return plan_; }
    QRadioButton* undo_button() const { return undo_radio_; }
    QRadioButton* split_button() const { return split_radio_; }
    QLabel* undo_caption() const { return undo_caption_; }
    QComboBox* record_list() const { return records_list_; }
    RecordTableModel* pick_model() const { return pick_model_; }
    RecordTableModel* returning_model() const { return return_model_; }
    void set_night_ticked(int64_t session_id, bool ticked);

private:
    // Asks for the plan of what the controls now say.
    void refresh();
    void show_records(std::vector<project_split::MergeRecord> records);
    void show_plan();
    QString note_text(const std::string& key) const;
    QString blocker_text(const std::string& key) const;

    bool records_shown_ = false;
    std::vector<project_split::MergeRecord> records_;
    std::set<int64_t> chosen_;
    std::vector<project_split::SessionMove> nights_;
    project_split::SplitPlan plan_;

    QRadioButton* undo_radio_ = nullptr;
    QRadioButton* split_radio_ = nullptr;
    QLabel* undo_caption_ = nullptr;
    SectionHeader* body_heading_ = nullptr;
    QLabel* record_label_ = nullptr;
    QComboBox* records_list_ = nullptr;
    QLabel* name_label_ = nullptr;
    QWidget* tick_row_ = nullptr;
    QLabel* return_caption_ = nullptr;
    RecordTableModel* pick_model_ = nullptr;
    RecordTableView* pick_table_ = nullptr;
    RecordTableModel* return_model_ = nullptr;
    RecordTableView* return_table_ = nullptr;
};

}  // namespace keldary::ui
