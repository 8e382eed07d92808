/*
 * Runs the assistant's page: a stack with the task list in front, the tasks themselves, and the
 * history of past runs below the list. A task is built when it is first asked for and kept from
 * then on. Whatever may change the history, such as a task's change, a return to the list or an
 * undo, goes through refresh_history, which reads the manifests on a worker and lets show_history
 * rebuild the rows in the window's thread. An undo runs in a job of its own and ends in the same
 * refresh.
 */
#include "ui/fileops/organise_page.h"

#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "db/engine.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/run_summary.h"
#include "ui/fileops/task_backup.h"
#include "ui/fileops/task_organise.h"
#include "ui/fileops/task_parking.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <sys/stat.h>

// Lets a listing travel in the QVariant that carries a worker's result; it has to stand outside
// the namespace and ahead of the first use.
Q_DECLARE_METATYPE(keldary::ui::HistoryListing)

namespace keldary::ui {

namespace fs = std::filesystem;

namespace {

QString tr_organise_page(const char* text) { return QCoreApplication::translate("OrganisePage", text); }

// Runs the history draws at first, and how many more each "Show older runs" adds.
constexpr size_t HISTORY_ROWS = 20;


using C = PageCapability;

// The last line answers for a tidying run and also for any kind not named above.
QString task_title(const QString& kind)
{
    if (kind == QLatin1String(file_ops::OFFLOAD)) return tr_organise_page("Free up space");
    if (kind == QLatin1String(file_ops::DUPLICATES)) return tr_organise_page("Clear out duplicates");
    if (kind == QLatin1String(file_ops::ARCHIVE_BACKUP)) return tr_organise_page("Create a backup");
    return tr_organise_page("Tidy the archive");
}

// Modification time in nanoseconds, so 5 s and 7 ns give 5000000007. A file that cannot be
// examined gives 0, which puts it behind unnumbered runs with a later time instead of failing the
// listing.
int64_t mtime_of(const fs::path& p)
{
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return 0;
    return int64_t(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace

// The key of each entry is what build_task compares, so a new entry needs a branch there too:
// without one, show_task finds no task and leaves the page as it is.
std::vector<TaskInfo> assistant_task_infos()
{
    return {
        {QStringLiteral("backup"), tr_organise_page("Create a backup"),
         tr_organise_page(
             "Protects your raw frames against a failing disk: KELDARY writes a second, verified copy of the projects "
             "you pick to another drive. The darks, bias and flats those frames need are worked out from the "
             "selection and copied with them, so the backup can be processed again, not just stored. Reach for it "
             "when a project exists on one volume only, before changing a disk, or after a big acquisition block."),
         // Two stacked sheets; the joined squares (U+29C9) are missing from the usual fonts.
         QStringLiteral("\u2750"),
         tr_organise_page("Copies files only - nothing in the archive is moved, renamed or deleted. Removing an old "
                          "copy is the file manager's job.")},
        {QStringLiteral("organise"), tr_organise_page("Tidy the archive"),
         tr_organise_page(
             "Turns the date-named capture folders your acquisition software wrote into a documented structure of "
             "project, night and filter, taken from the verified headers rather than from folder names. Darks and "
             "bias go into a shared calibration pool instead of sitting under every project that needs them. A frame "
             "whose target, night or type cannot be told from the header stays exactly where it is and is reported, "
             "not guessed."),
         QStringLiteral("⇉"),
         tr_organise_page("Moves files inside the archive. Every run is planned and shown before anything is "
                          "touched, writes a manifest as it goes, and can be undone.")},
        {QStringLiteral("offload"), tr_organise_page("Free up space"),
         tr_organise_page(
             "Finds the stacking runs that are finished but still carry their regenerable working copies - the "
             "calibrated and registered subframes the finished master no longer needs - and moves them to a folder "
             "you choose. Pick a destination on another volume and the archive volume actually shrinks. Raw frames "
             "and masters are never offered, because everything moved here can be produced again from the raw "
             "data."),
         QStringLiteral("⤓"),
         tr_organise_page("Moves processing output off the archive drive; it deletes nothing. The move is recorded "
                          "and can be undone.")},
        {QStringLiteral("duplicates"), tr_organise_page("Clear out duplicates"),
         tr_organise_page(
             "Finds files the archive holds twice on the same volume - the same frame in two folders is not a "
             "backup, it is the same bytes counted twice - and moves every copy beyond the first to a folder you "
             "choose. The first copy of each file stays exactly where it is. Pick a destination on another volume "
             "and the archive volume actually gets its space back."),
         QStringLiteral("≡"),
         tr_organise_page("Moves surplus copies to a folder you choose - deletes nothing, and the first copy of each "
                          "file stays where it is. Every run is planned and shown before anything moves, written to a "
                          "manifest, and can be undone.")},
    };
}

// Works in two passes: the heads alone decide which runs were undone and how the rest are ordered,
// then summaries are read from the newest down until the limit is passed. With a limit of 20 and
// 25 runs that moved something, 20 come back and the 21st sets `more`. `more` may be null when the
// caller does not care.
std::vector<HistoryRun> list_history_runs(size_t limit, bool* more)
{
    // The order here matters: a kind's place in the list breaks ties in the sort below.
    static const std::vector<std::string> kinds{file_ops::ORGANISE, file_ops::OFFLOAD, file_ops::DUPLICATES,
                                                file_ops::ARCHIVE_BACKUP};
    std::vector<std::string> asked = kinds;
    // Undo runs are read only to learn which runs they took back; they never become rows
    // themselves.
    asked.push_back(file_ops::UNDO);
    // One listing of the folder; run lines are kept once read, so a second
    // drawing reads no manifest's head again.
    const std::vector<file_ops::RunHead> heads = file_ops::list_run_heads(asked);
    // Holds manifest file names, not paths, and is matched against a candidate's name further
    // down.
    std::set<std::string> undone;
    struct Candidate {
        // (sequence, modification time): the run's number decides; the time
        // only orders runs recorded before runs were numbered, all older.
        std::pair<int64_t, int64_t> order;
        size_t kind_index;
        std::string name;
        // Points into `heads`, which therefore must stay alive and unchanged until the last
        // candidate has been handled.
        const file_ops::RunHead* head;
    };
    std::vector<Candidate> candidates;
    for (const file_ops::RunHead& head : heads) {
        if (head.kind == file_ops::UNDO) {
            if (head.run_kind == file_ops::UNDO && !head.undoes.empty()) undone.insert(head.undoes);
            continue;
        }
        // A head whose two kinds disagree is passed over rather than listed under either of them.
        if (head.run_kind != head.kind) continue;
        const size_t kind_index = size_t(std::find(kinds.begin(), kinds.end(), head.kind) - kinds.begin());
        const int64_t sequence = head.sequence.value_or(0);
        // A run numbered 7 gets (7, 0) and one without a number gets (0, its time). Sorted from
        // high to low, every run with a positive number comes before all unnumbered ones, and the
        // file's time is looked up only where it counts.
        candidates.push_back(
            {{sequence, head.sequence ? 0 : mtime_of(head.path)}, kind_index, head.path.filename().string(), &head});
    }
    // Kind and name settle equal orders, so runs that tie keep the same places at each drawing.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.order != b.order) return a.order > b.order;
        if (a.kind_index != b.kind_index) return a.kind_index < b.kind_index;
        return a.name > b.name;
    });
    // Only the runs the page shows are summarised, newest first; a run that
    // moved nothing is not listed, so one more listed run tells whether
    // there are older ones.
    std::vector<HistoryRun> out;
    if (more) *more = false;
    for (const Candidate& c : candidates) {
        const fs::path& path = c.head->path;
        // The guard is inside the loop, so a manifest that cannot be summarised costs its own row
        // and not the whole history.
        try {
            const file_ops::ManifestSummary summary = file_ops::run_summary(path);
            // Tested before the limit, so a run that moved nothing neither takes up a row nor
            // makes the page offer older runs.
            if (summary.run_kind != c.head->kind || summary.moves == 0) continue;
            if (out.size() >= limit) {
                if (more) *more = true;
                break;
            }
            HistoryRun run;
            run.path = path;
            run.kind = QString::fromStdString(c.head->kind);
            run.moves = summary.moves;
            run.failures = summary.failures;
            // A damaged manifest is listed but never undone; a run still
            // writing its manifest is offered once its worker has ended.
            run.undone = undone.count(c.name) != 0;
            // A backup is left out because it only copied. The lock is asked for last, so the file
            // is not probed for a run already ruled out.
            run.undoable = c.head->kind != file_ops::ARCHIVE_BACKUP && !run.undone && !summary.damaged &&
                !file_safety::is_locked(path);
            out.push_back(std::move(run));
        } catch (const std::exception& e) {
            log::get("keldary.ui.fileops")
                .warning("passing over the unreadable manifest " + path.filename().string() + ": " + e.what());
        }
    }
    return out;
}

// Builds the fixed parts and wires up both jobs. No task is made here and no listing is asked for:
// the history stays without rows until the first refresh_history.
OrganisePage::OrganisePage(QWidget* parent)
    : Page(parent, C::Reload | C::Changed | C::Work | C::Shutdown | C::PlanFrameScope), work_(new WorkReporter(this)),
      undo_job_(new BackgroundJob(QStringLiteral("undo"), this)),
      history_job_(new BackgroundJob(QStringLiteral("history-read"), this)), history_limit_(HISTORY_ROWS)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(
        new PageHeader(tr_organise_page("Assistant"),
                       tr_organise_page("One task at a time, with everything it is about to do shown before it does "
                                        "any of it."),
                       this, tr_organise_page("Data management")));

