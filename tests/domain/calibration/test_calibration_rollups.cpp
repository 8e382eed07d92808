/*
 * Checks the roll-ups built from calibration requirements and the list of dark sets with their
 * renewal dates. Requirements go through project_coverage, which gives one row per configuration,
 * and those rows feed camera_coverage for totals per camera. dark_library works separately, from
 * pool entries, requirements and a "today" passed in as text, so the expected statuses don't
 * depend on the clock. The helpers at the top build requirements that differ only in project,
 * exposure, night and match statuses.
 */
#include "domain/calibration/calibration.h"

#include <gtest/gtest.h>

using namespace keldary::calibration;

namespace {

// Two calls that differ only in night and statuses describe the same configuration, so
// project_coverage folds them into one row. An empty statuses list leaves the requirement with no
// matches.
Requirement group(std::optional<std::string> project, double exposure, const char* night,
                  std::vector<std::pair<const char*, std::pair<const char*, int64_t>>> statuses)
{
    Requirement g;
    g.instrument = "Cam A";
    g.project = std::move(project);
    g.exposure_seconds = exposure;
    g.gain = 100.0;
    g.night = night;
    g.filter = "Ha";
    g.lights = 10;
    // Follows from the ten lights above; change both together, since the camera totals below
    // expect 10 lights and 10 * exposure from each requirement.
    g.seconds = 10 * exposure;
    // The pair holds status then frame count, while Match is filled by position with the count
    // first, hence second before first.
    for (const auto& [kind, st] : statuses) g.matches.push_back(Match{kind, st.second, st.first, ""});
    return g;
}

// Statuses for the four kinds in order.
std::vector<std::pair<const char*, std::pair<const char*, int64_t>>> kinds(std::pair<const char*, int64_t> dark,
                                                                           std::pair<const char*, int64_t> bias,
                                                                           std::pair<const char*, int64_t> flat,
                                                                           std::pair<const char*, int64_t> dark_flat)
{
    // All four parameters share one type, so swapped arguments at a call still compile; this order
    // is what ties each to its kind.
    return {{DARK, dark}, {BIAS, bias}, {FLAT, flat}, {DARK_FLAT, dark_flat}};
}

const std::pair<const char*, int64_t> OK30{"ok", 30};

}  // namespace

TEST(CalibrationRollups, CountToneTable)
{
    // The cases sit on both sides of each boundary: 19 is still danger, 20 starts warning, and 30
    // starts good.
    const std::pair<int64_t, const char*> cases[] = {{0, "danger"},   {15, "danger"},  {19, "danger"},
                                                     {20, "warning"}, {29, "warning"}, {30, "good"}};
    for (const auto& [frames, tone] : cases) EXPECT_EQ(count_tone(frames), tone) << frames;
}

TEST(CalibrationRollups, ConfigurationsStayApartAndCamerasCountProjectsOnce)
{
    const std::vector<Requirement> groups = {
        group("M 31", 120, "2024-01-05", kinds({"missing", 0}, OK30, OK30, {"ok", 20})),
        group("M 31", 300, "2024-01-05", kinds(OK30, OK30, OK30, {"ok", 20})),
        group("M 31", 60, "2024-01-06", kinds({"missing", 0}, OK30, OK30, {"ok", 20})),
        group(std::nullopt, 300, "2024-01-07", kinds(OK30, OK30, OK30, {"ok", 20})),
        group("Never stacked", 300, "2024-01-07", {}),
    };
    const auto rows = project_coverage(groups);
    // Five requirements give four rows: the one without any matches yields none, and the three M
    // 31 exposures stay separate.
    ASSERT_EQ(rows.size(), 4u);
    // Absent project sorts as empty text, exposures ascending within a project.
    EXPECT_FALSE(rows[0].project);
    EXPECT_EQ(rows[1].exposure_seconds, 60.0);
    EXPECT_EQ(rows[2].exposure_seconds, 120.0);
    EXPECT_EQ(rows[2].dark_status, STATUS_MISSING);
    EXPECT_TRUE(rows[3].complete());
    EXPECT_EQ(rows[3].configuration(), "300 s · gain 100");

    const auto cameras = camera_coverage(rows);
    ASSERT_EQ(cameras.size(), 1u);
    // M 31 and the absent project make 2, of which one has every row complete and one does not, as
    // two M 31 rows lack darks. Four rows of 10 lights give 40, and 10 * 780 gives 7800 seconds.
    EXPECT_EQ(cameras[0], (CameraCoverage{"Cam A", 2, 1, 1, 4, 40, 10 * (120.0 + 300 + 60 + 300)}));
}

