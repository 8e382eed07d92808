// Page furniture and small controls of the kit.
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include "support/kit_test_util.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace keldary::ui;

// Builds each small kit widget by itself and reads its state back through public members, object
// names, layouts and dynamic properties such as "role", "card", "chip" and "state". Tests mostly
// follow one pattern: construct, change through a setter or a simulated click, then compare what
// is displayed with what is stored. Most widgets stay unshown; the ones whose visibility or
// geometry matters are shown first and, where layouts must settle, the event loop is run. Colour
// choice goes through an overridden hook so that a click needs no dialog.
TEST(PageHeader, ShowsOnlyWhatIsGiven)
{
    PageHeader bare("Overview");
    // isHidden() asks about the child's own state, so it gives an answer although the header is
    // never shown. isVisible() would be false in both cases and prove nothing.
    EXPECT_TRUE(bare.context->isHidden());
    EXPECT_TRUE(bare.description->isHidden());
    EXPECT_EQ(bare.title->text(), "Overview");
    EXPECT_EQ(bare.title->objectName(), "pageTitle");
    EXPECT_EQ(bare.title->font().pixelSize(), 16);
    EXPECT_TRUE(bare.title->font().bold());

    PageHeader full("Frames", "Every frame of the project.", nullptr, QString::fromUtf8("Straße · m 31"));
    EXPECT_FALSE(full.context->isHidden());
    // The context is shown in capitals by Unicode rules, so "ß" grows to "SS" and the text gets
    // one character longer. Digits and the middle dot stay as they are.
    EXPECT_EQ(full.context->text(), QString::fromUtf8("STRASSE · M 31"));
    EXPECT_EQ(full.context->objectName(), "pageContext");
    EXPECT_FALSE(full.description->isHidden());
    EXPECT_FALSE(full.description->isEnabled());
    EXPECT_TRUE(full.description->wordWrap());
    EXPECT_EQ(full.objectName(), "pageHeader");
    // The chip starts without a parent. Adding it makes the header its parent, so the header on
    // the stack deletes it.
    auto* chip = new StatusChip("v1");
    full.add_title_widget(chip);
    EXPECT_EQ(chip->parentWidget(), &full);
}

TEST(SectionHeader, SectionAndSubLevels)
{
    SectionHeader section("Calibration");
    // The level shows in three places that must agree: the label's role, the visible rule and the
    // top margin. A section has "title", a rule and 12 pixels; a sub level has "strong", no rule
    // and 8.
    EXPECT_EQ(section.label->property("role").toString(), "title");
    EXPECT_FALSE(section.rule()->isHidden());
    EXPECT_EQ(section.rule()->objectName(), "sectionRule");
    EXPECT_EQ(section.layout()->contentsMargins().top(), 12);
    EXPECT_TRUE(section.description->isHidden());
    EXPECT_EQ(section.property("component").toString(), "section-header");
    EXPECT_EQ(section.property("level").toString(), "section");

    // The level comes last. The header above left it out and reports "section", which makes that
    // the default.
    SectionHeader sub("Darks", nullptr, "Matched by temperature.", "sub");
    EXPECT_EQ(sub.label->property("role").toString(), "strong");
    EXPECT_TRUE(sub.rule()->isHidden());
    EXPECT_EQ(sub.layout()->contentsMargins().top(), 8);
    EXPECT_FALSE(sub.description->isHidden());
    EXPECT_EQ(sub.description->property("role").toString(), "caption");
}

