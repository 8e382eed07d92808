// Design tokens, applying a design and the generated images.
#include "base/errors.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/kit_test_util.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <filesystem>
#include <memory>
#include <set>

using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// The cast is unchecked, so a QApplication must already be running when a test calls this; without
// one, instance() gives null and the reference would be invalid.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// Collects bare file names in a set, so a comparison ignores directory order but fails on an extra
// file as well as on a missing one. A folder that does not exist yet counts as empty, where
// directory_iterator would throw.
std::set<std::string> files_in(const fs::path& dir)
{
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The theme colours are shared by the whole process, so a test that ends in light would change
// what the next one sees. The destructor also runs when an ASSERT returns early. It goes to dark,
// not to the mode active before, and resets the colours only through activate, without applying a
// sheet, font or palette itself.
struct DarkAfter {
    ~DarkAfter() { theme::activate(QStringLiteral("dark")); }
};

}  // namespace

// Only the exact, case-sensitive name "light" selects the light palette; every other string tried
// here, the empty one included, lands on dark without an error.
TEST(ThemeTokens, ActivationChoosesPaletteByExactName)
{
    DarkAfter restore;
    struct Case {
        const char* mode;
        const char* background;
        const char* accent;
    } cases[] = {
        {"light", "#f4f6f9", "#376fc4"}, {"dark", "#0f1319", "#76a5f5"},  {"Light", "#0f1319", "#76a5f5"},
        {"", "#0f1319", "#76a5f5"},      {"LIGHT", "#0f1319", "#76a5f5"}, {"system", "#0f1319", "#76a5f5"},
    };
    for (const auto& c : cases) {
        theme::activate(QString::fromLatin1(c.mode));
        EXPECT_EQ(theme::BACKGROUND.name(), c.background) << c.mode;
        EXPECT_EQ(theme::ACCENT.name(), c.accent) << c.mode;
    }
}

// The three lists run in parallel by index, 14 entries each, so a token added to names needs its
// colour at the same position in both palettes. The result is dereferenced unchecked, so each name
// must be one that colour_token knows.
TEST(ThemeTokens, FullPalettesOfBothDesigns)
{
    DarkAfter restore;
    const QStringList names = {"BACKGROUND", "SURFACE",        "SURFACE_ALT",        "BORDER",           "TEXT",
                               "TEXT_MUTED", "ACCENT",         "ACCENT_SOFT",        "WARNING",          "GOOD",
                               "DANGER",     "MARK_ON_ACCENT", "ASTRONOMICAL_NIGHT", "NAUTICAL_TWILIGHT"};
    const QStringList dark = {"#0f1319", "#161c24", "#1c242f", "#2a3543", "#edf1f7", "#94a1b1", "#76a5f5",
                              "#1d2b41", "#d8ab61", "#58c48b", "#dc7878", "#0f1319", "#080a0e", "#0f1319"};
    const QStringList light = {"#f4f6f9", "#ffffff", "#edf1f6", "#d5dde8", "#1c2633", "#637286", "#376fc4",
                               "#e4edfb", "#9b681a", "#23835b", "#b84c4c", "#ffffff", "#aebfd8", "#d7e1f0"};
    theme::activate("dark");
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(theme::colour_token(names[i])->name(), dark[i]) << names[i].toStdString();
    theme::activate("light");
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(theme::colour_token(names[i])->name(), light[i]) << names[i].toStdString();
}

// These tokens repeat palette entries: MOON has the value of WARNING, TARGET that of ACCENT and
// EXPOSED that of TEXT, so in light they read #9b681a, #376fc4 and #1c2633. They must be derived
// again at each switch, while the alpha values stay fixed.
TEST(ThemeTokens, NightChartTokensFollowTheirSources)
{
    DarkAfter restore;
    theme::activate("light");
    EXPECT_EQ(theme::MOON.name(), "#9b681a");
    // QRgb is laid out as 0xAARRGGBB, so the mask compares red, green and blue alone. Opacity
    // needs its own check, as name() leaves it out too.
    EXPECT_EQ(theme::MOONLIGHT.rgb() & 0xffffff, QColor("#9b681a").rgb() & 0xffffff);
    EXPECT_EQ(theme::MOONLIGHT.alpha(), 40);
    EXPECT_EQ(theme::TARGET.name(), "#376fc4");
    EXPECT_EQ(theme::EXPOSED.name(), "#1c2633");
    EXPECT_EQ(theme::EXPOSED.alpha(), 90);
    EXPECT_EQ(theme::EXPOSED_EDGE.alpha(), 200);
    theme::activate("dark");
    EXPECT_EQ(theme::MOON.name(), "#d8ab61");
    EXPECT_EQ(theme::MOONLIGHT.alpha(), 40);
    EXPECT_EQ(theme::TARGET.name(), "#76a5f5");
    EXPECT_EQ(theme::EXPOSED_EDGE.name(), "#edf1f7");
}

