// The line entries of a stored verdict are read in one pass over its text
// where that pass can settle the document, and by SQLite otherwise. Either way
// they must be exactly the entries SQLite's JSON functions give over the
// stored column, which is how line summaries have always been counted.
#include "db/engine.h"
#include "domain/night/line_tally.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace keldary;
using namespace keldary::assessment;
using namespace std::string_literals;

namespace {

// One stored detail text and what is claimed about it. The name and text are printed with a
// failure, so an entry in a long list can be found by its name.
struct Document {
    std::string name;
    std::string text;
    // True makes expect_same_entries require a result from plain_line_entries and compare it.
    // False makes no claim: the pass is then not called directly, and the check rests on
    // line_entries alone.
    bool plain = false;  // the one pass settles it
};

// The expected entries are built here from a direct json_each query, not by the reader under test.
// A change to line_entries therefore has to agree with SQLite rather than with a list written by
// hand.
class LineEntries : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Every document stored as a verdict detail, then read back both ways.
    void expect_same_entries(const std::vector<Document>& documents)
    {
        // The analysis_detail column is declared without a type, so SQLite applies no numeric
        // conversion and a text such as "5" comes back as the text that was bound.
        db::session_scope([&](db::Session& s) {
            // Shaped as frame rows holding their whole detail (no shared head).
            s.exec("CREATE TEMP TABLE verdicts (id INTEGER PRIMARY KEY, analysis_status_source TEXT,"
                   " analysis_detail, analysis_context_id INTEGER)");
            // The table is new and id is its INTEGER PRIMARY KEY, so ids rise in insertion order.
            // The read loop depends on that to pair rows with documents.
            for (const auto& d : documents)
                s.execute("INSERT INTO verdicts (analysis_status_source, analysis_detail) VALUES ('orbel_window', ?)",
                          d.text);
            // json_each gives a row per element of "lines", or per member when "lines" is an
            // object. {"line": "Ha", "usable": true} in place of the array yields a text and a
            // true, neither of type object, so no entry results. A number yields one integer row,
            // which is dropped the same way.
            auto& reference = s.prepare("SELECT " + line_entry_columns("entry") +
                                        " FROM temp.verdicts AS frame, json_each(" + line_entry_source("frame") +
                                        ", '$.lines') AS entry WHERE frame.id = ? AND entry.type = 'object'"
                                        " AND json_type(entry.value, '$.line') = 'text'");
            // ORDER BY id restores the order of the vector. Without it documents[i++] could name
            // the wrong document in the trace and apply the wrong plain flag.
            auto& stored = s.prepare("SELECT id, analysis_detail FROM temp.verdicts ORDER BY id");
            size_t i = 0;
            while (stored.step()) {
                const Document& d = documents[i++];
                // Adds the document to each failure message raised in this turn of the loop, which
                // matters most for the drawn texts that appear nowhere in the source.
                SCOPED_TRACE(d.name + ": " + d.text);
                std::vector<LineEntry> expected;
                reference.bind(1, stored.get_int(0));
                while (reference.step()) {
                    LineEntry& e = expected.emplace_back();
                    e.line = reference.get_text(0);
                    const auto width_type = reference.get_text_view(1);
                    // Just the two JSON number types set a width. A width of "7" has type text, so
                    // bandwidth_nm keeps its default even though SQLite could convert the text to
                    // a number.
                    if (width_type == "integer" || width_type == "real") e.bandwidth_nm = reference.get_double(2);
                    // The comparison is with the JSON type, not the value: the literal true
                    // counts, while the string "true" has type text and leaves the entry unusable.
                    e.usable = reference.get_text_view(3) == "true";
                    // SQL NULL means the member is absent and leaves decisive unset. A member that
                    // is present gives False for the literal false and Other for the rest, so
                    // absent and "not false" stay distinct.
                    if (!reference.is_null(4))
                        e.decisive = reference.get_text_view(4) == "false" ? LineEntry::Decisive::False
                                                                           : LineEntry::Decisive::Other;
                }
                // SQLite refuses to bind to a statement that has been stepped and not reset, so
                // this must come before the next document's bind.
                reference.reset();
                // The view points into the current row of the stored statement and is good until
                // that statement is stepped or reset. Both readers below have to finish with it in
                // this turn.
                const std::string_view text = stored.get_text_view(1);
                EXPECT_EQ(line_entries(s, text), expected);
                if (d.plain) {
                    const auto plain = plain_line_entries(text);
                    // Guards the dereference below. A failure returns from the lambda, so the
                    // documents after this one are not read.
                    ASSERT_TRUE(plain.has_value());
                    EXPECT_EQ(*plain, expected);
                }
            }
            stored.reset();
        });
    }
};

}  // namespace

