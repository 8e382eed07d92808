#pragma once
// The one night assessment a project dossier runs at a time, on the thread
// "night-assessment" that the dossier owns through this object. A request
// while a run is in flight is dropped, not queued. The run reports through the
// dossier's `work`; a finished run has the host reload before it says so, so
// the status bar and the shown verdicts agree. Stopping ends a run in flight
// at once; it writes none of its verdicts unless their commit had begun.
#include "domain/night/assessment.h"
#include "ui/night/assessment_worker.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace keldary::ui {

class WorkReporter;

class NightAssessmentRun : public QObject {
    Q_OBJECT
public:
    // Shows the run's notes (sites whose sky keeps a band's window shut) and
    // returns when the user has closed them.
    using NotesWarning = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    NightAssessmentRun(WorkReporter* work, QWidget* dialog_parent, QObject* parent = nullptr);
    ~NightAssessmentRun() override;

    // Starts a run over the capture blocks; false, with nothing reported,
    // while a run is in flight or when there are no blocks.
    bool start(const std::vector<int64_t>& session_ids);
    bool running() const { return worker_ != nullptr; }
    // Stops a running assessment without waiting for it: one still in its
    // statements then writes nothing, one whose commit is being written
    // finishes on its own thread. Nothing is reported after it. Safe
    // without a run and safe twice.
    void stop();

    // Called after a run finished and before its notes and message: the
    // host reads the new verdicts back.
    std::function<void()> reload;
    // Replaceable so that tests never block on a message box.
    NotesWarning warn_notes;

signals:
    // Idle to running and back; the host blocks its writes while running.
    void running_changed(bool running);
    // A run finished: reloaded, notes shown and the message given.
    void completed(const keldary::assessment::AssessmentResult& result);
    // A run failed; nothing it judged was stored.
    void run_failed(const QString& message);

private:
    void on_finished(const assessment::AssessmentResult& result);
    void on_failed(const QString& message);

    QPointer<WorkReporter> work_;
    QPointer<QWidget> dialog_parent_;
    AssessmentWorker* worker_ = nullptr;
};

}  // namespace keldary::ui
