#include "domain/ingest/scanner.h"

#include "base/errors.h"
#include "base/io_ring.h"
#include "db/models.h"
#include "db/rollup_reference.h"
#include "db/schema.h"
#include "domain/ingest/browse_snapshot.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/purpose.h"
#include "domain/ingest/volumes.h"
#include "support/backslash_names.h"
#include "support/context_catalogue_support.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using namespace keldary;
using namespace keldary::scanner;
namespace fs = std::filesystem;

namespace {

int64_t count(const std::string& sql)
{
    return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
}

class Scan : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path root;

    void SetUp() override
    {
        root = fs::canonical(home.root()) / "Captures";
        fs::create_directories(root);
    }

    ScanResult scan(const fs::path& folder, bool hashes = false, const ProgressCallback& progress = {},
                    const StopTest& stop = {})
    {
        return db::session_scope([&](db::Session& s) { return scan_folder(s, folder, hashes, false, progress, stop); });
    }

    ScanResult scan(bool hashes = false) { return scan(root, hashes); }

    std::string rel(const fs::path& p)
    {
        auto info = volumes::volume_info(p.parent_path().string());
        return volumes::relative_path(p.string(), info.last_known_mount);
    }

    std::optional<db::Frame> frame(const fs::path& p)
    {
        return db::session_scope(
            [&](db::Session& s) { return db::select_one<db::Frame>(s, "WHERE relative_path = ?", rel(p)); });
    }

    // One night of one target: lights in two filters from two capture
    // programs, flats, darks, bias, and things that are not frames.
    void night_of_m31()
    {
        test::Capture c;
        c.filter = "Ha";
        test::write_fits(root / "2024-10-05/M31/Light/Ha_001.fits", test::nina_keys(c));
        c.date_obs = "2024-10-05T21:35:00.9999999";
        test::write_fits(root / "2024-10-05/M31/Light/Ha_002.fits", test::nina_keys(c));
        c.filter = "OIII";
        c.date_obs = "2024-10-05T22:00:00";
        test::write_fits(root / "2024-10-05/M31/Light/OIII_001.FIT", test::sgp_keys(c));
        // A light whose program wrote no FILTER.
        c.filter = "";
        c.date_obs = "2024-10-05T23:00:00";
        test::write_fits(root / "2024-10-05/M31/Light/nofilter_001.fts", test::nina_keys(c));

        test::Capture flat = c;
        flat.image_type = "FLAT";
        flat.filter = "Ha";
        flat.exposure = 2.5;
        flat.object = "FlatWizard";
        flat.date_obs = "2024-10-06T05:00:00";
        test::write_fits(root / "2024-10-05/Flats/flat_001.fits", test::nina_keys(flat));
        test::write_fits(root / "2024-10-05/Flats/flat_002.fits", test::sgp_keys(flat));

        test::Capture dark = c;
        dark.image_type = "DARK";
        dark.object = "M31";
        dark.filter = "";
        dark.date_obs = "2024-10-06T05:30:00";
        test::write_fits(root / "2024-10-05/Darks/dark_001.fits", test::nina_keys(dark));
        test::Capture bias = dark;
        bias.image_type = "BIAS";
        bias.exposure = 0;
        bias.object = "";
        test::write_fits(root / "2024-10-05/Darks/bias_001.fits", test::nina_keys(bias));

        // The primary unit holds no image; the header of the extension counts.
        test::Capture ext = c;
        ext.filter = "Ha";
        ext.date_obs = "2024-10-05T23:30:00";
        test::write_fits(root / "2024-10-05/M31/Light/ext_001.fits", test::nina_keys(ext), true, 6, 5);

        test::write_file(root / "2024-10-05/notes.txt", "seeing 2\"");
        test::write_file(root / "2024-10-05/broken.fits", "this is not a FITS file at all");
    }
};

TEST(ScanPieces, FitsNames)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"a.fits", true},     {"a.FIT", true},   {"a.fts", true}, {"a.b.Fits", true}, {".fits", false},
        {"a.fits.gz", false}, {"a.xisf", false}, {"fits", false}, {"a.fit ", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_fits_name(name), expected) << name;
}

TEST(ScanPieces, SubtreePattern)
{
    EXPECT_EQ(subtree_pattern(""), std::nullopt);
    EXPECT_EQ(subtree_pattern("Captures"), "Captures//%");
    EXPECT_EQ(subtree_pattern("Bilder/S\xC3\xBC"
                              "den"),
              "Bilder//%");
    EXPECT_EQ(subtree_pattern("S\xC3\xBC"
                              "den/Nacht"),
              std::nullopt);
    EXPECT_EQ(subtree_pattern("a_b/50%"), "a/_b//50/%//%");
    EXPECT_EQ(scanner::escape_like("x/y_z%"), "x//y/_z/%");
}

TEST_F(Scan, WalkOrderFoldsCaseSkipsIgnoredTreesAndDoesNotEnterLinkedFolders)
{
    test::write_file(root / "b.fits", "");
    test::write_file(root / "A.fits", "");
    test::write_file(root / "c.txt", "");
    test::write_file(root / "Zeta/x.fit", "");
    test::write_file(root / "alpha/y.fit", "");
    test::write_file(root / "skip/z.fit", "");
    fs::create_directory_symlink(root / "alpha", root / "linked");
    fs::create_symlink(root / "b.fits", root / "link.fits");
    auto walked = iter_files(root, "base", {"base/skip"});
    std::vector<std::string> got;
    for (const auto& w : walked) got.push_back(w.relative_path + (w.is_fits ? "*" : ""));
    EXPECT_EQ(got,
              (std::vector<std::string>{"base/A.fits*", "base/b.fits*", "base/c.txt", "base/link.fits*",
                                        "base/alpha/y.fit*", "base/Zeta/x.fit*"}));
}

// Folders are listed side by side; the files still come in the order of a
// walk down the tree, whichever folder's listing is done first: a folder's
// files in folded name order, then each of its folders in turn. Subtrees of
// very different sizes finish in a different order from one walk to the next.
TEST_F(Scan, WalkOfAWideDeepTreeListsInTreeOrderEveryTime)
{
    std::vector<std::string> expected;
    std::function<void(const fs::path&, const std::string&, int)> make = [&](const fs::path& dir,
                                                                             const std::string& rel, int depth) {
        // Names whose letter case alternates, written in reverse order.
        const int files = depth == 1 ? 40 : 3;
        for (int i = files - 1; i >= 0; --i)
            test::write_file(dir / ((i % 2 ? "F" : "f") + std::to_string(100 + i) + ".fits"), "");
        for (int i = 0; i < files; ++i)
            expected.push_back(rel + "/" + (i % 2 ? "F" : "f") + std::to_string(100 + i) + ".fits");
        if (depth == 3) return;
        for (int i = 0; i < 5; ++i) {
            const std::string name = std::string(i % 2 ? "D" : "d") + std::to_string(i);
            make(dir / name, rel + "/" + name, depth + 1);
        }
    };
    make(root, "base", 0);
    ASSERT_EQ(expected.size(), 3u + 5 * (40 + 5 * 3 + 25 * 3));
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> got;
        for (const auto& w : iter_files(root, "base", {})) got.push_back(w.relative_path);
        EXPECT_EQ(got, expected) << "walk " << round;
    }
}

// The walk takes entry types from the directory listing; entries it must ask
// about (links, and every entry where the file system reports no type) come
// out the same either way.
TEST_F(Scan, WalkListsTheSameWhetherOrNotTheListingReportsEntryTypes)
{
    test::write_file(root / "b.fits", "");
    test::write_file(root / "Night/a.fit", "");
    test::write_file(root / "Night/deeper/c.fts", "");
    test::write_file(root / "back\\slash.fits", "");
    test::write_file(root / "dot..name/d.fits", "");
    fs::create_directory_symlink(root / "Night", root / "linked-folder");
    fs::create_symlink(root / "Night/a.fit", root / "Night/link-to-file.fits");
    fs::create_symlink(root / "gone.fits", root / "dangling.fits");
    fs::create_symlink(root / "linked-folder", root / "link-to-link-to-folder");
    ASSERT_EQ(::mkfifo((root / "pipe.fits").c_str(), 0600), 0);
    const std::vector<std::string> expected{
        "base/b.fits*",      "base/back\\slash.fits*",        "base/dot..name/d.fits*",
        "base/Night/a.fit*", "base/Night/link-to-file.fits*", "base/Night/deeper/c.fts*"};
    for (const bool trust : {true, false}) {
        set_walk_trusts_entry_types(trust);
        std::vector<std::string> got;
        for (const auto& w : iter_files(root, "base", {})) got.push_back(w.relative_path + (w.is_fits ? "*" : ""));
        EXPECT_EQ(got, expected) << (trust ? "with" : "without") << " entry types";
        // The root's own relative path joins in its canonical form (a
        // backslash in it belongs to a name, as the file system lists it).
        auto walked = iter_files(root / "Night", "base/./Night/", {});
        ASSERT_EQ(walked.size(), 3u);
        EXPECT_EQ(walked[0].relative_path, "base/Night/a.fit");
        EXPECT_EQ(walked[0].path, root / "Night" / "a.fit");
        EXPECT_EQ(iter_files(root / "Night", "../up", {})[0].relative_path, "../up/a.fit");
    }
    set_walk_trusts_entry_types(true);
}

