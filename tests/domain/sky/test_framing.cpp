/*
 * Tests how the field of view of a project is worked out from light headers, the equipment setup
 * and figures stated by hand. The database tests write rows through the fixture, each committed
 * before the next step, then call framing and compare the result. The field_objects tests need no
 * database: they pass in their own search function and so control the candidates. The later tests
 * set two routes to one answer side by side: focal_length against framing, and the header text
 * walk against SQLite's json_extract and the JSON parser.
 */
#include "domain/sky/framing.h"

#include "base/errors.h"
#include "base/json.h"
#include "domain/sky/catalog.h"
#include "framing_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

using namespace keldary;
using namespace keldary::framing;
using keldary::test::LightSpec;

namespace {

// Adds the reading side to the fixture. The panels argument lists the member projects of a mosaic;
// left empty, the project is read by itself.
class Framings : public test::FramingCatalogue {
protected:
    Framing read(int64_t id, const std::vector<int64_t>& panels = {})
    {
        auto f = db::session_scope([&](db::Session& s) { return framing::framing(s, id, panels); });
        EXPECT_TRUE(f.has_value());
        // An ASSERT cannot be used in a function that returns a value, so a missing project is
        // reported above and an empty Framing lets the test run on without an exception.
        return f.value_or(Framing{});
    }
};

LightSpec imx(double ra = 10.0, double dec = 41.0)
{
    // One pixel covers 206.265 * 3.76 / 1000 = 0.7756 arcsec, so without a reducer the frame
    // measures about 80.8 by 54.0 arcmin. Several tests below rest on that size.
    return LightSpec{.ra = ra, .dec = dec, .focal = 1000.0, .pixel = 3.76, .width = 6248, .height = 4176};
}

}  // namespace

TEST_F(Framings, UnknownProjectGivesNothing)
{
    // An unknown id gives no Framing at all, unlike a known project without lights, which gives
    // one with everything missing.
    EXPECT_FALSE(db::session_scope([](db::Session& s) { return framing::framing(s, 999); }));
}

TEST_F(Framings, NothingKnownNamesEveryInput)
{
    int64_t p = project("Empty");
    Framing f = read(p);
    EXPECT_EQ(f.lights, 0);
    EXPECT_FALSE(f.centre);
    // The order is part of the check: the list runs from centre to rotation, and another test
    // relies on the centre being first.
    EXPECT_EQ(f.missing, (std::vector<std::string>{"centre", "focal_length", "pixel_size", "sensor", "rotation"}));
    EXPECT_FALSE(f.focal_length.known());
    EXPECT_EQ(f.focal_length.of_frames, 0);
    EXPECT_TRUE(f.panels.empty());
    EXPECT_TRUE(f.objects.empty());
    EXPECT_FALSE(f.has_field());
}

TEST_F(Framings, ProjectWithoutLightsStillTakesSetupAndHand)
{
    // The 700 mm are stated by hand, while sensor, pixel size and reducer can come only from the
    // setup of the block.
    int64_t p = project("Hand", 700.0);
    int64_t e = setup("Rig", 6248, 4176, 3.76, 0.7);
    block(p, "2024-01-01", e);
    Framing f = read(p);
    EXPECT_EQ(f.lights, 0);
    EXPECT_EQ(f.pixel_size.source, "setup");
    EXPECT_EQ(f.sensor_width.value, 6248.0);
    EXPECT_EQ(f.focal_length.value, 700.0);
    EXPECT_EQ(f.focal_length.source, "manual");
    // The reducer is reported but not applied to the stated length, which stays at 700 and does
    // not become 490.
    EXPECT_EQ(f.reducer, 0.7);
    EXPECT_EQ(f.missing.front(), "centre");
    // 206.265 * 3.76 / 700 is about 1.108 arcsec per pixel; times 6248 and 4176 pixels, divided by
    // 60, that gives the 115.37 and 77.11 arcmin below.
    EXPECT_NEAR(*f.pixel_scale_arcsec, 206.265 * 3.76 / 700, 1e-12);
    EXPECT_NEAR(*f.width_arcmin, 115.37, 0.01);
    EXPECT_NEAR(*f.height_arcmin, 77.11, 0.01);
}

TEST_F(Framings, ReducerAppliesToTheHeaderOnly)
{
    int64_t p = project("Reduced");
    // The setup gives nothing but a reducer, so every other figure has to come from the headers.
    int64_t e = setup("Rig", std::nullopt, std::nullopt, std::nullopt, 0.7);
    int64_t b = block(p, "2024-01-01", e);
    lights(p, b, imx(), 3);
    Framing f = read(p);
    // The header's 1000 mm times 0.7. The source remains the header, and the native figure keeps
    // the length before reduction.
    EXPECT_NEAR(*f.focal_length.value, 700.0, 1e-9);
    EXPECT_EQ(f.focal_length.source, "header");
    EXPECT_EQ(f.focal_length.frames, 3);
    EXPECT_EQ(f.focal_length.of_frames, 3);
    EXPECT_EQ(f.native_focal_length.value, 1000.0);
    EXPECT_EQ(f.reducer, 0.7);

    db::session_scope([&](db::Session& s) { set_manual(s, p, ManualFigure::number(700.0)); });
    Framing hand = read(p);
    // A length stated by hand is taken as the effective one; reducing it again would give 490.
    EXPECT_EQ(hand.focal_length.value, 700.0);
    EXPECT_EQ(hand.focal_length.source, "manual");
    EXPECT_EQ(hand.reducer, 0.7);
}

