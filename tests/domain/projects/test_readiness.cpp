/*
 * Checks which inputs a project's computations have and which they still lack. Each test writes
 * sites, blocks, frames, filters or goals into the catalogue, reads the project through one helper
 * that loads its detail and judges it together with a framing and a list of panels, then looks up
 * single parameters by computation and key. A parameter is judged by whether it is present, by the
 * text describing it and by the source it came from. A report shows the catalogue as it was when
 * read, so a test that changes the catalogue or the framing has to read again.
 */
#include "db/engine.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::project_readiness;

namespace {

class Readiness : public test::ProjectsCatalogue {
protected:
    // Loads the detail and judges it within one session. The id has to be that of an existing
    // project, because the detail is dereferenced at once. The panels go into both calls: a
    // mosaic's own id alone would not bring in the frames of its panels.
    ProjectReadiness read(int64_t id, const framing::Framing& field = {}, const std::vector<int64_t>& panels = {})
    {
        return db::session_scope([&](db::Session& s) {
            auto d = projects::detail(s, id, panels);
            return readiness(s, *d, field, panels);
        });
    }
    // Sites are addressed by literal ids in the tests: the first one inserted is 1, the next 2,
    // and so on, so the order of these calls matters. The longitude is fixed at 8.0.
    void site(const std::string& name, double lat, std::optional<double> sqm, std::optional<double> bortle)
    {
        db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, bortle, color)"
                      " VALUES (?, ?, 8.0, ?, ?, '#111111')",
                      name, lat, sqm, bortle);
        });
    }
    // Gives a block coordinates but leaves its site_id alone, so a site can only be found by
    // position. The longitude equals that of the inserted sites, which leaves the latitude to
    // decide whether they match.
    void located(int64_t block_id, double lat)
    {
        set("UPDATE session SET site_lat = " + std::to_string(lat) +
            ", site_lon = 8.0 WHERE id = " + std::to_string(block_id));
    }
};

// Parameters are held by pointer, so the search compares keys behind the pointer. The computation
// has to be a known one, since an unknown name yields a null pointer; an unknown key throws and
// fails the test with its name.
const Parameter& param(const ProjectReadiness& r, const char* computation, const char* key)
{
    for (const auto& p : r.computation(computation)->parameters)
        if (p->key == key) return *p;
    throw std::runtime_error(std::string("no parameter ") + key);
}

}  // namespace

TEST_F(Readiness, SitesAndTheirSky)
{
    // One site for each case of sky brightness: a measured value, only a Bortle class, and
    // neither.
    site("Garden", 48.0, 21.3, std::nullopt);
    site("Alps", 47.0, std::nullopt, 3.0);
    site("Town", 40.0, std::nullopt, std::nullopt);
    const int64_t p = project("M 31");
    const int64_t b1 = block(p, "2026-01-01");
    const int64_t b2 = block(p, "2026-01-02");
    set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(b1));
    located(b2, 48.0);  // matched to Garden
    frame({.project_id = p, .session_id = b1});
    {
        // Both blocks lead to Garden, one by its assigned id and one by its position, and the name
        // appears once. The measured 21.3 is written with two decimals.
        auto r = read(p);
        const auto& s = param(r, ASSESSMENT, NEEDS_SITE);
        EXPECT_TRUE(s.present);
        EXPECT_EQ(s.detail, "Garden");
        const auto& sky = param(r, ASSESSMENT, NEEDS_SKY_BRIGHTNESS);
        EXPECT_TRUE(sky.present);
        EXPECT_EQ(sky.detail, "21.30");
        EXPECT_EQ(sky.source, SOURCE_SITE);
    }
    // A block of flats alone without any site counts as a block without one.
    const int64_t flats = block(p, "2026-01-03");
    frame({.project_id = p, .session_id = flats, .frame_type = "flat"});
    // Latitude 10 is far from all three sites, the nearest being Town at 40, so this block matches
    // none.
    located(flats, 10.0);
    {
        // One block without a site is enough to make the parameter missing. The detail still names
        // the site that was found, but the source is empty.
        auto r = read(p);
        const auto& s = param(r, ASSESSMENT, NEEDS_SITE);
        EXPECT_FALSE(s.present);
        EXPECT_EQ(s.detail, "Garden");
        EXPECT_EQ(s.source, "");
        EXPECT_FALSE(r.computation(ASSESSMENT)->ready());
    }
    set("UPDATE session SET site_id = 2 WHERE id = " + std::to_string(flats));
    {
        // The assigned site counts although the block's coordinates still say latitude 10. Garden
        // has a measured value and Alps only a Bortle class, and the source reported for both
        // together is the Bortle one.
        auto r = read(p);
        EXPECT_EQ(param(r, ASSESSMENT, NEEDS_SITE).detail, "Garden \u00b7 Alps");
        const auto& sky = param(r, PLANNING, NEEDS_SKY_BRIGHTNESS);
        EXPECT_TRUE(sky.present);
        EXPECT_EQ(sky.source, SOURCE_BORTLE);
    }
    set("UPDATE session SET site_id = 3 WHERE id = " + std::to_string(flats));
    {
        // Town has neither value, so the sky brightness is missing, and the detail now names the
        // site that lacks it instead of giving a value.
        auto r = read(p);
        const auto& sky = param(r, ASSESSMENT, NEEDS_SKY_BRIGHTNESS);
        EXPECT_FALSE(sky.present);
        EXPECT_EQ(sky.detail, "Town");
        EXPECT_EQ(sky.source, "");
    }
}

