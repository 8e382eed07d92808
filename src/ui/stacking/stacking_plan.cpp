// The stacking plan panel itself: its two background file runs and reads set
// up, the upper half built, and the project it shows loaded. The selection,
// the file output and the removal of a recorded output each have their own
// file (stacking_plan_selection, _output, _removal).
#include "ui/stacking/stacking_plan.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/stacking/stacking_plan_internal.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keldary::ui::stacking_plan_detail {

// Every text of the panel is looked up in the context "StackingPlanPanel", so the free functions
// in the panel's other source files find the same translations as the class. The context string
// must match the one in the translation files, or the untranslated text appears.
QString tr_stacking(const char* text) { return QCoreApplication::translate("StackingPlanPanel", text); }
// Passing a count makes Qt pick the plural form and put the number in place of %n. The count is
// narrowed to int for that call, so it must fit in one.
QString tr_stacking_counted(const char* text, int64_t n)
{
    return QCoreApplication::translate("StackingPlanPanel", text, nullptr, int(n));
}

QString q(const std::string& s) { return QString::fromStdString(s); }
QString num(int64_t n) { return count_text(n); }
// The text is taken by value, so the caller's copy is left alone, and every occurrence of the name
// is replaced: "{a} of {b}" with {a} filled by 3 gives "3 of {b}". In nested calls the outer one
// also searches the values already put in, so a value that may itself contain a placeholder goes
// in last.
QString fill(QString text, const char* name, const QString& value) { return text.replace(name, value); }

const log::Logger& panel_log() { return log::get("keldary.ui.stacking_plan"); }

// The button has no parent yet: the caller has to put it into a layout, which hands it to the
// surrounding widget. The property is set before the button is first shown, so a style sheet rule
// that selects on it applies from the start.
QPushButton* primary_button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setProperty("component", QStringLiteral("primary-action"));
    return b;
}

// Disabling the label serves only to draw it in the palette's disabled colour. Like the button
// above, it belongs to nobody until a layout takes it.
QLabel* hint_label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setEnabled(false);
    return l;
}

}  // namespace keldary::ui::stacking_plan_detail

namespace keldary::ui {

// The order matters: the jobs and the three replaceable functions are set up first, then build()
// creates the widgets, whose pointers are null until then, and only then are the empty state, the
// output and the history filled in.
StackingPlanPanel::StackingPlanPanel(QWidget* parent)
    : QWidget(parent), settings_(std::make_unique<QSettings>(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")))
{
    qRegisterMetaType<file_ops::Manifest>();
    output_job_ = new BackgroundJob(QStringLiteral("stacking-output"), this);
    // The panel is the context object of the connection, so the handler runs on the panel's thread
    // and the connection ends with the panel. The same holds for the other job connections below.
    connect(output_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { log::guard([&] { on_output_progress(c, t, n); }); });
    // The manifest travels inside a QVariant. If the variant held another type, value() would hand
    // over a default-constructed manifest rather than fail.
    connect(output_job_, &BackgroundJob::finished, this,
            [this](const QVariant& m) { log::guard([&] { on_output_finished(m.value<file_ops::Manifest>()); }); });
    connect(output_job_, &BackgroundJob::failed, this,
            [this](const QString& message) { log::guard([&] { on_output_failed(message); }); });
    // Both file runs answer with a Manifest, so a job for each keeps their handlers apart without
    // a flag that says which of them has ended.
    removal_job_ = new BackgroundJob(QStringLiteral("stacking-removal"), this);
    connect(removal_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { log::guard([&] { on_removal_progress(c, t, n); }); });
    connect(removal_job_, &BackgroundJob::finished, this,
            [this](const QVariant& m) { log::guard([&] { on_removal_finished(m.value<file_ops::Manifest>()); }); });
    connect(removal_job_, &BackgroundJob::failed, this,
            [this](const QString& message) { log::guard([&] { on_removal_failed(message); }); });
    read_job_ = new BackgroundJob(QStringLiteral("stacking-read"), this);
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            // Results travel as a shared pointer to const, so passing the variant around copies a
            // pointer and not the whole preview. A variant of any other type gives a null pointer,
            // and then nothing is applied.
            if (const auto reading = v.value<std::shared_ptr<const StackingReading>>()) apply_reading(*reading);
        });
    });
    // What was shown stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        // loaded_ and stale_ are left as they were, so the next ensure_loaded() makes the same
        // request again.
        panel_log().error("could not read the stacking selection: " + message.toStdString());
        warn(tr_stacking("Cannot load stacking plans"), message);
    });
    history_job_ = new BackgroundJob(QStringLiteral("stacking-history"), this);
    history_job_->set_stops_statements(true);
    connect(history_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            // The list may arrive after the panel has moved to another project. Outputs read for
            // project 7 are dropped once project 9 is shown.
            if (const auto reading = v.value<std::shared_ptr<const StackingReading>>())
                if (project_id_ && reading->project == *project_id_) fill_history(reading->outputs, reading->choose);
        });
    });
    connect(history_job_, &BackgroundJob::failed, this, [](const QString& message) {
        // Unlike a failed read of the selection, this is only logged and opens no dialog.
        panel_log().error("could not list the stacking outputs: " + message.toStdString());
    });
    check_job_ = new BackgroundJob(QStringLiteral("stacking-check"), this);
    check_job_->set_stops_statements(true);
    connect(check_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto check = v.value<std::shared_ptr<const OutputCheck>>()) apply_check(*check);
        });
    });
    // The three reading jobs are told to stop their statements, this one is not: a save or a
    // deletion is not made pointless by a newer request in the way a read is.
    write_job_ = new BackgroundJob(QStringLiteral("stacking-write"), this);
    connect(write_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto write = v.value<std::shared_ptr<const PlanWrite>>()) apply_write(*write);
        });
    });
    // The handler changes neither plans_ nor loaded_plan_id_: the selection is drawn again from
    // what the panel held before the attempt.
    connect(write_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        warn(tr_stacking("Cannot save plan"), message);
        render_selection();
    });
    // Only an explicit Yes counts as consent. Closing the dialog or pressing Escape gives false.
    confirm = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    warn = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    // A cancelled chooser returns an empty string, which callers have to take as "no folder
    // chosen".
    choose_folder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    build();
    show_empty(tr_stacking("Open this tab to prepare a stacking selection."));
    reset_output();
    reload_history();
}

