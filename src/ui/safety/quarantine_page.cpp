/*
 * Shows how subframes fall into pots and working sets, and plans, carries out, undoes and exports
 * file runs over them. Five background jobs do the catalogue and file work, and their signals
 * bring the results back to the page, which alone touches the widgets. A read ends in apply(),
 * which replaces tables, figures and Undo target together. A plan accepted by plan_made() is what
 * carry_out() executes after a confirmation, and the end of that run discards it. Move, undo and
 * export exclude one another through running(), whereas a newer read or plan replaces the older
 * one.
 */
#include "ui/safety/quarantine_page.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/fileops/move_engine.h"
#include "domain/ingest/file_paths.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/working_sets.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>

namespace keldary::ui {

namespace {
// Looked up under the page's own name, as the German catalogue lists it.
QString tr_quarantine_page(const char* text) { return QCoreApplication::translate("QuarantinePage", text); }
}  // namespace

// What one read of the page gives, off the window's thread.
struct QuarantineReading {
    // A row of the pots table. `pot` is the key that select_frame() compares; `label` is the
    // translated text on show.
    struct Pot {
        QString pot;
        QString label;
        qint64 frames = 0;
        double seconds = 0;
        qint64 quarantined = 0;
        bool operator==(const Pot&) const = default;
    };

    // A row of the sets table. Project, filter and line together form the key by which
    // select_frame() finds a frame's sets.
    struct Set {
        QString project;
        QString filter;
        QString line;
        qint64 subframes = 0;
        double seconds = 0;
        bool operator==(const Set&) const = default;
    };

    std::vector<Pot> pots;
    std::vector<Set> sets;
    // These three are summed over the pots and not over the sets, because a frame can belong to
    // several sets and would be counted more than once.
    qint64 frames = 0;
    double seconds = 0;
    qint64 quarantined = 0;
    // The frame show_frame asked for, when this read looked one up; found
    // when the frame exists, with its pot and the keys of its sets.
    std::optional<qint64> asked;
    // Stays false when the catalogue has no such frame. apply() then ends the request without
    // selecting anything.
    bool asked_found = false;
    std::optional<QString> asked_pot;
    std::vector<Set> asked_sets;
    // The newest quarantine run's manifest, the one Undo puts back.
    std::optional<std::filesystem::path> last_run;
};

}  // namespace keldary::ui

// Only the shared pointer travels inside the QVariant, so the rows themselves are not copied on
// their way from the job to the page. The macro has to stand outside the namespace, which is why
// the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::QuarantineReading>)

