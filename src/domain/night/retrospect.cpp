/*
 * Looks back on one capture block, setting what its lights recorded beside what the night offered.
 * The stored verdicts are read back, not judged again, and feed both the per-frame list and the
 * per-line totals. The night, target and sky are computed afresh from the site, date and pointing,
 * and give each filter's lines a window to compare with the time the shutter was open. Block
 * totals and frames are filled in first, so a night that cannot be computed still returns them
 * together with a reason for skipping.
 */
#include "domain/night/retrospect.h"

#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/sqlite.h"
#include "db/verdict_context.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/quality.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace keldary::retrospect {

namespace {

// One light as read from the database. A filled detail marks the light as assessed, and it holds
// nothing but the "lines" array. Without a shutter interval the light still counts in the totals
// but appears neither in the frame list nor in the exposed time.
struct LookLight {
    int64_t id = 0;
    std::string file_name;
    std::optional<std::string> filter;
    std::optional<std::string> captured_at;
    std::optional<double> exposure;
    std::optional<double> gain;
    std::optional<double> temperature;
    std::string status;
    std::string source;
    std::optional<std::string> reason;
    std::optional<Json> detail;  // only when the stored detail is an object
    std::optional<double> ra, dec, site_lon;
    bool science = true;
    std::optional<night::Interval> shutter;

    double seconds() const { return exposure && *exposure > 0.0 ? *exposure : 0.0; }
};

// The pointer leads into the light's own detail, so it holds only while that light stays in place
// and unchanged.
const Json* stored_lines(const LookLight& l)
{
    if (!l.detail) return nullptr;
    auto it = l.detail->find("lines");
    return it != l.detail->end() && it->is_array() ? &*it : nullptr;
}

std::optional<double> number_of(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Accepts flags stored in other JSON types: non-zero numbers and non-empty text, arrays or objects
// are true. Even the text "false" is therefore true, while null or a missing key is false.
bool truth_of(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end()) return false;
    const Json& v = *it;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_null()) return false;
    return !v.empty();
}

// Shutter intervals sorted and joined where one starts at or before the end of the run before it.
night::Intervals exposed_intervals(const std::vector<const LookLight*>& lights)
{
    night::Intervals shutters;
    for (const LookLight* l : lights)
        if (l->shutter) shutters.push_back(*l->shutter);
    std::sort(shutters.begin(), shutters.end(), [](const night::Interval& a, const night::Interval& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // Joining keeps overlapping shutters from being counted twice: 0-60 s and 60-120 s become one
    // run, while 0-60 s and 65-120 s stay apart.
    return night::merge_segments(shutters, 0.0);
}

// Adds up the stored entries whose name equals line.line, so the caller must set that field first.
// Lights without an entry for the line are passed over, which is why line.frames can be lower than
// the number captured.
void tally(LineRetrospect& line, const std::vector<const LookLight*>& lights)
{
    std::vector<std::string> sources;
    for (const LookLight* l : lights) {
        const Json* entries = stored_lines(*l);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!entry.is_object()) continue;
            auto key = entry.find("line");
            if (key == entry.end() || !key->is_string() || key->get<std::string>() != line.line) continue;
            const bool manual = l->source == assessment::SOURCE_MANUAL;
            ++line.frames;
            line.seconds_total += l->seconds();
            line.frame_ids.push_back(l->id);
            // A manual status overrules the entry's own "usable" flag, so an included light counts
            // as usable for each line it has an entry for, and any other manual status for none.
            const bool kept = manual ? l->status == assessment::STATUS_INCLUDED : truth_of(entry, "usable");
            if (kept) {
                ++line.usable_frames;
                line.seconds_usable += l->seconds();
                line.usable_frame_ids.push_back(l->id);
            }
            // Entries that name no sky source count as modelled; a manual verdict counts as its
            // own source whatever the entry says.
            std::string source = assessment::SKY_MODELLED;
            if (manual) {
                source = assessment::SOURCE_MANUAL;
            } else if (auto s = entry.find("sky_source"); s != entry.end() && s->is_string()) {
                source = s->get<std::string>();
            }
            if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
        }
    }
    // One distinct source is reported by name: modelled entries alone give SKY_MODELLED, but a
    // single manual light among them gives SKY_MIXED.
    line.sky_source = sources.empty() ? SKY_NONE : sources.size() == 1 ? sources.front() : SKY_MIXED;
}

