// A part taking new widgets shows them with itself, in one go.
#include "ui/projects/shown_together.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

using keldary::ui::ShownTogether;

namespace {

// Counts the Show events each widget gets.
class ShowCount : public QObject {
public:
    // value() gives 0 for a widget that got no Show event and adds no entry.
    int of(QObject* o) const { return counts_.value(o); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) counts_[o] += 1;
        // Returning false passes the event on, so counting doesn't change how the widgets behave.
        return false;
    }

private:
    QHash<QObject*, int> counts_;
};

struct PartCase {
    const char* name;
    bool part_shown;
    bool focus_inside;
    bool hides;  // the part is hidden meanwhile and shown again with its new widgets
};

// Hiding is expected only for a shown part without the focus: a hidden part has nothing to hide,
// and hiding one that holds the focus would take the focus away.
const PartCase PART_CASES[] = {
    {"AShownPartShowsItsNewWidgetsWithItself", true, false, true},
    {"APartHoldingTheFocusKeepsItAndIsLeftAlone", true, true, false},
    {"AHiddenPartStaysHidden", false, false, false},
};

class ShownTogetherParts : public testing::TestWithParam<PartCase> {};

TEST_P(ShownTogetherParts, NewWidgetsShowWithThePart)
{
    const PartCase& c = GetParam();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* part = new QWidget(&window);
    auto* rows = new QVBoxLayout(part);
    auto* field = new QLineEdit(part);
    rows->addWidget(field);
    column->addWidget(part);
    if (!c.part_shown) part->hide();
    window.show();
    // Delivers the window's own show events before anything is counted.
    QApplication::processEvents();
    if (c.focus_inside) {
        window.activateWindow();
        field->setFocus();
        // Without the focus this case would prove nothing, so it stops here.
        ASSERT_EQ(QApplication::focusWidget(), field);
    } else {
        // Showing the window may hand the focus to its only field, which would turn this into the
        // other case.
        field->setFocusPolicy(Qt::NoFocus);
        field->clearFocus();
    }

    ShowCount shows;
    QLabel* added = nullptr;
    {
        // The inner scope matters: the part is shown again when this object is destroyed, before
        // the checks below.
        const ShownTogether together(part, true);
        EXPECT_EQ(together.hid(), c.hides);
        added = new QLabel(QStringLiteral("row"), part);
        added->installEventFilter(&shows);
        // Installed after the part was hidden, so the single Show counted is the one that ends the
        // scope.
        part->installEventFilter(&shows);
        rows->addWidget(added);
        added->show();
        // Shown on its own, the row would have been shown already.
        EXPECT_EQ(added->isVisible(), c.part_shown && !c.hides);
    }
    EXPECT_EQ(part->isVisible(), c.part_shown);
    EXPECT_EQ(added->isVisible(), c.part_shown);
    EXPECT_EQ(shows.of(part), c.hides ? 1 : 0);
    if (c.focus_inside) EXPECT_EQ(QApplication::focusWidget(), field);
}

// The case names become test names, so they have to be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(ShownTogether, ShownTogetherParts, testing::ValuesIn(PART_CASES),
                         [](const testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

}  // namespace
