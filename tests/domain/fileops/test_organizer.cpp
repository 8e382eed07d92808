// Folder rules, sanitise and the organise plan over a scanned capture tree.
#include "domain/fileops/organizer.h"

#include "fileops_fixture.h"
#include "support/backslash_names.h"

#include <QStorageInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// One folder rule with the values put into it and the exact folder path it must give.
struct RenderCase {
    const char* name;
    std::string rule;
    TemplateValues values;
    std::string expected;
};

// Takes the values by copy, so the shared example sets stay unchanged between cases. A nullopt
// entry means the placeholder is known but has no value here, which is different from an unknown
// placeholder.
TemplateValues with(TemplateValues v, const std::map<std::string, std::optional<std::string>>& changes)
{
    for (const auto& [k, val] : changes) v[k] = val;
    return v;
}

}  // namespace

// Pins how missing values shrink a path. Parts joined by underscores drop out one by one, and a
// segment left without parts drops out with its slash.
TEST(Templates, RenderCases)
{
    const TemplateValues ex = example_values();
    const TemplateValues pool = example_values(true);
    // Without an offset, "gain100_offset30" shrinks to "gain100"; without gain and offset the
    // segment is gone. Literal text goes with its placeholder: "x{target}_{filter}y" with neither
    // value gives an empty path, not "x_y". Empty parts in the rule itself vanish too, so
    // "a__b//c" becomes "a_b/c". Doubled braces stand for literal ones.
    const std::vector<RenderCase> cases{
        {"project default", DEFAULT_PROJECT_TEMPLATE, ex, "Projects/NGC 7000/2026-08-07/Askar 107PHQ/LIGHT/Ha"},
        {"pool default", DEFAULT_POOL_TEMPLATE, pool, "Calibration/ToupTek 2600C/gain100_offset30/m10C/300s/DARK"},
        {"pool without gain offset temp", DEFAULT_POOL_TEMPLATE,
         with(pool, {{"gain", std::nullopt}, {"offset", std::nullopt}, {"set_temp", std::nullopt}}),
         "Calibration/ToupTek 2600C/300s/DARK"},
        {"pool without offset", DEFAULT_POOL_TEMPLATE, with(pool, {{"offset", std::nullopt}}),
         "Calibration/ToupTek 2600C/gain100/m10C/300s/DARK"},
        {"part without target", "{target}_{filter}", with(ex, {{"target", std::nullopt}}), "Ha"},
        {"segment all absent", "x{target}_{filter}y", with(ex, {{"target", std::nullopt}, {"filter", std::nullopt}}),
         ""},
        {"empty parts vanish", "a__b//c", ex, "a_b/c"},
        {"doubled braces", "{{x}}/{night}", ex, "{x}/2026-08-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_template(c.rule, c.values), c.expected);
    }
}

// A rule that cannot be read must raise PlanError and must not render to some other folder.
TEST(Templates, UnreadableRules)
{
    const TemplateValues ex = example_values();
    struct Bad {
        const char* name;
        std::string rule;
        std::string message_part;
    };
    // Dot segments are refused because they would change which folder the rest of the path lies
    // in. A colon or a backslash is refused in the rule's own text, whereas in a value the same
    // characters are replaced, as the sanitise cases show.
    const std::vector<Bad> cases{
        {"unknown placeholder", "Projects/{tgt}/{night}", "unknown placeholder in template: 'tgt'"},
        {"unclosed brace", "Projects/{target", "unpaired brace"},
        {"stray closing brace", "Projects/target}", "unpaired brace"},
        {"empty braces", "Projects/{}", "empty placeholder"},
        {"parent folder", "{target}/../x", "\"..\""},
        {"current folder", "./{target}", "\".\""},
        {"drive letter", "C:x/{target}", "character no folder name may hold"},
        {"backslash", "a\\..\\b/{target}", "character no folder name may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            render_template(c.rule, ex);
            // Reached when render_template returns normally. Without this line a rule that was
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const PlanError& e) {
            // Looks for a part of the message, so the wording around it can change. The full text
            // is printed when the part is missing.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// sanitise turns a catalogue value into one folder name. When nothing usable remains it returns
// the caller's fallback, here "fb".
TEST(Templates, SanitiseCases)
{
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> expected;
    };
    // Replacement is one for one: in "b<c>:d" the angle bracket and the colon each leave an
    // underscore, giving "b_c__d". Trailing dots and blanks are cut before the device check, so
    // "Con ." becomes "Con" and then "Con_". That check looks at the name before the first dot and
    // ignores blanks there, so "PRN .x" gains its underscore after PRN. "COM10" and "CONSOLE" are
    // not reserved and stay.
    const std::vector<Case> cases{
        {"slash", "Ha/OIII", "Ha_OIII"},
        {"trailing blank and dot", "M31 .", "M31"},
        {"inner blanks", "NGC  7000", "NGC 7000"},
        {"dots only", "...", "fb"},
        {"blanks only", "   ", "fb"},
        {"absent", std::nullopt, "fb"},
        {"control and reserved", "a\tb<c>:d|e?f*g\"h", "a_b_c__d_e_f_g_h"},
        {"parent", "..", "fb"},
        {"non ascii kept", "Σ Straße", "Σ Straße"},
        {"device name", "CON", "CON_"},
        {"device name in lower case", "nul", "nul_"},
        {"device name with a suffix", "aux.fits", "aux_.fits"},
        {"numbered port", "COM1", "COM1_"},
        {"port with a superscript", "LPT\u00b9", "LPT\u00b9_"},
        {"device name before a blank and a dot", "PRN .x", "PRN_ .x"},
        {"device name cut from its trailing dot", "Con .", "Con_"},
        {"longer names are no devices", "CONSOLE", "CONSOLE"},
        {"port number past nine", "COM10", "COM10"},
        {"no-break spaces only", "\u00a0\u3000 ", "fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitise(c.value, std::string("fb")), c.expected);
    }
}

// Follows the choice between project folder, calibration pool and no folder. relative_target and
// skip_reason are asked about the same facts, so a frame without a target also has its reason
// checked.
TEST(Templates, PlacementOfFrames)
{
    PlacementFacts light;
    light.frame_type = "light";
    light.filter = "Ha";
    light.exposure_seconds = 300;
    light.instrument = "Cam";
    light.telescope = "Scope";
    light.has_session = true;
    light.session_date = "2026-08-07";
    light.project_name = "M 31";
    EXPECT_EQ(relative_target(light), "Projects/M 31/2026-08-07/Scope/LIGHT/Ha");

    // A flat without a project is not sent to the calibration pool the way a dark is. It stays
    // unplaced until a target is assigned.
    PlacementFacts flat = light;
    flat.frame_type = "flat";
    flat.project_name.reset();
    EXPECT_EQ(relative_target(flat), std::nullopt);
    EXPECT_EQ(skip_reason(flat), "no target assigned");

    // A dark needs neither project nor session. Gain and offset are unset, so that segment drops
    // out. -0.4 rounds to zero but keeps its sign as "m0C", and 0.5 seconds is written as "500ms".
    PlacementFacts dark;
    dark.frame_type = "dark";
    dark.instrument = "Cam";
    dark.exposure_seconds = 0.5;
    dark.set_temp_c = -0.4;
    EXPECT_EQ(relative_target(dark), "Calibration/Cam/m0C/500ms/DARK");

    PlacementFacts binned = light;
    // A stored binning of 0 reads as 1, and the unset other axis follows, so the folder value is
    // "1x1" and not "0x0".
    binned.binning_x = 0;
    EXPECT_EQ(frame_values(binned, {})["binning"], "1x1");
    binned.binning_x = 2;
    binned.binning_y = 2;
    EXPECT_EQ(frame_values(binned, {})["binning"], "2x2");

    // Copied from a light that could be placed, so the processing origin is what blocks it. The
    // evidence is a JSON list and appears in the reason with its entries joined by commas.
    PlacementFacts stack = light;
    stack.processing_origin = "stack";
    stack.processing_evidence = "[\"DeepSkyStacker\", \"STACKCNT\"]";
    EXPECT_EQ(relative_target(stack), std::nullopt);
    EXPECT_EQ(skip_reason(stack), "a processed result, not a raw frame (DeepSkyStacker, STACKCNT)");

    PlacementFacts untyped;
    EXPECT_EQ(skip_reason(untyped), "frame type unknown");
    // Has a project and still counts as having a session; the missing date alone makes it
    // unplaceable.
    PlacementFacts no_night = light;
    no_night.session_date.reset();
    EXPECT_EQ(skip_reason(no_night), "no observing night");

    // Confirmed names name the folders.
    equipment::AliasMap aliases{{{"telescope", "Scope"}, "Esprit 100 ED"}};
    // The alias map is keyed by the kind of equipment and the recorded name, so "Scope" is
    // replaced as a telescope while the other folders stay as they were.
    EXPECT_EQ(relative_target(light, DEFAULT_PROJECT_TEMPLATE, DEFAULT_POOL_TEMPLATE, aliases),
              "Projects/M 31/2026-08-07/Esprit 100 ED/LIGHT/Ha");
}

// Numbers are shortened for folder names: 120.5 keeps its fraction, a million turns into exponent
// form, and 5.2 degrees rounds to "p5C", where p marks a value above zero and m one below. The two
// fields left unset still get a word of their own.
TEST(Templates, ValueFormats)
{
    PlacementFacts f;
    f.gain = 120.5;
    f.offset = 1e6;
    f.set_temp_c = 5.2;
    f.exposure_seconds = 1.5;
    const auto v = frame_values(f, {});
    // at() throws for a missing key, so a value that frame_values stopped supplying fails the test
    // instead of reading as empty.
    EXPECT_EQ(v.at("gain"), "120.5");
    EXPECT_EQ(v.at("offset"), "1e+06");
    EXPECT_EQ(v.at("set_temp"), "p5C");
    EXPECT_EQ(v.at("exposure"), "1.5s");
    EXPECT_EQ(v.at("frame_type"), "UNKNOWN");
    EXPECT_EQ(v.at("filter"), "NoFilter");
}

TEST(Companions, FoundBySeparatedStem)
{
    test::TempDataHome home;
    const fs::path dir = home.root() / "night";
    // "light_0010.jpg" starts with the stem but goes on with a digit instead of a separator, so it
    // belongs to another frame. "light_001.fit" is a frame itself and therefore no companion.
    for (const char* name : {"light_001.fits", "light_001.jpg", "light_001_thn.jpg", "light_001.fits.xmp",
                             "light_0010.jpg", "light_001.fit", "light_001-notes.txt", "other.jpg"})
        test::write_file(dir / name, "x");
    // Matches the stem and a separator but is a folder, and folders are not companions.
    fs::create_directories(dir / "light_001_dir");
    const auto found = find_companions(dir / "light_001.fits");
    std::vector<std::string> names;
    for (const auto& p : found) names.push_back(p.filename().string());
    // The order is by bytes: '-' comes before '.', and '.' before '_'. Among the names with a dot,
    // "fits.xmp" comes before "jpg".
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"light_001-notes.txt", "light_001.fits.xmp", "light_001.jpg", "light_001_thn.jpg"}));
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(find_companions(home.root() / "gone" / "x.fits").empty());

    // One owner per side file: the frame with the longest matching stem.
    test::write_file(dir / "light_001_1.fits", "x");
    test::write_file(dir / "light_001_1.jpg", "x");
    std::vector<std::string> first, second;
    for (const auto& p : find_companions(dir / "light_001.fits")) first.push_back(p.filename().string());
    for (const auto& p : find_companions(dir / "light_001_1.fits")) second.push_back(p.filename().string());
    // "light_001_1.jpg" also fits "light_001" followed by an underscore. Once "light_001_1.fits"
    // exists it has the longer stem and takes the file, so one side file is not moved along with
    // two frames.
    EXPECT_EQ(std::count(first.begin(), first.end(), "light_001_1.jpg"), 0);
    EXPECT_EQ(second, std::vector<std::string>{"light_001_1.jpg"});
}

// Name forms the folder listing decides: what counts as a FITS frame, as a
// regular file, as a stem, and the order companions come in. Each case is a
// folder of its own; `links` are symbolic links (name, target).
TEST(Companions, NameFormsDecideOwnership)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        std::string frame;
        std::vector<std::string> expected;
    };
    // The suffix check ignores case, so "a_1.FITS" is a frame and claims "a_1.jpg", while stems do
    // not ignore it: "A.jpg" is not a companion of "a.fits". A link counts as what it leads to, so
    // a link to a FITS file owns side files and a dangling one is left out. A name equal to the
    // bare stem, such as ".h", belongs to ".h.fits". The order is by bytes, with "a_B.jpg" before
    // "a_a.jpg".
    const std::vector<Case> cases{
        {"UpperCaseSuffixIsAFrame", {"a.fits", "a_1.FITS", "a_1.jpg", "a_2.Fit", "a.JPG"}, {}, "a.fits", {"a.JPG"}},
        {"LinkToASideFileCounts",
         {"a.fits", "elsewhere.bin"},
         {{"a.jpg", "elsewhere.bin"}, {"a_2.jpg", "gone.bin"}},
         "a.fits",
         {"a.jpg"}},
        {"LinkToAFrameOwns", {"a.fits", "real.fits", "a_1.jpg"}, {{"a_1.fits", "real.fits"}}, "a.fits", {}},
        {"DotsInTheStem", {"a.fits", "a.b.fits", "a.b.jpg", "a.c.jpg", "a.b_1.txt"}, {}, "a.fits", {"a.c.jpg"}},
        {"LongerStemTakesItsOwn",
         {"a.fits", "a.b.fits", "a.b.jpg", "a.b_1.txt"},
         {},
         "a.b.fits",
         {"a.b.jpg", "a.b_1.txt"}},
        {"ByteOrder",
         {"a.fits", "a_a.jpg", "a_B.jpg", "a-Z.jpg", "a.JPG"},
         {},
         "a.fits",
         {"a-Z.jpg", "a.JPG", "a_B.jpg", "a_a.jpg"}},
        {"NamesBetweenAreNotClaimed",
         {"a.fits", "a!.jpg", "a.jpg", "a0.jpg", "ab.jpg", "A.jpg"},
         {},
         "a.fits",
         {"a.jpg"}},
        {"HiddenNames", {".h.fits", ".h.jpg", ".h_x.txt", ".fits", ".h"}, {}, ".h.fits", {".h", ".h.jpg", ".h_x.txt"}},
        {"FrameWithoutSuffix", {"a", "a.fits", "a.jpg", "a_1.txt"}, {}, "a", {"a.jpg", "a_1.txt"}},
        {"OnlyFramesBeside", {"a.fits", "a_1.fits", "a.fts"}, {}, "a.fits", {}},
        {"NonAsciiNames",
         {"Nébuleuse.fits", "Nébuleuse.jpg", "Nébuleuse_ü.txt", "Nébuleusé.jpg"},
         {},
         "Nébuleuse.fits",
         {"Nébuleuse.jpg", "Nébuleuse_ü.txt"}},
    };
    test::TempDataHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = home.root() / c.name;
        fs::create_directories(dir);
        for (const std::string& name : c.files) test::write_file(dir / name, "x");
        // The targets are relative names, so they resolve inside the case's own folder. "gone.bin"
        // is not created, which makes that link a dangling one.
        for (const auto& [name, target] : c.links) fs::create_symlink(target, dir / name);
        std::vector<std::string> names;
        for (const auto& p : find_companions(dir / c.frame)) {
            // The finder must return paths in the folder it was asked about, even where the
            // companion is a link.
            EXPECT_EQ(p.parent_path(), dir);
            names.push_back(p.filename().string());
        }
        EXPECT_EQ(names, c.expected);
        // A finder that keeps the listing finds the same, asked twice.
        CompanionFinder finder;
        // The first round makes the finder read the folder and the second can answer from the
        // listing it kept. Both must equal a search without a finder.
        for (int round = 0; round < 2; ++round) EXPECT_EQ(finder.find(dir / c.frame), find_companions(dir / c.frame));
    }
}

