// The night review panel on fixture retrospects: the status and figure tables,
// the window cards, the subframe detail and the provenance line.
#include "base/paths.h"
#include "domain/night/night.h"
#include "domain/night/retrospect.h"
#include "support/kit_test_util.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"
#include "ui/night/night_review.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>

#include <map>

using namespace keldary;
using keldary::ui::NightReviewPanel;

namespace {

// Times in the fixtures are milliseconds held as doubles, so frame spacing and exposed spans are
// written as multiples of this.
constexpr double MIN_MS = 60'000.0;

// The night is computed on the first call and then shared by all tests in the process. Callers get
// a const reference and copy it into their own retrospect, so a test that alters its retrospect
// leaves this one as it was.
const night::NightResult& fixture_night()
{
    static const auto n = night::compute_night(50.0, 10.0, "2026-10-10", "Europe/Berlin");
    return n;
}

// Takes the start in milliseconds and ends the frame 300,000 ms later, in step with the 300 s
// exposure. Status, source, reason and line verdicts stay at their defaults, so a frame counts as
// not judged until the caller fills them in.
retrospect::FrameRetrospect light(int64_t id, double start, const std::string& filter)
{
    retrospect::FrameRetrospect f;
    f.frame_id = id;
    f.file_name = "Light_" + std::to_string(id) + ".fits";
    f.filter_name = filter;
    f.start_ms = start;
    f.end_ms = start + 300'000.0;
    f.exposure_seconds = 300.0;
    return f;
}

// A dual-band night at a site with a zone: 12 lights, 5 judged (one by hand).
retrospect::NightRetrospect twelve_lights_five_judged()
{
    const auto& n = fixture_night();
    retrospect::NightRetrospect r;
    r.session_id = 42;
    r.night = "2026-10-10";
    r.project_name = "NGC 7000";
    r.site_name = "Garten";
    r.timezone = "Europe/Berlin";
    r.computed_night = n;
    r.target = night::compute_target(n, 314.7, 44.3);
    r.sky = night::compute_sky(n, *r.target, 20.8);
    r.analysis_profile = "Night profile";
    // The totals are typed in, not summed from the frames below, so change both together. They
    // agree at 300 s a frame: 12 lights give 3600 s and 3 ready ones give 900 s.
    r.light_frames = 12;
    r.exposure_seconds = 3600.0;
    r.assessed_frames = 5;
    r.stacking_ready_frames = 3;
    r.stacking_ready_seconds = 900.0;
    const double start = n.astro_midnight_ms - 2 * 3'600'000.0;
    for (int i = 0; i < 12; ++i) {
        // Lights start 6 minutes apart and last 5. The twelfth starts at minute 66 and ends at
        // minute 71, which is where the 71 exposed minutes further down come from.
        auto f = light(i + 1, start + i * 6 * MIN_MS, "L-eXtreme");
        // Indexes 0 to 2 are included, and 3 and 4 start out excluded. Indexes 5 to 11 get no
        // verdict, which leaves the 7 pending subframes that the tests expect.
        if (i < 5) {
            f.status = i < 3 ? "included" : "excluded";
            f.source = "orbel_window";
            f.reason = "inside the window";
            // The two lines disagree on purpose at index 3, which is usable in Ha but not in OIII.
            // Index 4 is usable in neither.
            f.line_verdicts = {{.line = "Ha", .usable = i < 4, .coverage = 1.0, .sky_source = "modelled"},
                               {.line = "OIII", .usable = i < 3, .coverage = 0.5, .sky_source = "modelled"}};
        }
        if (i == 4) {  // kept by hand over the model's exclusion
            // Only the overall status, source and reason are overwritten. The line verdicts still
            // say unusable, so the detail test can show that a hand decision wins over them.
            f.status = "included";
            f.source = "manual";
            f.reason = "checked by eye";
        }
        r.frames.push_back(f);
    }
    retrospect::LineRetrospect ha{.filter_name = "L-eXtreme", .line = "Ha", .bandwidth_nm = 7.0};
    // The window runs from 3 hours before astronomical midnight to 2 hours after it, which makes
    // the 300 minutes below. The lights begin 2 hours before midnight, so all 71 exposed minutes
    // fall inside.
    ha.window = {{n.astro_midnight_ms - 3 * 3'600'000.0, n.astro_midnight_ms + 2 * 3'600'000.0}};
    ha.model_window = ha.window;
    ha.window_minutes = 300.0;
    ha.exposed = {{start, start + 71 * MIN_MS}};
    ha.exposed_minutes = 71.0;
    ha.inside_minutes = 71.0;
    // 12 captured and 5 judged frames leave 7 pending on the card, while the seconds cover just
    // the judged ones: 5 × 300 s = 1500 s.
    ha.captured_frames = 12;
    ha.frames = 5;
    ha.usable_frames = 5;
    ha.seconds_total = 1500.0;
    ha.seconds_usable = 1500.0;
    ha.sky_source = "mixed";
    // Copied only after Ha is complete, so OIII takes over the same windows, exposure and tallies.
    // Just the name and the usable share differ, with 4 × 300 s = 1200 s.
    auto oiii = ha;
    oiii.line = "OIII";
    oiii.usable_frames = 4;
    oiii.seconds_usable = 1200.0;
    r.lines = {ha, oiii};
    return r;
}

class NightReviewTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture, and with it the panel member, before it calls SetUp, so
    // the panel already exists when the theme is activated.
    void SetUp() override { ui::theme::activate("dark"); }
    NightReviewPanel panel;

