/*
 * Checks how a run of assess() turns the lights of capture blocks into included or excluded
 * verdicts, and what it leaves untouched. A test typically builds a small catalogue through
 * NightCatalogue in one session scope, runs the assessment in a second and reads the rows back in
 * a third. Light times are mostly offsets from the windows that test::windows() hands out, which
 * makes the expected coverage plain arithmetic. The tests go from single verdicts to reruns, to
 * edits made by another connection during a run, and to runs large enough to set the per-row
 * triggers aside. Several compare two ways to the same result, such as blocks judged together and
 * alone.
 */
#include "base/errors.h"
#include "base/text.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/rollup_reference.h"
#include "db/verdict_context.h"
#include "db/verdict_lines.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/quality.h"
#include "night_catalogue.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <QDate>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace keldary;
using namespace keldary::assessment;
using test::NightCatalogue;
using test::NightWindows;

namespace {

// Times here are milliseconds since the epoch, while exposures are given in seconds. An offset of
// 10 * kMin is therefore 600 000 ms, twice the 300 s exposure that a light gets when the test
// names none.
constexpr double kMin = 60'000.0;

// googletest builds a new fixture object for each test, so `home` gives a test its own database
// and ids start afresh; that is why the first test can expect the site to have id 1. `w` merely
// refers to windows owned elsewhere.
class Assessment : public ::testing::Test {
protected:
    test::TempDataHome home;
    const NightWindows& w = test::windows();

    // Runs one assessment in a session scope of its own, so an exception leaves through that scope
    // and the refused-night test can rely on nothing of the run being kept. Absent ids stand for
    // the whole catalogue, an empty list for no blocks. Absent tunables are passed on as they are.
    AssessmentResult run(const std::optional<std::vector<int64_t>>& ids,
                         const std::optional<settings::AssessmentSettings>& tunables = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) { return assess(s, ids, tunables); });
    }
    // Each light's status, reason and detail (without the time it was worked
    // out), or "not judged": what two runs must agree on.
    static std::vector<std::string> verdict_texts(const std::vector<int64_t>& lights)
    {
        // In SQLite, joining with || gives NULL as soon as one part is NULL. A light without a
        // reason or a detail therefore comes back as no text at all and turns into "not judged".
        return db::session_scope([&](db::Session& s) {
            std::vector<std::string> out;
            for (const int64_t id : lights)
                out.push_back(s.scalar_text("SELECT analysis_status || '|' || analysis_status_reason || '|' || "
                                            "json_remove(" +
                                                db::verdict_context::detail_sql("frame") +
                                                ", '$.computed_at') FROM frame WHERE id = ?",
                                            id)
                                  .value_or("not judged"));
            return out;
        });
    }
    // Runs the default assessment over the blocks; when it reports the block
    // at `position` (every report when absent), another connection on another
    // thread makes `edit` while the run is still computing.
    static AssessmentResult run_with_edit_meanwhile(const std::vector<int64_t>& blocks, std::optional<int> position,
                                                    const std::function<void(db::Session&)>& edit)
    {
        // The progress callback of assess() serves as the hook. It is called while verdicts are
        // still being computed, so an edit made there falls between the run's reading of the rows
        // and its writing of them.
        return db::session_scope([&](db::Session& s) {
            return assess(s, blocks, settings::DEFAULTS, [&](int at, int, int64_t, const std::string&) {
                if (position && at != *position) return;
                // The join makes the edit run to its end, commit included, before the callback
                // returns. SQLite lets one connection write at a time, so this depends on the run
                // holding no write lock while it computes; a run that wrote as it went would block
                // the very thread it waits for.
                std::thread person([&] { db::session_scope(edit); });
                person.join();
            });
        });
    }
};

// Starts from the default fields and passes the changed set through the AssessmentSettings
// constructor, so a test names the settings it cares about and the others keep their defaults.
settings::AssessmentSettings with(const std::function<void(settings::AssessmentFields&)>& change)
{
    settings::AssessmentFields f;
    change(f);
    return settings::AssessmentSettings(f);
}

}  // namespace

// Guards the ground the other tests stand on. They place lights well into the longest Ha window
// and count on them being inside; in the large rollup run the last such light starts 49 minutes in
// and ends at 54. A window of an hour or less would make those tests fail for a reason that has
// nothing to do with them.
TEST_F(Assessment, FixtureNightHasOpenWindows)
{
    ASSERT_FALSE(w.ha.empty());
    ASSERT_FALSE(w.oiii.empty());
    EXPECT_GT(NightWindows::longest(w.ha).end - NightWindows::longest(w.ha).start, 60 * kMin);
}

TEST_F(Assessment, JudgesLightsAndWritesReasonAndDetail)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, inside = 0, straddle = 0, outside_night = 0, no_time = 0, undescribed = 0, hand = 0, aux = 0,
            zero = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        inside = c.light(block, "Ha", ha.start + 10 * kMin);
        straddle = c.light(block, "Ha", ha.end - 75'000.0);  // 75 of 300 s inside
        // Starts 1 s before the night closes and lasts 2 s, so it ends 1 s past it. A light has to
        // lie wholly within the night to be judged.
        outside_night = c.light(block, "Ha", w.night.window_end_ms - 1000.0, 2.0);
        no_time = c.light(block, "Ha", std::nullopt);
        undescribed = c.light(block, "Mystery", ha.start + 10 * kMin);
        hand = c.light(block, "Ha", ha.start + 20 * kMin);
        // The values go in as status, source, reason and detail. The source 'manual' is what marks
        // a verdict as made by hand and keeps the run from writing over it.
        c.set_columns(hand, "excluded", "manual", "decided by hand: excluded", "{}");
        aux = c.light(block, "Ha", ha.start + 30 * kMin);
        // An auxiliary light stays out of the result altogether: it adds neither to the unassessed
        // count nor to the seconds.
        s.execute("UPDATE frame SET capture_purpose = 'auxiliary' WHERE id = ?", aux);
        // An exposure of 0 s is an instant, not a missing time. At the first millisecond of the
        // window it counts as covered, so it is included while adding no seconds.
        zero = c.light(block, "Ha", ha.start, 0.0);
    });
    const auto r = run(std::vector<int64_t>{block});
    EXPECT_EQ(r.sessions, 1);
    EXPECT_EQ(r.included, 2);  // inside and the instant at the window's start
    EXPECT_EQ(r.excluded, 1);
    EXPECT_EQ(r.protected_, 1);
    // These are the three skipped lights, one for each reason checked below. The hand-decided
    // light is counted as protected instead.
    EXPECT_EQ(r.unassessed, 3);
    EXPECT_EQ(r.skipped_frames.at(SKIP_OUTSIDE), 1);
    EXPECT_EQ(r.skipped_frames.at(SKIP_NO_TIME), 1);
    EXPECT_EQ(r.skipped_frames.at(SKIP_FILTER), 1);
    // inside, straddle, no_time, undescribed and hand bring 300 s apiece and outside_night 2 s,
    // which makes 1502 s. The zero-length light adds nothing.
    EXPECT_DOUBLE_EQ(r.seconds_total, 300.0 * 5 + 2.0);  // every project light, the hand-decided one included
    EXPECT_DOUBLE_EQ(r.seconds_included, 300.0);
    // The pair holds usable and judged seconds for filter Ha, line Ha. inside adds 300 s to both,
    // straddle 300 s to the second alone, giving 300 and 600. Skipped and hand-decided lights
    // enter neither.
    EXPECT_DOUBLE_EQ(r.per_line.at("Ha / Ha").first, 300.0);
    EXPECT_DOUBLE_EQ(r.per_line.at("Ha / Ha").second, 600.0);
    // The fraction is taken of the total seconds and not of the judged ones, so skipped and
    // hand-decided lights lower it: 300 / 1502 is about 0.1997, where 300 / 600 would be 0.5.
    EXPECT_NEAR(r.usable_fraction(), 300.0 / 1502.0, 1e-12);

    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const auto v = c.verdict(inside);
        EXPECT_EQ(v.status, "included");
        EXPECT_EQ(v.source, "orbel_window");
        // The whole sentence is compared, so wording, order and rounding are all part of what is
        // stored. Later tests look for pieces of it by position or by the text after a semicolon,
        // and break if the order changes.
        EXPECT_EQ(v.reason,
                  "window Ha in (100%); site Home (SQM 21.50); T_BB 20.8 / T_NB 23.3, min alt 20 deg, "
                  "coverage 100%; profile Night profile");
        const Json d = c.detail(inside);
        std::vector<std::string> keys;
        for (const auto& [k, _] : d.items()) keys.push_back(k);
        // The keys come out in the order they were put in, and "lines" has to be the last. What
        // stands before it is stored once in verdict_context as a shared head, which
        // catalogue_rows below turns back into JSON by adding an empty list of lines.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"model", "computed_at", "site", "settings", "night", "target", "filter",
                                            "analysis_config", "lines"}));
        EXPECT_EQ(json_dumps(d["site"]),
                  R"({"id": 1, "name": "Home", "lat": 50.0, "lon": 10.0, "sqm": 21.5, )"
                  R"("timezone": "Europe/Berlin", "source": "assigned"})");
        EXPECT_EQ(d["night"]["date"], test::kNight);
        // The night opens at local noon: 12:00 in Berlin in January is 11:00 UTC. A light taken
        // just after noon thus belongs to the night that follows.
        EXPECT_EQ(d["night"]["window_start"], "2026-01-20T11:00:00+00:00");
        EXPECT_EQ(d["target"]["source"], "frames");
        EXPECT_EQ(d["target"]["ra_deg"], 83.82);
        EXPECT_EQ(d["filter"], "Ha");
        EXPECT_EQ(d["settings"]["t_nb"], 23.3);
        const std::string line = json_dumps(d["lines"][0]);
        // rfind with position 0 tests whether the text starts with this prefix. The prefix stops
        // before the number of window minutes and the next check begins after it, so that computed
        // number is not pinned.
        EXPECT_EQ(line.rfind(R"({"line": "Ha", "bandwidth_nm": 7.0, "window_minutes": )", 0), 0u) << line;
        EXPECT_NE(line.find(R"("coverage": 1.0, "usable": true, "sky_source": "modelled"})"), std::string::npos);
        EXPECT_EQ(c.verdict(straddle).reason->substr(0, 19), "window Ha out (25%)");
        EXPECT_EQ(c.verdict(straddle).status, "excluded");
        // Skipped "auto" frames, the hand verdict and the auxiliary light keep their columns.
        for (int64_t id : {outside_night, no_time, undescribed, aux}) {
            EXPECT_EQ(c.verdict(id).source, "auto") << id;
            EXPECT_FALSE(c.verdict(id).reason) << id;
            EXPECT_FALSE(c.verdict(id).detail) << id;
        }
        EXPECT_EQ(c.verdict(hand).source, "manual");
        EXPECT_EQ(c.verdict(hand).status, "excluded");
        EXPECT_EQ(c.verdict(zero).status, "included");
    });
}