// A focal length stated by hand sizes every view of the field: the whole
// field and each pointing the sketch and the fields table draw.
TEST_F(Framings, StatedFocalLengthSizesEveryPanel)
{
    int64_t p = project("Two pointings");
    int64_t e = setup("Rig", std::nullopt, std::nullopt, std::nullopt, 0.7);
    lights(p, block(p, "2024-01-01", e), imx(50.0, 10.0));
    lights(p, block(p, "2024-01-02", e), imx(52.0, 10.0));
    const Framing header = read(p);
    ASSERT_EQ(header.panels.size(), 2u);
    // Both must use the reduced 700 mm, about 115.4 arcmin wide; a panel that took the raw header
    // length would come out at 80.8.
    EXPECT_NEAR(*header.panels[0].width_arcmin, *header.width_arcmin, 1e-9);  // 1000 mm with the 0.7 reducer

    db::session_scope([&](db::Session& s) { set_manual(s, p, ManualFigure::number(500.0)); });
    const Framing hand = read(p);
    ASSERT_EQ(hand.panels.size(), 2u);
    // 500 mm gives about 161.5 arcmin. The expected value has no 0.7 in it, so applying the
    // reducer by mistake would show as about 230.7.
    EXPECT_NEAR(*hand.width_arcmin, 206.265 * 3.76 / 500.0 * 6248 / 60.0, 1e-9);
    for (const auto& panel : hand.panels) {
        SCOPED_TRACE(panel.index);
        EXPECT_NEAR(*panel.width_arcmin, *hand.width_arcmin, 1e-9);
        EXPECT_NEAR(*panel.height_arcmin, *hand.height_arcmin, 1e-9);
    }
}

TEST_F(Framings, DominantHeaderFigures)
{
    // The counts are chosen so that each rule decides something. Absent values do not vote, or the
    // 400 bare lights would win over the 12 that state a pixel size.
    int64_t p = project("Mixed");
    int64_t b = block(p, "2024-01-01");
    lights(p, b, LightSpec{.pixel = 3.76}, 12);
    lights(p, b, LightSpec{}, 400);
    lights(p, b, LightSpec{.focal = 530.0}, 2);
    // Without the rounding, 530 and 800 would tie at two lights each; with it 530 leads by three
    // to two.
    lights(p, b, LightSpec{.focal = 529.999999}, 1);  // rounds onto 530
    lights(p, b, LightSpec{.focal = 800.0}, 2);
    // As a real value, zero would win with five lights against three.
    lights(p, b, LightSpec{.focal = 0.0}, 5);  // zero counts as absent
    Framing f = read(p);
    EXPECT_EQ(f.lights, 422);
    EXPECT_EQ(f.pixel_size.value, 3.76);
    EXPECT_EQ(f.pixel_size.frames, 12);
    EXPECT_EQ(f.pixel_size.of_frames, 422);
    // Twelve lights agree but 422 were looked at, and lights that say nothing also prevent
    // unanimity.
    EXPECT_FALSE(f.pixel_size.unanimous());
    EXPECT_EQ(f.focal_length.value, 530.0);
    EXPECT_EQ(f.focal_length.frames, 3);
}

TEST_F(Framings, TwoSetupsGiveNoSetup)
{
    int64_t p = project("Two rigs");
    // Made before "Alpha" and used by the earliest block, so the expected name order can only come
    // from sorting.
    int64_t a = setup("Zeta", 100, 100, 4.0, 0.8);
    int64_t c = setup("Alpha", 200, 200, 3.8, 0.7);
    block(p, "2024-01-01", a);
    block(p, "2024-01-02", c);
    int64_t b3 = block(p, "2024-01-03", c);
    lights(p, b3, LightSpec{.pixel = 3.76});
    Framing f = read(p);
    // Two blocks against one do not settle the matter: with two different setups neither is used,
    // and the reducer and sensor size stay unknown.
    EXPECT_FALSE(f.setup);
    EXPECT_EQ(f.setup_names, (std::vector<std::string>{"Alpha", "Zeta"}));
    EXPECT_TRUE(f.ambiguous_setup());
    EXPECT_FALSE(f.reducer);
    EXPECT_FALSE(f.sensor_width.known());
    // The header's 3.76 differs from both setups, but without a single setup there is nothing to
    // hold it against.
    EXPECT_TRUE(f.conflicts.empty());
}

