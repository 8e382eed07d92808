#pragma once
// The project acquisition roadmap: night by night over a date range, every
// open capture goal of one target through the filters that can advance it, and
// at most one recommendation per night. Nothing it computes is stored.
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "domain/night/night.h"
#include "domain/planner/planner_rank.h"

namespace keldary::planner {

inline constexpr const char* MISSING_FILTER_DEFINITION = "filter_definition";
inline constexpr const char* MISSING_SIGNAL_FILTER = "signal_filter";
inline constexpr const char* FRAME_EXPOSURE_UNKNOWN = "frame_exposure_unknown";

struct AcquisitionOption {
    // White-space runs in the name collapse to one blank; the kind is trimmed
    // and case-folded. Refuses an empty name, no bands, or a focus line the
    // filter does not pass (ValueError).
    AcquisitionOption(std::string filter_name, std::string filter_kind, std::vector<night::EvalFilter> bands,
                      std::optional<std::string> focus_line = std::nullopt);

    std::string filter_name;
    std::string filter_kind;
    std::vector<night::EvalFilter> bands;
    std::optional<std::string> focus_line;

    // All bands in one exposure ("dual" and "multi" filters).
    bool simultaneous() const { return filter_kind == "dual" || filter_kind == "multi"; }
};

struct OpenGoal {
    OpenGoal(long long goal_id, std::string kind, std::string label, double target_seconds, double remaining_seconds,
             std::optional<long long> remaining_frames, std::vector<AcquisitionOption> options,
             std::optional<std::string> missing_prerequisite = std::nullopt);

    long long goal_id;
    std::string kind;  // "filter" or "signal"
    std::string label;
    double target_seconds;
    double remaining_seconds;
    std::optional<long long> remaining_frames;
    std::vector<AcquisitionOption> options;
    std::optional<std::string> missing_prerequisite;
};

struct ScheduleRequest {
    static constexpr int MAX_NIGHTS = 366;

    ScheduleRequest(double latitude, double longitude, double sqm, double ra_deg, double dec_deg,
                    const DateInput& start_date, const DateInput& end_date, std::vector<OpenGoal> goals,
                    std::string timezone = {}, night::WindowSettings settings = night::DEFAULT_SETTINGS);

    double latitude;
    double longitude;
    double sqm;
    double ra_deg;
    double dec_deg;
    QDate start_date;
    QDate end_date;
    std::vector<OpenGoal> goals;
    std::string timezone;
    night::WindowSettings settings;

    int night_count() const;
    std::vector<QDate> night_dates() const;
};

struct ScheduleProgress {
    int done = 0;
    int total = 0;
    QDate night_date;
};

struct GoalOpportunity {
    QDate night_date;
    long long goal_id = 0;
    std::string goal_kind;
    std::string goal_label;
    double target_seconds = 0.0;
    double remaining_seconds = 0.0;  // the working remainder at the start of the night
    std::optional<long long> remaining_frames;
    std::optional<std::string> filter_name;
    double window_minutes = 0.0;
    night::Intervals window_segments;
    double expected_seconds = 0.0;
    std::optional<std::string> limiting_line;
    std::optional<std::string> missing_prerequisite;
    bool recommended = false;

    bool is_usable() const { return expected_seconds > 0.0 && !missing_prerequisite; }
    double expected_target_fraction() const;
    double remaining_after_seconds() const;
    double remaining_fraction_covered() const;
    // Usable first, a larger share of the target, a longer window, the label
    // case-folded, the smaller id.
    std::tuple<int, double, double, std::string, long long> priority_key() const;
};

struct NightRoadmap {
    QDate night_date;
    std::vector<GoalOpportunity> opportunities;  // in priority order

    std::optional<GoalOpportunity> recommendation() const;
};

struct ScheduleResult {
    std::vector<NightRoadmap> nights;  // in calendar order

    std::optional<NightRoadmap> selected_night() const;
};

using ScheduleProgressFn = std::function<void(const ScheduleProgress&)>;

// An error raised by `progress` ends the run before the night it was called for.
ScheduleResult build_schedule(const ScheduleRequest& request, const ScheduleProgressFn& progress = {});

// One night's opportunities from the bands' windows on that night (exposed for tests).
using WindowOf = std::function<const night::Intervals&(const night::EvalFilter&)>;
std::vector<GoalOpportunity> night_opportunities(const QDate& night_date, const std::vector<OpenGoal>& goals,
                                                 const std::function<double(long long)>& remainder_of,
                                                 const WindowOf& window_of);

}  // namespace keldary::planner