TEST_F(Assessment, InstantsAndWindowEdges)
{
    const auto ha = NightWindows::longest(w.ha);
    // A window includes its start and leaves out its end. An instant has no length to divide by,
    // so coverage answers 1 or 0 depending on whether the instant lies inside.
    EXPECT_DOUBLE_EQ(coverage({ha.start, ha.start}, w.ha), 1.0);
    EXPECT_DOUBLE_EQ(coverage({ha.end, ha.end}, w.ha), 0.0);
    // The window opens 75 s into a 300 s exposure, which leaves 225 s of it: 225 / 300 = 0.75.
    EXPECT_DOUBLE_EQ(coverage({0, 300'000}, {{75'000, 1e9}}), 0.75);
    EXPECT_FALSE(exposure_interval(std::nullopt, 30.0));
    EXPECT_FALSE(exposure_interval(std::string("yesterday"), 30.0));
    // A time without an offset is read as UTC. A negative exposure is taken as 0 s, so the
    // interval cannot end before it starts.
    EXPECT_EQ(*exposure_interval(std::string("2026-01-20T20:00:00"), -5.0),
              (night::Interval{1768939200000.0, 1768939200000.0}));
    // 21:00 at +01:00 is 20:00 UTC, the same instant as above. A missing exposure gives a
    // zero-length interval too, whereas a missing time gives no interval.
    EXPECT_EQ(*exposure_interval(std::string("2026-01-20T21:00:00+01:00"), std::nullopt),
              (night::Interval{1768939200000.0, 1768939200000.0}));
}

TEST_F(Assessment, WindowEdgeOfTheNightAndCoverageSetting)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, at_start = 0, past_end = 0, partial = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        at_start = c.light(block, "Ha", w.night.window_start_ms, 60.0);
        // From 60 s before the end, 60.001 s reach 1 ms past the night, and that is enough to be
        // skipped. at_start covers the other edge: a light that begins exactly with the night is
        // still judged.
        past_end = c.light(block, "Ha", w.night.window_end_ms - 60'000.0, 60.001);
        // 225 of its 300 s lie before the window closes, exactly 75%. With min_coverage at 0.75
        // this shows that reaching the minimum is enough and exceeding it is not required.
        partial = c.light(block, "Ha", ha.end - 225'000.0);
    });
    auto r = run(std::vector<int64_t>{block}, with([](auto& f) { f.min_coverage = 0.75; }));
    // count() on the map says whether this reason occurs, not how many frames carry it. That one
    // light was skipped follows from the next line, where the other two are judged.
    EXPECT_EQ(r.skipped_frames.count(SKIP_OUTSIDE), 1u);
    EXPECT_EQ(r.included + r.excluded, 2);
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        EXPECT_EQ(c.verdict(at_start).source, "orbel_window");  // judged (out of the window, noon)
        EXPECT_EQ(c.verdict(at_start).status, "excluded");
        EXPECT_EQ(c.verdict(past_end).source, "auto");
        EXPECT_EQ(c.verdict(partial).status, "included");
        EXPECT_NE(c.verdict(partial).reason->find("Ha in (75%)"), std::string::npos);
        EXPECT_NE(c.verdict(partial).reason->find("coverage 75%"), std::string::npos);
    });
    // Under the default settings, which ask for 100% coverage, the same light at 75% falls short.
    // The rerun replaces the verdict the model itself wrote before.
    run(std::vector<int64_t>{block});
    db::session_scope([&](db::Session& s) { EXPECT_EQ(NightCatalogue(s).verdict(partial).status, "excluded"); });
}

// A Duo light has two lines, and the options saved for the night decide whether one usable line is
// enough or both are needed. The light is placed where Ha is usable and OIII is not, so the two
// choices must give opposite verdicts on the same row.
TEST_F(Assessment, AggregateDecidesADuoFrame)
{
    // A moment in the Ha window but outside the OIII window.
    std::optional<double> start;
    // Tries 300 s stretches every 2 minutes through the Ha windows and keeps the first one without
    // OIII coverage. The test of !start stops later hits from replacing it.
    for (const auto& seg : w.ha)
        for (double t = seg.start; t + 300'000 <= seg.end; t += 2 * kMin)
            if (!start && coverage({t, t + 300'000}, w.oiii) == 0.0) start = t;
    ASSERT_TRUE(start) << "the fixture night has no Ha-only time";
    int64_t block = 0, duo = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        duo = c.light(block, "Duo", *start);
    });
    struct Case {
        const char* name;
        const char* aggregate;
        const char* status;
    };
    for (const Case& k : {Case{"any line", "any_line", "included"}, Case{"all lines", "all_lines", "excluded"}}) {
        SCOPED_TRACE(k.name);
        // Both cases use the same block, so the second replaces the options saved by the first,
        // and its run has to turn the stored verdict from included to excluded.
        db::session_scope([&](db::Session& s) {
            analysis_options::save_record(
                s, {block}, analysis_options::NightAnalysisOptions("Duo night", k.aggregate, 1.0).as_record());
        });
        const auto r = run(std::vector<int64_t>{block});
        // Seconds per line follow the line and not the frame. Ha keeps its 300 s in the all_lines
        // case as well, although the frame is excluded there.
        EXPECT_DOUBLE_EQ(r.per_line.at("Duo / Ha").first, 300.0);
        EXPECT_DOUBLE_EQ(r.per_line.at("Duo / OIII").first, 0.0);
        db::session_scope([&](db::Session& s) {
            NightCatalogue c(s);
            const auto v = c.verdict(duo);
            EXPECT_EQ(v.status, k.status);
            EXPECT_EQ(v.reason->substr(0, 35), "window Ha in (100%), OIII out (0%);");
            EXPECT_NE(v.reason->find("; profile Duo night"), std::string::npos);
            const Json d = c.detail(duo);
            EXPECT_EQ(d["lines"].size(), 2u);
            EXPECT_EQ(d["analysis_config"]["aggregate"], k.aggregate);
            EXPECT_EQ(d["settings"]["aggregate"], "any_line");  // the tunable, not the night's choice
        });
    }
}

TEST_F(Assessment, MeasuredSkyInsideItsErrorBarIsNotDecisive)
{
    const auto oiii = NightWindows::longest(w.oiii);
    int64_t block = 0, frame = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        frame = c.light(block, "Duo", oiii.start + 5 * kMin);
        // Of these four entries one is used. OIII appears twice, and the second, 22.95 with an
        // error, is the one the reason shows. The third entry names no line, and Ha gives its
        // magnitude as text instead of a number, so neither counts as a measurement.
        s.execute("UPDATE frame SET sky_measured = ? WHERE id = ?",
                  std::string(R"({"lines": [{"line": "OIII", "measured_mag": 22.0}, {"line": "OIII", )"
                              R"("measured_mag": 22.95, "error_mag": 0.1}, {"measured_mag": 30}, {"line": "Ha", )"
                              R"("measured_mag": "23.9"}]})"),
                  frame);
    });
    const auto r = run(std::vector<int64_t>{block}, with([](auto& f) {
                           // With relative thresholds off, the narrowband threshold is applied as
                           // given, which is why the reason and the detail can be expected to
                           // quote 23.
                           f.threshold_narrowband = 23.0;
                           f.relative_thresholds = false;
                       }));
    // 22.95 misses the threshold of 23.0 by 0.05 mag, less than its error of 0.1. The line is
    // still ruled out, but it is counted as undecided and its detail says that it is not decisive.
    EXPECT_EQ(r.measured_lines, 1);
    EXPECT_EQ(r.undecided_lines, 1);
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const auto reason = *c.verdict(frame).reason;
        EXPECT_NE(reason.find("OIII out (measured 22.95\u00b10.10 vs 23, 100% high enough, inside its own error bar);"),
                  std::string::npos)
            << reason;
        // The lines keep the order of the reason text, Ha first and OIII second, so index 1 is
        // OIII. Comparing from "usable" onwards leaves out the values that depend on the modelled
        // window.
        const Json line = c.detail(frame)["lines"][1];
        EXPECT_EQ(json_dumps(line).substr(json_dumps(line).find("\"usable\"")),
                  R"("usable": false, "sky_source": "measured", "measured_mag": 22.95, "threshold_mag": 23.0, )"
                  R"("error_mag": 0.1, "decisive": false})");
    });
}

