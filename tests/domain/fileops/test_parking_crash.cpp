// The crash test of the duplicate clean-up and the offload: a child process
// (this program, restarted to run one real run) is killed with SIGKILL at the
// named points of a file's move and at random instants, on one volume and
// across two. After each kill and recovery: no partial file remains, every
// digest a move line records is the content at its target, each file is in
// exactly one of its two places with the catalogue naming that place, and
// undo restores the tree and the catalogue.
//
// KELDARY_PARKING_CRASH_SOAK=<n> runs n random kills more.
#include "domain/fileops/duplicates.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/offload.h"
#include "domain/ingest/volumes.h"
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

namespace parking_crash {

std::string env_text(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

struct KillCase {
    std::string name;
    std::string kind;  // "duplicates" or "offload"
    bool second_volume = false;
    std::string point;  // empty: a random instant
    int hit = 2;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// The archive: three duplicate groups of three copies, and one finished run
// with a master and six working copies, on the real volume of the data folder.
struct ParkingArchive {
    test::TempDataHome home;
    fs::path disk = fs::canonical(home.root()) / "Disk";

    ParkingArchive()
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            const auto loc = volumes::get_or_create_storage_location(s, volumes::volume_info(disk.string()));
            const std::string mount = loc.last_known_mount.value();
            auto rel = [&](const std::string& p) { return volumes::relative_path((disk / p).string(), mount); };
            for (int g = 0; g < 3; ++g)
                for (const char* folder : {"a", "b", "c"}) {
                    const std::string path = std::string(folder) + "/light_" + std::to_string(g) + ".fits";
                    test::write_file(disk / path, std::string(150000 + g, char('k' + g)));
                    db::Frame f;
                    f.storage_location_id = loc.id;
                    f.relative_path = rel(path);
                    f.file_name = fs::path(path).filename().string();
                    f.file_size_bytes = int64_t(150000 + g);
                    f.file_hash = checksums::file_hash(disk / path);
                    f.frame_type = "light";
                    db::insert(s, f);
                }
            auto artifact = [&](const std::string& path, const std::string& stage, size_t size) {
                test::write_file(disk / path, std::string(size, stage[0]) + path);
                db::PipelineArtifact a;
                a.storage_location_id = loc.id;
                a.relative_path = rel(path);
                a.file_name = fs::path(path).filename().string();
                a.file_size_bytes = int64_t(fs::file_size(disk / path));
                a.kind = stage == "master" ? "master" : "intermediate";
                a.pipeline_stage = stage;
                a.config_signature = "sig";
                a.described_at = "2026-01-01T00:00:00+00:00";
                db::insert(s, a);
            };
            artifact("proc/run/master/m.xisf", "master", 1000);
            for (int i = 0; i < 3; ++i) {
                artifact("proc/run/calibrated/c_" + std::to_string(i) + ".xisf", "calibrated", 120000);
                artifact("proc/run/registered/r_" + std::to_string(i) + ".xisf", "registered", 120000);
            }
        });
    }
};

struct Planned {
    int64_t id;
    fs::path source, target;
};

std::vector<Planned> plan_in(const std::string& kind, const fs::path& dest)
{
    return db::session_scope([&](db::Session& s) {
        std::vector<Planned> out;
        if (kind == DUPLICATES) {
            std::set<std::string> keys;
            for (const auto& g : duplicates::groups(s)) keys.insert(g.key);
            for (const auto& item : duplicates::build_plan(s, keys, dest).ready_items())
                out.push_back({item.id, item.source, item.target});
        } else {
            std::set<std::string> keys;
            for (const auto& g : offload::groups(s)) keys.insert(g.key);
            for (const auto& item : offload::build_plan(s, keys, dest).ready_items())
                out.push_back({item.id, item.source, item.target});
        }
        return out;
    });
}

