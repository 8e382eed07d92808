/*
 * Takes log messages from named loggers, from Qt and from the last-resort error hooks, and writes
 * each as one formatted record to the console, a rotating file and any test captures. A logger
 * first compares the level with its cached threshold; what passes goes through dispatch, which
 * serialises the output. configure() sets the levels, opens the file, installs the hooks and folds
 * in the crash dump a previous run left behind. All of it shares one State object, with separate
 * locks for output, for loggers and levels, and for configuration.
 */
#include "base/logs.h"

#include "base/errors.h"
#include "base/paths.h"
#include "base/stacks.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/version.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

namespace keldary::log {

namespace fs = std::filesystem;

namespace {

using Handler = std::function<void(const Record&, const std::string&)>;

// Everything the log shares between threads. Entries in loggers are not removed, even by
// reset_for_tests, so references handed out by get() stay valid. The output targets (console,
// file, handlers) are changed under write_mutex, the registry and levels under logger_mutex.
struct State {
    // Recursive so that a log call made on the same thread while a record is being written, from a
    // handler for instance, does not deadlock.
    std::recursive_mutex write_mutex;  // one record at a time, whole
    std::mutex logger_mutex;           // the logger registry and levels
    std::map<std::string, std::unique_ptr<Logger>> loggers;
    std::map<std::string, int> levels;  // explicit levels by logger name
    int root_level = int(Level::Warning);
    std::vector<std::pair<int, Handler>> handlers;
    int next_handler = 1;
    bool console = false;
    std::unique_ptr<RotatingFile> file;
    std::optional<fs::path> log_path;
    std::mutex config_mutex;
    int crash_fd = -1;
    bool crash_armed = false;
    bool qt_installed = false;
    QtMessageHandler previous_qt = nullptr;
    bool hooks_installed = false;
    std::terminate_handler previous_terminate = nullptr;
};

State& state()
{
    static State* s = new State;  // never destroyed: threads may log during exit
    return *s;
}

const Logger& self_log() { return get("keldary.logs"); }

// Finds the nearest explicit level by cutting the name at its dots: for "a.b.c" it tries "a.b.c",
// "a.b" and "a", then falls back to the root level. An entry of NotSet counts as no entry. It
// takes no lock itself, so logger_mutex must already be held.
int effective_level_of(const std::string& name)
{
    auto& s = state();
    std::string n = name;
    for (;;) {
        auto it = s.levels.find(n);
        if (it != s.levels.end() && it->second != int(Level::NotSet)) return it->second;
        auto dot = n.rfind('.');
        if (dot == std::string::npos) break;
        n.resize(dot);
    }
    return s.root_level;
}

// A change to one name can alter the threshold of every logger below it, so all the cached ones
// are worked out again. Call with logger_mutex held.
void refresh_all_locked()
{
    for (auto& [name, logger] : state().loggers) logger->_refresh();
}

// A write may take only part of the text, so the loop goes on from where the kernel stopped.
// Errors other than an interrupted call drop the rest silently, since the log has nowhere to
// report its own failure.
void write_fd(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// The line is formatted before the lock is taken, so slow formatting does not hold up other
// threads. The lock then spans all targets, which keeps records whole and in the same order in
// each.
void dispatch(const Record& record)
{
    auto& s = state();
    std::string line = format_record(record);
    std::lock_guard lock(s.write_mutex);
    bool any = false;
    if (s.console) {
        write_fd(2, line + "\n");
        any = true;
    }
    // A failing file must not throw into the code that merely wanted to log, so the error goes to
    // the console, if there is one, and the program carries on.
    if (s.file) {
        try {
            s.file->write(line + "\n");
        } catch (const std::exception& e) {
            if (console_available()) write_fd(2, std::string("--- logging error: ") + e.what() + "\n");
        }
        any = true;
    }
    for (auto& [id, handler] : s.handlers) {
        handler(record, line);
        any = true;
    }
    // Before the log is configured, warnings and worse still reach the console.
    if (!any && record.level >= Level::Warning && console_available()) write_fd(2, line + "\n");
}

// The demangled name is allocated with malloc and is null on failure; free accepts both cases, and
// the raw name serves as the fallback.
std::string type_name(const std::type_info& info)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : info.name();
    std::free(demangled);
    return name;
}

void qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Level level = Level::Info;
    switch (type) {
    case QtDebugMsg: level = Level::Debug; break;
    case QtInfoMsg: level = Level::Info; break;
    case QtWarningMsg: level = Level::Warning; break;
    case QtCriticalMsg: level = Level::Error; break;
    case QtFatalMsg: level = Level::Critical; break;
    }
    std::string text = message.toStdString();
    if (context.file && *context.file)
        text += " (" + std::string(context.file) + ":" + std::to_string(context.line) + ")";
    // Each record is written with one unbuffered write, so it is on disk before
    // Qt aborts after a fatal message.
    get("qt").write(level, text);
}

// Runs on the thread that is going down. The exception in flight, if there is one, supplies the
// trace; without one the cause was something else, such as destroying a thread still joinable.
void on_terminate()
{
    auto& s = state();
    if (auto e = std::current_exception()) {
        get("keldary.logs")
            .write(Level::Critical,
                   stacks::current_tid() == stacks::main_tid()
                       ? std::string("unhandled exception")
                       : "unhandled exception in thread " + current_thread_name(),
                   trace_of(e));
    } else {
        get("keldary.logs").write(Level::Critical, "terminate called without an active exception");
    }
    // A terminate handler may not return. The earlier handler gets its turn after the record is
    // written, and abort follows should it come back.
    if (s.previous_terminate && s.previous_terminate != on_terminate) s.previous_terminate();
    std::abort();
}

// The flag keeps a second call from recording on_terminate as its own predecessor.
void install_exception_hooks()
{
    auto& s = state();
    if (s.hooks_installed) return;
    s.previous_terminate = std::set_terminate(on_terminate);
    s.hooks_installed = true;
}

// The crash file of the previous run becomes one CRITICAL record, then goes.
void report_previous_crash()
{
    fs::path path;
    QByteArray bytes;
    try {
        path = crash_file();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;  // nothing to fold in (or unreadable: leave it)
        char buf[65536];
        size_t n;
        bool failed = false;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, qsizetype(n));
        if (std::ferror(f)) failed = true;
        std::fclose(f);
        // Returning here leaves the dump on disk, so a later run can try again; removal comes only
        // after a complete read.
        if (failed) return;
    } catch (...) {
        return;
    }
    // Undecodable bytes become U+FFFD rather than an error.
    std::string text = trim(QString::fromUtf8(bytes)).toStdString();
    // Arming creates the file even if nothing is ever written to it, so an empty one is no sign of
    // a crash. It is removed without a record.
    if (!text.empty())
        self_log().critical("the previous run ended in a crash below the program's error handling; its crash dump:\n" +
                            text);
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) self_log().warning("could not remove " + path.string());
}

