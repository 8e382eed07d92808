#pragma once
// Observing nights, capture blocks and capture times. Folder names are not a
// data source: a frame's night comes from its capture time and site longitude,
// its rig from the header. A capture time without an offset is UTC everywhere.
#include "domain/ingest/fits_reader.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::observing {

// A night runs from local noon to local noon and is named by its first noon.
constexpr int NIGHT_ROLLOVER_HOURS = 12;

using FrameRecord = fits_reader::FrameMetadata;
using SetupSignature = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<double>>;

// A longitude in (-180, 180]: 350 is -10. Absent for absent or non-finite input.
std::optional<double> normalise_longitude(std::optional<double> longitude_deg);
// "YYYY-MM-DD" of the capture time in local mean solar time, less 12 hours;
// absent when the time is absent or unreadable.
std::optional<std::string> observing_night(const std::optional<std::string>& captured_at,
                                           std::optional<double> longitude_deg);

// (instrument, telescope, focal length) as the header wrote them.
SetupSignature setup_signature(const FrameRecord& frame);
// The filter identity of a light, flat or dark flat; absent for other types.
std::optional<std::string> session_filter(const FrameRecord& frame);
// Finds the darks that are dark flats, a frame at a time so that a large scan
// need not hold every frame's fields at once: every frame of the set is noted
// first, then each is asked about.
class DarkFlatFinder {
public:
    void note(const FrameRecord& frame);
    // A dark that carries a flat's exposure (and no light's) of its night and rig.
    bool is_dark_flat(const FrameRecord& frame) const;
    // Whether no frame noted after it can make it a dark flat: it is no dark
    // with an exposure, or a light of its night and rig has that exposure.
    bool settled(const FrameRecord& frame) const;
    // Notes a frame of a set handed over in order, under its number there. A
    // dark not settled yet waits; the darks a light settles are handed back.
    std::vector<size_t> note_in_order(const FrameRecord& frame, size_t number);

private:
    using NightKey = std::tuple<std::optional<std::string>, SetupSignature>;
    static NightKey key_of(const FrameRecord& frame);
    std::map<NightKey, std::set<std::optional<double>>> flats_, lights_;
    std::map<std::pair<NightKey, std::optional<double>>, std::vector<size_t>> waiting_;
};

// Retypes darks that carry a flat's exposure (and no light's) of the same
// night and rig as dark flats; returns how many changed.
int reclassify_dark_flats(std::vector<FrameRecord>& frames);
int reclassify_dark_flats(const std::vector<FrameRecord*>& frames);

struct Group {
    std::optional<std::string> object;
    std::optional<std::string> night;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    std::optional<std::string> filter_name;
    std::optional<double> site_lat;
    std::optional<double> site_lon;
    std::optional<double> site_elev_m;
    std::vector<size_t> frames;  // indices into the input, in input order
};

// Groups frames handed over one at a time, numbering them in the order given.
class SessionGrouper {
public:
    // The frame's group: its index among the groups so far.
    size_t add(const FrameRecord& frame);
    // Whether a group of the frame's own is among the groups so far.
    bool has_group_of(const FrameRecord& frame) const;
    const std::vector<Group>& groups() const { return groups_; }
    // The groups so far; the grouper starts afresh.
    std::vector<Group> take();

private:
    using Key =
        std::tuple<std::optional<std::string>, std::optional<std::string>, SetupSignature, std::optional<std::string>>;
    std::map<Key, size_t> index_;
    std::vector<Group> groups_;
    size_t added_ = 0;
};

// Frames grouped by (raw OBJECT, night, rig, session filter), groups in the
// order of their first frame.
std::vector<Group> group_into_sessions(const std::vector<FrameRecord>& frames);
std::vector<Group> group_into_sessions(const std::vector<const FrameRecord*>& frames);

// Whether a site's zone name can turn capture times into local times: a name
// the time-zone database knows. Any other is read as UTC.
bool usable_time_zone(const std::optional<std::string>& time_zone);
// The stored capture time shown in the named IANA zone (UTC when the name is
// absent or unknown; the computer's own zone is never used).
std::optional<QDateTime> local_datetime(const std::optional<std::string>& captured_at,
                                        const std::optional<std::string>& time_zone);
// "HH:MM" of local_datetime, or an en dash when there is none.
std::string clock_text(const std::optional<std::string>& captured_at, const std::optional<std::string>& time_zone);

}  // namespace keldary::observing

namespace keldary::observing {

// The end of each capture block's last exposure (capture time plus exposure,
// the greatest end winning) over the frames that satisfy condition (an SQL
// condition on the frame table); blocks without a readable capture time are
// left out. Ends are in the stored form, keeping the stored offset.
std::map<int64_t, std::string> session_end_times(db::Session& db, const std::vector<int64_t>& session_ids,
                                                 const std::string& condition = "1");

// When one exposure ended, in the stored form of its capture time (its offset
// kept): the capture time plus the exposure (none counts as 0). Nothing for an
// unreadable capture time or an exposure no clock can add.
std::optional<std::string> exposure_end(const std::string& captured_at, std::optional<double> exposure_seconds);

}  // namespace keldary::observing
