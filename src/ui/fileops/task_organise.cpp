/*
 * Runs a four-step assistant that files catalogued frames into a folder tree: choose a root, shape
 * the folder rules, look over the plan, carry it out. Reading sample frames, planning and moving
 * run on background jobs, and their results come back through signals to handlers that update the
 * widgets. The plan is a shared, constant object: the planning worker builds it together with its
 * tree rows, the window shows it, and the moving worker holds its own reference. What the buttons
 * allow follows from plan_, planning_ and moving_, so each handler sets these before it refreshes
 * the page. A scope of frames handed in from elsewhere limits the next successful plan and is then
 * forgotten.
 */
#include "ui/fileops/task_organise.h"

#include "ui/fileops/failed_files.h"

#include "base/logs.h"
#include "base/paths.h"
#include "db/engine.h"
#include "db/full_disk.h"
#include "domain/figures/stats.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/run_lock.h"
#include "ui/fileops/drive_gone.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keldary::ui {

namespace fs = std::filesystem;

namespace {

// Looks texts up in the "OrganiseTask" context. It takes no count, so texts with a plural form
// call QCoreApplication::translate directly with the same context.
QString tr_organise_task(const char* text) { return QCoreApplication::translate("OrganiseTask", text); }


// The most file rows listed under one target folder in the plan tree. The folder's own count still
// gives the full number.
constexpr int MAX_FILE_ROWS = 200;
// The settings keys are read once, when the pages are built, and written when a plan is started,
// so text typed without planning is not remembered.
const char* ROOT_KEY = "organise/root";
const char* PROJECT_KEY = "organise/project_template";
// What the move's worker hands over while it waits for the catalogue.
const char* CATALOGUE_WAIT_PART = "catalogue-wait";

// One line of the "left in place" table, already turned into display text so the table needs
// nothing from the plan.
struct SkippedRow {
    QString file;
    QString reason;
    bool operator==(const SkippedRow&) const = default;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

// Plain text format keeps Qt from reading angle brackets or other markup in the text as rich text.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Starts empty and is filled later with paths and results. The text can be selected with the mouse
// so that a path can be copied out, and plain format shows folder names exactly as they are.
QLabel* strong(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setProperty("role", QStringLiteral("strong"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A field that is empty or holds only blanks counts as "use the default", so clearing a rule
// brings the built-in template back instead of planning with an empty one.
QString rule_text(const QLineEdit* field, const char* fallback)
{
    const QString text = field->text().trimmed();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The file column as wide as its longest name (measured once, the name with
// the most characters standing for the widest), at most some sixty characters.
void fit_file_column(QTableView* table, const std::vector<SkippedRow>& rows)
{
    // Compares character counts, not pixel widths, so only one name has to be measured by the font
    // however many rows there are.
    const auto longest = std::max_element(rows.begin(), rows.end(), [](const SkippedRow& a, const SkippedRow& b) {
        return a.file.size() < b.file.size();
    });
    // With no rows max_element returns end(), which must not be dereferenced; the column heading
    // stands in as the sample.
    const QString sample = longest == rows.end() ? tr_organise_task("File") : longest->file;
    const int wanted = table->fontMetrics().horizontalAdvance(sample) + 2 * theme::SPACE_LG;
    // The cap is 60 average characters. With an average of 7 pixels that is 420, so a name wanting
    // 900 pixels still leaves the reason column its room.
    table->horizontalHeader()->resizeSection(0, std::min(wanted, 60 * table->fontMetrics().averageCharWidth()));
}

}  // namespace

OrganiseTask::OrganiseTask(WorkReporter* work, QWidget* parent)
    : AssistantTask(
          tr_organise_task("Tidy the archive"),
          tr_organise_task("Move frames out of the folders they were captured into and file them by target, night "
                           "and filter."),
          {{tr_organise_task("Archive"), tr_organise_task("Where the tidy archive lives")},
           {tr_organise_task("Folder rules"), tr_organise_task("How the tree is shaped")},
           {tr_organise_task("Check"), tr_organise_task("Every move, before any of them")},
           {tr_organise_task("Move"), tr_organise_task("Carry it out and record it")}},
          parent),
      work_(work), plan_job_(new BackgroundJob(QStringLiteral("organise-plan"), this)),
      move_job_(new BackgroundJob(QStringLiteral("organise-apply"), this)),
      sample_job_(new BackgroundJob(QStringLiteral("organise-samples"), this))
{
    // The pages come first because the handlers connected below, and enter_step, write to widgets
    // that the build functions create. The order of the calls is also the step number used by
    // enter_step, forward_state and advance.
    add_page(build_archive_step());
    add_page(build_rules_step());
    add_page(build_check_step());
    add_page(build_move_step());

    Job<OrganisePlanOutcome>(plan_job_).on_finished(this, [this](const OrganisePlanOutcome& o) { on_planned(o); });
    // A job that fails outright is turned into an outcome without a plan, so on_planned is the one
    // place that clears planning_ and shows the failure.
    connect(plan_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        OrganisePlanOutcome o;
        o.error = message;
        on_planned(o);
    });
    // Storing the samples before repainting matters: refresh_preview calls read_samples, which
    // returns at once when samples_ is set and so does not start the read again.
    Job<file_ops::PreviewSamples>(sample_job_).on_finished(this, [this](const file_ops::PreviewSamples& samples) {
        samples_ = samples;
        refresh_preview();
    });
    Job<OrganiseMoveOutcome>(move_job_).on_finished(this, [this](const OrganiseMoveOutcome& o) { on_moved(o); });
    connect(move_job_, &BackgroundJob::failed, this, [this](const QString& message) { on_move_failed(message); });
    // The reporter is optional: work_ may be null, and every use of it in this class is guarded
    // for that.
    connect(move_job_, &BackgroundJob::progress, this, [this](int current, int total, const QString& name) {
        if (work_) emit work_->progress(current, total, name);
    });
    connect(move_job_, &BackgroundJob::part, this, [this](const QVariant& piece) {
        if (piece.toString() == QLatin1String(CATALOGUE_WAIT_PART)) on_catalogue_wait();
    });
    go_to(0);
}

// Inside a destructor the call reaches this class's own shutdown, so the jobs are told to stop
// while the members their handlers use still exist.
OrganiseTask::~OrganiseTask() { shutdown(); }

QWidget* OrganiseTask::build_archive_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_MD, &layout);
    auto* card = new Card(QStringLiteral("true"), page);
    card->add(
        new SectionHeader(tr_organise_task("Where should the tidy archive live?"), card,
                          tr_organise_task("Within one drive a move is a rename and takes no time. Across drives every "
                                           "file is copied, compared by hash and only then removed, so nothing can be "
                                           "lost halfway.")));
    auto* row = new QWidget(card);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(theme::SPACE_SM);
    row_layout->addWidget(new QLabel(tr_organise_task("Archive root"), row));
    root_ = new QLineEdit(settings_writes::value(settings(), ROOT_KEY).toString(), row);
    root_->setPlaceholderText(tr_organise_task("Where the tidy archive should live"));
    row_layout->addWidget(root_, 1);
    auto* browse = new QPushButton(tr_organise_task("Browse…"), row);
    row_layout->addWidget(browse);
    card->add(row);
    scope_line_ = caption(QString(), card);
    card->add(scope_line_);
    layout->addWidget(card);
    layout->addStretch(1);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, tr_organise_task("Archive root"), root_->text());
        // A cancelled dialog returns an empty string, and the root already entered is then kept.
        if (!chosen.isEmpty()) root_->setText(chosen);
    });
    connect(root_, &QLineEdit::textEdited, this, [this] {
        discard_plan();
        refresh();
    });
    connect(root_, &QLineEdit::textChanged, this, [this] { refresh(); });
    return page;
}

