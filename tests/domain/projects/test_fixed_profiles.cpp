/*
 * Checks the fixed analysis presets in three steps: which preset keys a night's lines allow, which
 * options a key produces, and which key a given set of options leads back to. The tests feed
 * options built by fixed_analysis_options into matching_profile, so the two functions must stay in
 * step. Options built by hand cover the cases where no preset may match.
 */
#include "domain/projects/fixed_profiles.h"

#include <gtest/gtest.h>

using namespace keldary;
using analysis_options::LineOption;
using analysis_options::NightAnalysisOptions;
using fixed_profiles::fixed_analysis_options;
using fixed_profiles::fixed_analysis_profile_keys;
using fixed_profiles::matching_profile;

namespace {

// Writes each line as its key with + for enabled or - for disabled, in the order lines() gives
// them, so a comparison checks the order as well as the switches.
std::vector<std::string> enabled_lines(const NightAnalysisOptions& o)
{
    std::vector<std::string> out;
    for (const auto& [key, line] : o.lines()) out.push_back(key + (line.enabled() ? "+" : "-"));
    return out;
}

}  // namespace

TEST(FixedProfiles, OffersFocusPresetsOnlyForTheNightsLines)
{
    EXPECT_EQ(fixed_analysis_profile_keys({"Ha", "OIII", "SII"}),
              (std::vector<std::string>{"balanced", "strict", "ha_focus", "o3_focus", "s2_focus"}));
    EXPECT_EQ(fixed_analysis_profile_keys({"RGB"}), (std::vector<std::string>{"balanced", "strict"}));
    EXPECT_EQ(fixed_analysis_profile_keys({}), (std::vector<std::string>{"balanced", "strict"}));
}

TEST(FixedProfiles, OptionsOfEachPreset)
{
    // The focus preset keeps the night's other line but switches it off. The lines are given as
    // OIII, Ha and come back as Ha, OIII, so the result does not follow the order of the input.
    auto ha = fixed_analysis_options("ha_focus", {"OIII", "Ha"}, "Ha focus");
    EXPECT_EQ(enabled_lines(ha), (std::vector<std::string>{"Ha+", "OIII-"}));
    EXPECT_EQ(ha.aggregate(), "any_line");
    EXPECT_EQ(ha.min_coverage(), 0.5);
    EXPECT_EQ(ha.name(), "Ha focus");
    // A focus preset without its line gives the balanced lines.
    EXPECT_EQ(enabled_lines(fixed_analysis_options("ha_focus", {"OIII", "SII"}, "x")),
              (std::vector<std::string>{"OIII+", "SII+"}));
    auto strict = fixed_analysis_options("strict", {"Hb", "Ha", "OIII"}, "Strict");
    EXPECT_EQ(enabled_lines(strict), (std::vector<std::string>{"Ha+", "Hb+", "OIII+"}));
    EXPECT_EQ(strict.aggregate(), "all_lines");
    EXPECT_EQ(strict.min_coverage(), 0.8);
    for (const auto& [key, line] : strict.lines()) {
        EXPECT_EQ(line.window_mode(), "model");
        EXPECT_TRUE(line.intervals().empty());
    }
    EXPECT_TRUE(fixed_analysis_options("balanced", {}, "x").lines().empty());
    // An unknown key gives the same options as "balanced" and does not fail.
    EXPECT_EQ(fixed_analysis_options("unknown", {"Ha"}, "x"), fixed_analysis_options("balanced", {"Ha"}, "x"));
}

TEST(FixedProfiles, MatchingTakesTheFirstPresetWithTheSameChoice)
{
    // Ha focus on a night of Ha alone equals Balanced, which comes first.
    EXPECT_EQ(matching_profile({"Ha"}, fixed_analysis_options("ha_focus", {"Ha"}, "Ha focus")), "balanced");
    // The name "any name" is not one a preset would carry; the match rests on the choices and not
    // on the name.
    EXPECT_EQ(matching_profile({"Ha", "OIII"}, fixed_analysis_options("o3_focus", {"Ha", "OIII"}, "any name")),
              "o3_focus");
    EXPECT_EQ(matching_profile({"Ha", "OIII"}, fixed_analysis_options("strict", {"Ha", "OIII"}, "x")), "strict");
    // One line with a restricted window matches nothing.
    NightAnalysisOptions restricted("x", "any_line", 0.5,
                                    {{"Ha", LineOption(true, "model")},
                                     {"OIII", LineOption(true, "restrict", {{"22:00", "23:00"}})}});
    // Aggregate, coverage and enabled lines agree with the balanced preset here, so the 22:00 to
    // 23:00 window on OIII is all that prevents a match.
    EXPECT_FALSE(matching_profile({"Ha", "OIII"}, restricted));
    // The assessment's default minimum coverage of 1.0 matches no preset.
    NightAnalysisOptions defaults("x", "any_line", 1.0, {{"Ha", LineOption()}, {"OIII", LineOption()}});
    EXPECT_FALSE(matching_profile({"Ha", "OIII"}, defaults));
    // Shares "all_lines" with the strict preset, but its coverage of 1.0 differs from the 0.8 of
    // that preset.
    NightAnalysisOptions all_default("x", "all_lines", 1.0, {{"Ha", LineOption()}});
    EXPECT_FALSE(matching_profile({"Ha"}, all_default));
}
