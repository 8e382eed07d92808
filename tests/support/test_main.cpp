// Test entry: a QApplication on the offscreen platform so GUI tests and core
// tests share one main; each test gets a fresh data folder through the fixture
// helpers in test_support.h.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/threads.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTranslator>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // CTest runs test processes in parallel; each gets its own Qt settings
    // folder so one test's saved window state or language cannot leak into another.
    QTemporaryDir config_home;
    if (config_home.isValid()) setenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // English as the program shows it: counted texts take their singular
    // from the English catalogue (a test that wants German installs it on top).
    QTranslator english;
    if (english.load(QStringLiteral("keldary_en"),
                     QString::fromStdString((keldary::share_dir() / "translations").string())))
        QCoreApplication::installTranslator(&english);
    const int status = RUN_ALL_TESTS();
    // A worker some test left to end on its own (a look that does not answer)
    // must not be running while the toolkit and the statics are torn down.
    keldary::end_now_if_threads_left_running(status, 1000, [&] { config_home.remove(); });
    return status;
}
