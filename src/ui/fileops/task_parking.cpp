/*
 * Takes the user from a list of movable file groups through a checked plan to the move itself. The
 * two setup functions fill a ParkingTaskSetup with texts and three calls into the domain, and
 * ParkingTask runs those calls without knowing which task it serves. Reading, planning and moving
 * each have a background job, whose result comes back to apply_finding, on_planned or on_moved.
 * The ticks in selected_ and the folder field feed a plan kept in plan_, without which
 * start_moving does nothing. planning_ and moving_ are set as their work starts and cleared by its
 * success or failure handler, and the navigation buttons follow them.
 */
#include "ui/fileops/task_parking.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/ingest/processing_figures.h"
#include "ui/fileops/drive_gone.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace keldary::ui {

namespace fs = std::filesystem;

namespace {

// fromStdString reads UTF-8 and toStdString writes it, so a group key in valid UTF-8 that became a
// QString for the table goes back to build_plan unchanged.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString bytes_text(int64_t n) { return qs(stats::format_bytes(n)); }

// One row of a plan's item table.
struct ParkingItemRow {
    QString file;
    QString goes_to;
    // Kept as a raw byte count, so the summary table can sort by number and format it only for
    // display.
    int64_t size = 0;
    QString note;
    bool operator==(const ParkingItemRow&) const = default;
};

// Turns a finished run's manifest into what the window reports. The counts are summarised from the
// manifest's path, while the details of an early stop come from the manifest object itself.
ParkingMoveOutcome outcome_of(const file_ops::Manifest& manifest)
{
    const auto summary = file_ops::summarise_manifest(manifest.path());
    // The values are positional and must follow the field order of ParkingMoveOutcome. The empty
    // drive name and the 0 files left are what a run that was not cut short reports, and
    // copied_unrecorded, the last field, keeps its default of 0.
    ParkingMoveOutcome outcome{
        qs(manifest.name()),      summary.moves, summary.failures, file_ops::catalogue_follows_later(manifest), {}, 0,
        failed_files_of(manifest)};
    // A stop is present only when the run recorded one. on_moved adds its sentence about a lost
    // drive when gone_drive is not empty.
    if (manifest.stop()) {
        outcome.gone_drive = qs(manifest.stop()->drive);
        outcome.files_left = manifest.stop()->files_left;
        outcome.copied_unrecorded = manifest.stop()->copied_unrecorded;
    }
    return outcome;
}

// Plans in a unit of work of its own, once any run an interruption left open
// has been finished.
ParkingPlanView planned(const std::function<void(db::Session&, ParkingPlanView&)>& plan)
{
    // Recovery has its own session, closed before the planning session opens, so the plan is built
    // on the state that recovery left behind.
    db::session_scope([](db::Session& db) { file_ops::recover_interrupted_runs(db); });
    // The view starts with neither kind of plan. The callback has to fill one of them, because
    // ParkingPlanView::plan() falls through to offload when duplicates is empty and dereferences
    // it.
    ParkingPlanView view;
    db::session_scope([&](db::Session& db) { plan(db, view); });
    return view;
}

// Runs a plan in a unit of work of its own, naming each file as it goes.
ParkingMoveOutcome moved(const std::function<file_ops::Manifest(db::Session&, const file_ops::ParkingProgress&)>& run,
                         const std::function<void(int64_t, int64_t, QString)>& progress)
{
    // The session ends before outcome_of summarises the manifest, so the report is made after the
    // unit of work is over. The callback narrows each domain item to its bare file name, which is
    // what the progress display shows.
    const auto manifest = db::session_scope([&](db::Session& db) {
        return run(db, [&](int64_t i, int64_t n, const file_ops::ParkingItem& item) {
            progress(i, n, qs(item.source.filename().string()));
        });
    });
    return outcome_of(manifest);
}

// A table that only lists (ticks, where it has them, are its own), with what
// it shows while it is empty.
TableStack* listing(RecordTableModel* model, int flex_column, const QString& empty_title, const QString& empty_body,
                    const QString& empty_icon, QWidget* page)
{
    // Row selection is switched off because a choice is made through the ticks, which live in
    // ParkingTask::selected_ and not in the view.
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    options.flex_column = flex_column;
    auto* table = make_table(model, options, page);
    auto* empty = new EmptyState(empty_title, empty_body, page, empty_icon);
    return new TableStack(table, empty, page);
}

// The ticks of every listed row may have changed.
void ticks_changed(RecordTableModel* model)
{
    // Only column 0 is announced, since that is where the ticks are drawn. With no rows the last
    // index would be asked for row -1, so an empty model emits nothing.
    if (model->rowCount() > 0) emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, 0));
}

}  // namespace

