/*
 * Checks how FITS headers become frame metadata and stored header text. Many tests build a header
 * in memory and pass it to metadata_from_header; the others write files of 80-byte cards in
 * 2880-byte blocks into a temporary folder and read them back. Several compare two routes that
 * must agree: leading blocks against the library's disk reader, text written from the cards
 * against the JSON tree, and a thread's later reads against a first read on a fresh thread. The
 * switch for leading-block reads is shared state, so tests that turn it off turn it on again
 * before they end.
 */
#include "domain/ingest/fits_reader.h"

#include "support/fits_fixtures.h"
#include "support/fits_test_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <tuple>

using namespace keldary;
using namespace keldary::fits_reader;
using keldary::test::card;
using keldary::test::quoted;

namespace {

// Cards are added in the order given and a keyword may occur more than once, since the order and
// the repeats are what several tests are about.
Header header(std::initializer_list<std::pair<std::string, Value>> cards)
{
    Header h;
    for (const auto& [k, v] : cards) h.add(k, v);
    return h;
}

// The file name is fixed because these tests look only at what the cards yield; no file of that
// name is opened.
FrameMetadata meta(std::initializer_list<std::pair<std::string, Value>> cards)
{
    return metadata_from_header(header(cards), "x.fits");
}

// A file's fields and stored header text, as a scan reads them.
struct StoredRead {
    FrameMetadata fields;
    std::string header;
};

// The caller owns the descriptor: it is opened here, lent to the reader and closed here. The size
// is asked separately and passed in, as the reader takes it from its caller on this route. The
// tests call this from several threads to see what one read leaves behind for the next.
StoredRead read_for_storing(const std::filesystem::path& path)
{
    StoredRead out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    out.fields = read_frame_fields_for_storing(fd, path, std::filesystem::file_size(path), out.header);
    ::close(fd);
    return out;
}

// The tuple holds references into the metadata, so that object must outlive the comparison.
// Comparing the tuples compares the listed fields in one step; the raw header is left out because
// the tests compare its text separately.
auto stored_fields(const FrameMetadata& m)
{
    return std::tie(m.object, m.filter, m.instrument, m.telescope, m.exposure_seconds, m.frame_type, m.captured_at,
                    m.gain, m.software, m.read_mode, m.bayer_pattern, m.frame_ra, m.frame_ra_deg, m.frame_dec_deg,
                    m.site_lat, m.image_width, m.image_height, m.processing_origin, m.processing_evidence);
}

// The folder is removed with the fixture after each test. Writing a name again replaces that file,
// which the tests with many cases use to keep one path.
class FitsFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        auto p = std::filesystem::path(dir.path().toStdString()) / name;
        keldary::test::write_bytes(p, bytes);
        return p;
    }
};

}  // namespace

// Kinds made of two words have to be recognised before their parts: "Dark Flat" and "Flat Dark"
// both hold a dark and a flat yet are dark flats, and "Master Dark" is a master, not a dark.
// Letter case and blanks around the text make no difference, and an unknown word gives no type
// instead of a default.
TEST(FitsFrameType, ClassificationTable)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Dark Flat", "dark_flat"}, {"DARKFLAT", "dark_flat"}, {"Flat Dark", "dark_flat"}, {"Master Dark", "master"},
        {"Bias Frame", "bias"},     {"ZERO", "bias"},          {"Light Frame", "light"},   {"OBJECT", "light"},
        {"science", "light"},       {"  Flat Field ", "flat"}, {"Dark", "dark"},           {"Snapshot", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(classify_frame_type(header({{"IMAGETYP", std::string(value)}})), expected) << value;
    // Fall-through over aliases and an empty first value.
    EXPECT_EQ(classify_frame_type(header({{"IMAGETYP", std::string("")}, {"FRAME", std::string("Light")}})), "light");
    // A header with only the alias must be enough; the first spelling in the table need not be
    // present.
    EXPECT_EQ(classify_frame_type(header({{"IMGTYPE", std::string("flat")}})), "flat");
    // The frame type feeds the judgement of origin as well. A master is the result of combining
    // frames, so the type alone marks the file as integrated and is named as the evidence.
    auto m = meta({{"IMAGETYP", std::string("Master Dark")}});
    EXPECT_EQ(m.processing_origin, "integrated");
    EXPECT_EQ(m.processing_evidence, std::vector<std::string>{"IMAGETYP classified as master or stack"});
}

TEST(FitsKeywords, AliasesAndConversions)
{
    // A value that is no number is passed over and the next spelling is asked, so "abc" gives way
    // to EXPOSURE and 30. With no other spelling present, as in the next line, the field stays
    // empty.
    EXPECT_EQ(meta({{"EXPTIME", std::string("abc")}, {"EXPOSURE", int64_t(30)}}).exposure_seconds, 30.0);
    EXPECT_EQ(meta({{"EXPTIME", std::string("")}}).exposure_seconds, std::nullopt);
    EXPECT_EQ(meta({{"EXPTIME", std::string(" 1.5e2 ")}}).exposure_seconds, 150.0);
    // The text would parse as a floating-point value, but only finite numbers are of use as an
    // exposure.
    EXPECT_EQ(meta({{"EXPTIME", std::string("nan")}}).exposure_seconds, std::nullopt);
    EXPECT_EQ(meta({{"XBINNING", 2.0}}).binning_x, 2);
    // A real is cut towards zero, not rounded: 2.7 gives 2.
    EXPECT_EQ(meta({{"XBINNING", 2.7}}).binning_x, 2);
    // Text and numbers follow different rules. The real 2.0 is taken as 2, but the text "2.0" is
    // not a whole number in text form, so BINX supplies the value here and the next line gets
    // nothing.
    EXPECT_EQ(meta({{"XBINNING", std::string("2.0")}, {"BINX", int64_t(2)}}).binning_x, 2);
    EXPECT_EQ(meta({{"XBINNING", std::string("2.0")}}).binning_x, std::nullopt);
    EXPECT_EQ(meta({{"YBINNING", std::string(" 3 ")}}).binning_y, 3);
    // A logical value is not a number, even though C++ would readily turn true into 1.
    EXPECT_EQ(meta({{"GAIN", true}}).gain, std::nullopt);
    EXPECT_EQ(meta({{"OFFSET", std::monostate{}}, {"BLKLEVEL", int64_t(50)}}).offset, 50.0);
    // "As written" keeps the value's text; numbers in their shortest form.
    EXPECT_EQ(meta({{"FILTER", int64_t(7)}}).filter, "7");
    // The decimal point is kept, so that the real 30.0 and the integer 30 stay apart as texts.
    EXPECT_EQ(meta({{"INSTRUME", 30.0}}).instrument, "30.0");
    EXPECT_EQ(meta({{"TELESCOP", std::string("")}, {"SCOPE", std::string("RedCat")}}).telescope, "RedCat");
    EXPECT_EQ(meta({{"XPIXSZ", std::string("x")}, {"PIXSIZE1", 3.76}}).pixel_size_um, 3.76);
}

TEST(FitsAngles, SiteFields)
{
    // Signs, colons, blanks, a missing seconds part and a plain decimal all lead to 50 + 30/60 =
    // 50.5.
    for (const char* text : {"+50 30 00", "50:30", "50.5", "  50 30  "})
        EXPECT_DOUBLE_EQ(*meta({{"SITELAT", std::string(text)}}).site_lat, 50.5) << text;
    // The sign has to come from the text. The whole degrees are zero, and a zero read as a number
    // would lose the minus and give +0.5.
    EXPECT_DOUBLE_EQ(*meta({{"SITELAT", std::string("-0:30:00")}}).site_lat, -0.5);
    EXPECT_DOUBLE_EQ(*meta({{"SITELAT", std::string("-0 30 00")}}).site_lat, -0.5);
    // Worked out as 10 + 75/60 = 11.25.
    EXPECT_DOUBLE_EQ(*meta({{"SITELONG", std::string("10 75")}}).site_lon, 11.25);  // minutes may exceed 59
    // An unparsable first value is not passed over.
    EXPECT_EQ(meta({{"SITELAT", std::string("50.5N")}, {"LAT-OBS", 50.5}}).site_lat, std::nullopt);
    EXPECT_DOUBLE_EQ(*meta({{"OBSGEO-L", int64_t(-120)}}).site_lon, -120.0);
    // Elevation is a plain number and falls through to the next spelling when the first is
    // unusable, unlike the latitude above, where a first value that cannot be parsed ends the
    // search.
    EXPECT_EQ(meta({{"SITEELEV", std::string("high")}, {"ALT-OBS", int64_t(410)}}).site_elev_m, 410.0);
    // A keyword that is absent arrives as a null pointer, and a card without a value as an
    // undefined one. Neither is an error; both give no angle.
    EXPECT_EQ(parse_angle(nullptr), std::nullopt);
    Value undefined;
    EXPECT_EQ(parse_angle(&undefined), std::nullopt);
}

