#pragma once
// A small disk of its own under a folder, to be filled up: what a user meets
// when the disk holding the data folder runs full. A tmpfs of a given size is
// mounted at the folder (what the folder held is copied onto it first, and is
// there again as it was once the disk goes); a filler file takes the room the
// test wants gone. Mounting needs root: elsewhere nothing is mounted and
// skip_reason() says why, for GTEST_SKIP().
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace keldary::test {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, int64_t size_bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skip_reason() const { return reason_; }
    const std::filesystem::path& path() const { return folder_; }

    // Takes the disk's room until at most `leave` bytes are free.
    void fill(int64_t leave = 0);
    // Gives the filler's room back.
    void make_room();
    // The room left now, as the disk reports it.
    int64_t free_bytes() const;

    // Unmounts now (also done by the destructor).
    void unmount();

private:
    std::filesystem::path folder_;
    std::unique_ptr<QTemporaryDir> stash_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace keldary::test