TEST(ThemeTokens, LineColoursNeverChange)
{
    DarkAfter restore;
    const std::map<QString, QString> expected = {
        {"Ha", "#c87584"}, {"SII", "#bd8790"}, {"OIII", "#70aeb2"}, {"Hb", "#839fc6"}, {"RGB", "#82a998"}};
    for (const char* mode : {"dark", "light"}) {
        theme::activate(mode);
        ASSERT_EQ(theme::LINE_COLOURS.size(), expected.size());
        for (const auto& [key, colour] : expected) EXPECT_EQ(theme::LINE_COLOURS.at(key).name(), colour);
        // A line without an entry takes the accent, so this fallback does change with the design
        // while the table's own colours do not.
        EXPECT_EQ(theme::line_colour("NII"), theme::ACCENT);
    }
}

// activate changes the shared colours in place, but a QColor taken from them is a plain value.
// Code that keeps such a copy has to read the token again after a switch.
TEST(ThemeTokens, CopiesKeepTheirValueFreshReadsFollow)
{
    DarkAfter restore;
    theme::activate("dark");
    const QColor copy = theme::ACCENT;
    theme::activate("light");
    EXPECT_EQ(copy.name(), "#76a5f5");
    EXPECT_EQ(theme::ACCENT.name(), "#376fc4");
    EXPECT_EQ(theme::colour_token("ACCENT")->name(), "#376fc4");
}

// The lookup is case-sensitive and gives no value for a name that is not a colour, even when it is
// a real spacing token. The second argument is what an unknown name returns instead.
TEST(ThemeTokens, LookupByName)
{
    EXPECT_FALSE(theme::colour_token("SPACE_SM").has_value());
    EXPECT_FALSE(theme::colour_token("accent").has_value());
    EXPECT_EQ(theme::colour_token("NOPE", Qt::red), QColor(Qt::red));
    // The count equals the 14 palette names plus MOON, MOONLIGHT, TARGET, EXPOSED and
    // EXPOSED_EDGE, so a new colour token has to raise it.
    EXPECT_EQ(theme::colour_token_names().size(), 19);
    EXPECT_TRUE(theme::is_mode("light"));
    EXPECT_FALSE(theme::is_mode("Light"));
}

TEST(ThemeTokens, Scales)
{
    EXPECT_EQ(theme::SPACES[5], 16);
    EXPECT_EQ(theme::SPACES[0], 0);
    EXPECT_EQ(theme::SPACES[7], theme::SPACE_XXL);
}

// Qt tries families in order, so the given family is last and serves where neither Segoe face is
// installed. On macOS it stands alone.
TEST(ThemeTokens, FontFamiliesAskForSegoeFirstOffMac)
{
    const QStringList families = theme::font_families("DejaVu Sans");
#ifdef Q_OS_MACOS
    EXPECT_EQ(families, QStringList({"DejaVu Sans"}));
#else
    EXPECT_EQ(families, QStringList({"Segoe UI Variable Text", "Segoe UI", "DejaVu Sans"}));
#endif
}

