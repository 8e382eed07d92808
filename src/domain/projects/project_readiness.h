#pragma once
// Which inputs the four computations of the project page need, which are
// present, their values and where they came from. Judges, plans and writes
// nothing; it returns keys and plain values that the readiness board words.
#include "domain/context/filters.h"
#include "domain/projects/projects.h"
#include "domain/sky/framing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::project_readiness {

inline constexpr const char* ASSESSMENT = "assessment";
inline constexpr const char* PLANNING = "planning";
inline constexpr const char* CALIBRATION = "calibration";
inline constexpr const char* FIELD = "field";

inline constexpr const char* NEEDS_SITE = "site";
inline constexpr const char* NEEDS_SKY_BRIGHTNESS = "sky_brightness";
inline constexpr const char* NEEDS_POSITION = "position";
inline constexpr const char* NEEDS_FILTER_BANDS = "filter_bands";
inline constexpr const char* NEEDS_CAPTURE_GOALS = "capture_goals";
inline constexpr const char* NEEDS_GOAL_FILTERS = "goal_filters";
inline constexpr const char* NEEDS_FRAME_EXPOSURE = "frame_exposure";
inline constexpr const char* NEEDS_CAMERA_SETTINGS = "camera_settings";

inline constexpr const char* SOURCE_PROJECT = "project";
inline constexpr const char* SOURCE_FRAMES = "frames";
inline constexpr const char* SOURCE_SITE = "site";
inline constexpr const char* SOURCE_BORTLE = "bortle";
inline constexpr const char* SOURCE_HEADER = "header";
inline constexpr const char* SOURCE_MANUAL = "manual";

// Capture blocks without a site, by where their headers say they were taken
// (no position when they recorded none).
struct UnsitedPlace {
    std::optional<double> latitude;
    std::optional<double> longitude;
    int64_t blocks = 0;
    bool operator==(const UnsitedPlace&) const = default;
};

struct Parameter {
    std::string key;
    bool present = false;
    std::string detail;  // numbers, units and proper names only
    std::string source;
    // For "site": the blocks no site covers, most blocks first, so that the
    // board names what is missing and where, not only the sites found.
    std::vector<UnsitedPlace> unsited;
    bool operator==(const Parameter&) const = default;

    int64_t unsited_blocks() const;
};

// Parameters shared by two computations ("position", "sky_brightness") are
// one object standing in both.
using ParameterRef = std::shared_ptr<const Parameter>;

struct Computation {
    std::string key;
    std::vector<ParameterRef> parameters;

    std::vector<ParameterRef> missing() const;
    std::vector<ParameterRef> entered() const;
    bool ready() const { return missing().empty(); }
};

struct ProjectReadiness {
    int64_t project_id = 0;
    std::vector<Computation> computations;  // always four, in the order above

    int ready_count() const;
    int total() const { return int(computations.size()); }
    bool complete() const { return ready_count() == total(); }
    const Computation* computation(const std::string& key) const;
};

// "{ra:.3f}° / {dec:+.3f}°"
std::string position_text(double ra_deg, double dec_deg);

// `detail` and `field` are the project's dossier and framing, both read with
// the same `panel_ids`. Reads only what those two do not carry.
ProjectReadiness readiness(db::Session& db, const projects::ProjectDetail& detail, const framing::Framing& field,
                           const std::vector<int64_t>& panel_ids = {});
// The same with the filter inventory already read: `filters::filter_inventory`
// or its assigned part, which holds every entry the filters' parameters use.
ProjectReadiness readiness(db::Session& db, const projects::ProjectDetail& detail, const framing::Framing& field,
                           const std::vector<int64_t>& panel_ids, const std::vector<filters::FilterUsage>& inventory);

}  // namespace keldary::project_readiness