TEST_F(Framings, SetupPixelTimesBinningAndConflicts)
{
    // A setup pixel is multiplied by the binning: 3.76 * 2 gives 1.5511 arcsec per pixel. A header
    // pixel is used as it stands, so binning 2 leaves 0.7756 and raises no conflict. Against a
    // header's 3.76, a setup's 3.8 is about 1.1 percent off and reported, while 3.77 is about 0.3
    // percent off and passes.
    struct Case {
        const char* name;
        LightSpec light;
        std::optional<double> setup_pixel;
        double scale;
        std::vector<std::string> conflicts;
    } cases[] = {
        {"setup pixel binned 2", LightSpec{.focal = 1000.0, .binning = 2}, 3.76, 1.5511128, {}},
        {"header pixel unchanged", LightSpec{.focal = 1000.0, .pixel = 3.76, .binning = 2}, 3.76, 0.7755564, {}},
        {"conflict above half a percent", LightSpec{.focal = 1000.0, .pixel = 3.76}, 3.8, 0.7755564, {"pixel_size"}},
        {"no conflict below", LightSpec{.focal = 1000.0, .pixel = 3.76}, 3.77, 0.7755564, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t p = project(c.name);
        // Each case gets its own project and setup, so lights of an earlier case cannot join the
        // vote.
        int64_t b = block(p, "2024-01-01", setup(c.name, std::nullopt, std::nullopt, c.setup_pixel));
        lights(p, b, c.light);
        Framing f = read(p);
        EXPECT_NEAR(*f.pixel_scale_arcsec, c.scale, 1e-7);
        std::vector<std::string> what;
        for (const auto& k : f.conflicts) what.push_back(k.what);
        EXPECT_EQ(what, c.conflicts);
    }
}

TEST_F(Framings, PositionAngleFromHeadersAndByHand)
{
    int64_t p = project("Angles");
    int64_t b = block(p, "2024-01-01");
    lights(p, b, LightSpec{.header = R"({"OBJCTROT": 359})"});
    // The CD1_1 here is a boolean and has no partners, so it yields no solved angle and the
    // rotator value must still be used.
    lights(p, b, LightSpec{.header = R"({"OBJCTROT": 1, "CD1_1": true})"});
    lights(p, b, LightSpec{.header = R"({"SIMPLE": true})"});
    lights(p, b, LightSpec{});  // no stored header: not read
    Framing f = read(p);
    // 359 and 1 average to 0 across the wrap, where a plain mean would give 180; the spread is
    // likewise 2 and not 358.
    EXPECT_NEAR(*f.rotation.value, 0.0, 1e-9);
    EXPECT_NEAR(*f.rotation.spread_deg, 2.0, 1e-9);
    EXPECT_FALSE(f.rotation.varies());
    EXPECT_EQ(f.rotation.frames, 2);
    // Three lights have a stored header and two of those state an angle; the light without a
    // header is in neither count.
    EXPECT_EQ(f.rotation.of_frames, 3);
    EXPECT_EQ(f.rotation.keyword, "rotator");

    int64_t q = project("Solved and rotator");
    int64_t c = block(q, "2024-01-01");
    // This light carries a full CD matrix and the next only a rotator angle, written as text.
    // Mixed like this, the result is labelled by the rotator although one light is solved.
    lights(q, c, LightSpec{.header = R"({"CD1_1": 0, "CD1_2": 1e-4, "CD2_1": 1e-4, "CD2_2": 0})"});
    lights(q, c, LightSpec{.header = R"({"OBJCTROT": "95.0"})"});
    Framing g = read(q);
    EXPECT_EQ(g.rotation.keyword, "rotator");
    EXPECT_TRUE(g.rotation.varies());

    db::session_scope([&](db::Session& s) { set_manual(s, q, ManualFigure::left_out(), ManualFigure::number(0.0)); });
    Framing h = read(q);
    // Zero is a real angle stated by hand, not an absent one. It pushes the header angles aside,
    // and with them the light counts and the keyword.
    EXPECT_EQ(h.rotation.value, 0.0);
    EXPECT_EQ(h.rotation.source, "manual");
    EXPECT_EQ(h.rotation.of_frames, 0);
    EXPECT_FALSE(h.rotation.keyword);
}

TEST_F(Framings, SetManualStatesAndRefusals)
{
    int64_t p = project("Manual", 500.0, 20.0);
    // Opens a new session for each look, so it sees what was committed and not an object still
    // held in memory.
    auto stored = [&] { return db::session_scope([&](db::Session& s) { return *db::get<db::Project>(s, p); }); };

    db::session_scope([&](db::Session& s) { set_manual(s, p, ManualFigure::left_out(), ManualFigure::number(-10)); });
    // Angles are brought into the range from 0 up to but not including 360: -10 becomes 350, and
    // 360 below becomes 0. The focal length was left out and so keeps its value.
    EXPECT_EQ(stored().framing_rotation_deg, 350.0);
    EXPECT_EQ(stored().framing_focal_length_mm, 500.0);
    db::session_scope([&](db::Session& s) { set_manual(s, p, ManualFigure::left_out(), ManualFigure::number(360)); });
    EXPECT_EQ(stored().framing_rotation_deg, 0.0);
    // Cleared removes the stored figure, while left out keeps it. The angle is not passed here and
    // stays as it was.
    db::session_scope([&](db::Session& s) { set_manual(s, p, ManualFigure::cleared()); });
    EXPECT_FALSE(stored().framing_focal_length_mm);
    EXPECT_EQ(stored().framing_rotation_deg, 0.0);

    // Two rows pair a bad figure with a good one, a zero focal length with angle 10 and an
    // infinite angle with 400 mm, to show that the good one is not stored either.
    struct Refusal {
        const char* name;
        int64_t id;
        ManualFigure focal, angle;
        const char* message;
    } refusals[] = {
        {"unknown project", p + 100, ManualFigure::number(5), ManualFigure::left_out(), "unknown project "},
        {"zero focal", p, ManualFigure::number(0), ManualFigure::number(10), "a focal length must be positive"},
        {"negative focal", p, ManualFigure::number(-3), ManualFigure::left_out(), "a focal length must be positive"},
        {"nan focal", p, ManualFigure::number(std::nan("")), ManualFigure::left_out(),
         "a focal length must be a finite number"},
        {"infinite angle", p, ManualFigure::number(400), ManualFigure::number(INFINITY),
         "a position angle must be a finite number"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            db::session_scope([&](db::Session& s) { set_manual(s, r.id, r.focal, r.angle); });
            ADD_FAILURE() << "not refused";
        } catch (const ValueError& e) {
            // Compares the start of the message only, since the text for an unknown project goes
            // on after the listed part.
            EXPECT_EQ(std::string(e.what()).rfind(r.message, 0), 0u) << e.what();
        }
        // After every refusal the project still holds the state from before the loop: no focal
        // length and angle 0.
        EXPECT_FALSE(stored().framing_focal_length_mm);
        EXPECT_EQ(stored().framing_rotation_deg, 0.0);
    }
}

TEST_F(Framings, CentreAndScatter)
{
    int64_t p = project("Centre");
    int64_t b = block(p, "2024-01-01");
    // These two lie on either side of 0h. A plain average of the three right ascensions would be
    // 120 degrees instead of 0.
    lights(p, b, imx(359.95, 0.0));
    lights(p, b, imx(0.05, 0.0));
    lights(p, b, imx(0.0, 0.1));
    // Belongs to the same block but is no light, so it must not add to the light count.
    lights(p, b, LightSpec{.type = "flat"});
    Framing f = read(p);
    ASSERT_TRUE(f.centre);
    EXPECT_NEAR(f.centre->ra_deg, 0.0, 1e-9);
    EXPECT_EQ(f.centre->frames, 3);
    // The light at declination 0.1 is 6 arcmin from a centre at 0, the middle value of 0, 0 and
    // 0.1. From their mean, 0.033, it would be only 4 arcmin away.
    EXPECT_NEAR(f.centre->scatter_arcmin, 6.0, 0.01);
    EXPECT_EQ(f.lights, 3);
}

TEST_F(Framings, MosaicNeedsItsPanels)
{
    int64_t m = project("Mosaic");
    int64_t a = project("Panel A", std::nullopt, std::nullopt, m);
    int64_t c = project("Panel B", std::nullopt, std::nullopt, m);
    lights(a, block(a, "2024-01-01"), imx(10.0, 41.0), 3);
    lights(c, block(c, "2024-01-05"), imx(11.5, 41.0), 2);
    // The mosaic's own project has no lights, and the mosaic_id links alone do not bring in the
    // panels: the caller has to pass their ids.
    EXPECT_EQ(read(m).lights, 0);
    Framing f = read(m, {a, c});
    EXPECT_EQ(f.lights, 5);
    ASSERT_EQ(f.panels.size(), 2u);
    // For a mosaic the panels carry the names and ids of their projects, while the result as a
    // whole keeps the mosaic's name.
    EXPECT_EQ(f.panels[0].name, "Panel A");
    EXPECT_EQ(f.panels[1].name, "Panel B");
    EXPECT_EQ(f.panels[0].project_id, a);
    EXPECT_TRUE(f.several_fields());
    EXPECT_EQ(f.project_name, "Mosaic");

    // An ordinary project's panels carry no names.
    int64_t q = project("Two pointings");
    lights(q, block(q, "2024-01-01"), imx(50.0, 10.0));
    lights(q, block(q, "2024-01-02"), imx(52.0, 10.0));
    Framing g = read(q);
    ASSERT_EQ(g.panels.size(), 2u);
    EXPECT_FALSE(g.panels[0].name);
}

TEST_F(Framings, PanelGrouping)
{
    // 1000 mm, 3.76 µm, 6248 x 4176: field 38.8' x 25.9', join distance 9.3'.
    struct Case {
        // All positions are on the equator, so a step in right ascension is its true arc. Without
        // a focal length the limit is 5 arcmin: 0.06 degrees is 3.6 and joins, 0.1 is 6 and does
        // not. Focal lengths 1000 and 1015 count as one optic, 1000 and 1030 do not. A known
        // length is never joined with an unknown one here, even at the same position.
        const char* name;
        LightSpec first, second;
        size_t panels;
    } cases[] = {
        {"3 arcmin apart", imx(10.0, 0.0), imx(10.05, 0.0), 1},
        {"20 arcmin apart", imx(10.0, 0.0), imx(10.0 + 20.0 / 60.0, 0.0), 2},
        {"no focal within 5'", LightSpec{.ra = 10.0, .dec = 0.0}, LightSpec{.ra = 10.06, .dec = 0.0}, 1},
        {"no focal beyond 5'", LightSpec{.ra = 10.0, .dec = 0.0}, LightSpec{.ra = 10.1, .dec = 0.0}, 2},
        {"focal 1.5% apart", LightSpec{.ra = 10.0, .dec = 0.0, .focal = 1000.0},
         LightSpec{.ra = 10.0, .dec = 0.0, .focal = 1015.0}, 1},
        {"focal 2.9% apart", LightSpec{.ra = 10.0, .dec = 0.0, .focal = 1000.0},
         LightSpec{.ra = 10.0, .dec = 0.0, .focal = 1030.0}, 2},
        {"focal on one side only", LightSpec{.ra = 10.0, .dec = 0.0, .focal = 1000.0},
         LightSpec{.ra = 10.0, .dec = 0.0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t p = project(c.name);
        // Three lights against two make the first spec the larger group, so it is the one the
        // second is measured against.
        lights(p, block(p, "2024-01-01"), c.first, 3);
        lights(p, block(p, "2024-01-02"), c.second, 2);
        Framing f = read(p);
        EXPECT_EQ(f.panels.size(), c.panels);
    }
}

TEST_F(Framings, PanelsNumberedByFirstNightAndLimited)
{
    int64_t p = project("Numbered");
    lights(p, block(p, "2024-03-01"), imx(10.0, 0.0), 5);  // most lights, founds first
    lights(p, block(p, "2024-01-01"), imx(12.0, 0.0), 1);
    Framing f = read(p);
    ASSERT_EQ(f.panels.size(), 2u);
    // The March pointing founds its panel first, yet January's becomes number one: numbering
    // follows the first night, not the number of lights.
    EXPECT_EQ(f.panels[0].first_night, "2024-01-01");
    EXPECT_EQ(f.panels[1].lights, 5);
    // The index counts from 1, unlike the position in the vector.
    EXPECT_EQ(f.panels[1].index, 2);

    int64_t q = project("Many");
    // Pointings 3 degrees apart cannot join, so 25 blocks make 25 panels. Starting at day 10 keeps
    // two digits, so the nights sort as text in the order they are written.
    for (int i = 0; i < 25; ++i) lights(q, block(q, "2024-02-" + std::to_string(10 + i)), imx(i * 3.0, 0.0));
    Framing g = read(q);
    EXPECT_EQ(g.panels.size(), 24u);
    // At most 24 panels are kept, and the rest is counted instead of being dropped in silence.
    EXPECT_EQ(g.panels_omitted, 1);
    EXPECT_TRUE(g.several_fields());
}

TEST_F(Framings, PanelAnglesAndBounds)
{
    // The project states 45 degrees by hand, one pointing has a header angle of 10, and the other
    // has none.
    int64_t p = project("Angled", std::nullopt, 45.0);
    int64_t a = block(p, "2024-01-01");
    int64_t b = block(p, "2024-01-02");
    lights(p, a,
           LightSpec{.ra = 10.0,
                     .dec = 0.0,
                     .focal = 1000.0,
                     .pixel = 3.76,
                     .width = 6248,
                     .height = 4176,
                     .header = R"({"OBJCTROT": 10})"});
    lights(p, b, imx(12.0, 0.0));
    Framing f = read(p);
    ASSERT_EQ(f.panels.size(), 2u);
    EXPECT_EQ(f.rotation.value, 45.0);          // by hand for the project
    EXPECT_EQ(f.panels[0].rotation_deg, 10.0);  // the panel's own light wins
    EXPECT_EQ(f.panels[1].rotation_deg, 45.0);  // filled by hand
    auto bounds = f.panel_bounds();
    ASSERT_TRUE(bounds);
    // Half the diagonal, turned from arcminutes into degrees: divided by 2 and by 60. With this
    // reach a panel fits inside the bounds at whatever angle it is turned, here about 0.81 degrees
    // on each side.
    double reach = *f.panels[0].diagonal_arcmin() / 120.0;
    // Offsets grow towards the east, so the western edge is the smallest offset less the reach and
    // the eastern edge the largest plus the reach.
    EXPECT_NEAR(bounds->west, std::min(f.panels[0].east_deg, f.panels[1].east_deg) - reach, 1e-9);
    EXPECT_NEAR(bounds->east, std::max(f.panels[0].east_deg, f.panels[1].east_deg) + reach, 1e-9);
}

namespace {

// Places an object by its offset from (ra0, 0), so the default of 50 has to match the Centre used
// in the tests. The separation is taken as a flat distance, which is close enough for offsets of
// around a degree.
catalog::Match candidate(const std::string& name, double east_arcmin, double north_arcmin, double ra0 = 50.0)
{
    catalog::Match m;
    m.obj.name = name;
    m.obj.type = "Gx";
    SkyPosition p = offset_position(ra0, 0.0, east_arcmin / 60.0, north_arcmin / 60.0);
    m.obj.ra_deg = p.ra_deg;
    m.obj.dec_deg = p.dec_deg;
    m.separation_deg = std::hypot(east_arcmin, north_arcmin) / 60.0;
    return m;
}

}  // namespace

TEST(FieldObjects, CertainUncertainAndSkipped)
{
    Centre c{50.0, 0.0, 10, 0.0};
    // The field is 60 by 40 arcmin. With the angle unknown, an object is certain within the inner
    // circle of 20, possible up to the half diagonal of 36.06, and outside beyond that. So 15 is
    // certain, 25 uncertain and 40 skipped. The list is given farthest first, so the expected
    // order is not that of the search.
    std::vector<catalog::Match> list{candidate("far", 40, 0), candidate("edge", 25, 0), candidate("near", 15, 0)};
    double asked_radius = 0;
    int asked_limit = 0;
    auto search = [&](double, double, double radius, int limit) {
        asked_radius = radius;
        asked_limit = limit;
        return list;
    };
    auto objects = field_objects(c, 60.0, 40.0, Rotation{}, {}, search);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "near");
    EXPECT_TRUE(objects[0].certain);
    EXPECT_EQ(objects[1].name, "edge");
    EXPECT_FALSE(objects[1].certain);
    // The search reaches as far as the corners, half the diagonal, because a smaller circle could
    // miss objects there.
    EXPECT_NEAR(asked_radius * 60, std::hypot(30.0, 20.0), 1e-9);
    EXPECT_EQ(asked_limit, 400);

    Rotation known;
    // With the angle known the rectangle itself decides: 25 arcmin east is within the half width
    // of 30 and becomes certain, while 40 stays outside.
    known.value = 0.0;
    known.source = "header";
    auto turned = field_objects(c, 60.0, 40.0, known, {}, search);
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_TRUE(turned[1].certain);

    // Without both sides or without a centre there is no field to test against, so the answer is
    // empty even though the search would return objects.
    EXPECT_TRUE(field_objects(c, std::nullopt, 40.0, known, {}, search).empty());
    EXPECT_TRUE(field_objects(std::nullopt, 60.0, 40.0, known, {}, search).empty());
}

TEST(FieldObjects, KeepsThirtyAndSearchesPanels)
{
    Centre c{50.0, 0.0, 10, 0.0};
    std::vector<catalog::Match> many;
    // Offsets run from -5 to 4 arcmin, well inside the field, so only the limit of 30 can shorten
    // the result.
    for (int i = 0; i < 500; ++i) many.push_back(candidate("obj" + std::to_string(i), (i % 10) - 5, 0));
    // The last of 500 sits right at the centre. This search ignores the limit it is given, so the
    // cut after 400 has to be made by field_objects itself.
    many.back() = candidate("beyond the first 400", 0, 0);
    auto search = [&](double, double, double, int) { return many; };
    auto objects = field_objects(c, 60.0, 40.0, Rotation{}, {}, search);
    ASSERT_EQ(objects.size(), 30u);
    for (const auto& o : objects) EXPECT_NE(o.name, "beyond the first 400");

    // Two panels 2 degrees apart, each 30 arcmin square with no angle: certain within 15 arcmin of
    // its centre, possible up to 21.2.
    FieldPanel left, right;
    left.east_deg = -1.0;
    right.east_deg = 1.0;
    for (FieldPanel* p : {&left, &right}) {
        p->width_arcmin = 30.0;
        p->height_arcmin = 30.0;
    }
    // "middle" is at the project's centre but 60 arcmin from either panel; "in left" is at a panel
    // centre; the last is 20 arcmin from the right one, between 15 and 21.2.
    std::vector<catalog::Match> list{candidate("middle", 0, 0), candidate("in left", -60, 0),
                                     candidate("in right rim", 60 + 20, 0)};
    double radius = 0;
    auto spy = [&](double, double, double r, int) {
        radius = r;
        return list;
    };
    auto objs = field_objects(c, 30.0, 30.0, Rotation{}, {left, right}, spy);
    // The farthest panel offset, 1 degree, plus half that panel's diagonal, about 0.354, so one
    // search covers all panels.
    EXPECT_NEAR(radius, 1.0 + std::hypot(30.0, 30.0) / 120.0, 1e-12);
    // With panels given, only they decide. Testing the 30 arcmin field around the centre as well
    // would have let "middle" in.
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0].name, "in left");
    EXPECT_TRUE(objs[0].certain);
    EXPECT_EQ(objs[1].name, "in right rim");
    EXPECT_FALSE(objs[1].certain);
}

