#pragma once
// The checksum backfill off the interface thread: at most one run at a time
// on the thread "hash-backfill", owned by the main window.
#include "domain/ingest/checksums.h"
#include "ui/window/background_job.h"

#include <QObject>
#include <QString>

namespace keldary::ui {

class HashBackfillController : public QObject {
    Q_OBJECT
public:
    explicit HashBackfillController(QObject* parent = nullptr);
    ~HashBackfillController() override;

    bool busy() const;
    // Starts a run in its own unit of work; false, and nothing happens, while one is going.
    bool start();
    // Asks the running backfill to stop at its next frame; false when nothing runs.
    bool cancel();
    // Asks a running backfill to stop and waits for its thread to end.
    void stop();

signals:
    // The file's name only, not its folder.
    void progress(int current, int total, const QString& name);
    void finished(const keldary::checksums::HashBackfillResult& result);
    void failed(const QString& message);

private:
    BackgroundJob* job_;
};

}  // namespace keldary::ui
