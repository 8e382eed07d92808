/*
 * Checks the picture of the catalogue that catalog_snapshot reads from the database: its
 * locations, its items and the totals of its folders. The fixture opens a data home of its own,
 * its helpers write rows and return their ids, and snapshot() then reads them back in a separate
 * unit of work. Later tests read the same frames by different routes (from indexes or rows, in one
 * part or several, with totals out of step, with a commit in between) and demand the same result.
 * A forced number of walk parts outlives the read it was set for, so each test sets it back to 0.
 * The last tests leave the database aside and check how item stores share their items.
 */
#include "domain/ingest/browse_snapshot.h"

#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/schema.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <utility>

using namespace keldary;
using namespace keldary::scan_roots;

namespace {

// Each helper commits its own unit of work before it returns, so a row is there for the next
// helper to refer to by id and for snapshot() to read. Rows that refer to others therefore have to
// be made in order: location and project first, then block, then frame.
class Snapshot : public ::testing::Test {
protected:
    test::TempDataHome home;

    // The volume id is made from the label, so two labels give two volumes. A missing mount and an
    // empty one are different inputs here, and LocationsByLabelAndPathFor uses the empty one.
    int64_t location(const std::string& label, std::optional<std::string> mount = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = label;
            loc.volume_id = "vol-" + label;
            loc.last_known_mount = mount;
            loc.last_seen_at = "2024-05-02T10:00:00+00:00";
            db::insert(s, loc);
            return loc.id;
        });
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
    // Both columns may be null: a block without a project has none to pass on to its frames, and
    // one without a night gives them an empty session text.
    int64_t block(std::optional<int64_t> project_id, std::optional<std::string> night)
    {
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.project_id = project_id;
            b.session_date = night;
            db::insert(s, b);
            return b.id;
        });
    }
    // The callback runs after the named columns are filled and before the insert, so it can set
    // further columns and also override those given as arguments, as fill_catalogue does with
    // scanned_at. It is tested first because calling an empty std::function throws.
    int64_t frame(int64_t loc, const std::string& path, std::optional<std::string> type, int64_t size,
                  std::optional<std::string> scanned = std::nullopt, std::function<void(db::Frame&)> more = {})
    {
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = loc;
            f.relative_path = path;
            f.frame_type = type;
            f.file_size_bytes = size;
            f.scanned_at = scanned;
            if (more) more(f);
            db::insert(s, f);
            return f.id;
        });
    }
    // The stage may be null, while the kind is plain text that may be empty; with both missing, a
    // test reaches the last fallback of an item's detail.
    int64_t artifact(int64_t loc, const std::string& path, std::optional<std::string> stage, std::string kind,
                     int64_t size)
    {
        return db::session_scope([&](db::Session& s) {
            db::PipelineArtifact a;
            a.storage_location_id = loc;
            a.relative_path = path;
            a.pipeline_stage = stage;
            a.kind = kind;
            a.file_size_bytes = size;
            db::insert(s, a);
            return a.id;
        });
    }
    // The snapshot is handed out of the unit of work that read it, so every test also relies on
    // its texts outliving that session.
    CatalogSnapshot snapshot()
    {
        return db::session_scope([](db::Session& s) { return catalog_snapshot(s); });
    }
};

// Returns the first match in the snapshot's order, so it suits only names that occur once in a
// test. The reference points into the snapshot, which must therefore outlive it. A missing name
// throws, which fails the test with that name instead of giving the caller something empty to
// read.
const CatalogItem& item_named(const CatalogSnapshot& snap, const std::string& name)
{
    for (const auto& i : snap.items)
        if (i.name == name) return i;
    throw std::runtime_error("no item " + name);
}

}  // namespace

// Folders are made from the items in them, not from the location rows, so a location with no
// frames and no artifacts is listed but adds no folder.
TEST_F(Snapshot, EmptyCatalogueHasNothing)
{
    location("Empty");
    const auto snap = snapshot();
    ASSERT_EQ(snap.locations.size(), 1u);
    EXPECT_TRUE(snap.folders.empty()) << "a location without items has no root folder";
    EXPECT_TRUE(snap.items.empty());
}

// Follows each text of an item back to its source. A frame's project is its own if it has one,
// otherwise its block's. Its detail is its type, or "Frame" without one. An artifact's detail is
// its stage, then its kind, then "Processing output".
TEST_F(Snapshot, ItemsCarryProjectNightAndTheirTexts)
{
    const int64_t disk = location("Disk", "/mnt/disk");
    const int64_t m31 = project("M 31");
    const int64_t m42 = project("M 42");
    const int64_t m31_block = block(m31, "2024-05-01");
    // Having neither project nor night, this block shows that belonging to a block does not by
    // itself give a frame either text.
    const int64_t loose_block = block(std::nullopt, std::nullopt);
    frame(disk, "M31/light_1.fits", "light", 100, std::nullopt, [&](db::Frame& f) {
        f.session_id = m31_block;  // project comes from the block
        f.filter = "Ha";
        f.exposure_seconds = 300.0;
        f.scan_root_id = std::nullopt;
    });
    frame(disk, "M31/own.fits", "light", 1, std::nullopt, [&](db::Frame& f) {
        f.session_id = m31_block;
        f.project_id = m42;  // the frame's own project wins
    });
    frame(disk, "loose.fits", std::nullopt, 1, std::nullopt, [&](db::Frame& f) { f.session_id = loose_block; });
    // A stored file name takes the place of the path's last component as the item's name, while
    // the path itself stays as it is on disk.
    frame(disk, "M31/named_on_disk.fits", "dark", 1, std::nullopt,
          [&](db::Frame& f) { f.file_name = "Stored Name.fits"; });
    // The three artifacts go down the fallback one step at a time: the first has a stage, which
    // wins over its kind; the second has only a kind; the third has neither.
    artifact(disk, "out/reg.xisf", "registered", "intermediate", 5);
    artifact(disk, "out/master.xisf", std::nullopt, "master", 5);
    artifact(disk, "out/unknown.xisf", std::nullopt, "", 5);

    const auto snap = snapshot();
    // Four frames and three artifacts, so indexes 0 and 6 below are the two ends of the list.
    ASSERT_EQ(snap.items.size(), 7u);
    EXPECT_EQ(snap.items[0].kind, KIND_FRAME) << "frames come first";
    EXPECT_EQ(snap.items[6].kind, KIND_ARTIFACT);

    const auto& light = item_named(snap, "light_1.fits");
    EXPECT_EQ(light.project, "M 31");
    EXPECT_EQ(light.project_id, m31);
    EXPECT_EQ(light.session, "2024-05-01");
    EXPECT_EQ(light.filter_name, "Ha");
    EXPECT_EQ(light.exposure_seconds, 300.0);
    EXPECT_EQ(light.detail, "light");
    EXPECT_EQ(light.parent_path(), "M31");

    EXPECT_EQ(item_named(snap, "own.fits").project, "M 42");
    const auto& loose = item_named(snap, "loose.fits");
    EXPECT_EQ(loose.session, "") << "a block without a night gives an empty session";
    EXPECT_EQ(loose.project, "");
    // The id is absent, not 0, so code that filters by project can tell a frame without one.
    EXPECT_FALSE(loose.project_id);
    EXPECT_EQ(loose.detail, "Frame");
    EXPECT_EQ(loose.parent_path(), "");
    EXPECT_EQ(item_named(snap, "Stored Name.fits").relative_path, "M31/named_on_disk.fits");

    EXPECT_EQ(item_named(snap, "reg.xisf").detail, "registered");
    EXPECT_EQ(item_named(snap, "master.xisf").detail, "master");
    EXPECT_EQ(item_named(snap, "unknown.xisf").detail, "Processing output");
    EXPECT_EQ(item_named(snap, "unknown.xisf").session, "");
    EXPECT_FALSE(item_named(snap, "unknown.xisf").session_id);
}

