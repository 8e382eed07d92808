#pragma once
// The persister: writes the frames a scan read, each once, with its capture
// block and project, and defines the filters they name.
#include "db/engine.h"
#include "domain/ingest/packed_frame.h"
#include "domain/ingest/scanner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::scanner::detail {

// The new frames among those read: how many, and the id the first is given
// (their headers were written under their ids while they were read).
struct NewFrames {
    int64_t count = 0;
    int64_t first_id = 0;
};

// Groups the frames read into capture blocks and projects and writes them:
// new frames by the batch in the order read, changed ones over their rows.
// The frames and their store are let go once written.
void persist(db::Session& db, int64_t location_id, const std::string& scanned_at, bool compute_hashes,
             std::vector<PackedFrame>& records, PackedBytes& packed_bytes, NewFrames new_frames, ScanResult& result);
// Definitions for the filter names the catalogue's frames use and none defines yet; the names added.
std::vector<std::string> register_filters(db::Session& db);

}  // namespace keldary::scanner::detail
