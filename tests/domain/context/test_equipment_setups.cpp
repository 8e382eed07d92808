/*
 * Exercises saved setups, pairs of camera and telescope with optional optics, and the header facts
 * gathered per camera. The setup tests save, match, assign and delete inside one session scope, so
 * later expectations rest on earlier writes. The camera facts are checked against a written-out
 * example, then against a plain grouped read on random catalogues, and at last for their cost: the
 * number of statements and the query plan of each. Components come from inventory_usage after the
 * aliases are saved, because the aliases decide which spellings share a camera.
 */
#include "base/errors.h"
#include "base/text.h"
#include "domain/context/equipment.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace keldary;
using namespace keldary::equipment;

namespace {
class SetupCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
};
}  // namespace

// Names are first resolved through the aliases and then compared exactly, so "t-raw" finds the
// setup saved with "T" while "c" does not find "C". An absent or empty name matches nothing.
TEST_F(SetupCatalogue, MatchingThroughAliasesExactlyAndOnlyWhenUnique)
{
    db::session_scope([](db::Session& s) {
        const auto setup = save_setup(s, "Main", "C", "T", "#8b6fcf");
        save_alias(s, TELESCOPE, "t-raw", "T");
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("t-raw")), setup.id);
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("T")), setup.id);
        EXPECT_FALSE(matching_setup_id(s, std::string("c"), std::string("T")));
        EXPECT_FALSE(matching_setup_id(s, std::string("C"), std::nullopt));
        EXPECT_FALSE(matching_setup_id(s, std::string(""), std::string("T")));
        EXPECT_FALSE(matching_setup_id(s, std::string("Unknown"), std::string("T")));

        // Two setups now share camera and telescope and differ only in the reducer. The names
        // cannot tell them apart, so no id is returned until one of them is deleted.
        const auto reducer = save_setup(s, "Main reduced", "C", "T", "#8b6fcf", {.focal_reducer = 0.8});
        EXPECT_FALSE(matching_setup_id(s, std::string("C"), std::string("T")));
        EXPECT_TRUE(delete_setup(s, setup.id));
        EXPECT_EQ(matching_setup_id(s, std::string("C"), std::string("t-raw")), reducer.id);
    });
}

TEST_F(SetupCatalogue, SaveValidatesAndWritesEveryValue)
{
    db::session_scope([](db::Session& s) {
        EXPECT_THROW(save_setup(s, "  ", "C", "T", "#000000"), ValueError);
        EXPECT_THROW(save_setup(s, "N", "C", " ", "#000000"), ValueError);
        struct Bad {
            SetupOptics optics;
            const char* message;
        };
        // The first row breaks two rules and the message names the width, so the checks keep an
        // order. A height of 0.5 is refused although it is above zero: sizes are stored as whole
        // pixels and it would become 0.
        const Bad bad[] = {
            {{.sensor_width_px = 0.0, .pixel_size_um = -1.0}, "sensor_width_px must be positive when it is given"},
            {{.sensor_width_px = 10.0, .sensor_height_px = 0.5}, "sensor_height_px must be positive when it is given"},
            {{.pixel_size_um = 0.0}, "pixel_size_um must be positive when it is given"},
            {{.focal_reducer = -0.8}, "focal_reducer must be positive when it is given"},
        };
        for (const auto& b : bad) {
            try {
                save_setup(s, "N", "C", "T", "#000000", b.optics);
                // Reached only if nothing was thrown; without it a value wrongly accepted would
                // pass unnoticed.
                ADD_FAILURE() << b.message;
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), b.message);
            }
        }
        // Validation has to come before the insert, so none of the refused calls leaves a row.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM equipment_setup"), 0);

        // Names are trimmed before they are stored, and a fractional width is cut, not rounded:
        // 6248.9 becomes 6248.
        auto row = save_setup(s, "  Rig  ", " Cam ", " Scope ", "#123abc",
                              {.sensor_width_px = 6248.9, .sensor_height_px = 4176.0});
        EXPECT_EQ(row.name, "Rig");
        EXPECT_EQ(row.camera_name, "Cam");
        EXPECT_EQ(row.sensor_width_px, 6248);
        EXPECT_FALSE(row.pixel_size_um);
        const auto list = setups(s);
        ASSERT_EQ(list.size(), 1u);
        // Width and height alone do not make a sensor specified; the pixel size is still absent.
        EXPECT_FALSE(list[0].sensor_specified());

        // With the id of a stored setup the row is replaced in place, so a caller must pass every
        // value it wants to keep.
        row = save_setup(s, "Rig", "Cam", "Scope", "#123abc", {.pixel_size_um = 3.76}, row.id);
        EXPECT_FALSE(row.sensor_width_px);  // an absent value clears a stored one
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM equipment_setup"), 1);
        // An id that matches no row leads to a new setup and not to an error.
        const auto fresh = save_setup(s, "Other", "Cam", "Scope", "#123abc", {}, 999);
        EXPECT_NE(fresh.id, row.id);
        // Camera and telescope are new here, so it is the repeated name that the database refuses.
        EXPECT_THROW(save_setup(s, "Rig", "X", "Y", "#000000"), IntegrityError);
    });
}

