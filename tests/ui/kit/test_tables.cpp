// The record table model: cells, roles, sorting, equality, uniform values, check toggles.
#include "ui/kit/tables.h"

#include <gtest/gtest.h>

#include "support/kit_test_util.h"


using namespace keldary::ui;

namespace {

// Counts emissions of a signal.
struct Spy {
    int n = 0;
    // Takes a signal with whatever arguments it has, because Qt lets a slot accept fewer arguments
    // than the signal sends.
    template <class Sender, class Signal>
    Spy(Sender* sender, Signal signal)
    {
        // The lambda keeps this object's address and the connection lasts as long as the sender. A
        // Spy must therefore not be copied or moved, and the signal must not fire after the Spy is
        // gone.
        QObject::connect(sender, signal, [this] { ++n; });
    }
    int count() const { return n; }
};

struct Row {
    int id = 0;
    QString name;
    std::optional<double> value;
    QString filter;
    bool selectable = true;
    // Records are compared through this operator, which is how set_records can tell new data from
    // the same data.
    bool operator==(const Row&) const = default;
};

// Without a set there are three columns; with one, a fourth check column follows at index 3. The
// column keeps the pointer and reads the set on each query, so the set must outlive the model and
// changes to it show at once.
std::vector<Column> row_columns(std::set<int>* selected = nullptr)
{
    auto col = columns_for<Row>();
    std::vector<Column> cols = {
        col("Name", &Row::name).tooltip([](const Row& r) { return "Row " + QString::number(r.id); }),
        col("Value", &Row::value).right().ratio([](const Row& r) {
            // Turns a percentage into a share of one, so 25.0 becomes 0.25; a missing value gives
            // no ratio rather than 0.
            return r.value ? std::optional(*r.value / 100) : std::nullopt;
        }),
        col("Filter", &Row::filter).tone([](const Row& r) { return r.filter == "Ha" ? "good" : ""; }),
    };
    if (selected) {
        cols.push_back(col("Pick", [](const Row&) {
                           return QString();
                       }).checked([selected](const Row& r) {
                             return selected->count(r.id) > 0;
                         }).checkable(&Row::selectable));
    }
    return cols;
}

// Reads the ids in the model's current row order, which is what the sorting tests compare. The
// records must be of type Row, since row_as returns null for another type and the result is not
// checked here.
std::vector<int> ids(const RecordTableModel& m)
{
    std::vector<int> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.row_as<Row>(r)->id);
    return out;
}

// Collects the shown texts of column 0, so it works for whatever record type the model holds.
std::vector<QString> names(const RecordTableModel& m)
{
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.data(m.index(r, 0)).toString());
    return out;
}

}  // namespace

TEST(RecordTableModel, EmptyModel)
{
    RecordTableModel m(row_columns());
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 3);
    EXPECT_FALSE(m.record_at(0).has_value());
    EXPECT_TRUE(m.uniform_values({0, 1, 2}).empty());
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);
}

