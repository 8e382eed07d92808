#pragma once
// Long work off the interface thread, one way for every worker: a job runs a
// function on a new, named QThread, reports progress, can be asked to stop, and
// hands its result back on the owner's thread after its thread has ended.
//
// The domain keeps plain functions that take a progress hook and a stop test;
// the job gives both (JobContext) and turns every outcome into exactly one of
// finished(result), cancelled() or failed(message). Nothing escapes the thread:
// an exception is logged ("unhandled exception in thread <name>" for anything
// that is not one of ours) and reported as failed. A stop is a flag read
// between units of work, never a thread kill; stop() sets it and joins the
// thread through stop_thread. A job that reads or makes a short write can
// also have its catalogue statements stopped with the flag
// (set_stops_statements): stopping it then never waits for a long query, and
// a newer request (restart) takes the place of a running one at once.
//
// moc cannot template signals, so results travel as QVariant; Job<R> below
// gives owners typed callbacks instead.
#include "ui/window/progress_pace.h"
#include <QObject>

#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace keldary::ui {

// Thrown from a job's function (or from its stop test) to end the job as
// cancelled() instead of finished or failed.
struct JobCancelled {};

// What a job's function gets on its thread.
class JobContext {
public:
    using Position = std::tuple<int64_t, int64_t, std::string>;

    // A context of its own, for running a job's function on the calling thread
    // (tests); on_progress and on_part get what the progress and part signals
    // would carry.
    explicit JobContext(std::function<void(int, int, const QString&)> on_progress = {},
                        std::function<void(const QVariant&)> on_part = {});

    // Sets the stop flag; safe from any thread, also from a progress handler.
    void request_stop() { stop_->store(true); }
    // The last reported (current, total, path); absent before the first report.
    std::optional<Position> at() const;

    // True once a stop was asked for; safe from any thread.
    bool stop_requested() const { return stop_->load(); }
    // Throws JobCancelled when a stop was asked for.
    void check_stop() const
    {
        if (stop_requested()) throw JobCancelled{};
    }
    // Records the position and emits progress(current, total, display); the
    // display text defaults to the path's file name.
    void progress(int64_t current, int64_t total, const std::string& path,
                  const std::optional<QString>& display = std::nullopt);

    // Hands one piece of the answer to the owner before the job ends (a list
    // whose rows are worth showing as they come); the owner gets them in order,
    // all before the job's end, and none from a job that was stopped.
    void part(const QVariant& piece);

    // The same job (stop flag and recorded position) whose reports only
    // record the position: for work that reports far more often than a
    // window can show, whose owner reads at() on a timer instead of taking a
    // signal per step.
    JobContext recording_only() const;
    // The same job whose reports still record every position but reach the
    // owner at `pace` (the first and the last step, and one per interval):
    // for work whose owner shows each report as it comes.
    JobContext paced(ProgressPace pace = ProgressPace()) const;

    // The same as the domain's callback types take them.
    std::function<void(int64_t, int64_t, const std::string&)> progress_hook();
    std::function<bool()> stop_test() const;

private:
    friend class BackgroundJob;
    friend class JobWorker;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<bool>> ended_;  // set on the job's thread once its end was reported
    std::shared_ptr<std::mutex> at_mutex_;
    std::shared_ptr<std::optional<Position>> at_;
    std::function<void(int, int, const QString&)> emit_progress_;
    std::function<void(const QVariant&)> emit_part_;
    std::shared_ptr<ProgressPace> pace_;
};

// Test seam: called on a job's thread with its context each time the job
// reports progress, before the report goes out (a job parked there until it
// is asked to stop stands for work that only a stop ends). Only tests set it.
void set_progress_hook_for_tests(std::function<void(const JobContext&)> hook);

// The worker object living on the job's thread; internal to BackgroundJob.
class JobWorker : public QObject {
    Q_OBJECT
public:
    JobWorker(std::string thread_name, std::function<QVariant(JobContext&)> fn, JobContext context,
              bool stops_statements = false);

public slots:
    void run();

signals:
    void progress(int current, int total, const QString& name);
    void part(const QVariant& piece);
    void finished(const QVariant& result);
    void cancelled();
    void failed(const QString& message);

private:
    void report_failure(std::exception_ptr failure);

    std::string thread_name_;
    std::function<QVariant(JobContext&)> fn_;
    JobContext context_;
    bool stops_statements_ = false;
};

