#pragma once
// The catalogue availability check off the interface thread: at most one
// check at a time on the thread "path-availability". Results arrive on the
// owner's thread after the worker thread has ended. stop() asks a running
// check to end at its next file and waits for it, so closing the window waits
// for at most one file-system answer, never for the whole scope.
#include "domain/ingest/import_history.h"
#include "ui/window/background_job.h"

#include <QObject>
#include <QString>

namespace keldary::ui {

class AvailabilityCheck : public QObject {
    Q_OBJECT
public:
    explicit AvailabilityCheck(QObject* parent = nullptr);
    ~AvailabilityCheck() override;

    bool busy() const;
    // Starts a check in its own unit of work; false, and nothing happens, while one is running.
    bool start(const import_history::AvailabilityScope& scope);
    // Stops a running check and joins its thread; harmless when idle, safe twice.
    void stop();

signals:
    void progress(int current, int total, const QString& name);
    void finished(const keldary::import_history::AvailabilityResult& result);
    void cancelled();
    void failed(const QString& message);

private:
    BackgroundJob* job_;
};

}  // namespace keldary::ui