TEST_F(Framings, ObjectsFromTheShippedCatalogue)
{
    // M 31 fills a 1000 mm field; the shipped catalogue must find it inside.
    int64_t p = project("M 31");
    lights(p, block(p, "2024-01-01"), imx(10.6847, 41.2687), 2);
    Framing f = read(p);
    ASSERT_FALSE(f.objects.empty());
    EXPECT_TRUE(std::any_of(f.objects.begin(), f.objects.end(), [](const FieldObject& o) { return o.name == "M 31"; }));
}

// The focal length alone, as comparing optics reads it, is framing()'s on
// random projects: hand values, reducers, one or two setups, ties between
// header values, zeros, absent values, calibration frames beside the lights.
TEST_F(Framings, FocalLengthAloneIsTheFramingsOnRandomProjects)
{
    // The fixed seed brings the same projects on each run, so the project id in a failure message
    // can be looked up again.
    std::mt19937 random(5);
    const int64_t reduced = setup("Reduced", std::nullopt, std::nullopt, std::nullopt, 0.8);
    const int64_t plain = setup("Plain", std::nullopt, std::nullopt, std::nullopt);
    // A reducer of zero is no usable factor; the two readings need to agree on it, whatever they
    // make of it.
    const int64_t zero = setup("Zero", std::nullopt, std::nullopt, std::nullopt, 0.0);
    // Holds an absent value, a zero, and 529.99996 right beside 530, so absence, zero and the
    // grouping of nearly equal lengths all come into play.
    const std::optional<double> focals[] = {std::nullopt, 0.0, 530.0, 529.99996, 800.0, 1000.0};
    std::vector<int64_t> ids;
    for (int p = 0; p < 40; ++p) {
        const std::optional<double> hand = random() % 4 == 0 ? std::optional<double>(600.0 + p) : std::nullopt;
        const int64_t id = project("P" + std::to_string(p), hand);
        ids.push_back(id);
        const int64_t setups[] = {reduced, plain, zero};
        const int blocks = int(random() % 3);
        for (int b = 0; b < blocks; ++b) {
            // About a third of the blocks name no setup, and two blocks may name different ones,
            // which covers none, one and ambiguous.
            const std::optional<int64_t> rig =
                random() % 3 ? std::optional<int64_t>(setups[random() % 3]) : std::nullopt;
            const int64_t block_id = block(id, "2024-01-0" + std::to_string(1 + b), rig);
            // The number of rounds is drawn once in the initialiser and counted down; drawing it
            // in the condition would change it on every pass.
            for (int l = int(random() % 6); l > 0; --l) {
                LightSpec spec{.focal = focals[random() % 6]};
                if (random() % 5 == 0) spec.type = "dark";
                // About a quarter of the calls write lights without a block, so both readings must
                // find them through the project.
                lights(id, random() % 4 ? std::optional<int64_t>(block_id) : std::nullopt, spec, 1 + int(random() % 3));
            }
        }
    }
    db::session_scope([&](db::Session& s) {
        EXPECT_FALSE(framing::focal_length(s, 9999));
        for (int64_t id : ids) {
            SCOPED_TRACE("project " + std::to_string(id));
            const auto whole = framing::framing(s, id);
            const auto alone = framing::focal_length(s, id);
            ASSERT_TRUE(whole && alone);
            // Compares the whole figure exactly, not the value within a tolerance, so source and
            // counts must match too.
            EXPECT_EQ(*alone, whole->focal_length);
        }
    });
}

