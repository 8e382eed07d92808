#pragma once
// Native call stacks of the process's threads: read on demand (a hung worker's
// report) and written from a fatal-signal handler into the crash file. The
// crash path uses async-signal-safe calls only.
#include <functional>
#include <string>
#include <vector>

namespace keldary::stacks {

// Kernel id of the calling thread, and of the thread that started the process.
long current_tid();
long main_tid();

// A fixed per-thread copy of the thread's name that a signal handler can read.
void set_signal_safe_name(const std::string& name);

struct ThreadStack {
    long tid = 0;
    std::vector<std::string> frames;  // outermost call first
};

// Every thread's current stack, the caller's included. Threads that do not
// answer within a second (signal blocked) are left out.
std::vector<ThreadStack> capture_all();

// Frames of a captured stack, outermost first, as readable lines.
std::vector<std::string> symbolise(void* const* frames, int count, int skip);

// The stack recorded when the exception object at `thrown` was thrown on the
// calling thread (outermost first); empty when none was recorded.
std::vector<std::string> throw_site(const void* thrown);

// Arms the crash dump: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT every
// thread's stack is written to fd from the handler (on an alternate stack),
// then the signal's default action runs. The fd must stay open. Returns false
// when the handlers could not be installed.
bool arm_crash_dump(int fd);
// Puts the previous handlers back (tests).
void disarm_crash_dump();
// Gives the calling thread an alternate signal stack so a stack overflow can
// still be reported; harmless to call again.
void ensure_alternate_stack();

}  // namespace keldary::stacks
