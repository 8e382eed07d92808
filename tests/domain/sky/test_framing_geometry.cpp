/*
 * Checks the geometry that places an image on the sky. Header texts are parsed as JSON and turned
 * into a position angle, angles are reduced and their median taken, and sky positions are
 * projected onto a tangent plane and back. Further checks decide whether a point falls inside a
 * turned frame or a panel whose angle may be unknown. Angles that come out must lie from 0 up to,
 * but not including, 360. The last test covers the sexagesimal texts from targets.h.
 */
#include "domain/sky/framing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using namespace keldary::framing;

namespace {

// One row of the table below. An absent angle means that the header must give no result, and
// family is then not compared.
struct AngleCase {
    const char* name;
    const char* header;
    std::optional<double> angle;
    const char* family;
};

}  // namespace

TEST(PositionAngle, KeywordFamilies)
{
    // The expected CD angles follow atan2(CD1_2, CD2_2): 1e-4 over 0 gives 90, and -1e-4 over 0
    // gives -90, reduced to 270. If both are 0 there is no direction, so that row goes on to
    // CROTA2. A CROTA2 of 30 counts the other way, -30 or 330; a negative CDELT2 flips both
    // components and turns that by 180 to 150. Numbers written as text are read, booleans are not.
    const AngleCase cases[] = {
        {"cd east", R"({"CD1_1": 0, "CD1_2": 1.0E-4, "CD2_1": 1e-4, "CD2_2": 0})", 90.0, "wcs"},
        {"cd west", R"({"CD1_1": 0, "CD1_2": -1.0E-4, "CD2_1": 1e-4, "CD2_2": 0})", 270.0, "wcs"},
        {"cd south", R"({"CD1_1": 1e-4, "CD1_2": 0, "CD2_1": 0, "CD2_2": -1.0E-4})", 180.0, "wcs"},
        {"cd as text", R"({"CD1_1": "0", "CD1_2": " 1.5E-4 ", "CD2_1": "1e-4", "CD2_2": "0"})", 90.0, "wcs"},
        {"cd without CD1_1 falls to rotator", R"({"CD1_2": 1e-4, "CD2_1": 1e-4, "CD2_2": 0, "OBJCTROT": 12})", 12.0,
         "rotator"},
        {"cd boolean ignored", R"({"CD1_1": true, "CD1_2": 1e-4, "CD2_1": 0, "CD2_2": 0, "OBJCTROT": 5})", 5.0,
         "rotator"},
        {"zero cd pair goes on to crota",
         R"({"CD1_1": 1, "CD1_2": 0, "CD2_1": 1, "CD2_2": 0, "CROTA2": 30, "CDELT1": -1e-4, "CDELT2": 1e-4})", 330.0,
         "crota"},
        {"pc with scales", R"({"CDELT1": 2e-4, "CDELT2": 2e-4, "PC1_2": 1, "PC2_2": 0})", 90.0, "wcs"},
        {"crota positive cdelt2", R"({"CROTA2": 30, "CDELT1": -1e-4, "CDELT2": 1e-4})", 330.0, "crota"},
        {"crota negative cdelt2", R"({"CROTA2": 30, "CDELT1": -1e-4, "CDELT2": -1e-4})", 150.0, "crota"},
        {"crota without cdelt1", R"({"CROTA2": 30, "CDELT2": 1e-4, "OBJCTROT": -90})", 270.0, "rotator"},
        {"rotator negative", R"({"OBJCTROT": -90})", 270.0, "rotator"},
        {"rotator text nan refused", R"({"OBJCTROT": "nan"})", std::nullopt, ""},
        {"rotator text inf refused", R"({"OBJCTROT": "inf"})", std::nullopt, ""},
        {"rotator 360 reads 0", R"({"OBJCTROT": 360})", 0.0, "rotator"},
        {"empty header", R"({})", std::nullopt, ""},
        {"not an object", R"([1, 2])", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pa = position_angle(std::optional<Json>(json_loads(c.header)));
        // Has to be an ASSERT: the lines below dereference both optionals and rely on them being
        // filled or empty together.
        ASSERT_EQ(pa.has_value(), c.angle.has_value());
        if (!pa) continue;
        EXPECT_NEAR(pa->angle_deg, *c.angle, 1e-9);
        EXPECT_LT(pa->angle_deg, 360.0);
        EXPECT_EQ(pa->family, c.family);
    }
    // No header at all gives no angle, just as an empty object does.
    EXPECT_FALSE(position_angle(std::optional<Json>()));
}

TEST(PositionAngle, ReducedIntoRangeNeverGives360)
{
    // In a double, -1e-17 + 360 rounds to exactly 360.0, so adding a full turn is not enough and
    // the sum has to be folded to 0.
    EXPECT_EQ(reduce_degrees(-1e-17), 0.0);
    EXPECT_EQ(reduce_degrees(360.0), 0.0);
    EXPECT_EQ(reduce_degrees(-10.0), 350.0);
    EXPECT_EQ(reduce_degrees(725.0), 5.0);
}

// The median is taken around the circle. Sorted as plain numbers, 350, 10 and 20 would give 20;
// with 350 read as -10 the middle value is 10. Two angles give the midpoint of the short arc, so
// 359 and 1 meet at 0 and not at 180.
TEST(PositionAngle, CircularMedian)
{
    struct Case {
        const char* name;
        std::vector<double> angles;
        double median;
    } cases[] = {
        {"across north", {359, 1}, 0.0},
        {"plain", {10, 20, 30}, 20.0},
        {"wrapping three", {350, 10, 20}, 10.0},
        {"one", {123.5}, 123.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double m = median_angle(c.angles);
        EXPECT_NEAR(m, c.median, 1e-9);
        EXPECT_LT(m, 360.0);
    }
}

TEST(TangentPlane, OffsetsAndTheirInverse)
{
    Offset zero = tangent_offsets(83.8, -5.4, 83.8, -5.4);
    EXPECT_NEAR(zero.east_deg, 0.0, 1e-12);
    EXPECT_NEAR(zero.north_deg, 0.0, 1e-12);

    // The point comes first and the centre second, so 0.1 seen from 359.9 lies 0.2 to the east.
    // The tolerance is wider here because the plane stretches distances: tan(0.2 deg) is about
    // 8e-7 deg more than 0.2.
    Offset across = tangent_offsets(0.1, 0.0, 359.9, 0.0);
    EXPECT_NEAR(across.east_deg, 0.2, 1e-6);
    EXPECT_NEAR(across.north_deg, 0.0, 1e-9);

    // A point 90 degrees or more from the centre has no finite place on the plane. Both offsets
    // then read 180, a marker value and not a distance.
    Offset far = tangent_offsets(180.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(far.east_deg, 180.0);
    EXPECT_EQ(far.north_deg, 180.0);
    Offset right_angle = tangent_offsets(90.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(right_angle.east_deg, 180.0);

    // The centres include one beside the 0/360 seam and one 1.5 degrees from the pole, where an
    // offset of 2 degrees north passes over the pole and the right ascension swings far from 45.
    const SkyPosition centres[] = {{10.68, 41.27}, {359.9, 0.0}, {200.0, -60.0}, {45.0, 88.5}};
    const Offset offsets[] = {{0.5, -0.3}, {-3.0, 2.0}, {10.0, 10.0}, {0.0, 0.0001}};
    for (const auto& c : centres)
        for (const auto& o : offsets) {
            SCOPED_TRACE(std::to_string(c.ra_deg) + " " + std::to_string(o.east_deg));
            SkyPosition p = offset_position(c.ra_deg, c.dec_deg, o.east_deg, o.north_deg);
            EXPECT_GE(p.ra_deg, 0.0);
            EXPECT_LT(p.ra_deg, 360.0);
            Offset back = tangent_offsets(p.ra_deg, p.dec_deg, c.ra_deg, c.dec_deg);
            EXPECT_NEAR(back.east_deg, o.east_deg, 1e-9);
            EXPECT_NEAR(back.north_deg, o.north_deg, 1e-9);
        }
}

// The third and fourth arguments are half the width and half the height. At 90 degrees the width
// runs north to south, so 0.5 north is still inside while 0.3 east exceeds the half height of
// 0.25.
TEST(TangentPlane, InsideTurnedFrame)
{
    EXPECT_TRUE(inside_frame(0.5, 0, 0.5, 0.25, 0));  // the edge counts
    EXPECT_FALSE(inside_frame(0, 0.3, 0.5, 0.25, 0));
    EXPECT_TRUE(inside_frame(0, 0.5, 0.5, 0.25, 90));
    EXPECT_FALSE(inside_frame(0.3, 0, 0.5, 0.25, 90));
}

TEST(TangentPlane, PanelHitWithAndWithoutAngle)
{
    FieldPanel p;
    p.east_deg = 1.0;
    p.width_arcmin = 60.0;   // half 0.5 deg
    p.height_arcmin = 40.0;  // half 0.333 deg
    auto [in, sure] = panel_hit(1.2, 0.0, p);
    EXPECT_TRUE(in);
    EXPECT_TRUE(sure);
    // The point is 0.45 from the panel centre: beyond the half height of 0.333 but within the half
    // diagonal of about 0.6. Whether it is covered depends on the unknown angle, so it is a hit
    // but not a sure one.
    auto [in2, sure2] = panel_hit(1.45, 0.0, p);  // between the inner and outer circle
    EXPECT_TRUE(in2);
    EXPECT_FALSE(sure2);
    // At 0.7 from the centre the point is outside at any angle. The second value stays false for a
    // miss, so it vouches for hits only.
    auto [in3, sure3] = panel_hit(1.7, 0.0, p);
    EXPECT_FALSE(in3);
    EXPECT_FALSE(sure3);
    p.rotation_deg = 0;
    p.rotation_known = true;
    EXPECT_EQ(panel_hit(1.45, 0.0, p), std::make_pair(true, true));
    EXPECT_EQ(panel_hit(1.0, 0.4, p), std::make_pair(false, false));
    FieldPanel blank;
    EXPECT_EQ(panel_hit(0, 0, blank), std::make_pair(false, false));
}

#include "domain/sky/targets.h"

// Rounding happens before the split into units. 359.9999 degrees is 23h 59m 59.976s, which becomes
// 60.0 s, carries through minutes and hours, and wraps from 24h to 00h. A declination carries the
// same way but keeps its sign. The minus sign can be passed in, and format_position uses the plain
// hyphen.
TEST(SexagesimalTexts, RoundedAndCarried)
{
    EXPECT_EQ(targets::format_right_ascension(10.6847), "00h 42m 44.3s");
    EXPECT_EQ(targets::format_right_ascension(359.9999), "00h 00m 00.0s");
    EXPECT_EQ(targets::format_declination(41.2687), "+41\u00b0 16\u2032 07.3\u2033");
    EXPECT_EQ(targets::format_declination(-5.391, "\u2212"), "\u221205\u00b0 23\u2032 27.6\u2033");
    EXPECT_EQ(targets::format_declination(-0.99999999, "\u2212"), "\u221201\u00b0 00\u2032 00.0\u2033");
    EXPECT_EQ(targets::format_position(359.9999, -5.391), "00h 00m 00.0s   -05\u00b0 23\u2032 27.6\u2033");
}
