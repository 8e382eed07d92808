// The dossier counts every figure of a project's own frames in one read of
// them. Each figure must equal what its own grouped statement reads, over
// catalogues of every odd shape: lights of other types, origins and purposes,
// verdicts of every source, details that are no JSON or hold odd line
// entries, empty and repeated night dates, blocks shared between projects.
#include "db/engine.h"
#include "domain/calibration/calibration.h"
#include "domain/night/assessment.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

#include <random>

using namespace keldary;

namespace {

// One run of the test. The name becomes the suffix of the test's name, the seed fixes the random
// draws, and frames counts only the randomly drawn rows; the darks copied from lights later come
// on top.
struct Shape {
    const char* name;
    unsigned seed;
    int frames;
};

// WithParamInterface adds GetParam to a fixture that is already a gtest fixture through
// ProjectsCatalogue, so TestWithParam, which would bring in a second Test base, is not used.
class DossierOnePass : public test::ProjectsCatalogue, public ::testing::WithParamInterface<Shape> {};

// Needs a non-empty list: with no values, size() - 1 wraps round to the largest size_t. The result
// refers into the list, so a caller passing a temporary has to copy it in the same expression, as
// maybe does.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& values)
{
    return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
}

// One random line entry of a stored verdict.
std::string random_entry(std::mt19937& rng)
{
    // In this list and those below, an empty string stands for leaving the member out. The value
    // 42 gives a line name that is a number and not text.
    static const std::vector<std::string> lines{"\"line\": \"Ha\"", "\"line\": \"OIII\"", "\"line\": \"SII\"",
                                                "\"line\": 42", ""};
    static const std::vector<std::string> usable{"\"usable\": true", "\"usable\": false", "\"usable\": \"yes\"", ""};
    // The values lie on both sides of the minimum coverages that random_detail writes: 0.4 passes
    // 0.3 but not 0.5, and 0.95 passes 0.5 but not 0.99. The bare 1 is an integer in JSON where
    // the others are reals.
    static const std::vector<std::string> coverage{"\"coverage\": 0.4", "\"coverage\": 0.95", "\"coverage\": null",
                                                   "\"coverage\": 1", ""};
    // The three sky members are drawn as one unit, so a measured magnitude comes with its
    // threshold. The rows give 19.5 below 20.1, 21 above it, the same figures under another
    // source, and a magnitude that is text.
    static const std::vector<std::string> sky{
        "\"sky_source\": \"measured\", \"measured_mag\": 19.5, \"threshold_mag\": 20.1",
        "\"sky_source\": \"measured\", \"measured_mag\": 21, \"threshold_mag\": 20.1",
        "\"sky_source\": \"modelled\", \"measured_mag\": 19.5, \"threshold_mag\": 20.1",
        "\"sky_source\": \"measured\", \"measured_mag\": \"dark\", \"threshold_mag\": 20.1", ""};
    static const std::vector<std::string> width{"\"bandwidth_nm\": 7.0", "\"bandwidth_nm\": 3",
                                                "\"bandwidth_nm\": \"7\"", ""};
    static const std::vector<std::string> decisive{"\"decisive\": true", "\"decisive\": false", "\"decisive\": null",
                                                   ""};
    std::string members;
    // Takes one draw from each list and puts a comma only between members that are present. If
    // only usable and bandwidth are drawn, the entry reads {"usable": true, "bandwidth_nm": 3}; if
    // all six draws are empty, it is {}.
    for (const auto* list : {&lines, &usable, &coverage, &sky, &width, &decisive}) {
        const std::string& m = pick(rng, *list);
        if (!m.empty()) members += (members.empty() ? "" : ", ") + m;
    }
    return "{" + members + "}";
}

std::optional<std::string> random_detail(std::mt19937& rng)
{
    // Shapes a one-pass reading of the text could get wrong: repeated
    // members (the first counts), escapes, numbers of unusual forms, a
    // document SQLite reads only up to a NUL.
    static const std::vector<std::string> odd{
        R"({"lines": [{"line": "Ha", "line": "OIII", "usable": true, "usable": false, "bandwidth_nm": 3}]})",
        R"({"lines": 1, "lines": [{"line": "Ha", "usable": true}]})",
        R"({"lines": [{"li\u006ee": "SII", "line": "Ha", "usable": true, "decisive": false}]})",
        R"({"lines": [{"line": "O\u0049II", "usable": true, "bandwidth_nm": 1e1}]})",
        R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 7.000001, "decisive": null}]})",
        R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": -0.0}]})",
        std::string("{\"lines\": [{\"line\": \"Ha\", \"usable\": true}]}\0 trailing", 53),
        R"({"lines": [{"line": "Ha", "usable": true},]})",
    };
    // Of twelve equal chances, one gives no detail at all, three give text without a usable list,
    // one takes an odd shape, and the other seven build a list below. The odd string with a NUL
    // needs its explicit length of 53, made of 43 characters of JSON, the NUL and 9 more; without
    // it the string would end at the NUL.
    switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
    case 0: return std::nullopt;
    case 1: return std::string("not json");
    case 2: return std::string("[1, 2]");
    case 3: return std::string("{\"lines\": {\"line\": \"Ha\"}}");
    case 4: return pick(rng, odd);
    default: break;
    }
    std::string lines = "[";
    const int n = std::uniform_int_distribution<int>(0, 3)(rng);
    // One entry in eight is the bare number 7, so a reader meets list elements that are not
    // objects. With n at 0 the list stays "[]", which is valid but has no lines.
    for (int i = 0; i < n; ++i) lines += std::string(i ? ", " : "") + (rng() % 8 == 0 ? "7" : random_entry(rng));
    lines += "]";
    // The minimum coverage may be missing, null, under analysis_config or under settings. The
    // fourth form has a number where the analysis_config object is expected, beside a settings
    // object that does hold a value.
    static const std::vector<std::string> extras{
        "", ", \"analysis_config\": {\"min_coverage\": 0.5}", ", \"analysis_config\": {\"min_coverage\": null}",
        ", \"analysis_config\": 3, \"settings\": {\"min_coverage\": 0.3}", ", \"settings\": {\"min_coverage\": 0.99}"};
    return "{\"lines\": " + lines + pick(rng, extras) + "}";
}