    // The run history, the task list's footer.
    auto* history = new Card(QStringLiteral("quiet"));
    history->add(
        new SectionHeader(tr_organise_page("Runs"), history,
                          tr_organise_page("Every task that moves or copies a file writes a record of what it did."),
                          QStringLiteral("sub")));
    // One label with two uses: the note that nothing has been moved yet, or the outcome of an
    // undo. show_history decides which.
    history_caption_ = new QLabel(history);
    history_caption_->setProperty("role", QStringLiteral("caption"));
    history_caption_->setWordWrap(true);
    history->add(history_caption_);
    history_rows_ = new QWidget(history);
    history_layout_ = new QVBoxLayout(history_rows_);
    history_layout_->setContentsMargins(0, 0, 0, 0);
    history_layout_->setSpacing(theme::SPACE_SM);
    history->add(history_rows_);
    // Only the newest runs are drawn: a page of thousands of rows kept the
    // window's thread busy for seconds each time it was opened.
    history_more_ = new QPushButton(tr_organise_page("Show older runs"), history);
    history_more_->setObjectName(QStringLiteral("historyMore"));
    history_more_->setProperty("component", QStringLiteral("quiet-action"));
    // Stays hidden until a listing reports that there are older runs.
    history_more_->hide();
    history->add(history_more_);
    connect(history_more_, &QPushButton::clicked, this, [this] {
        // Raises the limit from 20 to 40 and so on, then lists anew; the rows are all redrawn, not
        // added to. The higher limit lasts as long as the page.
        history_limit_ += HISTORY_ROWS;
        refresh_history();
    });

