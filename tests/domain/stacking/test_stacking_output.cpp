/*
 * Builds stacking plans in a temporary catalogue, writes them out as folder trees and takes those
 * trees away again, judging the results by file hashes, folder layout and the lines of the JSONL
 * manifest. The usual path is light() for a raw file and its frame row, plan_of() for a stored
 * selection, check() for the dry run, then execute(), whose manifest is what build_removal_plan()
 * and execute_removal() start from. The fixture's storage location, project and two sessions are
 * shared by these helpers and must exist before them. The later tests break a run off by cutting
 * its manifest, killing a child process or taking a mounted drive away, and call
 * recover_interrupted_runs() before they remove or continue the output.
 */
#include "domain/fileops/file_output.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/fileops/move_engine.h"
#include "domain/ingest/fits_reader.h"
#include "domain/stacking/stacking_output.h"
#include "support/fuse_volume.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


using namespace keldary;
using namespace keldary::stacking_output;
namespace fs = std::filesystem;

namespace {

std::string sha(const fs::path& p) { return checksums::file_hash(p); }

// A header as comparable text: every card's keyword and value.
std::string header_text(const fs::path& p)
{
    std::string out;
    // The cards are joined in file order, so two headers with the same cards in another order give
    // different text and do not compare equal.
    for (const auto& card : fits_reader::read_header(p).cards) {
        out += card.keyword + "=";
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // A card without a value (monostate) leaves just "KEYWORD=;". Numbers go through
                // std::to_string, so floating-point values are compared to six decimals: 0.1234561
                // and 0.1234562 would give the same text.
                if constexpr (std::is_same_v<V, std::string>)
                    out += v;
                else if constexpr (!std::is_same_v<V, std::monostate>)
                    out += std::to_string(v);
            },
            card.value);
        out += ";";
    }
    return out;
}

// Reads the manifest straight from disk, independent of file_ops::Manifest, so the tests see the
// raw keys and their order. A malformed line makes the parser throw, and a file that cannot be
// opened gives an empty vector, so callers check the kinds before they index into the result.
std::vector<Json> manifest_json(const fs::path& path)
{
    std::vector<Json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(Json::parse(line));  // nlohmann's own parser, keeping member order
    return out;
}

// The order of the kinds is what callers compare, as it shows what was written before what. The
// const operator[] needs the key to be present, so this suits manifests whose lines carry a string
// "kind".
std::vector<std::string> kinds_of(const std::vector<Json>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l["kind"].get<std::string>());
    return out;
}

// Meant for relative paths: "P/Q/a.fits" gives three parts, while an absolute path would give "/"
// as an extra first part and shift the indexes.
std::vector<std::string> split_path(const fs::path& rel)
{
    std::vector<std::string> out;
    for (const auto& part : rel) out.push_back(part.string());
    return out;
}

// Gives paths relative to root, so trees under different roots can be compared. Folders are not
// counted: an empty set says that no regular file is left, not that the folders are gone. A
// missing root also gives an empty set.
std::set<fs::path> files_below(const fs::path& root)
{
    std::set<fs::path> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root));
    return out;
}

// Raw FITS files on a "disk" folder, catalogued as lights of a project, and a
// saved plan's record written as the stacking selections store it.
class StackingOutputTest : public ::testing::Test {
public:
    // The order of these members matters: base is initialised from home and disk and out from
    // base, in the order of declaration. home also has to outlive the paths taken from it.
    test::TempDataHome home;
    // Symlinks are resolved once here because the tests compare targets and roots as text; a
    // temporary folder reached through a link could otherwise appear under two spellings.
    fs::path base = fs::canonical(home.root());
    fs::path disk = base / "disk";
    fs::path out = base / "out";
    int64_t location = 0, project = 0, night1 = 0, night2 = 0;

    void SetUp() override
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'vol-d', ?)",
                      disk.string());
            // last_insert_id() has to be read before the next INSERT in the session replaces it,
            // hence one read directly after each row.
            location = s.last_insert_id();
            s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) "
                   "VALUES ('NGC 7000', 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
            project = s.last_insert_id();
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, '2024-08-03')", project);
            night1 = s.last_insert_id();
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, '2024-08-04')", project);
            night2 = s.last_insert_id();
        });
    }

    // Gives the id of a new light frame. With with_file false the row is stored without a file or
    // a size, which is how a test gets a catalogued frame whose raw file cannot be reached.
    // Without a block the frame belongs to night1.
    int64_t light(const std::string& rel, const std::string& filter = "Duo", std::optional<int64_t> block = {},
                  bool with_file = true)
    {
        if (with_file) {
            test::Capture c;
            c.filter = filter;
            // The relative path goes into the object name so that the lights differ in content.
            // With identical bytes, a copy placed under the wrong name would still pass the hash
            // comparisons.
            c.object = "NGC 7000 " + rel;
            test::write_fits(disk / rel, test::nina_keys(c));
        }
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = rel;
            f.file_name = fs::path(rel).filename().string();
            f.project_id = project;
            f.session_id = block.value_or(night1);
            f.frame_type = "light";
            f.filter = filter;
            f.exposure_seconds = 300.0;
            // The size is read back from the written file, so the catalogue agrees with the disk.
            if (with_file) f.file_size_bytes = int64_t(fs::file_size(disk / rel));
            db::insert(s, f);
            return f.id;
        });
    }

    // One signal of one night as it stands in a stored plan. The order of ids matters, since the
    // output follows it, and an id may occur in several groups: that is how a dual-band light is
    // stacked under two lines. The ids are not checked against the catalogue, which lets a test
    // name a frame that does not exist.
    static Json group(int64_t session, const std::string& night, const std::string& filter, const std::string& line,
                      const std::vector<int64_t>& ids)
    {
        Json g = Json::object();
        g["session_id"] = session;
        g["night"] = night;
        g["filter"] = filter;
        g["line"] = line;
        Json a = Json::array();
        for (auto id : ids) a.push_back(id);
        g["frame_ids"] = a;
        return g;
    }
    // Inserts the plan's row and returns the StoredPlan built from the same values, so
    // build_plan() and the database agree on the id and the record. The order of the groups is
    // kept and decides the order of the output.
    stacking::StoredPlan plan_of(std::vector<Json> groups, const std::string& name = "Final selection")
    {
        return db::session_scope([&](db::Session& s) {
            db::StackingPlan row;
            row.project_id = project;
            row.name = name;
            // The counter keeps normalized names apart when one test stores several plans under
            // the same name. The name itself stays without a suffix, because it becomes a folder
            // of the output tree.
            row.normalized_name = stacking::normalize_plan_name(name) + std::to_string(counter_++);
            Json record = Json::object();
            record["version"] = 1;
            record["project_id"] = project;
            record["groups"] = Json(groups);
            row.selection = record;
            row.created_at = row.updated_at = "2026-01-01T00:00:00+00:00";
            db::insert(s, row);
            return stacking::StoredPlan{row.id, project, name, record, row.created_at, row.updated_at};
        });
    }
    // The dry run with the defaults that most tests want: signal above night, copies, no
    // calibration. The session ends before the plan is returned, so what the tests do with the
    // plan afterwards does not depend on it.
    OutputPlan check(const stacking::StoredPlan& saved, const fs::path& root,
                     const std::string& layout = LAYOUT_SIGNAL_NIGHT, const std::string& mode = MODE_COPY,
                     bool calibration = false)
    {
        return db::session_scope([&](db::Session& s) { return build_plan(s, saved, root, layout, mode, calibration); });
    }
    int counter_ = 0;
};