TEST(FitsAngles, RightAscensionAndDeclination)
{
    // Text in hours, minutes and seconds is turned into degrees: (23 + 55/60 + 14/3600) × 15 =
    // 358.80833.
    EXPECT_NEAR(*meta({{"OBJCTRA", std::string("23 55 14")}}).frame_ra_deg, 358.808333333, 1e-6);
    // Numbers are degrees already, not hours, and are brought into the range from 0 up to but not
    // including 360: -10 becomes 350, 725 becomes 5, and 360 itself becomes 0.
    EXPECT_DOUBLE_EQ(*meta({{"RA", int64_t(-10)}}).frame_ra_deg, 350.0);
    // RA wins over OBJCTRA for the number of degrees, while the text field checked further down
    // prefers OBJCTRA. The two orders are separate and must not be merged.
    EXPECT_DOUBLE_EQ(*meta({{"RA", 358.806}, {"OBJCTRA", std::string("23 55 14")}}).frame_ra_deg, 358.806);
    EXPECT_DOUBLE_EQ(*meta({{"CRVAL1", 725.0}}).frame_ra_deg, 5.0);
    EXPECT_DOUBLE_EQ(*meta({{"RA", 360.0}}).frame_ra_deg, 0.0);
    EXPECT_EQ(meta({{"RA", std::string("soon")}}).frame_ra_deg, std::nullopt);

    // Declination does not wrap as right ascension does. 95 lies outside -90 to 90, so it is
    // dropped and the next spelling is asked: 41 + 16/60 + 9/3600 = 41.26917.
    EXPECT_NEAR(*meta({{"DEC", int64_t(95)}, {"OBJCTDEC", std::string("+41 16 09")}}).frame_dec_deg, 41.269166667,
                1e-6);
    EXPECT_EQ(meta({{"DEC", int64_t(95)}}).frame_dec_deg, std::nullopt);
    // The limits themselves belong to the range; a pole is a valid declination.
    EXPECT_DOUBLE_EQ(*meta({{"DEC", -90.0}}).frame_dec_deg, -90.0);
    EXPECT_DOUBLE_EQ(*meta({{"DEC", 91.0}, {"CRVAL2", 12.5}}).frame_dec_deg, 12.5);

    // The texts: OBJCTRA first, a numeric RA as its shortest text.
    auto m = meta({{"RA", 10.0}, {"DEC", int64_t(41)}});
    // The real keeps its decimal point and the integer in the next line has none, following the
    // type of the card.
    EXPECT_EQ(m.frame_ra, "10.0");
    EXPECT_EQ(m.frame_dec, "41");
    EXPECT_EQ(meta({{"OBJCTRA", std::string("00 42 44")}, {"RA", 10.68}}).frame_ra, "00 42 44");
}

// The accepted forms are those of ISO 8601, written out again in one normal form. A time zone is
// kept if given and not invented if absent. Digits past the sixth are cut and not rounded: the
// last moment of the year 9999 stays in that year, where rounding would carry it past the end.
TEST(FitsDates, CaptureTimeForms)
{
    // Week dates are converted: day 3 of week 18 of 2024 is 1 May, and day 7 of week 53 of 2020
    // falls on 3 January 2021. The year 2021 has only 52 weeks, so its week 53 is refused.
    // Refusals cover days that do not exist, hour 24, second 60, the year 0, a point without
    // digits, and offsets that are malformed or out of range.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2024-05-01T21:03:04Z", "2024-05-01T21:03:04+00:00"},
        {"2024-05-01T21:03:04.123Z", "2024-05-01T21:03:04.123000+00:00"},
        {"2024-05-01T21:03:04.1234567", "2024-05-01T21:03:04.123456"},
        {"2024-05-01T21:03:04.000", "2024-05-01T21:03:04"},
        {"2024-05-01 21:03", "2024-05-01T21:03:00"},
        {"2024-05-01", "2024-05-01T00:00:00"},
        {"20240501T210304", "2024-05-01T21:03:04"},
        {"2024-05-01T21", "2024-05-01T21:00:00"},
        {"2024-05-01T21:03:04,5+02:00", "2024-05-01T21:03:04.500000+02:00"},
        {"2024-05-01T21:03:04-0530", "2024-05-01T21:03:04-05:30"},
        {"2024-W18-3", "2024-05-01T00:00:00"},
        {"2024W183", "2024-05-01T00:00:00"},
        {"2020-W53-7T10:00", "2021-01-03T10:00:00"},
        {"  2024-05-01T21:03:04  ", "2024-05-01T21:03:04"},
        {"yesterday", std::nullopt},
        {"2024-02-30T00:00:00", std::nullopt},
        {"2024-05-01T24:00:00", std::nullopt},
        {"2024-05-01T21:03:60", std::nullopt},
        {"2024-05-01T", std::nullopt},
        {"2021-W53-1", std::nullopt},
        {"2024-05-01T21:03:04+25:00", std::nullopt},
        {"2024-05-01T21:03:04.5Z", "2024-05-01T21:03:04.500000+00:00"},
        {"2024-05-01T21:03:04-00:00", "2024-05-01T21:03:04+00:00"},
        {"2024-05-01T21:03:04.000001-12:45", "2024-05-01T21:03:04.000001-12:45"},
        {"2024-05-01 21:03:04", "2024-05-01T21:03:04"},
        {"2024-05-01x21:03:04", "2024-05-01T21:03:04"},
        {"2024-02-29T23:59:59", "2024-02-29T23:59:59"},
        {"0001-01-01T00:00:00", "0001-01-01T00:00:00"},
        {"9999-12-31T23:59:59.999999999", "9999-12-31T23:59:59.999999"},
        {"2023-02-29T12:00:00", std::nullopt},
        {"0000-05-01T21:03:04", std::nullopt},
        {"2024-05-01T21:03:04.", std::nullopt},
        {"2024-05-01T21:03:04.+01:00", std::nullopt},
        {"2024-05-01T21:03:04+01:00Z", std::nullopt},
        {"2024-05-01T21:03:04 +01:00", std::nullopt},
        {"2024-05-01T21:03:04+1:00", std::nullopt},
        {"2024-05-01T21:03:04+01:60", std::nullopt},
        {"2024-05-01T21:03:04.5x", std::nullopt},
        {"2024-13-01T21:03:04", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(meta({{"DATE-OBS", std::string(text)}}).captured_at, expected) << text;
    // An empty first value counts as missing, and the local time under DATE-LOC is taken in its
    // place, without a zone.
    EXPECT_EQ(meta({{"DATE-OBS", std::string("")}, {"DATE-LOC", std::string("2024-05-01T22:00:00")}}).captured_at,
              "2024-05-01T22:00:00");
    EXPECT_EQ(meta({}).captured_at, std::nullopt);
}

TEST(FitsOrigin, ProcessingEvidence)
{
    // A count of one means a single exposure, so together with a capture date the frame is raw: no
    // origin and no evidence.
    auto raw = meta({{"DATE-OBS", std::string("2024-05-01")}, {"NCOMBINE", int64_t(1)}});
    EXPECT_EQ(raw.processing_origin, std::nullopt);
    EXPECT_TRUE(raw.processing_evidence.empty());

    // NCOMBINE=1 says nothing and is not listed, while STACKCNT=12 decides. There are no capture
    // keywords here either, which alone would make the file edited, so a count above one must be
    // judged first.
    auto stacked = meta({{"NCOMBINE", int64_t(1)}, {"STACKCNT", int64_t(12)}});
    EXPECT_EQ(stacked.processing_origin, "integrated");
    EXPECT_EQ(stacked.processing_evidence, std::vector<std::string>{"STACKCNT=12"});
    EXPECT_EQ(meta({{"NCOMBINE", int64_t(20)}}).processing_evidence, std::vector<std::string>{"NCOMBINE=20"});
    // A fractional count above one still counts and is shown as it is, while 20.0 in the next line
    // is shown as 20 because its fraction is zero.
    EXPECT_EQ(meta({{"NFRAMES", 2.5}}).processing_evidence, std::vector<std::string>{"NFRAMES=2.5"});
    EXPECT_EQ(meta({{"NIMAGES", 20.0}}).processing_evidence, std::vector<std::string>{"NIMAGES=20"});

    // The program name alone proves nothing, since Siril can also write captures. It takes a
    // processing step in the history as well, matched without regard to letter case. The same
    // header without that step is expected to have no origin further down.
    auto siril = header({{"SWCREATE", std::string("Siril 1.2")},
                         {"DATE-OBS", std::string("2024-05-01")},
                         {"HISTORY", std::string("Background extraction")}});
    auto sm = metadata_from_header(siril, "x.fit");
    EXPECT_EQ(sm.processing_origin, "siril");
    EXPECT_EQ(sm.processing_evidence, std::vector<std::string>{"Siril with processing hint 'background extraction'"});
    EXPECT_EQ(meta({{"SWCREATE", std::string("Siril 1.2")}, {"DATE-OBS", std::string("2024-05-01")}}).processing_origin,
              std::nullopt);

    // With no capture keyword the file is taken as edited, and the program named in the header
    // serves as evidence.
    auto edited = meta({{"NAXIS", int64_t(2)}, {"SWCREATE", std::string("PixInsight 1.8")}});
    EXPECT_EQ(edited.processing_origin, "edited");
    EXPECT_EQ(edited.processing_evidence, std::vector<std::string>{"written by PixInsight 1.8"});
    // Nothing here points to a particular program, so the evidence falls back on the absence of
    // the capture keywords themselves.
    auto bare = meta({{"NAXIS", int64_t(2)}});
    EXPECT_EQ(bare.processing_origin, "edited");
    EXPECT_EQ(bare.processing_evidence, std::vector<std::string>{"no capture keywords (DATE-OBS, EXPTIME, IMAGETYP)"});
    // Several hints are collected, not just the first. STACKCNT=1 is listed here although it would
    // not make a stack, one of the two MIPS cards is enough for the stretch hint, and the blanks
    // around the program name are removed.
    auto all = meta({{"CREATOR", std::string(" GIMP 2.10 ")},
                     {"STACKCNT", int64_t(1)},
                     {"MIPS-HI", int64_t(4000)},
                     {"ROWORDER", std::string("TOP-DOWN")}});
    EXPECT_EQ(all.processing_evidence,
              (std::vector<std::string>{"written by GIMP 2.10", "STACKCNT=1", "stretch cutoffs (MIPS-FLO/MIPS-HI)",
                                        "ROWORDER=TOP-DOWN"}));
}

// Each capture program's file, written by the FITS library, reads to the same
// frame: a program's spellings missing from the reader's table leave a field
// empty here, or turn the raw frame into edited output.
TEST_F(FitsFiles, EveryCaptureProgramsDialectReadsAlike)
{
    using keldary::test::Dialect;
    // An empty optional means that the program writes nothing for that field, and the reader must
    // then leave it empty too. The table thus also fails if a field appears from nowhere.
    struct Case {
        const char* name;
        Dialect dialect;
        std::optional<std::string> frame_type;
        std::optional<std::string> instrument;
        std::optional<std::string> software;
        std::optional<double> ra_deg, dec_deg, site_lat, site_lon;
        std::optional<int64_t> binning;
    };
    // This program writes whole seconds only, so the position read back is 0h 42m 44s × 15 =
    // 10.68333 and 41° 16' 8" = 41.26889. The other dialects carry decimals and give 10.6847 and
    // 41.2687, too far apart for the tolerance of 1e-9.
    const double sgp_ra = (42.0 / 60 + 44.0 / 3600) * 15, sgp_dec = 41 + 16.0 / 60 + 8.0 / 3600;
    const Case cases[] = {
        {"N.I.N.A.", Dialect::Nina, "light", "ZWO ASI2600MM Pro", "N.I.N.A. 3.0.0.9001", 10.6847, 41.2687, 51.05, 13.74,
         1},
        {"Sequence Generator Pro", Dialect::Sgp, "light", "ZWO ASI2600MM Pro", "Sequence Generator Pro v4.2", sgp_ra,
         sgp_dec, 51.05, 13.74, std::nullopt},
        {"bare capture program", Dialect::Bare, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"observatory control, older spellings", Dialect::Observatory, "light", "ZWO ASI2600MM Pro",
         "Observatory Control 5.1", 10.6847, 41.2687, 51.05, 13.74, 2},
    };
    // One capture is shared by the dialects, so a difference between the results comes from the
    // spelling and not from the values.
    const keldary::test::Capture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = std::filesystem::path(dir.path().toStdString()) / (std::string(c.name) + ".fits");
        keldary::test::write_fits(path, keldary::test::keys_for(c.dialect, capture));
        const FrameMetadata m = read_frame_metadata(path);
        EXPECT_EQ(m.processing_origin, std::nullopt) << "a raw capture";
        EXPECT_EQ(m.captured_at, "2024-10-05T21:30:00.123456");
        EXPECT_EQ(m.exposure_seconds, 300.0);
        EXPECT_EQ(m.object, "M31");
        EXPECT_EQ(m.frame_type, c.frame_type);
        EXPECT_EQ(m.instrument, c.instrument);
        EXPECT_EQ(m.software, c.software);
        EXPECT_EQ(m.binning_x, c.binning);
        EXPECT_EQ(m.binning_y, c.binning);
        for (const auto& [what, got, expected] : {std::tuple{"right ascension", m.frame_ra_deg, c.ra_deg},
                                                  std::tuple{"declination", m.frame_dec_deg, c.dec_deg},
                                                  std::tuple{"site latitude", m.site_lat, c.site_lat},
                                                  std::tuple{"site longitude", m.site_lon, c.site_lon}}) {
            // Presence is compared before the value, because the next line dereferences the
            // result. A value that is missing or unexpected ends the test here.
            ASSERT_EQ(got.has_value(), expected.has_value()) << what;
            if (expected) EXPECT_NEAR(*got, *expected, 1e-9) << what;
        }
    }
    // Reads again the file the loop wrote for the last case, so the name here has to match that
    // case's name exactly. The fields below are the ones with older spellings that the shared
    // checks leave out.
    const FrameMetadata older = read_frame_metadata(std::filesystem::path(dir.path().toStdString()) /
                                                    "observatory control, older spellings.fits");
    EXPECT_EQ(older.telescope, "Esprit 100");
    EXPECT_EQ(older.offset, 40.0);
    EXPECT_EQ(older.ccd_temp_c, -9.8);
    EXPECT_EQ(older.set_temp_c, -10.0);
    EXPECT_EQ(older.pixel_size_um, 3.76);
    EXPECT_EQ(older.read_mode, "High Gain");
    EXPECT_EQ(older.object_alt, 62.5);
    EXPECT_EQ(older.site_elev_m, 112.0);
}

