// Undo: puts a recorded run's files back, journalled so that a cut-off undo
// is settled by recovery like a run.
#include "domain/fileops/move_engine.h"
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

namespace keldary::file_ops {

using namespace steps;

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

}  // namespace keldary::file_ops
