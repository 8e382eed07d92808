/*
 * Checks against a stored catalogue how observing blocks are gathered into groups by exact rig or
 * position, how a setup or site is suggested for a group, and how an answer given for a group's
 * key is written back to its blocks. Tests insert blocks with add_block and frames with the
 * catalogue builder, then read the groups in the same session scope. plan reckons from groups
 * already read, while apply takes keys and writes to the session. Two further tests hold
 * outstanding_blocks to the figure of the stats module and bound the number of statements the
 * group reads need.
 */
#include "base/errors.h"
#include "domain/context/assignments.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace keldary;
using namespace keldary::assignments;

namespace {

// gtest builds a new fixture for each test, so blocks stored by one test do not show up in the
// counts of the next.
class AssignmentCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// Filled by position in braces, so the field order is part of the calls below: rig, coordinates,
// date, then the two assignments. Trailing fields left out stay empty, so {} is a block without
// rig, position or assignment.
struct BlockSpec {
    std::optional<std::string> instrument, telescope;
    std::optional<double> focal;
    std::optional<double> lat, lon;
    std::optional<std::string> date;
    std::optional<int64_t> setup_id, site_id;
};

// The id is read after db::insert, so callers can hang frames on the block or look it up again.
int64_t add_block(db::Session& s, const BlockSpec& spec)
{
    db::ObservingSession b;
    b.instrument = spec.instrument;
    b.telescope = spec.telescope;
    b.focal_length_mm = spec.focal;
    b.site_lat = spec.lat;
    b.site_lon = spec.lon;
    b.session_date = spec.date;
    b.setup_id = spec.setup_id;
    b.site_id = spec.site_id;
    db::insert(s, b);
    return b.id;
}

// Returns a pointer into groups, valid as long as that vector is neither changed nor destroyed, or
// nullptr when no group has exactly this key.
const RigGroup* rig_of(const std::vector<RigGroup>& groups, const RigKey& key)
{
    for (const auto& g : groups)
        if (g.key() == key) return &g;
    return nullptr;
}

}  // namespace

TEST_F(AssignmentCatalogue, EmptyCatalogue)
{
    db::session_scope([](db::Session& s) {
        EXPECT_TRUE(rig_groups(s).empty());
        EXPECT_TRUE(position_groups(s).empty());
        EXPECT_TRUE(plan({}, {}, {}, {}).empty());
        const auto r = apply(s, {}, {});
        EXPECT_EQ(r.setup_blocks, 0);
        EXPECT_EQ(r.site_blocks, 0);
        EXPECT_EQ(outstanding_blocks(s), 0);
    });
}

TEST_F(AssignmentCatalogue, RigGroupsFiguresDistributionAndSuggestion)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        // Both setups share the telescope and differ in the camera, so it takes the alias from cam
        // raw to Cam to lead the raw rig to Main.
        const auto setup = equipment::save_setup(s, "Main", "Cam", "Scope", "#8b6fcf");
        const auto other = equipment::save_setup(s, "Other", "Cam2", "Scope", "#8b6fcf");
        equipment::save_alias(s, equipment::INSTRUMENT, "cam raw", "Cam");
        const auto b1 =
            add_block(s, {std::string("cam raw"), std::string("Scope"), 530.0, {}, {}, std::string("2026-08-10")});
        const auto b2 = add_block(
            s, {std::string("cam raw"), std::string("Scope"), 530.0, {}, {}, std::string("2026-08-10"), setup.id});
        // Third block of the 530 mm rig, on a second night and under the other setup. The group is
        // now mixed: one block each for setup, other and no setup.
        add_block(s,
                  {std::string("cam raw"), std::string("Scope"), 530.0, {}, {}, std::string("2026-08-12"), other.id});
        add_block(s, {std::string("cam raw"), std::string("Scope"), 400.0, {}, {}, {}});
        add_block(s, {std::nullopt, std::string("Scope"), 530.0});
        for (int i = 0; i < 3; ++i) c.add(c.frame(b1));
        auto aux = c.frame(b1);
        aux.capture_purpose = "auxiliary";
        c.add(aux);
        c.add(c.frame(b1, "dark"));
        // This frame hangs on b2, which has no raw lights; counting it would turn the expected 4
        // lights into 5.
        auto processed = c.frame(b2);
        processed.processing_origin = "pixinsight";
        c.add(processed);

        const auto groups = rig_groups(s);
        // Five blocks make three rigs: three blocks at 530 mm with the instrument, one at 400 mm
        // and one without an instrument. The largest group comes first.
        ASSERT_EQ(groups.size(), 3u);
        const auto& main = groups[0];
        EXPECT_EQ(main.key(), (RigKey{std::string("cam raw"), std::string("Scope"), 530.0}));
        EXPECT_EQ(main.blocks, 3);
        EXPECT_EQ(main.nights, 2);
        EXPECT_EQ(main.lights, 4);  // auxiliary lights count, darks and processed frames do not
        EXPECT_EQ(main.first_night, "2026-08-10");
        EXPECT_EQ(main.last_night, "2026-08-12");
        EXPECT_EQ(main.suggestion, setup.id);
        EXPECT_EQ(main.unassigned_blocks(), 1);
        EXPECT_TRUE(main.mixed());
        // Ties on blocks: absent instrument sorts as the empty text, first.
        EXPECT_FALSE(groups[1].instrument);
        EXPECT_FALSE(groups[1].suggestion);
        // A block without a date counts in blocks but adds no night, so the group has no first
        // night either.
        EXPECT_EQ(groups[1].nights, 0);
        EXPECT_FALSE(groups[1].first_night);
        EXPECT_EQ(groups[2].focal_length_mm, 400.0);
        EXPECT_EQ(groups[2].suggestion, setup.id);  // focal length plays no part
        EXPECT_TRUE(proposals(groups).count(groups[2].key()));
        EXPECT_FALSE(proposals(groups).count(main.key()));  // a block carries another setup
    });
}

