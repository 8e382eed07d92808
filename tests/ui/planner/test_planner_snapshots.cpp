// Both planner tabs after a finished comparison and roadmap for a handed-over
// project, in German, dark and light, saved as PNGs in the build folder
// ("planner-snapshots") for a look by eye. The catalogue is kept beside them
// ("planner-render-data", an XDG data home) so the off-screen render can draw
// the same page: XDG_DATA_HOME=<build>/planner-render-data keldary --render
// out.png planner de.
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/projects/capture_goals.h"
#include "planner_page_fixture.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/planner/planner_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTranslator>

#include <filesystem>

using namespace keldary;

namespace {

// Resolves a folder beside the one holding the test executable: one level up, then `name`. mkpath
// also succeeds when the folder already exists, so repeated calls with the same name are fine.
QString planner_snapshot_dir(const char* name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath(name);
    return dir.filePath(name);
}

// Grabs the full content of a tab, including what the scroll area would cut off, by rendering the
// scrolled widget instead of its viewport. The tab is chosen first because the roadmap tab is
// built only when needed. Events run before adjustSize so pending layout changes count towards the
// size, and again after it so the children take their new places. The chosen tab stays chosen.
QImage whole_tab(QTabWidget* tabs, int index)
{
    tabs->setCurrentIndex(index);
    QApplication::processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(index));
    QWidget* body = scroll ? scroll->widget() : tabs->widget(index);
    body->adjustSize();
    QApplication::processEvents();
    return body->grab().toImage();
}

}  // namespace

TEST(PlannerSnapshots, BothTabsInGermanInBothDesigns)
{
    // Declared before the first session so the fixture lands in a temporary catalogue, and still
    // alive at the end, when its database file is copied.
    test::TempDataHome home;
    const int64_t m42 = db::session_scope([](db::Session& s) {
        test::insert_planner_fixture(s);
        features::save(s, features::Features{.orbel = true});
        const int64_t id = *s.scalar_int("SELECT id FROM project WHERE name = 'M 42'");
        capture_goals::replace(s, id, {{"signal", "Ha", 36000.0, std::nullopt}, {"filter", "HaOIII", 18000.0, 60}});
        return id;
    });
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // Installed before the pages are built, so their texts are translated as they are created. The
    // default locale is process-wide, so the old one is saved to be put back after the loop.
    QCoreApplication::installTranslator(&german);
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::map<QString, QImage> night;
    for (const char* mode : {"dark", "light"}) {
        ui::theme::apply(*qApp, mode);
        ui::PlannerPage page;
        page.resize(1440, 1000);
        page.show();
        page.reload();
        page.plan_project(m42);
        // The plan and the lists load independently, so both must have landed before the plan is
        // checked and the buttons are clicked.
        ASSERT_TRUE(test::wait_until([&] { return !page.plan_loading() && !page.reading(); }));
        const auto& w = page.widgets();
        ASSERT_TRUE(page.plan().has_value());
        // Both runs go at once, each on its own thread, and one wait covers the two.
        w.schedule_action->button->click();
        w.calendar->action->click();
        ASSERT_TRUE(test::wait_until([&] { return !page.schedule_running() && !page.calendar_running(); }));
        EXPECT_FALSE(w.calendar->heatmap->values().isEmpty());
        EXPECT_NE(page.schedule_result(), nullptr);
        for (int tab : {0, 1}) {
            const QImage image = whole_tab(w.tabs, tab);
            const QString path = planner_snapshot_dir("planner-snapshots") +
                QString("/planner-%1-%2.png").arg(tab == 0 ? "night" : "roadmap").arg(mode);
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            if (tab == 0) night[mode] = image;
        }
        w.tabs->setCurrentIndex(1);
        QApplication::processEvents();
        // Unlike whole_tab, this keeps the 1440 by 1000 page size and shows the roadmap as a user
        // sees it, with its scroll area.
        ASSERT_TRUE(
            page.grab().save(planner_snapshot_dir("planner-snapshots") + QString("/planner-page-%1.png").arg(mode)));
        page.shutdown();
    }
    QCoreApplication::removeTranslator(&german);
    QLocale::setDefault(previous);
    ui::theme::apply(*qApp, "dark");
    // Equal images would mean that the theme switch did not reach the page.
    EXPECT_NE(night["dark"], night["light"]);

    // The same catalogue for the off-screen render.
    db::session_scope([](db::Session& s) { s.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    const std::filesystem::path target =
        std::filesystem::path(planner_snapshot_dir("planner-render-data").toStdString()) / "keldary";
    std::filesystem::create_directories(target);
    // Only the main database file is copied, which is why the checkpoint above first moves the
    // write-ahead log into it. Without overwrite_existing a second run would throw on the file
    // left by the first.
    std::filesystem::copy_file(home.database(), target / home.database().filename(),
                               std::filesystem::copy_options::overwrite_existing);
}
