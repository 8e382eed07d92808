#pragma once
// Copies on one volume: one file held by two or more catalogued frames on the
// same storage location. Which frames form a set, and which copy stays, is
// decided once, here: the hygiene findings list the others, and the duplicate
// clean-up parks exactly those, so the copy the findings call the one that
// stays is the one the clean-up never moves.
//
// A file a verified backup run wrote is no duplicate, wherever it lies: the
// catalogue remembers those files (remember_backup_files), and once scanned in
// each is a copy of its subframe (capture_rollup.h's rule), counted in no
// capture figure, and on its capture's own disk in no set here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct StorageLocation;
}  // namespace keldary::db

namespace keldary::hygiene {

struct DuplicateCopy {
    int64_t frame_id = 0;
    std::string relative_path;
    std::optional<int64_t> size_bytes;
    bool operator==(const DuplicateCopy&) const = default;
};

// The frames sharing one hash on one storage location, the copy that stays
// first: the first by relative path (code-point order) of those lying in the
// organised archive, else the first by path of them all; then the others by
// path.
struct CopySet {
    int64_t location_id = 0;
    std::string file_hash;
    std::vector<DuplicateCopy> copies;
    bool operator==(const CopySet&) const = default;
};

// Where the organiser files frames: below its archive root (an absolute path
// on this system), in the top folders of its project rule and of its pool
// rule ("Projects", "Calibration"). A top folder that is a placeholder leaves
// the whole archive root. Without a root there is no organised archive.
struct OrganisedArchive {
    std::optional<std::string> root;
    std::vector<std::string> top_folders;
};

// The top folder a folder rule files into: its text before the first "/",
// trimmed; absent where that is a placeholder ("{target}/...") or empty.
std::optional<std::string> rule_top_folder(const std::string& folder_rule);

// The storage location and volume-relative folder of an absolute folder on a
// catalogued volume (the location whose last known mount holds it, the
// longest such mount), absent when none does.
std::optional<std::pair<int64_t, std::string>> place_on_volume(const std::string& folder,
                                                               const std::vector<db::StorageLocation>& locations);

// Every set of two or more frames with one file hash on one storage location,
// whatever their type or origin (frames without a hash, and a verified
// backup's files on their capture's own location, never take part), by
// location id and hash. Reads only. Without an argument,
// the organised archive the settings name (hygiene::configured_pool) decides
// which copy stays.
std::vector<CopySet> copy_sets(db::Session& db);
std::vector<CopySet> copy_sets(db::Session& db, const OrganisedArchive& organised);

// A file a verified backup run wrote: its volume's identity, its path on that
// volume and the checksum it was verified with.
struct BackupFile {
    std::string volume_id;
    std::string relative_path;
    std::string file_hash;
    bool operator==(const BackupFile&) const = default;
};

// Remembers the files a verified backup run wrote (a file written again at the
// same place takes its new checksum). Frames catalogued there later are copies.
// Flushes; the caller's unit of work commits.
void remember_backup_files(db::Session& db, const std::vector<BackupFile>& files);
// The same for files given by their absolute paths (with their checksums), all
// on the volume that holds `root`, the backup's folder. OSError when that
// volume cannot be described.
void remember_backup_copies(db::Session& db, const std::filesystem::path& root,
                            const std::vector<std::pair<std::filesystem::path, std::string>>& written);

}  // namespace keldary::hygiene
