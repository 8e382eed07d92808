/*
 * Runs one read of the project summaries at a time as a background job and passes each answer to
 * the owner by signal. A start during a read only sets a flag, which answer() turns into one
 * further read once the current result, rows or failure, has been delivered. Nothing clears the
 * stopped flag, so a stopped controller cannot be used again.
 */
#include "ui/projects/project_summary_worker.h"

#include "base/threads.h"
#include "db/engine.h"
#include "ui/window/background_job.h"

namespace keldary::ui {

ProjectSummaryRead default_project_summary_read()
{
    return [] {
        return db::session_scope(
            [](db::Session& s) { return stats::project_summaries(s, std::nullopt, /*include_hidden=*/false); });
    };
}

ProjectSummaryController::ProjectSummaryController(QObject* parent, ProjectSummaryRead read)
    : QObject(parent), read_(std::move(read)), job_(new BackgroundJob(QStringLiteral("project-summary"), this))
{
    qRegisterMetaType<ProjectSummaries>();
    job_->set_stops_statements(true);
    connect(job_, &BackgroundJob::finished, this,
            [this](const QVariant& v) { answer([&] { emit finished(v.value<ProjectSummaries>()); }); });
    connect(job_, &BackgroundJob::failed, this,
            [this](const QString& message) { answer([&] { emit failed(message); }); });
    // Only a stop ends a read as cancelled, and a stopped controller passes nothing on.
}

ProjectSummaryController::~ProjectSummaryController() { stop(); }

bool ProjectSummaryController::busy() const { return job_->busy(); }

bool ProjectSummaryController::start()
{
    if (stopped_) return false;
    if (job_->busy()) {
        pending_ = true;
        return false;
    }
    // The function is copied into the job, so the other thread does not reach into the controller
    // for it.
    const ProjectSummaryRead read = read_ ? read_ : default_project_summary_read();
    return job_->start([read](JobContext&) { return QVariant::fromValue(read()); });
}

template <class Emit>
void ProjectSummaryController::answer(Emit&& pass_on)
{
    if (stopped_) return;
    pass_on();
    // The owner may have stopped the controller while handling the answer.
    if (pending_ && !stopped_) {
        // Cleared before start(), or the flag would call for yet another read: three starts during
        // one read lead to one more.
        pending_ = false;
        start();
    }
}

void ProjectSummaryController::stop()
{
    stopped_ = true;
    pending_ = false;
    job_->stop();
}

}  // namespace keldary::ui
