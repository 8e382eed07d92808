#include "app/render.h"

#include "app/entry.h"
#include "app/startup.h"
#include "base/errors.h"
#include "base/paths.h"
#include "db/engine.h"
#include "ui/kit/theme.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace keldary::self_check {

namespace {

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Waits while the safety page's read is in flight: until it loads, fails or
// the timeout passes.
void wait_for_safety(ui::SafetyPageBase& page, int timeout_ms)
{
    if (!page.busy()) return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    const auto on_loaded = QObject::connect(&page, &ui::Page::loaded, &loop, &QEventLoop::quit);
    const auto on_failed = QObject::connect(&page, &ui::SafetyPageBase::failed, &loop, &QEventLoop::quit);
    const auto on_timeout = QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    loop.exec();
    timer.stop();
    QObject::disconnect(on_loaded);
    QObject::disconnect(on_failed);
    QObject::disconnect(on_timeout);
}

// Where a display exists, the platform is left as the system chooses (its
// own fonts). A machine without any display, such as a build server, would
// otherwise abort in Qt's start-up before anything is drawn; there the
// off-screen platform draws the same window.
void choose_platform_without_display()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

}  // namespace

const std::map<std::string, std::string>& RENDER_LOCALES()
{
    static const std::map<std::string, std::string> locales{{"de", "de_DE"}, {"en", "en_US"}};
    return locales;
}

int render(const std::string& destination, const std::optional<std::string>& section,
           const std::optional<std::string>& language, const RenderOptions& options)
{
    // An unknown key is a caller's error; nothing is opened or drawn for it.
    std::optional<ui::Section> target;
    if (section) {
        target = ui::section_from_key(QString::fromStdString(*section));
        if (!target) throw ValueError("'" + *section + "' is not a section key");
    }

    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (QCoreApplication::instance()) throw RuntimeError("the off-screen render needs a widget application");
        static int argc = 1;
        static char name[] = "keldary";
        static char* argv[] = {name, nullptr};
        choose_platform_without_display();
        owned = std::make_unique<Application>(argc, argv);
        app = owned.get();
    }
    app->setApplicationName(QString::fromLatin1(APP_NAME));
    app->setOrganizationName(QString::fromLatin1(ORG_NAME));

    ui::theme::apply(*app);
    const auto& locales = RENDER_LOCALES();
    const auto found = locales.find(language.value_or("de"));
    apply_language(*app, QLocale(QString::fromStdString(found != locales.end() ? found->second : locales.at("de"))));

    auto engine = db::init();

    bool written = false;
    {
        ui::MainWindow window(options.factory);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        // A remembered maximised window would ignore the size.
        window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        window.resize(RENDER_WIDTH, RENDER_HEIGHT);
        if (target) window._select_section(*target);

        window.show();
        QCoreApplication::processEvents();
        // The status totals are read off the GUI thread; the picture shows them.
        QElapsedTimer waited;
        waited.start();
        while (window.totals_pending() && waited.elapsed() < options.safety_timeout_ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();

        if (target == ui::Section::SAFETY) {
            auto* page = qobject_cast<ui::SafetyPageBase*>(window.built_page(ui::Section::SAFETY));
            if (page) {
                wait_for_safety(*page, options.safety_timeout_ms);
                if (!page->has_report() || !page->error().isEmpty()) {
                    const QString reason = page->error().isEmpty() ? QStringLiteral("read timed out") : page->error();
                    window.shutdown();
                    say("could not render data safety: " + reason.toStdString());
                    return 1;
                }
                QCoreApplication::processEvents();
            }
        }

        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        written = window.grab().save(QString::fromStdString(destination));
        window.shutdown();
    }
    say(std::string(written ? "wrote " : "could not write ") + destination);
    return written ? 0 : 1;
}

}  // namespace keldary::self_check
