/*
 * Builds small XISF files as byte strings, writes them to a temporary directory and checks what
 * the reader makes of their FITS keywords. The value tests call the parsing and classifying
 * functions directly, with no file involved. The file tests send one XML header through xisf_bytes
 * and the fixture's write into read_keywords, then pass the resulting mapping on to frame_type_of
 * and object_of. A readable header gives a mapping, possibly an empty one, while a damaged header,
 * another suffix or a missing file gives no value at all.
 */
#include "domain/ingest/xisf.h"

#include "support/fits_test_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace keldary;
using namespace keldary::xisf;

namespace {

// Lays out the signature, the XML length as four little-endian bytes, four zero bytes and then the
// XML. A length of 300 is written as 2c 01 00 00. Passing `claimed` puts a different length in the
// header while the XML stays the same.
std::string xisf_bytes(const std::string& xml, std::optional<uint32_t> claimed = std::nullopt)
{
    uint32_t n = claimed.value_or(uint32_t(xml.size()));
    std::string out = "XISF0100";
    for (int i = 0; i < 4; ++i) out.push_back(char((n >> (8 * i)) & 0xff));
    out += std::string(4, '\0');
    out += xml;
    return out;
}

// Eight keyword elements of which five entries remain: the second GAIN replaces the first, and the
// elements with an empty name or without a value are skipped.
const char* kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<xisf version=\"1.0\" xmlns=\"http://www.pixinsight.com/xisf\">"
                   "<Image geometry=\"4:3:1\" sampleFormat=\"Float32\" location=\"attachment:4096:48\">"
                   "<FITSKeyword name=\"IMAGETYP\" value=\"'Master Dark Flat'\" comment=\"\"/>"
                   "<FITSKeyword name=\"OBJECT\" value=\"'  M 27  '\" comment=\"\"/>"
                   "<FITSKeyword name=\"EXPTIME\" value=\"300.\" comment=\"\"/>"
                   "<FITSKeyword name=\"GAIN\" value=\"100\" comment=\"\"/>"
                   "<FITSKeyword name=\"GAIN\" value=\"120\" comment=\"\"/>"
                   "<FITSKeyword name=\"NOTE\" value=\"R&amp;D\" comment=\"\"/>"
                   "<FITSKeyword name=\"\" value=\"x\"/>"
                   "<FITSKeyword name=\"NOVALUE\"/>"
                   "</Image></xisf>";

class XisfFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        auto p = std::filesystem::path(dir.path().toStdString()) / name;
        test::write_bytes(p, bytes);
        return p;
    }
};

}  // namespace

TEST(XisfValues, ParseValueTable)
{
    // Blanks before the closing quote are padding and go away, while quotes around nothing still
    // give an empty text.
    EXPECT_EQ(parse_value("'NGC869 '"), KeywordValue(std::string("NGC869")));
    EXPECT_EQ(parse_value("'NGC869'"), KeywordValue(std::string("NGC869")));
    EXPECT_EQ(parse_value("''"), KeywordValue(std::string("")));
    EXPECT_EQ(parse_value(" 42 "), KeywordValue(int64_t(42)));
    EXPECT_EQ(parse_value("-7"), KeywordValue(int64_t(-7)));
    EXPECT_EQ(parse_value("+7"), KeywordValue(int64_t(7)));
    EXPECT_EQ(parse_value("300."), KeywordValue(300.0));
    EXPECT_EQ(parse_value("1e-3"), KeywordValue(0.001));
    EXPECT_EQ(parse_value("T"), KeywordValue(std::string("T")));
    EXPECT_EQ(parse_value("none"), KeywordValue(std::string("none")));
    EXPECT_EQ(parse_value("1.2.3"), KeywordValue(std::string("1.2.3")));
    // Text that a number parser might accept, or accept in part, has to stay text: nan, a doubled
    // sign, a second decimal point.
    EXPECT_EQ(parse_value("nan"), KeywordValue(std::string("nan")));
    EXPECT_EQ(parse_value("+-5"), KeywordValue(std::string("+-5")));
    // One lone quote is no quoted pair, so it stays as it is.
    EXPECT_EQ(parse_value("'"), KeywordValue(std::string("'")));
    EXPECT_EQ(value_text(KeywordValue(300.0)), "300.0");
}