    stack_ = new CurrentPageStack(this);
    // Each task carries the design on its own: with every task opened once
    // the page holds some six hundred controls, and a design switch then
    // re-styles the task shown rather than all of them at once.
    theme::give_sheet_to_children(stack_);
    chooser_ = new TaskChooser(assistant_task_infos(), history, stack_);
    stack_->addWidget(chooser_);
    layout->addWidget(stack_, 1);
    connect(chooser_, &TaskChooser::chosen, this, &OrganisePage::show_task);

    // Listing reads a summary of every settled manifest and the rest whole:
    // on a disk that has gone to sleep that is seconds, not for the window.
    Job<HistoryListing>(history_job_).on_finished(this, [this](const HistoryListing& listing) {
        log::guard([&] { show_history(listing); });
    });
    connect(history_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.fileops").warning("could not list the runs: " + message.toStdString());
        // An empty listing clears the old rows, and with them Undo buttons that might no longer
        // match the manifests.
        log::guard([&] { show_history(HistoryListing{}); });
    });
    Job<file_ops::UndoResult>(undo_job_).on_finished(this, [this](const file_ops::UndoResult& r) {
        QString text = QCoreApplication::translate("OrganisePage", "%Ln file(s) restored, {failed} could not be.",
                                                   nullptr, int(r.restored))
                           .replace(QStringLiteral("{failed}"), count_text(r.failed));
        if (r.catalogue_pending)
            text += QStringLiteral(" ") +
                tr_organise_page("The catalogue was busy, so it still shows the old places; it is brought up to date "
                                 "at the next start or run.");
        // The text is handed over as a caption because the rows are about to be redrawn: set on
        // the label directly, it would be wiped when the new listing arrives.
        refresh_history(text);
        emit work_->finished(text);
        emit changed();
    });
    connect(undo_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        // The redraw also brings back the Undo buttons that start_undo switched off.
        refresh_history();
        emit work_->failed(tr_organise_page("Undo failed"), message);
    });
    connect(undo_job_, &BackgroundJob::progress, this,
            [this](int current, int total, const QString& name) { emit work_->progress(current, total, name); });
}

