/*
 * Checks the hygiene findings: rows are written into a catalogue in a temporary data home,
 * findings() turns them into a list of problems, and summarize() reduces that list to a count per
 * kind plus a byte total. The tests read the findings by index, so they also pin the order by
 * kind, volume and path. Others cover where the calibration pool lies, how its place is read from
 * the settings, and how a finding becomes a path on disk. Locations must be inserted first,
 * because file rows carry their ids.
 */
#include "domain/ingest/hygiene.h"

#include "base/paths.h"
#include "db/models.h"
#include "domain/ingest/file_paths.h"
#include "support/test_support.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

using namespace keldary;
using namespace keldary::hygiene;
namespace fs = std::filesystem;

namespace {

class Hygiene : public ::testing::Test {
protected:
    test::TempDataHome home;

    // Takes the row by value and hands back the copy that went through the insert, so that callers
    // can read the id the database gave it.
    template <class T>
    T add(T row)
    {
        return db::session_scope([&](db::Session& s) {
            db::insert(s, row);
            return row;
        });
    }

    // The volume identity is derived from the label, "A" giving "vol-A", so two locations in one
    // test need different labels to count as different volumes. Without a mount the volume is one
    // whose place on disk is unknown.
    int64_t location(const std::string& label, std::optional<std::string> mount = std::nullopt)
    {
        db::StorageLocation loc;
        loc.label = label;
        loc.volume_id = "vol-" + label;
        loc.last_known_mount = mount;
        return add(loc).id;
    }

    // The defaults describe a frame with nothing wrong: a light without a hash, and with an empty
    // evidence list. A test changes just the value that should produce a finding.
    int64_t frame(int64_t loc, const std::string& path, const std::string& type = "light",
                  std::optional<std::string> hash = std::nullopt, int64_t size = 100)
    {
        db::Frame f;
        f.storage_location_id = loc;
        f.relative_path = path;
        f.frame_type = type;
        f.file_hash = hash;
        f.file_size_bytes = size;
        f.processing_evidence = Json::array();
        return add(f).id;
    }

    std::vector<Finding> all(const PoolPlace& pool = {})
    {
        return db::session_scope([&](db::Session& s) { return findings(s, pool); });
    }

