#pragma once
// Copies of the catalogue in the data folder's "backups": taken with VACUUM
// INTO on a connection of the engine (one consistent point in time, write-ahead
// log folded in), verified by comparing every table's row count and by
// SQLite's integrity check of the copy itself, pruned to five per kind, and
// put back by a restore. The folder's content is the only
// record: a copy's name says when it was taken and of which kind, and a small
// file beside it ("<copy>.checked") that its last check found it sound.
//
// Every check of a copy, and every count, ends within moments of the calling
// thread's stop flag (StopStatementsWhen) being set, raising CopyCheckStopped.
#include "base/errors.h"
#include "base/timeutil.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {

class Engine;
class Connection;

inline constexpr const char* ROUTINE = "routine";
inline constexpr const char* MIGRATION = "migration";
// Marks a database a restore put aside ("replaced-<stamp>.sqlite3") in listings.
inline constexpr const char* REPLACED = "replaced";
// Taken right before a removal from the catalogue or a reset, to undo it.
inline constexpr const char* SAFETY = "safety";
// Made when the user asks for one ("Copy now"), so that the weekly copies
// stay the ones the start made.
inline constexpr const char* ON_REQUEST = "manual";
inline const std::vector<std::string> KINDS = {ROUTINE, MIGRATION, SAFETY, ON_REQUEST};
inline constexpr int KEEP = 5;
inline constexpr int INTERVAL_DAYS = 7;
// Beside a copy whose last check found it sound: when, and the file's size
// and modification time then.
inline constexpr const char* kCheckRecordSuffix = ".checked";

// A check or count stopped because its thread was asked to stop: nothing was
// found out about the copy.
KELDARY_DEFINE_ERROR(CopyCheckStopped, RuntimeError)

using RowCounts = std::map<std::string, int64_t>;

// Whether a stored copy is sound in itself (SQLite's integrity check of the
// copy's own pages) and how it compares with the database that is open now.
// Counting rows alone cannot tell a damaged copy: its tables may still count.
struct SnapshotCheck {
    int64_t missing_rows = 0;
    int64_t extra_rows = 0;
    std::vector<std::string> missing_tables;  // sorted
    bool empty = false;
    std::optional<std::string> error;
    // What the copy's integrity check found; absent when it found nothing.
    std::optional<std::string> damage;
    // False when the open database could not be read to compare with: only
    // the copy's own soundness is known.
    bool compared = true;

    // More rows than now is sound (a copy from before a reset); fewer is not.
    bool suspicious() const
    {
        return (error && !error->empty()) || damage || !missing_tables.empty() || missing_rows > 0 || empty;
    }
};

// One stored copy, or a database kept by a restore (kind REPLACED).
struct Snapshot {
    std::filesystem::path path;
    std::string kind;
    std::chrono::sys_seconds taken_at;
    std::uintmax_t size_bytes = 0;
    std::optional<SnapshotCheck> check;
    // Its last check found it sound, and the file has not changed since.
    bool sound_recorded = false;

    bool replaced() const { return kind == REPLACED; }
    // Age in (fractional) days from taken_at to now.
    double age_days() const;
};

// The copies folder ("backups" in the data folder), created when missing.
std::filesystem::path backup_dir();

// Stored copies of one kind (or of every kind, then with the databases kept
// by restores), newest first, without checks.
std::vector<Snapshot> snapshots(const std::optional<std::string>& kind = std::nullopt);
// The same list, each checked against the database the engine opens.
std::vector<Snapshot> inspect_snapshots(Engine& engine, const std::optional<std::string>& kind = std::nullopt);

// Row counts of every table (SQLite's own left out) on a connection.
RowCounts count_rows(Connection& conn);
// Row counts of a database file opened read-only; throws on failure.
RowCounts count_rows_of_file(const std::filesystem::path& file);
// Compares the open database's counts (source) with a copy's.
SnapshotCheck compare_counts(const RowCounts& source, const RowCounts& copy);
// Checks a copy file: its integrity first (`damage`), then its counts against
// the given ones; failures end up in `error`. Without counts the copy's own
// soundness alone is checked (`compared` false).
SnapshotCheck check_snapshot(const std::filesystem::path& file, const RowCounts& source);
SnapshotCheck check_snapshot(const std::filesystem::path& file);
// SQLite's integrity check of the database on conn (quick_check, or the
// thorough integrity_check that also compares every index with its table):
// absent when it passes, else its first findings joined by "; ".
std::optional<std::string> integrity_problem(Connection& conn, bool thorough = false);