namespace {

// Makes two sets of keywords comparable as text, with "-" for an absent one so that it differs
// from a zero. Six decimals are kept, so finer differences escape here; the number test further
// down compares every bit.
std::string keywords_text(const AngleKeywords& k)
{
    std::string out;
    auto copy = k;
    for (auto* m : copy.members()) out += (*m ? std::to_string(**m) : std::string("-")) + " ";
    return out;
}

}  // namespace

// Walking a header's text gives what json_extract gave, on random headers with
// every kind of value, escapes, nested members of the same names, repeated
// names and any white space; a text the walk cannot follow is left to SQLite.
TEST_F(Framings, HeaderTextWalkReadsAsJsonExtract)
{
    std::mt19937 random(3);
    // The awkward values are those that could mislead a walk over raw text: keyword names within
    // strings and nested objects, escaped quotes and backslashes, digits written as an escape, and
    // numbers too large for an integer or a double.
    const std::vector<std::string> values{"1",
                                          "-2",
                                          "0.00035",
                                          "-3.5e-04",
                                          "1E2",
                                          "12345678901234567890",
                                          "1e400",
                                          "true",
                                          "false",
                                          "null",
                                          "\"12.5\"",
                                          "\"abc\"",
                                          "\"1,5\"",
                                          "\"\\u0031.5\"",
                                          "\" 7 \"",
                                          "{\"CD1_1\": 3, \"x\": [1, {\"CD2_2\": 4}]}",
                                          "[1, 2, \"x\"]",
                                          "[]",
                                          "{}",
                                          "\"he said \\\"CD1_2\\\": 4\"",
                                          "\"\\\\\"",
                                          "\"\\\\\\\"\"",
                                          "\"Stra\u00dfe\""};
    std::vector<std::string> keys = angle_keyword_names();
    for (const char* other : {"SIMPLE", "HISTORY", "COMMENT", "cd1_1", "CD1\\u005f1", "CD1_1 ", "", "\\\"CD2_2"})
        keys.push_back(other);
    const char* spaces[] = {"", " ", "\n  ", "\t", "\r\n"};
    auto space = [&] { return std::string(spaces[random() % 5]); };
    std::vector<std::string> headers{"{}", " { } ", "{\"CD1_1\": 1}"};
    for (int h = 0; h < 400; ++h) {
        std::string text = space() + "{";
        // Up to 24 members from a short list of keys repeat names often, so both readings must
        // pick the same one of several.
        const int members = int(random() % 25);
        for (int m = 0; m < members; ++m) {
            if (m) text += space() + ",";
            text += space() + "\"" + keys[random() % keys.size()] + "\"" + space() + ":" + space() +
                values[random() % values.size()];
        }
        headers.push_back(text + space() + "}" + space());
    }
    db::session_scope([&](db::Session& s) {
        // Given several paths, json_extract returns one JSON array with a slot for each, in the
        // order of angle_keyword_names(). Quoting the name in each path makes SQLite take it
        // literally.
        std::string sql = "SELECT json_extract(?";
        for (const auto& k : angle_keyword_names()) sql += ", '$.\"" + k + "\"'";
        auto& st = s.prepare(sql + ")");
        for (const auto& text : headers) {
            SCOPED_TRACE(text);
            st.bind(1, text);
            ASSERT_TRUE(st.step());
            // Copied into a string before the reset, because SQLite's column text does not outlive
            // it.
            const std::string extracted = st.get_text(0);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this has to come before the next round.
            st.reset();
            // A value no parser reads (1e400 overflows) sends the header to
            // json_extract, as framing() does; nothing else may.
            const auto walked = angle_keywords_from_text(text);
            if (!walked) EXPECT_NE(text.find("1e400"), std::string::npos) << "the walk gave up on a readable header";
            const AngleKeywords read = walked ? *walked : angle_keywords_from_extract(extracted);
            EXPECT_EQ(keywords_text(read), keywords_text(angle_keywords_from_extract(extracted)));
        }
    });
    // Texts the walk does not follow through.
    for (const char* text : {"", "[1, 2]", "\"text\"", "{\"CD1_1\": 1", "{\"CD1_1\": 1,}", "{\"CD1_1\" 1}",
                             "{\"CD1_1\": 1} x", "{\"CD1_1\": [1, 2}", "{\"CD1_1\": \"open}", "{\"CD1_1\": tru}"}) {
        SCOPED_TRACE(text);
        // Covers JSON values that are no object as well as objects cut short, badly joined or
        // followed by more text. No value here means the walk could not follow, which differs from
        // an object that states no angle: that gives a result with nothing set.
        EXPECT_FALSE(angle_keywords_from_text(text).has_value());
    }
}

