#pragma once
// The Panels tab of a mosaic's dossier: the panels thinnest first, because a
// mosaic is only as deep as its thinnest panel, the figures that set a mosaic
// apart from one merged project, and the panel to shoot next. It reads
// nothing; the host passes the mosaic's summary on every reload.
#include "domain/projects/mosaic.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace keldary::ui {

class EmptyState;
class MetricStrip;
class RecordTableModel;
class RecordTableView;
class SectionHeader;

// Rows the panel table shows whole before it scrolls.
inline constexpr int PANELS_VISIBLE_ROWS = 12;

// One panel as the table shows it.
struct PanelRow {
    int64_t project_id = 0;
    std::string name;
    double integration_seconds = 0.0;
    double deepest_seconds = 0.0;  // of the mosaic's deepest panel
    bool states_goals = false;
    bool goals_met = false;
    std::optional<double> goal_fraction;
    double shortfall_seconds = 0.0;
    int64_t nights = 0;
    std::optional<std::string> last_night;
    bool weakest = false;
    bool operator==(const PanelRow&) const = default;
};

// The rows of a summary, in its order (thinnest first).
std::vector<PanelRow> panel_rows(const mosaic::MosaicSummary& summary);
// What a row means for the mosaic ("limits the mosaic", "… short", …).
QString panel_standing(const PanelRow& row);
// The line naming the panel to shoot next; empty without panels.
QString next_panel_line(const mosaic::MosaicSummary& summary);

class ProjectPanels : public QWidget {
    Q_OBJECT
public:
    explicit ProjectPanels(QWidget* parent = nullptr);

    void set_summary(const std::optional<mosaic::MosaicSummary>& summary);

    SectionHeader* header() const { return header_; }
    MetricStrip* metrics() const { return metrics_; }
    // The strip's figures as last set, label and value.
    const std::vector<std::pair<QString, QString>>& metric_values() const { return metric_values_; }
    QLabel* next_line() const { return next_; }
    RecordTableView* table() const { return table_; }
    RecordTableModel* model() const { return model_; }
    EmptyState* empty_state() const { return empty_; }

signals:
    void panel_activated(qint64 project_id);

private:
    void fit_table_height();

    std::optional<mosaic::MosaicSummary> summary_;
    std::vector<std::pair<QString, QString>> metric_values_;
    SectionHeader* header_;
    MetricStrip* metrics_;
    QLabel* next_;
    RecordTableModel* model_;
    RecordTableView* table_;
    EmptyState* empty_;
};

}  // namespace keldary::ui
