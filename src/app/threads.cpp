/*
 * Keeps thread names in one mutex-guarded map and ends workers by quitting, then joining.
 */
#include "app/threads.h"

#include <QThread>

#include <mutex>
#include <unordered_map>

namespace keldary {

namespace {
std::mutex g_mutex;
std::unordered_map<QThread*, std::string>& names()
{
    static std::unordered_map<QThread*, std::string> n;
    return n;
}
}  // namespace

void set_thread_name(const std::string& name)
{
    std::lock_guard lock(g_mutex);
    names()[QThread::currentThread()] = name;
}

std::string current_thread_name()
{
    std::lock_guard lock(g_mutex);
    // find, unlike operator[], adds no entry for an unnamed thread.
    auto it = names().find(QThread::currentThread());
    return it == names().end() ? std::string("Thread") : it->second;
}

void stop_thread(QThread* thread, const std::string&)
{
    if (!thread) return;
    // quit() only asks the event loop to exit; wait() blocks until run() has returned.
    thread->quit();
    thread->wait();
}

}  // namespace keldary