// The jobs' handlers use this page's widgets, so both are stopped before any of them goes.
// shutdown() stops them as well, so stop() has to bear being called twice.
OrganisePage::~OrganisePage()
{
    undo_job_->stop();
    history_job_->stop();
}

bool OrganisePage::undoing() const { return undo_job_->busy(); }

void OrganisePage::reload()
{
    refresh_history();
    // The cast gives null while the task list is in front. Tasks in the background are not
    // reloaded here; show_task and plan_frame_scope do that before they show one.
    if (auto* task = qobject_cast<AssistantTask*>(stack_->currentWidget())) task->reload();
}

void OrganisePage::shutdown()
{
    undo_job_->stop();
    history_job_->stop();
    // Reaches only the tasks that were opened, as the others were never built.
    for (auto& [key, task] : tasks_) task->shutdown();
}

// Opens the tidying task for a given set of frames. The reload comes first and the frames last, so
// the reload cannot disturb a scope already handed over. Unlike show_task it does not call
// restart(): which step is shown is left to the task.
void OrganisePage::plan_frame_scope(const QSet<qint64>& frame_ids, const QString& label)
{
    OrganiseTask* organise = organise_task();
    organise->reload();
    stack_->setCurrentWidget(organise);
    organise->plan_frame_scope(frame_ids, label);
}

OrganiseTask* OrganisePage::organise_task()
{
    // Called for its effect: the first call builds the task, and build_task then sets organise_.
    // Keeping that typed pointer beside the map saves a cast.
    task(QStringLiteral("organise"));
    return organise_;
}

// Gives the same task for a key each time, so what a task holds outlasts a visit to the list. The
// answer is null for a key that build_task does not know.
AssistantTask* OrganisePage::task(const QString& key)
{
    if (auto it = tasks_.find(key); it != tasks_.end()) return it->second;
    return build_task(key);
}

