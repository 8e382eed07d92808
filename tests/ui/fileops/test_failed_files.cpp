// The end of a run tells why a file failed in the user's words, in the
// window's language, and keeps the system's own words beside them.
#include "ui/fileops/failed_files.h"

#include "base/paths.h"
#include "domain/fileops/manifest.h"
#include "support/test_support.h"
#include "ui/kit/tables.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <map>

using namespace keldary;

namespace {

// Checks how a raw error line from a run becomes the sentence a user reads. One table of errors
// with their expected English and German sentences feeds both tests. The first passes each error
// through failure_reason_text before and after a German translator is installed, and the second
// puts two of the rows into a FailedFilesView and reads back its cells and tooltips.
struct Row {
    const char* name;
    const char* error;
    const char* english;
    const char* german;
};

// The order matters: the tooltip test picks rows 0 and 7 by index, so add new rows at the end. The
// expected sentences also fix which path is named. Error 30 on '/nowhere/Backup/a.fits' names the
// folder /nowhere/Backup, error 36 on a pair of paths names the folder of the second, /mnt/usb,
// and error 13 keeps its path whole.
const Row ROWS[] = {
    {"no right to the folder", "PermissionError: [Errno 13] Permission denied: '/mnt/drive/Backup'",
     "Your user account is not allowed to use /mnt/drive/Backup: give it the right to, or choose another folder.",
     "Ihr Benutzerkonto darf /mnt/drive/Backup nicht verwenden: Geben Sie ihm das Recht dazu oder wählen Sie einen "
     "anderen Ordner."},
    {"a drive mounted read-only", "OSError: [Errno 30] Read-only file system: '/nowhere/Backup/a.fits'",
     "/nowhere/Backup is on a drive that only allows reading: nothing can be written there.",
     "/nowhere/Backup liegt auf einem Laufwerk, das nur Lesen erlaubt: Dort kann nichts geschrieben werden."},
    {"a file taken away", "FileNotFoundError: [Errno 2] No such file or directory: '/capture/a.fits'",
     "/capture/a.fits is not there: it was moved, renamed or deleted, or its drive is not connected.",
     "/capture/a.fits ist nicht da: Es wurde verschoben, umbenannt oder gelöscht, oder sein Laufwerk ist nicht "
     "angeschlossen."},
    {"a name too long", "OSError: [Errno 36] File name too long: '/capture/a.fits' -> '/mnt/usb/b.fits'",
     "The name is too long for the drive holding /mnt/usb.", "Der Name ist zu lang für das Laufwerk mit /mnt/usb."},
    {"a name the drive refuses", "OSError: [Errno 22] Invalid argument: '/mnt/usb/M 31: night.fits'",
     "The drive holding /mnt/usb does not accept this name (some drives refuse characters such as : * ? \" < > |).",
     "Das Laufwerk mit /mnt/usb nimmt diesen Namen nicht an (manche Laufwerke lehnen Zeichen wie : * ? \" < > | "
     "ab)."},
    {"a drive gone", "OSError: [Errno 19] No such device: '/mnt/usb/a.fits'",
     "The drive holding /mnt/usb was disconnected.", "Das Laufwerk mit /mnt/usb wurde getrennt."},
    {"an input/output error", "OSError: [Errno 5] Input/output error: '/mnt/usb/a.fits'",
     "The drive holding /mnt/usb could not be read or written: it may be failing or loosely connected. Check it "
     "before trying again.",
     "Das Laufwerk mit /mnt/usb konnte nicht gelesen oder beschrieben werden: Es ist vielleicht defekt oder locker "
     "angeschlossen. Prüfen Sie es, bevor Sie es erneut versuchen."},
    {"another reason, as the system said it", "FileExistsError: target already exists: /mnt/a.fits",
     "target already exists: /mnt/a.fits", "target already exists: /mnt/a.fits"},
};

}  // namespace

TEST(FailedFiles, ACommonCauseIsToldInTheUsersWordsInBothLanguages)
{
    // Runs before the translator is installed, so this pass sees the untranslated source texts.
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::failure_reason_text(row.error), QString::fromUtf8(row.english));
    }
    QTranslator german;
    // Stops here if the translation file cannot be loaded, rather than failing once per row below.
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    // The same errors again: the language has to be looked up at each call, so a sentence kept
    // from the English pass would fail here.
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::failure_reason_text(row.error), QString::fromUtf8(row.german));
    }
    // The translator applies to the whole application, and other tests in the same process compare
    // English text.
    QCoreApplication::removeTranslator(&german);
}

// The list shows the user's words and keeps the system's in the reason's
// tooltip; a reason already in plain words has no tooltip repeating it.
TEST(FailedFiles, TheListKeepsTheSystemsWordsInTheTooltip)
{
    ui::FailedFilesView view("Files that could not be written", "File", "Why", "failed-files", nullptr);
    view.show_files({{"a.fits", ui::failure_reason_text(ROWS[0].error), ui::failure_system_text(ROWS[0].error)},
                     {"b.fits", ui::failure_reason_text(ROWS[7].error), ui::failure_system_text(ROWS[7].error)}});
    auto* model = view.model();
    ASSERT_EQ(model->rowCount(), 2);
    std::map<QString, int> row_of;
    // Rows are found by file name, so the test does not depend on the order in which the view
    // lists them.
    for (int r = 0; r < model->rowCount(); ++r) row_of[model->index(r, 0).data().toString()] = r;
    // Two files of one name would share an entry here.
    ASSERT_EQ(row_of.size(), 2u);
    const QModelIndex refused = model->index(row_of["a.fits"], 1), taken = model->index(row_of["b.fits"], 1);
    EXPECT_EQ(refused.data().toString(), QString::fromUtf8(ROWS[0].english));
    // The tooltip drops the leading "PermissionError: " and keeps the rest word for word.
    EXPECT_EQ(refused.data(Qt::ToolTipRole).toString(), "[Errno 13] Permission denied: '/mnt/drive/Backup'");
    EXPECT_EQ(taken.data().toString(), "target already exists: /mnt/a.fits");
    EXPECT_TRUE(taken.data(Qt::ToolTipRole).toString().isEmpty());
}