// A site made and assigned to the blocks at its position leaves the blocks
// taken elsewhere without one: the missing site names those blocks and where
// they were taken, most blocks first, not only the site that was found.
TEST_F(Readiness, AMissingSiteNamesTheBlocksWithoutOneAndWhereTheyWereTaken)
{
    site("Garten", 48.0, 21.3, std::nullopt);
    const int64_t p = project("M 31");
    const int64_t garden = block(p, "2026-01-01");
    set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(garden));
    std::vector<int64_t> away;
    for (const char* night : {"2026-01-02", "2026-01-03", "2026-01-04"}) away.push_back(block(p, night));
    located(away[0], 30.0);
    located(away[1], 30.0);
    const int64_t unknown = block(p, "2026-01-05");
    // The last block gets a frame but no coordinates, so it has to be counted as taken at an
    // unknown place.
    for (int64_t b : {garden, away[0], away[1], away[2], unknown}) frame({.project_id = p, .session_id = b});
    located(away[2], 20.5);
    const auto r = read(p);
    const Parameter& s = param(r, ASSESSMENT, NEEDS_SITE);
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.detail, "Garten") << "the site the other blocks have";
    // Two blocks at 30.0 form one place and come first; the single blocks follow, the one without
    // a position last. The counts 2 + 1 + 1 give the 4 unsited blocks below.
    const std::vector<UnsitedPlace> expected = {{30.0, 8.0, 2}, {20.5, 8.0, 1}, {std::nullopt, std::nullopt, 1}};
    EXPECT_EQ(s.unsited, expected);
    EXPECT_EQ(s.unsited_blocks(), 4);
    // Every block covered: nothing is left to name.
    set("UPDATE session SET site_id = 1");
    const Parameter& covered = param(read(p), ASSESSMENT, NEEDS_SITE);
    EXPECT_TRUE(covered.present);
    EXPECT_TRUE(covered.unsited.empty());
}

TEST_F(Readiness, PositionIsOneParameterInTwoComputations)
{
    const int64_t p = project("M 31");
    framing::Framing field;
    auto r = read(p, field);
    EXPECT_FALSE(param(r, ASSESSMENT, NEEDS_POSITION).present);
    EXPECT_FALSE(param(r, PLANNING, NEEDS_POSITION).present);
    // Addresses are compared, not values: both computations hold the very same parameter object.
    // Its index may differ between them, as the second pair shows, so adding or moving a parameter
    // breaks these lines.
    EXPECT_EQ(r.computation(ASSESSMENT)->parameters[2].get(), r.computation(PLANNING)->parameters[2].get());
    EXPECT_EQ(r.computation(ASSESSMENT)->parameters[1].get(), r.computation(PLANNING)->parameters[3].get());

    // The centre found from the frames is used while the project has no target of its own.
    // 10.68470833 is rounded to 10.685, and the declination always carries its sign, as the plus
    // further down shows.
    field.centre = framing::Centre{10.68470833, -41.26916667, 3, 0.5};
    r = read(p, field);
    EXPECT_EQ(param(r, PLANNING, NEEDS_POSITION).detail, "10.685\u00b0 / -41.269\u00b0");
    EXPECT_EQ(param(r, PLANNING, NEEDS_POSITION).source, SOURCE_FRAMES);
    // The centre stays set, so this shows that the project's own target wins over the one from the
    // frames.
    field.target.ra_deg = 10.0;
    field.target.dec_deg = 41.0;
    r = read(p, field);
    EXPECT_EQ(param(r, ASSESSMENT, NEEDS_POSITION).detail, "10.000\u00b0 / +41.000\u00b0");
    EXPECT_EQ(param(r, ASSESSMENT, NEEDS_POSITION).source, SOURCE_PROJECT);
    EXPECT_EQ(r.computation("nothing"), nullptr);
    // The total counts computations, not parameters; these tests read far more than four different
    // parameters.
    EXPECT_EQ(r.total(), 4);
}

