#pragma once
// Capture rollups: what the frames of one capture block, one project and one
// storage location add up to, one row per such group, so that the archive's
// figures read a few thousand rows instead of every frame.
//
// Triggers on frame keep the rollup in the transaction of every write: an
// insert, a removal, and an update of any column a figure depends on (block,
// project, location, size, checksum, type, exposure, purpose, processing
// origin, verdict). Project and capture-block attributes (statistics flag,
// mosaic, date, assignments) are not rolled up: readers join those small
// tables, so changing them needs no rollup write.
//
// One physical subframe is one capture. Of the frames sharing a checksum, the
// first catalogued (smallest id) names the capture's storage location; a frame
// of the group on another location is a copy and adds nothing to the capture
// figures (a second file on the same location stays what it was: a duplicate
// the hygiene page deals with). Copies still add to `stored_frames` and
// `stored_lights`, the evidence of how many locations hold a project's lights.
// Frames without a checksum are captures.
//
// Columns (every figure a sum over the group's frames):
//   session_key, project_key  the frame's block and project id, 0 for none
//   location_id               the storage location
//   stored_frames             every frame row, copies included
//   stored_lights             raw science lights, copies included
//   frames, bytes             captures of every type and their file sizes
//   lights                    raw science lights (light, no processing origin,
//                             purpose empty or "science")
//   light_us, usable_us       their exposure, and that of the included ones,
//                             in whole microseconds (integer sums stay exact
//                             however often a frame is added and taken away)
//   usable_lights             raw science lights with status "included"
//   raw_lights                raw lights of any purpose
//   auxiliary_lights          raw lights of purpose "auxiliary"
//   unjudged_lights           raw science lights without an assessment detail
//   decided_lights            raw science lights decided by the model or by hand
//   excluded_lights           raw science lights ruled out
#include "db/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db::rollup {

inline constexpr const char* kTable = "capture_rollup";
// The per-frame contributions the triggers and the fill sum up.
inline constexpr const char* kPartsView = "frame_rollup_part";
// The two triggers a bulk writer may hold while it inserts new frames.
inline constexpr const char* kBeforeInsertTrigger = "capture_rollup_before_insert";
inline constexpr const char* kInsertTrigger = "capture_rollup_insert";

// The same rule as an SQL condition over the table `frame`, for the reads
// that list or sum frames themselves: true for a capture, false for a copy.
inline constexpr const char* kIsCapture =
    "(frame.file_hash IS NULL OR frame.file_hash = '' OR (SELECT first.storage_location_id FROM frame AS first"
    " WHERE first.file_hash = frame.file_hash ORDER BY first.id LIMIT 1) = frame.storage_location_id)";

// The summed columns in declaration order.
const std::vector<std::string>& sum_columns();

// The table, the view and the triggers, as revision 0006 creates them.
const std::vector<std::string>& objects_sql();

// Adds the frames with ids in [first_id, last_id] to the rollup. For a writer
// holding the insert triggers: the frames must be new ones, numbered above
// every frame that was there before them, which is what a plain insert does.
void add_new_frames(Session& db, int64_t first_id, int64_t last_id);

// Empties the rollup and sums every frame again (the upgrade's fill, and a
// repair).
void rebuild(Session& db);

}  // namespace keldary::db::rollup
