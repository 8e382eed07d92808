// The crash test: a child process (this test program, restarted to run one
// organise, quarantine run, undo or recovery) is killed with SIGKILL at named
// points between the steps of a file's move and at random instants, on one
// volume and across two; a recovery child is itself killed after a run was.
// After each kill, recovery must leave every file at its source or
// SHA-256-equal at its target, no partial file, a sound catalogue naming only
// existing files, a new plan holding only what is left, and an undo that
// brings back the initial paths, hashes and locations.
//
// KELDARY_CRASH_SOAK=<n> runs n random kills more (tools/fileops_crash_soak.sh).
#include "domain/fileops/move_engine.h"

#include "domain/fileops/file_output.h"
#include "domain/safety/quarantine.h"
#include "fileops_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>


using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const std::string& fallback = {})
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

struct CrashCase {
    std::string name;
    bool second_volume = false;
    std::string role = "organise";  // "quarantine", "undo" or "recover" (an organise, then its recovery)
    std::string point;              // empty: a random instant
    int hit = 2;
    // "recover": where the recovery child is killed (empty: a random instant).
    std::string recovery_point{};
};

// Starts this program as a child running OrganiseCrashChild.Run.
pid_t spawn_child(const CrashCase& c, const fs::path& root, const std::optional<fs::path>& undo_manifest)
{
    std::vector<std::string> env;
    env.push_back("KELDARY_CRASH_CHILD=" + c.role);
    env.push_back("KELDARY_CRASH_ROOT=" + root.string());
    env.push_back("KELDARY_CRASH_POINT=" + c.point);
    env.push_back("KELDARY_CRASH_HIT=" + std::to_string(c.hit));
    if (undo_manifest) env.push_back("KELDARY_CRASH_MANIFEST=" + undo_manifest->string());
    return test::spawn_test_child("OrganiseCrashChild.Run", env);
}

struct Outcome {
    bool killed = false;
    int exit_code = -1;
};

