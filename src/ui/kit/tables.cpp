/*
 * Holds typed records as table rows, reads their cells through per-column functions, and sorts,
 * paints and replaces them with an explanation when there are none. Replaced rows pass through the
 * remembered sort and reach the views as a reset only if they differ from those held. The
 * delegates get bars, chips and dimming back from the model through custom roles, so they know
 * nothing of the records. A check box click is only announced by a signal: the model stores no
 * check state and rereads it from the column. TableStack follows the model's signals to choose
 * between table and empty state.
 */
#include "ui/kit/tables.h"

#include "base/json.h"
#include "base/text.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace keldary::ui {

// uniform_values leaves out a column whose shared text is one of these.
const QStringList PLACEHOLDERS = {QStringLiteral("\u2013"), QStringLiteral("\u2014"), QStringLiteral("-")};

namespace {

// Bool counts as integral, so truth values sort among the numbers as 0 and 1. A type not listed
// here or in is_fractional is treated as text.
bool is_integral(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

bool is_fractional(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

bool is_number(const QVariant& v) { return is_integral(v) || is_fractional(v); }

}  // namespace

QString cell_text(const QVariant& value)
{
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QString) return value.toString();
    // Has to come before the integral test, which accepts Bool too and would print 1 or 0.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (is_integral(value)) return QString::number(value.toLongLong());
    if (is_fractional(value)) {
        const double d = value.toDouble();
        // JSON has no notation for NaN or the infinities, so they are written here and json_float
        // gets finite values only.
        if (std::isnan(d)) return QStringLiteral("nan");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return QString::fromStdString(json_float(d));
    }
    // Other types rely on QVariant's own conversion; one without a string form shows as an empty
    // cell.
    return value.toString();
}

// ---------------------------------------------------------------------------
// RecordTableModel
// ---------------------------------------------------------------------------

RecordTableModel::RecordTableModel(std::vector<Column> columns, QObject* parent)
    : RecordTableModel(std::move(columns), {}, {}, parent)
{}

// Records are kept in the order given, since no sort is remembered yet. A `checked` option takes
// the place of any such function the first column brought along.
RecordTableModel::RecordTableModel(std::vector<Column> columns, std::vector<Record> records, Options options,
                                   QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), records_(std::move(records)),
      muted_(std::move(options.muted))
{
    if (options.checked && !columns_.empty()) columns_.front().checked = std::move(options.checked);
}

// The pointer leads into columns_ and is null for a column outside the range, which callers use as
// their bounds check.
const Column* RecordTableModel::column_at(int column) const
{
    if (column < 0 || column >= int(columns_.size())) return nullptr;
    return &columns_[size_t(column)];
}

void RecordTableModel::set_heading(int column, const QString& heading)
{
    if (column < 0 || column >= int(columns_.size()) || columns_[size_t(column)].heading == heading) return;
    columns_[size_t(column)].heading = heading;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// The table is flat: a valid parent is a cell, and cells have no child rows.
int RecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(records_.size()); }

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

// Every role maps to one optional function of the column or model, called afresh on each request
// with nothing cached. A missing function gives an invalid value, which the delegates read as
// "nothing to draw". Functions built by TypedColumn throw std::bad_cast if the record holds
// another type.
QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(records_.size())) return {};
    const Column* column = column_at(index.column());
    if (!column) return {};
    const Record& record = records_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return column->value ? cell_text(column->value(record)) : QString();
    case Qt::TextAlignmentRole: return int(column->align);
    case Qt::ToolTipRole: {
        if (!column->tooltip) return {};
        auto tip = column->tooltip(record);
        return tip ? QVariant(*tip) : QVariant();
    }
    case RATIO_ROLE: {
        if (!column->ratio) return {};
        auto ratio = column->ratio(record);
        return ratio ? QVariant(*ratio) : QVariant();
    }
    case TONE_ROLE: return column->tone ? QVariant(column->tone(record)) : QVariant();
    case CHIPS_ROLE: return column->chips ? QVariant::fromValue(column->chips(record)) : QVariant();
    case SORT_ROLE: return column->sort_key(record);
    case MUTED_ROLE: return muted_ ? QVariant(muted_(record)) : QVariant();
    case Qt::CheckStateRole:
        if (!column->checked) return {};
        return int(column->checked(record) ? Qt::Checked : Qt::Unchecked);
    default: return {};
    }
}

