#pragma once
// Run manifests: one JSON-lines file per run that moves, copies, links or
// removes the user's files, in the data folder's "manifests". The manifest is
// the run's write-ahead log: before a file operation starts, a "begin" line
// names it; when it has completed, a "move" line, or a "failed" line when it
// did not; when the run has gone through everything, an "end" line. Each line
// is one write() followed by fdatasync (a run may leave out the sync of a
// line recovery can do without, which the next synced line carries), so after
// a crash or a pulled cable the manifest names every operation that may have
// happened, and recovery can settle the ones that were cut off. A line that
// cannot be written whole (a full disk) is cut off again before the error
// reaches the writer. A running run holds an advisory lock on its
// manifest, which is how recovery tells it from an abandoned one.
//
// Readers that only list or count pass over the kinds they do not know
// ("begin", "recovered", "folder"). What puts files back or settles them
// does not: the run line names the format it was written in
// ("format_version", absent in manifests written before it existed, which
// read as format 1), and an undo or a recovery refuses a manifest of a
// newer format, or holding a line of a kind it does not know, as a whole
// (check_known_format), rather than put back part of a run. A last line that is not complete JSON is what a cut-off
// write leaves: readers skip it (and log it) and recovery cuts it off before appending. A bad line anywhere else is an
// error naming the file and the line: such a run is listed but never undone, and recovery leaves it alone.
//
// Runs are ordered by the number in their run line's "sequence", one more
// than the greatest any manifest of the folder holds when the run begins: a
// clock set back (a day behind, a wrong time zone) changes the names and the
// times but never which run is the newest. Manifests written before the number
// existed have none; they are older than every numbered run and keep their
// old order (by name) among themselves.
//
// A manifest is first written under a hidden name and appears under its own
// name only with its run line on the device, so no run is ever seen empty.
//
// Paths are file-system bytes. A path that is not valid UTF-8 (a Latin-1 name)
// is written readable in "source"/"target"/"path", with its exact bytes
// percent-escaped in "source_bytes"/"target_bytes"/"path_bytes", which readers
// take first; valid UTF-8 paths are written as they always were.
#include "base/json.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::file_ops {

inline constexpr const char* MANIFEST_SUFFIX = ".jsonl";

// The format this version writes (run line "format_version"). 1: manifests
// without the member; 2: the run line carries "format_version" and "sequence".
inline constexpr int64_t MANIFEST_FORMAT_VERSION = 2;

// The wall clock that names manifests and stamps their run and end lines (the
// system clock when none is set). Tests set one running a day behind.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
void set_manifest_clock(WallClock clock);

// Run kinds: the file-name prefix and the run line's "run_kind".
inline constexpr const char* ORGANISE = "organise";
inline constexpr const char* QUARANTINE = "quarantine";
inline constexpr const char* RESTORE = "restore";
inline constexpr const char* ARCHIVE_BACKUP = "archive-backup";
inline constexpr const char* OFFLOAD = "offload";
inline constexpr const char* DUPLICATES = "duplicates";
inline constexpr const char* STACKING_OUTPUT = "stacking-output";
inline constexpr const char* STACKING_OUTPUT_REMOVAL = "stacking-output-removal";
inline constexpr const char* UNDO = "undo";

// A file operation about to start (written before the file is touched).
struct BeginRecord {
    std::optional<int64_t> frame_id;
    std::string source;
    std::string target;
    std::string operation;
    std::string at;
    bool operator==(const BeginRecord&) const = default;
};

// A completed operation.
struct MoveRecord {
    std::optional<int64_t> frame_id;
    std::string source;
    std::string target;
    std::string operation;
    std::optional<std::string> file_hash;
    std::optional<int64_t> size_bytes;
    std::string at;
    bool operator==(const MoveRecord&) const = default;
};

// An operation that did not happen.
struct FailureRecord {
    std::optional<int64_t> frame_id;
    std::string source;
    std::string target;
    std::string error;
    std::string at;
    // The item's move line stands earlier in the manifest, but the move was
    // taken back (its source could not be removed): that move did not happen.
    bool reverts_move = false;
    bool operator==(const FailureRecord&) const = default;
};

// Every line of a manifest as parsed. A torn last line is left out and noted.
struct ManifestLines {
    std::vector<Json> lines;
    bool torn_tail = false;
    // Bytes up to the end of the last complete line: where recovery cuts.
    std::uintmax_t complete_bytes = 0;
};

// Reads a manifest's lines; throws OSError when it cannot be read and
// ValueError ("line <n> of <file>: ...") when a line other than the last is
// not a JSON object, or a begin, move, failed or folder line lacks its paths.
ManifestLines read_manifest_lines(const std::filesystem::path& path);
// The same over a manifest's text; `name` is the file name errors give.
ManifestLines parse_manifest_text(std::string_view text, const std::string& name);

// Refuses (ValueError, naming the file, and the line where one is at fault) a
// manifest this version cannot act on in full: a run line of a newer
// "format_version", or a line of a kind this version does not know (as a
// newer version may write). Manifests without a version are format 1.
void check_known_format(const ManifestLines& lines, const std::string& name);

// The run's place in the order of runs ("sequence"), absent for a manifest
// written before runs were numbered.
std::optional<int64_t> run_sequence(const Json& run_line);

// A text member of a line; empty when absent or not text.
std::string line_text(const Json& line, const char* key);

// The exact bytes of a path member ("source", "target", "path") of a line:
// its "<key>_bytes" escape when present, else the text. Absent when neither
// is a string or the escape is malformed.
std::optional<std::string> path_member(const Json& line, const char* key);
// Sets a path member: the text when the bytes are valid UTF-8, else a readable
// text and the bytes' escape beside it.
void set_path_member(Json& line, const char* key, const std::string& bytes);

