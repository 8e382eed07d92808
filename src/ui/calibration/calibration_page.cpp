/*
 * Shows one camera at a time with the correction frames its projects have and the dark sets it can
 * share, plus a list of questionable series that a person can exclude or count again. reload() has
 * a background job read the catalogue and build one CalibrationReading down to the table rows.
 * apply() takes that reading on the window's thread, fills the checks table and the camera rail,
 * and apply_camera() picks the selected camera's rows out of it by camera_key. Excluding or
 * restoring goes through a second job, with writing_ set while it runs, and a finished write ends
 * in another reload. The page therefore edits none of its rows itself: what it shows changes by
 * replacing the reading in shown_.
 */
#include "ui/calibration/calibration_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace keldary::ui {

// What one read of the page computes, off the window's thread, down to the
// table rows: at a million frames the dark library alone holds tens of
// thousands of sets, and copying or sorting them out per camera on the
// window's thread froze it for a noticeable moment.
struct CalibrationReading {
    // The rail lists the cameras in this order, and show_metrics() takes its figures from the same
    // entries.
    std::vector<calibration::CameraCoverage> cameras;
    // The rows of each camera's two tables (by camera_key), in rollup order.
    struct CameraRows {
        // ProjectCoverage records, one per capture configuration, so one project can fill several
        // rows.
        std::vector<Record> projects;
        // DarkLibrarySet records, put under the camera that took them whether or not a project
        // uses them.
        std::vector<Record> dark_sets;
    };
    // Rows without a camera sit under the empty key. Dark sets can add a key that no project row
    // has; the rail is built from cameras, not from these keys.
    std::map<QString, CameraRows> by_camera;
    // CheckEntry records of the whole archive: the checks tab does not follow the selected camera.
    std::vector<Record> checks;
    // The frame asked for (show_frame) and its camera and project; camera and
    // project absent when the frame is not there.
    std::optional<int64_t> asked_id;
    // Two levels on purpose: the outer value is absent when no frame has the id, the inner one
    // when the frame exists but records no instrument. The second case still leads to the rail
    // entry for the unknown camera.
    std::optional<std::optional<std::string>> asked_camera;
    // Also absent for a frame that belongs to no project, so read it only once asked_camera says
    // the frame was found.
    std::optional<std::string> asked_project;
};

}  // namespace keldary::ui

// Lets the shared pointer travel inside the QVariant that the read job hands to its finished
// signal. The macro has to stand outside any namespace and before the first use of the type with
// QVariant, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::CalibrationReading>)

