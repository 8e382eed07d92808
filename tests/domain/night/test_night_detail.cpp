// The one-night read-out.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "domain/night/night_detail.h"

using namespace keldary;
using namespace keldary::night;

namespace {

// Site, target and date are the same in every test, so results differ by the bands and the sky
// brightness sqm.
NightDetailRequest request(std::vector<EvalFilter> bands, double sqm = 21.3)
{
    return NightDetailRequest(50.0, 10.0, sqm, 313.0, 44.3, QDate(2026, 8, 10), std::move(bands));
}

}  // namespace

// The error comes from building the request; evaluate is not called.
TEST(NightDetail, RefusesAnEmptyBandList)
{
    try {
        request({});
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "a night read-out needs at least one described band");
    }
}

// The default broadband filter is the reference band itself, so asking for it adds no second row
// and the selection equals the reference row.
TEST(NightDetail, ReferenceOnly)
{
    const NightDetail d = evaluate(request({broadband_filter()}));
    ASSERT_EQ(d.rows.size(), 1u);
    ASSERT_EQ(d.selected.size(), 1u);
    EXPECT_TRUE(d.rows[0].is_reference);
    EXPECT_EQ(d.selected[0], d.rows[0]);
    EXPECT_EQ(d.reference, d.rows[0]);
    EXPECT_GT(d.reference.minutes, 0.0);
    EXPECT_GT(d.reference.average_quality, 0.0);
    EXPECT_LE(d.reference.average_quality, 1.0);
    EXPECT_EQ(d.reference.minutes, duration_minutes(d.reference.segments));
    ASSERT_TRUE(d.best());
    EXPECT_EQ(*d.best(), d.reference);
}

// A width of 300 sets the band apart from the reference, so it gets its own row although its
// segments are identical.
TEST(NightDetail, WideBroadbandIsItsOwnRowWithTheReferenceWindow)
{
    const NightDetail d = evaluate(request({broadband_filter(300.0)}));
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_FALSE(d.rows[1].is_reference);
    EXPECT_EQ(d.rows[1].segments, d.reference.segments);
    EXPECT_EQ(d.selected[0], d.rows[1]);
}

TEST(NightDetail, DualBandRowsInRequestOrder)
{
    const NightDetail d = evaluate(request({line_filter("Ha", 7), line_filter("OIII", 7)}));
    // The reference row comes first even when it was not requested; selected holds the two
    // requested bands without it.
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_TRUE(d.rows[0].is_reference);
    EXPECT_EQ(d.rows[1].band.key, "Ha");
    EXPECT_EQ(d.rows[2].band.key, "OIII");
    ASSERT_EQ(d.selected.size(), 2u);
    EXPECT_EQ(d.selected[0], d.rows[1]);
    EXPECT_EQ(d.selected[1], d.rows[2]);
    // Hα has the longer window on a dark crescent night.
    ASSERT_TRUE(d.best());
    EXPECT_EQ(d.best()->band.key, "Ha");
    // The average covers the samples inside the window, closing samples included.
    double sum = 0;
    int count = 0;
    for (const SkySample& s : d.sky.samples) {
        for (const Interval& seg : d.rows[1].segments) {
            // Both ends are inclusive, so a sample lying exactly on a segment's end is averaged
            // too.
            if (s.t >= seg.start && s.t <= seg.end) {
                sum += relative_band_quality(s, d.rows[1].band, 21.3);
                ++count;
                // A sample on a boundary shared by two segments is counted once.
                break;
            }
        }
    }
    EXPECT_DOUBLE_EQ(d.rows[1].average_quality, sum / count);
}

TEST(NightDetail, BandThatNeverOpensAndTies)
{
    // A bright site of 17 mag/arcsec² never reaches the 19.42 a 3 nm line needs.
    const NightDetail bright = evaluate(request({line_filter("Ha", 3)}, 17.0));
    EXPECT_TRUE(bright.selected[0].segments.empty());
    EXPECT_EQ(bright.selected[0].minutes, 0.0);
    // With no open time there are no samples to average, and the result must be 0 rather than a
    // division of zero by zero.
    EXPECT_EQ(bright.selected[0].average_quality, 0.0);
    EXPECT_FALSE(bright.best().has_value());

    // A band requested twice is computed twice; on equal minutes the first wins.
    const NightDetail twice = evaluate(request({line_filter("Ha", 7, "first"), line_filter("Ha", 7, "second")}));
    // The reference plus both copies: equal bands are not merged, and the labels tell them apart.
    ASSERT_EQ(twice.rows.size(), 3u);
    ASSERT_TRUE(twice.best());
    EXPECT_EQ(twice.best()->band.label, "first");
}

TEST(NightDetail, NightModelErrorsPassThrough)
{
    NightDetailRequest r = request({broadband_filter()});
    // The field is changed after construction, so the error has to come from evaluate.
    r.timezone = "Nowhere/Special";
    EXPECT_THROW(evaluate(r), LookupError);
    // A fresh request clears the bad time zone, which could otherwise fail first and hide the
    // right ascension error.
    r = request({broadband_filter()});
    r.ra_deg = 400.0;
    EXPECT_THROW(evaluate(r), ValueError);
}
