// Run manifests: names, byte-exact lines, listing, the undone set, torn and
// damaged files, and the lock a running run holds.
#include "domain/fileops/manifest.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/paths.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Drops the line feeds, so it can't show whether the last line had one: a torn tail counts as a
// line like the others.
std::vector<std::string> lines_of(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Skips the kind and its dash, then takes the 15 characters of date and time. For
// "organise-20260101-000000-1.jsonl" that starts at index 9 and gives "20260101-000000", without
// the counter.
std::string stamp_of(const std::string& name, const std::string& kind) { return name.substr(kind.size() + 1, 15); }

}  // namespace

TEST(Manifest, RunsOfOneSecondGetCountersInOrder)
{
    test::TempDataHome home;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // An attempt that crossed a second leaves its files behind. They have to go, or the
        // listing below would find more than three.
        for (auto& p : list_manifests(ORGANISE)) fs::remove(p);
        Manifest a = Manifest::create("/archive");
        Manifest b = Manifest::create("/archive");
        Manifest c = Manifest::create("/archive");
        const std::string s = stamp_of(a.name(), "organise");
        // Comparing the first and last stamps is enough, since b was created between them.
        if (stamp_of(c.name(), "organise") != s) continue;  // crossed a second; try again
        EXPECT_EQ(a.name(), "organise-" + s + ".jsonl");
        EXPECT_EQ(b.name(), "organise-" + s + "-1.jsonl");
        EXPECT_EQ(c.name(), "organise-" + s + "-2.jsonl");
        // Newest run first, by the runs' numbers: the counters do not decide.
        auto listed = list_manifests(ORGANISE);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0].filename().string(), c.name());
        EXPECT_EQ(listed[1].filename().string(), b.name());
        EXPECT_EQ(listed[2].filename().string(), a.name());
        // One attempt within a single second settles the test. FAIL is reached only when all five
        // crossed into the next.
        return;
    }
    FAIL() << "could not create three manifests within one second";
}

TEST(Manifest, LinesAreWrittenByteForByte)
{
    test::TempDataHome home;
    // Extra keys land in the run line after "dry_run" and before "format_version", as the check of
    // its ending shows.
    Json further = Json::object();
    further["layout"] = "projects";
    Manifest m = Manifest::create("/archive/Ü", ARCHIVE_BACKUP, further);
    m.record_begin({7, "/a/ß.fits", "/b/ß.fits", "rename", "2026-08-10T21:30:00+00:00"});
    m.record({7, "/a/ß.fits", "/b/ß.fits", "rename", std::nullopt, 2880, "2026-08-10T21:30:00.5+00:00"});
    m.record({std::nullopt, "/a/x.jpg", "/b/x.jpg", "companion", std::nullopt, std::nullopt, "t"});
    m.record_failure({8, "/a/y.fits", "/b/y.fits", "FileExistsError: target already exists: /b/y.fits", "t"});
    // The counts are the caller's, not a tally of lines: the end line says 1 moved although two
    // move lines were recorded. The summary below counts lines and so reports 2.
    m.finish(1, 1);
    const auto lines = lines_of(m.path());
    ASSERT_EQ(lines.size(), 6u);
    // The start time differs from run to run, so only the text before and after it is compared.
    EXPECT_TRUE(lines[0].starts_with("{\"kind\": \"run\", \"run_kind\": \"archive-backup\", \"started_at\": \""));
    EXPECT_TRUE(lines[0].ends_with("\"root\": \"/archive/Ü\", \"dry_run\": false, \"layout\": \"projects\", "
                                   "\"format_version\": 2, \"sequence\": 1}"));
    EXPECT_EQ(lines[1],
              "{\"kind\": \"begin\", \"frame_id\": 7, \"source\": \"/a/ß.fits\", \"target\": \"/b/ß.fits\", "
              "\"operation\": \"rename\", \"at\": \"2026-08-10T21:30:00+00:00\"}");
    EXPECT_EQ(lines[2],
              "{\"kind\": \"move\", \"frame_id\": 7, \"source\": \"/a/ß.fits\", \"target\": \"/b/ß.fits\", "
              "\"operation\": \"rename\", \"file_hash\": null, \"size_bytes\": 2880, "
              "\"at\": \"2026-08-10T21:30:00.5+00:00\"}");
    EXPECT_EQ(lines[3],
              "{\"kind\": \"move\", \"frame_id\": null, \"source\": \"/a/x.jpg\", \"target\": \"/b/x.jpg\", "
              "\"operation\": \"companion\", \"file_hash\": null, \"size_bytes\": null, \"at\": \"t\"}");
    EXPECT_EQ(lines[4],
              "{\"kind\": \"failed\", \"frame_id\": 8, \"source\": \"/a/y.fits\", \"target\": "
              "\"/b/y.fits\", \"error\": \"FileExistsError: target already exists: /b/y.fits\", \"at\": \"t\"}");
    EXPECT_TRUE(lines[5].starts_with("{\"kind\": \"end\", \"finished_at\": \""));
    EXPECT_TRUE(lines[5].ends_with("\"moved\": 1, \"failed\": 1}"));

    // Read back: begin lines are passed over, non-ASCII comes back unchanged.
    const Manifest again = Manifest::open(m.path());
    EXPECT_EQ(again.run_kind(), "archive-backup");
    ASSERT_EQ(again.moves().size(), 2u);
    EXPECT_EQ(again.moves()[0].source, "/a/ß.fits");
    EXPECT_EQ(again.moves()[0].size_bytes, 2880);
    EXPECT_EQ(again.moves()[1].frame_id, std::nullopt);
    ASSERT_EQ(again.failures().size(), 1u);
    EXPECT_EQ(again.failures()[0].frame_id, 8);
    const ManifestSummary summary = summarise_manifest(m.path());
    EXPECT_EQ(summary.moves, 2);
    EXPECT_EQ(summary.failures, 1);
    EXPECT_TRUE(summary.ended);
    EXPECT_FALSE(summary.damaged);
    EXPECT_TRUE(manifest_settled(m.path()));
}

