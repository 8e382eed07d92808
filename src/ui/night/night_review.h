#pragma once
// One judged night in one panel: what the night offered, what was recorded and
// what the stored verdicts say, per filter line and per subframe. The panel
// only shows a retrospect; its holder reads it, runs the assessment when asked
// and reports the running state back.
#include "domain/night/retrospect.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace keldary::ui {

class MetricStrip;
class NightChart;

// Tone of the status dot for a status state, and of a subframe's verdict text.
QString status_tone(const QString& state);
QString verdict_tone(const QString& state);
// The words for a line's or a verdict's sky source.
QString source_label(const std::string& source);

class NightReviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit NightReviewPanel(QWidget* parent = nullptr);

    // Empties the panel; a non-empty reason replaces the hint under the title.
    void clear(const QString& reason = {});
    void set_result(const retrospect::NightRetrospect& result, double min_altitude = 20.0);
    // Shows or ends the running state; nothing while no result is shown.
    void set_assessing(bool running);
    // What a click on a subframe of the chart opens.
    void show_frame(const retrospect::FrameRetrospect& frame, const QString& key);

    NightChart* chart() const { return chart_; }
    QPushButton* configuration_action() const { return configure_; }
    QPushButton* assessment_action() const { return assess_; }
    const std::optional<retrospect::NightRetrospect>& result() const { return result_; }

    // What tests and snapshots look at.
    QLabel* title_label() const { return title_; }
    QLabel* hint_label() const { return hint_; }
    QWidget* status_card() const { return status_card_; }
    QLabel* status_dot() const { return status_dot_; }
    QLabel* status_title() const { return status_title_; }
    QLabel* status_detail() const { return status_detail_; }
    const std::vector<std::pair<QString, QString>>& figures() const { return figures_shown_; }
    QWidget* window_row() const { return window_row_; }
    QWidget* frame_detail() const { return frame_detail_; }
    QLabel* frame_title() const { return frame_title_; }
    QLabel* frame_capture() const { return frame_capture_; }
    QLabel* frame_quality() const { return frame_quality_; }
    QLabel* frame_verdict() const { return frame_verdict_; }
    QLabel* frame_reason() const { return frame_reason_; }
    QLabel* provenance() const { return provenance_; }

signals:
    void assessment_requested(int session_id);
    void configuration_requested(int session_id);

private:
    void show_status(const QString& state);
    void show_figures(double night_minutes, const QString& state);
    void show_cards();
    QString local_clock(double moment_ms, const char* format) const;

    std::optional<retrospect::NightRetrospect> result_;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* status_card_ = nullptr;
    QLabel* status_dot_ = nullptr;
    QLabel* status_title_ = nullptr;
    QLabel* status_detail_ = nullptr;
    QPushButton* configure_ = nullptr;
    QPushButton* assess_ = nullptr;
    MetricStrip* figures_strip_ = nullptr;
    std::vector<std::pair<QString, QString>> figures_shown_;
    QWidget* window_row_ = nullptr;
    QHBoxLayout* window_layout_ = nullptr;
    NightChart* chart_ = nullptr;
    QWidget* frame_detail_ = nullptr;
    QLabel* frame_title_ = nullptr;
    QLabel* frame_capture_ = nullptr;
    QLabel* frame_quality_ = nullptr;
    QLabel* frame_verdict_ = nullptr;
    QLabel* frame_reason_ = nullptr;
    QLabel* provenance_ = nullptr;
};

}  // namespace keldary::ui
