#pragma once
// The program's log: one rotating file ("keldary.log" in the data folder's
// "logs"), the console when the process has one, named loggers, Qt's own
// messages, errors that escape a thread, and a native crash dump that the next
// start folds into the log.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldary::log {

enum class Level { NotSet = 0, Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

inline constexpr const char* LOG_NAME = "keldary.log";
inline constexpr const char* CRASH_NAME = "crash.log";
inline constexpr const char* LEVEL_VARIABLE = "KELDARY_LOG_LEVEL";
inline constexpr std::uintmax_t MAX_BYTES = 2000000;
inline constexpr int BACKUP_COUNT = 4;
// The migration runner's step messages; held at WARNING whatever the level.
inline constexpr const char* RUNNER_LOGGER = "keldary.db.migrations.runner";

class Logger {
public:
    explicit Logger(std::string name);
    const std::string& name() const { return name_; }
    bool enabled(Level level) const;
    // trace: the error and its trace, written on the lines after the message.
    void write(Level level, const std::string& message, const std::string& trace = {}) const;
    void debug(const std::string& m) const { write(Level::Debug, m); }
    void info(const std::string& m) const { write(Level::Info, m); }
    void warning(const std::string& m) const { write(Level::Warning, m); }
    void error(const std::string& m) const { write(Level::Error, m); }
    void critical(const std::string& m) const { write(Level::Critical, m); }
    // Logs at ERROR with the exception's kind, message and trace on the following lines.
    void exception(const std::string& m, const std::exception& e) const;
    void exception(const std::string& m, const std::exception_ptr& e) const;
    // The exception being handled (call inside a catch block).
    void exception(const std::string& m) const;

    // Internal: effective level, recomputed when levels change.
    void _refresh() const;

private:
    std::string name_;
    mutable int effective_ = 0;
};

// The logger of a module, e.g. get("keldary.domain.scanner"). Loggers live for the process.
const Logger& get(const std::string& name);

const char* level_name(Level level);
// Level from a text: any case, blanks trimmed; CRITICAL/FATAL, ERROR,
// WARNING/WARN, INFO, DEBUG, NOTSET; anything else gives INFO.
Level parse_level(const std::string& text);
// The configured level: parse_level of KELDARY_LOG_LEVEL (INFO when unset).
Level configured_level();
// Sets the root level (name "") or one logger's own level (applies to its
// descendants unless they have their own).
void set_level(const std::string& name, Level level);

// One record as handlers see it.
struct Record {
    std::chrono::system_clock::time_point time;
    Level level;
    std::string thread;
    std::string logger;
    std::string message;
    std::string trace;
};
// "2026-08-10 21:30:00,123 WARNING  [MainThread] keldary.db.backup: text"
// plus the trace on following lines; no final newline.
std::string format_record(const Record& record);

// The error and its trace as written under a record.
std::string trace_of(const std::exception& e);
std::string trace_of(const std::exception_ptr& e);

// Opens the log (first thing the process does). Returns the log file's path,
// or absent when it could not be opened; later calls return the same path.
std::optional<std::filesystem::path> configure();
// Where the log and the crash dump are written (the folder is created).
std::filesystem::path log_file();
std::filesystem::path crash_file();
// Whether the process has a standard error stream (fd 2 open).
bool console_available();

// Logs an error that reached the top of a thread: "unhandled exception" on
// the main thread, "unhandled exception in thread <name>" elsewhere, CRITICAL.
void report_unhandled(const std::exception_ptr& e);

// Runs f; an exception escaping it is logged by report_unhandled and goes no
// further. For Qt slots and thread entries, where an exception would end the
// process.
template <class F>
void guard(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
        report_unhandled(std::current_exception());
    }
}

// Collects the records written while it lives, whatever the level (tests).
class Capture {
public:
    explicit Capture(Level level = Level::NotSet);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Record> records() const;
    // Records whose message starts with the given text.
    std::vector<Record> matching(const std::string& prefix) const;

private:
    int id_;
    Level old_root_;
};

// A log file that rolls over before a record would bring it to max_bytes.
class RotatingFile {
public:
    RotatingFile(std::filesystem::path path, std::uintmax_t max_bytes, int backup_count);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;
    // Opens for appending; throws std::filesystem::filesystem_error on failure.
    void open();
    // Writes one record (text with its newline) whole, rolling over first when needed.
    void write(const std::string& text);
    const std::filesystem::path& path() const { return path_; }

private:
    void roll_over();
    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backup_count_;
    int fd_ = -1;
};

namespace detail {
// Puts the log back to its unconfigured state (tests).
void reset_for_tests();
// The Qt message handler, callable directly (tests).
void install_qt_handler();
}  // namespace detail

}  // namespace keldary::log
