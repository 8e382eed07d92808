#pragma once
// The low-level promises every file-changing step of the program is built on:
// a rename that never replaces what is at its target, durable writes (a file's
// data and the folder entry that names it reach the device before the next
// step relies on them), exclusive creation, and an advisory lock that tells a
// running writer from an abandoned file. POSIX here; the Windows forms are
// MoveFileExW without MOVEFILE_REPLACE_EXISTING, FlushFileBuffers, CREATE_NEW
// and LockFileEx.
#include "base/errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace keldary {

// The file-system failures a caller tells apart; every one is an OSError, so
// callers that record "a file failed" catch OSError. The kind is the name a
// manifest's failed line shows.
KELDARY_DEFINE_ERROR(FileExistsError, OSError)
KELDARY_DEFINE_ERROR(FileNotFoundError, OSError)
KELDARY_DEFINE_ERROR(PermissionError, OSError)
KELDARY_DEFINE_ERROR(IsADirectoryError, OSError)
KELDARY_DEFINE_ERROR(NotADirectoryError, OSError)

namespace file_safety {

// Throws the OSError kind that matches errno, with the message
// "[Errno N] <strerror>: '<path>'".
[[noreturn]] void raise_errno(int err, const std::filesystem::path& path);
// The same error as an object, for callers that keep it.
std::string errno_message(int err, const std::filesystem::path& path);

// An owned file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// Creates a new file for writing; FileExistsError when anything is at the path.
UniqueFd create_exclusive(const std::filesystem::path& path, unsigned mode = 0644);
// The same without throwing: an empty descriptor and the errno in err.
UniqueFd try_create_exclusive(const std::filesystem::path& path, unsigned mode, int& err);

// Renames from to to, failing with FileExistsError "target already exists:
// <to>" when anything is at to, even when it appears in the same instant.
// Where the file system has no no-replace rename (FUSE drivers, exFAT, FAT),
// a hard link followed by removing the old name does the same; where it has
// no hard links either, the target's name is first taken by an empty file
// created exclusively and the file is renamed over that reservation, and
// only while the reservation is still the one made here. A kill between the
// two leaves an empty file at the target beside the whole source, which
// recovery removes. Never copies: across devices it fails with the device
// error (EXDEV). Other failures are the OSError of their errno, worded
// "[Errno N] <reason>: '<shown_from>' -> '<to>'" (shown_from defaults to
// from: a caller renaming its private file names the user's instead).
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::filesystem::path& shown_from = {});

// link(2): 0, or the errno it answered (EEXIST when anything is at to).
int hard_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives an open file its permission bits. A file system without them (FAT
// through FUSE answers "Function not implemented", others "Operation not
// supported" or "Operation not permitted") keeps its own, and that is no
// failure; any other refusal is the OSError of its errno naming the path.
void set_mode(int fd, unsigned mode, const std::filesystem::path& path_for_errors);

// Data and size of a file (or of an open descriptor) on the device; OSError on failure.
void fsync_file(const std::filesystem::path& path);
void fsync_fd(int fd, const std::filesystem::path& path_for_errors);
// The folder's entries (a created, renamed or removed name) on the device.
void fsync_dir(const std::filesystem::path& dir);
// The same, best effort: false when the file could not be opened or synced.
bool try_fsync_file(const std::filesystem::path& path) noexcept;
bool try_fsync_dir(const std::filesystem::path& dir) noexcept;

// Creates the folder and every missing parent, syncing each parent whose
// entries changed, so a folder made for a file survives a power cut with it.
void create_directories_durable(const std::filesystem::path& dir);

// Removes a file and syncs its folder; a file already gone is no error.
void remove_file_durable(const std::filesystem::path& path);

// An exclusive advisory lock on a file, held while the object lives. Locks of
// two open descriptions exclude each other even inside one process.
class FileLock {
public:
    FileLock() = default;
    // Waits for nothing: absent when another holder has it.
    static std::optional<FileLock> try_acquire(const std::filesystem::path& path);
    // A lock on an already open descriptor (kept open by the caller).
    static bool try_lock_fd(int fd);
    bool held() const { return static_cast<bool>(fd_); }
    void release() { fd_.reset(); }

private:
    UniqueFd fd_;
};

// Whether some holder has the lock on the file now (false for a missing file).
bool is_locked(const std::filesystem::path& path);

// The nearest existing folder at or above the path (the path's root at worst).
std::filesystem::path nearest_existing(const std::filesystem::path& path);

// Bytes this user may still write on the disk that holds the path (or would
// hold it: the nearest existing folder counts); absent when unknown, also
// when the volume reports no size at all (FAT through FUSE).
std::optional<int64_t> free_bytes(const std::filesystem::path& path);

// Test seam: the system calls behind the promises above answer an error
// instead of running, so that the fallbacks for file systems this machine
// does not have are exercised on every machine. Only tests set it.
namespace faults {
enum class Call {
    RenameNoReplace,  // renameat2 with RENAME_NOREPLACE
    Link,             // link: hard_link and rename_no_replace's fallback
    Rename,           // the plain rename over a reservation
    Chmod,            // set_mode
    CreateExclusive,  // create_exclusive
    Count
};
// The next `times` calls (all of them when negative) fail with err; 0 clears.
void inject(Call call, int err, int times = -1);
void clear();
// A function called at named steps of the primitives ("target-reserved":
// the reservation made, the rename over it not yet done).
void set_step_hook(std::function<void(const char* step)> hook);
}  // namespace faults

}  // namespace file_safety
}  // namespace keldary