namespace keldary::ui {

namespace cal = keldary::calibration;

namespace {

// Stands for a value that was not recorded, as distinct from a recorded zero or an empty list's
// count.
const QString UNKNOWN = QStringLiteral("—");

// Free functions have no tr() of their own, so the translation context is named here. Values go
// into {name} marks after translation, which lets a translation put them in another order.
QString tr_cal(const char* text) { return QCoreApplication::translate("CalibrationPage", text); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// Only an absent value becomes the dash, and then without its unit. A recorded gain of 0 is a
// value and is shown as a number.
QString number_or_unknown(const std::optional<double>& v, const char* unit = "")
{
    return v ? number_g(*v) + QString::fromUtf8(unit) : UNKNOWN;
}

QString text_or_unknown(const std::optional<std::string>& v) { return v ? q(*v) : UNKNOWN; }

// The one way to turn a camera into a key. The reading's map, the rail items and the lookups in
// apply_camera() and show_asked_frame() compare these strings, so a key built differently in one
// place would find no rows. An absent camera gives the empty string.
QString camera_key(const std::optional<std::string>& camera) { return camera ? q(*camera) : QString(); }

// An empty list gives an empty string; callers that want the dash or another text test for that
// first.
QString joined(const std::vector<std::string>& items, const char* separator)
{
    QStringList parts;
    for (const auto& item : items) parts << q(item);
    return parts.join(QString::fromUtf8(separator));
}

QString project_name(const cal::ProjectCoverage& row) { return row.project ? q(*row.project) : tr_cal("Unassigned"); }

// The chips and the plain text of the "Bias / Darkflats" column both come from here, so they
// cannot disagree. The dark flat chip is there only when dark_flat_needed() says so; the column's
// tooltip asks the same question.
Chips bias_chips(const cal::ProjectCoverage& row)
{
    Chips chips{
        {tr_cal("Bias {count}").replace("{count}", count_text(row.bias_frames)), q(cal::count_tone(row.bias_frames))}};
    // Twenty bias and twenty dark flats are not forty of anything: never one sum.
    if (row.dark_flat_needed())
        chips.push_back({tr_cal("Darkflats {count}").replace("{count}", count_text(row.dark_flat_frames)),
                         q(cal::count_tone(row.dark_flat_frames))});
    return chips;
}

// Leaves out what was not recorded instead of showing a dash: a set with exposure and gain but no
// temperature gets a title of two parts. Only a set with none of the three falls back to the
// general name; the tooltip lists all fields, with dashes for the absent ones.
QString dark_set_title(const cal::DarkLibrarySet& set)
{
    QStringList parts;
    if (set.exposure_seconds) parts << number_g(*set.exposure_seconds) + " s";
    if (set.set_temp_c) parts << q(cal::number_text(*set.set_temp_c)) + " °C";
    if (set.gain) parts << tr_cal("Gain {gain}").replace("{gain}", q(cal::number_text(*set.gain)));
    return parts.isEmpty() ? tr_cal("Dark set") : parts.join(QStringLiteral(" · "));
}

QString dark_set_tooltip(const cal::DarkLibrarySet& set)
{
    return tr_cal("Camera: {camera}\nExposure: {exposure}\nGain: {gain}\nOffset: {offset}\nTemperature: "
                  "{temperature}\nBinning: {binning}\nRead mode: {read_mode}")
        .replace("{camera}", text_or_unknown(set.instrument))
        .replace("{exposure}", number_or_unknown(set.exposure_seconds, " s"))
        .replace("{gain}", number_or_unknown(set.gain))
        .replace("{offset}", number_or_unknown(set.offset))
        .replace("{temperature}", number_or_unknown(set.set_temp_c, " °C"))
        .replace("{binning}", set.binning ? QString::number(*set.binning) : UNKNOWN)
        .replace("{read_mode}", text_or_unknown(set.read_mode));
}

// Any status other than the three tested here reads as an unknown date. A new status needs a line
// both here and in renewal_tone(), or it shows that text in the neutral tone.
QString renewal_text(const cal::DarkLibrarySet& set)
{
    const QString date = set.renewal_due ? q(*set.renewal_due) : QString();
    if (set.renewal_status == "due") return tr_cal("Renew now");
    if (set.renewal_status == "soon") return tr_cal("Due {date}").replace("{date}", date);
    if (set.renewal_status == "current") return tr_cal("Current until {date}").replace("{date}", date);
    return tr_cal("Date unknown");
}

// Takes the same status strings as renewal_text(), so the wording and the colour of the cell go
// together.
QString renewal_tone(const std::string& status)
{
    if (status == "current") return QStringLiteral("good");
    if (status == "soon") return QStringLiteral("warning");
    if (status == "due") return QStringLiteral("danger");
    return QStringLiteral("neutral");
}

// One selected row at a time, an explanation while empty.
TableOptions table_options(const QString& empty_text, std::optional<int> flex_column)
{
    TableOptions options;
    options.selection_mode = QAbstractItemView::SingleSelection;
    options.empty_text = empty_text;
    options.flex_column = flex_column;
    // Sorting is switched on after the table exists, with no column chosen,
    // so the rows keep the rollup order until a heading is clicked.
    options.sortable = false;
    return options;
}

// The indicator has to be cleared before sorting is enabled, because QTableView sorts at once by
// the section the indicator names when sorting is switched on. With section -1 there is none, and
// the rows stay as they were handed over.
void sort_on_click(QTableView* table)
{
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
}

// A tab's column: its heading, and under it a note on what it lists in the
// note's role; what the tab shows goes below.
std::pair<QVBoxLayout*, WrappingLabel*> headed_tab(QWidget* tab, const QString& heading, const QString& note,
                                                   const char* role)
{
    auto* box = new QVBoxLayout(tab);
    box->setContentsMargins(0, theme::SPACE_MD, 0, 0);
    box->setSpacing(theme::SPACE_SM);
    box->addWidget(new SectionHeader(heading, tab));
    auto* label = new WrappingLabel(note, tab);
    label->setProperty("role", role);
    box->addWidget(label);
    // The label is returned as well so that a tab can go on to name it, as the dark library does.
    return {box, label};
}

}  // namespace

// Builds the rail and the three tabs once and empty; no data is read here. Later readings only
// replace the records in the models, so the column numbers used by the delegates and the fitting
// functions stay valid for the life of the page.
CalibrationPage::CalibrationPage(QWidget* parent)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::ShowFrame |
                      PageCapability::RailCount | PageCapability::Shutdown),
      read_job_(new BackgroundJob(QStringLiteral("calibration-read"), this)),
      write_job_(new BackgroundJob(QStringLiteral("calibration-write"), this))
{
    // Matching a large archive's calibration takes a second: the window goes
    // on meanwhile, and closing it ends the read at once.
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            // A variant that holds no reading yields a null pointer here, and the page then stays
            // as it is.
            if (auto read = v.value<std::shared_ptr<const CalibrationReading>>()) apply(std::move(read));
        });
    });
    // A failed read leaves shown_ and the tables alone, so the last good reading stays on view
    // with error_ set until the next apply() clears it. asked_frame_id_ is kept too, so the next
    // reload asks for the same frame again.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.calibration").error("reading the calibration page failed: " + message.toStdString());
        error_ = message;
        emit failed(message);
    });
    // The page shows what it showed until the write is done; then it reads
    // again, and the other pages hear of the change.
    connect(write_job_, &BackgroundJob::finished, this, [this](const QVariant&) {
        // Cleared first, because update_check_actions() keeps both buttons off for as long as
        // writing_ holds a value.
        writing_.reset();
        reload();
        update_check_actions();
        emit changed();
    });
    connect(write_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        // writing_ holds the words for the log, such as "confirming a calibration series failed:
        // ...", so it has to be read before it is reset. No reload follows, as the page still
        // shows the state from before the write.
        log::get("keldary.ui.calibration").error(writing_.value_or("writing") + " failed: " + message.toStdString());
        writing_.reset();
        update_check_actions();
        warn(tr_cal("The series was not changed"), message);
    });
    setObjectName(QStringLiteral("CalibrationPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    workspace_ = new QSplitter(Qt::Horizontal, this);
    workspace_->setObjectName(QStringLiteral("calibrationWorkspace"));
    workspace_->setProperty("component", "project-workspace");
    workspace_->setChildrenCollapsible(false);
    outer->addWidget(workspace_);

    // Camera rail.
    auto* rail = new QWidget(workspace_);
    rail->setObjectName(QStringLiteral("projectBrowser"));
    rail->setProperty("component", "project-browser");
    rail->setMinimumWidth(theme::BROWSER_RAIL_MIN);
    rail->setMaximumWidth(theme::BROWSER_RAIL_MAX);
    auto* rail_layout = new QVBoxLayout(rail);
    rail_layout->setContentsMargins(theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD);
    rail_layout->setSpacing(theme::SPACE_MD);
    auto* rail_title = new QLabel(tr_cal("Cameras"), rail);
    rail_title->setObjectName(QStringLiteral("projectBrowserTitle"));
    rail_title->setProperty("role", "lead");
    rail_layout->addWidget(rail_title);
    summary_ = new WrappingLabel(QString(), rail);
    summary_->setProperty("role", "muted");
    rail_layout->addWidget(summary_);
    cameras_ = new QListWidget(rail);
    cameras_->setObjectName(QStringLiteral("calibrationCameraList"));
    cameras_->setProperty("component", "browser-list");
    cameras_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height because long camera names wrap; measure_camera_rows() gives each its
    // own.
    cameras_->setUniformItemSizes(false);
    cameras_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cameras_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport's width decides where the row texts wrap, so a resize has to measure the rows
    // again; eventFilter() does that.
    cameras_->viewport()->installEventFilter(this);
    rail_layout->addWidget(cameras_, 1);
    // Covers a choice made by a person and the one made by show_asked_frame(). populate_cameras()
    // blocks this signal and calls apply_camera() itself.
    connect(cameras_, &QListWidget::currentItemChanged, this, [this] { apply_camera(); });

    // Content.
    auto* content = new QWidget(workspace_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(new PageHeader(tr_cal("Calibration"),
                                     tr_cal("See at a glance whether each camera and project has the correction "
                                            "frames it needs, and keep the shared dark library current."),
                                     content, tr_cal("Cameras and correction frames")));
    metrics_ = new MetricStrip(content);
    layout->addWidget(metrics_);
    tabs_ = new QTabWidget(content);
    tabs_->setObjectName(QStringLiteral("workspaceTabs"));
    layout->addWidget(tabs_, 1);

    // Project coverage.
    {
        auto* tab = new QWidget(tabs_);
        QVBoxLayout* box =
            headed_tab(tab, tr_cal("Projects captured with this camera"),
                       tr_cal("One row per capture configuration: a different exposure, read mode, gain, offset or set "
                              "temperature needs its own correction frames. The counts are the matching frames "
                              "actually in the archive."),
                       "muted")
                .first;
        auto col = columns_for<cal::ProjectCoverage>();
        const auto right = Qt::AlignRight | Qt::AlignVCenter;
        // The order of this list is relied on elsewhere by number: fit_project_columns() takes
        // width from 0 (project), 2 (read mode) and 7 (filters), and the chip delegates below go
        // on the last three. Inserting or moving a column means changing those numbers too.
        _project_model = new RecordTableModel(
            {
                col(tr_cal("Project"), [](const cal::ProjectCoverage& r) { return project_name(r); })
                    .tooltip([](const cal::ProjectCoverage& r) {
                        const std::string config = r.configuration();
                        return project_name(r) + "\n" + (config.empty() ? UNKNOWN : q(config));
                    }),
                col(tr_cal("Exposure"),
                    [](const cal::ProjectCoverage& r) { return number_or_unknown(r.exposure_seconds, " s"); })
                    .align(right),
                col(tr_cal("Read mode"), [](const cal::ProjectCoverage& r) { return text_or_unknown(r.read_mode); }),
                col(tr_cal("Gain"), [](const cal::ProjectCoverage& r) { return number_or_unknown(r.gain); })
                    .align(right),
                col(tr_cal("Offset"), [](const cal::ProjectCoverage& r) { return number_or_unknown(r.offset); })
                    .align(right),
                col(tr_cal("Temperature"),
                    [](const cal::ProjectCoverage& r) { return number_or_unknown(r.set_temp_c, " °C"); })
                    .align(right),
                col(tr_cal("Lights"), [](const cal::ProjectCoverage& r) { return r.lights; }).align(right),
                col(tr_cal("Filters"),
                    [](const cal::ProjectCoverage& r) {
                        return r.filters.empty() ? UNKNOWN : joined(r.filters, ", ");
                    }),
                col(tr_cal("Nights"), [](const cal::ProjectCoverage& r) { return qint64(r.nights.size()); })
                    .align(right),
                col(tr_cal("Darks"), [](const cal::ProjectCoverage& r) { return r.dark_frames; })
                    .chips([](const cal::ProjectCoverage& r) {
                        // The cell's value stays the bare count from the line above; the chip is
                        // only how it is painted, with count_tone() choosing the colour.
                        return Chips{{count_text(r.dark_frames), q(cal::count_tone(r.dark_frames))}};
                    }),
                col(tr_cal("Flats"), [](const cal::ProjectCoverage& r) { return r.flat_frames; })
                    .chips([](const cal::ProjectCoverage& r) {
                        return Chips{{count_text(r.flat_frames), q(cal::count_tone(r.flat_frames))}};
                    }),
                col(tr_cal("Bias / Darkflats"),
                    [](const cal::ProjectCoverage& r) {
                        // The cell's text is made from the chips themselves, for example "Bias 20
                        // · Darkflats 20", or the bias part alone when no dark flats are needed.
                        QStringList texts;
                        for (const Chip& chip : bias_chips(r)) texts << chip.text;
                        return texts.join(QStringLiteral(" · "));
                    })
                    .chips(&bias_chips)
                    .tooltip([](const cal::ProjectCoverage& r) {
                        // Called directly because tr_cal() takes no number: the last argument both
                        // fills %Ln and picks the plural form, and it has to be an int.
                        const QString bias = QCoreApplication::translate(
                            "CalibrationPage", "%Ln matching bias frame(s)", nullptr, int(r.bias_frames));
                        if (r.dark_flat_needed())
                            return tr_cal("Either route calibrates these lights: {bias}, {dark_flats}.")
                                .replace("{bias}", bias)
                                .replace("{dark_flats}",
                                         QCoreApplication::translate("CalibrationPage", "%Ln matching dark flat(s)",
                                                                     nullptr, int(r.dark_flat_frames)));
                        return tr_cal("{bias}. No flats matched, so dark flats are not needed.")
                            .replace("{bias}", bias);
                    }),
            },
            this);
        project_table_ = make_table(_project_model,
                                    table_options(tr_cal("No projects with light frames for this camera."), {}), tab);
        sort_on_click(project_table_);
        // Darks, flats and the bias and dark flat column, counted from 0 in the list above.
        for (int column : {9, 10, 11})
            project_table_->setItemDelegateForColumn(column, new ChipDelegate(project_table_));
        // The page fits the columns to the table's width itself (fit_project_columns).
        project_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        project_table_->setTextElideMode(Qt::ElideRight);
        // Sets how many rows the view looks at when it measures a column's content, so that
        // fitting the columns need not visit each row of a long table.
        project_table_->horizontalHeader()->setResizeContentsPrecision(FITTED_ROWS);
        project_table_->viewport()->installEventFilter(this);
        // The sorted heading needs room for its arrow and the one sorted before gives that room
        // back, so a click on a heading changes the widths wanted.
        connect(project_table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
                [this] { fit_project_columns(); });
        box->addWidget(project_table_, 1);
        tabs_->addTab(tab, tr_cal("Project coverage"));
    }

    // Dark library.
    {
        auto* tab = new QWidget(tabs_);
        const auto [box, notice] =
            headed_tab(tab, tr_cal("Shared dark library"),
                       tr_cal("Darks are shared by every matching project. Capture a fresh set after twelve months, "
                              "but keep older sets: projects that used them must remain reproducible and old raw "
                              "data may still depend on them."),
                       "lead");
        notice->setObjectName(QStringLiteral("calibrationLibraryNotice"));
        auto col = columns_for<cal::DarkLibrarySet>();
        dark_model_ = new RecordTableModel(
            {
                col(tr_cal("Dark set"), &dark_set_title).tooltip(&dark_set_tooltip),
                col(tr_cal("Captured"),
                    [](const cal::DarkLibrarySet& s) { return s.night ? q(*s.night) : tr_cal("Unknown"); }),
                col(tr_cal("Frames"), [](const cal::DarkLibrarySet& s) { return s.frames; }).counted(),
                col(tr_cal("Used by"),
                    [](const cal::DarkLibrarySet& s) {
                        // The cell gives only the number of projects; their names are in the
                        // tooltip, which says so when there are none.
                        return QCoreApplication::translate("CalibrationPage", "%Ln project(s)", nullptr,
                                                           int(s.projects.size()));
                    })
                    .tooltip([](const cal::DarkLibrarySet& s) {
                        return s.projects.empty() ? tr_cal("Not currently used") : joined(s.projects, ", ");
                    }),
                col(tr_cal("Renewal"), &renewal_text).tone([](const cal::DarkLibrarySet& s) {
                    return renewal_tone(s.renewal_status);
                }),
            },
            this);
        dark_table_ = make_table(dark_model_, table_options(tr_cal("No dark sets for this camera."), 0), tab);
        sort_on_click(dark_table_);
        // Column 4 is the renewal state, coloured by renewal_tone().
        dark_table_->setItemDelegateForColumn(4, new ChipDelegate(dark_table_));
        dark_table_->horizontalHeader()->setResizeContentsPrecision(FITTED_ROWS);
        box->addWidget(dark_table_, 1);
        tabs_->addTab(tab, tr_cal("Dark library"));
    }

    // Checks.
    {
        auto* tab = new QWidget(tabs_);
        QVBoxLayout* box =
            headed_tab(tab, tr_cal("Questionable calibration series"),
                       tr_cal("This deeper check flags series whose measured pixels contradict their FITS type. "
                              "Nothing is excluded and no file is touched until you confirm it."),
                       "muted")
                .first;
        auto col = columns_for<cal::CheckEntry>();
        checks_model_ = new RecordTableModel(
            {
                col(tr_cal("Series"), [](const cal::CheckEntry& e) { return q(e.label); })
                    .tooltip([](const cal::CheckEntry& e) { return q(e.label); }),
                col(tr_cal("Frames"), [](const cal::CheckEntry& e) { return e.frames; }).counted(),
                col(tr_cal("Captured"),
                    [](const cal::CheckEntry& e) { return e.taken.empty() ? UNKNOWN : q(e.taken); }),
                col(tr_cal("State"),
                    [](const cal::CheckEntry& e) { return e.excluded ? tr_cal("Excluded") : tr_cal("Counted"); }),
                col(tr_cal("Finding"), [](const cal::CheckEntry& e) { return joined(e.findings, "; "); })
                    .tooltip([](const cal::CheckEntry& e) { return joined(e.findings, "\n"); }),
            },
            this);
        // Column 4, the finding, takes the free width; column 0, the series, is sized by
        // fit_checks_columns().
        checks_table_ =
            make_table(checks_model_, table_options(tr_cal("No questionable calibration series found."), 4), tab);
        sort_on_click(checks_table_);
        // The series text is long; the finding is what the row is about, so
        // the series gives way (whole in its tooltip).
        checks_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
        checks_table_->setTextElideMode(Qt::ElideRight);
        // The series column is held to a share of the table's width, so it has to be worked out
        // again on a resize.
        checks_table_->viewport()->installEventFilter(this);
        box->addWidget(checks_table_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(theme::SPACE_SM);
        exclude_ = new QPushButton(tr_cal("Confirm as unusable"), tab);
        restore_ = new QPushButton(tr_cal("Count it again"), tab);
        buttons->addWidget(exclude_);
        buttons->addWidget(restore_);
        buttons->addStretch(1);
        box->addLayout(buttons);
        // The selection model belongs to the model the table has now. Giving the table another
        // model would create a new one and leave this connection behind, so readings replace the
        // records and not the model.
        connect(checks_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { update_check_actions(); });
        connect(exclude_, &QPushButton::clicked, this, &CalibrationPage::exclude_selected);
        connect(restore_, &QPushButton::clicked, this, &CalibrationPage::restore_selected);
        tabs_->addTab(tab, tr_cal("Checks"));
    }

    workspace_->addWidget(rail);
    workspace_->addWidget(content);
    // The rail keeps its width when the window grows; the content takes the extra room.
    workspace_->setStretchFactor(0, 0);
    workspace_->setStretchFactor(1, 1);
    workspace_->setSizes({theme::BROWSER_RAIL_MIN + theme::SPACE_XL, 1080});
    // Until the first reading arrives the page shows zero figures and both check buttons switched
    // off.
    show_metrics(nullptr);
    update_check_actions();
}

// Before the first reading this is an empty list, so callers need no test of their own. The
// reference points into shown_ and must not be kept past the next apply(), which may free that
// reading.
const std::vector<cal::CameraCoverage>& CalibrationPage::cameras() const
{
    static const std::vector<cal::CameraCoverage> none;
    return shown_ ? shown_->cameras : none;
}

// Counts the project rows of the selected camera, not the cameras; it is 0 while no camera is
// chosen.
int CalibrationPage::rail_count() const { return _project_model->rowCount(); }

// The job works on copies only: the asked frame id is captured by value and the page itself is not
// captured, because the work runs off the window's thread. It fills a new reading from nothing, so
// what is on show stays whole until apply() swaps it.
void CalibrationPage::reload()
{
    read_job_->request([asked = asked_frame_id_](JobContext&) {
        // Carries the raw results out of the session scope, so that the rollups below are computed
        // after the session has ended.
        struct Read {
            std::vector<cal::Requirement> groups;
            std::vector<cal::PoolEntry> entries;
            std::vector<cal::Series> measured;
            std::vector<cal::Suspect> found;
            std::map<cal::ExclusionKey, db::CalibrationExclusion> rows;
        };
        // Every group is evaluated, so a configuration whose lights were all
        // rejected still shows its coverage.
        auto out = std::make_shared<CalibrationReading>();
        // Sent back with the answer so that apply() can tell which request it belongs to.
        out->asked_id = asked;
        Read read = db::session_scope([&](db::Session& s) {
            Read r;
            if (asked) {
                // The left join keeps a frame without a project, so a returned row means just that
                // the frame exists.
                auto& st = s.prepare("SELECT frame.instrument, project.name FROM frame"
                                     " LEFT JOIN project ON project.id = frame.project_id WHERE frame.id = ?");
                st.bind_all(*asked);
                if (st.step()) {
                    // This sets the outer optional even when the instrument is null, which is how
                    // a frame without a camera differs from a missing frame.
                    out->asked_camera = st.get_opt_text(0);
                    out->asked_project = st.get_opt_text(1);
                }
                st.reset();
            }
            // One pool read serves the matching and the dark library.
            r.entries = cal::pool(s);
            r.groups = cal::light_groups(s);
            // Writes the matches into the groups in place, so it must come before
            // project_coverage() and dark_library() read them.
            cal::match_groups(r.groups, r.entries, false);
            r.measured = cal::series(s);
            r.found = cal::suspects(r.measured);
            r.rows = cal::exclusions(s);
            return r;
        });
        std::vector<cal::ProjectCoverage> coverage = cal::project_coverage(read.groups);
        // Has to run before the loop below, which moves the coverage rows out and leaves nothing
        // to sum up.
        out->cameras = cal::camera_coverage(coverage);
        for (auto& row : coverage) {
            // The key is taken while the row still holds its camera; the next line moves the row
            // away.
            auto& rows = out->by_camera[camera_key(row.instrument)].projects;
            rows.emplace_back(std::move(row));
        }
        for (auto& set : cal::dark_library(read.entries, read.groups)) {
            // As with the projects, the slot is looked up before the set is moved into it.
            auto& rows = out->by_camera[camera_key(set.instrument)].dark_sets;
            rows.emplace_back(std::move(set));
        }
        for (auto& entry : cal::check_entries(read.measured, read.found, read.rows))
            out->checks.emplace_back(std::move(entry));
        // From here on the reading is const and shared, so handing it to the window's thread
        // copies a pointer and not the rows.
        return QVariant::fromValue(std::shared_ptr<const CalibrationReading>(std::move(out)));
    });
}

void CalibrationPage::shutdown()
{
    // A write under way ends (it is short) rather than being cut off.
    write_job_->stop();
    // With the write stopped, loading() must no longer count it.
    writing_.reset();
    read_job_->stop();
}

// A write counts as loading too, so the page is busy from the click on a check button until the
// reload after it has ended.
bool CalibrationPage::loading() const { return writing_.has_value() || read_job_->loading(); }

// Puts a reading on show while keeping the person's place. The camera and the check selected now
// have to be noted before the list and the model are refilled, since that discards them. A frame
// asked for is chosen last, over the remembered camera.
void CalibrationPage::apply(std::shared_ptr<const CalibrationReading> read)
{
    has_report_ = true;
    error_.clear();
    // An optional rather than an empty string, because the empty string is itself a key: that of
    // the unknown camera.
    std::optional<QString> remembered;
    if (auto* item = cameras_->currentItem()) remembered = item->data(Qt::UserRole).toString();

    shown_ = read;
    // The row a person just confirmed or counted again stays selected, showing its new state.
    std::optional<std::string> chosen_check;
    // The entry points into the model's rows, which set_records() is about to replace, so its
    // label is copied and used to find the row again.
    if (const cal::CheckEntry* entry = current_check()) chosen_check = entry->label;
    checks_model_->set_records(read->checks);
    // Compares by label, since sorting or new data can move the row. If the series is no longer
    // listed, the loop selects nothing.
    for (int row = 0; chosen_check && row < checks_model_->rowCount(); ++row) {
        const auto* entry = checks_model_->row_as<cal::CheckEntry>(row);
        if (entry && entry->label == *chosen_check) {
            checks_table_->selectRow(row);
            break;
        }
    }
    fit_checks_columns();
    update_check_actions();

    populate_cameras(remembered);
    summary_->setText(QCoreApplication::translate("CalibrationPage", "%Ln camera(s) in the light archive", nullptr,
                                                  int(read->cameras.size())));
    // Only the answer to the newest frame asked for chooses.
    if (read->asked_id && read->asked_id == asked_frame_id_) {
        // Ends the request even when the frame was not found, so that later reloads stop asking
        // for it. If frame 9 was asked for after the read for frame 7 began, the ids differ, this
        // is skipped and 9 waits for its own reading.
        asked_frame_id_.reset();
        if (read->asked_camera) asked_frame_ = AskedFrame{camera_key(*read->asked_camera), read->asked_project};
    }
    // Needs the rail and the project table filled, so it comes after populate_cameras().
    show_asked_frame();
    // Emitted last, so that listeners find the new rows and the final selection in place.
    emit loaded();
}

// Rebuilds the rail from cameras() and selects the remembered camera, or the first one if that
// camera is gone or none was remembered.
void CalibrationPage::populate_cameras(const std::optional<QString>& remembered)
{
    {
        // Clearing and filling the list moves its current item. Unblocked, that would run
        // apply_camera() on a half-built list; it is called once at the end instead.
        const QSignalBlocker block(cameras_);
        cameras_->clear();
        for (const auto& camera : cameras()) {
            const QString key = camera_key(camera.instrument);
            const QString name = camera.instrument ? key : tr_cal("Unknown camera");
            // A narrow row wraps the duration as a whole, never "325 h 24" over "min".
            const QString integration =
                decimals_in_language(stats::format_duration(camera.seconds)).replace(QLatin1Char(' '), QChar(0x00A0));
            auto* item = new QListWidgetItem(cameras_);
            item->setData(Qt::UserRole, key);
            // The item has no text of its own, as the widget below draws the row, so assistive
            // tools get the name from here.
            item->setData(Qt::AccessibleTextRole, name);
            item->setToolTip(name + "\n" +
                             tr_cal("{projects} · {configurations} · {integration}")
                                 .replace("{projects}",
                                          QCoreApplication::translate("CalibrationPage", "%Ln project(s)", nullptr,
                                                                      int(camera.projects)))
                                 .replace("{configurations}",
                                          QCoreApplication::translate("CalibrationPage", "%Ln capture configuration(s)",
                                                                      nullptr, int(camera.configurations)))
                                 .replace("{integration}", integration));
            // Made without a parent because setItemWidget() below hands it to the list, which
            // deletes it when the list is cleared.
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("calibrationCameraRow"));
            row->setProperty("component", "browser-row");
            // Lets clicks pass through to the list underneath; otherwise the row widget would take
            // them and the camera would not be selected.
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* box = new QVBoxLayout(row);
            box->setContentsMargins(theme::SPACE_SM, theme::SPACE_XS, theme::SPACE_SM, theme::SPACE_XS);
            box->setSpacing(theme::SPACE_HAIR);
            auto* title = new QLabel(name, row);
            title->setObjectName(QStringLiteral("calibrationCameraName"));
            title->setProperty("role", "lead");
            title->setWordWrap(true);
            box->addWidget(title);
            // The number given to translate() is the total and {complete} the part of it that is
            // covered: 2 complete of 3 projects starts with "2/3".
            auto* meta = new QLabel(QCoreApplication::translate("CalibrationPage",
                                                                "{complete}/%Ln project(s) covered · {integration}",
                                                                nullptr, int(camera.projects))
                                        .replace("{complete}", count_text(camera.complete_projects))
                                        .replace("{integration}", integration),
                                    row);
            meta->setObjectName(QStringLiteral("calibrationCameraMeta"));
            meta->setProperty("role", "caption");
            meta->setWordWrap(true);
            box->addWidget(meta);
            cameras_->setItemWidget(item, row);
        }
    }
    // Only now do the row widgets exist whose heights are measured.
    measure_camera_rows();
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < cameras_->count() && remembered; ++i)
        if (cameras_->item(i)->data(Qt::UserRole).toString() == *remembered) chosen = cameras_->item(i);
    if (!chosen && cameras_->count() > 0) chosen = cameras_->item(0);
    if (chosen) {
        // Blocked because the call below does the work in any case, also when the list is empty
        // and there is no item to select.
        const QSignalBlocker block(cameras_);
        cameras_->setCurrentItem(chosen);
    }
    apply_camera();
}

// Fills both camera tables and the figures from the reading in memory, without touching the
// database, so changing cameras starts no job.
void CalibrationPage::apply_camera()
{
    QListWidgetItem* item = cameras_->currentItem();
    if (!item) {
        // With no camera at all, the tables are emptied so that no rows of an earlier reading stay
        // behind.
        _project_model->set_records(std::vector<cal::ProjectCoverage>{});
        dark_model_->set_records(std::vector<cal::DarkLibrarySet>{});
        show_metrics(nullptr);
        return;
    }
    const QString key = item->data(Qt::UserRole).toString();
    // A camera with no entry in the map gets empty tables through this stand-by value, without a
    // branch of its own for each table.
    static const CalibrationReading::CameraRows none;
    const CalibrationReading::CameraRows* rows = &none;
    if (shown_) {
        auto it = shown_->by_camera.find(key);
        if (it != shown_->by_camera.end()) rows = &it->second;
    }
    _project_model->set_records(rows->projects);
    dark_model_->set_records(rows->dark_sets);
    // Widths depend on the content, so both tables are fitted only after their new rows are in.
    dark_table_->resizeColumnsToContents();
    fit_project_columns();
    // Points into shown_ and is used only within this call.
    const cal::CameraCoverage* rollup = nullptr;
    for (const auto& camera : cameras())
        if (camera_key(camera.instrument) == key) rollup = &camera;
    show_metrics(rollup);
}

// A null camera gives zeros throughout, which is what the page shows before its first reading and
// when the rail is empty.
void CalibrationPage::show_metrics(const cal::CameraCoverage* camera)
{
    // The selected camera only, never archive-wide totals.
    // Written as every other integration of the program ("180 h 12 min").
    const double seconds = camera ? camera->seconds : 0.0;
    metrics_->set_metrics({
        {tr_cal("Lights"), count_text(camera ? camera->lights : 0)},
        {tr_cal("Exposure"), decimals_in_language(stats::format_duration(seconds))},
        {tr_cal("Projects"), count_text(camera ? camera->projects : 0)},
        {tr_cal("Projects without darks"), count_text(camera ? camera->projects_missing_darks : 0)},
    });
}

// A list sizes a row by its item's size hint and not by the widget set on it, so the height the
// wrapped texts need is worked out here and stored in the item.
void CalibrationPage::measure_camera_rows()
{
    // The lower bound keeps a viewport that is still very narrow, as before the page is laid out,
    // from wrapping the texts into absurdly tall rows.
    const int width = std::max(cameras_->viewport()->width() - 2 * theme::SPACE_HAIR, MIN_CAMERA_ROW_WIDTH);
    for (int i = 0; i < cameras_->count(); ++i) {
        QListWidgetItem* item = cameras_->item(i);
        QWidget* row = cameras_->itemWidget(item);
        if (!row) continue;
        int height = row->sizeHint().height();
        // The plain size hint does not know the width the labels will get; only height-for-width
        // counts the extra lines of a wrapped name.
        if (row->layout() && row->layout()->hasHeightForWidth())
            height = std::max(height, row->layout()->heightForWidth(width));
        height += 2 * theme::SPACE_XS;
        // Set only when it differs, to spare the list a new layout. The width of 0 asks for no
        // room sideways.
        if (item->sizeHint().height() != height) item->setSizeHint(QSize(0, height));
    }
}

void CalibrationPage::fit_project_columns()
{
    // Counts and chips keep the width they need; the project name, the read
    // mode and the filters give way (elided, whole in the tooltip) so that
    // every chip stays in sight without sideways scrolling, and any room
    // left goes to the project name.
    QHeaderView* header = project_table_->horizontalHeader();
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTableView, so it is
    // called through the base class.
    const QAbstractItemView* view = project_table_;
    const int columns = _project_model->columnCount();
    std::vector<int> natural(size_t(columns), 0), titles(size_t(columns), 0);
    int total = 0;
    // The header's own size hint keeps room for a sort arrow in every
    // section; only the sorted one shows it.
    QFont heading = header->font();
    heading.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(heading);
    const int arrow = header->height();
    const int header_margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < columns; ++c) {
        const QString title = _project_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The style puts its header margin on both sides of the text inside
        // the section's padding; a section without it elides its heading.
        int title_width = metrics.horizontalAdvance(title) + 2 * theme::SPACE_SM + 2 * header_margin + 2;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == c) title_width += arrow;
        titles[size_t(c)] = title_width;
        // A column is never narrower by nature than its heading, even when its cells are short or
        // the table is empty.
        natural[size_t(c)] = std::max(title_width, view->sizeHintForColumn(c));
        total += natural[size_t(c)];
    }
    const int available = project_table_->viewport()->width();
    struct Yielding {
        int column;
        int least;
    };
    // A yielding column keeps at least its heading readable.
    const Yielding yielding[] = {{0, std::max(PROJECT_COLUMN_MIN, titles[0])},
                                 {2, std::max(TEXT_COLUMN_MIN, titles[2])},
                                 {7, std::max(TEXT_COLUMN_MIN, titles[7])}};
    std::vector<int> width = natural;
    if (total > available) {
        int spare = 0;  // what the yielding columns can give
        // A column already at or below its least width adds nothing here, and no negative amount
        // either.
        for (const auto& y : yielding) spare += std::max(0, natural[size_t(y.column)] - y.least);
        // Say the columns want 1100 pixels, 1000 are there, and the yielding ones can give 120, 40
        // and 40. Then spare is 200, cut is 100 and the shares are 60, 20 and 20, which fits
        // exactly. With 1300 wanted, cut stops at 200 and the table stays 100 too wide, so it
        // scrolls.
        const int cut = std::min(spare, total - available);
        int given = 0;
        for (const auto& y : yielding) {
            const int can = std::max(0, natural[size_t(y.column)] - y.least);
            // Each gives in proportion to what it can spare. The test for zero avoids a division
            // by zero when none can give, and min() below keeps rounding from pushing a column
            // under its least width.
            const int share = spare > 0 ? int(std::lround(double(cut) * can / spare)) : 0;
            width[size_t(y.column)] -= std::min(can, share);
            given += std::min(can, share);
        }
        // Rounding leaves at most a pixel or two; the project name takes it.
        width[0] = std::max(PROJECT_COLUMN_MIN, width[0] - std::max(0, cut - given));
        // The table scrolls sideways; as it opens, the column under its right
        // edge would show a cut heading ("Temperatu"). The project name takes
        // that room instead, so the view ends on a whole column.
        int left = 0;
        for (int c = 0; c < columns; ++c) {
            const int right = left + width[size_t(c)];
            if (right > available) {
                // With 1000 pixels available, a column running from 940 to 1060 would be cut, so
                // column 0 grows by 60 and that column starts right at the edge. Column 0 itself
                // is left out, since widening it could not bring its own end into view.
                if (c > 0 && left < available) width[0] += available - left;
                break;
            }
            left = right;
        }
    } else {
        // All columns fit, so the sum becomes exactly the viewport's width.
        width[0] += available - total;
    }
    // Sections already right are left alone, so a fit that changes nothing causes no header
    // signals or layout.
    for (int c = 0; c < columns; ++c)
        if (header->sectionSize(c) != width[size_t(c)]) header->resizeSection(c, width[size_t(c)]);
}