TEST(RecordTableModel, CellsAndRoles)
{
    // Records can be passed to the constructor directly; the muted option is a function of the
    // whole record, so it applies to the row and not to one column.
    RecordTableModel m(row_columns(), {Row{1, "M 31", 25.0, "Ha"}, Row{2, "M 42", std::nullopt, "L"}},
                       {.muted = record_fn<Row>([](const Row& r) { return r.id == 2; })});
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "M 31");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "25.0");
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), "");
    EXPECT_EQ(m.data(m.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(m.data(m.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(m.data(m.index(1, 0), Qt::ToolTipRole).toString(), "Row 2");
    // Only the Name column was given a tooltip, so the Value cell of the same row has none.
    EXPECT_FALSE(m.data(m.index(1, 1), Qt::ToolTipRole).isValid());
    EXPECT_DOUBLE_EQ(m.data(m.index(0, 1), RATIO_ROLE).toDouble(), 0.25);
    // A ratio can be missing for two reasons: here the record has no value, and on the next line
    // the column has no ratio function.
    EXPECT_FALSE(m.data(m.index(1, 1), RATIO_ROLE).isValid());
    EXPECT_FALSE(m.data(m.index(0, 0), RATIO_ROLE).isValid());
    EXPECT_EQ(m.data(m.index(0, 2), TONE_ROLE).toString(), "good");
    EXPECT_FALSE(m.data(m.index(0, 0), TONE_ROLE).isValid());
    EXPECT_FALSE(m.data(m.index(0, 0), CHIPS_ROLE).isValid());
    EXPECT_FALSE(m.data(m.index(0, 0), MUTED_ROLE).toBool());
    // Asked on the last column to show that muting covers the row: id 2 is muted whichever cell is
    // queried.
    EXPECT_TRUE(m.data(m.index(1, 2), MUTED_ROLE).toBool());
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(m.data(QModelIndex()).isValid());
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Value");
    // Row numbers in the vertical header start at 1, so row 0 is labelled 1.
    EXPECT_EQ(m.headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsUserCheckable);

    // Without a muted function the role is invalid, which differs from the valid false given above
    // for a row that is not muted.
    RecordTableModel unmuted(row_columns(), {Row{1}});
    EXPECT_FALSE(unmuted.data(unmuted.index(0, 0), MUTED_ROLE).isValid());
}

TEST(RecordTableModel, DisplayTextOfValues)
{
    // A whole double keeps one decimal, so 3.0 stays apart from an integer, booleans are written
    // as capitalised words, and both an invalid variant and a null string give an empty text.
    struct Case {
        QVariant value;
        QString text;
    } cases[] = {
        {QVariant(), ""},           {QVariant(QString("Ha")), "Ha"},
        {QVariant(42), "42"},       {QVariant(qint64(-7)), "-7"},
        {QVariant(2.5), "2.5"},     {QVariant(3.0), "3.0"},
        {QVariant(0.1), "0.1"},     {QVariant(true), "True"},
        {QVariant(false), "False"}, {QVariant(QString()), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_text(c.value), c.text) << c.text.toStdString();
}

TEST(RecordTableModel, ChipsRole)
{
    struct Cal {
        int bias, flats;
        bool operator==(const Cal&) const = default;
    };
    auto col = columns_for<Cal>();
    RecordTableModel m({col("Frames", &Cal::bias).chips([](const Cal& c) {
        // The second chip names no tone and must come back from the model as "neutral".
        return std::vector<Chip>{{QString("bias %1").arg(c.bias), "good"}, {QString("flats %1").arg(c.flats)}};
    })});
    m.set_records(std::vector<Cal>{{3, 0}});
    const Chips chips = m.data(m.index(0, 0), CHIPS_ROLE).value<Chips>();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0], (Chip{"bias 3", "good"}));
    EXPECT_EQ(chips[1].tone, "neutral");
}

TEST(RecordTableModel, NumbersSortWithAbsentLastBothWays)
{
    RecordTableModel m(row_columns());
    m.set_records(std::vector<Row>{{1, "a", 10.0}, {2, "b", std::nullopt}, {3, "c", 2.0}, {4, "d", 30.0}});
    EXPECT_EQ(ids(m), (std::vector<int>{1, 2, 3, 4}));  // no sort yet: order as given
    m.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(ids(m), (std::vector<int>{3, 1, 4, 2}));
    m.sort(1, Qt::DescendingOrder);
    // Not the mirror image of the ascending order: 30, 10 and 2 are reversed, but record 2 without
    // a value stays last.
    EXPECT_EQ(ids(m), (std::vector<int>{4, 1, 3, 2}));
}

TEST(RecordTableModel, ColumnsSortByTheirSortValueNotTheShownText)
{
    struct Sized {
        int id = 0;
        std::optional<qint64> bytes;
        bool operator==(const Sized&) const = default;
    };
    auto col = columns_for<Sized>();
    // Both columns show this text. Sizes from 1024³ bytes up are written in GB with one decimal,
    // smaller ones in bytes, and a missing size as a dash.
    auto shown = [](const Sized& r) {
        if (!r.bytes) return QString::fromUtf8("\u2013");
        return *r.bytes >= 1024LL * 1024 * 1024 ? QString("%1 GB").arg(double(*r.bytes) / (1 << 30), 0, 'f', 1)
                                                : QString("%1 B").arg(*r.bytes);
    };
    // The two columns differ only in sort_by: the first sorts by the raw byte count, the second
    // has nothing but its text.
    RecordTableModel m({col("Size", shown).right().sort_by(&Sized::bytes), col("Plain", shown)});
    const qint64 gib = 1024LL * 1024 * 1024;
    // Multiplying before dividing keeps the sum in integers: 1073741824 * 12 / 10 is 1288490188
    // bytes, shown as 1.2 GB.
    m.set_records(std::vector<Sized>{{1, gib * 12 / 10}, {2, 512}, {3, std::nullopt}, {4, 9}, {5, gib * 10}});
    auto order = [&] {
        std::vector<int> out;
        for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.row_as<Sized>(r)->id);
        return out;
    };
    m.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(order(), (std::vector<int>{4, 2, 1, 5, 3}));  // 9 B, 512 B, 1.2 GB, 10.0 GB, then the absent size
    EXPECT_EQ(m.index(2, 0).data().toString(), "1.2 GB");
    // The sort role hands out the raw number behind the text, so comparing never has to read "1.2
    // GB" back.
    EXPECT_EQ(m.index(2, 0).data(SORT_ROLE).toLongLong(), gib * 12 / 10);
    m.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(order(), (std::vector<int>{5, 1, 2, 4, 3}));
    // Without a sort value the text decides: "1.2 GB" before "10.0 GB" before "512 B" before "9 B".
    m.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(order(), (std::vector<int>{1, 5, 2, 4, 3}));
    // With no sort value the sort role falls back to the shown text.
    EXPECT_EQ(m.index(0, 1).data(SORT_ROLE).toString(), "1.2 GB");
}

TEST(RecordTableModel, TextSortsCaseFoldedByCodePointAndStably)
{
    RecordTableModel m(row_columns());
    m.set_records(std::vector<Row>{{1, "b"}, {2, "A"}, {3, "a"}, {4, QString::fromUtf8("Ä")}, {5, "z"}});
    m.sort(0, Qt::AscendingOrder);
    // "A" and "a" fold to one key, so records 2 and 3 keep the order they were given in. "Ä" comes
    // after "z" because code points decide, not the alphabet of a language.
    EXPECT_EQ(ids(m), (std::vector<int>{2, 3, 1, 5, 4}));
    m.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(ids(m), (std::vector<int>{4, 5, 1, 2, 3}));  // equal keys keep their order when descending too

    // Full folding: "Straße" and "STRASSE" are one key; code points, not UTF-16 units:
    // U+FF5E (one unit) sorts before U+1F600 (a surrogate pair) by code point.
    m.sort(0, Qt::AscendingOrder);
    m.set_records(std::vector<Row>{
        {1, QString::fromUtf8("😀")}, {2, QString::fromUtf8("～")}, {3, "STRASSE"}, {4, QString::fromUtf8("Straße")}});
    // The records are set after the sort and still arrive sorted. The emoji's first UTF-16 unit is
    // D83D, below FF5E, so comparing units would put record 1 before record 2.
    EXPECT_EQ(ids(m), (std::vector<int>{3, 4, 2, 1}));
}

TEST(RecordTableModel, MixedNumbersAndTextDoNotBreakTheOrder)
{
    auto col = columns_for<QVariant>();
    // The record is itself a variant and the cell returns it unchanged, so a single column can
    // hold numbers, texts and an empty value.
    RecordTableModel m({col("Mixed", [](const QVariant& v) { return v; })});
    m.set_records(std::vector<QVariant>{QVariant("b"), QVariant(5), QVariant(), QVariant(1.5), QVariant("a")});
    m.sort(0, Qt::AscendingOrder);
    // Numbers form a group before texts, which keeps the comparison consistent although 5 and "a"
    // have no natural order. Descending swaps the two groups, but the empty cell stays last.
    EXPECT_EQ(names(m), (std::vector<QString>{"1.5", "5", "a", "b", ""}));
    m.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(names(m), (std::vector<QString>{"b", "a", "5", "1.5", ""}));
}

TEST(RecordTableModel, SortIgnoresBadColumnAndEmitsLayoutNotReset)
{
    RecordTableModel m(row_columns());
    m.set_records(std::vector<Row>{{1, "b"}, {2, "a"}});
    m.sort(0, Qt::AscendingOrder);
    Spy reset(&m, &QAbstractItemModel::modelReset);
    Spy layout(&m, &QAbstractItemModel::layoutChanged);
    // The columns run from 0 to 2, so -1 and 7 are both outside. Such a call leaves the sort
    // column, the order and the rows alone and emits nothing.
    m.sort(-1, Qt::DescendingOrder);
    m.sort(7, Qt::DescendingOrder);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(m.sort_column(), 0);
    EXPECT_EQ(m.sort_order(), Qt::AscendingOrder);
    EXPECT_EQ(ids(m), (std::vector<int>{2, 1}));
    m.sort(0, Qt::DescendingOrder);
    // A valid sort is reported as a layout change, because a reset would make attached views drop
    // their selection and current row.
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST(RecordTableModel, SetRecordsComparesBeforeResetting)
{
    RecordTableModel m(row_columns());
    const std::vector<Row> rows = {{1, "b", 1.0}, {2, "a", 2.0}, {3, "c", 3.0}};
    // The return value says whether the model took over new content; false means the rows were
    // equal and views were not disturbed.
    EXPECT_TRUE(m.set_records(rows));
    Spy reset(&m, &QAbstractItemModel::modelReset);
    Spy about(&m, &QAbstractItemModel::modelAboutToBeReset);
    EXPECT_FALSE(m.set_records(rows));
    // Neither count can be negative, so a sum of 0 proves that both signals stayed silent.
    EXPECT_EQ(reset.count() + about.count(), 0);

    std::vector<Row> changed = rows;
    changed[1].value = 2.5;
    EXPECT_TRUE(m.set_records(changed));
    EXPECT_EQ(reset.count(), 1);

    // After a sort, the same records in another order are no change.
    m.sort(0, Qt::AscendingOrder);
    // Given as ids 3, 1, 2. Sorted by name they become 2, 1, 3, which is exactly what the model
    // already shows.
    std::vector<Row> shuffled = {changed[2], changed[0], changed[1]};
    EXPECT_FALSE(m.set_records(shuffled));
    EXPECT_EQ(ids(m), (std::vector<int>{2, 1, 3}));
    // New rows arrive in the sort the user chose.
    shuffled.push_back({4, "0"});
    EXPECT_TRUE(m.set_records(shuffled));
    // The name "0" sorts before "a", so the new record 4 comes first although it was added last.
    EXPECT_EQ(ids(m), (std::vector<int>{4, 2, 1, 3}));
}

TEST(RecordTableModel, SortCarriesSelectionWithRecords)
{
    RecordTableModel m(row_columns());
    m.set_records(std::vector<Row>{{1, "c"}, {2, "a"}, {3, "b"}});
    // Qt keeps a persistent index on its item only if the model updates it while sorting. Views
    // store their selection in such indexes, so this stands for a selected row.
    QPersistentModelIndex picked(m.index(0, 0));  // "c"
    m.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(picked.row(), 2);
    EXPECT_EQ(picked.data().toString(), "c");
}

TEST(RecordTableModel, UniformValues)
{
    struct U {
        int id;
        QString filter;
        int zero;
        QString dash;
        bool operator==(const U&) const = default;
    };
    auto col = columns_for<U>();
    RecordTableModel m({col("Id", &U::id), col("Filter", &U::filter), col("Zero", &U::zero), col("Dash", &U::dash)});
    m.set_records(std::vector<U>{{1, "Ha", 0, QString::fromUtf8("—")}});
    EXPECT_TRUE(m.uniform_values({0, 1, 2, 3}).empty());  // one row proves nothing
    m.set_records(std::vector<U>{{1, "Ha", 0, QString::fromUtf8("—")}, {2, "Ha", 0, QString::fromUtf8("—")}});
    // Only Filter remains: Id differs between the rows, "0" and the dash are not worth reporting,
    // and columns 9 and -1 do not exist and are skipped without an error.
    EXPECT_EQ(m.uniform_values({3, 1, 0, 2, 9, -1}), (std::vector<UniformValue>{{1, "Filter", "Ha"}}));
    m.set_records(std::vector<U>{{1, "Ha", 0, "-"}, {1, "OIII", 0, "-"}});
    // Now the filters differ and the ids agree. The value is handed out as the cell's text, "1",
    // not as a number.
    EXPECT_EQ(m.uniform_values({1, 0}), (std::vector<UniformValue>{{0, "Id", "1"}}));
}

TEST(RecordTableModel, CheckToggleProtocol)
{
    // Record 2 is checked but not selectable, so the test covers a box that is ticked and disabled
    // at once.
    std::set<int> selected = {2};
    RecordTableModel m(row_columns(&selected));
    m.set_records(std::vector<Row>{{1, "a", {}, "", true}, {2, "b", {}, "", false}});
    const QModelIndex a = m.index(0, 3), b = m.index(1, 3);
    EXPECT_EQ(m.data(a, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(m.data(b, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(m.flags(a) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(m.flags(a) & Qt::ItemIsEnabled);
    EXPECT_FALSE(m.flags(b) & Qt::ItemIsEnabled);

    // Both signals write into one list, so their order can be checked as well as their number.
    std::vector<std::string> order;
    QObject::connect(&m, &RecordTableModel::check_toggled, [&](int column, const Record& r, bool checked) {
        order.push_back("toggled " + std::to_string(column) + " " + std::to_string(r.as<Row>().id) + " " +
                        (checked ? "on" : "off"));
    });
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& tl, const QModelIndex&, const QList<int>& roles) {
                         order.push_back("changed " + std::to_string(tl.row()) + " " +
                                         std::to_string(roles == QList<int>{Qt::CheckStateRole}));
                     });
    // Three refused calls follow: a row that may not be toggled, the wrong role and a column
    // without boxes. Each returns false, and none may emit a signal.
    EXPECT_FALSE(m.setData(b, int(Qt::Unchecked), Qt::CheckStateRole));  // not checkable
    EXPECT_FALSE(m.setData(a, int(Qt::Checked), Qt::EditRole));
    EXPECT_FALSE(m.setData(m.index(0, 0), int(Qt::Checked), Qt::CheckStateRole));  // not a check column
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(m.setData(a, int(Qt::Checked), Qt::CheckStateRole));
    // The toggle is announced first, so a listener can update its own data before dataChanged
    // makes the view read the box again. The trailing 1 says that only the check role was
    // reported.
    EXPECT_EQ(order, (std::vector<std::string>{"toggled 3 1 on", "changed 0 1"}));
    // The page ignored the signal: the box still shows the old state.
    EXPECT_EQ(m.data(a, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

TEST(RecordTableModel, CheckedOptionPutsABoxInFrontOfEveryRow)
{
    auto col = columns_for<Row>();
    std::vector<Column> cols = {col("Name", &Row::name).checkable(&Row::selectable), col("Value", &Row::value)};
    // The model-wide checked option puts the box into the first column, while the Value column
    // stays without one.
    RecordTableModel m(cols, {Row{1, "a"}, Row{2, "b", {}, "", false}},
                       {.checked = record_fn<Row>([](const Row& r) { return r.id == 1; })});
    EXPECT_EQ(m.data(m.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::CheckStateRole).isValid());
    // The option supplies only the checked state. The column's own checkable rule still applies,
    // so record 2, which is not selectable, has a disabled box.
    EXPECT_FALSE(m.flags(m.index(1, 0)) & Qt::ItemIsEnabled);  // checkable kept
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "a");
}

TEST(RecordTableModel, RecordAtAndEquality)
{
    RecordTableModel m(row_columns());
    m.set_records(std::vector<Row>{{7, "x"}});
    ASSERT_TRUE(m.record_at(0).has_value());
    EXPECT_EQ(m.record_at(0)->as<Row>().id, 7);
    EXPECT_FALSE(m.record_at(-1).has_value());
    EXPECT_FALSE(m.record_at(1).has_value());
    // Asking for the wrong type gives null here, while Record::as throws std::bad_cast, as the
    // last check shows.
    EXPECT_EQ(m.row_as<QString>(0), nullptr);
    // Two records built separately are equal when their contents are, so equality does not depend
    // on sharing one object.
    EXPECT_EQ(Record(Row{1, "a"}), Record(Row{1, "a"}));
    EXPECT_NE(Record(Row{1, "a"}), Record(Row{1, "b"}));
    EXPECT_NE(Record(1), Record(1.0));  // different types never compare equal
    EXPECT_THROW(Record(1).as<Row>(), std::bad_cast);
}
