// Every section at a 1024 x 700 window, in both designs and both languages,
// over the projects fixture: the window keeps that size (no page forces it
// wider or taller), a page that cannot show its content sideways holds it in
// a view that scrolls, and the rail's names are whole. With KELDARY_SHOTS set
// to a folder the pictures are saved there for a look by eye.
#include "base/paths.h"
#include "db/engine.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QThread>
#include <QToolBar>
#include <QTranslator>
#include <QTreeWidget>

#include "support/event_wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace keldary;

namespace {

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 700;

using test::settle_for;

QString name_of(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (!w->objectName().isEmpty()) return w->objectName();
    return QStringLiteral("?");
}

// What a user could not reach or read on the shown page at this size.
QStringList cut_content(ui::MainWindow& window, QWidget* page)
{
    QStringList faults;
    if (window.size() != QSize(WIDTH, HEIGHT))
        faults << QStringLiteral("the window grew to %1 x %2").arg(window.width()).arg(window.height());
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        if (!area->isVisibleTo(&window) || !area->widget() || !area->widgetResizable()) continue;
        const QSize needed = area->widget()->minimumSizeHint();
        const QSize room = area->viewport()->size();
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && needed.width() > room.width())
            faults << QStringLiteral("%1 holds a page %2 px wide in %3 px without a scroll bar")
                          .arg(name_of(area))
                          .arg(needed.width())
                          .arg(room.width());
        if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && needed.height() > room.height())
            faults << QStringLiteral("%1 holds a page %2 px tall in %3 px without a scroll bar")
                          .arg(name_of(area))
                          .arg(needed.height())
                          .arg(room.height());
    }
    // A view's own sideways bar is the way to its hidden columns: it must be
    // in sight without first scrolling the page down to it.
    QScrollArea* holder = nullptr;
    for (QWidget* w = page->parentWidget(); w && !holder; w = w->parentWidget()) holder = qobject_cast<QScrollArea*>(w);
    if (holder)
        for (QAbstractScrollArea* view : page->findChildren<QAbstractScrollArea*>()) {
            QScrollBar* bar = view->horizontalScrollBar();
            if (!view->isVisibleTo(&window) || !bar->isVisibleTo(&window)) continue;
            const QRect shown(bar->mapTo(holder->viewport(), QPoint(0, 0)), bar->size());
            if (!holder->viewport()->rect().contains(shown))
                faults << QStringLiteral("%1's sideways scroll bar lies %2 px below the room shown")
                              .arg(name_of(view))
                              .arg(shown.bottom() - holder->viewport()->rect().bottom());
        }
    QTreeWidget* rail = window.navigation_tree();
    for (QTreeWidgetItemIterator it(rail); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const QRect shown = rail->visualItemRect(item);
        if (shown.isEmpty()) continue;
        const QFont font = item->font(0);
        const int icon = item->icon(0).isNull() ? 0 : rail->iconSize().width() + 8;
        const int needed = QFontMetrics(font).horizontalAdvance(item->text(0)) + icon;
        if (shown.width() < needed)
            faults << QStringLiteral("rail entry \"%1\" has %2 px for %3")
                          .arg(item->text(0))
                          .arg(shown.width())
                          .arg(needed);
    }
    return faults;
}

class SmallWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(german_.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
        if (const char* dir = std::getenv("KELDARY_SHOTS")) shots_ = QString::fromLocal8Bit(dir);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&german_);
        QLocale::setDefault(previous_);
        ui::theme::apply(*qApp, QStringLiteral("dark"));
    }

    // The window as the user has it: shown at `size` with the model's switch
    // on, its first reads settled.
    static void show_at(ui::MainWindow& window, QSize size)
    {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window._set_orbel_enabled(true);
        window.resize(size);
        window.show();
        settle_for(200);
    }

    QTranslator german_;
    const QLocale previous_;
    QString shots_;
};

TEST_F(SmallWindow, EverySectionStaysUsableInBothDesignsAndLanguages)
{
    test::TempDataHome home;
    test::write_projects_fixture(2000, 30);
    for (const bool german : {true, false})
        for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
            if (german) {
                QCoreApplication::installTranslator(&german_);
                QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            } else {
                QCoreApplication::removeTranslator(&german_);
                QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
            }
            ui::theme::apply(*qApp, mode);
            ui::MainWindow window;
            show_at(window, QSize(WIDTH, HEIGHT));
            for (ui::Section section : window.offered_sections()) {
                const QString shot =
                    QStringLiteral("small-%1-%2-%3").arg(ui::section_key(section), german ? "de" : "en", mode);
                SCOPED_TRACE(shot.toStdString());
                window._select_section(section);
                settle_for(600);
                QWidget* page = window.built_page(section);
                ASSERT_NE(page, nullptr);
                const QStringList faults = cut_content(window, page);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                if (!shots_.isEmpty()) {
                    QDir().mkpath(shots_);
                    EXPECT_TRUE(window.grab().save(QDir(shots_).filePath(shot + QStringLiteral(".png"))));
                }
            }
            window.shutdown();
        }
}