// Gives the series column the width its text wants, but at most two fifths of the table: in a
// viewport of 1000 pixels a wish for 520 becomes 400, while one for 250 is granted.
void CalibrationPage::fit_checks_columns()
{
    const int widest = checks_table_->viewport()->width() * 2 / 5;
    const QAbstractItemView* view = checks_table_;
    const int wanted = std::max(checks_table_->horizontalHeader()->sectionSizeHint(0), view->sizeHintForColumn(0));
    checks_table_->horizontalHeader()->resizeSection(0, std::min(wanted, widest));
}

// Has to run after anything that alters its inputs: another current row, new records, or the start
// and end of a write.
void CalibrationPage::update_check_actions()
{
    const cal::CheckEntry* entry = current_check();
    // One write at a time: the row shown may be about to change.
    exclude_->setEnabled(!writing_ && entry && !entry->excluded && entry->series);
    restore_->setEnabled(!writing_ && entry && entry->excluded);
}

// Only reacts to a resize and passes the event on, so the viewports still handle it themselves.
// The rail's filter is installed before the tables are made, hence the tests for their pointers.
bool CalibrationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (checks_table_ && watched == checks_table_->viewport() && event->type() == QEvent::Resize) fit_checks_columns();
    if (project_table_ && watched == project_table_->viewport() && event->type() == QEvent::Resize)
        fit_project_columns();
    if (watched == cameras_->viewport() && event->type() == QEvent::Resize) measure_camera_rows();
    return Page::eventFilter(watched, event);
}

