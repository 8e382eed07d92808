#pragma once
// The verdict vocabulary of a frame: what the window assessment and hand
// verdicts write into the verdict columns, and the query conditions every count
// in the system uses to read them. An undecided frame is "included", so
// exposure that nobody has judged yet counts as usable.
#include <array>
#include <string_view>

namespace keldary::assessment {

inline constexpr const char* SOURCE = "orbel_window";
inline constexpr const char* SOURCE_MANUAL = "manual";
inline constexpr const char* SOURCE_AUTO = "auto";
inline constexpr std::array<std::string_view, 2> DECIDED_SOURCES{"orbel_window", "manual"};
// The only sources a run may write over: a hand verdict is never overwritten.
inline constexpr std::array<std::string_view, 2> OVERWRITABLE_SOURCES{"auto", "orbel_window"};
inline constexpr const char* STATUS_INCLUDED = "included";
inline constexpr const char* STATUS_EXCLUDED = "excluded";
inline constexpr const char* SKY_MODELLED = "modelled";
inline constexpr const char* SKY_MEASURED = "measured";
inline constexpr const char* REASON_OUTLIER = "background far above the rest of its night";

// Query conditions on `frame`, each parenthesised so it can be joined with AND.
// Nothing ruled the frame out.
inline constexpr const char* KEPT = "(frame.analysis_status = 'included')";
// A verdict stands behind the status.
inline constexpr const char* DECIDED = "(frame.analysis_status_source IN ('orbel_window', 'manual'))";
// Kept with a verdict behind it.
inline constexpr const char* CONFIRMED_KEPT =
    "(frame.analysis_status_source IN ('orbel_window', 'manual') AND frame.analysis_status = 'included')";
inline constexpr const char* RULED_OUT = "(frame.analysis_status = 'excluded')";
// Never decided; served by the partial index on frames without a detail.
inline constexpr const char* UNJUDGED = "(frame.analysis_detail IS NULL)";

}  // namespace keldary::assessment
