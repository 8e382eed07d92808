// Database copies: taking and verifying, listing, checks, due, pruning and restore.
#include "base/errors.h"
#include "base/logs.h"
#include "db/backup.h"
#include "db/engine.h"
#include "support/held_disk_writes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace keldary;
using namespace keldary::db;

namespace {

void add_settings(int n, const std::string& prefix = "k")
{
    session_scope([&](Session& s) {
        for (int i = 0; i < n; ++i)
            s.execute("INSERT INTO app_setting (\"key\", value) VALUES (?, '1')", prefix + std::to_string(i));
    });
}

int64_t settings_in(const fs::path& file)
{
    Connection c(file.string(), SQLITE_OPEN_READONLY);
    auto st = c.prepare("SELECT COUNT(*) FROM app_setting");
    st->step();
    return st->get_int(0);
}

std::string stamp(std::chrono::system_clock::time_point t)
{
    return utc_file_stamp(std::chrono::time_point_cast<std::chrono::microseconds>(t));
}

// Renames a copy; the record of its check goes along, as it would with a
// copy renamed by hand together with its record.
void move_copy(const fs::path& from, const fs::path& to)
{
    fs::rename(from, to);
    if (fs::exists(check_record_path(from))) fs::rename(check_record_path(from), check_record_path(to));
}

// A copy file named as if taken `days` ago.
fs::path age_copy(const fs::path& copy, double days, const std::string& kind = ROUTINE)
{
    auto t = std::chrono::system_clock::now() - std::chrono::seconds(int64_t(days * 86400));
    fs::path target = backup_dir() / ("keldary-" + stamp(t) + "-" + kind + ".sqlite3");
    move_copy(copy, target);
    return target;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Copies, TakeWritesAVerifiedCopyNamedByTimeAndKind)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    Snapshot snap = take(*engine, MIGRATION);
    EXPECT_TRUE(
        std::regex_match(snap.path.filename().string(), std::regex(R"(keldary-\d{8}T\d{6}-migration\.sqlite3)")));
    EXPECT_EQ(snap.path.parent_path(), home.data_dir() / "backups");
    EXPECT_EQ(snap.kind, MIGRATION);
    EXPECT_EQ(snap.size_bytes, fs::file_size(snap.path));
    EXPECT_LT(snap.age_days(), 0.01);
    EXPECT_EQ(settings_in(snap.path), 3);
    EXPECT_EQ(count_rows_of_file(snap.path), count_rows(engine->connection()));
    // One self-contained file: no log or temporary files beside it, only
    // the record that its check found it sound.
    EXPECT_EQ(
        names_in(backup_dir()),
        (std::vector<std::string>{snap.path.filename().string(), check_record_path(snap.path).filename().string()}));
    EXPECT_TRUE(snap.sound_recorded);
}

TEST(Copies, UnknownKindIsRefusedAndATakenNameMovesToTheNextFreeSecond)
{
    test::TempDataHome home;
    auto engine = init();
    try {
        take(*engine, "weekly");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "unknown snapshot kind 'weekly'");
    }
    // Names of this second and the next two are taken: the copy moves on to
    // the first free second and leaves the earlier files alone.
    auto now = std::chrono::system_clock::now();
    std::set<std::string> earlier;
    for (int d = 0; d <= 2; ++d) {
        std::string name = "keldary-" + stamp(now + std::chrono::seconds(d)) + "-routine.sqlite3";
        test::write_file(backup_dir() / name, "earlier");
        earlier.insert(name);
    }
    Snapshot snap = take(*engine, ROUTINE);
    EXPECT_FALSE(earlier.count(snap.path.filename().string()));
    EXPECT_TRUE(std::regex_match(snap.path.filename().string(), std::regex(R"(keldary-\d{8}T\d{6}-routine\.sqlite3)")));
    EXPECT_GE(snap.taken_at, std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(3));
    EXPECT_EQ(count_rows_of_file(snap.path), count_rows(engine->connection()));
    for (auto& name : earlier) EXPECT_EQ(test::read_file(backup_dir() / name), "earlier");
}

