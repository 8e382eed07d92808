#pragma once
// What the scan benchmarks measure beside time: files opened below a tree,
// the process's CPU time and its peak resident size.
#include <sqlite3.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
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

// The CPU time of each thread of the process while it runs, also of threads
// that end before the measure is read: the threads are looked at every few
// milliseconds, and a thread's time is the last seen (at most one look
// stale). Threads are told apart by their names (the scan's "scan-reader-1"
// and the like); the calling thread and the sampling one are left out.
class ThreadCpuSampler {
public:
    ThreadCpuSampler() : caller_(::syscall(SYS_gettid))
    {
        look();  // threads already there count from here on
        baseline_ = seen_;
        thread_ = std::thread([this] { run(); });
    }
    ~ThreadCpuSampler() { stop(); }
    ThreadCpuSampler(const ThreadCpuSampler&) = delete;
    ThreadCpuSampler& operator=(const ThreadCpuSampler&) = delete;

    void stop()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        look();
    }
    // Seconds of CPU of the threads whose names start with `prefix` since the
    // sampler started ("" for threads of any name).
    double seconds(const std::string& prefix) const
    {
        int64_t ns = 0;
        for (const auto& [tid, t] : seen_) {
            if (tid == caller_ || tid == sampler_) continue;
            if (t.name.rfind(prefix, 0) != 0) continue;
            auto before = baseline_.find(tid);
            ns += t.ns - (before == baseline_.end() ? 0 : before->second.ns);
        }
        return double(ns) / 1e9;
    }
    // The sampling thread's own time, which the process's time includes.
    double own_seconds() const { return double(own_ns_) / 1e9; }

private:
    struct Seen {
        std::string name;
        int64_t ns = 0;
    };

    void run()
    {
        sampler_ = ::syscall(SYS_gettid);
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(10));
            look();
        }
        if (auto own = seen_.find(sampler_); own != seen_.end()) own_ns_ = own->second.ns;
    }
    void look()
    {
        DIR* dir = ::opendir("/proc/self/task");
        if (!dir) return;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const long tid = std::atol(entry->d_name);
            const std::string base = std::string("/proc/self/task/") + entry->d_name;
            std::ifstream sched(base + "/schedstat");
            int64_t ns = 0;
            if (!(sched >> ns)) continue;
            Seen& t = seen_[tid];
            // Read each time: a thread names itself only once it runs.
            std::getline(std::ifstream(base + "/comm"), t.name);
            t.ns = ns;
        }
        ::closedir(dir);
    }

    const long caller_;
    long sampler_ = -1;
    std::map<long, Seen> seen_, baseline_;
    int64_t own_ns_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// Wall time SQLite spent running the statements of one connection, summed
// from its own profile of each statement (millisecond clock: right on
// average over many statements, not for one).
class StatementTime {
public:
    explicit StatementTime(sqlite3* db) : db_(db)
    {
        sqlite3_trace_v2(
            db_, SQLITE_TRACE_PROFILE,
            [](unsigned, void* self, void*, void* ns) {
                static_cast<StatementTime*>(self)->ns_ += *static_cast<sqlite3_int64*>(ns);
                return 0;
            },
            this);
    }
    ~StatementTime() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementTime(const StatementTime&) = delete;
    StatementTime& operator=(const StatementTime&) = delete;
    double seconds() const { return double(ns_) / 1e9; }

private:
    sqlite3* db_;
    int64_t ns_ = 0;
};

}  // namespace keldary::bench
