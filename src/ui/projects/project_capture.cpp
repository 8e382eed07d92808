/*
 * Builds the panel that lists a project's acquisition groups in a sortable table, with the capture
 * plan block and a calibration button under it. The constructor makes the widgets once; set_detail
 * then hands each new detail to the table's model and to the plan. Cell texts and sort keys come
 * from separate functions that must agree on what counts as absent, so that a dash and a missing
 * sort key go together. The plan's goals_saved and the button's click leave as the panel's own
 * signals, and nothing is stored here.
 */
#include "ui/projects/project_capture.h"

#include "base/text.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/projects/project_analysis.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

// The class sits in a namespace, so tr() would look under the qualified name.
QString capture_tr(const char* text) { return QCoreApplication::translate("ProjectCapturePanel", text); }

using projects::Acquisition;

// The em dash of an absent header value.
const QString CAPTURE_ABSENT = QString::fromUtf8("—");

// Zero is a present value and is shown as a number; only a missing one gives the dash, and then
// without the unit. The unit is decoded as UTF-8, which " °C" needs.
QString capture_number(const std::optional<double>& value, const char* unit = "")
{
    return value ? number_g(*value) + QString::fromUtf8(unit) : CAPTURE_ABSENT;
}

QString capture_text(const std::optional<std::string>& value)
{
    // An empty string counts as absent, just like a missing one. capture_sort_text makes the same
    // test, and the two have to change together.
    return value && !value->empty() ? QString::fromStdString(*value) : CAPTURE_ABSENT;
}

// Sort values: absent where the cell shows the dash, so those rows come last.
std::optional<QString> capture_sort_text(const std::optional<std::string>& value)
{
    // Without the test for empty, a row that shows the dash would still sort as a text.
    if (!value || value->empty()) return std::nullopt;
    return QString::fromStdString(*value);
}

// Treats a binning of 0 as not recorded. Both the cell text and the sort key of the column go
// through here, so a 0 shows the dash and has no sort key either.
std::optional<int64_t> capture_binning(const Acquisition& a)
{
    return a.binning && *a.binning != 0 ? a.binning : std::nullopt;
}

// The order of this list has to match ColumnIndex in the header: a column added, moved or removed
// here needs the same change there.
std::vector<Column> capture_columns()
{
    auto col = columns_for<Acquisition>();
    return {
        col(capture_tr("Filter"), [](const Acquisition& a) { return capture_text(a.filter_name); })
            .sort_by([](const Acquisition& a) { return capture_sort_text(a.filter_name); }),
        col(capture_tr("Exposure"), [](const Acquisition& a) { return capture_number(a.exposure_seconds, " s"); })
            .right()
            .sort_by(&Acquisition::exposure_seconds),
        col(capture_tr("Gain"), [](const Acquisition& a) { return capture_number(a.gain); })
            .right()
            .sort_by(&Acquisition::gain),
        col(capture_tr("Offset"), [](const Acquisition& a) { return capture_number(a.offset); })
            .right()
            .sort_by(&Acquisition::offset),
        col(capture_tr("Temperature"), [](const Acquisition& a) { return capture_number(a.set_temp_c, " °C"); })
            .right()
            .sort_by(&Acquisition::set_temp_c),
        col(capture_tr("Binning"),
            [](const Acquisition& a) {
                // One arg() call fills both places of %1, so a binning of 2 reads "2×2".
                const auto binning = capture_binning(a);
                return binning ? QStringLiteral("%1×%1").arg(*binning) : CAPTURE_ABSENT;
            })
            .right()
            .sort_by(&capture_binning),
        col(capture_tr("Read mode"), [](const Acquisition& a) { return capture_text(a.read_mode); })
            .sort_by([](const Acquisition& a) { return capture_sort_text(a.read_mode); }),
        col(capture_tr("Camera"), [](const Acquisition& a) { return capture_text(a.instrument); })
            .sort_by([](const Acquisition& a) { return capture_sort_text(a.instrument); }),
        col(capture_tr("Lights"), [](const Acquisition& a) { return count_text(a.frames); })
            .right()
            .sort_by(&Acquisition::frames),
        col(capture_tr("Nights"), [](const Acquisition& a) { return count_text(a.nights); })
            .right()
            .sort_by(&Acquisition::nights),
        col(capture_tr("Integration"),
            [](const Acquisition& a) { return decimals_in_language(stats::format_duration(a.seconds_total)); })
            .right()
            .sort_by(&Acquisition::seconds_total),
    };
}

