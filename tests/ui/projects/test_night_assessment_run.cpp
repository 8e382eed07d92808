// The dossier's assessment run over the real assessment on its thread.
#include "base/threads.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/projects.h"
#include "support/held_disk_writes.h"
#include "ui/kit/components.h"
#include "ui/projects/m42_blocks_fixture.h"
#include "ui/projects/night_assessment_run.h"
#include "ui/projects/project_frames.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace keldary;
using ui::NightAssessmentRun;

namespace {

class AssessmentRunTest : public test::M42Blocks {
protected:
    int64_t count(const std::string& where)
    {
        return *db::session_scope(
            [&](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM frame WHERE " + where); });
    }
};

// The run's own reports.
struct Outcomes {
    std::vector<assessment::AssessmentResult> completed;
    std::vector<QString> failed;
};

void listen(NightAssessmentRun& run, Outcomes& into)
{
    QObject::connect(&run, &NightAssessmentRun::completed, &run,
                     [&into](const assessment::AssessmentResult& r) { into.completed.push_back(r); });
    QObject::connect(&run, &NightAssessmentRun::run_failed, &run,
                     [&into](const QString& m) { into.failed.push_back(m); });
}

struct Reports {
    std::vector<std::pair<QString, int>> started;
    std::vector<int> progress;
    std::vector<QString> finished;
    std::vector<std::pair<QString, QString>> failed;
    std::vector<bool> running;
};

void record(ui::WorkReporter& work, NightAssessmentRun& run, Reports& into)
{
    QObject::connect(&work, &ui::WorkReporter::started, &work,
                     [&into](const QString& m, int total) { into.started.emplace_back(m, total); });
    QObject::connect(&work, &ui::WorkReporter::progress, &work,
                     [&into](int current, int, const QString&) { into.progress.push_back(current); });
    QObject::connect(&work, &ui::WorkReporter::finished, &work,
                     [&into](const QString& m) { into.finished.push_back(m); });
    QObject::connect(&work, &ui::WorkReporter::failed, &work,
                     [&into](const QString& t, const QString& m) { into.failed.emplace_back(t, m); });
    QObject::connect(&run, &NightAssessmentRun::running_changed, &run,
                     [&into](bool running) { into.running.push_back(running); });
}

}  // namespace

TEST_F(AssessmentRunTest, ThreeBlocksOfWhichTwoAreModelled)
{
    const std::vector<int64_t> ids{block("2026-01-20"), block("2026-01-21", "Ha", false), block("2026-01-22")};
    ui::WorkReporter work;
    NightAssessmentRun run(&work, nullptr);
    Reports reports;
    record(work, run, reports);
    int reloads = 0;
    int64_t judged_at_reload = -1;
    run.reload = [&] {
        ++reloads;
        judged_at_reload = count("analysis_status_source = 'orbel_window'");
    };
    std::vector<QString> warnings;
    run.warn_notes = [&](QWidget*, const QString& title, const QString&) { warnings.push_back(title); };
    Outcomes out;
    listen(run, out);

    ASSERT_TRUE(run.start(ids));
    EXPECT_TRUE(run.running());
    // A second request while the first runs is dropped without a word.
    EXPECT_FALSE(run.start({ids[0]}));
    ASSERT_TRUE(wait_for([&] { return out.completed.size() == 1; }));

    EXPECT_FALSE(run.running());
    ASSERT_EQ(reports.started.size(), 1u);
    EXPECT_EQ(reports.started[0], std::make_pair(QString("Analysing 3 nights…"), 3));
    EXPECT_EQ(reports.progress, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(reports.finished, (std::vector<QString>{"2 nights analysed"}));
    EXPECT_TRUE(reports.failed.empty());
    EXPECT_EQ(reports.running, (std::vector<bool>{true, false}));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(judged_at_reload, 4);  // read back after the commit
    EXPECT_TRUE(warnings.empty());

    // Idle again: a new request runs.
    ASSERT_TRUE(run.start({ids[0]}));
    ASSERT_TRUE(wait_for([&] { return out.completed.size() == 2; }));
    EXPECT_EQ(reports.finished.back(), "1 night analysed");
}

TEST_F(AssessmentRunTest, AFailingRunStoresNothingAndReportsOnce)
{
    const std::vector<int64_t> ids{block("2026-01-20"), block("2026-01-22")};
    db::session_scope([](db::Session& s) {
        s.exec(
            "CREATE TRIGGER refuse_run BEFORE UPDATE OF analysis_status_source ON frame "
            "WHEN NEW.analysis_status_source = 'orbel_window' BEGIN SELECT RAISE(ABORT, 'verdict write refused'); END");
    });
    ui::WorkReporter work;
    NightAssessmentRun run(&work, nullptr);
    Reports reports;
    record(work, run, reports);
    int reloads = 0;
    run.reload = [&] { ++reloads; };
    Outcomes out;
    listen(run, out);
    ASSERT_TRUE(run.start(ids));
    ASSERT_TRUE(wait_for([&] { return out.failed.size() == 1; }));
    EXPECT_FALSE(run.running());
    ASSERT_EQ(reports.failed.size(), 1u);
    EXPECT_EQ(reports.failed[0].first, "Assessment failed");
    EXPECT_TRUE(reports.failed[0].second.contains("verdict write refused")) << reports.failed[0].second.toStdString();
    EXPECT_TRUE(reports.finished.empty());
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(reports.running, (std::vector<bool>{true, false}));
    EXPECT_EQ(count("analysis_status_source = 'orbel_window'"), 0);
}

TEST_F(AssessmentRunTest, AWithdrawalIsAssessedAgain)
{
    const int64_t a = block("2026-01-20");
    const int64_t b = block("2026-01-22");
    ui::WorkReporter work;
    NightAssessmentRun run(&work, nullptr);
    Outcomes out;
    listen(run, out);
    ASSERT_TRUE(run.start({a, b}));
    ASSERT_TRUE(wait_for([&] { return out.completed.size() == 1; }));
    ASSERT_EQ(count("analysis_status_source = 'orbel_window'"), 4);

    // A hand verdict on a frame of block b, then handed back in the Frames tab.
    const int64_t frame = *db::session_scope(
        [&](db::Session& s) { return s.scalar_int("SELECT MIN(id) FROM frame WHERE session_id = ?", b); });
    db::session_scope([&](db::Session& s) { assessment::set_by_hand(s, {frame}, "excluded", "trail"); });

    ui::ProjectFramesPanel panel;
    std::vector<std::vector<int64_t>> asked;
    QObject::connect(&panel, &ui::ProjectFramesPanel::reassessment_requested, &run,
                     [&](const std::vector<int64_t>& ids) {
                         asked.push_back(ids);
                         run.start(ids);
                     });
    panel.set_records(db::session_scope([&](db::Session& s) { return projects::light_rows(s, project); }));
    panel.table()->selectAll();
    panel.automatic_button()->click();
    ASSERT_TRUE(wait_for([&] { return !panel.writing(); }));
    ASSERT_EQ(asked, (std::vector<std::vector<int64_t>>{{b}}));
    EXPECT_TRUE(run.running());
    ASSERT_TRUE(wait_for([&] { return out.completed.size() == 2; }));
    EXPECT_EQ(count("analysis_status_source = 'orbel_window'"), 4);
    EXPECT_EQ(count("analysis_status_source = 'manual'"), 0);
}

// A stop ends the running assessment at once, with all of its verdicts or
// none (one unit of work), and nothing is reported after it.
TEST_F(AssessmentRunTest, StoppingEndsTheRunningAssessmentWithAllOrNoneOfItsVerdicts)
{
    std::vector<int64_t> ids;
    for (int d = 10; d < 16; ++d) ids.push_back(block("2026-01-" + std::to_string(d)));
    ui::WorkReporter work;
    Reports reports;
    {
        NightAssessmentRun run(&work, nullptr);
        record(work, run, reports);
        Outcomes out;
        listen(run, out);
        ASSERT_TRUE(run.start(ids));
        run.stop();  // never waits for a commit under way: that ends on its own thread
        EXPECT_FALSE(run.running());
        EXPECT_TRUE(wait_for_threads_left_running(60000).empty());
        const int64_t judged = count("analysis_status_source = 'orbel_window'");
        EXPECT_TRUE(judged == 0 || judged == 12) << judged;
        run.stop();  // harmless twice
        QApplication::processEvents();
        EXPECT_TRUE(out.completed.empty());  // nothing is reported after a stop
        ASSERT_TRUE(run.start({ids[0]}));
    }  // the destructor stops it as well
    EXPECT_TRUE(reports.finished.empty());
    EXPECT_TRUE(reports.failed.empty());
}

TEST_F(AssessmentRunTest, NotesAreShownAfterTheReload)
{
    const int64_t a = block("2026-01-20");
    // A sky so bright that the Ha window stays shut.
    db::session_scope(
        [](db::Session& s) { s.exec("UPDATE observing_site SET sqm = 16.0, threshold_narrowband = 24.0"); });
    ui::WorkReporter work;
    NightAssessmentRun run(&work, nullptr);
    std::vector<std::string> order;
    run.reload = [&] { order.push_back("reload"); };
    QString shown;
    run.warn_notes = [&](QWidget*, const QString& title, const QString& text) {
        order.push_back(title.toStdString());
        shown = text;
    };
    QObject::connect(&work, &ui::WorkReporter::finished, &work,
                     [&](const QString& m) { order.push_back(m.toStdString()); });
    Outcomes out;
    listen(run, out);
    ASSERT_TRUE(run.start({a}));
    ASSERT_TRUE(wait_for([&] { return out.completed.size() == 1; }));
    const auto result = out.completed[0];
    ASSERT_FALSE(result.notes.empty());
    EXPECT_EQ(order, (std::vector<std::string>{"reload", "The threshold does not suit the site", "1 night analysed"}));
    EXPECT_TRUE(shown.contains(QString::fromStdString(result.notes[0])));
}

// A close while the run's commit is being written to a disk that holds every
// write (a network home, a failing disk): the stop returns with the commit
// still held, so the window's thread never waits for it; the commit then
// finishes on its own thread with every verdict, and until it has, the end
// of the process knows what it waits for and why.
TEST_F(AssessmentRunTest, AStopDuringTheCommitLeavesItToFinishWithoutWaitingForIt)
{
    std::vector<int64_t> ids;
    for (int d = 10; d < 16; ++d) ids.push_back(block("2026-01-" + std::to_string(d)));
    db::reset();  // every connection from here on writes through the held disk
    test::HeldDiskWrites disk(home.data_dir());
    // The commit's pages go to the log first.
    disk.hold([](const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0; });
    ui::WorkReporter work;
    Reports reports;
    Outcomes out;
    {
        NightAssessmentRun run(&work, nullptr);
        record(work, run, reports);
        listen(run, out);
        ASSERT_TRUE(run.start(ids));
        ASSERT_TRUE(disk.wait_until_a_write_is_held()) << "the run never committed";
        EXPECT_EQ(work_the_end_waits_for(),
                  std::vector<std::string>{"thread 'night-assessment' writes its commit to the catalogue"});
        run.stop();
        EXPECT_FALSE(disk.outwaited()) << "the stop waited for the commit";
        EXPECT_FALSE(run.running());
        EXPECT_EQ(wait_for_threads_left_running(0), std::vector<std::string>{"night-assessment"});
        disk.release();
        EXPECT_TRUE(wait_for_threads_left_running(60000).empty());
        EXPECT_TRUE(work_the_end_waits_for().empty());
        QApplication::processEvents();
    }
    EXPECT_EQ(count("analysis_status_source = 'orbel_window'"), 12);  // the commit under way kept every verdict
    EXPECT_TRUE(out.completed.empty());                               // nothing is reported after a stop
    EXPECT_TRUE(reports.finished.empty());
}
