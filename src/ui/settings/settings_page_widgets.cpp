// The settings page's small widgets: the design and language choice, the
// rail's delegate, the scroll area that keeps its content at the viewport's
// width, the wrapped label that asks for its height, and the threshold field.
#include "ui/settings/settings_page.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page_internal.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace keldary::ui {

// A checkable button with its icon beside the text. The icon's kind is kept in kind_, so the icon
// can be made again later without the caller passing it.
PreferenceButton::PreferenceButton(const QString& text, const QString& icon_kind, const QString& description,
                                   QWidget* parent)
    : QToolButton(parent), kind_(icon_kind)
{
    setCheckable(true);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(28, 28));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProperty("component", "preference-choice");
    setToolTip(description);
    setAccessibleDescription(description);
    setAccessibleName(text);
    refresh_icon();
}

// Asks for the icon anew from the same kind; it has to be called again whenever the icon should
// look different.
void PreferenceButton::refresh_icon() { setIcon(preference_icon(kind_)); }

namespace settings_detail {

// Paints from a copy, as the option is const, with the focus state removed: the selected row keeps
// its highlight but gets no focus frame.
void SelectionOnlyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, copy, index);
}

// With the horizontal bar always off, content wider than the viewport would be cut off, so fit()
// holds it at the viewport's width.
ResponsiveScrollArea::ResponsiveScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // When the vertical bar appears or goes, the viewport's width can change without this area
    // being resized, so the range is watched as well.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fit(); });
}

// Use this rather than setWidget() alone, so the content has the right width from the start. The
// area takes ownership of the widget.
void ResponsiveScrollArea::set_content(QWidget* widget)
{
    setWidget(widget);
    fit();
}

void ResponsiveScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

// Pins the content to the viewport: in an area 900 pixels wide with a 14 pixel scroll bar, the
// content becomes 886 wide.
void ResponsiveScrollArea::fit()
{
    QWidget* content = widget();
    // A new width changes the content's height and so the scroll range, which calls fit() again;
    // the flag stops that nested call.
    if (!content || fitting_) return;
    fitting_ = true;
    const int width = std::max(1, viewport()->width());
    if (content->minimumWidth() != width || content->maximumWidth() != width) content->setFixedWidth(width);
    fitting_ = false;
}

// The vertical policy is fixed, so the layout does not stretch the label; keep_readable raises its
// minimum height to fit the wrapped text.
ReadableWrappedLabel::ReadableWrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReadableWrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    keep_readable(event->size().width());
}

// Measures again on showing, when the label's font and style are those of the page around it.
void ReadableWrappedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    keep_readable(width());
}

void ReadableWrappedLabel::keep_readable(int width)
{
    if (adjusting_) return;
    adjusting_ = true;
    const int line = fontMetrics().height();
    // Three wrapped lines of 16 pixels ask for 48. Empty text still keeps one line's height, and
    // the width passed on is at least 1.
    setMinimumHeight(std::max({1, line, heightForWidth(std::max(1, width))}));
    adjusting_ = false;
}

// Lays out title, spin box and unit in one row with the description below. The caller's box
// becomes a child of this field through the layout, so the field then owns it.
ThresholdField::ThresholdField(const QString& title, const QString& description, QDoubleSpinBox* box,
                               const QString& unit, QWidget* parent)
    : QWidget(parent), box_(box)
{
    setProperty("component", "threshold-field");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, theme::SPACE_XS, 0, theme::SPACE_XS);
    column->setSpacing(theme::SPACE_XS);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(theme::SPACE_SM);
    title_ = role_label(title, "strong");
    heading->addWidget(title_);
    heading->addStretch(1);
    heading->addWidget(box_);
    unit_ = role_label(unit, "caption");
    unit_->setProperty("component", "threshold-unit");
    heading->addWidget(unit_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    description_ = role_label(description, "muted", true);
    column->addWidget(description_);
    // Measured when shown, inside the page and styled with it: measuring the
    // field here, before it has a parent, made it a window that parsed the
    // whole style sheet for itself, which was much of the time the page took
    // to open the first time.
}

void ThresholdField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keep_readable(event->size().width());
}

void ThresholdField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    keep_readable(width());
}

// Works out the height at which neither the heading row nor the wrapped description is squeezed.
// The new minimum can trigger another resize, which adjusting_ keeps from recursing.
void ThresholdField::keep_readable(int width)
{
    if (adjusting_) return;
    adjusting_ = true;
    const auto margins = layout()->contentsMargins();
    // The description wraps inside the layout's margins, so its height must be measured at that
    // width and not at the field's.
    const int text_width = std::max(1, width - margins.left() - margins.right());
    const int described =
        std::max({1, description_->fontMetrics().height(), description_->heightForWidth(text_width)}) + theme::SPACE_XS;
    description_->setMinimumHeight(described);
    box_->setMinimumHeight(box_->minimumSizeHint().height());
    // The heading is as tall as the tallest of its three parts, whichever font or style makes it
    // so.
    const int heading =
        std::max({title_->sizeHint().height(), box_->minimumSizeHint().height(), unit_->sizeHint().height()});
    // Adds up the column from top to bottom: upper margin, heading, the gap, description, lower
    // margin. A change to the layout in the constructor has to be reflected here.
    setMinimumHeight(margins.top() + heading + layout()->spacing() + described + margins.bottom());
    adjusting_ = false;
}

}  // namespace settings_detail

}  // namespace keldary::ui
