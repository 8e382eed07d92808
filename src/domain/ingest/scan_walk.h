#pragma once
// The walk's file stats: sizes and times of the files the walk listed, each
// asked relative to its folder, which is opened once for its files.
#include "base/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace keldary::scanner::detail {

struct FileStat {
    int64_t size = 0;
    int64_t mtime_ns = 0;  // since the epoch; stored as its decimal text
};

// Follows a link to a file, like opening it would. The files of one folder
// come one after the other, so they are looked up relative to their folder,
// which is opened once: one path lookup per folder instead of one per file.
class FileStats {
public:
    FileStats() = default;
    FileStats(const FileStats&) = delete;
    FileStats& operator=(const FileStats&) = delete;
    ~FileStats() { close_folder(); }

    FileStat stat(const std::string& full)
    {
        const size_t slash = full.rfind('/');
        struct stat info {};
        int rc = 0;
        // A path too long to look up whole fails as it always did.
        if (slash == std::string::npos || slash + 1 == full.size() || full.size() >= PATH_MAX) {
            rc = ::stat(full.c_str(), &info);
        } else {
            enter_folder(std::string_view(full.data(), slash == 0 ? 1 : slash));
            // A folder that cannot be opened says why through the whole path.
            rc = fd_ >= 0 ? ::fstatat(fd_, full.c_str() + slash + 1, &info, 0) : ::stat(full.c_str(), &info);
        }
        if (rc != 0) throw OSError(std::string(std::strerror(errno)) + ": '" + full + "'");
        return checked(full, info);
    }

    // Opens a regular file for reading and takes its size and time from the
    // open file: one look-up of its path instead of a stat and an open. -1
    // when it cannot be opened or is no regular file (stat() then says why).
    int open(const std::string& full, FileStat& st)
    {
        const size_t slash = full.rfind('/');
        // Reading a header leaves the file's access time as it was (a scan
        // is no use of the file, and an access time written back is a disk
        // write per file); only the file's owner may ask that, so a file of
        // another owner is opened plainly.
        auto open_once = [&](int extra) {
            const int flags = OPEN_FLAGS | extra;
            if (slash == std::string::npos || slash + 1 == full.size() || full.size() >= PATH_MAX)
                return ::open(full.c_str(), flags);
            enter_folder(std::string_view(full.data(), slash == 0 ? 1 : slash));
            return fd_ >= 0 ? ::openat(fd_, full.c_str() + slash + 1, flags) : ::open(full.c_str(), flags);
        };
        int fd = open_once(open_flags() & O_NOATIME);
        if (fd < 0 && errno == EPERM && no_access_time_) {
            // Not the owner: the files beside it are most likely not theirs either.
            no_access_time_ = false;
            fd = open_once(0);
        }
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        st = checked(full, info);
        return fd;
    }

    // The flags open() tries first: a file opened alike by other means (several
    // at once) and refused with EPERM is one open() must be asked to open.
    int open_flags() const { return OPEN_FLAGS | (no_access_time_ ? O_NOATIME : 0); }

    // The size and time of a regular file; throws for anything else.
    static FileStat checked(const std::string& path, const struct stat& info);

private:
    static constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    void enter_folder(std::string_view folder)
    {
        if (folder == folder_) return;
        close_folder();
        folder_.assign(folder);
        fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    void close_folder()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        folder_.clear();
    }

    std::string folder_;
    int fd_ = -1;
    bool no_access_time_ = true;
};

}  // namespace keldary::scanner::detail