ParkingTaskSetup duplicates_setup()
{
    // Fills the table for parking surplus copies. The texts are stored as bare pointers and not
    // copied, so they have to be string literals or otherwise outlive the task.
    ParkingTaskSetup s;
    s.context = "DuplicatesTask";
    s.title = "Clear out duplicates";
    s.description = "Move the surplus copies of files the archive holds twice on one volume to a folder you choose. "
                    "The first copy of every file stays; nothing is deleted.";
    s.steps = {{"Finding", "What the archive holds twice"},
               {"Destination", "Where the surplus copies go"},
               {"Summary", "Check, then move"}};
    s.settings_key = "duplicates/root";
    s.plan_thread = "duplicates-plan";
    s.move_thread = "duplicates-move";
    s.finding_title = "Files the archive holds twice on one volume";
    s.finding_description = "A group is the identical file - same content hash - more than once on the same volume. "
                            "The copy shown is the one that stays; every copy beyond it can move.";
    // columns, right_aligned and the cells built in read_finding are parallel lists.
    // build_finding_step indexes the other two by column number without a bounds check, so adding
    // a column means extending all three.
    s.columns = {"The copy that stays", "Volume", "Copies", "Can be freed"};
    s.right_aligned = {false, false, true, true};
    s.flex_column = 0;
    s.empty_title = "No duplicates";
    s.empty_body = "Every file on a volume is the only copy of itself there.";
    // The labels pair by position with the strings read_finding returns second: groups, files,
    // bytes, volumes.
    s.finding_figures = {"Duplicate groups", "Surplus copies", "Space accounted", "On volumes"};
    s.selection_total = "%Ln group(s) selected: {files}, {size}.";
    s.selection_files = "%Ln surplus copy(ies)";
    s.destination_title = "Where should the surplus copies go?";
    s.destination_description = "Choose a folder on another volume to actually free the archive drive. A folder on "
                                "the same drive tidies the archive but gives no space back.";
    s.placeholder = "Where the surplus copies should be parked";
    s.note = "Nothing is deleted. The copies keep their place in the catalogue at their new location, and the move is "
             "recorded so it can be undone.";
    // show_plan reads exactly the indexes 0 to 3 and puts in the ready files, the required bytes,
    // the group count and a yes or no, in that order.
    s.plan_figures = {"Files", "Total size", "Groups", "Frees the archive"};
    s.destination_issue = "The destination is inside a folder KELDARY scans, so the copies would be read straight "
                          "back in. Choose one outside it.";
    s.same_drive = "The destination is on the same drive as the copies, so this tidies the archive but gives its "
                   "volume no space back.";
    s.all_clear = "Checked. The first copy of every file stays exactly where it is, nothing is deleted, and this move "
                  "can be undone.";
    s.run_message = "Moving surplus copies…";
    s.read_finding = [] {
        const auto groups = db::session_scope([](db::Session& db) { return file_ops::duplicates::groups(db); });
        std::vector<ParkingGroupRow> rows;
        int64_t files = 0, bytes = 0;
        // A set, so that a volume holding several groups counts once. Three groups on volumes A, A
        // and B give 3 in the first figure and 2 in the last.
        std::set<std::string> volumes;
        for (const auto& g : groups) {
            // The Copies cell shows g.copies, while the row's own files field takes g.files. The
            // latter is what the figure for surplus copies and the selection total add up.
            rows.push_back({qs(g.key),
                            {qs(g.kept), qs(g.volume), count_text(g.copies), bytes_text(g.bytes)},
                            g.files,
                            g.bytes,
                            qs(g.volume)});
            files += g.files;
            bytes += g.bytes;
            volumes.insert(g.volume);
        }
        return std::make_pair(rows,
                              std::vector<QString>{count_text(qint64(groups.size())), count_text(files),
                                                   bytes_text(bytes), count_text(qint64(volumes.size()))});
    };
    // Fills only the duplicates half of the view. The execute function below dereferences that
    // half, so a plan must be run by the same setup that built it.
    s.build_plan = [](const std::set<std::string>& keys, const std::string& root) {
        return planned([&](db::Session& db, ParkingPlanView& view) {
            view.duplicates = file_ops::duplicates::build_plan(db, keys, root);
        });
    };
    s.execute = [](const ParkingPlanView& view, const std::function<void(int64_t, int64_t, QString)>& progress) {
        return moved(
            [&](db::Session& db, const file_ops::ParkingProgress& on_item) {
                return file_ops::duplicates::execute(db, *view.duplicates, on_item);
            },
            progress);
    };
    return s;
}

