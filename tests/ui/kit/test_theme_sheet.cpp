// The generated style sheet: order, substitution and what it does to widgets.
#include "support/test_support.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include "support/kit_test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

using namespace keldary::ui;

namespace {

// The cast is unchecked, so the test program must have created a full QApplication before any test
// calls this.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// Positions have gaps, so a rule is searched for by its number and not taken by index. An unknown
// number throws, which ends the test with a message instead of comparing the wrong rule.
const theme::SheetRule& rule(int position)
{
    for (const auto& r : theme::sheet_rules())
        if (r.position == position) return r;
    throw std::runtime_error("no rule at " + std::to_string(position));
}

// The tests that use these paths only compare text, so no file has to exist there. Rule 183 gives
// back the up arrow and rule 265 the check mark.
const theme::SheetImages kImages{"/data/ui/arrow-up-94a1b1.png", "/data/ui/arrow-down-94a1b1.png",
                                 "/data/ui/check-mark-0f1319.png", "/data/ui/radio-mark-0f1319.png"};
// Five different values, so that a rule which takes the wrong height shows it in its text: 29
// comes back in rule 193, 27 in rule 275, 20 in rule 317 and 21 in rule 161.
const theme::DerivedHeights kHeights{29, 25, 27, 20, 21};

// Colours come from the design that is active at the moment of the call, so a test activates one
// first. A string rendered earlier does not change with a later switch.
QString rendered(int position) { return theme::render_rule(rule(position), kHeights, kImages); }

// The active design outlives a single test. The destructor also runs when an ASSERT leaves the
// test early, so the tests that follow find the dark design.
struct DarkAfter {
    ~DarkAfter() { theme::activate(QStringLiteral("dark")); }
};

}  // namespace

// A position is a rule's lasting number, not its index. The numbers run from 1 to 368 with 19 left
// out (74 to 86, 163 to 167, and 305), which gives 368 - 19 = 349 rules. Adding or removing a rule
// means changing the count, and the gaps or the last position with it.
TEST(StyleSheet, RulePositionsAndCount)
{
    const auto& rules = theme::sheet_rules();
    // This has to stop the test on failure, because front() and back() below need a list that is
    // not empty.
    ASSERT_EQ(rules.size(), 349u);
    // Strictly ascending also rules out two rules with the same position.
    for (size_t i = 1; i < rules.size(); ++i) EXPECT_LT(rules[i - 1].position, rules[i].position);
    EXPECT_EQ(rules.front().position, 1);
    EXPECT_EQ(rules.back().position, 368);
    // Starts with every number up to 368 and strikes out those in use; what remains must be
    // exactly the known gaps.
    std::set<int> unused;
    for (int p = 1; p <= 368; ++p) unused.insert(p);
    for (const auto& r : rules) unused.erase(r.position);
    std::set<int> expected_gaps = {163, 164, 165, 166, 167, 305};
    for (int p = 74; p <= 86; ++p) expected_gaps.insert(p);
    EXPECT_EQ(unused, expected_gaps);

    // Rules by what they address: 138 named widgets, 115 component kinds, and the rest.
    int component = 0, technique = 0;
    // A technique tone is a property of its own and not a component, yet it counts among the 115,
    // so the two counters are added before the comparison.
    for (const auto& r : rules) {
        const QString sel = QString::fromLatin1(r.selector);
        // These two focus rules name a component in their selector but are counted with the rest,
        // so they are left out by the start of their selector.
        if (sel.contains("[component=") && !sel.startsWith("QTreeWidget[component=\"catalog-tree\"]:focus") &&
            !sel.startsWith("QToolButton[component=\"catalog-breadcrumb\"]:focus"))
            ++component;
        if (sel.contains("techniqueTone")) ++technique;
    }
    EXPECT_EQ(component + technique, 115);
}

