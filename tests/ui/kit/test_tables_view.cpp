// Tables, delegates and empty states of the kit.
#include "support/test_support.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include "support/kit_test_util.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace keldary::ui;

namespace {

struct Item {
    int id;
    QString name;
    bool operator==(const Item&) const = default;
};

// With no parent given, the caller owns the model. Views do not take ownership of their model in
// Qt, so the tests hand it to the table or stack afterwards.
RecordTableModel* item_model(QObject* parent = nullptr)
{
    auto col = columns_for<Item>();
    return new RecordTableModel({col("Id", &Item::id).right(), col("Name", &Item::name)}, parent);
}

// Counts pixels whose red, green and blue each differ from the colour by at most the tolerance.
// The right and bottom edges of a QRect belong to it, hence <= in both loops, and the area must
// lie inside the image.
int count_near(const QImage& img, const QColor& colour, const QRect& area, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance &&
                std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Exact match with alpha masked off, so blended pixels at the edge of a letter or box do not
// count.
int count_colour(const QImage& img, const QColor& colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff)) ++n;
    return n;
}

}  // namespace

TEST(TableStack, FollowsTheModel)
{
    auto* model = item_model();
    TableStack stack(make_table(model));
    // Set only now because the stack is built from a table that already needs the model; from here
    // on the stack deletes it.
    model->setParent(&stack);
    EXPECT_EQ(stack.currentWidget(), stack.empty);
    // This property tells the table not to paint its own empty text, since the stack shows a page
    // for that.
    EXPECT_TRUE(stack.table->property("stackedEmptyState").toBool());
    EXPECT_EQ(stack.empty->objectName(), "emptyState");
    model->set_records(std::vector<Item>{{1, "a"}});
    EXPECT_EQ(stack.currentWidget(), stack.table);
    model->set_records(std::vector<Item>{});
    EXPECT_EQ(stack.currentWidget(), stack.empty);

    // A table without a model counts as empty.
    TableStack bare(new RecordTableView());
    EXPECT_EQ(bare.currentWidget(), bare.empty);
    bare.table->setModel(item_model(&bare));  // a model set later is not followed
    EXPECT_EQ(bare.currentWidget(), bare.empty);
}

TEST(EmptyState, TextsAndTheOneAction)
{
    EmptyState empty("Nothing here", "", nullptr, "");
    // The widget is never shown, so isVisible would be false throughout; isHidden reports only
    // whether a part was hidden explicitly.
    EXPECT_FALSE(empty.title_label()->isHidden());
    EXPECT_TRUE(empty.body_label()->isHidden());
    EXPECT_TRUE(empty.glyph_label()->isHidden());
    EXPECT_TRUE(empty.action()->isHidden());
    EXPECT_EQ(empty.title_label()->objectName(), "emptyStateTitle");
    EXPECT_EQ(empty.body_label()->objectName(), "emptyStateBody");
    EXPECT_EQ(empty.glyph_label()->objectName(), "emptyStateGlyph");
    // Both texts are replaced together: the empty title hides its label and the filled body brings
    // its own back.
    empty.set_text("", "Import a folder.");
    EXPECT_TRUE(empty.title_label()->isHidden());
    EXPECT_FALSE(empty.body_label()->isHidden());

    int first = 0, second = 0;
    empty.set_action("Import", {});
    EXPECT_TRUE(empty.action()->isHidden());  // text without a handler
    empty.set_action("Import", [&] { ++first; });
    EXPECT_FALSE(empty.action()->isHidden());
    empty.set_action("Scan", [&] { ++second; });
    empty.action()->click();
    // A new action replaces the handler of the earlier one, so one click must not run both.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(empty.action()->text(), "Scan");
    empty.set_action();
    EXPECT_TRUE(empty.action()->isHidden());
    // Qt's click() also works on a hidden button, so hiding alone would not stop a handler; the
    // unchanged count shows that "Scan" no longer runs.
    empty.action()->click();
    EXPECT_EQ(second, 1);
}