    // Finds widgets by object name at any depth below the window row. The tests index the list in
    // the order of the retrospect's lines, so 0 is Ha and 1 is OIII. The panel keeps ownership of
    // the widgets.
    template <class W = QLabel>
    QList<W*> named(const char* name) const
    {
        return panel.window_row()->findChildren<W*>(name);
    }
};

}  // namespace

// Before a result is set there is no session to assess, so neither a click nor set_assessing may
// have a visible effect or send a request.
TEST_F(NightReviewTest, StartsClearedAndRequestsNothing)
{
    EXPECT_EQ(panel.title_label()->text(), "Select an observing night");
    // isHidden reports the widget's own hidden flag. The panel is never shown in these tests, so
    // isVisible would be false for every child and prove nothing.
    EXPECT_TRUE(panel.status_card()->isHidden());
    EXPECT_EQ(panel.figures()[2].second, "–");
    int requests = 0;
    QObject::connect(&panel, &NightReviewPanel::assessment_requested, [&](int) { ++requests; });
    // click() runs the connected lambda before it returns, so the counter can be read afterwards
    // without running the event loop.
    panel.assessment_action()->click();
    panel.set_assessing(true);
    EXPECT_EQ(requests, 0);
    EXPECT_NE(panel.status_title()->text(), "Analysis running…");
    panel.clear("Select a night.");
    EXPECT_EQ(panel.hint_label()->text(), "Select a night.");
}

TEST_F(NightReviewTest, TwelveLightsFiveJudgedIsIncomplete)
{
    panel.set_result(twelve_lights_five_judged(), 25.0);
    EXPECT_EQ(panel.title_label()->text(), "NGC 7000 · 2026-10-10");
    EXPECT_EQ(panel.hint_label()->text(),
              "Garten · windows and subframes share the same local-time axis · profile Night profile");
    EXPECT_EQ(panel.status_title()->text(), "Analysis incomplete");
    EXPECT_EQ(panel.status_detail()->text(), "5 of 12 subframes have a stored verdict.");
    EXPECT_EQ(panel.assessment_action()->text(), "Complete analysis");
    EXPECT_EQ(panel.status_dot()->property("tone").toString(), "warning");
    EXPECT_EQ(panel.figures()[1].second, "1 h 00 min");
    EXPECT_EQ(panel.figures()[2].second, "5 of 12 subs");
    // 900 ready seconds are shown as 15 min. The figure is marked preliminary while only 5 of 12
    // subframes are judged.
    EXPECT_EQ(panel.figures()[3].second, "3 subs · 15 min · preliminary");
    // Only the start of the text is compared, up to the pending count of 12 − 5 = 7 and the note
    // on measured sky. The wording after that may change without failing here.
    EXPECT_TRUE(panel.provenance()->text().startsWith(
        "The result is preliminary because 7 subframes are still pending. Stored verdicts include measured sky"));

    // Starts at 0, so the 42 checked below can only have come through the signal, which carries
    // the session id of the result.
    int requested = 0;
    QObject::connect(&panel, &NightReviewPanel::assessment_requested, [&](int id) { requested = id; });
    panel.assessment_action()->click();
    EXPECT_EQ(requested, 42);

    // With a result present the running state does take over the status card, unlike on a cleared
    // panel. It disables the button, so no second request can be clicked while one runs.
    panel.set_assessing(true);
    EXPECT_EQ(panel.status_title()->text(), "Analysis running…");
    EXPECT_EQ(panel.assessment_action()->text(), "Please wait…");
    EXPECT_FALSE(panel.assessment_action()->isEnabled());
    EXPECT_EQ(panel.status_dot()->property("tone").toString(), "accent");
    panel.set_assessing(false);  // a failed run: the result's display again
    EXPECT_EQ(panel.status_title()->text(), "Analysis incomplete");
    EXPECT_TRUE(panel.assessment_action()->isEnabled());
}

