// Settings handed to the writer: read back at once, on disk soon after and in
// the order given, and the caller's thread never waits for the disk.
#include "ui/window/settings_writes.h"

#include "test_settings_file.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace keldary::ui;
using keldary::test::settings_on_disk;
using FileHeld = keldary::test::SettingsFileHeld;

namespace {

// Checks put, value and flush of settings_writes against a real INI file in a temporary directory
// of its own for each test. A test hands values over with put, reads them back through value
// before they need be written, then calls flush and compares the file through settings_on_disk.
// SetUp leaves theme "dark" on disk, so a later "light" there can only come from the writer.
// FileHeld keeps the file's lock taken where a test needs the write held back.
class SettingsWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<QSettings>(file(), QSettings::IniFormat);
        settings_->setValue(QStringLiteral("appearance/theme"), QStringLiteral("dark"));
        // Puts "dark" on disk before any test takes the lock; setValue alone may leave it in
        // memory only.
        settings_->sync();
    }
    // Runs while settings_ and dir_ still exist, so no write is left over for a file whose
    // directory is gone.
    void TearDown() override { settings_writes::flush(); }

    QString file() const { return dir_.filePath(QStringLiteral("settings.ini")); }

    // Declared before settings_ and so destroyed after it: QSettings writes unsaved changes in its
    // destructor and needs the directory then.
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
};

TEST_F(SettingsWrites, AValueIsReadBackAtOnceWhileTheFileIsBusyAndOnDiskAfterwards)
{
    {
        FileHeld held(file(), 120'000);
        settings_writes::put(*settings_, QStringLiteral("appearance/theme"), QStringLiteral("light"));
        EXPECT_EQ(settings_writes::value(*settings_, QStringLiteral("appearance/theme")).toString().toStdString(),
                  "light");
        EXPECT_TRUE(held.held()) << "the value was handed over and read back while the file was still held";
        // The copy is a plain file read that does not take the held lock, so it shows the old
        // value without waiting.
        EXPECT_EQ(settings_on_disk(file(), QStringLiteral("appearance/theme")).toString().toStdString(), "dark");
    }
    // Stays outside the block: the holder's end has let go of the lock, which could otherwise last
    // 120 seconds.
    settings_writes::flush();
    EXPECT_EQ(settings_on_disk(file(), QStringLiteral("appearance/theme")).toString().toStdString(), "light");
    // Written: the settings object itself holds it now.
    EXPECT_EQ(settings_->value(QStringLiteral("appearance/theme")).toString().toStdString(), "light");
    EXPECT_EQ(settings_writes::value(*settings_, QStringLiteral("appearance/theme")).toString().toStdString(), "light");
}

TEST_F(SettingsWrites, TheLastValueOfAKeyWinsAndOthersAreKept)
{
    {
        FileHeld held(file(), 150);
        for (const char* mode : {"light", "dark", "light"})
            settings_writes::put(*settings_, QStringLiteral("appearance/theme"), QString::fromLatin1(mode));
        settings_writes::put(*settings_, QStringLiteral("window/navigationExpanded"), false);
        EXPECT_EQ(settings_writes::value(*settings_, QStringLiteral("appearance/theme")).toString().toStdString(),
                  "light");
        // The default is the opposite of the value put, so a key that was not found would give
        // true and fail.
        EXPECT_FALSE(settings_writes::value(*settings_, QStringLiteral("window/navigationExpanded"), true).toBool());
    }
    // A value handed over while an earlier one is being written.
    settings_writes::put(*settings_, QStringLiteral("appearance/theme"), QStringLiteral("dark"));
    settings_writes::flush();
    // "light" was handed over before "dark"; written in the wrong order, the file would end with
    // "light".
    EXPECT_EQ(settings_on_disk(file(), QStringLiteral("appearance/theme")).toString().toStdString(), "dark");
    EXPECT_EQ(settings_on_disk(file(), QStringLiteral("window/navigationExpanded")).toString().toStdString(), "false");
    EXPECT_EQ(settings_writes::value(*settings_, QStringLiteral("appearance/theme")).toString().toStdString(), "dark");
}

TEST_F(SettingsWrites, KeysAreTakenWithinTheGroupOfTheSettingsObject)
{
    settings_->beginGroup(QStringLiteral("guide"));
    settings_writes::put(*settings_, QStringLiteral("introShown"), true);
    EXPECT_TRUE(settings_writes::value(*settings_, QStringLiteral("introShown"), false).toBool());
    // The group ends before the flush, so the key must have been resolved to guide/introShown when
    // it was put.
    settings_->endGroup();
    EXPECT_TRUE(settings_writes::value(*settings_, QStringLiteral("guide/introShown"), false).toBool());
    settings_writes::flush();
    EXPECT_EQ(settings_on_disk(file(), QStringLiteral("guide/introShown")).toString().toStdString(), "true");
}

TEST_F(SettingsWrites, AFlushWithNothingHandedOverReturnsAtOnce)
{
    settings_writes::flush();
    // The key is neither handed over nor in the file, so the caller's default 7 comes back.
    EXPECT_EQ(settings_writes::value(*settings_, QStringLiteral("absent"), 7).toInt(), 7);
}

}  // namespace
