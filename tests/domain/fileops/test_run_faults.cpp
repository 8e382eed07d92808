// Faults a user would meet weeks later: a move reported done while its source
// stays, a folder of the archive that is a link onto another file system, a
// file name that is not UTF-8, an empty manifest a kill left behind, a source
// that changed after the plan, damaged manifests, and what an undo leaves.
#include "domain/fileops/move_engine.h"

#include "base/paths.h"
#include "domain/fileops/file_output.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps each byte as it is on disk. A file that cannot be opened reads as an empty
// string, so a comparison with non-empty text also proves that the file is there.
std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The hooks capture locals of the test by reference. A failed ASSERT or an exception leaves the
// test early, and without this destructor the hook would outlive those locals and be called by a
// later test.
struct HookReset {
    ~HookReset() { set_crash_hook({}); }
};

// Every folder below root (root itself left out).
std::vector<fs::path> folders_below(const fs::path& root)
{
    // A root that does not exist sets ec and gives an empty list. is_directory() follows links, so
    // the is_symlink() check is what keeps a linked folder out of the result.
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) out.push_back(it->path());
    return out;
}

}  // namespace

class RunFaults : public ::testing::Test {
protected:
    test::ArchiveFixture archive{1};
    // canonical() fails on a path that does not exist, so it resolves the home folder alone.
    // "Tidy" is appended afterwards and need not exist yet.
    fs::path root() const { return fs::canonical(archive.home.root()) / "Tidy"; }
};

// ---- A move is done only when its source is gone because the run removed it

struct SourceCase {
    // Shown in the trace, and also compared in the test to choose the expected error text, so
    // renaming "source_volume_detached" changes what that case checks.
    const char* name;
    // Done to the first frame's source right after its move line.
    void (*meddle)(const fs::path& source);
    // Puts back what meddle did, so that the checks and the undo see the disk as the run left it.
    // It does nothing where the source was really deleted.
    void (*mend)(const fs::path& source);
    bool stands;  // whether the move counts as done
};

// The last two cases both leave no file at the source path. They differ in the parent folder: when
// it is gone too, the volume counts as detached and the move fails; when it is still there, the
// file counts as removed and the move stands.
const SourceCase source_cases[] = {
    {"source_cannot_be_removed",
     [](const fs::path& s) {
         // A folder in the file's place: the unlink fails as on a read-only disk.
         fs::rename(s, s.string() + ".aside");
         fs::create_directory(s);
     },
     [](const fs::path& s) {
         // The empty folder has to go first, because a file cannot be renamed onto a directory.
         fs::remove(s);
         fs::rename(s.string() + ".aside", s);
     },
     false},
    {"source_volume_detached",
     [](const fs::path& s) { fs::rename(s.parent_path(), s.parent_path().string() + ".unplugged"); },
     [](const fs::path& s) { fs::rename(s.parent_path().string() + ".unplugged", s.parent_path()); }, false},
    {"source_removed_meanwhile_on_its_volume", [](const fs::path& s) { fs::remove(s); }, [](const fs::path&) {}, true},
};

