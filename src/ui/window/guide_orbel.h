#pragma once
// The ORBEL tour: what switching the window assessment on changes. Only its
// text and its tour live here; the controller is shared with the other tour.
#include "ui/window/guide.h"

namespace keldary::ui::orbel_guide {

inline constexpr const char* SETTING = "guide/orbelShown";

std::vector<guide::Step> steps();
extern const guide::Tour TOUR;

}  // namespace keldary::ui::orbel_guide
