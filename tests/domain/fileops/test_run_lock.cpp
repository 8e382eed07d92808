// Two programs running the same organise at once: the second refuses and
// names the run that holds the archive, while the first's files stay its own.
// The other program is this test program started again, running an organise
// run that stops after its first file until the test lets it go on.
#include "domain/fileops/run_lock.h"

#include "base/paths.h"

#include "fileops_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Starts this program running RunLockChild.Organise over the root; it writes
// `ready` after its first file and goes on once `go` exists.
pid_t spawn_organise(const fs::path& root, const fs::path& ready, const fs::path& go)
{
    std::vector<std::string> env;
    env.push_back("KELDARY_LOCK_CHILD_ROOT=" + root.string());
    env.push_back("KELDARY_LOCK_CHILD_READY=" + ready.string());
    env.push_back("KELDARY_LOCK_CHILD_GO=" + go.string());
    return test::spawn_test_child("RunLockChild.Organise", env);
}

bool wait_for_file(const fs::path& path, pid_t child)
{
    for (;;) {
        if (fs::exists(path)) return true;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return fs::exists(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int exit_code(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunLockTest : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    fs::path base = fs::canonical(archive.home.root());
    fs::path ready = base / "child-ready";
    fs::path go = base / "child-go";
};

}  // namespace

// The child: an organise run of every frame into the root, held after its
// first file until the parent lets it go on.
TEST(RunLockChild, Organise)
{
    const std::string root = env_or("KELDARY_LOCK_CHILD_ROOT");
    if (root.empty()) GTEST_SKIP() << "started only by the run lock test";
    const fs::path ready = env_or("KELDARY_LOCK_CHILD_READY"), go = env_or("KELDARY_LOCK_CHILD_GO");
    bool held = false;
    set_crash_hook([&](const char* at) {
        if (held || std::string(at) != "after-move-done") return;
        held = true;
        std::ofstream(ready) << ::getpid();
        while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root); });
    const Manifest m = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
    set_crash_hook({});
    EXPECT_EQ(m.failures().size(), 0u);
}

TEST_F(RunLockTest, ASecondProgramRefusesTheOrganiseAnotherProgramRunsAndNamesIt)
{
    const fs::path root = base / "Tidy";
    const OrganisePlan plan = archive.plan(root);
    ASSERT_GT(plan.moves.size(), 2u);
    const pid_t child = spawn_organise(root, ready, go);
    ASSERT_TRUE(wait_for_file(ready, child)) << "the other program's run did not start";
    const auto running = list_manifests(ORGANISE);
    ASSERT_EQ(running.size(), 1u);
    const std::string held_by = running.front().filename().string();

    try {
        archive.run(plan);
        ADD_FAILURE() << "the second run went ahead";
    } catch (const RunInProgressError& e) {
        EXPECT_NE(e.message().find(held_by), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("process " + std::to_string(child)), std::string::npos) << e.message();
        EXPECT_NE(e.message().find(root.string()), std::string::npos) << e.message();
        ASSERT_TRUE(e.holder());
        EXPECT_EQ(e.holder()->run, held_by);
        EXPECT_EQ(e.holder()->kind, ORGANISE);
    }
    EXPECT_EQ(list_manifests(ORGANISE).size(), 1u) << "the refused run wrote no manifest";
    // An organise into another root, or another kind over this one, is no conflict.
    EXPECT_NO_THROW(RunLock::acquire(manifest_dir(), ORGANISE, base / "Elsewhere"));
    EXPECT_NO_THROW(RunLock::acquire(manifest_dir(), ARCHIVE_BACKUP, root));

    std::ofstream(go) << "go";
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_FALSE(run_lock_holder(manifest_dir(), ORGANISE, root)) << "the lock went with its run";
    // The other program's run moved every file it planned, none failed.
    for (const auto& move : plan.moves) EXPECT_TRUE(fs::exists(move.target)) << move.target;
}

TEST_F(RunLockTest, ALockEndsWithAProgramThatIsKilled)
{
    const fs::path root = base / "Tidy";
    const OrganisePlan plan = archive.plan(root);
    const pid_t child = spawn_organise(root, ready, go);
    ASSERT_TRUE(wait_for_file(ready, child));
    ASSERT_TRUE(run_lock_holder(manifest_dir(), ORGANISE, root));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(run_lock_holder(manifest_dir(), ORGANISE, root));
    // The killed run is recovered and the rest is planned and moved.
    archive.recover();
    const Manifest m = archive.run(archive.plan(root));
    EXPECT_EQ(m.failures().size(), 0u);
    for (const auto& move : plan.moves) EXPECT_TRUE(fs::exists(move.target)) << move.target;
}

TEST_F(RunLockTest, RootsTypedDifferentlyShareOneLock)
{
    const fs::path root = base / "Tidy";
    for (const fs::path& typed : {fs::path(root.string() + "/"), root / ".", root / "x" / ".."}) {
        SCOPED_TRACE(typed.string());
        EXPECT_EQ(run_lock_path(manifest_dir(), ORGANISE, typed), run_lock_path(manifest_dir(), ORGANISE, root));
    }
}
