#pragma once
// How often a job tells the window where it is. A run of renames within one
// drive passes thousands of files a second; each report is a queued event
// that redraws the status bar, and the window's thread works off every event
// queued since its last turn in one go, so a report per file froze the window
// for as long as a burst of them took to draw. The pace passes on the first
// and the last step and otherwise one step per interval.
#include <chrono>
#include <cstdint>
#include <functional>

namespace keldary::ui {

class ProgressPace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Ten reports a second read as steady movement and cost the window little.
    static constexpr std::chrono::milliseconds EVERY{100};

    explicit ProgressPace(std::chrono::milliseconds every = EVERY, Clock clock = {});
    // Whether step `current` of `total` is to be reported (and counts as reported).
    bool due(int64_t current, int64_t total);

private:
    std::chrono::milliseconds every_;
    Clock clock_;
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace keldary::ui
