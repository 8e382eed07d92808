/*
 * Shows one list of safety items either as pages of cards or as a sortable table. Items enter
 * through set_items, are narrowed by the search text and go to the table model; refresh then
 * rebuilds the cards, selection, pager and labels from the model's rows. Row numbers mean the
 * model's sorted order, so the cards follow the table's sort. The selection is stored as an item
 * key because sorting and filtering move rows. Clicks, keys and the details button end in the
 * activated signal, which carries the item.
 */
#include "ui/safety/safety_cards.h"

#include "base/text.h"
#include "ui/kit/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace keldary::ui {

QLabel* text_label(const QString& text, const QString& role, bool wrap)
{
    auto* label = new QLabel(text);
    // Without this QLabel guesses the format, and a name containing something like "<b>" would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", role);
    label->setWordWrap(wrap);
    return label;
}

// ---------------------------------------------------------------------------
// TwoLineName
// ---------------------------------------------------------------------------

TwoLineName::TwoLineName(const QString& text, QWidget* parent) : ElidedLabel(QString(), parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    set_name(text);
}

// Stores the white-space-collapsed name before lay_out, which splits that copy. The accessible
// name and tooltip keep the text as given, since the visible text may be shortened.
void TwoLineName::set_name(const QString& text)
{
    ElidedLabel::setText(text);  // keeps the full text as tooltip
    collapsed_ = to_q(collapse_white_space(to_std(text)));
    setAccessibleName(text);
    setToolTip(text);
    lay_out();
}

// Uses the same height sum as minimumSizeHint and lay_out, and the three must agree or the parent
// layout would reserve the wrong space. With a line spacing of 17 the height is 2 * 17 + 4 = 38.
QSize TwoLineName::sizeHint() const { return {QLabel::sizeHint().width(), 2 * fontMetrics().lineSpacing() + 4}; }

QSize TwoLineName::minimumSizeHint() const { return {ElidedLabel::MINIMUM_WIDTH, 2 * fontMetrics().lineSpacing() + 4}; }

// A new width moves the line break, so the name is split again. The height set by lay_out depends
// on the font alone, so this does not cause a chain of further resizes.
void TwoLineName::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    lay_out();
}

// Both the fixed height and the break come from the font's metrics, which a font or style change
// can alter without any resize.
void TwoLineName::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) lay_out();
}

// Splits the name by hand: QTextLayout finds what fits on the first line, and the remainder is
// elided into the second. If "Andromeda Galaxy Mosaic" has room for "Andromeda Galaxy " only, the
// label shows "Andromeda Galaxy", a line break, then "Mosaic". A name that fits on one line gets
// no line break, but the height stays at two lines so that neighbouring cards match.
void TwoLineName::lay_out()
{
    const QFontMetrics metrics = fontMetrics();
    setFixedHeight(2 * metrics.lineSpacing() + 4);
    // Keeps the line width positive while the label has not yet been given any room.
    const int width = std::max(1, contentsRect().width());
    QTextLayout layout(collapsed_, font());
    QTextOption option;
    // Prefers breaks between words but splits inside a word that is wider than the line, so a long
    // name without spaces still fills the first line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    QString shown;
    if (first.isValid()) {
        first.setLineWidth(width);
        shown = collapsed_.mid(first.textStart(), first.textLength());
        while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
        QString rest = collapsed_.mid(first.textStart() + first.textLength());
        while (!rest.isEmpty() && rest.front().isSpace()) rest.remove(0, 1);
        if (!rest.isEmpty()) shown += "\n" + metrics.elidedText(rest, Qt::ElideRight, width);
    }
    layout.endLayout();
    // Goes straight to QLabel because ElidedLabel::setText is given the full name in set_name;
    // this shortened text is for display only.
    QLabel::setText(shown);
}

// ---------------------------------------------------------------------------
// SafetyTableModel
// ---------------------------------------------------------------------------

