/*
 * Checks the path and volume rules that catalogued paths rest on. Most tests feed fixed texts to
 * the functions, so Windows and POSIX forms are both covered on any platform. Paths are first
 * brought to one canonical form, then compared by component, cut at the anchor of their volume and
 * joined to a volume identity. The last two tests go further: one describes a real temporary
 * folder, the other stores volumes in a database and finds them again by identity.
 */
#include "domain/ingest/volumes.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

using namespace keldary;
using namespace keldary::volumes;

// The canonical form uses single forward slashes, with no leading or trailing one and no "."
// components. Texts that name nothing but the top, such as "/" or "./.", all become the empty
// path. Blanks in names are kept, since they belong to the name.
TEST(VolumesCanonical, FormsTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {".", ""},
        {"/", ""},
        {"//", ""},
        {"./.", ""},
        {"C:\\Astro\\M31\\", "C:/Astro/M31"},
        {"./Astro", "Astro"},
        {"Astro/", "Astro"},
        {"a//b/./c", "a/b/c"},
        {"//server/x", "server/x"},
        {"Astro\\M31\\Light", "Astro/M31/Light"},
        {"  name with blanks /x", "  name with blanks /x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(canonical_relative_path(in), out) << in;
    // An absent path counts as the empty one and is not an error.
    EXPECT_EQ(canonical_relative_path(std::optional<std::string>()), "");
    // A path is canonical exactly when canonicalising leaves it as it is.
    for (const char* path : {"",   ".",   "/",  "a",  "a/b",       "a/b/", "/a",     "a//b", "a/./b", "a/../b",
                             "..", "...", ".a", "a.", "a/..b/c..", "a\\b", "  x /y", "a/.",  "./a",   "a/.."}) {
        // A refused path such as "a/../b" gives no value here, so the right-hand side is false and
        // the quick check has to say false too. "a/" is accepted but turns into "a", so it is not
        // canonical either.
        const auto canonical = try_canonical_relative_path(path);
        EXPECT_EQ(is_canonical_relative_path(path), canonical && *canonical == path) << path;
    }
}

// Parent components are refused and not resolved: "a/../b" does not become "b". The three
// functions report it differently, by exception, by an absent value and by false. The last holds
// even against the empty tree, which contains every acceptable path.
TEST(VolumesCanonical, RefusesParentComponents)
{
    for (const char* bad : {"..", "a/../b", "../x", "a\\..\\..\\etc", "x/.."}) {
        EXPECT_THROW(canonical_relative_path(std::string(bad)), ValueError) << bad;
        EXPECT_FALSE(try_canonical_relative_path(bad)) << bad;
        EXPECT_FALSE(path_in_tree(bad, "")) << bad;
    }
    // A name that merely contains dots is an ordinary name.
    EXPECT_EQ(canonical_relative_path(std::string("a/..b/c..")), "a/..b/c..");
}

// A path made of the names a POSIX file system lists keeps its backslashes:
// there a backslash is part of a name. A text that may come from Windows (a
// header, a typed or imported path) still takes it as a separator.
TEST(VolumesCanonical, BackslashesByWhereThePathComesFrom)
{
    struct Case {
        const char* label;
        std::string in;
        std::optional<std::string> posix;  // absent: refused
        std::optional<std::string> windows;
    };
    const Case cases[] = {
        {"backslash in a file name", "sub/back\\slash.fits", "sub/back\\slash.fits", "sub/back/slash.fits"},
        {"folder named a\\b", "a\\b/x.fits", "a\\b/x.fits", "a/b/x.fits"},
        {"Windows-written text", "Astro\\M31\\Light\\", "Astro\\M31\\Light\\", "Astro/M31/Light"},
        {"a Windows parent folder is a name on POSIX", "up/..\\escape.fits", "up/..\\escape.fits", std::nullopt},
        {"leading backslash", "\\first.fits", "\\first.fits", "first.fits"},
        {"slashes are separators in both", "//a/./b//", "a/b", "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(try_canonical_relative_path(c.in, Flavour::Posix), c.posix);
        EXPECT_EQ(try_canonical_relative_path(c.in, Flavour::Windows), c.windows);
        // Without a flavour the Windows reading applies, so code that handles names listed by a
        // POSIX file system has to ask for Posix itself.
        EXPECT_EQ(try_canonical_relative_path(c.in), c.windows);
        // Canonicalising a second time must change nothing, even where the result still contains
        // backslashes.
        if (c.posix) EXPECT_TRUE(is_canonical_relative_path(*c.posix, Flavour::Posix));
    }
    EXPECT_EQ(relative_to_anchor("/media/disk/sub/back\\slash.fits", "/media/disk", Flavour::Posix),
              "sub/back\\slash.fits");
    EXPECT_EQ(relative_to_anchor("/a\\b/x.fits", "/", Flavour::Posix), "a\\b/x.fits");
    EXPECT_EQ(relative_to_anchor("E:\\a\\b\\x.fits", "E:\\", Flavour::Windows), "a/b/x.fits");
}

TEST(VolumesCompare, TreesAndFolding)
{
    EXPECT_TRUE(path_in_tree("anything/at/all", ""));
    EXPECT_TRUE(path_in_tree("", ""));
    EXPECT_TRUE(same_path("Astro\\M31\\Light", "astro/m31/light"));
    EXPECT_TRUE(path_in_tree("Astro/M31/Ha", "astro/m31"));
    EXPECT_TRUE(path_in_tree("Astro/M31", "Astro/M31/"));
    // "Astro/M310" begins with the text "Astro/M31" but is a different folder, so a match has to
    // end at a component boundary.
    EXPECT_FALSE(path_in_tree("Astro/M310", "Astro/M31"));
    EXPECT_FALSE(path_in_tree("Astro/M31", "Astro/M3"));
    EXPECT_FALSE(path_in_tree("Astro", "Astro/M31"));
    // Full case folding: ß matches ss in any case.
    EXPECT_TRUE(same_path("Straße/Nacht", "STRASSE/nacht"));
    EXPECT_TRUE(path_in_tree("STRASSE/x.fits", "straße"));
}

TEST(VolumesWindows, AnchorsAndRelativePaths)
{
    // The number is written as eight hexadecimal digits, so leading zeros are kept and the
    // identity has a fixed length.
    EXPECT_EQ(format_windows_volume_id(0x00ABCDEF), "vol-00ABCDEF");
    EXPECT_EQ(format_windows_volume_id(0xDEADBEEF), "vol-DEADBEEF");
    EXPECT_EQ(windows_anchor("E:\\Astro\\M31"), "E:\\");
    // The anchor keeps the case of the drive letter as given, which is why is_anchor and
    // relative_to_anchor have to accept "e:" for "E:".
    EXPECT_EQ(windows_anchor("e:/Astro"), "e:\\");
    // For a network path, server and share together form the anchor; a relative path has none and
    // gives an empty text.
    EXPECT_EQ(windows_anchor("\\\\server\\share\\x\\y"), "\\\\server\\share\\");
    EXPECT_EQ(windows_anchor("relative\\x"), "");

    EXPECT_TRUE(is_anchor("E:\\", "E:\\", Flavour::Windows));
    EXPECT_TRUE(is_anchor("e:\\", "E:\\", Flavour::Windows));
    EXPECT_FALSE(is_anchor("E:\\Astro", "E:\\", Flavour::Windows));
    EXPECT_TRUE(is_anchor("\\\\server\\share\\", "\\\\server\\share\\", Flavour::Windows));

    EXPECT_EQ(relative_to_anchor("E:\\Astro\\M31\\x.fits", "E:\\", Flavour::Windows), "Astro/M31/x.fits");
    EXPECT_EQ(relative_to_anchor("e:\\Astro", "E:\\", Flavour::Windows), "Astro");
    EXPECT_EQ(relative_to_anchor("E:\\", "E:\\", Flavour::Windows), "");
    // A link that led to another drive keeps the whole resolved path.
    EXPECT_EQ(relative_to_anchor("D:\\Other\\x.fits", "E:\\", Flavour::Windows), "D:/Other/x.fits");
    EXPECT_EQ(relative_to_anchor("\\\\nas\\astro\\M31\\a.fits", "\\\\nas\\astro\\", Flavour::Windows), "M31/a.fits");
}

TEST(VolumesPosix, MountsAndIdentities)
{
    std::vector<std::string> mounts{"/", "/media/user/DISK", "/media/user/DISK2", "/home"};
    // The longest mount that holds the path wins, again by whole components.
    // "/media/user/DISK22/a" starts with the text of two mounts but lies in neither, so it falls
    // back to "/". An empty mount list gives "/" as well.
    EXPECT_EQ(mount_root_for("/media/user/DISK/Astro/x.fits", mounts), "/media/user/DISK");
    EXPECT_EQ(mount_root_for("/media/user/DISK2", mounts), "/media/user/DISK2");
    EXPECT_EQ(mount_root_for("/media/user/DISK22/a", mounts), "/");
    EXPECT_EQ(mount_root_for("/home/u/captures", mounts), "/home");
    EXPECT_EQ(mount_root_for("/srv/x", {}), "/");

    EXPECT_TRUE(is_anchor("/", "/", Flavour::Posix));
    EXPECT_TRUE(is_anchor("/mnt/disk", "/mnt/disk", Flavour::Posix));
    EXPECT_FALSE(is_anchor("/mnt/disk/Astro", "/mnt/disk", Flavour::Posix));

    EXPECT_EQ(relative_to_anchor("/home/user/captures", "/", Flavour::Posix), "home/user/captures");
    EXPECT_EQ(relative_to_anchor("/media/user/DISK/Astro/M31", "/media/user/DISK", Flavour::Posix), "Astro/M31");
    EXPECT_EQ(relative_to_anchor("/media/user/DISK", "/media/user/DISK", Flavour::Posix), "");
    // Outside the anchor the whole path is kept, without its leading slash, instead of being cut
    // in the middle of "DISKX".
    EXPECT_EQ(relative_to_anchor("/media/user/DISKX/a", "/media/user/DISK", Flavour::Posix), "media/user/DISKX/a");

    // A known identifier gives "vol-" plus that text, and a non-empty second argument is appended
    // after a colon, which keeps two parts of one file system apart. With no identifier the mount
    // path itself has to serve.
    EXPECT_EQ(posix_volume_id(std::string("3f2a-11"), "", "/media/x"), "vol-3f2a-11");
    EXPECT_EQ(posix_volume_id(std::string("3f2a-11"), "/@home", "/home"), "vol-3f2a-11:/@home");
    EXPECT_EQ(posix_volume_id(std::nullopt, "", "/mnt/nas"), "/mnt/nas");
}

TEST(VolumesSystem, DescribesARealFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string folder = std::filesystem::canonical(dir.path().toStdString()).string();
    VolumeInfo info = volume_info(folder);
    EXPECT_FALSE(info.volume_id.empty());
    EXPECT_FALSE(info.label.empty());
    EXPECT_GT(info.total_bytes, 0);
    EXPECT_GE(info.free_bytes, 0);
    ASSERT_FALSE(info.last_known_mount.empty());
    // The mount holds the folder, and mount + relative path leads back to it.
    std::string rel = relative_path(folder, info.last_known_mount);
    // The relative part must not start with a slash: joining an absolute path would replace the
    // mount, and the check would no longer test both pieces together.
    std::filesystem::path back = std::filesystem::path(info.last_known_mount) / rel;
    EXPECT_EQ(std::filesystem::canonical(back), std::filesystem::canonical(folder));
    // An identity without the "vol-" prefix is the fallback for a volume with no identifier, and
    // then it has to equal the mount.
    if (info.volume_id.rfind("vol-", 0) != 0) {
        EXPECT_EQ(info.volume_id, info.last_known_mount);
    }

    EXPECT_TRUE(is_volume_root("/"));
    EXPECT_FALSE(is_volume_root(folder));
    EXPECT_TRUE(is_volume_root(info.last_known_mount));
    EXPECT_THROW(volume_info(folder + "/does-not-exist"), OSError);
}

#include "db/models.h"
#include "support/test_support.h"

TEST(VolumesStorage, FoundByIdentityKeepsItsFirstLabel)
{
    test::TempDataHome home;
    // The fields are identity, label, mount, total bytes and free bytes.
    VolumeInfo first{"vol-00ABCDEF", "F:\\", "F:\\", 1000, 400};
    auto a = db::session_scope([&](db::Session& s) { return get_or_create_storage_location(s, first); });
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(a.label, "F:\\");
    ASSERT_TRUE(a.last_seen_at);
    // The stamp is stored as text with an explicit UTC offset.
    EXPECT_NE(a.last_seen_at->find("+00:00"), std::string::npos);
    // The same identity with another label and drive letter, as when a disk is plugged in again.
    // The row is reused: mount and free space follow the new values while the label stays at its
    // first one.
    VolumeInfo later{"vol-00ABCDEF", "Renamed", "G:\\", 1000, 300};
    auto b = db::session_scope([&](db::Session& s) { return get_or_create_storage_location(s, later); });
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.label, "F:\\");
    EXPECT_EQ(b.last_known_mount, "G:\\");
    EXPECT_EQ(b.free_bytes, 300);
    VolumeInfo other{"/", "/", "/", 5, 5};
    auto c = db::session_scope([&](db::Session& s) { return get_or_create_storage_location(s, other); });
    EXPECT_NE(c.id, a.id);
    // Three calls with two identities leave two rows.
    db::session_scope([](db::Session& s) { EXPECT_EQ(db::select<db::StorageLocation>(s, "").size(), 2u); });
}
