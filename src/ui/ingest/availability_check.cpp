/*
 * Runs import_history::check_availability() on a BackgroundJob and turns the job's generic signals
 * into typed ones for the owner. A request enters through start(), reports each file through
 * progress, and ends as finished, cancelled or failed. The domain announces a stop with an
 * exception of its own, which the work translates into the job's JobCancelled.
 */
#include "ui/ingest/availability_check.h"

#include "db/engine.h"

namespace keldary::ui {

AvailabilityCheck::AvailabilityCheck(QObject* parent)
    : QObject(parent), job_(new BackgroundJob(QString::fromLatin1(import_history::AVAILABILITY_THREAD), this))
{
    qRegisterMetaType<import_history::AvailabilityResult>();
    connect(job_, &BackgroundJob::progress, this, &AvailabilityCheck::progress);
    connect(job_, &BackgroundJob::finished, this,
            [this](const QVariant& result) { emit finished(result.value<import_history::AvailabilityResult>()); });
    connect(job_, &BackgroundJob::cancelled, this, &AvailabilityCheck::cancelled);
    connect(job_, &BackgroundJob::failed, this, &AvailabilityCheck::failed);
}

AvailabilityCheck::~AvailabilityCheck() { stop(); }

bool AvailabilityCheck::busy() const { return job_->busy(); }

bool AvailabilityCheck::start(const import_history::AvailabilityScope& scope)
{
    // The scope is captured by value because the work runs on the job's thread after start() has
    // returned, when the caller's object may be gone.
    return job_->start([scope](JobContext& ctx) {
        try {
            // The check reports plain names, not paths.
            auto result = db::session_scope([&](db::Session& s) {
                return import_history::check_availability(
                    s, scope,
                    [&](int64_t current, int64_t total, const std::string& name) {
                        ctx.progress(current, total, name, QString::fromStdString(name));
                    },
                    ctx.stop_test());
            });
            return QVariant::fromValue(result);
        } catch (const import_history::AvailabilityCheckStopped&) {
            throw JobCancelled{};
        }
    });
}

void AvailabilityCheck::stop() { job_->stop(); }

}  // namespace keldary::ui