// Unlike sanitise, volume_safe_name keeps double blanks inside a name and has no fallback, so a
// name of nothing but dots and blanks becomes "_".
TEST(OrganiseNames, VolumeSafeNames)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Trailing dots and blanks are cut until neither is left, so "thumb.jpg. " loses the blank and
    // then the dot, while a leading blank stays. For a device name the underscore goes before the
    // suffix, so "CON.fits" keeps its type as "CON_.fits".
    const std::vector<Case> cases{
        {"ordinary name", "light_001.fits", "light_001.fits"},
        {"inner blanks are kept in a file name", "M 31  light.fits", "M 31  light.fits"},
        {"leading blank", " light.fits", " light.fits"},
        {"colon and wildcards", "M31: light*?.fits", "M31_ light__.fits"},
        {"quotes, angles and bar", "a\"b<c>d|e.fit", "a_b_c_d_e.fit"},
        {"backslash", "back\\slash.fits", "back_slash.fits"},
        {"device name with suffix", "CON.fits", "CON_.fits"},
        {"device name in any case", "Lpt3.fit", "Lpt3_.fit"},
        {"trailing dot and blank", "thumb.jpg. ", "thumb.jpg"},
        {"dots and blanks only", " . ", "_"},
        {"non ascii", "Σ Straße.fits", "Σ Straße.fits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volume_safe_name(c.input), c.expected);
    }
}