// Renders the whole sheet instead of single rules, so a token that nothing replaces is found in
// whichever rule it stands.
TEST(StyleSheet, EveryRuleSubstitutesInBothDesigns)
{
    DarkAfter restore;
    for (const char* mode : {"dark", "light"}) {
        theme::activate(mode);
        // The pattern below looks for two or more capitals that run up to a semicolon or blank, as
        // a leftover \"SURFACE_ALT;\" would. The OIII in the selector of rule 99 does not match,
        // since a quote follows it.
        const QString sheet = theme::build_style_sheet(kHeights, kImages);
        // No token name survives; every colour is #rrggbb in lower case.
        EXPECT_FALSE(sheet.contains(QRegularExpression("[A-Z]{2,}_?[A-Z]*[;\\s]")))
            << sheet.toStdString().substr(0, 200);
        // The hex digits must end at a word boundary, which keeps object names out: in
        // #dashboardTask the run stops after \"da\" with a letter behind it. A match is 7
        // characters long, the # and six digits.
        const auto colours = QRegularExpression("#[0-9a-fA-F]+\\b").globalMatch(sheet);
        // next() changes the iterator, so a copy that is not const is walked.
        QRegularExpressionMatchIterator it = colours;
        int n = 0;
        while (it.hasNext()) {
            const QString c = it.next().captured(0);
            EXPECT_EQ(c.size(), 7) << c.toStdString();
            EXPECT_EQ(c, c.toLower());
            ++n;
        }
        // Without a lower bound the loop above would also pass on a sheet in which no colour was
        // found.
        EXPECT_GT(n, 300);
        // A rule opens one block however many selectors it lists, so the opening braces count the
        // rules.
        EXPECT_EQ(sheet.count(" { "), 349);
        // The divider sits between the named half and the role-addressed half.
        const int divider = sheet.indexOf("/*");
        // The two selectors belong to rules 188 and 189, the neighbours on either side of the
        // divider. If the divider were missing, indexOf would give -1 and this check would fail.
        EXPECT_GT(divider, sheet.indexOf("QPushButton:disabled { "));
        EXPECT_LT(divider, sheet.indexOf("QPushButton[component=\"primary-action\"] { "));
    }
}

// The disabled colour is read out of one rule and expected in another, so the test holds in both
// designs without naming a colour.
TEST(StyleSheet, DisabledToolbarActionsComboDropDownAndDialogButtons)
{
    DarkAfter restore;
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        theme::activate(mode);
        // A disabled toolbar action takes the disabled push button's text colour.
        const QString disabled_button = rendered(188);
        // \"color: \" is 7 characters long, and the #rrggbb after it is 7 more. The text colour is
        // the first declaration of rule 188, so the first hit is the right one.
        const QString colour = disabled_button.mid(disabled_button.indexOf("color: ") + 7, 7);
        EXPECT_EQ(rendered(363),
                  "QToolBar#mainToolbar QToolButton:disabled { background: transparent; color: " + colour + " }");
        // The drop-down is the sheet's own: no platform square in the rounded corner.
        EXPECT_TRUE(rendered(364).contains("background: transparent; border: 0"));
        EXPECT_TRUE(rendered(365).startsWith("QComboBox::down-arrow { image: url("));
        // This is Qt's style sheet property for icons on the standard buttons of a dialog; 0 turns
        // them off.
        EXPECT_EQ(rendered(366), "QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0 }");
        // A menu's arrow on a tool button sits centred at its right, clear of the text.
        EXPECT_TRUE(rendered(367).startsWith("QToolButton::menu-indicator { image: url("));
        EXPECT_TRUE(rendered(367).endsWith("subcontrol-origin: padding; subcontrol-position: center right }"));
        // Qt compares the enum property by its number, and 2 is InstantPopup. The extra padding
        // makes room for the arrow that rule 367 places at the right.
        EXPECT_EQ(rendered(368), "QToolButton[popupMode=\"2\"] { padding-right: 16px }");
    }
}