// Each case isolates one point of JSON syntax or of SQLite's member lookup. The flag at its end
// also pins where the one pass may decide by itself, so widening or narrowing that pass shows up
// here.
TEST_F(LineEntries, OddDocumentsGiveSQLitesEntries)
{
    // A valid entry shared by many cases, so that what differs between them is the text around it.
    const std::string entry = R"({"line": "Ha", "usable": true, "bandwidth_nm": 7.0, "decisive": true})";
    // With repeated members the first one decides: {"line": 5, "line": "SII"} is dropped because
    // its first line is a number. Number limits apply to the width: 6.5625 is settled by the pass
    // and 7.00001 is not, while 1e2 is left to SQLite as a width but 1E+2 passes as a coverage.
    // Fifty nested arrays must be settled; three hundred are not claimed. The s suffix on the NUL
    // cases keeps the bytes after the NUL, which a plain literal would lose.
    const std::vector<Document> documents{
        {"model verdict",
         R"({"lines": [{"line": "Ha", "usable": true, "coverage": 1.0, "sky_source": "modelled", "bandwidth_nm": 7.0,)"
         R"( "decisive": true}, {"line": "OIII", "usable": false, "bandwidth_nm": 3, "decisive": false}],)"
         R"( "analysis_config": {"min_coverage": 0.5}})",
         true},
        {"empty lines", R"({"lines": []})", true},
        {"no lines", R"({"settings": {"lines": [{"line": "x"}]}})", true},
        {"lines no array", R"({"lines": {"line": "Ha", "usable": true}})", true},
        {"array root", "[" + entry + "]", true},
        {"string root", R"("lines")", true},
        {"number root", "5", true},
        {"empty text", "", false},
        {"not json", "not a verdict", false},
        {"cut short", R"({"lines": [)", false},
        {"trailing text", "{\"lines\": [" + entry + "]} x", false},
        {"trailing comma", "{\"lines\": [" + entry + ",]}", false},
        {"white space around", " \t\r\n{ \"lines\" :\n[ " + entry + " ] }\n ", true},
        {"form feed", "{\"lines\": [" + entry + "]}\f", false},
        {"vertical tab", "\v{\"lines\": [" + entry + "]}", false},
        {"byte order mark", "\xEF\xBB\xBF{\"lines\": [" + entry + "]}", false},
        {"entries of every kind",
         R"({"lines": [1, "Ha", null, [], {"line": 5}, {"usable": true}, {"line": ""}, true, false, {}]})", true},
        {"first line member counts", R"({"lines": [{"line": "Ha", "line": "OIII"}, {"line": 5, "line": "SII"}]})",
         true},
        {"first members count",
         R"({"lines": [{"line": "Ha", "usable": true, "usable": false, "decisive": false, "decisive": true,)"
         R"( "bandwidth_nm": "7", "bandwidth_nm": 7}]})",
         true},
        {"first lines member counts", "{\"lines\": 3, \"lines\": [" + entry + "]}", true},
        {"second lines member ignored", "{\"lines\": [" + entry + "], \"lines\": []}", true},
        {"nested look-alikes", R"({"lines": [{"line": "Ha", "extra": {"line": "x", "usable": true, "lines": []}}]})",
         true},
        {"escaped key", R"({"lines": [{"li\u006ee": "Ha", "line": "OIII", "usable": true}]})", false},
        {"escaped line", R"({"lines": [{"line": "H\u03b1 \"wide\"", "usable": true}]})", false},
        {"lone surrogate", R"({"lines": [{"line": "H\ud800", "usable": true}]})", false},
        {"bad escape", R"({"lines": [{"line": "H\x", "usable": true}]})", false},
        {"raw non-ASCII", "{\"lines\": [{\"line\": \"H\xce\xb1\", \"usable\": true}]}", true},
        {"bytes that are no UTF-8", "{\"lines\": [{\"line\": \"H\xff\xfe\", \"usable\": true}]}", true},
        {"control character", "{\"lines\": [{\"line\": \"H\x01\", \"usable\": true}]}", false},
        {"tab in a string", "{\"lines\": [{\"line\": \"H\ta\", \"usable\": true}]}", false},
        {"NUL after the document", "{\"lines\": []}\0{"s, false},
        {"NUL in a string", "{\"lines\": [{\"line\": \"H\0a\"}]}"s, false},
        {"integer width", R"({"lines": [{"line": "Ha", "bandwidth_nm": 12}]})", true},
        {"four decimals", R"({"lines": [{"line": "Ha", "bandwidth_nm": 6.5625}]})", true},
        {"five decimals", R"({"lines": [{"line": "Ha", "bandwidth_nm": 7.00001}]})", false},
        {"negative width", R"({"lines": [{"line": "Ha", "bandwidth_nm": -2.5}]})", true},
        {"negative zero", R"({"lines": [{"line": "Ha", "bandwidth_nm": -0}]})", false},
        {"negative zero point zero", R"({"lines": [{"line": "Ha", "bandwidth_nm": -0.0}]})", false},
        {"exponent width", R"({"lines": [{"line": "Ha", "bandwidth_nm": 1e2}]})", false},
        {"exponent elsewhere", R"({"lines": [{"line": "Ha", "coverage": 1E+2, "x": -3.5e-7}]})", true},
        {"huge width", R"({"lines": [{"line": "Ha", "bandwidth_nm": 123456789012345678901234567890}]})", false},
        {"sixteen digits", R"({"lines": [{"line": "Ha", "bandwidth_nm": 1234567890123456}]})", false},
        {"overflowing width", R"({"lines": [{"line": "Ha", "bandwidth_nm": 1e999}]})", false},
        {"leading zero", R"({"lines": [{"line": "Ha", "coverage": 01}]})", false},
        {"bare point", R"({"lines": [{"line": "Ha", "coverage": 1.}]})", false},
        {"leading point", R"({"lines": [{"line": "Ha", "coverage": .5}]})", false},
        {"lone minus", R"({"lines": [{"line": "Ha", "coverage": -}]})", false},
        {"word run on", R"({"lines": [{"line": "Ha", "usable": true1}]})", false},
        {"word cut", R"({"lines": [{"line": "Ha", "usable": tru}]})", false},
        {"missing colon", R"({"lines": [{"line" "Ha"}]})", false},
        {"missing comma", R"({"lines": [{"line": "Ha" "usable": true}]})", false},
        {"key no string", R"({"lines": [{line: "Ha"}]})", false},
        {"deep nesting",
         "{\"lines\": [{\"line\": \"Ha\", \"x\": " + std::string(300, '[') + std::string(300, ']') + "}]}", false},
        {"moderate nesting",
         "{\"lines\": [{\"line\": \"Ha\", \"x\": " + std::string(50, '[') + std::string(50, ']') + "}]}", true},
        {"decisive null", R"({"lines": [{"line": "Ha", "decisive": null}]})", true},
        {"usable as text", R"({"lines": [{"line": "Ha", "usable": "true"}]})", true},
    };
    expect_same_entries(documents);
}

