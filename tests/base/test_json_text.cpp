/*
 * Pins the exact text that the JSON, string, number and time helpers produce, and what the
 * matching parsers accept. The tests pass literal inputs to free functions and mostly compare
 * whole strings, so a change of one byte shows. Non-ASCII input is spelled as UTF-8 bytes in hex
 * escapes in most places. The tests share no objects; the locale test alone changes process-wide
 * state, LC_NUMERIC, and puts it back at its end.
 */
#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "base/timeutil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace keldary;

TEST(JsonWriter, FloatsKeepPythonReprForm)
{
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {7.0, "7.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {123456789012345.0, "123456789012345.0"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},
        {1.5e-10, "1.5e-10"},
        {0.0, "0.0"},
        {1e22, "1e+22"},
        {9999999999999998.0, "9999999999999998.0"},
        {21.299, "21.299"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_float(c.v), c.text) << c.v;
    // JSON has no spelling for NaN, so the writer must refuse it instead of returning a bare word.
    EXPECT_THROW(json_float(std::numeric_limits<double>::quiet_NaN()), ValueError);
}

TEST(JsonWriter, SeparatorsOrderAndEscapes)
{
    Json doc = Json::object();
    // zeta goes in before alpha and comes out first, so members follow insertion order, not key
    // order.
    doc["zeta"] = 1;
    doc["alpha"] = Json::array({true, nullptr, 2.0, "x"});
    // The literal is split because e is a hex digit and would otherwise be read as part of \x9f.
    doc["name"] = "Stra\xc3\x9f"
                  "e \xf0\x9f\x94\xad \"q\"\n";
    // By default the output is pure ASCII. U+1F52D does not fit 16 bits, so it becomes a surrogate
    // pair: 0xF52D remains after taking off 0x10000, its upper ten bits give d83d and its lower
    // ten dd2d.
    EXPECT_EQ(json_dumps(doc),
              R"({"zeta": 1, "alpha": [true, null, 2.0, "x"], "name": "Stra\u00dfe \ud83d\udd2d \"q\"\n"})");
    // Keep leaves UTF-8 bytes alone, but quotes and line breaks must still be escaped for the
    // string to stay valid JSON.
    EXPECT_EQ(json_dumps(doc["name"], JsonAscii::Keep),
              "\"Stra\xc3\x9f"
              "e \xf0\x9f\x94\xad \\\"q\\\"\\n\"");
    EXPECT_EQ(json_dumps(Json::object()), "{}");
    // DEL is escaped in catalogue columns, kept in run manifests (UTF-8 kept).
    EXPECT_EQ(json_dumps(Json("\x01\x7f")), "\"\\u0001\\u007f\"");
    EXPECT_EQ(json_dumps(Json("A\x7f"
                              "B")),
              R"("A\u007fB")");
    // With Keep, DEL passes through raw while 0x1F is still escaped, as JSON demands for control
    // characters below 0x20.
    EXPECT_EQ(json_dumps(Json("A\x7f"
                              "B\x1f"),
                         JsonAscii::Keep),
              "\"A\x7f"
              "B\\u001f\"");
}

TEST(JsonWriter, PreserialisedTextIsWrittenBackVerbatim)
{
    Json header = Json::object();
    header["OBJECT"] = "M\xc3\xa9ridien\x7f";
    header["EXPTIME"] = 300.0;
    const std::string text = json_dumps(header);
    const Json held = json_preserialised(text);
    EXPECT_EQ(json_dumps(held), text);
    EXPECT_EQ(preserialised_text(held), text);
    // An ordinary object carries no ready-made text, so the result is empty.
    EXPECT_FALSE(preserialised_text(header));
    Json outer = Json::object();
    outer["raw"] = held;
    EXPECT_EQ(json_dumps(outer), "{\"raw\": " + text + "}");
    // Other binary values are no JSON text of ours.
    EXPECT_EQ(json_dumps(Json::binary({1, 2, 3})), "null");
}

TEST(Text, FullCaseFolding)
{
    // Full folding may change the length: ß becomes ss, which one-to-one lowercasing cannot do.
    EXPECT_EQ(casefold(std::string("Stra\xc3\x9f"
                                   "e")),
              casefold(std::string("STRASSE")));
    EXPECT_EQ(casefold(std::string("\xce\xa3")), casefold(std::string("\xcf\x82")));  // Σ and ς
    EXPECT_EQ(casefold(QString::fromUtf8("Stra\xc3\x9f"
                                         "e")),
              QStringLiteral("strasse"));
    // Plain ASCII folds without ICU: every ASCII character folds as ICU folds
    // it inside a text that takes the ICU route.
    std::string ascii;
    // The range starts with NUL, so both routes have to work by length and not stop at a zero
    // byte.
    for (int c = 0; c < 0x80; ++c) ascii.push_back(char(c));
    const std::string umlaut = "\xc3\x84";  // Ä, folding to ä
    EXPECT_EQ(casefold(ascii) + "\xc3\xa4", casefold(ascii + umlaut));
    EXPECT_EQ(casefold(std::string("Light_Ha_300s_0001.FITS")), "light_ha_300s_0001.fits");
}

