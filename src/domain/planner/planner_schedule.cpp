/*
 * Plans the open goals of a project night by night. Options, goals and the request normalise and
 * check their values while they are built. build_schedule then walks the dates in calendar order,
 * computes each night's sky and has night_opportunities return one opportunity per goal, sorted by
 * priority. If the front one is usable it becomes the recommendation, and its expected seconds
 * come off that goal's working remainder. Each night therefore depends on the picks of the nights
 * before it, and the dates cannot be handled out of order. The remainders are local to one run;
 * the request is not changed.
 */
#include "domain/planner/planner_schedule.h"

#include <QString>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "base/errors.h"
#include "base/text.h"

namespace keldary::planner {

using namespace keldary::night;

namespace {

// Runs of the program's white space become one blank; ends trimmed.
std::string collapse(const std::string& text)
{
    const QString q = QString::fromStdString(text);
    QString out;
    bool pending_space = false;
    // Goes by code point, so a character outside the basic plane is not split into its two
    // surrogates.
    for (char32_t cp : q.toUcs4()) {
        if (is_space(cp)) {
            // A blank is only noted here and written before the next visible character. Leading
            // space is dropped because the output is still empty, trailing space because no
            // character follows: "  H   alpha " becomes "H alpha".
            pending_space = !out.isEmpty();
            continue;
        }
        if (pending_space) out += QLatin1Char(' ');
        pending_space = false;
        out += QString::fromUcs4(&cp, 1);
    }
    return out.toStdString();
}

// Kinds are later compared with lower-case literals, so " Dual " has to become "dual" here.
std::string fold_trimmed(const std::string& text) { return casefold(trim(text)); }

}  // namespace

AcquisitionOption::AcquisitionOption(std::string name, std::string kind, std::vector<EvalFilter> bands_,
                                     std::optional<std::string> focus)
    : filter_name(collapse(name)), filter_kind(fold_trimmed(kind)), bands(std::move(bands_)),
      focus_line(std::move(focus))
{
    // Tests the collapsed name, so a name made of white space alone is refused as well.
    if (filter_name.empty()) {
        throw ValueError("an acquisition option needs a filter name");
    }
    // option_opportunity indexes the bands without checking, starting from the first, and needs at
    // least one.
    if (bands.empty()) {
        throw ValueError("an acquisition option needs at least one described band");
    }
    if (focus_line &&
        std::none_of(bands.begin(), bands.end(), [&](const EvalFilter& b) { return b.key == *focus_line; })) {
        throw ValueError("focus line '" + *focus_line + "' is not passed by " + filter_name);
    }
}

OpenGoal::OpenGoal(long long id, std::string kind_, std::string label_, double target, double remaining,
                   std::optional<long long> frames, std::vector<AcquisitionOption> options_,
                   std::optional<std::string> missing)
    : goal_id(id), kind(fold_trimmed(kind_)), label(collapse(label_)), target_seconds(target),
      remaining_seconds(remaining), remaining_frames(frames), options(std::move(options_)),
      missing_prerequisite(std::move(missing))
{
    if (kind != "filter" && kind != "signal") {
        throw ValueError("unknown capture goal kind: " + kind);
    }
    if (label.empty()) {
        throw ValueError("an open goal needs a label");
    }
    // Written as a negated comparison so that NaN is refused too. expected_target_fraction divides
    // by this value.
    if (!(target_seconds > 0.0)) {
        throw ValueError("target integration must be positive");
    }
    // Zero is accepted: a goal may have no seconds left to count and still lack frames, a case
    // option_opportunity reports by itself.
    if (remaining_seconds < 0.0) {
        throw ValueError("remaining integration cannot be negative");
    }
    if (remaining_frames && *remaining_frames < 0) {
        throw ValueError("remaining frame count cannot be negative");
    }
    // An empty reason counts as none. This must come before the next check, or an empty text would
    // pass as an explanation for a goal without options.
    if (missing_prerequisite && missing_prerequisite->empty()) missing_prerequisite.reset();
    if (options.empty() && !missing_prerequisite) {
        throw ValueError("a goal without acquisition options needs a missing prerequisite");
    }
}

ScheduleRequest::ScheduleRequest(double latitude_, double longitude_, double sqm_, double ra_deg_, double dec_deg_,
                                 const DateInput& start, const DateInput& end, std::vector<OpenGoal> goals_,
                                 std::string timezone_, WindowSettings settings_)
    : latitude(latitude_), longitude(longitude_), sqm(sqm_), ra_deg(ra_deg_), dec_deg(dec_deg_),
      goals(std::move(goals_)), timezone(std::move(timezone_)), settings(settings_)
{
    start_date = detail::to_date(start, "start_date", true);
    end_date = detail::to_date(end, "end_date", true);
    if (end_date < start_date) {
        throw ValueError("the project roadmap end date precedes its start date");
    }
    if (night_count() > MAX_NIGHTS) {
        throw ValueError("at most " + std::to_string(MAX_NIGHTS) + " nights can be planned");
    }
    if (goals.empty()) {
        throw ValueError("at least one open capture goal is required");
    }
    // build_schedule keeps the remainders in a map keyed by goal id, so two goals with one id
    // would draw on the same remainder.
    std::set<long long> ids;
    for (const OpenGoal& g : goals) {
        if (!ids.insert(g.goal_id).second) {
            throw ValueError("open capture goal ids must be unique");
        }
    }
}

int ScheduleRequest::night_count() const { return static_cast<int>(start_date.daysTo(end_date)) + 1; }

std::vector<QDate> ScheduleRequest::night_dates() const { return dates_between(start_date, end_date); }

// Capped at 1. With 7200 expected seconds and a target of 36000, the share is 0.2.
double GoalOpportunity::expected_target_fraction() const { return std::min(1.0, expected_seconds / target_seconds); }

double GoalOpportunity::remaining_after_seconds() const { return std::max(0.0, remaining_seconds - expected_seconds); }

double GoalOpportunity::remaining_fraction_covered() const
{
    // A goal with nothing left would otherwise divide by zero.
    if (remaining_seconds <= 0.0) return 0.0;
    return std::min(1.0, expected_seconds / remaining_seconds);
}

// The share of the target counts before the raw time: two hours towards a ten-hour goal (0.2)
// precede three hours towards a thirty-hour one (0.1). Larger shares and windows are negated to
// sort first, and the unique id settles what is left.
std::tuple<int, double, double, std::string, long long> GoalOpportunity::priority_key() const
{
    return {is_usable() ? 0 : 1, -expected_target_fraction(), -window_minutes, casefold(goal_label), goal_id};
}

std::optional<GoalOpportunity> NightRoadmap::recommendation() const
{
    for (const GoalOpportunity& o : opportunities) {
        if (o.recommended) return o;
    }
    return std::nullopt;
}

// This is the first night of the calendar, whether or not it has a recommendation.
std::optional<NightRoadmap> ScheduleResult::selected_night() const
{
    if (nights.empty()) return std::nullopt;
    return nights.front();
}

namespace {

// Takes the remainder as an argument because earlier nights may have used up part of
// goal.remaining_seconds.
GoalOpportunity base_opportunity(const QDate& date, const OpenGoal& goal, double remainder)
{
    GoalOpportunity o;
    o.night_date = date;
    o.goal_id = goal.goal_id;
    o.goal_kind = goal.kind;
    o.goal_label = goal.label;
    o.target_seconds = goal.target_seconds;
    o.remaining_seconds = remainder;
    o.remaining_frames = goal.remaining_frames;
    return o;
}

GoalOpportunity option_opportunity(const QDate& date, const OpenGoal& goal, const AcquisitionOption& option,
                                   double remainder, const WindowOf& window_of)
{
    // The limiting band: the focus line; else, for bands exposed together, the
    // shortest window (the smaller key on a tie); else the first band.
    std::size_t limiting = 0;
    // The option's constructor has checked that the focus line is one of its bands, so the search
    // finds it.
    if (option.focus_line) {
        for (std::size_t i = 0; i < option.bands.size(); ++i) {
            if (option.bands[i].key == *option.focus_line) {
                limiting = i;
                break;
            }
        }
    } else if (option.simultaneous() && option.bands.size() > 1) {
        double shortest = duration_minutes(window_of(option.bands[0]));
        for (std::size_t i = 1; i < option.bands.size(); ++i) {
            const double m = duration_minutes(window_of(option.bands[i]));
            // Breaking ties by key keeps the choice independent of the order in which the bands
            // were listed.
            if (m < shortest ||
                (m == shortest && compare_code_points(option.bands[i].key, option.bands[limiting].key) < 0)) {
                shortest = m;
                limiting = i;
            }
        }
    }
    const EvalFilter& band = option.bands[limiting];
    GoalOpportunity o = base_opportunity(date, goal, remainder);
    o.filter_name = option.filter_name;
    o.window_segments = window_of(band);
    o.window_minutes = duration_minutes(o.window_segments);
    // A night cannot yield more than the goal still needs: a 90-minute window is 5400 seconds, but
    // with 3600 remaining only 3600 are expected.
    o.expected_seconds = std::min(remainder, o.window_minutes * 60.0);
    // Frames are still wanted but no seconds are left to plan with, so the expected time is zero.
    // The reason set here explains why the opportunity is not usable.
    if (remainder <= 0.0 && goal.remaining_frames.value_or(0) > 0) {
        o.missing_prerequisite = FRAME_EXPOSURE_UNKNOWN;
    }
    // With a single band there is nothing to single out, so the field stays empty.
    if (option.bands.size() > 1) o.limiting_line = band.key;
    return o;
}

}  // namespace

// Each goal gives exactly one opportunity, even when it cannot be used tonight. A goal without
// options carries its missing prerequisite, which makes it unusable and sorts it behind the usable
// ones.
std::vector<GoalOpportunity> night_opportunities(const QDate& date, const std::vector<OpenGoal>& goals,
                                                 const std::function<double(long long)>& remainder_of,
                                                 const WindowOf& window_of)
{
    std::vector<GoalOpportunity> out;
    out.reserve(goals.size());
    for (const OpenGoal& goal : goals) {
        const double remainder = remainder_of(goal.goal_id);
        if (goal.options.empty()) {
            GoalOpportunity o = base_opportunity(date, goal, remainder);
            o.missing_prerequisite = goal.missing_prerequisite;
            out.push_back(std::move(o));
            continue;
        }
        std::optional<GoalOpportunity> best;
        std::string best_name;
        for (const AcquisitionOption& option : goal.options) {
            GoalOpportunity o = option_opportunity(date, goal, option, remainder, window_of);
            const std::string folded = casefold(option.filter_name);
            // The options share one remainder, so the longest window never expects less than
            // another. Equal windows go to the smaller case-folded name, and if those match too,
            // the earlier option stays.
            if (!best || o.window_minutes > best->window_minutes ||
                (o.window_minutes == best->window_minutes && folded < best_name)) {
                best_name = folded;
                best = std::move(o);
            }
        }
        // The options are not empty at this point, so the loop has set best.
        out.push_back(std::move(*best));
    }
    std::stable_sort(out.begin(), out.end(), [](const GoalOpportunity& a, const GoalOpportunity& b) {
        return a.priority_key() < b.priority_key();
    });
    return out;
}

ScheduleResult build_schedule(const ScheduleRequest& request, const ScheduleProgressFn& progress)
{
    std::map<long long, double> remainders;
    for (const OpenGoal& g : request.goals) remainders[g.goal_id] = g.remaining_seconds;
    const std::vector<QDate> dates = request.night_dates();
    const int total = static_cast<int>(dates.size());
    ScheduleResult result;
    result.nights.reserve(dates.size());
    for (int i = 0; i < total; ++i) {
        const QDate& date = dates[i];
        if (progress) progress(ScheduleProgress{i, total, date});
        const NightResult night = compute_night(request.latitude, request.longitude, date, request.timezone);
        const TargetResult target = compute_target(night, request.ra_deg, request.dec_deg);
        const SkyResult sky = compute_sky(night, target, request.sqm);
        // Each distinct band once per night, shared by every goal and option.
        std::unordered_map<EvalFilter, Intervals, EvalFilterHash> windows;
        // The return type is spelled out because a plain lambda would return a copy, leaving the
        // reference promised by WindowOf without an object behind it. Entries of an unordered_map
        // stay in place when others are added, so the reference holds until the night ends.
        const WindowOf window_of = [&](const EvalFilter& band) -> const Intervals& {
            auto it = windows.find(band);
            if (it == windows.end()) {
                it = windows.emplace(band, worthwhile_segments(sky, band, request.settings)).first;
            }
            return it->second;
        };
        NightRoadmap roadmap;
        roadmap.night_date = date;
        roadmap.opportunities = night_opportunities(
            date, request.goals, [&](long long id) { return remainders.at(id); }, window_of);
        // The list is sorted with usable opportunities first, so an unusable front means a night
        // without a recommendation.
        if (!roadmap.opportunities.empty() && roadmap.opportunities.front().is_usable()) {
            GoalOpportunity& pick = roadmap.opportunities.front();
            pick.recommended = true;
            // Carries the rest to the following nights. With 10000 seconds left and a 120-minute
            // window, 7200 are expected and 2800 remain. Once a goal reaches zero it is no longer
            // usable, and the recommendation passes to another usable goal. Must happen before the
            // roadmap is moved away, as pick refers into it.
            remainders[pick.goal_id] = pick.remaining_after_seconds();
        }
        result.nights.push_back(std::move(roadmap));
    }
    return result;
}

}  // namespace keldary::planner
