#pragma once
// The folder scan: walks one capture folder and writes what it finds into the
// catalogue. Every FITS file becomes a frame row described by its header, the
// frames read by one scan are grouped into capture blocks and projects, new
// filter names get definition rows, unreadable files are recorded, and the
// processing output lying beside the frames is handed to the processing-output
// pass. Incremental: a file whose path, size and modification time are already
// catalogued is never opened again. Nothing on disk is created or changed.
//
// Unlike ordinary domain functions the scan commits by itself: once after the
// frames are written (a stop or an error before that leaves the catalogue as
// it was), and again while processing output is recorded.
#include "base/errors.h"
#include "db/models.h"
#include "domain/ingest/processing_output.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::scanner {

inline const std::vector<std::string> FITS_SUFFIXES{".fit", ".fts", ".fits"};
// Frame types that never belong to a project (the shared calibration pool).
inline const std::vector<std::string> POOL_FRAME_TYPES{"dark", "bias"};
// Frame types that take the project of their night when their own group has none.
inline const std::vector<std::string> SESSION_BOUND_FRAME_TYPES{"flat", "dark_flat"};

// What the processing-output pass found and did, and how it recognises files.
using processing_output::ArtifactTally;
using processing_output::Classification;
using processing_output::ProcessingEntry;

// Why the walk left an entry out. Reading a pipe would block the scan, a
// device or socket holds no frame, and a link to a folder is not followed (it
// may lead back up the tree or onto another volume).
enum class SkipKind {
    NamedPipe,
    Socket,
    DeviceNode,
    UnreadableFolder,  // detail: the system's message
    PathTooLong,       // the path is past what the system can open (PATH_MAX)
    FolderLink,
    BrokenLink,
    OtherType,
};

// An entry the walk found and did not take up (one that an ignore rule covers
// is the user's choice and is not one of them).
struct SkippedEntry {
    std::string path;  // as the walk found it
    SkipKind kind = SkipKind::OtherType;
    std::string detail;
    bool operator==(const SkippedEntry&) const = default;
};

// The English reason, for the log and below the interface (the window words
// the kind itself).
std::string skip_reason_text(const SkippedEntry& entry);

// What one scan did; the window words it.
struct ScanResult {
    std::optional<int64_t> scan_root_id;
    int64_t files_seen = 0;
    int64_t frames_added = 0;
    int64_t frames_updated = 0;
    int64_t frames_unchanged = 0;
    int64_t dark_flats_reclassified = 0;
    int64_t projects_created = 0;
    int64_t sessions_created = 0;
    std::vector<std::string> filters_discovered;
    std::vector<std::pair<std::string, std::string>> unreadable;  // (path, error text) in walk order
    std::vector<SkippedEntry> skipped;                            // in walk order
    ArtifactTally artifacts;
    bool stopped = false;
    bool stopped_before_writing = false;  // set by the scan worker only
};

// The chosen root lies under an ignore rule; the message is the root's
// volume-relative path.
class IgnoredScanPathError : public ValueError {
public:
    IgnoredScanPathError(std::string relative_path, db::IgnoredPath rule)
        : ValueError("IgnoredScanPathError", relative_path), relative_path_(std::move(relative_path)),
          rule_(std::move(rule))
    {}
    const std::string& relative_path() const { return relative_path_; }
    const db::IgnoredPath& rule() const { return rule_; }

private:
    std::string relative_path_;
    db::IgnoredPath rule_;
};

// A stop was asked while headers were being read: nothing of the scan is kept.
class ScanStopped : public KeldaryError {
public:
    ScanStopped(int64_t read, int64_t total)
        : KeldaryError("ScanStopped",
                       "stopped after reading " + std::to_string(read) + " of " + std::to_string(total) + " files"),
          read_(read), total_(total)
    {}
    int64_t read() const { return read_; }
    int64_t total() const { return total_; }

private:
    int64_t read_;
    int64_t total_;
};

// (current, total, path), called before the file named is opened.
using ProgressCallback = std::function<void(int64_t, int64_t, const std::string&)>;
using StopTest = std::function<bool()>;

// Test seam: observes every file the scan is about to open (headers,
// checksums, processing output, run logs).
using processing_output::set_open_observer;

// ---- The scan

// `walk_should_stop` ends the walk of the tree between two folders (a listing
// of minutes on a slow share); it is called from the walking threads, so it
// must be safe from any thread (a stop flag's load). Absent, the walk runs to
// its end and `should_stop` is first asked in the read.
ScanResult scan_folder(db::Session& db, const std::filesystem::path& root, bool compute_hashes = false,
                       bool skip_xisf = false, const ProgressCallback& on_progress = {},
                       const StopTest& should_stop = {}, const StopTest& walk_should_stop = {});

// ---- Pieces, exposed for tests

struct WalkedFile {
    // The full path as text: a path object keeps every name of the path apart,
    // several times the memory, and a walk of a large archive holds one per file.
    std::string path;
    std::string relative_path;  // canonical, volume-relative
    bool is_fits = false;
};

// The tree below root, top-down, folders and files each in case-folded name
// order, links to folders not entered; files and folders lying in the tree of
// one of ignored_paths are left out.
// Entries left out for another reason than an ignore rule go to skipped, in
// walk order, when it is given. A stop asked for ends the walk between two
// folders with ScanStopped; should_stop is called from the walking threads.
std::vector<WalkedFile> iter_files(const std::filesystem::path& root, const std::string& root_relative,
                                   const std::vector<std::string>& ignored_paths,
                                   std::vector<SkippedEntry>* skipped = nullptr, const StopTest& should_stop = {});
// Test seam: called on the walking thread before each folder is listed, with
// the folder and the walk's stop test (a listing that takes as long as a test
// wants). Only tests set it.
using ListingHook = std::function<void(const std::string& folder, const StopTest& should_stop)>;
void set_listing_hook(ListingHook hook);
// Whether the volume the files lie on folds letter case (FAT, exFAT, SMB
// shares and the like): asked of the volume itself with a walked file's name
// in another case. False when no walked name has a letter to change.
bool volume_folds_case(const std::vector<WalkedFile>& walked);
// Test seam: false makes the walk ignore the entry types the directory
// listing reports and ask for each entry, as on file systems that report none.
void set_walk_trusts_entry_types(bool trust);
// Whether a scan rebuilds the widest frame indexes after writing its frames
// instead of growing them frame by frame, and sets the file-name index's idle
// insert trigger aside meanwhile: by itself (Auto) when it adds many frames
// against what the catalogue holds (the trigger: more than a few frames).
// Test and benchmark seam.
enum class IndexRebuild { Auto, Always, Never };
void set_index_rebuild(IndexRebuild choice);
// Whether a new frame whose capture block and project are settled before the
// read ends is written then (the default), or every frame after the read.
// Test and benchmark seam.
void set_frames_written_while_read(bool early);
// How many threads read the headers of new and changed files while the scan
// goes on through the walk in order: 0 (the default) lets the scan choose by
// the processors it may use and the files it has to read; 1 reads every
// header on the scan's own thread. Test and benchmark seam.
void set_header_readers(int readers);
// Whether the lower-cased last suffix of the name is a FITS suffix.
bool is_fits_name(const std::string& file_name);
// The LIKE pattern narrowing the known-frame query to the root's subtree
// (escape character "/"); absent when the whole location must be read.
std::optional<std::string> subtree_pattern(const std::string& root_relative);
std::string escape_like(const std::string& text);

}  // namespace keldary::scanner
