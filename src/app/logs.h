#pragma once
// The program's log: one rotating file plus the console, named loggers.
#include <exception>
#include <string>

namespace keldary::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool enabled(Level level) const;
    void write(Level level, const std::string& message, const std::string& trace = {}) const;
    void debug(const std::string& m) const { write(Level::Debug, m); }
    void info(const std::string& m) const { write(Level::Info, m); }
    void warning(const std::string& m) const { write(Level::Warning, m); }
    void error(const std::string& m) const { write(Level::Error, m); }
    void critical(const std::string& m) const { write(Level::Critical, m); }
    // Logs at ERROR with the exception's kind, message and a trace on the following lines.
    void exception(const std::string& m, const std::exception& e) const;

private:
    std::string name_;
};

// The logger of a module, e.g. get("keldary.domain.scanner"). Loggers live for the process.
const Logger& get(const std::string& name);

}  // namespace keldary::log