// Three raw lights give four output files, because frame a is in both the Ha and the OIII group.
// The whole round of dry run, output and second dry run is repeated for two layouts times two
// methods, four cases.
TEST_F(StackingOutputTest, WrittenTreeReadsBackAsThePlanInEveryLayoutAndMethod)
{
    const int64_t a = light("raw/a.fits"), b = light("raw/b.fits"), c = light("raw/c.fits", "Ha", night2);
    const auto saved =
        plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a, b}), group(night1, "2024-08-03", "Duo", "OIII", {a}),
                 group(night2, "2024-08-04", "Ha", "Ha", {c})});
    const std::map<int64_t, fs::path> raw = {
        {a, disk / "raw/a.fits"}, {b, disk / "raw/b.fits"}, {c, disk / "raw/c.fits"}};
    // Hashes taken before anything is written are the reference for the targets, for the
    // manifest's file_hash and for the raw files at the end.
    std::map<fs::path, std::string> raw_hash;
    for (const auto& [id, p] : raw) raw_hash[p] = sha(p);

    // Each layout by where its tree puts the signal and the night below
    // project / plan; the file is always the fifth part. A new layout is a row.
    struct Layout {
        // For "NGC 7000/Final selection/Duo - Ha/2024-08-03/a.fits" the signal is part 2 and the
        // night part 3, counted from 0. The other layout swaps the two, and the file stays at part
        // 4.
        const char* layout;
        size_t signal_at;
        size_t night_at;
    };
    const Layout layouts[] = {{LAYOUT_SIGNAL_NIGHT, 2, 3}, {LAYOUT_NIGHT_SIGNAL, 3, 2}};
    struct Case {
        const char* layout;
        const char* mode;
        Layout tree;
    };
    std::vector<Case> cases;
    for (const char* mode : {MODE_COPY, MODE_HARDLINK})
        for (const Layout& l : layouts) cases.push_back({l.layout, mode, l});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.layout) + " " + k.mode);
        // A root of its own for each case: in a shared one, the files of an earlier case would be
        // found already present and the later case would have nothing to write.
        const fs::path root = out / (std::string(k.layout) + "-" + k.mode);
        const OutputPlan plan = check(saved, root, k.layout, k.mode);
        ASSERT_EQ(plan.items.size(), 4u);
        ASSERT_TRUE(plan.can_execute());
        // Frame a is counted twice because it is written to two folders; b and c count once. Links
        // take no room for file data, so the same plan needs 0 bytes in hard link mode.
        const int64_t sizes = int64_t(fs::file_size(raw.at(a))) * 2 + int64_t(fs::file_size(raw.at(b))) +
            int64_t(fs::file_size(raw.at(c)));
        EXPECT_EQ(plan.required_bytes, std::string(k.mode) == MODE_COPY ? sizes : 0)
            << "the dual-band light counts twice when copied";
        const auto manifest = execute(plan);

        // Parse the tree back: project / plan / the layout's two levels / file.
        std::multiset<std::tuple<std::string, std::string, std::string>> expected = {
            {"Duo - Ha", "2024-08-03", "a.fits"},
            {"Duo - Ha", "2024-08-03", "b.fits"},
            {"Duo - OIII", "2024-08-03", "a.fits"},
            {"Ha - Ha", "2024-08-04", "c.fits"}};
        std::multiset<std::tuple<std::string, std::string, std::string>> found;
        for (const fs::path& rel : files_below(root)) {
            const auto parts = split_path(rel);
            // Five parts are required before the indexes below are used; a file at another depth
            // ends the test here instead of reading past the end of parts.
            ASSERT_EQ(parts.size(), 5u) << rel;
            EXPECT_EQ(parts[0], "NGC 7000");
            EXPECT_EQ(parts[1], "Final selection");
            found.insert({parts[k.tree.signal_at], parts[k.tree.night_at], parts[4]});
        }
        EXPECT_EQ(found, expected);

        const auto lines = manifest_json(manifest.path());
        EXPECT_EQ(kinds_of(lines),
                  (std::vector<std::string>{"run", "begin", "begin", "begin", "begin", "move", "move", "move", "move",
                                            "end"}))
            << "the files announced together before the first is touched";
        // Json keeps member order, so this comparison pins the order of the run line's keys as
        // well as their names. Adding or moving a key in the writer means changing the list here.
        std::vector<std::string> run_keys;
        for (auto it = lines[0].begin(); it != lines[0].end(); ++it) run_keys.push_back(it.key());
        // The drive's identity lets recovery wait for the drive before it settles what a run left there.
        EXPECT_EQ(run_keys,
                  (std::vector<std::string>{"kind", "run_kind", "started_at", "root", "dry_run", "project_id",
                                            "project_name", "stacking_plan_id", "stacking_plan_name", "output_mode",
                                            "destination_volume_id", "format_version", "sequence"}));
        EXPECT_EQ(lines[0]["run_kind"], "stacking-output");
        EXPECT_EQ(lines[0]["root"], root.string());
        EXPECT_EQ(lines[0]["output_mode"], k.mode);
        std::vector<int64_t> order;
        for (const auto& l : lines) {
            // The begin lines are passed over, so order ends up with one entry for each finished
            // file, four in all.
            if (l["kind"] != "move") continue;
            order.push_back(l["frame_id"].get<int64_t>());
            const fs::path target = l["target"].get<std::string>(), source = l["source"].get<std::string>();
            EXPECT_EQ(l["operation"], std::string(k.mode) == MODE_COPY ? "copy_verify" : "hardlink");
            // The target is compared with the hash taken before the run, not with the source as it
            // is now, so damage done to both would still be seen.
            EXPECT_EQ(sha(target), raw_hash.at(source));
            EXPECT_EQ(l["file_hash"], raw_hash.at(source));
            EXPECT_EQ(header_text(target), header_text(source));
            EXPECT_NE(header_text(target).find("NGC 7000"), std::string::npos);
            struct stat ts {
            }, ss{};
            ::stat(target.c_str(), &ts);
            ::stat(source.c_str(), &ss);
            // Inode numbers are unique only within one device, so both fields are needed to tell
            // that two paths are the same file. That must hold for a hard link and must not hold
            // for a copy, which would otherwise pass every hash check as a link.
            EXPECT_EQ(ts.st_ino == ss.st_ino && ts.st_dev == ss.st_dev, std::string(k.mode) == MODE_HARDLINK);
        }
        EXPECT_EQ(order, (std::vector<int64_t>{a, b, a, c})) << "stored group order, then stored frame order";
        EXPECT_EQ(lines.back()["moved"], 4);
        EXPECT_EQ(lines.back()["failed"], 0);

        // Checking again: everything is there already and nothing can run.
        const OutputPlan again = check(saved, root, k.layout, k.mode);
        EXPECT_EQ(again.already_present(), 4);
        EXPECT_FALSE(again.can_execute());
        EXPECT_EQ(again.items[0].reason, std::optional<std::string>(REASON_IDENTICAL));
    }
    // Checked once after all four cases, so a change made by any of them, through a hard link too,
    // shows up here.
    for (const auto& [p, h] : raw_hash) EXPECT_EQ(sha(p), h) << "raw files are never changed";
}