// Blocks and lights must not multiply each other: the first rig has six frames on one block and
// none on the other, and still reports 2 blocks and 4 lights.
TEST_F(AssignmentCatalogue, GroupLightsAreTheRawLightsOfTheirOwnBlocks)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const BlockSpec rig{std::string("Cam"), std::string("T"), 100.0, 50.0, 8.0, std::string("2026-08-10")};
        const auto with_frames = add_block(s, rig);
        add_block(s, rig);  // same group, no frames at all
        // Without the telescope this block forms a second rig, while its coordinates keep it in
        // the same position group. The same three blocks thus split 2 and 1 by rig but stay
        // together by position.
        const auto calibration_only = add_block(s, {std::string("Cam"), std::nullopt, 100.0, 50.0, 8.0});
        for (int i = 0; i < 3; ++i) c.add(c.frame(with_frames));
        auto science = c.frame(with_frames);
        science.capture_purpose = "science";
        c.add(science);
        auto untyped = c.frame(with_frames);
        untyped.frame_type = std::nullopt;
        c.add(untyped);
        c.add(c.frame(with_frames, "Light"));  // frame kinds compare exactly
        c.add(c.frame(calibration_only, "flat"));
        c.add(c.frame(std::nullopt));  // a light outside every block counts nowhere

        const auto rigs = rig_groups(s);
        ASSERT_EQ(rigs.size(), 2u);
        EXPECT_EQ(rigs[0].key(), (RigKey{std::string("Cam"), std::string("T"), 100.0}));
        EXPECT_EQ(rigs[0].blocks, 2);
        EXPECT_EQ(rigs[0].lights, 4);
        EXPECT_EQ(rigs[1].lights, 0);
        const auto positions = position_groups(s);
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].blocks, 3);
        EXPECT_EQ(positions[0].lights, 4);
    });
}

// Groups go by exact coordinates, suggestions by nearness: 50.001 and 50.0011 are separate groups,
// and both lead to the garden at 50.0.
TEST_F(AssignmentCatalogue, PositionGroupsAndSiteSuggestion)
{
    db::session_scope([](db::Session& s) {
        sites::SiteValues v;
        v.latitude = 50.0;
        v.longitude = 8.0;
        const auto garden = sites::save_site(s, "Garden", v);
        add_block(s, {{}, {}, {}, 50.001, 8.0});
        add_block(s, {{}, {}, {}, 50.001, 8.0});
        add_block(s, {{}, {}, {}, 50.0011, 8.0});
        add_block(s, {{}, {}, {}, 50.001, std::nullopt});
        add_block(s, {{}, {}, {}, 52.0, 8.0});
        add_block(s, {});
        add_block(s, {});
        add_block(s, {});

        const auto groups = position_groups(s);
        // Eight blocks fall under five keys: three without coordinates, two at 50.001, and one
        // each for 50.0011, the lone latitude and 52.0. The larger groups come first, so the one
        // without a position leads.
        ASSERT_EQ(groups.size(), 5u);
        EXPECT_EQ(groups[0].blocks, 3);
        EXPECT_FALSE(groups[0].latitude);
        EXPECT_FALSE(groups[0].suggestion);
        EXPECT_EQ(groups[1].blocks, 2);
        EXPECT_EQ(groups[1].suggestion, garden.id);
        const auto props = proposals(groups);
        EXPECT_EQ(props.size(), 2u);  // 50.001 and 50.0011; the lone coordinate and 52° get none
        EXPECT_EQ(props.at(PositionKey{50.0011, 8.0}), garden.id);
    });
}

