// The scan over a capture folder shaped like real ones: several capture
// programs, calibration of every kind, and processing output beside the frames.
#include "domain/ingest/scanner.h"

#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/schema.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/processing_figures.h"
#include "domain/ingest/volumes.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

using namespace keldary;
using namespace keldary::scanner;
namespace fs = std::filesystem;

namespace {

// Fixture that gives every test its own data home and a freshly written capture folder, then
// drives the real scanner against them. The tests judge a scan from three sides: the returned
// ScanResult, SQL run on the catalogue afterwards, and the list of files the scanner opened. The
// catalogue stays in place between two scan() calls of one test, which is what the rescan tests
// build on.
class Tree : public ::testing::Test {
protected:
    // Declared first, so it is built before and destroyed after the members below; root lies
    // inside this folder.
    test::TempDataHome home;
    fs::path root;
    test::CaptureTree tree;
    // Paths in the order the scanner opened them. It keeps growing over several scans, so a test
    // that asks about one scan clears it first.
    std::vector<fs::path> opened;

    void SetUp() override
    {
        // The home is resolved before "Astro" is appended because fs::canonical throws on a path
        // that does not exist yet. Resolving links here lets paths built from root be compared as
        // plain text with the paths a scan reports.
        root = fs::canonical(home.root()) / "Astro";
        tree = test::write_capture_tree(root);
        // The callback captures this fixture and is stored outside it, so it must not outlive the
        // fixture; TearDown takes it out again.
        set_open_observer([this](const fs::path& p) { opened.push_back(p); });
    }
    // Removes whichever observer is set, including one a test put in place of the fixture's own
    // and which refers to that test's local variables.
    void TearDown() override { set_open_observer({}); }

    // Runs a whole scan inside one database session. With no arguments nothing watches or stops it
    // and no checksums are taken. A ScanStopped thrown by the scan passes through the session
    // scope to the test, so what is left in the catalogue afterwards shows how the scope treats a
    // failed scan.
    ScanResult scan(const ProgressCallback& progress = {}, const StopTest& stop = {}, bool hashes = false)
    {
        return db::session_scope([&](db::Session& s) { return scan_folder(s, root, hashes, false, progress, stop); });
    }

    // Gives -1 when the query yields no value, so a missing row or a NULL cannot be mistaken for a
    // count of 0.
    int64_t count(const std::string& sql)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
    }
    // A NULL result becomes "<null>". That includes group_concat over an empty table, which is why
    // the snapshot of an empty catalogue ends in three of them.
    std::string text(const std::string& sql)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_text(sql).value_or("<null>"); });
    }
    // Turns a full path into the form the catalogue stores, relative to the mount. The volume is
    // looked up through root, so p has to lie on the same volume but need not exist itself.
    std::string rel(const fs::path& p)
    {
        auto info = volumes::volume_info(root.string());
        return volumes::relative_path(p.string(), info.last_known_mount);
    }
    // Counts frames by type, with frames whose type is NULL under the key "-". Comparing the whole
    // map also catches a type nobody expected, which separate counts would miss.
    std::map<std::string, int64_t> frame_types()
    {
        return db::session_scope([&](db::Session& s) {
            std::map<std::string, int64_t> out;
            auto& st = s.prepare("SELECT coalesce(frame_type, '-'), count(*) FROM frame GROUP BY 1");
            while (st.step()) out[st.get_text(0)] = st.get_int(1);
            // prepare hands out a reference to a statement that this function does not own, so it
            // is reset rather than left behind in its stepped state.
            st.reset();
            return out;
        });
    }
    // Every table the scan writes, row counts, to compare a catalogue before and after.
    std::string snapshot()
    {
        std::string out;
        for (const char* t : {"frame", "session", "project", "object_alias", "storage_location", "scan_root",
                              "scan_error", "filter_definition", "pipeline_artifact"})
            out += std::string(t) + "=" + std::to_string(count(std::string("SELECT count(*) FROM ") + t)) + " ";
        // Row counts alone would miss a scan that only refreshes its stamps, so the scan times,
        // the scan counter and the last-seen times are part of the text as well.
        out += text("SELECT group_concat(" + db::schema::frame_scanned_at_sql() + ") FROM frame") + " ";
        out += text("SELECT group_concat(scan_count || ':' || last_scanned_at) FROM scan_root") + " ";
        out += text("SELECT group_concat(last_seen_at) FROM storage_location");
        return out;
    }
};

