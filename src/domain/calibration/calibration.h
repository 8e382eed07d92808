#pragma once
// Calibration coverage: which darks, bias, flats and dark flats every group of
// raw lights needs, and whether the catalogue holds them. Matching goes by the
// values the headers recorded, never by where a file lies. Darks and bias form
// one pool every project draws on; a flat serves only its own night and
// filter, and dark flats follow whichever flats matched. Series a person
// confirmed as unusable are left out of the pool.
//
// Everything reads through the caller's unit of work and keeps no state, so
// any thread holding its own unit of work may call it.
#include "db/models.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace keldary::db {
class Session;
class Statement;
}  // namespace keldary::db

namespace keldary::calibration {

// Kinds; each is also the frame type of its frames.
inline constexpr const char* DARK = "dark";
inline constexpr const char* BIAS = "bias";
inline constexpr const char* FLAT = "flat";
inline constexpr const char* DARK_FLAT = "dark_flat";
inline constexpr const char* KINDS[] = {DARK, BIAS, FLAT, DARK_FLAT};

inline constexpr const char* STATUS_OK = "ok";
inline constexpr const char* STATUS_SHORT = "short";
inline constexpr const char* STATUS_MISSING = "missing";
inline constexpr const char* STATUS_NOT_NEEDED = "not needed";

inline constexpr double TEMPERATURE_TOLERANCE_C = 1.0;
inline constexpr double EXPOSURE_TOLERANCE_S = 0.05;

// Frames of a kind that make a set complete: dark 20, bias 30, flat 15, dark_flat 15.
int recommended(const std::string& kind);

// Both absent: true; one absent: false; else within_tolerance.
bool close_enough(const std::optional<double>& a, const std::optional<double>& b, double tolerance);
// |a - b| <= tolerance as the decimal values written in the headers compare
// (a difference of exactly the tolerance matches).
bool within_tolerance(double a, double b, double tolerance);

// "300" for 300.0, "0.5", "-10": the general number format of every shown value.
std::string number_text(double value);

// One distinct calibration key present in the catalogue.
struct PoolEntry {
    std::string frame_type;
    std::optional<std::string> instrument;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<double> exposure_seconds;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    std::optional<std::string> filter;
    std::optional<std::string> night;
    int64_t frames = 0;

    // "24× · 300 s · -10 °C · gain 100 · 2024-01-05"
    std::string label() const;
    bool operator==(const PoolEntry&) const = default;
};

// The coverage of one kind for one group of lights.
struct Match {
    std::string kind;
    int64_t frames = 0;
    std::string status;
    std::string detail;  // shown to the user, English

    bool satisfied() const { return status == STATUS_OK || status == STATUS_NOT_NEEDED; }
    bool operator==(const Match&) const = default;
};

// One group of raw lights sharing a calibration key, and its coverage.
struct Requirement {
    std::optional<std::string> project;  // the project's name
    std::optional<std::string> night;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<double> exposure_seconds;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    int64_t lights = 0;
    double seconds = 0.0;
    int64_t usable_lights = 0;
    // Empty, or dark, bias, flat and dark_flat in that order.
    std::vector<Match> matches;

