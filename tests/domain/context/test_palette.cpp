// The colour a new setup or site is offered: the next one of its kind does
// not use yet.
#include "domain/context/palette.h"

#include <gtest/gtest.h>

using namespace keldary;

namespace {

struct Offer {
    const char* name;
    std::vector<std::string> taken;
    const char* first;
    const char* expected;
};

class NextFreeColour : public testing::TestWithParam<Offer> {};

TEST_P(NextFreeColour, IsOffered)
{
    const Offer& o = GetParam();
    EXPECT_EQ(palette::next_free_colour(o.taken, o.first), o.expected);
}

const Offer kOffers[] = {
    {"NothingTakenGivesTheDefault", {}, "#8b6fcf", "#8b6fcf"},
    {"DefaultTakenGivesTheNext", {"#8b6fcf"}, "#8b6fcf", "#58c48b"},
    {"CaseDoesNotHideAColour", {"#8B6FCF", " #58C48B"}, "#8b6fcf", "#d8ab61"},
    {"AGapIsFilledFirst", {"#4f8fda", "#58c48b"}, "#4f8fda", "#8b6fcf"},
    {"TheOrderWrapsAround", {"#6f7fe0", "#b58a6a", "#5fae9e"}, "#6f7fe0", "#4f8fda"},
    {"AColourOutsideThePaletteStartsAtItsHead", {}, "#123456", "#4f8fda"},
    {"ForeignColoursTakeNothing", {"#000000", "#ffffff"}, "#4f8fda", "#4f8fda"},
};

INSTANTIATE_TEST_SUITE_P(Palette, NextFreeColour, testing::ValuesIn(kOffers),
                         [](const testing::TestParamInfo<Offer>& info) { return std::string(info.param.name); });

TEST(NextFreeColourWhenAllAreTaken, IsTheOneTakenLeast)
{
    std::vector<std::string> taken = palette::colours();
    taken.insert(taken.end(), palette::colours().begin(), palette::colours().end());
    taken.push_back(palette::colours()[0]);
    // Every colour twice, the first three times: the second is used least, earliest from the first.
    EXPECT_EQ(palette::next_free_colour(taken, palette::colours()[0]), palette::colours()[1]);
}

}  // namespace