TEST_F(RunFaults, ACopiedMoveStandsOnlyWhenItsSourceWentAway)
{
    for (const SourceCase& c : source_cases) {
        SCOPED_TRACE(c.name);
        test::ArchiveFixture fresh(1);
        test::SecondVolume second(fresh.home.root());
        // The skip returns from the whole test, so none of the cases run without a second file
        // system. Source and target must lie on different ones for the move to be a copy followed
        // by a removal.
        if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
        const auto before = test::frame_states();
        // One frame (and its companions): what is done to its folder touches no other move.
        const int64_t id = fresh.plan(second.path() / "Archive").moves.at(0).frame_id;
        // Planned again for that one frame. With a single move in the plan, the counts in the end
        // line can be checked exactly as 0 and 1.
        const OrganisePlan plan = fresh.plan(second.path() / "Archive", std::set<int64_t>{id});
        ASSERT_EQ(plan.moves.size(), 1u);
        const PlannedMove first = plan.moves[0];
        HookReset reset;
        // Lets meddle run once. A second call would try to rename or create paths that the first
        // call has already changed.
        bool done = false;
        set_crash_hook([&](const char* at) {
            if (!done && std::string(at) == "after-move-line") {
                done = true;
                c.meddle(first.source);
            }
        });
        const Manifest m = fresh.run(plan);
        set_crash_hook({});
        // Must come before the checks below, which expect the source at its old path, and before
        // the undo compares the states with those taken at the start.
        c.mend(first.source);

        const Json end = read_manifest_lines(m.path()).lines.back();
        const auto states = test::frame_states();
        // Here the deleted source is held to be a completed move, so the row names the target. The
        // original is gone, and the undo check at the end is skipped.
        if (c.stands) {
            EXPECT_EQ(end["failed"], 0);
            EXPECT_EQ(states.at(first.frame_id).path, first.target);
            continue;
        }
        EXPECT_EQ(end["failed"], 1);
        EXPECT_EQ(end["moved"], 0);
        // The file once, at its source, and the catalogue naming it there.
        EXPECT_TRUE(fs::exists(first.source));
        // The copy had already reached its target when the source could not be removed, so the run
        // has to delete it again or the file would exist twice.
        EXPECT_FALSE(fs::exists(first.target));
        EXPECT_EQ(states.at(first.frame_id), before.at(first.frame_id));
        const auto failures = m.failures();
        ASSERT_EQ(failures.size(), 1u);
        // The move line was already written when the fault showed. The later failed line cancels
        // it, and the flag tells this failure from one where no move line came before.
        EXPECT_TRUE(failures[0].reverts_move);
        EXPECT_NE(failures[0].error.find(c.name == std::string("source_volume_detached") ? SOURCE_VOLUME_GONE
                                                                                         : SOURCE_NOT_REMOVED),
                  std::string::npos)
            << failures[0].error;
        for (const auto& move : m.moves()) EXPECT_NE(move.source, first.source.string());
        // The summary has to leave out the cancelled move just as moves() does. Counting move
        // lines alone would give one too many here.
        EXPECT_EQ(summarise_manifest(m.path()).moves, int64_t(m.moves().size()));
        // Undo is exact: everything else comes back, nothing fails.
        const UndoResult undone = fresh.undo(m);
        EXPECT_EQ(undone.failed, 0);
        EXPECT_EQ(test::frame_states(), before);
    }
}

TEST_F(RunFaults, MoveFileTakesItsCopyBackWhenTheSourceVolumeWentAway)
{
    test::SecondVolume second(archive.home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    const fs::path folder = fs::canonical(archive.home.root()) / "Loose";
    fs::create_directories(folder);
    const fs::path source = folder / "a.fits";
    test::write_file(source, "frame bytes");
    const fs::path target = second.path() / "a.fits";
    HookReset reset;
    // At this point the copy exists and the source is not yet removed. Renaming the folder makes
    // the source path vanish without deleting the file, as an unplugged disk would.
    set_crash_hook([&](const char* at) {
        if (std::string(at) == "move-file-copied") fs::rename(folder, folder.string() + ".unplugged");
    });
    try {
        move_file(source, target);
        ADD_FAILURE() << "a move whose source volume went away reported success";
    } catch (const OSError& e) {
        EXPECT_NE(e.message().find(SOURCE_VOLUME_GONE), std::string::npos) << e.message();
    }
    set_crash_hook({});
    // The folder has to be back under its name before the source is looked for, or the next check
    // would fail whatever move_file() did.
    fs::rename(folder.string() + ".unplugged", folder);
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(target));
}

// ---- A folder of the archive that is a link

