/*
 * Paints nights as month cards whose day cells are coloured by usable minutes, and reports the day
 * that is clicked. The heatmap holds the values, the selected day and the range, and hands each
 * card its own month together with one common peak, so a shade means the same share of the peak in
 * every card. A new range replaces the cards, while a new width only rearranges them. A card
 * records its cell rectangles as it paints, and hover, tooltip and click look days up in that
 * record. Cards and legend use the same palette test and colour table.
 */
#include "ui/planner/planner_heatmap.h"

#include "base/errors.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

namespace {

QString island_tr(const char* text) { return QCoreApplication::translate("_MonthIsland", text); }
QString legend_tr(const char* text) { return QCoreApplication::translate("_HeatmapLegend", text); }

// The size is set in pixels because the cells and text rows are laid out in pixels as well; the
// family stays the widget's own.
QFont heatmap_font(const QWidget* widget, int pixels, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

namespace heatmap {

// Judges the design by its window background: lightness runs from 0 to 255, and the lower half
// counts as dark.
bool is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Index 0 is for no usable time and 4 for the longest windows. The dark list grows brighter and
// the light list grows darker, which is why PlannerCalendar needs two captions. The arrays are
// static, so the returned reference stays valid.
const std::array<QColor, 5>& colours(bool dark)
{
    static const std::array<QColor, 5> dark_colours{QColor("#19232e"), QColor("#26374a"), QColor("#345c86"),
                                                    QColor("#4f7fba"), QColor("#76a5f5")};
    static const std::array<QColor, 5> light_colours{QColor("#e8edf2"), QColor("#dce8f7"), QColor("#aac7ed"),
                                                     QColor("#6f9ddd"), QColor("#376fc4")};
    return dark ? dark_colours : light_colours;
}

int colour_index(double minutes, double peak)
{
    // Written as negated comparisons so that NaN also lands on index 0; a zero peak never reaches
    // the division.
    if (!(minutes > 0.0) || !(peak > 0.0)) return 0;
    const double ratio = std::min(1.0, minutes / peak);
    // nearbyint rounds halves to even in the default rounding mode.
    const int index = int(std::nearbyint(ratio * 4.0));
    // The lower bound keeps a short window distinct from none. With a peak of 300, 30 minutes give
    // 0.4, which rounds to 0 and is raised to 1; 187.5 minutes give 2.5, which rounds to 2.
    return std::clamp(index, 1, 4);
}

Geometry geometry_for_width(int width)
{
    const int available = std::max(MIN_AVAILABLE, width - 2 * MARGIN);
    Geometry g;
    // Seven cells have only six gaps between them, so one gap is added before dividing. If the gap
    // were 4, 234 available pixels would give a step of 34, and the grid would fill 7 * 34 - 4 =
    // 234 again.
    g.step = std::clamp((available + GAP) / 7, MIN_STEP, MAX_STEP);
    g.cell = g.step - GAP;
    const int grid_width = 7 * g.step - GAP;
    // Centres the grid, but never starts it left of the margin, even when the minimum step makes
    // it wider than the space.
    g.left = std::max(MARGIN, (width - grid_width) / 2);
    return g;
}

QRect cell_rect(const QDate& day, const Geometry& g)
{
    // Qt counts Monday as 1, the columns count it as 0. In a month starting on Thursday the 5th
    // has offset 3 + 4 = 7, so column 0 of the second row. A 31-day month starting on Sunday
    // reaches offset 36 and needs six rows.
    const int first_weekday = QDate(day.year(), day.month(), 1).dayOfWeek() - 1;  // Monday 0
    const int offset = first_weekday + day.day() - 1;
    return {g.left + (offset % 7) * g.step, GRID_TOP + (offset / 7) * g.step, g.cell, g.cell};
}

}  // namespace heatmap

// ---------------------------------------------------------------- islands

MonthIsland::MonthIsland(int year, int month, QWidget* parent) : QFrame(parent), year_(year), month_(month)
{
    setMinimumWidth(heatmap::MIN_WIDTH);
    setFixedHeight(heatmap::HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // neither ring nor tooltip.
    setMouseTracking(true);
    setProperty("card", true);
    // The month title is only painted, so assistive tools need it as a name.
    setAccessibleName(QLocale().toString(QDate(year, month, 1), QStringLiteral("MMMM yyyy")));
}

// The peak belongs to the whole heatmap, not to this month, so it can exceed every value passed
// here.
void MonthIsland::set_values(QHash<QDate, HeatmapNight> values, double peak, const QDate& selected)
{
    values_ = std::move(values);
    peak_ = peak;
    selected_ = selected;
    update();
}

void MonthIsland::set_selected(const QDate& selected)
{
    selected_ = selected;
    update();
}

// A night without a value gets the same colour as one with zero minutes; only the tooltip tells
// them apart.
int MonthIsland::colour_index_of(const QDate& day) const
{
    const auto it = values_.constFind(day);
    return heatmap::colour_index(it == values_.cend() ? 0.0 : it->minutes, peak_);
}

QString MonthIsland::tooltip_for(const QDate& day) const
{
    const auto it = values_.constFind(day);
    const QString detail = it == values_.cend() || it->detail.isEmpty() ? island_tr("Not calculated") : it->detail;
    return QLocale().toString(day, QLocale::LongFormat) + QLatin1Char('\n') + detail;
}

// Searches the rectangles of the last paint. Before the first paint, and in the gaps between
// cells, the result is an invalid date, which callers must check for.
QDate MonthIsland::day_at(const QPoint& pos) const
{
    for (const auto& [day, rect] : cells_)
        if (rect.contains(pos)) return day;
    return {};
}

void MonthIsland::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool dark = heatmap::is_dark(pal);
    const auto& colours = heatmap::colours(dark);

    p.setFont(heatmap_font(this, theme::FONT_LABEL, QFont::Medium));
    p.setPen(pal.color(QPalette::WindowText));
    const QDate first(year_, month_, 1);
    p.drawText(QRect(10, 6, width() - 20, theme::text_height(theme::FONT_LABEL) + theme::SPACE_XS), Qt::AlignCenter,
               QLocale().toString(first, QStringLiteral("MMMM yyyy")));

    // Worked out afresh on each paint, so the cells follow the current width.
    const auto g = heatmap::geometry_for_width(width());
    p.setFont(heatmap_font(this, theme::FONT_CAPTION, QFont::Normal));
    p.setPen(theme::TEXT_MUTED);
    const int head_height = theme::text_height(theme::FONT_CAPTION);
    // Day names start with Monday, matching the columns of cell_rect.
    for (int c = 0; c < 7; ++c)
        p.drawText(QRect(g.left + c * g.step, 26, g.cell, head_height), Qt::AlignCenter,
                   QLocale().dayName(c + 1, QLocale::ShortFormat).left(2));

    // Refilled together with the drawing, so hit tests agree with what is on screen.
    cells_.clear();
    const int days = first.daysInMonth();
    const double radius = theme::RADIUS_SM / 2.0;
    for (int d = 1; d <= days; ++d) {
        const QDate day(year_, month_, d);
        const QRect rect = heatmap::cell_rect(day, g);
        cells_.emplace_back(day, rect);
        p.setPen(QPen(theme::BORDER, 1));
        p.setBrush(colours[size_t(colour_index_of(day))]);
        p.drawRoundedRect(QRectF(rect), radius, radius);
        const auto it = values_.constFind(day);
        QColor digit = theme::TEXT_MUTED;
        if (it != values_.cend() && it->minutes > 0.0) {
            // White on the two palest light-design fills cannot be read: those
            // days take the design's text colour.
            digit = !dark && colour_index_of(day) <= 2 ? theme::TEXT : QColor("#ffffff");
        }
        p.setPen(digit);
        p.drawText(rect, Qt::AlignCenter, QString::number(d));
    }
    // The rings are drawn without a fill, which would hide the digits, and after all cells, since
    // they reach past their own cell and a later neighbour could paint over them.
    p.setBrush(Qt::NoBrush);
    for (const auto& [day, rect] : cells_) {
        if (day == hovered_) {
            p.setPen(QPen(theme::ACCENT, 1));
            p.drawRoundedRect(QRectF(rect.adjusted(-1, -1, 1, 1)), 4, 4);
        }
    }
    // Comes last so that the selection lies above the hover ring. Every card receives the same
    // selected day, and it matches nothing outside its month.
    for (const auto& [day, rect] : cells_) {
        if (day == selected_) {
            p.setPen(QPen(theme::TEXT, theme::FOCUS_WIDTH));
            p.drawRoundedRect(QRectF(rect.adjusted(-2, -2, 2, 2)), 5, 5);
        }
    }
}

void MonthIsland::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QDate day = day_at(pos);
    // Moving within one cell causes no repaint; leaving it for a gap counts as a change and
    // removes the ring.
    if (day != hovered_) {
        hovered_ = day;
        update();
    }
    if (!day.isValid()) {
        unsetCursor();
        QToolTip::hideText();
    } else {
        setCursor(Qt::PointingHandCursor);
        QToolTip::showText(event->globalPosition().toPoint(), tooltip_for(day), this);
    }
    QFrame::mouseMoveEvent(event);
}

// Only a left press on a day is consumed. Other buttons and presses beside the cells go on to the
// base class.
void MonthIsland::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QDate day = day_at(event->position().toPoint());
        if (day.isValid()) {
            emit clicked(day);
            event->accept();
            return;
        }
    }
    QFrame::mousePressEvent(event);
}

