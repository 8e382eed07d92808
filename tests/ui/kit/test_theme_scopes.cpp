// The sheet handed to windows and their parts rather than to the application:
// what a combo box's list wears, and what it costs to find that out.
#include "support/event_wait.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace keldary;
using namespace keldary::ui;

namespace {

using test::settle_for;

// Sees each widget after the sheets' own filter has handled its polish (a
// filter installed earlier hears an event later), and notes the menus without
// a parent that were given a sheet of their own then: each parses the whole
// sheet.
class SheetCount : public QObject {
public:
    int menus_with_own_sheet = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && !watched->parent())
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && !menu->styleSheet().isEmpty())
                ++menus_with_own_sheet;
        return false;
    }
};

struct Window {
    std::unique_ptr<QWidget> frame = std::make_unique<QWidget>();
    std::vector<QComboBox*> combos;

    Window()
    {
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(frame.get());
        for (int i = 0; i < 3; ++i) {
            auto* combo = new QComboBox;
            combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
            column->addWidget(combo);
            combos.push_back(combo);
        }
        frame->show();
        settle_for(20);
    }
    QColor list_colour(int i) const
    {
        return combos.at(size_t(i))->view()->window()->palette().color(QPalette::Window);
    }
};

class SheetScopes : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme::scope_style_sheets(*qApp, false);
        qApp->installEventFilter(&count_);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&count_);
        theme::scope_style_sheets(*qApp, false);
        qApp->setStyleSheet(QString());
    }
    test::TempDataHome home_;
    SheetCount count_;
};

// A combo box asks an empty menu for its list's colours whenever its style
// changes: as it is built, styled, and at each design switch. The list wears
// a menu's colours as with the sheet on the whole application, and only the
// first such menu of each design parses the sheet for itself.
TEST_F(SheetScopes, ComboBoxListsTakeAMenusColoursWithoutAMenuParsingTheSheet)
{
    const std::vector<QString> modes{QStringLiteral("light"), QStringLiteral("dark")};
    std::map<QString, QColor> reference;
    for (const QString& mode : modes) {
        theme::apply(*qApp, mode);
        Window window;
        reference[mode] = window.list_colour(0);
    }
    ASSERT_NE(reference["light"], reference["dark"]);
    qApp->setStyleSheet(QString());
    theme::scope_style_sheets(*qApp);

    theme::apply(*qApp, QStringLiteral("dark"));
    Window window;
    for (int i = 0; i < int(window.combos.size()); ++i) EXPECT_EQ(window.list_colour(i), reference["dark"]);
    // Each switch asks every combo box on screen again.
    for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
        theme::apply(*qApp, mode);
        settle_for(50);
    }
    // One such menu per design applied (four here) is styled whole to learn
    // the palette; the three combo boxes here asked some forty times.
    EXPECT_LE(count_.menus_with_own_sheet, 4);

    // A menu without a parent that is shown still wears the whole sheet.
    QMenu shown;
    shown.setAttribute(Qt::WA_DontShowOnScreen);
    shown.addAction(QStringLiteral("Entry"));
    shown.popup(QPoint(10, 10));
    settle_for(20);
    EXPECT_FALSE(shown.styleSheet().isEmpty());
    const QImage image = shown.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 3)), theme::SURFACE);
    shown.hide();

    // Polished while still empty, then filled and shown: styled whole as well.
    QMenu late;
    late.setAttribute(Qt::WA_DontShowOnScreen);
    late.ensurePolished();
    late.addAction(QStringLiteral("Entry"));
    late.popup(QPoint(10, 10));
    settle_for(20);
    EXPECT_FALSE(late.styleSheet().isEmpty());
    late.hide();
}

// A window's bar as the main window has them: a few named labels, a search
// field and a button, each rule of the sheet that names them given its
// colours, fonts and margins.
struct Bar {
    std::unique_ptr<QWidget> frame = std::make_unique<QWidget>();
    QHBoxLayout* row = nullptr;
    QLabel* caption = nullptr;

    Bar()
    {
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        frame->setObjectName(QStringLiteral("barUnderTest"));
        frame->resize(760, 64);
        row = new QHBoxLayout(frame.get());
        auto* brand = new QLabel(QStringLiteral("KELDARY"));
        brand->setObjectName(QStringLiteral("appBrand"));
        row->addWidget(brand);
        caption = new QLabel(QStringLiteral("Overview"));
        caption->setProperty("role", QStringLiteral("caption"));
        row->addWidget(caption);
        auto* search = new QLineEdit(QStringLiteral("M 31"));
        search->setObjectName(QStringLiteral("globalSearch"));
        row->addWidget(search);
        row->addWidget(new QToolButton);
        frame->show();
        settle_for(20);
    }
    QImage picture() const { return frame->grab().toImage(); }
};

// What happens to a bar after it is first shown, each a way a widget the bar
// did not hold before comes to need rules of its own.
struct BarChange {
    const char* name;
    std::function<void(Bar&)> change;
};

// A part as small as a bar carries only the rules its widgets can match, so a
// design switch parses a part of the sheet for it; it looks exactly as with
// the whole sheet on the application, also once it holds widgets of a type or
// name it did not have when it took its rules.
TEST_F(SheetScopes, ASmallPartCarriesOnlyTheRulesItNeedsAndLooksAsWithTheWholeSheet)
{
    const BarChange changes[] = {
        {"nothing", [](Bar&) {}},
        {"a progress bar of its own name added",
         [](Bar& bar) {
             auto* progress = new QProgressBar;
             progress->setObjectName(QStringLiteral("projectIntegrationProgress"));
             progress->setRange(0, 10);
             progress->setValue(6);
             progress->setTextVisible(false);
             bar.row->addWidget(progress);
         }},
        {"a label renamed to a title and re-polished",
         [](Bar& bar) {
             bar.caption->setObjectName(QStringLiteral("pageTitle"));
             theme::repolish(bar.caption);
         }},
        {"a button styled on its own, then placed in the bar",
         [](Bar& bar) {
             auto* button = new QPushButton(QStringLiteral("Import"));
             button->setAttribute(Qt::WA_DontShowOnScreen);
             button->setProperty("component", QStringLiteral("quiet-action"));
             button->ensurePolished();
             bar.row->addWidget(button);
             button->show();
         }},
        {"a combo box added and its list opened",
         [](Bar& bar) {
             auto* combo = new QComboBox;
             combo->setObjectName(QStringLiteral("activityYearSelector"));
             combo->addItems({QStringLiteral("2025"), QStringLiteral("2026")});
             bar.row->addWidget(combo);
             combo->view();
         }},
    };
    for (const QString& mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
        for (const BarChange& change : changes) {
            SCOPED_TRACE(mode.toStdString() + ": " + change.name);
            theme::scope_style_sheets(*qApp, false);
            theme::apply(*qApp, mode);
            const QString whole = qApp->styleSheet();
            ASSERT_FALSE(whole.isEmpty());
            QImage expected;
            {
                Bar bar;
                change.change(bar);
                settle_for(20);
                expected = bar.picture();
            }
            qApp->setStyleSheet(QString());
            theme::scope_style_sheets(*qApp);
            theme::apply(*qApp, mode);
            Bar bar;
            EXPECT_LT(bar.frame->styleSheet().size(), whole.size() / 2);
            change.change(bar);
            settle_for(20);
            EXPECT_TRUE(bar.picture() == expected);
            theme::scope_style_sheets(*qApp, false);
            qApp->setStyleSheet(QString());
        }
    }
}

}  // namespace
