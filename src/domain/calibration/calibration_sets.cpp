// The exact calibration files serving chosen lights: the file-level
// counterpart of the requirement groups, answered by the same matchers and the
// same exclusion test, so a set's ids are exactly the frames its match counted.
#include "db/engine.h"
#include "db/schema.h"
#include "db/selections.h"
#include "domain/calibration/calibration.h"
#include "domain/calibration/calibration_index.h"

#include <algorithm>
#include <map>
#include <set>

namespace keldary::calibration {

namespace detail {

// One catalogued calibration file with the values the rules read.
struct CalibrationFile {
    // The frame id is the one value that ends up in a set; the other fields are there to be
    // matched on.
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
    // Date of the file's session, absent when the frame belongs to none.
    std::optional<std::string> night;
};

}  // namespace detail

namespace {

using detail::CalibrationFile;


using LightKey =
    std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::string>, std::optional<double>, std::optional<double>, std::optional<double>,
               std::optional<double>, std::optional<int64_t>, std::optional<std::string>>;

// Keeps the order of the list it is given.
std::vector<int64_t> ids_of(const std::vector<const CalibrationFile*>& files)
{
    std::vector<int64_t> ids;
    ids.reserve(files.size());
    for (const CalibrationFile* f : files) ids.push_back(f->id);
    return ids;
}

// The chosen raw science lights, in groups in the order of their first light
// (ascending id); the project plays no part.
std::vector<Requirement> light_groups_of(db::Session& db, const std::vector<int64_t>& light_frame_ids)
{
    // No ids means no groups, and selected_sets() then returns before any calibration file is
    // read.
    if (light_frame_ids.empty()) return {};
    // Sorting and removing duplicates makes a light given twice count once, and keeps the ids
    // ascending from one chunk to the next, which fixes the order of the groups.
    std::vector<int64_t> wanted(light_frame_ids);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // Read in chunks below the bound-parameter limit, in ascending id.
    std::vector<Requirement> lights;
    // With a limit of 3, seven ids would be read as 3, 3 and 1.
    for (size_t start = 0; start < wanted.size(); start += db::kMaxBoundIds) {
        const size_t n = std::min(db::kMaxBoundIds, wanted.size() - start);
        std::string marks;
        for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
        // Ids that are unknown or are not raw lights simply return no row and are dropped without
        // an error.
        auto& st = db.prepare(
            "SELECT frame.id, session.session_date, frame.instrument, frame.telescope, frame.\"filter\", frame.gain,"
            " frame.\"offset\", frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode"
            " FROM frame LEFT JOIN session ON session.id = frame.session_id"
            " WHERE frame.id IN (" +
            marks + ") AND " + selections::raw_lights("frame") + " ORDER BY frame.id");
        // Parameters are numbered from 1, the list from 0.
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
            lights.push_back(std::move(r));
        }
        // Full chunks have the same SQL text, so the next prepare may hand back this same
        // statement; it has to be reset before it is bound again.
        st.reset();
    }

    // Maps a key to a position in groups, not to an address, because the vector may move its
    // elements as it grows.
    std::map<LightKey, size_t> index;
    std::vector<Requirement> groups;
    for (const Requirement& light : lights) {
        // Gain and offset go through plain_zero for the key only; the group itself keeps the
        // values of its first light.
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
        // groups.size() is the position a new group will get, so it is right only because the push
        // below follows at once when the key is fresh.
        auto [it, fresh] = index.emplace(key, groups.size());
        if (fresh) {
            Requirement g = light;
            // The counters start from zero because the first light is counted below like the
            // others.
            g.lights = 0;
            g.seconds = 0.0;
            groups.push_back(std::move(g));
        }
        // Taken after the push, which could have invalidated an earlier reference.
        Requirement& g = groups[it->second];
        ++g.lights;
        ++g.usable_lights;
        // A light without an exposure is counted but adds no time. Three lights of 300 s give 900.
        g.seconds += light.exposure_seconds.value_or(0.0);
    }
    return groups;
}

}  // namespace