// One group holds a frame for each outcome the dry run can give in copy mode here, and the results
// are compared by position. Items keep the stored order, so expected[i] belongs to the i-th id
// passed to group().
TEST_F(StackingOutputTest, DryRunJudgesEachRecord)
{
    const int64_t a = light("rig1/Light_0001.fits"), b = light("rig2/Light_0001.fits");
    // The names differ in case alone. They have to be judged as the same target, since on a
    // case-insensitive volume the second file would land on the first.
    const int64_t upper = light("rig3/LIGHT_0002.fits"), lower = light("rig4/light_0002.fits");
    const int64_t unreachable = light("gone/x.fits", "Duo", {}, false);
    const int64_t present = light("p/present.fits"), different = light("p/different.fits");
    const auto saved = plan_of(
        {group(night1, "2024-08-03", "Duo", "Ha", {a, b, upper, lower, unreachable, 987654, present, different})});
    const fs::path dest = out / "NGC 7000/Final selection/Duo - Ha/2024-08-03";
    // The two files are placed before the dry run at the paths the default layout gives. If the
    // layout's folder names change, this path must follow, or both items would come out as ready.
    fs::create_directories(dest);
    fs::copy_file(disk / "p/present.fits", dest / "present.fits");
    test::write_file(dest / "different.fits", "not the raw file");

    const OutputPlan plan = check(saved, out);
    ASSERT_EQ(plan.items.size(), 8u);
    struct Expect {
        const char* name;
        std::string status;
        std::optional<std::string> reason;
    };
    const std::vector<Expect> expected = {
        {"first of two same names", file_ops::READY, std::nullopt},
        {"second of two same names", file_ops::TARGET_CONFLICT, REASON_SAME_TARGET},
        {"first of two names differing in case", file_ops::READY, std::nullopt},
        {"second differing only in case", file_ops::TARGET_CONFLICT, REASON_SAME_TARGET},
        {"file not reachable", file_ops::SOURCE_MISSING, REASON_RAW_UNREACHABLE},
        {"frame gone from the catalogue", file_ops::SOURCE_MISSING, REASON_FRAME_GONE},
        {"identical file at the target", file_ops::ALREADY_PRESENT, REASON_IDENTICAL},
        {"different file at the target", file_ops::TARGET_CONFLICT, REASON_DIFFERENT},
    };
    // When two items want the same target, the first in stored order keeps it and stays ready; the
    // later one gets the conflict. Reordering the ids above would therefore move the expected
    // rows.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(plan.items[i].status, expected[i].status);
        EXPECT_EQ(plan.items[i].reason, expected[i].reason);
    }
    // A frame without a row has no file name, so a name is made from its id: 987654 gives
    // "frame-987654.fits". The item still appears in the plan instead of being dropped.
    EXPECT_EQ(plan.items[5].source, fs::path("frame-987654.fits"));
    EXPECT_EQ(plan.items[5].relative_target.filename(), "frame-987654.fits");
    EXPECT_FALSE(plan.can_execute());
    // Five of eight: two name clashes, the unreachable file, the missing frame and the differing
    // target. The identical file does not count as blocked, and the two ready items cannot run
    // while the others block.
    EXPECT_EQ(plan.blocked_items().size(), 5u);

    // Each row has one bad value beside a valid one, so the message shows which argument was
    // refused.
    for (const auto& [layout, mode, message] :
         {std::tuple{"sideways", MODE_COPY, "unknown stacking output layout: sideways"},
          std::tuple{LAYOUT_SIGNAL_NIGHT, "move", "unknown stacking output mode: move"}}) {
        try {
            check(saved, out, layout, mode);
            // Reached only if check() did not throw. ADD_FAILURE lets the loop go on to the other
            // row.
            ADD_FAILURE() << message;
        } catch (const OutputError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

// The plan's byte counts are changed by hand, which gives exact borders without filling a disk.
TEST_F(StackingOutputTest, SpaceAndRootIssueDecideWhetherItCanRun)
{
    const int64_t a = light("raw/a.fits");
    const auto saved = plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a})});
    OutputPlan plan = check(saved, out);
    ASSERT_TRUE(plan.can_execute());
    plan.free_bytes.reset();
    EXPECT_TRUE(plan.can_execute()) << "unknown free space does not block";
    // One byte short is the smallest lack of room there can be, so this fails if the comparison is
    // off by one.
    plan.free_bytes = plan.required_bytes - 1;
    EXPECT_FALSE(plan.can_execute());
    EXPECT_EQ(plan.enough_space(), std::optional<bool>(false));
    // execute() judges the plan again by itself, so a caller that skips can_execute() gets an
    // exception rather than a partly written tree.
    EXPECT_THROW(execute(plan), OutputError);

    // Makes the storage location a scanned one. It comes after the first half of the test and
    // before the next dry run, which looks the scan roots up in the catalogue.
    db::session_scope([&](db::Session& s) {
        db::ScanRoot root;
        root.storage_location_id = location;
        root.first_scanned_at = root.last_scanned_at = "2026-01-01T00:00:00+00:00";
        db::insert(s, root);
    });
    // The root lies below the scanned disk folder, where a later scan would meet the stacked
    // copies as if they were raw files. The issue belongs to the root and blocks the plan as a
    // whole.
    const OutputPlan inside = check(saved, disk / "stacks");
    EXPECT_TRUE(inside.root_issue.has_value());
    EXPECT_FALSE(inside.can_execute()) << "even with every item ready";
}

TEST_F(StackingOutputTest, HardLinksAcrossVolumesAreRefusedWhileCopiesCross)
{
    // Needs a folder on another device than base. Without one the test is skipped, since the
    // refusal of links could not be provoked.
    test::SecondVolume other(base);
    if (!other.available()) GTEST_SKIP() << "this machine has only one device for the test folders";
    const int64_t a = light("raw/a.fits");
    const auto saved = plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a})});
    // A hard link is a second name for an inode and cannot point to another file system. The dry
    // run has to find this out, so that the user learns of it before a run.
    const OutputPlan linked = check(saved, other.path() / "links", LAYOUT_SIGNAL_NIGHT, MODE_HARDLINK);
    EXPECT_EQ(linked.items[0].status, LINK_UNAVAILABLE);
    EXPECT_EQ(linked.items[0].reason, std::optional<std::string>(REASON_CROSS_VOLUME));
    EXPECT_EQ(linked.required_bytes, 0);
    EXPECT_FALSE(linked.can_execute());

    // The same saved plan with the same source is accepted as a copy, so the refusal above comes
    // from the method and not from the volume.
    const OutputPlan copied = check(saved, other.path() / "copies");
    ASSERT_TRUE(copied.can_execute());
    const auto m = execute(copied);
    ASSERT_EQ(m.moves().size(), 1u);
    EXPECT_EQ(sha(copied.items[0].target), sha(disk / "raw/a.fits"));
    // And its removal from the other device.
    const RemovalPlan removal = build_removal_plan(m.path());
    ASSERT_TRUE(removal.can_execute());
    execute_removal(removal);
    EXPECT_TRUE(files_below(other.path() / "copies").empty());
    EXPECT_TRUE(fs::exists(other.path() / "copies")) << "the root stays";
}

