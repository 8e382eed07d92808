/*
 * Checks the look back at one capture block: why a night cannot be modelled, how its lights add up
 * per filter and line, and which queries it costs. Each test fills a fresh database through
 * NightCatalogue, places lights in precomputed line windows, and reads the result through look.
 * Verdicts come from assessment, which has to run between adding the lights and looking back;
 * decisions by hand made before or after it have different effects. The last test watches the SQL
 * itself through SQLite's trace hook.
 */
#include "db/engine.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment.h"
#include "domain/night/quality.h"
#include "domain/night/retrospect.h"
#include "night_catalogue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace keldary;
using namespace keldary::retrospect;
using test::NightCatalogue;
using test::NightWindows;

namespace {

constexpr double kMinute = 60'000.0;

class Retrospect : public ::testing::Test {
protected:
    test::TempDataHome home;
    const NightWindows& w = test::windows();

    NightRetrospect look(int64_t block)
    {
        // The optional is dereferenced unchecked, so the block must exist; the test for an unknown
        // id calls retrospect directly.
        return db::session_scope([&](db::Session& s) { return *retrospect::retrospect(s, block, settings::DEFAULTS); });
    }
};

}  // namespace

TEST_F(Retrospect, UnknownBlockAndNightsThatCannotBeModelled)
{
    int64_t empty = 0, no_site = 0, no_date = 0, no_pointing = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        empty = c.block();
        // The block holds a frame but no light, so there is no capture time to place the night by,
        // and the state is "empty".
        c.add(c.frame(empty, "flat"));
        no_site = c.block(test::kNight, false);
        c.light(no_site, "Ha", w.ha.front().start);
        no_date = c.block(std::nullopt);
        c.light(no_date, "Ha", std::nullopt, 120.0);
        no_pointing = c.block();
        // With the project link cleared, site and capture time are known but the night has no
        // pointing to model.
        s.execute("UPDATE session SET project_id = NULL WHERE id = ?", no_pointing);
        c.light(no_pointing, "Ha", w.ha.front().start, 300.0, false);
        // An unknown id gives an empty optional, unlike a known block that cannot be modelled,
        // which gives a result with a skip reason.
        EXPECT_FALSE(retrospect::retrospect(s, 4711));
    });
    const auto e = look(empty);
    EXPECT_FALSE(e.computed());
    EXPECT_EQ(e.skipped, "no timestamp");
    EXPECT_EQ(e.night, test::kNight);
    EXPECT_EQ(e.analysis_state(), "empty");
    EXPECT_EQ(look(no_site).skipped, "no observing site");
    EXPECT_FALSE(look(no_site).site_name);
    const auto d = look(no_date);
    EXPECT_EQ(d.skipped, "no night date");
    // A skipped night still reports what could be read without the model: the site, the number of
    // lights and their exposure.
    EXPECT_EQ(d.site_name, "Home");
    EXPECT_EQ(d.light_frames, 1);
    EXPECT_DOUBLE_EQ(d.exposure_seconds, 120.0);
    EXPECT_TRUE(d.frames.empty());  // no capture time: counted, not listed
    EXPECT_EQ(look(no_pointing).skipped, "no pointing");
    EXPECT_EQ(look(no_pointing).site_name, "Home");
}