TEST(ThemeApply, FontPaletteAndTextHeight)
{
    // apply writes images below the data folder, so the temporary home has to be in place before
    // the first call.
    keldary::test::TempDataHome home;
    theme::apply(app(), "light");
    const QFont font = QApplication::font();
    EXPECT_EQ(font.pixelSize(), 13);
    // Guards the two index reads that follow: a shorter list must stop the test here.
    ASSERT_GE(font.families().size(), 3);
    EXPECT_EQ(font.families()[0], "Segoe UI Variable Text");
    EXPECT_EQ(font.families()[1], "Segoe UI");
    QFont probe = font;
    probe.setPixelSize(13);
    EXPECT_EQ(theme::text_height(13), QFontMetrics(probe).height());
    EXPECT_EQ(theme::text_height(13), QFontMetrics(probe).ascent() + QFontMetrics(probe).descent());

    // Light is the telling mode for HighlightedText: it takes BACKGROUND, #f4f6f9, and not
    // MARK_ON_ACCENT, #ffffff. In dark both are #0f1319 and could not be told apart.
    const QPalette pal = QApplication::palette();
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Window).name(), "#f4f6f9");
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::HighlightedText).name(), "#f4f6f9");
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Highlight).name(), "#376fc4");
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text).name(), "#637286");
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::WindowText).name(), "#637286");
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Text).name(), "#1c2633");
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::ToolTipBase).name(), "#edf1f6");

    // Applying again does not grow the family list.
    theme::apply(app(), "dark");
    EXPECT_EQ(QApplication::font().families().size(), font.families().size());
}