// Failure to arm is logged and otherwise ignored: the program runs without a crash dump. On
// success the descriptor must stay open for as long as the handlers are armed, so State keeps it.
void install_crash_dump()
{
    auto& s = state();
    if (s.crash_armed) return;
    try {
        fs::path path = crash_file();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw fs::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
        if (!stacks::arm_crash_dump(fd)) {
            ::close(fd);
            throw std::runtime_error("the signal handlers could not be installed");
        }
        s.crash_fd = fd;
        s.crash_armed = true;
    } catch (const std::exception& e) {
        self_log().write(Level::Error, "could not arm the crash dump", trace_of(e));
    }
}

}  // namespace

// ---- loggers -----------------------------------------------------------------

Logger::Logger(std::string name) : name_(std::move(name)) {}

// Stores the threshold atomically so that enabled() can read it on any thread without taking
// logger_mutex. Relaxed order is enough because no other data depends on it.
void Logger::_refresh() const { __atomic_store_n(&effective_, effective_level_of(name_), __ATOMIC_RELAXED); }

bool Logger::enabled(Level level) const { return int(level) >= __atomic_load_n(&effective_, __ATOMIC_RELAXED); }

// The level is tested before the time, the thread name or the strings are gathered, so a message
// below the threshold costs little more than one atomic load.
void Logger::write(Level level, const std::string& message, const std::string& trace) const
{
    if (!enabled(level)) return;
    Record r{std::chrono::system_clock::now(), level, current_thread_name(), name_, message, trace};
    dispatch(r);
}