TEST_F(RunFaults, AProjectsFolderThatIsALinkIsFiledWhereItReallyLies)
{
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "link onto another file system" : "link on the same file system");
        test::ArchiveFixture fresh(1);
        test::SecondVolume second(fresh.home.root());
        // The pass with a link on the same file system needs no second volume and has already run
        // when this skip ends the test.
        if (across && !second.available()) GTEST_SKIP() << "no second file system";
        const fs::path archive_root = fs::canonical(fresh.home.root()) / "Tidy";
        const fs::path real = (across ? second.path() : fs::canonical(fresh.home.root())) / "RealProjects";
        fs::create_directories(archive_root);
        fs::create_directories(real);
        // The link is in place before the plan is made, so files meant for Projects end up in the
        // real folder.
        fs::create_directory_symlink(real, archive_root / "Projects");
        const auto before = test::frame_states();
        const OrganisePlan plan = fresh.plan(archive_root);
        ASSERT_FALSE(plan.moves.empty());
        const Manifest m = fresh.run(plan);
        EXPECT_TRUE(m.failures().empty());
        // Every row names an existing file with its content, on the volume it lies on.
        int64_t below_real = 0;
        for (const auto& [id, state] : test::frame_states()) {
            EXPECT_EQ(state.hash, before.at(id).hash) << state.path;
            // The bool adds 0 or 1. Rows that spell their path through the link do not start with
            // the real folder and are not counted, so the check after the loop fails if the
            // catalogue keeps the link's path.
            below_real += state.path.string().starts_with(real.string());
        }
        EXPECT_GT(below_real, 0);
        // A second plan finds everything in place.
        EXPECT_TRUE(fresh.plan(archive_root).moves.empty());
        const UndoResult undone = fresh.undo(m);
        EXPECT_EQ(undone.failed, 0);
        EXPECT_EQ(test::frame_states(), before);
    }
}

// ---- File names that are not valid UTF-8

TEST(ManifestPaths, BytesThatAreNotUtf8RoundTripAndUtf8KeepsItsForm)
{
    // A lone E9 byte is "é" in Latin-1 but not valid UTF-8, which writes the same letter as the
    // two bytes C3 A9.
    const std::string latin1 = "/data/caf\xe9.fits";
    const std::string utf8 = "/data/caf\xc3\xa9.fits";
    // The target holds a literal "%41" besides the bad byte. If the percent sign were not escaped
    // when written, reading it back would turn "%41" into "A" and the target would differ.
    const std::string latin1_line = move_line({7, latin1, "/a/%41" + latin1, OP_RENAME, std::nullopt, 3, "t"});
    EXPECT_NE(latin1_line.find("\"source_bytes\": \"/data/caf%E9.fits\""), std::string::npos) << latin1_line;
    const MoveRecord back = move_record_from(json_loads(latin1_line));
    EXPECT_EQ(back.source, latin1);
    EXPECT_EQ(back.target, "/a/%41" + latin1);
    const std::string utf8_line = begin_line({7, utf8, utf8, OP_RENAME, "t"});
    EXPECT_EQ(utf8_line.find("_bytes"), std::string::npos);
    EXPECT_EQ(begin_record_from(json_loads(utf8_line)).source, utf8);
    // One path of each sort in the same record: each must come back as it was, whichever form the
    // other one needed.
    const FailureRecord f = failure_record_from(json_loads(failed_line({1, latin1, utf8, "e", "t"})));
    EXPECT_EQ(f.source, latin1);
    EXPECT_EQ(f.target, utf8);
}

TEST_F(RunFaults, ALatin1FileNameIsUndoneAndRecovered)
{
    const fs::path folder = fs::canonical(archive.home.root()) / "Latin";
    test::Capture capture;
    capture.date_obs = "2024-11-02T20:00:00.0000000";
    const fs::path named = folder / "caf\xe9.fits";
    test::write_fits(named, test::nina_keys(capture));
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, folder, true); });
    const auto before = test::frame_states();
    int64_t id = 0;
    // The row is found by comparing exact path bytes. An id still at 0 means that the scan did not
    // store the name unchanged, and the assertion below stops the test.
    for (const auto& [frame, state] : before)
        if (state.path == named) id = frame;
    ASSERT_NE(id, 0) << "the Latin-1 file was not catalogued";

    const OrganisePlan plan = archive.plan(root(), std::set<int64_t>{id});
    ASSERT_EQ(plan.moves.size(), 1u);
    const Manifest m = archive.run(plan);
    ASSERT_EQ(m.moves().size(), 1u);
    EXPECT_EQ(m.moves()[0].source, named.string());
    EXPECT_EQ(archive.undo(m).failed, 0);
    EXPECT_EQ(test::frame_states(), before);

    // Cut off after the rename: recovery finds the file by its exact bytes.
    const OrganisePlan again = archive.plan(root(), std::set<int64_t>{id});
    ASSERT_EQ(again.moves.size(), 1u);
    const PlannedMove move = again.moves[0];
    Manifest cut = Manifest::create(again.root);
    cut.record_begin({move.frame_id, move.source.string(), move.target.string(), OP_RENAME, "t"});
    cut.close();
    fs::create_directories(move.target.parent_path());
    fs::rename(move.source, move.target);
    const auto report = archive.recover();
    EXPECT_EQ(report.records_relocated, 1);
    EXPECT_EQ(test::catalogue_paths().at(id), move.target);
    // Opened from its path because the first handle was closed to imitate the kill. The move line
    // that recovery added is what this undo works from.
    EXPECT_EQ(archive.undo(Manifest::open(cut.path())).failed, 0);
    EXPECT_EQ(test::frame_states(), before);
}

