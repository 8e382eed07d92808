#include "ui/window/background_job.h"

#include <algorithm>

#include "base/errors.h"
#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"
#include "db/full_disk.h"
#include "domain/fileops/run_lock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <filesystem>
#include <utility>

namespace keldary::ui {

namespace {

const log::Logger& job_logger() { return log::get("keldary.ui.background_job"); }

// The refusal's own message names the other run's record and process for the
// log; the user needs only to know that the folder is busy and what to do.
QString run_in_progress_text(const file_ops::RunInProgressError& e)
{
    if (e.holder() && !e.holder()->root.empty())
        return QCoreApplication::translate("BackgroundJob",
                                           "Another KELDARY window is already working on %1, so this run was not "
                                           "started. Try again once that run has finished.")
            .arg(QString::fromStdString(e.holder()->root));
    return QCoreApplication::translate("BackgroundJob",
                                       "Another KELDARY window is already working on this folder, so this run was "
                                       "not started. Try again once that run has finished.");
}

std::function<void(const JobContext&)>& progress_hook_slot()
{
    static std::function<void(const JobContext&)> hook;
    return hook;
}

}  // namespace

void set_progress_hook_for_tests(std::function<void(const JobContext&)> hook)
{
    progress_hook_slot() = std::move(hook);
}

JobContext::JobContext(std::function<void(int, int, const QString&)> on_progress,
                       std::function<void(const QVariant&)> on_part)
    : stop_(std::make_shared<std::atomic<bool>>(false)), ended_(std::make_shared<std::atomic<bool>>(false)),
      at_mutex_(std::make_shared<std::mutex>()), at_(std::make_shared<std::optional<Position>>()),
      emit_progress_(std::move(on_progress)), emit_part_(std::move(on_part))
{}

std::optional<JobContext::Position> JobContext::at() const
{
    std::lock_guard lock(*at_mutex_);
    return *at_;
}

void JobContext::progress(int64_t current, int64_t total, const std::string& path,
                          const std::optional<QString>& display)
{
    {
        std::lock_guard lock(*at_mutex_);
        *at_ = Position{current, total, path};
    }
    if (const auto& hook = progress_hook_slot()) hook(*this);
    if (emit_progress_ && (!pace_ || pace_->due(current, total)))
        emit_progress_(int(current), int(total),
                       display ? *display : QString::fromStdString(std::filesystem::path(path).filename().string()));
}

JobContext JobContext::recording_only() const
{
    JobContext quiet = *this;
    quiet.emit_progress_ = {};
    return quiet;
}

JobContext JobContext::paced(ProgressPace pace) const
{
    JobContext reports = *this;
    reports.pace_ = std::make_shared<ProgressPace>(std::move(pace));
    return reports;
}

void JobContext::part(const QVariant& piece)
{
    if (emit_part_) emit_part_(piece);
}

std::function<void(int64_t, int64_t, const std::string&)> JobContext::progress_hook()
{
    return [this](int64_t current, int64_t total, const std::string& path) { progress(current, total, path); };
}

std::function<bool()> JobContext::stop_test() const
{
    return [stop = stop_] { return stop->load(); };
}

JobWorker::JobWorker(std::string thread_name, std::function<QVariant(JobContext&)> fn, JobContext context,
                     bool stops_statements)
    : thread_name_(std::move(thread_name)), fn_(std::move(fn)), context_(std::move(context)),
      stops_statements_(stops_statements)
{
    context_.emit_progress_ = [this](int current, int total, const QString& name) {
        emit progress(current, total, name);
    };
    context_.emit_part_ = [this](const QVariant& piece) { emit part(piece); };
}

void JobWorker::run()
{
    set_thread_name(thread_name_);
    // Noted once the end below has been sent, whichever way the job ends.
    struct NoteEnd {
        std::atomic<bool>& ended;
        ~NoteEnd() { ended.store(true); }
    } note_end{*context_.ended_};
    std::optional<db::StopStatementsWhen> stopping;
    if (stops_statements_) stopping.emplace(context_.stop_);
    // Nothing may unwind into the thread's event loop: every outcome leaves as
    // exactly one of finished, cancelled or failed.
    try {
        QVariant result = fn_(context_);
        emit finished(result);
    } catch (const JobCancelled&) {
        emit cancelled();
    } catch (...) {
        // A statement ended by the stop fails like any other, but the job was
        // asked to stop, and that is how it ends.
        if (stops_statements_ && context_.stop_requested()) {
            emit cancelled();
            return;
        }
        report_failure(std::current_exception());
    }
}

void JobWorker::report_failure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const file_ops::RunInProgressError& e) {
        job_logger().warning("the work on thread " + thread_name_ + " was refused: " + e.report());
        emit failed(run_in_progress_text(e));
    } catch (const KeldaryError& e) {
        job_logger().warning("the work on thread " + thread_name_ + " failed: " + e.report());
        // A full disk is said as such, whichever statement or file met it.
        emit failed(QString::fromStdString(db::failure_text(e)));
    } catch (const std::exception& e) {
        job_logger().exception("unhandled exception in thread " + thread_name_, e);
        emit failed(QString::fromStdString(db::failure_text(e)));
    } catch (...) {
        log::report_unhandled(std::current_exception());
        emit failed(QStringLiteral("unknown error"));
    }
}

BackgroundJob::BackgroundJob(QString thread_name, QObject* parent)
    : QObject(parent), thread_name_(std::move(thread_name))
{}

BackgroundJob::~BackgroundJob() { stop(); }

bool BackgroundJob::busy() const { return thread_ && thread_->isRunning(); }

