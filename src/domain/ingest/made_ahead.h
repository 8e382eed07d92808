#pragma once
// The make-ahead: what a writer takes in order, item by item, made on a
// thread of its own a few stretches ahead of it.
#include "base/threads.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keldary::scanner::detail {

// Makes items 0 .. count - 1 on a thread of its own, a few stretches ahead
// of the one thread that takes them: once headers are read on many threads,
// the writer's thread is what a first scan waits for, and it is left the
// catalogue's work alone. Items are taken in order, each once; an item that
// cannot be made throws where it is taken, as making it there would. What
// the taker is done with (`Spent`) is let go on the maker's thread too.
//
// Stopping (finish(), or the destructor while the taker unwinds) ends the
// thread after at most the item it is making; nothing it made is kept.
template <class T, class Spent>
class MadeAhead {
public:
    using Make = std::function<T(size_t)>;

    // Fewer items than `worth_a_thread` are made where they are taken.
    MadeAhead(size_t count, Make make, size_t worth_a_thread = 2 * CHUNK)
        : make_(std::move(make)), count_(count), chunks_((count + CHUNK - 1) / CHUNK)
    {
        if (count < worth_a_thread) return;
        for (auto& slot : slots_) slot.items.resize(CHUNK);
        thread_ = spawn_thread("scan-unpack", [this] { run(); });
    }
    ~MadeAhead() { finish(); }
    MadeAhead(const MadeAhead&) = delete;
    MadeAhead& operator=(const MadeAhead&) = delete;

    // Item `index`, the one after the item taken last. It stays the taker's
    // until it takes an item of the next stretch.
    T& take(size_t index)
    {
        if (!thread_.joinable()) {
            own_ = make_(index);
            return own_;
        }
        const size_t chunk = index / CHUNK;
        Slot& slot = slots_[chunk % SLOTS];
        if (chunk != taking_) {
            // The stretch before is done with: its place is free for one ahead.
            {
                std::lock_guard lock(mutex_);
                taking_ = chunk;
            }
            freed_.notify_one();
        }
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return slot.chunk == chunk && (slot.made > index % CHUNK || slot.failure); });
        }
        const size_t at = index % CHUNK;
        if (at >= slot.made) std::rethrow_exception(slot.failure);
        return slot.items[at];
    }

    // Hands over what the taker is done with, to be let go on the maker's
    // thread (made there, it is freed where it was allocated).
    void let_go(Spent&& spent)
    {
        if (!thread_.joinable()) {
            Spent gone = std::move(spent);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            spent_.push_back(std::move(spent));
        }
        freed_.notify_one();
    }

    // Stops the thread; no item is taken after.
    void finish()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_one();
        thread_.join();
    }

    static constexpr size_t CHUNK = 256;

private:
    static constexpr size_t SLOTS = 4;

    struct Slot {
        std::vector<T> items;
        size_t chunk = ~size_t(0);  // the stretch it holds, none at first
        size_t made = 0;            // items of it made, in order
        std::exception_ptr failure;
    };

    // Lets go of what the taker handed over, outside the lock. Under the lock.
    void let_go_spent(std::unique_lock<std::mutex>& lock)
    {
        while (!spent_.empty()) {
            std::vector<Spent> gone;
            gone.swap(spent_);
            lock.unlock();
            gone.clear();
            lock.lock();
        }
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (size_t chunk = 0; chunk < chunks_ && !stopping_; ++chunk) {
            Slot& slot = slots_[chunk % SLOTS];
            for (;;) {
                let_go_spent(lock);
                if (stopping_ || chunk < taking_ + SLOTS) break;
                freed_.wait(lock, [&] { return stopping_ || chunk < taking_ + SLOTS || !spent_.empty(); });
            }
            if (stopping_) break;
            slot.chunk = chunk;
            slot.made = 0;
            const size_t first = chunk * CHUNK;
            const size_t end = std::min(count_, first + CHUNK);
            for (size_t i = first; i < end && !stopping_; ++i) {
                lock.unlock();
                std::exception_ptr failure;
                try {
                    slot.items[i - first] = make_(i);
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                if (failure) {
                    slot.failure = failure;
                    filled_.notify_one();
                    // What is handed over still goes; nothing more is made.
                    for (;;) {
                        let_go_spent(lock);
                        if (stopping_) return;
                        freed_.wait(lock, [&] { return stopping_ || !spent_.empty(); });
                    }
                }
                ++slot.made;
                filled_.notify_one();
            }
        }
        for (;;) {
            let_go_spent(lock);
            if (stopping_) return;
            freed_.wait(lock, [&] { return stopping_ || !spent_.empty(); });
        }
    }

    Make make_;
    const size_t count_;
    const size_t chunks_;
    T own_{};  // the item made where it is taken, without the thread
    Slot slots_[SLOTS];
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable filled_, freed_;
    size_t taking_ = 0;  // the stretch the taker takes from
    bool stopping_ = false;
    std::vector<Spent> spent_;
};

}  // namespace keldary::scanner::detail
