#pragma once
// "Create a backup": a second, verified copy of the raw data, asked for in the
// order the decision is really made (how much, which projects, in what shape
// and where) and shown whole before a byte is written. The plan
// ("backup-plan") and the write ("backup-write") run on worker threads of
// their own; closing stops the plan's reads at once and the write between two
// files, leaving a settled manifest that the next backup goes on from. Any
// change of the choices drops the plan, so the last step never offers to write
// something other than what is on screen. A backup changes nothing in the
// archive and leaves nothing to undo.
#include "domain/fileops/archive_backup.h"
#include "ui/fileops/assistant.h"
#include "ui/fileops/failed_files.h"

#include <QMetaType>

#include <memory>

#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace keldary::ui {

class BackgroundJob;
class EmptyState;
class MetricStrip;
class RecordTableModel;
class SectionHeader;
class WorkReporter;

inline constexpr const char* SCOPE_ALL = "all";
inline constexpr const char* SCOPE_SOME = "some";

// What a write hands back to the task.
struct BackupWriteOutcome {
    QString manifest_name;
    int64_t copies = 0;
    int64_t failures = 0;
    QString root;  // the backup's folder
    // The destination drive went away: its name and the files left for the next run.
    QString gone_drive;
    int64_t files_left = 0;
    // Each file that could not be written, in the order of the run.
    std::vector<FailedFile> failed_files;
    // A copy whole on the drive as it went, recorded once the drive is back.
    int64_t copied_unrecorded = 0;
};

// A plan and what the summary shows of it, worked out on the plan's worker.
struct BackupPlanShown {
    std::shared_ptr<const file_ops::BackupPlan> plan;
    PlanTreeRows rows;
    int64_t ready = 0;  // files to write
    // The destination shares a disk with the archive: the copy guards
    // against mistakes, not against that disk failing.
    bool own_disk = false;
};
// The summary's view of a plan (any thread).
BackupPlanShown backup_plan_shown(std::shared_ptr<const file_ops::BackupPlan> plan);

// What the task reads of the catalogue when it opens: the candidates, and
// where a light of the user's own archive would go in each layout (the
// layouts' examples; empty while the archive holds no light that places).
struct BackupCandidatesRead {
    std::vector<file_ops::BackupCandidate> candidates;
    QString archive_example;
    QString project_example;
};
// Reads them in its own unit of work (any thread).
BackupCandidatesRead read_backup_candidates();

// The sentence under the figures once a write ended: "written" only for a
// backup whose every file was copied, "in part" with how many when some
// were, and that nothing was copied when none was.
QString backup_end_verdict(const BackupWriteOutcome& outcome);

// The verdict under the summary's figures, sentence by sentence in the order
// the user has to act on them.
QString backup_verdict(const file_ops::BackupPlan& plan);
// One calibration need as the summary's "Set" column names it.
QString backup_set_label(const file_ops::CalibrationNeed& need);

class BackupTask : public AssistantTask {
    Q_OBJECT
public:
    explicit BackupTask(WorkReporter* work, QWidget* parent = nullptr);
    ~BackupTask() override;

    void enter_step(int step) override;
    std::tuple<QString, bool, bool> forward_state(int step) override;
    bool back_allowed(int step) override;
    void advance() override;
    void retreat() override;
    void reload() override;
    void shutdown() override;