// A million paths and names copied into as many blocks of their own cost
// the first opening more than reading them: the frames a read makes view
// their texts where the read keeps them, a name that is the path's end
// viewing that end. What views them stays good as long as any store holds
// their items; a copy of an item holds its own.
TEST_F(Snapshot, TheFramesOfAReadViewTheirTextsWhereTheReadKeepsThem)
{
    const int64_t disk = location("Disk", "/mnt/disk");
    frame(disk, "M31/night 1/light_1.fits", "light", 1);
    frame(disk, "loose.fits", "light", 1);
    frame(disk, "M31/named.fits", "dark", 1, std::nullopt, [](db::Frame& f) { f.file_name = "Stored Name.fits"; });
    frame(disk, "M31/./odd//light_2.fits", "light", 1);  // stored in a form the read makes canonical
    struct Case {
        const char* name;
        const char* path;
        bool name_is_path_end;
    };
    const Case cases[] = {
        {"light_1.fits", "M31/night 1/light_1.fits", true},
        {"loose.fits", "loose.fits", true},
        {"Stored Name.fits", "M31/named.fits", false},
        {"light_2.fits", "M31/odd/light_2.fits", true},
    };
    for (const size_t walk_parts : {1, 3}) {
        detail::set_walk_parts(walk_parts);
        // Both live outside the inner scope so that they outlive the snapshot: the store goes on
        // sharing the snapshot's items, while the copied item is a value of its own.
        ItemStore kept;
        std::optional<CatalogItem> copied;
        {
            const auto snap = snapshot();
            // Put back straight after the read and before the checks, so that a failed assertion
            // which leaves the test cannot carry the forced number of parts into the next one.
            detail::set_walk_parts(0);
            kept = snap.items;
            copied = item_named(snap, "light_1.fits");
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", walked in " + std::to_string(walk_parts) + " part(s)");
                const CatalogItem& item = item_named(snap, c.name);
                EXPECT_EQ(item.relative_path, c.path);
                if (c.name_is_path_end) {
                    // Compares addresses, since equal text alone could not tell a view from a
                    // copy. "M31/night 1/light_1.fits" has 24 characters and its name 12, so the
                    // name has to begin 12 characters into the path's own memory.
                    EXPECT_EQ(item.name.data(),
                              item.relative_path.data() + item.relative_path.size() - item.name.size())
                        << "the name views the end of its path";
                }
            }
        }
        // The snapshot is gone: the items a store still holds keep their texts.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " kept, walked in " + std::to_string(walk_parts) + " part(s)");
            const auto found =
                std::find_if(kept.begin(), kept.end(), [&](const CatalogItem& i) { return i.name == c.name; });
            ASSERT_NE(found, kept.end());
            EXPECT_EQ(found->relative_path, c.path);
        }
        EXPECT_EQ(copied->relative_path, "M31/night 1/light_1.fits");
        // Taken before the store is emptied. With the snapshot gone and the store cleared, the
        // copied item is all that can still hold this text up, so a copy that only viewed shared
        // memory would leave the view dangling.
        const std::string_view copied_path = copied->relative_path;
        kept.clear();
        EXPECT_EQ(copied_path, "M31/night 1/light_1.fits") << "a copied item holds its own text";
        EXPECT_EQ(copied->name, "light_1.fits");
    }
}

// The table spells out the three questions for each mix of kind, type and origin. In it, a
// processing origin makes even a light or a dark an output and nothing else, an artifact is an
// output without one, and a capture purpose of "auxiliary" does not stop a light from being a
// light. A frame without a type is none of the three.
TEST_F(Snapshot, ClassificationOfItems)
{
    struct Case {
        std::string kind;
        std::optional<std::string> type;
        std::optional<std::string> origin;
        std::optional<std::string> purpose;
        bool output, light, calibration;
    };
    const std::vector<Case> cases = {
        {KIND_FRAME, "light", std::nullopt, std::nullopt, false, true, false},
        {KIND_FRAME, "light", std::nullopt, "auxiliary", false, true, false},
        {KIND_FRAME, "light", "integrated", std::nullopt, true, false, false},
        {KIND_FRAME, "master", std::nullopt, std::nullopt, false, false, true},
        {KIND_FRAME, "dark_flat", std::nullopt, std::nullopt, false, false, true},
        {KIND_FRAME, "bias", std::nullopt, std::nullopt, false, false, true},
        {KIND_FRAME, "dark", "calibrated", std::nullopt, true, false, false},
        {KIND_FRAME, std::nullopt, std::nullopt, std::nullopt, false, false, false},
        {KIND_ARTIFACT, std::nullopt, std::nullopt, std::nullopt, true, false, false},
    };
    const int64_t disk = location("Disk");
    int n = 0;
    for (const auto& c : cases) {
        // The number in the name ties an item to its case, so the check below does not depend on
        // where the snapshot lists it.
        const std::string name = "f" + std::to_string(n++) + ".fits";
        if (c.kind == KIND_FRAME)
            frame(disk, name, c.type, 1, std::nullopt, [&](db::Frame& f) {
                f.processing_origin = c.origin;
                f.capture_purpose = c.purpose;
            });
        else
            artifact(disk, name, std::nullopt, "intermediate", 1);
    }
    const auto snap = snapshot();
    ASSERT_EQ(snap.items.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& item = item_named(snap, "f" + std::to_string(i) + ".fits");
        SCOPED_TRACE(i);
        EXPECT_EQ(item.is_processing_output(), cases[i].output);
        EXPECT_EQ(item.is_light(), cases[i].light);
        EXPECT_EQ(item.is_calibration(), cases[i].calibration);
    }
}