namespace keldary::ui {

namespace {

using PotRow = QuarantineReading::Pot;
using SetRow = QuarantineReading::Set;

// Settings keys for the last folders chosen in make_plan() and export_sets(), offered as the
// starting point next time.
constexpr const char* ROOT_KEY = "organise/root";
constexpr const char* EXPORT_KEY = "export/root";

QString duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

const log::Logger& page_log() { return log::get("keldary.ui.quarantine"); }

// Runs a slot's work; a failure is logged and reported, and the label stays.
template <class F>
void reported(WorkReporter* work, const QString& title, F&& body)
{
    // Covers only what the slot itself throws while it prepares and starts the work. An error
    // inside a job arrives later, through that job's failed signal.
    try {
        body();
    } catch (const std::exception& e) {
        page_log().exception(title.toStdString(), e);
        emit work->failed(title, QString::fromStdString(e.what()));
    }
}

// The four known pots get translated words, and any other value falls back on the summary's own
// label. This runs on the read's thread, so it must not touch widgets.
QString pot_label(const safety::PotSummary& p)
{
    if (p.pot == safety::POT_KEEP) return tr_quarantine_page("Every line usable");
    if (p.pot == safety::POT_PARTIAL) return tr_quarantine_page("Some lines usable");
    if (p.pot == safety::POT_REJECT) return tr_quarantine_page("No line usable");
    if (p.pot == safety::POT_UNASSESSED) return tr_quarantine_page("Not assessed");
    return QString::fromStdString(p.label());
}

}  // namespace


// Sets up the jobs and their connections first, then the three tabs. It starts no read itself, so
// tables and figures are empty until reload() is called. The check box gets its default before its
// toggled signal is connected, so setting it triggers no read either.
QuarantinePage::QuarantinePage(QWidget* parent)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::Work | PageCapability::Shutdown |
                      PageCapability::ShowFrame | PageCapability::RailCount)
{
    qRegisterMetaType<file_ops::Manifest>();
    work_ = new WorkReporter(this);
    move_job_ = new BackgroundJob(QStringLiteral("quarantine-move"), this);
    connect(move_job_, &BackgroundJob::finished, this,
            [this](const QVariant& m) { log::guard([&] { on_finished(m.value<file_ops::Manifest>()); }); });
    connect(move_job_, &BackgroundJob::failed, this,
            [this](const QString& message) { log::guard([&] { on_failed(message); }); });
    // The undo and the export move or link files and write as they go: like
    // the move they are never cut short, and the page waits for them when it
    // closes, reporting nothing.
    undo_job_ = new BackgroundJob(QStringLiteral("quarantine-undo"), this);
    connect(undo_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] { undo_finished(result.value<file_ops::UndoResult>()); });
    });
    // last_run_ is left alone on a failure, so set_busy(false) offers the same run for another
    // try.
    connect(undo_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] {
            set_busy(false);
            emit work_->failed(tr_quarantine_page("Undo failed"), message);
        });
    });
    export_job_ = new BackgroundJob(QStringLiteral("quarantine-export"), this);
    connect(export_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] { export_finished(result.value<safety::ExportResult>()); });
    });
    connect(export_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] {
            set_busy(false);
            emit work_->failed(tr_quarantine_page("Export failed"), message);
        });
    });
    plan_job_ = new BackgroundJob(QStringLiteral("quarantine-plan"), this);
    // A plan only reads: a newer request stops the older one's statements.
    plan_job_->set_stops_statements(true);
    connect(plan_job_, &BackgroundJob::finished, this,
            [this](const QVariant& made) { log::guard([&] { plan_made(made.value<file_ops::OrganisePlan>()); }); });
    connect(plan_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] {
            // An earlier plan was kept while this one was being built. With planning over, it may
            // be carried out again.
            update_carry_out();
            emit work_->failed(tr_quarantine_page("Planning failed"), message);
        });
    });
    // A cancelled plan brings neither an answer nor a failure, so the button has to be worked out
    // here as well.
    connect(plan_job_, &BackgroundJob::cancelled, this, [this] { update_carry_out(); });
    read_job_ = new BackgroundJob(QStringLiteral("quarantine-read"), this);
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            // A QVariant that holds another type yields a null pointer here, and the page then
            // stays as it is.
            if (const auto read = v.value<std::shared_ptr<const QuarantineReading>>()) apply(*read);
        });
    });
    // What was shown stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        page_log().error("reading the quarantine page failed: " + message.toStdString());
        error_ = message;
        emit failed(message);
    });
    // The slots reach the folder chooser, the question and the message only through these three
    // callables, so each can be replaced without changing a slot. An empty string from the chooser
    // means that no folder was chosen.
    choose_folder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    confirm = [this](const QString& title, const QString& text) {
        // Files move only on a deliberate Yes: Return alone answers No.
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
            QMessageBox::Yes;
    };
    inform = [this](const QString& title, const QString& text) { QMessageBox::information(this, title, text); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(
        new PageHeader(tr_quarantine_page("Quarantine"),
                       tr_quarantine_page("Separate usable, partial and rejected subframes, then plan reversible file "
                                          "operations. Nothing is deleted."),
                       nullptr, tr_quarantine_page("Safe file operations")));
    metrics_ = new MetricStrip;
    metrics_->set_metrics({{tr_quarantine_page("Subframes"), "0"},
                           {tr_quarantine_page("Working sets"), "0"},
                           {tr_quarantine_page("Exposure"), duration(0)},
                           {tr_quarantine_page("Quarantined"), "0"}});
    layout->addWidget(metrics_);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("workspaceTabs"));
    layout->addWidget(tabs_, 1);

    // Overview
    auto* overview = new QWidget;
    auto* overview_layout = new QVBoxLayout(overview);
    overview_layout->setContentsMargins(0, 12, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical);
    overview_layout->addWidget(splitter);
    auto* upper = new QWidget;
    auto* upper_layout = new QVBoxLayout(upper);
    upper_layout->setContentsMargins(0, 0, 0, 8);
    upper_layout->addWidget(new SectionHeader(tr_quarantine_page("Working sets, one per filter line")));
    auto set_col = columns_for<SetRow>();
    // The exposure column shows formatted text but sorts by the raw seconds; sorted as text, ten
    // hours could come before two.
    sets_model_ = new RecordTableModel(
        {set_col(tr_quarantine_page("Target"), &SetRow::project),
         set_col(tr_quarantine_page("Filter"), &SetRow::filter), set_col(tr_quarantine_page("Line"), &SetRow::line),
         set_col(tr_quarantine_page("Subframes"), &SetRow::subframes).counted(),
         set_col(tr_quarantine_page("Exposure"), [](const SetRow& r) { return duration(r.seconds); })
             .right()
             .sort_by(&SetRow::seconds)},
        this);
    TableOptions set_options;
    set_options.empty_text = tr_quarantine_page("No working sets.");
    sets_table_ = make_table(sets_model_, set_options);
    // Limits how many rows are measured when apply() fits the columns to their contents, so that a
    // long list does not cost a pass over all its rows.
    sets_table_->horizontalHeader()->setResizeContentsPrecision(FITTED_ROWS);
    // In the sets' own order (project, filter, line) until the user sorts.
    sets_table_->sortByColumn(0, Qt::AscendingOrder);
    upper_layout->addWidget(sets_table_, 1);
    // Decides which sets are read and which are exported. Neither the quarantine plan nor the
    // return plan takes it into account.
    include_partial_ = new QCheckBox(tr_quarantine_page("Include subframes whose other line failed (recommended)"));
    include_partial_->setChecked(true);
    include_partial_->setToolTip(
        tr_quarantine_page("Leaving this off discards the good H-alpha of every subframe whose O III was "
                           "flooded - the loss the three pot split exists to prevent."));
    upper_layout->addWidget(include_partial_);
    splitter->addWidget(upper);
    auto* lower = new QWidget;
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(0, 8, 0, 0);
    lower_layout->addWidget(new SectionHeader(tr_quarantine_page("Assessment pots")));
    auto pot_col = columns_for<PotRow>();
    // A pot with nothing in quarantine gets a blank cell instead of a 0, so only pots with
    // quarantined subframes carry a figure in the last column.
    pots_model_ = new RecordTableModel(
        {pot_col(tr_quarantine_page("Pot"), &PotRow::label),
         pot_col(tr_quarantine_page("Subframes"), &PotRow::frames).counted(),
         pot_col(tr_quarantine_page("Exposure"), [](const PotRow& r) { return duration(r.seconds); })
             .right()
             .sort_by(&PotRow::seconds),
         pot_col(tr_quarantine_page("In quarantine"),
                 [](const PotRow& r) { return r.quarantined ? QString::number(r.quarantined) : QString(); })
             .right()
             .sort_by(&PotRow::quarantined)},
        this);
    TableOptions pot_options;
    // Without sorting, the pots stay in the order in which the read delivers them.
    pot_options.sortable = false;
    pots_table_ = make_table(pots_model_, pot_options);
    // No scroll bar is needed, since apply() sets the table's height from its number of rows.
    pots_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lower_layout->addWidget(pots_table_);
    // The note reads as a note under the table, not as its last line.
    lower_layout->addSpacing(theme::SPACE_SM);
    // The Analysis tab counts hand decisions as assessed; the pots sort by the
    // model's line verdicts alone, so the same light reads differently there.
    auto* pots_note = new QLabel(
        tr_quarantine_page("Only the model's line verdicts sort subframes into pots: a subframe decided by hand stays "
                           "“not assessed” here, although the project's Analysis tab counts it as assessed. A "
                           "backup's copy of a subframe is not counted again."));
    pots_note->setObjectName(QStringLiteral("quarantinePotsNote"));
    pots_note->setWordWrap(true);
    pots_note->setProperty("role", QStringLiteral("caption"));
    lower_layout->addWidget(pots_note);
    lower_layout->addStretch(1);
    splitter->addWidget(lower);
    // A splitter measures its halves without their wrapped text's height for
    // the width they get: the pots' half asks for its full height itself, so
    // the note is never pressed onto the table.
    pots_half_ = lower;
    // The page watches this half's resize events itself: eventFilter() fits the minimum height
    // again each time the width, and with it the wrapping of the note, may have changed.
    lower->installEventFilter(this);
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    tabs_->addTab(overview, tr_quarantine_page("Overview"));
    // A different setting changes the sets, so the page is read again. The restart in reload()
    // drops a read that is still using the former setting.
    connect(include_partial_, &QCheckBox::toggled, this, [this] { log::guard([&] { reload(); }); });

    // File operation
    auto* operation = new QWidget;
    auto* op_layout = new QVBoxLayout(operation);
    op_layout->setContentsMargins(0, 12, 0, 0);
    op_layout->setSpacing(theme::SPACE_MD);
    op_layout->addWidget(new SectionHeader(tr_quarantine_page("Next safe file operation")));
    plan_label_ = new QLabel(tr_quarantine_page("Nothing planned yet."));
    plan_label_->setWordWrap(true);
    // The label takes texts that contain skip reasons and file names, which must not be read as
    // markup.
    plan_label_->setTextFormat(Qt::PlainText);
    plan_label_->setObjectName(QStringLiteral("commandStatus"));
    op_layout->addWidget(plan_label_);
    auto* row = new QHBoxLayout;
    plan_quarantine_ = new QPushButton(tr_quarantine_page("Plan quarantine…"));
    plan_return_ = new QPushButton(tr_quarantine_page("Plan return…"));
    carry_out_ = new QPushButton(tr_quarantine_page("Carry it out"));
    carry_out_->setProperty("component", QStringLiteral("primary-action"));
    // Stays off until update_carry_out() finds a plan that has at least one move.
    carry_out_->setEnabled(false);
    row->addWidget(plan_quarantine_);
    row->addWidget(plan_return_);
    row->addStretch(1);
    row->addWidget(carry_out_);
    op_layout->addLayout(row);
    auto* hint = new QLabel(
        tr_quarantine_page("Planning changes nothing. Carrying out a plan moves files, records every move and can "
                           "be undone. Files are never deleted."));
    hint->setWordWrap(true);
    hint->setEnabled(false);
    op_layout->addWidget(hint);
    op_layout->addStretch(1);
    tabs_->addTab(operation, tr_quarantine_page("File operation"));
    connect(plan_quarantine_, &QPushButton::clicked, this, &QuarantinePage::plan_quarantine);
    connect(plan_return_, &QPushButton::clicked, this, &QuarantinePage::plan_return);
    connect(carry_out_, &QPushButton::clicked, this, &QuarantinePage::carry_out);

    // History and export
    auto* history = new QWidget;
    auto* history_layout = new QVBoxLayout(history);
    history_layout->setContentsMargins(0, 12, 0, 0);
    history_layout->addWidget(new SectionHeader(tr_quarantine_page("History and export")));
    auto* history_row = new QHBoxLayout;
    undo_ = new QPushButton(tr_quarantine_page("Undo last run"));
    // Stays off until a read has found a recorded run or a move has just finished.
    undo_->setEnabled(false);
    export_ = new QPushButton(tr_quarantine_page("Export working sets…"));
    history_row->addWidget(undo_);
    history_row->addWidget(export_);
    history_row->addStretch(1);
    history_layout->addLayout(history_row);
    history_layout->addStretch(1);
    tabs_->addTab(history, tr_quarantine_page("History and export"));
    connect(undo_, &QPushButton::clicked, this, &QuarantinePage::undo_last_run);
    connect(export_, &QPushButton::clicked, this, &QuarantinePage::export_sets);
}