// Fills the table for parking the working copies of finished stacking runs. It has the same shape
// as duplicates_setup, and the same rules on matching list lengths and on literals apply.
ParkingTaskSetup offload_setup()
{
    ParkingTaskSetup s;
    s.context = "OffloadTask";
    s.title = "Free up space";
    s.description = "Move the working copies of finished stacking runs off the archive volume. Masters and raw frames "
                    "are never touched.";
    s.steps = {{"Finding", "What can go, and why"},
               {"Destination", "Where it should be parked"},
               {"Summary", "Check, then move"}};
    s.settings_key = "offload/root";
    s.plan_thread = "offload-plan";
    s.move_thread = "offload-move";
    s.finding_title = "Finished runs still holding their working copies";
    s.finding_description = "A run appears here only when its master exists and every one of its files has been "
                            "read. Anything unfinished stays silent.";
    s.columns = {"Project", "Configuration", "Master", "Files", "Can be freed"};
    s.right_aligned = {false, false, false, true, true};
    s.flex_column = 2;
    s.empty_title = "Nothing to free up";
    s.empty_body = "No stacking run here is both finished and still holding its working copies.";
    s.finding_figures = {"Finished runs", "Working copies", "Can be freed", "Processing output in total"};
    s.selection_total = "%Ln run(s) selected: {files}, {size}.";
    s.selection_files = "%Ln file(s)";
    s.destination_title = "Where should the working copies go?";
    s.destination_description =
        "Choose a folder on another drive. A folder on the archive's own drive gives the archive nothing back.";
    s.placeholder = "Where the working copies should be parked";
    s.note = "Nothing is deleted. The files keep their place in the catalogue at their new location, and the move is "
             "recorded so it can be undone.";
    // The order is fixed by show_plan, as in the other task. The label "Volume" therefore heads
    // the required bytes here, not the name of a drive.
    s.plan_figures = {"Files", "Volume", "Runs", "Frees the archive"};
    s.destination_issue = "The destination is inside a folder KELDARY scans, so the files would be read straight back "
                          "in. Choose one outside it.";
    s.same_drive = "The destination is on the same drive as the files, so this tidies the archive but gives it no "
                   "space back.";
    s.all_clear = "Checked. The masters and every raw frame stay exactly where they are, and this move can be undone.";
    s.run_message = "Moving working copies…";
    s.read_finding = [] {
        // Both reads share one session. artifact_bytes comes from the processing figures and is
        // not a sum over the listed rows, so the fourth figure can differ from the third.
        const auto [groups, artifact_bytes] = db::session_scope([](db::Session& db) {
            return std::make_pair(file_ops::offload::groups(db), processing_figures::composition(db).artifact_bytes);
        });
        std::vector<ParkingGroupRow> rows;
        int64_t files = 0, bytes = 0;
        for (const auto& g : groups) {
            // A group may name several master files, which share one cell separated by commas. A
            // group with no master files, or with no project name, shows a dash.
            QStringList masters;
            for (const auto& m : g.master_files) masters << qs(m);
            rows.push_back({qs(g.key),
                            {g.project_name ? qs(*g.project_name) : QStringLiteral("-"), qs(g.configuration),
                             masters.isEmpty() ? QStringLiteral("-") : masters.join(QStringLiteral(", ")),
                             count_text(g.files), bytes_text(g.bytes)},
                            g.files,
                            g.bytes,
                            {}});
            files += g.files;
            bytes += g.bytes;
        }
        return std::make_pair(rows,
                              std::vector<QString>{count_text(qint64(groups.size())), count_text(files),
                                                   bytes_text(bytes), bytes_text(artifact_bytes)});
    };
    s.build_plan = [](const std::set<std::string>& keys, const std::string& root) {
        return planned([&](db::Session& db, ParkingPlanView& view) {
            // Fills only the offload half. duplicates has to stay empty, since
            // ParkingPlanView::plan() and groups() look at it first.
            view.offload = file_ops::offload::build_plan(db, keys, root);
        });
    };
    s.execute = [](const ParkingPlanView& view, const std::function<void(int64_t, int64_t, QString)>& progress) {
        return moved(
            [&](db::Session& db, const file_ops::ParkingProgress& on_item) {
                return file_ops::offload::execute(db, *view.offload, on_item);
            },
            progress);
    };
    return s;
}