// An item counts in the folder it lies in and in each one above it, up to the location's root,
// whose path is empty. Location A's root therefore holds 10 + 20 + 5 + 1 + 7 = 43 bytes in five
// items, and "a" holds 10 + 20 + 5 = 35 in three.
TEST_F(Snapshot, FolderTotalsFollowTheFolderChain)
{
    const int64_t a = location("A");
    const int64_t b = location("B");
    frame(a, "a/b/c.fits", "light", 10, "2024-05-01T21:00:00+00:00");
    frame(a, "a/b/d.fits", "light", 20, "2024-05-03T21:00:00+00:00");
    frame(a, "a/e.fits", "dark", 5);
    frame(a, "top.fits", "bias", 1, "2024-04-01T00:00:00+00:00");
    frame(a, "x/y/z.fits", "dark", 7);  // never stamped
    artifact(b, "out/r.xisf", "registered", "intermediate", 100);
    // A stored path in another form is canonicalised before it is counted.
    frame(b, "/out\\raw.fits", "light", 1);

    const auto snap = snapshot();
    std::map<std::pair<int64_t, std::string>, CatalogFolder> by_key;
    for (const auto& f : snap.folders) by_key[{f.location_id, f.relative_path}] = f;
    // A folder missing from the snapshot makes the lookup throw, so it cannot pass for an empty
    // folder with zero totals.
    auto at = [&](int64_t loc, const std::string& path) { return by_key.at({loc, path}); };
    // The order is part of what is checked: by location, then by path, with the root first. "x"
    // has no file directly in it and is listed all the same, because "x/y" below it has one.
    const std::vector<std::pair<int64_t, std::string>> expected_keys = {{a, ""},    {a, "a"}, {a, "a/b"}, {a, "x"},
                                                                        {a, "x/y"}, {b, ""},  {b, "out"}};
    ASSERT_EQ(snap.folders.size(), expected_keys.size());
    for (size_t i = 0; i < expected_keys.size(); ++i) {
        EXPECT_EQ(snap.folders[i].location_id, expected_keys[i].first) << i;
        EXPECT_EQ(snap.folders[i].relative_path, expected_keys[i].second) << i;
    }
    EXPECT_EQ(at(a, "").item_count, 5);
    EXPECT_EQ(at(a, "").size_bytes, 43);
    // The newest stamp found anywhere below wins, here the one of a/b/d.fits; files without a
    // stamp do not count against it.
    EXPECT_EQ(at(a, "").scanned_at, "2024-05-03T21:00:00+00:00");
    EXPECT_EQ(at(a, "a").item_count, 3);
    EXPECT_EQ(at(a, "a").size_bytes, 35);
    EXPECT_EQ(at(a, "a/b").item_count, 2);
    EXPECT_EQ(at(a, "a/b").scanned_at, "2024-05-03T21:00:00+00:00");
    EXPECT_EQ(at(a, "x/y").item_count, 1);
    EXPECT_FALSE(at(a, "x/y").scanned_at) << "never stamped by a scan";
    // The stored "/out\raw.fits" becomes "out/raw.fits", so its one byte joins the artifact's 100
    // in this folder. Without the canonical form it would open a folder of its own.
    EXPECT_EQ(at(b, "out").item_count, 2);
    EXPECT_EQ(at(b, "out").size_bytes, 101);
    EXPECT_EQ(item_named(snap, "raw.fits").relative_path, "out/raw.fits");
}

// Two folders that differ only in letter case stay two, since the catalogue may describe a disk
// that tells them apart.
TEST_F(Snapshot, FoldersAreKeyedByExactText)
{
    const int64_t a = location("A");
    frame(a, "Night/a.fits", "light", 1);
    frame(a, "night/b.fits", "light", 1);
    const auto snap = snapshot();
    // The root and the two folders. Capital N sorts before small n by its byte value, which fixes
    // the indexes below.
    ASSERT_EQ(snap.folders.size(), 3u);
    EXPECT_EQ(snap.folders[1].relative_path, "Night");
    EXPECT_EQ(snap.folders[2].relative_path, "night");
}

// The locations are inserted out of order and come back sorted by label, so index 0 is Alpha,
// mounted at the root of the file system. Joining a path to that mount must not double the slash:
// "a/b.fits" gives "/a/b.fits".
TEST_F(Snapshot, LocationsByLabelAndPathFor)
{
    location("Zeta", "/media/zeta");
    location("Alpha", "/");
    location("Mid", std::string());
    const auto snap = snapshot();
    ASSERT_EQ(snap.locations.size(), 3u);
    EXPECT_EQ(snap.locations[0].label, "Alpha");
    EXPECT_EQ(snap.locations[1].label, "Mid");
    EXPECT_EQ(snap.locations[2].label, "Zeta");
    EXPECT_EQ(snap.locations[0].path_for("a/b.fits"), "/a/b.fits");
    EXPECT_EQ(snap.locations[0].path_for(""), "/");
    EXPECT_EQ(snap.locations[2].path_for("a/b.fits"), "/media/zeta/a/b.fits");
    EXPECT_EQ(snap.locations[2].path_for(""), "/media/zeta");
    EXPECT_EQ(snap.locations[1].path_for("a"), std::nullopt) << "empty mount";
    // A location that was never given a mount has no path at all, not even for its own root. An
    // empty optional keeps a caller from taking a relative path for one on disk.
    CatalogLocation unknown;
    EXPECT_EQ(unknown.path_for(""), std::nullopt);
    EXPECT_EQ(unknown.path_for("x/y.fits"), std::nullopt);
}

