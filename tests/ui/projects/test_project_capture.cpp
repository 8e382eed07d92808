/*
 * Checks the capture panel through its public surface: record data goes in by set_detail, and the
 * tests read back model cells, label texts and emitted signals. Each test builds its own panel, so
 * no sort order or record carries over between tests. Cell texts are read from the model in its
 * current row order, which lets the same helpers check both formatting and sorting. The later
 * tests cover the empty state, the goal summary and the signals that the panel passes on.
 */
#include "project_tab_records.h"
#include "support/kit_test_util.h"
#include "ui/kit/tables.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_controls.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace keldary;
using ui::ProjectCapturePanel;

namespace {

QString cell(const ProjectCapturePanel& panel, int row, int column)
{
    return panel.model()->index(row, column).data().toString();
}

// Collects the column from top to bottom as the model now orders it, so a call after sort()
// returns the sorted sequence.
QStringList column_texts(const ProjectCapturePanel& panel, int column)
{
    QStringList out;
    for (int row = 0; row < panel.model()->rowCount(); ++row) out << cell(panel, row, column);
    return out;
}

// Builds a record whose total follows from its inputs: 300 s × 9 frames gives 2700 s. Without an
// exposure the total is 0 rather than absent, so such a row still has an integration value to sort
// by.
projects::Acquisition group(std::optional<double> exposure, int64_t frames)
{
    projects::Acquisition a;
    a.filter_name = "Ha";
    a.exposure_seconds = exposure;
    a.frames = frames;
    a.nights = 1;
    a.seconds_total = exposure.value_or(0.0) * double(frames);
    return a;
}

}  // namespace

TEST(ProjectCapture, CellsReadAsTheHeadersRecordedThem)
{
    auto detail = test::tab_detail();
    // Becomes row 2, after the two groups the fixture supplies; the dash cases below rely on that
    // position.
    projects::Acquisition bare;  // no FILTER, no exposure, binning 0
    bare.binning = 0;
    bare.frames = 3;
    bare.nights = 1;
    detail.acquisitions.push_back(bare);
    ProjectCapturePanel panel;
    EXPECT_EQ(panel.objectName(), "projectCapturePanel");
    panel.set_detail(detail, test::tab_techniques(), {"Ha", "OIII"});
    // Fatal on mismatch, because the cases below address rows 0 to 2 by number.
    ASSERT_EQ(panel.model()->rowCount(), 3);
    ASSERT_EQ(panel.model()->columnCount(), ProjectCapturePanel::COLUMN_COUNT);
    // In the record's order until the user sorts.
    EXPECT_FALSE(panel.model()->sort_column().has_value());
    EXPECT_TRUE(panel.table()->isSortingEnabled());

    const QString dash = QString::fromUtf8("—");
    struct Case {
        const char* name;
        int row, column;
        QString shown;
    };
    // Zero is treated per column: a gain of 0 is a real setting and is shown as "0", while a
    // binning of 0 counts as not recorded and gives a dash.
    const Case cases[] = {
        {"filter", 0, ProjectCapturePanel::FILTER, "Ha 7nm"},
        {"exposure", 0, ProjectCapturePanel::EXPOSURE, "300 s"},
        {"gain", 0, ProjectCapturePanel::GAIN, "100"},
        {"offset", 0, ProjectCapturePanel::OFFSET, "50"},
        {"temperature", 0, ProjectCapturePanel::TEMPERATURE, QString::fromUtf8("-10 °C")},
        {"binning", 1, ProjectCapturePanel::BINNING, QString::fromUtf8("2×2")},
        {"read mode", 0, ProjectCapturePanel::READ_MODE, "High Gain"},
        {"camera", 0, ProjectCapturePanel::CAMERA, "ZWO ASI2600MM Pro"},
        {"lights", 0, ProjectCapturePanel::LIGHTS, "120"},
        {"nights", 0, ProjectCapturePanel::NIGHTS, "3"},
        {"integration", 0, ProjectCapturePanel::INTEGRATION, "10 h 00 min"},
        {"gain 0 is a value", 1, ProjectCapturePanel::GAIN, "0"},
        {"no offset", 1, ProjectCapturePanel::OFFSET, dash},
        {"no read mode", 1, ProjectCapturePanel::READ_MODE, dash},
        {"no filter name", 2, ProjectCapturePanel::FILTER, dash},
        {"no exposure", 2, ProjectCapturePanel::EXPOSURE, dash},
        {"binning 0", 2, ProjectCapturePanel::BINNING, dash},
        {"no camera", 2, ProjectCapturePanel::CAMERA, dash},
        {"no temperature", 2, ProjectCapturePanel::TEMPERATURE, dash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell(panel, c.row, c.column), c.shown);
    }
    EXPECT_EQ(panel.model()->headerData(ProjectCapturePanel::READ_MODE, Qt::Horizontal).toString(), "Read mode");
    // The role yields an integer of combined flags, so only the right-align bit is tested and any
    // vertical flag is ignored.
    const auto right =
        Qt::Alignment(panel.model()->index(0, ProjectCapturePanel::LIGHTS).data(Qt::TextAlignmentRole).toInt());
    EXPECT_TRUE(right & Qt::AlignRight);
}

