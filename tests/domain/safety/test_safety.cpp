/*
 * Checks how well the catalogue's files are covered by copies on separate locations, per volume,
 * per project and for the archive as a whole. Frames with the same checksum form one identity, a
 * frame without one stands alone, and an identity counts as verified when it lies on at least two
 * locations. Most tests write a small catalogue, take a snapshot through read with simulated
 * mounts, and compare figures worked out by hand. A second, plain calculation of the same rules
 * then judges random catalogues, and the last tests use the built-in probes on real folders.
 */
#include "base/errors.h"
#include "base/text.h"
#include "domain/ingest/copy_sets.h"
#include "domain/ingest/volumes.h"
#include "domain/safety/safety.h"
#include "safety_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace keldary;
using namespace keldary::safety;
using test::FrameSpec;

namespace {

// Lets a test unplug a disk or swap it for another by filling two maps, with no real mounts
// involved.
class SafetyOverviewTest : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Every mount exists and is the stored volume unless listed otherwise.
    std::map<std::string, bool> exists;
    // A path not listed answers with its stored volume; a listed one answers with the given id, or
    // with nothing when its identity cannot be told.
    std::map<std::string, std::optional<std::string>> probed;

    SafetyOverview read()
    {
        return db::session_scope([&](db::Session& s) {
            return overview(
                s, [&](const std::string& p) { return exists.count(p) ? exists[p] : true; },
                [&](const std::string& p) -> std::optional<std::string> {
                    if (probed.count(p)) return probed[p];
                    // Mount "/a" answers "vol-a", so a location is online by default only if a
                    // test names its volume id after its mount in this way.
                    return "vol-" + p.substr(1);
                });
        });
    }
};

// The reference points into the given overview, which must outlive it. The first project of that
// name is returned, and a missing one throws so that the test fails with the name.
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
            // The second copy is larger on purpose: an identity takes its greatest size, so the
            // project has 2 x 120 = 240 bytes, neither 200 nor 440.
            test::add_frame(s, {.location = b, .path = std::string("y/") + h, .project = both, .hash = h, .size = 120});
            test::add_frame(s, {.location = a, .path = std::string("m/") + h, .project = mixed, .hash = h});
            test::add_frame(s, {.location = b, .path = std::string("n/") + h, .project = mixed, .hash = h});
        }
        // No checksum here and an empty one on the next row: each of the two is a file of its own
        // that can never be verified.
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
    // Verified counts identities and not rows: four frames, two checksums, two verified files.
    EXPECT_EQ(p.verified_files, 2);
    EXPECT_EQ(p.bytes, 240);  // the larger size of each identity
    EXPECT_EQ(p.volumes, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(p.online_volumes, 2);

    const ProjectSafety& m = project(o, "Mixed");
    // Both hashed files are verified, but two of the four have no checksum, and that is enough to
    // withhold PROTECTED.
    EXPECT_EQ(m.safety, ATTENTION);
    EXPECT_EQ(m.files, 4);  // the empty checksum counts as none
    EXPECT_EQ(m.hashed_files, 2);
    EXPECT_EQ(m.verified_files, 2);
    EXPECT_EQ(m.bytes, 7);

    const ProjectSafety& s = project(o, "SameLocation");
    EXPECT_EQ(s.files, 2);
    EXPECT_EQ(s.hashed_files, 2);
    // "hs" lies twice on A and "hx" only on B within this project; the loose copy on A belongs to
    // no project. The project does span two online locations, which makes it ATTENTION and not
    // CRITICAL.
    EXPECT_EQ(s.verified_files, 0);
    EXPECT_EQ(s.safety, ATTENTION);

    // The archive is one scope: h1 and h2 are one identity each across both
    // projects, and the loose copy evidences "hx".
    EXPECT_EQ(o.archive_files, 6);
    EXPECT_EQ(o.archive_verified_files, 3);
    EXPECT_EQ(o.protected_projects(), 1);
    EXPECT_EQ(o.attention_projects(), 2);
}

