// The design choice on the Settings page, clicked in a window on a real X
// server: what the screen shows must follow each click, read back from the
// server itself. Off screen, a window that never sends what it drew to the
// display looks just as right as one that does.
#include "base/paths.h"
#include "real_display.h"
#include "settings_wait.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page.h"
#include "ui/window/main_window.h"
#include "ui/window/settings_writes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Runs the application's own event loop (not a test's processEvents) until
// the condition holds; false after `ms` without it.
bool wait_in_loop(const std::function<bool()>& condition, int ms)
{
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(25);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.exit(0);
    });
    QTimer::singleShot(ms, &loop, [&] { loop.exit(1); });
    poll.start();
    return loop.exec() == 0;
}

// The share of the window's pixels, as the X server holds them, that are
// light: a dark window has few, a light one most.
double light_share_on_screen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen) return -1.0;
    const QImage image = screen->grabWindow(window.winId()).toImage();
    if (image.isNull()) return -1.0;
    qint64 light = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            ++all;
            if (image.pixelColor(x, y).lightness() >= 128) ++light;
        }
    return all ? double(light) / double(all) : -1.0;
}

bool shows(QWidget& window, const QString& mode)
{
    const double share = light_share_on_screen(window);
    return mode == QLatin1String("light") ? share > 0.6 : (share >= 0.0 && share < 0.4);
}

}  // namespace

TEST(SettingsDesignOnAnXServer, EachClickOnTheDesignChoiceShowsOnScreen)
{
    KELDARY_ON_REAL_DISPLAY();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::TempDataHome home;
    {
        QSettings settings(ORG_NAME, APP_NAME);
        settings.clear();
        settings.setValue(QStringLiteral("appearance/theme"), QStringLiteral("dark"));
    }
    // As the program starts: the sheet on each window part, the stored design.
    theme::scope_style_sheets(*qApp);
    theme::apply(*qApp, QStringLiteral("dark"));

    auto window = std::make_unique<MainWindow>();
    window->resize(1440, 900);
    window->show();
    ASSERT_TRUE(wait_in_loop([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 30000));
    window->_select_section(Section::SETTINGS);
    auto* page = qobject_cast<SettingsPage*>(window->built_page(Section::SETTINGS));
    ASSERT_NE(page, nullptr);
    test::settled(*page);
    ASSERT_TRUE(wait_in_loop([&] { return shows(*window, QStringLiteral("dark")); }, 30000))
        << "light share " << light_share_on_screen(*window);

    // Back and forth, as a user tries both: each click shows its own design.
    for (const char* choice : {"light", "dark", "light"}) {
        const QString mode = QString::fromLatin1(choice);
        SCOPED_TRACE(choice);
        PreferenceButton* button = page->theme_button(mode);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QElapsedTimer shown;
        shown.start();
        // The switch needs a few turns of the loop on any machine; a window
        // that does not repaint shows the old design until something else
        // makes it paint, which in this test is never.
        EXPECT_TRUE(wait_in_loop([&] { return shows(*window, mode); }, 20000))
            << "light share " << light_share_on_screen(*window);
        std::printf("%s shown after %lld ms\n", choice, static_cast<long long>(shown.elapsed()));
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(
            settings_writes::value(QSettings(ORG_NAME, APP_NAME), QStringLiteral("appearance/theme"), {}).toString(),
            mode);
    }
    window->close();
    window.reset();
    theme::scope_style_sheets(*qApp, false);
}