// A check cell whose row may not be toggled loses its enabled flag, so the view greys it and
// ignores clicks on it. The other cells of that row are not affected.
Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid()) return flags;
    const Column* column = column_at(index.column());
    if (column && column->checked) {
        flags |= Qt::ItemIsUserCheckable;
        if (column->checkable && index.row() < int(records_.size()) &&
            !column->checkable(records_[size_t(index.row())]))
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

// Handles check boxes only; there is no text editing. The request is passed on through
// check_toggled, and the box shows whatever `checked` returns afterwards, so a page that ignores
// the signal leaves it as it was.
bool RecordTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(records_.size())) return false;
    const Column* column = column_at(index.column());
    if (!column || !column->checked) return false;
    const int row = index.row(), col = index.column();
    const Record record = records_[size_t(row)];  // a copy: the page may reload in its slot
    // Asked again here because setData can be called from code, without the view looking at the
    // flags first.
    if (column->checkable && !column->checkable(record)) return false;
    // A partially checked state counts as unchecked.
    const bool checked = value.toInt() == int(Qt::Checked);
    emit check_toggled(col, record, checked);
    // A directly connected slot may have replaced the rows by now, so the position is checked anew
    // and `column` is not used after the signal.
    if (row < int(records_.size()) && col < int(columns_.size())) {
        const QModelIndex cell = this->index(row, col);
        emit dataChanged(cell, cell, {Qt::CheckStateRole});
    }
    return true;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        const Column* column = column_at(section);
        return column ? QVariant(column->heading) : QVariant();
    }
    // Row headers count from 1.
    return section + 1;
}

