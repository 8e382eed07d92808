#pragma once
// Grouping projects into a mosaic and taking them out again. A panel is an
// ordinary project whose `mosaic_id` names the mosaic; grouping, dissolving and
// detaching change only that column (plus creating or deleting the holding
// project row), so nothing is recorded: clearing the column undoes it.
//
// Every operation follows the refusal pattern: the plan function reads and
// writes nothing; the operation computes its plan again in the caller's unit
// of work, raises its refusal with the blocker keys before writing anything,
// then writes and flushes. The caller commits (and takes the writer lock first).
#include "base/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::mosaic {

inline constexpr double SAME_FIELD_ARCMIN = 30.0;
inline constexpr double OPTICS_TOLERANCE = 0.02;

inline constexpr const char* BLOCK_UNKNOWN_PROJECT = "unknown_project";
inline constexpr const char* BLOCK_NOTHING_SELECTED = "nothing_selected";
inline constexpr const char* BLOCK_SAME_PROJECT = "same_project";
inline constexpr const char* BLOCK_NESTED_MOSAIC = "nested_mosaic";
inline constexpr const char* BLOCK_PANEL_TAKEN = "panel_taken";
inline constexpr const char* BLOCK_MOSAIC_HAS_NIGHTS = "mosaic_has_nights";
// A new mosaic under a name another project carries would stop the next scan,
// which looks projects up by name.
inline constexpr const char* BLOCK_NAME_TAKEN = "name_taken";
inline constexpr const char* BLOCK_NOT_A_MOSAIC = "not_a_mosaic";
inline constexpr const char* BLOCK_NOT_A_PANEL = "not_a_panel";

inline constexpr const char* NOTE_MOSAIC_CREATED = "mosaic_created";
inline constexpr const char* NOTE_MOSAIC_EXTENDED = "mosaic_extended";
inline constexpr const char* NOTE_SAME_FIELD = "same_field";
inline constexpr const char* NOTE_OPTICS_DIFFER = "optics_differ";
inline constexpr const char* NOTE_MOSAIC_REMOVED = "mosaic_removed";
inline constexpr const char* NOTE_MOSAIC_KEPT = "mosaic_kept";

struct GroupPlan {
    int64_t mosaic_id = 0;  // 0: a new mosaic is created (group() returns its id)
    std::string mosaic_name;
    bool creates_mosaic = true;
    std::vector<int64_t> panel_ids;  // as asked, repeats and missing projects left out
    std::vector<std::string> panel_names;
    std::vector<std::string> blockers;
    std::vector<std::string> notes;

    bool possible() const { return blockers.empty(); }
    bool operator==(const GroupPlan&) const = default;
};

struct UngroupPlan {
    int64_t mosaic_id = 0;
    std::string mosaic_name;
    std::vector<int64_t> panel_ids;        // freed
    std::vector<std::string> panel_names;  // freed, by name
    int64_t remaining_panels = 0;
    bool mosaic_removed = false;
    std::vector<std::string> blockers;
    std::vector<std::string> notes;

    bool possible() const { return blockers.empty(); }
    bool operator==(const UngroupPlan&) const = default;
};

// Message: the keys joined by ", ", or "refused" without keys.
class GroupRefused : public RefusalError {
public:
    explicit GroupRefused(std::vector<std::string> blockers);
};
class UngroupRefused : public RefusalError {
public:
    explicit UngroupRefused(std::vector<std::string> blockers);
};

// `name`: trimmed; blank means not given (the plan proposes one).
GroupPlan plan_group(db::Session& db, const std::vector<int64_t>& project_ids,
                     std::optional<int64_t> mosaic_id = std::nullopt,
                     const std::optional<std::string>& name = std::nullopt);
GroupPlan group(db::Session& db, const std::vector<int64_t>& project_ids,
                std::optional<int64_t> mosaic_id = std::nullopt, const std::optional<std::string>& name = std::nullopt);

// The leading words every name shares ("IC 1396 Panel 1", "IC 1396 Panel 2" ->
// "IC 1396"); empty for fewer than two names.
std::string shared_name(const std::vector<std::string>& names);

UngroupPlan plan_dissolve(db::Session& db, int64_t mosaic_id);
UngroupPlan plan_detach(db::Session& db, int64_t panel_id);
UngroupPlan dissolve(db::Session& db, int64_t mosaic_id);
UngroupPlan detach(db::Session& db, int64_t panel_id);

}  // namespace keldary::mosaic