namespace {

// Makes one model column per heading. The callbacks capture the index by value because they
// outlive the loop. An item may carry fewer cells or sort values than there are headings; the
// missing ones read as an invalid variant or as no tooltip.
std::vector<Column> safety_columns(const QStringList& headings)
{
    std::vector<Column> out;
    for (int i = 0; i < headings.size(); ++i) {
        Column c;
        c.heading = headings[i];
        c.value = [i](const Record& r) -> QVariant {
            const auto& cells = r.as<SafetyItem>().cells;
            return i < cells.size() ? QVariant(cells[i]) : QVariant();
        };
        c.tooltip = [i](const Record& r) -> std::optional<QString> {
            const auto& cells = r.as<SafetyItem>().cells;
            if (i >= cells.size()) return std::nullopt;
            return cells[i];
        };
        c.sort_value = [i](const Record& r) -> QVariant {
            const auto& values = r.as<SafetyItem>().sort_values;
            return i < values.size() ? values[i] : QVariant();
        };
        out.push_back(std::move(c));
    }
    return out;
}

// Three-way comparison returning -1, 0 or 1. Two values that are not strings compare as 64-bit
// integers, so 9 comes before 10, where text order would put "10" first. If either one is a
// string, both are compared as text.
int compare_sort_values(const QVariant& a, const QVariant& b)
{
    const bool a_number = a.typeId() != QMetaType::QString;
    const bool b_number = b.typeId() != QMetaType::QString;
    if (a_number && b_number) {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return compare_code_points(a.toString(), b.toString());
}

}  // namespace

SafetyTableModel::SafetyTableModel(const QStringList& headings, QObject* parent)
    : RecordTableModel(safety_columns(headings), parent)
{}

// Returns indexes into records in display order without moving the records. Rows lacking a sort
// value are set aside first, because the comparison below reads sort_values[column] without a
// bounds check.
std::vector<size_t> SafetyTableModel::row_order(const std::vector<Record>& records, int column,
                                                Qt::SortOrder order) const
{
    std::vector<size_t> valued;
    std::vector<size_t> absent;
    std::vector<QString> names(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const SafetyItem& item = records[i].as<SafetyItem>();
        const bool has = column < item.sort_values.size() && item.sort_values[column].isValid();
        (has ? valued : absent).push_back(i);
        // Folded once per record here, so the sort does not repeat the work for each comparison.
        names[i] = casefold(item.name);
    }
    const bool descending = order == Qt::DescendingOrder;
    // The direction flips the whole chain, including the ties: with equal values, "a" precedes "b"
    // ascending and follows it descending. Equal elements give false both ways, as
    // std::stable_sort requires.
    std::stable_sort(valued.begin(), valued.end(), [&](size_t a, size_t b) {
        const SafetyItem& x = records[a].as<SafetyItem>();
        const SafetyItem& y = records[b].as<SafetyItem>();
        int c = compare_sort_values(x.sort_values[column], y.sort_values[column]);
        if (c == 0) c = compare_code_points(names[a], names[b]);
        if (c == 0) c = x.key < y.key ? -1 : x.key > y.key ? 1 : 0;
        return descending ? c > 0 : c < 0;
    });
    // Appended after sorting, so the direction cannot move them to the front; they keep their
    // incoming order.
    valued.insert(valued.end(), absent.begin(), absent.end());
    return valued;
}

// ---------------------------------------------------------------------------
// SafetyCard
// ---------------------------------------------------------------------------

SafetyCard::SafetyCard(const SafetyItem& item, bool project, QWidget* parent)
    : Card(QStringLiteral("true"), parent, theme::SPACE_LG, theme::SPACE_SM), item_(item)
{
    setProperty("component", QStringLiteral("safety-card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Project names get two lines, volume names a single elided one.
    if (project) {
        auto* title = new TwoLineName(item.name);
        title->setProperty("role", QStringLiteral("lead"));
        add(title);
    } else {
        auto* title = new ElidedLabel(item.name);
        title->setTextFormat(Qt::PlainText);
        title->setProperty("role", QStringLiteral("lead"));
        title->setAccessibleName(item.name);
        add(title);
    }
    auto* chip_row = new QHBoxLayout;
    chip_row->setContentsMargins(0, 0, 0, 0);
    auto* chip = new StatusChip(item.state, item.tone);
    chip->setTextFormat(Qt::PlainText);
    chip_row->addWidget(chip);
    chip_row->addStretch(1);
    body->addLayout(chip_row);
    if (!item.evidence.isEmpty()) add(text_label(item.evidence, QStringLiteral("muted")));
    add(text_label(item.context, QStringLiteral("muted")));
    // Takes up spare height above the button, so buttons of cards stretched to the same row height
    // line up at the bottom.
    body->addStretch(1);
    button_ = new QPushButton(QCoreApplication::translate("SafetyCard", "View details"));
    button_->setAccessibleName(
        QCoreApplication::translate("SafetyCard", "View details: {name}").replace("{name}", item.name));
    // The button's description repeats the card's visible texts for screen readers. An empty
    // evidence text is left out, so state "A" and context "C" read "A · C" without a doubled
    // separator.
    QStringList parts{item.state};
    if (!item.evidence.isEmpty()) parts << item.evidence;
    parts << item.context;
    button_->setAccessibleDescription(parts.join(QStringLiteral(" · ")));
    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->addStretch(1);
    button_row->addWidget(button_);
    body->addLayout(button_row);
    // Focus given to the card lands on the button, which is where the collection's event filter
    // listens for focus and arrow keys.
    setFocusProxy(button_);
    connect(button_, &QPushButton::clicked, this, [this] { emit activated(item_); });
}

// Makes the whole card clickable. Qt sends the release to the widget that took the press, so
// dragging off the card before letting go cancels the click. The button handles its own mouse
// events, so a click on it does not also arrive here.
void SafetyCard::mouseReleaseEvent(QMouseEvent* event)
{
    Card::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Focus moves first, so the collection can select this item before activated is handled.
        button_->setFocus(Qt::MouseFocusReason);
        emit activated(item_);
    }
}

// ---------------------------------------------------------------------------
// SafetyGrid
// ---------------------------------------------------------------------------

SafetyGrid::SafetyGrid(int minimum, QWidget* parent) : QWidget(parent), minimum_(minimum)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(theme::SPACE_MD);
    // Leaves room for one full column even in a narrow window.
    setMinimumWidth(minimum);
}

// n columns need n * minimum plus n - 1 gaps; adding one gap to the width turns that into a plain
// division. With a gap of 10, a minimum of 260 and a width of 800, 810 / 270 gives 3. The clamp
// keeps the result at 1 or more, which arrange relies on when it divides by it.
int SafetyGrid::columns_for(int width, int minimum, int cards)
{
    int count = std::clamp((width + theme::SPACE_MD) / (minimum + theme::SPACE_MD), 1, 4);
    // Two cards in room for three share the full width. A single card is left out of this rule and
    // keeps the width of one column instead of stretching across the grid.
    if (cards > 1) count = std::min(count, cards);
    return count;
}

void SafetyGrid::set_cards(const std::vector<SafetyCard*>& cards)
{
    for (SafetyCard* old : cards_) {
        grid_->removeWidget(old);
        old->hide();
        // Deletion is deferred because this can run inside a key event of one of these very cards,
        // by way of move_to and refresh. Hiding comes first, since the old card would otherwise
        // stay visible until then.
        old->deleteLater();
    }
    cards_ = cards;
    // Forced, because new cards need placing even when the column count has not changed.
    arrange(true);
}

void SafetyGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(false);
}

