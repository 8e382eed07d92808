/*
 * Walks the user through writing a second copy of the raw frames: choose a scope, tick projects,
 * pick folders and a destination, check the plan, write. Four background jobs read the projects,
 * look at the destination's disk, work out the plan and write the files, and their signals bring
 * the results back to the widgets. plan_ ties the steps together: planning fills it, a change to
 * the scope, the selection or the destination step drops it, and a running write holds a shared
 * reference of its own. planning_ and writing_ gate the buttons, and a plan is shown only if the
 * choices it was made for are still on screen.
 */
#include "ui/fileops/task_backup.h"

#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/copy_sets.h"
#include "domain/safety/backup_candidates.h"
#include "domain/safety/safety.h"
#include "ui/fileops/drive_gone.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace fs = std::filesystem;

namespace {

// The free functions here have no tr() of their own. The fixed context keeps their texts together
// with the plural ones that pass "BackupTask" to translate() directly.
QString tr_backup(const char* text) { return QCoreApplication::translate("BackupTask", text); }

// Page indexes. They have to match both the order of the step titles given to the base class and
// the order of the add_page() calls in the constructor, because advance(), retreat() and
// forward_state() compare step() with them.
constexpr int BACKUP_STEP_SCOPE = 0;
constexpr int BACKUP_STEP_PROJECTS = 1;
constexpr int BACKUP_STEP_SHAPE = 2;
constexpr int BACKUP_STEP_SUMMARY = 3;
// Most file rows listed under one folder of the plan. A folder with 450 files lists 200 and then
// one row for the other 250, while its count column still says 450.
constexpr size_t BACKUP_FILE_ROWS = 200;

// start_planning() stores the choices under these keys and build_shape_step() reads them back, so
// a renamed key loses what the user had chosen before.
const char* BACKUP_ROOT_KEY = "backup/root";
const char* BACKUP_LAYOUT_KEY = "backup/layout";
const char* BACKUP_CALIBRATION_KEY = "backup/with_calibration";

QString backup_qs(const std::string& s) { return QString::fromStdString(s); }
QString backup_bytes(int64_t n) { return backup_qs(stats::format_bytes(n)); }

// Whole numbers with their thousands set apart by a blank ("12 480").
QLabel* backup_caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setWordWrap(true);
    // Names, paths and system messages end up in these labels. As plain text they are shown letter
    // for letter, where Qt's automatic detection could take a part of them for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* backup_line(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Whatever is neither "protected" nor "attention" reads as a single volume, a value unknown here
// included. The tone is worked out separately and tells "critical" from an unknown value.
QString redundancy_text(const std::string& safety)
{
    if (safety == "protected") return tr_backup("Verified second copy");
    if (safety == "attention") return tr_backup("Partly verified");
    return tr_backup("One volume only");
}

// An unknown value gets the neutral tone, so the chip raises no alarm that the data did not ask
// for.
QString safety_tone(const std::string& safety)
{
    if (safety == "protected") return QStringLiteral("good");
    if (safety == "attention") return QStringLiteral("warning");
    if (safety == "critical") return QStringLiteral("danger");
    return QStringLiteral("neutral");
}

// A kind without a translation shows its stored name, so the label of its set does not lose its
// first part.
QString kind_text(const std::string& kind)
{
    if (kind == "dark") return tr_backup("Darks");
    if (kind == "bias") return tr_backup("Bias");
    if (kind == "flat") return tr_backup("Flats");
    if (kind == "dark_flat") return tr_backup("Dark flats");
    return backup_qs(kind);
}

// Counts whatever is not fully protected, "attention" included: two protected projects, one at
// "attention" and one "critical" give 2.
int64_t not_protected(const std::vector<file_ops::BackupCandidate>& candidates)
{
    return std::count_if(candidates.begin(), candidates.end(),
                         [](const file_ops::BackupCandidate& c) { return c.safety != "protected"; });
}

}  // namespace

// Joins the parts that are known and skips the rest. A dark set with the instrument "CamA", no
// filter, no night and 300 seconds reads "Darks · CamA · 300 s".
QString backup_set_label(const file_ops::CalibrationNeed& need)
{
    QStringList parts{kind_text(need.kind)};
    for (const auto& part : {need.instrument, need.filter, need.night})
        if (part && !part->empty()) parts << backup_qs(*part);
    // An exposure of zero is treated like an absent one, so no "0 s" is added to the label.
    if (need.exposure_seconds && *need.exposure_seconds != 0.0)
        parts << backup_qs(format_g(*need.exposure_seconds)) + QStringLiteral(" s");
    return parts.join(QStringLiteral(" · "));
}

namespace {

// When the folder still has to be created, the one that refuses can be another than the one
// chosen, so the text names both. Otherwise the chosen path and the reason are enough.
QString backup_write_issue_text(const std::filesystem::path& root, const file_ops::FolderWriteIssue& issue)
{
    const QString shown = QDir::toNativeSeparators(backup_qs(root.string()));
    if (issue.creating)
        return tr_backup("The folder {path} cannot be created: {folder} refuses it ({reason}). Choose another "
                         "destination.")
            .replace(QStringLiteral("{path}"), shown)
            .replace(QStringLiteral("{folder}"), QDir::toNativeSeparators(backup_qs(issue.folder.string())))
            .replace(QStringLiteral("{reason}"), backup_qs(issue.reason));
    return tr_backup("Nothing can be written into {path} ({reason}). Choose another destination.")
        .replace(QStringLiteral("{path}"), shown)
        .replace(QStringLiteral("{reason}"), backup_qs(issue.reason));
}

QString own_disk_note()
{
    return tr_backup("This folder is on the same disk as your archive: a copy there protects "
                     "against mistakes, not against the disk failing.");
}

}  // namespace