// A message in the status bar (the notice that another program holds the
// catalogue) is read whole at this width: the totals step aside while it is
// shown and come back when it goes.
TEST_F(SmallWindow, AStatusMessageIsNotCutByTheTotals)
{
    test::TempDataHome home;
    test::write_projects_fixture(200, 4);
    ui::MainWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(WIDTH, HEIGHT);
    window.show();
    QLabel* totals = window.findChild<QLabel*>(QStringLiteral("statusArchive"));
    ASSERT_NE(totals, nullptr);
    ASSERT_TRUE(test::wait_for([&] { return totals->text().contains(QStringLiteral("frame")); }));
    EXPECT_TRUE(totals->isVisible());
    // As long as the German lock notice beside an archive's totals.
    const QString notice = QStringLiteral(
        "Der Katalog ist belegt: Ein anderes Programm schreibt gerade hinein. Ihre Änderung wartet, bis es fertig "
        "ist, und geht nicht verloren.");
    const int room_with_totals = window.statusBar()->contentsRect().width() - totals->sizeHint().width();
    ASSERT_GT(window.statusBar()->fontMetrics().horizontalAdvance(notice), room_with_totals)
        << "the notice would fit beside the totals";
    window.statusBar()->showMessage(notice);
    EXPECT_FALSE(totals->isVisible()) << window.statusBar()->contentsRect().width() << " "
                                      << window.statusBar()->fontMetrics().horizontalAdvance(notice) << " "
                                      << totals->sizeHint().width();
    window.statusBar()->clearMessage();
    EXPECT_TRUE(totals->isVisible());
    // A short message leaves them where they are.
    window.statusBar()->showMessage(QStringLiteral("A scan is already running."));
    EXPECT_TRUE(totals->isVisible());
    window.shutdown();
}

}  // namespace

namespace {

// Where the lines of a word-wrapped label begin, laid out as the label does.
std::vector<int> line_starts(const QLabel* label)
{
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const int width = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// What is cut or broken apart in the window as shown: a button whose text
// does not fit it, the toolbar's Import moved out of sight, a duration or
// a date range broken over two lines.
QStringList cut_words(ui::MainWindow& window, QWidget* page)
{
    QStringList faults;
    if (auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("mainToolbar")))
        for (QAction* action : toolbar->actions()) {
            QWidget* button = toolbar->widgetForAction(action);
            if (!action->isVisible() || !qobject_cast<QAbstractButton*>(button)) continue;
            if (!button->isVisibleTo(&window))
                faults << QStringLiteral("the toolbar's \"%1\" is out of sight").arg(action->text());
        }
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        if (button->width() < button->sizeHint().width())
            faults << QStringLiteral("button \"%1\" has %2 px for %3")
                          .arg(button->text())
                          .arg(button->width())
                          .arg(button->sizeHint().width());
    }
    // A figure and its unit, or the two ends of a range, read as one.
    static const QRegularExpression whole(
        QStringLiteral(R"(\d+\s+h\s+\d+\s+min|\d{4}-\d{2}-\d{2}\s+–\s+\d{4}-\d{2}-\d{2})"),
        QRegularExpression::UseUnicodePropertiesOption);
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || !label->wordWrap() || label->text().contains(QLatin1Char('<'))) continue;
        const std::vector<int> starts = line_starts(label);
        for (auto it = whole.globalMatch(label->text()); it.hasNext();) {
            const auto match = it.next();
            for (int start : starts)
                if (start > match.capturedStart() && start < match.capturedEnd())
                    faults
                        << QStringLiteral("\"%1\" breaks over two lines in %2").arg(match.captured(), name_of(label));
        }
    }
    return faults;
}

class LayoutAtSize : public SmallWindow {
protected:
    void planner_in_german(const std::function<void(ui::MainWindow&)>& open, const char* shot_name);
};

