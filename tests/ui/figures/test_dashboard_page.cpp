// The overview: figures read on "overview-figures" and applied in one go, the
// task cards, the year in review, and the page inside the real window with its
// dirty marking and the feature switch.
#include "base/paths.h"
#include "db/features.h"
#include "support/kit_test_util.h"
#include "support/stats_fixture.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/figures/dashboard_page.h"
#include "ui/kit/components.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>

using namespace keldary;
using namespace keldary::ui;
using keldary::test::FrameRow;

namespace {

// Reads a strip as the user sees it, taking the second label of a cell as its value; the first is
// the caption. A cell with fewer than two labels gives an empty text, so the list keeps its length
// and positions.
QStringList values(MetricStrip* strip)
{
    QStringList out;
    for (QWidget* cell : strip->cells()) {
        const auto labels = cell->findChildren<QLabel*>();
        out << (labels.size() > 1 ? labels.at(1)->text() : QString());
    }
    return out;
}

// Waits for the page's read to be applied; false when it does not come.
bool wait_loaded(DashboardPage& page, int timeout_ms = 60000)
{
    // An idle page counts as loaded at once, even if no read was ever started. Callers therefore
    // have to start one first, or what they check next is old.
    if (!page.busy()) return true;
    QElapsedTimer clock;
    clock.start();
    while (page.busy() && clock.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Answers by the page's state and not by the clock, so a read that ends just at the limit
    // still counts. The loop above has to process events, because the result reaches the page
    // through them.
    return !page.busy();
}

// Adds to the catalogue fixture a small archive with known sums and clears the program's settings
// after a test.
class Overview : public keldary::test::StatsCatalogue {
protected:
    void TearDown() override
    {
        // Stored settings live outside the catalogue, and what one test leaves there could change
        // how the next one starts.
        QSettings(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")).clear();
        StatsCatalogue::TearDown();
    }
    // Three blocks of one frame each on three nights: 3600 s and 1800 s in 2025, 600 s in 2026,
    // together 6000 s or 1 h 40 min. The expected figures below are worked out from these, so a
    // change here moves them too.
    void archive()
    {
        const int64_t m31 = project("M 31");
        const int64_t b1 = block(m31, "2025-08-01");
        frame({.project_id = m31, .session_id = b1, .exposure = 3600.0, .detail = "{}"});
        // A block without a project. It has to count in nights and exposure time, but adds nothing
        // to the number of projects.
        const int64_t b2 = block(std::nullopt, "2025-08-02");
        frame({.session_id = b2, .exposure = 1800.0});
        const int64_t b3 = block(m31, "2026-01-10");
        frame({.project_id = m31, .session_id = b3, .exposure = 600.0});
        set("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, scan_count,"
            " files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, artifact_files)"
            " VALUES (1, 'a', '2026-01-01T00:00:00+00:00', '2026-05-01T21:15:30+00:00', 1, 0, 0, 0, 0, 0, 0),"
            " (1, 'b', '2026-01-01T00:00:00+00:00', '2026-04-01T10:00:00+00:00', 1, 0, 0, 0, 0, 0, 0)");
        // Each folder holds frames: the last one was read from 'b'.
        set("UPDATE frame SET scan_root_id = (SELECT id FROM scan_root WHERE relative_path = CASE WHEN frame.id = "
            "(SELECT max(id) FROM frame) THEN 'b' ELSE 'a' END)");
    }
};

}  // namespace

TEST_F(Overview, LoadingStateUntilTheFirstRead)
{
    DashboardPage page;
    // No reload() has been called, so the six tiles show a dash. A zero would claim that the
    // archive was read and found empty.
    EXPECT_EQ(values(page.glance()), QStringList(6, QStringLiteral("\u2013")));
    EXPECT_EQ(page.archive_state()->text(), "The archive overview is loading…");
    EXPECT_EQ(page.header()->description->text(), "Reading the archive…");
    EXPECT_TRUE(page.annual()->cells().empty());
    EXPECT_EQ(page.task_count("unassigned")->text(), "\u2013");
    EXPECT_EQ(page.task_detail("unassigned")->text(), "Checking archive…");
}

// In German the tiles name frames as the status bar and the rest of the
// program do, upper-cased as captions are.
TEST_F(Overview, GermanTilesUseTheProgramsWords)
{
    QTranslator german;
    // A missing or unreadable translation file stops the test here and does not show up later as a
    // puzzling English caption.
    ASSERT_TRUE(
        german.load(QString::fromStdString((keldary::share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    QStringList captions;
    {
        // The page lives in its own block, so it is built after the translator is installed and
        // gone before it is removed. The captions are copied out because they are compared after
        // that.
        DashboardPage page;
        for (QLabel* label : page.glance()->findChildren<QLabel*>(QStringLiteral("metricLabel")))
            captions << label->text();
    }
    QCoreApplication::removeTranslator(&german);
    EXPECT_TRUE(captions.contains(QStringLiteral("BILDER"))) << captions.join(", ").toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("FRAMES"))) << captions.join(", ").toStdString();
}

// The File browser counts a night for any file; this tile counts nights with
// lights. The caption says which, on the page and not only in a tooltip.
TEST_F(Overview, TheNightsTileSaysWhichNightsItCounts)
{
    DashboardPage page;
    QStringList captions;
    for (QLabel* label : page.glance()->findChildren<QLabel*>(QStringLiteral("metricLabel")))
        captions << label->text().toLower();
    EXPECT_TRUE(captions.contains(QStringLiteral("nights with lights"))) << captions.join(", ").toStdString();
    // QStringList::contains compares whole entries, so "nights with lights" does not count as
    // "nights". Lower case above keeps the test free of how captions are written.
    EXPECT_FALSE(captions.contains(QStringLiteral("nights"))) << captions.join(", ").toStdString();
}

TEST_F(Overview, EmptyCatalogue)
{
    DashboardPage page;
    // With the switch off, the unreviewed card would be hidden and keep its dash, and the loop
    // below could not expect a tick on it.
    page.set_orbel_enabled(true);
    page.reload();
    ASSERT_TRUE(wait_loaded(page));
    EXPECT_TRUE(page.has_report());
    EXPECT_FALSE(page.import_button()->isHidden());
    // After a read an empty archive shows real zeros with their units, unlike the dashes before
    // the first read.
    EXPECT_EQ(values(page.glance()), (QStringList{"0", "0", "0", "0", "0 min", "0 B"}));
    // A count of zero is shown as a tick, the button goes because there is nothing to open, and
    // the card's state property turns to "complete".
    for (const char* key : {"unassigned", "unreviewed", "single_copy"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(page.task_count(key)->text(), "\u2713");
        EXPECT_TRUE(page.task_button(key)->isHidden());
        EXPECT_EQ(page.task_card(key)->property("state").toString(), "complete");
    }
    EXPECT_EQ(page.task_detail("unassigned")->text(), "Every capture block has a project, a setup and a site.");
    EXPECT_EQ(page.task_detail("single_copy")->text(), "There are no projects yet.");
    const int year = QDate::currentDate().year();
    EXPECT_EQ(page.heatmap()->years(), QStringList{QString::number(year)});
    EXPECT_TRUE(page.heatmap()->canvas()->isHidden());
    EXPECT_EQ(page.year_heading()->text(), QString("%1 in review").arg(year));
    // The last two tiles have nothing to work from in a year without frames and show a dash, while
    // the counts and the total time are true zeros.
    EXPECT_EQ(values(page.annual()), (QStringList{"0", "0", "0 min", "\u2013", "\u2013"}));
    EXPECT_TRUE(page.archive_state()->text().startsWith("Your archive is empty."));
    EXPECT_EQ(page.header()->description->text(), "No capture folder has been read yet.");
}

TEST_F(Overview, FiguresTasksAndTheYearInReview)
{
    archive();
    DashboardPage page;
    page.set_orbel_enabled(false);
    page.reload();
    ASSERT_TRUE(wait_loaded(page));
    EXPECT_TRUE(page.import_button()->isHidden());
    // The time is 3600 + 1800 + 600 = 6000 s, and the frame without a project is part of it. The
    // project count stays at 1.
    EXPECT_EQ(values(page.glance()), (QStringList{"1", "3", "3", "3", "1 h 40 min", "3 KB"}));
    // Takes the later of the two folders' times, 1 May and not 1 April, and leaves out the
    // seconds.
    EXPECT_EQ(page.header()->description->text(), "2 capture folders, last read 2026-05-01 21:15 UTC.");
    // No block has a setup or a site: all three still wait, as the calendar shows them.
    EXPECT_EQ(page.task_count("unassigned")->text(), "3");
    EXPECT_FALSE(page.task_button("unassigned")->isHidden());
    EXPECT_EQ(page.task_card("unassigned")->property("state").toString(), "attention");
    EXPECT_EQ(page.task_detail("unassigned")->text(), "Capture blocks still without a project, a setup or a site.");
    // Switched off, the unreviewed card is hidden and left as it was.
    EXPECT_TRUE(page.task_card("unreviewed")->isHidden());
    EXPECT_EQ(page.task_count("unreviewed")->text(), "\u2013");
    EXPECT_EQ(page.task_count("single_copy")->text(), "1");
    // The newest observed year first; another year changes only the review.
    EXPECT_EQ(page.heatmap()->years(), (QStringList{"2026", "2025"}));
    EXPECT_EQ(page.year_heading()->text(), "2026 in review");
    // The year 2026 holds the one block of 600 s, so total and average are both 10 min.
    EXPECT_EQ(values(page.annual()), (QStringList{"1", "1", "10 min", "10 min", "1000 B"}));
    // Kept as one text to compare after the year has changed: the tiles at the top cover the whole
    // archive and must not follow the calendar.
    const QString glance_before = values(page.glance()).join('|');
    page.heatmap()->select_year(2025);
    EXPECT_EQ(page.year_heading()->text(), "2025 in review");
    // 3600 + 1800 = 5400 s are 1 h 30 min, and over the two nights of 2025 that is 45 min. The
    // block of 2 August counts although it has no project.
    EXPECT_EQ(values(page.annual()), (QStringList{"2", "1", "1 h 30 min", "45 min", "2 KB"}));
    EXPECT_EQ(values(page.glance()).join('|'), glance_before);
    EXPECT_TRUE(page.archive_state()->text().startsWith("Archive ready: 1 project and 3 observing sessions. "))
        << page.archive_state()->text().toStdString();
}

// The copies card judges projects by their raw lights; projects whose
// frames are all still being written hold none, and the card does not call
// them stored in several places.
TEST_F(Overview, TheCopiesCardSpeaksOnlyOfProjectsWithRawLights)
{
    // The null origin means that the frame stays as the fixture inserts it, which serves here as
    // the raw light.
    struct Case {
        const char* name;
        const char* origin;  // of the project's one frame
        const char* count;
        const char* detail;
    };
    const Case cases[] = {
        {"every frame still being written", "incomplete", "\u2713", "No project holds raw frames yet."},
        {"only processed output", "stacked", "\u2713", "No project holds raw frames yet."},
        {"a raw light on one location", nullptr, "1", "Projects are known on only one storage location."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("DELETE FROM frame");
        set("DELETE FROM session");
        set("DELETE FROM project");
        // Each case starts from one project with one frame. The rows of the case before are
        // deleted frames first, as frames hold the ids of sessions and projects.
        const int64_t m31 = project("M 31");
        frame({.project_id = m31, .session_id = block(m31, "2026-05-01")});
        // Needs no condition, because the table holds a single frame at this point.
        if (c.origin) set(std::string("UPDATE frame SET processing_origin = '") + c.origin + "'");
        DashboardPage page;
        page.reload();
        ASSERT_TRUE(wait_loaded(page));
        // A tick stands for a count of zero, so in the first two cases it is the detail text that
        // keeps "nothing to judge" apart from "all is stored twice".
        EXPECT_EQ(page.task_count("single_copy")->text().toStdString(), c.count);
        EXPECT_EQ(page.task_detail("single_copy")->text().toStdString(), c.detail);
    }
}

TEST_F(Overview, ADayOpensItsLowestBlockAndCardsNavigate)
{
    // The page is never loaded here: the signal is emitted by hand and the button is clicked
    // directly, so the test covers the routing alone.
    DashboardPage page;
    std::vector<std::pair<QString, qint64>> opened;
    std::vector<QString> navigated;
    QObject::connect(&page, &Page::open_record, [&](const QString& key, qint64 id) { opened.emplace_back(key, id); });
    QObject::connect(&page, &Page::navigate, [&](const QString& key) { navigated.push_back(key); });
    stats::SessionActivity record;
    record.date = "2026-01-10";
    // Two blocks on one day, but a single record can be opened; 4, the lower id, is expected.
    record.session_ids = {4, 9};
    emit page.heatmap()->day_activated("2026-01-10", record);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "nights");
    EXPECT_EQ(opened[0].second, 4);
    // click() works on a button that is not visible, as long as it is enabled, so the page need
    // not be shown.
    page.task_button("single_copy")->click();
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0], "safety");
}

TEST_F(Overview, AReloadDuringAReadIsRememberedOnce)
{
    archive();
    DashboardPage page;
    page.reload();
    page.reload();
    page.reload();
    // Checked before any events are processed, so the first read cannot have been applied yet and
    // the other two calls must have met a busy page.
    EXPECT_EQ(page.reads_started(), 1);
    ASSERT_TRUE(wait_loaded(page));
    // The remembered repeat starts when the first read returns.
    ASSERT_TRUE(wait_loaded(page));
    // Three calls make two reads: the first, and one repeat for both calls that came during it. A
    // single repeat is enough, because it starts after the last of them.
    EXPECT_EQ(page.reads_started(), 2);
    page.shutdown();
    // After shutdown() a reload must start nothing, as no one is left to wait for its result.
    page.reload();
    EXPECT_EQ(page.reads_started(), 2);
}

TEST_F(Overview, AFailedReadKeepsWhatThePageShowed)
{
    archive();
    DashboardPage page;
    page.reload();
    ASSERT_TRUE(wait_loaded(page));
    const QStringList shown = values(page.glance());
    set("ALTER TABLE scan_root RENAME TO scan_root_elsewhere");
    int failed = 0;
    // Connected after the good read and after scan_root was renamed, so it counts just the failure
    // that the missing table causes.
    QObject::connect(&page, &LoadingPage::failed, [&](const QString&) { ++failed; });
    page.reload();
    ASSERT_TRUE(wait_loaded(page));
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(page.error().isEmpty());
    // The earlier report stays valid after a failure; the page adds the error text but does not go
    // back to dashes.
    EXPECT_TRUE(page.has_report());
    EXPECT_EQ(values(page.glance()), shown);
    set("ALTER TABLE scan_root_elsewhere RENAME TO scan_root");
}

TEST_F(Overview, InsideTheWindowDirtyMarkingAndTheFeatureSwitch)
{
    archive();
    MainWindow window;
    window.show();
    auto* page = qobject_cast<DashboardPage*>(window.built_page(Section::OVERVIEW));
    // The lines below use the page directly, so a section that was not built, or is of another
    // type, has to end the test here.
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->orbel());
    EXPECT_TRUE(page->task_card("unreviewed")->isHidden());
    // Waits for has_report() and not with wait_loaded(), which would return at once if the window
    // had not yet started the read.
    QElapsedTimer clock;
    clock.start();
    while (!page->has_report() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(page->has_report());
    EXPECT_EQ(values(page->glance())[2], "3");

    // Another page's change marks every section dirty and reloads the visible overview.
    const int64_t b = block(std::nullopt, "2026-02-02");
    // Written straight to the catalogue, which tells the window nothing; the new night appears
    // only after refresh().
    frame({.session_id = b});
    window.refresh();
    // This wait is of use only because refresh() has already made the page busy. On an idle page
    // it would return at once and the old 3 would still be shown.
    ASSERT_TRUE(wait_loaded(*page));
    EXPECT_EQ(values(page->glance())[2], "4");

    // Switched on: the card comes back with its starting values until the next read.
    window._set_orbel_enabled(true);
    // Checked before events are processed again: the card has to appear with the switch itself and
    // not wait for the read.
    EXPECT_FALSE(page->task_card("unreviewed")->isHidden());
    ASSERT_TRUE(wait_loaded(*page));
    // Four blocks with one frame each are stored by now, and three count as unreviewed.
    EXPECT_EQ(page->task_count("unreviewed")->text(), "3");
    window.shutdown();
    // Closing down has to leave no read running, since its result would come back to a page that
    // is about to be destroyed.
    EXPECT_FALSE(page->busy());
}
