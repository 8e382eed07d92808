/*
 * Checks the sky-image helpers from request to cache: picking a picture shape, building the survey
 * and atlas addresses, judging whether reply bytes are a usable image, and keeping images in
 * memory and on disk. The cache state is global to the process, so the folder tests share a
 * fixture that resets it before and after each test and works in a temporary data folder. A reset
 * also stands for a restart: it drops what memory holds but leaves the files, which lets a test
 * force a read from disk.
 */
#include "ui/sky/sky_cache.h"

#include "domain/ingest/checksums.h"
#include "support/sky_test_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QSettings>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

TEST(SkyCutoutShapes, BucketedByAspect)
{
    // The aspect ratio is rounded up to a step: 700×330 is about 2.12 and gets 1200×480, a ratio
    // of 2.5, while 1001×800 is about 1.251 and gets 1200×750, a ratio of 1.6. Long shapes keep a
    // short side of 320, so ratio 10 gives 3200×320, until the long side stops at 8192. Zero or
    // negative sizes fall back to the square.
    struct Case {
        const char* name;
        int w, h;
        QSize shape;
    } cases[] = {
        {"square", 500, 500, {1200, 1200}},
        {"aspect 2.0", 700, 350, {1200, 600}},
        {"aspect 2.12", 700, 330, {1200, 480}},
        {"portrait", 350, 700, {600, 1200}},
        {"aspect 4", 1280, 320, {1280, 320}},
        {"aspect 10", 1000, 100, {3200, 320}},
        {"aspect beyond the cap", 30000, 1, {8192, 320}},
        {"degenerate", 0, -5, {1200, 1200}},
        {"just above a step", 1001, 800, {1200, 750}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sky::cutout_shape(c.w, c.h), c.shape);
    }
    // 728×378 has a ratio of about 1.93, which rounds up to the 2.0 step.
    EXPECT_EQ(sky::cutout_pixels(QSize(728, 378)), QSize(1200, 600));
}

TEST(SkyCutoutShapes, SkyCoveredByAnImage)
{
    // The angle is the extent of the shorter side, and the longer side grows with the ratio: 0.5 ×
    // 1200 / 600 = 1.0 degree.
    auto [ew, ns] = sky::cutout_sky(QSize(1200, 600), 0.5);
    EXPECT_DOUBLE_EQ(ew, 1.0);
    EXPECT_DOUBLE_EQ(ns, 0.5);
    auto [ew2, ns2] = sky::cutout_sky(QSize(600, 1200), 0.5);
    EXPECT_DOUBLE_EQ(ew2, 0.5);
    EXPECT_DOUBLE_EQ(ns2, 1.0);
}

TEST(SkyAddresses, CutoutAndAtlas)
{
    test::TempDataHome home;
    // Stored settings replace the built-in addresses, so both must be absent before the defaults
    // are compared.
    QSettings().remove(sky::CUTOUT_URL_SETTING);
    QSettings().remove(sky::ATLAS_URL_SETTING);
    // The 0.5 degrees passed in belong to the shorter side, while the address states the field
    // across the 1200 pixels, hence fov=1.0.
    QUrl cutout = sky::aladin_cutout_url(10.6847, -41.26875, 0.5, 1200, 600);
    EXPECT_EQ(cutout.toString(QUrl::FullyEncoded),
              "https://alasky.cds.unistra.fr/hips-image-services/hips2fits?hips=CDS/P/DSS2/color&width=1200&"
              "height=600&projection=TAN&fov=1.00000000&ra=10.68470000&dec=-41.26875000&coordsys=icrs&"
              "rotation_angle=0&format=jpg");
    QUrl atlas = sky::aladin_view_url(10.6847, 41.2687, 1.5);
    QUrlQuery q(atlas);
    EXPECT_EQ(atlas.host(), "aladin.cds.unistra.fr");
    EXPECT_EQ(atlas.path(), "/AladinLite/");
    // The declination carries an explicit plus sign. Full decoding makes the comparison hold
    // whether or not that sign is percent-encoded in the address.
    EXPECT_EQ(q.queryItemValue("target", QUrl::FullyDecoded), "10.68470000 +41.26870000");
    EXPECT_EQ(q.queryItemValue("fov"), "1.50000000");
    EXPECT_EQ(q.queryItemValue("survey"), "P/DSS2/color");
    EXPECT_EQ(sky::aladin_page_url().toString(), "https://aladin.cds.unistra.fr/AladinLite/");

    // The configured base ends in a slash, and the joined path must not contain a double one.
    QSettings().setValue(sky::CUTOUT_URL_SETTING, "http://127.0.0.1:8080/");
    EXPECT_EQ(sky::aladin_cutout_url(1, 2, 1).toString(QUrl::RemoveQuery),
              "http://127.0.0.1:8080/hips-image-services/hips2fits");
    QSettings().remove(sky::CUTOUT_URL_SETTING);
    EXPECT_EQ(sky::user_agent().left(8), "KELDARY/");
    EXPECT_TRUE(sky::user_agent().endsWith(" (Aladin sky preview)"));
}