TEST(Manifest, AnEmptyRunHasItsRunAndEndLines)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    // The end line is written even with nothing moved. Without it the run would look broken off.
    m.finish(0, 0);
    const auto lines = lines_of(m.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("\"moved\": 0, \"failed\": 0}"));
}

TEST(Manifest, ListingByKindPrefixAndTheUndoneSet)
{
    test::TempDataHome home;
    Manifest organise = Manifest::create("/a", ORGANISE);
    // These manifests stay open until the test ends, so the listing has to include runs that have
    // not finished.
    Manifest output = Manifest::create("/a", STACKING_OUTPUT);
    Manifest removal = Manifest::create("/a", STACKING_OUTPUT_REMOVAL);
    Manifest other = Manifest::create("/a", ORGANISE);
    EXPECT_EQ(list_manifests(ORGANISE).size(), 2u);
    EXPECT_EQ(list_manifests(STACKING_OUTPUT).size(), 2u);  // the removal files too
    EXPECT_EQ(list_manifests(STACKING_OUTPUT_REMOVAL).size(), 1u);

    Json further = Json::object();
    // The undone set is built from this key in the undo's run line, which holds the name of the
    // manifest that was undone and not its path.
    further["undoes"] = organise.name();
    further["restored"] = 3;
    further["failed"] = 0;
    Manifest::create("/a", UNDO, further).finish(3, 0);
    // An undo file that can't be parsed must neither throw nor add a name, nor hide the good undo
    // beside it.
    test::write_file(manifest_dir() / "undo-20260101-000000.jsonl", "not json\n");
    EXPECT_EQ(undone_names(), std::set<std::string>{organise.name()});
    (void)output, (void)removal, (void)other;
}

TEST(Manifest, ATornLastLineIsSkippedAndCutBeforeAppending)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    m.record({1, "/a", "/b", "rename", std::nullopt, 1, "t"});
    const fs::path path = m.path();
    // Closing lets go of the file without writing an end line, which leaves the manifest as a
    // broken-off run would.
    m.close();
    {
        std::ofstream out(path, std::ios::app);
        out << "{\"kind\": \"move\", \"frame_id\": 2, \"sou";
    }
    // The fragment has no closing brace and no line feed, so readers pass over it and count only
    // the move before it.
    EXPECT_EQ(Manifest::open(path).moves().size(), 1u);
    EXPECT_EQ(summarise_manifest(path).moves, 1);
    // No end line was written, so the run still counts as unsettled.
    EXPECT_FALSE(manifest_settled(path));

    append_line_after_cut(path, "{\"kind\": \"recovered\", \"at\": \"t\"}\n");
    const auto lines = lines_of(path);
    // The count alone proves little, as text glued to the fragment would also make three lines.
    // The exact match below shows that the fragment was cut first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "{\"kind\": \"recovered\", \"at\": \"t\"}");
    // A "recovered" line settles a manifest just as an end line does.
    EXPECT_TRUE(manifest_settled(path));
}