    // For tests and the render.
    QString scope() const { return scope_; }
    void set_scope(const QString& scope);
    const std::set<int64_t>& selected() const { return selected_; }
    void set_selected(int64_t project_id, bool on);
    void select_all(bool on);
    const std::vector<file_ops::BackupCandidate>& candidates() const { return candidates_; }
    QString layout_choice() const;
    void set_layout_choice(const QString& layout);
    QCheckBox* calibration_box() const { return calibration_; }
    QLineEdit* destination_field() const { return destination_; }
    QLabel* scope_caption() const { return scope_caption_; }
    QLabel* selection_line() const { return selection_line_; }
    QLabel* destination_caption() const { return destination_caption_; }
    // The folder shown under each layout as an example ("archive" or "project").
    QLabel* layout_example(const QString& layout) const;
    QLabel* verdict() const { return verdict_; }
    // Shown once a backup is written: scans its folder, so the copy counts as
    // a storage location of its frames.
    QPushButton* add_to_catalogue_button() const { return add_to_catalogue_; }
    QTreeWidget* plan_tree() const { return tree_; }
    QStackedWidget* plan_stack() const { return plan_stack_; }
    RecordTableModel* project_model() const { return project_model_; }
    RecordTableModel* needs_model() const { return needs_model_; }
    // The end of a write: the files it could not write, and why.
    FailedFilesView* failures_view() const { return failures_view_; }
    SectionHeader* needs_heading() const { return needs_heading_; }
    MetricStrip* scope_metrics() const { return scope_metrics_; }
    MetricStrip* plan_metrics() const { return plan_metrics_; }
    // The plan shown, or null.
    const file_ops::BackupPlan* plan() const { return plan_.get(); }
    bool planning() const { return planning_; }
    // A plan dropped for a newer request is still ending on its thread.
    bool dropped_plan_running() const;
    bool writing() const { return writing_; }
    // The candidates are being read; what was listed stays until they arrive.
    bool reading() const;
    // Shows a plan as if the plan worker had returned it.
    void show_plan(const file_ops::BackupPlan& plan);
    void show_plan(std::shared_ptr<const file_ops::BackupPlan> plan);
    void show_plan(const BackupPlanShown& shown);
    void start_planning();
    void start_writing();

private:
    QWidget* build_scope_step();
    QWidget* build_projects_step();
    QWidget* build_shape_step();
    QWidget* build_summary_step();
    void discard_plan();
    void choices_changed();
    void repaint_ticks();
    void refresh_selection_line();
    void refresh_destination_caption();
    void apply_candidates(BackupCandidatesRead read);
    // The destination, layout and calibration a plan is worked out for, as one text.
    QString choices_key() const;
    // Looks, off the window's thread, whether the destination lies on the archive's disk.
    void check_destination_disk();
    void on_planned(const BackupPlanShown& shown);
    void on_plan_failed(const QString& message);
    void on_written(const BackupWriteOutcome& outcome);
    void on_write_failed(const QString& message);

signals:
    // The user wants the written backup's folder scanned into the catalogue.
    void scan_requested(const QString& path);

private:
    WorkReporter* work_;
    std::vector<file_ops::BackupCandidate> candidates_;
    std::set<int64_t> selected_;
    QString scope_ = QString::fromLatin1(SCOPE_ALL);
    // Shared, never copied: a plan of thousands of files passes from the
    // worker to the window and on to the write's worker as it is.
    std::shared_ptr<const file_ops::BackupPlan> plan_;
    bool planning_ = false;
    bool writing_ = false;
    BackgroundJob* plan_job_;
    BackgroundJob* write_job_;
    // The candidates sum every raw frame of every project.
    BackgroundJob* read_job_;

    QPushButton* add_to_catalogue_ = nullptr;
    QString written_root_;
    QRadioButton* scope_all_ = nullptr;
    QRadioButton* scope_some_ = nullptr;
    QLabel* scope_caption_ = nullptr;
    MetricStrip* scope_metrics_ = nullptr;
    RecordTableModel* project_model_ = nullptr;
    QLabel* selection_line_ = nullptr;
    QRadioButton* layout_archive_ = nullptr;
    QRadioButton* layout_project_ = nullptr;
    QCheckBox* calibration_ = nullptr;
    QLineEdit* destination_ = nullptr;
    QLabel* destination_caption_ = nullptr;
    QLabel* archive_example_ = nullptr;
    QLabel* project_example_ = nullptr;
    // Whether the destination field's folder lies on the archive's disk, and
    // the text that was looked at ("backup-disk").
    BackgroundJob* disk_job_;
    bool own_disk_ = false;
    QString own_disk_folder_;
    // Why that folder cannot be made or written, as the caption says it; empty when it can.
    QString write_issue_;
    // The choices of the plan being worked out.
    QString planned_choices_;
    MetricStrip* plan_metrics_ = nullptr;
    QLabel* verdict_ = nullptr;
    FailedFilesView* failures_view_ = nullptr;
    QStackedWidget* plan_stack_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    EmptyState* plan_empty_ = nullptr;
    SectionHeader* needs_heading_ = nullptr;
    QWidget* needs_stack_ = nullptr;
    RecordTableModel* needs_model_ = nullptr;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::BackupWriteOutcome)
Q_DECLARE_METATYPE(keldary::ui::BackupPlanShown)
Q_DECLARE_METATYPE(std::vector<keldary::file_ops::BackupCandidate>)
Q_DECLARE_METATYPE(keldary::ui::BackupCandidatesRead)
