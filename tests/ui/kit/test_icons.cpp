// Drawn icons: sizes, colours, kinds.
#include "base/errors.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include "support/kit_test_util.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <set>

using namespace keldary::ui;

namespace {

// Renders the kit's icons into images and judges them by their pixels. The helpers find the colour
// of the strongest strokes, compare it with an expected colour and count exact matches inside a
// rectangle. The active design is shared by the whole process, so tests that switch it hold an
// object that returns to dark at the end.
QImage image_of(const QIcon& icon, int size) { return icon.pixmap(size, size).toImage(); }

// The colour an icon's strokes are drawn in: the colour of its most opaque
// pixels (thin antialiased diagonals never reach full alpha everywhere).
std::set<QRgb> stroke_colours(const QImage& source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    int best = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) best = std::max(best, qAlpha(img.pixel(x, y)));
    std::set<QRgb> out;
    // Below an alpha of 200 the pixels are too faint to name a colour. The empty set makes
    // strokes_are() fail, so a blank icon cannot pass.
    if (best < 200) return out;
    // A second pass is needed because the highest alpha is known only after the first. The mask
    // drops the alpha and leaves plain red, green and blue.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == best) out.insert(img.pixel(x, y) & 0xffffff);
    return out;
}

// True when the strokes are drawn in `colour` (premultiplied storage may be off by a unit or two).
bool strokes_are(const QImage& img, const QColor& colour)
{
    const auto colours = stroke_colours(img);
    if (colours.empty()) return false;
    for (QRgb c : colours)
        if (std::abs(qRed(c) - colour.red()) > 3 || std::abs(qGreen(c) - colour.green()) > 3 ||
            std::abs(qBlue(c) - colour.blue()) > 3)
            return false;
    return true;
}

int count_rgb(const QImage& source, QRgb rgb, const QRect& area)
{
    // The area must lie inside the image, since every pixel in it is read without a bounds check.
    // Only fully opaque pixels count, which leaves out blended edges.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(img.pixel(x, y)) == 255 && (img.pixel(x, y) & 0xffffff) == rgb) ++n;
    return n;
}

// Restores the dark design from a destructor, so it also happens when a failed ASSERT leaves the
// test early.
struct DarkAfter {
    ~DarkAfter() { theme::activate(QStringLiteral("dark")); }
};

}  // namespace

TEST(Icons, EveryNavigationKindDrawsInMutedText)
{
    DarkAfter restore;
    EXPECT_EQ(navigation_kinds().size(), 15);
    for (const char* mode : {"dark", "light"}) {
        theme::activate(mode);
        for (const QString& kind : navigation_kinds()) {
            const QIcon icon = navigation_icon(kind);
            const QImage img = image_of(icon, 18);
            ASSERT_EQ(img.size(), QSize(18, 18)) << kind.toStdString();
            EXPECT_TRUE(strokes_are(img, theme::TEXT_MUTED)) << kind.toStdString();
            // A transparent corner shows that the icon is drawn without a background of its own.
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << kind.toStdString();
        }
    }
    theme::activate("dark");
    // The loop compares with the theme's own colour, so it would follow a changed theme. This
    // fixed value pins the dark one.
    EXPECT_TRUE(
        strokes_are(image_of(navigation_icon("overview"), 18), QColor::fromRgb(QColor("#94a1b1").rgb() & 0xffffff)));
}

TEST(Icons, SameGlyphForProjectsAndFolders)
{
    EXPECT_EQ(image_of(navigation_icon("projects"), 18), image_of(navigation_icon("folders"), 18));
    EXPECT_NE(image_of(navigation_icon("projects"), 18), image_of(navigation_icon("nights"), 18));
}

TEST(Icons, GivenColourAndDesignAtRequestTime)
{
    DarkAfter restore;
    theme::activate("dark");
    // Both icons are rendered only after the switch to light, yet the first keeps the dark colour:
    // the colour is fixed when the icon is requested. After a change of design, icons have to be
    // requested again.
    const QIcon before = navigation_icon("safety");
    theme::activate("light");
    const QIcon after = navigation_icon("safety");
    EXPECT_TRUE(strokes_are(image_of(before, 18), QColor::fromRgb(QColor("#94a1b1").rgb() & 0xffffff)));
    EXPECT_TRUE(strokes_are(image_of(after, 18), QColor::fromRgb(QColor("#637286").rgb() & 0xffffff)));
    EXPECT_TRUE(strokes_are(image_of(navigation_icon("settings", QColor("#ff0000")), 18), QColor::fromRgb(0xff0000)));
}

TEST(Icons, PreferenceIcons)
{
    DarkAfter restore;
    theme::activate("dark");
    for (const QString& kind : preference_kinds()) EXPECT_EQ(image_of(preference_icon(kind), 28).size(), QSize(28, 28));
    EXPECT_TRUE(
        strokes_are(image_of(preference_icon("light"), 28), QColor::fromRgb(QColor("#edf1f7").rgb() & 0xffffff)));
    theme::activate("light");
    EXPECT_TRUE(
        strokes_are(image_of(preference_icon("dark"), 28), QColor::fromRgb(QColor("#1c2633").rgb() & 0xffffff)));

    // "system" has no badge; "de" and "en" cover the globe's lower right with a SURFACE badge.
    theme::activate("dark");
    const QImage system = image_of(preference_icon("system"), 28);
    const QImage de = image_of(preference_icon("de"), 28);
    const QImage en = image_of(preference_icon("en"), 28);
    // Covers x 10 to 26 and y 14 to 25 of the 28 pixel icon, 204 pixels in all. More than 60 of
    // them must have the surface colour when a badge is there, and none without it.
    const QRect badge(10, 14, 17, 12);
    const QRgb surface = theme::SURFACE.rgb() & 0xffffff;
    EXPECT_EQ(count_rgb(system, surface, badge), 0);
    EXPECT_GT(count_rgb(de, surface, badge), 60);
    EXPECT_GT(count_rgb(en, surface, badge), 60);
    EXPECT_NE(de, en);
    EXPECT_EQ(system.pixel(5, 8), de.pixel(5, 8));  // the globe above the badge is the same
}

TEST(Icons, UnknownKindsRaiseNamingTheKind)
{
    // Written as try and catch because the message is checked too. FAIL() is reached only if
    // nothing was thrown.
    try {
        navigation_icon("filters");
        FAIL();
    } catch (const keldary::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("filters"), std::string::npos);
    }
    EXPECT_THROW(preference_icon("fr"), keldary::ValueError);
    // "overview" is a valid navigation kind, so this shows that the two lists are kept apart.
    EXPECT_THROW(preference_icon("overview"), keldary::ValueError);
}