    // A group with nothing left to stack is not matched and never reads as calibrated.
    bool evaluated() const { return !matches.empty(); }
    bool complete() const;
    std::vector<std::string> missing() const;
    // The match of a kind, or nullptr when the group was not evaluated.
    const Match* match(const std::string& kind) const;
    bool operator==(const Requirement&) const = default;
};

// The key of a confirmed exclusion (and of a measured series): frame type,
// camera, gain, offset, set temperature, binning, read mode, exposure.
using ExclusionKey = std::tuple<std::string, std::optional<std::string>, std::optional<double>, std::optional<double>,
                                std::optional<double>, std::optional<int64_t>, std::optional<std::string>, double>;
using ExclusionKeys = std::vector<ExclusionKey>;

ExclusionKey exclusion_key(const db::CalibrationExclusion& row);
// Every confirmed exclusion by its key.
std::map<ExclusionKey, db::CalibrationExclusion> exclusions(db::Session& db);
ExclusionKeys keys_of(const std::map<ExclusionKey, db::CalibrationExclusion>& rows);

// Whether a calibration frame (or pool entry) with these values belongs to an
// excluded series. A bias frame is tested at 0 s, the exposure every bias
// series is keyed at, so a confirmed bias series covers exactly the frames it
// measured whatever their headers say.
bool matches_exclusion(const ExclusionKeys& keys, const std::string& frame_type,
                       const std::optional<std::string>& instrument, const std::optional<double>& gain,
                       const std::optional<double>& offset, const std::optional<double>& set_temp_c,
                       const std::optional<int64_t>& binning, const std::optional<std::string>& read_mode,
                       const std::optional<double>& exposure_seconds);

// Every distinct calibration key with its frame count, confirmed exclusions
// left out, in ascending key order (absent values first, text by code point).
// A frame counts once however many storage locations hold it: a copy (the
// same checksum elsewhere) is no further calibration frame.
std::vector<PoolEntry> pool(db::Session& db);

// Every group of raw science lights with its coverage. With `cleaned_only` a
// group without a usable light keeps empty matches. `project` narrows the
// light groups to the project of that name (the pool stays whole), giving
// exactly the unrestricted result's groups of that project.
std::vector<Requirement> requirements(db::Session& db, bool cleaned_only = true,
                                      const std::optional<std::string>& project = std::nullopt);
// The two halves of `requirements`: the light groups without their matches
// (one aggregate query), and the matching of those groups against the pool.
std::vector<Requirement> light_groups(db::Session& db, const std::optional<std::string>& project = std::nullopt);
void match_groups(std::vector<Requirement>& groups, const std::vector<PoolEntry>& entries, bool cleaned_only = true);

// The coverage of groups already counted for one project (`light_groups` of
// its name, or a `LightGroupCounter` fed with exactly those lights): the pool
// is read only for the sets they need, as `requirements` does for a project.
std::vector<Requirement> project_requirements(db::Session& db, std::vector<Requirement> groups,
                                              bool cleaned_only = true);

// Raw science lights counted into their calibration groups as a caller's own
// statement steps over them, for a reader that walks those lights anyway.
// The groups equal `light_groups`' for the same lights, in its order.
class LightGroupCounter {
public:
    // Where a light's values stand in the caller's row: the light's project
    // and capture block (ids), its header values, and 1 when it is kept and
    // not quarantined, else 0.
    struct Columns {
        int project, block, instrument, telescope, filter, gain, offset, set_temp_c, exposure, binning, read_mode,
            usable;
    };
    explicit LightGroupCounter(const Columns& columns);
    ~LightGroupCounter();
    LightGroupCounter(const LightGroupCounter&) = delete;
    LightGroupCounter& operator=(const LightGroupCounter&) = delete;

    // The names of the lights' projects and the nights (session dates as
    // stored) of their blocks; a light of a project or block not named has none.
    void name_project(int64_t id, const std::optional<std::string_view>& name);
    void name_block(int64_t id, const std::optional<std::string_view>& session_date);
    // Counts the statement's current row as one raw light.
    void count(const db::Statement& st);
    // Counts the row as `lights` raw lights of one key, its usable column
    // giving how many of them are usable (a rollup's row).
    void count(const db::Statement& st, int64_t lights);
    // The groups counted so far, ordered as SQL orders their keys.
    std::vector<Requirement> groups() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Camera, binning and read mode equal; gain and offset equal; set temperatures within 1 °C.
bool sensor_matches(const PoolEntry& entry, const Requirement& group);
Match report(const std::string& kind, int64_t frames, const std::string& detail);
Match match_darks(const std::vector<PoolEntry>& entries, const Requirement& group);
Match match_bias(const std::vector<PoolEntry>& entries, const Requirement& group);
Match match_flats(const std::vector<PoolEntry>& entries, const Requirement& group);
Match match_dark_flats(const std::vector<PoolEntry>& entries, const Requirement& group);

// ---- Coverage rollups ----

inline constexpr int COUNT_POOR = 20;
inline constexpr int COUNT_GOOD = 30;

// One project's lights at one capture configuration; nights and filters folded.
struct ProjectCoverage {
    std::optional<std::string> instrument;
    std::optional<std::string> project;
    std::optional<double> exposure_seconds;
    std::optional<std::string> read_mode;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning;
    std::vector<std::string> nights;
    int64_t lights = 0;
    double seconds = 0.0;
    std::vector<std::string> filters;
    int64_t dark_frames = 0;
    int64_t flat_frames = 0;
    int64_t bias_frames = 0;
    int64_t dark_flat_frames = 0;
    std::string dark_status;
    std::string flat_status;
    std::string bias_status;
    std::string dark_flat_status;
    std::string support_status;

