// The one-pass verdict reader against the parsed document on odd stored
// details, the pot reads served by the raw lights' own index, and the
// safety figures served by the checksum and folder indexes.
#include "domain/figures/stats.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/ingest/import_history.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/safety.h"
#include "domain/safety/working_sets.h"
#include "safety_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <sstream>

using namespace keldary;
using namespace keldary::safety;
namespace fs = std::filesystem;

namespace {

// What the parsed document says of a detail, entry by entry.
std::optional<std::vector<VerdictLine>> document_lines(const std::string& text)
{
    // Parsing with exceptions off gives a discarded value for malformed text, so broken text, a
    // top level that is not an object and a missing or wrongly typed lines member all end as
    // nullopt. An empty lines array ends as an empty vector instead, and the comparisons in the
    // tests keep the two apart.
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto lines = doc.find("lines");
    if (lines == doc.end() || !lines->is_array()) return std::nullopt;
    std::vector<VerdictLine> out;
    for (const Json& entry : *lines) {
        // Entries that are not objects leave no placeholder, so positions in the result can differ
        // from positions in the array: [[...], {"line": "Ha"}, "OIII"] yields one entry, at index
        // 0.
        if (!entry.is_object()) continue;
        VerdictLine e;
        const auto usable = entry.find("usable");
        // The type is checked before the value is taken, so 1, "true" or a missing member counts
        // as not usable rather than being converted.
        e.usable = usable != entry.end() && usable->is_boolean() && usable->get<bool>();
        const auto line = entry.find("line");
        // A line that is not a string leaves the default in place, but the entry itself stays and
        // still counts towards the pot.
        if (line != entry.end() && line->is_string()) e.line = line->get<std::string>();
        const auto bw = entry.find("bandwidth_nm");
        // Integers and floating values both pass this check and are converted to double, so 3
        // becomes 3.0. Any other type leaves the bandwidth unset.
        if (bw != entry.end() && bw->is_number()) e.bandwidth_nm = bw->get<double>();
        out.push_back(std::move(e));
    }
    return out;
}

// The entries a pot read takes for the detail once it is stored: the narrow
// value the verdict index holds (or the detail itself, where that value says
// so), written by an insert and by an update of a row that held another
// verdict.
std::vector<std::optional<std::vector<VerdictLine>>> stored_lines(const std::string& detail)
{
    // Declared ahead of the session so that it outlives it, and new on each call so that row ids
    // start afresh.
    test::TempDataHome home;
    return db::session_scope([&](db::Session& s) {
        // The insert below names storage location 1 literally, which holds because this is the
        // first location added to a new database.
        test::add_location(s, "Archive", "vol-a", std::nullopt);
        const std::string insert =
            "INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, "
            "analysis_status, analysis_status_source, analysis_detail, created_at) VALUES (1, ?, "
            "'x.fits', 'light', 'included', 'orbel_window', ?, '2026-08-10T21:30:00+00:00')";
        s.execute(insert, std::string("inserted.fits"), detail);
        // This row starts with a different verdict on purpose: if the update did not refresh the
        // narrow value, the row would still read as Ha usable and OIII not, at 7.0, and the
        // comparison would show it.
        s.execute(insert, std::string("updated.fits"), test::lines_detail({{"Ha", true}, {"OIII", false}}, 7.0));
        s.execute("UPDATE frame SET analysis_detail = ? WHERE relative_path = 'updated.fits'", detail);
        std::vector<std::optional<std::vector<VerdictLine>>> out;
        // One reader serves both rows, so the second read also runs on a reader that has already
        // been used.
        StoredVerdictLines reader(s);
        // Ordering by id puts the inserted row first and the updated one second. The callers label
        // the results by that position.
        auto& st = s.prepare("SELECT id, analysis_lines FROM frame ORDER BY id");
        while (st.step()) {
            // The two numbers are the column positions of id and analysis_lines in the select
            // above. The id lets the reader reach the full detail of a row whose narrow value
            // points back to it.
            const std::vector<VerdictLine>* lines = reader.read(st, 0, 1);
            // The entries are copied out before the next step, so the result does not depend on
            // how long the reader keeps its buffer. A null pointer becomes nullopt.
            out.push_back(lines ? std::optional(*lines) : std::nullopt);
        }
        // The statement is held by reference and is not destroyed at the end of this block, so it
        // is reset by hand.
        st.reset();
        return out;
    });
}

// Equal entries, and bandwidths of equal sign (a zero's sign included).
void expect_same_lines(const std::optional<std::vector<VerdictLine>>& got,
                       const std::optional<std::vector<VerdictLine>>& expected)
{
    // This must be the fatal form: once it passes, both sides are set or unset together and have
    // equal length, which the indexing and dereferencing below rely on. It ends only this helper,
    // not the calling test.
    ASSERT_EQ(got, expected);
    // Floating comparison takes 0.0 and -0.0 as equal, so the equality check above cannot tell
    // them apart and the sign bit is compared on its own.
    for (size_t i = 0; got && i < got->size(); ++i)
        if ((*got)[i].bandwidth_nm)
            EXPECT_EQ(std::signbit(*(*got)[i].bandwidth_nm), std::signbit(*(*expected)[i].bandwidth_nm))
                << "entry " << i;
}

// A detail stored by an insert and by an update keeps the narrow form that
// reads as the detail itself.
void expect_stored_form_reads_as_detail(const std::string& text)
{
    // The expectation comes from the one-pass reader and not from the parsed document. The other
    // test of each suite ties that reader to the document, so together they link the stored form
    // to the document as well.
    const auto expected = verdict_lines(text);
    const auto stored = stored_lines(text);
    ASSERT_EQ(stored.size(), 2u);
    for (size_t row = 0; row < stored.size(); ++row) {
        SCOPED_TRACE(row == 0 ? "inserted" : "updated");
        expect_same_lines(stored[row], expected);
    }
}

// One row of the table below. The name becomes the suffix of the generated test, so it must be
// unique within the suite and hold only letters, digits and underscores.
struct OddDetail {
    const char* name;
    std::string text;
    const char* pot;  // as the document sorts it
};

// The fixture holds no state. Both parameterised tests on it run once for each row of the table,
// so a new row is checked as plain text and as a stored value.
class VerdictReader : public ::testing::TestWithParam<OddDetail> {};

// Compares the entries first and the pot second. The pot is worked out from the parsed document,
// checked against the one written in the table and then compared with the pot taken straight from
// the text; the written pot keeps the two routes from agreeing on a wrong answer.
TEST_P(VerdictReader, ReadsWhatTheDocumentHolds)
{
    const OddDetail& c = GetParam();
    const std::string model = "orbel_window";
    EXPECT_EQ(verdict_lines(c.text), document_lines(c.text));
    // Stays empty when the text does not parse, so pot_of gets no document rather than a discarded
    // value. Valid JSON of the wrong shape, such as a top-level array, is still handed over.
    std::optional<Json> parsed;
    if (const Json doc = Json::parse(c.text, nullptr, false); !doc.is_discarded()) parsed = doc;
    const PotVerdict expected = pot_of(model, parsed);
    EXPECT_EQ(expected.pot, c.pot);
    // Compares the whole verdict, not only its pot.
    EXPECT_EQ(pot_of_text(model, c.text), expected);
    // A hand verdict or no source leaves any detail unassessed.
    EXPECT_EQ(pot_of_text(std::string_view("hand"), c.text).pot, POT_UNASSESSED);
    EXPECT_EQ(pot_of_text(std::nullopt, c.text).pot, POT_UNASSESSED);
}

TEST_P(VerdictReader, StoredNarrowFormReadsAsTheDetail) { expect_stored_form_reads_as_detail(GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, VerdictReader,
    ::testing::Values(
        OddDetail{
            "DualBandSplit",
            R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 7.0}, {"line": "OIII", "usable": false}]})",
            POT_PARTIAL},
        OddDetail{
            "HeadBeforeLines",
            R"({"filter": "L", "analysis_config": {"lines": [{"line": "X", "usable": false}]}, "lines": [{"line": "Ha", "usable": true}]})",
            POT_KEEP},
        OddDetail{"NotJson", R"({"lines": [{"line": "Ha", "usable": true})", POT_UNASSESSED},
        OddDetail{"TrailingText", R"({"lines": [{"line": "Ha", "usable": false}]} x)", POT_UNASSESSED},
        OddDetail{"EmptyText", "", POT_UNASSESSED},
        OddDetail{"Comment", R"({"lines": [{"line": "Ha", "usable": false}] /* note */})", POT_UNASSESSED},
        OddDetail{"TopLevelArray", R"([{"lines": [{"line": "Ha", "usable": false}]}])", POT_UNASSESSED},
        OddDetail{"TopLevelString", R"("lines")", POT_UNASSESSED},
        OddDetail{"LinesMissing", R"({"verdict": "out"})", POT_UNASSESSED},
        OddDetail{"LinesNested", R"({"meta": {"lines": [{"line": "Ha", "usable": true}]}})", POT_UNASSESSED},
        OddDetail{"LinesAnObject", R"({"lines": {"line": "Ha", "usable": false}})", POT_UNASSESSED},
        OddDetail{"LinesEmpty", R"({"lines": []})", POT_UNASSESSED},
        OddDetail{"OnlyNonObjectEntries", R"({"lines": [1, "Ha", null, true, [{"line": "Ha", "usable": true}]]})",
                  POT_UNASSESSED},
        OddDetail{"NonObjectEntriesPassedOver",
                  R"({"lines": [[{"line": "X", "usable": true}], {"line": "Ha", "usable": false}, "OIII"]})",
                  POT_REJECT},
        OddDetail{"UsableOnlyWhenTrue",
                  R"({"lines": [{"line": "Ha", "usable": 1}, {"line": "OIII", "usable": "true"}, {"line": "SII"}]})",
                  POT_REJECT},
        OddDetail{"EntryWithoutLineDecides", R"({"lines": [{"usable": true}, {"line": "Ha", "usable": false}]})",
                  POT_PARTIAL},
        OddDetail{"LineNotAString", R"({"lines": [{"line": 7, "usable": true}, {"line": null, "usable": true}]})",
                  POT_KEEP},
        OddDetail{"RepeatedUsableLastCounts", R"({"lines": [{"line": "Ha", "usable": true, "usable": false}]})",
                  POT_REJECT},
        OddDetail{"UsableReplacedByAnObject", R"({"lines": [{"line": "Ha", "usable": true, "usable": {"v": true}}]})",
                  POT_REJECT},
        OddDetail{"RepeatedLineLastCounts", R"({"lines": [{"line": "Ha", "line": 5, "usable": true}]})", POT_KEEP},
        OddDetail{"RepeatedBandwidthLastCounts",
                  R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 7, "bandwidth_nm": "wide"}]})",
                  POT_KEEP},
        OddDetail{"RepeatedLinesLastCounts",
                  R"({"lines": [{"line": "Ha", "usable": false}], "lines": [{"line": "OIII", "usable": true}]})",
                  POT_KEEP},
        OddDetail{"LaterLinesNotAnArray", R"({"lines": [{"line": "Ha", "usable": true}], "lines": null})",
                  POT_UNASSESSED},
        OddDetail{"NestedMembersIgnored",
                  R"({"lines": [{"line": "Ha", "usable": true, "extra": {"usable": false, "line": "X", "lines": []},)"
                  R"( "list": [{"usable": false}, "line"]}]})",
                  POT_KEEP},
        OddDetail{"NumberForms",
                  R"({"lines": [{"line": "A", "usable": true, "bandwidth_nm": 3}, {"line": "B", "usable": true,)"
                  R"( "bandwidth_nm": -2.5e1}, {"line": "C", "usable": true, "bandwidth_nm": 18446744073709551615},)"
                  R"( {"line": "D", "usable": true, "bandwidth_nm": 1.5e-3}]})",
                  POT_KEEP},
        OddDetail{"NumberOutOfRange", R"({"lines": [{"line": "Ha", "usable": false, "bandwidth_nm": 1e400}]})",
                  POT_UNASSESSED},
        OddDetail{"EscapedAndNonAsciiNames",
                  R"({"lines": [{"line": "H\u03b1", "usable": true}, {"line": "O\"III\\", "usable": false},)"
                  R"( {"line": "S ĪI 🌌", "usable": true}]})",
                  POT_PARTIAL},
        OddDetail{"EscapedNamesInPlainAscii",
                  R"({"lines": [{"line": "H\u03b1", "usable": true, "bandwidth_nm": -0}, {"line": "O\/III\"",)"
                  R"( "usable": false}, {"line": "S\ud83c\udf0c", "usable": true}]})",
                  POT_PARTIAL},
        OddDetail{"EscapedNulInName", R"({"lines": [{"line": "H\u0000a", "usable": true}]})", POT_KEEP},
        OddDetail{"EscapedUsableBesidePlain", R"({"lines": [{"line": "Ha", "usable": false, "\u0075sable": true}]})",
                  POT_KEEP},
        OddDetail{"LoneSurrogateEscape", R"({"lines": [{"line": "\ud800", "usable": false}]})", POT_UNASSESSED},
        OddDetail{"InvalidUtf8", "{\"lines\": [{\"line\": \"H\xff\", \"usable\": false}]}", POT_UNASSESSED}),
    [](const ::testing::TestParamInfo<OddDetail>& info) { return std::string(info.param.name); });

