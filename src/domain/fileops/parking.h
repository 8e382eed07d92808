#pragma once
// What the duplicate clean-up and the offload of working copies share: both
// park files in a folder the user chose, one catalogued file at a time, and
// keep the catalogue pointing at where each file is. Their plans have one
// shape and their runs one write-ahead protocol: a begin line on the device
// before a file is touched, the move (a rename, or a copy verified against
// the source before the source goes), the move line with the verified digest,
// and the catalogue changes committed before the end line, so that a run cut
// off anywhere is settled by recovery from its manifest.
#include "domain/fileops/manifest.h"
#include "domain/fileops/volume_cache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops {

// Reasons of parking plans and runs (English, shown to the user).
inline constexpr const char* PARK_NOT_MOUNTED = "the volume is not currently mounted";
inline constexpr const char* PARK_NOT_THERE = "the file is not currently there";
inline constexpr const char* PARK_SAME_TARGET = "two selected files resolve to the same target";
inline constexpr const char* PARK_TARGET_TAKEN = "a file already sits at the target";
inline constexpr const char* PARK_KEPT_NOT_THERE = "the copy that stays is not currently there";
inline constexpr const char* PARK_KEPT_PARKED = "the copy that stays lies in a parking folder";
inline constexpr const char* PARK_KEPT_DIFFERS = "the copy that stays does not match its recorded checksum";
inline constexpr const char* PARK_SAME_FILE = "the copy is the same file as the copy that stays";
inline constexpr const char* PARK_COPY_DIFFERS = "the copy does not match the copy that stays";
inline constexpr const char* PARK_MASTER_NOT_THERE = "the master of this run is not currently there";

// One file of a parking plan. `id` is the catalogue row the file is: a frame
// for the duplicate clean-up, a pipeline artifact for the offload.
struct ParkingItem {
    int64_t id = 0;
    std::string key;  // its group's key
    std::filesystem::path source;
    std::filesystem::path target;
    std::filesystem::path relative_target;
    int64_t size_bytes = 0;
    std::string status;  // "ready", "source_missing" or "target_conflict"
    std::optional<std::string> reason;
    // Duplicates only: the group's checksum and the copy that stays, checked
    // from disk before the group's first copy moves.
    std::optional<std::string> file_hash;
    std::optional<std::filesystem::path> kept;
    bool operator==(const ParkingItem&) const = default;
};

// The figures both plans derive from their items.
struct ParkingPlan {
    std::filesystem::path root;
    std::vector<ParkingItem> items;
    std::optional<int64_t> free_bytes;
    std::optional<std::string> root_issue;
    bool frees_archive = false;
    // The drive the files are parked on, as the plan found it.
    std::optional<DestinationVolume> destination;

    std::vector<ParkingItem> ready_items() const;
    std::vector<ParkingItem> blocked_items() const;
    int64_t required_bytes() const;
    std::optional<bool> enough_space() const;
    bool can_execute() const;
};


// Settles an item's source and target in plan order: the source's presence
// (`missing_reason` when it is not a regular file), the catalogued size (the
// size on disk when 0 or absent), a target claimed earlier in the plan
// (case-folded), a target already on disk, and whether it leaves its volume.
class ParkingPlanner {
public:
    explicit ParkingPlanner(ParkingPlan& plan) : plan_(plan) {}
    // Room for this many more items (a large plan grows without moving them).
    void reserve(size_t items)
    {
        plan_.items.reserve(plan_.items.size() + items);
        claimed_.reserve(claimed_.size() + items);
    }
    // Adds the item. A status already set (a blocked group) is kept, the
    // target is claimed all the same.
    void add(ParkingItem item, std::optional<int64_t> catalogued_size, bool mounted,
             const char* unmounted_reason = PARK_NOT_MOUNTED);
    // Free space and the destination check; last.
    void finish(db::Session& db);

private:
    ParkingPlan& plan_;
    std::unordered_set<std::string> claimed_;
};

using ParkingProgress = std::function<void(int64_t, int64_t, const ParkingItem&)>;

// How one kind of run parks its files.
struct ParkingRun {
    std::string kind;     // manifest kind, also the move lines' operation
    std::string table;    // the catalogue table `id` names
    std::string warning;  // "could not ... %s to %s: %s" (source, target, error)
    Json further;         // extra members of the run line
    // Checks that must hold before the item moves, with what its copy's
    // digest must be; OSError (the item fails with its message) otherwise.
    std::function<std::optional<std::string>(const ParkingItem&)> guard;
};

// Moves every ready item of the plan (the caller has checked can_execute),
// each through move_file with verification, and returns the manifest. One
// file's failure is a failed line and the run goes on. The catalogue follows
// in one write at the end, committed before the end line; the session's
// open transaction is committed first so the run holds no snapshot while it
// moves files. Before each file the target folder must still lie on the
// plan's drive: when the drive went away the run stops there (the manifest's
// stop() names the drive and the files left) and a move it cut off stays open
// in the manifest for recovery, which settles it once the drive is back.
Manifest run_parking(db::Session& db, const ParkingPlan& plan, const ParkingRun& run,
                     const ParkingProgress& on_progress = {});

// The parking folders of runs of this kind that are not undone: their run
// lines' roots, made absolute.
std::vector<std::filesystem::path> parking_roots(const std::string& kind);

// Whether the path lies at or below the folder (lexically, both absolute).
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The shared undo of a parking run of this kind: refuses (ValueError) a
// manifest of another kind, whose ids would name rows of another table.
std::pair<int64_t, int64_t> undo_parking(db::Session& db, const Manifest& manifest, const std::string& kind);

}  // namespace keldary::file_ops
