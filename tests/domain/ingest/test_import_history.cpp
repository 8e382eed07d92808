/*
 * Checks the import history kept in the catalogue: what was imported and when, what removing an
 * import or a folder would take with it, whether recorded files are still on disk, and how a
 * storage location is tied to a new mount point. The fixture writes rows straight into the
 * database, the tests call the functions inside a session, and the results are read back in a
 * later session. Removals are checked against their previews, which list the ids and counts of
 * what would go. Availability and relink tests also use real folders and links below the temporary
 * data home.
 */
#include "domain/ingest/import_history.h"

#include "base/errors.h"
#include "base/threads.h"
#include "db/models.h"
#include "domain/ingest/volumes.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace keldary;
using namespace keldary::import_history;
namespace fs = std::filesystem;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool wait_until(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs in a session of its own, so it sees what earlier sessions left in the database. A query
// that yields no value gives -1, which cannot be mistaken for a count of zero.
int64_t count(const std::string& sql)
{
    return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
}

// A small catalogue written straight through the record layer.
class History : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Returns the inserted copy, from which the helpers below take the new id.
    template <class T>
    T add(T row)
    {
        return db::session_scope([&](db::Session& s) {
            db::insert(s, row);
            return row;
        });
    }

    // The volume identity defaults to "vol-" and the label. The relink tests pass their own, since
    // there the identity decides whether a path is accepted.
    int64_t location(const std::string& label, std::optional<std::string> mount = std::nullopt,
                     const std::string& volume_id = "")
    {
        db::StorageLocation loc;
        loc.label = label;
        loc.volume_id = volume_id.empty() ? "vol-" + label : volume_id;
        loc.last_known_mount = mount;
        return add(loc).id;
    }

    // An import is one scan root on one volume. The time of its last scan can be set because the
    // history is sorted by it and the coverage reports the latest.
    int64_t root(int64_t location_id, const std::string& path, const std::string& last = "2024-05-01T21:00:00+00:00")
    {
        db::ScanRoot r;
        r.storage_location_id = location_id;
        r.relative_path = path;
        r.first_scanned_at = "2024-04-01T21:00:00+00:00";
        r.last_scanned_at = last;
        return add(r).id;
    }

    int64_t project(const std::string& name)
    {
        db::Project p;
        p.name = name;
        return add(p).id;
    }

    // The project is optional, as a block of frames need not belong to one.
    int64_t block(std::optional<int64_t> project_id, const std::string& night = "2024-05-01")
    {
        db::ObservingSession b;
        b.project_id = project_id;
        b.session_date = night;
        return add(b).id;
    }

    // Volume, import, block and project are set separately, so a test can build a frame that was
    // moved to another volume, belongs to no import, or reaches its project only through its
    // block. The source tells who decided on the frame: "auto" does not count as assessed.
    int64_t frame(int64_t location_id, std::optional<int64_t> root_id, const std::string& path,
                  std::optional<int64_t> session_id = std::nullopt, std::optional<int64_t> project_id = std::nullopt,
                  const std::string& type = "light", const std::string& source = "auto", double exposure = 300.0)
    {
        db::Frame f;
        f.storage_location_id = location_id;
        f.scan_root_id = root_id;
        f.relative_path = path;
        f.file_name = fs::path(path).filename().string();
        f.session_id = session_id;
        f.project_id = project_id;
        f.frame_type = type;
        f.analysis_status_source = source;
        f.exposure_seconds = exposure;
        f.processing_evidence = Json::array();
        return add(f).id;
    }

    int64_t artifact(int64_t location_id, std::optional<int64_t> root_id, const std::string& path,
                     std::optional<int64_t> project_id = std::nullopt)
    {
        db::PipelineArtifact a;
        a.storage_location_id = location_id;
        a.scan_root_id = root_id;
        a.relative_path = path;
        a.file_name = fs::path(path).filename().string();
        a.project_id = project_id;
        return add(a).id;
    }

    void alias(const std::string& raw, int64_t project_id)
    {
        db::ObjectAlias a;
        a.raw_object = raw;
        a.project_id = project_id;
        add(a);
    }

    // Stores the record as given. Tests place ids in it to see whether a removal takes them out.
    int64_t merge(int64_t target_id, Json record)
    {
        db::ProjectMerge m;
        m.target_id = target_id;
        m.source_name = "merged";
        m.record = std::move(record);
        return add(m).id;
    }

    // Passes on the result of the body, or its exception. If the body throws, its changes are not
    // kept, which the test with the failing statement relies on.
    template <class F>
    auto in_session(F&& body)
    {
        return db::session_scope(std::forward<F>(body));
    }
};

// ---- history

TEST_F(History, CoverageAndSummariesFollowTheImportNotTheFile)
{
    // An empty catalogue has no last scan time at all, rather than an empty text.
    EXPECT_EQ(in_session([](db::Session& s) { return coverage(s); }).roots, 0);
    EXPECT_FALSE(in_session([](db::Session& s) { return coverage(s); }).last_scanned_at);

    int64_t a = location("A", "/mnt/a");
    int64_t b = location("B");  // never seen mounted
    // The older import is created first, so that its place at the end of the summaries comes from
    // the scan time and not from the ids.
    int64_t old_root = root(a, "Astro/2024", "2024-05-01T21:00:00+00:00");
    int64_t new_root = root(b, "Captures", "2024-06-01T21:00:00+00:00");
    frame(a, old_root, "Astro/2024/one.fits");
    // Moved to another volume by the file operations: still the old import's.
    frame(b, old_root, "Archive/two.fits");
    artifact(a, old_root, "Astro/2024/stack.xisf");
    frame(b, new_root, "Captures/three.fits");

    auto cov = in_session([](db::Session& s) { return coverage(s); });
    EXPECT_EQ(cov.roots, 2);
    // The latest time over both imports.
    EXPECT_EQ(cov.last_scanned_at, "2024-06-01T21:00:00+00:00");

    auto rows = in_session([](db::Session& s) { return summaries(s); });
    ASSERT_EQ(rows.size(), 2u);
    // Newest scan first.
    EXPECT_EQ(rows[0].root_id, new_root);
    // Without a known mount the path is shown as label and folder, "B: Captures". The import on A
    // has a mount and is shown as the full path /mnt/a/Astro/2024.
    EXPECT_EQ(rows[0].path, "B: Captures");
    EXPECT_EQ(rows[0].volume, "B");
    EXPECT_EQ(rows[0].frames, 1);
    EXPECT_EQ(rows[1].root_id, old_root);
    EXPECT_EQ(rows[1].path, "/mnt/a/Astro/2024");
    // one.fits on A and two.fits, now on B, both carry the old import's id and are counted there.
    EXPECT_EQ(rows[1].frames, 2);
    EXPECT_EQ(rows[1].artifacts, 1);
}

