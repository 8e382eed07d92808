// The progress of a project's capture goals: the usable time and frames of its
// filters and emission lines against each goal.
#include "domain/projects/projects.h"

#include "base/text.h"
#include "db/engine.h"
#include "db/verdict_context.h"
#include "domain/night/line_tally.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects_internal.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::projects {

using internal::count_line_entries;
using internal::IDS;
using internal::json_ids;
using internal::progress_of;

namespace {

// Every frame IS_LIGHT is not true of (NULLs included), written as terms
// that each settle a row on their own: a scan testing it per row stops at
// the first that holds.
const std::string NOT_LIGHT = "(frame.frame_type IS NOT 'light' OR frame.processing_origin IS NOT NULL"
                              " OR (frame.capture_purpose IS NOT NULL AND frame.capture_purpose IS NOT 'science'))";

}  // namespace

namespace internal {

std::vector<CaptureGoalProgress> progress_of(const std::vector<capture_goals::StoredGoal>& goals,
                                             const std::vector<FilterAnalysis>& filters,
                                             const std::vector<assessment::LineSummary>& lines)
{
    // Spellings that fold to one label ("Ha" and "HA") are one filter to a
    // goal: their usable time is summed like a line's over its filters.
    std::unordered_map<std::string, std::pair<double, int64_t>> by_filter;
    for (const auto& row : filters) {
        auto& total = by_filter[capture_goals::normalize_label(row.filter_name)];
        total.first += row.seconds_usable;
        total.second += row.usable_frames;
    }
    std::unordered_map<std::string, std::pair<double, int64_t>> by_signal;
    for (const auto& line : lines) {
        auto& total = by_signal[capture_goals::normalize_label(line.line)];
        total.first += line.seconds_usable;
        total.second += line.usable_frames;
    }
    std::vector<CaptureGoalProgress> result;
    for (const auto& goal : goals) {
        const auto& totals = goal.kind == capture_goals::SIGNAL ? by_signal : by_filter;
        CaptureGoalProgress p;
        p.goal_id = goal.id;
        p.kind = goal.kind;
        p.label = goal.label;
        p.target_seconds = goal.target_seconds;
        p.target_frames = goal.target_frames;
        if (auto it = totals.find(capture_goals::normalize_label(goal.label)); it != totals.end()) {
            p.achieved_seconds = it->second.first;
            p.achieved_frames = it->second.second;
        }
        result.push_back(std::move(p));
    }
    return result;
}

}  // namespace internal

// ---------------------------------------------------------------- goal progress

double CaptureGoalProgress::remaining_seconds() const
{
    const double rest = target_seconds - achieved_seconds;
    return rest > 0.0 ? rest : 0.0;
}

std::optional<int64_t> CaptureGoalProgress::remaining_frames() const
{
    if (!target_frames) return std::nullopt;
    return std::max<int64_t>(0, *target_frames - achieved_frames);
}

double CaptureGoalProgress::progress_fraction() const
{
    double fraction = target_seconds > 0.0 ? achieved_seconds / target_seconds : 1.0;
    if (target_frames && *target_frames > 0)
        fraction = std::min(fraction, double(achieved_frames) / double(*target_frames));
    if (!(fraction > 0.0)) return 0.0;  // also NaN
    return std::min(fraction, 1.0);
}

bool CaptureGoalProgress::complete() const
{
    if (achieved_seconds < target_seconds) return false;
    return !target_frames || achieved_frames >= *target_frames;
}

