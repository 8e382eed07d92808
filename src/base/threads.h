#pragma once
// Thread names for the log (Linux caps kernel names at 15 characters, so the
// program keeps its own registry), the one way a worker thread is ended, and
// the stack report that names a thread that does not come back.
#include <QPointer>
#include <QThread>

#include <functional>
#include <string>
#include <thread>
#include <vector>


namespace keldary {

// Names the calling thread in the log's registry (the kernel gets the first
// 15 characters). Also gives the thread an alternate signal stack so that a
// crash on it can still be written down.
void set_thread_name(const std::string& name);
// The calling thread's name: the registered one, else the QThread's object
// name, "MainThread" for the main thread, "Thread-N" for others.
std::string current_thread_name();
// The registered name of a thread by kernel id; "" when unknown.
std::string thread_name_of(long tid);

// Starts a plain (joinable) thread under a name. An exception escaping fn is
// logged as "unhandled exception in thread <name>" and ends only that thread.
std::thread spawn_thread(std::string name, std::function<void()> fn);

// Ends a worker thread: asks its event loop to quit, then waits without a
// time limit in 2-second slices, logging each slice; after 6 seconds every
// thread's stack is logged once. Null, finished or already-stopped threads
// return at once.
void stop_thread(QThread* thread);
// The same for a guarded pointer; a thread object already deleted counts as
// stopped (logged at DEBUG).
void stop_thread(const QPointer<QThread>& thread);

// A thread a stop left to end on its own (work stuck in a system call that
// does not answer). Its object must outlive it, so it is never deleted while
// listed here; the process's end asks about it below.
void note_thread_left_running(QThread* thread);
// Waits up to `ms` for every thread left running to end; the names of those
// that still run then (empty: none).
std::vector<std::string> wait_for_threads_left_running(int ms);
// The end of a process whose threads may have been left running: waits up to
// `grace_ms` for them, and for as long as one of them does work the end waits
// for (EndWaitsFor), then `grace_ms` again; when one still runs, logs its name, calls before_end
// (what must still happen, e.g. removing a temporary folder), flushes what is
// buffered and ends the process with `status` at once. No destructor of a
// static or of the toolkit then runs under a thread that may still use what it
// destroys. Returns, having changed nothing, when none runs.
void end_now_if_threads_left_running(int status, int grace_ms, const std::function<void()>& before_end = {});

// While one lives, the end of a process whose threads were left running
// waits for it before ending at once: work that must not be cut part-way (a
// commit whose pages are being written to the catalogue), on a thread that a
// close did not wait for. `what` says in the log why the process still runs
// ("writes the verdicts to the catalogue"); it must outlive the object.
class EndWaitsFor {
public:
    explicit EndWaitsFor(const char* what);
    ~EndWaitsFor();
    EndWaitsFor(const EndWaitsFor&) = delete;
    EndWaitsFor& operator=(const EndWaitsFor&) = delete;

private:
    long tid_;
    const char* what_;
};
// What the end would wait for now, one line each: "thread 'scan' <what>".
std::vector<std::string> work_the_end_waits_for();
// Waits, without a time limit, until no EndWaitsFor lives; says in the log
// what it waits for when it begins and every `log_every_ms` after. True when
// it had to wait.
bool wait_for_work_the_end_waits_for(int log_every_ms = 10000);

// Calls shutdown() on every page that offers one, in order; a page whose
// shutdown throws is logged with its class name and the rest still stop.
void stop_pages(const std::vector<QObject*>& pages);

// Writes every thread's current call stack to the log as one WARNING record.
void dump_thread_stacks(const std::string& reason);
// The same, with full names for threads whose kernel name is cut short.
void dump_thread_stacks(const std::string& reason, const std::vector<std::string>& known_names);

namespace detail {
// stop_thread with adjustable slices (tests).
void stop_thread_with(QThread* thread, int slice_ms, int dump_after_ms);
}  // namespace detail

}  // namespace keldary
