// A reload after a change reads again only the rows the change notices name,
// and must show exactly what a read of the whole catalogue shows.
#include "db/change_notice.h"
#include "db/engine.h"
#include "domain/ingest/browse_snapshot.h"
#include "domain/ingest/import_history.h"
#include "domain/ingest/scanner.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

using namespace keldary;
using namespace keldary::scan_roots;
namespace fs = std::filesystem;

namespace {

// Applies different kinds of catalogue change to a small scanned capture tree and checks an
// updated snapshot against a fresh full read, so no case has to spell out its own expected result.
// The fixture scans the tree, a test reads a snapshot, and the case's change is then committed
// while a listener merges the notices. The frame and artifact rows in the merged notice, together
// with the earlier snapshot, drive the update. The earlier snapshot must be read before the change
// is applied. A last test builds notices by hand to check when an update is allowed at all.
CatalogSnapshot read_whole()
{
    return db::session_scope([](db::Session& s) { return catalog_snapshot(s); });
}

void expect_same(const CatalogSnapshot& got, const CatalogSnapshot& whole)
{
    // Each item carries the number of the folder it lies directly in.
    for (const auto& item : got.items)
        EXPECT_TRUE(got.folder_of(item)) << item.relative_path << " carries no number of the folder holding it";
    EXPECT_EQ(got.locations, whole.locations);
    EXPECT_EQ(got.folders, whole.folders);
    // The loop indexes both lists by the same number, so unequal sizes must stop here. The
    // assertion leaves only this helper; the calling test carries on.
    ASSERT_EQ(got.items.size(), whole.items.size());
    for (size_t i = 0; i < got.items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i) + ": " + whole.items[i].relative_path);
        // Single fields are compared ahead of the whole item so that a failure says which one
        // differs.
        EXPECT_EQ(got.items[i].record_id, whole.items[i].record_id);
        EXPECT_EQ(got.items[i].relative_path, whole.items[i].relative_path);
        EXPECT_EQ(got.items[i].project, whole.items[i].project);
        EXPECT_EQ(got.items[i].session, whole.items[i].session);
        EXPECT_EQ(got.items[i].scanned_at, whole.items[i].scanned_at);
        EXPECT_TRUE(got.items[i] == whole.items[i]);
    }
}

struct Change {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char* name;
    // Changes the catalogue set up by the fixture, in one or more commits.
    std::function<void(const fs::path& root)> apply;
};

void in_session(const std::function<void(db::Session&)>& work)
{
    db::session_scope([&](db::Session& s) { work(s); });
}

// Gives -1 when the query yields no value, as max(id) does on an empty table.
int64_t first_id(const std::string& sql)
{
    return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
}

void scan(const fs::path& root)
{
    in_session([&](db::Session& s) { scanner::scan_folder(s, root); });
}