// Only a folder that holds a captured frame is a capture folder: an empty
// mount folder read by mistake, a folder of processing output alone and a
// folder emptied since are not, and neither is the time they were read.
TEST_F(History, OnlyAFolderHoldingFramesIsACaptureFolder)
{
    const int64_t a = location("A", "/mnt/a");
    // This folder holds a frame throughout, so the coverage is at least one root with its May time
    // in every case.
    frame(a, root(a, "Captures", "2024-05-01T21:00:00+00:00"), "Captures/one.fits");
    struct Case {
        const char* name;
        std::function<void(int64_t folder)> add;
        int64_t roots;
    };
    const Case cases[] = {
        {"an empty mount folder", [](int64_t) {}, 1},
        {"a folder of processing output alone", [&](int64_t folder) { artifact(a, folder, "Later/stack.xisf"); }, 1},
        {"a folder whose frames were removed",
         [&](int64_t folder) {
             // The frame is added and deleted again, so the import is left with no frame although
             // it once had one.
             const int64_t id = frame(a, folder, "Later/gone.fits");
             in_session([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", id); });
         },
         1},
        {"a folder with a frame", [&](int64_t folder) { frame(a, folder, "Later/two.fits"); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scanned a month after the first folder, so its June time would show in the coverage if
        // it were wrongly counted.
        const int64_t folder = root(a, "Later", "2024-06-01T21:00:00+00:00");
        c.add(folder);
        const auto cov = in_session([](db::Session& s) { return coverage(s); });
        EXPECT_EQ(cov.roots, c.roots);
        // The expected time follows from the count: with one root it is the time of Captures, with
        // two that of Later.
        EXPECT_EQ(cov.last_scanned_at, c.roots == 1 ? "2024-05-01T21:00:00+00:00" : "2024-06-01T21:00:00+00:00");
        // Puts the catalogue back to the one folder before the next case. The files go before the
        // scan root they refer to.
        in_session([&](db::Session& s) {
            s.execute("DELETE FROM pipeline_artifact WHERE scan_root_id = ?", folder);
            s.execute("DELETE FROM frame WHERE scan_root_id = ?", folder);
            s.execute("DELETE FROM scan_root WHERE id = ?", folder);
        });
    }
}

// The browser counts each import's files from its snapshot of the whole
// catalogue instead of asking the database: both must agree, for files moved
// to another volume, output rows, files of no import and an emptied import.
TEST_F(History, SummariesCountedFromASnapshotAgreeWithTheCatalogue)
{
    int64_t a = location("A", "/mnt/a");
    int64_t b = location("B");
    int64_t old_root = root(a, "Astro/2024", "2024-05-01T21:00:00+00:00");
    int64_t new_root = root(b, "Captures", "2024-06-01T21:00:00+00:00");
    // An import without files, and the one scanned longest ago, so it comes last in the summaries.
    // It has no entry to count in the snapshot but must still be listed with zero.
    root(a, "Empty", "2024-04-01T21:00:00+00:00");
    frame(a, old_root, "Astro/2024/one.fits");
    frame(b, old_root, "Archive/two.fits");
    artifact(a, old_root, "Astro/2024/stack.xisf");
    frame(b, new_root, "Captures/three.fits");
    artifact(b, new_root, "Captures/out/a.tif");
    artifact(b, new_root, "Captures/out/b.tif");
    frame(a, old_root, "Astro/2024/four.fits");

    // Both ways of counting run in one session, so they look at the same state of the catalogue.
    auto [asked, counted] = in_session([](db::Session& s) {
        return std::make_pair(summaries(s), summaries(s, file_counts(scan_roots::catalog_snapshot(s))));
    });
    ASSERT_EQ(counted.size(), asked.size());
    ASSERT_EQ(asked.size(), 3u);
    for (size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i].path);
        EXPECT_EQ(counted[i].root_id, asked[i].root_id);
        EXPECT_EQ(counted[i].frames, asked[i].frames);
        EXPECT_EQ(counted[i].artifacts, asked[i].artifacts);
    }
    // Fixed numbers besides the comparison, because two empty results would agree as well. The
    // older import has one.fits, two.fits and four.fits, and the newer one its two .tif files.
    EXPECT_EQ(asked[1].frames, 3);
    EXPECT_EQ(asked[0].artifacts, 2);
    EXPECT_EQ(asked[2].frames, 0);
}

TEST_F(History, DisplayPathOfAVolumeRootImport)
{
    int64_t a = location("A", "/mnt/a");
    // An empty relative path means that the whole volume was imported. It is shown as the bare
    // mount, with no slash added.
    root(a, "");
    auto rows = in_session([](db::Session& s) { return summaries(s); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, "/mnt/a");
}

// ---- removal previews and cascades

TEST_F(History, ImportRemovalTakesItsFilesWhereverTheyAreNowAndTheEmptiedProject)
{
    // One import with a row of each sort that its removal has to follow: a frame moved to B,
    // calibration frames without a block or project, processing output, and a project with a
    // block, two aliases and a merge record that has nothing left once the frames are gone.
    int64_t a = location("A", "/mnt/a");
    int64_t b = location("B", "/mnt/b");
    int64_t r = root(a, "Astro");
    int64_t m31 = project("M31");
    int64_t night = block(m31);
    int64_t f1 = frame(a, r, "Astro/M31/1.fits", night, m31, "light", "orbel_window");
    int64_t f2 = frame(b, r, "Moved/M31/2.fits", night, m31, "light", "manual");
    int64_t f3 = frame(a, r, "Astro/Calibration/dark.fits", std::nullopt, std::nullopt, "dark");
    int64_t f4 = frame(a, r, "Astro/Calibration/bias.fits", std::nullopt, std::nullopt, "bias");
    int64_t f5 = frame(a, r, "Astro/Calibration/master.fits", std::nullopt, std::nullopt, "master");
    int64_t art = artifact(a, r, "Astro/M31/stack.xisf", m31);
    alias("M 31", m31);
    alias("Andromeda", m31);
    merge(m31, Json{{"source_id", 99}});

    auto p = in_session([&](db::Session& s) { return removal_preview(s, r); });
    EXPECT_EQ(p.root_id, r);
    EXPECT_EQ(p.path, "/mnt/a/Astro");
    EXPECT_EQ(p.frames, 5);
    EXPECT_EQ(p.artifacts, 1);
    // f1 was decided by "orbel_window" and f2 by hand. The other three have the source "auto" and
    // are not counted as assessed.
    EXPECT_EQ(p.assessed_frames, 2);
    EXPECT_EQ(p.shared_calibration_frames, 2);  // the master is not pool material
    EXPECT_EQ(p.empty_sessions, 1);
    EXPECT_EQ(p.empty_projects, 1);
    EXPECT_EQ(p.project_aliases, 2);
    // The ids come in the order the frames were inserted, and f2 is among them although it is now
    // on B.
    EXPECT_EQ(p.frame_ids, (std::vector<int64_t>{f1, f2, f3, f4, f5}));
    EXPECT_EQ(p.artifact_ids, (std::vector<int64_t>{art}));
    EXPECT_EQ(p.session_ids, (std::vector<int64_t>{night}));
    EXPECT_EQ(p.project_ids, (std::vector<int64_t>{m31}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM frame"), 5) << "a preview writes nothing";

    // The removal returns the same kind of preview, describing what it took out. Its frame ids
    // must match those announced before.
    auto done = in_session([&](db::Session& s) { return remove_from_catalog(s, r); });
    EXPECT_EQ(done.frame_ids, p.frame_ids);
    // Rows that hang on the project, such as aliases and merge records, must go as well, and the
    // import itself leaves the history.
    for (const char* table :
         {"frame", "pipeline_artifact", "session", "project", "object_alias", "project_merge", "scan_root"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The volumes stay, as they are not part of the import.
    EXPECT_EQ(count("SELECT COUNT(*) FROM storage_location"), 2);
}

// Removing an import empties a project: what the user entered on it, and the
// hand verdicts of its frames, are counted, as no new scan brings them back.
TEST_F(History, PreviewCountsWhatANewScanCannotBringBack)
{
    int64_t a = location("A", "/mnt/a");
    int64_t r = root(a, "Astro");
    int64_t m31 = project("M31");
    int64_t m42 = project("M42");  // keeps a frame outside the import: nothing of it is lost
    int64_t night = block(m31);
    int64_t other = block(m42);
    frame(a, r, "Astro/M31/1.fits", night, m31, "light", "manual");
    frame(a, r, "Astro/M31/2.fits", night, m31, "light", "manual");
    frame(a, r, "Astro/M31/3.fits", night, m31, "light", "orbel_window");
    frame(a, r, "Astro/M42/1.fits", other, m42, "light", "manual");
    // This second import keeps a frame in M42 and in its block, so removing the first import
    // empties neither. Their values, rating and notes must therefore stay out of the counts.
    int64_t elsewhere = root(a, "Other");
    frame(a, elsewhere, "Other/M42/2.fits", other, m42, "light");
    in_session([&](db::Session& s) {
        s.execute("UPDATE project SET framing_focal_length_mm = 530.0, framing_rotation_deg = 12.5, rating = 4,"
                  " notes = 'first light' WHERE id = ?",
                  m31);
        s.execute("UPDATE project SET framing_focal_length_mm = 800.0, rating = 2, notes = 'keep' WHERE id = ?", m42);
        s.execute("UPDATE session SET notes = 'windy' WHERE id = ?", night);
        s.execute("UPDATE session SET notes = '  ' WHERE id = ?", other);
        // The label is bound twice, once as shown and once for lower(), so "OIII" is stored with
        // the normalized form "oiii".
        for (const char* label : {"Ha", "OIII"})
            s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds, created_at,"
                      " updated_at) VALUES (?, 'filter', ?, lower(?), 36000, '2026-01-01T00:00:00+00:00',"
                      " '2026-01-01T00:00:00+00:00')",
                      m31, std::string(label), std::string(label));
    });
    const auto p = in_session([&](db::Session& s) { return removal_preview(s, r); });
    // Only M31 loses its last frame. The goals, stated values, notes and ratings below are those
    // of the emptied project and its night.
    EXPECT_EQ(p.project_ids, (std::vector<int64_t>{m31}));
    EXPECT_EQ(p.goals, 2);
    EXPECT_EQ(p.stated_values, 2);  // focal length and position angle
    EXPECT_EQ(p.notes, 2);          // the project's and its night's
    EXPECT_EQ(p.ratings, 1);
    // Two frames of M31 and one of M42. Unlike the values above, a verdict is lost with its frame
    // even if the project stays. The frame decided by "orbel_window" is not counted.
    EXPECT_EQ(p.hand_verdicts, 3);  // every removed frame decided by hand, of either project
}

TEST_F(History, RemovalNeverTouchesAFile)
{
    fs::path mount = fs::canonical(home.root());
    // A real file at exactly the place the catalogue records, so that a removal reaching for the
    // disk would be noticed.
    test::write_file(mount / "Astro/one.fits", "SIMPLE");
    int64_t a = location("A", mount.string());
    int64_t r = root(a, "Astro");
    frame(a, r, "Astro/one.fits");
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    EXPECT_TRUE(fs::exists(mount / "Astro/one.fits"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM frame"), 0);
}

TEST_F(History, HalfACaptureBlockLeavesBlockAndProject)
{
    int64_t a = location("A");
    // The import covers the whole volume, while the frames lie in two folders but share one block.
    int64_t r = root(a, "");
    int64_t p = project("M42");
    int64_t night = block(p);
    frame(a, r, "Night1/a.fits", night, p);
    frame(a, r, "Night2/b.fits", night, p);

    auto preview = in_session([&](db::Session& s) { return subtree_removal_preview(s, a, "Night1"); });
    EXPECT_EQ(preview.frames, 1);
    // b.fits in Night2 keeps the block, and with it the project, from being empty.
    EXPECT_EQ(preview.empty_sessions, 0);
    EXPECT_EQ(preview.empty_projects, 0);
    EXPECT_EQ(preview.path, "A: Night1");
    // The remaining counts of one each confirm that the removal followed the preview.
    in_session([&](db::Session& s) { remove_subtree_from_catalog(s, a, "Night1"); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM frame"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(History, AProjectKeepingAFramelessBlockIsNotEmpty)
{
    int64_t a = location("A");
    int64_t r = root(a, "X");
    int64_t p = project("NGC 7000");
    int64_t night = block(p, "2024-05-01");
    // The project survives through this block. Being empty is not reason enough to remove a block;
    // it has to lose its last frame through this removal.
    block(p, "2024-05-02");  // a block without frames, untouched by the removal
    frame(a, r, "X/1.fits", night, p);

    auto preview = in_session([&](db::Session& s) { return removal_preview(s, r); });
    EXPECT_EQ(preview.empty_sessions, 1);
    EXPECT_EQ(preview.empty_projects, 0);
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
    // The block that is left is the one of 2024-05-02, which had no frames to begin with.
    EXPECT_EQ(count("SELECT COUNT(*) FROM session"), 1);
}

TEST_F(History, ProjectOnlyThroughItsBlockIsACandidate)
{
    // A frame without a project of its own still empties its block's project.
    int64_t a = location("A");
    int64_t r = root(a, "X");
    int64_t p = project("M8");
    int64_t night = block(p);
    // The frame names no project, so M8 can be found only by way of the block it belongs to.
    frame(a, r, "X/1.fits", night, std::nullopt);
    auto preview = in_session([&](db::Session& s) { return removal_preview(s, r); });
    EXPECT_EQ(preview.project_ids, (std::vector<int64_t>{p}));
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(History, SubtreePathInAnyFormSelectsTheSameRows)
{
    int64_t a = location("A", "/mnt/a");
    int64_t inside = frame(a, std::nullopt, "Astro/M31/Light/1.fits");
    // M310 begins with the same letters as M31. The match has to end at a folder boundary, or this
    // frame would be removed along with M31.
    frame(a, std::nullopt, "Astro/M310/1.fits");
    frame(a, std::nullopt, "Other/1.fits");
    // Needs real case folding: "ß" folds to "ss", so STRASSE finds this folder, which simple
    // lowercasing would miss.
    int64_t strasse = frame(a, std::nullopt, "Straße/1.fits");

    struct Case {
        std::string path;
        std::vector<int64_t> expected;
    };
    // Backslashes, leading, trailing and doubled slashes, "." parts and differences in case are
    // all removed before the comparison, so each form of Astro/M31 selects the same single frame.
    for (const Case& c : std::vector<Case>{{"Astro/M31", {inside}},
                                           {"Astro\\M31\\", {inside}},
                                           {"/astro/m31", {inside}},
                                           {"./ASTRO//m31/.", {inside}},
                                           {"STRASSE", {strasse}}}) {
        auto preview = in_session([&](db::Session& s) { return subtree_removal_preview(s, a, c.path); });
        EXPECT_EQ(preview.frame_ids, c.expected) << c.path;
    }
    // An empty path stands for the whole volume and selects all four frames, shown as the bare
    // mount.
    auto whole = in_session([&](db::Session& s) { return subtree_removal_preview(s, a, ""); });
    EXPECT_EQ(whole.frames, 4);
    EXPECT_EQ(whole.path, "/mnt/a");
    EXPECT_EQ(in_session([&](db::Session& s) { return subtree_removal_preview(s, a, "Astro/M31"); }).path,
              "/mnt/a/Astro/M31");
}

TEST_F(History, SubtreeRemovalKeepsImportsInTheHistory)
{
    int64_t a = location("A");
    int64_t r = root(a, "Astro");
    frame(a, r, "Astro/1.fits");
    artifact(a, r, "Astro/1.tif");
    // Removal by folder is not tied to an import, so the preview names no root even though the
    // files came from one.
    auto preview = in_session([&](db::Session& s) { return remove_subtree_from_catalog(s, a, "Astro"); });
    EXPECT_FALSE(preview.root_id);
    EXPECT_EQ(preview.path, "A: Astro");
    auto rows = in_session([](db::Session& s) { return summaries(s); });
    // The scan root row stays, and the import is still listed, now with no files.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frames, 0);
    EXPECT_EQ(rows[0].artifacts, 0);
}

TEST_F(History, MissingImportOrLocationIsALookupError)
{
    // The preview and the removal must both refuse an unknown import, so a wrong id does not pass
    // as a removal of nothing.
    EXPECT_THROW(in_session([](db::Session& s) { return removal_preview(s, 42); }), LookupError);
    EXPECT_THROW(in_session([](db::Session& s) { return remove_from_catalog(s, 42); }), LookupError);
    // EXPECT_THROW checks just the type, so the message is compared in a catch block. FAIL() ends
    // the test if nothing was thrown.
    try {
        in_session([](db::Session& s) { return subtree_removal_preview(s, 7, ""); });
        FAIL();
    } catch (const LookupError& e) {
        EXPECT_STREQ(e.what(), "storage location 7 does not exist");
    }
    try {
        in_session([](db::Session& s) { return removal_preview(s, 42); });
        FAIL();
    } catch (const LookupError& e) {
        EXPECT_STREQ(e.what(), "scan root 42 does not exist");
    }
}

// ---- rows that still point at what goes

TEST_F(History, UnreadableFilesOfTheImportGoWithIt)
{
    int64_t a = location("A");
    int64_t r = root(a, "Astro");
    int64_t other = root(a, "Other");
    frame(a, r, "Astro/1.fits");
    // One unreadable file for each import, to show that the removal of one leaves the error of the
    // other.
    for (auto [rid, path] : {std::pair{r, "Astro/broken.fits"}, std::pair{other, "Other/broken.fits"}}) {
        db::ScanError e;
        e.storage_location_id = a;
        e.scan_root_id = rid;
        e.relative_path = path;
        e.error = "could not read";
        add(e);
    }
    auto subtree = in_session([&](db::Session& s) { return subtree_removal_preview(s, a, "Astro"); });
    // Unreadable files are counted by import, not by folder: Astro/broken.fits lies below the path
    // asked for, yet the preview by folder gives zero.
    EXPECT_EQ(subtree.scan_errors, 0);
    EXPECT_EQ(in_session([&](db::Session& s) { return removal_preview(s, r); }).scan_errors, 1);
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    // The other import and its error are what remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_root"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_error"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_error WHERE relative_path = 'Other/broken.fits'"), 1);
}

TEST_F(History, WhatAnEmptiedProjectOwnsOrHoldsDoesNotStopTheRemoval)
{
    int64_t a = location("A");
    int64_t r = root(a, "X");
    // The removal empties this project while several other rows still refer to it. Each of these
    // has to be deleted or released, or the project row could not go cleanly.
    int64_t mosaic = project("Cygnus mosaic");
    int64_t night = block(mosaic);
    frame(a, r, "X/1.fits", night, mosaic);
    // A panel that stays (it has frames of its own) names the emptied mosaic.
    int64_t panel = project("Panel 1");
    frame(a, std::nullopt, "Y/panel.fits", std::nullopt, panel);
    // The reference comes from a project that stays, so it must be cleared and the panel kept.
    in_session([&](db::Session& s) { s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", mosaic, panel); });
    // Goals and plans belong to the project and have no use without it, so they are expected to be
    // deleted.
    db::CaptureGoal goal;
    goal.project_id = mosaic;
    goal.kind = "signal";
    goal.label = "Ha";
    goal.normalized_label = "ha";
    goal.target_seconds = 36000;
    add(goal);
    db::StackingPlan plan;
    plan.project_id = mosaic;
    plan.name = "All";
    plan.normalized_name = "all";
    plan.selection = Json{{"version", 1}, {"project_id", mosaic}, {"groups", Json::array()}};
    add(plan);
    // Processing output from another import still routed to the project.
    int64_t outside = artifact(a, std::nullopt, "Z/stack.tif", mosaic);

    auto preview = in_session([&](db::Session& s) { return remove_from_catalog(s, r); });
    EXPECT_EQ(preview.project_ids, (std::vector<int64_t>{mosaic}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM capture_goal"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stacking_plan"), 0);
    // The panel is the one project left, and it no longer names a mosaic.
    EXPECT_EQ(count("SELECT COUNT(*) FROM project WHERE mosaic_id IS NULL"), 1);
    // The artifact itself stays in the catalogue and just loses its project.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM pipeline_artifact WHERE project_id IS NULL AND id = " + std::to_string(outside)),
        1);
}

TEST_F(History, AFailingStatementLeavesNothingHalfRemoved)
{
    int64_t a = location("A");
    int64_t r = root(a, "X");
    int64_t p = project("M1");
    int64_t night = block(p);
    frame(a, r, "X/1.fits", night, p);
    artifact(a, r, "X/1.tif");
    // The trigger makes the deletion of the project fail in the middle of the removal. The
    // exception leaves the session, which must undo whatever had been deleted up to then, so each
    // table below still has its one row.
    EXPECT_THROW(in_session([&](db::Session& s) {
                     s.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON project BEGIN SELECT RAISE(ABORT, 'no'); END");
                     remove_from_catalog(s, r);
                 }),
                 std::exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM frame"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_artifact"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_root"), 1);
}

// ---- ids inside JSON documents

TEST_F(History, RemovedIdsLeaveThePlansAndMergeRecordsOfWhatStays)
{
    // The removal takes g1, g2, art and the block gone_night. The project stays because of k1, and
    // so do its plan and merge record, which mention both removed and kept ids inside their JSON,
    // where no database reference would clean them up.
    int64_t a = location("A");
    int64_t r = root(a, "X");
    int64_t p = project("M33");
    int64_t gone_night = block(p, "2024-05-01");
    int64_t kept_night = block(p, "2024-05-02");
    int64_t g1 = frame(a, r, "X/1.fits", gone_night, p);
    int64_t k1 = frame(a, std::nullopt, "Y/1.fits", kept_night, p, "light", "auto", 120.0);
    // In the kept block but from the removed import, so that a group has to lose one of its frames
    // instead of disappearing.
    int64_t g2 = frame(a, r, "X/2.fits", kept_night, p, "light", "auto", 180.0);
    int64_t art = artifact(a, r, "X/stack.tif", p);
    int64_t kept_art = artifact(a, std::nullopt, "Y/stack.tif", p);

    // Builds one group of a plan's selection, with the same ids in the captured, assessed and
    // selected lists, so that each list can be checked for the removed frame.
    auto group = [](int64_t sid, std::vector<int64_t> ids, double seconds) {
        return Json{{"session_id", sid},
                    {"night", nullptr},
                    {"filter", "Ha"},
                    {"line", "Ha"},
                    {"captured_frame_ids", ids},
                    {"assessed_frame_ids", ids},
                    {"frame_ids", ids},
                    {"manual_frame_ids", Json::array()},
                    {"seconds", seconds}};
    };
    // The first group holds g1 alone. The second holds k1 with 120 seconds and g2 with 180, which
    // gives its 300.
    db::StackingPlan plan;
    plan.project_id = p;
    plan.name = "Plan";
    plan.normalized_name = "plan";
    plan.selection =
        Json{{"version", 1},
             {"project_id", p},
             {"groups", Json::array({group(gone_night, {g1}, 300.0), group(kept_night, {k1, g2}, 300.0)})}};
    int64_t plan_id = add(plan).id;
    // Each list mixes an id that goes with one that stays. In the frame list the removed id comes
    // first, in the block list too.
    int64_t merge_id = merge(p,
                             Json{{"source_id", 5},
                                  {"source", Json{{"name", "old"}, {"mosaic_id", nullptr}}},
                                  {"session_ids", Json::array({gone_night, kept_night})},
                                  {"frame_ids", Json::array({g2, k1})},
                                  {"artifact_ids", Json::array({art, kept_art})}});

    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);

    auto stored_plan = in_session([&](db::Session& s) { return db::get<db::StackingPlan>(s, plan_id); });
    ASSERT_TRUE(stored_plan);
    const Json& groups = stored_plan->selection["groups"];
    // The group of the removed block is gone altogether, so the remaining one moves to index 0.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["session_id"], kept_night);
    EXPECT_EQ(groups[0]["frame_ids"], Json::array({k1}));
    EXPECT_EQ(groups[0]["captured_frame_ids"], Json::array({k1}));
    // The exposure has to follow the frames: 300 less the 180 of g2 leaves the 120 of k1.
    EXPECT_DOUBLE_EQ(groups[0]["seconds"].get<double>(), 120.0);

    auto stored_merge = in_session([&](db::Session& s) { return db::get<db::ProjectMerge>(s, merge_id); });
    ASSERT_TRUE(stored_merge);
    EXPECT_EQ(stored_merge->record["session_ids"], Json::array({kept_night}));
    EXPECT_EQ(stored_merge->record["frame_ids"], Json::array({k1}));
    EXPECT_EQ(stored_merge->record["artifact_ids"], Json::array({kept_art}));
    // Values that are not ids of removed rows are left as they were.
    EXPECT_EQ(stored_merge->record["source_id"], 5);
}

TEST_F(History, HiddenOverlaysOfAnEmptiedProjectAreForgotten)
{
    int64_t a = location("A");
    int64_t r = root(a, "X");
    int64_t gone = project("Gone");
    int64_t kept = project("Kept");
    frame(a, r, "X/1.fits", std::nullopt, gone);
    frame(a, std::nullopt, "Y/1.fits", std::nullopt, kept);
    // The hidden objects are kept in one setting, a JSON object with the project id as text for
    // its key. A project's deletion does not reach it by itself, so the removal has to take the
    // key out.
    in_session([&](db::Session& s) {
        db::put_setting(
            s, "project_field_hidden_objects",
            Json{{std::to_string(gone), Json::array({"NGC 1"})}, {std::to_string(kept), Json::array({"M 2"})}});
    });
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    auto hidden = in_session([](db::Session& s) { return db::get_setting(s, "project_field_hidden_objects"); });
    ASSERT_TRUE(hidden);
    // Comparing the whole object shows both that the key of the emptied project is gone and that
    // the other's list is unchanged.
    EXPECT_EQ(*hidden, (Json{{std::to_string(kept), Json::array({"M 2"})}}));
}

// ---- large imports

TEST_F(History, AnImportLargerThanTheBoundParameterLimit)
{
    int64_t a = location("A");
    int64_t r = root(a, "Big");
    // SQLite limits how many values one statement can bind. Three full batches and 17 more check
    // that the ids are split up and that the incomplete last batch is not dropped.
    const int frames = int(db::kMaxBoundIds) * 3 + 17;
    // More blocks and projects than fit in one batch, so their ids have to be split as well.
    const int blocks = int(db::kMaxBoundIds) + 50;
    in_session([&](db::Session& s) {
        for (int i = 0; i < blocks; ++i) {
            // Written in plain SQL with a reused statement, as there are too many rows to build
            // one by one through the helpers.
            s.execute(
                "INSERT INTO project (name, status, hidden, in_statistics, created_at) VALUES (?, 'active', 0, 1, "
                "'2024-01-01T00:00:00+00:00')",
                "P" + std::to_string(i));
            int64_t pid = s.last_insert_id();
            // Both tables start out empty and gain a row in turn, so a block and its project have
            // the same id.
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, '2024-05-01')", pid);
        }
        auto& st = s.prepare(
            "INSERT INTO frame (storage_location_id, scan_root_id, relative_path, session_id, project_id, frame_type, "
            "analysis_status, analysis_status_source, created_at) VALUES (?, ?, ?, ?, ?, 'light', 'included', 'auto', "
            "'2024-01-01T00:00:00+00:00')");
        for (int i = 0; i < frames; ++i) {
            // Deals the frames out in turn over ids 1 to blocks: frame 0 goes to id 1, and so does
            // frame number blocks. The value serves as block and as project id, which works
            // because the two are equal.
            int64_t sid = 1 + i % blocks;
            st.bind_all(a, r, "Big/" + std::to_string(i) + ".fits", sid, sid);
            st.run();
            // A statement has to be reset before new values can be bound for the next row.
            st.reset();
        }
    });
    auto preview = in_session([&](db::Session& s) { return removal_preview(s, r); });
    EXPECT_EQ(preview.frames, frames);
    // Every block received at least one frame of the import, so all of them are emptied. A count
    // that is too low would point to a lost batch.
    EXPECT_EQ(preview.empty_sessions, blocks);
    EXPECT_EQ(preview.empty_projects, blocks);
    auto subtree = in_session([&](db::Session& s) { return subtree_removal_preview(s, a, "big"); });
    // The selection by folder must find the same ids in the same order, here too with the name in
    // different case.
    EXPECT_EQ(subtree.frame_ids, preview.frame_ids);
    in_session([&](db::Session& s) { remove_from_catalog(s, r); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM frame"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 0);
}

// ---- availability

class Availability : public History {
protected:
    fs::path mount;
    void SetUp() override
    {
        // The volume is a subfolder, so that tests can place a second volume or a broken link
        // beside it. The path is resolved first because results are compared with it as text.
        mount = fs::canonical(home.root()) / "vol";
        fs::create_directories(mount);
    }

    // Without a progress or stop function the check runs silently to its end.
    AvailabilityResult check(const AvailabilityScope& scope, const ProgressCallback& progress = {},
                             const StopTest& stop = {})
    {
        return in_session([&](db::Session& s) { return check_availability(s, scope, progress, stop); });
    }
};

TEST_F(Availability, TestsRecordedPathsOnly)
{
    int64_t a = location("A", mount.string());
    test::write_file(mount / "Astro/here.fits", "x");
    fs::create_directories(mount / "Astro/folder.fits");  // a directory where a file is recorded
    int64_t here = frame(a, std::nullopt, "Astro/here.fits");
    int64_t gone = frame(a, std::nullopt, "Astro/gone.fits");
    int64_t dir = frame(a, std::nullopt, "Astro/folder.fits");
    int64_t art = artifact(a, std::nullopt, "Astro/here.tif");
    frame(a, std::nullopt, "Elsewhere/x.fits");
    // On disk but not in the catalogue, so it must not appear in the result: the check goes
    // through the records and does not list folders.
    test::write_file(mount / "Astro/unrecorded.fits", "x");

    std::vector<std::tuple<int64_t, int64_t, std::string>> calls;
    // The folder is given in lower case and still selects Astro. The frame in Elsewhere is outside
    // the scope, which leaves three frames and one artifact.
    auto result = check({a, "astro", std::nullopt},
                        [&](int64_t i, int64_t n, const std::string& name) { calls.emplace_back(i, n, name); });
    ASSERT_EQ(result.entries.size(), 4u);
    // Frames come first, in the order of their ids, and artifacts after them.
    EXPECT_EQ(result.entries[0].record_id, here);
    EXPECT_TRUE(result.entries[0].available);
    EXPECT_EQ(result.entries[0].path, (mount / "Astro/here.fits").string());
    EXPECT_EQ(result.entries[1].record_id, gone);
    EXPECT_FALSE(result.entries[1].available);
    EXPECT_EQ(result.entries[2].record_id, dir);
    // A path that exists but is a directory does not count as an available file.
    EXPECT_FALSE(result.entries[2].available);
    EXPECT_EQ(result.entries[3].kind, "artifact");
    EXPECT_EQ(result.entries[3].record_id, art);
    EXPECT_EQ(result.available().size(), 1u);
    EXPECT_EQ(result.missing().size(), 3u);
    // The keys pair the kind with the id, because frames and artifacts are numbered separately and
    // the same number can occur in both.
    EXPECT_EQ(result.missing_keys(),
              (std::set<std::pair<std::string, int64_t>>{{"frame", gone}, {"frame", dir}, {"artifact", art}}));
    ASSERT_EQ(calls.size(), 4u);
    // Progress counts from 1, knows the total from the start and gives the bare file name.
    EXPECT_EQ(calls.front(), std::make_tuple(int64_t(1), int64_t(4), std::string("here.fits")));
    // Whole seconds, UTC.
    EXPECT_EQ(result.checked_at.size(), 25u);
    EXPECT_EQ(result.checked_at.substr(19), "+00:00");
}

TEST_F(Availability, UnknownMountReportsEverythingMissingWithoutPaths)
{
    int64_t a = location("A");
    frame(a, std::nullopt, "x.fits");
    artifact(a, std::nullopt, "y.tif");
    auto result = check({a, "", std::nullopt});
    ASSERT_EQ(result.entries.size(), 2u);
    for (const auto& e : result.entries) {
        EXPECT_FALSE(e.available);
        // With no mount there is no absolute path to test, so the entry has none instead of a
        // made-up one.
        EXPECT_FALSE(e.path);
    }
}

TEST_F(Availability, AnImportIsTestedWhereItsFilesAreNow)
{
    fs::path other = mount.parent_path() / "other";
    test::write_file(other / "Archive/moved.fits", "x");
    int64_t a = location("A", mount.string());
    int64_t b = location("B", other.string());
    int64_t r = root(a, "Astro");
    frame(b, r, "Archive/moved.fits");
    // The import was made on A, but its file is now recorded on B. The path must be built from the
    // mount of the frame's own volume.
    auto result = check({std::nullopt, "", r});
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_TRUE(result.entries[0].available);
}

TEST_F(Availability, AnUntestableFileCountsAsMissingAndTheCheckGoesOn)
{
    int64_t a = location("A", mount.string());
    // A link that points at itself cannot be resolved: an error other than absence.
    fs::create_symlink(mount / "loop.fits", mount / "loop.fits");
    test::write_file(mount / "fine.fits", "x");
    int64_t loop = frame(a, std::nullopt, "loop.fits");
    // With the extension the name has 305 characters, more than the 255 that common file systems
    // allow, so testing it fails with an error instead of a plain "not there".
    int64_t too_long = frame(a, std::nullopt, std::string(300, 'n') + ".fits");
    int64_t fine = frame(a, std::nullopt, "fine.fits");
    auto result = check({a, "", std::nullopt});
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].record_id, loop);
    EXPECT_FALSE(result.entries[0].available);
    // The error is kept with the entry, so a file that could not be tested can be told from one
    // that is simply gone.
    EXPECT_TRUE(result.entries[0].error);
    EXPECT_EQ(result.entries[1].record_id, too_long);
    EXPECT_FALSE(result.entries[1].available);
    EXPECT_TRUE(result.entries[1].error);
    EXPECT_EQ(result.entries[2].record_id, fine);
    // The last file is reported normally, which shows that the two errors before it did not end
    // the check.
    EXPECT_TRUE(result.entries[2].available);
    EXPECT_FALSE(result.entries[2].error);
}

TEST_F(Availability, AnUnreachableMountPointMakesEveryFileBelowItUnreachable)
{
    fs::path dead = mount.parent_path() / "dead-share";
    fs::create_symlink(dead, dead);  // resolving the mount point itself fails
    int64_t gone = location("Share", dead.string());
    int64_t here = location("Here", mount.string());
    test::write_file(mount / "ok.fits", "x");
    // All three frames belong to one import, although two of them are on the broken share, so a
    // single check has to deal with both volumes.
    int64_t r = root(here, "");
    frame(gone, r, "a.fits");
    frame(gone, r, "b.fits");
    frame(here, r, "ok.fits");
    auto result = check({std::nullopt, "", r});
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_FALSE(result.entries[0].available);
    EXPECT_TRUE(result.entries[0].error);
    // The mount is recorded, so the path is given even though it cannot be reached. This differs
    // from a volume whose mount is unknown.
    EXPECT_EQ(result.entries[0].path, (dead / "a.fits").string());
    EXPECT_FALSE(result.entries[1].available);
    EXPECT_TRUE(result.entries[1].error);
    EXPECT_TRUE(result.entries[2].available);
}

TEST_F(Availability, ExactlyOneScope)
{
    int64_t a = location("A");
    int64_t r = root(a, "");
    // A volume and an import exclude each other. The first scope names neither and the second
    // names both, and the two are refused with the same message.
    for (const AvailabilityScope& scope : {AvailabilityScope{}, AvailabilityScope{a, "", r}}) {
        try {
            check(scope);
            FAIL();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "choose exactly one catalogue availability scope");
        }
    }
}

TEST_F(Availability, AStopEndsTheCheckBeforeTheNextFile)
{
    int64_t a = location("A", mount.string());
    // None of these files exists on disk, which does not matter here because missing files are
    // checked and reported as well.
    for (int i = 0; i < 10; ++i) frame(a, std::nullopt, std::to_string(i) + ".fits");
    int tested = 0;
    // The progress function counts the files and the stop test reads that count. Once it reaches 3
    // the check must throw before a fourth file is reported.
    EXPECT_THROW(check(
                     {a, "", std::nullopt}, [&](int64_t, int64_t, const std::string&) { ++tested; },
                     [&] { return tested >= 3; }),
                 AvailabilityCheckStopped);
    EXPECT_EQ(tested, 3);
}

// ---- relink

TEST_F(History, RelinkRefusals)
{
    // The path exists, so the refusal is due to the unknown location.
    EXPECT_THROW(in_session([](db::Session& s) { return relink_storage_location(s, 9, "/"); }), LookupError);

    fs::path here = fs::canonical(home.root());
    // The identity is just the path "/" and not a volume id. It could match any system, so a
    // relink by identity has to be refused.
    int64_t root_identity = location("/", std::string("/"), "/");
    try {
        in_session([&](db::Session& s) { return relink_storage_location(s, root_identity, here.string()); });
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "this storage location has no stable Windows volume identity");
    }

    // This identity has the right form but cannot be that of the volume holding the test folder.
    int64_t other = location("Disk", std::string("/mnt/disk"), "vol-00000000-not-this-one");
    try {
        in_session([&](db::Session& s) { return relink_storage_location(s, other, here.string()); });
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "the selected path belongs to a different volume");
    }
    auto loc = in_session([&](db::Session& s) { return db::get<db::StorageLocation>(s, other); });
    // The refused relink must leave the recorded mount as it was.
    EXPECT_EQ(loc->last_known_mount, "/mnt/disk");

    // A path that does not exist is an OSError, not a ValueError, as no volume can be determined
    // for it.
    EXPECT_THROW(in_session([&](db::Session& s) {
                     return relink_storage_location(s, other, (here / "does/not/exist").string());
                 }),
                 OSError);
}

TEST_F(History, RelinkKeepsTheLabelAndTakesTheNewRootAndFigures)
{
    int64_t id = location("Disk", std::string("/media/me/OldName"), "vol-1234-abcd");
    // The volume is described by hand: identity, label, mount, total and free bytes. This tests
    // the update without a real disk of that identity.
    volumes::VolumeInfo info{"vol-1234-abcd", "NewLabel", "/media/me/NewName", 1000, 250};
    auto updated = in_session([&](db::Session& s) { return relink_storage_location_to(s, id, info); });
    // The label stays as it is in the catalogue, although the volume now reports another. Mount
    // and sizes are taken from the volume.
    EXPECT_EQ(updated.label, "Disk");
    EXPECT_EQ(updated.last_known_mount, "/media/me/NewName");
    EXPECT_EQ(updated.total_bytes, 1000);
    EXPECT_EQ(updated.free_bytes, 250);
    ASSERT_TRUE(updated.last_seen_at);
    auto stored = in_session([&](db::Session& s) { return db::get<db::StorageLocation>(s, id); });
    EXPECT_EQ(stored->last_known_mount, "/media/me/NewName");
    // The returned row must match what was stored, including the time it was last seen.
    EXPECT_EQ(stored->last_seen_at, updated.last_seen_at);

    // The identity is compared here too, not just when a path is looked up.
    info.volume_id = "vol-other";
    EXPECT_THROW(in_session([&](db::Session& s) { return relink_storage_location_to(s, id, info); }), ValueError);
    // After a relink the recorded paths resolve below the new mount point.
    EXPECT_EQ(path_on_mount(stored->last_known_mount, "Astro/M31/1.fits"), "/media/me/NewName/Astro/M31/1.fits");
}

TEST_F(History, RelinkMovesTheMountToTheVolumeRoot)
{
    fs::path deep = fs::canonical(home.root());
    // Asks for the real volume below the test folder, so the location can be given an identity
    // that matches.
    auto info = volumes::volume_info(deep.string());
    // rfind with position 0 tests whether the identity begins with "vol-". Where it does not, a
    // relink would be refused, so the test is skipped.
    if (info.volume_id.rfind("vol-", 0) != 0) GTEST_SKIP() << "the test folder's volume has no stable identity";
    int64_t id = location("Disk", std::string("/somewhere/else"), info.volume_id);
    auto updated = in_session([&](db::Session& s) { return relink_storage_location(s, id, deep.string()); });
    // The path passed in is a folder deep inside the volume, but recorded paths are relative to
    // its root. The mount must therefore be the volume's own and not the chosen folder.
    EXPECT_EQ(updated.last_known_mount, info.last_known_mount);
    EXPECT_EQ(updated.label, "Disk");
    EXPECT_TRUE(updated.last_seen_at);
    auto stored = in_session([&](db::Session& s) { return db::get<db::StorageLocation>(s, id); });
    EXPECT_EQ(stored->last_known_mount, info.last_known_mount);
}

}  // namespace
