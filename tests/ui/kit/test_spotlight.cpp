/*
 * Drives a step-by-step overlay on a real window and checks its texts, panel placement, keys,
 * mouse handling and backdrop photographs. A shared fixture builds a window with one button and
 * lays the overlay over it; show_step then fills the panel, and signals report which way the user
 * left the step. A capture request only marks the backdrop as pending: the photograph is taken
 * once control is back in the event loop, and a softened copy follows from another thread. Tests
 * about the backdrop therefore have to wait for the capture count, the pending flag or the ready
 * signal before they read a snapshot.
 */
#include "support/event_wait.h"
#include "ui/kit/spotlight.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>

using keldary::test::wait_for;
using keldary::ui::SpotlightOverlay;

namespace {

// Sends the press straight to the given widget and returns after it was handled, so the counters
// can be read on the next line. Keyboard focus plays no part; a key the widget ignores is passed
// on by Qt to its parent.
void press(QWidget* w, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The window is a plain member and owns the button and the overlay as children, so nothing is
// deleted by hand and the overlay pointer is only a borrowed one.
struct OverlayFixture : ::testing::Test {
    QWidget window;
    SpotlightOverlay* overlay = nullptr;

    void SetUp() override
    {
        window.resize(1200, 800);
        auto* button = new QPushButton("Import", &window);
        button->setGeometry(500, 100, 100, 40);
        window.show();
        // Created after the button, because Qt stacks later children on top; the mouse test
        // depends on the overlay covering the button.
        overlay = new SpotlightOverlay(&window);
        overlay->show();
    }
};

}  // namespace

TEST_F(OverlayFixture, ShowStepSetsTextsFlagsAndValidTargets)
{
    // The three flags mean already done, first step and last step: here the chip shows, Back is
    // enabled and Next reads "Finish".
    overlay->show_step("Step 2 of 7", "Title", "Body text", {QRect(500, 100, 100, 40), QRect()}, true, false, true);
    EXPECT_EQ(overlay->eyebrow_label()->text(), "STEP 2 OF 7");
    EXPECT_EQ(overlay->title_label()->text(), "Title");
    EXPECT_EQ(overlay->body_label()->text(), "Body text");
    EXPECT_FALSE(overlay->done_chip()->isHidden());
    EXPECT_EQ(overlay->done_chip()->text(), "Already done");
    EXPECT_TRUE(overlay->back_button()->isEnabled());
    EXPECT_EQ(overlay->next_button()->text(), "Finish");
    ASSERT_EQ(overlay->targets().size(), 1u);  // the invalid rectangle is dropped
    EXPECT_EQ(overlay->panel()->width(), 420);
    // Below the target, centred under the 8 px halo.
    EXPECT_EQ(overlay->panel()->y(), 147 + 16);
    // The halo spans 492 to 607, and its middle in whole pixels is 549. Half of the 420 px panel
    // is 210, so the panel starts at x = 339.
    EXPECT_EQ(overlay->panel()->x() + 210, 549);

    // A second call replaces the whole step, so the chip and the target of the first one must be
    // gone.
    overlay->show_step("Step 1 of 7", "T", "B", {}, false, true, false);
    EXPECT_TRUE(overlay->done_chip()->isHidden());
    EXPECT_FALSE(overlay->back_button()->isEnabled());
    EXPECT_EQ(overlay->next_button()->text(), "Next");
    EXPECT_TRUE(overlay->targets().empty());
}

TEST_F(OverlayFixture, PanelFitsLongTextWithoutClipping)
{
    const QString body = QString("A fairly long sentence that has to wrap over several lines. ").repeated(8);
    overlay->show_step("Step 1 of 1", "A title", body, {}, false, true, true);
    QLabel* label = overlay->body_label();
    const QFontMetrics fm(label->font());
    // Measures the wrapped text at the label's real width, with a height so large that it never
    // limits the result.
    const QRect needed = fm.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, body);
    EXPECT_GE(label->height(), needed.height());
    EXPECT_GT(label->height(), fm.height() * 3);
    EXPECT_GE(overlay->panel()->height(), label->geometry().bottom());
}