TEST(Copies, CopiesWithinOneSecondKeepTheirFormAndTimeOrder)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(2);
    std::vector<Snapshot> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(take(*engine, ROUTINE));
    for (size_t i = 1; i < taken.size(); ++i) {
        EXPECT_GT(taken[i].taken_at, taken[i - 1].taken_at);
        EXPECT_GT(taken[i].path.filename(), taken[i - 1].path.filename());
    }
    auto listed = snapshots(ROUTINE);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.front().path, taken.back().path);  // newest first
    for (const auto& s : listed) EXPECT_EQ(settings_in(s.path), 2);
}

TEST(Copies, FailedCopyLeavesNothingBehind)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(2);
    // VACUUM cannot run inside a transaction: the copy fails.
    engine->connection().exec("BEGIN");
    EXPECT_THROW(take(*engine, ROUTINE), DatabaseError);
    {
        log::Capture capture;
        EXPECT_EQ(take_if_due(*engine), std::nullopt);
        EXPECT_EQ(capture.matching("could not take the due database copy").size(), 1u);
    }
    engine->connection().exec("ROLLBACK");
    EXPECT_TRUE(names_in(backup_dir()).empty());
}

TEST(Copies, ListingReadsNamesOnlyAndSortsNewestFirst)
{
    test::TempDataHome home;
    fs::path dir = backup_dir();
    for (const char* name : {"keldary-20260810T213000-routine.sqlite3", "keldary-20260812T080000-routine.sqlite3",
                             "keldary-20260811T000000-migration.sqlite3", "replaced-20260813T101010.sqlite3",
                             // not copies:
                             "keldary-20260810T213000-routine-extra.sqlite3", "keldary-20260810T213000-weekly.sqlite3",
                             "keldary-20261310T213000-routine.sqlite3", "keldary-2026081T213000-routine.sqlite3",
                             "keldary-20260810T213000-routine.sqlite3.bak", "keldary-junk.sqlite3",
                             "replaced-yesterday.sqlite3", "notes.txt"})
        test::write_file(dir / name, "x");
    std::vector<std::string> all;
    for (auto& s : snapshots()) all.push_back(s.path.filename().string() + " " + s.kind);
    EXPECT_EQ(all,
              (std::vector<std::string>{"replaced-20260813T101010.sqlite3 replaced",
                                        "keldary-20260812T080000-routine.sqlite3 routine",
                                        "keldary-20260811T000000-migration.sqlite3 migration",
                                        "keldary-20260810T213000-routine.sqlite3 routine"}));
    auto routine = snapshots(std::string(ROUTINE));
    ASSERT_EQ(routine.size(), 2u);
    EXPECT_EQ(routine[0].taken_at, std::chrono::sys_days(std::chrono::year(2026) / 8 / 12) + std::chrono::hours(8));
    EXPECT_EQ(routine[1].size_bytes, 1u);
}

