/*
 * Checks how a session block gets its observing site and how sites are saved, renamed, listed and
 * deleted. The matching, resolution and threshold tests run on sites and blocks held in memory,
 * while the SiteCatalogue tests work on a database through db::session_scope. A block's assigned
 * id goes before its header position, and an assigned site without a sky value resolves to
 * nothing. In the database tests sites are saved before blocks are assigned to them, because an
 * assignment needs an existing site row.
 */
#include "base/errors.h"
#include "domain/context/sites.h"
#include "domain/night/assessment_settings.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using namespace keldary::sites;

namespace {

// gtest builds this fixture anew for each test, so every test has its own data home and the row
// counts expected below start from zero.
class SiteCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// Leaving out both sqm and bortle gives a site without any sky value, which can be matched by
// position but not resolved.
db::ObservingSite site(int64_t id, const std::string& name, double lat, double lon,
                       std::optional<double> sqm = std::nullopt, std::optional<double> bortle = std::nullopt)
{
    db::ObservingSite s;
    s.id = id;
    s.name = name;
    s.latitude = lat;
    s.longitude = lon;
    s.sqm = sqm;
    s.bortle = bortle;
    return s;
}

// The largest latitude north of 50° whose distance from (50, 8) is still
// within the radius: every position up to it matches, the next one does not.
double last_latitude_within(double radius)
{
    // The bisection keeps lo within the radius and hi outside it. That holds for radii below about
    // 11.1 km, the length of 0.1 degree of latitude; for a larger radius hi would lie inside too
    // and the result would be wrong.
    double lo = 50.0, hi = 50.1;
    while (std::nextafter(lo, hi) < hi) {
        const double mid = lo + (hi - lo) / 2;
        // When rounding puts mid on one of the ends the interval can no longer shrink, so the loop
        // has to stop here.
        if (mid == lo || mid == hi) break;
        (distance_km(mid, 8.0, 50.0, 8.0) <= radius ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

TEST(SiteMatching, RadiusBoundaryTiesAndMissingCoordinates)
{
    const std::vector<db::ObservingSite> sites{site(1, "A", 50.0, 8.0)};
    // The calls without a radius argument use the default, and the pair of checks at this edge
    // pins that default to 5 km.
    const double edge = last_latitude_within(5.0);
    EXPECT_LE(distance_km(edge, 8.0, 50.0, 8.0), 5.0);
    EXPECT_NEAR(distance_km(edge, 8.0, 50.0, 8.0), 5.0, 1e-9);
    EXPECT_TRUE(match_site(sites, edge, 8.0));
    // One representable double further north is already too far.
    EXPECT_FALSE(match_site(sites, std::nextafter(edge, 51.0), 8.0));
    // A site at exactly the radius matches.
    const double d = distance_km(50.01, 8.0, 50.0, 8.0);
    EXPECT_TRUE(match_site(sites, 50.01, 8.0, d));
    // The radius is now the largest double below d, so the same position falls outside.
    EXPECT_FALSE(match_site(sites, 50.01, 8.0, std::nextafter(d, 0.0)));

    // Equal distances: the later site in the list wins; nearer beats later.
    const std::vector<db::ObservingSite> pair{site(1, "North", 50.01, 8.0), site(2, "South", 49.99, 8.0)};
    EXPECT_EQ(match_site(pair, 50.0, 8.0)->id, 2);
    const std::vector<db::ObservingSite> nearer{site(1, "Near", 50.001, 8.0), site(2, "Far", 50.02, 8.0)};
    // About 0.11 km against 2.2 km: both are within the radius, and the nearer site wins although
    // it comes first in the list.
    EXPECT_EQ(match_site(nearer, 50.0, 8.0)->id, 1);

    // A missing coordinate means no match; it is not read as zero.
    EXPECT_FALSE(match_site(sites, 50.0, std::nullopt));
    EXPECT_FALSE(match_site(sites, std::nullopt, 8.0));
    EXPECT_FALSE(match_site({}, 50.0, 8.0));
}

TEST(SiteResolution, AssignedMatchedAndUnresolved)
{
    // Garden has a measured value, Far has a Bortle class alone, Unmeasured has neither. Far lies
    // 0.45 degrees north of Garden, about 50 km.
    const std::vector<db::ObservingSite> sites{
        site(1, "Garden", 50.0, 8.0, 20.5),
        site(2, "Far", 50.45, 8.0, std::nullopt, 4.5),
        site(3, "Unmeasured", 48.0, 11.0),
    };
    db::ObservingSession block;
    // About 0.11 km from Garden, with no site assigned yet, so the position decides.
    block.site_lat = 50.001;
    block.site_lon = 8.0;
    auto r = resolve_site(block, sites);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->site_id, 1);
    EXPECT_EQ(r->source, "matched");
    EXPECT_EQ(r->sqm, 20.5);

    // Assigned 50 km away: used as is, with its own coordinates.
    block.site_id = 2;
    r = resolve_site(block, sites);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, "assigned");
    EXPECT_EQ(r->latitude, 50.45);
    // Bortle 4.5 lies halfway between the table values 21.09 and 20.0, hence 20.545.
    EXPECT_NEAR(r->sqm, 20.545, 1e-12);

    // Assigned without a sky value: unresolved although Garden lies at the position.
    block.site_id = 3;
    EXPECT_FALSE(resolve_site(block, sites));

    // With the assignment gone the position would decide again, but a latitude alone is no
    // position.
    block.site_id.reset();
    block.site_lon.reset();
    EXPECT_FALSE(resolve_site(block, sites));
}

TEST_F(SiteCatalogue, SaveFindsByIdThenNameAndWritesEveryColumn)
{
    db::session_scope([](db::Session& s) {
        SiteValues v;
        v.latitude = 50.0;
        v.longitude = 8.0;
        v.bortle = 4.0;
        v.timezone = "Europe/Berlin";
        v.notes = "gate code";
        const auto first = save_site(s, "Garden", v);
        EXPECT_GT(first.id, 0);
        // No colour was given and no other site exists, so the site gets the head of the palette.
        EXPECT_EQ(first.color, "#4f8fda");

        SiteValues again;
        again.latitude = 51.0;
        again.longitude = 9.0;
        again.sqm = 21.0;
        const auto same = save_site(s, "Garden", again);  // no id: found by name
        EXPECT_EQ(same.id, first.id);
        // Read back from the database, since the returned record alone would not prove what was
        // written.
        const auto stored = db::get<db::ObservingSite>(s, first.id);
        EXPECT_EQ(stored->latitude, 51.0);
        EXPECT_FALSE(stored->bortle);  // empty values clear their column
        EXPECT_FALSE(stored->timezone);
        EXPECT_FALSE(stored->notes);

        // The id goes before the name: the existing row is renamed, and no second site appears
        // under the new name.
        again.site_id = first.id;
        save_site(s, "Garden renamed", again);
        EXPECT_EQ(db::get<db::ObservingSite>(s, first.id)->name, "Garden renamed");
        again.site_id = 999;  // gone: found by name, else created
        EXPECT_NE(save_site(s, "Hill", again).id, first.id);
        // Garden, now renamed, and Hill; the repeated saves added no rows.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM observing_site"), 2);
    });
}

TEST_F(SiteCatalogue, UnknownTimeZoneIsRefusedAndBlankMeansNone)
{
    db::session_scope([](db::Session& s) {
        SiteValues v;
        v.timezone = "Europe/Atlantis";
        // A try block rather than EXPECT_THROW, because the message text is checked as well.
        try {
            save_site(s, "Nowhere", v);
            ADD_FAILURE() << "unknown zone accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "unknown time zone 'Europe/Atlantis'");
        }
        // The refused save leaves no row behind, even within the same session.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM observing_site"), 0);
        // Qt's own offset ids are no zones of the time-zone database.
        for (const char* offset_id : {"UTC+05:00", "UTC+5", "UTC+15:00", "UTC-03:30"}) {
            SCOPED_TRACE(offset_id);
            v.timezone = offset_id;
            EXPECT_THROW(save_site(s, "Offset", v), ValueError);
        }
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM observing_site"), 0);
        // A fixed offset is accepted under its name in the time-zone database and is stored as
        // given.
        v.timezone = "Etc/GMT-5";
        EXPECT_EQ(save_site(s, "Fixed", v).timezone, "Etc/GMT-5");
        v.timezone = "  ";
        EXPECT_FALSE(save_site(s, "Nowhere", v).timezone);
    });
}

TEST_F(SiteCatalogue, InventoryDeleteAndAssign)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        SiteValues v;
        const auto b = save_site(s, "b-site", v);
        const auto a = save_site(s, "A-site", v);
        const auto Z = save_site(s, "Z-site", v);
        const auto b1 = c.block(), b2 = c.block(), b3 = c.block();
        assign_site(s, b1, a.id);
        assign_site(s, b2, a.id);
        assign_site(s, b3, Z.id);
        // Clearing an assignment takes the block out of the count, so Z-site is listed below with
        // 0 sessions.
        assign_site(s, b3, std::nullopt);
        // A missing block is reported as a ValueError, unlike a missing site, which fails on the
        // foreign key.
        EXPECT_THROW(assign_site(s, 4242, a.id), ValueError);

        const auto list = inventory(s);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, "A-site");  // upper case before lower case
        EXPECT_EQ(list[0].sessions, 2);
        EXPECT_EQ(list[1].name, "Z-site");
        EXPECT_EQ(list[1].sessions, 0);
        EXPECT_EQ(list[2].name, "b-site");

