#pragma once
// A project's capture goals: how much usable integration the photographer
// wants through one physical filter or on one emission line. The editor hands
// in the whole set at once; goals never change a verdict and are only compared
// with confirmed-kept material. Labels, filter names and line keys are always
// compared through `normalize_label`.
#include "domain/night/night.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::filters {
struct FilterUsage;
}

namespace keldary::capture_goals {

inline constexpr const char* SIGNAL = "signal";
inline constexpr const char* FILTER = "filter";
inline constexpr std::array<std::string_view, 2> KINDS{"signal", "filter"};

// Why a goal has no filter that can advance it.
inline constexpr const char* MISSING_FILTER_DEFINITION = "filter_definition";
inline constexpr const char* MISSING_SIGNAL_FILTER = "signal_filter";

struct GoalDraft {
    std::string kind;
    std::string label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
    bool operator==(const GoalDraft&) const = default;
};

struct StoredGoal {
    int64_t id = 0;
    int64_t project_id = 0;
    std::string kind;
    std::string label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
    bool operator==(const StoredGoal&) const = default;
};

// A described filter of the inventory: its label, kind and judged bands.
struct DescribedFilter {
    std::string label;
    std::string kind;
    std::vector<night::EvalFilter> bands;
    bool operator==(const DescribedFilter&) const = default;
};

// A described filter through which one goal can be advanced; `focus_line`
// names the band a signal goal is about (a filter goal has none).
struct FilterOption {
    std::string filter_name;
    std::string filter_kind;
    std::vector<night::EvalFilter> bands;
    std::optional<std::string> focus_line;
    bool operator==(const FilterOption&) const = default;
};

// White-space runs collapsed to one blank, ends trimmed, fully case folded.
std::string normalize_label(const std::string& value);

// The project's goals, filter goals first, each kind by normalised label.
std::vector<StoredGoal> records(db::Session& db, int64_t project_id);
// Makes the drafts the project's complete set of goals. Every draft is checked
// before anything is deleted; the first broken rule raises a ValueError and
// leaves the stored goals as they were. Flushes; the caller commits.
std::vector<StoredGoal> replace(db::Session& db, int64_t project_id, const std::vector<GoalDraft>& drafts);

// The given lines that some filter of the project passes as its only line
// ("ha" → "Ha", "s2" → "SII", "o3" → "OIII"), in the given order.
std::vector<std::string> plannable_signals(const std::vector<std::string>& lines,
                                           const std::map<std::string, std::string>& filter_techniques);
// The band keys the described filters among the named ones pass, each once.
std::vector<std::string> project_signal_lines(db::Session& db, const std::vector<std::string>& filter_names);
// The same over described filters already read (`described_filters`).
std::vector<std::string> project_signal_lines(const std::vector<DescribedFilter>& described,
                                              const std::vector<std::string>& filter_names);
// The inventory's filters that can be judged: described, with bands.
std::vector<DescribedFilter> described_filters(db::Session& db);
// The same from an inventory already read (`filters::filter_inventory`, or its
// assigned part `filters::assigned_filter_inventory`).
std::vector<DescribedFilter> described_filters(const std::vector<filters::FilterUsage>& inventory);
// The described filters that advance a goal of this kind and label, and the
// missing key when there is none.
std::pair<std::vector<FilterOption>, std::optional<std::string>>
filter_options(const std::string& kind, const std::string& label, const std::vector<DescribedFilter>& described);

}  // namespace keldary::capture_goals