TEST_F(Tree, FirstScanReadsEveryProgramAndRecordsTheProcessingOutput)
{
    // Each entry is files done, files in total, and the path being reported.
    std::vector<std::tuple<int64_t, int64_t, std::string>> progress;
    auto r = scan([&](int64_t c, int64_t t, const std::string& p) { progress.emplace_back(c, t, p); });

    EXPECT_EQ(r.files_seen, tree.fits_files);
    EXPECT_EQ(r.frames_added, tree.frames);
    ASSERT_EQ(r.unreadable.size(), 1u);
    EXPECT_EQ(r.unreadable[0].first, tree.damaged.string());
    // The files themselves say "dark"; turning some into dark flats is the scan's own decision,
    // made beyond the single header.
    EXPECT_EQ(r.dark_flats_reclassified, tree.dark_flats);
    EXPECT_EQ(r.projects_created, 2);
    EXPECT_EQ(r.filters_discovered, (std::vector<std::string>{"", "Ha", "L", "OIII"}));
    EXPECT_EQ(frame_types(),
              (std::map<std::string, int64_t>{{"-", tree.untyped},
                                              {"bias", tree.bias},
                                              {"dark", tree.darks},
                                              {"dark_flat", tree.dark_flats},
                                              {"flat", tree.flats},
                                              {"light", tree.lights}}));
    EXPECT_EQ(text("SELECT group_concat(name, '|') FROM (SELECT name FROM project ORDER BY name)"), "M 31|NGC 7000");
    // Both spellings of the target lead to one project; every light has one.
    EXPECT_EQ(count("SELECT count(DISTINCT project_id) FROM frame WHERE frame_type = 'light'"), 2);
    // count(DISTINCT ...) skips NULL, so the check above would pass with lights that have no
    // project; this one rules them out.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE frame_type = 'light' AND project_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM object_alias"), 3);  // M31, M 31, NGC 7000
    // Flats take the one project of their night, rig and filter; darks and bias none.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE frame_type = 'flat' AND project_id IS NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame f JOIN project p ON p.id = f.project_id "
                    "WHERE f.frame_type = 'flat' AND f.filter = 'L' AND p.name = 'NGC 7000'"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE frame_type IN ('dark', 'bias') AND project_id IS NOT NULL"), 0);
    // Header dialects land on the same fields.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE frame_type = 'light' AND exposure_seconds = 300"), tree.lights);
    // The window of 0.0001 degrees either side of 51.05 allows for rounding between the ways
    // headers write a latitude. BETWEEN is not true for NULL, so a frame without a latitude is not
    // counted, and exactly one frame falls outside.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE site_lat BETWEEN 51.0499 AND 51.0501"), tree.frames - 1);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE image_width = 4 AND image_height = 3"), tree.frames);

    // Processing output: recorded, described, stages, master count, routing.
    const auto& a = r.artifacts;
    EXPECT_EQ(a.added, tree.processing_files);
    EXPECT_EQ(a.described, tree.processing_files);
    // The kinds add up to 1 + 9 + 2 + 2 = 14 files and the stages below to 3 + 1 + 6 = 10. The
    // remaining 4 have no stage, and they are the same 4 that are later found without a project.
    EXPECT_EQ(a.by_kind,
              (std::map<std::string, int64_t>{{"document", 1}, {"intermediate", 9}, {"preview", 2}, {"stack", 2}}));
    EXPECT_EQ(a.by_stage, (std::map<std::string, int64_t>{{"calibrated", 3}, {"master", 1}, {"registered", 6}}));
    EXPECT_EQ(count("SELECT artifact_files FROM scan_root"), tree.processing_files);
    EXPECT_EQ(count("SELECT master_frame_count FROM pipeline_artifact WHERE pipeline_stage = 'master'"), 3);
    EXPECT_EQ(text("SELECT object FROM pipeline_artifact WHERE pipeline_stage = 'master'"), "M31");
    const std::string m31 = std::to_string(count("SELECT id FROM project WHERE name = 'M 31'"));
    // The extra one is the master itself, which lands in the same project as the intermediates of
    // its run.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE pipeline_stage IS NOT NULL AND project_id = " + m31),
              tree.run_intermediates + 1);
    // Only the intermediates carry this evidence text: they get their project from the run they
    // belong to, and the master is not among them.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE evidence LIKE '%rest of this pipeline run%'"),
              tree.run_intermediates);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE pipeline_stage IS NULL AND project_id IS NULL"), 4);

    // Progress: one step per FITS file and per processing file, levelled at the end.
    const int64_t total = tree.fits_files + tree.processing_files;
    // The extra call is the closing one, which sets done equal to total. The first call already
    // carries the full total, so the processing files are counted in before the first step is
    // reported.
    ASSERT_EQ(int64_t(progress.size()), total + 1);
    EXPECT_EQ(std::get<1>(progress.front()), total);
    EXPECT_EQ(std::get<0>(progress.back()), total);
    EXPECT_EQ(std::get<1>(progress.back()), total);

    // The figures see the finished run and its copies.
    auto candidates = db::session_scope([](db::Session& s) { return processing_figures::cleanup_candidates(s); });
    // One finished run is on offer, so there is one candidate; the output outside that run must
    // not produce another.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].run, rel(tree.run));
    // The signature joins frame type, binning, image width and height, exposure in seconds and
    // filter. The 4x3 is the size every frame of this tree has.
    EXPECT_EQ(candidates[0].config_signature, "light|bin1|4x3|exp300.0|filtHa");
    EXPECT_EQ(candidates[0].master_files, std::vector<std::string>{tree.master.filename().string()});
    EXPECT_EQ(candidates[0].master_frames, 3);
    EXPECT_EQ(candidates[0].project_name, "M 31");
    // The bytes are those of the intermediates alone; the master is the result to keep and does
    // not count towards them.
    EXPECT_EQ(candidates[0].reclaimable_bytes(), tree.run_intermediate_bytes);
    auto composition = db::session_scope([](db::Session& s) { return processing_figures::composition(s); });
    EXPECT_EQ(composition.raw_frames, tree.frames);
    EXPECT_EQ(composition.artifact_files, tree.processing_files);
}

