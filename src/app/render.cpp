#include "app/render.h"

#include "app/entry.h"
#include "app/startup.h"
#include "base/errors.h"
#include "base/paths.h"
#include "db/engine.h"
#include "ui/kit/theme.h"
#include "ui/planner/planner_page.h"
#include "ui/projects/project_page.h"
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

// How long the picture of the projects section waits for its list and dossier.
constexpr int PROJECTS_TIMEOUT_MS = 60000;

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Waits while a page's background read is in flight: until it loads, fails
// or the timeout passes.
void wait_for_load(ui::LoadingPage& page, int timeout_ms)
{
    if (!page.busy()) return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    const auto on_loaded = QObject::connect(&page, &ui::Page::loaded, &loop, &QEventLoop::quit);
    const auto on_failed = QObject::connect(&page, &ui::LoadingPage::failed, &loop, &QEventLoop::quit);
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

        // The shown page may read in the background (the overview at every
        // start, the data-safety page): the picture waits for its figures.
        const auto shown = window._current_section();
        auto* loading = shown ? qobject_cast<ui::LoadingPage*>(window.built_page(*shown)) : nullptr;
        if (loading) {
            wait_for_load(*loading, options.safety_timeout_ms);
            if (loading->busy() || !loading->error().isEmpty()) {
                const QString reason = loading->error().isEmpty() ? QStringLiteral("read timed out") : loading->error();
                const std::string what =
                    *shown == ui::Section::SAFETY ? "data safety" : ui::section_key(*shown).toStdString();
                window.shutdown();
                say("could not render " + what + ": " + reason.toStdString());
                return 1;
            }
            QCoreApplication::processEvents();
        }

        // The projects section reads its rail off the GUI thread and then opens
        // the first project: the picture shows both, or what stood after a minute.
        if (auto* projects = shown ? qobject_cast<ui::ProjectsSection*>(window.built_page(*shown)) : nullptr) {
            QElapsedTimer settling;
            settling.start();
            while (!projects->settled() && settling.elapsed() < PROJECTS_TIMEOUT_MS) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(1);
            }
            QCoreApplication::processEvents();
            // The dossier arrives last, from its read thread; its overview's
            // splitters settle their heights over a few rounds of layout.
            for (int i = 0; i < 10; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
        }

        // The planner reads its lists and then the chosen night off the GUI
        // thread: the picture shows the night drawn.
        if (auto* planner = shown ? qobject_cast<ui::PlannerPage*>(window.built_page(*shown)) : nullptr) {
            QElapsedTimer settling;
            settling.start();
            while ((planner->reading() || planner->plan_loading()) && settling.elapsed() < options.safety_timeout_ms) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(1);
            }
            QCoreApplication::processEvents();
        }

        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        written = window.grab().save(QString::fromStdString(destination));
        window.shutdown();
    }
    say(std::string(written ? "wrote " : "could not write ") + destination);
    return written ? 0 : 1;
}

}  // namespace keldary::self_check
