#include "ui/kit/spotlight_geometry.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace keldary::ui::spotlight;

namespace {

struct PlacementCase {
    const char* name;
    QSize overlay;
    QSize panel;
    std::vector<QRect> targets;
    QPoint expected;
};

}  // namespace

TEST(SpotlightPlacement, FollowsTheFourCandidateRule)
{
    const std::vector<PlacementCase> cases = {
        {"no targets: centred in the area", {1200, 800}, {420, 300}, {}, {389, 249}},
        // Spot (492,92)-(607,147): centred under it, the gap below the halo.
        {"room below", {1200, 800}, {420, 300}, {QRect(500, 100, 100, 40)}, {339, 163}},
        // Spot top 732: the panel's lower edge 715 sits 16 px above the halo.
        {"bottom edge: above", {1200, 800}, {420, 300}, {QRect(550, 740, 100, 40)}, {389, 416}},
        // Target at the right edge, middle height: below and above leave the area,
        // so the panel goes to the left.
        {"right edge, tall panel: left", {1200, 600}, {420, 400}, {QRect(1100, 250, 80, 40)}, {656, 69}},
        // No candidate fits inside; the clamped "below" panel clears the target.
        {"corner: clamped clear", {800, 600}, {420, 300}, {QRect(0, 0, 60, 60)}, {16, 83}},
        // Nothing can clear the target: the clamped "below" candidate.
        {"corner, no room: clamped below", {500, 400}, {420, 300}, {QRect(0, 0, 100, 100)}, {16, 83}},
        // Beside the last target; below and above leave the area.
        {"two targets: beside the last",
         {1200, 800},
         {420, 300},
         {QRect(100, 100, 200, 40), QRect(100, 300, 200, 40)},
         {323, 169}},
        // Below the last would cover the first target, so it goes to the right.
        {"two targets: clear of both",
         {1200, 800},
         {420, 300},
         {QRect(500, 400, 100, 40), QRect(500, 200, 100, 40)},
         {623, 69}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_panel(QRect(QPoint(0, 0), c.overlay), c.panel, c.targets), c.expected);
    }
}

TEST(SpotlightPlacement, SecondPassDropsTheMarginBeforeClamping)
{
    // Last target: spot (442,292)-(557,347); below = (349,363)-(648,662).
    const QRect last(450, 300, 100, 40);
    const QRect near_below(660, 500, 40, 40);  // 12 px right of "below": inside the margin only
    const QRect on_right(800, 200, 40, 40);    // covers "right"
    const QRect on_left(200, 200, 40, 40);     // covers "left"
    const QRect area(0, 0, 1200, 800);
    const QSize panel(300, 300);
    EXPECT_EQ(place_panel(area, panel, {near_below, on_right, on_left, last}), QPoint(349, 363));
    // Without the near neighbour the first pass already takes "below".
    EXPECT_EQ(place_panel(area, panel, {on_right, on_left, last}), QPoint(349, 363));
    // Touching "below" (its right edge 648 = the neighbour's left edge) blocks it
    // in both passes, and every clamped candidate meets some target (clamped
    // "above" covers the last one): the fourth pass keeps clear of the last
    // target only, which "below" does.
    const QRect touching(648, 500, 40, 40);
    EXPECT_EQ(place_panel(area, panel, {touching, on_right, on_left, last}), QPoint(349, 363));
}

TEST(SpotlightBlur, ShrinksBySixAndKeepsSizeAndRatio)
{
    EXPECT_EQ(blur_small_size(QSize(1200, 800)), QSize(200, 133));
    EXPECT_EQ(blur_small_size(QSize(60, 2)), QSize(10, 0));
    EXPECT_EQ(blur_small_size(QSize(60, 3)), QSize(10, 1));

    EXPECT_TRUE(blur_snapshot(QPixmap()).isNull());

    QPixmap thin(60, 2);
    thin.fill(Qt::red);
    EXPECT_EQ(blur_snapshot(thin).cacheKey(), thin.cacheKey());  // used unblurred

    QPixmap sharp(60, 3);
    sharp.setDevicePixelRatio(2.0);
    sharp.fill(Qt::white);
    {
        QPainter p(&sharp);
        p.fillRect(QRect(0, 0, 15, 1), Qt::black);
    }
    const QPixmap soft = blur_snapshot(sharp);
    EXPECT_NE(soft.cacheKey(), sharp.cacheKey());
    EXPECT_EQ(soft.size(), sharp.size());
    EXPECT_DOUBLE_EQ(soft.devicePixelRatio(), 2.0);
}
