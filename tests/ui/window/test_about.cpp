/*
 * Builds real AboutDialog objects, without showing them, and checks their labels, the text the
 * copy button puts on the clipboard and the folder button's result. The static hook
 * AboutDialog::open_url is replaced where the folder button is clicked, so the tests see the
 * requested URL or choose the outcome themselves. The hook, the clipboard and XDG_DATA_HOME belong
 * to the whole process, so a test that changes the hook or the variable puts the old value back at
 * its end.
 */
#include "ui/window/about_dialog.h"

#include "base/version.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

using namespace keldary;
using keldary::ui::AboutDialog;

TEST(AboutDialog, VersionShownThreeTimesAndSixCopiedLines)
{
    test::TempDataHome home;
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "About KELDARY");
    EXPECT_GE(dialog.minimumWidth(), 680);
    const QString version = QString::fromUtf8(VERSION);
    EXPECT_EQ(dialog.version_chip()->text(), "Version " + version);
    EXPECT_EQ(dialog.value_label(0)->text(), version);

    // Emptied first, so text left by an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    dialog.copy_button()->click();
    const QString copied = QGuiApplication::clipboard()->text();
    const QStringList lines = copied.split('\n');
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_FALSE(copied.endsWith('\n'));
    EXPECT_EQ(lines[0], "KELDARY " + version);
    EXPECT_TRUE(lines[1].startsWith("OS: "));
    EXPECT_TRUE(lines[2].startsWith(ui::runtime_name() + ": "));
    EXPECT_EQ(lines[3], QString("Qt: ") + qVersion());
    EXPECT_TRUE(lines[4].startsWith("Program: /"));
    // mid() cuts off the line's prefix: 4 characters for "OS: " and "Qt: ", 9 for "Program: ", so
    // "Program: /a/b" leaves "/a/b".
    EXPECT_EQ(dialog.value_label(1)->text(), lines[1].mid(4));
    EXPECT_EQ(dialog.value_label(2)->text(), lines[3].mid(4));
    EXPECT_EQ(dialog.value_label(3)->text(), lines[4].mid(9));
    EXPECT_TRUE(dialog.value_label(3)->wordWrap());
    EXPECT_FALSE(dialog.value_label(0)->wordWrap());
    EXPECT_TRUE(dialog.value_label(4)->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(AboutDialog, DataFolderThroughALinkIsShownResolvedAndOpenedAsConfigured)
{
    test::TempDataHome home;
    const auto real = home.root() / "real";
    std::filesystem::create_directories(real);
    const auto link = home.root() / "link";
    std::filesystem::create_directory_symlink(real, link);
    // Copied into a string, since setenv() may invalidate the pointer getenv() returned. The
    // variable must be set here.
    const std::string old = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", link.c_str(), 1);

    QUrl opened;
    const auto previous = AboutDialog::open_url;
    // Captures the local `opened` by reference, so the hook must not outlive this test.
    AboutDialog::open_url = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    {
        AboutDialog dialog;
        // canonical() needs an existing path, so it resolves the directory created above and the
        // last part is appended afterwards.
        const QString resolved = QString::fromStdString((std::filesystem::canonical(real) / "keldary").string());
        EXPECT_EQ(dialog.value_label(4)->text(), resolved);
        dialog.copy_button()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').last(), "Data: " + resolved);
        dialog.open_folder_button()->click();
        EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString((link / "keldary").string())));
    }
    AboutDialog::open_url = previous;
    setenv("XDG_DATA_HOME", old.c_str(), 1);
}

// Where no file manager takes the folder (or opening it fails), the window
// says so and shows the folder's path to copy; a folder that opened says nothing.
TEST(AboutDialog, AFolderThatCannotBeOpenedIsNamed)
{
    test::TempDataHome home;
    struct Case {
        const char* name;
        std::function<bool(const QUrl&)> open;
        // Whether the note should be visible after the click.
        bool told;
    };
    const Case cases[] = {
        {"no file manager", [](const QUrl&) { return false; }, true},
        {"opening throws", [](const QUrl&) -> bool { throw std::runtime_error("no desktop"); }, true},
        {"opened", [](const QUrl&) { return true; }, false},
    };
    const auto previous = AboutDialog::open_url;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutDialog::open_url = c.open;
        // A new dialog for each case, so a note shown by the previous one cannot carry over.
        AboutDialog dialog;
        ASSERT_NE(dialog.open_folder_note(), nullptr);
        // The dialog is never shown, so isVisible() would be false in every case; isVisibleTo()
        // tells whether the note would appear along with it.
        EXPECT_FALSE(dialog.open_folder_note()->isVisibleTo(&dialog));
        dialog.open_folder_button()->click();
        EXPECT_EQ(dialog.open_folder_note()->isVisibleTo(&dialog), c.told);
        if (c.told) {
            EXPECT_TRUE(dialog.open_folder_note()->text().contains(dialog.value_label(4)->text()))
                << dialog.open_folder_note()->text().toStdString();
            EXPECT_TRUE(dialog.open_folder_note()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    AboutDialog::open_url = previous;
}