TEST_F(Assessment, BackgroundLimitExcludesOutliers)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0;
    std::vector<int64_t> frames;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        // The median of these backgrounds is 101.5 and the median distance from it is 1.0. With
        // the usual factor of 1.4826 for a median-based spread, the last frame scores 48.5 /
        // 1.4826, about 32.71, in line with the score expected below. An ordinary mean and
        // deviation would be pulled along by the outlier.
        for (double bg : {100.0, 101.0, 102.0, 150.0}) {
            frames.push_back(c.light(block, "Ha", ha.start + frames.size() * 6 * kMin));
            s.execute("UPDATE frame SET quality = ? WHERE id = ?",
                      "{\"background\": " + json_float(bg) + ", \"noise\": 3.0}", frames.back());
        }
    });
    const double score = db::session_scope([&](db::Session& s) {
        // The list ends with the last light added, so back() is the frame with a background of
        // 150.
        return quality::frame_quality(s, 3.0, std::vector<int64_t>{block}).back().background_z;
    });
    EXPECT_NEAR(score, 32.7, 0.05);
    // No limit: the verdict stands and still carries the score.
    run(std::vector<int64_t>{block});
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        EXPECT_EQ(c.verdict(frames[3]).status, "included");
        // The detail keeps the score to two decimals. The next run takes the unrounded score as
        // its limit, so there the frame stands exactly at the limit and not a rounding step beside
        // it.
        EXPECT_EQ(c.detail(frames[3])["background_z"], round_half_even(score, 2));
    });
    // A score at the limit stands; above it the frame is excluded, every line out.
    run(std::vector<int64_t>{block}, with([&](auto& f) { f.max_background_z = score; }));
    db::session_scope([&](db::Session& s) { EXPECT_EQ(NightCatalogue(s).verdict(frames[3]).status, "included"); });
    const auto r = run(std::vector<int64_t>{block}, with([&](auto& f) { f.max_background_z = 3.0; }));
    EXPECT_EQ(r.excluded, 1);
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const auto v = c.verdict(frames[3]);
        EXPECT_EQ(v.status, "excluded");
        // The 100% is still the coverage of the window. The line is marked out because of the
        // background, not because of the time at which the light was taken.
        EXPECT_EQ(v.reason->substr(0, 20), "window Ha out (100%)");
        EXPECT_TRUE(
            v.reason->ends_with("; profile Night profile; background far above the rest of its night (+32.7\u03c3)"))
            << *v.reason;
        EXPECT_EQ(c.detail(frames[3])["lines"][0]["usable"], false);
        EXPECT_EQ(c.verdict(frames[0]).status, "included");  // a darker frame is never excluded
    });
}

// Puts a block into each of the three block-level skips and mixes the sources of the rows in the
// first. A skipped block gives up the verdicts the model wrote, because the run can no longer
// reach them, while rows marked 'manual' or 'auto' keep their columns.
TEST_F(Assessment, BlockSkipsTakeBackModelVerdictsOnly)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t no_site = 0, no_date = 0, no_pointing = 0, model = 0, hand = 0, untouched = 0, other = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        no_site = c.block(test::kNight, false);
        model = c.light(no_site, "Ha", ha.start);
        c.set_columns(model, "excluded", "orbel_window", "window Ha out (0%)", "{\"model\": \"orbel_window\"}");
        hand = c.light(no_site, "Ha", ha.start);
        c.set_columns(hand, "excluded", "manual", "decided by hand: excluded", "{}");
        // This row is undecided already. It is not counted as reset, and even its older reason
        // stays, although the block is now skipped for a different one.
        untouched = c.light(no_site, "Ha", ha.start);
        c.set_columns(untouched, "included", "auto", "not assessed: no pointing", std::nullopt);
        no_date = c.block(std::nullopt);
        c.light(no_date, "Ha", std::nullopt);
        no_pointing = c.block();
        s.execute("UPDATE session SET project_id = NULL WHERE id = ?", no_pointing);
        c.light(no_pointing, "Ha", ha.start, 300.0, false);
        other = c.block();
        // A block that holds a flat and no light adds nothing to the unassessed count, which is a
        // count of lights.
        c.add(c.frame(other, "flat"));
    });
    // No block has the id 12345, and no_site is listed twice. Neither upsets the run, and the
    // repeated block is handled once: its skip reason is counted as 1 and its lights are not
    // doubled.
    const auto r = run(std::vector<int64_t>{no_site, no_date, no_pointing, other, 12345, no_site});
    EXPECT_EQ(r.sessions, 0);
    EXPECT_EQ(r.sessions_skipped.at(SKIP_NO_SITE), 1);
    EXPECT_EQ(r.sessions_skipped.at(SKIP_NO_NIGHT), 1);
    EXPECT_EQ(r.sessions_skipped.at(SKIP_NO_POINTING), 1);
    // Three lights in no_site and one apiece in no_date and no_pointing. In a block skipped as a
    // whole, the hand-decided light is counted here too, unlike in a block that is judged.
    EXPECT_EQ(r.unassessed, 5);
    EXPECT_EQ(r.reset, 1);
    EXPECT_DOUBLE_EQ(r.seconds_total, 0.0);
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const auto taken_back = c.verdict(model);
        EXPECT_EQ(taken_back.status, "included");
        EXPECT_EQ(taken_back.source, "auto");
        EXPECT_EQ(taken_back.reason, "not assessed: no observing site");
        EXPECT_FALSE(taken_back.detail);
        EXPECT_EQ(c.verdict(hand).source, "manual");
        EXPECT_EQ(c.verdict(untouched).reason, "not assessed: no pointing");
    });
    // An empty list asks for no blocks. It must not be taken for an absent one, which would judge
    // the whole catalogue.
    EXPECT_EQ(run(std::vector<int64_t>{}).unassessed, 0);
}

