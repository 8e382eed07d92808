/*
 * Turns preset keys into concrete night options and recognises stored options as one of the
 * presets. Each focus preset is tied to one emission line, which decides both whether it is
 * offered for a night and which lines it leaves enabled. Recognition rebuilds the offered presets
 * in order and compares them with the night, so it follows a change to the generated options by
 * itself.
 */
#include "domain/projects/fixed_profiles.h"

#include "base/text.h"

#include <algorithm>
#include <set>

namespace keldary::fixed_profiles {

namespace {

bool has_line(const std::vector<std::string>& line_keys, const std::string& line)
{
    return std::find(line_keys.begin(), line_keys.end(), line) != line_keys.end();
}

}  // namespace

std::optional<std::string> focus_line(std::string_view key)
{
    if (key == HA_FOCUS) return "Ha";
    if (key == O3_FOCUS) return "OIII";
    if (key == S2_FOCUS) return "SII";
    return std::nullopt;
}

std::vector<std::string> fixed_analysis_profile_keys(const std::vector<std::string>& line_keys)
{
    std::vector<std::string> keys;
    for (auto key : PROFILE_KEYS) {
        const auto line = focus_line(key);
        // A preset without a focus line is offered for any night. The lines Ha and OIII give
        // balanced, strict, ha_focus and o3_focus.
        if (!line || has_line(line_keys, *line)) keys.emplace_back(key);
    }
    return keys;
}

analysis_options::NightAnalysisOptions fixed_analysis_options(std::string_view key,
                                                              const std::vector<std::string>& line_keys,
                                                              const std::string& name)
{
    const bool strict = key == STRICT;
    const auto focus = focus_line(key);
    // A focus preset whose line the night lacks falls back to enabling all lines; otherwise it
    // would switch every one of them off.
    const bool focused = focus && has_line(line_keys, *focus);
    std::vector<std::string> sorted = line_keys;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return compare_code_points(a, b) < 0; });
    // `unique` drops neighbours only, so it needs the sort before it. Together they make the
    // options independent of the order and repetition of the keys.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    analysis_options::LineOptions lines;
    for (const auto& line : sorted)
        lines.emplace_back(line, analysis_options::LineOption(!focused || line == *focus,
                                                              analysis_options::WINDOW_MODEL));
    return analysis_options::NightAnalysisOptions(
        name, strict ? analysis_options::AGGREGATE_ALL : analysis_options::AGGREGATE_ANY, strict ? 0.8 : 0.5,
        std::move(lines));
}

std::optional<std::string> matching_profile(const std::vector<std::string>& line_keys,
                                            const analysis_options::NightAnalysisOptions& options)
{
    // The order decides ties. With Ha as the only line, balanced and ha_focus produce the same
    // options, and balanced is returned.
    for (const auto& key : fixed_analysis_profile_keys(line_keys)) {
        const auto candidate = fixed_analysis_options(key, line_keys, options.name());
        // Exact comparison of the coverage works for values that came from a preset; a stored 0.79
        // matches none.
        if (candidate.aggregate() != options.aggregate() || candidate.min_coverage() != options.min_coverage())
            continue;
        bool same = true;
        for (const auto& line : line_keys) {
            const auto night = options.line(line);
            if (candidate.line(line).enabled() != night.enabled() ||
                night.window_mode() != analysis_options::WINDOW_MODEL) {
                same = false;
                break;
            }
        }
        if (same) return key;
    }
    return std::nullopt;
}

}  // namespace keldary::fixed_profiles