// The jobs are child objects, which QObject's destructor deletes only after this class's own
// members are gone. They are stopped here first, so that none reports into a page that is half
// taken down.
QuarantinePage::~QuarantinePage() { shutdown(); }

// Counts the working sets as last read, so it follows the check box for partial subframes and is
// zero before the first reading.
int QuarantinePage::rail_count() const { return sets_model_->rowCount(); }

// The check box and the requested frame are copied into the job when it starts, because the read
// runs on another thread and must not look at widgets or at members that may change meanwhile.
void QuarantinePage::reload()
{
    // Counting every raw light's pot and set takes a second or two in a large
    // archive: the window goes on meanwhile, and a newer request (a toggle, a
    // commit, a frame to show) stops the older read's statements at once.
    read_job_->restart([partial = include_partial_->isChecked(), asked = asked_frame_](JobContext&) {
        auto out = std::make_shared<QuarantineReading>();
        out->asked = asked;
        // The runs' folder is listed here too, so that the window's thread
        // never waits on the disk to know whether Undo is offered.
        try {
            const auto manifests = file_ops::list_manifests(file_ops::QUARANTINE);
            if (!manifests.empty()) out->last_run = manifests.front();
        } catch (const std::exception& e) {
            // A failure here only leaves Undo without a target. The figures are still read and
            // shown.
            page_log().exception("the quarantine runs could not be listed", e);
        }
        db::session_scope([&](db::Session& s) {
            // The sets' figures only: the page kept every member's path (tens
            // of megabytes in a large archive) just for a look-up by frame,
            // which reads that frame's sets itself.
            auto [pots, sets] = safety::pots_and_set_totals(s, partial);
            // The page's totals come from this same loop, so the figures at the top always add up
            // to the pots listed below.
            for (const auto& p : pots) {
                out->pots.push_back({QString::fromStdString(p.pot), pot_label(p), p.frames, p.seconds, p.quarantined});
                out->frames += p.frames;
                out->seconds += p.seconds;
                out->quarantined += p.quarantined;
            }
            out->sets.reserve(sets.size());
            for (const auto& set : sets)
                out->sets.push_back({QString::fromStdString(set.project), QString::fromStdString(set.filter_label()),
                                     QString::fromStdString(set.line), qint64(set.subframes), set.seconds});
            if (!asked) return;
            // Tells two cases apart: a frame without a project reads as -1, while a frame that
            // does not exist gives no value at all. Below, -1 turns into an absent project for the
            // pot look-up, and 7 would ask for the pots of project 7.
            const auto project = s.scalar_int("SELECT ifnull(project_id, -1) FROM frame WHERE id = ?", int64_t(*asked));
            if (!project) return;
            out->asked_found = true;
            // The pots come for a whole project and are searched for the one frame. Without a hit
            // asked_pot stays absent, and select_frame() leaves the pots table alone.
            for (const auto& p : safety::frame_pots(s, *project < 0 ? std::nullopt : std::optional<int64_t>(*project)))
                if (p.frame_id == *asked) out->asked_pot = QString::fromStdString(p.pot);
            // Uses the same `partial` value as the totals above, so that the sets named here match
            // those in the list. The two zeros stand for subframes and seconds, which
            // select_frame() does not compare.
            for (const auto& set : safety::working_sets_of_frame(s, *asked, partial))
                out->asked_sets.push_back({QString::fromStdString(set.project),
                                           QString::fromStdString(set.filter_label()), QString::fromStdString(set.line),
                                           0, 0});
        });
        return QVariant::fromValue(std::shared_ptr<const QuarantineReading>(std::move(out)));
    });
}