// A header holding any one spelling of the capture date, the exposure or the
// frame type is a raw capture and has that field read: the two judgements
// take their keywords from the same table.
TEST(FitsOrigin, EverySpellingOfACaptureKeywordMarksARawFrame)
{
    // The function tells whether the field was read, so that one loop can serve fields of
    // different types.
    struct Case {
        const char* name;
        Field field;
        Value value;
        std::function<bool(const FrameMetadata&)> read;
    };
    const Case cases[] = {
        {"capture date", Field::CaptureDate, std::string("2024-05-01T21:00:00"),
         [](const FrameMetadata& m) { return m.captured_at == "2024-05-01T21:00:00"; }},
        {"exposure", Field::Exposure, 30.0, [](const FrameMetadata& m) { return m.exposure_seconds == 30.0; }},
        {"frame type", Field::FrameType, std::string("Light"),
         [](const FrameMetadata& m) { return m.frame_type == FRAME_LIGHT; }},
    };
    for (const Case& c : cases) {
        // With an empty table the inner loop would run no checks and the test would pass without
        // having tested anything.
        ASSERT_FALSE(header_field(c.field).keys().empty()) << c.name;
        for (const HeaderKey& key : header_field(c.field).keys()) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::string(key.keyword));
            Header h;
            // NAXIS by itself makes the file count as edited, as the origin test shows. The
            // capture keyword added next is therefore the only thing that can make it raw.
            h.add("NAXIS", int64_t(2));
            h.add(std::string(key.keyword), c.value);
            const FrameMetadata m = metadata_from_header(h, "x.fits");
            EXPECT_EQ(m.processing_origin, std::nullopt);
            EXPECT_TRUE(c.read(m));
        }
    }
}

// A repeated keyword is read in two ways. The filter field takes the first card, "L"; the stored
// header keeps the place of the first card but the value of the last, "Ha". Comments, history,
// blank keywords and cards without a value are left out of the stored header, and history is
// reached through history_values instead.
TEST(FitsRawHeader, FirstPositionLastValue)
{
    auto h = header({{"SIMPLE", true},
                     {"FILTER", std::string("L")},
                     {"COMMENT", std::string("a note")},
                     {"GAIN", int64_t(100)},
                     {"", std::string("blank")},
                     {"HISTORY", std::string("done")},
                     {"UNDEF", std::monostate{}},
                     {"FILTER", std::string("Ha")},
                     {"EXPTIME", 300.0}});
    auto m = metadata_from_header(h, "x.fits");
    EXPECT_EQ(m.filter, "L");
    EXPECT_EQ(json_dumps(m.raw_header), R"({"SIMPLE": true, "FILTER": "Ha", "GAIN": 100, "EXPTIME": 300.0})");
    EXPECT_EQ(history_values(h), std::vector<std::string>{"done"});
}

TEST_F(FitsFiles, ReadsARealHeader)
{
    auto p = write("light.fits",
                   test::image_file({
                       card("IMAGETYP", quoted("Light Frame")),
                       card("DATE-OBS", quoted("2024-05-01T21:03:04.5")),
                       card("EXPTIME", "300.0 / seconds"),
                       card("FILTER", quoted("Ha  ")),
                       card("FILTER", quoted("OIII")),
                       card("OBJECT", quoted("It''s M 31")),
                       card("XBINNING", "1"),
                       card("GAIN", "1.2D2"),
                       card("COMMENT", "just a comment"),
                       card("HISTORY", "Registered"),
                       card("NOTE", quoted("a long text that goes on&")),
                       "CONTINUE  'and on'" + std::string(62, ' '),
                       card("UNDEF", "          / nothing"),
                       card("FLAG", "T"),
                   }));
    // The cards pass through several rules of the format: a doubled quote stands for one, blanks
    // at the end of a text are dropped, and the exponent letter D is read like E, so 1.2D2 is 120.
    // The width 4 and height 3 are the ones image_file gives by default.
    auto m = read_frame_metadata(p);
    EXPECT_EQ(m.file_name, "light.fits");
    EXPECT_EQ(m.frame_type, "light");
    EXPECT_EQ(m.captured_at, "2024-05-01T21:03:04.500000");
    EXPECT_EQ(m.exposure_seconds, 300.0);
    EXPECT_EQ(m.filter, "Ha");
    EXPECT_EQ(m.object, "It's M 31");
    EXPECT_EQ(m.binning_x, 1);
    EXPECT_EQ(m.gain, 120.0);
    EXPECT_EQ(m.image_width, 4);
    EXPECT_EQ(m.image_height, 3);
    EXPECT_EQ(m.processing_origin, std::nullopt);
    EXPECT_EQ(m.raw_header["FILTER"], "OIII");
    // The mark & at the end of a text is removed and the continuation is joined directly, with no
    // blank put in between: "goes on" and "and on" become "goes onand on".
    EXPECT_EQ(m.raw_header["NOTE"], "a long text that goes onand on");
    EXPECT_FALSE(m.raw_header.contains("UNDEF"));
    EXPECT_FALSE(m.raw_header.contains("COMMENT"));
    EXPECT_FALSE(m.raw_header.contains("CONTINUE"));
    EXPECT_EQ(m.raw_header["FLAG"], true);
    EXPECT_EQ(m.raw_header.begin().key(), "SIMPLE");
}