// The card says what the lines below it show: a frame of the catalogue, or an
// invented one while the catalogue holds none to file.
QLabel* OrganiseTask::preview_note() const { return preview_header_->description; }

QString OrganiseTask::preview_description(bool real_frame)
{
    return real_frame ? tr_organise_task("One real frame, filed by the current rules. Darks and bias belong to no "
                                         "project and go into a shared calibration pool instead.")
                      : tr_organise_task("An invented frame, filed by the current rules, while the catalogue has "
                                         "none to file. Darks and bias belong to no project and go into a shared "
                                         "calibration pool instead.");
}

QWidget* OrganiseTask::build_rules_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_MD, &layout);
    auto* preview = new Card(QStringLiteral("true"), page);
    // Kept as a member because refresh_preview changes its description once it is known whether a
    // real frame can be shown.
    preview_header_ =
        new SectionHeader(tr_organise_task("What the folders will look like"), preview, preview_description(true));
    preview->add(preview_header_);
    lights_preview_ = preview->add(strong(preview));
    pool_preview_ = preview->add(strong(preview));
    layout->addWidget(preview);

    auto* rules = new Card(QStringLiteral("true"), page);
    rules->add(new SectionHeader(tr_organise_task("Folder rules"), rules,
                                 tr_organise_task("Only change these if the shape above is not what you want.")));
    // Builds one rule field: filled from the setting, or from the fallback when none is stored.
    // Typing drops the plan, which was worked out for the old rule, and redraws the example paths
    // at once.
    auto add_field = [&](const QString& label, const char* key, const char* fallback) {
        auto* name = new QLabel(label, rules);
        rules->add(name);
        auto* field = new QLineEdit(
            settings_writes::value(settings(), QString::fromLatin1(key), QString::fromLatin1(fallback)).toString(),
            rules);
        // A long template would otherwise show its end; this shows it from the start.
        field->setCursorPosition(0);
        // Seen when the field is cleared, and it is the very rule that rule_text then uses.
        field->setPlaceholderText(QString::fromLatin1(fallback));
        rules->add(field);
        connect(field, &QLineEdit::textEdited, this, [this] {
            discard_plan();
            refresh_preview();
            refresh();
        });
        return field;
    };
    project_rule_ = add_field(tr_organise_task("Projects"), PROJECT_KEY, file_ops::DEFAULT_PROJECT_TEMPLATE);
    pool_rule_ = add_field(tr_organise_task("Calibration pool"), file_ops::POOL_TEMPLATE_SETTING,
                           file_ops::DEFAULT_POOL_TEMPLATE);
    rules->add(caption(
        tr_organise_task("Placeholders: target, night, setup, frame_type, filter, camera, telescope, gain, offset, "
                         "set_temp, exposure, binning. A placeholder with nothing behind it drops out of the path "
                         "instead of writing the word unknown."),
        rules));
    rules->add(caption(
        tr_organise_task("Camera and telescope names come from Equipment. Confirmed names are used here, so a typo "
                         "in one header does not name a folder for good."),
        rules));
    layout->addWidget(rules);
    layout->addStretch(1);
    return page;
}