void MonthIsland::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so the ring would otherwise stay on the
    // last day.
    hovered_ = QDate();
    unsetCursor();
    QToolTip::hideText();
    update();
    QFrame::leaveEvent(event);
}

// ---------------------------------------------------------------- legend

HeatmapLegend::HeatmapLegend(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(theme::SPACE_XL);
    setAccessibleName(legend_tr("Exposure-window colour scale from no window to long window"));
}

QSize HeatmapLegend::sizeHint() const { return {320, theme::SPACE_XL}; }

void HeatmapLegend::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(heatmap_font(this, theme::FONT_CAPTION, QFont::Normal));
    const QFontMetrics fm(p.font());
    const QString low = legend_tr("No window");
    const QString high = legend_tr("Long window");
    constexpr int swatch = 12, gap = 4, text_gap = 8;
    // The full width is needed first to centre the strip. Labels of 60 and 70 pixels give 130 + 16
    // + 60 + 16 = 222, so a 320-pixel legend starts at 49.
    const int total = fm.horizontalAdvance(low) + fm.horizontalAdvance(high) + 2 * text_gap + 5 * swatch + 4 * gap;
    int x = std::max(0, (width() - total) / 2);
    p.setPen(theme::TEXT_MUTED);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(low), height()), Qt::AlignVCenter | Qt::AlignLeft, low);
    x += fm.horizontalAdvance(low) + text_gap;
    const auto& colours = heatmap::colours(heatmap::is_dark(palette()));
    for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(theme::BORDER, 1));
        p.setBrush(colours[size_t(i)]);
        p.drawRoundedRect(QRectF(x, 6, swatch, swatch), 3, 3);
        // No gap follows the last swatch, in line with the four gaps counted in the total.
        x += swatch + (i < 4 ? gap : 0);
    }
    x += text_gap;
    p.setPen(theme::TEXT_MUTED);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(high) + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, high);
}