// Collects one sentence for each problem found and joins them with blanks, so lack of room and two
// absent calibration sets are reported together. The text decides nothing: forward_state() asks
// the plan's can_execute() for the write button.
QString backup_verdict(const file_ops::BackupPlan& plan)
{
    QStringList parts;
    if (plan.write_issue) parts << backup_write_issue_text(plan.root, *plan.write_issue);
    if (plan.root_issue)
        parts << tr_backup("The destination is inside a folder KELDARY scans. Choose one outside it, or the copies "
                           "would be read back in as new frames.");
    // free_bytes is optional, so the sentence falls back to 0 where it holds no value.
    if (plan.enough_space() == false)
        parts << tr_backup("{needed} are needed and {free} are free at the destination.")
                     .replace(QStringLiteral("{needed}"), backup_bytes(plan.required_bytes()))
                     .replace(QStringLiteral("{free}"), backup_bytes(plan.free_bytes.value_or(0)));
    // The number covers the whole list, while the reason quoted is that of its first item. The
    // unplaceable frames below are reported in the same way.
    const auto blocked = plan.blocked_items();
    if (!blocked.empty())
        parts << QCoreApplication::translate("BackupTask", "%Ln file(s) cannot be written: {reason}", nullptr,
                                             int(blocked.size()))
                     .replace(QStringLiteral("{reason}"), backup_qs(blocked.front().reason.value_or("")));
    const auto unplaceable = plan.unplaceable_items();
    if (!unplaceable.empty())
        parts << QCoreApplication::translate("BackupTask",
                                             "%Ln frame(s) have no place in the copy and stay where they are: {reason}",
                                             nullptr, int(unplaceable.size()))
                     .replace(QStringLiteral("{reason}"), backup_qs(unplaceable.front().reason.value_or("")));
    // A notice about the calibration, not a refusal of the copy. It still counts as a part, so
    // "Everything checked" is not said while a set is absent.
    const auto missing = plan.missing_sets();
    if (!missing.empty())
        parts << QCoreApplication::translate("BackupTask",
                                             "%Ln calibration set(s) are not in the archive at all. The lights are "
                                             "copied regardless; the sets are listed below.",
                                             nullptr, int(missing.size()));
    // The closing sentences are reached only without a complaint. A plan that cannot run for a
    // reason named above therefore does not also claim that nothing is left to write.
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" "));
    return plan.can_execute() ? tr_backup("Everything checked. Nothing in the archive is changed by this.")
                              : tr_backup("There is nothing left to write to this destination.");
}

BackupTask::BackupTask(WorkReporter* work, QWidget* parent)
    : AssistantTask(tr_backup("Create a backup"),
                    tr_backup("Write a second, verified copy of your raw data. Nothing in the archive is moved or "
                              "changed."),
                    {{tr_backup("Scope"), tr_backup("Everything or a selection")},
                     {tr_backup("Projects"), tr_backup("What goes into the copy")},
                     {tr_backup("Shape and destination"), tr_backup("Folders, calibration, target")},
                     {tr_backup("Summary"), tr_backup("Check, then write")}},
                    parent),
      work_(work), plan_job_(new BackgroundJob(QStringLiteral("backup-plan"), this)),
      write_job_(new BackgroundJob(QStringLiteral("backup-write"), this)),
      read_job_(new BackgroundJob(QStringLiteral("backup-read"), this)),
      disk_job_(new BackgroundJob(QStringLiteral("backup-disk"), this))
{
    // The order gives the pages their indexes, so it must follow the BACKUP_STEP_ numbers. The
    // pages have to exist before go_to() opens the first one at the end.
    add_page(build_scope_step());
    add_page(build_projects_step());
    add_page(build_shape_step());
    add_page(build_summary_step());

    // The read, plan and disk jobs may have their database statements cut off by a stop, since
    // their results can be asked for again. The write job is not set up this way: it has to end
    // between two files, with its manifest settled.
    read_job_->set_stops_statements(true);
    plan_job_->set_stops_statements(true);
    Job<BackupCandidatesRead>(read_job_).on_finished(
        this, [this](BackupCandidatesRead read) { log::guard([&] { apply_candidates(std::move(read)); }); });
    disk_job_->set_stops_statements(true);
    // The answer is a list of three: the folder looked at, "1" or "0" for a shared disk, and the
    // text of a write problem. check_destination_disk() builds it in this order, and a list of
    // another length is ignored.
    connect(disk_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        const QStringList answer = v.toStringList();
        if (answer.size() != 3) return;
        // The folder is kept with its answer so that refresh_destination_caption() can tell
        // whether the answer is about the text now in the field.
        own_disk_folder_ = answer[0];
        own_disk_ = answer[1] == QLatin1String("1");
        write_issue_ = answer[2];
        refresh_destination_caption();
    });
    // A failed look is logged and changes nothing on the page. The previous answer stays, still
    // tied to the folder it was given for.
    connect(disk_job_, &BackgroundJob::failed, this, [](const QString& message) {
        log::get("keldary.ui.fileops")
            .error("looking at the backup destination's disk failed: " + message.toStdString());
    });
    // After a failed read candidates_ keeps its former content, so the page goes on with the last
    // list that arrived.
    connect(read_job_, &BackgroundJob::failed, this, [](const QString& message) {
        log::get("keldary.ui.fileops").error("reading the backup candidates failed: " + message.toStdString());
    });
    Job<BackupPlanShown>(plan_job_).on_finished(this, [this](const BackupPlanShown& shown) { on_planned(shown); });
    connect(plan_job_, &BackgroundJob::failed, this, [this](const QString& message) { on_plan_failed(message); });
    Job<BackupWriteOutcome>(write_job_).on_finished(this, [this](const BackupWriteOutcome& o) { on_written(o); });
    connect(write_job_, &BackgroundJob::failed, this, [this](const QString& message) { on_write_failed(message); });
    // Passes the write's progress on to the window's display. work_ may be null, which is why it
    // is tested before each emit in this class.
    connect(write_job_, &BackgroundJob::progress, this, [this](int current, int total, const QString& name) {
        if (work_) emit work_->progress(current, total, name);
    });
    go_to(BACKUP_STEP_SCOPE);
}

// Stops the jobs while the members and child widgets still exist, because the handlers connected
// in the constructor use them through this.
BackupTask::~BackupTask() { shutdown(); }

QWidget* BackupTask::build_scope_step()
{
    QVBoxLayout* layout = nullptr;
    auto* page = step_page(this, theme::SPACE_MD, &layout);
    auto* card = new Card(QStringLiteral("true"), page);
    card->add(new SectionHeader(tr_backup("How much should be copied?"), card,
                                tr_backup("A full backup is the safe answer. Pick single projects when the destination "
                                          "cannot hold everything, or when only one target is not yet safe.")));
    scope_all_ = card->add(new QRadioButton(tr_backup("Full backup of every project"), card));
    scope_some_ = card->add(new QRadioButton(tr_backup("Choose projects"), card));
    auto* group = new QButtonGroup(card);
    group->addButton(scope_all_);
    group->addButton(scope_some_);
    // Checked before the signals are connected below. Otherwise building this page would already
    // run set_scope(), which refreshes the task while the later pages do not exist.
    scope_all_->setChecked(true);
    scope_caption_ = card->add(backup_caption({}, card));
    layout->addWidget(card);
    scope_metrics_ = new MetricStrip(page);
    layout->addWidget(scope_metrics_);
    layout->addStretch(1);
    // Switching between two exclusive buttons toggles both of them. The test for on lets only the
    // newly checked one set the scope.
    connect(scope_all_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) set_scope(QString::fromLatin1(SCOPE_ALL));
    });
    connect(scope_some_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) set_scope(QString::fromLatin1(SCOPE_SOME));
    });
    return page;
}

