#pragma once
// Month islands: one small calendar card per month of a date range, each day
// coloured by its minutes relative to the largest value held. The planner's
// month calendar (three months in a row) and its yearly roadmap (twelve months
// in rows of four) are two of these. The widget knows nothing of the night
// model: it gets one value per night and reports clicked days.
#include <QColor>
#include <QDate>
#include <QFrame>
#include <QHash>
#include <QMap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QGridLayout;
class QPalette;

namespace keldary::ui {

struct HeatmapNight {
    QDate night_date;
    double minutes = 0.0;
    QString detail;  // the tooltip's second line; empty shows "Not calculated"
};

namespace heatmap {
inline constexpr int GRID_TOP = 44;
inline constexpr int MARGIN = 10;
inline constexpr int GAP = 4;
inline constexpr int ROWS = 6;
inline constexpr int MAX_STEP = 34;
inline constexpr int MIN_STEP = 22;
inline constexpr int MIN_AVAILABLE = 140;
inline constexpr int MIN_WIDTH = 224;
inline constexpr int HEIGHT = GRID_TOP + ROWS * MAX_STEP + MARGIN;  // 258
inline constexpr int LEGEND_HEIGHT = 24;

// A design counts as dark when its window colour's HSL lightness is below 128.
bool is_dark(const QPalette& palette);
// The five day colours, index 0 (no window) to 4 (longest).
const std::array<QColor, 5>& colours(bool dark);
// The colour index of a day: 0 without minutes or peak, else the share of the
// peak in quarters, halves to even, never below 1 and never above 4.
int colour_index(double minutes, double peak);

struct Geometry {
    int step = 0;
    int cell = 0;
    int left = 0;
};
Geometry geometry_for_width(int width);
// Cell rectangle of a day in an island of that geometry.
QRect cell_rect(const QDate& day, const Geometry& g);
}  // namespace heatmap

class MonthIsland : public QFrame {
    Q_OBJECT
public:
    MonthIsland(int year, int month, QWidget* parent = nullptr);

    int year() const { return year_; }
    int month() const { return month_; }
    void set_values(QHash<QDate, HeatmapNight> values, double peak, const QDate& selected);
    void set_selected(const QDate& selected);
    const QHash<QDate, HeatmapNight>& values() const { return values_; }
    double peak() const { return peak_; }
    QDate selected() const { return selected_; }
    QDate hovered() const { return hovered_; }
    // Cell rectangles of the last paint, in day order.
    const std::vector<std::pair<QDate, QRect>>& cells() const { return cells_; }
    // The colour index a day is drawn with.
    int colour_index_of(const QDate& day) const;
    // The tooltip a day shows.
    QString tooltip_for(const QDate& day) const;
    QDate day_at(const QPoint& pos) const;

    QSize sizeHint() const override { return {260, heatmap::HEIGHT}; }
    QSize minimumSizeHint() const override { return {heatmap::MIN_WIDTH, heatmap::HEIGHT}; }

signals:
    void clicked(const QDate& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int year_;
    int month_;
    QHash<QDate, HeatmapNight> values_;
    std::vector<std::pair<QDate, QRect>> cells_;
    QDate selected_;
    QDate hovered_;
    double peak_ = 0.0;
};

class HeatmapLegend : public QWidget {
    Q_OBJECT
public:
    explicit HeatmapLegend(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MonthIslandHeatmap : public QWidget {
    Q_OBJECT
public:
    explicit MonthIslandHeatmap(QWidget* parent = nullptr, int max_columns = 3);

    QDate start_date() const { return start_; }
    QDate end_date() const { return end_; }
    QDate selected_date() const { return selected_; }
    int max_columns() const { return max_columns_; }

    static std::pair<QDate, QDate> three_month_range(const QDate& value);
    static std::pair<QDate, QDate> year_range(int year);

    // Refuses an invalid date or an end before the start with a ValueError and
    // keeps the islands it had.
    void set_range(const QDate& start, const QDate& end);
    // Re-centres on the three months around `value` unless already there;
    // selects `value` either way and says whether the range changed.
    bool ensure_three_month_range(const QDate& value);
    void clear_values();
    void set_nights(const std::vector<HeatmapNight>& nights);
    void select_date(const QDate& value);

    const std::vector<MonthIsland*>& islands() const { return islands_; }
    const QMap<QDate, HeatmapNight>& values() const { return values_; }
    double peak() const;
    HeatmapLegend* legend() const { return legend_; }
    // Row and column of each island in the grid.
    std::pair<int, int> island_position(int index) const;
    // At most `max_columns`, and no more than the width shown holds: a year
    // in a narrow window takes more rows rather than widening its page.
    int columns() const;
    // One island wide: the heatmap never widens the page it stands on.
    QSize minimumSizeHint() const override;

signals:
    void night_activated(const QDate& day);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_values();
    // Places the islands in the grid, `columns()` to a row.
    void place_islands();

    QDate start_;
    QDate end_;
    QDate selected_;
    QMap<QDate, HeatmapNight> values_;
    std::vector<MonthIsland*> islands_;
    int max_columns_;
    int fitting_columns_ = 0;  // the columns the shown width holds; 0 before a width is known
    QGridLayout* grid_ = nullptr;
    HeatmapLegend* legend_ = nullptr;
};

}  // namespace keldary::ui
