/*
 * Stores light frames with per-line verdicts in a temporary database and checks how they are
 * grouped into sets by project, filter and line, and how an export lays those sets out as links,
 * lists and an index. The fixture tests add rows first, and files where the export needs them,
 * then read the sets back and compare them with values written out by hand. The random and the
 * parameterised tests instead hold one way of reading against another over the same rows, once
 * with partial frames and once without. Sums of seconds depend on the order of adding, so several
 * checks compare doubles bit for bit.
 */
#include "domain/fileops/fileops_fixture.h"
#include "domain/safety/working_sets.h"
#include "safety_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include <cmath>
#include <map>
#include <random>
#include <sys/stat.h>

using namespace keldary;
using namespace keldary::safety;
using test::FrameSpec;
namespace fs = std::filesystem;

namespace {

// Gives one piece more than there are separators, so empty fields survive: "a\t\tb" becomes "a",
// "" and "b". The index tests rely on this to find a column by position even when the one before
// it is empty.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no separator after it and is added here. Empty text therefore gives one
    // empty string, and text that ends in a separator gives an empty last piece.
    out.push_back(cur);
    return out;
}

// Each test gets its own data home with one storage location and one project. The helpers open a
// new session per call, so whatever one call wrote is read back by the next through the database
// and not through shared objects.
class WorkingSetsTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    // Must stay below home, because members are initialised in the order of their declaration. The
    // root is made canonical before "disk" is appended, since canonical needs an existing path and
    // SetUp creates the directory later.
    fs::path disk = fs::canonical(home.root()) / "disk";
    int64_t location = 0;
    int64_t project = 0;
    // Gives each light added through light() the next second, starting at :10, so capture order is
    // call order. The seconds stay within two digits and below 60 for the first 50 lights of a
    // test.
    int counter = 0;

    void SetUp() override
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            location = test::add_location(s, "Disk", "vol-disk", disk.string());
            project = test::add_project(s, "Cœur Ω");
        });
    }
    // A light with a file on disk (unless told otherwise).
    std::string light(const std::string& rel, const std::string& detail, std::optional<std::string> filter,
                      double exposure, bool with_file = true, std::optional<int64_t> in_project = -1)
    {
        // The project argument has three cases: -1, the default, means the fixture's project,
        // another number is taken as a project id, and an empty optional leaves the frame without
        // a project.
        db::session_scope([&](db::Session& s) {
            test::add_frame(s,
                            {.location = location,
                             .path = rel,
                             .project = in_project == -1 ? std::optional<int64_t>(project) : in_project,
                             .filter = filter,
                             .exposure = exposure,
                             .source = std::string("orbel_window"),
                             .detail = detail,
                             .captured_at = "2026-08-10T21:00:" + std::to_string(10 + counter++) + "+00:00"});
        });
        // Without the file the row still exists and still feeds its sets; the export then reports
        // the path as missing.
        if (with_file) test::write_file(disk / rel, "pixels of " + rel);
        // The absolute path is returned because that is the form in which the sets, the missing
        // list and files.txt are expected to name a member.
        return (disk / rel).string();
    }
    // Partial frames, those with only some of their lines usable, are included unless a test
    // passes false.
    std::vector<WorkingSet> sets(bool partial = true)
    {
        return db::session_scope([&](db::Session& s) { return working_sets(s, partial); });
    }
    ExportResult run_export(const fs::path& to, bool partial = true)
    {
        return db::session_scope([&](db::Session& s) { return export_working_sets(s, to, partial); });
    }
};

// The three verdicts cover the outcomes the tests need: every line usable, one of two usable (a
// partial frame), and none usable (a reject). The 7.0 reappears as "7nm" in folder names and as
// "7.0" in the index; the reject is given no bandwidth.
const std::string DUAL_BOTH = test::lines_detail({{"Ha", true}, {"OIII", true}}, 7.0);
const std::string DUAL_HA = test::lines_detail({{"Ha", true}, {"OIII", false}}, 7.0);
const std::string SET_REJECT = test::lines_detail({{"Ha", false}});

