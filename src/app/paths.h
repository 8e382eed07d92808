#pragma once
// Per-user data locations, read from the environment on every call.
#include <filesystem>

namespace keldary {

std::filesystem::path data_dir();
std::filesystem::path database_path_default();
// Folder holding shipped data ("data", "migrations", "translations"), found
// relative to the executable in the build tree and after installation.
std::filesystem::path share_dir();

}  // namespace keldary
