// A design switch in the main window with the sheet on each window part: what
// is shown takes the new design at once, a hidden page when it is shown, and
// every window, dialog, menu and page then looks as it does after a start in
// that design, in both languages. With KELDARY_SHOTS set to a folder the
// switched pictures are saved there for a look by eye.
#include "base/paths.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/settings/settings_page.h"
#include "ui/sky/field_preview.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"
#include "ui/window/settings_writes.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QToolTip>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "support/event_wait.h"
#include "test_settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

using namespace keldary;
using namespace keldary::ui;

namespace {

using test::settle_for;

// The scroll area that holds a page in the window's stack.
QWidget* holder_of(MainWindow& window, Section section)
{
    Page* page = window.built_page(section);
    QWidget* viewport = page ? page->parentWidget() : nullptr;
    return viewport ? viewport->parentWidget() : nullptr;
}

ProjectDetailPage* dossier_of(MainWindow& window)
{
    auto* projects = qobject_cast<ProjectsSection*>(window.built_page(Section::PROJECTS));
    return projects ? projects->dossier() : nullptr;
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

// The shown parts of the window that are still in the previous design.
std::vector<QWidget*> stale_shown_parts(QWidget& window)
{
    std::vector<QWidget*> stale;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isVisible() && theme::sheet_scope(w) == w && theme::sheet_is_stale(w)) stale.push_back(w);
    if (window.isVisible() && theme::sheet_scope(&window) == &window && theme::sheet_is_stale(&window))
        stale.push_back(&window);
    return stale;
}

// Waits until a switch spread over several turns is through: every shown part
// in the new design and the window painting again.
bool switch_done(QWidget& window)
{
    return test::wait_for([&] { return stale_shown_parts(window).empty() && window.updatesEnabled(); });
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
    // With `tab` the projects page shows that tab of its dossier.
    std::vector<QImage> shown(MainWindow& window, Section section, const QString& shot, const QString& tab = {})
    {
        window._select_section(section);
        if (section == Section::PROJECTS) {
            // The dossier reads its project in the background: compare it read.
            ProjectDetailPage* dossier = dossier_of(window);
            if (!dossier) return {};
            QElapsedTimer waited;
            waited.start();
            while ((!dossier->project_id() || dossier->loading()) && waited.elapsed() < 20000) settle_for(50);
            if (!tab.isEmpty()) dossier->show_tab(tab);
            // The sky image arrives or fails at its own pace, and a fetch cut
            // short by a hidden tab may leave its status behind: compare the
            // outcome of a fresh attempt.
            settle_for(50);
            for (auto* preview : dossier->findChildren<FieldPreview*>())
                if (preview->isVisible()) preview->retry();
            waited.restart();
            const auto fetching = [dossier] {
                for (const auto* preview : dossier->findChildren<FieldPreview*>())
                    if (preview->request_in_flight()) return true;
                return false;
            };
            // A failure's longer status widens its column, and a preview
            // resized asks again: wait until a settled page fetches nothing.
            for (int quiet = 0; quiet < 2 && waited.elapsed() < 20000;) {
                settle_for(quiet ? 400 : 50);
                quiet = fetching() ? 0 : quiet + 1;
            }
        }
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

// What is compared: a page, or the projects page with one tab of its dossier.
struct View {
    const char* name;
    Section section;
    const char* tab;
};

TEST_F(DesignSwitch, SwitchedWindowLooksLikeAFreshStartInBothLanguages)
{
    test::TempDataHome home;
    test::write_projects_fixture(400, 12);
    const View overview{"overview", Section::OVERVIEW, ""};
    const View projects_nights{"projects-nights", Section::PROJECTS, "nights"};
    const View projects_overview{"projects-overview", Section::PROJECTS, "overview"};
    const View projects_frames{"projects-frames", Section::PROJECTS, "frames"};
    const View settings{"settings", Section::SETTINGS, ""};
    // The dossier shows a tab other than its first; its first tab was shown
    // before the switch and is hidden during it; its frames tab is first shown
    // after it; the settings page is first built after it. Dark to light
    // switches with the dossier shown, light to dark with the overview shown
    // and the projects page hidden.
    for (const bool german : {false, true})
        for (const auto& [from, to] : {std::pair{"dark", "light"}, std::pair{"light", "dark"}}) {
            const QString name = QStringLiteral("%1-%2-to-%3").arg(german ? "de" : "en", from, to);
            SCOPED_TRACE(name.toStdString());
            set_language(german);
            const bool dossier_during = QLatin1String(from) == QLatin1String("dark");
            std::map<std::string, std::vector<QImage>> fresh;
            {
                auto window = start(QString::fromLatin1(to));
                for (const View& view : {overview, projects_nights, projects_overview, projects_frames, settings})
                    fresh[view.name] =
                        shown(*window, view.section, name + QStringLiteral("-fresh-") + QLatin1String(view.name),
                              QLatin1String(view.tab));
                window->shutdown();
            }
            auto window = start(QString::fromLatin1(from));
            shown(*window, Section::OVERVIEW, QString());
            shown(*window, Section::PROJECTS, QString(), QStringLiteral("overview"));
            shown(*window, Section::PROJECTS, QString(), QStringLiteral("nights"));
            if (!dossier_during) shown(*window, Section::OVERVIEW, QString());
            ProjectDetailPage* dossier = dossier_of(*window);
            ASSERT_NE(dossier, nullptr);
            QWidget* nights = theme::sheet_scope(dossier->tab_page(QStringLiteral("nights")));
            QWidget* frames = theme::sheet_scope(dossier->tab_page(QStringLiteral("frames")));
            QWidget* overview_page = theme::sheet_scope(window->built_page(Section::OVERVIEW));
            window->theme_action()->trigger();
            // Hidden parts keep the old design until they are shown; the
            // shown ones take the new one before the window paints again.
            EXPECT_TRUE(theme::sheet_is_stale(dossier_during ? overview_page : nights));
            EXPECT_TRUE(theme::sheet_is_stale(frames));
            EXPECT_TRUE(switch_done(*window));
            EXPECT_FALSE(theme::sheet_is_stale(dossier_during ? nights : overview_page));
            for (const View& view : {projects_nights, overview, projects_overview, projects_frames, settings}) {
                SCOPED_TRACE(view.name);
                const auto parts = shown(*window, view.section, name + QLatin1Char('-') + QLatin1String(view.name),
                                         QLatin1String(view.tab));
                ASSERT_EQ(parts.size(), fresh[view.name].size());
                for (size_t i = 0; i < parts.size(); ++i)
                    EXPECT_EQ(difference(parts[i], fresh[view.name][i]), "") << kParts[i];
            }
            window->shutdown();
        }
}

TEST_F(DesignSwitch, ShownPartsTakeTheNewDesignBeforeTheWindowPaintsAndHiddenOnesOnShow)
{
    test::TempDataHome home;
    auto window = start(QStringLiteral("dark"));
    shown(*window, Section::SETTINGS, QString());
    shown(*window, Section::OVERVIEW, QString());
    QWidget* overview = theme::sheet_scope(window->built_page(Section::OVERVIEW));
    auto* settings_page = qobject_cast<SettingsPage*>(window->built_page(Section::SETTINGS));
    ASSERT_NE(settings_page, nullptr);
    QWidget* settings = theme::sheet_scope(settings_page->theme_button(QStringLiteral("dark")));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(overview, settings);
    // The window and its page stack hold no sheet: a change there would
    // re-style every page at once.
    EXPECT_TRUE(window->styleSheet().isEmpty());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    window->theme_action()->trigger();
    // What the click leaves for later turns keeps the window from painting.
    EXPECT_EQ(stale_shown_parts(*window).empty(), window->updatesEnabled());
    EXPECT_TRUE(theme::sheet_is_stale(settings));
    EXPECT_TRUE(switch_done(*window));
    EXPECT_FALSE(theme::sheet_is_stale(overview));
    EXPECT_FALSE(theme::sheet_is_stale(theme::sheet_scope(window->navigation_tree())));
    window->_select_section(Section::SETTINGS);
    EXPECT_TRUE(switch_done(*window));
    EXPECT_FALSE(theme::sheet_is_stale(settings));
    window->shutdown();
}

// The design is chosen on the Settings page: a click there re-styles the
// category shown, not every category opened before, and a category shown
// later wears the design chosen.
TEST_F(DesignSwitch, OnlyTheShownSettingsCategoryTakesTheDesignAtTheClick)
{
    test::TempDataHome home;
    auto window = start(QStringLiteral("dark"));
    shown(*window, Section::SETTINGS, QString());
    auto* settings = qobject_cast<SettingsPage*>(window->built_page(Section::SETTINGS));
    ASSERT_NE(settings, nullptr);
    for (const char* key : {"projects", "orbel", "profiles", "general"}) {
        settings->show_category(QString::fromLatin1(key));
        settle_for(50);
    }
    QWidget* general = theme::sheet_scope(settings->theme_button(QStringLiteral("dark")));
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(general->isVisible());
    std::vector<QPointer<QWidget>> hidden;
    for (int i = 0; i < settings->stack()->count(); ++i) {
        QWidget* category = settings->stack()->widget(i);
        if (category->isVisible()) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(theme::sheet_scope(category), category) << "a hidden category is styled with the shown one";
        EXPECT_NE(theme::sheet_scope(category), general);
        hidden.emplace_back(category);
    }
    ASSERT_FALSE(hidden.empty());

    settings->theme_button(QStringLiteral("light"))->click();
    EXPECT_TRUE(switch_done(*window));
    EXPECT_FALSE(theme::sheet_is_stale(general));
    for (const auto& category : hidden) {
        ASSERT_TRUE(category);
        const int index = settings->stack()->indexOf(category);
        SCOPED_TRACE(index);
        settings->stack()->setCurrentIndex(index);
        EXPECT_TRUE(switch_done(*window));
        EXPECT_FALSE(theme::sheet_is_stale(category));
    }
    window->shutdown();
}

// Records every paint of a window's widget made while a shown part of the
// window is still in the previous design.
class HalfStyledPaints : public QObject {
public:
    explicit HalfStyledPaints(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~HalfStyledPaints() override { qApp->removeEventFilter(this); }
    std::vector<std::string> seen;
    int painted = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !window_) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != window_) return false;
        ++painted;
        const auto stale = stale_shown_parts(*window_);
        if (!stale.empty() && seen.size() < 5)
            seen.push_back(std::string(widget->metaObject()->className()) + " painted while " +
                           stale.front()->metaObject()->className() + " " + stale.front()->objectName().toStdString() +
                           " is stale");
        return false;
    }

private:
    QPointer<QWidget> window_;
};

// Polishes each window part slowly, as a slow machine does, so that a switch
// cannot fit in one turn of the event loop.
class SlowMachine : public QObject {
public:
    SlowMachine() { qApp->installEventFilter(this); }
    ~SlowMachine() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (theme::sheet_scope(widget) == widget) QThread::msleep(25);
        }
        return false;
    }
};

