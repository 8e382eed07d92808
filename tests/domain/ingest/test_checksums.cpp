/*
 * Checks that a file's digest is the SHA-256 of its bytes at several read sizes, that a file
 * altered during the read is refused, and that the backfill fills in missing checksums of
 * catalogued frames. The digest tests write a file into a temporary home and compare hex texts, or
 * alter the file through a hook called part-way through the read. The backfill tests record a
 * storage location and its frames first, then change files on disk, then call run inside a session
 * and look at the frame table in a later one. The last test lets the scanner write the rows
 * instead of making them by hand.
 */
#include "domain/ingest/checksums.h"

#include "base/errors.h"
#include "db/models.h"
#include "domain/ingest/scanner.h"
#include "support/backslash_names.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

#include <QEventLoop>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace keldary;
using namespace keldary::checksums;
namespace fs = std::filesystem;

namespace {

TEST(FileHash, KnownDigestsWhateverTheChunkSize)
{
    test::TempDataHome home;
    const fs::path empty = home.root() / "empty.bin";
    const fs::path abc = home.root() / "abc.bin";
    const fs::path big = home.root() / "big.bin";
    test::write_file(empty, "");
    test::write_file(abc, "abc");
    // Crosses a 1 MiB piece boundary.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    // The multiplier is odd, so the pattern runs through 256 byte values before it repeats. A read
    // size of 1000 is out of step with that pattern, and a piece lost or read twice there would
    // change the digest.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31 + 7);
    test::write_file(big, content);

    EXPECT_EQ(file_hash(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(file_hash(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file_hash(abc, 1), file_hash(abc));
    const std::string whole = file_hash(big);
    EXPECT_EQ(whole.size(), 64u);
    // The file has 3,145,745 bytes: pieces of 4096 leave a last one of 17 bytes, pieces of 1000 a
    // last one of 745, and 8 MiB asks for more than the file holds. A short last piece must add
    // only the bytes really read.
    for (int64_t chunk : {int64_t(1000), int64_t(4096), int64_t(1 << 20), int64_t(8 << 20)})
        EXPECT_EQ(file_hash(big, chunk), whole) << chunk;
    EXPECT_THROW(file_hash(home.root() / "missing.bin"), OSError);
    EXPECT_THROW(file_hash(home.root()), OSError);  // a folder cannot be read as a file
}

// Large files are read ahead of the digest; the digest stays that of the bytes.
TEST(FileHash, LargeFilesReadAheadGiveTheDigestOfTheirBytes)
{
    test::TempDataHome home;
    // Sizes at exactly 8 MiB, one byte past it, at a whole number of MiB and at an uneven one, so
    // that the last piece is full in some files and partial in others.
    for (const size_t size : {size_t(8) << 20, (size_t(8) << 20) + 1, size_t(21) << 20, (size_t(19) << 20) + 12345}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        // The product alone repeats every 256 bytes, which would let swapped pieces give the same
        // digest. The second term changes every 8192 bytes, so two neighbouring pieces of 1 MiB
        // differ and their order shows.
        for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 131) ^ (i >> 13));
        const fs::path file = home.root() / "large.bin";
        test::write_file(file, content);
        const std::string expected = sha256_hex(content);
        for (int64_t chunk : {int64_t(4096), int64_t(256 * 1024), int64_t(1 << 20), int64_t(64 << 20)})
            EXPECT_EQ(file_hash(file, chunk), expected) << chunk;
    }
}

// Hashes `file` with `change` made once, after the first piece has been
// digested; true when the hash is refused as changed. The file's time is set
// back first, so a change within the file system's timestamp tick still shows.
bool refused_when_changed_while_read(const fs::path& file, const std::function<void()>& change)
{
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, an_hour_ago);
    int changes = 0;
    // The hook outlives this call unless it is taken out again, and it holds references to locals.
    // It is therefore set just before the read and cleared before the function returns.
    checksums::detail::set_after_first_piece_hook([&](const fs::path&) {
        change();
        ++changes;
    });
    bool refused = false;
    try {
        file_hash(file);
    } catch (const OSError& e) {
        // Only the message tells a refusal from another read failure, such as a file that cannot
        // be opened; an OSError with a different text leaves the answer false.
        refused = std::string(e.what()).find("changed while it was read") != std::string::npos;
    }
    checksums::detail::set_after_first_piece_hook(nullptr);
    EXPECT_EQ(changes, 1) << "the change is made once, in the middle of the read";
    return refused;
}

// Not only a growing file: one rewritten in place (its size kept) or cut short
// and grown back while it is read is refused as well, whether it is read in
// one go or beside the digest.
TEST(FileHash, AFileRewrittenOrCutWhileItIsReadIsRefused)
{
    struct Change {
        const char* name;
        std::function<void(const fs::path&, size_t)> apply;
    };
    const Change changes[] = {
        {"rewritten in place",
         [](const fs::path& file, size_t size) {
             // Opening for both input and output keeps the existing bytes, where output alone
             // would empty the file. One 'x' in the middle becomes 'z', at offset 524288 for 1
             // MiB, and the stream's end flushes it before the read goes on.
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(std::streamoff(size / 2));
             out << 'z';
         }},
        {"cut short and grown back",
         [](const fs::path& file, size_t size) {
             // Growing back fills the second half with zero bytes, so the size matches again while
             // the content does not. A check of the size alone at the end of the read would miss
             // it.
             fs::resize_file(file, size / 2);
             fs::resize_file(file, size);
         }},
    };
    test::TempDataHome home;
    for (const auto& change : changes) {
        for (const size_t size : {size_t(1) << 20, size_t(64) << 20}) {
            SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(size) + " bytes");
            const fs::path file = home.root() / "changing.bin";
            test::write_file(file, std::string(size, 'x'));
            EXPECT_TRUE(refused_when_changed_while_read(file, [&] { change.apply(file, size); }));
        }
    }
}