// Every frame row the scan writes holds what reading its file alone gives:
// the stored header text and every column taken from it, row for row, however
// the scan held the headers until its commit.
TEST_F(Tree, EveryFrameRowHoldsWhatItsFileReadsAlone)
{
    const auto r = scan();
    ASSERT_EQ(r.frames_added, tree.frames);
    // Rows store paths relative to the mount, so the mount is needed to find each file again.
    const std::string mount = volumes::volume_info(root.string()).last_known_mount;
    const auto rows = db::session_scope([&](db::Session& s) {
        std::vector<std::pair<db::Frame, std::string>> out;
        // A row without stored header text is given an empty string. No JSON dump is empty, so
        // such a row fails the comparison below instead of being passed over.
        for (auto& row : db::select<db::Frame>(s, "ORDER BY id"))
            out.emplace_back(row, db::frame_header_text(s, row.id).value_or(""));
        return out;
    });
    ASSERT_EQ(int64_t(rows.size()), tree.frames);
    for (const auto& [row, stored_header] : rows) {
        SCOPED_TRACE(row.relative_path);
        // Reads the same file again without the scanner, as the reference for every column below.
        // A column added to the frame row needs its own line here to be covered.
        const auto m = fits_reader::read_frame_metadata(fs::path(mount) / row.relative_path);
        EXPECT_EQ(stored_header, json_dumps(m.raw_header));
        EXPECT_EQ(row.file_name, m.file_name);
        EXPECT_EQ(row.captured_at, m.captured_at);
        // The one allowed difference between row and file: the header alone gives a dark, and the
        // scan made it a dark flat by looking at other frames.
        if (row.frame_type == fits_reader::FRAME_DARK_FLAT)
            EXPECT_EQ(m.frame_type, fits_reader::FRAME_DARK);
        else
            EXPECT_EQ(row.frame_type, m.frame_type);
        EXPECT_EQ(row.exposure_seconds, m.exposure_seconds);
        EXPECT_EQ(row.filter, m.filter);
        EXPECT_EQ(row.gain, m.gain);
        EXPECT_EQ(row.offset, m.offset);
        EXPECT_EQ(row.ccd_temp_c, m.ccd_temp_c);
        EXPECT_EQ(row.set_temp_c, m.set_temp_c);
        EXPECT_EQ(row.binning_x, m.binning_x);
        EXPECT_EQ(row.binning_y, m.binning_y);
        EXPECT_EQ(row.instrument, m.instrument);
        EXPECT_EQ(row.telescope, m.telescope);
        EXPECT_EQ(row.focal_length_mm, m.focal_length_mm);
        EXPECT_EQ(row.pixel_size_um, m.pixel_size_um);
        EXPECT_EQ(row.image_width, m.image_width);
        EXPECT_EQ(row.image_height, m.image_height);
        EXPECT_EQ(row.object, m.object);
        EXPECT_EQ(row.frame_ra, m.frame_ra);
        EXPECT_EQ(row.frame_dec, m.frame_dec);
        EXPECT_EQ(row.frame_ra_deg, m.frame_ra_deg);
        EXPECT_EQ(row.frame_dec_deg, m.frame_dec_deg);
        EXPECT_EQ(row.airmass, m.airmass);
        EXPECT_EQ(row.object_alt, m.object_alt);
        EXPECT_EQ(row.software, m.software);
        EXPECT_EQ(row.read_mode, m.read_mode);
        EXPECT_EQ(row.bayer_pattern, m.bayer_pattern);
        EXPECT_EQ(row.site_lat, m.site_lat);
        EXPECT_EQ(row.site_lon, m.site_lon);
        EXPECT_EQ(row.site_elev_m, m.site_elev_m);
        EXPECT_EQ(row.processing_origin, m.processing_origin);
        // A frame without evidence is stored as NULL and not as an empty list, so the two cases
        // need separate checks.
        if (m.processing_evidence.empty())
            EXPECT_FALSE(row.processing_evidence);
        else
            EXPECT_EQ(row.processing_evidence, Json(m.processing_evidence));
        EXPECT_EQ(row.file_size_bytes, int64_t(fs::file_size(fs::path(mount) / row.relative_path)));
        // The modification time is kept as the decimal text of its nanoseconds, so it is compared
        // as text, without rounding.
        EXPECT_EQ(row.file_mtime, std::to_string(test::mtime_ns(fs::path(mount) / row.relative_path)));
    }
}

