// The emission lines and the bands a filter is judged on.
#include "domain/context/emission_lines.h"

#include "base/errors.h"
#include "base/text.h"

#include <cmath>
#include <functional>

namespace keldary::night {

int line_order(const std::string& key)
{
    if (key == "SII") return 0;
    if (key == "Ha") return 1;
    if (key == "OIII") return 2;
    if (key == "Hb") return 3;
    // Unknown keys sort after the known lines and tie with one another.
    return 99;
}

std::optional<double> line_wavelength(const std::string& key)
{
    for (const auto& [name, nm] : LINE_WAVELENGTHS) {
        if (key == name) return nm;
    }
    return std::nullopt;
}

std::size_t EvalFilterHash::operator()(const EvalFilter& b) const noexcept
{
    std::size_t h = std::hash<std::string>{}(b.key);
    // Each step depends on the hash so far, so the order of the fields matters. The fields mixed
    // are those that equality compares; a field added to one belongs in the other.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(b.label));
    mix(std::hash<bool>{}(b.broadband));
    mix(std::hash<double>{}(b.wave_f));
    mix(std::hash<double>{}(b.bandwidth_nm));
    return h;
}

double scattered_light_weight(double center_nm) { return std::pow(550.0 / center_nm, 4); }

EvalFilter broadband_filter(double width_nm, const std::string& label)
{
    return EvalFilter{"RGB", label, true, 1.0, width_nm};
}

EvalFilter line_filter(const std::string& line, double bandwidth_nm, const std::string& label)
{
    const auto centre = line_wavelength(line);
    // Checked before the weight is computed, since an unknown line has no centre to derive it
    // from.
    if (!centre) {
        throw LookupError("unknown emission line '" + line + "'");
    }
    const std::string text = label.empty() ? line + " " + format_g(bandwidth_nm) + " nm" : label;
    return EvalFilter{line, text, false, scattered_light_weight(*centre), bandwidth_nm};
}

}  // namespace keldary::night