// Compares whole rules, so a changed token, a lost declaration or a different order of
// declarations all show up.
TEST(StyleSheet, BaseWidgetRulesDarkAndLight)
{
    DarkAfter restore;
    theme::activate("dark");
    EXPECT_EQ(rendered(1), "QMainWindow::separator { background: #2a3543; width: 1px; height: 1px }");
    EXPECT_EQ(rendered(3), "QMenuBar { background: #161c24; border-bottom: 1px solid #2a3543 }");
    EXPECT_EQ(rendered(7), "QMenu::item { padding: 8px 24px 8px 12px; border-radius: 6px }");
    // The sheet holds a colour derived from a token here. The test derives it with the same Qt
    // call, which spares it a hand-computed value that could differ by rounding.
    EXPECT_EQ(rendered(15), "QTableView::item:hover { background: " + QColor("#1c242f").lighter(108).name() + " }");
    EXPECT_EQ(rendered(16),
              "QHeaderView::section { background: #161c24; color: #94a1b1; border: 0; border-bottom: "
              "1px solid #2a3543; padding: 8px; font-weight: 600 }");
    EXPECT_EQ(rendered(183),
              "QAbstractSpinBox::up-arrow { image: url(\"/data/ui/arrow-up-94a1b1.png\"); width: 14px; "
              "height: 14px }");
    EXPECT_EQ(rendered(188),
              "QPushButton:disabled { color: " + QColor("#94a1b1").darker(125).name() + "; background: #161c24 }");
    EXPECT_EQ(rendered(244),
              "QLabel[role=\"help\"] { color: #94a1b1; background: #1c242f; border: 1px solid #2a3543; "
              "border-radius: 6px; font-size: 11px; font-weight: 700 }");
    EXPECT_EQ(rendered(265), "QCheckBox::indicator:checked { image: url(\"/data/ui/check-mark-0f1319.png\") }");
    EXPECT_EQ(rendered(340), "QLabel[chip=\"good\"] { color: #58c48b; border-color: #58c48b }");
    // A focused table matches this rule and rule 350 with equal weight, so the later one wins: the
    // table gets a 1px border and no outline, where other item views get the 2px outline. Moving
    // 351 before 350 would reverse that.
    EXPECT_EQ(rendered(351), "QTableView:focus { outline: 0; border: 1px solid #76a5f5 }");
    EXPECT_EQ(rendered(350),
              "QCheckBox:focus, QRadioButton:focus, QTabBar::tab:focus, QAbstractItemView:focus { "
              "outline: 2px solid #76a5f5 }");
    EXPECT_EQ(rendered(357),
              "QScrollBar::handle:vertical:hover { background: " + QColor("#94a1b1").darker(135).name() + " }");
    EXPECT_EQ(rendered(348), "QLabel[role=\"blocker\"] { color: #d8ab61; font-size: 12px }");

    // Rendering again after the switch is enough to get the new palette: the menu bar of rule 3
    // goes from #161c24 to #ffffff, while its widths and structure stay.
    theme::activate("light");
    EXPECT_EQ(rendered(3), "QMenuBar { background: #ffffff; border-bottom: 1px solid #d5dde8 }");
    EXPECT_EQ(rendered(12),
              "QTreeView, QTableView { background: #ffffff; alternate-background-color: #edf1f6; "
              "gridline-color: #d5dde8; selection-background-color: #e4edfb; selection-color: #1c2633 }");
    EXPECT_EQ(rendered(216),
              "QFrame[card=\"true\"], QWidget[card=\"true\"] { background: #ffffff; border: 1px solid "
              "#d5dde8; border-radius: 8px }");
    EXPECT_EQ(rendered(251), "QLabel[role=\"lead\"] { color: #1c2633; font-size: 15px; font-weight: 600 }");
    EXPECT_EQ(rendered(267),
              "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: #edf1f6; "
              "border-color: #d5dde8 }");
    EXPECT_EQ(rendered(362),
              "QToolTip { background: #edf1f6; color: #1c2633; border: 1px solid #d5dde8; padding: 4px }");
}

