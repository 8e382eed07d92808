#pragma once
// The project list for the rail, read off the GUI thread: each read runs on a
// new thread named "project-summary" in its own unit of work, and requests made
// while a read runs fold into one more read after it, since the running read's
// answer is already stale by then (stopping the running read instead would
// starve the rail while a scan commits batch after batch).
#include "domain/figures/stats.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace keldary::ui {

using ProjectSummaries = std::vector<stats::ProjectSummary>;
// How a read gets its rows: by default its own unit of work over the visible
// projects. Runs on the read's thread.
using ProjectSummaryRead = std::function<ProjectSummaries()>;
ProjectSummaryRead default_project_summary_read();

class BackgroundJob;

// Owned by the rail on the GUI thread; its reads run as jobs of one
// BackgroundJob. A read is over before its answer is passed on, so busy() is
// false while the owner handles it.
class ProjectSummaryController : public QObject {
    Q_OBJECT
public:
    explicit ProjectSummaryController(QObject* parent = nullptr, ProjectSummaryRead read = {});
    ~ProjectSummaryController() override;

    // Starts a read and returns true; while one runs, marks one more read to
    // follow it and returns false. After stop() nothing starts.
    bool start();
    // Forgets a wanted read, stops a running one (its statements end at once)
    // and passes nothing on afterwards, not even an answer already on its
    // way. Safe twice.
    void stop();
    bool busy() const;
    bool pending() const { return pending_; }

signals:
    void finished(const keldary::ui::ProjectSummaries& records);
    void failed(const QString& message);

private:
    template <class Emit>
    void answer(Emit&& pass_on);

    ProjectSummaryRead read_;
    BackgroundJob* job_;
    bool pending_ = false;
    bool stopped_ = false;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::ProjectSummaries)
