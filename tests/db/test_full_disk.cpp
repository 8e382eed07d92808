// A full disk told apart from every other failure, the disk it names, and the
// one sentence a person reads for it; and a database copy on a full disk.
#include "db/full_disk.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;
using namespace keldary;
using namespace keldary::db;

namespace {

// One failure and what must be read from it. The failure is built by a function because its paths
// depend on the temporary data folder, which exists only once the test runs.
struct Case {
    const char* name;
    // Returns the failure as an exception_ptr instead of throwing it, so the loop can hand the
    // same object first to full_disk_of and then to failure_text.
    std::function<std::exception_ptr(const fs::path& data)> raise;
    // Absent: not a full disk.
    std::optional<FullDiskHolds> holds;
    // Where the sentence says the disk is (relative to the data folder when
    // not absolute).
    fs::path shown;
    bool quota = false;
};

// make_exception_ptr stores a copy of the static type E, so callers pass the concrete exception;
// handed a reference to a base class, it would keep the base part alone and the type would be lost
// to the code that classifies it.
template <class E>
std::exception_ptr as_ptr(const E& e)
{
    return std::make_exception_ptr(e);
}

const char* const WHAT_TO_FREE = "free space on it (empty the trash, or move files you do not need to another disk)";

}  // namespace

TEST(FullDisk, TellsAFullDiskFromOtherFailuresAndNamesWhatItHolds)
{
    // Gives the test a data folder of its own. The paths that count as the catalogue, the copies
    // and the run records are all taken relative to it.
    test::TempDataHome home;
    const fs::path data = home.data_dir();
    fs::create_directories(data / "manifests");
    fs::create_directories(data / "backups");
    // A folder outside the data folder, so a path in it belongs to none of the known holders and
    // has to be reported as Other.
    QTemporaryDir elsewhere;
    const fs::path drive = fs::path(elsewhere.path().toStdString());
    fs::create_directories(drive / "M31");

    const std::vector<Case> cases{
        {"the catalogue's commit",
         [](const fs::path& d) {
             return as_ptr(
                 SqliteError("database or disk is full (COMMIT)", SQLITE_FULL, 0, (d / "keldary.sqlite3").string()));
         },
         FullDiskHolds::Catalogue, "."},
        {"a statement without the file SQLite had open",
         [](const fs::path&) {
             // No file name is given here, yet the answer is still the catalogue in the data
             // folder: the failure's type is enough when SQLite does not say which file it had
             // open.
             return as_ptr(SqliteError("database or disk is full (INSERT INTO frame (id, session_id, \"filter\",)",
                                       SQLITE_FULL, 0));
         },
         FullDiskHolds::Catalogue, "."},
        {"the catalogue's log could not grow",
         [](const fs::path& d) {
             // The SQLite code alone says only that a write failed; it is the system error ENOSPC
             // beside it that makes this a full disk. The later case with SQLITE_IOERR_READ and
             // EIO has the same words but must not count.
             return as_ptr(SqliteError("disk I/O error (PRAGMA journal_mode=WAL)", SQLITE_IOERR_WRITE, ENOSPC,
                                       (d / "keldary.sqlite3").string()));
         },
         FullDiskHolds::Catalogue, "."},
        {"a copy being counted",
         [](const fs::path& d) {
             // The same SQLITE_FULL as in the first case, with a file under backups: the path
             // decides between the catalogue and its copies.
             return as_ptr(SqliteError("database or disk is full", SQLITE_FULL, 0,
                                       (d / "backups" / "keldary-20260810T213000-routine.sqlite3").string()));
         },
         FullDiskHolds::DatabaseCopies, "backups"},
        {"a run record's line",
         [](const fs::path& d) {
             const fs::path file = d / "manifests" / "organise-20260810-213000.jsonl";
             try {
                 // raise_errno throws, so the error is built the way the program builds it. Were
                 // it to return, the lambda would give back a null exception_ptr, which
                 // ASSERT_TRUE in the loop reports.
                 file_safety::raise_errno(ENOSPC, file);
             } catch (...) {
                 return std::current_exception();
             }
             return std::exception_ptr();
         },
         FullDiskHolds::RunRecords, "manifests"},
        {"a file copied onto a full drive, as its failed line keeps it",
         [&drive](const fs::path&) {
             // A failure known only by its text: the number and the quoted path are read back from
             // the message. The path names a file, and the sentence has to show the folder it lies
             // in.
             return as_ptr(
                 OSError("[Errno 28] No space left on device: '" + (drive / "M31" / "a.fits").string() + "'"));
         },
         FullDiskHolds::Other, drive / "M31"},
        {"a rename's target on a full drive",
         [&drive](const fs::path&) {
             // Of the two paths in a rename, the one after the arrow is on the full drive, so M31
             // must be named and /capture must not be taken for the disk.
             return as_ptr(OSError("[Errno 28] No space left on device: '/capture/a.fits' -> '" +
                                   (drive / "M31").string() + "'"));
         },
         FullDiskHolds::Other, drive / "M31"},
        {"a folder the data folder could not make",
         [](const fs::path& d) {
             // A standard filesystem_error carries its cause as an error code and its place as a
             // path, not as "[Errno" text. The logs folder is none of the named holders inside the
             // data folder, so the answer is the data folder itself.
             return as_ptr(fs::filesystem_error("create_directories", d / "logs",
                                                std::make_error_code(std::errc::no_space_on_device)));
         },
         FullDiskHolds::DataFolder, "."},
        {"the user's quota",
         [](const fs::path& d) {
             try {
                 // A used-up quota is classified like a full disk, with the same holder and
                 // folder, and only the quota flag sets it apart.
                 file_safety::raise_errno(EDQUOT, d / "manifests" / "organise-20260810-213000.jsonl");
             } catch (...) {
                 return std::current_exception();
             }
             return std::exception_ptr();
         },
         FullDiskHolds::RunRecords, "manifests", true},
        // Not a full disk.
        {"an I/O error on a disk with room",
         [](const fs::path& d) {
             return as_ptr(SqliteError("disk I/O error", SQLITE_IOERR_READ, EIO, (d / "keldary.sqlite3").string()));
         },
         std::nullopt,
         {}},
        {"a damaged catalogue",
         [](const fs::path& d) {
             return as_ptr(
                 SqliteError("database disk image is malformed", SQLITE_CORRUPT, 0, (d / "keldary.sqlite3").string()));
         },
         std::nullopt,
         {}},
        {"a missing file",
         [](const fs::path& d) {
             try {
                 file_safety::raise_errno(ENOENT, d / "gone.fits");
             } catch (...) {
                 return std::current_exception();
             }
             return std::exception_ptr();
         },
         std::nullopt,
         {}},
        {"a copy that did not verify",
         [](const fs::path&) { return as_ptr(OSError("copy did not verify: /capture/[Errno 28] a.fits")); },
         std::nullopt,
         {}},
        {"a refusal of the program's own",
         [](const fs::path&) { return as_ptr(ValueError("[Errno 28] no")); },
         std::nullopt,
         {}},
    };
    // Each failure goes through both readers. The optional in the case decides which half of the
    // checks applies: with no holder expected, the message must come through untouched and the
    // rest is skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::exception_ptr error = c.raise(data);
        ASSERT_TRUE(error);
        const auto disk = full_disk_of(error);
        ASSERT_EQ(disk.has_value(), c.holds.has_value());
        // failure_text takes an exception and not an exception_ptr, so the error is rethrown to
        // get at it. For a failure that is not a full disk the text must equal what(), so other
        // errors lose none of their detail.
        std::string message;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = failure_text(e);
            if (!disk) EXPECT_EQ(message, e.what());
        }
        if (!disk) continue;
        EXPECT_EQ(int(disk->holds), int(*c.holds));
        EXPECT_EQ(disk->quota, c.quota);
        // Joining "." and normalising leaves a trailing slash: /tmp/x and "." give /tmp/x/. The
        // next line takes the slash off again, because the sentence names the folder without it; a
        // path such as manifests has none and is used as it is.
        const fs::path shown = c.shown.is_absolute() ? c.shown : (data / c.shown).lexically_normal();
        const std::string folder = shown.string().back() == '/' ? shown.parent_path().string() : shown.string();
        EXPECT_NE(message.find(folder), std::string::npos) << message;
        EXPECT_NE(message.find(WHAT_TO_FREE), std::string::npos) << message;
        // The statement SQLite ran and the system's own words stay in the log.
        EXPECT_EQ(message.find("database or disk is full"), std::string::npos) << message;
        EXPECT_EQ(message.find("[Errno"), std::string::npos) << message;
    }
}

