/*
 * Checks the site calculations that need no database: sky brightness from a Bortle class, the
 * distance between two positions, and the JSON record of a resolved site.
 */
#include "domain/context/sites.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::sites;

TEST(SiteSky, BortleTableInterpolationAndClamping)
{
    // Whole classes return the table value exactly; values outside 1 to 9 are clamped, so 12 reads
    // like 9.
    const std::pair<double, double> cases[] = {
        {1, 21.99}, {2, 21.93}, {3, 21.79}, {4, 21.09}, {5, 20.0},   {6, 19.22},
        {7, 18.66}, {8, 18.1},  {9, 17.8},  {0, 21.99}, {-3, 21.99}, {12, 17.8},
    };
    for (const auto& [b, sqm] : cases) EXPECT_EQ(sqm_from_bortle(b), sqm) << b;
    EXPECT_NEAR(sqm_from_bortle(4.5), 20.545, 1e-12);
    // Halfway between 18.1 and 17.8.
    EXPECT_NEAR(sqm_from_bortle(8.5), 17.95, 1e-12);
}

TEST(SiteSky, MeasuredValueWinsEvenWhenZero)
{
    // Zero is a value that was given, so it must not fall through to the Bortle class.
    EXPECT_EQ(sky_brightness(0.0, 3.0), 0.0);
    EXPECT_EQ(sky_brightness(std::nullopt, 3.0), 21.79);
    EXPECT_EQ(sky_brightness(21.2, std::nullopt), 21.2);
    EXPECT_EQ(sky_brightness(std::nullopt, std::nullopt), std::nullopt);
}

TEST(SiteDistance, Haversine)
{
    EXPECT_DOUBLE_EQ(distance_km(50, 8, 50, 8), 0.0);
    // One degree of latitude on the sphere of 6371 km.
    EXPECT_NEAR(distance_km(0, 0, 1, 0), 6371.0 * 3.14159265358979323846 / 180.0, 1e-9);
    EXPECT_NEAR(distance_km(0, 0, 0, 180), 6371.0 * 3.14159265358979323846, 1e-6);
    // Opposite points, where rounding can lift the haversine term above 1 and an arcsine would
    // give NaN.
    EXPECT_NEAR(distance_km(-89.9, 0, 89.9, 180), 6371.0 * 3.14159265358979323846, 1e-6);
}

TEST(SiteRecord, RoundsThePositionOnly)
{
    // Coordinates are cut to five decimals, so -8.0000049 becomes -8.0, while sqm keeps its
    // digits.
    ResolvedSite site{7, "Hill", 50.1234567, -8.0000049, 21.123456789, std::string("Europe/Berlin"), "matched", {}, {}};
    EXPECT_EQ(
        json_dumps(site.as_record()),
        R"({"id": 7, "name": "Hill", "lat": 50.12346, "lon": -8.0, "sqm": 21.123456789, "timezone": "Europe/Berlin", "source": "matched"})");
    ResolvedSite bare{std::nullopt, "X", 1.000005, 2.0, 20.0, std::nullopt, "assigned", {}, {}};
    EXPECT_EQ(
        json_dumps(bare.as_record()),
        R"({"id": null, "name": "X", "lat": 1.00001, "lon": 2.0, "sqm": 20.0, "timezone": null, "source": "assigned"})");
}
