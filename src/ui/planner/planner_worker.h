#pragma once
// The shape both planner workers share: a QObject that runs one multi-night
// computation on the thread it was moved to, can be cancelled between two
// nights, and ends with exactly one of finished, failed or cancelled. moc
// cannot template signals, so the typed `finished` lives in each subclass and
// everything else here.
//
// `cancel()` is called directly from the GUI thread while `run()` is busy on
// the worker's thread; it must not wait for the worker's event queue, so the
// flag is an atomic, read before every night.
#include <QDate>
#include <QObject>
#include <QString>

#include <atomic>

namespace keldary::ui {

class PlannerWorker : public QObject {
    Q_OBJECT
public:
    explicit PlannerWorker(QObject* parent = nullptr) : QObject(parent) {}

    // Asks the run to stop before its next night; calling it again changes nothing.
    void cancel() { cancel_.store(true); }
    bool cancel_requested() const { return cancel_.load(); }

public slots:
    // Runs the computation on the calling thread (the owner connects the
    // thread's `started` here). Nothing leaves this function as an exception.
    void run();

signals:
    void failed(const QString& message);
    void cancelled();
    // The 1-based number of the night about to be computed, the night count,
    // and that night as ISO text.
    void progress(int current, int total, const QString& night);

protected:
    // The progress hook: ends the run (with a private error no domain
    // function raises) when a cancel was asked for, else reports the night.
    void before_night(int done, int total, const QDate& night);
    // Calls the domain function with `before_night` as its hook and emits the
    // typed `finished` with the result.
    virtual void compute() = 0;

private:
    std::atomic<bool> cancel_{false};
};

}  // namespace keldary::ui
