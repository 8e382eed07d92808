// The section's pieces of work, each in a turn of its own and in order.
#include "ui/projects/turn_spacer.h"

#include "support/event_wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using keldary::ui::TurnSpacer;

namespace {

struct SpacedCase {
    const char* name;
    // What happens before piece "b" is asked for; "a" is what ran.
    void (*before)(TurnSpacer& spacer, std::vector<std::string>& ran);
};

const SpacedCase SPACED_CASES[] = {
    {"AfterAPieceOfTheCallersOwn",
     [](TurnSpacer& spacer, std::vector<std::string>& ran) {
         ran.push_back("a");
         spacer.ran();
     }},
    {"AfterTheFirstPieceItRan",
     [](TurnSpacer& spacer, std::vector<std::string>& ran) { spacer.run([&ran] { ran.push_back("a"); }); }},
    {"AfterAPieceRunAtOnceOnceRested",
     [](TurnSpacer& spacer, std::vector<std::string>& ran) {
         spacer.ran();
         ASSERT_TRUE(keldary::test::wait_for([&] { return !spacer.busy(); }));
         spacer.run([&ran] { ran.push_back("a"); });
     }},
};

class SpacedPieces : public testing::TestWithParam<SpacedCase> {};

TEST_P(SpacedPieces, WaitForTheWindowsRestAndKeepTheirOrder)
{
    TurnSpacer spacer;
    std::vector<std::string> ran;
    GetParam().before(spacer, ran);
    ASSERT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_TRUE(spacer.busy());

    spacer.run([&ran] { ran.push_back("b"); });
    spacer.run([&ran, &spacer] {
        ran.push_back("c");
        // Asked for from inside a piece: after it, not inside it.
        spacer.run([&ran] { ran.push_back("e"); });
        ran.push_back("c done");
    });
    spacer.run([&ran] { ran.push_back("d"); });
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_TRUE(spacer.waiting());

    // The events already due (the paint after "a") go first; the rest that
    // follows them is not over within the same pass.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<std::string>{"a"});

    ASSERT_TRUE(keldary::test::wait_for([&] { return !spacer.waiting() && ran.size() == 6; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "c done", "d", "e"}));
    ASSERT_TRUE(keldary::test::wait_for([&] { return !spacer.busy(); }));

    // Rested, a piece runs at once.
    spacer.run([&ran] { ran.push_back("f"); });
    EXPECT_EQ(ran.back(), "f");
}

INSTANTIATE_TEST_SUITE_P(TurnSpacer, SpacedPieces, testing::ValuesIn(SPACED_CASES),
                         [](const testing::TestParamInfo<SpacedCase>& info) { return std::string(info.param.name); });

TEST(TurnSpacer, PiecesLeftWhenTheSectionShutsDownNeverRun)
{
    TurnSpacer spacer;
    std::vector<std::string> ran;
    spacer.run([&ran] { ran.push_back("a"); });
    spacer.run([&ran] { ran.push_back("b"); });
    spacer.clear();
    EXPECT_FALSE(spacer.waiting());
    ASSERT_TRUE(keldary::test::wait_for([&] { return !spacer.busy(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
}

}  // namespace