TEST_F(Tree, RescanOpensNoFile)
{
    scan();
    // Drops the opens of the first scan, so that the list holds the second one's alone.
    opened.clear();
    auto r = scan();
    EXPECT_EQ(opened, std::vector<fs::path>{tree.damaged});  // only the file that never read
    EXPECT_EQ(r.frames_unchanged, tree.frames);
    EXPECT_EQ(r.frames_added + r.frames_updated, 0);
    EXPECT_EQ(r.artifacts.unchanged, tree.processing_files);
    // None of these counters can go below zero, so a sum of 0 means that each is 0.
    EXPECT_EQ(r.artifacts.described + r.artifacts.added + r.artifacts.backfilled, 0);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 2);
    EXPECT_EQ(count("SELECT files_seen FROM scan_root"), tree.fits_files);
    EXPECT_EQ(count("SELECT artifact_files FROM scan_root"), tree.processing_files);
    // One scan uses one stamp for everything it covers, so frames and processing records hold a
    // single value, and the next check shows that it is the same value in both tables.
    EXPECT_EQ(count("SELECT count(DISTINCT " + db::schema::frame_scanned_at_sql() + ") FROM frame"), 1);
    EXPECT_EQ(count("SELECT count(DISTINCT scanned_at) FROM pipeline_artifact"), 1);
    EXPECT_EQ(text("SELECT " + db::schema::frame_scanned_at_sql() + " FROM frame LIMIT 1"),
              text("SELECT scanned_at FROM pipeline_artifact LIMIT 1"));
}