// A run that ended before its last file because the drive it places files
// on went away: the facts of the one sentence that says so. Kept with the
// object the run returns; the lines say what became of each file.
struct RunStop {
    std::string drive;          // the drive as the user knows it (its label, else its mount folder)
    int64_t files_left = 0;     // files the next run still has to place
    bool rows_pending = false;  // the catalogue stayed locked: its rows follow at the next recovery
    // A file whose copy was whole on the drive as it went: neither counted
    // as placed nor left, since its line waits for the drive's return, when
    // recovery finds the copy and records it.
    int64_t copied_unrecorded = 0;
};

class Manifest {
public:
    // Claims a new name in the folder (manifest_dir() when absent) with
    // exclusive creation, the next counter when the name is taken, writes the
    // run line and holds the manifest's lock until finish() or the last copy
    // of this object goes. OSError when the folder is not writable.
    static Manifest create(const std::filesystem::path& root, const std::string& kind = ORGANISE,
                           const Json& further = Json::object(),
                           const std::optional<std::filesystem::path>& folder = std::nullopt);
    // Creates a file of exactly this name (FileExistsError when taken) with
    // the given run line, held and written like a run's manifest: the journal
    // of an undo ("<manifest>.undoing").
    static Manifest create_at(const std::filesystem::path& path, const Json& run_line);
    // Reads the run line only. OSError when unreadable, ValueError when not JSON.
    static Manifest open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    std::string name() const { return path_.filename().string(); }
    const Json& run() const { return run_; }
    std::string run_kind() const;

    // Appending (only on a manifest made by create, while it is written).
    void record_begin(const BeginRecord& begin);
    void record(const MoveRecord& move);
    void record_failure(const FailureRecord& failure);
    // Several line texts (as begin_line, move_line, failed_line make them) in
    // one write and one sync: a group of operations durable at once.
    void record_lines(const std::vector<std::string>& lines);
    // One line text in one write and no sync: the next synced line (a begin
    // line, the end line) takes it to the disk with itself. Only for a line
    // recovery can do without: the outcome of an operation whose begin line
    // is durable and that recovery settles from the files alone (a copying
    // run's copies and links), or a line of a run recovery never reads.
    void record_line_unsynced(const std::string& line);
    void finish(int64_t moved, int64_t failed);
    // Lets go of the lock without an end line (a run ended by an error).
    void close();
    bool writing() const;

    // Move lines of the moves that stand: one a later failed line took back
    // (reverts_move) is left out.
    std::vector<MoveRecord> moves() const;
    std::vector<FailureRecord> failures() const;
    // The folders the run made (its "folder" lines), in the order made.
    std::vector<std::filesystem::path> created_folders() const;

    struct Writer;

    // Set by a run stopped because its destination drive went away.
    void set_stop(RunStop stop) { stop_ = std::move(stop); }
    const std::optional<RunStop>& stop() const { return stop_; }

private:
    std::filesystem::path path_;
    Json run_;
    std::shared_ptr<Writer> writer_;
    std::optional<RunStop> stop_;
};

// The line texts, byte for byte as written.
std::string begin_line(const BeginRecord& begin);
std::string move_line(const MoveRecord& move);
std::string failed_line(const FailureRecord& failure);
std::string end_line(const std::string& finished_at, int64_t moved, int64_t failed);
// A folder the run made for its targets (written with the begin lines that
// need it): undo removes it again once it is empty.
std::string folder_line(const std::filesystem::path& folder);
MoveRecord move_record_from(const Json& line);
// The moves of a manifest's lines that stand (see Manifest::moves).
std::vector<MoveRecord> standing_moves(const std::vector<Json>& lines);
FailureRecord failure_record_from(const Json& line);
BeginRecord begin_record_from(const Json& line);

// Appends one line to a manifest nobody is writing (recovery): one write()
// and fdatasync. A file whose last line is torn is cut back to its last
// complete line first.
void append_line_after_cut(const std::filesystem::path& path, const std::string& line);

// Manifest files whose name begins with kind + "-" and ends with ".jsonl",
// newest run first: by their run lines' "sequence", then (for manifests
// without one, which are older than every numbered run, and for equal
// numbers) greatest name first. Reads each file's run line.
std::vector<std::filesystem::path> list_manifests(const std::string& kind = ORGANISE,
                                                  const std::optional<std::filesystem::path>& folder = std::nullopt);
// File names an "undo" manifest names in "undoes"; unreadable ones passed over.
std::set<std::string> undone_names(const std::optional<std::filesystem::path>& folder = std::nullopt);

// What the run history needs of a manifest, read with a byte scan rather than
// a JSON parse of every line (the history reads every manifest on every
// refresh).
struct ManifestSummary {
    std::string run_kind;
    std::string root;
    int64_t moves = 0;  // moves that stand (see Manifest::moves)
    int64_t failures = 0;
    bool ended = false;
    // A line other than the last is not a JSON object: listed, never undone.
    bool damaged = false;
    // The run line's "sequence" (absent: written before runs were numbered).
    std::optional<int64_t> sequence;
};
ManifestSummary summarise_manifest(const std::filesystem::path& path);
ManifestSummary summarise_manifest_text(std::string_view text, const std::string& name);

// Whether the last complete line is an "end" or "recovered" line: a run
// recovery has nothing left to do for. Reads the tail only.
bool manifest_settled(const std::filesystem::path& path);

}  // namespace keldary::file_ops
