#pragma once
// The move engine: carries out an organise plan file by file with the run's
// manifest as its write-ahead log, points the catalogue at every moved file,
// puts a recorded run back (undo), and settles runs that a crash, a kill or a
// pulled cable cut off (recovery).
//
// Per file: a "begin" line; the rename (both folders synced) or the verified
// copy; the "move" line; only then the removal of a copied source (its folder
// synced). So at every instant each file is at its source or verified at its
// target, and the manifest names whatever may have happened.
//
// The catalogue follows once, at the end of the run: every relocation is
// written in one short write transaction. A run that copies for hours thus
// never holds the catalogue's write lock the window needs, and a run cut off
// before that commit (a crash, a kill, a database error) leaves rows behind
// their files that recovery relocates from the manifest's move lines. An
// interrupted run needs no resume: once recovered, a new plan simply no
// longer holds what moved.
#include "domain/fileops/manifest.h"
#include "domain/fileops/organizer.h"
#include "domain/fileops/volume_cache.h"

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::file_ops {

// Operation values of move lines written here.
inline constexpr const char* OP_RENAME = "rename";
inline constexpr const char* OP_COPY_VERIFY = "copy_verify";
inline constexpr const char* OP_COMPANION = "companion";
// A hard link a copying run made below its output: the raw file keeps its name.
inline constexpr const char* OP_HARDLINK = "hardlink";

// The failure of a run (or of its files) whose archive disk was unplugged.
inline constexpr const char* ARCHIVE_NOT_CONNECTED = "the archive volume is not connected";

// Failed-line reasons of a move that cannot stand: it is done only when its
// source is gone because the run removed it, so a verified copy whose source
// stays (or whose source's volume went away) is removed again.
inline constexpr const char* SOURCE_NOT_REMOVED =
    "the source could not be removed after its verified copy, so the copy was taken back";
inline constexpr const char* SOURCE_VOLUME_GONE =
    "the source's volume was disconnected during the move, so the copy was taken back";
// The source's size or modification time is not what the plan saw.
inline constexpr const char* SOURCE_CHANGED_SINCE_PLAN = "the file changed after the plan was made; plan again";
// A symbolic link is never moved: renamed into another folder a relative link
// points elsewhere, copied it would leave its file in two places and come
// back from an undo as a file of its own. It stays where it is.
inline constexpr const char* SOURCE_IS_LINK = "the file is a symbolic link, which stays where it is";

// Failed-line reasons of recovery.
inline constexpr const char* INTERRUPTED_BEFORE_MOVE = "interrupted before the move";
inline constexpr const char* INTERRUPTED_DIFFERENT_TARGET = "interrupted: a different file stands at the target";
inline constexpr const char* INTERRUPTED_NOWHERE = "interrupted: the file is at neither its source nor its target";

// The catalogue table whose rows a run kind's "frame_id" names ("frame",
// "pipeline_artifact" for offload runs), empty for kinds that change no row.
std::string record_table_for(const std::string& run_kind);

// Moves one file, never overwriting: a rename on one volume (both folders
// synced), otherwise a verified copy and then removal of the source; when the
// source cannot be removed, or its volume went away meanwhile, the copy is
// removed again and OSError gives SOURCE_NOT_REMOVED or SOURCE_VOLUME_GONE
// (a file never stays in both places as though moved). Returns
// the digest when the file was copied and verify was asked; every copy is
// verified either way. FileExistsError "target already exists: <target>",
// OSError "copy did not verify: <source>", or the platform's error. With an
// expected digest a copy whose source no longer has it is refused before it
// is published (copy_verified); a rename is the caller's to check.
std::optional<std::string> move_file(const std::filesystem::path& source, const std::filesystem::path& target,
                                     bool verify = true,
                                     const std::optional<std::string>& expected_digest = std::nullopt);

// Makes the folder and those above it that are missing (each synced into its
// parent) and returns the ones it made, outermost first: a run records them
// so that its undo can remove them again.
std::vector<std::filesystem::path> create_folders(const std::filesystem::path& dir);

// (current, total, move), before the file is touched, on the caller's thread.
using MoveProgress = std::function<void(int64_t, int64_t, const PlannedMove&)>;

// The caller's own catalogue changes of a run, written inside the run's one
// end-of-run write transaction after the relocations (which it can read): they
// commit together with them or not at all. It receives the run's manifest
// (every move line written) or, for an undo, the manifest being put back.
using OnCommit = std::function<void(db::Session&, const Manifest&)>;

// Runs the plan. The session's open transaction is committed, and all
// relocations are committed together in one write transaction after the last
// file; a database error rolls them all back and ends the run without its end
// line (what was moved stays recorded; recovery relocates it and keeps it
// undoable). OSError before any file is touched when the manifest cannot be
// created, or "the archive volume is not connected: <mount>" when the
// archive's catalogued disk is not mounted (a failed line for each file
// after it goes mid-run). An error thrown by on_commit rolls the relocations
// back as a database error does. A catalogue whose writer lock another
// connection holds is waited for (several busy waits, on the run's thread);
// when it stays locked, the run returns its manifest without the end line:
// every file has moved and is recorded, and the next recovery writes the rows
// (catalogue_follows_later tells the caller so).
Manifest execute_plan(db::Session& db, const OrganisePlan& plan, const MoveProgress& on_progress = {},
                      const std::string& kind = ORGANISE, const OnCommit& on_commit = {});

// Points a catalogue row at its file's new place: storage location, relative
// path, file name and the file's modification time. A row gone is no error.
void relocate_record(db::Session& db, const std::string& table, int64_t id, const std::filesystem::path& new_path,
                     VolumeCache& cache);

// The closing catalogue write of a run: commits what the session holds, runs
// body in one write transaction and commits it, leaving an idle transaction
// open. A writer lock another connection holds is waited for, several busy
// waits long; false when it stayed locked (or the thread's job was asked to
// stop): nothing of body stays, and the run leaves its rows to recovery.
// Other database errors are thrown.
bool write_run_rows(db::Session& db, const std::function<void()>& body);

// Whether a run's manifest returned by execute_plan (or run_parking) still
// waits for its catalogue rows: the catalogue stayed locked at its end.
bool catalogue_follows_later(const Manifest& manifest);

struct UndoResult {
    int64_t restored = 0;
    int64_t failed = 0;
    // The files are back but the catalogue stayed locked: its rows follow at
    // the next recovery (from the undo's journal, kept for it).
    bool catalogue_pending = false;
};

// Puts a recorded run back, newest operation first, through a locked journal
// "<manifest>.undoing": renames on one volume in groups that share their
// syncs, as the run made them, copies back one by one, verified (a copy whose
// source stays is taken back, as in a run), and then removes the folders the
// run made that are empty again (never the run's root). A file whose
// size differs from its line, or whose original place is taken, fails; a file
// already back counts as restored, so a retry completes. Writes an "undo"
// manifest only when everything is back. RuntimeError while the run (or
// another undo of it) is still in progress.
// (current, total, line being put back), before the file is touched, on the caller's thread.
using UndoProgress = std::function<void(int64_t, int64_t, const MoveRecord&)>;

// on_commit runs inside the one transaction that writes the rows put back.
UndoResult undo(db::Session& db, const Manifest& manifest, const UndoProgress& on_progress = {},
                const OnCommit& on_commit = {});

struct RecoveryReport {
    int64_t runs_settled = 0;  // manifests given their "recovered" line or journals removed
    int64_t runs_pending = 0;  // left for later: a volume is offline
    int64_t operations_settled = 0;
    int64_t records_relocated = 0;
    // Manifests left untouched for the user, each with why (a damaged line
    // names the file and the line number).
    std::vector<std::string> problems;
};

// Settles every manifest without an end line whose lock is free, and every
// abandoned undo journal: the last operation is decided from the disk, partial
// files are removed, catalogue rows still naming a moved file's source follow
// it, and a "recovered" line is appended. A manifest without its run line
// (left empty by an older version) and a hidden manifest never named (a kill
// while it was made) are removed; a damaged one is left untouched and named in
// the report's problems. Idempotent; runs at start and before
// every plan, run and undo. Rows of a quarantine run that recovery relocates
// get their quarantine time in the same transaction (a restore run's, and
// those an undo journal puts back, lose it), as the run itself would have.
RecoveryReport recover_interrupted_runs(db::Session& db);

}  // namespace keldary::file_ops

Q_DECLARE_METATYPE(keldary::file_ops::Manifest)
Q_DECLARE_METATYPE(keldary::file_ops::UndoResult)
