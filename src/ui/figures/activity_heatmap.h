#pragma once
// A year of observing days as a calendar: one square per day, weeks as
// columns with Monday on top, coloured by activity, by assignment state, or
// striped by site or setup. The canvas paints and hit-tests; YearHeatmap puts
// it in a titled card with a year selector, a colour-mode selector and a
// legend. Both hold copies of what they were given and read nothing
// themselves; colours come from the palette at paint time, so a design change
// shows at the next repaint.
#include "domain/figures/stats.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace keldary::ui {

// Pure geometry of one year at one width.
struct HeatmapGeometry {
    static constexpr int LEFT = 34;
    static constexpr int TOP = 22;
    static constexpr int RIGHT = 8;
    static constexpr int BOTTOM = 8;
    static constexpr int MIN_STEP = 7;
    static constexpr int MAX_STEP = 24;
    static constexpr int MIN_HEIGHT = 116;

    QDate grid_start;  // the Monday on or before 1 January
    int weeks = 0;
    int step = 0;
    int cell = 0;
    int left = 0;  // x of the first column: the grid is centred

    static HeatmapGeometry for_width(int year, int width);
    // Column and row of a date (row 0 is Monday).
    int column(const QDate& date) const { return int(grid_start.daysTo(date) / 7); }
    int row(const QDate& date) const { return int(grid_start.daysTo(date) % 7); }
    QRect cell_rect(const QDate& date) const;
    // Where a weekday name stands: a whole line of text centred on its row,
    // since a small cell is shorter than the letters (a cut "Mi" loses the dot on its i).
    QRect day_label_rect(int row, int text_height) const;
    int height() const;
};

// The four activity stops and the assignment colours of a design.
struct HeatmapColours {
    QColor empty;
    QColor outline;
    QColor stops[4];
    QColor assigned;
    QColor needs_assignment;
    QColor marker;
    static HeatmapColours for_design(bool dark);
};

// A calendar's records sorted into years and days, made where they are read
// so that a calendar takes ten years of nights without a pass over them.
struct HeatmapRecords {
    // Every year some record's date starts with, newest first.
    std::set<int, std::greater<>> years;
    // The records of real dates by year and day; of two records for one day the later holds.
    std::map<int, std::map<QDate, stats::SessionActivity>> days;

    static HeatmapRecords from(std::vector<stats::SessionActivity> records);
};

// Whether a window colour belongs to the dark design (HSL lightness below 128).
bool heatmap_is_dark(const QColor& window);
// The continuous activity colour of an integration time against the year's maximum.
QColor activity_colour(double integration_seconds, double maximum_seconds, const HeatmapColours& colours);

class ActivityHeatmapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ActivityHeatmapCanvas(QWidget* parent = nullptr);

    void set_activity(int year, const std::vector<stats::SessionActivity>& records);
    // The days of one year, already sorted.
    void set_days(int year, std::map<QDate, stats::SessionActivity> days);
    void set_mode(const QString& mode);
    QString mode() const { return mode_; }
    int year() const { return year_; }
    // Sites ("sites" mode) or setups (any other mode but "assignment") of the
    // shown year, one per (key, name), by case-folded name.
    std::vector<stats::ActivityGroup> groups() const;
    void select_date(const QString& date);
    std::optional<QDate> selected_date() const { return selected_; }
    std::optional<QDate> hovered_date() const { return hovered_; }
    const std::map<QDate, stats::SessionActivity>& records() const { return records_; }
    // The day under a point from the last paint's cells; gaps belong to no day.
    std::optional<QDate> day_at(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void day_activated(const QString& date, const stats::SessionActivity& record);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString tooltip_for(const stats::SessionActivity& record) const;

    int year_;
    QString mode_ = QStringLiteral("activity");
    std::map<QDate, stats::SessionActivity> records_;
    std::map<QDate, QRect> cells_;
    std::optional<QDate> hovered_;
    std::optional<QDate> selected_;
};

class YearHeatmap : public QFrame {
    Q_OBJECT
public:
    YearHeatmap(const QString& title, const QString& description, QWidget* parent = nullptr,
                bool assignment_status = false);

    void set_records(const std::vector<stats::SessionActivity>& records);
    // Records already sorted, as read off the window's thread.
    void set_sorted_records(HeatmapRecords records);
    // Replaces the held record of the same date; false, changing nothing, for a date not held.
    bool update_day(const stats::SessionActivity& record);
    void select_year(int year);
    void select_date(const QString& date);
    std::optional<int> selected_year() const;
    QStringList years() const;

    ActivityHeatmapCanvas* canvas() const { return canvas_; }
    QComboBox* year_selector() const { return year_selector_; }
    QComboBox* mode_selector() const { return mode_selector_; }
    QLabel* empty_caption() const { return empty_; }
    // Texts of the legend row, in order (samples have none).
    QStringList legend_texts() const;

signals:
    void day_activated(const QString& date, const stats::SessionActivity& record);
    void year_changed(int year);

protected:
    void changeEvent(QEvent* event) override;

private:
    void show_year(int year);
    void update_empty_state();
    void rebuild_legend();

    HeatmapRecords records_;
    ActivityHeatmapCanvas* canvas_ = nullptr;
    QComboBox* year_selector_ = nullptr;
    QComboBox* mode_selector_ = nullptr;
    QLabel* empty_ = nullptr;
    QHBoxLayout* legend_ = nullptr;
    bool legend_dark_ = true;  // the design the legend's samples were made for
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::stats::SessionActivity)
