#include "domain/fileops/volume_cache.h"

#include "base/file_safety.h"
#include "db/engine.h"
#include "db/models.h"

#include <sys/stat.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

std::optional<uint64_t> device_of(const fs::path& path)
{
    const fs::path existing = file_safety::nearest_existing(fs::absolute(path).lexically_normal());
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) return std::nullopt;
    return uint64_t(info.st_dev);
}

bool same_volume(const fs::path& source, const fs::path& target)
{
    const auto a = device_of(source);
    const auto b = device_of(target);
    return a && b && *a == *b;
}

volumes::VolumeInfo VolumeCache::describe(const fs::path& path)
{
    const fs::path existing = file_safety::nearest_existing(fs::absolute(path).lexically_normal());
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) file_safety::raise_errno(errno, existing);
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : by_device_) {
            if (key.first != uint64_t(info.st_dev)) continue;
            // The same device seen through the mount it was described at.
            const std::string& mount = key.second;
            const std::string text = existing.string();
            if (text == mount || mount == "/" ||
                (text.size() > mount.size() && text.compare(0, mount.size(), mount) == 0 && text[mount.size()] == '/'))
                return value;
        }
    }
    volumes::VolumeInfo described = volumes::volume_info(existing.string());
    std::lock_guard lock(mutex_);
    by_device_[{uint64_t(info.st_dev), described.last_known_mount}] = described;
    return described;
}

db::StorageLocation location_for(db::Session& db, const fs::path& target, VolumeCache& cache)
{
    return volumes::get_or_create_storage_location(db, cache.describe(target));
}

db::StorageLocation location_for(db::Session& db, const fs::path& target)
{
    VolumeCache cache;
    return location_for(db, target, cache);
}

std::optional<db::StorageLocation> find_location_for(db::Session& db, const fs::path& target, VolumeCache& cache)
{
    const volumes::VolumeInfo info = cache.describe(target);
    return db::select_one<db::StorageLocation>(db, "WHERE volume_id = ?", info.volume_id);
}

std::string relative_to_volume(const fs::path& path, const db::StorageLocation& location)
{
    const fs::path absolute = fs::absolute(path).lexically_normal();
    std::string anchor = location.last_known_mount ? *location.last_known_mount : absolute.root_path().string();
    if (anchor.empty()) anchor = "/";
    return volumes::relative_to_anchor(absolute.string(), anchor, volumes::Flavour::Posix);
}

}  // namespace keldary::file_ops
