#pragma once
// A real capture tree scanned into a real catalogue in a private data folder,
// with companion files beside some frames, and the helpers the file-operation
// tests share: the state of every frame (where its file is and its SHA-256),
// and a second file system when the machine has one.
#include "base/file_safety.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/scanner.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace keldary::test {

namespace fops = keldary::file_ops;

// A folder on another device than the data folder: KELDARY_TEST_SECOND_VOLUME,
// else /dev/shm when it is one. Absent when there is none (tests skip visibly).
inline std::optional<std::filesystem::path> second_volume_folder(const std::filesystem::path& near)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("KELDARY_TEST_SECOND_VOLUME"); env && *env) candidates.emplace_back(env);
    candidates.emplace_back("/dev/shm");
    struct stat a {};
    if (::stat(near.c_str(), &a) != 0) return std::nullopt;
    for (const auto& c : candidates) {
        struct stat b {};
        if (::stat(c.c_str(), &b) != 0 || b.st_dev == a.st_dev || ::access(c.c_str(), W_OK) != 0) continue;
        return c;
    }
    return std::nullopt;
}

// A unique folder on the second volume, removed when the object goes.
class SecondVolume {
public:
    explicit SecondVolume(const std::filesystem::path& near)
    {
        if (auto base = second_volume_folder(near)) {
            dir_ = std::make_unique<QTemporaryDir>(QString::fromStdString((*base / "keldary-test-XXXXXX").string()));
            if (!dir_->isValid()) dir_.reset();
        }
    }
    bool available() const { return dir_ != nullptr; }
    std::filesystem::path path() const { return std::filesystem::path(dir_->path().toStdString()); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

struct FrameState {
    std::filesystem::path path;
    std::string hash;
    bool operator==(const FrameState&) const = default;
};
inline void PrintTo(const FrameState& s, std::ostream* os) { *os << s.path << " " << s.hash.substr(0, 12); }

inline std::map<int64_t, std::filesystem::path> catalogue_paths()
{
    return db::session_scope([](db::Session& s) {
        std::map<int64_t, std::filesystem::path> out;
        auto& st = s.prepare("SELECT frame.id, frame.relative_path, storage_location.last_known_mount FROM frame "
                             "JOIN storage_location ON storage_location.id = frame.storage_location_id");
        while (st.step()) out[st.get_int(0)] = fops::absolute_source(st.get_text(1), st.get_opt_text(2));
        st.reset();
        return out;
    });
}

// Where the catalogue says each frame is, and the SHA-256 of what is there
// ("<missing>" when nothing is).
inline std::map<int64_t, FrameState> frame_states()
{
    std::map<int64_t, FrameState> out;
    for (const auto& [id, path] : catalogue_paths()) {
        std::string hash = "<missing>";
        try {
            hash = checksums::file_hash(path);
        } catch (const std::exception&) {}
        out[id] = {path, hash};
    }
    return out;
}

// Every file below the folder (regular files), relative path -> SHA-256.
inline std::map<std::string, std::string> tree_hashes(const std::filesystem::path& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out[it->path().lexically_relative(root).string()] = checksums::file_hash(it->path());
    return out;
}

inline std::vector<std::filesystem::path> partial_files(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 13 && name.compare(name.size() - 13, 13, ".keldary-part") == 0) out.push_back(it->path());
    }
    return out;
}

// A scanned capture tree: a few nights of lights with calibration, and
// thumbnails beside the first lights.
class ArchiveFixture {
public:
    TempDataHome home;
    std::filesystem::path capture;
    CaptureTree tree;

    explicit ArchiveFixture(int lights_per_filter = 2)
    {
        capture = std::filesystem::canonical(home.root()) / "Capture";
        TreeOptions options;
        options.lights_per_filter = lights_per_filter;
        options.processing = false;
        tree = write_capture_tree(capture, options);
        add_companions();
        db::session_scope([&](db::Session& s) { scanner::scan_folder(s, capture, true); });
    }

    // A thumbnail and a side file beside every second FITS frame.
    void add_companions()
    {
        int n = 0;
        std::vector<std::filesystem::path> frames;
        for (auto& e : std::filesystem::recursive_directory_iterator(capture))
            if (e.is_regular_file() && scanner::is_fits_name(e.path().filename().string())) frames.push_back(e.path());
        std::sort(frames.begin(), frames.end());
        for (const auto& f : frames) {
            if (n++ % 2) continue;
            write_file(f.parent_path() / (f.stem().string() + "_thn.jpg"), "thumbnail of " + f.filename().string());
        }
    }

    fops::OrganisePlan plan(const std::filesystem::path& root,
                            const std::optional<std::set<int64_t>>& ids = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            return fops::build_plan(s, root, fops::DEFAULT_PROJECT_TEMPLATE, fops::DEFAULT_POOL_TEMPLATE, ids);
        });
    }
    fops::Manifest run(const fops::OrganisePlan& plan)
    {
        return db::session_scope([&](db::Session& s) { return fops::execute_plan(s, plan); });
    }
    fops::UndoResult undo(const fops::Manifest& manifest)
    {
        return db::session_scope([&](db::Session& s) { return fops::undo(s, manifest); });
    }
    fops::RecoveryReport recover()
    {
        return db::session_scope([&](db::Session& s) { return fops::recover_interrupted_runs(s); });
    }
    std::string integrity()
    {
        return db::session_scope([](db::Session& s) { return s.scalar_text("PRAGMA integrity_check").value_or(""); });
    }
};

// Another connection of this process holding the catalogue's writer lock, as
// a long commit or a copy of the catalogue does.
class WriterLock {
public:
    WriterLock() : lease_(db::init()->acquire()) {}
    ~WriterLock() { release(); }
    void take()
    {
        if (held_) return;
        lease_.conn().exec("BEGIN IMMEDIATE");
        held_ = true;
    }
    void release()
    {
        if (!held_) return;
        lease_.conn().exec("ROLLBACK");
        held_ = false;
    }

private:
    db::ConnectionLease lease_;
    bool held_ = false;
};

// Counts the times a run found the catalogue locked at its end; takes the
// lock just before the run's commit and gives it back at the n-th time found
// (never with 0).
class LockAtCommit {
public:
    LockAtCommit(WriterLock& lock, const char* commit_point, int release_after) : lock_(lock)
    {
        fops::set_crash_hook([this, commit_point, release_after](const char* at) {
            if (std::string(at) == commit_point) lock_.take();
            if (std::string(at) == "catalogue-busy" && ++found_ == release_after) lock_.release();
        });
    }
    ~LockAtCommit() { fops::set_crash_hook({}); }
    int found() const { return found_; }

private:
    WriterLock& lock_;
    int found_ = 0;
};

// The run's busy wait made short, so a lock held "longer than the wait" is
// held for milliseconds. The engine is closed afterwards with the test's data
// folder, so no pooled connection keeps it.
inline void short_busy_wait(db::Session& s) { sqlite3_busy_timeout(s.conn().handle(), 20); }


}  // namespace keldary::test
