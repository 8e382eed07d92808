// The backup's crash test: a child process (this program, restarted to run
// one real backup of the scanned capture tree) is killed with SIGKILL at named
// points of a file's copy and at random instants, on one volume and across
// two. After each kill and recovery: no partial file remains, every target a
// move line names is SHA-256-equal to its source, and the archive's files and
// the catalogue are exactly as before.
//
// KELDARY_BACKUP_CRASH_SOAK=<n> runs n random kills more.
#include "domain/fileops/archive_backup.h"

#include "domain/fileops/file_output.h"
#include "fileops_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>


using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace backup_crash {

std::string env_text(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

struct KillCase {
    std::string name;
    bool second_volume = false;
    std::string point;  // empty: a random instant
    int hit = 2;
    bool rotten = false;  // the second file no longer matches its recorded checksum
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

std::vector<BackupCandidate> every_project(db::Session& s)
{
    std::vector<BackupCandidate> out;
    auto& st = s.prepare("SELECT id, name FROM project ORDER BY name");
    while (st.step()) {
        BackupCandidate c;
        c.project_id = st.get_int(0);
        c.name = st.get_text(1);
        out.push_back(c);
    }
    st.reset();
    return out;
}

BackupPlan plan_for(const fs::path& dest)
{
    return db::session_scope([&](db::Session& s) { return build_plan(s, every_project(s), std::nullopt, dest); });
}

fs::path item_target(const BackupPlan& plan, int64_t frame_id)
{
    for (const BackupItem& item : plan.items)
        if (item.frame_id == frame_id) return item.target;
    return {};
}

// The rows the backup must never change, as one text.
std::string catalogue_text()
{
    return db::session_scope([](db::Session& s) {
        return s
            .scalar_text("SELECT group_concat(id || '|' || storage_location_id || '|' || relative_path || '|' || "
                         "ifnull(file_hash, '') || '|' || ifnull(file_mtime, ''), ';') FROM "
                         "(SELECT * FROM frame ORDER BY id)")
            .value_or("");
    });
}

// The capture tree names the calibration of every night alike (bias_01.fits
// on each night); the backup files a set by what made it match, not by night,
// so two different files would claim one target. Real capture programs put
// the time in the name: so do these.
void calibration_named_by_night(const fs::path&)
{
    const auto paths = test::catalogue_paths();
    db::session_scope([&](db::Session& s) {
        for (const auto& [id, path] : paths) {
            const auto type = s.scalar_text("SELECT frame_type FROM frame WHERE id = ?", id);
            if (!type || *type == "light") continue;
            const fs::path renamed = path.parent_path() /
                (path.parent_path().parent_path().filename().string() + "_" + path.filename().string());
            fs::rename(path, renamed);
            const fs::path rel = fs::path(s.scalar_text("SELECT relative_path FROM frame WHERE id = ?", id).value());
            s.execute("UPDATE frame SET relative_path = ?, file_name = ? WHERE id = ?",
                      (rel.parent_path() / renamed.filename()).string(), renamed.filename().string(), id);
        }
    });
}

pid_t start_child(const KillCase& c, const fs::path& dest)
{
    std::vector<std::string> env;
    env.push_back("KELDARY_BACKUP_CRASH_CHILD=1");
    env.push_back("KELDARY_BACKUP_CRASH_DEST=" + dest.string());
    env.push_back("KELDARY_BACKUP_CRASH_POINT=" + c.point);
    env.push_back("KELDARY_BACKUP_CRASH_HIT=" + std::to_string(c.hit));
    return test::spawn_test_child("ArchiveBackupCrashChild.Run", env);
}

void run_kill_case(const KillCase& c, int random_delay_us)
{
    test::ArchiveFixture archive(1);
    calibration_named_by_night(archive.capture);
    std::optional<test::SecondVolume> second;
    fs::path dest = fs::canonical(archive.home.root()) / "Backup";
    if (c.second_volume) {
        second.emplace(archive.home.root());
        if (!second->available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
        dest = second->path() / "Backup";
    }
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const std::string rows_before = catalogue_text();
    const BackupPlan plan = plan_for(dest);
    ASSERT_GE(plan.ready_items().size(), 3u);
    std::optional<int64_t> rotten;
    if (c.rotten) {
        // One byte changed in place after the checksum was taken: bit rot.
        const BackupItem item = plan.ready_items()[1];
        ASSERT_TRUE(item.file_hash.has_value());
        std::fstream file(item.source, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-1, std::ios::end);
        const char last = char(file.get());
        file.seekp(-1, std::ios::end);
        file.put(char(last ^ 1));
        file.close();
        rotten = item.frame_id;
    }
    const auto recorded = db::session_scope([](db::Session& s) {
        std::map<int64_t, std::string> out;
        auto& st = s.prepare("SELECT id, file_hash FROM frame WHERE file_hash IS NOT NULL");
        while (st.step()) out[st.get_int(0)] = st.get_text(1);
        st.reset();
        return out;
    });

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
    if (!c.point.empty()) EXPECT_TRUE(killed) << "the child never reached " << c.point;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;

    archive.recover();
    EXPECT_TRUE(test::partial_files(dest).empty());
    for (const auto& path : list_manifests(ARCHIVE_BACKUP)) {
        EXPECT_TRUE(manifest_settled(path)) << path;
        for (const MoveRecord& m : Manifest::open(path).moves()) {
            ASSERT_TRUE(m.file_hash.has_value());
            EXPECT_EQ(checksums::file_hash(m.target), *m.file_hash) << m.target;
            EXPECT_EQ(checksums::file_hash(m.source), *m.file_hash) << m.source;
            // What a line calls a copy is a copy of the catalogued file, never of rot.
            ASSERT_TRUE(m.frame_id.has_value());
            EXPECT_EQ(recorded.at(*m.frame_id), *m.file_hash) << m.target;
            EXPECT_NE(m.frame_id, rotten);
        }
    }
    if (rotten) {
        EXPECT_FALSE(fs::exists(item_target(plan, *rotten)));
        return;  // the damaged file is not as it was before, by design of the case
    }
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
    EXPECT_EQ(catalogue_text(), rows_before);
    EXPECT_EQ(archive.integrity(), "ok");

    // What was written is there whole, so a new plan writes the rest.
    const BackupPlan again = plan_for(dest);
    EXPECT_TRUE(again.blocked_items().empty());
    EXPECT_EQ(int64_t(again.ready_items().size()) + again.already_present(), int64_t(plan.ready_items().size()));
}

std::vector<KillCase> kill_cases()
{
    std::vector<KillCase> out;
    for (bool second : {false, true}) {
        const std::string where = second ? "_across" : "_one_volume";
        for (const char* point :
             {"backup-after-begin", "copy-partial-synced", "backup-after-copy", "backup-after-move-line"})
            out.push_back({std::string(point) + where, second, point, 2});
        for (int i = 0; i < 2; ++i) out.push_back({"random_" + std::to_string(i) + where, second, "", 0});
        // The damaged second file: killed as its copy is synced, and after the
        // point where a published copy would have waited for its failed line.
        for (const char* point : {"copy-partial-synced", "backup-after-copy"})
            out.push_back({std::string("rotten_") + point + where, second, point, 2, true});
    }
    for (auto& c : out)
        for (char& ch : c.name)
            if (ch == '-') ch = '_';
    return out;
}

class ArchiveBackupCrash : public ::testing::TestWithParam<KillCase> {};

TEST_P(ArchiveBackupCrash, CopiesAreWholeAndTheArchiveUntouched)
{
    std::mt19937 rng(std::hash<std::string>{}(GetParam().name));
    run_kill_case(GetParam(), std::uniform_int_distribution<int>(20000, 300000)(rng));
}

INSTANTIATE_TEST_SUITE_P(Points, ArchiveBackupCrash, ::testing::ValuesIn(kill_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ArchiveBackupCrashSoak, RandomKills)
{
    const int n = std::atoi(env_text("KELDARY_BACKUP_CRASH_SOAK").c_str());
    if (n <= 0) GTEST_SKIP() << "set KELDARY_BACKUP_CRASH_SOAK=<kills> for the soak";
    std::mt19937 rng(std::random_device{}());
    const auto cases = kill_cases();
    for (int i = 0; i < n; ++i) {
        KillCase c = cases[size_t(rng()) % cases.size()];
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) c.point.clear();
        c.hit = std::uniform_int_distribution<int>(1, 4)(rng);
        SCOPED_TRACE(c.name + " #" + std::to_string(i));
        run_kill_case(c, std::uniform_int_distribution<int>(1000, 400000)(rng));
        if (::testing::Test::HasFailure()) break;
    }
}

// The child: plans and writes one backup and is killed at the named point's
// n-th pass. Skipped unless started by the tests above.
TEST(ArchiveBackupCrashChild, Run)
{
    if (env_text("KELDARY_BACKUP_CRASH_CHILD").empty()) GTEST_SKIP() << "started only by the crash test";
    const std::string point = env_text("KELDARY_BACKUP_CRASH_POINT");
    const int hit = std::atoi(env_text("KELDARY_BACKUP_CRASH_HIT").c_str());
    static int seen = 0;
    if (!point.empty())
        set_crash_hook([point, hit](const char* at) {
            if (point == at && ++seen >= hit) ::kill(::getpid(), SIGKILL);
        });
    db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
    execute(plan_for(env_text("KELDARY_BACKUP_CRASH_DEST")));
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace backup_crash
