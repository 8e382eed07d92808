#pragma once
// A disk under the catalogue that the test slows or stops: a layer over
// SQLite's own file access, the default for every connection opened while it
// lives. Each write and sync of a file in the watched folder first passes the
// gate: while the test holds it, that write waits until the test lets go (a
// stalled or very slow disk, at a point the test knows).
#include <filesystem>
#include <functional>
#include <string>

namespace keldary::test {

class HeldDiskWrites {
public:
    // Watches the files under `folder`. Connections opened before it keep
    // the disk they had: reopen them (db::reset()) after making it.
    explicit HeldDiskWrites(std::filesystem::path folder);
    // Lets every held write go and stops watching.
    ~HeldDiskWrites();
    HeldDiskWrites(const HeldDiskWrites&) = delete;
    HeldDiskWrites& operator=(const HeldDiskWrites&) = delete;

    // From now on, writes and syncs of the watched files whose path `which`
    // accepts (all when empty) wait until release(), or a minute at most
    // (outwaited()): whatever waited for a held write fails its test instead
    // of hanging it. Safe from any thread, also from inside a statement.
    void hold(std::function<bool(const std::string& path)> which = {});
    void release();
    // Waits until a write is held; false when none came within `ms` (a
    // bound against hanging, not a measure).
    bool wait_until_a_write_is_held(int ms = 120000);
    // Called before each write or sync of a watched file, outside any hold
    // (a benchmark's slow disk sleeps here).
    void before_each_write(std::function<void(const std::string& path)> delay);
    // A held write went on because nobody let it go within its minute.
    bool outwaited() const;
    // Writes and syncs of watched files passed so far.
    long writes() const;
};

}  // namespace keldary::test