bool QuarantinePage::loading() const { return read_job_->loading(); }

// Takes everything from one reading, so that tables, figures and Undo target agree with each
// other. The models are filled before columns and heights are measured, because both measurements
// depend on the new rows.
void QuarantinePage::apply(const QuarantineReading& read)
{
    has_report_ = true;
    error_.clear();
    pots_model_->set_records(read.pots);
    sets_model_->set_records(read.sets);
    metrics_->set_metrics({{tr_quarantine_page("Subframes"), QLocale().toString(read.frames)},
                           {tr_quarantine_page("Working sets"), QLocale().toString(qint64(read.sets.size()))},
                           {tr_quarantine_page("Exposure"), duration(read.seconds)},
                           {tr_quarantine_page("Quarantined"), QLocale().toString(read.quarantined)}});
    sets_table_->resizeColumnsToContents();
    pots_table_->resizeColumnsToContents();
    // Each row is taken to be as high as the first. Four pots of 30 pixels under a header of 28
    // give 28 + 4 × 30 + 4 = 152; without pots, only the header and the 4 pixels remain.
    const int row_height = pots_model_->rowCount() > 0 ? pots_table_->rowHeight(0) : 0;
    pots_table_->setFixedHeight(pots_table_->horizontalHeader()->height() + pots_model_->rowCount() * row_height + 4);
    // The table's new height changes what the lower half needs, even when its width, and so its
    // size, has not changed. Waiting for a resize event would not be enough.
    fit_pots_half();
    // Assigned even when absent, so Undo goes off when the folder holds no run or could not be
    // listed.
    last_run_ = read.last_run;
    update_undo();
    // Only the answer to the request that still stands counts. If show_frame(8) was called after a
    // read for 7 began, 7 does not equal 8 here, and the request for 8 stays open for its own
    // read.
    if (read.asked && read.asked == asked_frame_) {
        asked_frame_.reset();
        if (read.asked_found) select_frame(read);
    }
    emit loaded();
}