TEST(Card, VariantPaddingAndRoomForWrappedText)
{
    // The two numbers are separate: 4 is the margin on each of the four sides, 2 the spacing
    // between items in the body.
    Card plain("plain", nullptr, 4, 2);
    EXPECT_EQ(plain.property("card").toString(), "plain");
    EXPECT_EQ(plain.body->contentsMargins(), QMargins(4, 4, 4, 4));
    EXPECT_EQ(plain.body->spacing(), 2);

    Card card;
    // A card built without a variant still carries the property, with the value "true" rather than
    // an empty one.
    EXPECT_EQ(card.property("card").toString(), "true");
    EXPECT_EQ(card.body->contentsMargins(), QMargins(12, 12, 12, 12));
    // add() hands back the widget it was given, so the label can be created in place and still be
    // measured below. The card becomes its parent and owner.
    auto* text =
        card.add(new WrappingLabel(QString("A long paragraph that has to wrap onto several lines when the card "
                                           "is narrow, and must never draw over what follows it.")));
    EXPECT_EQ(text->parentWidget(), &card);
    card.resize(140, 40);
    card.show();
    const int narrow = card.minimumHeight();
    // A 140 pixel card less 12 pixels of padding on both sides leaves 116 for the text. The card's
    // minimum must hold the text's height at 116 plus 24 for the padding above and below, or a
    // layout could squeeze the card until the lines are cut.
    EXPECT_GE(narrow, text->heightForWidth(140 - 24) + 24);
    card.resize(900, narrow);
    // Lets pending layout events run before the minimum is read again. At 900 pixels the text
    // needs fewer lines, so a minimum still at the narrow height would mean a stale value.
    QApplication::processEvents();
    EXPECT_LT(card.minimumHeight(), narrow);
}

TEST(MetricStrip, ReusesCellsForTheSameCount)
{
    MetricStrip strip;
    strip.set_metrics({{"Frames", "120"}, {"Hours", "9.5"}, {"Nights", "4"}});
    ASSERT_EQ(strip.cells().size(), 3u);
    // The first cell must not have the property at all, which is more than having it false:
    // isValid() is false only for a property that was never set.
    EXPECT_FALSE(strip.cells()[0]->property("divided").isValid());
    EXPECT_TRUE(strip.cells()[1]->property("divided").toBool());
    EXPECT_TRUE(strip.cells()[2]->property("divided").toBool());
    // These two pointers are held across the next set_metrics() call. With the count still at
    // three, the same widgets must come back with new text instead of being rebuilt.
    auto* first = strip.cells()[0];
    auto* name = first->findChild<QLabel*>("metricLabel");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "FRAMES");

    strip.set_metrics({{"Lights", "121"}, {"Hours", "9.6"}, {"Nights", "5"}});
    EXPECT_EQ(strip.cells()[0], first);
    EXPECT_EQ(name->text(), "LIGHTS");

    // Going from three metrics to two changes the count. The layout is counted as well as the
    // cells, since a leftover item would still take up room. The pointers taken earlier are not
    // read after this.
    strip.set_metrics({{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(strip.cells().size(), 2u);
    EXPECT_EQ(strip.layout()->count(), 2);
    QLabel* value = nullptr;
    // The value label is recognised by having a role set. Without such a label the pointer stays
    // null and the assertion below ends the test before it is used.
    for (auto* l : strip.cells()[1]->findChildren<QLabel*>())
        if (l->property("role").isValid()) value = l;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->property("role").toString(), "lead");

    MetricStrip prominent(nullptr, true);
    prominent.set_metrics({{"A", "1"}});
    bool title = false;
    // One label with the role is enough, so the results are collected with |= over the whole cell.
    for (auto* l : prominent.cells()[0]->findChildren<QLabel*>()) title |= l->property("role") == "title";
    EXPECT_TRUE(title);
}

TEST(WorkflowRail, StepsAndStates)
{
    // The first argument is the index of the active step counted from zero. With 1, step 0 is done
    // and shows a tick, step 1 is active and shows "2", step 2 comes next and shows "3".
    WorkflowRail rail(1, {{"Choose", "a folder"}, {"Check", "the plan"}, {"Run", "it"}});
    ASSERT_EQ(rail.steps().size(), 3u);
    const char* numbers[] = {"\u2713", "2", "3"};
    const char* states[] = {"done", "active", "next"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rail.steps()[i]->property("state").toString(), states[i]);
        EXPECT_EQ(rail.steps()[i]->findChild<QLabel*>("workflowNumber")->text(), QString::fromUtf8(numbers[i]));
    }
    EXPECT_EQ(rail.objectName(), "workflowRail");
}

