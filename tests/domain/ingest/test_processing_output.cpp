/*
 * Tests how files written by image processing are classified by their names and then recorded as
 * artifact rows. The classification table works on names alone; the Recording fixture works with
 * files in a temporary data home. There, run() looks up the storage location, classifies the paths
 * through entries() and hands the result to record(). The tests then read the rows back with
 * artifact() and count(), in sessions of their own. An observer collects the paths that get
 * opened, so a test can tell a header read from a description made by place alone. That list grows
 * from pass to pass until a test clears it.
 */
#include "domain/ingest/processing_output.h"

#include "base/errors.h"
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/volumes.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace keldary;
using namespace keldary::processing_output;
namespace fs = std::filesystem;

namespace {

TEST(ProcessingOutputClassify, SuffixesAndNames)
{
    // Copies as std::string, so that the braces below can fill the optional kind directly.
    const std::string intermediate = KIND_INTERMEDIATE, stack = KIND_STACK, preview = KIND_PREVIEW,
                      document = KIND_DOCUMENT;
    struct Case {
        std::string name;
        // No value means that the file is not taken for processing output at all.
        std::optional<std::string> kind;
        // Compared in order: the note on the suffix comes first, the note on the name second.
        std::vector<std::string> evidence;
    };
    // The suffix limits what a name can say. "stack.jpg" stays a preview and gets no note on its
    // name, while "stack_preview.tif" carries both words and is a stack. A .psd or .psb is a
    // document unless its name speaks for a preview, as "thumbnail.psd" does. ".xisf" has no
    // extension to std::filesystem, which takes a leading dot as part of the name.
    const std::vector<Case> cases{
        {"notes.txt", std::nullopt, {}},
        {"sequence.json", std::nullopt, {}},
        {"capture.log", std::nullopt, {}},
        {"light.fits", std::nullopt, {}},
        {".xisf", std::nullopt, {}},
        {"IMAGE.TIFF", intermediate, {".tiff is not a format a camera writes"}},
        {"Stack_1.tif", stack, {".tif is not a format a camera writes", "named like a stack"}},
        {"stack_preview.tif", stack, {".tif is not a format a camera writes", "named like a stack"}},
        {"stack.jpg", preview, {".jpg is not a format a camera writes"}},
        {"masterLight_BIN-1_4144x2822_EXPOSURE-300.00s.xisf",
         stack,
         {".xisf is not a format a camera writes", "named like a stack"}},
        {"M31_final.tif", stack, {".tif is not a format a camera writes", "named like a stack"}},
        {"M31_final.png", preview, {".png is not a format a camera writes"}},
        {"thumbnail.psd", preview, {".psd is not a format a camera writes", "named like a preview"}},
        {"M31.PSB", document, {".psb is not a format a camera writes"}},
        {"run.xdrz", intermediate, {".xdrz is not a format a camera writes"}},
        {"a.b.WebP", preview, {".webp is not a format a camera writes"}},
        {"Snapshot 3.bmp", preview, {".bmp is not a format a camera writes", "named like a preview"}},
    };
    for (const auto& c : cases) {
        // No file is created under /x, so the answer has to come from the path.
        auto got = classify_file(fs::path("/x") / c.name);
        if (!c.kind) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->kind, *c.kind) << c.name;
        EXPECT_EQ(got->evidence, c.evidence) << c.name;
    }
}

