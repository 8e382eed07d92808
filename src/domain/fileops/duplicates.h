#pragma once
// Duplicate clean-up: one file held by two or more catalogued frames on one
// volume. One copy stays where it is; the others are surplus copies that a
// clean-up may park in a folder the user chose.
//
// Which frames form a group, and which copy stays, is decided once, with the
// hygiene findings (copy_sets.h): the findings and the clean-up read the same
// groups, so the copy the findings call the one that stays is the one the
// clean-up never moves.
//
// The clean-up trusts the catalogue only as far as it can check it: the copy
// that stays must be there (at plan time a regular file of its catalogued
// size; at run time its content read from disk equal to the group's
// checksum), every parked copy must equal it and must not be the very same
// file under a second name, and a copy that stays may not itself lie in a
// parking folder, or a second run would park the last original.
#include "base/errors.h"
#include "domain/fileops/parking.h"
#include "domain/ingest/copy_sets.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops::duplicates {

// "<location id>|<file hash>".
std::string group_key(int64_t location_id, const std::string& file_hash);

// The sets themselves are the hygiene findings' (copy_sets.h).
using hygiene::copy_sets;
using hygiene::CopySet;
using hygiene::DuplicateCopy;

struct DuplicateGroup {
    std::string key;
    int64_t location_id = 0;
    std::string volume;  // label, else volume id, else "?"
    std::string file_hash;
    std::string kept;  // volume-relative path of the copy that stays
    int64_t copies = 0;
    int64_t files = 0;  // surplus copies
    int64_t bytes = 0;  // their catalogued size
    bool operator==(const DuplicateGroup&) const = default;
};

// Every group, most surplus bytes first, then by volume and kept path.
std::vector<DuplicateGroup> groups(db::Session& db);

// Why a clean-up cannot be planned or carried out.
KELDARY_DEFINE_ERROR(DuplicatesError, ValueError)

// One surplus copy; its `id` is the frame.
using DuplicateItem = ParkingItem;

struct DuplicatePlan : ParkingPlan {
    std::vector<DuplicateGroup> groups;  // the chosen ones, in the order of groups()
};

// The plan for the chosen groups into the destination: each group's copies
// below a folder named after its volume, claimed in order of location and
// checksum. Moves nothing; looks at the surplus copies, the copy that stays
// and the free space. DuplicatesError "no duplicate group selected".
DuplicatePlan build_plan(db::Session& db, const std::set<std::string>& keys, const std::filesystem::path& root);

// Parks every ready copy and returns the run's manifest. DuplicatesError "the
// duplicate plan is not safe to execute" before anything is touched. Before a
// group's first copy moves, the copy that stays is read from disk; a group
// whose kept copy is gone or changed keeps all its copies, and a copy that
// is the kept file itself or differs from it stays (a failed line each).
Manifest execute(db::Session& db, const DuplicatePlan& plan, const ParkingProgress& on_progress = {});

// Puts a duplicates run back (the shared undo); (restored, failed).
// ValueError for a manifest of another kind.
std::pair<int64_t, int64_t> undo(db::Session& db, const Manifest& manifest);

}  // namespace keldary::file_ops::duplicates
