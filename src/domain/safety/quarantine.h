#pragma once
// Quarantine of rejected lights: every raw light whose model verdict finds no
// line usable can be moved into a "Quarantine" tree under the archive root,
// laid out like the project tree, through the move engine and its manifests,
// and brought home again once today's verdict no longer rejects it. Nothing
// here deletes a file and nothing ever empties the quarantine tree.
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/safety/pots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::safety {

inline constexpr const char* DEFAULT_QUARANTINE_TEMPLATE = "Quarantine/{target}/{night}/{setup}/{frame_type}/{filter}";
inline constexpr const char* REASON_CANNOT_PLACE = "cannot be placed without guessing";
inline constexpr const char* REASON_TARGET_TAKEN = "a file already sits at the target";

struct FramePot {
    int64_t frame_id = 0;
    std::string pot;
    std::optional<std::string> filter_name;
    std::vector<std::string> usable_lines;
    std::vector<std::string> unusable_lines;
    double exposure_seconds = 0.0;
    bool quarantined = false;
    bool operator==(const FramePot&) const = default;
};

struct PotSummary {
    std::string pot;
    int64_t frames = 0;
    double seconds = 0.0;
    int64_t quarantined = 0;
    std::string label() const { return std::string(pot_label(pot)); }
    bool operator==(const PotSummary&) const = default;
};

// Each physical subframe once: a backup's copy of a light (capture_rollup.h's
// rule, kept on the frame: the same checksum first catalogued on another
// storage location, or a file a verified backup wrote) is the same capture and
// counts in no pot or working set. " AND " and the condition over the table
// `frame`, or nothing while the catalogue holds no such copy.
std::string captures_only(db::Session& db);

// Every raw light (type light, no processing origin, science purpose), of
// one project or of all, each subframe once (captures_only). No order is
// promised.
std::vector<FramePot> frame_pots(db::Session& db, std::optional<int64_t> project_id = std::nullopt);
// Exactly four rows, in POTS order; a pot without frames is a row of zeros.
std::vector<PotSummary> summary(db::Session& db, std::optional<int64_t> project_id = std::nullopt);

// Moves of every reject not yet in quarantine into the quarantine tree.
// Reads the catalogue and the disk, changes neither. PlanError without a root.
file_ops::OrganisePlan build_quarantine_plan(db::Session& db, const std::filesystem::path& root,
                                             const std::string& rule = DEFAULT_QUARANTINE_TEMPLATE,
                                             bool include_companions = true);
// Moves of every quarantined light whose pot is no longer "reject" back into
// the project tree (the default project rule, not the user's).
file_ops::OrganisePlan build_restore_plan(db::Session& db, const std::filesystem::path& root,
                                          const std::string& rule = file_ops::DEFAULT_PROJECT_TEMPLATE,
                                          bool include_companions = true);

// Carries a plan out through the move engine (run kind "quarantine" or
// "restore") and stamps (or clears) the quarantine time of every frame the
// manifest records as moved. The times are written in the engine's one
// end-of-run transaction, together with the relocations or not at all.
file_ops::Manifest execute(db::Session& db, const file_ops::OrganisePlan& plan, bool quarantining,
                           const file_ops::MoveProgress& on_progress = {});

// Puts one run back. For a quarantine run, clears the quarantine time of the
// frames it moved that are no longer recorded at their quarantine target (a
// frame whose put-back failed stays in quarantine and keeps its time).
file_ops::UndoResult undo(db::Session& db, const file_ops::Manifest& manifest);

}  // namespace keldary::safety
