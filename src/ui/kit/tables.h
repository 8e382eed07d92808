#pragma once
// The one table model every table uses, its columns, the delegates that paint
// its custom roles, the standard table and the empty state that replaces it.
//
// A page declares its rows as a plain struct with equality and its columns in
// a few lines:
//
//     struct FrameRow {
//         qint64 id; QString name; std::optional<double> exposure; QString verdict; QString tone;
//         bool operator==(const FrameRow&) const = default;
//     };
//     auto col = columns_for<FrameRow>();
//     auto* model = new RecordTableModel({
//         col(tr("File"), &FrameRow::name),
//         col(tr("Exposure"), [](const FrameRow& r) { return r.exposure; }).right(),
//         col(tr("Verdict"), &FrameRow::verdict).tone(&FrameRow::tone),
//     }, this);
//     model->set_records(rows);                      // std::vector<FrameRow>
//     const FrameRow* row = model->row_as<FrameRow>(index.row());
#include "ui/kit/numbers.h"
#include <QAbstractTableModel>
#include <QList>
#include <QMetaType>
#include <QStackedWidget>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace keldary::ui {

// ---------------------------------------------------------------------------
// Records: any copyable value with ==, held immutably behind a shared pointer.
// ---------------------------------------------------------------------------

class Record {
public:
    Record() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Record>>>
    Record(T&& value) : holder_(std::make_shared<Holder<std::decay_t<T>>>(std::forward<T>(value)))
    {}

    bool has_value() const { return bool(holder_); }
    explicit operator bool() const { return has_value(); }

    // The value when it is a T, else nullptr.
    template <class T>
    const T* get() const
    {
        if (!holder_ || holder_->type() != typeid(T)) return nullptr;
        return &static_cast<const Holder<T>*>(holder_.get())->value;
    }
    // The value as a T; throws std::bad_cast when it holds something else.
    template <class T>
    const T& as() const
    {
        if (const T* v = get<T>()) return *v;
        throw std::bad_cast();
    }

    // Value equality: same type and equal by the type's own ==.
    friend bool operator==(const Record& a, const Record& b)
    {
        if (a.holder_ == b.holder_) return true;
        if (!a.holder_ || !b.holder_) return false;
        return a.holder_->equals(*b.holder_);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual const std::type_info& type() const = 0;
        virtual bool equals(const Base& other) const = 0;
    };
    template <class T>
    struct Holder final : Base {
        template <class U>
        explicit Holder(U&& v) : value(std::forward<U>(v))
        {}
        const std::type_info& type() const override { return typeid(T); }
        bool equals(const Base& other) const override
        {
            return other.type() == typeid(T) && static_cast<const Holder&>(other).value == value;
        }
        T value;
    };
    std::shared_ptr<const Base> holder_;
};

// ---------------------------------------------------------------------------
// Cell values: what a column reads from a record. An invalid QVariant is
// "absent". to_cell_value turns the usual C++ types into one.
// ---------------------------------------------------------------------------

inline QVariant to_cell_value(const QVariant& v) { return v; }
inline QVariant to_cell_value(const QString& v) { return v; }
inline QVariant to_cell_value(const char* v) { return v ? QVariant(QString::fromUtf8(v)) : QVariant(); }
inline QVariant to_cell_value(const std::string& v) { return QString::fromStdString(v); }
inline QVariant to_cell_value(bool v) { return v; }
inline QVariant to_cell_value(int v) { return v; }
inline QVariant to_cell_value(long v) { return QVariant::fromValue(qint64(v)); }
inline QVariant to_cell_value(long long v) { return QVariant::fromValue(qint64(v)); }
inline QVariant to_cell_value(unsigned v) { return QVariant::fromValue(qint64(v)); }
inline QVariant to_cell_value(unsigned long v) { return QVariant::fromValue(qint64(v)); }
inline QVariant to_cell_value(unsigned long long v) { return QVariant::fromValue(qint64(v)); }
inline QVariant to_cell_value(double v) { return v; }
inline QVariant to_cell_value(float v) { return double(v); }
inline QVariant to_cell_value(std::nullopt_t) { return {}; }
template <class T>
QVariant to_cell_value(const std::optional<T>& v)
{
    return v ? to_cell_value(*v) : QVariant();
}

// Text of a tone or tooltip function's result.
inline QString to_text(const QString& v) { return v; }
inline QString to_text(const char* v) { return QString::fromUtf8(v); }
inline QString to_text(const std::string& v) { return QString::fromStdString(v); }

// The display text of a cell value: empty for absent, text as is, whole
// numbers as decimal digits, fractions in the shortest form that reads back,
// truth values as "True"/"False".
QString cell_text(const QVariant& value);

