/*
 * Stores a project's capture goals and works out which filters can serve them. Saving runs in two
 * passes: the drafts are cleaned and checked into a local list first, then the old rows are
 * deleted, the new ones inserted and the result read back from the table. The planning half turns
 * the filter inventory into described filters with bands and matches those against filter names,
 * line keys or a goal's label. Both halves compare labels in one normal form, so differences in
 * case or spacing do not matter. Overloads that take filters already read let a caller reuse one
 * inventory for several questions.
 */
#include "domain/projects/capture_goals.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "domain/context/filters.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace keldary::capture_goals {

namespace {

// A draft after clean-up but before checking, so it may still hold an unknown kind or an empty
// label. `label` keeps the user's letter case for display, while `normalized` serves for finding
// duplicates and for sorting in the table.
struct PreparedGoal {
    std::string kind;
    std::string label;
    std::string normalized;
    double seconds = 0.0;
    std::optional<int64_t> frames;
};

PreparedGoal prepare_goal(const GoalDraft& draft)
{
    PreparedGoal goal;
    // " Filter " becomes "filter" and is stored that way, because later comparisons of the kind
    // are exact.
    goal.kind = casefold(trim(draft.kind));
    goal.label = collapse_white_space(draft.label);
    goal.normalized = normalize_label(goal.label);
    goal.seconds = draft.target_seconds;
    goal.frames = draft.target_frames;
    return goal;
}

// The single line a technique key stands for; empty for a dual-band or broadband key.
std::string single_line_of(const std::string& technique)
{
    // The keys match exactly; one in another letter case counts as no single line.
    if (technique == "ha") return "Ha";
    if (technique == "s2") return "SII";
    if (technique == "o3") return "OIII";
    return {};
}

}  // namespace

// The result is also stored in `normalized_label`, so after a change here the existing rows would
// still sort by the old form until they are written again.
std::string normalize_label(const std::string& value) { return casefold(collapse_white_space(value)); }

std::vector<StoredGoal> records(db::Session& db, int64_t project_id)
{
    // Alphabetical order on the kind is what puts "filter" ahead of "signal". The id settles equal
    // labels, so repeated reads agree.
    auto& st = db.prepare("SELECT id, project_id, kind, label, target_seconds, target_frames FROM capture_goal"
                          " WHERE project_id = ? ORDER BY kind, normalized_label, id");
    st.bind_all(project_id);
    std::vector<StoredGoal> goals;
    while (st.step()) {
        StoredGoal g;
        g.id = st.get_int(0);
        g.project_id = st.get_int(1);
        g.kind = st.get_text(2);
        g.label = st.get_text(3);
        // Null seconds read as 0.0, a value `replace` refuses to store, whereas a null frame count
        // stays absent.
        g.target_seconds = st.is_null(4) ? 0.0 : st.get_double(4);
        g.target_frames = st.get_opt_int(5);
        goals.push_back(std::move(g));
    }
    st.reset();
    return goals;
}

// An empty list of drafts passes the checks and clears the project's goals. Even an unchanged goal
// is deleted and inserted again, so ids held from an earlier read must not be relied on
// afterwards.
std::vector<StoredGoal> replace(db::Session& db, int64_t project_id, const std::vector<GoalDraft>& drafts)
{
    std::vector<PreparedGoal> prepared;
    // Uniqueness is per pair: the signals "Ha" and "ha" clash, but a signal "Ha" and a filter "Ha"
    // may stand side by side.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& draft : drafts) {
        PreparedGoal goal = prepare_goal(draft);
        if (std::find(KINDS.begin(), KINDS.end(), goal.kind) == KINDS.end())
            throw ValueError("unknown capture goal kind: " + goal.kind);
        // The label is already collapsed, so one made of blanks alone is refused here too.
        if (goal.label.empty()) throw ValueError("a capture goal needs a label");
        // A NaN or infinite target is no amount of time; it would also poison every progress figure.
        if (!std::isfinite(goal.seconds) || goal.seconds <= 0.0)
            throw ValueError("target integration must be positive");
        if (goal.frames && *goal.frames <= 0) throw ValueError("target frame count must be positive");
        if (!seen.emplace(goal.kind, goal.normalized).second)
            throw ValueError("capture goals must be unique per kind and label");
        prepared.push_back(std::move(goal));
    }
    db.execute("DELETE FROM capture_goal WHERE project_id = ?", project_id);
    // One timestamp is shared by the whole set. As the rows are inserted anew, `created_at` tells
    // when the set was last replaced, not when a goal first appeared.
    const std::string now = now_iso();
    for (const auto& goal : prepared)
        db.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds,"
                   " target_frames, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   project_id, goal.kind, goal.label, goal.normalized, goal.seconds, goal.frames, now, now);
    db.flush();
    return records(db, project_id);
}