// ---------------------------------------------------------------- heatmap

MonthIslandHeatmap::MonthIslandHeatmap(QWidget* parent, int max_columns)
    : QWidget(parent), max_columns_(std::max(1, max_columns))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_SM);
    // The cards become children of this holder; set_range finds it again as the grid's parent
    // widget.
    auto* holder = new QWidget(this);
    grid_ = new QGridLayout(holder);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(theme::SPACE_MD);
    grid_->setVerticalSpacing(theme::SPACE_MD);
    layout->addWidget(holder);
    legend_ = new HeatmapLegend(this);
    layout->addWidget(legend_);
    const QDate today = QDate::currentDate();
    selected_ = today;
    // Needs the grid and the selected day to be set already, because it builds the cards and
    // passes the selection to them.
    set_range(QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth()));
}

// Steps from the first of the month, so month lengths cannot disturb the shift: 31 January gives 1
// December of the year before to the last day of February.
std::pair<QDate, QDate> MonthIslandHeatmap::three_month_range(const QDate& value)
{
    const QDate first = QDate(value.year(), value.month(), 1).addMonths(-1);
    const QDate last_month = QDate(value.year(), value.month(), 1).addMonths(1);
    return {first, QDate(last_month.year(), last_month.month(), last_month.daysInMonth())};
}

std::pair<QDate, QDate> MonthIslandHeatmap::year_range(int year) { return {QDate(year, 1, 1), QDate(year, 12, 31)}; }

// The result is at least 1 because callers divide by it. Until a resize has measured the width
// only the maximum and the number of cards count; later, a maximum of 3 with room for 2 gives 2.
int MonthIslandHeatmap::columns() const
{
    const int most = fitting_columns_ > 0 ? std::min(max_columns_, fitting_columns_) : max_columns_;
    return std::max(1, std::min(most, int(islands_.size())));
}

// Asks for the width of one card only. The layout's own minimum would cover all current columns
// and keep the widget from shrinking to fewer.
QSize MonthIslandHeatmap::minimumSizeHint() const { return {heatmap::MIN_WIDTH, QWidget::minimumSizeHint().height()}; }

