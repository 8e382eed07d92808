#pragma once
// The "Stacking plan" tab of a project's dossier: the assessed subframes of
// many nights combined into one named, frozen selection per project, and
// below it the file output of the open plan and the removal of a recorded
// output. The upper half never touches a file; the two file runs are
// background jobs (threads "stacking-output" and "stacking-removal"), one at
// a time, and are never interrupted, so a manifest always describes the disk.
#include "domain/fileops/manifest.h"
#include "domain/stacking/stacking.h"
#include "domain/stacking/stacking_output.h"

#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;

namespace keldary::ui {

class BackgroundJob;
class MetricStrip;
struct OutputCheck;
struct PlanWrite;
struct StackingReading;
class RecordTableModel;
class RecordTableView;

class StackingPlanPanel : public QWidget {
    Q_OBJECT
public:
    explicit StackingPlanPanel(QWidget* parent = nullptr);
    ~StackingPlanPanel() override;

    // Another id starts afresh; the same id again (the dossier re-rendered
    // after an assessment or a hand verdict) marks the preview stale, to be
    // rebuilt at the next ensure_loaded with the open plan and ticks kept.
    void set_project(std::optional<int64_t> project_id);
    void ensure_loaded();
    void reload();
    // Waits for a file run to end; a run is never interrupted, and its end is
    // no longer reported.
    void shutdown();

    bool loaded() const { return loaded_; }
    bool running() const;
    // A read of the selection or the recorded outputs, or a plan's save or
    // deletion, is on its way in the background.
    bool loading() const;
    std::optional<int64_t> loaded_plan_id() const { return loaded_plan_id_; }
    stacking::KeySet current_keys() const;

    // Seams for tests: questions, warnings and the folder chooser.
    std::function<bool(const QString& title, const QString& text)> confirm;
    std::function<void(const QString& title, const QString& text)> warn;
    std::function<QString(const QString& title, const QString& start)> choose_folder;

    // The controls, for the host's tour and for tests.
    QTreeWidget* tree() const { return tree_; }
    QComboBox* plan_combo() const { return plan_combo_; }
    QLineEdit* name_field() const { return name_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* new_button() const { return new_; }
    QLabel* status_label() const { return status_; }
    QLabel* warning_label() const { return warning_; }
    MetricStrip* metrics() const { return metrics_; }
    RecordTableModel* group_model() const { return group_model_; }
    QLineEdit* output_root() const { return root_; }
    QComboBox* layout_combo() const { return layout_; }
    QComboBox* mode_combo() const { return mode_; }
    QCheckBox* calibration_box() const { return calibration_; }
    QPushButton* check_output_button() const { return check_; }
    QPushButton* create_output_button() const { return create_; }
    QLabel* output_status() const { return output_status_; }
    MetricStrip* output_metrics() const { return output_metrics_; }
    RecordTableModel* output_model() const { return output_model_; }
    QComboBox* history_combo() const { return history_; }
    QPushButton* check_removal_button() const { return check_removal_; }
    QPushButton* remove_button() const { return remove_; }
    QLabel* history_status() const { return history_status_; }
    const std::optional<stacking_output::OutputPlan>& output_plan() const { return output_plan_; }
    const std::optional<stacking_output::RemovalPlan>& removal_plan() const { return removal_plan_; }

    // The actions, as the buttons run them.
    void new_selection();
    void save_plan();
    void delete_plan();
    void open_plan_entry(int index);
    void check_output();
    void create_output();
    void check_removal();
    void remove_output();

private:
    void build();
    QWidget* build_output_box();
    void load(bool keep_choice);
    void fill_tree(const stacking::KeySet& keys);
    void render_selection();
    void show_empty(const QString& text);
    void refill_plan_combo(std::optional<int64_t> plan_id);
    void reset_output();
    void render_output(const std::optional<QString>& message = std::nullopt);
    QString output_message(const stacking_output::OutputPlan& plan) const;
    void update_output_controls(bool checked);
    void reload_history(const std::optional<QString>& choose = std::nullopt);
    void fill_history(const std::vector<file_ops::Manifest>& outputs, const std::optional<QString>& choose);
    void apply_reading(const StackingReading& reading);
    void apply_write(const PlanWrite& write);
    void apply_check(const OutputCheck& check);
    void history_choice_changed();
    void update_history_controls();
    void render_removal(const std::optional<QString>& message = std::nullopt);
    void on_output_progress(int current, int total, const QString& name);
    void on_output_finished(const file_ops::Manifest& manifest);
    void on_output_failed(const QString& message);
    void on_removal_progress(int current, int total, const QString& name);
    void on_removal_finished(const file_ops::Manifest& manifest);
    void on_removal_failed(const QString& message);
    const stacking::StoredPlan* open_plan() const;

    std::optional<int64_t> project_id_;
    bool loaded_ = false;
    bool stale_ = false;
    std::optional<stacking::StackingPreview> preview_;
    std::vector<stacking::StoredPlan> plans_;
    std::optional<int64_t> loaded_plan_id_;
    bool filling_ = false;
    std::unique_ptr<QSettings> settings_;
    std::optional<stacking_output::OutputPlan> output_plan_;
    std::optional<stacking_output::RemovalPlan> removal_plan_;
    BackgroundJob* output_job_ = nullptr;
    BackgroundJob* removal_job_ = nullptr;
    // The selection is read, and a plan saved or deleted, off the window's
    // thread: a large project's preview reads every light of every night.
    BackgroundJob* read_job_ = nullptr;
    BackgroundJob* history_job_ = nullptr;
    BackgroundJob* write_job_ = nullptr;
    BackgroundJob* check_job_ = nullptr;
    uint64_t check_asked_ = 0;

    QComboBox* plan_combo_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    MetricStrip* metrics_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* warning_ = nullptr;
    RecordTableModel* group_model_ = nullptr;
    RecordTableView* group_table_ = nullptr;

    QLineEdit* root_ = nullptr;
    QPushButton* browse_ = nullptr;
    QComboBox* layout_ = nullptr;
    QComboBox* mode_ = nullptr;
    QCheckBox* calibration_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* create_ = nullptr;
    QLabel* output_status_ = nullptr;
    MetricStrip* output_metrics_ = nullptr;
    RecordTableModel* output_model_ = nullptr;
    RecordTableView* output_table_ = nullptr;

    QComboBox* history_ = nullptr;
    QPushButton* check_removal_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* history_status_ = nullptr;
};

}  // namespace keldary::ui
