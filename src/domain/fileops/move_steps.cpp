#include "domain/fileops/move_steps.h"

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

namespace keldary::file_ops::steps {

const log::Logger& engine_logger() { return log::get("keldary.domain.fileops.move_engine"); }

std::string printf_text(const char* format, const std::string& a, const std::string& b, const std::string& c)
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

// Moves the file to the target without removing a copied source.
Transfer transfer(const fs::path& source, const fs::path& target, bool crosses_volume,
                  const std::optional<std::string>& expected_digest)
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

bool PendingRelocations::commit(db::Session& db, const std::string& table, VolumeCache& cache,
                                const std::function<void()>& after, int attempts)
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

}  // namespace keldary::file_ops::steps

namespace keldary::file_ops {

using namespace steps;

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

}  // namespace keldary::file_ops
