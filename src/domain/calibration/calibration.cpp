#include "domain/calibration/calibration.h"

#include "base/text.h"
#include "db/engine.h"
#include "domain/calibration/calibration_index.h"
#include "domain/ingest/selections.h"
#include "domain/night/assessment.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace keldary::calibration {

namespace {

const char* const CALIBRATION_TYPES = "('dark', 'bias', 'flat', 'dark_flat')";

int64_t frames_of(const std::vector<const PoolEntry*>& entries)
{
    int64_t total = 0;
    for (const PoolEntry* e : entries) total += e->frames;
    return total;
}

Match missing_match(const std::string& kind, const std::string& detail)
{
    return Match{kind, 0, STATUS_MISSING, detail};
}

}  // namespace

int recommended(const std::string& kind)
{
    if (kind == DARK) return 20;
    if (kind == BIAS) return 30;
    if (kind == FLAT || kind == DARK_FLAT) return 15;
    return 0;
}

bool close_enough(const std::optional<double>& a, const std::optional<double>& b, double tolerance)
{
    if (!a && !b) return true;
    if (!a || !b) return false;
    return std::fabs(*a - *b) <= tolerance;
}

std::string number_text(double value) { return format_g(value); }

std::string PoolEntry::label() const
{
    std::string out = std::to_string(frames) + "×";
    if (exposure_seconds) out += " · " + number_text(*exposure_seconds) + " s";
    if (set_temp_c) out += " · " + number_text(*set_temp_c) + " °C";
    if (gain) out += " · gain " + number_text(*gain);
    if (filter && !filter->empty()) out += " · " + *filter;
    if (night && !night->empty()) out += " · " + *night;
    return out;
}

bool Requirement::complete() const
{
    if (!evaluated()) return false;
    return std::all_of(matches.begin(), matches.end(), [](const Match& m) { return m.satisfied(); });
}

std::vector<std::string> Requirement::missing() const
{
    std::vector<std::string> out;
    for (const Match& m : matches)
        if (m.status == STATUS_MISSING) out.push_back(m.kind);
    return out;
}

const Match* Requirement::match(const std::string& kind) const
{
    for (const Match& m : matches)
        if (m.kind == kind) return &m;
    return nullptr;
}

// ---- exclusions ----

ExclusionKey exclusion_key(const db::CalibrationExclusion& row)
{
    return {row.frame_type, row.instrument, row.gain,      row.offset,
            row.set_temp_c, row.binning,    row.read_mode, row.exposure_seconds};
}

std::map<ExclusionKey, db::CalibrationExclusion> exclusions(db::Session& db)
{
    std::map<ExclusionKey, db::CalibrationExclusion> out;
    for (auto& row : db::select<db::CalibrationExclusion>(db, "ORDER BY calibration_exclusion.id"))
        out.emplace(exclusion_key(row), row);  // of rows with one key, the oldest speaks for it
    return out;
}

ExclusionKeys keys_of(const std::map<ExclusionKey, db::CalibrationExclusion>& rows)
{
    ExclusionKeys keys;
    keys.reserve(rows.size());
    for (const auto& [key, row] : rows) keys.push_back(key);
    return keys;
}

bool matches_exclusion(const ExclusionKeys& keys, const std::string& frame_type,
                       const std::optional<std::string>& instrument, const std::optional<double>& gain,
                       const std::optional<double>& offset, const std::optional<double>& set_temp_c,
                       const std::optional<int64_t>& binning, const std::optional<std::string>& read_mode,
                       const std::optional<double>& exposure_seconds)
{
    const double exposure = frame_type == BIAS ? BIAS_EXPOSURE_S : exposure_seconds.value_or(0.0);
    for (const auto& key : keys) {
        const auto& [k_type, k_instrument, k_gain, k_offset, k_temp, k_binning, k_read_mode, k_exposure] = key;
        if (k_type != frame_type || k_instrument != instrument || k_binning != binning || k_read_mode != read_mode)
            continue;
        if (!close_enough(k_gain, gain, 0.0) || !close_enough(k_offset, offset, 0.0)) continue;
        if (!close_enough(k_temp, set_temp_c, TEMPERATURE_TOLERANCE_C)) continue;
        if (std::fabs(k_exposure - exposure) <= EXPOSURE_TOLERANCE_S) return true;
    }
    return false;
}