QWidget* OrganiseTask::build_check_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_SM, &layout);
    metrics_ = new MetricStrip(page);
    layout->addWidget(metrics_);

    plan_stack_ = new QStackedWidget(page);
    // The stack holds the tree and an empty state with changing text. Only a plan with at least
    // one move brings the tree to the front; planning, failure and an empty plan all use the empty
    // state.
    tree_ = new QTreeWidget(plan_stack_);
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({tr_organise_task("Target folder"), tr_organise_task("Frames")});
    // Lets the view take one row's height for all of them instead of measuring each, which counts
    // in a tree of thousands of files. It holds only while every row is a single line of the same
    // height.
    tree_->setUniformRowHeights(true);
    tree_->setProperty("component", QStringLiteral("organise-plan"));
    // Qt stretches the last column by default; that is turned off so the folder column takes the
    // spare width and the count stays narrow.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    plan_empty_ = new EmptyState(tr_organise_task("No move plan yet"),
                                 tr_organise_task("Planning reads the archive and changes nothing."), plan_stack_,
                                 QStringLiteral("↳"));
    plan_stack_->addWidget(tree_);
    plan_stack_->addWidget(plan_empty_);
    plan_stack_->setCurrentWidget(plan_empty_);
    layout->addWidget(plan_stack_, 1);

    layout->addWidget(new SectionHeader(tr_organise_task("Files left in place"), page, {}, QStringLiteral("sub")));
    auto col = columns_for<SkippedRow>();
    skipped_model_ = new RecordTableModel(
        {col(tr_organise_task("File"), [](const SkippedRow& r) { return r.file; }),
         col(tr_organise_task("Left where it is, because"), [](const SkippedRow& r) { return r.reason; })},
        this);
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    options.flex_column = 1;
    auto* table = make_table(skipped_model_, options, page);
    table->setProperty("component", QStringLiteral("organise-skipped"));
    // Sized to its contents the file column measured every row at each layout
    // of the page, hundreds of them; show_plan sets its width once per plan.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    // Kept beside the model because show_plan has to set the width of the file column for each new
    // plan.
    skipped_table_ = table;
    auto* stack = new TableStack(table,
                                 new EmptyState(tr_organise_task("No files are skipped"),
                                                tr_organise_task("Every frame in this plan has a destination.")),
                                 page);
    stack->setMinimumHeight(132);
    stack->setMaximumHeight(220);
    layout->addWidget(stack);
    return page;
}

