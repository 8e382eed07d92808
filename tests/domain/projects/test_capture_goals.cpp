/*
 * Checks how capture goals are normalized, stored and refused, and how they are matched to the
 * filters of the catalogue. The storage tests call replace and read the goals back, so they cover
 * both the returned list and the table. The matching tests describe filters, add lights that use
 * them, and pass the resulting described_filters list on to filter_options or compare it with what
 * project_signal_lines finds. A filter has to be both described and carried by a frame in these
 * tests, so both steps come before the read.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "domain/projects/capture_goals.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace keldary;
using capture_goals::GoalDraft;
using capture_goals::StoredGoal;

namespace {

class CaptureGoals : public test::ProjectsCatalogue {};

// Joins kind and label into one text per goal, so a single comparison checks the content and the
// order of a list.
std::vector<std::string> labels(const std::vector<StoredGoal>& goals)
{
    std::vector<std::string> out;
    for (const auto& g : goals) out.push_back(g.kind + ":" + g.label);
    return out;
}

}  // namespace

TEST(NormalizeLabel, CollapsesWhiteSpaceAndFoldsFully)
{
    // The no-break space and the control character 0x1f count as white space too: the run in the
    // middle becomes one space and the one at the end is dropped.
    EXPECT_EQ(capture_goals::normalize_label("  OIII \u00a0 7nm\x1f"), "oiii 7nm");
    // Plain lower-casing would keep the sharp s and the two would differ; full folding turns both
    // into "strasse".
    EXPECT_EQ(capture_goals::normalize_label("Straße"), capture_goals::normalize_label("STRASSE"));
    EXPECT_EQ(capture_goals::normalize_label(""), "");
}

TEST_F(CaptureGoals, ReplaceStoresTrimmedLabelsFoldedKindsAndOrdersFilterGoalsFirst)
{
    const int64_t p = project("M 31");
    auto stored = db::session_scope([&](db::Session& s) {
        return capture_goals::replace(s, p,
                                      {{" Signal ", "  Ha  ", 3600.0, std::nullopt},
                                       {"FILTER", "Baader   OIII", 1800.0, 40},
                                       {"filter", "Ha", 600.0, std::nullopt}});
    });
    // The signal goal was passed first but comes back last. White space inside a label shrinks to
    // one space while its case is kept, unlike the kind, which is folded.
    EXPECT_EQ(labels(stored), (std::vector<std::string>{"filter:Baader OIII", "filter:Ha", "signal:Ha"}));
    // The frame target has to move with its goal, from second place in the input to first in the
    // result.
    EXPECT_EQ(stored[0].target_frames, 40);
    auto normalized = db::session_scope([&](db::Session& s) {
        return s.scalar_text("SELECT normalized_label FROM capture_goal WHERE kind = 'filter'"
                             " ORDER BY id LIMIT 1");
    });
    EXPECT_EQ(normalized, "baader oiii");
    // An empty list removes every goal.
    EXPECT_TRUE(db::session_scope([&](db::Session& s) { return capture_goals::replace(s, p, {}); }).empty());
}

TEST_F(CaptureGoals, ReplaceRefusesTheWholeCallBeforeDeletingAnything)
{
    const int64_t p = project("M 31");
    // This goal must survive every refused call below.
    db::session_scope([&](db::Session& s) { capture_goals::replace(s, p, {{"signal", "Ha", 3600.0, std::nullopt}}); });
    struct Case {
        const char* name;
        std::vector<GoalDraft> drafts;
        const char* message;
    };
    // NaN compares false with everything and infinity is above zero, so a bare "not above zero"
    // test would let both through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each draft list breaks a rule that replace checks. In the duplicate case "Ha" and " ha "
    // both normalize to "ha", and their different targets of 1 and 2 seconds do not make them
    // distinct.
    const std::vector<Case> cases{
        {"unknown kind", {{"line", "Ha", 1.0, std::nullopt}}, "unknown capture goal kind: line"},
        {"blank label", {{"signal", " \t ", 1.0, std::nullopt}}, "a capture goal needs a label"},
        {"zero seconds", {{"signal", "Ha", 0.0, std::nullopt}}, "target integration must be positive"},
        {"NaN seconds", {{"signal", "Ha", nan, std::nullopt}}, "target integration must be positive"},
        {"infinite seconds", {{"signal", "Ha", inf, std::nullopt}}, "target integration must be positive"},
        {"zero frames", {{"signal", "Ha", 1.0, 0}}, "target frame count must be positive"},
        {"duplicate after folding",
         {{"signal", "Ha", 1.0, std::nullopt}, {"signal", " ha ", 2.0, std::nullopt}},
         "capture goals must be unique per kind and label"},
        // The first broken rule of the first broken draft is reported.
        {"order of checks",
         {{"signal", "SII", 1.0, std::nullopt}, {"nope", "", 0.0, 0}},
         "unknown capture goal kind: nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db::session_scope([&](db::Session& s) { capture_goals::replace(s, p, c.drafts); });
            ADD_FAILURE() << "not refused";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Read in a new session after the refusal. In the last case the valid SII draft precedes
        // the broken one, so writing drafts as they are checked could show up here as an extra or
        // changed label.
        auto kept = db::session_scope([&](db::Session& s) { return capture_goals::records(s, p); });
        EXPECT_EQ(labels(kept), (std::vector<std::string>{"signal:Ha"}));
    }
    // One kind and one label in two kinds are two goals.
    auto both = db::session_scope([&](db::Session& s) {
        return capture_goals::replace(s, p, {{"signal", "Ha", 1.0, std::nullopt}, {"filter", "Ha", 1.0, std::nullopt}});
    });
    // The goal stored at the start is replaced, not added to, so two goals remain.
    EXPECT_EQ(both.size(), 2u);
}

TEST(PlannableSignals, OnlyLinesSomeFilterPassesAlone)
{
    // The only filter passes both lines together, so neither can be planned by itself.
    EXPECT_TRUE(capture_goals::plannable_signals({"Ha", "OIII"}, {{"Duo", "ha_o3"}}).empty());
    // The second filter passes OIII alone. Ha is still reachable only through the dual filter, and
    // no filter here passes Hb or RGB.
    EXPECT_EQ(capture_goals::plannable_signals({"Ha", "OIII", "Hb", "RGB"}, {{"Duo", "ha_o3"}, {"O", "o3"}}),
              (std::vector<std::string>{"OIII"}));
    // The broadband filter adds nothing, because RGB is not among the signals asked for.
    EXPECT_EQ(capture_goals::plannable_signals({"SII", "Ha"}, {{"S", "s2"}, {"H", "ha"}, {"L", "rgb"}}),
              (std::vector<std::string>{"SII", "Ha"}));
}

TEST_F(CaptureGoals, DescribedFiltersAndSignalLinesSkipWhatCannotBeJudged)
{
    describe("Ha 7nm", "narrowband", test::HA_7);
    describe("Duo", "dual", test::DUO_7);
    describe("NoWidth", "narrowband", R"([{"line": "SII"}])");
    describe("Mystery", "unassigned", "");
    describe("L", "broadband", "");
    const int64_t p = project("M 31");
    for (const char* f : {"Ha 7nm", "Duo", "NoWidth", "Mystery", "L"})
        frame({.project_id = p, .filter = std::string(f)});
    frame({.project_id = p});  // no filter name
    auto described = db::session_scope([](db::Session& s) { return capture_goals::described_filters(s); });
    std::vector<std::string> names;
    for (const auto& d : described) names.push_back(d.label);
    std::sort(names.begin(), names.end());
    // NoWidth has a line without a bandwidth, Mystery has no assigned kind and the last frame has
    // no name, so all three drop out. L stays without a line list because it is broadband.
    EXPECT_EQ(names, (std::vector<std::string>{"Duo", "Ha 7nm", "L"}));

    auto lines = db::session_scope([](db::Session& s) {
        return capture_goals::project_signal_lines(s, {"duo", "NoWidth", "Mystery", "-", "Ha 7nm"});
    });
    // "duo" finds "Duo" through folding and brings both lines; "Ha 7nm" then adds no second Ha.
    // The three names that cannot be judged are skipped without an error.
    EXPECT_EQ(lines, (std::vector<std::string>{"Ha", "OIII"}));
    EXPECT_EQ(db::session_scope([](db::Session& s) { return capture_goals::project_signal_lines(s, {"L"}); }),
              (std::vector<std::string>{"RGB"}));
    EXPECT_TRUE(db::session_scope([](db::Session& s) { return capture_goals::project_signal_lines(s, {}); }).empty());
}

TEST_F(CaptureGoals, FilterOptionsMatchLabelsPrefixesAndName)
{
    describe("Ha 7nm", "narrowband", test::HA_7);
    describe("Duo", "dual", test::DUO_7);
    describe("O3", "narrowband", test::O3_7);
    describe("L", "broadband", "");
    const int64_t p = project("M 31");
    for (const char* f : {"Ha 7nm", "Duo", "O3", "L"}) frame({.project_id = p, .filter = std::string(f)});
    auto described = db::session_scope([](db::Session& s) { return capture_goals::described_filters(s); });

    // Writes each option as name/line, with "-" where no focus line is set, and sorts them so that
    // the cases do not depend on the order of the options.
    auto names_of = [](const std::vector<capture_goals::FilterOption>& options) {
        std::vector<std::string> out;
        for (const auto& o : options) out.push_back(o.filter_name + "/" + o.focus_line.value_or("-"));
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* kind;
        const char* label;
        std::vector<std::string> options;
        std::optional<std::string> missing;
    };
    // A signal goal looks at the lines a filter passes, so "Ha" finds the dual filter as well. A
    // filter goal needs the whole folded name: " duo " finds "Duo", but "Ha" does not find "Ha
    // 7nm". Where nothing matches, the missing key tells which kind of entry is lacking.
    const std::vector<Case> cases{
        {"signal", "Ha", {"Duo/Ha", "Ha 7nm/Ha"}, std::nullopt},
        {"signal", "O", {"Duo/OIII", "O3/OIII"}, std::nullopt},  // prefix of "OIII 7 nm"
        {"signal", "RGB", {"L/RGB"}, std::nullopt},
        {"signal", "SII", {}, "signal_filter"},
        {"filter", " duo ", {"Duo/-"}, std::nullopt},
        {"filter", "Ha", {}, "filter_definition"},
        {"filter", "-", {}, "filter_definition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.label);
        auto [options, missing] = capture_goals::filter_options(c.kind, c.label, described);
        EXPECT_EQ(names_of(options), c.options);
        EXPECT_EQ(missing, c.missing);
    }
}