// Text forms at the edge of what the reader reads on its own and what it
// leaves to the full parser: each must end as the parsed document says, the
// sign of a zero bandwidth included, and a reader that read other details
// before (plain, odd or broken) must give the same.
struct TextForm {
    const char* name;
    // A std::string and not a character pointer, because one form ends in a NUL byte that a
    // pointer would lose.
    std::string text;
};

// The argument is pasted in unquoted, so it may be malformed or no number at all: "7." gives text
// that ends in 7.}]}, and an array puts several numbers through the scanner while the bandwidth
// itself stays unset.
std::string entry_with(const std::string& bandwidth)
{
    return R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": )" + bandwidth + "}]}";
}

// Unlike the table above, these forms carry no expected result. The parsed document alone decides
// whether a form is readable and what it holds.
class VerdictTextForms : public ::testing::TestWithParam<TextForm> {};

// Checks the free function first, then a single reader object that has been through other texts,
// so that leftovers from an earlier read show up as a difference.
TEST_P(VerdictTextForms, EndAsTheDocumentSays)
{
    const std::string& text = GetParam().text;
    const auto expected = document_lines(text);
    const auto lines = verdict_lines(text);
    // Fatal, because the loop indexes the expected entries by the positions and bandwidths found
    // in the actual ones.
    ASSERT_EQ(lines, expected);
    for (size_t i = 0; lines && i < lines->size(); ++i) {
        if ((*lines)[i].bandwidth_nm) {
            EXPECT_EQ(std::signbit(*(*lines)[i].bandwidth_nm), std::signbit(*(*expected)[i].bandwidth_nm))
                << "entry " << i;
        }
    }

    // Lives across all turns of the loop, so what it has read piles up: with five texts, each
    // followed by the form under test, it makes ten reads in all.
    VerdictLineReader reader;
    // The texts differ in what they could leave behind: a bandwidth of 3.5 and a second entry, an
    // escaped name, an array broken off midway, a top level that is no object, and the form
    // itself. The elements are spelled as std::string because the braced list needs one common
    // type to be deduced.
    for (
        const std::string& before :
        {std::string(
             R"({"lines": [{"line": "OIII", "usable": false, "bandwidth_nm": 3.5}, {"line": "SII", "usable": true}]})"),
         std::string(R"({"lines": [{"line": "H\u03b1", "usable": true}]})"), std::string("{\"lines\": [1, 2"),
         std::string("[]"), text}) {
        SCOPED_TRACE("after " + before);
        // The result is dropped on purpose, and for the broken texts there is none. Only the
        // effect on the next read matters.
        reader.read(before);
        const std::vector<VerdictLine>* again = reader.read(text);
        // A null pointer here stands for what nullopt says in the expectation. The check is fatal
        // so that the dereference below always finds a value.
        ASSERT_EQ(again != nullptr, expected.has_value());
        if (again) {
            EXPECT_EQ(*again, *expected);
        }
    }
}

