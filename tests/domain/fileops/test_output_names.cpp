// The names outputs give files: a frame's output file name, text and number
// segments of folder names, and the calibration tree filed by what made a set match.
#include "db/models.h"
#include "domain/calibration/calibration.h"
#include "domain/fileops/file_output.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

// Checks how values from a frame or a calibration set become file and folder names. The small
// helpers come first, turning one optional number or text into one path segment, then the file
// name of an output, then the whole calibration folder path with its fallback wording. Tables of
// cases compare exact strings, so a change in spacing, rounding or fallback text fails here.
// Hostile inputs such as ".." and embedded slashes are tried at several levels.
TEST(NumberSegment, GeneralFormPrefixSuffixAndFallback)
{
    struct Case {
        const char* name;
        std::optional<double> value;
        std::string prefix, suffix, expected;
    };
    // Numbers keep six significant digits in general form: 1250000 has exponent 6 and so turns
    // into 1.25e+06, and 0.00001 has exponent -5 and turns into 1e-05. NaN counts as a present
    // value, so it keeps its suffix, while an absent value drops both prefix and suffix.
    const std::vector<Case> cases = {
        {"whole", 300.0, "", "", "300"},
        {"small", 0.001, "", "", "0.001"},
        {"negative", -10.0, "", "", "-10"},
        {"fraction", 120.5, "", "", "120.5"},
        {"tiny_exponent", 0.00001, "", "", "1e-05"},
        {"large_exponent", 1250000.0, "", "", "1.25e+06"},
        {"zero", 0.0, "", "", "0"},
        {"six_digits", 1.0 / 3.0, "", "", "0.333333"},
        {"prefix_and_suffix", 100.0, "gain ", "", "gain 100"},
        {"temperature", -10.0, "", " C", "-10 C"},
        {"absent_is_the_fallback_alone", std::nullopt, "gain ", " s", "unknown"},
        {"not_a_number_is_text", std::nan(""), "", " s", "nan s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(number_segment(c.value, "unknown", c.prefix, c.suffix), c.expected);
    }
    // A prefix that cleans away entirely leaves the fallback in place, not an empty name.
    EXPECT_EQ(number_segment(1.0, "fallback", "  ", "."), "1");
    // Cleaning covers the prefix too: "x/" joined to "1" would be two path levels, and the slash
    // becomes an underscore.
    EXPECT_EQ(number_segment(1.0, "a/b", "x/", ""), "x_1");
}

TEST(TextSegment, SafeTextOrTheFallback)
{
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string expected;
    };
    // Absent, empty and cleaned-to-nothing text all end in the same fallback.
    const std::vector<Case> cases = {
        {"plain_text_stays", std::string("Ha - OIII"), "Ha - OIII"},
        {"absent_is_the_fallback", std::nullopt, "Unknown night"},
        {"empty_is_the_fallback", std::string(), "Unknown night"},
        {"slash_never_leaves_the_folder", std::string("a/b"), "a_b"},
        {"blanks_around_go", std::string("  M31  "), "M31"},
        {"dots_only_leave_nothing", std::string("..."), "Unknown night"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_segment(c.value, "Unknown night"), c.expected);
    }
}

TEST(OutputName, CatalogueNameSourceNameOrFallbackMadeSafe)
{
    db::Frame frame;
    frame.id = 42;
    frame.file_name = "M31_Ha_300s_0001.fits";
    EXPECT_EQ(output_name(frame, "/capture/other.fits"), "M31_Ha_300s_0001.fits");
    // An empty stored name counts as missing, so the last component of the source path is used.
    frame.file_name = std::string();
    EXPECT_EQ(output_name(frame, "/capture/night/light.fit"), "light.fit");
    frame.file_name.reset();
    // A path ending in a slash has an empty filename(), which leaves only the frame's id to build
    // a name from.
    EXPECT_EQ(output_name(frame, "/capture/night/"), "frame-42.fits");
    EXPECT_EQ(output_name(frame, fs::path()), "frame-42.fits");
    frame.file_name = "a:b*c?.fits";
    EXPECT_EQ(output_name(frame, "/x"), "a_b_c_.fits");
    // Names that would leave the folder never do.
    frame.file_name = "..";
    // A stored name that cleans away goes straight to the id; the source name "x" is not tried.
    EXPECT_EQ(output_name(frame, "/x"), "frame-42.fits");
    frame.file_name = "../../etc/passwd";
    EXPECT_EQ(output_name(frame, "/x").find('/'), std::string::npos);
}

TEST(CalibrationHierarchy, FiledByWhatMadeTheSetMatch)
{
    db::Frame frame;
    frame.instrument = "ZWO ASI2600MM Pro";
    frame.filter = "Ha 3nm";
    frame.exposure_seconds = 300.0;
    frame.gain = 100.0;
    frame.set_temp_c = -10.0;
    calibration::SelectedSet set;
    set.night = "2026-03-14";

    struct Case {
        const char* kind;
        fs::path expected;
    };
    // Flats are filed by night and filter without the camera, dark flats by camera, night and
    // exposure. A kind without a layout of its own uses its raw name as the folder, followed by
    // the same levels as darks.
    const std::vector<Case> cases = {
        {"dark", fs::path("Calibration") / "Darks" / "ZWO ASI2600MM Pro" / "300 s, gain 100, -10 \u00b0C"},
        {"bias", fs::path("Calibration") / "Bias" / "ZWO ASI2600MM Pro" / "300 s, gain 100, -10 \u00b0C"},
        {"flat", fs::path("Calibration") / "Flats" / "2026-03-14" / "Ha 3nm"},
        {"dark_flat", fs::path("Calibration") / "Dark flats" / "ZWO ASI2600MM Pro" / "2026-03-14" / "300 s"},
        {"other", fs::path("Calibration") / "other" / "ZWO ASI2600MM Pro" / "300 s, gain 100, -10 \u00b0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set.kind = c.kind;
        EXPECT_EQ(calibration_hierarchy(frame, set), c.expected);
    }

    // What is unknown is named so, and nothing climbs out of the tree.
    db::Frame bare;
    // Zero is a known exposure and gives "0 s", unlike the unset gain and temperature.
    bare.exposure_seconds = 0.0;
    calibration::SelectedSet bias;
    bias.kind = "bias";
    EXPECT_EQ(calibration_hierarchy(bare, bias),
              fs::path("Calibration") / "Bias" / "Unknown camera" / "0 s, unknown gain, unknown temperature");
    calibration::SelectedSet flat;
    flat.kind = "flat";
    EXPECT_EQ(calibration_hierarchy(bare, flat),
              fs::path("Calibration") / "Flats" / "Unknown night" / "Unknown filter");
    bare.instrument = "..";
    bare.filter = "../..";
    calibration::SelectedSet dark_flat;
    dark_flat.kind = "dark_flat";
    dark_flat.night = "../x";
    // Iterating a path yields its components, so this looks for a whole ".." level; ".._x" is an
    // ordinary name and passes.
    for (const auto& part : calibration_hierarchy(bare, dark_flat)) EXPECT_NE(part, "..");
    EXPECT_EQ(calibration_hierarchy(bare, dark_flat),
              fs::path("Calibration") / "Dark flats" / "Unknown camera" / ".._x" / "0 s");
}
