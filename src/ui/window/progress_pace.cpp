#include "ui/window/progress_pace.h"

#include <utility>

namespace keldary::ui {

ProgressPace::ProgressPace(std::chrono::milliseconds every, Clock clock)
    : every_(every), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
{}

bool ProgressPace::due(int64_t current, int64_t total)
{
    const auto now = clock_();
    // Without a total no step is known to be the last.
    const bool last = total > 0 && current >= total;
    if (reported_ && !last && now - last_ < every_) return false;
    reported_ = true;
    last_ = now;
    return true;
}

}  // namespace keldary::ui