QWidget* OrganiseTask::build_move_step()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = step_page(this, theme::SPACE_MD, &layout);
    auto* card = new Card(QStringLiteral("true"), page);
    card->add(new SectionHeader(tr_organise_task("Carry out the move"), card));
    summary_ = card->add(strong(card));
    card->add(caption(
        tr_organise_task("Every completed move is written to a record as it happens, so a run interrupted by a crash "
                         "or a pulled cable can still be undone — and so can a finished one."),
        card));
    layout->addWidget(card);

    // The end of a run: every file it could not move, with why.
    failures_box_ =
        new FailedFilesView(tr_organise_task("Files that could not be moved"), tr_organise_task("File"),
                            tr_organise_task("Not moved, because"), QStringLiteral("organise-failed"), page);
    layout->addWidget(failures_box_, 1);
    layout->addStretch(1);
    return page;
}

// An empty list clears the view; planning and moving both do that at their start, so failures of
// an earlier run do not stand beside a new one.
void OrganiseTask::show_failed_files(const std::vector<OrganiseFailedFile>& files) { failures_box_->show_files(files); }

// The preview and the planner both get the rule from here, so the example path follows the same
// text, default included, as the plan.
std::string OrganiseTask::project_rule() const
{
    return rule_text(project_rule_, file_ops::DEFAULT_PROJECT_TEMPLATE).toStdString();
}

std::string OrganiseTask::pool_rule() const
{
    return rule_text(pool_rule_, file_ops::DEFAULT_POOL_TEMPLATE).toStdString();
}

void OrganiseTask::read_samples()
{
    // Cheap to call on every repaint: it starts a read only when there are no samples and none are
    // on their way. reload() clears samples_ to have them read anew.
    if (samples_ || sample_job_->busy()) return;
    // The catalogue is read on the worker in a session of its own; only the finished samples cross
    // back to the window.
    sample_job_->start([](JobContext&) {
        return QVariant::fromValue(db::session_scope([](db::Session& s) { return file_ops::preview_samples(s); }));
    });
}

void OrganiseTask::refresh_preview()
{
    // The read ends later, so the first pass draws invented examples. When the samples arrive
    // their handler calls this method again.
    read_samples();
    // A frame of the catalogue shows where the plan files it; without one an
    // invented frame stands in, and says so.
    auto line = [this](const std::string& rule, const std::optional<file_ops::PlacementFacts>& sample, bool pool) {
        // The rule is rendered while the user is still typing, so a half-written template is
        // normal. Its error becomes the text of the line instead of leaving the method.
        try {
            // samples_ is read only when sample holds a value, and both samples are taken from
            // samples_, so it cannot be empty here.
            const auto values =
                sample ? file_ops::frame_values(*sample, samples_->aliases) : file_ops::example_values(pool);
            const std::string folder = file_ops::render_template(rule, values);
            // A rule whose placeholders all come out empty gives an empty folder, which is named
            // as such. Otherwise a made-up file name is added to show that the path is a folder.
            return folder.empty() ? tr_organise_task("(no folder)") : q(folder) + QStringLiteral("/frame_0001.fits");
        } catch (const file_ops::PlanError& e) {
            return tr_organise_task("The rule cannot be read: {reason}")
                .replace(QStringLiteral("{reason}"), q(e.message()));
        }
    };
    // Before the read has ended both are empty, exactly as when the catalogue holds no such frame;
    // the description below tells the two cases apart by samples_ itself.
    const auto light = samples_ ? samples_->light : std::nullopt;
    const auto pool = samples_ ? samples_->pool : std::nullopt;
    // Until the catalogue has answered nothing is called invented.
    preview_header_->description->setText(preview_description(!samples_ || light || pool));
    lights_preview_->setText((light ? tr_organise_task("Lights: {path}") : tr_organise_task("Lights (example): {path}"))
                                 .replace(QStringLiteral("{path}"), line(project_rule(), light, false)));
    pool_preview_->setText(
        (pool ? tr_organise_task("Calibration pool: {path}") : tr_organise_task("Calibration pool (example): {path}"))
            .replace(QStringLiteral("{path}"), line(pool_rule(), pool, true)));
}

void OrganiseTask::refresh_scope_line()
{
    // No scope means the whole catalogue. A scope that is set but empty is a different case and
    // reads as a limit of zero frames.
    scope_line_->setText(scope_ ? QCoreApplication::translate(
                                      "OrganiseTask", "Limited to the %Ln frame(s) handed over from the file browser.",
                                      nullptr, int(scope_->size()))
                                : tr_organise_task("Every catalogued frame that can be placed is considered."));
}

