#pragma once
// Where the spotlight's explanation panel goes, and the blurred backdrop. Kept
// apart from the widget so the placement rule can be checked without a window.
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace keldary::ui::spotlight {

constexpr int BLUR_STEP = 6;
constexpr int SCRIM_ALPHA = 150;
constexpr int SCRIM_ALPHA_LIVE = SCRIM_ALPHA - 40;
constexpr int HALO = 8;  // SPACE_SM around every cut-out
constexpr int GAP = 16;  // SPACE_LG between panel, window edge and cut-out
constexpr int PANEL_WIDTH = 420;
// How long after a request the window is photographed for the backdrop.
constexpr int CAPTURE_DELAY_MS = 100;

// Top-left corner for a panel of `panel` size inside an overlay rectangle,
// beside the last of `targets` (window coordinates), clear of them where the
// room allows; centred when there are no targets.
QPoint place_panel(const QRect& overlay, const QSize& panel, const std::vector<QRect>& targets);

// The size the snapshot is scaled down to: each pixel dimension divided by the
// blur step, rounded to the nearest pixel (halves up).
QSize blur_small_size(const QSize& pixels);

// The softened copy of a snapshot: scaled down by the blur step and back up,
// smoothly, keeping the device pixel ratio. An empty snapshot comes back as is,
// one too small to shrink comes back unblurred.
QPixmap blur_snapshot(const QPixmap& snapshot);
// The same for an image, which unlike a pixmap may be softened on any thread.
QImage blur_image(const QImage& snapshot);

}  // namespace keldary::ui::spotlight
