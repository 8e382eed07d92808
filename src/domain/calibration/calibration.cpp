#include "domain/calibration/calibration.h"

#include "base/json.h"
#include "base/text.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/light_group_rollup.h"
#include "db/schema.h"
#include "db/selections.h"
#include "domain/calibration/calibration_index.h"
#include "domain/night/assessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace keldary::calibration {

namespace {

// A pool entry's grouped columns and its capture block, in the calibration index's order.
const char* const POOL_COLUMNS = "frame.frame_type, frame.instrument, frame.gain, frame.\"offset\", frame.set_temp_c,"
                                 " frame.exposure_seconds, frame.binning_x, frame.read_mode, frame.\"filter\","
                                 " frame.session_id";
// More alternatives than this read the groups' cameras whole instead.
constexpr size_t MAX_POOL_ALTERNATIVES = 200;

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
    return within_tolerance(*a, *b, tolerance);
}

bool within_tolerance(double a, double b, double tolerance)
{
    // Header values are decimals: 300.05 and 300 lie exactly 0.05 apart, but
    // their binary neighbours a few units in the last place further. That
    // much slack lets binary rounding never decide the edge, while any
    // difference a header can actually write past the tolerance still counts.
    const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(tolerance)});
    const double slack = 4.0 * std::numeric_limits<double>::epsilon() * scale;
    return std::fabs(a - b) <= tolerance + slack;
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
        if (within_tolerance(k_exposure, exposure, EXPOSURE_TOLERANCE_S)) return true;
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

namespace {

// The exactly grouped part of a pool entry, without its night.
bool same_pool_key(const PoolEntry& a, const PoolEntry& b)
{
    return a.frame_type == b.frame_type && a.instrument == b.instrument && a.gain == b.gain && a.offset == b.offset &&
        a.set_temp_c == b.set_temp_c && a.exposure_seconds == b.exposure_seconds && a.binning == b.binning &&
        a.read_mode == b.read_mode && a.filter == b.filter;
}

// The session dates of the given capture blocks; a block that is not there has none.
std::unordered_map<int64_t, std::optional<std::string>> block_nights(db::Session& db, const std::set<int64_t>& ids)
{
    std::unordered_map<int64_t, std::optional<std::string>> nights;
    Json array = Json::array();
    for (int64_t id : ids) array.push_back(id);
    auto& st = db.prepare("SELECT id, session_date FROM session WHERE id IN (SELECT value FROM json_each(?))");
    st.bind_all(array.dump());
    while (st.step()) nights.emplace(st.get_int(0), st.get_opt_text(1));
    st.reset();
    return nights;
}

}  // namespace