// A file written while it is read has no one content its digest could prove.
TEST(FileHash, AFileWrittenWhileItIsReadIsRefused)
{
    test::TempDataHome home;
    for (const size_t size : {size_t(1) << 20, size_t(64) << 20}) {
        SCOPED_TRACE(size);
        const fs::path file = home.root() / "growing.bin";
        test::write_file(file, std::string(size, 'x'));
        // The stream is a temporary, closed at the end of the statement, so the extra byte is in
        // the file before the hook returns.
        EXPECT_TRUE(refused_when_changed_while_read(
            file, [&] { std::ofstream(file, std::ios::binary | std::ios::app) << 'y'; }));
        // Still once more, it reads again.
        EXPECT_EQ(file_hash(file).size(), 64u);
    }
}

// Catalogues a temporary folder as one storage location and writes frames beneath it. Each helper
// opens a session of its own, so a test sees what an earlier step committed and not objects still
// held in memory.
class Backfill : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path disk;
    int64_t location = 0;

    void SetUp() override
    {
        // Symbolic links are resolved first, because a test compares the path reported by the
        // progress callback with one built from this folder.
        disk = fs::canonical(home.root());
        location = db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-test";
            loc.last_known_mount = disk.string();
            db::insert(s, loc);
            return loc.id;
        });
    }

    // A catalogued frame of the file, described as it is now.
    int64_t frame(const std::string& name, const std::string& content, bool with_size = true)
    {
        test::write_file(disk / name, content);
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = name;
            // Left out, the row has no size to compare with, and the modification time recorded
            // below is what still describes the file.
            if (with_size) f.file_size_bytes = int64_t(content.size());
            f.file_mtime = std::to_string(test::mtime_ns(disk / name));
            f.frame_type = "light";
            db::insert(s, f);
            return f.id;
        });
    }

    std::optional<std::string> hash_of(int64_t id)
    {
        // The row is dereferenced without a test, so the id must be one that frame() or an insert
        // returned.
        return db::session_scope([&](db::Session& s) { return db::get<db::Frame>(s, id)->file_hash; });
    }

    HashBackfillResult backfill(const ProgressCallback& progress = {}, const StopTest& stop = {})
    {
        return db::session_scope([&](db::Session& s) { return run(s, progress, stop); });
    }
};

TEST_F(Backfill, NothingToDo)
{
    auto r = backfill();
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(r.hashed + r.unreachable + r.changed, 0);
    EXPECT_FALSE(r.stopped);
}

TEST_F(Backfill, HashesOnlyFilesThatAreStillTheCataloguedOnes)
{
    const int64_t good = frame("good.fits", "abc");
    const int64_t gone = frame("gone.fits", "abc");
    const int64_t grown = frame("grown.fits", "abc");
    const int64_t touched = frame("touched.fits", "abc");
    const int64_t unsized = frame("unsized.fits", "abcdef", false);
    // The rows keep their old descriptions from here on: one file disappears, one grows from 3 to
    // 4 bytes, and one keeps its size but moves its time by a second. The unsized frame stays
    // untouched and must still be hashed.
    fs::remove(disk / "gone.fits");
    test::write_file(disk / "grown.fits", "abcd");
    test::set_mtime_ns(disk / "touched.fits", test::mtime_ns(disk / "touched.fits") + 1'000'000'000);
    // Never candidates: a processed frame, and a frame that has its checksum.
    const int64_t processed = frame("stack.fits", "abc");
    const int64_t hashed = frame("hashed.fits", "abc");
    db::session_scope([&](db::Session& s) {
        // Both updates go straight to the table after the insert. That leaves five candidates out
        // of seven rows: two hashed, one unreachable and two changed.
        s.execute("UPDATE frame SET processing_origin = 'integrated' WHERE id = ?", processed);
        s.execute("UPDATE frame SET file_hash = 'kept' WHERE id = ?", hashed);
    });

    std::vector<std::tuple<int64_t, int64_t, std::string>> progress;
    auto r = backfill([&](int64_t i, int64_t n, const std::string& p) { progress.emplace_back(i, n, p); });
    EXPECT_EQ(r.total, 5);
    EXPECT_EQ(r.hashed, 2);
    EXPECT_EQ(r.unreachable, 1);
    EXPECT_EQ(r.changed, 2);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(hash_of(good), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_of(unsized)->size(), 64u);
    EXPECT_EQ(hash_of(gone), std::nullopt);
    EXPECT_EQ(hash_of(grown), std::nullopt);
    EXPECT_EQ(hash_of(touched), std::nullopt);
    EXPECT_EQ(hash_of(processed), std::nullopt);
    EXPECT_EQ(hash_of(hashed), "kept");
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress[0], std::make_tuple(int64_t(1), int64_t(5), (disk / "good.fits").string()));
}

