#pragma once
// A file system of another kind, as users meet it on a drive formatted for a
// Windows capture computer: an image file formatted by the system's own tool
// and mounted through its FUSE driver (exFAT through a loop device, FAT32 and
// NTFS from the image) in a private temporary folder, and unmounted again when
// the object goes, whatever the test did meanwhile. Where the machine cannot
// mount (not root, no /dev/fuse, the driver or its formatting tool missing)
// nothing is mounted and skip_reason() says why, for GTEST_SKIP().
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

namespace keldary::test {

enum class FuseKind { ExFat, Fat32, Ntfs };

class FuseVolume {
public:
    explicit FuseVolume(FuseKind kind, int size_mib = 96);
    ~FuseVolume();
    FuseVolume(const FuseVolume&) = delete;
    FuseVolume& operator=(const FuseVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skip_reason() const { return reason_; }
    // The mount point (the volume's top folder).
    std::filesystem::path path() const { return mount_; }
    static const char* name(FuseKind kind);

    // Unmounts now (also done by the destructor); true when nothing stays mounted.
    bool unmount();

    // A drive that goes away in the middle of a run, its mount folder
    // staying: detached at once while files on it may still be open
    // (`umount -l`), or its driver ended (what is asked of the mount then
    // answers "Transport endpoint is not connected"). Both wait until the
    // driver has let go of the image; true when the folder is no mount any more.
    bool unmount_lazily();
    bool end_driver();
    // Mounts the same image at the same folder again (after either of the above).
    bool mount_again();

private:
    bool mount(FuseKind kind, int size_mib);
    bool start_driver();
    bool wait_for_driver_exit();

    std::unique_ptr<QTemporaryDir> dir_;
    std::filesystem::path image_, mount_;
    std::string loop_device_;
    std::string reason_;
    bool mounted_ = false;
    FuseKind kind_ = FuseKind::ExFat;
    long driver_pid_ = 0;  // the driver process this object started
};

// Whether a folder is a mount point now (the system's own `mountpoint` test).
bool is_mount_point(const std::filesystem::path& folder);

}  // namespace keldary::test