// Holds the folder that the tests fill, the observer's list and the helpers for running a pass and
// reading its rows.
class Recording : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path root;
    // In the order of opening, across passes; clear it before a pass that is to be judged by
    // itself.
    std::vector<fs::path> opened;

    void SetUp() override
    {
        // canonical() fails on a path that does not exist, so it is applied to the data home and
        // "Output" is appended and created afterwards.
        root = fs::canonical(home.root()) / "Output";
        fs::create_directories(root);
        set_open_observer([this](const fs::path& p) { opened.push_back(p); });
    }
    // The observer holds a pointer to this fixture and must not outlive it. This also removes the
    // throwing observer that one test installs in its place.
    void TearDown() override { set_open_observer({}); }

    // Gives a path the form in which rows store it. The mount is that of root's volume, so p has
    // to lie on the same volume.
    std::string rel(const fs::path& p)
    {
        auto info = volumes::volume_info(root.string());
        return volumes::relative_path(p.string(), info.last_known_mount);
    }

    // Paths that classify_file() turns down are dropped without notice, so the result can be
    // shorter than the input. The files need not exist.
    std::vector<ProcessingEntry> entries(const std::vector<fs::path>& paths)
    {
        std::vector<ProcessingEntry> out;
        for (const auto& p : paths) {
            auto c = classify_file(p);
            if (c) out.push_back({p, rel(p), *c});
        }
        return out;
    }

    // One whole pass over the given paths. The default stamp is the same for each call, so a test
    // that checks the stamp has to pass its own.
    ArtifactTally run(const std::vector<fs::path>& paths, const std::string& stamp = "2026-01-01T00:00:00+00:00",
                      bool skip_xisf = false, const StopTest& stop = {}, std::vector<int64_t>* totals = nullptr)
    {
        return db::session_scope([&](db::Session& s) {
            auto location = volumes::get_or_create_storage_location(s, volumes::volume_info(root.string()));
            // Keeps just the second number of each report, the total that the pass announces.
            FileCallback on_file = [&](int64_t, int64_t n, const std::string&) {
                if (totals) totals->push_back(n);
            };
            return record(s, location, entries(paths), std::nullopt, stamp, on_file, stop, skip_xisf);
        });
    }

    // Compares the path in its exact letter case, on which the tests of case twins and of
    // refreshed spelling rely. No value means no such row.
    std::optional<db::PipelineArtifact> artifact(const fs::path& p)
    {
        return db::session_scope(
            [&](db::Session& s) { return db::select_one<db::PipelineArtifact>(s, "WHERE relative_path = ?", rel(p)); });
    }

    // A query without a value gives -1, which cannot be mistaken for a count of zero.
    int64_t count(const std::string& sql)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
    }

    int64_t project(const std::string& name)
    {
        return db::session_scope([&](db::Session& s) {
            db::Project p;
            p.name = name;
            db::insert(s, p);
            return p.id;
        });
    }

    // Ties an OBJECT text, as headers carry it, to a project that exists already.
    void alias(const std::string& raw, int64_t project_id)
    {
        db::session_scope([&](db::Session& s) {
            db::ObjectAlias a;
            a.raw_object = raw;
            a.project_id = project_id;
            db::insert(s, a);
        });
    }
};

// Three passes over the same two files: new, unchanged, then one of them touched.
TEST_F(Recording, RescanOfADescribedTreeOpensNothingAndRefreshesStampAndLetterCase)
{
    const fs::path stack = root / "run/master/masterLight_BIN-1_4x3_EXPOSURE-60.00s_FILTER-Ha_mono.xisf";
    const fs::path tif = root / "M31_final.tif";
    test::write_xisf(stack, {{"IMAGETYP", "'Master Light'"}, {"OBJECT", "'M 27'"}});
    test::write_file(tif, "tif");
    auto first = run({stack, tif});
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.described, 2);
    EXPECT_EQ(first.bytes_seen, int64_t(fs::file_size(stack) + fs::file_size(tif)));
    EXPECT_EQ(first.by_kind, (std::map<std::string, int64_t>{{"stack", 2}}));
    // The TIFF lies directly in root, outside any stage folder, so it adds nothing here although
    // it was described.
    EXPECT_EQ(first.by_stage, (std::map<std::string, int64_t>{{"master", 1}}));
    EXPECT_EQ(opened, std::vector<fs::path>{stack});  // a TIFF is described by its place alone

    auto row = artifact(stack);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pipeline_stage, "master");
    // Built from the tokens of the file name: BIN-1 gives bin1, EXPOSURE-60.00s gives exp60.0 and
    // FILTER-Ha gives filtHa.
    EXPECT_EQ(row->config_signature, "light|bin1|4x3|exp60.0|filtHa");
    EXPECT_EQ(row->source_frame_type, "light");
    EXPECT_EQ(row->object, "M 27");
    EXPECT_EQ(row->file_name, stack.filename().string());
    EXPECT_TRUE(row->described_at);
    EXPECT_EQ(json_dumps(*row->evidence), "[\".xisf is not a format a camera writes\", \"named like a stack\"]");
    auto tif_row = artifact(tif);
    EXPECT_EQ(tif_row->pipeline_stage, std::nullopt);
    EXPECT_EQ(tif_row->config_signature, std::nullopt);

    // The stored letter case differs from the disk's now: same file.
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE pipeline_artifact SET relative_path = upper(relative_path) WHERE kind = 'stack' AND "
                  "file_name = 'M31_final.tif'");
    });
    // The first pass left the stack in the list.
    opened.clear();
    auto second = run({stack, tif}, "2026-02-02T00:00:00+00:00");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.unchanged, 2);
    EXPECT_EQ(second.described, 0);
    EXPECT_EQ(second.backfilled, 0);
    EXPECT_EQ(second.files(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 2);
    // Unchanged rows get the new stamp too, which marks them as seen by this pass.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE scanned_at = '2026-02-02T00:00:00+00:00'"), 2);
    // Finding the row by the disk's spelling shows that the upper-case path was put right, and the
    // equal id shows that the row was kept and not replaced.
    EXPECT_EQ(artifact(tif)->id, tif_row->id);
    EXPECT_EQ(artifact(stack)->described_at, row->described_at);

    // A changed file goes back to the describing phase.
    test::set_mtime_ns(tif, test::mtime_ns(tif) + 1000);
    auto third = run({stack, tif});
    EXPECT_EQ(third.unchanged, 1);
    EXPECT_EQ(third.described, 1);
}

