/*
 * Drives the widgets that show a project's nights (the single card, the column that stacks cards
 * and the short timeline) and checks what they display. Records come from test::tab_night or
 * many_nights, and a test changes single fields before handing them over. The recurring method is
 * comparison: a widget that was refreshed or reused is set beside one newly built from the same
 * record, by its texts through card_face and often by grabbed pixels. Column tests also pump the
 * event loop, because cards beyond the first ones are made there in batches, and they use finish()
 * when they need the end state at once. Posted layout and deletion events have to be delivered by
 * hand before geometry or children are compared.
 */
#include "project_tab_records.h"
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "ui/kit/components.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_nights.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace keldary;
using ui::ProjectNightCard;
using ui::ProjectNightTimeline;
using Shape = ui::ProjectNightCard::Shape;

namespace {

// Dates in these tests read in English whatever the machine's locale.
class EnglishLocale {
public:
    // The default locale belongs to the whole process, so an instance has to live as long as the
    // texts are being made. Members are initialised before this body runs, so previous_ already
    // holds the old default when it is replaced.
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~EnglishLocale() { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale is a copy of the current default, which is what the destructor
    // puts back, also after a test has set another locale in between.
    QLocale previous_;
};

// Keeps the order of the menu, so comparing the result checks the order of the presets as well as
// their names. The card must have a profile button with a menu, even if the button is hidden.
std::vector<QString> menu_texts(const ProjectNightCard& card)
{
    std::vector<QString> out;
    for (QAction* action : card.profile_button()->menu()->actions()) out.push_back(action->text());
    return out;
}

}  // namespace

// Only a stored text that is exactly one valid ISO date is reformatted. Absent and empty both
// become a dash, and whatever cannot be read as a date comes back unchanged, so the user still
// sees what was stored.
TEST(NightTexts, DatesAreShownInTheLocaleOrAsStored)
{
    EnglishLocale english;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        QString shown;
    };
    // The last two rows are the near misses: 30 February has the right form but is no day, and a
    // date followed by a time is not cut down to its date.
    const Case cases[] = {
        {"iso date", "2024-03-09", "09 Mar 2024"},
        {"absent", std::nullopt, "-"},
        {"empty", "", "-"},
        {"no date", "March 9th", "March 9th"},
        {"impossible day", "2024-02-30", "2024-02-30"},
        {"date with time", "2024-03-09T20:00:00", "2024-03-09T20:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::night_date_text(c.stored), c.shown);
    }
    // The second default shows that the locale is looked up at each call and not remembered from
    // the first. The expected text is built with QLocale() so the test does not depend on how the
    // library abbreviates German months.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ui::night_date_text(std::string("2024-03-09")), QLocale().toString(QDate(2024, 3, 9), "dd MMM yyyy"));
}

// One record loses its fields step by step, so each expectation builds on the changes before it
// and the order of the blocks matters.
TEST(NightTexts, CapturePeriodInTheNightsZoneOrUtc)
{
    auto night = test::tab_night(1, "2024-03-09", 3600, 3600, 10, 0, 0);
    night.first_captured_at = "2024-03-09T20:40:00+00:00";
    night.ended_at = "2024-03-10T03:12:00+00:00";
    night.last_captured_at = "2024-03-10T03:07:00+00:00";
    // The record's own zone is one hour ahead of UTC on this date, so 20:40 reads 21:40 and 03:12
    // reads 04:12. The end is ended_at and not last_captured_at, which would give 04:07.
    EXPECT_EQ(ui::capture_period_text(night), QString::fromUtf8("21:40–04:12 local time"));

    // Without a zone the times are shown as stored and labelled UTC, so they are not mistaken for
    // local ones.
    night.timezone.reset();
    EXPECT_EQ(ui::capture_period_text(night), QString::fromUtf8("20:40–03:12 UTC"));

    // Without the end of the last exposure, its start.
    night.ended_at.reset();
    EXPECT_EQ(ui::capture_period_text(night), QString::fromUtf8("20:40–03:07 UTC"));

    // An end that cannot be read leaves a dash in its place. The text therefore holds two dashes
    // in a row: the separator and the placeholder.
    night.last_captured_at = "not a time";
    EXPECT_EQ(ui::capture_period_text(night), QString::fromUtf8("20:40–– UTC"));

    // Now neither end of the period can be read, and a sentence takes the place of the whole
    // range.
    night.first_captured_at.reset();
    EXPECT_EQ(ui::capture_period_text(night), "No capture times");
}

// A wide card turns compact as soon as it is below its minimum, but a compact one needs 24 px more
// than that to turn back: with 900 px, 923 stays compact and 924 goes wide. Without the gap, a
// width hovering around the minimum would flip the card back and forth. A card not arranged yet
// has no shape to keep and is judged by the plain minimum.
TEST(NightCardShape, HysteresisKeepsTheShapeNearTheWideMinimum)
{
    struct Step {
        Shape from;
        int width;
        Shape to;
    };
    // A card whose wide arrangement needs 900 px.
    const Step steps[] = {
        {Shape::Wide, 899, Shape::Compact},       {Shape::Compact, 910, Shape::Compact},
        {Shape::Compact, 923, Shape::Compact},    {Shape::Compact, 924, Shape::Wide},
        {Shape::Wide, 905, Shape::Wide},          {Shape::Wide, 900, Shape::Wide},
        {Shape::Unarranged, 899, Shape::Compact}, {Shape::Unarranged, 900, Shape::Wide},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.width);
        EXPECT_EQ(ProjectNightCard::next_shape(s.from, s.width, 900), s.to);
    }
}

// Walks one card down and up across the threshold, so the same stretch of widths is met once as a
// compact and once as a wide card, with different answers.
TEST(NightCard, ReflowsIntoFiveRowsWhenNarrowAndBackWithRoomToSpare)
{
    EnglishLocale english;
    auto night = test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34);
    // The long name pushes the wide arrangement past MINIMUM_WIDTH_CAP. Otherwise the width hint
    // would stay below the cap and the checks on it would prove nothing.
    night.panel_name = "Panel 2 of the Cygnus wall with a long name that needs room";
    // Inside a page, as on the Nights tab: a window of its own would keep the
    // card at least as wide as its layout.
    QWidget page;
    auto* owned = new ProjectNightCard(night, 21600, test::tab_techniques(), true, &page);
    ProjectNightCard& card = *owned;
    ASSERT_EQ(card.shape(), Shape::Wide);
    page.resize(2000, 400);
    // A hidden widget keeps its resize event back until it is shown. With the page visible, each
    // resize of the card below takes effect at once and its shape can be read straight after.
    page.show();
    // The minimum depends on fonts and style, so it is measured here and the widths below are
    // given relative to it.
    const int m = card.wide_minimum();
    ASSERT_GT(m, ProjectNightCard::MINIMUM_WIDTH_CAP);
    // The hint never passes the cap, whatever the shape needs.
    EXPECT_EQ(card.minimumSizeHint().width(), ProjectNightCard::MINIMUM_WIDTH_CAP);
    // Taken while the card is wide, to compare with the taller hint of the compact arrangement.
    const int wide_height = card.minimumSizeHint().height();

    card.resize(m - 1, 200);
    EXPECT_EQ(card.shape(), Shape::Compact);
    // A compact card still asks for all its rows.
    EXPECT_GT(card.minimumSizeHint().height(), wide_height);
    EXPECT_EQ(card.minimumSizeHint().width(), ProjectNightCard::MINIMUM_WIDTH_CAP);
    // Ten pixels above the minimum is inside the gap of 24, so the compact card stays compact. The
    // next resize reaches the full gap and turns it.
    card.resize(m + 10, 200);
    EXPECT_EQ(card.shape(), Shape::Compact);
    card.resize(m + ProjectNightCard::SHAPE_HYSTERESIS, 200);
    EXPECT_EQ(card.shape(), Shape::Wide);
    // Five pixels above the minimum is inside the gap as well, but this time the card arrives wide
    // and stays wide.
    card.resize(m + 5, 200);
    EXPECT_EQ(card.shape(), Shape::Wide);
}

