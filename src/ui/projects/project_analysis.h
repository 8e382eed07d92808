#pragma once
// The dossier's "Analysis" tab: what every judged night of a project added up
// to, per filter and per night, why frames were excluded, and the capture plan
// with its goals. It reads nothing; the dossier page hands it the project's
// record on every reload.
//
// The capture plan block is shared with the "Capture" tab, so a goal and the
// plan's standing read the same on both.
#include "domain/projects/capture_goals.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
// Declares the goal drafts' meta type, which the signals below carry.
#include "ui/projects/project_controls.h"

#include <QFrame>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLayoutItem;
class QPushButton;
class QVBoxLayout;

namespace keldary::ui {

class ComputationReadinessBoard;
class SectionHeader;

// The mean length of one recorded light per goal target, (kind, label) to
// seconds: filters from the filter rows, signals from the first per-line
// figure of each line. Targets without a frame are left out.
std::map<std::pair<std::string, std::string>, double> goal_exposures(const projects::ProjectDetail& detail);

// The line keys of the record's per-line figures, each once, in order of
// first occurrence.
std::vector<std::string> judged_lines(const projects::ProjectDetail& detail);

// Hands the old row widgets of a rebuilt list to the event loop: a click
// handler of one of them may still be running.
void discard_rows(std::vector<QWidget*>& rows);

// The capture plan: the goals' standing in one sentence, one progress row per
// goal, and the inline editor in which the goals are stated.
class CapturePlanBlock : public QWidget {
    Q_OBJECT
public:
    // `with_planning` offers "Plan next night" while goals are open.
    explicit CapturePlanBlock(bool with_planning, QWidget* parent = nullptr);

    // `plan_signals` are the lines offered as signal goals, before the test
    // whether one of the project's filters passes them alone.
    void set_detail(const projects::ProjectDetail& detail, const std::vector<std::string>& plan_signals,
                    const std::map<std::string, std::string>& filter_techniques);

    void open_editor();
    void close_editor();
    bool editor_open() const;

    QPushButton* goal_button() const { return goal_button_; }
    QPushButton* plan_button() const { return plan_button_; }
    QLabel* summary_label() const { return summary_; }
    CaptureGoalsEditor* editor() const { return editor_; }
    const std::vector<QWidget*>& goal_rows() const { return goal_rows_; }

signals:
    void goals_saved(const std::vector<keldary::capture_goals::GoalDraft>& drafts);
    void planning_requested();

private:
    void toggle_editor();
    void editor_saved(const std::vector<capture_goals::GoalDraft>& drafts);
    // Gives the editor the rows of the last record, if it has not got them.
    void fill_editor();

    bool with_planning_;
    std::optional<projects::ProjectDetail> detail_;
    QPushButton* goal_button_;
    QPushButton* plan_button_;
    QLabel* summary_;
    QVBoxLayout* goal_list_;
    CaptureGoalsEditor* editor_;
    std::function<void()> fill_editor_;
    std::vector<QWidget*> goal_rows_;
    // The goal each row shows, so a reload or another project keeps the rows that read the same.
    std::vector<projects::CaptureGoalProgress> row_goals_;
};

class PaintedRowItem;

// A row of the Analysis tab that paints its texts (and a bar) itself: each is
// an item of the row's layout, placed as the label or bar widget it stands
// for would be and drawn with the font and colours of a hidden, styled label
// (its "look"). A tab of many rows then styles and lays out a widget a row,
// not one per text.
class PaintedTextRow : public QFrame {
    Q_OBJECT
public:
    explicit PaintedTextRow(QWidget* parent) : QFrame(parent) {}

    // A text drawn as `look` draws it, for the row's layout to take.
    QLayoutItem* text_item(const QLabel* look, const QString& text,
                           Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    // A text with a tooltip of its own, left-aligned.
    QLayoutItem* text_item(const QLabel* look, const QString& text, const QString& tool_tip);
    // An exposure bar, for the row's layout to take.
    QLayoutItem* bar_item(const ExposureValues& values);

    // One painted text: what it says, the label it is drawn as, its tooltip
    // and where it stands in the row.
    struct Part {
        QString text;
        const QLabel* look = nullptr;
        QString tool_tip;
        QRect geometry;
    };
    std::vector<Part> parts() const;

    // Measures and draws its texts anew: their looks were restyled.
    void restyle();

    // Every text the row shows, in the order the items were made.
    QStringList texts() const;
    // The text that stands for the label of that object name; empty for a
    // name none of its looks has.
    QString text(const QString& object_name) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<PaintedRowItem*> items_;
};

// One night on the Analysis tab: its date is a button that opens the night;
// the context, the counts, the figures and the bar are painted, standing for
// the labels "projectAnalysisFilterContext", "…Counts" and "…Integration".
class AnalysisNightRow : public PaintedTextRow {
    Q_OBJECT
public:
    // `looks` holds a hidden label of each of those names.
    AnalysisNightRow(const projects::ProjectNight& night, double scale, const QWidget* looks, QWidget* parent);

