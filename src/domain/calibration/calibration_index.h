#pragma once
// Internal to the calibration module: the matching rules over any record that
// carries a calibration key (a pool entry, a catalogued calibration file), and
// the buckets that let every light group look only at the entries of its own
// kind and sensor instead of the whole pool. A bucket keeps the order its
// records were added in, so "the first entry" stays the first in pool order.
#include "domain/calibration/calibration.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace keldary::calibration::detail {

// -0.0 and 0.0 are one value for an exact comparison.
inline std::optional<double> plain_zero(const std::optional<double>& v)
{
    if (v && *v == 0.0) return 0.0;
    return v;
}

// The exactly compared part of a sensor state.
using SensorKey = std::tuple<std::string, std::optional<std::string>, std::optional<int64_t>,
                             std::optional<std::string>, std::optional<double>, std::optional<double>>;
using FlatKey = std::tuple<std::optional<std::string>, std::optional<int64_t>, std::optional<std::string>,
                           std::optional<std::string>>;
using CameraFilterKey = std::tuple<std::optional<std::string>, std::optional<std::string>>;

template <class A>
SensorKey sensor_key_of(const std::string& kind, const A& a)
{
    return {kind, a.instrument, a.binning, a.read_mode, plain_zero(a.gain), plain_zero(a.offset)};
}

// Camera, binning and read mode equal; gain and offset exactly; set temperature within 1 °C.
template <class A, class B>
bool same_sensor(const A& a, const B& b)
{
    return a.instrument == b.instrument && a.binning == b.binning && a.read_mode == b.read_mode &&
        close_enough(a.gain, b.gain, 0.0) && close_enough(a.offset, b.offset, 0.0) &&
        close_enough(a.set_temp_c, b.set_temp_c, TEMPERATURE_TOLERANCE_C);
}

// A flat of the group's own camera, binning, filter and night.
template <class A, class B>
bool same_flat_key(const A& a, const B& b)
{
    return a.instrument == b.instrument && a.binning == b.binning && a.filter == b.filter && a.night == b.night;
}

template <class T>
struct Buckets {
    std::map<SensorKey, std::vector<const T*>> sensor;  // darks, bias, dark flats
    std::map<FlatKey, std::vector<const T*>> flat;
    std::map<CameraFilterKey, std::vector<const T*>> camera_filter;  // flats, any binning and night

    explicit Buckets(const std::vector<T>& items)
    {
        for (const T& item : items) {
            if (item.frame_type == FLAT) {
                flat[FlatKey{item.instrument, item.binning, item.filter, item.night}].push_back(&item);
                camera_filter[CameraFilterKey{item.instrument, item.filter}].push_back(&item);
            } else {
                sensor[sensor_key_of(item.frame_type, item)].push_back(&item);
            }
        }
    }

    // The records of a kind passing the sensor test against the group, in order.
    std::vector<const T*> sensor_candidates(const std::string& kind, const Requirement& group) const
    {
        std::vector<const T*> out;
        auto it = sensor.find(sensor_key_of(kind, group));
        if (it == sensor.end()) return out;
        for (const T* item : it->second)
            if (close_enough(item->set_temp_c, group.set_temp_c, TEMPERATURE_TOLERANCE_C)) out.push_back(item);
        return out;
    }
    const std::vector<const T*>& flats(const Requirement& group) const
    {
        static const std::vector<const T*> none;
        auto it = flat.find(FlatKey{group.instrument, group.binning, group.filter, group.night});
        return it == flat.end() ? none : it->second;
    }
    const std::vector<const T*>& camera_filter_flats(const Requirement& group) const
    {
        static const std::vector<const T*> none;
        auto it = camera_filter.find(CameraFilterKey{group.instrument, group.filter});
        return it == camera_filter.end() ? none : it->second;
    }
};

// The keys a matcher's answer depends on. Light groups that differ only in
// project, telescope, filter or night share their darks and bias; groups of
// one night and filter share their flats.
using TemperatureKey = std::tuple<SensorKey, std::optional<double>>;
using ExposureKey = std::tuple<SensorKey, std::optional<double>, std::optional<double>>;
// Dark flats: the sensor, its set temperature and the flats' exposures (ascending, distinct).
using DarkFlatKey = std::tuple<SensorKey, std::optional<double>, std::vector<std::optional<double>>>;