TEST_F(NightReviewTest, WindowCardsTellModeTimesAndTallies)
{
    auto r = twelve_lights_five_judged();
    // Only OIII is switched off. Its card must still appear, marked inactive, so two cards are
    // expected.
    r.lines[1].active = false;
    panel.set_result(r);
    const auto lines = named("nightWindowLine");
    // A fatal check, because the lines below index into the lists and would read out of range if a
    // card were missing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->property("line").toString(), "Ha");
    const auto modes = named("nightWindowMode");
    EXPECT_EQ(modes[0]->text(), "ORBEL");
    EXPECT_EQ(modes[1]->text(), "inactive");
    EXPECT_EQ(named("nightWindowBand")[0]->text(), "L-eXtreme · 7 nm");
    // Window in Berlin time: astronomical midnight ± hours, CEST in October.
    EXPECT_TRUE(named("nightWindowTime")[0]->text().contains(QStringLiteral("–")));
    EXPECT_EQ(named("nightWindowComparison")[0]->text(), "71 min inside · 0 min outside");
    const auto verdicts = named("nightWindowVerdict");
    // The fraction counts judged frames, not captured ones: 5 usable of 5 judged, with the other 7
    // of 12 given as pending.
    EXPECT_EQ(verdicts[0]->text(), "5/5 suitable · 7 pending");
    EXPECT_EQ(verdicts[1]->text(), "Not classified in this profile");
    const auto bars = named<QProgressBar>("nightWindowProgress");
    // 1500 of 1500 seconds fill the Ha bar. The OIII bar is hidden because the line is inactive,
    // although 1200 of 1500 seconds would give it 80 percent.
    EXPECT_EQ(bars[0]->value(), 100);
    EXPECT_TRUE(bars[1]->isHidden());
}

// The bar shows usable over total seconds in percent, with exact halves going to the even number:
// 12.5 becomes 12 and 37.5 becomes 38. Both cases are needed, since rounding halves up would give
// 13 for the first and cutting off would give 37 for the second.
TEST(NightReviewCards, ProgressRoundsHalvesToEvenAndVerdictFormsFollowTheTallies)
{
    ui::theme::activate("dark");
    struct Case {
        const char* name;
        double usable_seconds;
        int captured, frames, usable;
        int progress;
        QString verdict;
    };
    // The rows also cover three verdict forms: all 4 captured frames judged names the sky source,
    // 3 of 4 judged names the 1 pending, and none judged gives only the captured count.
    for (const Case& c : {Case{"0.125", 125.0, 4, 4, 1, 12, "1/4 suitable · modelled sky"},
                          Case{"0.375", 375.0, 4, 3, 1, 38, "1/3 suitable · 1 pending"},
                          Case{"nothing judged", 0.0, 4, 0, 0, 0, "Analysis pending · 4 captured subs"}}) {
        // Adds the case name to any failure message, as the checks in the loop share the same
        // source lines.
        SCOPED_TRACE(c.name);
        auto r = twelve_lights_five_judged();
        auto& line = r.lines[0];
        // With the total fixed at 1000 s, 125 s and 375 s are exactly 12.5 and 37.5 percent, so
        // the ties are real ones.
        line.seconds_total = 1000.0;
        line.seconds_usable = c.usable_seconds;
        line.captured_frames = c.captured;
        line.frames = c.frames;
        line.usable_frames = c.usable;
        line.sky_source = "modelled";
        // Drops OIII so that one card remains and findChild can't return the wrong line's widgets.
        r.lines.resize(1);
        // Each case gets its own panel, so no widget from the case before can be found by name.
        NightReviewPanel panel;
        panel.set_result(r);
        auto* bar = panel.window_row()->findChild<QProgressBar*>("nightWindowProgress");
        EXPECT_EQ(bar->value(), c.progress);
        EXPECT_EQ(bar->isHidden(), c.frames == 0);
        EXPECT_EQ(panel.window_row()->findChild<QLabel*>("nightWindowVerdict")->text(), c.verdict);
    }
}

