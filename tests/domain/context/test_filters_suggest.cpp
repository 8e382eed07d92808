/*
 * Checks what can be read from a filter's name alone. suggest turns a name into a proposal of
 * kind, lines, width and source, with known products answered from their specification and the
 * others from words in the name. bandwidth_from_name finds the number written before "nm", and
 * filter_order_key gives a rank with the folded name for sorting.
 */
#include "domain/context/filters.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::filters;

namespace {
// "Ha 7, OIII -" style summary of a proposal's lines.
std::string lines_text(const std::optional<Json>& lines)
{
    // Keeps "no lines at all" apart from an empty array, which would come out as an empty string.
    if (!lines) return "null";
    std::string out;
    for (const auto& entry : *lines) {
        if (!out.empty()) out += ", ";
        out += entry["line"].get<std::string>() + " ";
        // JSON text keeps the decimal of a floating-point width, so the table has to say "Ha 6.0",
        // not "Ha 6".
        out += entry["bandwidth_nm"].is_null() ? "-" : json_dumps(entry["bandwidth_nm"]);
    }
    return out;
}
}  // namespace

TEST(FilterSuggest, Table)
{
    struct Case {
        const char* name;
        const char* kind;
        const char* lines;
        std::optional<double> width;
        const char* source;
    };
    // A known product overrides its name: "L-eXtreme 5nm" still gets 7.0 from the specification.
    // Letters inside a word do not count, so "Shark" is not taken for Ha. "Ha-OIII" yields OIII
    // alone, and "Triband" lists two lines though its kind is multi.
    const Case cases[] = {
        {"Askar D1", "dual", "Ha 6.0, OIII 6.0", std::nullopt, "specification"},
        {"Askar C2", "dual", "SII 15.0, OIII 35.0", std::nullopt, "specification"},
        {"L Extreme 7nm", "dual", "Ha 7.0, OIII 7.0", std::nullopt, "specification"},
        {"L-eXtreme 5nm", "dual", "Ha 7.0, OIII 7.0", std::nullopt, "specification"},
        {"SV220 7nm", "dual", "Ha 7.0, OIII 7.0", std::nullopt, "specification"},
        {"kein_Filter", "broadband", "null", 89.0, "name"},
        {"UV/IR Cut", "broadband", "null", 89.0, "name"},
        {"Clear", "broadband", "null", 89.0, "name"},
        {"Lum", "broadband", "null", 89.0, "name"},
        {"RGB", "broadband", "null", 89.0, "name"},
        {"OSC", "broadband", "null", 89.0, "name"},
        {"Blue", "broadband", "null", 89.0, "name"},
        {"Ha 3.5nm", "narrowband", "Ha 3.5", std::nullopt, "name"},
        {"Ha 3,5 nm", "narrowband", "Ha 3.5", std::nullopt, "name"},
        {"H-alpha 7nm", "narrowband", "Ha 7.0", std::nullopt, "name"},
        {"SII 3nm", "narrowband", "SII 3.0", std::nullopt, "name"},
        {"O3", "narrowband", "OIII -", std::nullopt, "name"},
        {"Duo Band", "dual", "Ha -, OIII -", std::nullopt, "name"},
        {"Dual 7 NM", "dual", "Ha 7.0, OIII 7.0", std::nullopt, "name"},
        {"Triband", "multi", "Ha -, OIII -", std::nullopt, "name"},
        {"Ha-OIII", "narrowband", "OIII -", std::nullopt, "name"},
        {"Hb", "unassigned", "null", std::nullopt, ""},
        {"Shark", "unassigned", "null", std::nullopt, ""},
        {"Chroma", "unassigned", "null", std::nullopt, ""},
        {"", "unassigned", "null", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const FilterProposal p = suggest(c.name);
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(lines_text(p.lines), c.lines) << c.name;
        // Two empty optionals compare equal, so this also checks that line filters carry no
        // overall width.
        EXPECT_EQ(p.effective_width_nm, c.width) << c.name;
        EXPECT_EQ(p.source, c.source) << c.name;
    }
}

TEST(FilterSuggest, LinesCarryTheLineCentres)
{
    const FilterProposal p = suggest("Askar D2");
    ASSERT_TRUE(p.lines);
    EXPECT_EQ(
        json_dumps(*p.lines),
        R"([{"line": "SII", "center_nm": 671.6, "bandwidth_nm": 6.0}, {"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 6.0}])");
    // An unknown width stays in the entry as an explicit null beside the known centre.
    EXPECT_EQ(json_dumps(*suggest("O3").lines), R"([{"line": "OIII", "center_nm": 500.7, "bandwidth_nm": null}])");
}

TEST(FilterSuggest, BandwidthPattern)
{
    // The number must touch the unit apart from white space, and the first match wins: "7nm 3nm"
    // gives 7. In "1.2.3nm" the match is 2.3, while "3.nm" gives nothing because no digit follows
    // the dot.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Ha 3.5nm", 3.5},         {"Ha 3,5 nm", 3.5},     {"OIII 6NM", 6.0},      {"x 12 \t Nm y", 12.0},
        {"7nm 3nm", 7.0},          {"1.2.3nm", 2.3},       {"3.nm", std::nullopt}, {"Ha", std::nullopt},
        {"Ha 7 mn", std::nullopt}, {"Ha \xd9\xa3nm", 3.0},  // an Arabic-Indic three
        {"12x3nm", 3.0},           {"n5nm", 5.0},
    };
    for (const auto& [name, width] : cases) EXPECT_EQ(bandwidth_from_name(name), width) << name;
}

TEST(FilterSuggest, OrderKeys)
{
    using Key = std::pair<int, std::string>;
    EXPECT_EQ(filter_order_key("Lum"), Key(0, "lum"));
    EXPECT_EQ(filter_order_key("Red"), Key(1, "red"));
    EXPECT_EQ(filter_order_key("G"), Key(2, "g"));
    EXPECT_EQ(filter_order_key("blue"), Key(3, "blue"));
    EXPECT_EQ(filter_order_key("H-alpha"), Key(4, "h-alpha"));
    EXPECT_EQ(filter_order_key("OIII 3nm"), Key(5, "oiii 3nm"));
    EXPECT_EQ(filter_order_key("S2"), Key(6, "s2"));
    // Names of several colours or lines share the last rank; "RGB" is not ranked as red for its
    // first letter.
    EXPECT_EQ(filter_order_key("RGB").first, 7);
    EXPECT_EQ(filter_order_key("Askar D1").first, 7);
    EXPECT_EQ(filter_order_key("STRASSE"), Key(7, "strasse"));
    // Full case folding turns ß into "ss", so both spellings get an identical key.
    EXPECT_EQ(filter_order_key("Straße"), Key(7, "strasse"));
    // Rank is compared before text: 6 beats 7 although "sii" sorts after "askar d1".
    EXPECT_LT(filter_order_key("SII"), filter_order_key("Askar D1"));
}