TEST(XisfValues, FrameTypeAndObject)
{
    auto kw = [](KeywordValue v) { return std::optional<Keywords>(Keywords{{"IMAGETYP", v}}); };
    // This text holds both "Dark" and "Flat", so the combined type has to win over either word
    // alone.
    EXPECT_EQ(frame_type_of(kw(std::string("Master Dark Flat"))), "dark_flat");
    EXPECT_EQ(frame_type_of(kw(std::string("ZERO"))), "bias");
    EXPECT_EQ(frame_type_of(kw(std::string("Science"))), std::nullopt);
    EXPECT_EQ(frame_type_of(kw(std::string("Master Flat"))), "flat");
    EXPECT_EQ(frame_type_of(kw(std::string("Light Frame"))), "light");
    // A number under IMAGETYP is no frame type, even though OBJECT accepts one and turns it into
    // text below.
    EXPECT_EQ(frame_type_of(kw(int64_t(0))), std::nullopt);
    EXPECT_EQ(frame_type_of(kw(std::string(""))), std::nullopt);
    EXPECT_EQ(frame_type_of(std::nullopt), std::nullopt);
    EXPECT_EQ(frame_type_of(Keywords{}), std::nullopt);

    EXPECT_EQ(object_of(Keywords{{"OBJECT", std::string("  M 27 ")}}), "M 27");
    EXPECT_EQ(object_of(Keywords{{"OBJECT", std::string("   ")}}), std::nullopt);
    EXPECT_EQ(object_of(Keywords{{"OBJECT", int64_t(31)}}), "31");
    EXPECT_EQ(object_of(Keywords{{"OTHER", int64_t(31)}}), std::nullopt);
}

TEST_F(XisfFiles, ReadsKeywords)
{
    // The 4096 zero bytes stand where pixel data would follow, so parsing has to end at the
    // declared length and not at the end of the file.
    auto kw = read_keywords(write("m.xisf", xisf_bytes(kXml) + std::string(4096, '\0')));
    ASSERT_TRUE(kw);
    EXPECT_EQ(kw->size(), 5u);
    EXPECT_EQ(frame_type_of(kw), "dark_flat");
    EXPECT_EQ(object_of(kw), "M 27");
    EXPECT_EQ(kw->at("EXPTIME"), KeywordValue(300.0));
    // GAIN occurs as 100 and then 120, and the later one wins.
    EXPECT_EQ(kw->at("GAIN"), KeywordValue(int64_t(120)));
    EXPECT_EQ(kw->at("NOTE"), KeywordValue(std::string("R&D")));
    // Upper-case suffix is fine; a header without keywords is an empty mapping.
    auto empty = read_keywords(write("E.XISF", xisf_bytes("<xisf version=\"1.0\"/>")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(XisfFiles, DamagedOrHostileHeadersGiveNothing)
{
    // Each entity repeats the one before eight times: 10 characters become 80, 640 and finally
    // 5120 for d.
    std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<xisf><FITSKeyword name=\"OBJECT\" value=\"&d;\"/></xisf>";
    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                           "<xisf><FITSKeyword name=\"OBJECT\" value=\"&e;\"/></xisf>";
    // The length cases claim nothing, one byte more than 64 MiB, and a smaller figure that still
    // exceeds the file. The short case keeps the 16 header bytes and only 84 bytes of XML. The
    // signature case swaps just the first eight bytes, so the rest of that file is still well
    // formed.
    const std::pair<const char*, std::string> cases[] = {
        {"zero.xisf", xisf_bytes(kXml, 0u)},
        {"huge.xisf", xisf_bytes(kXml, 67108865u)},
        {"lying.xisf", xisf_bytes(kXml, 60000000u)},
        {"short.xisf", xisf_bytes(kXml).substr(0, 100)},
        {"tiny.xisf", "XISF01"},
        {"sig.xisf", "XISF0200" + xisf_bytes(kXml).substr(8)},
        {"broken.xisf", xisf_bytes("<xisf><FITSKeyword name=\"A\" value=\"1\"></xisf>")},
        {"bomb.xisf", xisf_bytes(bomb)},
        {"external.xisf", xisf_bytes(external)},
        {"empty.xisf", ""},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(read_keywords(write(name, bytes))) << name;
    // Other suffixes are never opened; a missing file gives nothing.
    EXPECT_FALSE(read_keywords(write("m.xdrz", xisf_bytes(kXml))));
    EXPECT_FALSE(read_keywords(write("m.fits", xisf_bytes(kXml))));
    EXPECT_FALSE(read_keywords(std::filesystem::path(dir.path().toStdString()) / "missing.xisf"));
}