// The dry run is a snapshot, so execute() has to cope with a target that has turned up since. It
// must not overwrite it, and the failure must not stop the items that follow.
TEST_F(StackingOutputTest, TargetAppearingAfterTheDryRunFailsOnlyThatItem)
{
    const int64_t a = light("raw/a.fits"), b = light("raw/b.fits");
    const auto saved = plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a, b})});
    const OutputPlan plan = check(saved, out);
    ASSERT_TRUE(plan.can_execute());
    test::write_file(plan.items[0].target, "someone else's file");
    const auto m = execute(plan);
    ASSERT_EQ(m.failures().size(), 1u);
    EXPECT_EQ(m.failures()[0].target, plan.items[0].target.string());
    EXPECT_NE(m.failures()[0].error.find("FileExistsError"), std::string::npos) << m.failures()[0].error;
    // The foreign content has to be intact: refusing the item is of no use if the file was
    // replaced or truncated on the way.
    EXPECT_EQ(test::read_file(plan.items[0].target), "someone else's file");
    ASSERT_EQ(m.moves().size(), 1u);
    EXPECT_EQ(sha(plan.items[1].target), sha(disk / "raw/b.fits"));
}

// One light with three matching darks. The calibration items follow the light in the plan and go
// to a Calibration folder beside the signal folders, whatever the layout does with nights.
TEST_F(StackingOutputTest, CalibrationLandsOnceInItsSeriesFolders)
{
    const int64_t a = light("raw/a.fits", "Ha");
    std::vector<int64_t> darks;
    db::session_scope([&](db::Session& s) {
        // light() leaves these columns unset, but darks are matched to lights by them, so they get
        // the same values as the darks below. "offset" is quoted because it is an SQL keyword.
        s.execute("UPDATE frame SET instrument = 'Cam A', gain = 100, \"offset\" = 50, set_temp_c = -10, "
                  "binning_x = 1, binning_y = 1 WHERE id = ?",
                  a);
    });
    for (int i = 0; i < 3; ++i) {
        const std::string rel = "darks/dark" + std::to_string(i) + ".fits";
        // Plain text is enough here: the plan is built from the catalogue's columns, and this test
        // does not read the darks' headers.
        test::write_file(disk / rel, "dark " + std::to_string(i));
        darks.push_back(db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = rel;
            f.file_name = fs::path(rel).filename().string();
            f.frame_type = "dark";
            f.instrument = "Cam A";
            f.exposure_seconds = 300.0;
            f.gain = 100;
            f.offset = 50;
            f.set_temp_c = -10;
            f.binning_x = 1;
            f.binning_y = 1;
            db::insert(s, f);
            return f.id;
        }));
    }
    const auto saved = plan_of({group(night1, "2024-08-03", "Ha", "Ha", {a})});
    const OutputPlan plan = check(saved, out, LAYOUT_SIGNAL_NIGHT, MODE_COPY, true);
    ASSERT_EQ(plan.calibration_items(), 3) << "sets: " << plan.calibration_sets.size();
    // A set of three darks is found but counts as short, which like a missing set is a warning and
    // leaves the plan able to run.
    EXPECT_EQ(plan.short_calibration_sets(), 1);
    EXPECT_GE(plan.missing_calibration_sets(), 1) << "no bias or flats";
    EXPECT_TRUE(plan.can_execute()) << "missing sets warn, they do not block";
    for (size_t i = 0; i < 3; ++i) {
        // Item 0 is the light, so the darks are items 1 to 3. They were inserted one after
        // another, so ascending ids are also the order of darks.
        const OutputItem& item = plan.items[1 + i];
        EXPECT_EQ(item.frame_id, darks[i]) << "ascending frame id";
        EXPECT_EQ(item.frame_type, "dark");
        EXPECT_EQ(item.line, "dark");
        EXPECT_EQ(split_path(item.relative_target),
                  (std::vector<std::string>{"NGC 7000", "Final selection", "Calibration", "Darks", "Cam A",
                                            "300 s, gain 100, -10 \u00b0C", "dark" + std::to_string(i) + ".fits"}));
    }
}

class StackingRemovalTest : public StackingOutputTest {
public:
    // Set by output_of(), and 0 until then.
    int64_t a = 0, b = 0, c = 0;
    // Writes the standard output of three files and returns its manifest. The order is a, b, c,
    // with a and b in one night folder and c in another signal's folder, and the tests rely on it
    // when they use items[0] to items[2].
    file_ops::Manifest output_of(const std::string& mode = MODE_COPY)
    {
        a = light("raw/a.fits");
        b = light("raw/b.fits");
        c = light("raw/c.fits", "Ha", night2);
        const auto saved =
            plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a, b}), group(night2, "2024-08-04", "Ha", "Ha", {c})});
        const OutputPlan plan = check(saved, out, LAYOUT_SIGNAL_NIGHT, mode);
        // An EXPECT, because the fatal ASSERT macros return without a value and cannot be used in
        // a function that returns a Manifest.
        EXPECT_TRUE(plan.can_execute());
        return execute(plan);
    }
    // Maps every file below disk to its hash, keyed by path, so comparing two such maps shows
    // added and deleted raw files as well as changed ones.
    std::map<fs::path, std::string> raw_state()
    {
        std::map<fs::path, std::string> s;
        for (const auto& e : fs::recursive_directory_iterator(disk))
            if (e.is_regular_file()) s[e.path()] = sha(e.path());
        return s;
    }
    // The exact message is compared, since the different refusals all arrive as OutputError and
    // the wrong one could otherwise pass.
    static void refuses(const fs::path& manifest, const std::string& message)
    {
        try {
            build_removal_plan(manifest);
            ADD_FAILURE() << "not refused: " << message;
        } catch (const OutputError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
};

// Goes through a removal that is blocked, the same one once the obstacle is gone, and a further
// one with nothing left to do.
TEST_F(StackingRemovalTest, RemovesOnlyRecordedUnchangedFilesAndTheFoldersItEmptied)
{
    const auto m = output_of();
    const auto raw = raw_state();
    const fs::path night_folder = out / "NGC 7000/Final selection/Duo - Ha/2024-08-03";
    // A file the manifest does not know. It must survive, and it keeps its folder and the folders
    // above it from being removed, while the night folder next to it still goes.
    test::write_file(out / "NGC 7000/Final selection/Ha - Ha/notes.txt", "mine");
    // The output was made by copying, so this edit touches the generated file and leaves the raw
    // one as it was.
    test::write_file(night_folder / "b.fits", "edited after output");

    RemovalPlan plan = build_removal_plan(m.path());
    EXPECT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[1].status, CHANGED);
    EXPECT_FALSE(plan.can_execute()) << "one edited file blocks the whole removal";
    EXPECT_THROW(execute_removal(plan), OutputError);
    // The refusal has to come before the first deletion: a.fits is unchanged and could have been
    // removed, yet it stays.
    EXPECT_TRUE(fs::exists(night_folder / "a.fits"));

    // Deleting the edited file by hand clears the block. A recorded file that is gone counts as
    // absent, which is no obstacle, unlike one that was changed.
    fs::remove(night_folder / "b.fits");
    plan = build_removal_plan(m.path());
    EXPECT_EQ(plan.absent_items().size(), 1u);
    ASSERT_TRUE(plan.can_execute());
    // The absent b.fits adds nothing, so the sum covers a and c. The raw files can stand in for
    // the copies because they have the same size.
    EXPECT_EQ(plan.removable_bytes(), int64_t(fs::file_size(disk / "raw/a.fits") + fs::file_size(disk / "raw/c.fits")));
    const auto removal = execute_removal(plan);

    EXPECT_EQ(raw_state(), raw) << "raw sources byte-identical";
    EXPECT_EQ(files_below(out), (std::set<fs::path>{"NGC 7000/Final selection/Ha - Ha/notes.txt"}));
    EXPECT_FALSE(fs::exists(out / "NGC 7000/Final selection/Duo - Ha")) << "emptied folders go";
    EXPECT_FALSE(fs::exists(out / "NGC 7000/Final selection/Ha - Ha/2024-08-04"));
    EXPECT_TRUE(fs::exists(out));

    const auto lines = manifest_json(removal.path());
    // Three records in the output but two move lines here: the absent file was not removed by this
    // run and gets no line.
    EXPECT_EQ(kinds_of(lines), (std::vector<std::string>{"run", "move", "move", "end"}));
    EXPECT_EQ(lines[0]["run_kind"], "stacking-output-removal");
    EXPECT_EQ(lines[0]["source_manifest"], m.path().filename().string());
    EXPECT_EQ(lines[0]["project_id"], project);
    // In a removal line the generated file is the source and the target is empty, as the file goes
    // nowhere. Code that reads move lines has to tell the two kinds apart by operation.
    EXPECT_EQ(lines[1]["operation"], "remove_output");
    EXPECT_EQ(lines[1]["target"], "");
    EXPECT_EQ(lines[1]["source"], (night_folder / "a.fits").string());

    // The output stays listed; the removal is never listed.
    const auto listed = output_manifests(project);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path(), m.path());
    refuses(removal.path(), "the manifest does not describe a stacking output");
    // The manifest stays readable after its files are gone. A second removal is not an error, but
    // it has nothing to remove, so it cannot run.
    EXPECT_TRUE(build_removal_plan(m.path()).removable_items().empty());
    EXPECT_FALSE(build_removal_plan(m.path()).can_execute());
}

