#pragma once
// The window's thread as a freeze monitor outside the program sees it: busy
// from the moment it stops waiting for events in poll() until it waits again.
// A switch cut into many short turns of the event loop, each queueing the
// next, never lets the thread wait in between; the user's clicks and the
// window's paints queue behind them all the same, so the watch counts the
// whole chain as one freeze, as the monitor does. (A 1 ms timer on the
// thread, as `GapWatch` has, measures one turn only.)
//
// Only waits that really sleep count as idle, so the benchmark's own waits
// must block too: `idle_for` instead of a loop over processEvents.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace keldary::bench {

class BusyWatch {
public:
    BusyWatch() : tid_(static_cast<long>(::syscall(SYS_gettid)))
    {
        const std::string task = "/proc/self/task/" + std::to_string(tid_);
        stat_path_ = task + "/stat";
        wchan_path_ = task + "/wchan";
        sampler_ = std::thread([this] { sample(); });
    }
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;
    ~BusyWatch()
    {
        stop_ = true;
        sampler_.join();
    }

    // The longest busy stretch since the last call, in ms; a stretch still
    // open counts up to now.
    double take()
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        double longest = longest_ms_;
        if (busy_) longest = std::max(longest, ms(now - busy_since_));
        longest_ms_ = 0;
        // The open stretch goes on counting from here.
        if (busy_) busy_since_ = now;
        return longest;
    }

private:
    using Clock = std::chrono::steady_clock;
    static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    // Sleeping in poll() or select(), as the monitor counts it.
    bool idle() const
    {
        char stat[512] = {};
        char wchan[128] = {};
        if (!read(stat_path_, stat, sizeof stat) || !read(wchan_path_, wchan, sizeof wchan)) return false;
        const char* after_name = std::strrchr(stat, ')');
        const bool sleeping = after_name && after_name[1] == ' ' && after_name[2] == 'S';
        return sleeping && (std::strstr(wchan, "poll") || std::strstr(wchan, "select"));
    }

    static bool read(const std::string& path, char* buffer, size_t size)
    {
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return false;
        const size_t got = std::fread(buffer, 1, size - 1, f);
        std::fclose(f);
        buffer[got] = 0;
        return got > 0;
    }

    void sample()
    {
        while (!stop_) {
            const bool idle_now = idle();
            const auto now = Clock::now();
            {
                std::lock_guard lock(mutex_);
                if (!idle_now && !busy_) {
                    busy_ = true;
                    busy_since_ = now;
                } else if (idle_now && busy_) {
                    busy_ = false;
                    longest_ms_ = std::max(longest_ms_, ms(now - busy_since_));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const long tid_;
    std::string stat_path_, wchan_path_;
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    bool busy_ = false;
    Clock::time_point busy_since_;
    double longest_ms_ = 0;
};

// Lets the event loop run for `ms`, sleeping whenever nothing is to be done,
// as the program's own loop does.
inline void idle_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the event loop run until `done` holds (checked every few ms) or
// `at_most_ms` has passed, sleeping in between as `idle_for` does.
template <class Done>
void idle_until(Done done, int at_most_ms = 60000)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(at_most_ms, &loop, &QEventLoop::quit);
    if (done()) return;
    check.start();
    loop.exec();
}

}  // namespace keldary::bench
