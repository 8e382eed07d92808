/*
 * Pins which JSON texts the reader accepts and what it hands over, by walking documents and
 * writing them back in a short notation. Echo recurses through its value method: containers run a
 * callback for each member or element, scalars are read directly, and a false result unwinds the
 * whole walk into an absent echo. finish has to follow the top value, because text left behind it
 * is caught there. The table test runs every text under two rule sets that differ only in allowing
 * bytes beyond ASCII; the second test covers skipped values.
 */
#include "base/plain_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace keldary;

namespace {

// Walks a whole document and writes back what the reader handed over:
// strings in quotes, numbers after '#', literals as words; absent where the
// reader stopped.
template <PlainJsonRules Rules>
class Echo {
public:
    // No copy of the text is made here, so the caller keeps it alive until run has returned.
    explicit Echo(std::string_view text) : in_(text) {}

    // Good for one call per object, since the reader moves forward and the output adds up.
    std::optional<std::string> run()
    {
        if (!value() || !in_.finish()) return std::nullopt;
        return out_;
    }

private:
    using Reader = PlainJsonReader<Rules>;
    using Kind = typename Reader::Kind;

    bool value()
    {
        // The choice below relies on peek looking past white space: for " \t\n\r{" it has to see
        // the brace. On empty text neither branch applies and read reports the failure.
        const char c = in_.peek();
        if (c == '{') {
            out_ += '{';
            bool first = true;
            // The callback returns the result of the nested value, so a failure deep inside ends
            // each enclosing container in turn.
            const bool ok = in_.object([&](std::string_view key) {
                if (!first) out_ += ',';
                first = false;
                // Keys are echoed without quotes, which sets them apart from string values.
                out_ += std::string(key) + ':';
                return value();
            });
            // Added even after a failure; that does no harm, because run then drops the whole
            // output.
            out_ += '}';
            return ok;
        }
        if (c == '[') {
            out_ += '[';
            bool first = true;
            const bool ok = in_.array([&] {
                if (!first) out_ += ',';
                first = false;
                return value();
            });
            out_ += ']';
            return ok;
        }
        Kind kind;
        std::string_view text;
        if (!in_.read(kind, text)) return false;
        switch (kind) {
        case Kind::String: out_ += '"' + std::string(text) + '"'; break;
        // The mark tells the number 1 from the string "1", and the raw text shows that 1E5 or 0.10
        // was not converted on the way.
        case Kind::Number: out_ += '#' + std::string(text); break;
        case Kind::True: out_ += "true"; break;
        case Kind::False: out_ += "false"; break;
        case Kind::Null: out_ += "null"; break;
        default: return false;  // containers are read above
        }
        return true;
    }

    Reader in_;
    std::string out_;
};

// Depth counts containers, not scalars: [[[1]]] has three levels and passes, [[[[1]]]] has four
// and stops.
constexpr PlainJsonRules kAscii{.max_depth = 3, .non_ascii = false};
constexpr PlainJsonRules kWide{.max_depth = 3, .non_ascii = true};

struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> ascii;  // the echo under ASCII-only rules; absent: the reader stops
    std::optional<std::string> wide;   // the same with bytes beyond ASCII allowed
};

}  // namespace