TEST_F(Tree, StopDuringTheReadLeavesTheCatalogueExactlyAsItWas)
{
    // On a first scan nothing at all is written.
    for (int stop_at : {0, 5}) {
        // The stop test is asked before each file. With stop_at 0 the first question already stops
        // and nothing has been read; with 5 the questions numbered 0 to 4 pass and the sixth
        // stops, so read() gives 5.
        int asked = 0;
        try {
            scan({}, [&] { return asked++ >= stop_at; });
            FAIL() << "no stop";
        } catch (const ScanStopped& e) {
            EXPECT_EQ(e.read(), stop_at);
            EXPECT_EQ(e.total(), tree.fits_files);
        }
        EXPECT_EQ(snapshot(),
                  "frame=0 session=0 project=0 object_alias=0 storage_location=0 scan_root=0 "
                  "scan_error=0 filter_definition=0 pipeline_artifact=0 <null> <null> <null>");
    }
    // On a rescan with new files, not even the stamps change.
    scan();
    // Taken after a complete scan, so the stamps are filled in and any later change to them would
    // show.
    const std::string before = snapshot();
    // A new target on a new night, plus a picture beside it: had the stopped scan written
    // anything, the frame, project, session or processing counts would differ.
    test::Capture c;
    c.object = "M 42";
    test::write_fits(root / "2024-10-07/M42/new.fits", test::nina_keys(c));
    test::write_file(root / "2024-10-07/M42/new.png", "png");
    int asked = 0;
    // Ten questions pass and the eleventh stops, which is still within the reading of the FITS
    // files. A stop in that phase throws, whereas one in the describing phase returns a result.
    EXPECT_THROW(scan({}, [&] { return asked++ >= 10; }), ScanStopped);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Tree, StopWhileDescribingKeepsFramesAndRecordsAndTheNextScanFinishes)
{
    int asked = 0;
    // Reading asks once per FITS file, so the questions after this number belong to the describing
    // of processing files.
    const int64_t questions_in_read = tree.fits_files;
    // The counter goes up before it is compared, so four questions beyond the reading are answered
    // with no and the fifth stops. That leaves exactly four files described.
    auto r = scan({}, [&] { return ++asked > questions_in_read + 4; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.artifacts.described, 4);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), tree.frames);
    // All processing files have their row before the describing begins, and described_at marks
    // those that were finished. This is what lets the next scan pick up the rest.
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), tree.processing_files);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NOT NULL"), 4);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);
    EXPECT_EQ(count("SELECT artifact_files FROM scan_root"), tree.processing_files);
    EXPECT_EQ(count("SELECT files_seen FROM scan_root"), tree.fits_files);

    auto next = scan();
    EXPECT_FALSE(next.stopped);
    // Backfilled counts the rows that already existed and only lacked their description. The four
    // done earlier are not described a second time.
    EXPECT_EQ(next.artifacts.backfilled, tree.processing_files - 4);
    EXPECT_EQ(next.artifacts.described, tree.processing_files - 4);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact WHERE described_at IS NULL"), 0);
    // The master's frame count comes out as 3, the same as after an uninterrupted first scan, so
    // stopping in between loses nothing.
    EXPECT_EQ(count("SELECT master_frame_count FROM pipeline_artifact WHERE pipeline_stage = 'master'"), 3);
}