// In hard link mode the raw file and the output are one inode, so an edit made through the raw
// path changes the output too.
TEST_F(StackingRemovalTest, HardLinkOfARawFileEditedInPlaceIsChanged)
{
    const auto m = output_of(MODE_HARDLINK);
    {
        // Opening with in and out together keeps the content; out alone would truncate the file.
        // One byte is overwritten and the size stays the same, so the change has to be found by
        // something other than the size.
        std::ofstream edit(disk / "raw/a.fits", std::ios::in | std::ios::out | std::ios::binary);
        edit.seekp(0);
        edit << "X";
    }
    const RemovalPlan plan = build_removal_plan(m.path());
    EXPECT_EQ(plan.items[0].status, CHANGED);
    EXPECT_FALSE(plan.can_execute());
}

TEST_F(StackingRemovalTest, ManifestsTheCheckCannotTrust)
{
    const auto m = output_of();
    const std::string text = test::read_file(m.path());
    const fs::path dir = m.path().parent_path();

    // Cut short before its end line: still listed, still removable.
    const fs::path cut = dir / "stacking-output-20990101T000000.jsonl";
    // The search depends on the writer's spacing, {"kind": "end"; with other spacing rfind() finds
    // nothing and substr() keeps the whole text. The cut falls after the previous line's newline,
    // so the lines that remain are complete.
    test::write_file(cut, text.substr(0, text.rfind("{\"kind\": \"end\"")));
    const auto listed = output_manifests(project);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path(), cut) << "newest first";
    EXPECT_TRUE(build_removal_plan(cut).can_execute());

    // A line that is no record, or a cut-off last line: nothing is judged.
    const fs::path damaged = dir / "stacking-output-20990102T000000.jsonl";
    std::string broken = text;
    // The bad line goes directly after the run line, with the intact records behind it. Skipping
    // it and judging the rest would be wrong, as it might have been the record of one more file.
    broken.insert(broken.find('\n') + 1, "{not json\n");
    test::write_file(damaged, broken);
    refuses(damaged, "the stacking output manifest cannot be read in full");
    const fs::path torn = dir / "stacking-output-20990103T000000.jsonl";
    // Unlike the cut above, the last line here is begun but not finished, so what it recorded is
    // unknown and the manifest is refused.
    test::write_file(torn, text.substr(0, text.rfind("{\"kind\": \"end\"")) + "{\"kind\": \"mo");
    refuses(torn, "the stacking output manifest cannot be read in full");

    // A record whose target is its own raw source can never be proved generated.
    const fs::path self = dir / "stacking-output-20990104T000000.jsonl";
    Json run = manifest_json(m.path())[0];
    run["root"] = disk.string();
    // Index 4 is the first move line: one run line and three begin lines come before it. The
    // assertion below stops the test if that ever shifts.
    Json move = manifest_json(m.path())[4];
    ASSERT_EQ(move["kind"], "move");
    // Source, target and hash all agree with the file on disk, so a check by hash alone would let
    // the raw file be deleted. The item has to be recognised by its two paths being the same.
    move["source"] = (disk / "raw/a.fits").string();
    move["target"] = (disk / "raw/a.fits").string();
    move["file_hash"] = sha(disk / "raw/a.fits");
    // Written in the manifest's own form, a run line and a move line each ended by a newline, and
    // without an end line, which is accepted as shown above.
    test::write_file(self, json_dumps(run, JsonAscii::Keep) + "\n" + json_dumps(move, JsonAscii::Keep) + "\n");
    const RemovalPlan own = build_removal_plan(self);
    EXPECT_EQ(own.items[0].status, UNVERIFIABLE);
    EXPECT_FALSE(own.can_execute());

    // Removal manifests and outputs of other projects are not listed.
    EXPECT_TRUE(output_manifests(project + 100).empty());
    // The plan id recorded in the run line, not the project's, is what ties an output to its plan
    // when the plan moves.
    const int64_t held = *manifest_json(m.path())[0]["stacking_plan_id"].get_ptr<const Json::number_integer_t*>();
    // Five: the real manifest and the cut, damaged, torn and self-referring ones. Damaged
    // manifests are listed too, so they stay visible although their removal is refused.
    EXPECT_EQ(output_manifests(project + 100, {held}).size(), 5u)
        << "a plan moved to another project keeps its outputs";

    // The root inside a scanned folder now, or gone.
    db::session_scope([&](db::Session& s) {
        db::ScanRoot root;
        root.storage_location_id = location;
        root.first_scanned_at = root.last_scanned_at = "2026-01-01T00:00:00+00:00";
        db::insert(s, root);
    });
    refuses(self, "the stacking output root is inside a scanned capture folder");
    // The folder is renamed, not deleted, so the files still exist but not where the manifest
    // says, as with a drive that is not plugged in.
    fs::rename(out, base / "unplugged");
    refuses(m.path(), "the stacking output root is invalid");
}