// A second run that reaches the verdicts the rows hold leaves those rows as
// they were, byte for byte (only when it was computed would differ), yet
// counts them as the first run did; a verdict that changes is written.
TEST_F(Assessment, RerunLeavesUnchangedVerdictsAsTheyWere)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, inside = 0, moved = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        inside = c.light(block, "Ha", ha.start + 10 * kMin);
        c.light(block, "Ha", ha.end - 75'000.0);
        moved = c.light(block, "Ha", ha.start + 20 * kMin);
    });
    const auto first = run(std::vector<int64_t>{block});
    ASSERT_EQ(first.included + first.excluded, 3);
    auto stored = [&](int64_t id) {
        // Unlike verdict_texts, this keeps the computing time in the text, so a rewrite that
        // reaches the same verdict would still be noticed.
        return db::session_scope([&](db::Session& s) {
            return s
                .scalar_text("SELECT analysis_status || '|' || analysis_status_reason || '|' || " +
                                 db::verdict_context::detail_sql("frame") + " FROM frame WHERE id = ?",
                             id)
                .value_or("");
        });
    };
    const std::string inside_before = stored(inside), moved_before = stored(moved);
    // A later second: the computing time written into a new detail differs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto same = run(std::vector<int64_t>{block});
    EXPECT_EQ(stored(inside), inside_before);
    EXPECT_EQ(stored(moved), moved_before);
    EXPECT_EQ(same.included, first.included);
    EXPECT_EQ(same.excluded, first.excluded);
    // A row left as it was is counted under its verdict. protected_ is for hand verdicts, so a
    // rerun that has nothing to write must not report its rows there.
    EXPECT_EQ(same.protected_, 0);
    EXPECT_DOUBLE_EQ(same.seconds_included, first.seconds_included);
    EXPECT_EQ(same.per_line, first.per_line);
    // One light now captured across the window's end gets its new verdict.
    db::session_scope([&](db::Session& s) {
        // The light now has 75 of its 300 s in the window instead of the full 300, so it turns
        // from included to excluded and the two counts below shift by one in opposite directions.
        s.execute("UPDATE frame SET captured_at = ? WHERE id = ?", test::iso_of(ha.end - 75'000.0), moved);
    });
    const auto changed = run(std::vector<int64_t>{block});
    EXPECT_EQ(stored(inside), inside_before);
    EXPECT_NE(stored(moved), moved_before);
    EXPECT_EQ(changed.included, first.included - 1);
    EXPECT_EQ(changed.excluded, first.excluded + 1);
}

// A rerun that reaches the verdicts the rows hold writes none of them, even
// where the stored computing time is another; any other difference in a
// stored model verdict (status, reason, detail, or its source) is written over.
TEST_F(Assessment, RerunWritesOnlyTheVerdictsThatChanged)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0;
    std::vector<int64_t> lights;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        lights.push_back(c.light(block, "Ha", ha.start + 10 * kMin));
        lights.push_back(c.light(block, "Ha", ha.end - 75'000.0));
        lights.push_back(c.light(block, "Duo", ha.start + 20 * kMin));
    });
    const auto first = run(std::vector<int64_t>{block});
    ASSERT_EQ(first.included + first.excluded, 3);
    ASSERT_GT(first.excluded, 0);
    // Status, reason and detail without its computing time: what a rerun must restore.
    auto judged = [](db::Session& s, int64_t id) {
        // The source is part of the text because one of the cases below changes nothing else.
        // Without it, a rerun that failed to restore the source would go unnoticed.
        return s
            .scalar_text("SELECT analysis_status_source || '|' || analysis_status || '|' || analysis_status_reason "
                         "|| '|' || json_remove(" +
                             db::verdict_context::detail_sql("frame") + ", '$.computed_at') FROM frame WHERE id = ?",
                         id)
            .value_or("");
    };
    std::vector<std::string> verdicts;
    db::session_scope([&](db::Session& s) {
        for (const int64_t id : lights) verdicts.push_back(judged(s, id));
    });
    // Reruns in one unit of work, counting the rows SQLite changed (the
    // rollup's trigger included) and the statements run.
    auto rerun = [&](int64_t& changed, int& statements) {
        return db::session_scope([&](db::Session& s) {
            // sqlite3_total_changes64 is a running total for the connection that also takes in
            // rows changed by triggers, which sqlite3_changes64 would leave out. The difference
            // therefore reveals a rollup touched without need. It has to be read on the same
            // connection that assess() uses.
            const auto before = sqlite3_total_changes64(s.conn().handle());
            test::StatementCounter counter(s);
            const auto r = assess(s, std::vector<int64_t>{block}, std::nullopt);
            changed = sqlite3_total_changes64(s.conn().handle()) - before;
            statements = counter.count();
            return r;
        });
    };

    // The cases run one after another on the same rows. Each rerun must bring the first light back
    // to its first verdict, and so gives the next case a known state to start from.
    struct Case {
        const char* name;
        // Changes the stored verdict of the first light; returns whether the rerun must write it.
        std::function<bool(db::Session&, int64_t)> change;
    };
    const Case cases[] = {
        {"nothing changed", [](db::Session&, int64_t) { return false; }},
        {"another computing time",
         [](db::Session& s, int64_t id) {
             std::string detail = *NightCatalogue(s).verdict(id).detail;
             const std::string key = "\"computed_at\": \"";
             // `at` is the first character behind the key and its opening quote. The search from
             // there finds the closing quote, so just the time between the two is replaced and the
             // rest of the text stays byte for byte.
             const size_t at = detail.find(key) + key.size();
             detail.replace(at, detail.find('"', at) - at, "2020-01-01T00:00:00+00:00");
             s.execute("UPDATE frame SET analysis_detail = ? WHERE id = ?", detail, id);
             return false;
         }},
        {"status",
         [](db::Session& s, int64_t id) {
             s.execute("UPDATE frame SET analysis_status = CASE analysis_status WHEN 'included' THEN 'excluded' "
                       "ELSE 'included' END WHERE id = ?",
                       id);
             return true;
         }},
        {"reason",
         [](db::Session& s, int64_t id) {
             // A single trailing blank is enough, since reasons are compared as exact text.
             s.execute("UPDATE frame SET analysis_status_reason = analysis_status_reason || ' ' WHERE id = ?", id);
             return true;
         }},
        {"a line of the detail",
         [](db::Session& s, int64_t id) {
             // Puts a 1 in front of the number, so that 90.0 would become 190.0. The detail
             // remains valid JSON with the same keys, which leaves a changed value as the one
             // difference to be found.
             s.execute("UPDATE frame SET analysis_detail = replace(" + db::verdict_context::detail_sql("frame") +
                           ", '\"window_minutes\": ', '\"window_minutes\": 1') WHERE id = ?",
                       id);
             return true;
         }},
        {"the detail's computing time moved into its text",
         [](db::Session& s, int64_t id) {
             // Leaves computed_at empty and carries the old time on under a new key x. A
             // comparison that passed over everything from the key to the end of the time would
             // take the row for unchanged; it may leave out the value of computed_at and nothing
             // more.
             s.execute("UPDATE frame SET analysis_detail = replace(" + db::verdict_context::detail_sql("frame") +
                           ", '\"computed_at\": \"', '\"computed_at\": \"\", \"x\": \"') WHERE id = ?",
                       id);
             return true;
         }},
        {"not yet decided",
         [](db::Session& s, int64_t id) {
             // Status, reason and detail still match what the model would say. The source alone
             // tells that the row counts as undecided, so the rerun has to write it all the same.
             s.execute("UPDATE frame SET analysis_status_source = 'auto' WHERE id = ?", id);
             return true;
         }},
    };
    // -1 marks that no rerun has been counted yet. The first case must therefore be one that
    // writes nothing: its statements are all overhead and reading, and become the measure for the
    // later cases.
    int reads = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool written = db::session_scope([&](db::Session& s) { return c.change(s, lights[0]); });
        // Read after the change and before the rerun, so that a row which is not written can be
        // shown to keep even its altered computing time.
        const std::string stored_detail =
            db::session_scope([&](db::Session& s) { return *NightCatalogue(s).verdict(lights[0]).detail; });
        int64_t changed = -1;
        int statements = 0;
        const auto again = rerun(changed, statements);
        // The first case writes nothing and sets the count of reads.
        if (reads < 0) reads = statements;
        // A written row's statement, and its block's shared detail head stored once.
        EXPECT_EQ(statements, reads + (written ? 2 : 0));
        if (written)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0);
        EXPECT_EQ(again.included, first.included);
        EXPECT_EQ(again.excluded, first.excluded);
        EXPECT_EQ(again.protected_, 0);
        EXPECT_DOUBLE_EQ(again.seconds_included, first.seconds_included);
        EXPECT_EQ(again.per_line, first.per_line);
        db::session_scope([&](db::Session& s) {
            for (size_t i = 0; i < lights.size(); ++i) EXPECT_EQ(judged(s, lights[i]), verdicts[i]) << i;
            if (!written) EXPECT_EQ(*NightCatalogue(s).verdict(lights[0]).detail, stored_detail);
        });
    }
}