// Each case runs once per parameterised test, each time on a newly scanned tree, so no case sees
// what another did. A case must alter what the snapshot shows, or the first test fails.
const Change kChanges[] = {
    {"ScanAddsFrames",
     [](const fs::path& root) {
         // The new tree lies inside the root already scanned, so scanning that root again meets
         // old and new frames together.
         test::write_capture_tree(root / "Second season", {.lights_per_filter = 2, .processing = false});
         scan(root);
     }},
    {"RescanStampsEveryFrame", [](const fs::path& root) { scan(root); }},
    // A rescan keeps an unchanged frame's stamp apart from its row; a later
    // change to that row must read the stamp the rescan gave, not the row's.
    {"RescanThenFileRunMovesAFrame",
     [](const fs::path& root) {
         scan(root);
         in_session([](db::Session& s) {
             s.execute("UPDATE frame SET relative_path = relative_path || '.moved' "
                       "WHERE id = (SELECT min(id) FROM frame WHERE frame_type = 'light')");
         });
     }},
    {"FileRunMovesFramesAndOutput",
     [](const fs::path&) {
         in_session([](db::Session& s) {
             s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES "
                       "('Backup', 'vol-backup', '/mnt/backup')");
             // Must be read before the next statement, because the moved frames need the new
             // location's id.
             const int64_t backup = s.last_insert_id();
             s.execute("UPDATE frame SET storage_location_id = ?, relative_path = 'Moved/' || relative_path "
                       "WHERE frame_type = 'flat'",
                       backup);
             s.execute("UPDATE pipeline_artifact SET relative_path = 'Moved/' || relative_path "
                       "WHERE id IN (SELECT id FROM pipeline_artifact ORDER BY id LIMIT 2)");
         });
         // A second commit moves one of them on within its folder.
         in_session([](db::Session& s) {
             // Picks a flat moved by the first commit, so two commits touch the same row:
             // 'a/b.fits' becomes 'Moved/a/b.fits', then 'Moved/a/b.fits.renamed'. The suffix
             // leaves the folder part alone.
             s.execute("UPDATE frame SET relative_path = relative_path || '.renamed' "
                       "WHERE id = (SELECT min(id) FROM frame WHERE frame_type = 'flat')");
         });
     }},
    {"FileRunRemovesFrames",
     [](const fs::path&) {
         // Both ids are looked up before the delete. Once the rows are gone, the update has only
         // the ids in the notice and the previous snapshot to tell which items to drop.
         const int64_t light = first_id("SELECT max(id) FROM frame WHERE frame_type = 'light'");
         const int64_t output = first_id("SELECT max(id) FROM pipeline_artifact");
         in_session([&](db::Session& s) {
             s.execute("DELETE FROM frame WHERE id = ?", light);
             s.execute("DELETE FROM pipeline_artifact WHERE id = ?", output);
         });
     }},
    {"NewFoldersWithALaterStampAndFoldersEmptied",
     [](const fs::path&) {
         in_session([](db::Session& s) {
             // One path gains two folder levels at once: 'a/b.fits' becomes
             // 'Later/deeper/a/b.fits'. Deleting the flats afterwards takes away the files in
             // their folders.
             s.execute("UPDATE frame SET relative_path = 'Later/deeper/' || relative_path, "
                       "scanned_at = '2030-01-01T00:00:00+00:00' "
                       "WHERE id = (SELECT max(id) FROM frame WHERE frame_type = 'light')");
             s.execute("DELETE FROM frame WHERE frame_type = 'flat'");
         });
     }},
    {"ProjectRenamed",
     [](const fs::path&) {
         in_session([](db::Session& s) {
             // Writes only a project row, no frame or artifact row, yet the updated items must
             // still match a full read.
             s.execute("UPDATE project SET name = name || ' (renamed)' WHERE id = (SELECT min(id) FROM project)");
         });
     }},
    {"TargetChanged",
     [](const fs::path&) {
         in_session([](db::Session& s) {
             s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES "
                       "('Another target', 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
             const int64_t other = s.last_insert_id();
             // A capture block moved whole, and one frame given a project of its own.
             s.execute("UPDATE session SET project_id = ? WHERE id = (SELECT min(id) FROM session)", other);
             // Limited to frames within a session, so the chosen frame has both a project of its
             // own and a session that may point to another.
             s.execute("UPDATE frame SET project_id = ? WHERE id = (SELECT max(id) FROM frame "
                       "WHERE session_id IS NOT NULL)",
                       other);
         });
     }},
    {"ImportRemoved",
     [](const fs::path& root) {
         // A sibling of the fixture's root, not a folder inside it, so removing the first import
         // leaves this one to show.
         test::write_capture_tree(root.parent_path() / "Elsewhere", {.lights_per_filter = 1, .processing = true});
         scan(root.parent_path() / "Elsewhere");
         const int64_t first_root = first_id("SELECT min(id) FROM scan_root");
         in_session([&](db::Session& s) { import_history::remove_from_catalog(s, first_root); });
     }},
    {"LocationRelinked",
     [](const fs::path&) {
         // Has no WHERE clause, so every location gets the new mount while the frame rows stay
         // unwritten.
         in_session([](db::Session& s) { s.execute("UPDATE storage_location SET last_known_mount = '/mnt/moved'"); });
     }},
};

class SnapshotUpdate : public ::testing::TestWithParam<Change> {
protected:
    test::TempDataHome home;
    fs::path root;

    void SetUp() override
    {
        // canonical fails on a path that does not exist, so it resolves the temporary home first
        // and the folder still to be created is appended after.
        root = fs::canonical(home.root()) / "Astro";
        test::write_capture_tree(root, {.lights_per_filter = 2});
        scan(root);
    }

