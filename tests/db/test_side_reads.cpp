// Reads a unit of work hands to other connections, and whether they agree with it.
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/side_reads.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

using namespace keldary;
using namespace keldary::db;

namespace {

class SideReadsTest : public ::testing::Test {
protected:
    // A fresh fixture is built for each test, so the project counts of 1 and 2 expected below
    // don't depend on which tests ran before.
    test::TempDataHome home;
};

void add_project(const std::string& name)
{
    session_scope([&](Session& s) {
        Project p;
        p.name = name;
        insert(s, p);
    });
}

// A count over an empty table is 0, so -1 can only mean that no value came back.
int64_t projects(Session& s) { return s.scalar_int("SELECT count(*) FROM project").value_or(-1); }

}  // namespace

TEST_F(SideReadsTest, PartsReadOnTheirOwnConnectionsWhatTheSessionReads)
{
    init();
    add_project("M 31");
    session_scope([&](Session& s) {
        const SideReads side(s);
        ASSERT_TRUE(side.possible());
        std::mutex lock;
        std::set<sqlite3*> connections;
        // Each part writes only its own slot, so this needs no lock, while the shared set of
        // connections does; a slot left at -1 would show a part that never read.
        std::vector<int64_t> seen(4, -1);
        // Every part waits for the others, so none hands its connection on.
        std::latch all_reading(4);
        side.run(4, [&](size_t part, Session& reader) {
            seen[part] = projects(reader);
            {
                const std::lock_guard hold(lock);
                connections.insert(reader.conn().handle());
            }
            // Returns only once all four parts have arrived, so parts run one after another would
            // hang here.
            all_reading.arrive_and_wait();
        });
        EXPECT_EQ(seen, std::vector<int64_t>(4, 1));
        EXPECT_EQ(connections.size(), 4u);
        EXPECT_TRUE(connections.count(s.conn().handle())) << "the last part reads in the asking unit of work";
        EXPECT_TRUE(side.agreed());
    });
}

TEST_F(SideReadsTest, ACommitAfterTheSessionBeganReadingMeansNoAgreement)
{
    init();
    add_project("M 31");
    session_scope([&](Session& s) {
        const SideReads side(s);
        ASSERT_TRUE(side.possible());
        // This read fixes the session's state at one project, so it has to come before the other
        // thread's commit.
        EXPECT_EQ(projects(s), 1);
        // Joined at once, so the commit is complete before any part starts.
        std::thread([] { add_project("M 33"); }).join();
        int64_t seen_aside = -1;
        side.run(2, [&](size_t part, Session& reader) {
            // Only part 0 is recorded: part 1, the last of the two, reads in the session itself
            // and would still count 1.
            if (part == 0) seen_aside = projects(reader);
        });
        EXPECT_EQ(seen_aside, 2) << "a part began after the commit";
        EXPECT_EQ(projects(s), 1) << "the session keeps its own state";
        EXPECT_FALSE(side.agreed());
    });
}

// Side reads can agree with a session only when the session's state is one
// a mark taken now can vouch for.
TEST_F(SideReadsTest, NotPossibleForASessionThatReadOrWroteAlready)
{
    init();
    add_project("M 31");
    session_scope([&](Session& s) {
        projects(s);
        const SideReads side(s);
        EXPECT_FALSE(side.possible()) << "read already";
        EXPECT_FALSE(side.agreed());
    });
    session_scope([&](Session& s) {
        s.execute("UPDATE project SET name = 'M 32'");
        EXPECT_FALSE(SideReads(s).possible()) << "wrote already";
    });
}

TEST_F(SideReadsTest, AFailingPartRaisesItsErrorOnceEveryPartEnded)
{
    init();
    std::atomic<int> ended{0};
    session_scope([&](Session& s) {
        const SideReads side(s);
        EXPECT_THROW(side.run(3,
                              [&](size_t part, Session& reader) {
                                  // Part 1 throws before it reaches the increment, so three parts
                                  // leave the count at 2. The sleep keeps the others busy
                                  // meanwhile: a run that raised the error without waiting for
                                  // them would find fewer.
                                  if (part == 1) reader.scalar_int("SELECT no_such_column FROM project");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  ++ended;
                              }),
                     DatabaseError);
        EXPECT_EQ(ended.load(), 2);
    });
}

TEST_F(SideReadsTest, StoppingTheAskingThreadStopsTheParts)
{
    init();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> stopped{0};
    std::thread job([&] {
        const StopStatementsWhen stopping(stop);
        session_scope([&](Session& s) {
            const SideReads side(s);
            std::thread stopper([&] {
                // Gives the parts time to be inside their statements when the flag is raised.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                stop->store(true);
            });
            try {
                side.run(3, [&](size_t part, Session& reader) {
                    if (part == 2) return;  // the asking thread's part ends at once
                    try {
                        // The recursion has no end condition, so this statement can finish only by
                        // being stopped.
                        reader.scalar_int("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                                          " SELECT count(*) FROM n");
                    } catch (const DatabaseError&) {
                        ++stopped;
                        // Thrown on so that the run sees the part fail, not finish.
                        throw;
                    }
                });
            } catch (const DatabaseError&) {}
            // The catch above lets control reach this join; destroying a thread still joinable
            // would terminate the program.
            stopper.join();
        });
    });
    job.join();
    // Parts 0 and 1 each count once; part 2 returned before any statement.
    EXPECT_EQ(stopped.load(), 2);
}