namespace detail {

// The calibration side of the sets: the pool, the catalogued calibration
// files (confirmed exclusions left out) and the answers already given, each
// kept by the keys it depends on. Every rule compares the camera, so reading
// only some cameras changes no answer for a group of those cameras.
class CalibrationFiles {
public:
    // `cameras` absent reads every camera.
    CalibrationFiles(db::Session& db, const std::vector<std::optional<std::string>>* cameras)
        : keys_(keys_of(exclusions(db))), entries_(detail::read_pool(db, keys_, cameras)),
          files_(read_files(db, keys_, cameras)), file_buckets_(files_), matcher_(entries_)
    {}
    CalibrationFiles(const CalibrationFiles&) = delete;  // the buckets point into the lists
    CalibrationFiles& operator=(const CalibrationFiles&) = delete;

    // Returns one set for each match of each group, in group order. Status and detail come from
    // the matcher over the pool, the ids from chosen_ids() over the files; both sides were read
    // with the same exclusions and cameras, which is what keeps them in agreement.
    std::vector<SelectedSet> sets_of(const std::vector<Requirement>& groups)
    {
        std::vector<SelectedSet> out;
        // Room for flat, dark, bias and dark flat per group; only a reservation, not a limit.
        out.reserve(groups.size() * 4);
        for (const Requirement& g : groups) {
            for (const Match& m : matcher_.match_all(g)) {
                SelectedSet s;
                s.kind = m.kind;
                s.status = m.status;
                s.detail = m.detail;
                s.frame_ids = chosen_ids(m.kind, g);
                s.instrument = g.instrument;
                // Flats and dark flats are tied to the filter and night of the lights, so those
                // two values are filled in only for them; a dark carries the exposure instead.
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

private:
    // Static because it runs while the object is still being constructed; everything it needs
    // comes in as arguments.
    static std::vector<CalibrationFile> read_files(db::Session& db, const ExclusionKeys& keys,
                                                   const std::vector<std::optional<std::string>>* cameras)
    {
        std::vector<CalibrationFile> files;
        auto& st = db.prepare("SELECT frame.id, frame.frame_type, frame.instrument, frame.gain, frame.\"offset\","
                              " frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode,"
                              " frame.\"filter\", session.session_date"
                              " FROM frame LEFT JOIN session ON session.id = frame.session_id"
                              " WHERE " +
                              std::string(db::schema::kCalibrationPoolFrames) +
                              (cameras ? detail::camera_condition(*cameras) : std::string()) + " ORDER BY frame.id");
        // The placeholders exist only when camera_condition() was added to the text above, so both
        // depend on the same test.
        if (cameras) detail::bind_cameras(st, *cameras);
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
            // Leaves excluded files out before they are bucketed, using the keys that also went to
            // the pool.
            if (!keys.empty() &&
                matches_exclusion(keys, f.frame_type, f.instrument, f.gain, f.offset, f.set_temp_c, f.binning,
                                  f.read_mode, f.exposure_seconds))
                continue;
            files.push_back(std::move(f));
        }
        st.reset();
        return files;
    }

    // The files of a set depend on the same keys as its match; groups sharing
    // a key share the list.
    const std::vector<int64_t>& chosen_ids(const std::string& kind, const Requirement& g)
    {
        // try_emplace leaves an empty list for a new key, and only a fresh one is filled. An empty
        // answer is therefore remembered too, and the reference returned stays valid because map
        // nodes do not move.
        if (kind == FLAT) {
            auto [it, fresh] = flat_ids_.try_emplace(detail::flat_key_of(g));
            if (fresh) it->second = ids_of(file_buckets_.flats(g));
            return it->second;
        }
        if (kind == BIAS) {
            auto [it, fresh] = bias_ids_.try_emplace(detail::temperature_key_of(BIAS, g));
            if (fresh) it->second = ids_of(file_buckets_.sensor_candidates(BIAS, g));
            return it->second;
        }
        if (kind == DARK) {
            auto [it, fresh] = dark_ids_.try_emplace(detail::exposure_key_of(DARK, g));
            // Without this guard a second group with the same key would append the same ids again.
            // The candidates agree on the sensor side only, so the exposure is compared here.
            if (fresh)
                for (const CalibrationFile* f : file_buckets_.sensor_candidates(DARK, g))
                    if (close_enough(f->exposure_seconds, g.exposure_seconds, EXPOSURE_TOLERANCE_S))
                        it->second.push_back(f->id);
            return it->second;
        }
        // Whatever is not one of the three kinds above is handled as a dark flat, which has to
        // match the exposure of the flats and not that of the lights. The flats' exposures are
        // therefore worked out first.
        const auto flat_exposures = detail::exposures_of(file_buckets_.flats(g));
        // The exposures are part of the key: two groups on the same sensor whose flats differ in
        // exposure must not share a list.
        auto [it, fresh] = dark_flat_ids_.try_emplace(
            detail::DarkFlatKey{detail::sensor_key_of(DARK_FLAT, g), g.set_temp_c, flat_exposures});
        if (fresh) {
            for (const CalibrationFile* f : file_buckets_.sensor_candidates(DARK_FLAT, g)) {
                for (const auto& exposure : flat_exposures) {
                    if (close_enough(f->exposure_seconds, exposure, EXPOSURE_TOLERANCE_S)) {
                        it->second.push_back(f->id);
                        // A file close to more than one flat exposure is still listed once.
                        break;
                    }
                }
            }
        }
        return it->second;
    }

    // Members are initialised in this order, and it matters: the keys are used to read both lists,
    // and the buckets and the matcher are built over lists that must already exist.
    ExclusionKeys keys_;
    std::vector<PoolEntry> entries_;
    std::vector<CalibrationFile> files_;
    detail::Buckets<CalibrationFile> file_buckets_;
    detail::Matcher matcher_;
    // Answers kept for the life of the object, one map per kind. Nothing clears them, so they
    // reflect the catalogue and the exclusions as they were at construction.
    std::map<detail::ExposureKey, std::vector<int64_t>> dark_ids_;
    std::map<detail::TemperatureKey, std::vector<int64_t>> bias_ids_;
    std::map<detail::FlatKey, std::vector<int64_t>> flat_ids_;
    std::map<detail::DarkFlatKey, std::vector<int64_t>> dark_flat_ids_;
};

}  // namespace detail

// One-off form: finds the light groups first, then reads calibration files for their cameras and
// answers. For repeated questions SetMatcher keeps the calibration side between calls.
std::vector<SelectedSet> selected_sets(db::Session& db, const std::vector<int64_t>& light_frame_ids)
{
    const std::vector<Requirement> groups = light_groups_of(db, light_frame_ids);
    if (groups.empty()) return {};
    // Only the groups' cameras are read.
    std::vector<std::optional<std::string>> cameras;
    // Collects each camera once; an absent camera is an entry of its own.
    for (const Requirement& g : groups)
        if (std::find(cameras.begin(), cameras.end(), g.instrument) == cameras.end()) cameras.push_back(g.instrument);
    // When the cameras would reach the bound-parameter limit, the null pointer reads all of them
    // instead, which costs more rows but gives the same sets.
    detail::CalibrationFiles files(db, cameras.size() < db::kMaxBoundIds ? &cameras : nullptr);
    return files.sets_of(groups);
}

// Holds the calibration side behind a pointer, so users of SetMatcher do not need the definition
// of CalibrationFiles.
struct SetMatcher::Impl {
    Impl(db::Session& db, const std::vector<std::optional<std::string>>* cameras) : files(db, cameras) {}
    detail::CalibrationFiles files;
};

// Reads every camera, so lights from any of them can be asked about later.
SetMatcher::SetMatcher(db::Session& db) : impl_(std::make_unique<Impl>(db, nullptr)) {}

// The list has to include the camera of every light asked about later; files of a camera left out
// may not have been read, and its lights would then appear to have none.
SetMatcher::SetMatcher(db::Session& db, const std::vector<std::optional<std::string>>& cameras)
    : impl_(std::make_unique<Impl>(db, cameras.size() < db::kMaxBoundIds ? &cameras : nullptr))
{}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
SetMatcher::~SetMatcher() = default;

// The lights are read anew on each call, but the calibration side is not: after files or
// exclusions change, a new SetMatcher is needed. A call may also add to the kept answers, so one
// matcher must not be used by two threads at once without a lock.
std::vector<SelectedSet> SetMatcher::selected_sets(db::Session& db, const std::vector<int64_t>& light_frame_ids)
{
    return impl_->files.sets_of(light_groups_of(db, light_frame_ids));
}

}  // namespace keldary::calibration