// Needs a recorded run and no file run under way. Call it after a change to either.
void QuarantinePage::update_undo() { undo_->setEnabled(last_run_.has_value() && !running()); }

void QuarantinePage::show_frame(qint64 frame_id)
{
    // The frame's pot and sets are looked up with the page's own read, so
    // what is selected always belongs to the rows on show.
    asked_frame_ = frame_id;
    reload();
}

void QuarantinePage::select_frame(const QuarantineReading& read)
{
    // Index 0 is the Overview tab, which was added first and holds both tables.
    tabs_->setCurrentIndex(0);
    if (read.asked_pot) {
        for (int r = 0; r < pots_model_->rowCount(); ++r)
            if (pots_model_->row_as<PotRow>(r)->pot == *read.asked_pot) pots_table_->selectRow(r);
    }
    // Cleared first, so that a frame that belongs to none of the listed sets does not leave an
    // earlier selection looking like its answer.
    sets_table_->clearSelection();
    // The first row of a set the frame belongs to.
    for (int r = 0; r < sets_model_->rowCount(); ++r) {
        // The rows are read from the model and not from the reading, because the user may have
        // sorted the table and the two orders can then differ.
        const SetRow* row = sets_model_->row_as<SetRow>(r);
        const bool member = std::any_of(read.asked_sets.begin(), read.asked_sets.end(), [&](const SetRow& set) {
            return row->project == set.project && row->filter == set.filter && row->line == set.line;
        });
        if (member) {
            sets_table_->selectRow(r);
            break;
        }
    }
}

