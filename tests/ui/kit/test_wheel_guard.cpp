// The wheel over a value control of a scrolling page scrolls the page unless
// the control has the focus.
#include "ui/kit/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace keldary;

namespace {

// Sends one notch downwards, -120 in Qt's eighths of a degree, to the middle of the widget.
// QApplication passes a wheel event that a widget ignores on to its parent, and that is how it can
// reach the scroll area.
void wheel_down(QWidget* target)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// The spacing of 3000 makes the page far taller than the 200 pixel view, so there is room to
// scroll. Both controls start at a middle value, where a step either way would show.
struct ScrollingPage {
    QScrollArea area;
    QSpinBox* spin = new QSpinBox;
    QComboBox* combo = new QComboBox;
    ScrollingPage()
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        spin->setRange(0, 100);
        spin->setValue(50);
        combo->addItems({"a", "b", "c"});
        combo->setCurrentIndex(1);
        column->addWidget(spin);
        column->addWidget(combo);
        column->addSpacing(3000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
        QApplication::processEvents();
    }
};

}  // namespace

TEST(WheelGuard, ControlsWithoutFocusLetThePageScroll)
{
    ui::install_wheel_guard();
    ui::install_wheel_guard();  // once is enough; a second call adds nothing
    ScrollingPage p;
    p.area.setFocus();  // the page itself has the focus, as after scrolling to it
    QApplication::processEvents();
    // StrongFocus leaves out focus by wheel; with it the wheel alone cannot give a control the
    // focus.
    EXPECT_EQ(p.spin->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(p.combo->focusPolicy(), Qt::StrongFocus);
    ASSERT_FALSE(p.spin->hasFocus());
    struct Case {
        const char* name;
        QWidget* target;
    };
    const Case cases[] = {
        {"spin box", p.spin}, {"its text field", p.spin->findChild<QLineEdit*>()}, {"combo box", p.combo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.target);
        // Read anew for each case, because the page stays where the case before scrolled it.
        const int scrolled = p.area.verticalScrollBar()->value();
        wheel_down(c.target);
        EXPECT_EQ(p.spin->value(), 50);
        EXPECT_EQ(p.combo->currentIndex(), 1);
        EXPECT_GT(p.area.verticalScrollBar()->value(), scrolled);
    }
}

TEST(WheelGuard, AFocusedControlTakesTheWheel)
{
    ui::install_wheel_guard();
    ScrollingPage p;
    // A widget has the focus only while its window is the active one.
    QApplication::setActiveWindow(&p.area);
    p.spin->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(p.spin->hasFocus());
    wheel_down(p.spin);
    EXPECT_EQ(p.spin->value(), 49);
    EXPECT_EQ(p.area.verticalScrollBar()->value(), 0);
}
