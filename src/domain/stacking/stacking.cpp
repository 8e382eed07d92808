#include "domain/stacking/stacking.h"

#include "base/text.h"

namespace keldary::stacking {

std::string normalize_plan_name(const std::string& name) { return casefold(collapse_white_space(name)); }

}  // namespace keldary::stacking