TEST(StatusChip, ToneFallsBackToNeutral)
{
    StatusChip chip("kept", "good");
    EXPECT_EQ(chip.property("chip").toString(), "good");
    // An unknown tone does not leave the previous "good" in place; it resets the chip to neutral.
    chip.set_tone("purple");
    EXPECT_EQ(chip.property("chip").toString(), "neutral");
    chip.set_tone("danger");
    EXPECT_EQ(chip.tone(), "danger");
    EXPECT_EQ(StatusChip().property("chip").toString(), "neutral");
}

TEST(BlockedAction, ReasonDisablesAndShows)
{
    BlockedAction blocked(new QPushButton("Apply"));
    EXPECT_TRUE(blocked.reason_label()->isHidden());
    // One call drives both effects: a reason disables the button and shows the label. Calling it
    // without a reason, as below, undoes both.
    blocked.set_blocked("Nothing selected.");
    EXPECT_FALSE(blocked.button->isEnabled());
    EXPECT_FALSE(blocked.reason_label()->isHidden());
    EXPECT_EQ(blocked.reason_label()->text(), "Nothing selected.");
    EXPECT_EQ(blocked.reason_label()->property("role").toString(), "blocker");
    blocked.set_blocked();
    EXPECT_TRUE(blocked.button->isEnabled());
    EXPECT_TRUE(blocked.reason_label()->isHidden());
}

TEST(ElidedLabel, ShortensButKeepsTheWholeText)
{
    const QString sentence = "A sentence that is much wider than the label it has to fit into.";
    QWidget host;
    auto* label_ptr = new ElidedLabel(sentence, &host);
    ElidedLabel& label = *label_ptr;
    // Qt holds back resize events for a hidden widget until it is shown. With the host visible,
    // and no layout in it to override the size, the event arrives within resize() and the text can
    // be read on the next line.
    host.show();
    label.resize(120, 20);
    // U+2026 is the ellipsis character. text() returns the shortened form, while full_text() and
    // the tooltip keep the sentence.
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LT(label.text().size(), sentence.size());
    EXPECT_EQ(label.full_text(), sentence);
    EXPECT_EQ(label.toolTip(), sentence);
    // The hint is measured from the whole sentence, plus 2 pixels, and not from the shortened
    // text. Otherwise a label once cut short would ask only for its cut width and never get its
    // room back.
    EXPECT_EQ(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(sentence) + 2);
    EXPECT_EQ(label.minimumSizeHint().width(), 48);
    label.resize(label.sizeHint().width() + 10, 20);
    EXPECT_EQ(label.text(), sentence);
    label.setText(QString());
    EXPECT_EQ(label.text(), "");
}

