/*
 * Counts the processors in the calling thread's affinity mask, or the hardware's if that fails,
 * and returns at least 1.
 */
#include "base/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace keldary {

int usable_processors()
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int processors = ::sched_getaffinity(0, sizeof usable, &usable) == 0
        ? CPU_COUNT(&usable)
        : int(std::thread::hardware_concurrency());
    return std::max(processors, 1);
}

}  // namespace keldary
