#pragma once
// The folder scan off the interface thread: a worker that runs one scan in its
// own unit of work on the thread "scan", and the controller the window owns,
// which allows one scan at a time and can ask it to stop.
#include "domain/ingest/scanner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace keldary::ui {

// One scan of one folder; lives on its thread for that scan only.
class ScanWorker : public QObject {
    Q_OBJECT
public:
    using Position = std::tuple<int64_t, int64_t, std::string>;

    explicit ScanWorker(std::filesystem::path root, bool compute_hashes = false, bool skip_xisf = false);

    const std::filesystem::path& root() const { return root_; }
    bool compute_hashes() const { return compute_hashes_; }
    bool skip_xisf() const { return skip_xisf_; }

    // Asks the scan to stop before the next file it would open; safe from any thread.
    void cancel() { stop_.store(true); }
    bool cancelled() const { return stop_.load(); }
    // The last reported (current, total, full path); absent before the first report.
    std::optional<Position> at() const;

public slots:
    void run();

signals:
    // The file's name only, not its folder.
    void progress(int current, int total, const QString& name);
    void finished(const keldary::scanner::ScanResult& result);
    void failed(const QString& message);

private:
    void _on_progress(int64_t current, int64_t total, const std::string& path);

    std::filesystem::path root_;
    bool compute_hashes_;
    bool skip_xisf_;
    std::atomic<bool> stop_{false};
    mutable std::mutex at_mutex_;
    std::optional<Position> at_;
};

// Owned by the window: at most one scan thread at a time.
class ScanController : public QObject {
    Q_OBJECT
public:
    explicit ScanController(QObject* parent = nullptr);
    ~ScanController() override;

    // A scan thread exists and is running.
    bool busy() const;
    // Starts a scan on a new thread named "scan"; false, and nothing changes, while one runs.
    bool start(const std::filesystem::path& root, bool compute_hashes = false, bool skip_xisf = false);
    // Asks a running scan to stop without waiting; false when nothing runs.
    bool cancel();
    // Asks a running scan to stop and joins its thread; safe to call twice.
    void stop();

signals:
    void progress(int current, int total, const QString& name);
    void finished(const keldary::scanner::ScanResult& result);
    void failed(const QString& message);

private:
    void _on_done(const scanner::ScanResult& result);
    void _on_failed(const QString& message);
    void _teardown();

    QPointer<QThread> thread_;
    QPointer<ScanWorker> worker_;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::scanner::ScanResult)