// The walk reads plain numbers itself; each must be the very double the JSON
// parser gives, sign of zero and last bit included, and every text that is
// no plain number must still reach the parser and be settled by it.
TEST_F(Framings, HeaderTextWalkReadsNumbersBitForBitAsTheParser)
{
    // The list goes through both signs of zero, integers on either side of the 64-bit limits,
    // overflow, the smallest and largest doubles, forms JSON forbids such as "01" and ".5", and
    // values that are not numbers.
    std::vector<std::string> texts{"0",
                                   "-0",
                                   "0.0",
                                   "-0.0",
                                   "1",
                                   "-1",
                                   "12",
                                   "0.5",
                                   "-3.5e-04",
                                   "1E2",
                                   "1e+2",
                                   "1e-2",
                                   "2.5E-3",
                                   "123456789012345678",
                                   "-123456789012345678",
                                   "1234567890123456789",
                                   "9223372036854775807",
                                   "-9223372036854775808",
                                   "12345678901234567890",
                                   "1e400",
                                   "-1e400",
                                   "1e-400",
                                   "4.9e-324",
                                   "2.2250738585072014e-308",
                                   "1.7976931348623157e308",
                                   "0.1",
                                   "0.30000000000000004",
                                   "3.00000000000000044408920985006",
                                   "01",
                                   "-01",
                                   "1.",
                                   ".5",
                                   "+1",
                                   "1e",
                                   "1e+",
                                   "-",
                                   "--1",
                                   "1.5.5",
                                   "0x10",
                                   "1 ",
                                   "1,5",
                                   "\"12.5\"",
                                   "true",
                                   "null"};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0);
    for (int i = 0; i < 2000; ++i) {
        const double value = std::pow(10.0, exponent(random)) * (random() % 2 ? -1.0 : 1.0);
        char text[40];
        // Three spellings in turn: enough digits to restore the double exactly, a short exponent
        // form, and plain decimals. The last turns tiny values into zeros of either sign, and a
        // text too long for the buffer is cut among its decimals, which leaves a plain number.
        std::snprintf(text, sizeof text, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.6e" : "%.9f", value);
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto walked = angle_keywords_from_text("{\"CD1_1\": " + text + "}");
        const auto parsed = json_try_loads(text);
        if (!parsed) {
            // What the parser refuses must stop the walk for the whole header, not just leave this
            // one keyword out.
            EXPECT_FALSE(walked.has_value());
            continue;
        }
        ASSERT_TRUE(walked.has_value());
        const auto expected = header_number(*parsed);
        // Some texts parse but hold no usable number, such as null; then the walk succeeds and the
        // keyword is simply absent.
        ASSERT_EQ(walked->cd1_1.has_value(), expected.has_value());
        if (!expected) continue;
        // Compared as bits because == treats 0.0 and -0.0 as equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(*walked->cd1_1), std::bit_cast<uint64_t>(*expected));
    }
}