// The checks apply to the finished segment and not just to the values put into it.
TEST(Templates, SegmentsEveryVolumeCanHold)
{
    // Literal text of a rule around safe values can still end in a dot or
    // spell a device name; the folder the plan shows is the one made.
    TemplateValues values = example_values();
    EXPECT_EQ(render_template("Projects/{target}./{filter} ", values), "Projects/NGC 7000/Ha");
    // Neither "C" nor "ON" is reserved alone. Joined they spell a device name, and the underscore
    // follows.
    EXPECT_EQ(render_template("C{filter}", TemplateValues{{"filter", "ON"}}), "CON_");
    // The reverse case: "nul" alone would be reserved, but the segment "nul_x" is not, so no
    // second underscore appears.
    EXPECT_EQ(render_template("{filter}_x", TemplateValues{{"filter", "nul"}}), "nul_x");
    // A device name with a suffix, written into the rule itself, is changed in the middle of a
    // path too.
    EXPECT_EQ(render_template("{filter}/NUL.d/Projects", TemplateValues{{"filter", "Ha"}}), "Ha/NUL_.d/Projects");
    // Ordinary rules render as before.
    EXPECT_EQ(render_template(DEFAULT_PROJECT_TEMPLATE, values), "Projects/NGC 7000/2026-08-07/Askar 107PHQ/LIGHT/Ha");
}