// Two projects of the same name and a third; blocks of each, one block of
// the first holding lights of the second and the other way round.
struct Catalogue {
    // The ids of the two projects that share the name "M 42". The frames go mostly to the first,
    // whose dossier is compared figure by figure.
    int64_t first = 0;
    int64_t second = 0;
};

// Gives no value, stored as NULL, about once in five draws, and otherwise a copy of a random
// element. As the result is a copy, callers may pass a vector built in place.
template <class T>
std::optional<T> maybe(std::mt19937& rng, const std::vector<T>& values)
{
    if (rng() % 5 == 0) return std::nullopt;
    return pick(rng, values);
}

}  // namespace

// Fills the catalogue from the seed, then compares the dossier with the separate reads in two
// stages: first the figures of the first project, then the calibration groups of all three. The
// second stage changes frames, so it has to come after the first has finished.
TEST_P(DossierOnePass, EveryFigureEqualsItsOwnGroupedRead)
{
    const Shape shape = GetParam();
    std::mt19937 rng(shape.seed);
    // Only Ha and Duo get a description. The other filter names drawn below have none, so the
    // figures also meet lights whose filter is known by name alone.
    describe("Ha", "narrowband", test::HA_7);
    describe("Duo", "dual", test::DUO_7);
    set("INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Home', 50.0, 8.0, '#111111')");
    Catalogue c;
    c.first = project("M 42");
    c.second = project("M 42");
    const int64_t third = project("M 43");
    std::vector<int64_t> blocks;
    // The order matters, because the updates below address blocks by index: blocks[1] gets the
    // coordinates of the Home site and blocks[3] a site id. The first two share a night date and
    // the third has an empty one, so a reader that told blocks apart by date would merge or lose
    // some.
    for (const auto& [owner, date] : std::vector<std::pair<int64_t, std::string>>{{c.first, "2026-01-10"},
                                                                                  {c.first, "2026-01-10"},
                                                                                  {c.first, ""},
                                                                                  {c.first, "2026-01-12"},
                                                                                  {c.second, "2026-01-11"},
                                                                                  {third, "2026-01-13"}})
        blocks.push_back(block(owner, date, std::string("Cam")));
    set("UPDATE session SET site_lat = 50.0, site_lon = 8.0 WHERE id = " + std::to_string(blocks[1]));
    set("UPDATE session SET site_id = 1 WHERE id = " + std::to_string(blocks[3]));

    // Four of the six entries are "light", so about two thirds of the frames are lights and the
    // rest must stay out of the light figures.
    const std::vector<std::string> types{"light", "light", "light", "light", "flat", "dark_flat"};
    const std::vector<std::string> filters{"", "Ha", "HA", "OIII", "Duo", "\xce\xa9"};
    // Each value is a multiple of 0.25, which a double holds exactly, so the sums come out the
    // same in whatever order rows are added. The exact comparisons of seconds below depend on
    // this; a value such as 0.1 could break them.
    const std::vector<double> exposures{30.0, 60.0, 120.5, 0.25, 0.0, -1.0};
    // Only two of these pairs count as usable time: "included" from "orbel_window" and "included"
    // from "manual". An "included" from "auto" does not, so the status without its source gives
    // the wrong total.
    const std::vector<std::pair<std::string, std::string>> verdicts{
        {"included", "auto"},   {"included", "orbel_window"}, {"excluded", "orbel_window"},
        {"included", "manual"}, {"excluded", "manual"},       {"excluded", "auto"}};
    const std::vector<std::string> reasons{"background far above the rest of its night; sky", "window", ""};
    db::session_scope([&](db::Session& s) {
        // The values bound below must follow this column order. There are 23 of them for 25
        // columns, as storage_location_id and created_at are written into the statement.
        auto& insert = s.prepare(
            "INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
            " file_size_bytes, captured_at, frame_type, exposure_seconds, processing_origin, capture_purpose,"
            " analysis_status, analysis_status_source, analysis_status_reason, analysis_detail, instrument,"
            " telescope, focal_length_mm, filter, gain, \"offset\", binning_x, set_temp_c, read_mode, created_at)"
            " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x')");
        for (int i = 0; i < shape.frames; ++i) {
            // About one frame in six goes to the second project, one in nine of the rest to the
            // third, and roughly three quarters to the first. The block is drawn independently, so
            // a light may lie in another project's block or in none.
            const int64_t owner = rng() % 6 == 0 ? c.second : rng() % 9 == 0 ? third : c.first;
            const auto& [status, source] = pick(rng, verdicts);
            std::optional<std::string> captured;
            // Draws of 2, 1 and 7 give 2026-01-12T21:07:00. The date is not tied to the night of
            // the block, and one frame in six has no capture time.
            if (rng() % 6)
                captured = "2026-01-1" + std::to_string(rng() % 4) + "T2" + std::to_string(rng() % 4) + ":0" +
                    std::to_string(rng() % 10) + ":00";
            insert.bind_all(
                owner, maybe(rng, blocks), "f/" + std::to_string(i) + ".fits", "f" + std::to_string(i) + ".fits",
                maybe(rng, std::vector<int64_t>{1000, 2048, 1 << 20}), captured, pick(rng, types),
                maybe(rng, exposures), rng() % 10 == 0 ? std::optional<std::string>("stack") : std::nullopt,
                maybe(rng, std::vector<std::string>{"science", "auxiliary", "science"}), status, source,
                maybe(rng, reasons), random_detail(rng), maybe(rng, std::vector<std::string>{"Cam", "Cam2"}),
                maybe(rng, std::vector<std::string>{"Scope", ""}), maybe(rng, std::vector<double>{530, 0}),
                maybe(rng, filters), maybe(rng, std::vector<double>{100, 0}), maybe(rng, std::vector<double>{50, 10}),
                maybe(rng, std::vector<int64_t>{1, 2}), maybe(rng, std::vector<double>{-10, -5}),
                maybe(rng, std::vector<std::string>{"High Gain", "Low"}));
            insert.run();
            // The statement is reset after each run so that it can be bound and run again for the
            // next frame.
            insert.reset();
        }
    });
    // The labels "oiii" and "ha" differ in case from the stored names, so goals have to be matched
    // without regard to case. Only the first goal also asks for a number of frames.
    goal(c.first, "signal", "Ha", 3600.0, 5);
    goal(c.first, "signal", "oiii", 1800.0);
    goal(c.first, "filter", "ha", 600.0);
    goal(c.first, "filter", "-", 60.0);

    db::session_scope([&](db::Session& s) {
        const auto d = projects::detail(s, c.first);
        // A failed ASSERT returns from this lambda only: the checks left in it are skipped, but
        // the calibration stage below still runs.
        ASSERT_TRUE(d);
        const auto filters_read = projects::filter_analysis(s, c.first);
        EXPECT_EQ(d->filters, filters_read);
        EXPECT_EQ(d->project_nights, projects::project_nights(s, {c.first}));
        // A night's filters: the distinct names of every raw light in its
        // block, whichever project the light belongs to, in code-point order.
        bool several = false;
        for (const auto& n : d->project_nights) {
            SCOPED_TRACE("block " + std::to_string(n.session_id));
            // SQLite compares these names byte by byte, which for UTF-8 is code-point order.
            // group_concat yields NULL for a block without named lights, which is read below as an
            // empty string.
            const auto expected = s.scalar_text(
                "SELECT group_concat(name, ', ') FROM (SELECT DISTINCT filter AS name FROM frame"
                " WHERE session_id = ? AND frame_type = 'light' AND processing_origin IS NULL"
                " AND (capture_purpose IS NULL OR capture_purpose = 'science') AND filter <> '' ORDER BY name)",
                n.session_id);
            EXPECT_EQ(n.filters, expected.value_or(""));
            several = several || n.filters.find(", ") != std::string::npos;
        }
        // At least one night must list two or more filters; otherwise the order and the separator
        // would never be put to the test.
        EXPECT_TRUE(several);
        EXPECT_EQ(d->lines, assessment::line_summary(s, c.first));
        EXPECT_EQ(d->acquisitions, projects::capture_settings(s, {c.first}));
        EXPECT_EQ(d->exclusion_causes, projects::exclusion_causes(s, c.first));
        EXPECT_EQ(d->equipment, projects::equipment(s, {c.first}));
        EXPECT_EQ(d->capture_goals, projects::goal_progress(s, c.first));
        // Two empty lists would also be equal, so these two checks make sure the comparisons above
        // had something to compare.
        EXPECT_FALSE(d->exclusion_causes.empty());
        EXPECT_FALSE(d->lines.empty());

        // The dossier's totals must equal the sum over its filter rows, so a light missing from
        // the rows, or counted in two of them, shows up here.
        int64_t lights = 0;
        double seconds = 0.0;
        for (const auto& f : filters_read) {
            lights += f.frames;
            seconds += f.seconds_total;
        }
        EXPECT_EQ(d->lights, lights);
        EXPECT_EQ(d->seconds_total, seconds);
        EXPECT_EQ(d->seconds_usable,
                  s.scalar_double("SELECT TOTAL(COALESCE(exposure_seconds, 0.0)) FROM frame"
                                  " WHERE project_id = ? AND frame_type = 'light'"
                                  " AND processing_origin IS NULL AND (capture_purpose IS NULL"
                                  " OR capture_purpose = 'science') AND analysis_status = 'included'"
                                  " AND analysis_status_source IN ('orbel_window', 'manual')",
                                  c.first)
                      .value_or(-1.0));
        // Covers frames of every type, not only lights, and leaves out those with a processing
        // origin. TOTAL returns a floating-point number, hence the cast; sums of this size are
        // exact in a double.
        EXPECT_EQ(double(d->total_bytes),
                  s.scalar_double("SELECT TOTAL(file_size_bytes) FROM frame WHERE project_id = ?"
                                  " AND processing_origin IS NULL",
                                  c.first)
                      .value_or(-1.0));
    });

    // The calibration groups: read with the dossier's own frames when the
    // project's name is its own, narrowed by name when two projects share it.
    // Darks matching some lights and quarantined lights make the groups'
    // coverage and usable counts differ from group to group.
    set("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name, captured_at,"
        " frame_type, exposure_seconds, analysis_status, analysis_status_source, instrument, gain, \"offset\", "
        "binning_x,"
        " set_temp_c, read_mode,"
        " created_at) SELECT NULL, session_id, 1, 'd' || relative_path, 'd' || file_name, captured_at, 'dark',"
        " exposure_seconds, analysis_status, analysis_status_source, instrument, gain, \"offset\", binning_x, "
        "set_temp_c,"
        " read_mode, 'x'"
        " FROM frame"
        " WHERE frame_type = 'light' AND id % 3 = 0");
    set("UPDATE frame SET quarantined_at = '2026-02-01T00:00:00' WHERE frame_type = 'light' AND id % 7 = 0");
    db::session_scope([&](db::Session& s) {
        bool matched = false;
        for (const auto& [id, name] :
             std::vector<std::pair<int64_t, std::string>>{{c.first, "M 42"}, {c.second, "M 42"}, {third, "M 43"}}) {
            SCOPED_TRACE("project " + std::to_string(id));
            const auto d = projects::detail(s, id);
            ASSERT_TRUE(d);
            // The lookup goes by name and not by id, so both projects called "M 42" are compared
            // with the same list.
            const auto narrowed = calibration::requirements(s, true, name);
            EXPECT_EQ(d->calibration_groups, narrowed);
            EXPECT_FALSE(narrowed.empty());
            // evaluated() is asked first, and the match is read only when it holds. The flag
            // gathers over all three projects, since it is enough that one group somewhere has
            // darks.
            for (const auto& g : d->calibration_groups)
                matched = matched || (g.evaluated() && g.match(calibration::DARK)->frames > 0);
        }
        EXPECT_TRUE(matched);
    });
}

// The last argument turns a shape's name into the test's suffix. gtest requires such names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RandomCatalogues, DossierOnePass,
                         ::testing::Values(Shape{"small", 1, 40}, Shape{"medium", 7, 150}, Shape{"large", 23, 400},
                                           Shape{"other_seed", 99, 250}),
                         [](const auto& info) { return std::string(info.param.name); });
