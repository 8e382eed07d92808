#pragma once
// Waiting in a test for what a worker thread hands to the GUI thread.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace keldary::test {

// Runs the event loop until the condition holds; false after `ms` without it.
template <class F>
bool wait_for(F&& condition, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs the event loop for `ms`, then lets pending layouts finish: what a
// window shows once the reads it started have landed and been laid out.
inline void settle_for(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

}  // namespace keldary::test