TEST_F(FitsFiles, ImageUnitChoice)
{
    using test::block;
    // NAXIS = 0 means that the primary unit has no image. When an image extension follows, its
    // header describes the frame; when none does, the primary header is used although it holds no
    // pixels.
    std::string primary = block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"), card("EXTEND", "T"),
                                 card("OBJECT", quoted("primary"))});
    std::string ext =
        block({card("XTENSION", quoted("IMAGE")), card("BITPIX", "16"), card("NAXIS", "2"), card("NAXIS1", "2"),
               card("NAXIS2", "2"), card("PCOUNT", "0"), card("GCOUNT", "1"), card("OBJECT", quoted("extension"))});
    // The 2 × 2 image of 16 bits needs only 8 bytes, but data is padded to a full block of 2880.
    std::string data(2880, '\0');
    EXPECT_EQ(read_frame_metadata(write("two.fits", primary + ext + data)).object, "extension");
    EXPECT_EQ(read_frame_metadata(write("one.fits", primary)).object, "primary");
}

TEST_F(FitsFiles, DamagedFilesRaiseClearErrors)
{
    std::string good = test::image_file({card("OBJECT", quoted("M 31"))});
    // The second argument leaves out the END card, so the header never says where it stops.
    std::string no_end = test::block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")}, false);
    std::string garbage;
    // The factor is odd, so the low bytes run through all 256 values in a fixed order. The file is
    // nonsense but the same in every run.
    for (int i = 0; i < 6000; ++i) garbage.push_back(char((i * 7919) & 0xff));
    const std::pair<const char*, std::string> cases[] = {
        {"empty.fits", ""},
        {"truncated.fits", good.substr(0, 1000)},
        {"no_end.fits", no_end},
        {"text.fits", "this is not a FITS file at all\n"},
        {"garbage.fits", garbage},
        {"absurd.fits", test::block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "-3")})},
    };
    for (const auto& [name, bytes] : cases) {
        auto p = write(name, bytes);
        // Only FitsError is caught. Another exception would end the test as a failure, and reading
        // without an error is reported by name, so a damaged file has just one accepted outcome.
        try {
            read_frame_metadata(p);
            ADD_FAILURE() << name << " was read";
        } catch (const FitsError& e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << name;
        }
    }
    EXPECT_THROW(read_frame_metadata(std::filesystem::path(dir.path().toStdString()) / "missing.fits"), FitsError);
    // A path that looks like cfitsio's extended syntax is taken literally.
    EXPECT_THROW(read_frame_metadata(std::filesystem::path(dir.path().toStdString()) / "light.fits[1]"), FitsError);
}

// Headers are read from the file's leading blocks held in memory where those
// can answer; every file must come out as the disk-file reader makes it: the
// same cards, or the same error.
TEST_F(FitsFiles, LeadingBlocksReadLikeTheFileItself)
{
    using test::block;
    // The extra cards set the length of the header. With five cards of its own and END, 130 extra
    // make 136 cards, which fill four blocks of 36; 170 make 176 and need five. The extension
    // after it thereby moves from inside the leading blocks to beyond them.
    auto primary = [](const std::string& naxis, int extra_cards) {
        std::vector<std::string> cards{card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", naxis),
                                       card("EXTEND", "T"), card("OBJECT", quoted("primary"))};
        for (int i = 0; i < extra_cards; ++i) cards.push_back(card("K" + std::to_string(i), std::to_string(i)));
        return block(cards);
    };
    std::string ext =
        block({card("XTENSION", quoted("IMAGE")), card("BITPIX", "16"), card("NAXIS", "2"), card("NAXIS1", "2"),
               card("NAXIS2", "2"), card("PCOUNT", "0"), card("GCOUNT", "1"), card("OBJECT", quoted("extension"))});
    std::vector<std::string> many;
    // Two hundred cards take more than five blocks, so this header does not fit into a single
    // block and has to be read on.
    for (int i = 0; i < 200; ++i) many.push_back(card("KEY" + std::to_string(i), quoted("value " + std::to_string(i))));
    std::string good = test::image_file({card("OBJECT", quoted("M 31"))});
    std::string gzipped;
    {
        // A compressed file begins with different bytes than a plain one. It is made with zlib
        // under a temporary name and read back whole, so that the case table can hold it like any
        // other content.
        const auto gz_path = std::filesystem::path(dir.path().toStdString()) / "gz.tmp";
        gzFile gz = gzopen(gz_path.c_str(), "wb");
        ASSERT_TRUE(gz);
        gzwrite(gz, good.data(), unsigned(good.size()));
        gzclose(gz);
        std::ifstream in(gz_path, std::ios::binary);
        gzipped.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The cases are not sorted into good and bad. What matters is that both routes give the same
    // result, so a file may be added here without knowing whether the library accepts it.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"small.fits", good},
        {"pixels.fits", test::image_file({card("OBJECT", quoted("M 31"))}, 300, 200)},
        {"long-header.fits", test::image_file(many)},
        {"ext-inside.fits", primary("0", 0) + ext + std::string(2880, '\0')},
        {"ext-in-leading-blocks.fits", primary("0", 130) + ext + std::string(2880 * 3, '\0')},
        {"ext-past-leading-blocks.fits", primary("0", 170) + ext + std::string(2880 * 3, '\0')},
        {"ext-header-cut.fits", primary("0", 170) + ext.substr(0, 1000)},
        {"primary-only.fits", primary("0", 0)},
        {"primary-and-junk.fits", primary("0", 0) + "not another unit"},
        {"primary-and-long-junk.fits", primary("0", 0) + std::string(20000, 'x')},
        {"gzipped.fits", gzipped},
        {"empty.fits", ""},
        {"truncated.fits", good.substr(0, 1000)},
        {"no-end.fits", block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")}, false)},
        {"no-end-long.fits", block(many, false) + std::string(2880 * 4, ' ')},
        {"text.fits", "this is not a FITS file at all\n"},
        {"absurd.fits", block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "-3")})},
        // Plain primary headers, read without the library where they are
        // plain enough, and otherwise by it: either way alike.
        {"fixed-format.fits",
         block({std::string("SIMPLE  =                    T / conforms") + std::string(42, ' '),
                card("BITPIX", "16 / bits"), card("NAXIS", "1"), card("NAXIS1", "10"),
                card("OBJECT", quoted("M 31    ") + " / target"), card("EXPTIME", "300.0")})},
        {"blank-cards.fits",
         test::image_file({card("OBJECT", quoted("M 31")), card(""), card("GAIN", "100"), card(""), card("")})},
        {"comments-and-history.fits",
         test::image_file({card("COMMENT"), "COMMENT   spaced text" + std::string(59, ' '),
                           "HISTORY a step" + std::string(66, ' '), card("FILTER", quoted("Ha"))})},
        {"continued.fits",
         test::image_file({card("LONGSTR", quoted("first part &")), "CONTINUE  'second part'" + std::string(57, ' '),
                           card("CONTINUE", ""), card("OBJECT", quoted("NGC 7000"))})},
        {"hierarch.fits",
         test::image_file({"HIERARCH ESO DET TEMP = -10.5 / detector" + std::string(40, ' '),
                           card("object", quoted("lower-case keyword"))})},
        {"repeated-keyword.fits", test::image_file({card("GAIN", "100"), card("OFFSET", "5"), card("GAIN", "120")})},
        {"end-with-text.fits", test::image_file({"END     junk" + std::string(68, ' '), card("OBJECT", quoted("x"))})},
        {"lower-case-end.fits", test::image_file({card("end"), card("OBJECT", quoted("x"))})},
        {"simple-false.fits",
         block({card("SIMPLE", "F"), card("BITPIX", "8"), card("NAXIS", "1"), card("NAXIS1", "1")})},
        {"bitpix-odd.fits", block({card("SIMPLE", "T"), card("BITPIX", "7"), card("NAXIS", "1"), card("NAXIS1", "1")})},
        {"axis-missing.fits",
         block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "1"),
                card("OBJECT", quoted("x"))})},
        {"axis-real.fits",
         block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "1"), card("NAXIS1", "1.0")})},
        {"axis-negative.fits",
         block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "1"), card("NAXIS1", "-1")})},
        {"axis-huge.fits",
         block({card("SIMPLE", "T"), card("BITPIX", "-64"), card("NAXIS", "3"), card("NAXIS1", "2000000000"),
                card("NAXIS2", "2000000000"), card("NAXIS3", "9")})},
        {"odd-scaling.fits",
         test::image_file({card("BSCALE", quoted("one")), card("BZERO", "0"), card("BLANK", "1.5")})},
        {"zero-scale.fits", test::image_file({card("BSCALE", "0"), card("BZERO", "32768")})},
        {"random-groups.fits",
         block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "0"), card("NAXIS2", "2"),
                card("GROUPS", "T"), card("PCOUNT", "0"), card("GCOUNT", "1")})},
        {"axis-count-again.fits", test::image_file({card("NAXIS", "3"), card("BITPIX", "-32")})},
        {"tab-byte.fits", test::image_file({card("OBJECT", quoted("M\t31"))})},
        {"latin1-byte.fits", test::image_file({card("OBSERVER", quoted("J\xf6rg"))})},
    };
    // A byte outside printable ASCII at each place within eight, the bytes
    // around the edges of the printable range among them.
    for (const unsigned char stray : {0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff}) {
        // Moving the byte through eight neighbouring places puts it at each position within a
        // group of eight, so a test that looks at eight bytes at once cannot miss one of them.
        for (int place = 0; place < 8; ++place) {
            char name[48];
            std::snprintf(name, sizeof name, "stray-%02x-at-%d.fits", stray, place);
            cases.emplace_back(
                name, test::image_file({card("OBJECT", quoted(std::string(size_t(place), 'M') + char(stray) + "31"))}));
        }
    }
    // Turns either result into one text: the keywords and values in their order, or the error
    // message. The prefix keeps a header without cards apart from an error, and equal texts mean
    // equal behaviour.
    auto outcome = [](const std::filesystem::path& p) {
        try {
            std::string out = "read:";
            for (const auto& c : read_header(p).cards) out += " " + c.keyword + "=" + value_text(c.value);
            return out;
        } catch (const FitsError& e) {
            return std::string("error: ") + e.what();
        }
    };
    for (const auto& [name, bytes] : cases) {
        const auto p = write(name, bytes);
        // The switch applies to the reads that follow, so the order is off, read, on, read. It
        // ends switched on, as later tests expect.
        set_leading_block_reads(false);
        const std::string from_disk = outcome(p);
        set_leading_block_reads(true);
        EXPECT_EQ(outcome(p), from_disk) << name;
    }
    const auto folder = std::filesystem::path(dir.path().toStdString());
    // A missing file and a folder have no bytes to put in the table, so they are compared here;
    // their error messages must agree as well.
    for (const auto& p : {folder / "missing.fits", folder}) {
        set_leading_block_reads(false);
        const std::string from_disk = outcome(p);
        set_leading_block_reads(true);
        EXPECT_EQ(outcome(p), from_disk) << p;
    }
    // Equal results could also be two equal errors. These checks make sure that the extension was
    // really found, on either side of the limit of the leading blocks.
    for (const char* name : {"ext-in-leading-blocks.fits", "ext-past-leading-blocks.fits"})
        EXPECT_NE(outcome(folder / name).find("OBJECT=extension"), std::string::npos) << name;
}

