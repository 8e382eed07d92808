#pragma once
// Window-mode start-up: the application object with its design and language,
// the splash, the catalogue, the main window, the tour offer and the weekly
// database copy.
#include <QLocale>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QCoreApplication;
class QSettings;
class QSplashScreen;
class QTranslator;
class QWidget;

namespace keldary {

class Application;

inline constexpr const char* LANGUAGE_SETTING = "interface/language";
inline constexpr const char* LANGUAGE_SYSTEM = "system";
inline const std::set<std::string> SUPPORTED_LANGUAGES = {"system", "de", "en"};

// Runs the start-up and the event loop; returns the loop's exit status. The
// weekly copy thread is joined before it returns.
int run(int& argc, char** argv);

// The configured application object: names, icon, design and language.
std::unique_ptr<Application> create_application(int& argc, char** argv);
// "de" gives de_DE, "en" en_US, anything else the system locale.
QLocale interface_locale(const QSettings& settings);
// Makes one language current: the translation catalogues and the default
// locale, always together.
void apply_language(QCoreApplication& app, const QLocale& locale);
void _install_translation(QCoreApplication& app, const QLocale& locale);
// The translators this program installed, in installation order, so that a
// later language change takes out exactly these and nobody else's.
std::vector<QTranslator*>& _translators();
void _install_icon(QCoreApplication& app);
std::unique_ptr<QSplashScreen> _startup_splash(QCoreApplication& app);
// The longest the splash stays once the window was shown.
inline constexpr int SPLASH_LONGEST_MS = 1000;
// Closes the splash once the window has painted (at the latest after
// SPLASH_LONGEST_MS) and returns at once: the window's thread never waits
// for the window to be shown.
void _close_splash_when_shown(QSplashScreen& splash, QWidget& window);

}  // namespace keldary
