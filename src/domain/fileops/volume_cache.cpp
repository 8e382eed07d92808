#include "domain/fileops/volume_cache.h"

#include "base/file_safety.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"

#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

fs::path resolved_root(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) out = fs::absolute(path).lexically_normal();
    return out;
}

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
    const fs::path existing = file_safety::nearest_existing(resolved_root(path));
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
    // The volume is asked through text, which must be UTF-8: a name that is
    // not (a Latin-1 file name) is described through the nearest folder above
    // it on the same device.
    fs::path asked = existing;
    while (valid_utf8(asked.string()) != asked.string() && asked != asked.parent_path()) {
        struct stat up {};
        if (::stat(asked.parent_path().c_str(), &up) != 0 || up.st_dev != info.st_dev) break;
        asked = asked.parent_path();
    }
    volumes::VolumeInfo described = volumes::volume_info(asked.string());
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
    const fs::path absolute = resolved_root(path);
    std::string anchor = location.last_known_mount ? *location.last_known_mount : absolute.root_path().string();
    if (anchor.empty()) anchor = "/";
    return volumes::relative_to_anchor(absolute.string(), anchor, volumes::Flavour::Posix);
}

std::optional<fs::path> known_mount_containing(db::Session& db, const fs::path& path)
{
    const fs::path absolute = fs::absolute(path).lexically_normal();
    std::optional<fs::path> best;
    auto& st = db.prepare("SELECT DISTINCT last_known_mount FROM storage_location WHERE last_known_mount IS NOT NULL");
    while (st.step()) {
        fs::path mount = fs::path(st.get_text(0)).lexically_normal();
        if (mount.empty() || !mount.is_absolute() || mount == mount.root_path()) continue;
        if (!mount.has_filename()) mount = mount.parent_path();
        const fs::path rel = absolute.lexically_relative(mount);
        if (rel.empty() || *rel.begin() == "..") continue;
        if (!best || mount.string().size() > best->string().size()) best = mount;
    }
    st.reset();
    return best;
}

namespace {

// The nearest folder at or above the path that answers, and its device:
// a name that is not there sends the question up; any other answer (the
// driver of the drive ended, the connection cut) is no answer at all.
std::optional<std::pair<fs::path, uint64_t>> reachable_folder(const fs::path& path)
{
    fs::path p = fs::absolute(path).lexically_normal();
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    for (;;) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) return std::make_pair(p, uint64_t(info.st_dev));
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        const fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) return std::nullopt;
        p = parent;
    }
}

std::optional<volumes::VolumeInfo> try_describe(const fs::path& folder)
{
    try {
        return volumes::volume_info(folder.string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<DestinationVolume> destination_volume_of(const fs::path& root)
{
    const auto folder = reachable_folder(root);
    if (!folder) return std::nullopt;
    const auto info = try_describe(folder->first);
    if (!info) return std::nullopt;
    return DestinationVolume{fs::absolute(root).lexically_normal(), folder->second, info->volume_id, info->label};
}

namespace {

// The folder's device when the folder answers, its file system included:
// the kernel answers a stat from what it cached of a drive whose driver has
// ended, while asking the file system itself reaches the driver.
std::optional<std::pair<fs::path, uint64_t>> answering_folder(const fs::path& path)
{
    auto found = reachable_folder(path);
    struct statfs fs_info {};
    if (found && ::statfs(found->first.c_str(), &fs_info) != 0) return std::nullopt;
    return found;
}

}  // namespace

bool still_on(DestinationVolume& volume, const fs::path& folder)
{
    const auto found = answering_folder(folder);
    if (!found) return false;
    if (found->second == volume.device) return true;
    // Another device: a folder reached through a link onto another disk, the
    // same drive mounted again, or the disk under the drive's mount folder.
    // The destination itself tells them apart.
    const auto root = answering_folder(volume.root);
    if (!root) return false;
    if (root->second == volume.device) return true;
    const auto info = try_describe(root->first);
    if (!info || info->volume_id != volume.volume_id) return false;
    volume.device = root->second;
    return true;
}

void check_still_on(DestinationVolume& volume, const fs::path& folder)
{
    if (!still_on(volume, folder)) throw DestinationGoneError(std::string(DESTINATION_GONE) + ": " + volume.name);
}

bool lies_on_volume(const fs::path& folder, const fs::path& root, const std::string& volume_id, VolumeCache& cache)
{
    auto on_it = [&](const fs::path& path) {
        const auto found = answering_folder(path);
        if (!found) return false;
        try {
            return cache.describe(found->first).volume_id == volume_id;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!answering_folder(folder)) return false;
    return on_it(folder) || (!root.empty() && on_it(root));
}

bool is_mounted_at(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return false;
    QStorageInfo storage(QString::fromStdString(resolved.string()));
    if (!storage.isValid()) return false;
    return fs::path(storage.rootPath().toStdString()).lexically_normal() == resolved.lexically_normal();
}

}  // namespace keldary::file_ops
