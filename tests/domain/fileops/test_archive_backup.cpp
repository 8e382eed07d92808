// The archive backup on real files: small catalogues whose frames lie on two
// "disks" (folders standing for mounts, one of which can go offline), and the
// scanned capture tree with its calibration for the matcher's sets.
#include "domain/fileops/archive_backup.h"

#include "base/text.h"
#include "domain/calibration/calibration.h"
#include "domain/fileops/move_engine.h"
#include "domain/safety/backup_candidates.h"
#include "domain/safety/safety.h"
#include "fileops_fixture.h"
#include "support/read_only_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Every project holding raw frames, by name: what the safety snapshot offers.
std::vector<BackupCandidate> offered_projects(db::Session& s)
{
    std::vector<BackupCandidate> out;
    // EXISTS tests for raw frames without joining to them, so a project with several raw frames
    // still yields one row. A null processing_origin is what counts as raw here.
    auto& st = s.prepare("SELECT id, name, status FROM project WHERE EXISTS (SELECT 1 FROM frame WHERE "
                         "frame.project_id = project.id AND frame.processing_origin IS NULL) ORDER BY name");
    while (st.step()) {
        // Only id, name and status are filled in. The remaining members keep their defaults, so
        // the plans built from this list do not depend on file counts, sizes or volumes passed in
        // by the caller.
        BackupCandidate c;
        c.project_id = st.get_int(0);
        c.name = st.get_text(1);
        c.status = st.get_text(2);
        out.push_back(c);
    }
    st.reset();
    return out;
}

// Describes one catalogued file. The tests fill it by position, as in {"A", path, "one", "light",
// false}, so the order of the members is part of its use: a new member belongs at the end, with a
// default.
struct FrameSpec {
    std::string disk = "A";  // "A" or "B"
    std::string path;        // relative to the disk
    std::string content;
    std::string type = "light";
    // When false the row is stored without a checksum, so the planner has to judge by the files
    // themselves whether two frames are the same.
    bool with_hash = true;
    std::string project = "M 31";
    // Used twice: as the date of the observing session and as the date part of the frame's capture
    // time.
    std::string night = "2026-08-07";
    std::string filter = "Ha";
};

// A catalogue of hand-made frames on two disks.
class SmallArchive {
public:
    // Must be declared before the paths below. Members are initialised in order of declaration,
    // and base is computed from this folder.
    test::TempDataHome home;
    // Canonical, so that a symbolic link in the temporary folder's path cannot make equal places
    // compare as different paths.
    fs::path base = fs::canonical(home.root());
    fs::path disk_a = base / "DiskA";
    fs::path disk_b = base / "DiskB";
    // Only a path at this point. The constructor does not create the folder, which lets a test
    // check that a refused backup left nothing behind.
    fs::path dest = base / "Backup";

    // Creates the two folders and registers each as a storage location whose last known mount is
    // that folder. The new ids go into locations, where add() looks them up by the disk's letter.
    SmallArchive()
    {
        fs::create_directories(disk_a);
        fs::create_directories(disk_b);
        db::session_scope([&](db::Session& s) {
            for (auto [name, mount] : {std::pair{"A", disk_a}, std::pair{"B", disk_b}}) {
                db::StorageLocation loc;
                loc.label = std::string("Disk ") + name;
                loc.volume_id = std::string("vol-") + name;
                loc.last_known_mount = mount.string();
                db::insert(s, loc);
                locations[name] = loc.id;
            }
        });
    }

    // Writes the file first and then its catalogue row, so size and checksum describe what is
    // really on disk. Returns the id of the new frame. Since it writes to the disk's folder, call
    // it before take_offline() for that disk.
    int64_t add(const FrameSpec& f)
    {
        const fs::path file = (f.disk == "A" ? disk_a : disk_b) / f.path;
        test::write_file(file, f.content);
        const std::string hash = checksums::file_hash(file);
        return db::session_scope([&](db::Session& s) {
            db::Frame row;
            row.storage_location_id = locations.at(f.disk);
            row.relative_path = f.path;
            row.file_name = fs::path(f.path).filename().string();
            row.file_size_bytes = int64_t(f.content.size());
            // The checksum is computed in either case but stored only on request. Without it the
            // column stays null.
            if (f.with_hash) row.file_hash = hash;
            row.frame_type = f.type;
            row.filter = f.filter;
            // Exposure, instrument and telescope are the same for every frame, so frames differ
            // only in what the FrameSpec states.
            row.exposure_seconds = 300.0;
            row.instrument = "Cam";
            row.telescope = "Scope";
            row.captured_at = f.night + "T22:00:00+00:00";
            // An empty project name leaves both project and session unset, giving a frame that
            // belongs to no project.
            if (!f.project.empty()) {
                row.project_id = project(s, f.project);
                row.session_id = session(s, *row.project_id, f.night);
            }
            db::insert(s, row);
            return row.id;
        });
    }

    // Renames the folder while the catalogue row keeps the old mount path. The frames stay
    // catalogued, but their files can no longer be found where the catalogue says they are.
    void take_offline(const std::string& disk)
    {
        fs::rename(disk == "A" ? disk_a : disk_b, base / ("offline-" + disk));
    }

    // Each call opens a session of its own and plans anew from the catalogue and the disks. Tests
    // rely on this when they change a file and call it again to see the difference. Without ids,
    // every offered project is planned.
    BackupPlan plan(const std::optional<std::set<int64_t>>& ids = std::nullopt,
                    const std::string& layout = LAYOUT_ARCHIVE, bool calibration = true)
    {
        return db::session_scope(
            [&](db::Session& s) { return build_plan(s, offered_projects(s), ids, dest, layout, calibration); });
    }