TEST_F(Retrospect, LinesTalliesAndFrames)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0, a = 0, b = 0, c2 = 0, hand_only = 0, no_time = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        a = c.light(block, "Duo", ha.start, 300.0);
        b = c.light(block, "Duo", ha.start + 300'000.0, 300.0);   // touches a: one exposed interval
        c2 = c.light(block, "Duo", ha.start + 600'001.0, 300.0);  // 1 ms gap: a second one
        // Shares its start with a but not its filter, so it must not add to the Duo lines.
        hand_only = c.light(block, "Ha", ha.start, 60.0);
        no_time = c.light(block, "Duo", std::nullopt);
        c.light(block, "Mystery", ha.start);
        // The record has to be saved before the block is assessed below, because the disabled OIII
        // line must receive no verdict.
        analysis_options::save_record(
            s, {block},
            Json{{"name", "Dark only"},
                 {"aggregate", "all_lines"},
                 {"lines",
                  {{"OIII", {{"enabled", false}}},
                   {"Ha", {{"window_mode", "restrict"}, {"intervals", {{"18:00", "23:00"}}}}}}}});
    });
    db::session_scope([&](db::Session& s) {
        // Decided before the assessment, this light is passed over by the model and has no
        // per-line results. c2 is decided after it and keeps the lines it was given, so c2 counts
        // in the Duo tally while this one adds to none.
        assessment::set_by_hand(s, {hand_only}, "included");  // never judged by the model
        assessment::assess(s, std::vector<int64_t>{block}, settings::DEFAULTS);
        NightCatalogue c(s);
        // Sets the stored status against the line result on purpose: the frame is excluded, yet
        // its Ha line is usable. Its measured sky beside the modelled sky of the other lights is
        // also what makes the source "mixed".
        c.set_columns(b, "excluded", "orbel_window", "R",
                      R"({"lines": [{"line": "Ha", "usable": true, "sky_source": "measured", "coverage": 1.0, )"
                      R"("window_minutes": 30.0}]})");
        assessment::set_by_hand(s, {c2}, "excluded");
    });
    const auto r = look(block);
    ASSERT_TRUE(r.computed());
    EXPECT_FALSE(r.skipped);
    EXPECT_EQ(r.analysis_profile, "Dark only");
    EXPECT_EQ(r.analysis_aggregate, "all_lines");
    EXPECT_EQ(r.timezone, test::kZone);
    EXPECT_EQ(r.light_frames, 6);
    // Duo lights a, b, c2 and the hand-decided Ha light carry verdicts; the Mystery light was not judged.
    EXPECT_EQ(r.assessed_frames, 4);
    // Four of the six lights carry a verdict: no_time and the Mystery light have none.
    EXPECT_EQ(r.analysis_state(), "partial");
    ASSERT_EQ(r.lines.size(), 3u);  // Duo: Ha, OIII; Ha: Ha (Mystery has no bands)
    const auto& duo_ha = r.lines[0];
    EXPECT_EQ(duo_ha.filter_name, "Duo");
    EXPECT_EQ(duo_ha.line, "Ha");
    EXPECT_EQ(duo_ha.window_mode, "restrict");
    // Captured counts the Duo lights a, b, c2 and no_time; the tally of frames further down leaves
    // out no_time, which was not judged.
    EXPECT_EQ(duo_ha.captured_frames, 4);
    EXPECT_EQ(duo_ha.exposed.size(), 2u);
    // a and b join to 10 minutes and c2 adds 5. Exposure counts whatever the verdict, so the
    // excluded lights are in it.
    EXPECT_DOUBLE_EQ(duo_ha.exposed_minutes, 15.0);
    EXPECT_EQ(duo_ha.frames, 3);
    EXPECT_EQ(duo_ha.sky_source, "mixed");
    // Whether the model keeps a depends on the sky it computes, so the stored verdict is read back
    // instead of being assumed. b is usable through its line, and c2 is not after its exclusion by
    // hand.
    const bool a_kept =
        db::session_scope([&](db::Session& s) { return NightCatalogue(s).verdict(a).status == "included"; });
    EXPECT_EQ(duo_ha.usable_frame_ids, (a_kept ? std::vector<int64_t>{a, b} : std::vector<int64_t>{b}));
    EXPECT_EQ(duo_ha.frame_ids, (std::vector<int64_t>{a, b, c2}));
    // Restricting to clock intervals can cut the model window but not lengthen it.
    EXPECT_LE(duo_ha.window_minutes, night::duration_minutes(duo_ha.model_window));
    const auto& duo_oiii = r.lines[1];
    EXPECT_FALSE(duo_oiii.active);
    EXPECT_EQ(duo_oiii.frames, 0);  // disabled lines were not judged
    EXPECT_EQ(duo_oiii.sky_source, "none");
    const auto& ha_line = r.lines[2];
    EXPECT_EQ(ha_line.frames, 0);  // a hand verdict without model lines adds to no tally
    // Frames: every light with a capture time, by start, then id.
    ASSERT_EQ(r.frames.size(), 5u);
    // Three lights start at ha.start; a was added first and has the lowest id.
    EXPECT_EQ(r.frames[0].frame_id, a);
    EXPECT_EQ(r.frames[0].verdict_for("Ha")->sky_source, "modelled");
    // Stacking-ready goes by the stored status: b's usable line does not make it ready.
    EXPECT_EQ(r.stacking_ready_frames, a_kept ? 2 : 1);
    EXPECT_EQ(r.pending_frames(), 2);
    (void)no_time;
}

namespace {

int remember_statement(unsigned, void* into, void* stmt, void*)
{
    // For SQLITE_TRACE_STMT the third argument is the statement. sqlite3_sql gives its text with
    // the ? marks left in, so it can be prepared again, and the string copies it because the text
    // lives no longer than the statement.
    static_cast<std::vector<std::string>*>(into)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
}

}  // namespace

// Without "+id" SQLite walks every light of the archive in id order through
// ix_frame_type and keeps the block's: a night review then costs as much as
// the whole archive. Its frame reads must search the capture block instead.
TEST_F(Retrospect, FrameReadsSearchTheCaptureBlock)
{
    const auto ha = NightWindows::longest(w.ha);
    int64_t block = 0;
    db::session_scope([&](db::Session& s) {
        NightCatalogue c(s);
        block = c.block();
        c.light(block, "Duo", ha.start, 300.0);
    });
    const std::vector<std::pair<const char*, std::function<void(db::Session&)>>> reads{
        {"retrospect", [&](db::Session& s) { retrospect::retrospect(s, block, settings::DEFAULTS); }},
        {"quality of a block",
         [&](db::Session& s) { quality::frame_quality(s, quality::DEFAULT_OUTLIER_Z, std::vector<int64_t>{block}); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        db::session_scope([&](db::Session& s) {
            std::vector<std::string> statements;
            sqlite3_trace_v2(s.conn().handle(), SQLITE_TRACE_STMT, remember_statement, &statements);
            read(s);
            // The hook must go before the loop below: the EXPLAIN statements would otherwise be
            // appended to the vector being walked, and the hook would outlive that vector.
            sqlite3_trace_v2(s.conn().handle(), 0, nullptr, nullptr);
            int frame_reads = 0;
            for (const auto& sql : statements) {
                if (sql.find("FROM frame") == std::string::npos) continue;
                SCOPED_TRACE(sql);
                ++frame_reads;
                // EXPLAIN QUERY PLAN does not run the query, so the ? marks may stay unbound.
                // Column 3 of each row holds the readable step.
                auto& plan = s.prepare("EXPLAIN QUERY PLAN " + sql);
                std::string steps;
                while (plan.step()) steps += plan.get_text(3) + "\n";
                // prepare returns a reference, so the statement lives on after this loop and is
                // reset to end its read.
                plan.reset();
                // An index search names its condition in brackets. A plan that looked up frames by
                // type and filtered on the block afterwards would lack this text, even though it
                // has no "SCAN frame".
                EXPECT_NE(steps.find("(session_id=?"), std::string::npos) << steps;
                EXPECT_EQ(steps.find("SCAN frame"), std::string::npos) << steps;
            }
            // Without this the test would pass when no traced statement matched the text.
            EXPECT_GT(frame_reads, 0);
        });
    }
}