void SafetyGrid::arrange(bool force)
{
    const int count = columns_for(width(), minimum_, int(cards_.size()));
    // Resizes that keep the column count need no new placement; the layout stretches the cards by
    // itself.
    if (!force && count == columns_) return;
    columns_ = count;
    for (SafetyCard* card : cards_) grid_->removeWidget(card);
    // Goes over all four possible columns because QGridLayout remembers the stretch of columns no
    // longer in use, which would leave an empty band on the right.
    for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < count ? 1 : 0);
    for (size_t i = 0; i < cards_.size(); ++i) {
        // Fills row by row: with three columns, card 5 goes to row 1, column 2. The Up and Down
        // keys count on this order.
        grid_->addWidget(cards_[i], int(i) / count, int(i) % count);
        // A child created after its parent became visible stays hidden until it is shown.
        cards_[i]->show();
    }
}

// ---------------------------------------------------------------------------
// SafetyCollection
// ---------------------------------------------------------------------------

namespace {
QString ctr(const char* text) { return QCoreApplication::translate("SafetyCollection", text); }
}  // namespace

// The project flag picks the variant: page size, search prompt, card width, column widths and
// opening sort. Signals are connected once the widgets exist, and refresh comes last because it
// touches nearly all of them.
SafetyCollection::SafetyCollection(const QString& title, const QStringList& columns, bool project, QWidget* parent)
    : QWidget(parent), project_(project), title_(title), page_size_(project ? 24 : 6)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_MD);

    auto* header_row = new QHBoxLayout;
    header_row->setSpacing(theme::SPACE_MD);
    header_ = new SectionHeader(title);
    header_->label->setTextFormat(Qt::PlainText);
    header_row->addWidget(header_, 1);
    search_ = new QLineEdit;
    const QString placeholder = project ? ctr("Search projects…") : ctr("Search volumes…");
    search_->setPlaceholderText(placeholder);
    search_->setAccessibleName(placeholder);
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(120);
    search_->setMaximumWidth(240);
    header_row->addWidget(search_);
    controls_ = new QHBoxLayout;
    controls_->setSpacing(theme::SPACE_SM);
    header_row->addLayout(controls_);
    layout->addLayout(header_row);

    sort_hint_ = text_label(QString(), QStringLiteral("muted"), false);
    layout->addWidget(sort_hint_);

    grid_ = new SafetyGrid(project ? 340 : 260);
    layout->addWidget(grid_);

    model_ = new SafetyTableModel(columns, this);
    TableOptions options;
    options.selection_mode = QAbstractItemView::SingleSelection;
    table_ = make_table(model_, options);
    table_->setAccessibleName(title);
    // Widths go by position, so they have to be kept in step with the order of the headings passed
    // in.
    const std::vector<int> widths = project ? std::vector<int>{200, 280, 100, 100, 260, 340}
                                            : std::vector<int>{200, 260, 160, 100, 100, 130, 280, 160};
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(false);
    for (size_t i = 0; i < widths.size(); ++i) table_->setColumnWidth(int(i), widths[i]);
    // Sorted before the model's signals are connected below; otherwise refresh could run while the
    // empty state, pager and details button are still null.
    table_->sortByColumn(project ? 0 : 1, Qt::AscendingOrder);
    table_->installEventFilter(this);
    layout->addWidget(table_);

    empty_ = new EmptyState;
    layout->addWidget(empty_);

    pager_ = new QWidget;
    auto* pager = new QHBoxLayout(pager_);
    pager->setContentsMargins(0, 0, 0, 0);
    range_ = text_label(QString(), QStringLiteral("muted"), false);
    pager->addWidget(range_, 1);
    previous_ = new QPushButton(ctr("Previous"));
    next_ = new QPushButton(ctr("Next"));
    pager->addWidget(previous_);
    pager->addWidget(next_);
    layout->addWidget(pager_);

    auto* details_row = new QHBoxLayout;
    details_row->addStretch(1);
    details_ = new QPushButton(ctr("View details"));
    details_row->addWidget(details_);
    layout->addLayout(details_row);

    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(150);
    // Each change restarts the single-shot timer, so filtering waits until typing has paused for
    // 150 ms.
    connect(search_, &QLineEdit::textChanged, search_timer_, qOverload<>(&QTimer::start));
    connect(search_timer_, &QTimer::timeout, this, &SafetyCollection::apply_filter);
    connect(model_, &QAbstractItemModel::modelReset, this, &SafetyCollection::refresh);
    // Sorting through the table header comes back here too, which is how the cards take on the
    // table's order.
    connect(model_, &QAbstractItemModel::layoutChanged, this, &SafetyCollection::refresh);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // During refresh the selection has already been decided, and an invalid index
                // carries no item, so neither may overwrite the stored key.
                if (refreshing_ || !current.isValid()) return;
                if (const SafetyItem* item = item_at(current.row())) {
                    selected_id_ = item->key;
                    details_->setEnabled(true);
                }
            });
    connect(table_, &QAbstractItemView::activated, this, [this] { activate_current(); });
    connect(details_, &QPushButton::clicked, this, [this] { activate_current(); });
    // Paging moves the selection to the first row of the target page, because refresh derives the
    // page from the selection. From page 2 with 24 per page, Next goes to row 72.
    connect(previous_, &QPushButton::clicked, this, [this] { move_to((page_ - 1) * page_size_); });
    connect(next_, &QPushButton::clicked, this, [this] { move_to((page_ + 1) * page_size_); });
    refresh();
}