TEST(StyleSheet, ComponentRulesDarkAndLight)
{
    DarkAfter restore;
    theme::activate("dark");
    EXPECT_EQ(rendered(189),
              "QPushButton[component=\"primary-action\"] { background: #76a5f5; color: #0f1319; "
              "font-weight: 600; border: 0; padding: 8px 12px }");
    EXPECT_EQ(rendered(190),
              "QPushButton[component=\"primary-action\"]:hover { background: " + QColor("#76a5f5").lighter(110).name() +
                  " }");
    // The min-height of 29px comes from kHeights, while the padding is a fixed part of the rule.
    EXPECT_EQ(rendered(193),
              "QListWidget[component=\"settings-categories\"]::item { border-radius: 6px; color: "
              "#94a1b1; min-height: 29px; padding: 8px 12px }");
    // The same derived height, 27, serves as minimum height and minimum width, so the button stays
    // square when the font changes.
    EXPECT_EQ(rendered(275),
              "QToolButton[component=\"catalog-nav-button\"] { background: #1c242f; border: 1px solid "
              "#2a3543; border-radius: 6px; color: #edf1f7; font-size: 15px; min-height: 27px; "
              "min-width: 27px; padding: 0 }");
    EXPECT_EQ(rendered(311), "QLabel[techniqueTone=\"red\"], QLabel[techniqueTone=\"ha\"] { color: #d94f55 }");
    EXPECT_EQ(rendered(317),
              "QToolButton[component=\"status-pill\"] { background: transparent; border: 1px solid "
              "#2a3543; border-radius: 10px; color: #94a1b1; font-size: 12px; min-height: 20px; "
              "padding: 0 8px }");
    EXPECT_EQ(rendered(232),
              "QFrame[component=\"session-block\"][complete=\"false\"] { border-left: 3px solid #dc7878 }");

    theme::activate("light");
    EXPECT_EQ(rendered(206),
              "QToolButton[component=\"planner-mode\"]:checked { background: #376fc4; color: #f4f6f9; "
              "font-weight: 700 }");
    EXPECT_EQ(rendered(283),
              "QToolButton[component=\"catalog-menu-button\"][variant=\"accent\"] { background: "
              "#e4edfb; color: #376fc4 }");
    // Word for word the text expected in the dark design above: this tone keeps one colour in
    // both.
    EXPECT_EQ(rendered(311), "QLabel[techniqueTone=\"red\"], QLabel[techniqueTone=\"ha\"] { color: #d94f55 }");
    EXPECT_EQ(rendered(316), "QLabel[techniqueTone=\"muted\"] { color: #637286 }");
    EXPECT_EQ(rendered(337),
              "QToolButton[component=\"analysis-scope-pill\"]:checked { border-color: #23835b; color: "
              "#23835b }");
}

TEST(StyleSheet, NamedWidgetRulesDarkAndLight)
{
    DarkAfter restore;
    theme::activate("dark");
    EXPECT_EQ(rendered(17),
              "QTreeWidget#mainNavigation { background: #0f1319; border: 0; outline: 0; padding: 12px 8px }");
    EXPECT_EQ(rendered(25),
              "QToolBar#mainToolbar { background: #161c24; border: 0; border-bottom: 1px solid #2a3543; "
              "padding: 8px 12px; spacing: 10px }");
    // The colours of this line are the same in the light half below; they do not follow the
    // design.
    EXPECT_EQ(rendered(99), "QLabel#nightWindowLine[line=\"OIII\"] { color: #83c4c8; border-color: #70aeb2 }");
    EXPECT_EQ(rendered(107),
              "QToolButton#starRatingButton { border: 0; background: transparent; color: #d39b27; "
              "font-size: 18px; padding: 2px }");
    // Minimum and maximum are equal in both directions, which fixes the number's box at 21 by 21.
    // All four have to take the same height, or the box would stop being square.
    EXPECT_EQ(rendered(161),
              "QLabel#workflowNumber { border: 1px solid #2a3543; border-radius: 10px; min-width: 21px; "
              "max-width: 21px; min-height: 21px; max-height: 21px }");
    EXPECT_EQ(rendered(221), "QLabel#taskGlyph { color: #76a5f5; font-size: 22px; min-width: 32px }");
    EXPECT_EQ(rendered(347), "QLabel#emptyStateGlyph { color: #2a3543; font-size: 28px }");

    theme::activate("light");
    // The 2px top border is what pushes the content down in the test on widened borders at the end
    // of this file.
    EXPECT_EQ(rendered(42), "QFrame#dashboardTask[state=\"attention\"] { border-top: 2px solid #9b681a }");
    EXPECT_EQ(rendered(56),
              "QPushButton#nightAssessmentAction { background: #e4edfb; border: 1px solid #376fc4; "
              "border-radius: 6px; color: #1c2633; font-weight: 600; min-height: 29px; padding: 2px 12px }");
    EXPECT_EQ(rendered(99), "QLabel#nightWindowLine[line=\"OIII\"] { color: #83c4c8; border-color: #70aeb2 }");
    EXPECT_EQ(rendered(155),
              "QTabWidget#projectTabs QTabBar::tab:selected { background: #ffffff; border-bottom: 2px "
              "solid #376fc4; color: #1c2633 }");
    EXPECT_EQ(rendered(171),
              "QTabWidget#workspaceTabs QTabBar::tab:selected { background: #e4edfb; border-bottom: 2px "
              "solid #376fc4; color: #1c2633 }");
}