TEST_F(OverlayFixture, KeysMapToTheThreeWaysOut)
{
    int closed = 0, advanced = 0, retreated = 0;
    QObject::connect(overlay, &SpotlightOverlay::closed, [&] { ++closed; });
    QObject::connect(overlay, &SpotlightOverlay::advanced, [&] { ++advanced; });
    QObject::connect(overlay, &SpotlightOverlay::retreated, [&] { ++retreated; });

    overlay->show_step("e", "t", "b", {}, false, /*first=*/true, false);
    // Sent to Next, not to the disabled Back button, so the key does reach a live button and the
    // step itself has to refuse it.
    press(overlay->next_button(), Qt::Key_Left);
    EXPECT_EQ(retreated, 0);  // nothing to go back to on the first step
    press(overlay, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);

    // The last step still advances: Return and Right each emit the signal, which gives 2.
    overlay->show_step("e", "t", "b", {}, false, false, /*last=*/true);
    press(overlay->next_button(), Qt::Key_Return);
    press(overlay->back_button(), Qt::Key_Right);  // not a focus move
    EXPECT_EQ(advanced, 2);
    press(overlay->next_button(), Qt::Key_Left);
    EXPECT_EQ(retreated, 1);

    // The buttons emit the same signals as the keys, and the counters carry on from above: closed
    // 1 + 1, retreated 1 + 1, advanced 2 + 1.
    overlay->end_button()->click();
    overlay->back_button()->click();
    overlay->next_button()->click();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(retreated, 2);
    EXPECT_EQ(advanced, 3);
}

TEST_F(OverlayFixture, SwallowsClicksMeantForTheWindow)
{
    auto* button = window.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    overlay->show_step("e", "t", "b", {QRect(500, 100, 100, 40)});
    // Lies inside the button, which covers x 500 to 599 and y 100 to 139, so only the overlay
    // keeps the click from it.
    const QPointF at(550, 120);
    QMouseEvent down(QEvent::MouseButtonPress, at, overlay->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, at, overlay->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    // Delivered where a click lands: the topmost widget under the pointer.
    QWidget* hit = window.childAt(at.toPoint());
    ASSERT_EQ(hit, overlay);
    QApplication::sendEvent(hit, &down);
    QApplication::sendEvent(hit, &up);
    // Qt hands an ignored mouse press on to the parent widget; accepting it ends its way here.
    EXPECT_TRUE(down.isAccepted());
    EXPECT_EQ(clicked, 0);
}

TEST_F(OverlayFixture, ResizeRephotographsAndMovesThePanel)
{
    overlay->capture_backdrop();
    // The first capture has to finish before the count is noted below, or its own photograph could
    // pass for the one caused by the resize.
    ASSERT_TRUE(wait_for([&] { return !overlay->backdrop_pending(); }));
    EXPECT_FALSE(overlay->sharp_snapshot().isNull());
    EXPECT_FALSE(overlay->blurred_snapshot().isNull());
    overlay->show_step("e", "t", "b", {});
    const QPoint before = overlay->panel()->pos();
    const int captures = overlay->capture_count();

    window.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_NE(overlay->panel()->pos(), before);
    ASSERT_TRUE(wait_for([&] { return !overlay->backdrop_pending(); }));
    EXPECT_GT(overlay->capture_count(), captures);
    // The device-independent size is the pixel size divided by the pixel ratio, so the comparison
    // also holds on high-density screens.
    EXPECT_EQ(overlay->sharp_snapshot().deviceIndependentSize().toSize(), QSize(1000, 700));
    EXPECT_EQ(overlay->blurred_snapshot().deviceIndependentSize().toSize(), QSize(1000, 700));
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(OverlayFixture, CaptureLeavesTheWindowThreadToTheWindow)
{
    overlay->show_step("e", "t", "b", {QRect(500, 100, 100, 40)});
    int ready = 0;
    QObject::connect(overlay, &SpotlightOverlay::backdrop_ready, [&] { ++ready; });
    const int before = overlay->capture_count();
    // Asked for several times in one turn, as a step, its second look and a
    // resize do: the window is photographed once, after the turn.
    overlay->capture_backdrop();
    overlay->capture_backdrop();
    window.resize(1100, 760);
    // No event loop has run since the requests, so the count must not have moved yet.
    EXPECT_EQ(overlay->capture_count(), before);
    EXPECT_TRUE(overlay->backdrop_pending());
    // Until then the overlay dims the live window; no photograph of the
    // window as it was is cut into the step.
    EXPECT_TRUE(overlay->sharp_snapshot().isNull());
    EXPECT_TRUE(overlay->blurred_snapshot().isNull());

    ASSERT_TRUE(wait_for([&] { return ready > 0; }));
    // Two calls and one resize end in a single signal and a single new photograph.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(overlay->capture_count(), before + 1);
    EXPECT_FALSE(overlay->backdrop_pending());
    // The size is that of the window after the resize, which shows that the photograph was taken
    // later than the requests.
    EXPECT_EQ(overlay->blurred_snapshot().deviceIndependentSize().toSize(), QSize(1100, 760));
    // The softening ran on the overlay's own thread.
    auto* softening = overlay->findChild<QThread*>(QStringLiteral("spotlight-blur"));
    ASSERT_NE(softening, nullptr);
    EXPECT_TRUE(softening->isRunning());
    // The step's buttons kept the keyboard through the photograph.
    EXPECT_EQ(window.focusWidget(), overlay->next_button());
}

TEST_F(OverlayFixture, OnlyTheLatestPhotographIsShown)
{
    overlay->capture_backdrop();
    // The count rises when the photograph is taken, before its softened copy is delivered, so the
    // wait can end between the two. Comparing with zero works because showing the overlay in the
    // fixture takes no photograph.
    ASSERT_TRUE(wait_for([&] { return overlay->capture_count() > 0; }));
    // A new request while the first photograph is being softened: the older
    // softened copy must not stand in for the new one.
    overlay->capture_backdrop();
    EXPECT_TRUE(overlay->blurred_snapshot().isNull());
    ASSERT_TRUE(wait_for([&] { return !overlay->backdrop_pending(); }));
    // The first photograph was already taken, so the second request is not merged with it and the
    // count reaches 2.
    EXPECT_EQ(overlay->capture_count(), 2);
    EXPECT_FALSE(overlay->blurred_snapshot().isNull());
}

TEST_F(OverlayFixture, ClosingWhileSofteningIsSafe)
{
    overlay->capture_backdrop();
    ASSERT_TRUE(wait_for([&] { return overlay->capture_count() > 0; }));
    delete overlay;
    // The deleted overlay has removed itself from the window's children, so the window will not
    // delete it a second time.
    overlay = nullptr;
    // Gives results still on their way from the softening time to arrive after the overlay is
    // gone; the test passes if the process survives that.
    keldary::test::settle_for(50);
    SUCCEED();
}

namespace {
// Asks for another capture while the window is being photographed (the
// overlay steps aside for the photograph; the window's own repaints with the
// overlay on it are not asked about).
struct ReentrantCapture : QObject {
    SpotlightOverlay* overlay;
    int asked = 0;
    explicit ReentrantCapture(SpotlightOverlay* o) : overlay(o) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && overlay->isHidden()) {
            ++asked;
            overlay->capture_backdrop();
        }
        // False lets the paint event go on to the window; true would swallow it, and the window
        // would not be drawn.
        return false;
    }
};
}  // namespace