// The detail is looked up by frame id, apart from the snapshot, and carries the stored header.
// Three cases are covered: a frame with a header, one without, and one that is no longer there.
TEST_F(Snapshot, FrameDetail)
{
    const int64_t disk = location("Disk");
    const int64_t id = frame(disk, "a/b.fits", "light", 1, std::nullopt);
    // The header is stored under the frame's id, so the frame has to be inserted first.
    db::session_scope([&](db::Session& s) {
        db::put_frame_header(s, id, Json::object({{"OBJECT", "M 31"}, {"EXPTIME", 300.0}}));
    });
    const int64_t bare =
        frame(disk, "a/c.fits", "light", 1, std::nullopt, [](db::Frame& f) { f.file_name = "C.fits"; });

    auto detail = db::session_scope([&](db::Session& s) { return catalog_frame_detail(s, id); });
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->record_id, id);
    EXPECT_EQ(detail->file_name, "b.fits");
    ASSERT_TRUE(detail->raw_header);
    EXPECT_EQ((*detail->raw_header)["OBJECT"], "M 31");
    // EXPTIME would come before OBJECT in alphabetical order, so finding OBJECT first shows that
    // the keys were not sorted on their way through the database.
    EXPECT_EQ(detail->raw_header->begin().key(), "OBJECT") << "stored order kept";

    auto other = db::session_scope([&](db::Session& s) { return catalog_frame_detail(s, bare); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->file_name, "C.fits");
    EXPECT_FALSE(other->raw_header);

    // A frame that has gone from the catalogue gives an empty result, not an exception; a view may
    // still hold an id whose row was deleted meanwhile.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", id); });
    EXPECT_FALSE(db::session_scope([&](db::Session& s) { return catalog_frame_detail(s, id); }));
}

namespace {

// A catalogue whose ids do not follow its paths: frames written out of path
// order, on two locations, with letter-case twins, a stored path that is not
// canonical, frames without any optional column, and processing output.
class SnapshotOrder : public Snapshot {
protected:
    // Writes seven frames and one artifact, eight items in all. The tests built on this count on
    // that number, and on "Backup" sorting before "Disk" among the locations. L_0001.fits occurs
    // on both, so these tests compare by record and path and not by name alone.
    void fill_catalogue()
    {
        const int64_t disk = location("Disk", "/mnt/disk");
        const int64_t usb = location("Backup", "/media/usb");
        const int64_t m31 = project("M 31");
        const int64_t night = block(m31, "2024-05-01");
        // Returns a callback for frame() that puts the row into the night's block. It captures by
        // value, because its own parameters are gone by the time frame() runs it.
        auto in_block = [&](const std::string& filter, double exposure, const std::string& scanned) {
            return [=](db::Frame& f) {
                f.session_id = night;
                f.filter = filter;
                f.exposure_seconds = exposure;
                f.scanned_at = scanned;
                f.file_mtime = "1714600000000000000";
            };
        };
        // Passes no scan stamp as an argument because the callback sets it. This frame has the
        // lowest id of the seven and yet not the first path, so a listing sorted by path would
        // show up.
        frame(disk, "M31/night2/L_0002.fits", "light", 30, std::nullopt,
              in_block("Ha", 300.0, "2024-05-03T10:00:00.000001+00:00"));
        frame(usb, "M31/L_0001.fits", "light", 20, std::nullopt,
              in_block("OIII", 120.0, "2024-05-02T10:00:00.000000+00:00"));
        frame(disk, "M31/night1/L_0001.fits", "light", 10, std::nullopt,
              in_block("Ha", 300.0, "2024-05-02T10:00:00.000000+00:00"));
        frame(disk, "m31/night1/l_0001.fits", "light", 11, std::nullopt,
              in_block("Ha", 300.0, "2024-05-04T10:00:00.000000+00:00"));
        // This frame has a project of its own and no block, so its project cannot come through a
        // session. Its backslash path has to be made canonical by either way of reading.
        frame(disk, "Darks\\dark_1.fits", "dark", 5, std::nullopt, [&](db::Frame& f) {
            f.project_id = m31;
            f.processing_origin = "stack";
            f.capture_purpose_source = "rule";
        });
        // No type, size, stamp or block: each fallback for a missing column has to come out the
        // same from the index as from the row.
        frame(disk, "A.fits", std::nullopt, 0);
        frame(usb, "0/first.fits", "flat", 7, std::string("2024-05-01T10:00:00.000000+00:00"),
              [](db::Frame& f) { f.file_name = "Stored.fits"; });
        artifact(disk, "M31/out/reg.xisf", "registered", "intermediate", 5);
    }
};

}  // namespace

// Reads one catalogue twice, first as it stands and then with both frame indexes dropped, which
// leaves the rows as the source. Equal results show that the index holds all an item needs and
// that its order does not leak into the list.
TEST_F(SnapshotOrder, ReadsTheFramesFromTheNarrowIndexAndListsThemAsTheRowsDid)
{
    fill_catalogue();
    const auto from_index = snapshot();
    const auto from_rows = db::session_scope([](db::Session& s) {
        // SQLite can roll back a dropped index like any other change, so the rollback below
        // restores both. The snapshot is taken before it, in the same unit of work, as only there
        // the indexes are missing.
        s.execute("DROP INDEX ix_frame_browse");
        s.execute("DROP INDEX ix_frame_scanned_at");
        auto snap = catalog_snapshot(s);
        s.rollback();
        return snap;
    });
    ASSERT_EQ(from_rows.items.size(), 8u);
    EXPECT_EQ(from_index.locations, from_rows.locations);
    EXPECT_EQ(from_index.folders, from_rows.folders);
    ASSERT_EQ(from_index.items.size(), from_rows.items.size());
    for (size_t i = 0; i < from_rows.items.size(); ++i) {
        SCOPED_TRACE(from_rows.items[i].relative_path);
        EXPECT_EQ(from_index.items[i], from_rows.items[i]);
    }
    // Stops before the last item, which is the artifact: its id comes from another table and says
    // nothing about the order of the frames.
    for (size_t i = 1; i + 1 < from_index.items.size(); ++i)
        EXPECT_LT(from_index.items[i - 1].record_id, from_index.items[i].record_id) << "frames in the order of ids";
}