TEST_P(VerdictTextForms, StoredNarrowFormReadsAsTheDetail) { expect_stored_form_reads_as_detail(GetParam().text); }

// The number forms sit around the limits of the number types: -9223372036854775808 is the lowest
// signed 64-bit value and the next form lies one below it, while 18446744073709551616 is one past
// the highest unsigned one. 1e-400 is too small for a double and 4.9e-324 is about the smallest it
// can hold. Other forms come in near pairs that JSON treats differently, such as the control
// character \x01 and \x7f within a string, or its four space characters and a form feed.
INSTANTIATE_TEST_SUITE_P(
    Forms, VerdictTextForms,
    ::testing::Values(
        TextForm{"NegativeZeroInteger", entry_with("-0")}, TextForm{"NegativeZeroFloat", entry_with("-0.0")},
        TextForm{"UnderflowReadsAsZero", entry_with("1e-400")}, TextForm{"Subnormal", entry_with("4.9e-324")},
        TextForm{"Overflow", entry_with("-1e309")}, TextForm{"UpperCaseExponent", entry_with("7E0")},
        TextForm{"ExponentSigns", entry_with("[7e+0, 700e-2, 0.07E+2]")},
        TextForm{"Fraction", entry_with("6.999999999999999")}, TextForm{"LeadingZero", entry_with("07")},
        TextForm{"BareMinus", entry_with("-")}, TextForm{"PointWithoutDigits", entry_with("7.")},
        TextForm{"ExponentWithoutDigits", entry_with("7e")}, TextForm{"LeadingPoint", entry_with(".5")},
        TextForm{"PlusSign", entry_with("+7")}, TextForm{"EighteenDigits", entry_with("-999999999999999999")},
        TextForm{"NineteenDigits", entry_with("1234567890123456789")},
        TextForm{"MostNegativeInteger", entry_with("-9223372036854775808")},
        TextForm{"BelowMostNegativeInteger", entry_with("-9223372036854775809")},
        TextForm{"BeyondUnsigned", entry_with("18446744073709551616")},
        TextForm{"EscapedMemberNames", R"({"\u006cines": [{"\u0075sable": true, "lin\u0065": "Ha"}]})"},
        TextForm{"EscapedSlashInName", R"({"lines": [{"line": "O\/III", "usable": true}]})"},
        TextForm{"NonAsciiMemberName", R"({"lines": [{"line": "Ha", "usable": true, "Bandbreite": 1, "größe": 2}]})"},
        TextForm{"ByteOrderMark", "\xEF\xBB\xBF{\"lines\": [{\"line\": \"Ha\", \"usable\": true}]}"},
        TextForm{"ControlCharacterInName", "{\"lines\": [{\"line\": \"H\x01\", \"usable\": true}]}"},
        TextForm{"DeleteCharacterInName", "{\"lines\": [{\"line\": \"H\x7f\", \"usable\": true}]}"},
        TextForm{"EveryJsonSpace", " \t\r\n{ \t\"lines\"\n:\r[\t{\"line\" : \"Ha\" ,\"usable\":true\n}\r]\n}\n"},
        TextForm{"FormFeedIsNoSpace", "\f{\"lines\": [{\"line\": \"Ha\", \"usable\": true}]}"},
        TextForm{"TrailingNul", R"({"lines": [{"line": "Ha", "usable": true}]})" + std::string(1, '\0')},
        TextForm{"TrailingCommaInArray", R"({"lines": [{"line": "Ha", "usable": true},]})"},
        TextForm{"TrailingCommaInObject", R"({"lines": [{"line": "Ha", "usable": true,}]})"},
        TextForm{"MissingColon", R"({"lines" [{"line": "Ha", "usable": true}]})"},
        TextForm{"SingleQuotes", R"({'lines': [{'line': 'Ha', 'usable': true}]})"},
        TextForm{"TitleCaseTrue", R"({"lines": [{"line": "Ha", "usable": True}]})"},
        TextForm{"ShortNull", R"({"lines": [{"line": nul, "usable": true}]})"},
        TextForm{"UnterminatedString", R"({"lines": [{"line": "Ha)"},
        TextForm{"KeyNotAString", R"({"lines": [{line: "Ha", "usable": true}]})"},
        TextForm{"DeepButClosed",
                 R"({"lines": [{"line": "Ha", "usable": true, "x": )" + std::string(60, '[') + std::string(60, ']') +
                     "}]}"},
        TextForm{"DeepAndOpen", R"({"lines": [{"line": "Ha", "usable": true, "x": )" + std::string(60, '[') + "}]}"},
        TextForm{"EmptyContainers", R"({"lines": [{}, [], {"line": "Ha", "usable": true, "e": {}, "f": []}]})"},
        TextForm{"OnlySpace", " \n"}),
    [](const ::testing::TestParamInfo<TextForm>& info) { return std::string(info.param.name); });

