#pragma once
// Volume identity and volume-relative paths. Every file the catalogue knows is
// a storage location (a drive or share, identified by its volume rather than
// by where it is mounted) plus a path relative to that volume's root.
//
// Off Windows the volume of a path is the mount that holds it: its identity is
// "vol-" and the file system's UUID where the system knows one, otherwise the
// mount root, so a drive that comes back at another mount point is still the
// same storage location. On Windows the identity is "vol-" and the volume
// serial number.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct StorageLocation;
}  // namespace keldary::db

namespace keldary::volumes {

struct VolumeInfo {
    std::string volume_id;
    std::string label;             // never empty: the mount root stands in
    std::string last_known_mount;  // the anchor (mount root) of the described path
    int64_t total_bytes = 0;
    int64_t free_bytes = 0;
};

// Which characters separate the names of a path text. On a POSIX file system
// only "/" does: a backslash is an ordinary character of a name. A text that
// may have been written on Windows (a header, a path typed or imported, a row
// a Windows build stored) takes a backslash as "/" too.
enum class Flavour { Posix, Windows };

// The flavour of the names this system's file system lists: a relative path
// built from directory entries or from a resolved path is canonicalised with
// it, so a name keeps every byte it has.
inline constexpr Flavour NATIVE =
#ifdef _WIN32
    Flavour::Windows;
#else
    Flavour::Posix;
#endif

// The one canonical form of a stored path: "/"-separated, no leading or
// trailing "/", no empty or "." components, the empty text for the volume
// root. Throws ValueError when a ".." component remains: a stored path never
// reaches outside its volume. The flavour says whether a backslash separates
// (the default: a text of unknown origin) or belongs to a name.
std::string canonical_relative_path(const std::string& value, Flavour separators = Flavour::Windows);
std::string canonical_relative_path(const std::optional<std::string>& value);
// The same without the refusal: absent where canonical_relative_path throws.
std::optional<std::string> try_canonical_relative_path(const std::string& value, Flavour separators = Flavour::Windows);
// Whether the path is its own canonical form: "/"-separated, with no empty,
// "." or ".." component (the empty path is), and, for the Windows flavour, no
// backslash.
bool is_canonical_relative_path(const std::string& value, Flavour separators = Flavour::Windows);

// Whether value is root or lies below it, comparing canonical forms after full
// Unicode case folding. The empty root covers everything. Never throws (a path
// with ".." is in no tree). Both sides are read with a backslash as a
// separator, so a row written with Windows separators still lies in its tree
// (and a folder named "a\b" counts as the folder b in a).
bool path_in_tree(const std::string& value, const std::string& root);
// Whether two stored paths are the same path (canonical and case-folded).
bool same_path(const std::string& a, const std::string& b);

// Whether a folder chosen for a scan is a whole volume: its resolved path is
// the root of the mount that holds it ("/", a mounted drive, E:\).
bool is_volume_root(const std::string& path);

// Describes the volume the path lives on. Throws OSError when the path does not
// exist or its file system cannot be queried.
VolumeInfo volume_info(const std::string& root);

// The canonical volume-relative path of an absolute path on the volume with
// that anchor (names as the file system spells them); the whole resolved path
// when a link led off the volume.
std::string relative_path(const std::string& path, const std::string& anchor);

// Windows only: ("vol-XXXXXXXX", label) of the volume at that anchor; (absent,
// absent) on any failure and on every other system.
std::pair<std::optional<std::string>, std::optional<std::string>> windows_volume_id(const std::string& anchor);

// The storage location of the volume, found by its identity or created (the
// label is written only then); mount, sizes and last-seen time brought up to
// date. Flushes; the caller's unit of work commits.
db::StorageLocation get_or_create_storage_location(db::Session& db, const VolumeInfo& info);

// ---- Pure path algebra, for both path flavours (unit-tested on every system).

// "vol-" and the serial as eight upper-case hexadecimal digits.
std::string format_windows_volume_id(uint32_t serial);
// The drive or share root of a Windows path with its trailing separator
// ("E:\", "\\server\share\"), or the empty text when it has none.
std::string windows_anchor(const std::string& path);
// The mount point among mounts that holds the absolute POSIX path: the longest
// one that is the path or a folder above it ("/" when none matches).
std::string mount_root_for(const std::string& path, const std::vector<std::string>& mounts);
// Whether the resolved path is exactly its anchor.
bool is_anchor(const std::string& resolved, const std::string& anchor, Flavour flavour);
// The canonical relative path of a resolved absolute path below anchor; when it
// does not lie under the anchor, the canonical form of the whole path. A
// POSIX path keeps the backslashes of its names.
std::string relative_to_anchor(const std::string& resolved, const std::string& anchor, Flavour flavour);
// The identity of a POSIX mount: "vol-" and the UUID (with the subvolume for a
// file system that mounts several), else the mount root.
std::string posix_volume_id(const std::optional<std::string>& uuid, const std::string& subvolume,
                            const std::string& mount_root);

}  // namespace keldary::volumes