// ---- The task

ParkingTask::ParkingTask(ParkingTaskSetup setup, WorkReporter* work, QWidget* parent)
    : AssistantTask(
          QCoreApplication::translate(setup.context, setup.title),
          QCoreApplication::translate(setup.context, setup.description),
          [&] {
              // The base class is built before setup_ exists, so text() cannot be used yet. These
              // calls translate straight from the parameter, which is still whole because it is
              // moved into setup_ only afterwards.
              Steps steps;
              for (const auto& [title, hint] : setup.steps)
                  steps.emplace_back(QCoreApplication::translate(setup.context, title),
                                     QCoreApplication::translate(setup.context, hint));
              return steps;
          }(),
          parent),
      setup_(std::move(setup)), work_(work),
      plan_job_(new BackgroundJob(QString::fromLatin1(setup_.plan_thread), this)),
      move_job_(new BackgroundJob(QString::fromLatin1(setup_.move_thread), this)),
      read_job_(new BackgroundJob(QString::fromLatin1(setup_.plan_thread) + QStringLiteral("-read"), this))
{
    // Pages are added in step order, because go_to, forward_state and advance refer to them by the
    // numbers 0, 1 and 2. They are built before the job handlers are connected, so a result finds
    // its widgets in place.
    add_page(build_finding_step());
    add_page(build_destination_step());
    add_page(build_summary_step());

    read_job_->set_stops_statements(true);
    Job<ParkingFinding>(read_job_).on_finished(
        this, [this](const ParkingFinding& f) { log::guard([&] { apply_finding(f.first, f.second); }); });
    // A failed read is only logged. groups_ and the ticks are left alone, so the earlier list
    // stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [](const QString& message) {
        log::get("keldary.ui.fileops").error("reading the groups failed: " + message.toStdString());
    });
    Job<ParkingPlanView>(plan_job_).on_finished(this, [this](const ParkingPlanView& p) { on_planned(p); });
    connect(plan_job_, &BackgroundJob::failed, this, [this](const QString& message) { on_plan_failed(message); });
    Job<ParkingMoveOutcome>(move_job_).on_finished(this, [this](const ParkingMoveOutcome& o) { on_moved(o); });
    connect(move_job_, &BackgroundJob::failed, this, [this](const QString& message) { on_move_failed(message); });
    connect(move_job_, &BackgroundJob::progress, this, [this](int current, int total, const QString& name) {
        // work_ may be null, in which case the task runs without reporting to the window. The
        // other uses of work_ have the same check.
        if (work_) emit work_->progress(current, total, name);
    });
    go_to(0);
}

// The jobs are Qt children and are deleted by the QObject base, after this class's own members are
// gone. Stopping them here happens while setup_ and the rest still exist.
ParkingTask::~ParkingTask() { shutdown(); }

QString ParkingTask::text(const char* source) const { return QCoreApplication::translate(setup_.context, source); }