TEST(Copies, ChecksCompareEveryTableWithTheOpenDatabase)
{
    test::TempDataHome home;
    auto engine = init();
    // The file-name search index is derived from the frames: never compared.
    for (const auto& [name, rows] : count_rows(engine->connection()))
        EXPECT_NE(name.rfind("frame_name_search", 0), 0u) << name;
    // A copy of an empty catalogue against the empty catalogue: sound.
    Snapshot empty_copy = take(*engine);
    auto checked = inspect_snapshots(*engine);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_FALSE(checked[0].check->suspicious());
    EXPECT_FALSE(checked[0].check->empty);
    empty_copy.path = age_copy(empty_copy.path, 1.0);  // frees this second's name

    // Rows added since: the empty copy lacks them.
    add_settings(4);
    SnapshotCheck c = check_snapshot(empty_copy.path, count_rows(engine->connection()));
    EXPECT_EQ(c.missing_rows, 4);
    EXPECT_TRUE(c.empty);
    EXPECT_TRUE(c.suspicious());

    // A copy holding more rows than now (taken before a reset): only extra rows.
    Snapshot fuller = take(*engine);
    session_scope([](Session& s) { s.execute("DELETE FROM app_setting WHERE \"key\" = 'k0'"); });
    c = check_snapshot(fuller.path, count_rows(engine->connection()));
    EXPECT_EQ(c.extra_rows, 1);
    EXPECT_EQ(c.missing_rows, 0);
    EXPECT_FALSE(c.suspicious());

    // A table the copy lacks.
    session_scope([](Session& s) {
        s.exec("CREATE TABLE \"odd \"\"name\" (x INTEGER)");
        s.exec("INSERT INTO \"odd \"\"name\" VALUES (1)");
    });
    c = check_snapshot(fuller.path, count_rows(engine->connection()));
    EXPECT_EQ(c.missing_tables, std::vector<std::string>{"odd \"name"});
    EXPECT_EQ(c.missing_rows, 1);
    EXPECT_TRUE(c.suspicious());

    // A file named like a copy that holds no database; and a truncated copy.
    test::write_file(backup_dir() / "keldary-20200101T000000-routine.sqlite3", "this is not a database at all");
    std::string bytes = test::read_file(fuller.path);
    test::write_file(backup_dir() / "keldary-20200102T000000-routine.sqlite3", bytes.substr(0, bytes.size() / 3));
    for (auto& s : inspect_snapshots(*engine, std::string(ROUTINE))) {
        if (s.path.filename().string().rfind("keldary-2020", 0) != 0) continue;
        ASSERT_TRUE(s.check);
        // No database at all cannot be read; a truncated one reads as damaged.
        if (s.path.filename().string().rfind("keldary-20200101", 0) == 0)
            EXPECT_TRUE(s.check->error) << s.path;
        else
            EXPECT_TRUE(s.check->damage) << s.path;
        EXPECT_TRUE(s.check->suspicious());
    }
}

TEST(Copies, CountsDifferenceIsWordedPerTable)
{
    RowCounts source{{"frame", 10}, {"project", 2}, {"session", 3}};
    RowCounts copy{{"frame", 9}, {"project", 2}, {"stray", 1}};
    SnapshotCheck c = compare_counts(source, copy);
    EXPECT_EQ(c.missing_rows, 1 + 3);
    EXPECT_EQ(c.extra_rows, 0);  // tables only in the copy count nowhere
    EXPECT_EQ(c.missing_tables, std::vector<std::string>{"session"});
}

TEST(Copies, DueWhenNoSoundCopyIsYoungerThanTheInterval)
{
    test::TempDataHome home;
    auto engine = init();
    EXPECT_TRUE(due(*engine));
    add_settings(2);
    Snapshot snap = take(*engine);
    EXPECT_FALSE(due(*engine));
    EXPECT_TRUE(due(*engine, MIGRATION));  // kinds are separate

    fs::path six = age_copy(snap.path, 6.0);
    EXPECT_FALSE(due(*engine));
    fs::path eight = age_copy(six, 8.0);
    EXPECT_TRUE(due(*engine));
    move_copy(eight, six);

    // Growth within the interval does not make a copy due: telling it would
    // mean counting the whole catalogue at every start.
    add_settings(1, "more");
    EXPECT_FALSE(due(*engine));
    EXPECT_EQ(take_if_due(*engine), std::nullopt);
    move_copy(six, eight);
    auto taken = take_if_due(*engine);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(due(*engine));
    EXPECT_EQ(take_if_due(*engine), std::nullopt);
}

