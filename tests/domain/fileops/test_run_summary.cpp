// The run history's kept summaries: the same answer as reading the manifest,
// kept only for settled manifests, and never trusted once the manifest or the
// summary file is not what it was.
#include "domain/fileops/run_summary.h"

#include "base/file_safety.h"
#include "base/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

std::string described(const ManifestSummary& s)
{
    return s.run_kind + "|" + s.root + "|" + std::to_string(s.moves) + "|" + std::to_string(s.failures) + "|" +
        (s.ended ? "ended" : "open") + "|" + (s.damaged ? "damaged" : "whole");
}

void append(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}

MoveRecord move(int i)
{
    return {i,   "/a/" + std::to_string(i) + ".fits", "/b/" + std::to_string(i) + ".fits", "rename", std::nullopt,
            100, "2026-08-10T21:30:00+00:00"};
}

// A finished run of `moves` moves and `failures` failures.
fs::path settled_run(int moves, int failures, const char* kind = ORGANISE)
{
    Manifest m = Manifest::create("/archive", kind);
    for (int i = 0; i < moves; ++i) m.record(move(i));
    for (int i = 0; i < failures; ++i) m.record_failure({i, "/a/x", "/b/x", "OSError: no", "t"});
    m.finish(moves, failures);
    return m.path();
}

}  // namespace

// Random manifests of every shape recovery and runs leave: the kept answer is
// the read answer, the first time, the second time, and after a new start.
TEST(RunSummary, AnswersAsTheManifestReadsOnRandomManifests)
{
    test::TempDataHome home;
    std::mt19937 random(42);
    std::vector<Manifest> running;
    std::vector<fs::path> paths;
    const char* kinds[] = {ORGANISE, OFFLOAD, DUPLICATES, ARCHIVE_BACKUP};
    for (int r = 0; r < 40; ++r) {
        Manifest m = Manifest::create("/archive/" + std::to_string(r), kinds[random() % 4]);
        const int moves = int(random() % 30), failures = int(random() % 4);
        for (int i = 0; i < moves; ++i) {
            if (random() % 3 == 0) m.record_begin({i, "/a", "/b", "rename", "t"});
            m.record(move(i));
        }
        for (int i = 0; i < failures; ++i) m.record_failure({i, "/a/x", "/b/x", "OSError: no", "t"});
        const fs::path path = m.path();
        paths.push_back(path);
        switch (random() % 6) {
        case 0:  // ended
            m.finish(moves, failures);
            break;
        case 1:  // cut off, then settled by recovery
            m.close();
            append_line_after_cut(path, "{\"kind\": \"recovered\", \"at\": \"t\"}\n");
            break;
        case 2:  // cut off with a torn last line
            m.close();
            append(path, "{\"kind\": \"move\", \"frame_id\": 9, \"sou");
            break;
        case 3:  // damaged in the middle, then ended
            m.close();
            append(path, "garbage\n" + move_line(move(99)) + end_line("t", moves, failures));
            break;
        case 4:  // still being written
            running.push_back(std::move(m));
            break;
        default:  // ended, then cut off after its end line by something else
            m.finish(moves, failures);
            append(path, move_line(move(100)));
            break;
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) forget_kept_summaries();
        for (const auto& path : paths) {
            SCOPED_TRACE(path.filename().string() + " pass " + std::to_string(pass));
            EXPECT_EQ(described(run_summary(path)), described(summarise_manifest(path)));
        }
    }
    for (const auto& m : running) EXPECT_FALSE(fs::exists(summary_path(m.path()))) << m.name();
}

TEST(RunSummary, OnlyASettledManifestIsKept)
{
    test::TempDataHome home;
    Manifest m = Manifest::create("/archive");
    m.record(move(1));
    EXPECT_EQ(run_summary(m.path()).moves, 1);
    EXPECT_FALSE(fs::exists(summary_path(m.path()))) << "a running run's summary was kept";

    m.record(move(2));
    EXPECT_EQ(run_summary(m.path()).moves, 2) << "a running run's summary came from memory";
    const fs::path path = m.path();
    m.close();
    EXPECT_EQ(run_summary(path).moves, 2);
    EXPECT_FALSE(fs::exists(summary_path(path))) << "a run waiting for recovery was kept";

    append_line_after_cut(path, "{\"kind\": \"recovered\", \"at\": \"t\"}\n");
    const ManifestSummary settled = run_summary(path);
    EXPECT_EQ(settled.moves, 2);
    EXPECT_FALSE(settled.ended);
    EXPECT_TRUE(fs::exists(summary_path(path)));
}