void QuarantinePage::plan_quarantine() { make_plan(true); }
void QuarantinePage::plan_return() { make_plan(false); }

void QuarantinePage::make_plan(bool quarantining)
{
    reported(work_, tr_quarantine_page("Planning failed"), [&] {
        const QString chosen =
            choose_folder(tr_quarantine_page("Archive root"),
                          settings_writes::value(*settings_, QLatin1String(ROOT_KEY), QString()).toString());
        // Without a folder nothing is stored or started, and the plan on show remains as it was.
        if (chosen.isEmpty()) return;
        // Stored before planning begins, so the folder is remembered even when the plan then
        // fails.
        settings_writes::put(*settings_, QLatin1String(ROOT_KEY), chosen);
        // The plan reads every raw light and looks at the disk: off the
        // window's thread, the newest request winning. An older request still
        // under way reports nothing, so a plan for another root or kind is
        // never shown late. The earlier plan stays on show until the answer
        // arrives, but cannot be carried out meanwhile.
        planning_quarantine_ = quarantining;
        // The job gets its own copy of the flag. planning_quarantine_ keeps the same value for
        // plan_made(), which receives only the plan and could not tell its kind.
        plan_job_->restart([root = std::filesystem::path(chosen.toStdString()), quarantining](JobContext&) {
            return QVariant::fromValue(db::session_scope([&](db::Session& s) {
                return quarantining ? safety::build_quarantine_plan(s, root) : safety::build_restore_plan(s, root);
            }));
        });
        // Comes after the restart, when planning() already holds, so the button goes off although
        // plan_ still contains the earlier plan.
        update_carry_out();
    });
}

bool QuarantinePage::planning() const { return plan_job_->busy(); }

// The one rule for this button: a plan with at least one move, no run under way and no plan being
// built. Call it after a change to any of these.
void QuarantinePage::update_carry_out()
{
    carry_out_->setEnabled(plan_ && !plan_->moves.empty() && !running() && !planning());
}

// The kind is taken from planning_quarantine_, which fits because only the newest request is
// answered. It is then kept in plan_quarantines_ beside the plan, so that a later request for the
// other kind does not alter what this plan would do.
void QuarantinePage::plan_made(file_ops::OrganisePlan made)
{
    const bool quarantining = planning_quarantine_;
    plan_ = std::move(made);
    plan_quarantines_ = quarantining;
    update_carry_out();
    const int moves = int(plan_->moves.size());
    QString text =
        (quarantining
             ? QCoreApplication::translate(
                   "QuarantinePage", "The plan moves %Ln subframe(s) ({size}) out into quarantine.", nullptr, moves)
             : QCoreApplication::translate(
                   "QuarantinePage", "The plan brings %Ln subframe(s) ({size}) back from quarantine.", nullptr, moves))
            .replace("{size}", QString::fromStdString(stats::format_bytes(plan_->total_bytes)));
    if (!plan_->skipped.empty()) {
        // Groups the skipped files by reason. Three with one reason and one with another read as
        // "4 left alone (3× …, 1× …)", with the reasons in the map's sorted order, so the same
        // plan is always worded alike.
        std::map<std::string, int> reasons;
        for (const auto& s : plan_->skipped) ++reasons[s.reason];
        QStringList parts;
        for (const auto& [reason, n] : reasons)
            parts << QStringLiteral("%1× %2").arg(QLocale().toString(n), QString::fromStdString(reason));
        text += " " +
            tr_quarantine_page("{count} left alone ({reasons}).")
                .replace("{count}", QLocale().toString(qint64(plan_->skipped.size())))
                .replace("{reasons}", parts.join(", "));
    }
    if (plan_->moves.empty()) text += " " + tr_quarantine_page("Nothing to do.");
    plan_label_->setText(text);
}

