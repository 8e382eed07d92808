#pragma once
// Hygiene findings: what the archive holds that is not capture material (an
// edited FITS export, a second copy of a file on the same volume, XISF files,
// FITS files the scan could not read or found shorter than their headers
// declare, darks and bias outside the calibration pool). Computed from the catalogue whenever asked, never stored;
// nothing here changes a file or a catalogue row.
#include "base/json.h"
#include "domain/ingest/copy_sets.h"

#include <cstdint>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::hygiene {

inline constexpr const char* KIND_EDITED = "edited-fits";
inline constexpr const char* KIND_DUPLICATE = "duplicate";
inline constexpr const char* KIND_XISF = "xisf";
inline constexpr const char* KIND_UNREADABLE = "unreadable-fits";
// A FITS file holding less data than its header declares: still being written
// when scanned, or cut short. A rescan that finds it whole takes it in.
inline constexpr const char* KIND_INCOMPLETE = "incomplete-fits";
inline constexpr const char* KIND_POOL_STRAY = "pool-stray";
// The kinds in list order.
const std::vector<std::string>& kinds();

// The pool's top folder when none is given and when the pool template names none.
inline constexpr const char* POOL_ROOT = "Calibration";

struct Finding {
    std::string kind;
    std::string volume;  // the volume's label, else its identity, else "?"
    std::string relative_path;
    std::optional<int64_t> size_bytes;        // the file itself, or the extra copy
    std::optional<std::string> related_path;  // duplicate: the copy that stays
    std::optional<int64_t> copy_count;        // duplicate: copies on this volume
    std::vector<std::string> evidence;
    bool opened = false;  // XISF: its contents were read
    std::optional<int64_t> location_id;

    bool operator==(const Finding&) const = default;
};

// Where the pool lies. Without an archive root the pool is the pool root's
// folder at the top of any volume. With one (the organiser's root folder as an
// absolute path), the pool on the archive root's own volume is the pool root
// below the archive root, so an organised archive below a volume's top is
// recognised; other volumes keep the top-of-volume pool.
struct PoolPlace {
    std::string pool_root = POOL_ROOT;
    std::optional<std::string> archive_root;
    // The top folder of the organiser's project rule below the archive root;
    // empty where the rule begins with a placeholder.
    std::string project_root = "Projects";
};

// The organised archive of a pool place: below its archive root, the project
// rule's and the pool's top folders. Of a set of duplicates the copy lying
// there is the one that stays (copy_sets.h).
OrganisedArchive organised_archive(const PoolPlace& pool);

// Every finding, in kind order, then by volume label, then by relative path.
std::vector<Finding> findings(db::Session& db, const PoolPlace& pool = {});
std::vector<Finding> findings(db::Session& db, const std::string& pool_root);

// The finding's file as an absolute path, or why that cannot be said: "the
// finding names no volume", "the volume is not currently mounted", "the folder
// this file was in is not currently there". The file itself need not exist.
std::pair<std::optional<std::string>, std::optional<std::string>> resolve_path(db::Session& db, const Finding& finding);

// Each kind's number of findings (0 when none) and "bytes": the total size.
std::map<std::string, int64_t> summarize(const std::vector<Finding>& rows);

// The pool root named by a folder rule: the text before its first "/",
// trimmed; "Calibration" when that is empty.
std::string pool_root_from_template(const std::string& folder_rule);
// The pool as the settings place it: the organiser's pool rule (its default
// while unset), its archive root folder, when one is set, and its project
// rule's top folder. Every count of findings (the hygiene page, the count
// after a scan) and the duplicate clean-up use this.
PoolPlace configured_pool();
// findings() with configured_pool().
std::vector<Finding> configured_findings(db::Session& db);

}  // namespace keldary::hygiene
