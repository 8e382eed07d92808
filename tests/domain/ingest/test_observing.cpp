/*
 * Checks how captured frames are assigned to observing nights, how darks are retyped as dark
 * flats, how frames are grouped into sessions, and how times are shown and session ends worked
 * out. Most tests pass plain values or in-memory records straight to the functions. The session
 * end test instead fills a temporary catalogue in one session scope and reads it back in a second
 * one.
 */
#include "domain/ingest/observing.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::observing;

namespace {

// Builds a record with a fixed rig, so two frames differ in instrument, telescope or focal length
// only where a test changes one afterwards. Object and site stay unset.
FrameRecord frame(const std::string& type, double exposure, const std::string& when = "2024-05-01T22:00:00",
                  std::optional<std::string> filter = std::nullopt)
{
    FrameRecord f;
    f.frame_type = type;
    f.exposure_seconds = exposure;
    f.captured_at = when;
    f.instrument = "Cam";
    f.telescope = "Scope";
    f.focal_length_mm = 400.0;
    f.filter = filter;
    return f;
}

}  // namespace

TEST(ObservingNight, NightsTable)
{
    struct Case {
        std::optional<std::string> when;
        std::optional<double> lon;
        std::optional<std::string> night;
    };
    // A night runs from noon to noon and carries the date it began on. Text without an offset
    // counts as UTC, and a longitude shifts the clock by 4 minutes per degree. So 10:40 at 22.5
    // degrees becomes 12:10 and opens the night of May 1, while 10:20 becomes 11:50 and still
    // belongs to April 30. A longitude of 540 wraps to 180, which moves 12:30 to 00:30 on May 2,
    // still the night of May 1.
    const Case cases[] = {
        {"2024-05-01T21:03:04", std::nullopt, "2024-05-01"},
        {"2024-05-02T02:00:00", std::nullopt, "2024-05-01"},
        {"2024-05-01T11:59:59", std::nullopt, "2024-04-30"},
        {"2024-05-01T12:00:00", std::nullopt, "2024-05-01"},
        {"2024-05-01T11:30:00+00:00", std::nullopt, "2024-04-30"},
        {"2024-05-01T11:30:00+00:00", 15.0, "2024-05-01"},
        {"2024-05-02T13:00:00+00:00", std::nullopt, "2024-05-02"},
        {"2024-05-02T13:00:00+00:00", -120.0, "2024-05-01"},
        {"2024-05-01T01:00:00+02:00", std::nullopt, "2024-04-30"},
        {"2024-05-01T10:40:00", 22.5, "2024-05-01"},  // 1 h 30 min east
        {"2024-05-01T10:20:00", 22.5, "2024-04-30"},
        // 350 degrees is 10 degrees west, not 23 h 20 min east.
        {"2024-05-01T12:30:00", 350.0, "2024-04-30"},
        {"2024-05-01T12:30:00", -10.0, "2024-04-30"},
        {"2024-05-01T12:30:00", 540.0, "2024-05-01"},
        {std::nullopt, 10.0, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"tonight", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observing_night(c.when, c.lon), c.night) << c.when.value_or("<none>") << " " << c.lon.value_or(0);
    // Results lie above -180 and up to 180 inclusive, so the two names of the date line, -180 and
    // 180, come out as the same value.
    EXPECT_DOUBLE_EQ(*normalise_longitude(350.0), -10.0);
    EXPECT_DOUBLE_EQ(*normalise_longitude(180.0), 180.0);
    EXPECT_DOUBLE_EQ(*normalise_longitude(-180.0), 180.0);
    EXPECT_DOUBLE_EQ(*normalise_longitude(-190.0), 170.0);
}

TEST(ObservingBlocks, SessionFilter)
{
    // Surrounding blanks are trimmed, so padded header text can't split a session.
    EXPECT_EQ(session_filter(frame("flat", 1, "2024-05-01", std::string("  Ha "))), "Ha");
    EXPECT_EQ(session_filter(frame("dark_flat", 1, "2024-05-01", std::string("Ha"))), "Ha");
    // Darks and bias frames report no filter even when their header names one, unlike dark flats,
    // which keep theirs.
    EXPECT_EQ(session_filter(frame("dark", 1, "2024-05-01", std::string("Ha"))), std::nullopt);
    EXPECT_EQ(session_filter(frame("bias", 1, "2024-05-01", std::string("Ha"))), std::nullopt);
    // A blank filter counts as absent, giving the same result as no filter at all.
    EXPECT_EQ(session_filter(frame("light", 1, "2024-05-01", std::string("   "))), std::nullopt);
    EXPECT_EQ(session_filter(frame("light", 1, "2024-05-01")), std::nullopt);
}

TEST(ObservingBlocks, DarkFlatRetyping)
{
    // The checks below address these frames by position, so a new frame belongs at the end. The
    // flat's 2.00001 s against the dark's 2.0 s shows that exposures match within a small
    // tolerance.
    std::vector<FrameRecord> frames{
        frame("light", 300),
        frame("flat", 2.00001),
        frame("dark", 2.0),                         // same night and rig: becomes a dark flat
        frame("dark", 300),                         // a light's exposure: stays a dark
        frame("dark", 2.0, "2024-05-05T22:00:00"),  // another night: stays
        frame("flat", 300),                         // shares the light's exposure
        frame("dark", 5.0),                         // no flat has it
        frame("dark_flat", 2.0),                    // already typed
    };
    FrameRecord other_rig = frame("dark", 2.0);
    // Only the telescope differs here, which is enough to keep this dark, frame 8, from matching
    // the flat.
    other_rig.telescope = "Other";
    frames.push_back(other_rig);
    // The return value counts the frames retyped in place: only frame 2 qualifies.
    EXPECT_EQ(reclassify_dark_flats(frames), 1);
    EXPECT_EQ(frames[2].frame_type, "dark_flat");
    EXPECT_EQ(frames[3].frame_type, "dark");
    EXPECT_EQ(frames[4].frame_type, "dark");
    EXPECT_EQ(frames[6].frame_type, "dark");
    EXPECT_EQ(frames[8].frame_type, "dark");
    // A second pass finds nothing left to change, so retyping can be repeated on the same frames
    // without harm.
    EXPECT_EQ(reclassify_dark_flats(frames), 0);
}

TEST(ObservingBlocks, Grouping)
{
    std::vector<FrameRecord> frames{
        frame("light", 300, "2024-05-01T22:00:00", std::string("Ha")),
        frame("dark", 300, "2024-05-01T23:00:00", std::string("Ha")),
        frame("light", 300, "2024-05-02T01:00:00", std::string(" Ha")),
        frame("dark", 60, "2024-05-02T02:00:00", std::string("OIII")),
        frame("light", 300, "2024-05-02T22:00:00", std::string("Ha")),
        frame("flat", 1, "2024-05-01T20:00:00", std::string("OIII")),
    };
    // Frames 0 and 2 share object and night although their calendar dates differ, because 01:00 on
    // May 2 still belongs to the night of May 1. Frame 4 comes 21 hours later and falls into the
    // next night.
    frames[0].object = frames[2].object = frames[4].object = std::string("M 31");
    frames[0].site_lat = 50.0;
    auto groups = group_into_sessions(frames);
    ASSERT_EQ(groups.size(), 4u);
    // A group holds indexes into the input vector, not copies, and groups follow the order in
    // which their first frame appears. The padded " Ha" of frame 2 joins "Ha" once trimmed.
    EXPECT_EQ(groups[0].frames, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(groups[0].object, "M 31");
    EXPECT_EQ(groups[0].night, "2024-05-01");
    EXPECT_EQ(groups[0].filter_name, "Ha");
    // Only frame 0 carries a latitude; the group takes it although frame 2 has none.
    EXPECT_EQ(groups[0].site_lat, 50.0);
    // Darks of one night and rig form one pool whatever their exposure or FILTER.
    EXPECT_EQ(groups[1].frames, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(groups[1].filter_name, std::nullopt);
    EXPECT_EQ(groups[2].frames, std::vector<size_t>{4});
    EXPECT_EQ(groups[3].frames, std::vector<size_t>{5});
    EXPECT_EQ(groups[3].filter_name, "OIII");
}

TEST(ObservingTimes, ClockText)
{
    // The stored time counts as UTC, and Berlin is two hours ahead in May.
    EXPECT_EQ(clock_text(std::string("2024-05-01T21:03:04"), std::string("Europe/Berlin")), "23:03");
    EXPECT_EQ(clock_text(std::string("2024-05-01T21:03:04"), std::nullopt), "21:03");
    EXPECT_EQ(clock_text(std::string("2024-05-01T21:03:04"), std::string("Mars/Olympus_Mons")), "21:03");
    // An offset id outside the zone database falls back to UTC like any unknown name.
    EXPECT_EQ(clock_text(std::string("2024-05-01T21:03:04"), std::string("UTC+05:00")), "21:03");
    EXPECT_EQ(clock_text(std::string("2024-05-01T21:03:04"), std::string("UTC+5")), "21:03");
    EXPECT_EQ(clock_text(std::string("2024-05-01T23:03:04+02:00"), std::string("UTC")), "21:03");
    // An absent or unreadable time gives an en dash, whereas an unknown zone still gives a UTC
    // clock time.
    EXPECT_EQ(clock_text(std::nullopt, std::string("UTC")), "\u2013");
    EXPECT_EQ(clock_text(std::string("soon"), std::string("UTC")), "\u2013");
    auto dt = local_datetime(std::string("2024-01-15T12:00:00Z"), std::string("America/New_York"));
    ASSERT_TRUE(dt);
    // The date is in January, so New York is on standard time; a summer date would give four
    // hours.
    EXPECT_EQ(dt->offsetFromUtc(), -5 * 3600);
}

#include "db/models.h"
#include "db/selections.h"
#include "support/test_support.h"

TEST(ObservingTimes, SessionEndTimes)
{
    test::TempDataHome home;
    auto [b1, b2, b3] = db::session_scope([](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "Disk";
        loc.volume_id = "vol-1";
        db::insert(s, loc);
        std::array<int64_t, 3> ids{};
        for (auto& id : ids) {
            db::ObservingSession b;
            db::insert(s, b);
            id = b.id;
        }
        int n = 0;
        auto add = [&](int64_t block, std::optional<std::string> at, std::optional<double> exposure,
                       const std::string& type = "light") {
            db::Frame f;
            f.storage_location_id = loc.id;
            f.session_id = block;
            // The running number keeps the paths distinct within the single storage location.
            f.relative_path = "f" + std::to_string(++n);
            f.captured_at = at;
            f.exposure_seconds = exposure;
            f.frame_type = type;
            db::insert(s, f);
        };
        // Ends at 00:03 the next day, later than the next frame's 23:01, so the latest end must
        // win whatever the insertion order.
        add(ids[0], "2024-05-01T23:58:00", 300.0);
        add(ids[0], "2024-05-01T23:00:00", 60.0);
        add(ids[0], "2024-05-02T05:00:00", 10.0, "flat");  // not a light: left out by the condition
        add(ids[1], "2024-05-01T23:55:00+02:00", 600.0);   // ends 00:05 (+02:00)
        add(ids[1], "2024-05-01T23:58:00+02:00", 60.0);
        // Starts last in its session but has no exposure, so it can't push the end past 00:05.
        add(ids[1], "2024-05-01T23:59:59.5+02:00", std::nullopt);
        add(ids[2], "not a time", 1.0);
        return std::tuple{ids[0], ids[1], ids[2]};
    });
    auto ends = db::session_scope([&](db::Session& s) {
        // Neither the third session, whose only time is unreadable, nor the id 12345 gets an
        // entry, which leaves two.
        return observing::session_end_times(s, {b1, b2, b3, 12345}, selections::raw_lights());
    });
    EXPECT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[b1], "2024-05-02T00:03:00");
    // The result keeps the offset of the frame it came from instead of being converted to UTC.
    EXPECT_EQ(ends[b2], "2024-05-02T00:05:00+02:00");
    EXPECT_TRUE(db::session_scope([](db::Session& s) { return observing::session_end_times(s, {}); }).empty());
}