TEST_F(Scan, FirstScanReadsEveryDialectGroupsTheNightAndRecordsUnreadableFiles)
{
    night_of_m31();
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto result = scan(root, false, [&](int64_t c, int64_t t, const std::string&) { progress.emplace_back(c, t); });

    EXPECT_EQ(result.files_seen, 10);
    EXPECT_EQ(result.frames_added, 9);
    EXPECT_EQ(result.frames_updated, 0);
    EXPECT_EQ(result.frames_unchanged, 0);
    ASSERT_EQ(result.unreadable.size(), 1u);
    EXPECT_EQ(result.unreadable[0].first, (root / "2024-10-05/broken.fits").string());
    EXPECT_FALSE(result.unreadable[0].second.empty());
    EXPECT_EQ(result.projects_created, 1);
    EXPECT_FALSE(result.stopped);
    // Both filters, and the empty name for the light without FILTER.
    EXPECT_EQ(result.filters_discovered, (std::vector<std::string>{"", "Ha", "OIII"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(int64_t(1), int64_t(10)));
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(10), int64_t(10)));

    auto ha = frame(root / "2024-10-05/M31/Light/Ha_001.fits");
    ASSERT_TRUE(ha);
    EXPECT_EQ(ha->frame_type, "light");
    EXPECT_EQ(ha->exposure_seconds, 300.0);
    EXPECT_EQ(ha->filter, "Ha");
    EXPECT_EQ(ha->file_hash, std::nullopt);
    EXPECT_EQ(ha->file_mtime, std::to_string(test::mtime_ns(root / "2024-10-05/M31/Light/Ha_001.fits")));
    EXPECT_TRUE(ha->captured_at && ha->captured_at->rfind("2024-10-05T21:30:00.12345", 0) == 0) << *ha->captured_at;
    EXPECT_EQ(ha->scan_root_id, result.scan_root_id);
    ASSERT_TRUE(ha->project_id && ha->session_id);
    auto project = db::session_scope([&](db::Session& s) { return db::get<db::Project>(s, *ha->project_id); });
    EXPECT_EQ(project->name, "M 31");

    auto oiii = frame(root / "2024-10-05/M31/Light/OIII_001.FIT");
    ASSERT_TRUE(oiii);
    EXPECT_EQ(oiii->frame_type, "light");      // "Light Frame"
    EXPECT_EQ(oiii->exposure_seconds, 300.0);  // EXPTIME
    EXPECT_EQ(oiii->project_id, ha->project_id);
    EXPECT_NE(oiii->session_id, ha->session_id);
    ASSERT_TRUE(oiii->frame_ra_deg && oiii->site_lat);
    EXPECT_NEAR(*oiii->frame_ra_deg, 10.6833, 1e-3);
    EXPECT_NEAR(*oiii->site_lat, 51.05, 1e-9);

    auto ext = frame(root / "2024-10-05/M31/Light/ext_001.fits");
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->image_width, 6);
    EXPECT_EQ(ext->image_height, 5);
    EXPECT_EQ(ext->session_id, ha->session_id);

    // Flats of a flat wizard form their own block without a project but take the night's one project.
    auto flat1 = frame(root / "2024-10-05/Flats/flat_001.fits");
    auto flat2 = frame(root / "2024-10-05/Flats/flat_002.fits");
    ASSERT_TRUE(flat1 && flat2);
    EXPECT_EQ(flat1->frame_type, "flat");
    EXPECT_EQ(flat2->frame_type, "flat");
    EXPECT_EQ(flat1->session_id, flat2->session_id);
    EXPECT_EQ(flat1->project_id, ha->project_id);
    EXPECT_EQ(count("SELECT count(*) FROM session WHERE id = " + std::to_string(*flat1->session_id) +
                    " AND project_id IS NULL"),
              1);
    // Darks and bias never carry a project, even when OBJECT names the target.
    auto dark = frame(root / "2024-10-05/Darks/dark_001.fits");
    auto bias = frame(root / "2024-10-05/Darks/bias_001.fits");
    ASSERT_TRUE(dark && bias);
    EXPECT_EQ(dark->frame_type, "dark");
    EXPECT_EQ(dark->project_id, std::nullopt);
    EXPECT_EQ(bias->frame_type, "bias");
    EXPECT_EQ(bias->project_id, std::nullopt);

    EXPECT_EQ(count("SELECT count(*) FROM scan_error"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM object_alias WHERE raw_object = 'M31'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM filter_definition WHERE raw_name = ''"), 1);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);
    EXPECT_EQ(count("SELECT files_seen FROM scan_root"), 10);
    EXPECT_EQ(count("SELECT frames_added FROM scan_root"), 9);
    EXPECT_EQ(count("SELECT unreadable_files FROM scan_root"), 1);
}

// Pages the connection of this thread's units of work has written to the
// log so far (each commit writes the pages it changed).
int64_t pages_written()
{
    sqlite3* handle = db::session_scope([](db::Session& s) { return s.conn().handle(); });
    int pages = 0, highest = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    return pages;
}

// A rescan gives every unchanged frame its stamp, and every reader of the
// stamp sees it (the frame records, the file browser's items and folders),
// yet it does not rewrite the frame rows, each holding its stored header of
// kilobytes: the pages it writes are a few per hundred files. A file changed
// since, read again, and a file new under a number a removed frame had,
// show this scan's stamp too.
TEST_F(Scan, RescanStampsUnchangedFramesForEveryReaderWithoutRewritingTheirRows)
{
    constexpr int FILES = 160;
    auto write_light = [&](const fs::path& path, int n, double exposure) {
        test::Capture c;
        c.exposure = exposure;
        auto keys = test::nina_keys(c);
        // A capture program's long header: its notes make the stored header kilobytes.
        for (int k = 0; k < 48; ++k)
            keys.push_back(
                {"NOTE" + std::to_string(k),
                 "setting " + std::to_string(n * 100 + k) + " of the sequence, as the capture program logs it"});
        test::write_fits(path, keys);
    };
    for (int n = 0; n < FILES; ++n) write_light(root / "night" / ("L_" + std::to_string(1000 + n) + ".fits"), n, 300.0);
    ASSERT_EQ(scan().frames_added, FILES);
    auto stamps_seen = [&] {
        std::set<std::string> seen;
        db::session_scope([&](db::Session& s) {
            for (const auto& f : db::select<db::Frame>(s, "ORDER BY id")) seen.insert(f.scanned_at.value_or("none"));
            const auto snap = scan_roots::catalog_snapshot(s);
            for (const auto& item : snap.items)
                if (item.is_frame()) seen.insert(item.scanned_at ? item.scanned_at->str() : "none");
            for (const auto& folder : snap.folders) seen.insert(folder.scanned_at.value_or("none"));
        });
        return seen;
    };
    const auto first = stamps_seen();
    ASSERT_EQ(first.size(), 1u);

    const int64_t pages_before = pages_written();
    auto again = scan();
    const int64_t pages = pages_written() - pages_before;
    EXPECT_EQ(again.frames_unchanged, FILES);
    const auto second = stamps_seen();
    ASSERT_EQ(second.size(), 1u) << "every reader sees one stamp";
    EXPECT_NE(*second.begin(), *first.begin());
    EXPECT_LE(pages, FILES / 16) << "pages written by a rescan of " << FILES << " unchanged files";

    // One file changed (read again), the last frame's file and row removed
    // and a new file added, which takes the removed frame's number.
    write_light(root / "night" / "L_1000.fits", 0, 120.0);
    const auto last =
        db::session_scope([](db::Session& s) { return db::select_one<db::Frame>(s, "ORDER BY id DESC LIMIT 1"); });
    ASSERT_TRUE(last);
    fs::remove(root / "night" / fs::path(last->relative_path).filename());
    db::session_scope([&](db::Session& s) { db::remove(s, *last); });
    write_light(root / "night" / "M_1.fits", 1, 300.0);
    auto third = scan();
    EXPECT_EQ(third.frames_updated, 1);
    EXPECT_EQ(third.frames_added, 1);
    EXPECT_EQ(db::session_scope([&](db::Session& s) { return db::get<db::Frame>(s, last->id).has_value(); }), true)
        << "the new file takes the removed frame's number";
    const auto seen = stamps_seen();
    ASSERT_EQ(seen.size(), 1u) << "every reader sees one stamp";
    EXPECT_NE(*seen.begin(), *second.begin());
}

TEST_F(Scan, RescanOfAnUnchangedTreeOpensNothing)
{
    night_of_m31();
    auto first = scan();
    // Spoil every FITS file while keeping its size and modification time: a
    // scan that opened any of them would read garbage or fail.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !is_fits_name(entry.path().filename().string())) continue;
        if (entry.path().filename() == "broken.fits") continue;
        const int64_t mtime = test::mtime_ns(entry.path());
        const auto size = fs::file_size(entry.path());
        test::write_file(entry.path(), std::string(size, 'x'));
        test::set_mtime_ns(entry.path(), mtime);
    }
    auto before = frame(root / "2024-10-05/M31/Light/Ha_001.fits");
    auto second = scan();
    EXPECT_EQ(second.scan_root_id, first.scan_root_id);
    EXPECT_EQ(second.frames_unchanged, 9);
    EXPECT_EQ(second.frames_added, 0);
    EXPECT_EQ(second.frames_updated, 0);
    EXPECT_EQ(second.unreadable.size(), 1u);  // only the file that never read
    EXPECT_EQ(second.projects_created + second.sessions_created, 0);
    auto after = frame(root / "2024-10-05/M31/Light/Ha_001.fits");
    const auto header = [](int64_t id) {
        return db::session_scope([&](db::Session& s) { return db::frame_header_text(s, id); });
    };
    EXPECT_TRUE(header(after->id));
    EXPECT_EQ(header(after->id), header(before->id));
    EXPECT_EQ(after->session_id, before->session_id);
    EXPECT_NE(after->scanned_at, before->scanned_at);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 9);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 2);
    EXPECT_EQ(count("SELECT frames_unchanged FROM scan_root"), 9);
    EXPECT_EQ(count("SELECT frames_added FROM scan_root"), 0);
}

