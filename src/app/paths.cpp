/*
 * Derives the user's data folder from the environment and the shipped data's folder from the
 * executable's place.
 */
#include "app/paths.h"

#include <QCoreApplication>

#include <cstdlib>

namespace keldary {

namespace fs = std::filesystem;

fs::path data_dir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path root;
    // An empty XDG_DATA_HOME counts as unset.
    if (xdg && *xdg) {
        root = xdg;
    } else {
        const char* home = std::getenv("HOME");
        root = fs::path(home ? home : ".") / ".local" / "share";
    }
    fs::path dir = root / "keldary";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

fs::path database_path_default() { return data_dir() / "keldary.sqlite3"; }

fs::path share_dir()
{
    fs::path exe;
    // applicationDirPath needs an application object; before one exists, the link in /proc gives
    // the path.
    if (QCoreApplication::instance())
        exe = fs::path(QCoreApplication::applicationDirPath().toStdString());
    else {
        std::error_code ec;
        exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
    }
    // An executable in /opt/k/bin gives /opt/k/share/keldary.
    return exe.parent_path() / "share" / "keldary";
}

}  // namespace keldary
