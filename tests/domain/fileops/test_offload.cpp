// Offload of working copies on real files: which runs are offered, where
// their copies are parked, what blocks a plan, and runs and undos that move
// pipeline artifacts (never frames) with the catalogue following.
#include "domain/fileops/offload.h"

#include "domain/fileops/file_output.h"

#include "domain/ingest/volumes.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace off = keldary::file_ops::offload;
namespace fs = std::filesystem;

namespace {

// Works on a fresh data home with one storage location. SetUp must have filled location and mount
// before add or rel is used. add puts a file on disk and its row in the catalogue, offered and
// plan then ask the code under test, and artifact_paths reads back where the catalogue places the
// artifacts.
class OffloadDisk : public ::testing::Test {
protected:
    // Members are initialised in declaration order and canonical needs an existing path, so home
    // has to stay above base, and base above disk and parked.
    test::TempDataHome home;
    fs::path base = fs::canonical(home.root());
    fs::path disk = base / "Disk";
    fs::path parked = base / "Parked";
    int64_t location = 0;
    fs::path mount;

    void SetUp() override
    {
        // Created first, because the volume lookup below is given this path.
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            const auto loc = volumes::get_or_create_storage_location(s, volumes::volume_info(disk.string()));
            location = loc.id;
            // value() throws when the location came back without a mount, which stops the test
            // here instead of building wrong relative paths later.
            mount = loc.last_known_mount.value();
        });
    }

    // Catalogue paths are relative to the volume's mount, not to the disk folder. On an ordinary
    // machine rel("proc/run") therefore also carries the folders leading down to the temporary
    // home, which is why expectations are built with rel and not written out.
    std::string rel(const std::string& below_disk)
    {
        return volumes::relative_path((disk / below_disk).string(), mount);
    }

    // A processing file below the disk folder; `described` false leaves it unread.
    int64_t add(const std::string& path, const std::optional<std::string>& stage, const std::string& signature = "sig",
                const std::string& content = "pixels", bool described = true, bool write = true)
    {
        // With write false the row is still made, size included, so the catalogue claims a file
        // the disk does not have.
        if (write) test::write_file(disk / path, content);
        return db::session_scope([&](db::Session& s) {
            db::PipelineArtifact a;
            a.storage_location_id = location;
            a.relative_path = rel(path);
            a.file_name = fs::path(path).filename().string();
            a.file_size_bytes = int64_t(content.size());
            // An absent stage compares unequal to "master", so a file without a stage is stored as
            // intermediate.
            a.kind = stage == "master" ? "master" : "intermediate";
            a.pipeline_stage = stage;
            a.config_signature = signature;
            if (described) a.described_at = "2026-01-01T00:00:00+00:00";
            db::insert(s, a);
            // insert fills in the id, so it has to be read afterwards. Tests use it to delete the
            // row or to look up its path.
            return a.id;
        });
    }

    std::vector<off::OffloadGroup> offered()
    {
        return db::session_scope([](db::Session& s) { return off::groups(s); });
    }
    // Chooses every run on offer. The keys come from one unit of work and build_plan reads the
    // runs again in a second one, so a change made between two calls of plan shows up in the later
    // result.
    off::OffloadPlan plan(const fs::path& root)
    {
        std::set<std::string> keys;
        for (const auto& g : offered()) keys.insert(g.key);
        return db::session_scope([&](db::Session& s) { return off::build_plan(s, keys, root); });
    }
    // Where the catalogue puts each artifact.
    std::map<int64_t, fs::path> artifact_paths()
    {
        return db::session_scope([](db::Session& s) {
            std::map<int64_t, fs::path> out;
            auto& st = s.prepare("SELECT a.id, a.relative_path, l.last_known_mount FROM pipeline_artifact a "
                                 "JOIN storage_location l ON l.id = a.storage_location_id");
            while (st.step()) out[st.get_int(0)] = absolute_source(st.get_text(1), st.get_opt_text(2));
            // prepare hands out a reference to a statement the session keeps, so it is reset here
            // rather than destroyed.
            st.reset();
            return out;
        });
    }
};