template <class A>
TemperatureKey temperature_key_of(const std::string& kind, const A& a)
{
    return {sensor_key_of(kind, a), a.set_temp_c};
}
inline ExposureKey exposure_key_of(const std::string& kind, const Requirement& g)
{
    return {sensor_key_of(kind, g), g.set_temp_c, g.exposure_seconds};
}
inline FlatKey flat_key_of(const Requirement& g) { return {g.instrument, g.binning, g.filter, g.night}; }

// The distinct exposures of records, ascending (absent first), -0.0 read as 0.0.
template <class T>
std::vector<std::optional<double>> exposures_of(const std::vector<const T*>& items)
{
    std::vector<std::optional<double>> out;
    for (const T* item : items) out.push_back(plain_zero(item->exposure_seconds));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The four matchers over candidates already chosen by their rules.
Match darks_from(const std::vector<const PoolEntry*>& candidates, const Requirement& group);
Match bias_from(const std::vector<const PoolEntry*>& candidates);
Match flats_from(const std::vector<const PoolEntry*>& candidates,
                 const std::vector<const PoolEntry*>& camera_filter_flats);
Match dark_flats_from(const std::vector<const PoolEntry*>& flats, const std::vector<const PoolEntry*>& dark_flats,
                      bool bias_present);
// Every match of a group, from bucketed pool entries.
std::vector<Match> match_all(const Buckets<PoolEntry>& buckets, const Requirement& group);

// The matches of many groups over one pool: each matcher runs once per
// distinct key it depends on, instead of once per group.
class Matcher {
public:
    explicit Matcher(const std::vector<PoolEntry>& entries) : buckets_(entries) {}
    std::vector<Match> match_all(const Requirement& group);
    const Buckets<PoolEntry>& buckets() const { return buckets_; }

private:
    Buckets<PoolEntry> buckets_;
    std::map<ExposureKey, Match> darks_;
    std::map<TemperatureKey, std::pair<Match, bool>> bias_;  // and whether any bias matched
    std::map<FlatKey, Match> flats_;
    std::map<DarkFlatKey, Match> dark_flats_;
};

// " AND " and the condition that a frame is a capture, not a copy on another
// storage location; nothing when the archive holds no copies.
std::string captures_only(db::Session& db);
// The pool, narrowed to the given cameras when given (every rule compares the camera).
std::vector<PoolEntry> read_pool(db::Session& db, const ExclusionKeys& keys,
                                 const std::vector<std::optional<std::string>>* cameras);
// The pool entries of the calibration frames `source` gives ("frame WHERE …" or
// a subquery named frame with the pool's columns), its parameters bound by `bind`.
std::vector<PoolEntry> read_pool_from(db::Session& db, const ExclusionKeys& keys, const std::string& source,
                                      const std::function<void(db::Statement&)>& bind);
// Where a sensor's darks, bias and dark flats can meet groups of the given set
// temperatures: absent temperatures, ranges around the present ones (merged
// where they overlap, ascending) and any value stored as no number, in the
// calibration index's order. Every entry within the tolerance of one of the
// temperatures lies in one span; entries beyond it may too.
struct TemperatureSpan {
    enum class Kind { Absent, Range, NotNumber };
    Kind kind = Kind::Absent;
    double low = 0.0, high = 0.0;  // a range's bounds, inclusive
    // The SQL condition on frame.set_temp_c and its parameters.
    std::string condition() const;
    void bind(db::Statement& st, int first) const;
};
using TemperatureSpans = std::vector<TemperatureSpan>;
TemperatureSpans temperature_spans(const std::set<std::optional<double>>& temperatures);

// The pool entries the given light groups can be matched with: every entry of
// each bucket they look at, each bucket's entries in pool order (the list is
// not in pool order as a whole, and may hold entries no group looks at).
std::vector<PoolEntry> read_pool_for(db::Session& db, const ExclusionKeys& keys,
                                     const std::vector<Requirement>& groups);
// " AND (frame.instrument IN (?, …) OR frame.instrument IS NULL)" for the cameras.
std::string camera_condition(const std::vector<std::optional<std::string>>& cameras);
void bind_cameras(db::Statement& st, const std::vector<std::optional<std::string>>& cameras, int first = 1);

}  // namespace keldary::calibration::detail