// The start decides from the copies' names and the soundness recorded when
// each was checked: it opens no database, so it costs the same at any size.
TEST(Copies, DueReadsNoDatabaseOnlyNamesAndRecordedChecks)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    const fs::path copy = age_copy(take(*engine).path, 1.0);
    ASSERT_TRUE(recorded_sound(copy));

    // Its bytes replaced by ones no database reads, size and time kept: a
    // decision that opened the copy would find it unreadable.
    const auto size = fs::file_size(copy);
    const auto when = fs::last_write_time(copy);
    test::write_file(copy, std::string(size, 'x'));
    fs::last_write_time(copy, when);
    EXPECT_FALSE(due(*engine)) << "the start read the copy to decide";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"never checked (placed by hand, or by an older program)", [](const fs::path& c) { forget_check(c); }},
        {"changed after its check", [](const fs::path& c) { std::ofstream(c, std::ios::app) << "more"; }},
        {"record that reads as nothing", [](const fs::path& c) { test::write_file(check_record_path(c), "{"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy_now = age_copy(take(*engine).path, 0.5);
        ASSERT_FALSE(due(*engine));
        c.change(copy_now);
        EXPECT_FALSE(recorded_sound(copy_now));
        EXPECT_FALSE(snapshots(ROUTINE).front().sound_recorded);
        // The older copy's record still stands: only the newest sound one
        // decides, and that is a day old.
        EXPECT_FALSE(due(*engine));
        fs::remove(copy);
        EXPECT_TRUE(due(*engine)) << "a copy without a sound check put the weekly copy off";
        // Put back for the next case.
        test::write_file(copy, std::string(size, 'x'));
        fs::last_write_time(copy, when);
        fs::remove(copy_now);
        fs::remove(check_record_path(copy_now));
    }
}

TEST(Copies, CheckRecordsFollowTheCopiesChecksAndPruning)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    const Snapshot snap = take(*engine);
    // A check on request finds it sound again; finding it damaged takes the
    // record away, so it no longer counts for the weekly copy.
    forget_check(snap.path);
    EXPECT_FALSE(check_snapshot(snap.path).suspicious());
    EXPECT_TRUE(recorded_sound(snap.path));
    const fs::path damaged = backup_dir() / "keldary-20200101T000000-routine.sqlite3";
    fs::copy_file(snap.path, damaged);
    record_sound(damaged);
    ASSERT_TRUE(recorded_sound(damaged));
    test::garble_sqlite_page(damaged, test::sqlite_root_page(damaged, "frame_name_search_idx"));
    record_sound(damaged);  // as if the damage came after the check
    EXPECT_TRUE(check_snapshot(damaged).damage);
    EXPECT_FALSE(fs::exists(check_record_path(damaged)));

    // Pruned copies take their records along; a record whose copy was
    // removed by hand goes at the next prune.
    record_sound(damaged);
    for (int i = 0; i + 1 < KEEP; ++i) age_copy(take(*engine).path, 0.5 + i * 0.01);
    const auto removed = prune();
    EXPECT_EQ(removed, std::vector<fs::path>{damaged});
    EXPECT_FALSE(fs::exists(check_record_path(damaged)));
    const fs::path by_hand = snapshots(ROUTINE).back().path;
    fs::remove(by_hand);
    prune();
    EXPECT_FALSE(fs::exists(check_record_path(by_hand)));
    for (const auto& s : snapshots(ROUTINE)) EXPECT_TRUE(s.sound_recorded) << s.path;
}

// A close must not wait for a check: each one, and every count, ends as
// soon as its thread is asked to stop, and says it was stopped rather than
// reporting the copy as damaged or sound.
TEST(Copies, ChecksAndCountsEndWhenTheirThreadIsAskedToStop)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3000);
    const Snapshot snap = take(*engine);
    ASSERT_TRUE(snap.sound_recorded);

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const RowCounts source = count_rows(engine->connection());
    const std::vector<Case> cases = {
        {"check against the catalogue", [&] { check_snapshot(snap.path, source); }},
        {"check of the copy alone", [&] { check_snapshot(snap.path); }},
        {"counting a copy", [&] { count_rows_of_file(snap.path); }},
        {"listing with checks", [&] { inspect_snapshots(*engine); }},
        {"taking a copy", [&] { take(*engine); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stop = std::make_shared<std::atomic<bool>>(true);
        {
            const StopStatementsWhen stopping(stop);
            try {
                c.run();
                ADD_FAILURE() << "went on to its end";
            } catch (const CopyCheckStopped&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "ended otherwise than stopped: " << e.what();
            }
        }
        // A stopped check found nothing out: the copy keeps its record.
        EXPECT_TRUE(recorded_sound(snap.path));
        EXPECT_EQ(snapshots().size(), 1u) << "a stopped copy was left behind";
    }
    // Putting a copy back checks it first; stopped, nothing is replaced. The
    // catalogue is read once the engine has let go of it, since the steps above
    // may fold its log into it at any moment.
    reset();
    const auto catalogue_before = test::read_file(home.database());
    {
        const StopStatementsWhen stopping(std::make_shared<std::atomic<bool>>(true));
        EXPECT_THROW(restore(snap), CopyCheckStopped);
    }
    EXPECT_EQ(test::read_file(home.database()), catalogue_before);
    EXPECT_EQ(snapshots().size(), 1u);
}

// A copy in write-ahead-log format, placed by hand: SQLite makes its "-wal"
// and "-shm" files even for a read-only look, and they must not stay.
TEST(Copies, CheckingACopyInLogFormatLeavesNothingBesideIt)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    const fs::path copy = backup_dir() / "keldary-20250101T000000-routine.sqlite3";
    {
        Connection c(copy.string());
        c.exec("PRAGMA journal_mode=WAL");
        c.exec("CREATE TABLE app_setting (\"key\" TEXT PRIMARY KEY, value TEXT)");
        c.exec("INSERT INTO app_setting VALUES ('a', '1')");
    }
    ASSERT_FALSE(fs::exists(copy.string() + "-wal"));
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"check", [&] { check_snapshot(copy, count_rows(engine->connection())); }},
        {"count", [&] { count_rows_of_file(copy); }},
        {"listing with checks", [&] { inspect_snapshots(*engine); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        for (const auto& name : names_in(backup_dir()))
            EXPECT_TRUE(name.size() < 4 ||
                        (name.substr(name.size() - 4) != "-wal" && name.substr(name.size() - 4) != "-shm"))
                << name;
    }
}