// ---- pool ----

namespace detail {

std::string camera_condition(const std::vector<std::optional<std::string>>& cameras)
{
    std::string named;
    bool unnamed = false;
    for (const auto& camera : cameras) {
        if (!camera) {
            unnamed = true;
            continue;
        }
        named += named.empty() ? "?" : ", ?";
    }
    std::string parts;
    if (!named.empty()) parts = "frame.instrument IN (" + named + ")";
    if (unnamed) parts += std::string(parts.empty() ? "" : " OR ") + "frame.instrument IS NULL";
    if (parts.empty()) parts = "0";
    return " AND (" + parts + ")";
}

void bind_cameras(db::Statement& st, const std::vector<std::optional<std::string>>& cameras, int first)
{
    int i = first;
    for (const auto& camera : cameras)
        if (camera) st.bind(i++, *camera);
}

std::vector<PoolEntry> read_pool(db::Session& db, const ExclusionKeys& keys,
                                 const std::vector<std::optional<std::string>>* cameras)
{
    const std::string sql =
        "SELECT frame.frame_type, frame.instrument, frame.gain, frame.\"offset\", frame.set_temp_c,"
        " frame.exposure_seconds, frame.binning_x, frame.read_mode, frame.\"filter\", session.session_date,"
        " COUNT(*)"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE frame.frame_type IN " +
        std::string(CALIBRATION_TYPES) + (cameras ? camera_condition(*cameras) : std::string()) +
        " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"
        " ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
    auto& st = db.prepare(sql);
    if (cameras) bind_cameras(st, *cameras);
    std::vector<PoolEntry> entries;
    while (st.step()) {
        PoolEntry e;
        e.frame_type = st.get_text(0);
        e.instrument = st.get_opt_text(1);
        e.gain = st.get_opt_double(2);
        e.offset = st.get_opt_double(3);
        e.set_temp_c = st.get_opt_double(4);
        e.exposure_seconds = st.get_opt_double(5);
        e.binning = st.get_opt_int(6);
        e.read_mode = st.get_opt_text(7);
        e.filter = st.get_opt_text(8);
        e.night = st.get_opt_text(9);
        e.frames = st.get_int(10);
        if (!keys.empty() &&
            matches_exclusion(keys, e.frame_type, e.instrument, e.gain, e.offset, e.set_temp_c, e.binning, e.read_mode,
                              e.exposure_seconds))
            continue;
        entries.push_back(std::move(e));
    }
    st.reset();
    return entries;
}

// ---- matchers over chosen candidates ----

Match darks_from(const std::vector<const PoolEntry*>& candidates, const Requirement& group)
{
    std::vector<const PoolEntry*> exact;
    for (const PoolEntry* e : candidates)
        if (close_enough(e->exposure_seconds, group.exposure_seconds, EXPOSURE_TOLERANCE_S)) exact.push_back(e);
    if (!exact.empty()) return report(DARK, frames_of(exact), exact.front()->label());
    if (candidates.empty()) return missing_match(DARK, "no darks for this camera and gain at all");
    std::set<double> present;
    for (const PoolEntry* e : candidates)
        if (e->exposure_seconds) present.insert(*e->exposure_seconds);
    std::string available;
    for (double exposure : present) available += (available.empty() ? "" : ", ") + number_text(exposure) + " s";
    return missing_match(DARK, "none at this exposure; available: " + available);
}

Match bias_from(const std::vector<const PoolEntry*>& candidates)
{
    if (candidates.empty()) return missing_match(BIAS, "none for this camera and gain");
    return report(BIAS, frames_of(candidates), candidates.front()->label());
}

Match flats_from(const std::vector<const PoolEntry*>& candidates,
                 const std::vector<const PoolEntry*>& camera_filter_flats)
{
    if (!candidates.empty()) return report(FLAT, frames_of(candidates), candidates.front()->label());
    std::set<std::string> nights;
    for (const PoolEntry* e : camera_filter_flats)
        if (e->night && !e->night->empty()) nights.insert(*e->night);
    if (nights.empty()) return missing_match(FLAT, "none for this filter");
    std::string joined;
    for (const auto& night : nights) joined += (joined.empty() ? "" : ", ") + night;
    return missing_match(FLAT, "none from this night; flats exist from " + joined);
}

Match dark_flats_from(const std::vector<const PoolEntry*>& flats, const std::vector<const PoolEntry*>& dark_flats,
                      bool bias_present)
{
    if (flats.empty()) return Match{DARK_FLAT, 0, STATUS_NOT_NEEDED, "no flats to calibrate"};
    std::vector<std::optional<double>> wanted;
    for (const PoolEntry* f : flats)
        if (std::find(wanted.begin(), wanted.end(), f->exposure_seconds) == wanted.end())
            wanted.push_back(f->exposure_seconds);
    std::vector<const PoolEntry*> candidates;
    for (const PoolEntry* e : dark_flats) {
        for (const auto& exposure : wanted) {
            if (close_enough(e->exposure_seconds, exposure, EXPOSURE_TOLERANCE_S)) {
                candidates.push_back(e);
                break;
            }
        }
    }
    if (candidates.empty())
        return missing_match(
            DARK_FLAT, std::string("none at the flats' exposure") + (bias_present ? " (bias could stand in)" : ""));
    return report(DARK_FLAT, frames_of(candidates), candidates.front()->label());
}

std::vector<Match> match_all(const Buckets<PoolEntry>& buckets, const Requirement& group)
{
    const auto bias = buckets.sensor_candidates(BIAS, group);
    const auto& flats = buckets.flats(group);
    return {darks_from(buckets.sensor_candidates(DARK, group), group), bias_from(bias),
            flats_from(flats, buckets.camera_filter_flats(group)),
            dark_flats_from(flats, buckets.sensor_candidates(DARK_FLAT, group), !bias.empty())};
}

std::vector<Match> Matcher::match_all(const Requirement& group)
{
    const TemperatureKey bias_key = temperature_key_of(BIAS, group);
    auto bias = bias_.find(bias_key);
    if (bias == bias_.end()) {
        const auto candidates = buckets_.sensor_candidates(BIAS, group);
        bias = bias_.emplace(bias_key, std::make_pair(bias_from(candidates), !candidates.empty())).first;
    }

    const ExposureKey dark_key = exposure_key_of(DARK, group);
    auto dark = darks_.find(dark_key);
    if (dark == darks_.end())
        dark = darks_.emplace(dark_key, darks_from(buckets_.sensor_candidates(DARK, group), group)).first;

    const FlatKey flat_key = flat_key_of(group);
    const auto& flats = buckets_.flats(group);
    auto flat = flats_.find(flat_key);
    if (flat == flats_.end())
        flat = flats_.emplace(flat_key, flats_from(flats, buckets_.camera_filter_flats(group))).first;

    Match dark_flat;
    if (flats.empty()) {
        dark_flat = dark_flats_from(flats, {}, false);
    } else {
        DarkFlatKey key{sensor_key_of(DARK_FLAT, group), group.set_temp_c, exposures_of(flats)};
        auto it = dark_flats_.find(key);
        if (it == dark_flats_.end())
            it = dark_flats_
                     .emplace(std::move(key),
                              dark_flats_from(flats, buckets_.sensor_candidates(DARK_FLAT, group), bias->second.second))
                     .first;
        dark_flat = it->second;
    }
    return {dark->second, bias->second.first, flat->second, std::move(dark_flat)};
}

}  // namespace detail

