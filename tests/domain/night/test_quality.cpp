/*
 * Checks how image files are measured and how the stored figures become scores. The helpers put
 * small FITS files into a temporary data home, through CFITSIO for well-formed images and as raw
 * header bytes where the header and the file size must disagree. measure_file turns one such file
 * into a JSON record, and measure_archive does this for frames listed in the database and stores
 * the record on the frame. frame_quality then compares stored records with each other, so its test
 * writes quality JSON straight into the database and needs no image.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/night/quality.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <functional>

using namespace keldary;
using namespace keldary::quality;

namespace {

// Writes a primary image of the given type, pixel value from (x, y, plane).
void write_image(const std::filesystem::path& path, int bitpix, std::vector<long> axes,
                 const std::function<double(long, long, long)>& value, const std::function<void(fitsfile*)>& keys = {})
{
    // CFITSIO refuses to create a file that already exists, so a leftover at this path has to go
    // first.
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    // The CFITSIO write calls do nothing once status is nonzero, so the first error survives the
    // whole chain and shows in the assertion after closing.
    int status = 0;
    fits_create_diskfile(&f, path.string().c_str(), &status);
    fits_create_img(f, bitpix, int(axes.size()), axes.data(), &status);
    // The callback runs after the image is created and before its pixels are written, so its cards
    // land in the primary header.
    if (keys) keys(f);
    // An empty axis list makes a header with NAXIS 0. There is no axes[0] to read then, so this
    // case must end before the lines below.
    if (axes.empty()) {
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
        return;
    }
    const long width = axes[0];
    // Absent axes count as length 1: {8} is written as one row of eight pixels in a single plane.
    const long height = axes.size() > 1 ? axes[1] : 1;
    const long planes = axes.size() > 2 ? axes[2] : 1;
    std::vector<double> row(static_cast<size_t>(width));
    for (long k = 0; k < planes; ++k)
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) row[size_t(x)] = value(x, y, k);
            // CFITSIO counts pixels from 1 while the value callback counts from 0. It reads as
            // many coordinates as the image has axes, so the plane entry does no harm for a flat
            // image.
            long first[3] = {1, y + 1, k + 1};
            // TDOUBLE names the type of the buffer, not of the file; CFITSIO converts each row to
            // the type given by bitpix.
            fits_write_pix(f, TDOUBLE, first, width, row.data(), &status);
        }
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

// A primary header of the given cards, padded to its 2,880-byte block, and
// `data_bytes` bytes of pixel data after it.
std::string header_block(const std::vector<std::string>& cards, size_t data_bytes)
{
    std::string out;
    // A card may have at most 80 characters, since the unsigned subtraction would wrap to a huge
    // count for a longer one.
    for (const auto& card : cards) out += card + std::string(80 - card.size(), ' ');
    out += "END" + std::string(77, ' ');
    // Rounds up to whole blocks: five cards and END make 480 bytes, (480 + 2879) / 2880 is 1, so
    // the header becomes 2,880 bytes.
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    // The data is left unpadded so that a case can be exactly one byte short.
    return out + std::string(data_bytes, '\0');
}

class Quality : public ::testing::Test {
protected:
    // home must stay above dir, because members are initialised in order of declaration and dir
    // calls home.root().
    test::TempDataHome home;
    std::filesystem::path dir = home.root() / "frames";
};

}  // namespace

TEST(QualityScores, RobustScoresAndTheirFloors)
{
    // Four of the five values equal the median, so the median absolute deviation is 0. A score of
    // 1 for a value 2 above the median then means a divisor of 2 that did not come from that
    // deviation.
    EXPECT_EQ(robust_z({10, 10, 10, 10, 12}, MIN_RELATIVE_SPREAD, 0.0), (std::vector<double>{0, 0, 0, 0, 1}));
    const auto z = robust_z({100, 101, 102, 150}, MIN_RELATIVE_SPREAD, 0.0);
    // The median is 101.5 and the deviations are 1.5, 0.5, 0.5 and 48.5, whose median is 1. Times
    // 1.4826 that is the divisor for 48.5, a score of about 32.7.
    EXPECT_NEAR(z[3], 48.5 / 1.4826, 1e-12);
    // Both values lie 2 away from their median 7 and still score 0: a pair is not scored against
    // itself.
    EXPECT_EQ(robust_z({5, 9}, 0.0, 0.0), (std::vector<double>{0, 0}));
    // No spread and no floor would mean dividing 0 by 0; the expected result is 0, not NaN.
    EXPECT_EQ(robust_z({7, 7, 7}, 0.0, 0.0), (std::vector<double>{0, 0, 0}));
    // A smaller magnitude is brighter, so -0.4 and -0.2 give an excess of about +0.3. The line
    // without a difference is left out; counted as 0 it would pull the result to 0.2. The long
    // literal is what double arithmetic yields, as the comparison is exact.
    EXPECT_EQ(
        excess_brightness(Json{{"lines", {{{"difference_mag", -0.4}}, {{"difference_mag", -0.2}}, {{"line", "Ha"}}}}}),
        std::optional<double>(0.30000000000000004));
    // Malformed records give an empty optional instead of an exception, both for text in place of
    // a number and for an array in place of the object.
    EXPECT_FALSE(excess_brightness(Json{{"lines", {{{"difference_mag", "x"}}}}}));
    EXPECT_FALSE(excess_brightness(Json::array()));
}

TEST_F(Quality, RggbLevelsPerColour)
{
    // 16-bit RGGB: R 100, G 200 and 220, B 300 (unsigned through BZERO).
    const auto path = dir / "rggb.fits";
    write_image(
        path, USHORT_IMG, {64, 48},
        [](long x, long y, long) {
            // Row parity picks the pair and column parity the place in it: (0,0) is 0 for R, (1,0)
            // and (0,1) are 1 and 2 for the two greens, (1,1) is 3 for B.
            const int pos = int(y % 2) * 2 + int(x % 2);
            return std::array<double, 4>{100, 200, 220, 300}[size_t(pos)];
        },
        [](fitsfile* f) {
            int status = 0;
            char pattern[] = "RGGB";
            fits_write_key(f, TSTRING, "BAYERPAT", pattern, nullptr, &status);
        });
    const Json m = measure_file(path);
    // The background is the mean of the four positions, (100 + 200 + 220 + 300) / 4 = 205, and
    // green is the mean of 200 and 220. Each position is flat, hence no noise, and the B quarter
    // sits at the maximum, hence 0.25 clipped. Comparing text also fixes the order of the keys.
    EXPECT_EQ(json_dumps(m),
              R"({"background": 205.0, "noise": 0.0, "maximum": 300.0, "clipped_fraction": 0.25, )"
              R"("width": 64, "height": 48, "background_r": 100.0, "background_g": 210.0, )"
              R"("background_b": 300.0})");
    // A three-letter pattern measures the whole image without colours.
    const Json plain = measure_file(path, std::string("RGB"));
    EXPECT_FALSE(plain.contains("background_r"));
    EXPECT_DOUBLE_EQ(plain["background"].get<double>(), 100.0);  // every fourth row and column: R positions
}

TEST_F(Quality, FloatWithNanScaledAndCubes)
{
    const auto nan_path = dir / "nan.fits";
    write_image(nan_path, FLOAT_IMG, {40, 40}, [](long x, long y, long) {
        // One pixel in five is NaN and the others run from 10 to 13, so a NaN that slipped into
        // the sums would show in the background.
        return (x + y) % 5 == 0 ? std::nan("") : 10.0 + double((x * 7 + y * 3) % 4);
    });
    const Json m = measure_file(nan_path);
    EXPECT_TRUE(std::isfinite(m["background"].get<double>()));
    EXPECT_EQ(m["maximum"], 13.0);
    EXPECT_GT(m["clipped_fraction"].get<double>(), 0.0);

    const auto empty_path = dir / "allnan.fits";
    write_image(empty_path, FLOAT_IMG, {8, 8}, [](long, long, long) { return std::nan(""); });
    // With no finite pixel there is nothing to measure, and the call must throw instead of
    // returning NaN figures.
    EXPECT_THROW(measure_file(empty_path), ValueError);

    const auto zero_path = dir / "zero.fits";
    write_image(zero_path, SHORT_IMG, {8, 8}, [](long, long, long) { return 0.0; });
    // Each pixel equals the maximum here too, but a maximum of 0 does not count as clipping.
    EXPECT_EQ(measure_file(zero_path)["clipped_fraction"], 0.0);

    // BSCALE and BZERO apply; the BLANK value is left out.
    const auto scaled = dir / "scaled.fits";
    // Column 0 holds the value that the BLANK card names, so 16 of the 256 pixels are undefined
    // and the rest are 50.
    write_image(
        scaled, SHORT_IMG, {16, 16}, [](long x, long, long) { return x == 0 ? -999.0 : 50.0; },
        [](fitsfile* f) {
            int status = 0;
            long blank = -999;
            fits_write_key(f, TLONG, "BLANK", &blank, nullptr, &status);
        });
    {
        // Rewrite with scaling keywords after the pixels: the stored integers read as 2 x + 10.
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_diskfile(&f, scaled.string().c_str(), READWRITE, &status);
        // The stored 50 now reads as 2 x 50 + 10 = 110. Had the scaling been in force while
        // writing, CFITSIO would have stored (50 - 10) / 2 = 20 and the reader would get 50 back,
        // proving nothing.
        double bscale = 2.0, bzero = 10.0;
        fits_write_key(f, TDOUBLE, "BSCALE", &bscale, nullptr, &status);
        fits_write_key(f, TDOUBLE, "BZERO", &bzero, nullptr, &status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    }
    const Json s = measure_file(scaled);
    EXPECT_EQ(s["maximum"], 110.0);
    EXPECT_EQ(s["background"], 110.0);
    // This figure shows that blank pixels leave the count as well: with them in the divisor it
    // would be 240 / 256.
    EXPECT_EQ(s["clipped_fraction"], 1.0);

    const auto cube = dir / "cube.fits";
    write_image(cube, FLOAT_IMG, {16, 12, 3}, [](long, long, long k) { return 10.0 * double(k + 1); });
    const Json c = measure_file(cube);
    // The planes hold 10, 20 and 30, so 20 cannot come from the first or the last plane alone.
    EXPECT_EQ(c["background"], 20.0);
    EXPECT_EQ(c["width"], 16);
    EXPECT_EQ(c["height"], 12);
}

TEST_F(Quality, UnreadableFilesAreListedAndTheRunGoesOn)
{
    write_image(dir / "a_good.fits", SHORT_IMG, {8, 8}, [](long x, long, long) { return double(x); });
    write_image(dir / "f_dark.fits", SHORT_IMG, {8, 8}, [](long x, long, long) { return double(x); });
    write_image(dir / "b_line.fits", SHORT_IMG, {8}, [](long x, long, long) { return double(x); });
    // A full block of spaces has the length of a header but no SIMPLE card.
    test::write_file(dir / "c_truncated.fits", std::string(2880, ' '));
    write_image(dir / "d_empty.fits", SHORT_IMG, {}, [](long, long, long) { return 0.0; });
    MeasureResult r;
    std::vector<std::string> progress;
    db::session_scope([&](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "Frames";
        loc.volume_id = "vol-x";
        loc.last_known_mount = dir.string();
        db::insert(s, loc);
        // This location has no mount, so no path can be built for its frame. The frame reuses the
        // name a_good.fits, which exists under the other location, so looking it up there would
        // show as a second measurement.
        db::StorageLocation lost;
        lost.label = "Lost";
        lost.volume_id = "vol-y";
        db::insert(s, lost);
        for (const char* name : {"a_good.fits", "b_line.fits", "c_truncated.fits", "d_empty.fits", "e_gone.fits"}) {
            db::Frame f;
            f.storage_location_id = loc.id;
            f.relative_path = name;
            f.frame_type = "light";
            db::insert(s, f);
        }
        db::Frame nowhere;
        nowhere.storage_location_id = lost.id;
        nowhere.relative_path = "a_good.fits";
        nowhere.frame_type = "light";
        db::insert(s, nowhere);
        db::Frame dark;
        dark.storage_location_id = loc.id;
        dark.relative_path = "f_dark.fits";
        dark.frame_type = "dark";
        db::insert(s, dark);
        // Without a list of frame types the dark stays out of this run, although its file is
        // readable.
        r = measure_archive(s, std::nullopt, false,
                            [&](int, int, const std::string& name) { progress.push_back(name); });
    });
    EXPECT_EQ(r.measured, 1);
    EXPECT_EQ(r.skipped, 2);  // gone, and no known mount
    ASSERT_EQ(r.unreadable.size(), 3u);
    // The third entry is d_empty.fits, so the list follows the order b, c, d of the frames.
    EXPECT_EQ(r.unreadable[2].second, "no image data");
    // Skipped and unreadable frames are reported as well: five in the known location and one in
    // the lost one.
    EXPECT_EQ(progress.size(), 6u);
    db::session_scope([&](db::Session& s) {
        // The five frames that failed or were skipped keep a NULL quality.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM frame WHERE quality IS NOT NULL"), 1);
        // Already measured: a second run measures nothing again.
        EXPECT_EQ(measure_archive(s).measured, 0);
        EXPECT_EQ(measure_archive(s, std::vector<std::string>{"dark"}).measured, 1);
    });
}

// The pixels are read by the header's word; a header that claims more than
// its file holds is refused before anything of that size is allocated.
TEST_F(Quality, AHeaderClaimingMoreDataThanTheFileHoldsIsRefused)
{
    // Builds a fixed-format card: the key fills 8 columns, "= " two more, and the value ends in
    // column 30. A key over 8 or a value over 20 characters would wrap the unsigned padding.
    const auto card = [](const std::string& key, const std::string& value) {
        std::string c = key + std::string(8 - key.size(), ' ') + "= ";
        return c + std::string(20 - value.size(), ' ') + value;
    };
    const auto header = [&](const std::string& bitpix, const std::string& width, const std::string& height,
                            size_t data_bytes) {
        return header_block({card("SIMPLE", "T"), card("BITPIX", bitpix), card("NAXIS", "2"), card("NAXIS1", width),
                             card("NAXIS2", height)},
                            data_bytes);
    };
    // The first header declares 800,000,000 bytes and the second 4 x 4 x 4 = 64, one more than the
    // 63 present. In the third, 2^32 x 2^32 wraps to 0 in 64 bits and would seem to fit. The last
    // needs 64 bytes and has 2,880, which shows that extra data is accepted.
    struct Case {
        const char* name;
        std::string content;
        bool measured;
    } cases[] = {
        {"400,000,000 x 1 pixels declared in a 2,880-byte file", header("16", "400000000", "1", 0), false},
        {"a 4 x 4 float image one byte short", header("-32", "4", "4", 63), false},
        {"axes whose product overflows 64 bits", header("8", "4294967296", "4294967296", 2880), false},
        {"a 4 x 4 float image whole", header("-32", "4", "4", 2880), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "claim.fits";
        test::write_file(path, c.content);
        if (c.measured) {
            EXPECT_EQ(measure_file(path)["width"], 4);
        } else {
            // EXPECT_THROW cannot look at the text, and the text proves that the size check
            // refused the file and not some later read. ADD_FAILURE is reached when nothing was
            // thrown.
            try {
                measure_file(path);
                ADD_FAILURE() << "measured";
            } catch (const OSError& e) {
                EXPECT_STREQ(e.what(), "the file holds less image data than its header declares");
            }
        }
    }
}

TEST_F(Quality, ScoresGroupByBlockAndFilterAndNeverMixScales)
{
    db::session_scope([&](db::Session& s) {
        test::CatalogueBuilder build(s);
        const int64_t block = build.block();
        auto measured = [&](double bg, std::optional<double> diff, const char* purpose = nullptr) {
            db::Frame f = build.frame(block);
            f.filter = "Ha";
            f.captured_at = "2026-01-20T2" + std::to_string(build.frame_serial) + ":00:00";
            f.quality = Json{{"background", bg}, {"noise", 2.0}};
            if (diff) f.sky_measured = Json{{"lines", {{{"line", "Ha"}, {"difference_mag", *diff}}}}};
            if (purpose) f.capture_purpose = purpose;
            return build.add(f);
        };
        measured(100, -0.1);
        measured(101, 0.0);
        measured(102, 0.1);
        // This frame has no sky difference, so the four cannot all be compared by residual and the
        // whole group falls back to the session reference. The backgrounds are the ones scored in
        // the robust_z test, where 150 came out near 32.7, far over the limit of 3.
        const int64_t bright = measured(150, std::nullopt);
        // The extreme values would upset the group if this frame were counted; its purpose keeps
        // it out, which leaves four results.
        measured(999, -3.0, "auxiliary");
        const auto q = frame_quality(s, 3.0, std::vector<int64_t>{block});
        ASSERT_EQ(q.size(), 4u);
        for (const auto& f : q) EXPECT_EQ(f.reference, REFERENCE_SESSION);
        EXPECT_EQ(q.back().frame_id, bright);
        EXPECT_TRUE(q.back().outlier);
        // An empty list selects no block, while leaving the list out, as further down, covers the
        // archive.
        EXPECT_TRUE(frame_quality(s, 3.0, std::vector<int64_t>{}).empty());
        // Now each of the four has a difference, and the reference changes to the residual. The
        // excesses are 0.1, 0, -0.1 and 2.0 with median 0.05 and median deviation 0.1, so before
        // any floor the last scores 1.95 / 0.14826, about 13.
        s.execute("UPDATE frame SET sky_measured = ? WHERE id = ?",
                  std::string(R"({"lines": [{"difference_mag": -2.0}]})"), bright);
        const auto residual = frame_quality(s);
        EXPECT_EQ(residual.back().reference, REFERENCE_RESIDUAL);
        EXPECT_GT(residual.back().background_z, 3.0);
    });
}