// The steps build on each other: each apply meets what the one before has written, so reordering
// them changes the expected numbers.
TEST_F(AssignmentCatalogue, PlanAndApplyWriteOnlyChangedRowsOfExactKeys)
{
    db::session_scope([](db::Session& s) {
        const auto a = equipment::save_setup(s, "A", "CamA", "T", "#8b6fcf");
        const auto b = equipment::save_setup(s, "B", "CamB", "T", "#8b6fcf");
        const RigKey key{std::string("Cam"), std::nullopt, 80.0};
        add_block(s, {std::string("Cam"), std::nullopt, 80.0, {}, {}, {}, a.id});
        add_block(s, {std::string("Cam"), std::nullopt, 80.0, {}, {}, {}, a.id});
        add_block(s, {std::string("Cam"), std::nullopt, 80.0, {}, {}, {}, b.id});
        for (int i = 0; i < 4; ++i) add_block(s, {std::string("Cam"), std::nullopt, 80.0});
        // These two differ from key in one part each, a telescope present and a focal length
        // absent, and must stay out of the write.
        const auto elsewhere = add_block(s, {std::string("Cam"), std::string("T"), 80.0});
        const auto no_focal = add_block(s, {std::string("Cam"), std::nullopt, std::nullopt});

        const auto groups = rig_groups(s);
        const auto* g = rig_of(groups, key);
        ASSERT_TRUE(g);
        const auto p = plan(groups, {}, {{key, a.id}}, {});
        // Changed counts the four empty blocks and the one under b, 4 + 1 = 5; replaced counts
        // just the one that loses another setup.
        EXPECT_EQ(p.setups, (PlannedChange{5, 1}));

        const auto r = apply(s, {{key, a.id}}, {});
        EXPECT_EQ(r.setup_blocks, 5);
        // Five rows written and two that already held a give 7.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM session WHERE setup_id = ?", a.id), 7);
        EXPECT_FALSE(db::get<db::ObservingSession>(s, elsewhere)->setup_id);
        EXPECT_FALSE(db::get<db::ObservingSession>(s, no_focal)->setup_id);
        // Everything already holds the choice: nothing is written again.
        EXPECT_EQ(apply(s, {{key, a.id}}, {}).setup_blocks, 0);
        // Clearing: changed are exactly the assigned blocks.
        EXPECT_EQ(apply(s, {{key, std::nullopt}}, {}).setup_blocks, 7);
        // A key no block carries any more.
        EXPECT_EQ(apply(s, {{RigKey{std::string("Gone"), std::nullopt, std::nullopt}, a.id}}, {}).setup_blocks, 0);
    });
}