// A light whose stored verdict the rerun would leave as it is, decided by
// hand while the run computes: the hand verdict stands and the run counts it
// as kept from it, as it does for a light whose verdict changes.
TEST_F(Assessment, HandVerdictOnAnUnchangedLightDuringARerunIsCounted)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t first = 0, second = 0, target = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        first = c.block();
        c.light(first, "Ha", ha.start);
        second = c.block();
        target = c.light(second, "Ha", ha.start + 6 * kMin);
        c.light(second, "Ha", ha.start + 12 * kMin);
    });
    const std::vector<int64_t> blocks{first, second};
    const auto before = run(blocks);
    ASSERT_EQ(before.included + before.excluded, 3);
    const auto r = run_with_edit_meanwhile(
        blocks, 1, [&](db::Session& other) { set_by_hand(other, {target}, "excluded", "cloud"); });
    // The run had nothing to write for this light, so a write that found the row taken could not
    // have told it about the hand verdict. It has to look again at the rows it leaves alone as
    // well. Of three lights, one is then protected and two are counted by verdict.
    EXPECT_EQ(r.protected_, 1);
    EXPECT_EQ(r.included + r.excluded, 2);
    db::session_scope([&](db::Session& s) {
        const auto v = NightCatalogue(s).verdict(target);
        EXPECT_EQ(v.source, "manual");
        EXPECT_EQ(v.status, "excluded");
    });
}

// A light decided by hand and withdrawn again while a rerun computes is
// undecided ("included", no detail) when the run writes: the run's verdict
// is written whole, its status included, even where it equals the status
// the row had when the run read it.
TEST_F(Assessment, VerdictWithdrawnDuringARerunIsWrittenWhole)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, outside = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        c.light(block, "Ha", ha.start + 10 * kMin);
        // One hour past the end of the longest window. The assertion on "excluded" below confirms
        // that the light is still within the night, where it is judged, and not in some other
        // window.
        outside = c.light(block, "Ha", ha.end + 60 * kMin);
    });
    const auto first = run(std::vector<int64_t>{block});
    const auto judged = db::session_scope([&](db::Session& s) { return NightCatalogue(s).verdict(outside); });
    ASSERT_EQ(judged.status, "excluded");
    // Both edits happen in one scope, so the row ends up undecided with its columns cleared since
    // the run read them. A run that skipped the write because its verdict equals the one it had
    // read would leave the light without a verdict.
    const auto r = run_with_edit_meanwhile({block}, std::nullopt, [&](db::Session& other) {
        set_by_hand(other, {outside}, "included", "looks fine");
        clear_by_hand(other, {outside});
    });
    EXPECT_EQ(r.included, first.included);
    EXPECT_EQ(r.excluded, first.excluded);
    db::session_scope([&](db::Session& s) {
        const auto v = NightCatalogue(s).verdict(outside);
        EXPECT_EQ(v.source, "orbel_window");
        EXPECT_EQ(v.status, "excluded");
        EXPECT_EQ(v.reason, judged.reason);
        ASSERT_TRUE(v.detail);
    });
}

// Blocks of one night share its model; each still gets the verdicts it gets
// when judged alone: a block at another position, and one at a site in the
// same place with another sky brightness, are not judged on a neighbour's sky.
TEST_F(Assessment, BlocksOfOneNightAreJudgedAsEachAlone)
{
    const auto ha = NightWindows::longest(w.ha);
    std::vector<int64_t> blocks;
    std::vector<int64_t> lights;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        // Town copies the place and time zone of the first site and differs in its sky brightness,
        // 18.2 against 21.5. A night model shared by position alone would mix the two up.
        s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) "
                  "SELECT 'Town', latitude, longitude, 18.2, timezone, '#aa0000' FROM observing_site WHERE id = ?",
                  c.site_id);
        const int64_t town = s.last_insert_id();
        struct Shape {
            const char* filter;
            double ra_shift;
            bool in_town;
        };
        // Against the first shape, the second and third change the filter, the fourth moves the
        // target by 40 degrees in right ascension, the fifth changes the site, and the last
        // changes site and filter together. Sharing too much between blocks would show up in one
        // of them.
        for (const Shape& shape : {Shape{"Ha", 0.0, false}, Shape{"L", 0.0, false}, Shape{"Duo", 0.0, false},
                                   Shape{"Ha", 40.0, false}, Shape{"Ha", 0.0, true}, Shape{"L", 0.0, true}}) {
            blocks.push_back(c.block());
            if (shape.in_town) s.execute("UPDATE session SET site_id = ? WHERE id = ?", town, blocks.back());
            // The lights run from 90 minutes before the window to nearly an hour after it in steps
            // of 25 minutes, so they fall on both sides of both edges, where a borrowed sky would
            // change a verdict.
            for (double t = ha.start - 90 * kMin; t < ha.end + 60 * kMin; t += 25 * kMin) {
                lights.push_back(c.light(blocks.back(), shape.filter, t));
                s.execute("UPDATE frame SET frame_ra_deg = frame_ra_deg + ? WHERE id = ?", shape.ra_shift,
                          lights.back());
            }
        }
    });
    auto verdicts = [&] { return verdict_texts(lights); };
    // Makes the rows undecided between the two rounds. Otherwise the second round would find
    // matching verdicts and write nothing, and the comparison would set the first round against
    // itself.
    auto undecide = [] {
        db::session_scope([](db::Session& s) {
            s.exec("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', "
                   "analysis_status_reason = NULL, analysis_detail = NULL");
        });
    };
    const auto together = run(blocks);
    // No light may be skipped, and both verdicts have to occur. With "not judged" or a single
    // verdict throughout, the comparison at the end would hold without proving anything.
    ASSERT_EQ(together.included + together.excluded, int(lights.size()));
    ASSERT_GT(together.included, 0);
    ASSERT_GT(together.excluded, 0);
    const auto joint = verdicts();
    undecide();
    for (const int64_t block : blocks) run(std::vector<int64_t>{block});
    const auto alone = verdicts();
    for (size_t i = 0; i < lights.size(); ++i) EXPECT_EQ(joint[i], alone[i]) << "light " << i;
}

// Nights are worked out ahead of the judging, some dozens at a time: a run over
// more nights than that gives every block the verdict it gets alone, and a
// refused night still ends the run naming its block, after the blocks before it.
TEST_F(Assessment, RunOverManyNightsJudgesEachBlockAsAlone)
{
    const auto ha = NightWindows::longest(w.ha);
    constexpr int kNights = 150;
    constexpr double kDayMs = 86400000.0;
    std::vector<int64_t> blocks;
    std::vector<int64_t> lights;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        const QDate first = QDate::fromString(QString::fromStdString(test::kNight), Qt::ISODate);
        for (int d = 0; d < kNights; ++d) {
            blocks.push_back(c.block(first.addDays(d).toString(Qt::ISODate).toStdString()));
            // The lights keep their clock time from night to night, while the stars come round
            // about 4 minutes earlier each night. By the last night, 149 later, that adds up to
            // nearly 10 hours. The run therefore meets usable and unusable skies, which the two
            // assertions on the counts depend on.
            for (const char* filter : {"Ha", "L"})
                lights.push_back(c.light(blocks.back(), filter, ha.start + 60 * kMin + d * kDayMs));
        }
    });
    auto verdicts = [&] { return verdict_texts(lights); };
    const auto together = run(blocks);
    EXPECT_EQ(together.sessions, kNights);
    ASSERT_EQ(together.included + together.excluded, int(lights.size()));
    ASSERT_GT(together.included, 0);
    ASSERT_GT(together.excluded, 0);
    const auto joint = verdicts();
    db::session_scope([](db::Session& s) {
        s.exec("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', "
               "analysis_status_reason = NULL, analysis_detail = NULL");
    });
    for (const int64_t block : blocks) run(std::vector<int64_t>{block});
    const auto alone = verdicts();
    for (size_t i = 0; i < lights.size(); ++i) EXPECT_EQ(joint[i], alone[i]) << "light " << i;

    int64_t bad = 0, late = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        // There is no month 13, so the night cannot be worked out. As text the date sorts before
        // 2027-01-01, which leaves one block to come after the refused one.
        bad = c.block(std::string("2026-13-45"));
        c.light(bad, "Ha", ha.start);
        // Judged after the refused block, in a later night of the same stretch.
        late = c.block(std::string("2027-01-01"));
        c.light(late, "Ha", ha.start);
    });
    std::vector<int> reached;
    try {
        // The ids are absent, so the run covers the whole catalogue and passes the 150 good blocks
        // again before it meets the refused one.
        db::session_scope([&](db::Session& s) {
            return assess(s, std::nullopt, std::nullopt,
                          [&](int position, int, int64_t, const std::string&) { reached.push_back(position); });
        });
        FAIL() << "a refused night was passed over";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("capture block " + std::to_string(bad) + ", night 2026-13-45: "),
                  std::string::npos)
            << e.what();
    }
    // 150 reports and no more: neither the refused block nor the later night reached the callback,
    // even though nights are worked out ahead of the judging.
    EXPECT_EQ(reached.size(), size_t(kNights)) << "blocks judged before the refused one";
}