TEST(Copies, PruneKeepsFiveOfEachKindAndNeverTheReplaced)
{
    test::TempDataHome home;
    std::vector<fs::path> routine;
    for (int i = 0; i < 6; ++i) {
        fs::path p = backup_dir() / ("keldary-2026081" + std::to_string(i) + "T000000-routine.sqlite3");
        test::write_file(p, "junk counts too");
        routine.push_back(p);
    }
    for (int i = 0; i < 2; ++i)
        test::write_file(backup_dir() / ("keldary-2026080" + std::to_string(i + 1) + "T000000-migration.sqlite3"), "m");
    test::write_file(backup_dir() / "replaced-20200101T000000.sqlite3", "r");
    test::write_file(backup_dir() / "keldary-20200101T000000-routine-x.sqlite3", "not listed");
    auto removed = prune();
    EXPECT_EQ(removed, std::vector<fs::path>{routine[0]});
    EXPECT_FALSE(fs::exists(routine[0]));
    EXPECT_EQ(names_in(backup_dir()).size(), 5u + 2u + 1u + 1u);
}

TEST(Copies, MigrationCopyIsTakenPrunedAndLogged)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(2);
    for (int i = 1; i <= 6; ++i)
        test::write_file(backup_dir() / ("keldary-2020010" + std::to_string(i) + "T000000-migration.sqlite3"), "old");
    log::Capture capture;
    auto copy = take_migration_copy(engine->path());
    ASSERT_TRUE(copy);
    EXPECT_EQ(settings_in(*copy), 2);
    EXPECT_EQ(snapshots(std::string(MIGRATION)).size(), 5u);
    EXPECT_EQ(capture.matching("database copied to " + copy->string() + " before migrating").size(), 1u);

    fs::rename(*copy, backup_dir() / "keldary-20200201T000000-migration.sqlite3");
    fs::path hooked = take_and_prune_migration_copy(*engine);
    EXPECT_EQ(parse_snapshot_name(hooked)->kind, MIGRATION);
    EXPECT_EQ(snapshots(std::string(MIGRATION)).size(), 5u);
    EXPECT_EQ(take_migration_copy(home.root() / "no-such" / "file.sqlite3"), std::nullopt);
    EXPECT_GE(capture.matching("could not copy the database before migrating").size(), 1u);
}

