#pragma once
// Archive figures: the counting conditions every figure is built from, the
// headline and yearly figures, the per-project rollup, the archive search and
// the two display formats for exposure time and file size. Capture figures are
// read from the catalogue's capture rollup, which its triggers keep equal to
// the frames; nothing else is stored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::stats {

// Reusable SQL conditions over the row being aggregated. Frame conditions name
// the table `frame`, project conditions the table `project`; combine with AND.
// The frame rules are db/selections.h's, over `frame`.
// A raw science light: type "light", no processing origin, purpose empty or "science".
extern const std::string IS_LIGHT;
// Any raw light, science or auxiliary.
extern const std::string ALL_LIGHTS;
// A raw light whose capture purpose is "auxiliary".
extern const std::string AUXILIARY_LIGHT;
// Nothing ruled the frame out (the status every frame has until a verdict excludes it).
extern const std::string INCLUDED;
// A project that is hidden and also taken out of the statistics.
extern const char* const UNCOUNTED_PROJECT;
// A project shown in lists: not hidden, and not a panel of a hidden mosaic.
extern const char* const VISIBLE_PROJECT;
// SELECT of the ids of uncounted projects and of the panels of uncounted mosaics.
extern const char* const UNCOUNTED_PROJECT_IDS;
// A frame that counts in capture figures: no project, or a counted one.
extern const char* const COUNTED;

// A capture rollup row (table capture_rollup) whose frames count in capture figures.
extern const char* const COUNTED_ROLLUP;

// Technique keys in display order.
extern const std::vector<std::string> TECHNIQUE_ORDER;

struct ArchiveTotals {
    int64_t frames = 0;
    int64_t lights = 0;
    // Sums of exposure times as stored: only the display rounds them.
    double integration_seconds = 0.0;
    double usable_integration_seconds = 0.0;
    int64_t total_bytes = 0;
    bool operator==(const ArchiveTotals&) const = default;
};

struct ArchiveScope {
    int64_t projects = 0;
    int64_t sessions = 0;
    int64_t nights = 0;
    bool operator==(const ArchiveScope&) const = default;
};

struct ArchiveTasks {
    // Capture blocks with raw science lights lacking a project, a setup or a
    // site: the blocks the calendars mark as still to assign.
    int64_t unassigned_sessions = 0;
    int64_t unreviewed_lights = 0;
    int64_t single_copy_projects = 0;
    // Projects holding a raw science light: the ones judged for copies. With
    // none, "every project has a copy" would be said of nothing.
    int64_t projects_with_lights = 0;
    bool operator==(const ArchiveTasks&) const = default;
};

struct AnnualActivity {
    int year = 0;
    int64_t nights = 0;
    int64_t projects = 0;
    double integration_seconds = 0.0;
    int64_t total_bytes = 0;
    double average_seconds_per_night() const { return nights > 0 ? integration_seconds / double(nights) : 0.0; }
    bool operator==(const AnnualActivity&) const = default;
};

struct ProjectSummary {
    int64_t project_id = 0;
    std::string name;
    std::optional<std::string> last_night;
    std::optional<std::string> instrument;
    int64_t nights = 0;
    int64_t lights = 0;
    double integration_seconds = 0.0;
    double usable_integration_seconds = 0.0;
    int64_t total_bytes = 0;
    std::optional<int64_t> rating;
    std::string status;
    std::optional<std::string> setup_name;
    std::optional<int64_t> mosaic_id;
    std::vector<std::string> techniques;
    // Lists are compared to tell whether anything shown changed.
    bool operator==(const ProjectSummary&) const = default;
};

struct ArchiveSearchHit {
    std::string section;               // "projects", "nights" or "filters"
    std::optional<int64_t> record_id;  // project id, capture block id, or absent
    std::string title;
    std::string detail;
    bool operator==(const ArchiveSearchHit&) const = default;
};

// Headline figures over every counted frame.
ArchiveTotals archive_totals(db::Session& db);
ArchiveScope archive_scope(db::Session& db);
ArchiveTasks archive_tasks(db::Session& db);
// The one count per concept every page shows (each capture counted once, a
// copy on another storage location not at all):
enum class BlockCount {
    Counted,     // capture blocks holding counted raw science lights
    Unassigned,  // capture blocks holding raw science lights that lack a project, a setup or a site
};
int64_t count_blocks(db::Session& db, BlockCount which);
// Distinct non-empty dates of the blocks holding counted raw science lights.
int64_t count_nights(db::Session& db);
// Projects holding a raw science light that lies on one storage location
// only: no light of its checksum and project on another one (a light without
// a checksum shows no copy). A second drive with other nights of a project
// holds no copy of the first drive's.
// `projects_with_lights`, when given, is set to how many projects were judged.
int64_t single_copy_projects(db::Session& db, int64_t* projects_with_lights = nullptr);
// The one rule every page counts nights by: a night is an observing night
// (a capture block's night date), whatever its filters and rigs. A night shot
// through three filters is three capture blocks and one night; blocks without
// a date are no night. The nights of the given blocks' dates, each once.
int64_t count_nights(const std::vector<std::optional<std::string>>& block_nights);
// Raw science lights without a recorded assessment, in every project.
int64_t unassessed_lights(db::Session& db);
// One record per year holding a counted raw science light, oldest year first.
std::vector<AnnualActivity> annual_activity(db::Session& db);