TEST_F(SetupCatalogue, ListAssignAndDelete)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        db::Project p1, p2;
        p1.name = "M 31";
        p2.name = "M 33";
        db::insert(s, p1);
        db::insert(s, p2);
        const auto rig = save_setup(s, "b rig", "C", "T", "#8b6fcf",
                                    {.sensor_width_px = 100.0, .sensor_height_px = 50.0, .pixel_size_um = 3.0});
        const auto idle = save_setup(s, "A rig", "C2", "T", "#8b6fcf");
        std::vector<int64_t> blocks;
        // Two blocks in the first project, one in the second and one in none: four sessions but
        // two projects, since a project counts once and a missing one not at all.
        for (auto project : {std::optional<int64_t>(p1.id), std::optional<int64_t>(p1.id),
                             std::optional<int64_t>(p2.id), std::optional<int64_t>()}) {
            db::ObservingSession b;
            b.project_id = project;
            b.instrument = "C";
            db::insert(s, b);
            blocks.push_back(b.id);
            assign_setup(s, b.id, rig.id);
        }
        // An unknown block is reported as ValueError, whereas an unknown setup, tested below,
        // comes back from the database as IntegrityError.
        EXPECT_THROW(assign_setup(s, 12345, rig.id), ValueError);

        const auto list = setups(s);
        ASSERT_EQ(list.size(), 2u);
        // The list goes by name, not by age: "b rig" was saved first.
        EXPECT_EQ(list[0].name, "A rig");
        EXPECT_EQ(list[0].sessions, 0);
        EXPECT_EQ(list[1].sessions, 4);
        EXPECT_EQ(list[1].projects, 2);
        EXPECT_TRUE(list[1].sensor_specified());

        // Passing no setup detaches the block.
        assign_setup(s, blocks[3], std::nullopt);
        EXPECT_FALSE(db::get<db::ObservingSession>(s, blocks[3])->setup_id);
        // Deleting a setup that is in use is allowed: its blocks stay, lose the link and keep
        // their instrument. A second delete reports false.
        EXPECT_TRUE(delete_setup(s, rig.id));
        EXPECT_FALSE(delete_setup(s, rig.id));
        for (auto id : blocks) {
            const auto b = db::get<db::ObservingSession>(s, id);
            EXPECT_FALSE(b->setup_id);
            EXPECT_EQ(b->instrument, "C");
        }
        (void)idle;
    });
}

TEST_F(SetupCatalogue, AssigningAMissingSetupFailsOnTheForeignKey)
{
    // The whole scope is wrapped, so the test holds whether the key is checked at the statement or
    // at the commit, and the exception ends the scope.
    EXPECT_THROW(db::session_scope([](db::Session& s) {
                     test::CatalogueBuilder c(s);
                     assign_setup(s, c.block(), 4711);
                 }),
                 IntegrityError);
}