namespace {

// Sort key of one cell value: numbers by value, anything else by its
// case-folded text in code-point order; numbers come before texts.
struct SortKey {
    enum Kind { Integer, Fraction, Text, Absent } kind = Absent;
    qint64 integer = 0;
    double fraction = 0;
    QString text;
};

// Turns a cell value into something compare_keys can order without looking at the QVariant again.
// Integers keep all their 64 bits instead of passing through double.
SortKey make_key(const QVariant& v)
{
    SortKey key;
    if (!v.isValid()) return key;
    if (is_integral(v)) {
        key.kind = SortKey::Integer;
        key.integer = v.toLongLong();
    } else if (is_fractional(v)) {
        key.fraction = v.toDouble();
        // NaN has no place in an order; such a row sorts with the rows without a value.
        key.kind = std::isnan(key.fraction) ? SortKey::Absent : SortKey::Fraction;
    } else {
        key.kind = SortKey::Text;
        key.text = casefold(cell_text(v));
    }
    return key;
}

// <0, 0, >0 for two present keys.
int compare_keys(const SortKey& a, const SortKey& b)
{
    // Neither key may be Absent: it would be taken for a number here. sorted_positions sets such
    // rows aside beforehand.
    const bool a_num = a.kind != SortKey::Text, b_num = b.kind != SortKey::Text;
    if (a_num != b_num) return a_num ? -1 : 1;
    if (!a_num) return compare_code_points(a.text, b.text);
    // Compared as integers because double is exact only up to 2^53: 9007199254740993 and
    // 9007199254740992 would come out equal.
    if (a.kind == SortKey::Integer && b.kind == SortKey::Integer)
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    // For a mixed pair the integer is widened, so 2 sorts before 2.5.
    const double x = a.kind == SortKey::Integer ? double(a.integer) : a.fraction;
    const double y = b.kind == SortKey::Integer ? double(b.integer) : b.fraction;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The order (indexes into `records`) a sort by `column` gives.
std::vector<size_t> sorted_positions(const std::vector<Record>& records, const Column& column, Qt::SortOrder order)
{
    // One key per record, made up front, so the column's function and the case folding run once
    // per row and not once per comparison.
    std::vector<SortKey> keys;
    keys.reserve(records.size());
    for (const Record& r : records) keys.push_back(make_key(column.sort_key(r)));
    std::vector<size_t> present, absent;
    // Rows without a value are split off and appended at the end in both directions, in the order
    // they came.
    for (size_t i = 0; i < records.size(); ++i) (keys[i].kind == SortKey::Absent ? absent : present).push_back(i);
    const bool descending = order == Qt::DescendingOrder;
    // A list that already comes in this order (a page filtering a sorted
    // list) keeps it: a stable sort would give the same, far more slowly.
    if (absent.empty() || present.empty() || absent.front() > present.back()) {
        // Both lists hold rising indexes, so the test above means that all absent rows already
        // stand behind the present ones. With present {0, 1, 2} and absent {3, 4}, 3 > 2 holds and
        // only neighbours need comparing; with present {0, 2} and absent {1} the full sort runs.
        bool in_order = true;
        for (size_t i = 1; in_order && i < present.size(); ++i) {
            const int c = compare_keys(keys[present[i - 1]], keys[present[i]]);
            in_order = descending ? c >= 0 : c <= 0;
        }
        if (in_order) {
            present.insert(present.end(), absent.begin(), absent.end());
            return present;
        }
    }
    // Descending swaps the comparison instead of reversing an ascending result, so equal rows keep
    // their given order either way. Values 5, 7, 5 give rows 1, 0, 2; a reversal would give 1, 2,
    // 0.
    std::stable_sort(present.begin(), present.end(), [&](size_t a, size_t b) {
        const int c = compare_keys(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });
    present.insert(present.end(), absent.begin(), absent.end());
    return present;
}

}  // namespace

// `column` must be valid, as it is not checked here. sort checks it first, and sort_column_ is
// only ever set after the same check.
std::vector<size_t> RecordTableModel::row_order(const std::vector<Record>& records, int column,
                                                Qt::SortOrder order) const
{
    return sorted_positions(records, columns_[size_t(column)], order);
}

std::vector<Record> RecordTableModel::sorted(std::vector<Record> records) const
{
    if (!sort_column_) return records;
    const std::vector<size_t> order = row_order(records, *sort_column_, sort_order_);
    std::vector<Record> out;
    out.reserve(records.size());
    // Each record is moved out once, so the order must name every position exactly once. An
    // override of row_order that repeated one would put an empty Record in the second place.
    for (size_t i : order) out.push_back(std::move(records[i]));
    return out;
}

// An unknown column, such as -1, leaves both the rows and the remembered sort alone. Otherwise the
// choice is stored before any signal, so a slot asking for sort_column already sees the new one.
void RecordTableModel::sort(int column, Qt::SortOrder order)
{
    if (!column_at(column)) return;
    sort_column_ = column;
    sort_order_ = order;
    // Must go out before records_ changes, because views save their state against the old rows at
    // this moment.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<size_t> new_order = row_order(records_, column, order);
    std::vector<Record> reordered;
    reordered.reserve(records_.size());
    // The inverse of new_order: where each old row went. For new_order {2, 0, 1} it becomes {1, 2,
    // 0}, so old row 0 is now row 1.
    std::vector<int> new_row_of(records_.size());
    for (size_t new_row = 0; new_row < new_order.size(); ++new_row) {
        // Copies a shared pointer, not the value behind it.
        reordered.push_back(records_[new_order[new_row]]);
        new_row_of[new_order[new_row]] = int(new_row);
    }
    records_ = std::move(reordered);
    // The selection and current row follow their records.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
        const bool inside = idx.row() >= 0 && idx.row() < int(new_row_of.size());
        after.push_back(inside ? index(new_row_of[size_t(idx.row())], idx.column()) : QModelIndex());
    }
    // Has to happen before layoutChanged, when views read their persistent indexes again. An index
    // outside the old rows was mapped to an invalid one.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordTableModel::note_sort(int column, Qt::SortOrder order)
{
    if (!column_at(column)) return;
    sort_column_ = column;
    sort_order_ = order;
}

bool RecordTableModel::set_records(std::vector<Record> records)
{
    // Sorted before the comparison, so a page that delivers the same distinct rows in another
    // order usually causes no reset.
    return set_records_in_order(sorted(std::move(records)));
}

bool RecordTableModel::set_records_in_order(std::vector<Record> records)
{
    // A reset makes views drop their selection and current row, so it is avoided for equal
    // content. Records sharing one value compare by pointer; others use the type's own ==.
    if (records == records_) return false;
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
    return true;
}

bool RecordTableModel::replace_record(int row, Record record)
{
    if (row < 0 || row >= int(records_.size()) || records_[size_t(row)] == record) return false;
    // The new value may belong in another row, so the whole list goes through set_records and the
    // views see a reset. The copy shares the record values.
    if (sort_column_) {
        std::vector<Record> records = records_;
        records[size_t(row)] = std::move(record);
        return set_records(std::move(records));
    }
    records_[size_t(row)] = std::move(record);
    // A model without columns (a list kept for its rows) has no cell to tell of.
    if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

std::vector<UniformValue> RecordTableModel::uniform_values(const std::vector<int>& columns) const
{
    std::vector<UniformValue> out;
    // With a single row every column would be uniform, which tells nothing.
    if (records_.size() < 2) return out;
    for (int index : columns) {
        const Column* column = column_at(index);
        if (!column) continue;
        std::optional<QString> shared;
        bool uniform = true;
        for (const Record& r : records_) {
            const QVariant v = column->value ? column->value(r) : QVariant();
            QString text;
            // Zero and false count as empty, like an absent value or empty text. A column of 0, 0,
            // 0 therefore shares the empty text and is dropped below, while 0, 5 is not uniform.
            const bool empty = !v.isValid() || (is_number(v) && v.toDouble() == 0.0) ||
                (v.typeId() == QMetaType::QString && v.toString().isEmpty());
            if (!empty) text = cell_text(v);
            // True for the first row alone; it sets the text that the others are measured against.
            if (!shared) {
                shared = text;
            } else if (*shared != text) {
                uniform = false;
                break;
            }
        }
        if (uniform && shared && !shared->isEmpty() && !PLACEHOLDERS.contains(*shared))
            out.push_back({index, column->heading, *shared});
    }
    return out;
}

// The returned record shares ownership of its value, so it stays usable after the model's rows are
// replaced, unlike the pointer from row_as.
std::optional<Record> RecordTableModel::record_at(int row) const
{
    if (row < 0 || row >= int(records_.size())) return std::nullopt;
    return records_[size_t(row)];
}

// ---------------------------------------------------------------------------
// RecordTableView and make_table
// ---------------------------------------------------------------------------

RecordTableView::RecordTableView(const QString& empty_text, QWidget* parent)
    : QTableView(parent), empty_text_(empty_text)
{}

void RecordTableView::set_empty_text(const QString& text)
{
    empty_text_ = text;
    // The text is painted on the viewport, so that is the widget to repaint.
    viewport()->update();
}

void RecordTableView::paintEvent(QPaintEvent* event)
{
    // The normal grid goes first so that the explanation lies on top of it.
    QTableView::paintEvent(event);
    // TableStack sets this property on its table; without the test the explanation could be
    // painted behind the stack's own empty state.
    if (empty_text_.isEmpty() || !model() || model()->rowCount() > 0 || property("stackedEmptyState").toBool()) return;
    // A scroll area's paint events belong to its viewport, so the painter has to open there and
    // not on the view itself.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, empty_text_);
}

RecordTableView* make_table(QAbstractItemModel* model, const TableOptions& options, QWidget* parent)
{
    auto* table = new RecordTableView(options.empty_text, parent);
    // Set before the header is configured: a column needs to exist before it can be given a resize
    // mode of its own.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(options.selection_mode);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    // Enabling this makes Qt sort at once by the header's current indicator, so the model's rows
    // may be reordered during this call.
    table->setSortingEnabled(options.sortable);
    // The view does not take ownership of a delegate; the parent argument ties its lifetime to the
    // table.
    table->setItemDelegate(new RowToneDelegate(table));
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    const int row_height = theme::text_height(theme::FONT_BODY) + theme::SPACE_MD;
    // Only ever lowered, and before the default size is set, so a larger style minimum cannot
    // force taller rows than row_height.
    table->verticalHeader()->setMinimumSectionSize(std::min(row_height, table->verticalHeader()->minimumSectionSize()));
    table->verticalHeader()->setDefaultSectionSize(row_height);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    // Comes after the call for all columns, which would overwrite it. A missing model or a column
    // outside its range leaves every column fitted to its contents.
    if (options.flex_column && model && *options.flex_column >= 0 && *options.flex_column < model->columnCount())
        header->setSectionResizeMode(*options.flex_column, QHeaderView::Stretch);
    if (options.context_actions) table->setContextMenuPolicy(Qt::ActionsContextMenu);
    return table;
}

// ---------------------------------------------------------------------------
// EmptyState and TableStack
// ---------------------------------------------------------------------------

EmptyState::EmptyState(const QString& title, const QString& body, QWidget* parent, const QString& glyph)
    : QWidget(parent), glyph_(new QLabel(glyph, this)), title_(new QLabel(this)), body_(new QLabel(this)),
      action_(new QPushButton(this))
{
    setObjectName(QStringLiteral("emptyState"));
    glyph_->setObjectName(QStringLiteral("emptyStateGlyph"));
    title_->setObjectName(QStringLiteral("emptyStateTitle"));
    body_->setObjectName(QStringLiteral("emptyStateBody"));
    glyph_->setAlignment(Qt::AlignCenter);
    title_->setAlignment(Qt::AlignCenter);
    body_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    body_->setWordWrap(true);
    glyph_->setVisible(!glyph.isEmpty());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_XL, theme::SPACE_XL, theme::SPACE_XL, theme::SPACE_XL);
    layout->setSpacing(theme::SPACE_SM);
    // This stretch and the one at the end share the spare height, which keeps the content
    // vertically centred.
    layout->addStretch();
    layout->addWidget(glyph_);
    layout->addWidget(title_);
    layout->addWidget(body_);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, theme::SPACE_XS, 0, 0);
    row->addStretch();
    row->addWidget(action_);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    // The button stays hidden until set_action brings both a text and a handler.
    action_->hide();
    set_text(title, body);
}

void EmptyState::set_text(const QString& title, const QString& body)
{
    title_->setText(title);
    body_->setText(body);
    // A hidden label takes no room in the layout, so a missing title or body leaves no gap.
    title_->setVisible(!title.isEmpty());
    body_->setVisible(!body.isEmpty());
}

// Called without arguments it removes the action and hides the button. The button itself is
// reused, so a pointer obtained from action() remains the same across calls.
QPushButton* EmptyState::set_action(const QString& text, std::function<void()> handler)
{
    // Without this, each replacement would add a connection and one click would run the current
    // handler several times.
    if (handler_connection_) disconnect(handler_connection_);
    handler_connection_ = {};
    handler_ = std::move(handler);
    if (handler_) {
        handler_connection_ = connect(action_, &QPushButton::clicked, this, [this] {
            if (handler_) handler_();
        });
    }
    action_->setText(text);
    action_->setVisible(!text.isEmpty() && bool(handler_));
    return action_;
}

// The table should have its model already, since signals are connected here and nowhere else. Both
// pages become children of the stack, including an empty state passed in by the caller.
TableStack::TableStack(QTableView* table_view, EmptyState* empty_state, QWidget* parent)
    : QStackedWidget(parent), table(table_view), empty(empty_state ? empty_state : new EmptyState())
{
    // The order fixes the page numbers that sync relies on: 0 for the table, 1 for the empty
    // state.
    addWidget(table);
    addWidget(empty);
    table->setProperty("stackedEmptyState", true);
    QAbstractItemModel* model = table->model();
    if (!model) {
        setCurrentIndex(1);
        return;
    }
    // set_records reports through modelReset; the insert, remove and layout signals cover other
    // models that change their rows step by step.
    connect(model, &QAbstractItemModel::modelReset, this, &TableStack::sync);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableStack::sync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableStack::sync);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TableStack::sync);
    sync();
}