// The run's own path decides how much is kept. "Processing/M 31/run-1" loses "Processing" and
// parks under "M 31/run-1", while a run of one segment keeps that one.
TEST(OffloadParkedPath, KeepsTheRunsLastTwoSegmentsAndWhatLiesBelow)
{
    struct Case {
        std::string run, path, parked;
    };
    // The last case has an empty run: even the step folder "calibrated" is dropped and the bare
    // file name remains. Two step folders can then claim one target, as the test at the volume
    // root shows.
    for (const Case& c : std::vector<Case>{
             {"Processing/M 31/run-1", "Processing/M 31/run-1/calibrated/light/a.xisf",
              "M 31/run-1/calibrated/light/a.xisf"},
             {"run-1", "run-1/registered/a.xisf", "run-1/registered/a.xisf"},
             {"", "calibrated/a.xisf", "a.xisf"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(off::parked_path(c.run, c.path), fs::path(c.parked));
    }
}

// Walks one run folder through its states in order. Each step undoes or builds on the one before,
// so the blocks cannot be reordered freely.
TEST_F(OffloadDisk, OfferedRunsAndBlockedPlans)
{
    add("proc/run/master/m.xisf", "master");
    add("proc/run/calibrated/a.xisf", "calibrated");
    add("proc/run/registered/a.xisf", "registered");
    // A second configuration of the same run: a second group.
    add("proc/run/master/m2.xisf", "master", "sig2");
    // The second configuration has one working copy, so a plan over both groups holds 2 + 1 = 3
    // items.
    add("proc/run/calibrated/b.xisf", "calibrated", "sig2");
    // Working copies without a master: nothing to offer.
    add("other/calibrated/x.xisf", "calibrated");
    auto groups = offered();
    // Grouping goes by run and signature together: "proc/run" yields two groups, and "other",
    // which has no master, yields none.
    ASSERT_EQ(groups.size(), 2u);
    const std::string run = rel("proc/run");
    EXPECT_EQ(groups[0].key, off::group_key(run, "sig"));
    // The master is not counted. Three files carry this signature, and two of them are working
    // copies that could be parked.
    EXPECT_EQ(groups[0].files, 2);
    EXPECT_EQ(groups[0].stages, (std::vector<std::string>{"calibrated", "registered"}));
    EXPECT_EQ(groups[0].master_files, std::vector<std::string>{"m.xisf"});

    // An undescribed file in the run folder: the run is not judged.
    const int64_t unread = add("proc/run/calibrated/c.xisf", std::nullopt, "sig", "?", false);
    // The unread file carries "sig", yet the "sig2" group disappears as well, because both
    // configurations share the run folder.
    EXPECT_TRUE(offered().empty());
    // Deletes the row and leaves c.xisf on disk. The plan below still has three items, so it
    // follows the catalogue and not the folder listing.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM pipeline_artifact WHERE id = ?", unread); });

    off::OffloadPlan p = plan(parked);
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_TRUE(p.can_execute());
    // The parent of "proc/run" is "proc", so the first item parks as "proc/run/calibrated/a.xisf",
    // whatever folders lie above it on the volume.
    EXPECT_EQ(p.items[0].relative_target, fs::path(rel("proc/run")).parent_path().filename() / "run/calibrated/a.xisf");

    // The catalogue says there is a master; the disk no longer has one.
    fs::remove(disk / "proc/run/master/m.xisf");
    p = plan(parked);
    for (const auto& item : p.items) {
        // Blocking goes by configuration: losing m.xisf stops the two "sig" items, while the
        // "sig2" item stays ready because m2.xisf is still there.
        const bool first_config = item.key == off::group_key(run, "sig");
        EXPECT_EQ(item.status, first_config ? SOURCE_MISSING : READY) << item.source;
        if (first_config) {
            EXPECT_EQ(item.reason, PARK_MASTER_NOT_THERE);
        }
    }
    // One blocked configuration is enough to hold back the whole plan, even with a ready item in
    // it.
    EXPECT_FALSE(p.can_execute());
    test::write_file(disk / "proc/run/master/m.xisf", "pixels");

    // A working copy gone blocks too.
    fs::remove(disk / "proc/run/registered/a.xisf");
    p = plan(parked);
    // The items stand as calibrated/a, calibrated/b, registered/a and not group by group, so the
    // missing copy is the last one.
    EXPECT_EQ(p.items.back().status, SOURCE_MISSING);
    EXPECT_EQ(p.items.back().reason, PARK_NOT_THERE);

    // A selection that matches no run at all throws. An unknown key beside known ones is
    // tolerated, as the next test shows.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { return off::build_plan(s, {"nothing|x"}, parked); }),
                 off::OffloadError);
}

// The plan over runs read once in the same unit of work is the plan that
// reads them itself, whichever runs are chosen and whatever blocks them.
TEST_F(OffloadDisk, APlanOverTheRunsAlreadyReadEqualsOneReadingThemAgain)
{
    // Run r gets r + 1 calibrated files and a registered file of r + 1 bytes, so the runs differ
    // in count and size. Run 1 lacks its registered file and run 2 its master, which leaves runs 0
    // and 3 unblocked.
    for (int r = 0; r < 4; ++r) {
        const std::string run = "proc/M " + std::to_string(r) + "/run";
        add(run + "/master/m.xisf", "master", "sig", "pixels", true, r != 2);  // run 2's master is gone
        for (int i = 0; i <= r; ++i) add(run + "/calibrated/l" + std::to_string(i) + ".xisf", "calibrated");
        add(run + "/registered/a.xisf", "registered", "sig", std::string(size_t(r + 1), 'x'), true, r != 1);
    }
    const auto all = offered();
    // Runs 1 and 2 are offered despite their missing files; the gaps come to light when a plan is
    // built.
    ASSERT_EQ(all.size(), 4u);
    struct Case {
        std::string name;
        std::set<std::string> keys;
    };
    for (const Case& c : std::vector<Case>{{"every run", {all[0].key, all[1].key, all[2].key, all[3].key}},
                                           {"two runs and one unknown", {all[3].key, all[1].key, "gone|sig"}},
                                           {"one run", {all[2].key}}}) {
        SCOPED_TRACE(c.name);
        db::session_scope([&](db::Session& s) {
            const off::OffloadPlan reread = off::build_plan(s, c.keys, parked);
            // The runs are read in the same session as the plan they are compared with, so both
            // see one state of the catalogue.
            const off::OffloadPlan once = off::build_plan(s, off::groups(s), c.keys, parked);
            EXPECT_EQ(once.groups, reread.groups);
            EXPECT_EQ(once.items, reread.items);
            EXPECT_EQ(once.root, reread.root);
            EXPECT_EQ(once.root_issue, reread.root_issue);
            EXPECT_EQ(once.frees_archive, reread.frees_archive);
            // Keeps the comparison from passing on two empty plans.
            EXPECT_FALSE(once.items.empty());
        });
    }
    EXPECT_THROW(db::session_scope([&](db::Session& s) { return off::build_plan(s, all, {"nothing|x"}, parked); }),
                 off::OffloadError);
}

TEST_F(OffloadDisk, RunMovesArtifactsNotFramesAndUndoBringsTheRunBack)
{
    const int64_t master = add("proc/run/master/m.xisf", "master");
    const int64_t a = add("proc/run/calibrated/a.xisf", "calibrated", "sig", "working copy a");
    const int64_t b = add("proc/run/registered/a.xisf", "registered", "sig", "working copy b");
    // A frame whose id is one of the artifacts' ids must not follow them.
    db::session_scope([&](db::Session& s) {
        db::Frame f;
        f.storage_location_id = location;
        f.relative_path = "frames/keep.fits";
        db::insert(s, f);
        // Gives the frame the id of artifact a, so an update that reached the frame table by
        // artifact id would change this row and be noticed.
        s.execute("UPDATE frame SET id = ? WHERE id = ?", a, f.id);
    });
    const auto frames_before = test::catalogue_paths();
    const auto before = artifact_paths();
    const auto tree_before = test::tree_hashes(disk);

    test::SecondVolume second(home.root());
    // With a second volume the files cross file systems; without one they stay on the same volume.
    // The expectations on frees_archive and on the recorded hash depend on which case applies.
    const fs::path root = second.available() ? second.path() / "Parked" : parked;
    const off::OffloadPlan p = plan(root);
    ASSERT_TRUE(p.can_execute());
    EXPECT_EQ(p.frees_archive, second.available());
    const Manifest m = db::session_scope([&](db::Session& s) { return off::execute(s, p); });
    EXPECT_EQ(m.run_kind(), OFFLOAD);
    EXPECT_EQ(m.run().at("runs"), Json::array({rel("proc/run")}));
    // Three artifacts were catalogued but two lines are expected, because the master stays in the
    // run folder.
    ASSERT_EQ(m.moves().size(), 2u);
    for (const MoveRecord& line : m.moves()) {
        EXPECT_EQ(line.operation, "offload");
        if (second.available()) {
            // Hashes the file at its new place, so the recorded value is checked against what
            // arrived there.
            EXPECT_EQ(line.file_hash, checksums::file_hash(line.target));
        }
    }
    const auto after = artifact_paths();
    EXPECT_EQ(after.at(master), before.at(master));
    EXPECT_EQ(after.at(a), root / off::parked_path(rel("proc/run"), rel("proc/run/calibrated/a.xisf")));
    EXPECT_TRUE(fs::exists(after.at(b)));
    EXPECT_EQ(test::catalogue_paths(), frames_before);
    EXPECT_TRUE(offered().empty());  // the run's working copies are gone from its folder

    const auto restored = db::session_scope([&](db::Session& s) { return off::undo(s, m); });
    EXPECT_EQ(restored, std::make_pair(int64_t(2), int64_t(0)));
    EXPECT_EQ(artifact_paths(), before);
    // Compares the disk folder's tree as a whole, so a leftover or altered file there would show
    // as well as a missing one.
    EXPECT_EQ(test::tree_hashes(disk), tree_before);
    EXPECT_EQ(test::catalogue_paths(), frames_before);
    EXPECT_EQ(offered().size(), 1u);
}

TEST_F(OffloadDisk, StepFoldersAtTheVolumeRootParkByFileName)
{
    // Two working copies of one name directly in step folders at the root
    // of the (test's) volume: stored as root-level paths.
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE storage_location SET last_known_mount = ? WHERE id = ?", disk.string(), location);
    });
    // The fixture's mount must change together with the catalogue row. rel then gives
    // "master/m.xisf" with no folders in front, which makes the run path empty.
    mount = disk;
    add("master/m.xisf", "master");
    add("calibrated/a.xisf", "calibrated");
    add("registered/a.xisf", "registered");
    const off::OffloadPlan p = plan(parked);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].relative_target, fs::path("a.xisf"));
    // Both copies reduce to "a.xisf". The calibrated one comes first and the registered one is
    // reported as the conflict, so neither can overwrite the other.
    EXPECT_EQ(p.items[1].status, TARGET_CONFLICT);
    EXPECT_EQ(p.items[1].reason, PARK_SAME_TARGET);
}

}  // namespace
