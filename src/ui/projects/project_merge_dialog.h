#pragma once
// The merge dialog: asks how two projects relate ("one field under two names"
// merges, "panels of one mosaic" groups) and shows, before anything is
// written, what that answer would do. Every change recomputes the plan in one
// short read-only unit of work off the window's thread, the newest change
// winning; the dialog writes nothing. The dossier page
// opens it modally and, on acceptance, hands exactly these accessors to the
// merge in its own unit of work, which works the plan out again.
#include "domain/figures/stats.h"
#include "domain/projects/project_merge.h"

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
class QVBoxLayout;
class QWidget;

namespace keldary::ui {

class BackgroundJob;
class BlockedAction;
class PageHeader;
class RecordTableModel;
class RecordTableView;
class SectionHeader;

class MergeProjectsDialog : public PlanDialog {
    Q_OBJECT
public:
    // Opens with empty, disabled project lists and nothing to press until the
    // projects and the first plan arrive.
    explicit MergeProjectsDialog(int64_t project_id, QWidget* parent = nullptr);
    ~MergeProjectsDialog() override;

    // "merge" or "mosaic" (merge when neither is checked).
    std::string mode() const;
    std::optional<int64_t> source_id() const;
    std::optional<int64_t> target_id() const;
    // Absent while no night is unticked: the whole source moves. Otherwise the
    // ticked nights among those listed, in the order shown (possibly none).
    std::optional<std::vector<int64_t>> session_ids() const;
    // The typed name, trimmed, once the user has typed one that is not blank.
    std::optional<std::string> mosaic_name() const;

    // The night's distance from the target: "-", whole arcminutes below 60
    // ("60′" for 59.6), degrees with one decimal from 60 on ("1.0°").
    static QString separation_text(std::optional<double> arcmin);

    // For tests and the screenshots.
    const project_merge::MergePlan& current_plan() const { return plan_; }
    const std::vector<project_merge::SessionMove>& listed_nights() const { return nights_; }
    QRadioButton* merge_button() const { return merge_radio_; }
    QRadioButton* mosaic_button() const { return mosaic_radio_; }
    QComboBox* source_list() const { return source_; }
    QComboBox* target_list() const { return target_; }
    RecordTableModel* night_model() const { return model_; }
    // A night's check box as the user would set it.
    void set_night_ticked(int64_t session_id, bool ticked);

protected:
    bool event(QEvent* event) override;

private:
    void keep_room();
    // Asks for the plan of what the controls now say.
    void refresh();
    void show_projects(const std::vector<stats::ProjectSummary>& projects);
    void show_plan();
    void source_changed();
    void name_edited();
    QString note_text(const std::string& key) const;
    QString blocker_text(const std::string& key) const;

    bool projects_shown_ = false;
    std::set<int64_t> unticked_;
    bool typed_name_ = false;
    std::vector<project_merge::SessionMove> nights_;
    project_merge::MergePlan plan_;

    QRadioButton* merge_radio_ = nullptr;
    QRadioButton* mosaic_radio_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* target_ = nullptr;
    QLabel* source_label_ = nullptr;
    QLabel* target_label_ = nullptr;
    QLabel* name_label_ = nullptr;
    QWidget* night_row_ = nullptr;
    QLabel* mosaic_caption_ = nullptr;
    RecordTableModel* model_ = nullptr;
    RecordTableView* table_ = nullptr;
    QVBoxLayout* main_layout_ = nullptr;
    int projects_slot_ = 0;
    int spare_slot_ = 0;
};

}  // namespace keldary::ui