QLabel* SafetyCollection::header_label() const { return header_->label; }

// loaded_ is set before filtering, since refresh uses it to tell "still reading" from "nothing
// there". The current search text stays in force for the new items.
void SafetyCollection::set_items(const std::vector<SafetyItem>& items)
{
    loaded_ = true;
    items_ = items;
    apply_filter();
}

void SafetyCollection::set_mode(const QString& mode)
{
    mode_ = mode == QLatin1String("list") ? QStringLiteral("list") : QStringLiteral("tiles");
    refresh();
}

// Cancels a pending timer so the same text is not filtered twice. Page 0 is only a starting point:
// refresh moves to the selected item's page if that item still matches.
void SafetyCollection::apply_filter()
{
    search_timer_->stop();
    const QString query = casefold(search_->text().trimmed());
    std::vector<SafetyItem> matching;
    for (const SafetyItem& item : items_)
        if (query.isEmpty() || casefold(item.name).contains(query)) matching.push_back(item);
    page_ = 0;
    // When set_records returns false, refresh is called directly. Even with no rows before and
    // after, the empty text may have to change, for instance after the first load.
    if (!model_->set_records(matching)) refresh();
}

// Searches the model's current rows, so a key whose item was filtered out gives -1.
int SafetyCollection::row_of_key(qint64 key) const
{
    for (int r = 0; r < row_count(); ++r)
        if (item_at(r)->key == key) return r;
    return -1;
}

