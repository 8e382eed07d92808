/*
 * Drives a ProjectSummaryController with reads that block at a gate, so a test decides at which
 * point of a read a request, an answer, a failure or a stop happens. The read runs on a thread of
 * its own; the test thread handles events in wait_until, and there Answers records what the
 * controller passes on. Requests made during a read fold into one rerun, and a stop drops both the
 * answer and the rerun. The last test replaces the gate with the controller's default read over a
 * real catalogue.
 */
#include "support/stats_fixture.h"
#include "ui/projects/project_summary_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace keldary;
using ui::ProjectSummaries;
using ui::ProjectSummaryController;

namespace {

// Reads that wait at a gate until the test lets them through, one by one.
class GatedReads {
public:
    // The returned function keeps a pointer to this object, so a GatedReads must outlive its
    // controller; the tests declare it first for that reason.
    ui::ProjectSummaryRead read(std::function<void(int)> before_answer = {})
    {
        return [this, before_answer] {
            // Reads are numbered from 1, and read n passes once n passes have been given. A pass
            // given before its read has begun therefore still counts.
            const int n = ++started_;
            thread_name_ = QThread::currentThread()->objectName().toStdString();
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [&] { return passes_ >= n; });
            // The lock is released first, so before_answer, which may throw, runs without holding
            // up pass_one.
            lock.unlock();
            if (before_answer) before_answer(n);
            stats::ProjectSummary row;
            // The row carries the read's number as its id, which lets a test tell from an answer
            // which read produced it.
            row.project_id = n;
            row.name = "read " + std::to_string(n);
            return ProjectSummaries{row};
        };
    }
    void pass_one()
    {
        std::lock_guard lock(mutex_);
        ++passes_;
        opened_.notify_all();
    }
    int started() const { return started_; }
    std::string thread_name() const { return thread_name_; }

private:
    // Atomic because the test thread polls it while the worker counts up.
    std::atomic<int> started_{0};
    std::string thread_name_;
    std::mutex mutex_;
    std::condition_variable opened_;
    int passes_ = 0;
};

// Handles events between checks, since the controller's answers reach the test only that way. A
// condition already true returns at once with no event handled; false means the time ran out.
bool wait_until(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// What the owner saw, with whether a thread still ran while it handled it.
struct Answers {
    explicit Answers(ProjectSummaryController& c)
    {
        // The context object ties the connection to this struct: once Answers is gone, the lambda
        // can no longer be called with a dangling pointer.
        QObject::connect(&c, &ProjectSummaryController::finished, &context, [this, &c](const ProjectSummaries& r) {
            finished.push_back(r.empty() ? 0 : r.front().project_id);
            // Sticky, so one answer handled while the controller was busy is enough to fail a test
            // that checks it at the end.
            busy_while_handled = busy_while_handled || c.busy();
        });
        QObject::connect(&c, &ProjectSummaryController::failed, &context, [this, &c](const QString& message) {
            failed.push_back(message);
            busy_while_handled = busy_while_handled || c.busy();
        });
    }
    QObject context;
    std::vector<int64_t> finished;
    QStringList failed;
    bool busy_while_handled = false;
};

TEST(ProjectSummaryController, RequestsDuringAReadFoldIntoOneMoreRead)
{
    GatedReads reads;
    ProjectSummaryController controller(nullptr, reads.read());
    Answers answers(controller);
    EXPECT_TRUE(controller.start());
    EXPECT_TRUE(controller.busy());
    // Three refused requests, yet only one rerun may follow: pending is a mark, not a counter.
    EXPECT_FALSE(controller.start());
    EXPECT_FALSE(controller.start());
    EXPECT_FALSE(controller.start());
    EXPECT_TRUE(controller.pending());

    reads.pass_one();
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 1; }));
    // The first answer is passed on with its thread ended, then one rerun starts.
    EXPECT_EQ(answers.finished, std::vector<int64_t>{1});
    EXPECT_FALSE(answers.busy_while_handled);
    EXPECT_TRUE(controller.busy());
    EXPECT_FALSE(controller.pending());
    ASSERT_TRUE(wait_until([&] { return reads.started() == 2; }));
    EXPECT_EQ(reads.thread_name(), "project-summary");

    reads.pass_one();
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 2; }));
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.pending());
    // Gives a surplus third read the chance to start before the counts are checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(reads.started(), 2);
    EXPECT_EQ(answers.finished, (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(answers.failed.isEmpty());
}

TEST(ProjectSummaryController, AStartWhileTheAnswerIsUnderWayOnlyMarksTheRerun)
{
    GatedReads reads;
    ProjectSummaryController controller(nullptr, reads.read());
    Answers answers(controller);
    ASSERT_TRUE(controller.start());
    // The read must have begun before it is let through: waiting for it
    // handles events, and could otherwise hand the answer over already.
    ASSERT_TRUE(wait_until([&] { return reads.started() == 1; }));
    reads.pass_one();
    // The answer is sent (or about to be) but not handled: the thread still stands.
    QThread::msleep(20);
    // The sleep handled no events, so the controller has not yet seen the read end and must
    // refuse, keeping the request for a rerun.
    EXPECT_FALSE(controller.start());
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 1; }));
    ASSERT_TRUE(wait_until([&] { return reads.started() == 2; }));
    reads.pass_one();
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 2; }));
    EXPECT_FALSE(controller.busy());
}

