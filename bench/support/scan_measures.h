#pragma once
// What the scan benchmarks measure beside time: files opened below a tree,
// the process's CPU time and its peak resident size.
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldary::bench {

// Counts the files (not folders) opened below the watched folders, by anyone.
class OpenCounter {
public:
    explicit OpenCounter(const std::vector<std::filesystem::path>& folders)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const auto& f : folders)
            if (inotify_add_watch(fd_, f.c_str(), IN_OPEN) < 0) unwatched_ = true;
    }
    ~OpenCounter()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    int64_t drain()
    {
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if ((e->mask & IN_OPEN) && !(e->mask & IN_ISDIR)) ++opens_;
                if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opens_;
    }
    bool overflowed() const { return overflowed_; }
    // Some folder could not be watched (too many for the system's limit).
    bool incomplete() const { return unwatched_; }

private:
    int fd_ = -1;
    int64_t opens_ = 0;
    bool overflowed_ = false;
    bool unwatched_ = false;
};

inline double peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The peak resident size since the last reset_peak_rss(), from the kernel's
// high-water mark (getrusage's maximum never goes down).
inline double peak_rss_since_reset_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return peak_rss_mib();
}

inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the calling thread alone (user and system).
inline double thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace keldary::bench