// Brings the widgets in line with the model, the mode and the selection. The order matters:
// selection first, then the page it lies on, then the cards of that page. The flag stops nested
// calls from signals raised along the way.
void SafetyCollection::refresh()
{
    if (refreshing_) return;
    refreshing_ = true;
    const bool tiles = mode_ == QLatin1String("tiles");
    bool card_had_focus = false;
    // Noted before the cards are replaced, because focus is lost along with the old button.
    for (SafetyCard* card : grid_->cards())
        if (card->button()->hasFocus()) card_had_focus = true;

    const int rows = row_count();
    header_->label->setText(QStringLiteral("%1 · %2").arg(title_, QLocale().toString(rows)));
    // Decided by the unfiltered count, so a search that leaves few rows does not hide its own
    // field.
    search_->setVisible(project_ || int(items_.size()) > page_size_);

    // Keeps the selected item if it is still listed, otherwise falls back to the first row, or to
    // nothing when there are no rows.
    int selected_row = selected_id_ ? row_of_key(*selected_id_) : -1;
    if (selected_row < 0 && rows > 0) selected_row = 0;
    selected_id_ = selected_row >= 0 ? std::optional<qint64>(item_at(selected_row)->key) : std::nullopt;
    if (selected_row >= 0) {
        page_ = selected_row / page_size_;
        table_->setCurrentIndex(model_->index(selected_row, 0));
    } else {
        table_->clearSelection();
    }
    // Using rows - 1 keeps a full last page from counting as one more: 48 rows at 24 per page give
    // last page 1, not an empty page 2.
    const int last_page = rows > 0 ? (rows - 1) / page_size_ : 0;
    page_ = std::clamp(page_, 0, last_page);

    std::vector<SafetyItem> page_items;
    if (tiles)
        for (int r = page_ * page_size_; r < std::min(rows, (page_ + 1) * page_size_); ++r)
            page_items.push_back(*item_at(r));
    // Cards are rebuilt only when their content differs, so a mere change of selection on the page
    // keeps the existing buttons and their focus. In list mode the page is empty, which removes
    // the cards.
    if (page_items != shown_) {
        shown_ = page_items;
        std::vector<SafetyCard*> cards;
        for (const SafetyItem& item : shown_) {
            auto* card = new SafetyCard(item, project_, grid_);
            connect(card, &SafetyCard::activated, this, &SafetyCollection::activated);
            card->button()->installEventFilter(this);
            cards.push_back(card);
        }
        grid_->set_cards(cards);
    }

    grid_->setVisible(tiles && rows > 0);
    table_->setVisible(!tiles && rows > 0);
    // Room for at least 3 rows and at most 12 for projects or 6 for volumes; beyond that the table
    // scrolls. 40 projects give 12 and one volume gives 3.
    const int visible_rows = std::min(project_ ? 12 : 6, std::max(3, rows));
    const int row_height = table_->verticalHeader()->defaultSectionSize();
    table_->setFixedHeight(row_height * visible_rows + table_->horizontalHeader()->sizeHint().height() +
                           table_->horizontalScrollBar()->sizeHint().height() + 2);
    details_->setVisible(!tiles && rows > 0);
    details_->setEnabled(selected_id_.has_value());

    empty_->setVisible(rows == 0);
    // The order of cases matters: not loaded yet, then hidden by the search, then truly empty.
    if (rows == 0) {
        if (!loaded_)
            empty_->set_text(ctr("Reading catalogue…"));
        else if (!items_.empty())
            empty_->set_text(ctr("No matching entries"), ctr("Try another name."));
        else if (project_)
            empty_->set_text(ctr("No projects with raw files yet"),
                             ctr("Projects appear here after importing raw files."));
        else
            empty_->set_text(ctr("No storage volumes catalogued yet"), ctr("Import a capture folder to get started."));
    }

    pager_->setVisible(tiles && rows > page_size_);
    const int first = page_ * page_size_ + 1;
    // The last page may be short: with 50 rows at 24 per page, page 2 starts at 49 and ends at 50,
    // not 72.
    const int last = std::min(first + page_size_ - 1, rows);
    range_->setText(ctr("{first}–{last} of {total}")
                        .replace("{first}", QLocale().toString(first))
                        .replace("{last}", QLocale().toString(last))
                        .replace("{total}", QLocale().toString(rows)));
    previous_->setEnabled(page_ > 0);
    next_->setEnabled((page_ + 1) * page_size_ < rows);

    sort_hint_->setVisible(project_ && rows > 0);
    const auto column = model_->sort_column();
    if (!column || (*column == 0 && model_->sort_order() == Qt::AscendingOrder))
        sort_hint_->setText(ctr("Needs action first"));
    else
        sort_hint_->setText(ctr("Sorted by: {column}").replace("{column}", model_->columns()[size_t(*column)].heading));

    refreshing_ = false;
    // Gives focus back to the selected item's card, as the button that held it may have been
    // replaced above.
    if (card_had_focus && tiles && selected_id_) {
        for (SafetyCard* card : grid_->cards())
            if (card->item().key == *selected_id_) card->button()->setFocus();
        reveal_later();
    }
}