Outcome wait_child(pid_t pid, int kill_after_us)
{
    if (kill_after_us > 0) {
        ::usleep(useconds_t(kill_after_us));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome out;
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
    return out;
}

// The checks after a kill and recovery; undo at the end must restore `before`.
void check_after_kill(test::ArchiveFixture& archive, const OrganisePlan& plan,
                      const std::map<int64_t, test::FrameState>& before,
                      const std::map<std::string, std::string>& capture_before, const std::vector<fs::path>& roots)
{
    archive.recover();
    for (const auto& r : roots) EXPECT_TRUE(test::partial_files(r).empty()) << r;
    EXPECT_EQ(archive.integrity(), "ok");

    std::set<int64_t> left;
    for (const auto& move : plan.moves) {
        const std::string hash = before.at(move.frame_id).hash;
        const bool at_source = fs::exists(move.source);
        const bool at_target = fs::exists(move.target);
        EXPECT_NE(at_source, at_target) << move.source << " / " << move.target;
        if (at_source) {
            EXPECT_EQ(checksums::file_hash(move.source), hash);
            left.insert(move.frame_id);
        }
        if (at_target) EXPECT_EQ(checksums::file_hash(move.target), hash);
    }
    for (const auto& [id, path] : test::catalogue_paths())
        EXPECT_TRUE(fs::exists(path)) << "frame " << id << " " << path;
    for (const char* kind : {ORGANISE, QUARANTINE})
        for (const auto& path : list_manifests(kind)) {
            EXPECT_TRUE(manifest_settled(path)) << path;
        }

    const OrganisePlan again = archive.plan(plan.root);
    std::set<int64_t> planned;
    for (const auto& m : again.moves) planned.insert(m.frame_id);
    EXPECT_EQ(planned, left);

    const auto undone = undone_names();
    for (const char* kind : {ORGANISE, QUARANTINE})
        for (const auto& path : list_manifests(kind)) {
            if (undone.count(path.filename().string())) continue;
            const UndoResult r =
                db::session_scope([&](db::Session& s) { return safety::undo(s, Manifest::open(path)); });
            EXPECT_EQ(r.failed, 0) << path;
        }
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
}

void run_case(const CrashCase& c, int random_delay_us)
{
    test::ArchiveFixture archive(1);
    std::optional<test::SecondVolume> second;
    fs::path root = fs::canonical(archive.home.root()) / "Tidy";
    std::vector<fs::path> roots{archive.home.root()};
    if (c.second_volume) {
        second.emplace(archive.home.root());
        if (!second->available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
        root = second->path() / "Archive";
        roots.push_back(second->path());
    }
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const OrganisePlan plan = archive.plan(root);
    ASSERT_GE(plan.moves.size(), 3u);

    std::optional<fs::path> manifest;
    if (c.role == "undo") manifest = archive.run(plan).path();
    db::reset();
    CrashCase run = c;
    if (c.role == "recover") run.role = "organise";
    const pid_t pid = spawn_child(run, root, manifest);
    ASSERT_GT(pid, 0);
    const Outcome outcome = wait_child(pid, c.point.empty() ? random_delay_us : 0);
    if (!c.point.empty()) EXPECT_TRUE(outcome.killed) << "the child never reached " << c.point;
    EXPECT_TRUE(outcome.killed || outcome.exit_code == 0) << "child exit " << outcome.exit_code;
    if (c.role == "recover") {
        // Recovery itself killed: the next recovery settles what it left.
        CrashCase recovery = c;
        recovery.point = c.recovery_point;
        recovery.hit = 1;
        const pid_t second_pid = spawn_child(recovery, root, std::nullopt);
        ASSERT_GT(second_pid, 0);
        const Outcome second_outcome =
            wait_child(second_pid, c.recovery_point.empty() ? 20000 + random_delay_us / 4 : 0);
        EXPECT_TRUE(second_outcome.killed || second_outcome.exit_code == 0)
            << "recovery child exit " << second_outcome.exit_code;
    }
    check_after_kill(archive, plan, before, capture_before, roots);
}

class OrganiseCrash : public ::testing::TestWithParam<CrashCase> {};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

std::vector<CrashCase> crash_cases()
{
    std::vector<CrashCase> out;
    for (bool second : {false, true}) {
        const std::string where = second ? "_across" : "_one_volume";
        for (const char* point : {"after-begin", "after-transfer", "after-move-line", "after-move-done"})
            out.push_back({std::string(point) + where, second, "organise", point, 2});
        // The run's one catalogue commit: all moved, nothing or everything written.
        for (const char* point : {"before-commit", "after-commit"})
            out.push_back({std::string(point) + where, second, "organise", point, 1});
        if (second) {
            out.push_back({"copy-partial-synced" + where, second, "organise", "copy-partial-synced", 2});
            out.push_back({"after-source-removed" + where, second, "organise", "after-source-removed", 2});
        }
        for (const char* point : {"undo-after-begin", "undo-after-move-line"})
            out.push_back({std::string(point) + where, second, "undo", point, 2});
        out.push_back({"undo-before-commit" + where, second, "undo", "undo-before-commit", 1});
        for (int i = 0; i < 2; ++i) out.push_back({"random_" + std::to_string(i) + where, second, "organise", "", 0});
        out.push_back({"quarantine_after_move_line" + where, second, "quarantine", "after-move-line", 2});
        out.push_back({"quarantine_random" + where, second, "quarantine", "", 0});
        // A run killed, then the recovery that settles it killed too.
        out.push_back({"recovery_killed_at_its_commit" + where, second, "recover", "after-transfer", 2,
                       "recovery-before-commit"});
        out.push_back({"recovery_killed_at_random" + where, second, "recover", "after-move-line", 2, ""});
    }
    for (auto& c : out)
        for (char& ch : c.name)
            if (ch == '-') ch = '_';
    return out;
}

}  // namespace

TEST_P(OrganiseCrash, EveryFileIsSafeAndUndoRestoresTheStart)
{
    std::mt19937 rng(std::hash<std::string>{}(GetParam().name));
    run_case(GetParam(), std::uniform_int_distribution<int>(20000, 400000)(rng));
}

INSTANTIATE_TEST_SUITE_P(Points, OrganiseCrash, ::testing::ValuesIn(crash_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(OrganiseCrashSoak, RandomKills)
{
    const int n = std::atoi(env_or("KELDARY_CRASH_SOAK", "0").c_str());
    if (n <= 0) GTEST_SKIP() << "set KELDARY_CRASH_SOAK=<kills> for the soak";
    std::mt19937 rng(std::random_device{}());
    const auto cases = crash_cases();
    for (int i = 0; i < n; ++i) {
        CrashCase c = cases[size_t(rng()) % cases.size()];
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) c.point.clear();
        // Points passed once per run (its commit) keep their first pass.
        if (c.hit > 1) c.hit = std::uniform_int_distribution<int>(1, 4)(rng);
        SCOPED_TRACE(c.name + " #" + std::to_string(i));
        run_case(c, std::uniform_int_distribution<int>(1000, 500000)(rng));
        if (HasFailure()) break;
    }
}

// The child: runs one organise (or undo) and is killed at the named point's
// n-th pass. Skipped unless started by the tests above.
TEST(OrganiseCrashChild, Run)
{
    const std::string role = env_or("KELDARY_CRASH_CHILD");
    if (role.empty()) GTEST_SKIP() << "started only by the crash test";
    const std::string point = env_or("KELDARY_CRASH_POINT");
    const int hit = std::atoi(env_or("KELDARY_CRASH_HIT", "1").c_str());
    static int seen = 0;
    if (!point.empty())
        set_crash_hook([point, hit](const char* at) {
            if (point == at && ++seen >= hit) ::kill(::getpid(), SIGKILL);
        });
    const fs::path root = env_or("KELDARY_CRASH_ROOT");
    if (role == "recover") {
        db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
    } else if (role == "quarantine") {
        db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root); });
        db::session_scope([&](db::Session& s) { safety::execute(s, plan, true); });
    } else if (role == "undo") {
        const Manifest m = Manifest::open(env_or("KELDARY_CRASH_MANIFEST"));
        db::session_scope([&](db::Session& s) { undo(s, m); });
    } else {
        db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
        const OrganisePlan plan = db::session_scope([&](db::Session& s) { return build_plan(s, root); });
        db::session_scope([&](db::Session& s) { execute_plan(s, plan); });
    }
    std::fflush(nullptr);
    ::_exit(0);
}