// Split over three scopes because a rollback shows from outside: the first stores the blocks, the
// second fails, the third reads what is left.
TEST_F(AssignmentCatalogue, ApplySitesAndRollBackOnAnUnknownId)
{
    db::session_scope([](db::Session& s) {
        sites::SiteValues v;
        const auto site = sites::save_site(s, "Garden", v);
        add_block(s, {{}, {}, {}, 50.0, 8.0});
        add_block(s, {{}, {}, {}, 50.0, 8.0, {}, {}, site.id});
        add_block(s, {});
        // An empty PositionKey matches blocks without coordinates, not all blocks. One of the two
        // blocks at 50.0, 8.0 already holds the site, so one write there and one for the block
        // without coordinates give 2.
        const auto r = apply(s, {}, {{PositionKey{50.0, 8.0}, site.id}, {PositionKey{}, site.id}});
        EXPECT_EQ(r.site_blocks, 2);
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM session WHERE site_id IS NULL"), 0);
    });
    // EXPECT_THROW encloses the whole scope, so the error has to pass out through session_scope,
    // not merely out of apply. The block without coordinates from the first scope gives the
    // unknown id a row to be written to.
    EXPECT_THROW(db::session_scope([](db::Session& s) { apply(s, {}, {{PositionKey{}, 999}}); }), IntegrityError);
    db::session_scope(
        [](db::Session& s) { EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM session WHERE site_id = 999"), 0); });
}

// A block is outstanding exactly when the Sessions page draws it red: it holds
// a raw science light and lacks a project, a setup or a site. Blocks of
// auxiliary lights, calibration frames or processing output only are not.
TEST(OutstandingBlocks, CountWhatTheSessionsPageDrawsRed)
{
    // The three flags tell which assignments the block gets, frames puts its frames in, and label
    // names the case in a failure message.
    struct Case {
        const char* label;
        bool project, setup, site;
        std::function<void(test::CatalogueBuilder&, int64_t)> frames;
        bool outstanding;
    };
    auto light = [](test::CatalogueBuilder& c, int64_t block) { c.add(c.frame(block)); };
    const Case cases[] = {
        {"science lights, nothing assigned", false, false, false,
         [&](auto& c, int64_t b) {
             // Two lights on one block must give a count of 1, not 2.
             light(c, b);
             light(c, b);
         },
         true},
        {"science light without a site", true, true, false, light, true},
        {"science light without a setup", true, false, true, light, true},
        {"science light without a project", false, true, true, light, true},
        {"science light, all assigned", true, true, true, light, false},
        {"auxiliary light only, no site", true, true, false,
         [](auto& c, int64_t b) {
             auto f = c.frame(b);
             f.capture_purpose = "auxiliary";
             c.add(f);
         },
         false},
        {"darks only, no setup", false, false, true, [](auto& c, int64_t b) { c.add(c.frame(b, "dark")); }, false},
        {"processing output only, nothing assigned", false, false, false,
         [](auto& c, int64_t b) {
             auto f = c.frame(b);
             f.processing_origin = "pixinsight";
             c.add(f);
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // There is no fixture here, so each case opens its own data home; otherwise blocks of
        // earlier cases would add to the count.
        test::TempDataHome home;
        db::session_scope([&](db::Session& s) {
            test::CatalogueBuilder c(s);
            const auto setup = equipment::save_setup(s, "A", "C", "T", "#8b6fcf");
            const auto site = sites::save_site(s, "Garden", {});
            const int64_t block = add_block(s,
                                            {{},
                                             {},
                                             {},
                                             {},
                                             {},
                                             std::string("2024-10-05"),
                                             k.setup ? std::optional(setup.id) : std::nullopt,
                                             k.site ? std::optional(site.id) : std::nullopt});
            if (k.project) {
                db::Project p;
                p.name = "M31";
                p.status = "active";
                db::insert(s, p);
                // BlockSpec has no project, hence the direct update. The project is inserted first
                // because its id is needed here.
                s.execute("UPDATE session SET project_id = ? WHERE id = ?", p.id, block);
            }
            k.frames(c, block);
            EXPECT_EQ(outstanding_blocks(s), k.outstanding ? 1 : 0);
            // Ties the two counts together: a rule changed on one side alone fails here.
            EXPECT_EQ(outstanding_blocks(s), stats::count_blocks(s, stats::BlockCount::Unassigned));
        });
    }
}

TEST_F(AssignmentCatalogue, GroupReadsDoNotGrowWithTheNumberOfGroups)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        for (int i = 0; i < 4; ++i)
            equipment::save_setup(s, "S" + std::to_string(i), "C" + std::to_string(i), "T", "#8b6fcf");
        sites::save_site(s, "Garden", {});
        for (int i = 0; i < 40; ++i) {
            // Instruments repeat after eight, but focal length and latitude change with i, so 40
            // blocks give 40 rigs and 40 positions. C4 to C7 match no setup, so the reads also
            // meet rigs without one.
            const auto b =
                add_block(s, {"C" + std::to_string(i % 8), std::string("T"), 100.0 + i, 50.0 + i * 0.01, 8.0});
            c.add(c.frame(b));
        }
        // Started after the catalogue is filled, so the inserts above stay out of the count.
        test::StatementCounter counter(s);
        const auto rigs = rig_groups(s);
        const auto positions = position_groups(s);
        EXPECT_EQ(rigs.size(), 40u);
        EXPECT_EQ(positions.size(), 40u);
        // Two grouped reads per grouping, the aliases and setups once, the sites once.
        EXPECT_LE(counter.count(), 7);
        // The upper bound alone would also pass if the counter saw nothing; this one shows that
        // statements are really counted.
        EXPECT_GE(counter.count(), 5);
    });
}