TEST_F(SetupCatalogue, CameraHeaderFactsPerFoldedCamera)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        // One binning argument fills both axes, and the type is a parameter because darks supply
        // facts as well as lights.
        auto add = [&](const char* cam, std::optional<int64_t> w, std::optional<int64_t> h, std::optional<double> px,
                       std::optional<int64_t> bx, std::optional<std::string> bayer, std::optional<std::string> mode,
                       const char* type = "light") {
            auto f = c.frame(std::nullopt, type);
            f.instrument = cam;
            f.image_width = w;
            f.image_height = h;
            f.pixel_size_um = px;
            f.binning_x = bx;
            f.binning_y = bx;
            f.bayer_pattern = bayer;
            f.read_mode = mode;
            c.add(f);
        };
        add("Cam A", 6248, 4176, 3.76, 1, std::string("RGGB"), std::string("High Gain"));
        add("cam-a", 3124, 2088, 7.52, 2, std::string(" rggb "), std::string("low"), "dark");
        add("cam-a", 3124, 2088, 7.52, 2, std::string("RGGB"), std::string(" "));
        // Zeros count as unknown: the 0 width drops the whole resolution although the height is
        // good, and the pixel size and binning are dropped too.
        add("Cam A", 0, 4176, 0.0, 0, std::nullopt, std::nullopt);
        // The same area as 6248 x 4176 with the sides swapped, to test the tie in the ordering.
        add("Cam A", 4176, 6248, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        add("Cam B", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        add("Stranger", 10, 10, 1.0, 1, std::string("BGGR"), std::nullopt);
        save_alias(s, INSTRUMENT, "cam-a", "Cam A");
        save_alias(s, INSTRUMENT, "Ghost", "Ghost");  // a camera without frames

        std::vector<EquipmentUsage> components;
        // "Stranger" has frames but is left out of the components, so it must not appear: three
        // entries remain, Cam A, Cam B and Ghost.
        for (auto& u : inventory_usage(s))
            if (u.raw_name != "Stranger") components.push_back(u);
        const auto facts = camera_header_inventory(s, components);
        ASSERT_EQ(facts.size(), 3u);
        const auto& a = facts.at("Cam A");
        using Pairs = std::vector<std::pair<int64_t, int64_t>>;
        // Largest area first, and the greater width first when areas are equal: 6248 x 4176 and
        // 4176 x 6248 both have 26,091,648 pixels, while 3124 x 2088 has 6,522,912.
        EXPECT_EQ(a.resolutions, (Pairs{{6248, 4176}, {4176, 6248}, {3124, 2088}}));
        EXPECT_EQ(a.pixel_sizes_um, (std::vector<double>{3.76, 7.52}));
        EXPECT_EQ(a.binnings, (Pairs{{1, 1}, {2, 2}}));
        EXPECT_EQ(a.bayer_patterns.size(), 2u);  // "RGGB" and "rggb" differ only in case
        // The blank read mode is dropped, and the order ignores case.
        EXPECT_EQ(a.read_modes, (std::vector<std::string>{"High Gain", "low"}));
        EXPECT_TRUE(a.known());
        EXPECT_FALSE(facts.at("Cam B").known());
        EXPECT_FALSE(facts.at("Ghost").known());
    });
}

