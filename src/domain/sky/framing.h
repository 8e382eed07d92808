#pragma once
// A project's field of view with the source of every figure. Four inputs make a
// field (focal length, pixel size, sensor size in pixels, position angle); each
// comes from the project row ("manual"), the lights' headers ("header") or the
// one equipment setup of its capture blocks ("setup"), and nothing is ever
// estimated: a figure whose input is missing stays absent and `missing` names
// the input. The geometry functions here (position angle, tangent plane) are
// the one way any part of the program measures "the same field".
//
// Angles are degrees. An offset is (east, north) in degrees in the gnomonic
// tangent plane at a centre; a position angle is that of the frame's +Y axis
// from north through east, in [0, 360).
#include "base/json.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::db {
class Session;
struct Project;
}  // namespace keldary::db

namespace keldary::catalog {
struct Match;
}

namespace keldary::framing {

inline constexpr const char* SOURCE_HEADER = "header";
inline constexpr const char* SOURCE_SETUP = "setup";
inline constexpr const char* SOURCE_MANUAL = "manual";

inline constexpr const char* NEEDS_CENTRE = "centre";
inline constexpr const char* NEEDS_FOCAL_LENGTH = "focal_length";
inline constexpr const char* NEEDS_PIXEL_SIZE = "pixel_size";
inline constexpr const char* NEEDS_SENSOR = "sensor";
inline constexpr const char* NEEDS_ROTATION = "rotation";

// Keyword families of a position angle, most trustworthy first.
inline constexpr const char* FROM_WCS = "wcs";
inline constexpr const char* FROM_CROTA = "crota";
inline constexpr const char* FROM_ROTATOR = "rotator";

inline constexpr double ROTATION_SPREAD_DEG = 2.0;

inline constexpr double PANEL_SEPARATION_SHARE = 0.2;
inline constexpr double PANEL_SEPARATION_FALLBACK_ARCMIN = 5.0;
inline constexpr double PANEL_OPTICS_TOLERANCE = 0.02;
inline constexpr int PANEL_LIMIT = 24;
inline constexpr int OBJECT_SEARCH_LIMIT = 400;
inline constexpr int OBJECT_LIMIT = 30;

// ---- Geometry

struct Offset {
    double east_deg = 0;
    double north_deg = 0;
};

struct SkyPosition {
    double ra_deg = 0;
    double dec_deg = 0;
};

struct PositionAngle {
    double angle_deg = 0;
    std::string family;  // FROM_WCS, FROM_CROTA or FROM_ROTATOR
};

// x reduced into [0, 360); never 360.0 itself.
double reduce_degrees(double x);

// The angle keywords one light's header may state; absent for a missing
// keyword, a boolean or text that is no decimal number.
struct AngleKeywords {
    std::optional<double> cd1_1, cd1_2, cd2_1, cd2_2;
    std::optional<double> pc1_2, pc2_2, cdelt1, cdelt2;
    std::optional<double> crota2, objctrot;

