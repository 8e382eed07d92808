/*
 * Checks which calibration frames are picked for a choice of lights. `selected_sets` groups the
 * lights and gives four sets per group, in the order dark, bias, flat, dark flat. Its answers are
 * held against three others: the matchers run over the whole pool, the same call on a worker
 * thread, and a `SetMatcher` made once and asked repeatedly. The catalogue is either the hand-made
 * one from `build()`, whose counts the tests rely on, or one drawn from small value sets.
 */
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
        // Two lights per exposure give the grouping something to join. 299.9998 s lies 0.0002 s
        // off the 300 s darks and can reach them only through a tolerance, not through equality.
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
        // These 3 join the 20 above, as both the 0.04 s and the other temperature are tolerated:
        // 23 darks for the 300 s lights.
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
        // The row stands at -12.0 °C while the twenty frames just added are at -12.5 °C, so it can
        // reach them only through a temperature tolerance. The five 120 s darks of night `n1` must
        // stay usable; `GroupsKindsAndIdentifyingFields` counts exactly those.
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
    // Tests address these by position, so the order of the adds in `build()` matters: 0 and 1 are
    // at 120 s, 2 and 3 at 300 s, 4 and 5 at 299.9998 s, then the OIII light, Cam B and the light
    // without a camera.
    std::vector<int64_t> lights;
};

namespace {

// Opens a session of its own for each call, which lets a worker thread use it as well. The sets
// come back by value and outlive that session.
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
        // One light is one group, hence four sets, in the order the matchers are listed above.
        // Asserted because the loop indexes both lists with the same `k`.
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
    // Nine lights give 36 sets. The floor of 20 keeps the test from passing on a catalogue where
    // hardly anything matches and mostly empty sets are compared.
    EXPECT_GE(with_frames, 20u);
}

TEST_F(SelectedSets, GroupsKindsAndIdentifyingFields)
{
    build();
    // Two lights at 120 s and two at 300 s of one night: two groups.
    const auto sets = sets_for({lights[0], lights[1], lights[2], lights[3]});
    // Positions 0 to 3 belong to the 120 s lights and 4 to 7 to the 300 s lights.
    ASSERT_EQ(sets.size(), 8u);
    EXPECT_EQ(sets[0].kind, DARK);
    EXPECT_EQ(sets[0].exposure_seconds, 120.0);
    EXPECT_EQ(sets[0].frame_ids.size(), 5u);  // the confirmed -12.5 °C series stays out
    EXPECT_EQ(sets[4].exposure_seconds, 300.0);
    EXPECT_EQ(sets[4].frame_ids.size(), 23u);
    EXPECT_EQ(sets[1].kind, BIAS);
    // Bias does not depend on the exposure of the lights, so both groups get the same 30 frames:
    // 25 at 0 s and 5 at 0.001 s. Accordingly the set names neither night nor exposure.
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
    // These are the frames at 2.02 s, matched to the 2.0 s flats and not to the exposure of the
    // lights.
    EXPECT_EQ(sets[3].frame_ids.size(), 15u);
}

TEST_F(SelectedSets, NothingForEmptyOrNonLightIds)
{
    build();
    EXPECT_TRUE(sets_for({}).empty());
    const auto dark = add({.type = "dark"});
    const auto processed = add({.type = "light", .origin = "pixinsight"});
    // A dark, a light with a processing origin and an id that names no frame are passed over
    // without an error; with nothing left there is no group and no set.
    EXPECT_TRUE(sets_for({dark, processed, 999999}).empty());
}

TEST_F(SelectedSets, MissingFlatsGiveNoIdsAndDarkFlatsNotNeeded)
{
    build();
    const auto lonely = add({.type = "light", .filter = "SII", .session = n2});
    const auto sets = sets_for({lonely});
    ASSERT_EQ(sets.size(), 4u);
    // `build()` adds no SII flat. Dark flats serve the flats, so without any flat their status is
    // "not needed" and not "missing".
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
    // The lambda writes `there` by reference. `wait` returns once the thread has finished, so the
    // comparison sees the complete result without a lock. The thread object belongs to the caller
    // and may be deleted only after that.
    QThread* worker = QThread::create([&] { there = sets_for(lights); });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(there, here);
}

