#include "base/errors.h"
#include "domain/context/equipment.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::equipment;

namespace {
class SetupCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
};
}  // namespace

TEST_F(SetupCatalogue, MatchingThroughAliasesExactlyAndOnlyWhenUnique)
{
    db::session_scope([](db::Session& s) {
        const auto setup = save_setup(s, "Main", "C", "T", "#8b6fcf");
        save_alias(s, TELESCOPE, "t-raw", "T");
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("t-raw")), setup.id);
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("T")), setup.id);
        EXPECT_FALSE(matching_setup_id(s, std::string("c"), std::string("T")));
        EXPECT_FALSE(matching_setup_id(s, std::string("C"), std::nullopt));
        EXPECT_FALSE(matching_setup_id(s, std::string(""), std::string("T")));
        EXPECT_FALSE(matching_setup_id(s, std::string("Unknown"), std::string("T")));

        const auto reducer = save_setup(s, "Main reduced", "C", "T", "#8b6fcf", {.focal_reducer = 0.8});
        EXPECT_FALSE(matching_setup_id(s, std::string("C"), std::string("T")));
        EXPECT_TRUE(delete_setup(s, setup.id));
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("t-raw")), reducer.id);
    });
}

TEST_F(SetupCatalogue, SaveValidatesAndWritesEveryValue)
{
    db::session_scope([](db::Session& s) {
        EXPECT_THROW(save_setup(s, "  ", "C", "T", "#000000"), ValueError);
        EXPECT_THROW(save_setup(s, "N", "C", " ", "#000000"), ValueError);
        struct Bad {
            SetupOptics optics;
            const char* message;
        };
        const Bad bad[] = {
            {{.sensor_width_px = 0.0, .pixel_size_um = -1.0}, "sensor_width_px must be positive when it is given"},
            {{.sensor_width_px = 10.0, .sensor_height_px = 0.5}, "sensor_height_px must be positive when it is given"},
            {{.pixel_size_um = 0.0}, "pixel_size_um must be positive when it is given"},
            {{.focal_reducer = -0.8}, "focal_reducer must be positive when it is given"},
        };
        for (const auto& b : bad) {
            try {
                save_setup(s, "N", "C", "T", "#000000", b.optics);
                ADD_FAILURE() << b.message;
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), b.message);
            }
        }
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM equipment_setup"), 0);

        auto row = save_setup(s, "  Rig  ", " Cam ", " Scope ", "#123abc",
                              {.sensor_width_px = 6248.9, .sensor_height_px = 4176.0});
        EXPECT_EQ(row.name, "Rig");
        EXPECT_EQ(row.camera_name, "Cam");
        EXPECT_EQ(row.sensor_width_px, 6248);
        EXPECT_FALSE(row.pixel_size_um);
        const auto list = setups(s);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FALSE(list[0].sensor_specified());

        row = save_setup(s, "Rig", "Cam", "Scope", "#123abc", {.pixel_size_um = 3.76}, row.id);
        EXPECT_FALSE(row.sensor_width_px);  // an absent value clears a stored one
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM equipment_setup"), 1);
        const auto fresh = save_setup(s, "Other", "Cam", "Scope", "#123abc", {}, 999);
        EXPECT_NE(fresh.id, row.id);
        EXPECT_THROW(save_setup(s, "Rig", "X", "Y", "#000000"), IntegrityError);
    });
}

