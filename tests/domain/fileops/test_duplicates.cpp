// Duplicate groups: which frames are one file on one volume, which copy stays,
// and that the hygiene findings name the very copy the clean-up keeps.
#include "domain/fileops/duplicates.h"

#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/hygiene.h"
#include "support/test_support.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <map>

using namespace keldary;
using namespace keldary::file_ops::duplicates;

namespace {

// Works on catalogue rows alone: no file is written, so grouping is decided by location, checksum
// and path as stored. gtest builds a new fixture for each test.
class DuplicateGroups : public ::testing::Test {
protected:
    test::TempDataHome home;

    int64_t location(const std::string& label, const std::string& volume_id)
    {
        return db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = label;
            loc.volume_id = volume_id;
            db::insert(s, loc);
            return loc.id;
        });
    }

    // An absent hash and an absent size are both legal here, because the tests need rows that were
    // never hashed or measured.
    int64_t frame(int64_t loc, const std::string& path, std::optional<std::string> hash,
                  std::optional<int64_t> size = 100, const std::string& type = "light")
    {
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = loc;
            f.relative_path = path;
            f.frame_type = type;
            f.file_hash = hash;
            f.file_size_bytes = size;
            db::insert(s, f);
            return f.id;
        });
    }

    std::vector<DuplicateGroup> all()
    {
        return db::session_scope([](db::Session& s) { return groups(s); });
    }
};

TEST_F(DuplicateGroups, OneFileOnOneVolumeWithTheFirstPathKept)
{
    const int64_t a = location("Archive", "vol-a");
    const int64_t b = location("Backup", "vol-b");
    const std::string h(64, '1');
    // The sizes differ under one hash so that the total shows which rows were counted: B.fits with
    // 20 stays, leaving 30 for b.fits and 0 for the row without a size. Counting the kept copy too
    // would give 50.
    frame(a, "night/b.fits", h, 30);
    frame(a, "night/B.fits", h, 20);  // upper case sorts first in code-point order
    // Another frame type on the same location with the same hash still joins the group, which is
    // why three copies are expected.
    frame(a, "night/a.fits", h, std::nullopt, "master");
    frame(b, "copy/a.fits", h, 999);       // another volume: a backup, not a duplicate
    const std::string once_each(64, '2');  // one copy on each volume: no group anywhere
    frame(a, "solo/x.fits", once_each);
    frame(b, "solo/x.fits", once_each);
    frame(a, "loose/1.fits", std::nullopt);  // no hash: never grouped
    frame(a, "loose/2.fits", std::nullopt);

    const auto found = all();
    ASSERT_EQ(found.size(), 1u);
    const DuplicateGroup& g = found[0];
    // The key is the location's id, a bar and the checksum, so one content on two volumes has two
    // different keys.
    EXPECT_EQ(g.key, std::to_string(a) + "|" + h);
    EXPECT_EQ(g.key, group_key(a, h));
    EXPECT_EQ(g.volume, "Archive");
    EXPECT_EQ(g.kept, "night/B.fits");
    EXPECT_EQ(g.copies, 3);
    EXPECT_EQ(g.files, 2);
    EXPECT_EQ(g.bytes, 30);  // surplus only; an absent size counts 0
}

TEST_F(DuplicateGroups, OrderedByBytesThenVolumeThenKept)
{
    const int64_t x = location("", "vol-x");  // no label: the volume id
    const int64_t y = location("", "");       // neither: "?"
    const int64_t z = location("Zeta", "vol-z");
    struct Row {
        int64_t loc;
        std::string path;
        char hash;
        int64_t size;
    };
    // Each hash has two rows, so a group's surplus is the size of one row: 50 for hash 2 and 10
    // for the others. d2 is inserted before d1 to show that the kept path does not follow
    // insertion order.
    for (const Row& r : std::vector<Row>{{x, "a1", '1', 10},
                                         {x, "a2", '1', 10},
                                         {y, "b1", '2', 50},
                                         {y, "b2", '2', 50},
                                         {z, "c1", '3', 10},
                                         {z, "c2", '3', 10},
                                         {x, "d2", '4', 10},
                                         {x, "d1", '4', 10}})
        frame(r.loc, r.path, std::string(64, r.hash), r.size);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& g : all()) order.emplace_back(g.volume, g.kept);
    // The 50 bytes put "?" first. The other three tie at 10, where "Zeta" precedes "vol-x" because
    // upper case sorts first, and the two groups on vol-x are then settled by their kept paths, a1
    // before d1.
    EXPECT_EQ(order,
              (std::vector<std::pair<std::string, std::string>>{
                  {"?", "b1"}, {"Zeta", "c1"}, {"vol-x", "a1"}, {"vol-x", "d1"}}));
}