// Every byte of a name the file system allows reaches the file unchanged:
// none of the FITS library's own file-name syntax (extensions in brackets,
// filters in parentheses, "!" to overwrite, "~" for home, "-" for the standard
// input, backslashes as separators) applies to a user's file, whether the
// header is read from the leading blocks or by the library from disk.
TEST_F(FitsFiles, NamesTheLibraryWouldReadAsSyntaxAreReadAsTheyAre)
{
    std::vector<std::string> long_cards{card("OBJECT", quoted("M 31"))};
    // With the five cards image_file puts first, the OBJECT card and END, the header has 207 cards
    // and fills six blocks, or 17,280 bytes.
    for (int i = 0; i < 200; ++i) long_cards.push_back(card("KEY" + std::to_string(i), std::to_string(i)));
    const std::string small = test::image_file({card("OBJECT", quoted("M 31"))});
    // A header running past the leading blocks is always read from disk.
    const std::string past_leading_blocks = test::image_file(long_cards);
    const char* names[] = {
        "back\\slash.fits", "bracket[1].fits", "a.fits[1]",   "paren(2).fits", "filter[col x].fits",
        "!bang.fits",       "bang!.fits",      "~tilde.fits", "-dash.fits",    "-",
        "mem:x.fits",       "file:y.fits",     "a.fits.gz",   "sp ace +.fits",
    };
    const auto folder = std::filesystem::path(dir.path().toStdString());
    for (const char* name : names) {
        // The table holds pointers, so the label below can tell the two contents apart by address
        // instead of comparing thousands of bytes.
        for (const auto* bytes : {&small, &past_leading_blocks}) {
            for (const bool leading : {true, false}) {
                SCOPED_TRACE(std::string(name) + (bytes == &small ? " small" : " long") +
                             (leading ? " leading blocks" : " from disk"));
                // The file is written anew for each combination and removed afterwards, so a read
                // cannot succeed by finding a file left from another one.
                const auto p = write(name, *bytes);
                set_leading_block_reads(leading);
                // The error is caught and reported instead of leaving the loop, so that the switch
                // is turned on again and the file removed even when a name is refused.
                try {
                    const auto m = read_frame_metadata(p);
                    EXPECT_EQ(m.object, "M 31");
                    EXPECT_EQ(m.file_name, name);
                } catch (const FitsError& e) {
                    ADD_FAILURE() << e.what();
                }
                set_leading_block_reads(true);
                std::filesystem::remove(p);
            }
        }
    }
    // A relative name is one in the working folder, a leading "~" included.
    const auto before = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back at the end, or the tests
    // after this one would start in a folder that is about to be deleted.
    std::filesystem::current_path(folder);
    for (const char* name : {"~", "~home.fits", "-", "!x.fits"}) {
        SCOPED_TRACE(name);
        // The file is written through its full path but read by the bare name, so only the reader
        // has to deal with the leading character.
        write(name, past_leading_blocks);
        set_leading_block_reads(false);
        try {
            EXPECT_EQ(read_frame_metadata(name).object, "M 31");
        } catch (const FitsError& e) {
            ADD_FAILURE() << e.what();
        }
        set_leading_block_reads(true);
    }
    std::filesystem::current_path(before);
}

// The stored header written straight from the cards is the text of the tree.
TEST(RawHeaderText, IsTheTextOfTheStoredHeaderTree)
{
    // The cases hold what the two writers could treat differently: the form of reals such as 1e-05
    // and 1e16, quotes, backslashes and control characters, letters beyond ASCII, repeated
    // keywords, and cards that leave no trace. The last case repeats a keyword whose first card
    // had no value, where place and value come from different cards.
    const std::vector<std::pair<std::string, Header>> cases{
        {"empty", header({})},
        {"every type",
         header({{"SIMPLE", true},
                 {"NAXIS", int64_t(2)},
                 {"EXPTIME", 300.0},
                 {"GAIN", 1e-05},
                 {"BIG", 1e16},
                 {"OBJECT", std::string("M 31")},
                 {"UNDEF", std::monostate{}},
                 {"NO", false}})},
        {"comments and blanks",
         header({{"COMMENT", std::string("a note")},
                 {"HISTORY", std::string("done")},
                 {"", std::string("blank")},
                 {"A", int64_t(1)}})},
        {"repeated keyword keeps its first place and last value",
         header({{"A", int64_t(1)},
                 {"B", std::string("x")},
                 {"A", std::string("again")},
                 {"C", 2.5},
                 {"B", std::monostate{}}})},
        {"escapes and other scripts",
         header({{"Q", std::string("it's \"quoted\" \\ back")},
                 {"U", std::string("Caf\u00e9 \u2013 \U0001F52D")},
                 {"CTRL", std::string("tab\there")},
                 {"HIERARCH long.key", std::string("v")}})},
        {"a delete character and a quote at a word's end",
         header({{"DEL", std::string("a\x7f")}, {"QEND", std::string("1234567\"")}, {"K\\", int64_t(-7)}})},
        {"a keyword repeated after an undefined first card",
         header({{"U", std::monostate{}}, {"A", 1.5}, {"U", std::string("late")}, {"A", -0.25}})},
    };
    // Written from the cards as they were added, and from a header indexed
    // for its look-ups (as the reader hands it over), alike.
    for (auto [name, h] : cases) {
        EXPECT_EQ(raw_header_text(h), json_dumps(raw_header_dict(h))) << name;
        // The index helps look-ups and must not change the order or the number of members written.
        // The header is a copy made by the loop, so the table itself stays as it was.
        h.index();
        EXPECT_EQ(raw_header_text(h), json_dumps(raw_header_dict(h))) << name << ", indexed";
    }
}

TEST_F(FitsFiles, MetadataForStoringDiffersOnlyInTheHeaderItsForm)
{
    // The repeated OBJECT, the empty HISTORY and the sixty comments are there because the stored
    // header treats them specially, so the text route has to apply the same rules as the tree.
    std::vector<std::string> cards{card("OBJECT", quoted("M 31")), card("EXPTIME", "300."), card("HISTORY", ""),
                                   card("DATE-OBS", quoted("2024-10-05T21:30:00"))};
    for (int i = 0; i < 60; ++i) cards.push_back(card("COMMENT", quoted("note " + std::to_string(i))));
    cards.push_back(card("OBJECT", quoted("M 31 again")));
    const auto p = write("store.fits", test::image_file(cards));
    const auto tree = read_frame_metadata(p);
    auto text = read_frame_metadata_for_storing(p);
    EXPECT_EQ(json_dumps(text.raw_header), json_dumps(tree.raw_header));
    // Equal output alone would not show which route was taken. The header must really hold
    // ready-made text, or the test would compare the tree with itself.
    ASSERT_TRUE(preserialised_text(text.raw_header));
    text.raw_header = tree.raw_header;
    EXPECT_EQ(text.object, tree.object);
    EXPECT_EQ(text.captured_at, tree.captured_at);
    EXPECT_EQ(text.exposure_seconds, tree.exposure_seconds);
    EXPECT_EQ(text.processing_evidence, tree.processing_evidence);
}

TEST_F(FitsFiles, AbsurdSizesAndWrongTypesDoNotCrash)
{
    // The two axes multiply to about 1e21, beyond what 64 bits can hold (about 1.8e19). The other
    // cards carry the wrong type or a number too large for a double.
    auto p = write("huge.fits",
                   test::block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"),
                                card("NAXIS1", "999999999999"), card("NAXIS2", "999999999"),
                                card("EXPTIME", quoted("long")), card("DATE-OBS", "12"), card("RA", "1E999")}));
    try {
        auto m = read_frame_metadata(p);
        // If the file is read, unusable values must leave their fields empty, and the header must
        // still be writable as JSON in spite of the number that is not finite.
        EXPECT_EQ(m.exposure_seconds, std::nullopt);
        EXPECT_EQ(m.captured_at, std::nullopt);
        EXPECT_EQ(m.frame_ra_deg, std::nullopt);
        EXPECT_NO_THROW(json_dumps(m.raw_header));
    } catch (const FitsError&) {
        // Refusing the file is as good as reading its header.
    }
}

