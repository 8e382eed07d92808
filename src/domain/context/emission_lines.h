#pragma once
// The emission lines a filter can pass and the bands a filter is judged on:
// one per line it passes, or the whole broadband channel. They belong to the
// filters (a filter definition names its lines and widths); the night model
// only judges them, so they keep the night model's names.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace keldary::night {

inline constexpr double V_WIDTH_NM = 89.0;
// Emission-line centres in nm; their keys are the line keys used everywhere.
inline constexpr std::array<std::pair<const char*, double>, 4> LINE_WAVELENGTHS{
    {{"Ha", 656.3}, {"OIII", 500.7}, {"SII", 671.6}, {"Hb", 486.1}}};
// Position of a line wherever lines are listed (SII 0, Ha 1, OIII 2, Hb 3);
// any other key ranks 99.
int line_order(const std::string& key);
// Centre of a known line, absent for any other key.
std::optional<double> line_wavelength(const std::string& key);

// One band of a filter: an emission line, or the whole broadband channel.
struct EvalFilter {
    std::string key;  // "RGB" for broadband, else the line key
    std::string label;
    bool broadband = false;
    double wave_f = 1.0;  // scattered-light weight relative to V
    double bandwidth_nm = V_WIDTH_NM;

    bool operator==(const EvalFilter&) const = default;
};

struct EvalFilterHash {
    std::size_t operator()(const EvalFilter& band) const noexcept;
};

double scattered_light_weight(double center_nm);

EvalFilter broadband_filter(double width_nm = V_WIDTH_NM, const std::string& label = "RGB");
// A line key outside LINE_WAVELENGTHS is refused with a LookupError.
EvalFilter line_filter(const std::string& line, double bandwidth_nm, const std::string& label = {});

}  // namespace keldary::night