// The XISF file would have to be opened for its header, so it can be put off; the .xdrz file is
// described from its path in any case.
TEST_F(Recording, SkippedXisfIsRecordedAndDescribedByTheNextScanAsBackfilled)
{
    const fs::path x = root / "a/calibrated/Light_BIN-2_10x10_mono/f_c.xisf";
    const fs::path d = root / "a/registered/Light_BIN-2_10x10_mono/f_c_r.xdrz";
    test::write_xisf(x, {{"IMAGETYP", "'LIGHT'"}});
    test::write_file(d, "<xml/>");
    std::vector<int64_t> totals;
    auto first = run({x, d}, "2026-01-01T00:00:00+00:00", true, {}, &totals);
    EXPECT_EQ(first.skipped, 1);
    EXPECT_EQ(first.described, 1);
    // The announced total covers the files to be described, so the skipped one is not in it.
    EXPECT_EQ(totals, std::vector<int64_t>{1});
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(artifact(x)->described_at);
    EXPECT_EQ(artifact(d)->pipeline_stage, "registered");
    // The folder name has no exposure or filter token, and the signature says None for both
    // instead of leaving the fields out.
    EXPECT_EQ(artifact(d)->config_signature, "light|bin2|10x10|expNone|filtNone");

    // Skipped again: still counted as backfilled, and as skipped.
    auto again = run({x, d}, "2026-01-01T00:00:00+00:00", true);
    EXPECT_EQ(again.backfilled, 1);
    EXPECT_EQ(again.skipped, 1);
    EXPECT_EQ(again.described, 0);

    auto next = run({x, d});
    EXPECT_EQ(next.unchanged, 2);
    EXPECT_EQ(next.backfilled, 1);
    EXPECT_EQ(next.described, 1);
    // Stages are counted for files described in this pass; the registered file was done in the
    // first one and is missing here.
    EXPECT_EQ(next.by_stage, (std::map<std::string, int64_t>{{"calibrated", 1}}));
    EXPECT_EQ(opened, std::vector<fs::path>{x});
    EXPECT_EQ(artifact(x)->source_frame_type, "light");
}

TEST_F(Recording, StopKeepsTheStockTakingAndEveryDescribedFile)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(root / ("f" + std::to_string(i) + ".xisf"));
        test::write_xisf(files.back(), {});
    }
    int asked = 0;
    // The first two questions are answered no and the third yes, which gives two descriptions. The
    // stock-taking must not ask, or the count would be used up before describing starts.
    auto tally = run(files, "2026-01-01T00:00:00+00:00", false, [&] { return ++asked > 2; });
    EXPECT_TRUE(tally.stopped);
    EXPECT_EQ(tally.described, 2);
    EXPECT_EQ(tally.added, 5);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NOT NULL"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NULL"), 3);
}

TEST_F(Recording, DescriptionsAreCommittedEveryBatchSoAFailureLosesOnlyTheCurrentOne)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 260; ++i) {
        // Counting from 1000 keeps the names equally long, so their alphabetical order is also the
        // order of the list.
        files.push_back(root / "many" / ("f" + std::to_string(1000 + i) + ".xisf"));
        test::write_xisf(files.back(), {});
    }
    // Takes the place of the fixture's observer. f1254 is the 255th file, four files into the
    // second batch.
    set_open_observer([](const fs::path& p) {
        if (p.filename() == "f1254.xisf") throw OSError("the drive went away");
    });
    EXPECT_THROW(run(files), OSError);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 260);  // the stock-taking was committed
    // The first batch of 250 stands; f1250 to f1253 were described after it and are lost with the
    // failure.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NOT NULL"), 250);
}