void Logger::exception(const std::string& m, const std::exception& e) const { write(Level::Error, m, trace_of(e)); }

void Logger::exception(const std::string& m, const std::exception_ptr& e) const { write(Level::Error, m, trace_of(e)); }

// Meant for use inside a catch block. Elsewhere there is no current exception, and the record is
// written without a trace.
void Logger::exception(const std::string& m) const { exception(m, std::current_exception()); }

// Creates the logger on first use, with its threshold already worked out, and returns the same
// object for that name from then on. The map owns it through a pointer, so callers may keep the
// reference.
const Logger& get(const std::string& name)
{
    auto& s = state();
    std::lock_guard lock(s.logger_mutex);
    auto& slot = s.loggers[name];
    if (!slot) {
        slot = std::make_unique<Logger>(name);
        slot->_refresh();
    }
    return *slot;
}

const char* level_name(Level level)
{
    switch (level) {
    case Level::NotSet: return "NOTSET";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    case Level::Critical: return "CRITICAL";
    }
    return "INFO";
}

// Ignores case and surrounding space, so " warn " gives Warning. Empty or unknown text gives Info,
// which is also what an unset variable leads to in configured_level().
Level parse_level(const std::string& text)
{
    std::string t = trim(text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (t == "CRITICAL" || t == "FATAL") return Level::Critical;
    if (t == "ERROR") return Level::Error;
    if (t == "WARNING" || t == "WARN") return Level::Warning;
    if (t == "INFO") return Level::Info;
    if (t == "DEBUG") return Level::Debug;
    if (t == "NOTSET") return Level::NotSet;
    return Level::Info;
}

Level configured_level()
{
    const char* v = std::getenv(LEVEL_VARIABLE);
    return parse_level(v ? v : "");
}

// An empty name sets the root level, used where no part of a logger's name has a level of its own.
void set_level(const std::string& name, Level level)
{
    auto& s = state();
    std::lock_guard lock(s.logger_mutex);
    if (name.empty())
        s.root_level = int(level);
    else
        s.levels[name] = int(level);
    refresh_all_locked();
}

std::string format_record(const Record& record)
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(record.time.time_since_epoch()).count();
    std::time_t secs = std::time_t(ms / 1000);
    int millis = int(ms % 1000);
    // Division rounds towards zero, so times before 1970 need a borrow: -1500 ms splits into -1 s
    // and -500 ms, and becomes -2 s and 500 ms.
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    char level[16];
    // Padded to eight characters, the length of CRITICAL, so the thread names after it line up.
    std::snprintf(level, sizeof level, "%-8s", level_name(record.level));
    std::string line =
        std::string(stamp) + " " + level + " [" + record.thread + "] " + record.logger + ": " + record.message;
    std::string trace = record.trace;
    while (!trace.empty() && (trace.back() == '\n' || trace.back() == '\r')) trace.pop_back();
    if (!trace.empty()) line += "\n" + trace;
    return line;
}

// Builds the trace from the throw site's frames, if known, then the kind or type with its message.
// The site is looked up by the address of the complete object, which the cast to void pointer
// yields whichever base class the reference names.
std::string trace_of(const std::exception& e)
{
    std::string out;
    // Where it was thrown, when this thread threw it.
    auto frames = stacks::throw_site(dynamic_cast<const void*>(&e));
    if (!frames.empty()) {
        out = "Traceback (most recent call last):\n";
        for (const auto& f : frames) out += "  " + f + "\n";
    }
    if (auto k = dynamic_cast<const KeldaryError*>(&e))
        out += k->kind() + ": " + k->what();
    else
        out += type_name(typeid(e)) + ": " + e.what();
    try {
        // Does nothing if the exception carries no nested one. Otherwise the call recurses and
        // puts the inner trace in front, so the root cause is read first and the outermost error
        // last.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        out = trace_of(inner) + "\n\nThe above exception was the direct cause of the following exception:\n\n" + out;
    } catch (...) {}
    return out;
}