// The first light feeds Ha and OIII, the second only Ha, the third nothing. The fourth has neither
// project nor filter and forms a set of its own, which makes three sets from four lights.
TEST_F(WorkingSetsTest, DualBandFeedsOneSetPerUsableLine)
{
    const std::string both = light("n1/a.fits", DUAL_BOTH, "Ha/OIII", 300);
    const std::string ha = light("n1/b.fits", DUAL_HA, "Ha/OIII", 300);
    light("n1/c.fits", SET_REJECT, "Ha/OIII", 300);
    // The file flag is spelled out only to reach the last argument, where the empty optional takes
    // the light out of the fixture's project.
    light("n1/d.fits", test::lines_detail({{"Ha", true}}), std::nullopt, 60, true, std::nullopt);
    auto all = sets();
    ASSERT_EQ(all.size(), 3u);
    // Code-point order: "Cœur Ω" before "Unassigned"; "Ha" before "OIII".
    EXPECT_EQ(all[0].line, "Ha");
    // The light with both lines was added first and so has the earlier capture second; the order
    // of the sources is part of the check.
    EXPECT_EQ(all[0].sources, (std::vector<std::string>{both, ha}));
    EXPECT_EQ(all[0].seconds, 600.0);
    // The slash of the filter name becomes an underscore, as it would otherwise split the folder
    // name in two, and 7.0 is written without its decimals. A set without a bandwidth has no such
    // part at all, as in "NoFilter - Ha" below.
    EXPECT_EQ(all[0].directory_name(), "Ha_OIII - Ha 7nm");
    EXPECT_EQ(all[1].line, "OIII");
    EXPECT_EQ(all[1].sources, (std::vector<std::string>{both}));
    EXPECT_EQ(all[2].project, "Unassigned");
    EXPECT_EQ(all[2].filter_label(), "(no filter name in the header)");
    EXPECT_EQ(all[2].directory_name(), "NoFilter - Ha");

    // Leaving partial frames out removes the second light from the Ha set but no set disappears:
    // the first light still feeds both of its lines, and the light without a filter has a single
    // line, which is usable, so it is not partial.
    auto strict = sets(false);
    ASSERT_EQ(strict.size(), 3u);
    EXPECT_EQ(strict[0].sources, (std::vector<std::string>{both}));
}

// Members in capture order whatever order the rows were written in; the
// set's bandwidth from its first member; and the page's one-pass read gives
// the same pots and sets as the two separate reads.
TEST_F(WorkingSetsTest, CaptureOrderAndOnePassAgreeWithTheSeparateReads)
{
    // Unlike light(), this sets the capture time, source and quarantine time by hand and writes no
    // file, since the test reads sets and exports nothing.
    const auto at = [&](const std::string& rel, const std::string& detail, const std::string& captured,
                        std::optional<std::string> source = std::string("orbel_window"),
                        std::optional<std::string> quarantined = std::nullopt) {
        db::session_scope([&](db::Session& s) {
            test::add_frame(s,
                            {.location = location,
                             .path = rel,
                             .project = project,
                             .filter = std::string("Ha"),
                             .exposure = 120.5,
                             .source = source,
                             .detail = detail,
                             .quarantined_at = quarantined,
                             .captured_at = captured});
        });
        return (disk / rel).string();
    };
    const std::string late = at("n/late.fits", test::lines_detail({{"Ha", true}}, 6.0), "2026-08-11T01:00:00+00:00");
    const std::string early = at("n/early.fits", test::lines_detail({{"Ha", true}}, 3.0), "2026-08-10T22:00:00+00:00");
    const std::string undated = at("n/undated.fits", test::lines_detail({{"Ha", true}}, 5.0), "");
    // The helper takes the capture time as a plain string and cannot pass a null, so the row is
    // first written with an empty time and then changed. This makes the case of a light whose
    // capture time is unknown.
    db::session_scope([](db::Session& s) { s.exec("UPDATE frame SET captured_at = NULL WHERE captured_at = ''"); });
    // A quarantined reject belongs to no set, but it gives the comparison of the pots below a
    // quarantined frame to count.
    at("n/reject.fits", SET_REJECT, "2026-08-10T23:00:00+00:00", std::string("orbel_window"),
       std::string("2026-08-12T08:00:00+00:00"));
    // The verdict names a usable Ha line, yet the light is expected in no set because its source
    // is "manual". The next one is valid JSON but an array instead of an object, and stays out as
    // well.
    at("n/hand.fits", test::lines_detail({{"Ha", true}}), "2026-08-10T23:30:00+00:00", std::string("manual"));
    at("n/broken.fits", "[1, 2]", "2026-08-10T23:40:00+00:00");
    at("n/partial.fits", DUAL_HA, "2026-08-10T23:50:00+00:00");

    const auto all = sets();
    ASSERT_EQ(all.size(), 1u);
    // The rows were written as late, early, undated. A missing time sorts before any other, then
    // come 22:00, 23:50 and 01:00 of the next day.
    EXPECT_EQ(all[0].sources, (std::vector<std::string>{undated, early, (disk / "n/partial.fits").string(), late}));
    // The undated light is the first member, so its 5.0 counts, not the 6.0 of the row written
    // first or the 3.0 of the earliest known time.
    EXPECT_EQ(all[0].bandwidth_nm, 5.0);
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "with partial" : "without partial");
        const auto [pots, one_pass] =
            db::session_scope([&](db::Session& s) { return pots_and_working_sets(s, partial); });
        EXPECT_EQ(one_pass, sets(partial));
        // summary takes no partial flag: leaving partial frames out changes the sets, while the
        // pots count the same frames in both rounds.
        EXPECT_EQ(pots, db::session_scope([](db::Session& s) { return summary(s); }));
    }
}

