// Recovery: settles the runs (and undos) a crash, a kill or a pulled cable
// cut off, from their manifests and journals.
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