void CalibrationPage::show_frame(qint64 frame_id)
{
    // The frame's camera and project are read with the page itself.
    asked_frame_id_ = frame_id;
    asked_frame_.reset();
    reload();
}

void CalibrationPage::show_asked_frame()
{
    if (!asked_frame_) return;
    // Taken out as it is read, so the choice is made once and later reloads leave the person's own
    // selection alone.
    const AskedFrame asked = *std::exchange(asked_frame_, std::nullopt);
    for (int i = 0; i < cameras_->count(); ++i) {
        if (cameras_->item(i)->data(Qt::UserRole).toString() == asked.camera) {
            // Changing the current row runs apply_camera() at once through the signal, so the
            // project table searched below already holds this camera's rows. If the camera was
            // current before, populate_cameras() has filled it.
            cameras_->setCurrentRow(i);
            break;
        }
    }
    // The coverage tab, where the row to be selected is.
    tabs_->setCurrentIndex(0);
    for (int row = 0; row < _project_model->rowCount(); ++row) {
        const auto* r = _project_model->row_as<cal::ProjectCoverage>(row);
        // Two absent projects compare equal, so a frame without a project finds the "Unassigned"
        // row. Of a project's several configurations the first row in the table is taken.
        if (r && r->project == asked.project) {
            project_table_->selectRow(row);
            project_table_->scrollTo(_project_model->index(row, 0));
            break;
        }
    }
}