void OrganiseTask::discard_plan()
{
    release_elsewhere(plan_);
    // While a plan is being worked out the page keeps its "Creating the move plan…" text, since
    // that job is still running and on_planned will replace it.
    if (!planning_) {
        plan_empty_->set_text(tr_organise_task("No move plan yet"),
                              tr_organise_task("Planning reads the archive and changes nothing."));
        plan_stack_->setCurrentWidget(plan_empty_);
    }
}

void OrganiseTask::enter_step(int step)
{
    if (step == 0) refresh_scope_line();
    if (step == 1) refresh_preview();
    // Without a plan the summary is left alone, so the result that on_moved wrote there stays
    // readable when the step is entered again.
    if (step == 3 && plan_)
        summary_->setText(QCoreApplication::translate("OrganiseTask", "%Ln file(s) ({size}) into {root}.", nullptr,
                                                      int(plan_->moves.size()))
                              .replace(QStringLiteral("{size}"), q(stats::format_bytes(plan_->total_bytes)))
                              .replace(QStringLiteral("{root}"), q(plan_->root.string())));
}

std::tuple<QString, bool, bool> OrganiseTask::forward_state(int step)
{
    // A plan that moves nothing counts like no plan here: the check step can be read, but neither
    // Next nor the move itself is offered.
    const bool has_moves = plan_ && !plan_->moves.empty();
    switch (step) {
    case 0: return {tr_organise_task("Next"), !root_->text().trimmed().isEmpty(), true};
    // Needs no plan, because this button makes one. Each pass through the rules step therefore
    // plans afresh with the root and rules as they stand.
    case 1: return {tr_organise_task("Create the plan"), !planning_, true};
    case 2: return {tr_organise_task("Next"), has_moves, true};
    default:
        if (moving_) return {tr_organise_task("Moving…"), false, true};
        return {tr_organise_task("Move the files"), has_moves, true};
    }
}

// Going back is barred while planning or moving, so the root and scope pages cannot be reached
// while a worker uses what was chosen there.
bool OrganiseTask::back_allowed(int) { return !planning_ && !moving_; }

void OrganiseTask::advance()
{
    // The rules step does not move on by itself: on_planned goes to the check step once the plan
    // has arrived, and a failed plan leaves the user where the rules can be changed.
    if (step() == 1)
        start_planning();
    else if (step() == 3)
        start_moving();
    else
        go_to(step() + 1);
}

void OrganiseTask::reload()
{
    // With a read under way the samples are left as they are, since read_samples would not start a
    // second one beside it.
    if (!sample_job_->busy()) samples_.reset();  // the catalogue may hold other frames now
    refresh_preview();
    refresh_scope_line();
    refresh();
}

// Called from the destructor as well as from outside, so it can run more than once on the same
// object.
void OrganiseTask::shutdown()
{
    plan_job_->stop();
    move_job_->stop();
    sample_job_->stop();
}

void OrganiseTask::start_planning()
{
    // The button's state is not enough of a guard, because plan_frame_scope calls this directly.
    // An empty root or a job still busy ends it before any state has changed.
    if (planning_ || plan_job_->busy() || root_->text().trimmed().isEmpty()) return;
    // Root and rules are copied out of the fields here, on the window's thread, because the worker
    // must not touch widgets.
    const QString root = root_->text().trimmed();
    const std::string project = project_rule(), pool = pool_rule();
    // Remembered off the window's thread (see settings_writes.h).
    settings_writes::put(settings(), ROOT_KEY, root);
    // Stores the rule in effect, not the raw field: after a field was cleared, the default's text
    // is what gets saved.
    settings_writes::put(settings(), PROJECT_KEY, q(project));
    settings_writes::put(settings(), file_ops::POOL_TEMPLATE_SETTING, q(pool));

    release_elsewhere(plan_);
    show_failed_files({});
    planning_ = true;
    plan_empty_->set_text(tr_organise_task("Creating the move plan…"),
                          tr_organise_task("The archive is being checked. No file is changed by this."));
    plan_stack_->setCurrentWidget(plan_empty_);
    const QString message = tr_organise_task("Creating the move plan…");
    set_status(message);
    // The total is 0 because the number of files is unknown until the plan exists.
    if (work_) emit work_->started(message, 0);
    refresh();

    // Copied for the worker, so a change of scope_ cannot reach a plan under way. Left unset, it
    // tells build_plan that no limit applies.
    std::optional<std::set<int64_t>> scope;
    if (scope_) scope = std::set<int64_t>(scope_->begin(), scope_->end());
    const std::string root_text = root.toStdString();
    plan_job_->start([root_text, project, pool, scope](JobContext&) {
        OrganisePlanOutcome outcome;
        try {
            // Recovery of interrupted runs comes first and in a session of its own, so that the
            // plan is built on the catalogue as recovery leaves it, not on places a broken run had
            // half changed.
            db::session_scope([](db::Session& s) { file_ops::recover_interrupted_runs(s); });
            // The tree rows are built here too, through organise_plan_shown, so the window only
            // has to insert them.
            outcome = organise_plan_shown(std::make_shared<const file_ops::OrganisePlan>(db::session_scope(
                [&](db::Session& s) { return file_ops::build_plan(s, root_text, project, pool, scope); })));
        } catch (const file_ops::ArchiveUnavailableError& e) {
            // Told apart from other errors because the user can act on it: on_planned names the
            // missing root and asks for the drive or another folder.
            outcome.archive_unavailable = true;
            outcome.unavailable_root = q(e.root());
        } catch (const KeldaryError& e) {
            outcome.error = q(db::failure_text(e));
        }
        return QVariant::fromValue(outcome);
    });
}