TEST_F(WorkingSetsTest, ExportWritesLinksListsAndAnIndex)
{
    const std::string a = light("n1/a.fits", DUAL_BOTH, "Ha/OIII", 2.5);
    const std::string same_name = light("n2/a.fits", DUAL_BOTH, "Ha/OIII", 1.0);
    const std::string gone = light("n3/gone.fits", DUAL_BOTH, "Ha/OIII", 100, false);
    // The target lies under the same root as the source files, so links between them are possible.
    // The space and the umlaut check that such a path passes through unchanged.
    const fs::path out = fs::canonical(home.root()) / "Export Ä";
    const ExportResult r = run_export(out);
    ASSERT_EQ(r.sets.size(), 2u);
    // Members are counted once per set, and missing ones count too: 3 lights in 2 sets give 6.
    EXPECT_EQ(r.frames(), 6);
    EXPECT_EQ(r.linked, 2);  // one per set: the second a.fits finds the name taken
    // The member whose name was taken gets no link, yet it is not counted as listed only either.
    // Its path can still be found in files.txt.
    EXPECT_EQ(r.listed_only, 0);
    // The missing light belongs to both sets and is therefore reported twice.
    EXPECT_EQ(r.missing, (std::vector<std::string>{gone, gone}));

    const fs::path set_dir = out / "Cœur Ω" / "Ha_OIII - Ha 7nm";
    struct stat link_info {
    }, source_info{};
    // stat follows symbolic links, so equal inode numbers show that the name in the set's folder
    // leads to the source file itself and not to a copy of it.
    ASSERT_EQ(::stat((set_dir / "a.fits").c_str(), &link_info), 0);
    ::stat(a.c_str(), &source_info);
    EXPECT_EQ(link_info.st_ino, source_info.st_ino);
    // Both members named a.fits are listed by full path although only one could be linked. The
    // missing one is left out.
    EXPECT_EQ(test::read_file(set_dir / "files.txt"), a + "\n" + same_name + "\n");

    const std::string index = test::read_file(out / "index.tsv");
    // A search from the back that may only match at position 0 is a test for the start of the
    // text: the index must not begin with a UTF-8 byte order mark.
    ASSERT_FALSE(index.rfind("\xEF\xBB\xBF", 0) == 0);
    ASSERT_EQ(index.back(), '\n');
    EXPECT_EQ(index.find('\r'), std::string::npos);
    // The closing newline is cut off first, as split would otherwise return an empty fourth row.
    // What remains is the heading and one row for each of the two sets.
    auto lines = split(index.substr(0, index.size() - 1), '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "project\tfilter\tline\tbandwidth_nm\tsubframes\texposure_seconds\tdirectory");
    const auto cols = split(lines[1], '\t');
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[0], "Cœur Ω");
    EXPECT_EQ(cols[1], "Ha/OIII");  // unsafe characters stay in the index
    EXPECT_EQ(cols[2], "Ha");
    EXPECT_EQ(cols[3], "7.0");
    // Only the two members found on disk are counted here, while the seconds in the next check
    // include the 100 of the missing one.
    EXPECT_EQ(cols[4], "2");
    EXPECT_EQ(cols[5], "104");  // 2.5 + 1 + 100 = 103.5, halves to even
    EXPECT_EQ(cols[6], "Cœur Ω/Ha_OIII - Ha 7nm");
    // The directory column is relative to the export's root, so joining the two must lead to the
    // set's folder.
    EXPECT_TRUE(fs::is_directory(out / cols[6]));

    // Again: no new links, lists rewritten.
    const ExportResult again = run_export(out);
    // The link made by the first run is found in place, and is counted neither as a new link nor
    // as listed only.
    EXPECT_EQ(again.linked, 0);
    EXPECT_EQ(again.listed_only, 0);
    EXPECT_EQ(test::read_file(set_dir / "files.txt"), a + "\n" + same_name + "\n");
}

// A set whose only member has no file keeps its folder and its row. The list then holds just its
// closing newline, and the row shows 0 subframes beside the full 30 seconds.
TEST_F(WorkingSetsTest, AllMissingStillGetsItsFolderAndRow)
{
    light("n1/x.fits", test::lines_detail({{"SII", true}}), "SII", 30, false);
    const fs::path out = home.root() / "out";
    const ExportResult r = run_export(out);
    EXPECT_EQ(test::read_file(out / "Cœur Ω" / "SII - SII" / "files.txt"), "\n");
    const auto rows = split(test::read_file(out / "index.tsv"), '\n');
    const auto cols = split(rows[1], '\t');
    // The verdict names no bandwidth, so the column is empty but still present; the later columns
    // keep their places.
    EXPECT_EQ(cols[3], "");
    EXPECT_EQ(cols[4], "0");
    EXPECT_EQ(cols[5], "30");
}

// The list's name is already taken by a symbolic link to a file outside the export. Opening it for
// writing would follow the link and overwrite that file, so the name itself has to be replaced.
TEST_F(WorkingSetsTest, AListFileIsReplacedNeverWrittenThrough)
{
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    const fs::path out = home.root() / "out";
    // This must be exactly the folder the export will choose, or the planted link would never be
    // met. The verdict has no bandwidth, hence "Ha - Ha".
    const fs::path folder = out / "Cœur Ω" / "Ha - Ha";
    fs::create_directories(folder);
    const fs::path foreign = home.root() / "someone_elses.txt";
    test::write_file(foreign, "precious");
    fs::create_symlink(foreign, folder / "files.txt");
    run_export(out);
    EXPECT_EQ(test::read_file(foreign), "precious");
    EXPECT_FALSE(fs::is_symlink(folder / "files.txt"));
}