QWidget* ParkingTask::build_finding_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_SM, &layout);
    finding_metrics_ = new MetricStrip(page);
    layout->addWidget(finding_metrics_);

    auto* head = new QWidget(page);
    auto* head_layout = new QHBoxLayout(head);
    head_layout->setContentsMargins(0, 0, 0, 0);
    head_layout->setSpacing(theme::SPACE_SM);
    head_layout->addWidget(new SectionHeader(text(setup_.finding_title), head, text(setup_.finding_description)), 1,
                           Qt::AlignTop);
    // Makes the All and None buttons in one pass. The flag is captured by value, so each button
    // keeps its own meaning after the loop.
    for (const bool on : {true, false}) {
        auto* button = new QPushButton(on ? text("All") : text("None"), head);
        button->setProperty("component", QStringLiteral("quiet-action"));
        connect(button, &QPushButton::clicked, this, [this, on] { select_all(on); });
        head_layout->addWidget(button, 0, Qt::AlignTop);
    }
    layout->addWidget(head);

    auto col = columns_for<ParkingGroupRow>();
    std::vector<Column> columns;
    for (size_t i = 0; i < setup_.columns.size(); ++i) {
        // The column number is captured by value, since the accessor runs long after the loop has
        // ended. It requires each row to have at least as many cells as there are columns.
        auto c = col(text(setup_.columns[i]), [i](const ParkingGroupRow& r) { return r.cells[i]; });
        if (setup_.right_aligned[i]) c = std::move(c).right();
        // The tick is looked up in selected_ whenever the model asks and is not stored in the row.
        // Code that changes selected_ therefore has to call ticks_changed or reset the records for
        // the view to follow.
        if (i == 0) c = std::move(c).checked([this](const ParkingGroupRow& r) { return selected_.count(r.key) > 0; });
        columns.push_back(std::move(c));
    }
    finding_model_ = new RecordTableModel(std::move(columns), this);
    connect(finding_model_, &RecordTableModel::check_toggled, this, [this](int, const Record& record, bool checked) {
        // A click on a tick only reports the wish. set_selected changes selected_, and the
        // column's checked function then reads the new state.
        if (const auto* row = record.get<ParkingGroupRow>()) set_selected(row->key, checked);
    });
    layout->addWidget(listing(finding_model_, setup_.flex_column, text(setup_.empty_title), text(setup_.empty_body),
                              QStringLiteral("✓"), page),
                      1);
    total_ = new QLabel(page);
    total_->setWordWrap(true);
    layout->addWidget(total_);
    // The label needs a text before the first read arrives; with nothing ticked it says that
    // nothing is selected.
    refresh_total();
    return page;
}

QWidget* ParkingTask::build_destination_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_MD, &layout);
    auto* card = new Card(QStringLiteral("true"), page);
    card->add(new SectionHeader(text(setup_.destination_title), card, text(setup_.destination_description)));
    auto* row = new QWidget(card);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(theme::SPACE_SM);
    auto* label = new QLabel(text("Destination"), row);
    label->setProperty("role", QStringLiteral("label"));
    row_layout->addWidget(label);
    destination_ =
        new QLineEdit(settings_writes::value(settings(), QString::fromLatin1(setup_.settings_key)).toString(), row);
    destination_->setPlaceholderText(text(setup_.placeholder));
    row_layout->addWidget(destination_, 1);
    auto* browse = new QPushButton(text("Browse…"), row);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, text("Destination"), destination_->text());
        // A cancelled folder dialog returns an empty string, and the field then keeps what it had.
        if (!chosen.isEmpty()) destination_->setText(chosen);
    });
    row_layout->addWidget(browse);
    card->add(row);
    auto* note = new QLabel(text(setup_.note), card);
    note->setProperty("role", QStringLiteral("caption"));
    note->setWordWrap(true);
    card->add(note);
    // A plan belongs to one destination, so any edit drops it, including the one made by the
    // browse button. The refresh then enables or disables the forward button to suit the new text.
    connect(destination_, &QLineEdit::textChanged, this, [this] {
        discard_plan();
        refresh();
    });
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

