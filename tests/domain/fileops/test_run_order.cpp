// What a run's record must hold beyond its files: which run is the newest
// when the clock was wrong, what an undo does with a manifest of a newer
// version, and a run whose closing catalogue write meets a catalogue another
// connection keeps locked.
#include "domain/fileops/move_engine.h"

#include "base/paths.h"
#include "base/timeutil.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/run_summary.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Manifests are named and stamped from this clock while it lives.
class ClockBehind {
public:
    explicit ClockBehind(std::chrono::hours behind)
    {
        set_manifest_clock([behind] { return std::chrono::system_clock::now() - behind; });
    }
    ~ClockBehind() { set_manifest_clock({}); }
    ClockBehind(const ClockBehind&) = delete;
    ClockBehind& operator=(const ClockBehind&) = delete;
};

// What a file system with the clock behind gives the manifest as its time.
void set_mtime_back(const fs::path& path, std::chrono::hours behind)
{
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= std::chrono::seconds(behind).count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string text_of(const fs::path& p) { return test::read_file(p); }

// The manifest's text with its first line replaced.
void replace_run_line(const fs::path& path, const Json& run)
{
    const std::string text = text_of(path);
    test::write_file(path, json_dumps(run, JsonAscii::Keep) + text.substr(text.find('\n')));
}

class RunOrder : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    fs::path base = fs::canonical(archive.home.root());
};

}  // namespace

// A second organise run, filing the first run's archive into another, made
// while the clock was a day behind: its name and times are a day older, yet
// it is the newest run. Undoing the runs newest first (as the history and
// "undo last run" offer them) must bring every file back to the start.
TEST_F(RunOrder, ARunMadeWithTheClockADayBehindIsStillTheNewest)
{
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const Manifest first = archive.run(archive.plan(base / "First"));
    ASSERT_TRUE(first.failures().empty());

    std::optional<Manifest> second;
    {
        const ClockBehind behind(std::chrono::hours(24));
        const OrganisePlan plan = archive.plan(base / "Second");
        ASSERT_FALSE(plan.moves.empty());
        second = archive.run(plan);
    }
    set_mtime_back(second->path(), std::chrono::hours(24));
    ASSERT_LT(second->name(), first.name()) << "the name carries the clock's time";

    const auto listed = list_manifests(ORGANISE);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], second->path()) << "the newest run first, whatever the clock said";
    EXPECT_EQ(listed[1], first.path());
    EXPECT_EQ(run_summary(second->path()).sequence, std::optional<int64_t>(2));
    EXPECT_EQ(run_summary(first.path()).sequence, std::optional<int64_t>(1));

    for (const fs::path& path : listed) {
        const UndoResult r = archive.undo(Manifest::open(path));
        EXPECT_EQ(r.failed, 0) << path;
    }
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
    EXPECT_TRUE(test::tree_hashes(base / "First").empty()) << "nothing left in the first run's archive";
}

// Manifests written before runs were numbered keep their order by name, and
// every numbered run is newer than all of them.
TEST_F(RunOrder, RunsRecordedBeforeNumberingKeepTheirOrderBelowNumberedOnes)
{
    const fs::path dir = manifest_dir();
    const std::string old_run = "{\"kind\": \"run\", \"run_kind\": \"quarantine\", \"started_at\": "
                                "\"2026-01-0{d}T00:00:00+00:00\", \"root\": \"/archive\", \"dry_run\": false}\n"
                                "{\"kind\": \"end\", \"finished_at\": \"t\", \"moved\": 0, \"failed\": 0}\n";
    for (const char* day : {"1", "3", "2"}) {
        std::string text = old_run;
        text.replace(text.find("{d}"), 3, day);
        test::write_file(dir / ("quarantine-2026010" + std::string(day) + "-000000.jsonl"), text);
    }
    Manifest numbered = [] {
        const ClockBehind behind(std::chrono::hours(24 * 3650));  // a clock ten years behind
        return Manifest::create("/archive", QUARANTINE);
    }();
    numbered.finish(0, 0);
    EXPECT_EQ(run_sequence(numbered.run()), std::optional<int64_t>(1));
    EXPECT_EQ(numbered.run().value("format_version", int64_t(0)), MANIFEST_FORMAT_VERSION);

    std::vector<std::string> names;
    for (const auto& p : list_manifests(QUARANTINE)) names.push_back(p.filename().string());
    EXPECT_EQ(names,
              (std::vector<std::string>{numbered.name(), "quarantine-20260103-000000.jsonl",
                                        "quarantine-20260102-000000.jsonl", "quarantine-20260101-000000.jsonl"}));
    EXPECT_EQ(run_summary(dir / "quarantine-20260103-000000.jsonl").sequence, std::nullopt);

    // Numbers count across kinds: the folder's greatest plus one.
    Manifest next = Manifest::create("/archive", ORGANISE);
    EXPECT_EQ(run_sequence(next.run()), std::optional<int64_t>(2));
}

namespace {

// A manifest as a newer version might leave it.
struct NewerCase {
    const char* name;
    // Changes the finished run's manifest; `extra` is a file the newer
    // version moved into the run's root that no line this version knows names.
    std::function<void(const fs::path& manifest, const fs::path& extra_source, const fs::path& extra_target)> change;
};

}  // namespace

