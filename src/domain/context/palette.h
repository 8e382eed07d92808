#pragma once
// The colours setups and sites are told apart by in charts and rails. A new
// setup or site is offered the next colour none of its kind uses yet.
#include <string>
#include <vector>

namespace keldary::palette {

// The colours in the order they are offered, "#rrggbb" in lower case; the
// setups' and the sites' defaults come first.
const std::vector<std::string>& colours();

// The first colour of the palette, counted from `first` (itself when free),
// that none of `taken` is (compared without regard to case). When every one
// is taken, the one taken least often, earliest in that order.
std::string next_free_colour(const std::vector<std::string>& taken, const std::string& first);

}  // namespace keldary::palette