QWidget* ParkingTask::build_summary_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_SM, &layout);
    plan_metrics_ = new MetricStrip(page);
    layout->addWidget(plan_metrics_);
    verdict_ = new QLabel(page);
    verdict_->setWordWrap(true);
    layout->addWidget(verdict_);
    auto col = columns_for<ParkingItemRow>();
    // Size carries a sort key of its own because its cells are formatted text. Sorted as text, a
    // size starting with 10 would come before one starting with 9.
    item_model_ =
        new RecordTableModel({col(text("File"), &ParkingItemRow::file), col(text("Goes to"), &ParkingItemRow::goes_to),
                              col(text("Size"), [](const ParkingItemRow& r) { return bytes_text(r.size); })
                                  .right()
                                  .sort_by([](const ParkingItemRow& r) { return qint64(r.size); }),
                              col(text("Note"), &ParkingItemRow::note)},
                             this);
    layout->addWidget(listing(item_model_, 1, text("Nothing planned yet"), {}, QStringLiteral("↳"), page), 1);
    // Stays without files until a run ends: start_moving clears it and on_moved fills it.
    failures_view_ = new FailedFilesView(text("Files that could not be moved"), text("File"),
                                         text("Not moved, because"), QStringLiteral("parking-failed"), page);
    layout->addWidget(failures_view_, 1);
    return page;
}

void ParkingTask::reload()
{
    // The worker gets its own copy of the function and never touches the task. The result comes
    // back through the finished handler set up in the constructor.
    Job<ParkingFinding>(read_job_).restart([read = setup_.read_finding](JobContext&) { return read(); });
}

bool ParkingTask::reading() const { return read_job_->loading(); }

void ParkingTask::apply_finding(const std::vector<ParkingGroupRow>& rows, const std::vector<QString>& figures)
{
    groups_ = rows;
    std::set<QString> listed;
    for (const auto& g : groups_) listed.insert(g.key);
    // Ticks survive a reload only for groups still listed. With A and B ticked and a new list of B
    // and C, A is dropped, B stays and C is not ticked. This comes before set_records, because the
    // tick column reads selected_. erase returns the next iterator, so the loop goes on correctly
    // after a removal.
    for (auto it = selected_.begin(); it != selected_.end();)
        it = listed.count(*it) ? std::next(it) : selected_.erase(it);
    finding_model_->set_records(groups_);
    std::vector<std::pair<QString, QString>> metrics;
    // Stops at the shorter of the two lists, so a missing value leaves out its label instead of
    // reading past the end.
    for (size_t i = 0; i < setup_.finding_figures.size() && i < figures.size(); ++i)
        metrics.emplace_back(text(setup_.finding_figures[i]), figures[i]);
    finding_metrics_->set_metrics(metrics);
    refresh_total();
    refresh();
}

void ParkingTask::shutdown()
{
    read_job_->stop();
    plan_job_->stop();
    move_job_->stop();
}

void ParkingTask::set_selected(const QString& key, bool on)
{
    if (on)
        selected_.insert(key);
    else
        selected_.erase(key);
    // The plan was built from the earlier set of keys and no longer matches, so it has to be
    // worked out again before a move.
    discard_plan();
    ticks_changed(finding_model_);
    refresh_total();
    refresh();
}

void ParkingTask::select_all(bool on)
{
    // Clearing first serves both buttons: None stops here, and All starts from an empty set, so
    // exactly the keys now listed end up ticked.
    selected_.clear();
    if (on)
        for (const auto& g : groups_) selected_.insert(g.key);
    ticks_changed(finding_model_);
    refresh_total();
    refresh();
}

void ParkingTask::refresh_total()
{
    if (selected_.empty()) {
        total_->setText(text("Nothing selected yet."));
        return;
    }
    int64_t files = 0, bytes = 0;
    for (const auto& g : groups_)
        if (selected_.count(g.key)) {
            files += g.files;
            bytes += g.bytes;
        }
    // The count fills %Ln in the outer text first, and the file count is filled in its own
    // translation, which lets each have its own plural form. Two duplicate groups with 3 and 4
    // surplus copies read, untranslated, "2 group(s) selected: 7 surplus copy(ies), " followed by
    // the summed size.
    total_->setText(
        QCoreApplication::translate(setup_.context, setup_.selection_total, nullptr, int(selected_.size()))
            .replace(QStringLiteral("{files}"),
                     QCoreApplication::translate(setup_.context, setup_.selection_files, nullptr, int(files)))
            .replace(QStringLiteral("{size}"), bytes_text(bytes)));
}

void ParkingTask::discard_plan() { plan_.reset(); }