QWidget* BackupTask::build_projects_step()
{
    QVBoxLayout* layout = nullptr;
    auto* page = step_page(this, theme::SPACE_SM, &layout);
    auto* head = new QWidget(page);
    auto* head_layout = new QHBoxLayout(head);
    head_layout->setContentsMargins(0, 0, 0, 0);
    head_layout->setSpacing(theme::SPACE_SM);
    head_layout->addWidget(new SectionHeader(tr_backup("Which projects?"), head,
                                             tr_backup("The size shown is the project's own raw frames. The "
                                                       "calibration they need is added on the next step and counted "
                                                       "there.")),
                           1, Qt::AlignTop);
    // One loop makes both buttons. The click handler captures on by value, because the loop
    // variable is long gone when a click arrives.
    for (const bool on : {true, false}) {
        auto* button = new QPushButton(on ? tr_backup("All") : tr_backup("None"), head);
        button->setProperty("component", QStringLiteral("quiet-action"));
        connect(button, &QPushButton::clicked, this, [this, on] { select_all(on); });
        head_layout->addWidget(button, 0, Qt::AlignTop);
    }
    layout->addWidget(head);

    using Candidate = file_ops::BackupCandidate;
    auto col = columns_for<Candidate>();
    // The tick is looked up in selected_ while drawing and is not stored in the rows, so a changed
    // selection needs a repaint and no new records. Files and Size sort by their numbers, since as
    // text "1 200" would come before "900".
    project_model_ =
        new RecordTableModel({col(tr_backup("Project"), [](const Candidate& c) { return backup_qs(c.name); })
                                  .checked([this](const Candidate& c) { return selected_.count(c.project_id) > 0; }),
                              col(tr_backup("Redundancy"), [](const Candidate& c) { return redundancy_text(c.safety); })
                                  .tone([](const Candidate& c) { return safety_tone(c.safety); }),
                              col(tr_backup("Volumes"),
                                  [](const Candidate& c) {
                                      QStringList labels;
                                      for (const auto& v : c.volumes) labels << backup_qs(v);
                                      return labels.isEmpty() ? QStringLiteral("-") : labels.join(QStringLiteral(", "));
                                  }),
                              col(tr_backup("Files"), [](const Candidate& c) { return count_text(c.files); })
                                  .right()
                                  .sort_by([](const Candidate& c) { return qint64(c.files); }),
                              col(tr_backup("Size"), [](const Candidate& c) { return backup_bytes(c.bytes); })
                                  .right()
                                  .sort_by([](const Candidate& c) { return qint64(c.bytes); })},
                             this);
    // A click on a tick ends in set_selected(), which changes selected_, the set the tick column
    // reads from.
    connect(project_model_, &RecordTableModel::check_toggled, this, [this](int, const Record& record, bool checked) {
        if (const auto* c = record.get<Candidate>()) set_selected(c->project_id, checked);
    });
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    // Counted from 0, so this is the Volumes column, whose list of names can grow long. The index
    // has to move along if the columns are reordered.
    options.flex_column = 2;
    options.empty_text = tr_backup("No project holds raw frames yet.");
    auto* table = make_table(project_model_, options, page);
    // Column 1 is Redundancy, the one with a tone for the delegate to draw.
    table->setItemDelegateForColumn(1, new ChipDelegate(table));
    layout->addWidget(table, 1);
    selection_line_ = backup_line(page);
    layout->addWidget(selection_line_);
    refresh_selection_line();
    return page;
}

QWidget* BackupTask::build_shape_step()
{
    QVBoxLayout* layout = nullptr;
    auto* page = step_page(this, theme::SPACE_MD, &layout);
    auto* shape = new Card(QStringLiteral("true"), page);
    shape->add(new SectionHeader(tr_backup("How should the copy be arranged?"), shape,
                                 tr_backup("Both hold the same files. Only the folders differ.")));
    auto* group = new QButtonGroup(shape);
    // Until the archive is read (and where it holds no light that places),
    // each layout shows its folder rule rather than an invented target.
    auto add_layout = [&](const QString& text, const char* layout, QLabel** example) {
        auto* button = shape->add(new QRadioButton(text, shape));
        group->addButton(button);
        auto* holder = new QWidget(shape);
        auto* holder_layout = new QHBoxLayout(holder);
        // Indents the example folder under its radio button, so that it reads as part of that
        // choice.
        holder_layout->setContentsMargins(24, 0, 0, 0);
        *example = backup_caption(backup_qs(file_ops::project_template_for_layout(layout)) + QLatin1Char('/'), holder);
        holder_layout->addWidget(*example);
        shape->add(holder);
        return button;
    };
    layout_archive_ = add_layout(tr_backup("Mirror the archive"), file_ops::LAYOUT_ARCHIVE, &archive_example_);
    layout_project_ = add_layout(tr_backup("Group by project"), file_ops::LAYOUT_PROJECT, &project_example_);
    // Only the exact name of the project layout selects it. With nothing stored yet, or with a
    // value not known here, the archive layout is checked.
    const QString remembered = settings_writes::value(settings(), QString::fromLatin1(BACKUP_LAYOUT_KEY)).toString();
    (remembered == QLatin1String(file_ops::LAYOUT_PROJECT) ? layout_project_ : layout_archive_)->setChecked(true);
    layout->addWidget(shape);

    auto* calibration = new Card(QStringLiteral("true"), page);
    calibration->add(new SectionHeader(tr_backup("Calibration frames"), calibration));
    calibration_ =
        calibration->add(new QCheckBox(tr_backup("Add the calibration frames these projects need"), calibration));
    // On unless the stored text is "false" in whatever letter case: "False" switches it off, while
    // an absent setting falls back to "true" and leaves it on.
    calibration_->setChecked(
        settings_writes::value(settings(), QString::fromLatin1(BACKUP_CALIBRATION_KEY), QStringLiteral("true"))
            .toString()
            .toLower() != QLatin1String("false"));
    calibration->add(backup_caption(
        tr_backup("Darks and bias belong to no single project, so they are written once into a shared Calibration "
                  "folder however many projects need them. Which sets those are is worked out from the selected "
                  "frames, not guessed — a set the archive does not hold is named in the summary rather than "
                  "silently left out."),
        calibration));
    layout->addWidget(calibration);

    auto* destination = new Card(QStringLiteral("true"), page);
    destination->add(new SectionHeader(tr_backup("Where should the backup go?"), destination,
                                       tr_backup("Another disk, ideally one that is not always connected. A folder "
                                                 "inside a scanned capture folder is refused.")));
    auto* row = new QWidget(destination);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(theme::SPACE_SM);
    auto* label = new QLabel(tr_backup("Destination"), row);
    label->setProperty("role", QStringLiteral("label"));
    row_layout->addWidget(label);
    // Filled with the folder of the last planned backup, so the step can be ready to go as it
    // opens. Whether that folder can still be written is asked in enter_step().
    destination_ =
        new QLineEdit(settings_writes::value(settings(), QString::fromLatin1(BACKUP_ROOT_KEY)).toString(), row);
    destination_->setPlaceholderText(tr_backup("Where the copy should live"));
    row_layout->addWidget(destination_, 1);
    auto* browse = new QPushButton(tr_backup("Browse…"), row);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, tr_backup("Backup destination"), destination_->text());
        // The dialog returns an empty string when cancelled, and the typed folder then stays. A
        // chosen folder goes through textChanged like typed text and so drops the plan and starts
        // a disk check.
        if (!chosen.isEmpty()) destination_->setText(chosen);
    });
    row_layout->addWidget(browse);
    destination->add(row);
    destination_caption_ = destination->add(backup_caption({}, destination));
    layout->addWidget(destination);
    layout->addStretch(1);
    refresh_destination_caption();

    // Connected last, after the remembered values are in place. Connected earlier, restoring them
    // would run choices_changed() and with it a disk check and a refresh for a page still being
    // built.
    for (QRadioButton* button : {layout_archive_, layout_project_})
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on) choices_changed();
        });
    connect(calibration_, &QCheckBox::toggled, this, [this] { choices_changed(); });
    // Fires for each typed character. check_destination_disk() restarts its job every time, and
    // the folder kept with the answer keeps a late one from being shown for newer text.
    connect(destination_, &QLineEdit::textChanged, this, [this] { choices_changed(); });
    return page;
}