// The switch is spread over several turns of the event loop when the shown
// parts are many (the dossier of a project with hundreds of frames). Whatever
// the user does meanwhile, nothing is painted half in one design, and the
// window ends wholly in the design chosen last, within a moment.
TEST_F(DesignSwitch, ASwitchSpreadOverTurnsNeverPaintsAHalfStyledWindow)
{
    test::TempDataHome home;
    test::write_projects_fixture(400, 12);
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> meanwhile;
        const char* ends_in;
        Section at_switch = Section::PROJECTS;
    };
    const std::vector<Case> cases = {
        {"left alone", [](MainWindow&) {}, "light"},
        {"switched back", [](MainWindow& w) { w.theme_action()->trigger(); }, "dark"},
        {"switched back and forth",
         [](MainWindow& w) {
             w.theme_action()->trigger();
             QCoreApplication::processEvents();
             w.theme_action()->trigger();
         },
         "light"},
        {"another page shown", [](MainWindow& w) { w._select_section(Section::OVERVIEW); }, "light"},
        {"a dossier tab shown",
         [](MainWindow& w) {
             if (ProjectDetailPage* dossier = dossier_of(w)) dossier->show_tab(QStringLiteral("frames"));
         },
         "light"},
        // Several parts, all in the old design, shown at once in the middle of a turn.
        {"the dossier shown", [](MainWindow& w) { w._select_section(Section::PROJECTS); }, "light", Section::OVERVIEW},
        {"the dossier shown after the switch",
         [](MainWindow& w) {
             EXPECT_TRUE(switch_done(w));
             w._select_section(Section::PROJECTS);
         },
         "light", Section::OVERVIEW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = start(QStringLiteral("dark"));
        shown(*window, Section::OVERVIEW, QString());
        shown(*window, Section::PROJECTS, QString(), QStringLiteral("nights"));
        if (c.at_switch != Section::PROJECTS) shown(*window, c.at_switch, QString());
        HalfStyledPaints paints(window.get());
        SlowMachine slow;
        window->theme_action()->trigger();
        ASSERT_FALSE(window->updatesEnabled());
        QCoreApplication::processEvents();
        c.meanwhile(*window);
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(switch_done(*window));
        settle_for(50);
        EXPECT_GT(paints.painted, 0);
        EXPECT_EQ(paints.seen, std::vector<std::string>());
        settings_writes::flush();
        EXPECT_EQ(QSettings(ORG_NAME, APP_NAME).value("appearance/theme").toString(), QLatin1String(c.ends_in));
        EXPECT_EQ(theme::BACKGROUND,
                  QColor(QLatin1String(c.ends_in) == QLatin1String("light") ? "#f4f6f9" : "#0f1319"));
        // The rail carries the new design's rules (those its widgets need).
        const QWidget* rail = theme::sheet_scope(window->navigation_tree());
        EXPECT_FALSE(theme::sheet_is_stale(rail));
        const QString sheet = theme::style_sheet();
        const QStringList rules = rail->styleSheet().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(rules.isEmpty());
        for (const QString& rule : rules) EXPECT_TRUE(sheet.contains(rule)) << rule.toStdString();
        window->shutdown();
    }
}