namespace {

// Each item's record and path, in the snapshot's order: what a failure shows.
std::vector<std::string> paths(const CatalogSnapshot& snap)
{
    std::vector<std::string> out;
    for (const auto& item : snap.items)
        out.push_back(item.kind.str() + " " + std::to_string(item.record_id) + " " + item.relative_path);
    return out;
}

}  // namespace

// More parts than frames: most parts read nothing, and the rest read what
// one walk does.
TEST_F(SnapshotOrder, AWalkInMorePartsThanFramesListsWhatOneWalkDoes)
{
    fill_catalogue();
    const auto alone = snapshot();
    // Twelve parts for seven frames leave at least five parts with nothing to read.
    detail::set_walk_parts(12);
    const auto in_parts = snapshot();
    detail::set_walk_parts(0);
    EXPECT_EQ(paths(in_parts), paths(alone));
    EXPECT_TRUE(in_parts.items == alone.items);
    EXPECT_TRUE(in_parts.folders == alone.folders);
}

// A commit landing while the parts are read, between the asking unit of
// work's first read and the other parts' own: the parts then read two states
// (the new frame sorts first, so every place of the walk moves). The snapshot
// is the state its unit of work began with, not a mix.
TEST_F(SnapshotOrder, ACommitWhileThePartsAreReadLeavesTheStateTheReadBeganWith)
{
    fill_catalogue();
    const auto before = snapshot();
    // Locations are sorted by label, so "Backup" is 0 and "Disk" is 1; the next line guards that
    // assumption.
    const int64_t disk = before.locations[1].location_id;
    ASSERT_EQ(before.locations[1].label, "Disk");
    // Orders the threads without sleeping. Part 0 commits the new frame in a unit of work of its
    // own and then opens the latch, and the other parts wait for that before they read. Part 0
    // must not wait itself, since nobody else would open the latch.
    std::latch committed(1);
    detail::set_walk_parts(3, [&](size_t part) {
        if (part != 0) return committed.wait();
        frame(disk, "0/first of all.fits", "light", 1);
        committed.count_down();
    });
    const auto during = snapshot();
    // The hook refers to the latch and the id on this test's stack, so the setting has to be put
    // back before they go, and before the plain snapshot at the end.
    detail::set_walk_parts(0);
    EXPECT_EQ(paths(during), paths(before));
    EXPECT_TRUE(during.items == before.items);
    EXPECT_TRUE(during.folders == before.folders);
    // Without this check the test would also pass if the new frame had never been written, and
    // would then prove nothing about a commit during the read.
    EXPECT_EQ(snapshot().items.size(), before.items.size() + 1) << "the commit did land";
}

// Records the SQL that one snapshot runs, then asks SQLite for the plan of each statement that
// reads the frame table. Each has to be answered from a covering index, which holds all the
// columns asked for, so that the wide frame rows are never fetched.
TEST_F(SnapshotOrder, NoReadOfTheSnapshotWalksTheFrameRows)
{
    fill_catalogue();
    db::session_scope([](db::Session& s) {
        // The recorder lives only in the inner scope, so the plan queries made further down are
        // not recorded as reads of the snapshot. The set keeps a repeated statement once.
        std::set<std::string> texts;
        {
            test::StatementTexts seen(s);
            catalog_snapshot(s);
            texts = seen.texts();
        }
        // These show that the loop met both reads it is about. Without them, a changed query text
        // that matches none of the searches would let the test pass with nothing checked.
        bool listed = false, stamped = false;
        for (const auto& sql : texts) {
            // The stamps a rescan gave unchanged frames: a narrow table, read whole.
            if (sql.find("FROM frame_scan_stamp") != std::string::npos) continue;
            // The searched text is also the beginning of "FROM frame_scan_stamp", which is why
            // that table is passed over first.
            if (sql.find("FROM frame") == std::string::npos) continue;
            SCOPED_TRACE(sql);
            const std::string plan = test::query_plan(s, sql);
            EXPECT_NE(plan.find("COVERING INDEX"), std::string::npos) << plan;
            if (sql.find("file_name") != std::string::npos) {
                listed = true;
                EXPECT_NE(plan.find("COVERING INDEX ix_frame_browse"), std::string::npos) << plan;
            }
            if (sql.find("scanned_at") != std::string::npos) {
                stamped = true;
                EXPECT_NE(plan.find("COVERING INDEX ix_frame_scanned_at"), std::string::npos) << plan;
            }
        }
        EXPECT_TRUE(listed);
        EXPECT_TRUE(stamped);
    });
}

namespace {

// The item of a frame row as read one by one from the frame table in id
// order, the way the snapshot must list it.
CatalogItem item_from_row(db::Statement& st)
{
    // The numbers are the column positions of the SELECT in
    // AManyFrameCatalogueListsEveryFrameAsItsRowSays: 0 to 12 come from the frame, 13 and 14 are
    // the block's project and night, 15 is the project's name. Changing the order there means
    // changing it here.
    CatalogItem item;
    item.record_id = st.get_int(0);
    item.location_id = st.get_int(1);
    item.scan_root_id = st.get_opt_int(2);
    item.session_id = st.get_opt_int(4);
    item.project_id = st.get_opt_int(3);
    // Has to be set before the next line fills in the block's project, as it tells where the id
    // came from. It is also true for a frame that has no project from either side.
    item.project_of_block = !item.project_id;
    if (!item.project_id) item.project_id = st.get_opt_int(13);
    item.relative_path = st.get_text(5);
    const std::string file_name = st.get_opt_text(6).value_or("");
    // An empty stored name counts like a missing one, and the path's last component is used
    // instead.
    item.name = file_name.empty() ? last_component(item.relative_path) : file_name;
    item.kind = KIND_FRAME;
    if (auto type = st.get_opt_text(7)) item.frame_type = *type;
    // A null type and an empty one both read "Frame" here, though the type itself stays empty text
    // in the second case and absent in the first.
    item.detail = item.frame_type && !item.frame_type->empty() ? item.frame_type->str() : std::string("Frame");
    item.filter_name = st.get_opt_text(8).value_or("");
    item.exposure_seconds = st.get_opt_double(9);
    item.size_bytes = st.get_opt_int(10).value_or(0);
    if (auto origin = st.get_opt_text(11)) item.processing_origin = *origin;
    if (auto stamp = st.get_opt_text(12)) item.scanned_at = *stamp;
    item.session = st.get_opt_text(14).value_or("");
    item.project = st.get_opt_text(15).value_or("");
    return item;
}

}  // namespace