// Gives the forward button's label and whether it can be pressed. Step 0 needs a tick, step 1 a
// destination that is not blank and no planning under way, and the last step a plan that says it
// can be executed.
std::tuple<QString, bool, bool> ParkingTask::forward_state(int step)
{
    if (step == 0) return {text("Next"), !selected_.empty(), true};
    if (step == 1) return {text("Check the plan"), !destination_->text().trimmed().isEmpty() && !planning_, true};
    if (moving_) return {text("Moving…"), false, true};
    return {text("Move the copies"), plan_ && plan_->plan().can_execute(), true};
}

// Going back is refused while a worker is planning or moving, whichever step is shown.
bool ParkingTask::back_allowed(int) { return !planning_ && !moving_; }

void ParkingTask::advance()
{
    if (step() == 0)
        go_to(1);
    else if (step() == 1)
        start_planning();
    else
        start_moving();
}

void ParkingTask::start_planning()
{
    const QString root = destination_->text().trimmed();
    // This method is public and can be called without the button, so it checks for itself that no
    // planning job is busy and that the folder is not blank.
    if (plan_job_->busy() || root.isEmpty()) return;
    // Remembered off the window's thread (see settings_writes.h).
    settings_writes::put(settings(), QString::fromLatin1(setup_.settings_key), root);
    // Dropped before the job starts, so that a failure leaves no earlier plan that could still be
    // run.
    discard_plan();
    planning_ = true;
    set_status(text("Working out what would move…"));
    if (work_) emit work_->started(text("Working out the move…"), 0);
    refresh();
    std::set<std::string> keys;
    for (const QString& key : selected_) keys.insert(key.toStdString());
    const std::string root_text = root.toStdString();
    auto build = setup_.build_plan;
    // The function, keys and folder are captured by value, so the worker never reads selected_ or
    // the text field, which belong to the window's thread.
    Job<ParkingPlanView>(plan_job_).start([build, keys, root_text](JobContext&) { return build(keys, root_text); });
}

// Gathers each objection that applies and joins them with spaces; the all-clear appears only when
// there is none. The text does not decide whether the move may start, as forward_state asks
// can_execute() for that.
QString ParkingTask::verdict_for(const ParkingPlanView& view) const
{
    const file_ops::ParkingPlan& plan = view.plan();
    QStringList parts;
    if (plan.root_issue) parts << text(setup_.destination_issue);
    if (plan.enough_space() == false)
        parts << text("{needed} are needed and {free} are free at the destination.")
                     .replace(QStringLiteral("{needed}"), bytes_text(plan.required_bytes()))
                     .replace(QStringLiteral("{free}"), bytes_text(plan.free_bytes.value_or(0)));
    const auto blocked = plan.blocked_items();
    // The count covers all blocked files, but only the first one's reason is quoted. The table's
    // Note column carries the reason item by item.
    if (!blocked.empty())
        parts << QCoreApplication::translate(setup_.context, "%Ln file(s) cannot be moved: {reason}", nullptr,
                                             int(blocked.size()))
                     .replace(QStringLiteral("{reason}"), qs(blocked.front().reason.value_or("")));
    // The hint about the same drive is pointless when no file is ready to go, so it is left out
    // then.
    if (!plan.frees_archive && !plan.ready_items().empty()) parts << text(setup_.same_drive);
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" "));
    return plan.can_execute() ? text(setup_.all_clear) : text("There is nothing to move to this destination.");
}

void ParkingTask::show_plan(const ParkingPlanView& view)
{
    plan_ = view;
    const file_ops::ParkingPlan& plan = view.plan();
    std::vector<ParkingItemRow> rows;
    rows.reserve(plan.items.size());
    for (const auto& item : plan.items) {
        // Shows the folder below the chosen root. A relative target of sub/a.dat gives "sub",
        // while plain a.dat has no parent folder and is shown as ".".
        const fs::path folder = item.relative_target.parent_path();
        rows.push_back({qs(item.source.filename().string()),
                        QDir::toNativeSeparators(folder.empty() ? QStringLiteral(".") : qs(folder.string())),
                        item.size_bytes, item.reason ? qs(*item.reason) : QStringLiteral("-")});
    }
    item_model_->set_records(rows);
    // The table lists every item of the plan, but the file count here and in the status line takes
    // just the ready ones. Ten items with two blocked can thus show ten rows and a count of 8.
    const auto ready = plan.ready_items();
    plan_metrics_->set_metrics({{text(setup_.plan_figures[0]), count_text(qint64(ready.size()))},
                                {text(setup_.plan_figures[1]), bytes_text(plan.required_bytes())},
                                {text(setup_.plan_figures[2]), count_text(view.groups())},
                                {text(setup_.plan_figures[3]), plan.frees_archive ? text("yes") : text("no")}});
    verdict_->setText(verdict_for(view));
    set_status(
        QCoreApplication::translate(setup_.context, "%Ln file(s) ({size}) into {root}.", nullptr, int(ready.size()))
            .replace(QStringLiteral("{size}"), bytes_text(plan.required_bytes()))
            .replace(QStringLiteral("{root}"), qs(plan.root.string())));
    refresh();
}