TEST_F(Tree, FilesGoneAfterTheWalkAreUnreadableForThisScanOnly)
{
    const fs::path vanishing = root / "2024-10-05/BIAS/bias_01.fits";
    // The walk has already listed the file when its own progress step removes it, so the scan
    // finds it missing while handling it and must carry on with the others.
    auto r = scan([&](int64_t, int64_t, const std::string& p) {
        if (p == vanishing.string()) fs::remove(vanishing);
    });
    EXPECT_EQ(r.frames_added, tree.frames - 1);
    // The vanished file comes first and the damaged file of the tree is the second.
    ASSERT_EQ(r.unreadable.size(), 2u);
    EXPECT_EQ(r.unreadable[0].first, vanishing.string());
    EXPECT_NE(r.unreadable[0].second.find("No such file"), std::string::npos) << r.unreadable[0].second;
    // With the file gone there was no size to record; the damaged file still has one, so only a
    // single row has NULL here.
    EXPECT_EQ(count("SELECT count(*) FROM scan_error WHERE size_bytes IS NULL"), 1);
    // Gone for good: its error row leaves with the next scan of the root.
    scan();
    // What remains is the row of the damaged file, which is still there and still unreadable.
    EXPECT_EQ(count("SELECT count(*) FROM scan_error"), 1);
}

TEST_F(Tree, FileThatCannotBeReadInFullForItsChecksumIsUnreadable)
{
    const fs::path p = root / "2024-10-05/DARK/dark_300s_01.fits";
    std::map<fs::path, int> opens;
    // Takes the place of the fixture's observer, so opened stays empty in this test. It refers to
    // local variables, and TearDown removes it after the body has ended.
    set_open_observer([&](const fs::path& path) {
        // The header was read; the file goes before its checksum is taken.
        if (++opens[path] == 2 && path == p) fs::remove(p);
    });
    // With checksums on, a frame is opened twice: once for its header and once to be read in full.
    // Removing the file at the second open works only because the observer is called before the
    // file is opened; POSIX lets an already open file be read after its removal.
    auto r = scan({}, {}, true);
    EXPECT_EQ(r.frames_added, tree.frames - 1);
    ASSERT_EQ(r.unreadable.size(), 2u);
    EXPECT_EQ(r.unreadable[0].first, p.string());
    // A file whose checksum cannot be taken gives no frame at all, rather than a row with the
    // checksum left empty.
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE file_hash IS NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE length(file_hash) = 64"), tree.frames - 1);
}

TEST_F(Tree, CaseTwinKeepsTheRowOfItsExactPath)
{
    scan();
    const fs::path known = root / "2024-10-05/M31/Ha/M31_Ha_300s_01.fits";
    // Differs from the known frame in nothing but letter case, extension included. The test needs
    // a file system that tells the two names apart; otherwise writing the twin would overwrite the
    // known frame.
    const fs::path twin = root / "2024-10-05/M31/Ha/m31_ha_300s_01.FITS";
    test::Capture c;
    // The tree's lights are 300 seconds long, so 60 marks the twin's row and shows which file a
    // row was read from.
    c.exposure = 60;
    test::write_fits(twin, test::nina_keys(c));
    // Fetched before the second scan, so that comparing it afterwards shows the known frame kept
    // its own row and was not replaced or handed to the twin.
    const int64_t id = count("SELECT id FROM frame WHERE relative_path = '" + rel(known) + "'");
    auto r = scan();
    // The twin is a file of its own: catalogued beside the known frame, which stays as it was.
    EXPECT_EQ(r.frames_added, 1);
    EXPECT_EQ(r.frames_updated, 0);
    // The single entry is the damaged file of the tree; the twin must not be reported as a clash.
    ASSERT_EQ(r.unreadable.size(), 1u);
    EXPECT_EQ(r.unreadable[0].second.find("letter case"), std::string::npos);
    EXPECT_EQ(count("SELECT id FROM frame WHERE relative_path = '" + rel(known) + "'"), id);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE exposure_seconds = 60"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM frame WHERE relative_path = '" + rel(twin) + "' AND exposure_seconds = 60"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM scan_error WHERE error LIKE '%letter case%'"), 0);
}

