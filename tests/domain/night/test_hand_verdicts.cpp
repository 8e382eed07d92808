#include "base/errors.h"
#include "db/engine.h"
#include "domain/night/assessment.h"
#include "night_catalogue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::assessment;
using test::NightCatalogue;

namespace {

class HandVerdicts : public ::testing::Test {
protected:
    test::TempDataHome home;
};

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

        EXPECT_EQ(set_by_hand(s, {judged, 999, judged}, "excluded", std::string("cloudy")), 1);
        const auto v = c.verdict(judged);
        EXPECT_EQ(v.status, "excluded");
        EXPECT_EQ(v.source, "manual");
        EXPECT_EQ(v.reason, "decided by hand: excluded; cloudy; replaced: R");
        const Json d = c.detail(judged);
        EXPECT_EQ(d["lines"].size(), 2u);
        const std::string manual = json_dumps(d["manual"]);
        EXPECT_EQ(manual.rfind(R"({"status": "excluded", "note": "cloudy", "decided_at": ")", 0), 0u) << manual;
        EXPECT_NE(manual.find(R"(+00:00", "was": {"status": "included", "source": "orbel_window", "reason": "R"}})"),
                  std::string::npos)
            << manual;

        EXPECT_EQ(set_by_hand(s, {fresh, taken_back}, "included"), 2);
        EXPECT_EQ(c.verdict(fresh).reason, "decided by hand: included");
        const Json only = c.detail(fresh);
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
        const int64_t loose = c.add(c.frame(std::nullopt));
        set_by_hand(s, {loose}, "excluded");

        EXPECT_EQ(clear_by_hand(s, {model}), std::vector<int64_t>{});
        EXPECT_EQ(c.verdict(model).source, "orbel_window");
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
        c.set_columns(measured, "excluded", "orbel_window", "R",
                      R"({"lines": [{"line": "OIII", "bandwidth_nm": 7.0, "usable": false, "decisive": false}, )"
                      R"({"line": "Ha", "bandwidth_nm": 7.0, "usable": true, "decisive": true}]})");
        const int64_t bare = c.light(block, "", 0.0, 50.0);
        s.execute("UPDATE frame SET filter = NULL WHERE id = ?", bare);
        c.set_columns(bare, "included", "orbel_window", "R",
                      R"({"lines": [{"line": "RGB", "bandwidth_nm": 89.0, "usable": true}]})");
        const int64_t hand_only = c.light(block, "Ha", 0.0);
        set_by_hand(s, {hand_only}, "included");
        const int64_t garbage = c.light(block, "Ha", 0.0);
        c.set_columns(garbage, "included", "orbel_window", "R", "{\"lines\": [");
        const int64_t elsewhere = c.light(block, "Ha", 0.0);
        c.set_columns(elsewhere, "included", "orbel_window", "R",
                      R"({"lines": [{"line": "Ha", "bandwidth_nm": 3.0, "usable": true}]})");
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
        EXPECT_EQ(rows[2].measured_frames, 1);
        EXPECT_EQ(rows[2].undecided_frames, 1);
        EXPECT_FALSE(rows[2].decided());
        EXPECT_DOUBLE_EQ(rows[2].undecided_fraction(), 1.0);
        EXPECT_DOUBLE_EQ(rows[2].usable_fraction(), 0.75);
        EXPECT_EQ(line_summary(s).size(), 4u);
    });
}