// The set reaches beyond the ASCII blanks: 0x1C, 0x1F, U+00A0, U+202F, U+200A and U+3000 count
// too. Trimming touches the ends alone, so the space inside "M 31" stays.
TEST(Text, TrimUsesTheProgramsWhiteSpaceSet)
{
    EXPECT_EQ(trim(std::string("\x1c  M 31\xc2\xa0\xe3\x80\x80")), "M 31");
    EXPECT_EQ(trim(QString::fromUtf8("\x1f\xe2\x80\xaf"
                                     "a b\t")),
              QStringLiteral("a b"));
    EXPECT_TRUE(is_blank(std::string("\xe2\x80\x8a \n")));
    EXPECT_FALSE(is_blank(std::string(" x ")));
}

TEST(Text, CodePointOrderDiffersFromUtf16)
{
    // U+FF5E is one unit, while U+1F52D is stored as D83D DD2D. Comparing units puts D83D below
    // FF5E, the reverse of code point order.
    QString bmp = QString(QChar(0xFF5E));
    QString astral = QString::fromUcs4(U"\U0001F52D");
    EXPECT_LT(compare_code_points(bmp, astral), 0);
    EXPECT_GT(QString::compare(bmp, astral), 0);  // UTF-16 units order the other way
    // The UTF-16 form agrees with the UTF-8 (byte) form on every pair.
    const std::vector<QString> texts = {QString(),
                                        "a",
                                        "ab",
                                        "b",
                                        QString(QChar(0xD7FF)),
                                        QString(QChar(0xE000)),
                                        QString(QChar(0xFFFF)),
                                        QString::fromUcs4(U"\U00010000"),
                                        "a" + astral,
                                        "a" + bmp,
                                        "M 31",
                                        "m 31"};
    for (const QString& x : texts)
        for (const QString& y : texts) {
            // UTF-8 bytes sort in code point order, which makes this the reference. Its result is
            // reduced to its sign, because the UTF-16 form must return exactly -1, 0 or 1.
            const int bytes = compare_code_points(x.toStdString(), y.toStdString());
            EXPECT_EQ(compare_code_points(x, y), (bytes > 0) - (bytes < 0))
                << x.toStdString() << " / " << y.toStdString();
        }
    EXPECT_EQ(casefold(QStringLiteral("NGC 7000 Light")), QStringLiteral("ngc 7000 light"));
    EXPECT_EQ(casefold(QString::fromUtf8("STRASSE Straße")), QStringLiteral("strasse strasse"));
}

TEST(Text, NumberFormats)
{
    EXPECT_EQ(format_g(0.5), "0.5");
    EXPECT_EQ(format_g(1234567.0), "1.23457e+06");
    EXPECT_EQ(format_g(300.0), "300");
    // 2.5 and 0.125 are exact in binary, so these are true ties and go to the even digit.
    EXPECT_EQ(format_fixed(2.5, 0), "2");
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");  // binary value is below the tie
    EXPECT_DOUBLE_EQ(round_half_even(3.5), 4.0);
    EXPECT_EQ(format_percent0(0.125), "12%");
    // The LIKE wildcards and the backslash itself each get a backslash in front.
    EXPECT_EQ(escape_like("50%_a\\"), "50\\%\\_a\\\\");
}

TEST(Time, IsoStampsDropZeroFraction)
{
    using namespace std::chrono;
    SysMicros t{microseconds(1786397400123456LL)};
    EXPECT_EQ(format_iso_utc(t), "2026-08-10T21:30:00.123456+00:00");
    EXPECT_EQ(format_iso_utc(SysMicros{microseconds(1786397400000000LL)}), "2026-08-10T21:30:00+00:00");
    // The offset is taken off: 23:30 at +02:00 is 21:30 UTC. The next line shows that a stamp
    // without an offset counts as UTC.
    EXPECT_EQ(parse_iso_micros("2026-08-10T23:30:00.123456+02:00"), 1786397400123456LL);
    EXPECT_EQ(parse_iso_micros("2026-08-10T21:30:00"), 1786397400000000LL);
    EXPECT_FALSE(parse_iso_micros("yesterday").has_value());
}

TEST(Text, NumberTextsIgnoreTheProcessLocale)
{
    const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : comma_locales)
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    // Under a locale with a decimal point the checks below would pass without proving anything.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(format_fixed(2.5, 1), "2.5");
    EXPECT_EQ(format_g(0.25), "0.25");
    EXPECT_EQ(parse_double("2.5"), 2.5);
    EXPECT_EQ(json_float(2.5), "2.5");
    std::setlocale(LC_NUMERIC, old.c_str());
}

TEST(Text, ParseDoubleAcceptsOnlyWholeNumbers)
{
    EXPECT_EQ(parse_double(" +1.5 "), 1.5);
    EXPECT_EQ(parse_double("-2e3"), -2000.0);
    // Overflow gives infinity and underflow gives zero; neither counts as unreadable text.
    EXPECT_EQ(parse_double("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("1e-999"), 0.0);
    EXPECT_FALSE(parse_double("2,5").has_value());
    EXPECT_FALSE(parse_double("++1").has_value());
    EXPECT_FALSE(parse_double("").has_value());
    EXPECT_EQ(format_g(1e-5), "1e-05");
    EXPECT_EQ(format_fixed(1e20, 2), "100000000000000000000.00");
}