// Null when no row is current. The pointer leads into the model's rows and is good only until the
// next set_records(), so copy what has to last longer.
const cal::CheckEntry* CalibrationPage::current_check() const
{
    const QModelIndex index = checks_table_->currentIndex();
    if (!index.isValid()) return nullptr;
    return checks_model_->row_as<cal::CheckEntry>(index.row());
}

void CalibrationPage::exclude_selected()
{
    const cal::CheckEntry* entry = current_check();
    if (writing_ || !entry || entry->excluded || !entry->series) return;
    // Copied before the question is asked: the message box runs its own event loop, in which a
    // finished read may replace the rows and leave entry dangling. Nothing after ask() may use
    // entry.
    const cal::Series series = *entry->series;
    const std::vector<std::string> findings = entry->findings;
    QStringList bullets;
    for (const auto& finding : findings) bullets << QStringLiteral("• ") + q(finding);
    const QString text = q(cal::series_label(series)) + "\n\n" + bullets.join('\n') + "\n\n" +
        tr_cal("This series will stop counting as calibration. No file is moved or deleted, and this can be taken "
               "back.");
    if (!ask(tr_cal("Confirm as unusable"), text)) return;
    // Stored as one line with the findings parted by "; ", as the table shows them, unlike the
    // bullets of the question.
    std::string reason;
    for (const auto& finding : findings) reason += (reason.empty() ? "" : "; ") + finding;
    // The work runs on another thread, so the series and the reason are captured by value.
    // write_exclusions() tests writing_ again, which may have changed while the question was open.
    write_exclusions("confirming a calibration series",
                     [series, reason](db::Session& s) { cal::confirm_exclusion(s, series, reason); });
}