TEST(CalibrationRollups, FoldedNightsTakeTheWeakestAndSupportIsEitherRoute)
{
    struct Case {
        const char* name;
        std::vector<Requirement> groups;
        int64_t flat_frames;
        const char* flat_status;
        const char* dark_flat_status;
        const char* support;
        bool complete;
    };
    // Folding keeps the lowest count and weakest status, so 20 and 10 flats become 10 and short.
    // Support takes the better of bias and dark flats: missing bias with ok dark flats is ok,
    // while short bias with missing dark flats is short.
    const Case cases[] = {
        {"two nights of 20 and 10 flats",
         {group("P", 300, "2024-01-05", kinds(OK30, OK30, {"ok", 20}, OK30)),
          group("P", 300, "2024-01-06", kinds(OK30, OK30, {"short", 10}, OK30))},
         10,
         "short",
         "ok",
         "ok",
         false},
        {"no flats anywhere: dark flats not needed, support is the bias alone",
         {group("P", 300, "2024-01-05", kinds(OK30, {"short", 12}, {"missing", 0}, {"not needed", 0}))},
         0,
         "missing",
         "not needed",
         "short",
         false},
        {"bias missing, dark flats ok",
         {group("P", 300, "2024-01-05", kinds(OK30, {"missing", 0}, {"ok", 15}, {"ok", 15}))},
         15,
         "ok",
         "ok",
         "ok",
         true},
        {"bias short, dark flats missing",
         {group("P", 300, "2024-01-05", kinds(OK30, {"short", 3}, {"ok", 15}, {"missing", 0}))},
         15,
         "ok",
         "missing",
         "short",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = project_coverage(c.groups);
        // An ASSERT leaves the whole test on failure, so rows[0] is never read from an empty
        // result, but the remaining cases are skipped too.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].flat_frames, c.flat_frames);
        EXPECT_EQ(rows[0].flat_status, c.flat_status);
        EXPECT_EQ(rows[0].dark_flat_status, c.dark_flat_status);
        EXPECT_EQ(rows[0].support_status, c.support);
        EXPECT_EQ(rows[0].complete(), c.complete);
        // The std::string makes this a comparison of text rather than of pointers.
        EXPECT_EQ(rows[0].dark_flat_needed(), std::string(c.dark_flat_status) != STATUS_NOT_NEEDED);
    }
    EXPECT_TRUE(project_coverage({}).empty());
    EXPECT_TRUE(camera_coverage({}).empty());
}

TEST(CalibrationRollups, RowsSortByFoldedTextAndKeepOrderOtherwise)
{
    auto a = group("beta", 300, "2024-01-05", kinds(OK30, OK30, OK30, OK30));
    auto b = group("Alpha", 300, "2024-01-05", kinds(OK30, OK30, OK30, OK30));
    auto c = group("Alpha", 300, "2024-01-05", kinds(OK30, OK30, OK30, OK30));
    c.binning = 2;  // differs only in binning: keeps its place after b
    auto d = group("Alpha", 300, "2024-01-05", kinds(OK30, OK30, OK30, OK30));
    d.instrument.reset();
    // c is passed ahead of b and must come out ahead of it, which shows that rows equal on the
    // sort keys keep their input order. The row without an instrument moves from last to first.
    const auto rows = project_coverage({a, c, b, d});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].instrument);
    EXPECT_EQ(rows[1].binning, 2);
    EXPECT_FALSE(rows[2].binning);
    EXPECT_EQ(rows[3].project, "beta");
    const auto cameras = camera_coverage(rows);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_FALSE(cameras[0].instrument);
}

TEST(CalibrationLibrary, RenewalTable)
{
    struct Case {
        const char* night;
        const char* today;
        std::optional<std::string> due;
        const char* status;
    };
    // Renewal falls one year after the night, with 29 February clamped to 28 February. For a due
    // date of 2025-03-01, 30 days ahead is soon, 31 days is still current, and the day itself
    // already counts as due. An unreadable night gives no date and unknown.
    const Case cases[] = {
        {"2024-02-29", "2024-06-01", "2025-02-28", "current"}, {"2024-03-01", "2025-01-30", "2025-03-01", "soon"},
        {"2024-03-01", "2025-01-29", "2025-03-01", "current"}, {"2024-03-01", "2025-03-01", "2025-03-01", "due"},
        {"2024-03-01", "2026-01-01", "2025-03-01", "due"},     {"not a date", "2025-01-01", std::nullopt, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.night) + " on " + c.today);
        // Designated initializers must follow the order in which PoolEntry declares its fields.
        PoolEntry e{
            .frame_type = DARK, .instrument = "Cam A", .exposure_seconds = 300.0, .night = c.night, .frames = 20};
        const auto sets = dark_library({e}, {}, std::string(c.today));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].renewal_due, c.due);
        EXPECT_EQ(sets[0].renewal_status, c.status);
    }
}

TEST(CalibrationLibrary, UsersOrderAndOnlyDarks)
{
    auto dark = [](std::optional<std::string> night, double exposure) {
        return PoolEntry{.frame_type = DARK,
                         .instrument = "Cam A",
                         .gain = 100.0,
                         .set_temp_c = -10.0,
                         .exposure_seconds = exposure,
                         .night = night,
                         .frames = 20};
    };
    // The 300.03 s darks must still serve the 300 s requirement, so exposures match within a
    // tolerance; 240 s is too far off. The bias entry must not produce a set.
    std::vector<PoolEntry> entries = {dark(std::nullopt, 300.03), dark("2024-01-05", 300.03), dark("2024-01-05", 600.0),
                                      dark("2024-06-05", 60.0),
                                      PoolEntry{.frame_type = BIAS, .instrument = "Cam A", .frames = 30}};
    Requirement at300{
        .project = "M 31", .instrument = "Cam A", .gain = 100.0, .set_temp_c = -10.0, .exposure_seconds = 300.0};
    Requirement at240 = at300;
    at240.project = "NGC 7000";
    at240.exposure_seconds = 240.0;
    Requirement unnamed = at300;
    unnamed.project.reset();
    const auto sets = dark_library(entries, {at300, at240, unnamed}, std::string("2024-07-01"));
    ASSERT_EQ(sets.size(), 4u);
    // The latest renewal comes first: this set is due 2025-06-05, the next two 2025-01-05.
    EXPECT_EQ(sets[0].night, "2024-06-05");
    EXPECT_EQ(sets[1].exposure_seconds, 600.0);  // same due day: longest exposure first
    EXPECT_TRUE(sets[1].projects.empty());
    // The requirement without a project also fits this set but adds no name to the list.
    EXPECT_EQ(sets[2].projects, (std::vector<std::string>{"M 31"}));
    EXPECT_FALSE(sets[3].night);  // no date comes last
    EXPECT_EQ(sets[3].renewal_status, "unknown");
}
