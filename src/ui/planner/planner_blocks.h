#pragma once
// The small pieces the planner page is built from: the row of one band window
// of the selected night, the page's local-time format, the plan a project
// hands over, the context that travels with a night read-out, the roadmap's
// table row, the choice-list entries, and the month-calendar panel that runs
// and shows the three-month comparison.
#include "domain/night/night.h"
#include "domain/night/night_detail.h"
#include "domain/planner/planner_rank.h"
#include "domain/planner/planner_schedule.h"
#include "ui/kit/components.h"

#include <QDate>
#include <QMetaType>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace keldary::ui {

class MonthIslandHeatmap;

namespace planner_ui {

// Number columns of the page's tables: right-aligned, vertically centred.
inline constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignVCenter;
// On the selected-night filter list: the filter definition's kind.
inline constexpr int FILTER_KIND_ROLE = Qt::UserRole + 1;

// "HH:MM" of a moment in the zone (UTC without one, or for a zone the
// time-zone database does not know); "–" without a moment.
QString local_time(std::optional<double> moment_ms, const QString& timezone);

// The selected night's figures for one band.
struct WindowRow {
    QString key;
    QString label;
    double bandwidth_nm = 0.0;
    night::EvalFilter band;
    night::Intervals segments;
    double minutes = 0.0;
    QString timezone;
    double rgb_minutes = 0.0;
    double average_quality = 0.0;
    bool is_reference = false;

    static WindowRow from(const night::BandWindow& window, const QString& timezone, double rgb_minutes);
    double gain_minutes() const { return minutes - rgb_minutes; }
    // "-" without intervals, else "21:58–00:14, 02:10–03:40" in local time.
    QString span() const;
};

// What a project hands to the planner.
struct ProjectPlan {
    long long project_id = 0;
    QString project_name;
    std::vector<planner::OpenGoal> goals;
    long long focus_goal_id = 0;
    std::optional<QString> site_name;
    std::optional<QString> setup_name;

    // The goal whose id is the focus id (always among the goals).
    const planner::OpenGoal& focus_goal() const;
};

// The target name, zone and altitude limit one read-out was computed with.
struct NightContext {
    QString target_name;
    QString timezone;
    double min_altitude_deg = 20.0;
};

// One row of the roadmap's window table.
struct ScheduleWindowRow {
    planner::GoalOpportunity opportunity;
    bool operator==(const ScheduleWindowRow& other) const
    {
        return opportunity.night_date == other.opportunity.night_date &&
            opportunity.goal_id == other.opportunity.goal_id &&
            opportunity.window_minutes == other.opportunity.window_minutes &&
            opportunity.window_segments == other.opportunity.window_segments;
    }
};

// Entries of the choice lists (the item's data).
struct TargetChoice {
    QString name;
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    bool operator==(const TargetChoice&) const = default;
};

struct SiteChoice {
    QString name;  // not part of the compared data
    double latitude = 0.0;
    double longitude = 0.0;
    double sqm = 0.0;
    QString timezone;
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;

    // The six values a site entry is found again by.
    bool same_values(const SiteChoice& o) const
    {
        return latitude == o.latitude && longitude == o.longitude && sqm == o.sqm && timezone == o.timezone &&
            threshold_broadband == o.threshold_broadband && threshold_narrowband == o.threshold_narrowband;
    }
    bool operator==(const SiteChoice& o) const { return name == o.name && same_values(o); }
    // "{name}  (SQM {sqm:.2f})"
    QString text() const;
};

struct FilterChoice {
    QString kind;
    std::vector<night::EvalFilter> bands;
    bool operator==(const FilterChoice&) const = default;
};

// Normalised goal or filter label: white space collapsed, trimmed, case-folded.
QString normalised_label(const QString& text);

}  // namespace planner_ui

// The "Choose a night" card: the three-month calendar with its comparison
// action, progress bar and summary. The page drives the run; this panel only
// shows.
class PlannerCalendar : public Card {
    Q_OBJECT
public:
    explicit PlannerCalendar(QWidget* parent = nullptr);

    QPushButton* const action;
    QProgressBar* const progress;
    QLabel* const summary;
    MonthIslandHeatmap* const heatmap;
    // Says which end of the scale means more usable time, in the words of the
    // design shown: the light design's scale runs from pale to dark.
    QLabel* const caption;

    void clear_results();
    // With ensure_visible, re-centres on the three months around the date
    // when needed and says whether it did; otherwise only marks the day.
    bool set_selected_date(const QDate& value, bool ensure_visible = false);
    std::pair<QDate, QDate> range() const;
    // Colours the nights by their usable minutes and sums them up.
    void set_results(const planner::RankingResult& result);

    static QString first_summary();
    static QString caption_text(bool dark_design);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void describe_scale();
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::planner_ui::TargetChoice)
Q_DECLARE_METATYPE(keldary::ui::planner_ui::SiteChoice)
Q_DECLARE_METATYPE(keldary::ui::planner_ui::FilterChoice)
