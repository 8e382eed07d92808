#include "ui/safety/safety_worker.h"

#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"

namespace keldary::ui {

SafetyRead default_safety_read()
{
    return [] { return db::session_scope([](db::Session& s) { return safety::overview(s); }); };
}

void SafetyWorker::run()
{
    // Nothing may leave the thread's entry point: every failure is reported.
    try {
        // The unit of work closes before the result is sent.
        safety::SafetyOverview snapshot = read_ ? read_() : default_safety_read()();
        emit finished(snapshot);
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("unknown error"));
    }
}

SafetyController::SafetyController(QObject* parent, SafetyRead read) : QObject(parent), read_(std::move(read))
{
    qRegisterMetaType<safety::SafetyOverview>();
}

SafetyController::~SafetyController() { stop(); }

void SafetyController::start()
{
    if (stopped_) return;
    if (thread_) {
        pending_ = true;
        return;
    }
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("safety-overview"));
    auto* worker = new SafetyWorker(read_);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, [worker] {
        set_thread_name("safety-overview");
        worker->run();
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(
        worker, &SafetyWorker::finished, this,
        [this](const safety::SafetyOverview& snapshot) { result([&] { emit finished(snapshot); }); },
        Qt::QueuedConnection);
    connect(
        worker, &SafetyWorker::failed, this, [this](const QString& message) { result([&] { emit failed(message); }); },
        Qt::QueuedConnection);
    thread_ = thread;
    emit started();
    thread->start();
}

template <class Emit>
void SafetyController::result(Emit&& emit_result)
{
    end_thread();
    if (stopped_) return;
    emit_result();
    if (pending_ && !stopped_) {
        pending_ = false;
        start();
    }
}

void SafetyController::end_thread()
{
    QThread* thread = thread_;
    thread_ = nullptr;
    if (!thread) return;
    stop_thread(thread);
    thread->deleteLater();
}

void SafetyController::stop()
{
    stopped_ = true;
    pending_ = false;
    end_thread();
}

}  // namespace keldary::ui