TEST_F(DuplicateGroups, HygieneFindingsNameTheKeptCopy)
{
    const int64_t a = location("A", "vol-a");
    // Four contents with three copies each. Y/ is neither the first nor the last inserted, but it
    // sorts before x/ and z/ in code-point order and so is kept.
    for (int n = 0; n < 4; ++n) {
        const std::string h(64, char('a' + n));
        frame(a, "z/" + std::to_string(n) + ".fits", h);
        frame(a, "Y/" + std::to_string(n) + ".fits", h);
        frame(a, "x/" + std::to_string(n) + ".fits", h);
    }
    std::map<std::string, std::string> kept_by_hygiene;
    const auto found = db::session_scope([](db::Session& s) { return hygiene::findings(s); });
    for (const auto& f : found)
        if (f.kind == hygiene::KIND_DUPLICATE) {
            EXPECT_NE(f.relative_path, f.related_path);
            kept_by_hygiene[f.relative_path] = *f.related_path;
        }
    // Four groups with two surplus copies each give eight findings. The map is keyed by the
    // surplus path, so a path reported twice would not raise this count.
    ASSERT_EQ(kept_by_hygiene.size(), 8u);
    for (const auto& g : all()) {
        EXPECT_EQ(g.kept.substr(0, 2), "Y/");
        const std::string n = g.kept.substr(2);
        EXPECT_EQ(kept_by_hygiene.at("x/" + n), g.kept);
        EXPECT_EQ(kept_by_hygiene.at("z/" + n), g.kept);
    }
}

// Once the archive is organised, the copy in the organised archive (below the
// organiser's root, in its project or calibration folders) is the one that
// stays, however a careless copy sorts by path; the hygiene findings name the
// same copy. Without an organised copy the first by path stays.
TEST_F(DuplicateGroups, TheOrganisedArchivesCopyStaysAndTheFindingsNameIt)
{
    // The paths and the kept copy are relative to the volume's mount, while the root is an
    // absolute path.
    struct Case {
        const char* name;
        const char* root;  // the organiser's archive root, "" for none
        std::vector<std::string> paths;
        std::string kept;
    };
    // The unorganised copy often sorts first, as "Copy of old card" does before "Projects", so
    // path order alone would pick the wrong one. In the Astro case "Astro old/Projects" sorts
    // before "Astro/Projects" because a space precedes a slash; it must still lose, since sharing
    // the letters of the root's name is not the same as lying below the root. The dark case also
    // has a trailing slash on the root.
    const std::vector<Case> cases = {
        {"organised light against a card copy that sorts first",
         "/media/me/Disk",
         {"Copy of old card/L_001.fits", "Projects/IC 1396/2024-08-25/Askar/LIGHT/Ha/L_001.fits"},
         "Projects/IC 1396/2024-08-25/Askar/LIGHT/Ha/L_001.fits"},
        {"organised dark against a loose copy",
         "/media/me/Disk/",
         {"Calibration/Cam/gain100/dark_001.fits", "Archive old/dark_001.fits"},
         "Calibration/Cam/gain100/dark_001.fits"},
        {"archive below the volume's top",
         "/media/me/Disk/Astro",
         {"Astro/Projects/M 31/L_002.fits", "Astro/Copy/L_002.fits", "Astro old/Projects/M 31/L_002.fits"},
         "Astro/Projects/M 31/L_002.fits"},
        {"two organised copies: the first of them by path",
         "/media/me/Disk",
         {"Projects/M 31/b/L_003.fits", "Card/L_003.fits", "Projects/M 31/a/L_003.fits"},
         "Projects/M 31/a/L_003.fits"},
        {"no organised copy: the first by path", "/media/me/Disk", {"z/L_004.fits", "c/L_004.fits"}, "c/L_004.fits"},
        {"no archive root: the first by path",
         "",
         {"Projects/M 31/L_005.fits", "Copy of old card/L_005.fits"},
         "Copy of old card/L_005.fits"},
        {"an archive root on another volume changes nothing",
         "/media/me/Other",
         {"Projects/M 31/L_006.fits", "Copy of old card/L_006.fits"},
         "Copy of old card/L_006.fits"},
    };
    QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
    // Removes the setting even when an assertion returns early, so the root does not leak into
    // later tests. It holds a reference to the settings object and must therefore be declared
    // after it.
    struct Forget {
        QSettings& s;
        ~Forget() { s.remove(QStringLiteral("organise/root")); }
    } forget{settings};
    // The last known mount ties the absolute root to the stored paths: /media/me/Disk/Astro is the
    // folder Astro on this volume, whereas /media/me/Other is not below the mount at all.
    const int64_t disk = db::session_scope([](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "Disk";
        loc.volume_id = "vol-disk";
        loc.last_known_mount = "/media/me/Disk";
        db::insert(s, loc);
        return loc.id;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same checksum on the same location, so rows left from the case before
        // would join this group and change its count and its kept copy.
        db::session_scope([](db::Session& s) { s.exec("DELETE FROM frame"); });
        const std::string h(64, 'e');
        for (const auto& path : c.paths) frame(disk, path, h);
        if (*c.root)
            settings.setValue(QStringLiteral("organise/root"), QString::fromUtf8(c.root));
        else
            settings.remove(QStringLiteral("organise/root"));

        // The groups are asked for without naming a root, so the setting has to be written before
        // this call.
        const auto found = all();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kept, c.kept);
        EXPECT_EQ(found[0].files, int64_t(c.paths.size()) - 1);
        const auto findings = db::session_scope([](db::Session& s) { return hygiene::configured_findings(s); });
        int64_t duplicates = 0;
        for (const auto& f : findings)
            if (f.kind == hygiene::KIND_DUPLICATE) {
                ++duplicates;
                EXPECT_EQ(f.related_path, c.kept);
                EXPECT_NE(f.relative_path, c.kept);
            }
        // Each copy except the kept one gets exactly one finding, so three paths give two.
        EXPECT_EQ(duplicates, int64_t(c.paths.size()) - 1);
    }
}

}  // namespace