AssistantTask* OrganisePage::build_task(const QString& key)
{
    // Made inside the stack, so its controls take the page's style once as
    // they are made rather than as a window of their own first.
    AssistantTask* task = nullptr;
    if (key == QLatin1String("organise")) {
        organise_ = new OrganiseTask(work_, stack_);
        task = organise_;
    } else if (key == QLatin1String("backup")) {
        auto* backup = new BackupTask(work_, stack_);
        // The page cannot scan by itself, so the request is passed on under the page's own signal.
        connect(backup, &BackupTask::scan_requested, this, &OrganisePage::scan_requested);
        task = backup;
    } else if (key == QLatin1String("offload")) {
        // Offload and duplicates share one class and differ only in the setup they are given.
        task = new ParkingTask(offload_setup(), work_, stack_);
    } else if (key == QLatin1String("duplicates")) {
        task = new ParkingTask(duplicates_setup(), work_, stack_);
    } else {
        // Leaves before the map is touched, so tasks_ never holds a null; shutdown() calls each
        // entry without a test.
        return nullptr;
    }
    tasks_[key] = task;
    stack_->addWidget(task);
    connect(task, &AssistantTask::closed, this, &OrganisePage::show_list);
    // A task that changed something has probably written a manifest too, so the history is listed
    // again before the news goes further up.
    connect(task, &AssistantTask::changed, this, [this] {
        refresh_history();
        emit changed();
    });
    return task;
}

void OrganisePage::show_task(const QString& key)
{
    AssistantTask* shown = task(key);
    if (!shown) return;
    // Reload and restart come before the switch, so the task appears at its first step and not for
    // a moment where it was last left.
    shown->reload();
    shown->restart();
    stack_->setCurrentWidget(shown);
}

void OrganisePage::show_list()
{
    stack_->setCurrentWidget(chooser_);
    // Picks up runs recorded while a task was in front.
    refresh_history();
}

// Asks for a new listing and returns at once; the rows change when it arrives. A caption is put
// aside until then, and a call without one leaves a waiting caption alone, so a refresh that
// follows an undo closely does not lose its outcome.
void OrganisePage::refresh_history(const std::optional<QString>& caption)
{
    if (caption) caption_after_history_ = caption;
    // The limit is copied into the worker, which uses no member of the page: the window's thread
    // may raise it meanwhile.
    history_job_->request([limit = history_limit_](JobContext&) {
        HistoryListing listing;
        try {
            listing.runs = list_history_runs(limit, &listing.more);
        } catch (const std::exception& e) {
            log::get("keldary.ui.fileops").warning(std::string("could not list the runs: ") + e.what());
        }
        return QVariant::fromValue(listing);
    });
}

bool OrganisePage::history_loading() const { return history_job_->loading(); }