void TableStack::sync()
{
    QAbstractItemModel* model = table->model();
    setCurrentIndex(model && model->rowCount() > 0 ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Delegates
// ---------------------------------------------------------------------------

void RowToneDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class fills in the option first; the lines below adjust what it set.
    QStyledItemDelegate::initStyleOption(option, index);
    // Rows are selected whole; the highlight already says which row.
    option->state &= ~QStyle::State_HasFocus;
    // A model that does not know the role returns an invalid value, which reads as false, so the
    // delegate works with it unchanged.
    if (index.data(MUTED_ROLE).toBool()) {
        QColor dim = theme::TEXT_MUTED;
        dim.setAlpha(170);
        option->palette.setColor(QPalette::Text, dim);
        // The highlighted colour is dimmed as well, so a muted row still looks muted while
        // selected.
        option->palette.setColor(QPalette::HighlightedText, dim);
    }
}

BarDelegate::BarDelegate(const QString& colour_name, QObject* parent)
    : RowToneDelegate(parent), colour_name_(colour_name)
{}

// The result is anchored to the right edge. A cell 104 wide and 30 high at the origin leaves an
// area 100 by 20 at (2, 5); a ratio of 0.25 gives a bar 25 wide starting at x = 77.
QRect BarDelegate::bar_rect(const QRect& cell, const QVariant& ratio)
{
    if (!ratio.isValid() || !is_number(ratio)) return {};
    const double r = ratio.toDouble();
    // Written as a negation so that NaN is rejected along with zero and negatives; it could not be
    // converted to a width.
    if (!(r > 0)) return {};
    const QRect area = cell.adjusted(2, 5, -2, -5);
    // Ratios above 1 fill the cell. The fraction is cut off, so 0.005 of 100 pixels is 0 and no
    // bar is drawn.
    const int width = int(area.width() * std::clamp(r, 0.0, 1.0));
    if (width <= 0) return {};
    return QRect(area.x() + area.width() - width, area.y(), width, area.height());
}

void BarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect bar = bar_rect(option.rect, index.data(RATIO_ROLE));
    // The bar is drawn before the base class paints, so the number ends up on top of it.
    if (!bar.isEmpty()) {
        QColor colour = theme::colour_token(colour_name_, theme::ACCENT);
        colour.setAlpha(index.data(MUTED_ROLE).toBool() ? 22 : 55);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(bar, 3, 3);
        painter->restore();
    }
    RowToneDelegate::paint(painter, option, index);
}

