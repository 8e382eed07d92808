// The framing of a project: one read of the lights' figures, one read of their
// angle keywords, the setup, and the figures each with its source.
#include "domain/sky/framing.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/selections.h"
#include "domain/sky/framing_internal.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace keldary::framing {

namespace {

constexpr double kFramingTolerance = 0.005;

std::string id_marks(size_t n)
{
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ",?" : "?";
    return marks;
}

// Runs the statement `sql_for(marks)` over the ids in chunks below SQLite's
// bind limit, handing every row to `on_row`.
template <class S, class F>
void for_rows(db::Session& db, const std::vector<int64_t>& ids, S&& sql_for, F&& on_row)
{
    for (size_t start = 0; start < ids.size(); start += db::kMaxBoundIds) {
        size_t end = std::min(ids.size(), start + db::kMaxBoundIds);
        auto& st = db.prepare(sql_for(id_marks(end - start)));
        for (size_t i = start; i < end; ++i) st.bind(int(i - start + 1), ids[i]);
        while (st.step()) on_row(st);
        st.reset();
    }
}

// Wraps the most frequent header value, as mode_of picks it. of_frames counts all lights,
// including those that carry no figure, so frames against of_frames tells how widely the value is
// backed; it is set even when no value is found.
Value dominant(const std::vector<double>& values, int64_t lights, bool round_reals)
{
    Value v;
    v.of_frames = lights;
    auto mode = detail::mode_of(values, round_reals);
    if (!mode) return v;
    v.value = mode->value;
    v.source = SOURCE_HEADER;
    v.frames = mode->count;
    return v;
}

Value stated(double value, const char* source)
{
    Value v;
    v.value = value;
    v.source = source;
    return v;
}

Value prefer(const Value& header, std::optional<double> setup_value)
{
    if (header.known()) return header;
    // The setup editor stores an unset figure as absent; a 0 would only
    // describe a field of no size, so it counts as unset as well.
    if (setup_value && *setup_value != 0) return stated(*setup_value, SOURCE_SETUP);
    return header;
}

std::optional<double> opt_real(const std::optional<int64_t>& v)
{
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

// Lower is better, and project_rotation keeps the highest number it meets. A family that is
// neither of the two named here ranks as a rotator angle.
int family_rank(const std::string& family)
{
    if (family == FROM_WCS) return 0;
    if (family == FROM_CROTA) return 1;
    return 2;
}

// An angle set by hand wins outright and carries no frame counts or spread. Otherwise the median
// of the header angles is taken; total, the number of lights with a stored header, is reported
// even when none of them gives an angle.
Rotation project_rotation(const db::Project& row, const std::vector<detail::LightAngle>& angles, int64_t total)
{
    Rotation r;
    if (row.framing_rotation_deg && std::isfinite(*row.framing_rotation_deg)) {
        r.value = reduce_degrees(*row.framing_rotation_deg);
        r.source = SOURCE_MANUAL;
        return r;
    }
    r.of_frames = total;
    if (angles.empty()) return r;
    double first = angles.front().angle;
    std::vector<double> unwrapped;
    unwrapped.reserve(angles.size());
    int worst = 0;
    for (const auto& a : angles) {
        // Angles wrap at 360, so each is first moved to the turn nearest the first one. With a
        // first angle of 359, an angle of 1 gives 1 - 359 + 180 = -178, reduced to 182, less 180
        // is 2, hence 361. The median of 359 and 361 is 360, reduced to 0; the raw numbers would
        // give 180, and a spread of 358 instead of 2.
        unwrapped.push_back(first + (reduce_degrees(a.angle - first + 180.0) - 180.0));
        // The whole figure is labelled by its weakest family: a single rotator angle among WCS
        // ones makes the keyword FROM_ROTATOR.
        worst = std::max(worst, family_rank(a.family));
    }
    // The iterators point into unwrapped, so the spread is taken before the sort moves other
    // values under them.
    auto [lo, hi] = std::minmax_element(unwrapped.begin(), unwrapped.end());
    r.spread_deg = *hi - *lo;
    std::sort(unwrapped.begin(), unwrapped.end());
    size_t n = unwrapped.size();
    double median = n % 2 ? unwrapped[n / 2] : (unwrapped[n / 2 - 1] + unwrapped[n / 2]) / 2.0;
    r.value = reduce_degrees(median);
    r.source = SOURCE_HEADER;
    r.frames = int64_t(angles.size());
    r.keyword = std::string(worst == 0 ? FROM_WCS : worst == 1 ? FROM_CROTA : FROM_ROTATOR);
    return r;
}

// The angle keywords of a stored header. A header this program wrote is read
// by walking its text; anything else goes to SQLite's json_extract, which
// decides it as it always did (a text that is no JSON fails the read).
AngleKeywords stored_angle_keywords(db::Session& db, std::string_view header)
{
    if (auto keywords = angle_keywords_from_text(header)) return *keywords;
    // Built on the first call and reused. With several paths json_extract returns one JSON array,
    // its values in the order of angle_keyword_names(). The quotes in each path make SQLite take
    // the keyword as one literal key.
    static const std::string sql = [] {
        std::string out = "SELECT json_extract(?";
        for (const auto& k : angle_keyword_names()) out += ", '$.\"" + k + "\"'";
        return out + ")";
    }();
    auto& st = db.prepare(sql);
    st.bind(1, std::string(header));
    std::string array_text;
    if (st.step() && !st.is_null(0)) array_text = st.get_text(0);
    st.reset();
    return angle_keywords_from_extract(array_text);
}

// The setups of the projects' capture blocks, by name: one gives optics,
// several give none.
std::vector<SetupOptics> block_setups(db::Session& db, const std::vector<int64_t>& ids)
{
    std::vector<SetupOptics> setups;
    for_rows(
        db, ids,
        [](const std::string& m) {
            return "SELECT DISTINCT e.id, e.name, e.camera_name, e.telescope_name, e.sensor_width_px, "
                   "e.sensor_height_px, e.pixel_size_um, e.focal_reducer FROM session s JOIN equipment_setup e "
                   "ON e.id = s.setup_id WHERE s.project_id IN (" +
                m + ")";
        },
        [&](const db::Statement& st) {
            // Filled by position: the columns of the SELECT and the members of SetupOptics must
            // keep the same order.
            SetupOptics o{st.get_int(0),     st.get_text(1),    st.get_text(2),       st.get_text(3),
                          st.get_opt_int(4), st.get_opt_int(5), st.get_opt_double(6), st.get_opt_double(7)};
            // DISTINCT works within one chunk; a setup used by projects in two chunks comes back
            // twice and is dropped here by its id.
            if (std::none_of(setups.begin(), setups.end(), [&](const auto& s) { return s.setup_id == o.setup_id; }))
                setups.push_back(std::move(o));
        });
    std::sort(setups.begin(), setups.end(), [](const SetupOptics& a, const SetupOptics& b) {
        return compare_code_points(a.name, b.name) < 0 || (a.name == b.name && a.setup_id < b.setup_id);
    });
    return setups;
}

// native is the figure as set or read, effective the one the image scale uses. reducer is filled
// even when a native figure set by hand leaves it unapplied.
struct FocalLength {
    Value native;
    std::optional<double> reducer;
    Value effective;
};

// The native focal length: by hand wins; a reducer applies only to the header's.
FocalLength focal_length_of(const db::Project& row, const Value& header_focal, const std::optional<SetupOptics>& setup)
{
    FocalLength out;
    if (row.framing_focal_length_mm && *row.framing_focal_length_mm != 0 && std::isfinite(*row.framing_focal_length_mm))
        out.native = stated(*row.framing_focal_length_mm, SOURCE_MANUAL);
    else
        out.native = header_focal;
    std::optional<double> reducer = setup ? setup->focal_reducer : std::nullopt;
    if (reducer && *reducer != 0) out.reducer = reducer;
    // Copying native keeps its source and frame counts; only the number may change. A header focal
    // length of 1000 with a reducer of 0.8 gives 800, while 1000 set by hand stays 1000.
    out.effective = out.native;
    if (out.native.known() && out.reducer && out.native.source != SOURCE_MANUAL)
        out.effective.value = *out.native.value * *out.reducer;
    return out;
}

}  // namespace

// Dividing by 120 halves the width and turns arcminutes into degrees: 90 gives 0.75.
std::optional<double> FieldPanel::half_width_deg() const
{
    return width_arcmin ? std::optional<double>(*width_arcmin / 120.0) : std::nullopt;
}

std::optional<double> FieldPanel::half_height_deg() const
{
    return height_arcmin ? std::optional<double>(*height_arcmin / 120.0) : std::nullopt;
}

std::optional<double> FieldPanel::diagonal_arcmin() const
{
    if (!has_field()) return std::nullopt;
    return std::hypot(*width_arcmin, *height_arcmin);
}

double FieldPanel::separation_arcmin() const { return 60.0 * std::hypot(east_deg, north_deg); }

std::string FieldObject::label() const { return common.empty() ? name : name + " (" + common + ")"; }

std::optional<double> Framing::diagonal_arcmin() const
{
    if (!has_field()) return std::nullopt;
    return std::hypot(*width_arcmin, *height_arcmin);
}

std::vector<std::string> Framing::sources() const
{
    std::vector<std::string> out;
    // Each source is listed once, in the order of these figures. rotation has a type derived from
    // Value, and the cast gives the list one element type.
    for (const Value* v :
         {&focal_length, &pixel_size, &sensor_width, &sensor_height, static_cast<const Value*>(&rotation)}) {
        if (!v->source || v->source->empty()) continue;
        if (std::find(out.begin(), out.end(), *v->source) == out.end()) out.push_back(*v->source);
    }
    return out;
}

std::optional<Bounds> Framing::panel_bounds() const
{
    std::optional<Bounds> b;
    for (const auto& p : panels) {
        auto diag = p.diagonal_arcmin();
        if (!diag) continue;
        // Half the diagonal in every direction covers the panel at any rotation: 60 by 80
        // arcminutes has a diagonal of 100 and reaches 0.833 degrees.
        double reach = *diag / 120.0;
        Bounds one{p.east_deg - reach, p.east_deg + reach, p.north_deg - reach, p.north_deg + reach};
        if (!b) {
            b = one;
            continue;
        }
        b->west = std::min(b->west, one.west);
        b->east = std::max(b->east, one.east);
        b->south = std::min(b->south, one.south);
        b->north = std::max(b->north, one.north);
    }
    return b;
}

// Pools the lights of the project and its panels into plain lists, then derives the figures in
// steps that build on each other: optics, rotation and centre, then scale and field size, then the
// panels, and last the objects, which take the panels as input. An unknown project gives nullopt;
// a figure that cannot be found leaves the rest standing and is named in missing.
std::optional<Framing> framing(db::Session& db, int64_t project_id, const std::vector<int64_t>& panel_ids)
{
    auto row = db::get<db::Project>(db, project_id);
    if (!row) return std::nullopt;

    std::vector<int64_t> ids{project_id};
    ids.insert(ids.end(), panel_ids.begin(), panel_ids.end());

    std::map<int64_t, std::string> names;
    if (!panel_ids.empty()) {
        for_rows(
            db, ids, [](const std::string& m) { return "SELECT id, name FROM project WHERE id IN (" + m + ")"; },
            [&](const db::Statement& st) { names[st.get_int(0)] = st.get_text(1); });
    }

    Framing f;
    f.project_id = row->id;
    f.project_name = row->name;
    f.target = Target{row->name, row->catalog_id, row->common_name, row->object_type, row->ra, row->dec};

    const std::vector<SetupOptics> setups = block_setups(db, ids);
    for (const auto& s : setups) f.setup_names.push_back(s.name);
    if (setups.size() == 1) f.setup = setups.front();

    // One read of the lights serves the count, the header figures, the centre,
    // the per-night pointings of the panels and the angle keywords of every
    // stored header (the same list serves the project's angle and every
    // panel's). The rows are taken in id order, which decides ties and the
    // angles' unwrapping; they are put in that order here rather than by an
    // ORDER BY, which would copy every whole header through SQLite's sorter.
    std::vector<double> focal, pixel, width, height, binning;
    std::vector<std::pair<double, double>> pointings;
    std::vector<detail::PanelLight> panel_lights;
    std::vector<detail::LightAngle> angles;
    int64_t headers_read = 0;
    // What one light contributes, held until its chunk can be sorted. Only the angle is kept from
    // the header, so a chunk does not pile up whole header texts in memory.
    struct LightRow {
        int64_t id = 0;
        std::optional<int64_t> session_id, block_id, owner;
        std::optional<std::string> night;
        std::optional<double> ra, dec, fl, px;
        std::optional<int64_t> w, h, bin;
        bool header = false;
        std::optional<PositionAngle> angle;
    };
    std::vector<LightRow> rows;
    const std::string raw = selections::raw_lights("f");
    const auto take_rows = [&] {
        std::stable_sort(rows.begin(), rows.end(), [](const LightRow& a, const LightRow& b) { return a.id < b.id; });
        for (auto& r : rows) {
            ++f.lights;
            if (r.header) {
                ++headers_read;
                if (r.angle) angles.push_back(detail::LightAngle{r.session_id, r.angle->angle_deg, r.angle->family});
            }
            if (r.fl && *r.fl != 0) focal.push_back(*r.fl);
            if (r.px && *r.px != 0) pixel.push_back(*r.px);
            if (r.w && *r.w != 0) width.push_back(double(*r.w));
            if (r.h && *r.h != 0) height.push_back(double(*r.h));
            if (r.bin && *r.bin != 0) binning.push_back(double(*r.bin));
            // A light without a position has already counted for the figures above; it only gives
            // no pointing. One with a position but no matching session row helps to place the
            // centre but belongs to no panel.
            if (!r.ra || !r.dec) continue;
            pointings.emplace_back(*r.ra, *r.dec);
            if (!r.block_id) continue;
            panel_lights.push_back(
                detail::PanelLight{*r.block_id, std::move(r.night), r.owner, *r.ra, *r.dec, r.fl, r.px, r.w, r.h});
        }
        rows.clear();
    };
    for (size_t start = 0; start < ids.size(); start += db::kMaxBoundIds) {
        const size_t end = std::min(ids.size(), start + db::kMaxBoundIds);
        // The LEFT JOINs keep lights that have no session or no stored header. s.id is read beside
        // f.session_id because it is null when no session row matches. The getters below go by
        // column number, so a column inserted in the middle shifts them.
        auto& st =
            db.prepare("SELECT f.id, f.session_id, s.id, s.session_date, s.project_id, f.frame_ra_deg, "
                       "f.frame_dec_deg, f.focal_length_mm, f.pixel_size_um, f.image_width, f.image_height, "
                       "f.binning_x, h.raw_header IS NOT NULL, h.raw_header FROM frame f LEFT JOIN session s "
                       "ON s.id = f.session_id LEFT JOIN frame_header h ON h.frame_id = f.id WHERE f.project_id IN (" +
                       id_marks(end - start) + ") AND " + raw);
        for (size_t i = start; i < end; ++i) st.bind(int(i - start + 1), ids[i]);
        while (st.step()) {
            LightRow r;
            r.id = st.get_int(0);
            r.session_id = st.get_opt_int(1);
            r.block_id = st.get_opt_int(2);
            r.night = st.get_opt_text(3);
            r.owner = st.get_opt_int(4);
            r.ra = st.get_opt_double(5);
            r.dec = st.get_opt_double(6);
            r.fl = st.get_opt_double(7);
            r.px = st.get_opt_double(8);
            r.w = st.get_opt_int(9);
            r.h = st.get_opt_int(10);
            r.bin = st.get_opt_int(11);
            r.header = st.get_int(12) != 0;
            // The text view lasts only until the statement's next step, so the angle is worked out
            // here, while the row is current.
            if (r.header) r.angle = position_angle(stored_angle_keywords(db, st.get_text_view(13)));
            rows.push_back(std::move(r));
        }
        st.reset();
        // Each chunk in id order, the chunks one after the other, as the
        // chunked read always gave them.
        take_rows();
    }

    Value header_focal = dominant(focal, f.lights, true);
    Value header_pixel = dominant(pixel, f.lights, true);
    Value header_width = dominant(width, f.lights, false);
    Value header_height = dominant(height, f.lights, false);
    f.binning = dominant(binning, f.lights, false);

    const FocalLength focal_length = focal_length_of(*row, header_focal, f.setup);
    f.native_focal_length = focal_length.native;
    f.reducer = focal_length.reducer;
    f.focal_length = focal_length.effective;

    f.pixel_size = prefer(header_pixel, f.setup ? f.setup->pixel_size_um : std::nullopt);
    f.sensor_width = prefer(header_width, f.setup ? opt_real(f.setup->sensor_width_px) : std::nullopt);
    f.sensor_height = prefer(header_height, f.setup ? opt_real(f.setup->sensor_height_px) : std::nullopt);

    f.rotation = project_rotation(*row, angles, headers_read);

    if (auto [ra, dec] = targets::median_pointing(pointings); ra && dec) {
        Centre c{*ra, *dec, int64_t(pointings.size()), 0.0};
        // The scatter is the distance of the farthest pointing from the centre, not a mean, so one
        // stray light sets it.
        double far = 0;
        for (const auto& [pra, pdec] : pointings) {
            Offset o = tangent_offsets(pra, pdec, c.ra_deg, c.dec_deg);
            far = std::max(far, std::hypot(o.east_deg, o.north_deg));
        }
        c.scatter_arcmin = 60.0 * far;
        f.centre = c;
    }

    // A setup states the physical pixel; binned lights see a larger one.
    std::optional<double> effective_pixel = f.pixel_size.value;
    // Only the scale uses the enlarged pixel; f.pixel_size keeps the stated one. A setup's 3.76
    // with binning 2 gives 7.52, while a header's figure is used as it is.
    if (effective_pixel && f.pixel_size.source == SOURCE_SETUP && f.binning.known() && *f.binning.value > 1)
        *effective_pixel *= *f.binning.value;
    // 206.265 is the arcseconds in a radian divided by 1000, for micrometres over millimetres:
    // 3.76 at 800 gives about 0.969 arcseconds per pixel. A sensor 6000 pixels wide then spans
    // about 96.9 arcminutes.
    if (f.focal_length.known() && *f.focal_length.value > 0 && effective_pixel && *effective_pixel != 0)
        f.pixel_scale_arcsec = 206.265 * *effective_pixel / *f.focal_length.value;
    if (f.pixel_scale_arcsec && f.sensor_width.known())
        f.width_arcmin = *f.pixel_scale_arcsec * *f.sensor_width.value / 60.0;
    if (f.pixel_scale_arcsec && f.sensor_height.known())
        f.height_arcmin = *f.pixel_scale_arcsec * *f.sensor_height.value / 60.0;

    // A focal length set by hand is passed on to the panels. One from the headers is not;
    // group_panels then has the lights' own figures in panel_lights.
    const std::optional<double> stated_focal =
        f.focal_length.source == SOURCE_MANUAL ? f.focal_length.value : std::nullopt;
    auto grouped = detail::group_panels(panel_lights, f.centre, names, f.setup, f.pixel_size, f.sensor_width,
                                        f.sensor_height, f.rotation, angles, stated_focal);
    f.panels = std::move(grouped.panels);
    f.panels_omitted = grouped.omitted;

    if (!f.centre) f.missing.push_back(NEEDS_CENTRE);
    if (!f.focal_length.known()) f.missing.push_back(NEEDS_FOCAL_LENGTH);
    if (!f.pixel_size.known()) f.missing.push_back(NEEDS_PIXEL_SIZE);
    if (!f.sensor_width.known() || !f.sensor_height.known()) f.missing.push_back(NEEDS_SENSOR);
    if (!f.rotation.known()) f.missing.push_back(NEEDS_ROTATION);

    f.objects = field_objects(f.centre, f.width_arcmin, f.height_arcmin, f.rotation, f.panels);

    // The raw header figures are compared, not f.pixel_size and its neighbours, which may already
    // hold the setup's number. Where both are known prefer took the header's, and a conflict
    // records that the setup says otherwise.
    if (f.setup) {
        const std::pair<const char*, std::pair<const Value*, std::optional<double>>> pairs[] = {
            {"pixel_size", {&header_pixel, f.setup->pixel_size_um}},
            {"sensor_width", {&header_width, opt_real(f.setup->sensor_width_px)}},
            {"sensor_height", {&header_height, opt_real(f.setup->sensor_height_px)}},
        };
        for (const auto& [what, pair] : pairs) {
            const auto& [header, setup] = pair;
            // A setup figure of 0 counts as unset and would be the divisor below.
            if (!header->known() || !setup || *setup == 0) continue;
            // Against a setup's 3.76, a header's 3.77 is 0.27 percent off and passes; 3.80 is 1.06
            // percent off and is recorded.
            if (std::fabs(*header->value - *setup) / std::fabs(*setup) > kFramingTolerance)
                f.conflicts.push_back(Conflict{what, *header->value, *setup});
        }
    }
    return f;
}

// Follows the rules of framing() for a project without panels, but reads no positions or headers.
// nullopt means an unknown project; a Value without a number means that the project has no usable
// focal length.
std::optional<Value> focal_length(db::Session& db, int64_t project_id)
{
    auto row = db::get<db::Project>(db, project_id);
    if (!row) return std::nullopt;
    const std::vector<SetupOptics> setups = block_setups(db, {project_id});
    std::optional<SetupOptics> setup;
    if (setups.size() == 1) setup = setups.front();
    // The lights in framing()'s order, which decides ties of the mode.
    std::vector<double> focal;
    int64_t lights = 0;
    // The unary plus keeps SQLite from choosing an index on id to serve the sort; the order of the
    // rows is the same.
    auto& st = db.prepare("SELECT focal_length_mm FROM frame WHERE project_id = ? AND " + selections::raw_lights() +
                          " ORDER BY +id");
    st.bind(1, project_id);
    while (st.step()) {
        ++lights;
        if (auto fl = st.get_opt_double(0); fl && *fl != 0) focal.push_back(*fl);
    }
    st.reset();
    return focal_length_of(*row, dominant(focal, lights, true), setup).effective;
}

// Each figure has three states: a number is stored, cleared removes the stored one, and neither
// leaves it alone. The checks come before the first assignment, so a refused figure changes
// nothing, not even the valid one beside it.
db::Project set_manual(db::Session& db, int64_t project_id, ManualFigure focal_length_mm, ManualFigure rotation_deg)
{
    auto row = db::get<db::Project>(db, project_id);
    if (!row) throw ValueError("unknown project " + std::to_string(project_id));
    if (focal_length_mm.is_number()) {
        if (!std::isfinite(focal_length_mm.value())) throw ValueError("a focal length must be a finite number");
        // 0 is refused because focal_length_of reads a stored 0 as no figure at all.
        if (focal_length_mm.value() <= 0) throw ValueError("a focal length must be positive");
    }
    if (rotation_deg.is_number() && !std::isfinite(rotation_deg.value()))
        throw ValueError("a position angle must be a finite number");
    if (focal_length_mm.is_number())
        row->framing_focal_length_mm = focal_length_mm.value();
    else if (focal_length_mm.is_cleared())
        row->framing_focal_length_mm.reset();
    // The angle is stored reduced, so -10 is kept as 350.
    if (rotation_deg.is_number())
        row->framing_rotation_deg = reduce_degrees(rotation_deg.value());
    else if (rotation_deg.is_cleared())
        row->framing_rotation_deg.reset();
    db::update(db, *row);
    db.flush();
    return *row;
}

}  // namespace keldary::framing