// A verified backup scanned in as a second location is evidence, never more
// raw files: a project's and the archive's file counts and sizes stay what
// they were, while the backup's own volume row counts what it holds.
TEST_F(SafetyOverviewTest, ABackupScannedInAddsEvidenceButNoFiles)
{
    int64_t a = 0, b = 0, p = 0;
    db::session_scope([&](db::Session& s) {
        a = test::add_location(s, "A", "vol-a", "/a");
        b = test::add_location(s, "B", "vol-b", "/b");
        p = test::add_project(s, "P");
        for (const char* h : {"h1", "h2", "h3"})
            test::add_frame(s, {.location = a, .path = std::string("x/") + h, .project = p, .hash = h, .size = 100});
        test::add_frame(s, {.location = a, .path = "x/flat", .project = p, .hash = "hf", .size = 10, .type = "flat"});
    });
    const SafetyOverview before = read();
    const ProjectSafety first = project(before, "P");
    EXPECT_EQ(first.files, 4);
    // Three lights of 100 and a flat of 10. Nothing is verified yet because a single location
    // holds them all.
    EXPECT_EQ(first.bytes, 310);
    EXPECT_EQ(first.verified_files, 0);

    db::session_scope([&](db::Session& s) {
        // The copies have other paths but the same checksums, and the checksum alone ties them to
        // their originals.
        for (const char* h : {"h1", "h2", "h3"})
            test::add_frame(
                s, {.location = b, .path = std::string("backup/x/") + h, .project = p, .hash = h, .size = 100});
        test::add_frame(
            s, {.location = b, .path = "backup/x/flat", .project = p, .hash = "hf", .size = 10, .type = "flat"});
    });
    const SafetyOverview after = read();
    const ProjectSafety& backed = project(after, "P");
    EXPECT_EQ(backed.files, first.files);
    EXPECT_EQ(backed.bytes, first.bytes);
    EXPECT_EQ(backed.hashed_files, first.files);
    EXPECT_EQ(backed.verified_files, first.files);
    EXPECT_EQ(backed.safety, PROTECTED);
    EXPECT_EQ(after.archive_files, before.archive_files);
    // All four identities now lie on both A and B, the flat included.
    EXPECT_EQ(after.archive_verified_files, 4);
    ASSERT_EQ(after.volumes.size(), 2u);
    for (const auto& v : after.volumes) {
        SCOPED_TRACE(v.label);
        // Volume rows count files as stored, without merging identities, so each disk shows its
        // own 4 frames and 310 bytes.
        EXPECT_EQ(v.frames, 4);
        EXPECT_EQ(v.bytes, 310);
        EXPECT_EQ(v.projects, 1);
    }
}

