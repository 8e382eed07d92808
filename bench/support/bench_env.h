#pragma once
// Sizes a benchmark takes from the environment, so one build measures a small
// catalogue quickly or a large one when asked.
#include <cstdlib>

namespace keldary::bench {

// The positive whole number the variable holds, or the fallback when it is
// unset, empty, not a number or not above zero.
inline int env_count(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    const int parsed = v ? std::atoi(v) : 0;
    return parsed > 0 ? parsed : fallback;
}

}  // namespace keldary::bench