void MonthIslandHeatmap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int spacing = grid_->horizontalSpacing();
    // One spacing is added because n cards have n - 1 spacings between them. With cards of 200 and
    // a spacing of 10, 620 pixels would fit (620 + 10) / 210 = 3.
    const int fitting = std::max(1, (width() + spacing) / (heatmap::MIN_WIDTH + spacing));
    if (fitting == fitting_columns_) return;
    const int before = columns();
    fitting_columns_ = fitting;
    // More room changes nothing once the maximum or the number of cards sets the limit, so the
    // cards are then left in place.
    if (columns() != before) place_islands();
}

void MonthIslandHeatmap::place_islands()
{
    for (MonthIsland* island : islands_) grid_->removeWidget(island);
    // The grid remembers stretches of columns no longer used. Going from three columns to two, the
    // empty third would still claim its share of the width.
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    const int cols = columns();
    for (int i = 0; i < int(islands_.size()); ++i) grid_->addWidget(islands_[size_t(i)], i / cols, i % cols);
    for (int c = 0; c < cols; ++c) grid_->setColumnStretch(c, 1);
}

// Uses the same row-by-row order as place_islands: with three columns, index 4 is row 1, column 1.
std::pair<int, int> MonthIslandHeatmap::island_position(int index) const
{
    const int cols = columns();
    return {index / cols, index % cols};
}

void MonthIslandHeatmap::set_range(const QDate& start, const QDate& end)
{
    // Checked before anything changes, so a refused range leaves the current cards and dates
    // intact. Invalid dates are refused here too.
    if (!start.isValid() || !end.isValid() || end < start) throw ValueError("heatmap end date precedes start date");
    for (MonthIsland* island : islands_) {
        grid_->removeWidget(island);
        island->hide();
        // Deletion is deferred because a click handler may change the range while the clicked card
        // is still inside its mouse event. The card is hidden at once, since it lives on until the
        // event loop runs.
        island->deleteLater();
    }
    islands_.clear();
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    start_ = start;
    end_ = end;
    QDate month(start.year(), start.month(), 1);
    const QDate last(end.year(), end.month(), 1);
    // Both ends are taken back to the first of their month, so 20 March to 5 May gives three whole
    // months.
    while (month <= last) {
        auto* island = new MonthIsland(month.year(), month.month(), grid_->parentWidget());
        connect(island, &MonthIsland::clicked, this, [this](const QDate& day) {
            // The day is marked before the signal goes out, so listeners already find it selected.
            select_date(day);
            emit night_activated(day);
        });
        islands_.push_back(island);
        month = month.addMonths(1);
    }
    place_islands();
    apply_values();
}

bool MonthIslandHeatmap::ensure_three_month_range(const QDate& value)
{
    const auto [first, last] = three_month_range(value);
    if (first == start_ && last == end_) {
        select_date(value);
        return false;
    }
    // Set directly rather than through select_date: the present cards are about to be replaced,
    // and set_range passes the selection to the new ones.
    selected_ = value;
    set_range(first, last);
    return true;
}

// Removes the minutes and tooltips only; range and selection stay.
void MonthIslandHeatmap::clear_values()
{
    values_.clear();
    apply_values();
}

void MonthIslandHeatmap::set_nights(const std::vector<HeatmapNight>& nights)
{
    values_.clear();
    // A second entry for the same date replaces the first. Nights outside the range are kept as
    // well and appear if the range later reaches them.
    for (const auto& night : nights) values_.insert(night.night_date, night);
    apply_values();
}

void MonthIslandHeatmap::select_date(const QDate& value)
{
    selected_ = value;
    for (MonthIsland* island : islands_) island->set_selected(value);
}

// Covers all stored nights, including those outside the months shown, and is 0 without any, which
// gives every cell the lowest colour.
double MonthIslandHeatmap::peak() const
{
    double peak = 0.0;
    for (const auto& night : values_) peak = std::max(peak, night.minutes);
    return peak;
}

void MonthIslandHeatmap::apply_values()
{
    const double top = peak();
    for (MonthIsland* island : islands_) {
        QHash<QDate, HeatmapNight> own;
        const QDate first(island->year(), island->month(), 1);
        // The values are sorted by date, so the walk begins at the first of the month and ends at
        // the first night beyond it. The year is compared too, because after a hole in the data
        // the next night could fall in the same month of another year.
        for (auto it = values_.lowerBound(first);
             it != values_.cend() && it.key().month() == island->month() && it.key().year() == island->year(); ++it)
            own.insert(it.key(), it.value());
        // A month without nights receives an empty set, which wipes what its card showed before.
        island->set_values(std::move(own), top, selected_);
    }
}

}  // namespace keldary::ui
