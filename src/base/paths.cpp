/*
 * Builds the program's per-user paths in layers: an environment variable or the home folder gives
 * the root, the data folder hangs below it, and the database, manifest, log and backup paths hang
 * below that. Nothing is cached, so callers share no state and need no call order. The paths of
 * shipped files and the restart command start from the running executable instead.
 */
#include "base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace keldary {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset.
const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// On Windows USERPROFILE wins over HOME; Qt's answer is the last resort, when no variable is set.
fs::path home_dir()
{
#ifdef _WIN32
    if (const char* h = env("USERPROFILE")) return h;
#endif
    if (const char* h = env("HOME")) return h;
    return fs::path(QDir::homePath().toStdString());
}

// The overload without an error code throws, so a folder that cannot be created surfaces in the
// caller of data_dir() and of the functions built on it.
fs::path ensure(const fs::path& dir)
{
    fs::create_directories(dir);  // an existing folder is no error
    return dir;
}

// Qt can name the executable only once the application object exists; before that the process link
// is read. A failed read gives an empty path, which relaunch() tests for.
fs::path executable_path()
{
    if (QCoreApplication::instance()) return fs::path(QCoreApplication::applicationFilePath().toStdString());
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

}  // namespace

fs::path user_data_root()
{
#if defined(_WIN32)
    if (const char* v = env("LOCALAPPDATA")) return v;
    return home_dir() / "AppData" / "Local";
#elif defined(__APPLE__)
    return home_dir() / "Library" / "Application Support";
#else
    if (const char* v = env("XDG_DATA_HOME")) return v;  // used unchanged, even when relative
    return home_dir() / ".local" / "share";
#endif
}

fs::path data_dir_location()
{
#if defined(_WIN32) || defined(__APPLE__)
    return user_data_root() / "KELDARY";
#else
    return user_data_root() / "keldary";
#endif
}

fs::path data_dir() { return ensure(data_dir_location()); }

fs::path database_path() { return data_dir() / "keldary.sqlite3"; }
fs::path database_path_default() { return database_path(); }
fs::path manifest_dir() { return ensure(data_dir() / "manifests"); }
fs::path log_dir() { return ensure(data_dir() / "logs"); }
fs::path backup_dir() { return ensure(data_dir() / "backups"); }

// Two levels up from the executable: /opt/app/bin/prog gives /opt/app/share/keldary.
fs::path share_dir() { return executable_path().parent_path().parent_path() / "share" / "keldary"; }

bool is_installed_build()
{
    // With the error code, a failed lookup does not throw but reads as "no cache", so the build
    // counts as installed.
    std::error_code ec;
    // A build tree has CMake's cache beside bin/.
    return !fs::exists(executable_path().parent_path().parent_path() / "CMakeCache.txt", ec);
}

std::pair<std::string, std::vector<std::string>> relaunch_command() { return {executable_path().string(), {}}; }

bool relaunch()
{
    try {
        auto [program, args] = relaunch_command();
        if (program.empty()) return false;
        QStringList qargs;
        for (const auto& a : args) qargs << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), qargs, QDir::currentPath());
    } catch (...) {
        return false;
    }
}

}  // namespace keldary
