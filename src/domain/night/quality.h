#pragma once
// Pixel quality: four figures from the image itself (sky background, noise,
// the share of pixels at the frame's own maximum, and per Bayer colour the
// background), stored in `frame.quality`, and the background score that
// compares a light with the other lights of its capture block and filter.
// The measured-sky record (`frame.sky_measured`) comes from outside the
// program; every reader copes with its absence.
#include "base/json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::quality {

inline constexpr int SAMPLE_STRIDE = 4;
inline constexpr double MAD_TO_SIGMA = 1.4826;
inline constexpr int CLIP_PASSES = 2;
inline constexpr double CLIP_SIGMA = 3.0;
inline constexpr double DEFAULT_OUTLIER_Z = 3.0;
inline constexpr double MIN_RELATIVE_SPREAD = 0.005;
inline constexpr double MIN_RESIDUAL_SPREAD_MAG = 0.05;
inline constexpr const char* REFERENCE_SESSION = "session median";
inline constexpr const char* REFERENCE_RESIDUAL = "model residual";

// One measured light judged against its group.
struct FrameQuality {
    int64_t frame_id = 0;
    std::optional<int64_t> session_id;
    std::optional<std::string> filter_name;
    std::optional<std::string> captured_at;
    double background = 0.0;
    double noise = 0.0;
    double clipped_fraction = 0.0;
    double background_z = 0.0;
    bool outlier = false;
    std::string reference;
};

struct MeasureResult {
    int measured = 0;
    int skipped = 0;                                              // files not found, or no known mount
    std::vector<std::pair<std::string, std::string>> unreadable;  // path, message
};

struct RobustLevel {
    double level = 0.0;
    double noise = 0.0;
};

// Clipped mean and robust sigma of a set of values.
RobustLevel robust_background(std::vector<double> values);
// Robust scores of values against their median, the spread floored by the
// relative and absolute floors.
std::vector<double> robust_z(const std::vector<double>& values, double relative_floor, double absolute_floor);
// The frame's sky excess over the night model in magnitudes (positive for a
// sky brighter than modelled): minus the mean "difference_mag" of the record's
// lines; absent when the record holds none.
std::optional<double> excess_brightness(const std::optional<Json>& measured);

// The measurement object of one FITS file's primary image. Read row by row;
// the image is never held whole. OSError for a file without a usable image.
Json measure_file(const std::filesystem::path& path, const std::optional<std::string>& bayer_pattern = std::nullopt);

using MeasureProgress = std::function<void(int current, int total, const std::string& file_name)>;
// Measures the catalogue's frames of the given types (default lights) that
// were never measured, or all with `remeasure`; flushes, the caller commits.
MeasureResult measure_archive(db::Session& db,
                              const std::optional<std::vector<std::string>>& frame_types = std::nullopt,
                              bool remeasure = false, const MeasureProgress& on_progress = {});

// The background scores of measured raw lights, of the given capture blocks
// (absent: the whole archive), sorted by capture time text, then id.
std::vector<FrameQuality> frame_quality(db::Session& db, double outlier_z = DEFAULT_OUTLIER_Z,
                                        const std::optional<std::vector<int64_t>>& session_ids = std::nullopt);

}  // namespace keldary::quality