// sizeHint and paint both take their chips from here, so they agree on what the cell holds.
Chips ChipDelegate::cell_chips(const QModelIndex& index)
{
    Chips out;
    const QVariant chips = index.data(CHIPS_ROLE);
    if (chips.isValid()) {
        const Chips all = chips.value<Chips>();
        // A non-empty list decides alone, even if all its chips have empty text and nothing
        // remains. An empty list falls through to the tone: "good" with the display text "OK"
        // gives one chip.
        if (!all.isEmpty()) {
            for (const Chip& c : all)
                if (!c.text.isEmpty()) out.push_back(c);
            return out;
        }
    }
    const QString tone = index.data(TONE_ROLE).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!tone.isEmpty() && !text.isEmpty()) out.push_back(Chip{text, tone});
    return out;
}

QColor ChipDelegate::tone_colour(const QString& tone)
{
    if (tone == QLatin1String("good")) return theme::GOOD;
    if (tone == QLatin1String("danger")) return theme::DANGER;
    if (tone == QLatin1String("warning")) return theme::WARNING;
    if (tone == QLatin1String("accent")) return theme::ACCENT;
    // Any other tone, including a chip's default "neutral", gets the muted colour.
    return theme::TEXT_MUTED;
}

namespace {
// Shared by chip_rects and sizeHint so that the room asked for follows the widths drawn.
int chip_width(const QFontMetrics& metrics, const Chip& chip)
{
    return metrics.horizontalAdvance(chip.text) + 2 * theme::SPACE_SM;
}
}  // namespace