std::vector<PoolEntry> pool(db::Session& db) { return detail::read_pool(db, keys_of(exclusions(db)), nullptr); }

// ---- the matchers over any list of entries ----

bool sensor_matches(const PoolEntry& entry, const Requirement& group) { return detail::same_sensor(entry, group); }

Match report(const std::string& kind, int64_t frames, const std::string& detail)
{
    if (frames == 0) return Match{kind, 0, STATUS_MISSING, detail};
    const int wanted = recommended(kind);
    if (frames < wanted)
        return Match{kind, frames, STATUS_SHORT,
                     std::to_string(frames) + " of " + std::to_string(wanted) + " · " + detail};
    return Match{kind, frames, STATUS_OK, detail};
}

namespace {

std::vector<const PoolEntry*> sensor_entries(const std::vector<PoolEntry>& entries, const std::string& kind,
                                             const Requirement& group)
{
    std::vector<const PoolEntry*> out;
    for (const PoolEntry& e : entries)
        if (e.frame_type == kind && sensor_matches(e, group)) out.push_back(&e);
    return out;
}

std::vector<const PoolEntry*> flat_entries(const std::vector<PoolEntry>& entries, const Requirement& group)
{
    std::vector<const PoolEntry*> out;
    for (const PoolEntry& e : entries)
        if (e.frame_type == FLAT && detail::same_flat_key(e, group)) out.push_back(&e);
    return out;
}

}  // namespace

