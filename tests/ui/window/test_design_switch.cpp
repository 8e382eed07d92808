// A design switch in the main window with the sheet on each window part: what
// is shown takes the new design at once, a hidden page when it is shown, and
// every window, dialog, menu and page then looks as it does after a start in
// that design, in both languages. With KELDARY_SHOTS set to a folder the
// switched pictures are saved there for a look by eye.
#include "base/paths.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QToolTip>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

void settle_for(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QWidget* holder_of(MainWindow& window, Section section)
{
    Page* page = window.built_page(section);
    return page ? theme::sheet_scope(page) : nullptr;
}

// A small dialog over the window, as the pages open theirs.
std::unique_ptr<QDialog> make_dialog(QWidget* parent)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* lead = new QLabel(QStringLiteral("Lead"));
    lead->setProperty("role", "lead");
    layout->addWidget(lead);
    auto* chip = new QLabel(QStringLiteral("chip"));
    chip->setProperty("chip", "neutral");
    layout->addWidget(chip);
    layout->addWidget(new QPushButton(QStringLiteral("Button")));
    dialog->resize(240, 140);
    return dialog;
}

QImage grab_dialog(QDialog& dialog)
{
    dialog.show();
    settle_for(20);
    return dialog.grab().toImage();
}

constexpr const char* kParts[] = {"page", "rail", "menu bar", "status bar"};

// Where two pictures differ, as "size" or "x0,y0-x1,y1"; empty when equal.
std::string difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height())
            .toStdString();
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    if (box.isNull()) return {};
    return QStringLiteral("%1,%2-%3,%4")
        .arg(box.left())
        .arg(box.top())
        .arg(box.right())
        .arg(box.bottom())
        .toStdString();
}

class DesignSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(german_.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
        if (const char* dir = std::getenv("KELDARY_SHOTS")) shots_ = QString::fromLocal8Bit(dir);
        QSettings(ORG_NAME, APP_NAME).clear();
        theme::apply(*qApp, QStringLiteral("dark"));
        theme::scope_style_sheets(*qApp);
    }
    void TearDown() override
    {
        theme::scope_style_sheets(*qApp, false);
        QCoreApplication::removeTranslator(&german_);
        QLocale::setDefault(previous_);
        QSettings(ORG_NAME, APP_NAME).clear();
        theme::apply(*qApp, QStringLiteral("dark"));
    }

    void set_language(bool german)
    {
        if (german) {
            QCoreApplication::installTranslator(&german_);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        } else {
            QCoreApplication::removeTranslator(&german_);
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        }
    }

    // A window started in `mode`, as the program starts one.
    std::unique_ptr<MainWindow> start(const QString& mode)
    {
        QSettings(ORG_NAME, APP_NAME).setValue("appearance/theme", mode);
        theme::apply(*qApp, mode);
        auto window = std::make_unique<MainWindow>();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1280, 800);
        window->show();
        settle_for(200);
        return window;
    }

    // The page, the rail, the menu bar and the status bar as shown (the
    // toolbar's breadcrumb follows page loads that finish at their own pace).
    std::vector<QImage> shown(MainWindow& window, Section section, const QString& shot)
    {
        window._select_section(section);
        settle_for(400);
        if (!shots_.isEmpty()) window.grab().save(shots_ + QLatin1Char('/') + shot + QStringLiteral(".png"));
        std::vector<QImage> parts;
        for (QWidget* part : {holder_of(window, section), theme::sheet_scope(window.navigation_tree()),
                              static_cast<QWidget*>(window.menuBar()), static_cast<QWidget*>(window.statusBar())})
            parts.push_back(part ? part->grab().toImage() : QImage());
        return parts;
    }

    QTranslator german_;
    const QLocale previous_;
    QString shots_;
};

TEST_F(DesignSwitch, SwitchedWindowLooksLikeAFreshStartInBothLanguages)
{
    test::TempDataHome home;
    test::write_projects_fixture(400, 12);
    // The overview is shown during the switch; the projects page was built
    // before it and hidden; the settings page is first built after it.
    for (const bool german : {false, true})
        for (const auto& [from, to] : {std::pair{"dark", "light"}, std::pair{"light", "dark"}}) {
            const QString name = QStringLiteral("%1-%2-to-%3").arg(german ? "de" : "en", from, to);
            SCOPED_TRACE(name.toStdString());
            set_language(german);
            std::map<Section, std::vector<QImage>> fresh;
            {
                auto window = start(QString::fromLatin1(to));
                for (Section s : {Section::OVERVIEW, Section::PROJECTS, Section::SETTINGS})
                    fresh[s] = shown(*window, s, name + QStringLiteral("-fresh-") + section_key(s));
                window->shutdown();
            }
            auto window = start(QString::fromLatin1(from));
            shown(*window, Section::PROJECTS, QString());
            shown(*window, Section::OVERVIEW, QString());
            window->theme_action()->trigger();
            // The page still hidden keeps the old design until it is shown.
            EXPECT_TRUE(theme::sheet_is_stale(holder_of(*window, Section::PROJECTS)));
            EXPECT_FALSE(theme::sheet_is_stale(holder_of(*window, Section::OVERVIEW)));
            for (Section s : {Section::OVERVIEW, Section::PROJECTS, Section::SETTINGS}) {
                SCOPED_TRACE(section_key(s).toStdString());
                const auto parts = shown(*window, s, name + QLatin1Char('-') + section_key(s));
                for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(difference(parts[i], fresh[s][i]), "") << kParts[i];
            }
            window->shutdown();
        }
}