std::vector<QRect> ChipDelegate::chip_rects(const QRect& cell, const QFontMetrics& metrics, const Chips& chips)
{
    std::vector<QRect> rects;
    int start = cell.x() + theme::SPACE_XS;
    const int limit = cell.x() + cell.width() - theme::SPACE_XS;
    for (const Chip& chip : chips) {
        // Chips that no longer fit are left out, so the result can be shorter than `chips`; entry
        // i still belongs to chip i.
        if (start >= limit) break;
        // The last chip is cut to the room left. From start 10 with limit 100, chips of 60 and 50
        // become 60 and 26, because the second starts at 74.
        const int width = std::min(chip_width(metrics, chip), limit - start);
        rects.emplace_back(start, cell.y() + theme::SPACE_XS, width, cell.height() - 2 * theme::SPACE_XS);
        start += width + GAP;
    }
    return rects;
}

QSize ChipDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = RowToneDelegate::sizeHint(option, index);
    const Chips chips = cell_chips(index);
    // The base hint already measures the display text, so only several chips need a width of their
    // own.
    if (chips.size() < 2) return base;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    // Gaps lie between chips only: three chips 30 wide need 90 + 2 * 4 = 98, plus the margin at
    // both ends.
    int width = GAP * int(chips.size() - 1) + 2 * theme::SPACE_SM;
    for (const Chip& chip : chips) width += chip_width(metrics, chip);
    return QSize(width, base.height());
}

void ChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Chips chips = cell_chips(index);
    if (chips.isEmpty()) {
        RowToneDelegate::paint(painter, option, index);
        // Past this point the base class is not called, so the display text is not drawn
        // underneath the chips.
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QFontMetrics metrics(opt.font);
    const std::vector<QRect> rects = chip_rects(opt.rect, metrics, chips);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(opt.font);
    // Runs over the rectangles and not the chips, as there may be fewer of them.
    for (size_t i = 0; i < rects.size(); ++i) {
        const QColor colour = tone_colour(chips[qsizetype(i)].tone);
        QColor fill = colour;
        fill.setAlpha(34);
        // Half a pixel inwards puts the one-pixel outline on pixel centres, where antialiasing
        // does not smear it over two.
        const QRectF r = QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(colour, 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(r, theme::RADIUS_SM, theme::RADIUS_SM);
        painter->save();
        // Keeps the text of a shortened chip inside its outline. The inner save and restore lift
        // the clip again before the next chip.
        painter->setClipRect(rects[i]);
        painter->drawText(rects[i], Qt::AlignCenter, chips[qsizetype(i)].text);
        painter->restore();
    }
    painter->restore();
}

QSize tree_row_hint(QWidget* row)
{
    if (!row) return {};
    // Style sheet fonts and padding take effect on polishing, which otherwise waits until the
    // widget is shown; measured earlier, the row could get the wrong height. The children need it
    // too, as the row's hint builds on theirs.
    row->ensurePolished();
    for (QWidget* child : row->findChildren<QWidget*>()) child->ensurePolished();
    // A width of 0 makes no demand on the column; only the height counts.
    return QSize(0, row->sizeHint().height() + 2 * theme::SPACE_XS + 2 * theme::SPACE_HAIR);
}

std::vector<QTreeWidgetItem*> tree_items_in_view(const QTreeWidget* tree)
{
    std::vector<QTreeWidgetItem*> shown;
    if (!tree || !tree->isVisible()) return shown;
    const QRect view = tree->viewport()->rect();
    // Starts at the row under the top corner and walks down, so the cost depends on the rows in
    // view and not on the size of the tree. An empty tree has no item there and the loop does not
    // run.
    for (QTreeWidgetItem* item = tree->itemAt(QPoint(view.left() + 1, view.top() + 1)); item;
         item = tree->itemBelow(item)) {
        // Compares the row's top edge, so a row partly cut off at the bottom is still included.
        if (tree->visualItemRect(item).top() > view.bottom()) break;
        shown.push_back(item);
    }
    // dress_pending_in_view looks rows up with std::binary_search, which needs this order.
    std::sort(shown.begin(), shown.end());
    return shown;
}

}  // namespace keldary::ui