// The jobs are children of the panel and would otherwise be deleted only in the base class
// destructor, after the panel's own members are gone. Stopping them here means no job outlives the
// state its handlers use.
StackingPlanPanel::~StackingPlanPanel() { shutdown(); }

// Creates the widgets first and connects their signals at the very end, so that setting up the
// controls of the upper half does not run the handlers on a half-built panel.
void StackingPlanPanel::build()
{
    setObjectName(QStringLiteral("stackingPlanPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(new PageHeader(
        tr_stacking("Prepare stacking"),
        tr_stacking("Combine the assessed subframes from several observing nights into one reproducible selection."),
        nullptr, tr_stacking("Stacking plan")));

    auto* safety = new QFrame;
    safety->setObjectName(QStringLiteral("stackingSafety"));
    auto* safety_layout = new QVBoxLayout(safety);
    safety_layout->setContentsMargins(12, 12, 12, 12);
    safety_layout->setSpacing(2);
    auto* safety_title = new QLabel(tr_stacking("A plan, not a file operation"));
    safety_title->setProperty("role", QStringLiteral("strong"));
    auto* safety_text =
        new QLabel(tr_stacking("KELDARY stores the exact catalogue IDs in this selection. No raw file is "
                               "copied, moved, renamed or deleted here."));
    safety_text->setProperty("role", QStringLiteral("muted"));
    safety_text->setWordWrap(true);
    safety_layout->addWidget(safety_title);
    safety_layout->addWidget(safety_text);
    layout->addWidget(safety);

    auto* plan_row = new QHBoxLayout;
    plan_row->setSpacing(8);
    plan_row->addWidget(new QLabel(tr_stacking("Saved plan")));
    plan_combo_ = new QComboBox;
    plan_combo_->setObjectName(QStringLiteral("stackingPlanCombo"));
    plan_combo_->setMinimumWidth(190);
    plan_row->addWidget(plan_combo_);
    new_ = new QPushButton(tr_stacking("New"));
    plan_row->addWidget(new_);
    plan_row->addSpacing(12);
    plan_row->addWidget(new QLabel(tr_stacking("Name")));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("stackingPlanName"));
    name_->setPlaceholderText(tr_stacking("e.g. Ha and OIII — final selection"));
    plan_row->addWidget(name_, 1);
    delete_ = new QPushButton(tr_stacking("Delete"));
    plan_row->addWidget(delete_);
    save_ = primary_button(tr_stacking("Save plan"));
    plan_row->addWidget(save_);
    layout->addLayout(plan_row);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("stackingPlanSplitter"));
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 8, 0);
    left_layout->setSpacing(8);
    left_layout->addWidget(new SectionHeader(tr_stacking("Nights and filter lines")));
    left_layout->addWidget(
        hint_label(tr_stacking("Uncheck a whole night or only one signal line. A dual-band subframe can "
                               "belong to both lines without becoming two raw files.")));
    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("stackingSelectionTree"));
    tree_->setColumnCount(6);
    tree_->setHeaderLabels({tr_stacking("Night"), tr_stacking("Filter / line"), tr_stacking("Ready"),
                            tr_stacking("Integration"), tr_stacking("Excluded"), tr_stacking("Open")});
    // Rows are chosen by their check boxes, so highlighting a row would suggest a second,
    // meaningless kind of selection.
    tree_->setSelectionMode(QAbstractItemView::NoSelection);
    tree_->setMinimumHeight(245);
    // A tree view stretches its last column by default, which would override the content width set
    // below for that column.
    tree_->header()->setStretchLastSection(false);
    // Every column keeps the room of its content (a stretched filter column
    // was squeezed to "Fi" by its neighbours); a pane too narrow for all of
    // them scrolls sideways.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    left_layout->addWidget(tree_, 1);
    splitter->addWidget(left);

    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("stackingSummaryPanel"));
    auto* summary_layout = new QVBoxLayout(summary);
    summary_layout->setContentsMargins(12, 12, 12, 12);
    summary_layout->setSpacing(8);
    summary_layout->addWidget(new SectionHeader(tr_stacking("Current selection")));
    metrics_ = new MetricStrip;
    metrics_->setObjectName(QStringLiteral("stackingMetrics"));
    summary_layout->addWidget(metrics_);
    status_ = new QLabel;
    status_->setProperty("role", QStringLiteral("muted"));
    status_->setWordWrap(true);
    summary_layout->addWidget(status_);
    warning_ = new QLabel;
    warning_->setObjectName(QStringLiteral("stackingWarning"));
    warning_->setWordWrap(true);
    // Plain text keeps the label from interpreting anything that looks like markup: a name
    // containing "<b>" is shown as typed.
    warning_->setTextFormat(Qt::PlainText);
    summary_layout->addWidget(warning_);
    summary_layout->addStretch(1);
    splitter->addWidget(summary);
    // The stretch factors govern how later changes in width are shared, while setSizes() only
    // gives the starting proportion, 650 to 390 or 5 to 3.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({650, 390});
    layout->addWidget(splitter, 1);

    layout->addWidget(new SectionHeader(tr_stacking("Selection by signal line")));
    auto col = columns_for<GroupRow>();
    // The Integration column shows a formatted duration but names the raw seconds as its sort key,
    // because durations written as text would not order by length.
    group_model_ = new RecordTableModel(
        {col(tr_stacking("Night"), &GroupRow::night), col(tr_stacking("Filter"), &GroupRow::filter),
         col(tr_stacking("Line"), &GroupRow::line), col(tr_stacking("Ready"), &GroupRow::ready).counted(),
         col(tr_stacking("Integration"),
             [](const GroupRow& r) { return decimals_in_language(stats::format_duration(r.seconds)); })
             .right()
             .sort_by(&GroupRow::seconds),
         col(tr_stacking("Excluded"), &GroupRow::excluded).counted(),
         col(tr_stacking("Not assessed"), &GroupRow::pending).counted(),
         col(tr_stacking("Profile"), &GroupRow::profile)},
        this);
    TableOptions group_options;
    group_options.empty_text = tr_stacking("Select at least one night and filter line.");
    // With sorting off, the rows stay in the order in which they are handed to the model.
    group_options.sortable = false;
    group_table_ = make_table(group_model_, group_options);
    group_table_->setMinimumHeight(165);
    layout->addWidget(group_table_);

    layout->addWidget(build_output_box());

    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
        // itemChanged is also emitted when code sets a check state, once for each change. filling_
        // suppresses the redraw during such bulk changes, so code that fills the tree sets it
        // first and clears it afterwards.
        if (!filling_) log::guard([&] { render_selection(); });
    });
    // textChanged, unlike textEdited, also fires for setText() and clear(), which is why
    // apply_reading() blocks the field's signals around them.
    connect(name_, &QLineEdit::textChanged, this, [this] { log::guard([&] { render_selection(); }); });
    connect(new_, &QPushButton::clicked, this, [this] { log::guard([&] { new_selection(); }); });
    connect(save_, &QPushButton::clicked, this, [this] { log::guard([&] { save_plan(); }); });
    connect(delete_, &QPushButton::clicked, this, [this] { log::guard([&] { delete_plan(); }); });
    // This fires for changes made by code as well as by the user, and the index is -1 when the
    // combo box has no current entry.
    connect(plan_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { log::guard([&] { open_plan_entry(index); }); });
}