// Handles both ends of planning. A plan in the outcome means success; without one, the outcome
// carries either the unavailable flag or an error text.
void OrganiseTask::on_planned(const OrganisePlanOutcome& outcome)
{
    planning_ = false;
    if (outcome.plan) {
        // The limit to handed-over frames holds for one plan only. It is dropped on success alone,
        // so a retry after a failure still covers the same frames.
        scope_.reset();
        show_plan(outcome);
        go_to(2);
        // Read after show_plan has set the status, so the reporter repeats the plan's own figures.
        if (work_) emit work_->finished(status_label()->text());
        return;
    }
    plan_empty_->set_text(tr_organise_task("The plan could not be created"),
                          tr_organise_task("Check the archive root and the folder rules, then try again."));
    plan_stack_->setCurrentWidget(plan_empty_);
    set_status(tr_organise_task("The move plan could not be created."));
    refresh();
    // The page shows only a general message; the actual reason goes out through the reporter, and
    // without one there is nothing more to do.
    if (!work_) return;
    if (outcome.archive_unavailable)
        emit work_->failed(
            tr_organise_task("Archive unavailable"),
            tr_organise_task("The archive volume {path} is not available. Connect it or choose another archive root.")
                .replace(QStringLiteral("{path}"), outcome.unavailable_root));
    else
        emit work_->failed(tr_organise_task("Planning failed"), outcome.error);
}

// For callers that hold a plan by value: it is copied once into shared ownership, and from there
// on passed by pointer.
void OrganiseTask::show_plan(const file_ops::OrganisePlan& plan)
{
    show_plan(std::make_shared<const file_ops::OrganisePlan>(plan));
}

// Works out the tree rows without touching a widget, which lets the planning worker call it. The
// items are free-standing until show_plan puts them into the tree.
OrganisePlanOutcome organise_plan_shown(std::shared_ptr<const file_ops::OrganisePlan> shared)
{
    OrganisePlanOutcome outcome;
    const file_ops::OrganisePlan& plan = *shared;
    for (const auto& [folder, indexes] : plan.by_target_directory()) {
        const fs::path rel = folder.lexically_relative(plan.root);
        // Folders under the root are shown relative to it: with root /a, /a/M31/L becomes "M31/L".
        // /b/x would give "../b/x", so its full path is shown, as it is when no relative path
        // exists and the result is empty.
        const bool below = !rel.empty() && rel.begin()->string() != "..";
        auto* item = new QTreeWidgetItem(
            QStringList{q(below ? rel.string() : folder.string()), QString::number(indexes.size())});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // A folder of 350 files gets 200 rows and one more reading "… and 150 more".
        const size_t shown = std::min(indexes.size(), size_t(MAX_FILE_ROWS));
        for (size_t i = 0; i < shown; ++i) {
            const file_ops::PlannedMove& move = plan.moves[indexes[i]];
            const std::string name = move.target.filename().string();
            // A name the archive volume could not hold is filed under its safe form: say so.
            if (name != move.source.filename().string())
                item->addChild(new QTreeWidgetItem(
                    QStringList{tr_organise_task("{name} (renamed from {old})")
                                    .replace(QStringLiteral("{name}"), q(name))
                                    .replace(QStringLiteral("{old}"), q(move.source.filename().string()))}));
            else
                item->addChild(new QTreeWidgetItem(QStringList{q(name)}));
        }
        if (indexes.size() > shown)
            item->addChild(new QTreeWidgetItem(
                QStringList{tr_organise_task("… and {n} more")
                                .replace(QStringLiteral("{n}"), QString::number(indexes.size() - shown))}));
        outcome.rows.add(item);
    }
    // Done last, though only the pointer moves: the plan object stays where it is, so the
    // reference taken above remains valid until the return.
    outcome.plan = std::move(shared);
    return outcome;
}