    // Filters the full list without sorting it again, so an index into the result still reflects
    // the order findings() chose.
    std::vector<Finding> of_kind(const std::string& kind, const PoolPlace& pool = {})
    {
        std::vector<Finding> out;
        for (auto& f : all(pool))
            if (f.kind == kind) out.push_back(f);
        return out;
    }
};

TEST_F(Hygiene, AnEmptyCatalogueHasNoFindings)
{
    auto rows = all();
    EXPECT_TRUE(rows.empty());
    auto sums = summarize(rows);
    // A kind without findings must still have an entry of zero, since at() throws on a missing
    // key.
    for (const auto& k : kinds()) EXPECT_EQ(sums.at(k), 0) << k;
    EXPECT_EQ(sums.at("bytes"), 0);
    // Six kinds and the "bytes" total share one map, which makes seven entries.
    EXPECT_EQ(sums.size(), 7u);
}

TEST_F(Hygiene, DuplicatesAreCopiesOnOneVolumeOnly)
{
    int64_t a = location("A");
    int64_t b = location("B");
    std::string hash(64, 'a');
    // The three copies on A are inserted out of path order and with different sizes. The one
    // treated as the original is a/first.fits, the first by path, although it was inserted second
    // and is neither the smallest nor the largest.
    frame(a, "z/copy.fits", "light", hash, 10);
    frame(a, "a/first.fits", "light", hash, 20);
    frame(a, "m/copy.fits", "light", hash, 30);
    frame(b, "backup/first.fits", "light", hash, 40);  // a copy on another drive: a backup
    // Two frames of equal size without a hash: a missing hash must not group them as copies of
    // each other.
    frame(a, "n/unhashed.fits");
    frame(a, "o/unhashed.fits");

    auto dups = of_kind(KIND_DUPLICATE);
    ASSERT_EQ(dups.size(), 2u);
    for (const auto& d : dups) {
        EXPECT_EQ(d.volume, "A");
        EXPECT_EQ(d.related_path, "a/first.fits");
        // The count includes the original but not the copy on B: three files on A, of which two
        // are reported.
        EXPECT_EQ(d.copy_count, 3);
    }
    EXPECT_EQ(dups[0].relative_path, "m/copy.fits");
    EXPECT_EQ(dups[0].size_bytes, 30);
    EXPECT_EQ(dups[1].relative_path, "z/copy.fits");
}

TEST_F(Hygiene, EditedXisfAndUnreadable)
{
    int64_t a = location("A");
    db::Frame edited;
    edited.storage_location_id = a;
    edited.relative_path = "Exports/m31.fits";
    edited.processing_origin = "edited";
    edited.processing_evidence = Json::array({"no capture signature", "SOFTWARE=Photo editor"});
    edited.file_size_bytes = 5;
    add(edited);

    // Covers the extension in both cases and one file of another type. Only B.XISF gets a
    // described_at time, which is what the opened flag of its finding is expected to follow.
    for (auto [path, described] :
         {std::pair{"Work/a.xisf", false}, std::pair{"Work/B.XISF", true}, std::pair{"Work/c.tif", false}}) {
        db::PipelineArtifact art;
        art.storage_location_id = a;
        art.relative_path = path;
        art.file_size_bytes = 7;
        if (described) art.described_at = "2024-01-01T00:00:00+00:00";
        add(art);
    }
    db::ScanError err;
    err.storage_location_id = a;
    err.relative_path = "Bad/broken.fits";
    err.size_bytes = 11;
    err.error = "END card missing";
    add(err);

    auto rows = all();
    // One edited frame, two XISF files and one unreadable file. The .tif artifact gives no
    // finding.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, KIND_EDITED);
    EXPECT_EQ(rows[0].evidence, (std::vector<std::string>{"no capture signature", "SOFTWARE=Photo editor"}));
    EXPECT_EQ(rows[1].kind, KIND_XISF);
    // A capital B sorts before a small a, so paths are ordered by their character codes and not
    // alphabetically without regard to case.
    EXPECT_EQ(rows[1].relative_path, "Work/B.XISF");  // capitals too; by path
    EXPECT_TRUE(rows[1].opened);
    EXPECT_EQ(rows[2].relative_path, "Work/a.xisf");
    EXPECT_FALSE(rows[2].opened);
    EXPECT_EQ(rows[3].kind, KIND_UNREADABLE);
    EXPECT_EQ(rows[3].evidence, (std::vector<std::string>{"END card missing"}));
    EXPECT_EQ(rows[3].size_bytes, 11);
    auto sums = summarize(rows);
    EXPECT_EQ(sums.at(KIND_XISF), 2);
    // 5 for the edited frame, 7 for each XISF file and 11 for the unreadable one make 30. The 7
    // bytes of the .tif are left out because it is not a finding.
    EXPECT_EQ(sums.at("bytes"), 5 + 7 + 7 + 11);
}

// A frame shorter than its header declares is named with what it holds, after
// the unreadable files and before the calibrators outside the pool; an
// incomplete dark is both.
TEST_F(Hygiene, IncompleteFramesAreNamedWithWhatTheyHold)
{
    // B is created before A so that sorting by location id instead of by volume label would fail
    // the test.
    int64_t b = location("B");
    int64_t a = location("A");
    db::ScanError err;
    err.storage_location_id = a;
    err.relative_path = "Bad/broken.fits";
    err.error = "END card missing";
    add(err);
    // Writes what marks a frame as cut short: the origin "incomplete" and a sentence of evidence,
    // which the finding must pass on word for word.
    auto incomplete = [&](int64_t loc, const std::string& path, const std::string& type, const std::string& evidence) {
        db::Frame f;
        f.storage_location_id = loc;
        f.relative_path = path;
        f.frame_type = type;
        f.file_size_bytes = 2880;
        f.processing_origin = "incomplete";
        f.processing_evidence = Json::array({evidence});
        add(f);
    };
    incomplete(b, "Night/light_2.fits", "light", "the file holds 2880 of the 122880 bytes its header declares");
    incomplete(a, "Night/light_9.fits", "light", "the file holds 2880 of the 50000 bytes its header declares");
    incomplete(a, "Calibration/dark.fits", "dark", "the file holds 2880 of the 9000 bytes its header declares");
    // A whole light frame beside the incomplete ones, which must not show up in the list.
    frame(a, "Night/light_1.fits");

    auto rows = all();
    // Comparing complete tuples catches a missing row, an extra row and a wrong order in one
    // check. The dark lies below Calibration, the default pool root, so it is listed here once, as
    // incomplete.
    std::vector<std::tuple<std::string, std::string, std::string, std::vector<std::string>>> seen;
    for (const auto& f : rows) seen.emplace_back(f.kind, f.volume, f.relative_path, f.evidence);
    const decltype(seen) expected{
        {KIND_UNREADABLE, "A", "Bad/broken.fits", {"END card missing"}},
        {KIND_INCOMPLETE, "A", "Calibration/dark.fits", {"the file holds 2880 of the 9000 bytes its header declares"}},
        {KIND_INCOMPLETE, "A", "Night/light_9.fits", {"the file holds 2880 of the 50000 bytes its header declares"}},
        {KIND_INCOMPLETE, "B", "Night/light_2.fits", {"the file holds 2880 of the 122880 bytes its header declares"}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(summarize(rows).at(KIND_INCOMPLETE), 3);
    // The unreadable row was given no size and adds nothing, so the total is 3 * 2880 = 8640.
    EXPECT_EQ(summarize(rows).at("bytes"), 3 * 2880);
}

TEST_F(Hygiene, OrderIsKindThenVolumeThenPath)
{
    int64_t b = location("B");
    int64_t a = location("A");
    // None of these lies below Calibration, so all three are strays of the same kind, and the
    // order is decided by volume and then by path. B is again created and filled first.
    frame(b, "x/dark1.fits", "dark");
    frame(a, "y/bias.fits", "bias");
    frame(a, "b/dark.fits", "dark");
    auto rows = all();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].volume, "A");
    EXPECT_EQ(rows[0].relative_path, "b/dark.fits");
    EXPECT_EQ(rows[1].relative_path, "y/bias.fits");
    // For a stray, the evidence is the frame type.
    EXPECT_EQ(rows[1].evidence, (std::vector<std::string>{"bias"}));
    EXPECT_EQ(rows[2].volume, "B");
}

TEST_F(Hygiene, PoolStraysFollowThePoolRoot)
{
    int64_t a = location("A");
    frame(a, "Calibration/dark.fits", "dark");
    frame(a, "pool/Darks/dark.fits", "dark");
    frame(a, "POOL/bias.fits", "bias");
    frame(a, "Lights/light.fits", "light");
    frame(a, "Masters/master.fits", "master");

    auto paths = [&](const PoolPlace& pool) {
        std::vector<std::string> out;
        for (const auto& f : of_kind(KIND_POOL_STRAY, pool)) out.push_back(f.relative_path);
        return out;
    };
    // With the default place the pool is Calibration at the top of the volume, so its dark is in
    // order. The light and the master lie outside it too, but neither type belongs in the pool.
    EXPECT_EQ(paths({}), (std::vector<std::string>{"POOL/bias.fits", "pool/Darks/dark.fits"}));
    // The root is compared without regard to case: "Pool" covers both POOL/bias.fits and
    // pool/Darks/dark.fits. Slashes around it, as in the next check, make no difference.
    EXPECT_EQ(paths({"Pool", std::nullopt}), (std::vector<std::string>{"Calibration/dark.fits"}));
    EXPECT_EQ(paths({"/Pool/", std::nullopt}), (std::vector<std::string>{"Calibration/dark.fits"}));

    struct Case {
        std::string rule, root;
    };
    // The root is the part of the template before its first slash, with spaces trimmed. If nothing
    // is left, as with " /{camera}" or an empty template, it falls back to Calibration.
    for (const Case& c : std::vector<Case>{{"Pool/{camera}", "Pool"},
                                           {"  Pool  /{camera}", "Pool"},
                                           {" /{camera}", "Calibration"},
                                           {"", "Calibration"},
                                           {"Calibration/{camera}/gain{gain}", "Calibration"}})
        EXPECT_EQ(pool_root_from_template(c.rule), c.root) << c.rule;
}

TEST_F(Hygiene, ThePoolBelowAVolumesTopIsFoundOnItsOwnVolume)
{
    // The mounts matter here, because the archive root is an absolute path and can be matched to a
    // volume only through its last known mount.
    int64_t disk = location("Disk", std::string("/media/me/Disk"));
    int64_t other = location("Other", std::string("/media/me/Other"));
    frame(disk, "Astro/Calibration/dark.fits", "dark");
    frame(disk, "Calibration/dark.fits", "dark");   // at the top of the pool's volume: outside the pool
    frame(other, "Calibration/dark.fits", "dark");  // another volume keeps the top-of-volume pool
    frame(other, "Astro/Calibration/dark.fits", "dark");

    // Taking the mount /media/me/Disk off the archive root leaves Astro, so on Disk the pool is
    // Astro/Calibration. Other does not hold the archive root and keeps Calibration at its top,
    // which makes the opposite file the stray there.
    auto strays = of_kind(KIND_POOL_STRAY, {"Calibration", std::string("/media/me/Disk/Astro/")});
    ASSERT_EQ(strays.size(), 2u);
    EXPECT_EQ(strays[0].volume, "Disk");
    EXPECT_EQ(strays[0].relative_path, "Calibration/dark.fits");
    EXPECT_EQ(strays[1].volume, "Other");
    EXPECT_EQ(strays[1].relative_path, "Astro/Calibration/dark.fits");

    // An archive root on no catalogued volume changes nothing.
    EXPECT_EQ(of_kind(KIND_POOL_STRAY, {"Calibration", std::string("/elsewhere/Astro")}).size(), 2u);
    // Again two strays, but not the same two: with the pool at the top of both volumes, the darks
    // below Astro/Calibration are the ones outside it.
    EXPECT_EQ(of_kind(KIND_POOL_STRAY, {}).size(), 2u);
}

TEST_F(Hygiene, ConfiguredPoolReadsTheOrganiserSettings)
{
    // Must name the same organisation and application as the code under test, because the values
    // are passed through the stored settings. Both keys are removed first so that the defaults are
    // what is read.
    QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
    settings.remove(QString::fromLatin1(file_ops::POOL_TEMPLATE_SETTING));
    settings.remove(QStringLiteral("organise/root"));
    EXPECT_EQ(configured_pool().pool_root, "Calibration");
    EXPECT_FALSE(configured_pool().archive_root);

    settings.setValue(QString::fromLatin1(file_ops::POOL_TEMPLATE_SETTING), QStringLiteral("Pool/{camera}"));
    // The spaces around the path must be gone when it is read back.
    settings.setValue(QStringLiteral("organise/root"), QStringLiteral("  /media/me/Disk/Astro "));
    EXPECT_EQ(configured_pool().pool_root, "Pool");
    EXPECT_EQ(configured_pool().archive_root, "/media/me/Disk/Astro");
    // Nothing stands before the slash once the space is trimmed, so the default root is used.
    settings.setValue(QString::fromLatin1(file_ops::POOL_TEMPLATE_SETTING), QStringLiteral(" /x"));
    EXPECT_EQ(configured_pool().pool_root, "Calibration");
    // Stored settings outlive this object, so the keys are removed again to keep them from
    // reaching later tests.
    settings.remove(QString::fromLatin1(file_ops::POOL_TEMPLATE_SETTING));
    settings.remove(QStringLiteral("organise/root"));
}

TEST_F(Hygiene, ResolvePathSaysWhyNot)
{
    // The temporary folder may itself be reached through a link. Resolving it first lets the path
    // be compared as plain text further down.
    fs::path mount = fs::canonical(home.root()) / "vol";
    fs::create_directories(mount / "Darks");
    int64_t mounted = location("M", mount.string());
    // U has a recorded mount whose folder was never created, while N has no recorded mount at all.
    // The two must give different reasons.
    int64_t unplugged = location("U", (mount.parent_path() / "gone").string());
    int64_t unknown = location("N");

    // Yields a pair: the path if the file's folder is there, otherwise the reason why not.
    auto resolve = [&](std::optional<int64_t> loc, const std::string& path) {
        Finding f;
        f.kind = KIND_POOL_STRAY;
        f.location_id = loc;
        f.relative_path = path;
        return db::session_scope([&](db::Session& s) { return resolve_path(s, f); });
    };
    auto [p1, r1] = resolve(mounted, "Darks/deleted.fits");  // the file itself need not exist
    EXPECT_EQ(p1, (mount / "Darks/deleted.fits").string());
    EXPECT_FALSE(r1);
    EXPECT_EQ(resolve(mounted, "Missing/x.fits").second, "the folder this file was in is not currently there");
    EXPECT_EQ(resolve(unplugged, "Darks/x.fits").second, "the folder this file was in is not currently there");
    EXPECT_EQ(resolve(unknown, "Darks/x.fits").second, "the volume is not currently mounted");
    // An id without a storage location row is answered like an unmounted volume and does not
    // throw.
    EXPECT_EQ(resolve(9999, "Darks/x.fits").second, "the volume is not currently mounted");
    EXPECT_EQ(resolve(std::nullopt, "Darks/x.fits").second, "the finding names no volume");
}

TEST_F(Hygiene, AFileThatReadsAgainLeavesTheUnreadableList)
{
    int64_t a = location("A");
    db::ScanError err;
    err.storage_location_id = a;
    err.relative_path = "x.fits";
    err.error = "bad";
    // The returned row replaces the local one because the delete below needs its id.
    err = add(err);
    EXPECT_EQ(of_kind(KIND_UNREADABLE).size(), 1u);
    // Deleting the row is enough for the finding to go, as findings() works from the current rows
    // on each call.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM scan_error WHERE id = ?", err.id); });
    EXPECT_TRUE(of_kind(KIND_UNREADABLE).empty());
}

}  // namespace