    // Storage location ids by disk letter, filled by the constructor. Public because a test needs
    // them to register a scan root.
    std::map<std::string, int64_t> locations;

private:
    // Looks the project up by name and inserts it only if it is absent, so frames given the same
    // name share one project row.
    int64_t project(db::Session& s, const std::string& name)
    {
        if (auto id = s.scalar_int("SELECT id FROM project WHERE name = ?", name)) return *id;
        db::Project p;
        p.name = name;
        db::insert(s, p);
        return p.id;
    }
    // A session is identified by project and date together: two projects photographed on the same
    // night get separate rows.
    int64_t session(db::Session& s, int64_t project_id, const std::string& night)
    {
        if (auto id =
                s.scalar_int("SELECT id FROM session WHERE project_id = ? AND session_date = ?", project_id, night))
            return *id;
        db::ObservingSession o;
        o.project_id = project_id;
        o.session_date = night;
        db::insert(s, o);
        return o.id;
    }
};

// Keeps the order of the plan's items, so a comparison with an expected list checks their number
// and order as well as their statuses.
std::vector<std::string> statuses(const BackupPlan& plan)
{
    std::vector<std::string> out;
    for (const auto& item : plan.items) out.push_back(item.status);
    return out;
}

// Returns a reference into the plan, which must therefore outlive the result. A frame that is not
// planned throws, so a test cannot go on with the wrong item.
const BackupItem& item_of(const BackupPlan& plan, int64_t frame_id)
{
    for (const auto& item : plan.items)
        if (item.frame_id == frame_id) return item;
    throw std::runtime_error("frame " + std::to_string(frame_id) + " is not planned");
}

// ---- The plan over small catalogues

struct PlanCase {
    // Also becomes the suffix of the generated test's name, so it has to be unique and made of
    // letters, digits and underscores.
    std::string name;
    std::vector<FrameSpec> frames;
    std::string offline;  // a disk taken offline after cataloguing
    // One status for each planned item, in plan order. Frames merged into another item as copies
    // of the same file get no entry.
    std::vector<std::string> expected;
    bool executable = true;
    // When empty, the test does not look at the blocked items. Otherwise it is the reason expected
    // on the first of them.
    std::string blocked_reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase. It makes a failure show the case's name instead of a dump of the object's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

std::vector<PlanCase> plan_cases()
{
    // The same relative path on both disks leads to the same target. In the first case four frames
    // give two items, because the copies on A and B have equal checksums. "uno" is as long as
    // "one", so in the conflict cases the size cannot tell the two files apart: the checksum or
    // the content has to.
    const std::string a = "Projects/M31/L_001.fits", b = "Projects/M31/L_002.fits";
    return {
        {"project_on_two_volumes_both_online",
         {{"A", a, "one"}, {"A", b, "two"}, {"B", a, "one"}, {"B", b, "two"}},
         "",
         {READY, READY}},
        {"project_on_two_volumes_one_offline",
         {{"A", a, "one"}, {"A", b, "two"}, {"B", a, "one"}, {"B", b, "two"}},
         "B",
         {READY, READY}},
        {"first_copy_offline_second_taken", {{"A", a, "one"}, {"B", "Other/L_001.fits", "one"}}, "A", {READY}},
        {"only_copy_offline",
         {{"A", a, "one"}, {"B", b, "two"}},
         "B",
         {READY, SOURCE_MISSING},
         false,
         REASON_NOT_REACHABLE},
        {"no_checksum_identical_content_same_target",
         {{"A", a, "one", "light", false}, {"B", a, "one", "light", false}},
         "",
         {READY}},
        {"no_checksum_different_content_same_target",
         {{"A", a, "one", "light", false}, {"B", a, "uno", "light", false}},
         "",
         {READY, TARGET_CONFLICT},
         false,
         REASON_SAME_TARGET},
        {"different_checksums_same_target",
         {{"A", a, "one"}, {"B", a, "uno"}},
         "",
         {READY, TARGET_CONFLICT},
         false,
         REASON_SAME_TARGET},
        {"targets_differing_only_in_case",
         {{"A", a, "one", "light", false}, {"A", "Projects/M31/l_001.FITS", "uno", "light", false}},
         "",
         {READY, TARGET_CONFLICT},
         false,
         REASON_SAME_TARGET},
        {"one_file_in_two_projects_is_copied_for_each",
         {{"A", a, "one"}, {"B", a, "one", "light", true, "NGC 7000"}},
         "",
         {READY, READY}},
        {"master_without_origin_is_unplaceable_and_does_not_block",
         {{"A", a, "one"}, {"A", "Masters/master.fits", "m", "master"}},
         "",
         {UNPLACEABLE, READY}},  // items in query order: "Masters/…" sorts before "Projects/…"
    };
}

class BackupPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BackupPlanCases, OneItemPerFileAndOnlyRealBlockers)
{
    const PlanCase& c = GetParam();
    SmallArchive archive;
    for (const auto& f : c.frames) archive.add(f);
    // Must follow the loop above: add() writes and reads each file, so the disk can go away only
    // once its frames are catalogued.
    if (!c.offline.empty()) archive.take_offline(c.offline);
    const BackupPlan plan = archive.plan();
    EXPECT_EQ(statuses(plan), c.expected);
    EXPECT_EQ(plan.can_execute(), c.executable);
    if (!c.blocked_reason.empty()) {
        // An assertion that ends the test, because calling front() on an empty list is undefined.
        ASSERT_FALSE(plan.blocked_items().empty());
        EXPECT_EQ(plan.blocked_items().front().reason, c.blocked_reason);
    }
    for (const auto& item : plan.items) {
        // An unplaceable item has no place in the backup tree, so its target simply repeats its
        // source. For all other items the target must be the plan's root joined with the relative
        // target.
        if (item.status == UNPLACEABLE) {
            EXPECT_EQ(item.target, item.source);
            continue;
        }
        EXPECT_EQ(item.target, plan.root / item.relative_target);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupPlanCases, ::testing::ValuesIn(plan_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(BackupPlan, TheCopyItTakesIsOneThatCanBeReadNow)
{
    SmallArchive archive;
    archive.add({"A", "Projects/M31/L_001.fits", "one"});
    const int64_t on_b = archive.add({"B", "Elsewhere/L_001.fits", "one"});
    // The copy on A was catalogued first and is now out of reach. The plan must describe the copy
    // on B throughout: its frame id, its size of 3 bytes for "one", and its checksum.
    archive.take_offline("A");
    const BackupPlan plan = archive.plan();
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].frame_id, on_b);
    EXPECT_EQ(plan.items[0].size_bytes, 3);
    EXPECT_TRUE(plan.items[0].file_hash.has_value());
}

TEST(BackupPlan, RefusesUnknownLayoutAndEmptySelection)
{
    SmallArchive archive;
    archive.add({"A", "L_001.fits", "one"});
    // Written as try and catch because the message and kind are checked too, which EXPECT_THROW
    // alone cannot do. FAIL() covers the case where nothing is thrown.
    try {
        archive.plan(std::nullopt, "flat");
        FAIL() << "no error";
    } catch (const BackupError& e) {
        EXPECT_EQ(e.message(), "unknown backup layout: flat");
        EXPECT_EQ(e.kind(), "BackupError");
    }
    EXPECT_THROW(
        {
            try {
                // No project in this fresh catalogue has the id 999, so narrowing the offered
                // projects to this set leaves none.
                archive.plan(std::set<int64_t>{999});
            } catch (const BackupError& e) {
                EXPECT_EQ(e.message(), "no project selected");
                // Thrown again after the message has been checked, because the surrounding
                // EXPECT_THROW has to see the exception itself.
                throw;
            }
        },
        BackupError);
}

TEST(BackupPlan, LayoutsPlaceProjectFilesByTheirRule)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    const BackupPlan by_archive = archive.plan();
    const BackupPlan by_project = archive.plan(std::nullopt, LAYOUT_PROJECT);
    ASSERT_EQ(by_archive.items.size(), 1u);
    ASSERT_EQ(by_project.items.size(), 1u);
    // The first component of the relative target tells the layouts apart: the archive layout
    // starts with "Projects", the project layout with the project's own name. The source folder
    // "raw" decides neither.
    EXPECT_EQ(by_archive.items[0].relative_target.begin()->string(), "Projects");
    EXPECT_EQ(by_project.items[0].relative_target.begin()->string(), "M 31");
    EXPECT_EQ(by_project.items[0].relative_target.filename(), "L_001.fits");
}

