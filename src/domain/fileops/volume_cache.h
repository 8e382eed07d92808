#pragma once
// Which volume a path lies on, asked once per volume and run. A path that does
// not exist yet (a target folder still to be made) is on the volume of its
// nearest existing folder, so a rename and a copy are told apart before the
// first folder of a new tree is created.
#include "base/errors.h"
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

// The drive a run places its files on, taken when the run plans: a drive
// unmounted meanwhile leaves its mount folder behind on the disk that holds
// it, and a run that went on writing there would file onto the wrong disk
// (a rename, since source and target then share that disk) and count it done.
struct DestinationVolume {
    std::filesystem::path root;  // the run's destination folder
    uint64_t device = 0;         // the device the destination lay on when asked
    std::string volume_id;       // its identity (a drive mounted again keeps it)
    std::string name;            // the drive as the user knows it: its label, else its mount folder
    bool operator==(const DestinationVolume&) const = default;
};

// The volume of the destination's nearest existing folder; absent when it
// cannot be described (the run then goes without the check).
std::optional<DestinationVolume> destination_volume_of(const std::filesystem::path& root);

// The run-line member that records the identity, so recovery settles what a
// run left on that drive only once the drive is back.
inline constexpr const char* DESTINATION_VOLUME_MEMBER = "destination_volume_id";

inline constexpr const char* DESTINATION_GONE = "the destination drive is no longer reachable";

// The run's destination drive went away: the run stops rather than fail
// each file that is left.
KELDARY_DEFINE_ERROR(DestinationGoneError, OSError)

// Whether the folder (its nearest existing folder) still lies on the drive:
// on its device, or, mounted again under a new device, on a volume of the
// same identity (whose device the description then keeps). A folder below
// the destination that lies on another volume (a link into another disk)
// does while the destination itself still lies on the drive. False when the
// folder cannot be asked at all (a drive whose driver ended answers
// "Transport endpoint is not connected") or lies on another disk.
bool still_on(DestinationVolume& volume, const std::filesystem::path& folder);
// DestinationGoneError "the destination drive is no longer reachable: <name>"
// unless still_on.
void check_still_on(DestinationVolume& volume, const std::filesystem::path& folder);

// Whether the folder (its nearest existing folder) lies on a volume of this
// identity now, or answers while the run's root does (the folder reached
// through a link onto another volume); false when it cannot be asked.
bool lies_on_volume(const std::filesystem::path& folder, const std::filesystem::path& root,
                    const std::string& volume_id, VolumeCache& cache);

// The catalogue's canonical relative path of a path on that location: the part
// of the resolved path (resolved_root) below its last known mount, or the
// whole path in canonical form when it does not lie below it.
std::string relative_to_volume(const std::filesystem::path& path, const db::StorageLocation& location);

}  // namespace keldary::file_ops