TEST_F(Tree, CaptureBlocksGetTheSetupOfTheirRigThroughConfirmedAliases)
{
    // Alias and setup have to be in place before the scan, which assigns setups while it builds
    // the blocks. The headers say "ZWO ASI2600MM Pro" and the setup says "ASI2600MM"; the alias is
    // what joins the two names.
    db::session_scope([](db::Session& s) {
        db::EquipmentAlias camera;
        camera.kind = "instrument";
        camera.raw_name = "ZWO ASI2600MM Pro";
        camera.canonical_name = "ASI2600MM";
        db::insert(s, camera);
        db::EquipmentSetup setup;
        setup.name = "Esprit";
        setup.camera_name = "ASI2600MM";
        setup.telescope_name = "Esprit 100";
        setup.color = "#336699";
        db::insert(s, setup);
    });
    scan();
    // The query below uses IS NOT rather than <> because a comparison with NULL is not true in
    // SQL: with <>, a block left without any setup would not be counted and the check would pass.
    const int64_t setup = count("SELECT id FROM equipment_setup");
    // Every block of the rig; the block of the program that wrote no rig has none.
    EXPECT_EQ(count("SELECT count(*) FROM session WHERE instrument = 'ZWO ASI2600MM Pro' AND setup_id IS NOT " +
                    std::to_string(setup)),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM session WHERE instrument IS NULL AND setup_id IS NULL"), 1);
}

}  // namespace

// Reading a header is no use of the file: a first scan leaves every frame's
// access time as it was, also where the volume would move it at a read, and
// so does a rescan that reads a changed frame again.
TEST_F(Tree, ScansLeaveTheFramesAccessTimesAsTheyWere)
{
    // An access time before the file's last change: a read moves it even on
    // a volume that records access times only now and then.
    auto set_old_access = [](const fs::path& path) {
        // The first entry is the access time, the second the modification time. UTIME_OMIT leaves
        // the latter alone; changing it would make the frame look modified to the next scan.
        const timespec times[2] = {{978307200, 0}, {0, UTIME_OMIT}};  // 2001-01-01
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    };
    // ASSERT macros return from the enclosing function without a value, so this lambda, which
    // returns one, has to use EXPECT.
    auto access_time = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return std::pair<int64_t, int64_t>(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    };
    std::vector<fs::path> frames;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".fits" && entry.path() != tree.damaged)
            frames.push_back(entry.path());
    ASSERT_FALSE(frames.empty());
    // Whether this volume records access times at all.
    const fs::path probe = root.parent_path() / "probe.fits";
    fs::copy_file(frames.front(), probe);
    set_old_access(probe);
    const auto probe_before = access_time(probe);
    {
        // The inner scope closes the stream before the access time is looked at again.
        std::ifstream in(probe, std::ios::binary);
        char byte = 0;
        in.read(&byte, 1);
    }
    // Where reads never move the access time, the checks below could not fail and would prove
    // nothing, so the test is skipped.
    if (access_time(probe) == probe_before) GTEST_SKIP() << "this volume records no access times";

    std::map<fs::path, std::pair<int64_t, int64_t>> before;
    for (const auto& f : frames) {
        set_old_access(f);
        // Read back from the file system instead of taken from the value just set, so a volume
        // that stores times more coarsely does not cause a difference.
        before[f] = access_time(f);
    }
    const auto r = scan();
    EXPECT_EQ(r.frames_added, tree.frames);
    for (const auto& f : frames) EXPECT_EQ(access_time(f), before[f]) << f;

    // A frame changed since: its header is read again.
    const fs::path changed = frames.front();
    // Moves the modification time on by five seconds. The content stays the same, so the time
    // alone has to be enough for the scan to treat the frame as changed.
    test::set_mtime_ns(changed, test::mtime_ns(changed) + 5'000'000'000LL);
    // Set again after the change, so that a read would once more be visible in the access time.
    set_old_access(changed);
    const auto changed_before = access_time(changed);
    const auto again = scan();
    // Shows that the header really was read again; without this the access time could be unchanged
    // simply because nobody touched the file.
    EXPECT_EQ(again.frames_updated, 1);
    EXPECT_EQ(access_time(changed), changed_before);
}
