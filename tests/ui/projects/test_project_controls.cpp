/*
 * Checks a set of project widgets against fixed tables of inputs and expected texts, sizes and
 * states: technique pills, the status selector, the exposure bar, the capture goal row and the
 * capture goals editor. Pure functions such as `exposure_bar_shapes` and `estimate_text` are
 * called directly, while widgets are built, filled and then read back through child labels,
 * properties and accessors. Clicks are simulated and the resulting signals counted. No catalogue
 * is opened: goals are made in memory by `goal`, so every number in a table can be worked out from
 * the row itself.
 */
#include "base/paths.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_controls.h"

#include "ui/projects/signal_record.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace keldary;
using capture_goals::GoalDraft;
using projects::CaptureGoalProgress;
using ui::CaptureGoalsEditor;
using ui::ExposureBar;
using ui::ProjectStatusSelector;
using ui::TechniquePill;

namespace {

// Builds a progress record as a catalogue read would supply it. Leaving out the last two arguments
// gives a goal by time alone, with no frame target, which is a different case from a frame target
// of zero. The id is 1 for every goal, so nothing here may tell two goals apart by id.
CaptureGoalProgress goal(const std::string& kind, const std::string& label, double target_s, double achieved_s,
                         std::optional<int64_t> target_frames = std::nullopt, int64_t achieved_frames = 0)
{
    CaptureGoalProgress g;
    g.goal_id = 1;
    g.kind = kind;
    g.label = label;
    g.target_seconds = target_s;
    g.achieved_seconds = achieved_s;
    g.target_frames = target_frames;
    g.achieved_frames = achieved_frames;
    return g;
}

// Searches all descendants by object name. A label that is not there yields "<missing>", so a
// renamed or dropped label fails as a readable text difference instead of a null dereference.
QString child_text(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Flattens a pill into "text/tone" entries in child order, so one list comparison covers the
// number of segments, their order, their texts and their tones. The key "ha_o3" gives "Ha/ha"
// followed by "O3/o3".
QStringList segment_texts(const TechniquePill& pill)
{
    QStringList out;
    for (auto* label : pill.findChildren<QLabel*>())
        out << label->text() + QLatin1Char('/') + label->property("techniqueTone").toString();
    return out;
}

}  // namespace

TEST(TechniquePill, LabelsTonesAndTooltipsOfTheTable)
{
    struct Case {
        const char* key;
        const char* label;
        QStringList segments;
        const char* tooltip;
    };
    // The last row is the fallback: "lum" has no label of its own, so the pill shows the raw key
    // in the muted tone and repeats it as the tooltip. The two dual narrowband rows must split
    // into two segments although their label is one word.
    const Case cases[] = {
        {"rgb", "RGB", {"R/red", "G/green", "B/blue"}, "Colour camera"},
        {"ha", "Ha", {"Ha/ha"}, "H-alpha filter"},
        {"s2", "S2", {"S2/s2"}, "S II filter"},
        {"o3", "O3", {"O3/o3"}, "O III filter"},
        {"ha_o3", "HaO3", {"Ha/ha", "O3/o3"}, "Dual narrowband: H-alpha and O III"},
        {"s2_o3", "S2O3", {"S2/s2", "O3/o3"}, "Dual narrowband: S II and O III"},
        {"lum", "", {"lum/muted"}, "lum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(ui::technique_label(key), QString::fromUtf8(c.label));
        TechniquePill pill(key);
        EXPECT_EQ(pill.property("component").toString(), "technique-pill");
        EXPECT_EQ(segment_texts(pill), c.segments);
        EXPECT_EQ(pill.toolTip(), QString::fromLatin1(c.tooltip));
        // An empty label is recognised by its first character being the terminator. The key then
        // serves as the accessible name, so a screen reader still has something to say.
        EXPECT_EQ(pill.accessibleName(), *c.label ? QString::fromLatin1(c.label) : key);
        // A pill with no height turns the left side into 0 and fails, so one comparison checks
        // both that the pill has a height and that it is capped at one line of label text plus the
        // small space.
        EXPECT_EQ(pill.height() > 0 ? pill.maximumHeight() : 0,
                  ui::theme::text_height(ui::theme::FONT_LABEL) + ui::theme::SPACE_XS);
    }
}

TEST(TechniquePill, AnUnknownKeyIsShownEscapedInItsTooltip)
{
    // Qt tooltips switch to rich text when the string looks like markup, so the key has to be
    // escaped there. The labels are fixed to plain text instead and can take the key as it is.
    TechniquePill pill(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(pill.toolTip(), QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));
    for (auto* label : pill.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(TechniquePill, SignalLinesCarryTheirTechnique)
{
    EXPECT_EQ(ui::signal_technique("Ha"), "ha");
    EXPECT_EQ(ui::signal_technique("Halpha"), "ha");
    EXPECT_EQ(ui::signal_technique("SII"), "s2");
    EXPECT_EQ(ui::signal_technique("OIII"), "o3");
    // A line without a technique gives an empty string rather than a guess. The editor's rows
    // depend on this: the signal "Hb" gets no pill.
    EXPECT_EQ(ui::signal_technique("Hb"), "");
}

TEST(ProjectStatusSelector, ClicksAlwaysEmitAndSetStatusNever)
{
    ProjectStatusSelector selector;
    test::SignalRecord changed(&selector, &ProjectStatusSelector::changed);
    // Before a status is set the selector reports an empty one, not a default such as "active".
    EXPECT_EQ(selector.status(), "");
    for (const char* key : {"active", "inactive", "completed"}) {
        ASSERT_NE(selector.pill(key), nullptr);
        EXPECT_EQ(selector.pill(key)->property("component").toString(), "status-pill");
        EXPECT_EQ(selector.pill(key)->property("status").toString(), key);
    }
    EXPECT_EQ(selector.pill("active")->accessibleName(), "Active");

    // Setting the status from code moves the selection silently, so a page can fill the selector
    // from stored data without setting off its own change handler.
    selector.set_status("inactive");
    EXPECT_EQ(selector.status(), "inactive");
    EXPECT_EQ(changed.count(), 0);

    // A click on the pill that is already chosen still emits, and must not untick it. Whoever
    // listens has to compare with the stored status if a repeated click should write nothing.
    selector.pill("inactive")->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "inactive");
    EXPECT_EQ(selector.status(), "inactive");

    selector.pill("completed")->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(selector.status(), "completed");

    // An unknown status is ignored and the earlier choice stays, so the selector does not end up
    // with no pill chosen.
    selector.set_status("archived");
    EXPECT_EQ(selector.status(), "completed");
    EXPECT_EQ(changed.count(), 2);
}

// The chosen pill is drawn in bold: its room must hold the bold text and the
// padding, in English and German, or "Completed" reads "ompletec".
TEST(ProjectStatusSelector, TheChosenPillHoldsItsBoldText)
{
    // Installing a translator does not hand over its ownership, so it is declared outside the loop
    // and outlives the time it is installed.
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    for (const bool in_german : {false, true}) {
        if (in_german) QCoreApplication::installTranslator(&german);
        // Built after the translator is installed, so that its texts are made in the language of
        // the pass.
        ProjectStatusSelector selector;
        selector.show();
        for (const char* status : {"active", "inactive", "completed"}) {
            selector.set_status(QString::fromLatin1(status));
            // Lets the pending style and layout work run, otherwise the width read below could
            // belong to the previously chosen pill's state.
            QCoreApplication::processEvents();
            QToolButton* pill = selector.pill(QString::fromLatin1(status));
            SCOPED_TRACE(pill->text().toStdString());
            // The needed width is worked out from the theme's label size in bold, independent of
            // the weight the pill's own font reports, with the small space added once for the left
            // side and once for the right.
            QFont bold = pill->font();
            bold.setPixelSize(ui::theme::FONT_LABEL);
            bold.setBold(true);
            EXPECT_GE(pill->width(), QFontMetrics(bold).horizontalAdvance(pill->text()) + 2 * ui::theme::SPACE_SM);
        }
        // Runs on both passes. On the English one nothing was installed and the call has no
        // effect; after the German one it keeps later tests in the language they expect.
        QCoreApplication::removeTranslator(&german);
    }
}

TEST(ExposureBar, ShapesScaleAgainstTheLargestTotal)
{
    const QRectF rect(0, 0, 200, 18);
    struct Case {
        const char* name;
        double total, usable, largest;
        double recorded_w, usable_w;
    };
    // The track is 199 wide, so 3600 of 7200 gives 199 × 0.5 = 99.5, and 1800 usable gives 49.75.
    // In the last row the recorded part is cut to the full track, and the usable part keeps its
    // share of the total: 3600 / 7200 × 199 = 99.5. Scaling it by the largest value alone would
    // fill the track and hide the loss.
    const Case cases[] = {
        {"half of the largest, half usable", 3600, 1800, 7200, 99.5, 49.75},
        {"largest 0 draws the track only", 3600, 1800, 0, 0, 0},
        {"total 0 draws the track only", 0, 0, 7200, 0, 0},
        {"usable above total is the total", 3600, 9000, 7200, 99.5, 99.5},
        {"negative usable is nothing", 3600, -5, 3600, 199, 0},
        {"largest below total stays in the track", 7200, 3600, 3600, 199, 99.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shapes = ui::exposure_bar_shapes(rect, c.total, c.usable, c.largest);
        // The track is 8 high and centred in the 18 of the rectangle, (18 - 8) / 2 = 5, and one
        // unit narrower than the rectangle. It is the same in every row, even where nothing is
        // drawn on it.
        EXPECT_EQ(shapes.track, QRectF(0, 5, 199, 8));
        EXPECT_DOUBLE_EQ(shapes.recorded.width(), c.recorded_w);
        EXPECT_DOUBLE_EQ(shapes.usable.width(), c.usable_w);
        // An empty shape has no place worth fixing, so position and height are compared just where
        // something was recorded.
        if (c.recorded_w > 0) {
            EXPECT_EQ(shapes.recorded.topLeft(), shapes.track.topLeft());
            EXPECT_EQ(shapes.recorded.height(), shapes.track.height());
        }
    }
}

TEST(ExposureBar, ValuesAreClampedWhenSet)
{
    ExposureBar bar;
    // The limits build on one another: the total of -5 becomes 0, and the usable 10 is then cut to
    // that total, not kept as it came.
    bar.set_values(-5, 10, -1);
    EXPECT_EQ(bar.total(), 0);
    EXPECT_EQ(bar.usable(), 0);
    EXPECT_EQ(bar.largest(), 0);
    bar.set_values(100, 250, 400);
    EXPECT_EQ(bar.usable(), 100);
    // NaN compares false with every number, so whether a clamp catches it depends on the order of
    // its operands. The stored total has to come out as 0.
    bar.set_values(std::nan(""), 1, 1);
    EXPECT_EQ(bar.total(), 0);
    EXPECT_EQ(bar.height(), 18);
    EXPECT_GE(bar.minimumWidth(), 110);
}

TEST(CaptureGoalRow, ReadsProgressRemainingAndFrames)
{
    struct Case {
        const char* name;
        CaptureGoalProgress goal;
        int bar;
        const char* counts;
        const char* integration;
        const char* kind;
    };
    // The bar counts in thousandths and shows the part that is further behind. In the first row
    // both shares are 0.8, giving 800; in the second the time is complete but 40 of 100 frames
    // leave 400. The third has twice its target and stops at 1000. The remaining time is dropped
    // from the counts once the time target is met, and "Goal reached" replaces them when nothing
    // is left.
    const Case cases[] = {
        {"both partly reached", goal("filter", "Ha 7nm", 36000, 28800, 150, 120), 800,
         "2 h 00 min remaining · 120/150 frames", "8 h 00 min / 10 h 00 min", "Filter goal"},
        {"time reached, frames not", goal("filter", "L", 3600, 3600, 100, 40), 400, "40/100 frames",
         "1 h 00 min / 1 h 00 min", "Filter goal"},
        {"reached", goal("signal", "Ha", 3600, 7200), 1000, "Goal reached", "2 h 00 min / 1 h 00 min", "Signal goal"},
        {"nothing yet", goal("signal", "OIII", 7200, 0), 0, "2 h 00 min remaining", "0 min / 2 h 00 min",
         "Signal goal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row comes back without a parent, so the caller owns it and has to delete it or put
        // it into a layout.
        std::unique_ptr<QFrame> row(ui::capture_goal_row(c.goal));
        EXPECT_EQ(row->objectName(), "projectCaptureGoalRow");
        EXPECT_EQ(child_text(row.get(), "projectCaptureGoalName"), QString::fromStdString(c.goal.label));
        EXPECT_EQ(child_text(row.get(), "projectAnalysisFilterContext"), c.kind);
        auto* bar = row->findChild<QProgressBar*>("projectCaptureGoalProgress");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 1000);
        EXPECT_EQ(bar->value(), c.bar);
        EXPECT_FALSE(bar->isTextVisible());
        EXPECT_EQ(child_text(row.get(), "projectAnalysisFilterCounts"), QString::fromUtf8(c.counts));
        EXPECT_EQ(child_text(row.get(), "projectAnalysisFilterIntegration"), QString::fromUtf8(c.integration));
    }
}

TEST(CaptureGoalsEditor, EstimateCountsOverTheUnroundedMean)
{
    struct Case {
        const char* name;
        double hours;
        std::optional<double> mean;
        const char* text;
    };
    // Ten hours are 36000 s. Divided by 299.6 that is 120.16, so 121 lights, although the text
    // shows the mean as 300; dividing by the shown number would give 120. The 180.5 row shows 180
    // because halves go to the even neighbour. For 0.3 h the quotient is 18, and a floating-point
    // remainder just above it would be rounded up to 19.
    const Case cases[] = {
        {"even division", 10.0, 300.0, "≈ 120 lights at 300 s"},
        {"rounded mean, ceiling count", 10.0, 299.6, "≈ 121 lights at 300 s"},
        {"half to even", 1.0, 180.5, "≈ 20 lights at 180 s"},
        {"no tail from tenths", 0.3, 60.0, "≈ 18 lights at 60 s"},
        {"no mean", 10.0, std::nullopt, "no exposure recorded yet"},
        {"zero mean", 10.0, 0.0, "no exposure recorded yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureGoalsEditor::estimate_text(c.hours, c.mean), QString::fromUtf8(c.text));
    }
}

TEST(CaptureGoalsEditor, OffersEachTargetOnceUnderItsFirstForm)
{
    CaptureGoalsEditor editor;
    // The filter is spelt three ways: with two spaces in the offered list, in lower case in the
    // stored goal and in capitals in the exposure map. They must meet as one target, so matching
    // ignores case and repeated spaces. "Gone" is not offered any more, but its stored goal still
    // gets a row, after the signals and the filters, so that saving does not drop it unseen.
    editor.configure({"Ha", "Hb"}, {"Ha  7nm", "L"},
                     {goal("filter", "ha 7nm", 7200, 0), goal("filter", "Gone", 3600, 0)}, {{"Ha  7nm", "ha"}},
                     {{{"filter", "HA 7nm"}, 300.0}});
    ASSERT_EQ(editor.row_count(), 5);
    const char* labels[] = {"Ha", "Hb", "Ha  7nm", "L", "Gone"};
    const char* kinds[] = {"signal", "signal", "filter", "filter", "filter"};
    const bool ticked[] = {false, false, true, false, true};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(editor.row_label(i)->text(), labels[i]);
        EXPECT_EQ(editor.row_kind(i), kinds[i]);
        EXPECT_EQ(editor.row_check(i)->isChecked(), ticked[i]);
        EXPECT_EQ(editor.row_hours(i)->isEnabled(), ticked[i]);
    }
    // The editor itself is not shown, so `isVisible` would be false for every child. `isHidden`
    // tells whether the note was hidden on purpose.
    EXPECT_TRUE(editor.note()->isHidden());
    // A row without a stored goal starts at ten hours though it is unticked; a stored target is
    // converted, 7200 s to 2.0 h.
    EXPECT_DOUBLE_EQ(editor.row_hours(0)->value(), 10.0);
    EXPECT_DOUBLE_EQ(editor.row_hours(2)->value(), 2.0);
    EXPECT_EQ(editor.row_estimate(2)->text(), QString::fromUtf8("≈ 24 lights at 300 s"));
    EXPECT_EQ(editor.row_estimate(3)->text(), "no exposure recorded yet");
    // Pills: Ha by the signal table, the filter by its technique, Hb none.
    EXPECT_EQ(editor.row_label(0)->parentWidget()->findChildren<TechniquePill*>().size(), 1);
    EXPECT_EQ(editor.row_label(1)->parentWidget()->findChildren<TechniquePill*>().size(), 0);
    EXPECT_EQ(editor.row_label(2)->parentWidget()->findChildren<TechniquePill*>().size(), 1);

    // Changing the hours must refresh the estimate at once: 4 h are 14400 s, and 14400 / 300 = 48.
    editor.row_hours(2)->setValue(4.0);
    EXPECT_EQ(editor.row_estimate(2)->text(), QString::fromUtf8("≈ 48 lights at 300 s"));
}

TEST(CaptureGoalsEditor, DraftsKeepUntouchedStoredGoalsAsStored)
{
    CaptureGoalsEditor editor;
    // The filter goal is stored first, but signals are listed first, so row 0 is OIII and row 1 is
    // Ha; the drafts follow the rows. The 36012 s are 10.0033 h, which does not survive a rounded
    // hours field. An untouched row therefore has to return its stored seconds and its frame
    // target, not what the field shows.
    editor.configure({"OIII"}, {"Ha"}, {goal("filter", "Ha", 36012, 0, 150, 0), goal("signal", "OIII", 7200, 0, 40, 0)},
                     {});
    ASSERT_EQ(editor.row_count(), 2);
    auto drafts = editor.drafts();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0], (GoalDraft{"signal", "OIII", 7200, 40}));
    EXPECT_EQ(drafts[1], (GoalDraft{"filter", "Ha", 36012, 150}));

    // A changed field is the user's new target: rounded to the field, no frame target.
    editor.row_hours(1)->setValue(12.5);
    editor.row_check(0)->setChecked(false);
    EXPECT_FALSE(editor.row_hours(0)->isEnabled());
    drafts = editor.drafts();
    ASSERT_EQ(drafts.size(), 1u);
    // 12.5 h × 3600 = 45000 s. The earlier 150 frames belonged to the old target and must not come
    // along with the new one, and the unticked OIII row is missing from the drafts.
    EXPECT_EQ(drafts[0], (GoalDraft{"filter", "Ha", 45000, std::nullopt}));
    EXPECT_DOUBLE_EQ(editor.row_hours(0)->value(), 2.0);  // unticking keeps the value
}

TEST(CaptureGoalsEditor, SaveAndCancelAndTheEmptyNote)
{
    CaptureGoalsEditor editor;
    editor.configure({}, {}, {}, {});
    EXPECT_EQ(editor.row_count(), 0);
    EXPECT_FALSE(editor.note()->isHidden());

    // Configuring again replaces the rows of the first call, so the editor can be reused without
    // being rebuilt.
    editor.configure({}, {"L"}, {}, {});
    std::vector<std::vector<GoalDraft>> saved;
    int cancelled = 0;
    QObject::connect(&editor, &CaptureGoalsEditor::saved, [&](const std::vector<GoalDraft>& d) { saved.push_back(d); });
    QObject::connect(&editor, &CaptureGoalsEditor::cancelled, [&] { ++cancelled; });
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
    // The buttons are found by their English texts, so changing either text breaks the lookup; the
    // assertion after the loop stops the test before a null button is clicked.
    for (auto* button : editor.findChildren<QPushButton*>()) {
        if (button->text() == "Save goals") save = button;
        if (button->text() == "Cancel") cancel = button;
    }
    ASSERT_TRUE(save && cancel);
    EXPECT_EQ(save->property("component").toString(), "primary-action");
    // Saving with nothing ticked still emits, with an empty list. That is how the last goal is
    // removed, so a receiver must not take the empty list for a cancelled edit.
    save->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].empty());
    editor.row_check(0)->setChecked(true);
    save->click();
    ASSERT_EQ(saved.size(), 2u);
    // The row was ticked without touching its hours, so the default of ten hours is saved as 36000
    // s without a frame target.
    EXPECT_EQ(saved[1], (std::vector<GoalDraft>{{"filter", "L", 36000, std::nullopt}}));
    cancel->click();
    EXPECT_EQ(cancelled, 1);
}
