// Renders the Frames and Panels tabs in German in both designs at 1600 and
// 1000 px and saves them as PNGs in the build folder ("project-tab-snapshots")
// for a look by eye.
#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/figures/stats.h"
#include "domain/night/assessment.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/projects.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_panels.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>

using namespace keldary;

namespace {

// Starts from the test binary's folder, not the working directory, so the pictures land in the
// same place however the test is run. mkpath also succeeds when the folder exists, which allows a
// call per picture.
QString snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();  // the build folder
    dir.mkpath("project-tab-snapshots");
    return dir.filePath("project-tab-snapshots");
}

// Writes one project with 4 nights of 14 lights, 56 in all, in a single session scope and returns
// the project's id. Frames 0, 4, 8 and 12 of each night are excluded, leaving 10 kept. It needs an
// empty database: the storage location is referred to as id 1 here, and frames 2 and 3 are picked
// by id later.
int64_t fill_frames()
{
    return db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archiv', 'vol-snap')");
        db::Project p;
        p.name = "NGC 7000 Nordamerikanebel";
        db::insert(s, p);
        const int64_t project = p.id;
        const char* dates[] = {"2024-01-05", "2024-03-02", "2024-03-09", "2024-08-14"};
        for (int b = 0; b < 4; ++b) {
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", project, std::string(dates[b]));
            // Must be read before the frame inserts below, which change the last inserted id.
            const int64_t block = s.last_insert_id();
            for (int i = 0; i < 14; ++i) {
                const bool kept = i % 4 != 0;
                // The minute stays between 10 and 58, so it needs no zero padding. Frame 0 gets
                // 20:10, frame 12 gets 22:58 and frame 13 wraps to 22:12, so insertion order is
                // not quite time order.
                const std::string captured = std::string(dates[b]) + "T2" + std::to_string(i / 6) + ":" +
                    std::to_string(10 + i * 4 % 50) + ":07+00:00";
                const std::string name = "Light_Ha_300s_" + std::string(dates[b]) + "_" + std::to_string(i) + ".fits";
                const std::string detail = std::string(R"({"lines": [{"line": "Ha", "bandwidth_nm": 7.0, )") +
                    R"("window_minutes": 210.0, "coverage": 1.0, "usable": )" + (kept ? "true" : "false") +
                    R"(, "sky_source": "modelled"}]})";
                // "filter" is quoted because it is also an SQL keyword.
                s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
                          " captured_at, frame_type, exposure_seconds, \"filter\", analysis_status,"
                          " analysis_status_source, analysis_detail, created_at) VALUES (?, ?, 1, ?, ?, ?,"
                          " 'light', 300.0, 'Ha', ?, 'orbel_window', ?, '2024-09-01T12:00:00+00:00')",
                          block, project, "NGC7000/" + name, name, captured,
                          std::string(kept ? "included" : "excluded"), detail);
                // The last inserted id is the frame written just above, so no insert may come
                // between the two. The header mixes booleans, numbers, a list, a null and an
                // umlaut to give the header view each kind of value.
                s.execute("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)", s.last_insert_id(),
                          std::string(R"({"SIMPLE": true, "BITPIX": 16, "NAXIS": 2, "EXPTIME": 300.0, )") +
                              R"("FILTER": "Ha", "OBJECT": "NGC 7000", "OBSERVER": "Jürgen", "CCD-TEMP": -10.0, )" +
                              R"("HISTORY": ["Kalibriert", "Ausgerichtet"], "COMMENT": null})");
            }
        }
        // A hand verdict and an unjudged light for the mix.
        s.exec("UPDATE frame SET analysis_status_source = 'auto', analysis_detail = NULL WHERE id = 2");
        return project;
    });
}

// Goal and integration are given in hours. The night count is the whole hours, and the date is
// built from the id, so only ids 1 to 9 give a valid day.
mosaic::PanelStanding snapshot_panel(int64_t id, const std::string& name, double hours, std::optional<double> goal)
{
    mosaic::PanelStanding p;
    p.summary.project_id = id;
    p.summary.name = name;
    p.summary.integration_seconds = hours * 3600.0;
    p.summary.nights = int64_t(hours);
    p.summary.last_night = "2024-09-0" + std::to_string(id);
    if (goal) {
        projects::CaptureGoalProgress g;
        g.kind = "filter";
        g.label = "Ha";
        g.target_seconds = *goal * 3600.0;
        g.achieved_seconds = hours * 3600.0;
        p.goals.push_back(g);
    }
    return p;
}

}  // namespace

