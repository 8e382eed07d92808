/*
 * Checks the arithmetic on assignment groups without a database: the figures derived from a
 * group's distribution, what a new answer would change, which suggestions become proposals, and
 * how plan adds the changes up for rigs and positions. The groups are built by hand, the rigs
 * through a helper that sums the distribution so that the block count agrees with it.
 */
#include "domain/context/assignments.h"

#include <gtest/gtest.h>

using namespace keldary::assignments;

namespace {
// Telescope is fixed and focal length left empty, so keys differ by instrument alone; nullptr
// gives a rig without one. The sum runs over the stored distribution because the parameter has
// been moved from by then.
RigGroup rig(const char* instrument, Distribution distribution, Answer suggestion = std::nullopt)
{
    RigGroup g;
    g.instrument = instrument ? std::optional<std::string>(instrument) : std::nullopt;
    g.telescope = std::string("T");
    g.distribution = std::move(distribution);
    for (const auto& [id, n] : g.distribution) g.blocks += n;
    g.suggestion = suggestion;
    return g;
}
constexpr int64_t A = 11, B = 12;
}  // namespace

TEST(AssignmentGroups, DerivedFigures)
{
    const RigGroup g = rig("C", {{A, 2}, {B, 1}, {std::nullopt, 4}});
    EXPECT_EQ(g.assigned_blocks(), 3);
    EXPECT_EQ(g.unassigned_blocks(), 4);
    EXPECT_EQ(g.assigned_ids(), (std::vector<int64_t>{A, B}));
    EXPECT_TRUE(g.mixed());
    EXPECT_EQ(g.uniform_id(), std::nullopt);
    EXPECT_EQ(rig("C", {{A, 3}}).uniform_id(), A);
    // One unassigned block is enough to deny a uniform id, though a single setup does not make the
    // group mixed.
    EXPECT_EQ(rig("C", {{A, 3}, {std::nullopt, 1}}).uniform_id(), std::nullopt);
    EXPECT_FALSE(rig("C", {{A, 3}, {std::nullopt, 1}}).mixed());
}

TEST(AssignmentGroups, ChangedAndReplacedCounts)
{
    using Pair = std::pair<int64_t, int64_t>;
    // First changed, then replaced: choosing A fills 4 empty blocks and takes 1 from B.
    EXPECT_EQ(rig("C", {{A, 2}, {B, 1}, {std::nullopt, 4}}).blocks_changed_by(A), Pair(5, 1));
    EXPECT_EQ(rig("C", {{A, 2}, {B, 1}, {std::nullopt, 2}}).blocks_changed_by(std::nullopt), Pair(3, 3));
    EXPECT_EQ(rig("C", {{A, 4}}).blocks_changed_by(A), Pair(0, 0));
    EXPECT_EQ(rig("C", {{std::nullopt, 4}}).blocks_changed_by(std::nullopt), Pair(0, 0));
}

TEST(AssignmentGroups, Proposals)
{
    // Three qualify: gap, fresh and the rig without an instrument. full has no empty block, other
    // holds a different setup, and none has no suggestion.
    const std::vector<RigGroup> groups{
        rig("gap", {{A, 2}, {std::nullopt, 1}}, A),   rig("full", {{A, 3}}, A),
        rig("other", {{B, 1}, {std::nullopt, 1}}, A), rig("none", {{std::nullopt, 2}}),
        rig("fresh", {{std::nullopt, 2}}, B),         rig(nullptr, {{std::nullopt, 2}}, A),
    };
    const auto out = proposals(groups);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at(groups[0].key()), A);
    EXPECT_EQ(out.at(groups[4].key()), B);
    EXPECT_EQ(out.at(groups[5].key()), A);
}

TEST(AssignmentGroups, PlanAddsPerHalfAndSkipsUnknownKeys)
{
    const std::vector<RigGroup> rigs{rig("C1", {{A, 2}, {B, 1}, {std::nullopt, 4}}),
                                     rig("C2", {{A, 3}, {std::nullopt, 2}})};
    PositionGroup pos;
    pos.latitude = 50.0;
    pos.longitude = 8.0;
    pos.blocks = 6;
    pos.distribution = {{A, 3}, {std::nullopt, 3}};
    const std::vector<PositionGroup> positions{pos};

    EXPECT_TRUE(plan({}, {}, {}, {}).empty());
    AssignmentPlan p = plan(rigs, positions, {{rigs[0].key(), A}}, {});
    EXPECT_EQ(p.setups, (PlannedChange{5, 1}));
    EXPECT_EQ(p.sites, (PlannedChange{0, 0}));
    EXPECT_FALSE(p.empty());

    // Clearing C2 changes its 3 assigned blocks, which also count as replaced. The unknown rig and
    // the position key without a longitude match no group and add nothing.
    p = plan(rigs, positions, {{rigs[1].key(), std::nullopt}, {RigKey{std::string("gone"), std::nullopt, 80.0}, A}},
             {{pos.key(), std::nullopt}, {PositionKey{50.0, std::nullopt}, A}});
    EXPECT_EQ(p.setups, (PlannedChange{3, 3}));
    EXPECT_EQ(p.sites, (PlannedChange{3, 3}));

    // Keys are exact: an absent part is no wildcard.
    EXPECT_TRUE(plan(rigs, positions, {{RigKey{std::string("C1"), std::nullopt, std::nullopt}, A}}, {}).empty());
}