TEST(NightCard, ShowsTheNightWithPillsOnlyForDescribedFilters)
{
    EnglishLocale english;
    // The techniques map filter names to pill kinds. The record has two filters and just one of
    // them is listed here, which gives one filter with a pill and one without.
    ProjectNightCard card(test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34), 21600, {{"Ha 7nm", "ha"}});
    EXPECT_EQ(card.title_label()->text(), "03 Aug 2024");
    EXPECT_EQ(card.context_label()->text(), QString::fromUtf8("22:40–01:55 local time · Home · RedCat 51"));
    // The context line may be too long for the card, so its full text is offered as the tooltip
    // too.
    EXPECT_EQ(card.context_label()->toolTip(), card.context_label()->text());
    // The last three numbers of the record lead to this text: 48 lights in all, 34 kept, and 40
    // less 34 gives the 6 excluded. The 8 lights with no verdict appear in neither count.
    EXPECT_EQ(card.counts_label()->text(), QString::fromUtf8("48 lights · 34 kept · 6 excluded"));
    // 10800 seconds are 3 hours and 14400 seconds are 4 hours.
    EXPECT_EQ(card.integration_label()->text(), "3 h 00 min usable / 4 h 00 min captured");
    EXPECT_EQ(card.property("component").toString(), "night-card");
    EXPECT_EQ(card.profile_button()->text(), "Not configured");
    EXPECT_FALSE(card.profile_button()->isHidden());

    // Pill, "Ha 7nm", then "L-eXtreme" without a pill.
    std::vector<QString> parts;
    // Walks the layout and not the children, so the parts come out in the order in which they are
    // shown. Layout items without a widget, such as spacers, return null and are skipped.
    auto* row = card.filter_row()->layout();
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (!w) continue;
        if (qobject_cast<ui::TechniquePill*>(w))
            parts.push_back("pill");
        else if (auto* label = qobject_cast<QLabel*>(w))
            parts.push_back(label->text());
    }
    EXPECT_EQ(parts, (std::vector<QString>{"pill", "Ha 7nm", "L-eXtreme"}));

    // A camera stands in for a missing setup.
    auto bare = test::tab_night(5, "2024-08-04", 3600, 0, 10, 0, 0);
    // With neither setup nor site, the line closes up around the camera name and leaves no empty
    // separators behind.
    bare.setup_name.reset();
    bare.site_name.reset();
    bare.analysis_profile = "Strict & dark";
    ProjectNightCard second(bare, 3600, {});
    EXPECT_EQ(second.context_label()->text(), QString::fromUtf8("22:40–01:55 local time · ZWO ASI2600MM Pro"));
    // A single ampersand in a button's text marks the shortcut letter and is not drawn. Doubling
    // it makes the stored name appear as written.
    EXPECT_EQ(second.profile_button()->text(), "Strict && dark");
}

// Two presets are there for any night, and each analysis line adds a focus preset of its own. A
// night without described lines gets the same short menu as a broadband one.
TEST(NightCard, ProfileMenuOffersTheNightsPresets)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<QString> offered;
    };
    // The row with three lines names SII first, yet S2 focus is expected last: the menu has an
    // order of its own and does not follow the record.
    const Case cases[] = {
        {"broadband", {"RGB"}, {"Balanced", "Strict"}},
        {"dual band", {"Ha", "OIII"}, {"Balanced", "Strict", "Ha focus", "O3 focus"}},
        {"three lines", {"SII", "Ha", "OIII"}, {"Balanced", "Strict", "Ha focus", "O3 focus", "S2 focus"}},
        {"not described", {}, {"Balanced", "Strict"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto night = test::tab_night(9, "2024-08-03", 3600, 3600, 10, 10, 10);
        night.analysis_lines = c.lines;
        ProjectNightCard card(night, 3600, {});
        EXPECT_EQ(menu_texts(card), c.offered);
    }
    ProjectNightCard card(test::tab_night(9, "2024-08-03", 3600, 3600, 10, 10, 10), 3600, {});
    test::Recorder<qint64, const QString&> spy(&card, &ProjectNightCard::profile_requested);
    // Index 2 is the first entry after the two general presets, here the Ha one.
    card.profile_button()->menu()->actions().at(2)->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(std::get<0>(spy.calls[0]), 9);
    // The signal carries the key of the preset and not the text of its menu entry, so a listener
    // does not depend on the wording.
    EXPECT_EQ(std::get<1>(spy.calls[0]), "ha_focus");
    EXPECT_EQ(card.profile_button()->toolTip(), "Choose analysis profile");
    // With InstantPopup a click opens the menu straight away. The button has no action of its own
    // beside it.
    EXPECT_EQ(card.profile_button()->popupMode(), QToolButton::InstantPopup);
}

// The last constructor argument switches the assessment. Without it, nothing on the card may hint
// at kept lights, usable time or profiles, even though the record holds those values.
TEST(NightCard, WithoutTheAssessmentShowsRecordedTimeAndNoProfile)
{
    ProjectNightCard card(test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34), 21600, {}, false);
    EXPECT_EQ(card.counts_label()->text(), "48 lights");
    EXPECT_EQ(card.integration_label()->text(), "4 h 00 min");
    EXPECT_TRUE(card.profile_button()->isHidden());
    // The whole recorded time in the accent colour.
    EXPECT_EQ(card.exposure_bar()->usable(), 14400);
    EXPECT_EQ(card.exposure_bar()->largest(), 21600);
    // The same record with the assessment on fills the bar only to the usable 10800 seconds, which
    // shows that the switch and not the data made the difference above.
    ProjectNightCard on(test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34), 21600, {}, true);
    EXPECT_EQ(on.exposure_bar()->usable(), 10800);
}

// Events are sent straight to the card, so neither focus nor a shown window is needed.
TEST(NightCard, ActivatesOnPressAndOnReturnEnterSpace)
{
    ProjectNightCard card(test::tab_night(21, "2024-08-03", 3600, 3600, 10, 10, 10), 3600, {});
    test::Recorder<qint64> spy(&card, &ProjectNightCard::activated);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), button, button, Qt::NoModifier);
        QApplication::sendEvent(&card, &press);
    }
    // Two presses went in and one signal came out: the right button does not activate.
    EXPECT_EQ(spy.count(), 1);
    struct Key {
        Qt::Key key;
        bool activates;
    };
    for (const Key k : {Key{Qt::Key_Return, true}, Key{Qt::Key_Enter, true}, Key{Qt::Key_Space, true},
                        Key{Qt::Key_A, false}, Key{Qt::Key_Tab, false}}) {
        SCOPED_TRACE(int(k.key));
        // The recorder keeps counting across the loop and already holds the mouse press, so each
        // key is judged by the difference.
        const int before = spy.count();
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
        QApplication::sendEvent(&card, &press);
        EXPECT_EQ(spy.count() - before, k.activates ? 1 : 0);
        // An unaccepted key event travels on to the parent widget, which could then act on the
        // same key a second time.
        if (k.activates) EXPECT_TRUE(press.isAccepted());
    }
    EXPECT_EQ(std::get<0>(spy.calls[0]), 21);
    // StrongFocus lets the card be reached by Tab as well as by click, without which the keys
    // above would never get to it.
    EXPECT_EQ(card.focusPolicy(), Qt::StrongFocus);

    // After all those activations the card is still not selected. It only reports the activation,
    // and whoever listens marks it through set_selected.
    EXPECT_FALSE(card.selected());
    card.set_selected(true);
    EXPECT_TRUE(card.selected());
}