TEST(BackupPlan, AnIdenticalCopyAtEveryTargetLeavesNothingToWrite)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"A", "raw/L_002.fits", "two"});
    const BackupPlan first = archive.plan();
    // The copies are made by hand, not by execute(), so no manifest exists for them. The second
    // plan can recognise them only from the files it finds at the targets.
    for (const auto& item : first.items) {
        fs::create_directories(item.target.parent_path());
        fs::copy_file(item.source, item.target);
    }
    const BackupPlan again = archive.plan();
    EXPECT_EQ(statuses(again), (std::vector<std::string>{ALREADY_PRESENT, ALREADY_PRESENT}));
    EXPECT_EQ(again.already_present(), 2);
    EXPECT_EQ(again.required_bytes(), 0);
    // Nothing is blocked here. The plan still cannot be executed, because it has no ready item
    // left to write.
    EXPECT_FALSE(again.can_execute());

    // One byte changed at a target: a different file sits there.
    test::write_file(first.items[0].target, "ONE");
    // "ONE" and "one" are both 3 bytes long, so equal size must not be enough to count a target as
    // already present. The content has to be compared.
    const BackupPlan changed = archive.plan();
    EXPECT_EQ(changed.items[0].status, TARGET_CONFLICT);
    EXPECT_EQ(changed.items[0].reason, REASON_OCCUPIED);
}

TEST(BackupPlan, DestinationInsideAScannedFolderCannotBeWritten)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    // Registers a scan root on disk A. The plan below then aims at a folder on that same disk.
    db::session_scope([&](db::Session& s) {
        db::ScanRoot root;
        root.storage_location_id = archive.locations.at("A");
        root.relative_path = "";
        root.first_scanned_at = root.last_scanned_at = "2026-01-01T00:00:00+00:00";
        db::insert(s, root);
    });
    // Calls build_plan directly because archive.plan() uses the fixture's own destination, which
    // lies beside the two disks rather than inside one.
    const BackupPlan plan = db::session_scope(
        [&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, archive.disk_a / "Backup"); });
    EXPECT_EQ(plan.root_issue, "the destination is inside a scanned capture folder");
    // The item itself stays ready. The obstacle belongs to the plan as a whole, so can_execute()
    // has to consider root_issue besides the item statuses.
    EXPECT_EQ(plan.ready_items().size(), 1u);
    EXPECT_FALSE(plan.can_execute());
}

