#pragma once
// Which volume a path lies on, asked once per volume and run. A path that does
// not exist yet (a target folder still to be made) is on the volume of its
// nearest existing folder, so a rename and a copy are told apart before the
// first folder of a new tree is created.
#include "domain/ingest/volumes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace keldary::db {
class Session;
struct StorageLocation;
}  // namespace keldary::db

namespace keldary::file_ops {

// The path made absolute with its links resolved (as far as it exists): the
// one form a volume and a path on it are both taken from, so a folder that
// is a link onto another file system never pairs that volume with a path
// that exists only through the link.
std::filesystem::path resolved_root(const std::filesystem::path& path);

// The device of the nearest existing folder at or above the path; absent
// when not even the path's root can be asked.
std::optional<uint64_t> device_of(const std::filesystem::path& path);

// The one volume test of the file operations: on this system two paths are on
// one volume when their nearest existing ancestors lie on one device. A pair
// whose device cannot be read counts as two volumes, so a move is never
// attempted as a rename across them (a copy would verify it instead).
bool same_volume(const std::filesystem::path& source, const std::filesystem::path& target);

// Volume descriptions of one run, keyed by device and mount: a disk swapped
// under the same mount between two runs is described afresh. Safe to share
// between threads.
class VolumeCache {
public:
    // The volume of the resolved path's nearest existing folder. OSError when it cannot be described.
    volumes::VolumeInfo describe(const std::filesystem::path& path);

private:
    std::mutex mutex_;
    std::map<std::pair<uint64_t, std::string>, volumes::VolumeInfo> by_device_;
};

// The storage location of the volume the path lies on, created when the
// catalogue has none for that identity (mount, sizes and last-seen time
// brought up to date). Flushes.
db::StorageLocation location_for(db::Session& db, const std::filesystem::path& target, VolumeCache& cache);
db::StorageLocation location_for(db::Session& db, const std::filesystem::path& target);
// The existing storage location of the path's volume, never creating one.
std::optional<db::StorageLocation> find_location_for(db::Session& db, const std::filesystem::path& target,
                                                     VolumeCache& cache);

// The mount folder of the catalogued volume that holds the path by its last
// known mount (the longest that contains it, never the file-system root);
// absent when the catalogue knows none.
std::optional<std::filesystem::path> known_mount_containing(db::Session& db, const std::filesystem::path& path);

// Whether a file system is mounted at the folder now. The empty folder an
// unplugged disk leaves behind is not: what is written there lands on the
// disk that holds the folder.
bool is_mounted_at(const std::filesystem::path& folder);

// The catalogue's canonical relative path of a path on that location: the part
// of the resolved path (resolved_root) below its last known mount, or the
// whole path in canonical form when it does not lie below it.
std::string relative_to_volume(const std::filesystem::path& path, const db::StorageLocation& location);

}  // namespace keldary::file_ops