// Gives the plan tests a scanned capture tree in its own archive. Tests plan with archive.plan,
// may then change the disk or the catalogue, and plan again to see what the new plan makes of it.
class Plan : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    // The home is resolved and not "Tidy" itself, because canonical throws for a path that does
    // not exist and the target root is not created up front.
    fs::path root() const { return fs::canonical(archive.home.root()) / "Tidy"; }
};

// Checks the plan as a whole and runs nothing, so the targets do not exist while it is examined.
TEST_F(Plan, PlansEveryPlaceableFrameAndSaysWhyForTheRest)
{
    const OrganisePlan plan = archive.plan(root());
    EXPECT_GT(plan.moves.size(), 10u);
    EXPECT_EQ(plan.root, root());
    int64_t frames = 0;
    for (const auto& [id, path] : test::catalogue_paths()) ++frames, (void)id, (void)path;
    // The books must balance: a catalogued frame is moved, skipped with a reason or already in
    // place, and a frame lost between the three would break the sum.
    EXPECT_EQ(int64_t(plan.moves.size() + plan.skipped.size()) + plan.already_in_place, frames);
    bool pool = false, project = false;
    int64_t companions = 0;
    for (const auto& m : plan.moves) {
        // Works on the text of the paths, which is needed because the target folders are not on
        // disk yet.
        const std::string rel = m.target.lexically_relative(root()).string();
        pool |= rel.starts_with("Calibration/");
        project |= rel.starts_with("Projects/");
        // Capture tree and target root lie in the same temporary home, so no move leaves the
        // volume.
        EXPECT_FALSE(m.crosses_volume);
        companions += int64_t(m.companions.size());
    }
    EXPECT_TRUE(pool);
    EXPECT_TRUE(project);
    // Makes sure the equality below does not merely compare zero with zero.
    EXPECT_GT(companions, 0);
    EXPECT_EQ(companions, plan.companion_count());
    EXPECT_GT(plan.total_bytes, 0);
    // The untyped light cannot be placed without guessing.
    bool untyped = false;
    for (const auto& s : plan.skipped) untyped |= s.reason == "frame type unknown";
    EXPECT_TRUE(untyped);
    // Folders in path order, each once.
    const auto folders = plan.by_target_directory();
    // Strictly less covers both promises at once: an unsorted pair and a repeated folder would
    // each fail.
    for (size_t i = 1; i < folders.size(); ++i) EXPECT_LT(folders[i - 1].first.string(), folders[i].first.string());
}