// What is kept between the steps of a case below.
struct Kept {
    std::unique_ptr<QDialog> dialog;
    std::unique_ptr<QMenu> menu;
};

// The part that styles a page's content.
QWidget* page_scope(MainWindow& window, Section section)
{
    Page* page = window.built_page(section);
    return page ? theme::sheet_scope(page) : nullptr;
}

QDockWidget* navigation_dock(MainWindow& window)
{
    return window.findChild<QDockWidget*>(QStringLiteral("navigation"));
}

// A part hidden at a switch keeps the previous design until it is shown, or
// until the user has left the design alone for a moment. Whatever shows its
// widgets first (the page itself, a widget added to it meanwhile, a dialog or
// a menu over it, the navigation floated out of the window, a settings
// category) shows them as a window started in the new design does, and no
// widget of the main window is painted while a shown part is in the old one.
TEST_F(DesignSwitch, WhatAHiddenPartShowsFirstLooksAsAfterAStartInTheNewDesign)
{
    test::TempDataHome home;
    using Step = std::function<QImage(MainWindow&, Kept&)>;
    struct Case {
        const char* name;
        Step before;  // with the overview hidden and the settings shown, before the switch
        Step after;   // right after the switch, with the overview still hidden
    };
    const auto nothing = [](MainWindow&, Kept&) { return QImage(); };
    const auto overview_chip = [](MainWindow& w) {
        auto* chip = new QLabel(QStringLiteral("chip"), w.built_page(Section::OVERVIEW));
        chip->setObjectName(QStringLiteral("lateChip"));
        chip->setProperty("chip", "warning");
        chip->move(8, 8);
        chip->show();
        return chip;
    };
    const std::vector<Case> cases = {
        {"the hidden page shown", nothing,
         [this](MainWindow& w, Kept&) { return shown(w, Section::OVERVIEW, QString()).front(); }},
        {"a widget made in the hidden page, then the page shown", nothing,
         [this, overview_chip](MainWindow& w, Kept&) {
             QLabel* chip = overview_chip(w);
             shown(w, Section::OVERVIEW, QString());
             return chip->grab().toImage();
         }},
        {"a dialog over the hidden page made before",
         [](MainWindow& w, Kept& kept) {
             kept.dialog = make_dialog(w.built_page(Section::OVERVIEW));
             return QImage();
         },
         [](MainWindow&, Kept& kept) { return grab_dialog(*kept.dialog); }},
        {"a dialog over the hidden page made after", nothing,
         [](MainWindow& w, Kept& kept) {
             kept.dialog = make_dialog(w.built_page(Section::OVERVIEW));
             return grab_dialog(*kept.dialog);
         }},
        {"a menu of the hidden page",
         [](MainWindow& w, Kept& kept) {
             kept.menu = std::make_unique<QMenu>(w.built_page(Section::OVERVIEW));
             kept.menu->setAttribute(Qt::WA_DontShowOnScreen);
             kept.menu->addAction(QStringLiteral("Entry"));
             return QImage();
         },
         [](MainWindow&, Kept& kept) {
             kept.menu->popup(QPoint(10, 10));
             settle_for(20);
             const QImage image = kept.menu->grab().toImage();
             kept.menu->hide();
             return image;
         }},
        {"the navigation hidden, then floated",
         [](MainWindow& w, Kept&) {
             navigation_dock(w)->hide();
             return QImage();
         },
         [](MainWindow& w, Kept&) {
             QDockWidget* dock = navigation_dock(w);
             dock->setFloating(true);
             dock->setAttribute(Qt::WA_DontShowOnScreen);
             dock->show();
             settle_for(50);
             return dock->grab().toImage();
         }},
        {"a settings category opened before, shown again",
         [](MainWindow& w, Kept&) {
             auto* settings = qobject_cast<SettingsPage*>(w.built_page(Section::SETTINGS));
             settings->show_category(QStringLiteral("projects"));
             settle_for(50);
             settings->show_category(QStringLiteral("general"));
             settle_for(50);
             return QImage();
         },
         [](MainWindow& w, Kept&) {
             auto* settings = qobject_cast<SettingsPage*>(w.built_page(Section::SETTINGS));
             settings->show_category(QStringLiteral("projects"));
             settle_for(100);
             return settings->stack()->currentWidget()->grab().toImage();
         }},
    };
    for (const auto& [from, to] : {std::pair{"dark", "light"}, std::pair{"light", "dark"}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + from + " to " + to);
            QImage fresh;
            {
                auto window = start(QString::fromLatin1(to));
                shown(*window, Section::OVERVIEW, QString());
                shown(*window, Section::SETTINGS, QString());
                Kept kept;
                c.before(*window, kept);
                fresh = c.after(*window, kept);
                kept = {};
                window->shutdown();
            }
            ASSERT_FALSE(fresh.isNull());
            auto window = start(QString::fromLatin1(from));
            shown(*window, Section::OVERVIEW, QString());
            shown(*window, Section::SETTINGS, QString());
            Kept kept;
            c.before(*window, kept);
            HalfStyledPaints paints(window.get());
            // Whatever the machine's pace, what follows meets the hidden
            // parts still in the previous design.
            theme::restyle_hidden_parts_ahead(false);
            window->theme_action()->trigger();
            theme::restyle_hidden_parts_ahead(true);
            ASSERT_TRUE(switch_done(*window));
            ASSERT_TRUE(theme::sheet_is_stale(page_scope(*window, Section::OVERVIEW)));
            const QImage image = c.after(*window, kept);
            EXPECT_EQ(difference(image, fresh), "");
            EXPECT_EQ(paints.seen, std::vector<std::string>());
            kept = {};
            window->shutdown();
        }
}

