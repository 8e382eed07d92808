#include "app/startup.h"

#include "app/catalogue_open.h"
#include "app/end_requests.h"
#include "app/entry.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"
#include "db/engine.h"
#include "domain/fileops/move_engine.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace keldary {

namespace {

const log::Logger& logger() { return log::get("keldary.app.startup"); }

}  // namespace

std::vector<QTranslator*>& _translators()
{
    static std::vector<QTranslator*> list;
    return list;
}

QLocale interface_locale(const QSettings& settings)
{
    const QString language =
        settings.value(QString::fromLatin1(LANGUAGE_SETTING), QString::fromLatin1(LANGUAGE_SYSTEM)).toString();
    if (language == QLatin1String("de")) return QLocale(QStringLiteral("de_DE"));
    if (language == QLatin1String("en")) return QLocale(QStringLiteral("en_US"));
    return QLocale::system();
}

void _install_translation(QCoreApplication& app, const QLocale& locale)
{
    QString code = locale.name().section(QLatin1Char('_'), 0, 0);
    // English is the source language of every text; its own catalogue only
    // gives counted texts their singular, so the toolkit's needs none.
    if (code.isEmpty()) code = QStringLiteral("en");
    if (code != QLatin1String("en")) {
        auto* toolkit = new QTranslator(&app);
        if (toolkit->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            app.installTranslator(toolkit);
            _translators().push_back(toolkit);
        } else {
            delete toolkit;
        }
    }
    const QString folder = QString::fromStdString((share_dir() / "translations").string());
    auto* own = new QTranslator(&app);
    if (own->load(QStringLiteral("keldary_") + code, folder)) {
        app.installTranslator(own);
        _translators().push_back(own);
    } else {
        delete own;
    }
}

void apply_language(QCoreApplication& app, const QLocale& locale)
{
    for (QTranslator* t : _translators()) {
        app.removeTranslator(t);
        t->deleteLater();
    }
    _translators().clear();
    // The interface speaks German or English. A system without a language
    // ("C", "POSIX") or with another one gets the English texts, with their
    // counted forms and English numbers ("5,603", not "5603").
    const bool spoken = locale.language() == QLocale::German || locale.language() == QLocale::English;
    const QLocale shown = spoken ? locale : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(shown);
    _install_translation(app, shown);
}

void _install_icon(QCoreApplication&)
{
    std::error_code ec;
    const auto data = share_dir() / "data";
    if (!std::filesystem::is_directory(data, ec)) {
        logger().warning("no application icon found");
        return;
    }
    const auto icon = data / "keldary.ico";
    if (std::filesystem::exists(icon, ec)) QApplication::setWindowIcon(QIcon(QString::fromStdString(icon.string())));
}

std::unique_ptr<Application> create_application(int& argc, char** argv)
{
    auto app = std::make_unique<Application>(argc, argv);
    app->setApplicationName(QString::fromLatin1(APP_NAME));
    app->setOrganizationName(QString::fromLatin1(ORG_NAME));
    app->setApplicationDisplayName(QStringLiteral("KELDARY"));
    _install_icon(*app);
    QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
    // The sheet goes to each window and page, so a design switch never
    // re-styles the whole application at once.
    ui::theme::scope_style_sheets(*app);
    ui::apply_stored_design(&settings);
    apply_language(*app, interface_locale(settings));
    return app;
}

std::unique_ptr<QSplashScreen> _startup_splash(QCoreApplication&)
{
    const ui::SplashColours colours = ui::splash_colours();
    QPixmap picture(520, 220);
    picture.fill(colours.surface);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colours.accent);
        painter.setBrush(colours.accent);
        painter.drawRect(QRect(0, 0, 5, 220));
        QFont title = QApplication::font();
        title.setPointSize(24);
        title.setBold(true);
        title.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        painter.setFont(title);
        painter.setPen(colours.text);
        painter.drawText(QPoint(36, 78), QStringLiteral("KELDARY"));
        QFont small = QApplication::font();
        small.setPointSize(11);
        painter.setFont(small);
        painter.setPen(colours.muted);
        painter.drawText(QPoint(38, 116),
                         QCoreApplication::translate("Application", "Your capture archive, its nights and its safety"));
        painter.drawText(QPoint(38, 174), QCoreApplication::translate("Application", "Opening archive…"));
    }
    auto splash = std::make_unique<QSplashScreen>(picture, Qt::WindowStaysOnTopHint);
    splash->setObjectName(QStringLiteral("startupSplash"));
    splash->show();
    QCoreApplication::processEvents();
    return splash;
}

