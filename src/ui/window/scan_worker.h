#pragma once
// The folder scan off the interface thread: one scan at a time on the thread
// "scan", in its own unit of work, which the window can ask to stop.
#include "domain/ingest/scanner.h"
#include "ui/window/background_job.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <memory>

namespace keldary::ui {

// A scan's result with the hygiene findings counted after it.
struct ScanOutcome {
    scanner::ScanResult result;
    qint64 hygiene_findings = 0;
};

// One scan of one folder in its own unit of work, reporting through ctx. A
// stop while headers are read rolls the whole read back and comes back as a
// result with stopped_before_writing set, not as a failure.
scanner::ScanResult run_scan(JobContext& ctx, const std::filesystem::path& root, bool compute_hashes = false,
                             bool skip_xisf = false);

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
    // A scan writing its frames finishes the write first and keeps them.
    bool cancel();
    // Ends a running scan at once and joins its thread (the window's close):
    // a scan still writing its frames rolls its write back and keeps nothing
    // of it; scanning the folder again picks them up. Safe to call twice.
    void stop();

    // How often the window is told where the scan is: a scan reads thousands
    // of headers a second, and a signal per file would keep the window's
    // thread busy showing each one instead of answering.
    static constexpr int PROGRESS_EVERY_MS = 40;

signals:
    // The file's name only, not its folder; at most every PROGRESS_EVERY_MS,
    // and the last position once more before finished.
    void progress(int current, int total, const QString& name);
    // With the number of findings the Data hygiene page then lists, counted
    // on the scan's thread after its commit (nothing when it wrote nothing).
    void finished(const keldary::scanner::ScanResult& result, qint64 hygiene_findings);
    void failed(const QString& message);

private:
    // Tells the window the scan's newest position, when it moved since the last.
    void _show_position();

    BackgroundJob* job_;
    QTimer poll_;
    std::optional<JobContext::Position> shown_;
    // Set by stop(): cuts the running scan's statements.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::scanner::ScanResult)
Q_DECLARE_METATYPE(keldary::ui::ScanOutcome)
