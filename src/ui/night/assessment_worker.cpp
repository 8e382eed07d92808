#include "ui/night/assessment_worker.h"

#include "db/engine.h"
#include "ui/window/background_job.h"

#include <QVariant>

namespace keldary::ui {

AssessmentWorker::AssessmentWorker(settings::AssessmentSettings settings,
                                   std::optional<std::vector<int64_t>> session_ids, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), session_ids_(std::move(session_ids)),
      job_(new BackgroundJob(QString::fromLatin1(THREAD_NAME), this))
{
    // One unit of work for the whole run: a stop anywhere rolls every verdict
    // back, so its statements may end at once, and the run ends between two
    // blocks when it is between statements.
    job_->set_stops_statements(true);
    // A commit already writing its pages cannot be stopped, and on a slow
    // disk it takes long: a stop leaves it to finish on its own thread, and
    // the process's end waits for it, not the window.
    job_->set_left_running_when_hung(true);
    connect(job_, &BackgroundJob::progress, this, &AssessmentWorker::progress);
    connect(job_, &BackgroundJob::finished, this,
            [this](const QVariant& result) { emit finished(result.value<assessment::AssessmentResult>()); });
    connect(job_, &BackgroundJob::failed, this, &AssessmentWorker::failed);
}

AssessmentWorker::~AssessmentWorker() { job_->stop(); }

bool AssessmentWorker::start()
{
    return job_->start([settings = settings_, ids = session_ids_](JobContext& ctx) {
        // The unit of work commits every verdict of the run at once when the
        // body returns; any error rolls all of them back.
        auto result = db::session_scope([&](db::Session& s) {
            return assessment::assess(s, ids, settings,
                                      [&ctx](int current, int total, int64_t, const std::string& night) {
                                          ctx.progress(current, total, night, QString::fromStdString(night));
                                          ctx.check_stop();
                                      });
        });
        return QVariant::fromValue(result);
    });
}

bool AssessmentWorker::busy() const { return job_->busy(); }

void AssessmentWorker::stop() { job_->stop(); }

}  // namespace keldary::ui
