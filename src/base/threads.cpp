/*
 * Keeps thread names by kernel id, ends worker threads by waiting for them in slices, and holds up
 * the end of the process while work or threads remain. A thread stores its name in a thread-local
 * string and in a shared map, and stack dumps and log messages read the names of other threads
 * from that map. Names, threads left running and end waits each have a list and a mutex of their
 * own, and no function here holds two of these mutexes at once. The end of the process waits for
 * the left threads, then for living EndWaitsFor objects, then for the threads again, before it
 * exits without running destructors.
 */
#include "base/threads.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/stacks.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace keldary {

namespace {

const log::Logger& workers_log() { return log::get("keldary.ui.workers"); }

std::mutex g_names_mutex;
// Callers hold g_names_mutex for as long as they use the returned map or an iterator into it.
std::map<long, std::string>& registry()
{
    static std::map<long, std::string> names;
    return names;
}

thread_local std::string t_name;
std::atomic<int> g_unnamed_counter{0};

// Gives an empty string when the thread has already ended, because its file can then no longer be
// opened.
std::string read_comm(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

void set_thread_name(const std::string& name)
{
    t_name = name;
    long tid = stacks::current_tid();
    {
        std::lock_guard lock(g_names_mutex);
        registry()[tid] = name;
    }
    stacks::set_signal_safe_name(name);
    stacks::ensure_alternate_stack();
    // Linux refuses a longer name outright instead of cutting it, so it is cut here:
    // "keldary-copy-stop" becomes "keldary-copy-st".
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name()
{
    if (!t_name.empty()) return t_name;
    long tid = stacks::current_tid();
    if (tid == stacks::main_tid()) return "MainThread";
    if (QThread* q = QThread::currentThread()) {
        // The object name is read again on each call and not kept in t_name, so a later rename of
        // the QThread is picked up.
        QString n = q->objectName();
        if (!n.isEmpty()) {
            // Remember it for stack reports made from other threads.
            std::string name = n.toStdString();
            std::lock_guard lock(g_names_mutex);
            registry()[tid] = name;
            return name;
        }
    }
    // Kept per thread, so a thread draws a number once and has the same name in later calls. It is
    // not put in the registry, so thread_name_of does not find it.
    thread_local std::string fallback;
    if (fallback.empty()) fallback = "Thread-" + std::to_string(++g_unnamed_counter);
    return fallback;
}

std::string thread_name_of(long tid)
{
    {
        std::lock_guard lock(g_names_mutex);
        auto it = registry().find(tid);
        if (it != registry().end()) return it->second;
    }
    if (tid == stacks::main_tid()) return "MainThread";
    return {};
}

std::thread spawn_thread(std::string name, std::function<void()> fn)
{
    return std::thread([name = std::move(name), fn = std::move(fn)] {
        // Set before fn runs, so what fn logs already carries the name.
        set_thread_name(name);
        try {
            fn();
        } catch (...) {
            // An exception that left the thread's function would end the whole process through
            // std::terminate.
            log::report_unhandled(std::current_exception());
        }
        std::lock_guard lock(g_names_mutex);
        // The kernel may give this id to a new thread, which would otherwise be found under the
        // old name.
        registry().erase(stacks::current_tid());
    });
}

namespace {

// The kernel keeps the first 15 characters of a name; a registered or known
// name counts for a thread only while that prefix matches (ids are reused).
std::string name_for_dump(long tid, const std::vector<std::string>& known)
{
    std::string comm = read_comm(tid);
    auto fits = [&](const std::string& name) { return !name.empty() && name.substr(0, 15) == comm; };
    std::string registered = thread_name_of(tid);
    // The main thread's kernel name is normally that of the executable, so "MainThread" is
    // accepted without the prefix test.
    if (tid == stacks::main_tid() && registered == "MainThread") return registered;
    if (fits(registered)) return registered;
    for (const auto& k : known)
        if (fits(k)) return k;
    // Neither source fits, so the kernel's own short name is shown, or "?" if the thread ended
    // before it could be read.
    return comm.empty() ? "?" : comm;
}

}  // namespace

void dump_thread_stacks(const std::string& reason) { dump_thread_stacks(reason, {}); }

void dump_thread_stacks(const std::string& reason, const std::vector<std::string>& known_names)
{
    std::ostringstream out;
    out << "thread stacks: " << reason;
    for (const auto& stack : stacks::capture_all()) {
        std::string name = name_for_dump(stack.tid, known_names);
        out << "\n  thread " << name << " (" << stack.tid << "):";
        for (const auto& frame : stack.frames) {
            std::string line = frame;
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
            out << "\n    " << line;
        }
    }
    workers_log().warning(out.str());
}

namespace detail {

// Waits as long as the thread takes; dump_after_ms only sets when the stacks are logged, not when
// to give up. A thread that has already finished passes the first wait and nothing is logged.
void stop_thread_with(QThread* thread, int slice_ms, int dump_after_ms)
{
    if (!thread) return;
    if (thread == QThread::currentThread()) {
        // Waiting on oneself would never end.
        workers_log().error("a worker thread cannot stop itself");
        return;
    }
    // Only an event loop reacts to this; a function already running on the thread goes on until it
    // returns by itself.
    thread->quit();
    std::string name = thread->objectName().toStdString();
    if (name.empty()) name = "unnamed";
    int waited = 0;
    bool dumped = false;
    while (!thread->wait(QDeadlineTimer(slice_ms))) {
        // Adds up whole slices: with 2000 and 6000 the warnings say 2, 4 and 6 s, and the stacks
        // are dumped after the third.
        waited += slice_ms;
        workers_log().warning("waiting " + std::to_string(waited / 1000) + " s for worker thread '" + name +
                              "' to finish");
        if (!dumped && waited >= dump_after_ms) {
            dumped = true;
            dump_thread_stacks(
                "worker thread '" + name + "' has not returned in " + std::to_string(waited / 1000) + " s", {name});
        }
    }
}

}  // namespace detail

void stop_thread(QThread* thread) { detail::stop_thread_with(thread, 2000, 6000); }

void stop_thread(const QPointer<QThread>& thread)
{
    if (thread.isNull()) {
        workers_log().debug("worker thread was already collected");
        return;
    }
    stop_thread(thread.data());
}

namespace {

// The name is copied when the thread is listed, so it can be reported without asking the object
// again. The pointer does not own the thread.
struct LeftThread {
    QThread* thread;
    std::string name;
};

std::mutex g_left_mutex;
std::vector<LeftThread>& left_threads()
{
    // Never destroyed: a thread left running may still be listed while the
    // process ends.
    static auto* threads = new std::vector<LeftThread>();
    return *threads;
}

}  // namespace

void note_thread_left_running(QThread* thread)
{
    if (!thread) return;
    std::string name = thread->objectName().toStdString();
    if (name.empty()) name = "unnamed";
    {
        std::lock_guard lock(g_left_mutex);
        left_threads().push_back({thread, std::move(name)});
    }
    // Deleted once it has ended (by whoever outlives it): no longer listed.
    QObject::connect(thread, &QObject::destroyed, [thread] {
        // The connection has no receiver object, so this runs directly on whichever thread deletes
        // the QThread.
        std::lock_guard lock(g_left_mutex);
        // Compares the address only, since the object is already being destroyed.
        std::erase_if(left_threads(), [thread](const LeftThread& left) { return left.thread == thread; });
    });
}

std::vector<std::string> wait_for_threads_left_running(int ms)
{
    std::vector<LeftThread> listed;
    {
        std::lock_guard lock(g_left_mutex);
        // Waiting works on a copy, because holding the mutex that long would block threads being
        // added or taken off the list.
        listed = left_threads();
    }
    // One deadline is shared by all: three stuck threads with 500 ms take about 500 ms together,
    // not 1500.
    const QDeadlineTimer deadline(ms);
    std::vector<std::string> running;
    for (const LeftThread& left : listed)
        if (!left.thread->wait(deadline)) running.push_back(left.name);
    std::lock_guard lock(g_left_mutex);
    // A thread that ended just after its own wait ran out is dropped here, yet its name is still
    // in the returned list.
    std::erase_if(left_threads(), [](const LeftThread& left) { return left.thread->isFinished(); });
    return running;
}

namespace {

struct EndWait {
    // Identifies the entry when it is removed, as one thread may hold several waits with the same
    // text.
    const EndWaitsFor* owner;
    long tid;
    const char* what;
};

std::mutex g_end_waits_mutex;
std::condition_variable g_end_waits_changed;
std::vector<EndWait>& end_waits()
{
    // Never destroyed: a thread left running may still end its wait while
    // the process's statics go.
    static auto* waits = new std::vector<EndWait>();
    return *waits;
}

}  // namespace

EndWaitsFor::EndWaitsFor(const char* what) : tid_(stacks::current_tid()), what_(what)
{
    std::lock_guard lock(g_end_waits_mutex);
    end_waits().push_back({this, tid_, what_});
}

EndWaitsFor::~EndWaitsFor()
{
    {
        std::lock_guard lock(g_end_waits_mutex);
        std::erase_if(end_waits(), [this](const EndWait& wait) { return wait.owner == this; });
    }
    // Notified after the lock is released, so the woken thread does not at once block on it.
    g_end_waits_changed.notify_all();
}

std::vector<std::string> work_the_end_waits_for()
{
    std::vector<EndWait> waits;
    {
        std::lock_guard lock(g_end_waits_mutex);
        // Copied so that the name lookups below, which take another mutex and may read a file, run
        // without this lock.
        waits = end_waits();
    }
    std::vector<std::string> lines;
    for (const EndWait& wait : waits) {
        std::string name = thread_name_of(wait.tid);
        if (name.empty()) name = read_comm(wait.tid);
        lines.push_back("thread '" + name + "' " + wait.what);
    }
    return lines;
}

bool wait_for_work_the_end_waits_for(int log_every_ms)
{
    int waited_ms = 0;
    for (;;) {
        const std::vector<std::string> lines = work_the_end_waits_for();
        if (lines.empty()) return waited_ms > 0;
        std::string what;
        for (const auto& line : lines) what += (what.empty() ? "" : "; ") + line;
        if (waited_ms == 0)
            workers_log().warning("the window is closed, and the process still runs until this is done: " + what);
        else
            workers_log().info("still waiting after " + std::to_string(waited_ms / 1000) + " s: " + what);
        std::unique_lock lock(g_end_waits_mutex);
        // The predicate keeps it asleep when one of several waits ends; it returns once the list
        // is empty or the interval has passed.
        g_end_waits_changed.wait_for(lock, std::chrono::milliseconds(log_every_ms), [] { return end_waits().empty(); });
        // Adds the full interval even when woken early, so after a wait of 3 s with the default
        // 10000 the function still returns true.
        waited_ms += log_every_ms;
    }
}

void end_now_if_threads_left_running(int status, int grace_ms, const std::function<void()>& before_end)
{
    std::vector<std::string> running = wait_for_threads_left_running(grace_ms);
    if (running.empty()) return;
    // A commit under way finishes: cut, it would keep nothing, and it may be
    // the last of work the user waited for.
    if (wait_for_work_the_end_waits_for()) running = wait_for_threads_left_running(grace_ms);
    // The second wait replaced the list, so a thread that ended once its commit was done no longer
    // forces the exit.
    if (running.empty()) return;
    std::string names;
    for (const auto& name : running) names += (names.empty() ? "'" : ", '") + name + "'";
    workers_log().warning("ending the process at once: worker thread " + names +
                          " still runs, and what the ordinary end destroys it may still use");
    if (before_end) before_end();
    // _Exit runs no destructors or exit handlers and need not write out buffered C streams, so
    // they are flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

void stop_pages(const std::vector<QObject*>& pages)
{
    for (QObject* page : pages) {
        if (!page) continue;
        const QMetaObject* meta = page->metaObject();
        // Looks through the class and its bases for a slot, signal or invokable method with
        // exactly this signature; an ordinary C++ method is not found.
        if (meta->indexOfMethod("shutdown()") < 0) continue;
        try {
            // A direct call finishes before the next page is touched, and lets an exception reach
            // the handler below.
            QMetaObject::invokeMethod(page, "shutdown", Qt::DirectConnection);
        } catch (...) {
            std::string cls = meta->className();
            // Keeps what follows the last "::", so "a::b::Page" is logged as "Page".
            if (auto colon = cls.rfind("::"); colon != std::string::npos) cls = cls.substr(colon + 2);
            workers_log().write(log::Level::Error, cls + " failed to stop its background work",
                                log::trace_of(std::current_exception()));
        }
    }
}

}  // namespace keldary