// Records go in oldest first and rows come out newest first. Of the ids 101 to 112, the rows show
// 112 down to 105.
TEST(NightTimeline, ShowsTheNewestEightNewestFirst)
{
    EnglishLocale english;
    ProjectNightTimeline timeline;
    EXPECT_FALSE(timeline.empty_label()->isHidden());
    std::vector<projects::ProjectNight> nights;
    // The second night is by far the longest and lies outside the newest eight, so the scale of
    // the bars reveals whether it was taken from the whole list or from the shown rows.
    for (int i = 1; i <= 12; ++i)
        nights.push_back(test::tab_night(100 + i, QString("2024-08-%1").arg(i, 2, 10, QChar('0')).toStdString(),
                                         i == 2 ? 36000 : 3600, 1800, 10, 10, 5));
    test::Recorder<qint64> spy(&timeline, &ProjectNightTimeline::session_activated);
    timeline.set_records(nights);
    EXPECT_TRUE(timeline.empty_label()->isHidden());
    ASSERT_EQ(timeline.rows().size(), 8u);
    auto date_of = [](QFrame* row) { return row->findChild<QPushButton*>("projectTimelineDate"); };
    EXPECT_EQ(date_of(timeline.rows().front())->text(), "12 Aug 2024");
    EXPECT_EQ(date_of(timeline.rows().back())->text(), "05 Aug 2024");
    date_of(timeline.rows().front())->click();
    ASSERT_EQ(spy.count(), 1);
    // The newest night is the last one pushed, with i = 12 and so the id 112.
    EXPECT_EQ(std::get<0>(spy.calls[0]), 112);

    auto* context = timeline.rows().front()->findChild<ui::ElidedLabel*>();
    ASSERT_NE(context, nullptr);
    // full_text() is read because the text on display may be shortened to the width of the row.
    EXPECT_EQ(context->full_text(), QString::fromUtf8("22:40–01:55 local time · Home · RedCat 51 · Ha 7nm, L-eXtreme"));
    auto* dot = timeline.rows().front()->findChild<QLabel*>("projectTimelineColour");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->toolTip(), "RedCat 51");
    EXPECT_TRUE(dot->styleSheet().contains("#c87584"));
    auto* bar = timeline.rows().front()->findChild<ui::ExposureBar*>();
    ASSERT_NE(bar, nullptr);
    // 1800 usable seconds out of 3600 captured.
    EXPECT_EQ(bar->toolTip(), "30 min usable of 1 h 00 min");
    // Scaled against the longest of all twelve, though that night is not shown.
    for (QFrame* row : timeline.rows()) EXPECT_EQ(row->findChild<ui::ExposureBar*>()->largest(), 36000);

    // The switch shows only at the next list.
    timeline.set_orbel_enabled(false);
    // Rows already on screen keep their texts, so callers have to set the switch before they hand
    // over the list it is meant for.
    EXPECT_EQ(timeline.rows().front()->findChild<ui::ExposureBar*>()->toolTip(), "30 min usable of 1 h 00 min");
    timeline.set_records({nights.front()});
    ASSERT_EQ(timeline.rows().size(), 1u);
    EXPECT_EQ(timeline.rows().front()->findChild<ui::ExposureBar*>()->toolTip(), "1 h 00 min");

    // An empty list takes the rows away and brings back the label, so a timeline can go from
    // filled to empty as well as the other way.
    timeline.set_records({});
    EXPECT_TRUE(timeline.rows().empty());
    EXPECT_FALSE(timeline.empty_label()->isHidden());
}