// Lights without a shutter interval are left out, so the list can be shorter than light_frames.
// Background scores come from frame_quality run on this block alone and are matched by frame id.
std::vector<FrameRetrospect> frame_list(db::Session& db, int64_t session_id, const std::vector<LookLight>& lights)
{
    std::unordered_map<int64_t, quality::FrameQuality> scores;
    for (auto& q : quality::frame_quality(db, quality::DEFAULT_OUTLIER_Z, std::vector<int64_t>{session_id}))
        scores[q.frame_id] = q;
    std::vector<FrameRetrospect> out;
    for (const auto& l : lights) {
        if (!l.shutter) continue;
        FrameRetrospect f;
        f.frame_id = l.id;
        f.file_name = l.file_name;
        f.filter_name = l.filter;
        f.captured_at = l.captured_at;
        f.start_ms = l.shutter->start;
        f.end_ms = l.shutter->end;
        f.exposure_seconds = l.exposure.value_or(0.0);
        // Status, source and reason are copied only for an assessed light; otherwise the row's
        // values would look like a verdict.
        if (l.detail) {
            f.status = l.status;
            f.source = l.source;
            f.reason = l.reason;
        }
        f.gain = l.gain;
        f.temperature_c = l.temperature;
        // A light whose stored quality has no finite background gets no score, and its quality
        // fields keep their defaults.
        if (auto q = scores.find(l.id); q != scores.end()) {
            f.background = q->second.background;
            f.noise = q->second.noise;
            f.clipped_fraction = q->second.clipped_fraction;
            f.background_z = q->second.background_z;
            f.quality_outlier = q->second.outlier;
            f.quality_reference = q->second.reference;
        }
        if (const Json* entries = stored_lines(l))
            for (const auto& entry : *entries) {
                if (!entry.is_object()) continue;
                auto key = entry.find("line");
                if (key == entry.end() || !key->is_string() || key->get<std::string>().empty()) continue;
                FrameLineRetrospect v;
                v.line = key->get<std::string>();
                // This is the entry's own flag, even under a manual verdict, so it can differ from
                // the usable count that tally makes for the same light.
                v.usable = truth_of(entry, "usable");
                v.coverage = number_of(entry, "coverage").value_or(0.0);
                v.window_minutes = number_of(entry, "window_minutes").value_or(0.0);
                if (auto s = entry.find("sky_source"); s != entry.end() && s->is_string()) v.sky_source = *s;
                f.line_verdicts.push_back(std::move(v));
            }
        out.push_back(std::move(f));
    }
    // The lights arrive in id order; the list is put in shutter order, with the id settling equal
    // starts.
    std::sort(out.begin(), out.end(), [](const FrameRetrospect& a, const FrameRetrospect& b) {
        return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.frame_id < b.frame_id;
    });
    return out;
}

}  // namespace

// Returns a copy of the first entry for the line, or nothing if the frame has none.
std::optional<FrameLineRetrospect> FrameRetrospect::verdict_for(const std::string& line) const
{
    for (const auto& v : line_verdicts)
        if (v.line == line) return v;
    return std::nullopt;
}

// The order of the tests matters: a block without lights has no assessed frames either and would
// otherwise be reported as pending. With 10 lights, 0 assessed is pending, 4 is partial and 10 is
// complete.
std::string NightRetrospect::analysis_state() const
{
    if (light_frames == 0) return ANALYSIS_EMPTY;
    if (assessed_frames == 0) return ANALYSIS_PENDING;
    if (assessed_frames < light_frames) return ANALYSIS_PARTIAL;
    return ANALYSIS_COMPLETE;
}