// One page serves both the plan before the write and the outcome after it. show_plan() fills it
// for the first, and on_written() replaces the verdict, the offer and the list of failures for the
// second.
QWidget* BackupTask::build_summary_step()
{
    QVBoxLayout* layout = nullptr;
    auto* page = step_page(this, theme::SPACE_SM, &layout);
    plan_metrics_ = new MetricStrip(page);
    layout->addWidget(plan_metrics_);
    verdict_ = backup_line(page);
    layout->addWidget(verdict_);
    add_to_catalogue_ = new QPushButton(tr_backup("Add the backup to the catalogue"), page);
    add_to_catalogue_->setToolTip(tr_backup("Scans the backup folder, so its files count as a second storage "
                                            "location of your frames on the data-safety page."));
    // Shown by on_written() once files were copied, and hidden again by a new plan or a new write.
    add_to_catalogue_->hide();
    layout->addWidget(add_to_catalogue_, 0, Qt::AlignLeft);
    connect(add_to_catalogue_, &QPushButton::clicked, this, [this] {
        // An empty written_root_ means that no finished backup is on offer, and then there is
        // nothing to scan.
        if (!written_root_.isEmpty()) emit scan_requested(written_root_);
    });

    plan_stack_ = new QStackedWidget(page);
    tree_ = new QTreeWidget(plan_stack_);
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({tr_backup("Folder in the backup"), tr_backup("Files")});
    // Spares the tree from measuring its rows one by one, which matters with up to 200 file rows
    // under each folder.
    tree_->setUniformRowHeights(true);
    // By default the last column takes the spare width. Here the folder column gets it, and the
    // count column stays as wide as its content.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    plan_empty_ =
        new EmptyState(tr_backup("Nothing planned yet"), tr_backup("Go back a step and choose a destination."),
                       plan_stack_, QStringLiteral("↳"));
    plan_stack_->addWidget(tree_);
    plan_stack_->addWidget(plan_empty_);
    plan_stack_->setCurrentWidget(plan_empty_);
    layout->addWidget(plan_stack_, 1);

    needs_heading_ = new SectionHeader(tr_backup("Calibration sets in this backup"), page, {}, QStringLiteral("sub"));
    layout->addWidget(needs_heading_);
    using Need = file_ops::CalibrationNeed;
    auto col = columns_for<Need>();
    needs_model_ =
        new RecordTableModel({col(tr_backup("Set"), [](const Need& n) { return backup_set_label(n); }),
                              col(tr_backup("Verdict"),
                                  [](const Need& n) {
                                      // missing() is asked before short_(), so a set that answers
                                      // yes to both is named as absent. The tone below tests in
                                      // the same order, and the two must stay in step or the text
                                      // and colour of a chip would disagree.
                                      if (n.missing()) return tr_backup("Not in the archive");
                                      if (n.short_()) return tr_backup("Fewer than recommended");
                                      return tr_backup("Complete");
                                  })
                                  .tone([](const Need& n) {
                                      if (n.missing()) return QStringLiteral("danger");
                                      if (n.short_()) return QStringLiteral("warning");
                                      return QStringLiteral("good");
                                  }),
                              col(tr_backup("Frames"), [](const Need& n) { return count_text(n.frames); }).right(),
                              col(tr_backup("Size"), [](const Need& n) { return backup_bytes(n.bytes); }).right(),
                              col(tr_backup("Needed by"),
                                  [](const Need& n) {
                                      QStringList names;
                                      for (const auto& p : n.projects) names << backup_qs(p);
                                      return names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral(", "));
                                  })},
                             this);
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    options.sortable = false;
    // Column 4 is "Needed by", whose list of project names can be long.
    options.flex_column = 4;
    auto* table = make_table(needs_model_, options, page);
    // Sized to their contents, the columns would measure every set at each
    // layout of the step; the rows in view and a few more are enough.
    table->horizontalHeader()->setResizeContentsPrecision(32);
    table->setItemDelegateForColumn(1, new ChipDelegate(table));
    auto* stack =
        new TableStack(table, new EmptyState(tr_backup("No calibration set is part of this backup."), {}, page), page);
    // The table keeps between 120 and 200 pixels, so a long list of sets scrolls inside it and
    // leaves the spare height to the folder tree and the list of failures.
    stack->setMinimumHeight(120);
    stack->setMaximumHeight(200);
    needs_stack_ = stack;
    layout->addWidget(stack);
    // Hidden until show_plan() meets a plan that lists calibration sets.
    needs_heading_->hide();
    needs_stack_->hide();
    failures_view_ = new FailedFilesView(tr_backup("Files that could not be written"), tr_backup("File"),
                                         tr_backup("Not written, because"), QStringLiteral("backup-failed"), page);
    layout->addWidget(failures_view_, 1);
    return page;
}