TEST(WrappingLabel, MinimumHeightFollowsWidth)
{
    WrappingLabel label("one two three four five six seven eight nine ten eleven twelve");
    EXPECT_TRUE(label.wordWrap());
    EXPECT_TRUE(label.sizePolicy().hasHeightForWidth());
    EXPECT_EQ(label.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    label.resize(60, 10);
    // The minimum width is 0, so the label never stops its surroundings from getting narrower. The
    // minimum height is that of the text wrapped at the present width of 60, which the next check
    // shows to be more than one line.
    EXPECT_EQ(label.minimumSizeHint(), QSize(0, label.heightForWidth(60)));
    EXPECT_GT(label.minimumSizeHint().height(), label.fontMetrics().height());
}

// A layout keeps the minimum it read last; a label first laid out narrow and
// then widened must not keep the page around it as tall as the narrow label.
TEST(WrappingLabel, LayoutAroundItFollowsAWidening)
{
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    auto* box = new QVBoxLayout(&host);
    // Without margins the label gets the full width of the host, which the assertion on 900
    // further down relies on.
    box->setContentsMargins(0, 0, 0, 0);
    auto* label = new WrappingLabel(QString("one two three four five six seven eight nine ten eleven twelve thirteen "
                                            "fourteen fifteen sixteen seventeen eighteen nineteen twenty"),
                                    &host);
    box->addWidget(label);
    host.resize(60, 400);
    host.show();
    QCoreApplication::processEvents();
    const int narrow = box->minimumSize().height();
    host.resize(900, 400);
    // Delivers the posted layout requests first, so the minimum read below comes after the
    // relayout that the widening set off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    ASSERT_EQ(label->width(), 900);
    // The minimum may be no taller than the larger of the label's own hint and its height at 900
    // pixels. The check after it makes sure it really shrank.
    EXPECT_LE(box->minimumSize().height(), std::max(label->sizeHint().height(), label->heightForWidth(900)));
    EXPECT_LT(box->minimumSize().height(), narrow);
}

TEST(FormLayout, LevelsLabelsWithFields)
{
    keldary::test::TempDataHome home;
    theme::apply(*qApp, "dark");
    QWidget form_host;
    auto* form = new FormLayout(&form_host);
    auto* spin = new QDoubleSpinBox();
    auto* name = new QLabel("Gain");
    form->addRow(name, spin);
    // The label is made at least as tall as its field and centred vertically, which puts its text
    // level with the field's.
    EXPECT_EQ(name->minimumHeight(), spin->sizeHint().height());
    EXPECT_TRUE(name->alignment() & Qt::AlignVCenter);

    form->addRow("Offset", new QLineEdit());
    // This row was added with a plain string, so the layout created the label itself and it has to
    // be fetched from the row.
    auto* offset = qobject_cast<QLabel*>(form->itemAt(1, QFormLayout::LabelRole)->widget());
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->minimumHeight(), form->itemAt(1, QFormLayout::FieldRole)->widget()->sizeHint().height());

    // A word-wrapped label as the field can be several lines tall, so the label beside it keeps a
    // minimum of 0 and is not centred against the block.
    auto* wrapped = new QLabel("Long text");
    wrapped->setWordWrap(true);
    auto* beside = new QLabel("Notes");
    form->insertRow(0, beside, wrapped);
    EXPECT_EQ(beside->minimumHeight(), 0);

    auto* late = new QLabel("Late");
    auto* edit = new QLineEdit();
    // Three rows exist at this point, so row 99 does not and the new row becomes index 3.
    // Levelling must use that index rather than the number passed in.
    form->insertRow(99, late, edit);  // out of range: levelled as the last row
    EXPECT_EQ(late->minimumHeight(), edit->sizeHint().height());

    QWidget stacked_host;
    auto* stacked = new FormLayout(&stacked_host);
    // Set before the row is added. With labels above their fields there is nothing to level, so
    // the minimum stays 0.
    stacked->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto* above = new QLabel("Above");
    stacked->addRow(above, new QLineEdit());
    EXPECT_EQ(above->minimumHeight(), 0);
}

namespace {

// Replaces the colour choice with a prepared answer, so click() runs the button's normal path and
// returns at once. An answer that was never set is an invalid QColor, which counts as cancelling.
class ScriptedColorButton : public ColorButton {
public:
    using ColorButton::ColorButton;
    QColor answer;

protected:
    QColor choose_colour(const QColor&) override { return answer; }
};

}  // namespace

TEST(ColorButton, StoresLowerShowsUpper)
{
    ColorButton fresh;
    EXPECT_EQ(fresh.color(), "#4f8fda");
    ScriptedColorButton button("#AABBCC");
    EXPECT_EQ(button.color(), "#aabbcc");
    EXPECT_EQ(button.text(), "#AABBCC");
    EXPECT_FALSE(button.icon().isNull());
    int emitted = 0;
    QString last;
    QObject::connect(&button, &ColorButton::color_changed, [&](const QString& c) {
        ++emitted;
        last = c;
    });
    // Text that is no colour is ignored and the earlier value stays.
    button.set_color("no colour");
    EXPECT_EQ(button.color(), "#aabbcc");
    button.set_color("#102030");
    // Setting a colour from code changes it silently. The signal is kept for a colour picked
    // through a click, so code that fills in the button does not trigger its own handler.
    EXPECT_EQ(emitted, 0);
    button.answer = QColor();  // cancelled
    button.click();
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(button.color(), "#102030");
    button.answer = QColor("#FF8800");
    button.click();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(last, "#ff8800");
    EXPECT_EQ(button.text(), "#FF8800");
}