// The planning and export buttons simply follow the flag. The other two also depend on a plan or
// on a recorded run, so they are worked out by their own rules when the page is free again.
void QuarantinePage::set_busy(bool busy)
{
    plan_quarantine_->setEnabled(!busy);
    plan_return_->setEnabled(!busy);
    export_->setEnabled(!busy);
    update_carry_out();
    if (busy)
        undo_->setEnabled(false);
    else
        update_undo();
}

void QuarantinePage::carry_out()
{
    // Repeats the conditions of update_carry_out(), so that a call which does not come through the
    // button is bound by them too, and plan_ is never read while empty.
    if (!plan_ || plan_->moves.empty() || running() || planning()) return;
    const QString question = QCoreApplication::translate(
        "QuarantinePage", "%Ln file(s) will be moved. Nothing is deleted, and the run can be undone. Continue?",
        nullptr, int(plan_->moves.size()));
    if (!confirm(tr_quarantine_page("Move files"), question)) return;
    // The move writes the catalogue as it goes: its statements are never
    // stopped, and the run is never cut short.
    move_job_->start([plan = *plan_, quarantining = plan_quarantines_](JobContext&) {
        // Works on its own copy of the plan, so resetting plan_ in shutdown() does not disturb a
        // run in progress.
        return QVariant::fromValue(
            db::session_scope([&](db::Session& s) { return safety::execute(s, plan, quarantining); }));
    });
    // Follows start(), so that running() already holds when the buttons are worked out.
    set_busy(true);
    emit work_->started(tr_quarantine_page("Moving quarantine files…"), 0);
}

// Only the jobs that move or link files count. Reading is left out because it may overlap a run,
// and planning has its own test.
bool QuarantinePage::running() const { return move_job_->busy() || undo_job_->busy() || export_job_->busy(); }

// Serves success and failure alike. The plan describes where the files lay before the run, and
// even a failed run may have moved some of them, so it must not be carried out a second time.
void QuarantinePage::end_run()
{
    plan_.reset();
    set_busy(false);
    carry_out_->setEnabled(false);
}

void QuarantinePage::on_finished(const file_ops::Manifest& manifest)
{
    // The run just recorded is the newest: Undo must offer it at once, not
    // the run before it until the page's read lists the folder again.
    last_run_ = manifest.path();
    // Has to follow the assignment above, because set_busy(false) inside it works out the Undo
    // button from last_run_.
    end_run();
    reload();
    QString text =
        tr_quarantine_page("Done. Recorded in {name}.").replace("{name}", QString::fromStdString(manifest.name()));
    // A finished run can still contain failures: a file that could not be moved is recorded in the
    // manifest and does not end the job as failed.
    const auto failures = manifest.failures().size();
    if (failures > 0)
        text += " " +
            tr_quarantine_page("{count} could not be moved; that file names each one and why.")
                .replace("{count}", QLocale().toString(qint64(failures)));
    if (file_ops::catalogue_follows_later(manifest))
        text += " " +
            tr_quarantine_page("The catalogue was busy, so it still shows the old places; it is brought up to date at "
                               "the next start or run.");
    plan_label_->setText(text);
    emit work_->finished(text);
    emit changed();
}

void QuarantinePage::on_failed(const QString& message)
{
    end_run();
    plan_label_->setText(tr_quarantine_page("The run failed."));
    emit work_->failed(tr_quarantine_page("The run failed"), message);
}

void QuarantinePage::undo_last_run()
{
    reported(work_, tr_quarantine_page("Undo failed"), [&] {
        // The button is off in both cases. The test also covers direct calls and makes sure that
        // last_run_ holds a path before it is used below.
        if (running() || !last_run_) return;
        const QString name = QString::fromStdString(last_run_->filename().string());
        if (!confirm(tr_quarantine_page("Undo"),
                     tr_quarantine_page("Put back everything recorded in {name}?").replace("{name}", name)))
            return;
        // The manifest is opened on the run's own thread: a vanished or
        // unreadable one fails the undo like any other error.
        undo_job_->start([path = *last_run_](JobContext&) {
            const file_ops::Manifest manifest = file_ops::Manifest::open(path);
            return QVariant::fromValue(db::session_scope([&](db::Session& s) { return safety::undo(s, manifest); }));
        });
        // Reached only when start() did not throw, so a run that never began leaves the buttons
        // usable.
        set_busy(true);
    });
}