TEST_F(FitsFiles, HierarchAndOddValues)
{
    // Written by hand, as this kind of card does not keep its keyword within the first eight
    // places. The text is filled up to 80 bytes so that the cards after it stay aligned.
    std::string hierarch = "HIERARCH ESO DET DIT = 1.5 / long keyword";
    hierarch.resize(80, ' ');
    auto p = write("odd.fits",
                   test::image_file({
                       hierarch,
                       card("CPLX", "(1.0, 2.0)"),
                       card("BIGINT", "123456789012345678901234"),
                       card("NOQUOTE", "'unterminated"),
                       card("OBJCTRA", quoted("12 30 00")),
                       card("OBJCTDEC", quoted("-00:30")),
                   }));
    auto m = read_frame_metadata(p);
    // The word HIERARCH is not part of the stored name; the rest of the keyword is, with its
    // blanks.
    EXPECT_EQ(m.raw_header["ESO DET DIT"], 1.5);
    EXPECT_EQ(m.raw_header["CPLX"], "(1.0, 2.0)");
    // Twenty-four digits do not fit into 64 bits, so the number is kept as a real and loses its
    // last digits instead of being refused.
    EXPECT_TRUE(m.raw_header["BIGINT"].is_number_float());
    EXPECT_EQ(m.raw_header["NOQUOTE"], "unterminated");
    // 12h 30m is 12.5 × 15 = 187.5 degrees. The declination below is -0.5, with the minus taken
    // from "-00".
    EXPECT_DOUBLE_EQ(*m.frame_ra_deg, 187.5);
    EXPECT_DOUBLE_EQ(*m.frame_dec_deg, -0.5);
}

TEST(FitsAngles, SexagesimalEdges)
{
    // Wraps a text as a header value, since the parser takes a pointer to a value. The value lives
    // until the call has returned its result.
    auto angle = [](const char* t) {
        Value v = std::string(t);
        return parse_angle(&v);
    };
    // Worked out as 10 + 30/60 + 36/3600 = 10.51. The cases after it set the limits: a sign may
    // stand apart from its digits and a run of separators counts as one, but a decimal point
    // within the parts, a fourth part or a stray colon at the end is refused.
    EXPECT_DOUBLE_EQ(*angle("10 30 36"), 10.51);
    EXPECT_DOUBLE_EQ(*angle("- 1 30"), -1.5);
    EXPECT_DOUBLE_EQ(*angle("1::30"), 1.5);
    EXPECT_DOUBLE_EQ(*angle("1 30 "), 1.5);
    EXPECT_EQ(angle("1 30 :"), std::nullopt);
    EXPECT_EQ(angle("1. 30"), std::nullopt);
    EXPECT_EQ(angle("1 30 15 5"), std::nullopt);
    EXPECT_DOUBLE_EQ(*angle(" -12.25 "), -12.25);
    // So many digits exceed the range of a double. The result must be no angle, not infinity.
    EXPECT_EQ(angle(std::string(5000, '1').c_str()), std::nullopt);
}

TEST_F(FitsFiles, BytesOfAnotherEncodingAreDecodedOnceForColumnsAndHeader)
{
    // A capture program that writes Latin-1: "Méridien" with a single 0xE9 byte.
    auto p = write("latin1.fits",
                   test::image_file({
                       card("OBJECT", quoted("M\xe9ridien")), card("INSTRUME", quoted("Cam\xff")),
                       card("TELESCOP", quoted("Refractor \xc3\xa9")),  // UTF-8 stays as it is
                   }));
    auto m = read_frame_metadata(p);
    // These three bytes are the UTF-8 form of U+FFFD, the replacement character. The single
    // Latin-1 byte is not valid UTF-8 and becomes this character; it is not guessed to be an
    // accented letter.
    const std::string replaced = "M\xef\xbf\xbdridien";
    ASSERT_TRUE(m.object);
    EXPECT_EQ(*m.object, replaced);
    // Field and stored header have to hold the same text. Decoding one of them separately, or
    // decoding twice, would let them drift apart.
    EXPECT_EQ(m.raw_header["OBJECT"], replaced);
    EXPECT_EQ(m.instrument, std::string("Cam\xef\xbf\xbd"));
    EXPECT_EQ(m.raw_header["INSTRUME"], *m.instrument);
    EXPECT_EQ(m.telescope, std::string("Refractor \xc3\xa9"));
    // JSON is written in ASCII, so the replacement character appears as an escape of six
    // characters.
    EXPECT_EQ(json_dumps(m.raw_header["OBJECT"]), R"("M\ufffdridien")");
}

// A file shorter than the data its headers declare is still being written or
// was cut short: it is read, and marked incomplete with what it holds. The
// padding after the last unit's data is not asked for.
TEST_F(FitsFiles, FilesShorterThanTheirDeclaredDataAreIncomplete)
{
    using test::block;
    // These cards make the frame a raw capture. Without them it would count as edited, and the
    // exposure checked for each case would not be there to read.
    const std::vector<std::string> light{card("IMAGETYP", quoted("LIGHT")), card("EXPTIME", "300.0"),
                                         card("DATE-OBS", quoted("2024-10-05T21:30:00"))};
    auto primary = [&](const std::string& bitpix, int width, int height, std::vector<std::string> more = {}) {
        std::vector<std::string> cards{card("SIMPLE", "T"), card("BITPIX", bitpix), card("NAXIS", "2"),
                                       card("NAXIS1", std::to_string(width)), card("NAXIS2", std::to_string(height))};
        cards.insert(cards.end(), light.begin(), light.end());
        cards.insert(cards.end(), more.begin(), more.end());
        return block(cards);
    };
    const std::string empty_primary = block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"),
                                             card("EXTEND", "T"), light[0], light[1], light[2]});
    // PCOUNT and GCOUNT have the values of a plain unit, so the declared data is width × height ×
    // 2 bytes: 100 × 50 gives 10,000, and the table of 8 × 2 gives 32.
    auto extension = [&](const std::string& kind, int width, int height) {
        std::vector<std::string> cards{card("XTENSION", quoted(kind)),
                                       card("BITPIX", "16"),
                                       card("NAXIS", "2"),
                                       card("NAXIS1", std::to_string(width)),
                                       card("NAXIS2", std::to_string(height)),
                                       card("PCOUNT", "0"),
                                       card("GCOUNT", "1")};
        cards.insert(cards.end(), light.begin(), light.end());
        return block(cards);
    };
    const std::string header16 = primary("16", 300, 200);
    // 120,000 bytes of pixels after a header of 2880 make the 122,880 named in the messages. The
    // remainder by 2880 is 1920, so the padding is 960 bytes.
    const uint64_t data16 = 2 * 300 * 200;
    const std::string pixels16(data16, '\0');
    const std::string padding16(2880 - data16 % 2880, '\0');
    const uint64_t big = 2880 + 4ULL * 6248 * 4176;
    const std::string ext = extension("IMAGE", 100, 50);
    // In random groups the first axis is 0 and is left out of the product. Each of the 3 groups
    // has 2 parameters and 4 values of one byte, so the data is 3 × (2 + 4) = 18 bytes and the
    // whole file 2898.
    const std::string groups =
        block({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "0"), card("NAXIS2", "4"),
               card("GROUPS", "T"), card("PCOUNT", "2"), card("GCOUNT", "3"), light[0], light[1], light[2]});
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> evidence;  // absent: the file is whole
    };
    // The expected size grows with the units found. With the table, 2880 + 120,000 + 960 + 2880 +
    // 32 = 126,752, so the padding counts once another unit follows it. Where an extension is cut
    // off before its END card its data size is unknown, and the message says "at least". Its
    // eleven cards take 880 bytes, which is why 400 bytes cut it short and 1000 do not.
    const Case cases[] = {
        {"whole and padded", header16 + pixels16 + padding16, std::nullopt},
        {"whole without the last padding", header16 + pixels16, std::nullopt},
        {"part of the padding", header16 + pixels16 + padding16.substr(0, 100), std::nullopt},
        {"bytes after the data that begin no unit", header16 + pixels16 + padding16 + "trailing text", std::nullopt},
        {"header only", header16, "the file holds 2880 of the 122880 bytes its header declares"},
        {"two fifths of the data", header16 + pixels16.substr(0, data16 * 2 / 5),
         "the file holds 50880 of the 122880 bytes its header declares"},
        {"one byte short", header16 + pixels16.substr(1),
         "the file holds 122879 of the 122880 bytes its header declares"},
        {"a large float image with its first bytes", primary("-32", 6248, 4176) + std::string(1000, '\0'),
         "the file holds 3880 of the " + std::to_string(big) + " bytes its header declares"},
        {"no image at all", empty_primary, std::nullopt},
        {"image extension whole", empty_primary + ext + std::string(10000, '\0'), std::nullopt},
        {"image extension header only", empty_primary + ext,
         "the file holds 5760 of the 15760 bytes its header declares"},
        {"image extension cut in its header", empty_primary + ext.substr(0, 400),
         "the file holds 3280 of at least 5760 bytes its header declares"},
        {"image extension cut after its END card", empty_primary + ext.substr(0, 1000),
         "the file holds 3880 of the 15760 bytes its header declares"},
        {"a table after a whole image",
         header16 + pixels16 + padding16 + extension("BINTABLE", 8, 2) + std::string(32, 'x'), std::nullopt},
        {"a table after a whole image, cut short",
         header16 + pixels16 + padding16 + extension("BINTABLE", 8, 2) + std::string(10, 'x'),
         "the file holds 126730 of the 126752 bytes its header declares"},
        {"random groups whole", groups + std::string(18, '\0'), std::nullopt},
        {"random groups short", groups + std::string(17, '\0'),
         "the file holds 2897 of the 2898 bytes its header declares"},
        {"a stack being written", primary("16", 300, 200, {card("NCOMBINE", "20")}),
         "the file holds 2880 of the 122880 bytes its header declares"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used for each case, so a result kept by path from the case before would
        // show up as a wrong byte count.
        const auto path = write("frame.fits", c.bytes);
        // Ways 4 to 6: the file's first bytes read ahead by the caller (none,
        // a few, as many as one read gives), the rest read on from there.
        for (int way = 0; way < 7; ++way) {
            SCOPED_TRACE(way);
            FrameMetadata m;
            // Ways 0 and 1 give the reader a path, the others an open descriptor. The results are
            // checked by the same lines below, so the judgement may not depend on the way in.
            if (way == 0) m = read_frame_metadata(path);
            if (way == 1) m = read_frame_metadata_for_storing(path);
            if (way >= 2) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                // Way 3: the file's size given as the caller asked it.
                std::string text;
                // This way gives no size, so the reader has to find it from the descriptor.
                if (way == 2) m = read_frame_metadata_for_storing(fd, path);
                if (way == 3) m = read_frame_fields_for_storing(fd, path, c.bytes.size(), text);
                if (way >= 4) {
                    std::vector<char> first(LEADING_READ_BYTES, '\0');
                    // Way 4 passes no bytes, way 5 at most 100, which end inside the second card,
                    // and way 6 a full buffer. The reader must carry on from any of these points.
                    const size_t wanted = way == 4 ? 0
                        : way == 5                 ? std::min<size_t>(100, c.bytes.size())
                                                   : first.size();
                    // pread leaves the descriptor's own position where it was, so the reader
                    // starts from the same state as in the other ways.
                    const ssize_t read = ::pread(fd, first.data(), wanted, 0);
                    ASSERT_GE(read, 0);
                    // The count passed is the number of bytes really read, not the size of the
                    // buffer. For a short file the rest of the buffer is only zeros and must not
                    // be taken as content.
                    m = read_frame_fields_for_storing(fd, path, c.bytes.size(), text, first.data(), size_t(read));
                }
                ::close(fd);
            }
            // The header's own fields are read either way.
            EXPECT_EQ(m.exposure_seconds, 300.0);
            if (c.evidence) {
                // Being incomplete comes before any other origin: the stack being written has
                // NCOMBINE=20 and would otherwise be integrated.
                EXPECT_EQ(m.processing_origin, ORIGIN_INCOMPLETE);
                EXPECT_EQ(m.processing_evidence, std::vector<std::string>{*c.evidence});
            } else {
                // Only this one origin is ruled out here, as the table is about the length of the
                // file.
                EXPECT_NE(m.processing_origin, ORIGIN_INCOMPLETE);
            }
        }
    }
}