// A destination the program may not make or write is found by the plan,
// before any file is tried, as the room on it is.
TEST(BackupPlan, ADestinationThatCannotBeMadeOrWrittenIsFoundBeforeAnyFile)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    const fs::path locked = archive.base / "Locked";
    fs::create_directories(locked);
    test::write_file(archive.base / "a file", "not a folder");
    // Keeps the folder read-only through a mount. Where that mount cannot be made, mounted() is
    // false and the cases that need it are left out.
    test::ReadOnlyFolder read_only(locked);
    struct Case {
        const char* name;
        fs::path destination;
        bool needs_mount;
        // The issue expected, or none. It names the folder that stands in the way, which is an
        // existing parent when the destination is still to be made, and the system's error text.
        // The last member is true when a folder had to be made and false when the destination
        // already exists.
        std::optional<FolderWriteIssue> issue;
    } cases[] = {
        {"a folder that can be made", archive.base / "New" / "Backup", false, std::nullopt},
        {"a file where the folder should be made", archive.base / "a file" / "Backup", false,
         FolderWriteIssue{archive.base / "a file", std::strerror(ENOTDIR), true}},
        {"a folder to make on a read-only drive", locked / "Backup", true,
         FolderWriteIssue{locked, std::strerror(EROFS), true}},
        {"an existing folder on a read-only drive", locked, true,
         FolderWriteIssue{locked, std::strerror(EROFS), false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips this case alone with continue. GTEST_SKIP would end the whole test, including the
        // cases that need no mount.
        if (c.needs_mount && !read_only.mounted()) {
            std::cout << "skipped \"" << c.name << "\": " << read_only.reason() << "\n";
            continue;
        }
        const BackupPlan plan = db::session_scope(
            [&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, c.destination); });
        EXPECT_EQ(plan.write_issue, c.issue);
        // The source is fine in every case, so the item stays ready. Only write_issue separates a
        // plan that can run from one that cannot.
        EXPECT_EQ(plan.ready_count(), 1);
        EXPECT_EQ(plan.can_execute(), !c.issue);
        if (!c.issue) continue;
        // execute() must refuse such a plan by itself and not rely on the caller having asked
        // can_execute() first.
        EXPECT_THROW(execute(plan), BackupError);
        EXPECT_FALSE(fs::exists(c.destination / "M 31")) << "no file was tried";
    }
    EXPECT_FALSE(fs::exists(archive.base / "New")) << "looking made nothing";
}

TEST(BackupPlan, DerivedFiguresFollowTheItems)
{
    // Built by hand without catalogue or disk, so the figures below follow from the items alone.
    BackupPlan plan;
    auto item = [](std::string status, int64_t size, std::string rel, std::optional<int64_t> project) {
        BackupItem i;
        i.status = std::move(status);
        i.size_bytes = size;
        i.relative_target = rel;
        i.project_id = project;
        return i;
    };
    // Only ready items need room: 10 + 5 = 15 bytes, without the 7 and the 3. Three items carry a
    // project id and count as project items. The one without counts as calibration, whatever its
    // status.
    plan.items = {item(READY, 10, "b/x.fits", 1), item(READY, 5, "a/y.fits", 1), item(UNPLACEABLE, 7, "z.fits", 1),
                  item(ALREADY_PRESENT, 3, "b/w.fits", std::nullopt)};
    EXPECT_EQ(plan.required_bytes(), 15);
    EXPECT_EQ(plan.project_items(), 3);
    EXPECT_EQ(plan.calibration_items(), 1);
    // With the free space unknown there is no answer, and an unknown answer does not stop the plan
    // from running.
    EXPECT_EQ(plan.enough_space(), std::nullopt);
    EXPECT_TRUE(plan.can_execute());
    // The boundary: 15 bytes free for 15 required is enough, while 14 is one byte short and blocks
    // the plan.
    plan.free_bytes = 15;
    EXPECT_EQ(plan.enough_space(), true);
    plan.free_bytes = 14;
    EXPECT_EQ(plan.enough_space(), false);
    EXPECT_FALSE(plan.can_execute());
    // Cleared so that lack of space cannot be the cause when the last check expects a plan that
    // cannot be executed.
    plan.free_bytes.reset();
    // Groups come sorted by folder although an item in "b" was listed first. The unplaceable
    // z.fits appears in no group, while the file already present still counts in "b", which makes
    // two there.
    const auto groups = plan.by_target_directory();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "a");
    EXPECT_EQ(groups[1].first, "b");
    EXPECT_EQ(groups[1].second.size(), 2u);
    // One conflict stops the whole plan even though ready items remain, unlike the unplaceable
    // item above, which did not.
    plan.items.push_back(item(TARGET_CONFLICT, 1, "c/q.fits", 2));
    EXPECT_FALSE(plan.can_execute());
}

// ---- Writing

std::vector<std::string> line_kinds(const fs::path& manifest)
{
    std::vector<std::string> out;
    // A line without a "kind" field is taken to be the header that describes the run, hence the
    // default.
    for (const auto& line : read_manifest_lines(manifest).lines) out.push_back(line.value("kind", "run"));
    return out;
}

TEST(BackupWrite, WritesVerifiedCopiesAndLeavesArchiveAndCatalogueAlone)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"A", "raw/L_002.fits", "two"});
    archive.add({"B", "raw/L_001.fits", "one"});
    archive.take_offline("B");
    // Taken after cataloguing and before the run, so that the comparison at the end shows whether
    // the backup changed any frame in the catalogue.
    const auto before = test::frame_states();
    const BackupPlan plan = archive.plan();
    ASSERT_TRUE(plan.can_execute());
    std::vector<int64_t> progress;
    const Manifest manifest = execute(plan, [&](int64_t current, int64_t total, const BackupItem&) {
        progress.push_back(current);
        // Three frames are catalogued but only two files are to be written: the copy on B has the
        // same content and target as L_001 on A.
        EXPECT_EQ(total, 2);
    });
    EXPECT_EQ(progress, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(manifest.run_kind(), ARCHIVE_BACKUP);
    EXPECT_EQ(manifest.run().value("layout", ""), "archive");
    EXPECT_EQ(manifest.run()["projects"], Json::array({"M 31"}));
    EXPECT_EQ(manifest.run()["with_calibration"], true);
    // Each file leaves two lines, "begin" before "move", and "end" closes the run. A "begin" with
    // no outcome after it would therefore mark a file the run was interrupted on.
    EXPECT_EQ(line_kinds(manifest.path()), (std::vector<std::string>{"run", "begin", "move", "begin", "move", "end"}));
    for (const MoveRecord& m : manifest.moves()) {
        EXPECT_EQ(m.operation, OP_COPY_VERIFY);
        EXPECT_EQ(checksums::file_hash(m.target), *m.file_hash);
        // The source must still exist with its checksum unchanged, since this operation copies and
        // does not move.
        EXPECT_EQ(checksums::file_hash(m.source), *m.file_hash);
    }
    EXPECT_TRUE(test::partial_files(archive.dest).empty());
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_TRUE(manifest_settled(manifest.path()));
}

