#include "domain/fileops/move_engine.h"

#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/run_lock.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

const log::Logger& engine_logger() { return log::get("keldary.domain.fileops.move_engine"); }

std::string printf_text(const char* format, const std::string& a, const std::string& b, const std::string& c = {})
{
    std::string out = format;
    for (const std::string* arg : {&a, &b, &c}) {
        const size_t at = out.find("%s");
        if (at == std::string::npos) break;
        out.replace(at, 2, *arg);
    }
    return out;
}

std::string error_text(const KeldaryError& e) { return e.kind() + ": " + e.message(); }

// How many busy waits (30 s each) a run's closing catalogue write sits out.
constexpr int kCatalogueWriteAttempts = 10;
// How long the first try waits before the run says it waits for the catalogue.
constexpr std::chrono::milliseconds kCatalogueProbe{250};

// Whether the error is the writer lock held elsewhere past the busy wait.
bool catalogue_busy(const DatabaseError& e)
{
    const std::string& m = e.message();
    return m.find("database is locked") != std::string::npos ||
        m.find("database table is locked") != std::string::npos || m.find("database is busy") != std::string::npos;
}

// A run's closing catalogue write (Session::write_apart), waiting out a writer lock
// that another connection holds past the busy wait (a long commit, a copy of
// the catalogue) up to kCatalogueWriteAttempts busy waits, on the run's own
// worker thread (attempts: how many). False when the lock stayed taken (or the thread's job was
// asked to stop): nothing of body stays, and the caller leaves its manifest
// to recovery, which writes the same rows once the catalogue is free.
bool write_step_when_free(db::Session& s, const std::function<void()>& body, int attempts)
{
    // A first brief try tells a catalogue another program holds from a free
    // one at once, so whoever shows the run can say what it waits for.
    try {
        const db::LimitLockWait brief(kCatalogueProbe);
        s.write_apart(body);
        return true;
    } catch (const DatabaseError& e) {
        if (!catalogue_busy(e)) throw;
        notify_catalogue_wait();
    }
    for (int attempt = 1;; ++attempt) {
        try {
            s.write_apart(body);
            return true;
        } catch (const DatabaseError& e) {
            if (!catalogue_busy(e)) throw;
            engine_logger().warning("the catalogue is locked by another writer (attempt " + std::to_string(attempt) +
                                    " of " + std::to_string(attempts) + ")");
            crash_point("catalogue-busy");
            const auto stop = db::StopStatementsWhen::of_this_thread();
            if (attempt >= attempts || (stop && stop->load())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Ends the read transaction a check opened, so a long copy that follows holds
// no snapshot of the catalogue.
void end_read(db::Session& s) { s.commit_and_continue(); }

enum class Presence { Exists, Absent, Unknown };

// Absent only when the folder that would hold the file is there: a missing
// folder may be a volume that is not connected.
Presence presence(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return Presence::Exists;
    if (errno != ENOENT) return Presence::Unknown;
    struct stat folder {};
    if (::stat(path.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return Presence::Absent;
    return Presence::Unknown;
}

std::optional<int64_t> size_of(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return int64_t(info.st_size);
}

// OSError SOURCE_IS_LINK for a symbolic link (never followed to its file).
void refuse_link(const fs::path& source)
{
    struct stat info {};
    if (::lstat(source.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        throw OSError(std::string(SOURCE_IS_LINK) + ": " + source.string());
}

// The volume test for putting a file back: a link (an earlier version moved
// links by renaming them) is on the volume of its own folder, not of the
// file it points to, so it is renamed back exactly as it went.
bool entry_same_volume(const fs::path& current, const fs::path& back)
{
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return same_volume(current, back);
    const auto back_device = device_of(back.parent_path());
    return back_device && uint64_t(info.st_dev) == *back_device;
}

struct Transfer {
    bool copied = false;
    std::optional<std::string> digest;
};

// Moves the file to the target without removing a copied source.
Transfer transfer(const fs::path& source, const fs::path& target, bool crosses_volume,
                  const std::optional<std::string>& expected_digest = std::nullopt)
{
    if (crosses_volume) refuse_link(source);
    file_safety::create_directories_durable(target.parent_path());
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) throw FileExistsError("target already exists: " + target.string());
    if (!crosses_volume) {
        file_safety::rename_no_replace(source, target);
        file_safety::fsync_dir(target.parent_path());
        if (source.parent_path() != target.parent_path()) file_safety::fsync_dir(source.parent_path());
        return {};
    }
    return {true, copy_verified(source, target, expected_digest)};
}

// Whether the row's stored place is this path.
bool record_names(db::Session& db, const std::string& table, int64_t id, const fs::path& path)
{
    auto& st = db.prepare("SELECT " + table + ".relative_path, storage_location.last_known_mount FROM " + table +
                          " JOIN storage_location ON storage_location.id = " + table + ".storage_location_id WHERE " +
                          table + ".id = ?");
    st.bind(1, id);
    bool names = false;
    if (st.step())
        names = absolute_source(st.get_text(0), st.get_opt_text(1)).lexically_normal() == path.lexically_normal();
    st.reset();
    return names;
}

void relocate_to(db::Session& db, const std::string& table, int64_t id, const fs::path& new_path,
                 const db::StorageLocation& location)
{
    struct stat info {};
    std::optional<std::string> mtime;
    if (::stat(new_path.c_str(), &info) == 0)
        mtime = std::to_string(int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec));
    db.execute("UPDATE " + table +
                   " SET storage_location_id = ?, relative_path = ?, file_name = ?, file_mtime = ? WHERE id = ?",
               location.id, relative_to_volume(new_path, location), new_path.filename().string(), mtime, id);
}

// The processing-output row naming a companion's old place (a thumbnail the
// scan catalogued as a preview) follows the file. A row that already names
// the new place (its own file gone) is left as it is: two rows may not name
// one file, and the run must not fail over it.
void relocate_companion_row(db::Session& db, const fs::path& from, const fs::path& to, VolumeCache& cache,
                            const std::function<const db::StorageLocation&(const fs::path&)>& location_of)
{
    const auto old_location = find_location_for(db, from, cache);
    if (!old_location) return;
    const auto id =
        db.scalar_int("SELECT id FROM pipeline_artifact WHERE storage_location_id = ? AND relative_path = ?",
                      old_location->id, relative_to_volume(from, *old_location));
    if (!id) return;
    const db::StorageLocation& location = location_of(to);
    if (db.scalar_int("SELECT id FROM pipeline_artifact WHERE storage_location_id = ? AND relative_path = ?",
                      location.id, relative_to_volume(to, location))) {
        engine_logger().warning("the processing-output row of " + from.string() + " stays: another row names " +
                                to.string());
        return;
    }
    relocate_to(db, "pipeline_artifact", *id, to, location);
}

// The catalogue changes a run gathers while it moves files and writes in one
// short transaction at its end: the window's writes never wait behind a run
// that copies for hours, and a crash or a database error before the commit
// leaves rows that recovery points at their files from the manifest.
class PendingRelocations {
public:
    void add(int64_t id, const fs::path& path)
    {
        const std::string key = path.lexically_normal().string();
        // The latest place of a row wins (undo: a file already back).
        if (auto it = index_.find(id); it != index_.end()) {
            targets_.erase(items_[it->second].second.lexically_normal().string());
            items_[it->second].second = path;
        } else {
            index_.emplace(id, items_.size());
            items_.emplace_back(id, path);
        }
        targets_.insert(key);
    }
    // A companion file that moved: its processing-output row, if it has one, follows it.
    void add_companion(const fs::path& from, const fs::path& to) { companions_.emplace_back(from, to); }
    bool moves(int64_t id) const { return index_.count(id) != 0; }
    bool names(const fs::path& path) const { return targets_.count(path.lexically_normal().string()) != 0; }
    bool empty() const { return items_.empty(); }
    // One write transaction for all, the caller's own changes (after) last;
    // on any error nothing of it stays.
    // False when the catalogue stayed locked (write_step_when_free).
    bool commit(db::Session& db, const std::string& table, VolumeCache& cache, const std::function<void()>& after = {},
                int attempts = kCatalogueWriteAttempts)
    {
        if ((items_.empty() || table.empty()) && companions_.empty() && !after) return true;
        return write_step_when_free(
            db,
            [&] {
                // Each volume's location is looked up (and brought up to date) once.
                std::map<std::string, db::StorageLocation> locations;
                auto location_of = [&](const fs::path& path) -> const db::StorageLocation& {
                    const std::string volume = cache.describe(path).volume_id;
                    auto it = locations.find(volume);
                    if (it == locations.end()) it = locations.emplace(volume, location_for(db, path, cache)).first;
                    return it->second;
                };
                for (const auto& [id, path] : items_) relocate_to(db, table, id, path, location_of(path));
                for (const auto& [from, to] : companions_) relocate_companion_row(db, from, to, cache, location_of);
                if (after) after();
            },
            attempts);
    }
    std::vector<int64_t> ids() const
    {
        std::vector<int64_t> out;
        for (const auto& item : items_) out.push_back(item.first);
        return out;
    }

private:
    std::vector<std::pair<int64_t, fs::path>> items_;
    std::vector<std::pair<fs::path, fs::path>> companions_;  // (from, to), in the order moved
    std::unordered_map<int64_t, size_t> index_;
    std::unordered_set<std::string> targets_;
};

// Whether a row other than the moving one names the target, counting the
// places this run has already given rows but not yet written.
bool other_record_naming(db::Session& db, const std::string& table, int64_t id, const fs::path& target,
                         VolumeCache& cache, const PendingRelocations& pending)
{
    if (pending.names(target)) return true;
    auto location = find_location_for(db, target, cache);
    if (!location) return false;
    auto& st =
        db.prepare("SELECT id FROM " + table + " WHERE storage_location_id = ? AND relative_path = ? AND id != ?");
    st.bind_all(location->id, relative_to_volume(target, *location), id);
    bool named = false;
    while (!named && st.step()) named = !pending.moves(st.get_int(0));
    st.reset();
    return named;
}

// The device of the folder that holds the path (never its nearest existing
// ancestor: a folder gone is a volume gone).
std::optional<uint64_t> folder_device(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.parent_path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return uint64_t(info.st_dev);
}

// Removes the source of a verified copy. Absent when the source is gone
// because it was removed here, or was not there while its folder is still on
// the volume the move started from; otherwise why the move cannot stand. A
// "not found" on a volume that was unplugged meanwhile is no removal: the
// file comes back with the drive.
std::optional<std::string> remove_moved_source(const fs::path& source, const std::optional<uint64_t>& planned_device)
{
    if (::unlink(source.c_str()) == 0) {
        file_safety::try_fsync_dir(source.parent_path());
        return std::nullopt;
    }
    const int err = errno;
    if (err == ENOENT) {
        const auto device = folder_device(source);
        if (device && (!planned_device || *device == *planned_device)) return std::nullopt;
        return std::string(SOURCE_VOLUME_GONE) + ": " + source.string();
    }
    if (err == ENOTDIR || err == EIO || err == ENODEV || err == ENXIO)
        return std::string(SOURCE_VOLUME_GONE) + " (" + std::strerror(err) + "): " + source.string();
    return std::string(SOURCE_NOT_REMOVED) + " (" + std::strerror(err) + "): " + source.string();
}

// Removes the verified copy of a move that cannot stand (it is the run's own
// and equal to the source that stays). False when even that fails: the file
// then stands in both places, which the failed line says.
bool take_back_copy(const fs::path& target)
{
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        engine_logger().warning("could not remove the copy " + target.string() + ": " + std::strerror(errno));
        return false;
    }
    file_safety::try_fsync_dir(target.parent_path());
    return true;
}

// The failed-line text of a move taken back.
std::string taken_back_reason(const std::string& refused, bool copy_removed, const fs::path& target)
{
    std::string out = "OSError: " + refused;
    if (!copy_removed) out += "; the copy stays at " + target.string();
    return out;
}

}  // namespace

std::string record_table_for(const std::string& kind)
{
    if (kind == ORGANISE || kind == QUARANTINE || kind == RESTORE || kind == DUPLICATES) return "frame";
    if (kind == OFFLOAD) return "pipeline_artifact";
    return {};
}

bool write_run_rows(db::Session& db, const std::function<void()>& body)
{
    return write_step_when_free(db, body, kCatalogueWriteAttempts);
}

bool catalogue_follows_later(const Manifest& manifest)
{
    // A run stopped by its drive going away waits for the drive, not for the catalogue.
    if (manifest.stop()) return false;
    try {
        return !manifest_settled(manifest.path());
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> move_file(const fs::path& source, const fs::path& target, bool verify,
                                     const std::optional<std::string>& expected_digest)
{
    refuse_link(source);
    const bool crosses = !same_volume(source, target);
    const std::optional<uint64_t> source_device = folder_device(source);
    Transfer t = transfer(source, target, crosses, expected_digest);
    if (!t.copied) return std::nullopt;
    crash_point("move-file-copied");
    if (auto refused = remove_moved_source(source, source_device)) {
        if (!take_back_copy(target)) *refused += "; the copy stays at " + target.string();
        throw OSError(*refused);
    }
    return verify ? t.digest : std::nullopt;
}

std::vector<fs::path> create_folders(const fs::path& dir)
{
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    if (missing.empty()) return missing;
    file_safety::create_directories_durable(dir);
    std::reverse(missing.begin(), missing.end());
    return missing;
}

void relocate_record(db::Session& db, const std::string& table, int64_t id, const fs::path& new_path,
                     VolumeCache& cache)
{
    relocate_to(db, table, id, new_path, location_for(db, new_path, cache));
}

Manifest execute_plan(db::Session& db, const OrganisePlan& plan, const MoveProgress& on_progress,
                      const std::string& kind, const OnCommit& on_commit)
{
    const std::string table = record_table_for(kind).empty() ? "frame" : record_table_for(kind);
    recover_interrupted_runs(db);
    // The archive's disk, when the catalogue knows it by its mount folder,
    // must stay mounted there: unplugged, its empty folder would take the
    // archive onto the system disk.
    const auto archive_mount = known_mount_containing(db, plan.root);
    end_read(db);
    std::optional<uint64_t> archive_device;
    if (archive_mount) {
        if (!is_mounted_at(*archive_mount))
            throw OSError(std::string(ARCHIVE_NOT_CONNECTED) + ": " + archive_mount->string());
        archive_device = device_of(*archive_mount);
    }
    // The drive the plan files onto: every file is placed only while its
    // target folder still lies on it, else the run stops there.
    std::optional<DestinationVolume> destination = plan.destination;
    if (!destination) destination = destination_volume_of(plan.root);
    Json further = Json::object();
    if (destination) further[DESTINATION_VOLUME_MEMBER] = destination->volume_id;
    Manifest manifest = Manifest::create(plan.root, kind, further);
    VolumeCache cache;
    PendingRelocations relocations;
    int64_t moved = 0, failed = 0;
    const int64_t total = int64_t(plan.moves.size());
    int64_t number = 0;
    // Set when the drive went away: the files not yet placed are left for
    // the next run, and what it cut off stays open for recovery.
    std::optional<RunStop> stop;
    auto gone = [&](const fs::path& target) { return destination && !still_on(*destination, target.parent_path()); };
    auto stop_here = [&](int64_t left) {
        if (!stop) stop = RunStop{destination ? destination->name : plan.root.string(), 0};
        stop->files_left += left;
    };

    // The checks before a file is touched; OSError when it cannot move.
    struct Checked {
        int64_t size = 0;
        uint64_t device = 0;  // the source's volume
    };
    auto check = [&](const PlannedMove& move) -> Checked {
        if (destination) check_still_on(*destination, move.target.parent_path());
        refuse_link(move.source);
        struct stat info {};
        if (::stat(move.source.c_str(), &info) != 0) file_safety::raise_errno(errno, move.source);
        const int64_t size = int64_t(info.st_size);
        const uint64_t device = uint64_t(info.st_dev);
        // Never a file whose checked identity is not the one planned (its row
        // would keep the old size and checksum).
        if ((move.planned_size && *move.planned_size != size) ||
            (move.planned_mtime_ns && *move.planned_mtime_ns != mtime_ns(info)))
            throw OSError(std::string(SOURCE_CHANGED_SINCE_PLAN) + ": " + move.source.string());
        if (archive_mount && device_of(*archive_mount) != archive_device)
            throw OSError(std::string(ARCHIVE_NOT_CONNECTED) + ": " + archive_mount->string());
        if (::lstat(move.target.c_str(), &info) == 0)
            throw FileExistsError("target already exists: " + move.target.string());
        const bool named = other_record_naming(db, table, move.frame_id, move.target, cache, relocations);
        end_read(db);
        if (named) throw FileExistsError(std::string(REASON_NAMED_BY_ANOTHER_RECORD) + ": " + move.target.string());
        return {size, device};
    };
    // The folders a target needs, made now, as lines to write with its begin line.
    auto folders_for = [&](const fs::path& target, std::vector<std::string>& lines) {
        for (const fs::path& made : create_folders(target.parent_path())) lines.push_back(folder_line(made));
    };
    // After a copy's move line: its source removed, or the copy taken back
    // and the move revoked by a failed line. True when the move stands.
    auto settle_copy = [&](const std::optional<int64_t>& id, const fs::path& source, const fs::path& target,
                           const std::optional<uint64_t>& source_device) {
        const auto refused = remove_moved_source(source, source_device);
        if (!refused) return true;
        const bool removed = take_back_copy(target);
        engine_logger().warning(printf_text("could not move %s to %s: %s", source.string(), target.string(), *refused));
        FailureRecord f{id, source.string(), target.string(), taken_back_reason(*refused, removed, target), now_iso()};
        f.reverts_move = true;
        manifest.record_failure(f);
        return false;
    };
    auto failure_line = [&](const std::optional<int64_t>& id, const fs::path& source, const fs::path& target,
                            const OSError& e) {
        engine_logger().warning(
            printf_text("could not move %s to %s: %s", source.string(), target.string(), e.message()));
        return failed_line({id, source.string(), target.string(), error_text(e), now_iso()});
    };

    // One file, its own lines each synced: a copy to another volume.
    auto move_one = [&](const PlannedMove& move, bool crosses) {
        const std::string operation = crosses ? OP_COPY_VERIFY : OP_RENAME;
        Transfer t;
        Checked checked;
        try {
            checked = check(move);
            std::vector<std::string> lines;
            folders_for(move.target, lines);
            lines.push_back(
                begin_line({move.frame_id, move.source.string(), move.target.string(), operation, now_iso()}));
            manifest.record_lines(lines);
            crash_point("after-begin");
            t = transfer(move.source, move.target, crosses);
        } catch (const OSError& e) {
            if (gone(move.target)) {
                // Nothing more is written there; a copy cut off stays open
                // (its partial file goes once the drive is back).
                stop_here(1);
                return;
            }
            manifest.record_lines({failure_line(move.frame_id, move.source, move.target, e)});
            ++failed;
            return;
        }
        crash_point("after-transfer");
        if (gone(move.target)) {
            // Not counted while the copy is not seen on the drive: recovery
            // settles it once the drive is back.
            stop_here(1);
            return;
        }
        // The file is at its target now: a line that cannot be written ends
        // the run (never a failed line for a file that moved), and recovery
        // settles the operation from its begin line.
        manifest.record(
            {move.frame_id, move.source.string(), move.target.string(), operation, t.digest, checked.size, now_iso()});
        crash_point("after-move-line");
        if (t.copied) {
            if (!settle_copy(move.frame_id, move.source, move.target, checked.device)) {
                ++failed;
                return;
            }
            crash_point("after-source-removed");
        }
        relocations.add(move.frame_id, move.target);
        crash_point("after-move-done");
        ++moved;

        for (const fs::path& companion : move.companions) {
            const fs::path target = companion_target(move, companion);
            struct stat info {};
            // A companion whose place is taken stays where it is, without a line.
            if (::lstat(target.c_str(), &info) == 0) continue;
            const bool companion_crosses = !same_volume(companion, target);
            const auto companion_device = folder_device(companion);
            Transfer ct;
            try {
                manifest.record_begin({std::nullopt, companion.string(), target.string(), OP_COMPANION, now_iso()});
                ct = transfer(companion, target, companion_crosses);
            } catch (const OSError& e) {
                manifest.record_lines({failure_line(std::nullopt, companion, target, e)});
                continue;
            }
            manifest.record(
                {std::nullopt, companion.string(), target.string(), OP_COMPANION, ct.digest, std::nullopt, now_iso()});
            if (!ct.copied || settle_copy(std::nullopt, companion, target, companion_device))
                relocations.add_companion(companion, target);
        }
    };

    // Renames on one volume, a group at a time with the same order as one
    // file: the group's begin lines on the device, then the renames, then
    // every folder they touched synced, and only then their move lines. A
    // crash anywhere leaves each file at its source or its target with a
    // begin line naming it, which recovery settles; the syncs are shared.
    struct Renamed {
        std::optional<int64_t> frame_id;
        fs::path source, target;
        int64_t size = 0;
    };
    // Frames of a group whose rename the drive's going away left undone: they
    // keep their begin lines (no failed line), for recovery to settle.
    std::vector<char> left_open;
    auto rename_all = [&](std::vector<Renamed>& items, std::vector<std::string>& lines, bool companions,
                          std::vector<char>& done) {
        std::vector<std::string> folders;
        done.assign(items.size(), 0);
        left_open.assign(items.size(), 0);
        for (size_t k = 0; k < items.size(); ++k) {
            Renamed& item = items[k];
            if (stop && !companions) {
                // The drive went away: begun but not tried, left open for recovery.
                left_open[k] = 1;
                continue;
            }
            try {
                refuse_link(item.source);
                file_safety::rename_no_replace(item.source, item.target);
            } catch (const OSError& e) {
                if (!companions && gone(item.target)) {
                    stop_here(0);
                    left_open[k] = 1;
                    continue;
                }
                lines.push_back(failure_line(item.frame_id, item.source, item.target, e));
                continue;
            }
            done[k] = 1;
            folders.push_back(item.target.parent_path().native());
            folders.push_back(item.source.parent_path().native());
            if (!companions) crash_point("after-transfer");
        }
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        // A folder that cannot be synced ends the run: its files moved, and
        // recovery settles them from their begin lines.
        for (const std::string& folder : folders) file_safety::fsync_dir(folder);
    };
    auto move_group = [&](const std::vector<const PlannedMove*>& group) {
        std::vector<std::string> lines;
        std::vector<Renamed> frames;
        std::vector<const PlannedMove*> frame_moves;
        for (const PlannedMove* move : group) {
            if (stop) {
                stop_here(1);
                continue;
            }
            ++number;
            if (on_progress) on_progress(number, total, *move);
            try {
                const int64_t size = check(*move).size;
                folders_for(move->target, lines);
                lines.push_back(
                    begin_line({move->frame_id, move->source.string(), move->target.string(), OP_RENAME, now_iso()}));
                frames.push_back({move->frame_id, move->source, move->target, size});
                frame_moves.push_back(move);
            } catch (const DestinationGoneError&) {
                stop_here(1);
            } catch (const OSError& e) {
                lines.push_back(failure_line(move->frame_id, move->source, move->target, e));
                ++failed;
            }
        }
        manifest.record_lines(lines);
        lines.clear();
        for (size_t k = 0; k < frames.size(); ++k) crash_point("after-begin");

        std::vector<char> done;
        rename_all(frames, lines, false, done);
        for (size_t k = 0; k < frames.size(); ++k) {
            if (left_open[k])
                stop_here(1);
            else
                failed += done[k] ? 0 : 1;
        }
        std::vector<Renamed> sides;
        std::vector<std::pair<const PlannedMove*, fs::path>> sides_elsewhere;
        for (size_t k = 0; k < frames.size(); ++k) {
            if (!done[k]) continue;
            const PlannedMove& move = *frame_moves[k];
            lines.push_back(move_line({move.frame_id, move.source.string(), move.target.string(), OP_RENAME,
                                       std::nullopt, frames[k].size, now_iso()}));
            for (const fs::path& companion : move.companions) {
                const fs::path target = companion_target(move, companion);
                struct stat info {};
                // A companion whose place is taken stays where it is, without a line.
                if (::lstat(target.c_str(), &info) == 0) continue;
                if (!same_volume(companion, target)) {
                    sides_elsewhere.emplace_back(&move, companion);
                    continue;
                }
                lines.push_back(
                    begin_line({std::nullopt, companion.string(), target.string(), OP_COMPANION, now_iso()}));
                sides.push_back({std::nullopt, companion, target, 0});
            }
        }
        manifest.record_lines(lines);
        lines.clear();
        for (size_t k = 0; k < frames.size(); ++k) {
            if (!done[k]) continue;
            crash_point("after-move-line");
            relocations.add(frame_moves[k]->frame_id, frames[k].target);
            crash_point("after-move-done");
            ++moved;
        }

        rename_all(sides, lines, true, done);
        for (size_t k = 0; k < sides.size(); ++k)
            if (done[k]) {
                lines.push_back(move_line({std::nullopt, sides[k].source.string(), sides[k].target.string(),
                                           OP_COMPANION, std::nullopt, std::nullopt, now_iso()}));
                relocations.add_companion(sides[k].source, sides[k].target);
            }
        manifest.record_lines(lines);
        // A companion on another volume than its frame (a link into elsewhere): copied on its own.
        for (const auto& [move, companion] : sides_elsewhere) {
            const fs::path target = companion_target(*move, companion);
            const auto companion_device = folder_device(companion);
            Transfer ct;
            try {
                manifest.record_begin({std::nullopt, companion.string(), target.string(), OP_COMPANION, now_iso()});
                ct = transfer(companion, target, true);
            } catch (const OSError& e) {
                manifest.record_lines({failure_line(std::nullopt, companion, target, e)});
                continue;
            }
            manifest.record(
                {std::nullopt, companion.string(), target.string(), OP_COMPANION, ct.digest, std::nullopt, now_iso()});
            if (!ct.copied || settle_copy(std::nullopt, companion, target, companion_device))
                relocations.add_companion(companion, target);
        }
    };

    // Groups of at most this many renames share their syncs.
    const size_t group_limit = 256;
    std::vector<const PlannedMove*> group;
    for (const PlannedMove& move : plan.moves) {
        if (stop) {
            stop_here(1);
            continue;
        }
        const bool crosses = !same_volume(move.source, move.target);
        if (!crosses) {
            group.push_back(&move);
            if (group.size() >= group_limit) {
                move_group(group);
                group.clear();
            }
            continue;
        }
        if (!group.empty()) {
            move_group(group);
            group.clear();
        }
        if (gone(move.target)) {
            stop_here(1);
            continue;
        }
        ++number;
        if (on_progress) on_progress(number, total, move);
        move_one(move, true);
    }
    if (!group.empty()) move_group(group);
    if (stop) {
        // The placed files' rows follow at the recovery that finds the drive
        // back: while the drive is gone, a row's volume and path cannot be
        // told (its mount folder now lies on another disk).
        engine_logger().warning(std::string(DESTINATION_GONE) + ": " + stop->drive + "; " +
                                std::to_string(stop->files_left) + " files left for the next run");
        manifest.set_stop(*stop);
        manifest.close();
        return manifest;
    }
    // A database error here rolls every relocation back and leaves the run
    // without its end line; recovery then relocates the rows from the
    // manifest, as after a crash.
    crash_point("before-commit");
    std::function<void()> after;
    if (on_commit) after = [&] { on_commit(db, manifest); };
    if (!relocations.commit(db, table, cache, after)) {
        // Every file has moved and its lines stand; only the rows wait. Left
        // without its end line the run is one recovery settles, and recovery
        // writes these rows (at the next start, run or undo) once it can.
        engine_logger().warning("the catalogue stayed locked at the end of " + manifest.name() +
                                "; recovery will point its rows at the moved files");
        manifest.close();
        return manifest;
    }
    crash_point("after-commit");
    manifest.finish(moved, failed);
    return manifest;
}

// ---- Undo

namespace {

fs::path journal_path_of(const fs::path& manifest) { return fs::path(manifest.string() + ".undoing"); }

// Removes the folders a run made that are empty again, innermost first. Only
// an empty folder goes (rmdir refuses any other), and never the run's root,
// a mount point or a file-system root.
void remove_empty_folders(const std::vector<fs::path>& made, const std::string& root)
{
    const fs::path run_root = root.empty() ? fs::path() : fs::path(root).lexically_normal();
    std::set<std::string> synced;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        const fs::path folder = it->lexically_normal();
        if (folder.empty() || folder == folder.root_path() || (!run_root.empty() && folder == run_root)) continue;
        struct stat self {
        }, parent{};
        if (::lstat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) continue;
        if (::stat(folder.parent_path().c_str(), &parent) != 0 || parent.st_dev != self.st_dev) continue;
        if (::rmdir(folder.c_str()) != 0) continue;
        if (synced.insert(folder.parent_path().native()).second) file_safety::try_fsync_dir(folder.parent_path());
    }
}

// The partial files a run's failed copies left in the folders it made (a
// copy cut off by a drive that went away could not remove its own): they
// are the run's, and alone they would keep its folders from going.
void remove_partials_in(const std::vector<fs::path>& made, const Manifest& manifest)
{
    if (made.empty()) return;
    std::set<std::string> folders;
    for (const fs::path& folder : made) folders.insert(folder.lexically_normal().native());
    std::vector<FailureRecord> failures;
    try {
        failures = manifest.failures();
    } catch (const std::exception& e) {
        engine_logger().warning("could not read the failed lines of " + manifest.name() + ": " + e.what());
        return;
    }
    for (const FailureRecord& f : failures) {
        const fs::path target(f.target);
        if (!folders.count(target.parent_path().lexically_normal().native())) continue;
        try {
            remove_partials_of(target);
        } catch (const std::exception& e) {
            engine_logger().warning("could not remove a partial file of " + f.target + ": " + e.what());
        }
    }
}

}  // namespace

UndoResult undo(db::Session& db, const Manifest& manifest, const UndoProgress& on_progress, const OnCommit& on_commit)
{
    if (file_safety::is_locked(manifest.path()))
        throw RuntimeError("the run " + manifest.name() + " is still in progress");
    // A line this version does not know may be a file the run moved: putting
    // back the rest would leave it where the run took it and call the run undone.
    check_known_format(read_manifest_lines(manifest.path()), manifest.name());
    const fs::path journal_path = journal_path_of(manifest.path());
    if (fs::exists(journal_path) && file_safety::is_locked(journal_path))
        throw RuntimeError("the run " + manifest.name() + " is being put back already");
    recover_interrupted_runs(db);
    {
        if (fs::exists(journal_path))
            throw RuntimeError("an earlier undo of " + manifest.name() +
                               " waits for a volume that is not connected; connect it and try again");
    }
    const std::vector<MoveRecord> moves = manifest.moves();
    const std::vector<fs::path> made_folders = manifest.created_folders();
    const std::string kind = manifest.run_kind();
    const std::string table = record_table_for(kind);

    Json run = Json::object();
    run["kind"] = "run";
    run["run_kind"] = "undo-journal";
    run["started_at"] = now_iso();
    run["root"] = manifest.run().value("root", std::string());
    run["dry_run"] = false;
    run["undoes"] = manifest.name();
    run["undone_kind"] = kind;
    run["format_version"] = MANIFEST_FORMAT_VERSION;
    Manifest journal = Manifest::create_at(journal_path, run);

    VolumeCache cache;
    PendingRelocations relocations;
    UndoResult result;
    const int64_t total = int64_t(moves.size());
    int64_t number = 0;

    auto failure = [&](const MoveRecord& line, const std::string& why) {
        engine_logger().warning(printf_text("could not put %s back to %s: %s", line.target, line.source, why));
        return failed_line({line.frame_id, line.target, line.source, why, now_iso()});
    };

    // Renames on one volume, a group at a time, in the run's own order of
    // steps: the group's begin lines on the device, the renames, every folder
    // they touched synced, then their move lines. The syncs are shared.
    std::vector<const MoveRecord*> group;
    std::vector<std::string> pending_failures;
    auto put_back_group = [&] {
        std::vector<std::string> lines = std::move(pending_failures);
        pending_failures.clear();
        for (const MoveRecord* line : group)
            lines.push_back(begin_line({line->frame_id, line->target, line->source, OP_RENAME, now_iso()}));
        journal.record_lines(lines);
        lines.clear();
        for (size_t k = 0; k < group.size(); ++k) crash_point("undo-after-begin");
        std::vector<char> done(group.size(), 0);
        std::vector<std::string> folders;
        for (size_t k = 0; k < group.size(); ++k) {
            const MoveRecord& line = *group[k];
            const fs::path current(line.target), back(line.source);
            try {
                file_safety::create_directories_durable(back.parent_path());
                file_safety::rename_no_replace(current, back);
            } catch (const OSError& e) {
                lines.push_back(failure(line, error_text(e)));
                ++result.failed;
                continue;
            }
            done[k] = 1;
            folders.push_back(current.parent_path().native());
            folders.push_back(back.parent_path().native());
        }
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        // A folder that cannot be synced ends the undo: its files moved, and
        // recovery settles them from their begin lines.
        for (const std::string& folder : folders) file_safety::fsync_dir(folder);
        for (size_t k = 0; k < group.size(); ++k) {
            if (!done[k]) continue;
            const MoveRecord& line = *group[k];
            lines.push_back(move_line(
                {line.frame_id, line.target, line.source, OP_RENAME, std::nullopt, line.size_bytes, now_iso()}));
        }
        journal.record_lines(lines);
        for (size_t k = 0; k < group.size(); ++k) {
            if (!done[k]) continue;
            crash_point("undo-after-move-line");
            const MoveRecord& line = *group[k];
            if (line.frame_id && !table.empty()) relocations.add(*line.frame_id, fs::path(line.source));
            if (!line.frame_id && !table.empty())
                relocations.add_companion(fs::path(line.target), fs::path(line.source));
            ++result.restored;
        }
        group.clear();
    };

    // A copy back to another volume, its own lines each synced.
    auto put_back_copy = [&](const MoveRecord& line) {
        const fs::path current(line.target), back(line.source);
        const auto current_device = folder_device(current);
        journal.record_begin({line.frame_id, current.string(), back.string(), OP_COPY_VERIFY, now_iso()});
        crash_point("undo-after-begin");
        Transfer t;
        try {
            t = transfer(current, back, true);
        } catch (const OSError& e) {
            journal.record_lines({failure(line, error_text(e))});
            ++result.failed;
            return;
        }
        journal.record(
            {line.frame_id, current.string(), back.string(), OP_COPY_VERIFY, t.digest, size_of(back), now_iso()});
        crash_point("undo-after-move-line");
        if (auto refused = remove_moved_source(current, current_device)) {
            const bool removed = take_back_copy(back);
            FailureRecord f{line.frame_id, current.string(), back.string(), taken_back_reason(*refused, removed, back),
                            now_iso()};
            f.reverts_move = true;
            journal.record_failure(f);
            ++result.failed;
            return;
        }
        if (line.frame_id && !table.empty()) relocations.add(*line.frame_id, back);
        if (!line.frame_id && !table.empty()) relocations.add_companion(current, back);
        ++result.restored;
    };

    // Groups of at most this many renames share their syncs (as in a run).
    const size_t group_limit = 256;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const MoveRecord& line = *it;
        if (on_progress) on_progress(++number, total, line);
        const fs::path current(line.target), back(line.source);
        const Presence at_current = presence(current);
        const Presence at_back = presence(back);
        if (at_current != Presence::Exists) {
            if (at_back == Presence::Exists) {
                // Put back by an earlier undo that did not finish.
                const bool behind = line.frame_id && !table.empty() && record_names(db, table, *line.frame_id, current);
                end_read(db);
                if (behind) relocations.add(*line.frame_id, back);
                if (!line.frame_id && !table.empty()) relocations.add_companion(current, back);
                ++result.restored;
                continue;
            }
            engine_logger().warning(printf_text("cannot put back %s: it is no longer there", current.string(), {}));
            ++result.failed;
            continue;
        }
        if (at_back == Presence::Exists) {
            pending_failures.push_back(failure(line, "FileExistsError: target already exists: " + back.string()));
            ++result.failed;
            continue;
        }
        if (line.size_bytes) {
            const auto size = size_of(current);
            if (!size || *size != *line.size_bytes) {
                pending_failures.push_back(failure(line, "OSError: size differs from the record: " + current.string()));
                ++result.failed;
                continue;
            }
        }
        if (entry_same_volume(current, back)) {
            group.push_back(&line);
            if (group.size() >= group_limit) put_back_group();
            continue;
        }
        if (!group.empty() || !pending_failures.empty()) put_back_group();
        put_back_copy(line);
    }
    if (!group.empty() || !pending_failures.empty()) put_back_group();

    // As for a run: one commit; on a database error the journal stays and
    // recovery puts the rows back from it.
    crash_point("undo-before-commit");
    std::function<void()> after;
    if (on_commit) after = [&] { on_commit(db, manifest); };
    // A catalogue that stays locked leaves the journal (ended, so no
    // operation of it is open) for recovery, which puts the rows back from it.
    result.catalogue_pending = !relocations.commit(db, table, cache, after);
    if (result.catalogue_pending)
        engine_logger().warning("the catalogue stayed locked at the end of the undo of " + manifest.name() +
                                "; recovery will point its rows at the files put back");
    remove_partials_in(made_folders, manifest);
    remove_empty_folders(made_folders, manifest.run().value("root", std::string()));
    journal.finish(result.restored, result.failed);
    if (result.failed == 0 && result.restored > 0) {
        std::string root = manifest.run().value("root", std::string());
        if (root.empty()) root = ".";
        Json further = Json::object();
        further["undoes"] = manifest.name();
        further["restored"] = result.restored;
        further["failed"] = 0;
        Manifest done = Manifest::create(root, UNDO, further, manifest.path().parent_path());
        done.finish(result.restored, 0);
    }
    if (!result.catalogue_pending) file_safety::remove_file_durable(journal_path);
    return result;
}

// ---- Recovery

namespace {

struct Settlement {
    bool pending = false;
    std::vector<std::string> lines;  // to append, in order
    int64_t settled = 0;
};

std::string hash_or_empty(const fs::path& p)
{
    try {
        return checksums::file_hash(p);
    } catch (const std::exception&) {
        return {};
    }
}


// The empty file by which a file system without a no-replace rename takes a
// target's name just before the rename (file_safety::rename_no_replace),
// beside a source that still holds the file: what a kill between the two
// leaves. An empty regular target next to a source with content holds
// nothing to keep.
bool is_left_reservation(const fs::path& source, const fs::path& target)
{
    struct stat s {
    }, t{};
    return ::lstat(target.c_str(), &t) == 0 && S_ISREG(t.st_mode) && t.st_size == 0 &&
        ::stat(source.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_size > 0;
}

// Decides one operation that has a begin line and no outcome line.
void settle_open(const BeginRecord& b, bool moves_files, Settlement& out)
{
    const fs::path source(b.source), target(b.target);
    const Presence src = presence(source);
    const Presence tgt = presence(target);
    if (tgt != Presence::Unknown) remove_partials_of(target);
    auto moved_line = [&](bool remove_source) {
        std::optional<std::string> digest;
        if (b.operation != OP_RENAME) digest = checksums::file_hash(target);
        out.lines.push_back(move_line({b.frame_id, b.source, b.target, b.operation, digest,
                                       b.operation == OP_COMPANION ? std::nullopt : size_of(target), now_iso()}));
        if (remove_source) file_safety::remove_file_durable(source);
        ++out.settled;
    };
    auto failed_with = [&](const std::string& why) {
        out.lines.push_back(failed_line({b.frame_id, b.source, b.target, why, now_iso()}));
        ++out.settled;
    };
    if (src == Presence::Exists && tgt == Presence::Exists) {
        if (is_left_reservation(source, target)) {
            // A rename over a reservation cut before it: the file is whole at its source.
            file_safety::remove_file_durable(target);
            failed_with(INTERRUPTED_BEFORE_MOVE);
            return;
        }
        if (same_file(source, target)) {
            if (moves_files) {
                // A link-and-unlink rename cut between its two steps.
                moved_line(true);
            } else if (b.operation == OP_HARDLINK) {
                // A copying run's link made before its outcome was written:
                // recorded, so the run's removal can take it away again.
                moved_line(false);
            } else {
                failed_with(INTERRUPTED_DIFFERENT_TARGET);
            }
            return;
        }
        const std::string a = hash_or_empty(source), c = hash_or_empty(target);
        if (!a.empty() && a == c)
            moved_line(moves_files);
        else
            failed_with(INTERRUPTED_DIFFERENT_TARGET);
        return;
    }
    if (src == Presence::Exists) {
        // Whatever the target's volume holds, the file is whole at its source.
        failed_with(INTERRUPTED_BEFORE_MOVE);
        return;
    }
    if (src != Presence::Exists && tgt == Presence::Exists) {
        if (moves_files && (src == Presence::Absent || b.operation == OP_RENAME))
            moved_line(false);
        else if (!moves_files && src == Presence::Absent)
            failed_with(INTERRUPTED_BEFORE_MOVE);
        else
            out.pending = true;
        return;
    }
    if (src == Presence::Absent && tgt == Presence::Absent) {
        failed_with(INTERRUPTED_NOWHERE);
        return;
    }
    out.pending = true;
}

bool is_copy_kind(const std::string& kind) { return kind == ARCHIVE_BACKUP || kind == STACKING_OUTPUT; }

// A removal of a stacking output cut off: each file it named went or stays
// whole (an unlink is one step, and the output's manifest still lists what
// stays, for a removal run again). What is left to do is what the run does
// after each file: take away the folders below the output root that the
// removals emptied (rmdir leaves any other), the folders of files removed
// whose line was cut off too, and record the run as settled.
void settle_output_removal(const ManifestLines& content, const fs::path& path)
{
    std::vector<fs::path> removed;
    for (const MoveRecord& m : standing_moves(content.lines)) removed.emplace_back(m.source);
    const std::string output = line_text(content.lines.front(), "source_manifest");
    if (!output.empty() && output.find('/') == std::string::npos) {
        try {
            for (const MoveRecord& m : standing_moves(read_manifest_lines(path.parent_path() / output).lines)) {
                const fs::path target(m.target);
                if (target.is_absolute() && presence(target) == Presence::Absent) removed.push_back(target);
            }
        } catch (const std::exception& e) {
            engine_logger().warning("could not read " + output + " to settle " + path.filename().string() + ": " +
                                    e.what());
        }
    }
    const fs::path root = fs::path(line_text(content.lines.front(), "root")).lexically_normal();
    auto below_root = [&](const fs::path& folder) {
        if (root.empty() || !root.is_absolute() || root == root.root_path()) return false;
        const fs::path rel = folder.lexically_normal().lexically_relative(root);
        return !rel.empty() && rel != "." && *rel.begin() != "..";
    };
    // Every folder below the root that held such a file, the deepest first,
    // so a folder is tried only after those inside it.
    std::set<std::pair<size_t, std::string>, std::greater<>> folders;
    for (const fs::path& file : removed)
        for (fs::path folder = file.parent_path().lexically_normal(); below_root(folder); folder = folder.parent_path())
            folders.emplace(size_t(std::distance(folder.begin(), folder.end())), folder.native());
    for (const auto& [depth, folder] : folders)
        if (::rmdir(folder.c_str()) == 0) file_safety::try_fsync_dir(fs::path(folder).parent_path());
    Json recovered = Json::object();
    recovered["kind"] = "recovered";
    recovered["at"] = now_iso();
    append_line_after_cut(path, json_dumps(recovered, JsonAscii::Keep) + "\n");
}

enum class Outcome { Settled, Pending, Untouched };

// What the run (or its undo) would have written with its relocations: the
// quarantine time of the frames a quarantine run moved, none for those a
// restore run brought home or the undo of a quarantine run put back (the undo
// of a restore run changes no time).
std::function<void()> quarantine_time_follows(db::Session& db, const std::string& kind, bool journal,
                                              const PendingRelocations& relocations)
{
    if (kind != QUARANTINE && !(kind == RESTORE && !journal)) return {};
    if (relocations.empty()) return {};
    const bool stamps = kind == QUARANTINE && !journal;
    return [&db, stamps, ids = relocations.ids()] {
        using namespace std::chrono;
        const std::optional<std::string> stamp = stamps
            ? std::optional<std::string>(format_iso_utc(floor<seconds>(system_clock::now()), false))
            : std::nullopt;
        for (const int64_t id : ids) db.execute("UPDATE frame SET quarantined_at = ? WHERE id = ?", stamp, id);
    };
}

// Settles one manifest (or journal).
Outcome settle_file(db::Session& db, const fs::path& path, bool journal, RecoveryReport& report, VolumeCache& cache)
{
    ManifestLines content = read_manifest_lines(path);
    if (content.lines.empty()) {
        // No run line: a file an earlier version left empty when it was
        // killed right after creating it. No file was touched for it.
        engine_logger().warning("removing " + path.filename().string() + ", which holds no run line");
        file_safety::remove_file_durable(path);
        return Outcome::Settled;
    }
    // What a newer version wrote is left for it: a line of an unknown kind may
    // be the outcome of an operation this version would settle otherwise.
    check_known_format(content, path.filename().string());
    const Json& run = content.lines.front();
    std::string kind = line_text(run, "run_kind");
    if (journal) kind = line_text(run, "undone_kind");
    const bool moves_files = !record_table_for(kind).empty() || kind == OFFLOAD;
    const bool removes_output = !journal && kind == STACKING_OUTPUT_REMOVAL;
    if (!moves_files && !is_copy_kind(kind) && !removes_output) return Outcome::Untouched;
    if (!journal && !content.lines.empty()) {
        const std::string last = line_text(content.lines.back(), "kind");
        if (last == "end" || last == "recovered") return Outcome::Untouched;
    }
    if (removes_output) {
        settle_output_removal(content, path);
        return Outcome::Settled;
    }

    std::vector<BeginRecord> open;
    for (const Json& line : content.lines) {
        const std::string k = line_text(line, "kind");
        if (k == "begin") {
            open.push_back(begin_record_from(line));
        } else if (k == "move" || k == "failed") {
            const std::string s = path_member(line, "source").value_or(""),
                              t = path_member(line, "target").value_or("");
            auto it = std::find_if(open.begin(), open.end(),
                                   [&](const BeginRecord& b) { return b.source == s && b.target == t; });
            if (it != open.end()) open.erase(it);
        }
    }
    Settlement settlement;
    // A run that names its drive settles what it left there only on that
    // drive: the folder its drive left behind when unmounted answers "not
    // there" for a partial file that the drive still holds.
    const std::string drive = journal ? std::string() : line_text(run, DESTINATION_VOLUME_MEMBER);
    const fs::path drive_root(line_text(run, "root"));
    for (const BeginRecord& b : open) {
        if (!drive.empty() && !lies_on_volume(fs::path(b.target).parent_path(), drive_root, drive, cache)) {
            settlement.pending = true;
            continue;
        }
        settle_open(b, moves_files, settlement);
    }
    for (const std::string& line : settlement.lines) append_line_after_cut(path, line);
    report.operations_settled += settlement.settled;

    // A copy whose move line was written but whose source was not yet
    // removed: the target verified then, and still holds that digest. A
    // source that cannot be removed takes the move back, as the run would.
    if (moves_files) {
        for (const MoveRecord& m : standing_moves(read_manifest_lines(path).lines)) {
            if (!m.file_hash) continue;
            const fs::path source(m.source), target(m.target);
            if (presence(source) != Presence::Exists || presence(target) != Presence::Exists) continue;
            if (same_file(source, target)) continue;
            if (hash_or_empty(target) != *m.file_hash || hash_or_empty(source) != *m.file_hash) continue;
            if (auto refused = remove_moved_source(source, folder_device(source))) {
                const bool removed = take_back_copy(target);
                FailureRecord f{m.frame_id, m.source, m.target, taken_back_reason(*refused, removed, target),
                                now_iso()};
                f.reverts_move = true;
                append_line_after_cut(path, failed_line(f));
            }
            ++report.operations_settled;
        }
    }

    // Rows that still name a moved file's source follow it.
    const std::string table = record_table_for(kind);
    if (!table.empty()) {
        PendingRelocations relocations;
        for (const MoveRecord& m : standing_moves(read_manifest_lines(path).lines)) {
            const fs::path source(m.source), target(m.target);
            if (!drive.empty() && !lies_on_volume(target.parent_path(), drive_root, drive, cache)) {
                // Its row follows once the drive is back.
                settlement.pending = true;
                continue;
            }
            if (!m.frame_id) {
                // A companion: its processing-output row, if it still names the old place.
                if (presence(target) == Presence::Exists && presence(source) != Presence::Exists)
                    relocations.add_companion(source, target);
                continue;
            }
            if (presence(target) != Presence::Exists || presence(source) == Presence::Exists) continue;
            if (!record_names(db, table, *m.frame_id, source)) continue;
            relocations.add(*m.frame_id, target);
            ++report.records_relocated;
        }
        end_read(db);
        crash_point("recovery-before-commit");
        // At a start or before a plan: one busy wait, then the error, as
        // any catalogue write; the manifest stays for the next recovery.
        if (!relocations.commit(db, table, cache, quarantine_time_follows(db, kind, journal, relocations), 1))
            throw DatabaseError("database is locked");
    }
    if (settlement.pending) return Outcome::Pending;
    if (journal) {
        file_safety::remove_file_durable(path);
    } else {
        Json recovered = Json::object();
        recovered["kind"] = "recovered";
        recovered["at"] = now_iso();
        append_line_after_cut(path, json_dumps(recovered, JsonAscii::Keep) + "\n");
    }
    return Outcome::Settled;
}

}  // namespace

RecoveryReport recover_interrupted_runs(db::Session& db)
{
    RecoveryReport report;
    const fs::path dir = manifest_dir();
    std::vector<fs::path> manifests, journals;
    std::error_code ec;
    std::vector<fs::path> unnamed;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > std::strlen(PARTIAL_SUFFIX) && name.front() == '.' &&
            name.compare(name.size() - std::strlen(PARTIAL_SUFFIX), std::string::npos, PARTIAL_SUFFIX) == 0)
            unnamed.push_back(it->path());
        else if (name.size() > 14 && name.compare(name.size() - 14, 14, ".jsonl.undoing") == 0)
            journals.push_back(it->path());
        else if (name.size() > 6 && name.compare(name.size() - 6, 6, MANIFEST_SUFFIX) == 0)
            manifests.push_back(it->path());
    }
    std::sort(manifests.begin(), manifests.end());
    VolumeCache cache;
    auto settle = [&](const fs::path& path, bool journal) {
        try {
            if (!journal && manifest_settled(path)) return;
            auto lock = file_safety::FileLock::try_acquire(path);
            if (!lock) return;
            const Outcome outcome = settle_file(db, path, journal, report, cache);
            if (outcome == Outcome::Settled)
                ++report.runs_settled;
            else if (outcome == Outcome::Pending)
                ++report.runs_pending;
        } catch (const DatabaseError&) {
            throw;
        } catch (const std::exception& e) {
            // A damaged manifest stays as it is for the user; the others are settled all the same.
            const std::string problem = "could not recover " + path.filename().string() + ": " + e.what();
            engine_logger().warning(problem);
            report.problems.push_back(problem);
        }
    };
    // A manifest being made that a kill left under its hidden name: never
    // named, so nothing was done for it. One still being made is locked.
    for (const auto& path : unnamed) {
        try {
            auto lock = file_safety::FileLock::try_acquire(path);
            if (!lock) continue;
            file_safety::remove_file_durable(path);
        } catch (const std::exception& e) {
            engine_logger().warning("could not remove " + path.filename().string() + ": " + e.what());
        }
    }
    // Runs first: an undo journal relocates rows back after them.
    for (const auto& path : manifests) settle(path, false);
    for (const auto& path : journals) settle(path, true);
    return report;
}

}  // namespace keldary::file_ops