TEST_F(Scan, ChangedFileIsReadAgainAndLosesItsOldChecksum)
{
    night_of_m31();
    auto first = scan(true);
    const fs::path p = root / "2024-10-05/M31/Light/Ha_001.fits";
    auto before = frame(p);
    ASSERT_TRUE(before && before->file_hash);
    EXPECT_EQ(before->file_hash->size(), 64u);
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE frame SET quality_measured_at = '2024-01-01T00:00:00+00:00' WHERE id = ?", before->id);
    });

    test::Capture c;
    c.exposure = 120;
    test::write_fits(p, test::nina_keys(c));
    test::set_mtime_ns(p, test::mtime_ns(p) + 5'000'000'000LL);
    auto second = scan(false);
    EXPECT_EQ(second.frames_updated, 1);
    EXPECT_EQ(second.frames_unchanged, 8);
    auto after = frame(p);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->exposure_seconds, 120.0);
    // The header read again replaces the one stored.
    const auto header = db::session_scope([&](db::Session& s) { return db::frame_header_text(s, after->id); });
    EXPECT_EQ(header, std::optional<std::string>(json_dumps(fits_reader::read_frame_metadata(p).raw_header)));
    EXPECT_EQ(count("SELECT count(*) FROM frame_header"), count("SELECT count(*) FROM frame"));
    EXPECT_EQ(after->file_hash, std::nullopt);
    EXPECT_EQ(after->quality_measured_at, "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(after->scan_root_id, before->scan_root_id);

    // Touched only: read again, counted as updated; with checksums the hash comes back.
    test::set_mtime_ns(p, test::mtime_ns(p) + 1);
    auto third = scan(true);
    EXPECT_EQ(third.frames_updated, 1);
    EXPECT_EQ(frame(p)->file_hash->size(), 64u);
}

// New, changed and unreadable files read in one scan: every header lies
// under its own frame's id, a changed frame's replaced, a new frame's under
// the id its row was given.
TEST_F(Scan, EveryHeaderLiesUnderItsOwnFrameWhenARescanAddsAndChangesFilesTogether)
{
    night_of_m31();
    scan();
    test::Capture changed;
    changed.exposure = 45;
    test::write_fits(root / "2024-10-05/M31/Light/Ha_002.fits", test::nina_keys(changed));
    test::set_mtime_ns(root / "2024-10-05/M31/Light/Ha_002.fits",
                       test::mtime_ns(root / "2024-10-05/M31/Light/Ha_002.fits") + 5'000'000'000LL);
    for (int i = 0; i < 3; ++i) {
        test::Capture c;
        c.exposure = 60 + i;
        c.date_obs = "2024-10-05T23:4" + std::to_string(i) + ":00";
        test::write_fits(root / ("2024-10-05/M31/Light/new_" + std::to_string(i) + ".fits"), test::nina_keys(c));
    }
    test::write_file(root / "2024-10-05/M31/Light/new_1a.fits", "SIMPLE  = nonsense");
    const auto second = scan();
    EXPECT_EQ(second.frames_added, 3);
    EXPECT_EQ(second.frames_updated, 1);
    const std::string mount = volumes::volume_info(root.string()).last_known_mount;
    db::session_scope([&](db::Session& s) {
        const auto frames = db::select<db::Frame>(s, "ORDER BY id");
        ASSERT_EQ(frames.size(), 12u);
        for (const auto& f : frames) {
            SCOPED_TRACE(f.relative_path);
            const auto read = fits_reader::read_frame_metadata(fs::path(mount) / f.relative_path);
            EXPECT_EQ(db::frame_header_text(s, f.id), std::optional<std::string>(json_dumps(read.raw_header)));
        }
    });
    EXPECT_EQ(count("SELECT count(*) FROM frame_header"), 12);
}

TEST_F(Scan, UnreadableFilesComeAndGoInScanErrors)
{
    night_of_m31();
    scan();
    ASSERT_EQ(count("SELECT count(*) FROM scan_error"), 1);
    // The file reads now: it becomes a frame and its error row goes.
    test::Capture c;
    c.date_obs = "2024-10-05T23:45:00";
    test::write_fits(root / "2024-10-05/broken.fits", test::nina_keys(c));
    auto second = scan();
    EXPECT_EQ(second.frames_added, 1);
    EXPECT_TRUE(second.unreadable.empty());
    EXPECT_EQ(count("SELECT count(*) FROM scan_error"), 0);

    // An unreadable file that is later deleted loses its error row too.
    test::write_file(root / "2024-10-05/bad2.fits", "SIMPLE  = nonsense");
    scan();
    EXPECT_EQ(count("SELECT count(*) FROM scan_error WHERE relative_path LIKE '%bad2.fits'"), 1);
    fs::remove(root / "2024-10-05/bad2.fits");
    scan();
    EXPECT_EQ(count("SELECT count(*) FROM scan_error"), 0);
}

TEST_F(Scan, StopDuringTheReadLeavesTheCatalogueAsItWas)
{
    night_of_m31();
    for (int stop_at : {0, 3}) {
        int asked = 0;
        try {
            scan(root, false, {}, [&] { return asked++ >= stop_at; });
            FAIL() << "no stop";
        } catch (const ScanStopped& e) {
            EXPECT_EQ(e.read(), stop_at);
            EXPECT_EQ(e.total(), 10);
            EXPECT_EQ(std::string(e.what()), "stopped after reading " + std::to_string(stop_at) + " of 10 files");
        }
        for (const char* table :
             {"frame", "frame_header", "storage_location", "scan_root", "scan_error", "session", "project"})
            EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
}

TEST_F(Scan, IgnoredRootIsRefusedAndIgnoredFoldersAreSkipped)
{
    night_of_m31();
    scan();  // the storage location now exists
    const std::string darks = rel(root / "2024-10-05/Darks/x");
    const std::string darks_folder = darks.substr(0, darks.rfind('/'));
    db::session_scope([&](db::Session& s) {
        auto loc = db::select_one<db::StorageLocation>(s, "ORDER BY id");
        ignored_paths::ignore(s, loc->id, darks_folder);
    });
    try {
        scan(root / "2024-10-05/Darks");
        FAIL() << "not refused";
    } catch (const IgnoredScanPathError& e) {
        EXPECT_EQ(std::string(e.what()), darks_folder);
        EXPECT_EQ(e.rule().relative_path, darks_folder);
    }
    auto result = scan();
    EXPECT_EQ(result.files_seen, 8);
}

TEST_F(Scan, PathsDifferingOnlyInCaseDoNotOverwriteEachOther)
{
    test::Capture c;
    test::write_fits(root / "n/light.fits", test::nina_keys(c));
    c.date_obs = "2024-10-05T22:30:00";
    test::write_fits(root / "n/LIGHT.fits", test::nina_keys(c));
    auto result = scan();
    // Two files of a volume that keeps letter case apart: two frames.
    EXPECT_EQ(result.frames_added, 2);
    EXPECT_TRUE(result.unreadable.empty());
    auto again = scan();
    EXPECT_EQ(again.frames_unchanged, 2);
    EXPECT_EQ(again.frames_updated, 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 2);
}

// A file is catalogued under the exact name the file system holds, whatever
// characters the FITS library's own file-name syntax would read otherwise.
TEST_F(Scan, NamesTheFitsLibraryWouldReadAsSyntaxAreCataloguedAsTheyAre)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"backslash", "back\\slash.fits"}, {"bracket", "light[1].fits"}, {"parenthesis", "light(2).fits"},
        {"exclamation", "!light.fits"},    {"tilde", "~light.fits"},     {"leading dash", "-light.fits"},
    };
    test::Capture c;
    int minute = 0;
    for (const auto& [label, name] : cases) {
        c.date_obs = "2024-10-05T21:" + std::to_string(10 + minute++) + ":00";
        // Written under a plain name: the FITS library would read the name itself as syntax.
        test::write_fits(root / "plain.fits", test::nina_keys(c));
        fs::rename(root / "plain.fits", root / name);
    }
    const auto result = scan();
    for (const auto& [path, error] : result.unreadable) ADD_FAILURE() << path << ": " << error;
    EXPECT_EQ(result.frames_added, int64_t(cases.size()));
    for (const auto& [label, name] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(count("SELECT count(*) FROM frame WHERE file_name = '" + name + "' AND object = 'M31'"), 1);
    }
    // Unchanged, the files are found again without being read.
    const auto again = scan();
    EXPECT_EQ(again.frames_unchanged, int64_t(cases.size()));
    EXPECT_EQ(again.frames_added, 0);
    EXPECT_TRUE(again.unreadable.empty());
}

