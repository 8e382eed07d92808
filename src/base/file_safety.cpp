#include "base/file_safety.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace keldary::file_safety {

namespace fs = std::filesystem;

std::string errno_message(int err, const fs::path& path)
{
    return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path.string() + "'";
}

void raise_errno(int err, const fs::path& path)
{
    const std::string message = errno_message(err, path);
    switch (err) {
    case EEXIST: throw FileExistsError(message);
    case ENOENT: throw FileNotFoundError(message);
    case EACCES:
    case EPERM: throw PermissionError(message);
    case EISDIR: throw IsADirectoryError(message);
    case ENOTDIR: throw NotADirectoryError(message);
    default: throw OSError(message);
    }
}

void UniqueFd::reset()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

UniqueFd create_exclusive(const fs::path& path, unsigned mode)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) raise_errno(errno, path);
    return UniqueFd(fd);
}

void rename_no_replace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int err = errno;
    if (err == EEXIST) throw FileExistsError("target already exists: " + to.string());
    // File systems without the flag answer EINVAL (or ENOSYS on old kernels):
    // a hard link cannot replace either, and only then is the old name dropped.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) raise_errno(err, from);
    if (::link(from.c_str(), to.c_str()) != 0) {
        err = errno;
        if (err == EEXIST) throw FileExistsError("target already exists: " + to.string());
        raise_errno(err, from);
    }
    if (::unlink(from.c_str()) != 0) {
        err = errno;
        // Both names now reach the one file; taking the new one back leaves
        // things as they were, and the caller learns the rename failed.
        ::unlink(to.c_str());
        raise_errno(err, from);
    }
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

}  // namespace keldary::file_safety
