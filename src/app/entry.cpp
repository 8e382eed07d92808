/*
 * Takes the process from its command line to an exit status: run_main prepares the log and the
 * migration copy hook, dispatch picks self-check, render or window, and an exception out of either
 * step becomes EXIT_FAILED. Around that stand the application object, which stops exceptions at
 * event delivery, the weekly database copy on its own thread, and a clock for slow steps at the
 * end. Two helpers steered by environment variables move or close the window for tests; their
 * waiting is done by timers, so it needs a running event loop.
 */
#include "app/entry.h"

#include "app/render.h"
#include "app/self_check.h"
#include "app/startup.h"

#include <clocale>

#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"
#include "base/version.h"
#include "db/backup.h"
#include "db/engine.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/window/main_window.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace keldary {

namespace {

const log::Logger& logger() { return log::get("keldary.app"); }

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int run_window(int& argc, char** argv) { return run(argc, argv); }

// The flags are looked for anywhere among the arguments. The self-check is tested first, so it
// wins when both are given.
int dispatch(int& argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    auto has = [&](const char* flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    if (has(SELF_CHECK)) return self_check::main(_argument_after(args, SELF_CHECK));
    if (has(RENDER)) {
        auto it = std::find(args.begin(), args.end(), RENDER);
        size_t at = size_t(it - args.begin());
        // What follows the flag goes by position: "--render out.png projects en" gives at = 0, the
        // file from args[1], the section from args[2] and the language from args[3]. A language
        // can therefore only be given after a section.
        if (at + 1 >= args.size()) {
            say("--render needs a file to write to");
            return EXIT_USAGE;
        }
        std::optional<std::string> section, language;
        if (at + 2 < args.size()) section = args[at + 2];
        if (at + 3 < args.size()) language = args[at + 3];
        return self_check::render(args[at + 1], section, language);
    }
    return run_window(argc, argv);
}

}  // namespace

std::optional<std::string> _argument_after(const std::vector<std::string>& args, const std::string& flag)
{
    auto it = std::find(args.begin(), args.end(), flag);
    // The end test must come first, as it + 1 may not be formed from the end. With the flag as the
    // only argument, it + 1 is the end and the result is absent.
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

int run_main(int argc, char** argv)
{
    log::configure();
    try {
        // Installed before dispatch, because the paths chosen there can open the catalogue, as the
        // render does through db::init.
        db::install_migration_copy_hook();
        return dispatch(argc, argv);
    } catch (...) {
        log::report_unhandled(std::current_exception());
        return EXIT_FAILED;
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(ORG_NAME);
    setApplicationName(APP_NAME);
    setApplicationDisplayName("KELDARY");
    // Qt switched the process to the user's locale; C libraries we call (cfitsio
    // parsing header values, printf-style texts) must keep reading "2.5" as 2.5.
    std::setlocale(LC_NUMERIC, "C");
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt does not support exceptions travelling through its event loop, so each is stopped at
        // the delivery that raised it; false tells the sender the event was not handled.
        log::report_unhandled(std::current_exception());
        return false;
    }
}

// A failure has two ways back: take_if_due may put it into `failure`, or it may throw and the
// catch keeps what was thrown. A null result means that no failure was reported, not that a copy
// was made.
std::exception_ptr _weekly_backup(db::Engine& engine)
{
    std::exception_ptr failure;
    try {
        if (auto snap = db::take_if_due(engine, &failure)) logger().info("database copied to " + snap->path.string());
    } catch (...) {
        logger().exception("could not copy the database");
        failure = std::current_exception();
    }
    return failure;
}

std::thread start_weekly_backup(std::shared_ptr<db::Engine> engine, std::shared_ptr<const std::atomic<bool>> stop,
                                std::function<void(const std::exception_ptr&)> on_failure)
{
    // The thread's function holds its own shares of the engine and the stop flag, so both outlast
    // a caller that lets go of them early.
    return spawn_thread("keldary-weekly-backup",
                        [engine = std::move(engine), stop = std::move(stop), on_failure = std::move(on_failure)] {
                            // The copy's statements end as soon as the process wants to end.
                            const db::StopStatementsWhen stopping(stop);
                            const std::exception_ptr failure = _weekly_backup(*engine);
                            if (failure && on_failure) log::guard([&] { on_failure(failure); });
                        });
}

void _end_step(const std::string& what, const std::function<void()>& step)
{
    // Long enough to pass over the ordinary, short enough to name what a
    // user waiting for the process to go would notice.
    constexpr int64_t NOTICEABLE_MS = 100;
    QElapsedTimer clock;
    clock.start();
    step();
    const int64_t took = clock.elapsed();
    // A step of 99 ms leaves no line, one of 100 ms does. A step that throws is not logged here;
    // its exception goes on to the caller.
    if (took >= NOTICEABLE_MS) logger().info(what + " took " + std::to_string(took) + " ms after the event loop");
}

void _close_after_for_tests(QWidget& window)
{
    const QByteArray value = qgetenv("KELDARY_CLOSE_AFTER_MS");
    if (value.isEmpty()) return;
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0) return;
    // The window is the timer's context: if it is destroyed first, the lambda does not run and its
    // reference to the window is not used. A value of 0 is accepted and closes at the loop's first
    // chance.
    QTimer::singleShot(ms, &window, [&window] {
        logger().info("closing the window as KELDARY_CLOSE_AFTER_MS asks");
        window.close();
    });
}

namespace {

// Turns until `reached` holds, then runs `then` once; a timer of the window's,
// so it goes with the window.
void when_reached(QWidget& window, std::function<bool()> reached, std::function<void()> then)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, reached = std::move(reached), then = std::move(then)] {
        if (!reached()) return;
        // Stopped before `then` runs, which could turn the event loop itself and let the timer
        // fire again. The deletion is deferred because the running lambda, with the `then` it
        // holds, belongs to this timer's connection.
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start();
}

}  // namespace