// Records every statement the connection runs.
int record_statement(unsigned, void* into, void* stmt, void*)
{
    // For this event the third argument is the prepared statement. sqlite3_sql gives its text with
    // the placeholders still in it, and push_back copies that text, so it stays valid after the
    // statement is gone.
    static_cast<std::vector<std::string>*>(into)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
}

// The query plans of the statements `read` runs that read the frame table.
template <class Read>
std::vector<std::pair<std::string, std::string>> frame_read_plans(Read&& read)
{
    // Runs the read with tracing on, then asks the same connection for the plan of each recorded
    // statement, so the plans belong to the schema and data the read itself saw.
    return db::session_scope([&](db::Session& s) {
        std::vector<std::string> statements;
        // SQLite keeps the address of the local vector from here on, so tracing has to be switched
        // off on every way out of this block, including a throw.
        sqlite3_trace_v2(s.conn().handle(), SQLITE_TRACE_STMT, record_statement, &statements);
        try {
            read(s);
        } catch (...) {
            sqlite3_trace_v2(s.conn().handle(), 0, nullptr, nullptr);
            throw;
        }
        // Must come before the plans are asked for: with tracing still on, each EXPLAIN would be
        // recorded too and would grow the vector while the loop below walks over it.
        sqlite3_trace_v2(s.conn().handle(), 0, nullptr, nullptr);
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& sql : statements) {
            // Matches the exact text, so a statement counts as a frame read only where it is
            // written this way.
            if (sql.find("FROM frame") == std::string::npos) continue;
            // EXPLAIN QUERY PLAN describes the statement without running it, so its placeholders
            // can stay unbound.
            auto& plan = s.prepare("EXPLAIN QUERY PLAN " + sql);
            // Column 3 holds the readable description of a step. One line is kept per step so that
            // callers can search the whole plan or split it again.
            std::string steps;
            while (plan.step()) steps += plan.get_text(3) + "\n";
            plan.reset();
            out.emplace_back(sql, steps);
        }
        return out;
    });
}

