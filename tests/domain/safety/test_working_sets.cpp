#include "domain/fileops/fileops_fixture.h"
#include "domain/safety/working_sets.h"
#include "safety_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace keldary;
using namespace keldary::safety;
using test::FrameSpec;
namespace fs = std::filesystem;

namespace {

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
    out.push_back(cur);
    return out;
}

class WorkingSetsTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path disk = fs::canonical(home.root()) / "disk";
    int64_t location = 0;
    int64_t project = 0;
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
        if (with_file) test::write_file(disk / rel, "pixels of " + rel);
        return (disk / rel).string();
    }
    std::vector<WorkingSet> sets(bool partial = true)
    {
        return db::session_scope([&](db::Session& s) { return working_sets(s, partial); });
    }
    ExportResult run_export(const fs::path& to, bool partial = true)
    {
        return db::session_scope([&](db::Session& s) { return export_working_sets(s, to, partial); });
    }
};

const std::string DUAL_BOTH = test::lines_detail({{"Ha", true}, {"OIII", true}}, 7.0);
const std::string DUAL_HA = test::lines_detail({{"Ha", true}, {"OIII", false}}, 7.0);
const std::string SET_REJECT = test::lines_detail({{"Ha", false}});

TEST_F(WorkingSetsTest, DualBandFeedsOneSetPerUsableLine)
{
    const std::string both = light("n1/a.fits", DUAL_BOTH, "Ha/OIII", 300);
    const std::string ha = light("n1/b.fits", DUAL_HA, "Ha/OIII", 300);
    light("n1/c.fits", SET_REJECT, "Ha/OIII", 300);
    light("n1/d.fits", test::lines_detail({{"Ha", true}}), std::nullopt, 60, true, std::nullopt);
    auto all = sets();
    ASSERT_EQ(all.size(), 3u);
    // Code-point order: "Cœur Ω" before "Unassigned"; "Ha" before "OIII".
    EXPECT_EQ(all[0].line, "Ha");
    EXPECT_EQ(all[0].sources, (std::vector<std::string>{both, ha}));
    EXPECT_EQ(all[0].seconds, 600.0);
    EXPECT_EQ(all[0].directory_name(), "Ha_OIII - Ha 7nm");
    EXPECT_EQ(all[1].line, "OIII");
    EXPECT_EQ(all[1].sources, (std::vector<std::string>{both}));
    EXPECT_EQ(all[2].project, "Unassigned");
    EXPECT_EQ(all[2].filter_label(), "(no filter name in the header)");
    EXPECT_EQ(all[2].directory_name(), "NoFilter - Ha");

    auto strict = sets(false);
    ASSERT_EQ(strict.size(), 3u);
    EXPECT_EQ(strict[0].sources, (std::vector<std::string>{both}));
}

// Members in capture order whatever order the rows were written in; the
// set's bandwidth from its first member; and the page's one-pass read gives
// the same pots and sets as the two separate reads.
TEST_F(WorkingSetsTest, CaptureOrderAndOnePassAgreeWithTheSeparateReads)
{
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
    db::session_scope([](db::Session& s) { s.exec("UPDATE frame SET captured_at = NULL WHERE captured_at = ''"); });
    at("n/reject.fits", SET_REJECT, "2026-08-10T23:00:00+00:00", std::string("orbel_window"),
       std::string("2026-08-12T08:00:00+00:00"));
    at("n/hand.fits", test::lines_detail({{"Ha", true}}), "2026-08-10T23:30:00+00:00", std::string("manual"));
    at("n/broken.fits", "[1, 2]", "2026-08-10T23:40:00+00:00");
    at("n/partial.fits", DUAL_HA, "2026-08-10T23:50:00+00:00");

    const auto all = sets();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].sources, (std::vector<std::string>{undated, early, (disk / "n/partial.fits").string(), late}));
    EXPECT_EQ(all[0].bandwidth_nm, 5.0);
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "with partial" : "without partial");
        const auto [pots, one_pass] =
            db::session_scope([&](db::Session& s) { return pots_and_working_sets(s, partial); });
        EXPECT_EQ(one_pass, sets(partial));
        EXPECT_EQ(pots, db::session_scope([](db::Session& s) { return summary(s); }));
    }
}

