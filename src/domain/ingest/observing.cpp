/*
 * Assigns frames to observing nights, groups them into sessions by object, night, setup and
 * filter, marks darks that match a night's flats but not its lights, and derives local clock and
 * end times. Night and setup together are the key under both the dark-flat lookup and the
 * grouping, so changing observing_night or setup_signature shifts both. Reclassification has to
 * come before grouping to have an effect there, because session_filter keeps the filter of a dark
 * flat but drops that of a dark.
 */
#include "domain/ingest/observing.h"

#include "db/engine.h"

#include <QTimeZone>

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/text.h"
#include "base/timeutil.h"

namespace keldary::observing {

namespace {

using fits_reader::parse_capture_time;

std::optional<double> exposure_key(std::optional<double> exposure)
{
    if (!exposure || !std::isfinite(*exposure)) return std::nullopt;
    // Round to four decimals the way stored values are rounded: correctly
    // rounded text, ties to even, read back.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, *exposure, std::chars_format::fixed, 4);
    if (res.ec != std::errc()) return *exposure;
    double v = 0;
    std::from_chars(buf, res.ptr, v);
    return v;
}

// Flooring to days, not truncating, keeps times before 1970 on their own date: -1 microsecond
// gives 1969-12-31.
std::string date_text(int64_t micros)
{
    using namespace std::chrono;
    sys_time<microseconds> t{microseconds{micros}};
    year_month_day ymd{floor<days>(t)};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return buf;
}

}  // namespace

// The result lies in (-180, 180]. fmod keeps the sign, so both corrections are needed: 200 becomes
// -160, -190 becomes 170, and -180 becomes 180, giving the antimeridian one value.
std::optional<double> normalise_longitude(std::optional<double> longitude_deg)
{
    if (!longitude_deg || !std::isfinite(*longitude_deg)) return std::nullopt;
    double l = std::fmod(*longitude_deg, 360.0);
    if (l > 180.0) l -= 360.0;
    if (l <= -180.0) l += 360.0;
    return l;
}

// Shifts UTC to mean solar time at the site, 15 degrees to the hour (longitude 30 adds 7200
// seconds), then back by the rollover hours, so that the time after midnight keeps the date of the
// evening before. Without a usable longitude the night is reckoned in UTC.
std::optional<std::string> observing_night(const std::optional<std::string>& captured_at,
                                           std::optional<double> longitude_deg)
{
    if (!captured_at || captured_at->empty()) return std::nullopt;
    auto t = parse_capture_time(*captured_at);
    if (!t) return std::nullopt;
    int64_t micros = t->utc_micros();
    if (auto lon = normalise_longitude(longitude_deg)) micros += int64_t(std::nearbyint(*lon / 15.0 * 3600.0 * 1e6));
    micros -= int64_t(NIGHT_ROLLOVER_HOURS) * 3600 * 1000000;
    return date_text(micros);
}

SetupSignature setup_signature(const FrameRecord& frame)
{
    return {frame.instrument, frame.telescope, frame.focal_length_mm};
}

// Only lights, flats and dark flats are told apart by filter; for other types a filter in the
// header must not split a session. A blank filter counts as none.
std::optional<std::string> session_filter(const FrameRecord& frame)
{
    const auto& type = frame.frame_type;
    if (!type ||
        !(*type == fits_reader::FRAME_LIGHT || *type == fits_reader::FRAME_FLAT ||
          *type == fits_reader::FRAME_DARK_FLAT))
        return std::nullopt;
    if (!frame.filter) return std::nullopt;
    std::string f = trim(*frame.filter);
    if (f.empty()) return std::nullopt;
    return f;
}

// Frames without a readable time have nullopt as their night, so those of one setup share a key.
DarkFlatFinder::NightKey DarkFlatFinder::key_of(const FrameRecord& frame)
{
    return {observing_night(frame.captured_at, frame.site_lon), setup_signature(frame)};
}

void DarkFlatFinder::note(const FrameRecord& frame)
{
    if (frame.frame_type == fits_reader::FRAME_FLAT)
        flats_[key_of(frame)].insert(exposure_key(frame.exposure_seconds));
    else if (frame.frame_type == fits_reader::FRAME_LIGHT)
        lights_[key_of(frame)].insert(exposure_key(frame.exposure_seconds));
}

// Depends on what has been noted so far: a later flat can make the answer true, a later light can
// make it false. With a 2.5 s flat and 300 s lights under the same key, a 2.5 s dark is a dark
// flat; one 2.5 s light there undoes that.
bool DarkFlatFinder::is_dark_flat(const FrameRecord& frame) const
{
    if (frame.frame_type != fits_reader::FRAME_DARK || !frame.exposure_seconds) return false;
    const NightKey k = key_of(frame);
    const auto e = exposure_key(frame.exposure_seconds);
    auto fl = flats_.find(k);
    if (fl == flats_.end() || !fl->second.count(e)) return false;
    auto li = lights_.find(k);
    return li == lights_.end() || !li->second.count(e);
}

// Tells whether later frames can still change the answer for this one. A matching light settles a
// dark for good, since noted lights are not removed; a matching flat does not, as a light may yet
// follow.
bool DarkFlatFinder::settled(const FrameRecord& frame) const
{
    if (frame.frame_type != fits_reader::FRAME_DARK || !frame.exposure_seconds) return true;
    auto li = lights_.find(key_of(frame));
    return li != lights_.end() && li->second.count(exposure_key(frame.exposure_seconds));
}

// Returns the numbers of earlier darks that this light settles, each handed back once. Darks that
// no light matches stay in waiting_, and is_dark_flat is final for them only after the last frame
// is noted.
std::vector<size_t> DarkFlatFinder::note_in_order(const FrameRecord& frame, size_t number)
{
    if (frame.frame_type == fits_reader::FRAME_LIGHT) {
        auto key = key_of(frame);
        const auto exposure = exposure_key(frame.exposure_seconds);
        // A repeated exposure has nothing to release: the first such light emptied the entry, and
        // darks noted since were settled at once.
        if (!lights_[key].insert(exposure).second) return {};
        auto it = waiting_.find({std::move(key), exposure});
        if (it == waiting_.end()) return {};
        std::vector<size_t> settled = std::move(it->second);
        waiting_.erase(it);
        return settled;
    }
    note(frame);
    if (!settled(frame)) waiting_[{key_of(frame), exposure_key(frame.exposure_seconds)}].push_back(number);
    return {};
}

int reclassify_dark_flats(std::vector<FrameRecord>& frames)
{
    std::vector<FrameRecord*> ptrs;
    ptrs.reserve(frames.size());
    for (auto& f : frames) ptrs.push_back(&f);
    return reclassify_dark_flats(ptrs);
}

// Two passes, because a light anywhere in the list can rule out a dark that stands before it.
// Changing types in the second pass does not disturb the finder, which holds keys and not frames.
int reclassify_dark_flats(const std::vector<FrameRecord*>& frames)
{
    DarkFlatFinder finder;
    for (const FrameRecord* f : frames) finder.note(*f);
    int changed = 0;
    for (FrameRecord* f : frames) {
        if (!finder.is_dark_flat(*f)) continue;
        f->frame_type = fits_reader::FRAME_DARK_FLAT;
        ++changed;
    }
    return changed;
}

// Returns the group's position in groups_. Site coordinates come from the group's first frame;
// they are not part of the key, so later frames may differ in them.
size_t SessionGrouper::add(const FrameRecord& f)
{
    auto night = observing_night(f.captured_at, f.site_lon);
    auto filter = session_filter(f);
    Key k{f.object, night, setup_signature(f), filter};
    auto it = index_.find(k);
    if (it == index_.end()) {
        Group g;
        g.object = f.object;
        g.night = std::move(night);
        g.instrument = f.instrument;
        g.telescope = f.telescope;
        g.focal_length_mm = f.focal_length_mm;
        g.filter_name = std::move(filter);
        g.site_lat = f.site_lat;
        g.site_lon = f.site_lon;
        g.site_elev_m = f.site_elev_m;
        // groups_.size() is read before the push below, so it is the index the new group will get.
        it = index_.emplace(std::move(k), groups_.size()).first;
        groups_.push_back(std::move(g));
    }
    groups_[it->second].frames.push_back(added_++);
    return it->second;
}

// The key must be built just as in add(), or the answer would not foretell whether add() opens a
// new group.
bool SessionGrouper::has_group_of(const FrameRecord& f) const
{
    return index_.count(
        Key{f.object, observing_night(f.captured_at, f.site_lon), setup_signature(f), session_filter(f)});
}

// The index and the frame counter are reset along with the groups, since the index holds positions
// in the vector given away; numbering starts again at 0.
std::vector<Group> SessionGrouper::take()
{
    index_.clear();
    added_ = 0;
    return std::exchange(groups_, {});
}

// The numbers in each group's frames are positions in the list passed in.
std::vector<Group> group_into_sessions(const std::vector<const FrameRecord*>& frames)
{
    SessionGrouper grouper;
    for (const FrameRecord* f : frames) grouper.add(*f);
    return grouper.take();
}

std::vector<Group> group_into_sessions(const std::vector<FrameRecord>& frames)
{
    std::vector<const FrameRecord*> ptrs;
    ptrs.reserve(frames.size());
    for (const auto& f : frames) ptrs.push_back(&f);
    return group_into_sessions(ptrs);
}

bool usable_time_zone(const std::optional<std::string>& time_zone)
{
    return time_zone && !time_zone->empty() && is_known_time_zone(*time_zone) &&
        QTimeZone(QByteArray::fromStdString(*time_zone)).isValid();
}

// An unusable zone falls back to UTC; only a missing or unreadable time gives nullopt.
std::optional<QDateTime> local_datetime(const std::optional<std::string>& captured_at,
                                        const std::optional<std::string>& time_zone)
{
    if (!captured_at || captured_at->empty()) return std::nullopt;
    auto t = parse_capture_time(*captured_at);
    if (!t) return std::nullopt;
    QTimeZone zone = QTimeZone::utc();
    if (usable_time_zone(time_zone)) zone = QTimeZone(QByteArray::fromStdString(*time_zone));
    int64_t micros = t->utc_micros();
    // Rounds down for times before 1970 too: -1500 microseconds gives -2 ms, where plain division
    // would give -1.
    int64_t ms = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

std::string clock_text(const std::optional<std::string>& captured_at, const std::optional<std::string>& time_zone)
{
    auto dt = local_datetime(captured_at, time_zone);
    if (!dt) return "\u2013";
    return dt->toString(QStringLiteral("HH:mm")).toStdString();
}

// The condition is pasted into the SQL as it stands, so it must be an expression over frame
// columns without placeholders: only the ids are bound. Ids are asked in batches within the bound
// limit, and sessions with no usable frame are absent from the result.
std::map<int64_t, std::string> session_end_times(db::Session& db, const std::vector<int64_t>& session_ids,
                                                 const std::string& condition)
{
    std::map<int64_t, std::string> out;
    for (size_t start = 0; start < session_ids.size(); start += db::kMaxBoundIds) {
        size_t end = std::min(session_ids.size(), start + db::kMaxBoundIds);
        std::string marks;
        for (size_t i = start; i < end; ++i) marks += i == start ? "?" : ",?";
        // One aggregate only, so SQLite hands back the bare columns of the row
        // that holds the maximum.
        std::string sql = "SELECT session_id, MAX(julianday(captured_at) + COALESCE(exposure_seconds, 0) / 86400.0), "
                          "captured_at, exposure_seconds FROM frame WHERE session_id IN (" +
            marks +
            ") AND captured_at IS NOT NULL"
            " AND (" +
            condition + ") GROUP BY session_id";
        auto st = db.conn().prepare(sql);
        for (size_t i = start; i < end; ++i) st->bind(int(i - start + 1), session_ids[i]);
        while (st->step()) {
            // MAX is NULL when julianday could read none of the session's times; the bare columns
            // then belong to no latest frame.
            if (st->is_null(1)) continue;
            if (auto ended = exposure_end(st->get_text(2), st->get_opt_double(3))) out[st->get_int(0)] = *ended;
        }
    }
    return out;
}

// A missing exposure counts as zero, so the end is then the start itself.
std::optional<std::string> exposure_end(const std::string& captured_at, std::optional<double> exposure_seconds)
{
    auto t = parse_capture_time(captured_at);
    if (!t) return std::nullopt;
    const double exposure = exposure_seconds.value_or(0.0);
    // The limit keeps the conversion below in range: 1e12 seconds are 1e18 microseconds, and
    // int64_t holds about 9.2e18.
    if (!std::isfinite(exposure) || std::fabs(exposure) > 1e12) return std::nullopt;
    auto ended = t->plus_micros(int64_t(std::nearbyint(exposure * 1e6)));
    if (!ended) return std::nullopt;
    return ended->canonical();
}

}  // namespace keldary::observing