TEST_F(OverlayFixture, CaptureDuringCaptureIsIgnored)
{
    ReentrantCapture filter(overlay);
    const int before = overlay->capture_count();
    overlay->capture_backdrop();
    // Installed after the request but before the event loop runs, so the paint made for the
    // photograph cannot be missed.
    window.installEventFilter(&filter);
    ASSERT_TRUE(wait_for([&] { return overlay->capture_count() > before; }));
    window.removeEventFilter(&filter);
    // Without this the final count would also be right if no request had ever come in during the
    // photograph.
    EXPECT_GT(filter.asked, 0);
    ASSERT_TRUE(wait_for([&] { return !overlay->backdrop_pending(); }));
    // A second capture queued by mistake would get the time to run here and push the count past
    // before + 1.
    keldary::test::settle_for(50);
    EXPECT_EQ(overlay->capture_count(), before + 1);
}

TEST_F(OverlayFixture, PanelShrinksForAShorterStep)
{
    const QString long_body = QString("A fairly long sentence that has to wrap over several lines. ").repeated(8);
    overlay->show_step("Step 1 of 2", "Title", long_body, {}, false, true, false);
    const int tall = overlay->panel()->height();
    overlay->show_step("Step 2 of 2", "Title", "Short.", {}, false, false, true);
    EXPECT_LT(overlay->panel()->height(), tall - 40);
    // The panel must give back the height of the long step completely, not only become somewhat
    // shorter.
    EXPECT_LE(overlay->panel()->height(), overlay->panel()->sizeHint().height());
}
