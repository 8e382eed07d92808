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
            // settles it once the drive is back. The copy is whole there, so
            // it is not left for the next run either; the end names it.
            stop_here(0);
            ++stop->copied_unrecorded;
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

}  // namespace keldary::file_ops