// Starting from light forces the empty name to really switch. Comparing the whole sheet with that
// of "dark" then covers every rule, not just the few colours read here.
TEST(ThemeApply, UnknownModeIsExactlyDark)
{
    keldary::test::TempDataHome home;
    theme::apply(app(), "light");
    theme::apply(app(), "");
    EXPECT_EQ(theme::BACKGROUND.name(), "#0f1319");
    const QString dark_sheet = app().styleSheet();
    theme::apply(app(), "dark");
    EXPECT_EQ(app().styleSheet(), dark_sheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#0f1319");
}

// The colour is part of each file name, so both designs' images can lie side by side: four shapes
// in two densities make 8 files for dark and 16 once light is applied. Arrows take TEXT_MUTED,
// marks MARK_ON_ACCENT.
TEST(ThemeApply, ImagesWrittenOncePerColour)
{
    keldary::test::TempDataHome home;
    const fs::path ui = home.data_dir() / "ui";
    theme::apply(app(), "dark");
    const std::set<std::string> dark = {
        "arrow-up-94a1b1.png",   "arrow-up-94a1b1@2x.png",   "arrow-down-94a1b1.png", "arrow-down-94a1b1@2x.png",
        "check-mark-0f1319.png", "check-mark-0f1319@2x.png", "radio-mark-0f1319.png", "radio-mark-0f1319@2x.png"};
    EXPECT_EQ(files_in(ui), dark);
    theme::apply(app(), "light");
    std::set<std::string> both = dark;
    for (const char* n :
         {"arrow-up-637286.png", "arrow-up-637286@2x.png", "arrow-down-637286.png", "arrow-down-637286@2x.png",
          "check-mark-ffffff.png", "check-mark-ffffff@2x.png", "radio-mark-ffffff.png", "radio-mark-ffffff@2x.png"})
        both.insert(n);
    EXPECT_EQ(files_in(ui), both);

    // Switching back writes nothing; an existing file is trusted, whatever it holds.
    keldary::test::write_file(ui / "check-mark-0f1319.png", "not a png");
    // Taken after the light images were written and before dark returns, so an unchanged time
    // shows that this arrow was not drawn again.
    const auto before = fs::last_write_time(ui / "arrow-up-94a1b1.png");
    theme::apply(app(), "dark");
    EXPECT_EQ(keldary::test::read_file(ui / "check-mark-0f1319.png"), "not a png");
    EXPECT_EQ(fs::last_write_time(ui / "arrow-up-94a1b1.png"), before);

    // A deleted image comes back.
    fs::remove(ui / "radio-mark-0f1319@2x.png");
    theme::apply(app(), "dark");
    EXPECT_TRUE(fs::is_regular_file(ui / "radio-mark-0f1319@2x.png"));
    // The size also proves that the new file decodes, since a failed load gives an empty image. 28
    // is twice the 14 pixels of the plain version.
    EXPECT_EQ(QImage(QString::fromStdString((ui / "radio-mark-0f1319@2x.png").string())).size(), QSize(28, 28));
}

TEST(ThemeApply, ArrowsPointTheirWayAndMarksUseTheirColour)
{
    keldary::test::TempDataHome home;
    theme::activate("dark");
    const auto [up, down] = theme::stepper_arrows();
    const auto [check, radio] = theme::indicator_marks();
    EXPECT_TRUE(up.endsWith("/ui/arrow-up-94a1b1.png"));
    // The path ends up inside url() in the style sheet, where a backslash would start an escape,
    // so forward slashes are needed on each platform.
    EXPECT_FALSE(up.contains('\\'));
    const QImage up_img(up), down_img(down), radio_img(radio), check_img(check);
    ASSERT_EQ(up_img.size(), QSize(14, 14));
    // The up arrow is narrow at y 5 and wide at y 9; the down arrow the other way.
    auto width_at = [](const QImage& img, int y) {
        int n = 0;
        // Counts a pixel only when it is more than half opaque, so faint smoothed edges do not
        // widen a row.
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128;
        return n;
    };
    EXPECT_LT(width_at(up_img, 5), width_at(up_img, 8));
    EXPECT_GT(width_at(down_img, 5), width_at(down_img, 8));
    // Colours are read well inside each shape, where no smoothing blends them with the transparent
    // ground; the corner reads below check that nothing is painted outside it.
    EXPECT_EQ(QColor(up_img.pixel(7, 8)).name(), "#94a1b1");
    EXPECT_EQ(QColor(radio_img.pixel(7, 7)).name(), "#0f1319");
    EXPECT_EQ(qAlpha(radio_img.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(check_img.pixel(13, 13)), 0);
}

// The design's images only dress the controls: a data folder that cannot hold
// them never ends the start (the catalogue's own window tells the user why);
// they are drawn elsewhere and the design still applies.
TEST(ThemeApply, DataFolderThatCannotHoldUiStillAppliesTheDesign)
{
    keldary::test::TempDataHome home;
    // A plain file named ui makes it impossible to create the folder of that name, which forces
    // the fallback.
    keldary::test::write_file(home.data_dir() / "ui", "a file where the folder belongs");
    EXPECT_NO_THROW(theme::apply(app(), "dark"));
    const QString sheet = app().styleSheet();
    // Captures the first image path, with or without quotes: url("/a/b.png") and url(/a/b.png)
    // both give /a/b.png.
    const QRegularExpressionMatch image = QRegularExpression(QStringLiteral("url\\(\"?([^\")]+)")).match(sheet);
    ASSERT_TRUE(image.hasMatch()) << "the sheet names no image";
    const std::filesystem::path drawn(image.captured(1).toStdString());
    // The sheet must point at a file that exists, not merely avoid throwing, or the controls would
    // lose their arrows and marks.
    EXPECT_TRUE(std::filesystem::is_regular_file(drawn)) << drawn;
    EXPECT_TRUE(std::filesystem::is_regular_file(home.data_dir() / "ui")) << "the file in the way was left alone";
}

TEST(ThemeApply, WindowChromeIsWindowsOnly)
{
#ifndef Q_OS_WIN
    QWidget w;
    EXPECT_FALSE(theme::apply_window_chrome(&w, "dark"));
    EXPECT_FALSE(theme::apply_window_chrome(&w, "light"));
    // Off Windows the answer is false even for a null widget, so callers need no platform check of
    // their own.
    EXPECT_FALSE(theme::apply_window_chrome(nullptr));
#endif
}

namespace {

// Draws the indicator alone on a transparent 20 by 20 image, with the state as the only input that
// varies. The factory hands over ownership of the style, hence the unique_ptr.
QImage paint_item_check(QStyle::State state)
{
    std::unique_ptr<QStyle> style(theme::make_item_view_check_style());
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 20, 20);
    opt.state = state;
    // This colour belongs to neither design, so finding it in the box shows that the fill came
    // from the option's palette and not from a theme token.
    opt.palette.setColor(QPalette::Base, QColor("#123456"));
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &opt, &p, nullptr);
    // Painting has to end before the image is returned, so that no painter is still active on it.
    p.end();
    return img;
}

}  // namespace