// Only the technique of a filter counts, not its name. With techniques "ha" and one outside the
// three single-line keys, the lines "OIII" and "Ha" give just "Ha". Repeated lines in the input
// stay repeated.
std::vector<std::string> plannable_signals(const std::vector<std::string>& lines,
                                           const std::map<std::string, std::string>& filter_techniques)
{
    std::set<std::string> single;
    for (const auto& [name, technique] : filter_techniques) {
        const std::string line = single_line_of(technique);
        if (!line.empty()) single.insert(normalize_label(line));
    }
    std::vector<std::string> result;
    for (const auto& line : lines)
        if (single.count(normalize_label(line))) result.push_back(line);
    return result;
}

std::vector<DescribedFilter> described_filters(db::Session& db)
{
    return described_filters(filters::assigned_filter_inventory(db));
}

std::vector<DescribedFilter> described_filters(const std::vector<filters::FilterUsage>& inventory)
{
    std::vector<DescribedFilter> result;
    for (const auto& usage : inventory) {
        // A filter skipped here or for lack of bands is unknown to the lookups below: a filter
        // goal naming it gets the missing-definition key even though the inventory lists it.
        if (usage.kind == filters::UNASSIGNED) continue;
        auto bands = filters::eval_bands(usage.kind, usage.lines, usage.effective_width_nm);
        if (bands.empty()) continue;
        result.push_back({usage.label(), usage.kind, std::move(bands)});
    }
    return result;
}

std::vector<std::string> project_signal_lines(db::Session& db, const std::vector<std::string>& filter_names)
{
    // Returns before the inventory is read, so a project without filters costs no query.
    if (filter_names.empty()) return {};
    return project_signal_lines(described_filters(db), filter_names);
}

std::vector<std::string> project_signal_lines(const std::vector<DescribedFilter>& described,
                                              const std::vector<std::string>& filter_names)
{
    std::set<std::string> wanted;
    for (const auto& name : filter_names) wanted.insert(normalize_label(name));
    // A vector with a linear search keeps the order of first appearance, which a set would lose.
    // Filters passing Ha and OIII, then OIII and SII, give Ha, OIII, SII.
    std::vector<std::string> lines;
    if (wanted.empty()) return lines;
    for (const auto& filter : described) {
        if (!wanted.count(normalize_label(filter.label))) continue;
        for (const auto& band : filter.bands)
            if (std::find(lines.begin(), lines.end(), band.key) == lines.end()) lines.push_back(band.key);
    }
    return lines;
}

// The second value is present exactly when the first is empty. The kind is compared as given, and
// anything other than "filter" is handled as a signal.
std::pair<std::vector<FilterOption>, std::optional<std::string>>
filter_options(const std::string& kind, const std::string& label, const std::vector<DescribedFilter>& described)
{
    const std::string wanted = normalize_label(label);
    std::vector<FilterOption> options;
    if (kind == FILTER) {
        // The whole label must match here, not a prefix. Several filters with the same normalised
        // label are all offered.
        for (const auto& filter : described)
            if (normalize_label(filter.label) == wanted)
                options.push_back({filter.label, filter.kind, filter.bands, std::nullopt});
        if (options.empty()) return {std::move(options), std::string(MISSING_FILTER_DEFINITION)};
        return {std::move(options), std::nullopt};
    }
    // The break after the first fitting band offers a filter at most once, with that band as its
    // focus. An empty label is a prefix of every band label and would fit each filter that has
    // bands; `replace` keeps such labels out of the stored goals.
    for (const auto& filter : described) {
        for (const auto& band : filter.bands) {
            // A prefix of the band label counts, so a goal "O" finds "OIII 7 nm".
            if (normalize_label(band.key) == wanted || normalize_label(band.label).starts_with(wanted)) {
                options.push_back({filter.label, filter.kind, filter.bands, band.key});
                break;
            }
        }
    }
    if (options.empty()) return {std::move(options), std::string(MISSING_SIGNAL_FILTER)};
    return {std::move(options), std::nullopt};
}

}  // namespace keldary::capture_goals
