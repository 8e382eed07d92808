#pragma once
// Where a catalogued file lies on disk, and the calibration pool's folder rule.
#include <filesystem>
#include <optional>
#include <string>

namespace keldary::db {
struct Frame;
struct StorageLocation;
}  // namespace keldary::db

namespace keldary::file_ops {

// Qt settings key (organisation and application "KELDARY") of the organiser's
// archive root: the absolute folder it files frames below.
inline constexpr const char* ARCHIVE_ROOT_SETTING = "organise/root";
// Qt settings key of the organiser's folder rule for a project's frames, and
// the rule used while it is unset; its first folder is the projects' top folder.
inline constexpr const char* PROJECT_TEMPLATE_SETTING = "organise/project_template";
inline constexpr const char* DEFAULT_PROJECT_TEMPLATE = "Projects/{target}/{night}/{setup}/{frame_type}/{filter}";

// Qt settings key (organisation and application "KELDARY") of the folder rule
// for dark and bias frames: "/"-separated folder templates.
inline constexpr const char* POOL_TEMPLATE_SETTING = "organise/pool_template";
// The rule used while that setting is unset; its first folder is the pool's top folder.
inline constexpr const char* DEFAULT_POOL_TEMPLATE =
    "Calibration/{camera}/gain{gain}_offset{offset}/{set_temp}/{exposure}/{frame_type}";

// The stored path taken as a path; a relative one is joined to the volume's
// last known mount when there is one, else returned unchanged. Touches neither
// the file system nor the catalogue.
std::filesystem::path absolute_source(const std::string& relative_path,
                                      const std::optional<std::string>& last_known_mount);
std::filesystem::path absolute_source(const db::Frame& frame, const db::StorageLocation& location);

}  // namespace keldary::file_ops