// Rows are widgets that the timeline keeps and refills. The danger is a trace of the old list in
// them, such as a colour, a tooltip or a size, so the end result is compared with a timeline that
// has known just the last list.
TEST(NightTimeline, AnotherListKeepsTheRowsAndDrawsAsANewTimeline)
{
    EnglishLocale english;
    // The ids and dates rise together from first, which keeps each list oldest first. Exposures
    // cycle through 1800, 3600 and 5400 seconds and every second night has a long site name, so
    // neighbouring rows differ in bar and shortening.
    auto nights_from = [](int first, int count, const char* colour) {
        std::vector<projects::ProjectNight> out;
        for (int i = 0; i < count; ++i) {
            auto n =
                test::tab_night(first + i, QDate(2024, 3, 1).addDays(first + i).toString(Qt::ISODate).toStdString(),
                                1800.0 * (1 + i % 3), 900, 10, 10, 5);
            n.setup_color = colour;
            if (i % 2) n.site_name = "Far away site with a long name that the row elides";
            out.push_back(n);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<projects::ProjectNight> next;
        bool orbel = true;
    };
    // The cases fill the same number of rows, fewer rows and none at all. The last one turns the
    // assessment off and also gives a colour that cannot be read, so rows have to drop the colour
    // they had.
    const Case cases[] = {
        {"as many nights, other colours", nights_from(40, 12, "#58c48b")},
        {"fewer nights", nights_from(60, 3, "#c87584")},
        {"no nights", {}},
        {"without the assessment", nights_from(80, 9, "not a colour"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(700, 520);
        auto* column = new QVBoxLayout(&host);
        auto* timeline = new ProjectNightTimeline(&host);
        column->addWidget(timeline);
        host.show();
        timeline->set_records(nights_from(1, 12, "#c87584"));
        // Delivers the posted layout requests, so the rows have real sizes before they are
        // refilled. Without it the old geometry would never exist and could not linger.
        QCoreApplication::sendPostedEvents();
        // Twelve nights fill all eight rows, so this is the full set against which the later rows
        // are compared by address.
        const std::vector<QFrame*> first_rows = timeline->rows();
        // The shorter list first: its hidden rows come back for the longer one.
        timeline->set_records(nights_from(20, 2, "#c87584"));
        QCoreApplication::sendPostedEvents();
        // Has to come before set_records, because the switch takes effect with the next list.
        timeline->set_orbel_enabled(c.orbel);
        timeline->set_records(c.next);
        QCoreApplication::sendPostedEvents();

        // The counterpart has the same window size and layout, so any difference in the pictures
        // comes from the history of the first timeline.
        QWidget other;
        other.resize(host.size());
        auto* other_column = new QVBoxLayout(&other);
        auto* fresh = new ProjectNightTimeline(&other);
        fresh->set_orbel_enabled(c.orbel);
        other_column->addWidget(fresh);
        fresh->set_records(c.next);
        other.show();
        QCoreApplication::sendPostedEvents();

        ASSERT_EQ(timeline->rows().size(), fresh->rows().size());
        EXPECT_EQ(timeline->empty_label()->isHidden(), fresh->empty_label()->isHidden());
        test::Recorder<qint64> spy(timeline, &ProjectNightTimeline::session_activated);
        for (size_t i = 0; i < timeline->rows().size(); ++i) {
            SCOPED_TRACE(i);
            QFrame* row = timeline->rows()[i];
            // Rows are reused by position: the first row on screen is the same object as before,
            // whichever night it now shows.
            EXPECT_EQ(row, first_rows[i]) << "the row is kept";
            EXPECT_TRUE(row->isVisible());
            for (const char* name : {"projectTimelineDate", "projectTimelineColour"}) {
                auto* part = row->findChild<QLabel*>(name);
                auto* new_part = fresh->rows()[i]->findChild<QLabel*>(name);
                if (part) EXPECT_EQ(part->styleSheet(), new_part->styleSheet());
            }
            EXPECT_EQ(row->findChild<ui::ExposureBar*>()->toolTip(),
                      fresh->rows()[i]->findChild<ui::ExposureBar*>()->toolTip());
            EXPECT_EQ(row->findChild<ui::ElidedLabel*>()->toolTip(),
                      fresh->rows()[i]->findChild<ui::ElidedLabel*>()->toolTip());
            row->findChild<QPushButton*>("projectTimelineDate")->click();
            ASSERT_EQ(spy.count(), int(i) + 1);
            // Rows run newest first and the list oldest first, so row i belongs to the element i
            // places from the end. With twelve nights, row 0 is index 11. It also proves that a
            // refilled row reports its new night and not the earlier one.
            EXPECT_EQ(std::get<0>(spy.calls.back()), c.next[c.next.size() - 1 - i].session_id);
        }
        // Rows that are not needed stay alive but hidden. Three nights, for instance, leave five
        // of the eight waiting for a longer list.
        for (QFrame* row : first_rows)
            if (std::find(timeline->rows().begin(), timeline->rows().end(), row) == timeline->rows().end())
                EXPECT_TRUE(row->isHidden());
        // Pixel for pixel as a timeline that never showed another list.
        EXPECT_EQ(host.grab().toImage(), other.grab().toImage());
    }
}

// Names are user text and are shown as typed. The two places need different means: the tooltip is
// escaped, while the label is told to treat its text as plain.
TEST(NightTimeline, MarkupInNamesStaysText)
{
    auto night = test::tab_night(1, "2024-08-03", 3600, 3600, 10, 10, 10);
    night.setup_name = "<b>Rig</b>";
    // The colour ends up in a style sheet, where this value would bring a second declaration along
    // with it. It does not parse as a colour and therefore must not get that far.
    night.setup_color = "red; background: url(x)";
    ProjectNightTimeline timeline;
    timeline.set_records({night});
    auto* dot = timeline.rows().front()->findChild<QLabel*>("projectTimelineColour");
    // Qt shows a tooltip that looks like markup as rich text, so the name has to arrive there with
    // its angle brackets escaped.
    EXPECT_TRUE(dot->toolTip().contains("&lt;b&gt;"));
    // A stored colour that is no colour falls back to the site's.
    EXPECT_EQ(dot->styleSheet(), "color: #4f8fda");
    auto* context = timeline.rows().front()->findChild<ui::ElidedLabel*>();
    EXPECT_EQ(context->textFormat(), Qt::PlainText);
}

namespace {

// The shown parts of a card, to compare a refreshed card with a new one.
struct CardFace {
    QString title, context, tip, counts, integration, profile;
    std::vector<QString> filters, menu;
    double usable = 0, largest = 0;
    bool profile_hidden = false;
    // The defaulted comparison covers each field, so a new field takes part by itself once
    // card_face fills it. The doubles are compared exactly, which works because both cards take
    // them from the same record.
    bool operator==(const CardFace&) const = default;
};

// Reads the card through its public widgets, so two cards with equal faces read the same to a user
// whatever their inner state. Size, shape and selection are not part of it and are checked
// separately where they matter.
CardFace card_face(const ProjectNightCard& card)
{
    // The values are matched to the fields by position, and all six are of the same type. Changing
    // the order of the fields would mix them up without a complaint from the compiler.
    CardFace face{card.title_label()->text(),  card.context_label()->text(),     card.context_label()->toolTip(),
                  card.counts_label()->text(), card.integration_label()->text(), card.profile_button()->text()};
    auto* row = card.filter_row()->layout();
    // qobject_cast returns null for a null widget, so spacers in the row fall through both
    // branches. The prefix "pill " keeps a pill apart from a label with the same text.
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (auto* pill = qobject_cast<ui::TechniquePill*>(w))
            face.filters.push_back("pill " + pill->technique());
        else if (auto* label = qobject_cast<QLabel*>(w))
            face.filters.push_back(label->text());
    }
    face.menu = menu_texts(card);
    face.usable = card.exposure_bar()->usable();
    face.largest = card.exposure_bar()->largest();
    face.profile_hidden = card.profile_button()->isHidden();
    return face;
}

// Reads the ids from the records the cards hold now, so it tells which nights are shown and in
// which order, not whether the card objects are the same.
std::vector<int64_t> card_blocks(const std::vector<ProjectNightCard*>& cards)
{
    std::vector<int64_t> out;
    for (const ProjectNightCard* card : cards) out.push_back(card->record.session_id);
    return out;
}

// The nights have the ids 100, 101 and so on, on consecutive days from 1 January 2024. Each has
// 3600 seconds, so that is also the largest value of any such list, and tests pass it directly to
// the cards they compare with.
std::vector<projects::ProjectNight> many_nights(int count)
{
    std::vector<projects::ProjectNight> out;
    for (int i = 0; i < count; ++i)
        out.push_back(test::tab_night(100 + i, QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate).toStdString(), 3600,
                                      1800, 10, 10, 5));
    return out;
}

}  // namespace

// Whatever refresh() is given, the card must end up as if it had been constructed with it. The
// scale and the assessment switch are passed beside the record, so they have cases of their own in
// which the record stays the same.
TEST(NightCard, ARefreshedCardReadsLikeANewOne)
{
    EnglishLocale english;
    const auto base = test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34);
    struct Case {
        const char* name;
        std::function<void(projects::ProjectNight&)> change;
        double largest = 21600;
        bool orbel = true;
    };
    // Each case has to change something that shows() compares, or the first check in the loop
    // fails. The first one swaps 34 kept and 6 excluded, which gives 6 kept and 34 excluded.
    const Case cases[] = {
        {"counts after a hand verdict", [](auto& n) { std::swap(n.usable_lights, n.excluded_lights); }},
        {"profile stored", [](auto& n) { n.analysis_profile = "Strict"; }},
        {"other filters", [](auto& n) { n.filters = "OIII 7nm, Ha 7nm"; }},
        {"lines that offer other presets",
         [](auto& n) {
             n.analysis_lines = {"SII", "Ha", "OIII"};
         }},
        {"another night and site",
         [](auto& n) {
             n.night = "2024-09-01";
             n.site_name.reset();
         }},
        {"a new longest night elsewhere", [](auto&) {}, 40000},
        {"assessment switched off", [](auto&) {}, 21600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        auto* card = new ProjectNightCard(base, 21600, test::tab_techniques(), true, &page);
        page.resize(1600, 200);
        page.show();
        auto changed = base;
        c.change(changed);
        // The pair of shows() checks frames the refresh: false before it, so a caller that skips
        // up-to-date cards would not skip this one, and true after it, so the same data is not
        // applied again.
        EXPECT_FALSE(card->shows(changed, c.largest, test::tab_techniques(), c.orbel));
        card->refresh(changed, c.largest, test::tab_techniques(), c.orbel);
        // Children retired with deleteLater stay until this kind of event is delivered, and a
        // plain sendPostedEvents() outside an event loop leaves it waiting. It is therefore asked
        // for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const ProjectNightCard fresh(changed, c.largest, test::tab_techniques(), c.orbel);
        EXPECT_EQ(card_face(*card), card_face(fresh));
        // Equal texts are not enough: the card must also have measured its new contents, since
        // this width decides when it changes shape.
        EXPECT_EQ(card->wide_minimum(), fresh.wide_minimum());
        EXPECT_TRUE(card->shows(changed, c.largest, test::tab_techniques(), c.orbel));
    }
}

TEST(NightCard, ARefreshedCardOffersItsPresetsForItsNight)
{
    auto night = test::tab_night(9, "2024-08-03", 3600, 3600, 10, 10, 10);
    ProjectNightCard card(night, 3600, {});
    // Takes away the Ha line that the menu was first built for, so the third entry changes from Ha
    // focus to O3 focus.
    night.analysis_lines = {"OIII"};
    card.refresh(night, 3600, {}, true);
    test::Recorder<qint64, const QString&> spy(&card, &ProjectNightCard::profile_requested);
    ASSERT_EQ(menu_texts(card), (std::vector<QString>{"Balanced", "Strict", "O3 focus"}));
    // The same position as before the refresh, but another preset. An entry still tied to the old
    // menu would send ha_focus here.
    card.profile_button()->menu()->actions().at(2)->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(std::get<1>(spy.calls[0]), "o3_focus");
}

// A refresh measures the card anew but must not forget its shape. If it fell back to wide, a
// narrow card would jump on each changed count.
TEST(NightCard, ANarrowCardStaysCompactThroughARefresh)
{
    EnglishLocale english;
    auto night = test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34);
    QWidget page;
    auto* card = new ProjectNightCard(night, 21600, test::tab_techniques(), true, &page);
    page.resize(2000, 400);
    page.show();
    card->resize(card->wide_minimum() - 40, 200);
    ASSERT_EQ(card->shape(), Shape::Compact);
    // Swapping the counts is a change that is visible and leaves the card's structure alone.
    std::swap(night.usable_lights, night.excluded_lights);
    card->refresh(night, 21600, test::tab_techniques(), true);
    EXPECT_EQ(card->shape(), Shape::Compact);
    // Room to spare turns it wide again, as for a card never refreshed.
    card->resize(card->wide_minimum() + ProjectNightCard::SHAPE_HYSTERESIS, 200);
    EXPECT_EQ(card->shape(), Shape::Wide);
}

