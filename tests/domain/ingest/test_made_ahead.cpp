#include "domain/ingest/made_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace keldary::scanner::detail;

namespace {

using Ahead = MadeAhead<std::string, std::vector<std::string>>;
constexpr size_t CHUNK = Ahead::CHUNK;

std::string item(size_t i) { return "item " + std::to_string(i) + std::string(40, 'x'); }

// Counts where what was handed back was let go.
struct Witness {
    std::atomic<int>* on_maker = nullptr;
    std::atomic<int>* elsewhere = nullptr;
    std::thread::id taker;

    Witness(std::atomic<int>* m, std::atomic<int>* e) : on_maker(m), elsewhere(e), taker(std::this_thread::get_id()) {}
    Witness(Witness&& from) noexcept : on_maker(from.on_maker), elsewhere(from.elsewhere), taker(from.taker)
    {
        from.on_maker = nullptr;
    }
    Witness& operator=(Witness&&) = delete;
    ~Witness()
    {
        if (!on_maker) return;
        (std::this_thread::get_id() == taker ? elsewhere : on_maker)->fetch_add(1);
    }
};

}  // namespace

// Counts around the thread's threshold and its ring of stretches: every item
// is the one made for its place, taken once, in order.
TEST(MadeAhead, EveryItemIsTheOneMadeForItsPlace)
{
    const struct {
        const char* name;
        size_t count;
    } cases[] = {
        {"none", 0},
        {"one, made where taken", 1},
        {"just below the thread", 2 * CHUNK - 1},
        {"just at the thread", 2 * CHUNK},
        {"more stretches than the ring holds, one over", 9 * CHUNK + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<size_t> made{0};
        Ahead ahead(c.count, [&](size_t i) {
            ++made;
            return item(i);
        });
        for (size_t i = 0; i < c.count; ++i) {
            std::string& got = ahead.take(i);
            ASSERT_EQ(got, item(i));
            // The taker may take the item over.
            std::string taken = std::move(got);
            ahead.let_go({std::move(taken)});
        }
        ahead.finish();
        EXPECT_EQ(made.load(), c.count);
    }
}

// An item that cannot be made fails where it is taken, after every item
// before it came whole; the thread ends without making more.
TEST(MadeAhead, AnItemThatCannotBeMadeFailsWhereItIsTaken)
{
    const struct {
        const char* name;
        size_t count;
        size_t failing;
    } cases[] = {
        {"the first item", 4 * CHUNK, 0},
        {"the last of a stretch", 4 * CHUNK, CHUNK - 1},
        {"in a later stretch", 9 * CHUNK, 6 * CHUNK + 17},
        {"the very last item", 3 * CHUNK, 3 * CHUNK - 1},
        {"made where taken", 10, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<size_t> highest{0};
        Ahead ahead(c.count, [&](size_t i) {
            highest = std::max(highest.load(), i);
            if (i == c.failing) throw std::runtime_error("item " + std::to_string(i) + " is damaged");
            return item(i);
        });
        for (size_t i = 0; i < c.failing; ++i) ASSERT_EQ(ahead.take(i), item(i));
        try {
            ahead.take(c.failing);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item " + std::to_string(c.failing) + " is damaged");
        }
        ahead.finish();
        EXPECT_EQ(highest.load(), c.failing);
    }
}

// A taker that gives up early (its own write failed) ends the thread from
// wherever it is: waiting for room, making an item, or done.
TEST(MadeAhead, ATakerGivingUpEndsTheThreadWhereverItIs)
{
    const struct {
        const char* name;
        size_t taken;
    } cases[] = {
        {"before taking any", 0},
        {"inside the first stretch", 5},
        {"with the ring full ahead", 2 * CHUNK + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<size_t> made{0};
        {
            auto ahead = std::make_unique<Ahead>(50 * CHUNK, [&](size_t i) {
                ++made;
                return item(i);
            });
            for (size_t i = 0; i < c.taken; ++i) ASSERT_EQ(ahead->take(i), item(i));
            ahead.reset();  // joins the thread
        }
        // Never more than the ring of stretches ahead of the taker.
        EXPECT_LE(made.load(), (c.taken / CHUNK + 4) * CHUNK);
    }
}

// What the taker hands back is let go on the thread that made it, also
// what is handed back last, just before the end.
TEST(MadeAhead, WhatIsHandedBackIsLetGoOnTheMakersThread)
{
    using Witnessed = MadeAhead<int, std::vector<Witness>>;
    std::atomic<int> on_maker{0}, elsewhere{0};
    constexpr size_t COUNT = 6 * CHUNK;
    {
        Witnessed ahead(COUNT, [](size_t i) { return int(i); });
        for (size_t i = 0; i < COUNT; ++i) {
            ASSERT_EQ(ahead.take(i), int(i));
            std::vector<Witness> spent;
            spent.emplace_back(&on_maker, &elsewhere);
            ahead.let_go(std::move(spent));
        }
        ahead.finish();
    }
    EXPECT_EQ(on_maker.load(), int(COUNT));
    EXPECT_EQ(elsewhere.load(), 0);
}
