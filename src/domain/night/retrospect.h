#pragma once
// Looking back at one capture block's night: per band of every filter used,
// the window the night model computes (recomputed on every call, with the
// night's options and the altitude limit applied), the merged shutter
// intervals of the lights, and the tallies of the verdicts stored in the frame
// rows, read back and never recomputed. Only reads; nothing is cached.
#include "domain/night/assessment_settings.h"
#include "domain/night/night.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}


namespace keldary::retrospect {

inline constexpr const char* SKY_NONE = "none";
inline constexpr const char* SKY_MIXED = "mixed";
inline constexpr const char* ANALYSIS_EMPTY = "empty";
inline constexpr const char* ANALYSIS_PENDING = "pending";
inline constexpr const char* ANALYSIS_PARTIAL = "partial";
inline constexpr const char* ANALYSIS_COMPLETE = "complete";

struct LineRetrospect {
    std::string filter_name;  // "-" for lights without FILTER
    std::string line;
    double bandwidth_nm = 0.0;
    night::Intervals window;   // configured: options and altitude limit applied
    night::Intervals exposed;  // merged shutter intervals of the filter's lights
    double window_minutes = 0.0;
    double exposed_minutes = 0.0;
    double inside_minutes = 0.0;
    int captured_frames = 0;
    int frames = 0;
    int usable_frames = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    std::string sky_source = SKY_NONE;
    std::vector<int64_t> frame_ids;
    std::vector<int64_t> usable_frame_ids;
    night::Intervals model_window;  // before the options and the altitude limit
    bool active = true;
    std::string window_mode = "model";
    std::vector<std::pair<std::string, std::string>> configured_intervals;

    double usable_fraction() const { return seconds_total > 0.0 ? seconds_usable / seconds_total : 0.0; }
    double caught_fraction() const { return window_minutes > 0.0 ? inside_minutes / window_minutes : 0.0; }
};

struct FrameLineRetrospect {
    std::string line;
    bool usable = false;
    double coverage = 0.0;
    double window_minutes = 0.0;
    std::string sky_source = SKY_NONE;
};

struct FrameRetrospect {
    int64_t frame_id = 0;
    std::string file_name;
    std::optional<std::string> filter_name;
    std::optional<std::string> captured_at;
    double start_ms = 0.0;
    double end_ms = 0.0;
    double exposure_seconds = 0.0;
    std::string status = ANALYSIS_PENDING;
    std::optional<std::string> source;
    std::optional<std::string> reason;
    std::optional<double> gain;
    std::optional<double> temperature_c;
    std::optional<double> background;
    std::optional<double> noise;
    std::optional<double> clipped_fraction;
    std::optional<double> background_z;
    std::optional<bool> quality_outlier;
    std::optional<std::string> quality_reference;
    std::vector<FrameLineRetrospect> line_verdicts;

    bool assessed() const { return status != ANALYSIS_PENDING; }
    std::optional<FrameLineRetrospect> verdict_for(const std::string& line) const;
};

struct NightRetrospect {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<std::string> project_name;
    std::optional<std::string> site_name;
    std::vector<LineRetrospect> lines;
    std::vector<FrameRetrospect> frames;
    int light_frames = 0;
    double exposure_seconds = 0.0;
    int assessed_frames = 0;
    int stacking_ready_frames = 0;
    double stacking_ready_seconds = 0.0;
    std::optional<std::string> timezone;
    std::optional<night::NightResult> computed_night;
    std::optional<night::TargetResult> target;
    std::optional<night::SkyResult> sky;
    std::optional<std::string> skipped;
    std::optional<std::string> analysis_profile;
    std::optional<std::string> analysis_aggregate;
    std::optional<double> analysis_min_coverage;

    bool computed() const { return computed_night.has_value(); }
    std::string analysis_state() const;
    int pending_frames() const { return std::max(0, light_frames - assessed_frames); }
};

// The retrospect of one capture block, or absent when no block has the id.
// Errors of the night model itself (an unknown stored zone, a stored night
// date that is no date) reach the caller.
std::optional<NightRetrospect> retrospect(db::Session& db, int64_t session_id,
                                          const std::optional<settings::AssessmentSettings>& settings = std::nullopt);

}  // namespace keldary::retrospect
