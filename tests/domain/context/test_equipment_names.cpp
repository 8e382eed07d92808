/*
 * Checks how an equipment name is folded, compared and matched to a name already confirmed. The
 * ratio tests pin the bare similarity figure, the name tests pin the compact form, the mount
 * markers and the alias lookup, and the suggestion table shows the outcome through suggest_from.
 * Confirmed names and aliases are passed in as plain values and no database is opened, so the
 * tests share no state and can run in any order.
 */
#include "domain/context/equipment.h"
#include "domain/context/equipment_text.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::equipment;

namespace {
// The ratio is 2 * M / T, where M counts the matched code points and T the code points of both
// strings together. For "aab" against the eleven of "baabaabbabb" all three match, which gives 6 /
// 14 = 0.42857142857142855.
struct RatioCase {
    const char* a;
    const char* b;
    double ratio;
};
// Reference ratios of the gestalt matcher, including second sequences of 200
// and more elements where popular elements cannot start a match.
const RatioCase kRatios[] = {
    {"122yy21", "2yx1zyx2x2112", 0.2},
    {"aaaaaabbba", "ab", 0.3333333333333333},
    {"bbbabba", "", 0.0},
    {"aababbaa", "aaaa", 0.6666666666666666},
    {"1x2yzzx", "zzx1xy", 0.46153846153846156},
    {"aab", "baabaabbabb", 0.42857142857142855},
    {" ca", "", 0.0},
    {"22x", "xy", 0.4},
    {"a c", "cdaaab ", 0.4},
    {"bbbababaab", "aaa", 0.3076923076923077},
    {"cb", "bcabaaaacba", 0.3076923076923077},
    {"z121z2yxyy1", "222xzyyxxz1", 0.18181818181818182},
    {"aabbaab", "abb", 0.6},
    {"caabbcbaac", "cabacbbaaab", 0.38095238095238093},
    {"abbababa", "babba", 0.6153846153846154},
    {"aabbbbbbb", "a", 0.2},
    {"babaaabb", "babbaaabbbab", 0.8},
    {"bdbbdb", " cbbbdcaac", 0.5},
    {"bbbabbbbbbaab", "ab", 0.26666666666666666},
    {" abddbacb", "baada", 0.2857142857142857},
    {"abbdcbad a", "bbcc    ", 0.4444444444444444},
    {"yx11y11yx122", "2z", 0.14285714285714285},
    {"acccaaa", "babcb", 0.3333333333333333},
    {"baab", "bbbbaaabaababa", 0.4444444444444444},
    {"12xy122z", "2y222zz12yzy22", 0.45454545454545453},
    {"y12x", "2x21x2x21", 0.3076923076923077},
    {"baaabbbb", "abbabbbbaaba", 0.6},
    {"caaaaaacbbcbac", "babc", 0.3333333333333333},
    {"b dadd  b", " ", 0.2},
    {"cac", "ccaaccbabcbaa", 0.375},
    {"aaaabbabbaab", "aaa", 0.4},
    {"ca c bada", "aa    dbbb", 0.42105263157894735},
    {"a", "bca", 0.5},
    {"cbaabbbbc", "", 0.0},
    {"cbacc", "aaabbb", 0.18181818181818182},
    {"y2yx2xzx122", "y22zz", 0.5},
    {"abab", "bbabaaabbbaaba", 0.4444444444444444},
    {"cbd", " b a", 0.2857142857142857},
    {"yx12xx", "2xyz112x", 0.5714285714285714},
    {"xxzzzz222122", "x1x", 0.26666666666666666},
    {"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyabcdefghijklmnopyy",
     "abcdefghijyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
     "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
     "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyklmnop",
     0.10191082802547771},
    {"qwezzzzzrty",
     "qwezzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzz"
     "zkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzzkzzz"
     "kzzzkzzzkzzzkzzzkrty",
     0.07003891050583658},
    {"ß straße Σ", "ss strasse σ", 0.6363636363636364},
};
}  // namespace

// In the long "qwezzzzzrty" row the popular z cannot open a match but may extend one, so qwezzz
// and rty match, nine in all, and 18 / 257 is expected. In the last row ß does not match ss and Σ
// does not match σ, which leaves 14 / 22: the strings are compared as given, without folding case.
TEST(EquipmentSimilarity, RatioMatchesTheGestaltMatcherExactly)
{
    // The doubles are compared with no tolerance, so a change to how the ratio is computed must
    // still round to the very same value.
    for (const auto& c : kRatios)
        EXPECT_EQ(similarity_ratio(std::string(c.a), std::string(c.b)), c.ratio) << c.a << " | " << c.b;
}

TEST(EquipmentSimilarity, NamedRatiosAndTheThreshold)
{
    // "newton 2" and the closing 0 match, nine of ten: 18 / 20.
    EXPECT_EQ(similarity_ratio(std::string("newton 200"), std::string("newton 250")), 0.9);
    // All eleven code points of the shorter name match, yet 22 / 26 is about 0.846, just under the
    // threshold; the suggestion table expects nothing for this pair.
    EXPECT_EQ(similarity_ratio(std::string("triplet 115"), std::string("triplet 115 apo")), 22.0 / 26.0);
    // 17 of 20 code points in common: exactly the threshold.
    const double at_threshold =
        similarity_ratio(std::string("abcdefghijklmnopqrst"), std::string("abcdefghijklmnopqXYZ"));
    EXPECT_EQ(at_threshold, 0.85);
    // A ratio equal to the threshold has to qualify. The same two names in the suggestion table
    // must yield a suggestion, so an exclusive comparison would break that row.
    EXPECT_GE(at_threshold, SIMILARITY);
}