// The file is on disk, but without a mount for its location the relative path cannot be turned
// into a full one, so the member counts as missing.
TEST_F(WorkingSetsTest, WithoutAMountAMemberIsMissing)
{
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    db::session_scope([](db::Session& s) { s.execute("UPDATE storage_location SET last_known_mount = NULL"); });
    const ExportResult r = run_export(home.root() / "out");
    EXPECT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.linked, 0);
}

// Used as a folder name, ".." would lead out of the export's directory. Nothing usable is left of
// such a name, and the folder is called "Project" instead.
TEST_F(WorkingSetsTest, EmptySafeProjectNameUsesProject)
{
    db::session_scope([&](db::Session& s) { s.execute("UPDATE project SET name = '..'"); });
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    const fs::path out = home.root() / "out";
    run_export(out);
    EXPECT_TRUE(fs::exists(out / "Project" / "Ha - Ha" / "files.txt"));
}

// Hard links cannot cross file systems. The member is then named in files.txt without a link, and
// it counts as listed only and not as missing.
TEST_F(WorkingSetsTest, AnotherVolumeListsOnly)
{
    test::SecondVolume second(disk);
    if (!second.available()) GTEST_SKIP() << "no second file system on this machine (set KELDARY_TEST_SECOND_VOLUME)";
    const std::string a = light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    const ExportResult r = run_export(second.path() / "out");
    EXPECT_EQ(r.linked, 0);
    EXPECT_EQ(r.listed_only, 1);
    EXPECT_EQ(test::read_file(r.directory / "Cœur Ω" / "Ha - Ha" / "files.txt"), a + "\n");
}

}  // namespace

namespace {

// The sets and pot totals read the plain way: each verdict parsed into a
// document, each path through absolute_source, the sets in a map by their
// texts and their members stably sorted by capture time and id.
PotsAndSets direct_reading(db::Session& s, bool include_partial)
{
    std::map<int64_t, std::string> names;
    auto& pr = s.prepare("SELECT id, name FROM project");
    while (pr.step()) names[pr.get_int(0)] = pr.get_text(1);
    pr.reset();
    // A location without a mount keeps an empty optional, which differs from a location that is
    // not in the map at all: the first is passed on to absolute_source, the second keeps its
    // frames out of the sets.
    std::map<int64_t, std::optional<std::string>> mounts;
    auto& lo = s.prepare("SELECT id, last_known_mount FROM storage_location");
    while (lo.step()) mounts[lo.get_int(0)] = lo.get_opt_text(1);
    lo.reset();

    PotsAndSets out;
    // The pots are filled in beforehand in the order of POTS, so a pot without frames still
    // appears with zeros, and a pot's position in POTS is also its index here.
    for (std::string_view pot : POTS) out.pots.push_back({std::string(pot), 0, 0.0, 0});
    struct Member {
        std::optional<std::string> captured_at;
        int64_t id;
        std::string path;
        std::optional<double> bandwidth;
        double exposure;
    };
    // Projects are keyed by name and not by id, so two projects of one name share their sets. The
    // map orders the texts byte by byte, which for UTF-8 is code-point order, the order expected
    // of the sets.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<Member>> sets;
    auto& st = s.prepare("SELECT id, analysis_status_source, analysis_detail, exposure_seconds, quarantined_at, "
                         "project_id, \"filter\", captured_at, relative_path, storage_location_id FROM frame "
                         "WHERE frame_type = 'light' AND processing_origin IS NULL AND "
                         "(capture_purpose IS NULL OR capture_purpose = 'science') ORDER BY id");
    while (st.step()) {
        // Stays empty both for a null column and for text that does not parse. Parsing with
        // exceptions turned off gives a discarded value instead of throwing.
        std::optional<Json> doc;
        if (auto text = st.get_opt_text(2)) {
            Json parsed = Json::parse(*text, nullptr, false);
            if (!parsed.is_discarded()) doc = parsed;
        }
        const PotVerdict v = pot_of(st.get_opt_text(1), doc);
        const double exposure = st.get_opt_double(3).value_or(0.0);
        // The position is used without a check, so the verdict's pot has to be one of POTS.
        PotSummary& bucket = out.pots[size_t(std::find(POTS.begin(), POTS.end(), v.pot) - POTS.begin())];
        bucket.frames += 1;
        // These seconds are added in id order, unlike those of the sets. With the whole-second
        // exposures of the random test both orders give the same sum.
        bucket.seconds += exposure;
        // Quarantine is only counted. A quarantined frame goes on to join its sets like any other.
        if (!st.is_null(4)) bucket.quarantined += 1;
        // The pots are complete for this frame before it can be skipped, so rejects, unassessed
        // and left-out partial frames still count there. The loop over the lines below needs a
        // parsed document, which the pots skipped here need not have.
        if (v.pot == POT_REJECT || v.pot == POT_UNASSESSED || (v.pot == POT_PARTIAL && !include_partial)) continue;
        std::string project = UNASSIGNED_PROJECT;
        // A frame without a project, or with an id that matches none, falls under the unassigned
        // label. It then shares its sets with a project that really bears that name.
        if (auto p = st.get_opt_int(5); p && names.count(*p)) project = names[*p];
        const auto mount = mounts.find(st.get_int(9));
        if (mount == mounts.end()) continue;
        const std::string path = file_ops::absolute_source(st.get_text(8), mount->second).string();
        // Every usable entry adds a member, so a verdict that names Ha twice puts the frame into
        // the Ha set twice and its exposure counts double.
        for (const Json& entry : (*doc)["lines"]) {
            if (!entry.is_object()) continue;
            const auto usable = entry.find("usable");
            // Only a real JSON true counts as usable; a number or a text in its place is passed
            // over.
            if (usable == entry.end() || !usable->is_boolean() || !usable->get<bool>()) continue;
            const auto line = entry.find("line");
            if (line == entry.end() || !line->is_string()) continue;
            const auto bw = entry.find("bandwidth_nm");
            // A null filter and an empty one fall under the same key. A bandwidth that is absent
            // or not a number is kept as empty and does not exclude the member.
            sets[{project, st.get_opt_text(6).value_or(""), line->get<std::string>()}].push_back(
                {st.get_opt_text(7), st.get_int(0), path,
                 bw != entry.end() && bw->is_number() ? std::optional<double>(bw->get<double>()) : std::nullopt,
                 exposure});
        }
    }
    st.reset();
    for (auto& [key, members] : sets) {
        // An empty optional compares less than any value, so undated members come first, and equal
        // times are settled by id. Being stable matters where one frame appears twice: time and id
        // are equal then, and the order of the verdict's entries is kept.
        std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            return std::tie(a.captured_at, a.id) < std::tie(b.captured_at, b.id);
        });
        // The bandwidth is the first member's after sorting, even if that one is empty and a later
        // member has a value.
        WorkingSet set{std::get<0>(key), std::get<1>(key), std::get<2>(key), members.front().bandwidth, {}, 0.0};
        for (const Member& m : members) {
            set.sources.push_back(m.path);
            set.seconds += m.exposure;
        }
        out.sets.push_back(std::move(set));
    }
    return out;
}

}  // namespace