// A large run keeps the capture rollup as its frames add up, model verdicts
// taken back and hand verdicts included, with the rollup's update trigger in place.
TEST_F(Assessment, LargeRunKeepsTheCaptureRollupWhole)
{
    const auto ha = NightWindows::longest(w.ha);
    std::vector<int64_t> blocks;
    int64_t lost_site = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        // 12 blocks of 50 make 600 lights. In each block k = 5, 22 and 39 are decided by hand, 36
        // in total, which leaves 564 for the model and explains the bound of 500 below.
        for (int b = 0; b < 12; ++b) {
            blocks.push_back(c.block());
            for (int k = 0; k < 50; ++k) {
                // Inside and across the window's end, some by hand.
                const int64_t id = c.light(blocks.back(), "Ha", k % 3 ? ha.start + k * kMin : ha.end - 75'000.0);
                if (k % 17 == 5)
                    s.execute("UPDATE frame SET analysis_status = 'excluded', analysis_status_source = 'manual' "
                              "WHERE id = ?",
                              id);
            }
        }
        lost_site = blocks.back();
    });
    auto rollup_matches = [] {
        db::session_scope([](db::Session& s) {
            // Sets the rollup as it was kept beside one worked out afresh from the frames, so an
            // update that was missed or made twice shows up. The trigger is looked up as well,
            // because a large run may set it aside while it writes and must have put it back by
            // the end.
            EXPECT_EQ(test::rollup_reference::describe(test::rollup_reference::rolled_up(s)),
                      test::rollup_reference::describe(test::rollup_reference::recomputed(s)));
            EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                   std::string("capture_rollup_update")),
                      1);
        });
    };
    const auto first = run(blocks);
    EXPECT_GE(first.included + first.excluded, 500);
    EXPECT_GT(first.excluded, 0);
    EXPECT_GT(first.protected_, 0);
    rollup_matches();
    // The last block loses its site: its model verdicts are taken back.
    db::session_scope([&](db::Session& s) { s.execute("UPDATE session SET site_id = NULL WHERE id = ?", lost_site); });
    const auto again = run(blocks);
    EXPECT_GT(again.reset, 0);
    rollup_matches();
}

// Both blocks have the same site and the same filter and would raise the same note, so the result
// must hold it once. The size is asserted because the next line reads notes[0].
TEST_F(Assessment, SiteThatCannotOpenABandIsNotedOnce)
{
    int64_t a = 0, b = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        s.execute("UPDATE observing_site SET sqm = 19.5");
        // Replaces the 7 nm Ha line with one of 6 nm. The note names this width, so the limit of
        // 20.17 belongs to the stored filter and not to a fixed table.
        s.execute("UPDATE filter_definition SET lines = ? WHERE raw_name = 'Ha'",
                  std::string(R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 6}])"));
        a = c.block();
        b = c.block();
        c.light(a, "Ha", NightWindows::longest(w.ha).start);
        c.light(b, "Ha", NightWindows::longest(w.ha).start);
    });
    const auto r = run(std::vector<int64_t>{a, b}, with([](auto& f) { f.relative_thresholds = false; }));
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0],
              "Home is SQM 19.50; Ha 6 nm needs 20.17 or darker before its window can open at all. "
              "Measure the site, or lower the threshold.");
    // The note is advice and does not skip anything: with 19.50 against the 20.17 needed, both
    // lights are still judged.
    EXPECT_EQ(r.included + r.excluded, 2);
}

TEST_F(Assessment, ReadsInAFixedNumberOfStatements)
{
    const auto ha = NightWindows::longest(w.ha);
    std::vector<int64_t> blocks;
    int frames = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        for (int i = 0; i < 12; ++i) {
            blocks.push_back(c.block());
            for (int k = 0; k < 3; ++k, ++frames) c.light(blocks.back(), k ? "Ha" : "Duo", ha.start + k * 6 * kMin);
        }
    });
    // Beside the rows, each block and filter's shared detail head is written once.
    auto statements = [&](const std::vector<int64_t>& ids, int& written) {
        return db::session_scope([&](db::Session& s) {
            // New heads are counted by the rise in the highest id. Both lookups stand outside the
            // inner block in which the counter lives, so they do not add to the statements being
            // counted.
            const auto heads = [&] { return s.scalar_int("SELECT max(id) FROM verdict_context").value_or(0); };
            const int64_t heads_before = heads();
            int count = 0;
            {
                test::StatementCounter counter(s);
                const auto r = assess(s, ids, settings::DEFAULTS);
                written = r.included + r.excluded;
                count = counter.count();
            }
            // Takes off one statement for each written row and one for each new head. What is left
            // is the part of a run that should not grow with its size.
            return count - written - int(heads() - heads_before);
        });
    };
    int one_written = 0, all_written = 0;
    const int one = statements({blocks[0]}, one_written);
    // Undecided again, so that the second run writes every light as the first did.
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE frame SET analysis_status_source = 'auto', analysis_detail = NULL WHERE session_id = ?",
                  blocks[0]);
    });
    const int all = statements(blocks, all_written);
    EXPECT_EQ(one_written, 3);
    EXPECT_EQ(all_written, frames);
    // One block with 3 lights is set against 12 blocks with 36. Equal numbers show that nothing is
    // read per block or per light, and the bound of 12 keeps the fixed part small.
    EXPECT_EQ(one, all);
    EXPECT_LE(all, 12);
}

TEST_F(Assessment, RefusedNightEndsTheRunNamingTheBlock)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t good = 0, bad = 0, frame = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        good = c.block();
        frame = c.light(good, "Ha", ha.start);
        bad = c.block(std::string("2026-13-45"));
        c.light(bad, "Ha", ha.start);
    });
    try {
        run(std::vector<int64_t>{good, bad});
        FAIL() << "a refused night was passed over";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("capture block " + std::to_string(bad) + ", night 2026-13-45: "),
                  std::string::npos)
            << e.what();
    }
    // The good block comes first in the list, yet its light is still undecided. The exception
    // leaves through the session scope, so a run is kept whole or not at all.
    db::session_scope([&](db::Session& s) { EXPECT_EQ(NightCatalogue(s).verdict(frame).source, "auto"); });
}

TEST_F(Assessment, HandVerdictMadeDuringARunStands)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t first = 0, second = 0, target = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        first = c.block();
        c.light(first, "Ha", ha.start);
        second = c.block();
        target = c.light(second, "Ha", ha.start + 6 * kMin);
        // Gives the row an older model verdict, so that the hand verdict replaces something. Its
        // reason, "old", is what the stored reason quotes after "replaced:" below.
        c.set_columns(target, "excluded", "orbel_window", "old", "{}");
    });
    bool committed = false;
    const auto r = run_with_edit_meanwhile({first, second}, 1, [&](db::Session& other) {
        // set_by_hand returns the number of rows it decided. The flag is set on the other thread
        // and read after the run, which is in order because that thread has been joined by then.
        // It proves that the edit really took place during the run.
        committed = set_by_hand(other, {target}, "included", "clear sky") == 1;
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(r.protected_, 1);
    EXPECT_EQ(r.included + r.excluded, 1);
    db::session_scope([&](db::Session& s) {
        const auto v = NightCatalogue(s).verdict(target);
        EXPECT_EQ(v.source, "manual");
        EXPECT_EQ(v.reason, "decided by hand: included; clear sky; replaced: old");
        // The head stored for the row the person took is not left behind.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context"), 1);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context WHERE id NOT IN (SELECT analysis_context_id "
                               "FROM frame WHERE analysis_context_id IS NOT NULL)"),
                  0);
    });
}

