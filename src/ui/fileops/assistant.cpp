/*
 * Builds an assistant: a list of task cards and, for one task, a run of step pages with a rail
 * above and Back and forward buttons below. A card's Start button emits its task key, which the
 * chooser passes on. Within a task, go_to() switches the page, rebuilds the rail, calls
 * enter_step() and ends in refresh(), which asks forward_state() how the forward button looks.
 * Pages must be added in the order of the steps, since one index serves both. The sizing helpers
 * keep the layout to the visible page and save repeated text measuring.
 */
#include "ui/fileops/assistant.h"

#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

QString tr_assistant(const char* text) { return QCoreApplication::translate("AssistantTask", text); }

// A wrapped text that works out its height for a width once. Opening the
// list asks each card's text for its height many times over while the page
// finds its room (the scroll area, the card, each relayout), and a label lays
// the whole text out anew for every ask.
class WrappedLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        // Text and these four settings are compared on each call, because changing them sends no
        // change event. Font, style, contents and direction changes reach changeEvent() instead.
        // An input covered by neither would bring back an outdated height.
        const auto shape = std::tuple(wordWrap(), margin(), indent(), int(textFormat()));
        if (text() != measured_text_ || shape != measured_shape_) {
            heights_.clear();
            measured_text_ = text();
            measured_shape_ = shape;
        }
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const int height = QLabel::heightForWidth(width);
        // Eight widths are kept; a ninth drops the oldest, so dragging a window edge does not make
        // the list grow.
        if (heights_.size() >= 8) heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // The comparison in heightForWidth() does not notice these changes, so the heights go
        // here, before the base class reacts and a layout may ask again.
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange: heights_.clear(); break;
        default: break;
        }
        QLabel::changeEvent(event);
    }

private:
    // Mutable because heightForWidth() is const and still has to fill the cache.
    mutable QString measured_text_;
    mutable std::tuple<bool, int, int, int> measured_shape_{};
    mutable std::vector<std::pair<int, int>> heights_;
};

QLabel* role_label(const QString& text, const char* role, QWidget* parent, bool wrap = false)
{
    // Only wrapped text has a height that depends on its width, so only that gets the caching
    // label. Plain text format below shows angle brackets as they are and does not read them as
    // markup.
    auto* label = wrap ? new WrappedLabel(text, parent) : new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The parent owns the page. The layout goes out through layout_out, which must not be null, so
// that the caller can add the step's content.
QWidget* step_page(QWidget* parent, int spacing, QVBoxLayout** layout_out)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    *layout_out = layout;
    return page;
}

// A plain QStackedWidget makes room for its largest page. This one answers from the current page
// alone, so a short step does not scroll through the height of a tall one.
CurrentPageStack::CurrentPageStack(QWidget* parent) : QStackedWidget(parent)
{
    // Another page shown asks for other room.
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize CurrentPageStack::sizeHint() const
{
    const QWidget* page = currentWidget();
    return page ? page->sizeHint().expandedTo(minimumSizeHint()) : QSize(0, 0);
}

QSize CurrentPageStack::minimumSizeHint() const
{
    const QWidget* page = currentWidget();
    if (!page) return {0, 0};
    // An explicit minimum raises the hint, and the maximum is applied last and wins: a hint of 300
    // with minimum 400 and maximum 350 gives 350.
    return page->minimumSizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
}

bool CurrentPageStack::hasHeightForWidth() const
{
    const QWidget* page = currentWidget();
    return page && page->hasHeightForWidth();
}

int CurrentPageStack::heightForWidth(int width) const
{
    const QWidget* page = currentWidget();
    // -1 is Qt's usual answer for a widget whose height does not depend on its width.
    return page ? page->heightForWidth(width) : -1;
}

// Deletes the rows that were not handed to a tree. show_in() empties the list, so rows a tree has
// taken over are not deleted twice.
PlanTreeRows::Items::~Items() { qDeleteAll(rows); }

void PlanTreeRows::add(QTreeWidgetItem* folder) { items_->rows.push_back(folder); }

// Hands the rows and their ownership to the tree, after clear() has deleted the items it held. The
// list is empty afterwards, so a second call with no rows added in between leaves the tree empty.
// The method can be const because the list is reached through items_.
void PlanTreeRows::show_in(QTreeWidget* tree) const
{
    tree->clear();
    QList<QTreeWidgetItem*> rows(items_->rows.begin(), items_->rows.end());
    items_->rows.clear();
    tree->addTopLevelItems(rows);
}

TaskCard::TaskCard(const TaskInfo& info, QWidget* parent)
    : Card(QStringLiteral("true"), parent, theme::SPACE_XL, theme::SPACE_SM)
{
    setProperty("component", QStringLiteral("task-card"));
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_MD);

    auto* glyph = new QLabel(info.glyph, row);
    glyph->setObjectName(QStringLiteral("taskGlyph"));
    glyph->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(glyph, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout();
    text->setSpacing(theme::SPACE_SM);
    text->addWidget(role_label(info.title, "title", row));
    text->addWidget(role_label(info.summary, "body", row, true));
    text->addWidget(role_label(info.consequence, "caption", row, true));
    layout->addLayout(text, 1);

    start_ = new QPushButton(QCoreApplication::translate("TaskCard", "Start"), row);
    start_->setProperty("component", QStringLiteral("primary-action"));
    layout->addWidget(start_, 0, Qt::AlignTop);
    add(row);
    // The key is copied into the handler, since info is only a reference and may be gone by the
    // time of the click.
    connect(start_, &QPushButton::clicked, this, [this, key = info.key] { emit chosen(key); });
}

TaskChooser::TaskChooser(const std::vector<TaskInfo>& tasks, QWidget* footer, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setProperty("component", QStringLiteral("assistant-scroll"));
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_MD);
    // In the scroll area before the cards: setting it measures the column,
    // which filled would lay out every card's wrapped text at a width it is
    // never shown at; the cards are laid out once the list has its room.
    scroll->setWidget(column);
    for (const TaskInfo& info : tasks) {
        auto* card = new TaskCard(info, column);
        connect(card, &TaskCard::chosen, this, &TaskChooser::chosen);
        cards_.push_back(card);
        layout->addWidget(card);
    }
    // The footer is optional. Given one, the column becomes its parent, so it scrolls with the
    // cards and is deleted with them.
    if (footer) {
        footer->setParent(column);
        layout->addWidget(footer);
    }
    // Takes up spare height, so a few cards stay together at the top.
    layout->addStretch(1);
    outer->addWidget(scroll);
}