TEST(MakeTable, StandardSettings)
{
    keldary::test::TempDataHome home;
    theme::apply(*qApp, "dark");
    auto* model = item_model();
    TableOptions options;
    options.flex_column = 1;
    options.empty_text = "Nothing matched.";
    std::unique_ptr<RecordTableView> table(make_table(model, options));
    model->setParent(table.get());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_FALSE(table->showGrid());
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_NE(qobject_cast<RowToneDelegate*>(table->itemDelegate()), nullptr);
    EXPECT_EQ(table->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(table->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    // The row height follows the theme's text height for size 13 plus 12 px, so it changes with
    // the font instead of being fixed.
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), theme::text_height(13) + 12);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    // Only the flex column takes the spare width, while the other one fits its contents. The last
    // section must not stretch as well, or it would compete for that room when the flex column is
    // not the last.
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(table->empty_text(), "Nothing matched.");

    TableOptions plain;
    plain.sortable = false;
    plain.context_actions = true;
    plain.selection_mode = QAbstractItemView::SingleSelection;
    // Both tables share one model that belongs to the first. Locals are destroyed in reverse
    // order, so this second table goes before the model does.
    std::unique_ptr<RecordTableView> other(make_table(model, plain));
    EXPECT_FALSE(other->isSortingEnabled());
    EXPECT_EQ(other->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(other->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST(RecordTableView, PaintsTheEmptyTextOnlyWhenEmptyAndAlone)
{
    keldary::test::TempDataHome home;
    theme::apply(*qApp, "dark");
    auto* model = item_model();
    std::unique_ptr<RecordTableView> table(make_table(model, {.empty_text = "Nothing matched your filters."}));
    model->setParent(table.get());
    table->resize(400, 200);
    // The empty text is recognised by this colour, so the counts below depend on nothing else in
    // the middle of the viewport using it.
    const QColor ink = table->palette().color(QPalette::Disabled, QPalette::Text);
    auto ink_in_viewport = [&] {
        // grab() renders the widget into a pixmap, so the table need not be shown on screen.
        QImage img = table->viewport()->grab().toImage();
        // Leaves out a 20 px border so that frame or edge pixels of the same colour are not
        // counted as text.
        return count_colour(img, ink, img.rect().adjusted(20, 20, -20, -20));
    };
    EXPECT_GT(ink_in_viewport(), 10);
    table->set_empty_text("");
    EXPECT_EQ(ink_in_viewport(), 0);
    table->set_empty_text("Nothing matched your filters.");
    model->set_records(std::vector<Item>{{1, "M 31"}});
    EXPECT_EQ(ink_in_viewport(), 0);
    model->set_records(std::vector<Item>{});
    // The table is empty again and still has its text, so only this property can keep the text
    // from being painted.
    table->setProperty("stackedEmptyState", true);
    EXPECT_EQ(ink_in_viewport(), 0);
}

TEST(BarDelegate, BarGeometry)
{
    const QRect cell(10, 0, 104, 30);
    // The cell loses 2 px on each side and 5 px above and below, which leaves 100 by 20. Half of
    // that is 50 px wide and sits at the right end, from x = 62.
    EXPECT_EQ(BarDelegate::bar_rect(cell, 0.5), QRect(10 + 2 + 50, 5, 50, 20));
    // A ratio above 1 is cut to 1, so the bar fills the 100 px and never leaves its cell.
    EXPECT_EQ(BarDelegate::bar_rect(cell, 1.7), QRect(12, 5, 100, 20));
    EXPECT_TRUE(BarDelegate::bar_rect(cell, 0.0).isEmpty());
    EXPECT_TRUE(BarDelegate::bar_rect(cell, -0.3).isEmpty());
    EXPECT_TRUE(BarDelegate::bar_rect(cell, QVariant()).isEmpty());
    // A number written as text is not converted; like the invalid variant above, it gives no bar.
    EXPECT_TRUE(BarDelegate::bar_rect(cell, QString("0.5")).isEmpty());
    EXPECT_TRUE(BarDelegate::bar_rect(cell, 0.001).isEmpty());  // truncated to no pixel
}

TEST(BarDelegate, PaintsAlphaByMutedState)
{
    theme::activate("dark");
    struct Bar {
        double ratio;
        bool muted;
        bool operator==(const Bar&) const = default;
    };
    auto col = columns_for<Bar>();
    RecordTableModel model({col("Share", [](const Bar&) { return QString(); }).ratio(&Bar::ratio)});
    model.set_muted(record_fn<Bar>(&Bar::muted));
    model.set_records(std::vector<Bar>{{1.0, false}, {1.0, true}});
    // The colour is passed by its name in the theme, and the expected value below is read from the
    // theme as well.
    BarDelegate delegate("WARNING");
    // Paints one row on white and returns a pixel from inside the bar: at ratio 1.0 it covers x 2
    // to 101 and y 5 to 24, which includes (50, 15).
    auto paint_row = [&](int row) {
        QImage img(104, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.rect = img.rect();
        delegate.paint(&p, opt, model.index(row, 0));
        // Painting has to end before the pixel is read, so that the image holds the finished
        // result.
        p.end();
        return QColor(img.pixel(50, 15));
    };
    QColor expected = theme::WARNING;
    const QColor full = paint_row(0), dim = paint_row(1);
    // On white: 255 - alpha * (255 - channel) / 255.
    EXPECT_NEAR(full.blue(), 255 - 55 * (255 - expected.blue()) / 255, 2);
    // A muted bar has alpha 22 instead of 55. For a channel of 0 that means 233 instead of 200 on
    // white, a clear gap beside the tolerance of 2 left for rounding.
    EXPECT_NEAR(dim.blue(), 255 - 22 * (255 - expected.blue()) / 255, 2);
}

TEST(RowToneDelegate, MutedRowsAndNoFocusFrame)
{
    theme::activate("dark");
    auto col = columns_for<Item>();
    RecordTableModel model({col("Name", &Item::name)});
    model.set_muted(record_fn<Item>([](const Item& i) { return i.id == 2; }));
    model.set_records(std::vector<Item>{{1, "a"}, {2, "b"}});
    // initStyleOption is protected in Qt's delegates; the using declaration makes it callable, so
    // the option can be checked without painting.
    struct Probe : RowToneDelegate {
        using RowToneDelegate::initStyleOption;
    } delegate;
    QStyleOptionViewItem opt;
    opt.state = QStyle::State_HasFocus | QStyle::State_Selected;
    delegate.initStyleOption(&opt, model.index(1, 0));
    EXPECT_FALSE(opt.state & QStyle::State_HasFocus);
    QColor dim = theme::TEXT_MUTED;
    dim.setAlpha(170);
    EXPECT_EQ(opt.palette.color(QPalette::Text), dim);
    // Selected rows are drawn with the highlighted text colour, so it must be dimmed too or a
    // muted row would look normal once selected.
    EXPECT_EQ(opt.palette.color(QPalette::HighlightedText), dim);
    QStyleOptionViewItem plain;
    delegate.initStyleOption(&plain, model.index(0, 0));
    EXPECT_NE(plain.palette.color(QPalette::Text), dim);
}

TEST(ChipDelegate, WhichChipsAndTheirRoom)
{
    struct Cell {
        QString text;
        QString tone;
        std::vector<Chip> chips;
        bool operator==(const Cell&) const = default;
    };
    auto col = columns_for<Cell>();
    RecordTableModel verdicts({col("Verdict", &Cell::text).tone(&Cell::tone)});
    // A single chip needs both a text and a tone: the second record lacks the text and the third
    // the tone, so neither gives a chip.
    verdicts.set_records(std::vector<Cell>{{"kept", "good", {}}, {"", "good", {}}, {"kept", "", {}}});
    EXPECT_EQ(ChipDelegate::cell_chips(verdicts.index(0, 0)), (Chips{{"kept", "good"}}));
    EXPECT_TRUE(ChipDelegate::cell_chips(verdicts.index(1, 0)).isEmpty());
    EXPECT_TRUE(ChipDelegate::cell_chips(verdicts.index(2, 0)).isEmpty());

    RecordTableModel counts({col("Frames", &Cell::text).chips(&Cell::chips)});
    // The chip without text is dropped, which leaves two of three. The unknown tone "odd" is kept
    // and later falls back to the muted colour.
    counts.set_records(std::vector<Cell>{{"", "", {{"bias 3", "good"}, {"", "danger"}, {"flats 0", "odd"}}}});
    const Chips chips = ChipDelegate::cell_chips(counts.index(0, 0));
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[1].text, "flats 0");

    theme::activate("dark");
    EXPECT_EQ(ChipDelegate::tone_colour("odd"), theme::TEXT_MUTED);
    EXPECT_EQ(ChipDelegate::tone_colour("neutral"), theme::TEXT_MUTED);
    EXPECT_EQ(ChipDelegate::tone_colour("danger"), theme::DANGER);

    ChipDelegate delegate;
    QStyleOptionViewItem opt;
    opt.font = QApplication::font();
    const QFontMetrics fm(opt.font);
    const QSize hint = delegate.sizeHint(opt, counts.index(0, 0));
    // Each chip is its text plus 16 px of padding, with 4 px between the two chips and 16 px more
    // for the cell.
    EXPECT_EQ(hint.width(), fm.horizontalAdvance("bias 3") + 16 + fm.horizontalAdvance("flats 0") + 16 + 4 + 16);

    // A narrow cell cuts the second chip at the limit and drops what starts past it.
    const int w1 = fm.horizontalAdvance("bias 3") + 16;
    const Chips three = {{"bias 3", "good"}, {"flats 0", "danger"}, {"darks 9", "accent"}};
    // Leaves exactly 20 px for the second chip: a 4 px margin, the first chip, a 4 px gap, the 20
    // px and a 4 px margin on the right.
    const QRect cell(0, 0, 4 + w1 + 4 + 20 + 4, 30);
    const auto rects = ChipDelegate::chip_rects(cell, fm, three);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], QRect(4, 4, w1, 22));
    // The second chip is cut to the 20 px that remain. The third would begin beyond the right
    // margin, so it gets no rectangle at all.
    EXPECT_EQ(rects[1], QRect(4 + w1 + 4, 4, 20, 22));
}

TEST(ItemViewCheck, TableCheckBoxesAreDrawnInTheDesign)
{
    keldary::test::TempDataHome home;
    theme::apply(*qApp, "dark");
    // The column reads this set by reference while painting, so it is declared before the table
    // and outlives it.
    std::set<int> picked = {1};
    auto col = columns_for<Item>();
    auto* model =
        new RecordTableModel({col("Name", &Item::name).checked([&](const Item& i) { return picked.count(i.id) > 0; })});
    model->set_records(std::vector<Item>{{1, "a"}, {2, "b"}});
    std::unique_ptr<RecordTableView> table(make_table(model));
    model->setParent(table.get());
    table->resize(200, 120);
    table->show();
    QApplication::processEvents();
    const QImage img = table->viewport()->grab().toImage();
    const int row_h = table->rowHeight(0);
    // The table is sortable and may have reordered the rows when it took the model, so the checked
    // row is looked up by id.
    const int on = model->row_as<Item>(0)->id == 1 ? 0 : 1, off = 1 - on;
    EXPECT_GT(count_colour(img, theme::ACCENT, QRect(0, on * row_h, 30, row_h)), 20);  // checked: accent box
    EXPECT_EQ(count_colour(img, theme::ACCENT, QRect(0, off * row_h, 30, row_h)), 0);  // unchecked: none
    // The outline of an empty box is thin and can blend with the background, so near matches
    // within 16 per channel count and only a few are required.
    EXPECT_GT(count_near(img, theme::TEXT_MUTED, QRect(0, off * row_h, 30, row_h), 16), 4);
}

TEST(TreeRowHint, HeightOfTheRowPlusPadding)
{
    keldary::test::TempDataHome home;
    theme::apply(*qApp, "dark");
    QWidget row;
    auto* layout = new QVBoxLayout(&row);
    auto* title = new QLabel("M 31", &row);
    title->setProperty("role", "title");
    layout->addWidget(title);
    // The row has never been shown, so its style sheet font is not yet applied. Measuring it in
    // that state would use the wrong text height.
    const QSize hint = tree_row_hint(&row);
    // Only the height is fixed; a width of 0 makes no demand on the column.
    EXPECT_EQ(hint.width(), 0);
    EXPECT_EQ(hint.height(), row.sizeHint().height() + 12);
    EXPECT_EQ(title->font().pixelSize(), 18);  // polished before measuring
}
