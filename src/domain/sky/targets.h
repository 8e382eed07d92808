#pragma once
// Target names and target identification. The raw OBJECT text always stays on
// the frame; only the project gets the tidied name. For capture blocks without
// a target, the median pointing and a cone search of the deep-sky catalogue
// offer candidates that a person confirms.
#include "domain/sky/catalog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct Project;
}  // namespace keldary::db

namespace keldary::targets {

inline const std::vector<std::string> NON_TARGET_OBJECTS{"n/a",     "-",        "none",      "target",
                                                         "unknown", "notarget", "flatwizard"};
constexpr double FALLBACK_RADIUS_DEG = 1.5;
constexpr double ASSUMED_SENSOR_DIAGONAL_MM = 28.0;
constexpr double MIN_RADIUS_DEG = 0.25;
constexpr double MAX_RADIUS_DEG = 10.0;

// Whether an OBJECT value names an actual imaging target (not a placeholder
// or the name of a flat wizard).
bool is_target(const std::optional<std::string>& raw_object);
// The canonical name: blanks collapsed, catalogue designations written one way
// ("messier031" -> "M 31", "sh2-155" -> "Sh2 155").
std::string normalise_target_name(const std::string& raw_object);

using Pointing = std::pair<std::optional<double>, std::optional<double>>;

// The cone-search radius for a focal length: half the diagonal field of an
// assumed 28 mm sensor, clamped to 0.25 .. 10 degrees; 1.5 without one.
double search_radius_deg(std::optional<double> focal_length_mm);
// The median pointing of (ra, dec) rows in degrees, right ascensions unwrapped
// around their mean direction so a field straddling 0h stays together.
Pointing median_pointing(const std::vector<std::pair<double, double>>& rows);
// "05h 35m 17.3s" and "-05° 23′ 28.0″": rounded to tenths of a second and
// carried (359.9999° reads "00h 00m 00.0s"); `minus` is the sign written for a
// negative declination (the field tab writes U+2212).
std::string format_right_ascension(double ra_deg);
std::string format_declination(double dec_deg, const char* minus = "-");
// Both, joined by three blanks, or "unknown" when a value is absent.
std::string format_position(std::optional<double> ra_deg, std::optional<double> dec_deg);

// A capture block without a target.
struct SessionCandidate {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<std::string> instrument;
    int64_t lights = 0;
    std::optional<double> ra_deg;
    std::optional<double> dec_deg;
    std::vector<catalog::Match> matches;
};

// The median pointing of one capture block's raw lights that carry a pointing.
Pointing field_centre(db::Session& db, int64_t session_id);
// The same over the raw lights of a project, or of several (a mosaic's panels).
Pointing project_centre(db::Session& db, int64_t project_id);
Pointing project_centre(db::Session& db, const std::vector<int64_t>& project_ids);
// Capture blocks without a project that hold raw lights, newest night first,
// each with catalogue candidates around its field centre. With `session_ids`,
// only those blocks are considered (same rules), so asking about one block
// costs one block's centre and cone search, not the archive's.
std::vector<SessionCandidate>
unattributed_sessions(db::Session& db, const std::optional<std::vector<int64_t>>& session_ids = std::nullopt);
// Attaches a capture block (and its frames but darks and bias) to the project
// of the normalised name, creating it when there is none, and remembers the
// block's raw OBJECT texts as aliases. Flushes; the caller commits.
db::Project assign_session(db::Session& db, int64_t session_id, const std::string& target_name);

}  // namespace keldary::targets