    // The members in the order of angle_keyword_names().
    std::array<std::optional<double>*, 10> members()
    {
        return {&cd1_1, &cd1_2, &cd2_1, &cd2_2, &pc1_2, &pc2_2, &cdelt1, &cdelt2, &crota2, &objctrot};
    }
};
// The keywords in the order AngleKeywords holds them.
const std::vector<std::string>& angle_keyword_names();
// A header number: an integer or a finite real, or text that reads as a
// decimal number; anything else (boolean, null, object) is absent.
std::optional<double> header_number(const Json& value);
AngleKeywords angle_keywords(const Json& header);
// The SQL expression taking the angle keywords out of a frame's stored
// header (`frame_header.raw_header`) in one json_extract call: a JSON array with null for a missing
// keyword, so SQLite parses each header once and C++ never sees the rest.
const std::string& angle_keywords_extract_sql();
// The keywords from that array's text; all absent for anything else.
AngleKeywords angle_keywords_from_extract(const std::string& array_text);
// The same keywords read straight from a stored header's text, as that
// json_extract call would give them, at a fraction of its cost (it builds a
// tree of the whole header; this walks the top level and parses only the ten
// values). Absent for a text that is not a JSON object it can follow through;
// json_extract then decides.
std::optional<AngleKeywords> angle_keywords_from_text(std::string_view header);

// The position angle a light's header states: a plate-solve matrix (CD, or PC
// with CDELT), then CROTA2 with CDELT, then the rotator's OBJCTROT.
std::optional<PositionAngle> position_angle(const AngleKeywords& keywords);
std::optional<PositionAngle> position_angle(const std::optional<Json>& header);

// The circular median of a non-empty list: unwrapped around the first angle.
double median_angle(const std::vector<double>& angles);

// Gnomonic offset of a position from a centre; (180, 180) at 90° or more away.
Offset tangent_offsets(double ra_deg, double dec_deg, double centre_ra_deg, double centre_dec_deg);
// The inverse: the sky position at an offset from the centre.
SkyPosition offset_position(double centre_ra_deg, double centre_dec_deg, double east_deg, double north_deg);
// Whether an offset lies on a sensor of those half sizes (width along +X,
// height along +Y) centred at the origin and turned to the position angle.
bool inside_frame(double east_deg, double north_deg, double half_width_deg, double half_height_deg,
                  double rotation_deg);

// ---- Records

struct Value {
    std::optional<double> value;
    std::optional<std::string> source;
    int64_t frames = 0;
    int64_t of_frames = 0;

    bool known() const { return value.has_value(); }
    bool unanimous() const { return of_frames > 0 && frames == of_frames; }
    bool operator==(const Value&) const = default;
};

struct Rotation : Value {
    std::optional<std::string> keyword;
    std::optional<double> spread_deg;

    bool varies() const { return spread_deg && *spread_deg > ROTATION_SPREAD_DEG; }
    bool operator==(const Rotation&) const = default;
};

struct Centre {
    double ra_deg = 0;
    double dec_deg = 0;
    int64_t frames = 0;
    double scatter_arcmin = 0;
    bool operator==(const Centre&) const = default;
};

struct Target {
    std::string name;
    std::optional<std::string> catalog_id, common_name, object_type;
    std::optional<double> ra_deg, dec_deg;

    bool positioned() const { return ra_deg && dec_deg; }
    bool operator==(const Target&) const = default;
};

struct SetupOptics {
    int64_t setup_id = 0;
    std::string name, camera_name, telescope_name;
    std::optional<int64_t> sensor_width_px, sensor_height_px;
    std::optional<double> pixel_size_um, focal_reducer;

    bool specified() const
    {
        return sensor_width_px && *sensor_width_px != 0 && sensor_height_px && *sensor_height_px != 0 &&
            pixel_size_um && *pixel_size_um != 0;
    }
    bool operator==(const SetupOptics&) const = default;
};

struct Conflict {
    std::string what;  // "pixel_size", "sensor_width" or "sensor_height"
    double header = 0;
    double setup = 0;
    bool operator==(const Conflict&) const = default;
};

// One distinct pointing of a project.
struct FieldPanel {
    int index = 0;
    double ra_deg = 0, dec_deg = 0;
    double east_deg = 0, north_deg = 0;
    std::optional<double> width_arcmin, height_arcmin;
    std::optional<double> rotation_deg;
    bool rotation_known = false;
    int64_t sessions = 0;
    int64_t lights = 0;
    std::optional<std::string> first_night, last_night;
    std::vector<int64_t> session_ids;
    std::optional<int64_t> project_id;
    std::optional<std::string> name;

    bool has_field() const { return width_arcmin && height_arcmin; }
    std::optional<double> half_width_deg() const;
    std::optional<double> half_height_deg() const;
    std::optional<double> diagonal_arcmin() const;
    double separation_arcmin() const;
    bool operator==(const FieldPanel&) const = default;
};

// One catalogue entry inside the frame.
struct FieldObject {
    std::string name, common, type;
    std::optional<double> mag, size_arcmin;
    double separation_arcmin = 0;
    double east_deg = 0, north_deg = 0;
    bool certain = true;