TEST(BackupWrite, ADamagedSourceIsReportedNotCopied)
{
    SmallArchive archive;
    const int64_t rotten = archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"A", "raw/L_002.fits", "two"});
    // The file changes after its checksum was recorded (same size: bit rot).
    test::write_file(archive.disk_a / "raw/L_001.fits", "onf");
    // The plan still calls the damaged file ready, as its size has not changed. The mismatch with
    // the recorded checksum comes to light when execute() copies it.
    const BackupPlan plan = archive.plan();
    ASSERT_TRUE(plan.can_execute());
    const Manifest manifest = execute(plan);
    ASSERT_EQ(manifest.failures().size(), 1u);
    EXPECT_EQ(manifest.failures()[0].frame_id, rotten);
    EXPECT_NE(manifest.failures()[0].error.find(REASON_SOURCE_ROT), std::string::npos);
    // The damaged content must not reach the backup under its final name, nor stay behind as a
    // partial file. The healthy file is still written.
    EXPECT_FALSE(fs::exists(item_of(plan, rotten).target));
    EXPECT_EQ(manifest.moves().size(), 1u);
    EXPECT_TRUE(test::partial_files(archive.dest).empty());
    // Read back from the file on disk, so this checks that the failure was recorded there and not
    // just in the returned object.
    const auto summary = summarise_manifest(manifest.path());
    EXPECT_EQ(summary.moves, 1);
    EXPECT_EQ(summary.failures, 1);
}

TEST(BackupWrite, ATargetThatAppearedIsNeverOverwritten)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"A", "raw/L_002.fits", "two"});
    const BackupPlan plan = archive.plan();
    // Written after planning, so the plan still holds this item as ready. execute() has to notice
    // the file when it comes to write the target.
    test::write_file(plan.items[0].target, "someone else's");
    const Manifest manifest = execute(plan);
    ASSERT_EQ(manifest.failures().size(), 1u);
    // rfind with position 0 tests whether the text starts with this prefix. The rest of the
    // message is left open.
    EXPECT_EQ(manifest.failures()[0].error.rfind("FileExistsError: ", 0), 0u) << manifest.failures()[0].error;
    EXPECT_EQ(test::read_file(plan.items[0].target), "someone else's");
    EXPECT_EQ(manifest.moves().size(), 1u);
}

TEST(BackupWrite, AnUnwritablePlanWritesNothing)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"B", "raw/L_002.fits", "two"});
    // L_002 has no copy on A, so its source is now missing. That blocks the whole plan, although
    // L_001 could be copied.
    archive.take_offline("B");
    const BackupPlan plan = archive.plan();
    ASSERT_FALSE(plan.can_execute());
    // The refusal has to come before a manifest is created, so the list must be the same
    // afterwards.
    const auto manifests_before = list_manifests(ARCHIVE_BACKUP);
    try {
        execute(plan);
        FAIL() << "no error";
    } catch (const BackupError& e) {
        EXPECT_EQ(e.message(), "the backup plan is not safe to execute");
    }
    EXPECT_EQ(list_manifests(ARCHIVE_BACKUP), manifests_before);
    EXPECT_FALSE(fs::exists(archive.dest));
}

TEST(BackupWrite, AFolderInTheWayFailsOnlyItsFiles)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    // The other filter matters: it puts this file in a different target folder from the first one.
    // With the same filter both would need the obstructed folder and both would fail.
    archive.add({"A", "raw/L_001b.fits", "one b", "light", true, "M 31", "2026-08-07", "OIII"});
    const BackupPlan plan = archive.plan();
    ASSERT_EQ(plan.ready_items().size(), 2u);
    // A file where the first item's folder must be made.
    test::write_file(plan.items[0].target.parent_path(), "a file, not a folder");
    // The folder of the first item cannot be made because a file bears its name. That must count
    // as a failure of this one item and not end the run.
    const Manifest manifest = execute(plan);
    EXPECT_EQ(manifest.failures().size(), 1u);
    EXPECT_EQ(manifest.moves().size(), 1u);
}

// ---- The scanned capture tree: calibration through the matcher's sets

// The capture tree names the calibration of every night alike (bias_01.fits
// on each night); the backup files a set by what made it match, not by night,
// so two different files would claim one target. Real capture programs put
// the time in the name: so do these.
void name_calibration_by_night(const fs::path&)
{
    const auto paths = test::catalogue_paths();
    db::session_scope([&](db::Session& s) {
        for (const auto& [id, path] : paths) {
            const auto type = s.scalar_text("SELECT frame_type FROM frame WHERE id = ?", id);
            // Lights keep their names, as do frames without a type. What remains is the
            // calibration.
            if (!type || *type == "light") continue;
            // The prefix is the name of the folder two levels up: night/BIAS/bias_01.fits becomes
            // night/BIAS/night_bias_01.fits. Files of the same name from different nights then
            // have different names.
            const fs::path renamed = path.parent_path() /
                (path.parent_path().parent_path().filename().string() + "_" + path.filename().string());
            fs::rename(path, renamed);
            // The catalogue has to follow the rename on disk, or the frame would point to a file
            // that is gone. The folder part of the relative path is kept and only the file name is
            // replaced.
            const fs::path rel = fs::path(s.scalar_text("SELECT relative_path FROM frame WHERE id = ?", id).value());
            s.execute("UPDATE frame SET relative_path = ?, file_name = ? WHERE id = ?",
                      (rel.parent_path() / renamed.filename()).string(), renamed.filename().string(), id);
        }
    });
}