TEST(FullDisk, OneSentenceSaysWhichDiskHowMuchRoomAndWhatToFree)
{
    // The expected sentences are built from the same location the paths are made from, so they
    // hold wherever the data folder is. The disks are plain values here and none of them has to be
    // full.
    const fs::path data = data_dir_location();
    struct Wording {
        const char* name;
        FullDisk disk;
        std::string sentence;
    };
    // The fields are the path, what it holds, the free bytes and the quota flag. Zero free bytes
    // and an unknown amount differ: 0 is worded as "with 0 B left", while an absent value drops
    // the clause. 12 * 1024 reads as 12 KB. With the quota flag set the room is left out although
    // 5 MB are given, since free space on the disk does not help that user.
    const std::vector<Wording> wordings{
        {"the catalogue, room known",
         {data / "keldary.sqlite3", FullDiskHolds::Catalogue, 12 * 1024, false},
         "The disk holding the catalogue (" + data.string() + ") is full, with 12 KB left: " + WHAT_TO_FREE +
             " and try again."},
        {"the run records, nothing left",
         {data / "manifests" / "organise-20260810-213000.jsonl", FullDiskHolds::RunRecords, 0, false},
         "The disk holding the run records (" + (data / "manifests").string() +
             ") is full, with 0 B left: " + WHAT_TO_FREE + " and try again."},
        {"a drive that does not say its room",
         {"/media/backup/M31/a.fits", FullDiskHolds::Other, std::nullopt, false},
         std::string("The disk holding /media/backup/M31 is full: ") + WHAT_TO_FREE + " and try again."},
        {"a quota",
         {data / "keldary.sqlite3", FullDiskHolds::Catalogue, 5 * 1024 * 1024, true},
         "Your quota on the disk holding the catalogue (" + data.string() + ") is used up: " + WHAT_TO_FREE +
             " or ask for a larger quota, and try again."},
    };
    for (const Wording& w : wordings) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(full_disk_sentence(w.disk), w.sentence);
    }
}