    // "M 31 (Andromeda Galaxy)", or the name alone.
    std::string label() const;
    bool operator==(const FieldObject&) const = default;
};

// (west, east, south, north): smallest and largest east, smallest and largest north.
struct Bounds {
    double west = 0, east = 0, south = 0, north = 0;
    bool operator==(const Bounds&) const = default;
};

struct Framing {
    int64_t project_id = 0;
    std::string project_name;
    Target target;
    std::optional<SetupOptics> setup;
    std::vector<std::string> setup_names;
    std::optional<Centre> centre;
    int64_t lights = 0;
    Value focal_length;
    Value native_focal_length;
    std::optional<double> reducer;
    Value pixel_size;
    Value sensor_width;
    Value sensor_height;
    Value binning;
    Rotation rotation;
    std::optional<double> pixel_scale_arcsec;
    std::optional<double> width_arcmin;
    std::optional<double> height_arcmin;
    std::vector<FieldObject> objects;
    std::vector<std::string> missing;
    std::vector<Conflict> conflicts;
    std::vector<FieldPanel> panels;
    int64_t panels_omitted = 0;

    bool has_field() const { return width_arcmin && height_arcmin; }
    bool several_fields() const { return panels.size() > 1 || panels_omitted > 0; }
    std::optional<double> diagonal_arcmin() const;
    // The distinct sources of focal length, pixel size, sensor width and
    // height and rotation, in order of first appearance.
    std::vector<std::string> sources() const;
    bool ambiguous_setup() const { return setup_names.size() > 1; }
    // The box every panel with a field size fits in; absent when none has one.
    std::optional<Bounds> panel_bounds() const;
    bool operator==(const Framing&) const = default;
};

// ---- Reading

// The framing of a project, widened to a mosaic's panels by `panel_ids`;
// absent when no project has that id. Reads only, in the caller's unit of work.
std::optional<Framing> framing(db::Session& db, int64_t project_id, const std::vector<int64_t>& panel_ids = {});
// framing(db, project_id)->focal_length alone, without reading the rest of the
// field (comparing the optics of projects needs nothing else).
std::optional<Value> focal_length(db::Session& db, int64_t project_id);

// One argument of set_manual: left out (the column is not touched), cleared
// (handed back to the header) or a number.
class ManualFigure {
public:
    static ManualFigure left_out() { return ManualFigure(State::LeftOut, 0); }
    static ManualFigure cleared() { return ManualFigure(State::Cleared, 0); }
    static ManualFigure number(double v) { return ManualFigure(State::Number, v); }
    // What a dialog that always passes both figures hands over.
    static ManualFigure stated(std::optional<double> v) { return v ? number(*v) : cleared(); }

    bool is_left_out() const { return state_ == State::LeftOut; }
    bool is_cleared() const { return state_ == State::Cleared; }
    bool is_number() const { return state_ == State::Number; }
    double value() const { return value_; }

private:
    enum class State { LeftOut, Cleared, Number };
    ManualFigure(State s, double v) : state_(s), value_(v) {}
    State state_;
    double value_;
};

// Records or withdraws the hand-stated focal length and position angle and
// returns the row. Refuses (ValueError) an unknown project, a focal length
// that is not a finite number above 0 and an angle that is not finite,
// before changing anything. Flushes; the caller commits.
db::Project set_manual(db::Session& db, int64_t project_id, ManualFigure focal_length_mm = ManualFigure::left_out(),
                       ManualFigure rotation_deg = ManualFigure::left_out());

// ---- Panels and objects (parts of framing(), open for callers and tests)

// Whether an offset from the project centre falls on a panel: (inside, certain).
std::pair<bool, bool> panel_hit(double east_deg, double north_deg, const FieldPanel& panel);

// The catalogue search objects are drawn from: a cone of the radius around a
// position, best ranked first, at most `limit` entries.
using CandidateSearch =
    std::function<std::vector<catalog::Match>(double ra_deg, double dec_deg, double radius_deg, int limit)>;
// The catalogue objects inside the field (or any panel with a field size),
// certain ones first, at most OBJECT_LIMIT. The shipped catalogue unless a
// search is given.
std::vector<FieldObject> field_objects(const std::optional<Centre>& centre, std::optional<double> width_arcmin,
                                       std::optional<double> height_arcmin, const Rotation& rotation,
                                       const std::vector<FieldPanel>& panels, const CandidateSearch& search = {});

}  // namespace keldary::framing