TEST(BackupCalibration, SetsArePlannedOnceAfterTheProjectFiles)
{
    test::ArchiveFixture archive(2);
    const fs::path dest = fs::canonical(archive.home.root()) / "Backup";
    const BackupPlan plan =
        db::session_scope([&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, dest); });
    ASSERT_FALSE(plan.items.empty());
    std::set<int64_t> ids;
    // Set at the first shared calibration item. Any project item found after that breaks the
    // order: project files first, then calibration.
    bool in_calibration = false;
    int64_t last_calibration_id = 0;
    for (const auto& item : plan.items) {
        EXPECT_TRUE(ids.insert(item.frame_id).second) << "frame " << item.frame_id << " planned twice";
        if (item.shared_calibration()) {
            in_calibration = true;
            // Calibration items must come in strictly rising frame id, which also rules out the
            // same frame twice in a row.
            EXPECT_GT(item.frame_id, last_calibration_id);
            last_calibration_id = item.frame_id;
            EXPECT_EQ(item.relative_target.begin()->string(), "Calibration");
        } else {
            EXPECT_FALSE(in_calibration) << "a project item after the calibration items";
        }
    }
    EXPECT_FALSE(plan.needs.empty());
    // Ranks a need for the expected order: missing sets first, then those with too few frames,
    // then the rest.
    auto severity = [](const CalibrationNeed& n) { return n.missing() ? 0 : n.short_() ? 1 : 2; };
    // Comparing neighbours is enough to prove the whole list sorted. Needs of equal severity
    // follow by kind, night and filter, and an absent night or filter is compared as empty text,
    // which sorts first.
    for (size_t i = 1; i < plan.needs.size(); ++i) {
        const auto& a = plan.needs[i - 1];
        const auto& b = plan.needs[i];
        EXPECT_LE(std::make_tuple(severity(a), a.kind, a.night.value_or(""), a.filter.value_or("")),
                  std::make_tuple(severity(b), b.kind, b.night.value_or(""), b.filter.value_or("")));
    }
    int64_t need_frames = 0;
    for (const auto& need : plan.needs) {
        need_frames += need.frames;
        EXPECT_FALSE(need.projects.empty());
        EXPECT_TRUE(
            std::is_sorted(need.projects.begin(), need.projects.end(),
                           [](const std::string& x, const std::string& y) { return casefold(x) < casefold(y); }));
    }
    // The frames counted by the needs must add up to the calibration items planned, so no frame is
    // counted under two needs or left out of the items.
    EXPECT_EQ(need_frames, plan.calibration_items());

    const BackupPlan without = db::session_scope(
        [&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, dest, LAYOUT_ARCHIVE, false); });
    EXPECT_TRUE(without.needs.empty());
    EXPECT_EQ(without.calibration_items(), 0);
    // Leaving out the calibration must not change how many project files are planned.
    EXPECT_EQ(without.project_items(), plan.project_items());
}

TEST(BackupCalibration, ASecondCopyOfADarkIsPlannedOnce)
{
    test::ArchiveFixture archive(2);
    name_calibration_by_night(archive.capture);
    const fs::path dest = fs::canonical(archive.home.root()) / "Backup";
    auto plan_now = [&] {
        return db::session_scope(
            [&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, dest); });
    };
    const BackupPlan first = plan_now();
    std::vector<BackupItem> darks;
    // Collects shared calibration items of any frame type. The first of them serves as the file to
    // be duplicated.
    for (const auto& item : first.items)
        if (item.shared_calibration()) darks.push_back(item);
    if (darks.empty()) GTEST_SKIP() << "the capture tree has no set calibration";
    const BackupItem dark = darks.front();
    // The same dark, copied by the user into a second folder and catalogued.
    const fs::path twin = archive.capture / "Copies" / dark.source.filename();
    fs::create_directories(twin.parent_path());
    fs::copy_file(dark.source, twin);
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, archive.capture, true); });
    // Read again after the scan, so that the twin's new row is included when the checksums are
    // filled in. Equal checksums are what show the two rows to be the same file.
    const auto paths = test::catalogue_paths();
    db::session_scope([&](db::Session& s) {
        for (const auto& [id, path] : paths)
            s.execute("UPDATE frame SET file_hash = ? WHERE id = ?", checksums::file_hash(path), id);
    });
    const BackupPlan again = plan_now();
    int64_t copies = 0;
    for (const auto& item : again.items)
        if (item.shared_calibration() && item.relative_target == dark.relative_target) ++copies;
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(again.blocked_items().empty());
}