TEST_F(SetupCatalogue, ListAssignAndDelete)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        db::Project p1, p2;
        p1.name = "M 31";
        p2.name = "M 33";
        db::insert(s, p1);
        db::insert(s, p2);
        const auto rig = save_setup(s, "b rig", "C", "T", "#8b6fcf",
                                    {.sensor_width_px = 100.0, .sensor_height_px = 50.0, .pixel_size_um = 3.0});
        const auto idle = save_setup(s, "A rig", "C2", "T", "#8b6fcf");
        std::vector<int64_t> blocks;
        for (auto project : {std::optional<int64_t>(p1.id), std::optional<int64_t>(p1.id),
                             std::optional<int64_t>(p2.id), std::optional<int64_t>()}) {
            db::ObservingSession b;
            b.project_id = project;
            b.instrument = "C";
            db::insert(s, b);
            blocks.push_back(b.id);
            assign_setup(s, b.id, rig.id);
        }
        EXPECT_THROW(assign_setup(s, 12345, rig.id), ValueError);

        const auto list = setups(s);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].name, "A rig");
        EXPECT_EQ(list[0].sessions, 0);
        EXPECT_EQ(list[1].sessions, 4);
        EXPECT_EQ(list[1].projects, 2);
        EXPECT_TRUE(list[1].sensor_specified());

        assign_setup(s, blocks[3], std::nullopt);
        EXPECT_FALSE(db::get<db::ObservingSession>(s, blocks[3])->setup_id);
        EXPECT_TRUE(delete_setup(s, rig.id));
        EXPECT_FALSE(delete_setup(s, rig.id));
        for (auto id : blocks) {
            const auto b = db::get<db::ObservingSession>(s, id);
            EXPECT_FALSE(b->setup_id);
            EXPECT_EQ(b->instrument, "C");
        }
        (void)idle;
    });
}

TEST_F(SetupCatalogue, AssigningAMissingSetupFailsOnTheForeignKey)
{
    EXPECT_THROW(db::session_scope([](db::Session& s) {
                     test::CatalogueBuilder c(s);
                     assign_setup(s, c.block(), 4711);
                 }),
                 IntegrityError);
}

TEST_F(SetupCatalogue, CameraHeaderFactsPerFoldedCamera)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        auto add = [&](const char* cam, std::optional<int64_t> w, std::optional<int64_t> h, std::optional<double> px,
                       std::optional<int64_t> bx, std::optional<std::string> bayer, std::optional<std::string> mode,
                       const char* type = "light") {
            auto f = c.frame(std::nullopt, type);
            f.instrument = cam;
            f.image_width = w;
            f.image_height = h;
            f.pixel_size_um = px;
            f.binning_x = bx;
            f.binning_y = bx;
            f.bayer_pattern = bayer;
            f.read_mode = mode;
            c.add(f);
        };
        add("Cam A", 6248, 4176, 3.76, 1, std::string("RGGB"), std::string("High Gain"));
        add("cam-a", 3124, 2088, 7.52, 2, std::string(" rggb "), std::string("low"), "dark");
        add("cam-a", 3124, 2088, 7.52, 2, std::string("RGGB"), std::string(" "));
        add("Cam A", 0, 4176, 0.0, 0, std::nullopt, std::nullopt);
        add("Cam A", 4176, 6248, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        add("Cam B", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        add("Stranger", 10, 10, 1.0, 1, std::string("BGGR"), std::nullopt);
        save_alias(s, INSTRUMENT, "cam-a", "Cam A");
        save_alias(s, INSTRUMENT, "Ghost", "Ghost");  // a camera without frames

        std::vector<EquipmentUsage> components;
        for (auto& u : inventory_usage(s))
            if (u.raw_name != "Stranger") components.push_back(u);
        test::StatementCounter counter(s);
        const auto facts = camera_header_inventory(s, components);
        EXPECT_EQ(counter.count(), 1);
        ASSERT_EQ(facts.size(), 3u);
        const auto& a = facts.at("Cam A");
        using Pairs = std::vector<std::pair<int64_t, int64_t>>;
        EXPECT_EQ(a.resolutions, (Pairs{{6248, 4176}, {4176, 6248}, {3124, 2088}}));
        EXPECT_EQ(a.pixel_sizes_um, (std::vector<double>{3.76, 7.52}));
        EXPECT_EQ(a.binnings, (Pairs{{1, 1}, {2, 2}}));
        EXPECT_EQ(a.bayer_patterns.size(), 2u);  // "RGGB" and "rggb" differ only in case
        EXPECT_EQ(a.read_modes, (std::vector<std::string>{"High Gain", "low"}));
        EXPECT_TRUE(a.known());
        EXPECT_FALSE(facts.at("Cam B").known());
        EXPECT_FALSE(facts.at("Ghost").known());
    });
}