TEST(RawLightReads, StepThroughTheirIndexNeverTheFrameRows)
{
    test::ArchiveFixture archive{1};
    const fs::path root = fs::canonical(archive.home.root()) / "Archive";
    // Rejects to quarantine, and quarantined lights judged usable to bring home.
    db::session_scope([](db::Session& s) {
        // Lights are split by the parity of their id: id 4 gets Ha not usable and no quarantine
        // time, id 5 gets Ha usable and a quarantine time. The source is set as well, since
        // without one a detail would leave the light unassessed.
        s.execute("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = CASE id % 2 WHEN 0 "
                  "THEN ? ELSE ? END, quarantined_at = CASE id % 2 WHEN 0 THEN NULL ELSE '2026-08-11T08:00:00+00:00' "
                  "END WHERE frame_type = 'light'",
                  test::lines_detail({{"Ha", false}}), test::lines_detail({{"Ha", true}}));
    });
    struct Read {
        const char* name;
        std::function<void(db::Session&)> run;
        bool covering;  // reads the index alone; otherwise rows only by id
    };
    // The first five reads must be answered by the index alone. The two plan builders may also
    // fetch frame rows, but only one at a time by id.
    const std::vector<Read> reads = {
        {"page reload", [](db::Session& s) { pots_and_working_sets(s, true); }, true},
        {"page figures", [](db::Session& s) { pots_and_set_totals(s, true); }, true},
        {"working sets", [](db::Session& s) { working_sets(s, false); }, true},
        {"pots of the archive", [](db::Session& s) { summary(s); }, true},
        {"pots of a project", [](db::Session& s) { frame_pots(s, int64_t(1)); }, true},
        {"quarantine plan", [&](db::Session& s) { build_quarantine_plan(s, root); }, false},
        {"return plan", [&](db::Session& s) { build_restore_plan(s, root); }, false},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        const auto plans = frame_read_plans(r.run);
        // Without this, a read that ran no matching statement would pass the loop below unchecked.
        ASSERT_FALSE(plans.empty());
        bool verdicts_read = false;
        for (const auto& [sql, steps] : plans) {
            SCOPED_TRACE(sql);
            // A plan that names this index as covering is accepted here. Whatever gets past this
            // branch must be a lookup by id.
            if (steps.find("COVERING INDEX ix_frame_raw_light_verdicts") != std::string::npos) {
                verdicts_read = true;
                continue;
            }
            EXPECT_FALSE(r.covering) << steps;
            EXPECT_NE(steps.find("SEARCH frame USING INTEGER PRIMARY KEY"), std::string::npos) << steps;
            // Checked apart from the search above, because a plan of several steps can hold both a
            // lookup by id and a full scan.
            EXPECT_EQ(steps.find("SCAN frame"), std::string::npos) << steps;
        }
        // Lookups by id alone are not enough: at least one statement must have taken the verdicts
        // from the index.
        EXPECT_TRUE(verdicts_read);
    }
}

