#include "domain/calibration/calibration.h"
#include "support/calibration_fixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <set>

using namespace keldary;
using namespace keldary::calibration;
using keldary::test::CalFrame;

class SelectedSets : public keldary::test::CalibrationCatalogue {
protected:
    // Two cameras, two nights, several exposures, short flats, a confirmed
    // series, near-miss temperatures and a bias header with an exposure.
    void build()
    {
        const auto p = project("M 31");
        n1 = night("2024-01-05", p);
        n2 = night("2024-01-06", p);
        for (double exposure : {120.0, 300.0, 299.9998}) {
            lights.push_back(add({.type = "light", .exposure = exposure, .filter = "Ha", .session = n1, .project = p}));
            lights.push_back(add({.type = "light", .exposure = exposure, .filter = "Ha", .session = n1, .project = p}));
        }
        lights.push_back(add({.type = "light", .exposure = 300.0, .filter = "OIII", .session = n2, .project = p}));
        lights.push_back(add({.type = "light",
                              .camera = std::string("Cam B"),
                              .exposure = 60.0,
                              .gain = std::nullopt,
                              .offset = std::nullopt,
                              .temp = std::nullopt,
                              .filter = "L",
                              .session = n2}));
        lights.push_back(add({.type = "light", .camera = std::nullopt, .exposure = 30.0, .session = n2}));

        add_many(20, {.type = "dark", .exposure = 300.0});
        add_many(3, {.type = "dark", .exposure = 300.04, .temp = -9.0});
        add_many(2, {.type = "dark", .exposure = 300.06});                // outside the tolerance
        add_many(4, {.type = "dark", .exposure = 300.0, .temp = -11.5});  // too cold
        add_many(5, {.type = "dark", .exposure = 120.0, .session = n1});
        add_many(6,
                 {.type = "dark",
                  .camera = std::string("Cam B"),
                  .exposure = 60.0,
                  .gain = std::nullopt,
                  .offset = std::nullopt,
                  .temp = std::nullopt});
        add_many(25, {.type = "bias", .exposure = 0.0});
        add_many(5, {.type = "bias", .exposure = 0.001, .temp = -10.5});
        add_many(12, {.type = "flat", .exposure = 2.0, .gain = 0.0, .filter = "Ha", .session = n1});
        add_many(16, {.type = "flat", .exposure = 3.0, .filter = "OIII", .session = n2});
        add_many(15, {.type = "dark_flat", .exposure = 2.02});
        add_many(4, {.type = "dark_flat", .exposure = 3.0, .gain = 200.0});
        add_many(8, {.type = "flat", .camera = std::string("Cam B"), .exposure = 1.0, .filter = "L", .session = n2});
        add_many(20, {.type = "dark", .camera = std::nullopt, .exposure = 30.0});
        // A confirmed dark series at 120 s covering only the frames at -10 °C.
        add_many(20, {.type = "dark", .exposure = 120.0, .temp = -12.5});
        db::session_scope([](db::Session& s) {
            confirm_exclusion(s,
                              Series{.frame_type = DARK,
                                     .instrument = "Cam A",
                                     .gain = 100.0,
                                     .offset = 50.0,
                                     .set_temp_c = -12.0,
                                     .binning = 1,
                                     .exposure_seconds = 120.0},
                              std::string("light leak"));
        });
    }
    int64_t n1 = 0, n2 = 0;
    std::vector<int64_t> lights;
};

namespace {

std::vector<SelectedSet> sets_for(const std::vector<int64_t>& ids)
{
    return db::session_scope([&](db::Session& s) { return selected_sets(s, ids); });
}

}  // namespace