// Cards are matched to nights by session id. A night that stays keeps its card object, even if its
// values or its place in the list change, and just the nights with no card lead to a new one.
TEST(NightCardColumn, KeepsTheCardsOfNightsThatAreStillThere)
{
    EnglishLocale english;
    const std::vector<projects::ProjectNight> first{test::tab_night(1, "2024-08-01", 3600, 3600, 10, 10, 10),
                                                    test::tab_night(2, "2024-08-02", 7200, 3600, 20, 20, 10),
                                                    test::tab_night(3, "2024-08-03", 3600, 0, 10, 0, 0)};
    struct Case {
        const char* name;
        std::function<std::vector<projects::ProjectNight>()> next;
        std::vector<int64_t> order;
        std::vector<int64_t> kept;  // blocks whose card object survives
        int built;
    };
    const Case cases[] = {
        {"the same nights", [&] { return first; }, {1, 2, 3}, {1, 2, 3}, 0},
        {"a hand verdict on one night",
         [&] {
             // A changed record is no reason for a new card: the case expects all three to survive
             // and none to be built.
             auto n = first;
             n[1].usable_lights = 5;
             n[1].excluded_lights = 15;
             return n;
         },
         {1, 2, 3},
         {1, 2, 3},
         0},
        {"a new night",
         [&] {
             auto n = first;
             n.push_back(test::tab_night(4, "2024-08-04", 3600, 3600, 10, 10, 10));
             return n;
         },
         {1, 2, 3, 4},
         {1, 2, 3},
         1},
        {"a night merged away",
         [&] {
             // Dropping the middle night also removes the longest one, so the two cards that stay
             // have to change their scale from 7200 to 3600 although their own records are
             // untouched.
             return std::vector{first[0], first[2]};
         },
         {1, 3},
         {1, 3},
         0},
        {"a night placed before the others",
         [&] {
             // The same three nights in another order: the cards have to move within the layout,
             // not be built again.
             return std::vector{first[2], first[0], first[1]};
         },
         {3, 1, 2},
         {1, 2, 3},
         0},
        {"no nights", [] { return std::vector<projects::ProjectNight>{}; }, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* cards = new ui::NightCardColumn(column);
        int built = 0;
        // prepare is called once for each card that is constructed, which makes it a counter of
        // new cards.
        cards->prepare = [&built](ProjectNightCard*) { ++built; };
        cards->set_nights(first, {}, true);
        ASSERT_EQ(built, 3);
        host.show();
        // A QPointer turns null when its widget is deleted, so the loop below can tell a deleted
        // card from a hidden one without touching freed memory.
        std::map<int64_t, QPointer<QWidget>> before;
        for (ProjectNightCard* card : cards->cards()) before[card->record.session_id] = card;

        built = 0;
        const auto next = c.next();
        cards->set_nights(next, {}, true);
        // Lets cards that were given up really disappear, so the checks below see the final state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(built, c.built);
        EXPECT_FALSE(cards->pending());
        EXPECT_EQ(card_blocks(cards->cards()), c.order);
        // The layout shows the cards in the nights' order, and nothing else.
        ASSERT_EQ(column->count(), int(cards->cards().size()));
        for (int i = 0; i < column->count(); ++i) EXPECT_EQ(column->itemAt(i)->widget(), cards->cards()[size_t(i)]);
        // A gone night's card leaves the column and the screen; it is kept
        // hidden for the next new nights or deleted.
        const auto shown = cards->cards();
        // For a night that is gone both outcomes are accepted, a null pointer or a hidden card.
        // What counts is that the card is no longer among those shown.
        for (const auto& [block, card] : before) {
            const bool stays = std::find(c.kept.begin(), c.kept.end(), block) != c.kept.end();
            const bool in_column = card && std::find(shown.begin(), shown.end(), card.data()) != shown.end();
            EXPECT_EQ(in_column, stays) << "block " << block;
            if (!stays && card) EXPECT_TRUE(card->isHidden()) << "block " << block;
        }
        // Every card shows its night as a new card would, on the new scale.
        double largest = 0;
        // The scale is the longest night of the new list, and it is worked out here independently
        // of the column.
        for (const auto& n : next) largest = std::max(largest, n.seconds_total);
        for (size_t i = 0; i < cards->cards().size(); ++i) {
            const ProjectNightCard fresh(next[i], largest, {}, true);
            EXPECT_EQ(card_face(*cards->cards()[i]), card_face(fresh));
        }
    }
}

// Here no night is shared between the two lists, so cards cannot be matched by id. They are
// refilled with unrelated nights, and nothing of the earlier project may remain, including its
// selection.
TEST(NightCardColumn, CardsOfAnotherProjectShowTheNewNightsAsNewCardsWould)
{
    EnglishLocale english;
    // The next project's nights: other dates, filters, sites, presets and scale.
    auto next = many_nights(5);
    next[0].filters = "OIII 7nm, Ha 7nm";
    next[1].analysis_lines = {"SII", "Ha", "OIII"};
    next[2].site_name.reset();
    // This night becomes the longest of the list, so all five cards must be drawn on a scale of
    // 40000.
    next[3].seconds_total = 40000;
    next[4].setup_name = "Second rig";
    struct Case {
        const char* name;
        int before;                // nights of the project shown first
        int built;                 // new cards the next project needs
        bool out_of_view = false;  // the column is hidden (another tab) while they are filled
    };
    const Case cases[] = {
        {"more cards kept than needed", 8, 0},
        {"as many kept as needed", 5, 0},
        {"fewer kept than needed", 2, 3},
        {"filled out of view", 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(1400, 900);
        auto* column = new QVBoxLayout(&host);
        auto* cards = new ui::NightCardColumn(column);
        int built = 0, reused = 0;
        cards->prepare = [&built](ProjectNightCard*) { ++built; };
        cards->reused = [&reused](ProjectNightCard*) { ++reused; };
        host.show();
        auto first = many_nights(c.before);
        // Both lists come from many_nights and would otherwise have the same ids, in which case
        // the column would match nights and not refill cards.
        for (auto& n : first) n.session_id += 1000;
        cards->set_nights(first, test::tab_techniques(), true);
        cards->finish();
        // Marks a card that will be reused. The check further down that no card is selected shows
        // that a refilled card loses the mark.
        cards->cards().front()->set_selected(true);
        // Just the cards built for the second project are to be counted. The other counter needs
        // no reset, as there was nothing to reuse for the first one.
        built = 0;

        if (c.out_of_view) host.hide();
        cards->set_nights(next, test::tab_techniques(), true);
        cards->finish();
        if (c.out_of_view) host.show();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(built, c.built);
        EXPECT_EQ(reused, int(next.size()) - c.built);
        // With eight cards and five nights, three are left as spares. With two cards and five
        // nights, both are reused, three are built and no spare remains.
        EXPECT_EQ(int(cards->spares().size()), std::max(0, c.before - int(next.size())));
        for (ProjectNightCard* spare : cards->spares()) EXPECT_TRUE(spare->isHidden());
        ASSERT_EQ(column->count(), int(next.size()));
        for (size_t i = 0; i < next.size(); ++i) {
            SCOPED_TRACE(i);
            ProjectNightCard* card = cards->cards()[i];
            EXPECT_EQ(column->itemAt(int(i))->widget(), card);
            EXPECT_EQ(card->record, next[i]);
            EXPECT_TRUE(card->isVisible());
            EXPECT_FALSE(card->selected());
            const ProjectNightCard fresh(next[i], 40000, test::tab_techniques(), true);
            EXPECT_EQ(card_face(*card), card_face(fresh));
            EXPECT_EQ(card->wide_minimum(), fresh.wide_minimum());
            EXPECT_EQ(card->shape(), Shape::Wide);
            // And it draws as a new card in its place would, pixel for pixel.
            QWidget other;
            other.resize(host.size());
            auto* other_column = new QVBoxLayout(&other);
            auto* built_here = new ProjectNightCard(next[i], 40000, test::tab_techniques(), true, &other);
            other_column->addWidget(built_here);
            other.show();
            QCoreApplication::sendPostedEvents();
            // Alone in its window, the new card would get another height than one of five in a
            // column. Giving it the same size leaves the content as the only thing that can
            // differ.
            built_here->setFixedSize(card->size());
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(card->grab().toImage(), built_here->grab().toImage());
        }
    }
}

// The ids stay the same, so this goes through refresh, while the test above goes through
// recycling. Each change is tried with the column in view and out of view, and both have to end in
// the same picture.
TEST(NightCardColumn, CardsRefreshedOutOfViewMeasureAndDrawAsNewOnes)
{
    // The same nights come back changed while the Nights tab is hidden (a
    // reload after a hand verdict or a rename of a filter): the cards are
    // refreshed in place, not refilled, and must measure their new parts as
    // they look once the tab shows again.
    EnglishLocale english;
    const auto before = many_nights(3);
    struct Case {
        const char* name;
        std::function<void(projects::ProjectNight&)> change;
    };
    const Case cases[] = {
        {"a pill and a name more", [](auto& n) { n.filters = "OIII 7nm, Ha 7nm, SII 7nm, L-eXtreme"; }},
        {"a longer name", [](auto& n) { n.filters = "Ha 7nm, L-eXtreme Dual Narrowband 2 inch mounted"; }},
        {"a name fewer", [](auto& n) { n.filters = "Ha 7nm"; }},
        {"other counts", [](auto& n) { n.usable_lights = 1; }},
    };
    for (const bool out_of_view : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (out_of_view ? ", out of view" : ", in view"));
            QWidget host;
            host.resize(1400, 900);
            auto* column = new QVBoxLayout(&host);
            auto* cards = new ui::NightCardColumn(column);
            host.show();
            cards->set_nights(before, test::tab_techniques(), true);
            cards->finish();
            QCoreApplication::sendPostedEvents();
            // The addresses are kept to prove further down that the cards were refreshed in place.
            const auto built = cards->cards();
            auto next = before;
            // All nights change, so no card can pass by having been left alone.
            for (auto& n : next) c.change(n);

            // While the window is hidden, the cards get no paint or layout pass of their own.
            // Sizes taken then must still be right when the window is shown again.
            if (out_of_view) host.hide();
            cards->set_nights(next, test::tab_techniques(), true);
            cards->finish();
            if (out_of_view) host.show();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(cards->cards(), built) << "the cards are refreshed, not refilled";
            for (size_t i = 0; i < next.size(); ++i) {
                SCOPED_TRACE(i);
                ProjectNightCard* card = cards->cards()[i];
                QWidget other;
                other.resize(host.size());
                auto* other_column = new QVBoxLayout(&other);
                auto* fresh = new ProjectNightCard(next[i], 3600, test::tab_techniques(), true, &other);
                other_column->addWidget(fresh);
                other.show();
                QCoreApplication::sendPostedEvents();
                EXPECT_EQ(card_face(*card), card_face(*fresh));
                EXPECT_EQ(card->wide_minimum(), fresh->wide_minimum());
                // The hint is compared apart from the wide minimum because it also holds the
                // height, which the layout uses to place the cards below.
                EXPECT_EQ(card->minimumSizeHint(), fresh->minimumSizeHint());
                EXPECT_EQ(card->shape(), fresh->shape());
                fresh->setFixedSize(card->size());
                QCoreApplication::sendPostedEvents();
                EXPECT_EQ(card->grab().toImage(), fresh->grab().toImage());
            }
        }
}

// refresh() keeps the shape a card had, whereas recycle() treats the card as new and judges it by
// the plain minimum. Otherwise two cards of the same width could stand in one column in different
// shapes, depending on what they showed before.
TEST(NightCard, AKeptCardTakesTheShapeANewCardOfItsWidthTakes)
{
    EnglishLocale english;
    auto night = test::tab_night(4, "2024-08-03", 14400, 10800, 48, 40, 34);
    QWidget page;
    auto* card = new ProjectNightCard(night, 21600, test::tab_techniques(), true, &page);
    page.resize(2000, 400);
    page.show();
    card->resize(card->wide_minimum() - 40, 200);
    ASSERT_EQ(card->shape(), Shape::Compact);
    // Wide enough for a new card, not enough for a compact one to turn wide.
    card->resize(card->wide_minimum() + ProjectNightCard::SHAPE_HYSTERESIS / 2, 200);
    ASSERT_EQ(card->shape(), Shape::Compact);
    night.session_id = 5;
    // The card is 12 px above its minimum, half the gap of 24. A compact card needs the whole gap
    // to turn wide, while a new one needs none of it, so the result tells which rule was used.
    card->recycle(night, 21600, test::tab_techniques(), true);
    EXPECT_EQ(card->shape(), Shape::Wide);
    // Narrower than the wide minimum it is compact, as a new card would be.
    card->resize(card->wide_minimum() - 40, 200);
    night.session_id = 6;
    card->recycle(night, 21600, test::tab_techniques(), true);
    EXPECT_EQ(card->shape(), Shape::Compact);
}

TEST(NightCardColumn, OutOfViewNoCardIsBuiltAtOnceAndInViewTheFirstScreenIs)
{
    // After the first cards, one full batch and three more remain, so the event loop has to come
    // round for at least two batches.
    const int total = ui::NightCardColumn::FIRST_CARDS + ui::NightCardColumn::BATCH_CARDS + 3;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* cards = new ui::NightCardColumn(column);
    host.show();
    // The last argument is how many cards may be made inside the call. With 0, the nights are
    // merely queued and pending() tells that work is left.
    cards->set_nights(many_nights(total), {}, true, 0);
    EXPECT_TRUE(cards->cards().empty());
    EXPECT_TRUE(cards->pending());
    // Fills up to the first screen and no further, so it can be called again without building the
    // cards below.
    cards->finish_first();
    ASSERT_EQ(int(cards->cards().size()), ui::NightCardColumn::FIRST_CARDS);
    EXPECT_EQ(cards->cards().front()->record.session_id, 100);
    EXPECT_EQ(cards->cards().back()->record.session_id, 100 + ui::NightCardColumn::FIRST_CARDS - 1);
    // Done already: nothing more at once.
    cards->finish_first();
    EXPECT_EQ(int(cards->cards().size()), ui::NightCardColumn::FIRST_CARDS);
    QElapsedTimer clock;
    // The time limit turns a column that never finishes into a failed check and not a test that
    // hangs.
    clock.start();
    while (cards->pending() && clock.elapsed() < 10000) QApplication::processEvents();
    EXPECT_EQ(int(cards->cards().size()), total);
}

// A rating or status clicked while cards still wait: the batches step aside
// until the click's answer has been shown, then go on by themselves; a hold
// whose answer never comes runs out.
TEST(NightCardColumn, WaitingCardsStepAsideWhileAClicksAnswerIsOnItsWay)
{
    // Four batches' worth of nights with none built at once, so everything here depends on the
    // batches that the hold stops.
    const int total = 4 * ui::NightCardColumn::BATCH_CARDS;
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "never answered");
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* cards = new ui::NightCardColumn(column);
        host.show();
        cards->set_nights(many_nights(total), {}, true, 0);
        // An answered click's hold outlasts any wait here, so cards made can
        // only be the answer's doing; an unanswered one's is short enough to
        // run out, and still twenty times the look at the held column.
        cards->hold(answered ? 24 * 3600 * 1000 : 2000);
        // Gives the event loop 100 ms in which batches would run if nothing held them back. That
        // there is still no card afterwards is the effect of the hold.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(cards->cards().empty());
        EXPECT_TRUE(cards->held());
        // Lifts the hold after the next frame. In the other case nobody calls it, and the wait
        // below succeeds because the 2000 ms run out.
        if (answered) cards->resume_after_frame();
        EXPECT_TRUE(test::wait_for([&] { return !cards->pending(); }));
        EXPECT_EQ(int(cards->cards().size()), total);
    }
}

