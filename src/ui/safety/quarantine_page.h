#pragma once
// "Quarantine" (section key "quarantine", class QuarantinePage): the four assessment pots and the per-line
// working sets, a plan to move the rejects aside (or to bring back frames whose verdict changed), the move
// as a background job (thread "quarantine-move"), never cut short, undo of the newest quarantine run, and
// the export of the working sets. Nothing is deleted. The pots and sets are read off the window's thread
// (thread "quarantine-read"), the newest request winning; the page shows what it showed until the answer
// arrives.
#include "domain/fileops/manifest.h"
#include "domain/fileops/organizer.h"
#include "domain/safety/working_sets.h"
#include "ui/window/page.h"
#include "ui/window/settings_writes.h"

#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace keldary::ui {

class BackgroundJob;
class MetricStrip;
struct QuarantineReading;
class RecordTableModel;
class RecordTableView;
class WorkReporter;

class QuarantinePage : public LoadingPage {
    Q_OBJECT
public:
    explicit QuarantinePage(QWidget* parent = nullptr);
    ~QuarantinePage() override;

    void reload() override;
    void shutdown() override;
    void show_frame(qint64 frame_id) override;
    WorkReporter* work() override { return work_; }
    int rail_count() const override;

    // Asks for a folder (title, start folder); empty when cancelled.
    std::function<QString(const QString&, const QString&)> choose_folder;
    // Asks a yes/no question (title, text).
    std::function<bool(const QString&, const QString&)> confirm;
    // Shows an information box (title, text).
    std::function<void(const QString&, const QString&)> inform;

    void plan_quarantine();
    void plan_return();
    void carry_out();
    void undo_last_run();
    void export_sets();

    RecordTableModel* _sets_model() const { return sets_model_; }
    RecordTableModel* pots_model() const { return pots_model_; }
    RecordTableView* sets_table() const { return sets_table_; }
    RecordTableView* pots_table() const { return pots_table_; }
    QLabel* plan_label() const { return plan_label_; }
    QPushButton* carry_out_button() const { return carry_out_; }
    QPushButton* undo_button() const { return undo_; }
    QPushButton* plan_quarantine_button() const { return plan_quarantine_; }
    QPushButton* plan_return_button() const { return plan_return_; }
    QPushButton* export_button() const { return export_; }
    QCheckBox* include_partial() const { return include_partial_; }
    QTabWidget* tabs() const { return tabs_; }
    MetricStrip* metrics() const { return metrics_; }
    // A move, an undo or an export runs.
    bool running() const;
    // A plan is being built.
    bool planning() const;
    // The pots and sets are being read.
    bool loading() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    const std::optional<file_ops::OrganisePlan>& plan() const { return plan_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_pots_half();
    void apply(const QuarantineReading& read);
    void select_frame(const QuarantineReading& read);
    void make_plan(bool quarantining);
    void plan_made(file_ops::OrganisePlan made);
    void update_carry_out();
    void set_busy(bool busy);
    void end_run();
    void on_finished(const file_ops::Manifest& manifest);
    void on_failed(const QString& message);
    void undo_finished(const file_ops::UndoResult& result);
    void export_finished(const safety::ExportResult& result);
    void update_undo();

    WorkReporter* work_ = nullptr;
    MetricStrip* metrics_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    RecordTableModel* sets_model_ = nullptr;
    RecordTableModel* pots_model_ = nullptr;
    RecordTableView* sets_table_ = nullptr;
    RecordTableView* pots_table_ = nullptr;
    QWidget* pots_half_ = nullptr;  // the splitter's lower half: pots and their note
    QCheckBox* include_partial_ = nullptr;
    QLabel* plan_label_ = nullptr;
    QPushButton* plan_quarantine_ = nullptr;
    QPushButton* plan_return_ = nullptr;
    QPushButton* carry_out_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* export_ = nullptr;
    std::optional<file_ops::OrganisePlan> plan_;
    bool plan_quarantines_ = true;
    // The kind of the plan being built.
    bool planning_quarantine_ = true;
    BackgroundJob* plan_job_ = nullptr;
    BackgroundJob* read_job_ = nullptr;
    // The frame show_frame asked for, until a read that looked it up lands.
    std::optional<qint64> asked_frame_;
    // The newest quarantine run's manifest, as the last read found it.
    std::optional<std::filesystem::path> last_run_;
    bool has_report_ = false;
    QString error_;
    BackgroundJob* move_job_ = nullptr;
    BackgroundJob* undo_job_ = nullptr;
    BackgroundJob* export_job_ = nullptr;
    // The folders chosen, shared with the organiser by their keys.
    QSettings* settings_ = settings_writes::kept_settings(this);
};

}  // namespace keldary::ui
