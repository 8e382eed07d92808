#pragma once
// The raw-data safety snapshot: which storage volumes the catalogue knows and
// whether each is reachable and the volume it should be, and for every
// project with raw frames whether the catalogue evidences a second copy of
// every raw file. Evidence is strict: a copy exists only where one known
// SHA-256 occurs on two or more distinct storage locations. A file a verified
// backup run wrote, catalogued without a checksum, is known by the SHA-256 the
// run verified. Nothing is inferred from where files lie, nothing is opened or
// hashed, nothing written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QMetaType>

namespace keldary::db {
class Session;
struct StorageLocation;
}  // namespace keldary::db

namespace keldary::safety {

inline constexpr const char* CRITICAL = "critical";
inline constexpr const char* ATTENTION = "attention";
inline constexpr const char* PROTECTED = "protected";

// 0 critical, 1 attention, 2 protected (unknown texts sort with critical).
int urgency_rank(const std::string& safety);

struct VolumeSafety {
    int64_t location_id = 0;
    std::string label;
    std::optional<std::string> mount;
    std::optional<bool> connected;         // absent: unknown
    std::optional<bool> identity_matches;  // absent: unknown
    int64_t frames = 0;
    int64_t projects = 0;
    int64_t bytes = 0;
    std::optional<int64_t> total_bytes;
    std::optional<int64_t> free_bytes;
    std::optional<std::string> last_scanned_at;
    // Connected, and the volume there is not known to be another one.
    bool online() const { return connected == true && identity_matches != false; }
    bool operator==(const VolumeSafety&) const = default;
};

struct ProjectSafety {
    int64_t project_id = 0;
    std::string name;
    std::string status;
    int64_t files = 0;
    int64_t bytes = 0;
    std::vector<std::string> volumes;  // distinct labels, by case-folded label
    int64_t online_volumes = 0;
    int64_t hashed_files = 0;
    int64_t verified_files = 0;
    std::string safety;
    std::vector<int64_t> volume_ids;  // distinct location ids, ascending
    int64_t volume_count() const { return int64_t(volume_ids.size()); }
    bool operator==(const ProjectSafety&) const = default;
};

struct SafetyOverview {
    std::vector<VolumeSafety> volumes;
    std::vector<ProjectSafety> projects;
    int64_t archive_files = 0;
    int64_t archive_verified_files = 0;

    int64_t protected_projects() const;
    int64_t attention_projects() const;
    int64_t critical_projects() const;
    int64_t files() const { return archive_files; }
    int64_t verified_files() const { return archive_verified_files; }
    bool operator==(const SafetyOverview&) const = default;
};

// Whether a path exists. False only for a path that cannot be found; any
// other failure (access denied on a share) throws OSError.
using PathExists = std::function<bool(const std::string&)>;
// The identity of the volume mounted at a path, in the scan's stored form;
// absent when it cannot be told.
using VolumeProbe = std::function<std::optional<std::string>(const std::string&)>;

bool path_exists(const std::string& path);
// The scan's own identity of whatever is mounted there; absent on any failure.
std::optional<std::string> mounted_volume_id(const std::string& mount);

struct Availability {
    std::optional<bool> connected;
    std::optional<bool> identity_matches;
    bool operator==(const Availability&) const = default;
};
Availability availability(const db::StorageLocation& location, const PathExists& exists = {},
                          const VolumeProbe& probe = {});

struct IdentityRow {
    int64_t frame_id = 0;
    int64_t location_id = 0;
    std::optional<std::string> checksum;
    std::optional<int64_t> size;
};
struct IdentitySummary {
    int64_t files = 0;
    int64_t hashed_files = 0;
    int64_t verified_files = 0;
    int64_t bytes = 0;
    bool operator==(const IdentitySummary&) const = default;
};
// One identity per distinct non-empty checksum, one per frame without one.
IdentitySummary identity_summary(const std::vector<IdentityRow>& rows);

// The snapshot, read inside the caller's unit of work (read only).
SafetyOverview overview(db::Session& db, const PathExists& exists = {}, const VolumeProbe& probe = {});

// Whether a folder chosen for a backup lies on a disk that holds the archive:
// the same file system as the last known mount of a storage location holding
// a project's captures. A backup there protects against mistakes, not against
// the disk failing. A folder not made yet is judged by the nearest folder
// above it that exists; a mount that is not there now holds nothing.
bool shares_a_disk_with_archive(db::Session& db, const std::string& folder);

}  // namespace keldary::safety

Q_DECLARE_METATYPE(keldary::safety::SafetyOverview)
