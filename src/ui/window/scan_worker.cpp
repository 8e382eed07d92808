#include "ui/window/scan_worker.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/ingest/hygiene.h"

namespace keldary::ui {

namespace {

const log::Logger& scan_logger() { return log::get("keldary.ui.scan_worker"); }

// "<current> of <total>", the line's middle, and the full path at its end.
std::string position_line(const std::string& head, const JobContext::Position& at, const std::string& tail)
{
    return head + std::to_string(std::get<0>(at)) + " of " + std::to_string(std::get<1>(at)) + tail + std::get<2>(at);
}

}  // namespace

scanner::ScanResult run_scan(JobContext& ctx, const std::filesystem::path& root, bool compute_hashes, bool skip_xisf)
{
    try {
        return db::session_scope([&](db::Session& s) {
            return scanner::scan_folder(s, root, compute_hashes, skip_xisf, ctx.progress_hook(), ctx.stop_test(),
                                        ctx.stop_test());
        });
    } catch (const scanner::ScanStopped& e) {
        // The unit of work has rolled the whole read back: a stop is an
        // outcome the user asked for, not a failure.
        scan_logger().info(std::string("the scan was stopped while reading: ") + e.what());
        scanner::ScanResult stopped;
        stopped.stopped = true;
        stopped.stopped_before_writing = true;
        return stopped;
    }
}

ScanController::ScanController(QObject* parent) : QObject(parent), job_(new BackgroundJob(QStringLiteral("scan"), this))
{
    // The close cuts the scan's statements, but a commit already writing its
    // pages (seconds on a slow disk) is left to finish on its own thread: the
    // process's end waits for it, not the window.
    job_->set_left_running_when_hung(true);
    qRegisterMetaType<scanner::ScanResult>();
    poll_.setInterval(PROGRESS_EVERY_MS);
    connect(&poll_, &QTimer::timeout, this, [this] { _show_position(); });
    connect(job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        poll_.stop();
        _show_position();
        const auto outcome = v.value<ScanOutcome>();
        emit finished(outcome.result, outcome.hygiene_findings);
    });
    connect(job_, &BackgroundJob::cancelled, this, [this] { poll_.stop(); });
    connect(job_, &BackgroundJob::failed, this, [this](const QString& message) {
        poll_.stop();
        emit failed(message);
    });
}

void ScanController::_show_position()
{
    auto at = job_->at();
    if (!at || at == shown_) return;
    shown_ = at;
    const auto& [current, total, path] = *at;
    emit progress(int(current), int(total), QString::fromStdString(std::filesystem::path(path).filename().string()));
}

ScanController::~ScanController() { stop(); }

bool ScanController::busy() const { return job_->busy(); }

bool ScanController::start(const std::filesystem::path& root, bool compute_hashes, bool skip_xisf)
{
    if (busy()) return false;
    closing_ = std::make_shared<std::atomic<bool>>(false);
    const bool started = job_->start([root, compute_hashes, skip_xisf, closing = closing_](JobContext& ctx) {
        // A close cuts the scan's statements: the write of a large scan takes
        // seconds before it reaches the point where a stop is looked at.
        const db::StopStatementsWhen cut(closing);
        ScanOutcome outcome;
        try {
            // Each file only records where the scan is; the window reads that
            // on its timer.
            JobContext quiet = ctx.recording_only();
            outcome.result = run_scan(quiet, root, compute_hashes, skip_xisf);
            // The same count, with the same pool, as the Data hygiene page
            // lists; at a million frames it takes seconds, so not on the
            // window's thread. Nobody waits for it after a stop (a closing
            // window least of all).
            if (!outcome.result.stopped_before_writing && !ctx.stop_requested())
                outcome.hygiene_findings =
                    db::session_scope([](db::Session& s) { return qint64(hygiene::configured_findings(s).size()); });
        } catch (const std::exception& e) {
            if (!closing->load()) throw;
            // The unit of work the close cut short has rolled back, and its
            // thread commits nothing more: the catalogue is as this scan's
            // last commit left it, and scanning the folder again picks up
            // every frame it had not kept.
            scan_logger().info(std::string("the scan was cut short by the close: ") + e.what());
            outcome = ScanOutcome{};
            outcome.result.stopped = true;
        }
        return QVariant::fromValue(outcome);
    });
    if (started) {
        shown_.reset();
        poll_.start();
    }
    return started;
}

bool ScanController::cancel()
{
    if (!busy()) return false;
    if (auto at = job_->at()) scan_logger().info(position_line("a scan at file ", *at, " was asked to stop: "));
    return job_->cancel();
}

void ScanController::stop()
{
    if (busy()) {
        // Naming the file lets the log show which open a hung stop waits on.
        if (auto at = job_->at())
            scan_logger().warning(position_line("asking a scan that was at file ", *at, " to stop: "));
    }
    poll_.stop();
    if (busy()) closing_->store(true);
    job_->stop();
}

}  // namespace keldary::ui
