#pragma once
// Duplicate clean-up: one file held by two or more catalogued frames on one
// volume. One copy stays where it is; the others are surplus copies that a
// clean-up may park in a folder the user chose.
//
// Which frames form a group, and which copy stays, is decided once, here: the
// hygiene findings and the clean-up read the same groups, so the copy the
// findings call the one that stays is the one the clean-up never moves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops::duplicates {

// "<location id>|<file hash>".
std::string group_key(int64_t location_id, const std::string& file_hash);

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

}  // namespace keldary::file_ops::duplicates