// Interrupts a column halfway through its work with another list. Cards already made must be
// matched to the new list, and the queue has to be replaced, not continued.
TEST(NightCardColumn, BuildsTheFirstCardsAtOnceAndTheRestFromTheEventLoop)
{
    const int total = ui::NightCardColumn::FIRST_CARDS + 2 * ui::NightCardColumn::BATCH_CARDS + 5;
    const auto nights = many_nights(total);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* cards = new ui::NightCardColumn(column);
    host.show();
    // Without the last argument, the first FIRST_CARDS cards are built within the call.
    cards->set_nights(nights, {}, true);
    ASSERT_EQ(int(cards->cards().size()), ui::NightCardColumn::FIRST_CARDS);
    EXPECT_TRUE(cards->pending());
    // The first cards are the first nights, already in the column.
    EXPECT_EQ(cards->cards().front()->record.session_id, 100);
    EXPECT_EQ(column->count(), ui::NightCardColumn::FIRST_CARDS);

    // A change while cards are still waiting: one night gone, one new at the
    // front, one changed among those not built yet.
    auto next = nights;
    // Removes one night from the front part and then adds one before all others. The length stays
    // the same, and beyond these first places each night keeps its index.
    next.erase(next.begin() + 3);
    next.insert(next.begin(), test::tab_night(1, "2023-12-31", 3600, 1800, 10, 10, 5));
    // Among those that wait for the second batch.
    const size_t late = size_t(ui::NightCardColumn::FIRST_CARDS + ui::NightCardColumn::BATCH_CARDS + 2);
    // This night has no card yet, so the new value can reach the screen just by way of the renewed
    // queue. A queue still holding the old record would show 5 kept.
    next[late].usable_lights = 1;
    cards->set_nights(next, {}, true);
    EXPECT_TRUE(cards->pending());

    QElapsedTimer clock;
    clock.start();
    while (cards->pending() && clock.elapsed() < 10000) QApplication::processEvents();
    ASSERT_FALSE(cards->pending());
    std::vector<int64_t> expected;
    for (const auto& n : next) expected.push_back(n.session_id);
    EXPECT_EQ(card_blocks(cards->cards()), expected);
    ASSERT_EQ(column->count(), int(next.size()));
    for (int i = 0; i < column->count(); ++i) EXPECT_EQ(column->itemAt(i)->widget(), cards->cards()[size_t(i)]);
    // Only the kept count was changed, which is why the excluded count still says 5.
    EXPECT_EQ(cards->cards()[late]->counts_label()->text(), QString::fromUtf8("10 lights · 1 kept · 5 excluded"));

    // finish() builds what waits at once.
    cards->set_nights(many_nights(total + 30), {}, true);
    // The longer list has 30 nights more than before, and they are beyond what one call makes at
    // once.
    EXPECT_TRUE(cards->pending());
    cards->finish();
    EXPECT_FALSE(cards->pending());
    EXPECT_EQ(int(cards->cards().size()), total + 30);
}