// A verified backup scanned in without checksums: the catalogue holds the
// SHA-256 the backup run verified for each file it wrote, and that is the
// file's identity until one is computed. Evidence still needs two locations.
TEST_F(SafetyOverviewTest, ABackupScannedInWithoutChecksumsIsKnownByWhatItsRunVerified)
{
    struct Case {
        const char* name;
        bool own_disk;          // the backup lies on the originals' location
        bool originals_hashed;  // the originals were scanned with checksums
        bool recorded;          // the backup run's files are recorded
        int64_t files, hashed, verified, archive_files;
        const char* safety;
    };
    // In the first two rows the recorded checksums join copies to originals, giving 3 files; only
    // the second drive adds a second location. In the last two, one side has no checksum at all,
    // so 3 originals and 3 copies stay apart as 6 files with 3 hashed.
    const Case cases[] = {
        {"second drive", false, true, true, 3, 3, 3, 3, PROTECTED},
        {"archive's own disk", true, true, true, 3, 3, 0, 3, CRITICAL},
        {"files no backup run wrote", false, true, false, 6, 3, 0, 6, ATTENTION},
        // The run's checksum names the copy; the unhashed original is another file.
        {"originals without checksums", false, false, true, 6, 3, 0, 6, ATTENTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data home, so the frames of one are not counted in the
        // next.
        test::TempDataHome fresh;
        db::session_scope([&](db::Session& s) {
            const int64_t a = test::add_location(s, "A", "vol-a", "/a");
            // On the archive's own disk both names refer to one location, so no identity can reach
            // two.
            const int64_t b = c.own_disk ? a : test::add_location(s, "B", "vol-b", "/b");
            const int64_t p = test::add_project(s, "P");
            std::vector<hygiene::BackupFile> written;
            for (const char* h : {"h1", "h2", "h3"}) {
                FrameSpec original{.location = a, .path = std::string("x/") + h, .project = p, .size = 100};
                if (c.originals_hashed) original.hash = h;
                test::add_frame(s, original);
                const std::string copy = std::string("backup/x/") + h;
                // The record names the file by volume id and path, the same pair under which the
                // copy is catalogued below.
                if (c.recorded) written.push_back({c.own_disk ? "vol-a" : "vol-b", copy, h});
                // The copy's own row is left without a checksum in each case, so any checksum
                // counted for it comes from the record.
                test::add_frame(s, {.location = b, .path = copy, .project = p, .size = 100});
            }
            hygiene::remember_backup_files(s, written);
        });
        const SafetyOverview o = read();
        const ProjectSafety& row = project(o, "P");
        EXPECT_EQ(row.files, c.files);
        EXPECT_EQ(row.hashed_files, c.hashed);
        EXPECT_EQ(row.verified_files, c.verified);
        // Every frame is 100 bytes, so the project's size follows the number of identities and not
        // the number of rows.
        EXPECT_EQ(row.bytes, 100 * c.files);
        EXPECT_EQ(row.safety, c.safety);
        EXPECT_EQ(o.archive_files, c.archive_files);
        EXPECT_EQ(o.archive_verified_files, c.verified);
    }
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
        // One checksum on three locations, none of which will be online: gone, without a mount,
        // and mounted with a different volume.
        for (int64_t loc : {gone, none, other})
            test::add_frame(s, {.location = loc, .path = "f" + std::to_string(loc), .project = off, .hash = "h"});
        test::add_frame(s, {.location = only, .path = "a", .project = single, .hash = "1"});
        test::add_frame(s, {.location = only, .path = "b", .project = single, .hash = "2"});
    });
    exists["/gone"] = false;
    probed["/replaced"] = "vol-somebody-else";
    const SafetyOverview o = read();
    const ProjectSafety& off = project(o, "Offline");
    // Evidence does not need a connected disk. The file still counts as verified, and the project
    // is critical only because no location is online.
    EXPECT_EQ(off.verified_files, 1);
    EXPECT_EQ(off.online_volumes, 0);
    EXPECT_EQ(off.safety, CRITICAL);
    // Both files are hashed and their disk is online, but one location is not enough.
    EXPECT_EQ(project(o, "Single").safety, CRITICAL);

    std::map<std::string, VolumeSafety> v;
    for (const auto& row : o.volumes) v[row.label] = row;
    EXPECT_EQ(v["Gone"].connected, false);
    // With the mount missing there is nothing to identify, so the match is unknown and not false.
    EXPECT_EQ(v["Gone"].identity_matches, std::nullopt);
    // Without a stored mount even the connection is unknown, which differs from a mount that was
    // looked for and not found.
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
        // The origin marks this frame as processing output: it adds to the volume's frames and
        // bytes, but P2 does not count as a project there.
        test::add_frame(s, {.location = a, .path = "2", .project = p2, .size = 5, .origin = std::string("stack")});
        // An absent size adds nothing, so the volume's bytes are 10 + 5 = 15 over three frames.
        test::add_frame(s, {.location = a, .path = "3", .project = p1});
        db::ScanRoot r1;
        r1.storage_location_id = a;
        r1.relative_path = "x";
        r1.last_scanned_at = "2026-08-10T21:30:00+00:00";
        db::insert(s, r1);
        db::ScanRoot r2 = r1;
        // The copied struct still carries the first row's id; it is cleared so that the insert
        // makes a second row.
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
    // The volume shows the latest scan among its roots.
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
    // Andromeda and m31 each sit on one location and are critical, so they precede the protected
    // M33. A plain byte order of names would have put M33 ahead of m31.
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
    // The count goes by location id while the labels are a list without repeats, so two disks
    // named "Backup" count as 2 and show one name.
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

// The snapshot read straight from the rules, over the frames as written.
struct Written {
    // The id add_frame returned, kept beside the spec because frames without a checksum are
    // identified by it.
    int64_t id;
    FrameSpec spec;
};

