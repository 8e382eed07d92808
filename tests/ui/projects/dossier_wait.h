#pragma once
// The dossier reads off the GUI thread: tests wait here for its answer to be
// shown before they look at the page.
#include "ui/projects/project_detail.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace keldary::test {

// Runs the event loop until no read of the dossier runs or waits; false when
// that takes longer than `ms`.
inline bool settle(ui::ProjectDetailPage& page, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (page.loading() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !page.loading();
}

}  // namespace keldary::test