// Builds the frame only: there is no rail and no step has been entered until go_to() is called,
// which belongs after the pages have been added.
AssistantTask::AssistantTask(const QString& title, const QString& description, Steps steps, QWidget* parent)
    : QWidget(parent), steps_(std::move(steps))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_MD);

    auto* header = new QHBoxLayout();
    header->setSpacing(theme::SPACE_MD);
    all_tasks_ = new QPushButton(tr_assistant("All tasks"), this);
    all_tasks_->setProperty("component", QStringLiteral("quiet-action"));
    header->addWidget(all_tasks_, 0, Qt::AlignTop);
    header->addWidget(new SectionHeader(title, this, description), 1);
    layout->addLayout(header);

    rail_host_ = new QWidget(this);
    auto* rail_layout = new QVBoxLayout(rail_host_);
    rail_layout->setContentsMargins(0, 0, 0, 0);
    rail_layout->setSpacing(0);
    layout->addWidget(rail_host_);

    // The step scrolls under a footer that stays in view: Back and the
    // forward button are never below the window's edge.
    step_scroll_ = new QScrollArea(this);
    step_scroll_->setFrameShape(QFrame::NoFrame);
    step_scroll_->setWidgetResizable(true);
    step_scroll_->setProperty("component", QStringLiteral("assistant-scroll"));
    step_scroll_->viewport()->setAutoFillBackground(false);
    pages_ = new CurrentPageStack(step_scroll_);
    pages_->setAutoFillBackground(false);
    step_scroll_->setWidget(pages_);
    layout->addWidget(step_scroll_, 1);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(theme::SPACE_SM);
    back_ = new QPushButton(tr_assistant("Back"), this);
    footer->addWidget(back_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("commandStatus"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->hide();
    footer->addWidget(status_, 1);
    // Keeps the forward button at the right edge while the status label is hidden and takes no
    // room.
    footer->addStretch(1);
    forward_ = new QPushButton(tr_assistant("Next"), this);
    forward_->setProperty("component", QStringLiteral("primary-action"));
    footer->addWidget(forward_);
    layout->addLayout(footer);

    connect(all_tasks_, &QPushButton::clicked, this, &AssistantTask::closed);
    connect(back_, &QPushButton::clicked, this, [this] { retreat(); });
    connect(forward_, &QPushButton::clicked, this, [this] { advance(); });
}

// Returns the page's index in the stack, which go_to() treats as the step number.
int AssistantTask::add_page(QWidget* page) { return pages_->addWidget(page); }

void AssistantTask::go_to(int index)
{
    // With four steps, 9 becomes 3 and -2 becomes 0. Without steps the upper limit is -1, and the
    // outer max still gives 0; std::clamp would not allow limits in that order.
    index = std::max(0, std::min(index, int(steps_.size()) - 1));
    step_ = index;
    // A step whose page has not been added leaves the shown page as it is, while the rail and
    // buttons still move on.
    if (index < pages_->count()) pages_->setCurrentIndex(index);
    // Each step starts at its top, not where the last one was scrolled to.
    step_scroll_->verticalScrollBar()->setValue(0);
    if (rail_) {
        // deleteLater() acts only once control is back in the event loop, so the old rail is
        // hidden first and does not show beside the new one.
        rail_->hide();
        rail_->deleteLater();
    }
    rail_ = new WorkflowRail(index, steps_, rail_host_);
    rail_host_->layout()->addWidget(rail_);
    // Runs after step_ and the page are set and before refresh(), so that forward_state() can take
    // account of what entering the step has changed.
    enter_step(index);
    refresh();
}

// The default for a step: button text, whether it is enabled, and whether it has the prominent
// look, in the order refresh() unpacks them.
std::tuple<QString, bool, bool> AssistantTask::forward_state(int) { return {tr_assistant("Next"), true, true}; }

// Brings the buttons in line with the current step without moving to another or entering it again,
// so it can be called whenever a step's state changes.
void AssistantTask::refresh()
{
    const auto [text, enabled, prominent] = forward_state(step_);
    forward_->setText(text);
    forward_->setEnabled(enabled);
    theme::set_style_property(forward_, "component",
                              prominent ? QVariant(QStringLiteral("primary-action")) : QVariant());
    theme::repolish(forward_);
    // The first step has nothing to go back to, whatever back_allowed() says.
    back_->setEnabled(step_ > 0 && back_allowed(step_));
}

// Empty text hides the label. Since the tooltip is cleared here, a caller that wants one must set
// it after this call.
void AssistantTask::set_status(const QString& text)
{
    status_->setText(text);
    // A tooltip belongs to the text it was set beside.
    status_->setToolTip(QString());
    status_->setVisible(!text.isEmpty());
}

}  // namespace keldary::ui
