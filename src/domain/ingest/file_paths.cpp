#include "domain/ingest/file_paths.h"

#include "db/models.h"

namespace keldary::file_ops {

std::filesystem::path absolute_source(const std::string& relative_path,
                                      const std::optional<std::string>& last_known_mount)
{
    std::filesystem::path path(relative_path);
    if (path.is_absolute() || !last_known_mount || last_known_mount->empty()) return path;
    std::filesystem::path mount(*last_known_mount);
    // The volume root is stored as the empty path: it is the mount itself.
    return path.empty() ? mount : mount / path;
}

std::filesystem::path absolute_source(const db::Frame& frame, const db::StorageLocation& location)
{
    return absolute_source(frame.relative_path, location.last_known_mount);
}

}  // namespace keldary::file_ops