void CalibrationPage::restore_selected()
{
    const cal::CheckEntry* entry = current_check();
    if (writing_ || !entry || !entry->excluded) return;
    // Every row that keeps the series out, each by its own exact key.
    write_exclusions("counting a calibration series again", [keys = entry->covering](db::Session& s) {
        for (const auto& key : keys) cal::withdraw_exclusion(s, key);
    });
}

// Runs the given change in one session scope on the write job, so several withdrawn keys belong to
// the same unit of work. The text in what serves as the mark that a write is under way and as the
// wording for the log if it fails.
void CalibrationPage::write_exclusions(std::string what, std::function<void(db::Session&)> write)
{
    if (writing_) return;
    const bool started = write_job_->start([write = std::move(write)](JobContext&) {
        db::session_scope([&](db::Session& s) { write(s); });
        return QVariant();
    });
    if (!started) return;
    // Set only once the job has taken the work. Set earlier, a refused start would leave the
    // buttons off with no finished or failed signal to clear it.
    writing_ = std::move(what);
    update_check_actions();
}

// "No" is the default button, so pressing Enter without reading does not confirm, and any answer
// other than "Yes" counts as a refusal.
bool CalibrationPage::ask(const QString& title, const QString& text)
{
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes;
}

void CalibrationPage::warn(const QString& title, const QString& text) { QMessageBox::warning(this, title, text); }

}  // namespace keldary::ui
