#pragma once
// What the assistant tasks' tests share: waiting on a worker thread's answer
// while the event loop runs, and optional pictures for looking at the steps.
#include "support/event_wait.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace keldary::test {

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