// Rebuilds all rows from the listing instead of comparing it with what is shown.
void OrganisePage::show_history(const HistoryListing& listing)
{
    const std::vector<HistoryRun>& runs = listing.runs;
    history_more_->setVisible(listing.more);
    // takeAt hands over the layout's item but not the widget in it, so each is disposed of
    // separately.
    while (QLayoutItem* item = history_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the layout it would still be drawn where it was until deleted.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These lists point at the widgets just given up. start_undo walks the buttons, so stale
    // pointers must not stay behind.
    undo_buttons_.clear();
    history_titles_.clear();
    // A listing can arrive while an undo is running; its new buttons must then start out disabled
    // like the ones they replace.
    const bool busy = undo_job_->busy();
    for (const HistoryRun& run : runs) {
        auto* row = new QWidget(history_rows_);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new QVBoxLayout();
        text->setSpacing(theme::SPACE_XS);
        const bool backup = run.kind == QLatin1String(file_ops::ARCHIVE_BACKUP);
        // Built up in pieces: 12 moves, 2 failures and a later undo read as "12 file(s) moved, 2
        // could not be, undone" when no translation applies.
        QString outcome = backup
            ? QCoreApplication::translate("OrganisePage", "%Ln file(s) copied", nullptr, int(run.moves))
            : QCoreApplication::translate("OrganisePage", "%Ln file(s) moved", nullptr, int(run.moves));
        if (run.failures > 0)
            outcome += QStringLiteral(", ") +
                tr_organise_page("{failed} could not be").replace(QStringLiteral("{failed}"), count_text(run.failures));
        if (run.undone) outcome += QStringLiteral(", ") + tr_organise_page("undone");
        auto* title = new QLabel(tr_organise_page("{task}, recorded in {name} - {outcome}.")
                                     .replace(QStringLiteral("{task}"), task_title(run.kind))
                                     .replace(QStringLiteral("{name}"), QString::fromStdString(run.path.filename()))
                                     .replace(QStringLiteral("{outcome}"), outcome),
                                 row);
        title->setObjectName(QStringLiteral("historyTitle"));
        title->setWordWrap(true);
        // The title contains a file name, which must not be read as markup.
        title->setTextFormat(Qt::PlainText);
        history_titles_.push_back(title);
        text->addWidget(title);
        if (backup) {
            auto* why =
                new QLabel(tr_organise_page("A backup only writes copies - nothing in the archive changed, so there is "
                                            "nothing to undo. Deleting old copies is the file manager's job."),
                           row);
            why->setObjectName(QStringLiteral("historyWhy"));
            why->setProperty("role", QStringLiteral("caption"));
            why->setWordWrap(true);
            text->addWidget(why);
        }
        row_layout->addLayout(text, 1);
        if (run.undoable) {
            auto* undo = new QPushButton(tr_organise_page("Undo"), row);
            undo->setObjectName(QStringLiteral("historyUndo"));
            undo->setProperty("component", QStringLiteral("quiet-action"));
            undo->setEnabled(!busy);
            row_layout->addWidget(undo, 0, Qt::AlignTop);
            undo_buttons_.push_back(undo);
            // Path and count are copied, because the run belongs to the listing and may be gone
            // long before the button is pressed.
            connect(undo, &QPushButton::clicked, this,
                    [this, path = run.path, count = run.moves] { ask_undo(path, count); });
        }
        history_layout_->addWidget(row);
    }
    // Taking the caption out shows it for one drawing only; the next without a new one returns to
    // the usual text. It also wins over the note for an empty history.
    if (const auto caption = std::exchange(caption_after_history_, std::nullopt)) {
        history_caption_->setText(*caption);
        history_caption_->show();
        return;
    }
    history_caption_->setText(runs.empty() ? tr_organise_page("Nothing has been moved yet.") : QString());
    history_caption_->setVisible(runs.empty());
}

// No is the preselected answer, so pressing Enter by reflex moves nothing. The count serves the
// question alone; the undo works from the manifest.
void OrganisePage::ask_undo(const fs::path& manifest, int64_t count)
{
    const auto answer = QMessageBox::question(
        this, tr_organise_page("Undo"),
        QCoreApplication::translate("OrganisePage", "Put %Ln file(s) back where they came from?", nullptr, int(count)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    start_undo(manifest);
}

void OrganisePage::start_undo(const fs::path& manifest)
{
    // Disabled buttons are not enough, as an undo may have begun while the question was open; a
    // second one is dropped here.
    if (undo_job_->busy()) return;
    for (QPushButton* b : undo_buttons_) b->setEnabled(false);
    // The total is 0 because the number of files is known only once the worker has opened the
    // manifest; the progress reports bring it.
    emit work_->started(tr_organise_page("Putting files back…"), 0);
    // The manifest's path is copied into the worker, and the file is opened there and not in the
    // window's thread. The undo runs within one database session, and each report names the source
    // recorded for the line at hand. The counts come back in the QVariant to the handler set up in
    // the constructor.
    undo_job_->start([manifest](JobContext& ctx) {
        const file_ops::Manifest m = file_ops::Manifest::open(manifest);
        const file_ops::UndoResult result = db::session_scope([&](db::Session& s) {
            JobContext reports = ctx.paced();
            return file_ops::undo(s, m, [&](int64_t i, int64_t n, const file_ops::MoveRecord& line) {
                reports.progress(i, n, line.source);
            });
        });
        return QVariant::fromValue(result);
    });
}

}  // namespace keldary::ui
