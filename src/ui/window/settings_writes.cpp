/*
 * Queues settings changes in memory and lets a background thread write them out through QSettings.
 * put() files a value under its settings file and full key; run() copies what is queued, writes it
 * without holding the lock and then drops the entries it wrote. value() looks in the queue before
 * it asks QSettings, and flush() waits for the writer to catch up. Callers share one Writer, whose
 * queue, serials and thread handle are guarded by one mutex.
 */
#include "ui/window/settings_writes.h"

#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"

#include <QCoreApplication>
#include <QSettings>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace keldary::ui::settings_writes {

namespace {

const log::Logger& writes_log() { return log::get("keldary.ui.settings"); }

QString full_key(const QSettings& settings, const QString& key)
{
    // The writer opens the file with no group set, so the group goes into the key: group "scan"
    // and key "skip_xisf" become "scan/skip_xisf".
    const QString group = settings.group();
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

class Writer {
public:
    static Writer& instance()
    {
        static Writer writer;
        return writer;
    }

    // Covers a process without an application object: destroying a std::thread that is still
    // joinable would end the program.
    ~Writer() { stop(); }

    void put(const QString& file, QSettings::Format format, const QString& key, const QVariant& value)
    {
        {
            std::lock_guard lock(mutex_);
            File& pending = files_[file];
            pending.format = format;
            // A newer value for the same key replaces the queued one, so quick repeats can share
            // one write; the fresh serial marks it as newer than a batch already being written.
            pending.keys[key] = {value, ++put_serial_};
            if (!thread_.joinable()) start();
        }
        wake_.notify_one();
    }

    std::optional<QVariant> pending(const QString& file, const QString& key)
    {
        std::lock_guard lock(mutex_);
        const auto f = files_.find(file);
        if (f == files_.end()) return std::nullopt;
        const auto k = f->second.keys.find(key);
        if (k == f->second.keys.end()) return std::nullopt;
        return k->second.value;
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        // Fixed at entry, so later put() calls don't lengthen the wait: with put_serial_ at 5 it
        // is over once written_serial_ reaches 5.
        const uint64_t target = put_serial_;
        written_.wait(lock, [&] { return written_serial_ >= target || !thread_.joinable(); });
    }

    // Writes what is pending and ends the thread; a later put() starts it again.
    void stop()
    {
        std::thread ending;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
            // Taken out under the lock but joined outside it, because run() needs the mutex to
            // finish its last batch.
            ending = std::move(thread_);
        }
        wake_.notify_one();
        ending.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
        written_.notify_all();
    }

private:
    struct Entry {
        QVariant value;
        uint64_t serial = 0;
    };
    struct File {
        QSettings::Format format = QSettings::NativeFormat;
        std::map<QString, Entry> keys;
    };

    Writer() = default;

    // Called with mutex_ held.
    void start()
    {
        thread_ = spawn_thread("settings-writer", [this] { run(); });
        // Before the application's objects go: a write still pending then is
        // made, not dropped.
        if (QCoreApplication::instance()) {
            // start() runs again when a put() follows a stop(), but the routine needs adding only
            // once; mutex_ guards the flag.
            static bool routine_added = false;
            if (!routine_added) {
                routine_added = true;
                qAddPostRoutine([] { Writer::instance().stop(); });
            }
        }
    }

    void run()
    {
        for (;;) {
            std::map<QString, File> batch;
            uint64_t upto = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || written_serial_ < put_serial_; });
                if (written_serial_ >= put_serial_) return;  // stopping with nothing left
                // A copy, not a move: pending() keeps answering from files_ while the batch is
                // being written.
                batch = files_;
                upto = put_serial_;
            }
            for (const auto& [file, pending] : batch) write(file, pending);
            {
                std::lock_guard lock(mutex_);
                // A value handed over again while this batch was written stays
                // pending for the next one.
                for (auto f = files_.begin(); f != files_.end();) {
                    // With upto at 7, a key put again as serial 8 during the write survives here,
                    // and put_serial_ 8 over written_serial_ 7 starts another round.
                    std::erase_if(f->second.keys, [&](const auto& entry) { return entry.second.serial <= upto; });
                    f = f->second.keys.empty() ? files_.erase(f) : std::next(f);
                }
                written_serial_ = upto;
            }
            written_.notify_all();
        }
    }

    static void write(const QString& file, const File& pending)
    {
        // An object of this thread's own: the window's settings object is
        // never touched here.
        QSettings settings(file, pending.format);
        for (const auto& [key, entry] : pending.keys) settings.setValue(key, entry.value);
        // setValue() changes memory only, so status() can tell of a failed write only after this.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            writes_log().warning("could not write the settings to " + file.toStdString());
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::map<QString, File> files_;  // handed over and not yet on disk
    uint64_t put_serial_ = 0;
    uint64_t written_serial_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

QSettings* kept_settings(QObject* owner)
{
    return new QSettings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME), owner);
}

void put(const QSettings& settings, const QString& key, const QVariant& value)
{
    Writer::instance().put(settings.fileName(), settings.format(), full_key(settings, key), value);
}

QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback)
{
    if (auto pending = Writer::instance().pending(settings.fileName(), full_key(settings, key))) return *pending;
    return settings.value(key, fallback);
}

void flush() { Writer::instance().flush(); }

}  // namespace keldary::ui::settings_writes
