/*
 * Drives the calibration page against a real catalogue and checks what its camera list, tables,
 * metrics and buttons show. The page loads and writes off the GUI thread, so a test starts an
 * action, waits in settled() and then reads the widgets and models. Dialogs are replaced by a
 * scripted subclass that records the texts and gives a preset answer. Most of the data comes from
 * build(), whose frame counts and brightness values reappear in the expected texts. The last tests
 * show the page in both themes and languages, measure its headings and save pictures.
 */
#include "ui/calibration/calibration_page.h"

#include "base/paths.h"
#include "support/calibration_fixture.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::ui;
using keldary::test::CalFrame;
namespace cal = keldary::calibration;

namespace {

// Replaces the page's two dialogs, so no test blocks on a modal window. Each question is recorded
// whether or not it is then accepted, which lets a test tell a refused action (question asked,
// nothing changed) from one that never got as far as asking.
class ScriptedCalibrationPage : public CalibrationPage {
public:
    using CalibrationPage::CalibrationPage;
    bool answer = true;
    QStringList questions;
    QStringList warnings;

protected:
    bool ask(const QString&, const QString& text) override
    {
        questions << text;
        return answer;
    }
    // Title and text are joined with a colon, so a test can match the start of the entry against
    // the title and search the rest for the cause.
    void warn(const QString& title, const QString& text) override { warnings << title + ": " + text; }
};

// The value is taken from the second label in each cell. A cell with fewer than two labels yields
// an empty string rather than being skipped, so the positions in the list still match the cells.
QStringList metric_values(MetricStrip* strip)
{
    QStringList out;
    for (QWidget* cell : strip->cells()) {
        auto labels = cell->findChildren<QLabel*>();
        out << (labels.size() >= 2 ? labels[1]->text() : QString());
    }
    return out;
}

QString cell(RecordTableModel* model, int row, int column) { return model->data(model->index(row, column)).toString(); }

// Waits for the read the page started (it reads off the GUI thread).
void settled(CalibrationPage& page)
{
    // A timeout fails the test but returns only from this helper; the calling test goes on with
    // its next line.
    ASSERT_TRUE(keldary::test::wait_for([&] { return !page.loading(); }, 30000));
    // A few more rounds of the event loop let work run that was queued as loading ended, before
    // the test looks at the widgets.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

class CalibrationPageTest : public keldary::test::CalibrationCatalogue {
protected:
    // Two cameras; Cam A lacks darks at 120 s and has short flats; its 30 s
    // dark series is brighter than its 60 s series.
    void build()
    {
        // Frames that name no camera or exposure take the fixture's defaults, which show up in the
        // tests as Cam A and 300 s. Cam A therefore has a 300 s and a 120 s light of NGC 7000, and
        // Cam B one 60 s light of M 31.
        const auto m31 = project("M 31");
        const auto ngc = project("NGC 7000");
        const auto n1 = night("2024-01-05", ngc);
        const auto n2 = night("2024-02-10", m31);
        ngc_light = add({.type = "light", .filter = "Ha", .session = n1, .project = ngc});
        add({.type = "light", .exposure = 120.0, .filter = "Ha", .session = n1, .project = ngc});
        m31_light = add({.type = "light",
                         .camera = std::string("Cam B"),
                         .exposure = 60.0,
                         .filter = "L",
                         .session = n2,
                         .project = m31});
        // These are the 300 s darks of Cam A at a background of 560, the level its 30 s darks are
        // compared with. They match the 300 s light and leave the 120 s light with none.
        add_many(20, {.type = "dark", .quality = std::string("{\"background\": 560}")});
        // The backgrounds run from 640 to 645, so their mean is 642.5, which the confirmation
        // question shows as 642.50. Being above the 560 of the much longer 300 s series is what
        // makes this series a suspect.
        for (int i = 0; i < 6; ++i)
            add({.type = "dark", .exposure = 30.0, .quality = "{\"background\": " + std::to_string(640 + i) + "}"});
        add_many(30, {.type = "bias", .exposure = 0.0});
        // The flats share the filter and night of both NGC 7000 lights, so each of the two
        // coverage rows counts all 12. No dark flats are added at all.
        add_many(12, {.type = "flat", .exposure = 2.0, .filter = "Ha", .session = n1});
        add_many(20, {.type = "dark", .camera = std::string("Cam B"), .exposure = 60.0});
    }
    int64_t ngc_light = 0;
    int64_t m31_light = 0;
};

TEST_F(CalibrationPageTest, DarksWithoutLightsShowNoCameraButTheChecks)
{
    // Without a single light there is no camera to list and no coverage to work out. The checks
    // need darks alone: 30 s at 640 is brighter than 60 s at 520, which gives the one row expected
    // below.
    add_many(6, {.type = "dark", .exposure = 30.0, .quality = std::string("{\"background\": 640}")});
    add_many(6, {.type = "dark", .exposure = 60.0, .quality = std::string("{\"background\": 520}")});
    ScriptedCalibrationPage page;
    page.reload();
    settled(page);
    EXPECT_EQ(page.camera_list()->count(), 0);
    EXPECT_EQ(page.summary()->text(), "0 cameras in the light archive");
    EXPECT_EQ(metric_values(page.metrics()), (QStringList{"0", "0 min", "0", "0"}));
    EXPECT_EQ(page.project_model()->rowCount(), 0);
    EXPECT_EQ(page.dark_model()->rowCount(), 0);
    EXPECT_EQ(page.checks_model()->rowCount(), 1);
    EXPECT_EQ(page.rail_count(), 0);
}

TEST_F(CalibrationPageTest, CamerasCoverageAndSelectionSurviveReloads)
{
    build();
    // A light without a camera gets an entry of its own, stored under an empty name and shown as
    // "Unknown camera". It sorts before Cam A and Cam B, which is why Cam A is at row 1 here and
    // at row 0 in tests that use build() alone.
    add({.type = "light", .camera = std::nullopt});
    ScriptedCalibrationPage page;
    page.reload();
    settled(page);
    ASSERT_EQ(page.camera_list()->count(), 3);
    EXPECT_EQ(page.camera_list()->item(0)->data(Qt::UserRole).toString(), "");
    EXPECT_EQ(page.camera_list()->item(0)->data(Qt::AccessibleTextRole).toString(), "Unknown camera");
    EXPECT_EQ(page.camera_list()->currentRow(), 0);

    page.camera_list()->setCurrentRow(1);  // Cam A
    EXPECT_EQ(page.rail_count(), 2);
    EXPECT_EQ(cell(page.project_model(), 0, 0), "NGC 7000");
    // The 120 s row comes before the 300 s one. Column 9 then reads 0 darks for the first and 20
    // for the second, so darks are matched by exposure.
    EXPECT_EQ(cell(page.project_model(), 0, 1), "120 s");
    EXPECT_EQ(cell(page.project_model(), 0, 9), "0");
    EXPECT_EQ(cell(page.project_model(), 1, 9), "20");
    // No flats match the 120 s row's night? They do; both rows share the night and filter.
    EXPECT_EQ(cell(page.project_model(), 1, 10), "12");
    const auto chips = page.project_model()->data(page.project_model()->index(1, 11), CHIPS_ROLE).value<Chips>();
    ASSERT_EQ(chips.size(), 2);
    // The 30 comes from the bias frames in build(). With 12 flats matched, dark flats are wanted,
    // so having none is marked as danger.
    EXPECT_EQ(chips[0], (Chip{"Bias 30", "good"}));
    EXPECT_EQ(chips[1], (Chip{"Darkflats 0", "danger"}));
    // The time is the sum of both lights of Cam A: 300 s + 120 s = 420 s, or 7 min.
    EXPECT_EQ(metric_values(page.metrics()), (QStringList{"2", "7 min", "1", "1"}));

    page.reload();

    settled(page);
    // The choice must be kept across the reload: falling back to the first row would select the
    // unknown camera, as it did when the page first loaded.
    EXPECT_EQ(page.camera_list()->currentItem()->data(Qt::UserRole).toString(), "Cam A");
    // The two rows are the 300 s and 30 s series of Cam A; the 60 s darks belong to Cam B.
    EXPECT_EQ(page.dark_model()->rowCount(), 2);
}

// One of a thing reads in the singular: the summary, the camera's rail entry
// and the bias tooltip of its coverage row.
TEST_F(CalibrationPageTest, CountsReadInTheirNumber)
{
    // One light and one bias make every count in the first half a 1. The singular forms come from
    // the English translation that the test main installs, so these texts depend on it being
    // loaded.
    const auto m31 = project("M 31");
    add({.type = "light", .filter = "L", .session = night("2024-02-10", m31), .project = m31});
    add({.type = "bias", .exposure = 0.0});
    {
        // The inner block destroys the first page before more frames are added, and the second
        // half starts with a new page that has no earlier selection.
        ScriptedCalibrationPage page;
        page.reload();
        settled(page);
        EXPECT_EQ(page.summary()->text(), "1 camera in the light archive");
        ASSERT_EQ(page.camera_list()->count(), 1);
        EXPECT_TRUE(page.camera_list()->item(0)->toolTip().contains("\n1 project · 1 capture configuration · "))
            << page.camera_list()->item(0)->toolTip().toStdString();
        const auto* meta = page.camera_list()->findChild<QLabel*>("calibrationCameraMeta");
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->text().startsWith("0/1 project covered · ")) << meta->text().toStdString();
        page.camera_list()->setCurrentRow(0);
        ASSERT_EQ(page.project_model()->rowCount(), 1);
        EXPECT_EQ(page.project_model()->data(page.project_model()->index(0, 11), Qt::ToolTipRole).toString(),
                  "1 matching bias frame. No flats matched, so dark flats are not needed.");
    }
    // A second camera and a second bias move the summary and the tooltip to their plural forms.
    // Row 0 is still Cam A, whose bias count is now 2.
    add({.type = "light", .camera = std::string("Cam B"), .filter = "L", .project = m31});
    add({.type = "bias", .exposure = 0.0});
    ScriptedCalibrationPage page;
    page.reload();
    settled(page);
    EXPECT_EQ(page.summary()->text(), "2 cameras in the light archive");
    page.camera_list()->setCurrentRow(0);
    ASSERT_EQ(page.project_model()->rowCount(), 1);
    EXPECT_EQ(page.project_model()->data(page.project_model()->index(0, 11), Qt::ToolTipRole).toString(),
              "2 matching bias frames. No flats matched, so dark flats are not needed.");
}

TEST_F(CalibrationPageTest, FillingAndChoosingACameraReadNothingOnTheWindowsThread)
{
    build();
    ScriptedCalibrationPage page;
    // The counter is created after build(), because the test's own inserts run on this thread and
    // are not what is being measured.
    test::GuiStatements gui;
    page.reload();
    settled(page);
    ASSERT_EQ(page.camera_list()->count(), 2);
    // No wait follows the change of camera: the rail count is read straight away, so choosing a
    // camera has to work from data that is already loaded.
    page.camera_list()->setCurrentRow(1);
    EXPECT_EQ(page.rail_count(), 1);
    page.show_frame(ngc_light);
    settled(page);
    EXPECT_EQ(page.camera_list()->currentItem()->data(Qt::UserRole).toString(), "Cam A");
    EXPECT_EQ(page.rail_count(), 2);
    EXPECT_EQ(gui.count(), 0) << gui.statements();
}

TEST_F(CalibrationPageTest, ShowFrameRevealsTheProjectRowAndIgnoresUnknownIds)
{
    build();
    ScriptedCalibrationPage page;
    page.reload();
    settled(page);
    // Starting on tab 2 makes the two outcomes distinguishable: an unknown id has to leave the tab
    // alone, while a known frame has to bring the page to tab 0.
    page.tabs()->setCurrentIndex(2);
    page.show_frame(999999);
    settled(page);
    EXPECT_EQ(page.tabs()->currentIndex(), 2);

    page.show_frame(m31_light);

    settled(page);
    EXPECT_EQ(page.camera_list()->currentItem()->data(Qt::UserRole).toString(), "Cam B");
    EXPECT_EQ(page.tabs()->currentIndex(), 0);
    page.show_frame(ngc_light);
    settled(page);
    EXPECT_EQ(page.camera_list()->currentItem()->data(Qt::UserRole).toString(), "Cam A");
    ASSERT_TRUE(page.project_table()->currentIndex().isValid());
    // The frame shown is the 300 s light, whose own coverage row is the second one, after the 120
    // s row. The page is expected to go to the start of the project, not to the row of that
    // exposure.
    EXPECT_EQ(page.project_table()->currentIndex().row(), 0);  // the project's first row
}

TEST_F(CalibrationPageTest, ConfirmingAndCountingAgainToggleTheSeries)
{
    build();
    ScriptedCalibrationPage page;
    int changed = 0;
    // The signal is counted to show that the page announces a change once per completed write, and
    // not at all when the question is refused or there is nothing to do.
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    page.reload();
    settled(page);
    page.camera_list()->setCurrentRow(0);  // Cam A
    ASSERT_EQ(page.checks_model()->rowCount(), 1);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Counted");
    EXPECT_EQ(page.dark_model()->rowCount(), 2);

    page.checks_table()->selectRow(0);
    // With the answer set to no, the question is still recorded, but the series stays counted and
    // no change is signalled.
    page.answer = false;
    page.exclude_selected();
    settled(page);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(page.questions.size(), 1);
    EXPECT_TRUE(page.questions[0].startsWith("dark · Cam A · 30 s · gain 100 · -10 °C — 642.50 ± "));
    EXPECT_TRUE(page.questions[0].contains("\n\n• brighter than its own 300 s series"));

    page.answer = true;
    page.exclude_selected();
    settled(page);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Excluded");
    // An excluded series leaves the dark table too, which drops from two rows to the 300 s series
    // alone; counting it again brings the second row back.
    EXPECT_EQ(page.dark_model()->rowCount(), 1);
    page.checks_table()->selectRow(0);
    page.exclude_selected();  // already excluded: nothing
    settled(page);
    EXPECT_EQ(changed, 1);
    // The count stays at 2, one for the refused attempt and one for the accepted one: excluding an
    // excluded series stops before it asks.
    EXPECT_EQ(page.questions.size(), 2);

    page.checks_table()->selectRow(0);
    page.restore_selected();
    settled(page);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Counted");
    EXPECT_EQ(page.dark_model()->rowCount(), 2);
    page.checks_table()->selectRow(0);
    page.restore_selected();  // already counted: nothing
    settled(page);
    EXPECT_EQ(changed, 2);
}

TEST_F(CalibrationPageTest, ConfirmingAndCountingAgainWriteNothingOnTheWindowsThread)
{
    build();
    ScriptedCalibrationPage page;
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    page.reload();
    settled(page);
    // Created after the first load, so the count covers just the two writes and the reloads that
    // follow them. The scripted answer defaults to yes, so the exclusion goes ahead.
    test::GuiStatements gui;
    page.checks_table()->selectRow(0);
    page.exclude_selected();
    settled(page);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Excluded");
    page.checks_table()->selectRow(0);
    page.restore_selected();
    settled(page);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Counted");
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(gui.count(), 0) << gui.statements();
}

// While another writer holds the catalogue, a confirmation waits off the
// window's thread: the page keeps showing the series as it was, offers no
// second write, and shows the new state once the write went through.
TEST_F(CalibrationPageTest, AConfirmationWaitingForTheWriteLockLeavesThePageAsItWas)
{
    build();
    ScriptedCalibrationPage page;
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    page.reload();
    settled(page);
    db::Connection& holder = db::init()->connection();
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. The
    // page's own write cannot start until the COMMIT below.
    holder.exec("BEGIN IMMEDIATE");
    page.checks_table()->selectRow(0);
    page.exclude_selected();
    // settled() would be wrong here: loading cannot end while the lock is held, so it would run
    // into its 30 s limit. A few rounds of events are enough to see the waiting state.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(page.loading());
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Counted");
    EXPECT_FALSE(page.exclude_button()->isEnabled());
    EXPECT_FALSE(page.restore_button()->isEnabled());
    page.exclude_selected();  // a second click while the first waits: nothing
    EXPECT_EQ(changed, 0);
    holder.exec("COMMIT");
    settled(page);
    EXPECT_EQ(changed, 1);
    // One question for two clicks shows that the second was dropped before asking, not queued
    // behind the first.
    EXPECT_EQ(page.questions.size(), 1);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Excluded");
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join('\n').toStdString();
}

TEST_F(CalibrationPageTest, AnExclusionNoLongerSuspectStaysListedAndWithdrawable)
{
    build();
    // A row at -10 °C covers a -9 °C series that is no suspect at all.
    add_many(5, {.type = "dark", .exposure = 600.0, .temp = -9.0, .quality = std::string("{\"background\": 700}")});
    db::session_scope([](db::Session& s) {
        // The exclusion is written straight to the catalogue, since the page offers only listed
        // series and this one would not be listed without it.
        cal::confirm_exclusion(s,
                               cal::Series{.frame_type = "dark",
                                           .instrument = "Cam A",
                                           .gain = 100.0,
                                           .offset = 50.0,
                                           .set_temp_c = -10.0,
                                           .binning = 1,
                                           .exposure_seconds = 600.0},
                               std::string("light leak seen in the frames"));
    });
    ScriptedCalibrationPage page;
    page.reload();
    settled(page);
    // Row 0 is the 30 s suspect from build(), row 1 the stored exclusion with its reason in column
    // 4.
    ASSERT_EQ(page.checks_model()->rowCount(), 2);
    EXPECT_EQ(cell(page.checks_model(), 1, 3), "Excluded");
    EXPECT_EQ(cell(page.checks_model(), 1, 4), "light leak seen in the frames");
    page.checks_table()->selectRow(1);
    page.restore_selected();
    settled(page);
    // Once withdrawn, the series has neither a suspicion nor an exclusion to keep it listed, so
    // its row goes and the exclusion table is empty.
    EXPECT_EQ(page.checks_model()->rowCount(), 1);
    EXPECT_TRUE(db::session_scope([](db::Session& s) { return cal::exclusions(s); }).empty());
}

TEST_F(CalibrationPageTest, AFailedConfirmationWarnsAndChangesNothing)
{
    build();
    ScriptedCalibrationPage page;
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&] { ++changed; });
    page.reload();
    settled(page);
    db::session_scope([](db::Session& s) {
        // The trigger makes SQLite refuse the insert with a chosen message, which stands in for
        // any failed write. It is created after the first load and touches inserts only, so
        // reading the page is not affected.
        s.exec("CREATE TRIGGER refuse_exclusion BEFORE INSERT ON calibration_exclusion"
               " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    page.checks_table()->selectRow(0);
    page.exclude_selected();
    settled(page);
    ASSERT_EQ(page.warnings.size(), 1);
    EXPECT_TRUE(page.warnings[0].startsWith("The series was not changed: "));
    // The database's own message has to travel from the worker to the warning, so the user learns
    // the cause and not just that the change failed.
    EXPECT_TRUE(page.warnings[0].contains("the disk is full"));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(cell(page.checks_model(), 0, 3), "Counted");
}

// In a 1,024 px window the coverage table is narrower than its columns want;
// the columns that give way are elided, but no heading is: each section has
// room for its title between the style's header margins and its padding.
TEST_F(CalibrationPageTest, HeadingsStayWholeInANarrowWindow)
{
    build();
    theme::apply(*qApp, "dark");
    ScriptedCalibrationPage page;
    page.resize(1024 - theme::NAV_DOCK_MAX, 700);
    // The page has to be shown for its layout to give the columns their real widths.
    page.show();
    page.reload();
    settled(page);
    page.camera_list()->setCurrentRow(0);
    QApplication::processEvents();
    QHeaderView* header = page.project_table()->horizontalHeader();
    QFont heading = header->font();
    // The title is measured in the semi-bold weight of the headings; the plain header font would
    // give a smaller width and let a heading that is too tight pass.
    heading.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(heading);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < page.project_model()->columnCount(); ++c) {
        const QString title = page.project_model()->headerData(c, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(title) + 2 * theme::SPACE_SM + 2 * margin);
    }
}

// At 1024 x 700 the coverage table scrolls sideways. In both designs and
// languages, as the table opens, the view ends on a whole column: no heading
// stands cut at its right edge ("Temperatu"); that holds at other widths the
// page may get beside the navigation too. Every heading also has the room the
// style leaves for its text inside its section: as opened, with a row chosen
// (a chosen row paints every heading bold), and sorted by each column in turn
// (the sorted heading shares its room with the arrow).
TEST_F(CalibrationPageTest, EveryHeadingInViewIsWholeAt1024InBothDesignsAndLanguages)
{
    build();
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    for (const char* mode : {"dark", "light"})
        for (const char* language : {"en", "de"}) {
            // The translation goes in before the page is built, so the page creates its texts in
            // that language.
            if (QString(language) == "de") QCoreApplication::installTranslator(&german);
            theme::apply(*qApp, mode);
            ScriptedCalibrationPage page;
            page.resize(1024 - theme::NAV_DOCK_MAX, 700);
            page.show();
            page.reload();
            settled(page);
            page.camera_list()->setCurrentRow(0);  // Cam A
            QApplication::processEvents();
            QHeaderView* header = page.project_table()->horizontalHeader();
            const int columns = page.project_model()->columnCount();
            for (const int width : {1024 - theme::NAV_DOCK_MAX, 760, 820, 900}) {
                SCOPED_TRACE(std::string(mode) + " " + language + " at " + std::to_string(width) + " px");
                page.resize(width, 700);
                QApplication::processEvents();
                // If everything fitted, no column could cross the right edge and the loop below
                // would prove nothing.
                ASSERT_TRUE(page.project_table()->horizontalScrollBar()->isVisible()) << "the table scrolls sideways";
                const int edge = page.project_table()->viewport()->width();
                for (int c = 0; c < columns; ++c) {
                    const int left = header->sectionViewportPosition(c);
                    const int right = left + header->sectionSize(c);
                    // A column passes if it ends at or before the edge or starts at or after it.
                    // With the edge at 800, 700-800 and 800-900 pass, while 760-860 is cut and
                    // fails.
                    EXPECT_TRUE(right <= edge || left >= edge)
                        << page.project_model()->headerData(c, Qt::Horizontal).toString().toStdString() << " spans "
                        << left << "-" << right << " across the edge at " << edge;
                }
            }
            // The loop ends at 900 px; the heading checks below are meant for the page's width in
            // a 1024 px window.
            page.resize(1024 - theme::NAV_DOCK_MAX, 700);
            QApplication::processEvents();
            // Rebuilds the style option much as the header does when it paints a section, then
            // asks the style how much room is left for the label. The title's width in the weight
            // used for that state must fit in it.
            const auto check = [&](const char* state, int column, bool chosen) {
                const QString title = page.project_model()->headerData(column, Qt::Horizontal).toString();
                SCOPED_TRACE(std::string(mode) + " " + language + " " + state + ": " + title.toStdString());
                QStyleOptionHeader option;
                option.initFrom(header);
                option.state |= QStyle::State_Horizontal | QStyle::State_Raised;
                // A chosen row makes headings bold only when the header highlights its sections,
                // so the wider font is required just in that case.
                const bool bold = chosen && header->highlightSections();
                if (bold) option.state |= QStyle::State_On;
                option.orientation = Qt::Horizontal;
                option.section = column;
                option.text = title;
                option.rect = QRect(0, 0, header->sectionSize(column), header->height());
                // The arrow takes space from the label, so it has to be in the option before the
                // style is asked. Ascending maps to SortDown, as in Qt's own header view.
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
                    option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                        ? QStyleOptionHeader::SortDown
                        : QStyleOptionHeader::SortUp;
                const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
                QFont font = header->font();
                font.setWeight(bold ? QFont::Bold : QFont::DemiBold);
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(title), room.width());
            };
            for (int c = 0; c < columns; ++c) check("as opened", c, false);
            page.project_table()->selectRow(0);
            QApplication::processEvents();
            for (int c = 0; c < columns; ++c) check("a row chosen", c, true);
            // Clearing the selection takes the headings out of the bold state, so the sorted pass
            // measures the arrow's effect alone.
            page.project_table()->clearSelection();
            for (int c = 0; c < columns; ++c) {
                header->setSortIndicator(c, Qt::AscendingOrder);
                QApplication::processEvents();
                check("sorted by it", c, false);
            }
            if (QString(language) == "de") QCoreApplication::removeTranslator(&german);
        }
    // The application object is shared by all tests in the process, so the theme is put back for
    // those that follow.
    theme::apply(*qApp, "dark");
}