// An unknown value, a catalogue without projects or a missing dossier still ends in `there`, so
// the caller is not left waiting for a place that cannot be reached.
void _start_with_for_tests(ui::MainWindow& window, std::function<void()> there)
{
    const QString value = QString::fromLocal8Bit(qgetenv("KELDARY_START_WITH"));
    if (value.isEmpty()) {
        if (there) there();
        return;
    }
    auto arrived = [there = std::move(there)] {
        logger().info("the window is where KELDARY_START_WITH asks");
        if (there) there();
    };
    if (value.startsWith(QLatin1String("scan:"))) {
        // The prefix is five characters long, so "scan:/data/m31" passes "/data/m31". Arrival is
        // reported once _start_scan returns.
        window._start_scan(value.mid(5));
        arrived();
        return;
    }
    if (value != QLatin1String("nights")) {
        logger().warning("KELDARY_START_WITH names nothing known: " + value.toStdString());
        arrived();
        return;
    }
    // Nights are counted as distinct dates, so two sessions on one date count once. On a tie the
    // lower id wins: projects 3 and 7 with 12 dates each give 3. No row gives 0, read below as no
    // project.
    const int64_t project = db::session_scope([](db::Session& s) {
        return s
            .scalar_int("SELECT project_id FROM session WHERE project_id IS NOT NULL GROUP BY project_id"
                        " ORDER BY count(DISTINCT session_date) DESC, project_id LIMIT 1")
            .value_or(0);
    });
    if (project == 0) {
        logger().warning("KELDARY_START_WITH: the catalogue holds no project");
        arrived();
        return;
    }
    window._open_record(QStringLiteral("projects"), project);
    auto* section = qobject_cast<ui::ProjectsSection*>(window.built_page(ui::Section::PROJECTS));
    // Becomes null if the page is destroyed, which both polls take as reached, so they end rather
    // than wait for it. The first poll also compares the project id, since an idle dossier may
    // still show another project.
    QPointer<ui::ProjectDetailPage> dossier = section ? section->dossier() : nullptr;
    if (!dossier) {
        arrived();
        return;
    }
    // The dossier first, then its Nights tab with the reads that tab asks for.
    when_reached(
        window, [dossier, project] { return !dossier || (dossier->project_id() == project && !dossier->loading()); },
        [&window, dossier, arrived] {
            if (dossier) dossier->show_tab(QStringLiteral("nights"));
            when_reached(
                window, [dossier] { return !dossier || !dossier->loading(); }, arrived);
        });
}

}  // namespace keldary