void run_in(const std::string& kind, const fs::path& dest)
{
    db::session_scope([&](db::Session& s) {
        if (kind == DUPLICATES) {
            std::set<std::string> keys;
            for (const auto& g : duplicates::groups(s)) keys.insert(g.key);
            duplicates::execute(s, duplicates::build_plan(s, keys, dest));
        } else {
            std::set<std::string> keys;
            for (const auto& g : offload::groups(s)) keys.insert(g.key);
            offload::execute(s, offload::build_plan(s, keys, dest));
        }
    });
}

// Where the catalogue puts each row of the run's table.
std::map<int64_t, fs::path> catalogued(const std::string& kind)
{
    const std::string table = kind == DUPLICATES ? "frame" : "pipeline_artifact";
    return db::session_scope([&](db::Session& s) {
        std::map<int64_t, fs::path> out;
        auto& st = s.prepare("SELECT t.id, t.relative_path, l.last_known_mount FROM " + table +
                             " t JOIN storage_location l ON l.id = t.storage_location_id");
        while (st.step()) out[st.get_int(0)] = absolute_source(st.get_text(1), st.get_opt_text(2));
        st.reset();
        return out;
    });
}

pid_t start_child(const KillCase& c, const fs::path& dest)
{
    std::vector<std::string> env;
    env.push_back("KELDARY_PARKING_CRASH_CHILD=1");
    env.push_back("KELDARY_PARKING_CRASH_KIND=" + c.kind);
    env.push_back("KELDARY_PARKING_CRASH_DEST=" + dest.string());
    env.push_back("KELDARY_PARKING_CRASH_POINT=" + c.point);
    env.push_back("KELDARY_PARKING_CRASH_HIT=" + std::to_string(c.hit));
    return test::spawn_test_child("ParkingCrashChild.Run", env);
}

void run_kill_case(const KillCase& c, int random_delay_us)
{
    ParkingArchive archive;
    std::optional<test::SecondVolume> second;
    fs::path dest = fs::canonical(archive.home.root()) / "Parked";
    if (c.second_volume) {
        second.emplace(archive.home.root());
        if (!second->available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
        dest = second->path() / "Parked";
    }
    const auto tree_before = test::tree_hashes(archive.disk);
    const auto rows_before = catalogued(c.kind);
    const std::vector<Planned> planned = plan_in(c.kind, dest);
    ASSERT_EQ(planned.size(), 6u);

    db::reset();
    const pid_t pid = start_child(c, dest);
    ASSERT_GT(pid, 0);
    if (c.point.empty()) {
        ::usleep(useconds_t(random_delay_us));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!c.point.empty()) {
        EXPECT_TRUE(killed) << "the child never reached " << c.point;
    }
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;

    db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
    EXPECT_TRUE(test::partial_files(dest).empty());
    EXPECT_TRUE(test::partial_files(archive.disk).empty());
    const auto manifests = list_manifests(c.kind);
    for (const auto& path : manifests) {
        EXPECT_TRUE(manifest_settled(path)) << path;
        for (const MoveRecord& m : Manifest::open(path).moves())
            if (m.file_hash) {
                EXPECT_EQ(checksums::file_hash(m.target), *m.file_hash) << m.target;
            }
    }
    // Each file in one of its two places, whole, and the catalogue naming it.
    const auto rows = catalogued(c.kind);
    for (const Planned& p : planned) {
        const bool at_source = fs::exists(p.source), at_target = fs::exists(p.target);
        EXPECT_NE(at_source, at_target) << p.source;
        const fs::path where = at_source ? p.source : p.target;
        EXPECT_EQ(rows.at(p.id), where) << p.source;
        const std::string original = tree_before.at(p.source.lexically_relative(archive.disk).string());
        if (at_source || at_target) {
            EXPECT_EQ(checksums::file_hash(where), original) << where;
        }
    }
    EXPECT_EQ(db::session_scope([](db::Session& s) { return s.scalar_text("PRAGMA integrity_check"); }), "ok");

    // Undo puts the tree and the catalogue back.
    for (const auto& path : manifests) db::session_scope([&](db::Session& s) { return undo(s, Manifest::open(path)); });
    EXPECT_EQ(test::tree_hashes(archive.disk), tree_before);
    EXPECT_EQ(catalogued(c.kind), rows_before);
}

std::vector<KillCase> kill_cases()
{
    std::vector<KillCase> out;
    for (const std::string kind : {DUPLICATES, OFFLOAD})
        for (bool second : {false, true}) {
            const std::string where = kind + (second ? "_across" : "_one_volume");
            std::vector<std::pair<std::string, int>> points = {{"parking-after-begin", 2},
                                                               {"parking-after-move", 2},
                                                               {"parking-after-move-line", 2},
                                                               {"parking-before-commit", 1},
                                                               {"parking-after-commit", 1}};
            if (second) points.push_back({"copy-partial-synced", 2});
            for (const auto& [point, hit] : points) out.push_back({point + "_" + where, kind, second, point, hit});
            for (int i = 0; i < 2; ++i)
                out.push_back({"random_" + std::to_string(i) + "_" + where, kind, second, "", 0});
        }
    for (auto& c : out)
        for (char& ch : c.name)
            if (ch == '-') ch = '_';
    return out;
}

// One case of the soak: a named point at a pass the run reaches, or a random
// instant. Points a run passes once (its commit) keep their first pass; the
// others are passed once per file, and a run has six.
KillCase soak_case(const std::vector<KillCase>& cases, std::mt19937& rng)
{
    KillCase c = cases[size_t(rng()) % cases.size()];
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) c.point.clear();
    if (c.hit > 1) c.hit = std::uniform_int_distribution<int>(1, 5)(rng);
    return c;
}