// Does not set last_run_ as on_finished() does. The read started by reload() lists the folder and
// decides which run, if any, Undo offers next.
void QuarantinePage::undo_finished(const file_ops::UndoResult& result)
{
    set_busy(false);
    reload();
    // Named markers let a translation put the two counts in whichever order its grammar needs.
    QString text = tr_quarantine_page("{restored} put back, {failed} could not be.")
                       .replace("{restored}", QLocale().toString(qint64(result.restored)))
                       .replace("{failed}", QLocale().toString(qint64(result.failed)));
    if (result.catalogue_pending)
        text += " " +
            tr_quarantine_page("The catalogue was busy, so it still shows the old places; it is brought up to date at "
                               "the next start or run.");
    plan_label_->setText(text);
    // The label is on another tab than the Undo button: the answer is shown
    // where the user is, as the export's is.
    inform(tr_quarantine_page("Undone"), text);
    emit changed();
}

// Takes the same course as make_plan(): choose a folder, remember it, start the job. Unlike the
// move and the undo it asks for no confirmation, so closing the folder chooser is the way to back
// out.
void QuarantinePage::export_sets()
{
    reported(work_, tr_quarantine_page("Export failed"), [&] {
        if (running()) return;
        const QString chosen =
            choose_folder(tr_quarantine_page("Where the working sets go"),
                          settings_writes::value(*settings_, QLatin1String(EXPORT_KEY), QString()).toString());
        if (chosen.isEmpty()) return;
        settings_writes::put(*settings_, QLatin1String(EXPORT_KEY), chosen);
        // Read here on the window's thread, because the job must not touch the check box.
        const bool partial = include_partial_->isChecked();
        export_job_->start([directory = chosen.toStdString(), partial](JobContext&) {
            return QVariant::fromValue(
                db::session_scope([&](db::Session& s) { return safety::export_working_sets(s, directory, partial); }));
        });
        set_busy(true);
    });
}

// Only reports the result. Unlike after a move or an undo, no reload() and no changed() follow.
void QuarantinePage::export_finished(const safety::ExportResult& result)
{
    set_busy(false);
    // The subframes have a plural of their own, so their phrase is translated separately and then
    // put in place of {frames}. Two sets with one subframe need the plural in one part and the
    // singular in the other.
    QString text =
        QCoreApplication::translate("QuarantinePage", "%Ln working set(s), {frames}, {linked} hard linked.", nullptr,
                                    int(result.sets.size()))
            .replace("{frames}",
                     QCoreApplication::translate("QuarantinePage", "%Ln subframe(s)", nullptr, int(result.frames())))
            .replace("{linked}", QLocale().toString(qint64(result.linked)));
    // This sentence and the next are added only when their counts are above zero, so an export
    // that linked everything reads as a single sentence.
    if (result.listed_only > 0)
        text +=
            " " +
            QCoreApplication::translate(
                "QuarantinePage", "%Ln could not be linked and are listed only - a hard link needs the same volume.",
                nullptr, int(result.listed_only));
    if (!result.missing.empty())
        text += " " +
            QCoreApplication::translate("QuarantinePage", "%Ln file(s) were not found on disk.", nullptr,
                                        int(result.missing.size()));
    inform(tr_quarantine_page("Exported"), text);
    plan_label_->setText(text);
}

// Runs again from the destructor when the page was shut down before, so each step here has to bear
// being repeated.
void QuarantinePage::shutdown()
{
    // A read or a plan being built is dropped; a run is never cut short: wait
    // until it has completed.
    read_job_->stop();
    plan_job_->stop();
    move_job_->stop();
    undo_job_->stop();
    export_job_->stop();
    plan_.reset();
    carry_out_->setEnabled(false);
}

// Asks the layout how much height it needs at the present width, the wrapped note included. A
// narrower half needs more lines and so gets a larger minimum height.
void QuarantinePage::fit_pots_half()
{
    if (!pots_half_ || !pots_half_->layout()) return;
    const int needed = pots_half_->layout()->totalHeightForWidth(pots_half_->width());
    // Sets the height only when it differs. Doing so can resize the half and bring eventFilter()
    // back here, and the comparison is what ends that circle. A result of zero or less is ignored.
    if (needed > 0 && pots_half_->minimumHeight() != needed) pots_half_->setMinimumHeight(needed);
}

bool QuarantinePage::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still goes on to the base class, so the half handles its
    // resize as usual.
    if (watched == pots_half_ && event->type() == QEvent::Resize) fit_pots_half();
    return LoadingPage::eventFilter(watched, event);
}

}  // namespace keldary::ui