// A vanished file is passed over without ending the pass; two files whose
// names differ only in letter case (a volume that keeps case apart) are each
// recorded.
TEST_F(Recording, VanishedFilesArePassedOverAndCaseTwinsAreRecordedEach)
{
    const fs::path a = root / "x/a.png", gone = root / "x/gone.png", upper = root / "x/A.png";
    test::write_file(a, "a");
    // Two bytes against one, so that the sizes below tell the twins apart. The file system must
    // keep letter case apart, or this write would replace the first file.
    test::write_file(upper, "AA");
    auto list = entries({a, gone, upper});
    // The vanished file still gets through, since classifying does not look at the disk.
    ASSERT_EQ(list.size(), 3u);
    auto tally = db::session_scope([&](db::Session& s) {
        auto location = volumes::get_or_create_storage_location(s, volumes::volume_info(root.string()));
        return record(s, location, list, std::nullopt, "2026-01-01T00:00:00+00:00");
    });
    EXPECT_EQ(tally.added, 2);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 2);
    EXPECT_EQ(artifact(a)->file_size_bytes, 1);
    EXPECT_EQ(artifact(upper)->file_size_bytes, 2);
}

TEST_F(Recording, RoutingThroughAliasesAndNamesNeverCreatesAProject)
{
    // Spelled with a space, while the header below says "m33": neither spaces nor letter case may
    // keep the two apart.
    const int64_t m33 = project("M 33");
    const fs::path a = root / "p/a.xisf", b = root / "p/b.xisf", c = root / "p/c.xisf";
    test::write_xisf(a, {{"OBJECT", "'m33'"}});
    test::write_xisf(b, {{"OBJECT", "'Horsehead'"}});
    test::write_xisf(c, {{"OBJECT", "'Flat Wizard'"}});
    run({a, b, c});
    EXPECT_EQ(artifact(a)->project_id, m33);
    EXPECT_EQ(artifact(b)->project_id, std::nullopt);
    // Neither the unknown "Horsehead" nor "Flat Wizard" has added a project.
    EXPECT_EQ(count("SELECT count(*) FROM project"), 1);

    // An alias confirmed later reaches the unchanged file at the next pass.
    const int64_t horse = project("Barnard 33");
    alias("Horsehead", horse);
    opened.clear();
    run({a, b, c});
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(artifact(b)->project_id, horse);

    // resolve_project_id caches absent answers too, and skips non-targets.
    db::session_scope([&](db::Session& s) {
        std::map<std::string, std::optional<int64_t>> cache;
        EXPECT_EQ(resolve_project_id(s, std::string("M33"), cache), m33);
        EXPECT_EQ(resolve_project_id(s, std::string("NGC 1"), cache), std::nullopt);
        EXPECT_EQ(resolve_project_id(s, std::string("none"), cache), std::nullopt);
        EXPECT_EQ(resolve_project_id(s, std::nullopt, cache), std::nullopt);
        // "M33" and "NGC 1" are held; "none" and the missing object are turned away before the
        // cache.
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_TRUE(cache.count("NGC 1"));
    });
}

