#pragma once
// Figures over the recorded processing output: how the archive's bytes divide
// between raw frames, processed frames and processing files; files and bytes
// per pipeline stage; the masters; and the batch-preprocessing runs whose
// master is done while their intermediate copies are still on disk. Computed
// from the catalogue each time they are asked for; nothing is stored and no
// file is touched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::processing_figures {

struct ArchiveComposition {
    int64_t raw_frames = 0;
    int64_t raw_bytes = 0;
    int64_t processed_frames = 0;
    int64_t processed_bytes = 0;
    int64_t artifact_files = 0;
    int64_t artifact_bytes = 0;

    int64_t total_bytes() const { return raw_bytes + processed_bytes + artifact_bytes; }
    // Raw bytes as a fraction of all bytes; 0.0 for an empty archive.
    double raw_share() const;
};

struct StageSummary {
    std::optional<std::string> stage;  // absent: output outside any pipeline layout
    int64_t files = 0;
    int64_t bytes = 0;

    bool is_master() const;
    bool operator==(const StageSummary&) const = default;
};

// One finished integration.
struct Master {
    std::string file_name;
    std::string relative_path;
    std::optional<std::string> config_signature;
    std::optional<std::string> source_frame_type;
    std::optional<int64_t> frame_count;
    int64_t bytes = 0;

    std::string configuration() const;
};

// One run and configuration whose master exists while intermediates remain.
struct CleanupCandidate {
    std::optional<int64_t> project_id;
    std::optional<std::string> project_name;
    std::string run;
    std::string config_signature;
    std::vector<std::string> master_files;
    std::optional<int64_t> master_frames;
    std::vector<StageSummary> stages;

    std::string configuration() const;
    int64_t files() const;
    // What moving the intermediates off would free; masters are never counted.
    int64_t reclaimable_bytes() const;
};

ArchiveComposition composition(db::Session& db);
std::vector<StageSummary> stage_summary(db::Session& db, std::optional<int64_t> project_id = std::nullopt);
std::vector<Master> masters(db::Session& db, std::optional<int64_t> project_id = std::nullopt);
std::vector<CleanupCandidate> cleanup_candidates(db::Session& db, std::optional<int64_t> project_id = std::nullopt);

}  // namespace keldary::processing_figures
