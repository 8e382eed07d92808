/*
 * Mounts a tmpfs of a chosen size over a folder and uses up its room on demand. The constructor
 * copies the folder's content aside, mounts, then copies it back onto the new disk; a failure on
 * the way leaves a reason and no mount. fill() and make_room() work through one filler file.
 */
#include "support/small_disk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace keldary::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILLER = ".filler";

}  // namespace

SmallDisk::SmallDisk(const fs::path& folder, int64_t size_bytes) : folder_(folder)
{
    if (::geteuid() != 0) {
        reason_ = "mounting a small disk (tmpfs) needs root";
        return;
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // What the folder holds goes onto the new disk.
    stash_ = std::make_unique<QTemporaryDir>();
    if (!stash_->isValid()) {
        reason_ = "no temporary folder to carry the folder's files over";
        return;
    }
    const fs::path stash = fs::path(stash_->path().toStdString()) / "held";
    fs::copy(folder_, stash, fs::copy_options::recursive, ec);
    if (ec) {
        reason_ = "cannot copy the folder's files aside: " + ec.message();
        return;
    }
    const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("cannot mount a small disk (tmpfs): ") + std::strerror(errno);
        return;
    }
    // Set before the copy back, since unmount() does nothing without it and a failed copy must
    // still take the disk away.
    mounted_ = true;
    fs::copy(stash, folder_, fs::copy_options::recursive, ec);
    if (ec) {
        reason_ = "cannot copy the folder's files onto the small disk: " + ec.message();
        unmount();
    }
}

SmallDisk::~SmallDisk() { unmount(); }

void SmallDisk::unmount()
{
    if (!mounted_) return;
    // Lazily: a connection or a descriptor a test left open must not keep
    // the disk, nor the test's temporary folder, from going.
    ::umount2(folder_.c_str(), MNT_DETACH);
    mounted_ = false;
}

int64_t SmallDisk::free_bytes() const
{
    struct statvfs info {};
    // A failed query gives -1, which fill() sees as no room left, so its loop ends.
    if (::statvfs(folder_.c_str(), &info) != 0) return -1;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

void SmallDisk::fill(int64_t leave)
{
    const fs::path filler = folder_ / FILLER;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> block(size_t(1) << 20, 'f');
    // Halving the writes near the end: the last pages go one by one.
    for (size_t chunk = block.size(); chunk >= 512;) {
        const int64_t room = free_bytes();
        if (room <= leave) break;
        // With leave = 0 and 700 KiB free, the 1 MiB chunk is halved to 512 KiB and written, then
        // 188 KiB remain and it shrinks to 128 KiB. A short or failed write halves it too, so the
        // loop ends even if the reported room never reaches `leave`.
        if (room - leave < int64_t(chunk)) {
            chunk /= 2;
            continue;
        }
        if (::write(fd, block.data(), chunk) < ssize_t(chunk)) chunk /= 2;
    }
    ::close(fd);
}

void SmallDisk::make_room()
{
    std::error_code ec;
    fs::remove(folder_ / FILLER, ec);
}

}  // namespace keldary::test