// A deliberately simple second calculation to compare the real overview with. Volumes are worked
// out first, since the project rows need to know which locations are online and what they are
// called. The locations must be passed in label order, because the volume rows keep the order
// given.
SafetyOverview by_the_rules(const std::vector<std::tuple<int64_t, std::string, Availability>>& locations,
                            const std::map<int64_t, std::pair<std::string, std::string>>& projects,
                            const std::vector<Written>& frames)
{
    struct Identity {
        std::set<int64_t> locations;
        int64_t size = 0;
        bool hashed = false;
    };
    const auto summarise = [](const std::vector<const Written*>& rows) {
        std::map<std::string, Identity> identities;
        for (const Written* w : rows) {
            const bool hashed = w->spec.hash && !w->spec.hash->empty();
            // The prefixes keep the two kinds of key apart: checksum "7" becomes "h7" and frame 7
            // without a checksum becomes "i7".
            Identity& i = identities[hashed ? "h" + *w->spec.hash : "i" + std::to_string(w->id)];
            i.locations.insert(w->spec.location);
            i.size = std::max(i.size, w->spec.size.value_or(0));
            i.hashed = hashed;
        }
        IdentitySummary s;
        for (const auto& [key, i] : identities) {
            ++s.files;
            s.bytes += i.size;
            if (i.hashed) ++s.hashed_files;
            // Rows on the same location collapse in the set, so two entries for one disk do not
            // make evidence.
            if (i.hashed && i.locations.size() >= 2) ++s.verified_files;
        }
        return s;
    };
    SafetyOverview o;
    std::map<int64_t, bool> online;
    std::map<int64_t, std::string> labels;
    for (const auto& [id, label, a] : locations) {
        VolumeSafety v;
        v.location_id = id;
        v.label = label;
        v.mount = "/" + label;
        v.connected = a.connected;
        v.identity_matches = a.identity_matches;
        std::set<int64_t> raw_projects;
        for (const Written& w : frames) {
            if (w.spec.location != id) continue;
            // Volume figures include processing output; only the project count below leaves it
            // out.
            ++v.frames;
            v.bytes += w.spec.size.value_or(0);
            if (!w.spec.origin && w.spec.project) raw_projects.insert(*w.spec.project);
        }
        v.projects = int64_t(raw_projects.size());
        online[id] = v.online();
        labels[id] = label;
        o.volumes.push_back(v);
    }
    std::vector<const Written*> raw;
    std::map<int64_t, std::vector<const Written*>> by_project;
    for (const Written& w : frames) {
        if (w.spec.origin) continue;
        // Frames outside a project still belong to the archive's total. The pointers refer to the
        // caller's vector, which stays unchanged here.
        raw.push_back(&w);
        if (w.spec.project) by_project[*w.spec.project].push_back(&w);
    }
    std::vector<std::pair<std::pair<std::string, int64_t>, ProjectSafety>> rows;
    for (const auto& [project_id, rows_of] : by_project) {
        ProjectSafety p;
        p.project_id = project_id;
        p.name = projects.at(project_id).first;
        p.status = projects.at(project_id).second;
        const IdentitySummary s = summarise(rows_of);
        p.files = s.files;
        p.hashed_files = s.hashed_files;
        p.verified_files = s.verified_files;
        p.bytes = s.bytes;
        std::set<int64_t> ids;
        // The project's lowest raw frame id is kept as the tie-break between projects that share a
        // name.
        int64_t first = rows_of.front()->id;
        for (const Written* w : rows_of) {
            ids.insert(w->spec.location);
            first = std::min(first, w->id);
        }
        p.volume_ids.assign(ids.begin(), ids.end());
        std::vector<std::string> names;
        for (int64_t id : ids) {
            if (std::find(names.begin(), names.end(), labels[id]) == names.end()) names.push_back(labels[id]);
            if (online[id]) ++p.online_volumes;
        }
        // Names were gathered by location id, and the stable sort keeps that order for labels that
        // differ only in case.
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return casefold(a) < casefold(b); });
        p.volumes = names;
        // Tested first, so a project with every file verified is still critical when none of its
        // locations is online.
        if (p.online_volumes == 0 || ids.size() < 2)
            p.safety = CRITICAL;
        else if (p.files > 0 && p.hashed_files == p.files && p.verified_files == p.files)
            p.safety = PROTECTED;
        else
            p.safety = ATTENTION;
        rows.push_back({{p.name, first}, p});
    }
    // Exact name and lowest frame id settle the order first. The stable sort after it ranks by
    // urgency and folded name and leaves ties as they were, so "M31" stays ahead of "m31" and two
    // projects named "M31" stand by their first frame.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        const int ra = urgency_rank(a.second.safety), rb = urgency_rank(b.second.safety);
        if (ra != rb) return ra < rb;
        return casefold(a.second.name) < casefold(b.second.name);
    });
    for (auto& r : rows) o.projects.push_back(r.second);
    // Calculated over all raw frames and not summed from the projects, since a checksum shared by
    // two projects is one file in the archive.
    const IdentitySummary archive = summarise(raw);
    o.archive_files = archive.files;
    o.archive_verified_files = archive.verified_files;
    return o;
}