TEST(Manifest, AWholeLastLineWithoutItsLineFeedIsKept)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    const fs::path path = m.path();
    m.close();
    {
        std::ofstream out(path, std::ios::app);
        // Complete JSON, with only the line feed missing. This is a record of a real move and must
        // not be cut as a torn tail.
        out << "{\"kind\": \"move\", \"frame_id\": 2, \"source\": \"/a\", \"target\": \"/b\"}";
    }
    EXPECT_EQ(Manifest::open(path).moves().size(), 1u);
    append_line_after_cut(path, "{\"kind\": \"recovered\", \"at\": \"t\"}\n");
    // Run, move and recovered. Had the missing line feed not been supplied, the last two would
    // share a line and the count would be 2.
    EXPECT_EQ(lines_of(path).size(), 3u);
    EXPECT_EQ(Manifest::open(path).moves().size(), 1u);
}

TEST(Manifest, ADamagedLineElsewhereIsAnError)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    const fs::path path = m.path();
    m.close();
    {
        std::ofstream out(path, std::ios::app);
        // The bad line has a whole line behind it, so it can't be the tail of an interrupted write
        // and is not forgiven like one.
        out << "garbage\n{\"kind\": \"move\", \"frame_id\": 2, \"source\": \"/a\", \"target\": \"/b\"}\n";
    }
    EXPECT_THROW(Manifest::open(path).moves(), ValueError);
    // The summary does not throw where reading the moves does: it flags the damage and still
    // counts the good move after the bad line.
    const ManifestSummary summary = summarise_manifest(path);
    EXPECT_TRUE(summary.damaged);
    EXPECT_EQ(summary.moves, 1);
}

// A full disk takes what fits of a line and refuses the rest. The part left
// behind is taken off again: a line written once there is room must not land
// behind it, which would leave a damaged line in the middle of the record
// (never undone, never recovered).
TEST(Manifest, ALineAFullDiskCutShortIsTakenOffAgain)
{
    test::TempDataHome home;
    // 1 << 20 is 1048576 bytes, small enough to fill quickly.
    test::SmallDisk disk(home.root() / "records", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    Manifest m = Manifest::create("/archive", ORGANISE, Json::object(), disk.path());
    // Written while there is room. This line and the run line have to survive the failed write
    // unchanged.
    m.record_begin({1, "/archive/a.fits", "/archive/M31/a.fits", "rename", "t"});
    disk.fill(0);
    // Longer than what is left of the file's last page.
    const BeginRecord too_long{2, "/archive/" + std::string(9000, 'b') + ".fits", "/archive/M31/b.fits", "rename", "t"};
    try {
        // The path alone holds 9000 letters, more than two pages of 4096 bytes, so the line can't
        // fit into space the file already has.
        m.record_begin(too_long);
        FAIL() << "a line was written whole on a full disk";
    } catch (const OSError& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    const ManifestLines after_failure = read_manifest_lines(m.path());
    EXPECT_FALSE(after_failure.torn_tail);
    // The run line and the first begin line. Together with the clear torn_tail this shows that
    // nothing of the long line stayed behind.
    EXPECT_EQ(after_failure.lines.size(), 2u);

    disk.make_room();
    // The same open manifest goes on after the failed write, so a run can still record why a file
    // was not moved.
    m.record_failure({2, too_long.source, too_long.target, "OSError: [Errno 28] No space left on device", "t"});
    m.finish(0, 1);
    const ManifestLines lines = read_manifest_lines(m.path());
    EXPECT_FALSE(lines.torn_tail);
    // Run, begin, failed and end. The refused begin line is missing, which puts "failed" at index
    // 2.
    ASSERT_EQ(lines.lines.size(), 4u);
    EXPECT_EQ(line_text(lines.lines[2], "kind"), "failed");
    EXPECT_FALSE(summarise_manifest(m.path()).damaged);
}

TEST(Manifest, ARunningRunHoldsItsLock)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    // The lock is taken on the manifest's own path from creation on, so others can tell a running
    // run from a broken-off one.
    EXPECT_TRUE(file_safety::is_locked(m.path()));
    EXPECT_TRUE(m.writing());
    m.finish(0, 0);
    EXPECT_FALSE(file_safety::is_locked(m.path()));
    // After finish nothing more may be appended. A late record throws rather than being dropped
    // without a word.
    EXPECT_THROW(m.record({1, "/a", "/b", "rename", std::nullopt, 1, "t"}), RuntimeError);
}

TEST(Manifest, AnUnwritableFolderFailsBeforeAnything)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    test::TempDataHome home;
    const fs::path folder = home.root() / "locked";
    fs::create_directories(folder);
    // The folder can be read and entered but not written to, so creating the manifest fails before
    // a run could move any file.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(Manifest::create("/archive", ORGANISE, Json::object(), folder), PermissionError);
    // The check above is an EXPECT, so this line is reached even when it fails and the folder gets
    // its permissions back.
    fs::permissions(folder, fs::perms::owner_all);
}