namespace {

// The facts as one grouped read over every frame gives them: the reference
// for the seeking read.
std::map<std::string, CameraHeaderValues> facts_by_walk(db::Session& db, const std::vector<EquipmentUsage>& components)
{
    std::map<std::string, CameraHeaderValues> out;
    std::map<std::string, std::string> camera_of;
    for (const auto& c : components) {
        if (c.kind != INSTRUMENT) continue;
        // Each camera gets its entry before any frame is read, so one without frames is present
        // with empty values.
        out.try_emplace(c.display_name());
        // A component without a list of raw names stands for its single raw name.
        for (const auto& sp : c.raw_names.empty() ? std::vector<std::string>{c.raw_name} : c.raw_names)
            if (!sp.empty()) camera_of[sp] = c.display_name();
    }
    // Sets, because groups that differ in one column repeat the values of the others, and two
    // spellings of one camera can bring the same value.
    struct Facts {
        std::set<std::pair<int64_t, int64_t>> resolutions;
        std::set<double> pixel_sizes;
        std::set<std::pair<int64_t, int64_t>> binnings;
        std::set<std::string> bayer, modes;
    };
    std::map<std::string, Facts> facts;
    auto& st = db.prepare("SELECT instrument, image_width, image_height, pixel_size_um, binning_x, binning_y, "
                          "bayer_pattern, read_mode FROM frame WHERE instrument IS NOT NULL AND instrument <> '' "
                          "GROUP BY instrument, image_width, image_height, pixel_size_um, binning_x, binning_y, "
                          "bayer_pattern, read_mode");
    while (st.step()) {
        const auto camera = camera_of.find(st.get_text(0));
        // The read covers all spellings in the catalogue; those outside the given components are
        // passed over.
        if (camera == camera_of.end()) continue;
        Facts& f = facts[camera->second];
        const auto w = st.get_opt_int(1), h = st.get_opt_int(2);
        // A pair counts only when both halves are present and above zero; the binning below
        // follows the same rule.
        if (w && h && *w > 0 && *h > 0) f.resolutions.insert({*w, *h});
        if (const auto px = st.get_opt_double(3); px && *px > 0) f.pixel_sizes.insert(*px);
        const auto bx = st.get_opt_int(4), by = st.get_opt_int(5);
        if (bx && by && *bx > 0 && *by > 0) f.binnings.insert({*bx, *by});
        for (int col : {6, 7}) {
            const auto text = st.get_opt_text(col);
            // Text is trimmed before it enters the set, so " rggb " and "rggb" become one value.
            if (!text || is_blank(*text)) continue;
            (col == 6 ? f.bayer : f.modes).insert(trim(*text));
        }
    }
    st.reset();
    // The set delivers byte order and the stable sort keeps it among texts equal when folded, so
    // "RGGB" comes before "rggb" on every run.
    auto by_folded = [](const std::set<std::string>& texts) {
        std::vector<std::string> v(texts.begin(), texts.end());
        std::stable_sort(v.begin(), v.end(),
                         [](const std::string& a, const std::string& b) { return casefold(a) < casefold(b); });
        return v;
    };
    for (auto& [camera, f] : facts) {
        CameraHeaderValues& values = out[camera];
        values.resolutions.assign(f.resolutions.begin(), f.resolutions.end());
        // Two different pairs of equal area must differ in width, so no ties remain and the order
        // is fully settled.
        std::sort(values.resolutions.begin(), values.resolutions.end(), [](const auto& a, const auto& b) {
            const int64_t area_a = a.first * a.second, area_b = b.first * b.second;
            if (area_a != area_b) return area_a > area_b;
            return a.first > b.first;
        });
        values.pixel_sizes_um.assign(f.pixel_sizes.begin(), f.pixel_sizes.end());
        values.binnings.assign(f.binnings.begin(), f.binnings.end());
        values.bayer_patterns = by_folded(f.bayer);
        values.read_modes = by_folded(f.modes);
    }
    return out;
}

// The values are SQL literals with their own quotes, pasted into the statement, so that each
// reaches the column with the type it is written in: 3124, 3124.0 and 'wide' can all turn up as a
// width.
void add_frames_with_settings(db::Session& s, std::mt19937& rng, int count)
{
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Values of every storage class the columns meet: NULL, whole and real
    // numbers (1 and 1.0 are one value to the index), text where a number
    // belongs, empty and blank text, case variants.
    const std::vector<std::string> cameras{"NULL", "''", "'Cam A'", "'cam-a'", "'Cam B'", "'Stranger'", "' '"};
    const std::vector<std::string> sizes{"NULL", "0", "-1", "3124", "3124.0", "6248", "'wide'", "4176"};
    const std::vector<std::string> pixels{"NULL", "0", "3.76", "7.52", "3", "3.0", "'n/a'"};
    const std::vector<std::string> bins{"NULL", "0", "1", "2", "1.0", "'x'"};
    const std::vector<std::string> texts{"NULL", "''", "' '", "'RGGB'", "' rggb '", "'High Gain'", "'low'"};
    auto any = [&](const std::vector<std::string>& v) { return v[size_t(roll(int(v.size())))]; };
    for (int i = 0; i < count; ++i)
        s.exec("INSERT INTO frame (storage_location_id, relative_path, frame_type, analysis_status,"
               " analysis_status_source, created_at, instrument, image_width, image_height, pixel_size_um,"
               " binning_x, binning_y, bayer_pattern, read_mode) VALUES (1, 'r" +
               std::to_string(rng()) + "-" + std::to_string(i) + ".fits', 'light', 'included', 'auto', 'x', " +
               any(cameras) + ", " + any(sizes) + ", " + any(sizes) + ", " + any(pixels) + ", " + any(bins) + ", " +
               any(bins) + ", " + any(texts) + ", " + any(texts) + ")");
}

}  // namespace

