#pragma once
// Per-user data locations. They come from the environment alone, read again on
// every call (never from QStandardPaths, whose answer changes once an
// application object with names exists), and every folder asked for is
// created on the spot, so a folder deleted while the program runs comes back.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace keldary {

// Organisation and application names of the application object and of every
// QSettings store.
inline constexpr const char* ORG_NAME = "KELDARY";
inline constexpr const char* APP_NAME = "KELDARY";

// The per-user root without the application's folder: LOCALAPPDATA (Windows),
// ~/Library/Application Support (macOS), XDG_DATA_HOME or ~/.local/share.
std::filesystem::path user_data_root();
// Where the data folder is, without creating it.
std::filesystem::path data_dir_location();
// The data folder ("keldary" under the root here), created with its parents.
// Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path data_dir();
// "keldary.sqlite3" in the data folder (the folder is created, the file not).
std::filesystem::path database_path();
// Same as database_path(); kept for callers that name the default explicitly.
std::filesystem::path database_path_default();
// "manifests", "logs" and "backups" in the data folder, created on demand.
std::filesystem::path manifest_dir();
std::filesystem::path log_dir();
std::filesystem::path backup_dir();

// Folder holding shipped data ("data", "migrations", "translations"), found
// relative to the executable in the build tree and after installation.
std::filesystem::path share_dir();
// True when the running executable is an installed one rather than a build
// tree's (the log's start line reports it).
bool is_installed_build();

// The program and arguments that start the application the way a user does:
// the own executable and no arguments.
std::pair<std::string, std::vector<std::string>> relaunch_command();
// Starts relaunch_command() detached in this process's working folder; false
// when no process could be started. Never throws.
bool relaunch();

}  // namespace keldary