// Two frames are made unplannable in different ways, and then a run shows that planning is stable
// afterwards.
TEST_F(Plan, OccupiedNamedQuarantinedAndInPlaceFrames)
{
    const OrganisePlan first = archive.plan(root());
    ASSERT_GE(first.moves.size(), 3u);
    const PlannedMove occupied = first.moves[0];
    const PlannedMove quarantined = first.moves[1];
    // The stranger's file is put at the planned target, so the new plan meets an existing file
    // there and must leave it alone.
    test::write_file(occupied.target, "someone else's file");
    db::session_scope([&](db::Session& s) {
        s.execute("UPDATE frame SET quarantined_at = '2026-01-01T00:00:00+00:00' WHERE id = ?", quarantined.frame_id);
    });
    const OrganisePlan plan = archive.plan(root());
    std::map<int64_t, std::string> reasons;
    for (const auto& s : plan.skipped) reasons[s.frame_id] = s.reason;
    // Reading a missing id from the map yields an empty string, so a frame that was not skipped
    // shows up as a mismatch.
    EXPECT_EQ(reasons[occupied.frame_id], REASON_OCCUPIED);
    EXPECT_EQ(reasons[quarantined.frame_id], REASON_IN_QUARANTINE);

    // After the run the frames are in place and a new plan holds nothing of them.
    fs::remove(occupied.target);
    // Plans afresh, because the plan made above had skipped the frame whose target is now free
    // again.
    archive.run(archive.plan(root()));
    const OrganisePlan after = archive.plan(root());
    EXPECT_TRUE(after.moves.empty());
    // One less than the first plan: the frame with the freed target has moved, and the quarantined
    // one is still held back. Twelve planned moves would leave eleven frames in place.
    EXPECT_EQ(after.already_in_place, int64_t(first.moves.size()) - 1);
}

// A frame whose file is a symbolic link is never moved (the run refuses it):
// the plan says so instead of promising the move, and the link's target does
// not claim the name for itself.
TEST_F(Plan, AFrameThatIsALinkIsLeftInPlaceWithItsReason)
{
    const OrganisePlan first = archive.plan(root());
    ASSERT_GE(first.moves.size(), 2u);
    const PlannedMove linked = first.moves[0];
    // The content goes outside the capture folder under the same file name, so the link leads to a
    // real, readable file and is refused for being a link, not for being broken.
    const fs::path content = fs::canonical(archive.home.root()) / "Elsewhere" / linked.source.filename();
    fs::create_directories(content.parent_path());
    fs::copy_file(linked.source, content);
    // Must follow the copy, since this removes the sole original. The link then takes the very
    // path the catalogue has for the frame.
    fs::remove(linked.source);
    fs::create_symlink(content, linked.source);

    const OrganisePlan plan = archive.plan(root());
    for (const auto& m : plan.moves) EXPECT_NE(m.frame_id, linked.frame_id) << "planned: " << m.source;
    std::map<int64_t, std::string> reasons;
    for (const auto& s : plan.skipped) reasons[s.frame_id] = s.reason;
    EXPECT_EQ(reasons[linked.frame_id], SOURCE_IS_LINK);
    // Every other move stands (a name the link no longer claims may go to another frame).
    std::set<int64_t> planned;
    for (const auto& m : plan.moves) planned.insert(m.frame_id);
    // Asks that the earlier moves are still there, not that the plans are equal, because the name
    // the link gave up may have let a further frame in.
    for (const auto& m : first.moves)
        if (m.frame_id != linked.frame_id) EXPECT_TRUE(planned.count(m.frame_id)) << m.source;
    const Manifest m = archive.run(plan);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    // The run must leave the link itself standing and not replace it with the file it leads to.
    EXPECT_TRUE(fs::is_symlink(linked.source));
}

