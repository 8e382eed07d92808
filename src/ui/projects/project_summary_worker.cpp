#include "ui/projects/project_summary_worker.h"

#include "base/threads.h"
#include "db/engine.h"

namespace keldary::ui {

ProjectSummaryRead default_project_summary_read()
{
    return [] {
        return db::session_scope(
            [](db::Session& s) { return stats::project_summaries(s, std::nullopt, /*include_hidden=*/false); });
    };
}

void ProjectSummaryWorker::run()
{
    // Nothing may leave the thread's entry point: every failure is reported.
    try {
        // The unit of work has closed (or rolled back) before anything is sent.
        ProjectSummaries records = read_ ? read_() : default_project_summary_read()();
        emit finished(records);
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("unknown error"));
    }
}

ProjectSummaryController::ProjectSummaryController(QObject* parent, ProjectSummaryRead read)
    : QObject(parent), read_(std::move(read))
{
    qRegisterMetaType<ProjectSummaries>();
}

ProjectSummaryController::~ProjectSummaryController() { stop(); }

bool ProjectSummaryController::start()
{
    if (stopped_) return false;
    // Between the worker's report and its handling here the thread still
    // exists, so a request in that moment only marks the rerun.
    if (thread_) {
        pending_ = true;
        return false;
    }
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("project-summary"));
    auto* worker = new ProjectSummaryWorker(read_);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, [worker] {
        set_thread_name("project-summary");
        worker->run();
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(
        worker, &ProjectSummaryWorker::finished, this,
        [this, thread](const ProjectSummaries& records) {
            if (thread == thread_) answer([&] { emit finished(records); });
        },
        Qt::QueuedConnection);
    connect(
        worker, &ProjectSummaryWorker::failed, this,
        [this, thread](const QString& message) {
            if (thread == thread_) answer([&] { emit failed(message); });
        },
        Qt::QueuedConnection);
    thread_ = thread;
    thread->start();
    return true;
}

template <class Emit>
void ProjectSummaryController::answer(Emit&& pass_on)
{
    tear_down();
    pass_on();
    // The owner may have stopped the controller while handling the answer.
    if (pending_ && !stopped_) {
        pending_ = false;
        start();
    }
}

void ProjectSummaryController::tear_down()
{
    QThread* thread = thread_;
    thread_ = nullptr;
    if (!thread) return;
    stop_thread(thread);
    thread->deleteLater();
}

void ProjectSummaryController::stop()
{
    stopped_ = true;
    pending_ = false;
    tear_down();
}

}  // namespace keldary::ui
