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

}  // namespace keldary::test
