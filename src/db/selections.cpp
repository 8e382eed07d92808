/*
 * Builds the frame rules as SQL condition text and answers the same questions in C++ for values
 * already loaded. The SQL functions name columns through one helper, so a single row name
 * qualifies a whole condition, and the wider rules are put together from the narrower ones. The
 * text is pasted into statements as it stands, so precedence and NULL handling have to be right
 * within each fragment.
 */
#include "db/selections.h"

namespace keldary::selections {

namespace {

// Row text is not quoted or checked: "+f" with frame_type gives "+f.frame_type", and an empty row
// gives the bare column.
std::string col(const std::string& row, const char* name) { return row.empty() ? std::string(name) : row + "." + name; }

}  // namespace

std::string raw_light_terms(const std::string& row)
{
    return col(row, "frame_type") + " = 'light' AND " + col(row, "processing_origin") + " IS NULL";
}

std::string science_purpose(const std::string& row)
{
    // The brackets keep the OR together when callers append this after AND, which binds tighter;
    // without them a dark marked 'science' would pass as a raw science light.
    return "(" + col(row, "capture_purpose") + " IS NULL OR " + col(row, "capture_purpose") + " = 'science')";
}

std::string auxiliary_purpose(const std::string& row) { return col(row, "capture_purpose") + " = 'auxiliary'"; }

std::string raw_science_light_terms(const std::string& row)
{
    return raw_light_terms(row) + " AND " + science_purpose(row);
}

std::string included_terms(const std::string& row) { return col(row, "analysis_status") + " = 'included'"; }

std::string raw_frames_only(const std::string& row) { return "(" + col(row, "processing_origin") + " IS NULL)"; }

std::string all_raw_lights(const std::string& row) { return "(" + raw_light_terms(row) + ")"; }

std::string raw_lights(const std::string& row)
{
    return "(" + all_raw_lights(row) + " AND " + science_purpose(row) + ")";
}

std::string auxiliary_lights(const std::string& row)
{
    return "(" + all_raw_lights(row) + " AND " + auxiliary_purpose(row) + ")";
}

std::string included(const std::string& row) { return "(" + included_terms(row) + ")"; }

std::string incomplete_frames(const std::string& row)
{
    return "(" + col(row, "processing_origin") + " = '" + INCOMPLETE_ORIGIN + "')";
}

std::string processed_frames(const std::string& row)
{
    // With a NULL origin the != alone yields NULL; the IS NOT NULL test makes the result a
    // definite false, so a negated condition still works.
    return "(" + col(row, "processing_origin") + " IS NOT NULL AND " + col(row, "processing_origin") + " != '" +
        INCOMPLETE_ORIGIN + "')";
}

bool is_incomplete(const std::optional<std::string>& processing_origin)
{
    return processing_origin && *processing_origin == INCOMPLETE_ORIGIN;
}

// True for an incomplete file too, unlike processed_frames().
bool is_artifact(const std::optional<std::string>& processing_origin) { return processing_origin.has_value(); }

bool is_raw_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin)
{
    return frame_type && *frame_type == "light" && !processing_origin;
}

bool is_project_light(const std::optional<std::string>& frame_type, const std::optional<std::string>& processing_origin,
                      const std::optional<std::string>& capture_purpose)
{
    // A purpose other than "science" or "auxiliary" makes a raw light neither project nor
    // auxiliary.
    return is_raw_light(frame_type, processing_origin) && (!capture_purpose || *capture_purpose == "science");
}

bool is_auxiliary_light(const std::optional<std::string>& frame_type,
                        const std::optional<std::string>& processing_origin,
                        const std::optional<std::string>& capture_purpose)
{
    return is_raw_light(frame_type, processing_origin) && capture_purpose && *capture_purpose == "auxiliary";
}

bool is_included(const std::string& analysis_status) { return analysis_status == "included"; }

}  // namespace keldary::selections