// Runs on the read job's thread, so it returns plain values and leaves the widgets to
// apply_candidates().
BackupCandidatesRead read_backup_candidates()
{
    return db::session_scope([](db::Session& db) {
        BackupCandidatesRead read;
        read.candidates = file_ops::candidates(db);
        // Where the archive's newest light that places would go, in each layout.
        const file_ops::PreviewSamples samples = file_ops::preview_samples(db);
        // Without a light to place, both examples stay empty and the labels keep the folder rule
        // they were built with.
        if (samples.light) {
            auto example = [&](const char* layout) {
                const auto folder =
                    file_ops::relative_target(*samples.light, file_ops::project_template_for_layout(layout),
                                              file_ops::DEFAULT_POOL_TEMPLATE, samples.aliases);
                // An empty string stands for "no example". A folder that is found gets a closing
                // slash, like the rule it replaces.
                return folder ? backup_qs(*folder) + QLatin1Char('/') : QString();
            };
            read.archive_example = example(file_ops::LAYOUT_ARCHIVE);
            read.project_example = example(file_ops::LAYOUT_PROJECT);
        }
        return read;
    });
}

// Returns at once. The page keeps its present list until apply_candidates() receives the new one,
// and reading() reports on the job in between.
void BackupTask::reload()
{
    Job<BackupCandidatesRead>(read_job_).restart([](JobContext&) { return read_backup_candidates(); });
}

// A name other than the project layout yields the archive label, the same fallback as in
// set_layout_choice().
QLabel* BackupTask::layout_example(const QString& layout) const
{
    return layout == QLatin1String(file_ops::LAYOUT_PROJECT) ? project_example_ : archive_example_;
}

bool BackupTask::reading() const { return read_job_->loading(); }

void BackupTask::apply_candidates(BackupCandidatesRead read)
{
    candidates_ = std::move(read.candidates);
    // An empty example leaves its label untouched, so an earlier example or the folder rule stays
    // readable.
    if (!read.archive_example.isEmpty()) archive_example_->setText(read.archive_example);
    if (!read.project_example.isEmpty()) project_example_->setText(read.project_example);
    std::set<int64_t> present;
    for (const auto& c : candidates_) present.insert(c.project_id);
    // Forgets ticks of projects that are gone: with 1, 2 and 5 ticked and a new list of 1, 2 and
    // 7, the ticks left are 1 and 2. Otherwise the step could go on with a project no longer
    // listed. The iterator continues from what erase() returns, because the erased one is no
    // longer valid.
    for (auto it = selected_.begin(); it != selected_.end();)
        it = present.count(*it) ? std::next(it) : selected_.erase(it);
    // Follows the clean-up above, so that the rows are drawn with ticks that match selected_.
    project_model_->set_records(candidates_);

    int64_t files = 0, bytes = 0;
    for (const auto& c : candidates_) {
        files += c.files;
        bytes += c.bytes;
    }
    const int64_t single = not_protected(candidates_);
    scope_metrics_->set_metrics({{tr_backup("Projects"), count_text(int64_t(candidates_.size()))},
                                 {tr_backup("Raw frames"), count_text(files)},
                                 {tr_backup("Volume"), backup_bytes(bytes)},
                                 {tr_backup("Without a second copy"), count_text(single)}});
    // One translate() call carries one number for its plural form, and this sentence has two. The
    // total is therefore translated on its own and then put in place of {total}.
    scope_caption_->setText(
        candidates_.empty()
            ? tr_backup("Read in a capture folder first — there is nothing to copy yet.")
            : QCoreApplication::translate("BackupTask",
                                          "%Ln of {total} currently exist(s) on one volume only. A backup changes "
                                          "that once its folder is added to the catalogue.",
                                          nullptr, int(single))
                  .replace(
                      QStringLiteral("{total}"),
                      QCoreApplication::translate("BackupTask", "%Ln project(s)", "out of", int(candidates_.size()))));
    refresh_selection_line();
    refresh();
}

// The destructor calls this as well, so it has to bear being called a second time.
void BackupTask::shutdown()
{
    // The plan only reads, and its statements end with the stop; the write
    // ends between two files with a settled manifest.
    read_job_->stop();
    disk_job_->stop();
    plan_job_->stop();
    write_job_->stop();
}

void BackupTask::set_scope(const QString& scope)
{
    // Reduces the argument to one of the two known scopes. Whatever is not SCOPE_SOME counts as a
    // full backup.
    scope_ = scope == QLatin1String(SCOPE_SOME) ? QString::fromLatin1(SCOPE_SOME) : QString::fromLatin1(SCOPE_ALL);
    QRadioButton* button = scope_ == QLatin1String(SCOPE_ALL) ? scope_all_ : scope_some_;
    // Checking the button runs set_scope() once more through its toggled signal. That inner call
    // finds the button checked already and goes no deeper.
    if (!button->isChecked()) button->setChecked(true);
    discard_plan();
    refresh();
}

void BackupTask::set_selected(int64_t project_id, bool on)
{
    if (on)
        selected_.insert(project_id);
    else
        selected_.erase(project_id);
    // A plan made for the former selection would write the wrong projects, so it goes before the
    // step is refreshed.
    discard_plan();
    refresh_selection_line();
    refresh();
}

void BackupTask::select_all(bool on)
{
    // Starting from an empty set makes "None" just this line, and "All" exactly the projects
    // listed now.
    selected_.clear();
    if (on)
        for (const auto& c : candidates_) selected_.insert(c.project_id);
    discard_plan();
    repaint_ticks();
    refresh_selection_line();
    refresh();
}

// Needed where selected_ changes without a click in the table, as the ticks are read from that
// set. The range covers column 0 from the first row to the last. Without rows the last would be
// -1, so nothing is emitted then.
void BackupTask::repaint_ticks()
{
    // The rows stay; only their tick column is drawn again.
    if (project_model_->rowCount() > 0)
        emit project_model_->dataChanged(project_model_->index(0, 0),
                                         project_model_->index(project_model_->rowCount() - 1, 0));
}

QString BackupTask::layout_choice() const
{
    return QString::fromLatin1(layout_project_->isChecked() ? file_ops::LAYOUT_PROJECT : file_ops::LAYOUT_ARCHIVE);
}

// Checking another button fires its toggled signal, so a change made here drops the plan through
// choices_changed() just as a click does.
void BackupTask::set_layout_choice(const QString& layout)
{
    (layout == QLatin1String(file_ops::LAYOUT_PROJECT) ? layout_project_ : layout_archive_)->setChecked(true);
}

// The number of projects comes from selected_ and the sums from candidates_. With projects of 100
// and 50 files and only the second ticked, the line reports 1 of 2 projects and 50 raw frames.
void BackupTask::refresh_selection_line()
{
    if (selected_.empty()) {
        selection_line_->setText(tr_backup("Nothing selected yet."));
        return;
    }
    int64_t files = 0, bytes = 0;
    for (const auto& c : candidates_)
        if (selected_.count(c.project_id)) {
            files += c.files;
            bytes += c.bytes;
        }
    // %Ln takes the number of listed projects, and that number picks the plural form. The number
    // selected is put in afterwards as plain text.
    selection_line_->setText(
        QCoreApplication::translate("BackupTask", "{count} of %Ln project(s) selected: {files}, {size}.", nullptr,
                                    int(candidates_.size()))
            .replace(QStringLiteral("{count}"), count_text(qint64(selected_.size())))
            .replace(QStringLiteral("{files}"),
                     QCoreApplication::translate("BackupTask", "%Ln raw frame(s)", nullptr, int(files)))
            .replace(QStringLiteral("{size}"), backup_bytes(bytes)));
}