TEST_F(NightReviewTest, SubframeDetailNamesSourceAndHonoursHandVerdicts)
{
    auto r = twelve_lights_five_judged();
    // Only the first frame gets measurements. The others keep none, which the "No pixel
    // measurements stored" check relies on.
    r.frames[0].gain = 100.0;
    r.frames[0].temperature_c = -10.04;
    r.frames[0].background = 812.3;
    r.frames[0].noise = 12.0;
    // Stored as a fraction and shown in percent: 0.00012 × 100 gives 0.012%. The deviation below
    // keeps its sign even when 0.04 rounds to +0.0.
    r.frames[0].clipped_fraction = 0.00012;
    r.frames[0].background_z = 0.04;
    panel.set_result(r);
    // Setting a result leaves the detail hidden until show_frame picks a subframe.
    EXPECT_TRUE(panel.frame_detail()->isHidden());

    panel.show_frame(r.frames[0], "Ha");
    EXPECT_FALSE(panel.frame_detail()->isHidden());
    EXPECT_EQ(panel.frame_title()->text(), "Light_1.fits");
    // Only the end is compared, so the text before the exposure is left open here.
    EXPECT_TRUE(panel.frame_capture()->text().endsWith(" · 300 s · L-eXtreme\nGain 100 · Sensor -10.0 °C"));
    EXPECT_EQ(panel.frame_quality()->text(), "Background 812.30 · noise 12.00\nClipped 0.012% · deviation +0.0σ");
    // The first line gives the verdict for the chosen line and its source, the second the verdict
    // on the whole frame. The two can differ.
    EXPECT_EQ(panel.frame_verdict()->text(), "Ha: suitable · automatic ORBEL verdict\noverall suitable");
    EXPECT_EQ(panel.frame_verdict()->property("tone").toString(), "good");
    EXPECT_EQ(panel.frame_reason()->text(), "Reason: inside the window");

    panel.show_frame(r.frames[4], "Ha");  // the model excluded it, the hand kept it
    EXPECT_EQ(panel.frame_verdict()->text(), "Ha: suitable · manual decision\noverall suitable");
    EXPECT_EQ(panel.frame_quality()->text(), "No pixel measurements stored");

    // Index 3 is usable in Ha but not in OIII, so the line passed to show_frame decides the first
    // part of the text.
    panel.show_frame(r.frames[3], "OIII");
    EXPECT_EQ(panel.frame_verdict()->text(), "OIII: excluded · automatic ORBEL verdict\noverall excluded");
    EXPECT_EQ(panel.frame_verdict()->property("tone").toString(), "danger");

    // Index 9 lies beyond the five judged frames, so the pending text stands in for both verdict
    // and reason.
    panel.show_frame(r.frames[9], "Ha");
    EXPECT_EQ(panel.frame_verdict()->text(), "Analysis pending");
    EXPECT_EQ(panel.frame_reason()->text(), "Reason: ORBEL has not stored a verdict for this subframe yet.");

    // An inactive line loses its own verdict in the detail, while the overall one stays. The new
    // result must also close the detail opened for the old one.
    r.lines[0].active = false;
    panel.set_result(r);
    EXPECT_TRUE(panel.frame_detail()->isHidden());
    panel.show_frame(r.frames[0], "Ha");
    EXPECT_EQ(panel.frame_verdict()->text(), "Ha: not classified\noverall suitable");
}

TEST_F(NightReviewTest, ANightThatCannotBeModelledShowsWhy)
{
    retrospect::NightRetrospect r;
    r.session_id = 7;
    r.project_name = "M 42";
    r.light_frames = 4;
    r.exposure_seconds = 1200.0;
    // The reason is stored as bare text and the panel sets it into the hint sentence. No night
    // date is given, so the title is the project name without a separator.
    r.skipped = "no observing site";
    panel.set_result(r);
    EXPECT_EQ(panel.title_label()->text(), "M 42");
    EXPECT_EQ(panel.hint_label()->text(), "This night cannot be modelled: no observing site.");
    EXPECT_EQ(panel.status_title()->text(), "Analysis unavailable");
    EXPECT_TRUE(panel.assessment_action()->isHidden());
    EXPECT_EQ(panel.status_dot()->property("tone").toString(), "danger");
    EXPECT_EQ(panel.figures()[0].second, "0 min");
    EXPECT_TRUE(named("nightWindowCard").empty());
    EXPECT_TRUE(panel.provenance()->text().isEmpty());
}