// Random catalogues: checksums shared within and across projects and
// locations, empty and absent checksums and sizes, processing output, frames
// outside projects, and projects sharing a name or differing only in case
// (their rows interleave by frame id).
TEST_F(SafetyOverviewTest, RandomCataloguesGiveWhatTheRulesGive)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The standard fixes this generator's output, and pick uses a plain remainder instead of a
        // library distribution, so a failing seed gives the same catalogue everywhere.
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        std::vector<std::tuple<int64_t, std::string, Availability>> locations;
        std::map<int64_t, std::pair<std::string, std::string>> projects;
        std::vector<Written> frames;
        db::session_scope([&](db::Session& s) {
            // The loop shares one data home, so each seed first clears the last one's rows, frames
            // ahead of the projects and locations they refer to.
            s.exec("DELETE FROM frame");
            s.exec("DELETE FROM project");
            s.exec("DELETE FROM storage_location");
            // a, b online; c missing; d holds another volume; E unknown.
            const std::vector<std::pair<std::string, Availability>> volumes = {{"a", {true, true}},
                                                                               {"b", {true, true}},
                                                                               {"c", {false, std::nullopt}},
                                                                               {"d", {true, false}},
                                                                               {"E", {true, std::nullopt}}};
            for (const auto& [label, a] : volumes)
                locations.emplace_back(test::add_location(s, label, "vol-" + label, "/" + label), label, a);
            // Byte order puts "E" before "a", although E was added last, so label order and id
            // order differ here.
            std::sort(locations.begin(), locations.end(),
                      [](const auto& x, const auto& y) { return std::get<1>(x) < std::get<1>(y); });
            // Repeated and case-variant names exercise the tie-breaks, which need projects that
            // are equal in urgency and folded name.
            const std::vector<std::string> names = {"M31", "m31", "M31", "Veil", "Andromeda", "veil", "Rosette"};
            std::vector<int64_t> project_ids;
            for (const auto& name : names) {
                const std::string status = pick(2) ? "active" : "archived";
                project_ids.push_back(test::add_project(s, name, status));
                projects[project_ids.back()] = {name, status};
            }
            // Between 150 and 299 frames.
            const int count = 150 + pick(150);
            for (int i = 0; i < count; ++i) {
                FrameSpec spec;
                spec.location = std::get<0>(locations[size_t(pick(int(locations.size())))]);
                spec.path = "f" + std::to_string(i);
                if (pick(6)) spec.project = project_ids[size_t(pick(int(project_ids.size())))];
                // Of ten outcomes, 0 gives an empty checksum, 1 to 6 one of sixty shared values,
                // and 7 to 9 none at all.
                const int h = pick(10);
                if (h == 0)
                    spec.hash = "";
                else if (h < 7)
                    spec.hash = "sum" + std::to_string(pick(60));
                if (pick(8)) spec.size = int64_t(pick(5000));
                // About one frame in seven is processing output, which has to stay out of the
                // project and archive figures.
                if (!pick(7)) spec.origin = "stack";
                spec.type = pick(4) ? "light" : "flat";
                frames.push_back({test::add_frame(s, spec), spec});
            }
            // Ids far beyond the frame count, as a long-lived catalogue has
            // them: identities are then looked up by id another way.
            if (seed > 4) {
                constexpr int64_t spread = 100003;
                s.execute("UPDATE frame SET id = id * ?", spread);
                // The written ids are scaled along with the rows, because the comparison uses them
                // as keys and tie-breaks. Multiplying keeps their relative order.
                for (Written& w : frames) w.id *= spread;
            }
        });
        // These answers must agree with the availabilities listed above: c not mounted, d holding
        // another volume, E with no identity to read. The other two use the defaults.
        exists["/c"] = false;
        probed["/d"] = "other";
        probed["/E"] = std::nullopt;
        // The whole snapshots are compared, so the order of the rows counts as well as the
        // figures.
        EXPECT_EQ(read(), by_the_rules(locations, projects, frames));
    }
}

TEST(IdentitySummary, SizesAndLocations)
{
    // The two "h" rows merge at their larger size, 120; the row with neither checksum nor size
    // adds 0, and the one with an empty checksum adds 9. That makes 3 files, 1 hashed, and 129
    // bytes. None is verified, since both "h" rows are on location 1.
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
    // Read from the folder itself, so the matching case holds on whatever disk the tests run.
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
    // Makes "disk/file" a regular file, so the BelowAFile path runs through something that is not
    // a folder. That must count as not connected and not as an error.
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
    // Root may enter the folder whatever its mode, so the denial this test relies on would not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions are not enforced";
    test::TempDataHome home;
    const auto closed = home.root() / "closed";
    std::filesystem::create_directories(closed / "inner");
    ::chmod(closed.c_str(), 0);
    db::StorageLocation l;
    l.volume_id = "x";
    // The mount lies below the closed folder, so looking it up is refused before anyone can tell
    // whether it exists. Reporting that as not connected would pass a permission problem off as an
    // unplugged disk.
    l.last_known_mount = (closed / "inner").string();
    // A failed expectation does not end the test, so the mode is put back either way and the
    // temporary home can be removed.
    EXPECT_THROW(availability(l), OSError);
    ::chmod(closed.c_str(), 0755);
}

}  // namespace