// A power cut during an output keeps what was synced: the run line and the
// begin lines announced ahead of the files, but none of the made files' lines
// (those are written without a sync of their own) nor the end line. Recovery
// must record every made file, copy or link, so the output's removal can take
// it away, and settle the files never started as failed.
struct PowerCut {
    const char* name;
    const char* mode;
    // True if the last announced file was not yet there at the cut, so recovery has to settle it
    // as failed instead of made.
    bool last_never_started;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes, so it has to stay in the same namespace as PowerCut.
void PrintTo(const PowerCut& c, std::ostream* os) { *os << c.name; }

class StackingPowerCutTest : public StackingRemovalTest, public ::testing::WithParamInterface<PowerCut> {};

TEST_P(StackingPowerCutTest, RecoveryRecordsEveryMadeFileForTheRemoval)
{
    const PowerCut& k = GetParam();
    // The output is made in full first and the manifest cut back afterwards, which leaves the same
    // state on disk as a power cut without having to time one.
    const auto m = output_of(k.mode);
    const auto raw = raw_state();
    const std::string text = test::read_file(m.path());
    // Everything from the first move line on is dropped. What remains is the run line and three
    // begin lines, with the made files still in place.
    test::write_file(m.path(), text.substr(0, text.find("{\"kind\": \"move\"")));
    const auto begins = manifest_json(m.path());
    ASSERT_EQ(kinds_of(begins), (std::vector<std::string>{"run", "begin", "begin", "begin"}));
    const fs::path last_target = begins.back()["target"].get<std::string>();
    if (k.last_never_started) {
        // The manifest still announces this file. In copy mode a partial file is put beside its
        // target, which recovery has to clear away; a link has no such half-made state.
        fs::remove(last_target);
        // What a copy killed mid-way leaves beside its target.
        if (std::string(k.mode) == MODE_COPY) test::write_file(file_ops::partial_path_for(last_target), "half a frame");
    }

    const auto report = db::session_scope([](db::Session& s) { return file_ops::recover_interrupted_runs(s); });
    EXPECT_EQ(report.runs_settled, 1);
    // Three in each of the cases: a file never started is settled as well, as a failure. With it
    // missing there are two moves and one failure, otherwise three moves and none.
    EXPECT_EQ(report.operations_settled, 3);
    EXPECT_TRUE(file_ops::manifest_settled(m.path()));
    EXPECT_TRUE(test::partial_files(out).empty());
    // m was returned before the cut, so these counts hold only if the manifest object reflects
    // what recovery has since written to the file.
    const auto moves = m.moves();
    ASSERT_EQ(moves.size(), k.last_never_started ? 2u : 3u);
    for (const auto& move : moves) {
        EXPECT_EQ(move.operation, std::string(k.mode) == MODE_COPY ? "copy_verify" : "hardlink");
        // The cut took the hashes away with the move lines, so recovery has to work them out
        // again. Without a hash the removal could not prove that a file is the generated one.
        EXPECT_EQ(move.file_hash, std::optional<std::string>(sha(move.source))) << move.target;
        EXPECT_EQ(sha(move.target), sha(move.source));
    }
    const auto failures = m.failures();
    ASSERT_EQ(failures.size(), k.last_never_started ? 1u : 0u);
    if (k.last_never_started) {
        EXPECT_EQ(failures[0].target, last_target.string());
        EXPECT_EQ(failures[0].error, file_ops::INTERRUPTED_BEFORE_MOVE);
    }

    const RemovalPlan plan = build_removal_plan(m.path());
    // The recovered records have to be as good as those of a finished run: each one must lead to a
    // removable file.
    EXPECT_EQ(plan.removable_items().size(), moves.size());
    ASSERT_TRUE(plan.can_execute());
    execute_removal(plan);
    EXPECT_TRUE(files_below(out).empty()) << "nothing of the output is left behind";
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(raw_state(), raw) << "raw sources byte-identical";
}

// The name of each case becomes part of the test's name, so it may hold letters, digits and
// underscores and must be unique in the suite.
INSTANTIATE_TEST_SUITE_P(Cuts, StackingPowerCutTest,
                         ::testing::Values(PowerCut{"copies_made", MODE_COPY, false},
                                           PowerCut{"links_made", MODE_HARDLINK, false},
                                           PowerCut{"copy_never_started_partial_left", MODE_COPY, true},
                                           PowerCut{"link_never_started", MODE_HARDLINK, true}),
                         [](const ::testing::TestParamInfo<PowerCut>& info) { return std::string(info.param.name); });

// A removal killed (SIGKILL, in a child process running it) at each step of
// each file: recovery settles its manifest, removes the folders it emptied,
// and the output's removal run again takes away what is left.
struct RemovalKill {
    // An empty text means that no point is named and the parent kills the child after a delay
    // instead.
    const char* point;
    // Counts passes of the point from 1; it equals the number of files already deleted when the
    // child dies.
    int hit;
};

// An unset variable and an empty one give the same result, so callers test for empty text and
// std::atoi() turns it into 0.
std::string env_text(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The child is a separate process, so the environment carries what it needs. The test name has to
// match the suite and test names of the child below, or nothing would run.
pid_t spawn_removal_child(const fs::path& manifest, const RemovalKill& kill)
{
    std::vector<std::string> env;
    env.push_back("KELDARY_REMOVAL_CRASH_MANIFEST=" + manifest.string());
    env.push_back(std::string("KELDARY_REMOVAL_CRASH_POINT=") + kill.point);
    env.push_back("KELDARY_REMOVAL_CRASH_HIT=" + std::to_string(kill.hit));
    return test::spawn_test_child("StackingRemovalCrashChild.Run", env);
}

// The iterator throws if root does not exist, so this also relies on the removal leaving the
// output root in place.
std::vector<fs::path> folders_below(const fs::path& root)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) out.push_back(e.path());
    return out;
}