namespace {

// Leaves committed rows in the database's write-ahead log only, as a process
// that ended without closing its connection does.
void leave_rows_in_wal(const fs::path& db, int rows)
{
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3* h = nullptr;
        sqlite3_open(db.c_str(), &h);
        sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
        for (int i = 0; i < rows; ++i) {
            std::string sql = "INSERT INTO app_setting (\"key\", value) VALUES ('wal" + std::to_string(i) + "', '1')";
            sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

TEST(Restore, PutsTheCopyBackAndKeepsTheReplacedDatabaseWhole)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(2);
    Snapshot snap = take(*engine);
    reset();
    leave_rows_in_wal(home.database(), 5);
    ASSERT_TRUE(fs::exists(home.database().string() + "-wal"));

    fs::path kept = restore(snap);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(R"(replaced-\d{8}T\d{6}\.sqlite3)")));
    EXPECT_FALSE(fs::exists(home.database().string() + "-wal"));
    EXPECT_FALSE(fs::exists(home.database().string() + "-shm"));
    EXPECT_FALSE(fs::exists(kept.string() + "-wal"));
    // The rows that lived only in the log are in the kept file on its own.
    EXPECT_EQ(settings_in(kept), 7);
    EXPECT_EQ(settings_in(home.database()), 2);
    EXPECT_TRUE(test::read_file(home.database()) == test::read_file(snap.path));
    // No temporary file is left beside the catalogue.
    for (auto& name : names_in(home.data_dir())) EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;

    // The kept database is listed and can be restored in turn.
    auto all = snapshots();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Snapshot& s) { return s.path == kept && s.replaced(); }));
    EXPECT_TRUE(snapshots(std::string(ROUTINE)).size() == 1u);
}

TEST(Restore, RestoresWithinOneSecondKeepEveryReplacedStateUnderItsOwnName)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(1);
    Snapshot one = take(*engine);
    add_settings(2, "j");  // now 3 rows
    Snapshot three = take(*engine);
    reset();

    // Three restores in quick succession: each puts aside what the one before
    // left, and no earlier replaced file is met or overwritten.
    std::vector<fs::path> kept;
    for (const Snapshot* snap : {&one, &three, &one}) kept.push_back(restore(*snap));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_LT(kept[0].filename(), kept[1].filename());
    EXPECT_LT(kept[1].filename(), kept[2].filename());
    for (const auto& k : kept)
        EXPECT_TRUE(std::regex_match(k.filename().string(), std::regex(R"(replaced-\d{8}T\d{6}\.sqlite3)"))) << k;
    EXPECT_EQ(settings_in(kept[0]), 3);  // the catalogue as it was
    EXPECT_EQ(settings_in(kept[1]), 1);
    EXPECT_EQ(settings_in(kept[2]), 3);
    EXPECT_EQ(settings_in(home.database()), 1);
}

TEST(Restore, RefusesCopiesThatAreNotSoundAndChangesNothing)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    Snapshot snap = take(*engine);
    reset();
    std::string live = test::read_file(home.database());
    std::string bytes = test::read_file(snap.path);
    for (const std::string& content : {std::string("not a database"), bytes.substr(0, 100), std::string()}) {
        fs::path bad = backup_dir() / "keldary-20200101T000000-routine.sqlite3";
        test::write_file(bad, content);
        auto parsed = parse_snapshot_name(bad);
        ASSERT_TRUE(parsed);
        EXPECT_THROW(restore(*parsed), RuntimeError);
        EXPECT_TRUE(test::read_file(home.database()) == live);
    }
    for (auto& name : names_in(backup_dir())) EXPECT_EQ(name.rfind("replaced-", 0), std::string::npos);
}

TEST(Restore, RefusesWhileAnotherConnectionHoldsTheDatabase)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(1);
    Snapshot snap = take(*engine);
    // The engine is still open.
    try {
        restore(snap);
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(
            std::string(e.what()).find(home.database().string() + " is still open - close KELDARY before restoring ("),
            std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::exists(home.database()));
    for (auto& name : names_in(backup_dir())) EXPECT_EQ(name.rfind("replaced-", 0), std::string::npos);
}

TEST(Restore, WorksWhenNoCatalogueExists)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(2);
    Snapshot snap = take(*engine);
    reset();
    fs::remove(home.database());
    fs::path kept = restore(snap);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(settings_in(home.database()), 2);
}

TEST(Copies, UnfinishedCachedReadDoesNotBlockTheCopy)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    // A read stepped once and left cached on this thread's connection.
    auto& st = engine->connection().cached("SELECT \"key\" FROM app_setting");
    ASSERT_TRUE(st.step());
    Snapshot snap = take(*engine);
    EXPECT_EQ(settings_in(snap.path), 3);
}