// A reading thread writes each header over the cards of the one before: a
// header read after another must come out as if read first, whatever the
// one before held at the same places (texts where it has none, more cards,
// continued texts, cards without a value).
TEST_F(FitsFiles, HeadersReadOneAfterAnotherComeOutAsIfReadFirst)
{
    // With its quotes the text is 67 bytes, which fits on one card beside the ten bytes before the
    // value, so no continuation is needed.
    const std::string long_text = quoted("a text far longer than fifteen letters, kept in memory of its own");
    struct Case {
        const char* name;
        std::vector<std::string> cards;
    };
    // The order of the cases is part of the test, because each header is read over the remains of
    // the one before. Long texts come first, then cards with no value at the same places, then
    // comments, a continued text, a very short header and a long one again.
    const std::vector<Case> cases{
        {"long texts everywhere",
         {card("OBJECT", long_text), card("FILTER", long_text), card("INSTRUME", long_text),
          card("TELESCOP", long_text), card("COMMENT"), card("HISTORY", ""), card("EXPTIME", "300.0"),
          card("IMAGETYP", quoted("Light Frame")), card("DATE-OBS", quoted("2024-10-05T21:30:00")),
          card("SWCREATE", long_text), card("GAIN", long_text), card("OFFSET", long_text), card("CCD-TEMP", long_text),
          card("XBINNING", long_text), card("BAYERPAT", long_text), card("READOUTM", long_text)}},
        {"no values where texts were",
         {card("OBJECT"), card("FILTER", "/ only a comment"), card("INSTRUME", "T"), card("TELESCOP", "12"),
          card("NOTEXT"), card("NOVALUE"), card("EXPTIME", "60"), card("IMAGETYP", quoted("Dark"))}},
        {"comments at the places of values",
         {card("COMMENT"), std::string("COMMENT   written by hand, a long line of commentary") + std::string(28, ' '),
          std::string("HISTORY   calibrated") + std::string(60, ' '), card("FILTER", quoted("Ha")),
          card("EXPTIME", "120.5")}},
        {"a text continued",
         {card("OBJECT", quoted("NGC 7000 and the Pelican &")), card("CONTINUE", quoted(" nebula together")),
          card("FILTER", quoted("OIII")), card("EXPTIME", "1.5E2")}},
        {"fewer cards", {card("EXPTIME", "30")}},
        {"many cards again",
         {card("OBJECT", quoted("M31")), card("FILTER", long_text), card("INSTRUME", quoted("ZWO ASI2600MM Pro")),
          card("TELESCOP", long_text), card("COMMENT"), card("EXPTIME", "300.0"), card("HIERARCH ESO DET", "5"),
          card("SWCREATE", quoted("N.I.N.A. 3.0")), card("GAIN", "100"), card("OFFSET", "50"),
          card("CCD-TEMP", "-10.0"), card("XBINNING", "1"), card("BAYERPAT", quoted("RGGB")),
          card("READOUTM", quoted("High gain")), card("DATE-OBS", quoted("2024-10-06T01:02:03.5"))}},
    };
    using Read = StoredRead;
    const auto read = read_for_storing;
    const auto fields = stored_fields;
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < cases.size(); ++i)
        paths.push_back(write("frame-" + std::to_string(i) + ".fits", test::image_file(cases[i].cards)));
    // Each file read first, on a thread of its own.
    std::vector<Read> first(cases.size());
    // Each thread is joined before the next one starts. The reads do not overlap, and each begins
    // with whatever a new thread begins with, so these results serve as the measure for the later
    // ones.
    for (size_t i = 0; i < cases.size(); ++i) std::thread([&, i] { first[i] = read(paths[i]); }).join();
    // Then all on one thread, one after the other, twice round.
    std::thread([&] {
        // The second round also lets the first header follow the last one, a step that one round
        // would not contain.
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(cases[i].name);
                const Read after = read(paths[i]);
                // The stored text and the fields are compared separately, since a left-over value
                // could get into one and not into the other.
                EXPECT_EQ(after.header, first[i].header);
                EXPECT_EQ(fields(after.fields), fields(first[i].fields));
            }
    }).join();
    // The header as stored is the one of a header read through the tree.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(first[i].header, json_dumps(read_frame_metadata(paths[i]).raw_header));
    }
    // Written out in full for the case most likely to show left-overs. OBJECT and FILTER have no
    // value here although the header before had long texts there, so neither may appear, and the
    // same holds for NOTEXT and NOVALUE. The first five members come from image_file.
    EXPECT_EQ(first[1].header,
              R"({"SIMPLE": true, "BITPIX": 8, "NAXIS": 2, "NAXIS1": 4, "NAXIS2": 3, )"
              R"("INSTRUME": true, "TELESCOP": 12, "EXPTIME": 60, "IMAGETYP": "Dark"})");
}