// Closing the window while the switch is spread over turns leaves nothing
// behind: the next window paints and switches as usual.
TEST_F(DesignSwitch, ClosingTheWindowDuringASpreadSwitch)
{
    test::TempDataHome home;
    test::write_projects_fixture(400, 12);
    {
        auto window = start(QStringLiteral("dark"));
        shown(*window, Section::PROJECTS, QString(), QStringLiteral("nights"));
        SlowMachine slow;
        window->theme_action()->trigger();
        ASSERT_FALSE(window->updatesEnabled());
        window->close();
        window->shutdown();
        window.reset();
        settle_for(50);
    }
    auto window = start(QStringLiteral("light"));
    EXPECT_TRUE(window->updatesEnabled());
    shown(*window, Section::PROJECTS, QString(), QStringLiteral("nights"));
    window->theme_action()->trigger();
    EXPECT_TRUE(switch_done(*window));
    window->shutdown();
}

// A busy disk, or another program writing the settings, can keep the settings
// file from being written for a while: the window switches, shows pages and
// paints meanwhile, and the choice reaches the file afterwards.
TEST_F(DesignSwitch, TheWindowNeverWaitsForTheSettingsFile)
{
    test::TempDataHome home;
    auto window = start(QStringLiteral("dark"));
    shown(*window, Section::OVERVIEW, QString());
    shown(*window, Section::SETTINGS, QString());
    const QString file = QSettings(ORG_NAME, APP_NAME).fileName();
    {
        // Held far longer than any of the waits below: a window that waited
        // for the file would be done only once it was let go.
        test::SettingsFileHeld held(file, 120'000);
        window->theme_action()->trigger();
        test::settle_for(50);
        window->_select_section(Section::OVERVIEW);
        test::settle_for(200);
        window->_select_section(Section::SETTINGS);
        test::settle_for(200);
        EXPECT_TRUE(held.held()) << "the window switched and showed its pages while the file was held";
        EXPECT_TRUE(window->theme_action()->isChecked());
        EXPECT_EQ(theme::BACKGROUND, QColor("#f4f6f9"));
        EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("appearance/theme")).toString().toStdString(), "dark");
    }
    settings_writes::flush();
    EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("appearance/theme")).toString().toStdString(), "light");
    window->shutdown();
}

