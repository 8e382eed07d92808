#include "ui/kit/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWheelEvent>

namespace keldary::ui {

namespace {

// The value control a widget is, or belongs to (a spin box's line edit).
bool is_value_control(QWidget* w) { return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w); }

QWidget* value_control(QWidget* widget)
{
    if (is_value_control(widget)) return widget;
    QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
    return parent && is_value_control(parent) ? parent : nullptr;
}

// The page area that scrolls around a control; item views hold their own
// editors and are left alone.
QAbstractScrollArea* scrolling_page(QWidget* control)
{
    // The window itself counts: a scroll area can be a window of its own.
    for (QWidget* w = control->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<QAbstractItemView*>(w)) return nullptr;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
    }
    return nullptr;
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            // A wheel must not hand the focus over on its own: only a click or Tab does.
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && is_value_control(w) && w->focusPolicy() == Qt::WheelFocus)
                w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        QWidget* control = value_control(static_cast<QWidget*>(watched));
        if (!control || control->hasFocus()) return false;
        QAbstractScrollArea* area = scrolling_page(control);
        if (!area) return false;
        // The page scrolls as if the control were not there.
        QCoreApplication::sendEvent(area->viewport(), event);
        return true;
    }
};

}  // namespace

void install_wheel_guard()
{
    static QPointer<WheelGuard> installed;
    if (installed || !qApp) return;
    installed = new WheelGuard(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace keldary::ui