namespace {

// A page of garbage in a table that row counts leave out (the file-name search
// index, derived from the frames): counting the copy cannot see it.
void damage_unseen_by_counts(const fs::path& copy)
{
    const int64_t page = test::sqlite_root_page(copy, "frame_name_search_idx");
    ASSERT_GT(page, 1);
    test::garble_sqlite_page(copy, page);
}

}  // namespace

TEST(Copies, DamagedCopyIsNotSoundAndDoesNotPutTheWeeklyCopyOff)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    const fs::path copy = age_copy(take(*engine).path, 1.0);
    damage_unseen_by_counts(copy);
    // The counts alone still match: only the copy's own check tells.
    EXPECT_EQ(count_rows_of_file(copy), count_rows(engine->connection()));

    auto listed = inspect_snapshots(*engine);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].check);
    EXPECT_TRUE(listed[0].check->damage) << "a damaged copy was taken for a sound one";
    EXPECT_TRUE(listed[0].check->suspicious());
    // The copy is a day old: a sound one would put the next copy off.
    EXPECT_TRUE(due(*engine)) << "a damaged copy kept the weekly copy from being taken";
    // Restoring it stays refused.
    reset();
    EXPECT_THROW(restore(listed[0]), RuntimeError);
}

TEST(Copies, CopyOfADamagedCatalogueFailsAndTheFailureIsHandedBack)
{
    test::TempDataHome home;
    init();
    add_settings(2000);
    reset();
    test::garble_sqlite_page(home.database(), test::sqlite_root_page(home.database(), "app_setting"));
    auto engine = init();
    std::exception_ptr failure;
    EXPECT_EQ(take_if_due(*engine, &failure), std::nullopt);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("malformed"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(names_in(backup_dir()).empty());
}

TEST(Copies, CopyThatFailsWritingLeavesNoJournal)
{
    test::TempDataHome home;
    init();
    // Enough rows that the copy grows beyond the size limit below.
    session_scope([](Session& s) {
        for (int i = 0; i < 4000; ++i)
            s.execute("INSERT INTO app_setting (\"key\", value) VALUES (?, ?)", "k" + std::to_string(i),
                      std::string(1000, 'v'));
    });
    reset();
    const fs::path folder = backup_dir();
    // A file-size limit in a child stands for a full disk under the copies.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            1024 * 1024, 1024 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 0;
        try {
            auto engine = std::make_shared<Engine>(home.database());
            take(*engine);
            code = 2;  // the copy did not fail
        } catch (...) {}
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail";
    EXPECT_TRUE(names_in(folder).empty()) << ::testing::PrintToString(names_in(folder));
}

TEST(Copies, PruneRemovesJournalsThatFailedCopiesLeft)
{
    test::TempDataHome home;
    auto engine = init();
    Snapshot live = take(*engine);
    const fs::path orphan = backup_dir() / "keldary-20200101T000000-routine.sqlite3-journal";
    const fs::path beside = fs::path(live.path.string() + "-journal");
    const fs::path stranger = backup_dir() / "notes.txt-journal";
    for (const auto& p : {orphan, beside, stranger}) test::write_file(p, "journal");
    auto removed = prune();
    EXPECT_EQ(removed, std::vector<fs::path>{orphan});
    EXPECT_FALSE(fs::exists(orphan));
    // A copy still there (one being written) keeps its journal; what is not a
    // copy's is not touched.
    EXPECT_TRUE(fs::exists(beside));
    EXPECT_TRUE(fs::exists(stranger));
}

// A power loss while a copy is written leaves the file it was written into
// and its journal, under names the copies listing never shows; an earlier
// version, which wrote a copy under its copy's name, left an empty copy with
// its journal or a whole-size one with a hot journal, listed as failed copies
// until newer ones pushed them out. The next start clears all of that and
// keeps every whole copy.
TEST(Copies, WhatACopyCutShortLeftIsClearedAtTheNextStart)
{
    test::TempDataHome home;
    auto engine = init();
    add_settings(3);
    const Snapshot whole = take(*engine, ON_REQUEST);
    const fs::path dir = backup_dir();
    const fs::path part = dir / ".keldary-copy-0123456789abcdef0123456789abcdef.partial";
    fs::copy_file(whole.path, part);
    const fs::path part_journal = fs::path(part.string() + "-journal");
    test::write_file(part_journal, std::string(512, 'j'));
    const fs::path journal_alone = dir / ".keldary-copy-fedcba9876543210fedcba9876543210.partial-journal";
    test::write_file(journal_alone, std::string(1024, 'j'));
    const fs::path empty_copy = dir / "keldary-20261201T101010-manual.sqlite3";
    test::write_file(empty_copy, "");
    test::write_file(fs::path(empty_copy.string() + "-journal"), std::string(512, 'j'));
    const fs::path hot_copy = dir / "keldary-20261202T101010-routine.sqlite3";
    fs::copy_file(whole.path, hot_copy);
    test::write_file(fs::path(hot_copy.string() + "-journal"), std::string(1024, 'j'));
    for (const auto& listed : snapshots()) EXPECT_NE(listed.path, part);

    {
        log::Capture capture;
        take_if_due(*engine);  // what every start runs
        EXPECT_EQ(capture.matching("removed what a database copy cut short left").size(), 7u);
    }
    for (const auto& gone : {part, part_journal, journal_alone, empty_copy, hot_copy})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_FALSE(fs::exists(fs::path(empty_copy.string() + "-journal")));
    EXPECT_FALSE(fs::exists(fs::path(hot_copy.string() + "-journal")));
    const auto listed = snapshots();
    ASSERT_EQ(listed.size(), 2u);  // the whole copy and the weekly one the start took
    for (const auto& copy : listed) {
        EXPECT_TRUE(copy.sound_recorded) << copy.path;
        EXPECT_EQ(settings_in(copy.path), 3);
    }
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Snapshot& c) { return c.path == whole.path; }));
}