TEST(PlainJsonReader, ReadsPlainFormsAndStopsOnAnythingElse)
{
    using S = std::optional<std::string>;
    const S stop = std::nullopt;
    // For texts on which the two rule sets must agree.
    const auto both = [](const char* name, std::string text, S echo) {
        return Case{name, std::move(text), echo, echo};
    };
    // Each malformed text has one defect, so a failure points to one rule. The NUL case passes its
    // length of 4, because a plain literal would end before the zero byte. Objects and arrays
    // share one depth: {"a": {"b": [{}]}} reaches level four with its empty inner object. In
    // [[[1]], [[2]]] level three is reached twice, which works only if closing a container gives
    // its level back.
    const Case cases[] = {
        both("object with every kind", R"({"a": 1, "b": "x", "c": true, "d": false, "e": null, "f": [2.5, -0]})",
             S(R"({a:#1,b:"x",c:true,d:false,e:null,f:[#2.5,#-0]})")),
        both("white space of every allowed kind", " \t\n\r{ \"a\" :\t[ 1 ,\r\n2 ] } \n", S("{a:[#1,#2]}")),
        both("bare scalar at the top", "  \"top\"  ", S("\"top\"")),
        both("bare number at the top", "-12.5e+3", S("#-12.5e+3")),
        both("empty containers", "[{}, []]", S("[{},[]]")),
        both("repeated members handed over as written", R"({"a": 1, "a": 2})", S("{a:#1,a:#2}")),
        both("number text kept raw", "[0, 1E5, 1e-07, 123456789012345678901234567890, 0.10]",
             S("[#0,#1E5,#1e-07,#123456789012345678901234567890,#0.10]")),
        both("empty text", "", stop),
        both("only white space", " \n ", stop),
        both("form feed is not white space", "\f1", stop),
        both("escape in a string", R"(["a\"b"])", stop),
        both("escape in a key", R"({"a\u0041": 1})", stop),
        both("control character in a string", "[\"a\tb\"]", stop),
        both("unterminated string", "[\"ab", stop),
        both("leading zero", "[01]", stop),
        both("leading plus", "[+1]", stop),
        both("bare minus", "[-]", stop),
        both("point without digits after", "[1.]", stop),
        both("point without digits before", "[.5]", stop),
        both("exponent without digits", "[1e+]", stop),
        both("NaN", "[NaN]", stop),
        both("truncated literal", "[tru]", stop),
        both("literal in capitals", "[True]", stop),
        both("trailing comma in an array", "[1,]", stop),
        both("trailing comma in an object", R"({"a": 1,})", stop),
        both("missing colon", R"({"a" 1})", stop),
        both("key that is no string", "{a: 1}", stop),
        both("unclosed object", R"({"a": 1)", stop),
        both("unclosed array", "[1, 2", stop),
        both("second value after the document", "{} {}", stop),
        both("text after the document", "[1] x", stop),
        both("NUL byte after the document", std::string("[1]\0", 4), stop),
        both("three levels deep", "[[[1]]]", S("[[[#1]]]")),
        both("four levels deep", "[[[[1]]]]", stop),
        both("four levels deep through objects", R"({"a": {"b": [{}]}})", stop),
        both("depth given back after a closed container", "[[[1]], [[2]]]", S("[[[#1]],[[#2]]]")),
        Case{"bytes beyond ASCII in a string", "[\"H\xce\xb1\"]", stop, S("[\"H\xce\xb1\"]")},
        Case{"bytes beyond ASCII in a key", "{\"\xc3\xa9\": 1}", stop, S("{\xc3\xa9:#1}")},
        both("bytes beyond ASCII outside strings", "[1\xc2\xa0]", stop),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each rule set gets a fresh Echo, as a walk uses up its reader.
        EXPECT_EQ(Echo<kAscii>(c.text).run(), c.ascii);
        EXPECT_EQ(Echo<kWide>(c.text).run(), c.wide);
    }
}

// A caller may leave out what it does not need: a skipped value is read
// through whole, and a skipped container that is too deep stops the reader
// as a read one does.
TEST(PlainJsonReader, SkipsValuesWhole)
{
    using Reader = PlainJsonReader<kAscii>;
    {
        // The skipped object contains a comma, a nested array and a string, so the walk finds
        // "keep" only if skipping ends exactly behind the inner closing brace.
        Reader in(R"({"skip": {"x": [1, "y"]}, "keep": "v"})");
        std::string kept;
        ASSERT_TRUE(in.object([&](std::string_view key) {
            // The result of skip is passed on, so a value that cannot be skipped stops the walk
            // like one that cannot be read.
            if (key != "keep") return in.skip();
            Reader::Kind kind;
            std::string_view text;
            if (!in.read(kind, text) || kind != Reader::Kind::String) return false;
            // Copied out, so that kept does not depend on how long the view stays valid.
            kept = std::string(text);
            return true;
        }));
        EXPECT_TRUE(in.finish());
        EXPECT_EQ(kept, "v");
    }
    {
        // The object is level one and the three arrays are levels two to four, one more than the
        // rules allow.
        Reader in(R"({"skip": [[[1]]]})");
        EXPECT_FALSE(in.object([&](std::string_view) { return in.skip(); }));
    }
    {
        Reader in("[[1], 2]");
        Reader::Kind kind;
        std::string_view text;
        // Called on a container, read reports its kind and moves past all of it. That is why
        // finish succeeds although neither the inner array nor the 2 was visited.
        ASSERT_TRUE(in.read(kind, text));
        EXPECT_EQ(kind, Reader::Kind::Array);
        EXPECT_TRUE(in.finish());
    }
}