void OrganiseTask::show_plan(std::shared_ptr<const file_ops::OrganisePlan> plan)
{
    show_plan(organise_plan_shown(std::move(plan)));
}

// Puts a finished plan on screen; the other overloads end up here. The outcome must hold a plan,
// since it is dereferenced without a check.
void OrganiseTask::show_plan(const OrganisePlanOutcome& shown)
{
    release_elsewhere(plan_);
    plan_ = shown.plan;
    const file_ops::OrganisePlan& plan = *plan_;
    // organise_plan_shown adds exactly one top-level row for each target folder, so the number of
    // rows is the number of folders.
    const size_t folders = shown.rows.size();
    shown.rows.show_in(tree_);
    std::vector<SkippedRow> rows;
    rows.reserve(plan.skipped.size());
    for (const auto& s : plan.skipped) rows.push_back({q(s.source.filename().string()), q(s.reason)});
    skipped_model_->set_records(rows);
    fit_file_column(skipped_table_, rows);
    // The list of files left in place is filled in either case, so an empty plan still explains
    // why nothing moves.
    if (plan.moves.empty()) {
        plan_empty_->set_text(tr_organise_task("Nothing needs moving"),
                              tr_organise_task("Everything is already in place or is listed below."));
        plan_stack_->setCurrentWidget(plan_empty_);
    } else {
        plan_stack_->setCurrentWidget(tree_);
    }
    metrics_->set_metrics({{tr_organise_task("Files"), count_text(qint64(plan.moves.size()))},
                           {tr_organise_task("Folders"), count_text(qint64(folders))},
                           {tr_organise_task("Volume"), q(stats::format_bytes(plan.total_bytes))},
                           {tr_organise_task("Left in place"), count_text(qint64(plan.skipped.size()))}});
    // Plural texts need the count at the time of translation, so each part is translated with its
    // own number and then put into the sentence below.
    const auto counted = [](const char* text, int64_t n) {
        return QCoreApplication::translate("OrganiseTask", text, nullptr, int(n));
    };
    set_status(
        tr_organise_task("{files} ({size}) into {folders}, {companions} alongside. {skipped}. {in_place}.")
            .replace(QStringLiteral("{files}"), counted("%Ln file(s)", int64_t(plan.moves.size())))
            .replace(QStringLiteral("{size}"), q(stats::format_bytes(plan.total_bytes)))
            .replace(QStringLiteral("{folders}"), counted("%Ln folder(s)", folders))
            .replace(QStringLiteral("{companions}"), counted("%Ln companion file(s)", plan.companion_count()))
            .replace(QStringLiteral("{skipped}"), counted("%Ln left where they are", int64_t(plan.skipped.size())))
            .replace(QStringLiteral("{in_place}"), counted("%Ln already in place", plan.already_in_place)));
    refresh();
}

void OrganiseTask::start_moving()
{
    // Checked again here so that a second call cannot start a run while one is going or without
    // anything to move.
    if (!plan_ || plan_->moves.empty() || moving_ || move_job_->busy()) return;
    // Set before refresh(), because forward_state reads it to show "Moving…" and to disable the
    // button.
    moving_ = true;
    show_failed_files({});
    refresh();
    if (work_) emit work_->started(tr_organise_task("Moving files…"), int(plan_->moves.size()));
    // The worker captures the shared pointer, so the plan lives until the run is over even if the
    // window lets go of its own.
    move_job_->start([plan = plan_](JobContext& ctx) {
        OrganiseMoveOutcome outcome;
        JobContext reports = ctx.paced();
        // Once the last file is through, a wait is the catalogue's, not that
        // file's (a wait of the recovery before the first file says nothing).
        const file_ops::CatalogueWaitNotice waiting([&ctx] {
            // True only at the last file, such as 340 of 340. At 12 of 340 a wait belongs to the
            // file being moved, and the test for more than 0 rules out 0 of 0.
            const auto at = ctx.at();
            if (at && std::get<0>(*at) > 0 && std::get<0>(*at) == std::get<1>(*at))
                ctx.part(QVariant(QString::fromLatin1(CATALOGUE_WAIT_PART)));
        });
        const file_ops::Manifest manifest = [&] {
            try {
                return db::session_scope([&](db::Session& s) {
                    return file_ops::execute_plan(s, *plan, [&](int64_t i, int64_t n, const file_ops::PlannedMove& m) {
                        reports.progress(i, n, m.target.string());
                    });
                });
            } catch (const std::exception& e) {
                // Only a full disk is reworded for the user; any other exception is thrown on
                // unchanged.
                const auto full = db::full_disk_of(e);
                if (!full) throw;
                // The run's record names every file it moved, and the next
                // start's recovery points the catalogue at them.
                log::get("keldary.ui.fileops.organise")
                    .warning(std::string("the run ended on a full disk: ") + e.what());
                throw OSError(db::full_disk_sentence(*full) + " " + ORGANISE_CUT_SHORT_BY_FULL_DISK);
            }
        }();
        // The figures come from the record written during the run, so the message and the record
        // that can be used for undoing agree.
        const auto summary = file_ops::summarise_manifest(manifest.path());
        outcome.manifest_name = q(manifest.name());
        outcome.moves = summary.moves;
        outcome.failures = summary.failures;
        outcome.failed_files = failed_files_of(manifest);
        outcome.catalogue_later = file_ops::catalogue_follows_later(manifest);
        // Set only when the run broke off because a drive went away. Otherwise gone_drive stays
        // empty, which on_moved takes as the sign to say nothing about it.
        if (manifest.stop()) {
            outcome.gone_drive = q(manifest.stop()->drive);
            outcome.files_left = manifest.stop()->files_left;
            outcome.copied_unrecorded = manifest.stop()->copied_unrecorded;
        }
        return QVariant::fromValue(outcome);
    });
}

