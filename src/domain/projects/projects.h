#pragma once
// The project dossier and the hand edits of a project. The dossier gathers in
// one read what the archive holds about a project: its nights, per-filter and
// per-line figures, the progress of its capture goals, why lights were
// excluded, its sites, equipment and calibration groups. Nothing is stored or
// estimated; every figure is read back from columns other parts wrote.
//
// Usable means confirmed kept here: a light counts only when a verdict (of the
// model or by hand) stands behind its "included" status. The archive figures
// count every kept light instead; the two conditions are kept apart.
#include "base/errors.h"
#include "db/models.h"
#include "domain/calibration/calibration.h"
#include "domain/night/assessment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::projects {

// Query conditions on `frame`, each parenthesised.
// A raw science light (auxiliary lights never count in the dossier).
extern const std::string IS_LIGHT;
// No processing origin.
extern const std::string IS_RAW;
// A verdict of the model or by hand stands behind the status.
inline constexpr const char* JUDGED = assessment::DECIDED;
// Confirmed kept: judged and "included". Not the archive figures' INCLUDED.
inline constexpr const char* INCLUDED = assessment::CONFIRMED_KEPT;
// Judged and "excluded".
extern const std::string EXCLUDED;

// Exclusion cause keys.
inline constexpr const char* CAUSE_MANUAL = "manual";
inline constexpr const char* CAUSE_OUTLIER = "background_outlier";
inline constexpr const char* CAUSE_MEASURED_SKY = "measured_sky";
inline constexpr const char* CAUSE_OUTSIDE_WINDOW = "outside_window";
inline constexpr const char* CAUSE_OTHER = "other_model";

struct Acquisition {
    std::optional<std::string> filter_name;
    std::optional<double> exposure_seconds;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<int64_t> binning;
    std::optional<double> set_temp_c;
    std::optional<std::string> read_mode;
    std::optional<std::string> instrument;
    int64_t frames = 0;
    int64_t usable_frames = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    int64_t nights = 0;
    bool operator==(const Acquisition&) const = default;
};

struct FilterAnalysis {
    std::string filter_name;  // "-" for lights without a filter name
    int64_t frames = 0;
    int64_t assessed_frames = 0;
    int64_t usable_frames = 0;
    int64_t excluded_frames = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    int64_t nights = 0;
    int64_t unassessed_frames() const { return frames - assessed_frames; }
    bool operator==(const FilterAnalysis&) const = default;
};

struct CaptureGoalProgress {
    int64_t goal_id = 0;
    std::string kind;
    std::string label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
    double achieved_seconds = 0.0;
    int64_t achieved_frames = 0;

    double remaining_seconds() const;
    std::optional<int64_t> remaining_frames() const;
    // Achieved against target, the smaller of seconds and frames, within 0 … 1.
    // A target of no time (only a damaged record holds one) reads as reached.
    double progress_fraction() const;
    bool complete() const;
    bool operator==(const CaptureGoalProgress&) const = default;
};

struct ExclusionCause {
    std::string key;
    int64_t frames = 0;
    double seconds = 0.0;
    int64_t nights = 0;
    double share_of_assessed(int64_t assessed_frames) const
    {
        return assessed_frames > 0 ? double(frames) / double(assessed_frames) : 0.0;
    }
    bool operator==(const ExclusionCause&) const = default;
};

// One capture block of the project that holds lights.
struct ProjectNight {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<std::string> site_name;
    std::optional<std::string> site_color;
    std::optional<std::string> setup_name;
    std::optional<std::string> setup_color;
    std::optional<std::string> instrument;
    std::optional<std::string> analysis_profile;
    int64_t lights = 0;
    int64_t assessed_lights = 0;
    int64_t usable_lights = 0;
    int64_t excluded_lights = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    std::string filters;
    std::vector<std::string> analysis_lines;
    std::optional<std::string> first_captured_at;
    std::optional<std::string> last_captured_at;
    std::optional<std::string> ended_at;
    std::optional<std::string> timezone;
    std::optional<std::string> panel_name;

    int64_t unassessed_lights() const { return lights - assessed_lights; }
    double kept_fraction() const { return assessed_lights > 0 ? double(usable_lights) / double(assessed_lights) : 0.0; }
    bool operator==(const ProjectNight&) const = default;
};

// One light of the Frames tab.
struct LightRow {
    int64_t frame_id = 0;
    std::string file_name;
    std::optional<std::string> night;
    std::optional<std::string> captured_at;
    std::optional<std::string> filter_name;
    double exposure_seconds = 0.0;
    std::string status;
    std::string source;
    std::string lines;
    std::optional<std::string> reason;  // the stored verdict reason
    std::string pot;                    // where the light stands (safety pots)
    // The zone of the block's site (or of the nearest site to its header
    // position), only when it can give local times.
    std::optional<std::string> timezone;
    // "HH:MM:SS" of the capture time in the site's zone; without one the
    // stored (UTC) clock as stored. Empty when the capture time is missing.
    std::string time_of_night() const;
    bool local_time() const { return timezone.has_value(); }
    bool operator==(const LightRow&) const = default;
};

struct ProjectDetail {
    int64_t project_id = 0;
    std::string name;
    std::optional<std::string> catalog_id;
    std::string status;
    std::optional<int64_t> rating;
    std::optional<std::string> first_night;
    std::optional<std::string> last_night;
    int64_t nights = 0;
    int64_t lights = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    // The exposure of the lights a verdict (of the model or by hand) stands behind.
    double seconds_assessed = 0.0;
    int64_t total_bytes = 0;
    std::vector<Acquisition> acquisitions;
    std::vector<FilterAnalysis> filters;
    std::vector<assessment::LineSummary> lines;
    std::vector<CaptureGoalProgress> capture_goals;
    std::vector<ExclusionCause> exclusion_causes;
    std::vector<std::string> sites;
    std::vector<std::string> equipment;
    std::vector<calibration::Requirement> calibration_groups;
    std::vector<ProjectNight> project_nights;