namespace {

// Every frame item equals the one made from its row, the processing output
// comes last, and every folder totals the items at or below it.
void expect_listed_as_their_rows(const CatalogSnapshot& snap, const std::vector<CatalogItem>& expected)
{
    // One more than the frames, for the single artifact the caller adds. As an assertion it also
    // guards the indexing below; it leaves only this function, and the caller goes on with its
    // next round.
    ASSERT_EQ(snap.items.size(), expected.size() + 1);
    // Stops after five differing items, so that an error touching every frame does not print forty
    // thousand messages.
    size_t unequal = 0;
    for (size_t i = 0; i < expected.size() && unequal < 5; ++i) {
        if (snap.items[i] == expected[i]) continue;
        ++unequal;
        ADD_FAILURE() << "item " << i << " (id " << expected[i].record_id << ", " << expected[i].relative_path
                      << ") differs from its row";
    }
    EXPECT_EQ(snap.items.back().name, "reg.xisf");
    // Each item carries the number of the folder it lies directly in.
    size_t unnumbered = 0;
    for (const auto& item : snap.items)
        if (!snap.folder_of(item) && ++unnumbered <= 5)
            ADD_FAILURE() << item.relative_path << " carries no number of the folder holding it";

    // Works the folder totals out again from the items alone, in the plainest way. The map's key
    // sorts by location and then by path, which is the order the snapshot has to list its folders
    // in, so the two lists can be compared whole.
    std::map<std::pair<int64_t, std::string>, CatalogFolder> totals;
    for (const auto& item : snap.items) {
        // All the folders an item counts in. For the parent "m31/deep/er" the loop adds "m31" and
        // "m31/deep", the text before each slash, and the line after it adds the parent itself. A
        // file directly in the root has an empty parent and counts only in "".
        std::vector<std::string> chain{""};
        const std::string parent = item.parent_path();
        for (size_t slash = parent.find('/'); slash != std::string::npos; slash = parent.find('/', slash + 1))
            chain.push_back(parent.substr(0, slash));
        if (!parent.empty()) chain.push_back(parent);
        for (const auto& f : chain) {
            CatalogFolder& folder = totals[{item.location_id, f}];
            folder.location_id = item.location_id;
            folder.relative_path = f;
            folder.item_count += 1;
            folder.size_bytes += item.size_bytes;
            // Stamps are compared as text, which gives the order of time because they are all
            // written in one form with the same offset.
            if (item.scanned_at && (!folder.scanned_at || item.scanned_at->str() > *folder.scanned_at))
                folder.scanned_at = item.scanned_at->str();
        }
    }
    std::vector<CatalogFolder> expected_folders;
    for (const auto& [key, folder] : totals) expected_folders.push_back(folder);
    EXPECT_EQ(snap.folders, expected_folders);
}

}  // namespace