// ---------------------------------------------------------------------------
// Chips and columns
// ---------------------------------------------------------------------------

// One token in a cell. A chip with empty text is never drawn.
struct Chip {
    QString text;
    QString tone = QStringLiteral("neutral");
    bool operator==(const Chip&) const = default;
};
using Chips = QList<Chip>;

// One column of a table: how to read one cell of a record. Copy it with
// changes rather than modifying a column a model already holds.
struct Column {
    QString heading;
    std::function<QVariant(const Record&)> value;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    std::function<std::optional<QString>(const Record&)> tooltip;
    std::function<std::optional<double>(const Record&)> ratio;
    std::function<QString(const Record&)> tone;
    std::function<Chips(const Record&)> chips;
    std::function<bool(const Record&)> checked;    // makes this a check column
    std::function<bool(const Record&)> checkable;  // check columns: may this row be toggled
    // What the column sorts by when its shown text would sort wrongly ("1.2 GB"
    // after "512 B": sizes by bytes, ages by time, counts by number); empty
    // sorts by `value`.
    std::function<QVariant(const Record&)> sort_value;

    bool is_check_column() const { return bool(checked); }
    // The value a sort by this column compares.
    QVariant sort_key(const Record& record) const
    {
        if (sort_value) return sort_value(record);
        return value ? value(record) : QVariant();
    }
};

// Adapts a function (or member pointer) of a T to a function of a Record.
template <class T, class F>
auto record_fn(F f)
{
    return [f = std::move(f)](const Record& r) -> decltype(std::invoke(f, r.as<T>())) {
        return std::invoke(f, r.as<T>());
    };
}

// A column under construction for records of type T; converts to Column.
template <class T>
class TypedColumn {
public:
    template <class F>
    TypedColumn(QString heading, F value)
    {
        column_.heading = std::move(heading);
        column_.value = [f = std::move(value)](const Record& r) -> QVariant {
            return to_cell_value(std::invoke(f, r.as<T>()));
        };
    }
    TypedColumn& align(Qt::Alignment a) &
    {
        column_.align = a;
        return *this;
    }
    TypedColumn&& align(Qt::Alignment a) && { return std::move(align(a)); }
    // Right-aligned (numbers), vertically centred.
    TypedColumn&& right() && { return std::move(*this).align(Qt::AlignRight | Qt::AlignVCenter); }
    TypedColumn&& center() && { return std::move(*this).align(Qt::AlignCenter); }
    template <class F>
    TypedColumn&& tooltip(F f) &&
    {
        column_.tooltip = [f = std::move(f)](const Record& r) -> std::optional<QString> {
            return to_optional_text(std::invoke(f, r.as<T>()));
        };
        return std::move(*this);
    }
    template <class F>
    TypedColumn&& ratio(F f) &&
    {
        column_.ratio = [f = std::move(f)](const Record& r) -> std::optional<double> {
            return std::invoke(f, r.as<T>());
        };
        return std::move(*this);
    }
    template <class F>
    TypedColumn&& tone(F f) &&
    {
        column_.tone = [f = std::move(f)](const Record& r) -> QString { return to_text(std::invoke(f, r.as<T>())); };
        return std::move(*this);
    }
    template <class F>
    TypedColumn&& chips(F f) &&
    {
        column_.chips = [f = std::move(f)](const Record& r) -> Chips {
            const auto& chips = std::invoke(f, r.as<T>());
            return Chips(chips.begin(), chips.end());
        };
        return std::move(*this);
    }
    // A count of things: written as the language writes counts ("3,555",
    // "3.555"), as every counted text on the page does, sorted as a number and
    // right-aligned. A page showing one figure two ways read as two figures.
    TypedColumn&& counted() &&
    {
        auto shown = std::move(column_.value);
        column_.sort_value = shown;
        column_.value = [shown = std::move(shown)](const Record& r) -> QVariant {
            const QVariant v = shown(r);
            bool whole = false;
            const qlonglong n = v.toLongLong(&whole);
            return whole ? QVariant(count_text(n)) : v;
        };
        return std::move(*this).right();
    }
    // Sorts by this value instead of the shown one.
    template <class F>
    TypedColumn&& sort_by(F f) &&
    {
        column_.sort_value = [f = std::move(f)](const Record& r) -> QVariant {
            return to_cell_value(std::invoke(f, r.as<T>()));
        };
        return std::move(*this);
    }
    template <class F>
    TypedColumn&& checked(F f) &&
    {
        column_.checked = [f = std::move(f)](const Record& r) -> bool { return bool(std::invoke(f, r.as<T>())); };
        return std::move(*this);
    }
    template <class F>
    TypedColumn&& checkable(F f) &&
    {
        column_.checkable = [f = std::move(f)](const Record& r) -> bool { return bool(std::invoke(f, r.as<T>())); };
        return std::move(*this);
    }
    operator Column() const& { return column_; }
    operator Column() && { return std::move(column_); }

private:
    template <class V>
    static std::optional<QString> to_optional_text(const std::optional<V>& s)
    {
        if (!s) return std::nullopt;
        return to_text(*s);
    }
    template <class V>
    static std::optional<QString> to_optional_text(const V& s)
    {
        return to_text(s);
    }
    Column column_;
};