// Returns nothing only when no session has this id. In the other cases where the night cannot be
// worked out, the result comes back with its skipped reason set.
std::optional<NightRetrospect> retrospect(db::Session& db, int64_t session_id,
                                          const std::optional<settings::AssessmentSettings>& settings)
{
    db::ObservingSession block;
    {
        // The statement is held by reference and outlives this scope, so it is reset on both ways
        // out; in SQLite a statement left mid-step keeps its read open.
        auto& st = db.prepare("SELECT id, project_id, session_date, site_lat, site_lon, site_id, analysis_config FROM "
                              "session WHERE id = ?");
        st.bind_all(session_id);
        if (!st.step()) {
            st.reset();
            return std::nullopt;
        }
        block.id = st.get_int(0);
        block.project_id = st.get_opt_int(1);
        block.session_date = st.get_opt_text(2);
        block.site_lat = st.get_opt_double(3);
        block.site_lon = st.get_opt_double(4);
        block.site_id = st.get_opt_int(5);
        if (!st.is_null(6)) block.analysis_config = json_try_loads(st.get_text(6));
        st.reset();
    }
    // "+id": sorting the block's few lights beats walking every light of the
    // archive in id order, which SQLite would otherwise pick.
    std::vector<LookLight> lights;
    {
        // The explicit NULL test is needed because in SQL NULL != 'auxiliary' is not true, and
        // lights without a purpose would drop out. The column order must match the numbered reads
        // below.
        auto& st = db.prepare(
            "SELECT id, file_name, relative_path, filter, captured_at, exposure_seconds, gain, ccd_temp_c, "
            "analysis_status, analysis_status_source, analysis_status_reason, " +
            db::verdict_context::detail_sql("frame") +
            ", frame_ra_deg, "
            "frame_dec_deg, site_lon, capture_purpose FROM frame WHERE session_id = ? AND frame_type = 'light' "
            "AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose != 'auxiliary') ORDER BY "
            "+id");
        st.bind_all(session_id);
        while (st.step()) {
            LookLight l;
            l.id = st.get_int(0);
            // A light without a file name is listed under its relative path.
            l.file_name = st.get_opt_text(1).value_or(st.get_text(2));
            l.filter = st.get_opt_text(3);
            l.captured_at = st.get_opt_text(4);
            l.exposure = st.get_opt_double(5);
            l.gain = st.get_opt_double(6);
            l.temperature = st.get_opt_double(7);
            l.status = st.get_text(8);
            l.source = st.get_text(9);
            l.reason = st.get_opt_text(10);
            // Only the per-line entries of a stored verdict are read back.
            if (!st.is_null(11))
                if (auto lines = assessment::stored_verdict_lines(st.get_text_view(11))) {
                    l.detail = Json::object();
                    (*l.detail)["lines"] = std::move(*lines);
                }
            l.ra = st.get_opt_double(12);
            l.dec = st.get_opt_double(13);
            l.site_lon = st.get_opt_double(14);
            const auto purpose = st.get_opt_text(15);
            // A missing purpose counts as science. The flag matters only for the pointing; other
            // lights still count in the totals and lines.
            l.science = !purpose || *purpose == "science";
            l.shutter = assessment::exposure_interval(l.captured_at, l.exposure);
            lights.push_back(std::move(l));
        }
        st.reset();
    }

    NightRetrospect r;
    r.session_id = session_id;
    std::optional<std::pair<double, double>> project_position;
    if (block.project_id) {
        auto& st = db.prepare("SELECT name, ra, dec FROM project WHERE id = ?");
        st.bind_all(*block.project_id);
        if (st.step()) {
            r.project_name = st.get_text(0);
            // The project's position is taken only when both coordinates are stored.
            if (!st.is_null(1) && !st.is_null(2)) project_position = {st.get_double(1), st.get_double(2)};
        }
        st.reset();
    }
    r.light_frames = static_cast<int>(lights.size());
    for (const auto& l : lights) {
        r.exposure_seconds += l.exposure.value_or(0.0);
        // Exposure time is summed over all lights, but the ready counts need a stored verdict: a
        // light marked included without one adds nothing to them.
        if (!l.detail) continue;
        ++r.assessed_frames;
        if (l.status == assessment::STATUS_INCLUDED) {
            ++r.stacking_ready_frames;
            r.stacking_ready_seconds += l.exposure.value_or(0.0);
        }
    }
    // Done ahead of the exits below, so that a skipped night still carries its frames.
    r.frames = frame_list(db, session_id, lights);

    // Returns a copy of what has been gathered so far. The night shown is the block's stored date,
    // since no other has been settled at these exits.
    auto not_computed = [&](const char* reason, std::optional<std::string> site_name) {
        r.night = block.session_date;
        r.skipped = reason;
        r.site_name = std::move(site_name);
        return r;
    };
    if (lights.empty()) return not_computed(assessment::SKIP_NO_TIME, std::nullopt);
    const auto sites = db::select<db::ObservingSite>(db, "");
    const auto site = sites::resolve_site(block, sites);
    if (!site) return not_computed(assessment::SKIP_NO_SITE, std::nullopt);
    // The saved settings are loaded only when the caller passes none; either way the site has its
    // say on the thresholds.
    const settings::AssessmentSettings tunables = site->thresholds_for(settings ? *settings : settings::load(db));
    std::vector<std::pair<std::optional<std::string>, std::optional<double>>> times;
    for (const auto& l : lights) times.emplace_back(l.captured_at, l.site_lon);
    const auto date = assessment::night_date_for(block.session_date, block.site_lon, times);
    if (!date) return not_computed(assessment::SKIP_NO_NIGHT, site->name);
    // Only science lights with both coordinates count, so other lights cannot pull the median off
    // the target.
    std::vector<std::pair<double, double>> pointings;
    for (const auto& l : lights)
        if (l.science && l.ra && l.dec) pointings.emplace_back(*l.ra, *l.dec);
    auto [ra, dec] = targets::median_pointing(pointings);
    // The project's position replaces both coordinates together, so the right ascension of one
    // source is never paired with the declination of the other.
    if ((!ra || !dec) && project_position) {
        ra = project_position->first;
        dec = project_position->second;
    }
    if (!ra || !dec) return not_computed(assessment::SKIP_NO_POINTING, site->name);

    const std::string zone = site->timezone.value_or("");
    // Each step feeds the next: the target needs the night, and the sky needs both.
    night::NightResult night = night::compute_night(site->latitude, site->longitude, *date, zone);
    night::TargetResult target = night::compute_target(night, *ra, *dec);
    night::SkyResult sky = night::compute_sky(night, target, site->sqm);

    std::unordered_map<std::string, std::vector<night::EvalFilter>> bands;
    {
        auto& st = db.prepare("SELECT raw_name, kind, lines, effective_width_nm FROM filter_definition");
        while (st.step()) {
            db::FilterDefinition def;
            def.raw_name = st.get_text(0);
            def.kind = st.get_text(1);
            if (!st.is_null(2)) def.lines = json_try_loads(st.get_text(2));
            def.effective_width_nm = st.get_opt_double(3);
            // Keyed by the raw filter name, which must match the name stored on the light exactly
            // for its lines to be found.
            bands[def.raw_name] = filters::bands_for_definition(def);
        }
        st.reset();
    }
    // Holds pointers into lights, so that vector must not grow or be reordered from here on.
    // Lights without a filter gather under the empty name.
    std::map<std::string, std::vector<const LookLight*>> through;  // raw name in code-point order
    for (const auto& l : lights) through[l.filter.value_or("")].push_back(&l);
    std::vector<std::string> keys;
    // Gathers each line key once, in the order first met, even when several filters pass the same
    // line. The options are built from this list before any line is worked out.
    for (const auto& [name, _] : through)
        if (auto it = bands.find(name); it != bands.end())
            for (const auto& band : it->second)
                if (std::find(keys.begin(), keys.end(), band.key) == keys.end()) keys.push_back(band.key);
    const auto options = analysis_options::for_session(block, keys, tunables.aggregate(), tunables.min_coverage());
    const night::WindowSettings window = tunables.window();
    // Depends on the sky and the settings but on no band, so one result serves all the lines.
    const night::Intervals altitude = night::above_altitude(sky, window);

    for (const auto& [name, members] : through) {
        auto it = bands.find(name);
        // A filter without a definition yields no line, although its lights stay in the block
        // totals and the frame list.
        if (it == bands.end()) continue;
        const night::Intervals exposed = exposed_intervals(members);
        for (const auto& band : it->second) {
            LineRetrospect line;
            line.filter_name = name.empty() ? "-" : name;
            line.line = band.key;
            line.bandwidth_nm = band.bandwidth_nm;
            // The modelled window is kept beside the configured one, so a reader can see what the
            // session's options changed.
            line.model_window = night::worthwhile_segments(sky, band, window);
            const auto option = options.line(band.key);
            line.window =
                analysis_options::configured_segments(line.model_window, option, night, site->timezone, altitude);
            line.exposed = exposed;
            line.window_minutes = night::duration_minutes(line.window);
            line.exposed_minutes = night::duration_minutes(exposed);
            // Works on the joined shutter runs. Exposures of 22:00-22:10 and 22:05-22:15 form one
            // run of 15 minutes; with a window opening at 22:05 and lasting beyond the run, 10 of
            // them are inside.
            double inside = 0.0;
            for (const auto& e : exposed) inside += night::overlap_ms(e, line.window);
            line.inside_minutes = inside / night::MINUTE_MS;
            // Has to follow the assignment of line.line, by which the stored entries are picked.
            tally(line, members);
            // Counts every light taken through the filter, assessed or not, unlike line.frames.
            line.captured_frames = static_cast<int>(members.size());
            line.active = option.enabled();
            line.window_mode = option.window_mode();
            line.configured_intervals = option.intervals();
            r.lines.push_back(std::move(line));
        }
    }
    r.night = *date;
    r.site_name = site->name;
    r.timezone = site->timezone;
    // Moved only now, because the loop above still reads the night and the sky for each line.
    r.computed_night = std::move(night);
    r.target = std::move(target);
    r.sky = std::move(sky);
    // Reached when no filter in use has a known band. The computed night, target and sky are still
    // returned beside the reason.
    if (r.lines.empty()) r.skipped = assessment::SKIP_FILTER;
    r.analysis_profile = options.name();
    r.analysis_aggregate = options.aggregate();
    r.analysis_min_coverage = options.min_coverage();
    return r;
}

}  // namespace keldary::retrospect