// ---- Manifests a kill left empty or unnamed

TEST_F(RunFaults, AnEmptyManifestOrAnUnnamedOneIsRemovedByRecovery)
{
    const fs::path empty = manifest_dir() / "quarantine-20250101-000000.jsonl";
    write_text(empty, "");
    // A run line cut off in the middle, still under its partial name, as when the kill comes
    // before the manifest gets its final name.
    const fs::path unnamed = partial_path_for(manifest_dir() / "organise-20250101-000000.jsonl");
    write_text(unnamed, "{\"kind\": \"run\"");
    const auto report = archive.recover();
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(unnamed));
    // These leftovers hold no operation, so they are deleted without being reported, unlike the
    // damaged manifests further down, which are kept and named.
    EXPECT_TRUE(report.problems.empty());
    EXPECT_TRUE(list_manifests(QUARANTINE).empty());
}

TEST_F(RunFaults, ANewManifestIsLockedAndNamedOnlyWithItsRunLine)
{
    Manifest m = Manifest::create(root());
    EXPECT_TRUE(file_safety::is_locked(m.path()));
    EXPECT_EQ(read_manifest_lines(m.path()).lines.size(), 1u);
    // Nothing hidden is left beside it.
    for (const auto& e : fs::directory_iterator(manifest_dir()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    // The journal reuses the run line of m as its header. It stays open, so the second create_at()
    // below meets an existing file and must refuse it rather than overwrite it.
    const Manifest journal = Manifest::create_at(fs::path(m.path().string() + ".undoing"), m.run());
    EXPECT_TRUE(file_safety::is_locked(journal.path()));
    EXPECT_THROW(Manifest::create_at(journal.path(), m.run()), FileExistsError);
}

// ---- A source that changed after the plan

TEST_F(RunFaults, ASourceThatChangedAfterThePlanIsNotMoved)
{
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 3u);
    const auto before = test::frame_states();
    const PlannedMove& grown = plan.moves[0];
    const PlannedMove& touched = plan.moves[1];
    {
        // The inner scope closes the stream, so the appended bytes are on disk before the run
        // compares the file with the plan.
        std::ofstream out(grown.source, std::ios::binary | std::ios::app);
        out << "appended";
    }
    // Adds one second in nanoseconds. Size and content stay the same, so the time alone has to
    // give this change away.
    test::set_mtime_ns(touched.source, test::mtime_ns(touched.source) + 1000000000LL);
    const Manifest m = archive.run(plan);
    std::map<std::string, std::string> failed;
    for (const auto& f : m.failures()) failed[f.source] = f.error;
    for (const PlannedMove* move : {&grown, &touched}) {
        SCOPED_TRACE(move->source.string());
        ASSERT_TRUE(failed.count(move->source.string()));
        EXPECT_NE(failed[move->source.string()].find(SOURCE_CHANGED_SINCE_PLAN), std::string::npos);
        EXPECT_TRUE(fs::exists(move->source));
        EXPECT_FALSE(fs::exists(move->target));
        EXPECT_EQ(test::catalogue_paths().at(move->frame_id), move->source);
    }
    EXPECT_EQ(int64_t(failed.size()), 2);
    // The third file was not touched and must still be moved: two refused sources do not stop the
    // run.
    EXPECT_EQ(test::catalogue_paths().at(plan.moves[2].frame_id), plan.moves[2].target);
}

// ---- Damaged manifests

TEST_F(RunFaults, ADamagedManifestNeverStopsRecoveryAndIsLeftAsItIs)
{
    const OrganisePlan plan = archive.plan(root());
    ASSERT_GE(plan.moves.size(), 2u);
    const PlannedMove& a = plan.moves[0];
    const std::string run = "{\"kind\": \"run\", \"run_kind\": \"organise\", \"root\": \"" + root().string() + "\"}\n";
    const std::string begin_a = begin_line({a.frame_id, a.source.string(), a.target.string(), OP_RENAME, "t"});
    struct Damage {
        const char* name;
        std::string text;
        const char* expect;
    } damages[] = {
        {"garbled_middle_line", run + "{\"kind\": \"begin\", \"sou\x01\n" + begin_a, "line 2 of"},
        {"begin_without_paths", run + "{\"kind\": \"begin\", \"frame_id\": 1}\n" + begin_a, "line 2 of"},
        {"no_run_line", begin_a + begin_a, "line 1 of"},
        {"zeros_from_a_power_cut", run + std::string(40, '\0') + "\n" + begin_a, "line 2 of"},
    };
    int n = 0;
    std::vector<std::pair<fs::path, std::string>> written;
    for (const Damage& d : damages) {
        const fs::path p = manifest_dir() / ("organise-20250101-00000" + std::to_string(n++) + ".jsonl");
        write_text(p, d.text);
        written.emplace_back(p, d.text);
    }
    // A sound cut-off run beside them is settled all the same.
    Manifest sound = Manifest::create(root());
    // Uses the same move as the damaged manifests. Its file never left the source, so recovery
    // settles this run without moving anything.
    sound.record_begin({a.frame_id, a.source.string(), a.target.string(), OP_RENAME, "t"});
    sound.close();

    RecoveryReport report;
    ASSERT_NO_THROW(report = archive.recover());
    EXPECT_EQ(report.runs_settled, 1);
    EXPECT_TRUE(manifest_settled(sound.path()));
    for (size_t k = 0; k < written.size(); ++k) {
        SCOPED_TRACE(damages[k].name);
        EXPECT_EQ(bytes_of(written[k].first), written[k].second);
        bool named = false;
        // The file name and the line number must stand in the same problem text. Found in two
        // separate ones, they would not show which manifest has the damage.
        for (const auto& problem : report.problems)
            named |= problem.find(written[k].first.filename().string()) != std::string::npos &&
                problem.find(damages[k].expect) != std::string::npos;
        EXPECT_TRUE(named);
    }
    EXPECT_TRUE(fs::exists(a.source));
}

// ---- What an undo leaves

TEST_F(RunFaults, UndoRemovesTheFoldersItsRunMadeButNoUsersFile)
{
    const OrganisePlan plan = archive.plan(root());
    const Manifest m = archive.run(plan);
    EXPECT_FALSE(m.created_folders().empty());
    EXPECT_EQ(archive.undo(m).failed, 0);
    // The root itself stays after the undo, while the folders that the run made below it are gone.
    EXPECT_TRUE(fs::exists(root()));
    EXPECT_TRUE(folders_below(root()).empty());

    // A file of the user's in a folder the run made keeps that folder and those above.
    const OrganisePlan again = archive.plan(root());
    const Manifest second = archive.run(again);
    const fs::path kept = again.moves[0].target.parent_path() / "notes.txt";
    test::write_file(kept, "the user's own");
    EXPECT_EQ(archive.undo(second).failed, 0);
    EXPECT_EQ(bytes_of(kept), "the user's own");
    // Each folder still there has to lie above the user's file. The added "/" stops a sibling such
    // as "/a/b" from passing as a parent of "/a/bc/notes.txt".
    for (const fs::path& folder : folders_below(root()))
        EXPECT_TRUE(kept.string().starts_with(folder.string() + "/")) << folder;
}