// Waiting work is of two kinds, cards to build and cards to refresh, and pending() covers both.
// Until its turn comes, a card stays in place and goes on showing its old record.
TEST(NightCardColumn, RefreshesChangedCardsLikeNewOnesFirstScreenFirst)
{
    // An assessment changes many nights at once: their cards are refreshed in
    // the same budget as new ones, so one reload never holds the window for all.
    const int total = ui::NightCardColumn::FIRST_CARDS + ui::NightCardColumn::BATCH_CARDS + 3;
    const auto nights = many_nights(total);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* cards = new ui::NightCardColumn(column);
    host.show();
    cards->set_nights(nights, {}, true);
    // Starts from a complete column, so whatever waits after the next list can only be a refresh.
    cards->finish();
    const std::vector<ProjectNightCard*> built = cards->cards();

    auto judged = nights;
    for (auto& n : judged) n.usable_lights = 1;
    cards->set_nights(judged, {}, true);
    EXPECT_EQ(cards->cards(), built) << "changed nights keep their cards";
    EXPECT_TRUE(cards->pending());
    const auto first = size_t(ui::NightCardColumn::FIRST_CARDS);
    EXPECT_EQ(cards->cards()[first - 1]->record, judged[first - 1]);
    // The boundary lies between index first - 1, which is up to date when the call returns, and
    // index first, which still holds the unchanged record.
    EXPECT_EQ(cards->cards()[first]->record, nights[first]) << "waits for the event loop";

    QElapsedTimer clock;
    clock.start();
    while (cards->pending() && clock.elapsed() < 10000) QApplication::processEvents();
    ASSERT_FALSE(cards->pending());
    double largest = 0;
    for (const auto& n : judged) largest = std::max(largest, n.seconds_total);
    for (size_t i = 0; i < judged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards->cards()[i]->record, judged[i]);
        const ProjectNightCard fresh(judged[i], largest, {}, true);
        EXPECT_EQ(card_face(*cards->cards()[i]), card_face(fresh));
    }
}

