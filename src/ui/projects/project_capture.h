#pragma once
// The dossier's "Capture" tab: how the project's lights were exposed, grouped
// by filter and camera settings exactly as their headers recorded them, and
// the capture plan of what the project is still meant to collect. Nothing in
// its table comes from a verdict, so it is offered with the assessment off.
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects.h"
// Declares the goal drafts' meta type, which the signals below carry.
#include "ui/projects/project_controls.h"

#include <QFrame>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace keldary::ui {

class CapturePlanBlock;
class RecordTableModel;
class RecordTableView;

class ProjectCapturePanel : public QFrame {
    Q_OBJECT
public:
    // The table's columns, in their order.
    enum ColumnIndex {
        FILTER,
        EXPOSURE,
        GAIN,
        OFFSET,
        TEMPERATURE,
        BINNING,
        READ_MODE,
        CAMERA,
        LIGHTS,
        NIGHTS,
        INTEGRATION,
        COLUMN_COUNT
    };
    // Rows the table grows to before it scrolls.
    static constexpr int FITTED_ROWS = 12;

    explicit ProjectCapturePanel(QWidget* parent = nullptr);

    // `signal_lines` are the lines the project's described filters pass,
    // judged or not.
    void set_detail(const projects::ProjectDetail& detail,
                    const std::map<std::string, std::string>& filter_techniques = {},
                    const std::vector<std::string>& signal_lines = {});

    RecordTableModel* model() const { return model_; }
    RecordTableView* table() const { return table_; }
    CapturePlanBlock* capture_plan() const { return plan_; }
    QPushButton* calibration_button() const { return calibration_button_; }

signals:
    void goals_saved(const std::vector<keldary::capture_goals::GoalDraft>& drafts);
    void calibration_requested();

private:
    void fit_table();

    std::optional<projects::ProjectDetail> detail_;
    std::map<std::string, std::string> techniques_;
    std::vector<std::string> signal_lines_;
    RecordTableModel* model_;
    RecordTableView* table_;
    CapturePlanBlock* plan_;
    QPushButton* calibration_button_;
};

}  // namespace keldary::ui
