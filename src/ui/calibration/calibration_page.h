#pragma once
// "Calibration" (section key "calibration", class CalibrationPage): whether each camera and project has the
// correction frames it needs, the shared dark library with its renewal dates, and the questionable series a
// person may confirm as unusable or count again. The exact sensor keys stay in tooltips. Reads run off the
// window's thread and arrive as finished table rows; a confirmation writes in its own unit of work.
#include "domain/calibration/calibration.h"
#include "ui/window/page.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;

namespace keldary::ui {

class BackgroundJob;
class MetricStrip;
class RecordTableModel;
struct CalibrationReading;

class CalibrationPage : public LoadingPage {
    Q_OBJECT
public:
    // The narrowest the project name, and the read mode and filters, are squeezed to.
    static constexpr int PROJECT_COLUMN_MIN = 120;
    static constexpr int TEXT_COLUMN_MIN = 72;
    static constexpr int MIN_CAMERA_ROW_WIDTH = 160;

    explicit CalibrationPage(QWidget* parent = nullptr);

    // Reads and matches off the window's thread; the page shows what it
    // showed until the answer arrives, then emits loaded(). Asked again while
    // a read runs, it reads once more after it.
    void reload() override;
    void shutdown() override;
    // A read is on its way.
    bool loading() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    void show_frame(qint64 frame_id) override;
    // The selected camera's configurations.
    int rail_count() const override;

    // What the window and the tests read.
    QListWidget* camera_list() const { return cameras_; }
    RecordTableModel* project_model() const { return _project_model; }
    RecordTableModel* dark_model() const { return dark_model_; }
    RecordTableModel* checks_model() const { return checks_model_; }
    QTableView* project_table() const { return project_table_; }
    QTableView* checks_table() const { return checks_table_; }
    QTabWidget* tabs() const { return tabs_; }
    MetricStrip* metrics() const { return metrics_; }
    QLabel* summary() const { return summary_; }
    QPushButton* exclude_button() const { return exclude_; }
    QPushButton* restore_button() const { return restore_; }

    // The two actions of the Checks tab on its current row.
    void exclude_selected();
    void restore_selected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The question before a confirmation; true for Yes.
    virtual bool ask(const QString& title, const QString& text);
    // A write that failed: nothing was written and the page keeps what it showed.
    virtual void warn(const QString& title, const QString& text);

private:
    void apply(std::shared_ptr<const CalibrationReading> read);
    // The cameras of the read shown, in rail order.
    const std::vector<calibration::CameraCoverage>& cameras() const;
    void show_asked_frame();
    void populate_cameras(const std::optional<QString>& remembered);
    void apply_camera();
    void show_metrics(const calibration::CameraCoverage* camera);
    void measure_camera_rows();
    void fit_project_columns();
    void fit_checks_columns();
    // Confirm only a counted series, count again only an excluded one.
    void update_check_actions();
    const calibration::CheckEntry* current_check() const;

    QSplitter* workspace_ = nullptr;
    QListWidget* cameras_ = nullptr;
    QLabel* summary_ = nullptr;
    MetricStrip* metrics_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    RecordTableModel* _project_model = nullptr;
    RecordTableModel* dark_model_ = nullptr;
    RecordTableModel* checks_model_ = nullptr;
    QTableView* project_table_ = nullptr;
    QTableView* dark_table_ = nullptr;
    QTableView* checks_table_ = nullptr;
    QPushButton* exclude_ = nullptr;
    QPushButton* restore_ = nullptr;

    BackgroundJob* read_job_ = nullptr;
    // Confirming a series or counting it again writes off the window's
    // thread: the window never waits for the write lock a scan holds.
    BackgroundJob* write_job_ = nullptr;
    // From the write's start until its report is handled (and the reload it
    // asks for is on its way), what the log names it.
    std::optional<std::string> writing_;
    void write_exclusions(std::string what, std::function<void(db::Session&)> write);
    bool has_report_ = false;
    QString error_;
    // A frame asked for (show_frame): its camera and project are chosen once
    // the read on its way has arrived.
    struct AskedFrame {
        QString camera;
        std::optional<std::string> project;
    };
    std::optional<AskedFrame> asked_frame_;
    // The frame asked for whose camera and project the read on its way finds.
    std::optional<int64_t> asked_frame_id_;
    // The read shown; the tables' rows are its own, shared, never copied.
    std::shared_ptr<const CalibrationReading> shown_;
};

}  // namespace keldary::ui