        // Gives the block a header position first, to show that deleting the site clears the link
        // alone.
        auto block = db::get<db::ObservingSession>(s, b1);
        block->site_lat = 50.0;
        db::update(s, *block);
        EXPECT_TRUE(delete_site(s, a.id));
        // Deleting a site that is already gone reports false and does not throw.
        EXPECT_FALSE(delete_site(s, a.id));
        block = db::get<db::ObservingSession>(s, b1);
        EXPECT_FALSE(block->site_id);
        EXPECT_EQ(block->site_lat, 50.0);  // the header position stays
        (void)b;
    });
}

TEST_F(SiteCatalogue, AssigningAMissingSiteFailsOnTheForeignKey)
{
    // The expectation encloses the whole scope, so the error is caught whether the statement or
    // the commit raises it.
    EXPECT_THROW(db::session_scope([](db::Session& s) {
                     test::CatalogueBuilder c(s);
                     assign_site(s, c.block(), 777);
                 }),
                 IntegrityError);
}

TEST(SiteResolution, ThresholdsForTheSite)
{
    const settings::AssessmentSettings defaults;
    ResolvedSite site{1, "Hill", 50.0, 8.0, 21.3, std::nullopt, "assigned", 19.5, std::nullopt};
    // The site passes on its sky value and its own limits; its 19.5 then stands as the broadband
    // threshold.
    EXPECT_EQ(site.thresholds_for(defaults), defaults.for_site(21.3, 19.5, std::nullopt));
    EXPECT_EQ(site.thresholds_for(defaults).threshold_broadband(), 19.5);
}

// A backup scanned in whose frames landed in blocks of their own (the
// originals were merged away meanwhile): those blocks hold copies only and
// are no capture nights of the site; a block without any frame still counts.
TEST_F(SiteCatalogue, BlocksHoldingOnlyCopiesAreNoSessionsOfTheSite)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto garden = save_site(s, "Garden", SiteValues{});
        const int64_t original = c.block(), copies_only = c.block(), empty = c.block();
        for (int64_t b : {original, copies_only, empty}) assign_site(s, b, garden.id);
        db::Frame light = c.frame(original);
        light.file_hash = "sum-1";
        c.add(light);
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        db::Frame copy = c.frame(copies_only);
        // Must be read before the next insert, while the last id is still that of the storage
        // location.
        copy.storage_location_id = s.last_insert_id();
        copy.file_hash = "sum-1";
        const int64_t copy_id = c.add(copy);
        // Checks the premise: if the second frame were not marked as a copy, its block would count
        // and the sessions would be 3.
        ASSERT_EQ(s.scalar_int("SELECT is_copy FROM frame WHERE id = ?", copy_id), 1);
        // The blocks original and empty count, copies_only does not.
        EXPECT_EQ(inventory(s).at(0).sessions, 2);
    });
}