// A capture program's headers mostly repeat each other card for card; the
// header read after another reads as if it were read first, however little
// or much of it differs, and wherever the difference lies.
TEST_F(FitsFiles, AHeaderReadAfterOneOfTheSameMakingReadsAsIfReadFirst)
{
    // The places in this list matter: the cases below replace cards by number, counting from 0, so
    // that 2 is DATE-OBS, 4 INSTRUME, 8 FILTER, 9 OBJECT and 10 SITELAT. A card put in between
    // shifts them.
    const std::vector<std::string> common{card("IMAGETYP", quoted("LIGHT")),
                                          card("EXPTIME", "300.0"),
                                          card("DATE-OBS", quoted("2024-10-05T21:30:00.123")),
                                          card("GAIN", "100"),
                                          card("INSTRUME", quoted("ZWO ASI6200MM Pro")),
                                          card("RA", "10.684708"),
                                          card("DEC", "41.268750"),
                                          card("OBJCTRA", quoted("00 42 44")),
                                          card("FILTER", quoted("Ha")),
                                          card("OBJECT", quoted("M31")),
                                          card("SITELAT", "50.5"),
                                          card("SWCREATE", quoted("N.I.N.A. 3.1")),
                                          card("COMMENT", "  a note on the frame"),
                                          card("HISTORY", "  a step made")};
    // Works on a copy and puts the new cards where the old ones were taken out. Replacing one card
    // by two makes the list longer: at 5, FOCALLEN and the old RA card in place of RA amount to an
    // insertion. The end of the removed range is held to the end of the list.
    auto with = [&](std::vector<std::string> cards, size_t at, std::vector<std::string> instead, size_t replaced = 1) {
        cards.erase(cards.begin() + long(at), cards.begin() + long(std::min(at + replaced, cards.size())));
        cards.insert(cards.begin() + long(at), instead.begin(), instead.end());
        return cards;
    };
    auto prefix = [&](size_t n) { return std::vector<std::string>(common.begin(), common.begin() + long(n)); };
    // What the thread reads between the two.
    enum Between {
        NOTHING,
        A_HEADER_KEPT,          // another header, kept by its reader
        THE_SECOND_FOR_A_TREE,  // the second file, read into a tree of its header
    };
    // The setting for what is read in between defaults to nothing, so most cases need only their
    // two headers.
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        Between between = NOTHING;
    };
    // The cases change one thing at a time relative to the header before: a value, the number of
    // cards, a keyword's place, whether a text continues, or whether the bytes are ASCII. Several
    // come in both directions, as going from long to short can leave something behind that going
    // from short to long does not.
    const std::vector<Case> cases{
        {"the same header again", common, common},
        {"another capture time", common, with(common, 2, {card("DATE-OBS", quoted("2024-10-05T21:35:00.5"))})},
        {"every value another",
         common,
         {card("IMAGETYP", quoted("DARK")), card("EXPTIME", "60"), card("DATE-OBS", quoted("2025-01-01T00:00:00")),
          card("GAIN", "0.5"), card("INSTRUME", quoted("QHY268M")), card("RA", "'10 30 00'"), card("DEC", "-5.5"),
          card("OBJCTRA", quoted("10 30 00")), card("FILTER", quoted("OIII")), card("OBJECT", quoted("M42")),
          card("SITELAT", "-33.1"), card("SWCREATE", quoted("SharpCap")), card("COMMENT", "  another note"),
          card("HISTORY", "  another step")}},
        {"a card fewer at the start", common, std::vector<std::string>(common.begin() + 1, common.end())},
        {"a card more in the middle", common, with(common, 5, {card("FOCALLEN", "550.0"), common[5]})},
        {"the same cards, ending early", common, prefix(4)},
        {"the same cards, going on further", prefix(4), common},
        {"a keyword written twice where another was", common, with(common, 9, {card("FILTER", quoted("SII"))})},
        {"a text that now goes on", with(common, 9, {card("OBJECT", quoted("NGC 7000 &")), card("SITELAT", "50.5")}, 2),
         with(common, 9, {card("OBJECT", quoted("NGC 7000 &")), card("CONTINUE", quoted("and the Pelican"))}, 2)},
        {"a text that no longer goes on",
         with(common, 9, {card("OBJECT", quoted("NGC 7000 &")), card("CONTINUE", quoted("and the Pelican"))}, 2),
         with(common, 9, {card("OBJECT", quoted("NGC 7000 &")), card("SITELAT", "50.5")}, 2)},
        {"a text that goes on at another length",
         with(common, 9,
              {card("OBJECT", quoted("NGC 7000 &")), card("CONTINUE", quoted("and the Pelican &")),
               card("CONTINUE", quoted("nebulae"))}),
         with(common, 9, {card("OBJECT", quoted("NGC 7000 &")), card("CONTINUE", quoted("and the Pelican"))})},
        {"a HIERARCH card at the place of another", common, with(common, 3, {card("HIERARCH ESO DET GAIN = 2.5")})},
        {"a byte outside ASCII after a plain header", common,
         with(common, 9, {card("OBJECT", quoted("Caf\xc3\xa9 nebula"))})},
        {"a plain header after one with a byte outside ASCII",
         with(common, 9, {card("OBJECT", quoted("Caf\xc3\xa9 nebula"))}), common},
        {"a header kept by its reader in between", common, with(common, 4, {card("INSTRUME", quoted("QHY600M"))}),
         A_HEADER_KEPT},
        {"the same header again, another kept in between", common, common, A_HEADER_KEPT},
        {"another camera, read into a tree in between", common, with(common, 4, {card("INSTRUME", quoted("QHY600M"))}),
         THE_SECOND_FOR_A_TREE},
    };
    using Read = StoredRead;
    const auto read = read_for_storing;
    const auto fields = stored_fields;
    // Two cards of its own and the five from image_file make the seven that are counted at the
    // end.
    const auto kept = write("kept.fits", test::image_file({card("OBJECT", quoted("M33")), card("GAIN", "7")}));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto before = write("before-" + std::to_string(i) + ".fits", test::image_file(c.before));
        const auto after = write("after-" + std::to_string(i) + ".fits", test::image_file(c.after));
        Read first;
        // The measure for the case: the second file read on a thread that has read nothing before
        // it.
        std::thread([&] { first = read(after); }).join();
        Read second;
        // Declared outside the thread, so that the header is still there after the thread has
        // ended and can be checked against what was in the file.
        Header held;
        std::thread([&] {
            read(before);
            // The header is handed to the caller and stays in use while the thread reads on. The
            // next read may not write into its cards, nor rely on still having them.
            if (c.between == A_HEADER_KEPT) held = read_header(kept);
            // The result is dropped on purpose. Only the state it leaves in the thread matters:
            // the cards are then already those of the second file, while the text written last for
            // storing still belongs to the first.
            if (c.between == THE_SECOND_FOR_A_TREE) read_frame_metadata(after);
            second = read(after);
            // And once more the other way round.
            read(before);
        }).join();
        EXPECT_EQ(second.header, first.header);
        EXPECT_EQ(fields(second.fields), fields(first.fields));
        // Ties the measure itself to the tree route. Without it, a fault common to both stored
        // reads would go unseen.
        EXPECT_EQ(first.header, json_dumps(read_frame_metadata(after).raw_header));
        if (c.between == A_HEADER_KEPT) {
            // Checked after the thread has read two more files, so a header still sharing memory
            // with the reader would show their values here.
            ASSERT_EQ(held.cards.size(), 7u);
            EXPECT_EQ(held.find("OBJECT") ? value_text(*held.find("OBJECT")) : "", "M33");
        }
    }
}

// Each way a capture program may spell a value, read from a plain header (the
// cards parsed where they lie in the bytes read) into the stored header's text.
TEST_F(FitsFiles, EveryValueSpellingIsStoredAsItReads)
{
    struct Spelling {
        const char* name;
        const char* written;  // after "= "
        const char* stored;   // the member's value in the stored text
    };
    // The rules behind the table: an integer beyond 64 bits becomes a real, as does the one just
    // below -9223372036854775808; a point may lack digits on one side; D counts as an exponent
    // letter in either case. What is not a finite number, such as 1E999 or a lone sign, is kept as
    // text. A card with no value, or only a comment, leaves no member at all.
    const std::vector<Spelling> spellings{
        {"logical true", "T", "true"},
        {"logical false", "F", "false"},
        {"integer", "42", "42"},
        {"signed integer", "+42", "42"},
        {"negative integer", "-17", "-17"},
        {"integer right-aligned with comment", "                 300 / [s]", "300"},
        {"integer past 64 bits is a real", "123456789012345678901234", "1.2345678901234569e+23"},
        {"negative integer past 64 bits", "-9223372036854775809", "-9.223372036854776e+18"},
        {"real", "300.0", "300.0"},
        {"real without fraction digits", "5.", "5.0"},
        {"real without integer digits", ".25", "0.25"},
        {"signed real", "+1.5", "1.5"},
        {"exponent", "1.5E3", "1500.0"},
        {"small exponent", "1.0e-05", "1e-05"},
        {"Fortran exponent", "1.5D3", "1500.0"},
        {"lower-case Fortran exponent", "-2.5d-2", "-0.025"},
        {"signed exponent", "+1.0E+02", "100.0"},
        {"exponent past a double", "1E999", "\"1E999\""},
        {"Fortran exponent past a double", "1D999", "\"1D999\""},
        {"exponent without digits", "1.0E", "\"1.0E\""},
        {"two signs", "--5", "\"--5\""},
        {"sign alone", "-", "\"-\""},
        {"point alone", ".", "\".\""},
        {"hexadecimal", "0x10", "\"0x10\""},
        {"complex", "(1.0, 2.0)", "\"(1.0, 2.0)\""},
        {"quoted text", "'M 31'", "\"M 31\""},
        {"quoted text with blanks after", "'Ha      '", "\"Ha\""},
        {"quoted text with a quote", "'it''s'", "\"it's\""},
        {"no value", "", "absent"},
        {"comment only", "/ nothing", "absent"},
    };
    std::vector<std::string> cards;
    for (size_t i = 0; i < spellings.size(); ++i) {
        // Each card is laid out by hand so that the value stands exactly as written in the table:
        // the keyword filled to eight places, then "= ", then the value, then blanks up to 80.
        std::string c = "V" + std::to_string(i);
        c.resize(8, ' ');
        c += "= ";
        c += spellings[i].written;
        c.resize(80, ' ');
        cards.push_back(c);
    }
    const auto p = write("spellings.fits", test::image_file(cards));
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string text;
    // The size is not given here, as this route must also work for a caller who does not know it.
    read_frame_fields_for_storing(fd, p, std::nullopt, text);
    ::close(fd);
    const Json stored = json_loads(text);
    for (size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(spellings[i].name);
        const std::string key = "V" + std::to_string(i);
        // The word stands for a missing member and is not a value to look for, so this case ends
        // before the text is searched.
        if (std::string(spellings[i].stored) == "absent") {
            EXPECT_FALSE(stored.contains(key));
            continue;
        }
        ASSERT_TRUE(stored.contains(key));
        // The text is searched, and the parsed value not compared, because the spelling is what
        // counts: 300.0 and 300 would be equal as numbers. The closing quote in the key keeps V1
        // from being found in V10.
        const std::string member = "\"" + key + "\": " + spellings[i].stored;
        EXPECT_NE(text.find(member), std::string::npos) << text;
    }
}

// A header's reals are written as their shortest digits, each laid out
// afresh or taken from the reading thread's last ones: many values in a row,
// some of them met again, come out as the stored tree writes them.
TEST(RawHeaderText, ManyRealsInARowAreWrittenAsTheTreeWritesThem)
{
    // The rounds shift the values by 0, 1 and 2, and the last also turns the large term negative,
    // so signs and digits differ from those of the rounds before.
    for (int round = 0; round < 3; ++round) {
        Header h;
        for (int i = 0; i < 6000; ++i) {
            // Values 1500 apart share their large term and differ only in the small one: 1 gives
            // 0.370000001 and 1501 gives 0.370000003. Telling such neighbours apart takes their
            // last digits, so a stored result used for the wrong one would show. In the first
            // round 1500 itself gives 2e-09, which needs the exponent form.
            const double value = (round == 2 ? -1.0 : 1.0) * (i % 1500) * 0.37 + (i % 7) * 1e-9 + round;
            h.add("R" + std::to_string(i), value);
        }
        EXPECT_EQ(raw_header_text(h), json_dumps(raw_header_dict(h))) << "round " << round;
    }
}