// The data-safety snapshot, the overview's count of projects on one location
// and its count of capture folders step through an index that carries all
// they read: never a pass over the frame rows, the snapshot in one pass.
TEST(FrameFigureReads, StepThroughOneIndexNeverTheFrameRows)
{
    test::TempDataHome home;
    db::session_scope([](db::Session& s) {
        const int64_t a = test::add_location(s, "A", "vol-a", "/a");
        const int64_t b = test::add_location(s, "B", "vol-b", "/b");
        // Both projects on both locations, every light with its checksum:
        // each project is judged light by light.
        for (const int64_t project : {test::add_project(s, "P"), test::add_project(s, "Q")}) {
            // Gives 80 frames with 40 different checksums. Each checksum appears once on either
            // location, and the project id in it, as in "h1-0", keeps the two projects from
            // sharing any.
            for (int i = 0; i < 20; ++i) {
                const std::string h = "h" + std::to_string(project) + "-" + std::to_string(i);
                test::add_frame(s, {.location = a, .path = "a/" + h, .project = project, .hash = h, .size = 10});
                test::add_frame(s, {.location = b, .path = "b/" + h, .project = project, .hash = h, .size = 10});
            }
        }
        // One light without a checksum and on one location only. Project 1 is "P", since a braced
        // list is evaluated from left to right and "P" is therefore added first.
        test::add_frame(s, {.location = a, .path = "a/none", .project = int64_t(1)});
        s.execute("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, "
                  "scan_count, files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, "
                  "artifact_files) VALUES (?, 'a', '2026-02-01T10:00:00.000000+00:00', "
                  "'2026-02-01T10:00:00.000000+00:00', 1, 0, 0, 0, 0, 0, 0)",
                  a);
        // Takes the id of the scan root just inserted, so no other insert may come between the two
        // statements. It covers the 41 frames on location A; those on B are left as they were
        // added.
        s.execute("UPDATE frame SET scan_root_id = ? WHERE storage_location_id = ?", s.last_insert_id(), a);
    });
    struct Read {
        const char* name;
        std::function<void(db::Session&)> run;
        const char* index;  // the index every pass goes through
        int full_passes;    // at most, -1: any
    };
    // The callbacks given to overview return fixed answers. A limit of -1 leaves the number of
    // full passes open, but each of them must still go through a covering index.
    const std::vector<Read> reads = {
        {"safety snapshot",
         [](db::Session& s) {
             overview(
                 s, [](const std::string&) { return true; },
                 [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
         },
         "ix_frame_hash", 1},
        {"projects on one location", [](db::Session& s) { stats::single_copy_projects(s); }, "ix_frame_hash", -1},
        {"capture folders", [](db::Session& s) { import_history::coverage(s); }, "ix_frame_scan_root_id", -1},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        const auto plans = frame_read_plans(r.run);
        ASSERT_FALSE(plans.empty());
        bool index_read = false;
        // Declared outside the loop over the statements, so the limit applies to the read as a
        // whole: two statements with one full pass each would exceed a limit of 1.
        int full_passes = 0;
        for (const auto& [sql, steps] : plans) {
            SCOPED_TRACE(sql);
            std::istringstream lines(steps);
            for (std::string step; std::getline(lines, step);) {
                // Passes over steps that do not concern the table, such as a temporary sort. The
                // index names contain "frame" too, so a step through one of them is kept.
                if (step.find("frame") == std::string::npos) continue;
                if (step.find(r.index) != std::string::npos) {
                    // Naming the index is not enough: without COVERING, SQLite would go from each
                    // index entry to the frame row for the remaining columns.
                    EXPECT_NE(step.find(std::string("COVERING INDEX ") + r.index), std::string::npos) << steps;
                    index_read = true;
                }
                // Searching backwards from position 0 tests for a prefix, so only steps that walk
                // the whole table or index are counted, not those that start with SEARCH.
                if (step.rfind("SCAN frame", 0) == 0) {
                    ++full_passes;
                    EXPECT_NE(step.find("COVERING INDEX"), std::string::npos) << steps;
                }
            }
        }
        EXPECT_TRUE(index_read);
        if (r.full_passes >= 0) EXPECT_LE(full_passes, r.full_passes);
    }
}

}  // namespace
