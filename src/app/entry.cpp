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

#include <QElapsedTimer>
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

int dispatch(int& argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    auto has = [&](const char* flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    if (has(SELF_CHECK)) return self_check::main(_argument_after(args, SELF_CHECK));
    if (has(RENDER)) {
        auto it = std::find(args.begin(), args.end(), RENDER);
        size_t at = size_t(it - args.begin());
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
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    return *(it + 1);
}

int run_main(int argc, char** argv)
{
    log::configure();
    try {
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
        log::report_unhandled(std::current_exception());
        return false;
    }
}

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
    if (took >= NOTICEABLE_MS) logger().info(what + " took " + std::to_string(took) + " ms after the event loop");
}

void _close_after_for_tests(QWidget& window)
{
    const QByteArray value = qgetenv("KELDARY_CLOSE_AFTER_MS");
    if (value.isEmpty()) return;
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0) return;
    QTimer::singleShot(ms, &window, [&window] {
        logger().info("closing the window as KELDARY_CLOSE_AFTER_MS asks");
        window.close();
    });
}

}  // namespace keldary
