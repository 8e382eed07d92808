#pragma once
// The verdict vocabulary of a frame: what the window assessment and hand
// verdicts write into the verdict columns, and the query conditions every count
// in the system uses to read them. An undecided frame is "included", so
// exposure that nobody has judged yet counts as usable.
#include "base/json.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/night.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct ObservingSession;
}  // namespace keldary::db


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

// Why a capture block or a frame could not be judged (stored after "not assessed: ").
inline constexpr const char* SKIP_NO_SITE = "no observing site";
inline constexpr const char* SKIP_NO_NIGHT = "no night date";
inline constexpr const char* SKIP_NO_POINTING = "no pointing";
inline constexpr const char* SKIP_FILTER = "filter not described";
inline constexpr const char* SKIP_NO_TIME = "no timestamp";
inline constexpr const char* SKIP_OUTSIDE = "outside the computed night";

// What one line of a frame's filter says about the frame.
struct LineVerdict {
    std::string line;
    double bandwidth_nm = 0.0;
    double window_minutes = 0.0;
    double coverage = 0.0;
    bool usable = false;
    std::string sky_source = SKY_MODELLED;
    std::optional<double> measured_mag;
    std::optional<double> threshold_mag;
    std::optional<double> error_mag;

    // False only for a measurement that lies within its own error of the threshold.
    bool decisive() const;
    // The line object of the verdict detail.
    Json as_record() const;
};

// The tallies of one run.
struct AssessmentResult {
    int sessions = 0;                             // capture blocks modelled
    std::map<std::string, int> sessions_skipped;  // per skip text
    int included = 0;
    int excluded = 0;
    int unassessed = 0;
    int reset = 0;       // model verdicts taken back
    int protected_ = 0;  // frames left alone because a person decided them
    double seconds_total = 0.0;
    double seconds_included = 0.0;
    double seconds_unassessed = 0.0;
    // "<frame filter or -> / <line>": usable seconds, total seconds of the judged frames.
    std::map<std::string, std::pair<double, double>> per_line;
    int measured_lines = 0;
    int undecided_lines = 0;
    std::map<std::string, int> skipped_frames;  // per skip text
    std::vector<std::string> notes;

    double usable_fraction() const { return seconds_total > 0.0 ? seconds_included / seconds_total : 0.0; }
};

// Called after each capture block: (position from 1, blocks in the run, block id, night date or "").
using ProgressFn = std::function<void(int, int, int64_t, const std::string&)>;

// Judges the project lights of the given capture blocks (absent: every block;
// unknown ids are ignored) with the given tunables (absent: the stored ones)
// and writes the verdicts. Reads and models without holding the writer lock,
// then takes it and writes every verdict; a frame decided by hand meanwhile is
// left alone and counted protected. The caller's unit of work commits.
AssessmentResult assess(db::Session& db, const std::optional<std::vector<int64_t>>& session_ids = std::nullopt,
                        const std::optional<settings::AssessmentSettings>& settings = std::nullopt,
                        const ProgressFn& progress = {});

// The exposure as an interval of epoch milliseconds: the capture time (without
// an offset it is UTC) to the capture time plus the exposure (none, or a
// negative one, counts as 0); absent when the capture time does not parse.
std::optional<night::Interval> exposure_interval(const std::optional<std::string>& captured_at,
                                                 std::optional<double> exposure_seconds);

struct TargetPosition {
    std::optional<double> ra_deg;
    std::optional<double> dec_deg;
    std::string source;  // "frames", "project" or "none"
};
// The block's field centre when its raw lights carry a pointing, else its
// project's coordinates.
TargetPosition target_position(db::Session& db, const db::ObservingSession& session);

// The block's stored night date, else the observing night of the first light
// whose capture time gives one (its own header longitude, else the block's).
std::optional<std::string>
night_date_for(const std::optional<std::string>& session_date, std::optional<double> session_longitude,
               const std::vector<std::pair<std::optional<std::string>, std::optional<double>>>& light_times);

// The measured sky per line key: (measured value, error or 0), from a frame's
// measured-sky record; malformed entries are passed over, a later entry wins.
std::map<std::string, std::pair<double, double>> measured_lines(const std::optional<Json>& sky_measured);

// The "lines" of a stored verdict detail, parsed without building the rest of
// the document: absent when the text is not a JSON object, an empty array when
// the object has no list of lines.
std::optional<Json> stored_verdict_lines(std::string_view detail_text);

// Coverage of an exposure by segments: the covered share of a positive-length
// exposure; an instant is covered (1) when it lies in a segment, start inclusive.
double coverage(const night::Interval& exposure, const night::Intervals& segments);

// ---------------------------------------------------------------------------
// Hand verdicts and line summaries

// Decides the frames by hand ("included" or "excluded", else a ValueError),
// whatever they were, keeping the replaced verdict in the detail. Returns the
// number of frames found.
int set_by_hand(db::Session& db, const std::vector<int64_t>& frame_ids, const std::string& status,
                const std::optional<std::string>& note = std::nullopt);
// Hands hand-decided frames back to the undecided state; returns their capture
// blocks, each once, in the order first met, for the caller to reassess.
std::vector<int64_t> clear_by_hand(db::Session& db, const std::vector<int64_t>& frame_ids);

// Usable against total exposure of one line of one filter.
struct LineSummary {
    std::string filter_name;  // "-" for frames without one
    std::string line;
    std::optional<double> bandwidth_nm;
    int frames = 0;
    int usable_frames = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    int measured_frames = 0;
    int undecided_frames = 0;

    double usable_fraction() const { return seconds_total > 0.0 ? seconds_usable / seconds_total : 0.0; }
    double undecided_fraction() const { return measured_frames > 0 ? double(undecided_frames) / measured_frames : 0.0; }
    bool decided() const { return undecided_frames == 0; }
    bool operator==(const LineSummary&) const = default;
};

// Per filter and line, from the stored verdicts of a project (absent: the archive).
std::vector<LineSummary> line_summary(db::Session& db, std::optional<int64_t> project_id = std::nullopt);

}  // namespace keldary::assessment