TEST_F(LayoutAtSize, NothingIsCutOrBrokenApart)
{
    test::TempDataHome home;
    test::write_projects_fixture(2000, 30);
    struct Case {
        const char* name;
        QSize size;
        bool german;
        const char* mode;
    };
    const Case cases[] = {
        {"small, German, dark", {WIDTH, HEIGHT}, true, "dark"},
        {"small, English, light", {WIDTH, HEIGHT}, false, "light"},
        {"laptop, German, light", {1440, 900}, true, "light"},
        {"laptop, English, dark", {1440, 900}, false, "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.german) {
            QCoreApplication::installTranslator(&german_);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        } else {
            QCoreApplication::removeTranslator(&german_);
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        }
        ui::theme::apply(*qApp, QString::fromLatin1(c.mode));
        ui::MainWindow window;
        show_at(window, c.size);
        for (ui::Section section : window.offered_sections()) {
            SCOPED_TRACE(ui::section_key(section).toStdString());
            window._select_section(section);
            settle_for(600);
            QWidget* page = window.built_page(section);
            ASSERT_NE(page, nullptr);
            QStringList faults = cut_words(window, page);
            // Each tab of the page's own tab rows (the planner's roadmap).
            for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
                if (!tabs->isVisibleTo(&window) || tabs->count() > 4) continue;
                const int shown = tabs->currentIndex();
                for (int i = 0; i < tabs->count(); ++i) {
                    if (i == shown || !tabs->isTabEnabled(i)) continue;
                    tabs->setCurrentIndex(i);
                    settle_for(300);
                    for (const QString& fault : cut_words(window, page))
                        faults << QStringLiteral("tab \"%1\": %2").arg(tabs->tabText(i), fault);
                }
                tabs->setCurrentIndex(shown);
            }
            faults.removeDuplicates();
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (!shots_.isEmpty()) {
                QDir().mkpath(shots_);
                window.grab().save(
                    QDir(shots_).filePath(QStringLiteral("cut-%1-%2x%3-%4-%5.png")
                                              .arg(ui::section_key(section))
                                              .arg(c.size.width())
                                              .arg(c.size.height())
                                              .arg(c.german ? "de" : "en", QString::fromLatin1(c.mode))));
            }
        }
        {
            // A project's dossier: its header's date range stays on one line.
            SCOPED_TRACE("a project's dossier");
            window._open_record(ui::section_key(ui::Section::PROJECTS), 1);
            settle_for(800);
            QWidget* page = window.built_page(ui::Section::PROJECTS);
            ASSERT_NE(page, nullptr);
            const QStringList faults = cut_words(window, page);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (!shots_.isEmpty())
                window.grab().save(QDir(shots_).filePath(QStringLiteral("cut-dossier-%1x%2-%3.png")
                                                             .arg(c.size.width())
                                                             .arg(c.size.height())
                                                             .arg(c.german ? "de" : "en")));
        }
        window.shutdown();
    }
}

}  // namespace

namespace {

// A German window at 1024 x 700 planning a project with a long name: the
// planner's buttons, the roadmap's among them, keep their whole text in sight.
// Words cut on each of the planner's tabs, and buttons ending beyond the room
// a tab shows sideways (such a button reads "Projekt…" until the page is scrolled).
QStringList planner_tab_faults(ui::MainWindow& window, QWidget* page, const QString& shots, const QString& shot_name)
{
    QStringList faults = cut_words(window, page);
    for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(&window) || tabs->count() > 4) continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabEnabled(i)) continue;
            tabs->setCurrentIndex(i);
            settle_for(300);
            for (const QString& fault : cut_words(window, page))
                faults << QStringLiteral("tab \"%1\": %2").arg(tabs->tabText(i), fault);
            for (QAbstractButton* button : tabs->currentWidget()->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
                QScrollArea* area = nullptr;
                for (QWidget* w = button->parentWidget(); w && !area; w = w->parentWidget())
                    area = qobject_cast<QScrollArea*>(w);
                if (!area) continue;
                const int right = button->mapTo(area->viewport(), QPoint(button->width(), 0)).x();
                if (right > area->viewport()->width())
                    faults << QStringLiteral("tab \"%1\": button \"%2\" ends %3 px beyond the room shown")
                                  .arg(tabs->tabText(i), button->text())
                                  .arg(right - area->viewport()->width());
            }
            if (!shots.isEmpty())
                window.grab().save(QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(shot_name).arg(i)));
        }
    }
    faults.removeDuplicates();
    return faults;
}

// The window in German and dark at the small size, the planner opened as
// `open` does: nothing on its tabs may be cut or out of sight.
void LayoutAtSize::planner_in_german(const std::function<void(ui::MainWindow&)>& open, const char* shot_name)
{
    QCoreApplication::installTranslator(&german_);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ui::theme::apply(*qApp, QStringLiteral("dark"));
    ui::MainWindow window;
    show_at(window, QSize(WIDTH, HEIGHT));
    open(window);
    settle_for(800);
    QWidget* page = window.built_page(ui::Section::PLANNER);
    ASSERT_NE(page, nullptr);
    const QStringList faults = planner_tab_faults(window, page, shots_, QString::fromLatin1(shot_name));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    window.shutdown();
}

TEST_F(LayoutAtSize, ThePlannersButtonsAreWholeAndInSightAtTheSmallSize)
{
    test::TempDataHome home;
    test::write_projects_fixture(2000, 30);
    db::session_scope([](db::Session& s) {
        s.execute("UPDATE project SET name = 'Sternentstehungsgebiet im Schwan mit Nordamerikanebel und "
                  "Pelikannebel (Mosaik, zweites Jahr)' WHERE id = 1");
    });
    planner_in_german([](ui::MainWindow& window) { window._plan_project(1); }, "cut-planner-long-name");
}

// An archive without a site yet: the roadmap says what it still lacks beside
// its build button, and that sentence may not push the button out of sight.
TEST_F(LayoutAtSize, ThePlannerWithoutASiteKeepsItsButtonsInSightAtTheSmallSize)
{
    test::TempDataHome home;
    test::write_projects_fixture(2000, 30);
    db::session_scope([](db::Session& s) {
        s.execute("UPDATE session SET site_id = NULL");
        s.execute("DELETE FROM observing_site");
    });
    planner_in_german([](ui::MainWindow& window) { window._open_section(QStringLiteral("planner")); },
                      "cut-planner-no-site");
}

}  // namespace