    bool complete() const;
    bool dark_flat_needed() const { return dark_flat_status != STATUS_NOT_NEEDED; }
    // "300 s · gain 100 · offset 50 · -10 °C · bin 1"
    std::string configuration() const;
    bool operator==(const ProjectCoverage&) const = default;
};

struct CameraCoverage {
    std::optional<std::string> instrument;
    int64_t projects = 0;
    int64_t complete_projects = 0;
    int64_t projects_missing_darks = 0;
    int64_t configurations = 0;
    int64_t lights = 0;
    double seconds = 0.0;

    double hours() const { return seconds / 3600.0; }
    bool operator==(const CameraCoverage&) const = default;
};

std::vector<ProjectCoverage> project_coverage(const std::vector<Requirement>& groups);
std::vector<CameraCoverage> camera_coverage(const std::vector<ProjectCoverage>& projects);
// "danger" below 20, "warning" below 30, else "good": the one colour rule of a count.
std::string count_tone(int64_t frames);

// ---- Dark library ----

// The names of the projects a dark set serves, ascending. A library holds
// thousands of sets and each may serve hundreds of projects, while sets of
// one sensor, set temperature and exposure serve the same ones: those share
// one list instead of each holding a copy.
class ProjectNames {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    ProjectNames() = default;
    ProjectNames(std::vector<std::string> names);  // NOLINT: a list of names is its value
    const std::vector<std::string>& list() const;
    operator const std::vector<std::string>&() const { return list(); }  // NOLINT
    size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    bool operator==(const ProjectNames& other) const { return list() == other.list(); }
    bool operator==(const std::vector<std::string>& other) const { return list() == other; }

private:
    std::shared_ptr<const std::vector<std::string>> names_;
};

struct DarkLibrarySet {
    std::optional<std::string> instrument;
    std::optional<std::string> night;
    int64_t frames = 0;
    std::optional<double> exposure_seconds;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    ProjectNames projects;
    std::optional<std::string> renewal_due;  // ISO date
    std::string renewal_status;              // "due", "soon", "current" or "unknown"
    bool operator==(const DarkLibrarySet&) const = default;
};

// `today` is an ISO date; absent judges against the local calendar date.
std::vector<DarkLibrarySet> dark_library(const std::vector<PoolEntry>& entries, const std::vector<Requirement>& groups,
                                         const std::optional<std::string>& today = std::nullopt);
// The same calendar day a year later (29 February gives 28 February); ISO dates,
// absent when the text is no date.
std::optional<std::string> anniversary(const std::string& iso_day);

// ---- Selected sets ----

struct SelectedSet {
    std::string kind;
    std::string status;
    std::string detail;
    std::vector<int64_t> frame_ids;  // ascending
    std::optional<std::string> instrument;
    std::optional<std::string> filter;       // flats and dark flats only
    std::optional<std::string> night;        // flats and dark flats only
    std::optional<double> exposure_seconds;  // darks only

    bool missing() const { return status == STATUS_MISSING; }
    bool short_() const { return status == STATUS_SHORT; }
    bool operator==(const SelectedSet&) const = default;
};

// The exact calibration frames serving the given lights: per light group the
// four kinds in the order dark, bias, flat, dark_flat. Ids that are no raw
// science light are passed over; a missing set carries no ids.
std::vector<SelectedSet> selected_sets(db::Session& db, const std::vector<int64_t>& light_frame_ids);

// `selected_sets` for many choices of lights over one catalogue state: the
// pool, the calibration files and the confirmed exclusions of every camera
// are read once, when it is made, and each answer equals `selected_sets` for
// the same lights in the same unit of work. Made and used within one unit of
// work; the catalogue must not change in between.
class SetMatcher {
public:
    explicit SetMatcher(db::Session& db);
    // Reads only the calibration of these cameras (every rule compares the
    // camera): the answers for lights taken with them are unchanged, lights of
    // any other camera must not be asked about.
    SetMatcher(db::Session& db, const std::vector<std::optional<std::string>>& cameras);
    ~SetMatcher();
    SetMatcher(const SetMatcher&) = delete;
    SetMatcher& operator=(const SetMatcher&) = delete;