TEST(EquipmentNames, CompactFormAndMountTest)
{
    // A run of underscores, hyphens and blanks becomes one space, the ends are trimmed and letters
    // are lowered. The no-break space two lines down counts as a blank too.
    EXPECT_EQ(compact_name("  Refractor__-- 80 \t"), "refractor 80");
    EXPECT_EQ(compact_name("refractor-80"), "refractor 80");
    EXPECT_EQ(compact_name("STRASSE\u00A0Σ"), "strasse σ");
    EXPECT_TRUE(looks_like_a_mount(std::string("EQMOD ASCOM HEQ5/6")));
    EXPECT_TRUE(looks_like_a_mount(std::string("Skywatcher AZ-GTi")));
    EXPECT_FALSE(looks_like_a_mount(std::string("Sky-Watcher AZ GTi")));  // hyphen breaks the marker
    EXPECT_TRUE(looks_like_a_mount(std::string("My Mount")));
    EXPECT_FALSE(looks_like_a_mount(std::string("")));
    EXPECT_FALSE(looks_like_a_mount(std::nullopt));
    EXPECT_FALSE(looks_like_a_mount(std::string("Newton 200")));
}

TEST(EquipmentNames, CanonicalLookup)
{
    // The key is the pair of kind and raw name, so an alias saved for a telescope leaves an
    // instrument of the same spelling as it is. A name without an alias comes back unchanged.
    AliasMap aliases{{{TELESCOPE, "refractor-80"}, "Refractor 80"}, {{MOUNT, "EQ6"}, "EQ6-R"}};
    EXPECT_EQ(canonical(aliases, TELESCOPE, std::string("refractor-80")), "Refractor 80");
    EXPECT_EQ(canonical(aliases, INSTRUMENT, std::string("refractor-80")), "refractor-80");
    EXPECT_EQ(canonical(aliases, TELESCOPE, std::string("Refractor-80")), "Refractor-80");    // case-sensitive
    EXPECT_EQ(canonical(aliases, TELESCOPE, std::string(" refractor-80")), " refractor-80");  // no trimming
    EXPECT_EQ(canonical(aliases, TELESCOPE, std::string("")), std::nullopt);
    EXPECT_EQ(canonical(aliases, TELESCOPE, std::nullopt), std::nullopt);
    EXPECT_EQ(canonical(aliases, MOUNT, std::string("EQ6")), "EQ6-R");
}

// An empty Suggestion means nothing is proposed. "Navo 80ED" stays without one because seven of
// nine code points match, 14 / 18 or about 0.78. A telescope name that looks like a mount gets
// FROM_MOUNT even where a confirmed name is close, while the same name given as an instrument gets
// nothing.
TEST(EquipmentNames, SuggestionTable)
{
    struct Case {
        std::vector<std::string> confirmed;
        std::string kind, raw;
        Suggestion expected;
    };
    const Case cases[] = {
        {{"Refractor 80"}, TELESCOPE, "refractor-80", {"Refractor 80", FROM_CONFIRMED}},
        {{"Newton 200"}, TELESCOPE, "Newton 250", {"Newton 200", FROM_CONFIRMED}},
        {{"Nova 80ED"}, TELESCOPE, "Navo 80ED", {}},
        {{"Triplet 115"}, TELESCOPE, "Triplet 115 APO", {}},
        {{"abcdefghijklmnopqrst"}, INSTRUMENT, "abcdefghijklmnopqXYZ", {"abcdefghijklmnopqrst", FROM_CONFIRMED}},
        // Its own confirmed text is the best candidate: no near miss, even though
        // another confirmed name qualifies.
        {{"Newton 200", "Newton 250"}, TELESCOPE, "Newton 250", {}},
        {{"Mount 200", "Mount 250"}, TELESCOPE, "Mount 250", {std::nullopt, FROM_MOUNT}},
        {{}, TELESCOPE, "HEQ5 Pro", {std::nullopt, FROM_MOUNT}},
        {{}, INSTRUMENT, "HEQ5 Pro", {}},
        // Equal ratios: the candidate whose compact form sorts last wins.
        {{"Abcdef 10", "Abcdef 30"}, TELESCOPE, "Abcdef 20", {"Abcdef 30", FROM_CONFIRMED}},
        // Names sharing a compact form: the one sorting last stands for it.
        {{"Refractor 80", "refractor 80"}, TELESCOPE, "REFRACTOR_80", {"refractor 80", FROM_CONFIRMED}},
    };
    // Both the proposed name and its source are compared, so the right name found for the wrong
    // reason fails as well.
    for (const auto& c : cases) EXPECT_EQ(suggest_from(c.confirmed, c.kind, c.raw), c.expected) << c.raw;
}