// One job at a time on a thread with a fixed name. Owned by a page, panel or
// controller; destroying it stops and joins a running job.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    using Position = JobContext::Position;

    explicit BackgroundJob(QString thread_name, QObject* parent = nullptr);
    ~BackgroundJob() override;

    const QString& thread_name() const { return thread_name_; }
    // A job thread exists and is running.
    bool busy() const;
    // Runs fn on a new thread; false, and nothing starts, while a job runs.
    // fn runs in no unit of work of its own: open one inside it.
    bool start(std::function<QVariant(JobContext&)> fn);
    // The newest request wins: a running job is asked to stop and left to end
    // on its own thread, reporting nothing, and fn starts at once. For reads
    // and short writes whose statements stop with the job.
    void restart(std::function<QVariant(JobContext&)> fn);
    // Starts fn, or, while a job runs, makes it the one job that follows the
    // running one (replacing any that waits); the running job still reports.
    // For reads asked for again while one runs (a page told of a commit
    // during a scan): stopping the running read each time would starve it.
    void request(std::function<QVariant(JobContext&)> fn);
    // A job runs or waits to follow the running one.
    bool loading() const { return busy() || next_ != nullptr; }
    // The running job is done on its thread and its end waits in this job's
    // queue. For tests that keep the window busy while an answer is on its
    // way (loading() stays true until the answer is handed over).
    bool answer_waiting() const { return thread_ && context_.ended_->load(); }
    // A job dropped by restart() still ends on its thread (it reports nothing).
    bool dropped_running() const;
    // From now on the catalogue statements of this job's runs end as soon as
    // it is asked to stop (a stopped read ends as cancelled). Only for work
    // that leaves nothing half done when its unit of work rolls back.
    void set_stops_statements(bool on) { stops_statements_ = on; }
    bool stops_statements() const { return stops_statements_; }
    // For work that may hang without end inside one system call (a look at a
    // drive that stopped answering) and leaves nothing half done: stop()
    // waits for it a moment, then leaves its thread to end on its own,
    // reporting nothing, so that closing the window never waits on a disk.
    void set_left_running_when_hung(bool on) { left_running_when_hung_ = on; }
    // Asks a running job to stop without waiting; false when nothing runs.
    bool cancel();
    // Asks a running job to stop and joins its thread; harmless when idle,
    // safe to call twice. No signal is emitted for a job ended this way.
    void stop();
    // The last reported (current, total, path) of the running job.
    std::optional<Position> at() const;
    // Blocks until the running job has reported its end, handing over its
    // reports on the way; returns at once when nothing runs. For tests, which
    // need a job's answers without turning the whole event loop.
    void wait();

signals:
    // A job's thread was started (by start, restart, or request now or as the
    // follower of the running job), on the owner's thread.
    void started();
    void progress(int current, int total, const QString& name);
    void part(const QVariant& piece);
    void finished(const QVariant& result);
    void cancelled();
    void failed(const QString& message);

private:
    void _teardown();
    void _retire();
    void _start_next();
    void _collect_retired();
    void _join_retired();
    void _leave_hung_threads();

    QString thread_name_;
    QPointer<QThread> thread_;
    // Threads whose job has reported its end and that are still winding down:
    // joined only when the job is stopped or destroyed, never on the way out
    // of a report (a join waits for the thread to be scheduled, and on a busy
    // machine that is a visible stall of the owner's thread).
    std::vector<QPointer<QThread>> retired_;
    JobContext context_;
    bool stops_statements_ = false;
    bool left_running_when_hung_ = false;
    std::function<QVariant(JobContext&)> next_;
};

// Typed face of a BackgroundJob for owners that want R, not a QVariant.
// R needs Q_DECLARE_METATYPE.
template <class R>
class Job {
public:
    explicit Job(BackgroundJob* job) : job_(job) {}

    bool start(std::function<R(JobContext&)> fn)
    {
        return job_->start([fn = std::move(fn)](JobContext& ctx) { return QVariant::fromValue(fn(ctx)); });
    }
    void restart(std::function<R(JobContext&)> fn)
    {
        job_->restart([fn = std::move(fn)](JobContext& ctx) { return QVariant::fromValue(fn(ctx)); });
    }
    void request(std::function<R(JobContext&)> fn)
    {
        job_->request([fn = std::move(fn)](JobContext& ctx) { return QVariant::fromValue(fn(ctx)); });
    }
    // Calls on_done with the typed result, on the job owner's thread.
    template <class Receiver, class F>
    void on_finished(Receiver* receiver, F&& on_done)
    {
        QObject::connect(job_, &BackgroundJob::finished, receiver,
                         [f = std::forward<F>(on_done)](const QVariant& v) { f(v.value<R>()); });
    }
    BackgroundJob* operator->() const { return job_; }
    BackgroundJob* get() const { return job_; }

private:
    BackgroundJob* job_;
};

}  // namespace keldary::ui
