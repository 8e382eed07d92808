/*
 * Writes log lines to stderr, dropping those below Info, and keeps one logger for each name,
 * created at its first request.
 */
#include "app/logs.h"

#include "app/errors.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace keldary::log {

// Minimal console writer until the rotating file log is in place.
bool Logger::enabled(Level level) const { return level >= Level::Info; }

void Logger::write(Level level, const std::string& message, const std::string& trace) const
{
    if (!enabled(level)) return;
    std::fprintf(stderr, "%d %s: %s\n%s", int(level), name_.c_str(), message.c_str(), trace.c_str());
}

void Logger::exception(const std::string& m, const std::exception& e) const
{
    write(Level::Error, m, describe_exception(e) + "\n");
}

const Logger& get(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Logger>> loggers;
    std::lock_guard lock(mutex);
    // A new name gets an empty slot, filled below under the same lock. Loggers are held by pointer
    // and not removed, so returned references stay valid as the map grows.
    auto& slot = loggers[name];
    if (!slot) slot = std::make_unique<Logger>(name);
    return *slot;
}

}  // namespace keldary::log
