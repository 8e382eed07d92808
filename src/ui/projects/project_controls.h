#pragma once
// The small controls the projects area is built from: technique pills, the
// status selector, the exposure bar, one goal's progress row and the inline
// capture-goals editor. None of them reads or writes the catalogue: the host
// hands in values and acts on their signals, so the same control reads the
// same in the rail, the dossier header, the night cards and the tabs.
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects.h"

#include <QFrame>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QToolButton;
class QVBoxLayout;

namespace keldary::ui {

// One coloured part of a technique pill: its text and its `techniqueTone`.
struct TechniqueSegment {
    QString text;
    QString tone;
    bool operator==(const TechniqueSegment&) const = default;
};

// The segments of a technique key; a key outside the table is one muted
// segment showing the key itself.
std::vector<TechniqueSegment> technique_segments(const QString& technique);
// "HaO3" for "ha_o3": the segment texts joined; empty for an unknown key.
QString technique_label(const QString& technique);
// The technique a signal line stands for in the goal editor ("Ha" → "ha"),
// empty for a line without one ("Hb").
QString signal_technique(const QString& line);

class TechniquePill : public QFrame {
    Q_OBJECT
public:
    explicit TechniquePill(const QString& technique, QWidget* parent = nullptr);
    QString technique() const { return technique_; }

private:
    QString technique_;
};

// Three exclusive status pills ("active", "inactive", "completed").
class ProjectStatusSelector : public QFrame {
    Q_OBJECT
public:
    explicit ProjectStatusSelector(QWidget* parent = nullptr);
    // Selects the matching pill without emitting; an unknown key changes nothing.
    void set_status(const QString& status);
    // The selected key, empty before the first `set_status` or click.
    QString status() const;
    QToolButton* pill(const QString& status) const;

signals:
    // Every click, also on the pill already selected.
    void changed(const QString& status);

private:
    QButtonGroup* group_;
    std::map<QString, QToolButton*> pills_;
};

// Where the exposure bar draws its three shapes inside `rect`; the parts are
// empty when nothing beyond the track is drawn.
struct ExposureBarShapes {
    QRectF track;
    QRectF recorded;
    QRectF usable;
};
ExposureBarShapes exposure_bar_shapes(const QRectF& rect, double total, double usable, double largest);

// An exposure bar's figures in seconds, clamped: total ≥ 0, usable within
// 0 … total, largest ≥ 0; NaN from a damaged row counts as nothing recorded.
struct ExposureValues {
    double total = 0.0;
    double usable = 0.0;
    double largest = 0.0;
};
ExposureValues exposure_values(double total, double usable, double largest);

// Draws an exposure bar filling `rect`: the bar widget and the rows that
// paint their bar themselves look alike.
void paint_exposure_bar(QPainter& painter, const QRectF& rect, const ExposureValues& values);

// How much of a night's or a filter's exposure survived the verdicts, scaled
// against the largest total shown beside it.
class ExposureBar : public QWidget {
    Q_OBJECT
public:
    // Its size: a fixed height, a width from a minimum up.
    static constexpr int HEIGHT = 18;
    static constexpr int WIDTH = 160;
    static constexpr int MIN_WIDTH = 110;

    explicit ExposureBar(QWidget* parent = nullptr);
    // Seconds; clamped (total ≥ 0, usable within 0 … total, largest ≥ 0).
    void set_values(double total, double usable, double largest);
    double total() const { return values_.total; }
    double usable() const { return values_.usable; }
    double largest() const { return values_.largest; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExposureValues values_;
};

// One goal's progress: label and kind, bar and what is left, achieved against
// target. The analysis and the capture tab both show goals through it.
QFrame* capture_goal_row(const projects::CaptureGoalProgress& goal, QWidget* parent = nullptr);

// The inline editor in which a project's capture goals are stated. It does
// not hide itself; the host shows it and hides it on `saved` and `cancelled`.
class CaptureGoalsEditor : public QFrame {
    Q_OBJECT
public:
    // Goal kind and label → mean seconds of one recorded light.
    using Exposures = std::map<std::pair<std::string, std::string>, double>;

    explicit CaptureGoalsEditor(QWidget* parent = nullptr);

    // Rebuilds the rows: the offered signal lines, then the project's filters,
    // then every stored goal not offered, each target once.
    void configure(const std::vector<std::string>& signal_lines, const std::vector<std::string>& filters,
                   const std::vector<projects::CaptureGoalProgress>& current,
                   const std::map<std::string, std::string>& filter_techniques, const Exposures& exposures = {});
    // One draft per ticked row, in row order. A stored goal whose hours were
    // left as shown is handed back as stored (seconds and frame target), so
    // saving without touching it changes nothing.
    std::vector<capture_goals::GoalDraft> drafts() const;

    int row_count() const { return int(rows_.size()); }
    QCheckBox* row_check(int row) const;
    QDoubleSpinBox* row_hours(int row) const;
    QLabel* row_label(int row) const;
    QLabel* row_estimate(int row) const;
    QString row_kind(int row) const;
    QLabel* note() const { return note_; }

    // "≈ {frames} lights at {seconds} s", or "no exposure recorded yet"
    // without a mean exposure.
    static QString estimate_text(double hours, std::optional<double> mean_exposure);

signals:
    void saved(const std::vector<keldary::capture_goals::GoalDraft>& drafts);
    void cancelled();

private:
    struct Row {
        QWidget* widget = nullptr;
        QCheckBox* check = nullptr;
        QDoubleSpinBox* hours = nullptr;
        QLabel* label = nullptr;
        QLabel* estimate = nullptr;
        std::string kind;
        std::string text;
        std::optional<projects::CaptureGoalProgress> stored;
        double shown_hours = 0.0;
    };
    void update_estimate(const Row& row) const;

    QVBoxLayout* rows_layout_;
    QLabel* note_;
    std::vector<Row> rows_;
    Exposures exposures_;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::vector<keldary::capture_goals::GoalDraft>)
