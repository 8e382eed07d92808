/*
 * Checks how a described filter becomes the bands it is judged by. The kind selects the rule: line
 * filters need a known line with a numeric width, broadband and blocking fall back to 89 nm, and
 * unassigned or other give nothing. Bands are flattened to one string, so a single comparison
 * covers order, widths and the broadband flag.
 */
#include "base/text.h"
#include "db/models.h"
#include "domain/context/filters.h"
#include "domain/night/night.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::filters;

namespace {
std::string describe(const std::vector<night::EvalFilter>& bands)
{
    std::string out;
    for (const auto& b : bands) {
        if (!out.empty()) out += ", ";
        out += b.key + " " + format_g(b.bandwidth_nm) + (b.broadband ? " broadband" : "");
    }
    return out;
}
}  // namespace

TEST(FilterBands, OneBandPerLineNeverGuessed)
{
    const Json dual = Json::array({line_entry("OIII", 7.0), line_entry("Ha", 7.0)});
    // The input lists OIII first, yet Ha at 656.3 nm comes out ahead of OIII at 500.7 nm: the
    // longer wavelength leads.
    EXPECT_EQ(describe(eval_bands("dual", dual, std::nullopt)), "Ha 7, OIII 7");
    EXPECT_EQ(eval_bands("dual", dual, std::nullopt)[0].label, "Ha 7 nm");
    const Json missing = Json::array({line_entry("Ha", 6.0), line_entry("OIII", std::nullopt)});
    // One line without a width empties the whole result; the Ha band is not returned alone with
    // its 6 nm.
    EXPECT_TRUE(eval_bands("dual", missing, std::nullopt).empty());
    const Json nii = Json::parse(R"([{"line": "NII", "center_nm": 658.4, "bandwidth_nm": 3}])");
    EXPECT_TRUE(eval_bands("narrowband", nii, std::nullopt).empty());
    EXPECT_TRUE(eval_bands("narrowband", Json::array(), std::nullopt).empty());
    EXPECT_TRUE(eval_bands("narrowband", std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(
        eval_bands("narrowband", Json::parse(R"([{"line": "Ha", "bandwidth_nm": "7"}])"), std::nullopt).empty());
    const Json multi = Json::parse(
        R"([{"line": "Hb", "bandwidth_nm": 5}, {"line": "OIII", "bandwidth_nm": 4.5}, {"line": "SII", "bandwidth_nm": 3}, {"line": "Ha", "bandwidth_nm": 3}])");
    EXPECT_EQ(describe(eval_bands("multi", multi, std::nullopt)), "SII 3, Ha 3, OIII 4.5, Hb 5");

    EXPECT_EQ(describe(eval_bands("broadband", std::nullopt, std::nullopt)), "RGB 89 broadband");
    // A width of 0 counts as no width, so the 89 nm default applies.
    EXPECT_EQ(describe(eval_bands("broadband", std::nullopt, 0.0)), "RGB 89 broadband");
    EXPECT_EQ(describe(eval_bands("blocking", std::nullopt, 300.0)), "RGB 300 broadband");
    EXPECT_EQ(eval_bands("broadband", std::nullopt, std::nullopt)[0].label, "RGB");
    // The kind decides before the data: both lines of dual are usable and so is 89 nm, yet no band
    // results.
    EXPECT_TRUE(eval_bands("unassigned", dual, 89.0).empty());
    EXPECT_TRUE(eval_bands("other", dual, 89.0).empty());

    EXPECT_TRUE(bands_for_definition(std::nullopt).empty());
    db::FilterDefinition row;
    row.kind = "narrowband";
    row.lines = Json::array({line_entry("SII", 3.0)});
    EXPECT_EQ(describe(bands_for_definition(row)), "SII 3");
}

TEST(FilterBands, SuggestedLinesWithoutWidthsCannotBeJudged)
{
    const FilterProposal p = suggest("Duo Band");
    // The proposal names Ha and OIII but leaves both widths null, so nothing can be evaluated.
    EXPECT_TRUE(eval_bands(p.kind, p.lines, p.effective_width_nm).empty());
    const FilterProposal known = suggest("Askar D1");
    EXPECT_EQ(describe(eval_bands(known.kind, known.lines, known.effective_width_nm)), "Ha 6, OIII 6");
}
