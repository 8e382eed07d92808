/*
 * Checks the analysis tab of a project and its capture plan block, from the texts they derive down
 * to the pixels of their painted rows. A test takes the sample record from tab_detail, changes
 * what it is about, hands it over with set_detail and reads the widgets back. Many rows paint
 * their texts instead of holding labels, so the helpers read both kinds. Replaced rows are deleted
 * through the event loop, so tests that check for their end send the deferred deletions first.
 * Locale, translator and design are application-wide and are put back after use.
 */
#include "base/paths.h"
#include "project_tab_records.h"
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/readiness_board.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace keldary;
using ui::CapturePlanBlock;
using ui::ProjectAnalysisPanel;

namespace {

// Fixes the default locale for one test, so that dates read like "05 Aug 2024" on every machine,
// and puts the old one back even when an ASSERT leaves the test early.
class EnglishDates {
public:
    EnglishDates() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~EnglishDates() { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor's body runs, so this holds the locale from before the change.
    QLocale previous_;
};

// The texts of every label below a widget, in creation order.
QStringList label_texts(const QWidget* widget)
{
    // The search goes through all levels and takes hidden labels too. Painted texts follow after
    // all the labels, so the list does not give the order on screen; callers ask whether it
    // contains a text.
    QStringList out;
    for (const QLabel* label : widget->findChildren<QLabel*>()) out << label->text();
    // Rows that paint their texts list them too.
    for (const auto* row : widget->findChildren<ui::PaintedTextRow*>()) out << row->texts();
    return out;
}

// The calibration pills a filter card paints, in order.
std::vector<ui::PaintedTextRow::Part> pills_of(const QWidget* card)
{
    // A pill is known by the component property of the object that lends the part its look. A card
    // without pills gives an empty list.
    std::vector<ui::PaintedTextRow::Part> out;
    for (const auto* row : card->findChildren<ui::PaintedTextRow*>())
        for (const auto& part : row->parts())
            if (part.look->property("component").toString() == "calibration-pill") out.push_back(part);
    return out;
}

// A night with no site, setup, camera or filter recorded.
projects::ProjectNight without_context(projects::ProjectNight night)
{
    // With all of these gone a night row has nothing to describe the night by and must fall back
    // to its general wording.
    night.site_name.reset();
    night.setup_name.reset();
    night.instrument.reset();
    night.filters.clear();
    return night;
}

QString named_text(const QWidget* widget, const char* object_name)
{
    // A night row paints its texts and names each as the label it stands for.
    if (const auto* row = qobject_cast<const ui::PaintedTextRow*>(widget)) return row->text(QLatin1String(object_name));
    // A missing label gives an empty text instead of a crash, so the comparison in the test fails
    // with a readable message.
    const auto* label = widget->findChild<QLabel*>(object_name);
    return label ? label->text() : QString();
}

}  // namespace

TEST(ProjectAnalysis, ProjectWithoutLightsShowsItsEmptyStates)
{
    ProjectAnalysisPanel panel;
    EXPECT_EQ(panel.objectName(), "projectAnalysisPanel");
    projects::ProjectDetail empty;
    empty.project_id = 3;
    panel.set_detail(empty);
    // Without any frames the figures read "0" and are not left blank.
    for (const char* key : {"assessed", "usable", "excluded", "open"}) EXPECT_EQ(panel.figure_text(key), "0") << key;
    // The panel is never shown here, so the tests ask isHidden(), which tells whether the widget
    // itself was hidden, and not isVisible(), which would be false throughout.
    EXPECT_FALSE(panel.filter_empty()->isHidden());
    EXPECT_EQ(panel.filter_empty()->text(), "No light frames in this project.");
    EXPECT_FALSE(panel.night_empty()->isHidden());
    EXPECT_EQ(panel.focus_name()->text(), "Not enough data");
    EXPECT_EQ(panel.focus_detail()->text(), "Import light frames to build the project analysis.");
    EXPECT_EQ(panel.quality_summary()->text(), "No explicitly excluded light frames in this project.");
    EXPECT_TRUE(panel.weakest_night()->text().isEmpty());
    EXPECT_TRUE(panel.filter_cards().empty());
    EXPECT_TRUE(panel.night_rows().empty());
    // Without a readiness the board stays hidden.
    EXPECT_TRUE(panel.readiness_board()->isHidden());
    // Even a readiness with nothing set brings the board up: what counts is that one was passed.
    // The next record without one has to hide the board again, so no old readiness stays on
    // screen.
    panel.set_detail(empty, {}, project_readiness::ProjectReadiness{});
    EXPECT_FALSE(panel.readiness_board()->isHidden());
    panel.set_detail(empty);
    EXPECT_TRUE(panel.readiness_board()->isHidden());
}

TEST(ProjectAnalysis, FiguresFocusAndQualityOfAnAssessedProject)
{
    EnglishDates english;
    ProjectAnalysisPanel panel;
    panel.set_detail(test::tab_detail(), test::tab_techniques());
    // Over the three nights 40 + 60 + 60 frames were assessed, which makes 160, and 34 + 50 + 46
    // were kept, which makes 130. The other 30 are excluded. Open frames have no verdict yet and
    // stay outside the 160.
    EXPECT_EQ(panel.figure_text("assessed"), "160");
    EXPECT_EQ(panel.figure_text("usable"), "130");
    EXPECT_EQ(panel.figure_text("excluded"), "30");
    EXPECT_EQ(panel.figure_text("open"), "20");
    EXPECT_TRUE(panel.filter_empty()->isHidden());
    EXPECT_TRUE(panel.night_empty()->isHidden());

    EXPECT_EQ(panel.focus_name()->text(), "Ha 7nm");
    // 80 usable frames of 300 s are 24,000 s, or 6 h 40 min. The share counts assessed frames
    // only, so the filter's 20 open ones are not in the 100.
    EXPECT_EQ(panel.focus_detail()->text(),
              QString::fromUtf8("6 h 40 min usable across 3 nights · 80 of 100 assessed frames kept"));
    EXPECT_EQ(panel.quality_summary()->text(),
              QString::fromUtf8("Leading loss: Outside the suitable window · 20 frames across 2 nights"));
    // 34/40 = 0.85, 50/60 = 0.83, 46/60 = 0.77: the third night.
    EXPECT_EQ(panel.weakest_night()->text(), QString::fromUtf8("Lowest kept share: 05 Aug 2024 · 46/60 frames kept"));

    // The cause with the most lost frames comes first, the same one the summary above names.
    ASSERT_EQ(panel.cause_rows().size(), 2u);
    const QWidget* first = panel.cause_rows().front();
    EXPECT_EQ(named_text(first, "projectCaptureGoalName"), "Outside the suitable window");
    // 20 frames of 300 s are 6,000 s, or 1 h 40 min.
    EXPECT_EQ(named_text(first, "projectAnalysisFilterContext"), QString::fromUtf8("2 nights · 1 h 40 min"));
    // 20 of 160 assessed: 12.5 %, half to even.
    EXPECT_EQ(named_text(first, "projectAnalysisFilterCounts"), "12% of assessed frames");
    // The bar counts in thousandths: 20 / 160 is 125 of 1000, so it keeps the half percent that
    // the text rounds away.
    EXPECT_EQ(first->findChild<QProgressBar*>("projectQualityCauseProgress")->value(), 125);
    EXPECT_EQ(named_text(first, "projectAnalysisFilterIntegration"), "20 frames");
}

TEST(ProjectAnalysis, CauseLabels)
{
    // The last two rows show the fallback: a key without a label of its own reads like
    // other_model, so a new cause stays without a name here until cause_label knows it.
    const std::pair<const char*, const char*> cases[] = {
        {"manual", "Excluded by hand"},
        {"background_outlier", "Unusually high background"},
        {"measured_sky", "Measured sky too bright"},
        {"outside_window", "Outside the suitable window"},
        {"other_model", "Other model verdict"},
        {"cosmic rays", "Other model verdict"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(ProjectAnalysisPanel::cause_label(key), label) << key;
}

TEST(ProjectAnalysis, FocusWithoutAssessmentNamesTheLargestBlock)
{
    auto detail = test::tab_detail();
    // Only the filters lose their verdicts; the nights keep theirs. The focus must still call the
    // assessment pending, so it is worked out from the filters alone. With no usable time left it
    // ranks by recorded time: 120 lights of 300 s are the 10 h below.
    for (auto& f : detail.filters) {
        f.assessed_frames = f.usable_frames = f.excluded_frames = 0;
        f.seconds_usable = 0;
    }
    ProjectAnalysisPanel panel;
    panel.set_detail(detail);
    EXPECT_EQ(panel.focus_name()->text(), "Ha 7nm");
    EXPECT_EQ(panel.focus_detail()->text(),
              "Largest recorded block: 10 h 00 min across 3 nights. Assessment is still pending.");
}

TEST(ProjectAnalysis, FilterCardsOrderedAndFilledFromTheirOwnRows)
{
    EnglishDates english;
    auto detail = test::tab_detail();
    // A third filter equal to the second on both times sorts after it by name.
    auto oiii = detail.filters[1];
    // A copy of L-eXtreme under another name, so both times are equal and only the name can decide
    // the order.
    oiii.filter_name = "L-Enhance";
    detail.filters.push_back(oiii);
    // Lights without a filter name, their settings and group on the card "-".
    projects::FilterAnalysis nameless;
    nameless.filter_name = "-";
    nameless.frames = 5;
    nameless.seconds_total = 100;
    detail.filters.push_back(nameless);
    // Neither these settings nor the calibration group below gets a filter name, so both have to
    // find their way to the card named "-" and must not be dropped.
    projects::Acquisition loose;
    loose.frames = 5;
    loose.seconds_total = 100;
    detail.acquisitions.push_back(loose);
    calibration::Requirement loose_group;
    loose_group.instrument = "ZWO ASI2600MM Pro";
    detail.calibration_groups.push_back(loose_group);

    ProjectAnalysisPanel panel;
    panel.set_detail(detail, test::tab_techniques());
    std::vector<QString> order;
    for (QWidget* card : panel.filter_cards()) order.push_back(named_text(card, "projectAnalysisFilterName"));
    // The times come before the name: by name alone "-" would stand ahead of the letters, but with
    // 100 s recorded and nothing usable it goes last.
    EXPECT_EQ(order, (std::vector<QString>{"Ha 7nm", "L-Enhance", "L-eXtreme", "-"}));
    for (QWidget* card : panel.filter_cards()) {
        EXPECT_EQ(card->objectName(), "projectAnalysisFilterRow");
        EXPECT_EQ(card->property("component").toString(), "filter-capture-card");
    }

    const QWidget* ha = panel.filter_cards()[0];
    const QStringList ha_texts = label_texts(ha);
    EXPECT_TRUE(ha_texts.contains(QString::fromUtf8("3 nights · 120 lights")));
    EXPECT_TRUE(ha_texts.contains("6 h 40 min usable / 10 h 00 min captured"));
    // The three counts add up to the card's 120 lights.
    EXPECT_TRUE(ha_texts.contains(QString::fromUtf8("80 kept · 20 excluded · 20 open")));
    EXPECT_TRUE(ha_texts.contains("Ha 80/100"));
    EXPECT_TRUE(ha_texts.contains("300 s"));
    EXPECT_TRUE(ha_texts.contains(
        QString::fromUtf8("Gain 100 · Offset 50 · -10 °C · Bin 1×1 · High Gain · ZWO ASI2600MM Pro")));
    EXPECT_TRUE(ha_texts.contains(QString::fromUtf8("120 lights · 10 h 00 min")));
    EXPECT_TRUE(ha_texts.contains("Calibration coverage"));
    EXPECT_TRUE(ha_texts.contains(QString::fromUtf8("03 Aug 2024 · ZWO ASI2600MM Pro · 300 s")));

    // Calibration pills in the order flats, darks, bias, dark flats.
    std::vector<std::pair<QString, QString>> pills;
    // The state sits on the look object, where the style finds it, so text and state are read from
    // two places.
    for (const auto& pill : pills_of(ha)) pills.push_back({pill.text, pill.look->property("state").toString()});
    EXPECT_EQ(pills,
              (std::vector<std::pair<QString, QString>>{
                  {"Flats 7", "short"}, {"Darks 25", "ok"}, {"Bias", "not-needed"}, {"Dark flats 0", "missing"}}));

    // A dual-band filter shows each of its lines; gain 0 is a value.
    const QStringList dual = label_texts(panel.filter_cards()[2]);
    EXPECT_TRUE(dual.contains(QString::fromUtf8("Ha 55/60 · OIII 41/60")));
    EXPECT_TRUE(dual.contains(QString::fromUtf8("Gain 0 · Bin 2×2 · ZWO ASI2600MM Pro")));
    // Its group was not evaluated: the context alone, no pill.
    EXPECT_TRUE(dual.contains(QString::fromUtf8("05 Aug 2024 · ZWO ASI2600MM Pro · 300 s")));
    EXPECT_TRUE(pills_of(panel.filter_cards()[2]).empty());

    // The nameless card: no exposure reads 0 s, no camera "Unknown camera".
    const QStringList loose_texts = label_texts(panel.filter_cards()[3]);
    EXPECT_TRUE(loose_texts.contains("0 s"));
    EXPECT_TRUE(loose_texts.contains("Unknown camera"));
    EXPECT_TRUE(loose_texts.contains(QString::fromUtf8("ZWO ASI2600MM Pro · 0 s")));
    // No signal line for a card without per-line figures.
    EXPECT_FALSE(loose_texts.join("|").contains("/0"));
}

TEST(ProjectAnalysis, NightRowsNewestFirstWithEveryNight)
{
    EnglishDates english;
    // Night 14 goes in at the end of the record but is the newest, so the row order has to come
    // from the date.
    auto detail = test::tab_detail();
    // A night never judged still gets its row, all its lights open.
    detail.project_nights.push_back(without_context(test::tab_night(14, "2024-08-06", 3600, 0, 12, 0, 0)));
    ProjectAnalysisPanel panel;
    test::Recorder<qint64> spy(&panel, &ProjectAnalysisPanel::session_requested);
    panel.set_detail(detail);
    ASSERT_EQ(panel.night_rows().size(), 4u);
    const QWidget* newest = panel.night_rows().front();
    // The date is a real button inside the painted row, so it is looked up as a child, while the
    // other texts are read through named_text.
    auto* date = newest->findChild<QPushButton*>("projectAnalysisFilterName");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text(), "06 Aug 2024");
    EXPECT_EQ(date->toolTip(), "Open this night");
    // Stands in when neither site, setup nor filter is known.
    EXPECT_EQ(named_text(newest, "projectAnalysisFilterContext"), "Capture session");
    EXPECT_EQ(named_text(newest, "projectAnalysisFilterCounts"), QString::fromUtf8("0 kept · 0 out · 12 open"));
    EXPECT_EQ(named_text(newest, "projectAnalysisFilterIntegration"), "0 min / 1 h 00 min");
    date->click();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the session id of the night and not its place in the list, which changes
    // with every new night.
    EXPECT_EQ(std::get<0>(spy.calls[0]), 14);

    // 34 kept, 6 out and 8 open make up this night's 48 lights.
    const QWidget* oldest = panel.night_rows().back();
    EXPECT_EQ(named_text(oldest, "projectAnalysisFilterContext"),
              QString::fromUtf8("Home · RedCat 51 · Ha 7nm, L-eXtreme"));
    EXPECT_EQ(named_text(oldest, "projectAnalysisFilterCounts"), QString::fromUtf8("34 kept · 6 out · 8 open"));
}

TEST(ProjectAnalysis, RebuildsRowsForEveryRecordAndHandsTheOldOnesToTheEventLoop)
{
    ProjectAnalysisPanel panel;
    panel.set_detail(test::tab_detail());
    // A QPointer turns null when its widget is destroyed, so it can be asked safely whether the
    // old card is still there.
    QPointer<QWidget> old_card = panel.filter_cards().front();
    panel.set_detail(test::tab_detail());
    // A record may arrive while a signal of one of the old widgets is still being handled.
    // Deleting that widget within the call would leave its handler running on freed memory.
    ASSERT_FALSE(old_card.isNull());  // not destroyed during the call
    EXPECT_EQ(panel.filter_cards().size(), 2u);
    // No event loop runs in the test, so the deletions that were put off have to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_card.isNull());
}

TEST(CapturePlan, StatesOfThePlan)
{
    // The goals of a record and what the block has to say about them. The numbers given to
    // tab_goal are wanted and reached hours, then wanted and reached frames where a goal counts
    // frames.
    struct Case {
        const char* name;
        std::vector<projects::CaptureGoalProgress> goals;
        QString button;
        QString summary;
        bool plan_shown;
    };
    // A goal is complete only when time and frames are both reached. In the third case Ha lacks 20
    // - 11 = 9 h against 1 h for L-eXtreme, and Ha is named. In the last the 10 h are reached but
    // 150 - 120 = 30 frames are not, so the gap is given in frames.
    const Case cases[] = {
        {"no goals",
         {},
         "Set goals",
         "No acquisition target is defined yet. Set the desired integration for the signals or filters that should "
         "complete this project.",
         false},
        {"complete",
         {test::tab_goal(1, "signal", "Ha", 10, 12), test::tab_goal(2, "filter", "L", 5, 5, 60, 61)},
         "Edit goals",
         QString::fromUtf8("Capture plan complete · all 2 goals reached"),
         false},
        {"gap in time",
         {test::tab_goal(1, "signal", "Ha", 20, 11), test::tab_goal(2, "filter", "L-eXtreme", 10, 9)},
         "Edit goals",
         QString::fromUtf8("Current gap: Ha · 9 h 00 min remaining"),
         true},
        {"gap in frames only",
         {test::tab_goal(1, "filter", "OIII", 10, 10, 150, 120)},
         "Edit goals",
         QString::fromUtf8("Current gap: OIII · 30 frames remaining"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto detail = test::tab_detail();
        detail.capture_goals = c.goals;
        // The flag decides whether the block may offer planning at all. Even with it, the button
        // shows only while a goal is unmet.
        CapturePlanBlock analysis(true);
        analysis.set_detail(detail, {"Ha"}, test::tab_techniques());
        EXPECT_EQ(analysis.goal_button()->text(), c.button);
        EXPECT_EQ(analysis.summary_label()->text(), c.summary);
        EXPECT_EQ(!analysis.plan_button()->isHidden(), c.plan_shown);
        // Goals already reached keep their rows; only the summary passes over them.
        EXPECT_EQ(analysis.goal_rows().size(), c.goals.size());
        // The Capture tab has no planning button in any state.
        CapturePlanBlock capture(false);
        capture.set_detail(detail, {"Ha"}, test::tab_techniques());
        EXPECT_TRUE(capture.plan_button()->isHidden());
        EXPECT_EQ(capture.summary_label()->text(), c.summary);
    }
}

TEST(CapturePlan, GoalButtonTogglesTheEditorAndSaveClosesItFirst)
{
    CapturePlanBlock block(true);
    EXPECT_FALSE(block.editor_open());
    // Before a record, closing leaves the text as it is.
    block.open_editor();
    EXPECT_EQ(block.goal_button()->text(), "Close editor");
    block.close_editor();
    EXPECT_EQ(block.goal_button()->text(), "Close editor");

    block.set_detail(test::tab_detail(), {"Ha"}, test::tab_techniques());
    EXPECT_EQ(block.goal_button()->text(), "Edit goals");
    block.goal_button()->click();
    EXPECT_TRUE(block.editor_open());
    EXPECT_EQ(block.goal_button()->text(), "Close editor");
    // One button does both: what a click does depends on whether the editor is open, and the text
    // has to follow that state.
    block.goal_button()->click();
    EXPECT_FALSE(block.editor_open());
    EXPECT_EQ(block.goal_button()->text(), "Edit goals");

    block.open_editor();
    // Starts as true, so the check below also fails if goals_saved never arrives.
    bool open_when_saved = true;
    std::vector<capture_goals::GoalDraft> saved;
    QObject::connect(&block, &CapturePlanBlock::goals_saved, &block,
                     [&](const std::vector<capture_goals::GoalDraft>& drafts) {
                         open_when_saved = block.editor_open();
                         saved = drafts;
                     });
    // 72,000 s are 20 h; the empty last value means that no number of frames is asked for.
    const std::vector<capture_goals::GoalDraft> drafts{{"signal", "Ha", 72000.0, std::nullopt}};
    // Emitting the editor's own signal stands for the user pressing save. The slots run within the
    // call, so both captured values can be read right after it.
    emit block.editor()->saved(drafts);
    EXPECT_FALSE(open_when_saved);
    EXPECT_EQ(saved, drafts);

    block.open_editor();
    // Cancelling takes the same way out and leaves the editor closed.
    emit block.editor()->cancelled();
    EXPECT_FALSE(block.editor_open());
}

TEST(CapturePlan, AClosedEditorOpensWithTheLastRecordsTargets)
{
    // The editor opened after records arrived while it was closed offers what
    // an editor given the last record at once offers, with its exposures.
    auto first = test::tab_detail();
    auto last = test::tab_detail();
    // The last record differs in its project, has one goal fewer and one filter fewer, so rows
    // left over from the first record would show up in the comparison below.
    last.project_id = 9;
    last.capture_goals.erase(last.capture_goals.begin());
    last.filters.pop_back();
    const std::vector<std::string> offered{"Ha", "OIII"};
    struct Case {
        const char* name;
        std::function<void(CapturePlanBlock&)> before;
    };
    // The editor may be missing its rows altogether or hold those of the first record; both ways
    // must end with the same offer.
    const Case cases[] = {
        {"never opened", [](CapturePlanBlock&) {}},
        {"opened and closed on the first record",
         [](CapturePlanBlock& block) {
             block.open_editor();
             block.close_editor();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePlanBlock block(true);
        block.set_detail(first, offered, test::tab_techniques());
        c.before(block);
        block.set_detail(last, offered, test::tab_techniques());
        block.goal_button()->click();
        ASSERT_TRUE(block.editor_open());

        // Open when the record arrives, it takes the rows at once.
        CapturePlanBlock direct(true);
        direct.open_editor();
        direct.set_detail(last, offered, test::tab_techniques());
        // Without any rows the loop below would compare nothing and pass.
        ASSERT_GT(direct.editor()->row_count(), 0);
        ASSERT_EQ(block.editor()->row_count(), direct.editor()->row_count());
        for (int i = 0; i < direct.editor()->row_count(); ++i) {
            SCOPED_TRACE(i);
            // Label, kind, tick and estimate are compared one by one, so a failure names the row
            // and the part that went stale, while the drafts further down cover what would be
            // saved.
            EXPECT_EQ(block.editor()->row_label(i)->text(), direct.editor()->row_label(i)->text());
            EXPECT_EQ(block.editor()->row_kind(i), direct.editor()->row_kind(i));
            EXPECT_EQ(block.editor()->row_check(i)->isChecked(), direct.editor()->row_check(i)->isChecked());
            EXPECT_EQ(block.editor()->row_estimate(i)->text(), direct.editor()->row_estimate(i)->text());
        }
        EXPECT_EQ(block.editor()->drafts(), direct.editor()->drafts());
        EXPECT_EQ(block.editor()->note()->isHidden(), direct.editor()->note()->isHidden());
    }
}

TEST(CapturePlan, AnOpenEditorSurvivesANewRecord)
{
    CapturePlanBlock block(true);
    auto detail = test::tab_detail();
    block.set_detail(detail, {"Ha"}, test::tab_techniques());
    block.open_editor();
    // The user ticks a row, then a reload of the same project arrives.
    auto boxes = block.editor()->findChildren<QCheckBox*>();
    ASSERT_FALSE(boxes.isEmpty());
    QCheckBox* box = nullptr;
    // Takes the last row without a tick; a ticked one would leave the drafts as they were and
    // prove nothing.
    for (QCheckBox* b : boxes)
        if (!b->isChecked()) box = b;
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    const auto before = block.editor()->drafts();
    // The record really changes, so the block cannot pass it over as equal. It has to take in the
    // new progress and still leave the user's unsaved ticks alone.
    detail.capture_goals.front().achieved_seconds += 3600;
    block.set_detail(detail, {"Ha"}, test::tab_techniques());
    EXPECT_TRUE(block.editor_open());
    EXPECT_EQ(block.goal_button()->text(), "Close editor");
    EXPECT_EQ(block.editor()->drafts(), before);
    // This is the very checkbox from before the reload, so the rows themselves must have stayed
    // and not been rebuilt with the same ticks.
    EXPECT_TRUE(box->isChecked());

    // Another project rebuilds the rows and keeps the editor open.
    auto other = test::tab_detail();
    // The project id decides between keeping and rebuilding. From the next set_detail on, box
    // belongs to rows that were replaced and must not be used.
    other.project_id = 8;
    other.capture_goals.clear();
    block.set_detail(other, {"Ha"}, test::tab_techniques());
    EXPECT_TRUE(block.editor_open());
    EXPECT_EQ(block.goal_button()->text(), "Close editor");
    // The new project has no goals, so no row starts ticked, and the tick set for the other
    // project has not been carried over.
    EXPECT_TRUE(block.editor()->drafts().empty());
}

TEST(ProjectAnalysis, SignalGoalsOnlyForJudgedLinesTheCaptureTabForEveryLine)
{
    auto detail = test::tab_detail();
    // A filter of OIII alone, and a line judged only through the dual band.
    auto techniques = test::tab_techniques();
    techniques["OIII 6nm"] = "o3";
    detail.lines.pop_back();  // OIII has no verdict yet
    EXPECT_EQ(ui::judged_lines(detail), (std::vector<std::string>{"Ha"}));

    // The key is a goal's kind and name, so a filter and a line of the same name cannot mix. A
    // line without figures gets no entry, so callers have to expect a missing key and not an
    // exposure of 0.
    const auto exposures = ui::goal_exposures(detail);
    EXPECT_DOUBLE_EQ(exposures.at({"filter", "Ha 7nm"}), 300.0);
    // The first per-line figure of a line wins.
    EXPECT_DOUBLE_EQ(exposures.at({"signal", "Ha"}), 300.0);
    EXPECT_EQ(exposures.count({"signal", "OIII"}), 0u);
}

TEST(ProjectAnalysis, ReadinessGoalsOpenTheEditorOtherKeysReachThePage)
{
    ProjectAnalysisPanel panel;
    panel.set_detail(test::tab_detail());
    test::Recorder<const QString&> spy(&panel, &ProjectAnalysisPanel::parameter_requested);
    // The panel answers this key itself by opening the editor; passing it on as well would make
    // the page act on it a second time.
    emit panel.readiness_board()->parameter_requested("capture_goals");
    EXPECT_TRUE(panel.capture_plan()->editor_open());
    EXPECT_EQ(spy.count(), 0);
    emit panel.readiness_board()->parameter_requested("site");
    // Sent again with the editor already open: it has to stay open, so this request opens and does
    // not toggle as the goal button does. The count of 1 below belongs to "site" alone.
    emit panel.readiness_board()->parameter_requested("capture_goals");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(std::get<0>(spy.calls[0]), "site");
    EXPECT_TRUE(panel.capture_plan()->editor_open());

    test::Recorder<> frames(&panel, &ProjectAnalysisPanel::frames_requested);
    panel.frames_button()->click();
    EXPECT_EQ(frames.count(), 1);
    test::Recorder<> planning(&panel, &ProjectAnalysisPanel::planning_requested);
    // click() works on a button that is not on screen, as long as it is enabled, so the panel need
    // not be shown.
    panel.capture_plan()->plan_button()->click();
    EXPECT_EQ(planning.count(), 1);
}

TEST(ProjectAnalysis, AHiddenTabBuildsItsRowsWhenShown)
{
    ProjectAnalysisPanel panel;
    panel.set_detail(test::tab_detail());
    // Looked up among the children and not through night_rows(), which gives complete rows for
    // panels that were never shown, as the tests above rely on, and so would hide the delay
    // checked here.
    EXPECT_TRUE(panel.findChildren<QFrame*>("projectAnalysisNightRow").isEmpty());
    // The cheap figures are there at once.
    EXPECT_EQ(panel.figure_text("assessed"), "160");
    // show() delivers the show event before it returns, so the rows have to be there on the next
    // line without any event processing.
    panel.show();
    EXPECT_EQ(panel.findChildren<QFrame*>("projectAnalysisNightRow").size(), 3);
    EXPECT_EQ(panel.findChildren<QFrame*>("projectAnalysisFilterRow").size(), 2);
    // Shown, a new record builds its rows at once.
    auto detail = test::tab_detail();
    detail.project_nights.pop_back();
    panel.set_detail(detail);
    // No deferred deletion was sent, so the row of the dropped night must already be out of the
    // panel's children when set_detail returns, even if its deletion is still to come.
    EXPECT_EQ(panel.findChildren<QFrame*>("projectAnalysisNightRow").size(), 2);
}

TEST(ProjectAnalysis, AReloadKeepsTheRowsOfUnchangedNights)
{
    EnglishDates english;
    // tab_detail's nights: 11, 12 and 13, shown newest first.
    struct Case {
        const char* name;
        std::function<void(projects::ProjectDetail&)> change;
        // Listed from the newest row down, while the record holds the nights from the oldest up:
        // project_nights[1] is night 12 in the middle, and project_nights[0] is night 11, last in
        // this list.
        std::vector<bool> kept;  // rows of 13, 12, 11 as first shown
        std::vector<qint64> order;
    };
    // A row may stay only if everything it draws stays. The bars are drawn against the longest
    // night, so 50,000 s for night 11 changes the scale of all three and none can be kept. A new
    // night that is not the longest leaves the scale and the old rows alone.
    const Case cases[] = {
        {"the same record", [](auto&) {}, {true, true, true}, {13, 12, 11}},
        {"a hand verdict on one night",
         [](auto& d) {
             // 20 kept and 40 excluded are still 60 assessed, so the change touches this night's
             // counts but neither its length nor the scale of the bars.
             d.project_nights[1].usable_lights = 20;
             d.project_nights[1].excluded_lights = 40;
         },
         {true, false, true},
         {13, 12, 11}},
        {"a longer night rescales every bar",
         [](auto& d) { d.project_nights[0].seconds_total = 50000; },
         {false, false, false},
         {13, 12, 11}},
        {"a night merged away",
         [](auto& d) { d.project_nights.erase(d.project_nights.begin()); },
         {true, true, false},
         {13, 12}},
        {"a new night",
         [](auto& d) { d.project_nights.push_back(test::tab_night(14, "2024-08-06", 3600, 0, 12, 0, 0)); },
         {true, true, true},
         {14, 13, 12, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectAnalysisPanel panel;
        // Shown first, so that set_detail builds the rows at once and they get real positions for
        // the checks below.
        panel.show();
        auto detail = test::tab_detail();
        panel.set_detail(detail);
        std::vector<QPointer<QWidget>> before(panel.night_rows().begin(), panel.night_rows().end());
        ASSERT_EQ(before.size(), 3u);
        c.change(detail);
        panel.set_detail(detail);
        // Until this has run, a replaced row would still count as alive and pass for a kept one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(!before[i].isNull(), c.kept[i]) << "row " << i;
        // Counts all the night rows below the panel, so one that was left behind without being in
        // night_rows() is found as well.
        EXPECT_EQ(panel.findChildren<QFrame*>("projectAnalysisNightRow").size(), qsizetype(c.order.size()));
        // In order, newest first, each row opening its own night.
        std::vector<qint64> opened;
        test::Recorder<qint64> spy(&panel, &ProjectAnalysisPanel::session_requested);
        // Each row is clicked through its button, so a kept row that opened the wrong night after
        // the reload would be noticed.
        for (QWidget* row : panel.night_rows()) row->findChild<QPushButton*>("projectAnalysisFilterName")->click();
        for (const auto& call : spy.calls) opened.push_back(std::get<0>(call));
        EXPECT_EQ(opened, c.order);
        // The rows stand on screen in the same order, one below the other.
        QApplication::processEvents();
        // Brings the positions up to date, since a layout may otherwise put the work off.
        panel.layout()->activate();
        // Starts below 0, so that a first row at the very top still passes.
        int above = -1;
        for (QWidget* row : panel.night_rows()) {
            EXPECT_TRUE(row->isVisible());
            EXPECT_GT(row->y(), above);
            above = row->y();
        }
    }
    // A changed night reads its new counts.
    ProjectAnalysisPanel panel;
    panel.show();
    auto detail = test::tab_detail();
    panel.set_detail(detail);
    // Index 2 is night 13, the newest, whose row stands in front.
    detail.project_nights[2].usable_lights = 1;
    panel.set_detail(detail);
    EXPECT_EQ(named_text(panel.night_rows().front(), "projectAnalysisFilterCounts").left(6), "1 kept");
}

namespace {

// A night row as a row of a button, three labels and a bar widget, named as
// the painted row's parts, the way the tab built its rows before they painted
// their texts: what the painted row must look like, pixel for pixel.
QFrame* night_row_of_widgets(const ui::AnalysisNightRow& painted)
{
    // Sharing the painted row's parent puts both under the same inherited style. The frame joins
    // no layout, so the panel does not move, and the caller has to delete it.
    auto* row = new QFrame(painted.parentWidget());
    row->setObjectName("projectAnalysisNightRow");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    auto* date = new QPushButton(painted.date_button()->text(), row);
    date->setObjectName("projectAnalysisFilterName");
    date->setFlat(true);
    // Aligned left, the button keeps its own width instead of filling the column.
    grid->addWidget(date, 0, 0, Qt::AlignLeft);
    auto label = [&](const char* name) {
        auto* text = new QLabel(painted.text(name), row);
        // Plain text keeps a name with "<" or "&" in it from being read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(name);
        return text;
    };
    grid->addWidget(label("projectAnalysisFilterContext"), 1, 0);
    auto* bar = new ui::ExposureBar(row);
    // The bar takes the painted row's own three values, so a difference in the picture comes from
    // the drawing and not from other numbers.
    bar->set_values(painted.bar().total, painted.bar().usable, painted.bar().largest);
    grid->addWidget(bar, 0, 1);
    grid->addWidget(label("projectAnalysisFilterCounts"), 1, 1);
    auto* figures = label("projectAnalysisFilterIntegration");
    figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The figures stand beside both lines, centred over their common height.
    grid->addWidget(figures, 0, 2, 2, 1);
    // The first column is at least 240 wide and grows with a longer context. The middle one takes
    // what is left, so a long context squeezes the bar.
    grid->setColumnMinimumWidth(0, 240);
    grid->setColumnStretch(1, 1);
    return row;
}

// A calibration coverage line of a filter card as the labels it was built of.
QFrame* coverage_row_of_widgets(const ui::PaintedTextRow& painted)
{
    auto* row = new QFrame(painted.parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const auto parts = painted.parts();
    // The first part is the context and the ones after it are pills, so the row must have at least
    // one part.
    auto* context = new QLabel(parts.front().text, row);
    context->setTextFormat(Qt::PlainText);
    context->setProperty("tone", "muted");
    line->addWidget(context);
    // The stretch pushes the pills to the right edge, however short the context is.
    line->addStretch(1);
    for (size_t i = 1; i < parts.size(); ++i) {
        auto* pill = new QLabel(parts[i].text, row);
        pill->setTextFormat(Qt::PlainText);
        pill->setProperty("component", "calibration-pill");
        // Component and state choose the pill's style, so both are set before the label is first
        // shown.
        pill->setProperty("state", parts[i].look->property("state"));
        pill->setToolTip(parts[i].tool_tip);
        line->addWidget(pill);
    }
    return row;
}

// A capture settings row of a filter card as the widgets it was built of.
QFrame* settings_row_of_widgets(const ui::PaintedTextRow& painted)
{
    auto* row = new QFrame(painted.parentWidget());
    row->setProperty("component", "capture-settings-row");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);
    const QStringList texts = painted.texts();
    // Texts go by position: exposure, settings, counts. value() gives an empty text for a position
    // that is not there, so a short row shows as a difference and does not crash the test.
    auto label = [&](int at) {
        auto* text = new QLabel(texts.value(at), row);
        text->setTextFormat(Qt::PlainText);
        return text;
    };
    QLabel* exposure = label(0);
    exposure->setProperty("role", "strong");
    line->addWidget(exposure);
    QLabel* settings = label(1);
    settings->setProperty("tone", "muted");
    line->addWidget(settings);
    line->addStretch(1);
    line->addWidget(label(2));
    return row;
}

// Counts pixels of different colour with no tolerance. Images of different size give -1, so a
// caller that expects 0 fails on that as well.
int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    int out = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) out += a.pixel(x, y) != b.pixel(x, y);
    return out;
}

}  // namespace

// The night rows and the filter cards' capture settings paint their texts (and
// bars) themselves; they must lay out and look exactly as the rows of labels
// they replace, in both designs and both languages, wide and squeezed, with a
// context wider than the date column.
TEST(ProjectAnalysis, APaintedRowLooksAsTheRowOfLabelsItReplaces)
{
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    auto detail = test::tab_detail();
    // The long site and three filters make a context far wider than the 240 of the date column,
    // and the umlaut takes the text beyond ASCII.
    auto far = test::tab_night(14, "2024-08-06", 7200, 0, 12, 0, 0);
    far.site_name = "Observatorium am langen Bergrücken über dem Tal";
    far.filters = "Ha 7nm, OIII 7nm, SII 7nm";
    detail.project_nights.push_back(far);
    detail.project_nights.push_back(without_context(test::tab_night(15, "2024-08-07", 600, 600, 2, 2, 2)));
    // Settings without a camera or an exposure, a long read mode.
    projects::Acquisition odd;
    odd.filter_name = "Ha 7nm";
    odd.frames = 1;
    odd.seconds_total = 30;
    odd.read_mode = "High Gain Mode 2 (extended full well)";
    detail.acquisitions.push_back(odd);
    // Holds the default locale from before the runs, to be set again after each of them.
    const QLocale previous;
    // Wide, squeezed, and made in the other design before a switch.
    struct Shape {
        // The squeezed width leaves little room for the bar. A switched run builds the panel in
        // the other design and then changes it, which shows up fonts or colours that a painted row
        // took over once and kept.
        int width;
        bool switched;
    };
    for (const QString design : {"dark", "light"})
        for (const bool in_german : {false, true})
            for (const Shape shape : {Shape{1100, false}, Shape{620, false}, Shape{1100, true}}) {
                // Names the run in a failure; two designs, two languages and three shapes make
                // twelve.
                SCOPED_TRACE(design.toStdString() + (in_german ? " German " : " English ") +
                             std::to_string(shape.width) + (shape.switched ? " switched" : ""));
                const QString other = design == "dark" ? "light" : "dark";
                ui::theme::apply(*qApp, shape.switched ? other : design);
                if (in_german) {
                    QCoreApplication::installTranslator(&german);
                    // The translator covers the words and the locale the dates. Both have to be in
                    // place before the panel is built, since it makes its texts in set_detail.
                    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
                }
                {
                    // The panel lives in a block of its own, so it is gone before the translator
                    // is removed and never sees that change of language.
                    ProjectAnalysisPanel panel;
                    panel.resize(shape.width, 2400);
                    panel.set_detail(detail, test::tab_techniques());
                    panel.show();
                    QApplication::processEvents();
                    if (shape.switched) {
                        ui::theme::apply(*qApp, design);
                        QApplication::processEvents();
                    }
                    // The sample's three nights and the two added above.
                    ASSERT_EQ(panel.night_rows().size(), 5u);
                    // Each painted row goes with the way to build its counterpart. The building
                    // waits until the row's turn, so the counterpart is made after any switch of
                    // design and only one exists at a time.
                    std::vector<std::pair<ui::PaintedTextRow*, std::function<QFrame*()>>> rows;
                    for (QWidget* shown : panel.night_rows()) {
                        auto* night = qobject_cast<ui::AnalysisNightRow*>(shown);
                        rows.emplace_back(night, [night] { return night_row_of_widgets(*night); });
                    }
                    size_t coverage_rows = 0;
                    for (QWidget* card : panel.filter_cards())
                        for (auto* row : card->findChildren<ui::PaintedTextRow*>()) {
                            // Both kinds of row in a card are painted by the same class; the
                            // component property tells them apart.
                            if (row->property("component").toString() == "capture-settings-row") {
                                rows.emplace_back(row, [row] { return settings_row_of_widgets(*row); });
                            } else {
                                ++coverage_rows;
                                rows.emplace_back(row, [row] { return coverage_row_of_widgets(*row); });
                            }
                        }
                    EXPECT_EQ(coverage_rows, detail.calibration_groups.size());
                    // Every night, settings entry and calibration group must have its row in the
                    // list, so none can miss the comparison unnoticed.
                    ASSERT_EQ(rows.size(), 5u + detail.acquisitions.size() + coverage_rows);
                    for (const auto& [painted_row, build] : rows) {
                        auto& painted = *painted_row;
                        SCOPED_TRACE(painted.texts().join(" | ").toStdString());
                        // Deleted at the end of each turn, while the parent both rows share is
                        // still alive, so it is not deleted twice.
                        std::unique_ptr<QFrame> widgets(build());
                        // The hints matter as much as the picture: a layout works from them, and
                        // the two rows are given the same geometry just below, which would hide a
                        // difference.
                        EXPECT_EQ(painted.sizeHint(), widgets->sizeHint());
                        EXPECT_EQ(painted.minimumSizeHint(), widgets->minimumSizeHint());
                        widgets->setGeometry(painted.geometry());
                        widgets->show();
                        QApplication::processEvents();
                        // Each widget is drawn on its own, so it does not matter that the two lie
                        // on top of each other.
                        const QImage expected = widgets->grab().toImage();
                        const QImage seen = painted.grab().toImage();
                        EXPECT_EQ(differing_pixels(seen, expected), 0);
                    }
                }
                // Runs after the English turns too, where removing a translator that is not
                // installed does nothing.
                QCoreApplication::removeTranslator(&german);
                QLocale::setDefault(previous);
            }
    ui::theme::apply(*qApp, QStringLiteral("dark"));
}

// A painted calibration pill explains itself as its label did, and only
// while the pointer is on it.
TEST(ProjectAnalysis, APaintedPillShowsItsTooltipWhereItStands)
{
    ProjectAnalysisPanel panel;
    panel.resize(1100, 2400);
    panel.set_detail(test::tab_detail(), test::tab_techniques());
    panel.show();
    QApplication::processEvents();
    // Read after the events were processed, because the places of the pills come from the finished
    // layout.
    const auto pills = pills_of(panel.filter_cards()[0]);
    ASSERT_FALSE(pills.empty());
    // The last painted row of the card is the coverage row. The pill positions are relative to it,
    // so the events below have to go to this row and not to the card.
    auto* row = panel.filter_cards()[0]->findChildren<ui::PaintedTextRow*>().back();
    for (const auto& pill : pills) {
        SCOPED_TRACE(pill.text.toStdString());
        ASSERT_FALSE(pill.tool_tip.isEmpty());
        // A help event wants the point in the widget's own coordinates and on the screen. Sent
        // directly, it needs neither a real pointer nor the usual delay.
        QHelpEvent over(QEvent::ToolTip, pill.geometry.center(), row->mapToGlobal(pill.geometry.center()));
        QApplication::sendEvent(row, &over);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), pill.tool_tip);
    }
    // Beside the pills, on the night's own text, no tooltip.
    const QPoint beside = row->parts().front().geometry.center();
    QHelpEvent off(QEvent::ToolTip, beside, row->mapToGlobal(beside));
    QApplication::sendEvent(row, &off);
    // Qt may take a moment to hide a tooltip, so the test waits up to 5 s instead of looking once.
    EXPECT_TRUE(test::wait_for([] { return !QToolTip::isVisible(); }, 5000));
}

// The goal rows after another record read as rows built for it alone; a row
// whose goal reads the same is kept in its place.
TEST(CapturePlan, GoalRowsAfterAnotherRecordReadAsNewOnes)
{
    const auto first = test::tab_detail();
    const auto ha = first.capture_goals[0];
    const auto lx = first.capture_goals[1];
    auto ha_more = ha;
    // One more hour reached changes what the Ha row says, so this goal needs a new row while
    // L-eXtreme keeps its own.
    ha_more.achieved_seconds += 3600;
    const auto oiii = test::tab_goal(3, "signal", "OIII", 8, 2);
    struct Case {
        const char* name;
        std::vector<projects::CaptureGoalProgress> next;
        // One entry for each goal of the next record, in its order, and not for each of the old
        // rows.
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"the same goals", {ha, lx}, {true, true}},
        {"one goal advanced", {ha_more, lx}, {false, true}},
        {"a goal fewer", {ha}, {true}},
        {"a goal more", {ha, lx, oiii}, {true, true, false}},
        {"other goals", {oiii}, {false}},
        {"no goals", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePlanBlock block(true);
        block.set_detail(first, {"Ha"}, test::tab_techniques());
        std::vector<QPointer<QWidget>> before(block.goal_rows().begin(), block.goal_rows().end());
        auto next = first;
        next.capture_goals = c.next;
        block.set_detail(next, {"Ha"}, test::tab_techniques());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Has to hold before the loop, which uses one index for the rows, the goals and kept.
        ASSERT_EQ(block.goal_rows().size(), c.next.size());
        for (size_t i = 0; i < c.next.size(); ++i) {
            SCOPED_TRACE(i);
            QWidget* row = block.goal_rows()[i];
            // A deleted row leaves a null pointer here, so a new row that happens to get the old
            // address cannot pass for the old one.
            EXPECT_EQ(i < before.size() && before[i] == row, c.kept[i]);
            // The measure for both kept and new rows: a row made from the goal alone, without a
            // parent, so the test has to delete it.
            std::unique_ptr<QFrame> fresh(ui::capture_goal_row(c.next[i]));
            QStringList shown, built;
            // The object name goes with each text, so two labels that swapped their texts are
            // noticed.
            for (auto* label : row->findChildren<QLabel*>()) shown << label->objectName() + ": " + label->text();
            for (auto* label : fresh->findChildren<QLabel*>()) built << label->objectName() + ": " + label->text();
            EXPECT_EQ(shown, built);
            EXPECT_EQ(row->findChild<QProgressBar*>()->value(), fresh->findChild<QProgressBar*>()->value());
        }
        // In the goals' order, one above the other, and nothing else in their list.
        if (!c.next.empty()) {
            // The block does not hand out its list, so it is found as the layout that holds the
            // first goal row.
            QLayout* list = nullptr;
            for (QLayout* layout : block.findChildren<QLayout*>())
                if (layout->indexOf(block.goal_rows().front()) >= 0) list = layout;
            ASSERT_NE(list, nullptr);
            // Spacers count as items too, so nothing but the rows may be left in the list.
            EXPECT_EQ(list->count(), int(c.next.size()));
            for (size_t i = 0; i < c.next.size(); ++i) EXPECT_EQ(list->indexOf(block.goal_rows()[i]), int(i));
        }
        // Looks from the old rows' side: one still alive after the deferred deletions has to be
        // among those shown. With no goals in the next record, all of them must be gone.
        for (const auto& gone : before)
            if (gone &&
                std::find(block.goal_rows().begin(), block.goal_rows().end(), gone.data()) == block.goal_rows().end())
                ADD_FAILURE() << "a row no longer shown was not deleted";
    }
}