class ParkingCrash : public ::testing::TestWithParam<KillCase> {};

// Every kill the soak draws must be reached: a pass beyond a point's last
// ends the child normally and the soak stops there.
TEST(ParkingCrashSoak, DrawsOnlyPassesARunReaches)
{
    std::mt19937 rng(7);
    const auto cases = kill_cases();
    for (int i = 0; i < 2000; ++i) {
        const KillCase c = soak_case(cases, rng);
        SCOPED_TRACE(c.name);
        if (c.point == "parking-before-commit" || c.point == "parking-after-commit") {
            ASSERT_EQ(c.hit, 1);
        }
        ASSERT_LE(c.hit, 6);
    }
}

TEST_P(ParkingCrash, EveryFileInOnePlaceAndUndoRestores)
{
    std::mt19937 rng(std::hash<std::string>{}(GetParam().name));
    run_kill_case(GetParam(), std::uniform_int_distribution<int>(20000, 250000)(rng));
}

INSTANTIATE_TEST_SUITE_P(Points, ParkingCrash, ::testing::ValuesIn(kill_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ParkingCrashSoak, RandomKills)
{
    const int n = std::atoi(env_text("KELDARY_PARKING_CRASH_SOAK").c_str());
    if (n <= 0) GTEST_SKIP() << "set KELDARY_PARKING_CRASH_SOAK=<kills> for the soak";
    std::mt19937 rng(std::random_device{}());
    const auto cases = kill_cases();
    for (int i = 0; i < n; ++i) {
        const KillCase c = soak_case(cases, rng);
        SCOPED_TRACE(c.name + " #" + std::to_string(i));
        run_kill_case(c, std::uniform_int_distribution<int>(1000, 300000)(rng));
        if (::testing::Test::HasFailure()) break;
    }
}

// The child: plans and carries out one run and is killed at the named point's
// n-th pass. Skipped unless started by the tests above.
TEST(ParkingCrashChild, Run)
{
    if (env_text("KELDARY_PARKING_CRASH_CHILD").empty()) GTEST_SKIP() << "started only by the crash test";
    const std::string point = env_text("KELDARY_PARKING_CRASH_POINT");
    const int hit = std::atoi(env_text("KELDARY_PARKING_CRASH_HIT").c_str());
    static int seen = 0;
    if (!point.empty())
        set_crash_hook([point, hit](const char* at) {
            if (point == at && ++seen >= hit) ::kill(::getpid(), SIGKILL);
        });
    run_in(env_text("KELDARY_PARKING_CRASH_KIND"), env_text("KELDARY_PARKING_CRASH_DEST"));
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace parking_crash
