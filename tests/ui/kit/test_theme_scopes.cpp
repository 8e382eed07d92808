// The sheet handed to windows and their parts rather than to the application:
// what a combo box's list wears, and what it costs to find that out.
#include "support/event_wait.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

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

}  // namespace