// The record of a copy's last sound check: written after a check found the
// copy sound (right after a copy is written, and when a check is asked for),
// removed when one found it damaged or unreadable. recorded_sound is true
// only while the copy's size and modification time are those recorded.
std::filesystem::path check_record_path(const std::filesystem::path& copy);
void record_sound(const std::filesystem::path& copy);
void forget_check(const std::filesystem::path& copy);
bool recorded_sound(const std::filesystem::path& copy);

// Whether a copy of the kind is due: no copy recorded sound, or the newest
// one is at least interval_days old. Reads the copies folder only, never a
// database: it is decided at every start.
bool due(Engine& engine, const std::string& kind = ROUTINE, int interval_days = INTERVAL_DAYS);
// Takes and verifies one copy now. Throws ValueError (unknown kind), OSError
// (no free name), DatabaseError (VACUUM failed) or RuntimeError (counts
// differ); a copy that failed is removed. The copy is written under a name
// the listing never shows and takes a copy's name only once it is whole,
// checked and on its disk.
Snapshot take(Engine& engine, const std::string& kind = ROUTINE);
// Clears what copies cut short (a power loss, a killed process) left in the
// copies folder: the files copies were being written into, unless one is
// still being written, with what SQLite left beside them, and copies' names
// with a journal beside them or nothing in them (left by earlier versions,
// which wrote a copy under its name). Returns the removed paths; each is
// logged. take_if_due runs it first, so every start does.
std::vector<std::filesystem::path> clear_cut_short_copies();
// Deletes all but the newest `keep` copies of each kind, and the journals that
// failed copies left without their copy; returns the deleted paths.
std::vector<std::filesystem::path> prune(int keep = KEEP);
// The routine copy at start: takes and prunes when due. Never throws; absent
// when nothing was due or the copy failed (logged).
std::optional<Snapshot> take_if_due(Engine& engine, const std::string& kind = ROUTINE,
                                    int interval_days = INTERVAL_DAYS);
// The same; a failure is also handed back in `failure` (when given), so the
// window can tell the user that the copy was not made, and why.
std::optional<Snapshot> take_if_due(Engine& engine, std::exception_ptr* failure, const std::string& kind = ROUTINE,
                                    int interval_days = INTERVAL_DAYS);

// The copy before a schema upgrade, for the migration runner: takes a
// "migration" copy of the database, verifies and prunes, and logs
// "database copied to <path> before migrating". Never throws: a failure is
// logged as "could not copy the database before migrating" and absent returned.
// The engine form copies on the engine's connection; the path form opens one
// connection of its own (for use before an engine exists).
std::optional<std::filesystem::path> take_migration_copy(Engine& engine);
std::optional<std::filesystem::path> take_migration_copy(const std::filesystem::path& database);

// For the migration runner's pre-upgrade hook: takes a verified "migration"
// copy, prunes, and returns its path; throws on failure (the runner logs).
std::filesystem::path take_and_prune_migration_copy(Engine& engine);
// Installs take_and_prune_migration_copy as the runner's pre-upgrade hook.
void install_migration_copy_hook();

// Puts a copy back in place of the database file (the user's catalogue when
// absent) and returns where the replaced database was kept. The caller has
// closed the process-wide engine. Refuses a copy that does not open or fails
// PRAGMA quick_check, and a database another connection still holds; the
// replaced database's write-ahead log is folded in before it is put aside,
// and the copy is written beside the target and renamed into place, so the
// catalogue path never holds a partly written file.
std::filesystem::path restore(const Snapshot& snapshot,
                              const std::optional<std::filesystem::path>& database = std::nullopt);

// Reads a copy's name: kind and time, or absent when it is no copy's name.
std::optional<Snapshot> parse_snapshot_name(const std::filesystem::path& path);

}  // namespace keldary::db