// Two files render to one target. The plan has to tell a true copy from a different file of the
// same name, and it does so by checksum.
TEST_F(Plan, CollisionsOfDuplicatesAndOfDifferentFiles)
{
    // Two catalogued copies of one bias in different folders render to one target.
    const auto before = archive.plan(root());
    int64_t bias_id = 0;
    fs::path bias_source;
    db::session_scope([&](db::Session& s) {
        // Takes the first bias in path order, so the choice does not depend on row order.
        auto& st = s.prepare("SELECT id FROM frame WHERE frame_type = 'bias' ORDER BY relative_path LIMIT 1");
        ASSERT_TRUE(st.step());
        bias_id = st.get_int(0);
        // One row was read and the statement is still open at that point, so it is reset before
        // the session goes on.
        st.reset();
    });
    for (const auto& [id, path] : test::catalogue_paths())
        if (id == bias_id) bias_source = path;
    // The copy keeps the file name and changes the folder. It is catalogued after the original,
    // and the test expects the later one to be skipped.
    const fs::path copy_dir = archive.capture / "zz-copy";
    fs::create_directories(copy_dir);
    fs::copy_file(bias_source, copy_dir / bias_source.filename());
    const fs::path other_dir = archive.capture / "zz-other";
    test::write_file(other_dir / "unused.txt", "");
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, archive.capture, false); });
    // The second copy gets its checksum from the collision test (scan above had none).
    const OrganisePlan plan = archive.plan(root());
    std::string reason;
    for (const auto& s : plan.skipped)
        if (s.source == copy_dir / bias_source.filename()) reason = s.reason;
    // The reason names the original's file and its parent folder rather than the full path.
    EXPECT_EQ(reason,
              "duplicate of " + bias_source.filename().string() + " in " +
                  bias_source.parent_path().filename().string());
    // Planning is not purely a read: the checksum worked out to settle the collision is stored
    // with the frame.
    const auto stored = db::session_scope([&](db::Session& s) {
        return s.scalar_text("SELECT file_hash FROM frame WHERE relative_path LIKE '%zz-copy%'");
    });
    EXPECT_TRUE(stored.has_value());

    // Different content under the same name.
    {
        // Opening for both reading and writing keeps the content, where writing alone would empty
        // the file. One byte is overwritten in place at the end, so the size is unchanged and the
        // difference lies in the content.
        std::fstream f(copy_dir / bias_source.filename(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x01');
    }
    // The stored checksum belongs to the content before the edit. It has to be cleared, or the
    // plan would go on comparing the old value.
    db::session_scope(
        [&](db::Session& s) { s.execute("UPDATE frame SET file_hash = NULL WHERE relative_path LIKE '%zz-copy%'"); });
    const OrganisePlan changed = archive.plan(root());
    for (const auto& s : changed.skipped)
        if (s.source == copy_dir / bias_source.filename()) {
            // For different content the reason names the frame id of the one holding the target,
            // because the file names are equal and would not tell them apart.
            EXPECT_EQ(s.reason, "different file with the same name as frame " + std::to_string(bias_id));
        }
    (void)before;
}

// With a set of frame ids the plan covers just those frames and keeps the order they had in the
// full plan.
TEST_F(Plan, AScopeLimitsThePlan)
{
    const OrganisePlan all = archive.plan(root());
    ASSERT_GE(all.moves.size(), 2u);
    const std::set<int64_t> ids{all.moves[0].frame_id, all.moves[1].frame_id};
    const OrganisePlan scoped = archive.plan(root(), ids);
    ASSERT_EQ(scoped.moves.size(), 2u);
    EXPECT_EQ(scoped.moves[0].frame_id, all.moves[0].frame_id);
}

TEST_F(Plan, UnreadableRulesAndRootsThatAreFiles)
{
    // Calls build_plan directly, since the rule is the thing being varied here.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { build_plan(s, root(), "Projects/{tgt}"); }), PlanError);
    // Puts a regular file where the root folder should be, so no folder could be made there.
    test::write_file(root(), "a file");
    EXPECT_THROW(archive.plan(root()), PlanError);
}

TEST_F(Plan, AFileNameThatWouldLeaveTheRootIsRefused)
{
    const OrganisePlan first = archive.plan(root());
    ASSERT_FALSE(first.moves.empty());
    const int64_t id = first.moves[0].frame_id;
    // Changes the name in the catalogue and leaves the file alone. Joined to its target folder,
    // ".." would point at the folder above, so the frame has to be refused by name.
    db::session_scope([&](db::Session& s) { s.execute("UPDATE frame SET file_name = '..' WHERE id = ?", id); });
    const OrganisePlan plan = archive.plan(root());
    bool refused = false;
    // Looks for the frame and the reason together, so another frame refused for the same cause
    // cannot satisfy the check.
    for (const auto& s : plan.skipped) refused |= s.frame_id == id && s.reason == REASON_OUTSIDE_ROOT;
    EXPECT_TRUE(refused);
}

TEST_F(Plan, AnUnpluggedDiskWhoseMountFolderRemainsIsUnavailable)
{
    // The catalogue knows a disk mounted at <home>/Disk; the disk is gone and
    // only its empty folder is left on this (the system's) disk.
    const fs::path mount = fs::canonical(archive.home.root()) / "Disk";
    fs::create_directories(mount);
    const fs::path archive_root = mount / "Archive";
    // Made before the location row exists, while the folder still counts as an ordinary one. It is
    // kept for the run attempted further down.
    const OrganisePlan made_while_plugged = archive.plan(archive_root);
    ASSERT_FALSE(made_while_plugged.moves.empty());
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'uuid:gone', ?)",
                  mount.string());
    });
    // Tries a folder below the mount, the mount itself and a deeper folder. None but the mount
    // exists on disk, so the check cannot depend on the root being there.
    for (const fs::path& root : {archive_root, mount, mount / "Archive" / "Deeper"}) {
        SCOPED_TRACE(root.string());
        try {
            archive.plan(root);
            ADD_FAILURE() << "planned onto an unplugged disk";
        } catch (const ArchiveUnavailableError& e) {
            // The error carries the mount known to the catalogue and not the root asked for, so
            // the three cases report the same path.
            EXPECT_EQ(e.root(), mount.string());
        }
    }
    // A plan made while it was there runs nothing now and writes no folder.
    const auto before = test::frame_states();
    // Planning is already past for this plan, so execution has to make its own check of the mount.
    try {
        archive.run(made_while_plugged);
        ADD_FAILURE() << "ran onto an unplugged disk";
    } catch (const OSError& e) {
        EXPECT_EQ(e.message(), std::string(ARCHIVE_NOT_CONNECTED) + ": " + mount.string());
    }
    // An empty mount folder proves that nothing was written to the system disk under the missing
    // disk's path.
    EXPECT_TRUE(fs::is_empty(mount));
    // The refusal comes before a manifest is written, so there is no half-begun run to undo.
    EXPECT_TRUE(list_manifests(ORGANISE).empty());
    EXPECT_EQ(test::frame_states(), before);

    // A sibling whose name only begins like the mount is not on that disk,
    // and a disk that is mounted where the catalogue knows it plans normally.
    EXPECT_FALSE(archive.plan(fs::canonical(archive.home.root()) / "Disk2").moves.empty());
    test::SecondVolume second(archive.home.root());
    // Skips just the remaining part; the expectations above have already been checked by this
    // point.
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    // Asks for the mount point of the volume holding the folder, because the location row needs
    // that and not the folder itself.
    const fs::path mounted = QStorageInfo(QString::fromStdString(second.path().string())).rootPath().toStdString();
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Second', 'uuid:x', ?)",
                  mounted.string());
    });
    EXPECT_TRUE(is_mounted_at(mounted));
    EXPECT_FALSE(archive.plan(second.path() / "Archive").moves.empty());
}

