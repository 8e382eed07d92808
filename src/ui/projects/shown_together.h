#pragma once
// A widget shown on its own inside a shown part asks the display where the
// pointer is (Qt does, to tell the widget under it): a round trip to the X
// server for each, long when the server is busy. A part about to take new
// widgets, or show hidden ones, is hidden meanwhile and shown again with
// them, in one go and one round trip, before anything paints. A part that
// holds the focus is left as it is (hiding it would move the focus), and so
// is one not shown.
#include <QApplication>
#include <QWidget>

namespace keldary::ui {

class ShownTogether {
public:
    ShownTogether(QWidget* part, bool shows_widgets) : part_(takes_part(part, shows_widgets) ? part : nullptr)
    {
        if (part_) part_->hide();
    }
    ~ShownTogether()
    {
        if (part_) part_->show();
    }
    ShownTogether(const ShownTogether&) = delete;
    ShownTogether& operator=(const ShownTogether&) = delete;

    bool hid() const { return part_ != nullptr; }

private:
    static bool takes_part(QWidget* part, bool shows_widgets)
    {
        if (!shows_widgets || !part || !part->isVisible()) return false;
        QWidget* focus = QApplication::focusWidget();
        return !focus || (focus != part && !part->isAncestorOf(focus));
    }

    QWidget* part_;
};

}  // namespace keldary::ui