// A backslash in a POSIX name is part of the name: the stored path is the real
// one, so the file is found again from it, and a rescan matches it unread. A
// row stored with Windows separators still names its file and is repaired.
TEST_F(Scan, BackslashesInNamesAreKeptWhileWindowsSeparatorsAreRepaired)
{
    struct Case {
        std::string label;
        std::string on_disk;
        std::optional<std::string> stored_before;  // the row's spelling before the rescan
    };
    std::vector<Case> cases;
    for (const auto& c : test::backslash_paths()) cases.push_back({c.label, c.path, std::nullopt});
    cases.push_back({"row stored with Windows separators", "win/sep/plain.fits", std::string("win\\sep\\plain.fits")});
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.on_disk);
    test::write_lights_at(root, paths);

    const auto first = scan();
    for (const auto& [path, error] : first.unreadable) ADD_FAILURE() << path << ": " << error;
    EXPECT_EQ(first.frames_added, int64_t(cases.size()));
    const std::string base = rel(root / "x").substr(0, rel(root / "x").size() - 1);
    auto stored = [&](const std::string& path) {
        return db::session_scope(
            [&](db::Session& s) { return s.scalar_int("SELECT count(*) FROM frame WHERE relative_path = ?", path); });
    };
    for (const auto& c : cases) {
        if (!c.stored_before) continue;
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE frame SET relative_path = ? WHERE relative_path = ?", base + *c.stored_before,
                      base + c.on_disk);
        });
    }

    const auto again = scan();
    EXPECT_EQ(again.frames_unchanged, int64_t(cases.size()));
    EXPECT_EQ(again.frames_added, 0);
    EXPECT_TRUE(again.unreadable.empty());
    EXPECT_EQ(count("SELECT count(*) FROM frame"), int64_t(cases.size()));
    const auto mount = db::session_scope(
        [](db::Session& s) { return s.scalar_text("SELECT last_known_mount FROM storage_location"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(stored(base + c.on_disk), 1);
        EXPECT_TRUE(fs::exists(file_ops::absolute_source(base + c.on_disk, mount)));
    }

    // A folder with a backslash scanned as a root of its own keeps its one
    // import entry and finds its frame unread.
    for (int round = 0; round < 2; ++round) {
        const auto own = scan(root / "a\\b");
        EXPECT_EQ(own.frames_unchanged, 1) << round;
        EXPECT_EQ(own.frames_added, 0) << round;
    }
    EXPECT_EQ(count("SELECT count(*) FROM scan_root"), 2);
    EXPECT_EQ(db::session_scope([&](db::Session& s) {
                  return s.scalar_int("SELECT count(*) FROM scan_root WHERE relative_path = ?", base + "a\\b");
              }),
              1);
}

TEST_F(Scan, RowsWithWindowsSeparatorsAreFoundAndRepaired)
{
    night_of_m31();
    scan();
    db::session_scope(
        [&](db::Session& s) { s.execute("UPDATE frame SET relative_path = replace(relative_path, '/', '\\')"); });
    auto result = scan();
    EXPECT_EQ(result.frames_unchanged, 9);
    EXPECT_EQ(result.frames_added, 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 9);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE relative_path LIKE '%\\%'"), 0);
}

// A subfolder scan finds the catalogued rows below it however their stored
// paths spell the folders (letter case, Windows separators), and only those.
TEST_F(Scan, SubfolderScanFindsItsRowsInEverySpellingAndNoOthers)
{
    night_of_m31();
    test::Capture other;
    test::write_fits(root / "2024-10-06/M31/Light/Ha_001.fits", test::nina_keys(other));
    test::write_fits(root / "2024-10-05b/Ha_001.fits", test::nina_keys(other));
    scan();
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE frame SET relative_path = upper(relative_path) WHERE relative_path LIKE '%/Light/Ha%'");
        s.execute("UPDATE frame SET relative_path = replace(relative_path, '/', '\\') "
                  "WHERE relative_path LIKE '%/Flats/%' OR relative_path LIKE '%/Darks/%'");
        s.execute("UPDATE frame SET relative_path = upper(replace(relative_path, '/', '\\')) "
                  "WHERE relative_path LIKE '%/OIII_001.FIT'");
        s.execute("UPDATE frame SET scanned_at = 'before'");
    });
    auto result = scan(root / "2024-10-05");
    EXPECT_EQ(result.files_seen, 10);
    EXPECT_EQ(result.frames_unchanged, 9);
    EXPECT_EQ(result.frames_added, 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 11);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE " + db::schema::frame_scanned_at_sql() + " = 'before'"), 2);
    const auto night = rel(root / "2024-10-05/x").substr(0, rel(root / "2024-10-05/x").size() - 1);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE " + db::schema::frame_scanned_at_sql() +
                    " <> 'before' AND substr(relative_path, 1, " + std::to_string(night.size()) + ") = '" + night +
                    "'"),
              9);
}

TEST_F(Scan, AutomaticPurposeForSnapshotsAndRuleCoveredLightsOnRescan)
{
    test::Capture c;
    test::write_fits(root / "n/Snapshot/s1.fits", test::nina_keys(c));
    c.date_obs = "2024-10-05T22:30:00";
    test::write_fits(root / "n/tests/t1.fits", test::nina_keys(c));
    scan();
    auto snap = frame(root / "n/Snapshot/s1.fits");
    auto t1 = frame(root / "n/tests/t1.fits");
    ASSERT_TRUE(snap && t1);
    EXPECT_EQ(snap->capture_purpose, capture_purpose::AUXILIARY);
    EXPECT_EQ(snap->capture_purpose_source, capture_purpose::SNAPSHOT_PATH);
    EXPECT_EQ(t1->capture_purpose_source, std::nullopt);
    // A rule added later reaches the unchanged light at the next scan without opening it.
    db::session_scope([&](db::Session& s) {
        capture_purpose::add_auxiliary_rule(s, t1->storage_location_id,
                                            rel(root / "n/tests/x").substr(0, rel(root / "n/tests/x").rfind('/')));
        s.execute("UPDATE frame SET capture_purpose = NULL, capture_purpose_source = NULL WHERE id = ?", t1->id);
    });
    auto result = scan();
    EXPECT_EQ(result.frames_unchanged, 2);
    t1 = frame(root / "n/tests/t1.fits");
    EXPECT_EQ(t1->capture_purpose, capture_purpose::AUXILIARY);
    EXPECT_EQ(t1->capture_purpose_source, capture_purpose::PATH_RULE);
}

TEST_F(Scan, ProcessingOutputIsRecordedAfterTheFramesAreCommitted)
{
    night_of_m31();
    test::write_file(root / "2024-10-05/M31/stack.xisf", "x");
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto result = scan(root, false, [&](int64_t c, int64_t t, const std::string&) { progress.emplace_back(c, t); });
    EXPECT_EQ(progress.front().second, 11);  // ten FITS files and one processing file
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(11), int64_t(11)));
    EXPECT_EQ(result.artifacts.files(), 1);
    EXPECT_EQ(result.artifacts.added, 1);
    EXPECT_EQ(result.artifacts.described, 1);
    EXPECT_EQ(result.artifacts.by_kind, (std::map<std::string, int64_t>{{"stack", 1}}));
    EXPECT_EQ(count("SELECT artifact_files FROM scan_root"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NOT NULL AND kind = 'stack' "
                    "AND file_name = 'stack.xisf' AND scan_root_id IS NOT NULL"),
              1);

    // A failure while processing output is opened keeps the committed frames
    // and the stock-taking, and loses only what came after.
    test::write_file(root / "2024-10-05/M31/other.xisf", "y");
    set_open_observer([](const fs::path& p) {
        if (p.filename() == "other.xisf") throw OSError("disk gone");
    });
    test::Capture c;
    c.date_obs = "2024-10-06T01:00:00";
    test::write_fits(root / "2024-10-05/M31/Light/late.fits", test::nina_keys(c));
    EXPECT_THROW(scan(), OSError);
    set_open_observer({});
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 10);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);  // the counters were rolled back
}

TEST_F(Scan, StopInTheProcessingPassKeepsEveryFrameAndTheCounters)
{
    night_of_m31();
    test::write_file(root / "2024-10-05/M31/a.xisf", "x");
    test::write_file(root / "2024-10-05/M31/b.xisf", "y");
    int asked = 0;
    std::vector<std::pair<int64_t, int64_t>> progress;
    // Ten questions in the read, one for the first processing file, then stop.
    auto result = scan(
        root, false, [&](int64_t c, int64_t t, const std::string&) { progress.emplace_back(c, t); },
        [&] { return ++asked > 11; });
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.artifacts.stopped);
    EXPECT_EQ(result.frames_added, 9);
    EXPECT_EQ(result.artifacts.described, 1);
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(11), int64_t(12)));  // no levelling report after a stop
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 9);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT artifact_files FROM scan_root"), 2);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);

    // The next scan describes the rest, counted as backfilled.
    auto next = scan();
    EXPECT_FALSE(next.stopped);
    EXPECT_EQ(next.artifacts.unchanged, 2);
    EXPECT_EQ(next.artifacts.backfilled, 1);
    EXPECT_EQ(next.artifacts.described, 1);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NULL"), 0);
}

}  // namespace