// Random catalogues with odd names, mounts, paths, capture times and
// verdicts: the one pass gives what the plain reading gives.
TEST(WorkingSetsRandom, OnePassAgreesWithTheDirectReading)
{
    // The mounts cover the root, a plain path, one with a trailing slash, an empty text and none
    // at all, as each joins differently with a relative path.
    static const std::vector<std::optional<std::string>> mounts{"/", "/mnt/a", "/mnt/b/", "", std::nullopt};
    // Made unique by the frame's number; one volume root per location.
    static const std::vector<std::string> paths{"n/a", "/abs/b", "n/c d/é", "x"};
    // One name equals the label for frames without a project and another occurs twice, so sets
    // have to merge by text across different ids.
    static const std::vector<std::string> project_names{"Cœur Ω", "Unassigned", "M 31", "M 31", "Ω"};
    // Null and empty are expected to merge, while "Ha", "Ha " with a blank and the spelling with a
    // Greek letter must stay apart.
    static const std::vector<std::optional<std::string>> filters{std::nullopt, "", "Ha", "Hα", "OIII", "Ha "};
    // The same time stands here twice to make ties frequent, which puts the order by id to the
    // test.
    static const std::vector<std::optional<std::string>> times{
        std::nullopt, "2026-08-10T21:00:00+00:00", "2026-08-10T21:00:00+00:00", "2026-08-11T01:00:00.5+00:00"};
    // Among these are an integer bandwidth, a line named twice, an escaped letter, a negative
    // zero, an entry without a line, a number too small for a double, a repeated key, broken JSON
    // and a top-level array. Both readings have to treat each of them alike.
    static const std::vector<std::string> details{
        R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 7.0}, {"line": "OIII", "usable": false}]})",
        R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 3}, {"line": "OIII", "usable": true}]})",
        R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 5.5}, {"line": "Ha", "usable": true}]})",
        R"({"lines": [{"line": "H\u03b1", "usable": true, "bandwidth_nm": -0}, {"usable": true}]})",
        R"({"lines": [{"line": "Ha", "usable": false}]})",
        R"({"lines": [{"line": "OIII", "usable": true, "bandwidth_nm": 1e-400}], "lines": [{"line": "SII", "usable": true}]})",
        R"({"lines": [{"line": "Ha", "usable": true}] x)",
        R"({"lines": []})",
        "[1]"};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDataHome home;
        // With a fixed seed a failure can be repeated. The members of a braced initialiser are
        // evaluated in order, so moving or adding a draw below changes every catalogue that
        // follows.
        std::mt19937 random(seed);
        const auto pick = [&random](const auto& list) { return list[random() % list.size()]; };
        db::session_scope([&](db::Session& s) {
            std::vector<int64_t> locations, projects;
            for (size_t i = 0; i < mounts.size(); ++i)
                locations.push_back(
                    test::add_location(s, "L" + std::to_string(i), "vol-" + std::to_string(i), mounts[i]));
            for (const std::string& name : project_names) projects.push_back(test::add_project(s, name));
            for (int i = 0; i < 300; ++i) {
                // The first five frames take one location each with an empty relative path, which
                // stands for the volume root itself. Later frames carry their number in the path,
                // so no two of them share one.
                const bool root = i < int(locations.size());
                const int64_t id = test::add_frame(
                    s,
                    {.location = root ? locations[size_t(i)] : pick(locations),
                     .path = root ? std::string() : pick(paths) + std::to_string(i) + ".fits",
                     .project = random() % 5 == 0 ? std::nullopt : std::optional<int64_t>(pick(projects)),
                     .type = random() % 9 == 0 ? "dark" : "light",
                     .filter = pick(filters),
                     .exposure = random() % 7 == 0 ? std::nullopt : std::optional<double>(double(random() % 600)),
                     .source = std::string(random() % 6 == 0 ? "manual" : "orbel_window"),
                     .quarantined_at =
                         random() % 4 == 0 ? std::optional<std::string>("2026-08-12T08:00:00+00:00") : std::nullopt,
                     .captured_at = pick(times)});
                // Stored as typed, odd or not.
                if (random() % 8 != 0)
                    s.execute("UPDATE frame SET analysis_detail = ? WHERE id = ?", pick(details), id);
            }
        });
        for (const bool partial : {true, false}) {
            SCOPED_TRACE(partial ? "with partial" : "without partial");
            const auto [pots, sets] =
                db::session_scope([&](db::Session& s) { return pots_and_working_sets(s, partial); });
            const auto direct = db::session_scope([&](db::Session& s) { return direct_reading(s, partial); });
            EXPECT_EQ(pots, direct.pots);
            EXPECT_GE(direct.sets.size(), 10u);  // the fixture makes many sets
            ASSERT_EQ(sets.size(), direct.sets.size());
            for (size_t i = 0; i < sets.size(); ++i) {
                EXPECT_EQ(sets[i], direct.sets[i])
                    << sets[i].project << " / " << sets[i].filter_name << " / " << sets[i].line;
                ASSERT_EQ(sets[i].bandwidth_nm.has_value(), direct.sets[i].bandwidth_nm.has_value());
                if (sets[i].bandwidth_nm) {
                    // 0.0 and -0.0 compare equal, so the sign is checked separately.
                    EXPECT_EQ(std::signbit(*sets[i].bandwidth_nm), std::signbit(*direct.sets[i].bandwidth_nm));
                }
            }
            EXPECT_EQ(sets, db::session_scope([&](db::Session& s) { return working_sets(s, partial); }));

            // The figures alone are the same figures, summed in the same order.
            const auto [total_pots, totals] =
                db::session_scope([&](db::Session& s) { return pots_and_set_totals(s, partial); });
            EXPECT_EQ(total_pots, pots);
            ASSERT_EQ(totals.size(), sets.size());
            for (size_t i = 0; i < sets.size(); ++i) {
                SCOPED_TRACE(sets[i].project + " / " + sets[i].filter_name + " / " + sets[i].line);
                EXPECT_EQ(totals[i].project, sets[i].project);
                EXPECT_EQ(totals[i].filter_name, sets[i].filter_name);
                EXPECT_EQ(totals[i].filter_label(), sets[i].filter_label());
                EXPECT_EQ(totals[i].line, sets[i].line);
                EXPECT_EQ(totals[i].subframes, int64_t(sets[i].sources.size()));
                // Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 as equal. It
                // shows that the totals went through the same additions in the same order.
                EXPECT_EQ(std::memcmp(&totals[i].seconds, &sets[i].seconds, sizeof(double)), 0);
                ASSERT_EQ(totals[i].bandwidth_nm.has_value(), sets[i].bandwidth_nm.has_value());
                if (totals[i].bandwidth_nm) {
                    EXPECT_EQ(std::memcmp(&*totals[i].bandwidth_nm, &*sets[i].bandwidth_nm, sizeof(double)), 0);
                }
            }

            // One frame's sets are the sets that list its path (the volume
            // roots share paths between locations and are left out).
            const auto frame_ids = db::session_scope([](db::Session& s) {
                std::vector<int64_t> ids;
                auto& st = s.prepare("SELECT id FROM frame WHERE relative_path <> '' ORDER BY id");
                while (st.step()) ids.push_back(st.get_int(0));
                st.reset();
                return ids;
            });
            size_t members = 0;
            for (const int64_t id : frame_ids) {
                SCOPED_TRACE("frame " + std::to_string(id));
                const auto own =
                    db::session_scope([&](db::Session& s) { return working_sets_of_frame(s, id, partial); });
                std::vector<std::tuple<std::string, std::string, std::string>> expected, got;
                std::string path;
                for (const WorkingSet& set : own) {
                    // A line the verdict names twice lists the frame twice.
                    ASSERT_FALSE(set.sources.empty());
                    // Each set of the frame should list this one path and nothing else, so the
                    // first source stands for all of them and the count must equal the size.
                    path = set.sources[0];
                    EXPECT_EQ(std::count(set.sources.begin(), set.sources.end(), path),
                              std::ptrdiff_t(set.sources.size()));
                    got.emplace_back(set.project, set.filter_name, set.line);
                }
                // Dark frames, rejects and the like feed no set and leave no path to look up.
                if (own.empty()) continue;
                ++members;
                for (const WorkingSet& set : sets)
                    if (std::find(set.sources.begin(), set.sources.end(), path) != set.sources.end())
                        expected.emplace_back(set.project, set.filter_name, set.line);
                // Only one side is sorted, since expected is collected in the order of sets, which
                // was matched above against a map sorted by the same three texts.
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << path;
            }
            size_t listed = 0;
            for (const WorkingSet& set : sets) listed += set.sources.size();
            // Guards against a round in which no frame had a set and nothing was compared. Each
            // frame counted here is listed at least once in the sets, so the count cannot exceed
            // the number of listings.
            EXPECT_GT(members, 0u);
            EXPECT_LE(members, listed);
        }
    }
}