// ---- Project and loading

void StackingPlanPanel::set_project(std::optional<int64_t> project_id)
{
    if (project_id == project_id_) {
        // The dossier re-renders its project after an assessment or a hand
        // verdict: the preview no longer speaks for the current verdicts.
        if (loaded_) stale_ = true;
        // Nothing is read here. The stale mark waits for ensure_loaded(), so repeated verdicts
        // cost one new read instead of one each.
        return;
    }
    // The new id is stored before anything else is reset. A read still under way for the earlier
    // project is not stopped here, but its answer no longer matches this id and is dropped in
    // apply_reading().
    project_id_ = project_id;
    loaded_ = false;
    stale_ = false;
    preview_.reset();
    plans_.clear();
    loaded_plan_id_.reset();
    // Holds back render_selection() while the tree is emptied, since the preview and plans behind
    // it are already gone.
    filling_ = true;
    tree_->clear();
    filling_ = false;
    group_model_->set_records(std::vector<GroupRow>{});
    refill_plan_combo(std::nullopt);
    show_empty(tr_stacking("Open this tab to prepare a stacking selection."));
    reset_output();
    // The recorded outputs are read at once and apart from the preview, which waits for
    // ensure_loaded().
    reload_history();
}

// Without a project this does nothing. A project not yet read starts from the defaults, and a
// stale one is read again with its choices kept. loaded_ turns true only when an answer is
// applied, so a call during the first read starts that read again.
void StackingPlanPanel::ensure_loaded()
{
    if (!project_id_) return;
    if (!loaded_)
        reload();
    else if (stale_)
        load(true);
}