    // Makes the case's change; the change notices it gave.
    db::ChangeNotice apply_change()
    {
        std::mutex mutex;
        db::ChangeNotice since;
        // Listening starts after the fixture's own scan, so the merged notice holds the case's
        // change and not the set-up. The callback refers to the two locals above, which must
        // outlive it.
        auto listening = db::listen_for_changes([&](const db::ChangeNotice& n) {
            std::lock_guard lock(mutex);
            since.merge(n);
        });
        GetParam().apply(root);
        // Ends the listening before the merged notice is returned, so the callback is not left
        // referring to locals that are going away.
        listening.reset();
        return since;
    }
};

TEST_P(SnapshotUpdate, ShowsWhatAWholeReadShows)
{
    const CatalogSnapshot before = read_whole();
    ASSERT_FALSE(before.items.empty());

    const db::ChangeNotice since = apply_change();

    // An empty notice or one that does not suffice stops the test here, since the update relies on
    // being told every changed row.
    ASSERT_FALSE(since.empty());
    ASSERT_TRUE(update_suffices(since));
    const CatalogSnapshot updated = db::session_scope([&](db::Session& s) {
        return catalog_snapshot_update(s, before, SnapshotChanges{since.frame_rows, since.artifact_rows});
    });
    const CatalogSnapshot whole = read_whole();
    // The change showed in the catalogue at all.
    EXPECT_FALSE(whole.items == before.items && whole.locations == before.locations && whole.folders == before.folders);
    expect_same(updated, whole);
}

// The previous snapshot stays on show while the update is made, and may be
// read after: the update leaves it as it was, and shares the items no change
// touched rather than copying them where most of them are kept.
TEST_P(SnapshotUpdate, LeavesThePreviousAsItWasAndSharesWhatItKept)
{
    const CatalogSnapshot before = read_whole();
    // Copied item by item, because a copy of the snapshot could share its items and would then be
    // compared with itself.
    const std::vector<CatalogItem> as_read(before.items.begin(), before.items.end());

    const db::ChangeNotice since = apply_change();
    SnapshotLineage lineage;
    const CatalogSnapshot updated = db::session_scope([&](db::Session& s) {
        return catalog_snapshot_update(s, before, SnapshotChanges{since.frame_rows, since.artifact_rows}, &lineage);
    });

    ASSERT_EQ(lineage.size(), updated.items.size());
    size_t kept = 0, shared = 0;
    for (size_t k = 0; k < lineage.size(); ++k) {
        // A negative entry means no earlier item. It must be tested first, as casting -1 to size_t
        // would index far out of range.
        if (lineage[k] < 0 || !(updated.items[k] == before.items[size_t(lineage[k])])) continue;
        ++kept;
        // Equal addresses show that the item is shared; equal values alone would also fit a copy.
        if (&updated.items[k] == &before.items[size_t(lineage[k])]) ++shared;
    }
    // Sharing is demanded only when at least half the earlier items were kept: of 10, keeping 5
    // demands it (10 >= 10), keeping 4 does not (8 < 10).
    if (2 * kept >= before.items.size()) EXPECT_EQ(shared, kept) << "every item kept as it was is shared";
    ASSERT_EQ(before.items.size(), as_read.size());
    for (size_t i = 0; i < as_read.size(); ++i) EXPECT_TRUE(before.items[i] == as_read[i]) << as_read[i].relative_path;
}

// Runs both parameterised tests over the whole table and names each run after its case.
INSTANTIATE_TEST_SUITE_P(EachKindOfChange, SnapshotUpdate, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST(SnapshotUpdateSuffices, OnlyWhenEveryChangedRowWasTold)
{
    db::ChangeNotice frames;
    frames.kinds = uint32_t(db::ChangeKind::Frames);
    frames.tables = {"frame", "frame_name_search"};
    frames.frame_rows = {3, 4};
    EXPECT_TRUE(update_suffices(frames));

    db::ChangeNotice too_many = frames;
    // The row ids are still listed, but the flag alone must be enough to refuse the update.
    too_many.rows_told = false;
    EXPECT_FALSE(update_suffices(too_many));

    // A commit that wrote no row the notices saw (a table emptied at once).
    db::ChangeNotice rowless;
    rowless.kinds = uint32_t(db::ChangeKind::Other);
    db::ChangeNotice merged = frames;
    // The merged notice still names rows 3 and 4, so the refusal has to come from what the rowless
    // commit added.
    merged.merge(rowless);
    EXPECT_FALSE(update_suffices(merged));
}

}  // namespace