// Closing the window right after a switch waits for the choice to be written.
TEST_F(DesignSwitch, ClosingRightAfterASwitchKeepsTheChoice)
{
    test::TempDataHome home;
    auto window = start(QStringLiteral("dark"));
    const QString file = QSettings(ORG_NAME, APP_NAME).fileName();
    {
        test::SettingsFileHeld held(file, 300);
        window->theme_action()->trigger();
        window->close();
        EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("appearance/theme")).toString().toStdString(), "light");
    }
    window.reset();
    auto next = std::make_unique<MainWindow>();
    EXPECT_TRUE(next->theme_action()->isChecked());
    next->shutdown();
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
        EXPECT_TRUE(switch_done(*window));
        EXPECT_TRUE(switch_done(*open_during));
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
        EXPECT_EQ(theme::sheet_scope(on_page.get()), theme::sheet_scope(window->built_page(Section::OVERVIEW)));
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

// A combo box gives its list a menu's colours; its list wears them as it does
// with the sheet on the whole application, in both designs, whatever order its
// page was built and styled in. A menu without a parent that is shown is
// styled all the same.
TEST_F(DesignSwitch, ComboBoxListsWearAMenusColoursAsWithTheSheetOnTheApplication)
{
    test::TempDataHome home;
    const auto list_colour = [](MainWindow& window) {
        auto* combo = window.built_page(Section::OVERVIEW)->findChild<QComboBox*>();
        return combo ? combo->view()->window()->palette().color(QPalette::Window) : QColor();
    };
    const std::vector<QString> modes{QStringLiteral("light"), QStringLiteral("dark")};
    std::map<QString, QColor> reference;
    theme::scope_style_sheets(*qApp, false);
    for (const QString& mode : modes) {
        auto window = start(mode);
        reference[mode] = list_colour(*window);
        window->shutdown();
    }
    theme::scope_style_sheets(*qApp);
    ASSERT_TRUE(reference["dark"].isValid());
    ASSERT_NE(reference["dark"], reference["light"]);

    for (const QString& mode : modes) {
        SCOPED_TRACE(mode.toStdString());
        auto window = start(mode);
        window->_select_section(Section::NIGHTS);
        window->_select_section(Section::PROJECTS);
        settle_for(100);
        EXPECT_EQ(list_colour(*window), reference[mode]);
        window->shutdown();
    }

    QMenu parentless;
    parentless.setAttribute(Qt::WA_DontShowOnScreen);
    parentless.addAction(QStringLiteral("Entry"));
    parentless.popup(QPoint(10, 10));
    settle_for(20);
    const QImage image = parentless.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 3)), theme::SURFACE);
    parentless.hide();
}