TEST(ManifestFormat, AnUndoRefusesAManifestOfANewerVersionWholeAndMovesNothing)
{
    const NewerCase cases[] = {
        {"a line of a kind this version does not know",
         [](const fs::path& m, const fs::path& source, const fs::path& target) {
             Json line = Json::object();
             line["kind"] = "move_linked";
             line["frame_id"] = nullptr;
             line["source"] = source.string();
             line["target"] = target.string();
             line["operation"] = "reflink";
             std::ofstream(m, std::ios::app) << json_dumps(line, JsonAscii::Keep) << "\n";
         }},
        {"a run line of a newer format",
         [](const fs::path& m, const fs::path&, const fs::path&) {
             Json run = read_manifest_lines(m).lines.front();
             run["format_version"] = MANIFEST_FORMAT_VERSION + 1;
             replace_run_line(m, run);
         }},
    };
    for (const NewerCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ArchiveFixture fresh;
        const fs::path root = fs::canonical(fresh.home.root()) / "Tidy";
        const Manifest m = fresh.run(fresh.plan(root));
        ASSERT_FALSE(m.moves().empty());
        // The newer version also moved a file of its own into the root.
        const fs::path extra_source = fresh.capture / "notes.txt", extra_target = root / "notes.txt";
        test::write_file(extra_source, "observing notes");
        fs::rename(extra_source, extra_target);
        c.change(m.path(), extra_source, extra_target);

        const auto capture = test::tree_hashes(fresh.capture), archive = test::tree_hashes(root);
        const auto rows = test::frame_states();
        try {
            fresh.undo(Manifest::open(m.path()));
            ADD_FAILURE() << "the undo was not refused";
        } catch (const ValueError& e) {
            EXPECT_NE(e.message().find(m.name()), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("does not know"), std::string::npos) << e.message();
        }
        EXPECT_TRUE(test::tree_hashes(fresh.capture) == capture && test::tree_hashes(root) == archive)
            << "nothing moved";
        EXPECT_EQ(test::frame_states(), rows);
        EXPECT_TRUE(undone_names().empty()) << "the run is not recorded as undone";
        EXPECT_FALSE(fs::exists(m.path().string() + ".undoing"));
    }
}

TEST_F(RunOrder, AManifestWithoutAVersionStillUndoes)
{
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const Manifest m = archive.run(archive.plan(base / "Tidy"));
    Json run = read_manifest_lines(m.path()).lines.front();
    run.erase("format_version");
    run.erase("sequence");
    replace_run_line(m.path(), run);

    const UndoResult r = archive.undo(Manifest::open(m.path()));
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.restored, int64_t(m.moves().size()));
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
}

// Recovery leaves a cut-off run of a newer version for that version: a line
// it does not know may be the outcome of an operation it would settle
// otherwise.
TEST_F(RunOrder, RecoveryLeavesACutOffRunOfANewerVersionUntouched)
{
    Manifest m = Manifest::create(base / "Tidy", ORGANISE);
    const fs::path source = archive.capture / "a.txt", target = base / "Tidy" / "a.txt";
    test::write_file(source, "a");
    m.record_begin({std::nullopt, source.string(), target.string(), OP_RENAME, now_iso()});
    m.record_line_unsynced("{\"kind\": \"moved_later\", \"source\": \"" + source.string() + "\"}\n");
    m.close();
    const std::string text = text_of(m.path());

    const RecoveryReport report = archive.recover();
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find(m.name()), std::string::npos);
    EXPECT_EQ(text_of(m.path()), text);
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(RunOrder, ARunWaitsOutACatalogueLockedAtItsEnd)
{
    const OrganisePlan plan = archive.plan(base / "Tidy");
    test::WriterLock lock;
    const test::LockAtCommit at_commit(lock, "before-commit", 3);
    const Manifest m = db::session_scope([&](db::Session& s) {
        test::short_busy_wait(s);
        return execute_plan(s, plan);
    });
    EXPECT_EQ(at_commit.found(), 3);
    EXPECT_TRUE(manifest_settled(m.path()));
    EXPECT_FALSE(catalogue_follows_later(m));
    for (const auto& move : plan.moves) {
        EXPECT_TRUE(fs::exists(move.target));
        EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.target) << "the catalogue is right at the report";
    }
}

TEST_F(RunOrder, ARunWhoseCatalogueStaysLockedReportsItsFilesMovedAndRecoveryFollows)
{
    const OrganisePlan plan = archive.plan(base / "Tidy");
    const auto paths_before = test::catalogue_paths();
    std::optional<Manifest> m;
    {
        test::WriterLock lock;
        const test::LockAtCommit at_commit(lock, "before-commit", 0);
        EXPECT_NO_THROW(m = db::session_scope([&](db::Session& s) {
                            test::short_busy_wait(s);
                            return execute_plan(s, plan);
                        }));
        ASSERT_TRUE(m);
        EXPECT_GT(at_commit.found(), 1) << "waited more than one busy wait";
        EXPECT_TRUE(catalogue_follows_later(*m));
        EXPECT_FALSE(m->writing());
        for (const auto& move : plan.moves) EXPECT_TRUE(fs::exists(move.target));
    }
    EXPECT_EQ(test::catalogue_paths(), paths_before) << "nothing half written";

    const RecoveryReport report = archive.recover();
    EXPECT_EQ(report.runs_settled, 1);
    EXPECT_FALSE(catalogue_follows_later(*m));
    for (const auto& move : plan.moves) EXPECT_EQ(test::catalogue_paths().at(move.frame_id), move.target);

    // Its undo meets the same lock: the files go back, the undo is recorded,
    // and recovery puts the rows back from its journal.
    UndoResult r;
    {
        test::WriterLock lock;
        const test::LockAtCommit at_commit(lock, "undo-before-commit", 0);
        r = db::session_scope([&](db::Session& s) {
            test::short_busy_wait(s);
            return undo(s, Manifest::open(m->path()));
        });
    }
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(r.catalogue_pending);
    EXPECT_EQ(undone_names(), std::set<std::string>{m->name()});
    for (const auto& move : plan.moves) EXPECT_TRUE(fs::exists(move.source));
    archive.recover();
    EXPECT_EQ(test::catalogue_paths(), paths_before);
}
