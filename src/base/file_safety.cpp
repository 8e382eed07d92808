#include "base/file_safety.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace keldary::file_safety {

namespace fs = std::filesystem;

namespace {

struct Injected {
    int err = 0;
    int times = 0;
};

std::atomic<bool> g_armed{false};
std::mutex g_faults_mutex;
Injected g_faults[size_t(faults::Call::Count)];
std::function<void(const char*)> g_step_hook;

// The errno a test injected for the call, consumed; 0 when none.
int injected(faults::Call call)
{
    if (!g_armed.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(g_faults_mutex);
    Injected& f = g_faults[size_t(call)];
    if (f.err == 0 || f.times == 0) return 0;
    if (f.times > 0) --f.times;
    return f.err;
}

void step(const char* name)
{
    if (!g_armed.load(std::memory_order_acquire)) return;
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(g_faults_mutex);
        hook = g_step_hook;
    }
    if (hook) hook(name);
}

// The system call, or the error a test injected for it (errno set, -1).
template <class F>
int call_or_fault(faults::Call call, F&& body)
{
    if (const int err = injected(call)) {
        errno = err;
        return -1;
    }
    return body();
}

bool is_no_replace_unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// link(2)'s answers of a file system that has no hard links.
bool is_link_unsupported(int err) { return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// The error of errno's kind, as Python's OSError subclasses name them.
// `path` is the one the failure is about (a rename's target: where room or
// rights were missing).
[[noreturn]] void raise_errno_kind(int err, const std::string& message, const fs::path& path)
{
    switch (err) {
    case EEXIST: throw FileExistsError(message);
    case ENOENT: throw FileNotFoundError(message);
    case EACCES:
    case EPERM: throw PermissionError(message);
    case EISDIR: throw IsADirectoryError(message);
    case ENOTDIR: throw NotADirectoryError(message);
    default: throw OSError(message, err, path.string());
    }
}

[[noreturn]] void raise_rename_errno(int err, const fs::path& from, const fs::path& to)
{
    if (err == EEXIST) throw FileExistsError("target already exists: " + to.string());
    raise_errno_kind(err,
                     "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + from.string() + "' -> '" +
                         to.string() + "'",
                     to);
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the reservation at the path while it is still the one made here.
void drop_reservation(const fs::path& path, const struct stat& made)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && same_entry(now, made) && now.st_size == 0) ::unlink(path.c_str());
}

// The third way: the target's name is taken by an exclusive create, and the
// file renamed over that empty reservation while it is still ours. Between
// the identity check and the rename another process could swap the entry; a
// file system without both no-replace primitives leaves no smaller window.
void rename_over_reservation(const fs::path& from, const fs::path& to, const fs::path& shown_from)
{
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) raise_rename_errno(errno, shown_from, to);
    struct stat made {};
    {
        int fd;
        do {
            fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) raise_rename_errno(errno, shown_from, to);
        UniqueFd reservation(fd);
        if (::fstat(fd, &made) != 0) {
            const int err = errno;
            reservation.reset();
            ::unlink(to.c_str());
            raise_rename_errno(err, shown_from, to);
        }
    }
    step("target-reserved");
    struct stat now {};
    if (::lstat(to.c_str(), &now) != 0 || !same_entry(now, made) || now.st_size != 0)
        throw FileExistsError("target already exists: " + to.string());
    if (call_or_fault(faults::Call::Rename, [&] { return ::rename(from.c_str(), to.c_str()); }) != 0) {
        const int err = errno;
        drop_reservation(to, made);
        raise_rename_errno(err, shown_from, to);
    }
}

}  // namespace

namespace faults {

void inject(Call call, int err, int times)
{
    std::lock_guard lock(g_faults_mutex);
    g_faults[size_t(call)] = {err, err == 0 ? 0 : times};
    g_armed.store(true, std::memory_order_release);
}

void clear()
{
    std::lock_guard lock(g_faults_mutex);
    for (auto& f : g_faults) f = {};
    g_step_hook = {};
    g_armed.store(false, std::memory_order_release);
}

void set_step_hook(std::function<void(const char*)> hook)
{
    std::lock_guard lock(g_faults_mutex);
    g_step_hook = std::move(hook);
    if (g_step_hook) g_armed.store(true, std::memory_order_release);
}

}  // namespace faults

std::string errno_message(int err, const fs::path& path)
{
    return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path.string() + "'";
}

void raise_errno(int err, const fs::path& path) { raise_errno_kind(err, errno_message(err, path), path); }

void UniqueFd::reset()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

