#pragma once
// The settings file as the window's tests see it: what is on disk, and the
// file held busy for a while.
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace keldary::test {

// What the file holds on disk, read through a copy: every settings object of
// the process shares one file's contents in memory, changes not yet written
// included.
inline QVariant settings_on_disk(const QString& file, const QString& key)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(file, copy)) return {};
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// Holds a settings file's lock from a thread of its own, as another program
// writing the file (or a disk slow to take a write) would: a sync of the file
// waits meanwhile. The lock is let go at release(), at the object's end, or
// after `ms` at the most. A test that the window never waits for the file
// holds it far longer than any wait and asks held() once the window is done:
// a window that had waited would only be done after the lock was let go,
// however fast or slow the machine.
class SettingsFileHeld {
public:
    SettingsFileHeld(const QString& file, int ms)
    {
        std::promise<void> taken_promise;
        auto taken = taken_promise.get_future();
        thread_ = std::thread([this, &taken_promise, lock_name = file + QStringLiteral(".lock"), ms] {
            QLockFile lock(lock_name);
            lock.lock();
            held_ = true;
            taken_promise.set_value();
            std::unique_lock guard(mutex_);
            released_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return let_go_; });
            held_ = false;
        });
        taken.wait();
    }
    ~SettingsFileHeld()
    {
        release();
        thread_.join();
    }
    SettingsFileHeld(const SettingsFileHeld&) = delete;
    SettingsFileHeld& operator=(const SettingsFileHeld&) = delete;

    bool held() const { return held_; }
    void release()
    {
        {
            std::lock_guard guard(mutex_);
            let_go_ = true;
        }
        released_.notify_all();
    }

private:
    std::atomic<bool> held_{false};
    std::mutex mutex_;
    std::condition_variable released_;
    bool let_go_ = false;
    std::thread thread_;
};

}  // namespace keldary::test