TEST(ProjectCapture, NumbersSortByValueAndAbsentValuesLast)
{
    auto detail = test::tab_detail();
    // Frame counts of 9, 10 and 100 expose a sort by text, which would put "9" after "100".
    detail.acquisitions = {group(300.0, 9), group(std::nullopt, 10), group(60.0, 100), group(1.5, 10)};
    ProjectCapturePanel panel;
    panel.set_detail(detail);

    panel.model()->sort(ProjectCapturePanel::LIGHTS, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(panel, ProjectCapturePanel::LIGHTS), (QStringList{"9", "10", "10", "100"}));
    const QString dash = QString::fromUtf8("—");
    panel.model()->sort(ProjectCapturePanel::EXPOSURE, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(panel, ProjectCapturePanel::EXPOSURE), (QStringList{"1.5 s", "60 s", "300 s", dash}));
    // Reversing the order flips the three exposures but leaves the dash at the bottom, so
    // descending is not simply the ascending list read backwards.
    panel.model()->sort(ProjectCapturePanel::EXPOSURE, Qt::DescendingOrder);
    EXPECT_EQ(column_texts(panel, ProjectCapturePanel::EXPOSURE), (QStringList{"300 s", "60 s", "1.5 s", dash}));
    // Totals are 0, 15, 2700 and 6000 s. Both the missing exposure and 1.5 s × 10 read as "0 min",
    // and the missing one sorts as a plain zero here.
    panel.model()->sort(ProjectCapturePanel::INTEGRATION, Qt::AscendingOrder);
    EXPECT_EQ(column_texts(panel, ProjectCapturePanel::INTEGRATION),
              (QStringList{"0 min", "0 min", "45 min", "1 h 40 min"}));

    // The user's sort holds for the next record.
    panel.model()->sort(ProjectCapturePanel::LIGHTS, Qt::DescendingOrder);
    // Appended last in the record but expected second, so the new rows must be sorted again
    // without another sort() call.
    detail.acquisitions.push_back(group(30.0, 50));
    panel.set_detail(detail);
    EXPECT_EQ(column_texts(panel, ProjectCapturePanel::LIGHTS), (QStringList{"100", "50", "10", "10", "9"}));
}

TEST(ProjectCapture, EmptyProjectAndTheCalibrationButton)
{
    ProjectCapturePanel panel;
    projects::ProjectDetail empty;
    empty.project_id = 2;
    panel.set_detail(empty);
    EXPECT_EQ(panel.model()->rowCount(), 0);
    EXPECT_EQ(panel.table()->empty_text(), "No light frames in this project.");
    EXPECT_EQ(panel.capture_plan()->goal_button()->text(), "Set goals");
    // isHidden() reads the button's own flag; isVisible() would be false here in any case, since
    // the panel is never shown.
    EXPECT_TRUE(panel.capture_plan()->plan_button()->isHidden());

    test::Recorder<> spy(&panel, &ProjectCapturePanel::calibration_requested);
    panel.calibration_button()->click();
    EXPECT_EQ(spy.count(), 1);
}

TEST(ProjectCapture, GoalsWithoutKeepVerdictsShowTheLeastAdvancedAsTheGap)
{
    auto detail = test::tab_detail();
    // Clearing both seconds and frames ties the goals on progress, which leaves the remaining time
    // to decide which is named.
    for (auto& goal : detail.capture_goals) {
        goal.achieved_seconds = 0;
        goal.achieved_frames = 0;
    }
    ProjectCapturePanel panel;
    test::Recorder<const std::vector<capture_goals::GoalDraft>&> saved(&panel, &ProjectCapturePanel::goals_saved);
    panel.set_detail(detail, test::tab_techniques(), {"Ha", "OIII"});
    // Both at 0: the larger remainder leads.
    EXPECT_EQ(panel.capture_plan()->summary_label()->text(),
              QString::fromUtf8("Current gap: Ha · 20 h 00 min remaining"));
    EXPECT_EQ(panel.capture_plan()->goal_rows().size(), 2u);
    // Emits the editor's signal directly, with an empty draft list, to check that the panel
    // forwards it once; the drafts themselves are not compared.
    emit panel.capture_plan()->editor()->saved({});
    EXPECT_EQ(saved.count(), 1);
}