// A frame whose name or folder holds a backslash is planned from its real
// place, moved under its name made safe, found by the catalogue where it went,
// and put back exactly by undo.
TEST(OrganiseNames, BackslashesInNamesSurviveARunAndItsUndo)
{
    test::TempDataHome home;
    const fs::path capture = fs::canonical(home.root()) / "Capture";
    const fs::path tidy = fs::canonical(home.root()) / "Tidy";
    const auto cases = test::backslash_paths();
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    // Real light frames are written, so that the scan can catalogue them by their headers.
    test::write_lights_at(capture, paths);
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, capture, true); });
    const auto before = test::frame_states();
    // If two of the paths were read as one, the count would fall short. Stops here, as the later
    // comparisons rely on one frame for each path.
    ASSERT_EQ(before.size(), cases.size());
    const auto tree_before = test::tree_hashes(capture);

    const OrganisePlan plan = db::session_scope([&](db::Session& s) {
        // No scope is given, so the plan covers the whole catalogue.
        return build_plan(s, tidy, DEFAULT_PROJECT_TEMPLATE, DEFAULT_POOL_TEMPLATE, std::nullopt);
    });
    // None of these frames may be skipped, and the failure prints the reason along with the path.
    for (const auto& skipped : plan.skipped) ADD_FAILURE() << skipped.source << ": " << skipped.reason;
    ASSERT_EQ(plan.moves.size(), cases.size());
    for (const auto& m : plan.moves) {
        SCOPED_TRACE(m.source.string());
        // Shows that the source path was rebuilt with the backslash as part of a name. Taken as a
        // separator it would point to a file that does not exist.
        EXPECT_TRUE(fs::exists(m.source));
        // No Windows-formatted archive can hold a backslash in a name.
        EXPECT_EQ(m.target.filename(), fs::path(volume_safe_name(m.source.filename().string())));
    }
    const Manifest manifest = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
    const auto after = test::frame_states();
    for (const auto& m : plan.moves) {
        SCOPED_TRACE(m.source.string());
        EXPECT_TRUE(fs::exists(m.target));
        EXPECT_FALSE(fs::exists(m.source));
        EXPECT_EQ(after.at(m.frame_id).path, m.target);
        // The move may change the path but not the content recorded for the frame.
        EXPECT_EQ(after.at(m.frame_id).hash, before.at(m.frame_id).hash);
    }

    const UndoResult undone = db::session_scope([&](db::Session& s) { return undo(s, manifest); });
    EXPECT_EQ(undone.restored, int64_t(cases.size()));
    EXPECT_EQ(undone.failed, 0);
    // Compares the complete states, so undo must restore the original name in the catalogue even
    // though the file had been renamed on its way.
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(capture), tree_before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Looks the files up by their original paths, so a backslash turned into a folder level
        // would be caught.
        EXPECT_TRUE(fs::is_regular_file(capture / c.path));
    }
}