UniqueFd try_create_exclusive(const fs::path& path, unsigned mode, int& err)
{
    int fd;
    do {
        fd = call_or_fault(faults::Call::CreateExclusive,
                           [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
    } while (fd < 0 && errno == EINTR);
    err = fd < 0 ? errno : 0;
    return UniqueFd(fd);
}

UniqueFd create_exclusive(const fs::path& path, unsigned mode)
{
    int err = 0;
    UniqueFd fd = try_create_exclusive(path, mode, err);
    if (!fd) raise_errno(err, path);
    return fd;
}

void rename_no_replace(const fs::path& from, const fs::path& to, const fs::path& shown_from)
{
    const fs::path& shown = shown_from.empty() ? from : shown_from;
    if (call_or_fault(faults::Call::RenameNoReplace,
                      [&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
        return;
    int err = errno;
    // File systems without the flag answer EINVAL (or ENOSYS on old kernels):
    // a hard link cannot replace either, and only then is the old name dropped.
    if (!is_no_replace_unsupported(err)) raise_rename_errno(err, shown, to);
    if (call_or_fault(faults::Call::Link, [&] { return ::link(from.c_str(), to.c_str()); }) != 0) {
        err = errno;
        if (is_link_unsupported(err)) {
            rename_over_reservation(from, to, shown);
            return;
        }
        raise_rename_errno(err, shown, to);
    }
    if (::unlink(from.c_str()) != 0) {
        err = errno;
        // Both names now reach the one file; taking the new one back leaves
        // things as they were, and the caller learns the rename failed.
        ::unlink(to.c_str());
        raise_rename_errno(err, shown, to);
    }
}

int hard_link(const fs::path& from, const fs::path& to)
{
    return call_or_fault(faults::Call::Link, [&] { return ::link(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
}

void set_mode(int fd, unsigned mode, const fs::path& path_for_errors)
{
    if (call_or_fault(faults::Call::Chmod, [&] { return ::fchmod(fd, mode_t(mode)); }) == 0) return;
    const int err = errno;
    if (err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM) return;
    raise_errno(err, path_for_errors);
}

void fsync_fd(int fd, const fs::path& path_for_errors)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) raise_errno(errno, path_for_errors);
}

void fsync_file(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) raise_errno(errno, path);
    fsync_fd(fd.get(), path);
}

void fsync_dir(const fs::path& dir)
{
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) raise_errno(errno, dir);
    int rc;
    do {
        rc = ::fsync(fd.get());
    } while (rc != 0 && errno == EINTR);
    // Some file systems cannot sync a folder and say so; their entries are
    // written with the data, so that answer is no failure.
    if (rc != 0 && errno != EINVAL && errno != ENOTSUP) raise_errno(errno, dir);
}

bool try_fsync_file(const fs::path& path) noexcept
{
    try {
        fsync_file(path);
        return true;
    } catch (...) {
        return false;
    }
}

bool try_fsync_dir(const fs::path& dir) noexcept
{
    try {
        fsync_dir(dir);
        return true;
    } catch (...) {
        return false;
    }
}

void create_directories_durable(const fs::path& dir)
{
    std::vector<fs::path> missing;
    fs::path p = dir;
    for (;;) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) raise_errno(ENOTDIR, p);
            break;
        }
        if (errno != ENOENT) raise_errno(errno, p);
        missing.push_back(p);
        fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) break;
        p = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) raise_errno(errno, *it);
        fsync_dir(it->parent_path());
    }
}

void remove_file_durable(const fs::path& path)
{
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return;
        raise_errno(errno, path);
    }
    fsync_dir(path.parent_path());
}

std::optional<FileLock> FileLock::try_acquire(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) raise_errno(errno, path);
    if (!try_lock_fd(fd.get())) return std::nullopt;
    FileLock lock;
    lock.fd_ = std::move(fd);
    return lock;
}

bool FileLock::try_lock_fd(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool is_locked(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    return !FileLock::try_lock_fd(fd.get());
}

fs::path nearest_existing(const fs::path& path)
{
    fs::path p = path;
    for (;;) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) return p;
        fs::path parent = p.parent_path();
        if (parent == p || parent.empty()) return p;
        p = parent;
    }
}

std::optional<int64_t> free_bytes(const fs::path& path)
{
    std::error_code ec;
    fs::path whole = fs::absolute(path, ec);
    if (ec) whole = path;
    const fs::path existing = nearest_existing(whole.lexically_normal());
    struct statvfs info {};
    if (::statvfs(existing.c_str(), &info) != 0) return std::nullopt;
    // A volume of no blocks at all does not know its size (FAT through FUSE
    // reports so): its free space is unknown, not nil.
    if (info.f_blocks == 0) return std::nullopt;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

}  // namespace keldary::file_safety
