#pragma once
// What a reset of the catalogue would remove: the rows a new scan rebuilds and
// the decisions nothing rebuilds.
#include <cstdint>

namespace keldary::db {

class Session;

struct ResetSummary {
    int64_t frames = 0;
    int64_t projects = 0;
    int64_t described_filters = 0;
    int64_t sites = 0;
    int64_t aliases = 0;
    int64_t settings = 0;
    int64_t calibration_exclusions = 0;
    int64_t assessed_lights = 0;
    int64_t goals = 0;          // capture goals
    int64_t stated_values = 0;  // focal lengths and position angles stated by hand
    int64_t notes = 0;          // notes of projects and capture blocks
    int64_t ratings = 0;        // project ratings
    int64_t hand_verdicts = 0;  // frames kept or excluded by hand

    bool operator==(const ResetSummary&) const = default;
};

// Counts in the given unit of work; counting errors reach the caller.
ResetSummary summarise(Session& db);

}  // namespace keldary::db