TEST_F(Assessment, MalformedStoredValuesAreReadDefensively)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, broken = 0, fine = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        // The text breaks off after an opening bracket and so is not JSON at all. The run has to
        // carry on without these options, and the other light in the block still gets its verdict.
        s.execute("UPDATE session SET analysis_config = '{\"min_coverage\": \"nan\", \"lines\": [' WHERE id = ?",
                  block);
        broken = c.light(block, "Broken", ha.start);
        fine = c.light(block, "Ha", ha.start);
        // Both values are valid JSON of the wrong shape: text where a list of lines belongs, and a
        // list where the quality object belongs. Neither may keep the light from being judged.
        s.execute("UPDATE frame SET sky_measured = '{\"lines\": \"Ha\"}', quality = '[1, 2]' WHERE id = ?", fine);
    });
    const auto r = run(std::vector<int64_t>{block});
    EXPECT_EQ(r.skipped_frames.at(SKIP_FILTER), 1);
    EXPECT_EQ(r.included, 1);
    db::session_scope([&](db::Session& s) { EXPECT_EQ(NightCatalogue(s).verdict(broken).source, "auto"); });
}

TEST_F(Assessment, WritesTheNarrowLinesBesideEachDetailByTheCataloguesRule)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0;
    std::vector<int64_t> frames;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        for (double bg : {100.0, 101.0, 102.0, 150.0}) {
            // size() is read before push_back adds the light, so it runs from 0 to 3 and gives Ha,
            // Duo, Ha, Duo at 6-minute steps. The outlier with a background of 150 is thus a Duo
            // light, with two lines to be ruled out.
            frames.push_back(c.light(block, frames.size() % 2 ? "Duo" : "Ha", ha.start + frames.size() * 6 * kMin));
            s.execute("UPDATE frame SET quality = ? WHERE id = ?",
                      "{\"background\": " + json_float(bg) + ", \"noise\": 3.0}", frames.back());
        }
        frames.push_back(c.light(block, "Ha", ha.end - 75'000.0));
        // The run writes the value itself: without the triggers that keep it
        // for other writers, it must still follow the rule.
        s.exec(std::string("DROP TRIGGER ") + db::verdict_lines::kInsertTrigger);
        s.exec(std::string("DROP TRIGGER ") + db::verdict_lines::kUpdateTrigger);
    });
    // Counts the rows whose stored value differs from what the rule gives for the full detail. IS
    // NOT treats NULL as a value, so a missing entry against a present one counts as a difference;
    // with <> the comparison would give NULL and the row would slip through.
    const std::string off_rule = "SELECT count(*) FROM frame WHERE analysis_lines IS NOT (" +
        db::verdict_lines::of_detail_sql("(" + db::verdict_context::detail_sql("frame") + ")") + ")";
    struct Pass {
        const char* name;
        std::optional<settings::AssessmentSettings> tunables;
    };
    // The passes go over the same rows, so the second has to change narrow lines that are already
    // stored and the third has to bring them back. A value written at the first judging and then
    // forgotten would fail here.
    const std::vector<Pass> passes = {
        {"first run", std::nullopt},
        {"background limit: an outlier's lines all out", with([](auto& f) { f.max_background_z = 3.0; })},
        {"the limit lifted again", std::nullopt},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        const auto r = run(std::vector<int64_t>{block}, p.tunables);
        EXPECT_EQ(r.included + r.excluded, int(frames.size()));
        db::session_scope([&](db::Session& s) {
            EXPECT_EQ(s.scalar_int(off_rule), 0);
            // Makes sure the check above was not met by rows that are NULL on both sides or by the
            // '?' that sends readers to the detail. Within quotes, '?' is plain text and not a
            // parameter.
            EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE analysis_lines IS NOT NULL AND "
                                   "analysis_lines <> '?'"),
                      int64_t(frames.size()));
        });
    }
}

namespace {

// Every row of every table of the open catalogue, each as quoted values in
// column order (a verdict detail without the time it was worked out), sorted
// per table: two catalogues with the same text hold the same rows.
std::string catalogue_rows()
{
    return db::session_scope([](db::Session& s) {
        std::vector<std::string> tables;
        {
            // The names are collected before any table is read. prepare() hands this statement out
            // by reference, so it is reset here to hold no read open while the others run.
            auto& st = s.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND "
                                 "sql NOT LIKE 'CREATE VIRTUAL%' "
                                 "ORDER BY name");
            while (st.step()) tables.push_back(st.get_text(0));
            st.reset();
        }
        std::string out;
        for (const auto& table : tables) {
            std::string values;
            auto columns = s.conn().prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
            columns->bind_all(table);
            while (columns->step()) {
                const std::string name = "\"" + columns->get_text(0) + "\"";
                // Shared detail heads by what they hold: runs number them in
                // the order they write them.
                const std::string column = columns->get_text(0);
                // An ordinary column stands for itself. The link to a head is reduced to whether
                // there is one, which loses nothing, because the detail column is compared with
                // its head put back in. A head by itself is unfinished JSON, so an empty list of
                // lines and a closing brace are added before json_remove can read it.
                std::string value = name;
                if (table == "frame" && column == "analysis_detail")
                    value = "json_remove(" + db::verdict_context::detail_sql("frame") + ", '$.computed_at')";
                else if (table == "frame" && column == "analysis_context_id")
                    value = "analysis_context_id IS NOT NULL";
                else if (table == "verdict_context" && column == "id")
                    continue;
                else if (table == "verdict_context" && column == "head")
                    value = "json_remove(head || '\"lines\": []}', '$.computed_at')";
                // quote() turns NULL into a word and puts text in quotes. Without it a single NULL
                // column would make the whole joined row NULL, and the number 1 could not be told
                // from the text '1'.
                values += (values.empty() ? "quote(" : " || '|' || quote(") + value + ")";
            }
            std::vector<std::string> rows;
            auto st = s.conn().prepare("SELECT " + values + " FROM \"" + table + "\"");
            while (st->step()) rows.push_back(st->get_text(0));
            // A SELECT without ORDER BY promises no order, and the twins may have written their
            // rows in different orders.
            std::sort(rows.begin(), rows.end());
            out += "table " + table + " (" + std::to_string(rows.size()) + " rows)\n";
            for (const auto& row : rows) out += "  " + row + "\n";
        }
        return out;
    });
}

// SQLite raises this number at every schema change, dropping and creating a trigger included. It
// therefore shows that a run set its triggers aside even when the schema text is the same before
// and after.
int64_t schema_version()
{
    return db::session_scope([](db::Session& s) { return *s.scalar_int("PRAGMA schema_version"); });
}

}  // namespace