namespace set_figures {

// One light of a figures case, inserted in this order (so ids ascend).
struct CaseLight {
    int project = 0;  // index into the case's projects; -1 for none
    std::optional<double> exposure;
    std::optional<std::string> captured_at;
    std::string detail;
    bool quarantined = false;
};

struct FiguresCase {
    // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    std::string name;
    std::vector<std::string> projects;
    std::vector<CaseLight> lights;
    // The seconds of the case's first set where the case pins them.
    std::optional<double> first_set_seconds;
};

// GoogleTest finds this through the parameter's namespace and prints the case by its name instead
// of as raw bytes.
std::ostream& operator<<(std::ostream& out, const FiguresCase& c) { return out << c.name; }

// Ha is usable in every verdict made here. With the default the OIII line is not, which makes the
// frame partial and removes it when partial frames are left out; with true the frame feeds two
// sets in both rounds.
std::string band(double nm, bool oiii_usable = false)
{
    return R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": )" + json_float(nm) +
        R"(}, {"line": "OIII", "usable": )" + (oiii_usable ? "true" : "false") + R"(, "bandwidth_nm": 7.0}]})";
}

class SetFigures : public ::testing::TestWithParam<FiguresCase> {};

}  // namespace set_figures

using set_figures::band;
using set_figures::CaseLight;
using set_figures::FiguresCase;
using set_figures::SetFigures;