// A factory of columns over records of type T: col(heading, value).
template <class T>
struct ColumnFactory {
    template <class F>
    TypedColumn<T> operator()(QString heading, F value) const
    {
        return TypedColumn<T>(std::move(heading), std::move(value));
    }
};
template <class T>
ColumnFactory<T> columns_for()
{
    return {};
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

// Custom item roles (Qt's first user role is 256).
constexpr int RATIO_ROLE = Qt::UserRole + 32;
constexpr int MUTED_ROLE = Qt::UserRole + 33;
constexpr int TONE_ROLE = Qt::UserRole + 34;
constexpr int CHIPS_ROLE = Qt::UserRole + 35;
// The value a column sorts by (its sort value, else its cell value).
constexpr int SORT_ROLE = Qt::UserRole + 36;

// Cell texts that stand for a missing value: en dash, em dash, hyphen-minus.
extern const QStringList PLACEHOLDERS;

// A column whose value is the same meaningful text on every row.
struct UniformValue {
    int column;
    QString heading;
    QString text;
    bool operator==(const UniformValue&) const = default;
};

class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Predicate = std::function<bool(const Record&)>;
    struct Options {
        Predicate muted;    // the whole row reads dimmer
        Predicate checked;  // puts a check box in front of every row (first column)
    };

    explicit RecordTableModel(std::vector<Column> columns, QObject* parent = nullptr);
    RecordTableModel(std::vector<Column> columns, std::vector<Record> records, Options options = {},
                     QObject* parent = nullptr);

    // Qt's questions.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces the rows, kept in the current sort; false (and nothing emitted)
    // when the result equals what is shown.
    bool set_records(std::vector<Record> records);
    template <class T, class = std::enable_if_t<!std::is_same_v<T, Record>>>
    bool set_records(const std::vector<T>& rows)
    {
        std::vector<Record> records;
        records.reserve(rows.size());
        for (const T& row : rows) records.emplace_back(row);
        return set_records(std::move(records));
    }
    // Like set_records, for rows the caller already put in the current sort
    // order (ranked once with these columns): a long filtered list then costs
    // no sort key per row on every change.
    bool set_records_in_order(std::vector<Record> records);
    // Replaces one row's record, telling views of that row alone; with a sort
    // the rows are put in order again. False (nothing emitted) when equal or
    // outside the rows.
    bool replace_record(int row, Record record);

    // Of the given columns, those holding the same meaningful value on every
    // row (at least two rows), in the order given.
    std::vector<UniformValue> uniform_values(const std::vector<int>& columns) const;

    // The record shown in a row; absent outside the rows.
    std::optional<Record> record_at(int row) const;
    template <class T>
    const T* row_as(int row) const
    {
        if (row < 0 || row >= int(records_.size())) return nullptr;
        return records_[size_t(row)].get<T>();
    }

    const std::vector<Column>& columns() const { return columns_; }
    const std::vector<Record>& records() const { return records_; }
    void set_muted(Predicate muted) { muted_ = std::move(muted); }
    // Renames a column whose heading depends on the rows shown (a clock
    // column that says which clock); nothing is emitted for the same text.
    void set_heading(int column, const QString& heading);
    std::optional<int> sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }

signals:
    // The user toggled a check box; `checked` is the state asked for. The
    // model changes nothing: the page updates its state and the column's
    // `checked` tells the new state when the view repaints.
    void check_toggled(int column, const keldary::ui::Record& record, bool checked);

protected:
    // Records the sort that later rows come in without reordering the rows on
    // show: for an owner that hands over its rows already in that order.
    void note_sort(int column, Qt::SortOrder order);
    // The row order of a sort by one column, as positions into `records`. By
    // default the column's sort keys decide; a model whose rows sort by more
    // than one key (or put absent values last either way) gives its own.
    virtual std::vector<size_t> row_order(const std::vector<Record>& records, int column, Qt::SortOrder order) const;

