// What the dossier's views derive from its figures: the judged, usable and
// excluded totals, the capture gap, and the focus of each tab.
#include "domain/projects/projects.h"

#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace keldary::projects {

// An empty result means no light has been judged yet, which stays apart from 0.0, given when
// judged lights carry no exposure time or none of it is usable. With 1200 usable of 4800 assessed
// seconds the fraction is 0.25.
std::optional<double> ProjectDetail::assessed_usable_fraction() const
{
    if (assessed_lights() == 0) return std::nullopt;
    return seconds_assessed > 0.0 ? seconds_usable / seconds_assessed : 0.0;
}

int64_t ProjectDetail::assessed_lights() const
{
    int64_t n = 0;
    for (const auto& f : filters) n += f.assessed_frames;
    return n;
}

int64_t ProjectDetail::usable_lights() const
{
    int64_t n = 0;
    for (const auto& f : filters) n += f.usable_frames;
    return n;
}

int64_t ProjectDetail::excluded_lights() const
{
    int64_t n = 0;
    for (const auto& f : filters) n += f.excluded_frames;
    return n;
}

int64_t ProjectDetail::unassessed_lights() const
{
    int64_t n = 0;
    for (const auto& f : filters) n += f.unassessed_frames();
    return n;
}

std::optional<CaptureGoalProgress> ProjectDetail::capture_gap() const { return capture_gap_of(capture_goals); }

bool ProjectDetail::capture_plan_complete() const
{
    // all_of holds for an empty list, so without the first test a project with no goals would
    // count as complete.
    return !capture_goals.empty() &&
        std::all_of(capture_goals.begin(), capture_goals.end(), [](const auto& g) { return g.complete(); });
}

std::optional<ExclusionCause> ProjectDetail::quality_focus() const
{
    // The causes are sorted by most lights first, so the front one explains the largest share of
    // the exclusions.
    if (exclusion_causes.empty()) return std::nullopt;
    return exclusion_causes.front();
}

// Ranks by lowest kept fraction, then most excluded lights, then earliest night. Of two nights at
// 0.8 with 2 and 1 lights excluded, the one with 2 wins. An undated night compares as empty text,
// ahead of dated ones, and a full tie keeps the row listed first.
std::optional<ProjectNight> ProjectDetail::weakest_night() const
{
    const ProjectNight* weakest = nullptr;
    for (const auto& n : project_nights) {
        // A night without judged lights has nothing to rank and must not pass for the weakest.
        if (n.assessed_lights <= 0) continue;
        if (!weakest) {
            weakest = &n;
            continue;
        }
        const double ka = n.kept_fraction(), kb = weakest->kept_fraction();
        if (ka != kb) {
            if (ka < kb) weakest = &n;
            continue;
        }
        if (n.excluded_lights != weakest->excluded_lights) {
            if (n.excluded_lights > weakest->excluded_lights) weakest = &n;
            continue;
        }
        if (compare_code_points(n.night.value_or(""), weakest->night.value_or("")) < 0) weakest = &n;
    }
    if (!weakest) return std::nullopt;
    return *weakest;
}

std::optional<FilterAnalysis> ProjectDetail::analysis_focus() const
{
    if (filters.empty()) return std::nullopt;
    // One filter with usable time switches the key for the whole list, so usable and total seconds
    // are never compared with each other. With none usable, 3600 total seconds beat 1800.
    const bool any_usable =
        std::any_of(filters.begin(), filters.end(), [](const auto& f) { return f.seconds_usable > 0.0; });
    auto key = [any_usable](const FilterAnalysis& f) {
        return any_usable ? std::make_pair(f.seconds_usable, f.usable_frames)
                          : std::make_pair(f.seconds_total, f.frames);
    };
    const FilterAnalysis* best = &filters.front();
    for (const auto& f : filters) {
        const auto a = key(f), b = key(*best);
        // A tie on the numbers goes to the name later in code-point order.
        if (a > b || (a == b && compare_code_points(f.filter_name, best->filter_name) > 0)) best = &f;
    }
    return *best;
}

// The dash stands for no dated night; a missing or equal last night gives the single date instead
// of a range.
std::string ProjectDetail::period() const
{
    if (!first_night) return "-";
    if (!last_night || *first_night == *last_night) return *first_night;
    return *first_night + " \u2013 " + *last_night;
}
}  // namespace keldary::projects
