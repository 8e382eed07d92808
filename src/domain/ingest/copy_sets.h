#pragma once
// Copies on one volume: one file held by two or more catalogued frames on the
// same storage location. Which frames form a set, and which copy stays, is
// decided once, here: the hygiene findings list the others, and the duplicate
// clean-up parks exactly those, so the copy the findings call the one that
// stays is the one the clean-up never moves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::hygiene {

struct DuplicateCopy {
    int64_t frame_id = 0;
    std::string relative_path;
    std::optional<int64_t> size_bytes;
    bool operator==(const DuplicateCopy&) const = default;
};

// The frames sharing one hash on one storage location, by relative path in
// code-point order: the first is the copy that stays.
struct CopySet {
    int64_t location_id = 0;
    std::string file_hash;
    std::vector<DuplicateCopy> copies;
    bool operator==(const CopySet&) const = default;
};

// Every set of two or more frames with one file hash on one storage location,
// whatever their type or origin (frames without a hash never take part), by
// location id and hash. Reads only.
std::vector<CopySet> copy_sets(db::Session& db);

}  // namespace keldary::hygiene