// While its writes are held by a stalled disk, a copy has no copy's name yet:
// nothing in the listing stands for it, and a start's clearing meanwhile
// leaves the file it is being written into. Let go, it takes its name whole
// and checked.
TEST(Copies, ACopyHasItsNameOnlyOnceWholeAndChecked)
{
    test::TempDataHome home;
    test::HeldDiskWrites disk(backup_dir());
    auto engine = init();
    add_settings(3);
    disk.hold();
    std::optional<Snapshot> taken;
    std::thread copying([&] { taken = take(*engine, ON_REQUEST); });
    const bool held = disk.wait_until_a_write_is_held();
    EXPECT_TRUE(held) << "the copy never wrote";
    EXPECT_TRUE(snapshots().empty()) << snapshots().front().path;
    EXPECT_TRUE(clear_cut_short_copies().empty());
    disk.release();
    copying.join();
    ASSERT_TRUE(taken.has_value());
    const auto listed = snapshots();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, taken->path);
    EXPECT_TRUE(listed[0].sound_recorded);
    EXPECT_EQ(settings_in(listed[0].path), 3);
    // Nothing of the copy's writing stays beside it.
    EXPECT_EQ(names_in(backup_dir()),
              (std::vector<std::string>{taken->path.filename().string(),
                                        check_record_path(taken->path).filename().string()}));
}

// The weekly copy gives way to a close: asked to stop while its disk holds
// its writes, it ends without a copy and leaves nothing in the folder, and
// the next start takes it.
TEST(Copies, AWeeklyCopyStoppedWhileItsDiskHoldsItLeavesNothing)
{
    test::TempDataHome home;
    test::HeldDiskWrites disk(backup_dir());
    auto engine = init();
    add_settings(3);
    disk.hold();
    auto closing = std::make_shared<std::atomic<bool>>(false);
    std::optional<Snapshot> taken;
    log::Capture capture;
    std::thread weekly([&] {
        const StopStatementsWhen stopping(closing);
        taken = take_if_due(*engine);
    });
    EXPECT_TRUE(disk.wait_until_a_write_is_held()) << "the copy never wrote";
    closing->store(true);
    disk.release();
    weekly.join();
    EXPECT_FALSE(taken.has_value());
    EXPECT_EQ(capture.matching("the due database copy was stopped before it was complete").size(), 1u);
    EXPECT_TRUE(names_in(backup_dir()).empty()) << ::testing::PrintToString(names_in(backup_dir()));
    EXPECT_TRUE(due(*engine));
}
