/*
 * Checks how a verdict source and a detail JSON are turned into a pot and two lists of line names,
 * with one table row per case, and how each pot is labelled. The detail is parsed before the call,
 * so a row can also pass valid JSON of an unexpected shape. The table pins down that entries which
 * are not objects are passed over, that only JSON true makes a line usable, and that a manual,
 * automatic or absent source leaves the frame unassessed whatever its lines say.
 */
#include "domain/safety/pots.h"

#include <gtest/gtest.h>

namespace keldary::safety {
namespace {

// The expected line names stand in the order of the detail's entries, because the vectors are
// compared element by element.
struct PotCase {
    const char* name;
    std::optional<std::string> source;
    const char* detail;  // JSON text, or nullptr for none
    const char* pot;
    std::vector<std::string> usable;
    std::vector<std::string> unusable;
};

class PotOf : public ::testing::TestWithParam<PotCase> {};

TEST_P(PotOf, SortsTheFrame)
{
    const PotCase& c = GetParam();
    // A null pointer stays an empty optional, so NoDetail tests an absent detail and not one that
    // parsed to JSON null.
    std::optional<Json> detail;
    if (c.detail) detail = json_loads(c.detail);
    const PotVerdict v = pot_of(c.source, detail);
    EXPECT_EQ(v.pot, c.pot);
    EXPECT_EQ(v.usable_lines, c.usable);
    EXPECT_EQ(v.unusable_lines, c.unusable);
}

// The one source in the table whose lines are judged at all.
const std::string MODEL = "orbel_window";

// The last row shows that the pot cannot be worked out from the two lists alone: its nameless
// unusable entry turns keep into partial while the unusable list stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PotOf,
    ::testing::Values(
        PotCase{"AllUsable", MODEL, R"({"lines": [{"line": "Ha", "usable": true}]})", POT_KEEP, {"Ha"}, {}},
        PotCase{"DualBandSplit",
                MODEL,
                R"({"lines": [{"line": "Ha", "usable": true}, {"line": "OIII", "usable": false}]})",
                POT_PARTIAL,
                {"Ha"},
                {"OIII"}},
        PotCase{"BackgroundOutlierEveryLineUnusable",
                MODEL,
                R"({"lines": [{"line": "Ha", "usable": false}, {"line": "OIII", "usable": false}]})",
                POT_REJECT,
                {},
                {"Ha", "OIII"}},
        PotCase{"MissingUsableCountsUnusable", MODEL, R"({"lines": [{"line": "SII"}]})", POT_REJECT, {}, {"SII"}},
        PotCase{"UsableMustBeJsonTrue", MODEL, R"({"lines": [{"line": "Ha", "usable": 1}]})", POT_REJECT, {}, {"Ha"}},
        PotCase{"EmptyLines", MODEL, R"({"lines": []})", POT_UNASSESSED, {}, {}},
        PotCase{"MissingLines", MODEL, R"({"score": 1.0})", POT_UNASSESSED, {}, {}},
        PotCase{"NullLines", MODEL, R"({"lines": null})", POT_UNASSESSED, {}, {}},
        PotCase{"DetailNotAnObject", MODEL, R"([1, 2])", POT_UNASSESSED, {}, {}},
        PotCase{"NoDetail", MODEL, nullptr, POT_UNASSESSED, {}, {}},
        PotCase{"HandVerdict",
                std::string("manual"),
                R"({"lines": [{"line": "Ha", "usable": true}]})",
                POT_UNASSESSED,
                {},
                {}},
        PotCase{"Undecided",
                std::string("auto"),
                R"({"lines": [{"line": "Ha", "usable": false}]})",
                POT_UNASSESSED,
                {},
                {}},
        PotCase{"NoSource", std::nullopt, R"({"lines": [{"line": "Ha", "usable": true}]})", POT_UNASSESSED, {}, {}},
        PotCase{"NonObjectEntriesPassedOver",
                MODEL,
                R"({"lines": [3, "Ha", {"line": "Ha", "usable": true}]})",
                POT_KEEP,
                {"Ha"},
                {}},
        PotCase{"OnlyNonObjectEntries", MODEL, R"({"lines": [3, null]})", POT_UNASSESSED, {}, {}},
        PotCase{"EntryWithoutLineDecidesButJoinsNoSet",
                MODEL,
                R"({"lines": [{"line": "Ha", "usable": true}, {"usable": false}]})",
                POT_PARTIAL,
                {"Ha"},
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PotLabel, EveryPotHasItsLabelInOrder)
{
    const char* labels[] = {"every line usable", "some lines usable", "no line usable", "not assessed"};
    // One index walks both arrays up to the size of POTS, so a new pot needs its label added here
    // at the same position.
    for (size_t i = 0; i < POTS.size(); ++i) EXPECT_EQ(pot_label(POTS[i]), labels[i]);
    EXPECT_TRUE(pot_label("other").empty());
}

}  // namespace
}  // namespace keldary::safety