TEST_F(DesignSwitch, ShownPartsTakeTheNewDesignInTheClickAndHiddenOnesOnShow)
{
    test::TempDataHome home;
    auto window = start(QStringLiteral("dark"));
    shown(*window, Section::SETTINGS, QString());
    shown(*window, Section::OVERVIEW, QString());
    QWidget* overview = holder_of(*window, Section::OVERVIEW);
    QWidget* settings = holder_of(*window, Section::SETTINGS);
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(overview, settings);
    // The window and its page stack hold no sheet: a change there would
    // re-style every page at once.
    EXPECT_TRUE(window->styleSheet().isEmpty());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    window->theme_action()->trigger();
    EXPECT_FALSE(theme::sheet_is_stale(overview));
    EXPECT_TRUE(theme::sheet_is_stale(settings));
    EXPECT_FALSE(theme::sheet_is_stale(theme::sheet_scope(window->navigation_tree())));
    window->_select_section(Section::SETTINGS);
    EXPECT_FALSE(theme::sheet_is_stale(settings));
    window->shutdown();
}

// Dialogs and menus are windows of their own: each must show the design that
// is current when it is shown, whether it opened before, during or after a
// switch, and look like the same window opened after a start in that design.
TEST_F(DesignSwitch, DialogsAndMenusFollowTheSwitch)
{
    test::TempDataHome home;
    QImage fresh_dialog, fresh_page_dialog;
    {
        auto window = start(QStringLiteral("light"));
        auto dialog = make_dialog(window.get());
        fresh_dialog = grab_dialog(*dialog);
        auto on_page = make_dialog(window->built_page(Section::OVERVIEW));
        fresh_page_dialog = grab_dialog(*on_page);
        window->shutdown();
    }
    auto window = start(QStringLiteral("dark"));
    auto open_during = make_dialog(window.get());
    open_during->show();
    auto hidden_during = make_dialog(window.get());
    grab_dialog(*hidden_during);
    hidden_during->hide();
    auto parentless = make_dialog(nullptr);
    grab_dialog(*parentless);
    parentless->hide();
    settle_for(20);

    window->theme_action()->trigger();
    {
        SCOPED_TRACE("open during the switch");
        EXPECT_FALSE(theme::sheet_is_stale(open_during.get()));
        EXPECT_EQ(grab_dialog(*open_during), fresh_dialog);
    }
    {
        SCOPED_TRACE("hidden during the switch, shown again");
        EXPECT_EQ(grab_dialog(*hidden_during), fresh_dialog);
    }
    {
        SCOPED_TRACE("without a parent");
        EXPECT_EQ(grab_dialog(*parentless), fresh_dialog);
    }
    {
        SCOPED_TRACE("opened after the switch");
        auto after = make_dialog(window.get());
        EXPECT_EQ(grab_dialog(*after), fresh_dialog);
    }
    {
        SCOPED_TRACE("opened over a page after the switch");
        auto on_page = make_dialog(window->built_page(Section::OVERVIEW));
        EXPECT_EQ(theme::sheet_scope(on_page.get()), holder_of(*window, Section::OVERVIEW));
        EXPECT_EQ(grab_dialog(*on_page), fresh_page_dialog);
    }
    {
        SCOPED_TRACE("a menu of the menu bar");
        QMenu* file = window->menuBar()->actions().front()->menu();
        ASSERT_NE(file, nullptr);
        file->setAttribute(Qt::WA_DontShowOnScreen);
        file->popup(QPoint(10, 10));
        settle_for(20);
        const QImage image = file->grab().toImage();
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 3)), theme::SURFACE);
        file->hide();
    }
    {
        SCOPED_TRACE("a tooltip over a page");
        QWidget* page = window->built_page(Section::OVERVIEW);
        QToolTip::showText(page->mapToGlobal(QPoint(40, 40)), QStringLiteral("A tip"), page);
        settle_for(20);
        QWidget* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "QTipLabel") == 0 && w->isVisible()) tip = w;
        ASSERT_NE(tip, nullptr);
        const QImage image = tip->grab().toImage();
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 2)), theme::SURFACE_ALT);
        QToolTip::hideText();
    }
    {
        SCOPED_TRACE("a page's menu");
        QMenu menu(window->built_page(Section::OVERVIEW));
        menu.setAttribute(Qt::WA_DontShowOnScreen);
        menu.addAction(QStringLiteral("Entry"));
        menu.popup(QPoint(10, 10));
        settle_for(20);
        const QImage image = menu.grab().toImage();
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 3)), theme::SURFACE);
        menu.hide();
    }
    window->shutdown();
}

}  // namespace