TEST_F(WorkingSetsTest, ExportWritesLinksListsAndAnIndex)
{
    const std::string a = light("n1/a.fits", DUAL_BOTH, "Ha/OIII", 2.5);
    const std::string same_name = light("n2/a.fits", DUAL_BOTH, "Ha/OIII", 1.0);
    const std::string gone = light("n3/gone.fits", DUAL_BOTH, "Ha/OIII", 100, false);
    const fs::path out = fs::canonical(home.root()) / "Export Ä";
    const ExportResult r = run_export(out);
    ASSERT_EQ(r.sets.size(), 2u);
    EXPECT_EQ(r.frames(), 6);
    EXPECT_EQ(r.linked, 2);  // one per set: the second a.fits finds the name taken
    EXPECT_EQ(r.listed_only, 0);
    EXPECT_EQ(r.missing, (std::vector<std::string>{gone, gone}));

    const fs::path set_dir = out / "Cœur Ω" / "Ha_OIII - Ha 7nm";
    struct stat link_info {
    }, source_info{};
    ASSERT_EQ(::stat((set_dir / "a.fits").c_str(), &link_info), 0);
    ::stat(a.c_str(), &source_info);
    EXPECT_EQ(link_info.st_ino, source_info.st_ino);
    EXPECT_EQ(test::read_file(set_dir / "files.txt"), a + "\n" + same_name + "\n");

    const std::string index = test::read_file(out / "index.tsv");
    ASSERT_FALSE(index.rfind("\xEF\xBB\xBF", 0) == 0);
    ASSERT_EQ(index.back(), '\n');
    EXPECT_EQ(index.find('\r'), std::string::npos);
    auto lines = split(index.substr(0, index.size() - 1), '\n');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "project\tfilter\tline\tbandwidth_nm\tsubframes\texposure_seconds\tdirectory");
    const auto cols = split(lines[1], '\t');
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[0], "Cœur Ω");
    EXPECT_EQ(cols[1], "Ha/OIII");  // unsafe characters stay in the index
    EXPECT_EQ(cols[2], "Ha");
    EXPECT_EQ(cols[3], "7.0");
    EXPECT_EQ(cols[4], "2");
    EXPECT_EQ(cols[5], "104");  // 2.5 + 1 + 100 = 103.5, halves to even
    EXPECT_EQ(cols[6], "Cœur Ω/Ha_OIII - Ha 7nm");
    EXPECT_TRUE(fs::is_directory(out / cols[6]));

    // Again: no new links, lists rewritten.
    const ExportResult again = run_export(out);
    EXPECT_EQ(again.linked, 0);
    EXPECT_EQ(again.listed_only, 0);
    EXPECT_EQ(test::read_file(set_dir / "files.txt"), a + "\n" + same_name + "\n");
}

TEST_F(WorkingSetsTest, AllMissingStillGetsItsFolderAndRow)
{
    light("n1/x.fits", test::lines_detail({{"SII", true}}), "SII", 30, false);
    const fs::path out = home.root() / "out";
    const ExportResult r = run_export(out);
    EXPECT_EQ(test::read_file(out / "Cœur Ω" / "SII - SII" / "files.txt"), "\n");
    const auto rows = split(test::read_file(out / "index.tsv"), '\n');
    const auto cols = split(rows[1], '\t');
    EXPECT_EQ(cols[3], "");
    EXPECT_EQ(cols[4], "0");
    EXPECT_EQ(cols[5], "30");
}

TEST_F(WorkingSetsTest, AListFileIsReplacedNeverWrittenThrough)
{
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    const fs::path out = home.root() / "out";
    const fs::path folder = out / "Cœur Ω" / "Ha - Ha";
    fs::create_directories(folder);
    const fs::path foreign = home.root() / "someone_elses.txt";
    test::write_file(foreign, "precious");
    fs::create_symlink(foreign, folder / "files.txt");
    run_export(out);
    EXPECT_EQ(test::read_file(foreign), "precious");
    EXPECT_FALSE(fs::is_symlink(folder / "files.txt"));
}

TEST_F(WorkingSetsTest, WithoutAMountAMemberIsMissing)
{
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    db::session_scope([](db::Session& s) { s.execute("UPDATE storage_location SET last_known_mount = NULL"); });
    const ExportResult r = run_export(home.root() / "out");
    EXPECT_EQ(r.missing.size(), 1u);
    EXPECT_EQ(r.linked, 0);
}

TEST_F(WorkingSetsTest, EmptySafeProjectNameUsesProject)
{
    db::session_scope([&](db::Session& s) { s.execute("UPDATE project SET name = '..'"); });
    light("n1/x.fits", test::lines_detail({{"Ha", true}}), "Ha", 30);
    const fs::path out = home.root() / "out";
    run_export(out);
    EXPECT_TRUE(fs::exists(out / "Project" / "Ha - Ha" / "files.txt"));
}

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