// With text heights of 17, 19 and 16 for the font sizes 13, 15 and 12, the formulas give 17 + 12 =
// 29, 17 + 8 = 25, 19 + 8 = 27, 16 + 4 = 20 and 17 + 4 = 21, the numbers in kHeights. Real fonts
// differ between machines, so the test measures them instead of expecting fixed numbers.
TEST(StyleSheet, DerivedHeightsFollowTheFont)
{
    // apply() places the mark images under the data home, so the temporary one has to exist before
    // the call.
    keldary::test::TempDataHome home;
    theme::apply(app(), "dark");
    const auto h = theme::derived_heights();
    EXPECT_EQ(h.control, theme::text_height(13) + 12);
    EXPECT_EQ(h.control_compact, theme::text_height(13) + 8);
    EXPECT_EQ(h.control_lead_compact, theme::text_height(15) + 8);
    EXPECT_EQ(h.pill, theme::text_height(12) + 4);
    EXPECT_EQ(h.badge, theme::text_height(13) + 4);
    const QString sheet = app().styleSheet();
    // Shows that apply() puts the measured height into the sheet it installs, and not only that
    // the formula is right.
    EXPECT_TRUE(sheet.contains(QString("QLabel#workflowNumber { border: 1px solid #2a3543; border-radius: 10px; "
                                       "min-width: %1px;")
                                   .arg(h.badge)));
}

TEST(StyleSheet, UrlsAreQuotedAndEscaped)
{
    // Without the quotes, the bracket that closes \"(x)\" would end the url early.
    EXPECT_EQ(theme::css_url("/home/a b/(x)/ui/c.png"), "url(\"/home/a b/(x)/ui/c.png\")");
    // A quote inside the path would end the string, so it gets a backslash in front of it.
    EXPECT_EQ(theme::css_url("/q\"uote/ui/c.png"), "url(\"/q\\\"uote/ui/c.png\")");
}

namespace {

// Renders a checked check box and tells whether the mark image shows: pixels of
// MARK_ON_ACCENT inside the ACCENT indicator.
bool check_mark_visible()
{
    // The box takes its look from the application's style sheet, so theme::apply() must have run
    // before.
    QCheckBox box("x");
    box.setChecked(true);
    box.resize(60, 30);
    // grab() polishes and draws the widget without showing it.
    QImage img = box.grab().toImage();
    int mark = 0;
    // Only the 24 columns at the left, where the indicator sits, are searched. Names are compared
    // exactly, so blended pixels at the edges of the mark do not count.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < 24 && x < img.width(); ++x)
            if (QColor(img.pixel(x, y)).name() == theme::MARK_ON_ACCENT.name()) ++mark;
    // Asks for more than three pixels, so that a few stray ones do not pass for a mark.
    return mark > 3;
}

}  // namespace

// The sheet's text alone does not prove that Qt can load the image, so the test checks both the
// path in the sheet and the drawn mark.
TEST(StyleSheet, ImagesLoadFromAFolderWithBlanksAndParentheses)
{
    keldary::test::TempDataHome home;
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    const std::filesystem::path odd = home.root() / "my data (copy)";
    std::filesystem::create_directories(odd);
    // Must come before apply(), which builds the image paths from the data home it finds then.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(odd.string()));
    theme::apply(app(), "light");  // MARK_ON_ACCENT white on ACCENT
    EXPECT_TRUE(app().styleSheet().contains("my data (copy)/keldary/ui/check-mark-ffffff.png\")"));
    EXPECT_TRUE(check_mark_visible());
    qputenv("XDG_DATA_HOME", old);
}