// Restores the output as it was made (and no removal of it), runs its
// removal in a child killed at the point (or, without one, after delay_us),
// recovers, and checks that recovery settled the removal and that a removal
// run again leaves nothing of the output behind.
void kill_removal_and_recover(StackingRemovalTest& t, const file_ops::Manifest& output, const RemovalKill& kill,
                              int delay_us)
{
    // Manifests of earlier rounds would spoil the count of at most one removal below and could be
    // taken for the run just killed.
    for (const auto& p : file_ops::list_manifests(file_ops::STACKING_OUTPUT_REMOVAL)) fs::remove(p);
    fs::remove_all(t.out);
    // The files are copied back to the recorded targets while the output's manifest is left as it
    // is. Since its hashes still fit, one output serves for any number of kills.
    for (const auto& move : file_ops::standing_moves(file_ops::read_manifest_lines(output.path()).lines)) {
        fs::create_directories(fs::path(move.target).parent_path());
        fs::copy_file(move.source, move.target);
    }
    const auto raw = t.raw_state();

    db::reset();
    const pid_t pid = spawn_removal_child(output.path(), kill);
    ASSERT_GT(pid, 0);
    // Without a point the kill comes from here. If the child has already finished, it remains as
    // an unreaped process, so the signal is harmless and waitpid() still gives its exit status.
    if (!*kill.point) {
        ::usleep(useconds_t(delay_us));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WTERMSIG has a meaning only when WIFSIGNALED is true, hence the order. Death by another
    // signal, such as an abort in the child, does not count as the kill.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (*kill.point) ASSERT_TRUE(killed) << "the child never reached the point";
    // A timed kill may come too late. The child must then have finished properly with status 0, so
    // that a failing child is not taken for a quick one.
    if (!killed) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto removals = file_ops::list_manifests(file_ops::STACKING_OUTPUT_REMOVAL);
    // After a timed kill there may be no removal manifest at all, as the child can die before it
    // writes one. At a named point, the run has begun and there must be exactly one.
    ASSERT_LE(removals.size(), 1u);
    if (*kill.point) {
        ASSERT_EQ(removals.size(), 1u);
        // Shows that the kill really left something open; otherwise the recovery check below would
        // pass without testing anything.
        ASSERT_FALSE(file_ops::manifest_settled(removals[0]));
    }
    const auto report = db::session_scope([](db::Session& s) { return file_ops::recover_interrupted_runs(s); });
    EXPECT_TRUE(report.problems.empty());
    if (*kill.point) EXPECT_EQ(report.runs_settled, 1);
    for (const auto& removal : removals) EXPECT_TRUE(file_ops::manifest_settled(removal)) << "recovery settles it";
    // Recovery may run at any start of the program, so running it twice must not settle the same
    // run again or add to its manifest.
    const auto again = db::session_scope([](db::Session& s) { return file_ops::recover_interrupted_runs(s); });
    EXPECT_EQ(again.runs_settled, 0) << "and leaves it settled";
    EXPECT_EQ(t.raw_state(), raw) << "raw sources byte-identical";

    // What the killed removal left is whole and goes with the next removal.
    const RemovalPlan plan = build_removal_plan(output.path());
    // A kill at the hit-th pass leaves that many of the three files deleted: hit 1 leaves 2, hit 3
    // leaves 0. This is the same before and after the manifest line, as the deletion comes first.
    if (*kill.point) EXPECT_EQ(plan.removable_items().size(), 3u - size_t(kill.hit));
    // With nothing left to remove, can_execute() is false and the run would be refused, so this
    // step is skipped when recovery had just folders to tidy up.
    if (!plan.removable_items().empty()) {
        ASSERT_TRUE(plan.can_execute());
        execute_removal(plan);
    }
    EXPECT_TRUE(files_below(t.out).empty());
    for (const auto& f : folders_below(t.out)) ADD_FAILURE() << "an emptied folder is left behind: " << f;
}

TEST_F(StackingRemovalTest, ARemovalKilledAtEachStepIsSettledByRecovery)
{
    // Two points for each of three files. Between them lies the moment when a file is gone but its
    // line is not yet in the manifest, which recovery has to fill in from what it finds on disk.
    const RemovalKill kills[] = {{"output-removal-after-delete", 1}, {"output-removal-after-line", 1},
                                 {"output-removal-after-delete", 2}, {"output-removal-after-line", 2},
                                 {"output-removal-after-delete", 3}, {"output-removal-after-line", 3}};
    const auto m = output_of();
    for (const RemovalKill& kill : kills) {
        SCOPED_TRACE(std::string(kill.point) + " of file " + std::to_string(kill.hit));
        // A fatal assertion in the helper returns from the helper alone, so the remaining kills
        // are still tried and the trace tells which one failed.
        kill_removal_and_recover(*this, m, kill, 0);
    }
}

// KELDARY_REMOVAL_CRASH_SOAK=<n>: n kills more, at random instants.
TEST_F(StackingRemovalTest, RemovalCrashSoak)
{
    // An unset variable or text that is no number gives 0, so the soak is skipped in ordinary
    // runs.
    const int n = std::atoi(env_text("KELDARY_REMOVAL_CRASH_SOAK").c_str());
    if (n <= 0) GTEST_SKIP() << "set KELDARY_REMOVAL_CRASH_SOAK=<kills> for the soak";
    const auto m = output_of();
    std::mt19937 rng(std::random_device{}());
    // Stops at the first failure, which leaves the files of the failing round as they were instead
    // of restoring the output over them.
    for (int i = 0; i < n && !HasFailure(); ++i) {
        // From 1 to 150 milliseconds, so kills can fall before, during and after the removal. The
        // delay goes into the trace, because the seed is not printed.
        const int delay_us = std::uniform_int_distribution<int>(1000, 150000)(rng);
        SCOPED_TRACE("kill #" + std::to_string(i) + " after " + std::to_string(delay_us) + " us");
        kill_removal_and_recover(*this, m, {"", 0}, delay_us);
    }
}

// The child: runs the removal of the named output and is killed at the named
// point's n-th pass. Skipped unless started by the test above.
TEST(StackingRemovalCrashChild, Run)
{
    const fs::path manifest = env_text("KELDARY_REMOVAL_CRASH_MANIFEST");
    if (manifest.empty()) GTEST_SKIP() << "started only by the removal crash test";
    const std::string point = env_text("KELDARY_REMOVAL_CRASH_POINT");
    const int hit = std::atoi(env_text("KELDARY_REMOVAL_CRASH_HIT").c_str());
    // Static, so the count lasts from one call of the hook to the next and the lambda need not
    // capture it.
    static int seen = 0;
    file_ops::set_crash_hook([point, hit](const char* at) {
        // The left side is tested first, so passes of other points do not count. SIGKILL cannot be
        // handled: no destructor runs and no buffer is flushed, as in a real crash. An empty point
        // matches no named one and leaves the kill to the parent.
        if (point == at && ++seen >= hit) ::kill(::getpid(), SIGKILL);
    });
    execute_removal(build_removal_plan(manifest));
    // _exit() skips stdio's flushing, static destructors and the test framework's own ending, so
    // the output is flushed by hand first. Status 0 tells the parent that the removal ran to its
    // end.
    std::fflush(nullptr);
    ::_exit(0);
}

TEST_F(StackingRemovalTest, FileChangedBetweenCheckAndRunIsRecordedAsFailed)
{
    const auto m = output_of();
    const RemovalPlan plan = build_removal_plan(m.path());
    ASSERT_TRUE(plan.can_execute());
    int calls = 0;
    // The callback runs before the item is dealt with, and current counts from 1. The edit at 2
    // therefore falls between the check and the deletion of items[1], which shows that each file
    // is verified again right before it goes.
    const auto removal = execute_removal(plan, [&](int64_t current, int64_t, const RemovalItem& item) {
        ++calls;
        if (current == 2) test::write_file(item.target, "edited during the run");
    });
    // Three calls for three files: the failed second one does not end the run, and the third is
    // still removed.
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(removal.failures().size(), 1u);
    EXPECT_EQ(removal.failures()[0].error, "the generated file was changed after output");
    EXPECT_EQ(removal.moves().size(), 2u);
    EXPECT_EQ(test::read_file(plan.items[1].target), "edited during the run");
}

}  // namespace

// exFAT and FAT volumes (and many shares) take no hard link at all: the dry
// run says so for every item, and a run whose volume was swapped for such a
// one after the check is refused before anything is written.
TEST_F(StackingOutputTest, HardLinksOntoAVolumeWithoutLinksAreRefusedBeforeAnythingIsWritten)
{
    struct FaultsReset {
        // The injected faults outlive this test's own objects, so they are cleared in a
        // destructor. That covers the early return of a failed ASSERT too, which would otherwise
        // make links fail in later tests.
        ~FaultsReset() { file_safety::faults::clear(); }
    } reset;
    const int64_t a = light("raw/a.fits");
    const auto saved = plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a})});
    const fs::path root = base / "links";
    // EPERM is what link() reports on a file system without hard links. The dry run has to try a
    // link to learn this, as source and root are on the same device here.
    file_safety::faults::inject(file_safety::faults::Call::Link, EPERM);
    const OutputPlan refused = check(saved, root, LAYOUT_SIGNAL_NIGHT, MODE_HARDLINK);
    EXPECT_EQ(refused.items[0].status, LINK_UNAVAILABLE);
    EXPECT_EQ(refused.items[0].reason, std::optional<std::string>(REASON_NO_LINKS));
    EXPECT_FALSE(refused.can_execute());

    file_safety::faults::clear();
    // With the fault lifted the same root is accepted, which gives a plan that was right when it
    // was checked.
    const OutputPlan checked = check(saved, root, LAYOUT_SIGNAL_NIGHT, MODE_HARDLINK);
    ASSERT_TRUE(checked.can_execute());
    // Another error than before, ENOSYS, stands for the volume being swapped after the check. Both
    // errors have to lead to the same reason.
    file_safety::faults::inject(file_safety::faults::Call::Link, ENOSYS);
    const auto manifests_before = file_ops::list_manifests(file_ops::STACKING_OUTPUT);
    try {
        execute(checked);
        FAIL() << "linked";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.message(), REASON_NO_LINKS);
    }
    // Neither the root folder nor a manifest may be left, since an unfinished manifest would be
    // picked up by recovery as an interrupted run.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(file_ops::list_manifests(file_ops::STACKING_OUTPUT), manifests_before);
}