// Picks the text by urgency: no folder at all, then a folder that cannot be written, then the
// general sentence, with the note about a shared disk where it applies.
void BackupTask::refresh_destination_caption()
{
    // Trimmed just as in check_destination_disk(), so that the comparison with own_disk_folder_ is
    // not upset by a stray blank.
    const QString folder = destination_->text().trimmed();
    if (folder.isEmpty()) {
        destination_caption_->setText(tr_backup("No destination chosen yet."));
        return;
    }
    // Said only of the folder that was looked at, never of one typed since.
    if (!write_issue_.isEmpty() && own_disk_folder_ == folder) {
        destination_caption_->setText(write_issue_);
        return;
    }
    QString text = tr_backup("The exact size is worked out on the next step.");
    // The folders are compared as text. "D:/b" and "D:/b/" count as different, and the note waits
    // until the answer for the new text has arrived.
    if (own_disk_ && own_disk_folder_ == folder) text += QLatin1Char(' ') + own_disk_note();
    destination_caption_->setText(text);
}

void BackupTask::check_destination_disk()
{
    const QString folder = destination_->text().trimmed();
    if (folder.isEmpty()) return;
    // The folder is captured by value, since the input field belongs to the window's thread. A
    // restart replaces the look at a folder typed earlier.
    disk_job_->restart([folder](JobContext&) {
        const bool own = db::session_scope(
            [&](db::Session& db) { return safety::shares_a_disk_with_archive(db, folder.toStdString()); });
        // Whether the folder can be made and written is said here, before
        // anything is planned, as plainly as the room it has.
        const fs::path root = fs::path(folder.toStdString());
        const auto issue = file_ops::folder_write_issue(root);
        // An empty third entry means that the folder can be written. For the message the path is
        // made absolute and its dots are resolved, so "/a/x/../b" is shown as "/a/b".
        return QVariant(
            QStringList{folder, own ? QStringLiteral("1") : QStringLiteral("0"),
                        issue ? backup_write_issue_text(fs::absolute(root).lexically_normal(), *issue) : QString()});
    });
}

// The scope and the ticks are left out on purpose: they belong to earlier steps, and
// back_allowed() keeps the user on this one while a plan is worked out.
QString BackupTask::choices_key() const
{
    // What can change on the step the plan is asked for, while it is worked out.
    return QStringList{destination_->text().trimmed(), layout_choice(),
                       calibration_->isChecked() ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QLatin1Char('\n'));
}

// Called wherever something the plan was built from changes. Without a plan forward_state() does
// not offer the write. A write under way is not touched by this, because its job captured its own
// shared pointer.
void BackupTask::discard_plan() { release_elsewhere(plan_); }

void BackupTask::choices_changed()
{
    discard_plan();
    // A plan still being worked out is for choices no longer on screen: it
    // stops, and "Check the plan" works out the one for what is shown.
    if (planning_) {
        plan_job_->cancel();
        // With planning_ cleared, on_planned() and on_plan_failed() ignore whatever the cancelled
        // job might still deliver.
        planning_ = false;
        planned_choices_.clear();
        set_status(QString());
        // Closes the work display that start_planning() opened with started(), with no message
        // since nothing was finished.
        if (work_) emit work_->finished(QString());
    }
    refresh_destination_caption();
    check_destination_disk();
    refresh();
}

// Coming back from the summary drops the plan, which has to be worked out again for whatever is
// changed here. The disk is looked at again too, as a drive may have been plugged in or removed
// since.
void BackupTask::enter_step(int step)
{
    if (step == BACKUP_STEP_SHAPE) {
        discard_plan();
        refresh_destination_caption();
        check_destination_disk();
    }
}

// Going forward needs a project to exist on the first step, a ticked one on the second, and on the
// third a destination with no plan already being worked out.
std::tuple<QString, bool, bool> BackupTask::forward_state(int step)
{
    switch (step) {
    case BACKUP_STEP_SCOPE: return {tr_backup("Next"), !candidates_.empty(), true};
    case BACKUP_STEP_PROJECTS: return {tr_backup("Next"), !selected_.empty(), true};
    case BACKUP_STEP_SHAPE:
        return {tr_backup("Check the plan"), !destination_->text().trimmed().isEmpty() && !planning_, true};
    default:
        // Asked before the plan, because plan_ is still held while the files are written and would
        // leave the button enabled.
        if (writing_) return {tr_backup("Writing…"), false, true};
        return {tr_backup("Write the backup"), plan_ && plan_->can_execute(), true};
    }
}

// Planning ends by opening the summary and writing reports its outcome there, so the user stays on
// the step until either is over.
bool BackupTask::back_allowed(int) { return !planning_ && !writing_; }

// A full backup ticks every listed project and jumps from step 0 to step 2. Because the ticks are
// really set, a later switch to "Choose projects" starts with everything selected.
void BackupTask::advance()
{
    if (step() == BACKUP_STEP_SCOPE && scope_ == QLatin1String(SCOPE_ALL)) {
        selected_.clear();
        for (const auto& c : candidates_) selected_.insert(c.project_id);
        repaint_ticks();
        refresh_selection_line();
        go_to(BACKUP_STEP_SHAPE);
    } else if (step() == BACKUP_STEP_SHAPE) {
        // Does not change the step itself. on_planned() opens the summary once there is a plan to
        // show, and a failed plan leaves the user here.
        start_planning();
    } else if (step() == BACKUP_STEP_SUMMARY) {
        start_writing();
    } else {
        go_to(step() + 1);
    }
}

// Mirrors the jump in advance(): with a full backup, step 2 goes back to 0, past the list of
// projects that was not shown on the way in.
void BackupTask::retreat()
{
    if (step() == BACKUP_STEP_SHAPE && scope_ == QLatin1String(SCOPE_ALL))
        go_to(BACKUP_STEP_SCOPE);
    else
        go_to(step() - 1);
}

bool BackupTask::dropped_plan_running() const { return plan_job_->dropped_running(); }

