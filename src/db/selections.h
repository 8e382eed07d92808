#pragma once
// What raw data is, said once for every count of frames. A processed FITS file
// stays a frame row marked by its processing origin; an auxiliary exposure
// (snapshot, framing test) stays a raw light marked by its capture purpose.
//
// Each rule is SQL over a frame row named by the caller: the table `frame`,
// an alias ("f"), a trigger's "new" or "old", or nothing for an unqualified
// column. A leading "+" ("+frame") keeps the planner off an index on the
// columns the rule reads. The conditions hold no outside values, so they need
// no binds. Readers combine the bracketed forms with their own conditions;
// the `_terms` forms are the same conditions unbracketed, for the rollups'
// stored views and triggers, whose texts were written so and must not change.
// Every rule has its C++ twin below, for code that decides on rows in hand:
// a rule changed here changes both, and the catalogue's stored rollups only
// through a revision.
//
// To add a figure to the Overview's capture sums, add its column to the table
// in `capture_rollup.h` (and its terms there, from the rules here); see
// `src/db/DESIGN.md`.
//
// It sits beside the schema because every domain concern counts frames with
// it, from target names up.
#include <optional>
#include <string>

namespace keldary::selections {

// frame_type = 'light' AND processing_origin IS NULL
std::string raw_light_terms(const std::string& row = {});
// (capture_purpose IS NULL OR capture_purpose = 'science')
std::string science_purpose(const std::string& row = {});
// capture_purpose = 'auxiliary'
std::string auxiliary_purpose(const std::string& row = {});
// raw_light_terms AND science_purpose: a raw science light, unbracketed
std::string raw_science_light_terms(const std::string& row = {});
// analysis_status = 'included': nothing ruled the frame out
std::string included_terms(const std::string& row = {});

// (processing_origin IS NULL)
std::string raw_frames_only(const std::string& row = {});
// (frame_type = 'light' AND processing_origin IS NULL): raw lights of any purpose
std::string all_raw_lights(const std::string& row = {});
// all raw lights whose purpose is absent or "science": project exposure
std::string raw_lights(const std::string& row = {});
// all raw lights whose purpose is "auxiliary"
std::string auxiliary_lights(const std::string& row = {});
// (analysis_status = 'included')
std::string included(const std::string& row = {});

// The processing origin of a frame whose file holds less data than its header
// declares (still being written, or cut short). Like every origin it keeps the
// frame out of each count of raw data; unlike the others it says nothing about
// how the image was made, so a rescan that finds the file whole reads it anew.
inline constexpr const char* INCOMPLETE_ORIGIN = "incomplete";
// processing_origin = 'incomplete'
std::string incomplete_frames(const std::string& row = {});
// processing_origin IS NOT NULL AND NOT incomplete: processed output
std::string processed_frames(const std::string& row = {});

// The per-row twins, on the columns they read.
bool is_incomplete(const std::optional<std::string>& processing_origin);
bool is_artifact(const std::optional<std::string>& processing_origin);
// all_raw_lights()
bool is_raw_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin);
// raw_lights()
bool is_project_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin,
                      const std::optional<std::string>& capture_purpose);
// auxiliary_lights()
bool is_auxiliary_light(const std::optional<std::string>& frame_type,
                        const std::optional<std::string>& processing_origin,
                        const std::optional<std::string>& capture_purpose);
// included()
bool is_included(const std::string& analysis_status);

// The same tests on any loaded frame record with those fields.
template <class Frame>
bool is_artifact(const Frame& frame)
{
    return is_artifact(frame.processing_origin);
}
template <class Frame>
bool is_raw_light(const Frame& frame)
{
    return is_raw_light(frame.frame_type, frame.processing_origin);
}
template <class Frame>
bool is_project_light(const Frame& frame)
{
    return is_project_light(frame.frame_type, frame.processing_origin, frame.capture_purpose);
}
template <class Frame>
bool is_auxiliary_light(const Frame& frame)
{
    return is_auxiliary_light(frame.frame_type, frame.processing_origin, frame.capture_purpose);
}

}  // namespace keldary::selections
