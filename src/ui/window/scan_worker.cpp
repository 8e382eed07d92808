#include "ui/window/scan_worker.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"

namespace keldary::ui {

namespace {

const log::Logger& logger() { return log::get("keldary.ui.scan_worker"); }

// "<current> of <total>", the line's middle, and the full path at its end.
std::string position_line(const std::string& head, const ScanWorker::Position& at, const std::string& tail)
{
    return head + std::to_string(std::get<0>(at)) + " of " + std::to_string(std::get<1>(at)) + tail + std::get<2>(at);
}

}  // namespace

ScanWorker::ScanWorker(std::filesystem::path root, bool compute_hashes, bool skip_xisf)
    : root_(std::move(root)), compute_hashes_(compute_hashes), skip_xisf_(skip_xisf)
{}

std::optional<ScanWorker::Position> ScanWorker::at() const
{
    std::lock_guard lock(at_mutex_);
    return at_;
}

void ScanWorker::_on_progress(int64_t current, int64_t total, const std::string& path)
{
    {
        std::lock_guard lock(at_mutex_);
        at_ = Position{current, total, path};
    }
    emit progress(int(current), int(total), QString::fromStdString(std::filesystem::path(path).filename().string()));
}

void ScanWorker::run()
{
    // Nothing may unwind into the thread's event loop: every outcome leaves as
    // finished or failed.
    try {
        scanner::ScanResult result = db::session_scope([&](db::Session& s) {
            return scanner::scan_folder(
                s, root_, compute_hashes_, skip_xisf_,
                [this](int64_t current, int64_t total, const std::string& path) { _on_progress(current, total, path); },
                [this] { return stop_.load(); });
        });
        emit finished(result);
    } catch (const scanner::ScanStopped& e) {
        // The unit of work has rolled the whole read back: a stop is an
        // outcome the user asked for, not a failure.
        logger().info(std::string("the scan was stopped while reading: ") + e.what());
        scanner::ScanResult stopped;
        stopped.stopped = true;
        stopped.stopped_before_writing = true;
        emit finished(stopped);
    } catch (const KeldaryError& e) {
        logger().warning("the scan of " + root_.string() + " failed: " + e.report());
        emit failed(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        logger().exception("unhandled exception in thread scan", e);
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        logger().error("unhandled exception in thread scan: unknown exception");
        emit failed(QStringLiteral("unknown error"));
    }
}

ScanController::ScanController(QObject* parent) : QObject(parent) { qRegisterMetaType<scanner::ScanResult>(); }

ScanController::~ScanController() { stop(); }

bool ScanController::busy() const { return thread_ && thread_->isRunning(); }

bool ScanController::start(const std::filesystem::path& root, bool compute_hashes, bool skip_xisf)
{
    if (busy()) return false;
    // A thread object that has finished but whose end was not handled yet is
    // joined before a new one takes its place.
    _teardown();
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("scan"));
    auto* worker = new ScanWorker(root, compute_hashes, skip_xisf);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &ScanWorker::run);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &ScanWorker::progress, this, &ScanController::progress);
    connect(worker, &ScanWorker::finished, this, &ScanController::_on_done);
    connect(worker, &ScanWorker::failed, this, &ScanController::_on_failed);
    thread_ = thread;
    worker_ = worker;
    thread->start();
    return true;
}

bool ScanController::cancel()
{
    if (!busy() || !worker_) return false;
    if (auto at = worker_->at()) logger().info(position_line("a scan at file ", *at, " was asked to stop: "));
    worker_->cancel();
    return true;
}

void ScanController::stop()
{
    if (busy() && worker_) {
        // Naming the file lets the log show which open a hung stop waits on.
        if (auto at = worker_->at())
            logger().warning(position_line("asking a scan that was at file ", *at, " to stop: "));
        worker_->cancel();
    }
    _teardown();
}

void ScanController::_on_done(const scanner::ScanResult& result)
{
    _teardown();
    emit finished(result);
}

void ScanController::_on_failed(const QString& message)
{
    _teardown();
    emit failed(message);
}

void ScanController::_teardown()
{
    if (!thread_) return;
    stop_thread(thread_);
    thread_->deleteLater();
    thread_ = nullptr;
    worker_ = nullptr;
}

}  // namespace keldary::ui