// A kept summary stands in for the manifest's text: a new start reads the
// small file, not the manifest (a kept file that says otherwise is believed
// while the manifest's size and time are the ones it names).
TEST(RunSummary, ANewStartReadsTheKeptFile)
{
    test::TempDataHome home;
    const fs::path path = settled_run(3, 1);
    ASSERT_EQ(run_summary(path).moves, 3);
    ASSERT_TRUE(fs::exists(summary_path(path)));
    std::string kept = test::read_file(summary_path(path));
    const size_t at = kept.find("\"moves\": 3");
    ASSERT_NE(at, std::string::npos) << kept;
    kept.replace(at, 10, "\"moves\": 8");
    test::write_file(summary_path(path), kept);
    forget_kept_summaries();
    const ManifestSummary read = run_summary(path);
    EXPECT_EQ(read.moves, 8);
    EXPECT_EQ(read.failures, 1);
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.run_kind, ORGANISE);
    EXPECT_EQ(read.root, "/archive");
}

struct SpoiledFile {
    const char* name;
    // Replaces the kept file's text; the manifest is unchanged.
    std::function<std::string(const std::string& kept)> spoil;
};

// Whatever a crash or a stranger leaves in the summary file, the answer is
// the manifest's and the file is made again.
TEST(RunSummary, ASpoiledSummaryFileIsMadeAgain)
{
    const SpoiledFile cases[] = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"torn", [](const std::string& kept) { return kept.substr(0, kept.size() / 2); }},
        {"zeros", [](const std::string& kept) { return std::string(kept.size(), '\0'); }},
        {"not an object", [](const std::string&) { return std::string("[1, 2]\n"); }},
        {"another manifest's",
         [](const std::string& kept) {
             std::string text = kept;
             text.replace(text.find("organise-"), 9, "offload--");
             return text;
         }},
        {"another size",
         [](const std::string& kept) {
             std::string text = kept;
             const size_t at = text.find("\"size\": ") + 8;
             text.insert(at, "1");
             return text;
         }},
        {"a count that is text",
         [](const std::string& kept) {
             std::string text = kept;
             const size_t at = text.find("\"moves\": ") + 9;
             text.replace(at, 1, "\"4\"");
             return text;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataHome home;
        const fs::path path = settled_run(4, 0);
        ASSERT_EQ(run_summary(path).moves, 4);
        std::string kept;
        {
            std::ifstream in(summary_path(path), std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
        test::write_file(summary_path(path), c.spoil(kept));
        forget_kept_summaries();
        EXPECT_EQ(described(run_summary(path)), described(summarise_manifest(path)));
        std::ifstream in(summary_path(path), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
    }
}

// Were a settled manifest to change after all, its size and time would no
// longer match and the kept summary would not be used.
TEST(RunSummary, AChangedManifestIsReadAgain)
{
    test::TempDataHome home;
    const fs::path path = settled_run(2, 0);
    ASSERT_EQ(run_summary(path).moves, 2);
    append(path, move_line(move(7)) + end_line("t", 3, 0));
    EXPECT_EQ(run_summary(path).moves, 3);
    forget_kept_summaries();
    EXPECT_EQ(run_summary(path).moves, 3);
}

TEST(RunSummary, AFolderThatCannotTakeSummariesOnlyKeepsNone)
{
    test::TempDataHome home;
    const fs::path path = settled_run(5, 0);
    // A file where the folder would go.
    test::write_file(summary_path(path).parent_path(), "in the way");
    EXPECT_EQ(run_summary(path).moves, 5);
    forget_kept_summaries();
    EXPECT_EQ(run_summary(path).moves, 5);
}

TEST(RunSummary, AMissingManifestIsAnError)
{
    test::TempDataHome home;
    EXPECT_THROW(run_summary(manifest_dir() / "organise-20260101-000000.jsonl"), OSError);
}