TEST_F(Recording, ArtifactsWithoutObjectInheritTheSingleProjectOfTheirRun)
{
    const int64_t m27 = project("M 27");
    // Used both as a folder name and within the master's file name, so master, registered frame
    // and drizzle file share one signature.
    const std::string group = "Light_BIN-1_100x100_EXPOSURE-60.00s_FILTER-Ha_mono";
    const fs::path master = root / ("run/master/master" + group + ".xisf");
    const fs::path registered = root / "run/registered" / group / "f_c_r.xisf";
    const fs::path drizzle = root / "run/registered" / group / "f_c_r.xdrz";
    // Another configuration in the same run: no file of its own signature has a project, so it
    // falls back on the single project of the run.
    const fs::path other_config = root / "run/calibrated/Flat_BIN-1_100x100_FILTER-Ha_mono/flat_c.xisf";
    test::write_xisf(master, {{"OBJECT", "'M 27'"}});
    test::write_xisf(registered, {});
    test::write_file(drizzle, "<xml/>");
    test::write_xisf(other_config, {});
    run({master, registered, drizzle, other_config});
    for (const auto& p : {registered, drizzle, other_config}) {
        auto row = artifact(p);
        EXPECT_EQ(row->project_id, m27) << p;
        ASSERT_TRUE(row->evidence) << p;
        // The note is appended last, after those from the classification.
        EXPECT_EQ(row->evidence->back(), INHERITED) << p;
    }
    auto own = artifact(master);
    EXPECT_EQ(own->project_id, m27);
    // Suffix and name notes alone: a project found through the file's own OBJECT gets no note of
    // inheritance.
    EXPECT_EQ(own->evidence->size(), 2u);

    // The registered frame's own OBJECT resolves later: the note goes.
    const int64_t dumbbell = project("Dumbbell");
    test::write_xisf(registered, {{"OBJECT", "'Dumbbell'"}});
    // Moves the time on explicitly, so the rewrite is noticed however coarse the file clock is.
    test::set_mtime_ns(registered, test::mtime_ns(registered) + 1000);
    run({master, registered, drizzle, other_config});
    auto row = artifact(registered);
    EXPECT_EQ(row->project_id, dumbbell);
    EXPECT_EQ(row->evidence->size(), 1u);
    // Now the run holds two projects: the drizzle file still follows its own
    // configuration, the flat (another configuration, no project) has two candidates.
    EXPECT_EQ(artifact(drizzle)->project_id, std::nullopt);  // (run, signature) holds M 27 and Dumbbell
    EXPECT_EQ(artifact(other_config)->project_id, std::nullopt);
    // The note is withdrawn together with the inherited project.
    EXPECT_EQ(artifact(other_config)->evidence->size(), 1u);

    // The pass has already settled the routing, so going over it again changes nothing.
    db::session_scope([&](db::Session& s) { EXPECT_EQ(reroute_projects(s), 0); });
}

TEST_F(Recording, MasterCountsComeFromTheirOwnRunsLogs)
{
    // The same name in three runs: a count looked up by file name alone would mix them up.
    const std::string name = "masterLight_BIN-1_10x10_EXPOSURE-60.00s_FILTER-L_mono.xisf";
    const fs::path one = root / "one/master" / name, two = root / "two/master" / name,
                   three = root / "three/master" / name;
    for (const auto& p : {one, two, three}) test::write_xisf(p, {});
    // The folder in the log line does not exist here; the match rests on the file name and on the
    // run that holds the log.
    test::write_file(root / "one/logs/a.log",
                     "Fast integration completed (10 of 12 integrated): master Light saved at path /x/master/" + name +
                         "\n");
    test::write_file(root / "one/logs/b.log",
                     "[t] Fast integration completed (11 of 12 integrated): master Light saved at path /z/" + name +
                         "\n");
    test::write_file(root / "two/logs/a.log",
                     "Fast integration completed (388 of 390 integrated): master Light saved at path /y/" + name +
                         "\n");
    // Its count of 1 would show up below if files other than .log were read.
    test::write_file(root / "two/logs/ignored.txt",
                     "Fast integration completed (1 of 1 integrated): master Light saved at path /y/" + name + "\n");
    run({one, two, three});
    EXPECT_EQ(artifact(one)->master_frame_count, 11);  // the later log wins
    // The number integrated, 388, and not the 390 offered.
    EXPECT_EQ(artifact(two)->master_frame_count, 388);
    EXPECT_EQ(artifact(three)->master_frame_count, std::nullopt);  // no logs folder
}

}  // namespace

namespace {

TEST_F(Recording, AnExposureTokenThatIsNoNumberDoesNotEndThePass)
{
    // The exposure token is made up of dots, characters that may occur in a number but give none
    // here.
    const fs::path odd = root / "r/registered/Light_BIN-1_4x3_EXPOSURE-..s_FILTER-L_mono/f.xisf";
    const fs::path fine = root / "r/registered/Light_BIN-1_4x3_EXPOSURE-2.5s_mono/g.xisf";
    test::write_xisf(odd, {});
    test::write_xisf(fine, {});
    auto tally = run({odd, fine});
    EXPECT_EQ(tally.described, 2);
    EXPECT_EQ(artifact(odd)->pipeline_stage, "registered");
    // 2.5 keeps its fraction, and the missing filter token becomes filtNone.
    EXPECT_EQ(artifact(fine)->config_signature, "light|bin1|4x3|exp2.5|filtNone");
}

}  // namespace
