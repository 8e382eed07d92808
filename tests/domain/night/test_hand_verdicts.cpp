/*
 * Checks what happens to a frame's verdict when it is decided by hand, when that decision is
 * handed back, and when stored verdicts are summed up per filter and line. Each test opens a
 * session in a temporary data home, adds frames through NightCatalogue, and writes verdict columns
 * directly where a model's result is needed. The functions under test then run in that same
 * session, so they see those rows at once. The last test compares line_summary with a plain C++
 * count over many odd documents, so a change to the counting rules has to be made in both places.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/verdict_context.h"
#include "domain/night/assessment.h"
#include "night_catalogue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::assessment;
using test::NightCatalogue;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// TempDataHome, which outlives the sessions opened in the test body.
class HandVerdicts : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// Ha is usable and OIII is not, and neither entry has a "decisive" key, so frames with this detail
// never count as measured in the summary.
const std::string kModelDetail =
    R"({"model": "orbel_window", "lines": [{"line": "Ha", "bandwidth_nm": 7.0, "usable": true}, )"
    R"({"line": "OIII", "bandwidth_nm": 7.0, "usable": false}]})";

}  // namespace

TEST_F(HandVerdicts, DecidingRecordsTheReplacedVerdict)
{
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const int64_t block = c.block();
        const int64_t judged = c.light(block, "Duo", 0.0);
        c.set_columns(judged, "included", "orbel_window", "R", kModelDetail);
        const int64_t fresh = c.light(block, "Duo", 0.0);
        const int64_t taken_back = c.light(block, "Duo", 0.0);
        c.set_columns(taken_back, "included", "auto", "not assessed: no pointing", std::nullopt);

        // One id is repeated and 999 matches no frame, yet the count is 1. Deciding the repeated
        // frame twice would record the first hand verdict as the replaced one and nest the reason.
        EXPECT_EQ(set_by_hand(s, {judged, 999, judged}, "excluded", std::string("cloudy")), 1);
        const auto v = c.verdict(judged);
        EXPECT_EQ(v.status, "excluded");
        EXPECT_EQ(v.source, "manual");
        EXPECT_EQ(v.reason, "decided by hand: excluded; cloudy; replaced: R");
        const Json d = c.detail(judged);
        // The model's line entries stay in the detail beside the new "manual" object, so the
        // summary can still list the lines of a frame decided by hand.
        EXPECT_EQ(d["lines"].size(), 2u);
        const std::string manual = json_dumps(d["manual"]);
        // The decision time changes from run to run, so the text is checked in two pieces around
        // it. rfind from position 0 is a prefix test, and the second piece pins the UTC offset.
        EXPECT_EQ(manual.rfind(R"({"status": "excluded", "note": "cloudy", "decided_at": ")", 0), 0u) << manual;
        EXPECT_NE(manual.find(R"(+00:00", "was": {"status": "included", "source": "orbel_window", "reason": "R"}})"),
                  std::string::npos)
            << manual;

        // No note is passed here, and the reason leaves that part out. It also names a replaced
        // verdict only where there was a reason: the fresh frame had none, while the "auto" one
        // did.
        EXPECT_EQ(set_by_hand(s, {fresh, taken_back}, "included"), 2);
        EXPECT_EQ(c.verdict(fresh).reason, "decided by hand: included");
        const Json only = c.detail(fresh);
        // A frame without any detail gets a document with just the "manual" object. The missing
        // note is stored as an empty string, the missing earlier reason as null.
        EXPECT_EQ(only.size(), 1u);
        EXPECT_EQ(only["manual"]["note"], "");
        EXPECT_EQ(only["manual"]["was"]["reason"], nullptr);
        EXPECT_EQ(c.verdict(taken_back).reason, "decided by hand: included; replaced: not assessed: no pointing");

        // A second hand verdict carries the first one's reason.
        set_by_hand(s, {judged}, "included");
        EXPECT_EQ(c.verdict(judged).reason,
                  "decided by hand: included; replaced: decided by hand: excluded; cloudy; replaced: R");
        EXPECT_EQ(set_by_hand(s, {}, "included"), 0);
        try {
            // FAIL is reached only if nothing was thrown. It returns from the enclosing function,
            // which works here because the lambda returns void.
            set_by_hand(s, {judged}, "maybe");
            FAIL();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "a verdict is included or excluded, not 'maybe'");
        }
    });
}

TEST_F(HandVerdicts, HandingBackOnlyTouchesHandVerdicts)
{
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const int64_t a = c.block(), b = c.block();
        const int64_t hand = c.light(b, "Ha", 0.0);
        const int64_t model = c.light(a, "Ha", 0.0);
        c.set_columns(model, "excluded", "orbel_window", "R", kModelDetail);
        set_by_hand(s, {hand}, "excluded");
        // This frame belongs to no block, so clearing its verdict has no block id to report.
        const int64_t loose = c.add(c.frame(std::nullopt));
        set_by_hand(s, {loose}, "excluded");

        EXPECT_EQ(clear_by_hand(s, {model}), std::vector<int64_t>{});
        EXPECT_EQ(c.verdict(model).source, "orbel_window");
        // The result lists the blocks of the frames actually cleared. The model's verdict is
        // skipped, so block a is absent; the loose frame is cleared but adds nothing; the hand
        // verdict yields b.
        EXPECT_EQ(clear_by_hand(s, {model, loose, hand}), std::vector<int64_t>{b});
        const auto v = c.verdict(hand);
        EXPECT_EQ(v.status, "included");
        EXPECT_EQ(v.source, "auto");
        EXPECT_FALSE(v.reason);
        EXPECT_FALSE(v.detail);
        EXPECT_EQ(c.verdict(loose).source, "auto");
        EXPECT_TRUE(clear_by_hand(s, {}).empty());
    });
}

TEST_F(HandVerdicts, LineSummaryFromStoredVerdicts)
{
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const int64_t block = c.block();
        // A duo frame judged out for OIII and then included by hand counts usable for both lines.
        const int64_t duo = c.light(block, "Duo", 0.0, 300.0);
        c.set_columns(duo, "included", "orbel_window", "R", kModelDetail);
        set_by_hand(s, {duo}, "included");
        const int64_t measured = c.light(block, "Duo", 0.0, 100.0);
        // The frame is excluded as a whole, yet its Ha entry still counts as usable: for a model's
        // verdict the entry's own flag decides, not the frame's status. Ha reaches 300 + 100 = 400
        // s usable, OIII 300 of 400 s.
        c.set_columns(measured, "excluded", "orbel_window", "R",
                      R"({"lines": [{"line": "OIII", "bandwidth_nm": 7.0, "usable": false, "decisive": false}, )"
                      R"({"line": "Ha", "bandwidth_nm": 7.0, "usable": true, "decisive": true}]})");
        const int64_t bare = c.light(block, "", 0.0, 50.0);
        s.execute("UPDATE frame SET filter = NULL WHERE id = ?", bare);
        c.set_columns(bare, "included", "orbel_window", "R",
                      R"({"lines": [{"line": "RGB", "bandwidth_nm": 89.0, "usable": true}]})");
        // Its detail has no line entries, only the hand decision, so it adds no row despite being
        // included.
        const int64_t hand_only = c.light(block, "Ha", 0.0);
        set_by_hand(s, {hand_only}, "included");
        const int64_t garbage = c.light(block, "Ha", 0.0);
        // Truncated JSON is passed over and must not make the summary fail.
        c.set_columns(garbage, "included", "orbel_window", "R", "{\"lines\": [");
        const int64_t elsewhere = c.light(block, "Ha", 0.0);
        c.set_columns(elsewhere, "included", "orbel_window", "R",
                      R"({"lines": [{"line": "Ha", "bandwidth_nm": 3.0, "usable": true}]})");
        // Without a project the frame drops out of the project's summary but stays in the one over
        // all frames, where its Ha filter makes the fourth row.
        s.execute("UPDATE frame SET project_id = NULL WHERE id = ?", elsewhere);

        const auto rows = line_summary(s, c.project_id);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].filter_name, "-");
        EXPECT_EQ(rows[0].line, "RGB");
        EXPECT_EQ(rows[1].filter_name, "Duo");
        EXPECT_EQ(rows[1].line, "Ha");  // 400 s before OIII's 400 s: equal totals keep their first order
        EXPECT_EQ(rows[2].line, "OIII");
        EXPECT_EQ(rows[1].frames, 2);
        EXPECT_EQ(rows[1].usable_frames, 2);
        EXPECT_DOUBLE_EQ(rows[2].seconds_usable, 300.0);
        EXPECT_DOUBLE_EQ(rows[2].seconds_total, 400.0);
        // Only the model's verdict with a "decisive" key is measured; the frame included by hand
        // is not. That one OIII entry is not decisive, so the undecided share is 1 / 1, while the
        // usable share is 300 / 400 = 0.75.
        EXPECT_EQ(rows[2].measured_frames, 1);
        EXPECT_EQ(rows[2].undecided_frames, 1);
        EXPECT_FALSE(rows[2].decided());
        EXPECT_DOUBLE_EQ(rows[2].undecided_fraction(), 1.0);
        EXPECT_DOUBLE_EQ(rows[2].usable_fraction(), 0.75);
        EXPECT_EQ(line_summary(s).size(), 4u);
    });
}

namespace {

// The summary worked out from each verdict parsed as a whole document, as it
// was read before SQLite's JSON functions took the entries out.
std::vector<LineSummary> summary_from_documents(db::Session& s, std::optional<int64_t> project_id)
{
    // The reads below go by column position: 0 filter, 1 exposure, 2 detail, 3 status, 4 source.
    // Verdicts from other sources, such as "auto", are left out.
    std::string sql = "SELECT filter, exposure_seconds, " + db::verdict_context::detail_sql("frame") +
        ", analysis_status, analysis_status_source FROM frame WHERE analysis_status_source IN ('orbel_window', "
        "'manual') "
        "AND analysis_detail IS NOT NULL";
    if (project_id) sql += " AND project_id = ?";  // in the order the summary's own read meets them
    auto& st = s.prepare(sql);
    if (project_id) st.bind(1, *project_id);
    std::vector<LineSummary> entries;
    while (st.step()) {
        const auto lines = stored_verdict_lines(st.get_text_view(2));
        if (!lines) continue;
        const auto filter = st.get_opt_text(0);
        // A NULL filter and an empty one share a single row, shown as "-".
        const std::string filter_name = filter && !filter->empty() ? *filter : "-";
        // A missing or negative exposure adds 0 s, but the frame itself is still counted.
        const double seconds = std::max(0.0, st.get_opt_double(1).value_or(0.0));
        const bool manual = st.get_text(4) == SOURCE_MANUAL;
        // A hand decision covers every line of the frame, whatever the model stored for each.
        const bool hand_kept = manual && st.get_text(3) == STATUS_INCLUDED;
        for (const auto& object : *lines) {
            // One unusable element is skipped without giving up the rest of the list. The order of
            // the checks matters, since each relies on the one before.
            if (!object.is_object() || !object.contains("line") || !object["line"].is_string()) continue;
            // A linear search over a vector keeps the rows in the order they were first met, which
            // the sort below needs for ties.
            auto it = std::find_if(entries.begin(), entries.end(), [&](const LineSummary& e) {
                return e.filter_name == filter_name && e.line == object["line"].get<std::string>();
            });
            if (it == entries.end()) {
                LineSummary e;
                e.filter_name = filter_name;
                e.line = object["line"].get<std::string>();
                // The bandwidth comes from the first entry met for this filter and line; later
                // entries never change it. A value that is not a number, such as "7" in quotes,
                // leaves the default.
                if (object.contains("bandwidth_nm") && object["bandwidth_nm"].is_number())
                    e.bandwidth_nm = object["bandwidth_nm"].get<double>();
                it = entries.insert(entries.end(), e);
            }
            // Counting is per entry, not per frame: a document listing Ha twice adds two frames
            // and twice the exposure.
            ++it->frames;
            it->seconds_total += seconds;
            // Only a real JSON true makes a model's entry usable; the text "true" or a missing key
            // does not.
            const bool usable = manual
                ? hand_kept
                : object.contains("usable") && object["usable"].is_boolean() && object["usable"].get<bool>();
            if (usable) {
                ++it->usable_frames;
                it->seconds_usable += seconds;
            }
            // The key being present is enough to count as measured, even with null. Only a literal
            // false makes the entry undecided.
            if (!manual && object.contains("decisive")) {
                ++it->measured_frames;
                if (object["decisive"].is_boolean() && !object["decisive"].get<bool>()) ++it->undecided_frames;
            }
        }
    }
    st.reset();
    // Filter names ascend, and within a filter the longest total comes first. The sort has to be
    // stable so that equal totals keep their first-met order.
    std::stable_sort(entries.begin(), entries.end(), [](const LineSummary& a, const LineSummary& b) {
        if (a.filter_name != b.filter_name) return a.filter_name < b.filter_name;
        return a.seconds_total > b.seconds_total;
    });
    return entries;
}

}  // namespace

// The summary reads the line entries with SQLite's JSON functions; over
// verdicts of every odd shape it must count exactly what parsing each stored
// document does, entries first met first.
TEST_F(HandVerdicts, LineSummaryEqualsReadingEveryDocument)
{
    // The shapes aim at places where a query and a parser could part ways: broken text, "lines"
    // that is not a list, elements that are not objects, repeated lines, escaped characters, and
    // "line" keys nested where they must not be picked up.
    const std::vector<std::string> documents{
        kModelDetail,
        R"({"lines": [{"line": "Ha", "bandwidth_nm": "7", "usable": "true", "decisive": null}]})",
        R"({"lines": [1, "Ha", null, [], {"line": 5}, {"line": "SII", "bandwidth_nm": 3, "decisive": true}]})",
        R"([{"line": "Ha", "usable": true}])",
        R"({"lines": {"line": "Ha", "usable": true}})",
        R"({"lines": "Ha"})",
        R"("lines")",
        "not a verdict",
        R"({"lines": [)",
        R"({"lines": []})",
        R"({"lines": [{"line": "Ha", "usable": true}, {"line": "Ha", "usable": false, "decisive": false}]})",
        R"({"lines": [{"line": "", "usable": true, "bandwidth_nm": 1e2}]})",
        R"({"lines": [{"line": "H\u03b1 \"wide\"", "bandwidth_nm": -2.5, "usable": true}]})",
        R"({"settings": {"lines": [{"line": "x"}]}, "lines": [{"line": "OIII", "decisive": false, "usable": false}]})",
        R"({"lines": [{"line": "Ha", "usable": true, "extra": {"line": "nested", "usable": false}}]})",
    };
    // The empty and missing filters have to merge into one row, while "Duo" and "duo" have to stay
    // apart.
    const std::vector<std::optional<std::string>> filters{"Duo", "", std::nullopt, "Ha", "duo"};
    const std::vector<std::optional<double>> exposures{300.0, 120.0, 0.0, std::nullopt, -5.0};
    const char* const sources[] = {"orbel_window", "manual", "auto"};
    const char* const statuses[] = {"included", "excluded"};
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const int64_t block = c.block();
        size_t n = 0;
        // Fifteen documents with six variants each make 90 frames, and n numbers them across both
        // loops.
        for (const auto& document : documents)
            for (int variant = 0; variant < 6; ++variant, ++n) {
                const int64_t id = c.light(block, "x", 0.0);
                // The exposure index moves with the variant as well, so filters and exposures do
                // not stay in fixed pairs. For n = 7, variant 1, the filter is index 2 (NULL) and
                // the exposure index (1 + 1) % 5 = 2, which is 0 s.
                s.execute("UPDATE frame SET filter = ?, exposure_seconds = ? WHERE id = ?", filters[n % 5],
                          exposures[(n / 5 + variant) % 5], id);
                // The source changes with every frame and the status after every third, so the six
                // variants give each document all six pairs of source and status once.
                c.set_columns(id, statuses[(n / 3) % 2], sources[n % 3], "R", document);
                if (variant == 5) s.execute("UPDATE frame SET project_id = NULL WHERE id = ?", id);
            }
        const auto by_project = line_summary(s, c.project_id);
        // Two nearly empty lists would also compare equal, so this makes sure the mix really
        // produced rows.
        EXPECT_GT(by_project.size(), 8u);
        EXPECT_EQ(by_project, summary_from_documents(s, c.project_id));
        EXPECT_EQ(line_summary(s), summary_from_documents(s, std::nullopt));
    });
}
