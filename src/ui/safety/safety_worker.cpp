/*
 * Runs the snapshot read as a background job and passes its outcome on as signals. Both outcomes
 * go through result(), which drops them after stop() and otherwise starts the one follow-up read
 * that start() noted while the job was busy.
 */
#include "ui/safety/safety_worker.h"

#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"
#include "ui/window/background_job.h"

namespace keldary::ui {

SafetyRead default_safety_read()
{
    return [] { return db::session_scope([](db::Session& s) { return safety::overview(s); }); };
}

SafetyController::SafetyController(QObject* parent, SafetyRead read)
    : QObject(parent), read_(std::move(read)), job_(new BackgroundJob(QStringLiteral("safety-overview"), this))
{
    qRegisterMetaType<safety::SafetyOverview>();
    job_->set_stops_statements(true);
    connect(job_, &BackgroundJob::finished, this,
            [this](const QVariant& v) { result([&] { emit finished(v.value<safety::SafetyOverview>()); }); });
    connect(job_, &BackgroundJob::failed, this,
            [this](const QString& message) { result([&] { emit failed(message); }); });
}

SafetyController::~SafetyController() { stop(); }

bool SafetyController::busy() const { return job_->busy(); }

void SafetyController::start()
{
    if (stopped_) return;
    if (job_->busy()) {
        pending_ = true;
        return;
    }
    const SafetyRead read = read_ ? read_ : default_safety_read();
    // The job holds its own copy of the read function, so it does not reach into the controller
    // from the other thread.
    job_->start([read](JobContext&) { return QVariant::fromValue(read()); });
    emit started();
}

template <class Emit>
void SafetyController::result(Emit&& emit_result)
{
    if (stopped_) return;
    emit_result();
    // stopped_ is tested again because a receiver of the signal may have called stop().
    if (pending_ && !stopped_) {
        pending_ = false;
        start();
    }
}

void SafetyController::stop()
{
    stopped_ = true;
    pending_ = false;
    job_->stop();
}

}  // namespace keldary::ui