// A plan of every project answers each project's lights from one reading of
// the calibration; its needs must be exactly those of each project's lights
// matched on their own: the first of the worst statuses met with its detail,
// the projects drawing on it, and every file of its sets planned once unless
// a project already holds it or another file with its checksum is planned.
TEST(BackupCalibration, NeedsAreThoseOfEachProjectsLightsMatchedAlone)
{
    test::ArchiveFixture archive(2);
    name_calibration_by_night(archive.capture);
    const fs::path dest = fs::canonical(archive.home.root()) / "Backup";
    // The plan and the expected values are worked out in one session, so both read the same
    // catalogue.
    db::session_scope([&](db::Session& s) {
        std::vector<BackupCandidate> projects = offered_projects(s);
        ASSERT_GE(projects.size(), 2u);
        const BackupPlan plan = build_plan(s, projects, std::nullopt, dest);

        using Key = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>, std::optional<double>>;
        struct Expected {
            std::string status, detail;
            std::set<std::string> projects;
        };
        // Mirrors the order of severity the plan uses: a lower rank is worse, with missing below
        // short.
        auto rank = [](const std::string& status) {
            return status == calibration::STATUS_MISSING ? 0 : status == calibration::STATUS_SHORT ? 1 : 2;
        };
        std::map<Key, Expected> expected;
        // set_files gathers the frames of every matched set, and project_files the raw frames that
        // projects hold. The difference between them is what must be planned as shared
        // calibration.
        std::set<int64_t> set_files, project_files;
        // The projects in the order of their ids, as the plan meets them.
        std::sort(projects.begin(), projects.end(),
                  [](const BackupCandidate& a, const BackupCandidate& b) { return a.project_id < b.project_id; });
        // Order matters here: among equally bad statuses the first project met supplies the detail
        // text, so this loop must meet the projects in the same order as the plan.
        for (const BackupCandidate& p : projects) {
            std::vector<int64_t> lights;
            auto& st = s.prepare("SELECT id, frame_type FROM frame WHERE project_id = ? AND processing_origin IS NULL");
            st.bind(1, p.project_id);
            while (st.step()) {
                // Every raw frame of the project is noted, not just its lights, because
                // calibration that a project holds itself must not be planned again as shared.
                project_files.insert(st.get_int(0));
                if (st.get_opt_text(1) == std::string("light")) lights.push_back(st.get_int(0));
            }
            st.reset();
            for (const auto& set : calibration::selected_sets(s, lights)) {
                if (set.status == calibration::STATUS_NOT_NEEDED) continue;
                auto [it, fresh] =
                    expected.try_emplace(Key{set.kind, set.instrument, set.filter, set.night, set.exposure_seconds});
                // The strict comparison keeps the first of equals. If one project finds a set
                // short (1) and a later one finds it missing (0), the later status and detail
                // replace the first. A second short (1 < 1 is false) changes nothing.
                if (fresh || rank(set.status) < rank(it->second.status)) {
                    it->second.status = set.status;
                    it->second.detail = set.detail;
                }
                it->second.projects.insert(p.name);
                set_files.insert(set.frame_ids.begin(), set.frame_ids.end());
            }
        }
        // Without this check, a capture tree with no matched calibration would let the loops below
        // pass without testing anything.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(plan.needs.size(), expected.size());
        for (const CalibrationNeed& need : plan.needs) {
            SCOPED_TRACE(need.kind + " " + need.instrument.value_or("?") + " " + need.night.value_or("?") + " " +
                         need.filter.value_or("?"));
            const auto it =
                expected.find(Key{need.kind, need.instrument, need.filter, need.night, need.exposure_seconds});
            // Ends the check here, since the lines below would otherwise dereference the end
            // iterator.
            ASSERT_NE(it, expected.end());
            EXPECT_EQ(need.status, it->second.status);
            EXPECT_EQ(need.detail, it->second.detail);
            EXPECT_EQ(std::set<std::string>(need.projects.begin(), need.projects.end()), it->second.projects);
        }

        // One item per checksum among the set files no project holds.
        std::map<std::string, int> items_per_file;
        std::set<int64_t> planned;
        for (const BackupItem& item : plan.items) {
            if (!item.shared_calibration()) continue;
            planned.insert(item.frame_id);
            EXPECT_TRUE(set_files.count(item.frame_id)) << item.frame_id;
            EXPECT_FALSE(project_files.count(item.frame_id)) << item.frame_id;
        }
        for (int64_t id : set_files) {
            if (project_files.count(id)) continue;
            // Checksums are compared in lower case, so the same value written in different case
            // counts as one file. A frame without a checksum gets a key of its own, such as "frame
            // 12", and is not merged with any other.
            const auto hash = s.scalar_text("SELECT lower(file_hash) FROM frame WHERE id = ?", id);
            const std::string file = hash && !hash->empty() ? *hash : "frame " + std::to_string(id);
            // Adding 0 still creates the entry, so a file that was not planned at all shows up as
            // 0 and fails below. Two copies with one planned give 0 + 1 = 1, and two planned
            // copies would give 2.
            items_per_file[file] += planned.count(id) ? 1 : 0;
        }
        ASSERT_FALSE(items_per_file.empty());
        for (const auto& [file, items] : items_per_file) EXPECT_EQ(items, 1) << file;
    });
}

TEST(BackupCalibration, AFullBackupWritesEveryReadyItem)
{
    test::ArchiveFixture archive(1);
    name_calibration_by_night(archive.capture);
    test::SecondVolume second(archive.home.root());
    // Uses a second volume when the machine offers one, so that files are copied between file
    // systems. Otherwise a folder beside the capture tree serves.
    const fs::path dest = second.available() ? second.path() / "Backup" : fs::canonical(archive.home.root()) / "B";
    const auto before = test::frame_states();
    const BackupPlan plan =
        db::session_scope([&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, dest); });
    // Reports each blocked item with its reason before the assertion below ends the test, so a
    // failure tells which files are to blame.
    for (const auto& item : plan.blocked_items())
        ADD_FAILURE() << item.source << " -> " << item.relative_target << ": " << item.reason.value_or("");
    ASSERT_TRUE(plan.can_execute());
    const Manifest manifest = execute(plan);
    EXPECT_EQ(int64_t(manifest.moves().size()), int64_t(plan.ready_items().size()));
    EXPECT_TRUE(manifest.failures().empty());
    for (const auto& item : plan.ready_items())
        EXPECT_EQ(checksums::file_hash(item.target), checksums::file_hash(item.source)) << item.relative_target;
    EXPECT_EQ(test::frame_states(), before);
    // Planned again with the same destination: every file just written must now be recognised,
    // leaving nothing ready.
    const BackupPlan again =
        db::session_scope([&](db::Session& s) { return build_plan(s, offered_projects(s), std::nullopt, dest); });
    EXPECT_TRUE(again.ready_items().empty());
    EXPECT_EQ(again.already_present(), int64_t(plan.ready_items().size()));
}

}  // namespace