// Documents drawn from pieces of real verdicts, some of them broken, read
// both ways.
TEST_F(LineEntries, DrawnDocumentsGiveSQLitesEntries)
{
    // The fixed seed makes each run draw the same documents. The standard fixes the output of
    // mt19937 but not that of its distributions, so the draws use remainders instead.
    std::mt19937 rng(2024);
    // The list must not be empty, since the remainder is taken by its size. Capturing rng by
    // reference lets every draw advance the one generator.
    auto pick = [&rng](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    // Members are drawn with repetition, so duplicate keys with conflicting values or types come
    // up by themselves. The last one spells "line" with an escape, and the coverage member hides a
    // "line" one level down.
    const std::vector<std::string> members{R"("line": "Ha")",
                                           R"("line": "OIII")",
                                           R"("line": 7)",
                                           R"("usable": true)",
                                           R"("usable": false)",
                                           R"("usable": null)",
                                           R"("decisive": true)",
                                           R"("decisive": false)",
                                           R"("decisive": null)",
                                           R"("bandwidth_nm": 7.0)",
                                           R"("bandwidth_nm": 3)",
                                           R"("bandwidth_nm": "7")",
                                           R"("bandwidth_nm": 0.25)",
                                           R"("bandwidth_nm": 1e1)",
                                           R"("coverage": [1, {"line": "x"}])",
                                           R"("sky_source": "modelled")",
                                           R"("li\u006ee": "SII")"};
    // Four of the nine pieces are empty, so about four documents in nine stay as built. A piece
    // can also land inside a string and leave the JSON valid: " x" may turn "Ha" into "Ha x".
    const std::vector<std::string> breaks{"", "", "", "", ",", "}", "\\", "\x01", " x"};
    std::vector<Document> documents;
    for (int n = 0; n < 400; ++n) {
        std::string lines;
        // Zero to three entries with zero to five members each, so empty arrays and empty objects
        // occur as well.
        const int entries = int(rng() % 4);
        for (int e = 0; e < entries; ++e) {
            std::string body;
            const int count = int(rng() % 6);
            for (int m = 0; m < count; ++m) body += (m ? ", " : "") + pick(members);
            // About one entry in nine becomes a bare string, which must give no line entry. The
            // body was drawn beforehand and is discarded.
            lines += (e ? ", " : "") + (rng() % 9 == 0 ? std::string("\"Ha\"") : "{" + body + "}");
        }
        // About one document in four gets a second, empty "lines" member, which must not displace
        // the first.
        std::string text = "{\"lines\": [" + lines + "]" + (rng() % 4 == 0 ? ", \"lines\": []" : "") + "}";
        const std::string cut = pick(breaks);
        // The position runs from 0 to the text's size inclusive, so the piece may also go before
        // the first byte or after the last.
        if (!cut.empty()) text.insert(rng() % (text.size() + 1), cut);
        // Whether the one pass can settle a drawn text depends on the draw, so no claim is made
        // and line_entries alone is compared.
        documents.push_back({"drawn " + std::to_string(n), text, false});
    }
    expect_same_entries(documents);
}