std::optional<CaptureGoalProgress> capture_gap_of(const std::vector<CaptureGoalProgress>& goals)
{
    const CaptureGoalProgress* best = nullptr;
    for (const auto& goal : goals) {
        if (goal.complete()) continue;
        if (!best) {
            best = &goal;
            continue;
        }
        const double fa = goal.progress_fraction(), fb = best->progress_fraction();
        if (fa != fb) {
            if (fa < fb) best = &goal;
            continue;
        }
        const double ra = goal.remaining_seconds(), rb = best->remaining_seconds();
        if (ra != rb) {
            if (ra > rb) best = &goal;
            continue;
        }
        if (compare_code_points(goal.label, best->label) < 0) best = &goal;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::vector<CaptureGoalProgress> goal_progress(db::Session& db, int64_t project_id)
{
    // Only frames with a verdict advance a goal: the usable lights by their
    // filter, the line entries of decided verdicts by their line. Frame rows
    // are wide (the raw header inline), so they are not read where indexes
    // answer: the project's raw lights with a verdict come from the raw
    // lights' verdict index. That index lacks the status; the project rollup
    // index has it, and names the raw lights not "included" (few as a rule)
    // and the frames that are no raw lights, whose rows alone are read. All
    // reads share the session's snapshot, so a raw light it does not name is
    // "included".
    static const std::string marks_sql = std::string("SELECT frame.id, frame.analysis_status, CASE WHEN ") + IS_LIGHT +
        " THEN 1 ELSE 0 END FROM frame WHERE frame.project_id = ? AND (frame.analysis_status IS NOT '" +
        assessment::STATUS_INCLUDED + "' OR " + NOT_LIGHT + ")";
    static const std::string lights_sql =
        std::string("SELECT frame.id, frame.filter, frame.exposure_seconds, frame.analysis_status_source,"
                    " ") +
        db::verdict_context::detail_sql("frame") + " FROM frame WHERE frame.project_id = ? AND " + IS_LIGHT + " AND " +
        JUDGED;
    static const std::string others_sql =
        std::string("SELECT frame.filter, frame.exposure_seconds, frame.analysis_status,"
                    " frame.analysis_status_source, ") +
        db::verdict_context::detail_sql("frame") + " FROM frame WHERE frame.id IN " + IDS + " AND " + JUDGED;

    // Most projects set no goals, or goals of one kind: what no goal reads is not counted.
    const auto goals = capture_goals::records(db, project_id);
    if (goals.empty()) return {};
    const bool of_lines =
        std::any_of(goals.begin(), goals.end(), [](const auto& goal) { return goal.kind == capture_goals::SIGNAL; });
    const bool of_filters =
        std::any_of(goals.begin(), goals.end(), [](const auto& goal) { return goal.kind != capture_goals::SIGNAL; });

    // The raw lights not "included", by id, with the position of their
    // status among the few words met.
    std::vector<std::string> words;
    std::vector<std::pair<int64_t, size_t>> not_included;
    std::vector<int64_t> others;
    {
        auto& st = db.prepare(marks_sql);
        st.bind_all(project_id);
        while (st.step()) {
            if (!st.get_int(2)) {
                others.push_back(st.get_int(0));
                continue;
            }
            const std::string_view status = st.get_text_view(1);
            size_t word = 0;
            while (word < words.size() && words[word] != status) ++word;
            if (word == words.size()) words.emplace_back(status);
            not_included.emplace_back(st.get_int(0), word);
        }
        st.reset();
    }
    std::sort(not_included.begin(), not_included.end());
    const auto status_of = [&](int64_t id) -> std::string_view {
        const auto it = std::lower_bound(not_included.begin(), not_included.end(), std::pair<int64_t, size_t>(id, 0));
        if (it != not_included.end() && it->first == id) return words[it->second];
        return assessment::STATUS_INCLUDED;
    };

    std::map<std::string, FilterAnalysis, std::less<>> usable;
    assessment::LineTally lines;
    auto& st = db.prepare(lights_sql);
    st.bind_all(project_id);
    while (st.step()) {
        const std::string_view status = status_of(st.get_int(0));
        const std::string_view source = st.get_text_view(3);
        std::optional<std::string_view> filter;
        if (!st.is_null(1)) filter = st.get_text_view(1);
        const auto exposure = st.get_opt_double(2);
        if (of_lines && !st.is_null(4))
            for (const auto& entry : assessment::line_entries(db, st.get_text_view(4)))
                lines.add(filter, exposure, status, source, entry);
        if (!of_filters || status != assessment::STATUS_INCLUDED) continue;
        const std::string_view name = filter && !filter->empty() ? *filter : std::string_view("-");
        auto row = usable.find(name);
        if (row == usable.end()) row = usable.emplace(std::string(name), FilterAnalysis{}).first;
        ++row->second.usable_frames;
        row->second.seconds_usable += exposure.value_or(0.0);
    }
    st.reset();
    if (of_lines && !others.empty()) {
        // Frames that are no raw lights advance lines only.
        auto& other = db.prepare(others_sql);
        other.bind_all(json_ids(others));
        while (other.step()) count_line_entries(db, lines, other, 0, 1, 2, 3, 4);
        other.reset();
    }

    std::vector<FilterAnalysis> filters;
    for (auto& [name, row] : usable) {
        row.filter_name = name;
        filters.push_back(std::move(row));
    }
    return progress_of(goals, filters, lines.finish());
}

}  // namespace keldary::projects
