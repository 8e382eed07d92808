#pragma once
// Process entry: opens the log, reads the command line and runs the
// self-check, the off-screen render or the window; returns the exit status.
#include <QApplication>

#include <atomic>
#include <exception>
#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldary {

namespace db {
class Engine;
}
namespace ui {
class MainWindow;
}

inline constexpr const char* SELF_CHECK = "--self-check";
inline constexpr const char* RENDER = "--render";

// Exit statuses: 0 success; 1 a failed check or render, or an error that
// reached the top; 2 "--render" without a file name.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// The argument right after the first occurrence of flag; absent when flag is
// missing or last.
std::optional<std::string> _argument_after(const std::vector<std::string>& args, const std::string& flag);

int run_main(int argc, char** argv);

// The application object: an exception escaping an event handler or a slot
// is logged ("unhandled exception") instead of ending the process.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Takes the weekly database copy when one is due; never throws. A copy that
// was due and failed is handed back (logged already).
std::exception_ptr _weekly_backup(db::Engine& engine);
// Starts _weekly_backup on the (joinable, never detached) thread
// "keldary-weekly-backup"; join it before the process ends. Setting `stop`
// ends a copy in progress within moments, leaving no partial copy behind (the
// copy stays due and a later start takes it). `on_failure`, when given, hears
// of a failed copy on that thread; a stopped copy has not failed.
std::thread start_weekly_backup(std::shared_ptr<db::Engine> engine, std::shared_ptr<const std::atomic<bool>> stop,
                                std::function<void(const std::exception_ptr&)> on_failure = {});

// How long the end of the process waits for worker threads a stop left
// running before it ends without them.
inline constexpr int LEFT_THREADS_GRACE_MS = 300;
// A step of the process's end after the event loop: run, and named in the log
// with its duration when it took long (the window is gone by then, and the
// log is the only witness of a process that lingers).
void _end_step(const std::string& what, const std::function<void()>& step);
// With KELDARY_CLOSE_AFTER_MS set to a number of milliseconds, the window
// closes itself that long after the event loop starts, as a user's close
// would: how tests end the real program.
void _close_after_for_tests(QWidget& window);
// With KELDARY_START_WITH set, the window is first brought where a test or a
// benchmark wants to close it, as a user's clicks would bring it there:
// "nights" opens the project with the most nights on its Nights tab and waits
// for its reads; "scan:<folder>" starts a scan of <folder>. The log says when
// it is there ("the window is where KELDARY_START_WITH asks"), and `there`
// runs then (at once when the variable is not set).
void _start_with_for_tests(ui::MainWindow& window, std::function<void()> there);

}  // namespace keldary
