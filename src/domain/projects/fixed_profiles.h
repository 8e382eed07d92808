#pragma once
// The five fixed analysis presets of the project dossier. A night's options
// are not edited field by field there: one preset is applied to a night or to
// every night of a project, and a night's stored options are recognised as
// the first preset that produces the same choice.
#include "domain/night/analysis_options.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::fixed_profiles {

inline constexpr const char* BALANCED = "balanced";
inline constexpr const char* STRICT = "strict";
inline constexpr const char* HA_FOCUS = "ha_focus";
inline constexpr const char* O3_FOCUS = "o3_focus";
inline constexpr const char* S2_FOCUS = "s2_focus";
// In their fixed order.
inline constexpr std::array<std::string_view, 5> PROFILE_KEYS{"balanced", "strict", "ha_focus", "o3_focus",
                                                              "s2_focus"};

// The line a focus preset keeps ("Ha", "OIII", "SII"); absent for the others.
std::optional<std::string> focus_line(std::string_view key);

// The preset keys offered for a night with these line keys, in fixed order.
std::vector<std::string> fixed_analysis_profile_keys(const std::vector<std::string>& line_keys);
// The options a preset produces for these line keys (a key outside the five
// gives the balanced options).
analysis_options::NightAnalysisOptions fixed_analysis_options(std::string_view key,
                                                              const std::vector<std::string>& line_keys,
                                                              const std::string& name);
// The first offered preset whose options equal the night's in aggregate,
// exact minimum coverage, and per line key the enabled flag with the modelled
// window; absent when none does. Names and intervals are not compared.
std::optional<std::string> matching_profile(const std::vector<std::string>& line_keys,
                                            const analysis_options::NightAnalysisOptions& options);

}  // namespace keldary::fixed_profiles