TEST_F(Backfill, StopKeepsWhatWasHashedAndLeavesTheRestForTheNextRun)
{
    for (int i = 0; i < 4; ++i) frame("f" + std::to_string(i) + ".fits", "content " + std::to_string(i));
    auto r = backfill({}, [] { return true; });
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.hashed + r.unreachable + r.changed, 0);
    EXPECT_TRUE(r.stopped);

    int asked = 0;
    // The stop test says no twice and yes the third time, so two files are hashed before the run
    // ends. The next run counts only the two frames still without a checksum.
    r = backfill({}, [&] { return ++asked > 2; });
    EXPECT_EQ(r.hashed, 2);
    EXPECT_TRUE(r.stopped);
    r = backfill();
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(r.hashed, 2);
}

TEST_F(Backfill, CommitsInBatchesSoAFailureKeepsEarlierChecksums)
{
    for (int i = 0; i < 30; ++i) frame("f" + std::to_string(i) + ".fits", "content " + std::to_string(i));
    // The run's own unit of work fails after the 27th file: the first 25
    // checksums were committed and stay.
    EXPECT_THROW(db::session_scope([&](db::Session& s) {
                     // Files 26 and 27 are hashed by then but belong to the unfinished batch. The
                     // exception leaves the session scope, their checksums are rolled back, and 25
                     // remain.
                     run(s, [](int64_t i, int64_t, const std::string&) {
                         if (i == 28) throw RuntimeError("database went away");
                     });
                 }),
                 RuntimeError);
    EXPECT_EQ(db::session_scope([](db::Session& s) {
                  return s.scalar_int("SELECT count(*) FROM frame WHERE file_hash IS NOT NULL").value_or(-1);
              }),
              25);
}

}  // namespace

namespace {

TEST_F(Backfill, AFileThatCannotBeReadIsCountedAndTheRunGoesOn)
{
    const int64_t before = frame("a.fits", "first");
    // A regular file whose reading fails at once: the kernel refuses reads of
    // a process's unmapped address zero.
    const fs::path unreadable = "/proc/self/mem";
    struct stat info {};
    ASSERT_EQ(::stat(unreadable.c_str(), &info), 0);
    const int64_t broken = db::session_scope([&](db::Session& s) {
        db::StorageLocation root;
        root.label = "System";
        root.volume_id = "vol-root";
        root.last_known_mount = "/";
        db::insert(s, root);
        db::Frame f;
        f.storage_location_id = root.id;
        f.relative_path = "proc/self/mem";
        f.file_size_bytes = int64_t(info.st_size);
        // Seconds and nanoseconds joined into one count, so 3 s and 5 ns give 3000000005. Size and
        // time have to match the file, or the frame would be counted as changed before a read was
        // tried.
        f.file_mtime = std::to_string(int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec));
        f.frame_type = "light";
        db::insert(s, f);
        return f.id;
    });
    // Added after the unreadable frame, so that its checksum shows the run went on past the
    // failure.
    const int64_t after = frame("b.fits", "second");

    auto r = backfill();
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.hashed, 2);
    EXPECT_EQ(r.unreachable, 1);
    EXPECT_EQ(r.changed, 0);
    EXPECT_TRUE(hash_of(before));
    EXPECT_FALSE(hash_of(broken));
    EXPECT_TRUE(hash_of(after));
}

// The backfill finds a scanned file by its stored path: names holding a
// backslash are hashed, never reported unreachable.
TEST(BackfillAfterScan, FilesWithBackslashesInTheirNamesAreHashed)
{
    test::TempDataHome home;
    const fs::path root = fs::canonical(home.root()) / "Captures";
    const auto cases = test::backslash_paths();
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    test::write_lights_at(root, paths);
    // Scanning without hashes leaves every scanned frame for the backfill to do; with them there
    // would be nothing left to test.
    const auto scanned =
        db::session_scope([&](db::Session& s) { return scanner::scan_folder(s, root, /*compute_hashes=*/false); });
    ASSERT_EQ(scanned.frames_added, int64_t(cases.size()));

    const auto r = db::session_scope([](db::Session& s) { return run(s); });
    EXPECT_EQ(r.total, int64_t(cases.size()));
    EXPECT_EQ(r.hashed, int64_t(cases.size()));
    EXPECT_EQ(r.unreachable, 0);
    EXPECT_EQ(r.changed, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto stored = db::session_scope([&](db::Session& s) {
            // A backslash is an ordinary character in a POSIX path, so filename() keeps it and the
            // look-up uses the name as stored.
            return s.scalar_text("SELECT file_hash FROM frame WHERE file_name = ?",
                                 fs::path(c.path).filename().string());
        });
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, file_hash(root / c.path));
    }
}

}  // namespace