// Out of view (another tab shown) the column makes only its first screen
// ready; the cards below it come once the column is shown, and read as new
// cards of their nights would.
TEST(NightCardColumn, OutOfViewOnlyTheFirstScreenIsMadeAndTheRestComeWhenShown)
{
    EnglishLocale english;
    const int total = ui::NightCardColumn::FIRST_CARDS + 2 * ui::NightCardColumn::BATCH_CARDS + 3;
    const auto nights = many_nights(total);
    QWidget host;
    host.resize(1400, 900);
    auto* column = new QVBoxLayout(&host);
    auto* cards = new ui::NightCardColumn(column);
    // The window has not been shown yet, and nothing is allowed at once. Even the first screen
    // therefore has to come from the event loop.
    cards->set_nights(nights, {}, true, 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::vector<int64_t> first_screen;
    for (int i = 0; i < ui::NightCardColumn::FIRST_CARDS; ++i) first_screen.push_back(nights[size_t(i)].session_id);
    ASSERT_EQ(card_blocks(cards->cards()), first_screen);
    // After 200 ms of running events the first screen is there and nothing below it, so the
    // batches do pause while the column is hidden.
    EXPECT_TRUE(cards->pending());

    // Showing the window is all that happens here: the column notices it by itself and takes up
    // the remaining cards.
    host.show();
    while (cards->pending() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(cards->pending());
    // The last batch's cards show as the layout shows what it takes in: on the next turn.
    QApplication::processEvents();
    ASSERT_EQ(int(cards->cards().size()), total);
    for (size_t i = 0; i < nights.size(); ++i) {
        SCOPED_TRACE(i);
        const ProjectNightCard fresh(nights[i], 3600, {}, true);
        EXPECT_EQ(card_face(*cards->cards()[i]), card_face(fresh));
        EXPECT_TRUE(cards->cards()[i]->isVisible());
    }
}

// A project shown again finds the cards it left: each of its nights gets back
// the card that showed it, and a night changed meanwhile reads as new.
TEST(NightCardColumn, AProjectShownAgainGetsItsOwnCardsBack)
{
    EnglishLocale english;
    const auto first = many_nights(5);
    auto other = many_nights(2);
    // Other ids make this a different project. Without the shift, its two nights would be taken
    // for the first two of the first project.
    for (auto& n : other) n.session_id += 1000;
    struct Case {
        const char* name;
        bool out_of_view;  // the column is hidden while the projects switch
        std::function<void(std::vector<projects::ProjectNight>&)> change;
    };
    const Case cases[] = {
        {"unchanged, in view", false, [](auto&) {}},
        {"unchanged, out of view", true, [](auto&) {}},
        {"a night judged meanwhile", false, [](auto& n) { n[3].usable_lights = 2; }},
        {"a night judged meanwhile, out of view", true, [](auto& n) { n[1].usable_lights = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(1400, 900);
        auto* column = new QVBoxLayout(&host);
        auto* cards = new ui::NightCardColumn(column);
        host.show();
        cards->set_nights(first, {}, true);
        cards->finish();
        // Remembers by id which card showed which night. If a card were deleted in the meantime
        // its pointer would be null, and the comparison at the end would fail.
        std::map<int64_t, QPointer<ProjectNightCard>> before;
        for (ProjectNightCard* card : cards->cards()) before[card->record.session_id] = card;

        if (c.out_of_view) host.hide();
        // Two nights in between, fewer than the five cards at hand, so cards of the first project
        // have to wait hidden until it comes back.
        cards->set_nights(other, {}, true);
        cards->finish();
        auto again = first;
        // The change is made while the other project is shown, so a card taken back may hold an
        // outdated record and must be refreshed and not merely shown.
        c.change(again);
        cards->set_nights(again, {}, true);
        cards->finish();
        if (c.out_of_view) host.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        std::vector<int64_t> blocks;
        for (const auto& n : again) blocks.push_back(n.session_id);
        ASSERT_EQ(card_blocks(cards->cards()), blocks);
        ASSERT_EQ(column->count(), int(again.size()));
        for (size_t i = 0; i < again.size(); ++i) {
            SCOPED_TRACE(i);
            ProjectNightCard* card = cards->cards()[i];
            // Compares addresses, not contents: a card refilled from another night would read
            // correctly but would not be the one this night had before.
            EXPECT_EQ(card, before[again[i].session_id].data());
            EXPECT_EQ(column->itemAt(int(i))->widget(), card);
            EXPECT_EQ(card->record, again[i]);
            EXPECT_TRUE(card->isVisible());
            const ProjectNightCard fresh(again[i], 3600, {}, true);
            EXPECT_EQ(card_face(*card), card_face(fresh));
        }
    }
}

// Cards taken back for the first screen leave nothing to build at once: the
// nights below it wait for the batches, as they would for new cards.
TEST(NightCardColumn, CardsTakenBackForTheFirstScreenBuildNothingMoreAtOnce)
{
    // Three batches lie below the first screen, enough to notice if some of them were built too
    // early.
    const auto nights = many_nights(ui::NightCardColumn::FIRST_CARDS + 3 * ui::NightCardColumn::BATCH_CARDS);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* cards = new ui::NightCardColumn(column);
    int built = 0;
    cards->prepare = [&built](ProjectNightCard*) { ++built; };
    host.show();
    cards->set_nights(nights, {}, true);
    ASSERT_EQ(built, ui::NightCardColumn::FIRST_CARDS);
    // At this point just the first screen exists, so these are all the cards the column has to
    // take back later.
    const auto first_screen = cards->cards();
    // An empty list takes the cards out of the column and drops the nights that were still queued.
    cards->set_nights({}, {}, true);

    built = 0;
    cards->set_nights(nights, {}, true);
    // Taking a card back counts as filling its place on the first screen. If it did not, the call
    // would go on to build as many cards for the nights below, and the return to a project would
    // be as slow as its first showing.
    EXPECT_EQ(built, 0);
    EXPECT_EQ(cards->cards(), first_screen);
    // The nights below the first screen never had cards, so they are still to be built and come
    // from the event loop.
    EXPECT_TRUE(cards->pending());
    QElapsedTimer clock;
    clock.start();
    while (cards->pending() && clock.elapsed() < 10000) QApplication::processEvents();
    EXPECT_EQ(int(cards->cards().size()), int(nights.size()));
}