namespace {

TEST(BackupCandidates, AreTheSafetySnapshotsProjects)
{
    SmallArchive archive;
    // M 31 held twice (disk A and disk B): one file, two volumes, protected.
    archive.add({"A", "m31/L_001.fits", "m31 one"});
    // Same content under a different path. The copy is recognised by its checksum, not by where it
    // lies.
    archive.add({"B", "copy/m31/L_001.fits", "m31 one"});
    // NGC 7000 once, on one disk.
    archive.add({"A", "ngc/L_001.fits", "ngc one", "light", true, "NGC 7000"});
    archive.add({"A", "ngc/L_002.fits", "ngc two!", "light", true, "NGC 7000"});
    // A project without raw frames is not offered.
    db::session_scope([](db::Session& s) {
        // This project has no frames at all, so it must appear neither among the candidates nor in
        // the plan at the end.
        db::Project p;
        p.name = "Empty";
        db::insert(s, p);
    });
    // Both results come from one session, so they describe the same state of the catalogue and can
    // be compared entry by entry.
    const auto [offered, snapshot] =
        db::session_scope([](db::Session& s) { return std::make_pair(candidates(s), safety::overview(s)); });
    // The snapshot's projects, in its order, with its figures and state.
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_EQ(snapshot.projects.size(), 2u);
    for (size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i].project_id, snapshot.projects[i].project_id);
        EXPECT_EQ(offered[i].safety, snapshot.projects[i].safety);
    }
    std::map<std::string, BackupCandidate> by_name;
    for (const auto& c : offered) by_name[c.name] = c;
    // A file held on two disks counts once, on both volumes.
    EXPECT_EQ(by_name.at("M 31").files, 1);
    // The 7 bytes of "m31 one" count once although two disks hold them. For NGC 7000 two different
    // files add up: 7 for "ngc one" and 8 for "ngc two!" make 15.
    EXPECT_EQ(by_name.at("M 31").bytes, 7);
    EXPECT_EQ(by_name.at("M 31").volumes, (std::vector<std::string>{"Disk A", "Disk B"}));
    EXPECT_EQ(by_name.at("NGC 7000").files, 2);
    EXPECT_EQ(by_name.at("NGC 7000").bytes, 15);
    EXPECT_EQ(by_name.at("NGC 7000").volumes, std::vector<std::string>{"Disk A"});
    EXPECT_EQ(by_name.at("NGC 7000").status, "active");

    // Planned without a list: every project holding raw frames now, read at planning time.
    archive.add({"A", "late/L_001.fits", "late", "light", true, "Late"});
    // This overload takes no list of candidates. "Late" was added after the offered list was read,
    // so its presence shows that the projects are looked up when the plan is made.
    const BackupPlan plan =
        db::session_scope([&](db::Session& s) { return build_plan(s, std::nullopt, archive.dest); });
    std::set<std::string> names;
    for (const auto& p : plan.projects) names.insert(p.name);
    EXPECT_EQ(names, (std::set<std::string>{"Late", "M 31", "NGC 7000"}));
    // The form without a list must refuse an unknown layout just as the other one does.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { return build_plan(s, std::nullopt, archive.dest, "flat"); }),
                 BackupError);
}

}  // namespace

// Closing the window stops a backup between two files: the run is settled
// with what it wrote, and the next backup into the same folder goes on from
// there instead of starting over.
TEST(BackupWrite, AStopEndsTheRunBetweenTwoFilesAndTheNextRunGoesOnFromThere)
{
    SmallArchive archive;
    archive.add({"A", "raw/L_001.fits", "one"});
    archive.add({"A", "raw/L_002.fits", "two"});
    archive.add({"A", "raw/L_003.fits", "three"});
    const BackupPlan plan = archive.plan();
    ASSERT_EQ(plan.ready_items().size(), 3u);
    // Shared by the two callbacks below: the progress callback sets it and the stop callback
    // reports it to execute().
    bool stop = false;
    std::vector<int64_t> progress;
    const Manifest stopped = execute(
        plan,
        [&](int64_t current, int64_t, const BackupItem&) {
            progress.push_back(current);
            // Asked while the first file is on its way.
            stop = true;
        },
        [&] { return stop; });
    // The request comes during the first file, yet that file is finished: its "move" line is in
    // the manifest. The second file is not begun, so progress stays at 1, and the run is still
    // closed with "end".
    EXPECT_EQ(progress, (std::vector<int64_t>{1}));
    EXPECT_EQ(line_kinds(stopped.path()), (std::vector<std::string>{"run", "begin", "move", "end"}));
    EXPECT_TRUE(manifest_settled(stopped.path()));
    EXPECT_EQ(summarise_manifest(stopped.path()).moves, 1);
    EXPECT_TRUE(test::partial_files(archive.dest).empty());

    // Nothing is carried over from the stopped run. The new plan finds the one finished file at
    // its target and lists the other two as ready.
    const BackupPlan next = archive.plan();
    EXPECT_EQ(next.already_present(), 1);
    ASSERT_EQ(next.ready_items().size(), 2u);
    const Manifest rest = execute(next);
    EXPECT_EQ(rest.moves().size(), 2u);
    EXPECT_EQ(archive.plan().already_present(), 3);
}
