/*
 * Draws one year of observing as a calendar of day cells, a column per week, inside a card with
 * year and mode selectors and a legend. Records are sorted by year and date first; showing a year
 * hands its days to the canvas, then refreshes the empty-year label and the legend. The layout is
 * worked out from the width at each paint, and the painted rectangles are kept to find the day
 * under the mouse. The legend reads mode and groups back from the canvas, so the canvas must be
 * updated before the legend is rebuilt.
 */
#include "ui/figures/activity_heatmap.h"

#include "base/text.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"

#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace keldary::ui {

namespace {

// Text that is not a real calendar day gives no value: "2023-02-30" is absent here, although
// record_year still finds 2023 in it.
std::optional<QDate> iso_date(const std::string& text)
{
    const QDate d = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// The year of a record's date; absent when its first four characters are not one.
std::optional<int> record_year(const std::string& date)
{
    if (date.size() < 4) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (date[size_t(i)] < '0' || date[size_t(i)] > '9') return std::nullopt;
    // The four characters are known to be digits by now, so stoi can neither throw nor overflow;
    // "2024-06-01" gives 2024.
    return std::stoi(date.substr(0, 4));
}

// Translations are looked up by context and source text together. The context strings here have to
// stay as they are in the translation files, or the texts fall back to the untranslated source.
QString heatmap_tr(const char* text) { return QCoreApplication::translate("ActivityHeatmapCanvas", text); }
QString year_tr(const char* text) { return QCoreApplication::translate("YearHeatmap", text); }

// A stored site or setup colour the toolkit cannot read shows as its kind's default.
QColor group_colour(const std::string& stored, bool site_kind)
{
    const QColor c(QString::fromStdString(stored));
    if (c.isValid()) return c;
    return QColor(QString::fromStdString(site_kind ? sites::DEFAULT_COLOR : equipment::DEFAULT_SETUP_COLOR));
}

QString join_dot(const QStringList& items) { return items.join(QStringLiteral(" \u00b7 ")); }

// A legend sample: the colour is data (a stop, a site), so it is painted, not styled.
class LegendSample : public QFrame {
public:
    explicit LegendSample(const QColor& colour) : colour_(colour)
    {
        setObjectName(QStringLiteral("activityLegendSample"));
        setFixedSize(11, 11);
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor colour_;
};

QWidget* legend_sample(const QColor& colour) { return new LegendSample(colour); }

}  // namespace

// ---------------------------------------------------------------- geometry

HeatmapGeometry HeatmapGeometry::for_width(int year, int width)
{
    HeatmapGeometry g;
    const QDate first(year, 1, 1);
    // Steps back to the Monday on or before 1 January, so each column is a Monday-to-Sunday week.
    // In 2023, 1 January is a Sunday (day 7), which puts the start at 26 December 2022.
    g.grid_start = first.addDays(-(first.dayOfWeek() - 1));
    // Counts the week columns up to the one that holds 31 December. For 2023 that is 370 days / 7
    // = 52, plus 1 = 53; a leap year that starts on a Sunday, such as 2012, needs 371 / 7 + 1 =
    // 54.
    g.weeks = int(g.grid_start.daysTo(QDate(year, 12, 31)) / 7) + 1;
    const int available = std::max(0, width - LEFT - RIGHT);
    // The step is one cell plus its gap. In a narrow widget MIN_STEP wins and the grid may be
    // wider than the space available; in a wide one MAX_STEP wins and space is left over.
    g.step = std::clamp(available / g.weeks, MIN_STEP, MAX_STEP);
    // Three pixels of the step are the gap between cells, until the cell would fall below 4
    // pixels: a step of 15 gives a cell of 12, a step of 6 still gives 4.
    g.cell = std::max(4, g.step - 3);
    // Centres the grid in the leftover space. When the grid is wider than the space, the max keeps
    // it starting at LEFT instead of sliding under the weekday labels.
    g.left = LEFT + std::max(0, (available - g.weeks * g.step) / 2);
    return g;
}

QRect HeatmapGeometry::cell_rect(const QDate& date) const
{
    return QRect(left + column(date) * step, TOP + row(date) * step, cell, cell);
}

QRect HeatmapGeometry::day_label_rect(int row, int text_height) const
{
    // The label is centred on the middle of its cell and keeps the full text height, so text
    // taller than a small cell is not cut off. The 6 pixels taken from the width separate it from
    // the grid.
    const int middle = TOP + row * step + cell / 2;
    return QRect(0, middle - text_height / 2, std::max(0, left - 6), text_height);
}

// Seven rows take six full steps plus one bare cell, since no gap follows the last row.
int HeatmapGeometry::height() const { return std::max(MIN_HEIGHT, TOP + 6 * step + cell + BOTTOM); }

// ----------------------------------------------------------------- colours

HeatmapColours HeatmapColours::for_design(bool dark)
{
    // The stops run from least to most integration and move away from the background as they rise:
    // brighter in the dark design, deeper in the light one. activity_colour blends between
    // neighbours, so their order matters.
    HeatmapColours c;
    if (dark) {
        c.empty = QColor("#17202b");
        c.outline = QColor("#2a3747");
        c.stops[0] = QColor("#1e514b");
        c.stops[1] = QColor("#176b5d");
        c.stops[2] = QColor("#2ca58d");
        c.stops[3] = QColor("#54d8b3");
        c.assigned = QColor("#35b982");
        c.needs_assignment = QColor("#e06470");
    } else {
        c.empty = QColor("#eef2f5");
        c.outline = QColor("#d8e0e8");
        c.stops[0] = QColor("#b8eadc");
        c.stops[1] = QColor("#91dcc7");
        c.stops[2] = QColor("#43ba9e");
        c.stops[3] = QColor("#147d6e");
        c.assigned = QColor("#23885f");
        c.needs_assignment = QColor("#c84655");
    }
    c.marker = QColor(255, 255, 255, 220);
    return c;
}

// Lightness runs from 0 to 255, so 128 splits it in the middle. A window of #17202b has (23 + 43)
// / 2 = 33 and counts as dark.
bool heatmap_is_dark(const QColor& window) { return window.toHsl().lightness() < 128; }

QColor activity_colour(double integration_seconds, double maximum_seconds, const HeatmapColours& colours)
{
    // A recorded day without integration still gets the first stop, which keeps it apart from the
    // empty colour of a day with no record. It also avoids dividing by a zero maximum.
    if (integration_seconds <= 0.0 || maximum_seconds <= 0.0) return colours.stops[0];
    // The square root spreads out the short nights, which would otherwise crowd at the first stop
    // beside one very long one. A quarter of the maximum gives 0.5 * 3 = 1.5, halfway between
    // stops 1 and 2; in the light design its red is then 145 + (67 - 145) * 0.5 = 106.
    const double position = std::sqrt(std::min(integration_seconds / maximum_seconds, 1.0)) * 3.0;
    const int lower = std::min(3, int(position));
    // At the maximum the position is exactly 3, so both indexes are 3 and the blend stays on the
    // last stop instead of reading past the array.
    const int upper = std::min(3, lower + 1);
    const double f = position - lower;
    const QColor& a = colours.stops[lower];
    const QColor& b = colours.stops[upper];
    auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// ----------------------------------------------------------------- records

HeatmapRecords HeatmapRecords::from(std::vector<stats::SessionActivity> records)
{
    HeatmapRecords out;
    // The vector was taken by value, so each record can be moved into place. When two records
    // share a date, the later one replaces the earlier.
    for (auto& r : records) {
        const auto year = record_year(r.date);
        if (!year) continue;
        out.years.insert(*year);
        // A date the calendar cannot draw still offers its year, which then shows empty.
        if (const auto date = iso_date(r.date); date && date->year() == *year) out.days[*year][*date] = std::move(r);
    }
    return out;
}

// ------------------------------------------------------------------ canvas

ActivityHeatmapCanvas::ActivityHeatmapCanvas(QWidget* parent) : QWidget(parent), year_(QDate::currentDate().year())
{
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // show neither outline nor tooltip.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(heatmap_tr("Observing activity calendar"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, because the cell size and with it the height follow from
    // the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActivityHeatmapCanvas::set_activity(int year, const std::vector<stats::SessionActivity>& records)
{
    std::map<QDate, stats::SessionActivity> days;
    for (const auto& r : records) {
        const auto date = iso_date(r.date);
        if (date && date->year() == year) days[*date] = r;
    }
    set_days(year, std::move(days));
}

// The map must hold days of the given year only, as set_activity ensures by filtering. A selection
// in the same year survives, so refreshing the records does not lose it; one from another year is
// dropped.
void ActivityHeatmapCanvas::set_days(int year, std::map<QDate, stats::SessionActivity> days)
{
    year_ = year;
    records_ = std::move(days);
    if (selected_ && selected_->year() != year) selected_.reset();
    hovered_.reset();
    // Years differ in their number of week columns, which can change the step and so the preferred
    // height at the same width.
    updateGeometry();
    update();
}

void ActivityHeatmapCanvas::set_mode(const QString& mode)
{
    mode_ = mode;
    update();
}

// Lists the distinct groups of the shown year for the legend. Assignment mode has none; a mode
// other than "sites" is answered with setups.
std::vector<stats::ActivityGroup> ActivityHeatmapCanvas::groups() const
{
    if (mode_ == QLatin1String("assignment")) return {};
    const bool sites = mode_ == QLatin1String("sites");
    std::vector<stats::ActivityGroup> out;
    std::set<std::pair<int64_t, std::string>> seen;
    for (const auto& [date, record] : records_)
        for (const auto& g : sites ? record.sites : record.setups)
            if (seen.insert({g.key, g.name}).second) out.push_back(g);
    // Sorts by name without regard to case; the stable sort leaves equal names in the order of
    // their first day.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return casefold(a.name) < casefold(b.name); });
    return out;
}

// Text that is no date, or a date outside the shown year, clears the selection. An empty string
// therefore serves to deselect.
void ActivityHeatmapCanvas::select_date(const QString& date)
{
    const QDate d = QDate::fromString(date, Qt::ISODate);
    if (d.isValid() && d.year() == year_)
        selected_ = d;
    else
        selected_.reset();
    update();
}

// Searches the rectangles of the last paint, so the answer matches what is on screen, and before
// the first paint there is none. Days without a record are found too; callers look the record up
// themselves.
std::optional<QDate> ActivityHeatmapCanvas::day_at(const QPoint& point) const
{
    for (const auto& [date, rect] : cells_)
        if (rect.contains(point)) return date;
    return std::nullopt;
}

QSize ActivityHeatmapCanvas::sizeHint() const { return QSize(1100, heightForWidth(1100)); }

QSize ActivityHeatmapCanvas::minimumSizeHint() const { return QSize(520, HeatmapGeometry::MIN_HEIGHT); }

// Uses the same calculation as paintEvent, so the height asked for fits the grid that is drawn.
int ActivityHeatmapCanvas::heightForWidth(int width) const { return HeatmapGeometry::for_width(year_, width).height(); }

void ActivityHeatmapCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto g = HeatmapGeometry::for_width(year_, width());
    const auto colours = HeatmapColours::for_design(heatmap_is_dark(palette().color(QPalette::Window)));
    const QColor text = palette().color(QPalette::Disabled, QPalette::Text);
    const QColor highlight = palette().color(QPalette::Highlight);
    const QLocale locale;

    p.setPen(text);
    // Labels Monday, Wednesday and Friday; QLocale counts weekdays from 1 for Monday, hence row +
    // 1.
    for (int row : {0, 2, 4}) {
        const QString name = locale.dayName(row + 1, QLocale::ShortFormat).left(2);
        p.drawText(g.day_label_rect(row, p.fontMetrics().height()), Qt::AlignRight | Qt::AlignVCenter, name);
    }
    int last_label = -1000;
    bool first_label = true;
    for (int month = 1; month <= 12; ++month) {
        const int x = g.left + g.column(QDate(year_, month, 1)) * g.step;
        // Skips a month whose label would start less than 30 pixels after the last one drawn. With
        // a step of 7, a month four columns on is 28 pixels away and is left out; the distance
        // then keeps growing until a label fits.
        if (!first_label && x - last_label < 30) continue;
        p.drawText(QRect(x, 0, 40, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   locale.monthName(month, QLocale::ShortFormat));
        last_label = x;
        first_label = false;
    }

    // The scale is relative to the busiest day of the shown year, so the same integration can have
    // different colours in different years.
    double maximum = 0.0;
    for (const auto& [date, r] : records_) maximum = std::max(maximum, r.integration_seconds);
    const bool stripes = mode_ == QLatin1String("sites") || mode_ == QLatin1String("setups");
    cells_.clear();
    for (QDate day(year_, 1, 1); day.year() == year_; day = day.addDays(1)) {
        const QRect rect = g.cell_rect(day);
        // Days without a record are stored as well, which lets them take the hover outline.
        cells_[day] = rect;
        auto it = records_.find(day);
        const stats::SessionActivity* record = it == records_.end() ? nullptr : &it->second;
        // In the two stripe modes this stays the fill, so a recorded day with no site or setup
        // looks like an empty one.
        QColor fill = colours.empty;
        if (record && mode_ == QLatin1String("activity"))
            fill = activity_colour(record->integration_seconds, maximum, colours);
        else if (record && mode_ == QLatin1String("assignment"))
            fill = record->unassigned_sessions > 0 ? colours.needs_assignment : colours.assigned;
        p.setPen(QPen(colours.outline, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect), 2, 2);
        if (!record) continue;
        if (stripes) {
            const auto& groups = mode_ == QLatin1String("sites") ? record->sites : record->setups;
            if (!groups.empty()) {
                const int n = int(groups.size());
                const int w = std::max(1, rect.width() / n);
                p.setPen(Qt::NoPen);
                for (int i = 0; i < n; ++i) {
                    const int x0 = rect.left() + i * w;
                    // The last stripe runs to the right edge and takes the rounding remainder: a
                    // cell of 11 with three groups gets stripes of 3, 3 and 5.
                    const int x1 = i == n - 1 ? rect.left() + rect.width() : x0 + w;
                    p.setBrush(group_colour(groups[size_t(i)].color, mode_ == QLatin1String("sites")));
                    p.drawRect(QRect(x0, rect.top(), std::max(1, x1 - x0), rect.height()));
                }
            }
        } else if (mode_ == QLatin1String("assignment") && record->target_count() > 1) {
            // Two dots mark a day with several targets. In a 12 pixel cell d is 3 and the gap 1,
            // so the pair is 7 wide, starts 2 pixels from the left and leaves 2 pixels free below.
            const int d = std::clamp(rect.width() / 4, 2, 4);
            const int gap = std::max(1, d / 2);
            const int centre = rect.left() + (rect.width() - 1) / 2;
            const int pair = 2 * d + gap;
            const int x = centre - pair / 2;
            const int y = rect.top() + rect.height() - 1 - d - 1;
            p.setPen(Qt::NoPen);
            p.setBrush(colours.marker);
            p.drawEllipse(QRect(x, y, d, d));
            p.drawEllipse(QRect(x + d + gap, y, d, d));
        }
    }
    // The outlines reach beyond their cells, so they are drawn after the whole grid; inside the
    // loop, later neighbours could paint over them.
    p.setBrush(Qt::NoBrush);
    if (hovered_ && cells_.count(*hovered_)) {
        p.setPen(QPen(highlight, 1));
        p.drawRoundedRect(QRectF(cells_[*hovered_].adjusted(-1, -1, 1, 1)), 3, 3);
    }
    if (selected_ && cells_.count(*selected_)) {
        p.setPen(QPen(highlight, 2));
        p.drawRoundedRect(QRectF(cells_[*selected_].adjusted(-2, -2, 2, 2)), 3, 3);
    }
}

QString ActivityHeatmapCanvas::tooltip_for(const stats::SessionActivity& r) const
{
    const QLocale locale;
    const QDate date = QDate::fromString(QString::fromStdString(r.date), Qt::ISODate);
    QStringList lines;
    lines << heatmap_tr("{date}\n{sessions}\n{lights} - {integration}")
                 .replace(QStringLiteral("{date}"), locale.toString(date, QLocale::LongFormat))
                 .replace(
                     QStringLiteral("{sessions}"),
                     QCoreApplication::translate("ActivityHeatmapCanvas", "%Ln session(s)", nullptr, int(r.sessions)))
                 .replace(QStringLiteral("{lights}"),
                          QCoreApplication::translate("ActivityHeatmapCanvas", "%Ln light(s)", nullptr, int(r.lights)))
                 .replace(QStringLiteral("{integration}"),
                          decimals_in_language(stats::format_duration(r.integration_seconds)));
    if (mode_ == QLatin1String("assignment") && r.unassigned_sessions > 0)
        lines << QCoreApplication::translate("ActivityHeatmapCanvas", "%Ln session(s) need assignments", nullptr,
                                             int(r.unassigned_sessions));
    if (!r.target_names.empty()) {
        QStringList names;
        for (const auto& n : r.target_names) names << QString::fromStdString(n);
        lines << QCoreApplication::translate("ActivityHeatmapCanvas", "%Ln target(s): {targets}", nullptr,
                                             int(r.target_names.size()))
                     .replace(QStringLiteral("{targets}"), join_dot(names));
    }
    if (r.auxiliary_lights > 0)
        lines << QCoreApplication::translate("ActivityHeatmapCanvas", "%Ln auxiliary exposure(s)", nullptr,
                                             int(r.auxiliary_lights));
    if (mode_ == QLatin1String("sites") || mode_ == QLatin1String("setups")) {
        const auto& groups = mode_ == QLatin1String("sites") ? r.sites : r.setups;
        QStringList names;
        for (const auto& g : groups) names << QString::fromStdString(g.name);
        if (!names.isEmpty()) lines << join_dot(names);
    }
    return lines.join('\n');
}

void ActivityHeatmapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const auto day = day_at(event->position().toPoint());
    // Repaints only when the day changes, not on each mouse movement within a cell.
    if (day != hovered_) {
        hovered_ = day;
        update();
    }
    auto it = day ? records_.find(*day) : records_.end();
    if (it != records_.end()) {
        setCursor(Qt::PointingHandCursor);
        QToolTip::showText(event->globalPosition().toPoint(), tooltip_for(it->second), this);
    } else {
        unsetCursor();
        QToolTip::hideText();
    }
    QWidget::mouseMoveEvent(event);
}

void ActivityHeatmapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const auto day = day_at(event->position().toPoint());
        auto it = day ? records_.find(*day) : records_.end();
        if (it != records_.end()) {
            // The selection is set before the signal goes out, so a receiver that selects another
            // date or changes the year has the last word.
            selected_ = *day;
            update();
            const auto record = it->second;  // a receiver may replace the records
            emit day_activated(QString::fromStdString(record.date), record);
            return;
        }
    }
    // Clicks on days without a record, and other buttons, go to the base class, which leaves them
    // to the parent widget.
    QWidget::mousePressEvent(event);
}

void ActivityHeatmapCanvas::leaveEvent(QEvent* event)
{
    hovered_.reset();
    unsetCursor();
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

// -------------------------------------------------------------- year card

YearHeatmap::YearHeatmap(const QString& title, const QString& description, QWidget* parent, bool assignment_status)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("activityHeatmap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    auto* title_label = new QLabel(title);
    title_label->setObjectName(QStringLiteral("activityHeatmapTitle"));
    auto* description_label = new QLabel(description);
    description_label->setProperty("role", QStringLiteral("muted"));
    description_label->setWordWrap(true);
    heading->addWidget(title_label);
    heading->addWidget(description_label);
    top->addLayout(heading, 1);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(new QLabel(year_tr("Year")));
    year_selector_ = new QComboBox;
    year_selector_->setObjectName(QStringLiteral("activityYearSelector"));
    year_selector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    year_selector_->setMinimumContentsLength(4);
    controls->addWidget(year_selector_);
    controls->addWidget(new QLabel(year_tr("Colour by")));
    mode_selector_ = new QComboBox;
    mode_selector_->setObjectName(QStringLiteral("activityModeSelector"));
    mode_selector_->addItem(year_tr("Assignment"), QStringLiteral("assignment"));
    mode_selector_->addItem(year_tr("Activity"), QStringLiteral("activity"));
    mode_selector_->addItem(year_tr("Site"), QStringLiteral("sites"));
    mode_selector_->addItem(year_tr("Setup"), QStringLiteral("setups"));
    // Measured while all four entries are present, so the box is equally wide whether or not the
    // assignment entry is then removed.
    mode_selector_->setMinimumWidth(mode_selector_->sizeHint().width());
    // Without assignment status the first entry left is Activity, which the next line then makes
    // the starting mode.
    if (!assignment_status) mode_selector_->removeItem(0);
    mode_selector_->setCurrentIndex(0);
    controls->addWidget(mode_selector_);
    top->addLayout(controls);
    top->setAlignment(controls, Qt::AlignTop);
    layout->addLayout(top);

    canvas_ = new ActivityHeatmapCanvas;
    // The selector is not connected yet, so the canvas has to be given its starting mode by hand,
    // before the legend is built from it.
    canvas_->set_mode(mode_selector_->currentData().toString());
    layout->addWidget(canvas_);
    empty_ = new QLabel;
    empty_->setProperty("role", QStringLiteral("caption"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    layout->addWidget(empty_);
    legend_ = new QHBoxLayout;
    legend_->setSpacing(6);
    layout->addLayout(legend_);
    rebuild_legend();

    connect(canvas_, &ActivityHeatmapCanvas::day_activated, this, &YearHeatmap::day_activated);
    connect(year_selector_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const int year = year_selector_->itemData(index).toInt();
        show_year(year);
        emit year_changed(year);
    });
    connect(mode_selector_, &QComboBox::currentIndexChanged, this, [this](int) {
        // The canvas goes first, because rebuild_legend takes the mode from it.
        canvas_->set_mode(mode_selector_->currentData().toString());
        rebuild_legend();
    });
}

void YearHeatmap::set_records(const std::vector<stats::SessionActivity>& records)
{
    set_sorted_records(HeatmapRecords::from(records));
}

void YearHeatmap::set_sorted_records(HeatmapRecords records)
{
    // Read before the selector is cleared, so a refresh stays on the year being looked at if it
    // still has records.
    const std::optional<int> chosen = selected_year();
    records_ = std::move(records);
    {
        // Clearing and refilling would otherwise fire currentIndexChanged for passing states.
        // year_changed is therefore not emitted here, even when the choice falls back to the first
        // entry.
        const QSignalBlocker blocker(year_selector_);
        year_selector_->clear();
        for (int y : records_.years) year_selector_->addItem(QString::number(y), y);
        // With no records the current year is offered alone, so the selector always has an entry
        // to show.
        if (records_.years.empty()) {
            const int y = QDate::currentDate().year();
            year_selector_->addItem(QString::number(y), y);
        }
        int index = chosen ? year_selector_->findData(*chosen) : -1;
        year_selector_->setCurrentIndex(index >= 0 ? index : 0);
    }
    show_year(year_selector_->currentData().toInt());
}

// Replaces a day that is already held and redraws the selected year. Returns false and changes
// nothing for an unreadable or unknown date; the caller then has to set the full records to add
// it.
bool YearHeatmap::update_day(const stats::SessionActivity& record)
{
    const auto date = iso_date(record.date);
    if (!date) return false;
    auto year = records_.days.find(date->year());
    if (year == records_.days.end()) return false;
    auto held = year->second.find(*date);
    if (held == year->second.end()) return false;
    held->second = record;
    show_year(year_selector_->currentData().toInt());
    return true;
}

void YearHeatmap::select_year(int year)
{
    const int index = year_selector_->findData(year);
    if (index < 0) return;
    if (index == year_selector_->currentIndex()) return;
    // The index change runs the connected handler, which shows the year and emits year_changed.
    // Unknown years and the current one return earlier and emit nothing.
    year_selector_->setCurrentIndex(index);
}

void YearHeatmap::select_date(const QString& date)
{
    bool ok = false;
    const int year = date.left(4).toInt(&ok);
    // The year has to change first, because the canvas rejects dates outside its own year. If the
    // year is not on offer, the canvas clears its selection instead.
    if (ok) select_year(year);
    canvas_->select_date(date);
}

std::optional<int> YearHeatmap::selected_year() const
{
    if (year_selector_->currentIndex() < 0) return std::nullopt;
    return year_selector_->currentData().toInt();
}

QStringList YearHeatmap::years() const
{
    QStringList out;
    for (int i = 0; i < year_selector_->count(); ++i) out << year_selector_->itemText(i);
    return out;
}

void YearHeatmap::show_year(int year)
{
    auto days = records_.days.find(year);
    // The canvas gets a copy, so records_ keeps the days for the next change of year.
    canvas_->set_days(year, days == records_.days.end() ? std::map<QDate, stats::SessionActivity>{} : days->second);
    update_empty_state();
    rebuild_legend();
}

void YearHeatmap::update_empty_state()
{
    const QString prefix = QString::number(canvas_->year());
    // Tests the years, not the days: a year whose dates could not be read still shows the
    // calendar, with empty cells, instead of the message.
    const bool any = records_.years.count(canvas_->year()) > 0;
    canvas_->setVisible(any);
    empty_->setVisible(!any);
    if (!any) empty_->setText(year_tr("No observing nights recorded in {year}.").replace("{year}", prefix));
}

void YearHeatmap::rebuild_legend()
{
    while (QLayoutItem* item = legend_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater acts only once control is back in the event loop; hiding at once keeps
            // old entries from showing beside the new ones. Deleting the layout item below does
            // not delete its widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The leading stretch pushes the entries to the right edge.
    legend_->addStretch(1);
    auto text = [this](const QString& t) {
        auto* label = new QLabel(t);
        label->setProperty("role", QStringLiteral("caption"));
        legend_->addWidget(label);
    };
    // Remembered so that changeEvent can tell whether a new palette crossed between light and
    // dark; other palette changes keep the legend.
    legend_dark_ = heatmap_is_dark(palette().color(QPalette::Window));
    const auto colours = HeatmapColours::for_design(legend_dark_);
    const QString mode = canvas_->mode();
    if (mode == QLatin1String("activity")) {
        text(year_tr("Less"));
        for (const auto& stop : colours.stops) legend_->addWidget(legend_sample(stop));
        text(year_tr("More"));
    } else if (mode == QLatin1String("assignment")) {
        legend_->addWidget(legend_sample(colours.assigned));
        text(year_tr("Assigned"));
        legend_->addWidget(legend_sample(colours.needs_assignment));
        text(year_tr("Needs assignments"));
        text(year_tr("Two dots: multiple targets"));
    } else {
        const auto groups = canvas_->groups();
        if (groups.empty()) text(year_tr("No assignments in this year"));
        for (const auto& g : groups) {
            legend_->addWidget(legend_sample(group_colour(g.color, mode == QLatin1String("sites"))));
            text(QString::fromStdString(g.name));
        }
    }
}

void YearHeatmap::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The samples are painted in the stops of the design they were made in;
    // after a design switch they follow the cells, which read it as they paint.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && legend_ &&
        heatmap_is_dark(palette().color(QPalette::Window)) != legend_dark_)
        rebuild_legend();
}

QStringList YearHeatmap::legend_texts() const
{
    QStringList out;
    for (int i = 0; i < legend_->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(legend_->itemAt(i)->widget());
        // The stretch has no widget and a sample is not a QLabel, so the cast gives null for both
        // and only the texts remain.
        if (label && label->objectName() != QLatin1String("activityLegendSample")) out << label->text();
    }
    return out;
}

}  // namespace keldary::ui