// A part measured before it was placed (and so styled on its own, as a
// window) keeps no sheet of its own once it is placed, in a page still being
// built or in a styled window: Qt parses a widget's own sheet anew each time
// the widget or one above it moves. Placed in the window, it looks as it was
// measured.
TEST_F(DesignSwitch, APartMeasuredBeforeItWasPlacedKeepsNoSheetOfItsOwn)
{
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(&window);
    window.show();
    settle_for(20);
    ASSERT_EQ(theme::sheet_scope(&window), &window);
    const auto make_card = [] {
        auto* card = new QFrame;
        auto* lines = new QVBoxLayout(card);
        auto* lead = new QLabel(QStringLiteral("A lead line"));
        lead->setProperty("role", "lead");
        lines->addWidget(lead);
        lines->addWidget(new QPushButton(QStringLiteral("Button")));
        return card;
    };
    QFrame* built_in_place = make_card();
    column->addWidget(built_in_place);

    QFrame* card = make_card();
    card->sizeHint();
    EXPECT_EQ(theme::sheet_scope(card), card);
    auto* page = new QWidget;
    auto* page_column = new QVBoxLayout(page);
    page_column->addWidget(card);
    EXPECT_TRUE(card->styleSheet().isEmpty());
    column->addWidget(page);
    settle_for(20);
    EXPECT_TRUE(card->styleSheet().isEmpty());
    EXPECT_EQ(theme::sheet_scope(card), &window);
    EXPECT_EQ(card->sizeHint(), built_in_place->sizeHint());

    QFrame* late = make_card();
    late->sizeHint();
    column->addWidget(late);
    settle_for(20);
    EXPECT_TRUE(late->styleSheet().isEmpty());
    EXPECT_EQ(late->sizeHint(), built_in_place->sizeHint());
}

