#pragma once
// What framing() hands its panel step: the lights it already read, so the
// grouping of nights needs no second query.
#include "domain/sky/framing.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::framing::detail {

// One raw light with a pointing that belongs to a capture block.
struct PanelLight {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<int64_t> owner;  // the block's project
    double ra_deg = 0, dec_deg = 0;
    std::optional<double> focal, pixel;
    std::optional<int64_t> width, height;
};

// One light's angle from the header read.
struct LightAngle {
    std::optional<int64_t> session_id;
    double angle = 0;
    std::string family;
};

struct PanelResult {
    std::vector<FieldPanel> panels;
    int64_t omitted = 0;
};

PanelResult group_panels(const std::vector<PanelLight>& lights, const std::optional<Centre>& centre,
                         const std::map<int64_t, std::string>& names, const std::optional<SetupOptics>& setup,
                         const Value& fallback_pixel, const Value& fallback_width, const Value& fallback_height,
                         const Rotation& rotation, const std::vector<LightAngle>& angles,
                         std::optional<double> stated_focal = std::nullopt);

// The most frequent present, non-zero value (reals rounded to 4 decimals
// first), ties to the value met first, with its count.
struct Mode {
    double value = 0;
    int64_t count = 0;
};
std::optional<Mode> mode_of(const std::vector<double>& values, bool round_reals);

}  // namespace keldary::framing::detail