// The page's figures without the members' paths are the figures of the sets
// as working_sets lists them: member count, the exposures added in capture
// order (bit for bit) and the bandwidth of the first member; and the pots.
TEST_P(SetFigures, AreTheSetsFiguresInCaptureOrder)
{
    const FiguresCase& c = GetParam();
    test::TempDataHome home;
    db::session_scope([&](db::Session& s) {
        // Nothing has to exist at this mount, as the figures come from the rows alone.
        const int64_t location = test::add_location(s, "Disk", "vol-disk", "/mnt/disk");
        std::vector<int64_t> projects;
        // Lights refer to projects by position, so two entries named "M 31" get separate ids
        // although their lights end up in the same sets.
        for (const std::string& name : c.projects) projects.push_back(test::add_project(s, name));
        int n = 0;
        for (const CaseLight& l : c.lights)
            test::add_frame(
                s,
                {.location = location,
                 .path = "f" + std::to_string(n++) + ".fits",
                 .project = l.project < 0 ? std::nullopt : std::optional<int64_t>(projects[size_t(l.project)]),
                 .filter = "Ha",
                 .exposure = l.exposure,
                 .source = std::string("orbel_window"),
                 .detail = l.detail,
                 .quarantined_at =
                     l.quarantined ? std::optional<std::string>("2026-08-12T08:00:00+00:00") : std::nullopt,
                 .captured_at = l.captured_at});
    });
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "with partial" : "without partial");
        const auto [pots, sets] = db::session_scope([&](db::Session& s) { return pots_and_working_sets(s, partial); });
        const auto [total_pots, totals] =
            db::session_scope([&](db::Session& s) { return pots_and_set_totals(s, partial); });
        // Every case has sets of frames with every line usable or of partial ones.
        if (partial) {
            // Checked only in this round: a case built from partial frames alone, such as the one
            // with the tenths, has no sets in the other, and both readings must then be empty.
            ASSERT_FALSE(sets.empty());
        }
        EXPECT_EQ(total_pots, pots);
        ASSERT_EQ(totals.size(), sets.size());
        if (partial && c.first_set_seconds) {
            // A pinned sum catches the case in which both readings add in the same wrong order and
            // so agree with each other.
            EXPECT_EQ(std::memcmp(&sets.front().seconds, &*c.first_set_seconds, sizeof(double)), 0);
        }
        for (size_t i = 0; i < sets.size(); ++i) {
            SCOPED_TRACE(sets[i].project + " / " + sets[i].line);
            EXPECT_EQ(std::tie(totals[i].project, totals[i].filter_name, totals[i].line),
                      std::tie(sets[i].project, sets[i].filter_name, sets[i].line));
            // In the case of the line listed twice, the 120-second light counts twice and the
            // 300-second one once: 3 subframes and 540 seconds.
            EXPECT_EQ(totals[i].subframes, int64_t(sets[i].sources.size()));
            EXPECT_EQ(std::memcmp(&totals[i].seconds, &sets[i].seconds, sizeof(double)), 0)
                << totals[i].seconds << " against " << sets[i].seconds;
            ASSERT_EQ(totals[i].bandwidth_nm.has_value(), sets[i].bandwidth_nm.has_value());
            if (sets[i].bandwidth_nm) {
                // In the case with an undated light this is 3.0, from that light, although the
                // earliest known time has 5.0 and the first row 7.0. Where two lights share a
                // capture time, the lower id decides and gives 3.0 over 7.0.
                EXPECT_EQ(*totals[i].bandwidth_nm, *sets[i].bandwidth_nm);
            }
        }
    }
}

