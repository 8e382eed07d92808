#pragma once
// The run history's summary of a manifest without reading the manifest again.
// A settled manifest (its last line an "end" or "recovered" line, nobody
// holding its lock) never changes: no run appends to it and recovery passes
// over it. Its summary is therefore kept, in memory and in a small file in the
// "summaries" folder beside the manifests, and re-read only while the
// manifest's size and modification time are still the ones it was made from.
//
// The summary file is derived data: it is written under a temporary name and
// renamed into place (a reader sees a whole file or none) but never synced.
// A power cut can leave it missing, empty or torn; such a file fails to parse
// or does not name the manifest's size and time, and the summary is made
// again from the manifest's text. A manifest still being written, or cut off
// and waiting for recovery, never gets one; were it to change anyway, its size
// and time would no longer match.
#include "domain/fileops/manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keldary::file_ops {

// summarise_manifest(path), answered from the kept summary when the manifest
// is settled and unchanged since. Throws what summarise_manifest throws. A
// summary that cannot be written (a read-only folder) is only not kept.
ManifestSummary run_summary(const std::filesystem::path& manifest);

// Where the summary of a manifest is kept.
std::filesystem::path summary_path(const std::filesystem::path& manifest);

// Forgets the summaries and run lines kept in memory (the files stay): what
// a new start of the program sees.
void forget_kept_summaries();

// What the run history needs of a manifest's run line. A run line is written
// once, before the manifest appears under its name, and never changes, so it
// is kept in memory (by name and inode) and read once per program.
struct RunHead {
    std::filesystem::path path;
    std::string kind;  // the file-name prefix it was listed under
    std::string run_kind;
    std::optional<int64_t> sequence;
    std::string undoes;  // an "undo" run: the manifest it put back
};

// The manifests of the folder (manifest_dir() when absent) whose name begins
// with one of the kinds and "-", with their run lines, in no particular
// order; one listing of the folder, and the run lines not yet kept read.
// A manifest whose run line cannot be read is passed over (and logged).
std::vector<RunHead> list_run_heads(const std::vector<std::string>& kinds,
                                    const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace keldary::file_ops