// Names a Windows-formatted archive cannot hold are planned under their safe
// form, so the preview shows what the run makes; the run moves the frames
// and their companions there and the catalogue names them; undo puts every
// file back under its own name.
TEST(OrganiseNames, NamesAWindowsVolumeCannotHoldArePlannedSafe)
{
    test::TempDataHome home;
    const fs::path capture = fs::canonical(home.root()) / "Capture";
    const fs::path tidy = fs::canonical(home.root()) / "Tidy";
    struct Case {
        const char* label;
        std::string name;
        std::string safe;
    };
    // The names contain characters a Windows file system refuses, so the tree can be built only
    // where the test's own file system accepts them.
    const std::vector<Case> cases{
        {"device name", "CON.fits", "CON_.fits"},
        {"port in lower case", "com1.fit", "com1_.fit"},
        {"colon and wildcards", "M31: light*?.fits", "M31_ light__.fits"},
        {"quotes, angles and bar", "a\"b<c>|d.fits", "a_b_c__d.fits"},
        {"ordinary", "light_001.fits", "light_001.fits"},
    };
    std::vector<std::string> paths;
    // All the frames share one folder, so companions have to be told apart by stem.
    for (const auto& c : cases) paths.push_back("night/" + c.name);
    test::write_lights_at(capture, paths);
    // Companions: a thumbnail and a preview of the device-named frame, and a
    // side file with a trailing dot beside the one with wildcards.
    test::write_file(capture / "night" / "CON_thn.jpg", "thumbnail");
    test::write_file(capture / "night" / "CON.jpg", "preview");
    // The stem "M31: light*?" is followed by a dot, so this belongs to the frame with wildcards.
    // Its safe name also loses the trailing dot.
    test::write_file(capture / "night" / "M31: light*?.jpg.", "side file");
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, capture, true); });
    const auto before = test::frame_states();
    ASSERT_EQ(before.size(), cases.size());
    const auto tree_before = test::tree_hashes(capture);

    const OrganisePlan plan = db::session_scope([&](db::Session& s) {
        return build_plan(s, tidy, DEFAULT_PROJECT_TEMPLATE, DEFAULT_POOL_TEMPLATE, std::nullopt);
    });
    for (const auto& skipped : plan.skipped) ADD_FAILURE() << skipped.source << ": " << skipped.reason;
    ASSERT_EQ(plan.moves.size(), cases.size());
    // Holds pointers into plan.moves, which stay valid because the plan is const and outlives the
    // map.
    std::map<std::string, const PlannedMove*> by_name;
    for (const auto& m : plan.moves) by_name[m.source.filename().string()] = &m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Stops before the lookup below, where a missing name would insert a null pointer that is
        // then followed.
        ASSERT_TRUE(by_name.count(c.name));
        EXPECT_EQ(by_name[c.name]->target.filename().string(), c.safe);
    }
    const PlannedMove& con = *by_name["CON.fits"];
    // The thumbnail matches by underscore and the preview by dot, so both go with the frame.
    EXPECT_EQ(con.companions.size(), 2u);
    const PlannedMove& wild = *by_name["M31: light*?.fits"];
    EXPECT_EQ(wild.companions.size(), 1u);

    const Manifest manifest = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
    for (const auto& f : manifest.failures()) ADD_FAILURE() << f.source << ": " << f.error;
    const auto after = test::frame_states();
    for (const auto& m : plan.moves) {
        SCOPED_TRACE(m.source.string());
        EXPECT_TRUE(fs::exists(m.target));
        EXPECT_EQ(after.at(m.frame_id).path, m.target);
        EXPECT_EQ(after.at(m.frame_id).hash, before.at(m.frame_id).hash);
    }
    // "CON_thn" is not a device name and stays as it is, while the preview "CON.jpg" becomes
    // "CON_.jpg" and so still matches the stem of "CON_.fits". Names are made safe one by one,
    // companions included.
    EXPECT_TRUE(fs::exists(con.target.parent_path() / "CON_thn.jpg"));
    EXPECT_TRUE(fs::exists(con.target.parent_path() / "CON_.jpg"));
    EXPECT_TRUE(fs::exists(wild.target.parent_path() / "M31_ light__.jpg"));

    const UndoResult undone = db::session_scope([&](db::Session& s) { return undo(s, manifest); });
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(test::frame_states(), before);
    // The tree includes the three side files, so undo has to give the companions their old names
    // back as well, the trailing dot among them.
    EXPECT_EQ(test::tree_hashes(capture), tree_before);
}
