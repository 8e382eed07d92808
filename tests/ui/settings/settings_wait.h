#pragma once
// The settings page reads off the GUI thread: tests wait here for its answer
// to be shown before they look at the page.
#include "support/event_wait.h"
#include "ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace keldary::test {

// Runs the event loop until no read of the page runs or waits.
inline void settled(ui::SettingsPage& page)
{
    ASSERT_TRUE(wait_for([&] { return !page.loading(); }, 30000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace keldary::test