QLabel* capture_wrapped(const QString& text, QWidget* parent, const char* role)
{
    auto* label = new WrappingLabel(text, parent);
    label->setProperty("role", QLatin1String(role));
    return label;
}

}  // namespace

ProjectCapturePanel::ProjectCapturePanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("projectCapturePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new QLabel(capture_tr("How this project was exposed"), this);
    title->setProperty("role", QStringLiteral("lead"));
    titles->addWidget(title);
    titles->addWidget(capture_wrapped(capture_tr("Grouped by filter and camera settings, exactly as the FITS header "
                                                 "recorded them. Nothing here is estimated."),
                                      this, "muted"));
    column->addLayout(titles);

    column->addWidget(new SectionHeader(capture_tr("Capture groups"), this));
    model_ = new RecordTableModel(capture_columns(), this);
    TableOptions options;
    options.empty_text = capture_tr("No light frames in this project.");
    // Rows keep the record's order until the user picks a column: sorting is
    // switched on with no column chosen, not on the first column by default.
    options.sortable = false;
    table_ = make_table(model_, options, this);
    // The indicator is cleared before sorting is enabled, because setSortingEnabled(true) sorts at
    // once by whatever column the header's indicator points to.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(table_);
    // Gives the still empty table its starting height of three rows; set_detail fits it again only
    // when set_records returns true.
    fit_table();

    plan_ = new CapturePlanBlock(false, this);
    column->addWidget(plan_);
    connect(plan_, &CapturePlanBlock::goals_saved, this, &ProjectCapturePanel::goals_saved);
    column->addWidget(
        capture_wrapped(capture_tr("Progress counts frames with an explicit keep verdict only."), this, "muted"));

    column->addWidget(new SectionHeader(capture_tr("Calibration"), this));
    auto* calibration = new QHBoxLayout();
    calibration->setSpacing(12);
    calibration->addWidget(capture_wrapped(capture_tr("Each capture group needs its own darks, flats and bias, "
                                                      "matched on exactly these settings."),
                                           this, "muted"),
                           1);
    calibration_button_ = new QPushButton(capture_tr("Check calibration coverage…"), this);
    calibration_button_->setProperty("component", QStringLiteral("quiet-action"));
    calibration->addWidget(calibration_button_, 0, Qt::AlignVCenter);
    column->addLayout(calibration);
    connect(calibration_button_, &QPushButton::clicked, this, &ProjectCapturePanel::calibration_requested);

    column->addStretch(1);
}

void ProjectCapturePanel::set_detail(const projects::ProjectDetail& detail,
                                     const std::map<std::string, std::string>& filter_techniques,
                                     const std::vector<std::string>& signal_lines)
{
    detail_ = detail;
    techniques_ = filter_techniques;
    signal_lines_ = signal_lines;
    // Only the table depends on the acquisitions alone. The plan is given the detail on each call,
    // since the techniques and signal lines may differ even where the table has nothing to refit.
    if (model_->set_records(detail.acquisitions)) fit_table();
    plan_->set_detail(detail, signal_lines_, techniques_);
}

// Needs model_ and table_ to be made already. With no groups the table is three rows high, with 7
// it is seven, and with 20 it stops at FITTED_ROWS, where the remaining rows are reached by its
// own scroll bar.
void ProjectCapturePanel::fit_table()
{
    // The tab scrolls as a whole; a table with a scroll area of its own inside
    // it would hide rows behind a second scroll bar for a handful of groups.
    const int rows = std::clamp(model_->rowCount(), 3, FITTED_ROWS);
    // The height counts the header, the rows and the frame's upper and lower edge. Each row is
    // taken at the default section size, so rows of another height would no longer fit exactly.
    const int height = table_->horizontalHeader()->sizeHint().height() +
        rows * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth() +
        // Room for the horizontal scroll bar a narrow window brings.
        table_->horizontalScrollBar()->sizeHint().height();
    table_->setFixedHeight(height);
}

}  // namespace keldary::ui