// A stored header that is no JSON fails the read, as json_extract made it
// fail; one that is a JSON value but no object states no angle.
TEST_F(Framings, AStoredHeaderThatIsNoObject)
{
    int64_t p = project("Odd");
    int64_t b = block(p, "2024-01-01");
    // Both lights start with a sound header, since the fixture parses the text before storing it;
    // the odd texts are then written over the first one by SQL.
    lights(p, b, LightSpec{.header = std::string("{\"OBJCTROT\": 12.0}")}, 2);
    db::session_scope([](db::Session& s) {
        s.exec("UPDATE frame_header SET raw_header = '[1, {\"OBJCTROT\": 3}]' WHERE frame_id = (SELECT MIN(id) FROM "
               "frame)");
    });
    Framing f = read(p);
    // The array has an OBJCTROT inside, but not as a member of a top-level object, so it gives no
    // angle. The light still counts among the headers read: one of two.
    EXPECT_EQ(f.rotation.frames, 1);
    EXPECT_EQ(f.rotation.of_frames, 2);
    db::session_scope([](db::Session& s) {
        s.exec(
            "UPDATE frame_header SET raw_header = '{\"OBJCTROT\": 12.0' WHERE frame_id = (SELECT MIN(id) FROM frame)");
    });
    // The closing brace is gone from one header, and that fails the read of the whole project even
    // though the other light is sound. The kind of exception is left open.
    EXPECT_ANY_THROW(db::session_scope([&](db::Session& s) { return framing::framing(s, p); }));
}