// Reads the choices from the widgets here, on the window's thread, and hands the job copies of
// them, because the worker must not touch widgets.
void BackupTask::start_planning()
{
    const QString root = destination_->text().trimmed();
    if (planning_ || root.isEmpty()) return;
    const std::string layout = layout_choice().toStdString();
    const bool with_calibration = calibration_->isChecked();
    // Remembered off the window's thread: rewriting the settings file can take
    // a good part of a second on a busy disk.
    settings_writes::put(settings(), QString::fromLatin1(BACKUP_ROOT_KEY), root);
    settings_writes::put(settings(), QString::fromLatin1(BACKUP_LAYOUT_KEY), QString::fromStdString(layout));
    settings_writes::put(settings(), QString::fromLatin1(BACKUP_CALIBRATION_KEY),
                         with_calibration ? QStringLiteral("true") : QStringLiteral("false"));
    discard_plan();
    // Both are set before the job starts, since on_planned() accepts a result only while planning_
    // holds and the key still matches the screen.
    planning_ = true;
    planned_choices_ = choices_key();
    set_status(tr_backup("Working out what has to be copied…"));
    if (work_) emit work_->started(tr_backup("Working out the backup…"), 0);
    refresh();
    // For a full backup no list of ids is passed at all, although advance() has ticked every
    // project. Only a chosen selection is handed over as a set.
    std::optional<std::set<int64_t>> ids;
    if (scope_ != QLatin1String(SCOPE_ALL)) ids = selected_;
    const fs::path destination = fs::path(root.toStdString());
    // The newest request wins: a plan dropped a moment ago may still be
    // ending on its thread, and reports nothing.
    Job<BackupPlanShown>(plan_job_).restart([ids, destination, layout, with_calibration](JobContext&) {
        // A copy an earlier run left cut off (its drive gone) is settled
        // first: its partial file goes once the drive is back.
        db::session_scope([](db::Session& db) { file_ops::recover_interrupted_runs(db); });
        // The tree rows are made here on the worker as well, so the window's thread only has to
        // put them into the tree.
        BackupPlanShown shown = backup_plan_shown(std::make_shared<const file_ops::BackupPlan>(db::session_scope(
            [&](db::Session& db) { return file_ops::build_plan(db, ids, destination, layout, with_calibration); })));
        // Said again on the summary: the user checks there before writing.
        shown.own_disk = db::session_scope(
            [&](db::Session& db) { return safety::shares_a_disk_with_archive(db, destination.string()); });
        return shown;
    });
}

// Copies the caller's plan into shared ownership and then takes the same path as a plan from the
// job. The tree rows are built on the calling thread in this case.
void BackupTask::show_plan(const file_ops::BackupPlan& plan)
{
    show_plan(std::make_shared<const file_ops::BackupPlan>(plan));
}

// Groups the plan's files by target folder into rows for the summary. start_planning() calls it on
// the worker, which works because tree items are no QObjects, but it must not reach for tree_ or
// another widget.
BackupPlanShown backup_plan_shown(std::shared_ptr<const file_ops::BackupPlan> plan)
{
    BackupPlanShown shown;
    for (const auto& [folder, items] : plan->by_target_directory()) {
        // An empty folder is the root of the backup itself and is shown as ".", as the row would
        // otherwise have no name.
        const QString shown_folder =
            folder.empty() ? QStringLiteral(".") : QDir::toNativeSeparators(backup_qs(folder.string()));
        auto* row = new QTreeWidgetItem(QStringList{shown_folder, count_text(int64_t(items.size()))});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        const size_t listed = std::min(items.size(), BACKUP_FILE_ROWS);
        for (size_t i = 0; i < listed; ++i)
            row->addChild(new QTreeWidgetItem(QStringList{backup_qs(items[i].target.filename().string())}));
        if (items.size() > listed)
            row->addChild(new QTreeWidgetItem(
                QStringList{tr_backup("… and {n} more")
                                .replace(QStringLiteral("{n}"), count_text(qint64(items.size() - listed)))}));
        shown.rows.add(row);
    }
    // Has to come before the next line, which moves the pointer away and leaves plan null.
    shown.ready = plan->ready_count();
    shown.plan = std::move(plan);
    return shown;
}

void BackupTask::show_plan(std::shared_ptr<const file_ops::BackupPlan> plan)
{
    show_plan(backup_plan_shown(std::move(plan)));
}

// The other overloads and on_planned() all end here. It takes over the plan, clears what an
// earlier write left on the page and fills the summary.
void BackupTask::show_plan(const BackupPlanShown& shown)
{
    release_elsewhere(plan_);
    plan_ = shown.plan;
    // The reference points into plan_ and not into the argument, so plan_ must not be released
    // before the end of this method.
    const file_ops::BackupPlan& plan = *plan_;
    // The offer belongs to a backup written, never to a plan still to write:
    // a new plan (after going back, or another destination) takes it away.
    written_root_.clear();
    add_to_catalogue_->hide();
    shown.rows.show_in(tree_);
    // The two widgets have different types, so one is cast to their common base for the
    // conditional to compile.
    plan_stack_->setCurrentWidget(plan.items.empty() ? static_cast<QWidget*>(plan_empty_) : tree_);

    needs_model_->set_records(plan.needs);
    needs_heading_->setVisible(!plan.needs.empty());
    needs_stack_->setVisible(!plan.needs.empty());

    plan_metrics_->set_metrics({{tr_backup("Files"), count_text(shown.ready)},
                                {tr_backup("Volume"), backup_bytes(plan.required_bytes())},
                                {tr_backup("Calibration"), count_text(plan.calibration_items())},
                                {tr_backup("Already there"), count_text(plan.already_present())}});
    set_status(QCoreApplication::translate("BackupTask", "%Ln file(s) ({size}) into {root}.", nullptr, int(shown.ready))
                   .replace(QStringLiteral("{size}"), backup_bytes(plan.required_bytes()))
                   .replace(QStringLiteral("{root}"), QDir::toNativeSeparators(backup_qs(plan.root.string()))));
    // The note about a shared disk is added to a good verdict as well as a bad one: it warns, and
    // the write stays possible.
    QString verdict = backup_verdict(plan);
    if (shown.own_disk) verdict += QLatin1Char(' ') + own_disk_note();
    verdict_->setText(verdict);
    refresh();
}

void BackupTask::on_planned(const BackupPlanShown& shown)
{
    // Only the plan of the choices on screen is shown.
    if (!planning_ || planned_choices_ != choices_key()) return;
    // Cleared before show_plan() refreshes the buttons, as back_allowed() would otherwise still
    // answer no.
    planning_ = false;
    show_plan(shown);
    go_to(BACKUP_STEP_SUMMARY);
    // The closing message is the status line that show_plan() has just set, so this has to come
    // after it.
    if (work_) emit work_->finished(status_label()->text());
}

void BackupTask::on_plan_failed(const QString& message)
{
    // The same test as in on_planned(), so the failure of a plan nobody waits for stays quiet.
    // Otherwise the user remains on this step, and the button can start another try.
    if (!planning_ || planned_choices_ != choices_key()) return;
    planning_ = false;
    set_status(tr_backup("The backup could not be worked out."));
    refresh();
    if (work_) emit work_->failed(tr_backup("Backup"), message);
}

