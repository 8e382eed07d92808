#pragma once
// Stacking plans: named, frozen selections of a project's stacking-ready
// frames, one row of `stacking_plan` each. Plan names are unique within a
// project after normalisation; the project merge and separation move plan rows
// between projects and rename a clashing one by the same key.
//
// A plan lists frame ids explicitly, so it stays what it was when verdicts
// change later; whether it still agrees with the current night reviews is asked
// anew through matches_snapshot. Nothing here touches a file but the existence
// test of each candidate in the preview.
#include "base/errors.h"
#include "base/json.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::stacking {

// Another plan of the project already has the name's key; the message is that key.
KELDARY_DEFINE_ERROR(DuplicatePlanName, ValueError)
// An update named a plan that is not one of the project's.
KELDARY_DEFINE_ERROR(UnknownPlan, ValueError)

// One filter line of one capture block.
struct SelectionKey {
    int64_t session_id = 0;
    std::string filter_name;
    std::string line;
    auto operator<=>(const SelectionKey&) const = default;
    bool operator==(const SelectionKey&) const = default;
};
using KeySet = std::set<SelectionKey>;

using Interval = std::pair<std::string, std::string>;

// The decisions of one capture block for one filter line.
struct PlanGroup {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::string filter_name;  // "-" for lights without a filter
    std::string line;
    bool active = true;
    std::vector<int64_t> captured_frame_ids;  // the review's frame order
    std::vector<int64_t> assessed_frame_ids;
    std::vector<int64_t> frame_ids;  // stacking-ready
    std::vector<int64_t> manual_frame_ids;
    double seconds = 0.0;
    std::optional<std::string> analysis_profile;
    std::optional<std::string> aggregate;
    std::optional<double> min_coverage;
    std::string window_mode = "model";
    std::vector<Interval> configured_intervals;

    SelectionKey key() const { return {session_id, filter_name, line}; }
    std::vector<int64_t> rejected_frame_ids() const;
    std::vector<int64_t> pending_frame_ids() const;
};

struct SelectionSummary {
    int64_t nights = 0;
    int64_t line_groups = 0;
    int64_t frames = 0;
    double seconds = 0.0;
    int64_t rejected_frames = 0;
    int64_t pending_frames = 0;
    int64_t manual_frames = 0;
    int64_t unavailable_frames = 0;
};

struct StackingPreview {
    int64_t project_id = 0;
    std::string project_name;
    std::vector<PlanGroup> groups;
    std::unordered_map<int64_t, double> frame_seconds;
    std::unordered_set<int64_t> unavailable_frame_ids;

    // Every group whose line is active in its night's options.
    KeySet default_keys() const;
    std::vector<const PlanGroup*> selected_groups(const KeySet& keys) const;
    SelectionSummary summary(const KeySet& keys) const;
};

// A saved plan copied out of its unit of work.
struct StoredPlan {
    int64_t id = 0;
    int64_t project_id = 0;
    std::string name;
    Json selection = Json::object();
    std::string created_at;
    std::string updated_at;
};

// The project's line groups, or absent when the project does not exist.
// Reads only.
std::optional<StackingPreview> build_preview(db::Session& db, int64_t project_id);

// The project's plans by normalised name (binary order).
std::vector<StoredPlan> plans(db::Session& db, int64_t project_id);

// Creates a plan, or replaces plan `plan_id` of the project. ValueError with
// the English refusal, DuplicatePlanName, UnknownPlan. Flushes only.
StoredPlan save(db::Session& db, int64_t project_id, const std::string& name, const StackingPreview& preview,
                const KeySet& keys, std::optional<int64_t> plan_id = std::nullopt);

// Deletes the plan when it is one of the project's; otherwise nothing.
void delete_plan(db::Session& db, int64_t project_id, int64_t plan_id);

// The record `save` stores: version 1, the groups chosen in preview order.
Json selection_record(const StackingPreview& preview, const KeySet& keys);

// The keys a stored record names; malformed groups are passed over.
KeySet keys_from_record(const Json& record);

// Whether the preview and keys would store the same record in every compared
// member ("night", "seconds", "version" and "project_id" are not compared).
bool matches_snapshot(const Json& record, const StackingPreview& preview, const KeySet& keys);

// The name as stored: white-space runs made one blank, the ends trimmed.
std::string clean_plan_name(const std::string& name);

// The uniqueness key of a plan name, stored as `stacking_plan.normalized_name`:
// white-space runs collapsed to one blank, the ends trimmed, then full Unicode
// case folding ("Straße" and "STRASSE" share a key).
std::string normalize_plan_name(const std::string& name);

}  // namespace keldary::stacking