void ParkingTask::on_planned(const ParkingPlanView& view)
{
    // Cleared before show_plan, whose refresh would otherwise still find planning in progress.
    // show_plan also sets the status text that is reported as finished below.
    planning_ = false;
    show_plan(view);
    go_to(2);
    if (work_) emit work_->finished(status_label()->text());
}

void ParkingTask::on_plan_failed(const QString& message)
{
    planning_ = false;
    set_status(text("The move could not be worked out."));
    refresh();
    if (work_) emit work_->failed(text(setup_.title), message);
}

void ParkingTask::start_moving()
{
    // Guards against a second start, since this is public too. Without a plan there is nothing to
    // hand to the worker.
    if (!plan_ || moving_ || move_job_->busy()) return;
    moving_ = true;
    failures_view_->show_files({});
    refresh();
    if (work_) emit work_->started(text(setup_.run_message), int(plan_->plan().ready_items().size()));
    // The worker runs on a copy, so a discard_plan on the window's thread during the move cannot
    // take the plan away from it.
    const ParkingPlanView plan = *plan_;
    auto execute = setup_.execute;
    Job<ParkingMoveOutcome>(move_job_).start([plan, execute](JobContext& ctx) {
        JobContext reports = ctx.paced();
        // The progress callback holds a reference to the local reports object, which is valid
        // because execute returns before the object goes out of scope.
        return execute(
            plan, [&](int64_t i, int64_t n, const QString& name) { reports.progress(i, n, name.toStdString(), name); });
    });
}

void ParkingTask::on_moved(const ParkingMoveOutcome& outcome)
{
    moving_ = false;
    // The message grows by one sentence for each thing that went differently. Twelve moves with
    // two failures read "12 file(s) moved. Recorded in" with the manifest's name, then "2 could
    // not be moved; each is listed below with why."
    QString message = QCoreApplication::translate(setup_.context, "%Ln file(s) moved. Recorded in {name}.", nullptr,
                                                  int(outcome.moves))
                          .replace(QStringLiteral("{name}"), outcome.manifest_name);
    if (outcome.failures > 0)
        message += QStringLiteral(" ") +
            text("{count} could not be moved; each is listed below with why.")
                .replace(QStringLiteral("{count}"), count_text(outcome.failures));
    if (outcome.catalogue_later)
        message += QStringLiteral(" ") +
            text("The catalogue was busy, so it still shows the old places; it is brought up to date at the next start "
                 "or run.");
    if (!outcome.gone_drive.isEmpty())
        message += QStringLiteral(" ") +
            drive_gone_sentence(setup_.context, outcome.gone_drive, outcome.files_left, outcome.copied_unrecorded);
    // The plan has been used and its sources may have moved, so it must not be run again. The
    // summary table keeps its rows, and the verdict line above them now shows the result.
    discard_plan();
    set_status(message);
    verdict_->setText(message);
    failures_view_->show_files(outcome.failed_files);
    if (work_) emit work_->finished(message);
    // The listed groups are out of date after a move. The new read ends in apply_finding, which
    // also drops the ticks of groups that are gone.
    reload();
    emit changed();
}

void ParkingTask::on_move_failed(const QString& message)
{
    // plan_ is kept here, unlike after a finished run, so once moving_ is cleared the refresh lets
    // the forward button follow can_execute() again.
    moving_ = false;
    set_status(message);
    refresh();
    if (work_) emit work_->failed(text(setup_.title), message);
}

}  // namespace keldary::ui
