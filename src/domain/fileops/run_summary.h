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

#include <filesystem>

namespace keldary::file_ops {

// summarise_manifest(path), answered from the kept summary when the manifest
// is settled and unchanged since. Throws what summarise_manifest throws. A
// summary that cannot be written (a read-only folder) is only not kept.
ManifestSummary run_summary(const std::filesystem::path& manifest);

// Where the summary of a manifest is kept.
std::filesystem::path summary_path(const std::filesystem::path& manifest);

// Forgets the summaries kept in memory (the files stay): what a new start of
// the program sees.
void forget_kept_summaries();

}  // namespace keldary::file_ops