std::string trace_of(const std::exception_ptr& e)
{
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return trace_of(ex);
    } catch (...) {
        // The type of a thrown int or other non-standard object can be asked for only while it is
        // being handled, hence inside this catch.
        auto* t = abi::__cxa_current_exception_type();
        return t ? type_name(*t) + ": (not a standard exception)" : "unknown exception";
    }
}

bool console_available() { return ::fcntl(2, F_GETFD) != -1; }

fs::path log_file() { return log_dir() / LOG_NAME; }
fs::path crash_file() { return log_dir() / CRASH_NAME; }

void report_unhandled(const std::exception_ptr& e)
{
    bool main = stacks::current_tid() == stacks::main_tid();
    std::string trace = trace_of(e);
    get("keldary.logs")
        .write(Level::Critical,
               main ? std::string("unhandled exception") : "unhandled exception in thread " + current_thread_name(),
               trace);
    // The default handling prints the error when there is a console that the
    // log does not already reach.
    if (!state().console && console_available()) write_fd(2, trace + "\n");
}

// Can be called repeatedly: once a log file is open, later calls return its path at once. After a
// failure log_path stays unset, so the next call tries again.
std::optional<fs::path> configure()
{
    auto& s = state();
    std::lock_guard lock(s.config_mutex);
    if (s.log_path) return s.log_path;

    set_level("", configured_level());
    set_level(RUNNER_LOGGER, Level::Warning);
    {
        // The console is switched on before the file is opened, so that a failure to open it is
        // seen there.
        std::lock_guard wl(s.write_mutex);
        if (!s.console && console_available()) s.console = true;
    }

    // Gives the error message below a path to name if log_file() itself throws.
    fs::path path = data_dir_location() / "logs" / LOG_NAME;
    try {
        path = log_file();
        // Opened before it is put into State, so dispatch does not meet a file that failed to
        // open.
        auto file = std::make_unique<RotatingFile>(path, MAX_BYTES, BACKUP_COUNT);
        file->open();
        std::lock_guard wl(s.write_mutex);
        s.file = std::move(file);
    } catch (const std::exception& e) {
        self_log().write(Level::Error, "could not open " + path.string() + "; continuing without a log file",
                         trace_of(e));
        // The hooks go in even without a log file. The previous run's crash dump is not read on
        // this path and stays on disk.
        detail::install_qt_handler();
        install_exception_hooks();
        install_crash_dump();
        return std::nullopt;
    }
    detail::install_qt_handler();
    install_exception_hooks();
    s.log_path = path;
    // This must come before arming. Reporting removes the crash file, and a descriptor opened
    // earlier would be left pointing at a file that no longer has a name.
    report_previous_crash();
    install_crash_dump();
    std::string data;
    try {
        data = data_dir().string();
    } catch (...) {
        data = data_dir_location().string();
    }
    std::string start = "KELDARY ";
    start.append(VERSION).append(" starting: data in ").append(data);
    start.append(", frozen=").append(is_installed_build() ? "True" : "False");
    self_log().info(start);
    return s.log_path;
}

// ---- capture (tests) -----------------------------------------------------------

namespace {
// Holds captured records by capture id, under a lock of its own, so that records can be read while
// other threads log.
struct CaptureStore {
    std::mutex mutex;
    std::map<int, std::vector<Record>> records;
};
CaptureStore& captures()
{
    static CaptureStore* c = new CaptureStore;
    return *c;
}
}  // namespace

// Lowers or raises only the root level; a logger with an explicit level, its own or a parent's,
// keeps it. The handler captures the id, not the object.
Capture::Capture(Level level)
{
    auto& s = state();
    {
        std::lock_guard lock(s.logger_mutex);
        old_root_ = Level(s.root_level);
    }
    set_level("", level);
    std::lock_guard lock(s.write_mutex);
    id_ = s.next_handler++;
    int id = id_;
    {
        std::lock_guard cl(captures().mutex);
        captures().records[id];
    }
    s.handlers.emplace_back(id, [id](const Record& r, const std::string&) {
        std::lock_guard cl(captures().mutex);
        captures().records[id].push_back(r);
    });
}

