/*
 * Checks how in_parts cuts a count of items into consecutive ranges, calling back once for each,
 * and how parts_for limits the number of parts. The callbacks record into atomics or under a lock,
 * as they may run at the same time. Results are read only after in_parts has returned.
 */
#include "base/in_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace keldary;

TEST(InParts, PartsCoverTheRangeOnceInOrder)
{
    struct Case {
        const char* name;
        size_t count;
        size_t parts;
    };
    for (const Case& c : {Case{"empty", 0, 4}, Case{"one part", 10, 1}, Case{"no parts asked", 10, 0},
                          Case{"more parts than items", 3, 8}, Case{"uneven", 1001, 7}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::atomic<int>> seen(c.count);
        std::mutex lock;
        // At least one slot, since asking for 0 parts still makes one call. at() below throws if a
        // part number exceeds what was asked for.
        std::vector<std::pair<size_t, size_t>> ranges(std::max<size_t>(c.parts, 1), {0, 0});
        size_t calls = 0;
        in_parts(c.count, c.parts, [&](size_t part, size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) seen[i] += 1;
            const std::lock_guard hold(lock);
            ++calls;
            ranges.at(part) = {begin, end};
        });
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], 1) << i;
        ASSERT_GE(calls, 1u);
        EXPECT_EQ(ranges[0].first, 0u);
        // Runs over the calls made, not the parts asked for: 3 items in 8 parts may need fewer
        // calls.
        for (size_t p = 1; p < calls; ++p) EXPECT_EQ(ranges[p].first, ranges[p - 1].second) << "part " << p;
        EXPECT_EQ(ranges[calls - 1].second, c.count);
    }
}

TEST(InParts, AFailingPartIsReportedAfterEveryPartEnded)
{
    std::atomic<int> ended{0};
    try {
        in_parts(100, 4, [&](size_t part, size_t, size_t) {
            if (part == 1) throw std::runtime_error("part one failed");
            ended += 1;
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "part one failed");
    }
    // Of 4 parts one throws, so 3 is reached only if the error waits for the others.
    EXPECT_EQ(ended, 3);
}

TEST(InParts, PartsForLeaveRoomAndNeverSplitSmallWork)
{
    EXPECT_EQ(parts_for(0, 100), 1u);
    EXPECT_EQ(parts_for(99, 100), 1u);
    EXPECT_GE(parts_for(1'000'000, 100), 1u);
    EXPECT_LE(parts_for(1'000'000, 100), 8u);
    // 250 items hold two full lots of 100, hence at most 2 parts, or fewer where the machine's own
    // limit is lower.
    EXPECT_EQ(parts_for(250, 100), std::min<size_t>(parts_for(1'000'000, 100), 2u));
}