Match match_darks(const std::vector<PoolEntry>& entries, const Requirement& group)
{
    return detail::darks_from(sensor_entries(entries, DARK, group), group);
}

Match match_bias(const std::vector<PoolEntry>& entries, const Requirement& group)
{
    return detail::bias_from(sensor_entries(entries, BIAS, group));
}

Match match_flats(const std::vector<PoolEntry>& entries, const Requirement& group)
{
    std::vector<const PoolEntry*> same_camera_filter;
    for (const PoolEntry& e : entries)
        if (e.frame_type == FLAT && e.instrument == group.instrument && e.filter == group.filter)
            same_camera_filter.push_back(&e);
    return detail::flats_from(flat_entries(entries, group), same_camera_filter);
}

Match match_dark_flats(const std::vector<PoolEntry>& entries, const Requirement& group)
{
    return detail::dark_flats_from(flat_entries(entries, group), sensor_entries(entries, DARK_FLAT, group),
                                   !sensor_entries(entries, BIAS, group).empty());
}

// ---- requirements ----

std::vector<Requirement> light_groups(db::Session& db, const std::optional<std::string>& project)
{
    std::string sql =
        "SELECT project.name, session.session_date, frame.instrument, frame.telescope, frame.\"filter\","
        " frame.gain, frame.\"offset\", frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode,"
        " COUNT(*), TOTAL(frame.exposure_seconds),"
        " SUM(CASE WHEN " +
        std::string(assessment::KEPT) +
        " AND frame.quarantined_at IS NULL THEN 1 ELSE 0 END)"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " LEFT JOIN project ON project.id = frame.project_id"
        " WHERE " +
        selections::raw_lights("frame");
    // Two projects of one name share their groups, so the narrowing goes by name.
    if (project) sql += " AND frame.project_id IN (SELECT named.id FROM project AS named WHERE named.name = ?)";
    sql += " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"
           " ORDER BY 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11";
    auto& st = db.prepare(sql);
    if (project) st.bind(1, *project);
    std::vector<Requirement> groups;
    while (st.step()) {
        Requirement g;
        g.project = st.get_opt_text(0);
        g.night = st.get_opt_text(1);
        g.instrument = st.get_opt_text(2);
        g.telescope = st.get_opt_text(3);
        g.filter = st.get_opt_text(4);
        g.gain = st.get_opt_double(5);
        g.offset = st.get_opt_double(6);
        g.set_temp_c = st.get_opt_double(7);
        g.exposure_seconds = st.get_opt_double(8);
        g.binning = st.get_opt_int(9);
        g.read_mode = st.get_opt_text(10);
        g.lights = st.get_int(11);
        g.seconds = st.get_double(12);
        g.usable_lights = st.get_int(13);
        groups.push_back(std::move(g));
    }
    st.reset();
    return groups;
}

void match_groups(std::vector<Requirement>& groups, const std::vector<PoolEntry>& entries, bool cleaned_only)
{
    // Each group looks only at the entries of its own kind and sensor, in pool
    // order, and groups sharing a matcher's key share its answer.
    detail::Matcher matcher(entries);
    for (Requirement& g : groups) {
        g.matches.clear();
        if (cleaned_only && g.usable_lights == 0) continue;
        g.matches = matcher.match_all(g);
    }
}

std::vector<Requirement> requirements(db::Session& db, bool cleaned_only, const std::optional<std::string>& project)
{
    std::vector<Requirement> groups = light_groups(db, project);
    match_groups(groups, pool(db), cleaned_only);
    return groups;
}

}  // namespace keldary::calibration