// The raw lights' index lists a project's lights by exposure before capture
// time, so the cases put capture order and index order apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFigures,
    ::testing::Values(FiguresCase{"WholeSecondsOverTwoProjectsOfOneName",
                                  {"M 31", "M 31", "Ω"},
                                  {{0, 300.0, "2026-08-10T21:00:03+00:00", band(7.0, true)},
                                   {1, 120.0, "2026-08-10T21:00:01+00:00", band(7.0)},
                                   {1, std::nullopt, "2026-08-10T21:00:02+00:00", band(7.0), true},
                                   {2, 600.0, std::nullopt, band(7.0, true)},
                                   {-1, 60.0, "2026-08-10T21:00:00+00:00", band(7.0)},
                                   {0, 300.0, "2026-08-10T21:00:04+00:00", test::lines_detail({{"Ha", false}}), true}}},
                      FiguresCase{"HalvesAndQuarters",
                                  {"M 42"},
                                  {{0, 0.5, "2026-08-10T21:00:03+00:00", band(7.0)},
                                   {0, 0.25, "2026-08-10T21:00:04+00:00", band(7.0, true)},
                                   {0, 2.75, "2026-08-10T21:00:01+00:00", band(7.0)},
                                   {0, 0.125, "2026-08-10T21:00:02+00:00", band(7.0)}}},
                      // Added by exposure, 0.1 + 0.2 + 0.3 is not 0.3 + 0.2 + 0.1.
                      FiguresCase{"TenthsWhoseSumDependsOnTheOrder",
                                  {"M 45"},
                                  {{0, 0.3, "2026-08-10T21:00:00+00:00", band(7.0)},
                                   {0, 0.2, "2026-08-10T21:00:01+00:00", band(7.0)},
                                   {0, 0.1, "2026-08-10T21:00:02+00:00", band(7.0)}},
                                  (0.3 + 0.2) + 0.1},
                      // Whole seconds too, but beyond a double's integers: 2^53 + 1 + 1
                      // stays 2^53, 1 + 1 + 2^53 does not.
                      FiguresCase{"WholeSecondsBeyondTheExactRange",
                                  {"M 51"},
                                  {{0, 9007199254740992.0, "2026-08-10T21:00:00+00:00", band(7.0)},
                                   {0, 1.0, "2026-08-10T21:00:01+00:00", band(7.0)},
                                   {0, 1.0, "2026-08-10T21:00:02+00:00", band(7.0)}},
                                  9007199254740992.0},
                      FiguresCase{"BandwidthOfTheEarliestCaptureWithoutATimeFirst",
                                  {"M 63"},
                                  {{0, 300.0, "2026-08-10T21:00:05+00:00", band(7.0)},
                                   {0, 600.0, std::nullopt, band(3.0)},
                                   {0, 300.0, "2026-08-10T21:00:01+00:00", band(5.0)}}},
                      FiguresCase{"BandwidthOfTheLowerIdAtOneCaptureTime",
                                  {"M 74"},
                                  {{0, 600.0, "2026-08-10T21:00:00+00:00", band(3.0)},
                                   {0, 300.0, "2026-08-10T21:00:00+00:00", band(7.0)}}},
                      FiguresCase{"ALineListedTwiceCountsTwiceWithItsFirstBandwidth",
                                  {"M 81"},
                                  {{0, 300.0, "2026-08-10T21:00:01+00:00", band(7.0)},
                                   {0, 120.0, "2026-08-10T21:00:00+00:00",
                                    R"({"lines": [{"line": "Ha", "usable": true, "bandwidth_nm": 5.5}, )"
                                    R"({"line": "Ha", "usable": true, "bandwidth_nm": 3}]})"}}}),
    [](const ::testing::TestParamInfo<FiguresCase>& info) { return info.param.name; });
