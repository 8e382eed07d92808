/*
 * Splits a range of indexes over threads and works out how many threads a pass is worth. The two
 * sizing functions only return a number; in_parts brings it within one and the item count, so no
 * part is empty unless the range is.
 */
#include "base/in_parts.h"

#include "base/processors.h"
#include "base/threads.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keldary {

void in_parts(size_t count, size_t parts, const std::function<void(size_t, size_t, size_t)>& work)
{
    parts = std::clamp<size_t>(parts, 1, std::max<size_t>(count, 1));
    if (parts == 1) {
        work(0, 0, count);
        return;
    }
    std::mutex lock;
    std::exception_ptr first_error;
    auto run = [&](size_t part) {
        try {
            // Neighbouring parts work out their shared edge from the same product, so they leave
            // no gap and no overlap: 10 items in 3 parts run 0-3, 3-6 and 6-10.
            work(part, count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            const std::lock_guard hold(lock);
            if (!first_error) first_error = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (size_t part = 0; part + 1 < parts; ++part)
        threads.push_back(spawn_thread("work-part-" + std::to_string(part), [&run, part] {
#ifdef __linux__
            // The window's thread goes first when processors are short.
            ::setpriority(PRIO_PROCESS, ::gettid(), 10);
#endif
            run(part);
        }));
    run(parts - 1);
    for (auto& t : threads) t.join();
    if (first_error) std::rethrow_exception(first_error);
}

size_t parts_for(size_t count, size_t min_per_part)
{
    const size_t most = std::clamp<size_t>(size_t(usable_processors()) / 2, 1, 4);
    return std::clamp<size_t>(count / std::max<size_t>(min_per_part, 1), 1, most);
}

size_t wide_parts_for(size_t count, size_t min_per_part, size_t min_per_wide_part)
{
    const size_t most = size_t(std::clamp(usable_processors() - 2, 1, 6));
    const size_t wide = std::clamp<size_t>(count / std::max<size_t>(min_per_wide_part, 1), 1, most);
    // With 8 usable processors, 1000 items, 100 per part and 200 per wide part, parts_for stops at
    // 4 and the wide count is 5, so 5 is used.
    return std::max(parts_for(count, min_per_part), wide);
}

}  // namespace keldary