// A page that holds a marked container (the projects page round the
// dossier's tab stack) carries no sheet itself, or a switch would re-style
// every tab with it; what it holds carries the sheet instead, including a
// child measured, and so polished, before the page knew it held a container.
TEST_F(DesignSwitch, AWidgetHoldingAMarkedContainerHandsTheSheetOn)
{
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    theme::give_sheet_to_children(&window);
    auto* column = new QVBoxLayout(&window);
    auto* page = new QWidget(&window);
    column->addWidget(page);
    auto* layout = new QVBoxLayout(page);
    auto* early = new QLabel(QStringLiteral("measured early"), page);
    early->ensurePolished();
    layout->addWidget(early);
    auto* tabs = new QStackedWidget(page);
    theme::give_sheet_to_children(tabs);
    layout->addWidget(tabs);
    auto* shown_tab = new QLabel(QStringLiteral("shown"));
    auto* hidden_tab = new QLabel(QStringLiteral("hidden"));
    tabs->addWidget(shown_tab);
    tabs->addWidget(hidden_tab);
    window.show();
    settle_for(20);

    for (const QWidget* holder : {static_cast<QWidget*>(&window), page, static_cast<QWidget*>(tabs)}) {
        EXPECT_TRUE(holder->styleSheet().isEmpty()) << holder->metaObject()->className();
        EXPECT_EQ(theme::sheet_scope(holder), nullptr) << holder->metaObject()->className();
    }
    for (QWidget* part :
         {static_cast<QWidget*>(early), static_cast<QWidget*>(shown_tab), static_cast<QWidget*>(hidden_tab)}) {
        SCOPED_TRACE(static_cast<QLabel*>(part)->text().toStdString());
        EXPECT_EQ(theme::sheet_scope(part), part);
        EXPECT_FALSE(part->styleSheet().isEmpty());
    }

    theme::apply(*qApp, QStringLiteral("light"));
    EXPECT_FALSE(theme::sheet_is_stale(early));
    EXPECT_FALSE(theme::sheet_is_stale(shown_tab));
    EXPECT_TRUE(theme::sheet_is_stale(hidden_tab));
    tabs->setCurrentWidget(hidden_tab);
    EXPECT_FALSE(theme::sheet_is_stale(hidden_tab));
}

