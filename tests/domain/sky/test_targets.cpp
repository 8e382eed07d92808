/*
 * Checks the target helpers that work on plain values, without a database. Names are brought to
 * one spelling and placeholders are told apart from real targets, a focal length gives a search
 * radius, and several pointings are reduced to one position that can be shown as text. Missing
 * input has a defined answer throughout: a default radius, an empty pair or the word "unknown".
 */
#include "domain/sky/targets.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::targets;

// A catalogue name is rewritten only if the whole text fits prefix, number and at most one suffix
// letter. Hence "ic_434 b" becomes "IC 434B", while "M 31 ab" and "M31 Andromeda" stay as they
// are. Leading zeros go, but "M000" keeps one. Other names only have their white space tidied, the
// no-break space included.
TEST(TargetNames, NormaliseTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"m 31", "M 31"},
        {"Messier031", "M 31"},
        {"NGC0869", "NGC 869"},
        {"sh2-155", "Sh2 155"},
        {"SH 2", "Sh2 2"},
        {"ic_434 b", "IC 434B"},
        {"vdb 141", "vdB 141"},
        {"barnard  33", "B 33"},
        {"Wizard   Nebula", "Wizard Nebula"},
        {"M31 Andromeda", "M31 Andromeda"},
        {"M 31 ab", "M 31 ab"},
        {"  ngc 7000  ", "NGC 7000"},
        {"Collinder 399", "Cr 399"},
        {"mel20", "Mel 20"},
        {"M000", "M 0"},
        {"abell 2151", "Abell 2151"},
        {"LDN 1251", "LDN 1251"},
        {"cr399", "Cr 399"},
        {"\tRosette\u00a0Nebula ", "Rosette Nebula"},
    };
    for (const auto& [raw, name] : cases) {
        EXPECT_EQ(normalise_target_name(raw), name) << raw;
        EXPECT_TRUE(is_target(std::string(raw))) << raw;
    }
}

// Placeholders match regardless of case and of surrounding spaces. "Wizard Nebula" in the table
// above must still pass, so the flat wizard entries may not match on a part of the name.
TEST(TargetNames, NonTargets)
{
    EXPECT_FALSE(is_target(std::nullopt));
    for (const char* raw : {"", "   ", "Flatwizard", "FLAT WIZARD", "n/a", " N / A ", "NONE", "-", "No target",
                            "Target", "unknown", "\u2003"})
        EXPECT_FALSE(is_target(std::string(raw))) << raw;
}

// The radius shrinks roughly as 802 / focal length: 530 gives 1.513 and 2000 gives 0.401. It is
// held between 0.25 and 10, so 50 (about 16) and 6000 (about 0.13) hit the limits. A missing or
// zero focal length gives 1.5.
TEST(TargetIdentification, SearchRadius)
{
    EXPECT_DOUBLE_EQ(search_radius_deg(std::nullopt), 1.5);
    EXPECT_DOUBLE_EQ(search_radius_deg(0.0), 1.5);
    EXPECT_NEAR(search_radius_deg(530.0), 1.513, 0.001);
    EXPECT_NEAR(search_radius_deg(2000.0), 0.401, 0.001);
    EXPECT_DOUBLE_EQ(search_radius_deg(50.0), 10.0);
    EXPECT_DOUBLE_EQ(search_radius_deg(6000.0), 0.25);
}

TEST(TargetIdentification, MedianPointing)
{
    auto none = median_pointing({});
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
    auto wrap = median_pointing({{359.9, 10.0}, {0.1, 12.0}});
    EXPECT_NEAR(*wrap.first, 0.0, 1e-9);
    EXPECT_LT(*wrap.first, 360.0);
    EXPECT_DOUBLE_EQ(*wrap.second, 11.0);
    auto one = median_pointing({{123.4, -5.0}});
    EXPECT_NEAR(*one.first, 123.4, 1e-9);
    EXPECT_DOUBLE_EQ(*one.second, -5.0);
    // As plain numbers the median would be 350; around the circle the order is 350, 355, 10.
    EXPECT_NEAR(*median_pointing({{350.0, 0}, {355.0, 0}, {10.0, 0}}).first, 355.0, 1e-9);
    // Order does not matter; a result a hair below 360 never reads 360.
    EXPECT_NEAR(*median_pointing({{10.0, 0}, {350.0, 0}, {355.0, 0}}).first, 355.0, 1e-9);
    auto hair = median_pointing({{359.99999999999994, 0}});
    EXPECT_GE(*hair.first, 0.0);
    EXPECT_LT(*hair.first, 360.0);
}

TEST(TargetIdentification, FormatPosition)
{
    EXPECT_EQ(format_position(83.8221, -5.3911), "05h 35m 17.3s   -05\u00b0 23\u2032 28.0\u2033");
    EXPECT_EQ(format_position(std::nullopt, 1.0), "unknown");
    EXPECT_EQ(format_position(1.0, std::nullopt), "unknown");
    // Zero is a real coordinate and must not be taken for a missing one.
    EXPECT_EQ(format_position(0.0, 0.0), "00h 00m 00.0s   +00\u00b0 00\u2032 00.0\u2033");
    // 59.97 s rounds up and carries into the minute instead of showing 60.0.
    EXPECT_EQ(format_position(15.0 * (59.97 / 3600.0), 89.99999), "00h 01m 00.0s   +90\u00b0 00\u2032 00.0\u2033");
    EXPECT_EQ(format_position(359.99999, -10.5), "00h 00m 00.0s   -10\u00b0 30\u2032 00.0\u2033");
}