// Random catalogues of mixed values: the facts found by seeking from one
// setting to the next equal those of the grouped read over every frame.
TEST_F(SetupCatalogue, CameraFactsBySeekingEqualTheGroupedReadOnRandomCatalogues)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed needs an empty catalogue, and the fixture's own data home lasts for the whole
        // test.
        test::TempDataHome fresh;
        std::mt19937 rng(seed);
        db::session_scope([&](db::Session& s) {
            test::CatalogueBuilder c(s);
            // From 0 to 119 frames, so an empty catalogue can occur as well.
            add_frames_with_settings(s, rng, int(rng() % 120));
            // The seed decides the folding: multiples of 3 join "cam-a" to Cam A, multiples of 4
            // join "Cam B" to it, and 12, 24 and 36 do both. The remaining seeds run without
            // aliases.
            if (seed % 3 == 0) save_alias(s, INSTRUMENT, "cam-a", "Cam A");
            if (seed % 4 == 0) save_alias(s, INSTRUMENT, "Cam B", "Cam A");
            const auto components = inventory_usage(s);
            EXPECT_EQ(camera_header_inventory(s, components), facts_by_walk(s, components));
        });
    }
}

// The work grows with the distinct settings, not with the frames that share
// them: ten times the frames, the same statements.
TEST_F(SetupCatalogue, CameraFactsSeekPerSettingNotPerFrame)
{
    // Each copy adds four frames, two cameras by two widths, so 10 and 100 copies give 40 and 400
    // frames with the same four combinations of settings.
    auto statements = [](int copies) {
        test::TempDataHome fresh;
        return db::session_scope([&](db::Session& s) {
            test::CatalogueBuilder c(s);
            for (int i = 0; i < copies; ++i)
                for (const char* cam : {"Cam A", "Cam B"})
                    for (int w : {3124, 6248}) {
                        auto f = c.frame(std::nullopt);
                        f.instrument = cam;
                        f.image_width = w;
                        f.image_height = 2088;
                        f.pixel_size_um = 3.76;
                        f.binning_x = f.binning_y = 1;
                        c.add(f);
                    }
            const auto components = inventory_usage(s);
            // Set up after the inventory read, so that only the statements of the camera facts are
            // counted.
            test::StatementCounter counter(s);
            const auto facts = camera_header_inventory(s, components);
            EXPECT_EQ(facts.at("Cam A").resolutions.size(), 2u);
            return counter.count();
        });
    };
    const int few = statements(10);
    EXPECT_EQ(statements(100), few);
    // Equal counts alone would also hold for a needlessly high constant, so the number itself is
    // bounded too.
    EXPECT_LT(few, 60);
}

// Every seek of the camera facts reads ix_frame_instrument alone: a search on
// the values fixed before it, no frame row, no sort.
TEST_F(SetupCatalogue, CameraFactsSeekTheCoveringIndexOnly)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        std::mt19937 rng(7);
        add_frames_with_settings(s, rng, 80);
        const auto components = inventory_usage(s);
        std::set<std::string> texts;
        {
            // The recorder lives only in this block. The plans are asked for after it is gone, so
            // their own statements do not join the texts under test.
            test::StatementTexts seen(s);
            camera_header_inventory(s, components);
            texts = seen.texts();
        }
        // Keeps the loop below from passing because too few statements were recorded.
        ASSERT_GE(texts.size(), 8u);
        for (const auto& sql : texts) {
            SCOPED_TRACE(sql);
            const std::string steps = test::query_plan(s, sql);
            EXPECT_NE(steps.find("USING COVERING INDEX ix_frame_instrument"), std::string::npos) << steps;
            // SQLite reports a sort or a temporary grouping as a TEMP B-TREE step; the index order
            // has to make it needless.
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
            // Past the first column, the seek starts from the values fixed before it.
            if (sql.find(" IS ?1") != std::string::npos)
                EXPECT_NE(steps.find("SEARCH frame USING COVERING INDEX ix_frame_instrument (instrument=?"),
                          std::string::npos)
                    << steps;
        }
    });
}
