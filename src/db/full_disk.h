#pragma once
// A failure for want of room on a disk, told apart from every other failure
// and worded once for every place that shows one (a scan, a file run, a
// database copy, the start). SQLite says "database or disk is full" with the
// statement it was running, the system "[Errno 28] No space left on device"
// with a file of the data folder, and neither says which disk, how much room
// it has left, or what to do; this says all three in one sentence.
//
// A full disk is: SQLite's SQLITE_FULL; the system's ENOSPC or EDQUOT, from an
// OSError that kept its errno (or whose "[Errno N]" text was kept, as a run's
// failed line keeps it), a std::filesystem error or a system error; and an
// SQLite I/O error on a disk that has almost no room left (opening the
// catalogue with a few kilobytes free fails as "disk I/O error" while its
// shared-memory file cannot grow).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace keldary::db {

// What lies on a full disk, as the sentence names it.
enum class FullDiskHolds {
    Catalogue,       // the catalogue file or one of its companions
    RunRecords,      // the data folder's "manifests"
    DatabaseCopies,  // the data folder's "backups"
    DataFolder,      // anything else in the data folder (the logs)
    TemporaryFiles,  // the folder SQLite keeps its temporary files in
    Other,           // a file or folder of the user's (a destination drive)
};

struct FullDisk {
    // The file or folder whose write found no room.
    std::filesystem::path place;
    FullDiskHolds holds = FullDiskHolds::Other;
    // The room left for this user on that disk; absent when the disk does not say.
    std::optional<int64_t> free_bytes;
    // The user's quota ran out (EDQUOT) rather than the disk itself.
    bool quota = false;
};

// Below this much room an I/O error of SQLite is taken for a full disk.
inline constexpr int64_t NO_ROOM_BYTES = int64_t(1) << 20;

// Whether the failure is a disk without room, and which disk.
std::optional<FullDisk> full_disk_of(const std::exception& error);
std::optional<FullDisk> full_disk_of(const std::exception_ptr& error);
// The same for a failure kept as text: a run's failed-line reason
// ("OSError: [Errno 28] No space left on device: '<path>'") or an OSError's
// message.
std::optional<FullDisk> full_disk_of_reason(const std::string& reason);
// A disk known to have no room (SQLite reported one without a path): the
// disk of `place`, as it stands now.
FullDisk full_disk_at(const std::filesystem::path& place, bool quota = false);

// The folder a sentence names for a full disk: the data folder's part for
// what the program keeps, else the folder of the file whose write failed.
std::filesystem::path full_disk_folder(const FullDisk& disk);

// Why a file of a run could not be moved or copied, in the few causes a
// person can act on. A run's failed line keeps the system's words ("[Errno
// 13] Permission denied: '<path>'", or a file-system error's "... : Permission
// denied [<path>]"); this tells which cause they name and which file or folder.
enum class FileFailureCause {
    NoRoom,       // ENOSPC, EDQUOT: `disk` says which disk
    NotAllowed,   // EACCES, EPERM
    ReadOnly,     // EROFS
    NotThere,     // ENOENT
    NameTooLong,  // ENAMETOOLONG
    NameRefused,  // EINVAL, EILSEQ: a name the drive's file system cannot hold
    DriveGone,    // ENODEV, ENXIO, ENOTCONN, ESTALE, ENOMEDIUM
    DriveError,   // EIO
};

struct FileFailure {
    FileFailureCause cause = FileFailureCause::DriveError;
    // The file or folder the system named (the target of a rename); empty
    // when it named none.
    std::filesystem::path place;
    std::optional<FullDisk> disk;  // for NoRoom
};

// The cause a failed line's reason names; absent for any other reason (a
// target that exists, a checksum that differs), which is told as it stands.
std::optional<FileFailure> file_failure_of_reason(const std::string& reason);

// One sentence: which disk is full (by what it holds and its folder), the
// room it has left and what to free, e.g. "The disk holding the catalogue
// (/home/ada/.local/share/keldary) is full, with 12 KB left: free space on
// it (empty the trash, or move files you do not need to another disk) and
// try again."
std::string full_disk_sentence(const FullDisk& disk);

// What a person reads for a failure: the full-disk sentence where the
// failure is a full disk, else the error's own message.
std::string failure_text(const std::exception& error);

}  // namespace keldary::db
