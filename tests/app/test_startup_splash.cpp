// The splash at the start gives way to the window without holding the
// window's thread until the window is reported shown.
#include "app/startup.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QWidget>

using namespace keldary;

namespace {

std::unique_ptr<QSplashScreen> shown_splash()
{
    QPixmap picture(40, 20);
    picture.fill(Qt::black);
    auto splash = std::make_unique<QSplashScreen>(picture);
    splash->show();
    return splash;
}

}  // namespace

// A window not yet shown stands for one whose window manager has not reported
// it shown: the call returns with the splash still up instead of waiting for
// that, and the splash goes at the window's first paint.
TEST(StartupSplash, GivesWayAtTheWindowsFirstPaintWithoutWaitingForIt)
{
    auto splash = shown_splash();
    QWidget window;
    window.resize(200, 100);
    _close_splash_when_shown(*splash, window);
    EXPECT_TRUE(splash->isVisible());
    window.show();
    EXPECT_TRUE(test::wait_for([&] { return !splash->isVisible(); }, 30000));
}

// Started minimised or never painted: the splash, which stays on top, does
// not stay for good.
TEST(StartupSplash, GoesEvenWhenTheWindowNeverPaints)
{
    auto splash = shown_splash();
    QWidget window;
    _close_splash_when_shown(*splash, window);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(test::wait_for([&] { return !splash->isVisible(); }, 30000));
    EXPECT_FALSE(window.isVisible());
}

// The splash ends before the window (an early end of the start): nothing is
// left behind that reaches for it.
TEST(StartupSplash, ASplashGoneFirstLeavesNothingBehind)
{
    auto splash = shown_splash();
    QWidget window;
    _close_splash_when_shown(*splash, window);
    splash.reset();
    window.show();
    QPointer<QWidget> alive(&window);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(alive);
}
