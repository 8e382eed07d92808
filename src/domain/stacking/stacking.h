#pragma once
// Stacking plans: named, frozen selections of a project's stacking-ready
// frames, one row of `stacking_plan` each. Plan names are unique within a
// project after normalisation; the project merge and separation move plan rows
// between projects and rename a clashing one by the same key.
#include <string>

namespace keldary::stacking {

// The uniqueness key of a plan name, stored as `stacking_plan.normalized_name`:
// white-space runs collapsed to one blank, the ends trimmed, then full Unicode
// case folding ("Straße" and "STRASSE" share a key).
std::string normalize_plan_name(const std::string& name);

}  // namespace keldary::stacking