TEST_F(Readiness, GoalsAndTheirFilters)
{
    describe("Ha", "narrowband", test::HA_7);
    const int64_t p = project("M 31");
    const int64_t b = block(p, "2026-01-01");
    frame({.project_id = p, .session_id = b, .filter = std::string("Ha")});
    auto r = read(p);
    EXPECT_FALSE(param(r, PLANNING, NEEDS_CAPTURE_GOALS).present);
    EXPECT_FALSE(r.computation(PLANNING)->ready());
    // Without goals there is no filter to ask for, so this parameter is present with an empty
    // source, while the missing goals alone keep planning from being ready.
    const auto& none_open = param(r, PLANNING, NEEDS_GOAL_FILTERS);
    EXPECT_TRUE(none_open.present);
    EXPECT_EQ(none_open.source, "");

    goal(p, "signal", "Ha", 3600.0);
    goal(p, "filter", "Baader SII", 3600.0);
    r = read(p);
    EXPECT_EQ(param(r, PLANNING, NEEDS_CAPTURE_GOALS).detail, "Baader SII \u00b7 Ha");
    // Ha is described and was used for a frame, Baader SII is neither, so only the latter is named
    // as missing.
    const auto& missing = param(r, PLANNING, NEEDS_GOAL_FILTERS);
    EXPECT_FALSE(missing.present);
    EXPECT_EQ(missing.detail, "Baader SII");

    // Complete goals need no filter.
    set("DELETE FROM capture_goal WHERE label = 'Ha'");
    // The 3600 s judged as included reach the goal of 3600 s exactly, which completes it. Baader
    // SII still has no description, so only the completed goal can make the parameter present.
    judged(p, b, "Baader SII", 3600.0, "included", "[]", "manual");
    r = read(p);
    const auto& done = param(r, PLANNING, NEEDS_GOAL_FILTERS);
    EXPECT_TRUE(done.present);
    EXPECT_EQ(done.detail, "");
    EXPECT_EQ(done.source, "");
}

