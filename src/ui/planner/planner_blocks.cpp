/*
 * Turns the planner's domain values into display text and fills the three-month calendar card.
 * Band windows become table rows whose interval text passes through one local-time formatter, so
 * both ends of a span follow the same zone rules. The calendar card keeps no night data itself: a
 * ranking result is reduced to a list of nights for the heatmap and one sentence of totals, after
 * both have been reset. The line explaining the colour scale depends on the legend's palette,
 * which the card watches through an event filter.
 */
#include "ui/planner/planner_blocks.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "ui/kit/numbers.h"
#include "ui/planner/planner_heatmap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

namespace {

// Translations are looked up under this context string, so the plural call in set_results has to
// repeat it exactly.
QString calendar_tr(const char* text) { return QCoreApplication::translate("_PlannerCalendar", text); }

// Whole minutes, written as the language writes a count ("34,170").
QString calendar_whole(double value) { return count_text(qint64(std::nearbyint(value))); }

}  // namespace

namespace planner_ui {

QString local_time(std::optional<double> moment_ms, const QString& timezone)
{
    if (!moment_ms) return QStringLiteral("–");
    // UTC stays in force unless the name is both known to the database and accepted by QTimeZone.
    QTimeZone zone = QTimeZone::utc();
    if (!timezone.isEmpty() && is_known_time_zone(timezone.toStdString())) {
        QTimeZone named(timezone.toUtf8());
        if (named.isValid()) zone = named;
    }
    // Floor keeps a fractional moment before the epoch in the earlier millisecond: -0.5 becomes
    // -1, where a plain cast gives 0. The format then drops the seconds, so 21:58:59 reads 21:58.
    const auto when = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*moment_ms)), zone);
    return when.toString(QStringLiteral("HH:mm"));
}

// The broadband figure is not part of the window. The caller supplies it, and gain_minutes
// subtracts it: 200 minutes against 150 give 50, and a shorter window gives a negative gain.
WindowRow WindowRow::from(const night::BandWindow& window, const QString& timezone, double rgb_minutes)
{
    WindowRow row;
    row.key = QString::fromStdString(window.band.key);
    row.label = QString::fromStdString(window.band.label);
    row.bandwidth_nm = window.band.bandwidth_nm;
    row.band = window.band;
    row.segments = window.segments;
    row.minutes = window.minutes;
    row.timezone = timezone;
    row.rgb_minutes = rgb_minutes;
    row.average_quality = window.average_quality;
    row.is_reference = window.is_reference;
    return row;
}

QString WindowRow::span() const
{
    if (segments.empty()) return QStringLiteral("-");
    QStringList pieces;
    for (const auto& s : segments)
        pieces << local_time(s.start, timezone) + QStringLiteral("–") + local_time(s.end, timezone);
    return pieces.join(QStringLiteral(", "));
}

// Falls back to the first goal when no id matches. The list must not be empty, because front()
// would then be undefined; matching_filter returns before calling this when there are no goals.
// The reference lives only as long as the plan's goal list.
const planner::OpenGoal& ProjectPlan::focus_goal() const
{
    for (const auto& goal : goals)
        if (goal.goal_id == focus_goal_id) return goal;
    return goals.front();
}

QString SiteChoice::text() const
{
    return name + QStringLiteral("  (SQM ") + QString::fromStdString(format_fixed(sqm, 2)) + QLatin1Char(')');
}

// Both sides of a comparison must pass through here, as in matching_filter: " H  Alpha " and "h
// alpha" then compare equal.
QString normalised_label(const QString& text)
{
    return QString::fromStdString(casefold(collapse_white_space(text.toStdString())));
}

}  // namespace planner_ui

// ---------------------------------------------------------------- calendar