    QPushButton* date_button() const { return date_; }
    const ExposureValues& bar() const { return bar_; }

private:
    QPushButton* date_;
    ExposureValues bar_;
};

class ProjectAnalysisPanel : public QFrame {
    Q_OBJECT
public:
    explicit ProjectAnalysisPanel(QWidget* parent = nullptr);

    void set_detail(const projects::ProjectDetail& detail,
                    const std::map<std::string, std::string>& filter_techniques = {},
                    const std::optional<project_readiness::ProjectReadiness>& readiness = std::nullopt);

    // The label of an exclusion cause key ("manual", "outside_window", …).
    static QString cause_label(const std::string& key);

    // Tests and the dossier read these.
    QString figure_text(const QString& key) const;
    QLabel* focus_name() const { return focus_name_; }
    QLabel* focus_detail() const { return focus_detail_; }
    QLabel* filter_empty() const { return filter_empty_; }
    QLabel* night_empty() const { return night_empty_; }
    QLabel* quality_summary() const { return quality_summary_; }
    QLabel* weakest_night() const { return weakest_; }
    QPushButton* frames_button() const { return frames_button_; }
    ComputationReadinessBoard* readiness_board() const { return board_; }
    CapturePlanBlock* capture_plan() const { return plan_; }
    // The row lists, built first when the tab has not been shown since.
    const std::vector<QWidget*>& filter_cards()
    {
        build_rows();
        return filter_cards_;
    }
    const std::vector<QWidget*>& night_rows()
    {
        build_rows();
        return night_rows_;
    }
    const std::vector<QWidget*>& cause_rows()
    {
        build_rows();
        return cause_rows_;
    }
    // Makes the rows waiting for the panel's showing now (before it is
    // shown, or in a turn after its first paint).
    void build_pending_rows() { build_rows(); }
    bool rows_pending() const { return rows_pending_ && detail_.has_value(); }
    // The rows are not made as the panel shows but when asked for: the
    // dossier makes them in a turn of their own, after the tab's first paint
    // (they lie below the fold).
    void set_rows_on_request(bool on_request) { rows_on_request_ = on_request; }

signals:
    void frames_requested();
    void session_requested(qint64 session_id);
    void goals_saved(const std::vector<keldary::capture_goals::GoalDraft>& drafts);
    void planning_requested();
    void parameter_requested(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_rows();
    QWidget* make_filter_card(const projects::FilterAnalysis& filter, const projects::ProjectDetail& detail,
                              double scale);
    QWidget* make_cause_row(const projects::ExclusionCause& cause, int64_t assessed);
    QWidget* make_night_row(const projects::ProjectNight& night, double scale);
    void readiness_parameter(const QString& key);
    // The hidden label a calibration pill of that state is drawn as.
    const QLabel* pill_look(const QString& state);

    std::optional<projects::ProjectDetail> detail_;
    std::map<std::string, std::string> techniques_;
    QPushButton* frames_button_;
    QLabel* focus_name_;
    QLabel* focus_detail_;
    ComputationReadinessBoard* board_;
    CapturePlanBlock* plan_;
    std::map<QString, QLabel*> figures_;
    QLabel* filter_empty_;
    QVBoxLayout* filter_list_;
    QLabel* quality_summary_;
    QLabel* weakest_;
    QVBoxLayout* cause_list_;
    QLabel* night_empty_;
    QVBoxLayout* night_list_;
    // Hidden labels styled as the painted rows' texts, which the rows draw with.
    QWidget* row_looks_;
    std::vector<QWidget*> filter_cards_;
    std::vector<QWidget*> night_rows_;
    // What each night row shows: its night and the scale of its bar.
    std::vector<std::pair<projects::ProjectNight, double>> night_keys_;
    std::vector<QWidget*> cause_rows_;
    bool rows_pending_ = false;
    bool rows_on_request_ = false;
};

}  // namespace keldary::ui