    std::vector<SelectedSet> selected_sets(db::Session& db, const std::vector<int64_t>& light_frame_ids);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Series checks and confirmed exclusions ----

inline constexpr int MIN_FRAMES_FOR_SPREAD = 5;
inline constexpr double MIN_SUSPICIOUS_LEVEL_STEP = 0.02;
inline constexpr double SPREAD_FACTOR = 10.0;
inline constexpr double MIN_SUSPICIOUS_SPREAD = 0.01;
inline constexpr double BIAS_EXPOSURE_S = 0.0;

// One measured series: one sensor state, one frame type, one exposure.
struct Series {
    std::string frame_type;
    std::optional<std::string> instrument;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    double exposure_seconds = 0.0;
    int64_t frames = 0;
    double level = 0.0;
    double spread = 0.0;
    std::vector<std::string> nights;
    std::optional<std::string> first_captured;  // UTC ISO text
    std::optional<std::string> last_captured;

    // "2024-01-05T17:47 to 23:10 UTC", or with both dates when it crossed midnight.
    std::string taken() const;
    std::tuple<std::optional<std::string>, std::optional<double>, std::optional<double>, std::optional<double>,
               std::optional<int64_t>, std::optional<std::string>>
    sensor_key() const;
    double relative_spread() const { return level == 0.0 ? 0.0 : spread / level; }
    // "dark · camera · 300 s · gain 100 · -10 °C"
    std::string label() const;
    // "580.00 ± 3.10 ADU from 40 frames, taken …"
    std::string measurement() const;
    bool operator==(const Series&) const = default;
};

struct Suspect {
    Series series;
    std::vector<std::string> reasons;
    bool operator==(const Suspect&) const = default;
};

std::string series_label(const Series& series);
ExclusionKey series_key(const Series& series);
// MAD × 1.4826, else IQR / 1.349, else the population deviation; 0 below two values.
double robust_spread(std::vector<double> values);

std::vector<Series> series(db::Session& db);
std::vector<Suspect> suspects(const std::vector<Series>& all_series);
std::vector<Suspect> suspects(db::Session& db);

// Records the series as unusable (one row per key; a second confirmation
// replaces reason and notes and keeps the first time). Flushes only.
db::CalibrationExclusion confirm_exclusion(db::Session& db, const Series& series,
                                           const std::optional<std::string>& reason,
                                           const std::optional<std::string>& notes = std::nullopt);
// Removes the row of exactly this series' key; false when there was none. Flushes only.
bool withdraw_exclusion(db::Session& db, const Series& series);
bool withdraw_exclusion(db::Session& db, const ExclusionKey& key);
// The stored keys whose exclusion test covers the series.
ExclusionKeys covering_keys(const ExclusionKeys& keys, const Series& series);

// One row of the checks list: a suspect, a series a confirmed row keeps out
// although it is no suspect (with the row's stored reason as its finding), or
// a confirmed row whose series has no measured frame left.
struct CheckEntry {
    std::optional<Series> series;
    std::string label;  // series_label, or the key's label for a row without a series
    int64_t frames = 0;
    std::string taken;
    std::vector<std::string> findings;
    bool excluded = false;
    ExclusionKeys covering;  // stored keys that keep it out
    bool suspect = false;
    bool operator==(const CheckEntry&) const = default;
};
// Suspects first (in their order), then covered series in series order, then
// rows without a series in key order.
std::vector<CheckEntry> check_entries(const std::vector<Series>& all_series, const std::vector<Suspect>& found,
                                      const std::map<ExclusionKey, db::CalibrationExclusion>& rows);

}  // namespace keldary::calibration