namespace {

TEST_F(Scan, FlatsOfAFilterShotForTwoTargetsGetNoProject)
{
    test::Capture c;
    c.filter = "L";
    c.object = "M31";
    c.date_obs = "2024-10-05T21:00:00";
    test::write_fits(root / "n/M31/l1.fits", test::nina_keys(c));
    c.object = "M33";
    c.date_obs = "2024-10-05T23:00:00";
    test::write_fits(root / "n/M33/l1.fits", test::nina_keys(c));
    c.filter = "Ha";
    c.date_obs = "2024-10-05T23:30:00";
    test::write_fits(root / "n/M33/h1.fits", test::nina_keys(c));
    test::Capture flat = c;
    flat.image_type = "FLAT";
    flat.object = "";
    flat.exposure = 2;
    flat.date_obs = "2024-10-06T05:00:00";
    flat.filter = "L";
    test::write_fits(root / "n/flats/fl.fits", test::nina_keys(flat));
    flat.filter = "Ha";
    test::write_fits(root / "n/flats/fh.fits", test::nina_keys(flat));
    auto result = scan();
    EXPECT_EQ(result.projects_created, 2);
    EXPECT_EQ(frame(root / "n/flats/fl.fits")->project_id, std::nullopt);  // two candidates
    EXPECT_EQ(frame(root / "n/flats/fh.fits")->project_id, frame(root / "n/M33/h1.fits")->project_id);
    // A folder of flats alone, scanned later, finds no lights to follow.
    flat.date_obs = "2024-10-07T05:00:00";
    test::write_fits(root / "later/fh.fits", test::nina_keys(flat));
    scan(root / "later");
    auto late = frame(root / "later/fh.fits");
    EXPECT_EQ(late->project_id, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM session WHERE id = " + std::to_string(*late->session_id) +
                    " AND project_id IS NULL"),
              1);
}

TEST_F(Scan, WithoutFitsFilesAStopTakesEffectInTheProcessingPass)
{
    test::write_file(root / "out/a.tif", "a");
    test::write_file(root / "out/b.tif", "b");
    int asked = 0;
    auto result = scan(root, false, {}, [&] { return ++asked > 1; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.files_seen, 0);
    EXPECT_EQ(result.artifacts.described, 1);
    EXPECT_EQ(result.artifacts.files(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 2);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);
}

}  // namespace

namespace {

// The raw lights as their covering indexes list them, against the rows.
void expect_raw_light_index_matches_rows()
{
    db::session_scope([](db::Session& s) {
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
        const std::string read = "SELECT group_concat(id || ':' || relative_path || ':' || coalesce(project_id, '-'))"
                                 " FROM (SELECT * FROM frame ";
        const std::string where =
            " WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR"
            " capture_purpose = 'science') ORDER BY id)";
        for (const char* index : {"ix_frame_raw_light_verdicts"}) {
            SCOPED_TRACE(index);
            const auto indexed = s.scalar_text(read + "INDEXED BY " + index + where);
            EXPECT_TRUE(indexed.has_value());
            EXPECT_EQ(indexed, s.scalar_text(read + "NOT INDEXED" + where));
        }
        // And every frame's name is found by the file-name search.
        std::vector<std::pair<int64_t, std::string>> names;
        auto& st = s.prepare("SELECT id, file_name FROM frame");
        while (st.step()) names.emplace_back(st.get_int(0), st.get_text(1));
        st.reset();
        EXPECT_FALSE(names.empty());
        for (const auto& [id, name] : names)
            EXPECT_EQ(
                s.scalar_int("SELECT count(*) FROM frame_name_search WHERE frame_name_search MATCH ? AND rowid = ?",
                             "\"" + name.substr(0, 3) + "\"", id),
                1)
                << name;
        // And the capture rollup sums exactly the frames written, held triggers or not.
        using namespace test::rollup_reference;
        EXPECT_EQ(describe(rolled_up(s)), describe(recomputed(s)));
        // And the equipment rollup, whose triggers a scan keeps live.
        EXPECT_EQ(rolled_up_equipment(s), recomputed_equipment(s));
    });
}

struct RebuildChoice {
    const char* name;
    IndexRebuild choice;
};

}  // namespace

TEST_F(Scan, ScansLeaveTheSchemaAsCreatedAndEveryLightInItsIndexWhateverTheIndexingChoice)
{
    const RebuildChoice choices[] = {
        {"scan's own choice", IndexRebuild::Auto},
        {"always rebuilt", IndexRebuild::Always},
        {"never rebuilt", IndexRebuild::Never},
    };
    const std::string created = test::schema_text();
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        db::session_scope([](db::Session& s) { s.exec("DELETE FROM frame"); });
        set_index_rebuild(c.choice);
        night_of_m31();
        EXPECT_EQ(scan().frames_added, 9);
        EXPECT_EQ(test::schema_text(), created);
        expect_raw_light_index_matches_rows();
        // A second night beside the first, and a changed light of the first.
        test::Capture later;
        later.object = "M 33";
        later.date_obs = "2024-10-06T21:00:00";
        test::write_fits(root / "2024-10-06/M33/Light/L_001.fits", test::nina_keys(later));
        test::Capture changed;
        changed.object = "M 33";
        test::write_fits(root / "2024-10-05/M31/Light/Ha_001.fits", test::nina_keys(changed));
        const auto again = scan();
        EXPECT_EQ(again.frames_added, 1);
        EXPECT_EQ(again.frames_updated, 1);
        EXPECT_EQ(test::schema_text(), created);
        expect_raw_light_index_matches_rows();
        fs::remove_all(root / "2024-10-06");
    }
    set_index_rebuild(IndexRebuild::Auto);
}

TEST_F(Scan, AFailedFrameWriteLeavesTheIndexesAndTheCatalogueAsTheyWere)
{
    const std::string created = test::schema_text();
    night_of_m31();
    auto& conn = db::init()->connection();
    // The scan writes on this thread's connection, which alone sees the trigger.
    conn.exec("CREATE TEMP TRIGGER refuse_oiii BEFORE INSERT ON main.frame WHEN new.file_name = 'OIII_001.FIT' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (const auto choice : {IndexRebuild::Always, IndexRebuild::Auto}) {
        set_index_rebuild(choice);
        EXPECT_ANY_THROW(scan());
        EXPECT_EQ(test::schema_text(), created);
        EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
        // The headers written while the files were read go with the frames.
        EXPECT_EQ(count("SELECT count(*) FROM frame_header"), 0);
    }
    set_index_rebuild(IndexRebuild::Auto);
    conn.exec("DROP TRIGGER temp.refuse_oiii");
    EXPECT_EQ(scan().frames_added, 9);
    expect_raw_light_index_matches_rows();
}

