// Thread names, stopping worker threads, the stack report and page shutdown.
#include "base/logs.h"
#include "base/threads.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

using namespace keldary;
using keldary::log::Level;

namespace {

// A thread that stays busy until released, the way a worker stays in its
// current unit of work after the quit request.
class BusyThread {
public:
    explicit BusyThread(const QString& name)
    {
        thread_ = QThread::create([this] {
            while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        thread_->setObjectName(name);
        thread_->start();
    }
    ~BusyThread()
    {
        released_ = true;
        thread_->wait();
        delete thread_;
    }
    QThread* get() { return thread_; }
    void release() { released_ = true; }

private:
    QThread* thread_;
    std::atomic<bool> released_{false};
};

// Releases the worker once the capture holds enough records of a kind.
std::thread release_when(BusyThread& busy, const log::Capture& capture, size_t waiting_lines, bool dump)
{
    return std::thread([&busy, &capture, waiting_lines, dump] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture.matching("waiting ").size() >= waiting_lines &&
                (!dump || !capture.matching("thread stacks: ").empty()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        busy.release();
    });
}

}  // namespace

TEST(ThreadNames, LongNamesStayWholeInTheRegistry)
{
    std::string seen, kernel;
    std::thread t([&] {
        set_thread_name("keldary-weekly-backup");
        seen = current_thread_name();
        char buf[32] = {0};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        kernel = buf;
    });
    t.join();
    EXPECT_EQ(seen, "keldary-weekly-backup");
    EXPECT_EQ(kernel, "keldary-weekly-");
    EXPECT_EQ(current_thread_name(), "MainThread");
}

TEST(ThreadNames, QThreadObjectNameIsUsed)
{
    std::string seen;
    QThread* t = QThread::create([&] { seen = current_thread_name(); });
    t->setObjectName("hash-backfill");
    t->start();
    t->wait();
    delete t;
    EXPECT_EQ(seen, "hash-backfill");
}

TEST(StopThread, AbsentIdleAndFinishedThreadsReturnAtOnceAndSilently)
{
    log::Capture capture;
    stop_thread(static_cast<QThread*>(nullptr));
    QThread idle;
    stop_thread(&idle);  // never started
    QThread loop;
    loop.setObjectName("scan");
    loop.start();
    stop_thread(&loop);
    EXPECT_TRUE(loop.isFinished());
    stop_thread(&loop);  // a second call
    EXPECT_TRUE(capture.records().empty());
}

TEST(StopThread, CollectedThreadObjectCountsAsStopped)
{
    log::Capture capture;
    QPointer<QThread> guarded(new QThread);
    delete guarded.data();
    stop_thread(guarded);
    auto records = capture.matching("worker thread was already collected");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Debug);
}

TEST(StopThread, RealSlicesNameTheThreadAndTheSeconds)
{
    log::Capture capture;
    BusyThread busy("scan");
    std::thread releaser = release_when(busy, capture, 1, false);
    stop_thread(busy.get());
    releaser.join();
    auto lines = capture.matching("waiting ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "waiting 2 s for worker thread 'scan' to finish");
    EXPECT_EQ(lines[0].level, Level::Warning);
    EXPECT_EQ(lines[0].logger, "keldary.ui.workers");
}

TEST(StopThread, TwoSlicesGiveTwoLinesAndNoDump)
{
    log::Capture capture;
    BusyThread busy("");
    std::thread releaser = release_when(busy, capture, 2, false);
    // Slices long enough that the release lands well inside the third one.
    detail::stop_thread_with(busy.get(), 500, 1500);
    releaser.join();
    auto lines = capture.matching("waiting ");
    EXPECT_EQ(lines.size(), 2u);
    for (auto& l : lines) EXPECT_NE(l.message.find("worker thread 'unnamed' to finish"), std::string::npos);
    EXPECT_TRUE(capture.matching("thread stacks: ").empty());
}

TEST(StopThread, ThreeSlicesGiveExactlyOneStackDump)
{
    log::Capture capture;
    BusyThread busy("planner-calendar");
    std::thread releaser = release_when(busy, capture, 3, true);
    detail::stop_thread_with(busy.get(), 150, 450);
    releaser.join();
    EXPECT_GE(capture.matching("waiting ").size(), 3u);
    auto dumps = capture.matching("thread stacks: worker thread 'planner-calendar' has not returned in ");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string& text = dumps[0].message;
    EXPECT_EQ(dumps[0].level, Level::Warning);
    EXPECT_NE(text.find("\n  thread MainThread ("), std::string::npos) << text;
    EXPECT_NE(text.find("\n  thread planner-calendar ("), std::string::npos) << text;
    // Frames are indented by four blanks, without trailing blanks.
    EXPECT_TRUE(std::regex_search(text, std::regex("\\):\n    \\S")));
    EXPECT_FALSE(std::regex_search(text, std::regex(" \n")));
}

TEST(StackDump, NamesEveryThreadAndShowsTheirPositions)
{
    log::Capture capture;
    std::mutex m;
    std::condition_variable cv;
    bool go = false, named = false;
    std::thread t([&] {
        set_thread_name("keldary-weekly-backup");
        std::unique_lock lock(m);
        named = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return named; });
    }
    dump_thread_stacks("asked by a test");
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    t.join();
    auto dumps = capture.matching("thread stacks: asked by a test");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string& text = dumps[0].message;
    EXPECT_NE(text.find("  thread keldary-weekly-backup ("), std::string::npos) << text;
    // The waiting thread sits in the condition wait; the dumping one in the dump.
    EXPECT_NE(text.find("dump_thread_stacks"), std::string::npos) << text;
}

namespace {

class FakePage : public QObject {
    Q_OBJECT
public:
    explicit FakePage(bool fail, int* counter) : fail_(fail), counter_(counter) {}
public slots:
    void shutdown()
    {
        ++*counter_;
        if (fail_) throw RuntimeErrorForTest("thread refused");
    }

private:
    struct RuntimeErrorForTest : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    bool fail_;
    int* counter_;
};

class PlainPage : public QObject {
    Q_OBJECT
};

}  // namespace

TEST(StopPages, OneFailingPageDoesNotKeepTheOthersRunning)
{
    log::Capture capture;
    int first = 0, second = 0, third = 0;
    FakePage a(false, &first), b(true, &second), c(false, &third);
    PlainPage plain;
    stop_pages({&a, &plain, &b, &c});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 1);
    auto errors = capture.matching("FakePage failed to stop its background work");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, Level::Error);
    EXPECT_NE(errors[0].trace.find("thread refused"), std::string::npos);
}

