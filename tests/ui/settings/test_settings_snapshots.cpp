// Each settings category in German, dark and light, saved as PNGs in the build
// folder ("settings-snapshots") for a look by eye. The test checks only that
// every picture was written and that the designs differ.
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "db/models.h"
#include "settings_wait.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTranslator>

using namespace keldary;

namespace {

QString settings_snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    // The pictures land beside the folder that holds the test program, not inside it. mkpath also
    // succeeds when the folder is already there, so a later run writes over the old pictures.
    dir.cdUp();
    dir.mkpath("settings-snapshots");
    return dir.filePath("settings-snapshots");
}

// Writes through the program's own database session, so the caller must have its TempDataHome in
// place first.
void fill_fixture()
{
    db::session_scope([](db::Session& s) {
        features::save(s, features::Features{.orbel = true});
        for (const char* name : {"M 31 Andromeda", "NGC 7000 Nordamerika", "Veil Mosaik"}) {
            db::Project p;
            p.name = name;
            db::insert(s, p);
        }
        s.exec("UPDATE project SET hidden = 1, in_statistics = 0 WHERE name = 'Veil Mosaik'");
        // The sites differ in what they know of their sky: two have sqm, Wüste has bortle with a
        // broadband threshold, and Balkon has neither. The ampersand in one name matters because
        // Qt widgets may read it as a shortcut mark.
        s.exec("INSERT INTO observing_site (name, latitude, longitude, sqm, color) VALUES"
               " ('Garten', 50.0, 10.0, 20.1, '#4f8fda'), ('Alpen & Hütte', 47.0, 11.0, 21.6, '#4f8fda')");
        s.exec("INSERT INTO observing_site (name, latitude, longitude, bortle, threshold_broadband, color) VALUES"
               " ('Wüste', 30.0, 35.0, 2, 21.0, '#4f8fda')");
        s.exec(
            "INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Balkon', 52.0, 13.0, '#4f8fda')");
    });
}

}  // namespace

TEST(SettingsSnapshots, EveryCategoryInGermanInBothDesigns)
{
    test::TempDataHome home;
    fill_fixture();
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // Installed before a page is built, so texts translated during construction come out in German
    // too.
    QCoreApplication::installTranslator(&german);
    std::map<QString, QImage> general;
    for (const char* mode : {"dark", "light"}) {
        ui::theme::apply(*qApp, mode);
        ui::SettingsPage page;
        test::settled(page);
        page.set_appearance(mode, "de");
        page.resize(1280, 860);
        page.show();
        for (const char* key : {"general", "projects", "orbel", "profiles"}) {
            page.show_category(key);
            // Lets the layout and paint events queued by the category change run before the
            // picture is taken.
            QApplication::processEvents();
            const QImage image = page.grab().toImage();
            const QString path = settings_snapshot_dir() + "/settings-" + key + "-" + mode + ".png";
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            // The QString makes this a comparison of text; two char pointers would compare
            // addresses. One category is enough to tell the designs apart.
            if (QString(key) == "general") general[mode] = image;
        }
    }
    QCoreApplication::removeTranslator(&german);
    ui::theme::apply(*qApp, "dark");
    EXPECT_NE(general["dark"], general["light"]);
}
