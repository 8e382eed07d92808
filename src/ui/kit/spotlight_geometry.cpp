/*
 * Computes where an explanation panel sits beside highlighted rectangles and makes a blurred copy
 * of a snapshot. place_panel builds four candidate positions around the last target and relaxes
 * its demands pass by pass until one fits, so it returns a point for any input. The blur functions
 * share blur_small_size for the intermediate size. Nothing here keeps state between calls.
 */
#include "ui/kit/spotlight_geometry.h"

#include <QtMath>

#include <algorithm>
#include <array>

namespace keldary::ui::spotlight {

namespace {

QRect grown(const QRect& r, int by) { return r.adjusted(-by, -by, by, by); }

bool clear_of(const QRect& panel, const std::vector<QRect>& targets, int margin)
{
    return std::none_of(targets.begin(), targets.end(),
                        [&](const QRect& t) { return panel.intersects(grown(t, margin)); });
}

QRect clamped(const QRect& area, const QRect& r)
{
    // The outer max wins when the panel is larger than the area: its top-left corner stays inside
    // and the overflow goes right or down.
    const int x = std::max(area.left(), std::min(r.left(), area.right() - r.width()));
    const int y = std::max(area.top(), std::min(r.top(), area.bottom() - r.height()));
    return QRect(QPoint(x, y), r.size());
}

}  // namespace

QPoint place_panel(const QRect& overlay, const QSize& panel, const std::vector<QRect>& targets)
{
    const QRect area = overlay.adjusted(GAP, GAP, -GAP, -GAP);
    const int w = panel.width();
    const int h = panel.height();
    if (targets.empty()) {
        const QPoint c = area.center();
        return {c.x() - w / 2, c.y() - h / 2};
    }

    const QRect spot = grown(targets.back(), HALO);
    const QPoint c = spot.center();
    // Below first: the eye reads on from the control downwards; then above,
    // right and left.
    const std::array<QRect, 4> candidates = {
        QRect(c.x() - w / 2, spot.bottom() + GAP, w, h),
        QRect(c.x() - w / 2, spot.top() - GAP - h, w, h),
        QRect(spot.right() + GAP, c.y() - h / 2, w, h),
        QRect(spot.left() - GAP - w, c.y() - h / 2, w, h),
    };

    // A full gap to every target is tried first, then mere non-overlap, both without moving a
    // candidate.
    for (int margin : {GAP, 0}) {
        for (const QRect& r : candidates)
            if (area.contains(r) && clear_of(r, targets, margin)) return r.topLeft();
    }
    // No candidate fits as it stands, so each is slid into the area and may end up beside its side
    // of the target.
    for (const QRect& r : candidates) {
        const QRect cr = clamped(area, r);
        if (clear_of(cr, targets, 0)) return cr.topLeft();
    }
    // Earlier targets may now be covered; only the last one must stay clear.
    const std::vector<QRect> last{targets.back()};
    for (const QRect& r : candidates) {
        const QRect cr = clamped(area, r);
        if (clear_of(cr, last, 0)) return cr.topLeft();
    }
    return clamped(area, candidates[0]).topLeft();
}

QSize blur_small_size(const QSize& pixels)
{
    return {qRound(pixels.width() / double(BLUR_STEP)), qRound(pixels.height() / double(BLUR_STEP))};
}

QImage blur_image(const QImage& snapshot)
{
    if (snapshot.isNull()) return snapshot;
    const QSize small = blur_small_size(snapshot.size());
    // A side of 2 pixels gives 2 / 6, rounded to 0, and scaling to that would yield a null image.
    if (small.width() < 1 || small.height() < 1) return snapshot;
    QImage out = snapshot.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .scaled(snapshot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Set again so the result covers the same logical size as the snapshot on a scaled display.
    out.setDevicePixelRatio(snapshot.devicePixelRatio());
    return out;
}

QPixmap blur_snapshot(const QPixmap& snapshot)
{
    if (snapshot.isNull()) return snapshot;
    const QSize small = blur_small_size(snapshot.size());
    if (small.width() < 1 || small.height() < 1) return snapshot;
    QPixmap out = QPixmap::fromImage(blur_image(snapshot.toImage()));
    out.setDevicePixelRatio(snapshot.devicePixelRatio());
    return out;
}

}  // namespace keldary::ui::spotlight
