#pragma once
// The scan root's records: its row, its counters after each scan, and the
// files of it that could not be read.
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/scanner.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace keldary::scanner::detail {

struct Unreadable {
    std::filesystem::path path;
    std::string relative_path;
    std::string error;
};

db::ScanRoot get_or_create_scan_root(db::Session& db, int64_t location_id, const std::string& root_relative);
void finish_scan_root(db::Session& db, int64_t scan_root_id, const ScanResult& result);
void record_unreadable(db::Session& db, int64_t location_id, int64_t scan_root_id, const std::string& scanned_at,
                       const std::vector<Unreadable>& unreadable);

}  // namespace keldary::scanner::detail