bool BackgroundJob::start(std::function<QVariant(JobContext&)> fn)
{
    if (busy()) return false;
    // A thread that has ended but whose end was not handled yet is joined
    // before a new one takes its place.
    _teardown();
    _collect_retired();
    context_ = JobContext{};

    auto* thread = new QThread(this);
    thread->setObjectName(thread_name_);
    auto* worker = new JobWorker(thread_name_.toStdString(), std::move(fn), context_, stops_statements_);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &JobWorker::run);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // A job ended by stop() reports nothing: its late, queued signals are
    // recognised by their thread no longer being this job's.
    QPointer<QThread> mine = thread;
    auto current = [this, mine] { return mine && thread_ == mine; };
    connect(worker, &JobWorker::progress, this, [this, current](int c, int t, const QString& n) {
        if (current()) emit progress(c, t, n);
    });
    connect(worker, &JobWorker::part, this, [this, current](const QVariant& piece) {
        if (current()) emit part(piece);
    });
    connect(worker, &JobWorker::finished, this, [this, current](const QVariant& result) {
        if (!current()) return;
        _retire();
        emit finished(result);
        _start_next();
    });
    connect(worker, &JobWorker::cancelled, this, [this, current] {
        if (!current()) return;
        _retire();
        emit cancelled();
        _start_next();
    });
    connect(worker, &JobWorker::failed, this, [this, current](const QString& message) {
        if (!current()) return;
        _retire();
        emit failed(message);
        _start_next();
    });
    thread_ = thread;
    thread->start();
    emit started();
    return true;
}

void BackgroundJob::restart(std::function<QVariant(JobContext&)> fn)
{
    next_ = nullptr;
    if (busy()) {
        // Left to end on its own: its signals no longer match the job's
        // thread, and it is joined with a later job or with this one.
        context_.request_stop();
        QPointer<QThread> old = thread_;
        thread_ = nullptr;
        old->quit();
        retired_.push_back(old);
    }
    start(std::move(fn));
}

void BackgroundJob::request(std::function<QVariant(JobContext&)> fn)
{
    if (busy()) {
        next_ = std::move(fn);
        return;
    }
    start(std::move(fn));
}

void BackgroundJob::_start_next()
{
    // The owner may have started a job itself while handling the report.
    if (!next_ || busy()) return;
    start(std::exchange(next_, nullptr));
}

bool BackgroundJob::cancel()
{
    if (!busy()) return false;
    context_.request_stop();
    return true;
}

void BackgroundJob::stop()
{
    next_ = nullptr;
    if (busy()) context_.request_stop();
    if (left_running_when_hung_) _leave_hung_threads();
    _teardown();
    _join_retired();
}

void BackgroundJob::_leave_hung_threads()
{
    // Long enough for a look at a drive that answers, short enough that a
    // window closing over a dead network share still closes at once.
    constexpr int GRACE_MS = 100;
    std::vector<QPointer<QThread>> threads = retired_;
    if (thread_) threads.push_back(thread_);
    QDeadlineTimer deadline(GRACE_MS);
    for (const QPointer<QThread>& thread : threads) {
        if (!thread) continue;
        // Its event loop ends as soon as the work returns.
        thread->quit();
        if (thread->wait(deadline)) continue;
        QThread* left = thread.data();
        if (thread_ == left) thread_ = nullptr;
        std::erase(retired_, thread);
        // Not the job's child any more: deleting a running thread would end
        // the program. Whoever outlives it (the window's loop) deletes it once
        // it ends; a process ending while it still runs ends without running
        // the destructors it may still depend on. Its signals no longer match
        // the job's thread, so it reports nothing.
        left->setParent(nullptr);
        connect(left, &QThread::finished, left, &QObject::deleteLater);
        // The process's end must not pull anything from under it.
        note_thread_left_running(left);
        job_logger().warning("left worker thread '" + thread_name_.toStdString() +
                             "' to end on its own: its work does not answer");
    }
}

std::optional<BackgroundJob::Position> BackgroundJob::at() const { return context_.at(); }

void BackgroundJob::wait()
{
    // The thread is left running until its end has been reported here, so
    // joining it would never return: the reports are handed over as they
    // arrive instead, until the last one has retired the thread.
    const QPointer<QThread> mine = thread_;
    while (mine && thread_ == mine) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (mine && thread_ == mine) QThread::msleep(1);
    }
}

void BackgroundJob::_teardown()
{
    if (!thread_) return;
    QPointer<QThread> thread = thread_;
    thread_ = nullptr;
    stop_thread(thread);
    if (thread) thread->deleteLater();
}

void BackgroundJob::_retire()
{
    if (!thread_) return;
    QPointer<QThread> thread = thread_;
    thread_ = nullptr;
    // The worker has returned and sent its last signal: the thread only has
    // to leave its event loop, which it does on its own.
    thread->quit();
    retired_.push_back(thread);
    _collect_retired();
}

bool BackgroundJob::dropped_running() const
{
    return std::any_of(retired_.begin(), retired_.end(),
                       [](const QPointer<QThread>& thread) { return !thread.isNull() && !thread->isFinished(); });
}

void BackgroundJob::_collect_retired()
{
    // Deleting a thread that is still finishing waits for it, so only those
    // that are done go now; the rest go with a later job or with this one.
    std::erase_if(retired_, [](const QPointer<QThread>& thread) {
        if (thread.isNull()) return true;
        if (!thread->isFinished()) return false;
        delete thread.data();
        return true;
    });
}

void BackgroundJob::_join_retired()
{
    for (const QPointer<QThread>& thread : std::exchange(retired_, {}))
        if (thread) stop_thread(thread.data());
}

}  // namespace keldary::ui