private:
    std::vector<Record> sorted(std::vector<Record> records) const;
    const Column* column_at(int column) const;

    std::vector<Column> columns_;
    std::vector<Record> records_;
    Predicate muted_;
    std::optional<int> sort_column_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

// ---------------------------------------------------------------------------
// Views, delegates, empty states
// ---------------------------------------------------------------------------

// A table that paints an explanation into its empty grid (unless it sits in a
// TableStack, which shows an EmptyState instead).
class RecordTableView : public QTableView {
    Q_OBJECT
public:
    explicit RecordTableView(const QString& empty_text = {}, QWidget* parent = nullptr);
    void set_empty_text(const QString& text);
    QString empty_text() const { return empty_text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString empty_text_;
};

struct TableOptions {
    QAbstractItemView::SelectionMode selection_mode = QAbstractItemView::ExtendedSelection;
    bool context_actions = false;
    QString empty_text;
    bool sortable = true;
    std::optional<int> flex_column;
};

// The rows a column's width is fitted to, those in view first. A table over a
// large archive holds thousands of rows, and measuring a thousand rows of every
// column each time the rows changed froze the window; the rows of a column
// differ little in width.
inline constexpr int FITTED_ROWS = 100;

// The standard dense, row-selecting table over a model.
RecordTableView* make_table(QAbstractItemModel* model, const TableOptions& options = {}, QWidget* parent = nullptr);

// The explanation shown in place of a table without rows.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(const QString& title = {}, const QString& body = {}, QWidget* parent = nullptr,
                        const QString& glyph = {});
    void set_text(const QString& title, const QString& body = {});
    // Replaces the action: the button shows only with a text and a handler.
    QPushButton* set_action(const QString& text = {}, std::function<void()> handler = {});
    QPushButton* action() const { return action_; }
    QLabel* glyph_label() const { return glyph_; }
    QLabel* title_label() const { return title_; }
    QLabel* body_label() const { return body_; }

private:
    QLabel* glyph_;
    QLabel* title_;
    QLabel* body_;
    QPushButton* action_;
    QMetaObject::Connection handler_connection_;
    std::function<void()> handler_;
};

// A table and its empty state; shows whichever fits the model's row count.
class TableStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit TableStack(QTableView* table, EmptyState* empty = nullptr, QWidget* parent = nullptr);
    void sync();

    QTableView* const table;
    EmptyState* const empty;
};

// Dims muted rows and drops the per-cell focus rectangle.
class RowToneDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A bar behind a number, growing from the right, for RATIO_ROLE.
class BarDelegate : public RowToneDelegate {
    Q_OBJECT
public:
    explicit BarDelegate(const QString& colour_name = QStringLiteral("ACCENT"), QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The bar's rectangle for a cell rectangle and ratio; empty when none is drawn.
    static QRect bar_rect(const QRect& cell, const QVariant& ratio);

private:
    QString colour_name_;
};

// Tokens in a cell, from CHIPS_ROLE or from TONE_ROLE with the display text.
class ChipDelegate : public RowToneDelegate {
    Q_OBJECT
public:
    static constexpr int GAP = 4;
    using RowToneDelegate::RowToneDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static Chips cell_chips(const QModelIndex& index);
    static QColor tone_colour(const QString& tone);
    // Rectangles of the chips drawn into a cell (widths from the font).
    static std::vector<QRect> chip_rects(const QRect& cell, const QFontMetrics& metrics, const Chips& chips);
};

// Size hint for a tree item that carries `row` as its item widget.
QSize tree_row_hint(QWidget* row);

// The items of `tree` whose rows stand in its viewport, sorted by address for
// a binary search; none while the tree is hidden.
std::vector<QTreeWidgetItem*> tree_items_in_view(const QTreeWidget* tree);

// A rail that gives its rows their widgets over several turns dresses the rows
// in view first: those of `pending` (rows with an `item`) go to `dress`, the
// others stay pending in their order.
template <class Row, class Dress>
void dress_pending_in_view(const QTreeWidget* tree, std::vector<Row>& pending, Dress&& dress)
{
    if (pending.empty()) return;
    const std::vector<QTreeWidgetItem*> shown = tree_items_in_view(tree);
    if (shown.empty()) return;
    std::vector<Row> rest;
    rest.reserve(pending.size());
    for (const Row& row : pending) {
        if (std::binary_search(shown.begin(), shown.end(), row.item))
            dress(row);
        else
            rest.push_back(row);
    }
    pending = std::move(rest);
}

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::Record)
Q_DECLARE_METATYPE(keldary::ui::Chip)
