#pragma once
// Processing output beside the frames: stacks, calibrated and registered
// intermediates, drizzle data, exports, previews and editor documents. They are
// recognised by suffix and name, never counted as raw data, and recorded in
// `pipeline_artifact` in two phases: a stock-taking phase that only reads
// directory entries and always finishes, and a describing phase that opens the
// files, can be stopped, and commits as it goes. Every artifact is then routed
// to a project through the object aliases; no project is ever created here.
#include "db/models.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::processing_output {

inline const std::string KIND_STACK = "stack";
inline const std::string KIND_INTERMEDIATE = "intermediate";
inline const std::string KIND_PREVIEW = "preview";
inline const std::string KIND_DOCUMENT = "document";

// The only suffixes claimed (lower case, with the dot) and the kind each stands for.
const std::map<std::string, std::string>& suffix_kinds();
// Suffixes that are given a pipeline stage and a configuration signature.
inline const std::vector<std::string> PIPELINE_FORMATS{".xisf", ".xdrz"};
inline const std::vector<std::string> STACK_MARKERS{"master", "stack", "integrat", "drizzle",
                                                    "result", "final", "mosaic"};
inline const std::vector<std::string> PREVIEW_MARKERS{"thn", "thumb", "preview", "snapshot"};
inline const std::string NAMED_LIKE_STACK = "named like a stack";
inline const std::string NAMED_LIKE_PREVIEW = "named like a preview";
// Added by the routing, always kept last in the evidence list.
inline const std::string INHERITED = "project taken from the rest of this pipeline run";

inline constexpr int64_t LOG_EVERY = 250;
inline constexpr int64_t COMMIT_EVERY = 250;

struct Classification {
    std::string kind;
    std::vector<std::string> evidence;

    bool operator==(const Classification&) const = default;
};

// One file the scan found: its absolute path, its canonical volume-relative
// path and what it was recognised as.
struct ProcessingEntry {
    std::filesystem::path path;
    std::string relative_path;
    Classification classification;
};

// What one recording pass found and did.
struct ArtifactTally {
    int64_t added = 0;
    int64_t unchanged = 0;
    int64_t backfilled = 0;
    int64_t described = 0;
    int64_t skipped = 0;
    bool stopped = false;
    int64_t bytes_seen = 0;
    std::map<std::string, int64_t> by_kind;
    std::map<std::string, int64_t> by_stage;

    void count(const std::string& kind, int64_t size)
    {
        by_kind[kind] += 1;
        bytes_seen += size;
    }
    // Every file handed in, summed over the kinds.
    int64_t files() const
    {
        int64_t n = 0;
        for (const auto& [k, v] : by_kind) n += v;
        return n;
    }
};

using FileCallback = std::function<void(int64_t index, int64_t to_open, const std::string& path)>;
using StopTest = std::function<bool()>;

// What a non-FITS file beside the frames is; absent for every suffix that is
// not claimed (text files, logs, sequence definitions).
std::optional<Classification> classify_file(const std::filesystem::path& path);

// Records the entries in walk order: takes stock of all of them without
// opening anything and commits, then opens and describes the new and changed
// ones, committing every COMMIT_EVERY files, until done or asked to stop; then
// routes every artifact to its project and flushes (the caller commits that).
// Every entry is a file of its own, two whose paths differ only in letter
// case included: each keeps the row of its exact path, and an entry without
// one takes a row whose path folds alike only when no other entry names that
// row and the volume folds case (volume_folds_case), the row was written with
// Windows separators, or the row's own file is gone (renamed in letter case).
ArtifactTally record(db::Session& db, const db::StorageLocation& location, const std::vector<ProcessingEntry>& entries,
                     std::optional<int64_t> scan_root_id, const std::string& scanned_at,
                     const FileCallback& on_file = {}, const StopTest& should_stop = {}, bool skip_xisf = false,
                     bool volume_folds_case = false);

// The project a raw OBJECT text routes to: an alias of exactly that text, else
// the project named like its normalised form; never creates one. The cache is
// shared across one pass and keeps absent answers too.
std::optional<int64_t> resolve_project_id(db::Session& db, const std::optional<std::string>& raw_object,
                                          std::map<std::string, std::optional<int64_t>>& cache);

// Re-resolves the project of every artifact in the catalogue, letting
// artifacts without an OBJECT of their own follow the single project of their
// pipeline run; returns how many changed. Flushes, never commits.
int64_t reroute_projects(db::Session& db);

// Test seam: called with every file the scan or this pass is about to open
// (headers, checksums, XISF headers, run logs). Empty to stop observing.
using OpenObserver = std::function<void(const std::filesystem::path&)>;
void set_open_observer(OpenObserver observer);
void note_open(const std::filesystem::path& path);
// The same with the path as text: the path object is made only where observed.
void note_open(const std::string& path);

}  // namespace keldary::processing_output
