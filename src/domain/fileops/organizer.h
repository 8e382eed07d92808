#pragma once
// The organised archive as a projection of the catalogue: folder rules
// ("Projects/{target}/{night}/{setup}/{frame_type}/{filter}") filled from each
// frame's header, project and night, and the plan that says, for every frame,
// where it belongs under an archive root or why it stays where it is.
//
// Planning moves, copies and deletes nothing. It reads the catalogue, tests
// paths, lists each frame folder once for companion files and hashes only the
// frames of a name collision, storing such a hash in the frame's row while the
// file still matches the row's size and modification time.
//
// A rule cannot reach outside the archive root: its literal text is never
// cleaned (so "../x" or "C:x" stays visible to the user), and a rule whose
// literal text holds a character no file name may hold, or renders a "." or
// ".." folder, is refused as unreadable. The plan also refuses any target that
// does not lie lexically below the root.
#include "base/errors.h"
#include "domain/context/equipment.h"
#include "domain/fileops/volume_cache.h"
#include "domain/ingest/file_paths.h"

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct stat;

namespace keldary::db {
class Statement;
class Session;
struct Frame;
struct ObservingSession;
struct Project;
}  // namespace keldary::db

namespace keldary::file_ops {

// DEFAULT_PROJECT_TEMPLATE and DEFAULT_POOL_TEMPLATE live beside their
// settings keys (file_paths.h).

// The twelve placeholder names, in the order the interface lists them.
extern const std::vector<std::string> PLACEHOLDERS;

// A plan that cannot be built as a whole (as opposed to one frame failing).
class PlanError : public KeldaryError {
public:
    explicit PlanError(const std::string& message) : KeldaryError("PlanError", message) {}

protected:
    PlanError(std::string kind, const std::string& message) : KeldaryError(std::move(kind), message) {}
};

// The archive root's volume cannot be reached; the message is that root.
class ArchiveUnavailableError : public PlanError {
public:
    explicit ArchiveUnavailableError(const std::string& root) : PlanError("ArchiveUnavailableError", root), root_(root)
    {}
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// One safe path segment from any value, or the fallback when nothing is left.
// A reserved device name (CON, NUL, COM1, ...) gains a "_" after its letters.
std::optional<std::string> sanitise(const std::optional<std::string>& value,
                                    const std::optional<std::string>& fallback = std::nullopt);

// A file's own name as it may stand on any archive volume, Windows-formatted
// ones (NTFS, exFAT, FAT) included: the characters no name there may hold
// become "_", dots and blanks at the end go, and a reserved device name (CON,
// NUL, COM1, ...) gains a "_" after its letters. Ordinary names stay as they
// are; a name of dots and blanks only becomes "_".
std::string volume_safe_name(const std::string& name);

using TemplateValues = std::map<std::string, std::optional<std::string>>;
// The example frame of the live preview (pool: frame_type DARK, no filter).
TemplateValues example_values(bool pool = false);

// The rule rendered into a relative folder ("/"-separated, possibly empty).
// PlanError for an unknown placeholder, unpaired braces, an empty brace pair,
// literal text with a character no name may hold, or a "." or ".." folder.
std::string render_template(const std::string& rule, const TemplateValues& values);

// What placement reads of a frame, its capture block and its project.
struct PlacementFacts {
    std::optional<std::string> frame_type;
    std::optional<std::string> processing_origin;
    std::optional<std::string> processing_evidence;  // JSON list text
    std::optional<double> exposure_seconds;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning_x;
    std::optional<int64_t> binning_y;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    bool has_session = false;
    std::optional<std::string> session_date;
    std::optional<std::string> project_name;  // absent without a project
    bool operator==(const PlacementFacts&) const = default;
};
PlacementFacts placement_facts(const db::Frame& frame, const db::ObservingSession* session, const db::Project* project);

// Reads the fifteen placement columns of a row, starting at column `first`, in
// this order: frame_type, processing_origin, processing_evidence,
// exposure_seconds, filter, gain, offset, set_temp_c, binning_x, binning_y,
// instrument, telescope, the capture block's id and night, the project's name
// (block and project joined optionally).
void read_placement_facts(db::Statement& st, int first, PlacementFacts& into);

// Frames of the catalogue the folder rules are previewed with: the newest
// light a project rule places and the newest frame of the calibration pool,
// each absent when the catalogue has none, with the names they are filed by.
struct PreviewSamples {
    std::optional<PlacementFacts> light;
    std::optional<PlacementFacts> pool;
    equipment::AliasMap aliases;
};
PreviewSamples preview_samples(db::Session& db);

// The twelve values of one frame, each made safe.
TemplateValues frame_values(const PlacementFacts& facts, const equipment::AliasMap& aliases);

// The frame's folder relative to the archive root, absent when it cannot be
// placed without guessing. PlanError when the chosen rule cannot be read.
std::optional<std::string> relative_target(const PlacementFacts& facts,
                                           const std::string& project_template = DEFAULT_PROJECT_TEMPLATE,
                                           const std::string& pool_template = DEFAULT_POOL_TEMPLATE,
                                           const equipment::AliasMap& aliases = {});
std::optional<std::string> relative_target(const db::Frame& frame, const db::ObservingSession* session,
                                           const db::Project* project,
                                           const std::string& project_template = DEFAULT_PROJECT_TEMPLATE,
                                           const std::string& pool_template = DEFAULT_POOL_TEMPLATE,
                                           const equipment::AliasMap& aliases = {});

// Why a frame has no place (the backup plan shares this wording).
std::string skip_reason(const PlacementFacts& facts);
std::string skip_reason(const db::Frame& frame, const db::ObservingSession* session, const db::Project* project);

inline constexpr const char* REASON_IN_QUARANTINE = "in quarantine";
inline constexpr const char* REASON_OCCUPIED = "a different file already sits at the target";
inline constexpr const char* REASON_NAMED_BY_ANOTHER_RECORD = "another catalogue record already names the target";
inline constexpr const char* REASON_OUTSIDE_ROOT = "the target would lie outside the archive root";

// A file's modification time in nanoseconds, the form plans record.
int64_t mtime_ns(const struct ::stat& info);

struct PlannedMove {
    int64_t frame_id = 0;
    std::filesystem::path source;
    std::filesystem::path target;
    std::vector<std::filesystem::path> companions;
    bool crosses_volume = false;
    // The source's size and modification time (nanoseconds) as the plan saw
    // them: a source that no longer has both is not moved (the user plans again).
    std::optional<int64_t> planned_size;
    std::optional<int64_t> planned_mtime_ns;
};

// Where a companion of a planned move goes: beside the frame's target, under
// its own name made safe as the frame's is.
std::filesystem::path companion_target(const PlannedMove& move, const std::filesystem::path& companion);

struct SkippedFrame {
    int64_t frame_id = 0;
    std::filesystem::path source;
    std::string reason;
};

struct OrganisePlan {
    std::filesystem::path root;
    std::vector<PlannedMove> moves;
    std::vector<SkippedFrame> skipped;
    int64_t already_in_place = 0;
    // The on-disk size of the sources when the plan was made (missing ones 0).
    int64_t total_bytes = 0;
    // The drive the archive root lay on when planned; the run files only onto it.
    std::optional<DestinationVolume> destination;
    // Each target folder with the indexes of its moves, by the folder's path text.
    std::vector<std::pair<std::filesystem::path, std::vector<size_t>>> by_target_directory() const;
    int64_t companion_count() const;
};

// Companion files of a frame path (thumbnails, side files), sorted by path.
std::vector<std::filesystem::path> find_companions(const std::filesystem::path& source);

// find_companions for a whole plan: each folder is listed once, however many
// frames it holds, and the listing is kept for the finder's life.
class CompanionFinder {
public:
    CompanionFinder();
    ~CompanionFinder();
    CompanionFinder(const CompanionFinder&) = delete;
    CompanionFinder& operator=(const CompanionFinder&) = delete;
    std::vector<std::filesystem::path> find(const std::filesystem::path& source);

private:
    struct Listings;
    std::unique_ptr<Listings> listings_;
};

// The plan for every frame (or the given ones). ArchiveUnavailableError when
// the root's volume cannot be reached, PlanError for a rule that cannot be
// read; stores collision hashes in the caller's unit of work.
OrganisePlan build_plan(db::Session& db, const std::filesystem::path& root,
                        const std::string& project_template = DEFAULT_PROJECT_TEMPLATE,
                        const std::string& pool_template = DEFAULT_POOL_TEMPLATE,
                        const std::optional<std::set<int64_t>>& frame_ids = std::nullopt);

}  // namespace keldary::file_ops

Q_DECLARE_METATYPE(keldary::file_ops::OrganisePlan)