// Large enough that the frames are made and counted in several parts side by
// side: ids far from path order, with gaps and a far outlier, folders whose
// frames straddle the parts, letter-case twins, non-ASCII names and a file
// with a folder's path. Every item and folder total equals one made row by row.
TEST_F(Snapshot, AManyFrameCatalogueListsEveryFrameAsItsRowSays)
{
    const int64_t disk = location("Disk", "/mnt/disk");
    const int64_t usb = location("Stick");
    const int64_t m31 = project("M 31");
    const int64_t m42 = project("Ünïcode ß");
    const int64_t night_1 = block(m31, "2024-05-01");
    const int64_t night_2 = block(m42, "2024-05-02");
    const int64_t loose = block(std::nullopt, std::nullopt);
    constexpr int FRAMES = 40000;
    db::session_scope([&](db::Session& s) {
        // One prepared statement in one unit of work writes all the frames, and it takes the id as
        // a parameter, which the fixture's frame() leaves to the insert. It is reset after each
        // run so that it can be bound again.
        auto& insert = s.prepare(
            "INSERT INTO frame (id, session_id, project_id, storage_location_id, relative_path, file_name, "
            "file_size_bytes, frame_type, exposure_seconds, filter, scanned_at, processing_origin, analysis_status, "
            "analysis_status_source, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', 'auto', "
            "'2024-05-01T00:00:00+00:00')");
        const char* folders[] = {"M31/night1", "m31/NIGHT1", "Straße/flats", "STRASSE/flats", "M31", "m31/deep/er"};
        const char* types[] = {"light", "dark", "flat", "bias", "", "master"};
        const char* filters[] = {"Ha", "OIII", "", "L"};
        // The remainders below decide independently which columns a frame has, so their
        // combinations turn up without being listed. The ids stay unique because the formula gives
        // an even number, made odd for every 97th frame: k = 0 gets 80001, k = 1 gets 79998, k =
        // 97 gets 79807.
        for (int k = 0; k < FRAMES; ++k) {
            // Ids walk the paths backwards in runs, skip every 97th and put
            // one frame far beyond the rest.
            const int64_t id = k == FRAMES - 1 ? 50'000'000 : int64_t(FRAMES - k) * 2 + (k % 97 == 0 ? 1 : 0);
            // The folder changes every 1500 frames and the six repeat every 9000, so the frames of
            // one folder lie in several separate runs of ids.
            const std::string folder = folders[(k / 1500) % 6];
            const std::string name = (k % 3 ? "light_" : "Lïght_") + std::to_string(k) + ".fits";
            // 18 is a multiple of 9 and goes to the stick, while 10007 leaves a remainder of 8 and
            // goes to the disk, so the same path exists once on each location.
            const bool twin = k == 10007 || k == 18;  // a file with a folder's path, on each location
            const std::string path = twin ? std::string("m31/night1") : folder + "/" + name;
            // A quarter of the frames have no block at all, and another quarter have one without
            // project or night.
            std::optional<int64_t> block;
            if (k % 4 == 1) block = night_1;
            if (k % 4 == 2) block = night_2;
            if (k % 4 == 3) block = loose;
            // Some of these also sit in a block of the other project: k = 33 is in the first
            // night, which belongs to M 31, and still has to be listed under its own.
            std::optional<int64_t> own_project;
            if (k % 11 == 0) own_project = m42;
            std::optional<std::string> file_name;
            if (k % 13 == 0) file_name = "Stored " + std::to_string(k) + ".fits";
            std::optional<std::string> type;
            // Every 17th type is null, and the list also holds an empty one, as for k = 4, so both
            // ways to "Frame" occur.
            if (k % 17) type = types[k % 6];
            std::optional<double> exposure;
            // Even frames have no exposure, while k = 5 has one of 0.0; the two must not be taken
            // for each other.
            if (k % 2) exposure = 60.0 * (k % 5);
            std::optional<std::string> stamp;
            // The day runs from 1 to 9, so the single digit after the fixed 0 always makes a
            // proper date.
            if (k % 7) stamp = "2024-05-0" + std::to_string(1 + k % 9) + "T10:00:00.000000+00:00";
            std::optional<std::string> origin;
            if (k % 23 == 0) origin = "stack";
            insert.bind_all(id, block, own_project, k % 9 == 0 ? usb : disk, path, file_name, int64_t(k % 1000), type,
                            exposure, std::string(filters[k % 4]), stamp, origin);
            insert.run();
            insert.reset();
        }
        // Stamps a rescan gave unchanged frames, apart from their rows: they
        // stand in for the rows' own, also where a row holds none.
        s.execute("INSERT INTO frame_scan_stamp (frame_id, scanned_at) SELECT id, "
                  "'2024-06-0' || (id % 3 + 1) || 'T22:00:00.000000+00:00' FROM frame WHERE id % 5 IN (0, 1)");
    });
    artifact(disk, "M31/out/reg.xisf", "registered", "intermediate", 5);

    std::vector<CatalogItem> expected;
    db::session_scope([&](db::Session& s) {
        // The expected items come from a plain join in id order, without the snapshot's own code.
        // frame_scanned_at_sql supplies the stamp that holds for a frame; those from the stamp
        // table are in June, later than the rows' own in May, so ignoring them would also change
        // the folder totals.
        auto& st = s.prepare(
            "SELECT f.id, f.storage_location_id, f.scan_root_id, f.project_id, f.session_id, f.relative_path, "
            "f.file_name, f.frame_type, f.filter, f.exposure_seconds, f.file_size_bytes, f.processing_origin, " +
            db::schema::frame_scanned_at_sql("f") +
            ", b.project_id, b.session_date, p.name FROM frame f LEFT JOIN session b ON b.id = "
            "f.session_id LEFT JOIN project p ON p.id = COALESCE(f.project_id, b.project_id) ORDER BY f.id");
        while (st.step()) expected.push_back(item_from_row(st));
        st.reset();
    });
    ASSERT_EQ(expected.size(), size_t(FRAMES));
    // The frames walked in one part, and in parts read side by side on
    // several connections, some parts longer than others.
    for (const size_t walk_parts : {1, 2, 3, 7}) {
        SCOPED_TRACE("walked in " + std::to_string(walk_parts) + " part(s)");
        detail::set_walk_parts(walk_parts);
        const auto snap = snapshot();
        // Put back before the comparison, which may report failures but has no need of the
        // setting.
        detail::set_walk_parts(0);
        expect_listed_as_their_rows(snap, expected);
    }
}

namespace {

// The frames told as they are made, by id.
struct Told : ItemsMade {
    // Collected in the order the frames are told, which need not be the order of ids; the test
    // sorts them before it compares.
    std::vector<int64_t> ids;
    // This and abandoned() are left empty, because the test asks only which frames were made and
    // not how many were announced.
    void expect(size_t) override {}
    // The items come as a run of count in memory. Only the ids are copied out, so nothing here
    // points into the run after the call.
    void made(const CatalogItem* first, size_t count) override
    {
        for (size_t k = 0; k < count; ++k) ids.push_back(first[k].record_id);
    }
    void abandoned() override {}
};

}  // namespace