TEST(ThemeStyle, ItemViewCheckIndicator)
{
    DarkAfter restore;
    theme::activate("dark");
    // Enabled and checked: accent fill with a tick in MARK_ON_ACCENT.
    QImage on = paint_item_check(QStyle::State_Enabled | QStyle::State_On);
    EXPECT_EQ(QColor(on.pixel(10, 4)).name(), "#76a5f5");
    bool has_mark = false;
    // Searches the whole image for one fully opaque pixel in the mark colour, so the tick may
    // change shape or position without failing the test.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            has_mark |= QColor(on.pixel(x, y)).name() == "#0f1319" && qAlpha(on.pixel(x, y)) == 255;
    EXPECT_TRUE(has_mark);
    // Enabled, unchecked: TEXT_MUTED frame on the row's Base colour.
    QImage off = paint_item_check(QStyle::State_Enabled | QStyle::State_Off);
    EXPECT_EQ(QColor(off.pixel(10, 10)).name(), "#123456");
    EXPECT_EQ(QColor(off.pixel(10, 1)).name(), "#94a1b1");
    // Disabled but checked: an empty box with a BORDER frame.
    QImage disabled = paint_item_check(QStyle::State_On);
    // The centre pixel shows the fill and the one at y 1 the top frame. Without State_Enabled the
    // check is not shown, although State_On is set.
    EXPECT_EQ(QColor(disabled.pixel(10, 10)).name(), "#123456");
    EXPECT_EQ(QColor(disabled.pixel(10, 1)).name(), "#2a3543");
    // Partly checked counts as unchecked.
    QImage partial = paint_item_check(QStyle::State_Enabled | QStyle::State_NoChange);
    EXPECT_EQ(QColor(partial.pixel(10, 10)).name(), "#123456");
}

// A sort arrow sits right after its heading's text, not at the far edge of a
// wide section; where the text leaves no room the arrow keeps its place.
TEST(ThemeStyle, HeaderSortArrowFollowsTheHeadingText)
{
    std::unique_ptr<QStyle> style(theme::make_item_view_check_style());
    // Plain Fusion supplies the reference: its arrow rectangle is the place the arrow leaves, or
    // keeps when it may not move.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont bold = QApplication::font();
    // The text is measured in the heavier weight, which may run wider than the regular metrics put
    // in the option, so the arrow must clear a heading drawn in DemiBold.
    bold.setWeight(QFont::DemiBold);
    struct Case {
        const char* name;
        int width;
        QString text;
        Qt::Alignment align;
        bool moved;
    } cases[] = {
        {"wide, centred", 400, QStringLiteral("Name"), Qt::AlignHCenter | Qt::AlignVCenter, true},
        {"wide, left-aligned", 400, QStringLiteral("Name"), Qt::AlignLeft | Qt::AlignVCenter, true},
        {"text fills the section", 60, QStringLiteral("Filter / exposure"), Qt::AlignHCenter | Qt::AlignVCenter, false},
        {"no text", 400, QString(), Qt::AlignHCenter | Qt::AlignVCenter, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStyleOptionHeader opt;
        // No header view fills this option, so what the style is to work from, such as section
        // size, text, alignment and sort direction, is set by hand.
        opt.rect = QRect(0, 0, c.width, 30);
        opt.text = c.text;
        opt.textAlignment = c.align;
        opt.orientation = Qt::Horizontal;
        opt.state = QStyle::State_Horizontal | QStyle::State_Enabled;
        opt.sortIndicator = QStyleOptionHeader::SortDown;
        opt.fontMetrics = QFontMetrics(QApplication::font());
        const QRect edge = fusion->subElementRect(QStyle::SE_HeaderArrow, &opt, nullptr);
        const QRect arrow = style->subElementRect(QStyle::SE_HeaderArrow, &opt, nullptr);
        EXPECT_EQ(arrow.size(), edge.size());
        if (!c.moved) {
            EXPECT_EQ(arrow, edge);
            continue;
        }
        const QRect label = fusion->subElementRect(QStyle::SE_HeaderLabel, &opt, nullptr);
        const int text = QFontMetrics(bold).horizontalAdvance(c.text);
        // Centred text starts at left + (width - text) / 2 and so ends at left + (width + text) /
        // 2. With a label at 4, 380 wide, and text of 40, that is 214; left-aligned it is 44.
        const int text_end =
            (c.align & Qt::AlignHCenter) ? label.left() + (label.width() + text) / 2 : label.left() + text;
        // Together the bounds leave a gap of at most 8 pixels: for a text end of 214 the arrow may
        // start from 215 to 222.
        EXPECT_GT(arrow.left(), text_end);      // clear of the text
        EXPECT_LE(arrow.left(), text_end + 8);  // and beside it
        EXPECT_LT(arrow.right(), edge.left());  // far from the edge it had
    }
}