TEST_F(SelectedSets, EverySetHoldsExactlyTheFramesItsMatchCounted)
{
    build();
    const auto entries = db::session_scope([](db::Session& s) { return pool(s); });
    size_t with_frames = 0;
    for (int64_t id : lights) {
        // The light's group as the matchers of the whole pool see it.
        const Requirement g = db::session_scope([&](db::Session& s) {
            const auto f = db::get<db::Frame>(s, id).value();
            Requirement r;
            if (f.session_id) r.night = db::get<db::ObservingSession>(s, *f.session_id)->session_date;
            r.instrument = f.instrument;
            r.filter = f.filter;
            r.gain = f.gain;
            r.offset = f.offset;
            r.set_temp_c = f.set_temp_c;
            r.exposure_seconds = f.exposure_seconds;
            r.binning = f.binning_x;
            r.read_mode = f.read_mode;
            return r;
        });
        const std::vector<Match> matches = {match_darks(entries, g), match_bias(entries, g), match_flats(entries, g),
                                            match_dark_flats(entries, g)};
        const auto sets = sets_for({id});
        ASSERT_EQ(sets.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE("light " + std::to_string(id) + " " + sets[k].kind + ": " + sets[k].detail);
            EXPECT_EQ(sets[k].kind, matches[k].kind);
            EXPECT_EQ(sets[k].status, matches[k].status);
            EXPECT_EQ(sets[k].detail, matches[k].detail);
            if (matches[k].status == STATUS_OK || matches[k].status == STATUS_SHORT) {
                EXPECT_EQ(int64_t(sets[k].frame_ids.size()), matches[k].frames);
                ++with_frames;
            } else {
                EXPECT_TRUE(sets[k].frame_ids.empty());
            }
        }
    }
    EXPECT_GE(with_frames, 20u);
}

TEST_F(SelectedSets, GroupsKindsAndIdentifyingFields)
{
    build();
    // Two lights at 120 s and two at 300 s of one night: two groups.
    const auto sets = sets_for({lights[0], lights[1], lights[2], lights[3]});
    ASSERT_EQ(sets.size(), 8u);
    EXPECT_EQ(sets[0].kind, DARK);
    EXPECT_EQ(sets[0].exposure_seconds, 120.0);
    EXPECT_EQ(sets[0].frame_ids.size(), 5u);  // the confirmed -12.5 °C series stays out
    EXPECT_EQ(sets[4].exposure_seconds, 300.0);
    EXPECT_EQ(sets[4].frame_ids.size(), 23u);
    EXPECT_EQ(sets[1].kind, BIAS);
    EXPECT_EQ(sets[1].frame_ids, sets[5].frame_ids);
    EXPECT_EQ(sets[1].frame_ids.size(), 30u);
    EXPECT_FALSE(sets[1].night);
    EXPECT_FALSE(sets[1].exposure_seconds);
    EXPECT_EQ(sets[2].kind, FLAT);
    EXPECT_TRUE(sets[2].short_());
    EXPECT_EQ(sets[2].frame_ids.size(), 12u);
    EXPECT_EQ(sets[2].night, "2024-01-05");
    EXPECT_EQ(sets[2].filter, "Ha");
    EXPECT_EQ(sets[3].kind, DARK_FLAT);
    EXPECT_EQ(sets[3].frame_ids.size(), 15u);
}

TEST_F(SelectedSets, NothingForEmptyOrNonLightIds)
{
    build();
    EXPECT_TRUE(sets_for({}).empty());
    const auto dark = add({.type = "dark"});
    const auto processed = add({.type = "light", .origin = "pixinsight"});
    EXPECT_TRUE(sets_for({dark, processed, 999999}).empty());
}

TEST_F(SelectedSets, MissingFlatsGiveNoIdsAndDarkFlatsNotNeeded)
{
    build();
    const auto lonely = add({.type = "light", .filter = "SII", .session = n2});
    const auto sets = sets_for({lonely});
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_TRUE(sets[2].missing());
    EXPECT_TRUE(sets[2].frame_ids.empty());
    EXPECT_EQ(sets[3].status, STATUS_NOT_NEEDED);
    EXPECT_TRUE(sets[3].frame_ids.empty());
}

TEST_F(SelectedSets, AWorkerThreadWithItsOwnUnitOfWorkGetsTheSameAnswer)
{
    build();
    const auto here = sets_for(lights);
    std::vector<SelectedSet> there;
    QThread* worker = QThread::create([&] { there = sets_for(lights); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(there, here);
}