namespace {

// The folder sits beside the one holding the test program: a program in build/tests writes to
// build/calibration-snapshots. An existing folder is reused, and pictures of the same name are
// replaced.
QString calibration_snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.mkpath("calibration-snapshots");
    return dir.filePath("calibration-snapshots");
}

}  // namespace

// The page as wide as it is in a 1,600 px window beside the navigation, in
// both designs and languages, saved as PNGs in the build folder
// ("calibration-snapshots") for a look by eye: the coverage tab, and the
// checks tab before, after confirming and after counting the series again.
// The test itself checks that the coverage chips need no sideways scrolling.
TEST_F(CalibrationPageTest, SnapshotsInBothDesignsAndLanguages)
{
    build();
    // The long project name and read mode put the widest likely texts into the coverage table,
    // which makes the check for sideways scrolling a demanding one.
    const auto tower = project("Sh2-155 Cave Nebula and its dark surroundings");
    const auto n3 = night("2024-03-02", tower);
    add({.type = "light",
         .read_mode = std::string("High Gain Mode 2CMS"),
         .filter = "OIII",
         .session = n3,
         .project = tower});
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    constexpr int PAGE_WIDTH = 1600 - theme::NAV_DOCK_MAX;
    for (const char* mode : {"dark", "light"}) {
        for (const char* language : {"en", "de"}) {
            // Theme and language are part of the name, as in calibration-dark-en-coverage.png, so
            // the four passes do not overwrite each other's pictures.
            const QString stem = calibration_snapshot_dir() + "/calibration-" + mode + "-" + language;
            if (QString(language) == "de") QCoreApplication::installTranslator(&german);
            theme::apply(*qApp, mode);
            {
                // The page lives in an inner block so that it is gone before the translation is
                // removed and the next theme applied.
                ScriptedCalibrationPage page;
                page.resize(PAGE_WIDTH, 900);
                page.show();
                page.reload();
                settled(page);
                page.camera_list()->setCurrentRow(0);  // Cam A
                QApplication::processEvents();
                EXPECT_FALSE(page.project_table()->horizontalScrollBar()->isVisible()) << mode << " " << language;
                ASSERT_TRUE(page.grab().save(stem + "-coverage.png"));
                page.tabs()->setCurrentIndex(1);
                QApplication::processEvents();
                ASSERT_TRUE(page.grab().save(stem + "-library.png"));
                page.tabs()->setCurrentIndex(2);
                page.checks_table()->selectRow(0);
                QApplication::processEvents();
                ASSERT_TRUE(page.grab().save(stem + "-checks.png"));
                EXPECT_TRUE(page.exclude_button()->isEnabled());
                EXPECT_FALSE(page.restore_button()->isEnabled());
                // This writes to the catalogue that all four passes share. Counting the series
                // again further down is therefore needed for more than its picture: without it the
                // next pass would open with the series already excluded and fail its button
                // checks.
                page.exclude_selected();
                settled(page);
                QApplication::processEvents();
                // The confirmed row stays chosen, and only counting it again is offered.
                EXPECT_EQ(page.checks_table()->currentIndex().row(), 0);
                EXPECT_FALSE(page.exclude_button()->isEnabled());
                EXPECT_TRUE(page.restore_button()->isEnabled());
                ASSERT_TRUE(page.grab().save(stem + "-checks-confirmed.png"));
                page.checks_table()->selectRow(0);
                page.restore_selected();
                settled(page);
                QApplication::processEvents();
                ASSERT_TRUE(page.grab().save(stem + "-checks-counted-again.png"));
            }
            QCoreApplication::removeTranslator(&german);
        }
    }
    theme::apply(*qApp, "dark");
}
