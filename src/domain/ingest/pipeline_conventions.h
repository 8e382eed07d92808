#pragma once
// Batch-preprocessing conventions: which step a file of a PixInsight batch
// preprocessing run belongs to (its step folder), which acquisition
// configuration it was made from (its group name) and how many frames went
// into a master (the run's log). Pure text and file reading.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::pipeline {

inline const std::string STAGE_CALIBRATED = "calibrated";
inline const std::string STAGE_COSMETIZED = "cosmetized";
inline const std::string STAGE_DEBAYERED = "debayered";
inline const std::string STAGE_REGISTERED = "registered";
inline const std::string STAGE_MASTER = "master";
inline const std::vector<std::string> INTERMEDIATE_STAGES{STAGE_CALIBRATED, STAGE_COSMETIZED, STAGE_DEBAYERED,
                                                          STAGE_REGISTERED};
inline const std::vector<std::string> STAGES{STAGE_CALIBRATED, STAGE_COSMETIZED, STAGE_DEBAYERED, STAGE_REGISTERED,
                                             STAGE_MASTER};

// Sort key of a stage: its place in STAGES, absent or unlisted stages last.
int stage_order(const std::optional<std::string>& stage);
// The stage a step folder name stands for (compared in lower case), if any.
std::optional<std::string> stage_of_folder(const std::string& folder_name);

// The stage of the innermost step folder among the path's folders.
std::optional<std::string> stage_of(const std::string& relative_path);
// The folders above the innermost step folder joined with "/" (the empty text
// when the step folder comes first); absent without a step folder.
std::optional<std::string> pipeline_root(const std::string& relative_path);
// The "logs" folder beside the innermost step folder above the file, when it exists.
std::optional<std::filesystem::path> log_directory(const std::filesystem::path& path);

// "light|bin1|3840x2160|exp60.0|filtHa" from a group name, absent for a name
// that does not describe a configuration.
std::optional<std::string> config_signature(const std::string& name);
// From the file's own name without suffix, else from the folder holding it.
std::optional<std::string> signature_for(const std::string& relative_path);
// "Light · Ha · 60.0 s · 3840x2160 · bin 1"; "-" for none.
std::string describe_signature(const std::optional<std::string>& signature);

// Master file name -> number of frames integrated, read from one run log; an
// unreadable log gives an empty mapping.
std::map<std::string, long long> master_frame_counts(const std::filesystem::path& log_path);

}  // namespace keldary::pipeline
