#pragma once
// File checksums: the SHA-256 the scan stores when asked, and the backfill
// that gives raw frames catalogued without one their checksum afterwards. A
// checksum is what proves a copy identical, so one is stored only for the
// content the catalogue row describes.
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace keldary::db {
class Session;
}

namespace keldary::checksums {

inline constexpr int64_t DEFAULT_CHUNK_SIZE = 1024 * 1024;
// Commit after a stored checksum whose candidate index is a multiple of this.
inline constexpr int64_t COMMIT_EVERY = 25;

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits, read in
// pieces of chunk_size bytes. Throws OSError when the file cannot be read in full.
std::string file_hash(const std::filesystem::path& path, int64_t chunk_size = DEFAULT_CHUNK_SIZE);
// The SHA-256 of bytes in memory, in the same form.
std::string sha256_hex(std::string_view bytes);

struct HashBackfillResult {
    int64_t total = 0;
    int64_t hashed = 0;
    int64_t unreachable = 0;
    int64_t changed = 0;
    bool stopped = false;
};

using ProgressCallback = std::function<void(int64_t, int64_t, const std::string&)>;
using StopTest = std::function<bool()>;

// Hashes every raw frame without a checksum whose file is still the one the
// catalogue describes (same size and modification time); commits in batches
// and at its end.
HashBackfillResult run(db::Session& db, const ProgressCallback& on_progress = {}, const StopTest& should_stop = {});

// The backfill on its worker thread: one run in its own unit of work, then
// finished(result) or failed(message).
class HashBackfillWorker : public QObject {
    Q_OBJECT
public:
    using Position = std::tuple<int64_t, int64_t, std::string>;

    // Asks the run to stop before its next frame; safe from any thread.
    void cancel() { stop_.store(true); }
    // The last reported (current, total, full path), absent before the first file.
    std::optional<Position> at() const;

public slots:
    void run();

signals:
    void progress(int current, int total, const QString& name);
    void finished(const keldary::checksums::HashBackfillResult& result);
    void failed(const QString& message);

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex at_mutex_;
    std::optional<Position> at_;
};

// Owned by the main window: at most one backfill thread ("hash-backfill") at a time.
class HashBackfillController : public QObject {
    Q_OBJECT
public:
    explicit HashBackfillController(QObject* parent = nullptr);
    ~HashBackfillController() override;

    bool busy() const;
    // Starts a run; false, and nothing happens, while one is going.
    bool start();
    // Asks the running backfill to stop at its next frame; false when nothing runs.
    bool cancel();
    // Asks a running backfill to stop and waits for its thread to end.
    void stop();

signals:
    void progress(int current, int total, const QString& name);
    void finished(const keldary::checksums::HashBackfillResult& result);
    void failed(const QString& message);

private:
    void on_finished(const HashBackfillResult& result);
    void on_failed(const QString& message);
    void teardown();

    QPointer<QThread> thread_;
    QPointer<HashBackfillWorker> worker_;
};

}  // namespace keldary::checksums

Q_DECLARE_METATYPE(keldary::checksums::HashBackfillResult)
