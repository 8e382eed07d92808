/*
 * Builds the small widgets that pages put together: headers, cards, metric strips, chips, labels,
 * form rows, a colour button, star ratings and help dots. Their look is left largely to the style
 * sheet, which can pick them out by object name or by dynamic properties such as "role", "card",
 * "chip" and "state"; changing such a string cuts the widget off from its rule. Several classes
 * also correct Qt's sizing, by recomputing a height or a shortened text when the width changes.
 * Texts and values come from the caller, except for the glossary, which is a fixed table here.
 */
#include "ui/kit/components.h"

#include "ui/kit/theme.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLayoutItem>
#include <QPixmap>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// The object name lets a style sheet address the label as #pageTitle, for example.
QLabel* named_label(const QString& name, QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel* role_label(const char* role, QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    // A dynamic property that a style sheet can match as [role="caption"]. It is set before the
    // label is first shown, so no second polish is needed.
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

// Plain QWidget subclasses paint a style-sheet background only when asked to.
void styled_background(QWidget* widget) { widget->setAttribute(Qt::WA_StyledBackground, true); }

}  // namespace

// ---------------------------------------------------------------------------
// PageHeader
// ---------------------------------------------------------------------------

PageHeader::PageHeader(const QString& title_text, const QString& description_text, QWidget* parent,
                       const QString& context_text)
    : QWidget(parent), context(named_label(QStringLiteral("pageContext"), this)),
      title(named_label(QStringLiteral("pageTitle"), this, title_text)), description(new QLabel(this)),
      accessories_(new QHBoxLayout())
{
    setObjectName(QStringLiteral("pageHeader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    context->setText(context_text.toUpper());
    // A hidden label takes no room in the layout, so a header without context starts directly with
    // its title.
    context->setVisible(!context_text.isEmpty());
    layout->addWidget(context);

    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    auto* title_row = new QHBoxLayout();
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(8);
    title_row->addWidget(title);
    accessories_->setContentsMargins(0, 0, 0, 0);
    accessories_->setSpacing(4);
    // accessories_ was created without a parent, and addLayout() gives it to the title row. It
    // sits between the title and the stretch, so widgets added later stand right beside the title.
    title_row->addLayout(accessories_);
    title_row->addStretch();
    layout->addLayout(title_row);

    description->setText(description_text);
    description->setWordWrap(true);
    description->setEnabled(false);  // drawn in the disabled text colour
    description->setVisible(!description_text.isEmpty());
    layout->addWidget(description);
}

// May be called at any time after construction; the layout makes the widget a child of the header.
void PageHeader::add_title_widget(QWidget* widget) { accessories_->addWidget(widget, 0, Qt::AlignVCenter); }

// ---------------------------------------------------------------------------
// SectionHeader
// ---------------------------------------------------------------------------

SectionHeader::SectionHeader(const QString& text, QWidget* parent, const QString& description_text,
                             const QString& level)
    : QWidget(parent), label(new QLabel(text, this)), description(role_label("caption", this, description_text)),
      rule_(new QFrame(this))
{
    // Only the exact level "section" gets the larger top margin, the title role and the visible
    // rule. Any other value gives the smaller heading without a rule, though it is still stored in
    // the "level" property.
    const bool section = level == QLatin1String("section");
    setProperty("component", QStringLiteral("section-header"));
    setProperty("level", level);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, section ? theme::SPACE_MD : theme::SPACE_SM, 0, 0);
    layout->setSpacing(theme::SPACE_XS);
    label->setProperty("role", section ? QStringLiteral("title") : QStringLiteral("strong"));
    layout->addWidget(label);
    description->setWordWrap(true);
    description->setVisible(!description_text.isEmpty());
    layout->addWidget(description);
    rule_->setObjectName(QStringLiteral("sectionRule"));
    rule_->setFrameShape(QFrame::HLine);
    rule_->setFrameShadow(QFrame::Plain);
    rule_->setVisible(section);
    layout->addWidget(rule_);
}

// ---------------------------------------------------------------------------
// Card
// ---------------------------------------------------------------------------

Card::Card(const QString& variant, QWidget* parent, int padding, int spacing)
    : QFrame(parent), body(new QVBoxLayout(this))
{
    setProperty("card", variant);
    body->setContentsMargins(padding, padding, padding, padding);
    body->setSpacing(spacing);
}

// Gives the same pointer back, so a widget can be created and added in one expression.
QWidget* Card::add(QWidget* widget, int stretch)
{
    body->addWidget(widget, stretch);
    return widget;
}

// Sets the card's minimum height to what its contents need at the given width. Wrapped text needs
// more lines in a narrower card, so the figure has to be worked out again after each resize.
void Card::keep_room(int width)
{
    QLayout* layout = this->layout();
    // setMinimumHeight() may resize the card and so lead back here through resizeEvent(); the flag
    // ends such a nested call at once.
    if (!layout || keeping_room_) return;
    keeping_room_ = true;
    // A minimum height passes through every plain container above the card,
    // where a height-for-width answer would not.
    int required =
        layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width) : layout->totalMinimumSize().height();
    // Keeps the minimum at one pixel or more, even when the layout reports that it needs nothing.
    required = std::max(required, 1);
    // An unchanged height is not set again, since that would ask the layouts above for work on
    // every resize.
    if (required > 0 && required != minimumHeight()) {
        setMinimumHeight(required);
        updateGeometry();
    }
    keeping_room_ = false;
}

void Card::resizeEvent(QResizeEvent* event)
{
    keep_room(event->size().width());
    QFrame::resizeEvent(event);
}

void Card::showEvent(QShowEvent* event)
{
    // Contents may have changed while the card was hidden, and showing it need not bring a resize,
    // so the height is measured here too.
    keep_room(width());
    QFrame::showEvent(event);
}

// ---------------------------------------------------------------------------
// MetricStrip
// ---------------------------------------------------------------------------

MetricStrip::MetricStrip(QWidget* parent, bool prominent) : QWidget(parent), prominent_(prominent)
{
    setObjectName(QStringLiteral("metricStrip"));
    styled_background(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void MetricStrip::set_metrics(const std::vector<std::pair<QString, QString>>& metrics)
{
    // With an unchanged number of figures only the label texts are replaced. Going from eight
    // figures to eight keeps all the cells, while going from eight to seven takes them down and
    // builds seven new ones.
    if (metrics.size() == cells_.size()) {
        for (size_t i = 0; i < metrics.size(); ++i) {
            labels_[i].first->setText(metrics[i].first.toUpper());
            labels_[i].second->setText(metrics[i].second);
        }
        return;
    }
    QLayout* layout = this->layout();
    // Deleting a layout item does not delete its widget, so each is dealt with by itself. The
    // widget is hidden at once but deleted later, from the event loop, because events or callers
    // may still be using it during this call.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These pointers lead into the cells that are about to go. Both vectors are refilled together,
    // since the short way above relies on their having the same length and order.
    cells_.clear();
    labels_.clear();
    for (size_t i = 0; i < metrics.size(); ++i) {
        auto* cell = new QWidget(this);
        cell->setObjectName(QStringLiteral("metricCell"));
        styled_background(cell);
        // The first cell goes without the property, so a style rule on it applies between
        // neighbours and not at the strip's left edge.
        if (i > 0) cell->setProperty("divided", true);
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(12, 8, 12, 8);
        cell_layout->setSpacing(2);
        QLabel* name = named_label(QStringLiteral("metricLabel"), cell, metrics[i].first.toUpper());
        QLabel* value = role_label(prominent_ ? "title" : "lead", cell, metrics[i].second);
        cell_layout->addWidget(name);
        cell_layout->addWidget(value);
        // The constructor installed a QHBoxLayout, which makes the cast valid; QLayout itself has
        // no addWidget() with a stretch. The equal stretch of 1 shares spare width evenly.
        static_cast<QHBoxLayout*>(layout)->addWidget(cell, 1);
        cells_.push_back(cell);
        labels_.emplace_back(name, value);
    }
}

// ---------------------------------------------------------------------------
// WorkflowRail
// ---------------------------------------------------------------------------

WorkflowRail::WorkflowRail(int active, const std::vector<std::pair<QString, QString>>& steps, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowRail"));
    styled_background(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < int(steps.size()); ++i) {
        auto* step = new QWidget(this);
        step->setObjectName(QStringLiteral("workflowStep"));
        styled_background(step);
        // With active = 1 and three steps, the first is "done" with a tick, the second "active"
        // with the number 2 and the third "next" with the number 3. An active index past the last
        // step marks them all done, a negative one leaves them all "next".
        step->setProperty("state",
                          i < active ? QStringLiteral("done")
                                     : (i == active ? QStringLiteral("active") : QStringLiteral("next")));
        auto* row = new QHBoxLayout(step);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        QLabel* number = named_label(QStringLiteral("workflowNumber"), step,
                                     i < active ? QStringLiteral("\u2713") : QString::number(i + 1));
        number->setAlignment(Qt::AlignCenter);
        row->addWidget(number);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        texts->addWidget(named_label(QStringLiteral("workflowTitle"), step, steps[size_t(i)].first));
        texts->addWidget(role_label("caption", step, steps[size_t(i)].second));
        row->addLayout(texts);
        layout->addWidget(step, 1);
        steps_.push_back(step);
    }
}

// ---------------------------------------------------------------------------
// StatusChip, BlockedAction
// ---------------------------------------------------------------------------

const QStringList StatusChip::TONES = {QStringLiteral("neutral"), QStringLiteral("good"), QStringLiteral("warning"),
                                       QStringLiteral("danger"), QStringLiteral("accent")};

StatusChip::StatusChip(const QString& text, const QString& tone, QWidget* parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
    set_tone(tone);
}

// A tone that is not in TONES becomes "neutral", and tone() then returns that and not the name
// passed in.
void StatusChip::set_tone(const QString& tone)
{
    setProperty("chip", TONES.contains(tone) ? tone : QStringLiteral("neutral"));
    // Qt does not apply property selectors again by itself when a dynamic property changes, so
    // without this the chip would keep its old colours.
    theme::repolish(this);
}

QString StatusChip::tone() const { return property("chip").toString(); }

// The layout makes the given button a child of this widget, which then owns it. The reason stands
// to its left and stays hidden until set_blocked() supplies one.
BlockedAction::BlockedAction(QPushButton* action, QWidget* parent)
    : QWidget(parent), button(action), reason_(role_label("blocker", this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_SM);
    layout->addStretch();
    reason_->setWordWrap(true);
    reason_->hide();
    layout->addWidget(reason_);
    layout->addWidget(button);
}

void BlockedAction::set_blocked(const QString& reason)
{
    // The reason alone decides: an empty one enables the button and hides the text, any other
    // disables it and shows why. Enabling the button directly would leave an old reason standing.
    button->setEnabled(reason.isEmpty());
    reason_->setText(reason);
    reason_->setVisible(!reason.isEmpty());
}

// ---------------------------------------------------------------------------
// ElidedLabel, WrappingLabel
// ---------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) { setText(text); }

// QLabel::setText() is not virtual, so this one only hides it. A call through a QLabel pointer
// would change the shown text but leave the full text and the tooltip as they were.
void ElidedLabel::setText(const QString& text)
{
    full_text_ = text;
    setToolTip(text);
    QLabel::setText(text);
    // The size hint is taken from the full text, so a new text may call for another width. elide()
    // then fits it to the width the label has now.
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    // Measures the full text and not the shortened one. Otherwise a label once cut short would ask
    // only for its cut width and have no reason to grow again.
    return QSize(fontMetrics().horizontalAdvance(full_text_) + 2, QLabel::sizeHint().height());
}

// Lets a layout squeeze the label to far less than its text needs; elide() makes the text fit.
QSize ElidedLabel::minimumSizeHint() const { return QSize(MINIMUM_WIDTH, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    if (full_text_.isEmpty()) return;
    // The text is replaced rather than painted, so the style sheet keeps
    // deciding colour, font and alignment; the hints never depend on it.
    const QString shown = fontMetrics().elidedText(full_text_, Qt::ElideRight, contentsRect().width());
    // The shown text is cut afresh from the full one each time, so a widened label gets its words
    // back. Setting it only when it differs spares a needless layout request from within
    // resizeEvent().
    if (shown != text()) QLabel::setText(shown);
}

// Qt draws a tooltip that looks like markup as rich text, so "<b>M 31</b>" would appear in bold
// without its tags. Such text is converted to show letter by letter; other text passes through
// unchanged.
QString plain_tooltip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
    // The vertical Minimum policy makes the size hint the least height a layout may give, so lines
    // are not cut off. The height-for-width flag lets the layout ask for the height at a
    // particular width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrappingLabel::minimumSizeHint() const
{
    // A label no layout has sized yet (one on a tab never shown) still has
    // the default width of a new widget, a few words wide: wrapped at that
    // it would ask for many lines and make every page around it taller.
    if (width() <= 0 || !testAttribute(Qt::WA_Resized)) return QLabel::minimumSizeHint();
    // The width of 0 leaves the label free to become narrower, while the height is what its text
    // needs at the present width.
    return QSize(0, heightForWidth(width()));
}

void WrappingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The minimum height depends on the width, but a layout keeps the hint
    // it read last: without this a label once laid out narrow (a page shown
    // first in a small window) keeps its page that tall ever after.
    const int old_width = event->oldSize().width();
    // The same width gives the same line breaks, and a label not yet sized by a layout has no
    // height worth reporting.
    if (old_width == width() || !testAttribute(Qt::WA_Resized)) return;
    // Only a change of width that alters the height, by adding or dropping a line, asks for a new
    // layout. An old width of 0 or less gives nothing to compare with, so the layout is then asked
    // in any case.
    if (old_width <= 0 || heightForWidth(old_width) != heightForWidth(width())) updateGeometry();
}

// ---------------------------------------------------------------------------
// FormLayout
// ---------------------------------------------------------------------------

void FormLayout::level_row(int row)
{
    if (row < 0 || row >= rowCount()) return;
    QLayoutItem* label_item = itemAt(row, QFormLayout::LabelRole);
    QLayoutItem* field_item = itemAt(row, QFormLayout::FieldRole);
    QWidget* label = label_item ? label_item->widget() : nullptr;
    QWidget* field = field_item ? field_item->widget() : nullptr;
    // Skips a row that spans both columns, since it has no label, and a row whose field is a
    // nested layout, since that is no widget.
    if (!label || !field) return;
    // Beside a wrapped paragraph the label belongs level with its first line.
    if (auto* text = qobject_cast<QLabel*>(field); text && text->wordWrap()) return;
    // Here the labels stand above their fields, so there is no common line to bring them to.
    if (rowWrapPolicy() == QFormLayout::WrapAllRows) return;
    // Applies the style sheet first; the size hint below could otherwise leave out its font and
    // padding.
    field->ensurePolished();
    // The label becomes at least as tall as its field, and its text is then centred in that
    // height. Beside a field 28 pixels high, a 16-pixel label gets a minimum of 28, so both texts
    // run level.
    label->setMinimumHeight(field->sizeHint().height());
    if (auto* text = qobject_cast<QLabel*>(label))
        text->setAlignment((text->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

// QFormLayout appends a row when the index is out of range, and the same row has to be found here.
// After insertRow(-1, ...) has brought a form to four rows, the new one is row 3, the last. Must
// be called after the insertion, because it relies on the new row count.
void FormLayout::level_inserted(int row) { level_row(row >= 0 && row < rowCount() ? row : rowCount() - 1); }

// The addRow() and insertRow() overloads of QFormLayout are not virtual. These hide them, so a row
// added through a QFormLayout pointer is not levelled. Declaring one overload hides all those of
// the same name in the base class, which is why each form is repeated here.
void FormLayout::addRow(QWidget* label, QWidget* field)
{
    QFormLayout::addRow(label, field);
    level_row(rowCount() - 1);
}
void FormLayout::addRow(QWidget* label, QLayout* field)
{
    QFormLayout::addRow(label, field);
    level_row(rowCount() - 1);
}
// Qt creates the label for the string itself; level_row() then finds it through the layout item.
void FormLayout::addRow(const QString& label, QWidget* field)
{
    QFormLayout::addRow(label, field);
    level_row(rowCount() - 1);
}
void FormLayout::addRow(const QString& label, QLayout* field)
{
    QFormLayout::addRow(label, field);
    level_row(rowCount() - 1);
}
// A lone widget spans the row, so level_row() finds no label and leaves it alone.
void FormLayout::addRow(QWidget* widget)
{
    QFormLayout::addRow(widget);
    level_row(rowCount() - 1);
}
void FormLayout::addRow(QLayout* layout)
{
    QFormLayout::addRow(layout);
    level_row(rowCount() - 1);
}
// The base class has to insert first, since level_inserted() looks at the form as it is
// afterwards.
void FormLayout::insertRow(int row, QWidget* label, QWidget* field)
{
    QFormLayout::insertRow(row, label, field);
    level_inserted(row);
}
void FormLayout::insertRow(int row, QWidget* label, QLayout* field)
{
    QFormLayout::insertRow(row, label, field);
    level_inserted(row);
}
void FormLayout::insertRow(int row, const QString& label, QWidget* field)
{
    QFormLayout::insertRow(row, label, field);
    level_inserted(row);
}
void FormLayout::insertRow(int row, const QString& label, QLayout* field)
{
    QFormLayout::insertRow(row, label, field);
    level_inserted(row);
}
void FormLayout::insertRow(int row, QWidget* widget)
{
    QFormLayout::insertRow(row, widget);
    level_inserted(row);
}
void FormLayout::insertRow(int row, QLayout* layout)
{
    QFormLayout::insertRow(row, layout);
    level_inserted(row);
}

// ---------------------------------------------------------------------------
// ColorButton
// ---------------------------------------------------------------------------

ColorButton::ColorButton(const QString& colour, QWidget* parent) : QPushButton(parent)
{
    setIconSize(QSize(18, 18));
    // Shows the default colour first. If the argument is not a valid colour, set_color() ignores
    // it and the default stays.
    set_color(color_);
    set_color(colour);
    connect(this, &QPushButton::clicked, this, &ColorButton::pick);
}

// Sends no color_changed(), which comes only from a pick by the user, so setting the colour from
// code does not echo back to listeners.
void ColorButton::set_color(const QString& value)
{
    const QColor colour = QColor::fromString(value);
    if (!colour.isValid()) return;
    // Stored in the form #rrggbb whatever the input was: "red" becomes "#ff0000", and the button
    // reads "#FF0000".
    color_ = colour.name(QColor::HexRgb);
    QPixmap swatch(18, 18);
    swatch.fill(colour);
    setIcon(QIcon(swatch));
    setText(color_.toUpper());
}

QColor ColorButton::choose_colour(const QColor& initial)
{
    // Blocks until the dialog is closed and gives an invalid colour when the user cancels.
    return QColorDialog::getColor(initial, this, QCoreApplication::translate("ColorButton", "Choose colour"));
}

void ColorButton::pick()
{
    const QColor chosen = choose_colour(QColor::fromString(color_));
    // After a cancelled dialog the colour stays and no signal is sent.
    if (!chosen.isValid()) return;
    set_color(chosen.name(QColor::HexRgb));
    // Sent even when the user confirms the colour already set. The value is the one set_color()
    // has just stored.
    emit color_changed(color_);
}

// ---------------------------------------------------------------------------
// StarRating
// ---------------------------------------------------------------------------

StarRating::StarRating(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int value = 1; value <= 5; ++value) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("starRatingButton"));
        button->setText(QStringLiteral("\u2606"));
        button->setToolTip(QCoreApplication::translate("StarRating", "%1 of 5 stars").arg(value));
        button->setCursor(Qt::PointingHandCursor);
        // A click only reports the number of the star, 1 to 5, and fills nothing itself. The
        // receiver has to call set_value() for the stars to change.
        connect(button, &QToolButton::clicked, this, [this, value] { emit changed(value); });
        layout->addWidget(button);
        buttons_.push_back(button);
    }
    // Keeps the stars together when a form gives the row more width.
    layout->addStretch();
}

void StarRating::set_value(std::optional<int> value)
{
    // No rating fills no star, and a value of 3 fills the buttons at index 0, 1 and 2. Values
    // below 0 or above 5 need no check, since the loop then fills none or all five.
    const int filled = value.value_or(0);
    for (int i = 0; i < int(buttons_.size()); ++i)
        buttons_[size_t(i)]->setText(i < filled ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
}

// ---------------------------------------------------------------------------
// Glossary and HelpDot
// ---------------------------------------------------------------------------

namespace {

// Both pointers lead to string literals, which last as long as the program, so the table can be
// constexpr.
struct GlossaryEntry {
    const char* term;
    const char* text;
};

// Held untranslated; translated at each call so the window's language applies.
constexpr GlossaryEntry GLOSSARY[] = {
    {"SQM",
     QT_TRANSLATE_NOOP("Glossary",
                       "Sky Quality Meter: the zenith sky brightness of the site in mag/arcsec\u00b2, higher "
                       "meaning darker. About 21.5 is a genuinely dark site, 18 a town centre.")},
    {"ORBEL",
     QT_TRANSLATE_NOOP("Glossary",
                       "ORBEL is the exposure-window model behind the assessment and the planner: for every "
                       "emission line a filter passes, it works out when on a night exposing through that "
                       "filter is worthwhile, judges each frame against that window and ranks coming nights. "
                       "KELDARY plans and judges with the same model, offline: it knows where the sun, the "
                       "moon and the target are, and it knows nothing whatsoever about the weather.")},
    {"Bortle",
     QT_TRANSLATE_NOOP("Glossary",
                       "A one-to-nine scale of light pollution, 1 being the darkest. Coarser than an SQM "
                       "reading and used only when none exists.")},
    {"Ha",
     QT_TRANSLATE_NOOP("Glossary", "H-alpha at 656 nm: the robust hydrogen line, the least affected by moonlight.")},
    {"OIII",
     QT_TRANSLATE_NOOP("Glossary",
                       "O III at 500 nm. Blue enough that scattered moonlight hits it about three times as "
                       "hard as H-alpha, so it is usually the limiting line.")},
    {"SII", QT_TRANSLATE_NOOP("Glossary", "S II at 672 nm: the faintest of the three lines.")},
    {"Hb",
     QT_TRANSLATE_NOOP("Glossary",
                       "H-beta at 486 nm: the bluest of the four lines, so the one scattered moonlight reaches "
                       "hardest of all.")},
    {"RGB", QT_TRANSLATE_NOOP("Glossary", "The broadband channel, measured against the width of the V band.")},
};

}  // namespace

// The term has to match a table entry exactly, including its case: "Ha" is found, "HA" is not. An
// unknown term gives an empty string, which HelpDot takes as the sign to hide.
QString glossary(const QString& term)
{
    for (const auto& entry : GLOSSARY)
        if (term == QLatin1String(entry.term)) return QCoreApplication::translate("Glossary", entry.text);
    return {};
}

HelpDot::HelpDot(const QString& term, QWidget* parent) : QLabel(QStringLiteral("?"), parent)
{
    const QString entry = glossary(term);
    setProperty("role", QStringLiteral("help"));
    setAlignment(Qt::AlignCenter);
    // Width and height use the same step of the spacing scale, which keeps the dot square.
    setFixedSize(theme::SPACES[5], theme::SPACES[5]);
    setToolTip(entry);
    // Gives assistive tools the text that a mouse user gets from the tooltip.
    setAccessibleDescription(entry);
    setAccessibleName(term);
    setCursor(Qt::WhatsThisCursor);
    // A dot with nothing to explain is not shown. The explicit hide() also holds when the parent
    // is shown later.
    if (entry.isEmpty()) hide();
}

}  // namespace keldary::ui