// A run that writes many verdicts keeps the rollups by the stretch of rows
// instead of by per-row triggers. Twin catalogues, one judged in one run and
// the other block by block (few rows a run, the triggers at work), must hold
// the same rows in every table after each pass, rollups included, equal to
// what their frames add up to, with the same schema afterwards.
TEST_F(Assessment, ALargeRunLeavesTheCatalogueAsRunsBlockByBlockDo)
{
    const auto ha = NightWindows::longest(w.ha);
    std::vector<int64_t> blocks;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        const int64_t backup = s.last_insert_id();
        // 24 blocks of 50 give 1200 lights, and the copies come on top. One run over all of them
        // has to be large enough to set the triggers aside, while a block alone, with its 53
        // lights at most, must stay below that; the checks on the schema version depend on both.
        for (int b = 0; b < 24; ++b) {
            blocks.push_back(c.block());
            for (int k = 0; k < 50; ++k) {
                // Inside the window, across its end and before it opens.
                const double start = k % 5 == 4 ? ha.end - 75'000.0 : ha.start + (k % 40) * 2 * kMin;
                const int64_t id = c.light(blocks.back(), b % 3 == 2 ? "Duo" : "Ha", start);
                // The backgrounds run from 100 to 106, and k = 13 gets 100 + 6 + 60 = 166. That
                // gives a block one clear outlier for the background limits in the later passes.
                s.execute("UPDATE frame SET file_hash = ?, gain = ?, quality = ? WHERE id = ?",
                          "hash-" + std::to_string(id), double(100 * (k % 3)),
                          "{\"background\": " + json_float(100.0 + (k % 7) + (k == 13 ? 60.0 : 0.0)) +
                              ", \"noise\": 3.0}",
                          id);
                if (k % 17 == 5)
                    s.execute("UPDATE frame SET analysis_status = 'excluded', analysis_status_source = 'manual' "
                              "WHERE id = ?",
                              id);
                // This takes k = 3, 26 and 49. k = 26 also gets a copy on the backup, so there is
                // a quarantined light whose copy is not quarantined, a case the rollups have to
                // count in the same way on both paths.
                if (k % 23 == 3)
                    s.execute("UPDATE frame SET quarantined_at = '2026-02-01T00:00:00+00:00' WHERE id = ?", id);
                // A copy of the light on the backup, judged as well and counted once.
                if (k % 19 == 7) {
                    db::Frame copy = c.frame(blocks.back());
                    copy.project_id = c.project_id;
                    copy.storage_location_id = backup;
                    copy.filter = "Ha";
                    copy.captured_at = test::iso_of(start);
                    copy.exposure_seconds = 300.0;
                    copy.frame_ra_deg = test::kTargetRa;
                    copy.frame_dec_deg = test::kTargetDec;
                    // The shared hash ties the copy to its original, so that the two can be
                    // counted as one light although both rows are judged.
                    copy.file_hash = "hash-" + std::to_string(id);
                    c.add(copy);
                }
            }
        }
        // A dark among the lights is never judged.
        db::Frame dark = c.frame(blocks.front(), "dark");
        dark.exposure_seconds = 300.0;
        c.add(dark);
    });
    const auto twin = home.data_dir() / "twin.sqlite3";
    const auto main_file = home.database();
    // Closes the database before its files are copied. In WAL mode committed rows may still be in
    // the -wal file, so it is copied too where it exists; without it the twin could start with
    // fewer rows than the main catalogue.
    db::reset();
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(main_file.string() + suffix))
            std::filesystem::copy_file(main_file.string() + suffix, twin.string() + suffix);
    db::init(main_file);
    const std::string schema = test::schema_text();

    // The edits are optional. The loop tests each function before using it, because calling an
    // empty std::function throws.
    struct Pass {
        const char* name;
        std::function<void(db::Session&)> before;
        std::optional<settings::AssessmentSettings> tunables;
        // Made by another connection while the run over every block computes
        // (the twin has it before its runs).
        std::function<void(db::Session&)> meanwhile = {};
    };
    auto first_judged = [&](db::Session& s, int64_t block) {
        // The lowest id makes the choice repeatable. Before a pass both catalogues hold the same
        // rows, so the edit hits the same light in the main file and in the twin.
        return *s.scalar_int(
            "SELECT min(id) FROM frame WHERE session_id = ? AND analysis_status_source = 'orbel_window' "
            "AND analysis_status = 'included'",
            block);
    };
    // The order matters, since a pass starts from what the one before it left in both catalogues.
    // The last two share the limit of 2.5, so the final pass reaches the verdicts already stored
    // and has nothing to write.
    const std::vector<Pass> passes = {
        {"first run", {}, std::nullopt},
        {"a background limit rules outliers out", {}, with([](auto& f) { f.max_background_z = 2.0; })},
        {"a hand verdict and another writer's status made while the run computes",
         {},
         settings::DEFAULTS,
         [&](db::Session& s) {
             s.execute("UPDATE frame SET analysis_status = 'excluded', analysis_status_source = 'manual' WHERE id = ?",
                       first_judged(s, blocks[5]));
             // Changes the status while the source still names the model. The joint run read the
             // row before this edit and the twin's run reads it after; both have to end with the
             // model's own status written back.
             s.execute("UPDATE frame SET analysis_status = 'excluded' WHERE id = ?", first_judged(s, blocks[6]));
         }},
        {"a block loses its site: its model verdicts are taken back, the rest judged anew",
         [&](db::Session& s) { s.execute("UPDATE session SET site_id = NULL WHERE id = ?", blocks[3]); },
         with([](auto& f) { f.max_background_z = 2.5; })},
        {"nothing changed", {}, with([](auto& f) { f.max_background_z = 2.5; })},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        // One run over every block.
        db::reset();
        db::init(main_file);
        if (p.before) db::session_scope(p.before);
        const int64_t version = schema_version();
        // run_with_edit_meanwhile judges by settings::DEFAULTS and does not take p.tunables. A
        // pass with a `meanwhile` edit therefore has to name the defaults itself, or the twin
        // would be judged by other settings.
        const auto together = p.meanwhile ? run_with_edit_meanwhile(blocks, 1, p.meanwhile) : run(blocks, p.tunables);
        const std::string joint = catalogue_rows();
        EXPECT_EQ(test::schema_text(), schema);
        db::session_scope([](db::Session& s) {
            EXPECT_EQ(test::rollup_reference::describe(test::rollup_reference::rolled_up(s)),
                      test::rollup_reference::describe(test::rollup_reference::recomputed(s)));
            EXPECT_EQ(test::rollup_reference::rolled_up_light_groups(s),
                      test::rollup_reference::recomputed_light_groups(s));
        });
        // The schema text is equal in every pass, so only the version can tell the two ways of
        // writing apart. It has to rise when the run replaced the triggers and stay put when there
        // was nothing to write.
        if (std::string(p.name) != "nothing changed")
            EXPECT_GT(schema_version(), version) << "the run held its triggers";
        else
            EXPECT_EQ(schema_version(), version) << "a run that writes nothing keeps its triggers";
        // The twin, block by block.
        db::reset();
        db::init(twin);
        if (p.before) db::session_scope(p.before);
        if (p.meanwhile) db::session_scope(p.meanwhile);
        const int64_t twin_version = schema_version();
        // Adds up the runs over single blocks to set them against the one joint run. A block is
        // judged in one of these runs alone, so the plain sums must match.
        AssessmentResult alone;
        for (const int64_t block : blocks) {
            const auto r = run(std::vector<int64_t>{block}, p.tunables);
            alone.included += r.included;
            alone.excluded += r.excluded;
            alone.reset += r.reset;
            alone.protected_ += r.protected_;
        }
        EXPECT_EQ(schema_version(), twin_version) << "runs over one block keep their triggers";
        EXPECT_EQ(together.included, alone.included);
        EXPECT_EQ(together.excluded, alone.excluded);
        EXPECT_EQ(together.reset, alone.reset);
        EXPECT_EQ(together.protected_, alone.protected_);
        EXPECT_EQ(catalogue_rows(), joint);
    }
    // The twin is still the open catalogue at this point. It lies in the fixture's data directory,
    // so it is closed before the fixture is destroyed.
    db::reset();
}

// The narrow lines follow the catalogue's rule whatever a site is called: a
// name the detail can only hold escaped as a surrogate pair sends readers to
// the detail itself, as the rule does for every writer.
TEST_F(Assessment, NarrowLinesFollowTheRuleForEverySiteName)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        for (int k = 0; k < 3; ++k) c.light(block, k % 2 ? "Duo" : "Ha", ha.start + k * 6 * kMin);
    });
    // `lines` is what analysis_lines must hold for the first light, a Ha light at the start of the
    // window. In the plain form its entry ends with the name of the line and its bandwidth of 7.0
    // nm.
    struct Case {
        const char* name;
        std::string site;
        const char* lines;  // of the first light
    };
    // The sign beyond the basic plane takes two escapes in JSON text, while the letter in the
    // second name needs just one and keeps the narrow form. The last name holds no such sign and
    // falls back as well, so the rule goes by the text of the detail and may send readers there
    // more often than strictly needed.
    const std::vector<Case> cases = {
        {"plain", "Home", "[[1,\"Ha\",7.0]]"},
        {"letters beyond ASCII", "H\u00fctte am See", "[[1,\"Ha\",7.0]]"},
        {"a sign beyond the basic plane", "Home \U0001F3D4", "?"},
        {"three digits after an e", "Home e100", "?"},
    };
    const std::string off_rule = "SELECT count(*) FROM frame WHERE analysis_lines IS NOT (" +
        db::verdict_lines::of_detail_sql("(" + db::verdict_context::detail_sql("frame") + ")") + ")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE observing_site SET name = ?", c.site);
            // Clears the verdicts and the narrow lines, so that the run writes the rows anew under
            // the changed site name.
            s.exec("UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', "
                   "analysis_status_reason = NULL, analysis_detail = NULL, analysis_lines = NULL");
        });
        const auto r = run(std::vector<int64_t>{block});
        EXPECT_EQ(r.included + r.excluded, 3);
        db::session_scope([&](db::Session& s) {
            // This check alone would also pass if the run and the rule both fell back to '?' for a
            // plain name. The literal value in the next check settles which names may do so.
            EXPECT_EQ(s.scalar_int(off_rule), 0);
            EXPECT_EQ(s.scalar_text("SELECT analysis_lines FROM frame ORDER BY id LIMIT 1"),
                      std::optional<std::string>(c.lines));
        });
    }
}