// Drops the ticks, the name and the open plan in favour of the defaults once the answer arrives.
void StackingPlanPanel::reload() { load(false); }

void StackingPlanPanel::load(bool keep_choice)
{
    if (!project_id_) return;
    // A large project's preview reads every light of every night: the tab keeps
    // what it shows until the answer, and a newer request (another project, a
    // verdict) stops the older read's statements at once.
    read_job_->restart([project = *project_id_, keep_choice](JobContext&) {
        // This body runs off the window's thread, so it captures the project and the flag by value
        // and touches no member of the panel. Both are stored in the answer, because the panel may
        // show another project by the time it arrives.
        auto out = std::make_shared<StackingReading>();
        out->project = project;
        out->keep_choice = keep_choice;
        db::session_scope([&](db::Session& s) {
            out->preview = stacking::build_preview(s, project);
            out->plans = stacking::plans(s, project);
            out->outputs = so::output_manifests(s, project);
        });
        // The conversion to a pointer to const is needed: the receiver asks the variant for
        // exactly this type and would get null for a pointer to non-const.
        return QVariant::fromValue(std::shared_ptr<const StackingReading>(std::move(out)));
    });
}

// The two file runs are not counted here; running() reports those.
bool StackingPlanPanel::loading() const
{
    return read_job_->loading() || history_job_->loading() || write_job_->loading() || check_job_->loading();
}

void StackingPlanPanel::apply_reading(const StackingReading& reading)
{
    if (!project_id_ || reading.project != *project_id_) return;
    // Ticks, name and open plan are copied before the combo box and the tree are rebuilt below,
    // which would otherwise overwrite them.
    const stacking::KeySet kept = current_keys();
    const QString kept_name = name_->text();
    const std::optional<int64_t> kept_plan = loaded_plan_id_;
    // The flags change only here, on an applied answer, so a failed or dropped read never passes
    // for a loaded one.
    loaded_ = true;
    stale_ = false;
    preview_ = reading.preview;
    plans_ = reading.plans;
    if (reading.keep_choice) {
        refill_plan_combo(kept_plan);
        // Keeps only the ticks whose group still exists. With A and B ticked and a new preview of
        // B and C, B stays ticked, A disappears and C comes in unticked, even if it is among the
        // default keys.
        stacking::KeySet still;
        if (preview_)
            for (const auto& g : preview_->groups)
                if (kept.count(g.key())) still.insert(g.key());
        fill_tree(still);
        // Without the blocker, setting the name would run render_selection() from textChanged, in
        // addition to the one call below that serves both branches.
        const QSignalBlocker block(name_);
        name_->setText(kept_name);
    } else {
        // A fresh start: no plan is open, the name is empty and the preview's default keys are
        // ticked, or none at all when there is no preview.
        refill_plan_combo(std::nullopt);
        fill_tree(preview_ ? preview_->default_keys() : stacking::KeySet{});
        const QSignalBlocker block(name_);
        name_->clear();
    }
    render_selection();
    reset_output();
    // The outputs came with the same read, so the history needs no query of its own. No entry is
    // asked for by name.
    fill_history(reading.outputs, std::nullopt);
}

bool StackingPlanPanel::running() const { return output_job_->busy() || removal_job_->busy(); }

// Blocks the calling thread until a file run under way has ended, which can take as long as the
// files need. The destructor calls it too, so it may run a second time after the host has called
// it.
void StackingPlanPanel::shutdown()
{
    // Neither run reads the stop flag: stopping waits for the run to end.
    output_job_->stop();
    removal_job_->stop();
    read_job_->stop();
    history_job_->stop();
    write_job_->stop();
    check_job_->stop();
}

}  // namespace keldary::ui