PlannerCalendar::PlannerCalendar(QWidget* parent)
    : Card(QStringLiteral("true"), parent, theme::SPACE_MD, theme::SPACE_SM),
      action(new QPushButton(calendar_tr("Compare 3 months"))), progress(new QProgressBar),
      summary(new QLabel(first_summary())), heatmap(new MonthIslandHeatmap(nullptr, 3)), caption(new QLabel)
{
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(calendar_tr("Choose a night"));
    title->setProperty("role", "lead");
    top->addWidget(title);
    top->addStretch(1);
    action->setProperty("component", "planner-calendar-action");
    top->addWidget(action);
    body->addLayout(top);
    progress->setTextVisible(true);
    progress->hide();
    body->addWidget(progress);
    summary->setProperty("role", "caption");
    summary->setWordWrap(true);
    body->addWidget(summary);
    const QDate today = QDate::currentDate();
    const auto [first, last] = MonthIslandHeatmap::three_month_range(today);
    // Replaces the single month the heatmap starts with. A day in March gives 1 February to 30
    // April.
    heatmap->set_range(first, last);
    heatmap->select_date(today);
    body->addWidget(heatmap);
    caption->setProperty("role", "caption");
    caption->setWordWrap(true);
    body->addWidget(caption);
    heatmap->legend()->installEventFilter(this);
    // Sets the first text; later ones come only with a palette change of the legend.
    describe_scale();
}

QString PlannerCalendar::caption_text(bool dark_design)
{
    return dark_design ? calendar_tr("Darker cells have less usable time; brighter cells have more.")
                       : calendar_tr("Paler cells have less usable time; darker cells have more.");
}

void PlannerCalendar::describe_scale()
{
    // The legend picks its colours by its own palette: read the same one.
    const QString text = caption_text(heatmap::is_dark(heatmap->legend()->palette()));
    if (caption->text() != text) caption->setText(text);
}

bool PlannerCalendar::eventFilter(QObject* watched, QEvent* event)
{
    // A design switch reaches the legend's palette after this card's.
    if (watched == heatmap->legend() && event->type() == QEvent::PaletteChange) describe_scale();
    return Card::eventFilter(watched, event);
}

QString PlannerCalendar::first_summary()
{
    return calendar_tr("Calculate the three months to colour nights by their usable window.");
}

void PlannerCalendar::clear_results()
{
    heatmap->clear_values();
    summary->setText(first_summary());
}

// Moving the range does not clear the calculated nights. Going from February–April to April–June
// keeps April coloured, while May and June show as not calculated until new results arrive.
bool PlannerCalendar::set_selected_date(const QDate& value, bool ensure_visible)
{
    if (ensure_visible) return heatmap->ensure_three_month_range(value);
    heatmap->select_date(value);
    return false;
}

std::pair<QDate, QDate> PlannerCalendar::range() const { return {heatmap->start_date(), heatmap->end_date()}; }

// Totals add the unrounded minutes and round once at the end. Nights of 0, 120.4 and 300.2 minutes
// give 2 usable nights, a total of 421 and a best night of 300, although the tooltips read 0, 120
// and 300.
void PlannerCalendar::set_results(const planner::RankingResult& result)
{
    clear_results();
    double peak = 0.0, total = 0.0;
    int usable = 0;
    std::vector<HeatmapNight> nights;
    for (const auto& night : result.by_date()) {
        peak = std::max(peak, night.usable_minutes);
        total += night.usable_minutes;
        if (night.usable_minutes > 0.0) ++usable;
        // Nights with zero minutes are passed on too, so their tooltip says 0 min instead of "Not
        // calculated".
        nights.push_back(
            {night.night_date, night.usable_minutes,
             calendar_tr("{minutes} min usable").replace("{minutes}", calendar_whole(night.usable_minutes))});
    }
    heatmap->set_nights(nights);
    // The count goes through translate so that the language picks its plural form; the named
    // placeholders are filled afterwards, wherever the translation puts them.
    summary->setText(QCoreApplication::translate("_PlannerCalendar",
                                                 "%Ln usable night(s) · {total} min total · best night {peak} min.",
                                                 nullptr, usable)
                         .replace("{total}", calendar_whole(total))
                         .replace("{peak}", calendar_whole(peak)));
}

}  // namespace keldary::ui