// A matcher made once for a whole archive must give every choice of lights
// exactly what `selected_sets` gives it alone, although the one reads every
// camera once and remembers its answers while the other reads only the
// cameras of the lights it is asked about. Drawn from small value sets so
// that lights of many projects share keys, a camera differs from another
// only in case, values are absent or -0.0, and series are confirmed.
TEST_F(SelectedSets, AMatcherMadeOnceAnswersEveryChoiceOfLightsAsAFreshRead)
{
    unsigned state = 29;
    // A linear congruential generator on `unsigned`, whose overflow wraps by definition, so each
    // run draws the same catalogue. The result starts at bit 16 because the low bits of such a
    // generator repeat after short periods. `n` must not be 0.
    auto pick = [&](size_t n) {
        state = state * 1103515245u + 12345u;
        return size_t((state >> 16) % n);
    };
    std::vector<int64_t> projects;
    for (const char* name : {"M 31", "NGC 7000", "IC 1396", "Sh2-101", "M 42"}) projects.push_back(project(name));
    // One empty entry plus two sessions for each of three dates, seven in all. Lights and flats of
    // one night can thus carry different session ids.
    std::vector<std::optional<int64_t>> blocks{std::nullopt};
    for (const char* date : {"2024-01-05", "2024-01-06", "2024-02-01"})
        for (int copy = 0; copy < 2; ++copy) blocks.push_back(night(date));
    const std::vector<std::optional<std::string>> cameras{std::nullopt, "Cam A", "Cam B", "cam a", "Cam C"};
    const std::vector<std::optional<double>> gains{std::nullopt, 0.0, -0.0, 100.0};
    const std::vector<std::optional<double>> temps{std::nullopt, -10.0, -9.2, -11.0, -20.0};
    // 2.04 and 2.06 lie 0.04 and 0.06 from 2.0, the same gaps that `build()` puts on either side
    // of the tolerance at 300 s.
    const std::vector<std::optional<double>> exposures{std::nullopt, 0.0, 2.0, 2.04, 2.06, 120.0, 300.0};
    const std::vector<std::optional<std::string>> filters{std::nullopt, "Ha", "OIII", "ha"};
    const char* const types[] = {"light", "light", "light", "dark", "bias", "flat", "dark_flat"};
    for (int i = 0; i < 1200; ++i) {
        const std::string type = types[pick(7)];
        const bool light = type == "light";
        // Members of a braced list are evaluated in order, which keeps the sequence of draws
        // fixed. `pick(n) ? a : b` takes b about once in n draws, so roughly one frame in twelve
        // is quarantined and one in fifteen has a processing origin.
        add({.type = type,
             .camera = cameras[pick(cameras.size())],
             .exposure = exposures[pick(exposures.size())],
             .gain = gains[pick(gains.size())],
             .offset = pick(5) ? std::optional(50.0) : std::nullopt,
             .temp = temps[pick(temps.size())],
             .binning = pick(4) ? std::optional<int64_t>(1) : std::optional<int64_t>(2),
             .read_mode = pick(6) ? std::nullopt : std::optional<std::string>("HDR"),
             .filter = type == "flat" || light ? filters[pick(filters.size())] : std::nullopt,
             .session = blocks[pick(blocks.size())],
             .project = pick(8) ? std::optional(projects[pick(projects.size())]) : std::nullopt,
             .telescope = pick(3) ? std::optional<std::string>("Scope " + std::to_string(pick(2))) : std::nullopt,
             .status = pick(4) ? "included" : "excluded",
             .quarantined = pick(12) ? std::nullopt : std::optional<std::string>("2026-01-02T00:00:00+00:00"),
             .origin = pick(15) ? std::nullopt : std::optional<std::string>("pixinsight")});
    }
    db::session_scope([](db::Session& s) {
        for (double exposure : {120.0, 2.0})
            confirm_exclusion(s,
                              Series{.frame_type = exposure > 100 ? DARK : DARK_FLAT,
                                     .instrument = "Cam A",
                                     .gain = 100.0,
                                     .offset = 50.0,
                                     .set_temp_c = -10.0,
                                     .binning = 1,
                                     .exposure_seconds = exposure},
                              std::string("light leak"));
    });

    struct Choice {
        std::string name;
        std::vector<int64_t> ids;
    };
    std::vector<Choice> choices;
    db::session_scope([&](db::Session& s) {
        for (size_t p = 0; p < projects.size(); ++p) {
            // Every frame of the project: darks, processed and quarantined
            // lights are passed over alike.
            Choice c{"project " + std::to_string(p), {}};
            auto& st = s.prepare("SELECT id FROM frame WHERE project_id = ? ORDER BY relative_path");
            st.bind(1, projects[p]);
            while (st.step()) c.ids.push_back(st.get_int(0));
            st.reset();
            choices.push_back(std::move(c));
        }
    });
    Choice mixed{"a draw across projects, reversed, with repeats", {}};
    // 300 ids from 1 to 1200, drawn with replacement, so repeats are likely. Frames other than
    // lights among them have to be passed over.
    for (int i = 0; i < 300; ++i) mixed.ids.push_back(int64_t(1 + pick(1200)));
    choices.push_back(mixed);
    choices.push_back({"nothing", {}});
    choices.push_back({"only unknown ids", {999999, 1000000}});

    db::session_scope([&](db::Session& s) {
        // Narrowed to the lights' cameras, as a backup plan makes it: Cam C
        // and its calibration may be left out, no answer changes.
        std::vector<std::optional<std::string>> light_cameras;
        // `IS NOT` keeps lights without a camera. With `<>` a NULL instrument would compare as
        // unknown and drop out, and `narrowed` would be made without that case.
        auto& st =
            s.prepare("SELECT DISTINCT instrument FROM frame WHERE frame_type = 'light' AND instrument IS NOT ?");
        st.bind(1, std::string("Cam C"));
        while (st.step()) light_cameras.push_back(st.get_opt_text(0));
        st.reset();
        SetMatcher whole(s);
        SetMatcher narrowed(s, light_cameras);
        size_t with_files = 0;
        // Twice over, so the second round answers from what the first remembered.
        for (int round = 0; round < 2; ++round) {
            for (const Choice& c : choices) {
                SCOPED_TRACE(c.name + ", round " + std::to_string(round));
                const auto fresh = selected_sets(s, c.ids);
                EXPECT_EQ(whole.selected_sets(s, c.ids), fresh);
                // `narrowed` is only asked about lights of the cameras it was made for, so ids of
                // Cam C are left out of its question and of the fresh read alike. Ids with no
                // camera stay in.
                std::vector<int64_t> not_cam_c;
                for (int64_t id : c.ids)
                    if (s.scalar_text("SELECT instrument FROM frame WHERE id = ?", id) != std::string("Cam C"))
                        not_cam_c.push_back(id);
                EXPECT_EQ(narrowed.selected_sets(s, not_cam_c), selected_sets(s, not_cam_c));
                for (const auto& set : fresh) with_files += set.frame_ids.empty() ? 0 : 1;
            }
        }
        // Guards against agreement on empty sets alone: over both rounds, more than 100 of the
        // fresh sets must hold files.
        EXPECT_GT(with_files, 100u);
    });
}