namespace {

// Closes the splash at the window's first paint. Parented to the splash, so
// it goes with it.
class SplashCloser : public QObject {
public:
    SplashCloser(QSplashScreen* splash, QWidget* window) : QObject(splash), splash_(splash), window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint) {
            window_->removeEventFilter(this);
            // Not from inside the window's paint: the next turn closes it.
            QMetaObject::invokeMethod(splash_, &QWidget::close, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSplashScreen* splash_;
    QPointer<QWidget> window_;
};

}  // namespace

void _close_splash_when_shown(QSplashScreen& splash, QWidget& window)
{
    new SplashCloser(&splash, &window);
    // The splash stays on top: a window that never paints (started minimised)
    // must not leave it there.
    QTimer::singleShot(SPLASH_LONGEST_MS, &splash, &QWidget::close);
}

int run(int& argc, char** argv)
{
    auto app = create_application(argc, argv);
    auto splash = _startup_splash(*app);
    // Busy, damaged, newer or not writable: a window says so and what can be
    // done, instead of a splash that freezes or vanishes.
    auto engine = open_catalogue_at_start(splash.get());
    if (!engine) return EXIT_FAILED;
    // A log the last end left unfolded is folded in behind the window.
    engine->checkpointer().wake();
    // A file run cut off by a crash or a pulled cable is settled before any
    // page reads where the catalogue's files are; while another program
    // writes, that waits for the next start rather than holding the splash.
    try {
        db::LimitLockWait brief(START_LOCK_WAIT);
        db::session_scope([](db::Session& s) { file_ops::recover_interrupted_runs(s); });
    } catch (const std::exception& e) {
        logger().exception("could not settle interrupted file runs", e);
    }
    auto window = std::make_unique<ui::MainWindow>();
    // A logout or a system shutdown closes the window as the user would, so
    // a scan under way keeps what it read instead of being thrown away.
    QPointer<ui::MainWindow> closing(window.get());
    auto end_requests = std::make_unique<EndRequests>([closing] {
        if (closing) closing->close();
        // A question the window asks (a modal dialog) runs a loop of its own
        // that the window's close does not end; every loop ends here.
        QCoreApplication::exit(0);
    });
    window->show();
    logger().info("the window is shown");
    // Not QSplashScreen::finish: it holds the window's thread until the
    // window is reported shown, which some window managers take up to its
    // one-second limit for; the window is on screen then and does not answer.
    _close_splash_when_shown(*splash, *window);
    window->offer_guide_on_first_start();
    // Not a daemon: a copy in progress is stopped and joined before the end.
    // A copy that fails is shown, not only logged: it is often the first sign
    // of a damaged catalogue.
    auto stop_copy = std::make_shared<std::atomic<bool>>(false);
    QPointer<ui::MainWindow> shown(window.get());
    std::thread backup = start_weekly_backup(engine, stop_copy, [shown](const std::exception_ptr& failure) {
        QMetaObject::invokeMethod(
            qApp,
            [shown, failure] {
                if (shown) show_weekly_copy_failure(shown, failure);
            },
            Qt::QueuedConnection);
    });
    struct Join {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } join{backup, *stop_copy};
    // The copy gives way as soon as the close begins, not once the window's
    // work has stopped: on a slow disk its writes would hold up a commit
    // that must finish before the process ends.
    QObject::connect(window.get(), &ui::MainWindow::closing, [stop_copy] { stop_copy->store(true); });
    _start_with_for_tests(*window, [&window] { _close_after_for_tests(*window); });
    const int status = app->exec();
    logger().info("the event loop ended with status " + std::to_string(status));
    // The window is gone from the screen, so the process must follow at once:
    // each step of its end is bounded, and one that still takes long is named.
    _end_step("stopping the weekly database copy", [&] {
        stop_copy->store(true);
        if (backup.joinable()) backup.join();
    });
    _end_step("closing the window", [&] {
        end_requests.reset();
        splash.reset();
        window.reset();
    });
    end_now_if_threads_left_running(status, LEFT_THREADS_GRACE_MS);
    CatalogueEnd closed;
    _end_step("closing the catalogue", [&] { closed = close_catalogue_at_end(engine); });
    if (closed.still_folding.joinable()) {
        // Its disk holds the fold: the toolkit's and the statics' ends would
        // destroy what that thread still uses, and nothing is left to write.
        closed.still_folding.detach();
        logger().info("KELDARY ends with status " + std::to_string(status) + " (the log's fold left running)");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    _end_step("closing the toolkit", [&] { app.reset(); });
    logger().info("KELDARY ends with status " + std::to_string(status));
    return status;
}

}  // namespace keldary