// Rows outside the list are ignored, so Left on the first card does nothing. refresh runs before
// the focus step because the target may be on another page, whose cards exist only afterwards:
// with 6 per page, Right from row 5 opens page 1 for row 6.
void SafetyCollection::move_to(int row)
{
    if (row < 0 || row >= row_count()) return;
    selected_id_ = item_at(row)->key;
    refresh();
    for (SafetyCard* card : grid_->cards())
        if (card->item().key == *selected_id_) card->button()->setFocus(Qt::OtherFocusReason);
    reveal_later();
}

// Waits for the current event to finish, then flushes pending layout requests so that new cards
// have their final positions before anyone scrolls to them. Focus may have moved meanwhile, so it
// is looked up at that point and ignored outside this collection.
void SafetyCollection::reveal_later()
{
    QTimer::singleShot(0, this, [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            emit ensure_visible(focused);
    });
}

void SafetyCollection::activate_current()
{
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return;
    if (const SafetyItem* item = item_at(current.row())) emit activated(*item);
}

// Handles Space on the table, and focus and navigation keys on the card buttons. Returning true
// consumes the key; false lets the widget handle it as usual.
bool SafetyCollection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            activate_current();
            return true;
        }
        return false;
    }
    SafetyCard* card = nullptr;
    for (SafetyCard* c : grid_->cards())
        if (c->button() == watched) card = c;
    if (!card) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Reaching a card by Tab or click selects it. The table's current row is moved along, so
        // switching to the list shows the same item.
        if (!refreshing_ && selected_id_ != card->item().key) {
            selected_id_ = card->item().key;
            const int row = row_of_key(card->item().key);
            if (row >= 0) table_->setCurrentIndex(model_->index(row, 0));
        }
        reveal_later();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int row = row_of_key(card->item().key);
    // Up and Down step by the grid's current column count, through the whole sorted list and not
    // just the page: with three columns, Up from row 7 goes to row 4.
    const int columns = std::max(1, grid_->column_count());
    switch (key) {
    case Qt::Key_Left: move_to(row - 1); return true;
    case Qt::Key_Right: move_to(row + 1); return true;
    case Qt::Key_Up: move_to(row - columns); return true;
    case Qt::Key_Down: move_to(row + columns); return true;
    case Qt::Key_Home: move_to(0); return true;
    case Qt::Key_End: move_to(row_count() - 1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit activated(card->item()); return true;
    // Space ends up here and goes on to the button, whose click emits the same activated signal.
    default: return false;
    }
}

}  // namespace keldary::ui