// The handler goes first, under the lock dispatch holds while calling it. Were the records erased
// first, a late message would create the entry anew. Nested captures must end in reverse order for
// the original root level to return.
Capture::~Capture()
{
    auto& s = state();
    {
        std::lock_guard lock(s.write_mutex);
        s.handlers.erase(
            std::remove_if(s.handlers.begin(), s.handlers.end(), [this](const auto& h) { return h.first == id_; }),
            s.handlers.end());
    }
    {
        std::lock_guard cl(captures().mutex);
        captures().records.erase(id_);
    }
    set_level("", old_root_);
}

std::vector<Record> Capture::records() const
{
    std::lock_guard cl(captures().mutex);
    return captures().records[id_];
}

std::vector<Record> Capture::matching(const std::string& prefix) const
{
    std::vector<Record> out;
    for (auto& r : records())
        if (r.message.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    return out;
}

// ---- rotating file ---------------------------------------------------------------

RotatingFile::RotatingFile(fs::path path, std::uintmax_t max_bytes, int backup_count)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count)
{}

RotatingFile::~RotatingFile()
{
    if (fd_ >= 0) ::close(fd_);
}

void RotatingFile::open()
{
    if (fd_ >= 0) return;
    fs::create_directories(path_.parent_path());
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw fs::filesystem_error("cannot open log file", path_, std::error_code(errno, std::generic_category()));
}

void RotatingFile::roll_over()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::error_code ec;
    auto numbered = [this](int i) { return fs::path(path_.string() + "." + std::to_string(i)); };
    for (int i = backup_count_ - 1; i >= 1; --i) {
        if (fs::exists(numbered(i), ec)) {
            fs::remove(numbered(i + 1), ec);
            fs::rename(numbered(i), numbered(i + 1), ec);
        }
    }
    if (backup_count_ > 0) {
        fs::remove(numbered(1), ec);
        fs::rename(path_, numbered(1), ec);
    } else {
        fs::remove(path_, ec);
    }
    open();
}

// Takes no lock; dispatch calls it with write_mutex held.
void RotatingFile::write(const std::string& text)
{
    if (fd_ < 0) open();
    struct stat st {};
    std::uintmax_t size = ::fstat(fd_, &st) == 0 ? std::uintmax_t(st.st_size) : 0;
    // Rolls over before the write that would reach the limit: with a limit of 1000 and 900 bytes
    // present, 100 more roll over and 99 do not. An empty file accepts a record of any size, since
    // rolling over would gain nothing. A limit of zero turns this off.
    if (max_bytes_ > 0 && size > 0 && size + text.size() >= max_bytes_) roll_over();
    write_fd(fd_, text);
}

// ---- test support ------------------------------------------------------------------

namespace detail {

// Keeps the handler Qt had before, for reset_for_tests to put back; the flag stops a second call
// from saving qt_message in its place.
void install_qt_handler()
{
    auto& s = state();
    if (s.qt_installed) return;
    s.previous_qt = qInstallMessageHandler(qt_message);
    s.qt_installed = true;
}

// Undoes configure() so that it can run again in the same process. Loggers and capture handlers
// stay, since others may hold references to them.
void reset_for_tests()
{
    auto& s = state();
    std::lock_guard lock(s.config_mutex);
    {
        std::lock_guard wl(s.write_mutex);
        s.file.reset();
        s.console = false;
    }
    s.log_path.reset();
    if (s.crash_armed) {
        // Disarmed before the descriptor is closed, so that a crash in between cannot write to a
        // closed or reused number.
        stacks::disarm_crash_dump();
        ::close(s.crash_fd);
        s.crash_fd = -1;
        s.crash_armed = false;
    }
    if (s.qt_installed) {
        qInstallMessageHandler(s.previous_qt);
        s.qt_installed = false;
    }
    if (s.hooks_installed) {
        std::set_terminate(s.previous_terminate);
        s.hooks_installed = false;
    }
    {
        std::lock_guard ll(s.logger_mutex);
        s.levels.clear();
        s.root_level = int(Level::Warning);
        refresh_all_locked();
    }
}

}  // namespace detail

}  // namespace keldary::log
