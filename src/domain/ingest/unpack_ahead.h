#pragma once
// The unpack-ahead: the frames a scan read are unpacked on a thread of their
// own a few stretches ahead of the writer.
#include "base/threads.h"
#include "domain/ingest/packed_frame.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace keldary::scanner::detail {

// Unpacks the frames waiting for the commit on a thread of its own, a few
// stretches ahead of the writer: once headers are read on many threads, the
// writer's thread is what a first scan waits for, and it is left the
// catalogue's work alone. Frames are taken in order, each once; a frame that
// cannot be unpacked throws where it is taken, as unpacking it there would.
class UnpackAhead {
public:
    explicit UnpackAhead(const std::vector<PackedFrame>& records)
        : records_(records), chunks_((records.size() + CHUNK - 1) / CHUNK)
    {
        if (records.size() < WORTH_A_THREAD) return;
        for (auto& slot : slots_) slot.frames.resize(CHUNK);
        thread_ = spawn_thread("scan-unpack", [this] { run(); });
    }
    ~UnpackAhead() { finish(); }
    UnpackAhead(const UnpackAhead&) = delete;
    UnpackAhead& operator=(const UnpackAhead&) = delete;

    // Frame `index`, the one after the frame taken last.
    ScannedFrame take(size_t index)
    {
        if (!thread_.joinable()) return records_[index].unpack();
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
        return std::move(slot.frames[at]);
    }

    // Stops the thread; no frame is taken after.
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

private:
    static constexpr size_t CHUNK = 256;
    static constexpr size_t SLOTS = 4;
    static constexpr size_t WORTH_A_THREAD = 2 * CHUNK;

    struct Slot {
        std::vector<ScannedFrame> frames;
        size_t chunk = ~size_t(0);  // the stretch it holds, none at first
        size_t made = 0;            // frames of it unpacked, in order
        std::exception_ptr failure;
    };

    void run()
    {
        for (size_t chunk = 0; chunk < chunks_; ++chunk) {
            Slot& slot = slots_[chunk % SLOTS];
            {
                std::unique_lock lock(mutex_);
                freed_.wait(lock, [&] { return stopping_ || chunk < taking_ + SLOTS; });
                if (stopping_) return;
                slot.chunk = chunk;
                slot.made = 0;
            }
            const size_t first = chunk * CHUNK;
            const size_t end = std::min(records_.size(), first + CHUNK);
            for (size_t i = first; i < end; ++i) {
                ScannedFrame frame;
                std::exception_ptr failure;
                try {
                    frame = records_[i].unpack();
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard lock(mutex_);
                    if (failure) {
                        slot.failure = failure;
                    } else {
                        slot.frames[i - first] = std::move(frame);
                        ++slot.made;
                    }
                }
                filled_.notify_one();
                if (failure) return;
            }
        }
    }

    const std::vector<PackedFrame>& records_;
    const size_t chunks_;
    Slot slots_[SLOTS];
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable filled_, freed_;
    size_t taking_ = 0;  // the stretch the writer takes from
    bool stopping_ = false;
};

}  // namespace keldary::scanner::detail