namespace {

struct PoolBlock {
    std::optional<int64_t> session_id;
    int64_t frames = 0;
};

// Sensor states (nights not set) with their capture blocks, as read in pool
// order: the entries per night, confirmed exclusions left out.
std::vector<PoolEntry> fold_blocks(db::Session& db, const ExclusionKeys& keys, const std::vector<PoolEntry>& states,
                                   const std::vector<std::vector<PoolBlock>>& blocks)
{
    std::set<int64_t> block_ids;
    for (const auto& list : blocks)
        for (const PoolBlock& b : list)
            if (b.session_id) block_ids.insert(*b.session_id);
    const auto nights = block_nights(db, block_ids);
    std::vector<PoolEntry> entries;
    for (size_t i = 0; i < states.size(); ++i) {
        const PoolEntry& state = states[i];
        if (!keys.empty() &&
            matches_exclusion(keys, state.frame_type, state.instrument, state.gain, state.offset, state.set_temp_c,
                              state.binning, state.read_mode, state.exposure_seconds))
            continue;
        std::map<std::optional<std::string>, int64_t> by_night;
        for (const PoolBlock& b : blocks[i]) {
            std::optional<std::string> night;
            if (b.session_id)
                if (auto it = nights.find(*b.session_id); it != nights.end()) night = it->second;
            by_night[night] += b.frames;
        }
        for (auto& [night, frames] : by_night) {
            PoolEntry e = state;
            e.night = night;
            e.frames = frames;
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

bool same_text(const std::optional<std::string>& a, const db::Statement& st, int col)
{
    if (st.is_null(col)) return !a;
    return a && *a == st.get_text_view(col);
}

}  // namespace

std::vector<PoolEntry> read_pool_from(db::Session& db, const ExclusionKeys& keys, const std::string& source,
                                      const std::function<void(db::Statement&)>& bind)
{
    // Grouped per capture block in the calibration index's own order, so no
    // calibration frame is sorted or read from its row; the blocks of one
    // sensor state are then folded by night, absent nights first and dates
    // compared byte by byte: the entries and the order of grouping on the
    // night itself.
    const std::string sql = "SELECT " + std::string(POOL_COLUMNS) + ", COUNT(*) FROM " + source +
        " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
    std::vector<PoolEntry> states;               // one per sensor state, nights not set
    std::vector<std::vector<PoolBlock>> blocks;  // its capture blocks
    auto& st = db.prepare(sql);
    bind(st);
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
        const PoolBlock block{st.get_opt_int(9), st.get_int(10)};
        if (states.empty() || !same_pool_key(states.back(), e)) {
            states.push_back(std::move(e));
            blocks.emplace_back();
        }
        blocks.back().push_back(block);
    }
    st.reset();
    return fold_blocks(db, keys, states, blocks);
}

namespace {

std::vector<PoolEntry> read_pool_stretch(db::Session& db, const ExclusionKeys& keys, const std::string& source,
                                         const std::function<void(db::Statement&)>& bind)
{
    // The frames of one stretch of the calibration index, which gives them
    // in this order without sorting, counted here as they pass: a state or
    // block changes where the values read change, as the states of the
    // grouped read change where its converted values do.
    const std::string sql =
        "SELECT " + std::string(POOL_COLUMNS) + " FROM " + source + " ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
    std::vector<PoolEntry> states;
    std::vector<std::vector<PoolBlock>> blocks;
    auto& st = db.prepare(sql);
    bind(st);
    while (st.step()) {
        const std::optional<double> gain = st.get_opt_double(2), offset = st.get_opt_double(3),
                                    set_temp_c = st.get_opt_double(4), exposure = st.get_opt_double(5);
        const std::optional<int64_t> binning = st.get_opt_int(6);
        if (states.empty() || states.back().frame_type != st.get_text_view(0) ||
            !same_text(states.back().instrument, st, 1) || states.back().gain != gain ||
            states.back().offset != offset || states.back().set_temp_c != set_temp_c ||
            states.back().exposure_seconds != exposure || states.back().binning != binning ||
            !same_text(states.back().read_mode, st, 7) || !same_text(states.back().filter, st, 8)) {
            PoolEntry e;
            e.frame_type = st.get_text(0);
            e.instrument = st.get_opt_text(1);
            e.gain = gain;
            e.offset = offset;
            e.set_temp_c = set_temp_c;
            e.exposure_seconds = exposure;
            e.binning = binning;
            e.read_mode = st.get_opt_text(7);
            e.filter = st.get_opt_text(8);
            states.push_back(std::move(e));
            blocks.emplace_back();
        }
        const std::optional<int64_t> session_id = st.get_opt_int(9);
        auto& list = blocks.back();
        if (list.empty() || list.back().session_id != session_id) list.push_back({session_id, 0});
        ++list.back().frames;
    }
    st.reset();
    return fold_blocks(db, keys, states, blocks);
}

}  // namespace

// A copy of a frame on another storage location is no further frame of a set
// or a group. The test per frame reads each frame's row, which the
// calibration index otherwise spares, and looks up its checksum: it is made
// only when the archive holds copies at all.
std::string captures_only(db::Session& db)
{
    return db::rollup::has_copies(db) ? std::string(" AND ") + db::rollup::kIsCapture : std::string();
}

std::vector<PoolEntry> read_pool(db::Session& db, const ExclusionKeys& keys,
                                 const std::vector<std::optional<std::string>>* cameras)
{
    const std::string calibration =
        std::string("frame WHERE ") + db::schema::kCalibrationPoolFrames + captures_only(db);
    if (!cameras) return read_pool_from(db, keys, calibration, [](db::Statement&) {});
    return read_pool_from(db, keys, calibration + camera_condition(*cameras),
                          [&](db::Statement& st) { bind_cameras(st, *cameras); });
}

TemperatureSpans temperature_spans(const std::set<std::optional<double>>& temperatures)
{
    TemperatureSpans spans;
    if (temperatures.count(std::nullopt)) spans.push_back({TemperatureSpan::Kind::Absent, 0.0, 0.0});
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, double>> ranges;
    for (const auto& t : temperatures) {
        if (!t) continue;
        if (!std::isfinite(*t)) {
            // within_tolerance lets an infinite value meet every other number.
            ranges.emplace_back(-infinity, infinity);
            continue;
        }
        // Wider than the tolerance by far more than the slack of
        // within_tolerance, which the matching still applies to every entry.
        const double reach = TEMPERATURE_TOLERANCE_C + 1e-6 * (1.0 + std::fabs(*t));
        ranges.emplace_back(*t - reach, *t + reach);
    }
    if (!ranges.empty()) {
        // ... and so do infinite stored values meet every finite one.
        ranges.emplace_back(-infinity, -infinity);
        ranges.emplace_back(infinity, infinity);
    }
    std::sort(ranges.begin(), ranges.end());
    for (const auto& [low, high] : ranges) {
        if (spans.empty() || spans.back().kind != TemperatureSpan::Kind::Range || low > spans.back().high)
            spans.push_back({TemperatureSpan::Kind::Range, low, high});
        else
            spans.back().high = std::max(spans.back().high, high);
    }
    // A set temperature stored as text reads as a number through the
    // statement's conversion and may match like one: such rows always come.
    if (!ranges.empty()) spans.push_back({TemperatureSpan::Kind::NotNumber, 0.0, 0.0});
    return spans;
}

std::string TemperatureSpan::condition() const
{
    switch (kind) {
    case Kind::Absent: return "frame.set_temp_c IS NULL";
    case Kind::Range: return "frame.set_temp_c >= ? AND frame.set_temp_c <= ?";
    case Kind::NotNumber: break;
    }
    // Text and blobs sort after every number, and no number is >= ''.
    return "frame.set_temp_c >= ''";
}

void TemperatureSpan::bind(db::Statement& st, int first) const
{
    if (kind != Kind::Range) return;
    st.bind(first, low);
    st.bind(first + 1, high);
}

std::vector<PoolEntry> read_pool_for(db::Session& db, const ExclusionKeys& keys, const std::vector<Requirement>& groups)
{
    // Darks, bias and dark flats are only ever compared with a group of their
    // exact camera, binning, read mode, gain and offset; flats with a group of
    // their camera and filter (the nights of other flats are named when the
    // group's own night has none). Every bucket a group looks at is read
    // whole, in pool order, so its matches are those over the whole pool.
    using SensorState = std::tuple<std::optional<std::string>, std::optional<double>, std::optional<double>>;
    std::map<SensorState, std::set<std::optional<double>>> sensors;  // and the groups' set temperatures
    std::map<std::optional<std::string>, std::set<std::optional<std::string>>> camera_filters;
    size_t alternatives = 0;
    for (const Requirement& g : groups) {
        sensors[{g.instrument, plain_zero(g.gain), plain_zero(g.offset)}].insert(g.set_temp_c);
        alternatives += camera_filters[g.instrument].insert(g.filter).second;
    }
    if (groups.empty()) return {};
    std::map<SensorState, TemperatureSpans> spans;
    for (const auto& [sensor, temperatures] : sensors) {
        spans.emplace(sensor, temperature_spans(temperatures));
        alternatives += spans.at(sensor).size();
    }
    if (alternatives > MAX_POOL_ALTERNATIVES) {
        std::vector<std::optional<std::string>> cameras;
        for (const auto& [camera, filters] : camera_filters) cameras.push_back(camera);
        return read_pool(db, keys, &cameras);
    }
    // Stretches of the calibration index per camera, gain and offset, only
    // where their set temperatures can meet a group's (the binnings and read
    // modes of a stretch come along: they fill buckets no group looks at), and
    // one per camera's flats. Each stretch comes in the index's own order and
    // is counted as it passes, with no sorting or grouping in SQL; the
    // stretches of one sensor come in ascending temperature, so every bucket's
    // entries keep their pool order.
    const std::string calibration =
        std::string("frame WHERE ") + db::schema::kCalibrationPoolFrames + captures_only(db) + " AND ";
    std::vector<PoolEntry> entries;
    auto append = [&entries](std::vector<PoolEntry>&& more) {
        entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    for (const auto& [sensor, temperatures] : spans) {
        const auto& [instrument, gain, offset] = sensor;
        const std::string state = calibration +
            "frame.frame_type IN ('dark', 'bias', 'dark_flat') AND frame.instrument IS ? AND frame.gain IS ?"
            " AND frame.\"offset\" IS ? AND ";
        for (const TemperatureSpan& span : temperatures)
            append(read_pool_stretch(db, keys, state + span.condition(), [&](db::Statement& st) {
                st.bind(1, instrument);
                st.bind(2, gain);
                st.bind(3, offset);
                span.bind(st, 4);
            }));
    }
    for (const auto& [instrument, filters] : camera_filters) {
        std::string named;
        for (const auto& filter : filters)
            if (filter) named += named.empty() ? "?" : ", ?";
        std::string condition = named.empty() ? "" : "frame.\"filter\" IN (" + named + ")";
        if (filters.count(std::nullopt))
            condition += std::string(condition.empty() ? "" : " OR ") + "frame.\"filter\" IS NULL";
        append(read_pool_stretch(
            db, keys, calibration + "frame.frame_type = 'flat' AND frame.instrument IS ? AND (" + condition + ")",
            [&](db::Statement& st) {
                int i = 1;
                st.bind(i++, instrument);
                for (const auto& filter : filters)
                    if (filter) st.bind(i++, *filter);
            }));
    }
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

namespace {

// Texts of a few distinct values each (cameras, filters, names, dates) stand
// for their number while lights are counted; absent is -1.
class InternedTexts {
public:
    int of(const db::Statement& st, int col)
    {
        if (st.is_null(col)) return -1;
        return of(st.get_text_view(col));
    }
    int of(std::string_view text)
    {
        if (auto it = ids_.find(text); it != ids_.end()) return it->second;
        texts_.emplace_back(text);
        const int id = int(texts_.size() - 1);
        ids_.emplace(texts_.back(), id);
        return id;
    }
    std::optional<std::string> text(int id) const
    {
        if (id < 0) return std::nullopt;
        return texts_[size_t(id)];
    }
    // `of` for a column whose text mostly repeats from row to row: the last
    // text met in each column is compared first.
    int of_column(const db::Statement& st, int col)
    {
        if (st.is_null(col)) return -1;
        const std::string_view text = st.get_text_view(col);
        if (size_t(col) >= last_.size()) return of(text);
        int& last = last_[size_t(col)];
        if (last < 0 || texts_[size_t(last)] != text) last = of(text);
        return last;
    }

private:
    std::array<int, 32> last_ = [] {
        std::array<int, 32> none{};
        none.fill(-1);
        return none;
    }();
    std::deque<std::string> texts_;  // stable, so the views into it stay valid
    std::unordered_map<std::string_view, int> ids_;
};

// An optional number compared as SQL compares it: absent apart, -0.0 as 0.0.
struct GroupNumber {
    bool present = false;
    double value = 0.0;
    static GroupNumber of(const db::Statement& st, int col)
    {
        if (st.is_null(col)) return {};
        const double v = st.get_double(col);
        return {true, v == 0.0 ? 0.0 : v};
    }
    bool operator==(const GroupNumber&) const = default;
    std::optional<double> opt() const { return present ? std::optional(value) : std::nullopt; }
};

struct LightGroupKey {
    int project = -1, night = -1, instrument = -1, telescope = -1, filter = -1, read_mode = -1;
    GroupNumber gain, offset, set_temp_c, exposure;
    bool has_binning = false;
    int64_t binning = 0;
    bool operator==(const LightGroupKey&) const = default;
};

struct LightGroupKeyHash {
    size_t operator()(const LightGroupKey& k) const
    {
        size_t h = 0;
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        for (int id : {k.project, k.night, k.instrument, k.telescope, k.filter, k.read_mode}) mix(std::hash<int>{}(id));
        for (const GroupNumber* n : {&k.gain, &k.offset, &k.set_temp_c, &k.exposure})
            mix(n->present ? std::hash<double>{}(n->value) : 0x51ed27u);
        mix(k.has_binning ? std::hash<int64_t>{}(k.binning) : 0x2545f491u);
        return h;
    }
};

std::optional<std::string_view> text_or_none(const db::Statement& st, int col)
{
    if (st.is_null(col)) return std::nullopt;
    return st.get_text_view(col);
}

}  // namespace

struct LightGroupCounter::State {
    Columns columns;
    InternedTexts texts;
    std::unordered_map<int64_t, int> project_names, block_nights;
    struct Totals {
        int64_t lights = 0;
        double seconds = 0.0;
        int64_t usable = 0;
    };
    std::unordered_map<LightGroupKey, Totals, LightGroupKeyHash> totals;
    LightGroupKey last_key;
    Totals* last_totals = nullptr;

    int name_of(const std::unordered_map<int64_t, int>& names, const db::Statement& st, int col) const
    {
        if (st.is_null(col)) return -1;
        auto it = names.find(st.get_int(col));
        return it == names.end() ? -1 : it->second;
    }
};

LightGroupCounter::LightGroupCounter(const Columns& columns) : state_(std::make_unique<State>())
{
    state_->columns = columns;
}

LightGroupCounter::~LightGroupCounter() = default;

void LightGroupCounter::name_project(int64_t id, const std::optional<std::string_view>& name)
{
    state_->project_names.emplace(id, name ? state_->texts.of(*name) : -1);
}

void LightGroupCounter::name_block(int64_t id, const std::optional<std::string_view>& session_date)
{
    state_->block_nights.emplace(id, session_date ? state_->texts.of(*session_date) : -1);
}

void LightGroupCounter::count(const db::Statement& st) { count(st, 1); }

void LightGroupCounter::count(const db::Statement& st, int64_t lights)
{
    State& s = *state_;
    const Columns& c = s.columns;
    LightGroupKey k;
    k.project = s.name_of(s.project_names, st, c.project);
    k.night = s.name_of(s.block_nights, st, c.block);
    k.instrument = s.texts.of_column(st, c.instrument);
    k.telescope = s.texts.of_column(st, c.telescope);
    k.filter = s.texts.of_column(st, c.filter);
    k.gain = GroupNumber::of(st, c.gain);
    k.offset = GroupNumber::of(st, c.offset);
    k.set_temp_c = GroupNumber::of(st, c.set_temp_c);
    k.exposure = GroupNumber::of(st, c.exposure);
    k.has_binning = !st.is_null(c.binning);
    if (k.has_binning) k.binning = st.get_int(c.binning);
    k.read_mode = s.texts.of_column(st, c.read_mode);
    // Lights in a row mostly fall into one group.
    if (!s.last_totals || !(k == s.last_key)) {
        s.last_totals = &s.totals[k];
        s.last_key = k;
    }
    State::Totals& t = *s.last_totals;
    t.lights += lights;
    // Added light by light, so a group's seconds are the very sum its
    // lights counted one at a time give.
    if (k.exposure.present)
        for (int64_t i = 0; i < lights; ++i) t.seconds += k.exposure.value;
    t.usable += st.get_int(c.usable);
}

std::vector<Requirement> LightGroupCounter::groups() const
{
    // The groups are ordered as SQL orders them (absent values first, text
    // byte by byte). A group's exposure is one value, so its seconds add up
    // to the same total in any order.
    const State& s = *state_;
    std::vector<Requirement> groups;
    groups.reserve(s.totals.size());
    for (const auto& [k, t] : s.totals) {
        Requirement g;
        g.project = s.texts.text(k.project);
        g.night = s.texts.text(k.night);
        g.instrument = s.texts.text(k.instrument);
        g.telescope = s.texts.text(k.telescope);
        g.filter = s.texts.text(k.filter);
        g.gain = k.gain.opt();
        g.offset = k.offset.opt();
        g.set_temp_c = k.set_temp_c.opt();
        g.exposure_seconds = k.exposure.opt();
        if (k.has_binning) g.binning = k.binning;
        g.read_mode = s.texts.text(k.read_mode);
        g.lights = t.lights;
        g.seconds = t.seconds;
        g.usable_lights = t.usable;
        groups.push_back(std::move(g));
    }
    std::sort(groups.begin(), groups.end(), [](const Requirement& a, const Requirement& b) {
        return std::tie(a.night, a.project, a.instrument, a.telescope, a.filter, a.gain, a.offset, a.set_temp_c,
                        a.exposure_seconds, a.binning,
                        a.read_mode) < std::tie(b.night, b.project, b.instrument, b.telescope, b.filter, b.gain,
                                                b.offset, b.set_temp_c, b.exposure_seconds, b.binning, b.read_mode);
    });
    return groups;
}

std::vector<Requirement> light_groups(db::Session& db, const std::optional<std::string>& project)
{
    // The lights come counted per block, project and key from the light-group
    // rollup; its rows are folded into groups as the lights were, each
    // project's name and block's night looked up from two small tables read
    // first. Two projects of one name share their groups, so the narrowing
    // to one project goes by name.
    LightGroupCounter counter({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12});
    const std::string named = " IN (SELECT named.id FROM project AS named WHERE named.name = ?)";
    {
        auto& st = db.prepare(project ? "SELECT id, name FROM project WHERE name = ?" : "SELECT id, name FROM project");
        if (project) st.bind(1, *project);
        while (st.step()) counter.name_project(st.get_int(0), text_or_none(st, 1));
        st.reset();
    }
    {
        auto& st = db.prepare(project ? "SELECT id, session_date FROM session WHERE id IN (SELECT session_key FROM " +
                                      std::string(db::light_group_rollup::kTable) + " WHERE project_key" + named + ")"
                                      : std::string("SELECT id, session_date FROM session"));
        if (project) st.bind(1, *project);
        while (st.step()) counter.name_block(st.get_int(0), text_or_none(st, 1));
        st.reset();
    }
    std::string sql = "SELECT project_key, session_key, instrument, telescope, \"filter\", gain, \"offset\","
                      " set_temp_c, exposure_seconds, binning, read_mode, lights, usable_lights FROM " +
        std::string(db::light_group_rollup::kTable) + " WHERE lights > 0";
    if (project) sql += " AND project_key" + named;
    auto& st = db.prepare(sql);
    if (project) st.bind(1, *project);
    while (st.step()) counter.count(st, st.get_int(11));
    st.reset();
    return counter.groups();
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

std::vector<Requirement> project_requirements(db::Session& db, std::vector<Requirement> groups, bool cleaned_only)
{
    // One project's groups look at a few calibration sets; reading only those
    // keeps a dossier from reading every calibration frame of the archive.
    match_groups(groups, detail::read_pool_for(db, keys_of(exclusions(db)), groups), cleaned_only);
    return groups;
}

std::vector<Requirement> requirements(db::Session& db, bool cleaned_only, const std::optional<std::string>& project)
{
    if (project) return project_requirements(db, light_groups(db, project), cleaned_only);
    std::vector<Requirement> groups = light_groups(db);
    match_groups(groups, pool(db), cleaned_only);
    return groups;
}

}  // namespace keldary::calibration
