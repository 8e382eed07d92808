/*
 * Runs a subclass's compute() and turns whatever it throws into a signal: the private cancel error
 * becomes cancelled, everything else becomes failed, while success is announced by compute()
 * itself.
 */
#include "ui/planner/planner_worker.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/threads.h"

#include <QThread>

namespace keldary::ui {

namespace {

// Outside the domain's error hierarchy on purpose: no `catch (KeldaryError&)`
// inside a domain call can swallow it.
struct PlannerRunCancelled {};

const log::Logger& planner_worker_logger() { return log::get("keldary.ui.planner"); }

}  // namespace

void PlannerWorker::before_night(int done, int total, const QDate& night)
{
    // Throwing is the way out of the domain function's loop; run() catches it.
    if (cancel_.load()) throw PlannerRunCancelled{};
    // The count of nights done becomes a 1-based number: 0 done is reported as night 1.
    emit progress(done + 1, total, night.toString(Qt::ISODate));
}

void PlannerWorker::run()
{
    if (QThread* thread = QThread::currentThread(); thread && !thread->objectName().isEmpty())
        set_thread_name(thread->objectName().toStdString());
    try {
        compute();
    } catch (const PlannerRunCancelled&) {
        emit cancelled();
    } catch (const KeldaryError& e) {
        // Expected domain errors are logged as warnings, while other exceptions below are logged
        // as unhandled.
        planner_worker_logger().warning("planner run failed: " + e.report());
        emit failed(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        planner_worker_logger().exception("unhandled exception in thread " + current_thread_name(), e);
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        log::report_unhandled(std::current_exception());
        emit failed(QStringLiteral("unknown error"));
    }
}

}  // namespace keldary::ui
