#pragma once
// A folder made read-only where it lies, as a folder on a drive mounted
// read-only, or one the user may not write: a read-only bind mount (this
// machine runs its tests as root, whom no folder's rights stop). Where the
// machine cannot mount, mounted() is false and reason() says why.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace keldary::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder)
    {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            reason_ = std::string("cannot bind-mount a folder: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            reason_ = std::string("cannot make a bind mount read-only: ") + std::strerror(errno);
            ::umount2(folder.c_str(), MNT_DETACH);
            return;
        }
        mounted_ = true;
    }
    ~ReadOnlyFolder()
    {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace keldary::test