// Onto an exFAT drive mounted through FUSE (no no-replace rename, no hard
// links): the copies are written and verified and their removal takes them
// all away again; hard links are refused in the dry run.
TEST_F(StackingOutputTest, OntoExfatThroughFuseCopiesAndRemovesAndRefusesLinks)
{
    test::FuseVolume exfat(test::FuseKind::ExFat);
    if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason();
    const int64_t a = light("raw/a.fits"), b = light("raw/b.fits"), c = light("raw/c.fits", "Ha", night2);
    const auto saved =
        plan_of({group(night1, "2024-08-03", "Duo", "Ha", {a, b}), group(night2, "2024-08-04", "Ha", "Ha", {c})});
    const fs::path root = exfat.path() / "Stacks";

    const OutputPlan linked = check(saved, root, LAYOUT_SIGNAL_NIGHT, MODE_HARDLINK);
    // The raw files are on another device, so the reason is the crossing of volumes, although
    // exFAT would refuse links in any case: that check comes first.
    for (const OutputItem& item : linked.items) {
        EXPECT_EQ(item.status, LINK_UNAVAILABLE);
        EXPECT_EQ(item.reason, std::optional<std::string>(REASON_CROSS_VOLUME));
    }

    const OutputPlan copied = check(saved, root);
    ASSERT_TRUE(copied.can_execute());
    const auto m = execute(copied);
    // The streamed text is evaluated only when the assertion fails, and then there is a first
    // failure for front() to return.
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    ASSERT_EQ(m.moves().size(), copied.items.size());
    for (const OutputItem& item : copied.items) EXPECT_EQ(sha(item.target), sha(item.source)) << item.target;

    const RemovalPlan removal = build_removal_plan(m.path());
    ASSERT_TRUE(removal.can_execute());
    execute_removal(removal);
    EXPECT_TRUE(files_below(root).empty());
    EXPECT_TRUE(exfat.unmount());
}

// ---- The output drive goes away in the middle of the run

namespace {

struct DriveGoneCase {
    const char* name;
    bool lazily;       // a lazy unmount, else the drive's driver ended
    bool during_copy;  // while the third copy is in flight, else before it
};
void PrintTo(const DriveGoneCase& c, std::ostream* os) { *os << c.name; }

class StackingDriveGone : public StackingOutputTest, public ::testing::WithParamInterface<DriveGoneCase> {};

// The run stops once with the drive and the files left, writes nothing onto
// the disk under the drive's mount folder and counts no file that is not on
// the drive; mounted again, recovery removes the partial file of the copy it
// cut off, and the next run has exactly the files left.
TEST_P(StackingDriveGone, StopsOnceAndRecoveryTidiesTheDrive)
{
    test::FuseVolume drive(test::FuseKind::ExFat);
    if (!drive.mounted()) GTEST_SKIP() << drive.skip_reason();
    const DriveGoneCase& c = GetParam();
    std::vector<int64_t> ids;
    // Six files of one group keep the order of ids, so the third file is the one that the drive's
    // loss hits.
    for (int i = 0; i < 6; ++i) ids.push_back(light("raw/light_" + std::to_string(i) + ".fits"));
    const auto saved = plan_of({group(night1, "2024-08-03", "Duo", "Ha", ids)});
    const fs::path root = drive.path() / "Stacks";
    const OutputPlan plan = check(saved, root);
    ASSERT_TRUE(plan.can_execute());
    // Two files are placed before the drive goes away, so four of the six have to be reported as
    // left, the one in flight included.
    const int64_t total = int64_t(plan.ready_items().size()), placed_before = 2;

    // Both flags are shared by the two callbacks below: taken makes sure the drive is taken away
    // once, and next_copy arms the crash hook when the third file's turn comes.
    bool taken = false, next_copy = false;
    auto take_away = [&] {
        if (taken) return;
        taken = true;
        EXPECT_TRUE(c.lazily ? drive.unmount_lazily() : drive.end_driver());
    };
    file_ops::set_crash_hook([&](const char* point) {
        // The hook is called for the earlier copies as well and must let them pass. Once armed it
        // acts when the partial file has been synced but not yet given its final name, so there is
        // a partial file on the drive for recovery to find.
        if (next_copy && std::string(point) == "copy-partial-synced") take_away();
    });
    const auto m = execute(plan, [&](int64_t i, int64_t, const OutputItem&) {
        // The index counts from 1, so the third call comes with two files placed and before the
        // copying of the third starts.
        if (i != placed_before + 1) return;
        if (c.during_copy)
            next_copy = true;
        else
            take_away();
    });
    // The hook holds references to local variables, so it is taken out as soon as execute() is
    // done; a later copy would otherwise call into a dead frame.
    file_ops::set_crash_hook({});
    ASSERT_TRUE(taken);

    EXPECT_TRUE(m.stop().has_value()) << "the run did not stop";
    if (m.stop()) EXPECT_EQ(m.stop()->files_left, total - placed_before);
    // The loss of the drive is reported as one stop, not as a failure of each remaining file, and
    // the copy that was cut off counts among the files left.
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    EXPECT_EQ(int64_t(m.moves().size()), placed_before);
    // After a lazy unmount the path shows the plain folder under the mount point, so any file
    // found there would have been written to the wrong disk. With the driver ended, the mount
    // stays but cannot be read, so it is not looked at.
    if (c.lazily) EXPECT_TRUE(files_below(drive.path()).empty());

    // Recovery needs the drive back: the partial file lies on it, and whether a target exists
    // cannot be judged while it is away.
    ASSERT_TRUE(drive.mount_again()) << drive.skip_reason();
    const auto report = db::session_scope([](db::Session& s) { return file_ops::recover_interrupted_runs(s); });
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_TRUE(file_ops::manifest_settled(m.path()));
    EXPECT_EQ(test::partial_files(drive.path()), std::vector<fs::path>{});
    // Opened anew, so the moves come from the manifest as recovery left it. Two moves before and
    // after show that the cut-off copy was not taken for a made file.
    const auto settled = file_ops::Manifest::open(m.path());
    EXPECT_EQ(int64_t(settled.moves().size()), placed_before);
    for (const auto& move : settled.moves()) EXPECT_EQ(sha(move.target), sha(move.source)) << move.target;
    // A fresh dry run finds the two placed files present and the other four ready, so the user can
    // simply run the same plan again.
    EXPECT_EQ(int64_t(check(saved, root).ready_items().size()), total - placed_before);
    EXPECT_TRUE(drive.unmount());
}

// Both ways of losing the drive are combined with both moments, giving four cases: an unmounted
// folder still answers, while a mount without its driver returns errors, and the run has to stop
// on either.
INSTANTIATE_TEST_SUITE_P(Ways, StackingDriveGone,
                         ::testing::Values(DriveGoneCase{"lazy_unmount_between_files", true, false},
                                           DriveGoneCase{"driver_ended_between_files", false, false},
                                           DriveGoneCase{"lazy_unmount_during_a_copy", true, true},
                                           DriveGoneCase{"driver_ended_during_a_copy", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
