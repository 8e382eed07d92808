#pragma once
// Thread names for the log (Linux caps kernel names at 15 characters, so the
// program keeps its own registry) and the one way a worker thread is ended.
#include <string>

class QThread;

namespace keldary {

// Names the calling thread in the log's registry (and, shortened, in the kernel).
void set_thread_name(const std::string& name);
// The calling thread's registered name ("MainThread" for the main thread,
// "Thread-N" for unnamed ones).
std::string current_thread_name();

// Quits the thread's event loop and waits for it, without a time limit, in
// 2-second slices that are logged; after 6 seconds every thread's stack is
// written to the log once. Safe on a thread that is not running or null.
void stop_thread(QThread* thread, const std::string& name = {});

}  // namespace keldary