void BackupTask::start_writing()
{
    // Besides a second click this catches a write job that is still busy although writing_ is
    // already cleared. Two writes must not overlap.
    if (!plan_ || writing_ || write_job_->busy()) return;
    // Takes the offer and the failures of an earlier run off the page before the new one begins.
    written_root_.clear();
    add_to_catalogue_->hide();
    failures_view_->show_files({});
    writing_ = true;
    refresh();
    if (work_) emit work_->started(tr_backup("Writing the backup…"), int(plan_->ready_count()));
    // The job holds the plan through its own shared pointer, so discarding plan_ meanwhile does
    // not pull it away from under the write.
    Job<BackupWriteOutcome>(write_job_).start([plan = plan_](JobContext& ctx) {
        JobContext reports = ctx.paced();
        const file_ops::Manifest manifest = file_ops::execute(
            *plan,
            [&](int64_t i, int64_t n, const file_ops::BackupItem& item) {
                reports.progress(i, n, item.source.string());
            },
            ctx.stop_test());
        // The catalogue learns which files the run wrote and verified, so that,
        // scanned in, they count as copies wherever they lie (the archive's own
        // disk too), never as captures or duplicates.
        std::vector<std::pair<fs::path, std::string>> written;
        // Only files with a recorded hash are passed on: if 8 of 10 moves carry one, the catalogue
        // is told about 8.
        for (const auto& move : manifest.moves())
            if (move.file_hash && !move.file_hash->empty())
                written.emplace_back(fs::path(move.target), *move.file_hash);
        if (!written.empty()) {
            // The files are on the disk by now. An exception let through here would leave the
            // function before the outcome is built, so it is logged and the result is still
            // reported.
            try {
                db::session_scope([&](db::Session& db) {
                    db.lock_for_writing();
                    hygiene::remember_backup_copies(db, plan->root, written);
                });
            } catch (const std::exception& e) {
                log::get("keldary.ui.fileops")
                    .error(std::string("the backup's files could not be recorded: ") + e.what());
            }
        }
        const auto summary = file_ops::summarise_manifest(manifest.path());
        // Filled by position, so the order has to follow the fields of BackupWriteOutcome. The
        // vanished drive and the counts that go with it are set below, only for a run that stopped
        // for that reason.
        BackupWriteOutcome outcome{backup_qs(manifest.name()),
                                   summary.moves,
                                   summary.failures,
                                   QString::fromStdString(plan->root.string()),
                                   {},
                                   0,
                                   failed_files_of(manifest)};
        if (manifest.stop()) {
            outcome.gone_drive = QString::fromStdString(manifest.stop()->drive);
            outcome.files_left = manifest.stop()->files_left;
            outcome.copied_unrecorded = manifest.stop()->copied_unrecorded;
        }
        return outcome;
    });
}

// Ends the summary with what the copy is worth. 8 copies, 1 failure and 3 files left give 4
// outstanding, so the text says 8 of 12 files.
QString backup_end_verdict(const BackupWriteOutcome& outcome)
{
    const QString unchanged = tr_backup("Nothing in the archive was changed.");
    // Without a copy there is no folder worth adding to the catalogue, so the offer is left out.
    // on_written() hides the button by the same count.
    if (outcome.copies == 0) return tr_backup("Nothing was copied.") + QLatin1Char(' ') + unchanged;
    const QString offer =
        tr_backup("The data-safety page counts the copy only once it is in the catalogue: add the backup folder "
                  "{path} as a storage location.")
            .replace(QStringLiteral("{path}"), outcome.root);
    const int64_t left = outcome.failures + outcome.files_left + outcome.copied_unrecorded;
    if (left > 0)
        return tr_backup("The backup is written only in part: {copies} of {total} files.")
                   .replace(QStringLiteral("{copies}"), count_text(outcome.copies))
                   .replace(QStringLiteral("{total}"), count_text(outcome.copies + left)) +
            QLatin1Char(' ') + unchanged + QLatin1Char(' ') + offer;
    return tr_backup("The backup is written.") + QLatin1Char(' ') + unchanged + QLatin1Char(' ') + offer;
}

void BackupTask::on_written(const BackupWriteOutcome& outcome)
{
    writing_ = false;
    // A run whose every failure has one cause says it once, not once a file.
    const std::optional<QString> one_cause =
        outcome.failed_files.size() > 1 ? common_reason(outcome.failed_files) : std::nullopt;
    QString message =
        (outcome.copies > 0
             ? QCoreApplication::translate("BackupTask", "%Ln file(s) copied and verified. Recorded in {name}.",
                                           nullptr, int(outcome.copies))
             : tr_backup("No file was copied. Recorded in {name}."))
            .replace(QStringLiteral("{name}"), outcome.manifest_name);
    // With a single failed file one_cause stays empty and the list names that file with its
    // reason. When three files fail for one reason, this sentence gives it and the list stays
    // empty.
    if (outcome.failures > 0 && one_cause)
        message += QStringLiteral(" ") +
            QCoreApplication::translate("BackupTask", "%Ln file(s) could not be written, all for one reason: {reason}",
                                        nullptr, int(outcome.failures))
                .replace(QStringLiteral("{reason}"), *one_cause);
    else if (outcome.failures > 0)
        message += QStringLiteral(" ") +
            tr_backup("{count} could not be written; each is listed below with why.")
                .replace(QStringLiteral("{count}"), count_text(outcome.failures));
    if (!outcome.gone_drive.isEmpty())
        message += QStringLiteral(" ") +
            drive_gone_sentence("BackupTask", outcome.gone_drive, outcome.files_left, outcome.copied_unrecorded);
    set_status(message);
    // The one cause in the system's own words, where the user's differ.
    if (outcome.failures > 0 && one_cause && outcome.failed_files.front().detail != *one_cause)
        status_label()->setToolTip(outcome.failed_files.front().detail);
    if (work_) emit work_->finished(message);
    // The plan is used up. Without it the write button stays off, and another backup starts with a
    // fresh plan that can see what is already there.
    discard_plan();
    // A copy proves nothing to the data-safety page until the catalogue knows
    // its files: say so here, where the backup ends, and offer the scan.
    written_root_ = outcome.copies > 0 ? outcome.root : QString();
    verdict_->setText(backup_end_verdict(outcome));
    add_to_catalogue_->setVisible(!written_root_.isEmpty());
    failures_view_->show_files(one_cause ? std::vector<FailedFile>{} : outcome.failed_files);
    refresh();
    emit changed();
}

// plan_ is kept, unlike after a finished run, so the refresh offers the write again if the plan
// can still be executed.
void BackupTask::on_write_failed(const QString& message)
{
    writing_ = false;
    set_status(message);
    refresh();
    if (work_) emit work_->failed(tr_backup("Backup"), message);
}

}  // namespace keldary::ui