    double usable_fraction() const { return seconds_total > 0.0 ? seconds_usable / seconds_total : 0.0; }
    // The usable share of what was judged: a light nobody judged is neither
    // usable nor unusable yet. Absent while no light is judged.
    std::optional<double> assessed_usable_fraction() const;
    int64_t assessed_lights() const;
    int64_t usable_lights() const;
    int64_t excluded_lights() const;
    int64_t unassessed_lights() const;
    // The open goal furthest from done; absent when every goal is complete.
    std::optional<CaptureGoalProgress> capture_gap() const;
    bool capture_plan_complete() const;
    std::optional<ExclusionCause> quality_focus() const;
    std::optional<ProjectNight> weakest_night() const;
    std::optional<FilterAnalysis> analysis_focus() const;
    std::string period() const;
};

// The dossier, or absent when no project has the id. `panel_ids` (a mosaic's
// panels) widen the nights, sites and equipment only; every total stays with
// the project itself.
std::optional<ProjectDetail> detail(db::Session& db, int64_t project_id, const std::vector<int64_t>& panel_ids = {});
// The goals of one project with their progress, as `detail` computes them.
std::vector<CaptureGoalProgress> goal_progress(db::Session& db, int64_t project_id);
// Exposure configurations over the lights of all given projects together.
std::vector<Acquisition> capture_settings(db::Session& db, const std::vector<int64_t>& project_ids);
// The project's lights, of the given capture blocks (absent: all; empty: none,
// without a read), by capture time.
std::vector<LightRow> light_rows(db::Session& db, int64_t project_id,
                                 const std::optional<std::vector<int64_t>>& session_ids = std::nullopt);

// The figures `detail` is made of, each one grouped statement (the nights a
// few for all blocks together), readable on their own.
// Per filter name of the project's own lights, the nameless row ("-") first.
std::vector<FilterAnalysis> filter_analysis(db::Session& db, int64_t project_id);
// One row per capture block of the projects that holds lights, by night, then
// id; `with_panel_names` names each block's owning project.
std::vector<ProjectNight> project_nights(db::Session& db, const std::vector<int64_t>& project_ids,
                                         bool with_panel_names = false);
// Why the project's excluded lights were excluded, largest first.
std::vector<ExclusionCause> exclusion_causes(db::Session& db, int64_t project_id);
// "camera · telescope · 530 mm" of the lights of the projects, each once.
std::vector<std::string> equipment(db::Session& db, const std::vector<int64_t>& project_ids);

// The goal whose progress is smallest (then the larger remainder, then label in
// code-point order) among the open ones; absent when none is open.
std::optional<CaptureGoalProgress> capture_gap_of(const std::vector<CaptureGoalProgress>& goals);

// ---------------------------------------------------------------- edits and rename

inline constexpr std::array<std::string_view, 3> PROJECT_STATUSES{"active", "inactive", "completed"};

// An edit of a nullable column, three ways: left out (`Edit<T>()`, the column
// stays), passed as none (`Edit<T>(std::nullopt)`, the column is cleared), or
// passed a value.
template <class T>
class Edit {
public:
    Edit() = default;
    Edit(std::nullopt_t) : passed_(true) {}
    Edit(T value) : passed_(true), value_(std::move(value)) {}
    Edit(std::optional<T> value) : passed_(true), value_(std::move(value)) {}
    bool passed() const { return passed_; }
    const std::optional<T>& value() const { return value_; }

private:
    bool passed_ = false;
    std::optional<T> value_;
};

// Sets status, rating and notes; each left out stays as it is. Every value is
// checked before any is written (ValueError with the reason). Flushes.
db::Project update_project(db::Session& db, int64_t project_id, const std::optional<std::string>& status = std::nullopt,
                           const Edit<int64_t>& rating = {}, const Edit<std::string>& notes = {});

inline constexpr const char* RENAME_UNKNOWN_PROJECT = "unknown_project";
inline constexpr const char* RENAME_EMPTY = "empty";
inline constexpr const char* RENAME_NAME_TAKEN = "name_taken";
inline constexpr const char* RENAME_NOTE_NORMALISED = "normalised";
inline constexpr const char* RENAME_NOTE_UNCHANGED = "unchanged";
inline constexpr const char* RENAME_NOTE_FOLDERS_KEEP_OLD_NAME = "folders_keep_old_name";
inline constexpr const char* RENAME_NOTE_ALIASES_FOLLOW = "aliases_follow";

struct RenamePlan {
    int64_t project_id = 0;
    std::string current_name;
    std::string name;
    std::string typed;
    int64_t aliases = 0;
    int64_t frames = 0;
    std::vector<std::string> blockers;
    std::vector<std::string> notes;
    bool possible() const { return blockers.empty(); }
    bool operator==(const RenamePlan&) const = default;
};

class RenameRefused : public RefusalError {
public:
    explicit RenameRefused(std::vector<std::string> blockers);
};

// The preview of a rename; reads only. An empty name still reports the current
// name and the counts.
RenamePlan plan_rename(db::Session& db, int64_t project_id, const std::string& name);
// Works the plan out again and stores the canonical name; RenameRefused when
// the plan has blockers. Nothing on disk changes. Flushes.
RenamePlan rename_project(db::Session& db, int64_t project_id, const std::string& name);

}  // namespace keldary::projects
