#pragma once
// What the assistant tasks' tests share: waiting on a worker thread's answer
// while the event loop runs, and optional pictures for looking at the steps.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <string>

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

// Writes the widget's picture to $KELDARY_SHOTS/name when that is set.
inline void save_shot(QWidget* w, const std::string& name)
{
    const char* dir = std::getenv("KELDARY_SHOTS");
    if (!dir) return;
    // Rows added while the page is shown are laid out on the next pass of the loop.
    QApplication::processEvents();
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

}  // namespace keldary::test
