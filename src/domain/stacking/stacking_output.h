#pragma once
// A saved stacking plan written out as a folder tree a stacking program can
// read, and that tree taken away again. Raw files are only ever read: an
// output copies each with verification or hard-links it below a destination
// the user chose, never replacing anything, and records every created file
// in a "stacking-output" manifest; a removal deletes only files that manifest
// recorded as created and that still hash to what was written, records that in
// a "stacking-output-removal" manifest and removes the folders it emptied.
//
// Both work in two steps: a dry run that writes nothing and is shown in full,
// then the run on a worker thread. Only the output's dry run reads the
// catalogue; created outputs are not catalogued.
#include "base/errors.h"
#include "base/json.h"
#include "domain/calibration/calibration.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/volume_cache.h"
#include "domain/stacking/stacking.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::stacking_output {

// A refusal of this module, with its English message.
KELDARY_DEFINE_ERROR(OutputError, ValueError)

inline constexpr const char* MODE_COPY = "copy";
inline constexpr const char* MODE_HARDLINK = "hardlink";
inline constexpr const char* LAYOUT_SIGNAL_NIGHT = "signal_night";
inline constexpr const char* LAYOUT_NIGHT_SIGNAL = "night_signal";

// Output item status beside the output checks' four.
inline constexpr const char* LINK_UNAVAILABLE = "link_unavailable";

// Removal item statuses.
inline constexpr const char* REMOVABLE = "removable";
inline constexpr const char* ABSENT = "absent";
inline constexpr const char* CHANGED = "changed";
inline constexpr const char* UNVERIFIABLE = "unverifiable";
inline constexpr const char* OUTSIDE_ROOT = "outside_root";

// The engine's recovery knows it as file_ops::OP_HARDLINK.
inline constexpr const char* OP_HARDLINK = "hardlink";
inline constexpr const char* OP_REMOVE_OUTPUT = "remove_output";

// Dry-run reasons (English; the panel translates these eight).
inline constexpr const char* REASON_FRAME_GONE = "the catalogue frame no longer exists";
inline constexpr const char* REASON_RAW_UNREACHABLE = "the raw file is not currently reachable";
inline constexpr const char* REASON_CALIBRATION_UNREACHABLE = "the calibration file is not currently reachable";
inline constexpr const char* REASON_SAME_TARGET = "two selected records resolve to the same target";
inline constexpr const char* REASON_CROSS_VOLUME = "a hard link cannot cross storage volumes";
inline constexpr const char* REASON_NO_LINKS = "the destination volume does not support hard links";
inline constexpr const char* REASON_IDENTICAL = "an identical verified file is already present";
inline constexpr const char* REASON_DIFFERENT = "a different file already exists at the target";

bool is_blocking(const std::string& status);
bool is_removal_blocking(const std::string& status);

struct OutputItem {
    int64_t frame_id = 0;
    std::string frame_type = "light";
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::string filter_name;
    std::string line;
    std::filesystem::path source;
    std::filesystem::path target;
    std::filesystem::path relative_target;
    int64_t size_bytes = 0;
    std::string status;
    std::optional<std::string> reason;
};

struct OutputPlan {
    int64_t stored_plan_id = 0;
    std::string stored_plan_name;
    int64_t project_id = 0;
    std::string project_name;
    std::filesystem::path root;
    std::string layout = LAYOUT_SIGNAL_NIGHT;
    std::string mode = MODE_COPY;
    std::vector<OutputItem> items;
    std::vector<calibration::SelectedSet> calibration_sets;
    int64_t required_bytes = 0;
    std::optional<int64_t> free_bytes;
    std::optional<std::string> root_issue;
    // The drive the output goes to, as the plan found it.
    std::optional<file_ops::DestinationVolume> destination;

    std::vector<OutputItem> ready_items() const;
    int64_t already_present() const;
    int64_t calibration_items() const;
    int64_t missing_calibration_sets() const;
    int64_t short_calibration_sets() const;
    std::vector<OutputItem> blocked_items() const;
    std::optional<bool> enough_space() const;
    bool can_execute() const;
};

struct RemovalItem {
    std::optional<int64_t> frame_id;
    std::filesystem::path source;
    std::filesystem::path target;
    std::string operation;
    std::optional<std::string> expected_hash;
    int64_t size_bytes = 0;
    std::string status;
    std::optional<std::string> reason;
};

struct RemovalPlan {
    std::filesystem::path manifest_path;
    std::filesystem::path root;
    std::optional<int64_t> project_id;
    std::optional<std::string> project_name;
    std::optional<std::string> stored_plan_name;
    std::vector<RemovalItem> items;

    std::vector<RemovalItem> removable_items() const;
    std::vector<RemovalItem> absent_items() const;
    std::vector<RemovalItem> blocked_items() const;
    int64_t removable_bytes() const;
    bool can_execute() const;
};

// The dry run: every record of the saved snapshot resolved to a source and a
// target and judged, writing nothing (in hard-link mode one hidden link is
// made and removed at once per volume, to learn whether it takes links: an
// exFAT or FAT volume makes every item "link_unavailable" with
// REASON_NO_LINKS). OutputError for an unknown layout or mode and for a
// project that is gone.
OutputPlan build_plan(db::Session& db, const stacking::StoredPlan& saved, const std::filesystem::path& root,
                      const std::string& layout = LAYOUT_SIGNAL_NIGHT, const std::string& mode = MODE_COPY,
                      bool include_calibration = false);

// (current from 1, total ready items, item), before each file.
using OutputProgress = std::function<void(int64_t, int64_t, const OutputItem&)>;

// Creates exactly the plan's ready items; needs no database. OutputError for a
// plan that cannot execute, and REASON_NO_LINKS for hard links onto a volume
// that takes none, both before anything is written; an error of the manifest
// itself ends the run.
// Begin lines go to the manifest a batch ahead of the files, in one synced
// write; a run cut off mid-batch leaves begin lines of files not yet touched,
// which recovery records as failed "interrupted before the move". A file is
// made only while its folder still lies on the plan's drive: when the drive
// went away the run stops there, its manifest's stop() names the drive and
// the files left, and recovery settles the rest once the drive is back.
file_ops::Manifest execute(const OutputPlan& plan, const OutputProgress& on_progress = {});

// The outputs recorded for the project, newest first: those saved under its
// id, and those of a plan the project holds now (a merge moves plans between
// projects, and their outputs go with them).
std::vector<file_ops::Manifest> output_manifests(int64_t project_id, const std::set<int64_t>& held_plan_ids = {},
                                                 const std::optional<std::filesystem::path>& folder = std::nullopt);
// The same, with the project's plans read in the given unit of work.
std::vector<file_ops::Manifest> output_manifests(db::Session& db, int64_t project_id,
                                                 const std::optional<std::filesystem::path>& folder = std::nullopt);

// Verifies every file the output recorded as created. Reads the manifest, the
// disk and (in a unit of work of its own) the scan roots. OutputError for a
// manifest of another kind, a damaged manifest, a root that is gone, or a
// root inside a scanned capture folder; OSError when the manifest cannot be
// opened.
RemovalPlan build_removal_plan(const std::filesystem::path& manifest_path);

using RemovalProgress = std::function<void(int64_t, int64_t, const RemovalItem&)>;

// Checks the output afresh, then deletes each removable file after verifying
// it once more. OutputError when the fresh check does not allow it.
file_ops::Manifest execute_removal(const RemovalPlan& plan, const RemovalProgress& on_progress = {});

}  // namespace keldary::stacking_output
