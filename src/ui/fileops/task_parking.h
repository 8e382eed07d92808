#pragma once
// "Clear out duplicates" and "Free up space": two twin tasks that park files in
// a folder the user chooses, in three steps (what is found and chosen, where
// it goes, the checked plan with the button that starts the move). One class
// serves both; a table of their differences (domain calls, texts, settings
// key, thread names, finding columns and figures) sets each up. Planning and
// moving run on worker threads of their own; nothing on disk changes before
// the last step's button is pressed.
#include "domain/fileops/duplicates.h"
#include "domain/fileops/offload.h"
#include "ui/fileops/assistant.h"
#include "ui/fileops/failed_files.h"

#include <QMetaType>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keldary::ui {

class BackgroundJob;
class MetricStrip;
class RecordTableModel;
class WorkReporter;

// One listed group, whichever task lists it.
struct ParkingGroupRow {
    QString key;
    std::vector<QString> cells;  // the task's columns, in order
    int64_t files = 0;
    int64_t bytes = 0;
    QString volume;  // duplicates: the volume label
    bool operator==(const ParkingGroupRow&) const = default;
};

// A plan of either kind, as the task shows it and hands it to its run.
// The groups a task lists, with the figures above them.
using ParkingFinding = std::pair<std::vector<ParkingGroupRow>, std::vector<QString>>;

struct ParkingPlanView {
    std::optional<file_ops::duplicates::DuplicatePlan> duplicates;
    std::optional<file_ops::offload::OffloadPlan> offload;
    const file_ops::ParkingPlan& plan() const
    {
        return duplicates ? static_cast<const file_ops::ParkingPlan&>(*duplicates) : *offload;
    }
    int64_t groups() const { return duplicates ? int64_t(duplicates->groups.size()) : int64_t(offload->groups.size()); }
};

struct ParkingMoveOutcome {
    QString manifest_name;
    int64_t moves = 0;
    int64_t failures = 0;
    // The catalogue stayed locked at the run's end: recovery writes its rows.
    bool catalogue_later = false;
    // The destination drive went away: its name and the files left for the next run.
    QString gone_drive;
    int64_t files_left = 0;
    // Each file that could not be moved, in the order of the run.
    std::vector<FailedFile> failed_files;
    // A copy whole on the drive as it went, recorded once the drive is back.
    int64_t copied_unrecorded = 0;
};

// What differs between the two tasks. Texts are source texts, translated in
// the task's own context (its class name).
struct ParkingTaskSetup {
    const char* context;  // "DuplicatesTask" or "OffloadTask"
    const char* title;
    const char* description;
    std::vector<std::pair<const char*, const char*>> steps;
    const char* settings_key;
    const char* plan_thread;
    const char* move_thread;
    const char* finding_title;
    const char* finding_description;
    std::vector<const char*> columns;
    std::vector<bool> right_aligned;
    int flex_column;
    const char* empty_title;
    const char* empty_body;
    std::vector<const char*> finding_figures;
    const char* selection_total;  // counted by the groups chosen
    const char* selection_files;  // counted by their files
    const char* destination_title;
    const char* destination_description;
    const char* placeholder;
    const char* note;
    std::vector<const char*> plan_figures;
    const char* destination_issue;
    const char* same_drive;
    const char* all_clear;
    const char* run_message;
    // The finding: rows, and the four figures' values (worker thread, own unit of work).
    std::function<ParkingFinding()> read_finding;
    // Plans the keys into the destination (worker thread, own unit of work).
    std::function<ParkingPlanView(const std::set<std::string>&, const std::string&)> build_plan;
    // Runs a plan (worker thread, own unit of work); progress (current, total, name).
    std::function<ParkingMoveOutcome(const ParkingPlanView&, const std::function<void(int64_t, int64_t, QString)>&)>
        execute;
};

ParkingTaskSetup duplicates_setup();
ParkingTaskSetup offload_setup();

class ParkingTask : public AssistantTask {
    Q_OBJECT
public:
    ParkingTask(ParkingTaskSetup setup, WorkReporter* work, QWidget* parent = nullptr);
    ~ParkingTask() override;

    std::tuple<QString, bool, bool> forward_state(int step) override;
    bool back_allowed(int step) override;
    void advance() override;
    void reload() override;
    void shutdown() override;

    // For tests and the render.
    const std::set<QString>& selected() const { return selected_; }
    void set_selected(const QString& key, bool on);
    void select_all(bool on);
    QLineEdit* destination_field() const { return destination_; }
    QLabel* selection_total() const { return total_; }
    QLabel* verdict() const { return verdict_; }
    RecordTableModel* finding_model() const { return finding_model_; }
    RecordTableModel* item_model() const { return item_model_; }
    // The end of a run: the files it could not move, and why.
    FailedFilesView* failures_view() const { return failures_view_; }
    const std::optional<ParkingPlanView>& plan() const { return plan_; }
    bool planning() const { return planning_; }
    bool moving() const { return moving_; }
    // The groups are being read; what was listed stays until they arrive.
    bool reading() const;
    // Shows a plan as if the plan worker had returned it.
    void show_plan(const ParkingPlanView& plan);
    void start_planning();
    void start_moving();
    QString text(const char* source) const;

private:
    QWidget* build_finding_step();
    QWidget* build_destination_step();
    QWidget* build_summary_step();
    void refresh_total();
    void discard_plan();
    QString verdict_for(const ParkingPlanView& plan) const;
    void apply_finding(const std::vector<ParkingGroupRow>& rows, const std::vector<QString>& figures);
    void on_planned(const ParkingPlanView& plan);
    void on_plan_failed(const QString& message);
    void on_moved(const ParkingMoveOutcome& outcome);
    void on_move_failed(const QString& message);

    ParkingTaskSetup setup_;
    WorkReporter* work_;
    std::vector<ParkingGroupRow> groups_;
    std::set<QString> selected_;
    std::optional<ParkingPlanView> plan_;
    bool planning_ = false;
    bool moving_ = false;
    BackgroundJob* plan_job_;
    BackgroundJob* move_job_;
    // Finding the groups reads every copy or working file of the archive.
    BackgroundJob* read_job_;

    MetricStrip* finding_metrics_ = nullptr;
    RecordTableModel* finding_model_ = nullptr;
    QLabel* total_ = nullptr;
    QLineEdit* destination_ = nullptr;
    MetricStrip* plan_metrics_ = nullptr;
    QLabel* verdict_ = nullptr;
    RecordTableModel* item_model_ = nullptr;
    FailedFilesView* failures_view_ = nullptr;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::ParkingFinding)
Q_DECLARE_METATYPE(keldary::ui::ParkingPlanView)
Q_DECLARE_METATYPE(keldary::ui::ParkingMoveOutcome)