TEST(ProjectSummaryController, StopWaitsForTheReadAndPassesNothingOn)
{
    GatedReads reads;
    ProjectSummaryController controller(nullptr, reads.read());
    Answers answers(controller);
    ASSERT_TRUE(controller.start());
    EXPECT_FALSE(controller.start());  // a rerun wanted
    ASSERT_TRUE(wait_until([&] { return reads.started() == 1; }));
    // stop() blocks this thread until the read ends, so the gate has to be opened from another
    // one; opened here after stop(), it would never be reached. The delay lets stop() begin
    // waiting first.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reads.pass_one();
    });
    controller.stop();
    opener.join();
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.pending());
    // An answer still queued from the stopped read would be delivered in these rounds.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_TRUE(answers.finished.empty());
    EXPECT_TRUE(answers.failed.isEmpty());
    EXPECT_EQ(reads.started(), 1);
    // A stop is final: later requests are refused and start no read.
    EXPECT_FALSE(controller.start());
    EXPECT_EQ(reads.started(), 1);
}

TEST(ProjectSummaryController, AFailedReadIsReportedAndTheWantedRerunStillRuns)
{
    GatedReads reads;
    // Only the first read throws; the second goes through and answers with id 2.
    ProjectSummaryController controller(nullptr, reads.read([](int n) {
        if (n == 1) throw std::runtime_error("database is locked");
    }));
    Answers answers(controller);
    ASSERT_TRUE(controller.start());
    EXPECT_FALSE(controller.start());
    reads.pass_one();
    ASSERT_TRUE(wait_until([&] { return answers.failed.size() == 1; }));
    EXPECT_EQ(answers.failed.front(), QStringLiteral("database is locked"));
    EXPECT_TRUE(answers.finished.empty());
    // The rerun may not have reached the gate yet, but the pass is kept for it.
    reads.pass_one();
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 1; }));
    EXPECT_EQ(answers.finished.front(), 2);
    EXPECT_FALSE(answers.busy_while_handled);
}

TEST(ProjectSummaryController, StopBeforeAnyStartOrTwiceDoesNothing)
{
    int reads = 0;
    {
        ProjectSummaryController controller(nullptr, [&] {
            ++reads;
            return ProjectSummaries{};
        });
        controller.stop();
        controller.stop();
        EXPECT_FALSE(controller.busy());
    }
    // Checked after the inner scope, so a read started by the destructor would be counted too.
    EXPECT_EQ(reads, 0);
}

class ProjectSummaryDefaultRead : public test::StatsCatalogue {};

TEST_F(ProjectSummaryDefaultRead, ReadsTheVisibleProjectsOnly)
{
    const int64_t shown = project("M 31");
    project("Hidden target", /*hidden=*/true);
    ProjectSummaryController controller;
    Answers answers(controller);
    std::vector<int64_t> ids;
    // Answers keeps just the first row's id and would miss a hidden project listed behind it, so
    // this connection collects every id.
    QObject::connect(&controller, &ProjectSummaryController::finished, &answers.context,
                     [&](const ProjectSummaries& rows) {
                         for (const auto& r : rows) ids.push_back(r.project_id);
                     });
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(wait_until([&] { return answers.finished.size() == 1; }));
    EXPECT_EQ(ids, std::vector<int64_t>{shown});
}

}  // namespace