// Per-project rollup, newest observed first, never-observed projects last.
std::vector<ProjectSummary> project_summaries(db::Session& db, std::optional<int64_t> panels_of = std::nullopt,
                                              bool include_hidden = true);
std::vector<std::string> project_techniques(db::Session& db, int64_t project_id);
std::map<std::string, std::string> filter_techniques(db::Session& db, const std::vector<std::string>& filter_names);

// Case-insensitive substring search over catalogue rows; the typed text is
// always matched literally (wildcards escaped, bound as a parameter).
std::vector<ArchiveSearchHit> search_archive(db::Session& db, const std::string& text, int limit = 8);

// "45 min", "2 h 05 min": whole minutes rounded half to even.
std::string format_duration(double seconds);
// "512 B", "2 KB", "1.5 GB": binary multiples, rounded half to even.
std::string format_bytes(int64_t value);

// ===================================================== night and activity figures
// One row per capture block for the sessions page, one record per observing
// date for the year calendars, and the assignment and verdict figures of the
// blocks of one night for their cards. Each is a bounded number of grouped
// statements; passing `days` narrows every statement to those nights, so a
// change on one block re-reads one night and not the archive.

// One listed capture block: a block with a raw light of its own on a night
// that holds at least one raw science light.
struct NightSummary {
    int64_t session_id = 0;
    std::string night;
    std::optional<std::string> project_name;
    std::optional<std::string> instrument;
    int64_t lights = 0;  // raw science lights
    double integration_seconds = 0.0;
    std::string filters;  // distinct filter names of its science lights, code-point order, ", "-joined
    int64_t auxiliary_lights = 0;
    std::optional<std::string> first_captured_at;  // over raw lights of either purpose, as stored text
    std::optional<std::string> last_captured_at;
    std::optional<std::string> ended_at;  // end of the exposure that ends last, else the last capture
    std::optional<int64_t> setup_id;
    std::optional<int64_t> site_id;
    std::optional<std::string> timezone;  // of the assigned site only
    bool is_auxiliary() const { return lights == 0 && auxiliary_lights > 0; }
    bool operator==(const NightSummary&) const = default;
};

// A site or setup shown on a calendar day, with its stored colour text.
struct ActivityGroup {
    int64_t key = 0;
    std::string name;
    std::string color;
    bool operator==(const ActivityGroup&) const = default;
};

// Everything one observing date holds.
struct SessionActivity {
    std::string date;
    std::vector<int64_t> session_ids;  // block-id order, auxiliary-only blocks included
    int64_t sessions = 0;
    int64_t lights = 0;
    double integration_seconds = 0.0;
    // Blocks with science lights lacking a project, an assigned setup or an assigned site.
    int64_t unassigned_sessions = 0;
    int64_t auxiliary_lights = 0;
    std::vector<std::string> target_names;  // sorted by case-folded text
    std::vector<ActivityGroup> sites;       // assigned, else matched by position; first appearance
    std::vector<ActivityGroup> setups;
    size_t target_count() const { return target_names.size(); }
    bool operator==(const SessionActivity&) const = default;
};

struct SessionFilter {
    std::string name;  // "-" for lights without a filter name
    bool operator==(const SessionFilter&) const = default;
};

// The facts of one capture block's card.
struct SessionDossier {
    int64_t session_id = 0;
    std::optional<std::string> project_name;
    std::optional<int64_t> setup_id;
    std::optional<std::string> setup_name;
    std::optional<std::string> setup_color;
    std::optional<int64_t> site_id;
    std::optional<std::string> site_name;
    int64_t lights = 0;
    double integration_seconds = 0.0;
    double usable_seconds = 0.0;  // INCLUDED: an unassessed block is usable in full
    int64_t reviewed_lights = 0;  // a decided verdict stands behind them
    int64_t excluded_lights = 0;  // ruled out
    std::vector<SessionFilter> filters;
    bool operator==(const SessionDossier&) const = default;
};

using Days = std::optional<std::vector<std::string>>;

// Listed blocks, newest night first, then first capture time, then project
// name (absent values first). No counting restriction applies.
std::vector<NightSummary> night_summaries(db::Session& db, const Days& days = std::nullopt);
// One record per date with counted science lights, in date order. With a
// project, only its own blocks and no counting restriction.
std::vector<SessionActivity> session_activity(db::Session& db, const Days& days = std::nullopt,
                                              std::optional<int64_t> project_id = std::nullopt);
// Dossiers of the ids that name a block, read in chunks of DOSSIER_CHUNK ids.
constexpr size_t DOSSIER_CHUNK = 500;
std::map<int64_t, SessionDossier> session_dossiers(db::Session& db, const std::vector<int64_t>& session_ids);

}  // namespace keldary::stats