TEST(StyleSheet, RolesTonesAndChipsOnLabels)
{
    keldary::test::TempDataHome home;
    theme::apply(app(), "dark");
    QLabel lead("Lead");
    lead.setProperty("role", "lead");
    lead.setProperty("tone", "good");
    // The attribute selectors are matched when a widget is polished. This label is never shown, so
    // without the call it would still have its default font and colour.
    lead.ensurePolished();
    EXPECT_EQ(lead.font().pixelSize(), 15);
    EXPECT_EQ(lead.font().weight(), QFont::DemiBold);
    // The lead role sets a text colour as well (rule 251). The tone has to win over it, while size
    // and weight stay those of the role.
    EXPECT_EQ(lead.palette().color(QPalette::WindowText).name(), "#58c48b");

    QLabel chip("chip");
    chip.setProperty("chip", "neutral");
    chip.ensurePolished();
    EXPECT_EQ(chip.palette().color(QPalette::WindowText).name(), "#94a1b1");
    EXPECT_EQ(chip.font().pixelSize(), 11);
}

// A design switch replaces the sheet under widgets that are already shown; what
// they look like afterwards must be what a start in that design gives.
TEST(StyleSheet, SwitchedDesignLooksLikeAFreshStartInIt)
{
    keldary::test::TempDataHome home;
    DarkAfter restore;
    // Starts in `from`, shows a few styled widgets, switches to `to`.
    const auto grab = [](const char* from, const char* to) {
        // Drops the sheet left by the previous grab, so that each run begins from the same state.
        app().setStyleSheet(QString());
        theme::apply(app(), QString::fromLatin1(from));
        // The layouts hand the widgets below to this window or the group box as children, so they
        // go when it leaves the scope.
        QWidget window;
        window.resize(360, 240);
        auto* layout = new QVBoxLayout(&window);
        auto* group = new QGroupBox(QStringLiteral("Group"));
        auto* inner = new QVBoxLayout(group);
        auto* lead = new QLabel(QStringLiteral("Lead"));
        lead->setProperty("role", "lead");
        lead->setProperty("tone", "good");
        inner->addWidget(lead);
        auto* chip = new QLabel(QStringLiteral("chip"));
        chip->setProperty("chip", "neutral");
        inner->addWidget(chip);
        inner->addWidget(new QLineEdit(QStringLiteral("text")));
        inner->addWidget(new QCheckBox(QStringLiteral("check")));
        layout->addWidget(group);
        layout->addWidget(new QPushButton(QStringLiteral("Button")));
        // The widgets must be shown and polished in the first design before the switch; otherwise
        // the second sheet would be the first one they see, and nothing would be tested.
        window.show();
        QCoreApplication::processEvents();
        theme::apply(app(), QString::fromLatin1(to));
        QCoreApplication::processEvents();
        return window.grab().toImage();
    };
    for (const auto& [from, to] : {std::pair{"dark", "light"}, std::pair{"light", "dark"}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        // For dark to light, the left side starts dark and switches, and the right side starts
        // light and applies light again. Both take the same steps, so the starting design is the
        // only difference. The images are compared pixel by pixel.
        EXPECT_EQ(grab(from, to), grab(to, to));
    }
}

// A property that selects a wider border moves the content inside the frame,
// as it sits after a start with the property set.
TEST(StyleSheet, APropertyThatWidensABorderMovesTheContent)
{
    keldary::test::TempDataHome home;
    theme::apply(app(), "dark");
    // Gives the label's top edge inside the card, with the property set either before the card is
    // first shown or afterwards.
    const auto content_top = [](bool set_before_show) {
        QFrame card;
        // Rule 42 applies only to a frame with this object name.
        card.setObjectName(QStringLiteral("dashboardTask"));
        auto* layout = new QVBoxLayout(&card);
        // With no margins of its own, the layout leaves the label's position to the frame's
        // border.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QStringLiteral("Task"));
        layout->addWidget(label);
        if (set_before_show) card.setProperty("state", QStringLiteral("attention"));
        card.show();
        QCoreApplication::processEvents();
        // Qt does not match attribute selectors again when a dynamic property changes, so a plain
        // setProperty() would not be enough on a card that is already shown. Before the first show
        // it is, as in the line above.
        if (!set_before_show) theme::set_style_property(&card, "state", QStringLiteral("attention"));
        QCoreApplication::processEvents();
        return label->y();
    };
    EXPECT_EQ(content_top(false), content_top(true));
}
