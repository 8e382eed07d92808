#include "domain/fileops/parking.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/volume_cache.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

const log::Logger& parking_logger() { return log::get("keldary.domain.fileops.parking"); }

std::string with_arguments(const std::string& format, const std::string& a, const std::string& b, const std::string& c)
{
    std::string out;
    const std::string* args[] = {&a, &b, &c};
    size_t next = 0, from = 0;
    for (size_t at; next < 3 && (at = format.find("%s", from)) != std::string::npos; from = at + 2)
        out += format.substr(from, at - from) + *args[next++];
    return out + format.substr(from);
}

std::optional<int64_t> regular_size(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return int64_t(info.st_size);
}

bool occupied(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<ParkingItem> ParkingPlan::ready_items() const
{
    std::vector<ParkingItem> out;
    for (const auto& item : items)
        if (item.status == READY) out.push_back(item);
    return out;
}

std::vector<ParkingItem> ParkingPlan::blocked_items() const
{
    std::vector<ParkingItem> out;
    for (const auto& item : items)
        if (item.status == SOURCE_MISSING || item.status == TARGET_CONFLICT) out.push_back(item);
    return out;
}

int64_t ParkingPlan::required_bytes() const
{
    int64_t total = 0;
    for (const auto& item : items)
        if (item.status == READY) total += item.size_bytes;
    return total;
}

std::optional<bool> ParkingPlan::enough_space() const
{
    if (!free_bytes) return std::nullopt;
    return required_bytes() <= *free_bytes;
}

bool ParkingPlan::can_execute() const
{
    bool any_ready = false;
    for (const auto& item : items) {
        if (item.status == SOURCE_MISSING || item.status == TARGET_CONFLICT) return false;
        any_ready = any_ready || item.status == READY;
    }
    return any_ready && !root_issue && enough_space() != false;
}

void ParkingPlanner::add(ParkingItem item, std::optional<int64_t> catalogued, bool mounted,
                         const char* unmounted_reason)
{
    const std::string group_status = item.status;
    const std::optional<std::string> group_reason = item.reason;
    const std::optional<int64_t> on_disk = mounted ? regular_size(item.source) : std::nullopt;
    item.size_bytes = catalogued.value_or(0);
    if (!mounted) {
        item.status = SOURCE_MISSING;
        item.reason = unmounted_reason;
    } else if (!on_disk) {
        item.status = SOURCE_MISSING;
        item.reason = PARK_NOT_THERE;
    } else {
        item.status = READY;
        item.reason.reset();
        if (item.size_bytes <= 0) item.size_bytes = *on_disk;
        // A group that may not move (its kept copy or its master is not as
        // the catalogue says) blocks each of its files.
        if (!group_status.empty()) {
            item.status = group_status;
            item.reason = group_reason;
        }
    }
    // Two selected files for one target: on a disk that ignores case, names
    // differing only in case are one file.
    const std::string claim = casefold(item.target.string());
    if (!claimed_.insert(claim).second) {
        item.status = TARGET_CONFLICT;
        item.reason = PARK_SAME_TARGET;
    }
    if (item.status == READY && occupied(item.target)) {
        item.status = TARGET_CONFLICT;
        item.reason = PARK_TARGET_TAKEN;
    }
    if (item.status == READY && !same_volume(item.source, item.target)) plan_.frees_archive = true;
    plan_.items.push_back(std::move(item));
}

void ParkingPlanner::finish(db::Session& db)
{
    plan_.free_bytes = free_bytes(plan_.root);
    plan_.root_issue = destination_issue(db, plan_.root);
    plan_.destination = destination_volume_of(plan_.root);
}

bool lies_within(const fs::path& path, const fs::path& folder)
{
    const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
    if (rel.empty()) return false;
    const std::string first = rel.begin()->string();
    return first != "..";
}

std::vector<fs::path> parking_roots(const std::string& kind)
{
    std::vector<fs::path> out;
    const std::set<std::string> undone = undone_names();
    for (const fs::path& path : list_manifests(kind)) {
        if (undone.count(path.filename().string())) continue;
        try {
            const std::string root = Manifest::open(path).run().value("root", std::string());
            if (!root.empty()) out.push_back(resolved_root(root));
        } catch (const KeldaryError& e) {
            // A manifest that cannot be read names no parking folder we can trust; it is listed elsewhere.
            parking_logger().warning("could not read " + path.filename().string() + ": " + e.message());
        }
    }
    return out;
}

Manifest run_parking(db::Session& db, const ParkingPlan& plan, const ParkingRun& run,
                     const ParkingProgress& on_progress)
{
    recover_interrupted_runs(db);
    // No snapshot of the catalogue is held while files move for hours.
    db.commit_and_continue();
    std::optional<DestinationVolume> destination = plan.destination;
    if (!destination) destination = destination_volume_of(plan.root);
    Json further = run.further.is_object() ? run.further : Json::object();
    if (destination) further[DESTINATION_VOLUME_MEMBER] = destination->volume_id;
    Manifest manifest = Manifest::create(plan.root, run.kind, further);
    const std::vector<ParkingItem> ready = plan.ready_items();
    const int64_t total = int64_t(ready.size());
    int64_t current = 0, moved = 0, failed = 0;
    std::vector<std::pair<int64_t, fs::path>> relocations;
    // Set when the drive went away: what it cut off stays open for recovery.
    std::optional<RunStop> stop;
    auto gone = [&](const ParkingItem& item) {
        return destination && !still_on(*destination, item.target.parent_path());
    };
    for (const ParkingItem& item : ready) {
        ++current;
        if (on_progress) on_progress(current, total, item);
        // Asked right before the file is placed.
        if (gone(item)) {
            stop = RunStop{destination->name, total - current + 1};
            break;
        }
        const std::string source = item.source.string(), target = item.target.string();
        std::optional<std::string> digest;
        try {
            std::optional<std::string> expected;
            if (run.guard) expected = run.guard(item);
            // The folders made for the target go with its begin line, so that
            // undo can remove them again.
            std::vector<std::string> lines;
            for (const fs::path& made : create_folders(item.target.parent_path())) lines.push_back(folder_line(made));
            lines.push_back(begin_line({item.id, source, target, run.kind, now_iso()}));
            manifest.record_lines(lines);
            crash_point("parking-after-begin");
            digest = move_file(item.source, item.target, true, expected);
            // A rename moved the very file the guard read from disk.
            if (!digest) digest = expected;
        } catch (const OSError& e) {
            if (gone(item)) {
                stop = RunStop{destination->name, total - current + 1};
                break;
            }
            parking_logger().warning(with_arguments(run.warning, source, target, e.message()));
            manifest.record_failure({item.id, source, target, e.kind() + ": " + e.message(), now_iso()});
            ++failed;
            continue;
        }
        crash_point("parking-after-move");
        // Counted only on the drive the plan chose; recovery records the
        // move once the drive is back and the file is found there. Whole
        // there, it is not left for the next run; the end names it.
        if (gone(item)) {
            stop = RunStop{destination->name, total - current};
            stop->copied_unrecorded = 1;
            break;
        }
        manifest.record({item.id, source, target, run.kind, digest, item.size_bytes, now_iso()});
        crash_point("parking-after-move-line");
        relocations.emplace_back(item.id, item.target);
        ++moved;
    }
    if (stop) {
        // The moved files' rows follow at the recovery that finds the drive
        // back: while it is gone their volume and path cannot be told.
        parking_logger().warning(std::string(DESTINATION_GONE) + ": " + stop->drive + "; " +
                                 std::to_string(stop->files_left) + " files left for the next run");
        manifest.set_stop(*stop);
        manifest.close();
        return manifest;
    }
    // The catalogue follows in one write, on the device before the end line:
    // a run cut off before it is relocated by recovery from its move lines.
    crash_point("parking-before-commit");
    if (!relocations.empty() && !run.table.empty()) {
        VolumeCache cache;
        const bool written = write_run_rows(db, [&] {
            for (const auto& [id, path] : relocations) relocate_record(db, run.table, id, path, cache);
        });
        if (!written) {
            // Every file has moved; recovery points the rows at them once it can.
            parking_logger().warning("the catalogue stayed locked at the end of " + manifest.name());
            manifest.close();
            return manifest;
        }
    }
    crash_point("parking-after-commit");
    manifest.finish(moved, failed);
    return manifest;
}

std::pair<int64_t, int64_t> undo_parking(db::Session& db, const Manifest& manifest, const std::string& kind)
{
    if (manifest.run_kind() != kind)
        throw ValueError("not a " + kind + " run: " + manifest.name() + " (" + manifest.run_kind() + ")");
    const UndoResult result = undo(db, manifest);
    return {result.restored, result.failed};
}

}  // namespace keldary::file_ops