TEST(StarRating, ClicksReportDisplayFollowsSetValue)
{
    StarRating rating;
    ASSERT_EQ(rating.buttons().size(), 5u);
    EXPECT_EQ(rating.buttons()[3]->toolTip(), "4 of 5 stars");
    EXPECT_EQ(rating.buttons()[0]->objectName(), "starRatingButton");
    // Joins the button texts from left to right, so one string comparison checks how many stars
    // are filled and that they come first.
    auto stars = [&] {
        QString s;
        for (auto* b : rating.buttons()) s += b->text();
        return s;
    };
    rating.set_value(std::nullopt);
    EXPECT_EQ(stars(), QString::fromUtf8("☆☆☆☆☆"));
    rating.set_value(3);
    EXPECT_EQ(stars(), QString::fromUtf8("★★★☆☆"));
    int got = 0;
    QObject::connect(&rating, &StarRating::changed, [&](int v) { got = v; });
    // Index 3 is the fourth star, so 4 is reported while three stars stay filled. The widget does
    // not move its own display; whoever receives the signal has to call set_value().
    rating.buttons()[3]->click();
    EXPECT_EQ(got, 4);
    EXPECT_EQ(stars(), QString::fromUtf8("★★★☆☆"));
}

TEST(Glossary, EntriesAndHelpDot)
{
    EXPECT_TRUE(glossary("SQM").startsWith("Sky Quality Meter"));
    EXPECT_TRUE(glossary("ORBEL").endsWith("it knows nothing whatsoever about the weather."));
    for (const char* term : {"Bortle", "Ha", "OIII", "SII", "Hb", "RGB"})
        EXPECT_FALSE(glossary(term).isEmpty()) << term;
    // Lookup is case-sensitive, and a term that is not found gives an empty string rather than an
    // error.
    EXPECT_EQ(glossary("sqm"), "");
    EXPECT_EQ(glossary(""), "");

    HelpDot dot("SQM");
    EXPECT_EQ(dot.text(), "?");
    EXPECT_EQ(dot.size(), QSize(16, 16));
    EXPECT_EQ(dot.toolTip(), glossary("SQM"));
    EXPECT_EQ(dot.accessibleDescription(), glossary("SQM"));
    EXPECT_EQ(dot.accessibleName(), "SQM");
    EXPECT_EQ(dot.property("role").toString(), "help");
    EXPECT_EQ(dot.cursor().shape(), Qt::WhatsThisCursor);

    QWidget host;
    auto* known = new HelpDot("ORBEL", &host);
    auto* unknown = new HelpDot("nonsense", &host);
    // Showing the host also shows its children except those hidden explicitly. The dot without a
    // glossary entry staying invisible therefore means it hid itself.
    host.show();
    EXPECT_TRUE(known->isVisible());
    EXPECT_FALSE(unknown->isVisible());
}

TEST(WorkReporter, CarriesTheFourSignals)
{
    WorkReporter work;
    QStringList seen;
    // Each handler flattens its arguments into one string, so the final comparison checks values
    // and order together: "Scanning" with total 0 becomes "Scanning0".
    QObject::connect(&work, &WorkReporter::started, [&](const QString& m, int t) { seen << m + QString::number(t); });
    QObject::connect(&work, &WorkReporter::progress,
                     [&](int c, int t, const QString& n) { seen << QString("%1/%2 %3").arg(c).arg(t).arg(n); });
    QObject::connect(&work, &WorkReporter::finished, [&](const QString& m) { seen << m; });
    QObject::connect(&work, &WorkReporter::failed, [&](const QString& t, const QString& m) { seen << t + ":" + m; });
    emit work.started("Scanning", 0);
    emit work.progress(1, 3, "a.fits");
    emit work.finished("Done");
    emit work.failed("Scan", "broken");
    EXPECT_EQ(seen, QStringList({"Scanning0", "1/3 a.fits", "Done", "Scan:broken"}));
}
