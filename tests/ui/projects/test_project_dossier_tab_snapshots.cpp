// The Analysis and Capture tabs and the night cards with the night timeline,
// filled with hand-made records, in German, dark and light, at 1600 and 1000 px
// wide (and the cards once more at 760 px, where they stack), saved as PNGs in
// the build folder ("project-tab-snapshots") for a look by eye. The test checks
// that nothing asks for more width than it is given and that the cards took
// the shape their width calls for.
#include "base/paths.h"
#include "project_tab_records.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_nights.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

using namespace keldary;

namespace {

// The folder is a sibling of the directory holding the test binary. mkpath also succeeds when the
// folder already exists, so each save can simply call this again.
QString tab_snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath("project-tab-snapshots");
    return dir.filePath("project-tab-snapshots");
}

// Lays the widget out at the width, as tall as it asks to be, and grabs it.
QImage laid_out(QWidget* widget, int width)
{
    // Both settings ask Qt to paint the widget's own background, so the grabbed image does not
    // depend on a parent window behind it.
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setAutoFillBackground(true);
    widget->resize(width, 400);
    widget->show();
    QApplication::processEvents();
    // The height follows from the width, and a resize can in turn change what the children ask
    // for. Measuring, resizing and running the events three times lets that settle; the 400 px
    // above is just a starting height.
    for (int round = 0; round < 3; ++round) {
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        widget->resize(width, std::max(height, widget->minimumSizeHint().height()));
        QApplication::processEvents();
    }
    return widget->grab().toImage();
}

// Takes the shared records and adds the awkward cases: long names on the second night, and a
// further night with no capture time and no time zone.
projects::ProjectDetail snapshot_detail()
{
    auto detail = test::tab_detail();
    // This reference points into the vector, and the push_back below may move the elements, so its
    // last use has to come before that call.
    auto& longest = detail.project_nights[1];
    longest.analysis_profile = "Strikt";
    longest.panel_name = "Cygnus-Wall Panel 2";
    detail.project_nights.push_back(test::tab_night(15, "2024-09-12", 7200, 0, 24, 0, 0));
    detail.project_nights.back().first_captured_at.reset();
    detail.project_nights.back().timezone.reset();
    detail.project_nights.back().filters = "Ha 7nm";
    detail.project_nights.back().analysis_lines = {"Ha"};
    return detail;
}

// Stacks one card per night above a timeline of the same nights. The cards are children of the
// view, which deletes them; the vector merely points at them for the shape checks.
class NightsView : public QWidget {
public:
    NightsView(const projects::ProjectDetail& detail, const std::map<std::string, std::string>& techniques)
    {
        setObjectName("snapshotPage");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(8);
        double largest = 0;
        // Every card receives the longest night's seconds, so the maximum has to be complete
        // before the first card is built. Without nights it stays 0.
        for (const auto& night : detail.project_nights) largest = std::max(largest, night.seconds_total);
        for (const auto& night : detail.project_nights) {
            auto* card = new ui::ProjectNightCard(night, largest, techniques, true, this);
            // One selected card among the others puts both looks into the same picture.
            if (night.session_id == 12) card->set_selected(true);
            column->addWidget(card);
            cards.push_back(card);
        }
        auto* timeline = new ui::ProjectNightTimeline(this);
        timeline->set_records(detail.project_nights);
        column->addWidget(timeline);
        // The stretch takes up spare height, so the cards and the timeline are not pulled apart.
        column->addStretch(1);
    }
    std::vector<ui::ProjectNightCard*> cards;
};

}  // namespace

TEST(ProjectTabSnapshots, AnalysisCaptureAndNightsInGermanInBothDesigns)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault replaces it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto detail = snapshot_detail();
    const auto techniques = test::tab_techniques();
    std::map<QString, QImage> analysis_by_mode;
    for (const char* mode : {"dark", "light"}) {
        // The theme is applied before the widgets of this round are built. They are local to the
        // loop body, so no widget is carried from one design or width to the next.
        ui::theme::apply(*qApp, mode);
        for (int width : {1600, 1000}) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(width));
            const QString suffix = QString("%1-%2.png").arg(mode).arg(width);

            ui::ProjectAnalysisPanel analysis;
            analysis.set_detail(detail, techniques);
            // The editor is opened before the layout, so both the picture and the width check
            // cover the plan with its editor open.
            analysis.capture_plan()->open_editor();
            const QImage analysis_image = laid_out(&analysis, width);
            EXPECT_LE(analysis.minimumSizeHint().width(), width);
            ASSERT_TRUE(analysis_image.save(tab_snapshot_dir() + "/analysis-" + suffix));
            if (width == 1600) analysis_by_mode[mode] = analysis_image;

            ui::ProjectCapturePanel capture;
            capture.set_detail(detail, techniques, {"Ha", "OIII"});
            EXPECT_LE(capture.minimumSizeHint().width(), width);
            ASSERT_TRUE(laid_out(&capture, width).save(tab_snapshot_dir() + "/capture-" + suffix));

            NightsView nights(detail, techniques);
            ASSERT_TRUE(laid_out(&nights, width).save(tab_snapshot_dir() + "/nights-" + suffix));
            // The wide shape is demanded at 1600 px alone; at 1000 px the picture is saved without
            // a claim about the shape.
            if (width == 1600)
                for (auto* card : nights.cards) EXPECT_EQ(card->shape(), ui::ProjectNightCard::Shape::Wide);
        }
        NightsView narrow(detail, techniques);
        ASSERT_TRUE(laid_out(&narrow, 760).save(tab_snapshot_dir() + QString("/nights-%1-760.png").arg(mode)));
        for (auto* card : narrow.cards) {
            EXPECT_EQ(card->shape(), ui::ProjectNightCard::Shape::Compact);
            // Stacked, every part gets the room it asks for.
            for (QWidget* part :
                 {static_cast<QWidget*>(card->context_label()), static_cast<QWidget*>(card->counts_label()),
                  static_cast<QWidget*>(card->integration_label())})
                EXPECT_GE(part->width(), part->minimumSizeHint().width()) << part->metaObject()->className();
        }
    }
    // Translator, locale and theme are process-wide, so they are put back for the tests that run
    // after this one.
    QCoreApplication::removeTranslator(&german);
    QLocale::setDefault(previous);
    ui::theme::apply(*qApp, "dark");
    // Equal images would mean that switching the design changed nothing on the analysis tab.
    EXPECT_NE(analysis_by_mode["dark"], analysis_by_mode["light"]);
}
