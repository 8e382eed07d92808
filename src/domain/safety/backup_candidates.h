#pragma once
// What the archive backup offers: the raw-data safety snapshot's projects. The
// backup itself takes its candidates as given; reading them from the snapshot
// lives here, beside the snapshot, so that the file operations rest on nothing
// of the safety view that is built on them.
#include "domain/fileops/archive_backup.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops {

// The projects offered for a backup: the raw-data safety snapshot's projects
// (those holding raw frames), in its order (most urgent first, then by name),
// so the offer and the safety page never disagree about a project's size or
// state. Reads only; probes each storage location's mount once.
std::vector<BackupCandidate> candidates(db::Session& db);

// The backup plan with the candidates read now: `project_ids` absent chooses
// every project that holds raw frames at the time of planning.
BackupPlan build_plan(db::Session& db, const std::optional<std::set<int64_t>>& project_ids,
                      const std::filesystem::path& root, const std::string& layout = LAYOUT_ARCHIVE,
                      bool include_calibration = true);

}  // namespace keldary::file_ops