// "Copy now" and the weekly copy on a data folder whose disk is full: the
// copy fails naming that disk and its room, leaves nothing behind, and works
// once there is room again.
TEST(FullDisk, ADatabaseCopyOnAFullDiskNamesTheDisk)
{
    test::TempDataHome home;
    init();
    // 200 rows of 500 characters are about 100 KB of values, so the copy has real pages to write
    // and cannot fit into whatever little a full disk has left. The number is checked again at the
    // end.
    session_scope([](Session& s) {
        for (int i = 0; i < 200; ++i)
            s.execute("INSERT INTO app_setting (\"key\", value) VALUES (?, ?)", "k" + std::to_string(i),
                      std::string(500, 'v'));
    });
    // The engine is closed before the small disk takes the data folder's place; a connection left
    // open would go on using the files it had opened before.
    reset();
    // 4 << 20 is 4 MiB. Where such a disk cannot be mounted, the test is skipped with the reason
    // and does not fail.
    test::SmallDisk disk(home.data_dir(), 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    // Locals are destroyed in reverse order, so this closes the engine before the disk declared
    // above it is taken down, also when an assertion returns early.
    struct Closed {
        ~Closed() { reset(); }
    } closed;
    auto engine = init();
    // Asked for while there is still room, so that the failure under test comes from the copy and
    // not from its folder.
    db::backup_dir();
    disk.fill(0);

    std::string said;
    try {
        take(*engine, ROUTINE);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below sees only what take raised.
        FAIL() << "the copy was made on a full disk";
    } catch (const std::exception& e) {
        said = failure_text(e);
    }
    // The sentence names the disk by the catalogue, since the data folder is what lies on it, and
    // the room is compared with what the disk reports after the failure. The two agree only if the
    // failed copy gave back the space it had used.
    EXPECT_EQ(said,
              "The disk holding the catalogue (" + home.data_dir().string() + ") is full, with " +
                  format_bytes(disk.free_bytes()) + " left: " + WHAT_TO_FREE + " and try again.");
    EXPECT_TRUE(snapshots().empty());

    // The same engine is used again after the failure, so this also shows that a failed copy
    // leaves the connection usable.
    disk.make_room();
    const Snapshot copy = take(*engine, ROUTINE);
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT COUNT(*) FROM app_setting"); }), 200);
}

// A run's failed line keeps the system's words; the cause a person can act
// on, and the file or folder, are read back from them in both of the forms a
// line keeps (an error number, a file-system error's words).
TEST(FileFailure, ACommonCauseIsReadFromAFailedLine)
{
    test::TempDataHome home;
    // A failed line as it is kept, the cause expected from it, and the path it names. An absent
    // cause means that the line has to be shown as it stands.
    struct Row {
        const char* name;
        std::string reason;
        std::optional<FileFailureCause> cause;
        const char* place;
    };
    // Two forms are read: "[Errno N] words: 'path'", where a rename gives its second path, and a
    // file-system error that ends in "[path]". In the second form there is no number, so the words
    // themselves give the cause. Error 17 has the right form but no cause of its own, and a number
    // inside a file name is not at the place where the error number stands, so neither gives a
    // result.
    const Row rows[] = {
        {"no right to the folder", "PermissionError: [Errno 13] Permission denied: '/mnt/drive/Backup'",
         FileFailureCause::NotAllowed, "/mnt/drive/Backup"},
        {"not permitted", "OSError: [Errno 1] Operation not permitted: '/mnt/a.fits'", FileFailureCause::NotAllowed,
         "/mnt/a.fits"},
        {"a drive mounted read-only", "OSError: [Errno 30] Read-only file system: '/mnt/drive/Backup/a.fits'",
         FileFailureCause::ReadOnly, "/mnt/drive/Backup/a.fits"},
        {"a file taken away", "FileNotFoundError: [Errno 2] No such file or directory: '/capture/a.fits'",
         FileFailureCause::NotThere, "/capture/a.fits"},
        {"a rename names its target", "OSError: [Errno 36] File name too long: '/capture/a.fits' -> '/mnt/b.fits'",
         FileFailureCause::NameTooLong, "/mnt/b.fits"},
        {"a name the drive refuses", "OSError: [Errno 22] Invalid argument: '/mnt/usb/M 31: night.fits'",
         FileFailureCause::NameRefused, "/mnt/usb/M 31: night.fits"},
        {"a drive gone", "OSError: [Errno 19] No such device: '/mnt/usb/a.fits'", FileFailureCause::DriveGone,
         "/mnt/usb/a.fits"},
        {"a network drive gone stale", "OSError: [Errno 116] Stale file handle: '/net/a.fits'",
         FileFailureCause::DriveGone, "/net/a.fits"},
        {"an input/output error", "OSError: [Errno 5] Input/output error: '/mnt/usb/a.fits'",
         FileFailureCause::DriveError, "/mnt/usb/a.fits"},
        {"a full disk", "OSError: [Errno 28] No space left on device: '/mnt/usb/a.fits'", FileFailureCause::NoRoom,
         "/mnt/usb/a.fits"},
        {"a file-system error's words",
         "OSError: filesystem error: cannot create directories: Permission denied [/mnt/drive/Backup]",
         FileFailureCause::NotAllowed, "/mnt/drive/Backup"},
        {"a file-system error on a read-only drive",
         "OSError: filesystem error: cannot create directories: Read-only file system [/mnt/ro/x]",
         FileFailureCause::ReadOnly, "/mnt/ro/x"},
        {"another error number", "OSError: [Errno 17] File exists: '/mnt/a.fits'", std::nullopt, ""},
        {"a target taken", "FileExistsError: target already exists: /mnt/a.fits", std::nullopt, ""},
        {"a copy that did not verify", "OSError: copy did not verify: /capture/a.fits", std::nullopt, ""},
        {"an error number inside a file name", "OSError: copy did not verify: /capture/[Errno 13] a.fits", std::nullopt,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = file_failure_of_reason(row.reason);
        ASSERT_EQ(failure.has_value(), row.cause.has_value());
        if (!failure) continue;
        EXPECT_EQ(int(failure->cause), int(*row.cause));
        EXPECT_EQ(failure->place, fs::path(row.place));
        // Details of a disk come along for NoRoom alone; for the other causes the field has to be
        // empty.
        EXPECT_EQ(failure->disk.has_value(), failure->cause == FileFailureCause::NoRoom);
    }
}