void OrganiseTask::on_moved(const OrganiseMoveOutcome& outcome)
{
    moving_ = false;
    QString message = QCoreApplication::translate("OrganiseTask", "%Ln file(s) moved. Recorded in {name}.", nullptr,
                                                  int(outcome.moves))
                          .replace(QStringLiteral("{name}"), outcome.manifest_name);
    // From here each sentence is added only when it applies, so a smooth run ends with the count
    // and the name of the record alone.
    if (outcome.failures > 0)
        message += QStringLiteral(" ") +
            tr_organise_task("{count} could not be moved; each is listed below with why.")
                .replace(QStringLiteral("{count}"), QString::number(outcome.failures));
    if (outcome.catalogue_later)
        message += QStringLiteral(" ") +
            tr_organise_task("The catalogue was busy, so it still shows the old places; it is brought up to date at "
                             "the next start or run.");
    if (!outcome.gone_drive.isEmpty())
        message += QStringLiteral(" ") +
            drive_gone_sentence("OrganiseTask", outcome.gone_drive, outcome.files_left, outcome.copied_unrecorded);
    // A plan is given up once carried out, since its sources no longer lie where it says; another
    // move needs a new plan.
    release_elsewhere(plan_);
    show_failed_files(outcome.failed_files);
    summary_->setText(message);
    set_status(message);
    if (work_) emit work_->finished(message);
    refresh();
    // Sent last, when the flag, the plan and the texts are settled, so a listener that calls back
    // into this task finds it at rest.
    emit changed();
}

void OrganiseTask::on_catalogue_wait()
{
    // A notice that is handled after the run has ended is dropped; it would otherwise announce new
    // work that nothing ends.
    if (!moving_) return;
    // Said as new work without a count: the window's bar stops naming the
    // last file and shows that the run waits.
    const QString message =
        tr_organise_task("The files are in place; the run waits for the catalogue, which another program holds.");
    set_status(message);
    if (work_) emit work_->started(message, 0);
}

void OrganiseTask::on_move_failed(const QString& message)
{
    // Cleared before refresh(), as forward_state and back_allowed both depend on it.
    moving_ = false;
    set_status(message);
    refresh();
    if (work_) emit work_->failed(tr_organise_task("Tidy the archive"), message);
}

// Entry point for frames picked elsewhere. It replaces an earlier scope, drops the plan made
// without it and returns to the first step; the label only names the source in the status line.
void OrganiseTask::plan_frame_scope(const QSet<qint64>& frame_ids, const QString& label)
{
    scope_ = frame_ids;
    discard_plan();
    go_to(0);
    refresh_scope_line();
    set_status(QCoreApplication::translate("OrganiseTask", "%Ln frame(s) from {scope} are waiting for an archive root.",
                                           nullptr, int(frame_ids.size()))
                   .replace(QStringLiteral("{scope}"), label));
    // With a root already known there is nothing to ask, so planning starts at once from the rules
    // step. Without one the task waits on the first page, as the status says.
    if (!root_->text().trimmed().isEmpty()) {
        go_to(1);
        start_planning();
    }
}

}  // namespace keldary::ui
