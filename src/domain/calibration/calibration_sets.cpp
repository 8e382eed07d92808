// The exact calibration files serving chosen lights: the file-level
// counterpart of the requirement groups, answered by the same matchers and the
// same exclusion test, so a set's ids are exactly the frames its match counted.
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "domain/calibration/calibration_index.h"
#include "domain/ingest/selections.h"

#include <algorithm>
#include <map>
#include <set>

namespace keldary::calibration {

namespace {

// One catalogued calibration file with the values the rules read.
struct CalibrationFile {
    int64_t id = 0;
    std::string frame_type;
    std::optional<std::string> instrument;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> set_temp_c;
    std::optional<double> exposure_seconds;
    std::optional<int64_t> binning;
    std::optional<std::string> read_mode;
    std::optional<std::string> filter;
    std::optional<std::string> night;
};

using LightKey =
    std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::string>, std::optional<double>, std::optional<double>, std::optional<double>,
               std::optional<double>, std::optional<int64_t>, std::optional<std::string>>;

std::vector<int64_t> ids_of(const std::vector<const CalibrationFile*>& files)
{
    std::vector<int64_t> ids;
    ids.reserve(files.size());
    for (const CalibrationFile* f : files) ids.push_back(f->id);
    return ids;
}

}  // namespace

std::vector<SelectedSet> selected_sets(db::Session& db, const std::vector<int64_t>& light_frame_ids)
{
    if (light_frame_ids.empty()) return {};
    std::vector<int64_t> wanted(light_frame_ids);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // The chosen lights, read in chunks below the bound-parameter limit, in ascending id.
    std::vector<std::pair<int64_t, Requirement>> lights;
    for (size_t start = 0; start < wanted.size(); start += db::kMaxBoundIds) {
        const size_t n = std::min(db::kMaxBoundIds, wanted.size() - start);
        std::string marks;
        for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
        auto& st = db.prepare(
            "SELECT frame.id, session.session_date, frame.instrument, frame.telescope, frame.\"filter\", frame.gain,"
            " frame.\"offset\", frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode"
            " FROM frame LEFT JOIN session ON session.id = frame.session_id"
            " WHERE frame.id IN (" +
            marks + ") AND " + selections::raw_lights("frame") + " ORDER BY frame.id");
        for (size_t i = 0; i < n; ++i) st.bind(int(i + 1), wanted[start + i]);
        while (st.step()) {
            Requirement r;
            r.night = st.get_opt_text(1);
            r.instrument = st.get_opt_text(2);
            r.telescope = st.get_opt_text(3);
            r.filter = st.get_opt_text(4);
            r.gain = st.get_opt_double(5);
            r.offset = st.get_opt_double(6);
            r.set_temp_c = st.get_opt_double(7);
            r.exposure_seconds = st.get_opt_double(8);
            r.binning = st.get_opt_int(9);
            r.read_mode = st.get_opt_text(10);
            lights.emplace_back(st.get_int(0), std::move(r));
        }
        st.reset();
    }
    if (lights.empty()) return {};

    // Groups in the order of their first light; the project plays no part.
    std::map<LightKey, size_t> index;
    std::vector<Requirement> groups;
    for (const auto& [id, light] : lights) {
        const LightKey key{light.night,
                           light.instrument,
                           light.telescope,
                           light.filter,
                           detail::plain_zero(light.gain),
                           detail::plain_zero(light.offset),
                           light.set_temp_c,
                           light.exposure_seconds,
                           light.binning,
                           light.read_mode};
        auto [it, fresh] = index.emplace(key, groups.size());
        if (fresh) {
            Requirement g = light;
            g.lights = 0;
            g.seconds = 0.0;
            groups.push_back(std::move(g));
        }
        Requirement& g = groups[it->second];
        ++g.lights;
        ++g.usable_lights;
        g.seconds += light.exposure_seconds.value_or(0.0);
    }

    // Every rule compares the camera, so only the groups' cameras are read.
    std::vector<std::optional<std::string>> cameras;
    for (const Requirement& g : groups)
        if (std::find(cameras.begin(), cameras.end(), g.instrument) == cameras.end()) cameras.push_back(g.instrument);
    const auto* narrowed = cameras.size() < db::kMaxBoundIds ? &cameras : nullptr;

    const ExclusionKeys keys = keys_of(exclusions(db));
    const std::vector<PoolEntry> entries = detail::read_pool(db, keys, narrowed);
    const detail::Buckets<PoolEntry> pool_buckets(entries);

    std::vector<CalibrationFile> files;
    {
        auto& st = db.prepare("SELECT frame.id, frame.frame_type, frame.instrument, frame.gain, frame.\"offset\","
                              " frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode,"
                              " frame.\"filter\", session.session_date"
                              " FROM frame LEFT JOIN session ON session.id = frame.session_id"
                              " WHERE frame.frame_type IN ('dark', 'bias', 'flat', 'dark_flat')" +
                              (narrowed ? detail::camera_condition(*narrowed) : std::string()) + " ORDER BY frame.id");
        if (narrowed) detail::bind_cameras(st, *narrowed);
        while (st.step()) {
            CalibrationFile f;
            f.id = st.get_int(0);
            f.frame_type = st.get_text(1);
            f.instrument = st.get_opt_text(2);
            f.gain = st.get_opt_double(3);
            f.offset = st.get_opt_double(4);
            f.set_temp_c = st.get_opt_double(5);
            f.exposure_seconds = st.get_opt_double(6);
            f.binning = st.get_opt_int(7);
            f.read_mode = st.get_opt_text(8);
            f.filter = st.get_opt_text(9);
            f.night = st.get_opt_text(10);
            if (!keys.empty() &&
                matches_exclusion(keys, f.frame_type, f.instrument, f.gain, f.offset, f.set_temp_c, f.binning,
                                  f.read_mode, f.exposure_seconds))
                continue;
            files.push_back(std::move(f));
        }
        st.reset();
    }
    const detail::Buckets<CalibrationFile> file_buckets(files);
    detail::Matcher matcher(entries);

    // The files of a set depend on the same keys as its match; groups sharing
    // a key share the list.
    std::map<detail::ExposureKey, std::vector<int64_t>> dark_ids;
    std::map<detail::TemperatureKey, std::vector<int64_t>> bias_ids;
    std::map<detail::FlatKey, std::vector<int64_t>> flat_ids;
    std::map<detail::DarkFlatKey, std::vector<int64_t>> dark_flat_ids;
    auto chosen_ids = [&](const std::string& kind, const Requirement& g) -> const std::vector<int64_t>& {
        if (kind == FLAT) {
            auto [it, fresh] = flat_ids.try_emplace(detail::flat_key_of(g));
            if (fresh) it->second = ids_of(file_buckets.flats(g));
            return it->second;
        }
        if (kind == BIAS) {
            auto [it, fresh] = bias_ids.try_emplace(detail::temperature_key_of(BIAS, g));
            if (fresh) it->second = ids_of(file_buckets.sensor_candidates(BIAS, g));
            return it->second;
        }
        if (kind == DARK) {
            auto [it, fresh] = dark_ids.try_emplace(detail::exposure_key_of(DARK, g));
            if (fresh)
                for (const CalibrationFile* f : file_buckets.sensor_candidates(DARK, g))
                    if (close_enough(f->exposure_seconds, g.exposure_seconds, EXPOSURE_TOLERANCE_S))
                        it->second.push_back(f->id);
            return it->second;
        }
        const auto flat_exposures = detail::exposures_of(file_buckets.flats(g));
        auto [it, fresh] = dark_flat_ids.try_emplace(
            detail::DarkFlatKey{detail::sensor_key_of(DARK_FLAT, g), g.set_temp_c, flat_exposures});
        if (fresh) {
            for (const CalibrationFile* f : file_buckets.sensor_candidates(DARK_FLAT, g)) {
                for (const auto& exposure : flat_exposures) {
                    if (close_enough(f->exposure_seconds, exposure, EXPOSURE_TOLERANCE_S)) {
                        it->second.push_back(f->id);
                        break;
                    }
                }
            }
        }
        return it->second;
    };

    std::vector<SelectedSet> out;
    out.reserve(groups.size() * 4);
    for (const Requirement& g : groups) {
        for (const Match& m : matcher.match_all(g)) {
            SelectedSet s;
            s.kind = m.kind;
            s.status = m.status;
            s.detail = m.detail;
            s.frame_ids = chosen_ids(m.kind, g);
            s.instrument = g.instrument;
            if (m.kind == FLAT || m.kind == DARK_FLAT) {
                s.filter = g.filter;
                s.night = g.night;
            }
            if (m.kind == DARK) s.exposure_seconds = g.exposure_seconds;
            out.push_back(std::move(s));
        }
    }
    return out;
}

}  // namespace keldary::calibration
