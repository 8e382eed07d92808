/*
 * Checks the dialog that names a session's target, either from catalogue matches or from a typed
 * name. Each test builds a dialog from a candidate, finds its widgets by object name and reads the
 * chosen name and the OK button. List and name field work against each other: typing clears the
 * list's selection, and selecting an item lets OK be pressed again.
 */
#include "base/paths.h"
#include "ui/ingest/target_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

using namespace keldary;

namespace {

// Without matches the coordinates stay unset as well, so one flag covers both the unknown position
// and the empty list.
targets::SessionCandidate candidate(bool with_matches)
{
    targets::SessionCandidate c;
    c.session_id = 7;
    c.night = "2024-05-01";
    c.lights = 42;
    if (with_matches) {
        c.ra_deg = 83.8221;
        c.dec_deg = -5.3911;
        catalog::CatalogObject m42{"M 42", "Orion Nebula", "Nebula", 83.82, -5.39, 4.0, 90.0, "Messier", 0};
        catalog::CatalogObject m43{"M 43", "", "", 83.88, -5.27, 9.0, 20.0, "Messier", 0};
        // Separations are in degrees and shown as whole arcminutes: 0.02 * 60 = 1.2 reads 1′, and
        // 0.13 * 60 = 7.8 reads 8′.
        c.matches = {{m42, 0.02}, {m43, 0.13}};
    }
    return c;
}

QPushButton* ok(QDialog& d) { return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

}  // namespace

TEST(TargetDialog, OffersMatchesBestFirst)
{
    ui::TargetDialog d(candidate(true));
    EXPECT_EQ(d.windowTitle(), "Target of 2024-05-01");
    auto* list = d.findChild<QListWidget*>("targetMatches");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("M 42 (Orion Nebula) - 1\u2032 from centre, Nebula"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("M 43 - 8\u2032 from centre, ?"));
    // Right ascension is divided by 15 to give hours: 83.8221 / 15 = 5.58814, or 05h 35m 17.3s.
    EXPECT_EQ(d.findChild<QLabel*>("targetPosition")->text(),
              QString::fromUtf8("05h 35m 17.3s   -05\u00b0 23\u2032 28.0\u2033"));
    EXPECT_EQ(d.findChild<QLabel*>("targetNoMatches"), nullptr);
    EXPECT_EQ(d.selected_name(), "M 42");
    EXPECT_TRUE(ok(d)->isEnabled());

    list->setCurrentRow(1);
    EXPECT_EQ(d.selected_name(), "M 43");

    auto* name = d.findChild<QLineEdit*>("targetName");
    name->setText("  Flaming Star  ");
    EXPECT_EQ(d.selected_name(), "Flaming Star");
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // Blanks are trimmed away, which leaves neither a name nor a selected match to confirm.
    name->setText("   ");
    EXPECT_EQ(d.selected_name(), std::nullopt);
    EXPECT_FALSE(ok(d)->isEnabled());
    list->item(1)->setSelected(true);
    EXPECT_TRUE(ok(d)->isEnabled());
}

TEST(TargetDialog, WithoutMatchesOnlyATypedNameConfirms)
{
    auto c = candidate(false);
    c.night.reset();
    ui::TargetDialog d(c);
    EXPECT_EQ(d.windowTitle(), "Target of ?");
    EXPECT_NE(d.findChild<QLabel*>("targetNoMatches"), nullptr);
    // The dialog is not shown, so isVisible() would be false in any case; isHidden() asks for the
    // list's own state.
    EXPECT_TRUE(d.findChild<QListWidget*>("targetMatches")->isHidden());
    EXPECT_EQ(d.findChild<QLabel*>("targetPosition")->text(), "unknown");
    EXPECT_FALSE(ok(d)->isEnabled());
    d.findChild<QLineEdit*>("targetName")->setText("M 1");
    EXPECT_TRUE(ok(d)->isEnabled());
    EXPECT_EQ(d.selected_name(), "M 1");
}

// In German the position takes the decimal comma and a missing one reads German.
TEST(TargetDialog, PositionReadsInGerman)
{
    QTranslator german;
    // Loaded before any global state changes, so a failure here leaves nothing to restore.
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault().
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // Built after the translator and locale are in place, and destroyed at the end of the
        // block before both are put back for later tests.
        ui::TargetDialog placed(candidate(true));
        EXPECT_EQ(placed.findChild<QLabel*>("targetPosition")->text(),
                  QString::fromUtf8("05h 35m 17,3s   -05\u00b0 23\u2032 28,0\u2033"));
        ui::TargetDialog unplaced(candidate(false));
        EXPECT_EQ(unplaced.findChild<QLabel*>("targetPosition")->text(), "unbekannt");
    }
    QLocale::setDefault(previous);
    QCoreApplication::removeTranslator(&german);
}