// A scroll area keeps its bars in holders of their own, hidden until a bar is
// needed. A bar holder inside a part that hands the sheet on parses the sheet
// only once its bar is shown, and is then drawn as a styled bar is; a page
// holder of the window, given the room shown, shows no bar for its page while
// it is first laid out, so opening a page parses no sheet for its bars.
TEST_F(DesignSwitch, AScrollAreasBarsTakeTheSheetOnlyWhenShown)
{
    // The main window below opens a catalogue: a folder of the test's own,
    // never the data folder of whoever runs the tests.
    test::TempDataHome home;
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(&window);
    auto* reference = new QScrollBar(Qt::Vertical, &window);
    column->addWidget(reference);
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    area->resize(280, 240);
    column->addWidget(area);
    auto* content = new QWidget;
    auto* tabs = new QStackedWidget(content);
    theme::give_sheet_to_children(tabs);
    tabs->addWidget(new QLabel(QStringLiteral("tab")));
    (new QVBoxLayout(content))->addWidget(tabs);
    area->setWidget(content);
    window.resize(300, 300);
    window.show();
    settle_for(20);
    auto* bar_holder =
        area->findChild<QWidget*>(QStringLiteral("qt_scrollarea_vcontainer"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar_holder, nullptr);
    ASSERT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_TRUE(bar_holder->styleSheet().isEmpty());

    content->setMinimumHeight(2000);
    ASSERT_TRUE(test::wait_for([&] { return area->verticalScrollBar()->isVisible(); }));
    EXPECT_FALSE(bar_holder->styleSheet().isEmpty());
    EXPECT_EQ(area->verticalScrollBar()->sizeHint(), reference->sizeHint());
    theme::apply(*qApp, QStringLiteral("light"));
    EXPECT_FALSE(theme::sheet_is_stale(bar_holder));

    auto main = start(QStringLiteral("dark"));
    for (Section section : {Section::PROJECTS, Section::CALIBRATION, Section::SETTINGS}) {
        main->_select_section(section);
        settle_for(100);
    }
    for (Section section : {Section::OVERVIEW, Section::PROJECTS, Section::CALIBRATION, Section::SETTINGS}) {
        SCOPED_TRACE(section_key(section).toStdString());
        auto* holder = qobject_cast<QScrollArea*>(holder_of(*main, section));
        ASSERT_NE(holder, nullptr);
        for (const char* name : {"qt_scrollarea_hcontainer", "qt_scrollarea_vcontainer"}) {
            auto* part = holder->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(part->styleSheet().isEmpty()) << name;
        }
    }
}

}  // namespace
