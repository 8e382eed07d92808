#pragma once
// "Tidy the archive": files capture folders into the project structure in four
// steps (archive root, folder rules with a live preview, the check of the
// complete plan, the move). Planning and moving run on worker threads of their
// own ("organise-plan", "organise-apply"); nothing on disk changes before the
// last step's button is pressed. A set of frames handed over from the file
// browser limits the next plan that succeeds and is then cleared.
#include "domain/fileops/organizer.h"
#include "ui/fileops/assistant.h"
#include "ui/fileops/failed_files.h"

#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QLabel;
class QStackedWidget;
class QTableView;
class QTreeWidget;

namespace keldary::ui {

class BackgroundJob;
class EmptyState;
class SectionHeader;
class MetricStrip;
class RecordTableModel;
class WorkReporter;

// What a plan job hands back: a plan, or the failure's title and message.
struct OrganisePlanOutcome;
// A plan and its tree (any thread).
OrganisePlanOutcome organise_plan_shown(std::shared_ptr<const file_ops::OrganisePlan> plan);

struct OrganisePlanOutcome {
    // Shared, never copied: a plan of thousands of moves passes from the
    // worker to the window and on to the move's worker as it is.
    std::shared_ptr<const file_ops::OrganisePlan> plan;
    // The check step's tree of it, one row per target folder.
    PlanTreeRows rows;
    bool archive_unavailable = false;
    QString unavailable_root;
    QString error;
};

// A file a run could not move, and why (the failed line's reason).
using OrganiseFailedFile = FailedFile;

// Follows the full-disk sentence of a run that a full disk ended.
inline constexpr const char* ORGANISE_CUT_SHORT_BY_FULL_DISK =
    "Every file it moved before the disk filled is recorded, and the catalogue follows those files at the next start.";

// What a move job hands back.
struct OrganiseMoveOutcome {
    QString manifest_name;
    int64_t moves = 0;
    int64_t failures = 0;
    // Each file that could not be moved, in the order of the run.
    std::vector<OrganiseFailedFile> failed_files;
    // The catalogue stayed locked at the run's end: recovery writes its rows.
    bool catalogue_later = false;
    // The destination drive went away: its name and the files left for the next run.
    QString gone_drive;
    int64_t files_left = 0;
    // A copy whole on the drive as it went, recorded once the drive is back.
    int64_t copied_unrecorded = 0;
};

class OrganiseTask : public AssistantTask {
    Q_OBJECT
public:
    explicit OrganiseTask(WorkReporter* work, QWidget* parent = nullptr);
    ~OrganiseTask() override;

    WorkReporter* work() const { return work_; }

    void enter_step(int step) override;
    std::tuple<QString, bool, bool> forward_state(int step) override;
    bool back_allowed(int step) override;
    void advance() override;
    void reload() override;
    void shutdown() override;

    void plan_frame_scope(const QSet<qint64>& frame_ids, const QString& label);

    // For tests and the render.
    QLineEdit* root_field() const { return root_; }
    QLineEdit* project_rule_field() const { return project_rule_; }
    QLineEdit* pool_rule_field() const { return pool_rule_; }
    QLabel* lights_preview() const { return lights_preview_; }
    QLabel* preview_note() const;
    QLabel* pool_preview() const { return pool_preview_; }
    QLabel* scope_line() const { return scope_line_; }
    QLabel* summary() const { return summary_; }
    QTreeWidget* plan_tree() const { return tree_; }
    RecordTableModel* skipped_model() const { return skipped_model_; }
    // The end of a run: the files it could not move, and the box that shows them.
    RecordTableModel* failures_model() const { return failures_box_->model(); }
    QWidget* failures_view() const { return failures_box_; }
    // The plan shown, or null.
    const file_ops::OrganisePlan* plan() const { return plan_.get(); }
    bool planning() const { return planning_; }
    bool moving() const { return moving_; }
    // Shows a plan as if a plan job had returned it.
    void show_plan(const file_ops::OrganisePlan& plan);
    void show_plan(std::shared_ptr<const file_ops::OrganisePlan> plan);
    void show_plan(const OrganisePlanOutcome& shown);
    void start_planning();
    void start_moving();

private:
    QWidget* build_archive_step();
    QWidget* build_rules_step();
    QWidget* build_check_step();
    QWidget* build_move_step();
    void refresh_preview();
    static QString preview_description(bool real_frame);
    void read_samples();
    void refresh_scope_line();
    void discard_plan();
    void on_planned(const OrganisePlanOutcome& outcome);
    void on_moved(const OrganiseMoveOutcome& outcome);
    void on_move_failed(const QString& message);
    void on_catalogue_wait();
    void show_failed_files(const std::vector<OrganiseFailedFile>& files);
    std::string project_rule() const;
    std::string pool_rule() const;

    WorkReporter* work_;
    std::shared_ptr<const file_ops::OrganisePlan> plan_;
    std::optional<QSet<qint64>> scope_;
    bool planning_ = false;
    bool moving_ = false;
    BackgroundJob* plan_job_;
    BackgroundJob* move_job_;
    // Catalogue frames the rules are previewed with; absent until read.
    BackgroundJob* sample_job_;
    std::optional<file_ops::PreviewSamples> samples_;

    QLineEdit* root_ = nullptr;
    QLineEdit* project_rule_ = nullptr;
    QLineEdit* pool_rule_ = nullptr;
    SectionHeader* preview_header_ = nullptr;
    QLabel* lights_preview_ = nullptr;
    QLabel* pool_preview_ = nullptr;
    QLabel* scope_line_ = nullptr;
    QLabel* summary_ = nullptr;
    MetricStrip* metrics_ = nullptr;
    QStackedWidget* plan_stack_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    EmptyState* plan_empty_ = nullptr;
    RecordTableModel* skipped_model_ = nullptr;
    QTableView* skipped_table_ = nullptr;
    FailedFilesView* failures_box_ = nullptr;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::OrganisePlanOutcome)
Q_DECLARE_METATYPE(keldary::ui::OrganiseMoveOutcome)
Q_DECLARE_METATYPE(keldary::file_ops::PreviewSamples)