// The room for the frames is sized by the capture rollup's totals before the
// walk. Totals out of step with the frames (fewer, none, more) still give
// every frame once, as a count of the rows would, and tell each one made.
TEST_F(Snapshot, FramesOutOfStepWithTheRollupAreReadAsTheyAre)
{
    const int64_t disk = location("Disk", "/mnt/disk");
    const int64_t m31 = project("M 31");
    const int64_t night = block(m31, "2024-05-01");
    constexpr int FRAMES = 40000;  // more than a block of the room
    db::session_scope([&](db::Session& s) {
        // Counts n from 0 to 39999, hence the bound FRAMES - 1, and makes one frame of each. The
        // three question marks are bound in the order of the text: that bound, the block, the
        // location. A CASE without ELSE gives null, so every third frame has no block, and n /
        // 5000 spreads the paths over eight folders.
        s.execute("WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < ?) "
                  "INSERT INTO frame (session_id, storage_location_id, relative_path, file_name, file_size_bytes, "
                  "frame_type, filter, scanned_at, analysis_status, analysis_status_source, created_at) "
                  "SELECT CASE WHEN n % 3 THEN ? END, ?, 'M31/night' || (n / 5000) || '/L_' || n || '.fits', "
                  "'L_' || n || '.fits', n % 1000, 'light', 'Ha', "
                  "'2024-05-0' || (1 + n % 9) || 'T10:00:00.000000+00:00', 'pending', 'auto', "
                  "'2024-05-01T00:00:00+00:00' FROM k",
                  FRAMES - 1, night, disk);
    });
    artifact(disk, "M31/out/reg.xisf", "registered", "intermediate", 5);
    const auto as_stored = snapshot();
    ASSERT_EQ(as_stored.items.size(), size_t(FRAMES + 1));
    // The rows went in by plain SQL, and the rollup must still count them all. The cases below
    // bend this total, so it has to be right to begin with.
    const int64_t rollup = db::session_scope([](db::Session& s) { return int64_t(detail::frames_by_rollup(s)); });
    ASSERT_EQ(rollup, FRAMES) << "the rollup counts every frame row";

    // Each change is one SQL statement, and an empty text leaves the totals as they are. The
    // statements work on every rollup row they match, so "one frame short" takes one from each row
    // that counts frames. Five times the total asks for room for about 200000 frames where 40000
    // exist.
    const struct {
        const char* name;
        const char* change;
    } cases[] = {
        {"as stored", ""},
        {"one frame short", "UPDATE capture_rollup SET stored_frames = stored_frames - 1 WHERE stored_frames > 0"},
        {"none at all", "DELETE FROM capture_rollup"},
        {"a block short", "UPDATE capture_rollup SET stored_frames = stored_frames * 3 / 4"},
        {"more than there are", "UPDATE capture_rollup SET stored_frames = stored_frames * 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Told told;
        const auto snap = db::session_scope([&](db::Session& s) {
            // The change, the read and the rollback share one unit of work: the snapshot sees the
            // bent totals, and the next case starts again from the right ones.
            if (*c.change) s.execute(c.change);
            auto read = catalog_snapshot(s, &told);
            s.rollback();
            return read;
        });
        EXPECT_EQ(paths(snap), paths(as_stored));
        EXPECT_TRUE(snap.items == as_stored.items);
        EXPECT_TRUE(snap.folders == as_stored.folders);
        // Sorted because the frames may be told out of order. The comparison then also catches a
        // frame told twice, since the list would be one longer.
        std::sort(told.ids.begin(), told.ids.end());
        std::vector<int64_t> frame_ids;
        // The artifact is left out: only frames are expected to be told.
        for (const auto& item : as_stored.items)
            if (item.is_frame()) frame_ids.push_back(item.record_id);
        EXPECT_EQ(told.ids, frame_ids) << "every frame told once";
    }
}

// The snapshot's count of frames is a step of a read that a close or a newer
// request may stop: SQLite's own count of a whole table walks every page in
// one step no stop reaches (a second and more on a cold catalogue of a million
// frames), the snapshot's ends as soon as the stop is asked.
TEST(BrowseSnapshotCount, AStoppedReadEndsInTheCountOfAWholeTable)
{
    test::TempDataHome home;
    db::session_scope([](db::Session& s) {
        s.exec("CREATE TABLE many (x INTEGER)");
        s.exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
               "INSERT INTO many SELECT x FROM c");
    });
    EXPECT_EQ(db::session_scope([](db::Session& s) { return detail::count_rows(s, "many"); }), 20000);
    // The stop is asked before either count begins, so the outcome does not depend on timing.
    const auto stop = std::make_shared<std::atomic<bool>>(true);
    // Holds for the statements run while this object lives, which is why the undisturbed count
    // above comes before it.
    const db::StopStatementsWhen stopping(stop);
    EXPECT_EQ(db::session_scope([](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM many"); }), 20000)
        << "SQLite's whole-table count now stops too";
    // The same table and the same stop as above, but this count ends with an error instead of
    // returning a number that covers only some of the rows.
    EXPECT_THROW(db::session_scope([](db::Session& s) { return detail::count_rows(s, "many"); }), DatabaseError);
}

namespace {

// Everything but the path and the name keeps its default, so two such items differ only in their
// texts.
CatalogItem named(const std::string& path)
{
    CatalogItem item;
    item.relative_path = path;
    item.name = last_component(path);
    return item;
}

}  // namespace

// Stores that share blocks of items hold values all the same: an item changed
// or added through one store is changed there alone.
TEST(ItemStore, AnItemChangedThroughOneStoreIsChangedThereAlone)
{
    const ItemStore first = {named("a/1.fits"), named("a/2.fits"), named("b/3.fits")};
    ItemStore second = first;
    // Reads go through a const reference because the store's plain index operator is also the way
    // to change an item, and asking for an address should not count as a change.
    const ItemStore& read = second;  // reading through a store changes nothing
    EXPECT_EQ(&read[0], &first[0]) << "a copy shares the items";
    // The item is shared with the first store until this point, so the write has to give the
    // second one its own before the name changes.
    second[1].name = "renamed.fits";
    second.push_back(named("c/4.fits"));
    EXPECT_EQ(first[1].name, "2.fits");
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second[1].name, "renamed.fits");
    EXPECT_EQ(second.back().name, "4.fits");
    // Item 2 keeps its address in both stores although its neighbour was changed and a fourth was
    // added, so a change parts only the item it touches.
    EXPECT_EQ(&read[2], &first[2]) << "the items not changed are still shared";
    EXPECT_FALSE(first == second);
    // Gives the second store the first one's values again and drops the fourth item. Item 1 was
    // parted from the first store above, so the equality checked next cannot rest on shared
    // addresses alone.
    second[1].name = "2.fits";
    second = {second[0], second[1], second[2]};
    EXPECT_TRUE(first == second) << "stores compare by their items' values";
}

TEST(ItemStore, AStoreMadeOfAnothersItemsHoldsOnlyTheBlocksItUses)
{
    ItemStore first;
    // Ten items more than one block holds, so there is a full block and a second one with ten.
    for (size_t k = 0; k < ItemStore::kBlock + 10; ++k) first.push_back(named("f/" + std::to_string(k) + ".fits"));
    ASSERT_EQ(first.block_count(), 2u);
    ItemStore second;
    // The blocks are taken over first, so that the item appended next can be shared from them
    // instead of copied. Its index, kBlock + 3, lies in the second block, which leaves the first
    // without a user in this store.
    second.take_blocks_of(first);
    second.append_shared(first, ItemStore::kBlock + 3);
    second.push_back(named("new.fits"));
    // Until here the store holds both blocks of the first store as well as its own. Dropping comes
    // last, once it is settled which blocks its items lie in; earlier, the block needed for a
    // later shared item could already be gone.
    second.drop_unused_blocks();
    ASSERT_EQ(second.size(), 2u);
    // The same address in both stores shows that the item was shared and not copied; both are read
    // as const so that the look itself parts nothing.
    EXPECT_EQ(&std::as_const(second)[0], &std::as_const(first)[ItemStore::kBlock + 3]);
    EXPECT_EQ(second[1].name, "new.fits");
    EXPECT_EQ(second.block_count(), 2u) << "the second block of the first, and a block of its own";
    std::vector<std::string> names;
    // Walks the store from end to end, since its two items lie in different blocks and the
    // iterator has to step from one to the other.
    for (const auto& item : second) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{std::to_string(ItemStore::kBlock + 3) + ".fits", "new.fits"}));
}