TEST_F(NightReviewTest, ComputedNightWithoutLinesSaysSo)
{
    auto r = twelve_lights_five_judged();
    r.lines.clear();
    // The night itself is computed here and only the lines are missing, so the window row must
    // explain its emptiness.
    r.skipped = "filter not described";
    panel.set_result(r);
    // Searched without an object name, so the message has to be the only label in the row.
    const auto labels = panel.window_row()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "No filter-line windows available.");
    EXPECT_TRUE(panel.chart()->bands().empty());
}

TEST(NightReviewTables, TonesAndSources)
{
    EXPECT_EQ(ui::status_tone("partial"), "warning");
    EXPECT_EQ(ui::status_tone("empty"), "muted");
    // An unknown status falls back to the muted tone, the same as "empty".
    EXPECT_EQ(ui::status_tone("whatever"), "muted");
    EXPECT_EQ(ui::verdict_tone("excluded"), "danger");
    EXPECT_EQ(ui::source_label("auto"), "not assessed");
    EXPECT_EQ(ui::source_label("measured"), "measured sky");
}

namespace {

// Goes one folder up from the executable and returns the snapshot folder there. mkpath also
// succeeds when the folder exists, so the helper can be called for every picture.
QString review_snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath("night-review-snapshots");
    return dir.filePath("night-review-snapshots");
}

}  // namespace

// The panel in both designs, in English and German, saved as PNGs in the
// build folder ("night-review-snapshots") for a look by eye: the dual-band
// night with the frame kept by hand selected, and a night that cannot be
// modelled. The test checks only that every picture was written and that
// the designs differ.
TEST(NightReviewSnapshots, BothDesignsInEnglishAndGerman)
{
    QTranslator german;
    // Fatal, because without the translation the German pictures would quietly show English text.
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    auto judged = twelve_lights_five_judged();
    judged.frames[4].gain = 100.0;
    judged.frames[4].temperature_c = -10.0;
    judged.frames[4].background = 812.3;
    judged.frames[4].noise = 12.0;
    judged.frames[4].clipped_fraction = 0.00012;
    judged.frames[4].background_z = 0.4;
    retrospect::NightRetrospect unmodelled;
    unmodelled.session_id = 7;
    unmodelled.night = "2026-10-11";
    unmodelled.project_name = "M 42";
    unmodelled.light_frames = 4;
    unmodelled.exposure_seconds = 1200.0;
    unmodelled.skipped = "no observing site";
    std::map<QString, QImage> judged_images;
    for (const char* mode : {"dark", "light"}) {
        for (const char* language : {"en", "de"}) {
            // Installed before the panel is built, so that texts set during construction are
            // translated too.
            if (QString(language) == "de") QCoreApplication::installTranslator(&german);
            ui::theme::apply(*qApp, mode);
            const QString stem = review_snapshot_dir() + "/night-review-" + mode + "-" + language;
            {
                NightReviewPanel panel;
                panel.resize(1180, 900);
                panel.show();
                panel.set_result(judged);
                panel.show_frame(judged.frames[4], "Ha");
                // Lets pending layout and paint events run, so the grab shows the finished panel.
                QApplication::processEvents();
                const QImage image = panel.grab().toImage();
                ASSERT_TRUE(image.save(stem + "-judged.png"));
                // Only the English images are kept, so a difference between the two can't come
                // from the language.
                if (QString(language) == "en") judged_images[mode] = image;
                panel.set_result(unmodelled);
                QApplication::processEvents();
                ASSERT_TRUE(panel.grab().save(stem + "-unmodelled.png"));
            }
            // Runs after the inner block has destroyed the panel. In the English pass the
            // translator isn't installed and the call does nothing.
            QCoreApplication::removeTranslator(&german);
        }
    }
    // The theme is applied to the whole application, so dark is put back for tests that run later
    // in this process.
    ui::theme::apply(*qApp, "dark");
    EXPECT_NE(judged_images["dark"], judged_images["light"]);
}
