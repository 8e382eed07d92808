#include "base/errors.h"
#include "domain/ingest/volumes.h"
#include "domain/safety/safety.h"
#include "safety_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace keldary;
using namespace keldary::safety;
using test::FrameSpec;

namespace {

class SafetyOverviewTest : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Every mount exists and is the stored volume unless listed otherwise.
    std::map<std::string, bool> exists;
    std::map<std::string, std::optional<std::string>> probed;

    SafetyOverview read()
    {
        return db::session_scope([&](db::Session& s) {
            return overview(
                s, [&](const std::string& p) { return exists.count(p) ? exists[p] : true; },
                [&](const std::string& p) -> std::optional<std::string> {
                    if (probed.count(p)) return probed[p];
                    return "vol-" + p.substr(1);
                });
        });
    }
};

const ProjectSafety& project(const SafetyOverview& o, const std::string& name)
{
    for (const auto& p : o.projects)
        if (p.name == name) return p;
    throw std::runtime_error("no project " + name);
}

TEST_F(SafetyOverviewTest, EvidenceNeedsOneChecksumOnTwoLocations)
{
    db::session_scope([](db::Session& s) {
        const int64_t a = test::add_location(s, "A", "vol-a", "/a");
        const int64_t b = test::add_location(s, "B", "vol-b", "/b");
        const int64_t both = test::add_project(s, "Both");
        const int64_t mixed = test::add_project(s, "Mixed");
        const int64_t same = test::add_project(s, "SameLocation");
        for (const char* h : {"h1", "h2"}) {
            test::add_frame(s, {.location = a, .path = std::string("x/") + h, .project = both, .hash = h, .size = 100});
            test::add_frame(s, {.location = b, .path = std::string("y/") + h, .project = both, .hash = h, .size = 120});
            test::add_frame(s, {.location = a, .path = std::string("m/") + h, .project = mixed, .hash = h});
            test::add_frame(s, {.location = b, .path = std::string("n/") + h, .project = mixed, .hash = h});
        }
        test::add_frame(s, {.location = a, .path = "m/none", .project = mixed, .size = 7});
        test::add_frame(s, {.location = b, .path = "m/empty", .project = mixed, .hash = std::string()});
        // One file catalogued twice on one location, and a copy on the other
        // location under no project: neither evidences anything for the project.
        test::add_frame(s, {.location = a, .path = "s/1", .project = same, .hash = "hs"});
        test::add_frame(s, {.location = a, .path = "s/2", .project = same, .hash = "hs"});
        test::add_frame(s, {.location = b, .path = "s/3", .project = same, .hash = "hx"});
        test::add_frame(s, {.location = a, .path = "loose/hx", .hash = "hx"});
    });
    const SafetyOverview o = read();
    const ProjectSafety& p = project(o, "Both");
    EXPECT_EQ(p.safety, PROTECTED);
    EXPECT_EQ(p.files, 2);
    EXPECT_EQ(p.verified_files, 2);
    EXPECT_EQ(p.bytes, 240);  // the larger size of each identity
    EXPECT_EQ(p.volumes, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(p.online_volumes, 2);

    const ProjectSafety& m = project(o, "Mixed");
    EXPECT_EQ(m.safety, ATTENTION);
    EXPECT_EQ(m.files, 4);  // the empty checksum counts as none
    EXPECT_EQ(m.hashed_files, 2);
    EXPECT_EQ(m.verified_files, 2);
    EXPECT_EQ(m.bytes, 7);

    const ProjectSafety& s = project(o, "SameLocation");
    EXPECT_EQ(s.files, 2);
    EXPECT_EQ(s.hashed_files, 2);
    EXPECT_EQ(s.verified_files, 0);
    EXPECT_EQ(s.safety, ATTENTION);

    // The archive is one scope: h1 and h2 are one identity each across both
    // projects, and the loose copy evidences "hx".
    EXPECT_EQ(o.archive_files, 6);
    EXPECT_EQ(o.archive_verified_files, 3);
    EXPECT_EQ(o.protected_projects(), 1);
    EXPECT_EQ(o.attention_projects(), 2);
}

TEST_F(SafetyOverviewTest, NoOnlineLocationOrSingleLocationIsCritical)
{
    db::session_scope([](db::Session& s) {
        const int64_t gone = test::add_location(s, "Gone", "vol-gone", "/gone");
        const int64_t none = test::add_location(s, "NoMount", "vol-x", std::nullopt);
        const int64_t other = test::add_location(s, "Replaced", "vol-r", "/replaced");
        const int64_t only = test::add_location(s, "Only", "vol-only", "/only");
        const int64_t off = test::add_project(s, "Offline");
        const int64_t single = test::add_project(s, "Single");
        for (int64_t loc : {gone, none, other})
            test::add_frame(s, {.location = loc, .path = "f" + std::to_string(loc), .project = off, .hash = "h"});
        test::add_frame(s, {.location = only, .path = "a", .project = single, .hash = "1"});
        test::add_frame(s, {.location = only, .path = "b", .project = single, .hash = "2"});
    });
    exists["/gone"] = false;
    probed["/replaced"] = "vol-somebody-else";
    const SafetyOverview o = read();
    const ProjectSafety& off = project(o, "Offline");
    EXPECT_EQ(off.verified_files, 1);
    EXPECT_EQ(off.online_volumes, 0);
    EXPECT_EQ(off.safety, CRITICAL);
    EXPECT_EQ(project(o, "Single").safety, CRITICAL);

    std::map<std::string, VolumeSafety> v;
    for (const auto& row : o.volumes) v[row.label] = row;
    EXPECT_EQ(v["Gone"].connected, false);
    EXPECT_EQ(v["Gone"].identity_matches, std::nullopt);
    EXPECT_EQ(v["NoMount"].connected, std::nullopt);
    EXPECT_EQ(v["Replaced"].connected, true);
    EXPECT_EQ(v["Replaced"].identity_matches, false);
    EXPECT_FALSE(v["Replaced"].online());
    EXPECT_EQ(v["Replaced"].frames, 1);  // its frames still count
    EXPECT_TRUE(v["Only"].online());
}

TEST_F(SafetyOverviewTest, VolumeFiguresCountProcessingOutputButProjectsOfRawFramesOnly)
{
    db::session_scope([](db::Session& s) {
        const int64_t a = test::add_location(s, "a-disk", "vol-a", "/a");
        test::add_location(s, "Empty", "vol-e", "/e");
        const int64_t p1 = test::add_project(s, "P1");
        const int64_t p2 = test::add_project(s, "P2");
        test::add_frame(s, {.location = a, .path = "1", .project = p1, .size = 10});
        test::add_frame(s, {.location = a, .path = "2", .project = p2, .size = 5, .origin = std::string("stack")});
        test::add_frame(s, {.location = a, .path = "3", .project = p1});
        db::ScanRoot r1;
        r1.storage_location_id = a;
        r1.relative_path = "x";
        r1.last_scanned_at = "2026-08-10T21:30:00+00:00";
        db::insert(s, r1);
        db::ScanRoot r2 = r1;
        r2.id = 0;
        r2.relative_path = "y";
        r2.last_scanned_at = "2026-09-01T01:00:00+00:00";
        db::insert(s, r2);
    });
    const SafetyOverview o = read();
    ASSERT_EQ(o.volumes.size(), 2u);
    // Binary label order: upper case first.
    EXPECT_EQ(o.volumes[0].label, "Empty");
    EXPECT_EQ(o.volumes[0].frames, 0);
    EXPECT_EQ(o.volumes[0].bytes, 0);
    EXPECT_EQ(o.volumes[0].last_scanned_at, std::nullopt);
    const VolumeSafety& a = o.volumes[1];
    EXPECT_EQ(a.frames, 3);
    EXPECT_EQ(a.bytes, 15);
    EXPECT_EQ(a.projects, 1);
    EXPECT_EQ(a.last_scanned_at, "2026-09-01T01:00:00+00:00");
    // The project of the processing output alone holds no raw frame.
    ASSERT_EQ(o.projects.size(), 1u);
    EXPECT_EQ(o.projects[0].name, "P1");
}

TEST_F(SafetyOverviewTest, MostUrgentFirstThenCaseFoldedName)
{
    db::session_scope([](db::Session& s) {
        const int64_t a = test::add_location(s, "A", "vol-a", "/a");
        const int64_t b = test::add_location(s, "B", "vol-b", "/b");
        const int64_t m31 = test::add_project(s, "m31");
        const int64_t m33 = test::add_project(s, "M33");
        const int64_t andromeda = test::add_project(s, "Andromeda");
        test::add_frame(s, {.location = a, .path = "1", .project = m31, .hash = "x"});
        test::add_frame(s, {.location = a, .path = "2", .project = m33, .hash = "y"});
        test::add_frame(s, {.location = b, .path = "3", .project = m33, .hash = "y"});
        test::add_frame(s, {.location = a, .path = "4", .project = andromeda});
    });
    const SafetyOverview o = read();
    std::vector<std::string> names;
    for (const auto& p : o.projects) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Andromeda", "m31", "M33"}));
}

TEST_F(SafetyOverviewTest, TwoLocationsSharingALabelCountTwice)
{
    db::session_scope([](db::Session& s) {
        const int64_t a = test::add_location(s, "Backup", "vol-a", "/a");
        const int64_t b = test::add_location(s, "Backup", "vol-b", "/b");
        const int64_t p = test::add_project(s, "P");
        test::add_frame(s, {.location = a, .path = "1", .project = p, .hash = "x"});
        test::add_frame(s, {.location = b, .path = "1", .project = p, .hash = "x"});
    });
    const SafetyOverview o = read();
    ASSERT_EQ(o.projects.size(), 1u);
    EXPECT_EQ(o.projects[0].volume_count(), 2);
    EXPECT_EQ(o.projects[0].volumes, (std::vector<std::string>{"Backup"}));
    EXPECT_EQ(o.projects[0].safety, PROTECTED);
}

TEST_F(SafetyOverviewTest, EmptyCatalogue)
{
    const SafetyOverview o = read();
    EXPECT_TRUE(o.volumes.empty());
    EXPECT_TRUE(o.projects.empty());
    EXPECT_EQ(o.archive_files, 0);
    EXPECT_EQ(o.archive_verified_files, 0);
}

TEST(IdentitySummary, SizesAndLocations)
{
    const IdentitySummary s = identity_summary({{1, 1, std::string("h"), 100},
                                                {2, 1, std::string("h"), 120},
                                                {3, 2, std::nullopt, std::nullopt},
                                                {4, 2, std::string(""), 9}});
    EXPECT_EQ(s, (IdentitySummary{3, 1, 0, 129}));
}

// The built-in probes on real folders.
TEST(Availability, RealFolders)
{
    test::TempDataHome home;
    const std::filesystem::path present = home.root() / "disk";
    std::filesystem::create_directories(present);
    const std::string own_id = volumes::volume_info(present.string()).volume_id;
    struct Case {
        const char* name;
        std::optional<std::string> mount;
        std::string stored_id;
        Availability expected;
    };
    const std::vector<Case> cases{
        {"NoMount", std::nullopt, own_id, {std::nullopt, std::nullopt}},
        {"EmptyMount", std::string(), own_id, {std::nullopt, std::nullopt}},
        {"Removed", (home.root() / "unplugged").string(), own_id, {false, std::nullopt}},
        {"BelowAFile", (home.root() / "disk" / "file" / "x").string(), own_id, {false, std::nullopt}},
        {"SameVolume", present.string(), own_id, {true, true}},
        // An empty mount folder left by an unplugged disk: another volume.
        {"AnotherVolume", present.string(), "vol-another-device", {true, false}},
    };
    test::write_file(home.root() / "disk" / "file", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::StorageLocation l;
        l.volume_id = c.stored_id;
        l.last_known_mount = c.mount;
        EXPECT_EQ(availability(l), c.expected);
    }
    db::StorageLocation l;
    l.volume_id = own_id;
    l.last_known_mount = present.string();
    // A probe that fails leaves the identity unknown.
    EXPECT_EQ(availability(l, {}, [](const std::string&) -> std::optional<std::string> { throw OSError("gone"); }),
              (Availability{true, std::nullopt}));
}

TEST(Availability, AccessDeniedFailsTheSnapshot)
{
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions are not enforced";
    test::TempDataHome home;
    const auto closed = home.root() / "closed";
    std::filesystem::create_directories(closed / "inner");
    ::chmod(closed.c_str(), 0);
    db::StorageLocation l;
    l.volume_id = "x";
    l.last_known_mount = (closed / "inner").string();
    EXPECT_THROW(availability(l), OSError);
    ::chmod(closed.c_str(), 0755);
}

}  // namespace