#include "test_threads.moc"

// A thread a stop left to end on its own is waited for at the process's end,
// for a moment: one that ends is forgotten, one that does not is named.
TEST(ThreadsLeftRunning, AreWaitedForAMomentAndNamedWhileTheyRun)
{
    std::atomic<bool> released{false};
    QThread* left = QThread::create([&] {
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    left->setObjectName("stuck-look");
    left->start();
    note_thread_left_running(left);
    EXPECT_EQ(wait_for_threads_left_running(20), std::vector<std::string>{"stuck-look"});
    released = true;
    EXPECT_TRUE(wait_for_threads_left_running(60000).empty());
    delete left;
    EXPECT_TRUE(wait_for_threads_left_running(0).empty());
}

// The end of a process (the program's, a test program's) while a left thread
// still uses what the ordinary end destroys (here the log and the thread
// registry, as the sky preview's network preparation does): the process ends
// with its own status at once, with none of those destructors run under it.
TEST(ThreadsLeftRunningDeathTest, TheProcessEndsWithItsStatusWhileOneStillRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QThread* left = QThread::create([] {
                for (;;) {
                    log::get("keldary.test.left").debug("still looking at " + current_thread_name());
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
            left->setObjectName("sky-prepare");
            left->start();
            note_thread_left_running(left);
            end_now_if_threads_left_running(7, 50);
            std::exit(1);  // not reached while the thread runs
        },
        testing::ExitedWithCode(7), "");
}

// A thread left running while it writes what must not be cut part-way (a
// commit whose pages are being written): the end waits for it without a time
// limit, saying in the log which thread it waits for and why, and the thread
// is then left to end as any other.
TEST(ThreadsLeftRunning, WorkThatMustFinishIsWaitedForAndNamed)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    QThread* left = QThread::create([&] {
        set_thread_name("night-assessment");
        const EndWaitsFor finishing("writes its commit to the catalogue");
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    left->setObjectName("night-assessment");
    left->start();
    note_thread_left_running(left);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    EXPECT_EQ(work_the_end_waits_for(),
              std::vector<std::string>{"thread 'night-assessment' writes its commit to the catalogue"});
    EXPECT_EQ(wait_for_threads_left_running(0), std::vector<std::string>{"night-assessment"});

    log::Capture capture;
    // Let go only once the end has said what it waits for.
    std::thread release([&] {
        while (capture
                   .matching("the window is closed, and the process still runs until this is done: thread "
                             "'night-assessment' writes its commit to the catalogue")
                   .empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    EXPECT_TRUE(wait_for_work_the_end_waits_for(50));
    release.join();
    EXPECT_TRUE(work_the_end_waits_for().empty());
    EXPECT_TRUE(wait_for_threads_left_running(60000).empty());
    delete left;
    // Nothing under way: no wait, nothing said.
    log::Capture quiet;
    EXPECT_FALSE(wait_for_work_the_end_waits_for());
    EXPECT_TRUE(quiet.records().empty());
}
