#pragma once
// The project list for the rail, read off the GUI thread: each read runs on a
// new thread named "project-summary" in its own unit of work, and requests made
// while a read runs fold into one more read after it, since the running read's
// answer is already stale by then.
#include "domain/figures/stats.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

namespace keldary::ui {

using ProjectSummaries = std::vector<stats::ProjectSummary>;
// How a read gets its rows: by default its own unit of work over the visible
// projects. Runs on the read's thread.
using ProjectSummaryRead = std::function<ProjectSummaries()>;
ProjectSummaryRead default_project_summary_read();

// One read; holds nothing between reads.
class ProjectSummaryWorker : public QObject {
    Q_OBJECT
public:
    explicit ProjectSummaryWorker(ProjectSummaryRead read, QObject* parent = nullptr)
        : QObject(parent), read_(std::move(read))
    {}
    void run();

signals:
    void finished(const keldary::ui::ProjectSummaries& records);
    void failed(const QString& message);

private:
    ProjectSummaryRead read_;
};

// Owned by the rail on the GUI thread. The thread of one read is ended before
// its answer is passed on, so busy() is false while the owner handles it.
class ProjectSummaryController : public QObject {
    Q_OBJECT
public:
    explicit ProjectSummaryController(QObject* parent = nullptr, ProjectSummaryRead read = {});
    ~ProjectSummaryController() override;

    // Starts a read and returns true; while one runs, marks one more read to
    // follow it and returns false. After stop() nothing starts.
    bool start();
    // Forgets a wanted read, waits for a running one and passes nothing on
    // afterwards, not even an answer already on its way. Safe twice.
    void stop();
    bool busy() const { return thread_ && thread_->isRunning(); }
    bool pending() const { return pending_; }

signals:
    void finished(const keldary::ui::ProjectSummaries& records);
    void failed(const QString& message);

private:
    void tear_down();
    template <class Emit>
    void answer(Emit&& pass_on);

    ProjectSummaryRead read_;
    QPointer<QThread> thread_;
    bool pending_ = false;
    bool stopped_ = false;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::ProjectSummaries)
