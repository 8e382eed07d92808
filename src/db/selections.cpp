#include "db/selections.h"

namespace keldary::selections {

namespace {

std::string col(const std::string& alias, const char* name)
{
    return alias.empty() ? std::string(name) : alias + "." + name;
}

}  // namespace

std::string raw_frames_only(const std::string& alias) { return "(" + col(alias, "processing_origin") + " IS NULL)"; }

std::string all_raw_lights(const std::string& alias)
{
    return "(" + col(alias, "frame_type") + " = 'light' AND " + col(alias, "processing_origin") + " IS NULL)";
}

std::string raw_lights(const std::string& alias)
{
    return "(" + all_raw_lights(alias) + " AND (" + col(alias, "capture_purpose") + " IS NULL OR " +
        col(alias, "capture_purpose") + " = 'science'))";
}

std::string auxiliary_lights(const std::string& alias)
{
    return "(" + all_raw_lights(alias) + " AND " + col(alias, "capture_purpose") + " = 'auxiliary')";
}

std::string incomplete_frames(const std::string& alias)
{
    return "(" + col(alias, "processing_origin") + " = '" + INCOMPLETE_ORIGIN + "')";
}

std::string processed_frames(const std::string& alias)
{
    return "(" + col(alias, "processing_origin") + " IS NOT NULL AND " + col(alias, "processing_origin") + " != '" +
        INCOMPLETE_ORIGIN + "')";
}

bool is_incomplete(const std::optional<std::string>& processing_origin)
{
    return processing_origin && *processing_origin == INCOMPLETE_ORIGIN;
}

bool is_artifact(const std::optional<std::string>& processing_origin) { return processing_origin.has_value(); }

bool is_project_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin,
                      const std::optional<std::string>& capture_purpose)
{
    return frame_type && *frame_type == "light" && !processing_origin &&
        !(capture_purpose && *capture_purpose == "auxiliary");
}

}  // namespace keldary::selections