TEST_F(Readiness, ExposureCameraAndFilterBands)
{
    describe("Ha", "narrowband", test::HA_7);
    describe("L", "broadband", "");
    set("UPDATE filter_definition SET effective_width_nm = 89 WHERE raw_name = 'L'");
    const int64_t p = project("M 31");
    const int64_t b = block(p, "2026-01-01");
    frame({.project_id = p,
           .session_id = b,
           .exposure = 300.0,
           .instrument = std::string("Cam"),
           .filter = std::string("Ha")});
    frame({.project_id = p,
           .session_id = b,
           .exposure = 60.0,
           .instrument = std::string("Cam"),
           .filter = std::string("L")});
    set("UPDATE frame SET gain = 100, \"offset\" = 50.5, set_temp_c = -10, binning_x = 2 WHERE filter = 'Ha'");
    // Only the Ha frame was given settings, yet the camera parameter is present. The exposures are
    // listed from short to long, not in the order of insertion, and whole numbers appear without
    // decimals while the offset keeps its 50.5.
    auto r = read(p);
    EXPECT_EQ(param(r, CALIBRATION, NEEDS_FRAME_EXPOSURE).detail, "60 s \u00b7 300 s");
    EXPECT_EQ(param(r, CALIBRATION, NEEDS_CAMERA_SETTINGS).detail,
              "Cam \u00b7 Gain 100 \u00b7 Offset 50.5 \u00b7 -10 \u00b0C \u00b7 Bin 2\u00d72");
    EXPECT_EQ(param(r, CALIBRATION, NEEDS_CAMERA_SETTINGS).source, SOURCE_HEADER);
    const auto& bands = param(r, ASSESSMENT, NEEDS_FILTER_BANDS);
    EXPECT_TRUE(bands.present);
    EXPECT_EQ(bands.detail, "Ha (Ha 7 nm) \u00b7 L (RGB 89 nm)");
    EXPECT_TRUE(r.computation(CALIBRATION)->ready());

    // A single frame lacking these values turns parameters that were present into missing ones,
    // although the earlier frames still have theirs. A filter without a name is shown as a dash.
    frame({.project_id = p, .session_id = b, .exposure = std::nullopt});  // no exposure, camera, filter
    r = read(p);
    EXPECT_FALSE(param(r, CALIBRATION, NEEDS_FRAME_EXPOSURE).present);
    EXPECT_FALSE(param(r, CALIBRATION, NEEDS_CAMERA_SETTINGS).present);
    const auto& nameless = param(r, ASSESSMENT, NEEDS_FILTER_BANDS);
    EXPECT_FALSE(nameless.present);
    EXPECT_EQ(nameless.detail, "-");
    EXPECT_EQ(r.ready_count(), 0);
}

TEST_F(Readiness, MosaicReadsPanelsLightsButOnlyItsOwnGoals)
{
    describe("Ha", "narrowband", test::HA_7);
    const int64_t m = project("Veil");
    const int64_t a = project("Veil A", false, true, m);
    const int64_t b = block(a, "2026-01-01");
    frame({.project_id = a,
           .session_id = b,
           .exposure = 120.0,
           .instrument = std::string("Cam"),
           .filter = std::string("Ha")});
    goal(a, "signal", "Ha", 100.0);
    // The mosaic has no block or frame of its own, so the exposure and the filter can only come
    // from the panel. The goal belongs to the panel and does not count for the mosaic.
    auto r = read(m, {}, {a});
    EXPECT_EQ(param(r, CALIBRATION, NEEDS_FRAME_EXPOSURE).detail, "120 s");
    EXPECT_EQ(param(r, ASSESSMENT, NEEDS_FILTER_BANDS).detail, "Ha (Ha 7 nm)");
    EXPECT_FALSE(param(r, PLANNING, NEEDS_CAPTURE_GOALS).present);
}

TEST_F(Readiness, FieldFromTheFramingsFiguresAndSources)
{
    const int64_t p = project("M 31");
    framing::Framing field;
    field.centre = framing::Centre{1.0, 2.0, 1, 0.0};
    field.focal_length = {530.0, std::string("header"), 1, 1};
    field.pixel_size = {3.76, std::string("setup"), 0, 0};
    field.sensor_width = {6248.0, std::string("header"), 1, 1};
    field.sensor_height = {4176.0, std::string("header"), 1, 1};
    // The missing rotation does not keep the field from being ready.
    field.missing = {framing::NEEDS_ROTATION};
    auto r = read(p, field);
    const auto* f = r.computation(FIELD);
    EXPECT_TRUE(f->ready());
    EXPECT_EQ(param(r, FIELD, "pixel_size").source, "setup");
    EXPECT_EQ(param(r, FIELD, "pixel_size").detail, "3.76 \u00b5m");
    EXPECT_EQ(param(r, FIELD, "sensor").detail, "6248 \u00d7 4176 px");
    EXPECT_EQ(param(r, FIELD, "focal_length").detail, "530 mm");
    EXPECT_EQ(param(r, FIELD, "centre").detail, "1.000\u00b0 / +2.000\u00b0");
    // The pixel size still holds 3.76, so it is the framing's list of missing values that decides,
    // not the figure. The list now has two entries, but only one counts as missing for the field.
    field.missing.push_back(framing::NEEDS_PIXEL_SIZE);
    r = read(p, field);
    EXPECT_FALSE(param(r, FIELD, "pixel_size").present);
    EXPECT_EQ(r.computation(FIELD)->missing().size(), 1u);
}