TEST(ProjectTabSnapshots, FramesAndPanelsInGermanInBothDesigns)
{
    test::TempDataHome home;
    const int64_t project = fill_frames();
    // Done before the rows are read below, so the pictures include a verdict set by hand with its
    // reason.
    db::session_scope([](db::Session& s) { assessment::set_by_hand(s, {3}, "excluded", std::string("Flugzeugspur")); });
    const auto nights =
        db::session_scope([&](db::Session& s) { return stats::session_activity(s, std::nullopt, project); });
    // The session ids narrow the rows to the last listed night; the call after it leaves them out
    // and gets the whole project.
    const auto rows =
        db::session_scope([&](db::Session& s) { return projects::light_rows(s, project, nights.back().session_ids); });
    const auto all_rows = db::session_scope([&](db::Session& s) { return projects::light_rows(s, project); });
    mosaic::MosaicSummary mosaic;
    mosaic.name = "Schleiernebel";
    // Against a goal of 6 hours the panels are 4 hours short, 1 hour short and past it, so one
    // picture shows all three standings.
    mosaic.panels = {snapshot_panel(1, "Schleiernebel Feld 1", 2, 6), snapshot_panel(2, "Schleiernebel Feld 2", 5, 6),
                     snapshot_panel(3, "Schleiernebel Feld 3", 10, 6)};

    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // Installed before any widget is built, so texts translated during construction come out in
    // German. Qt does not take ownership, hence the removal at the end.
    QCoreApplication::installTranslator(&german);
    // A default-constructed QLocale is the current default, so it must be taken before the next
    // line replaces it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::map<QString, QImage> images;
    for (const char* mode : {"dark", "light"}) {
        ui::theme::apply(*qApp, mode);
        for (int width : {1600, 1000}) {
            for (bool all : {false, true}) {
                ui::ProjectFramesPanel frames;
                // Runs 8 times: two designs, two widths, and one night or all nights. The night
                // chosen here is the one whose rows were read above, so selection and list agree.
                frames.set_nights(nights, all ? ui::ALL_NIGHTS : QString::fromStdString(nights.back().date));
                frames.set_records(all ? all_rows : rows);
                frames.resize(width, 1000);
                frames.show();
                // Lets the pending layout and show events run, so the grab catches the finished
                // arrangement.
                QApplication::processEvents();
                const QImage image = frames.grab().toImage();
                const QString name = QString("/frames-%1-%2-%3.png").arg(all ? "all" : "night").arg(mode).arg(width);
                ASSERT_TRUE(image.save(snapshot_dir() + name));
                images[name] = image;
                // Shows that the translation took effect; a picture with untranslated texts would
                // still save without complaint.
                EXPECT_EQ(frames.keep_button()->text(), "Von Hand behalten");
            }
            ui::ProjectPanels panels;
            panels.set_summary(mosaic);
            panels.resize(width, 420);
            panels.show();
            QApplication::processEvents();
            ASSERT_TRUE(panels.grab().save(snapshot_dir() + QString("/panels-%1-%2.png").arg(mode).arg(width)));
            // The empty state gets its own picture, with no summary set.
            ui::ProjectPanels empty;
            empty.set_summary(std::nullopt);
            empty.resize(width, 300);
            empty.show();
            QApplication::processEvents();
            ASSERT_TRUE(empty.grab().save(snapshot_dir() + QString("/panels-empty-%1-%2.png").arg(mode).arg(width)));
        }
    }
    // Translator, locale and theme are global to the application, so they are put back for tests
    // that run later in the same process.
    QCoreApplication::removeTranslator(&german);
    QLocale::setDefault(previous);
    ui::theme::apply(*qApp, "dark");
    // The same tab, night and width must differ between the designs, which shows that the theme
    // reached the pixels. The keys include the leading slash, as the names were built.
    EXPECT_NE(images["/frames-night-dark-1600.png"], images["/frames-night-light-1600.png"]);
}
