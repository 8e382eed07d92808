#pragma once
// The one definition of raw data that every count of frames carries. A
// processed FITS file stays a frame row marked by its processing origin; an
// auxiliary exposure (snapshot, framing test) stays a raw light marked by its
// capture purpose. The conditions are SQL over the frame table (optionally
// qualified by a table alias) for the caller to combine with its own; they hold
// no outside values, so they need no binds. It sits beside the schema because
// every domain concern counts frames with it, from target names up.
#include <optional>
#include <string>

namespace keldary::selections {

// processing_origin IS NULL
std::string raw_frames_only(const std::string& alias = {});
// frame_type = 'light' AND processing_origin IS NULL
std::string all_raw_lights(const std::string& alias = {});
// all raw lights whose purpose is absent or "science": project exposure
std::string raw_lights(const std::string& alias = {});
// all raw lights whose purpose is "auxiliary"
std::string auxiliary_lights(const std::string& alias = {});

// The processing origin of a frame whose file holds less data than its header
// declares (still being written, or cut short). Like every origin it keeps the
// frame out of each count of raw data; unlike the others it says nothing about
// how the image was made, so a rescan that finds the file whole reads it anew.
inline constexpr const char* INCOMPLETE_ORIGIN = "incomplete";
// processing_origin = 'incomplete'
std::string incomplete_frames(const std::string& alias = {});
// processing_origin IS NOT NULL AND NOT incomplete: processed output
std::string processed_frames(const std::string& alias = {});

// The per-row tests, on the three columns they read.
bool is_incomplete(const std::optional<std::string>& processing_origin);
bool is_artifact(const std::optional<std::string>& processing_origin);
bool is_project_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin,
                      const std::optional<std::string>& capture_purpose);

// The same tests on any loaded frame record with those fields.
template <class Frame>
bool is_artifact(const Frame& frame)
{
    return is_artifact(frame.processing_origin);
}
template <class Frame>
bool is_project_light(const Frame& frame)
{
    return is_project_light(frame.frame_type, frame.processing_origin, frame.capture_purpose);
}

}  // namespace keldary::selections
