#pragma once
// One run of a kind over one root at a time, across every program that keeps
// its records in this data folder. Two programs organising the same archive
// at once each moved part of it and failed the other's files ("target
// appeared during copy", a source gone); nothing was lost, but neither run
// was what its plan promised.
//
// The lock is an advisory lock (flock) on a small file in the "locks" folder
// beside the manifests: in the data folder, not on the archive drive, since
// an archive on an exFAT or FAT drive (through FUSE) may not keep locks, and
// a drive that goes away must not take the lock with it. The kernel lets go
// of it when its holder ends, crashes included, so a lock never outlives its
// run. The file names its holder (the run's manifest, its kind, root and
// process id), which is what the second run says when it refuses.
//
// Within one program a run of a kind already excludes a second one (the
// window starts one at a time); the lock is therefore shared by the holders
// of one process and excludes other processes only.
//
// The same header carries the notice a run gives while it waits for the
// catalogue another program holds, so that the window says so rather than
// blaming the last file it reported.
#include "base/errors.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace keldary::file_ops {

// Who holds a run lock, as its file says.
struct RunHolder {
    std::string kind;
    std::string root;
    std::string run;  // the manifest's file name; empty until it has one
    int64_t pid = 0;
};

// Another program runs a run of this kind over this root.
class RunInProgressError : public KeldaryError {
public:
    RunInProgressError(const std::string& message, std::optional<RunHolder> holder)
        : KeldaryError("RunInProgressError", message), holder_(std::move(holder))
    {}
    const std::optional<RunHolder>& holder() const { return holder_; }

private:
    std::optional<RunHolder> holder_;
};

class RunLock {
public:
    // Takes the lock of (kind, root) kept in `folder` (the manifests folder),
    // or throws RunInProgressError naming the holder. OSError when the lock's
    // file cannot be made.
    static std::shared_ptr<RunLock> acquire(const std::filesystem::path& folder, const std::string& kind,
                                            const std::filesystem::path& root);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Names the run's manifest in the lock's file (best effort).
    void name_run(const std::string& manifest_name);

    struct Shared;

private:
    explicit RunLock(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// The lock file of (kind, root) in the folder.
std::filesystem::path run_lock_path(const std::filesystem::path& folder, const std::string& kind,
                                    const std::filesystem::path& root);

// The holder the lock file names while someone holds it; absent when it is free.
std::optional<RunHolder> run_lock_holder(const std::filesystem::path& folder, const std::string& kind,
                                         const std::filesystem::path& root);

// While one lives on a thread, a run on that thread that finds the catalogue
// held by another program calls `on_wait` once, before it waits.
class CatalogueWaitNotice {
public:
    explicit CatalogueWaitNotice(std::function<void()> on_wait);
    ~CatalogueWaitNotice();
    CatalogueWaitNotice(const CatalogueWaitNotice&) = delete;
    CatalogueWaitNotice& operator=(const CatalogueWaitNotice&) = delete;

private:
    std::function<void()> on_wait_;
    CatalogueWaitNotice* previous_;
    friend void notify_catalogue_wait();
};

// Said by a run that is about to wait for the catalogue's writer lock.
void notify_catalogue_wait();

}  // namespace keldary::file_ops
