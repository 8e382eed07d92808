/*
 * Hands the checksum run to a background job and turns the job's outcome into typed signals.
 * start() gives the job a function that opens its own database session; progress, result and
 * failure come back through connections made once in the constructor.
 */
#include "ui/window/hash_backfill.h"

#include "base/logs.h"
#include "db/engine.h"

namespace keldary::ui {

namespace {

const log::Logger& backfill_logger() { return log::get("keldary.ui.hash_backfill"); }

}  // namespace

HashBackfillController::HashBackfillController(QObject* parent)
    : QObject(parent), job_(new BackgroundJob(QStringLiteral("hash-backfill"), this))
{
    qRegisterMetaType<checksums::HashBackfillResult>();
    connect(job_, &BackgroundJob::progress, this, &HashBackfillController::progress);
    // value() yields a default-constructed result if the type differs from the one start() wraps,
    // so both must change together.
    connect(job_, &BackgroundJob::finished, this,
            [this](const QVariant& result) { emit finished(result.value<checksums::HashBackfillResult>()); });
    connect(job_, &BackgroundJob::failed, this, &HashBackfillController::failed);
}

// job_ is a child that the QObject base deletes later, so it still exists here.
HashBackfillController::~HashBackfillController() { stop(); }

bool HashBackfillController::busy() const { return job_->busy(); }

bool HashBackfillController::start()
{
    return job_->start([](JobContext& ctx) {
        return QVariant::fromValue(
            db::session_scope([&](db::Session& s) { return checksums::run(s, ctx.progress_hook(), ctx.stop_test()); }));
    });
}

bool HashBackfillController::cancel()
{
    if (!busy()) return false;
    if (auto at = job_->at())
        backfill_logger().info("a hash backfill at file " + std::to_string(std::get<0>(*at)) + " of " +
                               std::to_string(std::get<1>(*at)) + " was asked to stop: " + std::get<2>(*at));
    return job_->cancel();
}

void HashBackfillController::stop() { job_->stop(); }

}  // namespace keldary::ui