TEST(SkyCacheBytes, WholeImagesOnly)
{
    QByteArray jpeg = test::jpeg_bytes(64, 32);
    QByteArray png = test::png_bytes(64, 32);
    // Zero bytes after a complete JPEG are accepted, so the oversized case can fail only because
    // of its length. Truncated files must be refused outright, since JPEG decoders often return a
    // partly filled picture for them.
    struct Case {
        const char* name;
        QByteArray data;
        bool ok;
    } cases[] = {
        {"jpeg", jpeg, true},
        {"jpeg with padding", jpeg + QByteArray(7, '\0'), true},
        {"png", png, true},
        {"truncated jpeg", jpeg.left(jpeg.size() - 40), false},
        {"truncated png", png.left(png.size() - 10), false},
        {"html", "<html><body>busy</body></html>", false},
        {"empty", QByteArray(), false},
        {"too large", jpeg + QByteArray(sky::MAX_REPLY_BYTES, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = sky::decode_cutout(c.data);
        EXPECT_EQ(img.has_value(), c.ok);
        if (img) EXPECT_EQ(img->size(), QSize(64, 32));
    }
    // A picture with a side beyond the cap is refused before it is decoded.
    QByteArray wide = test::png_bytes(sky::MAX_IMAGE_SIDE + 1, 1);
    EXPECT_FALSE(sky::decode_cutout(wide));
}

namespace {

class SkyCacheFolder : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path folder;

    void SetUp() override
    {
        sky::reset_cache_for_tests();
        folder = home.data_dir() / "aladin-cache";
    }
    void TearDown() override { sky::reset_cache_for_tests(); }

    fs::path file_of(const QString& key) { return folder / sky::cache_file_name(key).toStdString(); }
    // Backdates a file, because recency on disk is judged by modification time and files written
    // in quick succession may carry nearly equal times.
    static void age(const fs::path& p, int minutes)
    {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    }
};

}  // namespace

TEST_F(SkyCacheFolder, StoresReadsAndNamesBySha256)
{
    QByteArray jpeg = test::jpeg_bytes(40, 20);
    QImage img = *sky::decode_cutout(jpeg);
    sky::store("key-a", jpeg, img);
    EXPECT_EQ(sky::cache_file_name("key-a").toStdString(), checksums::sha256_hex("key-a") + ".jpg");
    ASSERT_TRUE(fs::exists(file_of("key-a")));
    // The file holds the reply bytes unchanged, not a re-encoded copy of the decoded image.
    EXPECT_EQ(test::read_file(file_of("key-a")), jpeg.toStdString());

    // A new process: memory empty, the file serves, its time is refreshed.
    sky::reset_cache_for_tests();
    age(file_of("key-a"), 30);
    auto back = sky::image("key-a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(40, 20));
    EXPECT_GT(fs::last_write_time(file_of("key-a")), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    EXPECT_FALSE(sky::image("missing"));
}

TEST_F(SkyCacheFolder, BadFilesAreDeleted)
{
    QByteArray jpeg = test::jpeg_bytes(40, 20);
    fs::create_directories(folder);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", jpeg.left(jpeg.size() / 2)},
        {"not an image", "<html>quota</html>"},
        {"huge", jpeg + QByteArray(sky::MAX_REPLY_BYTES + 1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString key = QString("bad-") + c.name;
        // Written straight to the key's path, so memory has no entry and image() has to open the
        // file.
        test::write_file(file_of(key), c.bytes.toStdString());
        EXPECT_FALSE(sky::image(key));
        EXPECT_FALSE(fs::exists(file_of(key)));
    }
}

TEST_F(SkyCacheFolder, FirstUseSweepsOldLayoutAndLeftoversButNothingOutside)
{
    QTemporaryDir outside_dir;
    fs::path outside = fs::path(outside_dir.path().toStdString()) / "precious.txt";
    test::write_file(outside, "keep me");
    fs::path outside_folder = fs::path(outside_dir.path().toStdString()) / "folder";
    fs::create_directories(outside_folder);
    test::write_file(outside_folder / "also.txt", "keep");

    fs::create_directories(folder / "ab" / "cd");
    test::write_file(folder / "ab" / "cd" / "old.jpg", "x");
    // Both links lead out of the cache folder. The sweep has to remove the links themselves and
    // never follow them, or it would delete the files they point to.
    fs::create_symlink(outside, folder / "ab" / "link-to-file");
    fs::create_symlink(outside_folder, folder / "dir-link");
    std::string hash(64, 'a');
    test::write_file(folder / (hash + ".part"), "partial");
    test::write_file(folder / (hash + ".jpg.XyZ123"), "partial");
    test::write_file(folder / (std::string(64, 'b') + ".part"), "just written");
    // Leftover partial files go only once they have aged; five minutes is enough, while the file
    // named with b keeps its fresh time and stays.
    age(folder / (hash + ".part"), 5);
    age(folder / (hash + ".jpg.XyZ123"), 5);
    test::write_file(folder / "notes.txt", "a user's file");

    ASSERT_TRUE(sky::cache_folder());
    EXPECT_FALSE(fs::exists(folder / "ab"));
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // target folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "dir-link")));
    EXPECT_FALSE(fs::exists(folder / (hash + ".part")));
    EXPECT_FALSE(fs::exists(folder / (hash + ".jpg.XyZ123")));
    EXPECT_TRUE(fs::exists(folder / (std::string(64, 'b') + ".part")));  // another instance's write in progress
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_EQ(test::read_file(outside), "keep me");
    EXPECT_TRUE(fs::exists(outside_folder / "also.txt"));

    // Only once per process.
    fs::create_directories(folder / "later");
    sky::cache_folder();
    EXPECT_TRUE(fs::exists(folder / "later"));
}

TEST_F(SkyCacheFolder, TrimsLeastRecentlyUsedToTheCap)
{
    QByteArray jpeg = test::jpeg_bytes(200, 100);
    int64_t size = jpeg.size();
    sky::set_disk_cap_for_tests(3 * size);
    QImage img = *sky::decode_cutout(jpeg);
    for (const char* k : {"k1", "k2", "k3"}) sky::store(k, jpeg, img);
    age(file_of("k1"), 30);
    age(file_of("k2"), 20);
    age(file_of("k3"), 10);
    sky::reset_cache_for_tests();
    sky::set_disk_cap_for_tests(3 * size);
    ASSERT_TRUE(sky::image("k1"));  // read: now the most recent
    // A fourth file exceeds the cap of three. Reading k1 has just renewed its time, so the oldest
    // is now k2 at 20 minutes, ahead of k3 at 10.
    sky::store("k4", jpeg, img);
    EXPECT_TRUE(fs::exists(file_of("k1")));
    EXPECT_FALSE(fs::exists(file_of("k2")));
    EXPECT_TRUE(fs::exists(file_of("k3")));
    EXPECT_TRUE(fs::exists(file_of("k4")));
}

TEST_F(SkyCacheFolder, UnusableFolderKeepsMemoryOnly)
{
    fs::create_directories(home.data_dir());
    test::write_file(folder, "a file where the folder should be");
    EXPECT_FALSE(sky::cache_folder());
    QByteArray jpeg = test::jpeg_bytes(20, 20);
    sky::store("mem", jpeg, *sky::decode_cutout(jpeg));
    EXPECT_TRUE(sky::image("mem"));
}

TEST_F(SkyCacheFolder, MemoryHoldsSixMostRecent)
{
    sky::set_disk_cap_for_tests(0);  // every file trimmed at once: memory alone answers
    QByteArray jpeg = test::jpeg_bytes(20, 20);
    QImage img = *sky::decode_cutout(jpeg);
    // Seven stores against six places push out m0, the oldest, and no file is left to bring it
    // back.
    for (int i = 0; i < 7; ++i) sky::store(QString("m%1").arg(i), jpeg, img);
    EXPECT_FALSE(sky::image("m0"));
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(sky::image(QString("m%1").arg(i))) << i;
}