namespace {

// Enough frames for their rows to be made on a thread beside the writer,
// stretches ahead of it, over two targets, two filters and three nights.
constexpr int MANY_FILES = 3 * 256 + 40;

std::string many_file_name(int i) { return "L_" + std::to_string(10000 + i) + ".fits"; }

void write_many_files(const fs::path& root)
{
    for (int i = 0; i < MANY_FILES; ++i) {
        test::Capture c;
        c.object = i % 2 ? "M 31" : "M 33";
        c.filter = i % 3 ? "Ha" : "OIII";
        c.date_obs = "2024-10-0" + std::to_string(5 + i / 300) + "T22:" + std::to_string(10 + i % 50) + ":00";
        test::write_fits(root / ("night_" + std::to_string(i / 300)) / many_file_name(i), test::nina_keys(c));
    }
}

// Nothing of a scan's write is left: no frame, header, capture block,
// project, rollup sum or indexed name.
void expect_nothing_written()
{
    for (const char* table : {"frame", "frame_header", "session", "project", "object_alias", "capture_rollup",
                              "light_group_rollup", "equipment_rollup", "frame_name_search_terms"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
}

}  // namespace

// A write refused anywhere among many frames ends the scan with the error,
// the thread making their rows ends with it, and nothing of the write stays.
TEST_F(Scan, AWriteRefusedAmongManyFramesLeavesNothingOfThem)
{
    const std::string created = test::schema_text();
    constexpr int FILES = MANY_FILES;
    write_many_files(root);
    auto& conn = db::init()->connection();
    const struct {
        const char* name;
        int refused;
    } cases[] = {
        {"in the first batch", 3},
        {"the last of a batch", 255},
        {"stretches after the first", 600},
        {"the last file", FILES - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan writes on this thread's connection, which alone sees the trigger.
        conn.exec("CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON main.frame WHEN new.file_name = '" +
                  many_file_name(c.refused) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        try {
            scan();
            ADD_FAILURE() << "the refused write went unnoticed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
        }
        conn.exec("DROP TRIGGER temp.refuse_one");
        EXPECT_EQ(test::schema_text(), created);
        expect_nothing_written();
    }
    EXPECT_EQ(scan().frames_added, FILES);
    EXPECT_EQ(count("SELECT count(*) FROM frame_name_search WHERE frame_name_search MATCH '\"L_1\"'"), FILES);
    expect_raw_light_index_matches_rows();
}

// The child a kill test starts: it scans the folder it is given and is
// killed as the write reaches the file it names.
TEST(ScanKilledWhileWritingChild, Run)
{
    const char* dies_at = std::getenv("KELDARY_SCAN_DIES_AT");
    if (!dies_at) GTEST_SKIP() << "started only by the kill test";
    auto& conn = db::init()->connection();
    ASSERT_EQ(sqlite3_create_function(
                  conn.handle(), "die_here", 0, SQLITE_UTF8, nullptr,
                  [](sqlite3_context*, int, sqlite3_value**) { ::kill(::getpid(), SIGKILL); }, nullptr, nullptr),
              SQLITE_OK);
    conn.exec(std::string("CREATE TEMP TRIGGER die_at BEFORE INSERT ON main.frame WHEN new.file_name = '") + dies_at +
              "' BEGIN SELECT die_here(); END");
    db::session_scope([&](db::Session& s) { return scan_folder(s, std::getenv("KELDARY_SCAN_ROOT"), false, false); });
    ::_exit(3);  // the write went past the file
}

// A scan killed while it writes its frames (rows made stretches ahead on a
// thread of their own) leaves the catalogue whole, with nothing of the scan:
// the next scan adds every frame.
TEST_F(Scan, AScanKilledWhileWritingItsFramesLeavesNothingOfThem)
{
    write_many_files(root);
    const struct {
        const char* name;
        int dies_at;
    } cases[] = {
        {"in the first batch", 2},
        {"stretches after the first", 700},
        {"at the last file", MANY_FILES - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = test::spawn_test_child(
            "ScanKilledWhileWritingChild.Run",
            {"KELDARY_SCAN_DIES_AT=" + many_file_name(c.dies_at), "KELDARY_SCAN_ROOT=" + root.string()});
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        expect_nothing_written();
        db::session_scope([](db::Session& s) {
            auto& st = s.prepare("PRAGMA integrity_check");
            std::string verdict;
            while (st.step()) verdict += st.get_text(0);
            st.reset();
            EXPECT_EQ(verdict, "ok");
        });
    }
    EXPECT_EQ(scan().frames_added, MANY_FILES);
    expect_raw_light_index_matches_rows();
}

namespace {

// Every row of every table, in row order, times of the scan and a volume's
// free space left out (two scans never run at the same microsecond); a search index is compared by
// the tables that hold it.
std::string catalogue_rows()
{
    return db::session_scope([](db::Session& s) {
        std::vector<std::pair<std::string, bool>> tables;  // (name, ordered by its key rather than a rowid)
        {
            auto& st = s.prepare("SELECT name, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master WHERE type = 'table' "
                                 "AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
            while (st.step()) tables.emplace_back(st.get_text(0), st.get_int(1) != 0);
            st.reset();
        }
        std::string out;
        for (const auto& [table, keyed] : tables) {
            auto& st = s.prepare("SELECT * FROM \"" + table + "\"" + (keyed ? "" : " ORDER BY rowid"));
            while (st.step()) {
                out += table + ":";
                for (int i = 0; i < st.column_count(); ++i) {
                    const std::string column = st.column_name(i);
                    const bool varies = column == "free_bytes" ||
                        (column.size() > 3 && column.compare(column.size() - 3, 3, "_at") == 0);
                    out += " " + column + "=";
                    out += st.is_null(i) ? "NULL" : varies ? "<varies>" : st.get_text(i);
                }
                out += "\n";
            }
            st.reset();
        }
        return out;
    });
}

struct ScanRecord {
    std::string outcome;  // the result, or the stop
    std::vector<std::string> progress;
    std::multiset<std::string> opened;
    std::string rows;
};

}  // namespace

// The archive a scan reads with several reader threads is catalogued exactly
// as one thread catalogues it: the same rows with the same ids in the same
// order, the same unreadable files in walk order, the same progress, and a
// stop at any file leaves the catalogue as it was.
TEST_F(Scan, SeveralHeaderReadersGiveTheCatalogueOneReaderGives)
{
    test::write_capture_tree(root, {.lights_per_filter = 25});
    night_of_m31();
    // Unreadable files between readable ones, a copy of a frame under
    // another name, and two names differing only in letter case.
    for (int i = 0; i < 12; ++i) {
        const fs::path folder = root / ("2024-11-0" + std::to_string(1 + i % 3)) / "Light";
        test::Capture c;
        c.date_obs = "2024-11-0" + std::to_string(1 + i % 3) + "T22:" + std::to_string(10 + i) + ":00";
        test::write_fits(folder / ("a_" + std::to_string(i) + ".fits"), test::nina_keys(c));
        test::write_file(folder / ("b_" + std::to_string(i) + ".fits"), i % 2 ? "" : "SIMPLE  =                    T");
        test::write_fits(folder / ("c_" + std::to_string(i) + ".fits"), test::sgp_keys(c));
    }
    fs::copy_file(root / "2024-11-01/Light/a_0.fits", root / "2024-11-01/Light/a_0 copy.fits");
    test::Capture c;
    test::write_fits(root / "2024-11-02/Light/dup.fits", test::nina_keys(c));
    test::write_fits(root / "2024-11-02/Light/DUP.fits", test::nina_keys(c));

    auto scan_with = [&](int readers, std::optional<int> stop_at, bool rings = true) {
        db::reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(home.database().string() + suffix);
        set_header_readers(readers);
        set_io_rings_refused(!rings);
        ScanRecord record;
        set_open_observer([&](const fs::path& p) { record.opened.insert(p.string()); });
        int asked = 0;
        const StopTest stop = [&] { return stop_at && asked++ >= *stop_at; };
        try {
            auto r = scan(
                root, true,
                [&](int64_t n, int64_t total, const std::string& path) {
                    record.progress.push_back(std::to_string(n) + "/" + std::to_string(total) + " " + path);
                },
                stop);
            record.outcome = "seen " + std::to_string(r.files_seen) + ", added " + std::to_string(r.frames_added) +
                ", projects " + std::to_string(r.projects_created) + ", blocks " + std::to_string(r.sessions_created) +
                ", dark flats " + std::to_string(r.dark_flats_reclassified) + ", artifacts " +
                std::to_string(r.artifacts.files());
            for (const auto& f : r.filters_discovered) record.outcome += ", filter " + f;
            for (const auto& [path, error] : r.unreadable) record.outcome += "\nunreadable " + path + ": " + error;
        } catch (const ScanStopped& e) {
            record.outcome = e.what();
        }
        set_open_observer({});
        set_header_readers(0);
        set_io_rings_refused(false);
        record.rows = catalogue_rows();
        return record;
    };

    const ScanRecord one = scan_with(1, std::nullopt);
    ASSERT_NE(one.outcome.find("unreadable"), std::string::npos);
    ASSERT_GT(one.progress.size(), 150u);
    // Files opened several at a time, or each alone where the kernel gives
    // no ring to open them with.
    for (int readers : {1, 3}) {
        SCOPED_TRACE(std::to_string(readers) + " readers, each file opened alone");
        const ScanRecord plain = scan_with(readers, std::nullopt, false);
        EXPECT_EQ(plain.outcome, one.outcome);
        EXPECT_EQ(plain.progress, one.progress);
        EXPECT_EQ(plain.opened, one.opened);
        EXPECT_EQ(plain.rows, one.rows);
    }
    for (int readers : {2, 5}) {
        SCOPED_TRACE(std::to_string(readers) + " readers");
        const ScanRecord several = scan_with(readers, std::nullopt);
        EXPECT_EQ(several.outcome, one.outcome);
        EXPECT_EQ(several.progress, one.progress);
        EXPECT_EQ(several.opened, one.opened);
        EXPECT_EQ(several.rows, one.rows);
    }
    for (int stop_at : {0, 7, 120}) {
        SCOPED_TRACE("stopped at file " + std::to_string(stop_at));
        const ScanRecord alone = scan_with(1, stop_at);
        const ScanRecord several = scan_with(4, stop_at);
        EXPECT_EQ(several.outcome, alone.outcome);
        EXPECT_EQ(alone.outcome.rfind("stopped after reading " + std::to_string(stop_at) + " of ", 0), 0u)
            << alone.outcome;
        EXPECT_EQ(several.progress, alone.progress);
        EXPECT_EQ(several.rows, alone.rows);
        EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
    }
}

// A scan stopped while its readers hold files open (several at a time where
// they open them together) leaves none of them open, and no ring behind:
// the drive can be ejected once the scan has stopped.
TEST_F(Scan, AStoppedScanLeavesNoFileOpen)
{
    test::write_capture_tree(root, {.lights_per_filter = 25});
    night_of_m31();
    auto left_open = [&] {
        std::vector<std::string> open;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (!ec && (target.rfind(root.string(), 0) == 0 || target.find("io_uring") != std::string::npos))
                open.push_back(target);
        }
        return open;
    };
    auto schema = [&] {
        return db::session_scope([](db::Session& s) {
            std::string text;
            auto& st = s.prepare("SELECT name || ': ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
            while (st.step()) text += st.get_text(0) + "\n";
            st.reset();
            return text;
        });
    };
    const std::string schema_before = schema();
    for (int readers : {2, 4}) {
        for (int stop_at : {0, 1, 40, 100}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, stopped at file " + std::to_string(stop_at));
            set_header_readers(readers);
            int asked = 0;
            EXPECT_THROW(scan(root, false, {}, [&] { return asked++ >= stop_at; }), ScanStopped);
            set_header_readers(0);
            EXPECT_EQ(left_open(), std::vector<std::string>{});
            // Nothing of the frames written while reading, and every index,
            // trigger and name the scan held aside is back.
            EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
            EXPECT_EQ(count("SELECT count(*) FROM frame_name_search_hold"), 0);
            EXPECT_EQ(schema(), schema_before);
        }
    }
    set_header_readers(2);
    const auto whole = scan();
    set_header_readers(0);
    EXPECT_GT(whole.frames_added, 100);
    EXPECT_EQ(left_open(), std::vector<std::string>{});
}

// Indexes built afresh after the writes or grown row by row, held triggers or
// not: a first scan leaves the same catalogue, row for row, and the same schema.
TEST_F(Scan, AFirstScanWritesTheSameCatalogueWhateverTheIndexingChoice)
{
    test::write_capture_tree(root, {.lights_per_filter = 25});
    night_of_m31();
    const std::string created = test::schema_text();
    const RebuildChoice choices[] = {
        {"never rebuilt", IndexRebuild::Never},
        {"always rebuilt", IndexRebuild::Always},
        {"scan's own choice", IndexRebuild::Auto},
    };
    std::string first;
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        db::reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(home.database().string() + suffix);
        set_index_rebuild(c.choice);
        EXPECT_GT(scan().frames_added, 100);
        EXPECT_EQ(test::schema_text(), created);
        expect_raw_light_index_matches_rows();
        const std::string rows = catalogue_rows();
        if (first.empty())
            first = rows;
        else
            EXPECT_EQ(rows, first);
        EXPECT_EQ(
            db::session_scope([](db::Session& s) { return s.scalar_text("PRAGMA integrity_check").value_or(""); }),
            "ok");
    }
    set_index_rebuild(IndexRebuild::Auto);
}

// With its insert triggers held, a scan adds its new lights to the
// light-group rollup a batch at a time. That rollup is a rowid table: a batch
// must make new groups' rows in the order their first lights come, as the row
// triggers do, not in the order of the groups' keys, and the lights read
// before a catalogued light's update are added before the update moves it.
TEST_F(Scan, HeldLightGroupTriggersLeaveTheRowsTheTriggersLeave)
{
    struct Case {
        const char* name;
        std::function<void()> before;  // the archive, catalogued by a first scan
        std::function<void()> change;  // then changed and scanned again (nothing: one scan)
        bool hashes;
    };
    // Each file's time follows from what it holds, so both runs catalogue the same times.
    auto light = [&](const std::string& path, const std::string& filter, const std::string& night,
                     const std::string& object = "M31", double exposure = 300, double gain = 100) {
        test::Capture c;
        c.filter = filter;
        c.object = object;
        c.date_obs = night;
        c.exposure = exposure;
        c.gain = gain;
        test::write_fits(root / path, test::nina_keys(c));
        const auto seconds = int64_t(
            std::hash<std::string>{}(path + filter + night + object + std::to_string(exposure) + std::to_string(gain)) %
            100000000);
        test::set_mtime_ns(root / path, (1700000000 + seconds) * 1000000000);
    };
    const std::vector<Case> cases{
        {"one block's settings walked against their order",
         [&] {
             light("n/a_300s.fits", "Ha", "2024-10-05T22:00:00", "M31", 300);
             light("n/b_120s.fits", "Ha", "2024-10-05T22:10:00", "M31", 120);
             light("n/c_gain0.fits", "Ha", "2024-10-05T22:20:00", "M31", 300, 0);
             light("n/d_300s.fits", "Ha", "2024-10-05T22:30:00", "M31", 300);
         },
         {},
         false},
        {"blocks walked against the order of their nights",
         [&] {
             light("a/SII_1.fits", "SII", "2024-10-07T22:00:00");
             light("b/Ha_1.fits", "Ha", "2024-10-05T22:00:00");
             light("c/OIII_1.fits", "OIII", "2024-10-06T22:00:00");
             light("d/Ha_2.fits", "Ha", "2024-10-05T22:10:00");
         },
         {},
         false},
        {"new groups walked around a catalogued light that moves to a new group",
         [&] {
             light("m/Ha_1.fits", "Ha", "2024-10-05T22:00:00");
             light("m/Ha_2.fits", "Ha", "2024-10-05T22:10:00");
         },
         [&] {
             light("a/L_1.fits", "L", "2024-10-09T22:00:00", "NGC 7000");
             light("m/Ha_2.fits", "SII", "2024-10-05T22:10:00");
             light("z/SII_1.fits", "SII", "2024-10-08T22:00:00");
             light("z/OIII_1.fits", "OIII", "2024-10-08T22:10:00");
         },
         false},
        {"the same light twice, checksummed",
         [&] {
             light("b/SII_1.fits", "SII", "2024-10-05T22:00:00");
             light("b/t_Ha_1.fits", "Ha", "2024-10-05T22:10:00");
             fs::create_directories(root / "c");
             fs::copy_file(root / "b/t_Ha_1.fits", root / "c/Ha_1 copy.fits");
             test::set_mtime_ns(root / "c/Ha_1 copy.fits", test::mtime_ns(root / "b/t_Ha_1.fits"));
         },
         {},
         true},
    };
    const RebuildChoice choices[] = {
        {"row triggers", IndexRebuild::Never},
        {"held triggers", IndexRebuild::Always},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        for (const auto& choice : choices) {
            SCOPED_TRACE(choice.name);
            db::reset();
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(home.database().string() + suffix);
            fs::remove_all(root);
            fs::create_directories(root);
            c.before();
            set_index_rebuild(c.change ? IndexRebuild::Never : choice.choice);
            scan(c.hashes);
            if (c.change) {
                c.change();
                set_index_rebuild(choice.choice);
                EXPECT_GT(scan(c.hashes).frames_added, 0);
            }
            set_index_rebuild(IndexRebuild::Auto);
            EXPECT_GT(count("SELECT count(*) FROM light_group_rollup"), 1);
            db::session_scope([](db::Session& s) {
                using namespace test::rollup_reference;
                EXPECT_EQ(rolled_up_light_groups(s), recomputed_light_groups(s));
            });
            const std::string rows = catalogue_rows();
            if (first.empty())
                first = rows;
            else
                EXPECT_EQ(rows, first);
        }
    }
}

namespace {

std::multiset<std::string> opened_while(const std::function<void()>& work)
{
    std::multiset<std::string> opened;
    set_open_observer([&](const fs::path& p) { opened.insert(p.string()); });
    work();
    set_open_observer({});
    return opened;
}

}  // namespace

// A rescan matches each file to the row of its exact path bytes, and falls
// back to the folded path only where no such row exists: what it may match
// wrongly, case by case.
TEST_F(Scan, RescanMatchesEachFileToItsOwnRow)
{
    // "Süd" composed (NFC) and decomposed (NFD): two names, two files.
    const std::string nfc = "S\xC3\xBC"
                            "d_001.fits";
    const std::string nfd = "Su\xCC\x88"
                            "d_001.fits";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        int64_t added, updated, unchanged;
        std::vector<std::string> opened;  // relative to the night's folder
        std::vector<std::string> paths;   // every catalogued file afterwards
    };
    const std::vector<Case> cases{
        {"same size, another time",
         [](const fs::path& n) { test::set_mtime_ns(n / "b.fits", test::mtime_ns(n / "b.fits") + 1); },
         0,
         1,
         3,
         {"b.fits"},
         {"a.fits", "b.fits", "c.fits", nfc}},
        {"same time, another size",
         [](const fs::path& n) {
             const int64_t mtime = test::mtime_ns(n / "b.fits");
             test::Capture c;
             c.object = "M33 with a longer name";
             test::write_fits(n / "b.fits", test::nina_keys(c), false, 100, 100);
             test::set_mtime_ns(n / "b.fits", mtime);
         },
         0,
         1,
         3,
         {"b.fits"},
         {"a.fits", "b.fits", "c.fits", nfc}},
        {"file replaced by a folder of its name",
         [](const fs::path& n) {
             fs::remove(n / "b.fits");
             test::Capture c;
             test::write_fits(n / "b.fits" / "inner.fits", test::nina_keys(c));
         },
         1,
         0,
         3,
         {"b.fits/inner.fits"},
         {"a.fits", "b.fits", "b.fits/inner.fits", "c.fits", nfc}},
        {"renamed in letter case only",
         [](const fs::path& n) { fs::rename(n / "b.fits", n / "B.FITS"); },
         0,
         0,
         4,
         {},
         {"B.FITS", "a.fits", "c.fits", nfc}},
        {"decomposed twin beside the composed name",
         [&](const fs::path& n) {
             test::Capture c;
             c.date_obs = "2024-10-05T23:59:00";
             test::write_fits(n / nfd, test::nina_keys(c));
         },
         1,
         0,
         4,
         {nfd},
         {"a.fits", "b.fits", "c.fits", nfd, nfc}},
        {"composed name renamed to its decomposed form",
         [&](const fs::path& n) { fs::rename(n / nfc, n / nfd); },
         1,
         0,
         3,
         {nfd},
         {"a.fits", "b.fits", "c.fits", nfd, nfc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(home.database().string() + suffix);
        fs::remove_all(root);
        const fs::path night = root / "2024-10-05";
        test::Capture capture;
        for (const std::string& name : {std::string("a.fits"), std::string("b.fits"), std::string("c.fits"), nfc})
            test::write_fits(night / name, test::nina_keys(capture));
        scan();
        const std::string first_stamp = *frame(night / "a.fits")->scanned_at;
        const int64_t b_id = frame(night / "b.fits")->id;
        c.change(night);

        ScanResult r;
        const auto opened = opened_while([&] { r = scan(); });
        EXPECT_EQ(r.frames_added, c.added);
        EXPECT_EQ(r.frames_updated, c.updated);
        EXPECT_EQ(r.frames_unchanged, c.unchanged);
        EXPECT_TRUE(r.unreadable.empty());
        std::multiset<std::string> expected_opened;
        for (const auto& p : c.opened) expected_opened.insert((night / p).string());
        EXPECT_EQ(opened, expected_opened);

        std::vector<std::string> paths;
        const std::string prefix = rel(night / "a.fits").substr(0, rel(night / "a.fits").size() - 6);
        db::session_scope([&](db::Session& s) {
            for (const auto& f : db::select<db::Frame>(s, "")) paths.push_back(f.relative_path.substr(prefix.size()));
        });
        std::vector<std::string> expected_paths = c.paths;
        std::sort(paths.begin(), paths.end());
        std::sort(expected_paths.begin(), expected_paths.end());
        EXPECT_EQ(paths, expected_paths);
        // Every file found got this scan's stamp; a row whose file is gone keeps its own.
        const std::string stamp = *frame(night / "a.fits")->scanned_at;
        EXPECT_NE(stamp, first_stamp);
        db::session_scope([&](db::Session& s) {
            for (const auto& f : db::select<db::Frame>(s, "")) {
                const bool found = fs::exists(night / f.relative_path.substr(prefix.size())) &&
                    fs::is_regular_file(night / f.relative_path.substr(prefix.size()));
                EXPECT_EQ(*f.scanned_at, found ? stamp : first_stamp) << f.relative_path;
            }
        });
        // A file renamed in letter case keeps its row under the new spelling.
        if (c.name == "renamed in letter case only") EXPECT_EQ(frame(night / "B.FITS")->id, b_id);
    }
}

// Enough new frames for the writer to have them unpacked ahead on a thread of
// its own, over more stretches than it holds at once: each row is still the
// frame of its own file, numbered in the order walked, its header whole.
TEST_F(Scan, AFirstScanOfManyFilesWritesEachFileIntoItsOwnRowInWalkOrder)
{
    constexpr int FILES = 1300;
    std::vector<fs::path> files;
    for (int i = 0; i < FILES; ++i) {
        test::Capture c;
        c.exposure = 10 + i;  // tells the files apart
        files.push_back(root / ("night_" + std::to_string(i / 400)) / ("light_" + std::to_string(10000 + i) + ".fits"));
        test::write_fits(files.back(), test::nina_keys(c));
    }
    EXPECT_EQ(scan().frames_added, FILES);
    db::session_scope([&](db::Session& s) {
        const auto frames = db::select<db::Frame>(s, "ORDER BY id");
        ASSERT_EQ(frames.size(), size_t(FILES));
        for (int i = 0; i < FILES; ++i) {
            SCOPED_TRACE(files[size_t(i)].string());
            const auto& f = frames[size_t(i)];
            EXPECT_EQ(f.relative_path, rel(files[size_t(i)]));
            EXPECT_EQ(f.exposure_seconds, std::optional<double>(10 + i));
            EXPECT_EQ(
                db::frame_header_text(s, f.id),
                std::optional<std::string>(json_dumps(fits_reader::read_frame_metadata(files[size_t(i)]).raw_header)));
        }
    });
    expect_raw_light_index_matches_rows();
}

// Enough files for the sizes and times to be asked on several threads and
// the stamps written in several runs: every frame whose file is there gets
// this scan's stamp, whatever breaks the runs of numbers, and no other.
TEST_F(Scan, RescanOfManyFilesStampsEveryFrameFoundAndNoOther)
{
    test::Capture c;
    constexpr int FILES = 2600;
    for (int i = 0; i < FILES; ++i) {
        const fs::path folder = root / ("night_" + std::to_string(i / 500));
        test::write_fits(folder / ("light_" + std::to_string(10000 + i) + ".fits"), test::nina_keys(c));
    }
    scan();
    const fs::path kept = root / "night_0/light_10002.fits";
    const std::string first_stamp = *frame(kept)->scanned_at;
    // Gone files at the ends and in the middle of runs of numbers, and a changed one.
    std::set<std::string> gone;
    for (int i : {0, 1, 499, 500, 1000, 2047, 2048, 2049, 2599}) {
        const fs::path p =
            root / ("night_" + std::to_string(i / 500)) / ("light_" + std::to_string(10000 + i) + ".fits");
        gone.insert(rel(p));
        fs::remove(p);
    }
    const fs::path changed = root / "night_3/light_11700.fits";
    test::set_mtime_ns(changed, test::mtime_ns(changed) + 1);

    ScanResult r;
    const auto opened = opened_while([&] { r = scan(); });
    EXPECT_EQ(r.frames_unchanged, FILES - int64_t(gone.size()) - 1);
    EXPECT_EQ(r.frames_updated, 1);
    EXPECT_EQ(opened, std::multiset<std::string>{changed.string()});
    const std::string stamp = *frame(kept)->scanned_at;
    EXPECT_NE(stamp, first_stamp);
    int64_t stamped = 0;
    db::session_scope([&](db::Session& s) {
        const auto frames = db::select<db::Frame>(s, "");
        ASSERT_EQ(frames.size(), size_t(FILES));
        for (const auto& f : frames) {
            const bool is_gone = gone.count(f.relative_path) > 0;
            EXPECT_EQ(*f.scanned_at, is_gone ? first_stamp : stamp) << f.relative_path;
            stamped += is_gone ? 0 : 1;
        }
    });
    EXPECT_EQ(stamped, FILES - int64_t(gone.size()));
}

// With enough files for the automatic purposes to be asked on several
// threads beside the sizes and times, each unchanged light without a purpose
// source gets the one its own path gives, and a purpose set by hand stays.
TEST_F(Scan, RescanOfManyFilesGivesEachUnsourcedLightItsOwnAutomaticPurpose)
{
    test::Capture c;
    const std::vector<std::pair<std::string, int>> folders{{"n/lights", 400}, {"n/Snapshot", 150}, {"n/tests", 150}};
    for (const auto& [folder, files] : folders)
        for (int i = 0; i < files; ++i)
            test::write_fits(root / folder / ("light_" + std::to_string(10000 + i) + ".fits"), test::nina_keys(c));
    scan();
    const fs::path by_hand = root / "n/tests/light_10007.fits";
    db::session_scope([&](db::Session& s) {
        const auto tests = rel(root / "n/tests/x");
        capture_purpose::add_auxiliary_rule(s, frame(by_hand)->storage_location_id, tests.substr(0, tests.rfind('/')));
        s.execute("UPDATE frame SET capture_purpose = NULL, capture_purpose_source = NULL");
        s.execute("UPDATE frame SET capture_purpose = ?, capture_purpose_source = ? WHERE id = ?",
                  capture_purpose::SCIENCE, capture_purpose::MANUAL, frame(by_hand)->id);
    });
    const auto opened = opened_while([&] { EXPECT_EQ(scan().frames_unchanged, 700); });
    EXPECT_TRUE(opened.empty());
    std::map<std::string, int> sources;
    db::session_scope([&](db::Session& s) {
        for (const auto& f : db::select<db::Frame>(s, "")) {
            const std::string folder = f.relative_path.substr(0, f.relative_path.rfind('/'));
            const std::string source = f.capture_purpose_source.value_or("none");
            const std::string purpose = f.capture_purpose.value_or("none");
            if (f.relative_path == rel(by_hand)) {
                EXPECT_EQ(source + " " + purpose, capture_purpose::MANUAL + " " + capture_purpose::SCIENCE);
                continue;
            }
            if (source != "none") EXPECT_EQ(purpose, capture_purpose::AUXILIARY) << f.relative_path;
            ++sources[folder.substr(folder.rfind('/') + 1) + ": " + source];
        }
    });
    EXPECT_EQ(sources,
              (std::map<std::string, int>{{"lights: none", 400},
                                          {"Snapshot: " + capture_purpose::SNAPSHOT_PATH, 150},
                                          {"tests: " + capture_purpose::PATH_RULE, 149}}));
}

// A rescan compares what is catalogued below its root without reading a wide
// frame row: the whole location, or a subfolder's ranges of paths.
TEST_F(Scan, ARescanReadsTheCataloguedFramesFromTheNarrowIndex)
{
    night_of_m31();
    scan();
    for (const fs::path& folder : {root, root / "2024-10-05" / "M31"}) {
        SCOPED_TRACE(folder.string());
        db::session_scope([&](db::Session& s) {
            std::set<std::string> texts;
            {
                test::StatementTexts seen(s);
                scan_folder(s, folder, false, false, {}, {});
                texts = seen.texts();
            }
            int reads = 0;
            for (const auto& sql : texts) {
                if (sql.find("capture_purpose_source IS NOT NULL FROM frame") == std::string::npos) continue;
                ++reads;
                const std::string plan = test::query_plan(s, sql);
                EXPECT_NE(plan.find("COVERING INDEX ix_frame_browse"), std::string::npos) << sql << "\n" << plan;
            }
            EXPECT_GE(reads, 1);
        });
    }
}
