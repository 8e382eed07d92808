#pragma once
// The settings file as the window's tests see it: what is on disk, and the
// file held busy for a while.
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <future>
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

// Holds a settings file's lock from a thread of its own for `ms`, as another
// program writing the file (or a disk slow to take a write) would: a sync of
// the file waits meanwhile.
class SettingsFileHeld {
public:
    SettingsFileHeld(const QString& file, int ms)
    {
        std::promise<void> held;
        auto taken = held.get_future();
        thread_ = std::thread([&held, lock_name = file + QStringLiteral(".lock"), ms] {
            QLockFile lock(lock_name);
            lock.lock();
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        taken.wait();
    }
    ~SettingsFileHeld() { thread_.join(); }
    SettingsFileHeld(const SettingsFileHeld&) = delete;
    SettingsFileHeld& operator=(const SettingsFileHeld&) = delete;

private:
    std::thread thread_;
};

}  // namespace keldary::test
